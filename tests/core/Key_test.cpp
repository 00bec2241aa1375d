// Keys: PEM parsing and encoding with openssl interop, the wrapping constructor's checks,
// password derivation against an independent implementation, and the edge cases.
#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <random>

#include "KeyImpl.h"
#include "QmSecCore/Key.h"
#include "QmXpl/IOException_t.h"
#include "QmXpl/Message_t.h"
#include "support/Bytes.h"
#include "support/Command.h"
#include "support/Kat.h"
#include "support/Keys.h"
#include "support/TempDir.h"

namespace {

using QmSecCore::Key;
using QmXplArray::CharArray_t;
using namespace qmsec_test;

TEST(KeyTest, PublicKeyRoundTripsThroughPem) {
    const RsaKeyPair& pair = TestRsaKey(2048);
    Key pub(Key::eRSAPublicKey, Arr(pair.publicPem));
    EXPECT_EQ(pub.GetType(), Key::eRSAPublicKey);
    EXPECT_EQ(pub.GetAlgorithm(), QmXplStr::String_t("Dummy"));
    CharArray_t pem;
    pub.GetEncoded(pem);
    EXPECT_EQ(Str(pem).rfind("-----BEGIN PUBLIC KEY-----", 0), 0u);
    Key again(Key::eRSAPublicKey, pem);
    EXPECT_EQ(EVP_PKEY_eq(QmSecCore::RSAKey::PKeyOf(pub), QmSecCore::RSAKey::PKeyOf(again)), 1);
    CharArray_t pem2;
    EXPECT_EQ(Str(again.GetEncoded(pem2)), Str(pem));
}

TEST(KeyTest, PrivateKeyIsWrittenAsTraditionalRsaPemAndParsesAgain) {
    const RsaKeyPair& pair = TestRsaKey(2048);
    Key priv(Key::eRSAPrivateKey, Arr(pair.privatePem));  // PKCS #8 input is accepted too
    CharArray_t pem;
    priv.GetEncoded(pem);
    EXPECT_EQ(Str(pem).rfind("-----BEGIN RSA PRIVATE KEY-----", 0), 0u);
    Key again(Key::eRSAPrivateKey, pem);
    EXPECT_EQ(EVP_PKEY_eq(QmSecCore::RSAKey::PKeyOf(priv), QmSecCore::RSAKey::PKeyOf(again)), 1);
}

TEST(KeyTest, OpensslCommandAcceptsWhatGetEncodedWrites) {
    const RsaKeyPair& pair = TestRsaKey(2048);
    TempDir dir;
    CharArray_t priv, pub;
    Key(Key::eRSAPrivateKey, Arr(pair.privatePem)).GetEncoded(priv);
    Key(Key::eRSAPublicKey, Arr(pair.publicPem)).GetEncoded(pub);
    std::string privPath = dir.Write("priv.pem", Str(priv)),
                pubPath = dir.Write("pub.pem", Str(pub));
    EXPECT_EQ(RunCommand("openssl rsa -check -noout -in " + Quote(privPath) + " 2>&1").status, 0);
    EXPECT_EQ(RunCommand("openssl pkey -noout -in " + Quote(privPath)).status, 0);
    EXPECT_EQ(RunCommand("openssl pkey -pubin -noout -in " + Quote(pubPath)).status, 0);
    // The public key derived by openssl from our private key equals ours.
    CommandResult derived = RunCommand("openssl pkey -pubout -in " + Quote(privPath));
    EXPECT_EQ(derived.output, Str(pub));
}

TEST(KeyTest, UnparsableOrMismatchedPemIsRefusedWith68) {
    const RsaKeyPair& pair = TestRsaKey(2048);
    EXPECT_EQ(ThrownNumber<QmXplIo::IOException_t>(
                  [&] { Key(Key::eRSAPrivateKey, Arr(pair.publicPem)); }),
              68);
    EXPECT_EQ(
        ThrownNumber<QmXplIo::IOException_t>([&] { Key(Key::eRSAPublicKey, Arr("not a key")); }),
        68);
    EXPECT_EQ(ThrownNumber<QmXplIo::IOException_t>([&] { Key(Key::eRSAPublicKey, nullptr, 0); }),
              68);
    // An EC key is a key, but not an RSA key.
    QmSecCore::ossl::PKey ec(EVP_EC_gen("P-256"));
    EXPECT_EQ(ThrownNumber<QmXplIo::IOException_t>(
                  [&] { Key(Key::eRSAPublicKey, Arr(KeyPem(ec.get(), false))); }),
              68);
    // The message carries OpenSSL's reason.
    EXPECT_NE(ThrownText<QmXplIo::IOException_t>([&] {
                  Key(Key::eRSAPublicKey, Arr("garbage"));
              }).find("Could not create key from provided data ("),
              std::string::npos);
}

TEST(KeyTest, EncryptedPrivateKeyFailsWithoutAskingForAPassword) {
    const RsaKeyPair& pair = TestRsaKey(2048);
    TempDir dir;
    std::string plain = dir.Write("k.pem", pair.privatePem);
    CommandResult enc = RunCommand("openssl pkey -in " + Quote(plain) +
                                   " -aes256 -passout pass:hunter2 </dev/null");
    ASSERT_EQ(enc.status, 0);
    EXPECT_EQ(
        ThrownNumber<QmXplIo::IOException_t>([&] { Key(Key::eRSAPrivateKey, Arr(enc.output)); }),
        68);
}

TEST(KeyTest, SecretKeysHoldTheirBytes) {
    Key empty(Key::eSecretKey, "xyz", 0);
    CharArray_t out("junk", 4);
    EXPECT_EQ(empty.GetEncoded(out).GetSize(), 0);
    Key k(Key::eSecretKey, "\x00\x01\x02", 3);
    EXPECT_EQ(k.GetType(), Key::eSecretKey);
    EXPECT_EQ(k.GetType(), 2);
    EXPECT_EQ(k.GetAlgorithm(), QmXplStr::String_t("Symmetric key algorithm"));
    EXPECT_EQ(Str(k.GetEncoded(out)), std::string("\x00\x01\x02", 3));
}

TEST(KeyTest, UnknownTypesGiveEmptyHandlesAndNegativeLengthsAreRefused) {
    Key seven(static_cast<Key::Type>(7), "abc", 3);
    Key minus(static_cast<Key::Type>(-1), "abc", 3);
    EXPECT_TRUE(seven.IsNull());
    EXPECT_TRUE(minus.IsNull());
    EXPECT_EQ(seven.GetImpl(), nullptr);
    EXPECT_THROW(seven.GetType(), QmXplMsg::IllegalStateError_t);
    EXPECT_EQ(
        ThrownNumber<QmXplMsg::IllegalArgumentError_t>([] { Key(Key::eSecretKey, "abc", -1); }),
        40);
    EXPECT_EQ(
        ThrownNumber<QmXplMsg::IllegalArgumentError_t>([] { Key(Key::eRSAPublicKey, "abc", -5); }),
        40);
}

TEST(KeyTest, WrappingConstructorChecksTypeAndAlgorithm) {
    const RsaKeyPair& pair = TestRsaKey(2048);
    Key pub(Key::eRSAPublicKey, Arr(pair.publicPem));
    EVP_PKEY* rsa = QmSecCore::RSAKey::PKeyOf(pub);
    EXPECT_EQ(ThrownNumber<QmXplMsg::IllegalArgumentError_t>(
                  [&] { QmSecCore::RSAKey k(rsa, Key::eSecretKey); }),
              67);
    QmSecCore::ossl::PKey ec(EVP_EC_gen("P-256"));
    EXPECT_EQ(ThrownNumber<QmXplMsg::IllegalArgumentError_t>(
                  [&] { QmSecCore::RSAKey k(ec.get(), Key::eRSAPublicKey); }),
              69);
    // The wrapper shares the key; the caller's reference stays its own.
    {
        Key wrapped(new QmSecCore::RSAKey(rsa, Key::eRSAPublicKey));
        EXPECT_EQ(QmSecCore::RSAKey::PKeyOf(wrapped), rsa);
    }
    CharArray_t pem;
    EXPECT_GT(pub.GetEncoded(pem).GetSize(), 0);  // still alive after the wrapper went
}

TEST(KeyTest, PasswordDerivationMatchesTheIndependentImplementation) {
    for (const auto& v : ReadKatFile(QMSEC_TEST_DATA_DIR "/pkcs12_kdf.txt")) {
        std::string password = KatBytes(v[0]);
        int length = std::stoi(v[1]);
        Key::Algorithm alg = length == 16 ? Key::eBlowfish : length == 8 ? Key::eDES : Key::eDES3;
        CharArray_t out;
        Key(Arr(password), alg).GetEncoded(out);
        EXPECT_EQ(Hex(Str(out)), v[2]) << v[0];
    }
}

TEST(KeyTest, RandomPasswordsAgreeWithTheReferenceScript) {
    if (RunCommand("python3 -c 'import hashlib' 2>/dev/null").status != 0)
        GTEST_SKIP() << "python3 missing";
    std::mt19937 rng(99);
    std::string args;
    std::vector<std::string> passwords;
    for (int i = 0; i < 12; ++i) {
        std::string pw(static_cast<size_t>(rng() % 90), '\0');
        for (auto& c : pw)
            c = static_cast<char>(1 + rng() % 255);  // no zero: a C string would end there
        passwords.push_back(pw);
        args += " " + Hex(pw) + (pw.empty() ? "''" : "");
    }
    CommandResult r =
        RunCommand("python3 " QMSEC_TEST_DATA_DIR "/../../tools/pkcs12_kdf.py" + args);
    ASSERT_EQ(r.status, 0);
    std::istringstream lines(r.output);
    std::string line;
    for (const auto& pw : passwords) {
        for (auto [alg, len] :
             {std::pair{Key::eBlowfish, 16}, std::pair{Key::eDES, 8}, std::pair{Key::eDES3, 24}}) {
            ASSERT_TRUE(std::getline(lines, line));
            CharArray_t out;
            Key(pw.c_str(), alg).GetEncoded(out);
            EXPECT_EQ(out.GetSize(), len);
            EXPECT_EQ(line.substr(line.rfind(' ') + 1), Hex(Str(out)));
        }
    }
}

TEST(KeyTest, DerivationLengthsAndSpecialAlgorithms) {
    CharArray_t def, bf, des, des3, none;
    Key("pw", Key::eDefault).GetEncoded(def);
    Key("pw", Key::eBlowfish).GetEncoded(bf);
    Key("pw", Key::eDES).GetEncoded(des);
    Key("pw", Key::eDES3).GetEncoded(des3);
    EXPECT_EQ(def, bf);
    EXPECT_EQ(def.GetSize(), 16);
    EXPECT_EQ(des.GetSize(), 8);
    EXPECT_EQ(des3.GetSize(), 24);
    EXPECT_EQ(ThrownNumber<QmXplMsg::IllegalArgumentError_t>([] { Key("pw", Key::eRSA); }), 20);
    Key("pw", static_cast<Key::Algorithm>(9)).GetEncoded(none);
    EXPECT_EQ(none.GetSize(), 0);
    Key("pw", static_cast<Key::Algorithm>(-2)).GetEncoded(none);
    EXPECT_EQ(none.GetSize(), 0);
    // An empty password still derives a key, and a null one is the same as an empty one.
    CharArray_t empty, null, emptyArray;
    Key("", Key::eBlowfish).GetEncoded(empty);
    Key(static_cast<const char*>(nullptr), Key::eBlowfish).GetEncoded(null);
    Key(CharArray_t(), Key::eBlowfish).GetEncoded(emptyArray);
    EXPECT_EQ(empty.GetSize(), 16);
    EXPECT_EQ(empty, null);
    EXPECT_EQ(empty, emptyArray);
    EXPECT_EQ(ThrownNumber<QmXplMsg::IllegalArgumentError_t>([] { Key(CharArray_t(), Key::eRSA); }),
              20);
}

}  // namespace
