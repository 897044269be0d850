// GuMsg: the guild group's requests to the game server. Each builder fills
// the record of its layout (texts truncated to the field's maximum less one
// character and terminated; null: empty), sends it on the game connection
// and drops it with a log line without one. Int fields narrower than 32 bits
// send the value's low bytes.
#pragma once

#include <cstdint>

// Code 180: value1, text (up to 19 characters).
void GuMsgSend180(uint32_t value1, const char16_t* text);
// Code 181: value1, text (up to 19 characters).
void GuMsgSend181(uint32_t value1, const char16_t* text);
// Code 182: value1, text (up to 31 characters), value2 (u8).
void GuMsgSend182(uint32_t value1, const char16_t* text, uint32_t value2);
// Code 183: value1, the 16 bytes at blob, value2 (u8).
void GuMsgSend183(uint32_t value1, const uint8_t* blob, uint32_t value2);
// Code 184: value1, the 16 bytes at blob, value2 (u8).
void GuMsgSend184(uint32_t value1, const uint8_t* blob, uint32_t value2);
// Code 185: value1, text (up to 19 characters).
void GuMsgSend185(uint32_t value1, const char16_t* text);
// Code 186: value1, value2 (u16). Generated.
void GuMsgSend186(uint32_t value1, uint32_t value2);
// Code 187: value1, text (up to 19 characters).
void GuMsgSend187(uint32_t value1, const char16_t* text);
// Code 188: value1. Generated.
void GuMsgSend188(uint32_t value1);
// Code 189: value1. Generated.
void GuMsgSend189(uint32_t value1);
// Code 190: value1, text (up to 19 characters).
void GuMsgSend190(uint32_t value1, const char16_t* text);
// Code 191: value1, text (up to 255 characters).
void GuMsgSend191(uint32_t value1, const char16_t* text);
// Code 192: value1, value2 (u8), text (up to 31 characters).
void GuMsgSend192(uint32_t value1, uint32_t value2, const char16_t* text);
