// AtnList: the tournament list, its rows and the detail panel.
#include "Products/Kv/Windows/Compete/AtnList.h"

#include <algorithm>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlAttached.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInsets.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/Text/ConstHero.h"
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/Text/ConstTournament.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiFolded.h"
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"

namespace {

constexpr uint32_t kViewStyle = 0x8000;
constexpr uint32_t kListContentStyle = uint32_t(CTL_FRAMELIST_SEL_FOLLOW) | CTL_FRAMELIST_SEL_FIRST;
constexpr uint32_t kDetailStyle = 0x300;
constexpr uint32_t kDetailTextStyle = 0x300;
constexpr uint32_t kRowTextStyle = 0x8300, kRowTextEffects = 64;
// The selecting list's notifications: an entry's own (relayed, argument a
// CtlFrameListEntryNotify), the selection let go and a row selected.
constexpr uint32_t kEntryNotify = FR_NOTIFY_CONTROL;
constexpr uint32_t kSelectionCleared = FR_NOTIFY_CONTROL + 1;
constexpr uint32_t kSelectionMade = FR_NOTIFY_CONTROL + 2;
// The detail's description parameters by type.
constexpr uint32_t kDescType0[3] = {76871, 76873, 76875};
// The middle entry is itself a text with parameters, filled from kDescType1Inner. The first and
// last are plain parameters of the outer text.
constexpr uint32_t kDescType1[3] = {41160, 88057, 22084};
constexpr uint32_t kDescType1Inner[3] = {41564, 10690, 10666};
constexpr float kDetailTextInset = 2.0f;

// Message arguments are integers, so pointers travel through them in this form.
uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }


EncodedText Date(uint32_t flag, uint32_t seconds) { return ConstFormatDate(flag, TimeFromSeconds(seconds)); }
EncodedText TimeOfDay(uint32_t seconds) { return ConstFormatTimeOfDay(TimeFromSeconds(seconds)); }

// Name and start date: the row's text and the detail's title.
EncodedText TitleText(const MsCliTournament& t)
{
    // The arguments after the text id are pairs of a parameter number and its value, and the
    // closing 0 ends the list.
    return TextEncodeIdArgs(ATN_TEXT_TITLE, 10, TextEncodeId(t.name), 11, Date(0, AtnTournamentStart(t)), 0);
}

// A row's child id is its tournament's id. The cast back to unsigned restores ids above
// 0x7FFFFFFF, which are negative as child ids. The result is null once the tournament is gone.
const MsCliTournament* RecordOf(HFrame row) { return MsCliGetTournament(uint32_t(FrGetChildId(row))); }

// The row ----------------------------------------------------------------------------------

class CAtnRow : public CtlInstanceOps {
public:
    uint32_t key = 0;

    void OnAttach(const uintptr_t*) override
    {
        const HFrame text = FrCreate(frame, kRowTextStyle, ATN_ROW_TEXT, CtlTextProc, 0, nullptr);
        FrSendMsg(text, CTL_TEXT_MSG_EFFECTS, kRowTextEffects, nullptr);
        const HFrame selection = FrCreate(frame, 0, ATN_ROW_SELECTION, GmCtlSelectionProc, 0, nullptr);
        FrSetOrder(selection, -1);
        UiCategoryShowNormal(this);
    }

    void OnMouseDown(uintptr_t arg) override
    {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        // Only button 0 pressed over the row counts; a press without a record is dropped.
        if (mouse == nullptr || mouse->over == 0 || mouse->button != 0) return;
        // The low bit of doubleClick picks the code. The list answers the double click by sending
        // ATN_LIST_OPEN to its own parent.
        FrNotifyParent(frame, (mouse->doubleClick & 1) != 0 ? ATN_ROW_DOUBLE_CLICKED : ATN_ROW_CLICKED, 0, 0);
    }
    void OnMouseOver(uintptr_t entered) override { FrSendChildMsg64(this, entered != 0 ? 1 : 0); }
    void OnClientSize(uintptr_t arg) override { UiLayoutListRow(this, reinterpret_cast<const FrClientSizeMsg*>(arg)); }
    void OnMeasure(uintptr_t arg) override { UiMeasureFixedHeight32(this, reinterpret_cast<const FrMeasureMsg*>(arg)); }

    // Rebuild sends this to new and kept rows alike, so a changed name or start time reaches the
    // text. The record is only read during the call; the row keeps its id and not the pointer.
    void Record(const MsCliTournament* t)
    {
        if (t == nullptr) return;
        key = t->id;
        CtlTextSetText(FrGetChildById(frame, ATN_ROW_TEXT), TitleText(*t));
    }

    // The mark exists exactly while the row is registered. Repeating the same value changes
    // nothing, so no second mark is made, and an unregistered row has no hidden mark left over.
    void Registered(bool on) const
    {
        const HFrame mark = FrGetChildById(frame, ATN_ROW_MARK);
        if (on && mark == 0) {
            const HFrame made = FrCreate(frame, kRowTextStyle, ATN_ROW_MARK, CtlTextProc, 0, nullptr);
            FrSetFont(made, ATN_MARK_FONT);
            CtlTextSetText(made, TextEncodeId(ATN_TEXT_REGISTERED));
        } else if (!on && mark != 0) {
            FrDestroy(mark);
        }
    }
};

// The detail panel's texts -------------------------------------------------------------------

class CAtnDetailText : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlTextProc; }
    void OnQueryInsets(float* insets) override
    {
        CtlSetInsets(insets, 0, kDetailTextInset, 0, kDetailTextInset);
    }
};

// Takes over the insets and changes only the base control. Its static ClassInfo hides the
// inherited one, which names the single-text control instead.
class CAtnDetailMlText : public CAtnDetailText {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlTextMlProc; }
};

// The detail panel ---------------------------------------------------------------------------

class CAtnDetail : public CtlInstanceOps {
public:
    // Id of the tournament shown, or 0 before the first one is set. Storing it changes no text;
    // that takes a refresh afterwards.
    uint32_t key = 0;

    void OnAttach(const uintptr_t*) override
    {
        // The title is a CtlText and the five others are CtlTextMl controls. Their setters differ,
        // so the title is written with CtlTextSetText and the rest through Ml.
        const HFrame title = FrCreate(frame, kDetailTextStyle, ATN_DETAIL_TITLE, AtnDetailTextProc, 0, nullptr);
        FrSetFont(title, ATN_TITLE_FONT);
        for (const int32_t id : {ATN_DETAIL_DESCRIPTION, ATN_DETAIL_SCHEDULE, ATN_DETAIL_LIMITS, ATN_DETAIL_VALUE_A, ATN_DETAIL_VALUE_B})
            FrCreate(frame, kDetailTextStyle, id, AtnDetailMlTextProc, 0, nullptr);
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    // Lay leaves hidden children out, so a change of visibility changes the panel's height and its
    // size must be worked out again.
    void Show(int32_t id, bool shown) const
    {
        FrShow(Child(id), shown ? 1 : 0);
        FrInvalidateSize(frame);
    }
    void Ml(int32_t id, EncodedText text) const { CtlTextMlSetText(Child(id), text); }

    static EncodedText Description(const MsCliTournament& t)
    {
        if (t.type == 0)
            return TextEncodeIdArgs(t.f4, 10, TextEncodeId(kDescType0[0]), 11, TextEncodeId(kDescType0[1]), 12,
                                    TextEncodeId(kDescType0[2]), 0);
        // The text for parameter 11 is composed first and then passed on as a finished value.
        // Every type other than 0 takes this path.
        const EncodedText inner = TextEncodeIdArgs(kDescType1[1], 10, TextEncodeId(kDescType1Inner[0]), 11,
                                                   TextEncodeId(kDescType1Inner[1]), 12, TextEncodeId(kDescType1Inner[2]), 0);
        return TextEncodeIdArgs(t.f4, 10, TextEncodeId(kDescType1[0]), 11, inner, 12, TextEncodeId(kDescType1[2]), 0);
    }

    static EncodedText Schedule(const MsCliTournament& t)
    {
        // Only states 2, 3 and 4 use these match values.
        const ConstMatchText round = {t.format, t.param1, t.param2};
        switch (t.f10) {
        case 0:
            // The time and date of the start come from AtnTournamentStart, the last time from f6.
            return TextEncodeIdArgs(ATN_TEXT_STATE_0, 10, TimeOfDay(AtnTournamentStart(t)), 11, Date(1, AtnTournamentStart(t)), 12,
                                    TimeOfDay(t.f6), 0);
        // Here f7 supplies both the time and the date, and the start is not shown.
        case 1: return TextEncodeIdArgs(ATN_TEXT_STATE_1, 10, TimeOfDay(t.f7), 11, Date(1, t.f7), 0);
        case 2:
        case 3: return TextEncodeIdArgs(ATN_TEXT_STATE_RUNNING, 10, ConstHeroFormatText(&round), 0);
        case 4: return TextEncodeIdArgs(ATN_TEXT_STATE_4, 10, ConstHeroFormatText(&round), 0);
        case 5: return TextEncodeId(ATN_TEXT_STATE_5);
        // A state above 5 is logged and gets the neutral text, so the line still has something to
        // show.
        default:
            LogMsg(LOG_LEVEL_WARNING, "AtnTournamentDetail: tournament %u has state %u", t.id, t.f10);
            return TextEncodeId(ATN_TEXT_NEUTRAL);
        }
    }

    static EncodedText Limits(const MsCliTournament& t)
    {
        // Types above 1 leave here, so the choice below is strictly between type 0 and type 1.
        if (t.type > 1) {
            LogMsg(LOG_LEVEL_WARNING, "AtnTournamentDetail: tournament %u has type %u", t.id, t.type);
            return TextEncodeId(ATN_TEXT_NEUTRAL);
        }
        return TextEncodeIdArgs(t.type == 0 ? ATN_TEXT_LIMITS_0 : ATN_TEXT_LIMITS_1, 1, t.f15, 2, t.f16, 0);
    }

    static EncodedText KindText(const MsCliTournament& t)
    {
        // f9 selects a text from a table, so it is checked first. ATN_KIND_MAX itself is still a
        // valid kind.
        if (t.f9 > ATN_KIND_MAX) {
            LogMsg(LOG_LEVEL_WARNING, "AtnTournamentDetail: tournament %u has kind %u", t.id, t.f9);
            return TextEncodeId(ATN_TEXT_NEUTRAL);
        }
        return TextEncodeId(ConstGetTournamentText(t.f9));
    }

    // Looks the record up again by key each time instead of keeping a pointer, so the same message
    // serves a new selection and changed data. Afterwards the visible texts all come from one
    // record, or are neutral when there is none.
    void Refresh() const
    {
        // Rebuild also sends a refresh while nothing was ever selected, and the texts then stay as
        // they are.
        if (key == 0) return;
        const MsCliTournament* const t = MsCliGetTournament(key);
        if (t == nullptr) {
            // The tournament went between the key and the refresh: neutral texts.
            LogMsg(LOG_LEVEL_WARNING, "AtnTournamentDetail: no tournament %u", key);
            // Value A and the description are optional lines, so they are hidden here; the lines
            // that are otherwise shown get the neutral text.
            Show(ATN_DETAIL_VALUE_A, false);
            Show(ATN_DETAIL_DESCRIPTION, false);
            for (const int32_t id : {ATN_DETAIL_VALUE_B, ATN_DETAIL_LIMITS, ATN_DETAIL_SCHEDULE}) Ml(id, TextEncodeId(ATN_TEXT_NEUTRAL));
            CtlTextSetText(Child(ATN_DETAIL_TITLE), TextEncodeId(ATN_TEXT_NEUTRAL));
            return;
        }
        // With f17 at 0 the line is hidden, so its old text may stay in it unseen.
        if (t->f17 != 0) Ml(ATN_DETAIL_VALUE_A, TextEncodeIdArgs(ATN_TEXT_VALUE_A, 1, t->f17, 0));
        Show(ATN_DETAIL_VALUE_A, t->f17 != 0);
        Ml(ATN_DETAIL_VALUE_B, TextEncodeIdArgs(ATN_TEXT_VALUE_B, 1, t->f18, 10, KindText(*t), 0));
        // f4 is both the description's text id and the sign that there is none. The check must
        // come before Description uses it as a text.
        const bool described = t->f4 != ATN_TEXT_NO_DESCRIPTION;
        if (described) Ml(ATN_DETAIL_DESCRIPTION, Description(*t));
        Show(ATN_DETAIL_DESCRIPTION, described);
        CtlTextSetText(Child(ATN_DETAIL_TITLE), TitleText(*t));
        Ml(ATN_DETAIL_LIMITS, Limits(*t));
        // The schedule line is composed by state first and then set into the common
        // ATN_TEXT_SCHEDULE text.
        Ml(ATN_DETAIL_SCHEDULE, TextEncodeIdArgs(ATN_TEXT_SCHEDULE, 10, Schedule(*t), 0));
    }

    // Top down: the title, the description and a font height, the schedule,
    // the limits, value A and value B.
    void Lay(float* r, float* total) const
    {
        // Each child takes its height off the top of r, so the order of the calls is the order on
        // screen.
        const uint32_t top = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
        auto lay = [&](int32_t id) {
            const HFrame child = Child(id);
            if (child != 0 && FrIsShown(child) != 0) MarginsLay(child, top, r, total);
        };
        lay(ATN_DETAIL_TITLE);
        // The gap of one font height belongs to the description: when that is hidden, the schedule
        // follows the title directly.
        if (const HFrame description = Child(ATN_DETAIL_DESCRIPTION); description != 0 && FrIsShown(description) != 0) {
            lay(ATN_DETAIL_DESCRIPTION);
            MarginsLayInset(MARGINS_TOP, r, FrGetFontHeight(frame), total);
        }
        for (const int32_t id : {ATN_DETAIL_SCHEDULE, ATN_DETAIL_LIMITS, ATN_DETAIL_VALUE_A, ATN_DETAIL_VALUE_B}) lay(id);
    }

    void OnClientSize(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_CLIENT_SIZE, arg, [this](float* r, float* t) { Lay(r, t); });
    }

    // Runs the same Lay as the client size, so the measured height and the real layout cannot
    // drift apart. The unbounded space lets the texts report the height they need instead of what
    // is there now.
    void OnMeasure(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_MEASURE, arg, [this](float* r, float* t) { Lay(r, t); }, MARGINS_UNBOUNDED);
    }
};

// The list --------------------------------------------------------------------------------------

class CAtnList : public CtlInstanceOps {
public:
    // Id of the selected tournament, 0 for none. Select writes it after checking that the
    // tournament still exists.
    uint32_t selected = 0;

    void OnAttach(const uintptr_t*) override
    {
        FrCreate(frame, kDetailStyle, ATN_LIST_DETAIL, AtnTournamentDetailProc, 0, nullptr);
        const CtlViewFrameDesc content = {kListContentStyle, CtlFrameListSelProc, 0};
        const HFrame view = FrCreate(frame, kViewStyle, ATN_LIST_VIEW, UiCtlViewProc, Ptr(&content), nullptr);
        if (const HFrame list = CtlViewGetContent(view)) {
            FrAddProc(list, UiCtlPanelProc, 0);
            // The comparison must be set before Rebuild asks the list to sort. It travels as a
            // plain pointer, so the compiler does not check its signature here.
            FrSendMsg(list, CTL_FRAMELIST_MSG_SORT_FN, Ptr(reinterpret_cast<const void*>(&AtnTournamentListCompare)), nullptr);
        }
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    HFrame List() const { return CtlViewGetContent(Child(ATN_LIST_VIEW)); }

    // An id whose tournament is gone counts as no selection. With 0 the detail is sent nothing and
    // keeps its last key, but the parent is told in either case.
    void Select(uint32_t key)
    {
        if (key != 0 && MsCliGetTournament(key) == nullptr) key = 0;
        selected = key;
        if (key != 0) {
            const HFrame detail = Child(ATN_LIST_DETAIL);
            // The key has to come first, since the refresh reads the record by the stored key.
            FrSendMsg(detail, ATN_DETAIL_MSG_KEY, key, nullptr);
            FrSendMsg(detail, ATN_DETAIL_MSG_REFRESH, 0, nullptr);
        }
        FrNotifyParent(frame, ATN_LIST_SELECTED, key, 0);
    }

    // Brings the rows in line with the map client's tournaments without starting over: rows that
    // are gone are removed, missing ones are added, kept ones get their text again, and then the
    // list is sorted. Kept rows stay the same frames, so a registered mark on them survives.
    void Rebuild()
    {
        const HFrame list = List();
        if (list == 0) return;
        if (MsCliGetTournamentCount() == 0) {
            FrSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
            return;
        }
        // Asked before any row is added, because afterwards the list would no longer count as
        // empty and the first selection below would not happen.
        uint32_t wasEmpty = 0;
        FrSendMsg(list, CTL_FRAMELIST_MSG_EMPTY, 0, &wasEmpty);
        std::vector<const MsCliTournament*> records;
        uint32_t cursor = 0;
        for (const MsCliTournament* t = MsCliNextTournament(&cursor); t != nullptr; t = MsCliNextTournament(&cursor)) {
            // 0 stands for no selection in Select and for no tournament in the detail, so a row
            // with that id could not be shown.
            if (t->id == 0) {
                LogMsg(LOG_LEVEL_WARNING, "AtnTournamentList: a tournament without a key is left out");
                continue;
            }
            records.push_back(t);
        }
        // This order by id serves only the binary search over keys. What the user sees comes from
        // the list's own sort further down.
        std::sort(records.begin(), records.end(), [](const MsCliTournament* a, const MsCliTournament* b) { return a->id < b->id; });
        std::vector<uint32_t> keys;
        for (const MsCliTournament* t : records) keys.push_back(t->id);
        auto listed = [&](uint32_t key) { return std::binary_search(keys.begin(), keys.end(), key); };
        for (HFrame row = FrGetRelated(list, FR_REL_FIRST_CREATED, 0); row != 0;) {
            // The next row is fetched before the current one may be removed, since a removed row
            // can no longer lead on to it.
            const HFrame next = FrGetRelated(list, FR_REL_NEXT_CREATED, row);
            const int32_t id = FrGetChildId(row);
            if (!listed(uint32_t(id))) FrSendMsg(list, CTL_FRAMELIST_MSG_REMOVE, uint32_t(id), nullptr);
            if (FrIsValid(frame) == 0) return;
            row = next;
        }
        // With rows 3 and 5 listed and tournaments 3 and 7 present, 5 is already gone at this
        // point, 3 is found and only gets its text again, and 7 is created.
        for (const MsCliTournament* t : records) {
            HFrame row = 0;
            FrSendMsg(list, CTL_FRAMELIST_MSG_FRAME, t->id, &row);
            if (row == 0) row = CtlFrameListAddFrame(list, 0, int32_t(t->id), AtnTournamentRowProc, 0);
            if (row != 0) FrSendMsg(row, ATN_ROW_MSG_RECORD, Ptr(t), nullptr);
        }
        // A start time may have moved: keep the order.
        FrSendMsg(list, CTL_FRAMELIST_MSG_SORT, 0, nullptr);
        // Only the first fill selects a row by itself; later rebuilds leave the user's choice
        // alone. It must follow the sort, so that the first entry is the earliest tournament.
        if (wasEmpty != 0) {
            HFrame first = 0;
            int32_t firstId = 0;
            CtlFrameListGetAdjacent(list, CTL_FRAMELIST_FIRST, 0, &first, &firstId);
            if (first != 0) FrSendMsg(list, CTL_FRAMELIST_MSG_SEL_SET, uint32_t(firstId), nullptr);
        }
        // The selected tournament may have changed while its row stayed selected, in which case no
        // selection notice would update the panel.
        FrSendMsg(Child(ATN_LIST_DETAIL), ATN_DETAIL_MSG_REFRESH, 0, nullptr);
    }

    // Rebuild does not set marks, so a row it has just made has none until this runs. An entry
    // value of 0 means not registered and removes the mark.
    void Marks() const
    {
        const HFrame list = List();
        for (HFrame row = FrGetRelated(list, FR_REL_FIRST_CREATED, 0); row != 0; row = FrGetRelated(list, FR_REL_NEXT_CREATED, row))
            FrSendMsg(row, ATN_ROW_MSG_REGISTERED, MsCliGetTournamentEntryValue(uint32_t(FrGetChildId(row))) != 0 ? 1 : 0, nullptr);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr || note->childId != ATN_LIST_VIEW) return;
        if (note->code == kEntryNotify) {
            const auto* const entry = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
            // The notice carries no id. The parent knows the tournament from the last
            // ATN_LIST_SELECTED.
            if (entry != nullptr && entry->code == ATN_ROW_DOUBLE_CLICKED) FrNotifyParent(frame, ATN_LIST_OPEN, 0, 0);
        } else if (note->code == kSelectionMade) {
            // The argument is the selected row's id, which is the tournament's id.
            Select(uint32_t(note->arg));
        } else if (note->code == kSelectionCleared) {
            Select(0);
        }
    }

    // Places the detail at the bottom and gives the view the rest. A detail that needs more than
    // half the height is hidden, so the list does not shrink below a usable size.
    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (!MarginsClientRect(arg, r)) return;
        const HFrame detail = Child(ATN_LIST_DETAIL);
        // The measuring gets a copy, so r is still the full client area when the choice is made.
        float whole[4] = {r[0], r[1], r[2], r[3]};
        float measured[2] = {0, 0};
        MarginsSpec probe = {};
        MarginsMeasure(detail, MARGINS_BOTTOM | MARGINS_FILL_WIDTH, whole, measured, &probe);
        const float height = probe.resultHeight;
        // In a client area 400 high, a detail of 200 is shown and one of 201 is hidden.
        if ((r[3] - r[1]) / 2 >= height) {
            FrShow(detail, 1);
            // Passes on the height just measured, so the place taken is the one that was compared.
            MarginsSpec exact = {MARGINS_SPEC_HEIGHT, 0, height, 0, 0, 0, 0};
            MarginsPlace(detail, MARGINS_BOTTOM | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, &exact);
            MarginsInset(MARGINS_BOTTOM, r, FrGetFontHeight(frame));
        } else {
            FrShow(detail, 0);
        }
        // Comes last because it fills whatever r has left: the whole area, or the part above the
        // detail and its gap.
        MarginsPlace(Child(ATN_LIST_VIEW), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }
};

} // namespace

// State 1 gives 0 whatever the counts are. Otherwise, with param1 at 5, a param2 of 0 gives 1, 3
// gives 2, and 5 or more gives 3.
uint32_t AtnTournamentStatus(const MsCliTournament& t)
{
    if (t.f10 == 1) return 0;
    // Tested before the comparison with param1, so 0 of 0 gives 1 and not 3.
    if (t.param2 == 0) return 1;
    if (t.param2 < t.param1) return 2;
    return 3;
}

// The sum is in seconds and unsigned. The title, the schedule and the sort order all take the
// start from here, so they agree.
uint32_t AtnTournamentStart(const MsCliTournament& t) { return t.startBase + t.startOffset; }

// Returns 1 when a belongs after b, otherwise 0. It gets rows and not records, so it looks both
// tournaments up by id on each call.
uint32_t AtnTournamentListCompare(HFrame a, HFrame b)
{
    const MsCliTournament* const ta = RecordOf(a);
    const MsCliTournament* const tb = RecordOf(b);
    // A tournament gone since its row was made sorts last; the next rebuild removes it.
    if (ta == nullptr || tb == nullptr) return ta == nullptr && tb != nullptr ? 1 : 0;
    const uint32_t sa = AtnTournamentStart(*ta), sb = AtnTournamentStart(*tb);
    // Equal starts are ordered by id, so two tournaments at the same time keep their places from
    // one sort to the next. With equal starts and ids 4 and 9, the row of 9 goes after.
    return sa > sb || (sa == sb && ta->id > tb->id) ? 1 : 0;
}

// The list's own messages are handled only while an instance is attached, because they need its
// object. Whatever is not handled here goes on to the common control procedure.
uint32_t AtnTournamentListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const list = UiCtlInstance<CAtnList>::Get(record);
        switch (record->message) {
        case ATN_LIST_MSG_REBUILD: list->Rebuild(); return 0;
        case ATN_LIST_MSG_MARKS: list->Marks(); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CAtnList>::Proc(record, arg, out);
}

uint32_t AtnTournamentRowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const row = UiCtlInstance<CAtnRow>::Get(record);
        switch (record->message) {
        case FR_MSG_CONTROL: UiCategoryShowNormal(row); return 0;
        case FR_MSG_CONTROL + 1: UiCategoryShowHighlight(row); return 0;
        // The argument is the record's address as sent by Rebuild, valid for the length of this
        // call.
        case ATN_ROW_MSG_RECORD: row->Record(reinterpret_cast<const MsCliTournament*>(arg)); return 0;
        case ATN_ROW_MSG_REGISTERED: row->Registered(arg != 0); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CAtnRow>::Proc(record, arg, out);
}

uint32_t AtnTournamentDetailProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const detail = UiCtlInstance<CAtnDetail>::Get(record);
        switch (record->message) {
        case ATN_DETAIL_MSG_REFRESH: detail->Refresh(); return 0;
        // Only stores the id. The sender follows with ATN_DETAIL_MSG_REFRESH to change the texts.
        case ATN_DETAIL_MSG_KEY: detail->key = uint32_t(arg); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CAtnDetail>::Proc(record, arg, out);
}

// Has no messages of its own; the instance class adds just the insets to the text control.
uint32_t AtnDetailTextProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return UiCtlInstance<CAtnDetailText>::Proc(record, arg, out);
}

uint32_t AtnDetailMlTextProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return UiCtlInstance<CAtnDetailMlText>::Proc(record, arg, out);
}
