// ActFrLogin: the login frame, child 0 of the pre-game frame (form
// "ActFrLogin"). It lays out the fixed decoration (title art, bottom bar,
// options button, hide-interface toggle, the territory's rating notice, the
// message of the day), hosts the dialogs of the login sequence one at a
// time (login, EULA, matrix card, validation error, change of e-mail
// address, choice of game account) and drives the sequence from their
// notifications and from the session's posted events:
//   login → (account state 2 or 3: validation error) → EULA → matrix card → finish.
// It reports to its parent with code 6 (logged in; the argument points to
// the frame's copy of the login result), 7 (create an account; the
// argument points to the territory word) and 8 (forgotten password).
//
// Creation parameter: handed on unchanged to the login dialog. Main event
// context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

uint32_t ActFrLoginProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// When the login dialog (child 11) exists, logs in with its fields as they
// stand and this password (control message 64 to the dialog).
void ActFrLoginWithPassword(HFrame loginFrame, const char16_t* password);

// The title art's row for a text language and the user's default
// language: 1 when either is 6, else 2 when either is 7, else 0.
uint32_t ActFrLoginTitleRow(uint32_t textLanguage, uint32_t userLanguage);

// The login frame's notifications to its parent.
enum : uint32_t {
    ACT_FR_LOGIN_DONE = 6,
    ACT_FR_LOGIN_CREATE_ACCOUNT = 7,
    ACT_FR_LOGIN_FORGOT_PASSWORD = 8,
};

// The dialogs of the sequence (ActDlgKind): child id = kind + 10.
enum : uint32_t {
    ACT_DLG_EULA = 0,
    ACT_DLG_LOGIN = 1,
    ACT_DLG_MATRIX = 2,
    ACT_DLG_CHANGE_EMAIL = 3,
    ACT_DLG_VALIDATION = 4,
    ACT_DLG_CHOOSE_ACCOUNT = 5,
    ACT_DLG_KINDS = 6,
};

// The fixed children.
enum : int32_t {
    ACT_FR_LOGIN_BOTTOM_BAR = 0,
    ACT_FR_LOGIN_HIDE_UI = 1,
    ACT_FR_LOGIN_RATING = 2,
    ACT_FR_LOGIN_RATING_REASON = 3,
    ACT_FR_LOGIN_MOTD = 4,
    ACT_FR_LOGIN_OPTIONS = 5,
    ACT_FR_LOGIN_MESSAGE = 6,
    ACT_FR_LOGIN_ERROR = 7,
    ACT_FR_LOGIN_RATING_TEXT = 9,
    ACT_FR_LOGIN_EMAIL_MESSAGE = 16,   // the message after a changed e-mail address
};

// Broadcast when the options button is pressed.
