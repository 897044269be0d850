// AtnMain: the automated tournament window, its list page and the
// tournament context.
//
// Frame timers fire once and timers of one id do not replace each other,
// so "restarting" the poll timer is a kill and a new 5-second timer: at most
// one poll is ever pending. Every step that may close the window (a page
// that finds its tournament gone asks for it) is followed by a check that
// the frame still lives before the instance is touched again.
#include "Products/Kv/Windows/Compete/AtnMain.h"

#include <map>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Controls/CtlAttached.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliTourn.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Compete/AtnList.h"
#include "Products/Kv/Windows/Compete/AtnPage.h"

namespace {

constexpr uint32_t kButtonStyle = 0x8100;
constexpr uint32_t kHeadingStyle = 256;
constexpr float kButtonWidth = 120;
constexpr uint32_t kPlainName = 8;   // 7: a plain name

// The rounds last shown, by tournament key (the keys are the server's, so a
// map rather than a table indexed by them).
std::map<uint32_t, uint32_t>* g_rounds = nullptr;


// Both Poll and RefreshPage end here, so a refresh also pushes the next request back. If a poll
// goes out at second 0 and the stage broadcast for the shown round comes at second 2, the next
// poll is due at second 7, not 5.
void RestartPoll(HFrame frame)
{
    FrKillTimer(frame, ATN_POLL_TIMER);
    FrSetTimer(frame, ATN_POLL_TIMER, ATN_POLL_SECONDS);
}

// The list page -------------------------------------------------------------------------

class CAtnListPage : public CtlInstanceOps {
public:
    // The key from the list's last selection notification, 0 for none. It is what the open button
    // sends to the window.
    uint32_t selected = 0;

    void OnAttach(const uintptr_t*) override
    {
        UiCtlBtnCreate(frame, kButtonStyle, ATN_LIST_PAGE_CLOSE_BUTTON, ATN_LIST_PAGE_TEXT_CLOSE);
        const HFrame open = UiCtlBtnCreate(frame, kButtonStyle, ATN_LIST_PAGE_OPEN_BUTTON, ATN_LIST_PAGE_TEXT_OPEN);
        // Disabled to match the starting value of selected. The list's selection notification
        // switches it on and off from then on.
        FrEnable(open, 0);
        const HFrame heading = FrCreate(frame, kHeadingStyle, ATN_LIST_PAGE_HEADING, CtlTextProc, 0, nullptr);
        CtlTextSetText(heading, TextEncodeId(ATN_LIST_PAGE_TEXT_HEADING));
        FrCreate(frame, 0, ATN_LIST_PAGE_LIST, AtnTournamentListProc, 0, nullptr);
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        switch (note->childId) {
        case ATN_LIST_PAGE_CLOSE_BUTTON:
            if (note->code == CTL_BTN_CLICKED) FrNotifyParent(frame, ATN_LIST_PAGE_CLOSE, 0, 0);
            break;
        case ATN_LIST_PAGE_OPEN_BUTTON:
            if (note->code == CTL_BTN_CLICKED) FrNotifyParent(frame, ATN_LIST_PAGE_OPEN, selected, 0);
            break;
        case ATN_LIST_PAGE_LIST:
            if (note->code == ATN_LIST_OPEN) {
                // A double-click is turned into a click of the open button, so both ways of
                // opening meet in the button's case above. The key sent is selected, not the
                // argument of this notification, so the list has to report the selection before
                // the double-click.
                FrSendMsg(Child(ATN_LIST_PAGE_OPEN_BUTTON), CTL_BTN_MSG_CLICK, 0, nullptr);
            } else if (note->code == ATN_LIST_SELECTED) {
                selected = uint32_t(note->arg);
                FrEnable(Child(ATN_LIST_PAGE_OPEN_BUTTON), selected != 0 ? 1 : 0);
            }
            break;
        default: break;
        }
    }

    // Each piece placed cuts down r for the next: heading at the top, a gap of one font height,
    // the two buttons at the bottom, another gap, then the list in what is left. The list
    // therefore has to come last.
    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (!MarginsClientRect(arg, r)) return;
        const float font = FrGetFontHeight(frame);
        MarginsPlace(Child(ATN_LIST_PAGE_HEADING), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, nullptr);
        MarginsInset(MARGINS_TOP, r, font);
        MarginsSpec close = {MARGINS_SPEC_WIDTH_AT_LEAST, kButtonWidth, 0, 0, 0, 0, 0};
        MarginsPlace(Child(ATN_LIST_PAGE_CLOSE_BUTTON), MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, r, &close);
        MarginsSpec open = {MARGINS_SPEC_WIDTH_AT_LEAST, kButtonWidth, 0, 0, 0, 0, 0};
        // This button takes height where the close button took width. Only after that does the
        // bottom edge of r lie above the button row, which keeps the list off the buttons.
        MarginsPlace(Child(ATN_LIST_PAGE_OPEN_BUTTON), MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_HEIGHT, r, &open);
        MarginsInset(MARGINS_BOTTOM, r, font);
        MarginsPlace(Child(ATN_LIST_PAGE_LIST), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }
};

// The window -----------------------------------------------------------------------------

class CAtnWindow : public CtlInstanceOps {
public:
    // Rounds count from 1; 0 means that no tournament has been shown yet.
    uint32_t round = 0;
    // Keeps its last key when the window goes back to the list, so mode, not this field, tells
    // whether a tournament is on screen.
    uint32_t tournament = 0;
    uint32_t mode = ATN_MODE_NONE;

    // The two pages are made first because Show sends messages to them. The window opens on the
    // list; a later ATN_WINDOW_MSG_SHOW may move it to a tournament.
    void OnAttach(const uintptr_t* param) override
    {
        const HFrame f = frame;
        FrCreate(f, 0, ATN_WINDOW_LIST_PAGE, AtnListPageProc, 0, nullptr);
        FrCreate(f, 0, ATN_WINDOW_PAGE, AtnPageProc, 0, nullptr);
        Title(param != nullptr ? *param : 0);
        for (const uint32_t id : {UI_MSG_TOURNAMENTS, UI_MSG_TOURNAMENT_LIST_READY, UI_MSG_TOURNAMENT_STAGE, GMSTATUS_MSG_BUTTON_2_QUERY})
            FrRegisterMsg(f, id);
        FrUiBroadcast<GMSTATUS_MSG_BUTTON_2_STATE>({1});
        // The broadcast above runs other frames' code, so the frame is checked before Show touches
        // the instance.
        if (FrIsValid(f) != 0) Show(0, 0);
    }

    void OnDetach() override { FrUiBroadcast<GMSTATUS_MSG_BUTTON_2_STATE>({0}); }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    // The parameter is the address of an agent id, not the id itself. An active agent gives the
    // window its name, the encoded form before the plain one. With no parameter, an id of 0, an
    // inactive agent or no name in either form, the default title is used.
    void Title(uintptr_t param) const
    {
        const uint32_t agent = param != 0 ? *reinterpret_cast<const uint32_t*>(param) : 0;
        if (agent != 0 && AgIsActive(agent)) {
            const CharCliName name = CharCliGetAgentName(agent);
            if (name.encoded != nullptr) return FrSetTitle(frame, name.encoded);
            if (name.plain != nullptr) return FrSetTitle(frame, TextEncodeIdArgs(kPlainName, 7, name.plain, 0));
        }
        FrSetTitle(frame, TextEncodeId(ATN_WINDOW_TEXT_TITLE));
    }

    // A tournament (key not 0) and its round (0: the remembered or default
    // one), or the list (key 0). A key the server's list no longer holds
    // shows the list.
    void Show(uint32_t key, uint32_t r)
    {
        if (key != 0 && MsCliGetTournament(key) == nullptr) {
            LogMsg(LOG_LEVEL_WARNING, "AutoTourn: no tournament %u to show; the list is shown", key);
            key = 0;
        }
        if (key == 0) return SetMode(ATN_MODE_LIST);
        // The order matters from here on. SelectRound looks up the record by this field, the page
        // must hold the key before it is given a round because it sends both to its party list,
        // and SetMode polls at once, which needs key and round to be set.
        tournament = key;
        FrSendMsg(Child(ATN_WINDOW_PAGE), ATN_PAGE_MSG_TOURNAMENT, key, nullptr);
        SelectRound(r);
        SetMode(ATN_MODE_TOURNAMENT);
    }

    // A round other than 0 is used as given; it comes from the page's round list. For 0, take a
    // tournament of 5 rounds: a remembered 4 is kept, but a remembered 7 is dropped for the
    // player's own round, or for 1 if that is 0. With a round count of 0 any remembered round is
    // past the count, so the result is still at least 1, as Poll requires.
    void SelectRound(uint32_t r)
    {
        const MsCliTournament* const t = MsCliGetTournament(tournament);
        if (t == nullptr) return;
        if (r == 0) {
            // The remembered round, unless gone past the tournament's rounds
            // (rounds run 1 to the count); else the player's own, or the first.
            r = AtnContextRound(tournament);
            if (r == 0 || r > t->f14) {
                r = MsCliGetTournamentEntryValue(tournament);
                if (r == 0) r = 1;
            }
        }
        round = r;
        // Written back even when the round was just worked out, so the next Show of this key with
        // round 0 comes back to the same one.
        AtnContextRemember(tournament, r);
        const HFrame page = Child(ATN_WINDOW_PAGE);
        FrSendMsg(page, ATN_PAGE_MSG_ROUND, r, nullptr);
        // The page's grouping control and party list are set from the stored preference with each
        // round selected, so they agree with it however the tournament was opened.
        FrSendMsg(page, ATN_PAGE_MSG_GROUPING, PrefGetValue(ATN_PREF_GROUPING), nullptr);
    }

    // The mode is stored before anything else because Poll, Rebuild and RefreshPage all branch on
    // it. Exactly one of the two pages is left shown. Rebuild may close the window, hence the
    // local copy of the frame and the check before RefreshPage.
    void SetMode(uint32_t m)
    {
        const HFrame f = frame;
        mode = m;
        FrShow(Child(ATN_WINDOW_PAGE), m != ATN_MODE_LIST ? 1 : 0);
        FrShow(Child(ATN_WINDOW_LIST_PAGE), m == ATN_MODE_LIST ? 1 : 0);
        Poll();
        Rebuild();
        if (FrIsValid(f) != 0) RefreshPage();
    }

    // On the list nothing is requested, but the timer is still set again. As it fires once,
    // leaving that out would end the polling.
    void Poll() const
    {
        if (mode == ATN_MODE_TOURNAMENT) {
            ED_ASSERT_MSG(tournament != 0 && round != 0, "AutoTourn: polling without a tournament and round");
            MsCliRequestTournamentStage(tournament, round);
        }
        RestartPoll(frame);
    }

    // The page's update may close the window (its tournament is gone):
    // nothing of the instance is read after it.
    void Rebuild() const
    {
        // Both handles are read before the first message goes out, so the second message to the
        // list needs nothing from the instance. Marks follow the rebuild because they are set on
        // rows that must already exist.
        const HFrame f = frame, list = Child(ATN_WINDOW_LIST_PAGE);
        if (mode == ATN_MODE_TOURNAMENT) {
            FrSendMsg(Child(ATN_WINDOW_PAGE), ATN_PAGE_MSG_UPDATE, 0, nullptr);
        } else if (mode == ATN_MODE_LIST) {
            FrSendMsg(list, ATN_LIST_PAGE_MSG_REBUILD, 0, nullptr);
            if (FrIsValid(f) != 0) FrSendMsg(list, ATN_LIST_PAGE_MSG_MARKS, 0, nullptr);
        }
    }

    // Redraws from the data the client already holds and asks the server for nothing. In list mode
    // it just restarts the timer.
    void RefreshPage() const
    {
        const HFrame f = frame;
        if (mode == ATN_MODE_TOURNAMENT) FrSendMsg(Child(ATN_WINDOW_PAGE), ATN_PAGE_MSG_REFRESH, 0, nullptr);
        if (FrIsValid(f) != 0) RestartPoll(f);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        if (note->childId == ATN_WINDOW_PAGE) {
            switch (note->code) {
            case ATN_PAGE_BACK: Show(0, 0); break;
            case ATN_PAGE_CLOSE: FrClose(frame); break;
            // A new round takes the whole path through Show: it is remembered, sent to the page
            // and requested from the server at once instead of at the next timer.
            case ATN_PAGE_ROUND: Show(tournament, uint32_t(note->arg)); break;
            case ATN_PAGE_GROUPING: {
                const HFrame f = frame;
                // The page stores the grouping and hands it to its party list; the refresh after
                // it then rebuilds the parties.
                FrSendMsg(Child(ATN_WINDOW_PAGE), ATN_PAGE_MSG_GROUPING, note->arg, nullptr);
                if (FrIsValid(f) != 0) RefreshPage();
                break;
            }
            default: break;
            }
        } else if (note->childId == ATN_WINDOW_LIST_PAGE) {
            if (note->code == ATN_LIST_PAGE_CLOSE) FrClose(frame);
            else if (note->code == ATN_LIST_PAGE_OPEN) Show(uint32_t(note->arg), 0);
        }
    }

    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (!MarginsClientRect(arg, r)) return;
        // The hidden page is sized as well, so switching modes needs no new layout. Each page gets
        // a fresh copy of the rectangle, so placing one cannot change the room of the other.
        for (const int32_t id : {ATN_WINDOW_PAGE, ATN_WINDOW_LIST_PAGE}) {
            float whole[4] = {r[0], r[1], r[2], r[3]};
            MarginsPlace(Child(id), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, whole, nullptr);
        }
    }

    void OnTimer(const FrTimerMsg* timer) override
    {
        if (timer != nullptr && timer->id == ATN_POLL_TIMER) Poll();
    }

    // Called by AutoTournWindowProc for the four messages registered in OnAttach.
    void OnBroadcast(uint32_t message, uintptr_t arg, void* out)
    {
        const HFrame f = frame;
        switch (message) {
        case UI_MSG_TOURNAMENTS:
            // Skipped while a tournament is shown, because switching to the list rebuilds it and
            // refreshes the marks anyway.
            if (mode == ATN_MODE_LIST) FrSendMsg(Child(ATN_WINDOW_LIST_PAGE), ATN_LIST_PAGE_MSG_MARKS, 0, nullptr);
            break;
        case UI_MSG_TOURNAMENT_LIST_READY:
            Rebuild();
            if (FrIsValid(f) != 0) RefreshPage();
            break;
        case UI_MSG_TOURNAMENT_STAGE:
            // Stage data counts only for the key and round on screen. If round 3 is shown and an
            // answer for round 2 comes late, it is ignored and does not delay the next poll.
            if (const auto* const stage = FrUiArg<UI_MSG_TOURNAMENT_STAGE>(arg);
                stage != nullptr && stage->w[0] == tournament && stage->w[1] == round)
                RefreshPage();
            break;
        case GMSTATUS_MSG_BUTTON_2_QUERY:
            ED_ASSERT_MSG(out != nullptr, "AutoTourn: the open query without its answer word");
            if (out != nullptr) *static_cast<uint32_t*>(out) = 1;
            break;
        default: break;
        }
    }
};

} // namespace

uint32_t AutoTournWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const window = UiCtlInstance<CAtnWindow>::Get(record);
        switch (record->message) {
        case ATN_WINDOW_MSG_SHOW: {
            const HFrame frame = record->frame;
            // The argument is the address of the key; no address means the list. The frame is
            // copied first because Show may close the window, after which neither window nor its
            // mode may be read.
            window->Show(arg != 0 ? *reinterpret_cast<const uint32_t*>(arg) : 0, 0);
            // Shown on one tournament, the page has no way back; a key the
            // list lacks left the window on the list, whose tournaments keep it.
            if (FrIsValid(frame) != 0 && window->mode == ATN_MODE_TOURNAMENT)
                FrSendMsg(FrGetChildById(frame, ATN_WINDOW_PAGE), ATN_PAGE_MSG_BACK_SHOWN, 0, nullptr);
            return 0;
        }
        case UI_MSG_TOURNAMENTS:
        case UI_MSG_TOURNAMENT_LIST_READY:
        case UI_MSG_TOURNAMENT_STAGE:
        case GMSTATUS_MSG_BUTTON_2_QUERY: window->OnBroadcast(record->message, arg, out); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CAtnWindow>::Proc(record, arg, out);
}

// Passes the window's two requests on to the list inside the page; everything else goes to the
// instance's own handling.
uint32_t AtnListPageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const page = UiCtlInstance<CAtnListPage>::Get(record);
        switch (record->message) {
        case ATN_LIST_PAGE_MSG_REBUILD: FrSendMsg(page->Child(ATN_LIST_PAGE_LIST), ATN_LIST_MSG_REBUILD, 0, nullptr); return 0;
        case ATN_LIST_PAGE_MSG_MARKS: FrSendMsg(page->Child(ATN_LIST_PAGE_LIST), ATN_LIST_MSG_MARKS, 0, nullptr); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CAtnListPage>::Proc(record, arg, out);
}

void AtnContextCreate()
{
    ED_ASSERT_MSG(g_rounds == nullptr, "AtnContext: made twice");
    // A second call keeps the existing map and the rounds in it.
    if (g_rounds == nullptr) g_rounds = new std::map<uint32_t, uint32_t>();
}

// Forgets the rounds but keeps the map, so AtnContextExists stays true and remembering goes on
// working.
void AtnContextReset()
{
    if (g_rounds != nullptr) g_rounds->clear();
}

void AtnContextDestroy()
{
    delete g_rounds;
    // Cleared so that AtnContextExists answers false and a later AtnContextCreate starts with an
    // empty map.
    g_rounds = nullptr;
}

bool AtnContextExists() { return g_rounds != nullptr; }

uint32_t AtnContextRound(uint32_t key)
{
    ED_ASSERT_MSG(g_rounds != nullptr, "AtnContext: asked for before it was made");
    if (g_rounds == nullptr) return 0;
    // Looked up with find, since the index operator would add an entry for each key merely asked
    // about. The 0 for an unknown key cannot be mistaken for a round, as rounds start at 1.
    const auto it = g_rounds->find(key);
    return it != g_rounds->end() ? it->second : 0;
}

void AtnContextRemember(uint32_t key, uint32_t round)
{
    ED_ASSERT_MSG(g_rounds != nullptr, "AtnContext: asked for before it was made");
    if (g_rounds != nullptr) (*g_rounds)[key] = round;
}

void AtnSortPrefMap(const PrefCodePair** pairs, uint32_t* count)
{
    // Static because the caller is handed a pointer to the table and reads it after this function
    // has returned.
    static const PrefCodePair kPairs[2] = {{1, 0}, {0, 1}};
    *pairs = kPairs;
    *count = 2;
}
