// PtFormation: the formation panel and its invite area (see the header).
#include "Products/Kv/Windows/Party/PtFormation.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmStartMenu.h"
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Party/PtButtons.h"
#include "Products/Kv/Windows/Party/PtEntry.h"
#include "Products/Kv/Windows/Party/PtFrame.h"
#include "Products/Kv/Windows/Party/PtRoster.h"
#include "Products/Kv/Windows/Party/PtUtil.h"

namespace {

constexpr uint32_t kStartStyle = 0x8300;
constexpr uint32_t kStartProcFlags = 3;
constexpr uint32_t kShownStyle = 0x300;
constexpr uint32_t kHeaderStyle = 0xB00;
constexpr uint32_t kRosterViewStyle = 0x8300;
constexpr uint32_t kRosterStyle = 0x300;
constexpr uint32_t kInviteButtonStyle = 0x8100;
constexpr uint32_t kEditStyle = 0x24B900;
constexpr uint32_t kStartMenuSearch = 14;
constexpr uint32_t kRaidKind = 9;
constexpr uint32_t kBattleKind4 = 4, kBattleKind15 = 15;
constexpr uint32_t kNoPartyCheckKind = 4;   // the map kind without party-size rules for invitations
constexpr uint32_t kNoConfirmKind = 8;      // a mission answer of this kind asks nothing
// Floor for the panel's measured width. It is applied only when Lay() measures, so placing still
// uses whatever rectangle the parent gives.
constexpr float kLeastWidth = 120;
constexpr float kInviteGap = 2;
// Text id that turns a raw character name, passed as argument 7, into encoded text for the hint.
constexpr uint32_t kPlainName = 8;

// State bits of the panel.
enum : uint32_t { kPending = 1u << 0, kInFlight = 1u << 1 };

// The invite area's target kinds.
enum : uint32_t { kTargetNone = 0, kTargetNpc = 1, kTargetPlayer = 2 };

// The roster's question whether its selection changed.
constexpr uint32_t kRosterAsk = 0x7FFFFFFF;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// This gates the start button, the mode toggles and the invite controls. Both halves can change at
// runtime, so the handlers of the leader and busy messages must refresh whatever depends on it.
bool Leads() { return PyCliIsFlag7() && !PyCliIsBusy(); }

float HalfFont(HFrame frame) { return FrGetFontHeight(frame) / 2; }

// Showing, hiding or creating a child changes both the size the frame asks for and the places of
// its other children, so both are invalidated together.
void Relayout(HFrame frame)
{
    FrInvalidateSize(frame);
    FrRequestLayout(frame);
}

// Shows or hides a child; true when that changed.
bool ShowChanged(HFrame child, bool show)
{
    // A missing child counts as unchanged. Callers can therefore pass the result of Child()
    // directly, even for children that OnAttach() made only under a condition.
    if (child == 0 || (FrIsShown(child) != 0) == show)
        return false;
    FrShow(child, show ? 1 : 0);
    return true;
}

// The panel -------------------------------------------------------------------------------

class CPtFormation : public CtlInstanceOps {
public:
    // A set of kPending and kInFlight; the start button is enabled only while it is 0. kInFlight
    // marks a request whose answer is awaited and is cleared by the result, busy, formation and
    // mission-answer messages. kPending outlives those and goes only with PT_FORM_MSG_START or
    // PT_FORM_MSG_PENDING with a zero argument.
    uint32_t state = 0;
    // Zero means no entry is waiting. GMSTATUS_MSG_BUTTON_0 stores the key, the next
    // UI_MSG_PARTY_ACTIVITY uses it up, and UI_MSG_PARTY_REQUEST_RESULT drops it.
    uint32_t searchKey = 0;   // a party search entry to join once the start button is pressed

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t*)
    {
        // The start button exists only on party map kinds, so later code that looks it up has to
        // accept 0.
        if (PtIsPartyMapKind()) {
            const HFrame start = UiCtlBtnCreate(frame, kStartStyle, PT_FORM_START, PT_FORM_CAPTION_ENTER_B);
            FrSetProcFlags(start, UiCtlBtnProc, int32_t(kStartProcFlags), 0);
        }
        if (GmStartMenuEntryAvailable(kStartMenuSearch) != 0)
            FrCreate(frame, kShownStyle, PT_FORM_SEARCH, PtActionButtonProc, PT_ACTION_SEARCH, nullptr);
        if (PtIsOutpostMode()) {
            const HFrame area = FrCreate(frame, kShownStyle, PT_FORM_INVITE_AREA, PtFormationInviteProc, 0, nullptr);
            if (area != 0)
                FrAddProc(area, UiCtlPanelProc, 0);
            FrCreate(frame, kShownStyle, PT_FORM_ACTION, PtActionButtonProc, PT_ACTION_SELECTION, nullptr);
            FrCreate(frame, kShownStyle, PT_FORM_LEAVE, PtActionButtonProc, PT_ACTION_LEAVE, nullptr);
            const HFrame join = FrCreate(frame, 0, PT_FORM_JOIN, PtJoinProc, 0, nullptr);
            if (join != 0)
                FrAddProc(join, UiCtlPanelProc, 0);
            // The join panel and its header start hidden. They appear when the join panel sends
            // FR_NOTIFY_CONTROL with a nonzero argument, which leads to JoinShown().
            FrShow(join, 0);
            const HFrame header = FrCreate(frame, kHeaderStyle, PT_FORM_HEADER, UiCtlHeaderBarProc, 0, nullptr);
            FrShow(header, 0);
            RefreshMode();
        }
        // Sets the button's visibility, enabled state and caption at once, because none of the
        // messages registered below need arrive soon after creation.
        RefreshStart();
        // Each id registered here has a case in OnMessage(). A new broadcast needs both, while the
        // PT_FORM_MSG_* cases work without an entry in this list.
        for (const uint32_t id : {UI_MSG_FORMATION, UI_MSG_PARTY_OPTION_FLAG, UI_MSG_PARTY_LEADER, UI_MSG_PARTY_ACTIVITY,
                                  UI_MSG_PARTY_REQUEST_RESULT, UI_MSG_PARTY_BUSY, UI_MSG_PARTY_FORMATION,
                                  UI_MSG_PARTY_MISSION_ANSWER, GMSTATUS_MSG_BUTTON_0})
            FrRegisterMsg(frame, id);
    }

    // The mode toggles exist only while the character client reports the
    // mode unlocked; the leader of an unlocked party uses them.
    void RefreshMode()
    {
        if (!PtIsOutpostMode())
            return;
        HFrame mode = Child(PT_FORM_MODE);
        const bool wanted = CharCliIsModeUnlocked() != 0;
        if (wanted && mode == 0)
            mode = FrCreate(frame, kShownStyle, PT_FORM_MODE, PtModeGroupProc, 0, nullptr);
        else if (!wanted && mode != 0) {
            // The handle is zeroed after the destroy so that the FrEnable() below is not called on
            // a frame that is gone.
            FrDestroy(mode);
            mode = 0;
        }
        if (mode != 0)
            FrEnable(mode, Leads() ? 1 : 0);
        Relayout(frame);
    }

    // Brings the button in line with three sources: leadership decides whether it is shown,
    // `state` whether it can be pressed, and the map which caption it carries. Call it after every
    // change of `state`, or the button keeps its old enabled state.
    void RefreshStart()
    {
        const HFrame start = Child(PT_FORM_START);
        if (start == 0)
            return;
        // Only a change of visibility alters the layout; enabling the button or changing its
        // caption does not request a new one here.
        if (ShowChanged(start, Leads()))
            Relayout(frame);
        FrEnable(start, state == 0 ? 1 : 0);
        CtlButtonSetText(start, TextEncodeId(PtFormationStartCaption()));
    }

    void RefreshSearch()
    {
        if (ShowChanged(Child(PT_FORM_SEARCH), !PyCliIsBusy()))
            Relayout(frame);
    }

    // Asks first when the own party is smaller than the mission's party[0], provided the mission
    // has the check flag and not the flag that cancels it. With party[0] = 4, a party of 3 gets
    // the question and nothing is sent yet, while a party of 4 goes straight to Send(1).
    void StartPressed()
    {
        const uint32_t map = MsCliGetMapId();
        // The bound keeps an unknown map id from indexing past the mission table. Without a record
        // the size check is skipped and the request goes out.
        const ConstMissionRecord* mission = map < CONST_MISSION_COUNT ? ConstGetMission(map) : nullptr;
        const uint32_t size = PtPartySize(0);
        if (mission != nullptr && (mission->flags & CONST_MISSION_FLAG_PARTY_CHECK) != 0 &&
            (mission->flags & CONST_MISSION_FLAG_NO_PARTY_CHECK) == 0 && size < mission->party[0]) {
            // The answer comes back later as a child notification with the id
            // PT_FORM_CONFIRM_SIZE, and only DLG_MSG_CHOSE_6 continues to Send(1).
            UiCtlDlgAskYesNo(frame, PT_FORM_CONFIRM_SIZE, PT_CONFIRM_STYLE,
                    TextEncodeIdArgs(PT_FORM_SIZE_QUESTION, 10, TextEncodeId(mission->name), 1, mission->party[1], 2,
                                     size, 0));
            return;
        }
        Send(1);
    }

    // One button both starts and withdraws: each branch looks at the party's current request and
    // sends the opposite. `value` reaches only PyCliStartMission(); it is 1 from the start button
    // and its size question, and 0 after the player agrees to a mission answer.
    void Send(uint32_t value)
    {
        // The battle kind is tested before the queue flag, so a battle map that also has the flag
        // registers the party instead of requesting a formation.
        if (PtIsBattleMapKind()) {
            // The bit is set before the call in each branch, so an answer handled during the call
            // can clear it. Setting it afterwards could leave the button disabled with nothing
            // left to wait for.
            state |= kInFlight;
            if (PyCliIsFlag6())
                PyCliUnregisterParty();
            else
                PyCliRegisterParty();
        } else if ((MsCliGetMapFlags() & PT_MAP_FLAG_QUEUE) != 0) {
            if (PyCliHasPendingRequest()) {
                state |= kInFlight;
                PyCliCancelRequest();
            } else {
                // A formation request sets kPending rather than kInFlight, so a request result
                // alone does not enable the button again.
                state |= kPending;
                PyCliRequestFormation();
            }
        } else {
            state |= kInFlight;
            if (PyCliHasPendingRequest())
                PyCliCancelRequest();
            else
                PyCliStartMission(PYCLI_NO_MAP, 0, value);
        }
        if (FrIsValid(frame) != 0)
            RefreshStart();
    }

    // Shows or hides the join panel together with its header, then reports the sum of their
    // measured heights to the parent. A join panel of 80 and a header of 20 give 100. The parent
    // receives the address of a local, so it may read the value only during the notification.
    void JoinShown(bool shown)
    {
        const HFrame join = Child(PT_FORM_JOIN);
        const HFrame header = Child(PT_FORM_HEADER);
        FrShow(join, shown ? 1 : 0);
        FrShow(header, shown ? 1 : 0);
        Relayout(frame);
        float height = 0;
        for (const HFrame child : {join, header}) {
            if (child == 0)
                continue;
            const float offered[2] = {0, 0};
            float size[2] = {};
            FrMeasure(child, offered, size);
            height += size[1];
        }
        FrNotifyParent(frame, PT_FORM_NOTIFY_RESIZE, Ptr(&height), 0);
    }

    // Routes notifications by child id. The two confirmation dialogs report here as well, under
    // the ids they were opened with.
    void OnChildNotify(const FrNotifyRecord* n)
    {
        switch (n->childId) {
        case PT_FORM_START:
            if (n->code == CTL_BTN_CLICKED)
                StartPressed();
            break;
        case PT_FORM_ACTION:
        case PT_FORM_LEAVE:
        case PT_FORM_SEARCH:
            // The panel does not react to a button's layout change itself but passes it up, so the
            // parent can size the panel anew.
            if (n->code == PT_BUTTON_NOTIFY_LAYOUT)
                FrNotifyParent(frame, PT_FORM_NOTIFY_LAYOUT, 0, 0);
            break;
        case PT_FORM_INVITE_AREA:
            // The argument is the address of the invite area's stored PtSelection, handed on
            // unchanged so that the action button follows the roster's selection.
            if (n->code == PT_INVITE_NOTIFY_SELECTION)
                FrSendMsg(Child(PT_FORM_ACTION), PT_ACTION_MSG_SELECTION, n->arg, nullptr);
            else if (n->code == PT_INVITE_NOTIFY_LAYOUT)
                FrNotifyParent(frame, PT_FORM_NOTIFY_LAYOUT, 0, 0);
            break;
        case PT_FORM_JOIN:
            if (n->code == FR_NOTIFY_CONTROL)
                JoinShown(n->arg != 0);
            break;
        case PT_FORM_CONFIRM_ANSWER:
            // Agreeing to a mission answer repeats the request with 0 instead of 1. Any other
            // choice sends nothing and leaves `state` as it is.
            if (n->code == DLG_MSG_CHOSE_6)
                Send(0);
            break;
        case PT_FORM_CONFIRM_SIZE:
            if (n->code == DLG_MSG_CHOSE_6)
                Send(1);
            break;
        default:
            break;
        }
    }

    // Serves two passes: with a null `total` it places the children inside `r`, otherwise it adds
    // up the space they need. Each Margins call uses up part of `r`, so the order of the calls is
    // the order of the stack. A child added to one pass must be added to the other.
    void Lay(float* r, float* total)
    {
        const float h = HalfFont(frame);
        // Gives 0 for a hidden child as well as a missing one, so neither takes up room or a gap.
        const auto shown = [this](int32_t id) {
            const HFrame child = Child(id);
            return child != 0 && FrIsShown(child) != 0 ? child : HFrame(0);
        };
        const uint32_t topLeft = MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT;
        if (total == nullptr) {
            if (const HFrame mode = shown(PT_FORM_MODE)) {
                MarginsInset(MARGINS_TOP, r, h);
                MarginsPlace(mode, topLeft, r, nullptr);
            }
            // This part is built upwards from the bottom edge: half a line of space, the join
            // panel, another half line, then the header above it. The header is considered only
            // when the join panel is shown.
            if (const HFrame join = shown(PT_FORM_JOIN)) {
                MarginsInset(MARGINS_BOTTOM, r, h);
                MarginsPlace(join, MARGINS_BOTTOM | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, r, nullptr);
                MarginsInset(MARGINS_BOTTOM, r, h);
                if (const HFrame header = shown(PT_FORM_HEADER))
                    MarginsPlace(header, MARGINS_BOTTOM | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, nullptr);
            }
            // The first one placed ends up lowest, so from bottom to top the buttons are search,
            // start, leave and action.
            for (const int32_t id : {PT_FORM_SEARCH, PT_FORM_START, PT_FORM_LEAVE, PT_FORM_ACTION})
                if (const HFrame child = shown(id))
                    MarginsPlace(child, MARGINS_BOTTOM | MARGINS_CENTRE | MARGINS_TAKE_HEIGHT, r, nullptr);
            // The invite area fills whatever is left and must therefore come last; placed earlier
            // it would leave no room for the others.
            if (const HFrame area = shown(PT_FORM_INVITE_AREA))
                MarginsPlace(area, MARGINS_FILL_HEIGHT | MARGINS_FILL_WIDTH, r, nullptr);
            return;
        }
        const uint32_t topCentre = MARGINS_TOP | MARGINS_CENTRE | MARGINS_TAKE_HEIGHT;
        // A total width of 90 becomes 120, while 150 stays as it is.
        total[0] = std::max(total[0], kLeastWidth);
        if (const HFrame start = shown(PT_FORM_START)) {
            MarginsInsetAndAccumulate(MARGINS_TOP, r, h, total);
            MarginsMeasure(start, topCentre, r, total, nullptr);
        }
        if (const HFrame area = shown(PT_FORM_INVITE_AREA))
            MarginsMeasure(area, topLeft, r, total, nullptr);
        for (const int32_t id : {PT_FORM_SEARCH, PT_FORM_ACTION, PT_FORM_LEAVE})
            if (const HFrame child = shown(id))
                MarginsMeasure(child, topCentre, r, total, nullptr);
        if (const HFrame mode = shown(PT_FORM_MODE)) {
            MarginsInsetAndAccumulate(MARGINS_TOP, r, h, total);
            MarginsMeasure(mode, MARGINS_TOP | MARGINS_RIGHT | MARGINS_TAKE_HEIGHT, r, total, nullptr);
        }
        // Measuring runs from the top down, so the header comes before the join panel here, the
        // reverse of the placing pass. The gaps are the same two half lines.
        if (const HFrame join = shown(PT_FORM_JOIN)) {
            MarginsInsetAndAccumulate(MARGINS_TOP, r, h, total);
            if (const HFrame header = shown(PT_FORM_HEADER))
                MarginsMeasure(header, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, total, nullptr);
            MarginsInsetAndAccumulate(MARGINS_TOP, r, h, total);
            MarginsMeasure(join, topLeft, r, total, nullptr);
        }
    }

    // Handles the reply to a start request. The in-flight bit is cleared before any of the early
    // returns, so the start button does not stay locked when the reply is empty or needs no
    // question.
    void OnMissionAnswer(const PyCliUiAnswer* answer)
    {
        state &= ~kInFlight;
        RefreshStart();
        if (answer == nullptr || !PyCliIsFlag7() || answer->code == kNoConfirmKind)
            return;
        // A question without a text has nothing to ask: nothing opens.
        if (answer->text == nullptr || TextLength(answer->text) == 0) {
            LogMsg(LOG_LEVEL_WARNING, "PtFormation: a mission answer of kind %u without a text; no question",
                   answer->code);
            return;
        }
        // The dialog's choice arrives in OnChildNotify() as PT_FORM_CONFIRM_ANSWER, which sends
        // the request again with 0.
        UiCtlDlgAskYesNo(frame, PT_FORM_CONFIRM_ANSWER, PT_CONFIRM_STYLE, answer->text);
    }

    // Returns true for each message it handles, also when a missing record leaves nothing to do.
    // `*result` stays 0; queries write their answer through `out` instead.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_CHILD_NOTIFY:
            if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg); n != nullptr)
                OnChildNotify(n);
            return true;
        case FR_MSG_CLIENT_SIZE:
        case FR_MSG_MEASURE:
            MarginsLayMessage(record->message, arg, [this](float* r, float* t) { Lay(r, t); });
            return true;
        case PT_FORM_MSG_STATE: {
            ED_ASSERT_MSG(out != nullptr, "PtFormation: message 64 without an answer word");
            if (out == nullptr)
                return true;
            // The answer is 3 outside outpost mode, 4 while the join panel is shown and 2
            // otherwise.
            const HFrame join = Child(PT_FORM_JOIN);
            *static_cast<uint32_t*>(out) = !PtIsOutpostMode() ? 3 : (join != 0 && FrIsShown(join) != 0 ? 4 : 2);
            return true;
        }
        case PT_FORM_MSG_INVITE_HEIGHT: {
            if (out == nullptr)
                return true;
            // The size starts at zero, so a panel without an invite area reports a height of 0.
            float size[2] = {};
            const float offered[2] = {0, 0};
            if (const HFrame area = Child(PT_FORM_INVITE_AREA); area != 0)
                FrMeasure(area, offered, size);
            *static_cast<float*>(out) = size[1];
            return true;
        }
        case PT_FORM_MSG_START: {
            const auto* start = reinterpret_cast<const PtFormationStart*>(arg);
            if (start == nullptr)
                return true;
            ED_ASSERT_MSG(start->mission <= PT_FORM_LAST_MISSION, "PtFormation: a mission id beyond the table");
            // The wait for a formation ends here and the wait for the mission's answer begins, in
            // one step. The value passes from kPending to kInFlight without being 0 in between, so
            // the start button stays disabled.
            state = (state & ~kPending) | kInFlight;
            PyCliStartMission(start->mission, start->value, 0);
            if (FrIsValid(frame) != 0)
                RefreshStart();
            return true;
        }
        case PT_FORM_MSG_PENDING:
            // A nonzero argument sets the bit and zero clears it; kInFlight is left alone either
            // way.
            state = arg != 0 ? state | kPending : state & ~kPending;
            RefreshStart();
            return true;
        case UI_MSG_FORMATION:
        case UI_MSG_PARTY_OPTION_FLAG:
            RefreshMode();
            return true;
        // Both refreshes are needed, because the mode toggles and the start button each depend on
        // Leads().
        case UI_MSG_PARTY_LEADER:
            RefreshMode();
            RefreshStart();
            return true;
        case UI_MSG_PARTY_ACTIVITY: {
            const PyCliUiWords* words = FrUiArg<UI_MSG_PARTY_ACTIVITY>(arg);
            if (searchKey != 0) {
                // The key is copied and cleared before the call, so one stored search entry is
                // entered once, even if another activity message arrives during the call.
                const uint32_t key = searchKey;
                searchKey = 0;
                PyCliEnterBattle(key, u"");
            } else if (words != nullptr && words->w[0] != 0) {
                FrUiBroadcast<UI_MSG_PARTY_BATTLE>(1);
            }
            return true;
        }
        case UI_MSG_PARTY_REQUEST_RESULT:
            // A result also discards the stored search key; otherwise a later activity message
            // would enter a battle chosen for an earlier request.
            state &= ~kInFlight;
            searchKey = 0;
            RefreshStart();
            return true;
        case UI_MSG_PARTY_BUSY:
            state &= ~kInFlight;
            RefreshStart();
            RefreshSearch();
            return true;
        case UI_MSG_PARTY_FORMATION: {
            const PyCliFormation* formation = FrUiArg<UI_MSG_PARTY_FORMATION>(arg);
            // Moves from an awaited answer to an open formation. With only kInFlight set, 2
            // becomes (2 | 1) & ~2 = 1, so the start button remains disabled until the formation
            // is started or the pending bit is cleared by message.
            state = (state | kPending) & ~kInFlight;
            RefreshStart();
            FrNotifyParent(frame, PT_FORM_NOTIFY_FORMATION, Ptr(formation), 0);
            return true;
        }
        case UI_MSG_PARTY_MISSION_ANSWER:
            OnMissionAnswer(FrUiArg<UI_MSG_PARTY_MISSION_ANSWER>(arg));
            return true;
        case GMSTATUS_MSG_BUTTON_0: {
            const FrUiWords<1>* words = FrUiArg<GMSTATUS_MSG_BUTTON_0>(arg);
            if (words == nullptr)
                return true;
            // A registered party can enter the chosen battle at once. Otherwise the key is kept
            // and the start button is clicked to register first; UI_MSG_PARTY_ACTIVITY then
            // completes the entry.
            if (PyCliIsFlag6()) {
                PyCliEnterBattle(words->w[0], u"");
                FrUiBroadcast<UI_MSG_PARTY_BATTLE>(0);
            } else {
                // The key has to be stored before the click, since the click can lead to the
                // messages that read it.
                searchKey = words->w[0];
                if (const HFrame start = Child(PT_FORM_START); start != 0)
                    FrSendMsg(start, CTL_BTN_MSG_CLICK, 0, nullptr);
            }
            return true;
        }
        default:
            return false;
        }
    }
};

// The invite area -------------------------------------------------------------------------

class CPtFormationInvite : public CtlInstanceOps {
public:
    // Separates "no invitation yet" from a `lastInvite` of 0, which is also a possible clock
    // value.
    bool sent = false;
    uint32_t lastInvite = 0;
    // The area's own copy of the roster's last selection. The parent is given its address, so it
    // must not point into the roster's notification.
    PtSelection selection = {};
    uint32_t targetKind = kTargetNone;
    uint32_t target = 0;   // the agent (kind 1) or the player number (kind 2)

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t*)
    {
        const CtlViewFrameDesc roster = {kRosterStyle, PtRosterProc, 0};
        FrCreate(frame, kRosterViewStyle, PT_INVITE_ROSTER, UiCtlViewProc, Ptr(&roster), nullptr);
        FrCreate(frame, kInviteButtonStyle, PT_INVITE_BUTTON, PtInviteButtonProc, 0, nullptr);
        const HFrame edit = FrCreate(frame, kEditStyle, PT_INVITE_EDIT, UiCtlEditProc, 0, u"EditInvite");
        // The same constant sizes the buffer that Invite() reads the name into, so the limit and
        // the buffer change together.
        FrSendMsg(edit, CTL_EDIT_MSG_SET_MAX, PT_INVITE_NAME_CHARS, nullptr);
        // Takes over a selection made before the area existed, since AV_MSG_SELECTION reports
        // later ones. It comes after the children are created because it ends in Refresh(), which
        // updates the button and the edit.
        TakeTarget(AvSelectGetCurrent());
        for (const uint32_t id : {AV_MSG_SELECTION, UI_MSG_PARTY_HENCHMAN_ADDED, UI_MSG_PARTY_HERO_ADDED,
                                  UI_MSG_PARTY_HENCHMAN_REMOVED, UI_MSG_PARTY_HERO_REMOVED, UI_MSG_PARTY_PLAYER_ADDED,
                                  UI_MSG_PARTY_PLAYER_REMOVED, UI_MSG_PARTY_LEADER, UI_MSG_PARTY_BUSY})
            FrRegisterMsg(frame, id);
    }

    // Turns the selected agent into an invitation target. An agent with a player owner is stored
    // by player number, any other invitable agent by agent id, so `target` can be read only
    // together with `targetKind`.
    void TakeTarget(uint32_t agent)
    {
        uint32_t player = 0;
        if (agent == 0 || !PtIsInvitable(agent, &player)) {
            targetKind = kTargetNone;
            target = 0;
        } else if (AvGetPlayerOwner(agent) != 0) {
            targetKind = kTargetPlayer;
            // The number found by PtIsInvitable() is preferred; the agent's owner stands in when
            // that left 0.
            target = player != 0 ? player : AvGetPlayerOwner(agent);
        } else {
            targetKind = kTargetNpc;
            target = agent;
        }
        Refresh();
    }

    // The agent a member's arrival or removal names: an added entry's first
    // word, a removal record's ({party, member, ...}) second, 0 without a
    // record; a player's word is the player's number.
    static uint32_t MemberAgent(uint32_t message, uintptr_t arg)
    {
        uint32_t word = 0;
        if (const PyCliUiEntry* e =
                FrUiArgOf<UI_MSG_PARTY_HENCHMAN_ADDED, UI_MSG_PARTY_HERO_ADDED, UI_MSG_PARTY_PLAYER_ADDED>(message, arg))
            word = e->entry != nullptr ? *static_cast<const uint32_t*>(e->entry) : 0;
        else if (const PyCliUiWords* w = FrUiArgOf<UI_MSG_PARTY_HENCHMAN_REMOVED, UI_MSG_PARTY_HERO_REMOVED,
                                                   UI_MSG_PARTY_PLAYER_REMOVED>(message, arg))
            word = w->w[1];
        const bool player = message == UI_MSG_PARTY_PLAYER_ADDED || message == UI_MSG_PARTY_PLAYER_REMOVED;
        // Player records carry a player number, and Reevaluate() compares agents, so the number is
        // translated. Henchman and hero words are used as agents directly.
        return player ? CharCliGetPlayerAgent(word) : word;
    }

    // The selected agent's entry changed: take it again from the world.
    void Reevaluate(uint32_t agent)
    {
        // The zero test keeps a record without an agent from matching an empty selection.
        // Refresh() runs on both paths, because any arrival or removal can change whether the
        // party still has room.
        const uint32_t current = AvSelectGetCurrent();
        if (agent != 0 && agent == current)
            TakeTarget(current);
        else
            Refresh();
    }

    // Decides whether the invite button and edit are shown. Two limits apply: total party size and
    // number of players. With limits of 8 and 4, a party of 7 with 3 players may invite, but one
    // of 7 with 4 players may not.
    bool Allowed() const
    {
        if (!Leads())
            return false;
        if (MsCliGetMapKind() == kNoPartyCheckKind)
            return true;
        const uint32_t map = MsCliGetMapId();
        // A map id beyond the table gives a player limit of 0, which no count can be below, so
        // inviting is refused.
        const uint32_t playerLimit = map < CONST_MISSION_COUNT ? ConstGetMission(map)->party[1] : 0;
        return PtPartySize(0) < PtMissionPartyLimit() && PyCliGetPartyPlayerCount(0) < playerLimit;
    }

    EncodedText Hint() const
    {
        EncodedText name = nullptr;
        if (targetKind == kTargetNpc) {
            const CharCliName n = CharCliGetAgentName(target);
            if (n.encoded != nullptr)
                name = n.encoded;
            else if (n.plain != nullptr && n.plain[0] != 0)
                name = TextEncodeIdArgs(kPlainName, 7, n.plain, 0);
        } else if (targetKind == kTargetPlayer) {
            name = CharCliGetPlayerName(target);
        }
        // The hint falls back to the general text both when no target is set and when the target's
        // name is missing or empty.
        return name != nullptr && TextLength(name) != 0 ? name : TextEncodeId(PT_INVITE_HINT_NONE);
    }

    // Recomputes everything that depends on leadership, party size, the target and the typed text.
    // Handlers call it after any of these changes.
    void Refresh()
    {
        const HFrame button = Child(PT_INVITE_BUTTON);
        const HFrame edit = Child(PT_INVITE_EDIT);
        const bool allowed = Allowed();
        // Two separate variables, because joining the calls with || would skip the edit whenever
        // the button changed, leaving only one of the pair updated.
        const bool a = ShowChanged(button, allowed);
        const bool b = ShowChanged(edit, allowed);
        if (a || b) {
            Relayout(frame);
            FrNotifyParent(frame, PT_INVITE_NOTIFY_LAYOUT, 0, 0);
        }
        // Either a typed name or a usable target is enough to enable the button, matching the two
        // sources Invite() draws on.
        FrEnable(button, edit != 0 && (CtlEditGetLength(edit) != 0 || targetKind != kTargetNone) ? 1 : 0);
        FrSendMsg(edit, CTL_EDIT_MSG_SET_HINT, Ptr(Hint()), nullptr);
    }

    void Invite()
    {
        const uint32_t now = TimeGetMs();
        // A press that comes too early is dropped, not queued.
        if (!PtInviteDue(sent, lastInvite, now))
            return;
        // The interval starts here, before the check below, so a press that fails that check still
        // uses up the interval.
        sent = true;
        lastInvite = now;
        if (!PyCliIsFlag7())
            return;
        char16_t name[PT_INVITE_NAME_CHARS] = {};
        CtlEditGetText(Child(PT_INVITE_EDIT), PT_INVITE_NAME_CHARS, name);
        // A typed name takes precedence over the selected target, even when both are present.
        if (name[0] != 0)
            PyCliInviteByName(name);
        else if (targetKind == kTargetNpc)
            PyCliAddHenchman(target);
        else if (targetKind == kTargetPlayer)
            PyCliInvitePlayer(target);
    }

    void OnChildNotify(const FrNotifyRecord* n)
    {
        switch (n->childId) {
        case PT_INVITE_BUTTON:
            if (n->code == PT_BUTTON_NOTIFY_PRESSED)
                Invite();
            break;
        case PT_INVITE_EDIT:
            if (n->code == CTL_EDIT_FOCUS_LOST) {
                // Text lasts only while the edit has the focus. Refresh() follows because emptying
                // it may leave the button with nothing to invite.
                CtlEditSetText(n->frame, u"");
                FrSetUserValue(n->frame, 0);
                Refresh();
            } else if (n->code == CTL_EDIT_CHANGED) {
                Refresh();
            } else if (n->code == CTL_EDIT_ENTER) {
                // Enter presses the button rather than calling Invite(), so the invitation starts
                // from the button's own notification. The press has to come before the focus is
                // given up, since losing the focus empties the text that Invite() reads.
                FrSendMsg(Child(PT_INVITE_BUTTON), PT_ACTION_MSG_PRESS, 0, nullptr);
                if (FrIsValid(frame) != 0)
                    FrSetFocus(0);
            } else if (n->code == CTL_EDIT_ESCAPE || n->code == CTL_EDIT_TAB) {
                // Escape and Tab leave the edit without inviting; the loss of focus then clears
                // the text.
                FrSetFocus(0);
            }
            break;
        case PT_INVITE_ROSTER:
            if (n->code == PT_ROSTER_NOTIFY_SELECTION && n->arg != 0) {
                selection = *reinterpret_cast<const PtSelection*>(n->arg);
                FrNotifyParent(frame, PT_INVITE_NOTIFY_SELECTION, Ptr(&selection), 0);
            } else if (n->code == kRosterAsk) {
                // Starts at 0, so a roster that does not answer counts as unchanged and the parent
                // is not asked for a new layout.
                uint32_t changed = 0;
                FrSendMsg(n->frame, PT_ROSTER_MSG_CHANGED, 0, &changed);
                if (changed != 0)
                    FrNotifyParent(frame, PT_INVITE_NOTIFY_LAYOUT, 0, 0);
            }
            break;
        default:
            break;
        }
    }

    void Lay(float* r, float* total)
    {
        const HFrame button = Child(PT_INVITE_BUTTON);
        const HFrame edit = Child(PT_INVITE_EDIT);
        const HFrame roster = Child(PT_INVITE_ROSTER);
        const bool inviting = button != 0 && FrIsShown(button) != 0;
        if (inviting)
            ED_ASSERT_MSG(edit != 0 && FrIsShown(edit) != 0, "PtFormationInvite: the invite button without its edit");
        if (total == nullptr) {
            if (inviting) {
                // The button and edit are placed in a copy of the rectangle, side by side: the
                // button takes its width at the left and the edit fills the rest. The original is
                // then shortened once for the whole row.
                float row[4] = {r[0], r[1], r[2], r[3]};
                MarginsSpec b = {};
                MarginsPlace(button, MARGINS_BOTTOM | MARGINS_LEFT | MARGINS_TAKE_WIDTH, row, &b);
                MarginsSpec e = {};
                MarginsPlace(edit, MARGINS_BOTTOM | MARGINS_FILL_WIDTH, row, &e);
                // The taller of the two sets the row's height: a button of 24 and an edit of 20
                // take 24 + 2 = 26 from the bottom, and the roster gets the rest.
                MarginsInset(MARGINS_BOTTOM, r, std::max(b.resultHeight, e.resultHeight) + kInviteGap);
            }
            MarginsPlace(roster, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
            return;
        }
        MarginsMeasure(roster, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, r, total, nullptr);
        if (inviting) {
            MarginsInsetAndAccumulate(MARGINS_TOP, r, kInviteGap, total);
            float sizes[2][2] = {};
            const float offered[2] = {r[2] - r[0], 0};
            FrMeasure(button, offered, sizes[0]);
            FrMeasure(edit, offered, sizes[1]);
            // The row counts once in height but adds up in width. A button of 60 by 24 beside an
            // edit of 100 by 20 adds 24 to the height and asks for a width of at least 160.
            total[1] += std::max(sizes[0][1], sizes[1][1]);
            total[0] = std::max(total[0], sizes[0][0] + sizes[1][0]);
        }
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        const uint32_t message = record->message;
        switch (message) {
        case FR_MSG_CHILD_NOTIFY:
            if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg); n != nullptr)
                OnChildNotify(n);
            return true;
        case FR_MSG_CLIENT_SIZE:
        case FR_MSG_MEASURE:
            MarginsLayMessage(record->message, arg, [this](float* r, float* t) { Lay(r, t); });
            return true;
        case AV_MSG_SELECTION:
            // A message without a record keeps the previous target; one whose current agent is 0
            // clears it.
            if (const AvSelectionMsg* s = FrUiArg<AV_MSG_SELECTION>(arg); s != nullptr)
                TakeTarget(s->current);
            return true;
        case UI_MSG_PARTY_HENCHMAN_ADDED:
        case UI_MSG_PARTY_HERO_ADDED:
        case UI_MSG_PARTY_PLAYER_ADDED:
        case UI_MSG_PARTY_HENCHMAN_REMOVED:
        case UI_MSG_PARTY_HERO_REMOVED:
        case UI_MSG_PARTY_PLAYER_REMOVED:
            Reevaluate(MemberAgent(message, arg));
            return true;
        case UI_MSG_PARTY_LEADER:
        case UI_MSG_PARTY_BUSY:
            // Leadership and the busy state affect what is allowed but not who is selected, so the
            // target is not taken again.
            Refresh();
            return true;
        default:
            return false;
        }
    }
};

} // namespace

// Chooses the caption by priority: the queue flag first, then non-battle maps by kind and flag,
// and last the two battle kinds that have a caption. RefreshStart() calls it on each refresh, so a
// battle kind without a caption is logged each time.
uint32_t PtFormationStartCaption()
{
    const uint32_t flags = MsCliGetMapFlags();
    if ((flags & PT_MAP_FLAG_QUEUE) != 0)
        return PT_FORM_CAPTION_QUEUE;
    const uint32_t kind = MsCliGetMapKind();
    if (!PtIsBattleMapKind()) {
        if (kind == kRaidKind)
            return PT_FORM_CAPTION_KIND_9;
        return (flags & PT_MAP_FLAG_ENTER_A) != 0 ? PT_FORM_CAPTION_ENTER_A : PT_FORM_CAPTION_ENTER_B;
    }
    if (kind == kBattleKind15)
        return PT_FORM_CAPTION_BATTLE_15;
    if (kind == kBattleKind4)
        return PT_FORM_CAPTION_BATTLE_4;
    // The map's kind comes from the server: another battle kind is logged.
    LogMsg(LOG_LEVEL_WARNING, "PtFormation: battle map kind %u has no start caption", kind);
    return PT_FORM_CAPTION_NONE;
}

bool PtInviteDue(bool sent, uint32_t last, uint32_t now)
{
    // The unsigned subtraction stays correct when the millisecond clock wraps: last = 0xFFFFFF00
    // and now = 0x100 give 0x200, which is 512 ms. An elapsed time exactly equal to the interval
    // already counts as due.
    return !sent || uint32_t(now - last) >= PT_INVITE_INTERVAL_MS;
}

uint32_t PtFormationProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtFormation>::Proc(record, arg, out);
}

uint32_t PtFormationInviteProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtFormationInvite>::Proc(record, arg, out);
}
