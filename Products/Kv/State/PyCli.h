// PyCli: the party client's handlers of the party group's server messages,
// registered directly in the game protocol's tables (GameMsgGroups.txt).
//
// Each handler receives the handler record of the message layer (Net/Msg/Msg.h):
// the 32-bit message code, then one slot per field in wire order with no
// padding (integers zero-extended to 32 bits, a text terminated in a slot of
// its maximum, a list as its count slot and a slot of its maximum elements, a
// group as its count slot followed by the received entries only). The record
// is valid during the call only. A handler returns non-zero. Field notation:
// uN an N-bit integer, word a raw 32-bit value, vec2 two floats, blockN N
// bytes, text<N fewer than N UTF-16 units, list<=N a 16-bit count of at most
// N elements, group<=N an 8-bit count of at most N entries of the fields in
// braces. Main event context's thread.
#pragma once

#include <cstdint>

// Code 419: u16, u8.
uint32_t PyCliMsg419(const void* record, void* user);
// Code 420: u8, u8, text<32, u32, u8, u32.
uint32_t PyCliMsg420(const void* record, void* user);
// Code 421: no fields.
uint32_t PyCliMsg421(const void* record, void* user);
// Code 422: u8, u8, text<32, u32, u8, u32.
uint32_t PyCliMsg422(const void* record, void* user);
// Code 423: no fields.
uint32_t PyCliMsg423(const void* record, void* user);
// Code 424: u8.
uint32_t PyCliMsg424(const void* record, void* user);
// Code 425: u8.
uint32_t PyCliMsg425(const void* record, void* user);
// Code 426: no fields.
uint32_t PyCliMsg426(const void* record, void* user);
// Code 427: no fields.
uint32_t PyCliMsg427(const void* record, void* user);
// Code 428: u16, u8, text<122.
uint32_t PyCliMsg428(const void* record, void* user);
// Code 429: u8.
uint32_t PyCliMsg429(const void* record, void* user);
// Code 430: u32.
uint32_t PyCliMsg430(const void* record, void* user);
// Code 431: u8.
uint32_t PyCliMsg431(const void* record, void* user);
// Code 432: u16, u16, text<20, u8, u8.
uint32_t PyCliMsg432(const void* record, void* user);
// Code 433: u16, u16.
uint32_t PyCliMsg433(const void* record, void* user);
// Code 434: u16.
uint32_t PyCliMsg434(const void* record, void* user);
// Code 435: u16, u16, u16, u8, u8.
uint32_t PyCliMsg435(const void* record, void* user);
// Code 436: u16, u16, u16.
uint32_t PyCliMsg436(const void* record, void* user);
// Code 437: u16.
uint32_t PyCliMsg437(const void* record, void* user);
// Code 438: u16.
uint32_t PyCliMsg438(const void* record, void* user);
// Code 439: u16.
uint32_t PyCliMsg439(const void* record, void* user);
// Code 440: u16.
uint32_t PyCliMsg440(const void* record, void* user);
// Code 441: u16.
uint32_t PyCliMsg441(const void* record, void* user);
// Code 442: u16.
uint32_t PyCliMsg442(const void* record, void* user);
// Code 443: u8.
uint32_t PyCliMsg443(const void* record, void* user);
// Code 444: u16, u16, u8.
uint32_t PyCliMsg444(const void* record, void* user);
// Code 445: u16, u16.
uint32_t PyCliMsg445(const void* record, void* user);
// Code 446: u16, u16.
uint32_t PyCliMsg446(const void* record, void* user);
// Code 447: u16, u16.
uint32_t PyCliMsg447(const void* record, void* user);
// Code 448: u16, u16.
uint32_t PyCliMsg448(const void* record, void* user);
// Code 449: u16, u16.
uint32_t PyCliMsg449(const void* record, void* user);
// Code 450: u16, u16, u8.
uint32_t PyCliMsg450(const void* record, void* user);
// Code 451: u16.
uint32_t PyCliMsg451(const void* record, void* user);
// Code 452: u16.
uint32_t PyCliMsg452(const void* record, void* user);
// Code 453, and code 397 of the mission group (same record: the code, then
// a text<122).
uint32_t PyCliMsg453(const void* record, void* user);
// Code 454: no fields.
uint32_t PyCliMsg454(const void* record, void* user);
// Code 455: u8.
uint32_t PyCliMsg455(const void* record, void* user);
// Code 456: list<=16 of u16, group<=16 of {u32, u32, u32}.
uint32_t PyCliMsg456(const void* record, void* user);
// Code 457: no fields.
uint32_t PyCliMsg457(const void* record, void* user);
// Code 458: u8, u8, text<122.
uint32_t PyCliMsg458(const void* record, void* user);
// Code 459: u16, u8.
uint32_t PyCliMsg459(const void* record, void* user);
// Code 460: u16, u16.
uint32_t PyCliMsg460(const void* record, void* user);
// Code 461: u16, u16.
uint32_t PyCliMsg461(const void* record, void* user);
// Code 462: u16, u16, u8, u8, u8, u8, u8, text<32, text<20, u8, u8, u8, u32.
uint32_t PyCliMsg462(const void* record, void* user);
// Code 463: u16.
uint32_t PyCliMsg463(const void* record, void* user);
// Code 464: u16.
uint32_t PyCliMsg464(const void* record, void* user);
// Code 465: u16, u8, u8.
uint32_t PyCliMsg465(const void* record, void* user);
// Code 466: u16, u8, u8.
uint32_t PyCliMsg466(const void* record, void* user);
// Code 467: u8.
uint32_t PyCliMsg467(const void* record, void* user);
// Code 468: text<122.
uint32_t PyCliMsg468(const void* record, void* user);
// Code 469: u8.
uint32_t PyCliMsg469(const void* record, void* user);
// Code 470: u8.
uint32_t PyCliMsg470(const void* record, void* user);
