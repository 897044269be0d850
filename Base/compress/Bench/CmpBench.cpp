// Throughput of the compressor and the decompressor on a mixed 16 MiB corpus,
// beside zlib's deflate and inflate at level 6 on the same data.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Base/compress/CmpApi.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Divides into 64 chunks of 256 KiB. With the five-way cycle in Corpus() that gives 26 chunks of
// text, 13 of records, 13 of random bytes and 12 of runs.
constexpr size_t kCorpusSize = 16u << 20;

void AppendText(Bytes* out, size_t n, std::mt19937* random) {
    static const char* const words[] = {"the ", "of ", "and ", "to ", "in ", "is ", "that ", "for ", "it ", "as ",
                                        "was ", "with ", "be ", "by ", "on ", "not ", "he ", "this ", "are ", "or ",
                                        "his ", "from ", "at ", "which ", "but ", "have ", "an ", "had ", "they ",
                                        "you ", "were ", "their ", "one ", "all ", "we ", "can ", "her ", "has ",
                                        "there ", "been ", "if ", "more ", "when ", "will ", "would ", "who ", "so ",
                                        "no ", "guild ", "quest ", "sword ", "map ", "trade ", "party ", ".\n", ", "};
    constexpr size_t kWords = sizeof(words) / sizeof(words[0]);
    // Small indices are the likeliest, about 8% for the first word and falling by 8% with each
    // step, so the words repeat unevenly as in real prose. The distribution has no upper limit,
    // hence the modulo: with 56 words, a draw of 56 wraps round to "the ".
    std::geometric_distribution<size_t> pick(0.08);
    const size_t end = out->size() + n;
    while (out->size() < end) {
        // The size test inside the word loop cuts the last word short, so exactly n bytes are
        // added.
        for (const char* w = words[pick(*random) % kWords]; *w && out->size() < end; ++w)
            out->push_back(static_cast<uint8_t>(*w));
    }
}

void AppendRecords(Bytes* out, size_t n, std::mt19937* random) {
    const size_t end = out->size() + n;
    uint32_t id = 1;
    while (out->size() < end) {
        // Zeroed because only bytes 0-16 and 20 are set below; the rest stay zero in each record,
        // like padding in a binary structure.
        uint8_t record[32] = {};
        // Ids rise by 1 to 4, so neighbouring records differ mainly in the low bytes of the id.
        // The count starts again in each chunk.
        id += 1 + (*random)() % 4;
        // Whole numbers below 4096 need at most 11 of a float's 23 fraction bits, which leaves the
        // lowest byte of each coordinate zero. The braces fix the order of the three draws.
        const float position[3] = {static_cast<float>((*random)() % 4096), static_cast<float>((*random)() % 4096),
                                   static_cast<float>((*random)() % 64)};
        memcpy(record, &id, 4);
        memcpy(record + 4, position, sizeof(position));
        record[16] = static_cast<uint8_t>((*random)() % 16);
        record[20] = static_cast<uint8_t>((*random)() % 3);
        for (size_t i = 0; i < sizeof(record) && out->size() < end; ++i)
            out->push_back(record[i]);
    }
}

void AppendRandom(Bytes* out, size_t n, std::mt19937* random) {
    for (size_t i = 0; i < n; ++i)
        out->push_back(static_cast<uint8_t>((*random)()));
}

void AppendRuns(Bytes* out, size_t n, std::mt19937* random) {
    const size_t end = out->size() + n;
    while (out->size() < end) {
        const uint8_t byte = static_cast<uint8_t>((*random)() % 8);
        // Runs last 1 to 200 bytes. As there are only eight byte values, a run can continue the
        // one before it and form a longer one.
        for (size_t run = 1 + (*random)() % 200; run > 0 && out->size() < end; --run)
            out->push_back(byte);
    }
}

// Text, binary records, already compressed (random) data and runs, in
// chunks of 256 KiB: roughly what an archive of game files holds.
const Bytes& Corpus() {
    // Built once, on the first call, and then shared. Each benchmark calls Corpus() before its
    // timing loop, so building it is not measured.
    static const Bytes corpus = [] {
        // The fixed seed gives the same corpus on each run of one build. The standard leaves the
        // algorithm of geometric_distribution open, so the text may differ under another standard
        // library.
        std::mt19937 random(16);
        Bytes out;
        out.reserve(kCorpusSize);
        for (uint32_t chunk = 0; out.size() < kCorpusSize; ++chunk) {
            const size_t n = std::min<size_t>(256u << 10, kCorpusSize - out.size());
            switch (chunk % 5) {
            case 0:
            case 1: AppendText(&out, n, &random); break;
            case 2: AppendRecords(&out, n, &random); break;
            case 3: AppendRandom(&out, n, &random); break;
            default: AppendRuns(&out, n, &random); break;
            }
        }
        return out;
    }();
    return corpus;
}

Bytes CmpPacked() {
    const Bytes& corpus = Corpus();
    // As much room as the input is enough, since data that does not shrink is stored at its own
    // size.
    Bytes out(corpus.size());
    uint32_t length = 0;
    CmpCompress(out.data(), &length, corpus.data(), static_cast<uint32_t>(corpus.size()), nullptr, 0, 0);
    // The decompressor tells stored from coded data by the length, so the vector must end exactly
    // where the compressed form does.
    out.resize(length);
    return out;
}

Bytes ZlibPacked() {
    const Bytes& corpus = Corpus();
    // On entry to compress2 this is the room in the buffer, on return the size used. Deflate can
    // expand random data slightly, so the room comes from compressBound.
    uLongf length = compressBound(corpus.size());
    Bytes out(length);
    compress2(out.data(), &length, corpus.data(), corpus.size(), 6);
    out.resize(length);
    return out;
}

void SetResults(benchmark::State& state, size_t packed) {
    // Counts uncompressed bytes in both directions, so the speeds of compressing and decompressing
    // compare directly. The ratio is packed over original size: 0.4 means 40% of the input, and
    // lower is better.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Corpus().size()));
    state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(Corpus().size());
}

void BM_CmpCompress(benchmark::State& state) {
    const Bytes& corpus = Corpus();
    Bytes out(corpus.size());
    uint32_t length = 0;
    for (auto _ : state) {
        CmpCompress(out.data(), &length, corpus.data(), static_cast<uint32_t>(corpus.size()), nullptr, 0, 0);
        benchmark::DoNotOptimize(out.data());
    }
    SetResults(state, length);
}

void BM_CmpDecompress(benchmark::State& state) {
    const Bytes& corpus = Corpus();
    const Bytes packed = CmpPacked();
    Bytes out(corpus.size());
    for (auto _ : state) {
        const bool ok = CmpDecompress(out.data(), static_cast<uint32_t>(out.size()), packed.data(),
                                      static_cast<uint32_t>(packed.size()), nullptr, 0);
        benchmark::DoNotOptimize(ok);
    }
    // Compared once, after the timing, against what the last iteration left in the buffer.
    if (out != corpus)
        state.SkipWithError("round trip failed");
    SetResults(state, packed.size());
}

void BM_ZlibDeflate6(benchmark::State& state) {
    const Bytes& corpus = Corpus();
    Bytes out(compressBound(corpus.size()));
    uLongf length = 0;
    for (auto _ : state) {
        // The previous iteration replaced this with the compressed size, so the full room is set
        // again before each call.
        length = out.size();
        compress2(out.data(), &length, corpus.data(), corpus.size(), 6);
        benchmark::DoNotOptimize(out.data());
    }
    SetResults(state, length);
}

void BM_ZlibInflate(benchmark::State& state) {
    const Bytes& corpus = Corpus();
    const Bytes packed = ZlibPacked();
    Bytes out(corpus.size());
    for (auto _ : state) {
        uLongf length = out.size();
        const int result = uncompress(out.data(), &length, packed.data(), packed.size());
        benchmark::DoNotOptimize(result);
    }
    if (out != corpus)
        state.SkipWithError("round trip failed");
    SetResults(state, packed.size());
}

// A difference stream: the corpus against an earlier version with a few
// thousand scattered edits.
void BM_CmpCompressWithDictionary(benchmark::State& state) {
    const Bytes& corpus = Corpus();
    Bytes earlier = corpus;
    std::mt19937 random(7);
    // The mask is nonzero, so each edit changes its byte; a second edit at the same place restores
    // it, which makes 4000 an upper limit on the differences. On average they lie about 4 KiB
    // apart, leaving long stretches to copy.
    for (int edit = 0; edit < 4000; ++edit)
        earlier[random() % earlier.size()] ^= 0x5A;
    Bytes out(corpus.size());
    uint32_t length = 0;
    for (auto _ : state) {
        // Each call enters the dictionary into fresh hash chains, so the time measured includes
        // indexing as well as coding. The equal lengths meet the size condition for using a
        // dictionary.
        CmpCompress(out.data(), &length, corpus.data(), static_cast<uint32_t>(corpus.size()), earlier.data(),
                    static_cast<uint32_t>(earlier.size()), 0);
        benchmark::DoNotOptimize(out.data());
    }
    SetResults(state, length);
}

// Registered with each compressor beside its zlib counterpart. A pass covers the whole corpus, so
// the two-second minimum lets the timing average over repeated passes.
BENCHMARK(BM_CmpCompress)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ZlibDeflate6)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CmpDecompress)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CmpCompressWithDictionary)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
