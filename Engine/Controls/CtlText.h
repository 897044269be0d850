// CtlText: the text control, the plain label of the interface. It holds one
// encoded game text, asks for its display text (FrRequestText) and draws it
// in content layer 6 with the frame's text style, aligned by style bits; it
// measures itself for the layout, decodes again when the font set or the
// language changes (broadcast 58) and notifies its parent (code 6, the
// request's key) each time its display text arrives. A ready display text
// (message 71) is drawn as given and never decoded again. With style
// 0x40000 it keeps its glyph models so that message 67 can tint them
// without a rebuild. The label is transparent to the mouse.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Style bits of the text control.
enum : uint32_t {
    CTL_TEXT_CENTRE = 0x1000,       // lines centred (layout flag 0x01)
    CTL_TEXT_RIGHT = 0x2000,        // lines right-aligned (0x02)
    CTL_TEXT_BOTTOM = 0x4000,       // block at the bottom (0x08)
    CTL_TEXT_VCENTRE = 0x8000,      // block centred vertically (0x04)
    CTL_TEXT_ONE_LINE = 0x20000,    // one line (0x10); one line high before the text arrives
    CTL_TEXT_COLOURABLE = 0x40000,  // keeps its models for message 67
};

// Control messages.
enum : uint32_t {
    CTL_TEXT_MSG_GET_TEXT = 64,     // out: Array of char16_t, the encoded text (empty when none)
    CTL_TEXT_MSG_GET_COLOUR = 65,   // out: uint32_t colour
    CTL_TEXT_MSG_GET_DISPLAY = 66,  // out: Array of char16_t, the display text (empty when none)
    CTL_TEXT_MSG_TINT = 67,         // arg: pointer to ARGB; colourable only
    CTL_TEXT_MSG_COLOUR = 68,       // arg: pointer to ARGB (0: the style's)
    CTL_TEXT_MSG_EFFECTS = 69,      // arg: effect flags
    CTL_TEXT_MSG_SET_TEXT = 70,     // arg: encoded text
    CTL_TEXT_MSG_SET_DISPLAY = 71,  // arg: display text
};

// The procedure (base CtlDefProc); the creation parameter is an encoded text or 0.
uint32_t CtlTextProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Helpers of the controls that keep an encoded text at the start of an
// array of wide characters: the text and its terminator copied in (the array
// emptied first), and its display text asked for with FrRequestText.
void CtlStoreEncoded(Array* chars, const uint16_t* text);
void CtlRequestStored(HFrame frame, const Array* chars, uint32_t key);
// The display text of message 48 put after the stored encoded text (a
// display text there before is dropped); *start becomes its index. False,
// and nothing changed, when the array is empty or holds a ready display
// text (*start 0), which a late decode must not replace.
bool CtlStoreDisplay(Array* chars, int32_t* start, const char16_t* text);
// Broadcast 58 (words: its two words, or null): unless the array is empty
// or holds a ready display text, the display text is dropped (*start -1)
// and asked for again with the broadcast's second word as the key.
void CtlRedecodeStored(HFrame frame, Array* chars, int32_t* start, const uint32_t* words);

// Wrappers: the arrays receive the text and its terminator.
void CtlTextGetText(HFrame frame, Array* out);
void CtlTextGetDisplayText(HFrame frame, Array* out);
void CtlTextSetText(HFrame frame, const uint16_t* text);
void CtlTextSetDisplayText(HFrame frame, const char16_t* text);
