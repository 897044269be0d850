// EvtFile: replaying recorded event files. The player of a playback context
// reads the whole file into memory when it is made and feeds its records
// into the context's stream queue. The file is outside data: one that cannot
// be opened, has no "rtve" header or was written by another build is logged
// (level 2, naming the file) and refused, and the playback does not start.
#pragma once

#include <cstdint>

struct CEvtContext;
struct IEvtPlayer;

// Makes the player of the recorded event file at path (not null; at most
// 259 characters are kept): the file is read whole and its header checked.
// Null, with the reason logged, when the file cannot be opened, lacks the
// header or names another build.
IEvtPlayer* EvtFilePlayerCreate(const char16_t* path);
// Parses whole records from bytes into the context's stream queue, with
// their live bits, until the bytes end, a record is incomplete or invalid
// (logged) or the queue is closed; *length (bytes available on entry)
// receives the bytes consumed. Then makes the context due now. Returns 0
// when an invalid record stopped the parse, else 1. Any thread.
uint32_t EvtFeedStream(CEvtContext* context, const uint8_t* bytes, uint32_t* length);
