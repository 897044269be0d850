// Character summary records as a server sends them, written by Python's
// struct (charsummary.py) in versions 3-6: each reads into the 28 words the
// character screens show, through the upgrade chain; every truncation is
// refused without a read past its end (AddressSanitizer watches each copy,
// sized exactly); unknown versions and counts are refused; what the client
// writes is the Python version-6 record and reads back.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Products/Kv/Text/CharSummary.h"
#include "Products/Kv/Text/Tests/ConstTestSupport.h"

using namespace consttest;

namespace {

std::string Oracle()
{
    return std::string("import random, sys\nsys.dont_write_bytecode = True\nsys.path.insert(0, '") + KV_SOURCE_DIR +
           "/Products/Kv/Text/Tests')\nimport charsummary as cs\n";
}

std::vector<uint8_t> Bytes(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<uint32_t> WordsOf(const CharSummaryFields& f)
{
    const auto* w = reinterpret_cast<const uint32_t*>(&f);
    return std::vector<uint32_t>(w, w + 28);
}

// A record line: "<version> <hex> <28 words>".
struct Record {
    uint32_t version;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> words;
};

std::vector<Record> Records(const std::string& script)
{
    std::vector<Record> out;
    for (const std::string& line : Lines(KvRunPython(Oracle() + script))) {
        std::istringstream in(line);
        Record r;
        std::string hex;
        in >> r.version >> hex;
        r.bytes = Bytes(hex);
        for (uint32_t w; in >> w;)
            r.words.push_back(w);
        out.push_back(r);
    }
    return out;
}

// Reads a copy of exactly size bytes (so the sanitizer sees any read past it).
uint32_t Read(const std::vector<uint8_t>& bytes, size_t size, CharSummaryFields* f, uint32_t* status)
{
    std::vector<uint8_t> copy(bytes.begin(), bytes.begin() + size);
    return CharSummaryRead(static_cast<uint32_t>(size), copy.empty() ? nullptr : copy.data(), f, status);
}

const char* kRandomRecords = R"(
rng = random.Random(5)
for n in range(200):
    version = 3 + n % 4
    r = cs.random_record(rng)
    print(version, cs.write(version, r).hex(), ' '.join(map(str, cs.words(version, r))))
)";

} // namespace

TEST(CharSummary, EveryVersionReadsIntoTheScreensWords)
{
    const std::vector<Record> records = Records(kRandomRecords);
    ASSERT_EQ(records.size(), 200u);
    for (const Record& r : records) {
        CharSummaryFields f;
        uint32_t status = 99;
        ASSERT_EQ(Read(r.bytes, r.bytes.size(), &f, &status), 1u) << "version " << r.version;
        EXPECT_EQ(status, CHAR_SUMMARY_OK);
        ASSERT_EQ(WordsOf(f), r.words) << "version " << r.version;
    }
}

TEST(CharSummary, UpgradeSteps)
{
    // Version 5 with 2 entries: read as version 6, the entries' third bytes 0.
    const std::vector<Record> five = Records(R"(
r = cs.random_record(random.Random(1), count=2)
print(5, cs.write(5, r).hex(), ' '.join(map(str, cs.words(5, r))))
)");
    ASSERT_EQ(five.size(), 1u);
    CharSummaryFields f;
    uint32_t status;
    ASSERT_EQ(Read(five[0].bytes, five[0].bytes.size(), &f, &status), 1u);
    EXPECT_EQ(f.count, 2u);
    EXPECT_EQ(f.entryC[0], 0u);
    EXPECT_EQ(f.entryC[1], 0u);
    EXPECT_EQ(WordsOf(f), five[0].words);

    // 3 -> 4: field E is 2 for the appearance professions 7 and 8, else 1;
    // bits 4-13 cleared; 4 -> 5 then sets flag I.
    const std::vector<Record> three = Records(R"(
rng = random.Random(2)
for p in range(16):
    r = cs.random_record(rng)
    r['C'] = (r['C'] & ~(0xF << 20)) | p << 20
    r['packed'] = 0xFFFFFFFF
    print(3, cs.write(3, r).hex(), ' '.join(map(str, cs.words(3, r))))
)");
    ASSERT_EQ(three.size(), 16u);
    for (uint32_t p = 0; p < 16; ++p) {
        ASSERT_EQ(Read(three[p].bytes, three[p].bytes.size(), &f, &status), 1u) << p;
        EXPECT_EQ(f.fieldE, p == 7 || p == 8 ? 2u : 1u) << p;
        EXPECT_EQ((std::vector<uint32_t>{f.fieldF, f.flagG, f.fieldH, f.flagI}), (std::vector<uint32_t>{0, 0, 0, 1}));
        EXPECT_EQ(WordsOf(f), three[p].words) << p;
    }
}

// Every length short of a record's full size is refused, with the fields
// zeroed; a longer record reads (its tail is not part of the record).
TEST(CharSummary, TruncationsAreRefused)
{
    for (const Record& r : Records(kRandomRecords)) {
        for (size_t size = 0; size < r.bytes.size(); ++size) {
            CharSummaryFields f;
            f.valueA = 5;
            uint32_t status = CHAR_SUMMARY_OK;
            ASSERT_EQ(Read(r.bytes, size, &f, &status), 0u) << "version " << r.version << " size " << size;
            EXPECT_NE(status, CHAR_SUMMARY_OK);
            EXPECT_EQ(WordsOf(f), WordsOf(CharSummaryFields{}));
        }
        std::vector<uint8_t> longer = r.bytes;
        longer.push_back(0xEE);
        CharSummaryFields f;
        uint32_t status;
        EXPECT_EQ(Read(longer, longer.size(), &f, &status), 1u);
    }
}

TEST(CharSummary, UnknownVersionsAndCountsAreRefused)
{
    const std::vector<Record> records = Records(R"(
rng = random.Random(3)
for version in (6, 7, 2, 0, 0xFFFF):
    r = cs.random_record(rng, count=1)
    print(version, version.to_bytes(2, 'little').hex() + cs.write(6, r)[2:].hex())
for version in (3, 4, 5, 6):          # a count of 6
    r = cs.random_record(rng, count=6)
    print(version, cs.write(version, r).hex())
)");
    ASSERT_EQ(records.size(), 9u);
    const uint32_t expected[] = {CHAR_SUMMARY_OK,      CHAR_SUMMARY_VERSION_UNKNOWN, CHAR_SUMMARY_VERSION_UNKNOWN,
                                 CHAR_SUMMARY_VERSION_UNKNOWN, CHAR_SUMMARY_VERSION_UNKNOWN, CHAR_SUMMARY_DAMAGED,
                                 CHAR_SUMMARY_DAMAGED, CHAR_SUMMARY_DAMAGED, CHAR_SUMMARY_DAMAGED};
    for (size_t i = 0; i < records.size(); ++i) {
        CharSummaryFields f;
        uint32_t status;
        EXPECT_EQ(Read(records[i].bytes, records[i].bytes.size(), &f, &status), expected[i] == CHAR_SUMMARY_OK)
            << i;
        EXPECT_EQ(status, expected[i]) << i;
    }
    CharSummaryFields f;
    uint32_t status;
    const uint8_t one = 0;
    EXPECT_EQ(CharSummaryRead(1, &one, &f, &status), 0u);
    EXPECT_EQ(status, CHAR_SUMMARY_EMPTY);
    EXPECT_EQ(CharSummaryRead(0, nullptr, &f, &status), 0u);
}

// The client's record is the version-6 record Python writes for the same
// values, with the reserved word and bits 15-31 zero whatever the array held,
// and it reads back to the same fields.
TEST(CharSummary, WriteIsTheVersion6RecordAndReadsBack)
{
    CharSummaryFields f{};
    f.valueA = 0x1234;
    f.valueB = 0x6E657762;
    f.valueC = 0x00701234;
    for (uint32_t i = 0; i < 4; ++i)
        f.valueD[i] = 0x11111111u * (i + 1);
    f.fieldE = 3;
    f.fieldF = 20;
    f.flagG = 1;
    f.fieldH = 9;
    f.flagI = 1;
    f.count = 3;
    for (uint32_t i = 0; i < 3; ++i) {
        f.entryA[i] = 1000 + i;
        f.entryB[i] = 2000 + i;
        f.entryC[i] = 30 + i;
    }
    TArray<uint8_t> out;
    const uint8_t junk[64] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    out.Append(junk, 64);
    out.Shrink(2);  // what the array held beyond its count is not the record's
    CharSummaryWrite(&f, &out);
    ASSERT_EQ(out.Count(), 2u + 37u + 15u);

    const std::string python = KvRunPython(Oracle() + R"(
r = {'A': 0x1234, 'B': 0x6E657762, 'C': 0x00701234, 'D': [0x11111111 * (i + 1) for i in range(4)],
     'packed': 3 | 20 << 4 | 1 << 9 | 9 << 10 | 1 << 14, 'reserved': 0,
     'entries': [(1000 + i, 2000 + i, 30 + i) for i in range(3)]}
print(cs.write(6, r).hex())
)");
    std::string hex;
    for (uint32_t i = 2; i < out.Count(); ++i) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[out[i] >> 4];
        hex += digits[out[i] & 15];
    }
    EXPECT_EQ(hex + "\n", python);

    CharSummaryFields back;
    uint32_t status;
    ASSERT_EQ(CharSummaryRead(out.Count() - 2, out.Data() + 2, &back, &status), 1u);
    EXPECT_EQ(WordsOf(back), WordsOf(f));
    // Values wider than their fields are cut to them.
    f.fieldE = 0x13;
    f.valueA = 0x12345;
    TArray<uint8_t> wide;
    CharSummaryWrite(&f, &wide);
    ASSERT_EQ(CharSummaryRead(wide.Count(), wide.Data(), &back, &status), 1u);
    EXPECT_EQ(back.fieldE, 3u);
    EXPECT_EQ(back.valueA, 0x2345u);
}

TEST(CharSummaryDeathTest, WriteTakesAtMostFiveEntries)
{
    CharSummaryFields f{};
    f.count = 6;
    TArray<uint8_t> out;
    KV_EXPECT_ASSERTS("CharSummary\\.cpp", "f->count <= CHAR_SUMMARY_ENTRIES", CharSummaryWrite(&f, &out));
}
