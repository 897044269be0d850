// Keyboard layouts (LoadKeyboardLayout, MapVirtualKeyEx) and key-state
// tables (GetKeyState, GetKeyboardState).
//
// How it works: a layout is a table indexed by scan code (set 1), one half
// for plain scan codes and one for those with the 0xE0 prefix, giving the
// virtual key, the unshifted and shifted characters and whether the key is
// a dead key. The French layout is the US one with the keys that AZERTY
// moves replaced. Mapping a virtual key back to a scan code takes the first
// plain entry, then the extended one, then the numeric-pad keys (which share
// the scan codes of the navigation keys). The key-state table is one atomic
// byte per virtual key for the process; the asynchronous table of
// HostExecKeys.h is kept in step.
//
// Differences from Windows: two layouts only, no AltGr column, no
// per-thread state (see HostKeyboard.h).
#include "Host/HostKeyboard.h"

#include "Host/HostExecKeys.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

struct KeyDef {
    uint8_t vk;
    char16_t lo;
    char16_t hi;
    bool dead;
};

struct Layout {
    std::array<KeyDef, 128> plain {};
    std::array<KeyDef, 128> extended {};
};

struct ScanDef {
    uint8_t scan;
    uint8_t vk;
    char16_t lo;
    char16_t hi;
};

// The US layout's plain scan codes.
constexpr ScanDef kUsPlain[] = {
    {0x01, HOST_VK_ESCAPE, 0x1B, 0x1B},
    {0x02, '1', '1', '!'}, {0x03, '2', '2', '@'}, {0x04, '3', '3', '#'}, {0x05, '4', '4', '$'},
    {0x06, '5', '5', '%'}, {0x07, '6', '6', '^'}, {0x08, '7', '7', '&'}, {0x09, '8', '8', '*'},
    {0x0A, '9', '9', '('}, {0x0B, '0', '0', ')'},
    {0x0C, HOST_VK_OEM_MINUS, '-', '_'}, {0x0D, HOST_VK_OEM_PLUS, '=', '+'},
    {0x0E, HOST_VK_BACK, 0x08, 0x08}, {0x0F, HOST_VK_TAB, 0x09, 0x09},
    {0x10, 'Q', 'q', 'Q'}, {0x11, 'W', 'w', 'W'}, {0x12, 'E', 'e', 'E'}, {0x13, 'R', 'r', 'R'},
    {0x14, 'T', 't', 'T'}, {0x15, 'Y', 'y', 'Y'}, {0x16, 'U', 'u', 'U'}, {0x17, 'I', 'i', 'I'},
    {0x18, 'O', 'o', 'O'}, {0x19, 'P', 'p', 'P'},
    {0x1A, HOST_VK_OEM_4, '[', '{'}, {0x1B, HOST_VK_OEM_6, ']', '}'},
    {0x1C, HOST_VK_RETURN, 0x0D, 0x0D}, {0x1D, HOST_VK_CONTROL, 0, 0},
    {0x1E, 'A', 'a', 'A'}, {0x1F, 'S', 's', 'S'}, {0x20, 'D', 'd', 'D'}, {0x21, 'F', 'f', 'F'},
    {0x22, 'G', 'g', 'G'}, {0x23, 'H', 'h', 'H'}, {0x24, 'J', 'j', 'J'}, {0x25, 'K', 'k', 'K'},
    {0x26, 'L', 'l', 'L'},
    {0x27, HOST_VK_OEM_1, ';', ':'}, {0x28, HOST_VK_OEM_7, '\'', '"'}, {0x29, HOST_VK_OEM_3, '`', '~'},
    {0x2A, HOST_VK_SHIFT, 0, 0}, {0x2B, HOST_VK_OEM_5, '\\', '|'},
    {0x2C, 'Z', 'z', 'Z'}, {0x2D, 'X', 'x', 'X'}, {0x2E, 'C', 'c', 'C'}, {0x2F, 'V', 'v', 'V'},
    {0x30, 'B', 'b', 'B'}, {0x31, 'N', 'n', 'N'}, {0x32, 'M', 'm', 'M'},
    {0x33, HOST_VK_OEM_COMMA, ',', '<'}, {0x34, HOST_VK_OEM_PERIOD, '.', '>'}, {0x35, HOST_VK_OEM_2, '/', '?'},
    {0x36, HOST_VK_SHIFT, 0, 0}, {0x37, HOST_VK_MULTIPLY, '*', '*'}, {0x38, HOST_VK_MENU, 0, 0},
    {0x39, HOST_VK_SPACE, ' ', ' '}, {0x3A, HOST_VK_CAPITAL, 0, 0},
    {0x3B, HOST_VK_F1 + 0, 0, 0}, {0x3C, HOST_VK_F1 + 1, 0, 0}, {0x3D, HOST_VK_F1 + 2, 0, 0},
    {0x3E, HOST_VK_F1 + 3, 0, 0}, {0x3F, HOST_VK_F1 + 4, 0, 0}, {0x40, HOST_VK_F1 + 5, 0, 0},
    {0x41, HOST_VK_F1 + 6, 0, 0}, {0x42, HOST_VK_F1 + 7, 0, 0}, {0x43, HOST_VK_F1 + 8, 0, 0},
    {0x44, HOST_VK_F1 + 9, 0, 0},
    {0x45, HOST_VK_NUMLOCK, 0, 0}, {0x46, HOST_VK_SCROLL, 0, 0},
    // The numeric pad's plain scan codes are its navigation meanings; with
    // Num Lock on the desktop sends the VK_NUMPAD keys on the same codes.
    {0x47, HOST_VK_HOME, 0, 0}, {0x48, HOST_VK_UP, 0, 0}, {0x49, HOST_VK_PRIOR, 0, 0},
    {0x4A, HOST_VK_SUBTRACT, '-', '-'}, {0x4B, HOST_VK_LEFT, 0, 0}, {0x4C, HOST_VK_CLEAR, 0, 0},
    {0x4D, HOST_VK_RIGHT, 0, 0}, {0x4E, HOST_VK_ADD, '+', '+'}, {0x4F, HOST_VK_END, 0, 0},
    {0x50, HOST_VK_DOWN, 0, 0}, {0x51, HOST_VK_NEXT, 0, 0}, {0x52, HOST_VK_INSERT, 0, 0},
    {0x53, HOST_VK_DELETE, 0, 0},
    {0x56, HOST_VK_OEM_102, '\\', '|'}, {0x57, HOST_VK_F1 + 10, 0, 0}, {0x58, HOST_VK_F1 + 11, 0, 0},
};

// Keys with the 0xE0 prefix (both layouts).
constexpr ScanDef kExtended[] = {
    {0x1C, HOST_VK_RETURN, 0x0D, 0x0D}, {0x1D, HOST_VK_CONTROL, 0, 0}, {0x35, HOST_VK_DIVIDE, '/', '/'},
    {0x37, HOST_VK_SNAPSHOT, 0, 0}, {0x38, HOST_VK_MENU, 0, 0},
    {0x47, HOST_VK_HOME, 0, 0}, {0x48, HOST_VK_UP, 0, 0}, {0x49, HOST_VK_PRIOR, 0, 0},
    {0x4B, HOST_VK_LEFT, 0, 0}, {0x4D, HOST_VK_RIGHT, 0, 0}, {0x4F, HOST_VK_END, 0, 0},
    {0x50, HOST_VK_DOWN, 0, 0}, {0x51, HOST_VK_NEXT, 0, 0}, {0x52, HOST_VK_INSERT, 0, 0},
    {0x53, HOST_VK_DELETE, 0, 0},
};

// The keys that AZERTY places differently from the US layout.
constexpr ScanDef kFrenchPlain[] = {
    {0x02, '1', u'&', '1'}, {0x03, '2', u'\u00E9', '2'}, {0x04, '3', '"', '3'}, {0x05, '4', '\'', '4'},
    {0x06, '5', '(', '5'}, {0x07, '6', '-', '6'}, {0x08, '7', u'\u00E8', '7'}, {0x09, '8', '_', '8'},
    {0x0A, '9', u'\u00E7', '9'}, {0x0B, '0', u'\u00E0', '0'},
    {0x0C, HOST_VK_OEM_4, ')', u'\u00B0'}, {0x0D, HOST_VK_OEM_PLUS, '=', '+'},
    {0x10, 'A', 'a', 'A'}, {0x11, 'Z', 'z', 'Z'},
    {0x1A, HOST_VK_OEM_6, '^', u'\u00A8'},   // dead keys (circumflex, diaeresis)
    {0x1B, HOST_VK_OEM_1, '$', u'\u00A3'},
    {0x1E, 'Q', 'q', 'Q'}, {0x27, 'M', 'm', 'M'},
    {0x28, HOST_VK_OEM_3, u'\u00F9', '%'}, {0x29, HOST_VK_OEM_7, u'\u00B2', 0}, {0x2B, HOST_VK_OEM_5, '*', u'\u00B5'},
    {0x2C, 'W', 'w', 'W'}, {0x32, HOST_VK_OEM_COMMA, ',', '?'}, {0x33, HOST_VK_OEM_PERIOD, ';', '.'},
    {0x34, HOST_VK_OEM_2, ':', '/'}, {0x35, HOST_VK_OEM_8, '!', u'\u00A7'}, {0x56, HOST_VK_OEM_102, '<', '>'},
};

void Fill(std::array<KeyDef, 128>& table, const ScanDef* defs, size_t count)
{
    for (size_t i = 0; i < count; i++)
        table[defs[i].scan] = KeyDef {defs[i].vk, defs[i].lo, defs[i].hi, false};
}

Layout MakeUs()
{
    Layout l;
    Fill(l.plain, kUsPlain, std::size(kUsPlain));
    Fill(l.extended, kExtended, std::size(kExtended));
    return l;
}

Layout MakeFrench()
{
    Layout l = MakeUs();
    Fill(l.plain, kFrenchPlain, std::size(kFrenchPlain));
    l.plain[0x1A].dead = true;
    return l;
}

const Layout& Us()
{
    static const Layout layout = MakeUs();
    return layout;
}

const Layout& French()
{
    static const Layout layout = MakeFrench();
    return layout;
}

const Layout* Find(HHostKbLayout layout)
{
    if (layout == HOST_KL_US)
        return &Us();
    if (layout == HOST_KL_FRENCH)
        return &French();
    return nullptr;
}

HHostKbLayout InitialLayout()
{
    const char* name = std::getenv("KV_KEYBOARD_LAYOUT");
    const HHostKbLayout chosen = name != nullptr ? HostLoadKeyboardLayout(name, 0) : 0;
    return chosen != 0 ? chosen : HOST_KL_US;
}

std::atomic<HHostKbLayout>& Current()
{
    static std::atomic<HHostKbLayout> current {InitialLayout()};
    return current;
}

// Scan codes of the numeric pad's digit keys 0-9 and its decimal point.
constexpr uint8_t kNumpadScan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};

uint32_t VirtualKeyToScan(const Layout& l, uint32_t vk)
{
    if (vk >= HOST_VK_NUMPAD0 && vk <= HOST_VK_NUMPAD0 + 9)
        return kNumpadScan[vk - HOST_VK_NUMPAD0];
    switch (vk) {
    case HOST_VK_DECIMAL:
        return 0x53;
    case HOST_VK_LSHIFT:
        return 0x2A;
    case HOST_VK_RSHIFT:
        return 0x36;
    case HOST_VK_LCONTROL:
    case HOST_VK_RCONTROL:
        return 0x1D;
    case HOST_VK_LMENU:
    case HOST_VK_RMENU:
        return 0x38;
    default:
        break;
    }
    for (uint32_t s = 1; s < 128; s++) {
        if (l.plain[s].vk == vk)
            return s;
    }
    for (uint32_t s = 1; s < 128; s++) {
        if (l.extended[s].vk == vk)
            return s;
    }
    return 0;
}

uint32_t ScanToVirtualKey(const Layout& l, uint32_t code)
{
    const bool extended = (code & 0xFF00u) == 0xE000u;
    if ((code & 0xFF00u) != 0 && !extended)
        return 0;
    const uint32_t scan = code & 0xFFu;
    if (scan >= 128)
        return 0;
    return extended ? l.extended[scan].vk : l.plain[scan].vk;
}

uint32_t VirtualKeyToChar(const Layout& l, uint32_t vk)
{
    if (vk >= HOST_VK_NUMPAD0 && vk <= HOST_VK_NUMPAD0 + 9)
        return '0' + (vk - HOST_VK_NUMPAD0);
    if (vk == HOST_VK_DECIMAL)
        return '.';
    if (vk == HOST_VK_DIVIDE)
        return '/';
    const uint32_t scan = VirtualKeyToScan(l, vk);
    if (scan == 0 || l.plain[scan].vk != vk)
        return 0;
    const KeyDef& k = l.plain[scan];
    // Letters map to their upper case, as the system's unshifted key character.
    const uint32_t c = (k.lo >= 'a' && k.lo <= 'z') ? k.lo - 'a' + 'A' : k.lo;
    return k.dead ? (c | 0x80000000u) : c;
}

std::atomic<uint8_t> gState[256] {};

} // namespace

HHostKbLayout HostLoadKeyboardLayout(const char* name, uint32_t)
{
    if (name != nullptr && strcasecmp(name, "00000409") == 0)
        return HOST_KL_US;
    if (name != nullptr && strcasecmp(name, "0000040C") == 0)
        return HOST_KL_FRENCH;
    HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
    return 0;
}

HHostKbLayout HostGetKeyboardLayout(uint32_t)
{
    return Current().load();
}

HHostKbLayout HostActivateKeyboardLayout(HHostKbLayout layout)
{
    if (Find(layout) == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Current().exchange(layout);
}

uint32_t HostMapVirtualKeyEx(uint32_t code, uint32_t mapType, HHostKbLayout layout)
{
    const Layout* l = Find(layout);
    if (l == nullptr)
        return 0;
    switch (mapType) {
    case HOST_MAPVK_VK_TO_VSC:
        return code < 256 ? VirtualKeyToScan(*l, code) : 0;
    case HOST_MAPVK_VSC_TO_VK:
        return ScanToVirtualKey(*l, code);
    case HOST_MAPVK_VK_TO_CHAR:
        return code < 256 ? VirtualKeyToChar(*l, code) : 0;
    default:
        return 0;
    }
}

bool HostKeyIsExtended(uint32_t virtualKey)
{
    switch (virtualKey) {
    case HOST_VK_PRIOR:
    case HOST_VK_NEXT:
    case HOST_VK_END:
    case HOST_VK_HOME:
    case HOST_VK_LEFT:
    case HOST_VK_UP:
    case HOST_VK_RIGHT:
    case HOST_VK_DOWN:
    case HOST_VK_INSERT:
    case HOST_VK_DELETE:
    case HOST_VK_SNAPSHOT:
    case HOST_VK_DIVIDE:
    case HOST_VK_NUMLOCK:
    case HOST_VK_RCONTROL:
    case HOST_VK_RMENU:
        return true;
    default:
        return false;
    }
}

char16_t HostKeyToChar(HHostKbLayout layout, uint32_t scanCode, bool shift, bool capsLock)
{
    const Layout* l = Find(layout);
    const bool extended = (scanCode & 0xFF00u) == 0xE000u;
    const uint32_t scan = scanCode & 0xFFu;
    if (l == nullptr || scan >= 128)
        return 0;
    const KeyDef& k = extended ? l->extended[scan] : l->plain[scan];
    if (k.dead)
        return 0;
    const bool letter = k.lo >= 'a' && k.lo <= 'z';
    const bool upper = letter ? (shift != capsLock) : shift;
    return upper ? k.hi : k.lo;
}

int16_t HostGetKeyState(uint32_t virtualKey)
{
    if (virtualKey >= 256)
        return 0;
    const uint8_t s = gState[virtualKey].load(std::memory_order_relaxed);
    return static_cast<int16_t>(((s & 0x80) != 0 ? 0xFF80 : 0) | (s & 0x01));
}

bool HostGetKeyboardState(uint8_t* table256)
{
    if (table256 == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    for (uint32_t i = 0; i < 256; i++)
        table256[i] = gState[i].load(std::memory_order_relaxed);
    return true;
}

bool HostSetKeyboardState(const uint8_t* table256)
{
    if (table256 == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    for (uint32_t i = 0; i < 256; i++)
        gState[i].store(table256[i] & 0x81, std::memory_order_relaxed);
    return true;
}

void HostKeySetState(uint32_t virtualKey, bool down)
{
    if (virtualKey >= 256)
        return;
    uint8_t s = gState[virtualKey].load(std::memory_order_relaxed);
    if (down && (s & 0x80) == 0)
        s ^= 0x01;   // a new press flips the toggle
    s = static_cast<uint8_t>(down ? (s | 0x80) : (s & ~0x80));
    gState[virtualKey].store(s, std::memory_order_relaxed);
    HostKeySetAsyncState(virtualKey, down);
}
