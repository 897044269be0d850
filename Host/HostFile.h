// Open files with positioned reads and writes. Stands for kernel32's
// CreateFile (GENERIC_READ / GENERIC_WRITE, share mode 0 or sharing, the
// five creation dispositions, FILE_FLAG_BACKUP_SEMANTICS for folders),
// ReadFile and WriteFile at an OVERLAPPED offset done at once (one
// positioned transfer each, no shared file pointer, so transfers from
// several threads do not disturb each other), FlushFileBuffers,
// SetFilePointerEx + SetEndOfFile, GetFileSizeEx, GetFileType (disk or not),
// GetFileTime / SetFileTime (last write) and CloseHandle.
//
// Paths are narrow UTF-8 paths; '\\' and '/' both separate components.
// Failures set the Windows error code (HostGetLastError, codes of HostFs.h):
// 2 file not found, 3 path not found, 4 too many open files, 5 access
// denied (also a folder opened without HOST_FILE_ANY_KIND), 32 sharing
// violation, 80 the file exists (HOST_FILE_CREATE_NEW), 112 disk full (no
// space, quota or file size limit), 206 name too long, 31 anything else.
// Opening never blocks: a named pipe without a writer opens at once (as a
// handle that is not a disk file).
//
// Differences from Windows: sharing has two levels only. An exclusive open
// (share mode 0) holds an advisory exclusive lock and a shared open a shared
// one (flock), so an exclusive open fails with 32 while any other open of
// the file lives, and any open fails with 32 while an exclusive one lives,
// within this process or across processes of this client; programs that
// take no lock are not kept out. A created file gets mode 0644 less the
// umask: the user's normal permissions, never writable by other users (0600
// with HOST_FILE_PRIVATE).
#pragma once

#include <cstdint>

#include "Host/HostFs.h"

// An open file (HANDLE of CreateFile; null stands for INVALID_HANDLE_VALUE).
struct HostFile;
typedef HostFile* HHostFile;

// Open flags.
enum : uint32_t {
    HOST_FILE_READ = 1,          // GENERIC_READ
    HOST_FILE_WRITE = 2,         // GENERIC_WRITE
    HOST_FILE_CREATE = 4,        // OPEN_ALWAYS: create the file when missing (needs HOST_FILE_WRITE)
    HOST_FILE_EXCLUSIVE = 8,     // share mode 0: no other open while this one lives
    HOST_FILE_CREATE_NEW = 16,   // CREATE_NEW: create the file, fail (80) when it exists (needs HOST_FILE_WRITE)
    HOST_FILE_TRUNCATE = 32,     // CREATE_ALWAYS / TRUNCATE_EXISTING: cut to 0 once the sharing lock is held (needs HOST_FILE_WRITE)
    HOST_FILE_ANY_KIND = 64,     // FILE_FLAG_BACKUP_SEMANTICS: a folder opens too (read-only; not a disk file)
    HOST_FILE_NO_LINK = 128,     // FILE_FLAG_OPEN_REPARSE_POINT, for files others could plant a name for: a
                                 // final component that is a symbolic link is never followed, and only a
                                 // regular file opens (anything else fails with 5)
    HOST_FILE_PRIVATE = 256,     // a security descriptor that admits the user only: a file this open creates
                                 // gets mode 0600
};

// CreateFile: opens (or with HOST_FILE_CREATE creates) the file; null with
// the last error on failure. Thread-safe.
HHostFile HostFileOpen(const char* path, uint32_t flags);
// CloseHandle: closes the file and releases its sharing lock (null is ignored).
void HostFileClose(HHostFile file);
// ReadFile at offset: reads up to size bytes into buffer, *done the bytes
// read (fewer only at the end of the file). False with the last error on a
// read error. Thread-safe.
bool HostFileRead(HHostFile file, void* buffer, uint64_t offset, uint32_t size, uint32_t* done);
// WriteFile at offset: writes all size bytes (the file grows as needed).
// False with the last error when not every byte was written. Thread-safe.
bool HostFileWrite(HHostFile file, const void* data, uint64_t offset, uint32_t size);
// FlushFileBuffers: returns once every byte written is on the disk (fsync).
bool HostFileFlush(HHostFile file);
// SetEndOfFile at size: cuts or extends (with zeros) the file to size bytes.
bool HostFileSetSize(HHostFile file, uint64_t size);
// GetFileSizeEx: the size in bytes.
bool HostFileGetSize(HHostFile file, uint64_t* size);
// GetFileType == FILE_TYPE_DISK: whether the file is a regular disk file.
bool HostFileIsDisk(HHostFile file);
// GetFileTime: the last-write time as a file time (100 ns since 1601, UTC).
bool HostFileGetWriteTime(HHostFile file, uint64_t* fileTime);
// SetFileTime (last write only): sets the last-write time from a file time.
bool HostFileSetWriteTime(HHostFile file, uint64_t fileTime);

// Tests: while error is not 0, every HostFileWrite fails with that Windows
// error (112 stands for a full disk) without writing. Process-wide.
void HostFileSetWriteFailure(uint32_t error);
// Tests: while error is not 0, every HostFileRead fails with that Windows
// error without reading. Process-wide.
void HostFileSetReadFailure(uint32_t error);
