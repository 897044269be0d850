// The input-method layer as the game windows of both Direct3D back ends see
// it. The layer lives in the application's shell, which an engine library
// cannot link, so the program hands its functions to the back ends at
// start-up (DxSetImeHooks). Until then, and for an entry left null, the
// calls do nothing.
#pragma once

#include <cstdint>

#include "Host/HostWindow.h"

struct DxImeHooks {
    void (*initialize)();                  // before a game window is created
    void (*attachWindow)(HHostWnd wnd);    // once it exists
    void (*shutdown)(HHostWnd wnd);        // when it is destroyed
    void (*setFullscreen)(int fullscreen); // at every device creation and reset: 1 full screen, 0 windowed
    // Commands 0-6 of opcode 11.
    void (*disable)(HHostWnd wnd);                              // 0
    void (*enable)(HHostWnd wnd);                               // 1
    void (*closeCandidates)(uint32_t list);                     // 2
    void (*selectCandidate)(uint32_t list, uint32_t index);     // 3
    void (*selectCandidatePage)(uint32_t list, uint32_t index); // 4
    void (*cancelComposition)();                                // 5
    void (*completeComposition)();                              // 6
};

// Installs the table (copied; null removes it). Call before the first
// device is created, on the thread that will create it.
void DxSetImeHooks(const DxImeHooks* hooks);

// The calls of the game window and the device.
void DxImeInitialize();
void DxImeAttachWindow(HHostWnd wnd);
void DxImeShutdown(HHostWnd wnd);
void DxImeSetFullscreen(bool fullScreen);
// Opcode 11: command 0-6 (another is a programming error) for the game
// window `wnd`; nothing without a window.
void DxImeCommand(HHostWnd wnd, uint32_t command, uint32_t a, uint32_t b);
