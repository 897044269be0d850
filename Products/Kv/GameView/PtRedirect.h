// PtRedirect: the party's redirect panel "DlgRedirect" (child 89 of the game
// view, made on broadcast 0x1000012c). It tells whether the own character
// leads the party (text 1224) or not (1225); only the leader sees the button
// "BtnRedirect" (caption 1226), whose click asks the party client to follow
// the redirect. It follows the party's leadership (0x1000011f).
//
// Main event context only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Children of the panel.
enum : int32_t {
    PT_REDIRECT_BUTTON = 0,
    PT_REDIRECT_TEXT = 1,
};

uint32_t PtRedirectProc(const FrMsgRecord* record, uintptr_t arg, void* out);
