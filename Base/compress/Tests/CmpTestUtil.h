// Helpers of the compression tests: a hand-made bit stream builder, sample
// data, and the Python reference decoder (cmp_ref.py) run as an oracle.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/compress/CmpApi.h"
#include "Base/compress/CmpHuff.h"
#include "TestSupport/KvTest.h"

using Bytes = std::vector<uint8_t>;

// Builds a stream of the format's bit packing by hand: fields most
// significant bit first into 32-bit little-endian words.
class BitSink {
public:
    void Put(uint32_t value, uint32_t k) {
        for (uint32_t b = k; b-- > 0;)
            PutBit((value >> b) & 1);
    }
    void PutBit(uint32_t bit) {
        if (used_ % 32 == 0)
            words_.push_back(0);
        if (bit)
            words_.back() |= 1u << (31 - used_ % 32);
        ++used_;
    }
    // A code-length table: the count, then runs of up to 8 equal lengths from
    // the top symbol down, each as one token of the fixed token code.
    void Table(const std::vector<uint8_t>& lengths) {
        Put(static_cast<uint32_t>(lengths.size()), 16);
        for (int64_t b = static_cast<int64_t>(lengths.size()) - 1; b >= 0;) {
            uint32_t run = 1;
            while (run < 8 && b - run >= 0 && lengths[b - run] == lengths[b])
                ++run;
            Token(lengths[b] | (run - 1) << 5);
            b -= run;
        }
    }
    void Token(uint32_t token) {
        uint32_t length;
        const uint32_t bits = CmpHuffTokenCode(token, &length);
        Put(bits, length);
    }
    uint32_t BitCount() const { return used_; }
    Bytes Data() const {
        Bytes out;
        for (uint32_t w : words_)
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<uint8_t>(w >> (8 * i)));
        return out;
    }

private:
    std::vector<uint32_t> words_;
    uint32_t used_ = 0;
};

// The format's codes of a set of lengths.
inline std::vector<CmpCode> CodesOf(const std::vector<uint8_t>& lengths) {
    std::vector<CmpCode> codes(lengths.size());
    CmpHuffAssignCodes(lengths.data(), static_cast<uint32_t>(lengths.size()), codes.data());
    return codes;
}

inline Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Sample data ------------------------------------------------------------------

// English-like text from a fixed vocabulary.
inline Bytes MakeText(size_t n, uint32_t seed) {
    static const char* const words[] = {"the ", "of ", "and ", "a ", "to ", "in ", "is ", "you ", "that ", "it ",
                                        "he ", "was ", "for ", "on ", "are ", "as ", "with ", "his ", "they ", "I ",
                                        "at ", "be ", "this ", "have ", "from ", "or ", "one ", "had ", "by ", "word ",
                                        "but ", "not ", "what ", "all ", "were ", "we ", "when ", "your ", "can ",
                                        "said ", "there ", "use ", "an ", "each ", "which ", "she ", "do ", "how ",
                                        "their ", "if ", "will ", "up ", "other ", "about ", "out ", "many ", "then ",
                                        "them ", "these ", "so ", "some ", "her ", "would ", "make ", "like ", "him ",
                                        "into ", "time ", "has ", "look ", "two ", "more ", "write ", "go ", "see ",
                                        "number ", "no ", "way ", "could ", "people ", "my ", "than ", "first ",
                                        "water ", "been ", "call ", "who ", "oil ", "its ", "now ", "find ", "long ",
                                        "down ", "day ", "did ", "get ", "come ", "made ", "may ", "part ", ".\n", ", "};
    constexpr size_t kWords = sizeof(words) / sizeof(words[0]);
    std::mt19937 random(seed);
    std::geometric_distribution<size_t> pick(0.06);
    Bytes out;
    while (out.size() < n) {
        const char* w = words[pick(random) % kWords];
        while (*w && out.size() < n)
            out.push_back(static_cast<uint8_t>(*w++));
    }
    return out;
}

// Binary records: small counters, ids and floats in 24-byte structures.
inline Bytes MakeRecords(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out;
    uint32_t id = 1000;
    while (out.size() < n) {
        uint8_t record[24] = {};
        id += 1 + random() % 3;
        const float x = static_cast<float>(random() % 1000) * 0.25f;
        const uint32_t flags = random() % 4 == 0 ? 0x80000001u : 1u;
        memcpy(record, &id, 4);
        memcpy(record + 4, &x, 4);
        memcpy(record + 8, &flags, 4);
        record[12] = static_cast<uint8_t>(random() % 8);
        for (int i = 0; i < 24 && out.size() < n; ++i)
            out.push_back(record[i]);
    }
    return out;
}

// Runs of repeated bytes of random lengths.
inline Bytes MakeRuns(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out;
    while (out.size() < n) {
        const uint8_t byte = static_cast<uint8_t>(random());
        size_t run = 1 + random() % 300;
        while (run-- > 0 && out.size() < n)
            out.push_back(byte);
    }
    return out;
}

inline Bytes MakeRandom(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(n);
    for (uint8_t& b : out)
        b = static_cast<uint8_t>(random());
    return out;
}

// A later version of data: some bytes changed, runs inserted and removed.
inline Bytes MakeEdited(const Bytes& data, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out;
    size_t i = 0;
    while (i < data.size()) {
        const uint32_t roll = random() % 2000;
        if (roll < 1) {
            for (uint32_t k = random() % 40; k > 0; --k)
                out.push_back(static_cast<uint8_t>(random()));
        } else if (roll < 2) {
            i += random() % 40;
        } else if (roll < 6) {
            out.push_back(static_cast<uint8_t>(random()));
            ++i;
        } else {
            out.push_back(data[i++]);
        }
    }
    return out;
}

// Compresses with CmpCompress into a buffer of exactly n bytes.
inline Bytes Compress(const Bytes& input, const Bytes* dict = nullptr) {
    Bytes out(input.size());
    uint32_t length = 0;
    CmpCompress(out.data(), &length, input.data(), static_cast<uint32_t>(input.size()), dict ? dict->data() : nullptr,
                dict ? static_cast<uint32_t>(dict->size()) : 0, 0);
    out.resize(length);
    return out;
}

// The Python reference decoder ---------------------------------------------------

// A temporary folder removed with its content at the end of the scope.
class TempDir {
public:
    TempDir() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() / ("kv-cmp-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Writes a file of the folder; returns its path.
    std::string Write(const std::string& name, const Bytes& data) const {
        const std::filesystem::path file = path_ / name;
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                    static_cast<std::streamsize>(data.size()));
        return file.string();
    }
    std::string Path(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Runs cmp_ref.py with a command and lines on standard input; returns its
// standard output (empty when python3 could not be run).
inline std::string RunReference(const std::string& command, const std::string& input) {
    TempDir dir;
    const std::string in = dir.Write("input.txt", Bytes(input.begin(), input.end()));
    const std::string script = std::string(KV_SOURCE_DIR) + "/Base/compress/Tests/cmp_ref.py";
    const std::string line = "python3 '" + script + "' " + command + " < '" + in + "'";
    std::string output;
    if (KvRunCommand(line, &output) != 0)
        output.clear();
    return output;
}

// The reference decoder's trace of one stream: "block k", "L b", "M len d",
// "D len v" lines, then "end ok" or "end FAIL ...".
inline std::vector<std::string> Trace(uint32_t n, const Bytes& stream, const Bytes* dict = nullptr) {
    TempDir dir;
    const std::string s = dir.Write("stream", stream);
    const std::string d = dict ? dir.Write("dict", *dict) : "-";
    std::istringstream lines(RunReference("trace", std::to_string(n) + " " + s + " " + d + "\n"));
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);)
        out.push_back(line);
    return out;
}
