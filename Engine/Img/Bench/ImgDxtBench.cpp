// Block compression of a generated 1024x1024 corpus (gradients, noise, edges,
// texture, soft shapes; alpha ramps, cut-outs and noise for "DXT5") through
// ImgBlt beside libsquish's CompressImage with its cluster fit and its range
// fit, on the same data in the same run. Each benchmark reports its speed
// (pixels per second) and, as the counter "rmse", the error of its output
// decoded by our decoder, so the figures to read are the ratios to libsquish.
// libsquish spreads CompressImage over OpenMP threads: run with
// OMP_NUM_THREADS=1 to compare one thread with one thread.

#include <benchmark/benchmark.h>
#include <squish.h>

#include <vector>

#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/Tests/ImgDxtCorpus.h"

namespace {

constexpr uint32_t kSide = 1024;

struct Corpus {
    std::vector<uint32_t> argb;
    std::vector<uint8_t> rgba;  // libsquish's byte order
};

const Corpus& Images(bool withAlpha)
{
    static const auto make = [](bool alpha) {
        Corpus c;
        c.argb = ImgDxtCorpus(kSide, alpha, 17);
        c.rgba.resize(c.argb.size() * 4);
        for (size_t i = 0; i < c.argb.size(); ++i) {
            const uint32_t p = c.argb[i];
            c.rgba[4 * i] = static_cast<uint8_t>(p >> 16);
            c.rgba[4 * i + 1] = static_cast<uint8_t>(p >> 8);
            c.rgba[4 * i + 2] = static_cast<uint8_t>(p);
            c.rgba[4 * i + 3] = static_cast<uint8_t>(p >> 24);
        }
        return c;
    };
    static const Corpus opaque = make(false);
    static const Corpus translucent = make(true);
    return withAlpha ? translucent : opaque;
}

double Rmse(const std::vector<uint8_t>& blocks, ImgFormat format, bool withAlpha)
{
    std::vector<uint32_t> decoded(static_cast<size_t>(kSide) * kSide);
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(decoded.data())};
    const uint8_t* src[1] = {blocks.data()};
    const ImgSize size = {kSide, kSide};
    ImgBlt(dst, nullptr, IMG_FORMAT_ARGB_8888, nullptr, src, nullptr, format, nullptr, &size, 1, 0, nullptr);
    return ImgDxtRmse(Images(withAlpha).argb, decoded, withAlpha);
}

size_t BlockBytes(ImgFormat format)
{
    return static_cast<size_t>(kSide / 4) * (kSide / 4) * (format == IMG_FORMAT_DXT1 ? 8 : 16);
}

void Ours(benchmark::State& state, ImgFormat format)
{
    const bool withAlpha = format != IMG_FORMAT_DXT1;
    const Corpus& corpus = Images(withAlpha);
    std::vector<uint8_t> blocks(BlockBytes(format));
    uint8_t* dst[1] = {blocks.data()};
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(corpus.argb.data())};
    const ImgSize size = {kSide, kSide};
    for (auto _ : state) {
        ImgBlt(dst, nullptr, format, nullptr, src, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &size, 1, 0, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
    state.counters["rmse"] = Rmse(blocks, format, withAlpha);
}

void Squish(benchmark::State& state, ImgFormat format, int fit)
{
    const bool withAlpha = format != IMG_FORMAT_DXT1;
    const Corpus& corpus = Images(withAlpha);
    std::vector<uint8_t> blocks(BlockBytes(format));
    const int flags = (format == IMG_FORMAT_DXT1 ? squish::kDxt1 : squish::kDxt5) | fit;
    for (auto _ : state) {
        squish::CompressImage(corpus.rgba.data(), kSide, kSide, blocks.data(), flags);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
    state.counters["rmse"] = Rmse(blocks, format, withAlpha);
}

void BM_ImgBlt_Dxt1(benchmark::State& state)
{
    Ours(state, IMG_FORMAT_DXT1);
}
void BM_SquishClusterFit_Dxt1(benchmark::State& state)
{
    Squish(state, IMG_FORMAT_DXT1, squish::kColourClusterFit);
}
void BM_SquishRangeFit_Dxt1(benchmark::State& state)
{
    Squish(state, IMG_FORMAT_DXT1, squish::kColourRangeFit);
}
void BM_ImgBlt_Dxt5(benchmark::State& state)
{
    Ours(state, IMG_FORMAT_DXT5);
}
void BM_SquishClusterFit_Dxt5(benchmark::State& state)
{
    Squish(state, IMG_FORMAT_DXT5, squish::kColourClusterFit);
}
void BM_SquishRangeFit_Dxt5(benchmark::State& state)
{
    Squish(state, IMG_FORMAT_DXT5, squish::kColourRangeFit);
}

BENCHMARK(BM_ImgBlt_Dxt1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquishClusterFit_Dxt1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquishRangeFit_Dxt1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImgBlt_Dxt5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquishClusterFit_Dxt5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquishRangeFit_Dxt5)->Unit(benchmark::kMillisecond);

}  // namespace
