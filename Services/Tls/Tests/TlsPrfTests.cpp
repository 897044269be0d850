// The pseudo-random function and the key derivation against openssl's
// TLS1-PRF (digest SHA256).
#include "Services/Tls/Tests/TlsTestSupport.h"
#include "Services/Tls/TlsPrf.h"

#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace {

using namespace tlstest;

// openssl kdf ... TLS1-PRF: keylen bytes of P_SHA256 (secret, seed), where
// the seed already holds the label.
Bytes OpensslPrf(const Bytes& secret, const Bytes& seed, size_t keylen)
{
    // Secret and seed travel as hex, so arbitrary bytes survive the shell. Stderr is dropped, so a
    // failing openssl shows up only as empty or short output, which the size checks in the tests
    // catch.
    const std::string command = "openssl kdf -keylen " + std::to_string(keylen) +
                                " -kdfopt digest:SHA256 -kdfopt hexsecret:" + ToHex(secret) +
                                " -kdfopt hexseed:" + ToHex(seed) + " TLS1-PRF 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) != 0)
        text.append(buffer, n);
    pclose(pipe);
    std::string hex;
    // The tool prints its bytes as hex pairs with colons between them and a newline at the end;
    // keeping only the hex digits leaves a string FromHex can take.
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += c;
    }
    return FromHex(hex);
}

// The generator is passed by reference and moves on with each call, so with a fixed seed the
// values depend on the order of the calls. Inserting a call changes all later data in that test.
Bytes RandomBytes(std::mt19937& rng, size_t count)
{
    Bytes out(count);
    for (auto& b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

TEST(TlsPrfTest, MatchesOpensslWhateverTheOutputIsDividedInto)
{
    std::mt19937 rng(131);
    // SHA-256 HMAC has a 64-byte block: 1 and 48 are padded up to it, while 100 is hashed down
    // first.
    for (size_t secretBytes : {1u, 48u, 100u}) {   // a key longer than the HMAC block too
        const Bytes secret = RandomBytes(rng, secretBytes);
        const Bytes seedA = RandomBytes(rng, 32);
        const Bytes seedB = RandomBytes(rng, 13);
        const std::string label = "master secret";
        // openssl gets one joined seed, here 13 + 32 + 13 = 58 bytes. The label goes in without
        // its terminating zero, so AddLabel must leave that out too.
        Bytes seed(label.begin(), label.end());
        seed.insert(seed.end(), seedA.begin(), seedA.end());
        seed.insert(seed.end(), seedB.begin(), seedB.end());
        // 200 bytes are six whole 32-byte HMAC outputs plus 8 bytes, so the last block is used
        // only in part.
        const Bytes expected = OpensslPrf(secret, seed, 200);
        ASSERT_EQ(expected.size(), 200u);

        TlsPrf prf;
        prf.SetSecret(secret.data(), static_cast<uint32_t>(secret.size()));
        prf.AddLabel(label.c_str());
        prf.AddSeed(seedA.data(), 32);
        prf.AddSeed(seedB.data(), 13);
        Bytes whole(200);
        prf.Generate(whole.data(), 200);
        EXPECT_EQ(ToHex(whole), ToHex(expected)) << secretBytes;

        // The same stream in pieces, after a fresh SetSecret on the same object.
        prf.SetSecret(secret.data(), static_cast<uint32_t>(secret.size()));
        prf.AddLabel(label.c_str());
        prf.AddSeed(seedA.data(), 32);
        prf.AddSeed(seedB.data(), 13);
        Bytes pieces;
        // The sizes add up to 200 and stop at 1, 32, 64, 97, 97, 161 and 200. They end inside
        // blocks, on block edges and across them, and the 0 must leave the stream where it is.
        for (uint32_t piece : {1u, 31u, 32u, 33u, 0u, 64u, 39u}) {
            Bytes out(piece);
            prf.Generate(out.data(), piece);
            pieces.insert(pieces.end(), out.begin(), out.end());
        }
        EXPECT_EQ(ToHex(pieces), ToHex(expected)) << secretBytes;
    }
}

// Factories that make real ciphers and MACs and record the keys they were given.
class CRecordingCipherFactory final : public ITlsCipherFactory {
public:
    // Release only counts and never deletes, because the factories live on the test's stack; the
    // test reads the count afterwards.
    uint32_t Release() override { return --refs; }
    uint32_t AddRef() override { return ++refs; }
    uint32_t GetRefCount() const override { return refs; }
    ICrypt* CreateCipher(const void* key, uint32_t keyBytes) override
    {
        // The bytes are copied, since the caller's key buffer need not outlive this call.
        keys.emplace_back(static_cast<const uint8_t*>(key), static_cast<const uint8_t*>(key) + keyBytes);
        ICrypt* cipher = CryptKeyCreateAes(keyBytes, key)->CreateCbc();
        made.push_back(cipher);
        return cipher;
    }
    uint32_t GetKeyBytes() override { return 32; }

    uint32_t refs = 1;
    // Keys and ciphers are appended together, so index i in both vectors belongs to the same
    // CreateCipher call.
    std::vector<Bytes> keys;
    std::vector<ICrypt*> made;
};

class CRecordingMacFactory final : public ITlsMacFactory {
public:
    uint32_t Release() override { return --refs; }
    uint32_t AddRef() override { return ++refs; }
    uint32_t GetRefCount() const override { return refs; }
    ICryptSignedDigest* CreateMac() override
    {
        ++count;
        return CryptDigestCreateSha1()->CreateHmac();
    }

    uint32_t refs = 1;
    int count = 0;
};

TEST(TlsPrfTest, DerivedKeysComeInKeyBlockOrder)
{
    std::mt19937 rng(5246);
    const Bytes master = RandomBytes(rng, 48);
    const Bytes serverRandom = RandomBytes(rng, 32);
    const Bytes clientRandom = RandomBytes(rng, 32);
    const std::string label = "key expansion";
    // Key expansion puts the server random before the client random; swapping them would give a
    // different block.
    Bytes seed(label.begin(), label.end());
    seed.insert(seed.end(), serverRandom.begin(), serverRandom.end());
    seed.insert(seed.end(), clientRandom.begin(), clientRandom.end());
    // Two 20-byte SHA-1 MAC keys and two 32-byte cipher keys make 104 bytes, cut at offsets 0, 20,
    // 40 and 72.
    const Bytes block = OpensslPrf(master, seed, 2 * 20 + 2 * 32);
    ASSERT_EQ(block.size(), 104u);
    auto part = [&](size_t offset, size_t count) { return Bytes(block.begin() + offset, block.begin() + offset + count); };

    for (bool isClient : {true, false}) {
        CRecordingCipherFactory ciphers;
        CRecordingMacFactory macs;
        // TlsDeriveKeys takes the factory pointers by address and sets them to null, so the
        // factories themselves are checked through ciphers and macs.
        ITlsCipherFactory* cipherFactory = &ciphers;
        ITlsMacFactory* macFactory = &macs;
        TlsProtection* read = nullptr;
        TlsProtection* write = nullptr;
        TlsPrf prf;
        TlsDeriveKeys(&prf, master.data(), serverRandom.data(), clientRandom.data(), isClient, &cipherFactory,
                      &macFactory, &read, &write);
        ASSERT_NE(read, nullptr);
        ASSERT_NE(write, nullptr);
        EXPECT_EQ(cipherFactory, nullptr);
        EXPECT_EQ(macFactory, nullptr);
        EXPECT_EQ(ciphers.refs, 0u);   // both factories released
        EXPECT_EQ(macs.refs, 0u);
        EXPECT_EQ(macs.count, 2);
        // client_write_MAC_key, server_write_MAC_key, client_write_key, server_write_key.
        const TlsProtection* clientSide = isClient ? write : read;
        const TlsProtection* serverSide = isClient ? read : write;
        EXPECT_EQ(Bytes(clientSide->macKey.Ptr(), clientSide->macKey.Ptr() + clientSide->macKey.Count()), part(0, 20));
        EXPECT_EQ(Bytes(serverSide->macKey.Ptr(), serverSide->macKey.Ptr() + serverSide->macKey.Count()), part(20, 20));
        // The client cipher has to be created first in either role: keys[0] and made[0] are the
        // client's.
        ASSERT_EQ(ciphers.keys.size(), 2u);
        EXPECT_EQ(ciphers.keys[0], part(40, 32));
        EXPECT_EQ(ciphers.keys[1], part(72, 32));
        EXPECT_EQ(clientSide->cipher, ciphers.made[0]);
        EXPECT_EQ(serverSide->cipher, ciphers.made[1]);
        delete read;
        delete write;
    }
}

TEST(TlsPrfDeathTest, MisuseAsserts)
{
    CORE_EXPECT_ASSERTS("m_initialized && !m_complete", {
        TlsPrf prf;
        prf.AddLabel("x");
    });
    // The first Generate closes the input, so a later AddSeed asserts even though the secret is
    // set.
    CORE_EXPECT_ASSERTS("m_initialized && !m_complete", {
        TlsPrf prf;
        uint8_t out[4];
        prf.SetSecret("k", 1);
        prf.Generate(out, 4);
        prf.AddSeed("s", 1);
    });
    // This condition has no m_complete part, which is what lets Generate be called repeatedly for
    // one stream.
    CORE_EXPECT_ASSERTS("m_initialized", {
        TlsPrf prf;
        uint8_t out[4];
        prf.Generate(out, 4);
    });
    // Both output pointers must be null on entry; here read already holds an object.
    CORE_EXPECT_ASSERTS("!m_pendingReadSecurity && !m_pendingWriteSecurity", {
        CRecordingCipherFactory ciphers;
        CRecordingMacFactory macs;
        ITlsCipherFactory* cipherFactory = &ciphers;
        ITlsMacFactory* macFactory = &macs;
        TlsProtection* read = new TlsProtection;
        TlsProtection* write = nullptr;
        TlsPrf prf;
        const Bytes zeros(48, 0);
        TlsDeriveKeys(&prf, zeros.data(), zeros.data(), zeros.data(), true, &cipherFactory, &macFactory, &read,
                      &write);
    });
}

} // namespace
