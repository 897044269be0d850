// Placeholders of the agent messages' handlers, which the game protocol's
// tables register, until the agent layer is built: each logs its first call
// and consumes the message. All of them are in this one unit: a program
// links either all of them or a complete replacement (the realm's end-to-end
// test links a recording agent layer).
#include "Engine/Agent/AgMsg.h"

#include "Base/rtl/Log.h"

#include <cstdint>

namespace {

uint32_t Placeholder(const char* name, bool* logged)
{
    if (!*logged) {
        *logged = true;
        LogMsg(1, "%s: not built yet, message ignored", name);
    }
    return 1;
}

}  // namespace

#define GAME_MSG_PLACEHOLDER(name)                 \
    uint32_t name(const void*, void*)              \
    {                                              \
        static bool logged = false;                \
        return Placeholder(#name, &logged);        \
    }

GAME_MSG_PLACEHOLDER(AgMsgTimeTick)
GAME_MSG_PLACEHOLDER(AgMsgTimeReset)
GAME_MSG_PLACEHOLDER(AgMsgCreateAgent)
GAME_MSG_PLACEHOLDER(AgMsgRemoveAgent)
GAME_MSG_PLACEHOLDER(AgMsgNotify)
GAME_MSG_PLACEHOLDER(AgMsgCheckPosition)
GAME_MSG_PLACEHOLDER(AgMsgSetTypeWord)
GAME_MSG_PLACEHOLDER(AgMsgSetFacing)
GAME_MSG_PLACEHOLDER(AgMsgSetFlags)
GAME_MSG_PLACEHOLDER(AgMsgSetSpeed)
GAME_MSG_PLACEHOLDER(AgMsgStopMove)
GAME_MSG_PLACEHOLDER(AgMsgMoveTo)
GAME_MSG_PLACEHOLDER(AgMsgMoveToAgent)
GAME_MSG_PLACEHOLDER(AgMsgSetSpeedFactor)
GAME_MSG_PLACEHOLDER(AgMsgSetPosition)
GAME_MSG_PLACEHOLDER(AgMsgStopTurn)
GAME_MSG_PLACEHOLDER(AgMsgTurnTo)
GAME_MSG_PLACEHOLDER(AgMsgSetAllegiance)
