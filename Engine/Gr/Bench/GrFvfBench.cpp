// Each fast path of the vertex conversion beside the generic path on the
// same 100,000 random vertices, so that the figure to read is the ratio of
// the two times per key (argument n is the n-th fast path in registration
// order; the label names its key).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Gr/GrFvf.h"

namespace {

constexpr uint32_t kVertices = 100000;
constexpr uint32_t kMatrices = 8;

const GrFvfConverter* NthConverter(int64_t n)
{
    const GrFvfConverter* c = GrFvfFirstConverter();
    for (int64_t i = 0; i < n && c != nullptr; ++i)
        c = GrFvfNextConverter(c);
    return c;
}

// Random source vertices of a format (index bytes below the matrix count)
// and matrices.
struct Data {
    std::vector<uint32_t> source;
    std::vector<uint32_t> destination;
    std::vector<GrMatrix> matrices;

    explicit Data(const GrFvfKey& key)
        : source(size_t(kVertices) * GrFvfGetVertexSize(key.src) / 4),
          destination(size_t(kVertices) * GrFvfGetVertexSize(key.dst) / 4),
          matrices(kMatrices)
    {
        std::mt19937 random(key.dst ^ key.src);
        std::uniform_real_distribution<float> value(-1.5f, 1.5f);
        for (uint32_t& w : source) {
            const float v = value(random);
            std::memcpy(&w, &v, 4);
        }
        if (key.src & GR_FVF_MATRIX_INDEX) {
            const uint32_t stride = GrFvfGetVertexSize(key.src) / 4;
            const uint32_t at = (key.src & GR_FVF_POSITION) ? 3 : 0;
            for (uint32_t i = 0; i < kVertices; ++i)
                source[size_t(i) * stride + at] = random() % kMatrices;
        }
        for (GrMatrix& m : matrices) {
            for (auto& row : m.m)
                for (float& v : row)
                    v = value(random);
            m.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE;
        }
    }
};

void Convert(benchmark::State& state, bool fast)
{
    const GrFvfConverter* const converter = NthConverter(state.range(0));
    if (converter == nullptr) {
        state.SkipWithError("no such fast path");
        return;
    }
    const GrFvfKey key = converter->Key();
    Data data(key);
    char label[48];
    std::snprintf(label, sizeof label, "0x%03X <- 0x%03X t%u", key.dst, key.src, key.transform);
    state.SetLabel(label);
    for (auto _ : state) {
        (fast ? ConvertFvf : GrFvfConvertGeneric)(data.destination.data(), 0, key.dst, data.source.data(), key.src,
                                                  kVertices, data.matrices.data(), key.transform);
        benchmark::DoNotOptimize(data.destination.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}

void BM_FvfFastPath(benchmark::State& state)
{
    Convert(state, true);
}

void BM_FvfGenericPath(benchmark::State& state)
{
    Convert(state, false);
}

BENCHMARK(BM_FvfFastPath)->DenseRange(0, 43)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FvfGenericPath)->DenseRange(0, 43)->Unit(benchmark::kMicrosecond);

}  // namespace
