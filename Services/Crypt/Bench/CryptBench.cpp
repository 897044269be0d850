// Throughput of the library's AES (CBC and CFB128, 128- and 256-bit keys),
// SHA-1 and SHA-256 beside OpenSSL's libcrypto on the same buffers in the
// same run, from 64 bytes to 1 MiB. Each OpenSSL entry first checks that
// both libraries give the same bytes and skips with an error when not.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "Services/Crypt/Crypt.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Random bytes of the given size, made once per size.
const Bytes& Buffer(size_t size)
{
    // Map entries keep their address when other sizes are added, so a reference returned earlier
    // stays valid for the whole run.
    static std::map<size_t, Bytes> buffers;
    Bytes& b = buffers[size];
    if (b.size() != size) {
        // Seeding with the size gives the same bytes on every run, so results from separate runs
        // are comparable.
        std::mt19937 rng(static_cast<uint32_t>(size));
        b.resize(size);
        for (uint8_t& x : b)
            x = static_cast<uint8_t>(rng());
    }
    return b;
}

// A 16-byte key uses just the first half of this array.
const uint8_t kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const uint8_t kVector[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

void Sizes(benchmark::internal::Benchmark* b)
{
    // Every size is a multiple of the 16-byte AES block. With 100, unpadded CBC in OpenSSL would
    // give 96 bytes, and the length check in BM_OpenSsl would skip the entry.
    b->Arg(64)->Arg(1024)->Arg(16384)->Arg(1 << 20);
}

// Our mode object over an AES key of keyBytes, vector set.
ICrypt* OurCipher(bool cbc, uint32_t keyBytes)
{
    ICrypt* aes = CryptKeyCreateAes(keyBytes, kKey);
    // The non-CBC mode comes from CreateOfb, but it is paired with OpenSSL's CFB128 and its bytes
    // are compared with that.
    ICrypt* mode = cbc ? static_cast<ICrypt*>(aes->CreateCbc()) : static_cast<ICrypt*>(aes->CreateOfb());
    mode->SetInitVector(16, kVector);
    return mode;
}

const EVP_CIPHER* TheirCipher(bool cbc, uint32_t keyBytes)
{
    // Any key size other than 16 selects the 256-bit cipher, which reads all 32 bytes of kKey.
    if (cbc)
        return keyBytes == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
    return keyBytes == 16 ? EVP_aes_128_cfb128() : EVP_aes_256_cfb128();
}

void BM_Ours(benchmark::State& state, bool cbc, uint32_t keyBytes)
{
    const Bytes& in = Buffer(static_cast<size_t>(state.range(0)));
    // Key and vector are set up before the loop, so the timing covers encryption alone.
    ICrypt* crypt = OurCipher(cbc, keyBytes);
    TFArray<uint8_t> out;
    for (auto _ : state) {
        crypt->Encrypt(&out, static_cast<uint32_t>(in.size()), in.data());
        benchmark::DoNotOptimize(out.Ptr());
    }
    delete crypt;
    // The total needs 64 bits: 2048 passes over 1 MiB already make 2^31 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenSsl(benchmark::State& state, bool cbc, uint32_t keyBytes)
{
    const Bytes& in = Buffer(static_cast<size_t>(state.range(0)));
    // An update may in general write up to a block more than its input, hence the 16 spare bytes.
    Bytes out(in.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, TheirCipher(cbc, keyBytes), nullptr, kKey, kVector);
    // EVP_EncryptFinal_ex is never called: the input is whole blocks, so each update gives its
    // full output.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    {
        // The first call continues from the same vector as ours: the bytes must match.
        ICrypt* crypt = OurCipher(cbc, keyBytes);
        TFArray<uint8_t> ours;
        crypt->Encrypt(&ours, static_cast<uint32_t>(in.size()), in.data());
        delete crypt;
        int n = 0;
        EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
        // The length is tested first, so memcmp runs just when OpenSSL wrote the full size.
        if (static_cast<size_t>(n) != in.size() || std::memcmp(out.data(), ours.Ptr(), in.size()) != 0) {
            state.SkipWithError("ciphertexts differ");
            EVP_CIPHER_CTX_free(ctx);
            return;
        }
    }
    // The context is not set up again between passes: each one chains from the last ciphertext
    // block of the pass before, the first from the check above.
    for (auto _ : state) {
        int n = 0;
        EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The captured values are cbc and keyBytes; with Sizes this registers four runs, such as
// BM_Ours/Aes128Cbc/64.
BENCHMARK_CAPTURE(BM_Ours, Aes128Cbc, true, 16)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_OpenSsl, Aes128Cbc, true, 16)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Ours, Aes256Cbc, true, 32)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_OpenSsl, Aes256Cbc, true, 32)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Ours, Aes128Cfb, false, 16)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_OpenSsl, Aes128Cfb, false, 16)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Ours, Aes256Cfb, false, 32)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_OpenSsl, Aes256Cfb, false, 32)->Apply(Sizes);

void BM_OursDigest(benchmark::State& state, bool sha256)
{
    const Bytes& in = Buffer(static_cast<size_t>(state.range(0)));
    ICryptDigest* digest = sha256 ? CryptDigestCreateSha256() : CryptDigestCreateSha1();
    for (auto _ : state) {
        // Each pass hashes one whole message, final padding included. At 64 bytes the padding
        // fills a second 64-byte block, so the smallest size shows about half the bulk speed.
        digest->Reset();
        digest->Update(in.data(), static_cast<uint32_t>(in.size()));
        benchmark::DoNotOptimize(digest->Final());
    }
    delete digest;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenSslDigest(benchmark::State& state, bool sha256)
{
    const Bytes& in = Buffer(static_cast<size_t>(state.range(0)));
    const EVP_MD* md = sha256 ? EVP_sha256() : EVP_sha1();
    uint8_t theirs[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    {
        ICryptDigest* digest = sha256 ? CryptDigestCreateSha256() : CryptDigestCreateSha1();
        // There is no Reset here, so this relies on a new digest object being ready for input.
        digest->Update(in.data(), static_cast<uint32_t>(in.size()));
        EVP_Digest(in.data(), in.size(), theirs, &length, md, nullptr);
        // Unequal lengths stop the test before memcmp, and the result of Final is read before its
        // object is deleted.
        const bool same = length == digest->GetDigestBytes() && std::memcmp(theirs, digest->Final(), length) == 0;
        delete digest;
        if (!same) {
            state.SkipWithError("digests differ");
            return;
        }
    }
    for (auto _ : state) {
        // EVP_Digest sets up and frees its own context on each call, a cost that counts most at 64
        // bytes; BM_OursDigest reuses one object.
        EVP_Digest(in.data(), in.size(), theirs, &length, md, nullptr);
        benchmark::DoNotOptimize(theirs);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK_CAPTURE(BM_OursDigest, Sha1, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_OpenSslDigest, Sha1, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_OursDigest, Sha256, true)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_OpenSslDigest, Sha256, true)->Apply(Sizes);

} // namespace
