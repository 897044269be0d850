// ItMsg: the builders of the item group's client messages. Each builder fills
// the send record of its layout on the stack and sends it with its exact
// size on the game connection (GameMsgSend: dropped with a log line when
// there is none). Builders do not check the item client's state; the callers
// have. A count over its bound is a programming error (assertion, nothing
// sent). Main event context's thread.
//
// The builders of the layouts made only of 32-bit slots are generated
// (GameMsgGen.py) and take the values in layout order; an Int field sends
// the low bytes of its value. Codes 99 and 127 are written in ItMsg.cpp.
// Codes 94, 97, 103, 104, 106, 113, 114, 115, 120, 124, 125 and 128 are
// marked unsent in the layout tables; of those, the item client's requests
// still send 94, 113, 114, 115, 120 and 125, whose builders are written in
// ItMsg.cpp too. The other six have no builder.
#pragma once

#include "Products/Kv/Game/GameMsg.h"

#include <cstdint>

// Bound of the lists of codes 99 and 127.
constexpr uint32_t IT_MSG_LIST_MAX = 4;

// Generated builders ----------------------------------------------------------

// Code 95: u32, u32, u8.
void ItMsgSend95(uint32_t value1, uint32_t value2, uint32_t value3);
// Code 96: u32, u8, u16, u8.
void ItMsgSend96(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4);
// Code 98: u32.
void ItMsgSend98(uint32_t value1);
// Code 100: u32, u8.
void ItMsgSend100(uint32_t value1, uint32_t value2);
// Code 101: u32, u32.
void ItMsgSend101(uint32_t value1, uint32_t value2);
// Code 102: u32, u32.
void ItMsgSend102(uint32_t value1, uint32_t value2);
// Code 105: u32.
void ItMsgSend105(uint32_t value1);
// Code 107: u32, u16, u8.
void ItMsgSend107(uint32_t value1, uint32_t value2, uint32_t value3);
// Code 108: u16.
void ItMsgSend108(uint32_t value1);
// Code 109: u8, u8.
void ItMsgSend109(uint32_t value1, uint32_t value2);
// Code 110: u32, u32, u16, u8.
void ItMsgSend110(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4);
// Code 112: u16, u32, u32.
void ItMsgSend112(uint32_t value1, uint32_t value2, uint32_t value3);
// Code 116: u8.
void ItMsgSend116(uint32_t value1);
// Code 117: u32, u32.
void ItMsgSend117(uint32_t value1, uint32_t value2);
// Code 118: u32, u16, u8.
void ItMsgSend118(uint32_t value1, uint32_t value2, uint32_t value3);
// Code 119: u32.
void ItMsgSend119(uint32_t value1);
// Code 121: u16, u32.
void ItMsgSend121(uint32_t value1, uint32_t value2);
// Code 122: the code alone.
void ItMsgSend122();
// Code 123: the code alone.
void ItMsgSend123();
// Code 126: u16.
void ItMsgSend126(uint32_t value1);

// Hand-written builders -------------------------------------------------------

// Code 99: value1, then count (asserted <= 4) 32-bit values.
void ItMsgSend99(uint32_t value1, uint32_t count, const uint32_t* list);
// Code 127: value1, value2 (u16), count (asserted <= 4) 16-bit values, then
// value5, value6 and value7 (u8).
void ItMsgSend127(uint32_t value1, uint32_t value2, uint32_t count, const uint16_t* list, uint32_t value5,
                  uint32_t value6, uint32_t value7);
// Code 94: value1 (u32).
void ItMsgSend94(uint32_t value1);
// Code 113: the code alone.
void ItMsgSend113();
// Code 114: the code alone.
void ItMsgSend114();
// Code 115: the code alone.
void ItMsgSend115();
// Code 120: value1 (u8), value2 (u32).
void ItMsgSend120(uint32_t value1, uint32_t value2);
// Code 125: value1 (u8), value2 (u8).
void ItMsgSend125(uint32_t value1, uint32_t value2);
