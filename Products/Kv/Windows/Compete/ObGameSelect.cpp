// ObGameSelect: the observer game selection window, the automatic-observe
// toggle, the "ObserveAuto" panel and the observer context.
//
// The context's lists hold game ids: the excluded set (sorted) is what the
// automatic mode never picks; the fresh queue holds the games of expanded
// categories not offered yet (shuffled); the offered bag holds the games
// already offered, walked down from its cursor (0 to its count) and
// reshuffled when the walk wraps. An id is never in the queue and the bag
// at once.
#include "Products/Kv/Windows/Compete/ObGameSelect.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Engine/Controls/CtlAttached.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmCam.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/MsCliObserve.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiClock.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Compete/ObGameList.h"

namespace {

// Keeps the observer's game list in step with the mission client and feeds the automatic mode from
// it. A timer asks for the match list; when the matches message arrives, the window compares it
// with the ids its list control holds, sends the additions and removals, and hands the resulting
// ids to the observer context. The countdown child reports its expiry to the window, which takes
// the context's next pick and asks to observe it through the same path as the button. The context
// is a single global that the picks and the bookkeeping share, so it has to be created before the
// window handles its first match list. The panel's options live apart from all this and go
// straight to preferences, the game camera and the character client.
constexpr uint32_t kHeadingStyle = 0x100, kEmptyStyle = 0x8000, kButtonStyle = 0x8100, kAutoStyle = 0x100;
constexpr uint32_t kToggleButtonStyle = 0x2300, kCountdownStyle = 0x9300, kCountdownFont = 7;
constexpr uint32_t kPanelToggleStyle = 0x300, kPanelBorder = 4;
constexpr float kButtonWidth = 120;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The context ----------------------------------------------------------------------------------

struct ObContext {
    // Has to stay sorted, because Excluded looks ids up by binary search; ObContextSetExcluded
    // sorts after each assignment.
    std::vector<uint32_t> excluded;
    std::vector<uint32_t> fresh;
    std::vector<uint32_t> offered;
    // The next walk first looks at the position below the cursor, so 0 means that the walk starts
    // by wrapping to the end.
    uint32_t cursor = 0;
    // Returns to 0 after a pick that found nothing, which lifts the ban on repeating the game
    // picked before.
    uint32_t lastPick = 0;
};
ObContext* g_context = nullptr;

// The functions that call this still test the result for null, so they return quietly if execution
// goes on past the assertion.
ObContext* Ctx()
{
    ED_ASSERT_MSG(g_context != nullptr, "ObContext: used before it was made");
    return g_context;
}

bool Contains(const std::vector<uint32_t>& v, uint32_t id) { return std::find(v.begin(), v.end(), id) != v.end(); }

// Each position from the last down to the first swapped with random % count.
void Shuffle(std::vector<uint32_t>* v)
{
    const size_t n = v->size();
    // The test comes before the decrement, so the unsigned index cannot run below zero: three ids
    // are visited as 2, 1, 0. With an empty vector the body does not run and the remainder is not
    // taken by zero.
    for (size_t i = n; i-- > 0;) std::swap((*v)[i], (*v)[RandomGet() % n]);
}

bool Excluded(const ObContext& c, uint32_t id) { return std::binary_search(c.excluded.begin(), c.excluded.end(), id); }

// The countdown toggle ---------------------------------------------------------------------------

class CObAutoObserve : public CtlInstanceOps {
public:
    UiClock left = {0};
    // True exactly while the frame is registered for the time message; Start and Stop use it to
    // register and unregister once per run.
    bool running = false;

    void OnAttach(const uintptr_t*) override
    {
        const HFrame button = UiCtlBtnCreate(frame, kToggleButtonStyle, OB_AUTO_BUTTON, OB_TEXT_AUTO);
        const bool on = PrefGetFlag(OB_PREF_AUTO) != 0;
        FrSendMsg(button, CTL_BTN_MSG_SET_CHECK, on ? 1 : 0, nullptr);
        // A stored preference starts the countdown at once, without waiting for the user to press
        // the button.
        if (on) Start();
    }

    void Text() const
    {
        const HFrame text = FrGetChildById(frame, OB_AUTO_TEXT);
        // The text control is missing before the first Start and after the toggle was switched
        // off.
        if (text == 0) return;
        const EncodedText words = TextEncodeIdArgs(OB_TEXT_COUNTDOWN, 0);
        // Joined from three encoded parts: the label, a piece that carries one space, and the time
        // left.
        CtlTextSetText(text, TextConcat(TextConcat(words, TextEncodeIdArgs(8, 7, u" ", 0)), UiClockText(&left)));
    }

    // Also serves as a restart. The clock goes back to its full 15 seconds even while it is
    // running, but the time message is registered only if it was not, and an existing text control
    // is used again.
    void Start()
    {
        UiClockSet(&left, OB_AUTO_SECONDS);
        if (!running) {
            running = true;
            FrRegisterMsg(frame, FR_MSG_TIME);
        }
        // A countdown that ran out kept its text: it is reused.
        if (FrGetChildById(frame, OB_AUTO_TEXT) == 0) {
            const HFrame text = FrCreate(frame, kCountdownStyle, OB_AUTO_TEXT, CtlTextProc, 0, nullptr);
            FrSetFont(text, kCountdownFont);
        }
        Text();
        FrInvalidateSize(frame);
        FrRequestLayout(frame);
    }

    // keepText is true when the countdown ran out: the text stays and the layout is left alone,
    // ready for a restart. When the user switches the mode off it is false, and the control is
    // destroyed and its room given back.
    void Stop(bool keepText)
    {
        if (running) FrUnregisterMsg(frame, FR_MSG_TIME);
        running = false;
        if (!keepText) {
            if (const HFrame text = FrGetChildById(frame, OB_AUTO_TEXT)) FrDestroy(text);
            FrInvalidateSize(frame);
            FrRequestLayout(frame);
        }
    }

    void OnTime(uintptr_t arg) override
    {
        const auto* const times = reinterpret_cast<const float*>(arg);
        if (!running || times == nullptr) return;
        // The first float of the time message is taken off the clock. When the advance returns
        // false there is nothing to redraw, and the expiry test below is skipped too.
        if (!UiClockAdvance(&left, -times[0])) return;
        Text();
        if (UiClockSeconds(&left) == 0) {
            // Stop has to come before the notification. The window may answer with a restart
            // message, and a Stop that ran after that answer would end the new countdown.
            Stop(true);
            FrNotifyParent(frame, OB_AUTO_EXPIRED, 0, 0);
        }
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr || note->childId != OB_AUTO_BUTTON) return;
        if (note->code == CTL_BTN_ON) {
            PrefSetFlag(OB_PREF_AUTO, 1);
            Start();
        } else if (note->code == CTL_BTN_OFF) {
            PrefSetFlag(OB_PREF_AUTO, 0);
            Stop(false);
        }
    }

    // Shared by measuring and placing, so that the size asked for agrees with the layout made
    // later. The gap of one font height is added only when the countdown text exists.
    void Lay(float* r, float* total) const
    {
        const float font = FrGetFontHeight(frame);
        MarginsLay(FrGetChildById(frame, OB_AUTO_BUTTON), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, total);
        if (const HFrame text = FrGetChildById(frame, OB_AUTO_TEXT)) {
            MarginsLayInset(MARGINS_TOP, r, font, total);
            MarginsLay(text, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, total);
        }
    }
    void OnClientSize(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_CLIENT_SIZE, arg, [this](float* r, float* t) { Lay(r, t); });
    }
    void OnMeasure(uintptr_t arg) override
    {
        // The height is left open here so that the children decide it; the sum in t becomes the
        // measured size.
        MarginsLayMessage(FR_MSG_MEASURE, arg, [this](float* r, float* t) { Lay(r, t); }, MARGINS_UNBOUNDED);
    }
};

// The window ---------------------------------------------------------------------------------------

class CObWindow : public CtlInstanceOps {
public:
    // Set while an observe request is outstanding; it holds the observe button disabled until the
    // observe-ended message arrives or Observe finds that the game is gone.
    bool pending = false;
    // The game id the observe button acts on; 0 means none and disables the button.
    uint32_t selected = 0;

    void OnAttach(const uintptr_t*) override
    {
        const HFrame f = frame;
        CtlTextSetText(FrCreate(f, kHeadingStyle, OB_WINDOW_HEADING, CtlTextProc, 0, nullptr), TextEncodeId(OB_TEXT_HEADING));
        // The list stays hidden until Update has found at least one game.
        FrShow(FrCreate(f, 0, OB_WINDOW_LIST, ObGameListProc, 0, nullptr), 0);
        const CtlViewFrameDesc text = {0, CtlTextProc, 0};
        const HFrame empty = FrCreate(f, kEmptyStyle, OB_WINDOW_EMPTY, UiCtlViewProc, Ptr(&text), nullptr);
        if (const HFrame content = CtlViewGetContent(empty)) {
            CtlTextSetText(content, TextEncodeId(OB_TEXT_EMPTY));
            FrAddProc(content, UiCtlPanelProc, 0);
        }
        UiCtlBtnCreate(f, kButtonStyle, OB_WINDOW_CLOSE, OB_TEXT_CLOSE);
        UiCtlBtnCreate(f, kButtonStyle, OB_WINDOW_OBSERVE, OB_TEXT_OBSERVE);
        FrCreate(f, kAutoStyle, OB_WINDOW_AUTO, ObAutoObserveProc, 0, nullptr);
        // Both messages are registered before the match list is requested at the end, so that an
        // answer delivered during the request is not missed.
        FrRegisterMsg(f, UI_MSG_OBSERVE_ENDED);
        FrRegisterMsg(f, UI_MSG_OBSERVED_MATCHES);
        // Run after the button exists, since it brings the button to its disabled state.
        Select(0);
        FrSetTimer(f, OB_WINDOW_TIMER, OB_WINDOW_TIMER_SECONDS);
        MsCliRequestMatchList();
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void UpdateButton() const { FrEnable(Child(OB_WINDOW_OBSERVE), !pending && selected != 0 ? 1 : 0); }

    void Select(uint32_t id)
    {
        selected = id;
        UpdateButton();
    }

    // The list control fills the local vector through the query's pointer while the message is
    // being sent. The result is sorted here because Update searches it by halving.
    std::vector<uint32_t> Ids(uint32_t mode) const
    {
        std::vector<uint32_t> ids;
        const ObGameQuery q = {mode, &ids};
        FrSendMsg(Child(OB_WINDOW_LIST), OB_LIST_MSG_IDS, Ptr(&q), nullptr);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // A toggled category changes only the excluded set: its ids stay in the queue and the bag and
    // are passed over while it is collapsed, so expanding it again makes them available at once.
    // The queue and the bag themselves change only on the full pass that Update makes.
    void Bookkeeping(bool full) const
    {
        ObContextSetExcluded(Ids(OB_IDS_COLLAPSED));
        if (full) ObContextRefresh(Ids(OB_IDS_EXPANDED));
    }

    // Brings the list control in line by comparing two sorted id sets. With 3 and 5 shown and 5
    // and 9 in the mission client, 3 is removed, 9 is added and 5 is left untouched, so entries
    // that stay are not rebuilt.
    void Update()
    {
        // The handle is copied because the validity test below must not read a member of an
        // instance that may already be gone.
        const HFrame f = frame, list = Child(OB_WINDOW_LIST);
        const std::vector<uint32_t> shown = Ids(OB_IDS_ALL);
        std::vector<uint32_t> games;
        const uint32_t n = MsCliGetObservedMatchCount();
        for (uint32_t i = 0; i < n; ++i) {
            const MsCliObservedMatch* const m = MsCliGetObservedMatch(i);
            ED_ASSERT_MSG(m != nullptr, "ObserveSelect: no game below the count");
            if (m != nullptr) games.push_back(m->key);
        }
        std::sort(games.begin(), games.end());
        // Drops repeated keys, so that a game listed twice is added to the list control once.
        games.erase(std::unique(games.begin(), games.end()), games.end());
        for (const uint32_t id : shown)
            if (!std::binary_search(games.begin(), games.end(), id)) FrSendMsg(list, OB_LIST_MSG_REMOVE, id, nullptr);
        // Removing games raises messages whose handlers could destroy the window; after that
        // neither members nor children may be used.
        if (FrIsValid(f) == 0) return;
        for (const uint32_t id : games)
            if (!std::binary_search(shown.begin(), shown.end(), id))
                FrSendMsg(list, OB_LIST_MSG_ADD, Ptr(MsCliFindObservedMatch(id)), nullptr);
        // Has to follow the additions and removals, because the ids are read back from the list's
        // categories.
        Bookkeeping(true);
        // An existing selection is left alone. With none, the list's first game is taken, and an
        // empty list answers 0, which leaves the button disabled.
        if (selected == 0) {
            uint32_t first = 0;
            FrSendMsg(list, OB_LIST_MSG_FIRST, 0, &first);
            Select(first);
        }
        FrShow(list, games.empty() ? 0 : 1);
        FrShow(Child(OB_WINDOW_EMPTY), games.empty() ? 1 : 0);
    }

    void Observe()
    {
        if (selected == 0) return;
        // Set before the request goes out, so that an ended message handled during the request
        // clears it and is not overwritten afterwards.
        pending = true;
        UpdateButton();
        if (MsCliFindObservedMatch(selected) == nullptr) {
            // The game left the list since it was chosen: nothing to ask for.
            LogMsg(LOG_LEVEL_WARNING, "ObserveSelect: game %u is no longer listed", selected);
            pending = false;
            UpdateButton();
            return;
        }
        MsCliRequestObserve(selected);
    }

    // A pick of 0, or of a game the mission client no longer lists, starts another 15 seconds of
    // waiting. After a usable pick no restart is sent, so the countdown stays stopped with its
    // text at the end.
    void AutoPick()
    {
        const uint32_t pick = ObContextPick();
        if (pick != 0 && MsCliFindObservedMatch(pick) != nullptr) {
            Select(pick);
            Observe();
            return;
        }
        FrSendMsg(Child(OB_WINDOW_AUTO), OB_AUTO_MSG_RESTART, 0, nullptr);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        switch (note->childId) {
        case OB_WINDOW_LIST:
            // A toggle needs the light bookkeeping only. An activated game is sent as a click to
            // the observe button, so that it reaches Observe through the button's own
            // notification. A selection report that matches the current one is ignored.
            if (note->code == OB_LIST_TOGGLED) Bookkeeping(false);
            else if (note->code == OB_LIST_ACTIVATED) FrSendMsg(Child(OB_WINDOW_OBSERVE), CTL_BTN_MSG_CLICK, 0, nullptr);
            else if (note->code == OB_LIST_SELECTED && uint32_t(note->arg) != selected) Select(uint32_t(note->arg));
            break;
        case OB_WINDOW_CLOSE:
            if (note->code == CTL_BTN_CLICKED) FrClose(frame);
            break;
        case OB_WINDOW_OBSERVE:
            if (note->code == CTL_BTN_CLICKED) Observe();
            break;
        case OB_WINDOW_AUTO:
            if (note->code == OB_AUTO_EXPIRED) AutoPick();
            break;
        default: break;
        }
    }

    void OnTimer(const FrTimerMsg* timer) override
    {
        if (timer == nullptr || timer->id != OB_WINDOW_TIMER) return;
        // Copied for the same reason as in Update: the request may run handlers that destroy this
        // instance, and the handle is then still needed for the validity test.
        const HFrame f = frame;
        MsCliRequestMatchList();
        if (FrIsValid(f) == 0) return;
        // Killed and set again, so that the next interval counts from this request.
        FrKillTimer(f, OB_WINDOW_TIMER);
        FrSetTimer(f, OB_WINDOW_TIMER, OB_WINDOW_TIMER_SECONDS);
    }

    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (!MarginsClientRect(arg, r)) return;
        const float font = FrGetFontHeight(frame);
        MarginsPlace(Child(OB_WINDOW_HEADING), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, nullptr);
        MarginsInset(MARGINS_TOP, r, font);
        MarginsPlace(Child(OB_WINDOW_AUTO), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, nullptr);
        MarginsInset(MARGINS_TOP, r, font);
        // The buttons are placed in a copy, which loses width from the right with each one: the
        // close button ends up outermost and the observe button to its left. The real rectangle
        // loses only the height of the taller button, once both are known.
        float bottom[4] = {r[0], r[1], r[2], r[3]};
        float height = 0;
        for (const int32_t id : {OB_WINDOW_CLOSE, OB_WINDOW_OBSERVE}) {
            MarginsSpec desc = {MARGINS_SPEC_WIDTH_AT_LEAST, kButtonWidth, 0, 0, 0, 0, 0};
            MarginsPlace(Child(id), MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, bottom, &desc);
            height = std::max(height, desc.resultHeight);
        }
        MarginsInset(MARGINS_BOTTOM, r, height);
        for (const int32_t id : {OB_WINDOW_LIST, OB_WINDOW_EMPTY}) {
            // The list and the empty note share the same area, since Update shows one and hides
            // the other; the copy keeps the first placement from shrinking the room of the second.
            float whole[4] = {r[0], r[1], r[2], r[3]};
            MarginsPlace(Child(id), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, whole, nullptr);
        }
    }
};

// The "ObserveAuto" panel -------------------------------------------------------------------------

class CObAutoPanel : public CtlInstanceOps {
public:
    uint32_t toggleImage = 0;

    void OnAttach(const uintptr_t*) override
    {
        FrAddProc(frame, UiCtlPanelProc, kPanelBorder);
        const HFrame camera = UiCtlBtnCreate(frame, kToggleButtonStyle, OB_PANEL_CAMERA, OB_TEXT_CAMERA);
        // Shown as checked only if the camera request and the stored preference are both set;
        // either one alone leaves the button off.
        const bool on = GmCamGetRequest(OB_CAMERA_REQUEST) != 0 && PrefGetFlag(OB_PREF_CAMERA) != 0;
        FrSendMsg(camera, CTL_BTN_MSG_SET_CHECK, on ? 1 : 0, nullptr);
        const HFrame toggle = FrCreate(frame, kPanelToggleStyle, OB_PANEL_TOGGLE, UiCtlToggleProc, Ptr(&toggleImage), nullptr);
        FrSendMsg(toggle, UI_CTL_TOGGLE_MSG_SET, PrefGetFlag(OB_PREF_PANEL_TOGGLE) != 0 ? 1 : 0, nullptr);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        if (note->childId == OB_PANEL_CAMERA && (note->code == CTL_BTN_ON || note->code == CTL_BTN_OFF)) {
            // One value goes to the character client, the game camera and the preference, so that
            // the three stay in step and the next panel starts with the same check.
            const uint32_t value = note->code == CTL_BTN_ON ? 1 : 0;
            CharCliSendRequest24(value);
            GmCamSetRequest(OB_CAMERA_REQUEST, value);
            PrefSetFlag(OB_PREF_CAMERA, value);
        } else if (note->childId == OB_PANEL_TOGGLE) {
            // The toggle control says 7 when switched on, 6 (or 8) when off.
            if (note->code == FR_NOTIFY_CONTROL + 1) PrefSetFlag(OB_PREF_PANEL_TOGGLE, 1);
            else if (note->code == FR_NOTIFY_CONTROL || note->code == FR_NOTIFY_CONTROL + 2) PrefSetFlag(OB_PREF_PANEL_TOGGLE, 0);
        }
    }

    void Lay(float* r, float* total) const
    {
        for (const int32_t id : {OB_PANEL_CAMERA, OB_PANEL_TOGGLE})
            MarginsLay(FrGetChildById(frame, id), MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, r, total);
    }
    void OnClientSize(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_CLIENT_SIZE, arg, [this](float* r, float* t) { Lay(r, t); });
    }
    void OnMeasure(uintptr_t arg) override
    {
        float r[4];
        const FrMeasureMsg* const m = MarginsMeasureRect(arg, r, 100000.0f);
        if (m == nullptr) return;
        Lay(r, m->size);
        // Written after Lay, which adds up the size of the children: the height comes from them,
        // while the width is fixed at 130 whatever they need.
        m->size[0] = OB_PANEL_WIDTH;
    }
};

} // namespace

// The two broadcasts are handled here, and only once the instance is attached, because Get needs
// an existing one. Everything else, creation included, goes through the instance's own procedure.
uint32_t ObserveSelectWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const window = UiCtlInstance<CObWindow>::Get(record);
        switch (record->message) {
        case UI_MSG_OBSERVE_ENDED:
            window->pending = false;
            window->UpdateButton();
            return 0;
        case UI_MSG_OBSERVED_MATCHES: window->Update(); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CObWindow>::Proc(record, arg, out);
}

uint32_t ObAutoObserveProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record) && record->message == OB_AUTO_MSG_RESTART) {
        UiCtlInstance<CObAutoObserve>::Get(record)->Start();
        return 0;
    }
    return UiCtlInstance<CObAutoObserve>::Proc(record, arg, out);
}

uint32_t ObAutoPanelProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return UiCtlInstance<CObAutoPanel>::Proc(record, arg, out); }

void ObContextCreate()
{
    ED_ASSERT_MSG(g_context == nullptr, "ObContext: made twice");
    // A second call keeps the existing context and its ids if execution goes on past the
    // assertion.
    if (g_context == nullptr) g_context = new ObContext();
}

void ObContextReset()
{
    // Empties the object in place: the pointer stays valid, and the cursor and the last pick
    // return to 0. Without a context it does nothing.
    if (g_context != nullptr) *g_context = ObContext();
}

void ObContextDestroy()
{
    delete g_context;
    // Cleared so that ObContextExists answers false and a later create can make a new one.
    g_context = nullptr;
}

bool ObContextExists() { return g_context != nullptr; }

void ObContextSetExcluded(const std::vector<uint32_t>& collapsed)
{
    ObContext* const c = Ctx();
    if (c == nullptr) return;
    c->excluded = collapsed;
    std::sort(c->excluded.begin(), c->excluded.end());
}

void ObContextRefresh(const std::vector<uint32_t>& expanded)
{
    ObContext* const c = Ctx();
    if (c == nullptr) return;
    std::vector<uint32_t> e = expanded;
    std::sort(e.begin(), e.end());
    auto in = [&](uint32_t id) { return std::binary_search(e.begin(), e.end(), id); };
    // Games that left the expanded categories or ended are dropped from the queue before the new
    // ones are added.
    std::erase_if(c->fresh, [&](uint32_t id) { return !in(id); });
    std::vector<uint32_t> kept;
    for (size_t i = 0; i < c->offered.size(); ++i) {
        if (in(c->offered[i])) kept.push_back(c->offered[i]);
        else if (i < c->cursor) --c->cursor;
    }
    c->offered.swap(kept);
    // Holds the cursor within 0 to the new count of the shortened bag.
    c->cursor = std::min<uint32_t>(c->cursor, uint32_t(c->offered.size()));
    // Both lists are searched before an id joins the queue, which keeps an id out of two places at
    // once and makes repeated ids in the input harmless. A game already offered does not return to
    // the queue, so games not yet offered come first.
    for (const uint32_t id : e)
        if (!Contains(c->fresh, id) && !Contains(c->offered, id)) c->fresh.push_back(id);
    Shuffle(&c->fresh);
}

// Takes from the queue first and turns to the bag only when the queue holds no game that may be
// picked. Excluded ids are passed over but stay where they are, ready for the time their category
// is expanded.
uint32_t ObContextPick()
{
    ObContext* const c = Ctx();
    if (c == nullptr) return 0;
    uint32_t pick = 0;
    for (size_t i = 0; i < c->fresh.size(); ++i) {
        if (Excluded(*c, c->fresh[i])) continue;
        pick = c->fresh[i];
        // The last id fills the hole, which avoids moving the rest; the order may change because
        // the queue is shuffled anyway. The picked id moves to the end of the bag, so that it is
        // in one list only.
        c->fresh[i] = c->fresh.back();
        c->fresh.pop_back();
        c->offered.push_back(pick);
        break;
    }
    if (pick == 0) {
        // The bag's walk: down from the cursor; at position 0 it wraps once to
        // the last position (reshuffling a bag of several games unless the
        // walk began there); a game other than the last pick and not
        // excluded is taken.
        const uint32_t count = uint32_t(c->offered.size());
        const uint32_t start = std::min(c->cursor, count);
        uint32_t p = start;
        bool wrapped = false;
        // Ends after at most one wrap. With 4 and 7 in the bag, the cursor at 0 and 7 picked last,
        // the walk wraps and reshuffles; if the order stays 4, 7, it passes over 7 at position 1,
        // takes 4 at position 0 and leaves the cursor there.
        while (count != 0) {
            if (p == 0) {
                if (wrapped) break;
                if (count > 1 && start != count) Shuffle(&c->offered);
                p = count;
                wrapped = true;
            }
            --p;
            // Stored at every step, so that the next call goes on below the game taken here.
            c->cursor = p;
            const uint32_t candidate = c->offered[p];
            if (candidate != c->lastPick && !Excluded(*c, candidate)) {
                pick = candidate;
                break;
            }
        }
    }
    // Also stored when nothing was found. If the bag holds just game 5, picked last and not
    // excluded, the next calls give 0, then 5, then 0 again, because the empty pick clears the
    // last one.
    c->lastPick = pick;
    return pick;
}

ObContextState ObContextGetState()
{
    const ObContext* const c = Ctx();
    if (c == nullptr) return {};
    // The vectors are copied, so the caller's state does not change with later picks.
    return {c->excluded, c->fresh, c->offered, c->cursor, c->lastPick};
}
