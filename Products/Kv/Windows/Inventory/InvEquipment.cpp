// InvEquipment: the equipment panel of the inventory window. It shows one
// agent (the player or one of the player's heroes): the doll, the nine
// equipment positions as inventory slots, the guild cape state, the gold and
// the visibility lists. Heroes have no equipment-set button, gold, cape,
// costume positions or visibility lists, and their armour cannot be changed
// here. Equipment changes arrive as the item client's broadcasts.
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex2d.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/GameView/GmItem.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Inventory/InvSlot.h"
#include "Products/Kv/Windows/Inventory/InvVisibility.h"
#include "Products/Kv/Windows/Inventory/InvWindows.h"
#include "Products/Kv/Windows/Templates/TemplatesStorageMenu.h"

namespace {

constexpr const char16_t* kPositionNames[INV_EQUIP_POSITIONS] = {
    u"PrimaryHand", u"SecondaryHand", u"ChestArmor", u"LegArmor", u"Helm",
    u"Boots",       u"Gloves",        u"Costume1",   u"Costume2"};
// Cell shown by an empty position, in the same order as the names above: position 4, the helm,
// uses cell 0. Other windows read this table through InvEquipEmptyCell.
constexpr uint32_t kEmptyCells[INV_EQUIP_POSITIONS] = {6, 7, 1, 3, 0, 5, 2, 14, 9};
constexpr uint32_t kOccupiedCell = 16;
constexpr const char16_t* kVisibilityNames[INV_VISIBILITY_KINDS] = {u"VisCape", u"VisHelm", u"VisCostume1",
                                                                     u"VisCostume2"};
// The children only the player's own character shows.
constexpr int32_t kPlayerOnly[] = {INV_EQUIP_SETS_BUTTON, INV_EQUIP_GOLD, INV_EQUIP_CAPE, 17, 10, 18, 11, 19, 20};
// Lowest guild status that brings the cape; at 19 the slot shows the other cell and tip, from 20
// on the cape's.
constexpr uint32_t kCapeGuildStatus = 20;
constexpr float kTipOffset[2] = {10, 5};

// The panel's state, bound to its frame (CtlInstanceOps::frame) by CInvBound.
struct CInvEquipment : CtlInstanceOps {
    // Agent shown, 0 until the first INV_EQUIP_MSG_AGENT. ShowAgent sets it together with
    // inventory, and the two must not get out of step.
    uint32_t agent = 0;
    uint32_t inventory = 0;
    // Item last shown in each position. It lets RefreshItem find the position an item has just
    // left, when the item client no longer reports it there.
    uint32_t items[INV_EQUIP_POSITIONS] = {};
};

// Agent 0 is not a hero, so a panel without an agent is treated like the player's.
bool IsHero(uint32_t agent) { return agent != 0 && CharCliFindHero(agent) != nullptr; }

// Brings one position up to date from the item client and sends the slot its item, flags and cell.
// All flags are worked out again each time, so none survives from the previous item or agent.
void Refresh(CInvEquipment* panel, uint32_t n)
{
    ED_ASSERT(n < INV_EQUIP_POSITIONS);
    uint32_t inEffect = 0;
    const uint32_t item = panel->inventory != 0 ? ItCliGetEquippedItem(panel->inventory, n, &inEffect) : 0;
    // Recorded even if the slot frame is missing, so the cache still matches the item client.
    panel->items[n] = item;
    const HFrame slot = FrGetChildById(panel->frame, INV_EQUIP_FIRST_SLOT + int32_t(n));
    if (slot == 0)
        return;
    // An item that is worn but not in effect is shown plain; an empty position never is.
    uint32_t flags = item != 0 && inEffect == 0 ? uint32_t{INV_SLOT_PLAIN} : 0u;
    if (n <= 1)
        flags |= INV_SLOT_TIP_BELOW;
    // Armour positions of a hero are locked. The position is passed as a mask bit, so the boots,
    // position 5, are tested as 0x20.
    if (GmItemIsArmorMask(1u << n) != 0 && IsHero(panel->agent))
        flags |= INV_SLOT_LOCKED;
    FrSendMsg(slot, INV_SLOT_MSG_ITEM, item, nullptr);
    FrSendMsg(slot, INV_SLOT_MSG_FLAGS, flags, nullptr);
    FrSendMsg(slot, INV_SLOT_MSG_CELL, item != 0 ? kOccupiedCell : kEmptyCells[n], nullptr);
}

// Refreshes the positions an item concerns, whether it came, went or changed. It ignores items
// from other inventories, since they match neither side of the test.
void RefreshItem(CInvEquipment* panel, uint32_t item)
{
    if (panel->inventory == 0 || item == 0)
        return;
    // The cache finds the position an item left and the item client the one it now has. The loop
    // runs to the end because an item moved between positions needs both refreshed.
    for (uint32_t n = 0; n < INV_EQUIP_POSITIONS; ++n)
        if (panel->items[n] == item || ItCliGetEquippedItem(panel->inventory, n, nullptr) == item)
            Refresh(panel, n);
}

// The size passed is in bytes and includes the terminator: an encoded text of length 10 gives 22.
void SetTip(HFrame frame, uint32_t text)
{
    const EncodedText tip = TextEncodeId(text);
    FrSetTip(frame, 0, UiTipProc, tip, uint32_t((TextLength(tip) + 1) * sizeof(uint16_t)));
}

// The cape slot and the cape's visibility list follow the own guild's status.
void UpdateCape(const CInvEquipment* panel)
{
    const uint32_t status = GuCliGetGuildStatus(0);
    const bool player = !IsHero(panel->agent);
    if (const HFrame list = FrGetChildById(panel->frame, INV_EQUIP_FIRST_VISIBILITY))
        FrShow(list, player && status >= kCapeGuildStatus ? 1 : 0);
    const HFrame cape = FrGetChildById(panel->frame, INV_EQUIP_CAPE);
    if (cape == 0)
        return;
    FrSendMsg(cape, INV_SLOT_MSG_CELL, status < kCapeGuildStatus ? 17 : 18, nullptr);
    SetTip(cape, status < kCapeGuildStatus ? 805 : 804);
}

// The background picture; its file id is kept as the image's frame value.
void SetBackground(HFrame image, uint32_t file)
{
    // The stored id spares reloading the same picture. It is set before the load, so a file that
    // fails is not tried again until another one has been asked for.
    if (image == 0 || FrGetUserValue(image) == file)
        return;
    FrSetUserValue(image, file);
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(file, name);
    HGrMaterial material = nullptr;
    if (const HGrTexture texture = GrTextureLoad(name, 0x192); texture != nullptr) {
        static const uint32_t kOp = 7;
        material = GrMaterialCreate(1, &texture, &kOp, nullptr, nullptr, nullptr, 0x3E0, 0);
        // The panel drops its texture handle once the material is made, and below its material
        // handle once the image has been sent it, so it keeps neither.
        HandleClose(texture);
    } else {
        LogMsg(LOG_LEVEL_ERROR, "InvEquipment: background %u cannot be loaded", file);
    }
    // After a failed load the material is null, and it is still sent so that the old picture does
    // not stay behind.
    CtlImgImage picture = {material, {0, 0}, {1, 1}, {256, 256}};
    FrSendMsg(image, CTL_IMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&picture), nullptr);
    if (material != nullptr)
        HandleClose(material);
}

// Switches the whole panel to another agent. Agent and inventory are stored first, as Refresh and
// UpdateCape read them from the panel; the doll and the template menu are then told the agent
// themselves.
void ShowAgent(CInvEquipment* panel, uint32_t agent)
{
    // Choosing the agent already shown costs nothing, but agent 0 always runs through, so a panel
    // can be cleared again.
    if (agent == panel->agent && panel->agent != 0)
        return;
    panel->agent = agent;
    panel->inventory = agent != 0 ? GmItemGetAgentInventory(agent) : 0;
    const bool player = !IsHero(agent);
    SetBackground(FrGetChildById(panel->frame, INV_EQUIP_BACKGROUND),
                  agent == CharCliGetPlayerAgentId() ? INV_EQUIP_ART_OWN : INV_EQUIP_ART_HERO);
    for (const int32_t id : kPlayerOnly)
        if (const HFrame child = FrGetChildById(panel->frame, id))
            FrShow(child, player ? 1 : 0);
    // Comes after the loop above so that the guild test has the last word on whether the cape's
    // visibility list shows.
    UpdateCape(panel);
    for (uint32_t n = 0; n < INV_EQUIP_POSITIONS; ++n)
        Refresh(panel, n);
    if (const HFrame doll = FrGetChildById(panel->frame, INV_EQUIP_DOLL))
        FrSendMsg(doll, GM_AGENT_DOLL_MSG_AGENT, agent, nullptr);
    if (const HFrame menu = FrGetChildById(panel->frame, INV_EQUIP_SAVE_LOAD))
        FrSendMsg(menu, TEMPLATES_MENU_MSG_AGENT, agent, nullptr);
}

HFrame Button(HFrame parent, int32_t id, const char16_t* name, uint32_t text)
{
    const HFrame button = FrCreate(parent, UI_CTL_BTN_FRAMED, id, UiCtlBtnProc, 0, name);
    if (button != 0)
        CtlButtonSetText(button, TextEncodeId(text));
    return button;
}

// Makes the children once, at attach. No agent is known yet, so each position starts with its
// empty cell; ShowAgent fills them in later. The order numbers run from 0 for the background to 5
// for the gold.
void Create(CInvEquipment* panel)
{
    const HFrame frame = panel->frame;
    FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    // Each id registered here has its own case in Message; a broadcast handled there must be added
    // to this list as well.
    for (const uint32_t id : {uint32_t(INV_UI_ASK_AGENT), uint32_t(UI_MSG_GUILD_JOINED), uint32_t(UI_MSG_GUILD_LEFT), uint32_t(UI_MSG_GUILD_STATUS),
                              uint32_t(INV_UI_ITEM_CHANGED), uint32_t(UI_MSG_ITEM_EQUIPPED), uint32_t(UI_MSG_ITEM_UNEQUIPPED)})
        FrRegisterMsg(frame, id);

    FrSetOrder(FrCreate(frame, 0, INV_EQUIP_BACKGROUND, CtlImgProc, 0, u"Background"), 0);
    FrSetOrder(Button(frame, INV_EQUIP_SETS_BUTTON, u"ConfigEquipSets", 1160), 4);
    FrSetOrder(FrCreate(frame, 0, INV_EQUIP_DOLL, GmAgentDollProc, 0, u"Doll"), 1);
    for (uint32_t n = 0; n < INV_EQUIP_POSITIONS; ++n) {
        const HFrame slot = FrCreate(frame, 0, INV_EQUIP_FIRST_SLOT + int32_t(n), InvSlotProc, 0, kPositionNames[n]);
        FrSetOrder(slot, 2);
        // Tells the slot which position it stands for, as one bit: the helm, position 4, gets
        // 0x10.
        FrSendMsg(slot, INV_SLOT_MSG_EQUIP_MASK, 1u << n, nullptr);
        Refresh(panel, n);
    }
    FrSetOrder(FrCreate(frame, GM_GOLD_FROM_LEFT | GM_GOLD_CARRIED, INV_EQUIP_GOLD, GmGoldProc, 0, u"Gold"), 5);
    const HFrame cape = FrCreate(frame, 0, INV_EQUIP_CAPE, InvSlotProc, 0, u"Cape");
    FrSetOrder(cape, 2);
    FrSetTipParams(cape, 12, 3, kTipOffset);
    // The kind is both the creation parameter and the offset of the child id, so UpdateCape finds
    // the cape's list, kind 0, at the first id.
    for (uint32_t kind = 0; kind < INV_VISIBILITY_KINDS; ++kind)
        FrSetOrder(FrCreate(frame, 0, INV_EQUIP_FIRST_VISIBILITY + int32_t(kind), InvVisibilityStatusProc, kind,
                            kVisibilityNames[kind]),
                   3);
    const bool pvp = CharCliIsOwnPlayerFlag11() != 0;
    const HFrame menu = FrCreate(frame, pvp ? 0 : 1, INV_EQUIP_SAVE_LOAD, TemplatesStorageMenuProc, 0, u"SaveLoad");
    if (menu != 0) {
        FrSetOrder(menu, 3);
        FrSendMsg(menu, TEMPLATES_MENU_MSG_KIND, 1, nullptr);
        SetTip(menu, 54245);
        FrSetTipParams(menu, 12, 3, kTipOffset);
    }
    // This button exists only for such a character in instance type 0. The choice is made once,
    // here, and not looked at again.
    if (pvp && MsCliGetInstanceType() == 0)
        FrSetOrder(Button(frame, INV_EQUIP_PVP_BUTTON, u"PvpItem", 50515), 3);
    // Needs all children in place, since the form refers to them by their names; the cape is
    // brought up to date after it.
    FrApplyForm(frame, u"Inventory-Equipment");
    UpdateCape(panel);
}

// Turns the children's notes into requests. Nothing on the panel changes here: an equip request
// goes out as a broadcast, and the slot follows when the item client reports the result.
void ChildNotify(const CInvEquipment* panel, const FrNotifyRecord* note)
{
    const int32_t n = note->childId - INV_EQUIP_FIRST_SLOT;
    if (n >= 0 && n < int32_t(INV_EQUIP_POSITIONS) && note->code == INV_SLOT_NOTIFY_EQUIP) {
        const uint32_t item = uint32_t(note->arg);
        // Dropping an item on the position it already has asks for nothing.
        if (item != 0 && item != panel->items[n]) {
            // The agent goes along because the item may be meant for a hero and not for the
            // player.
            const uint32_t record[2] = {item, panel->agent};
            FrUiBroadcast<INV_UI_EQUIP>(record);
        }
    } else if (note->childId == INV_EQUIP_SETS_BUTTON && note->code == CTL_BTN_CLICKED) {
        FrNotifyParent(panel->frame, 6, 0, 0);
    } else if (note->childId == INV_EQUIP_PVP_BUTTON && note->code == CTL_BTN_CLICKED) {
        FrNotifyParent(panel->frame, 7, 0, 0);
    }
}

} // namespace

// Gives other windows the empty picture of a position. The position must be below
// INV_EQUIP_POSITIONS.
uint32_t InvEquipEmptyCell(uint32_t position)
{
    ED_ASSERT(position < INV_EQUIP_POSITIONS);
    return kEmptyCells[position];
}

namespace {

// The messages the panel answers itself; the others go on to the base.
bool Message(CInvEquipment* panel, const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    // The panel reads the note but leaves the message unanswered, so the base sees it too.
    case FR_MSG_CHILD_NOTIFY:
        if (arg != 0)
            ChildNotify(panel, reinterpret_cast<const FrNotifyRecord*>(arg));
        break;
    case INV_EQUIP_MSG_AGENT:
        ShowAgent(panel, uint32_t(arg));
        return true;
    // Answers a broadcast question: whoever asks gets the agent shown through the out word, 0 if
    // none is.
    case INV_UI_ASK_AGENT:
        ED_ASSERT_MSG(out != nullptr, "InvEquipment: the agent question needs an out word");
        *FrUiOut<INV_UI_ASK_AGENT>(out) = panel->agent;
        return true;
    case UI_MSG_GUILD_JOINED:
    case UI_MSG_GUILD_LEFT:
        UpdateCape(panel);
        return true;
    case UI_MSG_GUILD_STATUS:
        // {guild, status}
        if (const auto* status = FrUiArg<UI_MSG_GUILD_STATUS>(arg); status != nullptr && status->w[0] == GuCliGetOwnGuildId())
            UpdateCape(panel);
        return true;
    case INV_UI_ITEM_CHANGED:
        if (const auto* item = FrUiArg<INV_UI_ITEM_CHANGED>(arg); item != nullptr)
            RefreshItem(panel, item->w[0]);
        return true;
    // {key, item, equipment slot, ...}
    case UI_MSG_ITEM_EQUIPPED:
        if (const auto* e = FrUiArg<UI_MSG_ITEM_EQUIPPED>(arg); e != nullptr)
            RefreshItem(panel, e->w[1]);
        return true;
    case UI_MSG_ITEM_UNEQUIPPED:
        if (const auto* e = FrUiArg<UI_MSG_ITEM_UNEQUIPPED>(arg); e != nullptr)
            RefreshItem(panel, e->w[1]);
        return true;
    default:
        break;
    }
    return false;
}

} // namespace

uint32_t InvEquipmentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CInvBound<CInvEquipment, Create, Message>>::Proc(record, arg, out);
}
