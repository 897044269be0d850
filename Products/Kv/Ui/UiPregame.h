// UiPregame: the pre-game frame, the three-dimensional scene behind the
// login screen, the character selection and the start of character
// creation (child 5 of the Game frame, form "UiPregame").
//
// It draws a fixed set of scene models with its own lights, stands the
// account's characters one at a time on the stage's spot with their
// equipment and moves a smoothed orbit camera. It hosts the login frame
// (child 0), the character selection (child 1), the character-kind choice
// panel (child 2) and the download status "DnStat" (child 3) and passes
// their outcomes up to the Game frame as notifications (below).
//
// Creation parameter: the account name (const char16_t*, may be null). With
// a name the login frame opens; without one the character selection opens
// at once (the player kept the login). One instance at a time. Main event
// context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

uint32_t UiPregameProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Child ids.
enum : int32_t {
    UI_PREGAME_CHILD_LOGIN = 0,
    UI_PREGAME_CHILD_SELECT = 1,
    UI_PREGAME_CHILD_KIND = 2,
    UI_PREGAME_CHILD_DNSTAT = 3,
};

// The frame's control messages.
enum : uint32_t {
    UI_PREGAME_MSG_CREATION_DONE = 64,   // back from character creation
    UI_PREGAME_MSG_CREATION_SLOT = 65,   // prepare the new character's slot
    UI_PREGAME_MSG_NEW_HEIGHT = 66,      // out float: the new character's height (0: no size yet)
    UI_PREGAME_MSG_NEW_EXTENT = 67,      // out float[2]: its vertical screen extent {low, high}
    UI_PREGAME_MSG_NEW_APPEARANCE = 68,  // the new character's packed appearance word: rebuild
    UI_PREGAME_MSG_NEW_ITEM = 69,        // const uint32_t[2] {item id, slot kind}: put on the new character
    UI_PREGAME_MSG_NEW_SHOW = 70,        // non-zero: the new character is shown and chosen; 0: none
    UI_PREGAME_MSG_NEW_SLOT = 71,        // out int32_t: the new character's slot index
    UI_PREGAME_MSG_SCREEN = 72,          // out uint32_t: 3 kind choice, 2 selection, 1 login, 5 none
    UI_PREGAME_MSG_LOGIN_NOW = 73,       // const UiPregameLoginNow*: log in at once
    UI_PREGAME_MSG_LOGGED_IN = 74,       // const GcLoginResult*: login succeeded
    UI_PREGAME_MSG_CAMERA = 75,          // camera mode 0-3
    UI_PREGAME_MSG_SELECT_67 = 76,       // passes control message 67 to the character selection
    UI_PREGAME_MSG_SHOW_SCREEN = 77,     // 1: show the current screen's frame, 0: hide it
};

// Screen codes of message 72.
enum : uint32_t {
    UI_PREGAME_SCREEN_LOGIN = 1,
    UI_PREGAME_SCREEN_SELECT = 2,
    UI_PREGAME_SCREEN_KIND = 3,
    UI_PREGAME_SCREEN_NONE = 5,
};

// Argument of message 73.
struct UiPregameLoginNow {
    const char16_t* account;
    const char16_t* password;
    const char16_t* character;
};

// Notifications to the Game frame (FrNotifyParent codes; data as noted).
enum : uint32_t {
    UI_PREGAME_NOTE_CREATE_ACCOUNT = 6,   // territory word pointer
    UI_PREGAME_NOTE_EDIT_ACCOUNT = 7,
    UI_PREGAME_NOTE_FORGOT_PASSWORD = 9,
    UI_PREGAME_NOTE_LOGGED_IN = 11,       // const GcLoginResult*
    UI_PREGAME_NOTE_PLAY = 12,            // the character selection's play record
    UI_PREGAME_NOTE_ACCOUNT_NAME = 13,    // the account name
    UI_PREGAME_NOTE_CHAR_SCREEN = 14,     // the request flag
};

// The UI messages it raises and registers for.
