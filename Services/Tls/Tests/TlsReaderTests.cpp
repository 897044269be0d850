// Readers and writers of TLS message fields.
#include "Services/Tls/TlsReader.h"

#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TlsReaderTest, ReadsNumbersAndVectorsAndFlagsShortReads)
{
    // The array has 22 bytes: 10 of plain numbers, then vectors of 3, 5 and 4 bytes, prefixes
    // included.
    const std::vector<uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                        // a one-byte-prefixed vector of 2, a two-byte-prefixed vector of 3
                                        0x02, 0xAA, 0xBB, 0x00, 0x03, 0xC1, 0xC2, 0xC3,
                                        // a three-byte-prefixed vector that claims more than there is
                                        0x00, 0x00, 0x09, 0xEE};
    CTlsReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(reader.ReadU8(), 0x01);
    EXPECT_EQ(reader.ReadU16(), 0x0203);
    EXPECT_EQ(reader.ReadU24(), 0x040506u);
    EXPECT_EQ(reader.ReadU32(), 0x0708090Au);
    EXPECT_EQ(reader.GetPosition(), 10u);

    // The argument is the largest length allowed, and it sets the prefix width: 255 fits in one
    // byte, so 0x02 is the length and the new reader covers AA BB.
    ITlsReader* small = reader.ReadVector(255);
    ASSERT_NE(small, nullptr);
    EXPECT_FALSE(small->HasError());
    EXPECT_EQ(small->Remaining(), 2u);
    EXPECT_EQ(small->ReadU16(), 0xAABB);
    EXPECT_EQ(small->ReadU8(), 0);   // past the end: 0 and the flag
    EXPECT_TRUE(small->HasError());
    // Zero bytes would always be available, so the null result comes from the flag alone. The flag
    // stays with this reader; the parent goes on reading below.
    EXPECT_EQ(small->Read(0), nullptr);   // once set, every read fails

    // 256 no longer fits in one byte, so the prefix is the two bytes 00 03.
    ITlsReader* wide = reader.ReadVector(256);
    EXPECT_EQ(wide->Remaining(), 3u);
    EXPECT_EQ(wide->ReadU24(), 0xC1C2C3u);
    EXPECT_FALSE(wide->HasError());

    // 70000 needs a three-byte prefix. It claims 9 bytes where 1 is left, so both readers are
    // flagged, yet the result is still an object and not null.
    ITlsReader* missing = reader.ReadVector(70000);
    EXPECT_TRUE(missing->HasError());
    EXPECT_TRUE(reader.HasError());
    EXPECT_EQ(reader.ReadU32(), 0u);

    // Rewind returns the full size, 22, and clears the flag, so reading starts over from the first
    // byte.
    EXPECT_EQ(reader.Rewind(), bytes.size());
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(reader.ReadU8(), 0x01);

    // A reader over no bytes is in error from the start, before any read.
    CTlsReader empty(bytes.data(), 0);
    EXPECT_TRUE(empty.HasError());
    const uint8_t zeroVector[1] = {0};
    CTlsReader holder(zeroVector, 1);
    EXPECT_TRUE(holder.ReadVector(10)->HasError());   // an empty vector is flagged
    EXPECT_FALSE(holder.HasError());
    EXPECT_EQ(holder.Remaining(), 0u);

    // Offset 4 with length 2 covers just 05 06. The caller owns the created reader and deletes it.
    CTlsReader* created = TlsReaderCreate(bytes.data() + 4, 2);
    EXPECT_EQ(created->ReadU16(), 0x0506);
    delete created;
}

TEST(TlsWriterTest, VectorsGetTheLengthPrefixReadVectorExpects)
{
    CTlsWriter writer;
    writer.WriteU8(0x16);
    writer.BeginVector(0xFFFFFF);
    // The outer body is 2 + (1 + 3) + (2 + 4) + 3 = 15 bytes, hence the prefix 00 00 0F. Inner
    // prefixes count towards the outer length, which is known only at the last EndVector.
    writer.WriteU16(0x0303);
    writer.BeginVector(255);
    writer.Write("abc", 3);
    writer.EndVector();
    writer.BeginVector(65535);
    writer.WriteU32(0xDEADBEEF);
    writer.EndVector();
    writer.WriteU24(0x010203);
    writer.EndVector();
    const std::vector<uint8_t> expected = {0x16, 0x00, 0x00, 0x0F, 0x03, 0x03, 0x03, 'a', 'b', 'c',
                                           0x00, 0x04, 0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03};
    ASSERT_EQ(writer.Count(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(writer.Data(), writer.Data() + writer.Count()), expected);

    // Read back with the reader.
    CTlsReader reader(writer.Data(), writer.Count());
    EXPECT_EQ(reader.ReadU8(), 0x16);
    // The data does not say how wide a prefix is, so each ReadVector must be given a maximum of
    // the same width as the matching BeginVector.
    ITlsReader* body = reader.ReadVector(0xFFFFFF);
    EXPECT_EQ(body->ReadU16(), 0x0303);
    EXPECT_EQ(body->ReadVector(255)->Remaining(), 3u);
    EXPECT_EQ(body->ReadVector(65535)->ReadU32(), 0xDEADBEEFu);
    EXPECT_EQ(body->ReadU24(), 0x010203u);
    EXPECT_EQ(body->Remaining(), 0u);
    EXPECT_FALSE(body->HasError());

    // Larger than the inline part: still one contiguous view.
    writer.Clear();
    // 40000 is 0x9C40, so the two prefix bytes are 9C 40 and the last content byte sits at index
    // 40001.
    std::string big(40000, 'x');
    writer.BeginVector(65535);
    writer.Write(big.data(), static_cast<uint32_t>(big.size()));
    writer.EndVector();
    ASSERT_EQ(writer.Count(), 40002u);
    EXPECT_EQ(writer.Data()[0], 40000 >> 8);
    EXPECT_EQ(writer.Data()[40001], 'x');
}

TEST(TlsWriterTest, PrefixWidthFollowsTheLargestLength)
{
    const struct {
        uint32_t max;
        // The pairs sit on both sides of each step: the width grows just past 255, 65535 and
        // 16777215.
        uint32_t width;
    } cases[] = {{1, 1}, {255, 1}, {256, 2}, {65535, 2}, {65536, 3}, {16777215, 3}, {16777216, 4}, {0xFFFFFFFF, 4}};
    for (const auto& c : cases) {
        CTlsWriter writer;
        writer.BeginVector(c.max);
        writer.WriteU8(0x7E);
        writer.EndVector();
        ASSERT_EQ(writer.Count(), c.width + 1) << c.max;
        // The body is one byte long, so the last prefix byte holds 1 whatever the width.
        EXPECT_EQ(writer.Data()[c.width - 1], 1) << c.max;   // the length, big-endian
        CTlsReader reader(writer.Data(), writer.Count());
        ITlsReader* vector = reader.ReadVector(c.max);
        EXPECT_EQ(vector->ReadU8(), 0x7E) << c.max;
        EXPECT_FALSE(vector->HasError());
        EXPECT_EQ(reader.Remaining(), 0u);
    }
}

TEST(TlsWriterDeathTest, VectorMisuseAsserts)
{
    CORE_EXPECT_ASSERTS("m_vectorStack.Count()", {
        CTlsWriter writer;
        writer.EndVector();
    });
    // Three bytes exceed the stated maximum of 2, although a one-byte prefix could hold the
    // length: the limit is the maximum itself, not what the prefix can express.
    CORE_EXPECT_ASSERTS("length <= vector.max", {
        CTlsWriter writer;
        writer.BeginVector(2);
        writer.Write("abc", 3);
        writer.EndVector();
    });
}

} // namespace
