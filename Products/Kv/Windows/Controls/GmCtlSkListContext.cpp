// GmCtlSkListContext: the skill lists' group states per agent (see the header).
#include "Products/Kv/Windows/Controls/GmCtlSkListContext.h"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstAttrib.h"

namespace {

// Keeps, for each agent with a slot, a map of group states that have departed from their default
// and a bitmap of the attributes last seen with points. Reads fall back to DefaultState when a key
// is not stored. Attribute refreshes compare the game state with the bitmap and go on to SetState
// only when the two differ, while a player's toggle writes the map directly and leaves the bitmap
// alone. Both ways of changing a state end in Broadcast. The table must be built by the init call
// first; until then, lookups yield defaults and changes are dropped.
constexpr const char* kModule = "GmCtlSkListContext";
constexpr uint32_t kKinds = 5;       // list kinds 0-4; 5 means none
constexpr uint32_t kSortKeys = 8;
constexpr uint32_t kDeckBuilder = 1;
constexpr uint32_t kSortByAttribute = 0;
constexpr uint32_t kHeroes = GMCTL_SKLIST_CONTEXT_SLOTS - 1;

// The key's three words hashed as their bytes (FNV-1a).
struct KeyHash {
    // Hashing raw bytes works because the key is three uint32_t words without padding, so equal
    // keys have equal bytes. A narrower field that brought in padding could give equal keys
    // different hashes and make lookups miss.
    size_t operator()(const GmCtlSkListStateKey& k) const
    {
        uint8_t bytes[sizeof k];
        std::memcpy(bytes, &k, sizeof k);
        uint32_t h = 2166136261u;
        for (const uint8_t b : bytes) h = (h ^ b) * 16777619u;
        return h;
    }
};

// A key enters the map when its state first leaves the default and stays there afterwards, even if
// the state returns to the default. Only clearing or freeing the slots removes it.
struct Slot {
    std::unordered_map<GmCtlSkListStateKey, uint32_t, KeyHash> states;   // 1 expanded, 0 collapsed
    std::vector<uint32_t> attributes;   // bit n: the agent has points in attribute n
};

std::unique_ptr<std::array<Slot, GMCTL_SKLIST_CONTEXT_SLOTS>> g_slots;
std::atomic<bool> g_loggedMissing{false};

std::array<Slot, GMCTL_SKLIST_CONTEXT_SLOTS>* Slots()
{
    // The exchange lets the error through once per run, since nothing sets the flag back to false.
    if (g_slots == nullptr && !g_loggedMissing.exchange(true))
        LogMsg(LOG_LEVEL_ERROR, "%s: used before it was built; every group keeps its default state", kModule);
    return g_slots.get();
}

// The collapsed default agrees with an empty attribute bitmap: a fresh slot has no points recorded
// and its attribute groups closed, so a refresh has to act only on attributes that have points.
uint32_t DefaultState(const GmCtlSkListStateKey& key)
{
    return key.kind == kDeckBuilder && key.sortKey == kSortByAttribute && key.group < CONST_ATTRIBUTE_COUNT ? 0 : 1;
}

// Kind 5 (none) fails this check, so a caller that accepts it has to answer before calling here.
void CheckKey(const GmCtlSkListStateKey& key)
{
    ED_ASSERT_MSG(key.kind < kKinds && key.sortKey < kSortKeys, "GmCtlSkListContext: list kind or sort key out of range");
}

// The agent's slot record, or null (logged) for an agent without one.
Slot* SlotOf(uint32_t agent, const char* what)
{
    auto* slots = Slots();
    if (slots == nullptr) return nullptr;
    const uint32_t n = GmCtlSkListAgentSlot(agent);
    if (n == GMCTL_SKLIST_NO_SLOT) {
        // The owners take their agent from the game state, which may have
        // let the hero go meanwhile: such an agent keeps the defaults.
        LogMsg(LOG_LEVEL_ERROR, "%s: %s for agent %u, which is neither the own character nor an activated hero", kModule, what, agent);
        return nullptr;
    }
    return &(*slots)[n];
}

void Broadcast(uint32_t agent, const GmCtlSkListStateKey& key, uint32_t state)
{
    const uint32_t words[5] = {agent, key.kind, key.sortKey, key.group, state};
    FrUiBroadcast<GMCTL_SKLIST_UI_GROUP_STATE>(words);
}

void SetState(Slot* slot, uint32_t agent, const GmCtlSkListStateKey& key, uint32_t state)
{
    CheckKey(key);
    auto it = slot->states.find(key);
    if (it == slot->states.end()) {
        // An unstored key already has its default state, so asking for that state neither grows
        // the map nor broadcasts.
        if (state == DefaultState(key)) return;
        // The default goes in first so that the comparison below sees a real difference and the
        // change is broadcast.
        it = slot->states.emplace(key, DefaultState(key)).first;
    }
    if (it->second == state) return;
    it->second = state;
    Broadcast(agent, key, state);
}

// Words past the end of the vector read as 0, which lets SetBit drop trailing zero words.
bool Bit(const Slot& slot, uint32_t n)
{
    return n / 32 < slot.attributes.size() && (slot.attributes[n / 32] & (1u << (n % 32))) != 0;
}

// Attribute 45 lives in word 1, bit 13: setting it grows an empty vector to two words. Clearing it
// empties word 1, which is then dropped, and word 0 goes too if it is 0.
void SetBit(Slot* slot, uint32_t n, bool on)
{
    if (on) {
        if (slot->attributes.size() <= n / 32) slot->attributes.resize(n / 32 + 1, 0);
        slot->attributes[n / 32] |= 1u << (n % 32);
        return;
    }
    if (n / 32 < slot->attributes.size()) slot->attributes[n / 32] &= ~(1u << (n % 32));
    while (!slot->attributes.empty() && slot->attributes.back() == 0) slot->attributes.pop_back();
}

void RefreshAttribute(Slot* slot, uint32_t agent, uint32_t n)
{
    const ChCliAttribRecord* record = CharCliGetAttribute(agent, n);
    const bool has = record != nullptr && record->level != 0;
    // Only a crossing of zero gets past this line. A level going from 3 to 5 leaves the group as
    // it is, so a state the player chose by hand survives.
    if (Bit(*slot, n) == has) return;
    // The bit is stored even when SetState then finds the group already in the wanted state, for
    // instance opened by hand, so the next crossing is still noticed.
    SetBit(slot, n, has);
    SetState(slot, agent, GmCtlSkListStateKey{kDeckBuilder, kSortByAttribute, n}, has ? 1 : 0);
}

void RefreshSlot(Slot* slot, uint32_t agent)
{
    for (uint32_t n = CONST_ATTRIBUTE_COUNT; n-- > 0;) RefreshAttribute(slot, agent, n);
}

} // namespace

uint32_t GmCtlSkListAgentSlot(uint32_t agent)
{
    // Agent 0 has to be ruled out first, because the own agent id can itself be 0 and would then
    // match slot 0.
    if (agent == 0) return GMCTL_SKLIST_NO_SLOT;
    if (agent == CharCliGetPlayerAgentId()) return 0;
    const ChCliActiveHero* hero = CharCliFindHero(agent);
    // Heroes 0 to 37 take slots 1 to 38. The bound keeps hero 38 from producing 39, one past the
    // last slot.
    return hero != nullptr && hero->hero < kHeroes ? hero->hero + 1 : GMCTL_SKLIST_NO_SLOT;
}

uint32_t GmCtlSkListContextGetState(uint32_t agent, uint32_t kind, uint32_t sortKey, uint32_t group)
{
    // Answered before CheckKey, which would assert on kind 5.
    if (agent == 0 || kind == kKinds) return 1;
    const GmCtlSkListStateKey key{kind, sortKey, group};
    CheckKey(key);
    const Slot* slot = SlotOf(agent, "a group state asked");
    if (slot == nullptr) return DefaultState(key);
    const auto it = slot->states.find(key);
    return it != slot->states.end() ? it->second : DefaultState(key);
}

void GmCtlSkListContextToggle(uint32_t agent, uint32_t kind, uint32_t sortKey, uint32_t group)
{
    const GmCtlSkListStateKey key{kind, sortKey, group};
    CheckKey(key);
    Slot* slot = SlotOf(agent, "a group toggled");
    if (slot == nullptr) return;
    auto it = slot->states.find(key);
    if (it == slot->states.end()) it = slot->states.emplace(key, DefaultState(key)).first;
    it->second = it->second != 0 ? 0 : 1;
    Broadcast(agent, key, it->second);
}

void GmCtlSkListContextOnAttribute(uint32_t agent, uint32_t attribute)
{
    if (attribute >= CONST_ATTRIBUTE_COUNT) {
        // The attribute comes with a server record.
        LogMsg(LOG_LEVEL_ERROR, "%s: attribute %u of agent %u is beyond the table", kModule, attribute, agent);
        return;
    }
    auto* slots = Slots();
    // The slot is looked up directly instead of through SlotOf, so a change for an agent without a
    // slot is ignored without a log line.
    const uint32_t n = GmCtlSkListAgentSlot(agent);
    if (slots == nullptr || n == GMCTL_SKLIST_NO_SLOT) return;
    RefreshAttribute(&(*slots)[n], agent, attribute);
}

void GmCtlSkListContextRefreshAgent(uint32_t agent)
{
    if (Slot* slot = SlotOf(agent, "a refresh"); slot != nullptr) RefreshSlot(slot, agent);
}

void GmCtlSkListContextRefreshAll()
{
    if (const uint32_t own = CharCliGetPlayerAgentId(); own != 0) GmCtlSkListContextRefreshAgent(own);
    uint32_t cursor = 0;
    while (const ChCliActiveHero* hero = CharCliNextActiveHero(&cursor)) GmCtlSkListContextRefreshAgent(hero->agent);
}

void GmCtlSkListContextRefreshParty(const PyCliHero* hero)
{
    if (hero != nullptr && hero->owner == MsCliGetOwnPlayerNumber()) GmCtlSkListContextRefreshAgent(hero->agent);
}

void GmCtlSkListContextClear()
{
    if (g_slots == nullptr) return;
    // Goes without a broadcast. The bitmap is emptied along with the states, so the next refresh
    // treats each attribute with points as a new crossing and opens its group again.
    for (Slot& slot : *g_slots) slot = Slot{};
}

void GmCtlSkListContextInit()
{
    ED_ASSERT_MSG(g_slots == nullptr, "GmCtlSkListContext: built twice");
    g_slots = std::make_unique<std::array<Slot, GMCTL_SKLIST_CONTEXT_SLOTS>>();
}

void GmCtlSkListContextFree() { g_slots.reset(); }
