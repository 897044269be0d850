// Item types: the table's rows, groups and accepted upgrades; the cinematic
// command table's bounds.
#include "Products/Kv/Text/CiCommand.h"
#include "Products/Kv/Text/ItemType.h"

#include <gtest/gtest.h>

namespace {

// Every row as {slot kind, name id, type bits as a list}.
struct Row {
    // A slot of 9 stands for no slot: the test below expects a mask of 0 for it, where slot 5
    // gives 1 << 5 = 32.
    uint32_t slot, name;
    // Bit positions, not a mask: 0 to 5 name groups through groupOfBit, 6 to 8 the upgrade kinds
    // 26, 16 and 20, and 9 adds a target condition that UpgradeRules covers.
    std::vector<uint32_t> bits;
};

const std::vector<uint32_t> kW = {0, 3, 5, 6, 7, 8}, kA = {1, 7, 8}, kF = {0, 4, 6, 8, 9}, kNone = {};

// The position in this array is the type number, so a row put in or taken out shifts the types
// after it. Row 2 is {0, 37285, kW}: type 2 in slot 0, with bits 0, 3, 5, 6, 7 and 8.
const Row kRows[46] = {
    {2, 37284, kNone}, {0, 99835, kNone}, {0, 37285, kW},    {9, 99835, kNone}, {5, 37287, kA},
    {0, 37288, kW},    {0, 99835, kNone}, {2, 37289, kA},    {9, 37290, kNone}, {9, 37291, kNone},
    {9, 37292, kNone}, {9, 37293, kNone}, {1, 37294, kF},    {6, 37295, kA},    {9, 99835, kNone},
    {0, 37297, kW},    {4, 37308, kA},    {9, 37309, kNone}, {9, 37310, kNone}, {3, 37311, kA},
    {9, 37312, kNone}, {9, 37313, kNone}, {0, 37314, {0, 2, 5, 6, 8, 9}}, {9, 99835, kNone},
    {1, 37316, kF},    {2, 99835, kNone}, {0, 37317, {0, 2, 5, 6, 7, 8}}, {0, 37318, kW},
    {0, 37319, kNone}, {9, 37320, kNone}, {9, 37322, kNone}, {9, 37379, kNone}, {0, 37380, kW},
    {9, 99835, kNone}, {9, 37381, kNone}, {0, 37382, kW},    {0, 37383, kW},    {9, 37395, kNone},
    {9, 37384, kNone}, {9, 37403, kNone}, {9, 37397, kNone}, {9, 56061, kNone}, {0, 57908, kNone},
    {9, 69414, kNone}, {7, 89031, {1}},   {8, 89032, {1}},
};

bool Has(const Row& row, uint32_t bit)
{
    return std::find(row.bits.begin(), row.bits.end(), bit) != row.bits.end();
}

TEST(ItemTypeTest, RowsSlotsAndGroups)
{
    // Maps a group bit to the type number that stands for the group. Type 2 has bit 3, and
    // groupOfBit[3] is 38, so type 2 belongs to group 38; type 22 lacks bit 3 and does not.
    const uint32_t groupOfBit[6] = {40, 0, 41, 38, 39, 37};
    for (uint32_t t = 0; t < 46; ++t) {
        const Row& row = kRows[t];
        EXPECT_EQ(ItemTypeGetSlotKind(t), row.slot) << t;
        EXPECT_EQ(ItemTypeGetSlotMask(t), row.slot == 9 ? 0u : 1u << row.slot) << t;
        EXPECT_EQ(ItemTypeGetNameId(t), row.name) << t;
        // A group type also counts as a member of its own group without carrying the bit: type 40
        // has no bits at all, yet belongs to group 40.
        for (uint32_t bit = 0; bit < 6; ++bit)
            EXPECT_EQ(ItemTypeInGroup(groupOfBit[bit], t), groupOfBit[bit] == t || Has(row, bit)) << t << " " << bit;
        EXPECT_TRUE(ItemTypeInGroup(t, t));
        // A type that is no group type belongs to no other type.
        for (uint32_t other = 0; other < 46; ++other) {
            // Types 0 and 37 to 41 are left out because they are the group types, whose membership
            // the loop above has already compared bit by bit.
            if (other != t && !(other == 0 || (other >= 37 && other <= 41))) {
                EXPECT_FALSE(ItemTypeInGroup(other, t)) << other << " " << t;
            }
        }
        // Upgrade bits 6, 7, 8 (kinds 26, 16, 20) with permissive targets.
        EXPECT_EQ(ItemTypeAcceptsUpgrade(1u << 26, t, 1u << 27, false), Has(row, 6)) << t;
        EXPECT_EQ(ItemTypeAcceptsUpgrade(1u << 16, t, 0, false), Has(row, 7)) << t;
        // Strict mode is on here, so target flag 10 has to be set: types with bit 9, such as 12,
        // would otherwise be refused and hide what bit 8 decides.
        EXPECT_EQ(ItemTypeAcceptsUpgrade(1u << 20, t, 1u << 10, true), Has(row, 8)) << t;
    }
    // Type 46 is one past the last row. It gets the answers of a type without a slot and is in no
    // group, so a type number out of range must not index the table.
    EXPECT_EQ(ItemTypeGetSlotKind(46), 9u);
    EXPECT_EQ(ItemTypeGetSlotMask(46), 0u);
    EXPECT_TRUE(ItemTypeInGroup(7, 7));
    EXPECT_TRUE(ItemTypeInGroup(38, 2));
    EXPECT_FALSE(ItemTypeInGroup(38, 22));
    EXPECT_FALSE(ItemTypeInGroup(5, 46));
}

TEST(ItemTypeTest, UpgradeRules)
{
    const uint32_t k16 = 1u << 16, k20 = 1u << 20, k26 = 1u << 26;
    // Type 2 has all three upgrade bits, so the cases that combine two kinds, or give none, cannot
    // fail for want of a type bit: exactly one kind has to be set. The last case takes the type
    // past the table's end.
    const struct {
        uint32_t upgrade, type, target;
        bool strict, expected;
    } cases[] = {
        {k16, 4, 0, false, true},
        {k16, 12, 0, false, false},
        {k16, 4, (1u << 1) | (1u << 6), true, false},               // exactly bits 1 and 6, strict
        {k16, 4, (1u << 1) | (1u << 6), false, true},
        {k16, 4, (1u << 1) | (1u << 6) | (1u << 10), true, true},  // bit 10 as well
        {k16, 4, 1u << 14, false, false},
        {k20, 12, 0, true, false},  // type bit 9 needs target flag 10
        {k20, 12, 1u << 10, true, true},
        {k20, 12, 0, false, true},
        {k20, 12, (1u << 10) | (1u << 15), true, false},
        {k20, 2, 0, true, true},
        {k26, 2, 0, false, false},  // needs target flag 27
        {k26, 2, 1u << 27, false, true},
        {k16 | k20, 2, 1u << 10, false, false},
        {k16 | k26, 2, 1u << 27, false, false},
        {k20 | k26, 2, 1u << 27, false, false},
        {0, 2, 0, false, false},
        {k16, 46, 0, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ItemTypeAcceptsUpgrade(c.upgrade, c.type, c.target, c.strict), c.expected)
            << std::hex << c.upgrade << " " << std::dec << c.type << " " << std::hex << c.target << " " << c.strict;
}

TEST(ItemTypeTest, CinematicCommandTable)
{
    EXPECT_EQ(CiCommandGetParams(0), nullptr);
    EXPECT_EQ(CiCommandGetParams(94), nullptr);
    // Only the address of marker matters. It serves as a recognisable non-null pointer and must
    // not be read as a parameter list.
    static const int marker = 0;
    const auto* list = reinterpret_cast<const CiCommandParamList*>(&marker);
    CiCommandSetParams(94, list);
    EXPECT_EQ(CiCommandGetParams(94), list);
    // A command byte from a script file beyond the table is refused.
    EXPECT_EQ(CiCommandGetParams(95), nullptr);
    EXPECT_EQ(CiCommandGetParams(255), nullptr);
    // The table takes no context and outlives the test, so entry 94 is put back to null; a
    // repeated run in the same process would otherwise fail the null check at the top.
    CiCommandSetParams(94, nullptr);
}

} // namespace
