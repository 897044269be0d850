// GmMapRules: see the header.
#include "Products/Kv/Windows/World/GmMapRules.h"

#include <vector>

#include "Base/rtl/Ed.h"
#include "Engine/Map/MapPath.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/MsCliChapter.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/ConstChapter.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/ConstWorld.h"

namespace {

// Which state bits a mission kind (word 3) allows, and whether a position
// of (0, 0) blocks it; every kind not listed allows all three and counts
// its position.
struct KindRule {
    uint32_t kind;
    uint32_t allowed;
    bool positionCounts;
};
constexpr KindRule kKindRules[] = {
    {CONST_MAP_TYPE_EXPLORABLE, MAP_STATE_TAG_QUEST, false},   // shown only through bit 0x4
    {14, 0, false},                                            // never shown
    {17, MAP_STATE_TAG, true},
    {18, MAP_STATE_TAG, true},
};
constexpr uint32_t kAllStates = MAP_STATE_TRAVEL | MAP_STATE_TAG | MAP_STATE_TAG_QUEST;

// The allegiance code whose side follows the balance of the guild client.
constexpr uint32_t kBalanceCode = 4;

// Bit n of a bit set the server sent (absent words are clear).
bool BitOf(const std::vector<uint32_t>* set, uint32_t n)
{
    // Word n / 32 holds the bit at n % 32: mission 857 is bit 25 of word 26. The size test comes
    // before the indexing, so a set shorter than that reads as clear.
    return set != nullptr && n / 32 < set->size() && (((*set)[n / 32] >> (n % 32)) & 1) != 0;
}

const ConstMissionRecord* CurrentMission()
{
    // The id is checked against the table size before the lookup, so callers must handle null when
    // the current map has no record.
    const uint32_t map = MsCliGetMapId();
    return map < CONST_MISSION_COUNT ? ConstGetMission(map) : nullptr;
}

void Append(MapMissionList* list, uint32_t mission)
{
    // MapChapterMissions adds at most five chapters, chapter 0 and the extra entry, seven in all,
    // which fits the eight slots.
    ED_ASSERT(list->count < MAP_CHAPTER_LIST_MAX);
    list->ids[list->count++] = mission;
}

} // namespace

// An inverted rectangle counts as empty too, as does one without width or height: left 5 and right
// 5 is empty.
bool MapRectIsEmpty(const MapRect& r) { return !(r.left < r.right && r.top < r.bottom); }

bool MapRectIsZero(const MapRect& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

Vec2 MapGameToMap(Vec2 game, const MapRect& content)
{
    if (MapRectIsEmpty(content)) return Vec2{float(content.left), float(content.top)};
    float rect[4] = {};
    MapGetRect(rect);
    // With the map's west edge at -9600 and content.left at 1000, game x 0 gives 9600 / 96 + 1000
    // = 1100. For y the north edge rect[3] is the origin, which turns north-growing game y into
    // south-growing map y.
    return Vec2{(game.x - rect[0]) * MAP_UNITS_PER_GAME_UNIT + float(content.left),
                (rect[3] - game.y) * MAP_UNITS_PER_GAME_UNIT + float(content.top)};
}

MapRect MapMissionArea(uint32_t mission)
{
    const ConstMissionRecord* const m = ConstGetMission(mission);
    const MapRect first = {m->rect1[0], m->rect1[1], m->rect1[2], m->rect1[3]};
    const MapRect second = {m->rect2[0], m->rect2[1], m->rect2[2], m->rect2[3]};
    // When both rectangles are zero the result is zero as well; MapMissionArrowPoint tests for
    // that before taking the middle.
    if (MsCliGetInstanceType() != 0) return MapRectIsZero(second) ? first : second;
    return MapRectIsZero(first) ? second : first;
}

Vec2 MapMissionPos(uint32_t mission)
{
    const ConstMissionRecord* const m = ConstGetMission(mission);
    return Vec2{float(m->point[0]), float(m->point[1])};
}

bool MapMissionIsOpen(uint32_t mission)
{
    return (ConstGetMission(mission)->flags & MAP_MISSION_FLAG_PORT) != 0 || BitOf(CharCliGetOpenMapBits(), mission);
}

uint32_t MapMissionState(uint32_t mission)
{
    const ConstMissionRecord* m = ConstGetMission(mission);
    if (m->flags & CONST_MISSION_FLAG_STANDS_FOR_LINKED) {
        ED_ASSERT(m->linked != CONST_MISSION_NONE);
        // The id is replaced together with the record, because the open-map bit and the active
        // quest's map are compared by id below. Only one link is followed.
        mission = m->linked;
        m = ConstGetMission(mission);
    }
    uint32_t allowed = kAllStates;
    bool positionCounts = true;
    for (const KindRule& rule : kKindRules) {
        if (rule.kind == m->mapType) {
            allowed = rule.allowed;
            positionCounts = rule.positionCounts;
        }
    }
    // An open explorable area yields 0x7 here and keeps 0x4 after the mask. A closed kind 17
    // location on the active quest's map yields 0x4, and its mask of 0x2 leaves 0.
    const bool blocked = (m->flags & MAP_MISSION_FLAG_NEVER_OPEN) != 0 || !MapMissionIsOpen(mission) ||
                         (positionCounts && m->point[0] == 0 && m->point[1] == 0);
    const bool active = MapActiveQuestMap() == mission;
    uint32_t state = 0;
    if (!blocked) state |= MAP_STATE_TRAVEL | MAP_STATE_TAG;
    if (active || !blocked) state |= MAP_STATE_TAG_QUEST;
    return state & allowed;
}

void MapChapterMissions(uint32_t world, MapMissionList* list)
{
    ED_ASSERT(world < CONST_WORLD_COUNT);
    ED_ASSERT(list != nullptr);
    list->count = 0;
    if (MsCliIsObserving()) return;
    const std::vector<uint32_t>* const open = CharCliGetOpenMapBits();
    const uint32_t chapterZero = ConstGetChapterEntry(0);
    if (CharCliIsOwnPlayerFlag11() == 0) {
        const uint32_t access = MsCliGetChapterAccess();
        // The unsigned counter stops at 1, so it cannot wrap below zero; chapter 0 has its own
        // rule after the loop. A chapter needs its access bit, an entry mission and that mission's
        // open bit.
        for (uint32_t n = MAP_CHAPTER_FIRST_LISTED; n >= 1; --n) {
            const uint32_t entry = ConstGetChapterEntry(n);
            if (((access >> n) & 1) != 0 && entry != CONST_MISSION_NONE && BitOf(open, entry)) Append(list, entry);
        }
        // Chapter 0's entry is not tested for being open here; it only needs another entry listed
        // before it.
        if (list->count != 0 && chapterZero != CONST_MISSION_NONE) Append(list, chapterZero);
    } else if (world != MAP_WORLD_GUILD_HALLS && chapterZero != CONST_MISSION_NONE) {
        Append(list, chapterZero);
    }
    if (!BitOf(open, MAP_EXTRA_ENTRY_MISSION)) return;
    const uint32_t extraWorld = ConstGetMission(MAP_EXTRA_ENTRY_MISSION)->value1;
    // The start index is taken before the append, and the return follows it at once, so the extra
    // entry is added at most once and never compared with itself.
    for (uint32_t i = list->count; i-- > 0;) {
        if (ConstGetMission(list->ids[i])->value1 == extraWorld) {
            Append(list, MAP_EXTRA_ENTRY_MISSION);
            return;
        }
    }
}

uint32_t MapMissionAllegiance(uint32_t mission)
{
    const ConstMissionRecord* const m = ConstGetMission(mission);
    if (m->value1 != MAP_WORLD_ALLEGIANCE) return MAP_ALLEGIANCE_NONE;
    // With a threshold of 10, a balance of 9 gives side B and a balance of 10 gives side A. With a
    // threshold of 0 the code 4 itself is returned, which equals MAP_ALLEGIANCE_NONE.
    if (m->value11 == kBalanceCode && m->value10 != 0)
        return GuCliGetBalanceValue() < m->value10 ? MAP_ALLEGIANCE_SIDE_B : MAP_ALLEGIANCE_SIDE_A;
    return m->value11;
}

uint32_t MapAllegianceStyle(uint32_t allegiance)
{
    switch (allegiance) {
    case MAP_ALLEGIANCE_SIDE_A: return 1;
    case MAP_ALLEGIANCE_SIDE_B: return 2;
    default: return 5;
    }
}

uint32_t MapActiveQuestMap()
{
    uint32_t map = CONST_MISSION_NONE;
    // The map written by the query counts only when it reports an active quest; otherwise the
    // result is CONST_MISSION_NONE, which matches no real location.
    return CharCliGetActiveQuest(nullptr, nullptr, &map) != 0 ? map : CONST_MISSION_NONE;
}

Vec2 MapMissionArrowPoint(uint32_t mission, const MapRect& content)
{
    const Vec2 unset = {MAP_UNSET, MAP_UNSET};
    if (mission == CONST_MISSION_NONE || MapRectIsEmpty(content)) return unset;
    const ConstMissionRecord* const m = ConstGetMission(mission);
    if (m->value1 != MsCliGetMapWord1()) return unset;
    // One non-zero coordinate is enough for the position to count. Since y grows south,
    // subtracting the rise moves the point up: (200, 300) gives (200, 265).
    if (m->point[0] != 0 || m->point[1] != 0) return Vec2{float(m->point[0]), float(m->point[1]) - MAP_ARROW_RISE};
    const MapRect area = MapMissionArea(mission);
    if (MapRectIsZero(area)) return unset;
    // The halves are taken in integers before the conversion: left 10 and right 15 give 12, not
    // 12.5.
    return Vec2{float((area.left + area.right) / 2), float((area.top + area.bottom) / 2)};
}

uint32_t MapShowsRouteDots(uint32_t instanceType, uint32_t flags)
{
    return instanceType != 0 && (flags & MAP_MISSION_FLAG_OWN_IMAGE) == 0 ? 1 : 0;
}

bool MapUsesOwnImage()
{
    if (MsCliIsObserving()) return true;
    const ConstMissionRecord* const m = CurrentMission();
    // The null test must stay first, since the current map may have no record; observing is
    // answered above without needing one.
    return m != nullptr && m->fileId2 != 0 && (m->flags & MAP_MISSION_FLAG_OWN_IMAGE) != 0 &&
           MsCliGetInstanceType() != 0;
}

bool MapFlagsAvailable()
{
    if (MsCliGetInstanceType() == 0) return false;
    // Activated heroes are enough by themselves; the party's member count is asked only when flag
    // 7 is set.
    return CharCliGetActiveHeroCount() != 0 || (PyCliIsFlag7() && PyCliGetPartyMemberCount(0) != 0);
}
