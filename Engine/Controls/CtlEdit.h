// CtlEdit: the edit control, the text-entry field of every dialog. The
// procedure keeps an editor object per frame: a single-line edit, or a
// multi-line one (style 0x20000) with a vertical scroll bar (child 0). It
// keeps the text, caret and selection, filters typed characters by style,
// copies and pastes through the clipboard, talks to the input methods of
// Asian languages (the reading window, child 2, and the candidate window,
// child 1, beside the caret; the Caps Lock warning of a password edit is
// child 3), draws text, selection, caret and input-method marks as content
// layers and tells its parent of changes, Enter, Escape, Tab and focus.
// A password edit's text never reaches the clipboard or the input method.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Style bits.
enum : uint32_t {
    CTL_EDIT_LETTERS = 0x800,          // filter: letters allowed
    CTL_EDIT_LOWER = 0x1000,           // case: A-Z lowered
    CTL_EDIT_UPPER = 0x2000,           // case: a-z raised
    CTL_EDIT_TITLE = 0x3000,           // both: a letter raised at the start or after white space, else lowered
    CTL_EDIT_NO_PASTE = 0x4000,
    CTL_EDIT_IME = 0x8000,             // the input-method layer follows this edit
    CTL_EDIT_NO_BAR = 0x10000,         // multi-line: scroll bar hidden
    CTL_EDIT_MULTI_LINE = 0x20000,     // line breaks allowed
    CTL_EDIT_SINGLE_BLANKS = 0x40000,  // white space becomes one blank, never leading or doubled
    CTL_EDIT_NO_BREAKS = 0x80000,      // filter: line breaks refused
    CTL_EDIT_NO_WHITE = 0x100000,      // filter: white space refused
    CTL_EDIT_DIGITS = 0x200000,        // filter: digits allowed
    CTL_EDIT_PASSWORD = 0x400000,      // shown as asterisks, never copied
    CTL_EDIT_KEEP_SELECTION = 0x800000,  // focus keeps the selection
};

// Control messages.
enum : uint32_t {
    CTL_EDIT_MSG_READ_ONLY = 64,       // out: uint32_t read-only flag
    CTL_EDIT_MSG_GET_TEXT = 65,        // arg: capacity in characters; out: char16_t buffer
    CTL_EDIT_MSG_GET_LENGTH = 66,      // out: uint32_t
    CTL_EDIT_MSG_SET_MARKS = 67,       // arg: const CtlEditMarks*
    CTL_EDIT_MSG_SET_MAX = 68,         // arg: maximum count, terminator included (non-zero)
    CTL_EDIT_MSG_SET_READ_ONLY = 69,   // arg: 0 or 1
    CTL_EDIT_MSG_SET_HINT = 70,        // arg: encoded text or null
    CTL_EDIT_MSG_SET_SELECTION = 71,   // arg: const CtlEditSelection*
    CTL_EDIT_MSG_SET_TEXT = 72,        // arg: display text (required)
    CTL_EDIT_MSG_TEXT_RUN = 73,        // arg: const FrTextRecord*: drawn on layer 6
    CTL_EDIT_MSG_WARNING = 74,         // out: CtlEditWarning; asked of itself
    CTL_EDIT_MSG_PROCS = 75,           // out: CtlEditProcs; asked of itself
};

// Notification codes.
enum : uint32_t {
    CTL_EDIT_CHANGED = 6,
    CTL_EDIT_FOCUS_GAINED = 7,
    CTL_EDIT_FOCUS_LOST = 8,
    CTL_EDIT_ENTER = 9,
    CTL_EDIT_ESCAPE = 10,
    CTL_EDIT_TAB = 11,
};

struct CtlEditMarks {
    uint32_t count;
    const uint32_t* marks;   // one per character
};
struct CtlEditSelection {
    uint32_t caret;
    uint32_t anchor;
};
// Message 74: the Caps Lock warning's text (an encoded text; null: no
// warning) and an extra procedure pushed on it (or null).
struct CtlEditWarning {
    const uint16_t* text;
    FrProc proc;
};
// Message 75: the procedures of the candidate window, the reading window and
// the multi-line scroll bar.
struct CtlEditProcs {
    FrProc candidates;
    FrProc reading;
    FrProc scrollBar;
};

// The procedure (base CtlDefProc). Class information asserts three
// contradictions: 0x8000 with 0x400000, 0x40000 without 0x800 or 0x200000,
// 0x40000 with 0x100000.
uint32_t CtlEditProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Wrappers.
void CtlEditGetText(HFrame frame, uint32_t capacity, char16_t* buffer);
uint32_t CtlEditGetLength(HFrame frame);
void CtlEditSetMarks(HFrame frame, uint32_t count, const uint32_t* marks);
void CtlEditSetSelection(HFrame frame, uint32_t caret, uint32_t anchor);
void CtlEditSetText(HFrame frame, const char16_t* text);

// Sends an input-method command (0 close, 1 open, 2 candidate list a
// closed, 3 choose candidate b of list a, 4 choose candidate b of list a and
// show its page, 5 discard the composition, 6 finish it) to the device the
// framework draws through; nothing while the framework has no device.
void CtlImeCommand(uint32_t command, uint32_t a, uint32_t b);
