// VnPlayerInventory: the player inventory list. The content of its view is a
// frame list holding, per group in display order, the group's heading and
// its nested list of rows (child id = item id). Invariants: a selection
// (group, item) names a row of that group's nested list; a row is listed
// once per group; items of model kind 6 are never listed.
#include "Products/Kv/Windows/Vendor/VnPlayerInventory.h"

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnItem.h"

namespace {

// Keeps the panel's rows in step with the player's own inventory. On attach the groups are built
// and Fill reads the item client once; after that, broadcasts arrive through VnPlayerInventoryProc
// and OnBroadcast, and clicks and bag toggles through OnChildNotify. All of them work on one
// shared selection, which only Select writes. Telling the parent may destroy this frame, so code
// that goes on after such a call first checks FrIsValid. The order of this table is the creation
// order of the groups and has to agree with VnGroupNext and VnGroupPrevious.
constexpr uint32_t kGroups[6] = {VN_GROUP_EQUIPMENT, 0, 1, 2, 3, 4};
constexpr uint32_t kGoldTextStyle = 0x4000;
constexpr uint32_t kGoldStyle = uint32_t(GM_GOLD_CARRIED) | GM_GOLD_NO_DRAG;
constexpr uint32_t kListStyle = 0x8000;
constexpr uint32_t kHeadingStyle = 0x29000;
constexpr uint32_t kEquipmentHeading = 1042;
constexpr uint32_t kEmptyHeading = 1041;
constexpr uint32_t kBagNameFlags = 2;
// Model kind 6 is never listed by vendors.
constexpr uint32_t kUnlistedKind = 6;
constexpr uint32_t kEquipmentPositions = 9;
// Bounds the buffer in Fill, which lists no slot past this count even if the client reports more.
constexpr uint32_t kBagSlotsMax = 256;
// Negative so that it can equal neither a bag number (0-4) nor the equipment group (16); this is
// why selectedGroup is signed.
constexpr int32_t kNoGroup = -1;

// Also keeps bag numbers taken from broadcasts within what VnGroupHeading asserts.
bool IsBag(uint32_t bag) { return bag < VN_GROUP_BAGS; }

// Holds no item list of its own: the child rows are the record of what is listed, and a lookup by
// item id is the membership test.
class CVnPlayerInventory : public CtlInstanceOps {
public:
    VnInventoryFilter filter = nullptr;
    uint32_t filterArgument = 0;
    // Each row is created with this procedure and gets its item id as the create parameter.
    FrProc rowProc = nullptr;
    // Changes together with selectedItem; code tests selectedItem against 0 to learn whether there
    // is a selection.
    int32_t selectedGroup = kNoGroup;
    uint32_t selectedItem = 0;

    void OnAttach(const uintptr_t* param) override
    {
        // The word behind param is itself the address of the creator's struct. What is needed
        // later is copied to the fields, so the struct is not kept.
        const auto* const create = param != nullptr ? reinterpret_cast<const VnPlayerInventoryCreate*>(*param) : nullptr;
        ED_ASSERT_MSG(create != nullptr, "VnPlayerInventory: no create parameter");
        // These are the same five messages that VnPlayerInventoryProc hands to OnBroadcast; a
        // message added in one place is needed in the other.
        for (const uint32_t id : {uint32_t(VN_UI_ITEM_ENTERED), uint32_t(VN_UI_ITEM_WORN), uint32_t(VN_UI_ITEM_LEFT),
                                  uint32_t(VN_UI_ITEM_TAKEN_OFF), uint32_t(VN_UI_ITEM_CHANGED)})
            FrRegisterMsg(frame, id);
        filter = create->filter;
        filterArgument = create->filterArgument;
        rowProc = create->rowProc;

        VnGoldCaption(frame, kGoldTextStyle, VN_INVENTORY_GOLD_TEXT, u"TxtGold");
        FrCreate(frame, kGoldStyle, VN_INVENTORY_GOLD, GmGoldProc, 0, u"GoldInv");
        // The selector has to exist before the groups are shown and filled, because GroupChecked
        // asks it for each group's state.
        FrCreate(frame, create->selectorStyle, VN_INVENTORY_BAG_SELECT, VnBagSelectProc, 0, u"BagSelect");
        const CtlViewFrameDesc content = {0, CtlFrameListProc, 0};
        const HFrame view =
            FrCreate(frame, kListStyle, VN_INVENTORY_LIST, UiCtlViewProc, reinterpret_cast<uintptr_t>(&content), u"ListItems");
        const HFrame list = CtlViewGetContent(view);
        if (list != 0) FrAddProc(list, UiCtlPanelProc, 0);

        // All six pairs are made, even for a bag the player lacks, so Add finds a list when items
        // arrive later. Equipment gets heading 0 and list 7, bag 4 gets heading 5 and list 12.
        for (const uint32_t group : kGroups) {
            CtlFrameListAddFrame(list, kHeadingStyle, VnGroupHeading(group), UiCtlHeadingProc, 0);
            CtlFrameListAddFrame(list, 0, Nested(group), CtlFrameListProc, 0);
        }
        // Comes before Fill, so that visibility is settled when Add looks for a first row to
        // select.
        for (const uint32_t group : kGroups) ShowGroupFrames(group, GroupChecked(group));
        Fill();
        FrApplyForm(frame, u"VnPlayerInventory");
    }

    // Frames -----------------------------------------------------------------------------------

    static int32_t Nested(uint32_t group) { return VnGroupHeading(group) + VN_GROUP_LIST_OFFSET; }
    HFrame Content() const { return CtlViewGetContent(FrGetChildById(frame, VN_INVENTORY_LIST)); }
    HFrame NestedList(uint32_t group) const { return FrGetChildById(Content(), Nested(group)); }
    // Finds rows the filter has hidden as well; 0 means the item is not listed in this group.
    HFrame Row(uint32_t group, uint32_t item) const
    {
        const HFrame nested = NestedList(group);
        return nested != 0 && item != 0 ? FrGetChildById(nested, int32_t(item)) : 0;
    }
    bool GroupChecked(uint32_t group) const
    {
        // Starts at 0, so a group counts as unchecked if the query leaves the word untouched.
        uint32_t checked = 0;
        FrSendMsg(FrGetChildById(frame, VN_INVENTORY_BAG_SELECT), VN_BAG_SELECT_MSG_CHECKED, group, &checked);
        return checked != 0;
    }
    bool Hidden(uint32_t item) const { return filter != nullptr && filter(item, filterArgument) != 0; }
    // Adds and removes no rows, so a group that is switched off still follows the inventory
    // through Add and Remove.
    void ShowGroupFrames(uint32_t group, bool show) const
    {
        CtlFrameListShowFrame(Content(), VnGroupHeading(group), show ? 1 : 0);
        CtlFrameListShowFrame(Content(), Nested(group), show ? 1 : 0);
    }

    // The group's heading: the equipment's text or the bag item's name,
    // wrapped in text 1041 while no row of the group is shown.
    void RefreshHeading(uint32_t group) const
    {
        EncodedText name = nullptr;
        if (group == VN_GROUP_EQUIPMENT) {
            name = TextEncodeId(kEquipmentHeading);
        } else {
            const uint32_t bagItem = ItCliGetBagItemId(group);
            if (bagItem == 0) return;   // no bag: the heading stays as it was
            name = ItCliGetItemNameSimple(bagItem, kBagNameFlags, 0);
            if (name == nullptr) return;
        }
        HFrame shown = 0;
        // Looks for a shown row rather than a listed one: a group whose rows are all rejected by
        // the filter gets the empty text too.
        CtlFrameListGetAdjacentShown(NestedList(group), CTL_FRAMELIST_FIRST, 0, &shown, nullptr);
        const EncodedText text = shown != 0 ? name : TextEncodeIdArgs(kEmptyHeading, 10, name, 0);
        CtlTextSetText(FrGetChildById(Content(), VnGroupHeading(group)), text);
    }

    // Filling and following the inventory ---------------------------------------------------------

    void Fill()
    {
        // Without an own inventory the equipment is skipped, while the bags below are still asked
        // for.
        const uint32_t own = ItCliHasOwnInventory() ? ItCliGetOwnInventoryId() : 0;
        if (own != 0)
            for (uint32_t position = 0; position < kEquipmentPositions; ++position) {
                uint32_t usable = 0;
                if (const uint32_t item = ItCliGetEquippedItem(own, position, &usable)) Add(VN_GROUP_EQUIPMENT, item);
                // Add notifies the parent, which may have destroyed the frame; no member may be
                // touched after that.
                if (FrIsValid(frame) == 0) return;
            }
        for (uint32_t bag = 0; bag < VN_GROUP_BAGS; ++bag) {
            uint32_t items[kBagSlotsMax] = {};
            const uint32_t count = ItCliGetBagItems(bag, items, kBagSlotsMax);
            // The count is checked against the buffer as well, since the loop must not read beyond
            // the array if more items are reported than fit.
            for (uint32_t slot = 0; slot < count && slot < kBagSlotsMax; ++slot) {
                if (items[slot] != 0) Add(bag, items[slot]);
                if (FrIsValid(frame) == 0) return;
            }
        }
        // Add refreshes only the heading of a group that received a row; this pass also gives the
        // groups left empty their text.
        for (const uint32_t group : kGroups) RefreshHeading(group);
    }

    // Lists an item, or replaces its row if it has one. An item the filter rejects gets a row as
    // well, only hidden, so that Changed can show it later without creating it. The owner hears of
    // hidden and replaced rows too.
    void Add(uint32_t group, uint32_t item)
    {
        ItCliItemModel model{};
        if (item == 0 || !ItCliGetItemModel(item, &model) || model.type == kUnlistedKind) return;
        const HFrame nested = NestedList(group);
        if (nested == 0) return;
        // Taken before the old row goes. The selection fields keep naming the item during the
        // swap, so the owner gets no selection notice for it.
        const bool wasSelected = selectedGroup == int32_t(group) && selectedItem == item;
        // The item id is the child id, so the old row must leave first or two rows of the list
        // would answer to one id.
        if (Row(group, item) != 0) FrSendMsg(nested, CTL_FRAMELIST_MSG_REMOVE, item, nullptr);
        const HFrame row = CtlFrameListAddFrame(nested, 0, int32_t(item), rowProc, item);
        if (row == 0 || FrIsValid(frame) == 0) return;
        // Must precede the heading and the selection test below, as both depend on whether the row
        // is shown.
        if (Hidden(item)) CtlFrameListShowFrame(nested, int32_t(item), 0);
        RefreshHeading(group);
        if (wasSelected) {
            // The replaced row was the selection: its successor carries the highlight.
            FrSendMsg(row, VN_ITEM_MSG_SELECT, 0, nullptr);
        } else if (selectedItem == 0 && GroupChecked(group) && FrIsShown(row) != 0) {
            // With nothing selected, the first visible row takes the selection. During Fill the
            // equipment comes first, so a visible worn item wins over the bags when its group is
            // checked.
            Select(group, item);
            if (FrIsValid(frame) == 0) return;
        }
        FrNotifyParent(frame, VN_INVENTORY_NOTIFY_ADDED, item, 0);
    }

    void Remove(uint32_t group, uint32_t item)
    {
        const HFrame nested = NestedList(group);
        if (Row(group, item) == 0) return;
        if (selectedGroup == int32_t(group) && selectedItem == item) {
            // Done while the row still exists, because MoveOn searches from its place. With the
            // row gone, NextShown would start again at the top of the group.
            MoveOn();
            if (FrIsValid(frame) == 0) return;
        }
        FrSendMsg(nested, CTL_FRAMELIST_MSG_REMOVE, item, nullptr);
        RefreshHeading(group);
    }

    // Applies the filter again to a row in a bag group and leaves the row listed either way. An
    // item outside bags 0-4, or without a row, is ignored.
    void Changed(uint32_t item)
    {
        const uint32_t bag = ItCliGetItemBagNumber(item);
        if (!IsBag(bag) || Row(bag, item) == 0) return;
        CtlFrameListShowFrame(NestedList(bag), int32_t(item), Hidden(item) ? 0 : 1);
        RefreshHeading(bag);
    }

    // The selection ------------------------------------------------------------------------------

    void Select(uint32_t group, uint32_t item)
    {
        // Selecting the current row again, or clearing an empty selection, is silent: neither rows
        // nor owner are told.
        if (item != 0 && selectedItem == item && selectedGroup == int32_t(group)) return;
        if (item == 0 && selectedItem == 0) return;
        if (selectedItem != 0)
            if (const HFrame old = Row(uint32_t(selectedGroup), selectedItem))
                FrSendMsg(old, VN_ITEM_MSG_DESELECT, 0, nullptr);
        if (item == 0) {
            selectedGroup = kNoGroup;
            selectedItem = 0;
            // For no selection the argument itself is null, not a pointer to an id of 0, so the
            // owner has to test it before reading.
            FrNotifyParent(frame, VN_INVENTORY_NOTIFY_SELECTED, 0, 0);
            return;
        }
        // Stored before the row and the owner are told, so that anything they call back into finds
        // the new selection.
        selectedGroup = int32_t(group);
        selectedItem = item;
        const HFrame row = Row(group, item);
        // The row may report another id than its child id; without a row the item's own id is
        // passed on.
        uint32_t shownId = item;
        if (row != 0) {
            FrSendMsg(row, VN_ITEM_MSG_SELECT, 0, nullptr);
            FrSendMsg(row, VN_ITEM_MSG_GET_ITEM, 0, &shownId);
        }
        // Points to a local variable, so the owner must copy the id and not keep the pointer. The
        // frame may be gone when this returns.
        FrNotifyParent(frame, VN_INVENTORY_NOTIFY_SELECTED, reinterpret_cast<uintptr_t>(&shownId), 0);
    }

    // The next shown row of a group after a row (from the first with 0).
    HFrame NextShown(uint32_t group, uint32_t after) const
    {
        const HFrame nested = NestedList(group);
        HFrame row = 0;
        // An id with no row in this group is treated like 0, so a neighbour is never sought for a
        // missing child. The result is 0 if no row is shown.
        if (after == 0 || Row(group, after) == 0)
            CtlFrameListGetAdjacentShown(nested, CTL_FRAMELIST_FIRST, 0, &row, nullptr);
        else
            CtlFrameListGetAdjacentShown(nested, CTL_FRAMELIST_NEXT, int32_t(after), &row, nullptr);
        return row;
    }
    // The previous shown row of a group before a row (from the last with 0).
    HFrame PreviousShown(uint32_t group, uint32_t before) const
    {
        const HFrame nested = NestedList(group);
        HFrame row = 0;
        if (before == 0 || Row(group, before) == 0)
            CtlFrameListGetAdjacentShown(nested, CTL_FRAMELIST_LAST, 0, &row, nullptr);
        else
            CtlFrameListGetAdjacentShown(nested, CTL_FRAMELIST_PREV, int32_t(before), &row, nullptr);
        return row;
    }

    // The selected row disappears or its group is hidden: the next shown
    // row of a shown group onwards, else (with a selection) the one before,
    // else none.
    void MoveOn()
    {
        const bool had = selectedItem != 0;
        // Without a selection the search starts at the first group, so the loop below covers all
        // six.
        const uint32_t start = had ? uint32_t(selectedGroup) : VN_GROUP_EQUIPMENT;
        uint32_t group = start;
        uint32_t after = had ? selectedItem : 0;
        do {
            if (GroupChecked(group))
                if (const HFrame row = NextShown(group, after)) {
                    Select(group, uint32_t(FrGetChildId(row)));
                    return;
                }
            // Only the starting group is searched from the selected row; later groups are searched
            // from their top.
            after = 0;
            group = VnGroupNext(group);
        } while (group != VN_GROUP_EQUIPMENT);
        // The forward pass ends at the last bag, so rows before the selection are still untried.
        // From bag 2 it tries 2, 3, 4; this pass then tries 2, 1, 0, 16, 4, 3 and stops on
        // returning to 2.
        if (had) {
            group = start;
            uint32_t before = selectedItem;
            do {
                if (GroupChecked(group))
                    if (const HFrame row = PreviousShown(group, before)) {
                        Select(group, uint32_t(FrGetChildId(row)));
                        return;
                    }
                before = 0;
                group = VnGroupPrevious(group);
            } while (group != start);
        }
        // Reached when no checked group has another row to offer; the owner is told only if there
        // was a selection to lose.
        Select(0, 0);
    }

    void ShowGroup(uint32_t group, bool show)
    {
        ShowGroupFrames(group, show);
        if (show) {
            RefreshHeading(group);
            // Showing a group leaves an existing selection alone; hiding one moves it only if it
            // was in that group.
            if (selectedItem == 0) MoveOn();
        } else if (selectedItem != 0 && selectedGroup == int32_t(group)) {
            MoveOn();
        }
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        if (note->childId == VN_INVENTORY_BAG_SELECT) {
            if (note->code == VN_BAG_SELECT_NOTIFY_SHOW || note->code == VN_BAG_SELECT_NOTIFY_HIDE)
                ShowGroup(uint32_t(note->arg), note->code == VN_BAG_SELECT_NOTIFY_SHOW);
            return;
        }
        if (note->childId != VN_INVENTORY_LIST || note->code != FR_NOTIFY_CONTROL) return;
        // The content list relays a nested list's relay of a row's notification.
        const auto* const nested = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
        // Nested lists have ids 7 to 12; the check drops the headings (0-5), whose ids would give
        // no valid group below.
        if (nested == nullptr || nested->code != FR_NOTIFY_CONTROL || nested->childId < VN_GROUP_LIST_OFFSET ||
            nested->childId > VN_GROUP_LIST_OFFSET + int32_t(VN_GROUP_BAGS))
            return;
        const auto* const row = reinterpret_cast<const CtlFrameListEntryNotify*>(nested->arg);
        if (row == nullptr) return;
        // Reverses VnGroupHeading: list 7 gives heading 0, the equipment; list 10 gives heading 3,
        // which is bag 2.
        const int32_t heading = nested->childId - VN_GROUP_LIST_OFFSET;
        const uint32_t group = heading == 0 ? VN_GROUP_EQUIPMENT : uint32_t(heading - 1);
        if (row->code == VN_ITEM_NOTIFY_SELECT)
            Select(group, uint32_t(row->childId));
        else if (row->code == VN_ITEM_NOTIFY_ACTIVATE)
            FrNotifyParent(frame, VN_INVENTORY_NOTIFY_ACTIVATE, uint32_t(row->childId), 0);
    }

    void OnBroadcast(uint32_t message, uintptr_t arg)
    {
        // Handled apart because this record has a single word, the item, and no inventory id to
        // compare.
        if (message == VN_UI_ITEM_CHANGED) {
            if (const FrUiWords<1>* const changed = FrUiArg<VN_UI_ITEM_CHANGED>(arg)) Changed(changed->w[0]);
            return;
        }
        // The records' first words: {inventory, item, bag or position}.
        const uint32_t* const words = VnInventoryWords(message, arg);
        if (words == nullptr) return;
        // Items of other inventories are broadcast too and must not enter this list.
        if (!ItCliHasOwnInventory() || words[0] != ItCliGetOwnInventoryId()) return;
        switch (message) {
        case VN_UI_ITEM_ENTERED:
            if (IsBag(words[2])) Add(words[2], words[1]);
            break;
        case VN_UI_ITEM_LEFT:
            if (IsBag(words[2])) Remove(words[2], words[1]);
            break;
        // For worn items the third word is a position, not a bag, so the group is fixed here.
        case VN_UI_ITEM_WORN: Add(VN_GROUP_EQUIPMENT, words[1]); break;
        case VN_UI_ITEM_TAKEN_OFF: Remove(VN_GROUP_EQUIPMENT, words[1]); break;
        default: break;
        }
    }
};

} // namespace

// The length of the result depends on the message, down to one word for a changed item, so a
// caller must know the message before reading past the first.
const uint32_t* VnInventoryWords(uint32_t message, uintptr_t arg)
{
    if (const FrUiWords<4>* const r = FrUiArgOf<VN_UI_ITEM_ENTERED, VN_UI_ITEM_WORN, VN_UI_ITEM_LEFT>(message, arg))
        return r->w;
    if (const FrUiWords<3>* const t = FrUiArgOf<VN_UI_ITEM_TAKEN_OFF>(message, arg)) return t->w;
    if (const FrUiWords<1>* const c = FrUiArgOf<VN_UI_ITEM_CHANGED>(message, arg)) return c->w;
    return nullptr;
}

int32_t VnGroupHeading(uint32_t group)
{
    ED_ASSERT_MSG(group == VN_GROUP_EQUIPMENT || group < VN_GROUP_BAGS, "VnPlayerInventory: not a group");
    // The equipment takes 0 and bags move up by one: bag 3 has heading 4.
    return group == VN_GROUP_EQUIPMENT ? 0 : int32_t(group) + 1;
}

uint32_t VnGroupNext(uint32_t group)
{
    // Wraps after the last bag: 4 + 1 is not below 5, so the equipment follows.
    return group == VN_GROUP_EQUIPMENT ? 0 : group + 1 < VN_GROUP_BAGS ? group + 1 : VN_GROUP_EQUIPMENT;
}

uint32_t VnGroupPrevious(uint32_t group)
{
    return group == VN_GROUP_EQUIPMENT ? VN_GROUP_BAGS - 1 : group == 0 ? VN_GROUP_EQUIPMENT : group - 1;
}

uint32_t VnPlayerInventoryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record) && record->message >= FR_MSG_CONTROL) {
        auto* const list = UiCtlInstance<CVnPlayerInventory>::Get(record);
        switch (record->message) {
        case VN_INVENTORY_MSG_ROW:
        case VN_INVENTORY_MSG_IS_SHOWN: {
            const uint32_t item = uint32_t(arg);
            ED_ASSERT_MSG(item != 0, "VnPlayerInventory: a row of item 0");
            HFrame row = 0;
            // Stops at the first group in display order that lists the item; row stays 0 if none
            // does.
            for (const uint32_t group : kGroups)
                if ((row = list->Row(group, item)) != 0) break;
            if (out == nullptr) return 0;
            if (record->message == VN_INVENTORY_MSG_ROW)
                *static_cast<HFrame*>(out) = row;
            else
                *static_cast<uint32_t*>(out) = row != 0 && FrIsShown(row) != 0 ? 1 : 0;
            return 0;
        }
        case VN_UI_ITEM_ENTERED:
        case VN_UI_ITEM_WORN:
        case VN_UI_ITEM_LEFT:
        case VN_UI_ITEM_TAKEN_OFF:
        case VN_UI_ITEM_CHANGED:
            list->OnBroadcast(record->message, arg);
            return 0;
        default:
            break;
        }
    }
    return UiCtlInstance<CVnPlayerInventory>::Proc(record, arg, out);
}
