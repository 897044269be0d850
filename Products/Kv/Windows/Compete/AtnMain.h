// AtnMain: the automated tournament window ("AutoTourn", the game view's
// registry row 9). Two pages in one frame: the list page (the server's
// tournaments with the detail of the selected one, an open and a close
// button) and the tournament page (AtnPage.h). While a tournament is shown
// the window asks the server for its selected round every 5 seconds, and it
// follows the mission client's tournament broadcasts. The tournament context
// remembers, per tournament, the round last shown, from the in-game
// interface's creation to the next reset of the game context. Main event
// context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Shell/PrConst.h"
#include "Products/Kv/Windows/WinViewMsg.h"

// Children of the window.
enum : int32_t {
    ATN_WINDOW_PAGE = 0,
    ATN_WINDOW_LIST_PAGE = 1,
};
// The window's modes.
enum : uint32_t {
    ATN_MODE_TOURNAMENT = 0,
    ATN_MODE_LIST = 1,
    ATN_MODE_NONE = 2,
};
// The poll timer: id 0, every 5 seconds.
constexpr int32_t ATN_POLL_TIMER = 0;
constexpr float ATN_POLL_SECONDS = 5.0f;
constexpr uint32_t ATN_WINDOW_TEXT_TITLE = 63120;

// Messages of the list page.
enum : uint32_t {
    ATN_LIST_PAGE_MSG_REBUILD = 64,
    ATN_LIST_PAGE_MSG_MARKS = 65,
};
// Notifications of the list page.
enum : uint32_t {
    ATN_LIST_PAGE_CLOSE = 6,
    ATN_LIST_PAGE_OPEN = 7,   // arg: the selected tournament key
};
// Children of the list page.
enum : int32_t {
    ATN_LIST_PAGE_CLOSE_BUTTON = 0,
    ATN_LIST_PAGE_OPEN_BUTTON = 1,
    ATN_LIST_PAGE_HEADING = 2,
    ATN_LIST_PAGE_LIST = 3,
};
enum : uint32_t {
    ATN_LIST_PAGE_TEXT_CLOSE = 40,
    ATN_LIST_PAGE_TEXT_OPEN = 59774,
    ATN_LIST_PAGE_TEXT_HEADING = 59773,
};

uint32_t AutoTournWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t AtnListPageProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The tournament context: made with the in-game interface (a second making
// is a caller error), emptied when the game context is reset, freed with it.
void AtnContextCreate();
void AtnContextReset();
void AtnContextDestroy();
bool AtnContextExists();
// The round last shown of a tournament (0 none), and remembering one; asked
// while no context exists, both are caller errors.
uint32_t AtnContextRound(uint32_t key);
void AtnContextRemember(uint32_t key, uint32_t round);

// The {value, code} pairs of the grouping preference (numeric preference
// 0): the stored code is 1 for grouping 0 and 0 for grouping 1.
void AtnSortPrefMap(const PrefCodePair** pairs, uint32_t* count);
