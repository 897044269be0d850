// GmAgentDoll: see the header.
#include "Products/Kv/GameView/GmAgentDoll.h"

#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvComposite.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelCompositeNpc.h"
#include "Products/Kv/GameView/GmDoll.h"
#include "Products/Kv/GameView/GmItem.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiTip.h"

namespace {

// Equipment slots 0-8. ShowAgent empties every one of them before it shows another agent.
constexpr uint32_t kSlots = 9;
// The two doll styles differ only in bit 0x400, and OnCreate picks one from this frame's own
// style.
constexpr uint32_t kDollStyleFloor = 0x1480;
constexpr uint32_t kDollStyle = 0x1080;
constexpr uint32_t kHeroArmourSlots = 0x1FCu;   // slots 2-8
// Bits 0-3 and bit 7 are clear, all others are set. Control sends it for the portrait view only.
constexpr uint32_t kPartMaskPortrait = 0xFFFFFF70u;
constexpr uint32_t kPortraitHero = 16;         // this hero's figure is framed as a portrait

// State of one agent doll frame, allocated on attach and deleted on detach. The figure itself
// lives in the child doll; this keeps what is needed to send it its look, cape and visibility
// again when a broadcast arrives.
struct CAgentDoll {
    HFrame frame = 0;
    uint32_t style = 0;
    uint32_t agent = 0;
    bool hasCape = false;
    // Holds a caller's cape only while hasCape is set. The words stay behind when the cape is
    // taken back, so test hasCape before reading them.
    uint32_t cape[7] = {};
};

struct COverlay {
    HFrame frame = 0;
    uint32_t flags = 0;   // bit 0 highlighted, bit 1 selected
};

// Null until attach has stored the instance and again after detach has cleared it, so callers must
// test the result.
CAgentDoll* DollOf(const FrMsgRecord* record)
{
    return CtlInstanceOf<CAgentDoll>(record);
}

HFrame Doll(const CAgentDoll* a) { return FrGetChildById(a->frame, GM_AGENT_DOLL_CHILD_DOLL); }

void SendSlot(HFrame doll, uint32_t item, uint32_t slot)
{
    const GmDollSlot m{item, slot, 0};
    FrSendMsg(doll, GM_DOLL_MSG_SLOT, reinterpret_cast<uintptr_t>(&m), nullptr);
}

// The test for 0 keeps "no agent" from counting as the player while the player's agent id is
// itself 0.
bool IsOwn(uint32_t agent) { return agent != 0 && agent == CharCliGetPlayerAgentId(); }

// Gives the doll the figure of the current agent from the first source that fits: the player's own
// equipment, the agent's appearance word with its items, a composite built from hero or pet data,
// and last the avatar's composite. It sends no inventory slots, so it can run again for the same
// agent without disturbing them.
void LoadLook(const CAgentDoll* a)
{
    const HFrame doll = Doll(a);
    if (doll == 0 || a->agent == 0) return;
    if (IsOwn(a->agent)) {
        FrSendMsg(doll, GM_DOLL_MSG_COMPOSITE, 0, nullptr);
        // Only the appearance is taken from here; the player's worn items reach the doll through
        // the slot messages in ShowAgent.
        CompositeEquipment equipment{};
        CompositeGetEquipment(nullptr, &equipment);
        FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, equipment.appearance, nullptr);
        return;
    }
    if (const uint32_t word = CharCliGetAgentValue(a->agent); word != 0) {
        FrSendMsg(doll, GM_DOLL_MSG_COMPOSITE, 0, nullptr);
        FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, word, nullptr);
        for (uint32_t k = 0; k < 5; ++k) {
            // The low half is the item and the high half its second value: 0x00030012 gives 0x12
            // and 3. A low half of 0, as in 0x00030000, means there is no item, and the entry is
            // skipped.
            const uint32_t value = CharCliGetAgentValueA(a->agent, k);
            if ((value & 0xFFFFu) == 0) continue;
            const GmDollItem item{value & 0xFFFFu, value >> 16, CharCliGetAgentValueB(a->agent, k)};
            FrSendMsg(doll, GM_DOLL_MSG_ITEM, reinterpret_cast<uintptr_t>(&item), nullptr);
        }
        return;
    }
    // A hero's figure comes from its pool entry's composite data (file and
    // extra, values 5 and 6: the extra changes with message 109, whose
    // broadcast reloads the look); a pet's from the two values of its
    // command record. Hero 16 is framed as a portrait.
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    // A file of 0 means no data was found and leads on to the avatar at the end. The pet record is
    // asked only when the agent is not an active hero, so a hero missing from the pool also ends
    // at its avatar.
    uint32_t file = 0, extra = 0, message = GM_DOLL_MSG_COMPOSITE;
    ChCliPetEntry pet{};
    if (const ChCliActiveHero* const hero = CharCliFindHero(a->agent); hero != nullptr) {
        if (const ChCliHeroPoolEntry* const data = CharCliFindHeroData(hero->hero); data != nullptr) {
            file = data->value5;
            extra = data->value6;
            if (hero->hero == kPortraitHero) message = GM_DOLL_MSG_PORTRAIT;
        } else {
            LogMsg(LOG_LEVEL_ERROR, "GmAgentDoll: hero %u of agent %u is not in the hero pool; its avatar is shown", hero->hero,
                   a->agent);
        }
    } else if (CharCliGetPet(a->agent, &pet) != 0) {
        file = pet.value1;
        extra = pet.value2;
    }
    if (file != 0) {
        HHandle made = CompositeCreate(file, extra, origin, nullptr, nullptr);
        if (made != nullptr) {
            // The message carries the address of the local handle, which is valid only during the
            // send. This function then closes its own handle, on the portrait path as well.
            FrSendMsg(doll, message, reinterpret_cast<uintptr_t>(&made), nullptr);
            HandleClose(made);
            return;
        }
        LogMsg(LOG_LEVEL_ERROR, "GmAgentDoll: no composite from data %u, %u for agent %u; its avatar is shown", file, extra,
               a->agent);
    }
    // Last resort. If the avatar gives no composite, the doll gets no message. The call also hands
    // out a model that is not used here, and both handles are closed whether or not the call
    // succeeded.
    HHandle composite = nullptr;
    HModel model = nullptr;
    if (AvGetComposite(a->agent, &composite, &model) != 0 && composite != nullptr)
        FrSendMsg(doll, GM_DOLL_MSG_COMPOSITE, reinterpret_cast<uintptr_t>(&composite), nullptr);
    if (composite != nullptr) HandleClose(composite);
    if (model != nullptr) HandleClose(model);
}

// A cape set by message takes precedence. Without one the player's character wears the own guild's
// cape, and any other agent gets null.
void SendCape(const CAgentDoll* a)
{
    const HFrame doll = Doll(a);
    if (doll == 0) return;
    const uint32_t* cape = a->hasCape ? a->cape : nullptr;
    if (cape == nullptr && IsOwn(a->agent)) cape = GuCliGetGuildCape(GuCliGetOwnGuildId());
    FrSendMsg(doll, GM_DOLL_MSG_CAPE, reinterpret_cast<uintptr_t>(cape), nullptr);
}

// Only the player's character follows the visibility settings. Another agent with a custom cape
// passes type 2, which skips both settings loops and yields just 0xC; without a cape its flags are
// 0.
void SendVisibility(const CAgentDoll* a)
{
    const HFrame doll = Doll(a);
    if (doll == 0) return;
    uint32_t flags = 0;
    if (IsOwn(a->agent))
        flags = GmAgentDollVisibility(CharCliGetVisibilityFlags(), MsCliGetInstanceType(), MsCliGetMapFlags(),
                                      a->hasCape);
    else if (a->hasCape)
        flags = GmAgentDollVisibility(0, 2, 0, true);
    const GmDollDisplay m{0xFFFFFFFFu, flags};
    FrSendMsg(doll, GM_DOLL_MSG_DISPLAY, reinterpret_cast<uintptr_t>(&m), nullptr);
}

// Switches the doll to another agent, or hides it for 0. The same agent again returns at once and
// refreshes nothing; later changes come in through the broadcasts. The agent is stored first
// because LoadLook, SendCape and SendVisibility read it from the instance.
void ShowAgent(CAgentDoll* a, uint32_t agent)
{
    if (agent == a->agent) return;
    a->agent = agent;
    const HFrame doll = Doll(a);
    if (doll == 0) return;
    FrShow(doll, agent != 0 ? 1 : 0);
    if (agent == 0) {
        FrClearTip(doll);
        return;
    }
    // All nine slots are emptied first, since the loop below may fill only two of them and the
    // previous agent's items would otherwise remain in the rest.
    for (uint32_t slot = 0; slot < kSlots; ++slot) SendSlot(doll, 0, slot);
    LoadLook(a);
    SendCape(a);
    SendVisibility(a);
    const uint32_t inventory = GmItemGetAgentInventory(agent);
    // An agent with an appearance word got its other pieces as items in LoadLook, so only slots 0
    // and 1 are read from its inventory. The player has such a look too but takes all nine from
    // the inventory.
    const uint32_t slots = CharCliGetAgentValue(agent) != 0 && !IsOwn(agent) ? 2 : kSlots;
    for (uint32_t slot = 0; slot < slots; ++slot) {
        uint32_t usable = 0;
        SendSlot(doll, inventory != 0 ? ItCliGetEquippedItem(inventory, slot, &usable) : 0, slot);
    }
    if ((a->style & GM_AGENT_DOLL_STYLE_TIP) != 0) {
        const CharCliName name = CharCliGetAgentName(agent);
        if (name.encoded != nullptr) {
            // The size is in bytes and includes the terminator: a text of 5 units gives (5 + 1) *
            // 2 = 12.
            FrSetTip(doll, 0, UiTipProc, name.encoded, uint32_t((TextLength(name.encoded) + 1) * sizeof(uint16_t)));
            const float offset[2] = {0, 0};
            FrSetTipParams(doll, 4, 2, offset);
        }
    }
}

// Returns the acceptance word for a drag, or 0 to refuse it. The drop handler asks again through
// here, so hover and drop follow the same rules. Gold is taken only on the player's own figure,
// and only while some can be withdrawn.
uint32_t DragOver(const CAgentDoll* a, const FrDragRecord* drag)
{
    if (drag->value == GM_AGENT_DOLL_DRAG_GOLD)
        return IsOwn(a->agent) && GmGoldMaxWithdraw(ItCliGetGold(), ItCliGetGoldStorage()) != 0
                   ? uint32_t(GM_AGENT_DOLL_ACCEPT_GOLD)
                   : 0u;
    if (drag->value != GM_AGENT_DOLL_DRAG_ITEM || drag->data == nullptr) return 0;
    uint32_t item = 0;
    // Copied out instead of read through a cast, so the drag data needs no particular alignment.
    std::memcpy(&item, drag->data, sizeof item);
    if (a->agent == 0 || GmItemGetAgentInventory(a->agent) == 0 || !ItCliIsItemEquippable(item)) return 0;
    // Heroes take no item whose mask touches slots 2-8: a mask of 0x10 (slot 4) is refused, while
    // 0x1 (slot 0) passes.
    if (CharCliFindHero(a->agent) != nullptr && (ItCliGetItemSlotMask(item) & kHeroArmourSlots) != 0)
        return 0;
    return GM_AGENT_DOLL_ACCEPT_ITEM;
}

// The overlay is made on the first highlight or selection message, so a doll that never gets one
// has no such child. Creation can fail, and then the result is 0.
HFrame Overlay(CAgentDoll* a)
{
    HFrame overlay = FrGetChildById(a->frame, GM_AGENT_DOLL_CHILD_OVERLAY);
    if (overlay == 0) {
        overlay = FrCreate(a->frame, 0x80, GM_AGENT_DOLL_CHILD_OVERLAY, GmAgentDollOverlayProc, 0, nullptr);
        if (overlay != 0) FrSetOrder(overlay, 2);
    }
    return overlay;
}

// Builds the children and signs up for broadcasts. The doll starts hidden because no agent is set
// yet; ShowAgent reveals it.
void OnCreate(CAgentDoll* a, const FrMsgRecord* record)
{
    a->frame = record->frame;
    a->style = record->style;
    if ((record->style & GM_AGENT_DOLL_STYLE_BORDER) != 0) {
        // The front end's panel look in its alternative (border) form.
        const HFrame border =
            FrCreate(a->frame, 0x80, GM_AGENT_DOLL_CHILD_BORDER, UiCtlPanelProc, UI_CTL_PANEL_ALT, nullptr);
        if (border != 0) {
            FrSetOrder(border, 1);
            // Clears every mouse flag, so the border does not take the mouse from the doll it
            // surrounds.
            FrSetMouseFlags(border, 0, 0xFFFFFFFFu);
        }
    }
    const uint32_t style = (record->style & GM_AGENT_DOLL_STYLE_FLOOR) != 0 ? kDollStyleFloor : kDollStyle;
    const HFrame doll = FrCreate(a->frame, style, GM_AGENT_DOLL_CHILD_DOLL, GmDollProc, 0, nullptr);
    if (doll != 0) {
        FrSetOrder(doll, 0);
        FrShow(doll, 0);
    }
    FrSetMouseFlags(a->frame, FR_MOUSE_DROP, 0);
    // Each message registered here has its case in GmAgentDollProc; a new one needs both.
    for (const uint32_t id : {AV_MSG_CHAR_CREATED, UI_MSG_HERO_VALUE6, UI_MSG_VISIBILITY, UI_MSG_GUILD_JOINED, UI_MSG_GUILD_LEFT,
                              UI_MSG_GUILD_298, UI_MSG_ITEM_EQUIPPED, UI_MSG_ITEM_UNEQUIPPED})
        FrRegisterMsg(a->frame, id);
}

// An equipment slot of the shown agent's inventory changed: key, item, slot.
void OnSlotChanged(const CAgentDoll* a, uint32_t key, uint32_t item, uint32_t slot)
{
    // The key is an inventory. Key 0 is refused explicitly, because an agent without an inventory
    // also reports 0 and would match.
    if (a->agent == 0 || key == 0 || key != GmItemGetAgentInventory(a->agent)) return;
    SendSlot(Doll(a), item, slot);
}

// Handles this frame's own control messages. It returns 1 when the message is consumed and 0 when
// the caller should hand it to the base procedure.
uint32_t Control(CAgentDoll* a, const FrMsgRecord* record, uintptr_t arg)
{
    const HFrame doll = Doll(a);
    switch (record->message) {
    case GM_AGENT_DOLL_MSG_AGENT:
        ShowAgent(a, uint32_t(arg));
        return 1;
    case GM_AGENT_DOLL_MSG_FLOOR:
        ED_ASSERT((record->style & GM_AGENT_DOLL_STYLE_FLOOR) != 0);
        FrSendMsg(doll, GM_DOLL_MSG_FLOOR_COLOUR, arg, nullptr);
        // Only without an agent: a figure being shown keeps its appearance and part mask when the
        // floor colour changes.
        if (a->agent == 0) {
            FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0, nullptr);
            FrSendMsg(doll, GM_DOLL_MSG_PART_MASK, 0xFFFFFFFFu, nullptr);
        }
        return 1;
    case GM_AGENT_DOLL_MSG_HIGHLIGHT:
        FrSendMsg(Overlay(a), GM_AGENT_DOLL_OVERLAY_HIGHLIGHT, arg, nullptr);
        return 1;
    case GM_AGENT_DOLL_MSG_SELECTED:
        FrSendMsg(Overlay(a), GM_AGENT_DOLL_OVERLAY_SELECTED, arg, nullptr);
        return 1;
    case GM_AGENT_DOLL_MSG_FRAMING:
        FrSendMsg(doll, GM_DOLL_MSG_FRAMING, arg, nullptr);
        return 1;
    case GM_AGENT_DOLL_MSG_CAPE: {
        const auto* const cape = reinterpret_cast<const uint32_t*>(arg);
        // The seven words are copied, so the caller's array need only live for the message. Null
        // returns to the default cape. Visibility is sent too, because its flags depend on
        // hasCape.
        a->hasCape = cape != nullptr;
        if (cape != nullptr) std::memcpy(a->cape, cape, sizeof a->cape);
        SendCape(a);
        SendVisibility(a);
        return 1;
    }
    case GM_AGENT_DOLL_MSG_VIEW: {
        const auto* const view = reinterpret_cast<const GmDollView*>(arg);
        FrSendMsg(doll, GM_DOLL_MSG_VIEW, arg, nullptr);
        // The mask is sent with every view, so leaving the portrait resets it: preset 3 with a
        // jump gives 0xFFFFFF70, while preset 3 without one, another preset or a null view gives
        // 0.
        const uint32_t mask = view != nullptr && view->preset == 3 && view->jump != 0 ? kPartMaskPortrait : 0u;
        FrSendMsg(doll, GM_DOLL_MSG_PART_MASK, mask, nullptr);
        return 1;
    }
    default:
        return 0;
    }
}

// Draws each border only in the build that contains its layer, bit 0x01 for selected and bit 0x20
// for highlighted, so both can show at once. The rectangle reaches 4 units beyond the client area:
// 0, 0, 100, 200 becomes -4, -4, 104, 204.
void DrawOverlay(const COverlay* o, const FrBuildRecord* build)
{
    const float rect[4] = {build->client[0] - 4, build->client[1] - 4, build->client[2] + 4, build->client[3] + 4};
    char16_t name[FILE_ID_NAME_CHARS] = {};
    const uint32_t size[2] = {32, 32};
    if ((o->flags & 2) != 0 && (build->layers & 0x01) != 0) {
        FileIdName(GM_AGENT_DOLL_OVERLAY_SELECTED_ART, name);
        FrAddTextureBorder(o->frame, rect, name, size, 7, 26, 0, nullptr);
    }
    if ((o->flags & 1) != 0 && (build->layers & 0x20) != 0) {
        FileIdName(GM_AGENT_DOLL_OVERLAY_HIGHLIGHT_ART, name);
        FrAddTextureBorder(o->frame, rect, name, size, 14, 26, 5, nullptr);
    }
}

} // namespace

// Turns the settings word v into four display flags. Each flag has two bits in v, the odd one read
// for type 0 and the even one for type 1, and a clear bit sets the flag. With v = 2 and type 0,
// bit 1 is set and bits 3, 5 and 7 are clear, so the result is 0xE. Other types start from 0.
uint32_t GmAgentDollVisibility(uint32_t v, uint32_t t, uint32_t f, bool customCape)
{
    uint32_t flags = 0;
    if (t == 0) {
        for (uint32_t i = 0; i < 4; ++i)
            if ((v & (1u << (2 * i + 1))) == 0) flags |= 1u << i;
    } else if (t == 1) {
        for (uint32_t i = 0; i < 4; ++i)
            if ((v & (1u << (2 * i))) == 0) flags |= 1u << i;
        // For type 1 only: map flag 0x40000 forces flags 2 and 3 on whatever the settings say,
        // unless 0x40000000 is set as well.
        if ((f & 0x40000u) != 0 && (f & 0x40000000u) == 0) flags |= 0xCu;
    }
    // Applied last so that it overrides the settings and the map: 0xF becomes 0xE, and 0 becomes
    // 0xC.
    if (customCape) flags = (flags & ~1u) | 0xCu;
    return flags;
}

uint32_t GmAgentDollProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH: {
        ED_ASSERT(DollOf(record) == nullptr);
        auto* const a = new CAgentDoll;
        *record->param = reinterpret_cast<uintptr_t>(a);
        // The instance is already stored at this point, so a message that reaches this frame while
        // its children are being made finds it.
        OnCreate(a, record);
        return FrCallBaseProc(record, arg, out);
    }
    case FR_MSG_DETACH:
        if (CAgentDoll* const a = DollOf(record); a != nullptr) {
            *record->param = 0;
            // The stored pointer is cleared before the delete, so a later message finds null and
            // goes to the base procedure.
            delete a;
        }
        return FrCallBaseProc(record, arg, out);
    default:
        break;
    }
    // The doll's own messages begin at 78: those of the character doll are
    // sent to child 1, never to this frame.
    ED_ASSERT(record->message < GM_DOLL_MSG_PHASE || record->message > GM_DOLL_MSG_ITEM);
    CAgentDoll* const a = DollOf(record);
    if (a == nullptr) return FrCallBaseProc(record, arg, out);
    // Refreshed on each message, because ShowAgent reads the tip style from the instance and not
    // from the record.
    a->style = record->style;
    switch (record->message) {
    case FR_MSG_DRAG_OVER:
        if (const auto* const drag = reinterpret_cast<const FrDragRecord*>(arg); drag != nullptr) {
            const uint32_t result = DragOver(a, drag);
            // The acceptance field holds the address of the answer. It is written only when the
            // drag is accepted; a refusal leaves it as it was.
            if (drag->acceptance != 0 && result != 0) *reinterpret_cast<uint32_t*>(drag->acceptance) = result;
        }
        return 0;
    case FR_MSG_DROP:
        // The acceptance is worked out anew at the drop, as the agent or the item may have changed
        // since the last drag-over.
        if (const auto* const drag = reinterpret_cast<const FrDragRecord*>(arg);
            drag != nullptr && drag->value == GM_AGENT_DOLL_DRAG_ITEM && drag->data != nullptr &&
            DragOver(a, drag) == GM_AGENT_DOLL_ACCEPT_ITEM) {
            uint32_t item = 0;
            std::memcpy(&item, drag->data, sizeof item);
            // Only announces the item and the agent it was dropped on. The figure changes later,
            // when an equipped message for its inventory arrives.
            FrUiBroadcast<GM_AGENT_DOLL_MSG_DROPPED>({item, a->agent});
        }
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        if (const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
            n != nullptr && n->childId == GM_AGENT_DOLL_CHILD_DOLL) {
            // The child's codes are translated into this frame's own, so the parent never deals
            // with the inner doll.
            if (n->code == GM_DOLL_NOTIFY_BUTTON) FrNotifyParent(a->frame, GM_AGENT_DOLL_NOTIFY_BUTTON, n->arg, 0);
            if (n->code == GM_DOLL_NOTIFY_HOVER) FrNotifyParent(a->frame, GM_AGENT_DOLL_NOTIFY_HOVER, n->arg, 0);
        }
        return 0;
    case AV_MSG_CHAR_CREATED:
        if (const auto* const w = FrUiArg<AV_MSG_CHAR_CREATED>(arg); w != nullptr && a->agent != 0 && w->w[0] == a->agent)
            LoadLook(a);
        return 0;
    case UI_MSG_HERO_VALUE6:
        if (const auto* const hero = FrUiArg<UI_MSG_HERO_VALUE6>(arg);
            hero != nullptr && a->agent != 0 && hero->agentId == a->agent)
            LoadLook(a);
        return 0;
    case UI_MSG_VISIBILITY:
        if (IsOwn(a->agent)) SendVisibility(a);
        return 0;
    case UI_MSG_GUILD_JOINED:   // the own guild's cape may have changed
    case UI_MSG_GUILD_LEFT:
    case UI_MSG_GUILD_298:
        // Needs no test for the player: SendCape looks up the guild cape only for the player's
        // character without a custom cape, and repeats the same value for others.
        SendCape(a);
        return 0;
    case UI_MSG_ITEM_EQUIPPED:
        // Words 0 to 2 are inventory, item and slot. A zero in word 3 sends item 0, which empties
        // the slot just as the unequipped message does.
        if (const auto* const e = FrUiArg<UI_MSG_ITEM_EQUIPPED>(arg); e != nullptr)
            OnSlotChanged(a, e->w[0], e->w[3] != 0 ? e->w[1] : 0, e->w[2]);
        return 0;
    case UI_MSG_ITEM_UNEQUIPPED:
        if (const auto* const e = FrUiArg<UI_MSG_ITEM_UNEQUIPPED>(arg); e != nullptr) OnSlotChanged(a, e->w[0], 0, e->w[2]);
        return 0;
    default:
        if (record->message >= FR_MSG_CONTROL && record->message < FR_MSG_UI && Control(a, record, arg) != 0)
            return 0;
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

// Keeps the highlighted and selected bits and draws from them on build. The instance follows the
// same attach and detach pattern as the doll frame's.
uint32_t GmAgentDollOverlayProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    auto* o = CtlInstanceOf<COverlay>(record);
    switch (record->message) {
    case FR_MSG_ATTACH:
        ED_ASSERT(o == nullptr);
        o = new COverlay;
        o->frame = record->frame;
        *record->param = reinterpret_cast<uintptr_t>(o);
        FrSetMouseFlags(record->frame, 0, 0xFFFFFFFFu);
        return FrCallBaseProc(record, arg, out);
    case FR_MSG_DETACH:
        if (o != nullptr) {
            *record->param = 0;
            delete o;
        }
        return FrCallBaseProc(record, arg, out);
    case FR_MSG_BUILD:
        if (o != nullptr && arg != 0) DrawOverlay(o, reinterpret_cast<const FrBuildRecord*>(arg));
        return 0;
    case GM_AGENT_DOLL_OVERLAY_HIGHLIGHT:
    case GM_AGENT_DOLL_OVERLAY_SELECTED:
        if (o != nullptr) {
            const uint32_t bit = record->message == GM_AGENT_DOLL_OVERLAY_HIGHLIGHT ? 1u : 2u;
            // Each message changes only its own bit: with flags 1, selecting gives 3, and ending
            // the highlight then gives 2. A repaint is asked for only when the value really
            // changes.
            const uint32_t flags = arg != 0 ? (o->flags | bit) : (o->flags & ~bit);
            if (flags != o->flags) {
                o->flags = flags;
                FrInvalidate(record->frame);
            }
        }
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
