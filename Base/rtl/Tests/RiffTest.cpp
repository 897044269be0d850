// Riff: chunk-file images read and written, the chunk states, the byte
// layout checked against python3's struct module, and a fuzz run over random
// and damaged images compared with a plain model of the format.

#include "Base/rtl/Riff.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"

namespace {

#define SOURCE_FILE_RE "Riff\\.cpp"

#define EXPECT_ASSERTS(check, ...) KV_EXPECT_ASSERTS(SOURCE_FILE_RE, check, __VA_ARGS__)

using Bytes = std::vector<uint8_t>;

// Writes the low byte first whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
void PutU32(Bytes* out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(value >> (8 * i)));
}

// Four tag bytes and the kind make five bytes, so the first chunk head starts at offset 5. The
// kind is not checked, which lets tests build headers that must be refused.
Bytes Header(uint8_t kind) {
    return {'f', 'f', 'y', 'v', kind};
}

// Appends a chunk head with the given declared size, then the data.
void PutChunk(Bytes* out, uint32_t id, const Bytes& data, uint32_t declaredSize) {
    // declaredSize is written as given and may differ from the data's length;
    // DamagedTailEndsTheChunkList uses that to build chunks that do not fit.
    PutU32(out, id);
    PutU32(out, declaredSize);
    out->insert(out->end(), data.begin(), data.end());
}
void PutChunk(Bytes* out, uint32_t id, const Bytes& data) {
    PutChunk(out, id, data, uint32_t(data.size()));
}

Bytes Text(const char* text) {
    return Bytes(text, text + strlen(text));
}

// RiffSave appends to its Array, so a new one is used for each call to get the image alone. The
// handle stays open and remains the caller's to close.
Bytes Save(HRiff riff) {
    TArray<uint8_t> out;
    RiffSave(riff, &out);
    return Bytes(out.begin(), out.end());
}

// The chunk's bytes (borrowed and given back); empty when absent.
Bytes Chunk(HRiff riff, uint32_t id) {
    // A start value that is plainly wrong, so the check below proves that RiffGetChunk sets the
    // size to 0 for an absent chunk.
    uint32_t size = 0xDEAD;
    const uint8_t* data = static_cast<const uint8_t*>(RiffGetChunk(riff, id, &size));
    if (!data) {
        EXPECT_EQ(size, 0u);
        return {};
    }
    // The bytes must be copied before the release ends the borrow. Without the release a later
    // RiffAddChunk for this id would assert that the chunk is borrowed.
    Bytes bytes(data, data + size);
    RiffReleaseChunk(riff, id);
    return bytes;
}

// Replaces the whole contents: RiffAddChunk hands out an empty Array even for an id that exists,
// and RiffCloseChunk commits it. A failed ASSERT_NE leaves only this function, not the calling
// test.
void Write(HRiff riff, uint32_t id, const Bytes& data) {
    TArray<uint8_t>* chunk = RiffAddChunk(riff, id);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->Count(), 0u);
    chunk->Append(data.data(), uint32_t(data.size()));
    RiffCloseChunk(riff, id);
}

// Every line logged while it exists.
class LogCapture {
public:
    // The sink is a plain function with no object of its own, so the lines live in a static
    // member. Just one capture may be alive at a time, since a second one would clear the lines of
    // the first.
    LogCapture() {
        lines_.clear();
        LogAddSink(Sink);
    }
    ~LogCapture() { LogRemoveSink(Sink); }
    const std::vector<std::u16string>& Lines() const { return lines_; }

private:
    static void Sink(int32_t level, const char16_t* text) {
        // The messages about discarded chunks are logged at level 1; other levels are left out so
        // that unrelated lines do not upset the counts.
        if (level == 1)
            lines_.push_back(text);
    }
    static inline std::vector<std::u16string> lines_;
};

TEST(RiffGetType, KindFromHeader) {
    struct Case {
        Bytes data;
        uint32_t kind;
    };
    // Kinds 1 to 8 are known; 0, 9 and 255 give 0, as do a header cut before the kind byte and a
    // tag that differs in case or byte order. Bytes behind the header do not change the answer.
    const Case cases[] = {
        {Header(3), 3},
        {Header(8), 8},
        {Header(1), 1},
        {Header(9), 0},
        {Header(0xFF), 0},
        {Header(0), 0},
        {{'f', 'f', 'y', 'v'}, 0},
        {{}, 0},
        {{'F', 'f', 'y', 'v', 3}, 0},
        {{'v', 'y', 'f', 'f', 3}, 0},
        {{'f', 'f', 'y', 'v', 2, 0, 0, 0}, 2},
    };
    for (const Case& c : cases) {
        // An empty vector may return null from data(), and RiffGetType asserts on a null pointer,
        // so a real address is passed while the length stays 0.
        const uint8_t empty = 0;
        EXPECT_EQ(RiffGetType(uint32_t(c.data.size()), c.data.empty() ? &empty : c.data.data()), c.kind)
            << "case of " << c.data.size() << " bytes";
    }
}

TEST(RiffOpen, EmptyFileSavesBackTheSameFiveBytes) {
    const Bytes image = Header(3);
    for (const uint32_t flags : {0u, 1u, 3u}) {
        HRiff riff = RiffOpen(flags, uint32_t(image.size()), image.data());
        EXPECT_EQ(Save(riff), image);
        EXPECT_EQ(Chunk(riff, 0), Bytes());
        HandleClose(riff);
    }
}

TEST(RiffOpen, ChunksReadInPlaceOrCopied) {
    Bytes image = Header(2);
    PutChunk(&image, 4000, Text("model"));
    PutChunk(&image, 12, Text("x"));
    PutChunk(&image, 0xFFFFFFFF, Text("last chunk"));

    HRiff inPlace = RiffOpen(RIFF_FLAG_IN_PLACE, uint32_t(image.size()), image.data());
    uint32_t size = 0;
    const uint8_t* data = static_cast<const uint8_t*>(RiffGetChunk(inPlace, 4000, &size));
    EXPECT_EQ(data, image.data() + 5 + 8);   // never copied
    EXPECT_EQ(size, 5u);
    RiffReleaseChunk(inPlace, 4000);
    EXPECT_EQ(Save(inPlace), image);

    HRiff copied = RiffOpen(0, uint32_t(image.size()), image.data());
    const Bytes original = image;
    // Wiping the image also wipes the bytes inPlace refers to, so its checks come first and from
    // here on it is merely closed.
    std::fill(image.begin(), image.end(), uint8_t(0xEE));   // the copy is independent
    EXPECT_EQ(Chunk(copied, 4000), Text("model"));
    EXPECT_EQ(Chunk(copied, 12), Text("x"));
    EXPECT_EQ(Chunk(copied, 0xFFFFFFFF), Text("last chunk"));
    EXPECT_EQ(Chunk(copied, 13), Bytes());
    EXPECT_EQ(Save(copied), original);
    HandleClose(copied);
    HandleClose(inPlace);
}

TEST(RiffOpen, ZeroByteChunkIsDroppedWithALogLine) {
    Bytes image = Header(7);
    PutChunk(&image, 1, Text("one"));
    PutChunk(&image, 9, {});
    PutChunk(&image, 2, Text("two"));
    LogCapture log;
    HRiff riff = RiffOpen(0, uint32_t(image.size()), image.data());
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], u"Riff: Discarding zero byte chunk 9");

    uint32_t size = 77;
    EXPECT_EQ(RiffGetChunk(riff, 9, &size), nullptr);
    EXPECT_EQ(size, 0u);
    Bytes expected = Header(7);
    PutChunk(&expected, 1, Text("one"));
    PutChunk(&expected, 2, Text("two"));
    EXPECT_EQ(Save(riff), expected);
    HandleClose(riff);
}

TEST(RiffOpen, ManyZeroByteChunksLogASummary) {
    Bytes image = Header(1);
    for (uint32_t id = 0; id < 1000; ++id)
        PutChunk(&image, id, {});
    LogCapture log;
    HRiff riff = RiffOpen(0, uint32_t(image.size()), image.data());
    // Chunks 0 to 15 get a line each, 16 lines, and the last line counts the rest: 1000 - 16 =
    // 984.
    ASSERT_EQ(log.Lines().size(), 17u);
    EXPECT_EQ(log.Lines()[15], u"Riff: Discarding zero byte chunk 15");
    EXPECT_EQ(log.Lines()[16], u"Riff: Discarded 984 more zero byte chunks");
    EXPECT_EQ(Save(riff), Header(1));
    HandleClose(riff);
}

TEST(RiffOpen, DamagedTailEndsTheChunkList) {
    Bytes good = Header(3);
    PutChunk(&good, 5, Text("alpha"));
    PutChunk(&good, 6, Text("beta"));

    struct Case {
        const char* name;
        Bytes tail;
    };
    Bytes overLong, hugeSize, oneShort;
    // Chunk 7 has five bytes but declares six. In hugeSize the declared size plus the 8 head bytes
    // would wrap to 7 in 32 bits, so a check that adds first would let it through; chunk 8 behind
    // it shows that reading ends there and does not resume.
    PutChunk(&overLong, 7, Text("gamma"), 6);
    PutChunk(&hugeSize, 7, Text("gamma"), 0xFFFFFFFF);
    PutChunk(&hugeSize, 8, Text("never read"));
    PutChunk(&oneShort, 7, Text("gamm"), 5);
    const Case cases[] = {
        {"nothing", {}},
        {"size past the end", overLong},
        {"size near 2^32", hugeSize},
        {"one byte short", oneShort},
        {"head of 7 bytes", {7, 0, 0, 0, 1, 0, 0}},
        {"head without size", {7, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Bytes image = good;
        image.insert(image.end(), c.tail.begin(), c.tail.end());
        HRiff riff = RiffOpen(0, uint32_t(image.size()), image.data());
        EXPECT_EQ(Chunk(riff, 5), Text("alpha")) << c.name;
        EXPECT_EQ(Chunk(riff, 6), Text("beta")) << c.name;
        EXPECT_EQ(Chunk(riff, 7), Bytes()) << c.name;
        EXPECT_EQ(Chunk(riff, 8), Bytes()) << c.name;
        // A bad tail costs just itself: the chunks ahead of it are kept and saved, and the file is
        // still opened.
        EXPECT_EQ(Save(riff), good) << c.name;
        HandleClose(riff);
    }
}

TEST(RiffOpen, RepeatedIdKeepsTheLaterChunkAtTheFirstPlace) {
    Bytes image = Header(4);
    PutChunk(&image, 1, Text("first"));
    PutChunk(&image, 2, Text("between"));
    PutChunk(&image, 1, Text("second!"));
    HRiff riff = RiffOpen(RIFF_FLAG_IN_PLACE, uint32_t(image.size()), image.data());
    EXPECT_EQ(Chunk(riff, 1), Text("second!"));
    Bytes expected = Header(4);
    PutChunk(&expected, 1, Text("second!"));
    PutChunk(&expected, 2, Text("between"));
    EXPECT_EQ(Save(riff), expected);   // the length counts only the later chunk
    HandleClose(riff);
}

TEST(RiffCreate, ChunksSaveInFirstAdditionOrderWithLastContents) {
    HRiff riff = RiffCreate(7);
    EXPECT_EQ(Save(riff), Header(7));
    Write(riff, 7, Text("old seven"));
    Write(riff, 3, Text("three"));
    Write(riff, 7, Text("new 7"));
    Write(riff, 5, {});   // empty: never saved
    Bytes expected = Header(7);
    PutChunk(&expected, 7, Text("new 7"));
    PutChunk(&expected, 3, Text("three"));
    EXPECT_EQ(Save(riff), expected);

    // A saved image appends to what the Array holds, and opens again.
    TArray<uint8_t> out;
    out.Add(0xAB);
    RiffSave(riff, &out);
    ASSERT_EQ(out.Count(), expected.size() + 1);
    EXPECT_EQ(out[0], 0xAB);
    HRiff again = RiffOpen(0, out.Count() - 1, out.Data() + 1);
    EXPECT_EQ(Chunk(again, 7), Text("new 7"));
    EXPECT_EQ(Chunk(again, 3), Text("three"));
    HandleClose(again);
    HandleClose(riff);
}

TEST(RiffCreate, LargeChunkGrowsItsArray) {
    HRiff riff = RiffCreate(8);
    Bytes big(100000);
    // The i >> 8 term changes the pattern from one block of 256 to the next, so bytes lost or
    // moved by a whole block while the Array grows would show.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 7 + (i >> 8));
    TArray<uint8_t>* chunk = RiffAddChunk(riff, 42);
    for (const uint8_t b : big)
        chunk->Add(b);
    RiffCloseChunk(riff, 42);
    EXPECT_EQ(Chunk(riff, 42), big);
    Bytes expected = Header(8);
    PutChunk(&expected, 42, big);
    EXPECT_EQ(Save(riff), expected);
    HandleClose(riff);
}

TEST(RiffWrite, OpenChunkSavesItsLastCommittedBytes) {
    HRiff riff = RiffCreate(2);
    Write(riff, 1, Text("committed"));
    // Reopening gives a fresh Array beside the committed bytes, so a save made now still writes
    // the nine bytes stored before. Chunk 2 has nothing committed yet and is left out. Both chunks
    // may be open at once.
    TArray<uint8_t>* chunk = RiffAddChunk(riff, 1);
    chunk->Append(reinterpret_cast<const uint8_t*>("in progress, longer than before"), 31);
    TArray<uint8_t>* fresh = RiffAddChunk(riff, 2);   // a new chunk, still open
    fresh->Add('z');
    Bytes expected = Header(2);
    PutChunk(&expected, 1, Text("committed"));
    EXPECT_EQ(Save(riff), expected);

    RiffCloseChunk(riff, 1);
    RiffCloseChunk(riff, 2);
    expected = Header(2);
    PutChunk(&expected, 1, Text("in progress, longer than before"));
    PutChunk(&expected, 2, Text("z"));
    EXPECT_EQ(Save(riff), expected);
    HandleClose(riff);
}

TEST(RiffWrite, LoadedInPlaceFileRewritesAChunkWithoutTouchingTheImage) {
    Bytes image = Header(3);
    PutChunk(&image, 10, Text("ten"));
    PutChunk(&image, 11, Text("eleven"));
    const Bytes original = image;
    // Both flags are needed: an in-place file without RIFF_FLAG_WRITABLE is read-only and
    // RiffAddChunk asserts. New contents go into an Array of their own, which keeps the caller's
    // image as it was.
    HRiff riff = RiffOpen(RIFF_FLAG_IN_PLACE | RIFF_FLAG_WRITABLE, uint32_t(image.size()), image.data());
    Write(riff, 10, Text("TEN!!"));
    Write(riff, 11, {});   // rewritten empty: gone from the file
    Write(riff, 12, Text("twelve"));
    EXPECT_EQ(image, original);
    Bytes expected = Header(3);
    PutChunk(&expected, 10, Text("TEN!!"));
    PutChunk(&expected, 12, Text("twelve"));
    EXPECT_EQ(Save(riff), expected);
    EXPECT_EQ(Chunk(riff, 11), Bytes());
    HandleClose(riff);
}

TEST(RiffWrite, AddOnlyFileAcceptsNewChunks) {
    const Bytes image = Header(5);
    HRiff riff = RiffOpen(RIFF_FLAG_ADD_ONLY, uint32_t(image.size()), image.data());
    Write(riff, 1, Text("a"));
    Write(riff, 2, Text("b"));
    Bytes expected = Header(5);
    PutChunk(&expected, 1, Text("a"));
    PutChunk(&expected, 2, Text("b"));
    EXPECT_EQ(Save(riff), expected);
    HandleClose(riff);
}

TEST(RiffHandle, ObjectLivesWhileAnyHandleDoes) {
    // The count is compared with a start value, since handles from elsewhere in the program may be
    // open. It counts handles, not objects: one riff with a duplicate adds 2.
    const uint32_t live = HandleLiveCount();
    HRiff riff = RiffCreate(1);
    Write(riff, 1, Text("kept"));
    EXPECT_EQ(std::u16string(HandleGetTypeName(riff)), u"HRiff");
    HRiff copy = HandleDuplicate(riff);
    EXPECT_EQ(HandleLiveCount(), live + 2);
    HandleClose(riff);
    EXPECT_EQ(Chunk(copy, 1), Text("kept"));
    HandleClose(copy);
    EXPECT_EQ(HandleLiveCount(), live);
}

TEST(RiffBorrow, ChunkMayBeBorrowedSeveralTimes) {
    HRiff riff = RiffCreate(2);
    Write(riff, 1, Text("data"));
    uint32_t size = 0;
    const void* a = RiffGetChunk(riff, 1, &size);
    // Borrows are counted, so two gets need two releases before the chunk can be rewritten. The
    // size pointer may be null when the caller does not need the size.
    const void* b = RiffGetChunk(riff, 1, nullptr);
    EXPECT_EQ(a, b);
    RiffReleaseChunk(riff, 1);
    RiffReleaseChunk(riff, 1);
    Write(riff, 1, Text("again"));   // no borrow left: may be rewritten
    EXPECT_EQ(Chunk(riff, 1), Text("again"));
    HandleClose(riff);
}

// A chunk is free, open for writing or borrowed. Get and Add refuse an open one, Add also refuses
// a borrowed one, and Close and Release refuse a chunk that is not in the matching state or does
// not exist. In each block the last call is the one that should assert.
TEST(RiffDeathTest, MisuseOfChunkStatesAsserts) {
    EXPECT_ASSERTS("chunk is open for writing", {
        HRiff riff = RiffCreate(2);
        RiffAddChunk(riff, 1);
        RiffGetChunk(riff, 1, nullptr);
    });
    EXPECT_ASSERTS("chunk is open for writing", {
        HRiff riff = RiffCreate(2);
        RiffAddChunk(riff, 1);
        RiffAddChunk(riff, 1);
    });
    EXPECT_ASSERTS("chunk is borrowed", {
        HRiff riff = RiffCreate(2);
        Write(riff, 1, Text("x"));
        RiffGetChunk(riff, 1, nullptr);
        RiffAddChunk(riff, 1);
    });
    EXPECT_ASSERTS("chunk is not borrowed", {
        HRiff riff = RiffCreate(2);
        Write(riff, 1, Text("x"));
        RiffReleaseChunk(riff, 1);
    });
    EXPECT_ASSERTS("no such chunk", {
        HRiff riff = RiffCreate(2);
        RiffReleaseChunk(riff, 1);
    });
    EXPECT_ASSERTS("chunk is not open", {
        HRiff riff = RiffCreate(2);
        Write(riff, 1, Text("x"));
        RiffCloseChunk(riff, 1);
    });
    EXPECT_ASSERTS("no such chunk", {
        HRiff riff = RiffCreate(2);
        RiffCloseChunk(riff, 1);
    });
}

TEST(RiffDeathTest, WritingAReadOnlyOrAddOnlyFileAsserts) {
    Bytes image = Header(3);
    PutChunk(&image, 1, Text("x"));
    EXPECT_ASSERTS("chunk file is read-only", {
        HRiff riff = RiffOpen(RIFF_FLAG_IN_PLACE, uint32_t(image.size()), image.data());
        RiffAddChunk(riff, 2);
    });
    // The image already holds chunk 1, so adding it again would replace contents, which add-only
    // forbids; chunk 2 would be accepted.
    EXPECT_ASSERTS("chunk exists and may not be replaced", {
        HRiff riff = RiffOpen(RIFF_FLAG_ADD_ONLY, uint32_t(image.size()), image.data());
        RiffAddChunk(riff, 1);
    });
}

TEST(RiffDeathTest, BadArgumentsAssert) {
    const Bytes wrongMagic = {'f', 'f', 'y', 'w', 3};
    const Bytes badKind = Header(9);
    const Bytes shortImage = {'f', 'f', 'y', 'v'};
    EXPECT_ASSERTS("kind >= 1 && kind <= RIFF_KIND_MAX", RiffCreate(0));
    EXPECT_ASSERTS("kind >= 1 && kind <= RIFF_KIND_MAX", RiffCreate(9));
    EXPECT_ASSERTS("data", RiffGetType(5, nullptr));
    EXPECT_ASSERTS("data", RiffOpen(0, 5, nullptr));
    // RiffOpen asserts on images for which RiffGetType merely returns 0, so a caller that does not
    // know what its data holds has to ask RiffGetType first.
    EXPECT_ASSERTS("length >= RIFF_HEADER_SIZE", RiffOpen(0, 4, shortImage.data()));
    EXPECT_ASSERTS("not a chunk file", RiffOpen(0, 5, wrongMagic.data()));
    EXPECT_ASSERTS("source\\[4\\] <= RIFF_KIND_MAX", RiffOpen(0, 5, badKind.data()));
    EXPECT_ASSERTS("riff", RiffGetChunk(nullptr, 1, nullptr));
}

TEST(RiffReadString, WalksAStringList) {
    // "ab", "", "c" as UTF-16, then an unterminated "d".
    const uint8_t wide[] = {'a', 0, 'b', 0, 0, 0, 0, 0, 'c', 0, 0, 0, 'd', 0};
    const uint8_t* cursor = wide;
    const uint8_t* end = wide + sizeof(wide);
    const char16_t* s = RiffReadStringW(&cursor, end);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(s), wide);
    EXPECT_EQ(cursor, wide + 6);
    EXPECT_NE(RiffReadStringW(&cursor, end), nullptr);
    EXPECT_EQ(cursor, wide + 8);
    EXPECT_NE(RiffReadStringW(&cursor, end), nullptr);
    EXPECT_EQ(cursor, wide + 12);
    EXPECT_EQ(RiffReadStringW(&cursor, end), nullptr);
    EXPECT_EQ(cursor, wide + 12);

    // A lone zero byte is not a wide terminator; an odd last byte is ignored.
    const uint8_t odd[] = {'x', 0, 'y', 0, 0};
    cursor = odd;
    EXPECT_EQ(RiffReadStringW(&cursor, odd + sizeof(odd)), nullptr);
    EXPECT_EQ(cursor, odd);
    EXPECT_EQ(RiffReadStringW(&cursor, odd), nullptr);   // empty range

    const uint8_t narrow[] = {'h', 'i', 0, 0, 'n', 'o'};
    cursor = narrow;
    const char* n = RiffReadString(&cursor, narrow + sizeof(narrow));
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n, "hi");
    EXPECT_STREQ(RiffReadString(&cursor, narrow + sizeof(narrow)), "");
    EXPECT_EQ(cursor, narrow + 4);
    EXPECT_EQ(RiffReadString(&cursor, narrow + sizeof(narrow)), nullptr);
    EXPECT_EQ(cursor, narrow + 4);
}

Bytes FromHex(const std::string& hex) {
    Bytes out;
    // Two digits make one byte, so 0aff gives 0x0A and 0xFF. The bound i + 1 skips a lone last
    // digit.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// python3's struct module lays out the same chunks independently: little-endian
// 32-bit id and size, the data, no padding.
TEST(RiffLayout, MatchesPythonStructEncoding) {
    // The seed is fixed, and the ids are sorted before shuffling because the order of a set is not
    // something to rely on. Each C line carries an id and its data in hex, the F line the whole
    // file. Ids are distinct and data has at least one byte, so no chunk is replaced or dropped.
    const std::string out = KvRunPython(R"(
import random, struct
rng = random.Random(20240611)
image = bytearray(b'ffyv') + struct.pack('<B', 5)
ids = set()
while len(ids) < 40:
    ids.add(rng.getrandbits(32))
for cid in sorted(ids, key=lambda _: rng.random()):
    data = bytes(rng.getrandbits(8) for _ in range(rng.randrange(1, 700)))
    image += struct.pack('<II', cid, len(data)) + data
    print('C', cid, data.hex())
print('F', image.hex())
)");
    std::istringstream lines(out);
    std::string tag;
    std::vector<std::pair<uint32_t, Bytes>> chunks;
    Bytes file;
    while (lines >> tag) {
        if (tag == "C") {
            uint32_t id;
            std::string hex;
            lines >> id >> hex;
            chunks.emplace_back(id, FromHex(hex));
        } else if (tag == "F") {
            std::string hex;
            lines >> hex;
            file = FromHex(hex);
        }
    }
    ASSERT_EQ(chunks.size(), 40u);
    ASSERT_FALSE(file.empty());

    HRiff written = RiffCreate(5);
    for (const auto& [id, data] : chunks)
        Write(written, id, data);
    EXPECT_EQ(Save(written), file);
    HandleClose(written);

    ASSERT_EQ(RiffGetType(uint32_t(file.size()), file.data()), 5u);
    HRiff read = RiffOpen(RIFF_FLAG_IN_PLACE, uint32_t(file.size()), file.data());
    for (auto it = chunks.rbegin(); it != chunks.rend(); ++it)
        EXPECT_EQ(Chunk(read, it->first), it->second) << it->first;
    HandleClose(read);
}

// The format as a plain list: the chunks in order of first appearance, a
// repeated id replacing the earlier contents, zero-size chunks dropped,
// parsing ending at the first chunk that does not fit.
struct Model {
    std::vector<std::pair<uint32_t, Bytes>> chunks;

    static Model Parse(const Bytes& image) {
        Model model;
        // The image must have at least 5 bytes, or the unsigned subtraction below wraps; the fuzz
        // test parses only images RiffGetType has accepted.
        size_t at = 5;
        while (image.size() - at >= 8) {
            uint32_t id, size;
            memcpy(&id, &image[at], 4);
            memcpy(&size, &image[at + 4], 4);
            if (size > image.size() - at - 8)
                break;
            Bytes data(image.begin() + long(at + 8), image.begin() + long(at + 8 + size));
            // Moves on before the zero-size test, so an empty chunk is stepped over and reading
            // continues. An empty repeat leaves earlier contents of the same id alone.
            at += 8 + size;
            if (size == 0)
                continue;
            bool replaced = false;
            for (auto& chunk : model.chunks)
                if (chunk.first == id) {
                    chunk.second = data;
                    replaced = true;
                }
            if (!replaced)
                model.chunks.emplace_back(id, data);
        }
        return model;
    }

    Bytes Serialise(uint8_t kind) const {
        Bytes out = Header(kind);
        for (const auto& [id, data] : chunks)
            PutChunk(&out, id, data);
        return out;
    }
};

// A well-formed image of a few chunks with ids from a small range, so that
// mutations make repeats.
Bytes RandomImage(std::mt19937& rng) {
    // Kind 0 comes up too; RiffGetType refuses such an image and the fuzz round is skipped, unless
    // an edit changes the byte.
    Bytes image = Header(uint8_t(rng() % 9));
    const uint32_t chunks = rng() % 8;
    for (uint32_t i = 0; i < chunks; ++i) {
        Bytes data(rng() % 40);
        for (uint8_t& b : data)
            b = uint8_t(rng());
        PutChunk(&image, rng() % 6, data);
    }
    return image;
}

void Mutate(Bytes* image, std::mt19937& rng) {
    const uint32_t edits = 1 + rng() % 4;
    // A cut at 0 or the removal of the last byte leaves nothing, and the modulo below needs a size
    // above 0.
    for (uint32_t e = 0; e < edits && !image->empty(); ++e) {
        const size_t at = rng() % image->size();
        switch (rng() % 6) {
        case 0:
            (*image)[at] = uint8_t(rng());
            break;
        case 1:
            image->resize(at);   // truncate
            break;
        case 2:
            if (at + 4 <= image->size()) {   // a size or id near the limits
                // About half the values lie within 16 of 2^32, where sums wrap, and the others are
                // below 64, which can pass as real sizes or ids.
                const uint32_t value = (rng() % 2) ? 0xFFFFFFFF - rng() % 16 : rng() % 64;
                memcpy(&(*image)[at], &value, 4);
            }
            break;
        case 3:
            image->insert(image->begin() + long(at), uint8_t(rng()));
            break;
        case 4:
            image->erase(image->begin() + long(at));
            break;
        default: {
            // Up to 23 bytes, about three in four of them zero, so the tail often reads as chunks
            // with id 0 or size 0.
            Bytes tail(rng() % 24);
            for (uint8_t& b : tail)
                b = uint8_t(rng() % 4 ? 0 : rng());
            image->insert(image->end(), tail.begin(), tail.end());
        }
        }
    }
}

// Random and damaged images: whatever RiffGetType accepts opens without a
// crash and reads exactly as the model does; saving and reopening keeps it.
TEST(RiffFuzz, RandomAndDamagedImages) {
    std::mt19937 rng(0x5EED);
    uint32_t opened = 0;
    for (uint32_t round = 0; round < 6000; ++round) {
        Bytes image;
        // One round in five uses plain random bytes. Those would hardly ever carry the tag by
        // chance, so about half of the long enough ones get it written in.
        if (round % 5 == 0) {
            image.resize(rng() % 64);
            for (uint8_t& b : image)
                b = uint8_t(rng());
            if (rng() % 2 && image.size() >= 5)
                memcpy(image.data(), "ffyv", 4);
        } else {
            image = RandomImage(rng);
            Mutate(&image, rng);
        }
        const uint8_t empty = 0;
        const uint32_t kind = RiffGetType(uint32_t(image.size()), image.empty() ? &empty : image.data());
        if (kind == 0)
            continue;
        ++opened;
        const Model model = Model::Parse(image);
        // Odd rounds read in place, even rounds from a copy; image outlives the riff, as in-place
        // reading requires.
        HRiff riff = RiffOpen(round % 2 ? RIFF_FLAG_IN_PLACE : 0, uint32_t(image.size()), image.data());
        for (uint32_t id = 0; id < 6; ++id) {
            Bytes expected;
            for (const auto& chunk : model.chunks)
                if (chunk.first == id)
                    expected = chunk.second;
            ASSERT_EQ(Chunk(riff, id), expected) << "round " << round << " chunk " << id;
        }
        const Bytes saved = Save(riff);
        ASSERT_EQ(saved, model.Serialise(uint8_t(kind))) << "round " << round;
        HandleClose(riff);

        // What Save wrote must read back to itself, so a saved image is already in its final form.
        HRiff again = RiffOpen(0, uint32_t(saved.size()), saved.data());
        ASSERT_EQ(Save(again), saved) << "round " << round;
        HandleClose(again);
    }
    // Guards against a run that skips nearly all rounds and so proves little: more than 2000 of
    // the 6000 must open.
    EXPECT_GT(opened, 2000u);
}

}  // namespace
