// The executive's disk files: open a file, read and write it at 64-bit
// offsets either at once on the calling thread or as requests queued on the
// worker pool, flush and cut it, mark the end of what was queued with a
// fence, set its write time and close it. The queued requests of one file
// run one at a time in the order they were queued, each under the file's
// lock; a request can report its end to the completion procedure given at
// open, which runs on the worker that ran it, without the file's lock.
//
// Every call goes through the executive interface table (slots 6-13, 16 and
// 17) after checking its arguments and making sure the executive runs.
// Errors are the executive's five codes (ExeApi.h): 0 ok, 2 not found (also
// not a disk file), 3 bad path, 4 access denied or exists, 5 sharing
// violation.
//
// A write that fails because the disk is full shows "Disk full!" in an
// error box and ends the process with exit code 1: the client cannot go on
// with half its data written. Any other read or write error is reported to
// the request (ExeIoRequest::error) and logged.
#pragma once

#include <cstdint>

#include "Base/platform/ExeIo.h"

// ExeIoFileOpen flags.
enum : uint32_t {
    EXE_IO_OPEN_CREATE = 1,      // create the file when missing; no read-only fallback
    EXE_IO_OPEN_EXISTING = 4,    // never create
    EXE_IO_OPEN_READ_ONLY = 8,   // never try a read-write open (not with EXE_IO_OPEN_CREATE)
};

// ExeIoFileRead / ExeIoFileWrite flags.
enum : uint32_t {
    EXE_IO_NOTIFY = 1,   // queued: call the completion procedure when done
    EXE_IO_NOW = 2,      // run at once on the calling thread instead of queuing
};

// Request kinds, as the completion procedure gets them.
enum : uint32_t {
    EXE_IO_FLUSH = 0,    // cut (optionally) and flush
    EXE_IO_READ = 1,
    EXE_IO_FENCE = 2,    // does nothing: marks the end of what was queued before it
    EXE_IO_WRITE = 3,
};

// "No truncation" for ExeIoFileClose and ExeIoFileFlush.
constexpr uint64_t EXE_IO_NO_TRUNCATE = ~uint64_t(0);

// A queued request, as the completion procedure sees it.
struct ExeIoRequest {
    uint32_t kind;      // EXE_IO_FLUSH ... EXE_IO_WRITE
    uint32_t notify;    // 1: the completion procedure is called
    uintptr_t user;     // the caller's word
    uint32_t key;       // the request's key in the pool (stored before the completion)
    uint64_t offset;    // read, write: file offset; flush: truncation point, its low word replaced by the result
    void* buffer;       // read, write: the data
    uint32_t size;      // read, write: bytes asked for
    uint32_t done;      // read, write: bytes transferred (a read past the end is short, the rest zero-filled)
    uint32_t error;     // the outcome: 0 or an executive error code
};

// Windows access, sharing and creation values for ExeIoFileOpenEx.
enum : uint32_t {
    EXE_IO_GENERIC_READ = 0x80000000u,
    EXE_IO_GENERIC_WRITE = 0x40000000u,
    EXE_IO_SHARE_READ = 1,        // any share bit lets other opens share the file; 0 keeps them out
    EXE_IO_SHARE_WRITE = 2,
    EXE_IO_CREATE_NEW = 1,        // fails with 4 when the file exists
    EXE_IO_CREATE_ALWAYS = 2,     // creates or cuts to 0
    EXE_IO_OPEN_EXISTING_FILE = 3,
    EXE_IO_OPEN_ALWAYS = 4,       // opens or creates
    EXE_IO_TRUNCATE_EXISTING = 5, // cuts an existing file to 0
};

// The explicit parameters of ExeIoFileOpenEx.
struct ExeIoFileOpenParams {
    uint32_t* error;        // required: 0 or the error code
    uint32_t access;        // EXE_IO_GENERIC_* (at least one)
    uint32_t shareMode;     // EXE_IO_SHARE_* or 0
    uint32_t disposition;   // EXE_IO_CREATE_NEW ... EXE_IO_TRUNCATE_EXISTING
    uint32_t attributes;    // the new file's attributes; kept for the caller, no effect here
    uintptr_t user;         // user value passed (by address) to the completion procedure
    uint64_t* size;         // optional: the file's size
    uint64_t* time;         // optional: its last-write time (file time)
};

// Opens a disk file. path (absolute and normalised: equal to its full form
// but for case), proc and error are required, else an assertion. Unless
// EXE_IO_OPEN_READ_ONLY, tries an exclusive read-write open (creating the
// file with EXE_IO_OPEN_CREATE unless EXE_IO_OPEN_EXISTING); its error, 0 on
// success, goes to *error, and with EXE_IO_OPEN_CREATE a failure ends there.
// Otherwise (and with EXE_IO_OPEN_READ_ONLY, which sets *error to 5) opens
// the file read-only, shared with other readers; *error keeps the first
// attempt's code so the caller learns why the file is read-only, or gets
// the new code when this open fails too. A folder or device gives 2. On
// success *size and *time (each optional) get the size and the last-write
// time. Returns the file with one reference (the caller's), or null. Starts
// the executive.
ExeIoFile* ExeIoFileOpen(const char16_t* path, ExeIoFileProc proc, uint32_t* error, uint32_t flags,
                         uintptr_t user, uint64_t* size, uint64_t* time);
// The same with explicit Windows open parameters (one attempt, no
// fallback). path as above; proc and params->error required.
ExeIoFile* ExeIoFileOpenEx(const char16_t* path, ExeIoFileProc proc, const ExeIoFileOpenParams* params);
// Cuts the file at truncateAt at once (unless EXE_IO_NO_TRUNCATE), then
// drops the caller's reference: the file closes when its last queued
// request has run. file is required.
void ExeIoFileClose(ExeIoFile* file, uint64_t truncateAt);
// Reads size (not 0) bytes at offset into buffer (both required). With
// EXE_IO_NOW: at once on the calling thread, the part past the end of the
// file zero-filled; returns 0 and leaves the thread's last error 0 or the
// system's code (ExeMapOsError). Otherwise queues the request (EXE_IO_NOTIFY:
// with completion) and returns its key (never 0).
uint32_t ExeIoFileRead(ExeIoFile* file, void* buffer, uint64_t offset, uint32_t size, uint32_t flags,
                       uintptr_t user);
// Writes size (not 0) bytes of data at offset, the file growing as needed;
// the same flags and results as ExeIoFileRead. data must stay valid until
// a queued request has completed.
uint32_t ExeIoFileWrite(ExeIoFile* file, const void* data, uint64_t offset, uint32_t size, uint32_t flags,
                        uintptr_t user);
// Queues a flush that first cuts or extends the file to truncateAt (unless
// EXE_IO_NO_TRUNCATE); notify 1 calls the completion procedure. Returns the key.
uint32_t ExeIoFileFlush(ExeIoFile* file, uint32_t notify, uint64_t truncateAt, uintptr_t user);
// Queues a request that does nothing, so its completion marks the end of
// every request queued before it on the file. Returns the key.
uint32_t ExeIoFileFence(ExeIoFile* file, uint32_t notify, uintptr_t user);
// ExeWaitRequest for a request of the file: 1 once it has run and its
// completion procedure has returned, 0 after ms (0xFFFFFFFF: no limit).
uint32_t ExeIoFileWait(ExeIoFile* file, uint32_t key, uint32_t ms);
// Sets the file's last-write time (a file time: 100 ns since 1601, UTC) at once.
void ExeIoFileSetTime(ExeIoFile* file, uint64_t time);
// Deletes a file through the OS layer; true when it was deleted. path required.
bool ExeIoFileDelete(const char16_t* path);

// Memory for I/O buffers (the rtl allocator); size may be 0.
void* ExeAllocBuffer(uint32_t size);
// Frees a buffer of ExeAllocBuffer (null is allowed).
void ExeFreeBuffer(void* buffer);

// Back end ----------------------------------------------------------------------

// Fills the file I/O slots of the interface table: 6-13, 16 and 17.
void ExeIoFileFillInterface(ExeInterface* table);
