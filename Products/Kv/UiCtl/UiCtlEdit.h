// UiCtlEdit: the front end's look for text entry: the edit box (background,
// caret, selection, text colours) and the list (selected-row border, entry
// texts, skinned scroll bar). The engine controls keep all editing and list
// behaviour. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Archive texture ids of the edit box.
enum : uint32_t {
    UI_CTL_EDIT_ART = 134716,        // 32 x 16 border: no focus, or read-only
    UI_CTL_EDIT_ART_FOCUS = 134717,  // 32 x 16 border: focused and editable
    UI_CTL_EDIT_ART_IME = 8959,      // 24 cells of 17 x 17 in 128 x 128
};

// The front-end edit control (base: the engine edit); pushes
// UiCtlEditBoxProc on its frame when created.
uint32_t UiCtlEditProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The edit look, pushed on an engine edit.
uint32_t UiCtlEditBoxProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The list look (base: the engine list).
uint32_t UiCtlListProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The input-method indicator's cell for the input method's mode and status
// word: -1 draws nothing (modes 0 and 5, and a status whose high word is set
// in a mode other than 2 or 3, which is logged once).
int32_t UiCtlEditImeCell(uint32_t mode, uint32_t status);
