// Round trips over a corpus, plain and against a dictionary: the C++ decoder
// and the independent Python decoder both restore every input.

#include <gtest/gtest.h>

#include <string>

#include "Base/compress/CmpApi.h"
#include "CmpTestUtil.h"

namespace {

struct Sample {
    std::string name;
    Bytes data;
    bool compressible;
    bool diffPays;   // a difference stream is less than half the plain one
};

std::vector<Sample> Corpus() {
    std::vector<Sample> corpus = {
        {"empty", {}, false, false},
        {"one", {0x7A}, false, false},
        {"text", MakeText(40000, 1), true, true},
        {"records", MakeRecords(30000, 2), true, true},
        {"runs", MakeRuns(30000, 3), true, false},   // plain matches code runs as cheaply
        {"random", MakeRandom(20000, 4), false, true},
    };
    // 1 MiB of everything.
    Bytes mixed;
    for (uint32_t part = 0; mixed.size() < (1u << 20); ++part) {
        Bytes chunk;
        switch (part % 4) {
        case 0: chunk = MakeText(100000, part); break;
        case 1: chunk = MakeRecords(60000, part); break;
        case 2: chunk = MakeRuns(40000, part); break;
        default: chunk = MakeRandom(20000, part); break;
        }
        mixed.insert(mixed.end(), chunk.begin(), chunk.end());
    }
    mixed.resize(1u << 20);
    corpus.push_back({"mixed", mixed, true, true});
    return corpus;
}

struct Coded {
    std::string name;
    Bytes input;
    Bytes stream;
    const Bytes* dict;
};

void ExpectWellFormed(const Coded& c) {
    const size_t n = c.input.size();
    if (c.stream.size() == n) {
        EXPECT_EQ(c.stream, c.input) << c.name << ": stored";
        return;
    }
    EXPECT_EQ(c.stream.size() % 4, 0u) << c.name;
    EXPECT_LE(c.stream.size() + 4, n) << c.name;
    Bytes out(n);
    EXPECT_TRUE(CmpDecompress(out.data(), static_cast<uint32_t>(n), c.stream.data(),
                              static_cast<uint32_t>(c.stream.size()), c.dict ? c.dict->data() : nullptr,
                              c.dict ? static_cast<uint32_t>(c.dict->size()) : 0))
        << c.name;
    EXPECT_TRUE(out == c.input) << c.name;
}

TEST(CmpRoundTripTest, CorpusPlainAndWithDictionary) {
    const std::vector<Sample> corpus = Corpus();
    // Each sample's dictionary is its earlier version; the input is the edit.
    std::vector<Bytes> edited;
    for (const Sample& s : corpus)
        edited.push_back(s.data.size() > 1 ? MakeEdited(s.data, 77) : s.data);
    std::vector<Coded> coded;
    for (size_t i = 0; i < corpus.size(); ++i) {
        const Sample& s = corpus[i];
        coded.push_back({s.name, s.data, Compress(s.data), nullptr});
        coded.push_back({s.name + "+dict", edited[i], Compress(edited[i], &s.data), &s.data});
        const Coded& plain = coded[coded.size() - 2];
        const Coded& diff = coded.back();
        ExpectWellFormed(plain);
        ExpectWellFormed(diff);
        if (s.compressible) {
            EXPECT_LT(plain.stream.size(), s.data.size()) << s.name;
        }
        if (s.diffPays) {
            ASSERT_LT(diff.stream.size(), diff.input.size()) << s.name;
            EXPECT_EQ(diff.stream[3] >> 4, 1) << s.name << ": dictionary mode";
            EXPECT_LT(diff.stream.size() * 2, Compress(edited[i]).size()) << s.name << ": the dictionary pays";
        }
    }
    // The reference decoder restores every coded stream too.
    TempDir dir;
    std::string lines;
    std::string expected;
    for (size_t i = 0; i < coded.size(); ++i) {
        const Coded& c = coded[i];
        const std::string id = std::to_string(i);
        lines += std::to_string(c.input.size()) + " " + dir.Write("s" + id, c.stream) + " " +
                 (c.dict ? dir.Write("d" + id, *c.dict) : "-") + " " + dir.Write("e" + id, c.input) + "\n";
        expected += "ok\n";
    }
    EXPECT_EQ(RunReference("decode", lines), expected);
}

TEST(CmpRoundTripTest, SizesAroundTheStoredBoundary) {
    // Short and barely compressible inputs: the coded form is kept only when
    // it saves at least 4 bytes, and the writer never runs past n.
    const Bytes text = MakeText(2000, 9);
    const Bytes random = MakeRandom(2000, 9);
    for (uint32_t n = 0; n <= 400; ++n) {
        for (uint32_t kind = 0; kind < 3; ++kind) {
            Bytes input(n);
            for (uint32_t i = 0; i < n; ++i)
                input[i] = kind == 0 ? text[i] : kind == 1 ? random[i] : (i % 7 < 5 ? text[i] : random[i]);
            Bytes out(n + 1, 0xCD);   // one guard byte past the capacity
            uint32_t length = 0;
            CmpCompress(out.data(), &length, input.data(), n, nullptr, 0, 0);
            ASSERT_EQ(out[n], 0xCD) << n;
            out.resize(length);
            ExpectWellFormed({"n=" + std::to_string(n), input, out, nullptr});
        }
    }
}

} // namespace
