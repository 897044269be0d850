// The model unpacker on a generated packed model (bloat_bench_model.py,
// Tools/MdlPack.py): a 40,000-vertex geoset with two reduced index lists
// and a 60-bone skeleton of 20 sequences, unpacked into a scratch archive.
// Two cases in one run, each in MB of stream 0 per second:
//   A  the floor: RiffOpen and RiffSave of the same image;
//   B  MdlBloat of it, also reported as its time over A's ("xA").
// No test asserts a time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Riff.h"
#include "Engine/Model/MdlBloat.h"

namespace {

struct BloatScene {
    std::vector<uint8_t> image;
    HArchive archive = nullptr;

    BloatScene() {
        namespace fs = std::filesystem;
        const fs::path dir = fs::temp_directory_path() / ("kv-mdl-bloat-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const fs::path file = dir / "packed.bin";
        const std::string command = std::string("/usr/bin/python3 '") + KV_SOURCE_DIR +
                                    "/Engine/Model/Bench/bloat_bench_model.py' '" + file.string() + "'";
        if (std::system(command.c_str()) != 0)
            std::abort();
        std::ifstream in(file, std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), {});
        const std::string path = (dir / "Bench.dat").string();
        archive = ArchiveOpen(std::u16string(path.begin(), path.end()).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                              nullptr, nullptr);
        if (archive == nullptr || RiffGetType(uint32_t(image.size()), image.data()) != 2)
            std::abort();
        ArchiveSetDefault(archive);
    }
};

BloatScene* g_bloatScene = nullptr;
double g_bloatFloorSeconds = 0;

BloatScene& Scene() {
    if (g_bloatScene == nullptr)
        g_bloatScene = new BloatScene;
    return *g_bloatScene;
}

void Report(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void Bloat_A_RiffOpenSaveFloor(benchmark::State& state) {
    BloatScene& s = Scene();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const HRiff riff = RiffOpen(RIFF_FLAG_IN_PLACE, uint32_t(s.image.size()), s.image.data());
        TArray<uint8_t> out(256);
        RiffSave(riff, &out);
        benchmark::DoNotOptimize(out.Data());
        HandleClose(riff);
    }
    g_bloatFloorSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                          double(state.iterations());
    Report(state, s.image.size());
    state.counters["MB_per_s"] = double(s.image.size()) / 1e6 / g_bloatFloorSeconds;
}

void Bloat_B_MdlBloat(benchmark::State& state) {
    BloatScene& s = Scene();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (MdlBloat(7001, uint32_t(s.image.size()), s.image.data(), nullptr) != 1)
            state.SkipWithError("MdlBloat failed");
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    Report(state, s.image.size());
    state.counters["MB_per_s"] = double(s.image.size()) / 1e6 / seconds;
    if (g_bloatFloorSeconds > 0)
        state.counters["xA"] = seconds / g_bloatFloorSeconds;
}

BENCHMARK(Bloat_A_RiffOpenSaveFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(Bloat_B_MdlBloat)->Unit(benchmark::kMillisecond);

}  // namespace
