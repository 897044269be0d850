// UiLogin: the login-field host, the control in which the player types the
// account name, password and security text, and which the login and
// re-authentication dialogs read as one record (message 1064).
//
// The host (ActCtlLoginHostProc) holds its one page, the legacy login page
// (ActCtlLoginLegacyPageProc, form "ActCtlLogin"), over its whole rectangle
// and passes messages 1064-1070 to it. The page's account edit
// (ActCtlLoginLegacyEditProc) shows the account domain of the player's
// regional network after the typed name and marks the characters account
// names refuse. The host raises 6 with 1 when account and password are both
// filled, else 0, whenever that may have changed.
// Main event context's thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Controls/Fr.h"

// The answer of message 1064, zero-filled before it is filled.
struct ActCtlLoginFields {
    char16_t account[64];    // suffix included
    char16_t password[101];  // at most 100 characters kept
    char16_t security[20];
    uint32_t portal;         // 1 when switch newauth is set
};
static_assert(offsetof(ActCtlLoginFields, password) == 128);
static_assert(offsetof(ActCtlLoginFields, security) == 330);
static_assert(offsetof(ActCtlLoginFields, portal) == 372);
static_assert(sizeof(ActCtlLoginFields) == 376);

// The creation parameter of the host and the page: a pointer to one (or 0).
struct ActCtlLoginPreset {
    const char16_t* account;   // or null
    const char16_t* security;  // or null
};

// Style bits of the host, carried over to the page.
enum : uint32_t {
    ACT_CTL_LOGIN_NO_ACCOUNT = 0x400,    // the account edit is disabled
    ACT_CTL_LOGIN_NO_SECURITY = 0x800,   // the security edit is disabled
    ACT_CTL_LOGIN_NO_REMEMBER = 0x1000,  // no remember button
    ACT_CTL_LOGIN_CARRIED = 0x400 | 0x800 | 0x1000 | 0x4000,
};

// Host and page messages.
enum : uint32_t {
    ACT_CTL_LOGIN_MSG_GET = 1064,          // out: ActCtlLoginFields
    ACT_CTL_LOGIN_MSG_CLEAR_ALL = 1065,    // clear password and account, focus the account
    ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD = 1066,
    ACT_CTL_LOGIN_MSG_COMPLETE = 1067,     // out: uint32_t 1 when account and password are filled
    ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT = 1068,
    ACT_CTL_LOGIN_MSG_FOCUS_FIRST = 1069,  // the account when empty or disabled, else the password
    ACT_CTL_LOGIN_MSG_SUFFIX_MODE = 1070,  // arg: mode 0-2
};

// Account edit messages.
enum : uint32_t {
    ACT_CTL_LOGIN_EDIT_MSG_TEXT = 76,      // arg: capacity; out: char16_t buffer, typed text and suffix
    ACT_CTL_LOGIN_EDIT_MSG_MODE = 77,      // arg: mode 0-2 (above 2 is a caller error)
};

// Page child ids.
enum : int32_t {
    ACT_CTL_LOGIN_TXT_ACCOUNT = 0,
    ACT_CTL_LOGIN_EDIT_ACCOUNT = 1,
    ACT_CTL_LOGIN_BTN_REMEMBER = 2,
    ACT_CTL_LOGIN_TXT_PASSWORD = 3,
    ACT_CTL_LOGIN_EDIT_PASSWORD = 4,
    ACT_CTL_LOGIN_TXT_SECURITY = 5,
    ACT_CTL_LOGIN_TXT_SECURITY_DESC = 6,
    ACT_CTL_LOGIN_EDIT_SECURITY = 7,
};

// On/off preference: remember the account.
constexpr uint32_t ACT_CTL_LOGIN_PREF_REMEMBER = 45;

// The suffix kind of a typed account (0: none): none when it holds "@";
// mode 2 gives 6, mode 1 gives 5; mode 0 follows the text language (1 -> 1,
// 6 -> 3, 8 -> 4), else the session's territory when it is 1, 3 or 4.
uint32_t ActCtlLoginSuffixKind(const char16_t* typed, uint32_t mode, uint32_t language, int32_t sessionTerritory);
// The account domain of a suffix kind ("@..."), null for 0 and unknown kinds.
const char16_t* ActCtlLoginSuffixText(uint32_t kind);

uint32_t ActCtlLoginHostProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t ActCtlLoginLegacyPageProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t ActCtlLoginLegacyEditProc(const FrMsgRecord* record, uintptr_t arg, void* out);
