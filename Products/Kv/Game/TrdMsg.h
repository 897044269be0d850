// TrdMsg: the trade group's requests to the game server (generated from the
// layouts: each takes its fields' values in layout order, sends the record on
// the game connection, and drops it with a log line without one). Int fields
// narrower than 32 bits send the value's low bytes.
#pragma once

#include <cstdint>

// Code 172: value1 (u32).
void TrdMsgSend172(uint32_t value1);
// Code 173: no field.
void TrdMsgSend173();
// Code 174: value1 (u32), value2 (u8).
void TrdMsgSend174(uint32_t value1, uint32_t value2);
// Code 175: value1 (u32).
void TrdMsgSend175(uint32_t value1);
// Code 176: no field.
void TrdMsgSend176();
// Code 177: value1 (u32), value2 (u8).
void TrdMsgSend177(uint32_t value1, uint32_t value2);
// Code 178: no field.
void TrdMsgSend178();
// Code 179: no field.
void TrdMsgSend179();
