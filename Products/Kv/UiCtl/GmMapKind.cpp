// GmMapKind: see the header.
#include "Products/Kv/UiCtl/GmMapKind.h"

#include <vector>

#include "Base/rtl/Log.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/Text/ConstMission.h"

namespace {

constexpr uint32_t kGatedMap = 38;
constexpr uint32_t kGateBits[] = {116, 117, 118};
constexpr uint32_t kKindOpen = 5, kKindLocked = 10;
constexpr uint32_t kLockFlag = 0x100, kNoQuest = 1439;
constexpr uint32_t kMinSetWords = 4;

// Finds the bit in word bit / 32 at position bit % 32, so bit 116 is bit 20 of word 3. A null set,
// one shorter than minWords, or one that ends before the word reads as clear, and the size tests
// must come before the indexing.
bool BitSet(const std::vector<uint32_t>* set, uint32_t bit, uint32_t minWords)
{
    return set != nullptr && set->size() >= minWords && bit / 32 < set->size() &&
           ((*set)[bit / 32] >> (bit % 32) & 1) != 0;
}

} // namespace

uint32_t GmGetMapKind(uint32_t map)
{
    if (map >= CONST_MISSION_COUNT) {
        LogMsg(LOG_LEVEL_ERROR, "GmGetMapKind: map %u is outside the mission table", map);
        return 0;
    }
    return GmMapKindFor(map, *ConstGetMission(map));
}

uint32_t GmMapKindFor(uint32_t map, const ConstMissionRecord& record)
{
    if (map == kGatedMap) {
        const std::vector<uint32_t>* const a = CharCliGetMapTagBits2();
        const std::vector<uint32_t>* const b = CharCliGetMapTagBits3();
        // The two sets may complete each other: 116 may come from one and 117 from the other. The
        // first bit clear in both settles the answer.
        for (const uint32_t bit : kGateBits) {
            if (!BitSet(a, bit, kMinSetWords) && !BitSet(b, bit, kMinSetWords)) return kKindLocked;
        }
        return kKindOpen;
    }
    const ConstMissionRecord* const r = &record;
    // With minWords 0 a quest list of one word still counts for quests 0-31.
    if ((r->value1 == 4 || r->value1 == 5) && (r->flags & kLockFlag) != 0 && CharCliGetMapTagState2(map) == 0 &&
        r->value14 != kNoQuest && !BitSet(CharCliGetCompletedQuests(), r->value14, 0))
        return kKindLocked;
    return r->mapType;
}
