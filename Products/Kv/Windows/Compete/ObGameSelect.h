// ObGameSelect: the observer game selection window ("ObserveSelect", the
// game view's registry row 26): the observable games (ObGameList.h),
// refreshed every 15 seconds, a button that asks to observe the selected
// one and an automatic mode that picks a game every 15 seconds; the
// "ObserveAuto" panel the game view shows while observing (the observer
// camera options); and the observer context, the selection bookkeeping of
// the automatic mode, which lives from the in-game interface's creation to
// its destruction and survives the window. Main event context's thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Controls/Fr.h"

// Children of the window.
enum : int32_t {
    OB_WINDOW_HEADING = 0,
    OB_WINDOW_LIST = 1,
    OB_WINDOW_EMPTY = 2,
    OB_WINDOW_CLOSE = 3,
    OB_WINDOW_OBSERVE = 4,
    OB_WINDOW_AUTO = 5,
};
// The refresh timer: id 0, every 15 seconds.
constexpr int32_t OB_WINDOW_TIMER = 0;
constexpr float OB_WINDOW_TIMER_SECONDS = 15.0f;
enum : uint32_t {
    OB_TEXT_HEADING = 831,
    OB_TEXT_EMPTY = 832,
    OB_TEXT_CLOSE = 40,
    OB_TEXT_OBSERVE = 827,
    OB_TEXT_AUTO = 50512,
    OB_TEXT_COUNTDOWN = 50511,
    OB_TEXT_CAMERA = 828,
};

// The automatic-observe toggle: message 64 restarts its countdown; it
// notifies 6 when the countdown ran out.
constexpr uint32_t OB_AUTO_MSG_RESTART = 64;
constexpr uint32_t OB_AUTO_EXPIRED = 6;
constexpr uint32_t OB_AUTO_SECONDS = 15;
enum : int32_t {
    OB_AUTO_BUTTON = 0,
    OB_AUTO_TEXT = 1,
};
// Flag preferences: the automatic mode, the panel's camera option and toggle.
enum : uint32_t {
    OB_PREF_AUTO = 26,
    OB_PREF_CAMERA = 24,
    OB_PREF_PANEL_TOGGLE = 25,
};
// The game camera's request slot of the observer camera.
constexpr uint32_t OB_CAMERA_REQUEST = 7;
constexpr float OB_PANEL_WIDTH = 130.0f;
enum : int32_t {
    OB_PANEL_CAMERA = 0,
    OB_PANEL_TOGGLE = 1,
};

uint32_t ObserveSelectWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t ObAutoObserveProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t ObAutoPanelProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The observer context: made once with the in-game interface (a second
// making, or any use before it, is a caller error), emptied when the game
// context is reset, freed with it.
void ObContextCreate();
void ObContextReset();
void ObContextDestroy();
bool ObContextExists();

// The bookkeeping, as the window drives it (ids in any order):
// the excluded set := the ids of the collapsed categories' games.
void ObContextSetExcluded(const std::vector<uint32_t>& collapsed);
// The full refresh with the expanded categories' games: the fresh queue and
// the offered bag keep only those, the new ones join the queue, which is
// shuffled.
void ObContextRefresh(const std::vector<uint32_t>& expanded);
// The next automatic pick (0: none); it becomes the last pick.
uint32_t ObContextPick();
// The state, for the window's tests.
struct ObContextState {
    std::vector<uint32_t> excluded;
    std::vector<uint32_t> fresh;
    std::vector<uint32_t> offered;
    uint32_t cursor;
    uint32_t lastPick;
};
ObContextState ObContextGetState();
