// CtlImeCand: the input-method reading window and candidate window that the
// focused edit control creates beside its caret (children 2 and 1 of the
// edit). Both are fed with message 64 carrying the input-method event's
// record (FrImeWordsRecord of frame messages 21 and 16/18). The candidate
// window lists one page of candidates as numbered selectable rows with
// either page buttons and a page text (side by side) or a scroll bar
// (stacked); a chosen row or a page move goes back to the input method as
// commands through the device and as synthetic Page Up / Page Down keys.
// Records come from outside the process: string runs are read only within
// the record's data, a reading keeps at most 20 strings and a candidate page
// at most 10 (a larger page is clamped and logged).
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Control messages of both windows.
enum : uint32_t {
    CTL_IME_MSG_UPDATE = 64,     // arg: const FrImeWordsRecord*
    CTL_IME_MSG_PARAMS = 65,     // candidate window: out CtlImeCandParams, asked of itself
                                 // reading window: arg const FrTextRecord*, a text run on layer 6
};

// Child ids of the candidate window.
enum : int32_t {
    CTL_IMECAND_NEXT = 0,
    CTL_IMECAND_PREV = 1,
    CTL_IMECAND_FIRST_ITEM = 2,   // 2-11
    CTL_IMECAND_BAR = 13,
    CTL_IMECAND_PAGE_TEXT = 14,
};

constexpr uint32_t CTL_IME_READING_MAX = 20;
constexpr uint32_t CTL_IME_PAGE_MAX = 10;

struct CtlImeCandParams {
    FrProc next;              // default: a button labelled ">"
    FrProc prev;              // default: a button labelled "<"
    FrProc item;              // default: a selectable text whose number is centred in its column
    FrProc scrollBar;         // default: CtlScrollProc
    FrProc pageText;          // default: CtlTextProc
    float gapAfterPrev;       // 2
    float gapAfterBar;        // 0
    float gapAfterPageText;   // 6
    float numberWidthSide;    // 16: number column of the side-by-side layout
    float minWidthStacked;    // 60
    float numberWidthStacked; // 24
};

// The reading window (base CtlDefProc).
uint32_t CtlImeReadingProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The candidate window (base CtlDefProc).
uint32_t CtlImeCandProc(const FrMsgRecord* record, uintptr_t arg, void* out);
