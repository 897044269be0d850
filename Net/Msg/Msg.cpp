// Msg: the layout check, the marshalling of records and argument slots into
// a connection's send buffer, and the resumable parser that turns received
// bytes into handler records.
//
// Records are in host byte order, the wire is little-endian; the program
// runs on little-endian machines only, so slot bytes go to the wire as they
// are.

#include "Net/Msg/Msg.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Net/Msg/MsgConn.h"

// Turns messages into wire bytes and back, guided by layouts, which are arrays of field codes read
// from index 1 on. MsgSend walks a record and MsgSendArgs a list of argument slots; both step
// through the layout with a SendWalk, which carries a count to its array and loops the repeat
// group, and then queue the connection for flushing. MsgReceive runs BeginMessage and ParseField
// until the input is used up, keeps its place in the connection so that a message may arrive in
// pieces, and hands the rebuilt record to the handler.
static_assert(std::endian::native == std::endian::little, "records are marshalled as little-endian bytes");

namespace {

// A repeat count travels as a single byte, which this maximum fits.
constexpr uint32_t kRepeatMaximum = 128;

// Asserts "MsgDefErr: <code>": a record that does not match its layout.
[[noreturn]] void DefError(uint32_t code, int line) {
    static char text[32];
    std::snprintf(text, sizeof text, "MsgDefErr: %u", code);
    EdAssert(text, __FILE_NAME__, line);
}

// Goes through memcpy because slots need not be aligned: a blob takes exactly its size, so a
// 3-byte blob at offset 4 puts the next slot at offset 7.
uint32_t Load32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Store32(void* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Sends the low bytes of the value, lowest first: 0x1234 in 2 bytes goes out as 34 12. The buffer
// holds 4 bytes, so bytes may not exceed 4.
void WriteValue(CMsgConn* c, uint32_t value, uint32_t bytes) {
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    MsgWrite(c, b, bytes);
}

// Length of a zero-terminated UTF-16 string, looking at no more than
// maximum units (maximum when no terminator lies within them).
uint32_t BoundedLength(const void* text, uint32_t maximum) {
    const uint8_t* p = static_cast<const uint8_t*>(text);
    for (uint32_t k = 0; k < maximum; ++k) {
        uint16_t unit;
        std::memcpy(&unit, p + 2 * k, 2);
        if (!unit)
            return k;
    }
    return maximum;
}

// Bytes of the elements of a count field (count x element size).
uint64_t CountBytes(MsgFieldCode countCode, uint64_t count) { return count << MsgFieldCodeShift(countCode); }

bool IsArray(uint32_t type) { return type == FieldArray || type == FieldArrayAlt; }

// Which the sending walks share: the connection, the layout and the place in
// it, and the state of a count and of the repeat group.
struct SendWalk {
    CMsgConn* connection;
    const MsgDef* def;
    uint32_t code;
    uint32_t index = 1;
    // The last count written and its field code. The array behind it needs both: the code gives
    // the element size and the slot's full length, the value says how much of the slot to send.
    uint32_t countValue = 0;
    MsgFieldCode countCode = 0;
    uint32_t repeatFirst = 0;
    uint32_t repeatCount = 0;
    uint32_t repeatLeft = 0;

    // Moves to the next field, back to the group's first field after the
    // last one while entries remain; false at the end of the message.
    bool Next() {
        ++index;
        // The group runs to the end of the layout. With fields 3 and 4 in a layout of length 5 and
        // a count of 2, the index goes 3, 4, back to 3, 4, then 5, which ends the walk. Without a
        // group repeatLeft is 0 and the walk ends at once.
        if (index == def->length && repeatLeft > 1) {
            --repeatLeft;
            index = repeatFirst;
        }
        return index < def->length;
    }
    // Checks and writes a count (count fields and repeat groups).
    void WriteCount(MsgFieldCode field, uint32_t value) {
        const uint32_t type = MsgFieldCodeType(field);
        // Checked before writing, because the 2 bytes or 1 byte used below would silently cut off
        // a larger value.
        ED_ASSERT_MSG(value <= MsgFieldCodeSize(field), "MsgSend: count over its maximum");
        if (type == FieldCount) {
            WriteValue(connection, value, 2);
            countValue = value;
            countCode = field;
        } else {
            WriteValue(connection, value, 1);
            // The group starts right behind its count. A count of 0 doesn't stop Next from
            // entering the group, so the callers must leave their loop themselves.
            repeatFirst = index + 1;
            repeatCount = value;
            repeatLeft = value;
        }
    }
    // Checks and writes a string of up to maximum - 1 units.
    void WriteString(MsgFieldCode field, const void* text) {
        const uint32_t maximum = MsgFieldCodeSize(field);
        const uint32_t length = BoundedLength(text, maximum);
        // BoundedLength returns the maximum when it finds no terminator, so this also catches
        // unterminated text. The terminator isn't sent; the receiver rebuilds it from the length.
        ED_ASSERT_MSG(length < maximum, "MsgSend: string not shorter than its maximum");
        WriteValue(connection, length, 2);
        MsgWrite(connection, text, length * 2);
    }
};

// Whether the message may be marshalled on this connection; logs why not.
bool CanSend(const CMsgConn* connection, uint32_t code) {
    if (!connection) {
        LogFormatMsg(LOG_LEVEL_WARNING, __FILE_NAME__, __LINE__, "MsgSend: no connection, message %u dropped", code);
        return false;
    }
    // A message for a connection in the wrong state is dropped with a warning, before anything is
    // written, so no half message gets into the buffer.
    if (connection->state != MSG_CONN_KEYED || !connection->sendEnabled) {
        LogFormatMsg(LOG_LEVEL_WARNING, __FILE_NAME__, __LINE__, "MsgSend: connection not keyed, message %u dropped", code);
        return false;
    }
    return true;
}

// Moves a connection that has just written a message to its flush list's tail.
void QueueForFlush(CMsgConn* connection) {
    if (connection->flushList)
        ListLink(&connection->flushList->connections, connection, LIST_LINK_BEFORE, nullptr);
}

// Parser steps.
enum ParseStep { kNeedInput, kFieldDone, kMessageEnd, kFail };

// Leaves the record and outPosition alone: the handler still reads the record afterwards, and
// BeginMessage sets the position anew.
void ClearParser(CMsgConn* c) {
    c->parseEntry = nullptr;
    c->parseField = 0;
    c->repeatFirst = 0;
    c->repeatLeft = 0;
    c->fieldDone = 0;
    c->fieldBytes = 0;
    c->fieldSlot = 0;
    c->fieldPhase = 0;
    c->countValue = 0;
    c->countCode = 0;
}

// Starts a field of fieldBytes wire bytes copied into a slot of slotBytes.
void BeginCopy(CMsgConn* c, uint32_t fieldBytes, uint32_t slotBytes) {
    ED_ASSERT(fieldBytes <= slotBytes);
    // The whole slot must fit, not just the received bytes, since EndCopy zeroes the rest of it.
    ED_ASSERT(c->outPosition + slotBytes <= c->recordBytes);
    c->fieldBytes = fieldBytes;
    c->fieldSlot = slotBytes;
    c->fieldDone = 0;
    // Phase 1 means that the sizes are fixed and any length prefix has been read. A resumed field
    // goes straight on copying and doesn't read its length twice.
    c->fieldPhase = 1;
}

// Copies what has arrived of the current field; true when it is complete.
bool CopyBytes(CMsgConn* c) {
    MsgBitReader* r = &c->reader;
    ED_ASSERT(r->bitCount == 0);   // every read is whole bytes
    // Copying goes on where the last input ended. If 3 of 8 bytes had arrived, want is 5 and the
    // next bytes go to offset 3 of the slot. A field of 0 bytes is complete at once, even without
    // input.
    const uint32_t want = c->fieldBytes - c->fieldDone;
    const uint32_t have = uint32_t(r->end - r->position);
    const uint32_t n = want < have ? want : have;
    if (n) {
        std::memcpy(c->record + c->outPosition + c->fieldDone, r->position, n);
        r->position += n;
        c->fieldDone += n;
    }
    return c->fieldDone == c->fieldBytes;
}

// Zeroes the slot behind the bytes received and moves the output on.
void EndCopy(CMsgConn* c, uint32_t used) {
    // The record buffer is reused for each message, so the zeroes keep bytes of an earlier one
    // from showing up behind a short array or string.
    std::memset(c->record + c->outPosition + used, 0, c->fieldSlot - used);
    c->outPosition += c->fieldSlot;
}

// Reads a value of bytes (1-4) into the next 4-byte slot.
bool ReadSlotValue(CMsgConn* c, uint32_t bytes, uint32_t* value) {
    ED_ASSERT(c->outPosition + 4 <= c->recordBytes);
    // Four bytes are a case of their own because shifting a 32-bit 1 by 32 is undefined. For 2
    // bytes the mask is 0xFFFF, and the slot gets the value extended with zeroes.
    const uint32_t mask = bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
    if (!MsgBitReaderRead(&c->reader, 8 * bytes, mask, value, 4))
        return false;
    Store32(c->record + c->outPosition, *value);
    c->outPosition += 4;
    return true;
}

// The sizes passed in matter on the first call for a field; a resumed call works with those that
// BeginCopy stored.
ParseStep ParseCopyField(CMsgConn* c, uint32_t fieldBytes, uint32_t slotBytes) {
    if (c->fieldPhase == 0)
        BeginCopy(c, fieldBytes, slotBytes);
    if (!CopyBytes(c))
        return kNeedInput;
    EndCopy(c, c->fieldBytes);
    return kFieldDone;
}

ParseStep ParseString(CMsgConn* c, MsgFieldCode field) {
    const uint32_t maximum = MsgFieldCodeSize(field);
    if (c->fieldPhase == 0) {
        uint32_t length = 0;
        if (!MsgBitReaderRead(&c->reader, 16, 0xFFFF, &length, 4))
            return kNeedInput;
        // A length equal to the maximum is refused too, as it would leave no room for the
        // terminator. With a maximum of 8, at most 7 units pass, and 14 of the slot's 16 bytes are
        // text.
        if (length >= maximum) {
            LogMsg(LOG_LEVEL_WARNING, "MsgReceive: string of %u units, maximum %u", length, maximum);
            return kFail;
        }
        BeginCopy(c, length * 2, maximum * 2);
    }
    if (!CopyBytes(c))
        return kNeedInput;
    // A terminator follows the text; the slot has room for it since the
    // length is below the maximum.
    ED_ASSERT(c->fieldSlot - c->fieldBytes >= 2);
    EndCopy(c, c->fieldBytes);
    return kFieldDone;
}

ParseStep ParseCount(CMsgConn* c, MsgFieldCode field) {
    uint32_t value = 0;
    const bool repeat = MsgFieldCodeType(field) == FieldRepeat;
    if (!MsgBitReaderRead(&c->reader, repeat ? 8 : 16, repeat ? 0xFF : 0xFFFF, &value, 4))
        return kNeedInput;
    // Checked before the value is stored or used: the array's slot is sized by the maximum, and a
    // larger count would copy past it.
    if (value > MsgFieldCodeSize(field)) {
        LogMsg(LOG_LEVEL_WARNING, "MsgReceive: count %u over its maximum %u", value, MsgFieldCodeSize(field));
        return kFail;
    }
    ED_ASSERT(c->outPosition + 4 <= c->recordBytes);
    Store32(c->record + c->outPosition, value);
    c->outPosition += 4;
    if (!repeat) {
        c->countValue = value;
        c->countCode = field;
        return kFieldDone;
    }
    // No entries follow, so the group's fields must not be parsed. Nothing is written to the
    // record behind the zero count.
    if (value == 0)
        return kMessageEnd;
    // Entries are written back to back, and the space of entries that weren't sent isn't cleared,
    // so a handler has to go by the count.
    c->repeatFirst = c->parseField + 1;
    c->repeatLeft = value;
    return kFieldDone;
}

ParseStep ParseField(CMsgConn* c, MsgFieldCode field) {
    const uint32_t size = MsgFieldCodeSize(field);
    switch (MsgFieldCodeType(field)) {
    case FieldWord:
    case FieldVec1:
        return ParseCopyField(c, 4, 4);
    case FieldVec2:
        return ParseCopyField(c, 8, 8);
    case FieldVec3:
        return ParseCopyField(c, 12, 12);
    case FieldInt:
    case FieldIntAlt: {
        uint32_t value = 0;
        return ReadSlotValue(c, size, &value) ? kFieldDone : kNeedInput;
    }
    case FieldBlob:
    case FieldBlobAlt:
        return ParseCopyField(c, size, size);
    case FieldArray:
    case FieldArrayAlt:
        // The wire carries just the counted elements, while the slot has the size of the maximum.
        // With 4-byte elements, a count of 3 and a maximum of 10, 12 bytes are copied and 28
        // zeroed.
        return ParseCopyField(c, uint32_t(CountBytes(c->countCode, c->countValue)),
                              uint32_t(CountBytes(c->countCode, MsgFieldCodeSize(c->countCode))));
    case FieldString:
        return ParseString(c, field);
    case FieldCount:
    case FieldRepeat:
        return ParseCount(c, field);
    default:
        ED_FAIL("MsgReceive: invalid field type");
    }
}

// Starts the next message when its code has arrived; kNeedInput without it.
ParseStep BeginMessage(CMsgConn* c) {
    uint32_t code = 0;
    // If one byte of the code has arrived, the reader keeps it in its bits, and the same read
    // succeeds once the second byte is there.
    if (!MsgBitReaderRead(&c->reader, 16, 0xFFFF, &code, 4))
        return kNeedInput;
    const MsgHandlerEntry* entry = MsgProtocolGetHandler(c->protocol, code);
    if (!entry) {
        LogMsg(LOG_LEVEL_WARNING, "MsgReceive: unknown message code %u", code);
        return kFail;
    }
    // Leftover state would make the first field resume in the middle of a copy; ClearParser must
    // have run after the previous message.
    ED_ASSERT(!c->parseField && !c->repeatFirst && !c->repeatLeft && !c->fieldDone && !c->fieldBytes &&
              !c->fieldSlot && !c->fieldPhase);
    ED_ASSERT(c->recordBytes >= 4);
    Store32(c->record, code);
    c->outPosition = 4;
    c->parseEntry = entry;
    c->parseField = 1;
    return kFieldDone;
}

}  // namespace

// Gives a field's size in the record, not on the wire: a 1-byte integer still takes 4 bytes, and
// strings and arrays take their maximum. countCode is used for arrays only and must be the code of
// the count in front of them.
uint32_t MsgFieldSlotSize(MsgFieldCode code, MsgFieldCode countCode) {
    const uint32_t size = MsgFieldCodeSize(code);
    switch (MsgFieldCodeType(code)) {
    case FieldWord:
    case FieldVec1:
    case FieldInt:
    case FieldIntAlt:
    case FieldCount:
    case FieldRepeat:
        return 4;
    case FieldVec2:
        return 8;
    case FieldVec3:
        return 12;
    case FieldBlob:
    case FieldBlobAlt:
        return size;
    case FieldArray:
    case FieldArrayAlt:
        return uint32_t(CountBytes(countCode, MsgFieldCodeSize(countCode)));
    case FieldString:
        return size * 2;
    default:
        ED_FAIL("MsgFieldSlotSize: invalid field type");
    }
}

// Checks a layout and returns an upper bound for its record, the 4-byte code included. limit is
// the largest size in bytes allowed for a single blob, array or string.
uint32_t MsgLayoutSize(const uint32_t* codes, uint32_t n, uint32_t limit) {
    ED_ASSERT(codes);
    ED_ASSERT(n);
    if (n < 2)
        return 4;
    uint64_t size = 4;
    uint64_t unclaimed = 0;
    bool hasUnclaimed = false;
    uint32_t repeatIndex = 0;
    uint32_t repeatMaximum = 0;
    uint64_t entryStart = 0;
    for (uint32_t i = 1; i < n; ++i) {
        const MsgFieldCode field = codes[i];
        const uint32_t type = MsgFieldCodeType(field);
        const uint32_t value = MsgFieldCodeSize(field);
        ED_ASSERT_MSG(type <= MSG_FIELD_TYPE_MAX, "MsgLayoutSize: invalid field type");
        // A count must be followed directly by its array, because the walks remember just one
        // count at a time.
        ED_ASSERT_MSG(!hasUnclaimed || IsArray(type), "MsgLayoutSize: count not followed by an array");
        switch (type) {
        case FieldWord:
        case FieldVec1:
            size += 4;
            break;
        case FieldVec2:
            size += 8;
            break;
        case FieldVec3:
            size += 12;
            break;
        case FieldInt:
        case FieldIntAlt:
            ED_ASSERT_MSG(value >= 1 && value <= limit && value <= 4, "MsgLayoutSize: integer size");
            size += 4;
            break;
        case FieldBlob:
        case FieldBlobAlt:
            ED_ASSERT_MSG(value >= 1 && value <= limit, "MsgLayoutSize: blob size");
            size += value;
            break;
        case FieldCount:
            // Keeps the array's largest size until the array field claims it: a maximum of 10 with
            // shift 2 gives 40 bytes.
            unclaimed = CountBytes(field, value);
            ED_ASSERT_MSG(unclaimed >= 1 && unclaimed <= limit, "MsgLayoutSize: array size");
            hasUnclaimed = true;
            size += 4;
            break;
        case FieldArray:
        case FieldArrayAlt:
            ED_ASSERT_MSG(hasUnclaimed, "MsgLayoutSize: array without a count");
            size += unclaimed;
            hasUnclaimed = false;
            break;
        case FieldString:
            // The maximum is in 2-byte units, so half the limit keeps the string's bytes within
            // the limit.
            ED_ASSERT_MSG(value >= 1 && value <= limit / 2 && value % 2 == 0 && MsgFieldCodeShift(field) == 1,
                          "MsgLayoutSize: string maximum");
            size += uint64_t(value) * 2;
            break;
        case FieldRepeat:
            ED_ASSERT_MSG(!repeatIndex, "MsgLayoutSize: second repeat");
            ED_ASSERT_MSG(value >= 1 && value <= kRepeatMaximum, "MsgLayoutSize: repeat maximum");
            size += 4;
            repeatIndex = i;
            repeatMaximum = value;
            // Fields from here on belong to one entry, so size - entryStart is the entry's size at
            // the end of the loop.
            entryStart = size;
            break;
        }
    }
    ED_ASSERT_MSG(!hasUnclaimed, "MsgLayoutSize: count without an array");
    if (repeatIndex) {
        ED_ASSERT_MSG(repeatIndex + 1 < n, "MsgLayoutSize: repeat without fields");
        // The size holds one entry already: the bound counts maximum + 1.
        size += uint64_t(repeatMaximum) * (size - entryStart);
    }
    // The sum is kept in 64 bits and capped here, so that a huge layout can't wrap around to a
    // small size.
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
}

// Gives the exact record size that MsgSend expects, with room for the maximum number of entries.
uint32_t MsgLayoutSendSize(const uint32_t* codes, uint32_t n) {
    ED_ASSERT(codes && n);
    uint64_t size = 4;
    MsgFieldCode countCode = 0;
    uint32_t repeatMaximum = 0;
    uint64_t entryStart = 0;
    for (uint32_t i = 1; i < n; ++i) {
        const MsgFieldCode field = codes[i];
        if (MsgFieldCodeType(field) == FieldCount)
            countCode = field;
        size += MsgFieldSlotSize(field, countCode);
        if (MsgFieldCodeType(field) == FieldRepeat) {
            repeatMaximum = MsgFieldCodeSize(field);
            entryStart = size;
        }
    }
    // For a repeat of at most 3 entries of one word each, entryStart is 8 and size 12, which gives
    // 8 + 3 * 4 = 20. MsgLayoutSize gives 24 for the same layout.
    if (repeatMaximum)
        size = entryStart + uint64_t(repeatMaximum) * (size - entryStart);
    return uint32_t(size);
}

// The record must fill its layout exactly: size covers the code, each slot at full length and,
// unless the repeat count is 0, room for the maximum number of entries, used or not.
void MsgSend(CMsgConn* connection, uint32_t size, const void* record) {
    ED_ASSERT(record);
    ED_ASSERT(size >= 4);
    const uint32_t code = Load32(record);
    if (!CanSend(connection, code))
        return;
    SendWalk walk {connection, MsgProtocolGetDef(connection->protocol, code), code};
    const uint8_t* p = static_cast<const uint8_t*>(record) + 4;
    const uint8_t* const end = static_cast<const uint8_t*>(record) + size;
    const uint8_t* entries = nullptr;
    WriteValue(connection, code, 2);
    bool more = walk.index < walk.def->length;
    while (more) {
        const MsgFieldCode field = walk.def->codes[walk.index];
        const uint32_t type = MsgFieldCodeType(field);
        ED_ASSERT_MSG(type <= MSG_FIELD_TYPE_MAX, "MsgSend: invalid field type");
        const uint32_t slot = MsgFieldSlotSize(field, walk.countCode);
        // Tested before the slot is read, so a record shorter than its layout ends in the
        // assertion and isn't read past its end.
        if (p >= end || slot > uint32_t(end - p))
            DefError(code, __LINE__);
        switch (type) {
        case FieldInt:
        case FieldIntAlt:
            // The value's low bytes come first in the slot, so the first bytes are the ones the
            // wire needs.
            MsgWrite(connection, p, MsgFieldCodeSize(field));
            break;
        case FieldArray:
        case FieldArrayAlt:
            MsgWrite(connection, p, uint32_t(CountBytes(walk.countCode, walk.countValue)));
            break;
        case FieldString:
            walk.WriteString(field, p);
            break;
        case FieldCount:
            walk.WriteCount(field, Load32(p));
            break;
        case FieldRepeat:
            walk.WriteCount(field, Load32(p));
            // Marks where the first entry begins; the size check after the loop needs it.
            entries = p + slot;
            break;
        default:   // words, vectors and blobs: the slot as it is
            MsgWrite(connection, p, slot);
            break;
        }
        p += slot;
        if (type == FieldRepeat && walk.repeatCount == 0) {
            p = end;   // no entries: the message ends here
            break;
        }
        more = walk.Next();
    }
    // The walk has passed just the entries in use, so p is moved on as if all had been there. Two
    // entries of 12 bytes with a maximum of 5 give 24 / 2 * 5 = 60 bytes behind the start.
    if (entries && walk.repeatCount)
        p = entries + (p - entries) / walk.repeatCount * MsgFieldCodeSize(walk.def->codes[walk.repeatFirst - 1]);
    if (p != end)
        DefError(code, __LINE__);
    QueueForFlush(connection);
}

// Takes the code in slot 0 and then the fields in layout order. Blobs, arrays and strings are
// passed as pointers, the rest by value. Unlike a record, the list holds slots just for the
// entries that are sent.
void MsgSendArgs(CMsgConn* connection, const uintptr_t* slots, uint32_t slotCount) {
    ED_ASSERT(slots);
    ED_ASSERT(slotCount >= 1);
    const uint32_t code = uint32_t(slots[0]);
    if (!CanSend(connection, code))
        return;
    SendWalk walk {connection, MsgProtocolGetDef(connection->protocol, code), code};
    uint32_t s = 1;
    WriteValue(connection, code, 2);
    bool more = walk.index < walk.def->length;
    while (more) {
        const MsgFieldCode field = walk.def->codes[walk.index];
        const uint32_t type = MsgFieldCodeType(field);
        ED_ASSERT_MSG(type <= MSG_FIELD_TYPE_MAX, "MsgSendArgs: invalid field type");
        // A vector takes one slot for each component, any other field a single slot.
        const uint32_t need = type == FieldVec2 ? 2 : type == FieldVec3 ? 3 : 1;
        if (s + need > slotCount)
            DefError(code, __LINE__);
        const uintptr_t value = slots[s];
        const void* pointer = reinterpret_cast<const void*>(value);
        switch (type) {
        case FieldWord:
        case FieldVec1:
        case FieldVec2:
        case FieldVec3:
            for (uint32_t k = 0; k < need; ++k)
                WriteValue(connection, uint32_t(slots[s + k]), 4);
            break;
        case FieldInt:
        case FieldIntAlt:
            WriteValue(connection, uint32_t(value), MsgFieldCodeSize(field));
            break;
        case FieldBlob:
        case FieldBlobAlt:
            ED_ASSERT_MSG(pointer, "MsgSendArgs: null blob");
            MsgWrite(connection, pointer, MsgFieldCodeSize(field));
            break;
        case FieldArray:
        case FieldArrayAlt: {
            const uint32_t bytes = uint32_t(CountBytes(walk.countCode, walk.countValue));
            // An empty array may come with a null pointer, since nothing is read from it.
            ED_ASSERT_MSG(pointer || !bytes, "MsgSendArgs: null array");
            if (bytes)
                MsgWrite(connection, pointer, bytes);
            break;
        }
        case FieldString:
            ED_ASSERT_MSG(pointer, "MsgSendArgs: null string");
            walk.WriteString(field, pointer);
            break;
        case FieldCount:
        case FieldRepeat:
            // Checked before the cast: with 64-bit slots, 0x100000001 would otherwise become a
            // count of 1.
            ED_ASSERT_MSG(value <= 0xFFFFFFFFu, "MsgSend: count over its maximum");
            walk.WriteCount(field, uint32_t(value));
            break;
        }
        s += need;
        if (type == FieldRepeat && walk.repeatCount == 0)
            break;   // no entries: the message ends here
        more = walk.Next();
    }
    // Slots left over mean that the caller's list doesn't match the layout. This holds for a
    // repeat count of 0 as well, which must be the last slot.
    if (s != slotCount)
        DefError(code, __LINE__);
    QueueForFlush(connection);
}

// Returns 0 when the input runs out. Bytes taken so far stay in the reader, so the caller repeats
// the same read after more input and loses nothing. The destination is written on success only.
uint32_t MsgBitReaderRead(MsgBitReader* reader, uint32_t bits, uint32_t mask, void* destination,
                          uint32_t destinationSize) {
    ED_ASSERT(reader && destination);
    ED_ASSERT(bits >= 1 && bits <= 32);
    ED_ASSERT(destinationSize == 1 || destinationSize == 4);
    while (reader->bitCount < bits) {
        if (reader->position >= reader->end)
            return 0;
        // A new byte goes above the bits already held, so the first byte received ends up lowest:
        // 34 12 reads as 0x1234.
        reader->bits |= uint32_t(*reader->position++) << reader->bitCount;
        reader->bitCount += 8;
    }
    const uint32_t value = reader->bits & mask;
    // Shifting a 32-bit value by 32 is undefined, so a full read clears the bits instead.
    reader->bits = bits >= 32 ? 0 : reader->bits >> bits;
    reader->bitCount -= bits;
    if (destinationSize == 1) {
        *static_cast<uint8_t*>(destination) = uint8_t(value);
    } else {
        Store32(destination, value);
    }
    return 1;
}

// Returns 1 when it needs more input, possibly in the middle of a message, and 0 when a message is
// malformed, unknown or refused by its handler. One call handles as many messages as the input
// holds.
uint32_t MsgReceive(CMsgConn* c, void* user) {
    ED_ASSERT(c);
    for (;;) {
        if (!c->parseEntry) {
            // Held bits count as input: with one byte of a code waiting, BeginMessage is still
            // asked, and it reports that more is needed.
            if (c->reader.position >= c->reader.end && c->reader.bitCount == 0)
                return 1;
            const ParseStep begun = BeginMessage(c);
            if (begun == kNeedInput)
                return 1;
            if (begun == kFail)
                return 0;
        }
        const MsgHandlerEntry* entry = c->parseEntry;
        while (c->parseField < entry->length) {
            const ParseStep step = ParseField(c, entry->codes[c->parseField]);
            if (step == kNeedInput)
                return 1;
            if (step == kFail)
                return 0;
            if (step == kMessageEnd)
                break;
            c->fieldPhase = 0;
            c->fieldDone = 0;
            c->fieldBytes = 0;
            c->fieldSlot = 0;
            ++c->parseField;
            // The same rule as SendWalk::Next, so both sides go through the group's fields in the
            // same order.
            if (c->parseField == entry->length && c->repeatLeft > 1) {
                --c->repeatLeft;
                c->parseField = c->repeatFirst;
            }
        }
        // The parser is reset before the handler runs, so its state is ready for the next message
        // whatever the handler returns. entry was copied to a local because this clears
        // parseEntry.
        ClearParser(c);
        if (!entry->handler(c->record, user)) {
            LogMsg(LOG_LEVEL_WARNING, "MsgReceive: handler of message %u refused it", Load32(c->record));
            return 0;
        }
    }
}
