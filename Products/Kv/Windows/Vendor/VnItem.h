// VnItem: the vendor item row (CVnItem, VnItemProc): one item of a vendor's
// stock or of the player's inventory, shown as its icon and name (and, in
// the detail style, its description), with a selection highlight behind.
// As a list row it highlights under the pointer and carries the item's
// tooltip; in the detail style (0x400) it is the large box of a panel's
// selected item. Panels subclass it to add a price, a quantity or a state:
// the subclass derives from CVnItem, overrides the virtual operations it
// needs and is bound with VnItemProcOf<Subclass>.
//
// Rows follow the item client: an item's changed data (0x10000103) names it
// again; its icon being ready (0x10000170, the record {item}) redraws the icon.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

// Children.
enum : int32_t {
    VN_ITEM_ICON = 0,        // "ImgItem"
    VN_ITEM_SELECTION = 1,   // "Selection"
    VN_ITEM_DESC = 2,        // "TxtDesc" (detail style)
    VN_ITEM_NAME = 3,        // "TxtName"
};
// Style bits.
enum : uint32_t {
    VN_ITEM_DETAIL = 0x400,     // the large box: description, no hover highlight, no tooltip
    VN_ITEM_OWN_FORM = 0x800,   // applies "VnItem-Detail" or "VnItem" itself
};
// Control messages (71 and up are the subclasses').
enum : uint32_t {
    VN_ITEM_MSG_DESELECT = 64,
    VN_ITEM_MSG_SELECT = 65,
    VN_ITEM_MSG_FORGET = 66,        // item id 0, nothing redrawn
    VN_ITEM_MSG_GET_ITEM = 67,      // out: uint32_t item id
    VN_ITEM_MSG_GET_ITEM_2 = 68,    // out: uint32_t item id
    VN_ITEM_MSG_SET_ITEM = 69,      // arg: const uint32_t* {item id, ...}
    VN_ITEM_MSG_NAME_QUANTITY = 70, // arg: the quantity the name is written with (0 none)
    VN_ITEM_MSG_QUANTITY = 71,      // out: uint32_t the quantity chosen (subclasses with a quantity)
};
// Notifications.
enum : uint32_t {
    VN_ITEM_NOTIFY_SELECT = 7,      // a press: the row asks to be selected
    VN_ITEM_NOTIFY_ACTIVATE = 8,    // a double click
};
// The item client's broadcasts a row follows (FrUiMsgTable.h): an item's
// data changed, VN_UI_ITEM_CHANGED {item}, and its icon was made again,
// VN_UI_ICON_READY {item}.
// Name flag words: a plain name, and a name written with a quantity.
constexpr uint32_t VN_ITEM_NAME_FLAGS = 77;
constexpr uint32_t VN_ITEM_NAME_FLAGS_QUANTITY = 79;
// The item icon's styles: no slot background, marker A (worn or marked),
// marker B (the item's flag word is set).
enum : uint32_t {
    VN_ITEM_ICON_PLAIN = 0x2,
    VN_ITEM_ICON_MARKER_A = 0x40,
    VN_ITEM_ICON_MARKER_B = 0x80,
};
// The item icon's style for an item: 0x2, with the markers only for a placed item.
uint32_t VnItemIconStyle(uint32_t item);

class CVnItem : public CtlInstanceOps {
public:
    uint32_t item = 0;
    uint32_t nameQuantity = 0;

    // A hook that may change the flags the item is named with (not null).
    virtual void AdjustNameFlags(uint32_t* flags);
    // Refreshes the icon's style, the name and (detail) the description;
    // reload is set when the item was just set. Subclasses call it first.
    virtual void UpdateTexts(uint32_t reload);
    // The row's tooltip: the item tooltip {item, 255}.
    virtual void UpdateTip();
    // A control message or broadcast; true when handled (result in *result).
    // Subclasses answer theirs and pass the others on to this one.
    virtual bool OnRowMessage(uint32_t message, uintptr_t arg, void* out, uint32_t* result);

    // Creates the row's children and sets the item of the create parameter
    // (the item id itself, 0 none). A subclass creates its own children
    // first, then calls this, then applies its form.
    void OnAttach(const uintptr_t* param) override;
    void OnMouseDown(uintptr_t arg) override;
    void OnMouseOver(uintptr_t entered) override;
    void OnPlaced(uintptr_t arg) override;

    void SetItem(uint32_t id);
    bool Detail() const { return FrTestStyle(frame, VN_ITEM_DETAIL) != 0; }
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
};

// The row messages before the instance template of class C.
uint32_t VnItemDispatch(const FrMsgRecord* record, uintptr_t arg, void* out, FrProc bound);
template <class C>
uint32_t VnItemProcOf(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return VnItemDispatch(record, arg, out, UiCtlInstance<C>::Proc);
}
uint32_t VnItemProc(const FrMsgRecord* record, uintptr_t arg, void* out);
