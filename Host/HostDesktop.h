// The desktop's top-level windows across processes. Stands for
// EnumWindows, GetClassNameA, GetLastActivePopup, SetForegroundWindow and
// GetForegroundWindow.
//
// Windows lists every process's top-level windows. Here each process that
// shows a window publishes its visible windows (class, title) in a file of
// its own in the user's runtime folder (HostRuntimeFolder), held under a
// lock while the process lives, so another process can find them; a file
// whose process has ended is ignored and removed. The foreground window is
// one record of the same folder. A window of another process is a handle
// with HOST_FOREIGN_WND_BIT set: only the calls of this header accept it.
//
// Differences from Windows: hidden windows of other processes are not
// listed; there are no owned pop-ups (the last active pop-up of a window is
// the window itself); bringing a window forward only records it as the
// foreground window (nothing is drawn, and it is not shown).
#pragma once

#include "Host/HostWindow.h"

#include <cstdint>

constexpr uintptr_t HOST_FOREIGN_WND_BIT = uintptr_t(1) << 62;

// EnumWindows: calls proc for each top-level window (this process's first,
// then the published ones of other processes) until it returns false.
// Returns true when every call returned true. Any thread.
bool HostEnumWindows(bool (*proc)(HHostWnd wnd, intptr_t param), intptr_t param);
// GetClassNameA: the class name into n bytes (cut and terminated); the length copied, 0 for an invalid window.
int32_t HostGetClassNameA(HHostWnd wnd, char* buffer, int32_t n);
// GetWindowTextA for any window of the desktop (this process's or published).
int32_t HostDesktopGetWindowTextA(HHostWnd wnd, char* buffer, int32_t n);
// IsWindowVisible for any window of the desktop.
bool HostDesktopIsWindowVisible(HHostWnd wnd);
// GetLastActivePopup: the window itself (no owned pop-ups here).
HHostWnd HostGetLastActivePopup(HHostWnd wnd);
// SetForegroundWindow: records wnd as the foreground window of the desktop. False for an invalid window.
bool HostSetForegroundWindow(HHostWnd wnd);
// GetForegroundWindow: the recorded foreground window (null when none or when its process ended).
HHostWnd HostGetForegroundWindow();
// The process id of a window (this process's id for its own windows), 0 for an invalid one.
uint32_t HostDesktopWindowProcessId(HHostWnd wnd);
// Republishes this process's visible top-level windows (the window layer
// calls it when a window is shown, hidden, renamed or destroyed).
void HostDesktopPublish();

// The user's runtime folder (with a final '/'): $XDG_RUNTIME_DIR, else a
// folder "kv-runtime-<uid>-<random>" made with mkdtemp (0700) in the
// temporary folder ($TMPDIR, else /tmp) and named in "kv-runtime-folder" of
// the user's config folder, so that every process of the user uses the same
// one and nobody can make it in advance. Empty when none can be used: a
// folder not owned by the user or open to others is refused (never
// "repaired"; a recorded one that is gone is made anew), and so is a
// temporary folder that lets others rename entries (writable by others
// without the sticky bit).
const char* HostRuntimeFolder();
