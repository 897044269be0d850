// ObGameList: the observer game list, its categories, entries and card.
//
// Entries and categories are keyed by child id (a game's id, a category's
// number). Every game record is read from the map and mission client when
// used, never kept: a game that left the client's list reads as absent (the
// card hides, the entry sort counts it as 0 minutes).
#include "Products/Kv/Windows/Compete/ObGameList.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlAttached.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/ConstObserve.h"
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/UiCtl/UiFolded.h"
#include "Products/Kv/UiCtl/UiMissionPicture.h"
#include "Products/Kv/UiCtl/UiTabard.h"
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"

namespace {

constexpr uint32_t kViewStyle = 0x8000;
constexpr uint32_t kCardStyle = 0x300;
constexpr uint32_t kHeaderStyle = 0x300;
constexpr uint32_t kTeamStyle = 0x28000, kVersusStyle = 0x29000, kPlainStyle = 0x28000, kTitleStyle = 0x8000;
constexpr uint32_t kTeamFont = 8, kSmallFont = 7, kTextEffects = 64;
constexpr uint32_t kIconFormat = 19, kIconOp = 7, kIconFlags = 0, kIconCells = 31;
constexpr uint32_t kDefaultTabardColour = 7;
// Events 1 to 24 count as special. SpecialEvent and ObGameCategory share this limit, so an entry
// with the event line also falls into category 0 when its game type is 0.
constexpr uint32_t kSpecialEventLast = 24;
// The text id that ObGameCategoryTitle takes to mean an event has no name of its own.
constexpr uint32_t kNoText = 99835;
// The selecting list's notifications: an entry's own (relayed), the
// selection let go and an entry selected.
constexpr uint32_t kEntryNotify = FR_NOTIFY_CONTROL;
// Its argument is the child id of the chosen entry, which is the game's id; the category passes it
// on unchanged.
constexpr uint32_t kSelectionMade = FR_NOTIFY_CONTROL + 2;

// One icon list shared by the entries, made in ClassStartup and closed in ClassShutdown. It is 0
// outside that span, and OnAttach then makes the icon child without a cell.
HFrameImageList g_icons = 0;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
// The message carries the address of this function's own copy of the colour, which is gone once
// the call returns, so the receiver has to read it during the send.
void SetColour(HFrame text, uint32_t colour) { FrSendMsg(text, CTL_TEXT_MSG_COLOUR, Ptr(&colour), nullptr); }
// A name as it stands (string 8 with literal 7).
EncodedText Plain(const char16_t* name) { return TextEncodeIdArgs(8, 7, name != nullptr ? name : u"", 0); }
bool SpecialEvent(uint32_t event) { return event >= 1 && event <= kSpecialEventLast; }

// Index 0 means no team colour and gives grey. For other indexes grey is stored first, so it
// remains the answer if the lookup leaves the colour unwritten.
uint32_t TeamColour(uint32_t index)
{
    if (index == 0) return OB_COLOUR_GREY;
    uint32_t colour = OB_COLOUR_GREY;
    ConstGetColorB(index, &colour);
    return colour;
}

// The minutes of a listed game; 0 for one that left the list.
uint32_t MinutesOf(HFrame entry)
{
    const MsCliObservedMatch* const m = MsCliFindObservedMatch(uint32_t(FrGetChildId(entry)));
    return m != nullptr ? ObGameMinutes(*m) : 0;
}

// Answers 1 when b has strictly fewer minutes than a: 12 against 5 gives 1, while 5 against 12 and
// 5 against 5 give 0. The minutes are looked up afresh on each call, so the order reflects the
// moment of the comparison.
uint32_t CompareEntries(HFrame a, HFrame b) { return MinutesOf(b) < MinutesOf(a) ? 1 : 0; }
// Child ids of categories are the numbers from ObGameCategory, so that function's numbering also
// decides the order of the groups.
uint32_t CompareCategories(HFrame a, HFrame b) { return FrGetChildId(b) < FrGetChildId(a) ? 1 : 0; }

// The entry ------------------------------------------------------------------------------------

class CObEntry : public CtlInstanceOps {
public:
    static void ClassStartup()
    {
        ED_ASSERT_MSG(g_icons == 0, "ObGameEntry: the icon list made twice");
        const uint32_t cell[2] = {24, 24}, sheet[2] = {256, 128};
        // The 31 cells cover indexes 0 to 30, and 30 is the highest that ObGameIconCell returns. A
        // new icon above that needs a larger count here too.
        g_icons = FrImageListCreate(ImgFormat(kIconFormat), kIconOp, kIconFlags, cell, sheet, UiCtlArtName(OB_ART_ICONS).text,
                                    kIconCells);
    }
    static void ClassShutdown()
    {
        if (g_icons != 0) HandleClose(g_icons);
        // Back to 0 so that a later ClassStartup passes its assertion and the closed handle is not
        // used again.
        g_icons = 0;
    }

    // Builds the row once from the game's record, which is read here and not kept. Later lookups
    // go by the frame's child id, which the category sets to the game's key.
    void OnAttach(const uintptr_t* param) override
    {
        const auto* const m = param != nullptr ? reinterpret_cast<const MsCliObservedMatch*>(*param) : nullptr;
        ED_ASSERT_MSG(m != nullptr, "ObGameEntry: made without its game");
        if (m == nullptr) return;
        const uint32_t event = ObGameEvent(*m);
        const bool special = SpecialEvent(event);
        // The event line exists only for special events, and the title's style and the form at the
        // end follow the same flag. The three choices must stay in step, since the form lays out
        // the children made here.
        if (special) {
            const HFrame text = FrCreate(frame, kPlainStyle, OB_ENTRY_EVENT, CtlTextProc, 0, u"TxtEvent");
            FrSetFont(text, kSmallFont);
            CtlTextSetText(text, TextEncodeId(ConstGetObserveModeText(event)));
        }
        const HFrame title = FrCreate(frame, special ? kPlainStyle : kTitleStyle, OB_ENTRY_TITLE, CtlTextProc, 0, u"TxtTitle");
        FrSendMsg(title, CTL_TEXT_MSG_EFFECTS, kTextEffects, nullptr);
        CtlTextSetText(title, Title(*m));
        const int32_t cell = ObGameIconCell(event, ObGameMission(*m));
        const CtlImageListCell icon = {g_icons, cell};
        // A cell of -1 or a missing icon list passes 0, which leaves the icon child in place
        // without a picture. The descriptor is a local, so its address is good only until this
        // function returns.
        const HFrame image = FrCreate(frame, 0, OB_ENTRY_ICON, CtlImageListProc, cell >= 0 && g_icons != 0 ? Ptr(&icon) : 0, u"Icon");
        FrSetMouseFlags(image, 0, ~0u);
        const HFrame select = FrCreate(frame, 0, OB_ENTRY_SELECT, GmCtlSelectionProc, 0, u"Select");
        FrSetOrder(select, -2);
        FrApplyForm(frame, special ? u"ObGameEntry-SpecialEvent" : u"ObGameEntry");
        // Comes last because it addresses the title and selection children by id, and both have to
        // exist by then.
        Look(false);
    }

    // With one side the second name becomes the no team text; with two both names are used; with
    // any other count the neutral text stands alone. The count is tested before a side is read.
    static EncodedText Title(const MsCliObservedMatch& m)
    {
        if (m.sideCount == 1)
            return TextEncodeIdArgs(OB_TEXT_TITLE, 10, Plain(m.sides[0].name), 11, TextEncodeId(OB_TEXT_NO_TEAM), 0);
        if (m.sideCount == 2)
            return TextEncodeIdArgs(OB_TEXT_TITLE, 10, Plain(m.sides[0].name), 11, Plain(m.sides[1].name), 0);
        return TextEncodeId(OB_TEXT_NEUTRAL);
    }

    // Sets the title colour and the selection mark together so that they cannot disagree. OnAttach
    // calls it for the initial state, and ObGameEntryProc for the selected and normal messages.
    void Look(bool selected) const
    {
        SetColour(FrGetChildById(frame, OB_ENTRY_TITLE), selected ? OB_COLOUR_SELECTED : OB_COLOUR_GREY);
        FrSendMsg(FrGetChildById(frame, OB_ENTRY_SELECT), GM_CTL_SELECTION_MSG_SELECTED, selected ? 1 : 0, nullptr);
    }

    void OnMouseDown(uintptr_t arg) override
    {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        // Reacts to button 0 alone, and only while the pointer is over the row.
        if (mouse == nullptr || mouse->over == 0 || mouse->button != 0) return;
        // A press whose double click bit is set reports activation instead of the plain press. The
        // activation climbs step by step: the category turns it into OB_CATEGORY_ACTIVATED and the
        // list turns that into OB_LIST_ACTIVATED.
        FrNotifyParent(frame, (mouse->doubleClick & 1) != 0 ? OB_ENTRY_ACTIVATED : FR_NOTIFY_CONTROL + 1, 0, 0);
    }
    void OnMouseOver(uintptr_t entered) override
    {
        FrSendMsg(FrGetChildById(frame, OB_ENTRY_SELECT), GM_CTL_SELECTION_MSG_HOVER, entered != 0 ? 1 : 0, nullptr);
    }
    // The form places the children; a row is 32 high.
    void OnMeasure(uintptr_t arg) override { UiMeasureFixedHeight32(this, reinterpret_cast<const FrMeasureMsg*>(arg)); }
};

// The category ---------------------------------------------------------------------------------

class CObCategory : public CtlInstanceOps {
public:
    // The category's number, equal to its child id in the list. It is kept to find the preference
    // again when the header is toggled.
    uint32_t category = 0;

    void OnAttach(const uintptr_t* param) override
    {
        const auto* const p = param != nullptr ? reinterpret_cast<const ObCategoryParam*>(*param) : nullptr;
        ED_ASSERT_MSG(p != nullptr, "ObGameCategory: made without its category");
        if (p == nullptr) return;
        category = p->category;
        const HFrame header = FrCreate(frame, kHeaderStyle, OB_CATEGORY_HEADER, UiCtlGroupHeaderProc, Ptr(p->title), nullptr);
        const HFrame entries = FrCreate(frame, 0, OB_CATEGORY_ENTRIES, CtlFrameListSelProc, 0, nullptr);
        // Set while the list is still empty, so the comparison is in place before the first game
        // is added.
        FrSendMsg(entries, CTL_FRAMELIST_MSG_SORT_FN, reinterpret_cast<uintptr_t>(&CompareEntries), nullptr);
        FrSetMouseFlags(header, 0, ~0u);
        FrSetMouseFlags(entries, 0, ~0u);
        FrSetMouseFlags(frame, 0, ~0u);
        uint32_t pref = 0;
        // The preference flag means collapsed, so a clear flag gives an expanded group. A category
        // without a preference starts expanded.
        const bool expanded = !ObGameCategoryPref(category, &pref) || PrefGetFlag(pref) == 0;
        FrSendMsg(header, UI_CTL_GROUP_MSG_SET_OPEN, expanded ? 1 : 0, nullptr);
        FrShow(entries, expanded ? 1 : 0);
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    HFrame Entries() const { return Child(OB_CATEGORY_ENTRIES); }
    // The visibility of the entry list is the state itself; no separate flag is held. Code that
    // shows or hides the entries must also update the header, as OnAttach and the toggle do.
    bool Expanded() const { return FrIsShown(Entries()) != 0; }

    void Relayout() const
    {
        FrInvalidateSize(frame);
        FrRequestLayout(frame);
    }

    // Appends the ids of this category's games to the caller's vector without clearing it, so the
    // list can send one query to its categories in turn and gather a single result. Collapsed mode
    // skips an expanded category, expanded mode skips a collapsed one, and other modes skip
    // neither.
    void Ids(const ObGameQuery* q) const
    {
        if (q == nullptr || q->ids == nullptr) return;
        if ((q->mode == OB_IDS_COLLAPSED && Expanded()) || (q->mode == OB_IDS_EXPANDED && !Expanded())) return;
        const HFrame list = Entries();
        for (HFrame e = FrGetRelated(list, FR_REL_FIRST_CREATED, 0); e != 0; e = FrGetRelated(list, FR_REL_NEXT_CREATED, e))
            q->ids->push_back(uint32_t(FrGetChildId(e)));
    }

    // Selects the first entry in the list's order and returns its id, or 0 when there are no
    // entries. The selection can send a notification back up before this returns, which is why
    // CObList::First sets its quiet flag around the call.
    uint32_t First() const
    {
        HFrame first = 0;
        int32_t id = 0;
        CtlFrameListGetAdjacent(Entries(), CTL_FRAMELIST_FIRST, 0, &first, &id);
        if (first == 0) return 0;
        FrSendMsg(Entries(), CTL_FRAMELIST_MSG_SEL_SET, uint32_t(id), nullptr);
        return uint32_t(id);
    }

    // Returns 0 when nothing is selected, so 0 cannot serve as a game id here; CObList::Select and
    // CObCard::Show read it the same way.
    uint32_t Selected() const
    {
        int32_t id = 0;
        return CtlFrameListGetSelection(Entries(), &id) != 0 ? uint32_t(id) : 0;
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        if (note->childId == OB_CATEGORY_HEADER) {
            if (note->code == UI_CTL_GROUP_TOGGLED) {
                const bool expanded = note->arg != 0;
                uint32_t pref = 0;
                // The argument says expanded while the preference stores collapsed, hence the
                // inversion: opening the group stores 0, closing it stores 1. Categories without a
                // preference still toggle but store nothing.
                if (ObGameCategoryPref(category, &pref)) PrefSetFlag(pref, expanded ? 0 : 1);
                FrSendMsg(Child(OB_CATEGORY_HEADER), UI_CTL_GROUP_MSG_SET_OPEN, expanded ? 1 : 0, nullptr);
                FrShow(Entries(), expanded ? 1 : 0);
                // The new size is requested before the list hears of the toggle, because the list
                // then invalidates its own content around this category.
                Relayout();
                FrNotifyParent(frame, OB_CATEGORY_TOGGLED, expanded ? 1 : 0, 0);
            } else if (note->code == UI_CTL_GROUP_CAPTION && note->arg == 0) {
                FrNotifyParent(frame, OB_CATEGORY_RESORT, 0, 0);
            }
            return;
        }
        if (note->childId != OB_CATEGORY_ENTRIES) return;
        if (note->code == kSelectionMade) {
            // The first notification runs foreign code that may destroy this category, so the
            // handle is copied and checked before the second one, and no member is read in
            // between. The order matters too: the first makes the other categories drop their
            // selection, the second carries the chosen game's id.
            const HFrame f = frame;
            FrNotifyParent(f, FR_NOTIFY_CONTROL + 1, 0, 0);
            if (FrIsValid(f) != 0) FrNotifyParent(f, OB_CATEGORY_SELECTED, note->arg, 0);
        } else if (note->code == kEntryNotify) {
            // For a relayed notification the argument is a pointer to a record that holds the
            // entry's own code, not a plain value.
            const auto* const entry = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
            if (entry != nullptr && entry->code == OB_ENTRY_ACTIVATED) FrNotifyParent(frame, OB_CATEGORY_ACTIVATED, 0, 0);
        }
    }

    // Stacks the header and then the entries from the top, each taking its height from what
    // remains of the rectangle. Hidden children are passed over, so a collapsed category is as
    // high as its header. Placing and measuring share this function so that the measured height
    // matches the layout.
    void Lay(float* r, float* total) const
    {
        for (const int32_t id : {OB_CATEGORY_HEADER, OB_CATEGORY_ENTRIES}) {
            const HFrame child = Child(id);
            if (child != 0 && FrIsShown(child) != 0) MarginsLay(child, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, total);
        }
    }
    void OnClientSize(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_CLIENT_SIZE, arg, [this](float* r, float* t) { Lay(r, t); });
    }
    void OnMeasure(uintptr_t arg) override
    {
        // Measured without a height limit, so the category reports the full height of its entries.
        MarginsLayMessage(FR_MSG_MEASURE, arg, [this](float* r, float* t) { Lay(r, t); }, MARGINS_UNBOUNDED);
    }
};

// The card -------------------------------------------------------------------------------------

class CObCard : public CtlInstanceOps {
public:
    // Copied from the game when it is shown and then grown by OnTimer, so the time goes on without
    // reading the record again.
    uint32_t minutes = 0;
    float sinceUpdate = 0;   // seconds the timers counted since the minutes were last grown
    uint32_t game = 0;

    void OnAttach(const uintptr_t*) override
    {
        for (const auto& [id, name] : {std::pair{OB_CARD_TEAM1, u"TxtTeam1"}, std::pair{OB_CARD_TEAM2, u"TxtTeam2"}}) {
            const HFrame team = FrCreate(frame, kTeamStyle, id, CtlTextProc, 0, name);
            FrSetFont(team, kTeamFont);
        }
        const HFrame versus = FrCreate(frame, kVersusStyle, OB_CARD_VERSUS, CtlTextProc, 0, u"TxtVersus");
        FrSendMsg(versus, CTL_TEXT_MSG_EFFECTS, kTextEffects, nullptr);
        CtlTextSetText(versus, TextEncodeId(OB_TEXT_VERSUS));
        FrSetOrder(FrCreate(frame, 0, OB_CARD_TABARD1, UiTabardProc, 0, u"TabardTeam1"), -2);
        FrSetOrder(FrCreate(frame, 0, OB_CARD_TABARD2, UiTabardProc, 0, u"TabardTeam2"), -1);
        FrSetFont(FrCreate(frame, kPlainStyle, OB_CARD_MISSION, CtlTextProc, 0, u"TxtMission"), kSmallFont);
        FrCreate(frame, kPlainStyle, OB_CARD_TIME, CtlTextProc, 0, u"TxtTime");
        FrCreate(frame, 0, OB_CARD_PICTURE, UiMissionPictureProc, CONST_MISSION_NONE, u"ImgMission");
        // The card starts hidden and stays so until Show receives the id of a listed game.
        ShowAll(false);
        FrApplyForm(frame, u"ObGameCard");
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void ShowAll(bool shown) const
    {
        // Walks the ids from the first team text to the picture, so a child given an id outside
        // this range would not be shown or hidden with the rest.
        for (int32_t id = OB_CARD_TEAM1; id <= OB_CARD_PICTURE; ++id) FrShow(Child(id), shown ? 1 : 0);
    }

    // The formatter is given the minutes times 60: 12 minutes go in as 720.
    void TimeText() const { CtlTextSetText(Child(OB_CARD_TIME), TextEncodeIdArgs(OB_TEXT_TIME, 10, ConstFormatTime(60 * minutes), 0)); }

    // Fills one side's text and tabard. A null side gives the grey no team text and resets the
    // tabard to the default colour without a cape, so nothing from an earlier game stays on it.
    void Team(int32_t text, int32_t tabard, const MsCliObservedSide* side) const
    {
        const HFrame t = Child(text);
        uint32_t cape[UI_TABARD_CAPE_WORDS] = {};
        UiTabardSet set = {kDefaultTabardColour, nullptr};
        if (side == nullptr) {
            CtlTextSetText(t, TextEncodeId(OB_TEXT_NO_TEAM));
            SetColour(t, OB_COLOUR_GREY);
        } else {
            CtlTextSetText(t, Plain(side->name));
            SetColour(t, TeamColour(ObTeamColour(*side)));
            // Team colour 0 means none, and the tabard then keeps its default value of 7, while
            // the text turns grey through TeamColour.
            if (ObTeamColour(*side) != 0) set.value = ObTeamColour(*side);
            if (ObTeamHasCape(*side)) {
                ObTeamCape(*side, cape);
                // Points at a local buffer, so the cape has to be read while the message below is
                // being sent.
                set.cape = cape;
            }
        }
        FrSendMsg(Child(tabard), UI_TABARD_MSG_SET, Ptr(&set), nullptr);
    }

    // Shows a game by id. Id 0, or a game that is no longer listed, hides the children and stops
    // the timer; only the latter is logged, since 0 is the normal way to clear the card.
    void Show(uint32_t id)
    {
        const MsCliObservedMatch* const m = id != 0 ? MsCliFindObservedMatch(id) : nullptr;
        if (m == nullptr) {
            if (id != 0) LogMsg(LOG_LEVEL_WARNING, "ObGameCard: game %u is not listed; the card hides", id);
            game = 0;
            ShowAll(false);
            FrKillTimer(frame, OB_CARD_TIMER);
            return;
        }
        game = id;
        ShowAll(true);
        minutes = ObGameMinutes(*m);
        sinceUpdate = 0;
        TimeText();
        // Stopped and set again so that the interval starts over with the new game and no earlier
        // timer runs on beside it.
        FrKillTimer(frame, OB_CARD_TIMER);
        FrSetTimer(frame, OB_CARD_TIMER, OB_CARD_TIMER_SECONDS);
        if (m->sideCount == 1 || m->sideCount == 2) {
            Team(OB_CARD_TEAM1, OB_CARD_TABARD1, &m->sides[0]);
            Team(OB_CARD_TEAM2, OB_CARD_TABARD2, m->sideCount == 2 ? &m->sides[1] : nullptr);
        }
        const ConstMissionRecord* const mission = ConstGetMission(ObGameMission(*m));
        // A mission without a record falls back to the neutral text.
        CtlTextSetText(Child(OB_CARD_MISSION), mission != nullptr ? TextEncodeId(mission->name) : TextEncodeId(OB_TEXT_NEUTRAL));
        FrSendMsg(Child(OB_CARD_PICTURE), UI_MISSION_PICTURE_SET, ObGameMission(*m), nullptr);
        FrInvalidateSize(frame);
    }

    void OnTimer(const FrTimerMsg* timer) override
    {
        if (timer == nullptr || timer->id != OB_CARD_TIMER) return;
        // The frame timers count the UI's own time: whole minutes of it grow
        // the shown minutes, the rest carries over.
        sinceUpdate += timer->elapsed;
        // The cast drops the fraction. With 50 seconds carried over and 30 elapsed the sum is 80,
        // so one whole minute is added and 20 seconds stay for the next firing. The subtraction
        // keeps the carried rest below a minute.
        const uint32_t whole = uint32_t(sinceUpdate / 60.0f);
        if (whole != 0) {
            minutes += whole;
            sinceUpdate -= 60.0f * float(whole);
            TimeText();
        }
        // Set anew after each firing to keep the count going; Show stops it when the card hides.
        FrSetTimer(frame, OB_CARD_TIMER, OB_CARD_TIMER_SECONDS);
    }

    // The card's height is its form's (the form lays its children out).
    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        m->size[0] = m->width;
        // A fixed height whichever game is shown, so changing the selection does not move the edge
        // between card and list. CObList::OnClientSize weighs this height against its own.
        m->size[1] = OB_CARD_HEIGHT;
    }
};

// The list -------------------------------------------------------------------------------------

class CObList : public CtlInstanceOps {
public:
    // Id of the game the card was last told to show, 0 for none. Select is the one place that
    // changes it.
    uint32_t selected = 0;
    bool quiet = false;   // selecting the first game: no notification

    void OnAttach(const uintptr_t*) override
    {
        const CtlViewFrameDesc content = {0, CtlFrameListSelProc, 0};
        const HFrame view = FrCreate(frame, kViewStyle, OB_LIST_VIEW, UiCtlViewProc, Ptr(&content), nullptr);
        // The categories live in the view's content frame, not in the view itself, so the sort
        // function has to be set on the content.
        if (const HFrame list = CtlViewGetContent(view)) {
            FrSendMsg(list, CTL_FRAMELIST_MSG_SORT_FN, reinterpret_cast<uintptr_t>(&CompareCategories), nullptr);
            FrAddProc(list, UiCtlPanelProc, 0);
        }
        FrCreate(frame, kCardStyle, OB_LIST_CARD, ObGameCardProc, 0, nullptr);
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    HFrame Categories() const { return CtlViewGetContent(Child(OB_LIST_VIEW)); }

    template <class F>
    void EachCategory(F f) const
    {
        const HFrame list = Categories();
        for (HFrame c = FrGetRelated(list, FR_REL_FIRST_CREATED, 0); c != 0;) {
            // The next category is fetched before the callback runs, because Remove deletes the
            // current one from inside it and the walk could not go on from a deleted frame.
            const HFrame next = FrGetRelated(list, FR_REL_NEXT_CREATED, c);
            f(c);
            c = next;
        }
    }

    // Finds the category by number and makes it when its first game arrives; the title comes from
    // that game. The number serves as child id, so later games with the same number find the same
    // frame.
    void Add(const MsCliObservedMatch* m) const
    {
        if (m == nullptr) return;
        const uint32_t number = ObGameCategory(ObGameType(*m), ObGameEvent(*m));
        const HFrame list = Categories();
        HFrame category = 0;
        FrSendMsg(list, CTL_FRAMELIST_MSG_FRAME, number, &category);
        if (category == 0) {
            // A local record that the category reads while it is being attached; only the number
            // is kept there.
            const ObCategoryParam param = {number, ObGameCategoryTitle(number, ObGameType(*m), ObGameEvent(*m))};
            category = CtlFrameListAddFrame(list, 0, int32_t(number), ObGameCategoryProc, Ptr(&param));
        }
        if (category != 0) FrSendMsg(category, OB_CATEGORY_MSG_ADD, Ptr(m), nullptr);
    }

    // Goes by id alone, without the game's record, which may already have left the client's list.
    // That is why the removal goes to each category in turn; those without the game ignore it.
    void Remove(uint32_t id)
    {
        const HFrame list = Categories();
        EachCategory([&](HFrame c) {
            FrSendMsg(c, OB_CATEGORY_MSG_REMOVE, id, nullptr);
            // Starts at 0, so a category that gives no answer is kept rather than removed.
            uint32_t empty = 0;
            FrSendMsg(c, OB_CATEGORY_MSG_EMPTY, 0, &empty);
            if (empty != 0) FrSendMsg(list, CTL_FRAMELIST_MSG_REMOVE, uint32_t(FrGetChildId(c)), nullptr);
        });
        // Losing the selected game clears the selection and the card, and the parent is notified
        // with id 0.
        if (id == selected) Select(0, true);
    }

    // Selects the first game of the first visible category and returns its id, or 0 if there is
    // none. The parent is not notified; the caller learns the id from the result.
    uint32_t First()
    {
        // The list's order is its creation order (the frame list sorts it).
        HFrame first = 0;
        const HFrame list = Categories();
        for (HFrame c = FrGetRelated(list, FR_REL_FIRST_CREATED, 0); c != 0 && first == 0; c = FrGetRelated(list, FR_REL_NEXT_CREATED, c))
            if (FrIsShown(c) != 0) first = c;
        uint32_t id = 0;
        // Raised around the send because the category's selection can come back through
        // OnChildNotify before the send returns, and that path would otherwise notify the parent.
        quiet = true;
        if (first != 0) FrSendMsg(first, OB_CATEGORY_MSG_FIRST, 0, &id);
        quiet = false;
        // Repeats the selection even if the notification already made it, which covers the case of
        // no category or no game: id 0 then clears the list and hides the card.
        Select(id, false);
        return id;
    }

    // The common end of every selection change: it stores the id, updates the card and optionally
    // tells the parent. Id 0 also makes the categories drop their selections. The notification
    // goes out last, so the parent finds the new state already in place.
    void Select(uint32_t id, bool notify)
    {
        const HFrame f = frame;
        selected = id;
        if (id == 0) EachCategory([](HFrame c) { FrSendMsg(c, OB_CATEGORY_MSG_UNSELECT, 0, nullptr); });
        FrSendMsg(Child(OB_LIST_CARD), OB_CARD_MSG_SHOW, id, nullptr);
        FrRequestLayout(f);
        if (notify) FrNotifyParent(f, OB_LIST_SELECTED, id, 0);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr || note->childId != OB_LIST_VIEW || note->code != kEntryNotify) return;
        // The view relays what a category sent: the record holds the category's frame, its number
        // as child id, its own code and its argument.
        const auto* const e = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
        if (e == nullptr) return;
        switch (e->code) {
        case FR_NOTIFY_CONTROL + 1:
            // A category selected one of its games: the others let theirs go.
            EachCategory([&](HFrame c) {
                if (c != e->frame) FrSendMsg(c, OB_CATEGORY_MSG_UNSELECT, 0, nullptr);
            });
            break;
        case OB_CATEGORY_SELECTED:
            // Two levels of selection are kept together: the category is selected in the outer
            // list, and the argument is the id of the game selected inside it.
            FrSendMsg(Categories(), CTL_FRAMELIST_MSG_SEL_SET, uint32_t(e->childId), nullptr);
            Select(uint32_t(e->arg), !quiet);
            break;
        case OB_CATEGORY_ACTIVATED: FrNotifyParent(frame, OB_LIST_ACTIVATED, 0, 0); break;
        case OB_CATEGORY_TOGGLED:
            FrInvalidateSize(Categories());
            FrNotifyParent(frame, OB_LIST_TOGGLED, e->arg, 0);
            break;
        case OB_CATEGORY_RESORT: FrSendMsg(Categories(), CTL_FRAMELIST_MSG_REPLACE, uint32_t(e->childId), nullptr); break;
        default: break;
        }
    }

    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (!MarginsClientRect(arg, r)) return;
        const HFrame card = Child(OB_LIST_CARD);
        // Measuring works on a copy, so the probe does not use up the rectangle that the real
        // placing needs.
        float whole[4] = {r[0], r[1], r[2], r[3]};
        float measured[2] = {0, 0};
        MarginsSpec probe = {};
        MarginsMeasure(card, MARGINS_BOTTOM | MARGINS_FILL_WIDTH, whole, measured, &probe);
        const float height = probe.resultHeight;
        // The card is shown only when it needs at most half the height. A card of 150 shows in an
        // area of 300 and hides in one of 299, leaving the whole area to the view.
        if ((r[3] - r[1]) / 2 >= height) {
            FrShow(card, 1);
            MarginsSpec exact = {MARGINS_SPEC_HEIGHT, 0, height, 0, 0, 0, 0};
            MarginsPlace(card, MARGINS_BOTTOM | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, &exact);
        } else {
            FrShow(card, 0);
        }
        // Must follow the card, whose placing takes its height off the bottom of the rectangle;
        // the view then fills what is left.
        MarginsPlace(Child(OB_LIST_VIEW), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }
};

} // namespace

// Spreads the packed side data over one word per value. Words 5 and 6 are written at fixed places
// after the bytes, so the caller's array needs at least seven words.
void ObTeamCape(const MsCliObservedSide& s, uint32_t* cape)
{
    for (size_t i = 0; i < std::size(s.bytes); ++i) cape[i] = s.bytes[i];
    cape[5] = s.value16;
    cape[6] = s.last;
}

// Type 0 is split by event: event 0 gives 10, events 1 to 24 give 0 and higher ones 12. Types 1 to
// 9 go through the table, so type 1 gives 7 and type 9 gives 1; from 10 on the answer is 13. The
// result is child id, sort key and preference offset at once, so renumbering also changes the
// order and which stored collapsed state applies.
uint32_t ObGameCategory(uint32_t type, uint32_t event)
{
    static constexpr uint32_t kByType[10] = {0, 7, 3, 4, 5, 8, 9, 6, 2, 1};
    if (type == 0) return event == 0 ? 10 : event <= kSpecialEventLast ? 0 : 12;
    return type < std::size(kByType) ? kByType[type] : 13;
}

EncodedText ObGameCategoryTitle(uint32_t category, uint32_t type, uint32_t event)
{
    if (category == 0) return TextEncodeId(ConstGetObserveText(0));
    if (category >= 10 && category <= 12) {
        const uint32_t text = ConstGetObserveModeText(event);
        // An event without a name is shown by its number.
        return text != kNoText ? TextEncodeId(text) : TextEncodeIdArgs(OB_TEXT_UNKNOWN_EVENT, 1, event, 0);
    }
    // The type is checked against the number of texts, so an unknown one gets the neutral title
    // instead of reading past the end.
    return type < CONST_OBSERVE_TEXT_COUNT ? TextEncodeId(ConstGetObserveText(type)) : TextEncodeId(OB_TEXT_NEUTRAL);
}

// Leaves the output untouched when it returns false, so callers must test the result first.
// Preferences follow the category numbers without gaps: category 3 uses the first preference plus
// 3.
bool ObGameCategoryPref(uint32_t category, uint32_t* pref)
{
    if (category > OB_CATEGORY_WITH_PREF_LAST) return false;
    *pref = OB_PREF_CATEGORY_FIRST + category;
    return true;
}

// The event decides first: 1 to 3 give cells 22 to 24, 4 to 12 their own number, 13 gives 29 and
// 14 gives 28. Other events, 0 included, fall through to the mission. The result -1 means no icon.
int32_t ObGameIconCell(uint32_t event, uint32_t mission)
{
    if (event >= 1 && event <= 3) return int32_t(21 + event);
    if (event >= 4 && event <= 12) return int32_t(event);
    if (event == 13) return 29;
    if (event == 14) return 28;
    const ConstMissionRecord* const r = ConstGetMission(mission);
    if (r == nullptr) return -1;
    // The order of these tests counts: the map type wins over mission 75, which wins over value2.
    // From value2, 7 and above gives cell 2, 1 to 6 gives cell 1, and 0 gives none.
    if (r->mapType == 3) return 0;
    if (r->mapType == 16) return 30;
    if (mission == 75) return 3;
    if (r->value2 >= 7) return 2;
    if (r->value2 >= 1) return 1;
    return -1;
}

uint32_t ObGameListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The list's own messages need a living instance, so they are handled only once the control is
    // attached. The rest, including creation, goes to the common procedure at the end.
    if (CtlAttached(record)) {
        auto* const list = UiCtlInstance<CObList>::Get(record);
        switch (record->message) {
        case OB_LIST_MSG_ADD: list->Add(reinterpret_cast<const MsCliObservedMatch*>(arg)); return 0;
        case OB_LIST_MSG_TOP: FrSendMsg(list->Child(OB_LIST_VIEW), FR_MSG_CONTROL, 0, nullptr); return 0;
        case OB_LIST_MSG_IDS:
            // The same query pointer goes to each category, and their ids collect in its one
            // vector.
            list->EachCategory([&](HFrame c) { FrSendMsg(c, OB_CATEGORY_MSG_IDS, arg, nullptr); });
            return 0;
        case OB_LIST_MSG_REMOVE: list->Remove(uint32_t(arg)); return 0;
        case OB_LIST_MSG_FIRST: {
            const uint32_t id = list->First();
            if (out != nullptr) *static_cast<uint32_t*>(out) = id;
            return 0;
        }
        default: break;
        }
    }
    return UiCtlInstance<CObList>::Proc(record, arg, out);
}

uint32_t ObGameCategoryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const c = UiCtlInstance<CObCategory>::Get(record);
        // Stores a result for callers that passed a place for it; the returned 0 is the message's
        // own return value, not the answer.
        auto answer = [out](uint32_t v) {
            if (out != nullptr) *static_cast<uint32_t*>(out) = v;
            return 0u;
        };
        switch (record->message) {
        case OB_CATEGORY_MSG_UNSELECT: FrSendMsg(c->Entries(), CTL_FRAMELIST_MSG_SEL_CLEAR, 0, nullptr); return 0;
        case OB_CATEGORY_MSG_ADD: {
            const auto* const m = reinterpret_cast<const MsCliObservedMatch*>(arg);
            // The game's key becomes the entry's child id, which sorting, selection and removal
            // rely on. The record's pointer is handed on for the entry to read while attaching.
            if (m != nullptr) CtlFrameListAddFrame(c->Entries(), 0, int32_t(m->key), ObGameEntryProc, arg);
            c->Relayout();
            return 0;
        }
        case OB_CATEGORY_MSG_IDS: c->Ids(reinterpret_cast<const ObGameQuery*>(arg)); return 0;
        case OB_CATEGORY_MSG_EMPTY: {
            // Starts at 1, so an entry list that gives no answer counts as empty.
            uint32_t empty = 1;
            FrSendMsg(c->Entries(), CTL_FRAMELIST_MSG_EMPTY, 0, &empty);
            return answer(empty);
        }
        case OB_CATEGORY_MSG_EXPANDED: return answer(c->Expanded() ? 1 : 0);
        case OB_CATEGORY_MSG_SELECTED: return answer(c->Selected());
        case OB_CATEGORY_MSG_REMOVE:
            // The list sends a removal to each category, so most often the game may not be here;
            // without this test such a category would be laid out again for nothing.
            if (FrGetChildById(c->Entries(), int32_t(arg)) != 0) {
                FrSendMsg(c->Entries(), CTL_FRAMELIST_MSG_REMOVE, uint32_t(arg), nullptr);
                c->Relayout();
            }
            return 0;
        case OB_CATEGORY_MSG_FIRST: return answer(c->First());
        default: break;
        }
    }
    return UiCtlInstance<CObCategory>::Proc(record, arg, out);
}

uint32_t ObGameEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const entry = UiCtlInstance<CObEntry>::Get(record);
        switch (record->message) {
        case OB_ENTRY_MSG_NORMAL: entry->Look(false); return 0;
        case OB_ENTRY_MSG_SELECTED: entry->Look(true); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CObEntry>::Proc(record, arg, out);
}

uint32_t ObGameCardProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Before attachment there are no children to fill, so an early show message goes to the common
    // procedure like any other.
    if (CtlAttached(record) && record->message == OB_CARD_MSG_SHOW) {
        UiCtlInstance<CObCard>::Get(record)->Show(uint32_t(arg));
        return 0;
    }
    return UiCtlInstance<CObCard>::Proc(record, arg, out);
}
