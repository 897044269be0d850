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

uint32_t ActDlgLoginProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t ActDlgChooseAcctProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t ActMatrixCardProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t ActDlgEulaProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t ActMotdProc(const FrMsgRecord* record, uintptr_t arg, void* out);
