// Keyboard layouts and key-state tables. Stands for LoadKeyboardLayoutA,
// GetKeyboardLayout, ActivateKeyboardLayout, MapVirtualKeyEx,
// GetKeyState, GetKeyboardState and SetKeyboardState.
//
// Two layouts are known: US ("00000409") and French AZERTY ("0000040C"),
// each a table of the PC keyboard's scan codes (set 1) to Windows virtual
// keys and the characters the key types unshifted and with Shift. A layout
// handle is the Windows value (language id in both halves: 0x04090409,
// 0x040C040C). The user's layout is the process's current layout (US unless
// set by KV_KEYBOARD_LAYOUT or HostActivateKeyboardLayout).
//
// Key state: one table for the process, set by the input injector as it
// queues key messages (Windows keeps the synchronous state per thread and
// updates it as the thread reads the messages). Byte per virtual key: 0x80
// down, 0x01 toggled (flipped on every press, as Caps Lock and Num Lock).
#pragma once

#include "Host/HostExecKeys.h"
#include "Host/HostTypes.h"

typedef uintptr_t HHostKbLayout;   // HKL

constexpr HHostKbLayout HOST_KL_US = 0x04090409u;
constexpr HHostKbLayout HOST_KL_FRENCH = 0x040C040Cu;

// Windows virtual-key codes used by the layouts and the client (letters and
// digits are their ASCII codes).
enum : uint32_t {
    HOST_VK_BACK = 0x08,
    HOST_VK_TAB = 0x09,
    HOST_VK_CLEAR = 0x0C,
    HOST_VK_RETURN = 0x0D,
    HOST_VK_PAUSE = 0x13,
    HOST_VK_CAPITAL = 0x14,
    HOST_VK_KANA = 0x15,
    HOST_VK_KANJI = 0x19,
    HOST_VK_ESCAPE = 0x1B,
    HOST_VK_SPACE = 0x20,
    HOST_VK_PRIOR = 0x21,
    HOST_VK_NEXT = 0x22,
    HOST_VK_END = 0x23,
    HOST_VK_HOME = 0x24,
    HOST_VK_LEFT = 0x25,
    HOST_VK_UP = 0x26,
    HOST_VK_RIGHT = 0x27,
    HOST_VK_DOWN = 0x28,
    HOST_VK_SNAPSHOT = 0x2C,
    HOST_VK_INSERT = 0x2D,
    HOST_VK_DELETE = 0x2E,
    HOST_VK_NUMPAD0 = 0x60,   // to 0x69
    HOST_VK_MULTIPLY = 0x6A,
    HOST_VK_ADD = 0x6B,
    HOST_VK_SUBTRACT = 0x6D,
    HOST_VK_DECIMAL = 0x6E,
    HOST_VK_DIVIDE = 0x6F,
    HOST_VK_F1 = 0x70,        // to F12 = 0x7B
    HOST_VK_NUMLOCK = 0x90,
    HOST_VK_SCROLL = 0x91,
    HOST_VK_LSHIFT = 0xA0,
    HOST_VK_RSHIFT = 0xA1,
    HOST_VK_LCONTROL = 0xA2,
    HOST_VK_RCONTROL = 0xA3,
    HOST_VK_LMENU = 0xA4,
    HOST_VK_RMENU = 0xA5,
    HOST_VK_OEM_1 = 0xBA,     // US ;
    HOST_VK_OEM_PLUS = 0xBB,
    HOST_VK_OEM_COMMA = 0xBC,
    HOST_VK_OEM_MINUS = 0xBD,
    HOST_VK_OEM_PERIOD = 0xBE,
    HOST_VK_OEM_2 = 0xBF,     // US /
    HOST_VK_OEM_3 = 0xC0,     // US `
    HOST_VK_OEM_4 = 0xDB,     // US [
    HOST_VK_OEM_5 = 0xDC,     // US backslash
    HOST_VK_OEM_6 = 0xDD,     // US ]
    HOST_VK_OEM_7 = 0xDE,     // US '
    HOST_VK_OEM_8 = 0xDF,
    HOST_VK_OEM_102 = 0xE2,   // the extra key of 102-key keyboards
    HOST_VK_PROCESSKEY = 0xE5,
};

// MapVirtualKeyEx map types, with the Windows values.
enum : uint32_t {
    HOST_MAPVK_VK_TO_VSC = 0,   // virtual key -> scan code (0 when none)
    HOST_MAPVK_VSC_TO_VK = 1,   // scan code -> virtual key, left and right not told apart
    HOST_MAPVK_VK_TO_CHAR = 2,  // virtual key -> unshifted character (letters upper case; bit 31 for a dead key)
};

// LoadKeyboardLayoutA: the handle of a known layout ("00000409" or
// "0000040C", any letter case); 0 with HOST_ERROR_INVALID_PARAMETER for any
// other name. flags are accepted and ignored (no activation).
HHostKbLayout HostLoadKeyboardLayout(const char* name, uint32_t flags);
// GetKeyboardLayout: the process's current layout (the thread id is ignored).
HHostKbLayout HostGetKeyboardLayout(uint32_t threadId);
// ActivateKeyboardLayout: makes a known layout current; returns the previous
// one, or 0 (current unchanged) for an unknown handle.
HHostKbLayout HostActivateKeyboardLayout(HHostKbLayout layout);
// MapVirtualKeyEx: 0 when there is no mapping, or for an unknown layout or
// map type. For HOST_MAPVK_VSC_TO_VK a code of 0xE0nn names an extended key.
uint32_t HostMapVirtualKeyEx(uint32_t code, uint32_t mapType, HHostKbLayout layout);
// Whether the desktop sends the key with the extended bit (0xE0 prefix):
// the navigation keys, right Ctrl and Alt, numeric-pad divide, Print Screen
// and Num Lock (numeric-pad Enter is VK_RETURN with the bit, chosen by the caller).
bool HostKeyIsExtended(uint32_t virtualKey);
// The character a key types in the layout (scanCode with 0xE0 in bits 8-15
// for an extended key): shift selects the shifted column, capsLock
// upper-cases letters (a letter with both is lower case). 0 when the key
// types nothing (or is a dead key).
char16_t HostKeyToChar(HHostKbLayout layout, uint32_t scanCode, bool shift, bool capsLock);

// GetKeyState: bit 15 (the sign) when the key is down, bit 0 when toggled.
int16_t HostGetKeyState(uint32_t virtualKey);
// GetKeyboardState / SetKeyboardState: the 256-byte table (0x80 down, 0x01 toggled).
bool HostGetKeyboardState(uint8_t* table256);
bool HostSetKeyboardState(const uint8_t* table256);
// Records a press or release in the synchronous and asynchronous tables
// (a press flips the toggle bit). Codes above 255 are ignored. Any thread.
void HostKeySetState(uint32_t virtualKey, bool down);
