// Throughput of the crypt module's SHA-1 and RC4 beside OpenSSL's libcrypto
// on the same buffers in the same run. RC4 lives in OpenSSL 3's legacy
// provider; when that provider cannot be loaded, a plain RC4 loop written
// here stands in as the reference and the OpenSSL entry reports an error.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/CptApi.h"
#include "Base/rtl/Handle.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Random bytes of the given size, made once per size.
const Bytes& Buffer(size_t size) {
    static std::map<size_t, Bytes> buffers;
    Bytes& b = buffers[size];
    if (b.size() != size) {
        std::mt19937 rng(static_cast<uint32_t>(size));
        b.resize(size);
        for (uint8_t& x : b)
            x = uint8_t(rng());
    }
    return b;
}

const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(64)->Arg(1024)->Arg(1 << 20);
}

void BM_CptHash(benchmark::State& state) {
    const Bytes& in = Buffer(size_t(state.range(0)));
    uint8_t out[CPT_HASH_BYTES];
    for (auto _ : state) {
        CptHash(CPT_ALG_HASH, out, uint32_t(in.size()), in.data());
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CptHash)->Apply(Sizes);

void BM_OpenSslSha1(benchmark::State& state) {
    const Bytes& in = Buffer(size_t(state.range(0)));
    // The two must agree (the hash call reverses each 4-byte group).
    uint8_t ours[CPT_HASH_BYTES], theirs[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    CptHash(CPT_ALG_HASH, ours, uint32_t(in.size()), in.data());
    EVP_Digest(in.data(), in.size(), theirs, &length, EVP_sha1(), nullptr);
    for (uint32_t k = 0; k < CPT_HASH_BYTES; ++k) {
        if (ours[k] != theirs[(k & ~3u) + 3 - (k & 3u)]) {
            state.SkipWithError("digests differ");
            return;
        }
    }
    for (auto _ : state) {
        EVP_Digest(in.data(), in.size(), theirs, &length, EVP_sha1(), nullptr);
        benchmark::DoNotOptimize(theirs);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OpenSslSha1)->Apply(Sizes);

void BM_CptKeyCrypt(benchmark::State& state) {
    const Bytes& in = Buffer(size_t(state.range(0)));
    const HCryptKey key = CptKeyCreate(CPT_ALG_KEY, sizeof(kKey), kKey);
    TArray<uint8_t> out;
    for (auto _ : state) {
        CptKeyCrypt(key, &out, uint32_t(in.size()), in.data());
        benchmark::DoNotOptimize(out.Data());
    }
    HandleClose(key);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CptKeyCrypt)->Apply(Sizes);

// OpenSSL's RC4 from the legacy provider, or null.
EVP_CIPHER* FetchRc4() {
    static EVP_CIPHER* cipher = [] {
        OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER_load(nullptr, "default");
        return EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    }();
    return cipher;
}

void BM_OpenSslRc4(benchmark::State& state) {
    EVP_CIPHER* cipher = FetchRc4();
    if (!cipher) {
        state.SkipWithError("RC4 unavailable: OpenSSL's legacy provider did not load");
        return;
    }
    const Bytes& in = Buffer(size_t(state.range(0)));
    Bytes out(in.size());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex2(ctx, cipher, kKey, nullptr, nullptr);
    // Same key, same keystream: the first block must match ours.
    {
        const HCryptKey key = CptKeyCreate(CPT_ALG_KEY, sizeof(kKey), kKey);
        TArray<uint8_t> ours;
        CptKeyCrypt(key, &ours, uint32_t(in.size()), in.data());
        HandleClose(key);
        int n = 0;
        EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), int(in.size()));
        if (std::memcmp(out.data(), ours.Data(), in.size()) != 0) {
            state.SkipWithError("keystreams differ");
            EVP_CIPHER_CTX_free(ctx);
            return;
        }
    }
    for (auto _ : state) {
        int n = 0;
        EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), int(in.size()));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OpenSslRc4)->Apply(Sizes);

// A plain RC4 loop: the reference when OpenSSL offers no RC4.
void BM_PlainRc4Loop(benchmark::State& state) {
    const Bytes& in = Buffer(size_t(state.range(0)));
    Bytes out(in.size());
    uint8_t s[256];
    for (int k = 0; k < 256; ++k)
        s[k] = uint8_t(k);
    for (int k = 0, j = 0; k < 256; ++k) {
        j = (j + s[k] + kKey[k % sizeof(kKey)]) & 255;
        std::swap(s[k], s[j]);
    }
    uint8_t i = 0, j = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < in.size(); ++k) {
            i = uint8_t(i + 1);
            j = uint8_t(j + s[i]);
            std::swap(s[i], s[j]);
            out[k] = in[k] ^ s[uint8_t(s[i] + s[j])];
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PlainRc4Loop)->Apply(Sizes);

}  // namespace
