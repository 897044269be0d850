// MsnRules: chapter sets and the combat-instance test.
#include "Products/Kv/Text/MsnRules.h"

#include "Base/rtl/Ed.h"

namespace {

// The inputs of one bit of a set: access bits (low word), access high-word
// bits, feature bits (low word) and feature high-word bits; the bit is set
// when any of them meets the masked input.
struct Row {
    uint32_t access;
    uint32_t accessHigh;
    uint32_t features;
    uint32_t featuresHigh;
};

// Bits 1-5 of sets 1-4.
constexpr Row kRows[5][MSN_CHAPTER_SETS] = {
    {{0x1, 0, 0, 0}, {0x9, 0, 0, 0}, {0x100000, 0, 0, 0}, {0, 0x100, 0, 0}},
    {{0x2, 0, 0, 0}, {0x12, 0, 0, 0}, {0x200000, 0, 0, 0}, {0, 0x200, 0, 0}},
    {{0x4, 0, 0, 0}, {0x24, 0, 0, 0}, {0x400000, 0, 0, 0}, {0, 0x400, 0, 0}},
    {{0, 0, 0x20000, 0}, {0, 0, 0x20000, 0x1}, {0, 0, 0x40000, 0}, {0, 0, 0x40000, 0}},
    {{0, 0, 0, 0x2}, {0, 0, 0, 0x2}, {0, 0, 0, 0}, {0, 0, 0, 0}},
};

} // namespace

void MsnChapterSets(uint64_t access, uint64_t features, uint32_t* sets)
{
    ED_ASSERT(sets != nullptr);
    const uint32_t a = static_cast<uint32_t>(access) & 0x70003Fu;
    const uint32_t ah = static_cast<uint32_t>(access >> 32) & 0x700u;
    const uint32_t f = static_cast<uint32_t>(features) & 0x60000u;
    const uint32_t fh = static_cast<uint32_t>(features >> 32) & 0x3u;
    for (uint32_t s = 0; s < MSN_CHAPTER_SETS; ++s) {
        uint32_t set = 0;
        for (uint32_t bit = 0; bit < 5; ++bit) {
            const Row& row = kRows[bit][s];
            if ((row.access & a) != 0 || (row.accessHigh & ah) != 0 || (row.features & f) != 0 ||
                (row.featuresHigh & fh) != 0)
                set |= 1u << (bit + 1);
        }
        sets[s] = set != 0 ? set | 1u : 0;
    }
}

uint32_t MsnIsCombatInstance(int32_t global, uint32_t district, uint32_t kind, uint32_t flags)
{
    if (kind == 4 || global == -2)
        return 1;
    return district == 1 && ((flags & 0x40000u) != 0 || kind == 6) ? 1 : 0;
}
