// The packed fields of the appearance word.
#include "Products/Kv/State/CharData.h"

#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

namespace {

struct FieldCase {
    uint32_t field;
    uint32_t bits;  // the field's bits in the word
};

// Field n: bits 15-19, 10-14, 24-29, 20-23, 30-31, 1-4, 0, 5-9.
constexpr FieldCase kFields[] = {
    {0, 0x000F8000u}, {1, 0x00007C00u}, {2, 0x3F000000u}, {3, 0x00F00000u},
    {4, 0xC0000000u}, {5, 0x0000001Eu}, {6, 0x00000001u}, {7, 0x000003E0u},
};

TEST(CharDataTest, FieldsReadAndPackTheirOwnBits)
{
    uint32_t all = 0;
    for (const FieldCase& c : kFields) {
        const uint32_t shift = uint32_t(__builtin_ctz(c.bits));
        EXPECT_EQ(CharDataPackField(c.field, 0xFFFFFFFFu), c.bits) << c.field;
        EXPECT_EQ(CharDataGetField(c.field, c.bits), c.bits >> shift) << c.field;
        EXPECT_EQ(CharDataGetField(c.field, ~c.bits), 0u) << c.field;
        // A value wider than the field is cut to the field's width.
        EXPECT_EQ(CharDataGetField(c.field, CharDataPackField(c.field, 0x12345678u)), 0x12345678u & (c.bits >> shift))
            << c.field;
        EXPECT_EQ(all & c.bits, 0u) << c.field;
        all |= c.bits;
    }
    EXPECT_EQ(all, 0xFFFFFFFFu);
}

TEST(CharDataTest, FieldAboveSevenAsserts)
{
    KV_EXPECT_ASSERTS("CharData.cpp", "field <= 7", CharDataGetField(8, 0));
    KV_EXPECT_ASSERTS("CharData.cpp", "field <= 7", CharDataPackField(8, 0));
}

} // namespace
