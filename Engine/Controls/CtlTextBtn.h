// CtlTextBtn: the text button, a caption that acts as a button (links of
// marked-up text, clickable labels, menu-like entries). It shows the hand
// cursor (slot 1), draws its caption in content layer 6 in one colour, or in
// its hover colour while the mouse is over it, and notifies its parent: 6
// clicked, 7 mouse entered (1) or left (0), 8 display text arrived (the
// request value). No face, no check state, no image.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Style bits.
enum : uint32_t {
    CTL_TEXTBTN_CLICK_ON_PRESS = 0x800,   // click on the press, else on the release
    CTL_TEXTBTN_KEEP_MODELS = 0x1000,     // keep the caption's glyph models for message 72
};

// Control messages.
enum : uint32_t {
    CTL_TEXTBTN_MSG_CLICK = 64,            // click unless pressed
    CTL_TEXTBTN_MSG_GET_COLOUR = 65,       // out: uint32_t
    CTL_TEXTBTN_MSG_GET_HOVER = 66,        // out: uint32_t
    CTL_TEXTBTN_MSG_GET_TEXT = 67,         // arg: CtlTextBtnBuffer
    CTL_TEXTBTN_MSG_GET_LENGTH = 68,       // out: uint32_t (required)
    CTL_TEXTBTN_MSG_COLOUR = 69,           // arg: pointer to ARGB
    CTL_TEXTBTN_MSG_TEXT_FLAGS = 70,       // arg: pointer to flags
    CTL_TEXTBTN_MSG_HOVER = 71,            // arg: pointer to ARGB
    CTL_TEXTBTN_MSG_MODEL_COLOUR = 72,     // arg: pointer to ARGB
    CTL_TEXTBTN_MSG_SET_TEXT = 73,         // arg: pointer to an encoded text
    CTL_TEXTBTN_MSG_SET_LABEL = 74,        // arg: CtlTextBtnLabel
};

// Argument of message 67: the drawn caption is copied (cut to capacity - 1
// characters) and terminated.
struct CtlTextBtnBuffer {
    char16_t* buffer;
    uint32_t capacity;
};
// Argument of message 74.
struct CtlTextBtnLabel {
    const char16_t* text;
    uint32_t count;        // at most this many characters are taken
};

// The procedure (base CtlDefProc); the creation parameter is an encoded caption or 0.
uint32_t CtlTextBtnProc(const FrMsgRecord* record, uintptr_t arg, void* out);

void CtlTextBtnGetText(HFrame frame, char16_t* buffer, uint32_t capacity);
uint32_t CtlTextBtnGetLength(HFrame frame);
void CtlTextBtnSetTextFlags(HFrame frame, uint32_t flags);
void CtlTextBtnSetText(HFrame frame, const uint16_t* text);
void CtlTextBtnSetLabel(HFrame frame, const char16_t* text, uint32_t count);
