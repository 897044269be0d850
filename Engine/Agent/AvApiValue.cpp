// AvApiValue: the agent-value operations of the character avatar's two
// shown bars: kinds 33/34 set a bar's value, 41/42 its maximum and 43/44
// its rate. The character client hands the pool of the kind pair as 0 or 1:
// pool 0 (the first pool, kinds 33, 41, 43) is the avatar's health bar
// (bar 1) and pool 1 (the third pool, kinds 34, 42, 44) its energy bar
// (bar 0). Values and rates are fractions of the maximum sent as float bits;
// maxima are plain words. An agent without a character avatar is left
// alone; agent 0, a pool other than 0 or 1 and a value that is not a finite
// number come from the server and are logged and dropped.
#include <cmath>
#include <cstring>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AgAvatarValue.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvChar.h"

namespace {

// The avatar bar of the pool, or -1 (logged) when the call cannot apply.
int BarOf(const char* name, uint32_t agent, uint32_t pool)
{
    if (agent == 0) {
        LogMsg(LOG_LEVEL_ERROR, "%s: agent 0 has no avatar", name);
        return -1;
    }
    if (pool > 1) {
        LogMsg(LOG_LEVEL_ERROR, "%s: agent %u: no pool %u", name, agent, pool);
        return -1;
    }
    if (AvCharOf(agent) == nullptr) return -1;
    return pool == 0 ? 1 : 0;
}

// The value's float, or false (logged) when it is not a finite number.
bool FractionOf(const char* name, uint32_t agent, uint32_t bits, float* out)
{
    std::memcpy(out, &bits, sizeof *out);
    if (std::isfinite(*out)) return true;
    LogMsg(LOG_LEVEL_ERROR, "%s: agent %u: value 0x%08x is not a number", name, agent, bits);
    return false;
}

} // namespace

void AvCharValue33(uint32_t agent, uint32_t pool, uint32_t value)
{
    const int bar = BarOf("AvCharValue33", agent, pool);
    float fraction = 0;
    if (bar >= 0 && FractionOf("AvCharValue33", agent, value, &fraction))
        AvSetCharBarValue(agent, static_cast<uint32_t>(bar), fraction);
}

void AvCharValue41(uint32_t agent, uint32_t pool, uint32_t value)
{
    const int bar = BarOf("AvCharValue41", agent, pool);
    if (bar >= 0) AvSetCharBarMax(agent, static_cast<uint32_t>(bar), value);
}

void AvCharValue43(uint32_t agent, uint32_t pool, uint32_t value)
{
    const int bar = BarOf("AvCharValue43", agent, pool);
    float rate = 0;
    if (bar >= 0 && FractionOf("AvCharValue43", agent, value, &rate))
        AvSetCharBarRate(agent, static_cast<uint32_t>(bar), rate);
}
