// AgAvatarGuard: the checks the game state's avatar calls make before they
// reach the avatar interface. Agent ids and values come from the server:
// the interface asserts a character avatar in some entries and agent ids
// other than 0 in others, and keeps a character record per agent id for
// agents without an avatar. An id 0, an agent the agent layer does not know
// (whose record would be made at any id the server names), a missing
// avatar where one is needed and a float that is not a number are logged
// here and the call does nothing.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvChar.h"

namespace agavatar {

// True for an agent id the agent layer holds (never 0).
inline bool Known(const char* name, uint32_t agent)
{
    if (agent == 0) {
        LogMsg(2, "%s: agent 0 is no agent", name);
        return false;
    }
    uint32_t type = 0;
    void* data = nullptr;
    if (AgGetAgentInfo(agent, &type, &data) == 0) {
        LogMsg(2, "%s: agent %u is unknown", name, agent);
        return false;
    }
    return true;
}

// True for a known agent with a character avatar.
inline bool HasChar(const char* name, uint32_t agent)
{
    if (!Known(name, agent)) return false;
    if (AvCharOf(agent) == nullptr) {
        LogMsg(2, "%s: agent %u has no character avatar", name, agent);
        return false;
    }
    return true;
}

// The float a server word carries, or false (logged) when it is not finite.
inline bool FloatOf(const char* name, uint32_t agent, uint32_t bits, float* out)
{
    std::memcpy(out, &bits, sizeof *out);
    if (std::isfinite(*out)) return true;
    LogMsg(2, "%s: agent %u: 0x%08x is not a number", name, agent, bits);
    return false;
}

// A bar number the character avatars have (0 energy, 1 health).
inline bool BarOk(const char* name, uint32_t agent, uint32_t bar)
{
    if (bar <= 1) return true;
    LogMsg(2, "%s: agent %u has no bar %u", name, agent, bar);
    return false;
}

} // namespace agavatar
