// GmLevelProgress: see the header.
//
// The experience total and the level table come from the character client;
// a total outside the range the table gives (it cannot happen with the
// built table, but the total is the server's) is clamped into the bar
// rather than asserted.
#include "Products/Kv/GameView/GmLevelProgress.h"

#include <algorithm>

#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Products/Kv/GameView/GmChat.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlProgressStat.h"

namespace {

// Shows the player's experience within the current level on a bar, with a button beside it while a
// preference is set. Refresh pulls the totals from the character client, and GmLevelProgressValue
// reduces them to a value and a maximum. Clicks and broadcasts change the preference, and the
// preference's own broadcast creates or destroys the button, so the preference is the one record
// of whether the button should stand. Placed derives the orientation and the halves of the parent,
// which PlaceButton needs to pick a side at the next layout.
constexpr uint32_t kBarStyle = 0x4080;
constexpr uint32_t kBarMouseFlags = 0x11;
constexpr uint32_t kBarKind = 4;
constexpr uint32_t kButtonStyle = 0x8120;
constexpr uint32_t kButtonText = 822;
constexpr uint32_t kCaptionText = 821;
constexpr uint32_t kTotalXp = 0;
constexpr uint32_t kTotalShown = 9;
constexpr uint32_t kCallOutKind = 2;
constexpr uint32_t kNoLevel = 0xFFFFFFFFu;
constexpr float kThickness = 0.08f;
constexpr float kMinThickness = 4.0f;

// Every message goes on to the base after the bar's own handling.
struct CLevelProgress : CtlInstanceOps {
    void OnAttach(const uintptr_t* param) override;
    void OnChildNotify(const FrNotifyRecord* notify) override;
    void OnPlaced(uintptr_t) override;
    void OnClientSize(uintptr_t arg) override;
    void OnMeasure(uintptr_t arg) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    bool vertical = false;
    bool flagA = false;   // the centre is in the lower half of the parent
    bool flagB = false;   // the centre is in the right half of the parent
};

void CreateButton(CLevelProgress* l)
{
    // The preference is set again when total 9 changes, so the button may already stand; a second
    // one under the same child id must not be made.
    if (FrGetChildById(l->frame, GMLEVEL_CHILD_BUTTON) != 0) return;
    FrCreate(l->frame, kButtonStyle, GMLEVEL_CHILD_BUTTON, CtlTextBtnProc,
             reinterpret_cast<uintptr_t>(TextEncodeId(kButtonText)), nullptr);
    FrRequestLayout(l->frame);
}

void DestroyButton(CLevelProgress* l)
{
    if (const HFrame button = FrGetChildById(l->frame, GMLEVEL_CHILD_BUTTON); button != 0) FrDestroy(button);
}

void Refresh(CLevelProgress* l, bool withText)
{
    const HFrame bar = FrGetChildById(l->frame, GMLEVEL_CHILD_BAR);
    if (bar == 0) return;
    const uint32_t xp = CharCliGetCharTotal(kTotalXp);
    uint32_t start = 0, next = 0;
    CharCliGetLevelXpRange(xp, &start, &next);
    const GmLevelBarValue v = GmLevelProgressValue(xp, start, next);
    FrSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, v.maximum, nullptr);
    FrSendMsg(bar, CTL_PROGRESS_MSG_SET_VALUE, v.value, nullptr);
    if (withText) {
        const TextParam total = TextParam::Number(1, CharCliGetCharTotal(kTotalShown));
        FrSendMsg(bar, CTL_PROGRESS_MSG_SET_CAPTION,
                  reinterpret_cast<uintptr_t>(TextEncodeIdPairs(kCaptionText, &total, 1)), nullptr);
    }
}

void Placed(CLevelProgress* l)
{
    float pos[2], size[2], parentSize[2];
    uint32_t anchors = 0;
    FrGetGeometry(l->frame, pos, size, parentSize, &anchors);
    const bool vertical = size[1] > size[0];
    // y grows upwards, so a centre below half the parent's height is in the lower half. In a 1000
    // x 800 parent, a 300 x 20 bar at (600, 40) has its centre at (750, 50): horizontal, with
    // flagA and flagB both true.
    const bool flagA = pos[1] + size[1] * 0.5f < parentSize[1] * 0.5f;
    const bool flagB = pos[0] + size[0] * 0.5f > parentSize[0] * 0.5f;
    // An unchanged result ends here; otherwise the layout requested below could place the frame
    // again and ask for the next layout without end.
    if (vertical == l->vertical && flagA == l->flagA && flagB == l->flagB) return;
    l->vertical = vertical;
    l->flagA = flagA;
    l->flagB = flagB;
    FrInvalidateSize(l->frame);
    FrRequestLayout(l->frame);
}

void PlaceButton(CLevelProgress* l, float w, float h)
{
    const HFrame button = FrGetChildById(l->frame, GMLEVEL_CHILD_BUTTON);
    if (button == 0) return;
    const float offered[2] = {w, h};
    float measured[2] = {0, 0};
    FrMeasure(button, offered, measured);
    float bw = measured[0];
    const float bh = measured[1];
    // A horizontal bar stretches a narrower button to its own width. A wider one keeps its width
    // and is lined up with the bar's edge on the outer side: with w 200 and bw 260 in the right
    // half, x is -60, so the button reaches inwards.
    if (!l->vertical && bw <= w) bw = w;
    const float x = l->vertical ? (w - bw) / 2 : (l->flagB ? w - bw : 0);
    // One unit outside the bar: with h 16 and bh 20, y is 17 in the lower half and -21 in the
    // upper.
    const float y = l->flagA ? h + 1 : -bh - 1;
    const float at[2] = {x, y};
    const float extent[2] = {bw, bh};
    FrSetPos(button, at, extent);
}

void OnNotify(CLevelProgress* l, const FrNotifyRecord* n)
{
    if (n == nullptr) return;
    if (n->childId == GMLEVEL_CHILD_BUTTON && n->code == 6) {
        // The parent is told first, while the button still stands; clearing the preference then
        // leads to DestroyButton through PREF_MSG_FLAG.
        FrNotifyParent(l->frame, 6, 0, 0);
        PrefSetFlag(GMLEVEL_PREF_BUTTON, 0);
        return;
    }
    if (n->childId == GMLEVEL_CHILD_BAR && n->code == FR_NOTIFY_MOUSE_DOWN) {
        // Only the first button's press.
        const auto* const press = reinterpret_cast<const FrMouseRecord*>(n->arg);
        if (press != nullptr && press->button != 0) return;
        const uint32_t agent = CharCliGetPlayerAgentId();
        if (agent != 0 && AvExists(agent)) AvSelectSetFirst(agent);
        if (GmChatIsAction148Held()) CharCliSendRequest27(kCallOutKind, agent);
    }
}

} // namespace

GmLevelBarValue GmLevelProgressValue(uint32_t xp, uint32_t start, uint32_t next)
{
    // Without this case 0xFFFFFFFF would serve as a real limit and the bar would look almost
    // empty.
    if (next == kNoLevel) return {1, 1};
    // An empty or reversed range would give a maximum of 0 or wrap the unsigned subtraction, and
    // std::clamp needs a lower bound not above the upper.
    if (next <= start) return {1, 1};
    // For start 2000 and next 4600, a total of 3000 gives {1000, 2600}, 1500 gives {0, 2600} and
    // 5000 a full {2600, 2600}.
    const uint32_t clamped = std::clamp(xp, start, next);
    return {clamped - start, next - start};
}

void GmLevelProgressMeasure(float w, float h, float* size)
{
    // The same test as in Placed, so a square counts as horizontal in both. An offer of 300 x 100
    // gives 300 x 24, 300 x 10 stays 300 x 10, and 40 x 20 gives 40 x 4, because 3.2 is below the
    // minimum.
    if (h > w) {
        size[0] = std::max(kMinThickness, std::min(kThickness * h, w));
        size[1] = h;
    } else {
        size[0] = w;
        size[1] = std::max(kMinThickness, std::min(kThickness * w, h));
    }
}

namespace {

void CLevelProgress::OnAttach(const uintptr_t*)
{
    FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    const HFrame bar = FrCreate(frame, kBarStyle, GMLEVEL_CHILD_BAR, UiCtlProgressStatProc, 0, nullptr);
    if (bar != 0) {
        FrSetMouseFlags(bar, kBarMouseFlags, 0);
        FrSendMsg(bar, UI_PROGRESS_STAT_TYPE, kBarKind, nullptr);
    }
    // Read directly, since the broadcast registered below reports later changes and not the state
    // at attachment.
    if (PrefGetFlag(GMLEVEL_PREF_BUTTON) != 0) CreateButton(this);
    Refresh(this, true);
    FrRegisterMsg(frame, UI_MSG_ATTRIB_POINTS);
    FrRegisterMsg(frame, UI_MSG_TOTAL);
    FrRegisterMsg(frame, PREF_MSG_FLAG);
}

void CLevelProgress::OnChildNotify(const FrNotifyRecord* notify) { OnNotify(this, notify); }

void CLevelProgress::OnPlaced(uintptr_t) { Placed(this); }

void CLevelProgress::OnClientSize(uintptr_t arg)
{
    CtlOnClientSize(arg, [this](float w, float h) { PlaceButton(this, w, h); });
}

// Answered here and, like every message, passed on to the base.
void CLevelProgress::OnMeasure(uintptr_t arg)
{
    CtlOnMeasure(arg, [](const FrMeasureMsg* m) { GmLevelProgressMeasure(m->width, m->height, m->size); });
}

// The broadcasts, each then passed on to the base.
bool CLevelProgress::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t*)
{
    CLevelProgress* const l = this;
    switch (record->message) {
    case UI_MSG_ATTRIB_POINTS: {
        // {agent, points}: the points spent to nothing retire the button.
        const StateMsgAgentValue* const points = FrUiArg<UI_MSG_ATTRIB_POINTS>(arg);
        if (points != nullptr && points->value == 0) PrefSetFlag(GMLEVEL_PREF_BUTTON, 0);
        break;
    }
    case UI_MSG_TOTAL:
        // Total 9 rewrites the caption and brings the button back; a change of experience just
        // moves the bar.
        if (const uint32_t total = FrUiArg<UI_MSG_TOTAL>(arg); total == kTotalShown) {
            Refresh(l, true);
            PrefSetFlag(GMLEVEL_PREF_BUTTON, 1);
        } else if (total == kTotalXp) {
            Refresh(l, false);
        }
        break;
    case PREF_MSG_FLAG: {
        const auto* const pref = FrUiArg<PREF_MSG_FLAG>(arg);
        if (pref != nullptr && pref->index == GMLEVEL_PREF_BUTTON) {
            if (pref->value != 0) CreateButton(l);
            else DestroyButton(l);
        }
        break;
    }
    default:
        break;
    }
    return false;
}

} // namespace

uint32_t GmLevelProgressProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CLevelProgress>::Proc(record, arg, out);
}
