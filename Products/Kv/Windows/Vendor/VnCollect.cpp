// VnCollect: the collector panel. The matching items are kept in ascending
// order of item id and follow the carried bags of the own inventory; the
// collection itself hands over the smallest stacks first.
#include <algorithm>
#include <numeric>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"
#include "Products/Kv/Windows/Vendor/VnCollect.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnItem.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnPlayerInventory.h"

namespace {

constexpr uint32_t kIconStyle = 0x100;
constexpr uint32_t kCountStyle = 0xA100, kCountFont = 9;
constexpr uint32_t kMissingStyle = 0x6100, kMissingFont = 2;
constexpr uint32_t kTextStyle = 0x100;
constexpr uint32_t kButtonStyle = 0x8100;
constexpr uint32_t kDetailStyle = 0xD00;
constexpr uint32_t kListStyle = 0x8100;
constexpr uint32_t kListContentStyle = uint32_t(CTL_FRAMELIST_SEL_FOLLOW) | CTL_FRAMELIST_SEL_FIRST | 0x100;
constexpr uint32_t kRowStyle = VN_ITEM_OWN_FORM;
constexpr uint32_t kCountText = 4;
// The selecting list's notifications: a row let go, a row selected (argument: its child id).
constexpr uint32_t kSelectionLost = 7;
constexpr uint32_t kSelectionMade = 8;
// Layout.
constexpr float kBandHeight = 48, kGap = 4, kIcon[2] = {39, 48};
constexpr float kBelowBand = 8, kButtonWidth = 100, kAboveButtons = 5, kBelowDetail = 8;
// Carried-bag slots read per bag.
constexpr uint32_t kBagSlotsMax = 64;
// Flags.
constexpr uint32_t kEnough = 0x1, kPending = 0x2, kAltKey = 0x4;

// Negative widths and heights become 0, so a panel too small for its contents shrinks children to
// nothing instead of passing on a negative size. A frame of 0, such as a child that was not
// created, is passed over, which lets the layout place optional children without asking first.
void Place(HFrame frame, float x, float y, float w, float h)
{
    if (frame == 0) return;
    const float pos[2] = {x, y}, size[2] = {std::max(0.0f, w), std::max(0.0f, h)};
    FrSetPos(frame, pos, size);
}

// Height the frame needs when held to the given width; 100000 stands for no height limit. An
// absent or hidden frame counts as 0 and so takes no room in the layout.
float MeasuredHeight(HFrame frame, float width)
{
    if (frame == 0 || FrIsShown(frame) == 0) return 0;
    const float available[2] = {width, 100000};
    float size[2] = {0, 0};
    FrMeasure(frame, available, size);
    return size[1];
}

// Life of the panel: OnAttach reads the open record, builds the children and fills matching
// through Collect; afterwards OnInventory keeps matching and the missing count current from the
// inventory messages. A recount or a change of the chosen reward ends in EnableButton, a click on
// the button in Hand, and the answer to the transaction comes back through VnCollectProc.
class CVnCollect : public CtlInstanceOps {
public:
    uint32_t flags = 0;
    // Read once in OnAttach from the wanted item; it stays 0 when nothing is wanted, and
    // UpdateCounts then finds nothing missing.
    uint32_t wantedQuantity = 0;
    uint32_t key = 0;
    // False when the wanted item has no key. Matches then refuses every item, so matching stays
    // empty.
    bool keyed = false;
    uint32_t wanted = 0;
    // In ascending order once Collect has sorted it. Holds and OnInventory use binary searches
    // that depend on this order, so a later entry must be inserted at its sorted place, not
    // appended.
    std::vector<uint32_t> matching;
    VnPending result = {VN_KIND_COLLECT, VN_COLLECT_DIALOG, VN_COLLECT_SOUND, 0};

    void OnAttach(const uintptr_t* param) override
    {
        // param points at a word that holds the record's address, hence the two steps.
        const auto* const record = param != nullptr ? reinterpret_cast<const VendorCollectRecord*>(*param) : nullptr;
        ED_ASSERT_MSG(record != nullptr, "VnCollect: no open record");
        ED_ASSERT_MSG(record->head.kind == VN_KIND_COLLECT, "VnCollect: an open record of another kind");
        // Comes before the children are made: wanted decides whether the icon, the count and the
        // missing line exist at all and which text the button gets.
        if (record->wanted != 0) ChooseKey(record->wanted);
        if (wanted != 0) {
            wantedQuantity = ItCliGetItemQuantity(wanted);
            const GmCtlItemImageCreate icon = {2, 0, wanted, 0};
            FrCreate(frame, kIconStyle, VN_COLLECT_ICON, GmCtlItemImageProc, reinterpret_cast<uintptr_t>(&icon), nullptr);
            const HFrame count = FrCreate(frame, kCountStyle, VN_COLLECT_COUNT, CtlTextProc, 0, nullptr);
            FrSetFont(count, kCountFont);
            CtlTextSetText(count, TextEncodeIdArgs(kCountText, 1, wantedQuantity, 0));
            const HFrame missing = FrCreate(frame, kMissingStyle, VN_COLLECT_MISSING, CtlTextProc, 0, nullptr);
            FrSetFont(missing, kMissingFont);
        }
        const HFrame text = FrCreate(frame, kTextStyle, VN_COLLECT_TEXT, CtlTextMlProc, 0, nullptr);
        EncodedText words = reinterpret_cast<EncodedText>(record->text);
        // The collector's text comes from the server: shown only when it is a valid text.
        if (words != nullptr && *words != 0 && TextIsValidEncoded(words)) CtlTextMlSetText(text, words);
        const HFrame button = FrCreate(frame, kButtonStyle, VN_COLLECT_BUTTON, UiCtlBtnProc, 0, nullptr);
        CtlButtonSetText(button, TextEncodeId(wanted != 0 ? VN_COLLECT_BUTTON_TEXT : VN_COLLECT_BUTTON_FREE));
        // Stays disabled until EnableButton finds a reward in the detail and, for a wanted item,
        // enough matching items.
        FrEnable(button, 0);
        const HFrame exit = FrCreate(frame, kButtonStyle, VN_COLLECT_EXIT, UiCtlBtnProc, 0, nullptr);
        CtlButtonSetText(exit, TextEncodeId(VN_EXIT_TEXT));
        // The detail and the button exist before the list gets its rows: a selection reported
        // while rows are being added is handled by OnChildNotify, which sends to both.
        const HFrame detail = FrCreate(frame, kDetailStyle, VN_COLLECT_DETAIL, VnItemProc, 0, nullptr);
        FrApplyForm(detail, u"VnItem-Detail");
        const HFrame list = VnListView(frame, kListStyle, VN_COLLECT_LIST, kListContentStyle, nullptr);
        AddRewards(list, record);
        if (FrIsValid(frame) == 0) return;
        // The bags are read in full first; the messages registered below then report changes to
        // that state.
        Collect();
        VnResultRegister(frame);
        // Without a wanted item matching stays empty and there is no icon, so these messages would
        // have nothing to update.
        if (wanted != 0) {
            FrRegisterMsg(frame, VN_UI_ITEM_ENTERED);
            FrRegisterMsg(frame, VN_UI_ITEM_LEFT);
            FrRegisterMsg(frame, VN_UI_ITEM_CHANGED);
            FrRegisterMsg(frame, VN_UI_ICON_READY);
        }
    }

    // The key function follows the wanted item's model flag 0x40. A wanted
    // item the item client cannot key (outside data) asks for nothing that
    // can be handed over: the button stays disabled.
    void ChooseKey(uint32_t item)
    {
        wanted = item;
        ItCliItemModel model{};
        ItCliGetItemModel(item, &model);
        // Must be set before KeyOf is called, because KeyOf picks its function by this flag.
        if ((model.flags & VN_COLLECT_ALT_KEY) != 0) flags |= kAltKey;
        keyed = KeyOf(item, &key);
        if (!keyed) LogMsg(LOG_LEVEL_WARNING, "VnCollect: the wanted item %u has no collection key", item);
    }

    // The flag comes from the wanted item but also picks the function for the candidates, so both
    // keys are read the same way and can be compared.
    bool KeyOf(uint32_t item, uint32_t* out) const
    {
        return ((flags & kAltKey) != 0 ? ItCliGetItemValueB(item, out) : ItCliGetItemValueA(item, out)) != 0;
    }

    // The wanted item itself never counts, although its key is of course equal. The order of the
    // tests matters: with keyed false, key was never filled and must not be compared.
    bool Matches(uint32_t item) const
    {
        uint32_t other = 0;
        return keyed && item != 0 && item != wanted && KeyOf(item, &other) && other == key;
    }

    // The item id doubles as the row's child id, so asking the list for a frame with that id tells
    // whether the reward already has a row. Rewards {5, 0, 5, 9} give the rows 5 and 9.
    void AddRewards(HFrame list, const VendorCollectRecord* record)
    {
        if (list == 0 || record->count == 0) return;
        if (record->rewards == nullptr) {
            LogMsg(LOG_LEVEL_WARNING, "VnCollect: %u rewards without their ids", record->count);
            return;
        }
        for (uint32_t i = 0; i < record->count; ++i) {
            const uint32_t item = record->rewards[i];
            HFrame row = 0;
            if (item != 0) FrSendMsg(list, CTL_FRAMELIST_MSG_FRAME, item, &row);
            if (item == 0 || row != 0) continue;
            CtlFrameListAddFrame(list, kRowStyle, int32_t(item), VnItemProc, item);
            // Checked after each row; once the panel's frame is no longer valid, the loop must not
            // touch the list again.
            if (FrIsValid(frame) == 0) return;
        }
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    // Every matching item of the own inventory's carried bags.
    void Collect()
    {
        // Starts from nothing, so the result depends on the bags as they are now and not on an
        // earlier call.
        matching.clear();
        if (wanted != 0)
            for (uint32_t bag = 0; bag < VN_GROUP_BAGS; ++bag) {
                uint32_t items[kBagSlotsMax] = {};
                // The returned count may be larger than the array, so the loop below is bounded by
                // the array size as well.
                const uint32_t count = ItCliGetBagItems(bag, items, kBagSlotsMax);
                for (uint32_t slot = 0; slot < count && slot < kBagSlotsMax; ++slot)
                    if (Matches(items[slot]) && !Holds(items[slot])) matching.push_back(items[slot]);
            }
        // Bags come in slot order, not id order; the binary searches used from here on need the
        // ids ascending.
        std::sort(matching.begin(), matching.end());
        UpdateCounts();
    }

    bool Holds(uint32_t item) const { return std::binary_search(matching.begin(), matching.end(), item); }

    // Works down from the number asked for: with 10 wanted and stacks of 4, 3 and 5, missing goes
    // 10, 6, 3, 0. The quantities are asked for anew on each call, so a changed stack needs no
    // bookkeeping of its own.
    void UpdateCounts()
    {
        uint32_t missing = wantedQuantity;
        for (const uint32_t item : matching) {
            if (missing == 0) break;
            const uint32_t quantity = ItCliGetItemQuantity(item);
            // Compared before subtracting, since an unsigned difference would wrap when a stack is
            // larger than the rest still missing.
            missing = quantity >= missing ? 0 : missing - quantity;
        }
        flags = missing == 0 ? flags | kEnough : flags & ~kEnough;
        if (const HFrame line = Child(VN_COLLECT_MISSING)) {
            // Kept for the comparison below. The line takes height in OnClientSize, so the panel
            // needs a new size pass when the line appears or disappears, but not when just its
            // number changes.
            const uint32_t wasShown = FrIsShown(line);
            // The wanted item comes from the server: one the item client cannot
            // name leaves the line hidden.
            const EncodedText name = missing > 0 ? ItCliGetItemNameSimple(wanted, 0, 1) : nullptr;
            if (missing > 0 && name == nullptr)
                LogMsg(LOG_LEVEL_WARNING, "VnCollect: the wanted item %u has no name; the missing count is not shown",
                       wanted);
            if (name != nullptr)
                CtlTextSetText(line, TextEncodeIdArgs(VN_COLLECT_MISSING_TEXT, 1, missing, 10, name, 0));
            FrShow(line, name != nullptr ? 1 : 0);
            if (wasShown != FrIsShown(line)) FrInvalidateSize(frame);
        }
        EnableButton();
    }

    // The reward is asked from the detail, not remembered here, so the button follows what the
    // detail holds, even while the layout has hidden it. A collector without a wanted item needs
    // no more than a chosen reward.
    void EnableButton() const
    {
        uint32_t reward = 0;
        FrSendMsg(Child(VN_COLLECT_DETAIL), VN_ITEM_MSG_GET_ITEM, 0, &reward);
        const bool enough = wanted != 0 ? (flags & kEnough) != 0 : true;
        FrEnable(Child(VN_COLLECT_BUTTON), reward != 0 && enough ? 1 : 0);
    }

    // The own inventory's carried bags only: worn items and other
    // inventories do not count.
    void OnInventory(uint32_t message, const uint32_t* words)
    {
        if (words == nullptr) return;
        // This message carries the item id in its first word and no inventory or bag, so
        // membership in matching decides whether it concerns the panel.
        if (message == VN_UI_ITEM_CHANGED) {
            if (Holds(words[0])) UpdateCounts();
            return;
        }
        // Entered and left messages carry the inventory, the item and the bag, in that order. A
        // bag number from VN_GROUP_BAGS up is not a carried bag.
        if (!ItCliHasOwnInventory() || words[0] != ItCliGetOwnInventoryId() || words[2] >= VN_GROUP_BAGS) return;
        const uint32_t item = words[1];
        if (message == VN_UI_ITEM_ENTERED) {
            if (!Matches(item) || Holds(item)) return;
            // Inserting at the upper bound keeps the order: 30 goes into {10, 20, 40} between 20
            // and 40. Holds has already ruled out an equal id.
            matching.insert(std::upper_bound(matching.begin(), matching.end(), item), item);
            // One more stack cannot undo a reached number, so the count is redone just while
            // something is missing.
            if ((flags & kEnough) == 0) UpdateCounts();
            return;
        }
        // An item that left is looked up by its id alone, without asking the item client for its
        // key. lower_bound gives the first id not below it, which may be another item, hence the
        // test for equality.
        const auto at = std::lower_bound(matching.begin(), matching.end(), item);
        if (at == matching.end() || *at != item) return;
        matching.erase(at);
        UpdateCounts();
    }

    // Relies on EnableButton for its conditions: a reward is chosen and, with a wanted item, the
    // matching stacks cover the number. The asserts state these conditions; they are not a way of
    // refusing a click.
    void Hand()
    {
        uint32_t reward = 0;
        FrSendMsg(Child(VN_COLLECT_DETAIL), VN_ITEM_MSG_GET_ITEM, 0, &reward);
        ED_ASSERT_MSG(reward != 0, "VnCollect: a collection without a reward");
        std::vector<uint32_t> items;
        std::vector<uint8_t> counts;
        if (wanted != 0) {
            ED_ASSERT_MSG(!matching.empty(), "VnCollect: a collection without matching items");
            std::vector<uint32_t> quantities;
            // Read at the moment of handing over and kept parallel to matching, as VnCollectChoose
            // pairs the two by index.
            for (const uint32_t item : matching) quantities.push_back(ItCliGetItemQuantity(item));
            const VnCollectPick pick = VnCollectChoose(matching, quantities, wantedQuantity);
            ED_ASSERT_MSG(pick.missing == 0, "VnCollect: a collection short of items");
            items = pick.items;
            for (const uint32_t count : pick.counts) counts.push_back(uint8_t(count));
        }
        // Without a wanted item both vectors are empty and null pointers go with a count of 0; the
        // transaction then names just the reward.
        CharCliSendTransaction(VN_KIND_COLLECT, 0, uint32_t(items.size()), items.empty() ? nullptr : items.data(),
                               counts.empty() ? nullptr : counts.data(), 0, 1, &reward, nullptr);
        flags |= kPending;
        // Marks in the record passed to VnResultHandle that this panel has a transaction awaiting
        // its answer.
        result.pending = 1;
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        const HFrame detail = Child(VN_COLLECT_DETAIL);
        switch (note->childId) {
        case VN_COLLECT_BUTTON:
            if (note->code == CTL_BTN_CLICKED) Hand();
            break;
        case VN_COLLECT_EXIT:
            if (note->code == CTL_BTN_CLICKED) FrNotifyParent(frame, VN_PANEL_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_COLLECT_LIST:
            // Losing the selection empties the detail, so EnableButton then finds no reward and
            // disables the button.
            if (note->code == kSelectionLost) {
                FrSendMsg(detail, VN_ITEM_MSG_FORGET, 0, nullptr);
                EnableButton();
            } else if (note->code == kSelectionMade) {
                // The notification's argument is the row's child id, which AddRewards made the
                // reward's item id. The detail takes the address of a record, so the id is wrapped
                // in an array of one.
                const uint32_t record[1] = {uint32_t(note->arg)};
                FrSendMsg(detail, VN_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(record), nullptr);
                EnableButton();
            } else if (note->code == FR_NOTIFY_CONTROL) {
                const auto* const entry = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
                // Activating a row sends a click to the button instead of calling Hand, because
                // Hand does no more than assert its conditions.
                if (entry != nullptr && entry->code == VN_ITEM_NOTIFY_ACTIVATE)
                    FrSendMsg(Child(VN_COLLECT_BUTTON), CTL_BTN_MSG_CLICK, 0, nullptr);
            }
            break;
        default: break;
        }
    }

    // y counts from the bottom edge. With w 300, h 400, a text 60 high, no wanted item and buttons
    // 24 high, top is 400 - 60 - 8 = 332 and bottom 24 + 5 = 29. The detail takes 29 to 133, the
    // list starts at 141 and is 191 high.
    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return;
        const float w = size->width, h = size->height;
        // The top band: the count, the icon and the collector's text.
        float x = 0, band = 0;
        if (const HFrame count = Child(VN_COLLECT_COUNT)) {
            const float available[2] = {w, kBandHeight};
            float m[2] = {0, 0};
            FrMeasure(count, available, m);
            Place(count, x, h - kBandHeight, m[0], kBandHeight);
            x += m[0] + kGap;
            band = kBandHeight;
        }
        if (const HFrame icon = Child(VN_COLLECT_ICON)) {
            Place(icon, x, h - kIcon[1], kIcon[0], kIcon[1]);
            x += kIcon[0] + kGap;
            band = std::max(band, kIcon[1]);
        }
        const HFrame text = Child(VN_COLLECT_TEXT);
        // x must be final here: the text wraps in the width left by the count and the icon, and
        // that width decides its height.
        const float textHeight = MeasuredHeight(text, w - x);
        band = std::max(band, textHeight);
        Place(text, x, h - band, w - x, band);
        // From here on top and bottom close in on each other, and the list gets what remains
        // between them.
        float top = h - band - kBelowBand;
        // The buttons at the bottom, from the right.
        const float buttons = std::max(MeasuredHeight(Child(VN_COLLECT_EXIT), kButtonWidth),
                                       MeasuredHeight(Child(VN_COLLECT_BUTTON), kButtonWidth));
        Place(Child(VN_COLLECT_EXIT), w - kButtonWidth, 0, kButtonWidth, buttons);
        Place(Child(VN_COLLECT_BUTTON), w - 2 * kButtonWidth, 0, kButtonWidth, buttons);
        float bottom = buttons;
        if (const HFrame missing = Child(VN_COLLECT_MISSING); missing != 0 && FrIsShown(missing) != 0) {
            const float lineHeight = MeasuredHeight(missing, w);
            Place(missing, 0, bottom, w, lineHeight);
            bottom += lineHeight;
        }
        bottom += kAboveButtons;
        // The detail above, when the list keeps at least 90.
        const HFrame detail = Child(VN_COLLECT_DETAIL);
        // The detail is shown when top - bottom is at least 104 + 8 + 90 = 202; below that it is
        // hidden and the list takes the whole space.
        const bool detailFits = top - bottom - VN_COLLECT_DETAIL_HEIGHT - kBelowDetail >= VN_COLLECT_LIST_MIN;
        FrShow(detail, detailFits ? 1 : 0);
        if (detailFits) {
            Place(detail, 0, bottom, w, VN_COLLECT_DETAIL_HEIGHT);
            bottom += VN_COLLECT_DETAIL_HEIGHT + kBelowDetail;
        }
        Place(Child(VN_COLLECT_LIST), 0, bottom, w, top - bottom);
    }
};

} // namespace

// Items {11, 12, 13} with quantities {50, 5, 20} and 40 wanted give items {12, 13, 11} with counts
// {5, 20, 15} and nothing missing. With 100 wanted the whole 75 are picked and missing is 25.
VnCollectPick VnCollectChoose(const std::vector<uint32_t>& items, const std::vector<uint32_t>& quantities,
                              uint32_t wanted)
{
    ED_ASSERT_MSG(items.size() == quantities.size(), "VnCollect: items and quantities differ in number");
    std::vector<size_t> order(items.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Indices are sorted instead of the quantities, so each item stays paired with its own. The
    // stable sort leaves equal stacks in the caller's order, which makes the pick predictable.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return quantities[a] < quantities[b]; });
    VnCollectPick pick{{}, {}, wanted};
    for (const size_t i : order) {
        if (pick.missing == 0) break;
        const uint32_t count = std::min(quantities[i], pick.missing);
        // A stack of quantity 0 would add an entry with nothing to hand over.
        if (count == 0) continue;
        pick.items.push_back(items[i]);
        pick.counts.push_back(count);
        pick.missing -= count;
    }
    return pick;
}

// Messages the panel answers itself return 0 here; the rest, creation and layout among them, go on
// to the instance's own procedure. The panel is fetched after VnAttached has agreed, as there may
// be no instance before that.
uint32_t VnCollectProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record)) {
        auto* const panel = UiCtlInstance<CVnCollect>::Get(record);
        switch (record->message) {
        case VN_UI_REFUSED:
        case VN_UI_SUCCEEDED:
            if (VnResultHandle(panel->frame, &panel->result, record->message, arg)) panel->flags &= ~kPending;
            return 0;
        case VN_UI_ITEM_ENTERED:
        case VN_UI_ITEM_LEFT:
        case VN_UI_ITEM_CHANGED:
            // The words may be null; OnInventory tests for that before reading them.
            panel->OnInventory(record->message, VnInventoryWords(record->message, arg));
            return 0;
        case VN_UI_ICON_READY:
            // The icon cache's record {item}.
            if (const FrUiWords<1>* const ready = FrUiArg<VN_UI_ICON_READY>(arg);
                ready != nullptr && ready->w[0] == panel->wanted && panel->wanted != 0)
                FrInvalidate(panel->Child(VN_COLLECT_ICON));
            return 0;
        case VN_PANEL_MSG_TAB_SWITCHED: return 0;
        default: break;
        }
    }
    return UiCtlInstance<CVnCollect>::Proc(record, arg, out);
}
