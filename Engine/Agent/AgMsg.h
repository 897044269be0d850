// AgMsg: the agent layer's handlers of the game server's agent messages
// (codes 19-36), which the game protocol's tables register. Each takes the
// message layer's receive record (the code, then the field slots) and
// answers 1: the message is consumed. Main context.
#pragma once

#include <cstdint>

uint32_t AgMsgTimeTick(const void* record, void* user);        // 19
uint32_t AgMsgTimeReset(const void* record, void* user);       // 20
uint32_t AgMsgCreateAgent(const void* record, void* user);     // 21
uint32_t AgMsgRemoveAgent(const void* record, void* user);     // 22
uint32_t AgMsgNotify(const void* record, void* user);          // 23
uint32_t AgMsgCheckPosition(const void* record, void* user);   // 24
uint32_t AgMsgSetTypeWord(const void* record, void* user);     // 25
uint32_t AgMsgSetFacing(const void* record, void* user);       // 26
uint32_t AgMsgSetFlags(const void* record, void* user);        // 27
uint32_t AgMsgSetSpeed(const void* record, void* user);        // 28
uint32_t AgMsgStopMove(const void* record, void* user);        // 29
uint32_t AgMsgMoveTo(const void* record, void* user);          // 30
uint32_t AgMsgMoveToAgent(const void* record, void* user);     // 31
uint32_t AgMsgSetSpeedFactor(const void* record, void* user);  // 32
uint32_t AgMsgSetPosition(const void* record, void* user);     // 33
uint32_t AgMsgStopTurn(const void* record, void* user);        // 34
uint32_t AgMsgTurnTo(const void* record, void* user);          // 35
uint32_t AgMsgSetAllegiance(const void* record, void* user);   // 36
