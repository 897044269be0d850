// The combine program of a skinned model: compiling it for a layout of
// palettes (once per geometry change) and running it (once per change of
// transforms). Argument n: the number of palettes, each naming one to four
// of 2n transform indices; the figure to read is the time per palette.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Engine/Gr/GrCombiner.h"
#include "Engine/Gr/GrMatrix.h"

namespace {

struct Layout {
    std::vector<uint32_t> sizes, indices;
    uint32_t transforms = 0;

    explicit Layout(uint32_t palettes)
    {
        std::mt19937 random(palettes);
        transforms = 2 * palettes;
        for (uint32_t p = 0; p < palettes; ++p) {
            const uint32_t n = 1 + random() % 4;
            sizes.push_back(n);
            for (uint32_t i = 0; i < n; ++i)
                indices.push_back(random() % transforms);
        }
    }
};

void BM_CombinerCompile(benchmark::State& state)
{
    const Layout layout(uint32_t(state.range(0)));
    TArray<int32_t> map, program;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GrCombinerCompile(uint32_t(layout.sizes.size()), layout.sizes.data(),
                                                   layout.indices.data(), layout.transforms, &map, &program));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CombinerCompile)->Arg(8)->Arg(64)->Arg(256);

void BM_CombinerExecute(benchmark::State& state)
{
    const Layout layout(uint32_t(state.range(0)));
    TArray<int32_t> map, program;
    const uint32_t slots = GrCombinerCompile(uint32_t(layout.sizes.size()), layout.sizes.data(),
                                             layout.indices.data(), layout.transforms, &map, &program);
    std::vector<GrMatrix> matrices(slots);
    for (GrMatrix& m : matrices)
        GrMatrixIdentity(&m);
    for (auto _ : state) {
        benchmark::DoNotOptimize(GrCombinerExecute(program, matrices.data(), slots));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CombinerExecute)->Arg(8)->Arg(64)->Arg(256);

}  // namespace
