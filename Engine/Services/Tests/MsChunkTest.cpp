// MsChunk: reads at the edges of a blob (a table of cases), nested writes,
// the programming errors, agreement with the chunk tools' own reader and
// writer (Tools/MsChunk.py, written separately), and a fuzz run over mutated
// blobs under the sanitizers.
#include "Engine/Services/MsChunk.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "TestSupport/KvTest.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The reading call that a row of the edge table makes.
enum class Op { Read, ReadAny, Skip };

// Start of each script, which makes the tools' module importable. Bytecode writing is turned off
// before the import so that the run leaves no cache files in the source tree.
std::string PythonPrelude()
{
    return std::string("import sys\nsys.dont_write_bytecode = True\nsys.path.insert(0, '") + KV_SOURCE_DIR +
           "/Tools')\nimport MsChunk\n";
}

// Turns each pair of hex digits into a byte. An odd digit at the end is ignored.
Bytes FromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string Hex(const Array& a)
{
    return KvHex(a.data, a.count);
}

TEST(MsChunkTest, ReadsAtTheEdgesOfTheBlob)
{
    // The rows fix how far a failing call moves the cursor. With too few bytes for a header it
    // stays put and reports nothing. Once a header has been read it stays consumed, even when the
    // id differs or the body does not fit: {5, 3, 0, 0, 0, 7, 7} fails with the cursor at 5 and
    // size 3 reported. The value 0xEEEEEEEE in the size column means the call left the size
    // unwritten.
    struct Case {
        const char* what;
        uint32_t mode;
        Op op;
        Bytes blob;
        uint32_t start;      // cursor offset before the call
        uint32_t id;         // expected id (Read) or the id reported (ReadAny)
        bool ok;
        uint32_t cursor;     // cursor offset after the call
        uint32_t size;       // size reported (sized Read/ReadAny)
    } cases[] = {
        {"size 0 ending the blob", 2, Op::Read, {5, 0, 0, 0, 0}, 0, 5, true, 5, 0},
        {"size 0 ending the blob, mode 0", 0, Op::Read, {5, 0, 0, 0, 0}, 0, 5, true, 5, 0},
        {"body fills the blob", 2, Op::Read, {5, 2, 0, 0, 0, 7, 7}, 0, 5, true, 5, 2},
        {"body one byte past end", 2, Op::Read, {5, 3, 0, 0, 0, 7, 7}, 0, 5, false, 5, 3},
        {"another id", 2, Op::Read, {6, 0, 0, 0, 0}, 0, 5, false, 5, 0xEEEEEEEE},
        {"four bytes left", 2, Op::Read, {5, 0, 0, 0}, 0, 5, false, 0, 0xEEEEEEEE},
        {"huge size", 2, Op::ReadAny, {9, 0xFF, 0xFF, 0xFF, 0xFF, 1}, 0, 9, false, 5, 0xFFFFFFFF},
        {"any, body inside", 0, Op::ReadAny, {1, 2, 3, 4, 9, 2, 0, 0, 0, 1, 2}, 4, 9, true, 9, 2},
        {"any, nothing left", 2, Op::ReadAny, {9, 0, 0, 0, 0}, 5, 0, false, 5, 0xEEEEEEEE},
        {"compact, matching id at the last byte", 1, Op::Read, {1, 2}, 1, 2, true, 2, 0xEEEEEEEE},
        {"compact, another id", 1, Op::Read, {1, 2}, 1, 3, false, 2, 0xEEEEEEEE},
        {"compact, empty", 1, Op::Read, {}, 0, 3, false, 0, 0xEEEEEEEE},
        {"compact any", 1, Op::ReadAny, {7}, 0, 7, true, 1, 0xEEEEEEEE},
        {"skip over a body", 2, Op::Skip, {9, 2, 0, 0, 0, 1, 2, 3}, 0, 0, true, 7, 0},
        {"skip over an empty body to end", 0, Op::Skip, {9, 0, 0, 0, 0}, 0, 0, true, 5, 0},
        {"skip past end stops at end", 2, Op::Skip, {9, 4, 0, 0, 0, 1, 2}, 0, 0, false, 7, 0},
        {"skip with four bytes left", 2, Op::Skip, {9, 4, 0, 0}, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        // An exact-size copy, so a read past end is a sanitizer report.
        std::unique_ptr<uint8_t[]> blob(new uint8_t[c.blob.size()]);
        std::copy(c.blob.begin(), c.blob.end(), blob.get());
        const uint8_t* const end = blob.get() + c.blob.size();
        const uint8_t* cursor = blob.get() + c.start;
        uint32_t size = 0xEEEEEEEE, id = 0xEEEEEEEE;
        // Compact headers carry no size, and passing a size pointer in that mode asserts.
        uint32_t* const sizeOut = c.mode == MS_CHUNK_MODE_COMPACT ? nullptr : &size;
        bool ok = false;
        switch (c.op) {
        case Op::Read:
            ok = MsChunkRead(c.mode, &cursor, end, c.id, sizeOut);
            break;
        case Op::ReadAny:
            ok = MsChunkReadAny(c.mode, &cursor, end, &id, sizeOut);
            // A failed call that left the cursor in place has read no id, so there is nothing to
            // compare. A failure after the header still has to report the id, as the huge size row
            // expects.
            if (ok || cursor != blob.get() + c.start) {
                EXPECT_EQ(id, c.id) << c.what;
            }
            break;
        case Op::Skip:
            ok = MsChunkSkip(c.mode, &cursor, end);
            break;
        }
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(cursor - blob.get(), c.cursor) << c.what;
        // A skip takes no size pointer, so its rows have no size to check.
        if (c.op != Op::Skip) {
            EXPECT_EQ(size, c.size) << c.what;
        }
    }
}

TEST(MsChunkTest, WritesHeadersAndPatchesNestedSizes)
{
    TArray<uint8_t> bytes;
    uint32_t pos = 99;
    MsChunkWrite(MS_CHUNK_MODE_COMPACT, 200, 0, &pos, &bytes);
    EXPECT_EQ(Hex(bytes), "c8");
    EXPECT_EQ(pos, 99u);   // compact headers have no size field
    // The size is stored with its low byte first, so 0x01020304 becomes 04 03 02 01. The reported
    // position is the offset of the size field: the compact id is byte 0, this id byte 1, and the
    // field starts at 2.
    MsChunkWrite(MS_CHUNK_MODE_SIZED, 7, 0x01020304, &pos, &bytes);
    EXPECT_EQ(Hex(bytes), "c80704030201");
    EXPECT_EQ(pos, 2u);
    // The patched size counts the bytes that follow the four-byte field. Nothing has been added
    // since the header, so the placeholder becomes 0.
    MsChunkPatchSize(MS_CHUNK_MODE_SIZED, pos, &bytes);   // right after the header: 0
    EXPECT_EQ(Hex(bytes), "c80700000000");

    bytes.Shrink(0);
    uint32_t outer = 0, inner = 0;
    const uint8_t body[3] = {0xAA, 0xBB, 0xCC};
    MsChunkWrite(MS_CHUNK_MODE_SIZED_OLD, 1, 0, &outer, &bytes);
    MsChunkWrite(MS_CHUNK_MODE_SIZED_OLD, 2, 0, &inner, &bytes);
    bytes.Append(body, 3);
    // Nested chunks are patched as each one ends. The inner size must be set before 0xDD is added,
    // or that byte would count as part of the inner body. The inner size is 3; the outer one is 5
    // for the inner header, 3 for its body and 1 for 0xDD, so 9.
    MsChunkPatchSize(MS_CHUNK_MODE_SIZED_OLD, inner, &bytes);
    bytes.Add(0xDD);
    MsChunkPatchSize(MS_CHUNK_MODE_SIZED_OLD, outer, &bytes);
    // The position pointer may be null when the size will not be patched later.
    MsChunkWrite(MS_CHUNK_MODE_SIZED_OLD, 255, 0, nullptr, &bytes);
    EXPECT_EQ(Hex(bytes), "0109000000" "0203000000aabbcc" "dd" "ff00000000");
}

TEST(MsChunkDeathTest, ProgrammingErrorsAssert)
{
    const uint8_t blob[6] = {1, 0, 0, 0, 0, 0};
    const uint8_t* cursor = blob;
    uint32_t size = 0, id = 0;
    TArray<uint8_t> bytes;
    // An id has one byte, so 256 is refused for both reading and writing.
    KV_EXPECT_ASSERTS("MsChunk\\.cpp", ".*", MsChunkRead(MS_CHUNK_MODE_SIZED, &cursor, blob + 6, 256, &size));
    KV_EXPECT_ASSERTS("MsChunk\\.cpp", ".*", MsChunkWrite(MS_CHUNK_MODE_SIZED, 256, 0, nullptr, &bytes));
    // Compact headers hold no size: asking for one, skipping by one and patching one are all
    // errors of the caller, not bad data, so they assert instead of returning false.
    KV_EXPECT_ASSERTS("MsChunk\\.cpp", ".*", MsChunkRead(MS_CHUNK_MODE_COMPACT, &cursor, blob + 6, 1, &size));
    KV_EXPECT_ASSERTS("MsChunk\\.cpp", ".*", MsChunkReadAny(MS_CHUNK_MODE_COMPACT, &cursor, blob + 6, &id, &size));
    KV_EXPECT_ASSERTS("MsChunk\\.cpp", ".*", MsChunkSkip(MS_CHUNK_MODE_COMPACT, &cursor, blob + 6));
    KV_EXPECT_ASSERTS("MsChunk\\.cpp", ".*", {
        MsChunkWrite(MS_CHUNK_MODE_COMPACT, 1, 0, nullptr, &bytes);
        MsChunkPatchSize(MS_CHUNK_MODE_COMPACT, 0, &bytes);
    });
    // Modes are 0, 1 and 2, so 3 is the first invalid value.
    KV_EXPECT_ASSERTS("MsChunk\\.cpp", ".*", MsChunkSkip(3, &cursor, blob + 6));
}

// The same nested sequence written here and by the chunk tools, in every
// mode; then the tools read back what was written here.
TEST(MsChunkTest, MatchesTheChunkTools)
{
    std::string script = PythonPrelude();
    std::vector<std::string> ours;
    // The modes are visited in the order 0, 1, 2, so the index into ours is the mode. The reader
    // part of the script relies on that when it takes ours[0] and ours[2] as the sized blobs.
    for (uint32_t mode : {0u, 1u, 2u}) {
        TArray<uint8_t> bytes;
        uint32_t outer = 0, inner = 0;
        MsChunkWrite(mode, 10, 0, &outer, &bytes);
        MsChunkWrite(mode, 11, 0, &inner, &bytes);
        const uint8_t body[2] = {'h', 'i'};
        bytes.Append(body, 2);
        // Without a size field the write leaves the positions alone, and patching would assert.
        // The script makes the same distinction by testing whether open returned None.
        if (mode != MS_CHUNK_MODE_COMPACT) {
            MsChunkPatchSize(mode, inner, &bytes);
            MsChunkPatchSize(mode, outer, &bytes);
        }
        MsChunkWrite(mode, 255, 0, nullptr, &bytes);
        ours.push_back(Hex(bytes));
        script += "w = MsChunk.Writer(" + std::to_string(mode) + ")\n"
                  "o = w.open(10)\ni = w.open(11)\nw.append(b'hi')\n"
                  "if i is not None:\n    w.close(i)\n    w.close(o)\n"
                  "w.chunk(255)\nprint(w.data.hex())\n";
    }
    // The tools' reader over what was written here (sized modes).
    script += "for mode, text in ((0, '" + ours[0] + "'), (2, '" + ours[2] + "')):\n"
              "    top = MsChunk.walk(mode, bytes.fromhex(text))\n"
              "    print(repr([(i, MsChunk.walk(mode, b) if i == 10 else b) for i, b in top]))\n";
    // One Python run prints five lines: a hex line for each of the three modes, then the trees
    // read back from the two sized blobs.
    std::istringstream out(KvRunPython(script));
    std::string line;
    for (uint32_t mode = 0; mode < 3; ++mode) {
        ASSERT_TRUE(std::getline(out, line)) << "python3 with Tools/MsChunk.py";
        EXPECT_EQ(line, ours[mode]) << mode;
    }
    // Modes 0 and 2 must both read back as the same tree: chunk 10 holding chunk 11, then the
    // empty end chunk.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(std::getline(out, line));
        EXPECT_EQ(line, "[(10, [(11, b'hi')]), (255, b'')]");
    }
}

// A compact body of the tools is rewritten here in the sized form: ids below
// 128 are leaves (a length byte, then that many bytes), ids 128-254
// containers (a child count, then the children), 255 ends the sequence. The
// rewrite drops the lengths and counts, which the sizes replace.
bool Rewrite(const uint8_t** cursor, const uint8_t* end, uint32_t children, TArray<uint8_t>* out)
{
    for (uint32_t n = 0; n < children; ++n) {
        uint32_t id = 0;
        // A matching header is not enough, as the length or count byte must follow it. Testing for
        // the end here keeps the next read inside the blob.
        if (!MsChunkReadAny(MS_CHUNK_MODE_COMPACT, cursor, end, &id, nullptr) || *cursor == end)
            return false;
        // This byte is a body length for a leaf and a number of children for a container.
        const uint32_t count = *(*cursor)++;
        uint32_t pos = 0;
        MsChunkWrite(MS_CHUNK_MODE_SIZED, id, 0, &pos, out);
        if (id < 128) {
            // The length is compared with the bytes left rather than added to the cursor first, so
            // a length that is too large never forms a pointer past the end.
            if (count > static_cast<uint32_t>(end - *cursor))
                return false;
            out->Append(*cursor, count);
            *cursor += count;
        } else if (!Rewrite(cursor, end, count, out)) {
            // A failure in any child stops the whole rewrite and leaves out partly written, with
            // the open containers' sizes unpatched.
            return false;
        }
        // By now the body or all the children have been appended, so the patched size covers them.
        // pos is an offset, not a pointer, and so stays valid however much out has grown
        // meanwhile.
        MsChunkPatchSize(MS_CHUNK_MODE_SIZED, pos, out);
    }
    return true;
}

TEST(MsChunkTest, CompactBodyOfTheToolsRewrittenSized)
{
    // The tree covers an empty leaf, a container inside a container, a 60-byte body and a body
    // byte of 0xFF, which must not be taken for the end id 255.
    const std::string tree =
        "[(1, b'abc'), (130, [(2, b''), (131, [(3, b'xyz' * 20)]), (4, b'\\xff')]), (5, b'q')]";
    // Opening a chunk in mode 1 writes just the id, so put adds the length or child count by hand.
    // Lists are containers and byte strings are leaves, which matches the id ranges that Rewrite
    // uses.
    std::string script = PythonPrelude() + "tree = " + tree + R"(
def put(w, nodes):
    for i, body in nodes:
        w.open(i)
        if isinstance(body, list):
            w.append(bytes([len(body)]))
            put(w, body)
        else:
            w.append(bytes([len(body)]) + body)
w = MsChunk.Writer(1)
put(w, tree)
w.chunk(255)
print(w.data.hex())
)";
    const std::string compact = KvRunPython(script);
    ASSERT_FALSE(compact.empty()) << "python3 with Tools/MsChunk.py";
    // The printed line ends in a newline, which is cut off before the digits are paired.
    const Bytes in = FromHex(compact.substr(0, compact.find('\n')));
    const uint8_t* cursor = in.data();
    const uint8_t* const end = in.data() + in.size();
    TArray<uint8_t> out;
    // The 3 is the number of top-level nodes in tree and has to change with it. Rewrite stops
    // after them and leaves the end id for the next read.
    ASSERT_TRUE(Rewrite(&cursor, end, 3, &out));
    ASSERT_TRUE(MsChunkRead(MS_CHUNK_MODE_COMPACT, &cursor, end, 255, nullptr));
    EXPECT_EQ(cursor, end);
    // The rewritten blob needs its own end chunk, since Rewrite copies only the tree's nodes.
    MsChunkWrite(MS_CHUNK_MODE_SIZED, 255, 0, nullptr, &out);

    // A second script reads the sized blob from standard input and rebuilds the tree, descending
    // only into ids 128 to 254. Lengths and counts must be gone from the bodies, or the result
    // would differ from tree.
    const std::string check = PythonPrelude() + "tree = " + tree + R"(
def read(data):
    return [(i, read(b) if 128 <= i < 255 else b) for i, b in MsChunk.walk(2, data)]
got = read(bytes.fromhex(sys.stdin.read().strip()))
print('same' if got == tree + [(255, b'')] else repr(got))
)";
    EXPECT_EQ(KvRunPython(check, Hex(out)), "same\n");
}

// Walks a blob every way a reader can, checking that the cursor never
// leaves [start, end]; reads past end are sanitizer reports.
void WalkEveryWay(uint32_t mode, const uint8_t* start, const uint8_t* end, uint32_t depth, std::mt19937& rng)
{
    // A cursor equal to end is allowed, since that is where a complete read finishes.
    const auto inside = [&](const uint8_t* c) { return c >= start && c <= end; };
    const uint8_t* cursor = start;
    while (cursor < end) {
        const uint8_t* const before = cursor;
        uint32_t id = 0, size = 0;
        const bool sized = mode != MS_CHUNK_MODE_COMPACT;
        const bool ok = MsChunkReadAny(mode, &cursor, end, &id, sized ? &size : nullptr);
        ASSERT_TRUE(inside(cursor));
        if (!ok)
            break;
        // A successful read has to move the cursor, or this loop would never end.
        ASSERT_GT(cursor, before);
        if (!sized)
            continue;
        ASSERT_LE(size, static_cast<uint32_t>(end - cursor));
        // Each body is walked as though it held chunks itself, though many hold random bytes, so
        // the reader also meets a nearer end. Depth 0 to 3 gives at most four levels.
        if (depth < 3)
            WalkEveryWay(mode, cursor, cursor + size, depth + 1, rng);
        cursor += size;
    }
    // The passes below need sizes to get from one chunk to the next, and MsChunkSkip asserts in
    // compact mode.
    if (mode == MS_CHUNK_MODE_COMPACT)
        return;
    for (cursor = start; cursor < end;) {
        // A failed skip may still have moved the cursor to the end, so its position is checked
        // again after the loop.
        if (!MsChunkSkip(mode, &cursor, end))
            break;
        ASSERT_TRUE(inside(cursor));
    }
    ASSERT_TRUE(inside(cursor));
    for (cursor = start; cursor < end;) {
        uint32_t size = 0;
        // Three times in four the expected id is the byte at the cursor, so the read gets as far
        // as the size. Otherwise it is a random id, which usually takes the mismatch path. Both
        // stay below 256, as a larger id would assert.
        const uint32_t expected = rng() % 4 == 0 ? rng() % 256 : *cursor;
        if (!MsChunkRead(mode, &cursor, end, expected, &size))
            break;
        ASSERT_LE(size, static_cast<uint32_t>(end - cursor));
        cursor += size;
    }
    ASSERT_TRUE(inside(cursor));
}

TEST(MsChunkTest, MutatedBlobsNeverReadPastEnd)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(2024);
    for (uint32_t round = 0; round < 20000; ++round) {
        const uint32_t mode = round % 3;
        // A valid nested blob of a few sub-chunks...
        TArray<uint8_t> bytes;
        const uint32_t top = 1 + rng() % 4;
        for (uint32_t i = 0; i < top; ++i) {
            uint32_t outer = 0, inner = 0;
            MsChunkWrite(mode, rng() % 256, 0, &outer, &bytes);
            // Half of the outer chunks in the sized modes begin with a nested chunk. The inner
            // size is patched before more bytes are added, and these then belong to the outer
            // chunk alone.
            if (rng() % 2 && mode != MS_CHUNK_MODE_COMPACT) {
                MsChunkWrite(mode, rng() % 256, 0, &inner, &bytes);
                for (uint32_t n = rng() % 12; n > 0; --n)
                    bytes.Add(static_cast<uint8_t>(rng()));
                MsChunkPatchSize(mode, inner, &bytes);
            }
            for (uint32_t n = rng() % 12; n > 0; --n)
                bytes.Add(static_cast<uint8_t>(rng()));
            if (mode != MS_CHUNK_MODE_COMPACT)
                MsChunkPatchSize(mode, outer, &bytes);
        }
        // ...mutated: bytes changed, size fields pointed near the end, cut short.
        std::vector<uint8_t> blob(bytes.begin(), bytes.end());
        for (uint32_t n = rng() % 4; n > 0; --n) {
            // At least one header was written, so the blob is not empty and the remainder is
            // defined.
            const size_t at = rng() % blob.size();
            switch (rng() % 3) {
            case 0:
                blob[at] = static_cast<uint8_t>(rng());
                break;
            case 1:
                // Writes the distance from this byte to the end, or one less or one more. In a
                // blob of 20 bytes, position 16 gets 3, 4 or 5. When it hits the low byte of a
                // size field, the body ends close to the end of the blob, where an off-by-one
                // would show.
                blob[at] = static_cast<uint8_t>(blob.size() - at + rng() % 3 - 1);
                break;
            default:
                blob[at] = 0xFF;
                break;
            }
        }
        // One round in four cuts the blob to a random length, from nothing up to its full size, so
        // headers and bodies can be split anywhere.
        blob.resize(rng() % 4 == 0 ? rng() % (blob.size() + 1) : blob.size());
        // The copy is allocated at the exact length, because spare capacity in the vector could
        // hide a read just past the end.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[blob.size()]);
        std::copy(blob.begin(), blob.end(), exact.get());
        WalkEveryWay(mode, exact.get(), exact.get() + blob.size(), 0, rng);
        // A fatal assertion returns only from the WalkEveryWay call it occurs in, so the test
        // itself has to stop here.
        if (HasFatalFailure())
            return;
    }
}

}  // namespace
