// FeatWindows: the feat board, the ranking a non-player character presents
// (registry row 12, "FeatBoard"): for one of 13 boards, a page per category
// of ranked entries (rank, score, name), rows with details showing their
// members and the current map in a tip. The window asks the map client for
// the shown category on opening, on a page change and every 30 seconds.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The window's children.
enum : int32_t {
    FEAT_CHILD_DESCRIPTION = 0,
    FEAT_CHILD_PAGES = 1,
};
constexpr uint32_t FEAT_CATEGORIES = 3;
constexpr uint32_t FEAT_NO_BOARD = 13;
// The period of the window's request, seconds.
constexpr float FEAT_REFRESH_SECONDS = 30.0f;

// A category page's children and messages: 64 adds a row (argument: the
// entry), 65 empties the list.
enum : int32_t {
    FEAT_PAGE_HEADER = 0,
    FEAT_PAGE_LIST = 1,
};
constexpr uint32_t FEAT_PAGE_MSG_ADD = 64;
constexpr uint32_t FEAT_PAGE_MSG_CLEAR = 65;

// A row's children: the rank text (ranks from 3), the score, the name and
// the medal (ranks 0-2).
enum : int32_t {
    FEAT_ROW_RANK = 0,
    FEAT_ROW_SCORE = 1,
    FEAT_ROW_NAME = 2,
    FEAT_ROW_MEDAL = 3,
};
// The tip's children: the picture, the rank line, the map line, the
// members from 3 and the bullets between them from 11.
enum : int32_t {
    FEAT_TIP_PICTURE = 0,
    FEAT_TIP_RANK = 1,
    FEAT_TIP_MAP = 2,
    FEAT_TIP_FIRST_MEMBER = 3,
    FEAT_TIP_FIRST_BULLET = 11,
};
// The tip's data: {board, category, rank}.
struct FeatTipData {
    uint32_t board;
    uint32_t category;
    uint32_t rank;
};
// The light band's colour over every other row.
constexpr uint32_t FEAT_BAND_COLOUR = 0x20FFFFFF;

uint32_t FeatBoardWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t FeatCategoryPageProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t FeatEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t FeatDetailProc(const FrMsgRecord* record, uintptr_t arg, void* out);
