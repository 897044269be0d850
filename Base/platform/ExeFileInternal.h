// What the ExeFile sources share: the file lock, the data buffers, the
// common part of the file objects and the open-file table, the archive and
// plain-file objects, and the seam through which every request reaches the
// executive (tests put a recording executive behind it).
//
// Everything here runs with the file lock held unless it says otherwise.
#pragma once

#include <cstdint>

#include "Base/platform/ExeArchive.h"
#include "Base/platform/ExeFile.h"
#include "Base/platform/ExeIo.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"

// The executive seam -------------------------------------------------------------

// The calls ExeFile makes of the executive's files and of the decompressor,
// with the signatures of ExeIoFile.h and CmpApi.h.
struct ExeFileHooks {
    ExeIoFile* (*open)(const char16_t* path, ExeIoFileProc proc, uint32_t* error, uint32_t flags, uintptr_t user,
                       uint64_t* size, uint64_t* time);
    void (*close)(ExeIoFile* file, uint64_t truncateAt);
    uint32_t (*read)(ExeIoFile* file, void* buffer, uint64_t offset, uint32_t size, uint32_t flags, uintptr_t user);
    uint32_t (*write)(ExeIoFile* file, const void* data, uint64_t offset, uint32_t size, uint32_t flags,
                      uintptr_t user);
    uint32_t (*flush)(ExeIoFile* file, uint32_t notify, uint64_t truncateAt, uintptr_t user);
    uint32_t (*fence)(ExeIoFile* file, uint32_t notify, uintptr_t user);
    uint32_t (*wait)(ExeIoFile* file, uint32_t key, uint32_t ms);
    bool (*decompress)(void* output, uint32_t n, const void* input, uint32_t m, const void* dict,
                       uint32_t dictLength);
};

// The executive's own calls.
const ExeFileHooks& ExeFileDefaultHooks();
// Replaces the calls (copied; null restores the executive's own). For tests,
// while no file object exists.
void ExeFileSetHooks(const ExeFileHooks* hooks);
// The calls in use.
const ExeFileHooks& ExeFileIo();
// The completion procedure every executive file of this module is opened with.
void ExeFileOnComplete(ExeIoFile* file, uint32_t kind, const ExeIoRequest* request, uintptr_t* fileUser);

// The file lock ------------------------------------------------------------------

void ExeFileLock();
void ExeFileUnlock();
// Whether the calling thread holds the lock exactly once (it may then be
// left for a wait).
bool ExeFileLockedOnce();

// Holds the file lock for a scope.
struct ExeFileGuard {
    ExeFileGuard() { ExeFileLock(); }
    ~ExeFileGuard() { ExeFileUnlock(); }
    ExeFileGuard(const ExeFileGuard&) = delete;
    ExeFileGuard& operator=(const ExeFileGuard&) = delete;
};

// Leaves the file lock at the end of a scope that took it otherwise.
struct ExeFileGuardAdopt {
    ExeFileGuardAdopt() = default;
    ~ExeFileGuardAdopt() { ExeFileUnlock(); }
    ExeFileGuardAdopt(const ExeFileGuardAdopt&) = delete;
    ExeFileGuardAdopt& operator=(const ExeFileGuardAdopt&) = delete;
};

// Waits, the lock left, while a throttle limit is set and the bytes of
// buffer I/O in flight reach it.
void ExeFileThrottleWait();

// Data buffers -------------------------------------------------------------------

struct ExeFileObject;
struct ExeFileRecord;

enum : uint32_t {
    EXE_FILE_BUFFER_IDLE = 0,
    EXE_FILE_BUFFER_READING = 1,
    EXE_FILE_BUFFER_WRITING = 2,
};

// A reference-counted buffer; its data follow it in the same block, then two
// zero bytes.
struct alignas(16) ExeFileBuffer {
    uint32_t magic;
    uint32_t refs;
    uint32_t invalid;         // the data failed their check (or their read)
    uint32_t expectedCrc;     // checked after the read; 0: none
    uint32_t trailerLength;   // trailer bytes at the end of the data
    uint32_t requestId;       // of the I/O in flight
    ExeIoFile* file;          // of the I/O in flight
    uint32_t pins;            // while not 0 the pins hold one reference
    uint32_t state;           // EXE_FILE_BUFFER_*
    ExeFileRecord* ownerRecord;   // referenced while I/O is in flight
    ExeFileObject* ownerObject;   // referenced while I/O is in flight
    uint32_t size;
    uint32_t ioSize;          // bytes of the I/O in flight
};

// A new idle buffer of size bytes (undefined content, two zero bytes after)
// with one reference.
ExeFileBuffer* ExeFileBufferNew(uint32_t size);
// The buffer's data.
uint8_t* ExeFileBufferData(ExeFileBuffer* buffer);
// The buffer owning pinned data (checked).
ExeFileBuffer* ExeFileBufferOf(const void* data);
void ExeFileBufferAddRef(ExeFileBuffer* buffer);
// Drops a reference; the last frees the buffer.
void ExeFileBufferRelease(ExeFileBuffer* buffer);
// Sets the buffer's size (not above its allocation) and the zeros after it.
void ExeFileBufferShrink(ExeFileBuffer* buffer, uint32_t size);
// Starts the buffer's read of its whole size at offset (it must be idle) on
// behalf of one owner (referenced until done); context names the object
// whose completion slot runs (or null).
void ExeFileBufferStartRead(ExeFileBuffer* buffer, ExeIoFile* file, uint64_t offset, ExeFileRecord* ownerRecord,
                            ExeFileObject* ownerObject, ExeFileObject* context);
// Starts the write of its first size bytes at offset, likewise.
void ExeFileBufferStartWrite(ExeFileBuffer* buffer, ExeIoFile* file, uint64_t offset, uint32_t size,
                             ExeFileRecord* ownerRecord, ExeFileObject* ownerObject, ExeFileObject* context);
// Pins the buffer, waiting (the lock left) while it is being read; returns its data.
uint8_t* ExeFileBufferPin(ExeFileBuffer* buffer);
// Drops one pin.
void ExeFileBufferUnpin(ExeFileBuffer* buffer);

// File objects -------------------------------------------------------------------

enum : uint32_t {
    EXE_FILE_KIND_PLAIN = 0,
    EXE_FILE_KIND_ARCHIVE = 1,
};

// The open-file table's element: the object and its path (second word, for HashFindStr).
struct ExeFileTableNode {
    ExeFileObject* object;
    const char16_t* path;
    HashEntry entry;
};

// The common part of plain and archive files.
struct ExeFileObject {
    virtual ~ExeFileObject() = default;
    // The last reference went: finish the file and free the object.
    virtual void Destroy() = 0;
    // A request issued for the object itself completed (EXE_IO_* kind).
    virtual void OnIoDone(uint32_t kind) = 0;

    char16_t* path = nullptr;   // owned
    uint32_t refs = 0;
    ExeIoFile* file = nullptr;
    uint32_t openError = 0;     // 0: opened for reading and writing
    uint32_t busy = 0;          // own requests in flight; while not 0 they hold one reference
    uint32_t kind = 0;
    uint64_t writeTime = 0;
    ExeFileTableNode node {};
};

void ExeFileObjectAddRef(ExeFileObject* object);
// Drops a reference; the last destroys the object.
void ExeFileObjectRelease(ExeFileObject* object);
void ExeFileBusyUp(ExeFileObject* object);
void ExeFileBusyDown(ExeFileObject* object);
// The object open at path, or null.
ExeFileObject* ExeFileFind(const char16_t* path);
// Opens the executive file of a new object of kind (flags EXE_FILE_OPEN_*):
// null with *error on failure; otherwise *error is the open error, and
// *size the file's size.
ExeIoFile* ExeFileOpenIo(const char16_t* path, uint32_t flags, uint32_t* error, ExeFileObject* object,
                         uint64_t* size, uint64_t* time);
// The last reference went: unlinks the object and closes its executive
// file, cut at truncateAt unless EXE_IO_NO_TRUNCATE.
void ExeFileCloseIo(ExeFileObject* object, uint64_t truncateAt);
// Links a new object (path set) into the open-file table.
void ExeFileTableAdd(ExeFileObject* object);
// Unlinks it and frees its path.
void ExeFileTableRemove(ExeFileObject* object);
// Whether any file object is open.
bool ExeFileTableEmpty();

// Archives -----------------------------------------------------------------------

// One stream that is open or being written. Open tokens hold references to
// a record and carry its serial number, so a token always releases the
// record it was taken on, whatever its id names by then.
struct ExeFileRecord {
    uint32_t entryIndex;      // first word: the stream table's key (valid when known); 0 once
                              // the stream's entry was deleted (no stream has entry 0)
    HashEntry entry;
    uint32_t refs;
    uint32_t known;           // the record is in the stream table
    ExeFileArchive* owner;    // referenced
    uint32_t fileId;
    uint8_t stream;
    uint32_t serial;          // the value of the tokens that hold it (never 0)
    ExeFileBuffer* buffer;
};

// Drops a reference to a record; the last removes it (and releases its
// buffer and its archive).
void ExeFileRecordRelease(ExeFileRecord* record);
// Stores stored bytes unchanged as (fileId, stream) of the archive (the
// stream must not be open), with trailerLength of them trailer.
void ExeFileStoreStored(ExeFileArchive* archive, uint32_t fileId, uint8_t stream, const void* bytes, uint32_t size,
                        uint32_t trailerLength);
// Loads a stream as ExeFileOpenStream with EXE_FILE_STREAM_LOAD does (after
// the throttle wait); false when absent, else *token is set.
bool ExeFileLoadStream(ExeFileArchive* archive, uint32_t fileId, uint8_t stream, uint32_t* token);
// The stored bytes of a loaded stream, undecoded, pinned (waits for the
// read); the buffer's size and trailer length (0 and 0 when the bytes
// failed their check). Unpin with ExeFileBufferUnpin.
ExeFileBuffer* ExeFilePinStored(ExeFileArchive* archive, uint32_t fileId, uint8_t stream, uint32_t* size,
                                uint32_t* trailerLength);
// The archive's store (for the copy's planning).
ExeArchive* ExeFileStoreOf(ExeFileArchive* archive);
