// The character client's companions: the pet table and the hero store (the
// account's hero pool and the activated heroes). Server messages add, change
// and remove entries; every change is announced with a UI message. What the
// server gets wrong (adding twice, changing what is not there) is logged and
// leaves the stores unchanged.
#include "Products/Kv/State/ChCliHero.h"

#include "Base/rtl/Log.h"
#include "Engine/Model/ModelComposite.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/ItCliInt.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/Text/ConstCostume.h"

#include <algorithm>
#include <cstring>

namespace {

// Bit 0 of a pool entry's flags, the only flag bit this code sets, clears or tests.
constexpr uint32_t kDisabled = 1;
// Longest hero name that CopyName takes over, in char16_t units.
constexpr uint32_t kNameMax = 19;

// Binary search for the first entry whose key is not below key. It needs the list ascending by
// that key, so inserts must go to the place it returns. The result is either the entry or the spot
// it would take, and callers must compare the key themselves: with keys 3, 7, 9, a search for 7
// gives 7, a search for 8 gives 9, and a search for 10 gives end().
template <typename T, typename Key>
typename std::vector<T>::iterator Place(std::vector<T>& list, uint32_t key, Key keyOf)
{
    return std::lower_bound(list.begin(), list.end(), key,
                            [keyOf](const T& entry, uint32_t k) { return keyOf(entry) < k; });
}

// The sort keys of the three lists: pets and activated heroes go by agent, the pool by hero id.
// Writing to a key field in place would break the order that Place depends on.
uint32_t PetKey(const ChCliPet& pet) { return pet.agent; }
uint32_t ActiveKey(const ChCliActiveHero& hero) { return hero.agent; }
uint32_t PoolKey(const ChCliHeroPoolEntry& entry) { return entry.heroId; }

ChCliContext* Ctx() { return ChCliGetContext(); }

// Ends the activation of hero's agent: its pool entry forgets the agent, the
// activated entry goes, and a copy of it is announced.
void Deactivate(ChCliContext* context, std::vector<ChCliActiveHero>::iterator it)
{
    // The copy has to come before the erase, which invalidates the iterator; the pool lookup, the
    // log and the message all still need the entry's values.
    const ChCliActiveHero copy = *it;
    context->activeHeroes.erase(it);
    // The hero itself stays in the pool, and agentId 0 marks it as having no agent. If the pool
    // entry is missing, that is logged and the deactivation is still announced.
    if (ChCliHeroPoolEntry* const entry = ChCliHeroFindData(context, copy.hero))
        entry->agentId = 0;
    else
        LogMsg(LOG_LEVEL_ERROR, "HeroDeactivate (agent %u): hero %u is no longer in the hero pool", copy.agent, copy.hero);
    StateMsgSend<UI_MSG_HERO_DEACTIVATED>(copy);
}

void CopyName(ChCliHeroPoolEntry* entry, const char16_t* name)
{
    // Clearing the whole array first keeps the tail of a longer old name from showing behind a
    // shorter new one, and supplies the zeros after the copied units, since the loop stops before
    // copying the terminator. A null name therefore leaves an empty one.
    std::memset(entry->name, 0, sizeof(entry->name));
    // The length is tested before name[i] is read, so at most 19 units are looked at; a name of 25
    // units is cut to its first 19.
    for (uint32_t i = 0; name != nullptr && i < kNameMax && name[i] != 0; ++i)
        entry->name[i] = name[i];
}

} // namespace

// Item id 0, a missing item context and an unknown item all give the all-zero look, so callers can
// test fileId for 0 instead of handling each case.
ChCliLookItem ChCliLookOfItem(uint32_t item)
{
    ItCliContext* const items = ItCliCtx();
    const ItemClient::CItem* const found = item != 0 && items != nullptr ? ItCliFindItem(items, item) : nullptr;
    if (found == nullptr)
        return ChCliLookItem{0, 0, 0};
    return ChCliLookItem{found->modelFileId, found->modelFlags, found->modelValue};
}

// Pets -----------------------------------------------------------------------------

ChCliPet* ChCliPetFind(ChCliContext* context, uint32_t agent)
{
    const auto it = Place(context->pets, agent, PetKey);
    // The pointer goes into the vector, so it holds only until the next pet is added or removed.
    return it != context->pets.end() && it->agent == agent ? &*it : nullptr;
}

// A second add for the same agent keeps the first record untouched and sends no message.
void PetAdd(uint32_t agent, uint32_t owner, const char16_t* name, uint32_t value1, uint32_t value2, uint32_t aiMode)
{
    ChCliContext* const context = Ctx();
    if (context == nullptr)
        return;
    const auto it = Place(context->pets, agent, PetKey);
    if (it != context->pets.end() && it->agent == agent) {
        LogMsg(LOG_LEVEL_ERROR, "PetAdd (agent %d, aiMode %d): Pet already added", static_cast<int>(agent), static_cast<int>(aiMode));
        return;
    }
    // Nothing has changed the list since the search, so it is still the right place and the order
    // by agent holds. The last field, the pet's target, starts at 0 until ChCliPetSetTarget fills
    // it.
    context->pets.insert(it, ChCliPet{agent, owner, ChCliOrEmpty(name), value1, value2, aiMode, 0});
    const uint32_t record[2] = {agent, aiMode};
    StateMsgSend<UI_MSG_PET_ADDED>(record);
}

// The context must not be null: unlike PetAdd, which fetches its own, this uses the one it is
// given unchecked.
void ChCliPetRemove(ChCliContext* context, uint32_t agent)
{
    const auto it = Place(context->pets, agent, PetKey);
    if (it == context->pets.end() || it->agent != agent) {
        LogMsg(LOG_LEVEL_ERROR, "PetRemove (agent %d): Pet not added", static_cast<int>(agent));
        return;
    }
    context->pets.erase(it);
    // The entry is already gone at this point, so the message carries just the agent id and a
    // receiver can no longer look the pet up.
    StateMsgSend<UI_MSG_PET_REMOVED>(agent);
}

void PetRename(uint32_t agent, const char16_t* name)
{
    ChCliContext* const context = Ctx();
    // A missing context and an unknown pet end in the same log line below.
    ChCliPet* const pet = context != nullptr ? ChCliPetFind(context, agent) : nullptr;
    if (pet == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "PetRename (agent %d): Pet data not reported", static_cast<int>(agent));
        return;
    }
    pet->name = ChCliOrEmpty(name);
    StateMsgSend<UI_MSG_PET_RENAMED>(agent);
}

void ChCliPetSetAiMode(ChCliContext* context, uint32_t agent, uint32_t mode)
{
    // An agent without a pet is passed over silently. The message goes out even when the mode is
    // the one already stored.
    if (ChCliPet* const pet = ChCliPetFind(context, agent)) {
        pet->aiMode = mode;
        const uint32_t record[2] = {agent, mode};
        StateMsgSend<UI_MSG_PET_AI_MODE>(record);
    }
}

void ChCliPetSetTarget(ChCliContext* context, uint32_t agent, uint32_t target)
{
    if (ChCliPet* const pet = ChCliPetFind(context, agent)) {
        pet->target = target;
        const uint32_t record[2] = {agent, target};
        StateMsgSend<UI_MSG_PET_TARGET>(record);
    }
}

uint32_t ChCliPetGet(ChCliContext* context, uint32_t agent, ChCliPetEntry* out)
{
    // When there is no context or no such pet, the answer is 0 and out is left unwritten, so
    // callers must check the result before reading it.
    const ChCliPet* const pet = context != nullptr ? ChCliPetFind(context, agent) : nullptr;
    if (pet == nullptr)
        return 0;
    *out = ChCliPetEntry{pet->agent, pet->owner, pet->name.c_str(), pet->value1, pet->value2, pet->aiMode, pet->target};
    return 1;
}

// Heroes ----------------------------------------------------------------------------

ChCliActiveHero* ChCliHeroFind(ChCliContext* context, uint32_t agent)
{
    const auto it = Place(context->activeHeroes, agent, ActiveKey);
    // As with pets, the pointer is good only until a hero is activated or deactivated.
    return it != context->activeHeroes.end() && it->agent == agent ? &*it : nullptr;
}

ChCliHeroPoolEntry* ChCliHeroFindData(ChCliContext* context, uint32_t hero)
{
    const auto it = Place(context->heroPool, hero, PoolKey);
    // The pointer holds only until the next HeroDataAdd inserts into the pool.
    return it != context->heroPool.end() && it->heroId == hero ? &*it : nullptr;
}

// lookItems and lookValues are each either null, read as five zeros, or at least five values long.
// The name is used only when customLook is not 0.
void HeroDataAdd(uint32_t hero, uint32_t level, uint32_t value3, uint32_t value4, uint32_t value5, uint32_t value6,
                 uint32_t value7, uint32_t disabled, uint32_t customLook, const uint32_t* lookItems,
                 const uint32_t* lookValues, const char16_t* name)
{
    ChCliContext* const context = Ctx();
    if (context == nullptr)
        return;
    const auto it = Place(context->heroPool, hero, PoolKey);
    if (it != context->heroPool.end() && it->heroId == hero) {
        LogMsg(LOG_LEVEL_ERROR, "HeroDataAdd (hero %d, level %d): Hero already added", static_cast<int>(hero), static_cast<int>(level));
        return;
    }
    ChCliHeroPoolEntry entry{};
    entry.heroId = hero;
    entry.level = level;
    entry.value3 = value3;
    entry.value4 = value4;
    entry.value5 = value5;
    entry.value6 = value6;
    entry.value7 = value7;
    // Any nonzero value collapses to the single bit: 4 is stored as 1.
    entry.flags = disabled != 0 ? kDisabled : 0;
    entry.customLook = customLook;
    for (int i = 0; i < 5; ++i) {
        entry.lookItems[i] = lookItems != nullptr ? lookItems[i] : 0;
        entry.lookValues[i] = lookValues != nullptr ? lookValues[i] : 0;
    }
    if (customLook != 0)
        CopyName(&entry, name);
    const auto placed = context->heroPool.insert(it, entry);
    // The insert may have moved the vector's storage, so the message uses the iterator it
    // returned; the old one is no longer valid.
    StateMsgSend<UI_MSG_HERO_DATA_ADDED>(*placed);
}

// Links the two stores in both directions: the pool entry gets the agent, the activated entry the
// hero id. Both checks come before the first write, so a refused activation leaves neither store
// half changed.
void HeroActivate(uint32_t hero, uint32_t agent, uint32_t inventory, uint32_t aiMode)
{
    ChCliContext* const context = Ctx();
    if (context == nullptr)
        return;
    const auto it = Place(context->activeHeroes, agent, ActiveKey);
    if (it != context->activeHeroes.end() && it->agent == agent) {
        LogMsg(LOG_LEVEL_ERROR, "HeroActivate (hero %d, agent %d, inventoryId %d, aiMode %d): Hero already activated",
               static_cast<int>(hero), static_cast<int>(agent), static_cast<int>(inventory), static_cast<int>(aiMode));
        return;
    }
    // This lookup only reads the pool, so the insertion place found above in activeHeroes stays
    // valid for the insert below.
    ChCliHeroPoolEntry* const entry = ChCliHeroFindData(context, hero);
    if (entry == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "HeroActivate (hero %d, agent %d): Hero not in hero pool", static_cast<int>(hero),
               static_cast<int>(agent));
        return;
    }
    entry->agentId = agent;
    const auto placed = context->activeHeroes.insert(
        it, ChCliActiveHero{hero, agent, inventory, aiMode, CHCLI_UNSET, CHCLI_UNSET, 0, 0, 0});
    StateMsgSend<UI_MSG_HERO_ACTIVATED>(*placed);
}

void HeroDeactivate(uint32_t agent)
{
    ChCliContext* const context = Ctx();
    if (context == nullptr)
        return;
    const auto it = Place(context->activeHeroes, agent, ActiveKey);
    if (it == context->activeHeroes.end() || it->agent != agent) {
        LogMsg(LOG_LEVEL_ERROR, "HeroDeactivate (agent %d): Hero not activated", static_cast<int>(agent));
        return;
    }
    Deactivate(context, it);
}

// Does the same as HeroDeactivate, except that an agent without an activated hero is no error and
// goes unlogged.
void ChCliHeroRemoveAgent(ChCliContext* context, uint32_t agent)
{
    const auto it = Place(context->activeHeroes, agent, ActiveKey);
    if (it != context->activeHeroes.end() && it->agent == agent)
        Deactivate(context, it);
}

namespace {

// The message id is a template parameter because StateMsgSend takes it as a template argument;
// this lets enabling and disabling share one body.
template <uint32_t Id>
void SetDisabled(uint32_t hero, bool disabled, const char* name)
{
    ChCliContext* const context = Ctx();
    ChCliHeroPoolEntry* const entry = context != nullptr ? ChCliHeroFindData(context, hero) : nullptr;
    if (entry == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "%s (hero %d): Hero not in hero pool", name, static_cast<int>(hero));
        return;
    }
    // Touches bit 0 and keeps the rest: flags 6 become 7 when disabled and 6 again when enabled.
    entry->flags = disabled ? entry->flags | kDisabled : entry->flags & ~kDisabled;
    StateMsgSend<Id>(*entry);
}

} // namespace

void HeroDisable(uint32_t hero) { SetDisabled<UI_MSG_HERO_DISABLED>(hero, true, "HeroDisable"); }
void HeroEnable(uint32_t hero) { SetDisabled<UI_MSG_HERO_ENABLED>(hero, false, "HeroEnable"); }

void HeroSetValue6(uint32_t hero, uint32_t value)
{
    ChCliContext* const context = Ctx();
    // An unknown hero is ignored without a log, unlike in SetDisabled.
    if (ChCliHeroPoolEntry* const entry = context != nullptr ? ChCliHeroFindData(context, hero) : nullptr) {
        entry->value6 = value;
        StateMsgSend<UI_MSG_HERO_VALUE6>(*entry);
    }
}

void ChCliHeroSetAiMode(ChCliContext* context, uint32_t agent, uint32_t mode)
{
    if (ChCliActiveHero* const hero = ChCliHeroFind(context, agent)) {
        hero->aiMode = mode;
        StateMsgSend<UI_MSG_HERO_AI_MODE>(*hero);
    }
}

void ChCliHeroSetTarget(ChCliContext* context, uint32_t agent, uint32_t target)
{
    if (ChCliActiveHero* const hero = ChCliHeroFind(context, agent)) {
        hero->target = target;
        StateMsgSend<UI_MSG_HERO_TARGET>(*hero);
    }
}

void CommandMoveToPoint(uint32_t agent, const ChCliPos* point)
{
    // point must not be null even for an agent that has no hero, because the error log reads its
    // coordinates too.
    ChCliContext* const context = Ctx();
    ChCliActiveHero* const hero = context != nullptr ? ChCliHeroFind(context, agent) : nullptr;
    if (hero == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "CommandMoveToPoint (agent %d, point %f, %f): Hero not activated", static_cast<int>(agent),
               static_cast<double>(point->x), static_cast<double>(point->y));
        return;
    }
    hero->commandX = point->x;
    hero->commandY = point->y;
    hero->commandPlane = point->plane;
    hero->commandValue = 0;
    StateMsgSend<UI_MSG_HERO_COMMAND_POINT>(StateMsgHeroPoint{agent, point->x, point->y, point->plane, 0});
}

void ChCliHeroSetLevel(ChCliContext* context, uint32_t agent, uint32_t level)
{
    // The level is kept in the pool, which is keyed by hero id, so the agent is first resolved to
    // its activated entry and then to the pool entry. No UI message is sent for this change.
    const ChCliActiveHero* const hero = ChCliHeroFind(context, agent);
    if (hero == nullptr)
        return;
    if (ChCliHeroPoolEntry* const entry = ChCliHeroFindData(context, hero->hero))
        entry->level = level;
    else
        LogMsg(LOG_LEVEL_ERROR, "HeroSetLevelByAgent (agent %u): hero %u is no longer in the hero pool", agent, hero->hero);
}

// Look 0 clears the custom look and its items but leaves the name. Any other value dresses the
// hero as the own character is equipped now: the worn items first, then costume pieces over them,
// then the own player's name. It sends no UI message.
void HeroSetCustomLook(uint32_t hero, uint32_t look)
{
    ChCliContext* const context = Ctx();
    ChCliHeroPoolEntry* const entry = context != nullptr ? ChCliHeroFindData(context, hero) : nullptr;
    if (entry == nullptr)
        return;
    entry->customLook = look;
    // Done before the early return, so that dropping a custom look leaves no old items behind.
    std::fill(std::begin(entry->lookItems), std::end(entry->lookItems), 0u);
    std::fill(std::begin(entry->lookValues), std::end(entry->lookValues), 0u);
    if (look == 0)
        return;
    // The own character's items of slots 2-6 give look items 0-4.
    const uint32_t inventory = ItCliGetOwnInventoryId();
    // Indexed directly by equipment slot, hence nine places for slots up to 8; places 0 and 1 stay
    // unused. Slots 7 and 8 are read for the costume steps further down.
    ChCliLookItem slots[9] = {};
    for (uint32_t slot = 2; slot <= 8; ++slot) {
        uint32_t usable = 0;
        slots[slot] = ChCliLookOfItem(ItCliGetEquippedItem(inventory, slot, &usable));
    }
    for (uint32_t i = 0; i < 5; ++i) {
        // Packs the file id into the low bits and the flags from bit 16 up: file id 0x1234 with
        // flags 2 gives 0x21234.
        entry->lookItems[i] = slots[i + 2].fileId | (slots[i + 2].flags << 16);
        entry->lookValues[i] = slots[i + 2].value;
    }
    const uint32_t primary = ChCliProfessionGetPrimary(ChCliOwnAgent(context));
    // Primary professions count from 1 and columns from 0, so profession 3 reads column 2. A value
    // of 0 or one past the last column falls back to column 0, which keeps the table index in
    // range.
    const uint32_t column = primary >= 1 && primary <= CONST_COSTUME_COLUMN_COUNT ? primary - 1 : 0;
    const uint32_t visibility = context->visibility;
    // Slot 7 replaces worn items only if its visibility bit is set, it holds an item with a file
    // id and that file id has a costume set; otherwise the looks from slots 2-6 stand.
    if ((visibility & 0x10) != 0 && slots[7].fileId != 0) {
        if (const uint32_t set = ConstGetCostumeSetValue(slots[7].fileId, 0)) {
            // The two tables are read in pairs: set piece 3 goes to look item 0, piece 1 to 1,
            // piece 0 to 3 and piece 2 to 4. Look item 2 is left out because it belongs to the
            // slot 8 costume.
            static constexpr uint32_t kItem[4] = {0, 1, 3, 4};
            static constexpr uint32_t kPiece[4] = {3, 1, 0, 2};
            for (int i = 0; i < 4; ++i) {
                entry->lookItems[kItem[i]] = ConstGetCostumeSetEntry(set, kPiece[i], column) | (slots[7].flags << 16);
                entry->lookValues[kItem[i]] = slots[7].value;
            }
        }
    }
    // Slot 8 has its own visibility bit and changes look item 2 alone, the one taken from slot 4.
    // The set above never writes that item, so the two steps don't depend on each other's order.
    if ((visibility & 0x40) != 0 && slots[8].fileId != 0) {
        if (const uint32_t costume = ConstGetCostumeValue(slots[8].fileId, 0)) {
            entry->lookItems[2] = ConstGetCostumeEntry(costume, column) | (slots[8].flags << 16);
            entry->lookValues[2] = slots[8].value;
        }
    }
    // An own player number outside the table passes null, which CopyName turns into an empty name.
    CopyName(entry, context->ownPlayer < context->players.size() ? context->players[context->ownPlayer].name.c_str()
                                                                  : nullptr);
}

// Queries ---------------------------------------------------------------------------

const ChCliActiveHero* CharCliNextActiveHero(uint32_t* cursor)
{
    ChCliContext* const context = Ctx();
    // The caller starts the cursor at 0 and calls until null. The cursor is a plain index, so the
    // list must not change during the walk: with agents 10, 20, 30, 40, removing 10 after 20 was
    // returned makes the next call give 40 and skip 30.
    return context != nullptr && *cursor < context->activeHeroes.size() ? &context->activeHeroes[(*cursor)++] : nullptr;
}

const ChCliHeroPoolEntry* CharCliNextHeroData(uint32_t* cursor)
{
    ChCliContext* const context = Ctx();
    return context != nullptr && *cursor < context->heroPool.size() ? &context->heroPool[(*cursor)++] : nullptr;
}

const ChCliActiveHero* CharCliFindHero(uint32_t agent)
{
    ChCliContext* const context = Ctx();
    return context != nullptr ? ChCliHeroFind(context, agent) : nullptr;
}

const ChCliHeroPoolEntry* CharCliFindHeroData(uint32_t hero)
{
    ChCliContext* const context = Ctx();
    return context != nullptr ? ChCliHeroFindData(context, hero) : nullptr;
}

uint32_t CharCliIsHeroDisabled(uint32_t hero)
{
    const ChCliHeroPoolEntry* const entry = CharCliFindHeroData(hero);
    // Gives 1 or 0; a hero missing from the pool reads the same as an enabled one.
    return entry != nullptr ? entry->flags & kDisabled : 0;
}

uint32_t CharCliGetActiveHeroCount()
{
    const ChCliContext* const context = Ctx();
    return context != nullptr ? static_cast<uint32_t>(context->activeHeroes.size()) : 0;
}

uint32_t CharCliGetHeroDataCount()
{
    const ChCliContext* const context = Ctx();
    return context != nullptr ? static_cast<uint32_t>(context->heroPool.size()) : 0;
}

uint32_t CharCliGetHeroLimit()
{
    const ChCliContext* const context = Ctx();
    return context != nullptr ? context->heroLimit : 0;
}

void HeroSetLimit(uint32_t limit)
{
    // The limit is only stored for CharCliGetHeroLimit; HeroDataAdd and HeroActivate do not
    // consult it.
    if (ChCliContext* const context = Ctx(); context != nullptr)
        context->heroLimit = limit;
}

uint32_t CharCliNextPet(uint32_t* cursor)
{
    const ChCliContext* const context = Ctx();
    // Hands out the agent id instead of a pointer, with 0 marking the end; ChCliPetGet gives the
    // rest of the pet's data.
    return context != nullptr && *cursor < context->pets.size() ? context->pets[(*cursor)++].agent : 0;
}

// Mercenaries --------------------------------------------------------------------------

void CharCliReleaseMercenary(uint32_t hero)
{
    // The local pool entry is disabled and stripped of its look before the two requests are sent,
    // without waiting for an answer.
    HeroDisable(hero);
    HeroSetCustomLook(hero, 0);
    CharCliSendKickHero(hero);
    // 0 stands for no character here; CharCliAssignMercenary sends character numbers shifted up by
    // one to keep it free.
    CharCliSendMercenary(hero, 0);
}

namespace {

// The own character's packed appearance word: the local player composite's,
// or, while there is none, the one the server gave the own player's record.
uint32_t OwnAppearance()
{
    CompositeEquipment equipment{};
    // An appearance of 0 counts as none, so the player record is tried even when the composite
    // call itself succeeds.
    if (CompositeGetEquipment(nullptr, &equipment) != 0 && equipment.appearance != 0)
        return equipment.appearance;
    const ChCliContext* const context = ChCliGetContext();
    // Player number 0 means the own player is not known yet; the size check covers a number whose
    // record has not been stored.
    if (context == nullptr || context->ownPlayer == 0 || context->ownPlayer >= context->players.size())
        return 0;
    return context->players[context->ownPlayer].appearance;
}

} // namespace

void CharCliAssignMercenary(uint32_t hero, uint32_t character)
{
    const uint32_t look = OwnAppearance();
    // A look of 0 must not be passed on, since HeroSetCustomLook would take it as an order to
    // clear the hero's look.
    if (look != 0)
        HeroSetCustomLook(hero, look);
    else
        LogMsg(LOG_LEVEL_ERROR, "CharCliAssignMercenary (hero %u): no own appearance; the hero keeps its look", hero);
    // Both requests go out even when no look was found; only the appearance step is skipped.
    CharCliSendKickHero(hero);
    // Character 0 is sent as 1 and character 3 as 4, because 0 is what CharCliReleaseMercenary
    // sends.
    CharCliSendMercenary(hero, character + 1);
}
