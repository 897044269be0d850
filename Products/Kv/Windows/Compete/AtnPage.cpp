// AtnPage: the tournament page and the grouping menu's drawing class.
//
// The page keeps the round count and the status it last read from the
// tournament record, so an update (the server replaced its list) refills
// the round list only when either changed; the status starts at 4, which no
// record has, so the first update always counts as a change. The party list
// is touched only by a refresh or a new round: it is rebuilt whole from the
// mission client's data each time.
#include "Products/Kv/Windows/Compete/AtnPage.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlAttached.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/MsCliTourn.h"
#include "Products/Kv/Text/ConstHero.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Compete/AtnList.h"
#include "Products/Kv/Windows/Compete/AtnPartyList.h"

namespace {

constexpr uint32_t kTitleStyle = 0x20100, kTitleFont = 8;
constexpr uint32_t kShownStyle = FR_STYLE_MEASURE_PARENT;
constexpr uint32_t kButtonStyle = 0x8100;
constexpr uint32_t kStatusNone = 4;
constexpr float kButtonWidth = 120;
constexpr float kItemSize = 24;
// The record states the title reads: 0 and 5 waiting, 1 open for entries.
constexpr uint32_t kStateOpen = 1, kStateOver = 5;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }


// A missing frame counts as hidden, so callers can pass the result of a child lookup directly.
bool Shown(HFrame frame) { return frame != 0 && FrIsShown(frame) != 0; }

void SetTip(HFrame frame, uint32_t text)
{
    const EncodedText tip = TextEncodeId(text);
    // The size is in bytes and includes the terminator: a text of 10 units gives (10 + 1) * 2 =
    // 22.
    FrSetTip(frame, 0, UiTipProc, tip, uint32_t((TextLength(tip) + 1) * sizeof(uint16_t)));
}

// The grouping menu's art ----------------------------------------------------------------

struct SortList {
    uint32_t format, op, flags;
    uint32_t cell[2];
    uint32_t sheet[2];
    uint32_t file;
    // The number of cells in the sheet, which bounds what AtnSortItemCell may return: cells 0 to 3
    // of list 0, cells 1 and 2 of list 1, cell 0 of list 2.
    uint32_t cells;
};
constexpr SortList kSortLists[3] = {
    {19, 7, 18, {24, 24}, {128, 32}, ATN_SORT_ART_A, 4},
    {19, 7, 18, {24, 24}, {64, 64}, ATN_SORT_ART_B, 3},
    {21, 14, 0x100000, {32, 32}, {32, 32}, ATN_SORT_ART_C, 1},
};
// Shared by all frames of the menu item class: made at class startup and closed at class shutdown.
// The index is the row of kSortLists and the list number AtnSortItemCell gives, so the three must
// keep the same order.
HFrameImageList g_sortLists[3] = {};

void SortListsCreate()
{
    for (uint32_t i = 0; i < 3; ++i) {
        ED_ASSERT_MSG(g_sortLists[i] == 0, "AtnSortItem: image list made twice");
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(kSortLists[i].file, name);
        g_sortLists[i] = FrImageListCreate(ImgFormat(kSortLists[i].format), kSortLists[i].op, kSortLists[i].flags,
                                           kSortLists[i].cell, kSortLists[i].sheet, name, kSortLists[i].cells);
    }
}

void SortListsClose()
{
    for (HFrameImageList& list : g_sortLists) {
        if (list != 0) HandleClose(list);
        // Zeroed so that a second close does nothing and the check in SortListsCreate holds if the
        // class starts up again.
        list = 0;
    }
}

// The page ----------------------------------------------------------------------------------

class CAtnPage : public CtlInstanceOps {
public:
    // The count as the record gives it, not cut to the list's room; Listed does the cutting.
    uint32_t roundCount = 0;
    // Counted from 1, while rows of the round list count from 0. It is 0 until the first
    // SelectRound, and Refresh does nothing before that.
    uint32_t round = 0;
    uint32_t status = kStatusNone;
    uint32_t key = 0;

    void OnAttach(const uintptr_t*) override
    {
        const HFrame title = FrCreate(frame, kTitleStyle, ATN_PAGE_TITLE, CtlTextProc, 0, nullptr);
        FrSetFont(title, kTitleFont);
        FrCreate(frame, kShownStyle, ATN_PAGE_ROUNDS, UiCtlDropListProc, 0, nullptr);
        const UiCtlDropMenuCreate menu = {AtnSortItemProc, 0};
        FrCreate(frame, kShownStyle, ATN_PAGE_GROUPING_MENU, UiCtlDropMenuProc, Ptr(&menu), nullptr);
        UiCtlBtnCreate(frame, kButtonStyle, ATN_PAGE_BACK_BUTTON, ATN_PAGE_TEXT_BACK);
        UiCtlBtnCreate(frame, kButtonStyle, ATN_PAGE_CLOSE_BUTTON, ATN_PAGE_TEXT_CLOSE);
        FrCreate(frame, 0, ATN_PAGE_PARTIES, AtnPartyListProc, 0, nullptr);
        FrCreate(frame, kShownStyle, ATN_PAGE_DETAIL, AtnTournamentDetailProc, 0, nullptr);
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    // The record is looked up by key at each use and no pointer is kept between messages, because
    // the server's list may have been replaced in between.
    const MsCliTournament* Record() const { return key != 0 ? MsCliGetTournament(key) : nullptr; }

    // A tournament gone from the server's list ends the page's work: back to
    // the list when the window has one, else the window closes.
    bool Vanished() const
    {
        if (MsCliGetTournament(key) != nullptr) return false;
        FrNotifyParent(frame, Shown(Child(ATN_PAGE_BACK_BUTTON)) ? ATN_PAGE_BACK : ATN_PAGE_CLOSE, 0, 0);
        return true;
    }

    void ShowBack(uintptr_t shown) const
    {
        FrShow(Child(ATN_PAGE_BACK_BUTTON), shown != 0 ? 1 : 0);
        // The back button gets a place in OnClientSize only while it is shown, so a change of
        // visibility needs a new layout.
        FrInvalidateSize(frame);
    }

    // The status is not read here. Refill and ShowGroupingMenu work with the old one until the
    // Update that the window sends after showing the page, which repeats both if the status
    // differs. The refill here is still needed: when the new tournament has the same round count
    // and status as the last, Update sees no change and would leave the old rows.
    void SetTournament(uint32_t newKey)
    {
        key = newKey;
        FrSendMsg(Child(ATN_PAGE_DETAIL), ATN_DETAIL_MSG_KEY, key, nullptr);
        const MsCliTournament* const t = Record();
        ED_ASSERT_MSG(t != nullptr, "AtnPage: no record for the tournament set");
        if (t == nullptr) return;
        roundCount = t->f14;
        Refill();
        ShowGroupingMenu();
    }

    void SelectRound(uint32_t r)
    {
        ED_ASSERT_MSG(r != 0, "AtnPage: round 0 selected");
        if (r == 0) return;
        round = r;
        const HFrame rounds = Child(ATN_PAGE_ROUNDS);
        // Round 3 is row 2. A round past the listed ones leaves the list's choice alone, but the
        // party list below still gets it.
        if (r - 1 < Listed()) FrSendMsg(rounds, CTL_DROP_LIST_MSG_CHOOSE, r - 1, nullptr);
        const AtnPartyTarget target = {key, r};
        FrSendMsg(Child(ATN_PAGE_PARTIES), ATN_PARTY_MSG_TARGET, Ptr(&target), nullptr);
    }

    // Runs both when the user picks a grouping and when the window selects a round and sends the
    // stored preference. The value is saved, then the menu's check mark, the button's tip and the
    // party list are brought into line with it.
    void SetGrouping(uint32_t value) const
    {
        PrefSetValue(ATN_PREF_GROUPING, value);
        const HFrame menu = Child(ATN_PAGE_GROUPING_MENU);
        FrSendMsg(menu, UI_CTL_DROP_MSG_BUTTON_CHECK, value, nullptr);
        // Stays 0 if the menu gives no button back, and then no tip is set.
        HFrame button = 0;
        FrSendMsg(menu, UI_CTL_DROP_MSG_BUTTON, 0, &button);
        if (button != 0)
            SetTip(button, value == ATN_GROUPING_PAIRED         ? ATN_PAGE_TIP_PAIRED
                           : value == ATN_GROUPING_SERVER_ORDER ? ATN_PAGE_TIP_SERVER_ORDER
                                                                : ATN_PAGE_TIP_NONE);
        FrSendMsg(Child(ATN_PAGE_PARTIES), ATN_PARTY_MSG_GROUPING, value, nullptr);
    }

    void Refresh() const
    {
        // Vanished must come last: it notifies the window when the record is missing, which would
        // be wrong for a page that has no tournament yet.
        if (key == 0 || round == 0 || Vanished()) return;
        FrSendMsg(Child(ATN_PAGE_PARTIES), ATN_PARTY_MSG_REBUILD, 0, nullptr);
        if (FrIsValid(frame) == 0) return;
        FrSendMsg(Child(ATN_PAGE_DETAIL), ATN_DETAIL_MSG_REFRESH, 0, nullptr);
        Title();
    }

    // Reacts to a replaced server list. The detail panel is refreshed every time, but the round
    // list is refilled only on a change, which spares the user a list being emptied and filled
    // again for nothing.
    void Update()
    {
        if (key == 0 || Vanished()) return;
        FrSendMsg(Child(ATN_PAGE_DETAIL), ATN_DETAIL_MSG_REFRESH, 0, nullptr);
        const MsCliTournament* const t = Record();
        if (t == nullptr) return;
        bool changed = false;
        if (t->f14 != roundCount) {
            roundCount = t->f14;
            changed = true;
        }
        if (const uint32_t now = AtnTournamentStatus(*t); now != status) {
            // Stored before the calls below because both read it. When the status goes from 0 to
            // 2, say, the grouping menu appears if there are rounds, and the rows change from the
            // plain text to the other two.
            status = now;
            ShowGroupingMenu();
            changed = true;
        }
        if (changed) Refill();
    }

    // Chooses by the record's raw state in f10, which is a different scale from
    // AtnTournamentStatus. States other than 0, 1 and 5 show the match format built from the
    // record. The new text may have another size, so a layout is asked for at the end.
    void Title() const
    {
        const MsCliTournament* const t = Record();
        if (t == nullptr) return;
        EncodedText text = nullptr;
        if (t->f10 == 0 || t->f10 == kStateOver) {
            text = TextEncodeId(ATN_PAGE_TEXT_TITLE_WAITING);
        } else if (t->f10 == kStateOpen) {
            text = TextEncodeId(ATN_PAGE_TEXT_TITLE_OPEN);
        } else {
            const ConstMatchText match = {t->format, t->param1, t->param2};
            text = TextEncodeIdArgs(ATN_PAGE_TEXT_TITLE_ROUND, 10, ConstHeroFormatText(&match), 0);
        }
        CtlTextSetText(Child(ATN_PAGE_TITLE), text);
        FrInvalidateSize(frame);
    }

    // The rounds the list offers: the record's count, cut to the list's room.
    uint32_t Listed() const { return roundCount < ATN_PAGE_ROUNDS_MAX ? roundCount : ATN_PAGE_ROUNDS_MAX; }

    // Clearing the list also drops its chosen row, so the row of the current round is chosen again
    // at the end.
    void Refill() const
    {
        const uint32_t registered = MsCliGetTournamentEntryValue(key);
        const HFrame rounds = Child(ATN_PAGE_ROUNDS);
        FrSendMsg(rounds, CTL_DROP_LIST_MSG_CLEAR, 0, nullptr);
        FrShow(rounds, roundCount != 0 ? 1 : 0);
        if (roundCount > ATN_PAGE_ROUNDS_MAX)
            LogMsg(LOG_LEVEL_WARNING, "AtnPage: tournament %u has %u rounds; the first %u are listed", key, roundCount,
                   ATN_PAGE_ROUNDS_MAX);
        for (uint32_t i = 1; i <= Listed(); ++i) {
            // With status 0 all rows use the plain text. Otherwise the player's own round gets its
            // own text; a registered value of 0 matches no row because i starts at 1.
            const uint32_t id = status == 0 ? ATN_PAGE_TEXT_ROUND_PLAIN
                                : i == registered ? ATN_PAGE_TEXT_ROUND_REGISTERED
                                                  : ATN_PAGE_TEXT_ROUND;
            CtlDropListAddItem(rounds, reinterpret_cast<const char16_t*>(TextEncodeIdArgs(id, 1, i, 0)), 0);
        }
        // With round still 0 the unsigned subtraction wraps to 4294967295, which is not below
        // Listed, so nothing is chosen.
        if (round - 1 < Listed()) FrSendMsg(rounds, CTL_DROP_LIST_MSG_CHOOSE, round - 1, nullptr);
        FrInvalidateSize(frame);
    }

    // The menu is hidden while registration is open (status 0) and when there are no rounds, as
    // there is then nothing to group.
    void ShowGroupingMenu() const
    {
        FrShow(Child(ATN_PAGE_GROUPING_MENU), status != 0 && roundCount != 0 ? 1 : 0);
        FrInvalidateSize(frame);
    }

    // Answers the menu's request for its items. Each value serves twice: it is what the menu
    // reports when the item is chosen, and it is the creation argument of the item's frame.
    void FillGroupingMenu(HFrame menu) const
    {
        const struct {
            uint32_t value;
            uint32_t tip;
        } items[] = {{ATN_GROUPING_SERVER_ORDER, ATN_PAGE_ITEM_TIP_SERVER_ORDER}, {ATN_GROUPING_PAIRED, ATN_PAGE_ITEM_TIP_PAIRED}};
        for (const auto& item : items) {
            const UiCtlMenuEntry entry = {item.value, {nullptr, AtnSortItemProc, item.value, nullptr}};
            HFrame made = 0;
            FrSendMsg(menu, UI_CTL_DROP_MSG_ADD, Ptr(&entry), &made);
            if (made != 0) SetTip(made, item.tip);
        }
    }

    // The page carries out none of these choices itself. It reports them to the window, which
    // answers with messages back to the page, so round and grouping change along the same path
    // whoever asks for them.
    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        switch (note->childId) {
        case ATN_PAGE_BACK_BUTTON:
            if (note->code == CTL_BTN_CLICKED) FrNotifyParent(frame, ATN_PAGE_BACK, 0, 0);
            break;
        case ATN_PAGE_CLOSE_BUTTON:
            if (note->code == CTL_BTN_CLICKED) FrNotifyParent(frame, ATN_PAGE_CLOSE, 0, 0);
            break;
        case ATN_PAGE_ROUNDS:
            // The list reports a row counted from 0: row 0 is round 1.
            if (note->code == CTL_DROP_LIST_CHANGED) FrNotifyParent(frame, ATN_PAGE_ROUND, note->arg + 1, 0);
            break;
        case ATN_PAGE_GROUPING_MENU:
            if (note->code == UI_CTL_DROP_FILL) FillGroupingMenu(note->frame);
            else if (note->code == UI_CTL_DROP_CHOSEN) FrNotifyParent(frame, ATN_PAGE_GROUPING, note->arg, 0);
            break;
        default: break;
        }
    }

    // Works from the top down and cuts r as it goes: detail panel, header strip, then the buttons
    // at the bottom and the party list in the remainder. r[3] is the top edge and r[1] the bottom,
    // with values growing upwards.
    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (!MarginsClientRect(arg, r)) return;
        const float font = FrGetFontHeight(frame);
        MarginsPlace(Child(ATN_PAGE_DETAIL), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, nullptr);
        MarginsInset(MARGINS_TOP, r, font);

        // The header strip: as tall as the tallest of the title and the
        // shown lists, at R's top.
        const HFrame menu = Child(ATN_PAGE_GROUPING_MENU), rounds = Child(ATN_PAGE_ROUNDS), title = Child(ATN_PAGE_TITLE);
        // Measuring works on a copy, so that r stays whole until the strip's height is known. A
        // hidden list is not measured and its size stays 0, so it adds nothing to the height.
        float probe[4] = {r[0], r[1], r[2], r[3]};
        float unused[2] = {0, 0};
        MarginsSpec menuSize = {}, roundsSize = {}, titleSize = {};
        if (Shown(menu)) MarginsMeasure(menu, MARGINS_TOP | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, probe, unused, &menuSize);
        if (Shown(rounds)) MarginsMeasure(rounds, MARGINS_TOP | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, probe, unused, &roundsSize);
        MarginsMeasure(title, MARGINS_TOP | MARGINS_LEFT, probe, unused, &titleSize);
        float m = titleSize.resultHeight;
        if (menuSize.resultHeight > m) m = menuSize.resultHeight;
        if (roundsSize.resultHeight > m) m = roundsSize.resultHeight;
        // The strip's lower edge is the top minus the height, but not below the bottom of r. With
        // a top of 300, a bottom of 10 and a height of 24 it lies at 276; with a top of 30 it
        // would be 6 and is raised to 10.
        float strip[4] = {r[0], r[3] - m < r[1] ? r[1] : r[3] - m, r[2], r[3]};
        const uint32_t inStrip = MARGINS_RIGHT | MARGINS_CENTRE | MARGINS_TAKE_WIDTH;
        // The menu is placed first and takes its width from the strip, so the round list lands to
        // its left. When the menu is hidden the round list moves to the right edge.
        if (Shown(menu)) {
            MarginsSpec exact = {MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, menuSize.resultWidth, menuSize.resultHeight, 0, 0, 0, 0};
            MarginsPlace(menu, inStrip, strip, &exact);
        }
        if (Shown(rounds)) {
            MarginsSpec exact = {MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, roundsSize.resultWidth, roundsSize.resultHeight, 0, 0, 0, 0};
            MarginsPlace(rounds, inStrip, strip, &exact);
        }
        MarginsSpec titleExact = {MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, titleSize.resultWidth, titleSize.resultHeight, 0, 0, 0, 0};
        MarginsPlace(title, MARGINS_LEFT | MARGINS_CENTRE, strip, &titleExact);
        r[3] = strip[1];
        MarginsInset(MARGINS_TOP, r, font / 2);

        // The buttons at the lower right: close, then back left of it.
        float buttons[4] = {r[0], r[1], r[2], r[3]};
        MarginsSpec close = {MARGINS_SPEC_WIDTH_AT_LEAST, kButtonWidth, 0, 0, 0, 0, 0};
        MarginsPlace(Child(ATN_PAGE_CLOSE_BUTTON), MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, buttons, &close);
        // Read after the placing, which fills in the result. The taller of the shown buttons sets
        // how much room is kept below the party list.
        float height = close.resultHeight;
        if (const HFrame back = Child(ATN_PAGE_BACK_BUTTON); Shown(back)) {
            MarginsSpec desc = {MARGINS_SPEC_WIDTH_AT_LEAST, kButtonWidth, 0, 0, 0, 0, 0};
            MarginsPlace(back, MARGINS_BOTTOM | MARGINS_RIGHT, buttons, &desc);
            if (desc.resultHeight > height) height = desc.resultHeight;
        }
        MarginsInset(MARGINS_BOTTOM, r, height + font);
        MarginsPlace(Child(ATN_PAGE_PARTIES), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }
};

} // namespace

// Maps an element of the menu item to an image list and a cell. Kinds 4 and 5 depend on the value:
// value 0 gives cell 3 for kind 4 and cell 2 for kind 5, value 1 gives cells 1 and 0. On false the
// outputs are left untouched and must not be used.
bool AtnSortItemCell(uint32_t kind, uint32_t value, uint32_t* list, uint32_t* cell)
{
    switch (kind) {
    case 1: *list = 1, *cell = 2; return true;
    case 2: *list = 1, *cell = 1; return true;
    case 3: *list = 2, *cell = 0; return true;
    case 4:
    case 5: {
        if (value > 1) return false;
        const uint32_t r = value == 0 ? 1 : 0;
        *list = 0;
        *cell = 2 * r + (kind == 4 ? 1 : 0);
        return true;
    }
    default: return false;
    }
}

// The window sends the tournament first, then the round and the grouping, then the update and the
// refresh. The round relies on the key being set, and the refresh on both.
uint32_t AtnPageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const page = UiCtlInstance<CAtnPage>::Get(record);
        switch (record->message) {
        case ATN_PAGE_MSG_BACK_SHOWN: page->ShowBack(arg); return 0;
        case ATN_PAGE_MSG_REFRESH: page->Refresh(); return 0;
        case ATN_PAGE_MSG_ROUND: page->SelectRound(uint32_t(arg)); return 0;
        case ATN_PAGE_MSG_GROUPING: page->SetGrouping(uint32_t(arg)); return 0;
        case ATN_PAGE_MSG_UPDATE: page->Update(); return 0;
        case ATN_PAGE_MSG_TOURNAMENT: page->SetTournament(uint32_t(arg)); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CAtnPage>::Proc(record, arg, out);
}

uint32_t AtnSortItemProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_STARTUP: SortListsCreate(); return 0;
    case FR_MSG_CLASS_SHUTDOWN: SortListsClose(); return 0;
    case FR_MSG_CLASS_INFO: return CtlClassInfo(arg, UiCtlToggleProc);   // the item is a toggle box
    case FR_MSG_MEASURE:
        if (const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr)
            m->size[0] = m->size[1] = kItemSize;
        return 0;
    case FR_MSG_ELEMENT: {
        const auto* const element = reinterpret_cast<const FrElementRecord*>(arg);
        uint32_t list = 0, cell = 0;
        // An element without a cell is dropped here: it is neither drawn nor passed on to the base
        // class.
        if (element == nullptr || !AtnSortItemCell(element->kind, element->state, &list, &cell)) return 0;
        ED_ASSERT_MSG(g_sortLists[list] != 0, "AtnSortItem: drawing without its image lists");
        if (g_sortLists[list] != 0)
            FrAddImageListItem(record->frame, element->rect, g_sortLists[list], cell, element->layer, element->model);
        return 0;
    }
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}
