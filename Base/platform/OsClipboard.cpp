// Clipboard text over the Host's clipboard (see OsClipboard.h).
#include "Base/platform/OsClipboard.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Str.h"
#include "Host/HostClipboard.h"

// Copies text between the system clipboard and the program, opening the clipboard for one call at
// a time and closing it again before returning.
uint32_t OsClipboardGetText(uint32_t n, Array* text)
{
    ED_ASSERT(text != nullptr && ArrayCount(text) == 0);
    ED_ASSERT(n >= 1);
    if (HostClipboardHasUnicodeText() && HostClipboardOpen()) {
        if (const char16_t* clip = HostClipboardGetUnicodeText()) {
            uint32_t count = 0;
            // n counts the terminator too: with n = 4 and "hello" on the clipboard, three
            // characters are copied and 4 is returned.
            while (count + 1 < n && clip[count] != 0)
                ++count;
            ArrayAppend(text, sizeof(char16_t), clip, count);
        }
        // The text behind clip belongs to the clipboard, so it must be copied before this close.
        HostClipboardClose();
    }
    const char16_t terminator = 0;
    ArrayAdd(text, sizeof(char16_t), &terminator);
    return ArrayCount(text);
}

bool OsClipboardSetText(const char16_t* text)
{
    ED_ASSERT(text != nullptr);
    if (!HostClipboardOpen())
        return false;
    HostClipboardEmpty();
    HostClipboardSetUnicodeText(text, StrLenW(text) + 1);   // a failed block leaves it empty
    return HostClipboardClose();
}
