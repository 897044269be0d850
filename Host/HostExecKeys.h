// The asynchronous key state. Stands for GetAsyncKeyState.
//
// Windows keeps one key state for the whole desktop. Here the Host keeps a
// table of the keys that are down, fed by the desktop window's input (the
// window layer reports every key press and release with
// HostKeySetAsyncState) and by tests. Differences from Windows: without a
// desktop window no key reads as down; the "pressed since the last call"
// bit (bit 0) is not kept.
#pragma once

#include "Host/HostTypes.h"

// Windows virtual-key codes of the modifier keys; letters are their
// upper-case ASCII codes ('A' = 0x41).
enum : uint32_t {
    HOST_VK_SHIFT = 0x10,
    HOST_VK_CONTROL = 0x11,
    HOST_VK_MENU = 0x12,   // Alt
};

// 0x8000 (the sign bit) when the key is down now, else 0; codes above 255
// read 0. Any thread, no lock.
int16_t HostGetAsyncKeyState(uint32_t virtualKey);
// Records a key press (down true) or release; codes above 255 are ignored.
// Called by the window layer's input and by tests. Any thread.
void HostKeySetAsyncState(uint32_t virtualKey, bool down);
