// GmCtlSkProgress: see the header.
//
// Children: 0 the skill icon (absent with style 0x400), 1-3 the glows of
// the completed and finished looks, 4 the styled progress bar. The bar
// fills over the activation time and tells the parent when its run ends
// (the base bar's notification 6, raised as 6).
#include "Products/Kv/GameView/GmCtlSkProgress.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlProgress.h"
#include "Products/Kv/GameView/GmScreen.h"
#include "Products/Kv/GameView/GmWinControls.h"
#include "Products/Kv/GameView/GmTipSkill.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlProgress.h"
#include "Products/Kv/Windows/Controls/GmCtlSkImage.h"


namespace {

// Works as a thin director over child frames: GmCtlSkProgressProc creates them on attach, then
// translates skill, time and outcome messages into messages for the bar and icon. Its own state is
// just the skill id and the screen-half flag, held in a CSkProgress behind the frame's param slot.
// Placement takes two steps: FR_MSG_PLACED updates the flag, and FR_MSG_CLIENT_SIZE runs Layout
// with it. Glows are separate frames with their own procedure, which fade without further help
// from the control.
constexpr int32_t kIcon = 0;
constexpr int32_t kGlowA = 1;
constexpr int32_t kGlowB = 2;
constexpr int32_t kGlowC = 3;
constexpr int32_t kBar = 4;
constexpr uint32_t kBarStyleLook = 3;   // the bar's look while it runs
constexpr uint32_t kSkillIconSetSkill = 81;

// Allocated on attach and freed on detach. Skill 0 means none was set yet, and upper starts false
// until a placement proves otherwise.
struct CSkProgress {
    HFrame frame = 0;
    uint32_t skill = 0;
    bool upper = false;
};

CSkProgress* ProgressOf(const FrMsgRecord* record)
{
    return CtlInstanceOf<CSkProgress>(record);
}

bool HasIcon(HFrame frame) { return FrTestStyle(frame, GMCTL_SKPROG_STYLE_NO_ICON) == 0; }

// Some callers pass the address of a local float as arg, so the bar must read it before FrSendMsg
// returns and must not keep the pointer.
void ToBar(HFrame frame, uint32_t message, uintptr_t arg)
{
    if (const HFrame bar = FrGetChildById(frame, kBar); bar != 0) FrSendMsg(bar, message, arg, nullptr);
}

// Destroying the old glow with the same id restarts the effect instead of stacking a second child.
// The new frame has no position of its own, so the size is invalidated to have Layout place it
// over the icon.
void Glow(HFrame frame, int32_t id, int32_t order, const GmCtlSkGlowParam* param)
{
    if (const HFrame old = FrGetChildById(frame, id); old != 0) FrDestroy(old);
    const HFrame glow = FrCreate(frame, 0, id, GmCtlSkGlowProc, reinterpret_cast<uintptr_t>(param), nullptr);
    FrSetOrder(glow, order);
    FrInvalidateSize(frame);
}

void Flash(HFrame frame)
{
    if (HasIcon(frame)) Glow(frame, kGlowA, 4, &GMCTL_SK_GLOW_A);
    ToBar(frame, UI_PROGRESS_MSG_76, 2);
    ToBar(frame, UI_PROGRESS_MSG_75, 0);
}

void Layout(CSkProgress* p, float w, float h)
{
    // With w 40, h 60, an icon and a bar 14 high, this yields side 40 and bar top 6, or bar top 60
    // when upper is set.
    float placed[5] = {};
    GmCtlSkProgressLayout(w, h, HasIcon(p->frame), GmCtlSkProgressBarHeight(p->frame), p->upper, placed);
    const float s = placed[0];
    const HFrame icon = FrGetChildById(p->frame, kIcon);
    if (icon != 0) {
        // Frame positions count from the bottom left: the icon's top edge
        // lies at the frame's top, so its bottom left is (0, 0).
        const float pos[2] = {0, 0};
        const float size[2] = {s, s};
        FrSetPos(icon, pos, size);
        for (const int32_t g : {kGlowA, kGlowB, kGlowC})
            if (const HFrame glow = FrGetChildById(p->frame, g); glow != 0) FrSetPos(glow, pos, size);
    }
    if (const HFrame bar = FrGetChildById(p->frame, kBar); bar != 0) {
        // Converts the distance from the top into a bottom-left position. In the 40 x 60 example,
        // 60 - 6 - 14 = 40 puts the bar right on the icon's upper edge; with upper, 60 - 60 - 14 =
        // -14 hangs it below the frame.
        const float pos[2] = {placed[1], h - placed[2] - placed[4]};
        const float size[2] = {placed[3], placed[4]};
        FrSetPos(bar, pos, size);
    }
    if (icon != 0) {
        // The icon's tip stands beside the bar: the offset from the icon's
        // top left to the bar's, to the bar's bottom when the bar hangs below.
        float offset[2] = {placed[1], placed[2] - (h - s)};
        // In the same example the offset is 6 - 20 = -14 without upper, and 60 - 20 + 14 = 54 with
        // it, which is the icon's 40 plus the bar's 14.
        if (p->upper) offset[1] += placed[4];
        FrSetTipParams(icon, 3, p->upper ? 3 : 10, offset);
    }
}

} // namespace

const GmCtlSkGlowParam GMCTL_SK_GLOW_A{155927, {8, 4, 8, 4}, 0.2f, 0.8f, 1.1f};
// B and C start together on an interruption: B peaks at 0.2 and is gone by 0.9, while C peaks at
// 1.3 and lasts until 3.8.
const GmCtlSkGlowParam GMCTL_SK_GLOW_B{155929, {8, 4, 8, 4}, 0.2f, 1.0f, 0.7f};
const GmCtlSkGlowParam GMCTL_SK_GLOW_C{155931, {8, 4, 8, 4}, 1.3f, 0.7f, 2.5f};

// Offers the bar no space, so the result is the height the bar asks for by itself.
float GmCtlSkProgressBarHeight(HFrame frame)
{
    const HFrame bar = FrGetChildById(frame, kBar);
    if (bar == 0) return 0;
    const float offered[2] = {0, 0};
    float measured[2] = {0, 0};
    FrMeasure(bar, offered, measured);
    return measured[1];
}

// The h > 0 test guards the division. For 200 x 40 with an icon and m = 14, the ratio 5 gives side
// 40 and a bar at x 40, top 13, 160 wide and 14 high. Only the wide case caps the bar at h; in the
// other its top can fall outside 0 to h.
void GmCtlSkProgressLayout(float w, float h, bool icon, float m, bool upper, float* out)
{
    const float s = icon ? std::min(w, h) : 0.0f;
    out[0] = s;
    if (h > 0 && w / h >= 1.2f) {
        const float hb = std::min(m, h);
        out[1] = s;
        out[2] = h / 2 - hb / 2;
        out[3] = w - s;
        out[4] = hb;
    } else {
        out[1] = 0;
        out[2] = upper ? h : h - s - m;
        out[3] = s;
        out[4] = m;
    }
}

// The param slot holds a borrowed pointer to the look record, not an allocation, so detach has
// nothing to free and the record must outlive the frame.
uint32_t GmCtlSkGlowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    auto** const slot = reinterpret_cast<const GmCtlSkGlowParam**>(record->param);
    switch (record->message) {
    case FR_MSG_ATTACH: {
        // On attach, arg points to a word that holds the creation parameter, hence the double
        // indirection.
        const auto* const param =
            arg != 0 ? reinterpret_cast<const GmCtlSkGlowParam*>(*reinterpret_cast<const uintptr_t*>(arg)) : nullptr;
        ED_ASSERT_MSG(param != nullptr, "GmCtlSkGlow: created without its look");
        *slot = param;
        FrSetMouseFlags(record->frame, 0, 0xFFFFFFFFu);
        FrFadeAlpha(record->frame, FR_FADE_FROM_START, 0, param->peak, param->fadeIn);
        // The timer fires when the fade-in ends. With an infinite fadeOut no timer is set and the
        // glow stays at its peak.
        if (!std::isinf(param->fadeOut)) FrSetTimer(record->frame, 0, param->fadeIn);
        break;
    }
    case FR_MSG_TIMER:
        if (*slot != nullptr) {
            // Killing the timer makes the fade-out happen once; a further tick would start it
            // again. Fading from the current alpha avoids a jump if the peak was not quite
            // reached.
            FrKillTimer(record->frame, 0);
            FrFadeAlpha(record->frame, 0, FrGetAlpha(record->frame), 0, (*slot)->fadeOut);
        }
        return 0;
    case FR_MSG_BUILD:
        if (*slot != nullptr) {
            float pos[2], size[2], parent[2];
            uint32_t flags = 0;
            FrGetGeometry(record->frame, pos, size, parent, &flags);
            const float rect[4] = {0, 0, size[0], size[1]};
            const uint32_t texSize[2] = {16, 16};
            FrAddTextureBorderEx(record->frame, rect, (*slot)->insets, UiCtlArtName((*slot)->texture).text, texSize,
                                 4, 0, 5, nullptr);
        }
        break;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

// The instance pointer is read before the switch, so it is not yet valid during attach, and cases
// that may run without an instance test it for null.
uint32_t GmCtlSkProgressProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    CSkProgress* const p = ProgressOf(record);
    switch (record->message) {
    case FR_MSG_ATTACH: {
        auto* const n = new CSkProgress;
        *record->param = reinterpret_cast<uintptr_t>(n);
        n->frame = record->frame;
        FrSetMouseFlags(record->frame, 0, 0xFFFFFFFFu);
        if (HasIcon(record->frame)) {
            const HFrame icon =
                FrCreate(record->frame, 256, kIcon, GmSkImageProc(), 0, nullptr);
            FrSetOrder(icon, 1);
        }
        const HFrame bar = FrCreate(record->frame, 256, kBar, UiCtlProgressStyledProc, 0, nullptr);
        FrSetOrder(bar, 0);
        FrSetMouseFlags(bar, 0, 0xFFFFFFFFu);
        FrSendMsg(bar, UI_PROGRESS_MSG_76, kBarStyleLook, nullptr);
        break;
    }
    case FR_MSG_DETACH:
        delete p;
        *record->param = 0;
        break;
    case FR_MSG_CHILD_NOTIFY:
        if (arg != 0) {
            const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
            // Code 5 from any child goes up renumbered as 7, while the run-out code passes only
            // when the bar sent it. Other codes stop here, since returning 0 skips the base
            // procedure.
            if (n->code == 5) FrNotifyParent(record->frame, 7, n->arg, n->data);
            else if (n->code == GMCTL_SKPROG_NOTIFY_RUN_OUT && n->childId == kBar)
                FrNotifyParent(record->frame, GMCTL_SKPROG_NOTIFY_RUN_OUT, n->arg, n->data);
            return 0;
        }
        break;
    case FR_MSG_PLACED:
        if (p != nullptr && arg != 0) {
            const auto* const rect = reinterpret_cast<const float*>(arg);
            const float centre[2] = {rect[2] / 2, rect[3] / 2};
            float mapped[2], rootSize[2];
            GmScreenPoint(record->frame, centre, mapped, rootSize);
            // Vertical positions grow upwards, so a larger value is the upper half: with a root
            // 768 high, a centre at 500 exceeds 384 and sets the flag. The size is invalidated
            // only when the flag flips, so moves within one half cause no new layout.
            const bool upper = mapped[1] > rootSize[1] / 2;
            if (upper != p->upper) {
                p->upper = upper;
                FrInvalidateSize(record->frame);
            }
        }
        break;
    case FR_MSG_CLIENT_SIZE:
        if (p != nullptr && arg != 0) {
            const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
            Layout(p, size->width, size->height);
        }
        break;
    case GMCTL_SKPROG_MSG_COMPLETED:
        Flash(record->frame);
        return 0;
    case GMCTL_SKPROG_MSG_FULL:
        Flash(record->frame);
        // A maximum of 1 with a value of 1 shows a full bar whatever time was set before.
        ToBar(record->frame, CTL_PROGRESS_MSG_SET_MAX, 1);
        ToBar(record->frame, CTL_PROGRESS_MSG_SET_VALUE, 1);
        return 0;
    case GMCTL_SKPROG_MSG_INTERRUPTED: {
        // Speed 0 freezes the bar at the value it has reached, which neither the maximum nor the
        // value is reset to change.
        const float stop = 0;
        ToBar(record->frame, CTL_PROGRESS_MSG_SET_SPEED, reinterpret_cast<uintptr_t>(&stop));
        if (HasIcon(record->frame)) {
            Glow(record->frame, kGlowB, 3, &GMCTL_SK_GLOW_B);
            Glow(record->frame, kGlowC, 2, &GMCTL_SK_GLOW_C);
        }
        ToBar(record->frame, UI_PROGRESS_MSG_76, 0);
        ToBar(record->frame, UI_PROGRESS_MSG_74, 0);
        return 0;
    }
    case GMCTL_SKPROG_MSG_GET_SKILL:
        ED_ASSERT_MSG(out != nullptr, "GmCtlSkProgress: message 67 without an answer word");
        *static_cast<uint32_t*>(out) = p != nullptr ? p->skill : 0;
        return 0;
    case GMCTL_SKPROG_MSG_SKILL:
        // Repeating the current skill does nothing, so the icon, tip and caption are not rebuilt.
        // An id beyond the table has no record, which clears the caption, yet it is still stored
        // and returned by the get message.
        if (p != nullptr && arg != p->skill) {
            const auto skill = uint32_t(arg);
            const ConstSkillRecord* const r = skill < CONST_SKILL_COUNT ? ConstGetSkill(skill) : nullptr;
            if (HasIcon(record->frame)) {
                const HFrame icon = FrGetChildById(record->frame, kIcon);
                ED_ASSERT_MSG(icon != 0, "GmCtlSkProgress: the icon child is missing");
                FrSendMsg(icon, kSkillIconSetSkill, skill, nullptr);
                // A skill beyond the table (outside data) gets no tip.
                if (r != nullptr && skill != 0) {
                    const GmTipSkillParam tip{skill, 0, 1, 0, 0};
                    FrSetTip(icon, 0, GmTipSkillProc, &tip, sizeof tip);
                }
            }
            ToBar(record->frame, CTL_PROGRESS_MSG_SET_CAPTION,
                  r != nullptr ? reinterpret_cast<uintptr_t>(TextEncodeId(r->name)) : 0);
            p->skill = skill;
        }
        return 0;
    case GMCTL_SKPROG_MSG_TIME:
        if (arg != 0) {
            const float d = *reinterpret_cast<const float*>(arg);
            // Outside data: a negative or non-finite time runs as an instant bar.
            const float ms = std::isfinite(d) && d > 0 ? std::ceil(d * 1000.0f) : 0.0f;
            const float speed = 1000.0f;
            // The maximum is in thousandths and the speed is 1000, so 1.5 becomes 1500 and runs
            // for 1.5 again. The cap keeps huge times, even ones that overflow to infinity, within
            // 32 bits.
            ToBar(record->frame, CTL_PROGRESS_MSG_SET_MAX, uintptr_t(std::min(ms, 4.0e9f)));
            ToBar(record->frame, CTL_PROGRESS_MSG_SET_VALUE, 0);
            ToBar(record->frame, CTL_PROGRESS_MSG_SET_SPEED, reinterpret_cast<uintptr_t>(&speed));
            // Restores the running look, because an earlier completion or interruption leaves the
            // bar in look 2 or 0.
            ToBar(record->frame, UI_PROGRESS_MSG_76, kBarStyleLook);
        }
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
