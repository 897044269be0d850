// CharSummary: the character summary record and its upgrade chain.
//
// Every reader checks a record's length against the layout of its version
// before it reads a byte of it, so a short or damaged record from a server is
// refused and never read past its end.
#include "Products/Kv/Text/CharSummary.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/RecordUpgrade.h"

#include <cstring>

namespace {

constexpr uint32_t kHeader = 37;        // the fixed part of versions 4-6
constexpr uint32_t kHeader3 = 33;       // version 3: no reserved word
constexpr uint32_t kMinimum3 = 37;      // version 3's shortest record
constexpr uint32_t kOffsetPacked = 28;
constexpr uint32_t kOffsetCount = 32;
constexpr uint32_t kOffsetReserved = 33;
constexpr uint32_t kEntry = 5;
constexpr uint32_t kEntryOld = 4;       // versions 3-5: {u16, u16}
constexpr uint32_t kOldestVersion = 3;
constexpr uint32_t kChapterProfessionShift = 20;  // appearance bits 20-23

uint32_t Get16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

void Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// Whether a record with entries of entry bytes from offset first holds its
// fixed part (at least minimum bytes), a count of at most 5 and its entries.
bool Fits(uint32_t size, const uint8_t* bytes, uint32_t minimum, uint32_t first, uint32_t entry)
{
    if (size < minimum)
        return false;
    const uint32_t count = bytes[kOffsetCount];
    return count <= CHAR_SUMMARY_ENTRIES && size >= first + entry * count;
}

// An out record of size bytes, zeroed, to be filled in place.
uint8_t* Start(Array* out, uint32_t size)
{
    ArrayShrinkCount(out, 0);
    ArrayGrowZero(out, 1, size, true);
    return static_cast<uint8_t*>(out->data);
}

// 3 -> 4: the entries move behind a zero reserved word; the packed word gets
// its chapter (2 for the professions 7 and 8 of appearance bits 20-23, else
// 1) and bits 4-13 cleared.
uint32_t Upgrade3(uint32_t size, const void* data, void*, Array* out)
{
    const auto* in = static_cast<const uint8_t*>(data);
    if (!Fits(size, in, kMinimum3, kHeader3, kEntryOld))
        return 0;
    const uint32_t count = in[kOffsetCount];
    uint8_t* o = Start(out, kHeader + kEntryOld * count);
    std::memcpy(o, in, kOffsetCount + 1);
    Put16(o, 4);
    const uint32_t profession = (Get32(in + 8) >> kChapterProfessionShift) & 0xF;
    const uint32_t packed = (Get32(in + kOffsetPacked) & ~0x3FFFu) | (profession == 7 || profession == 8 ? 2 : 1);
    Put32(o + kOffsetPacked, packed);
    std::memcpy(o + kHeader, in + kHeader3, kEntryOld * count);
    return 1;
}

// 4 -> 5: the same, with bit 14 of the packed word set.
uint32_t Upgrade4(uint32_t size, const void* data, void*, Array* out)
{
    const auto* in = static_cast<const uint8_t*>(data);
    if (!Fits(size, in, kHeader, kHeader, kEntryOld))
        return 0;
    const uint32_t length = kHeader + kEntryOld * in[kOffsetCount];
    uint8_t* o = Start(out, length);
    std::memcpy(o, in, length);
    Put16(o, 5);
    Put32(o + kOffsetPacked, Get32(in + kOffsetPacked) | 0x4000u);
    return 1;
}

// 5 -> 6: each entry widened by a zero byte.
uint32_t Upgrade5(uint32_t size, const void* data, void*, Array* out)
{
    const auto* in = static_cast<const uint8_t*>(data);
    if (!Fits(size, in, kHeader, kHeader, kEntryOld))
        return 0;
    const uint32_t count = in[kOffsetCount];
    uint8_t* o = Start(out, kHeader + kEntry * count);
    std::memcpy(o, in, kHeader);
    Put16(o, 6);
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(o + kHeader + kEntry * i, in + kHeader + kEntryOld * i, kEntryOld);
    return 1;
}

const RecordUpgradeStep kSteps[CHAR_SUMMARY_VERSION] = {nullptr, nullptr, nullptr, Upgrade3, Upgrade4, Upgrade5};

uint32_t Refuse(CharSummaryFields* fields, uint32_t* status, uint32_t why)
{
    *fields = CharSummaryFields{};
    *status = why;
    return 0;
}

} // namespace

void CharSummaryWrite(const CharSummaryFields* f, Array* out)
{
    ED_ASSERT(f != nullptr && out != nullptr);
    ED_ASSERT(f->count <= CHAR_SUMMARY_ENTRIES);
    const uint32_t size = kHeader + kEntry * f->count;
    const uint32_t start = out->count;
    ArrayGrowZero(out, 1, start + size, true);
    uint8_t* o = static_cast<uint8_t*>(out->data) + start;
    Put16(o, CHAR_SUMMARY_VERSION);
    Put16(o + 2, f->valueA);
    Put32(o + 4, f->valueB);
    Put32(o + 8, f->valueC);
    for (uint32_t i = 0; i < 4; ++i)
        Put32(o + 12 + 4 * i, f->valueD[i]);
    // Bits 15-31 and the reserved word are written as zero.
    const uint32_t packed = (f->fieldE & 0xF) | (f->fieldF & 0x1F) << 4 | (f->flagG & 1) << 9 |
                            (f->fieldH & 0xF) << 10 | (f->flagI & 1) << 14;
    Put32(o + kOffsetPacked, packed);
    o[kOffsetCount] = static_cast<uint8_t>(f->count);
    Put32(o + kOffsetReserved, 0);
    for (uint32_t i = 0; i < f->count; ++i) {
        uint8_t* e = o + kHeader + kEntry * i;
        Put16(e, f->entryA[i]);
        Put16(e + 2, f->entryB[i]);
        e[4] = static_cast<uint8_t>(f->entryC[i]);
    }
}

uint32_t CharSummaryRead(uint32_t size, const void* bytes, CharSummaryFields* fields, uint32_t* status)
{
    ED_ASSERT(fields != nullptr && status != nullptr && (bytes != nullptr || size == 0));
    if (size <= 1)
        return Refuse(fields, status, CHAR_SUMMARY_EMPTY);
    const auto* in = static_cast<const uint8_t*>(bytes);
    const uint32_t version = Get16(in);
    if (version > CHAR_SUMMARY_VERSION || version < kOldestVersion)
        return Refuse(fields, status, CHAR_SUMMARY_VERSION_UNKNOWN);

    TArray<uint8_t> upgraded;
    const uint32_t reached = RecordUpgrade(size, bytes, version, CHAR_SUMMARY_VERSION, kSteps, nullptr, &upgraded);
    if (reached != CHAR_SUMMARY_VERSION)
        return Refuse(fields, status, CHAR_SUMMARY_DAMAGED);
    const uint8_t* r = upgraded.Data();
    if (!Fits(upgraded.Count(), r, kHeader, kHeader, kEntry))
        return Refuse(fields, status, CHAR_SUMMARY_DAMAGED);

    CharSummaryFields f{};
    f.valueA = Get16(r + 2);
    f.valueB = Get32(r + 4);
    f.valueC = Get32(r + 8);
    for (uint32_t i = 0; i < 4; ++i)
        f.valueD[i] = Get32(r + 12 + 4 * i);
    const uint32_t packed = Get32(r + kOffsetPacked);
    f.fieldE = packed & 0xF;
    f.fieldF = packed >> 4 & 0x1F;
    f.flagG = packed >> 9 & 1;
    f.fieldH = packed >> 10 & 0xF;
    f.flagI = packed >> 14 & 1;
    f.count = r[kOffsetCount];
    for (uint32_t i = 0; i < f.count; ++i) {
        const uint8_t* e = r + kHeader + kEntry * i;
        f.entryA[i] = Get16(e);
        f.entryB[i] = Get16(e + 2);
        f.entryC[i] = e[4];
    }
    *fields = f;
    *status = CHAR_SUMMARY_OK;
    return 1;
}
