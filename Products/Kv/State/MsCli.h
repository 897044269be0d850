// MsCli: the map and mission client's handlers of the mission group's server
// messages, registered directly in the game protocol's tables
// (GameMsgGroups.txt). Code 383 is accepted and ignored; code 397 goes to the
// party client's handler of code 453 (PyCli.h).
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

// Code 356: u8.
uint32_t MsCliMsg356(const void* record, void* user);
// Code 357: no fields.
uint32_t MsCliMsg357(const void* record, void* user);
// Code 358: no fields.
uint32_t MsCliMsg358(const void* record, void* user);
// Code 359: u32, u8, u32, u32, u32, u32, u32, u32, u8, u8, u8, u8, u8, u16, u16, u16, u16, u16, u32, u8, u8, u32, u8.
uint32_t MsCliMsg359(const void* record, void* user);
// Code 360: u32.
uint32_t MsCliMsg360(const void* record, void* user);
// Code 361: u32.
uint32_t MsCliMsg361(const void* record, void* user);
// Code 362: u32, u8, u32, u32, u32, u32, u32, u32, u8, u8, u8, u8, u8, u16, u16, u16, u16, u16, u32, u8, u8, u32, u8.
uint32_t MsCliMsg362(const void* record, void* user);
// Code 363: u32, u16, u8, text<64.
uint32_t MsCliMsg363(const void* record, void* user);
// Code 364: u32, u16.
uint32_t MsCliMsg364(const void* record, void* user);
// Code 365: u32, u16, u8, text<64.
uint32_t MsCliMsg365(const void* record, void* user);
// Code 366: u16, text<64, text<6, u16, u8, u8, u8, u8, u16, u16, u8, u8, u8, u8, u16, u16, u32, u32, u32, u8.
uint32_t MsCliMsg366(const void* record, void* user);
// Code 367: u32, u16, u8.
uint32_t MsCliMsg367(const void* record, void* user);
// Code 368: u8.
uint32_t MsCliMsg368(const void* record, void* user);
// Code 369: no fields.
uint32_t MsCliMsg369(const void* record, void* user);
// Code 370: u8, u8, u8, u8.
uint32_t MsCliMsg370(const void* record, void* user);
// Code 371: text<20.
uint32_t MsCliMsg371(const void* record, void* user);
// Code 372: no fields.
uint32_t MsCliMsg372(const void* record, void* user);
// Code 373: u32.
uint32_t MsCliMsg373(const void* record, void* user);
// Code 374: text<122, u8, u32, u32.
uint32_t MsCliMsg374(const void* record, void* user);
// Code 375: u32.
uint32_t MsCliMsg375(const void* record, void* user);
// Code 376: text<122, u8.
uint32_t MsCliMsg376(const void* record, void* user);
// Code 377: u32.
uint32_t MsCliMsg377(const void* record, void* user);
// Code 378: block16, text<20, u16, list<=1024 of bytes.
uint32_t MsCliMsg378(const void* record, void* user);
// Code 379: no fields.
uint32_t MsCliMsg379(const void* record, void* user);
// Code 380: no fields.
uint32_t MsCliMsg380(const void* record, void* user);
// Code 381: u32.
uint32_t MsCliMsg381(const void* record, void* user);
// Code 382: u8.
uint32_t MsCliMsg382(const void* record, void* user);
// Code 384: no fields.
uint32_t MsCliMsg384(const void* record, void* user);
// Code 385: u16, u16, u32.
uint32_t MsCliMsg385(const void* record, void* user);
// Code 386: u8, u32.
uint32_t MsCliMsg386(const void* record, void* user);
// Code 387: u16.
uint32_t MsCliMsg387(const void* record, void* user);
// Code 388: u16, u8, u8, u8, u32, text<64, group<=8 of {text<20}.
uint32_t MsCliMsg388(const void* record, void* user);
// Code 389: u16, u8.
uint32_t MsCliMsg389(const void* record, void* user);
// Code 390: u8.
uint32_t MsCliMsg390(const void* record, void* user);
// Code 391: u32, vec2, u16, u8, u8.
uint32_t MsCliMsg391(const void* record, void* user);
// Code 392: list<=1024 of bytes.
uint32_t MsCliMsg392(const void* record, void* user);
// Code 393: u8, u16, u32.
uint32_t MsCliMsg393(const void* record, void* user);
// Code 394: u8.
uint32_t MsCliMsg394(const void* record, void* user);
// Code 395: word, u16, u8, u32, u8, u8.
uint32_t MsCliMsg395(const void* record, void* user);
// Code 396: u16.
uint32_t MsCliMsg396(const void* record, void* user);
// Code 398: u32, u16, u16, u8, u8, u8, group<=2 of {u8, u8, u8, u8, u8, u8, u8, u16, u8, text<48}.
uint32_t MsCliMsg398(const void* record, void* user);
// Code 399: no fields.
uint32_t MsCliMsg399(const void* record, void* user);
// Code 400: group<=16 of {u16, u32}.
uint32_t MsCliMsg400(const void* record, void* user);
// Code 401: u8, text<122, text<122, u8, u32, u32, u32, u32.
uint32_t MsCliMsg401(const void* record, void* user);
// Code 402: u8.
uint32_t MsCliMsg402(const void* record, void* user);
// Code 403: u8, u8, u32, u32, u32, u32.
uint32_t MsCliMsg403(const void* record, void* user);
// Code 404: u8, text<122, text<122.
uint32_t MsCliMsg404(const void* record, void* user);
// Code 405: word, u16, u8, u32, u8, u8, u32, vec2, u16, u8, u8, text<20.
uint32_t MsCliMsg405(const void* record, void* user);
// Code 406: block24, u32, u8, u16, u8, u32.
uint32_t MsCliMsg406(const void* record, void* user);
// Code 407: u8, u8, u32, text<122, u32, text<122, u32, u8, u8.
uint32_t MsCliMsg407(const void* record, void* user);
// Code 408: u8.
uint32_t MsCliMsg408(const void* record, void* user);
// Code 409: u8, u32.
uint32_t MsCliMsg409(const void* record, void* user);
// Code 410: u8, u32.
uint32_t MsCliMsg410(const void* record, void* user);
// Code 411: u8.
uint32_t MsCliMsg411(const void* record, void* user);
// Code 412: u32.
uint32_t MsCliMsg412(const void* record, void* user);
// Code 413: u16, u32, u32, text<20.
uint32_t MsCliMsg413(const void* record, void* user);
// Code 414: u16, u32, u8, u8, u8, text<20.
uint32_t MsCliMsg414(const void* record, void* user);
// Code 415: u16, u8, u8, u8, u8, u8, u16, u8, u32, u32, text<32, text<6.
uint32_t MsCliMsg415(const void* record, void* user);
// Code 416: text<122.
uint32_t MsCliMsg416(const void* record, void* user);
// Code 417: u32.
uint32_t MsCliMsg417(const void* record, void* user);
// Code 418: u16, u8, u32.
uint32_t MsCliMsg418(const void* record, void* user);
