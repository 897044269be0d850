// Mip chain building beside plain references on the same data in the same
// run: a full chain of a 2048x2048 "ARGB 8888" image by ImgMipBuild beside a
// scalar 2x2 box loop, and a full chain of a 1024x1024 "DXT5" image beside
// libsquish decoding each level, box-filtering it and encoding the result.
// The figures to read are the ratios. libsquish spreads CompressImage over
// OpenMP threads: run with OMP_NUM_THREADS=1 to compare one thread with one.

#include <benchmark/benchmark.h>
#include <squish.h>

#include <vector>

#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgMip.h"
#include "Engine/Img/Tests/ImgDxtCorpus.h"

namespace {

constexpr uint32_t kArgbSide = 2048;
constexpr uint32_t kDxtSide = 1024;

// A chain of levels of a format, level 0 filled from the corpus.
struct Chain {
    std::vector<std::vector<uint8_t>> levels;
    std::vector<uint8_t*> pointers;
    uint32_t count = 0;
};

Chain MakeChain(ImgFormat format, uint32_t side)
{
    Chain chain;
    const ImgSize size = {side, side};
    chain.count = ImgCalcLevelCount(&size);
    for (uint32_t i = 0; i < chain.count; ++i)
        chain.levels.emplace_back(ImgCalcLevelBytes(format, &size, i));
    for (auto& l : chain.levels)
        chain.pointers.push_back(l.data());
    const std::vector<uint32_t> argb = ImgDxtCorpus(side, true, 23);
    uint8_t* dst[1] = {chain.pointers[0]};
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(argb.data())};
    ImgBlt(dst, nullptr, format, nullptr, src, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &size, 1, 0, nullptr);
    return chain;
}

// The scalar reference: each channel of each 2x2 block averaged with rounding.
void BoxHalve(uint8_t* dst, const uint8_t* src, uint32_t side)
{
    const uint32_t half = side / 2;
    for (uint32_t y = 0; y < half; ++y) {
        const uint8_t* r0 = src + static_cast<size_t>(2 * y) * side * 4;
        const uint8_t* r1 = r0 + static_cast<size_t>(side) * 4;
        uint8_t* out = dst + static_cast<size_t>(y) * half * 4;
        for (uint32_t x = 0; x < half; ++x) {
            for (uint32_t c = 0; c < 4; ++c)
                out[4 * x + c] = static_cast<uint8_t>(
                    (r0[8 * x + c] + r0[8 * x + 4 + c] + r1[8 * x + c] + r1[8 * x + 4 + c] + 2) >> 2);
        }
    }
}

void BM_ImgMipArgb8888(benchmark::State& state)
{
    Chain chain = MakeChain(IMG_FORMAT_ARGB_8888, kArgbSide);
    const ImgSize size = {kArgbSide, kArgbSide};
    for (auto _ : state) {
        ImgMipBuild(chain.pointers.data(), IMG_FORMAT_ARGB_8888, &size, nullptr, 1, chain.count);
        benchmark::DoNotOptimize(chain.pointers.back()[0]);
    }
    state.SetItemsProcessed(state.iterations() * kArgbSide * kArgbSide);
}
BENCHMARK(BM_ImgMipArgb8888)->Unit(benchmark::kMillisecond);

void BM_ScalarBoxArgb8888(benchmark::State& state)
{
    Chain chain = MakeChain(IMG_FORMAT_ARGB_8888, kArgbSide);
    for (auto _ : state) {
        for (uint32_t i = 1; i < chain.count; ++i)
            BoxHalve(chain.pointers[i], chain.pointers[i - 1], kArgbSide >> (i - 1));
        benchmark::DoNotOptimize(chain.pointers.back()[0]);
    }
    state.SetItemsProcessed(state.iterations() * kArgbSide * kArgbSide);
}
BENCHMARK(BM_ScalarBoxArgb8888)->Unit(benchmark::kMillisecond);

void BM_ImgMipDxt5(benchmark::State& state)
{
    Chain chain = MakeChain(IMG_FORMAT_DXT5, kDxtSide);
    const ImgSize size = {kDxtSide, kDxtSide};
    for (auto _ : state) {
        ImgMipBuild(chain.pointers.data(), IMG_FORMAT_DXT5, &size, nullptr, 1, chain.count);
        benchmark::DoNotOptimize(chain.pointers.back()[0]);
    }
    state.SetItemsProcessed(state.iterations() * kDxtSide * kDxtSide);
}
BENCHMARK(BM_ImgMipDxt5)->Unit(benchmark::kMillisecond);

// libsquish works on whole images of at least one block: levels below 4x4
// are decoded and encoded as one padded 4x4 block, as its API expects.
void BM_SquishBoxDxt5(benchmark::State& state)
{
    Chain chain = MakeChain(IMG_FORMAT_DXT5, kDxtSide);
    std::vector<uint8_t> upper(static_cast<size_t>(kDxtSide) * kDxtSide * 4);
    std::vector<uint8_t> lower(upper.size() / 4);
    for (auto _ : state) {
        for (uint32_t i = 1; i < chain.count; ++i) {
            const int side = static_cast<int>(kDxtSide >> (i - 1));
            squish::DecompressImage(upper.data(), side, side, chain.pointers[i - 1], squish::kDxt5);
            if (side >= 2)
                BoxHalve(lower.data(), upper.data(), static_cast<uint32_t>(side));
            const int half = side > 1 ? side / 2 : 1;
            squish::CompressImage(lower.data(), half, half, chain.pointers[i], squish::kDxt5 | squish::kColourClusterFit);
        }
        benchmark::DoNotOptimize(chain.pointers.back()[0]);
    }
    state.SetItemsProcessed(state.iterations() * kDxtSide * kDxtSide);
}
BENCHMARK(BM_SquishBoxDxt5)->Unit(benchmark::kMillisecond);

}  // namespace

