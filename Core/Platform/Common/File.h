// Shared files: a process-wide table of open files whose whole content is
// held in memory.
//
// A file is opened once per full path (compared without the case of A-Z, so
// paths that differ in case or in "/" against "\" find the same file) and
// shared by reference. Its content is read whole, asynchronously, on
// request; Lock waits for it. Write replaces the whole content of the file.
#pragma once

#include "Core/Basics/RefCount.h"

#include <cstdint>

// CoreFileOpen flags.
enum : uint32_t {
    CORE_FILE_READ_ALL = 0x1,     // start reading the whole content at once
    CORE_FILE_WRITE = 0x2,        // write access is required
    CORE_FILE_READ_ONLY = 0x4,    // open for reading only
    CORE_FILE_PRIVATE = 0x8,      // a file the open creates is readable by its owner only
};
// The flags that must not be combined.
constexpr uint32_t WRITE_SHARED_FLAGS = CORE_FILE_WRITE | CORE_FILE_READ_ONLY;

// An open shared file. Slot order after IRefCount: the destructor, then
// GetLastWriteTime, IsLoaded, Lock, Unlock, Write.
class IFile : public IRefCount {
public:
    // The last-write time of the file (a file time).
    virtual uint64_t GetLastWriteTime() = 0;
    // Whether the current content has finished its transfer.
    virtual bool IsLoaded() = 0;
    // The current content (followed by a 16-bit zero) and its byte count;
    // waits for a transfer in progress. Null (count 0) when no content was
    // read. Each Lock is paired with an Unlock of the returned pointer.
    virtual const void* Lock(uint32_t* bytes) = 0;
    virtual void Unlock(const void* content) = 0;
    // Replaces the whole content of the file with bytes (written
    // asynchronously; the new content is current at once). Needs a file
    // opened with write access (else it is logged and ignored).
    virtual void Write(uint32_t bytes, const void* data) = 0;
};

// Opens (or finds) the shared file at path: flags CORE_FILE_*, openMode one
// of the FILE_OPEN_* modes of the asynchronous files. True with *file set
// (one reference, released with Release); false with *error (when error is
// not null) set: 2 when the path has no full form of at most 259
// characters, else the asynchronous files' error codes. Asserts "path",
// "fileDest", "openMode < FILE_OPEN_MODES" and the flags.
bool CoreFileOpen(const char16_t* path, uint32_t flags, uint32_t openMode, IFile** file, uint32_t* error);
