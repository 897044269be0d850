// GmHeroCommander: hero slots and ordinals over the party client's hero list.
#include "Products/Kv/GameView/GmHeroCommander.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"

namespace {

// The entries stay sorted by ascending hero, one per hero, and mirror heroSlots: a used slot holds
// the hero whose entry names that slot. Adding or dropping a hero must change both. The functions
// that return an entry point into this vector, so the pointer lasts only until the next insert or
// erase.
std::vector<GmHeroEntry>& Entries()
{
    return GmContextGet()->heroes;
}

// Binary search for the first entry not below hero, which is also where a new one must be
// inserted. With heroes 4 and 9, asking for 7 yields the entry of 9, so callers compare the hero
// before using the result.
std::vector<GmHeroEntry>::iterator Place(uint32_t hero)
{
    std::vector<GmHeroEntry>& entries = Entries();
    return std::lower_bound(entries.begin(), entries.end(), hero,
                            [](const GmHeroEntry& entry, uint32_t key) { return entry.hero < key; });
}

// The own player's heroes in party order; with cap at most one per slot.
std::vector<uint32_t> OwnHeroes(bool cap)
{
    std::vector<uint32_t> heroes;
    const uint32_t own = MsCliGetOwnPlayerNumber();
    const uint32_t count = PyCliGetPartyHeroCount(0);
    for (uint32_t k = 0; k < count; ++k) {
        const PyCliHero* const entry = PyCliGetPartyHero(0, k);
        if (entry == nullptr || entry->owner != own)
            continue;
        if (cap && heroes.size() == GM_HERO_SLOTS) {
            LogMsg(LOG_LEVEL_ERROR, "GmHeroCommander: the party lists more than %u heroes of the player; hero %u is left out",
                   GM_HERO_SLOTS, entry->agent);
            continue;
        }
        heroes.push_back(entry->agent);
    }
    return heroes;
}

// The window record that remembers whether slot's commander window was open.
uint32_t WindowRecord(uint32_t slot)
{
    // Slots 0-2 give records 50-52 and slots 3-6 give 93-96; the two ranges do not adjoin.
    return slot < 3 ? slot + 50 : slot + 90;
}

} // namespace

int32_t GmHeroCommanderOrdinal(uint32_t hero)
{
    const std::vector<uint32_t> heroes = OwnHeroes(false);
    const auto it = std::find(heroes.begin(), heroes.end(), hero);
    return it != heroes.end() ? static_cast<int32_t>(it - heroes.begin()) : -1;
}

GmHeroEntry* GmHeroCommanderGetOrAdd(uint32_t hero)
{
    if (GmHeroEntry* const entry = GmHeroCommanderFind(hero))
        return entry;
    GmContext* const context = GmContextGet();
    uint32_t slot = 0;
    // Zero marks a free slot, so a hero number must be nonzero. Other heroes keep their slots when
    // one is freed, and the gap is filled first.
    while (slot < GM_HERO_SLOTS && context->heroSlots[slot] != 0)
        ++slot;
    if (slot == GM_HERO_SLOTS) {
        LogMsg(LOG_LEVEL_ERROR, "GmHeroCommander: no free slot for hero %u; ignored", hero);
        return nullptr;
    }
    context->heroSlots[slot] = hero;
    // The ordinal stays -1 until the caller sets it.
    return &*Entries().insert(Place(hero), GmHeroEntry{-1, slot, hero});
}

GmHeroEntry* GmHeroCommanderAdd(uint32_t hero)
{
    // Looked up before an entry is made, so a hero outside the party list takes no slot.
    const int32_t ordinal = GmHeroCommanderOrdinal(hero);
    if (ordinal < 0) {
        LogMsg(LOG_LEVEL_ERROR, "GmHeroCommander: hero %u is not among the player's heroes in the party; ignored", hero);
        return nullptr;
    }
    GmHeroEntry* const entry = GmHeroCommanderGetOrAdd(hero);
    if (entry != nullptr)
        entry->ordinal = ordinal;
    return entry;
}

void GmHeroCommanderRemove(uint32_t hero)
{
    GmContext* const context = GmContextGet();
    const auto it = Place(hero);
    if (it == Entries().end() || it->hero != hero)
        return;
    ED_ASSERT(it->slot < GM_HERO_SLOTS);
    context->heroSlots[it->slot] = 0;
    // Copied out because the erase invalidates the iterator.
    const int32_t removed = it->ordinal;
    Entries().erase(it);
    for (GmHeroEntry& entry : Entries()) {
        // Removing ordinal 1 from 0, 1, 2, 3 leaves 0 alone and turns 2 and 3 into 1 and 2.
        if (entry.ordinal <= removed)
            continue;
        --entry.ordinal;
        const ChCliHeroPoolEntry* const data = CharCliFindHeroData(entry.hero);
        if (data == nullptr || data->agentId == 0) {
            LogMsg(LOG_LEVEL_ERROR, "GmHeroCommander: hero %u has no hero data or agent; its windows keep their titles", entry.hero);
            continue;
        }
        FrUiBroadcast<UI_MSG_HERO_TITLES>({data->agentId});
    }
}

void GmHeroCommanderSync()
{
    GmContext* const context = GmContextGet();
    const std::vector<uint32_t> heroes = OwnHeroes(true);
    std::vector<GmHeroEntry>& entries = Entries();
    // Runs backwards so an erase shifts only entries already checked. Dropping comes before
    // adding, so that with all slots taken a newcomer can use the slot of a hero who left.
    for (size_t i = entries.size(); i-- > 0;) {
        if (std::find(heroes.begin(), heroes.end(), entries[i].hero) != heroes.end())
            continue;
        ED_ASSERT(entries[i].slot < GM_HERO_SLOTS);
        context->heroSlots[entries[i].slot] = 0;
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (size_t ordinal = 0; ordinal < heroes.size(); ++ordinal) {
        GmHeroEntry* const entry = GmHeroCommanderGetOrAdd(heroes[ordinal]);
        if (entry == nullptr)
            continue;
        entry->ordinal = static_cast<int32_t>(ordinal);
        // Checked for each listed hero on every sync, not just for newly added ones.
        if (PrefIsWindowShown(WindowRecord(entry->slot)) != 0)
            FrUiBroadcast<UI_MSG_HERO_WINDOW_OPEN>(entry->hero);
    }
}

GmHeroEntry* GmHeroCommanderFind(uint32_t hero)
{
    const auto it = Place(hero);
    return it != Entries().end() && it->hero == hero ? &*it : nullptr;
}

GmHeroEntry* GmHeroCommanderBySlot(uint32_t slot)
{
    if (slot >= GM_HERO_SLOTS)
        return nullptr;
    const uint32_t hero = GmContextGet()->heroSlots[slot];
    return hero != 0 ? GmHeroCommanderFind(hero) : nullptr;
}

GmHeroEntry* GmHeroCommanderNext(uint32_t* cursor)
{
    GmContext* const context = GmContextGet();
    while (*cursor < GM_HERO_SLOTS) {
        // The cursor moves past the slot before returning. Starting at 0 with slots 0 and 2 used,
        // the calls leave it at 1, then 3, then 7 with null.
        const uint32_t slot = (*cursor)++;
        if (context->heroSlots[slot] == 0)
            continue;
        GmHeroEntry* const entry = GmHeroCommanderFind(context->heroSlots[slot]);
        ED_ASSERT(entry != nullptr);
        return entry;
    }
    return nullptr;
}
