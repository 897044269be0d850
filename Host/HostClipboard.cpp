// The in-process clipboard (see HostClipboard.h): one text block and the
// thread that holds it open, under one lock.
#include "Host/HostClipboard.h"

#include "Host/HostThread.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The mutex is held only within a single call; between calls it is owner that reserves the
// clipboard, so a thread can keep it open without blocking the others.
struct Clipboard {
    std::mutex lock;
    uint32_t owner = 0;         // thread id holding it open, 0 when closed
    char16_t* text = nullptr;   // the Unicode text block, or null
};

Clipboard& TheClipboard()
{
    static Clipboard* clipboard = new Clipboard;   // kept for the process's life
    return *clipboard;
}

bool Fail(uint32_t error)
{
    HostSetLastError(error);
    return false;
}

// Needs the lock held, since it reads owner. Testing for 0 first keeps a closed clipboard from
// matching any thread.
bool OpenHere(const Clipboard& clipboard)
{
    return clipboard.owner != 0 && clipboard.owner == HostThreadGetCurrentId();
}

} // namespace

bool HostClipboardOpen()
{
    Clipboard& clipboard = TheClipboard();
    std::lock_guard<std::mutex> hold(clipboard.lock);
    const uint32_t self = HostThreadGetCurrentId();
    // Opens are not counted: after two opens on one thread, a single close sets owner to 0.
    if (clipboard.owner != 0 && clipboard.owner != self)
        return Fail(HOST_ERROR_ACCESS_DENIED);
    clipboard.owner = self;
    return true;
}

bool HostClipboardClose()
{
    Clipboard& clipboard = TheClipboard();
    std::lock_guard<std::mutex> hold(clipboard.lock);
    if (!OpenHere(clipboard))
        return Fail(HOST_ERROR_CLIPBOARD_NOT_OPEN);
    // The text stays, so the next thread to open the clipboard can read it.
    clipboard.owner = 0;
    return true;
}

bool HostClipboardEmpty()
{
    Clipboard& clipboard = TheClipboard();
    std::lock_guard<std::mutex> hold(clipboard.lock);
    if (!OpenHere(clipboard))
        return Fail(HOST_ERROR_CLIPBOARD_NOT_OPEN);
    std::free(clipboard.text);
    clipboard.text = nullptr;
    return true;
}

bool HostClipboardHasUnicodeText()
{
    Clipboard& clipboard = TheClipboard();
    std::lock_guard<std::mutex> hold(clipboard.lock);
    return clipboard.text != nullptr;
}

const char16_t* HostClipboardGetUnicodeText()
{
    Clipboard& clipboard = TheClipboard();
    std::lock_guard<std::mutex> hold(clipboard.lock);
    if (!OpenHere(clipboard)) {
        Fail(HOST_ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    // This is the clipboard's own block, not a copy. Once the lock is released, only owner keeps
    // other threads from freeing it; the holder's own set or empty still does.
    return clipboard.text;
}

bool HostClipboardSetUnicodeText(const char16_t* text, size_t count)
{
    if (text == nullptr && count != 0)
        return Fail(HOST_ERROR_INVALID_PARAMETER);
    Clipboard& clipboard = TheClipboard();
    std::lock_guard<std::mutex> hold(clipboard.lock);
    if (!OpenHere(clipboard))
        return Fail(HOST_ERROR_CLIPBOARD_NOT_OPEN);
    // Only the last unit is checked: 'a', 'b' with count 2 gets three units and a 0 at index 2,
    // while count 0 stores an empty string.
    const bool terminated = count > 0 && text[count - 1] == 0;
    // The global block: from the C heap, whose failure is a result, not a stop.
    auto* block = static_cast<char16_t*>(std::malloc((count + (terminated ? 0 : 1)) * sizeof(char16_t)));
    if (block == nullptr)
        return Fail(HOST_ERROR_NOT_ENOUGH_MEMORY);
    if (count > 0)
        std::memcpy(block, text, count * sizeof(char16_t));
    if (!terminated)
        block[count] = 0;
    // Freed only after the copy, so a failed allocation keeps the old text and the source may lie
    // in the old block.
    std::free(clipboard.text);
    clipboard.text = block;
    return true;
}
