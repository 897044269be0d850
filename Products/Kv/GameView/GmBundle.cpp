// GmBundle: see the header. The panel's child 0 is the button, created
// disabled and transparent; the shown flag keeps a second "carries a bundle"
// from restarting the fade.
#include "Products/Kv/GameView/GmBundle.h"

#include <algorithm>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

constexpr uint32_t kButtonStyle = 0x8380;
constexpr uint32_t kCaption = 762;

struct CBundle : CtlInstanceOps {
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    bool shown = false;
};

// Moves the button between its two states. The flag changes even when the button is missing. A new
// fade begins from full or zero alpha, not from wherever a running fade stands.
void SetShown(CBundle* b, bool shown)
{
    if (shown == b->shown) return;
    b->shown = shown;
    const HFrame button = FrGetChildById(b->frame, 0);
    if (button == 0) return;
    // Enabling follows the state at once, not the fade, so a button that is fading out can no
    // longer be pressed.
    FrEnable(button, shown ? 1 : 0);
    FrFadeAlpha(button, 0, shown ? 0.0f : 1.0f, shown ? 1.0f : 0.0f, GM_BUNDLE_FADE);
}

void CBundle::OnAttach(const uintptr_t*)
{
    FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    // Disabled and transparent is the look that matches shown being false; SetShown returns early
    // on an equal state and would not correct a mismatch.
    const HFrame button = UiCtlBtnCreate(frame, kButtonStyle | FR_STYLE_DISABLED, 0, kCaption);
    if (FrIsValid(button) != 0)
        FrSetAlpha(button, 0);
    // Picks up a bundle carried before this panel existed, for which no broadcast will come. It
    // follows the button's creation because SetShown looks the button up.
    SetShown(this, CharCliGetAgentBundleItem(CharCliGetPlayerAgentId()) != 0);
    FrRegisterMsg(frame, UI_MSG_BUNDLE_EQUIPPED);
    FrRegisterMsg(frame, UI_MSG_BUNDLE_REMOVED);
}

// Its button's click, its measure and the bundle broadcasts end here,
// without the base.
bool CBundle::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    CBundle* const b = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_CHILD_NOTIFY:
        if (const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
            n != nullptr && n->childId == 0 && n->code == CTL_BTN_CLICKED)
            CharCliSendDropBundle();
        return true;
    case FR_MSG_MEASURE:
        return CtlOnMeasure(arg, [b](const FrMeasureMsg* m) {
            float button[2] = {0, 0};
            const float open[2] = {0, 0};   // unbounded
            if (const HFrame child = FrGetChildById(b->frame, 0); child != 0) FrMeasure(child, open, button);
            // The panel takes at least the offered width but just the button's height: offered 200
            // with a button of 120 by 24, it measures 200 by 24. Without a button the height is 0.
            m->size[0] = std::max(m->width, button[0]);
            m->size[1] = button[1];
        });
    case UI_MSG_BUNDLE_EQUIPPED:
        if (const StateMsgAgentItem* const m = FrUiArg<UI_MSG_BUNDLE_EQUIPPED>(arg);
            m != nullptr && m->agent == CharCliGetPlayerAgentId())
            SetShown(b, m->item != 0);
        return true;
    case UI_MSG_BUNDLE_REMOVED:
        if (const StateMsgAgent* const m = FrUiArg<UI_MSG_BUNDLE_REMOVED>(arg);
            m != nullptr && m->agent == CharCliGetPlayerAgentId())
            SetShown(b, false);
        return true;
    default:
        return false;
    }
}

} // namespace

uint32_t GmBundleProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CBundle>::Proc(record, arg, out);
}
