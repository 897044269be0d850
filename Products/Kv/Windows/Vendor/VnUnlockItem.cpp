// VnUnlockItem: the item unlock panel, its groups, rows and item-type buttons.
#include "Products/Kv/Windows/Vendor/VnUnlockItem.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/GameView/GmTip.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnItem.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnProfessionButton.h"
#include "Products/Kv/Windows/Vendor/VnRewardPoints.h"

namespace {

// Shows a page where the player chooses an item type, browses the items offered for it and unlocks
// one for points. Checking a type button empties the list and sends a request; the answer is
// sorted into groups, each of which holds its own selecting list of rows. Rows report to their
// group, groups to the panel, and the panel then sets the price, the detail row and the unlock
// button. Whether an item is unlocked is read from its modifier each time, not stored, while one
// pending mark holds back a second request. Price has to be set before Refresh, which asks the
// price control whether the player can pay.
constexpr uint32_t kSummaryStyle = 0x500, kFramedParam = 8;
constexpr uint32_t kButtonStyle = 0x8100;
constexpr uint32_t kDetailStyle = 0x500;
constexpr uint32_t kGroupsStyle = 0x8100, kGroupsListStyle = 0x6000;
constexpr uint32_t kBalanceStyle = 0x900, kPriceStyle = 0x500 | FR_STYLE_HIDDEN;
constexpr uint32_t kHelpStyle = 0x100;
// The twelve type buttons form one radio group. The group mark belongs on the button that is
// created first, which is the last one by index.
constexpr uint32_t kTypeStyle = CTL_BTN_RADIO, kTypeFirstStyle = kTypeStyle | CTL_BTN_GROUP;
// Item types in the order of the buttons. This is not the order of the pictures: type 40 is last
// here but tenth in kArtOrder, so a picture must never be looked up by button index.
constexpr uint32_t kTypes[VN_UITEM_TYPES] = {0, 27, 2, 15, 5, 26, 32, 35, 36, 12, 22, 40};
constexpr uint32_t kGroupStyle = 0x300, kHeaderStyle = 0x300, kRowsStyle = 0x300;
constexpr uint32_t kTagStyle = 0x22000 | FR_STYLE_HIDDEN;
constexpr uint32_t kNameColour = 0xFFF0F0F0;
constexpr uint32_t kTipNameFlags = 95;
// The first class value that is not a profession; from here on items fall into the group for any
// profession.
constexpr uint32_t kNoProfession = 11;
constexpr uint32_t kHighestType = 45;
// The selecting list's notifications: a row let go, a row selected (argument: its child id).
constexpr uint32_t kSelectionLost = 7, kSelectionMade = 8;
// Layout.
constexpr float kMinList = 60, kSide = VN_ICON_BUTTON_SIDE;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

uint32_t ModelKind(uint32_t item)
{
    ItCliItemModel model{};
    // A failed lookup gives kind 0, so callers need no error path: OnOffer leaves out items whose
    // kind is not the expected one.
    return ItCliGetItemModel(item, &model) ? model.type : 0;
}
uint32_t TypeOf(uint32_t item)
{
    // Modifier 603 is read as the item type only for the one model kind this panel handles; all
    // other items get the none value.
    return ModelKind(item) == VN_UITEM_MODEL_KIND ? ItCliGetItemModifier603(item) : VN_UITEM_TYPE_NONE;
}
// Modifier 614 doubles as the price in points, so an item without a price left counts as unlocked.
// Select reads the same modifier for the amount.
bool Unlocked(uint32_t item) { return ItCliGetItemModifier614(item) == 0; }

// The item-type button ---------------------------------------------------------------------

struct ListDesc {
    uint32_t art;
    uint32_t format, op, flags;
    uint32_t sheet[2];
    uint32_t cells;
};
// Entry 0 holds the type pictures, entry 1 the overlay for the checked button and entry 2 the
// overlay under the mouse. OnDrawElement addresses them by these positions.
constexpr ListDesc kLists[3] = {
    {VN_UITEM_ART, IMG_FORMAT_ARGB_8888, 7, 18, {256, 128}, VN_UITEM_ART_CELLS},
    {152641, IMG_FORMAT_DXT3, 7, 18, {32, 32}, 1},
    {152636, IMG_FORMAT_DXTL, 14, 0x100000, {32, 32}, 1},
};
// Shared by all type buttons: filled in ClassStartup and closed in ClassShutdown. A list of 0 is
// skipped when drawing.
HFrameImageList g_lists[3] = {};

EncodedText TypeSegment(uint32_t textId) { return TextEncodeIdArgs(54505, 10, TextEncodeId(textId), 0); }

// The tooltip of an item type, null when the type has no text.
EncodedText TypeTip(uint32_t type)
{
    // The value GmGetItemTypeTextId gives back when a type has no text in the group asked for.
    constexpr uint32_t kNoText = 99835;
    // Types 40 and 12 have fixed texts and skip the lookup; type 12 joins two of them.
    if (type == 40) return TypeSegment(39906);
    if (type == 12) return TextEncodeIdArgs(54506, 10, TypeSegment(39659), 11, TypeSegment(39661), 0);
    uint32_t a = GmGetItemTypeTextId(type, 0x10000), b = GmGetItemTypeTextId(type, 0x100000);
    // Type 0 shows its two texts in the opposite order. The swap comes before the tests below, so
    // it matters only when both texts exist.
    if (type == 0) std::swap(a, b);
    // Two texts are joined by the pair text, a single one stands alone, and with neither the
    // function returns null, which Set logs.
    if (a != kNoText && b != kNoText) return TextEncodeIdArgs(54506, 10, TypeSegment(a), 11, TypeSegment(b), 0);
    if (a != kNoText) return TypeSegment(a);
    if (b != kNoText) return TypeSegment(b);
    return nullptr;
}

class CVnUnlockItemTypeButton : public CtlInstanceOps {
public:
    uint32_t type = VN_UITEM_TYPE_NONE;

    uint32_t Value() const { return type; }

    void OnAttach(const uintptr_t*) override
    {
        const float offset[2] = {0, 0};
        FrSetTipParams(frame, 8, 1, offset);
    }

    void OnDrawElement(const FrElementRecord* element) override
    {
        uint32_t cell = 0;
        // Draws nothing for other element kinds or for a type without a picture, so cell is valid
        // below this line.
        if (element == nullptr || element->kind != 0 || !VnUnlockItemTypeCell(type, &cell)) return;
        const bool held = UiCtlArtQuery(frame, CTL_BTN_MSG_GET_PRESSED) != 0;
        // Each type owns two neighbouring cells, normal and pressed. Type 2 is third in the art
        // order, so it uses cell 4, and cell 5 while the button is held.
        if (g_lists[0] != 0) FrAddImageListItem(frame, element->rect, g_lists[0], cell + (held ? 1 : 0), 0, nullptr);
        if (g_lists[1] != 0 && UiCtlArtQuery(frame, CTL_BTN_MSG_GET_CHECK) != 0)
            FrAddImageListItem(frame, element->rect, g_lists[1], 0, 1, nullptr);
        // The layers rise from 0 to 2, so the mouse overlay and the checked overlay can both show
        // above the picture.
        if (g_lists[2] != 0 && FrIsMouseOver(frame) != 0) FrAddImageListItem(frame, element->rect, g_lists[2], 0, 2, nullptr);
    }

    void Set(uint32_t value)
    {
        uint32_t cell = 0;
        // Stops a wrong table entry here, where it is set, instead of leaving an empty button on
        // the screen.
        ED_ASSERT_MSG(value <= kHighestType && VnUnlockItemTypeCell(value, &cell), "VnUnlockItem: an item type without art");
        type = value;
        // The tip is passed with its size in bytes, including the closing zero: a text of 9 units
        // takes (9 + 1) * 2 = 20 bytes. Without a text the button still works and the lack is
        // logged.
        if (const EncodedText tip = TypeTip(value))
            FrSetTip(frame, 0, UiTipProc, tip, uint32_t((TextLength(tip) + 1) * sizeof(uint16_t)));
        else
            LogMsg(LOG_LEVEL_WARNING, "VnUnlockItem: item type %u has no text for its tooltip", value);
        FrInvalidate(frame);
    }

    // Builds on the standard button, which supplies the pressed and checked states that the
    // drawing code asks for.
    static void ClassInfo(FrClassInfo* info) { info->base = CtlBtnProc; }
    static void ClassStartup()
    {
        // Runs for the class, not for each button. All three lists use square cells of the same
        // side, so one element rectangle fits picture and overlays alike.
        for (uint32_t i = 0; i < 3; ++i) {
            const ListDesc& d = kLists[i];
            const uint32_t cell[2] = {uint32_t(kSide), uint32_t(kSide)};
            g_lists[i] =
                FrImageListCreate(ImgFormat(d.format), d.op, d.flags, cell, d.sheet, UiCtlArtName(d.art).text, d.cells);
        }
    }
    static void ClassShutdown()
    {
        for (HFrameImageList& list : g_lists) {
            if (list != 0) HandleClose(list);
            // Set back to 0 so that no later draw or second shutdown uses a closed handle.
            list = 0;
        }
    }
};

// The row ------------------------------------------------------------------------------------

class CVnUnlockItemRow : public CVnItem {
public:
    void OnAttach(const uintptr_t* param) override
    {
        // UpdateTexts looks this tag up by id, so the tag is created before the base class
        // attaches and can call the overrides.
        VnTextCreate(frame, kTagStyle, VN_UITEM_ROW_TAG, VN_UITEM_TEXT_TAG, u"TxtTag");
        CVnItem::OnAttach(param);
        // The base attach can end with the frame gone, and then its children must not be touched.
        if (FrIsValid(frame) == 0) return;
        FrSendMsg(Child(VN_ITEM_NAME), CTL_TEXTML_MSG_TEXT_COLOUR, Ptr(&kNameColour), nullptr);
    }

    void AdjustNameFlags(uint32_t* flags) override
    {
        // Clears the lowest flag bit for an unlocked item and leaves the others alone: 95 would
        // become 94.
        if (item != 0 && Unlocked(item)) *flags &= ~1u;
    }

    void UpdateTexts(uint32_t reload) override
    {
        // An empty row, such as the detail row before a selection, keeps its tag and form as they
        // are.
        if (item != 0) {
            const bool unlocked = Unlocked(item);
            FrShow(Child(VN_UITEM_ROW_TAG), unlocked ? 1 : 0);
            // Four forms: locked or unlocked, each for a list row or for the detail row. The form
            // is applied before the base class writes its texts, so that they go into the layout
            // chosen here.
            const char16_t* const form = unlocked ? (Detail() ? u"VnUnlockItem-Item-Unlocked-Detail" : u"VnUnlockItem-Item-Unlocked")
                                                  : (Detail() ? u"VnUnlockItem-Item-Detail" : u"VnUnlockItem-Item");
            FrApplyForm(frame, form);
        }
        CVnItem::UpdateTexts(reload);
    }

    void UpdateTip() override
    {
        // Two words, the item and the name flags, handed over with their size as the tooltip's
        // data.
        const uint32_t tip[2] = {item, kTipNameFlags};
        FrSetTip(frame, 0, GmTipItemProc, tip, sizeof tip);
    }
};

// The group ----------------------------------------------------------------------------------

class CVnUnlockItemGroup : public CtlInstanceOps {
public:
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t* param) override
    {
        const uint32_t heading = param != nullptr ? uint32_t(*param) : VN_UITEM_NO_HEADING;
        // Created before the header because the code below shows or hides the rows according to
        // the open state.
        FrCreate(frame, kRowsStyle, VN_UITEM_GROUP_ROWS, CtlFrameListSelProc, 0, nullptr);
        if (heading != VN_UITEM_NO_HEADING) {
            // Heading 0 is the group for any profession and has a text of its own; other headings
            // are profession numbers.
            const uint32_t name = heading == 0 ? VN_UITEM_TEXT_ANY : ConstGetProfessionValueA(heading);
            const HFrame header =
                FrCreate(frame, kHeaderStyle, VN_UITEM_GROUP_HEADER, UiCtlGroupHeaderProc, Ptr(TextEncodeId(name)), nullptr);
            // The group for any profession and the one of the player's primary profession start
            // open, the others folded. A group without a heading has no way to fold, so its rows
            // stay shown.
            const bool open = heading == 0 || heading == CharCliGetPrimaryProfession(CharCliGetPlayerAgentId());
            FrSendMsg(header, UI_CTL_GROUP_MSG_SET_OPEN, open ? 1 : 0, nullptr);
            FrShow(Child(VN_UITEM_GROUP_ROWS), open ? 1 : 0);
        }
        FrRegisterMsg(frame, UI_MSG_DIALOG_PAIR);
    }

    // The words start with the item id. Id 0 is ignored, and an item that already has a row is
    // logged and not added again.
    void Add(const uint32_t* words) const
    {
        if (words == nullptr || words[0] == 0) return;
        const HFrame rows = Child(VN_UITEM_GROUP_ROWS);
        HFrame row = 0;
        FrSendMsg(rows, CTL_FRAMELIST_MSG_FRAME, words[0], &row);
        if (row != 0) {
            LogMsg(LOG_LEVEL_WARNING, "VnUnlockItem: item %u offered twice", words[0]);
            return;
        }
        // The item id serves as the child id, which lets OnReplaced and the test for duplicates
        // find a row directly.
        CtlFrameListAddFrame(rows, 0, int32_t(words[0]), VnUnlockItemRowProc, words[0]);
    }

    // Returns 0 when nothing is selected. The item is asked from the row itself, so the answer is
    // what the row holds and not merely its child id.
    uint32_t Selected() const
    {
        const HFrame rows = Child(VN_UITEM_GROUP_ROWS);
        int32_t id = 0;
        if (CtlFrameListGetSelection(rows, &id) == 0) return 0;
        HFrame row = 0;
        FrSendMsg(rows, CTL_FRAMELIST_MSG_FRAME, uint32_t(id), &row);
        uint32_t item = 0;
        if (row != 0) FrSendMsg(row, VN_ITEM_MSG_GET_ITEM_2, 0, &item);
        return item;
    }

    void OnReplaced(const FrUiWords<3>* words)
    {
        // The words are the kind, the old item and the new one. Each group hears every such
        // message, so the ones without the old item return a few lines below.
        if (words == nullptr || words->w[0] != VN_KIND_UNLOCK_ITEM || words->w[1] == 0) return;
        const uint32_t old = words->w[1], now = words->w[2];
        const HFrame rows = Child(VN_UITEM_GROUP_ROWS);
        HFrame row = 0;
        FrSendMsg(rows, CTL_FRAMELIST_MSG_FRAME, old, &row);
        if (row == 0) return;
        int32_t previous = 0, next = 0;
        HFrame neighbour = 0;
        // The place and the selection are noted before the removal, because afterwards the old row
        // can no longer be asked for its neighbours. The next row is needed only when there is no
        // previous one; a single row has neither and needs no move.
        CtlFrameListGetAdjacent(rows, CTL_FRAMELIST_PREV, int32_t(old), &neighbour, &previous);
        const bool hasPrevious = neighbour != 0;
        neighbour = 0;
        if (!hasPrevious) CtlFrameListGetAdjacent(rows, CTL_FRAMELIST_NEXT, int32_t(old), &neighbour, &next);
        const bool hasNext = neighbour != 0;
        int32_t selectedId = 0;
        const bool selected = CtlFrameListGetSelection(rows, &selectedId) != 0 && uint32_t(selectedId) == old;
        FrSendMsg(rows, CTL_FRAMELIST_MSG_REMOVE, old, nullptr);
        // A new item of 0 means removal without a successor. The removal can also set off
        // notifications that end this frame, hence the second test.
        if (now == 0 || FrIsValid(frame) == 0) return;
        HFrame existing = 0;
        FrSendMsg(rows, CTL_FRAMELIST_MSG_FRAME, now, &existing);
        if (existing != 0) {
            LogMsg(LOG_LEVEL_WARNING, "VnUnlockItem: item %u replaced by one listed already", old);
            return;
        }
        CtlFrameListAddFrame(rows, 0, int32_t(now), VnUnlockItemRowProc, now);
        // Puts the new row where the old one stood. With rows 10, 20, 30 and 20 replaced by 25,
        // the previous row is 10, so 25 is moved to follow 10 and the order becomes 10, 25, 30.
        if (hasPrevious) CtlFrameListMoveFrame(rows, int32_t(now), CTL_FRAMELIST_NEXT, previous);
        else if (hasNext) CtlFrameListMoveFrame(rows, int32_t(now), CTL_FRAMELIST_PREV, next);
        // A row that was not selected needs no more work. Otherwise the selection moves to the new
        // item and the parent gets the same two notifications, in the same order, as after a
        // selection by the player.
        if (!selected || FrIsValid(frame) == 0) return;
        FrSendMsg(rows, CTL_FRAMELIST_MSG_SEL_SET, now, nullptr);
        FrNotifyParent(frame, VN_UITEM_GROUP_NOTIFY_SELECT, 0, 0);
        if (FrIsValid(frame) != 0) FrNotifyParent(frame, VN_UITEM_GROUP_NOTIFY_ITEM, now, 0);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        if (note->childId == VN_UITEM_GROUP_HEADER) {
            if (note->code != UI_CTL_GROUP_TOGGLED) return;
            FrShow(Child(VN_UITEM_GROUP_ROWS), note->arg != 0 ? 1 : 0);
            // Folding changes the measured height of the group, so its size has to be measured
            // again before the layout is asked for.
            FrInvalidateSize(frame);
            FrRequestLayout(frame);
            return;
        }
        if (note->childId != VN_UITEM_GROUP_ROWS) return;
        switch (note->code) {
        case FR_NOTIFY_CONTROL: {
            const auto* const entry = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
            if (entry != nullptr && entry->code == VN_ITEM_NOTIFY_ACTIVATE)
                FrNotifyParent(frame, VN_UITEM_GROUP_NOTIFY_ACTIVATE, 0, 0);
            break;
        }
        case kSelectionLost: FrNotifyParent(frame, VN_UITEM_GROUP_NOTIFY_CLEARED, 0, 0); break;
        case kSelectionMade:
            FrNotifyParent(frame, VN_UITEM_GROUP_NOTIFY_SELECT, 0, 0);
            // The first notification may destroy this frame, so it is tested before the second.
            // The second one carries the item id, and it is the one the panel acts on.
            if (FrIsValid(frame) != 0) FrNotifyParent(frame, VN_UITEM_GROUP_NOTIFY_ITEM, note->arg, 0);
            break;
        default: break;
        }
    }

    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (!MarginsClientRect(arg, r)) return;
        // A group without a heading has no header child, and its rows then fill the whole
        // rectangle.
        if (const HFrame header = Child(VN_UITEM_GROUP_HEADER))
            MarginsPlace(header, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, nullptr);
        const HFrame rows = Child(VN_UITEM_GROUP_ROWS);
        if (FrIsShown(rows) != 0) MarginsPlace(rows, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }

    // The header's height over the rows' (as the layout places them).
    void OnMeasure(uintptr_t arg) override
    {
        float r[4];
        const FrMeasureMsg* const m = MarginsMeasureRect(arg, r);
        if (m == nullptr) return;
        const HFrame header = Child(VN_UITEM_GROUP_HEADER), rows = Child(VN_UITEM_GROUP_ROWS);
        const float available[2] = {m->width, m->height};
        float headerSize[2] = {0, 0}, rowsSize[2] = {0, 0};
        if (header != 0) FrMeasure(header, available, headerSize);
        const bool shown = FrIsShown(rows) != 0;
        if (shown) FrMeasure(rows, available, rowsSize);
        // A folded group reports its header alone: with a header of 20 and rows of 300 it asks for
        // 20, and for 320 when open.
        if (!shown) {
            m->size[0] = 0;
            m->size[1] = headerSize[1];
        } else {
            m->size[0] = rowsSize[0];
            m->size[1] = headerSize[1] + rowsSize[1];
        }
    }
};

// The panel ----------------------------------------------------------------------------------

class CVnUnlockItem : public CtlInstanceOps {
public:
    // Everything the shared result handling needs, with the pending mark last. The mark is 0 while
    // idle, 1 after a transaction was accepted for sending.
    VnPending result = {VN_KIND_UNLOCK_ITEM, VN_UITEM_DIALOG, VN_UITEM_SOUND, 0};

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    HFrame Groups() const { return CtlViewGetContent(Child(VN_UITEM_GROUPS)); }

    void OnAttach(const uintptr_t* param) override
    {
        const auto* const record = param != nullptr ? reinterpret_cast<const VendorOpenRecord*>(*param) : nullptr;
        ED_ASSERT_MSG(record != nullptr, "VnUnlockItem: no open record");
        ED_ASSERT_MSG(record->kind == VN_KIND_UNLOCK_ITEM, "VnUnlockItem: an open record of another kind");
        const HFrame summary = FrCreate(frame, kSummaryStyle, VN_UITEM_SUMMARY, VnAccountFeaturesSummaryProc, 0, nullptr);
        FrAddProc(summary, UiCtlPanelProc, kFramedParam);
        UiCtlBtnCreate(frame, kButtonStyle, VN_UITEM_BUTTON, VN_UITEM_TEXT_UNLOCK);
        UiCtlBtnCreate(frame, kButtonStyle, VN_UITEM_EXIT, VN_EXIT_TEXT);
        // The detail is an ordinary row that starts empty and hidden; Select later gives it its
        // item by message.
        FrShow(FrCreate(frame, kDetailStyle, VN_UITEM_DETAIL, VnUnlockItemRowProc, 0, nullptr), 0);
        VnListView(frame, kGroupsStyle, VN_UITEM_GROUPS, kGroupsListStyle, nullptr);
        FrCreate(frame, kBalanceStyle, VN_UITEM_BALANCE, VnRewardPointsProc, 0, nullptr);
        FrCreate(frame, kPriceStyle, VN_UITEM_PRICE, VnRewardPointsProc, 0, nullptr);
        const HFrame help = FrCreate(frame, kHelpStyle, VN_UITEM_HELP, CtlTextMlProc, 0, nullptr);
        CtlTextMlSetText(help, TextEncodeId(VN_UITEM_TEXT_HELP));
        // Counts down from button 11 to button 0, so the test for the last index picks the button
        // that is created first. That one gets the group style, the others join its group.
        for (uint32_t i = VN_UITEM_TYPES; i-- > 0;) {
            const uint32_t style = i == VN_UITEM_TYPES - 1 ? kTypeFirstStyle : kTypeStyle;
            const HFrame button = FrCreate(frame, style, VN_UITEM_TYPE + int32_t(i), VnUnlockItemTypeButtonProc, 0, nullptr);
            FrSendMsg(button, VN_UITEM_TYPE_MSG_SET, kTypes[i], nullptr);
        }
        if (FrIsValid(frame) == 0) return;
        // Button 0 is type 0, so the page opens with that type marked.
        FrSendMsg(Child(VN_UITEM_TYPE), CTL_BTN_MSG_SET_CHECK, 1, nullptr);
        Refresh();
        VnResultRegister(frame);
        FrRegisterMsg(frame, UI_MSG_ACCOUNT_VALUE);
        FrRegisterMsg(frame, VN_UI_CHAR_TOTAL);
        FrRegisterMsg(frame, UI_MSG_LIST_A);
        FrRegisterMsg(frame, UI_MSG_DIALOG_PAIR);
    }

    // The selection has two levels: the outer list names the group, and the group then names the
    // item in its own list. A gap at either level gives 0.
    uint32_t SelectedItem() const
    {
        const HFrame groups = Groups();
        int32_t key = 0;
        if (groups == 0 || CtlFrameListGetSelection(groups, &key) == 0) return 0;
        HFrame group = 0;
        FrSendMsg(groups, CTL_FRAMELIST_MSG_FRAME, uint32_t(key), &group);
        uint32_t item = 0;
        if (group != 0) FrSendMsg(group, VN_UITEM_GROUP_MSG_SELECTED, 0, &item);
        return item;
    }

    void Refresh() const
    {
        // A pending transaction is treated like no selection, which disables the button until the
        // answer has come.
        const uint32_t item = result.pending == 0 ? SelectedItem() : 0;
        uint32_t canPay = 0;
        // The price control answers from the kind and amount it was last given, so it must hold
        // the selected item's price by now. Items already unlocked are not asked about.
        if (item != 0 && !Unlocked(item)) FrSendMsg(Child(VN_UITEM_PRICE), VN_POINTS_MSG_CAN_PAY, 0, &canPay);
        FrEnable(Child(VN_UITEM_BUTTON), canPay != 0 ? 1 : 0);
    }

    void Price(uint32_t kind, uint32_t points, bool shown) const
    {
        const HFrame price = Child(VN_UITEM_PRICE);
        FrSendMsg(Child(VN_UITEM_SUMMARY), VN_CREDITS_MSG_KIND, kind, nullptr);
        FrSendMsg(price, VN_POINTS_MSG_KIND, kind, nullptr);
        // The amount is sent only for a price to be shown, while the kind always goes to both
        // controls, so that the summary follows the selection too.
        if (shown) FrSendMsg(price, VN_POINTS_MSG_AMOUNT, points, nullptr);
        FrShow(price, shown ? 1 : 0);
    }

    void Deselect() const
    {
        Price(VN_PRICE_KIND_NONE, 0, false);
        const HFrame detail = Child(VN_UITEM_DETAIL);
        // Forgetting the item makes the detail row report 0, and the layout then reserves no room
        // for it.
        FrSendMsg(detail, VN_ITEM_MSG_FORGET, 0, nullptr);
        FrShow(detail, 0);
        Refresh();
    }

    void Select(uint32_t item) const
    {
        // No points means that the item is unlocked already: the price is hidden but the detail is
        // still shown.
        const uint32_t points = ItCliGetItemModifier614(item);
        if (points != 0) Price(VnUnlockItemPriceKind(ModelKind(item), TypeOf(item)), points, true);
        else Price(VN_PRICE_KIND_NONE, 0, false);
        const HFrame detail = Child(VN_UITEM_DETAIL);
        const uint32_t words[1] = {item};
        FrSendMsg(detail, VN_ITEM_MSG_SET_ITEM, Ptr(words), nullptr);
        FrShow(detail, 1);
        // The detail row has just appeared or changed its item, so the space the panel needs may
        // differ.
        FrInvalidateSize(frame);
        Refresh();
    }

    void OnType(HFrame button) const
    {
        uint32_t type = VN_UITEM_TYPE_NONE;
        FrSendMsg(button, VN_UITEM_TYPE_MSG_GET, 0, &type);
        // The old items go at once instead of staying until the answer comes, so no item of
        // another type can be unlocked meanwhile.
        FrSendMsg(Groups(), CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
        Deselect();
        // The type is cut to its low 24 bits so that a large value cannot alter the request bits
        // above them. Type 27 adds 0x1B.
        CharCliSendRequest52(VN_UITEM_REQUEST | (type & 0xFFFFFF));
    }

    void OnOffer(const StateMsgListA* offer) const
    {
        if (offer == nullptr || offer->a != VN_KIND_UNLOCK_ITEM) return;
        const HFrame groups = Groups();
        // An offer replaces the list and does not add to it. Clearing comes before the test of the
        // ids, so a broken offer leaves an empty list and not the old one.
        FrSendMsg(groups, CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
        if (offer->count != 0 && offer->values == nullptr) {
            LogMsg(LOG_LEVEL_WARNING, "VnUnlockItem: an offer of %u items without their ids", offer->count);
            return;
        }
        for (uint32_t i = 0; i < offer->count && FrIsValid(frame) != 0; ++i) {
            const uint32_t item = offer->values[i];
            const uint32_t kind = ModelKind(item);
            // A failed model lookup yields kind 0 and is filtered here as well, so each item that
            // goes on has a type that was really read.
            if (item == 0 || kind != VN_UITEM_MODEL_KIND) {
                LogMsg(LOG_LEVEL_WARNING, "VnUnlockItem: offered item %u of model kind %u is left out", item, kind);
                continue;
            }
            uint32_t key = 0, param = 0;
            VnUnlockItemGroupOf(TypeOf(item), ItCliGetItemClass(item), &key, &param);
            HFrame group = 0;
            // A group is made when its first item arrives and found again by its key for later
            // ones. The heading parameter therefore counts only for the item that creates the
            // group.
            FrSendMsg(groups, CTL_FRAMELIST_MSG_FRAME, key, &group);
            if (group == 0) group = CtlFrameListAddFrame(groups, kGroupStyle, int32_t(key), VnUnlockItemGroupProc, param);
            ED_ASSERT_MSG(group != 0, "VnUnlockItem: a group could not be added");
            const uint32_t words[1] = {item};
            FrSendMsg(group, VN_UITEM_GROUP_MSG_ADD, Ptr(words), nullptr);
        }
        if (FrIsValid(frame) != 0) Refresh();
    }

    void Unlock()
    {
        // Refresh keeps the button disabled while a transaction is pending, so this holds as long
        // as each change of the mark is followed by Refresh.
        ED_ASSERT_MSG(result.pending == 0, "VnUnlockItem: an unlock while one is pending");
        const uint32_t item = SelectedItem();
        ED_ASSERT_MSG(item != 0, "VnUnlockItem: an unlock without an item");
        // The transaction takes parallel arrays of items and quantities; here both have one entry,
        // the item and a quantity of 1.
        const uint8_t one = 1;
        // The character client refuses while the character may not act: the panel stays idle.
        if (CharCliSendTransaction(VN_KIND_UNLOCK_ITEM, 0, 0, nullptr, nullptr, 0, 1, &item, &one)) result.pending = 1;
        Refresh();
    }

    void OnResult(uint32_t message, uintptr_t arg)
    {
        // The shared handler runs first and may end the frame, so the panel is refreshed only if
        // it still exists.
        if (VnResultHandle(frame, &result, message, arg) && FrIsValid(frame) != 0) Refresh();
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        if (note->childId >= VN_UITEM_TYPE && note->childId < VN_UITEM_TYPE + int32_t(VN_UITEM_TYPES)) {
            // Checking one radio button also lets another go; reacting to the on code alone gives
            // one request per change.
            if (note->code == CTL_BTN_ON) OnType(note->frame);
            return;
        }
        switch (note->childId) {
        case VN_UITEM_BUTTON:
            if (note->code == CTL_BTN_CLICKED) Unlock();
            break;
        case VN_UITEM_EXIT:
            if (note->code == CTL_BTN_CLICKED) FrNotifyParent(frame, VN_PANEL_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_UITEM_GROUPS: {
            if (note->code != FR_NOTIFY_CONTROL) break;
            // The groups are entries of a list, so their notifications arrive wrapped in a control
            // record and the group's own code is found inside it.
            const auto* const entry = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
            if (entry == nullptr) break;
            if (entry->code == VN_UITEM_GROUP_NOTIFY_ACTIVATE) FrSendMsg(Child(VN_UITEM_BUTTON), CTL_BTN_MSG_CLICK, 0, nullptr);
            else if (entry->code == VN_UITEM_GROUP_NOTIFY_CLEARED) Deselect();
            else if (entry->code == VN_UITEM_GROUP_NOTIFY_ITEM) Select(uint32_t(entry->arg));
            break;
        }
        default: break;
        }
    }

    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        // An empty rectangle is skipped, since its lack of height would hide the summary and the
        // detail for no reason.
        if (!MarginsClientRect(arg, r) || r[2] == 0 || r[3] == 0) return;
        VnPlaceUnlockFrame(frame,
                           {VN_UITEM_HELP, VN_UITEM_BALANCE, VN_UITEM_TYPE, VN_UITEM_TYPES, 4, VN_UITEM_EXIT,
                            VN_UITEM_BUTTON, VN_UITEM_PRICE},
                           r);
        // Saved after the fixed parts are placed and before the summary takes its share, so that
        // each later attempt starts from the same area.
        const float u[4] = {r[0], r[1], r[2], r[3]};
        VnPlaceSummary(Child(VN_UITEM_SUMMARY), r, 0);
        // The detail row takes part while it shows an item; the summary, then
        // the detail give way when less than 60 units would remain for the list.
        const HFrame detail = Child(VN_UITEM_DETAIL);
        uint32_t item = 0;
        FrSendMsg(detail, VN_ITEM_MSG_GET_ITEM, 0, &item);
        const auto placeDetail = [&] {
            if (item == 0) return;
            // Shown again on each attempt, because an earlier layout in a smaller window may have
            // hidden it.
            FrShow(detail, 1);
            MarginsPlace(detail, MARGINS_BOTTOM | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, nullptr);
            MarginsInset(MARGINS_BOTTOM, r, 8);
        };
        placeDetail();
        // Suppose 200 units, a summary of 90 and a detail of 60 plus the gap of 8: 42 remain, less
        // than 60. Without the summary 132 remain, so the detail stays. Had that also been too
        // little, the detail would be hidden and the list given all 200.
        if (r[3] - r[1] < kMinList) {
            std::copy(u, u + 4, r);
            FrShow(Child(VN_UITEM_SUMMARY), 0);
            placeDetail();
            if (r[3] - r[1] < kMinList) {
                std::copy(u, u + 4, r);
                FrShow(detail, 0);
            }
        }
        MarginsPlace(Child(VN_UITEM_GROUPS), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }
};

} // namespace

uint32_t VnUnlockItemType(uint32_t button)
{
    // The bound is the size of kTypes, so valid buttons run from 0 to 11.
    ED_ASSERT_MSG(button < VN_UITEM_TYPES, "VnUnlockItem: an item-type button past the twelfth");
    return kTypes[button];
}

bool VnUnlockItemTypeCell(uint32_t type, uint32_t* cell)
{
    // Searches the picture order and leaves cell untouched when the type is not found. Type 40 is
    // at position 9 and gives cell 18, type 12 gives 20 and type 22 gives 22.
    for (uint32_t i = 0; i < VN_UITEM_TYPES; ++i) {
        // The art's pairs follow the types 0, 27, 2, 15, 5, 26, 32, 35, 36, 40, 12, 22.
        static constexpr uint32_t kArtOrder[VN_UITEM_TYPES] = {0, 27, 2, 15, 5, 26, 32, 35, 36, 40, 12, 22};
        if (kArtOrder[i] == type) {
            *cell = 2 * i;
            return true;
        }
    }
    return false;
}

uint32_t VnUnlockItemPriceKind(uint32_t modelKind, uint32_t type)
{
    // Gives the kind of points that pay for an item. Callers pass the type on unchecked, and a
    // type outside the known sets falls through to the none value.
    if (modelKind != VN_UITEM_MODEL_KIND) return VN_PRICE_KIND_NONE;
    if (type == 0) return VN_PRICE_KIND_ITEM;
    switch (type) {
    case 2: case 5: case 12: case 15: case 22: case 24: case 26: case 27: case 32: return VN_PRICE_KIND_ITEM_B;
    // Types 35 to 41 are priced as one range, so 37 gets the second kind although no button offers
    // it, while 33 gets none.
    default: return type >= 35 && type <= 41 ? VN_PRICE_KIND_ITEM_B : VN_PRICE_KIND_NONE;
    }
}

void VnUnlockItemGroupOf(uint32_t type, uint32_t itemClass, uint32_t* key, uint32_t* param)
{
    // Items of a type other than 0 share a single group without a heading. Type 0 is split by
    // class: class 3 gives key and heading 3, while class 11 or above gives 0, the group for any
    // profession.
    if (type != 0) {
        *key = 0;
        *param = VN_UITEM_NO_HEADING;
        return;
    }
    *key = itemClass >= kNoProfession ? 0 : itemClass;
    *param = *key;
}

uint32_t VnUnlockItemTypeButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The shared icon button procedure is told which two messages read and set the type, as these
    // numbers belong to this panel.
    return VnIconButtonProc<CVnUnlockItemTypeButton>(record, arg, out, VN_UITEM_TYPE_MSG_GET, VN_UITEM_TYPE_MSG_SET,
                                                     "VnUnlockItemTypeButton: no insets out");
}

uint32_t VnUnlockItemRowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return VnItemProcOf<CVnUnlockItemRow>(record, arg, out);
}

uint32_t VnUnlockItemGroupProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record)) {
        auto* const group = UiCtlInstance<CVnUnlockItemGroup>::Get(record);
        switch (record->message) {
        case VN_UITEM_GROUP_MSG_DESELECT:
            // Clears the selection of the rows without removing them.
            FrSendMsg(group->Child(VN_UITEM_GROUP_ROWS), CTL_FRAMELIST_MSG_SEL_CLEAR, 0, nullptr);
            return 0;
        case VN_UITEM_GROUP_MSG_ADD: group->Add(reinterpret_cast<const uint32_t*>(arg)); return 0;
        case VN_UITEM_GROUP_MSG_SELECTED:
            ED_ASSERT_MSG(out != nullptr, "VnUnlockItemGroup: no out word");
            *static_cast<uint32_t*>(out) = group->Selected();
            return 0;
        // Reaches each group because every group registers for this message itself when it
        // attaches.
        case UI_MSG_DIALOG_PAIR: group->OnReplaced(FrUiArg<UI_MSG_DIALOG_PAIR>(arg)); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CVnUnlockItemGroup>::Proc(record, arg, out);
}

uint32_t VnUnlockItemProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record)) {
        auto* const panel = UiCtlInstance<CVnUnlockItem>::Get(record);
        switch (record->message) {
        case VN_UI_REFUSED:
        case VN_UI_SUCCEEDED: panel->OnResult(record->message, arg); return 0;
        // The account values can change how much room the page needs, so it is measured again; the
        // button depends on the points total and is left alone.
        case UI_MSG_ACCOUNT_VALUE: FrInvalidateSize(panel->frame); return 0;
        case VN_UI_CHAR_TOTAL:
            // Other totals do not affect whether the item can be paid for.
            if (FrUiArg<VN_UI_CHAR_TOTAL>(arg) == VN_POINTS_TOTAL) panel->Refresh();
            return 0;
        case UI_MSG_LIST_A: panel->OnOffer(FrUiArg<UI_MSG_LIST_A>(arg)); return 0;
        case VN_PANEL_MSG_TAB_SWITCHED: return 0;
        default: break;
        }
    }
    return UiCtlInstance<CVnUnlockItem>::Proc(record, arg, out);
}
