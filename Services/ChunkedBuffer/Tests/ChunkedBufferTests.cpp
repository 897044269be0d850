// Chunked buffers: block growth at the exact room, splits of full blocks,
// alignment, segments, flattening, buffers in given memory, and random
// edit runs checked against a std::string model.
#include "Services/ChunkedBuffer/ChunkedBuffer.h"

#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Checks chunked buffers by reading their bytes back and comparing them with plain strings. The
// helpers read the content through a flat copy or through segments and make recognizable fill
// bytes. Fixed cases then test block limits, splits, alignment, segments and given memory, and a
// long random run applies each edit to a buffer and a string alike. The last test runs calls that
// break the rules and expects the process to exit.
std::string Content(const ChunkedBuffer* buffer)
{
    std::string text(ChunkedBufferGetCount(buffer), '\0');
    ChunkedBufferCopyOut(buffer, 0, static_cast<uint32_t>(text.size()), text.data());
    return text;
}

// Joins the segments of a range in list order and expects each to hold at least one byte. The list
// lies in the temporary area, so it is read before another call on the buffer.
std::string FromSegments(ChunkedBuffer* buffer, uint32_t offset, uint32_t count, uint32_t* segmentCount)
{
    const Segment* segments = ChunkedBufferSegments(buffer, segmentCount, offset, count);
    std::string text;
    for (uint32_t i = 0; i < *segmentCount; ++i) {
        EXPECT_GT(segments[i].length, 0u);
        text.append(static_cast<const char*>(segments[i].data), segments[i].length);
    }
    return text;
}

// Repeats 23 consecutive characters from first, so 'a' runs to 'w' and starts again. Bytes shifted
// by anything but a multiple of 23 therefore compare unequal.
std::string Pattern(size_t length, char first)
{
    std::string text(length, '\0');
    for (size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>(first + i % 23);
    return text;
}

TEST(ChunkedBuffer, AppendingTheExactRoomAddsNoBlock)
{
    ChunkedBuffer buffer;
    ChunkedBufferInit(&buffer, nullptr, 0, 0);
    EXPECT_EQ(buffer.m_chunkSize, CHUNKED_BUFFER_DEFAULT_CHUNK);
    EXPECT_EQ(ChunkedBufferGetBlockCount(&buffer), 1u);
    // The room is the chunk size less the block header, so the test takes it from the buffer and
    // does not fix the header's size.
    const uint32_t room = ChunkedBufferGetRoom(&buffer);
    EXPECT_GT(room, 3900u);
    const std::string fill = Pattern(room, 'a');
    ChunkedBufferAppend(&buffer, fill.data(), fill.size());
    EXPECT_EQ(ChunkedBufferGetBlockCount(&buffer), 1u);
    EXPECT_EQ(ChunkedBufferGetRoom(&buffer), 0u);
    // The tail is full, so this byte takes the slow path and adds the second block.
    ChunkedBufferAppendByte(&buffer, 'z');
    EXPECT_EQ(ChunkedBufferGetBlockCount(&buffer), 2u);
    EXPECT_EQ(Content(&buffer), fill + "z");
    // A C string appends without its terminator.
    ChunkedBufferAppend(&buffer, "xyz", STR_NO_LIMIT);
    // The fill, the single byte and the three characters: room + 1 + 3.
    EXPECT_EQ(ChunkedBufferGetCount(&buffer), room + 4);
}

TEST(ChunkedBuffer, InsertingIntoAFullBlockSplitsItInProportion)
{
    ChunkedBuffer buffer;
    ChunkedBufferInit(&buffer, nullptr, 0, 128);
    // An empty buffer's room is the capacity of its only block.
    const uint32_t capacity = ChunkedBufferGetRoom(&buffer);
    const std::string fill = Pattern(capacity, 'A');
    ChunkedBufferAppend(&buffer, fill.data(), fill.size());
    const std::string inserted = "0123456789";
    // The block is full, so even ten bytes force a split; offset 40 lies inside it, with old bytes
    // on both sides.
    ChunkedBufferInsert(&buffer, 40, inserted.data(), static_cast<uint32_t>(inserted.size()));
    EXPECT_EQ(Content(&buffer), fill.substr(0, 40) + inserted + fill.substr(40));
    // Two blocks of one capacity share the bytes half and half, so both keep room.
    uint32_t segments = 0;
    const Segment* list = ChunkedBufferSegments(&buffer, &segments, 0, ChunkedBufferGetCount(&buffer));
    ASSERT_EQ(segments, 2u);
    const uint32_t combined = capacity + 10;
    // The share of the new block is rounded down, so the old block gets the odd byte: 115 bytes
    // would split into 58 and 57.
    EXPECT_EQ(list[1].length, combined / 2);
    EXPECT_EQ(list[0].length, combined - combined / 2);

    // An insertion larger than a chunk gets a block of its own size.
    const std::string big = Pattern(1000, 'k');
    // The split has left room in the first block, but far less than 1000 bytes, so it is split
    // again. A 128-byte chunk could not take the overflow either.
    ChunkedBufferInsert(&buffer, 5, big.data(), static_cast<uint32_t>(big.size()));
    // Offset 5 lies before the earlier insertion, so the 35 fill bytes from 5 to 39 now follow the
    // big piece.
    EXPECT_EQ(Content(&buffer), fill.substr(0, 5) + big + fill.substr(5, 35) + inserted + fill.substr(40));
}

TEST(ChunkedBuffer, AlignPadsWithDDAndAddsABlockWhenNeeded)
{
    ChunkedBuffer buffer;
    ChunkedBufferInit(&buffer, nullptr, 0, 256);
    ChunkedBufferAppend(&buffer, "abc", 3);
    ChunkedBufferAlign(&buffer, 16);
    const uint32_t aligned = ChunkedBufferGetCount(&buffer);
    ChunkedBufferAppendByte(&buffer, 'x');
    // A single byte lies in one block, so the returned pointer is its real address and not that of
    // a copy.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ChunkedBufferGetContiguous(&buffer, aligned, 1)) % 16, 0u);
    const std::string content = Content(&buffer);
    EXPECT_EQ(content.substr(0, 3), "abc");
    for (uint32_t i = 3; i < aligned; ++i)
        EXPECT_EQ(static_cast<uint8_t>(content[i]), 0xDD);

    // With too little room left for the padding and n bytes, a block is added.
    const uint32_t room = ChunkedBufferGetRoom(&buffer);
    // Only 20 bytes stay free, fewer than the 64 asked for below, so a block is added whatever the
    // padding turns out to be.
    const std::string fill = Pattern(room - 20, 'q');
    ChunkedBufferAppend(&buffer, fill.data(), fill.size());
    ChunkedBufferAlign(&buffer, 64);
    EXPECT_EQ(ChunkedBufferGetBlockCount(&buffer), 2u);
    // Taken after the padding, so it is the offset of the next byte appended.
    const uint32_t at = ChunkedBufferGetCount(&buffer);
    ChunkedBufferAppend(&buffer, "y", 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ChunkedBufferGetContiguous(&buffer, at, 1)) % 64, 0u);
    // The fill starts after the 'x' at offset aligned; the padding behind it is not compared.
    EXPECT_EQ(Content(&buffer).substr(aligned + 1, fill.size()), fill);
}

TEST(ChunkedBuffer, SegmentsPointIntoTheBlocks)
{
    ChunkedBuffer buffer;
    ChunkedBufferInit(&buffer, nullptr, 0, 64);
    const std::string text = Pattern(300, 'a');
    ChunkedBufferAppend(&buffer, text.data(), text.size());
    // Starts with a value that no call here should return, so a count left unwritten would show.
    uint32_t count = 99;
    ChunkedBufferSegments(&buffer, &count, 17, 0);
    EXPECT_EQ(count, 0u);
    // An empty range at the very end is allowed, though no byte lies there.
    ChunkedBufferSegments(&buffer, &count, 300, 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(FromSegments(&buffer, 0, 300, &count), text);
    // Appending alone leaves no block empty here, so there is one segment for each block.
    EXPECT_EQ(count, ChunkedBufferGetBlockCount(&buffer));
    EXPECT_EQ(FromSegments(&buffer, 10, 5, &count), text.substr(10, 5));
    EXPECT_EQ(count, 1u);
    // A piece inside one block is that block's memory.
    const Segment* one = ChunkedBufferSegments(&buffer, &count, 10, 5);
    // The range lies in one block, so ChunkedBufferGetContiguous does not use the temporary area,
    // and the segment list stays readable.
    EXPECT_EQ(one[0].data, ChunkedBufferGetContiguous(&buffer, 10, 5));
    // The segments do not change the content.
    EXPECT_EQ(Content(&buffer), text);
}

TEST(ChunkedBuffer, FlattenAndGivenMemory)
{
    // The alignment lets the record start at the first byte, which the pointer comparison below
    // relies on.
    alignas(8) uint8_t memory[600];
    ChunkedBuffer* buffer = ChunkedBufferCreateIn(memory, sizeof(memory), 100);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(buffer), memory);
    // The rest of the memory is the first block.
    const uint32_t room = ChunkedBufferGetRoom(buffer);
    EXPECT_GT(room, 400u);
    // The 250 bytes beyond the first block's room need several blocks of the chunk size of 100.
    const std::string text = Pattern(room + 250, 'm');
    ChunkedBufferAppend(buffer, text.data(), text.size());
    const uint8_t* first = ChunkedBufferGetContiguous(buffer, 0, 1);
    EXPECT_TRUE(first > memory && first < memory + sizeof(memory));
    EXPECT_GT(ChunkedBufferGetBlockCount(buffer), 1u);
    uint8_t* flat = ChunkedBufferFlatten(buffer);
    EXPECT_EQ(ChunkedBufferGetBlockCount(buffer), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(flat), text.size()), text);
    // One block is left, so flattening again returns the same data without a new allocation.
    EXPECT_EQ(ChunkedBufferFlatten(buffer), flat);
    // The flattened block is exactly as large as its content, so the append below has to add a
    // block.
    EXPECT_EQ(ChunkedBufferGetRoom(buffer), 0u);
    ChunkedBufferAppend(buffer, "tail", 4);
    EXPECT_EQ(Content(buffer), text + "tail");
    // Frees the allocated blocks before the memory that holds the record is used again below.
    ChunkedBufferDestroy(buffer);

    // Memory too small for the record gives none; a given block too small
    // for data is not used.
    EXPECT_EQ(ChunkedBufferCreateIn(memory, 8, 0), nullptr);
    ChunkedBuffer small;
    // Twenty bytes do not exceed a header plus four, so the block is allocated; being below 4000,
    // they do not set the chunk size either.
    ChunkedBufferInit(&small, memory, 20, 0);
    EXPECT_EQ(small.m_givenBlock, nullptr);
    EXPECT_EQ(small.m_chunkSize, CHUNKED_BUFFER_DEFAULT_CHUNK);
    // A given block of 4000 bytes or more sets the chunk size.
    std::vector<uint8_t> large(5000);
    // Declared after its memory and so destroyed before it: the destructor still unlinks the block
    // header lying in large.
    ChunkedBuffer sized;
    ChunkedBufferInit(&sized, large.data(), static_cast<uint32_t>(large.size()), 0);
    EXPECT_EQ(sized.m_chunkSize, 5000u);
    EXPECT_NE(sized.m_givenBlock, nullptr);
}

TEST(ChunkedBuffer, RandomEditsMatchAStringModel)
{
    // The fixed seed lets the same build repeat a failing step.
    std::mt19937 random(31);
    // Small chunks make splits, block crossings and freed blocks frequent.
    for (uint32_t chunk : {40u, 64u, 200u}) {
        std::vector<uint8_t> given(chunk + 16);
        ChunkedBuffer buffer;
        // For 64 the buffer starts in given memory, one byte past the vector's start, so the first
        // block must be aligned. The 79 bytes end exactly at the end of the 80-byte vector.
        ChunkedBufferInit(&buffer, chunk == 64 ? given.data() + 1 : nullptr, chunk == 64 ? chunk + 15 : 0, chunk);
        ChunkedBuffer other;
        ChunkedBufferInit(&other, nullptr, 0, 50);
        ChunkedBufferAppend(&other, "0123456789abcdefghijklmnopqrstuvwxyz", STR_NO_LIMIT);
        std::string model;
        for (int step = 0; step < 3000; ++step) {
            const auto size = static_cast<uint32_t>(model.size());
            // May equal size, so edits at the very end are covered too.
            const uint32_t offset = size == 0 ? 0 : random() % (size + 1);
            // Stays within what follows offset and below 150: for size 500 and offset 100 the
            // first remainder is at most 400, the second at most 149.
            const uint32_t span = offset == size ? 0 : random() % (size - offset + 1) % 150;
            // About one string in ten may reach 399 bytes, more than the largest chunk; the others
            // stay below 40.
            const std::string bytes = Pattern(random() % (random() % 10 == 0 ? 400 : 40), static_cast<char>('A' + random() % 26));
            switch (random() % 11) {
            case 0:
            case 1:
                ChunkedBufferAppend(&buffer, bytes.data(), bytes.size());
                model += bytes;
                break;
            case 2:
                ChunkedBufferAppendByte(&buffer, static_cast<uint8_t>(bytes.empty() ? '.' : bytes[0]));
                model += bytes.empty() ? '.' : bytes[0];
                break;
            case 3:
            case 4:
                ChunkedBufferInsert(&buffer, offset, bytes.data(), static_cast<uint32_t>(bytes.size()));
                model.insert(offset, bytes);
                break;
            case 5:
                ChunkedBufferErase(&buffer, offset, span);
                model.erase(offset, span);
                break;
            case 6:
                ChunkedBufferReplace(&buffer, offset, span, bytes.data(), static_cast<uint32_t>(bytes.size()));
                model.replace(offset, span, bytes);
                break;
            case 7:
                // Truncating only now and then lets the content grow across many blocks between
                // cuts.
                if (random() % 8 == 0) {
                    ChunkedBufferTruncate(&buffer, offset);
                    model.resize(offset);
                }
                break;
            case 8: {
                const uint32_t from = random() % 30;
                // from + count is at most 35, so the range stays within the 36 characters of
                // other.
                const uint32_t count = random() % (36 - from);
                ChunkedBufferAppendRange(&buffer, &other, from, count);
                model += std::string("0123456789abcdefghijklmnopqrstuvwxyz").substr(from, count);
                if (size > 0 && random() % 4 == 0) {
                    // A range of the buffer itself onto its end.
                    ChunkedBufferAppendRange(&buffer, &buffer, offset, span);
                    model += model.substr(offset, span);
                }
                break;
            }
            case 9: {
                const uint8_t* piece = ChunkedBufferGetContiguous(&buffer, offset, span);
                // Compared before the segments are asked for, since that call uses the temporary
                // area that piece may point into.
                ASSERT_EQ(std::string(reinterpret_cast<const char*>(piece), span), model.substr(offset, span));
                uint32_t segments = 0;
                ASSERT_EQ(FromSegments(&buffer, offset, span, &segments), model.substr(offset, span));
                break;
            }
            case 10:
                if (random() % 20 == 0) {
                    uint8_t* flat = ChunkedBufferFlatten(&buffer);
                    ASSERT_EQ(std::string(reinterpret_cast<char*>(flat), model.size()), model);
                }
                if (random() % 50 == 0) {
                    ChunkedBufferClear(&buffer);
                    model.clear();
                }
                break;
            }
            ASSERT_EQ(ChunkedBufferGetCount(&buffer), model.size()) << "step " << step;
            // The count is checked at each step, the whole content only at every fiftieth, which
            // keeps long runs quick.
            if (step % 50 == 0) {
                ASSERT_EQ(Content(&buffer), model) << "step " << step;
            }
        }
        EXPECT_EQ(Content(&buffer), model);
    }
}

TEST(ChunkedBufferDeathTest, ContractViolationsAssert)
{
    coretest::ScopedReportFolder reports;
    // Three bytes with offset 2 leave one, so erasing two breaks the range rule although the
    // offset itself is valid.
    EXPECT_EXIT(
        {
            ChunkedBuffer buffer;
            ChunkedBufferInit(&buffer, nullptr, 0, 0);
            ChunkedBufferAppend(&buffer, "abc", 3);
            ChunkedBufferErase(&buffer, 2, 2);
        },
        ::testing::ExitedWithCode(1), "");
    // The report quotes the asserted expression as written, so rewording the condition in
    // CheckRange means changing this string too.
    EXPECT_NE(reports.Report().find("Fatal error (0): offset <= buffer->m_count && count <= buffer->m_count - offset\r\n"),
              std::string::npos);
    // A 100-byte chunk has a capacity below 100, so 64 is over half of it.
    EXPECT_EXIT(
        {
            ChunkedBuffer buffer;
            ChunkedBufferInit(&buffer, nullptr, 0, 100);
            ChunkedBufferAlign(&buffer, 64);
        },
        ::testing::ExitedWithCode(1), "");
    // A null source is accepted only with length 0; one byte is enough to assert.
    EXPECT_EXIT(
        {
            ChunkedBuffer buffer;
            ChunkedBufferInit(&buffer, nullptr, 0, 0);
            ChunkedBufferAppend(&buffer, nullptr, 1);
        },
        ::testing::ExitedWithCode(1), "");
}

} // namespace
