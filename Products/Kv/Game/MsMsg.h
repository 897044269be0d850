// MsMsg: the builders of the mission group's client messages (sent by the
// map and mission client). Each builder fills the send record of its layout
// on the stack and sends it with its exact size on the game connection
// (GameMsgSend: dropped with a log line when there is none); code 139 goes
// out as argument slots instead, its bytes handed over by address. Builders
// do not check the module's state; the callers have. A count over its bound
// is a programming error (assertion, nothing sent). Main event context's
// thread.
//
// The builders of the layouts made only of 32-bit slots are generated
// (GameMsgGen.py) and take the values in layout order; an Int field sends
// the low bytes of its value. Codes 132, 137 and 139 are written in
// MsMsg.cpp.
#pragma once

#include "Products/Kv/Game/GameMsg.h"

#include <cstdint>

// Bound of code 139's byte list.
constexpr uint32_t MS_MSG_BYTES_MAX = 112;

// Generated builders ----------------------------------------------------------

// Code 129: the code alone.
void MsMsgSend129();
// Code 130: the code alone.
void MsMsgSend130();
// Code 131: the code alone.
void MsMsgSend131();
// Code 133: the code alone.
void MsMsgSend133();
// Code 134: u16, u8.
void MsMsgSend134(uint32_t value1, uint32_t value2);
// Code 135: u32.
void MsMsgSend135(uint32_t value1);
// Code 136: the code alone.
void MsMsgSend136();
// Code 138: u8, u8.
void MsMsgSend138(uint32_t value1, uint32_t value2);
// Code 140: u16.
void MsMsgSend140(uint32_t value1);
// Code 141: u8.
void MsMsgSend141(uint32_t value1);
// Code 142: u8.
void MsMsgSend142(uint32_t value1);
// Code 143: u32, u16, u8.
void MsMsgSend143(uint32_t value1, uint32_t value2, uint32_t value3);

// Hand-written builders -------------------------------------------------------

// Code 132: a text truncated to 19 units (null: empty), then the 8 bytes of
// block (asserted non-null).
void MsMsgSend132(const char16_t* text, const uint8_t* block);
// Code 137: the 16 bytes of block (asserted non-null).
void MsMsgSend137(const uint8_t* block);
// Code 139: count bytes (asserted <= 112), sent from argument slots.
void MsMsgSend139(uint32_t count, const uint8_t* bytes);
