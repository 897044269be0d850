// Shell execution. Stands for ShellExecuteA / ShellExecuteW with the verb
// "open", no parameters, no folder and the default show mode.
//
// Here "open" starts the desktop's opener ("xdg-open", found on PATH) with
// the address or file as its one and only argument, by fork and exec (never
// through a shell, so no character of the address is interpreted). The
// opener runs detached (its own session, standard input from /dev/null, none
// of the process's other descriptors); the call returns once it has started.
//
// Differences from Windows: only the verb "open" (or null, the default verb)
// is known; a file that does not exist is reported at once, but an address
// the opener cannot handle is not (it fails on its own). A relative path
// starting with "-" is passed as "./-..." so that it is not read as an option.
// Tests can record the calls instead of running anything.
#pragma once

#include "Host/HostTypes.h"

// Results with the Windows values: greater than 32 is success.
enum : uint32_t {
    HOST_SHELL_ERROR_OOM = 0,             // out of resources (no process could be made)
    HOST_SHELL_ERROR_FILE_NOT_FOUND = 2,  // the file does not exist
    HOST_SHELL_ERROR_NOASSOC = 31,        // unknown verb, or no opener to run
    HOST_SHELL_ERROR_LAST = 32,           // every result up to this one is a failure
    HOST_SHELL_SUCCESS = 42,
};

// ShellExecuteA(null, verb, file, null, null, SW_SHOWDEFAULT): file is 8-bit
// text (UTF-8). Thread-safe; blocks only until the opener has started.
uint32_t HostShellExecute(const char* verb, const char* file);
// ShellExecuteW: the same for UTF-16 text (converted to UTF-8; a lone
// surrogate becomes U+FFFD).
uint32_t HostShellExecuteW(const char16_t* verb, const char16_t* file);

// Tests: runs program (a path, or a name looked up on PATH) in place of
// "xdg-open"; null restores it.
void HostShellSetProgram(const char* program);
// Tests: with on, every call is recorded (and answers HOST_SHELL_SUCCESS)
// instead of starting anything; switching clears the record.
void HostShellRecord(bool on);
// Tests: the number of recorded calls.
uint32_t HostShellRecordedCount();
// Tests: recorded call index: its verb and file as UTF-8 (valid until the
// record is cleared) and whether it came through the wide function. False
// when there is no such call. Any output pointer may be null.
bool HostShellRecordedCall(uint32_t index, const char** verb, const char** file, bool* wide);

// ---- Shell folders and shortcuts ------------------------------------------------------------
// Stand for SHGetSpecialFolderPath of the Start menu, desktop and
// application-data folders, IShellLink + IPersistFile::Save, internet
// shortcuts (".url") and SHChangeNotify(SHCNE_UPDATEDIR).
//
// A shortcut here is a freedesktop.org desktop entry: a program shortcut is
// a "Type=Application" entry whose Exec line holds the target and its
// arguments, an internet shortcut a "Type=Link" entry with the address.
// Both have the extension HOST_SHELL_LINK_EXTENSION. The Start menu's
// program folders are the user's applications folder ($XDG_DATA_HOME/
// applications, else ~/.local/share/applications; desktops list its
// subfolders' entries too), the desktop is the XDG desktop folder
// (XDG_DESKTOP_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Desktop).
//
// Differences from Windows: this platform has one user per installation
// (the registry's machine scope is also a file of the user's), so each
// all-users folder is the user's own folder of the same kind; desktops watch
// their folders themselves, so a change notification is only recorded.

// The shell folders (the Windows CSIDL numbers) beyond HostFs.h's.
enum : uint32_t {
    HOST_CSIDL_PROGRAMS = 0x02,                 // the user's Start menu programs
    HOST_CSIDL_DESKTOPDIRECTORY = 0x10,         // the user's desktop
    HOST_CSIDL_COMMON_STARTMENU = 0x16,         // the all-users Start menu
    HOST_CSIDL_COMMON_PROGRAMS = 0x17,          // the all-users Start menu programs
    HOST_CSIDL_COMMON_DESKTOPDIRECTORY = 0x19,  // the all-users desktop
    HOST_CSIDL_COMMON_APPDATA = 0x23,           // the all-users application data
};

// The extension of a shortcut file (".lnk" and ".url" on Windows).
#define HOST_SHELL_LINK_EXTENSION u".desktop"

// SHGetSpecialFolderPath: a shell folder (HOST_CSIDL_* here or in HostFs.h)
// into out of HOST_MAX_PATH units, created with its parents when create is
// set. False for an unknown folder, one that cannot be made or does not fit.
bool HostShellGetFolderPathW(uint32_t folder, bool create, char16_t* out);
// A program shortcut at path (replaced when present) to target with the
// optional arguments (a command line, split at blanks, quotes grouping):
// Name is the file's name without extension, Path the target's folder.
// False with the Windows error code set when the file cannot be written.
bool HostShellCreateLink(const char16_t* path, const char16_t* target, const char16_t* arguments);
// An internet shortcut at path (replaced when present) to address.
bool HostShellCreateUrlLink(const char16_t* path, const char16_t* address);
// SHChangeNotify(SHCNE_UPDATEDIR): tells the desktop that the folder's
// entries changed. Nothing to do here but record the folder (tests).
void HostShellNotifyFolderChanged(const char16_t* folder);
// Tests: the number of folder change notifications so far.
uint32_t HostShellNotifyCount();
