// The key store's files byte for byte: the index written for a known store, a store written by
// hand (key file made with the openssl command) that loads, a key file that the openssl command
// decrypts, and index files that are corrupt, cut short or hostile.
#include <gtest/gtest.h>

#include <filesystem>

#include "QmSecCore/EntryNotFoundException.h"
#include "QmSecCore/KeyStoreException.h"
#include "QmSecCore/Signature.h"
#include "core/KeyStoreTestSupport.h"
#include "support/Command.h"

namespace {

using namespace keystore_test;
using qmsec_test::Hex;
using qmsec_test::Quote;
using qmsec_test::RunCommand;
using qmsec_test::Unhex;
using QmSecCore::KeyStoreException;

// Two certificates (one trusted) and one key: "Zulu" sorts before "café" by UTF-16 unit, and
// the é is two bytes of modified UTF-8.
// clang-format off
const std::string kStoreVector = Unhex(
    "0004" "5a756c75"                                   // "Zulu"
    "000d" "5a756c75" "5f636572742e70656d"              // "Zulu_cert.pem"
    "00000002"                                          // trusted certificate
    "0005" "636166c3a9"                                 // "café"
    "000e" "636166c3a9" "5f636572742e70656d"            // "café_cert.pem"
    "00000001"                                          // certificate
    "0005" "636166c3a9"                                 // "café"
    "000d" "636166c3a9" "5f6b65792e646174"              // "café_key.dat"
    "00000003");                                        // private key
// clang-format on

const char* const kCafe = "caf\xc3\xa9";

std::string Openssl(const std::string& command) {
    qmsec_test::CommandResult r = RunCommand("openssl " + command);
    if (r.status != 0) throw std::runtime_error("failed: " + command);
    return r.output;
}

CharArray_t NodeKeyOf(const StoreHome& home) {
    CharArray_t key;
    QmSecCore::Crypt().Decrypt(Arr(home.Read("nsk.dat")), key);
    return key;
}

TEST(KeyStoreIndexTest, KnownStoreWritesTheseBytes) {
    StoreHome home;
    KeyStore ks;
    ks.InstallCertificate(String_t(kCafe), Cert(0), PrivateKey(), false, false);
    ks.InstallCertificate(String_t("Zulu"), Cert(1), false, true);
    EXPECT_EQ(Hex(home.Read("ks.dat")), Hex(kStoreVector));
    // The same store built in another order gives the same bytes.
    StoreHome other;
    KeyStore again;
    again.InstallCertificate(String_t("Zulu"), Cert(1), false, false);
    again.InstallCertificate(String_t(kCafe), Cert(0), PrivateKey(), false, false);
    again.InstallCertificate(String_t("Zulu"), Cert(1), true, true);
    EXPECT_EQ(Hex(other.Read("ks.dat")), Hex(kStoreVector));
    EXPECT_TRUE(other.Exists(std::string(kCafe) + "_key.dat"));
}

TEST(KeyStoreIndexTest, AliasBeyondTheBasicPlaneIsWrittenAsTwoSurrogates) {
    StoreHome home;
    KeyStore ks;
    const char* smile = "\xf0\x9f\x98\x80";  // U+1F600
    ks.InstallCertificate(String_t(smile), Cert(0), false, false);
    // Modified UTF-8 in the index, plain UTF-8 in the file name on disk.
    EXPECT_EQ(Hex(home.Read("ks.dat")),
              "0006eda0bdedb880"
              "000feda0bdedb8805f636572742e70656d"
              "00000001");
    EXPECT_TRUE(home.Exists(std::string(smile) + "_cert.pem"));
    EXPECT_EQ(AliasesOf(KeyStore()), std::vector<std::string>{smile});
}

// The store of kStoreVector written without the library: certificate files, a node key of
// known bytes under Crypt, and the key file made by the openssl command (DER PKCS #8 under
// Triple-DES-CBC, the vector in front).
TEST(KeyStoreIndexTest, StoreWrittenByHandLoads) {
    StoreHome home;
    home.Write("ks.dat", kStoreVector);
    home.Write("Zulu_cert.pem", TestCert(1).pem);
    home.Write(std::string(kCafe) + "_cert.pem", TestCert(0).pem);
    const std::string nodeKey = "0123456789ABCDEFGHIJKLMN";
    CharArray_t nodeKeyText;
    QmSecCore::Crypt().Encrypt(Arr(nodeKey), nodeKeyText);
    home.Write("nsk.dat", Str(nodeKeyText));
    qmsec_test::TempDir work;
    std::string pem = work.Write("key.pem", qmsec_test::TestRsaKey(2048).privatePem);
    Openssl("pkcs8 -topk8 -nocrypt -outform DER -in " + Quote(pem) + " -out " +
            Quote(work.File("key.der")));
    const std::string iv = "\x11\x22\x33\x44\x55\x66\x77\x88";
    Openssl("enc -des-ede3-cbc -K " + Hex(nodeKey) + " -iv " + Hex(iv) + " -in " +
            Quote(work.File("key.der")) + " -out " + Quote(work.File("key.enc")));
    home.Write(std::string(kCafe) + "_key.dat", iv + qmsec_test::ReadFile(work.File("key.enc")));

    KeyStore ks;
    EXPECT_EQ(AliasesOf(ks), (std::vector<std::string>{"Zulu", kCafe}));
    EXPECT_TRUE(ks.IsTrustedCertEntry(String_t("Zulu")));
    EXPECT_TRUE(ks.IsCertEntry(String_t(kCafe)));
    EXPECT_FALSE(ks.IsTrustedCertEntry(String_t(kCafe)));
    EXPECT_TRUE(ks.IsPrivateKeyEntry(String_t(kCafe)));
    EXPECT_FALSE(ks.IsPrivateKeyEntry(String_t("Zulu")));
    X509Certificate cert;
    EXPECT_EQ(ks.GetCertificate(String_t("Zulu"), cert).GetFingerprint(), Cert(1).GetFingerprint());
    Key key;
    EXPECT_EQ(SignatureOf(ks.GetPrivateKey(String_t(kCafe), key)), SignatureOf(PrivateKey()));
}

TEST(KeyStoreIndexTest, KeyFileDecryptsWithTheOpensslCommand) {
    StoreHome home;
    KeyStore ks;
    ks.InstallCertificate(String_t("node"), Cert(0), PrivateKey(), false, false);
    CharArray_t nodeKey = NodeKeyOf(home);
    ASSERT_EQ(nodeKey.GetSize(), 24);
    std::string file = home.Read("node_key.dat");
    qmsec_test::TempDir work;
    std::string body = work.Write("body", file.substr(8));
    Openssl("enc -d -des-ede3-cbc -K " + Hex(Str(nodeKey)) + " -iv " + Hex(file.substr(0, 8)) +
            " -in " + Quote(body) + " -out " + Quote(work.File("key.der")));
    std::string pem = Openssl("pkcs8 -inform DER -nocrypt -in " + Quote(work.File("key.der")));
    EXPECT_NE(pem.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
    // It is the key that was installed.
    std::string publicPem = Openssl("pkey -pubout -in " + Quote(work.Write("back.pem", pem)));
    EXPECT_EQ(publicPem, qmsec_test::TestRsaKey(2048).publicPem);
}

TEST(KeyStoreIndexTest, UnknownTypeIsCorruptAtEveryReadUntilFixed) {
    StoreHome home;
    KeyStore ks;
    ks.InstallCertificate(String_t("a"), Cert(0), false, false);
    for (uint32_t type : {0u, 4u, 0xffffffffu}) {
        SCOPED_TRACE(type);
        home.Write("ks.dat", CertRecord("a") + CertRecord("b", type) + CertRecord("c"));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(ThrownNumber<KeyStoreException>([&] { ks.IsCertEntry(String_t("a")); }), 38);
        }
        EXPECT_EQ(ThrownNumber<KeyStoreException>([&] { KeyStore(); }), 38);
        // A change never writes over the damaged index, so nothing in it is lost.
        EXPECT_EQ(ThrownNumber<KeyStoreException>(
                      [&] { ks.InstallCertificate(String_t("d"), Cert(0), false, false); }),
                  38);
        EXPECT_EQ(ThrownNumber<KeyStoreException>([&] { ks.RemoveCertificate(String_t("a")); }),
                  38);
        EXPECT_EQ(home.Read("ks.dat"), CertRecord("a") + CertRecord("b", type) + CertRecord("c"));
    }
    home.Write("ks.dat", CertRecord("a") + CertRecord("c"));
    EXPECT_EQ(AliasesOf(ks), (std::vector<std::string>{"a", "c"}));
}

TEST(KeyStoreIndexTest, RecordsThatNameOtherFilesAreCorrupt) {
    StoreHome home;
    KeyStore ks;
    ks.InstallCertificate(String_t("a"), Cert(0), false, false);
    const std::string hostile[] = {
        Record("x", "../x_cert.pem", 1),     // outside the directory
        Record("../x", "../x_cert.pem", 1),  // an alias that is not valid
        Record("x", "/etc/passwd", 1),       // an absolute path
        Record("x", "nsk.dat", 1),           // another file of the store
        Record("x", "ks.dat", 3),            // the index itself
        Record("x", "x_key.dat", 1),         // a key file for a certificate
        Record("x", "x_cert.pem", 3),        // and the other way round
        Record("x", "y_cert.pem", 2),        // another alias's file
        Record("..", "../_cert.pem", 1),     // the parent's name as a directory
        Record("a/b", "a/b_cert.pem", 1),    // a slash in both
        Record("x", "", 1),                  // no file name at all
    };
    for (const std::string& record : hostile) {
        SCOPED_TRACE(Hex(record));
        home.Write("ks.dat", CertRecord("a") + record);
        EXPECT_EQ(ThrownNumber<KeyStoreException>([&] { ks.IsCertEntry(String_t("a")); }), 38);
        EXPECT_EQ(ThrownNumber<KeyStoreException>([&] { ks.RemoveCertificate(String_t("x")); }),
                  38);
    }
    EXPECT_TRUE(home.Exists("nsk.dat"));
    EXPECT_TRUE(home.Exists("a_cert.pem"));
}

TEST(KeyStoreIndexTest, CutRecordIsDroppedAndTheRecordsBeforeItLoad) {
    StoreHome home;
    KeyStore ks;
    const std::string whole = CertRecord("first") + CertRecord("second", 2) + KeyRecord("third");
    const size_t secondEnd = CertRecord("first").size() + CertRecord("second", 2).size();
    // Every cut inside the third record: in its length, alias, file name and type.
    for (size_t cut = secondEnd; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        home.Write("ks.dat", whole.substr(0, cut));
        EXPECT_EQ(AliasesOf(ks), (std::vector<std::string>{"first", "second"}));
        EXPECT_TRUE(ks.IsTrustedCertEntry(String_t("second")));
        EXPECT_FALSE(ks.IsPrivateKeyEntry(String_t("third")));
    }
    home.Write("ks.dat", whole);
    EXPECT_TRUE(ks.IsPrivateKeyEntry(String_t("third")));
    // A length that promises far more than the file holds ends the records too.
    home.Write("ks.dat", CertRecord("first") + "\xff\xff" + "abc");
    EXPECT_EQ(AliasesOf(ks), std::vector<std::string>{"first"});
    home.Write("ks.dat", "");
    EXPECT_TRUE(AliasesOf(ks).empty());
}

TEST(KeyStoreIndexTest, LaterRecordsReplaceEarlierOnesAndAnyOrderLoads) {
    StoreHome home;
    home.Write("ks.dat", KeyRecord("k") + CertRecord("b") + CertRecord("a", 2) +
                             CertRecord("b", 2) + KeyRecord("a"));
    home.Write("a_cert.pem", TestCert(0).pem);
    home.Write("b_cert.pem", TestCert(1).pem);
    KeyStore ks;
    EXPECT_EQ(AliasesOf(ks), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(ks.IsTrustedCertEntry(String_t("b")));
    EXPECT_TRUE(ks.IsPrivateKeyEntry(String_t("k")));
    EXPECT_TRUE(ks.IsPrivateKeyEntry(String_t("a")));
    // The next change writes the canonical form: certificates, then keys, each sorted.
    ks.InstallCertificate(String_t("c"), Cert(0), false, false);
    EXPECT_EQ(Hex(home.Read("ks.dat")), Hex(CertRecord("a", 2) + CertRecord("b", 2) +
                                            CertRecord("c") + KeyRecord("a") + KeyRecord("k")));
}

}  // namespace
