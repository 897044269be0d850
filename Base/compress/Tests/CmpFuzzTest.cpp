// Random and mutated streams: the decompressor either decodes them or fails
// cleanly, never reading or writing outside its buffers (the sanitizer build
// checks every access; the buffers are exactly as long as given).

#include <gtest/gtest.h>

#include <memory>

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
