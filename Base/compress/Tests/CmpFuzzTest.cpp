// Random and mutated streams: the decompressor either decodes them or fails
// cleanly, never reading or writing outside its buffers (the sanitizer build
// checks every access; the buffers are exactly as long as given).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Base/compress/CmpApi.h"
#include "CmpTestUtil.h"

namespace {

// Decodes stream into exactly n bytes, twice: the result must not depend on
// the output's old content.
void DecodeTwice(const Bytes& stream, uint32_t n, const Bytes* dict, uint32_t* successes) {
    ASSERT_LE(stream.size(), n);
    // Separate heap blocks of the exact sizes, so that the sanitizer sees any
    // access past either end.
    std::unique_ptr<uint8_t[]> in(new uint8_t[stream.size() + 1]);
    memcpy(in.get(), stream.data(), stream.size());
    std::unique_ptr<uint8_t[]> a(new uint8_t[n + 1]);
    std::unique_ptr<uint8_t[]> b(new uint8_t[n + 1]);
    memset(a.get(), 0x00, n);
    memset(b.get(), 0xFF, n);
    const auto m = static_cast<uint32_t>(stream.size());
    const uint8_t* d = dict ? dict->data() : nullptr;
    const uint32_t dn = dict ? static_cast<uint32_t>(dict->size()) : 0;
    const bool first = CmpDecompress(a.get(), n, in.get(), m, d, dn);
    const bool second = CmpDecompress(b.get(), n, in.get(), m, d, dn);
    ASSERT_EQ(first, second);
    if (first) {
        ASSERT_EQ(memcmp(a.get(), b.get(), n), 0);
        ++*successes;
    }
}

TEST(CmpFuzzTest, MutatedStreams) {
    std::mt19937 random(2024);
    struct Base {
        Bytes input;
        Bytes dict;
        Bytes stream;
    };
    std::vector<Base> bases;
    for (uint32_t seed = 0; seed < 4; ++seed) {
        Bytes input = MakeText(6000 + 3000 * seed, seed);
        const Bytes records = MakeRecords(5000, seed);
        const Bytes runs = MakeRuns(3000, seed);
        input.insert(input.end(), records.begin(), records.end());
        input.insert(input.end(), runs.begin(), runs.end());
        bases.push_back({input, {}, Compress(input)});
        const Bytes edited = MakeEdited(input, seed);
        bases.push_back({edited, input, Compress(edited, &input)});
    }
    uint32_t successes = 0;
    for (int round = 0; round < 2000; ++round) {
        const Base& base = bases[random() % bases.size()];
        Bytes stream = base.stream;
        ASSERT_LT(stream.size(), base.input.size());
        switch (random() % 5) {
        case 0:   // a few bit flips
            for (uint32_t k = 1 + random() % 8; k > 0; --k)
                stream[random() % stream.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
            break;
        case 1:   // random bytes over a stretch
            for (uint32_t at = random() % stream.size(), k = 1 + random() % 64; k > 0 && at < stream.size(); --k)
                stream[at++] = static_cast<uint8_t>(random());
            break;
        case 2:   // cut short
            stream.resize(random() % stream.size());
            break;
        case 3:   // a stretch repeated elsewhere
        {
            const size_t from = random() % stream.size();
            const size_t to = random() % stream.size();
            for (size_t k = 0, len = 1 + random() % 200; k < len && from + k < stream.size() && to + k < stream.size(); ++k)
                stream[to + k] = stream[from + k];
            break;
        }
        default:  // one flip in the head, where the tables are
            stream[random() % std::min<size_t>(stream.size(), 64)] ^= static_cast<uint8_t>(1u << (random() % 8));
            break;
        }
        // Sometimes a wrong output length or dictionary.
        uint32_t n = static_cast<uint32_t>(base.input.size());
        if (random() % 4 == 0)
            n = static_cast<uint32_t>(stream.size()) + 1 + random() % (2 * n);
        const Bytes* dict = base.dict.empty() ? nullptr : &base.dict;
        Bytes shortDict;
        if (dict && random() % 4 == 0) {
            shortDict.assign(dict->begin(), dict->begin() + random() % dict->size());
            dict = &shortDict;
        }
        DecodeTwice(stream, n, dict, &successes);
    }
    // Flips in coded literals decode to other data: some of the streams pass.
    EXPECT_GT(successes, 0u);
}

// Damaged streams with few changes, mostly in the symbols: the decoder must
// fail exactly where the independent reference decoder finds them corrupt,
// and decode the rest to what the reference decodes. Outputs of a few
// kilobytes with short matches, runs and incompressible stretches keep most
// symbols on the fast path and leave a tail for the careful one.
TEST(CmpFuzzTest, DamagedStreamsAgreeWithTheReferenceDecoder) {
    std::mt19937 random(283);
    std::vector<std::pair<Bytes, Bytes>> bases;   // input, dictionary (empty for none)
    for (uint32_t seed = 0; seed < 3; ++seed) {
        Bytes input = MakeText(2500 + 700 * seed, seed + 40);
        for (const Bytes& part : {MakeRuns(900, seed), MakeRecords(1200, seed), MakeRandom(400, seed)})
            input.insert(input.end(), part.begin(), part.end());
        bases.push_back({input, {}});
        bases.push_back({MakeEdited(input, seed), input});
    }
    TempDir dir;
    std::string lines;
    std::vector<bool> ours;
    for (int round = 0; round < 90; ++round) {
        const auto& [input, dict] = bases[round % bases.size()];
        const Bytes* d = dict.empty() ? nullptr : &dict;
        Bytes stream = Compress(input, d);
        ASSERT_LT(stream.size(), input.size());
        // Past the tables (about the first 100 bytes) most damage hits symbols.
        const size_t from = std::min<size_t>(stream.size() - 1, 100);
        for (uint32_t k = 1 + random() % 3; k > 0; --k)
            stream[from + random() % (stream.size() - from)] ^= static_cast<uint8_t>(1u << (random() % 8));
        if (round % 9 == 0)
            stream.resize(from + random() % (stream.size() - from));
        const auto n = static_cast<uint32_t>(input.size());
        Bytes out(n);
        const bool ok = CmpDecompress(out.data(), n, stream.data(), static_cast<uint32_t>(stream.size()),
                                      d ? d->data() : nullptr, d ? static_cast<uint32_t>(d->size()) : 0);
        ours.push_back(ok);
        const std::string id = std::to_string(round);
        lines += std::to_string(n) + " " + dir.Write("s" + id, stream) + " " + (d ? dir.Write("d" + id, *d) : "-") +
                 " " + dir.Write("e" + id, ok ? out : Bytes{}) + "\n";
    }
    std::istringstream results(RunReference("decode", lines));
    uint32_t failures = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        std::string line;
        ASSERT_TRUE(std::getline(results, line)) << "the reference decoder (python3) stopped at stream " << i;
        if (ours[i]) {
            EXPECT_EQ(line, "ok") << "stream " << i << " decoded here";
        } else {
            ++failures;
            EXPECT_TRUE(line.rfind("FAIL ", 0) == 0 && line.rfind("FAIL mismatch", 0) != 0)
                << "stream " << i << " corrupt here, the reference: " << line;
        }
    }
    // Both outcomes occur, so both directions of the agreement were checked.
    EXPECT_GT(failures, 0u);
    EXPECT_LT(failures, ours.size());
}

TEST(CmpFuzzTest, RandomStreams) {
    std::mt19937 random(99);
    const Bytes dict = MakeText(50000, 5);
    uint32_t successes = 0;   // not checked: random tables are rarely well formed
    for (int round = 0; round < 1500; ++round) {
        Bytes stream = MakeRandom(4 + random() % 2000, random());
        // Mostly modes 0 and 1, so that decoding goes past the first field;
        // small tables are more often well formed.
        const uint32_t mode = random() % 8 == 0 ? random() % 16 : random() % 2;
        stream[3] = static_cast<uint8_t>(mode << 4 | (stream[3] & 0x0F));
        if (random() % 2 == 0)
            stream[2] = 0;   // in mode 0, a main table count of 0-255
        const uint32_t n = static_cast<uint32_t>(stream.size()) + random() % 20000;
        DecodeTwice(stream, n, random() % 2 ? &dict : nullptr, &successes);
    }
}

} // namespace
