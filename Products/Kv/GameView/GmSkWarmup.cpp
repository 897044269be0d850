// GmSkWarmup: see the header.
//
// The records come from the avatars' broadcasts; a missing record is
// ignored. A bar's run-out (notification 6) is taken from every bar id of
// the range, the last one (0x1FFFFFF) included, so that bar too fades away
// after its run.
#include "Products/Kv/GameView/GmSkWarmup.h"

#include <algorithm>

#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Products/Kv/GameView/GmCtlSkProgress.h"
#include "Products/Kv/State/CharCliApi.h"

namespace {

// Shows the player's longer activations as bars that run once and fade out. A start advances the
// current id and creates a bar under it; a completion or interruption marks the bar with the
// current id and moves on, while a bar's own run-out only starts its fade. The current id is the
// one link between a start and its end, so the end has to arrive before the next start to find its
// bar.
constexpr uint32_t kBarStyle = 0x480;
constexpr uint32_t kNotifyRunOut = GMCTL_SKPROG_NOTIFY_RUN_OUT;
constexpr float kFadeIn = 1.0f;
constexpr float kFadeOut = 1.0f;
constexpr float kFadeInterrupted = 2.0f;
constexpr float kMinHeight = 20.0f;
constexpr float kHeightShare = 0.08f;

struct CSkWarmup : CtlInstanceOps {
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    uint32_t current = GMSK_WARMUP_FIRST_ID;
    int32_t order = 0;
};

bool IsBar(int32_t id) { return id >= int32_t(GMSK_WARMUP_FIRST_ID) && id <= int32_t(GMSK_WARMUP_LAST_ID); }

void FadeOut(HFrame bar, float seconds) { FrFadeAlpha(bar, FR_FADE_FROM_START | FR_FADE_DESTROY, 1, 0, seconds); }

void Started(CSkWarmup* w, const GmSkActivation* r)
{
    // The negated comparison also refuses a NaN time. Exactly 1.5 s still gets a bar, 1.4 s none.
    if (r == nullptr || r->agent != CharCliGetPlayerAgentId() || !(r->seconds >= GMSK_WARMUP_MIN_SECONDS)) return;
    // Advanced before use, so the first bar gets 0x1000001; its end moves the id to 0x1000002, and
    // the next bar gets 0x1000003.
    w->current = GmSkWarmupNextId(w->current);
    if (const HFrame old = FrGetChildById(w->frame, int32_t(w->current)); old != 0) FrDestroy(old);
    const HFrame bar = FrCreate(w->frame, kBarStyle, int32_t(w->current), GmCtlSkProgressProc, 0, nullptr);
    FrSendMsg(bar, GMCTL_SKPROG_MSG_SKILL, r->skill, nullptr);
    const float seconds = r->seconds;
    FrSendMsg(bar, GMCTL_SKPROG_MSG_TIME, reinterpret_cast<uintptr_t>(&seconds), nullptr);
    FrSetOrder(bar, w->order++);
    FrFadeAlpha(bar, FR_FADE_FROM_START, 0, 1, kFadeIn);
}

// The end of an activation {agent, skill}.
void Ended(CSkWarmup* w, const FrUiWords<2>* r, bool interrupted)
{
    if (r == nullptr || r->w[0] != CharCliGetPlayerAgentId()) return;
    const HFrame bar = FrGetChildById(w->frame, int32_t(w->current));
    if (bar == 0) return;
    FrSendMsg(bar, interrupted ? GMCTL_SKPROG_MSG_INTERRUPTED : GMCTL_SKPROG_MSG_COMPLETED, 0, nullptr);
    FadeOut(bar, interrupted ? kFadeInterrupted : kFadeOut);
    // The bar lives on while it fades; moving on keeps a second end message from marking it again.
    w->current = GmSkWarmupNextId(w->current);
}

} // namespace

uint32_t GmSkWarmupNextId(uint32_t id) { return id >= GMSK_WARMUP_LAST_ID || id < GMSK_WARMUP_FIRST_ID ? GMSK_WARMUP_FIRST_ID : id + 1; }

uint32_t GmSkWarmupCurrentId(HFrame panel)
{
    uint32_t id = 0;
    FrSendMsg(panel, FR_MSG_CONTROL, 0, &id);
    return id;
}

namespace {

void CSkWarmup::OnAttach(const uintptr_t*)
{
    FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    FrRegisterMsg(frame, GMSK_MSG_ACTIVATION_DONE);
    FrRegisterMsg(frame, GMSK_MSG_ACTIVATION_INTERRUPTED);
    FrRegisterMsg(frame, GMSK_MSG_ACTIVATION_START);
}

// The current id and the measure end here; the rest goes on to the base.
bool CSkWarmup::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CSkWarmup* const w = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_CONTROL:
        if (out != nullptr) *static_cast<uint32_t*>(out) = w->current;
        return true;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
        // The current id stays as it is, so a completion arriving during this fade still finds the
        // bar and marks it.
        if (n != nullptr && n->code == kNotifyRunOut && IsBar(n->childId)) FadeOut(n->frame, kFadeOut);
        return false;
    }
    case FR_MSG_MEASURE:
        return CtlOnMeasure(arg, [](const FrMeasureMsg* m) {
            m->size[0] = m->width;
            // The height is 8 % of the width, limited by the height on offer, but at least 20: a
            // width of 300 gives 24, 200 gives 20 rather than 16, and an offered height of 10
            // still gives 20.
            m->size[1] = std::max(kMinHeight, std::min(m->width * kHeightShare, m->height));
        });
    case GMSK_MSG_ACTIVATION_START:
        Started(w, FrUiArg<GMSK_MSG_ACTIVATION_START>(arg));
        return false;
    case GMSK_MSG_ACTIVATION_DONE:
        Ended(w, FrUiArg<GMSK_MSG_ACTIVATION_DONE>(arg), false);
        return false;
    case GMSK_MSG_ACTIVATION_INTERRUPTED:
        Ended(w, FrUiArg<GMSK_MSG_ACTIVATION_INTERRUPTED>(arg), true);
        return false;
    default:
        return false;
    }
}

} // namespace

uint32_t GmSkWarmupProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CSkWarmup>::Proc(record, arg, out);
}
