// The OS layer's file, folder, window-text and error-text calls, with the
// Windows 9x fallback.
//
// Every wrapper takes and returns what the wide system call does. In narrow
// mode (set at start-up when the system's version word has its top bit set:
// Windows 95, 98 and Me, whose wide calls are missing) each wide input is
// converted to the ANSI code page into a buffer of OS_ANSI_PATH_BYTES bytes
// (so its ANSI form is cut at 259 bytes), the narrow twin is called, and its
// narrow outputs are converted back to wide text when the call succeeds. A
// narrow result of a call that takes a size n is received into n bytes and
// converted into the caller's n characters; its length is then returned in
// characters. Window text takes three bytes per character in narrow mode.
// Failures are reported as the system reports them (the Host's last error);
// nothing is logged here.
#pragma once

#include "Host/HostFs.h"
#include "Host/HostWindow.h"

#include <cstdint>

// Size of the buffer a path or name is converted into in narrow mode.
constexpr uint32_t OS_ANSI_PATH_BYTES = 260;

// Sets the narrow-mode flag from the system's version word. Runs from a
// static initialiser before main; tests that change the version word call
// it again.
void OsAnsiInit();
// Whether the OS layer is in narrow mode.
bool OsAnsiIsNarrow();

// GetModuleFileName: full path of the module holding the address (null: the
// executable) into n characters; n when it was cut, 0 on failure.
uint32_t OsGetModuleFileName(const void* module, char16_t* buffer, uint32_t n);
// GetFullPathName (no file part): the length, or the size needed when it does not fit, or 0.
uint32_t OsGetFullPathName(const char16_t* name, uint32_t n, char16_t* buffer);
// GetTempPath: the temporary folder with its trailing separator; length rules as above.
uint32_t OsGetTempPath(uint32_t n, char16_t* buffer);
// The user's personal (documents) folder, created when missing: its length,
// or 0 with the buffer emptied. The buffer must hold at least 260 characters.
uint32_t OsGetPersonalFolder(uint32_t n, char16_t* buffer);
// GetCurrentDirectory; length rules as above.
uint32_t OsGetCurrentDirectory(uint32_t n, char16_t* buffer);
// SetCurrentDirectory; path must not be null.
bool OsSetCurrentDirectory(const char16_t* path);
// FindFirstFile / FindNextFile (close with HostFsFindClose); data must not be null.
HHostFind OsFindFirstFile(const char16_t* pattern, HostFindDataW* data);
bool OsFindNextFile(HHostFind find, HostFindDataW* data);
// Copies narrow find data into a wide record field by field, converting the
// name into 260 characters and the alternate name into 14.
void OsFindDataToWide(HostFindDataW* wide, const HostFindDataA* narrow);
// CreateDirectory (default security), RemoveDirectory.
bool OsCreateDirectory(const char16_t* path);
bool OsRemoveDirectory(const char16_t* path);
// GetFileAttributes: HOST_FILE_ATTRIBUTE_* or HOST_INVALID_FILE_ATTRIBUTES.
uint32_t OsGetFileAttributes(const char16_t* path);
// SetFileAttributes.
bool OsSetFileAttributes(const char16_t* path, uint32_t attributes);
// DeleteFile, MoveFile.
bool OsDeleteFile(const char16_t* name);
bool OsMoveFile(const char16_t* oldName, const char16_t* newName);

// GetWindowText: the window's text into n characters, cut at n - 1 and
// terminated (empty on failure). n must be above 0. In narrow mode the text
// is read into 3n bytes and converted into the n characters.
void OsGetWindowText(HHostWnd window, char16_t* buffer, int32_t n);
// SetWindowText. In narrow mode the text is converted into a buffer of three
// times its size in bytes, terminator included.
bool OsSetWindowText(HHostWnd window, const char16_t* text);

// The system's text for an error code on one line (every line break turned
// into a blank) in n characters; its length, 0 (empty) when the system has
// no text for the code. n must be above 0.
uint32_t OsFormatSystemError(uint32_t error, uint32_t n, char16_t* buffer);

// Bytes free on the volume of a folder (with or without a trailing
// separator): the extended query, else the cluster query; 0 when both fail.
uint64_t OsGetDiskFreeBytes(const char16_t* folder);
// The extended query (looked up by name: absent on the first Windows 95):
// the smaller of the bytes free to the caller and the total free bytes.
bool OsGetDiskFreeBytesEx(const char16_t* folder, uint64_t* bytes);
// The cluster query: sectors per cluster x bytes per sector x free clusters.
bool OsGetDiskFreeBytesLegacy(const char16_t* folder, uint64_t* bytes);
