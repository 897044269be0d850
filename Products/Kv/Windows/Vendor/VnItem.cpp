// VnItem: the vendor item row. Its children are laid out by a form (the
// row's own with style 0x800, else the subclass's); the selection highlight
// lies behind the others, and the name ignores the mouse, so a press on the
// row reaches the row.
#include "Products/Kv/Windows/Vendor/VnItem.h"

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/GameView/GmTip.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"

namespace {

// Keeps an icon, a name and, in the detail style, a description in step with one item id. SetItem
// stores the id, hands it to the icon and calls UpdateTexts, which derives the icon's style and
// the texts from it; later changes of the name quantity or of the item's data end in UpdateTexts
// too. Control messages and broadcasts reach OnRowMessage through VnItemDispatch, and what it
// declines goes on to the bound instance procedure. A press only notifies the parent; the selected
// look changes when a select or deselect message comes back.
constexpr uint32_t kChildStyle = 0x300;
constexpr uint32_t kDescStyle = 0x8000;
constexpr uint32_t kDescContentStyle = 0x10000;
constexpr uint32_t kNameEffects = 16;
constexpr uint32_t kDetailFont = 7;
constexpr int32_t kSelectionOrder = -1;
// The equipment position of an item that is not worn.
constexpr uint32_t kNotWorn = 9;
// The item tooltip's name flags.
constexpr uint32_t kTipNameFlags = 255;
// The text of a missing description.
constexpr uint32_t kNoDescription = 1;
// Tooltip placements: left of the row when it lies right of the screen's
// centre, else right of it.
constexpr uint32_t kTipLeft[2] = {3, 12};
constexpr uint32_t kTipRight[2] = {5, 10};
constexpr float kTipOffset[2] = {0, 0};

// A frame of 0 is skipped, so callers may pass a child lookup unchecked. A null text is swapped
// for an encoded one instead of being passed on.
void SetMarkedUp(HFrame frame, EncodedText text)
{
    if (frame == 0) return;
    CtlTextMlSetText(frame, text != nullptr ? text : TextEncodeIdArgs(8, 7, u"", 0));
}

} // namespace

// Item 0 and items that are not placed keep the plain style, and the other queries are not made
// for them. A placed item worn in position 2 with a nonzero status word gets 0x2 | 0x40 | 0x80 =
// 0xC2.
uint32_t VnItemIconStyle(uint32_t item)
{
    uint32_t style = VN_ITEM_ICON_PLAIN;
    if (item == 0 || !ItCliIsItemPlaced(item)) return style;
    if (ItCliGetItemEquipSlot(item) != kNotWorn || ItCliGetItemMarkFlag(item) != 0) style |= VN_ITEM_ICON_MARKER_A;
    if (ItCliGetItemStatusFlags(item) != 0) style |= VN_ITEM_ICON_MARKER_B;
    return style;
}

// The base leaves the flags as they are, so for a plain row UpdateTexts gets name and description
// from a single query.
void CVnItem::AdjustNameFlags(uint32_t* flags)
{
    ED_ASSERT_MSG(flags != nullptr, "VnItem: no name flags");
}

void CVnItem::UpdateTexts(uint32_t)
{
    FrSendMsg(Child(VN_ITEM_ICON), GMCTL_ITEM_MSG_SET_STYLE, VnItemIconStyle(item), nullptr);
    // The two flag words, 77 and 79, differ only in bit 0x2. This choice is kept apart from the
    // hook's result so that a change made by the hook can be detected below.
    const uint32_t plain = nameQuantity != 0 ? VN_ITEM_NAME_FLAGS_QUANTITY : VN_ITEM_NAME_FLAGS;
    uint32_t flags = plain;
    AdjustNameFlags(&flags);
    EncodedText name = nullptr, description = nullptr;
    ItCliGetItemNameEx(item, flags, nameQuantity, &name, &description);
    SetMarkedUp(Child(VN_ITEM_NAME), name);
    if (!Detail()) return;
    // The description is always the plain one.
    if (flags != plain) {
        // The hook changed the flags, so the description fetched with them is dropped and asked
        // for again. The name of this second query is ignored: the one with the hook's flags is
        // already shown.
        EncodedText unused = nullptr;
        description = nullptr;
        ItCliGetItemNameEx(item, plain, nameQuantity, &unused, &description);
    }
    if (description == nullptr) description = TextEncodeId(kNoDescription);
    // The description child is a view around a text control, so the text must go to the view's
    // content and not to the child itself.
    if (const HFrame view = Child(VN_ITEM_DESC)) SetMarkedUp(CtlViewGetContent(view), description);
}

void CVnItem::UpdateTip()
{
    // The tooltip's data holds the id at the time of the call, so this has to run again whenever
    // the item changes, as SetItem does.
    const uint32_t tip[2] = {item, kTipNameFlags};
    FrSetTip(frame, 0, GmTipItemProc, tip, sizeof tip);
}

void CVnItem::SetItem(uint32_t id)
{
    const GmCtlItemImageItem icon = {0, id, GMCTL_ITEM_KIND_ITEM};
    FrSendMsg(Child(VN_ITEM_ICON), GMCTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&icon), nullptr);
    // Stored before the calls below, because UpdateTip and UpdateTexts take no id and read this
    // member.
    item = id;
    if (!Detail()) UpdateTip();
    UpdateTexts(1);
}

// SetItem at the end calls the virtual UpdateTip and UpdateTexts, so a subclass's overrides can
// run during this call. Children they touch must exist by then.
void CVnItem::OnAttach(const uintptr_t* param)
{
    FrRegisterMsg(frame, VN_UI_ICON_READY);
    FrRegisterMsg(frame, VN_UI_ITEM_CHANGED);
    const GmCtlItemImageCreate icon = {VN_ITEM_ICON_PLAIN, 0, 0, 0};
    FrCreate(frame, kChildStyle, VN_ITEM_ICON, GmCtlItemImageProc, reinterpret_cast<uintptr_t>(&icon), u"ImgItem");
    const HFrame name = FrCreate(frame, kChildStyle, VN_ITEM_NAME, CtlTextMlProc, 0, u"TxtName");
    FrSetMouseFlags(name, 0, 0xFFFFFFFFu);
    FrSendMsg(name, CTL_TEXTML_MSG_EFFECTS, kNameEffects, nullptr);
    const HFrame selection = FrCreate(frame, kChildStyle, VN_ITEM_SELECTION, GmCtlSelectionProc, 0, u"Selection");
    FrSetOrder(selection, kSelectionOrder);
    if (Detail()) {
        FrSetFont(name, kDetailFont);
        const CtlViewFrameDesc content = {kDescContentStyle, CtlTextMlProc, 0};
        FrCreate(frame, kDescStyle, VN_ITEM_DESC, UiCtlViewProc, reinterpret_cast<uintptr_t>(&content), u"TxtDesc");
    }
    // Applied once the children exist, since the form lays them out, and before the item is set.
    if (FrTestStyle(frame, VN_ITEM_OWN_FORM) != 0) FrApplyForm(frame, Detail() ? u"VnItem-Detail" : u"VnItem");
    // The word param points at is the item id itself, not a pointer to a record. With 0 the row
    // stays without texts and tooltip until a set message arrives.
    const uint32_t first = param != nullptr ? uint32_t(*param) : 0;
    if (first != 0) SetItem(first);
}

// Only button 0 counts. A double click sends activate in place of select, so the parent gets one
// notification per press record.
void CVnItem::OnMouseDown(uintptr_t arg)
{
    const auto* const press = reinterpret_cast<const FrMouseRecord*>(arg);
    if (press == nullptr || press->button != 0) return;
    FrNotifyParent(frame, press->doubleClick != 0 ? VN_ITEM_NOTIFY_ACTIVATE : VN_ITEM_NOTIFY_SELECT, 0, 0);
}

void CVnItem::OnMouseOver(uintptr_t entered)
{
    if (!Detail()) FrSendMsg(Child(VN_ITEM_SELECTION), GM_CTL_SELECTION_MSG_HOVER, entered, nullptr);
}

void CVnItem::OnPlaced(uintptr_t arg)
{
    // The new rectangle, from the parent's client corner: its centre on the root.
    const auto* const placed = reinterpret_cast<const FrPlacedMsg*>(arg);
    if (placed == nullptr) return;
    const float centre[2] = {placed->x + placed->width / 2, placed->y + placed->height / 2};
    // Starts as the unmapped centre, which is used as it stands when the row has no parent to map
    // from.
    float onRoot[2] = {centre[0], centre[1]}, pos[2] = {0, 0}, screen[2] = {0, 0};
    if (const HFrame parent = FrGetParent(frame)) FrMapPoint(parent, centre, 0, onRoot);
    FrGetGeometry(0, pos, screen, nullptr, nullptr);
    // With a root 1600 wide, a centre at x = 900 is past 800 and takes the left placement; exactly
    // 800 still takes the right one.
    const uint32_t* const placement = onRoot[0] > screen[0] / 2 ? kTipLeft : kTipRight;
    FrSetTipParams(frame, placement[0], placement[1], kTipOffset);
}

bool CVnItem::OnRowMessage(uint32_t message, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (message) {
    case VN_ITEM_MSG_DESELECT:
    case VN_ITEM_MSG_SELECT:
        FrSendMsg(Child(VN_ITEM_SELECTION), GM_CTL_SELECTION_MSG_SELECTED, message == VN_ITEM_MSG_SELECT ? 1 : 0,
                  nullptr);
        return true;
    // The children keep showing the old item, but with id 0 the row no longer matches any item
    // broadcast.
    case VN_ITEM_MSG_FORGET: item = 0; return true;
    case VN_ITEM_MSG_GET_ITEM:
    case VN_ITEM_MSG_GET_ITEM_2:
        if (out != nullptr) *static_cast<uint32_t*>(out) = item;
        return true;
    case VN_ITEM_MSG_SET_ITEM: {
        const auto* const words = reinterpret_cast<const uint32_t*>(arg);
        ED_ASSERT_MSG(words != nullptr, "VnItem: no item record");
        SetItem(words[0]);
        return true;
    }
    case VN_ITEM_MSG_NAME_QUANTITY:
        // An unchanged quantity skips the item queries and the rewriting of the texts.
        if (uint32_t(arg) != nameQuantity) {
            nameQuantity = uint32_t(arg);
            UpdateTexts(0);
        }
        return true;
    case VN_UI_ITEM_CHANGED: {
        const FrUiWords<1>* const changed = FrUiArg<VN_UI_ITEM_CHANGED>(arg);
        // The test for 0 keeps an empty row from matching a broadcast whose id is 0.
        if (changed != nullptr && item != 0 && changed->w[0] == item) UpdateTexts(0);
        return true;
    }
    case VN_UI_ICON_READY:
        // The icon's record {item}, as the icon cache broadcasts it.
        if (const FrUiWords<1>* const ready = FrUiArg<VN_UI_ICON_READY>(arg);
            ready != nullptr && item != 0 && ready->w[0] == item) {
            // Only the icon is restyled and redrawn; the texts do not depend on the icon being
            // ready.
            const HFrame icon = Child(VN_ITEM_ICON);
            FrSendMsg(icon, GMCTL_ITEM_MSG_SET_STYLE, VnItemIconStyle(item), nullptr);
            FrInvalidate(icon);
        }
        return true;
    default:
        return false;
    }
}

uint32_t VnItemDispatch(const FrMsgRecord* record, uintptr_t arg, void* out, FrProc bound)
{
    // The instance is fetched only for an attached row, and messages below the control range go
    // straight to the bound procedure. The cast requires that the frame's instance derives from
    // CVnItem, which holds when it is bound through VnItemProcOf.
    if (VnAttached(record) && record->message >= FR_MSG_CONTROL) {
        auto* const row = static_cast<CVnItem*>(CtlInstanceGet(record));
        uint32_t result = 0;
        // The call is virtual, so a subclass sees the message first. Only a handled message ends
        // here.
        if (row->OnRowMessage(record->message, arg, out, &result)) return result;
    }
    return bound(record, arg, out);
}

uint32_t VnItemProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return VnItemProcOf<CVnItem>(record, arg, out);
}
