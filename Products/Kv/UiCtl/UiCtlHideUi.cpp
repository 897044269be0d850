// UiCtlHideUi: see the header.
#include "Products/Kv/UiCtl/UiCtlHideUi.h"

#include <cmath>
#include <cstdlib>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/UiCtl/UiClock.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

// Runs a toggle button that hides the interface and cursor after a quiet spell. Checking it
// registers the input handlers and sets a one-second timer; the timer starts a countdown driven by
// the time message, and reaching zero hides everything. Input, which arrives through a global
// handler and g_current, stops the countdown, shows everything and sets the timer again. Hiding,
// showing and listening each remember their state, so repeated calls change nothing. A separate
// class fades a frame as the mouse enters and leaves it.
constexpr int32_t kTimerId = 1;
constexpr float kWait = 1.0f;
constexpr uint32_t kInputEvents[] = {EVT_MOUSE_MOVE, EVT_BUTTON_DOWN, EVT_KEY_DOWN};

class HideUi;
// Input handlers receive no frame, so they find the button through this pointer. OnAttach sets it
// and OnDetach clears it.
HideUi* g_current = nullptr;

void OnInput(const EvtEvent*, const void*);

class HideUi : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        info->base = UiCtlBtnProc;
        if (info->style != nullptr) *info->style |= CTL_BTN_TOGGLE;
    }

    void OnAttach(const uintptr_t*) override
    {
        // The previous button's destruction clears the current one.
        if (g_current != nullptr) FrDestroy(g_current->frame);
        // Set only after the old button is gone, because that button's OnDetach asserts that it is
        // still the current one.
        g_current = this;
        SetCaption(TextEncodeId(UI_CTL_HIDE_UI_TEXT_ID));
    }

    void OnDetach() override
    {
        // Everything is shown and the handlers are removed before g_current is cleared, since
        // OnInput asserts that a button exists.
        Show();
        Listen(false);
        ED_ASSERT_MSG(g_current == this, "UiCtlHideUi: destroyed button is not the current one");
        g_current = nullptr;
    }

    void OnOwnNotify(const FrNotifyRecord* notify, uint32_t*) override
    {
        if (notify == nullptr) return;
        if (notify->code == CTL_BTN_ON) Checked(true);
        if (notify->code == CTL_BTN_OFF) Checked(false);
    }

    void OnTimer(const FrTimerMsg* timer) override
    {
        ED_ASSERT_MSG(timer != nullptr && timer->id == kTimerId, "UiCtlHideUi: unknown timer");
        // Stop does not kill the timer, so it can still fire after the button was unchecked; the
        // countdown must not start then.
        if (UiCtlArtQuery(frame, CTL_BTN_MSG_GET_CHECK) == 0) return;
        // The countdown runs upward from -10 to 0.
        m_countdown = -float(UI_CTL_HIDE_UI_COUNTDOWN);
        SetCaption(UiCtlHideUiCaption(UI_CTL_HIDE_UI_COUNTDOWN));
        FrRegisterMsg(frame, FR_MSG_TIME);
    }

    void OnTime(uintptr_t arg) override
    {
        const float step = arg != 0 ? *reinterpret_cast<const float*>(arg) : 0.0f;
        // Comparing whole seconds limits caption changes to one per second. Going from -9.01 to
        // -8.99 moves the floor from -10 to -9, and the caption shows 9; a step from -9.9 to -9.5
        // changes nothing.
        const float before = std::floor(m_countdown);
        m_countdown += step;
        const float now = std::floor(m_countdown);
        if (now == before) return;
        SetCaption(UiCtlHideUiCaption(uint32_t(std::fabs(now))));
        // The end is tested as "no longer negative", so a long step that jumps past zero still
        // ends the countdown.
        if (now < 0) return;
        // Stop unregisters the time message, so the count does not go on while the interface is
        // hidden.
        Stop();
        Hide();
    }

    // Checked (start waiting for the countdown) or unchecked (stop).
    void Checked(bool on)
    {
        if (on) {
            Listen(true);
            Restart();
        } else {
            Stop();
            Listen(false);
        }
    }

    // A key or mouse event: everything shown again, the wait starts over.
    void Input()
    {
        Stop();
        Show();
        Restart();
    }

private:
    void SetCaption(EncodedText text) { FrSendMsg(frame, CTL_BTN_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), nullptr); }

    void Restart()
    {
        // Killing the timer first makes each input start a full second anew.
        FrKillTimer(frame, kTimerId);
        FrSetTimer(frame, kTimerId, kWait);
    }

    void Stop()
    {
        // Also runs when no countdown is going, for instance on input during the first second; the
        // caption is then simply set to the plain text again.
        FrUnregisterMsg(frame, FR_MSG_TIME);
        SetCaption(TextEncodeId(UI_CTL_HIDE_UI_TEXT_ID));
    }

    // The interface and the cursor are counted switches: each state change
    // moves them once.
    void Hide()
    {
        if (!m_shown) return;
        m_shown = false;
        FrShowInterface(0);
        FrShowCursor(0);
    }
    void Show()
    {
        if (m_shown) return;
        m_shown = true;
        FrShowInterface(1);
        FrShowCursor(1);
    }

    void Listen(bool on)
    {
        // Checking can be reported twice, by the set-check message and by a notification, and
        // OnDetach always calls this. The test keeps each handler registered once at most.
        if (on == m_listening) return;
        m_listening = on;
        for (const uint32_t type : kInputEvents) {
            if (on)
                EvtRegisterHandler(type, OnInput, 0);
            else
                EvtUnregisterHandler(type, OnInput);
        }
    }

    float m_countdown = 0;
    // Starts true, as nothing has been hidden yet. OnDetach's Show then does not move the counted
    // switches for a button that never hid anything.
    bool m_shown = true;
    bool m_listening = false;
};

void OnInput(const EvtEvent*, const void*)
{
    ED_ASSERT_MSG(g_current != nullptr, "UiCtlHideUi: input without a button");
    g_current->Input();
}

// The hover fade: one word, the frame.
class HoverFade : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*) override
    {
        // The frame starts dimmed even if the mouse is already over it; only a later hover change
        // can fade it in.
        FrSetAlpha(frame, kDim);
        FrRegisterMsg(frame, FR_MSG_HOVER_FRAME);
    }
    void OnDetach() override {}

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t*)
    {
        if (record->message != FR_MSG_HOVER_FRAME || arg == 0) return false;
        // {new frame, old frame}
        const auto* const change = reinterpret_cast<const HFrame*>(arg);
        // Moving between two descendants gives true for both, so no fade starts. Coming from
        // outside to a child gives true and false, and the frame fades from 0.7 to 1.
        const bool now = FrIsDescendant(frame, change[0]) != 0;
        const bool before = FrIsDescendant(frame, change[1]) != 0;
        if (now != before) FrFadeAlpha(frame, 0, now ? kDim : 1.0f, now ? 1.0f : kDim, kFade);
        // Reported as unhandled so that the message travels on.
        return false;
    }

private:
    static constexpr float kDim = 0.7f;
    static constexpr float kFade = 0.2f;
};

} // namespace

EncodedText UiCtlHideUiCaption(uint32_t remaining)
{
    static constexpr uint16_t kBlank[] = {3, u' ', 1, 0};
    UiClock clock;
    UiClockSet(&clock, remaining);
    return TextConcat(TextConcat(TextEncodeId(UI_CTL_HIDE_UI_TEXT_ID), kBlank), UiClockText(&clock));
}

HFrame UiCtlHideUiCurrent()
{
    return g_current != nullptr ? g_current->frame : 0;
}

uint32_t UiCtlHideUi(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Setting the checked state without notification starts or stops as the
    // notifications do.
    if (record->message == CTL_BTN_MSG_SET_CHECK && record->param != nullptr && *record->param != 0) {
        // The base sets the check first, and that call may end with the frame destroyed, so the
        // frame is tested before its instance is fetched.
        const uint32_t result = FrCallBaseProc(record, arg, out);
        if (FrIsValid(record->frame) != 0) UiCtlInstance<HideUi>::Get(record)->Checked(arg != 0);
        return result;
    }
    return UiCtlInstance<HideUi>::Proc(record, arg, out);
}

uint32_t UiCtlHoverFadeProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<HoverFade>::Proc(record, arg, out);
}
