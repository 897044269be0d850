// GmDye: the dye window, its slots and its preview (see the header).
//
// The window keeps item ids only; every change (a dye taken or dragged out,
// a target dropped, an item gone) recomputes the mix code, tells the preview
// and runs the checks, whose first failing rule names the warning shown in
// the red line and keeps "Apply" disabled.
#include "Products/Kv/GameView/GmDye.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/GameView/GmDoll.h"
#include "Products/Kv/GameView/GmItem.h"
#include "Products/Kv/GameView/GmWinControls.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/ConstItem.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"

namespace {

// These are string ids: GmDyeWarning returns one of them and Validate encodes it for the red line.
// kNoWarning is a string id as well, because the line is created with it and gets it back when
// every rule passes.
constexpr uint32_t kWarnNoTarget = 56451;
constexpr uint32_t kWarnNoColour = 56450;
constexpr uint32_t kWarnPlainAndMixed = 56400;
constexpr uint32_t kWarnOneColour = 56453;
constexpr uint32_t kWarnSameMix = 56452;
constexpr uint32_t kNoWarning = 1;
constexpr uint32_t kApplyText = 56283;
constexpr uint32_t kCancelText = 24;
constexpr uint32_t kApplySound = 91632;
constexpr uint32_t kGrey = 0xFF808080u;
constexpr int32_t kLargestWidth = 400;
constexpr int32_t kLargestHeight = 600;
constexpr uint32_t kPackedDyeFlag = 0x20000000u;
constexpr uint32_t kNoDyeFlag = 0x200u;
constexpr uint32_t kSlotDisplay = 0x400;
constexpr uint32_t kSlotDragOver = 0x800;
constexpr uint32_t kAccept = 3;
// Notification codes to the window: a slot sends kNotifyDye with its new item id (0 when emptied),
// the preview sends kNotifyTarget with the target's id (0 when it is gone).
constexpr uint32_t kNotifyDye = 6;
constexpr uint32_t kNotifyTarget = 8;
constexpr uint32_t kNoBag = 16;
// Lies just past the doll's slots 0-8, so in ShowTarget it matches no slot in the loop and stops
// the function before any framing is sent.
constexpr uint32_t kNoSlot = 9;
constexpr uint32_t kPreviewStyle = 1088;
// The offset is half the size on both axes (13 of 26, 16 of 32).
constexpr float kDragImageSize[2] = {26, 32};
constexpr float kDragImageOffset[2] = {13, 16};

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The result packs one colour per four bits: 0x52 holds colour 2, then colour 5. Item 0 is not
// looked up and gives 0, which the callers read as "no dye".
uint32_t DyeValue(uint32_t item)
{
    uint32_t value = 0;
    if (item != 0) ItCliGetItemDyes(item, &value);
    return value;
}

// Item 0 fails without touching model, so callers start from a zeroed model and may read zero
// flags from it afterwards.
bool ItemModel(uint32_t item, ItCliItemModel* model) { return item != 0 && ItCliGetItemModel(item, model); }

// The type alone is not enough: an item of the dye type without colours is refused too, since it
// would add nothing to the mix.
bool IsDye(uint32_t item)
{
    ItCliItemModel model{};
    return ItemModel(item, &model) && model.type == GM_DYE_ITEM_TYPE && DyeValue(item) != 0;
}

uint32_t DraggedItem(const FrDragRecord* drag)
{
    return drag != nullptr && drag->data != nullptr ? *static_cast<const uint32_t*>(drag->data) : 0;
}

// The answer to a drag goes through the address held in the record, not through the message
// result; leaving it unwritten is how a drag is refused here.
void Accept(const FrDragRecord* drag)
{
    if (drag != nullptr && drag->acceptance != 0) *reinterpret_cast<uint32_t*>(drag->acceptance) = kAccept;
}

// Dye slot -------------------------------------------------------------------------

struct CSlot : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    // Stays 0 when no picture control is available; ShowSlot then updates the tip alone.
    HFrame image = 0;
    // Style bits sent to the picture at each ShowSlot. kSlotDragOver is set while an acceptable
    // dye is over the slot.
    uint32_t display = kSlotDisplay;
    uint32_t item = 0;
};

// Brings picture and tip in line with item and display. Changing either field has no visible
// effect until this runs.
void ShowSlot(CSlot* s)
{
    if (s->image != 0) {
        const GmCtlItemImageItem shown{0, s->item, s->item != 0 ? GMCTL_ITEM_KIND_ITEM : GMCTL_ITEM_KIND_NONE};
        FrSendMsg(s->image, GMCTL_ITEM_MSG_SET_ITEM, Ptr(&shown), nullptr);
        FrSendMsg(s->image, GMCTL_ITEM_MSG_SET_STYLE, s->display, nullptr);
    }
    if (s->item == 0) {
        // Without this an emptied slot would go on showing the colour names of the dye it held
        // before.
        FrClearTip(s->frame);
        return;
    }
    // String id 1 and the names of the item's colours, least significant
    // first, string id 9 between two.
    EncodedText tip = TextEncodeId(1);
    bool first = true;
    for (uint32_t v = DyeValue(s->item); v != 0; v >>= 4) {
        const uint32_t colour = v & 15;
        // A value past the name table is passed over before first is cleared, so it leaves no
        // stray separator in the tip.
        if (colour >= CONST_DYE_COLOR_COUNT) continue;
        if (!first) tip = TextAppendId(tip, 9);
        tip = TextAppendId(tip, ConstGetDyeColorName(colour));
        first = false;
    }
    // The size is in bytes and includes the terminator: a text of 5 units is passed as 12 bytes.
    FrSetTip(s->frame, 0, UiTipProc, tip, uint32_t((TextLength(tip) + 1) * sizeof(uint16_t)));
    const float offset[2] = {-20, -20};
    FrSetTipParams(s->frame, 12, 3, offset);
}

// notify is true when the slot itself loses its dye and the window must catch up. It is false when
// the window gave the order, since its own array already holds the change.
void SetSlot(CSlot* s, uint32_t item, bool notify)
{
    s->item = item;
    ShowSlot(s);
    if (notify) FrNotifyParent(s->frame, kNotifyDye, item, 0);
}

// Dragging moves the dye out: once the drag has been started the slot empties itself and notifies
// the window, so the mix is recomputed without that colour. The drag's outcome is not consulted.
// Other buttons and empty slots do nothing.
void SlotPress(CSlot* s, const FrMouseRecord* m)
{
    if (m == nullptr || m->button != 0 || s->item == 0) return;
    const uint32_t item = s->item;
    if (&GmCtlItemImageProc != nullptr) {
        FrDestroyDragImage();
        const GmCtlItemImageCreate icon{0, 0, item, GMCTL_ITEM_KIND_ITEM};
        FrCreateDragImage(0, GmCtlItemImageProc, Ptr(&icon), kDragImageSize, kDragImageOffset);
    }
    FrBeginDrag(s->frame, 0, 0, GM_DYE_DRAG_SLOT, &item, sizeof item);
    if (FrIsValid(s->frame) != 0) SetSlot(s, 0, true);
}

} // namespace

namespace {

void CSlot::OnAttach(const uintptr_t*)
{
    CSlot* const s = this;
    FrSetMouseFlags(s->frame, FR_MOUSE_DROP | FR_MOUSE_LEFT, 0);
    // The picture is optional; every later use of image tests for 0.
    if (const FrProc image = GmItemImageProc(); image != nullptr) {
        const GmCtlItemImageCreate icon{kSlotDisplay | GMCTL_ITEM_NO_TIP, 0, 0, GMCTL_ITEM_KIND_NONE};
        s->image = FrCreate(s->frame, FR_STYLE_FILL, 0, image, Ptr(&icon), nullptr);
        // The slot takes the pointer; the picture only shows.
        if (s->image != 0) FrSetMouseFlags(s->image, 0, 25);
    }
    // Needed for the broadcast case in OnMessage, which empties a slot whose dye has ceased to
    // exist.
    FrRegisterMsg(s->frame, GM_DYE_UI_ITEM_GONE);
}

// Its drags, press, own messages and the item broadcast end here, without
// the base.
bool CSlot::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CSlot* const s = this;
    *result = 0;
    switch (record->message) {
    // Dyes from the inventory and from another dye slot are both welcome. A refused drag is still
    // consumed, but gets neither an acceptance nor the highlight.
    case FR_MSG_DRAG_OVER: {
        const auto* drag = reinterpret_cast<const FrDragRecord*>(arg);
        if (drag != nullptr && (drag->value == GM_DYE_DRAG_ITEM || drag->value == GM_DYE_DRAG_SLOT) &&
            IsDye(DraggedItem(drag))) {
            Accept(drag);
            s->display |= kSlotDragOver;
            ShowSlot(s);
        }
        return true;
    }
    case FR_MSG_DROP_TARGET:
        s->display &= ~kSlotDragOver;
        ShowSlot(s);
        return true;
    case FR_MSG_DROP: {
        const auto* drag = reinterpret_cast<const FrDragRecord*>(arg);
        s->display &= ~kSlotDragOver;
        const uint32_t item = DraggedItem(drag);
        // The slot does not store the dye itself. It reports it upwards, and TakeDye settles which
        // other slots must give up the same item before it sends the id back with
        // GM_DYE_SLOT_MSG_EMPTY + 1. A refused drop only needs a redraw to take the highlight off.
        if (item != 0 && IsDye(item)) FrNotifyParent(s->frame, kNotifyDye, item, 0);
        else ShowSlot(s);
        return true;
    }
    case FR_MSG_MOUSE_DOWN:
        SlotPress(s, reinterpret_cast<const FrMouseRecord*>(arg));
        return true;
    // The item is given both through out and as the result, so a caller may pass a null out.
    case GM_DYE_SLOT_MSG_GET_ITEM:
        if (out != nullptr) *static_cast<uint32_t*>(out) = s->item;
        *result = s->item;
        return true;
    case GM_DYE_SLOT_MSG_EMPTY:
        SetSlot(s, 0, false);
        return true;
    case GM_DYE_SLOT_MSG_EMPTY + 1:  // the window's own placing of a taken dye
        SetSlot(s, uint32_t(arg), false);
        return true;
    // Each slot compares the broadcast's item with its own. The notification makes the window drop
    // the id from its array and check again, which may disable "Apply".
    case GM_DYE_UI_ITEM_GONE: {
        const auto* gone = FrUiArg<GM_DYE_UI_ITEM_GONE>(arg);
        if (gone != nullptr && s->item != 0 && gone->w[1] == s->item) SetSlot(s, 0, true);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

uint32_t GmDyeSlotProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CSlot>::Proc(record, arg, out);
}

// Preview ----------------------------------------------------------------------------

namespace {

// Created at attach and deleted at detach. The doll is a child frame and is not destroyed by this
// struct. code is the 16-bit mix, and colour is the background as 0xAARRGGBB, kept so that
// GM_DYE_PREVIEW_MSG_GET_COLOUR can answer without computing it again.
struct CPreview {
    HFrame frame = 0;
    HFrame doll = 0;
    uint32_t code = 0;
    uint32_t target = 0;
    uint32_t colour = kGrey;
};

CPreview* PreviewOf(const FrMsgRecord* record)
{
    return CtlInstanceOf<CPreview>(record);
}

// The framing preset of an equipment slot.
uint32_t FramingOfSlot(uint32_t slot)
{
    // Slots 0-6 have presets of their own, 7-13. Slots 7 and 8 share those of slots 2 and 4, so
    // slot 8 is framed with preset 11.
    static constexpr uint32_t kPreset[9] = {7, 8, 9, 10, 11, 12, 13, 9, 11};
    return slot < 9 ? kPreset[slot] : 9;
}

uint32_t TargetSlot(uint32_t target)
{
    ItCliItemModel model{};
    return ItemModel(target, &model) ? ItCliGetTypeSlot(model.type) : kNoSlot;
}

// Dresses the doll in what the player wears, then puts the target with the current mix over its
// slot. It resends every slot each time, so it can be called after any change of target or code
// and keeps no record of what the doll showed before.
void ShowTarget(CPreview* p)
{
    if (p->doll == 0) return;
    const uint32_t slot = TargetSlot(p->target);
    const uint32_t visibility = CharCliGetVisibilityFlags();
    const uint32_t own = ItCliGetOwnInventoryId();
    for (uint32_t bag = 0; bag < 9; ++bag) {
        // The target's slot is filled after the loop. With no target slot is kNoSlot, nothing is
        // skipped and the player's own equipment shows in all nine.
        if (bag == slot) continue;
        uint32_t usable = 0;
        uint32_t item = own != 0 ? ItCliGetEquippedItem(own, bag, &usable) : 0;
        // Slots 7 and 8 appear only when their visibility bit is set. The 0 is still sent, not
        // skipped, because it also takes off an earlier target: after a change from a slot 7 piece
        // to a slot 2 piece, slot 7 must be emptied explicitly.
        if ((bag == 7 && (visibility & 0x20) == 0) || (bag == 8 && (visibility & 0x80) == 0)) item = 0;
        const GmDollSlot shown{item, bag, 0};
        FrSendMsg(p->doll, GM_DOLL_MSG_SLOT, Ptr(&shown), nullptr);
    }
    // Without a target the camera keeps its last framing.
    if (slot >= 9) return;
    const GmDollSlot target{p->target, slot, p->code};
    FrSendMsg(p->doll, GM_DOLL_MSG_SLOT, Ptr(&target), nullptr);
    const uint32_t preset = FramingOfSlot(slot);
    // The two ones let the player turn the figure by dragging and show the hand cursor. The view
    // message below has jump 0, so the camera glides to the preset.
    const GmDollFraming framing{1, 1, preset};
    FrSendMsg(p->doll, GM_DOLL_MSG_FRAMING, Ptr(&framing), nullptr);
    const GmDollView view{preset, 0};
    FrSendMsg(p->doll, GM_DOLL_MSG_VIEW, Ptr(&view), nullptr);
}

void SetBackground(CPreview* p)
{
    // Set before the doll test, since the colour is answered to callers even when there is no
    // doll.
    p->colour = p->code == 0 ? kGrey : GmDyeMixColour(p->code);
    if (p->doll == 0) return;
    GmDollFloorColour floor{};
    // Splits the colour lowest byte first, whatever the machine's byte order: kGrey becomes 80 80
    // 80 FF. jump stays 0 from the initialiser, so the floor glides to its new colour.
    for (uint32_t i = 0; i < 4; ++i) floor.bytes[i] = uint8_t(p->colour >> (8 * i));
    FrSendMsg(p->doll, GM_DOLL_MSG_FLOOR_COLOUR, Ptr(&floor), nullptr);
}

} // namespace

uint32_t GmDyePreviewProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Answered before the instance is looked up, as it needs none.
    if (record->message == FR_MSG_CLASS_INFO) {
        reinterpret_cast<FrClassInfo*>(arg)->base = CtlDefProc;
        return 0;
    }
    if (record->message == FR_MSG_ATTACH) {
        auto* p = new CPreview();
        p->frame = record->frame;
        *record->param = Ptr(p);
        // arg points at the creation parameter, which is itself the address of an item id, hence
        // the two steps. The id is copied, so later changes travel by notification and message and
        // not through that address.
        const auto* target = arg != 0 ? *reinterpret_cast<const uint32_t* const*>(arg) : nullptr;
        p->target = target != nullptr ? *target : 0;
        FrSetMouseFlags(p->frame, FR_MOUSE_DROP, FR_MOUSE_LEFT);
        p->doll = FrCreate(p->frame, uint32_t(FR_STYLE_FILL) | uint32_t(GM_DOLL_STYLE_FLOOR), 0, GmDollProc, 0, nullptr);
        if (p->doll != 0) {
            FrAddProc(p->doll, UiCtlPanelProc, UI_CTL_PANEL_ALT);
            FrSetMouseFlags(p->doll, 0, 9);
            // Word 0 asks for the default figure. It is sent before ShowTarget hands the doll its
            // equipment.
            FrSendMsg(p->doll, GM_DOLL_MSG_APPEARANCE, 0, nullptr);
        }
        FrRegisterMsg(p->frame, GM_DYE_UI_ITEM_GONE);
        ShowTarget(p);
        SetBackground(p);
        return 0;
    }
    CPreview* const p = PreviewOf(record);
    if (record->message == FR_MSG_DETACH) {
        delete p;
        // Clearing the stored pointer makes later messages find no instance and fall through to
        // the base below.
        if (record->param != nullptr) *record->param = 0;
        return FrCallBaseProc(record, arg, out);
    }
    if (p == nullptr) return FrCallBaseProc(record, arg, out);
    switch (record->message) {
    case FR_MSG_DRAG_OVER: {
        const auto* drag = reinterpret_cast<const FrDragRecord*>(arg);
        // Dyes dragged out of a slot carry the other drag kind and are not accepted as a target.
        if (drag != nullptr && drag->value == GM_DYE_DRAG_ITEM && GmDyeCanDyeItem(DraggedItem(drag))) Accept(drag);
        return 0;
    }
    case FR_MSG_DROP: {
        const auto* drag = reinterpret_cast<const FrDragRecord*>(arg);
        const uint32_t item = DraggedItem(drag);
        // The drop is tested again in full, as nothing is remembered from the drag-over. The
        // earlier target stays in place on refusal.
        if (drag == nullptr || drag->value != GM_DYE_DRAG_ITEM || !GmDyeCanDyeItem(item)) {
            LogMsg(LOG_LEVEL_WARNING, "GmDye: item %u cannot be dyed here; the drop is refused", item);
            return 0;
        }
        // The target must be stored before the notification: the window answers it with
        // GM_DYE_PREVIEW_MSG_MIX, which calls ShowTarget again and reads this field.
        p->target = item;
        ShowTarget(p);
        FrNotifyParent(p->frame, kNotifyTarget, item, 0);
        return 0;
    }
    case GM_DYE_PREVIEW_MSG_MIX:
        p->code = uint32_t(arg) & 0xFFFF;
        ShowTarget(p);
        SetBackground(p);
        return 0;
    // Clears without notifying the parent, unlike the item-gone case below; the sender has to keep
    // its own target in step.
    case GM_DYE_PREVIEW_MSG_CLEAR:
        p->target = 0;
        ShowTarget(p);
        return 0;
    case GM_DYE_PREVIEW_MSG_GET_TARGET:
        if (out != nullptr) *static_cast<uint32_t*>(out) = p->target;
        return p->target;
    case GM_DYE_PREVIEW_MSG_GET_COLOUR:
        if (out != nullptr) *static_cast<uint32_t*>(out) = p->colour;
        return p->colour;
    case GM_DYE_UI_ITEM_GONE: {
        const auto* gone = FrUiArg<GM_DYE_UI_ITEM_GONE>(arg);
        if (gone != nullptr && p->target != 0 && gone->w[1] == p->target) {
            p->target = 0;
            ShowTarget(p);
            FrNotifyParent(p->frame, kNotifyTarget, 0, 0);
        }
        return 0;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

// Window ------------------------------------------------------------------------------

namespace {

// slots and target hold item ids, 0 for none. code is derived from slots by Validate, so whoever
// changes slots or target must call it afterwards.
struct CDye : public CtlInstanceOps {
    uint32_t code = 0;
    uint32_t slots[GM_DYE_SLOTS] = {};
    uint32_t target = 0;
};


// Children are looked up by id at each use and not cached. The result may be 0, which callers
// test.
HFrame Child(const CDye* d, int32_t id) { return FrGetChildById(d->frame, id); }

// Dye values are read afresh from the item ids each time, so nothing about a dye's colours is
// cached in the window.
void Validate(CDye* d)
{
    GmDyeCheck check{};
    for (uint32_t k = 0; k < GM_DYE_SLOTS; ++k) check.values[k] = DyeValue(d->slots[k]);
    d->code = GmDyeMixCode(check.values);
    check.hasTarget = d->target != 0;
    // Stays zeroed when there is no target or no model, which leaves the flags at 0 and so turns
    // off the same-mix rule.
    ItCliItemModel model{};
    if (ItemModel(d->target, &model)) {
        check.targetFlags = model.itemFlags;
        check.targetColour = model.colour;
    }
    // The preview gets the mix even when a warning stands, so the player sees the colours while
    // the combination is still refused.
    if (const HFrame preview = Child(d, GM_DYE_CHILD_PREVIEW); preview != 0)
        FrSendMsg(preview, GM_DYE_PREVIEW_MSG_MIX, d->code, nullptr);
    const uint32_t warning = GmDyeWarning(check);
    if (const HFrame line = Child(d, GM_DYE_CHILD_WARNING); line != 0)
        FrSendMsg(line, CTL_TEXT_MSG_SET_TEXT, Ptr(TextEncodeId(warning)), nullptr);
    if (const HFrame apply = Child(d, GM_DYE_CHILD_APPLY); apply != 0) FrEnable(apply, warning == kNoWarning ? 1 : 0);
}

// Puts an item into slot k, or empties the slot when item is 0. An unchanged slot returns early
// and skips the recomputation. GmDyeTake updates the array first; the slots are then told to
// follow it.
void TakeDye(CDye* d, uint32_t k, uint32_t item)
{
    ED_ASSERT_MSG(k < GM_DYE_SLOTS, "GmDye: no such slot");
    if (k >= GM_DYE_SLOTS || d->slots[k] == item) return;
    const uint32_t emptied = GmDyeTake(d->slots, k, item, item != 0 ? ItCliGetItemQuantity(item) : 0);
    for (uint32_t i = 0; i < GM_DYE_SLOTS; ++i) {
        const HFrame slot = Child(d, GM_DYE_CHILD_SLOT0 + int32_t(i));
        if (slot == 0) continue;
        // Only changed slots are addressed: those whose bit came back in emptied, and k itself.
        // Neither message makes the slot notify, so the window is not called back from within this
        // loop.
        if ((emptied & (1u << i)) != 0) FrSendMsg(slot, GM_DYE_SLOT_MSG_EMPTY, 0, nullptr);
        else if (i == k) FrSendMsg(slot, GM_DYE_SLOT_MSG_EMPTY + 1, d->slots[k], nullptr);
    }
    Validate(d);
}

void Apply(CDye* d)
{
    ED_ASSERT_MSG(d->target != 0, "GmDye: apply without a target");
    if (d->target == 0) return;
    uint32_t items[GM_DYE_SLOTS] = {};
    uint32_t count = 0;
    // Closes the gaps between filled slots: {0, 5, 0, 9} is sent as {5, 9} with count 2.
    for (const uint32_t item : d->slots)
        if (item != 0) items[count++] = item;
    if (count == 0) return;
    ItCliSetItemGroup(d->target, count, items);
    char16_t sound[FILE_ID_NAME_CHARS];
    FileIdName(kApplySound, sound);
    UiPlaySound(sound, 0);
    // Destroying the window comes last, since d must not be used once its frame is gone.
    FrDestroy(d->frame);
}

// Slot notifications are consumed whatever their code, so the later tests see only the preview and
// the buttons. The child id minus GM_DYE_CHILD_SLOT0 gives the slot's index.
void Notify(CDye* d, const FrNotifyRecord* n)
{
    if (n->childId >= GM_DYE_CHILD_SLOT0 && n->childId < GM_DYE_CHILD_SLOT0 + int32_t(GM_DYE_SLOTS)) {
        if (n->code == kNotifyDye) TakeDye(d, uint32_t(n->childId - GM_DYE_CHILD_SLOT0), uint32_t(n->arg));
        return;
    }
    if (n->childId == GM_DYE_CHILD_PREVIEW && n->code == kNotifyTarget) {
        d->target = uint32_t(n->arg);
        Validate(d);
        return;
    }
    if (n->code != CTL_BTN_CLICKED) return;
    if (n->childId == GM_DYE_CHILD_CANCEL) FrDestroy(d->frame);
    else if (n->childId == GM_DYE_CHILD_APPLY) Apply(d);
}

void Create(CDye* d, const GmDyeOpen* open)
{
    const HFrame frame = d->frame;
    UiCtlBtnCreate(frame, UI_CTL_BTN_FRAMED, GM_DYE_CHILD_APPLY, kApplyText, u"Apply");
    UiCtlBtnCreate(frame, 0, GM_DYE_CHILD_CANCEL, kCancelText, u"Cancel");
    static const char16_t* const kSlotNames[GM_DYE_SLOTS] = {u"Dye1", u"Dye2", u"Dye3", u"Dye4"};
    for (uint32_t k = 0; k < GM_DYE_SLOTS; ++k)
        FrCreate(frame, 0, GM_DYE_CHILD_SLOT0 + int32_t(k), GmDyeSlotProc, 0, kSlotNames[k]);
    // Must precede the creation of the preview, which reads the id through this address while it
    // attaches.
    d->target = open != nullptr ? open->target : 0;
    FrCreate(frame, kPreviewStyle, GM_DYE_CHILD_PREVIEW, GmDyePreviewProc, Ptr(&d->target), u"Preview");
    const HFrame line = FrCreate(frame, 0, GM_DYE_CHILD_WARNING, CtlTextProc, Ptr(TextEncodeId(kNoWarning)), u"MixWarning");
    const uint32_t red = GM_DYE_WARNING_COLOUR;
    if (line != 0) FrSendMsg(line, CTL_TEXT_MSG_COLOUR, Ptr(&red), nullptr);
    FrApplyForm(frame, u"GmView-Dye");
    // The player may stretch the window up to 400 x 600 (its form's design
    // size stays the smallest).
    const int32_t largest[2] = {kLargestWidth, kLargestHeight};
    FrSetMaxSize(frame, largest);
    // The first dye takes the same path as a dropped one. This needs the slot children to exist
    // already, because TakeDye sends them the result.
    if (open != nullptr && open->dye != 0) TakeDye(d, 0, open->dye);
    // Needed even without a first dye: it puts up the opening warning and disables "Apply". After
    // a successful TakeDye it merely repeats the checks.
    Validate(d);
}

} // namespace

namespace {

// The dye window: built from its opening record; its children's
// notifications drive it.
class CDyeWindow : public CDye {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param)
    {
        // A missing record is allowed and opens the window with no target and no dye.
        Create(this, param != nullptr ? reinterpret_cast<const GmDyeOpen*>(*param) : nullptr);
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        if (record->message != FR_MSG_CHILD_NOTIFY || arg == 0) return false;
        Notify(this, reinterpret_cast<const FrNotifyRecord*>(arg));
        return true;
    }
};

} // namespace

uint32_t DyeWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CDyeWindow>::Proc(record, arg, out);
}

// Rules ----------------------------------------------------------------------------------

uint32_t GmDyeMixCode(const uint32_t values[GM_DYE_SLOTS])
{
    // Appends each value's colours, lowest four bits first, so earlier dyes end up in higher
    // digits: {0x2, 0x53, 0, 0} gives 0x2, 0x23, then 0x235. Four colours fit. With more, the
    // earliest fall off the top: {0x1234, 0x5, 0, 0} builds 0x43215 and returns 0x3215.
    uint32_t code = 0;
    for (uint32_t k = 0; k < GM_DYE_SLOTS; ++k)
        for (uint32_t v = values[k]; v != 0; v >>= 4) code = (code << 4) | (v & 15);
    return code & 0xFFFF;
}

// Counts how often each colour occurs, two bits per colour at bit 2c, so that mixes compare equal
// in any order: 0x235 and 0x532 both give 0x450. A count of four wraps to 0; GmDyeWarning has
// already returned for four equal colours before it compares signatures.
uint32_t GmDyeSignature(uint32_t code)
{
    uint32_t signature = 0;
    for (uint32_t v = code; v != 0; v >>= 4) {
        const uint32_t c = v & 15;
        if (c == 0) continue;
        const uint32_t count = ((signature >> (2 * c)) + 1) & 3;
        signature = (signature & ~(3u << (2 * c))) | (count << (2 * c));
    }
    return signature;
}

// Averages the swatches channel by channel, through their distance from white. The division rounds
// down, so the channel rounds up: 200 and 101 give distances 55 + 154 = 209, halved to 104, and a
// result of 151.
uint32_t GmDyeMixColour(uint32_t code)
{
    if (code == 0) return kGrey;
    uint32_t darkness[3] = {};
    uint32_t n = 0;
    for (uint32_t v = code & 0xFFFF; v != 0; v >>= 4) {
        const uint32_t c = v & 15;
        if (c == 0) continue;
        if (c >= CONST_DYE_COLOR_COUNT) {
            LogMsg(LOG_LEVEL_WARNING, "GmDye: colour %u of mix %#x has no swatch; it is left out of the preview", c, code);
            // A colour without a swatch does not count in n either, so it does not shift the
            // average of the others.
            continue;
        }
        uint8_t rgb[3];
        ConstItemDyeToRgb(ConstGetDyeBytes(c, 0), rgb);
        for (uint32_t i = 0; i < 3; ++i) darkness[i] += 255u - rgb[i];
        ++n;
    }
    // Reached when none of the colours had a swatch; it also keeps the division below from
    // dividing by zero.
    if (n == 0) return kGrey;
    uint32_t colour = 0xFF000000u;
    // The shifts are 16, 8 and 0, which puts rgb[0] in the highest colour byte under the full
    // alpha.
    for (uint32_t i = 0; i < 3; ++i) colour |= (255u - darkness[i] / n) << (16 - 8 * i);
    return colour;
}

// The order of the rules decides which warning shows when several apply, and the later rules rely
// on a target and a non-zero code being present.
uint32_t GmDyeWarning(const GmDyeCheck& check)
{
    if (check.hasTarget == 0) return kWarnNoTarget;
    const uint32_t code = GmDyeMixCode(check.values);
    if (code == 0) return kWarnNoColour;
    bool plain = false, mixed = false;
    for (const uint32_t v : check.values) {
        // Values below 16 hold a single colour and count as plain; anything larger carries two or
        // more digits and counts as mixed. Empty slots count as neither.
        if (v == 0) continue;
        (v < 16 ? plain : mixed) = true;
    }
    if (plain && mixed) return kWarnPlainAndMixed;
    uint32_t colours = 0, first = 0;
    bool same = true;
    for (uint32_t v = code; v != 0; v >>= 4) {
        const uint32_t c = v & 15;
        if (c == 0) continue;
        if (colours++ == 0) first = c;
        else if (c != first) same = false;
    }
    // One dye alone passes; the rule needs repetition. Code 0x22 is refused, 0x2 and 0x223 are
    // not. It has to stay ahead of the signature comparison, whose counts wrap at four.
    if (colours >= 2 && same) return kWarnOneColour;
    // The target's colour is read as a packed mix only when its flag says so. A target at 0x532
    // then refuses the code 0x235, since order does not matter.
    if ((check.targetFlags & kPackedDyeFlag) != 0 &&
        GmDyeSignature(check.targetColour & 0xFFFF) == GmDyeSignature(code))
        return kWarnSameMix;
    return kNoWarning;
}

// Keeps an item from filling more slots than its quantity covers, slot k included. With items {7,
// 7, 0, 0}, item 7 going to slot 2 and quantity 2, slot 0 stays, slot 1 is the second other use
// and is emptied, giving {7, 0, 7, 0} and the result 0b10. A quantity of 0 or 1 clears every other
// use.
uint32_t GmDyeTake(uint32_t items[GM_DYE_SLOTS], uint32_t k, uint32_t item, uint32_t quantity)
{
    ED_ASSERT_MSG(k < GM_DYE_SLOTS, "GmDye: no such slot");
    if (k >= GM_DYE_SLOTS) return 0;
    uint32_t emptied = 0;
    if (item != 0) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < GM_DYE_SLOTS; ++i) {
            if (i == k || items[i] != item) continue;
            if (++n >= quantity) {
                items[i] = 0;
                emptied |= 1u << i;
            }
        }
    }
    // Written after the scan, which leaves k out. For item 0 there is no scan: the slot is emptied
    // and the result is 0.
    items[k] = item;
    return emptied;
}

// Used for both the drag-over answer and the drop on the preview. The item needs a model, must be
// neither flagged against dyeing nor a dye itself, must lie in a bag numbered below kNoBag and
// must belong to the player's own inventory.
bool GmDyeCanDyeItem(uint32_t item)
{
    ItCliItemModel model{};
    if (!ItemModel(item, &model)) return false;
    if ((model.itemFlags & kNoDyeFlag) != 0 || model.type == GM_DYE_ITEM_TYPE) return false;
    if (ItCliGetItemBagNumber(item) >= kNoBag) return false;
    const uint32_t agent = GmItemGetInventoryAgent(ItCliGetItemInventory(item));
    // The test for 0 matters: without it, an inventory with no agent would match a player agent id
    // of 0.
    return agent != 0 && agent == CharCliGetPlayerAgentId();
}
