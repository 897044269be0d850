// ItCli: the item client's handlers of the item group's server messages,
// registered directly in the game protocol's tables (GameMsgGroups.txt). Code
// 307 has no handler here: it is accepted and ignored.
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

// Code 299: u32, u16, u32.
uint32_t ItCliMsg299(const void* record, void* user);
// Code 300: u32.
uint32_t ItCliMsg300(const void* record, void* user);
// Code 301: u32, u32.
uint32_t ItCliMsg301(const void* record, void* user);
// Code 302: u32, u8, text<8, text<8, text<8, text<8.
uint32_t ItCliMsg302(const void* record, void* user);
// Code 303: u32, u32.
uint32_t ItCliMsg303(const void* record, void* user);
// Code 304: u32, text<32.
uint32_t ItCliMsg304(const void* record, void* user);
// Code 305: u32, u32.
uint32_t ItCliMsg305(const void* record, void* user);
// Code 306: u8, u32.
uint32_t ItCliMsg306(const void* record, void* user);
// Code 308: u16, u32, u16, u8.
uint32_t ItCliMsg308(const void* record, void* user);
// Code 309: u16, u8, u8, u16, u8, u32.
uint32_t ItCliMsg309(const void* record, void* user);
// Code 310: u16, u32.
uint32_t ItCliMsg310(const void* record, void* user);
// Code 311: u16, u32.
uint32_t ItCliMsg311(const void* record, void* user);
// Code 312: u16.
uint32_t ItCliMsg312(const void* record, void* user);
// Code 313: u16, u16.
uint32_t ItCliMsg313(const void* record, void* user);
// Code 314: u16, u8.
uint32_t ItCliMsg314(const void* record, void* user);
// Code 315: u16.
uint32_t ItCliMsg315(const void* record, void* user);
// Code 316: u16, u8, u16, u8, u32.
uint32_t ItCliMsg316(const void* record, void* user);
// Code 317: u16, u8, u32, u32.
uint32_t ItCliMsg317(const void* record, void* user);
// Code 318: u16, u8.
uint32_t ItCliMsg318(const void* record, void* user);
// Code 319: u16, u16, u8.
uint32_t ItCliMsg319(const void* record, void* user);
// Code 321: u16, u32, u16, u8.
uint32_t ItCliMsg321(const void* record, void* user);
// Code 322: u16, u8, u8.
uint32_t ItCliMsg322(const void* record, void* user);
// Code 323: u16, u32.
uint32_t ItCliMsg323(const void* record, void* user);
// Code 324: u16, u16.
uint32_t ItCliMsg324(const void* record, void* user);
// Code 325: u16, u32.
uint32_t ItCliMsg325(const void* record, void* user);
// Code 326: u16, u32.
uint32_t ItCliMsg326(const void* record, void* user);
// Code 327: u16, u32.
uint32_t ItCliMsg327(const void* record, void* user);
// Code 328: u16, u32, u32.
uint32_t ItCliMsg328(const void* record, void* user);
// Code 329: u16, u32, u16, u8.
uint32_t ItCliMsg329(const void* record, void* user);
// Code 330: u32, u8, u8.
uint32_t ItCliMsg330(const void* record, void* user);
// Code 331: u32, u32.
uint32_t ItCliMsg331(const void* record, void* user);
// Code 332: u32.
uint32_t ItCliMsg332(const void* record, void* user);
// Code 333: u32, u32, u32, u32.
uint32_t ItCliMsg333(const void* record, void* user);
// Code 334: u8, u8.
uint32_t ItCliMsg334(const void* record, void* user);
// Code 335: u32, u16.
uint32_t ItCliMsg335(const void* record, void* user);
// Code 336: u32, u8.
uint32_t ItCliMsg336(const void* record, void* user);
// Code 337: u32, u32.
uint32_t ItCliMsg337(const void* record, void* user);
// Code 338: u16, group<=7 of {u8, u16, u8, u16, u16, u16, u16}.
uint32_t ItCliMsg338(const void* record, void* user);
// Code 339: u32, u32.
uint32_t ItCliMsg339(const void* record, void* user);
// Code 340: u32, u32, u8, u8, u16, u16, u8, u32, u32.
uint32_t ItCliMsg340(const void* record, void* user);
// Code 341: u32, u32, u8, u8, u16, u16, u8, u32, u32.
uint32_t ItCliMsg341(const void* record, void* user);
// Code 342: u32, u32, u32, text<64, group<=64 of {u32}.
uint32_t ItCliMsg342(const void* record, void* user);
// Code 343: u32, u32, u8, u8, u16, u16, u8, u32, u32, u32, u32, text<64, group<=64 of {u32}.
uint32_t ItCliMsg343(const void* record, void* user);
// Code 344: u32, u32, u8, u8, u16, u16, u8, u32, u32, u32, u32, text<64, group<=64 of {u32}.
uint32_t ItCliMsg344(const void* record, void* user);
// Code 345: u16, u32, list<=3 of u32.
uint32_t ItCliMsg345(const void* record, void* user);
// Code 346: no fields.
uint32_t ItCliMsg346(const void* record, void* user);
// Code 347: no fields.
uint32_t ItCliMsg347(const void* record, void* user);
// Code 348: no fields.
uint32_t ItCliMsg348(const void* record, void* user);
// Code 349: u8.
uint32_t ItCliMsg349(const void* record, void* user);
// Code 350: u16, u16.
uint32_t ItCliMsg350(const void* record, void* user);
// Code 351: u8, u32.
uint32_t ItCliMsg351(const void* record, void* user);
// Code 352: u16, u32, list<=3 of u32.
uint32_t ItCliMsg352(const void* record, void* user);
// Code 353: no fields.
uint32_t ItCliMsg353(const void* record, void* user);
// Code 354: no fields.
uint32_t ItCliMsg354(const void* record, void* user);
// Code 355: u8.
uint32_t ItCliMsg355(const void* record, void* user);
