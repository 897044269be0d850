// GameMsg: the registrars' constructor, the group lookups over the generated
// tables and the builders' send path.
#include "Products/Kv/Game/GameMsg.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Products/Kv/Session/GcGame.h"

#include <cstring>

// Defined by the generated unit.
extern const GameMsgGroup kGameMsgGroups[];
extern const uint32_t kGameMsgGroupCount;

namespace {

// The connection tests send on instead of the game connection.
CMsgConn* g_testConnection = nullptr;

}  // namespace

CGameMsgRegistrar::CGameMsgRegistrar(const GameMsgGroup& group)
{
    // A group that sends nothing passes null here whatever its send field holds; the receive table
    // is passed as it stands.
    MsgRegisterProtocol(MSG_PROTOCOL_GAME, MSG_SIDE_CLIENT, group.sendCount != 0 ? group.send : nullptr,
                        group.sendCount, group.recv, group.recvCount);
}

uint32_t GameMsgGroupCount() { return kGameMsgGroupCount; }

const GameMsgGroup* GameMsgGroupAt(uint32_t index)
{
    // Valid indexes stop one short of the count: with 3 groups, 0 to 2 pass and 3 asserts.
    ED_ASSERT(index < kGameMsgGroupCount);
    return &kGameMsgGroups[index];
}

// Scans in registration order with an exact, case-sensitive compare, so the first match wins; name
// must not be null.
const GameMsgGroup* GameMsgGroupFind(const char* name)
{
    for (uint32_t k = 0; k < kGameMsgGroupCount; ++k) {
        if (std::strcmp(kGameMsgGroups[k].name, name) == 0)
            return &kGameMsgGroups[k];
    }
    return nullptr;
}

uint32_t GameMsgIgnore(const void*, void*) { return 1; }

GameMsgPosition GameMsgMakePosition(const void* xy, uint32_t plane)
{
    GameMsgPosition position {0.0f, 0.0f, plane, 0};
    // Copied bytewise because xy may be unaligned for a float: bytes 0 to 3 give x, bytes 4 to 7
    // give y.
    std::memcpy(&position.x, xy, sizeof(float));
    std::memcpy(&position.y, static_cast<const uint8_t*>(xy) + sizeof(float), sizeof(float));
    return position;
}

void GameMsgSend(uint32_t size, const void* record)
{
    // The drop path below reads the code from the first four bytes, hence the minimum size.
    ED_ASSERT(record != nullptr && size >= 4);
    // Chosen anew on each call, so a changed connection takes effect with the next message.
    CMsgConn* connection = g_testConnection != nullptr ? g_testConnection : GcGetGameConnection();
    if (connection == nullptr) {
        uint32_t code = 0;
        std::memcpy(&code, record, sizeof code);
        LogMsg(LOG_LEVEL_WARNING, "Game message %u dropped: no game connection", code);
        return;
    }
    MsgSend(connection, size, record);
}

void GameMsgSendArgs(const uintptr_t* slots, uint32_t slotCount)
{
    ED_ASSERT(slots != nullptr && slotCount >= 1);
    CMsgConn* connection = g_testConnection != nullptr ? g_testConnection : GcGetGameConnection();
    if (connection == nullptr) {
        // Slots are pointer-wide; the code is narrowed to 32 bits to match %u.
        LogMsg(LOG_LEVEL_WARNING, "Game message %u dropped: no game connection", static_cast<uint32_t>(slots[0]));
        return;
    }
    MsgSendArgs(connection, slots, slotCount);
}

// Keeps only the pointer, so connection must stay alive until it is replaced or reset with null.
void GameMsgUseConnection(CMsgConn* connection) { g_testConnection = connection; }
