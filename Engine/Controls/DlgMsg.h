// DlgMsg: the message dialog, a modal top-level frame class that shows a
// message (a marked-up text in a view), an optional icon, one to three
// buttons and an optional check box, lays them out itself and reports the
// user's choice to its parent as a notification. Front-end dialogs use
// DlgMsgProc as their base procedure, and may answer message 64 with
// procedures to push on the buttons and on the text (skins).
//
// Children, by child id: 0 the icon (an image control), 1 the message (a
// view holding a marked-up text control), 2, 4, 5, 6 the buttons, 3 the
// check box.
//
// Notifications to the parent: 6 a link of the message was chosen (its
// argument), 7 button 2, 8 the check box turned on (1) or off (0), 9
// button 4, 10 button 5, 11 button 6. After every code but 8 the dialog
// destroys itself unless it has style 0x40000.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Style bits of the dialog.
enum : uint32_t {
    DLG_MSG_BUTTONS_A = 0x400,        // with 0x2000: buttons 5 and 2; with 0x4000|0x1000: buttons 6, 4 and 2
    DLG_MSG_CHECK_BOX = 0x800,
    DLG_MSG_BUTTONS_B = 0x1000,
    DLG_MSG_BUTTONS_C = 0x2000,       // button 5 in place of button 2
    DLG_MSG_BUTTONS_D = 0x4000,
    DLG_MSG_ICON_2 = 0x8000,          // icon: cell 2
    DLG_MSG_ICON_1 = 0x10000,         // icon: cell 1 (without 0x8000 and 0x20000)
    DLG_MSG_ICON_0 = 0x20000,         // icon: cell 0 (without 0x8000)
    DLG_MSG_STAYS_OPEN = 0x40000,     // a choice does not close the dialog
    DLG_MSG_WIDE = 0x100000,          // base width 560 in place of 360
};

// Child ids.
enum : int32_t {
    DLG_MSG_ICON = 0,
    DLG_MSG_TEXT = 1,
    DLG_MSG_BUTTON_2 = 2,
    DLG_MSG_CHECK = 3,
    DLG_MSG_BUTTON_4 = 4,
    DLG_MSG_BUTTON_5 = 5,
    DLG_MSG_BUTTON_6 = 6,
};

// Control messages.
enum : uint32_t {
    DLG_MSG_MSG_SKINS = 64,           // asked of itself: out DlgMsgSkins
    DLG_MSG_MSG_GET_CHECK = 65,       // out: uint32_t (style 0x800 required)
    DLG_MSG_MSG_SET_TEXT = 66,        // arg: encoded marked-up text
    DLG_MSG_MSG_CAPTION_2 = 67,       // arg: encoded caption of button 2
    DLG_MSG_MSG_SET_CHECK = 68,       // arg: state, no notification (style 0x800 required)
    DLG_MSG_MSG_CAPTION_CHECK = 69,   // arg: encoded caption of the check box
    DLG_MSG_MSG_CAPTION_4 = 70,
    DLG_MSG_MSG_CAPTION_5 = 71,
    DLG_MSG_MSG_CAPTION_6 = 72,
    DLG_MSG_MSG_SET_ICON = 73,        // arg: CtlImgImage
};

// Notification codes.
enum : uint32_t {
    DLG_MSG_LINK = 6,
    DLG_MSG_CHOSE_2 = 7,
    DLG_MSG_CHECKED = 8,
    DLG_MSG_CHOSE_4 = 9,
    DLG_MSG_CHOSE_5 = 10,
    DLG_MSG_CHOSE_6 = 11,
};

// The out record of message 64: procedures pushed on the buttons and the
// check box, and on the text's view (null: none).
struct DlgMsgSkins {
    FrProc buttonProc;
    FrProc textProc;
};

// The creation parameter points to one (or is 0).
struct DlgMsgCreate {
    const uint16_t* text;             // the encoded marked-up message, or null
};

// The procedure (base CtlDefGroupProc); adds styles 0x10 and 0x20.
uint32_t DlgMsgProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The icon image list of every dialog (cells 0-2; required): the module keeps
// a duplicate handle until the quit event.
void DlgMsgSetIconList(HFrameImageList list);
