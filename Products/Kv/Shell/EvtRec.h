// EvtRec: recorded event streams. A context with a name keeps every event
// it dispatches in an in-memory recording and writes it, when it ends, to a
// recorded event file: the characters "rtve", the u32 build number of the
// client, then the records in dispatch order. A record is one type byte
// (bits 0-6 the event type 0-36, bit 7 set when the event was produced
// live), a u16 data size for the types of variable size only (4, 10, 12, 15,
// 18, 30), and the data; there is no padding between records.
//
// Two things are never written as dispatched: the password field of the
// start-up login record (the data of the first time-sync event) is recorded
// as a fixed stand-in, and the pointer of the creation event 19 is recorded
// as zero. The stand-in is empty for an empty password and
// EVT_LOGIN_PASSWORD_STAND_IN for any other: a replay takes the same path as
// the recorded start (a password given on the command line logs in at once)
// without the password, which nothing of a replay sends anywhere. A
// recording is written readable and writable by its owner only, since it
// holds the session's key-agreement bytes that replay needs.
//
// Recordings are touched only by the thread that runs their context.
#pragma once

#include <cstdint>

// The build number every file is written with and checked against.
constexpr uint32_t EVT_REC_BUILD = 36202;
// Bytes of the file header: "rtve" and the build number.
constexpr uint32_t EVT_REC_HEADER_SIZE = 8;
// The recording limit of a named context.
constexpr uint32_t EVT_REC_LIMIT = 5242880;
// The smallest block of an in-memory recording.
constexpr uint32_t EVT_REC_BLOCK_SIZE = 8192;
// The highest event type a record may carry.
constexpr uint32_t EVT_REC_LAST_TYPE = 36;
// Bit 7 of a record's type byte: produced live.
constexpr uint8_t EVT_REC_LIVE = 0x80;

// The start-up login record carried by the first time-sync event: its size
// and the place of its password field (256 UTF-16 characters).
constexpr uint32_t EVT_LOGIN_RECORD_SIZE = 1132;
constexpr uint32_t EVT_LOGIN_PASSWORD_OFFSET = 540;
constexpr uint32_t EVT_LOGIN_PASSWORD_SIZE = 512;
// What a recording holds in place of a password that was given.
constexpr char16_t EVT_LOGIN_PASSWORD_STAND_IN[] = u"*";
// Bytes of the time-sync header {u64 file time, u32 ms, u32 extra size}.
constexpr uint32_t EVT_TIME_SYNC_HEADER_SIZE = 16;

struct EvtRecBlock;

// One in-memory recording. Zero-filled is a valid empty recording with no
// limit; EvtRecInit gives it its limit.
struct EvtRecording {
    uint32_t state;        // bit 0: the file header has been written
    uint32_t bytes;        // bytes of records held
    uint32_t limit;        // the most bytes the recording may hold
    EvtRecBlock* first;    // blocks in recording order
    EvtRecBlock* last;
};

// A record read from recorded bytes; data points into those bytes.
struct EvtRecRecord {
    uint32_t type;          // 0-36
    bool live;              // bit 7 of the type byte
    uint32_t size;          // data bytes
    const uint8_t* data;
    uint32_t length;        // bytes of the whole record
};

// Results of EvtRecRead.
enum EvtRecReadResult : int32_t {
    EVT_REC_READ_INVALID = -1,   // a type of 37 or more: the bytes are not a stream (logged)
    EVT_REC_READ_SHORT = 0,      // the bytes end inside the record
    EVT_REC_READ_OK = 1,         // a whole record was read
};

// The data size of an event type in recorded streams and queues, or -1 for
// the types of variable size. type must be at most 36.
int32_t EvtRecTypeSize(uint32_t type);
// Empties the recording and sets its limit in bytes (not 0).
void EvtRecInit(EvtRecording* recording, uint32_t limit);
// Appends one dispatched event. Returns false, with the recording freed,
// when it would pass its limit; the caller then stops recording. A type
// above 36 or a fixed-size type with another size is an assertion (type 19
// also takes a pointer's size). data may be null only when size is 0.
bool EvtRecAppend(EvtRecording* recording, uint32_t type, uint32_t size, const void* data, bool live);
// Frees every block; the recording is empty afterwards (its limit stays).
void EvtRecFree(EvtRecording* recording);
// The bytes of records held.
uint32_t EvtRecBytes(const EvtRecording* recording);
// Copies the recording as a file image (header and records) into out, which
// holds EVT_REC_HEADER_SIZE + EvtRecBytes bytes.
void EvtRecCopyImage(const EvtRecording* recording, uint8_t* out);
// Writes the recording to the file at path (replacing it), readable by the
// owner only. True when every write succeeded; false (nothing written)
// when the file cannot be made.
bool EvtRecSave(EvtRecording* recording, const char16_t* path);
// Reads one record from available bytes. A type of 37 or more logs "Event
// log file invalid" at level 2. out must not be null.
EvtRecReadResult EvtRecRead(const uint8_t* bytes, uint32_t available, EvtRecRecord* out);
