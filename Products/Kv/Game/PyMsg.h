// PyMsg: the builders of the party group's client messages. Each builder
// fills the send record of its layout on the stack and sends it with its
// exact size on the game connection (GameMsgSend: dropped with a log line
// when there is none). Builders do not check the party client's state; the
// callers have. Main event context's thread.
//
// The builders of the layouts made only of 32-bit slots are generated
// (GameMsgGen.py) and take the values in layout order; an Int field sends
// the low bytes of its value. Codes 154, 157 and 163 (texts) are written in
// PyMsg.cpp. Codes 155, 169 and 171 are marked unsent in the layout tables,
// but the party client's leave and travel requests send them: their builders
// are written in PyMsg.cpp too.
#pragma once

#include "Products/Kv/Game/GameMsg.h"

#include <cstdint>

// Generated builders ----------------------------------------------------------

// Code 145: the code alone.
void PyMsgSend145();
// Code 146: the code alone.
void PyMsgSend146();
// Code 147: the code alone.
void PyMsgSend147();
// Code 148: u8.
void PyMsgSend148(uint32_t value1);
// Code 149: u16.
void PyMsgSend149(uint32_t value1);
// Code 150: u16.
void PyMsgSend150(uint32_t value1);
// Code 151: u16.
void PyMsgSend151(uint32_t value1);
// Code 152: u16.
void PyMsgSend152(uint32_t value1);
// Code 153: u16.
void PyMsgSend153(uint32_t value1);
// Code 156: the code alone.
void PyMsgSend156();
// Code 158: u8.
void PyMsgSend158(uint32_t value1);
// Code 159: u16, u32, u8.
void PyMsgSend159(uint32_t value1, uint32_t value2, uint32_t value3);
// Code 160: the code alone.
void PyMsgSend160();
// Code 161: u16.
void PyMsgSend161(uint32_t value1);
// Code 162: u16.
void PyMsgSend162(uint32_t value1);
// Code 164: the code alone.
void PyMsgSend164();
// Code 165: u16.
void PyMsgSend165(uint32_t value1);
// Code 166: u16.
void PyMsgSend166(uint32_t value1);
// Code 167: u8.
void PyMsgSend167(uint32_t value1);
// Code 168: u8.
void PyMsgSend168(uint32_t value1);
// Code 170: u16, u8, u16, u8, u8.
void PyMsgSend170(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4, uint32_t value5);

// Hand-written builders -------------------------------------------------------

// Code 154: a text truncated to 19 units (null: empty).
void PyMsgSend154(const char16_t* name);
// Code 157: value1 (u8), then a text truncated to 63 units (null: empty).
void PyMsgSend157(uint32_t value1, const char16_t* text);
// Code 163: value1 (u8), a text truncated to 31 units (null: empty), value3 (u16).
void PyMsgSend163(uint32_t value1, const char16_t* text, uint32_t value3);
// Code 155: the code alone.
void PyMsgSend155();
// Code 169: the 16 bytes of key (asserted non-null), then value2 (u8).
void PyMsgSend169(const uint8_t* key, uint32_t value2);
// Code 171: value1 (u8).
void PyMsgSend171(uint32_t value1);
