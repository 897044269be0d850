// The file system: paths, folders, directories, file enumeration,
// attributes, free space and the user's folders. Stands for kernel32's
// GetModuleFileName, GetFullPathName, GetTempPath, Get/SetCurrentDirectory,
// FindFirstFile / FindNextFile / FindClose, Create/RemoveDirectory,
// Get/SetFileAttributes, DeleteFile, MoveFile, GetDiskFreeSpace(Ex), for
// SHGetSpecialFolderPath, and for a null-DACL security descriptor
// (SetFileSecurity). Each text call has its wide form (W, UTF-16) and its
// narrow twin (A, text in the ANSI code page of HostText.h).
//
// Paths are the platform's: both '\\' and '/' separate components on input,
// '\\' is turned into '/' before Linux sees a path, and paths this service
// returns use '/'. There are no drives: "C:\x" is the relative path "C:/x".
// Failures set the Windows error code (HostGetLastError): 2 file not found,
// 3 path not found (a missing or non-folder parent), 5 access denied,
// 17 not the same device, 18 no more files, 32 in use (busy), 112 disk full,
// 145 folder not empty, 183 already exists, 206 name too long, 267 not a
// folder; under the 9x version word every W call fails with 120.
//
// Differences from Windows: names are case-sensitive, except that wildcard
// patterns match ASCII letters of either case; a name starting with '.' is
// hidden, a special file (device, pipe, socket) is a system file, a file
// without write permission for its owner is read-only, and a symbolic link
// is a reparse point; the hidden and system attributes cannot be set; no
// short (8.3) names; MoveFile does not copy across file systems; creation
// times are the inode's birth time where the file system keeps one, else the
// last-write time.
#pragma once

#include <cstdio>

#include "Host/HostProcess.h"
#include "Host/HostTypes.h"

// The system's path limit in characters (MAX_PATH).
constexpr uint32_t HOST_MAX_PATH = 260;

// Error codes of this service beyond HostTypes.h.
enum : uint32_t {
    HOST_ERROR_FILE_NOT_FOUND = 2,
    HOST_ERROR_PATH_NOT_FOUND = 3,
    HOST_ERROR_TOO_MANY_OPEN_FILES = 4,
    HOST_ERROR_NOT_SAME_DEVICE = 17,
    HOST_ERROR_NO_MORE_FILES = 18,
    HOST_ERROR_GEN_FAILURE = 31,
    HOST_ERROR_SHARING_VIOLATION = 32,
    HOST_ERROR_DISK_FULL = 112,
    HOST_ERROR_INVALID_NAME = 123,
    HOST_ERROR_DIR_NOT_EMPTY = 145,
    HOST_ERROR_ALREADY_EXISTS = 183,
    HOST_ERROR_FILENAME_EXCED_RANGE = 206,
    HOST_ERROR_DIRECTORY = 267,
};

// File attributes, with the Windows values.
enum : uint32_t {
    HOST_FILE_ATTRIBUTE_READONLY = 0x1,
    HOST_FILE_ATTRIBUTE_HIDDEN = 0x2,
    HOST_FILE_ATTRIBUTE_SYSTEM = 0x4,
    HOST_FILE_ATTRIBUTE_DIRECTORY = 0x10,
    HOST_FILE_ATTRIBUTE_ARCHIVE = 0x20,
    HOST_FILE_ATTRIBUTE_REPARSE_POINT = 0x400,
};
constexpr uint32_t HOST_INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// The user's folders (the Windows CSIDL numbers).
enum : uint32_t {
    HOST_CSIDL_PERSONAL = 0x05,         // documents: the XDG documents folder
    HOST_CSIDL_APPDATA = 0x1A,          // roaming application data: the XDG config folder
    HOST_CSIDL_LOCAL_APPDATA = 0x1C,    // local application data: the XDG data folder
};

// One entry of an enumeration (WIN32_FIND_DATAW). Times are file times
// (100 ns since 1601, UTC).
struct HostFindDataW {
    uint32_t attributes;
    uint64_t creationTime;
    uint64_t lastAccessTime;
    uint64_t lastWriteTime;
    uint32_t sizeHigh;
    uint32_t sizeLow;
    uint32_t reserved0;
    uint32_t reserved1;
    char16_t name[HOST_MAX_PATH];
    char16_t alternateName[14];
};
// The same with narrow names in the ANSI code page (WIN32_FIND_DATAA).
struct HostFindDataA {
    uint32_t attributes;
    uint64_t creationTime;
    uint64_t lastAccessTime;
    uint64_t lastWriteTime;
    uint32_t sizeHigh;
    uint32_t sizeLow;
    uint32_t reserved0;
    uint32_t reserved1;
    char name[HOST_MAX_PATH];
    char alternateName[14];
};

// An open enumeration; null stands for INVALID_HANDLE_VALUE.
struct HostFind;
typedef HostFind* HHostFind;

// ---- Paths and folders ---------------------------------------------------------------------
// Length rules of the calls with an output of n units: when the text fits
// with its terminator, it is written and its length without the terminator
// returned; otherwise nothing is written and the size needed (terminator
// included) is returned (HOST_ERROR_INSUFFICIENT_BUFFER); 0 on failure.

// GetModuleFileName: full path of the module holding the address module
// (null: the executable). Cut to n - 1 units and terminated when longer,
// returning n (HOST_ERROR_INSUFFICIENT_BUFFER); 0 on failure.
uint32_t HostFsGetModuleFileNameW(const void* module, char16_t* out, uint32_t n);
uint32_t HostFsGetModuleFileNameA(const void* module, char* out, uint32_t n);
// GetFullPathName (no file-part pointer): the absolute form of name, taken
// from the current directory, with "." and ".." resolved as text and a
// trailing separator kept.
uint32_t HostFsGetFullPathNameW(const char16_t* name, uint32_t n, char16_t* out);
uint32_t HostFsGetFullPathNameA(const char* name, uint32_t n, char* out);
// GetTempPath: $TMPDIR (when set and not empty) else /tmp, with a trailing '/'.
uint32_t HostFsGetTempPathW(uint32_t n, char16_t* out);
uint32_t HostFsGetTempPathA(uint32_t n, char* out);
// GetCurrentDirectory and SetCurrentDirectory (process-wide).
uint32_t HostFsGetCurrentDirectoryW(uint32_t n, char16_t* out);
uint32_t HostFsGetCurrentDirectoryA(uint32_t n, char* out);
bool HostFsSetCurrentDirectoryW(const char16_t* path);
bool HostFsSetCurrentDirectoryA(const char* path);
// SHGetSpecialFolderPath: one of the user's folders (HOST_CSIDL_*) into out
// of HOST_MAX_PATH units, created with its parents when create is set.
// False for an unknown folder, a folder that cannot be made, or a path that
// does not fit.
bool HostFsGetFolderPathW(uint32_t folder, bool create, char16_t* out);
bool HostFsGetFolderPathA(uint32_t folder, bool create, char* out);
// The user's config folder ($XDG_CONFIG_HOME, else ~/.config) as a narrow
// UTF-8 path into size bytes; false when it cannot be found or does not fit.
bool HostFsGetConfigFolder(char* out, size_t size);

// ---- Enumeration ----------------------------------------------------------------------------

// FindFirstFile: the first entry of the pattern's folder whose name matches
// the pattern's final component ('*' any run, '?' one character, "*.*" and
// "*" everything, "name.*" also name itself); "." and ".." included as
// Windows lists them. Null when nothing matches (HOST_ERROR_FILE_NOT_FOUND)
// or the folder cannot be read (HOST_ERROR_PATH_NOT_FOUND, ...).
HHostFind HostFsFindFirstFileW(const char16_t* pattern, HostFindDataW* data);
HHostFind HostFsFindFirstFileA(const char* pattern, HostFindDataA* data);
// FindNextFile: the next matching entry; false at the end (HOST_ERROR_NO_MORE_FILES).
bool HostFsFindNextFileW(HHostFind find, HostFindDataW* data);
bool HostFsFindNextFileA(HHostFind find, HostFindDataA* data);
// FindClose: ends an enumeration (null is ignored).
bool HostFsFindClose(HHostFind find);

// ---- Directories and files ----------------------------------------------------------------------

// CreateDirectory (the security argument is not taken): 183 when the name
// exists (folder or file), 3 when a parent is missing.
bool HostFsCreateDirectoryW(const char16_t* path);
bool HostFsCreateDirectoryA(const char* path);
// CreateDirectory with a security descriptor that admits the user only: the
// folder is made readable, writable and searchable by the user alone (0700).
bool HostFsCreatePrivateDirectoryW(const char16_t* path);
// RemoveDirectory: an empty folder, or the symbolic link a reparse point is.
bool HostFsRemoveDirectoryW(const char16_t* path);
bool HostFsRemoveDirectoryA(const char* path);
// GetFileAttributes: HOST_FILE_ATTRIBUTE_* or HOST_INVALID_FILE_ATTRIBUTES.
uint32_t HostFsGetFileAttributesW(const char16_t* path);
uint32_t HostFsGetFileAttributesA(const char* path);
// SetFileAttributes: only the read-only bit has an effect.
bool HostFsSetFileAttributesW(const char16_t* path, uint32_t attributes);
bool HostFsSetFileAttributesA(const char* path, uint32_t attributes);
// DeleteFile: a folder or a read-only file is refused (5).
bool HostFsDeleteFileW(const char16_t* path);
bool HostFsDeleteFileA(const char* path);
// MoveFile: renames a file or folder; 183 when the new name exists.
bool HostFsMoveFileW(const char16_t* from, const char16_t* to);
bool HostFsMoveFileA(const char* from, const char* to);

// ---- Free space -------------------------------------------------------------------------------------

// GetProcAddress(kernel32, "GetDiskFreeSpaceEx[WA]"): whether the extended
// call is present (it is, unless a test switched it to absent, as on the
// first Windows 95).
bool HostFsHasDiskFreeSpaceEx();
// Tests: present, absent (the look-up fails) or failing (every call fails).
void HostFsSetDiskFreeSpaceExState(HostKernelFunctionState state);
// GetDiskFreeSpaceEx of the file system holding the folder: bytes free to
// the caller, total bytes and total free bytes (each may be null).
bool HostFsGetDiskFreeSpaceExW(const char16_t* folder, uint64_t* freeToCaller, uint64_t* total, uint64_t* totalFree);
bool HostFsGetDiskFreeSpaceExA(const char* folder, uint64_t* freeToCaller, uint64_t* total, uint64_t* totalFree);
// GetDiskFreeSpace: the same as clusters (each may be null); the free
// clusters are those free to the caller, both counts capped at 0xFFFFFFFF.
bool HostFsGetDiskFreeSpaceW(const char16_t* folder, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                             uint32_t* freeClusters, uint32_t* totalClusters);
bool HostFsGetDiskFreeSpaceA(const char* folder, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                             uint32_t* freeClusters, uint32_t* totalClusters);

// ---- Sharing and appending ------------------------------------------------------------------------------

// A null-DACL security descriptor: lets every user read the file and its
// owner's group rewrite it (group read and write, others read). Never makes
// a file writable by everyone: any user could then replace what another runs.
bool HostFsAllowEveryone(const char16_t* path);

// CreateFile(OPEN_ALWAYS) + SetFilePointer(FILE_END) + WriteFile for a
// report log: appends size bytes to the file at the narrow UTF-8 path,
// creating it private to the user (mode 0600; an existing file of the user
// is made 0600 too, since reports hold stack bytes). Only the user's own
// regular file is written: a symbolic link in the path's final component
// is never followed, and a pipe, device or another user's file is left
// alone (a planted name cannot redirect a report, read it nor make it
// hang); such a refusal is reported on standard error. False when the file
// cannot be opened or not every byte was written. Does not allocate from
// the heap, so a crash report may use it.
bool HostFsAppendFile(const char* path, const void* data, size_t size);
// fopen(path, "wb") for a report file: creates or empties a regular file of
// the user, private to the user (mode 0600), never through a symbolic link
// in the path's final component and never a pipe, device or another user's
// file. Null (errno set) otherwise.
FILE* HostFsCreateReport(const char* path);
