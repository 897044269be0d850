// Placeholders of the handlers that the agent system and the chat client
// register through this folder's tables until those areas land: each logs
// its first call and consumes the message.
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
