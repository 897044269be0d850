// The executive's file objects: open archives (the data archive and the
// disc archives) with their streams, and plain disk files handled whole.
//
// Both kinds share one file lock, one open-file table (two opens of the
// same path share one object; a path open as one kind cannot be opened as
// the other: code 5), reference counts and the reference-counted data
// buffers that hold stream data, file content and converted text. All I/O
// goes through the executive's file requests (ExeIoFile.h): loads run on the
// executive's workers and a caller blocks only when it asks for data whose
// read has not finished.
//
// Every entry point checks its arguments with assertions (null objects,
// zero ids, missing out-pointers) and is safe to call from any thread. Open
// errors are the executive's codes (ExeApi.h: 0, 2, 3, 4, 5) plus
// EXE_FILE_ERROR_NO_ARCHIVE for archives.
//
// Data handed out (ExeFileGetStreamData, ExeFileGetData, ExeFileToText) is
// pinned: it stays valid, followed by two zero bytes, until released with
// ExeFileUnpin, even when the object is closed or the content replaced.
#pragma once

#include <cstdint>

#include "Base/platform/ExeArchive.h"

// An open archive (opaque).
struct ExeFileArchive;
// An open plain disk file (opaque).
struct ExeFilePlain;

// The file holds no valid archive and, without write access, none was created.
constexpr uint32_t EXE_FILE_ERROR_NO_ARCHIVE = 6;

// Open flags of ExeFileOpenArchive and ExeFileOpen.
enum : uint32_t {
    EXE_FILE_OPEN_LOAD = 1,         // plain files: load the whole content in the background
    EXE_FILE_OPEN_WRITE = 2,        // open for writing, creating the file when missing
    EXE_FILE_OPEN_NO_WRITE_TRY = 8, // never try a read-write open (not with EXE_FILE_OPEN_WRITE)
};

// Flags of ExeFileOpenStream.
enum : uint32_t {
    EXE_FILE_STREAM_LOAD = 1,    // load the stream and set the token when it exists
    EXE_FILE_STREAM_WRITE = 2,   // opened for writing: the result is true
};

// Flags of ExeFileWriteStream.
enum : uint32_t {
    EXE_FILE_STORE_RAW = 1,      // store the bytes as given, without compressing them
};

// Flags byte bits that ExeFileCopyArchive writes into the list records.
enum : uint8_t {
    EXE_FILE_COPY = 1,           // the stream is copied
    EXE_FILE_COPY_LAST = 2,      // the last stream of its file in source order
};

// The throttle limit that ExeFileCopyArchive sets while it runs (64 MiB).
constexpr uint32_t EXE_FILE_COPY_THROTTLE = 0x4000000;

// Copy progress: (user, bytes copied so far, total bytes to copy) -> 0 to cancel.
typedef uint32_t (*ExeFileCopyProgress)(void* user, uint64_t copied, uint64_t total);

// Archives ----------------------------------------------------------------------

// Opens (or shares) the archive at a full path; flags EXE_FILE_OPEN_WRITE /
// _NO_WRITE_TRY; error (optional) gets 0 or the code (for an archive opened
// read-only, the code of the refused read-write open); progress (optional)
// reports a repair. Returns the archive with one reference for the caller,
// or null. A file that is not an archive becomes a new empty one when
// writable, else the open fails with EXE_FILE_ERROR_NO_ARCHIVE.
ExeFileArchive* ExeFileOpenArchive(const char16_t* path, uint32_t flags, uint32_t* error,
                                   ExeArchiveProgress progress);
// Drops one reference; once the last is gone (no stream may be open) and
// the commit under way has completed, a changed archive is cut to its end
// of space and the file closed. Until then an open of the path shares it.
void ExeFileCloseArchive(ExeFileArchive* archive);
// Whether the archive holds that stream of the file id.
bool ExeFileStreamExists(ExeFileArchive* archive, uint32_t fileId, uint8_t stream);
// Opens a stream (token must point to 0). Flags 0: whether it exists.
// EXE_FILE_STREAM_WRITE alone: true. EXE_FILE_STREAM_LOAD: waits for the
// throttle, starts loading the stream and sets *token when it exists;
// returns *token (0 when absent), or true with EXE_FILE_STREAM_WRITE too.
uint32_t ExeFileOpenStream(ExeFileArchive* archive, uint32_t fileId, uint8_t stream, uint32_t flags,
                           uint32_t* token);
// Releases what a set token holds (the stream record it was set on, even
// when the id names another stream by now, and the archive) and sets it to
// 0; nothing when *token is 0.
void ExeFileCloseStream(ExeFileArchive* archive, uint32_t fileId, uint8_t stream, uint32_t* token);
// False while an opened stream's data is being read, else true. The stream
// must be open (a stream deleted while open is logged and asserted).
bool ExeFileIsStreamLoaded(ExeFileArchive* archive, uint32_t fileId, uint8_t stream);
// The decoded data of an opened stream, pinned (waits for its read), with
// *size. A stream whose data failed their check or decoding is corrupt: it
// is logged, marked for repair when the archive is writable, and gives null
// with *size 0 (nothing pinned). Empty data is a valid pointer, size 0.
const void* ExeFileGetStreamData(ExeFileArchive* archive, uint32_t fileId, uint8_t stream, uint32_t* size);
// Writes the whole stream (size bytes, compressed unless EXE_FILE_STORE_RAW
// or when compression gains too little); waits for the throttle first. Sets
// *token when it is 0 (the stream stays open until ExeFileCloseStream).
void ExeFileWriteStream(ExeFileArchive* archive, uint32_t fileId, uint8_t stream, const void* data, uint32_t size,
                        uint32_t flags, uint32_t* token);
// Removes an id (the file goes with its last id); false when absent.
// Streams of a deleted file that are open stay readable for their holders
// until closed; writing the id again through such a stream makes it the
// new stream.
bool ExeFileDeleteId(ExeFileArchive* archive, uint32_t fileId);
// Names the file of existingId also newId; false when existingId is absent.
bool ExeFileLinkId(ExeFileArchive* archive, uint32_t newId, uint32_t existingId);
// True with the smallest and largest id of the file named by fileId; false with both 0.
bool ExeFileGetIdRange(ExeFileArchive* archive, uint32_t fileId, uint32_t* smallest, uint32_t* largest);
// Turns auto-commit on or off; turning it on commits pending changes.
void ExeFileSetAutoCommit(ExeFileArchive* archive, bool on);
// Appends one record per stored stream of the archive to list.
void ExeFileListArchive(ExeFileArchive* archive, TArray<ExeArchiveListRecord>* list);
// A non-zero value marks a writable archive for repair at its next open
// (callers pass 1 after data of the archive proved corrupt); 0 does nothing.
void ExeFileRequestRepair(ExeFileArchive* archive, uint32_t value);
// Copies the stored bytes of the listed source streams (list: the source's
// ExeFileListArchive records, not empty; reordered, flags written) that
// the destination lacks, unchanged, each file under a temporary id until
// all its streams arrived. progress gets every copied stream and may
// cancel; *cancelled is 1 then, else 0. Runs on the caller's thread.
void ExeFileCopyArchive(ExeFileArchive* source, ExeFileArchive* destination, TArray<ExeArchiveListRecord>* list,
                        ExeFileCopyProgress progress, void* user, uint32_t* cancelled);

// Plain files -------------------------------------------------------------------

// Opens (or shares) the plain file at a full path; flags EXE_FILE_OPEN_*;
// error (optional) gets 0 or the code (for a file opened read-only, the
// code of the refused read-write open). Waits for the throttle first.
// With EXE_FILE_OPEN_LOAD the content is read in the background. Returns the
// file with one reference.
ExeFilePlain* ExeFileOpen(const char16_t* path, uint32_t flags, uint32_t* error);
// Drops one reference; the file closes once its queued writes have run
// (until then an open of the path shares it).
void ExeFileClose(ExeFilePlain* file);
// False while the content is being read, else true (the content must exist:
// opened with EXE_FILE_OPEN_LOAD or written).
bool ExeFileIsLoaded(ExeFilePlain* file);
// The whole content, pinned (waits for its read), with *size; null with
// *size 0 when the read failed. The content must exist.
const void* ExeFileGetData(ExeFilePlain* file, uint32_t* size);
// Replaces the content with a copy of size bytes and writes it in order
// behind earlier writes. fit: the file's length follows the new size, and a
// growing file is extended before anything old is overwritten.
void ExeFileSetData(ExeFilePlain* file, const void* data, uint32_t size, bool fit);
// Deletes the file at a full path: false with 5 when this process has it
// open (either kind), false with 4 when the system refuses. error optional.
bool ExeFileDelete(const char16_t* path, uint32_t* error);
// Whether a disk file exists at a full path (not a folder); error
// (optional) gets 0 or the code of the failed query.
bool ExeFileExists(const char16_t* path, uint32_t* error);

// Pinned data -------------------------------------------------------------------

// Releases data pinned by ExeFileGetStreamData, ExeFileGetData or
// ExeFileToText; null is allowed and does nothing.
void ExeFileUnpin(const void* data);
// The pinned data of size bytes as UTF-16 text starting with the mark
// 0xFEFF: little-endian text with the mark as is; big-endian text swapped;
// anything else converted from the ANSI code page. A new buffer replaces
// the given pin (which is released); *bytes gets the text's size in bytes
// (mark included, the terminator that follows not included).
const char16_t* ExeFileToText(const void* data, uint32_t size, uint32_t* bytes);
// Sets the throttle: opens, loads and writes wait while this many bytes of
// buffer I/O are in flight (0: no limit).
void ExeFileSetThrottle(uint32_t limit);
