// UiRoot: the root frame "Root", top of the frame tree. It owns the window
// chrome of full-screen play, the Game frame (UiGame.h) under which every
// screen lives, the global key actions, the front end's per-frame upkeep,
// the confirmation before a web page opens, the chat-log relays, the
// age-rating notice and play-time reminder, and the hardware self-test.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Ui/UiPregame.h"

// Child ids of the root.
enum : int32_t {
    UI_ROOT_OPTIONS = 0,
    UI_ROOT_QUIT_QUESTION = 1,
    UI_ROOT_GAME = 2,
    UI_ROOT_BTN_EXIT = 3,
    UI_ROOT_BTN_RESTORE = 4,
    UI_ROOT_BTN_MIN = 5,
    UI_ROOT_RATING = 6,
    UI_ROOT_URL_CONFIRM = 8,
    UI_ROOT_LEAVE_QUESTION = 9,
};

// Key actions the root and its menu procedure handle.
enum : uint32_t {
    UI_KEY_GRAPHS = 41,
    UI_KEY_HIDE_UI = 72,
    UI_KEY_QUIT = 135,
    UI_KEY_OPTIONS = 141,
    UI_KEY_SCREENSHOT = 174,
    UI_KEY_SYSTEM_LANGUAGE = 187,
    UI_KEY_OPTIONS_IN_GAME = 193,
};

// UI messages of the root.

// Archive texture of the age-rating notice, and the self-test's failure file.
constexpr uint32_t UI_RATING_TEXTURE_ID = 106033;
constexpr uint32_t UI_SELFTEST_FILE_ID = 4;

uint32_t UiRootProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiRootMenuProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiRootRatingProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The remembered answer of the leave-game question, the interface-hidden
// and graph-display flags (tests and the other screens read them).
uint32_t UiRootIsInterfaceHidden();
uint32_t UiRootAreGraphsShown();
// Whether the play-time reminder is due now and its text id (0: none), from
// minutes since the last reminder and since the UI context started.
uint32_t UiRootReminderText(uint32_t minutesSinceLast, uint32_t minutesSinceStart);
// The quit question (key action 135) and the options window (141, 193).
void UiRootAskQuit(HFrame frame);
void UiRootToggleOptions(HFrame frame, bool inGameKey);
// Forgets the module state (tests: a process makes several roots).
void UiRootResetState();
