// ActLogin: the dialogs the login frame hosts.
//
// - ActDlgLoginProc (form "ActDlgLogin"): account, password, territory and
//   the login itself through the server session.
// - ActDlgChooseAcctProc: the choice of one of the account's game accounts.
// - ActMatrixCardProc: the matrix-card challenge with its grid and keypad.
// - ActDlgEulaProc: the licence text and its accept and decline buttons.
// - ActMotdProc: the message of the day with its expandable items.
//
// Every dialog reports to its parent with notifications (6, 7, ...); the
// values are listed below. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

struct GcLoginResult;

// The login dialog ------------------------------------------------------------------

// Control messages of the login dialog.
enum : uint32_t {
    ACT_DLG_LOGIN_MSG_PASSWORD = 64,        // arg: a password text; logs in with the fields as they stand
    ACT_DLG_LOGIN_MSG_CLEAR_ALL = 65,       // clears account and password
    ACT_DLG_LOGIN_MSG_CLEAR_PASSWORD = 66,
    ACT_DLG_LOGIN_MSG_GET_FIELDS = 67,      // arg: ActCtlLoginFields* (UiLogin.h) to fill
};
// Notifications of the login dialog.
enum : uint32_t {
    ACT_DLG_LOGIN_NOTIFY_DONE = 6,            // arg: const ActDlgLoginDone*, valid during the notification
    ACT_DLG_LOGIN_NOTIFY_CREATE = 7,          // the create-account link
    ACT_DLG_LOGIN_NOTIFY_FORGOT = 8,          // the forgotten-password link
    ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT = 9,  // the library knows several game accounts, none chosen
    ACT_DLG_LOGIN_NOTIFY_PORTAL_STATUS = 10,  // arg: the library's status value (session event 205)
};
// The argument of notification 6.
struct ActDlgLoginDone {
    const GcLoginResult* result;   // the session's record (336 bytes); copy it
    uint32_t accountState;         // the value of the last session event 15
};
// The result code of a library login refused for its credentials.
constexpr uint32_t ACT_LOGIN_REFUSED_CREDENTIALS = 11;
// Text colours (ARGB) of the dialogs' link-style text buttons.
constexpr uint32_t ACT_LOGIN_LINK_COLOUR = 0xFFFFEAB8;   // (184, 234, 255, 255)
constexpr uint32_t ACT_LOGIN_LINK_HOVER = 0xFFFFF5DF;    // (223, 245, 255, 255)

// The game-account choice: notification 6 with the chosen name (a
// terminated text valid during the notification), 7 when cancelled.
constexpr uint32_t ACT_CHOOSE_ACCT_WEB_LINK = 10;

// The matrix-card dialog: the creation parameter points to the three
// challenge cell indices (uint32_t[3]); notification 6 when cancelled, 7
// with the answer (a terminated text of at most 31 characters, valid during
// the notification).
constexpr uint32_t ACT_MATRIX_CELLS = 81;              // indices 0-80 on a 9 x 9 card
constexpr uint32_t ACT_MATRIX_ANSWER_CHARS = 31;
// The keypad's slot order for its next layout: slots[i] is the slot of
// digit i (a permutation of 0-9), drawn with the game's generator.
void ActMatrixShuffle(uint32_t slots[10]);
// The keypad's measured size for a font height: {2g + 96, 3g + 128}, g = fh / 2.
void ActMatrixKeypadSize(float fontHeight, float* size);

// The licence dialog: creation parameter the territory (0-6); notification
// 6 with the accepted version, 7 when declined.

// The message of the day: the client's flag mask, bit n for text language n
// and bit 16 + t for territory t (-1 counts as 0).
uint32_t ActMotdMask(uint32_t language, int32_t territory);
// The flag tokens of a message-of-the-day value (blanks and tabs between
// them, compared without case): 1 with *flags set, or 0 when a token is
// unknown (its text, cut to capacity, into unknown).
uint32_t ActMotdParseFlags(const char16_t* text, uint32_t* flags, char16_t* unknown, uint32_t capacity);

uint32_t ActDlgLoginProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t ActDlgChooseAcctProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t ActMatrixCardProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t ActDlgEulaProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t ActMotdProc(const FrMsgRecord* record, uintptr_t arg, void* out);
