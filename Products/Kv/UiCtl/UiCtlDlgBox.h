// UiCtlDlgBox: the front end's confirmation box (UiCtlDlgBoxProc), created
// with its encoded message text as FrCreate's parameter. Messages 67, 70, 71
// and 72 set the captions of its buttons (an encoded text each), which raise
// notifications 6, 9, 10 and 11 when pressed; in a box that sets captions
// with 71 and 67 the player's confirmation is notification 10. The dialog
// procedure is pushed on it by its creator. Main thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

enum : uint32_t {
    UI_CTL_DLG_BOX_MSG_CAPTION_67 = 67,
    UI_CTL_DLG_BOX_MSG_CAPTION_70 = 70,
    UI_CTL_DLG_BOX_MSG_CAPTION_71 = 71,
    UI_CTL_DLG_BOX_MSG_CAPTION_72 = 72,
};

uint32_t UiCtlDlgBoxProc(const FrMsgRecord* record, uintptr_t arg, void* out);
