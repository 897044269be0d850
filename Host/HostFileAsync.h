// Files opened for overlapped I/O. Stands for kernel32's CreateFileW with
// FILE_FLAG_OVERLAPPED (GENERIC_READ / GENERIC_WRITE, FILE_SHARE_READ /
// FILE_SHARE_WRITE, the four creation dispositions), ReadFile and WriteFile
// with an OVERLAPPED, GetFileType, GetFileTime / SetFileTime (last write),
// GetFileSizeEx, SetFilePointerEx + SetEndOfFile, FlushFileBuffers and
// CloseHandle; completions go to the port the handle is associated with
// (HostIocp.h) and set the OVERLAPPED's event.
//
// Every read and write is queued to a Host I/O thread, which runs it with
// pread / pwrite at the OVERLAPPED's offset and completes it: the call
// itself returns false with HOST_ERROR_IO_PENDING, or fails at once
// (invalid handle, no access, an injected error). A read that starts at or
// beyond the end of the file completes with HOST_ERROR_HANDLE_EOF; one that
// reaches the end completes with fewer bytes.
//
// Errors (HostGetLastError): 2 file not found, 3 path not found (a missing
// or non-folder parent, a name too long), 5 access denied, 6 invalid
// handle, 32 sharing violation, 80 the file exists (create new), 112 disk
// full, 31 anything else.
//
// Differences from Windows: sharing is kept in a table of this process (by
// device and inode), so other processes are not kept out; a folder opens as
// a handle that is not a disk file (read-only), where Windows refuses it;
// closing a handle lets its queued operations finish instead of cancelling
// them. Paths are the platform's: '\\' is taken as '/'.
#pragma once

#include "Host/HostIocp.h"
#include "Host/HostTypes.h"

// Access, sharing and creation dispositions, with the Windows values.
enum : uint32_t {
    HOST_GENERIC_READ = 0x80000000u,
    HOST_GENERIC_WRITE = 0x40000000u,
    HOST_FILE_SHARE_READ = 0x1,
    HOST_FILE_SHARE_WRITE = 0x2,
    HOST_CREATE_NEW = 1,          // fails (80) when the file exists
    HOST_CREATE_ALWAYS = 2,       // creates or truncates
    HOST_OPEN_EXISTING = 3,       // fails (2) when the file is missing
    HOST_OPEN_ALWAYS = 4,         // opens or creates
};

// Open options (HostFileAsyncOpen's last argument).
enum : uint32_t {
    // A file the open creates gets a security descriptor that grants its
    // owner alone (mode 0600 here); an existing file keeps its own.
    HOST_FILE_CREATE_PRIVATE = 0x1,
};

// Error codes of this service beyond HostTypes.h and HostFs.h.
enum : uint32_t {
    HOST_ERROR_FILE_EXISTS = 80,
    HOST_ERROR_HANDLE_EOF = 38,
    HOST_ERROR_NO_SYSTEM_RESOURCES = 1450,   // first of the resource-shortage errors 1450-1455
    HOST_ERROR_COMMITMENT_LIMIT = 1455,      // last of them
};

// CreateFileW(path, access, share, NULL, disposition, FILE_FLAG_OVERLAPPED):
// the open handle, or null with the last error. options (HOST_FILE_*) stand
// for the security attributes. Thread-safe.
HHostIo HostFileAsyncOpen(const char16_t* path, uint32_t access, uint32_t share, uint32_t disposition,
                          uint32_t options = 0);
// CloseHandle: the handle must not be used again; operations already queued
// still complete. Null is ignored.
void HostFileAsyncClose(HHostIo file);
// GetFileType == FILE_TYPE_DISK: whether the handle is a regular file.
bool HostFileAsyncIsDisk(HHostIo file);
// GetFileTime (last write only), as a file time (100 ns since 1601, UTC).
bool HostFileAsyncGetWriteTime(HHostIo file, uint64_t* fileTime);
// SetFileTime (last write only).
bool HostFileAsyncSetWriteTime(HHostIo file, uint64_t fileTime);
// GetFileSizeEx.
bool HostFileAsyncGetSize(HHostIo file, uint64_t* size);
// ReadFile(file, buffer, bytes, NULL, overlapped): starts a read at the
// OVERLAPPED's offset. Returns false with HOST_ERROR_IO_PENDING when it was
// queued (the normal case), false with another error when it failed at once.
bool HostFileAsyncRead(HHostIo file, void* buffer, uint32_t bytes, HostOverlapped* overlapped);
// WriteFile(file, data, bytes, NULL, overlapped): as HostFileAsyncRead; the
// file grows as needed. Needs write access (else 5 at once).
bool HostFileAsyncWrite(HHostIo file, const void* data, uint32_t bytes, HostOverlapped* overlapped);
// SetFilePointerEx(size) + SetEndOfFile: cuts or extends the file to size
// bytes, at once. Needs write access.
bool HostFileAsyncSetEnd(HHostIo file, uint64_t size);
// FlushFileBuffers: returns once the file's data are on the disk.
bool HostFileAsyncFlush(HHostIo file);

// ---- Test switches ------------------------------------------------------------------------

// Makes the next count reads or writes of at least minBytes bytes fail at
// once with error (count HOST_INFINITE: every one; 0 ends the injection).
void HostFileAsyncInjectError(uint32_t error, uint32_t minBytes, uint32_t count);
// While holding, completions are kept back (the transfer itself has run)
// instead of being delivered; releasing delivers the kept ones.
void HostFileAsyncHoldCompletions(bool hold);
// Delivers the completions kept back so far, oldest first or newest first
// (out of order); returns how many.
uint32_t HostFileAsyncReleaseHeld(bool newestFirst);
// The number of completions kept back now.
uint32_t HostFileAsyncHeldCount();
// The number of reads and writes run by the I/O thread so far.
uint64_t HostFileAsyncTransferCount();
