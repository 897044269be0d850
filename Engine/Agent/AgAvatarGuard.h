// AgAvatarGuard: the checks the game state's avatar calls make before they
// reach the avatar interface. Agent ids and values come from the server:
// the interface asserts a character avatar in some entries and agent ids
// other than 0 in others, and keeps a character record per agent id for
// agents without an avatar (a table as long as the id). An id 0 or beyond
// the game state's agent ids, a missing avatar where the entry acts on the
// avatar alone and a float that is not a number are logged here and the
// call does nothing.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvChar.h"

namespace agavatar {

// The agent ids the game state keeps records for: 1 .. 65535.
constexpr uint32_t kAgentIds = 65536;

// True for an agent id a record may be kept for (not 0, within the ids the
// game state holds): the entries that keep a value for an agent without an
// avatar.
inline bool Valid(const char* name, uint32_t agent)
{
    if (agent == 0 || agent >= kAgentIds) {
        LogMsg(LOG_LEVEL_ERROR, "%s: %u is no agent id", name, agent);
        return false;
    }
    return true;
}

// True for an agent with a character avatar: the entries that act on the
// avatar alone.
inline bool HasChar(const char* name, uint32_t agent)
{
    if (!Valid(name, agent)) return false;
    if (AvCharOf(agent) == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "%s: agent %u has no character avatar", name, agent);
        return false;
    }
    return true;
}

// The float a server word carries, or false (logged) when it is not finite.
inline bool FloatOf(const char* name, uint32_t agent, uint32_t bits, float* out)
{
    std::memcpy(out, &bits, sizeof *out);
    if (std::isfinite(*out)) return true;
    LogMsg(LOG_LEVEL_ERROR, "%s: agent %u: 0x%08x is not a number", name, agent, bits);
    return false;
}

// The avatar bar that shows pool pair `pool` of the character client (0:
// the first pool with its cap, the second; 1: the third pool), or -1
// (logged) for another number. The first pool is the health bar (bar 1),
// the third the energy bar (bar 0), as for the agent values 33, 41 and 43.
inline int BarOfPool(const char* name, uint32_t agent, uint32_t pool)
{
    if (pool <= 1) return pool == 0 ? 1 : 0;
    LogMsg(LOG_LEVEL_ERROR, "%s: agent %u has no pool %u", name, agent, pool);
    return -1;
}

} // namespace agavatar
