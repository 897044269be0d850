// The small shared controls that game windows use as building blocks. Each
// is a frame procedure given to FrCreate (or pushed with FrAddProc); unless
// said otherwise a procedure names its base on message 4 and passes every
// message on to it after handling it.
// - UiCtlGroupHeaderProc (module UiCtlGroupHeader): an expand button and a
//   caption (parameter: the caption's encoded text); notifies 6 with 1 or 0
//   when opened or closed, 7 with the caption's argument on its code 8.
// - UiCtlSeparatorProc: a line (style 0x400 the light one), a bar (style
//   0x800), vertical with style 0x1000.
// - UiCtlShyTextProc (module UiCtlTextShy): an engine text that fades to 0.2
//   while the pointer is over a watched sibling (message 72 sets its child id).
// - UiCtlToggleProc: a check box drawn from the control skin's parts
//   (parameter: address of the image value word); notifies 7 on, 6 off.
// - UiCtlBulletProc (module UiCtlBullet): a two-state 13 x 13 image.
// - UiCtlPanelButtonProc: a button inside a light panel; control messages
//   go to the inner button.
// - UiCtlHeadingProc: a heading text in font 8.
// - UiCtlStatProc (module UiCtlStat): a label and a value on one line, with
//   UiCtlStatValueProc and its frame UiCtlStatValueFrameProc.
// - UiCtlTitleBandProc: a panel with its title on a band at the top.
// - UiCtlEditBlurProc: an edit box that drops the keyboard focus on its
//   codes 9, 10 and 11 (unless parameter bit 0, 1 or 2 keeps it).
// - UiCtlPlusButtonProc: a small "+" button.
// - UiCtlAutoEditProc: the skin of the auto-complete edit box, with
//   UiCtlSuggestFrameProc, the suggestion list's frame.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Archive texture ids.
enum : uint32_t {
    UI_CTL_ART_SEPARATOR_BAR = 294789,     // 32 x 16
    UI_CTL_ART_SEPARATOR_LIGHT = 329728,   // 32 x 4
    UI_CTL_ART_SEPARATOR = 143760,         // 32 x 4
    UI_CTL_ART_BULLET = 108147,            // two 13 x 13 cells in 32 x 16
    UI_CTL_ART_TITLE_BAND = 134732,        // 128 x 32
    UI_CTL_ART_SUGGEST = 142998,           // 32 x 32
};

// Style bits.
enum : uint32_t {
    UI_CTL_SEPARATOR_LIGHT = 0x400,
    UI_CTL_SEPARATOR_BAR = 0x800,
    UI_CTL_SEPARATOR_VERTICAL = 0x1000,
    UI_CTL_TOGGLE_NO_BOX = 0x400,          // no box, and the mouse is ignored
    UI_CTL_GROUP_NO_EXPAND = 0x400,        // the expand button hidden, the caption disabled
    UI_CTL_GROUP_CAPTION_INERT = 0x800,    // the caption ignores the mouse
    UI_CTL_HEADING_SPACED = 0x8000,        // half a font height above and below
};

// Control messages.
enum : uint32_t {
    UI_CTL_GROUP_MSG_GET_OPEN = 64,    // out: uint32_t
    UI_CTL_GROUP_MSG_GET_CAPTION = 65, // out: Array of char16_t (the encoded caption)
    UI_CTL_GROUP_MSG_SET_OPEN = 66,    // arg: 0 or 1, no notification
    UI_CTL_GROUP_MSG_SET_CAPTION = 67, // arg: encoded text
    UI_CTL_SHY_MSG_WATCH = 72,         // arg: the watched sibling's child id
    UI_CTL_TOGGLE_MSG_HIGHLIGHT = 64,  // arg: on
    UI_CTL_TOGGLE_MSG_IMAGE = 65,      // arg: the image value
    UI_CTL_TOGGLE_MSG_SET = 66,        // arg: on
    UI_CTL_BULLET_MSG_STATE = 68,      // arg: 0 shows cell 1, else cell 0
    UI_CTL_STAT_MSG_LABEL = 64,        // arg: wide text
    UI_CTL_STAT_MSG_VALUE_TEXT = 65,   // arg: wide text
    UI_CTL_STAT_MSG_VALUE = 66,        // arg: signed number
    UI_CTL_AUTO_MSG_LOOK = 77,         // out: CtlEditAutoCompleteParams
};

// Notifications of the group header.
enum : uint32_t {
    UI_CTL_GROUP_TOGGLED = 6,   // arg: 1 opened, 0 closed
    UI_CTL_GROUP_CAPTION = 7,   // arg: the caption's code-8 argument
};

// The stat value's text colour and minimum width.
constexpr uint32_t UI_CTL_STAT_LABEL_COLOUR = 0xFFFFEAB8;
constexpr uint32_t UI_CTL_STAT_VALUE_COLOUR = 0xFFF0F0F0;

uint32_t UiCtlGroupHeaderProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiCtlSeparatorProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiCtlShyTextProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiCtlToggleProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiCtlBulletProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiCtlPanelButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiCtlHeadingProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiCtlStatProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiCtlStatValueProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiCtlStatValueFrameProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiCtlTitleBandProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiCtlEditBlurProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiCtlPlusButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiCtlAutoEditProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiCtlSuggestFrameProc(const FrMsgRecord* record, uintptr_t arg, void* out);
