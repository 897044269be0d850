// CtlPage: the page control. It shows one of several pages and a row of tab
// buttons, one per page, along its top edge: in one row, shrinking the tabs
// to fit, or (style 0x8000) wrapping them into further rows. Clicking a tab
// shows its page; the pages' notifications reach the parent as 7.
//
// A page has child id p >= 0 and its tab (a button) child id ~p. A skin
// procedure pushed above the control can change the look of pages and tabs
// by answering message 72 (CtlPageMetrics) before the control's defaults.
//
// Notifications to the parent: 6 with the page id when a tab click switched
// pages; 7 with a CtlPageNotify for every notification (codes 6 and above)
// that a page raised.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Style bits of a page control.
enum : uint32_t {
    CTL_PAGE_HIDE_SINGLE_TAB = 0x800,   // with fewer than 2 pages no tabs: the page takes the whole control
    CTL_PAGE_HEIGHT_OF_CURRENT = 0x2000,
    CTL_PAGE_WIDTH_OF_CURRENT = 0x4000,
    CTL_PAGE_WRAP_TABS = 0x8000,        // tabs wrap into further rows instead of shrinking
};

// Control messages.
enum : uint32_t {
    CTL_PAGE_MSG_ADD = 64,            // arg: CtlPageAdd; out: HFrame (optional)
    CTL_PAGE_MSG_DISABLE_TAB = 65,    // arg: page id
    CTL_PAGE_MSG_ENABLE_TAB = 66,     // arg: page id
    CTL_PAGE_MSG_CURRENT = 67,        // out: int32_t (-1: none)
    CTL_PAGE_MSG_PAGE = 68,           // arg: page id; out: HFrame
    CTL_PAGE_MSG_PAGE_OF_TAB = 69,    // arg: tab child id (< 0); out: int32_t
    CTL_PAGE_MSG_TAB_ENABLED = 70,    // arg: page id; out: uint32_t
    CTL_PAGE_MSG_SHOW = 71,           // arg: page id; shown without notification
    CTL_PAGE_MSG_METRICS = 72,        // arg: tabs hidden (0/1); out: CtlPageMetrics (asked of itself)
};

// Notification codes.
enum : uint32_t {
    CTL_PAGE_SWITCHED = 6,            // argument: the page id
    CTL_PAGE_RELAYED = 7,             // argument: CtlPageNotify
};

struct CtlPageAdd {
    const uint16_t* caption;          // the tab's encoded caption (the button's creation parameter)
    uint32_t style;
    int32_t pageId;
    FrProc proc;
    uintptr_t param;
};

struct CtlPageMetrics {
    FrProc pageProc;                  // pushed on every page (null: none)
    FrProc tabProc;                   // pushed on every tab (null: none)
    float firstX;                     // x of the first tab (0)
    float tabGap;                     // gap after each tab (1)
    float pageGap;                    // gap between the tabs and the pages (0)
    float tabHeight;                  // tab and row height (20)
    float minTabWidth;                // (0)
};

// A page's notification, valid during notification 7 only.
struct CtlPageNotify {
    int32_t pageId;
    uint32_t code;
    uintptr_t arg;
};

// The procedure (base CtlDefProc).
uint32_t CtlPageProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Adds a page and its tab; returns the page frame.
HFrame CtlPageAddPage(HFrame control, const uint16_t* caption, uint32_t style, int32_t pageId, FrProc proc,
                      uintptr_t param);
// The page id of a tab's child id (< 0).
int32_t CtlPageGetPageOfTab(HFrame control, int32_t tabId);
