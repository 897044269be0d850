// The clipboard, for Unicode text. Stands for OpenClipboard (without an
// owner window), CloseClipboard, EmptyClipboard, IsClipboardFormatAvailable,
// GetClipboardData and SetClipboardData with CF_UNICODETEXT, and the movable
// shared global block (GlobalAlloc / GlobalLock) that carries the text.
//
// Differences from Windows: the clipboard belongs to this process (the
// desktop's clipboard joins it once the display layer exists); it holds only
// Unicode text; the block is made and owned by the clipboard, so the caller
// never sees a global memory handle. Opening is per thread: while one thread
// has it open, another thread's open fails, as another window's would.
#pragma once

#include "Host/HostTypes.h"

// Error code of a call made without opening the clipboard first.
enum : uint32_t {
    HOST_ERROR_CLIPBOARD_NOT_OPEN = 1418,
};

// OpenClipboard(null): false when another thread has it open. Opening it
// again on the thread that holds it succeeds.
bool HostClipboardOpen();
// CloseClipboard: false (HOST_ERROR_CLIPBOARD_NOT_OPEN) when the calling
// thread has not opened it.
bool HostClipboardClose();
// EmptyClipboard: drops the text; needs the clipboard open on this thread.
bool HostClipboardEmpty();
// IsClipboardFormatAvailable(CF_UNICODETEXT); any thread.
bool HostClipboardHasUnicodeText();
// GetClipboardData(CF_UNICODETEXT) + GlobalLock: the text (terminated),
// valid until the clipboard is closed or emptied; null when there is none
// or the clipboard is not open on this thread.
const char16_t* HostClipboardGetUnicodeText();
// GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE) of count units + copy +
// SetClipboardData(CF_UNICODETEXT): places a copy of count units of text
// (which should end with its terminator; one is added when it does not).
// False when the clipboard is not open on this thread or the block cannot
// be allocated; the clipboard then keeps what it had.
bool HostClipboardSetUnicodeText(const char16_t* text, size_t count);
