// PtSearchList: page 0 of the party search window: every party of the party
// client's search store, in five collapsible categories by entry type (in
// the order of PtSortRank), each sorted by request group then sort key,
// with rows of other languages hidden in the second territory unless asked
// for, counted in its header; one selection across the categories, raised to
// the window (6 a row was activated, 7 with the entry id, 0 cleared).
//
// Main event context only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/TextApi.h"

struct PyCliSearchEntry;

// Children of the page, of a category and of the column header.
enum : int32_t {
    PT_LIST_HEADER = 0,
    PT_LIST_VIEW = 1,
    PT_CATEGORY_HEADER = 0,
    PT_CATEGORY_ROWS = 1,
    PT_COLUMNS_BAR = 0,   // texts 1-4 follow
};

// Messages of the page.
enum : uint32_t {
    PT_LIST_MSG_SELECTED = 64,   // out: uint32_t, the selected entry (0 none)
    PT_LIST_MSG_PARTY_SIZE = 65, // arg: the own party's size
    PT_LIST_MSG_REFILTER = 66,
};

// Messages of a category.
enum : uint32_t {
    PT_CAT_MSG_ADD = 64,          // arg: const uint32_t* entry id; header updated
    PT_CAT_MSG_ADD_BULK = 65,     // the same, header not updated
    PT_CAT_MSG_OWN = 66,          // arg: the own entry id
    PT_CAT_MSG_PARTY_SIZE = 67,
    PT_CAT_MSG_SORT = 68,         // install the comparator, update the header
    PT_CAT_MSG_SHOWN = 69,        // out: uint32_t shown count
    PT_CAT_MSG_REMOVE = 70,       // arg: entry id; out: uint32_t 1 held
    PT_CAT_MSG_FIRST = 71,        // out: uint32_t the first shown row (selected), 0 none
    PT_CAT_MSG_REQUESTS = 72,     // arg: const PtPartyRequests*
    PT_CAT_MSG_SELECT = 73,       // arg: row id, 0 clears
    PT_CAT_MSG_ROWS_CHANGED = 74, // arg: change bits
    PT_CAT_MSG_REFILTER = 75,
    PT_CAT_MSG_CHANGED = 76,      // arg: const uint32_t[2] {id, bits}; out: uint32_t 1 held
};

// Notifications of the page (and of a category) to its parent.
enum : uint32_t {
    PT_LIST_NOTIFY_ACTIVATED = 6,
    PT_LIST_NOTIFY_SELECTION = 7,   // arg: the entry id, 0 none
};

// Texts.
enum : uint32_t {
    PT_CAT_HEADER_ALL = 57884,      // {10 = name, 1 = rows}
    PT_CAT_HEADER_SOME = 57885,     // {10 = name, 1 = shown, 2 = rows}
};

// The flag preference that shows every language's parties.
constexpr uint32_t PT_PREF_ALL_LANGUAGES = 43;
// No category (the initial selected category).
constexpr uint32_t PT_NO_CATEGORY = 5;

// The collapse preference of a category type (an assertion beyond 4).
uint32_t PtCategoryPref(uint32_t type);
// The sort group of a request state: 0 both, 1 outgoing, 2 incoming, 3 none.
uint32_t PtRequestGroup(uint32_t requests);
// Whether the language filter hides the entry.
bool PtSearchHidden(const PyCliSearchEntry& entry);
// A category's header text.
EncodedText PtCategoryHeader(uint32_t type, uint32_t shown, uint32_t rows);

uint32_t PtSearchPartyListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Creation parameter: a pointer to the entry type (uint32_t, 0-4).
uint32_t PtSearchPartyCategoryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t PtSearchListHeaderProc(const FrMsgRecord* record, uintptr_t arg, void* out);
