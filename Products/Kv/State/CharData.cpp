// CharData: the packed fields of a character's appearance word.
#include "Products/Kv/State/CharData.h"

#include "Base/rtl/Ed.h"

namespace {

struct CharDataFieldRow {
    uint32_t field;
    uint32_t shift;
    uint32_t width;
};

// Row n describes field n (the rows are checked against their position).
constexpr CharDataFieldRow kFields[8] = {
    {0, 15, 5}, {1, 10, 5}, {2, 24, 6}, {3, 20, 4}, {4, 30, 2}, {5, 1, 4}, {6, 0, 1}, {7, 5, 5},
};

constexpr uint32_t Mask(uint32_t width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u; }

} // namespace

uint32_t CharDataGetField(uint32_t field, uint32_t word)
{
    ED_ASSERT(field <= 7);
    const CharDataFieldRow& row = kFields[field];
    ED_ASSERT(row.field == field);
    return (word >> row.shift) & Mask(row.width);
}

uint32_t CharDataPackField(uint32_t field, uint32_t value)
{
    ED_ASSERT(field <= 7);
    const CharDataFieldRow& row = kFields[field];
    ED_ASSERT(row.field == field);
    return (value & Mask(row.width)) << row.shift;
}
