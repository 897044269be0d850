// UiCtlIme: the front end's look for the windows the engine's edit control
// opens for Asian input methods (the reading window and the candidate
// window with its page buttons, candidate items and page text) and for the
// selectable text rows of lists. The engine controls keep all behaviour.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The reading window (base: the engine reading window) on a panel.
uint32_t UiCtlImeReadingProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The candidate window (base: the engine candidate list) on a panel; its
// look record names the procedures below.
uint32_t UiCtlImeCandProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The page buttons ">" and "<" (base: UiCtlSquareBtnProc).
uint32_t UiCtlImeNextBtnProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiCtlImePrevBtnProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// A candidate entry (base: UiCtlSelectableTextProc): its number centred.
uint32_t UiCtlImeCandItemProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// A selectable text row (base: the engine selectable text).
uint32_t UiCtlSelectableTextProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The candidate window's page text (base: the engine text).
uint32_t UiCtlImeTextProc(const FrMsgRecord* record, uintptr_t arg, void* out);
