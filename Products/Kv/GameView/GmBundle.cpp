// GmBundle: see the header. The panel's child 0 is the button, created
// disabled and transparent; the shown flag keeps a second "carries a bundle"
// from restarting the fade.
#include "Products/Kv/GameView/GmBundle.h"

#include <algorithm>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

constexpr uint32_t kButtonStyle = 0x8380;
constexpr uint32_t kCaption = 762;

struct CBundle {
    HFrame frame = 0;
    bool shown = false;
};

CBundle* Of(const FrMsgRecord* record)
{
    return CtlInstanceOf<CBundle>(record);
}

void SetShown(CBundle* b, bool shown)
{
    if (shown == b->shown) return;
    b->shown = shown;
    const HFrame button = FrGetChildById(b->frame, 0);
    if (button == 0) return;
    FrEnable(button, shown ? 1 : 0);
    FrFadeAlpha(button, 0, shown ? 0.0f : 1.0f, shown ? 1.0f : 0.0f, GM_BUNDLE_FADE);
}

void Create(const FrMsgRecord* record)
{
    auto* const b = new CBundle;
    *record->param = reinterpret_cast<uintptr_t>(b);
    b->frame = record->frame;
    FrSetMouseFlags(record->frame, 0, 0xFFFFFFFFu);
    const HFrame button = UiCtlBtnCreate(record->frame, kButtonStyle | FR_STYLE_DISABLED, 0, kCaption);
    if (FrIsValid(button) != 0)
        FrSetAlpha(button, 0);
    SetShown(b, CharCliGetAgentBundleItem(CharCliGetPlayerAgentId()) != 0);
    FrRegisterMsg(record->frame, UI_MSG_BUNDLE_EQUIPPED);
    FrRegisterMsg(record->frame, UI_MSG_BUNDLE_REMOVED);
}

} // namespace

uint32_t GmBundleProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH:
        Create(record);
        break;
    case FR_MSG_DETACH:
        if (CBundle* const b = Of(record); b != nullptr) {
            delete b;
            *record->param = 0;
        }
        break;
    default:
        break;
    }
    CBundle* const b = Of(record);
    if (b == nullptr) return FrCallBaseProc(record, arg, out);
    switch (record->message) {
    case FR_MSG_CHILD_NOTIFY:
        if (const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
            n != nullptr && n->childId == 0 && n->code == CTL_BTN_CLICKED)
            CharCliSendDropBundle();
        return 0;
    case FR_MSG_MEASURE: {
        const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (measure == nullptr || measure->size == nullptr) break;
        float button[2] = {0, 0};
        const float open[2] = {0, 0};   // unbounded
        if (const HFrame child = FrGetChildById(record->frame, 0); child != 0) FrMeasure(child, open, button);
        measure->size[0] = std::max(measure->width, button[0]);
        measure->size[1] = button[1];
        return 0;
    }
    case UI_MSG_BUNDLE_EQUIPPED:
        if (const StateMsgAgentItem* const m = FrUiArg<UI_MSG_BUNDLE_EQUIPPED>(arg);
            m != nullptr && m->agent == CharCliGetPlayerAgentId())
            SetShown(b, m->item != 0);
        return 0;
    case UI_MSG_BUNDLE_REMOVED:
        if (const StateMsgAgent* const m = FrUiArg<UI_MSG_BUNDLE_REMOVED>(arg);
            m != nullptr && m->agent == CharCliGetPlayerAgentId())
            SetShown(b, false);
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
