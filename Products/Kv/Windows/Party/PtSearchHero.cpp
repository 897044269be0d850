// PtSearchHero: the hero and henchman pages and the hero chooser (see the
// header).
//
// The hero pool and the party come from the server: a hero whose profession
// gives it no row (0 or above 10), or a broadcast naming a hero or henchman
// no row shows, is skipped rather than asserted.
#include "Products/Kv/Windows/Party/PtSearchHero.h"

#include <algorithm>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmAgentNameLabel.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/ConstHero.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"
#include "Products/Kv/Windows/Party/PtMember.h"
#include "Products/Kv/Windows/Party/PtUtil.h"

namespace {

constexpr uint32_t kViewStyle = 0x8000;
constexpr uint32_t kListStyle = 0x7000;
constexpr uint32_t kRowTextStyle = 0x20000;
constexpr uint32_t kDropListStyle = 0xB00;
constexpr float kChooserWidth = 150;
constexpr float kChooserIndent = 20;
constexpr float kRowHeight = 24;
// Upper bound on the hero limit the character client reports; see PtHeroChooserShown.
constexpr uint32_t kMostHeroes = PT_PLAYER_HEROES;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The tooltip's offset from its placement.
constexpr float kNoOffset[2] = {0, 0};

// The pool entry's words: the in-party word is the agent the hero has while
// activated; the professions are words 3 and 4; an own name goes with a
// custom look.
bool InParty(const ChCliHeroPoolEntry& h) { return h.agentId != 0; }
uint32_t Primary(const ChCliHeroPoolEntry& h) { return h.value3; }
uint32_t Secondary(const ChCliHeroPoolEntry& h) { return h.value4; }

// The rows are children of the list inside the view, not of the page, so row lookups start here.
// Answers 0 when the page has no view or the view gives no content.
HFrame ListOf(HFrame page)
{
    HFrame list = 0;
    if (const HFrame view = FrGetChildById(page, PT_SEARCH_PAGE_VIEW); view != 0)
        FrSendMsg(view, CTL_VIEW_MSG_GET_CONTENT, 0, &list);
    return list;
}

// Must run before the first AddRow, which adds nothing while ListOf finds no list.
void MakeView(HFrame page)
{
    const CtlViewFrameDesc list = {kListStyle, CtlFrameListSelProc, 0};
    FrCreate(page, kViewStyle, PT_SEARCH_PAGE_VIEW, UiCtlViewProc, Ptr(&list), nullptr);
}

// Ignores a row of 0, so a lookup result can be passed on without a test.
void Mark(HFrame row, bool on)
{
    if (row != 0)
        FrSendMsg(row, PT_SEARCH_ROW_MSG_IN_PARTY, on ? 1 : 0, nullptr);
}

// Marks the row of id (a missing row is logged: the broadcast names an id
// the page does not list).
void MarkId(HFrame page, uint32_t id, bool on, const char* what)
{
    const HFrame row = FrGetChildById(ListOf(page), int32_t(id));
    if (row == 0) {
        LogMsg(LOG_LEVEL_WARNING, "PtSearch: %s %u has no row; its mark is skipped", what, id);
        return;
    }
    Mark(row, on);
}

void UnmarkAll(HFrame page)
{
    const HFrame list = ListOf(page);
    for (HFrame row = FrGetRelated(list, FR_REL_FIRST_CREATED); row != 0; row = FrGetRelated(list, FR_REL_NEXT_CREATED, row))
        Mark(row, false);
}

// The page's part: the view fills it, measured at the top.
bool PageLayout(HFrame page, const FrMsgRecord* record, uintptr_t arg)
{
    const HFrame view = FrGetChildById(page, PT_SEARCH_PAGE_VIEW);
    MarginsLayMessage(record->message, arg, [view](float* r, float* total) {
        // A null total means the view is being placed and fills the page. Otherwise the page is
        // being measured, and the view reports the height it needs from the top.
        MarginsLay(view, total == nullptr ? MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT
                                          : MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT,
                   r, total);
    });
    return true;
}

// The list's selection notifications raised as the page's.
void PageNotify(HFrame page, const FrNotifyRecord* n)
{
    if (n->childId != PT_SEARCH_PAGE_VIEW)
        return;
    // Two levels use the same codes. Under FR_NOTIFY_CONTROL the view passes on what a row raised,
    // where +2 is the row's double click. The +1 and +2 tested further down are the list's own:
    // selection gone, reported as 0, and selection made, reported with its id.
    if (n->code == FR_NOTIFY_CONTROL) {
        const auto* e = reinterpret_cast<const CtlFrameListEntryNotify*>(n->arg);
        if (e != nullptr && e->code == FR_NOTIFY_CONTROL + 2)
            FrNotifyParent(page, PT_SEARCH_NOTIFY_DOUBLE, uint32_t(e->childId), 0);
    } else if (n->code == FR_NOTIFY_CONTROL + 1) {
        FrNotifyParent(page, PT_SEARCH_NOTIFY_SELECTION, 0, 0);
    } else if (n->code == FR_NOTIFY_CONTROL + 2) {
        FrNotifyParent(page, PT_SEARCH_NOTIFY_SELECTION, n->arg, 0);
    }
}

// Answers 0 for no selection. That cannot be mistaken for a row, since a row asserts that its id
// is not 0.
uint32_t Selected(HFrame page)
{
    int32_t id = 0;
    return CtlFrameListGetSelection(ListOf(page), &id) != 0 ? uint32_t(id) : 0;
}

// The messages both pages answer alike: the selection (message 64), the
// view's notifications and the layout. True when the message was one of them.
bool PageCommon(HFrame page, const FrMsgRecord* record, uintptr_t arg, void* out, const char* who)
{
    switch (record->message) {
    case PT_SEARCH_PAGE_MSG_SELECTED:
        ED_ASSERT_MSG(out != nullptr, who);
        // Tested again after the assertion so that a null out is not written to if execution
        // carries on.
        if (out != nullptr)
            *static_cast<uint32_t*>(out) = Selected(page);
        return true;
    case FR_MSG_CHILD_NOTIFY:
        if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg); n != nullptr)
            PageNotify(page, n);
        return true;
    case FR_MSG_CLIENT_SIZE:
    case FR_MSG_MEASURE:
        PageLayout(page, record, arg);
        return true;
    default:
        return false;
    }
}

// The rows ------------------------------------------------------------------------------

class CPtSearchRow : public CtlInstanceOps {
public:
    uint32_t id = 0;
    // The bits change independently: a row with state 3 that is deselected goes to 1 and keeps its
    // in-party mark.
    uint32_t state = 0;   // bit 0 in the own party, bit 1 selected
    bool hero = false;

    // Shared by both row kinds, whose OnAttach differs only in isHero. The flag picks the source
    // of the name line here and later decides whether the row places a tooltip.
    void Create(const uintptr_t* param, bool isHero)
    {
        hero = isHero;
        id = param != nullptr ? uint32_t(*param) : 0;
        ED_ASSERT_MSG(id != 0, "PtSearchRow: created without its id");
        EncodedText line = nullptr;
        if (hero) {
            // A hero that is no longer in the pool still gets a row, with PT_NO_TEXT as its line.
            const ChCliHeroPoolEntry* entry = CharCliFindHeroData(id);
            line = entry != nullptr ? PtHeroNameLine(*entry) : TextEncodeId(PT_NO_TEXT);
        } else {
            line = PtHenchmanNameLine(id);
        }
        const HFrame name = FrCreate(frame, kRowTextStyle, PT_SEARCH_ROW_NAME, CtlTextProc, 0, nullptr);
        CtlTextSetText(name, line);
        const HFrame marker = FrCreate(frame, kRowTextStyle, PT_SEARCH_ROW_MARKER, CtlTextProc, 0, nullptr);
        CtlTextSetText(marker, TextEncodeId(PT_SEARCH_IN_PARTY));
        const HFrame selection = FrCreate(frame, 0, PT_SEARCH_ROW_SELECTION, GmCtlSelectionProc, 0, nullptr);
        FrSetOrder(selection, -1);
        // Takes the mouse flags off the children so that the row itself gets the clicks and
        // hovering that OnMessage handles.
        for (const HFrame child : {name, marker, selection})
            FrSetMouseFlags(child, 0, ~0u);
        Recolour();
        // The marker starts hidden to agree with state 0; PT_SEARCH_ROW_MSG_IN_PARTY shows it
        // later.
        FrShow(marker, 0);
    }

    // Carries state over to the three children and has to follow each change of it. It sets
    // colours and the selection only; showing or hiding the marker is left to
    // PT_SEARCH_ROW_MSG_IN_PARTY.
    void Recolour()
    {
        const bool in = (state & 1) != 0, selected = (state & 2) != 0;
        uint32_t colour = PtSearchNameColour(in, selected);
        FrSendMsg(FrGetChildById(frame, PT_SEARCH_ROW_NAME), CTL_TEXT_MSG_COLOUR, Ptr(&colour), nullptr);
        uint32_t marker = PtSearchMarkerColour(selected);
        FrSendMsg(FrGetChildById(frame, PT_SEARCH_ROW_MARKER), CTL_TEXT_MSG_COLOUR, Ptr(&marker), nullptr);
        FrSendMsg(FrGetChildById(frame, PT_SEARCH_ROW_SELECTION), GM_CTL_SELECTION_MSG_SELECTED, selected ? 1 : 0,
                  nullptr);
    }

    // Each step narrows r for the next one, so the order is the layout. In a row 24 high, the
    // first inset leaves 20 for the selection and the second leaves 16 for the texts.
    void Lay(float* r, float* total)
    {
        MarginsLayInset(MARGINS_TOP | MARGINS_BOTTOM, r, 2, total);
        if (total == nullptr)
            MarginsLay(FrGetChildById(frame, PT_SEARCH_ROW_SELECTION), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r,
                       nullptr);
        MarginsLayInset(MARGINS_TOP | MARGINS_BOTTOM, r, 2, total);
        MarginsLayInset(MARGINS_LEFT | MARGINS_RIGHT, r, 4, total);
        const HFrame marker = FrGetChildById(frame, PT_SEARCH_ROW_MARKER);
        // The marker goes before the name because the name fills the width left over. A hidden
        // marker takes no room, so the name then reaches the right edge.
        if (marker != 0 && FrIsShown(marker) != 0)
            MarginsLay(marker, MARGINS_RIGHT | MARGINS_CENTRE | MARGINS_TAKE_WIDTH, r, total);
        MarginsLay(FrGetChildById(frame, PT_SEARCH_ROW_NAME), MARGINS_CENTRE | MARGINS_FILL_WIDTH, r, total);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_MOUSE_DOWN:
            // Only button 0 counts. A double click raises FR_NOTIFY_CONTROL + 2, which PageNotify
            // turns into PT_SEARCH_NOTIFY_DOUBLE; a single click raises + 1 for the list's
            // selection.
            if (const auto* m = reinterpret_cast<const FrMouseRecord*>(arg); m != nullptr && m->button == 0)
                FrNotifyParent(frame, (m->doubleClick & 1) != 0 ? FR_NOTIFY_CONTROL + 2 : FR_NOTIFY_CONTROL + 1, 0, 0);
            return true;
        case FR_MSG_MOUSE_OVER:
            FrSendMsg(FrGetChildById(frame, PT_SEARCH_ROW_SELECTION), GM_CTL_SELECTION_MSG_HOVER, arg != 0 ? 1 : 0,
                      nullptr);
            return false;
        case FR_MSG_PLACED:
            // Only hero rows place a tooltip. PtCentreOnLeft picks the pair of anchor values, so
            // the placement is chosen anew whenever the row is placed.
            if (hero) {
                if (PtCentreOnLeft(frame))
                    FrSetTipParams(frame, 5, 10, kNoOffset);
                else
                    FrSetTipParams(frame, 3, 12, kNoOffset);
            }
            return false;
        case FR_MSG_CLIENT_SIZE: {
            float r[4] = {};
            if (MarginsClientRect(arg, r))
                Lay(r, nullptr);
            return true;
        }
        case FR_MSG_MEASURE:
            // Takes the width offered and a fixed height, so measuring never goes through Lay and
            // a long name cannot make the row taller.
            if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
                m->size[0] = m->width;
                m->size[1] = kRowHeight;
            }
            return true;
        case PT_SEARCH_ROW_MSG_DESELECT:
        case PT_SEARCH_ROW_MSG_SELECT:
            state = record->message == PT_SEARCH_ROW_MSG_SELECT ? state | 2 : state & ~2u;
            Recolour();
            return true;
        case PT_SEARCH_ROW_MSG_IN_PARTY: {
            // The old bit is kept to tell a real change from a repeat. Only a change shows or
            // hides the marker and so alters the width left for the name; unmarking an unmarked
            // row asks for no new layout.
            const uint32_t was = state & 1;
            state = arg != 0 ? state | 1 : state & ~1u;
            Recolour();
            if (const HFrame marker = FrGetChildById(frame, PT_SEARCH_ROW_MARKER); marker != 0)
                FrShow(marker, state & 1);
            if (was != (state & 1)) {
                FrInvalidateSize(frame);
                FrRequestLayout(frame);
            }
            return true;
        }
        default:
            return false;
        }
    }
};

// A row whose id is a hero id; the name comes from the hero pool.
class CPtSearchHero : public CPtSearchRow {
public:
    void OnAttach(const uintptr_t* param) { Create(param, true); }
};
// A row whose id is the henchman's agent id; the name comes from that agent.
class CPtSearchHenchman : public CPtSearchRow {
public:
    void OnAttach(const uintptr_t* param) { Create(param, false); }
};

// The pages -------------------------------------------------------------------------------

void AddRow(HFrame page, uint32_t id, FrProc proc)
{
    const HFrame list = ListOf(page);
    // Without the list there is nothing to add to, and the id is dropped silently.
    if (list == 0)
        return;
    // Rows are found again by using their id as child id, so a second row with the same id would
    // make marking and removing ambiguous.
    if (FrGetChildById(list, int32_t(id)) != 0) {
        LogMsg(LOG_LEVEL_WARNING, "PtSearch: id %u listed already; ignored", id);
        return;
    }
    // The id is passed twice: as the row's child id, for later lookups, and as the creation
    // parameter that CPtSearchRow::Create reads.
    CtlFrameListAddFrame(list, 0, int32_t(id), proc, id);
}

// The hero page. Rows are built once from the pool and then only added to; the in-party marks
// follow the activation broadcasts one by one, and a UI_MSG_PARTY_OWN rebuilds them all. The page
// sends no command itself: selection and double clicks go to the parent through PageCommon.
class CPtSearchHeroList : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*)
    {
        MakeView(frame);
        // One pass over the whole pool for each profession sorts the rows by primary profession
        // without sorting the pool; within a profession the pool's order stays. The cursor has to
        // start at 0 again for each pass.
        for (uint32_t p = PT_FIRST_PROFESSION; p <= PT_LAST_PROFESSION; ++p) {
            uint32_t cursor = 0;
            while (const ChCliHeroPoolEntry* h = CharCliNextHeroData(&cursor))
                if (Primary(*h) == p)
                    AddRow(frame, h->heroId, PtSearchHeroProc);
        }
        // Needs the rows in place, since MarkId logs a warning for an active hero without one.
        Remark();
        for (const uint32_t id : {UI_MSG_HERO_ACTIVATED, UI_MSG_HERO_DATA_ADDED, UI_MSG_HERO_DEACTIVATED, UI_MSG_PARTY_OWN})
            FrRegisterMsg(frame, id);
    }

    // Clears all marks before setting the current ones, so a hero that has left the party does not
    // keep its mark.
    void Remark()
    {
        UnmarkAll(frame);
        uint32_t cursor = 0;
        while (const ChCliActiveHero* h = CharCliNextActiveHero(&cursor))
            MarkId(frame, h->hero, true, "hero");
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        if (PageCommon(frame, record, arg, out, "PtSearchHeroList: message 64 without an answer word")) return true;
        switch (record->message) {
        case UI_MSG_HERO_ACTIVATED:
        case UI_MSG_HERO_DEACTIVATED: {
            // Both broadcasts carry the same kind of argument, so one branch serves them and the
            // message number alone decides whether the mark is set or cleared.
            const auto* h = FrUiArgOf<UI_MSG_HERO_ACTIVATED, UI_MSG_HERO_DEACTIVATED>(record->message, arg);
            if (h != nullptr)
                MarkId(frame, h->hero, record->message == UI_MSG_HERO_ACTIVATED, "hero");
            return true;
        }
        case UI_MSG_HERO_DATA_ADDED:
            // Appended at the end, not in profession order.
            if (const auto* h = FrUiArg<UI_MSG_HERO_DATA_ADDED>(arg); h != nullptr)
                AddRow(frame, h->heroId, PtSearchHeroProc);
            return true;
        case UI_MSG_PARTY_OWN:
            Remark();
            return true;
        default:
            return false;
        }
    }
};

// The henchman page. Unlike the hero page it also drops rows, since henchmen can be removed from
// the client's list. Two sets of broadcasts must be kept apart: the plain henchman ones add and
// remove rows, while the party ones only change marks.
class CPtSearchHenchmanList : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*)
    {
        MakeView(frame);
        uint32_t cursor = 0;
        // An id of 0 ends the walk, so 0 can never become a row.
        for (uint32_t id = CharCliNextHenchmanId(&cursor); id != 0; id = CharCliNextHenchmanId(&cursor))
            AddRow(frame, id, PtSearchHenchmanProc);
        Remark();
        for (const uint32_t id : {UI_MSG_HENCHMAN_ADDED, UI_MSG_HENCHMAN_REMOVED, UI_MSG_PARTY_OWN,
                                  UI_MSG_PARTY_HENCHMAN_ADDED, UI_MSG_PARTY_HENCHMAN_REMOVED, UI_MSG_PARTY_HENCHMEN_CLEARED})
            FrRegisterMsg(frame, id);
    }

    // Reads the henchmen of party 0, the own party, until the first missing one. It uses Mark
    // rather than MarkId, so a party henchman without a row is passed over without a warning.
    void Remark()
    {
        UnmarkAll(frame);
        const HFrame list = ListOf(frame);
        for (uint32_t k = 0; const PyCliHenchman* h = PyCliGetPartyHenchman(0, k); ++k)
            Mark(FrGetChildById(list, int32_t(h->agent)), true);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        if (PageCommon(frame, record, arg, out, "PtSearchHenchmanList: message 64 without an answer word")) return true;
        switch (record->message) {
        case UI_MSG_HENCHMAN_ADDED:
            if (const auto* a = FrUiArg<UI_MSG_HENCHMAN_ADDED>(arg); a != nullptr)
                AddRow(frame, a->agent, PtSearchHenchmanProc);
            return true;
        case UI_MSG_HENCHMAN_REMOVED:
            if (const auto* a = FrUiArg<UI_MSG_HENCHMAN_REMOVED>(arg); a != nullptr) {
                const HFrame list = ListOf(frame);
                // Looks for the row first so that a removal naming an unlisted henchman is logged
                // and not sent to the list.
                if (FrGetChildById(list, int32_t(a->agent)) != 0)
                    FrSendMsg(list, CTL_FRAMELIST_MSG_REMOVE, a->agent, nullptr);
                else
                    LogMsg(LOG_LEVEL_WARNING, "PtSearch: henchman %u has no row to remove", a->agent);
            }
            return true;
        case UI_MSG_PARTY_OWN:
            Remark();
            return true;
        case UI_MSG_PARTY_HENCHMAN_ADDED: {
            const auto* e = FrUiArg<UI_MSG_PARTY_HENCHMAN_ADDED>(arg);
            // Other parties' henchmen are broadcast too. Only party 0 concerns the marks, and a
            // missing entry counts as nothing to do.
            const auto* h = e != nullptr && e->party == 0 ? static_cast<const PyCliHenchman*>(e->entry) : nullptr;
            if (h != nullptr)
                MarkId(frame, h->agent, true, "henchman");
            return true;
        }
        case UI_MSG_PARTY_HENCHMAN_REMOVED:
            // The first word is the party, the second the henchman whose mark goes. The row itself
            // stays, because the henchman can still be added again.
            if (const auto* w = FrUiArg<UI_MSG_PARTY_HENCHMAN_REMOVED>(arg); w != nullptr && w->w[0] == 0)
                MarkId(frame, w->w[1], false, "henchman");
            return true;
        case UI_MSG_PARTY_HENCHMEN_CLEARED:
            if (const auto* w = FrUiArg<UI_MSG_PARTY_HENCHMEN_CLEARED>(arg); w != nullptr && w->w[0] == 0)
                UnmarkAll(frame);
            return true;
        default:
            return false;
        }
    }
};

// The hero chooser ------------------------------------------------------------------------

class CPtHeroChooser : public CtlInstanceOps {
public:
    // Item 0 is the "none" item with value 0. Add appends to the list and to this vector together,
    // and Fill clears both, so a position in one is valid in the other.
    std::vector<uint32_t> values;   // the drop list's values by item

    HFrame List() const { return FrGetChildById(frame, PT_CHOOSER_LIST); }

    void OnAttach(const uintptr_t*)
    {
        const HFrame list = FrCreate(frame, kDropListStyle, PT_CHOOSER_LIST, UiCtlDropListProc, 0, nullptr);
        float width = kChooserWidth;
        FrSendMsg(list, CTL_DROP_LIST_MSG_MAX_HEIGHT, Ptr(&width), nullptr);
        Fill();
        Visibility();
        for (const uint32_t id : {UI_MSG_HERO_ACTIVATED, UI_MSG_HERO_DATA_ADDED, UI_MSG_HERO_DEACTIVATED,
                                  UI_MSG_HERO_DISABLED, UI_MSG_HERO_ENABLED})
            FrRegisterMsg(frame, id);
        // The party messages are needed besides the hero ones because PtHeroChooserShown also
        // depends on the party's size.
        PtRegisterPartyMessages(frame);
    }

    // A disabled hero is recorded in values as well, because it takes up a position in the list.
    // With "none", a disabled hero and an enabled one, the enabled hero is item 2 and its id is
    // values[2].
    void Add(EncodedText text, uint32_t value, bool enabled)
    {
        const CtlDropListItem item = {reinterpret_cast<const char16_t*>(text), value};
        FrSendMsg(List(), enabled ? CTL_DROP_LIST_MSG_ADD : CTL_DROP_LIST_MSG_ADD_DISABLED, Ptr(&item), nullptr);
        values.push_back(value);
    }

    // Rebuilds the list from the pool and returns the choice to "none", so a choice made earlier
    // does not survive a refill.
    void Fill()
    {
        const HFrame list = List();
        if (list == 0)
            return;
        FrSendMsg(list, CTL_DROP_LIST_MSG_CLEAR, 0, nullptr);
        values.clear();
        Add(TextEncodeId(PT_CHOOSER_NONE), 0, true);
        FrSendMsg(list, CTL_DROP_LIST_MSG_CHOOSE, 0, nullptr);
        for (uint32_t p = PT_FIRST_PROFESSION; p <= PT_LAST_PROFESSION; ++p) {
            uint32_t cursor = 0;
            while (const ChCliHeroPoolEntry* h = CharCliNextHeroData(&cursor))
                if (!InParty(*h) && Primary(*h) == p)
                    Add(PtHeroNameLine(*h), h->heroId, CharCliIsHeroDisabled(h->heroId) == 0);
        }
    }

    // Returns early when nothing changes, so that the many party messages do not each cause a new
    // layout.
    void Visibility()
    {
        const HFrame list = List();
        const uint32_t shown = PtHeroChooserShown() ? 1 : 0;
        if (list == 0 || (FrIsShown(list) != 0 ? 1u : 0u) == shown)
            return;
        FrShow(list, shown);
        FrInvalidateSize(frame);
        FrRequestLayout(frame);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        const uint32_t message = record->message;
        switch (message) {
        case FR_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
            if (n != nullptr && n->childId == PT_CHOOSER_LIST && n->code == CTL_DROP_LIST_CHANGED) {
                const uint32_t index = uint32_t(n->arg);
                // A position outside the vector, such as -1 turned into a huge unsigned number,
                // counts as value 0. Value 0 is also the "none" item, and neither sends anything.
                const uint32_t value = index < values.size() ? values[index] : 0;
                if (value != 0)
                    CharCliSendAddHero(value);
            }
            return true;
        }
        case FR_MSG_CLIENT_SIZE: {
            float r[4] = {};
            const HFrame list = List();
            if (MarginsClientRect(arg, r) && list != 0 && FrIsShown(list) != 0) {
                MarginsInset(MARGINS_LEFT, r, kChooserIndent);
                MarginsLay(list, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
            }
            return true;
        }
        case FR_MSG_MEASURE: {
            float r[4] = {};
            const HFrame list = List();
            if (const FrMeasureMsg* m = MarginsMeasureRect(arg, r); m != nullptr && list != 0 && FrIsShown(list) != 0) {
                MarginsInset(MARGINS_LEFT, r, kChooserIndent);
                MarginsLay(list, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, m->size);
                // The list was measured in a width already reduced by the indent, so the indent is
                // added back: a list 130 wide makes the chooser 150 wide.
                m->size[0] += kChooserIndent;
            }
            return true;
        }
        case UI_MSG_HERO_ACTIVATED:
        case UI_MSG_HERO_DATA_ADDED:
        case UI_MSG_HERO_DEACTIVATED:
            // A change in the pool or in the active heroes can alter both the items and whether
            // the chooser is shown. Enabling or disabling a hero, handled below, changes only the
            // items.
            Fill();
            Visibility();
            return true;
        case UI_MSG_HERO_DISABLED:
        case UI_MSG_HERO_ENABLED:
            Fill();
            return true;
        default:
            break;
        }
        if (PtIsPartyMessage(message)) {
            // A message about another party changes nothing.
            if (const auto* words = reinterpret_cast<const uint32_t*>(arg); words != nullptr && words[0] == 0)
                Visibility();
            return true;
        }
        return false;
    }
};

} // namespace

// Builds the line from the professions, argument 10, and the name. The name goes in as argument 8
// when it is the hero's own and as argument 11 when it is an encoded text from the hero table; the
// 0 ends the argument list.
EncodedText PtHeroNameLine(const ChCliHeroPoolEntry& hero)
{
    EncodedText professions = GmProfessionText(Primary(hero), Secondary(hero), int32_t(hero.level));
    if (professions == nullptr)
        professions = TextEncodeId(PT_NO_TEXT);
    // Both conditions are needed: a custom look with an empty name falls through to the name in
    // the hero table.
    if (hero.customLook != 0 && hero.name[0] != 0)
        return TextEncodeIdArgs(PT_SEARCH_NAME_LINE, 10, professions, 8, hero.name, 0);
    const ConstHeroRecord* record = ConstGetHero(hero.heroId);
    // A hero id the table does not know gives PT_NO_TEXT instead of reading through a null record.
    const EncodedText name = TextEncodeId(record != nullptr ? record->text[0] : PT_NO_TEXT);
    return TextEncodeIdArgs(PT_SEARCH_NAME_LINE, 10, professions, 11, name, 0);
}

EncodedText PtHenchmanNameLine(uint32_t agent)
{
    const CharCliName name = CharCliGetAgentName(agent);
    // The encoded name is preferred. A plain one is first wrapped as argument 7 of text 8, so that
    // the line below can take either as an encoded argument; with neither, an empty string is
    // wrapped.
    const EncodedText text = name.encoded != nullptr ? name.encoded
                                                    : TextEncodeIdArgs(8, 7, name.plain != nullptr ? name.plain : u"", 0);
    const EncodedText professions = GmAgentProfessionText(agent, false);
    return TextEncodeIdArgs(PT_SEARCH_NAME_LINE, 10, professions != nullptr ? professions : TextEncodeId(PT_NO_TEXT), 11,
                            text != nullptr ? text : TextEncodeId(PT_NO_TEXT), 0);
}

// Heroes and henchmen already in the party are drawn in a duller grey whether selected or not.
uint32_t PtSearchNameColour(bool inParty, bool selected)
{
    if (selected)
        return inParty ? 0xFFB4B4B4u : 0xFFFFEAB8u;
    return inParty ? 0xFFA0A0A0u : 0xFFF0F0F0u;
}

// The same two greys that PtSearchNameColour gives an in-party name, so the marker and the name
// beside it match in both states.
uint32_t PtSearchMarkerColour(bool selected) { return selected ? 0xFFB4B4B4u : 0xFFA0A0A0u; }

// Shown only while the own party has room and another hero may be activated. Both comparisons are
// strict: with a hero limit of 3, two active heroes still show the chooser and a third hides it.
bool PtHeroChooserShown()
{
    const uint32_t limit = std::min(CharCliGetHeroLimit(), kMostHeroes);
    return PtPartySize(0) < PtMissionPartyLimit() && CharCliGetActiveHeroCount() < limit;
}

uint32_t PtSearchHeroListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtSearchHeroList>::Proc(record, arg, out);
}
uint32_t PtSearchHenchmanListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtSearchHenchmanList>::Proc(record, arg, out);
}
// Handed to AddRow by the hero page, so each hero row is a frame with its own id and state.
uint32_t PtSearchHeroProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtSearchHero>::Proc(record, arg, out);
}
uint32_t PtSearchHenchmanProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtSearchHenchman>::Proc(record, arg, out);
}
uint32_t PtHeroChooserProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtHeroChooser>::Proc(record, arg, out);
}
