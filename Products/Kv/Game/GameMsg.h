// GameMsg: the message groups of the game protocol (protocol 0, side 0) that
// the client registers before main. A generated unit (GameMsgGen.py, from the
// layout files and GameMsgGroups.txt) holds, per group, constant layouts, a
// send table and a receive table pairing each layout with its handler, and
// one registrar object whose constructor registers both tables; the
// registrars run from the static initialisers in the order of
// GameMsgGroups.txt. Every group adds its codes to the one code-indexed
// table of protocol 0 (a code registered twice is an assertion); nothing
// unregisters a group but the session layer's removal of protocol 0 at
// program end.
//
// This unit also carries what the groups' stubs and builders share: the
// position record handed to game-state functions and the send path of the
// builders (the game connection, or a drop with a log line without one).
#pragma once

#include "Net/Msg/Msg.h"

#include <cstdint>

struct CMsgConn;

// One registered group: its send table (null when it sends nothing) and its
// receive table.
struct GameMsgGroup {
    const char* name;               // "agents", "chat", "character", ...
    const MsgDef* send;
    uint32_t sendCount;
    const MsgHandlerEntry* recv;
    uint32_t recvCount;
};

// Registers one group's tables in protocol 0 when constructed (a static
// object of the generated unit); holds nothing.
class CGameMsgRegistrar {
public:
    // Calls MsgRegisterProtocol(0, 0, ...) with the group's tables; asserts on
    // a broken layout or a code already registered.
    explicit CGameMsgRegistrar(const GameMsgGroup& group);
};

// Number of groups the generated unit registers.
uint32_t GameMsgGroupCount();
// Group by index, in registration order (asserts on an index out of range).
const GameMsgGroup* GameMsgGroupAt(uint32_t index);
// Group by name, or null.
const GameMsgGroup* GameMsgGroupFind(const char* name);

// Handler of a message that is accepted and ignored: returns 1.
uint32_t GameMsgIgnore(const void* record, void* user);

// The position record handed to game-state functions and read by builders:
// x and y of a Vec2 field, the plane of the Int field after it, and a zero.
struct GameMsgPosition {
    float x;
    float y;
    uint32_t plane;
    uint32_t zero;
};
static_assert(sizeof(GameMsgPosition) == 16);

// The position record of the Vec2 slot at xy (two floats, any alignment)
// and plane; its fourth word is 0.
GameMsgPosition GameMsgMakePosition(const void* xy, uint32_t plane);

// Sends a record (word 0 the message code, then the slots of its send
// layout; size its exact size) on the game connection (GcGetGameConnection).
// Without a game connection the message is dropped with a log line. Main
// event context's thread.
void GameMsgSend(uint32_t size, const void* record);
// Sends argument slots (MsgSendArgs: slot 0 the message code, slotCount > 0)
// on the game connection, or on the test connection of
// GameMsgUseConnection; without a connection the message is dropped with a
// log line like GameMsgSend. Main event context's thread.
void GameMsgSendArgs(const uintptr_t* slots, uint32_t slotCount);
// Tests: sends on connection instead of the game connection (null: the game
// connection again).
void GameMsgUseConnection(CMsgConn* connection);
