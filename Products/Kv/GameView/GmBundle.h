// GmBundle: the HUD's bundle drop button (game-view child 11, "Bundle"):
// while the player's character carries a bundle a button fades in (0.15 s)
// whose press sends the bundle drop; it fades out when the bundle goes.
// Broadcasts about other agents change nothing. Main event context only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The button's fade time in seconds.
constexpr float GM_BUNDLE_FADE = 0.15f;

uint32_t GmBundleProc(const FrMsgRecord* record, uintptr_t arg, void* out);
