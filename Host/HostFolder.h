// Open folders for creating and cleaning up entries where a swapped or
// planted name must not redirect the work. Stands for a folder opened with
// CreateFile (FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT),
// listed by handle (GetFileInformationByHandleEx, FileIdBothDirectoryInfo)
// and changed relative to that handle (NtCreateFile with a root directory,
// FileDispositionInfo on entries opened without following reparse points).
//
// Every call works relative to the open folder, so a folder renamed or
// replaced after it was checked cannot redirect it, and no call follows a
// symbolic link: a link is an entry of its own and its target is never
// touched. Only the user's own entries are ever deleted.
//
// Differences from Windows: ownership is the file's owner id against the
// process's effective user; "private" means no permission bits for group or
// others (there are no access lists).
#pragma once

#include "Host/HostTypes.h"

// An open folder.
struct HostFolder;
typedef HostFolder* HHostFolder;

// Opens the folder at path when it is private to the user: a real folder
// (not a link to one), owned by the user, with no access for anyone else.
// Null with the last error otherwise: 3 missing, 5 not private or not a
// folder. Thread-safe.
HHostFolder HostFolderOpenPrivate(const char* path);
// Closes the folder (null is ignored).
void HostFolderClose(HHostFolder folder);
// Calls onName for every entry of the folder ("." and ".." left out), in
// the system's order. False with the last error when the folder cannot be
// read.
bool HostFolderList(HHostFolder folder, void (*onName)(const char* name, void* context), void* context);
// Removes the entry name of the folder without following links: a regular
// file owned by the user is deleted; a folder owned by the user is emptied
// the same way (at most 8 levels deep) and then removed. Anything else (a
// symbolic link, a device or pipe, an entry of another user, a folder still
// holding such an entry) stays. True when the entry is gone; false with the
// last error otherwise (5 for what was left on purpose).
bool HostFolderRemove(HHostFolder folder, const char* name);
// Creates the folder name inside folder, readable, writable and searchable
// by the user only. Fails with 183 when the name exists (a link included).
bool HostFolderCreate(HHostFolder folder, const char* name);
