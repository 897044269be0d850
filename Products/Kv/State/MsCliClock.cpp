// The mission clock: at most one, counting up or down from a limit on the
// millisecond clock; while it runs it holds its start time, when stopped
// its elapsed time.
#include "Products/Kv/State/MsCliApi.h"

#include "Base/rtl/Time.h"
#include "Products/Kv/State/MsCliInt.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"

namespace {

void BroadcastClock(const MsCliClock& clock)
{
    const StateMsgClock arg {clock.flags & 1, (clock.flags >> 1) & 1, clock.text.c_str()};
    StateMsgSend<UI_MSG_CLOCK>(arg);
}

// The last time step's clock value (main context).
float g_stepClock = 0.0f;

} // namespace

void MsCliSetClock(float value) { g_stepClock = value; }

float MsCliGetStepClock() { return g_stepClock; }

uint32_t MsCliGetClockValue(uint32_t* out)
{
    *out = 0;
    const MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr || !ctx->clock)
        return 0;
    const MsCliClock& clock = *ctx->clock;
    const uint32_t elapsed = (clock.flags & MSCLI_CLOCK_RUNNING) ? TimeGetMs() - clock.time : clock.time;
    if (clock.limit != 0)
        *out = elapsed < clock.limit ? clock.limit - elapsed : 0;
    else
        *out = elapsed;
    return 1;
}

void MsCliClockRemove(MsCliContext* ctx)
{
    if (!ctx->clock)
        return;
    ctx->clock.reset();
    StateMsgSend<UI_MSG_CLOCK_GONE>();
}

void MsCliClockSetElapsed(MsCliContext* ctx, uint32_t value)
{
    if (!ctx->clock)
        return;
    MsCliClock& clock = *ctx->clock;
    if (clock.flags & MSCLI_CLOCK_RUNNING) {
        // The elapsed time is only ever pulled back to the server's value:
        // a later start time than the stored one.
        const uint32_t start = TimeGetMs() - value;
        if (int32_t(start - clock.time) <= 0)
            return;
        clock.time = start;
    } else {
        if (value == clock.time)
            return;
        clock.time = value;
    }
    BroadcastClock(clock);
}

void MsCliClockStart(MsCliContext* ctx, const char16_t* text, uint32_t flags, uint32_t elapsed, uint32_t limit)
{
    if (ctx->clock) {
        StateMsgSend<UI_MSG_CLOCK_GONE>();
        ctx->clock.reset();
    }
    auto clock = std::make_unique<MsCliClock>();
    clock->limit = limit;
    clock->flags = (flags & 0xff) | MSCLI_CLOCK_RUNNING;
    clock->time = TimeGetMs() - elapsed;
    clock->text = text != nullptr ? text : u"";
    ctx->clock = std::move(clock);
    BroadcastClock(*ctx->clock);
}

void MsCliClockStop(MsCliContext* ctx, uint32_t value)
{
    if (!ctx->clock)
        return;
    ctx->clock->time = value;
    ctx->clock->flags &= ~MSCLI_CLOCK_RUNNING;
}

void MsCliClockSetText(MsCliContext* ctx, const char16_t* text, uint32_t flag)
{
    if (!ctx->clock)
        return;
    if (flag != 0)
        ctx->clock->flags |= 1;
    else
        ctx->clock->flags &= ~1u;
    ctx->clock->text = text != nullptr ? text : u"";
    BroadcastClock(*ctx->clock);
}
