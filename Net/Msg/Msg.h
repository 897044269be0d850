// Msg: message layouts by field code, the protocol registry and the traffic
// counters of the message layer.
//
// A layout (MsgDef) is an array of 32-bit words: word 0 is the message code,
// words 1 and on are field codes. A field code holds the field type in bits
// 0-3, the element shift (log2 of the element size of a count, 1 for a
// string, an unread tag for words and vectors) in bits 4-7 and the size or
// maximum in bits 8-31. The same layout marshals an outgoing record
// (MsgSend), argument slots (MsgSendArgs) and parses incoming bytes into a
// record for the message's handler (MsgReceive). On the wire every value is
// little-endian and unaligned; a message starts with its code as 16 bits.
//
// Records: a 32-bit message code followed by the slots of the fields in
// layout order, without padding (MsgFieldSlotSize). A repeat group ends the
// fixed part; its entries follow, each with the slots of the repeated fields.
// A record given to MsgSend reserves the maximum number of entries; a record
// handed to a handler holds only the received entries, one after another.
//
// Protocols are registered under (id, side) as a table of send layouts and a
// table of handler entries, both indexed by message code when registered;
// several registrations may add codes to one protocol. Registration checks
// every layout and asserts on any broken rule.
#pragma once

#include <cstdint>

// Field types (bits 0-3 of a field code).
enum MsgFieldType : uint32_t {
    FieldWord = 0,       // 4 bytes
    FieldVec1 = 1,       // 4 bytes
    FieldVec2 = 2,       // 8 bytes
    FieldVec3 = 3,       // 12 bytes
    FieldInt = 4,        // size (1-4) low bytes of a 4-byte slot
    FieldBlob = 5,       // size bytes
    FieldArray = 6,      // count x element size bytes of the count before it
    FieldString = 7,     // 16-bit length L, then L UTF-16 units
    FieldIntAlt = 8,     // as FieldInt
    FieldBlobAlt = 9,    // as FieldBlob
    FieldArrayAlt = 10,  // as FieldArray
    FieldCount = 11,     // 16-bit count (4-byte slot)
    FieldRepeat = 12,    // 8-bit count, then the following fields that many times
};

// Highest valid field type.
constexpr uint32_t MSG_FIELD_TYPE_MAX = FieldRepeat;

// A 32-bit field code.
typedef uint32_t MsgFieldCode;

// The field code of a type with its size or maximum and its element shift.
constexpr MsgFieldCode MsgFieldCodeMake(uint32_t type, uint32_t size, uint32_t shift = 0) {
    return (type & 0xFu) | ((shift & 0xFu) << 4) | (size << 8);
}
// The type of a field code (0-15; 13-15 are invalid).
constexpr uint32_t MsgFieldCodeType(MsgFieldCode code) { return code & 0xFu; }
// The element shift (or tag) of a field code.
constexpr uint32_t MsgFieldCodeShift(MsgFieldCode code) { return (code >> 4) & 0xFu; }
// The size or maximum of a field code.
constexpr uint32_t MsgFieldCodeSize(MsgFieldCode code) { return code >> 8; }

// Shorthands in the notation of the layout tables.
constexpr MsgFieldCode MsgWord(uint32_t tag = 0) { return MsgFieldCodeMake(FieldWord, 0, tag); }
constexpr MsgFieldCode MsgVec1(uint32_t tag = 0) { return MsgFieldCodeMake(FieldVec1, 0, tag); }
constexpr MsgFieldCode MsgVec2(uint32_t tag = 0) { return MsgFieldCodeMake(FieldVec2, 0, tag); }
constexpr MsgFieldCode MsgVec3(uint32_t tag = 0) { return MsgFieldCodeMake(FieldVec3, 0, tag); }
constexpr MsgFieldCode MsgInt(uint32_t size) { return MsgFieldCodeMake(FieldInt, size); }
constexpr MsgFieldCode MsgBlob(uint32_t size) { return MsgFieldCodeMake(FieldBlob, size); }
constexpr MsgFieldCode MsgArray() { return MsgFieldCodeMake(FieldArray, 0); }
constexpr MsgFieldCode MsgIntAlt(uint32_t size) { return MsgFieldCodeMake(FieldIntAlt, size); }
constexpr MsgFieldCode MsgBlobAlt(uint32_t size) { return MsgFieldCodeMake(FieldBlobAlt, size); }
constexpr MsgFieldCode MsgArrayAlt() { return MsgFieldCodeMake(FieldArrayAlt, 0); }
constexpr MsgFieldCode MsgString(uint32_t maximum) { return MsgFieldCodeMake(FieldString, maximum, 1); }
constexpr MsgFieldCode MsgCount(uint32_t maximum, uint32_t shift = 0) {
    return MsgFieldCodeMake(FieldCount, maximum, shift);
}
constexpr MsgFieldCode MsgRepeat(uint32_t maximum) { return MsgFieldCodeMake(FieldRepeat, maximum); }

// A layout: words[0] is the message code, words[1 .. length-1] field codes.
// An entry with no words is empty.
struct MsgDef {
    const uint32_t* codes;
    uint32_t length;
};

// Handler of a received message: the record (message code, then the field
// slots) is the connection's and valid during the call only; user is the
// value given to MsgOnReceive. Nonzero lets parsing go on, 0 fails the
// delivery.
typedef uint32_t (*MsgHandler)(const void* record, void* user);

// A receive entry: a layout and its handler (both required when registered).
struct MsgHandlerEntry {
    const uint32_t* codes;
    uint32_t length;
    MsgHandler handler;
};

// Protocol ids and sides used by the client.
enum : uint32_t {
    MSG_PROTOCOL_GAME = 0,        // the game server
    MSG_PROTOCOL_AUTH = 3,        // the authentication server
    MSG_PROTOCOL_WIDE = 0x80,     // id bit: 4096-byte field limit in both directions
    MSG_SIDE_CLIENT = 0,          // the client's own end
};

// Largest record bound of a registered layout, in bytes.
constexpr uint32_t MSG_RECORD_MAX = 8192;
// Per-field limits of the layout check, in bytes.
constexpr uint32_t MSG_FIELD_LIMIT_NARROW = 512;
constexpr uint32_t MSG_FIELD_LIMIT_WIDE = 4096;

// Layouts -----------------------------------------------------------------------

// The bytes a field takes in a record (0 for FieldRepeat's entries, which
// follow; FieldArray takes maximum x element size of the count before it and
// needs that count: pass it as countCode, else 0).
uint32_t MsgFieldSlotSize(MsgFieldCode code, MsgFieldCode countCode);
// Checks a layout of n words (asserts on any broken rule) and returns the
// size bound of its record: 4 for the code, the slots of the fixed part and
// maximum + 1 entries of a repeat group. limit is the per-field byte limit.
uint32_t MsgLayoutSize(const uint32_t* codes, uint32_t n, uint32_t limit);
// The exact size of a record for MsgSend (with maximum entries reserved);
// codes must pass MsgLayoutSize.
uint32_t MsgLayoutSendSize(const uint32_t* codes, uint32_t n);

// Protocol registry -----------------------------------------------------------

struct MsgProtocol;

// Adds the send layouts and handler entries to protocol (id, side), creating
// it on first use. Asserts on: a protocol in use by a connection, an entry
// without codes or handler, a code registered twice in the protocol, a
// layout that breaks a rule or whose record bound exceeds MSG_RECORD_MAX.
// Either table may be null with a count of 0. Tables are not copied: they
// must live until the protocol is removed. Any thread (registry lock; safe
// from static initialisers).
void MsgRegisterProtocol(uint32_t id, uint32_t side, const MsgDef* sendDefs, uint32_t sendCount,
                         const MsgHandlerEntry* handlers, uint32_t handlerCount);
// Removes protocol (id, side) from the registry and drops the registry's
// reference; nothing happens when it is not registered.
void MsgUnregisterProtocol(uint32_t id, uint32_t side);
// The protocol with a new reference, and in *largestBound (may be null) the
// largest record bound of its handler layouts; null when not registered.
MsgProtocol* MsgProtocolAcquire(uint32_t id, uint32_t side, uint32_t* largestBound);
// Drops a reference; the last one frees the protocol.
void MsgProtocolRelease(MsgProtocol* protocol);
// The send layout of code; an unregistered code is an assertion.
const MsgDef* MsgProtocolGetDef(const MsgProtocol* protocol, uint32_t code);
// The handler entry of code, or null for a code beyond the table or empty.
const MsgHandlerEntry* MsgProtocolGetHandler(const MsgProtocol* protocol, uint32_t code);
// Lengths of the protocol's code-indexed send and handler arrays.
void MsgProtocolGetCounts(const MsgProtocol* protocol, uint32_t* sendCount, uint32_t* handlerCount);
// The protocol's id and side.
uint32_t MsgProtocolGetId(const MsgProtocol* protocol);
uint32_t MsgProtocolGetSide(const MsgProtocol* protocol);
// Number of registered (non-empty) send and handler entries of (id, side)
// (0 when not registered).
void MsgProtocolCountEntries(uint32_t id, uint32_t side, uint32_t* sendEntries, uint32_t* handlerEntries);

// Traffic counters -----------------------------------------------------------

enum : uint32_t {
    MSG_PERF_RECEIVED = 0,
    MSG_PERF_SENT = 1,
};
// Bytes of protocol overhead counted with every delivery and every flush.
constexpr uint32_t MSG_PERF_OVERHEAD = 52;

// Adds bytes to the traffic of direction (0 received, 1 sent; else asserts).
// Any thread.
void MsgPerfAdd(uint32_t direction, uint32_t bytes);
// Bytes per second of direction over the last four seconds or so (0 without
// a usable earlier slot). Any thread.
uint32_t MsgPerfGetRate(uint32_t direction);
// Tests: forgets all counted traffic.
void MsgPerfReset();

// Sending --------------------------------------------------------------------

struct CMsgConn;

// Marshals one message from a record (message code first, then the slots of
// its send layout; size in bytes, at least 4) into the connection's send
// buffer, flushing each time the buffer fills, and moves the connection to
// the tail of its flush list. A null connection, or one that is not keyed or
// may not send, drops the message with a log line. A record that does not
// match its layout asserts ("MsgDefErr: <code>").
void MsgSend(CMsgConn* connection, uint32_t size, const void* record);
// The same from argument slots: slot 0 the message code, then one slot per
// field (FieldVec2 two, FieldVec3 three; blobs, arrays and strings a pointer
// to their bytes or zero-terminated UTF-16 text), repeated entries count
// times one after another; the slots must be used up exactly.
void MsgSendArgs(CMsgConn* connection, const uintptr_t* slots, uint32_t slotCount);
