// BkMain: the book window "Book" (child 10 of the game view, BookWindowProc)
// and the opening of a book (BkMainOpenBook). The window fills the book
// context, creates child 0 with the procedure of the book's layout and
// turns that child's notifications into the item client's book requests:
// 94 (the book action), 95 (put an item into a page) and 96 (take a page's
// item out). Requests go out unconditionally; the server's answer comes
// back as item and attribute changes, from which the window refreshes.
//
// The book kind and page mask are server data: a kind without a record or
// a layout beyond 3 opens no book (logged, the window stays closed), a mask
// with more set bits than pages counts only the kind's pages, and a page
// number outside 1 to count - 1 in a request is ignored (logged).
// Main context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Windows/WinViewMsg.h"

// Notifications of the layout frame to the window.
enum : uint32_t {
    BK_NOTIFY_CLOSE = 6,
    BK_NOTIFY_ACTION = 7,
    BK_NOTIFY_TAKE_OUT = 8,  // arg: page
    BK_NOTIFY_INSERT = 9,    // arg: page
};

enum BkOpenMode : uint32_t {
    BK_OPEN = 0,
    BK_OPEN_REFRESH = 1,
};

constexpr int32_t BK_CHILD_LAYOUT = 0;
constexpr uint32_t BK_LAYOUT_STYLE = 512;

// The argument of the window's open message.
struct BkOpenArg {
    uint32_t item;
    uint32_t sound;
};

uint32_t BookWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Opens (or refreshes) the book item in the window.
void BkMainOpenBook(HFrame window, uint32_t item, BkOpenMode mode, uint32_t sound);

// The layout procedures by layout number: 0 two-page book (BkBook.h),
// 1 cover (BkCover.h), 2 slot grid, 3 plate.
uint32_t BkSlotsProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t BkPlateProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The plate's page: art 7 with the page text (control message 66 {page}).
uint32_t BkPlatePageProc(const FrMsgRecord* record, uintptr_t arg, void* out);
constexpr uint32_t BK_PLATE_MSG_PAGE = 66;
// The slot grid's list (64: fill it from the book) and its slots (64 {page}).
uint32_t BkSlotListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t BkSlotProc(const FrMsgRecord* record, uintptr_t arg, void* out);
constexpr uint32_t BK_SLOTS_MSG_FILL = 64;
constexpr uint32_t BK_SLOT_MSG_PAGE = 64;
// The drag kind of a book page: data {book item, page index}.
constexpr uint32_t BK_DRAG_BOOK_PAGE = 1;
