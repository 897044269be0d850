// ImgBlt on 2048x2048 images beside a plain loop of the same rule on the
// same data, so that the figure to read is the ratio: "ARGB 8888" -> "RGB 565"
// (table-driven narrowing) and "P 8" -> "ARGB 8888" (palette expansion).

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "Engine/Img/ImgBlt.h"

namespace {

// Times two ImgBlt conversions, each against a loop that works pixel by pixel. The four benchmarks
// share one static set of buffers, which Data() fills on first use, before the timed loop starts.
// An ImgBlt run and its plain counterpart write to the same output vector. The results are not
// compared; only speed is reported.
constexpr uint32_t kSide = 2048;
constexpr uint32_t kPixels = kSide * kSide;

struct Images {
    std::vector<uint32_t> argb;
    std::vector<uint8_t> indices;
    std::vector<uint32_t> palette;
    std::vector<uint16_t> out565;
    std::vector<uint32_t> outArgb;

    // The vectors start zero-filled, so the output memory has been written once before any timing.
    // The fixed seed gives the same data on each run.
    Images() : argb(kPixels), indices(kPixels), palette(256), out565(kPixels), outArgb(kPixels)
    {
        std::mt19937 random(5);
        for (uint32_t& p : argb)
            p = random();
        for (uint8_t& i : indices)
            i = static_cast<uint8_t>(random());
        for (uint32_t& p : palette)
            p = random();
    }
};

Images& Data()
{
    static Images images;
    return images;
}

// The narrowing rule ((v + 1) (2^m - 1) + 128) >> 8, computed per channel.
inline uint32_t Narrow(uint32_t v, uint32_t maximum)
{
    // For v from 0 to 255 the result spans 0 to maximum: with 31, 255 gives 8064 >> 8 = 31, 128
    // gives 4127 >> 8 = 16 and 0 gives 159 >> 8 = 0.
    return ((v + 1) * maximum + 128) >> 8;
}

void BM_ImgBlt_Argb8888To565(benchmark::State& state)
{
    Images& d = Data();
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(d.out565.data())};
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(d.argb.data())};
    const ImgSize size = {kSide, kSide};
    for (auto _ : state) {
        ImgBlt(dst, nullptr, IMG_FORMAT_RGB_565, nullptr, src, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &size, 1, 0,
               nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_PlainLoop_Argb8888To565(benchmark::State& state)
{
    Images& d = Data();
    for (auto _ : state) {
        const uint32_t* in = d.argb.data();
        uint16_t* out = d.out565.data();
        for (uint32_t i = 0; i < kPixels; ++i) {
            const uint32_t p = in[i];
            // Red lands in bits 11 to 15, green in 5 to 10, blue in 0 to 4, and alpha is dropped:
            // 0x00FF8000 narrows to 31, 32 and 0, packed as 0xFC00.
            out[i] = static_cast<uint16_t>((Narrow((p >> 16) & 255, 31) << 11) | (Narrow((p >> 8) & 255, 63) << 5) |
                                           Narrow(p & 255, 31));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_ImgBlt_P8ToArgb8888(benchmark::State& state)
{
    Images& d = Data();
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(d.outArgb.data())};
    const uint8_t* src[1] = {d.indices.data()};
    const ImgSize size = {kSide, kSide};
    for (auto _ : state) {
        ImgBlt(dst, nullptr, IMG_FORMAT_ARGB_8888, nullptr, src, d.palette.data(), IMG_FORMAT_P_8, nullptr, &size, 1,
               0, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_PlainLoop_P8ToArgb8888(benchmark::State& state)
{
    Images& d = Data();
    for (auto _ : state) {
        const uint8_t* in = d.indices.data();
        const uint32_t* palette = d.palette.data();
        uint32_t* out = d.outArgb.data();
        // An 8-bit index cannot pass the end of the 256-entry palette, so the lookup needs no
        // range check.
        for (uint32_t i = 0; i < kPixels; ++i)
            out[i] = palette[in[i]];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

// Benchmarks run in registration order by default, so each ImgBlt figure appears just above its
// plain loop's.
BENCHMARK(BM_ImgBlt_Argb8888To565)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoop_Argb8888To565)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImgBlt_P8ToArgb8888)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoop_P8ToArgb8888)->Unit(benchmark::kMillisecond);

}  // namespace
