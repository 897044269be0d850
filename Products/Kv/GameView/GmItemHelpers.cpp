// GmItemHelpers: the item operations the doll, inventory, template and item
// windows share (see GmItem.h).
//
// The agents and inventories named here come from the item and character
// clients' records, which the server changes at any time: an agent that is
// no longer the player's or an active hero's, or an item the item client no
// longer knows, is logged and the operation does nothing.
#include "Products/Kv/GameView/GmItem.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/UiCtl/UiApi.h"

namespace {

// Turns the windows' item actions into client requests and maps agents to their inventories and
// back. An agent is first sorted into player character or active hero, because the two use
// different requests and different inventory records. GmItemMove has the longest path: it asks the
// item client about the item, then either sends a move, split or bag request itself, or finds the
// wearer through GmItemGetInventoryAgent and hands over to GmItemUnequip.
constexpr const char* kModule = "GmItemHelpers";
constexpr uint32_t kEquipSound = 91608;
constexpr uint32_t kUnequipSound = 91625;
// One past the last equipment position (0-8), as kNoBag is one past the last bag: values that
// cannot be mistaken for a real place.
constexpr uint32_t kNotWorn = 9;
constexpr uint32_t kNoBag = 16;
constexpr uint32_t kLastBag = 15;

void PlaySound(uint32_t fileId)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(fileId, name);
    UiPlaySound(name, 0);
}

// The zero test keeps agent 0 from matching a player id that is itself 0.
bool IsPlayer(uint32_t agent) { return agent != 0 && agent == CharCliGetPlayerAgentId(); }

} // namespace

uint32_t GmItemGetAgentInventory(uint32_t agent)
{
    if (agent == 0)
        return 0;
    if (IsPlayer(agent))
        return ItCliHasOwnInventory() ? ItCliGetOwnInventoryId() : 0;
    const ChCliActiveHero* hero = CharCliFindHero(agent);
    return hero != nullptr ? hero->inventory : 0;
}

uint32_t GmItemGetInventoryAgent(uint32_t inventory)
{
    if (inventory == 0)
        return 0;
    if (ItCliHasOwnInventory() && inventory == ItCliGetOwnInventoryId())
        return CharCliGetPlayerAgentId();
    uint32_t cursor = 0;
    while (const ChCliActiveHero* hero = CharCliNextActiveHero(&cursor))
        if (hero->inventory == inventory)
            return hero->agent;
    return 0;
}

void GmItemEquip(uint32_t item, uint32_t agent)
{
    ED_ASSERT_MSG(item != 0 && agent != 0, "GmItemHelpers: equipping needs an item and an agent");
    const bool player = IsPlayer(agent);
    if (!player && CharCliFindHero(agent) == nullptr) {
        LogMsg(LOG_LEVEL_WARNING, "%s: agent %u is neither the player's character nor an active hero; item %u stays", kModule, agent,
               item);
        return;
    }
    PlaySound(kEquipSound);
    if (player)
        CharCliSendRequest41(item);
    else
        CharCliSendRequest42(agent, item);
}

void GmItemUnequip(uint32_t agent, uint32_t position, uint32_t bag, uint32_t slot)
{
    const bool player = IsPlayer(agent);
    // 0 is what GmItemGetInventoryAgent gives for an inventory without an owner, so a move whose
    // wearer is gone ends here with a log line.
    if (!player && (agent == 0 || CharCliFindHero(agent) == nullptr)) {
        LogMsg(LOG_LEVEL_WARNING, "%s: agent %u is neither the player's character nor an active hero; nothing is taken off", kModule,
               agent);
        return;
    }
    PlaySound(kUnequipSound);
    const uint32_t bagId = ItCliGetBagId(int32_t(bag));
    if (player)
        CharCliSendRequest72(position, bagId, slot);
    else
        CharCliSendRequest73(agent, position, bagId, slot);
}

void GmItemUnequipToBag(uint32_t agent, uint32_t position, uint32_t bag, uint32_t slot)
{
    GmItemUnequip(agent, position, bag, slot);
}

uint32_t GmItemMove(uint32_t item, uint32_t count, uint32_t bag, uint32_t slot)
{
    ED_ASSERT_MSG(item != 0 && count != 0 && bag <= kLastBag, "GmItemHelpers: a move needs an item, a count and a bag");
    const uint32_t quantity = ItCliGetItemQuantity(item);
    if (quantity == 0) {
        LogMsg(LOG_LEVEL_WARNING, "%s: item %u is not known; nothing moves", kModule, item);
        return 0;
    }
    uint32_t bagNumber = kNoBag;
    uint32_t held = 0;
    ItCliGetBagItemInfo(item, &bagNumber, &held);
    const bool isBag = bagNumber != kNoBag;
    // A filled bag is refused before the worn and count tests, and its item count, nonzero here,
    // tells the caller why.
    if (isBag && held != 0)
        return held;
    const uint32_t worn = ItCliGetItemEquipSlot(item);
    if (worn == kNotWorn) {
        // Of a stack of 250, a count of 250 moves the stack and 100 goes to the split. A bag takes
        // the first branch whatever the count or slot, since neither is passed on.
        if (isBag)
            ItCliRequestEquipBag(item, bag);
        else if (count == quantity)
            ItCliMoveItemToSlot(item, int32_t(bag), slot);
        else
            ItCliSplitItem(item, count, int32_t(bag), slot);
        return 0;
    }
    // The take-off requests carry no count, so a worn stack can leave its position only as a
    // whole.
    ED_ASSERT_MSG(count == quantity, "GmItemHelpers: part of a worn stack cannot move");
    GmItemUnequip(GmItemGetInventoryAgent(ItCliGetItemInventory(item)), worn, bag, slot);
    return 0;
}

bool GmItemSlotMaskHasHigh(uint32_t mask)
{
    ED_ASSERT_MSG(mask < 0x200, "GmItemHelpers: an equipment position mask over 9 bits");
    // 0x1FC is bits 2-8. A mask of 0x081 names positions 0 and 7, so both this test and
    // GmItemSlotMaskHasLow are true for it.
    return (mask & 0x1FCu) != 0;
}

bool GmItemSlotMaskHasLow(uint32_t mask)
{
    ED_ASSERT_MSG(mask < 0x200, "GmItemHelpers: an equipment position mask over 9 bits");
    return (mask & 0x3u) != 0;
}
