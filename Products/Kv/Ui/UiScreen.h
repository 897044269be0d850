// UiScreen: screenshots. The root's key action 174 begins a shot
// (UiScreenBegin, declared with the root's neighbours in UiNeighbours.h) and
// its next drawn frame finishes it (UiScreenFinish): the world's detail is
// raised to its highest level for that frame (and the interface hidden when
// asked), the back buffer is written as "Screens/kvNNN.jpg" below the user
// folder (a BMP with the switch `bmp` or when the JPEG write fails), and
// everything is restored. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Products/Kv/Ui/UiNeighbours.h"

constexpr uint32_t UI_SCREEN_PATH_CHARS = 260;
enum : uint32_t {
    UI_SCREEN_CHAT_CHANNEL = 10,
    UI_SCREEN_TEXT_SAVED = 1862,    // parameter 7: the path
    UI_SCREEN_TEXT_FAILED = 1863,
};

// The next free shot's path into out (UI_SCREEN_PATH_CHARS characters):
// the folder "Screens" below the user folder, created with its parents.
// False when the folder cannot be made, no number 1-999 is free or the path
// does not fit.
bool UiScreenMakePath(char16_t* out);
// The same in a given folder (created with its parents).
bool UiScreenMakePathIn(const char16_t* folder, char16_t* out);
// Captures the back buffer of the current state set's size and writes it to
// path (a ".jpg" path), or to the same path with ".bmp" (RGB 888) with the
// switch `bmp` or when the JPEG write fails. path receives the name actually
// written. True when a file was written.
bool UiScreenSave(char16_t* path);
// Whether a shot is pending (begun, not yet finished).
bool UiScreenIsPending();

// The source of the user folder (null: InGetUserDir), for tests.
using UiScreenUserDirFn = void (*)(char16_t* out, uint32_t n);
void UiScreenSetUserDirSource(UiScreenUserDirFn fn);
