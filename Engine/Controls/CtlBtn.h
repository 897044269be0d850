// CtlBtn: the button control: push button, check box (toggle) and radio
// button, with an optional image-list cell, a caption given as an encoded
// text (decoded through the frame's text requests and decoded again when the
// font set or the language changes) or as a ready display text, an
// underlined mnemonic (the character after the caption's first underscore,
// registered as a key alone and with Alt), a blinking caption, and keyboard
// activation by style. Notifies its parent 6 when clicked, 7 when a toggle
// or radio button turns on, 8 when a toggle turns off.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Style bits of the button.
enum : uint32_t {
    CTL_BTN_ESCAPE = 0x800,         // answers key 9 (registered with flags 1)
    CTL_BTN_ENTER = 0x1000,         // answers keys 20 and 105 (flags 1) and 21 (flags 0)
    CTL_BTN_TOGGLE = 0x2000,        // check box
    CTL_BTN_CLICK_ON_PRESS = 0x4000,
    CTL_BTN_NO_BOX = 0x8000,        // no check-box box even for a toggle or radio button
    CTL_BTN_RADIO = 0x10000,
    CTL_BTN_GROUP = 0x20000,        // starts a new radio group
    CTL_BTN_WIDTH_MASK = 0xC0000,   // minimum width 3, 4.5 or 6 times the height
    CTL_BTN_KEYS = 0x100000,        // answers keys 20, 105 and 21 (flags 0)
};

// Notification codes.
enum : uint32_t {
    CTL_BTN_CLICKED = 6,
    CTL_BTN_ON = 7,
    CTL_BTN_OFF = 8,
};

// Control messages.
enum : uint32_t {
    CTL_BTN_MSG_CLICK = 64,         // click (ignored while held down)
    CTL_BTN_MSG_SET_CHECK = 65,     // arg 0 or 1, no notification
    CTL_BTN_MSG_GET_CHECK = 66,     // out: uint32_t
    CTL_BTN_MSG_GET_PRESSED = 67,   // out: uint32_t
    CTL_BTN_MSG_SET_CELL = 68,      // arg: image cell
    CTL_BTN_MSG_SET_IMAGES = 69,    // arg: HFrameImageList or 0 (duplicated)
    CTL_BTN_MSG_SET_TEXT = 70,      // arg: encoded caption
    CTL_BTN_MSG_BLINK = 71,         // arg: pointer to float seconds, or null to stop
    CTL_BTN_MSG_SET_LABEL = 72,     // arg: ready display caption
    CTL_BTN_MSG_CAPTION_RUN = 73,   // arg: FrTextRecord of one laid-out caption run
    CTL_BTN_MSG_BOX_METRICS = 74,   // out: float[3] box height, box width, gap (answered above the button)
};

// The procedure (base CtlDefProc); the creation parameter is an encoded caption or 0.
uint32_t CtlBtnProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Wrappers (frame and text required).
void CtlButtonSetText(HFrame frame, const uint16_t* text);
void CtlButtonSetLabel(HFrame frame, const char16_t* text);
