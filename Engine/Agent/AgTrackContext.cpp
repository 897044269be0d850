// AgTrackContext: the game connection of the pacing messages. Kept apart
// from the tracker so that the game session, which hands the connection
// over, links nothing more of the agent layer.
#include "Engine/Agent/AgTrack.h"

#include <cstdint>

#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/AgMgr.h"
#include "Net/Msg/Msg.h"

namespace {

// Messages 4 and 5 carry only their id.
void SendId(void* connection, uint32_t messageId)
{
    const uint32_t record = messageId;
    MsgSend(static_cast<CMsgConn*>(connection), sizeof record, &record);
}

} // namespace

void AgTrackSetContext(CMsgConn* connection)
{
    auto* mgr = static_cast<CAgentMgr*>(PropGetSlot(AG_MGR_SLOT));
    if (!mgr) return;
    mgr->tracker.connection = connection;
    mgr->tracker.send = connection ? SendId : nullptr;
}
