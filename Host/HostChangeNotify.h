// Change notifications on folders. Stands for kernel32's
// FindFirstChangeNotificationW, FindNextChangeNotification and
// FindCloseChangeNotification.
//
// A change handle is a waitable kernel object: it becomes signalled when
// something in its folder changes in a way its filter names, and stays
// signalled until HostChangeNotifyNext re-arms it (a change after the re-arm
// signals it again). Changes are watched with inotify by one Host thread.
//
// Differences from Windows: the folder itself is watched, not its subtree
// (watchSubtree is not supported and fails with HOST_ERROR_INVALID_PARAMETER);
// a change handle is closed with HostChangeNotifyClose only (not
// HostHandleClose, which would leave it registered).
#pragma once

#include "Host/HostTypes.h"

// The changes a handle reports, with the Windows values.
enum : uint32_t {
    HOST_FILE_NOTIFY_CHANGE_FILE_NAME = 0x01,    // a file created, deleted or renamed
    HOST_FILE_NOTIFY_CHANGE_DIR_NAME = 0x02,     // a folder created, deleted or renamed
    HOST_FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x04,   // attributes (and times) set
    HOST_FILE_NOTIFY_CHANGE_SIZE = 0x08,         // a file written
    HOST_FILE_NOTIFY_CHANGE_LAST_WRITE = 0x10,   // a file written or its write time set
};

// FindFirstChangeNotificationW: a change handle on folder, or null with the
// last error (2 or 3 when the folder does not exist, 267 when it is not a
// folder, 87 for an empty filter or a subtree). Thread-safe.
HHostObject HostChangeNotifyOpen(const char16_t* folder, bool watchSubtree, uint32_t filter);
// FindNextChangeNotification: resets the handle so that the next change
// signals it again. False (invalid handle) for anything but a change handle.
bool HostChangeNotifyNext(HHostObject handle);
// FindCloseChangeNotification: stops watching and closes the handle; a wait
// in progress on it keeps its own reference.
bool HostChangeNotifyClose(HHostObject handle);
