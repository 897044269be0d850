// VnAcctNameSet: the account name page of the vendor window
// (VnAcctNamePanelProc, kind 0). It lists the names of the account's
// characters and of the character being played (VnAcctNameRowProc rows,
// sorted case-sensitively, the name in use marked), and after the player
// types the chosen name again in the confirmation (VnAcctNameConfirmProc)
// sends it as the account's name (71 {0, name}, at most 19 characters).
// The panel moves idle -> confirming -> pending -> idle; its set button
// works only while idle. A refusal shows the vendor failure text; a success
// shows a chat line and closes the window. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Panel children.
enum : int32_t {
    VN_ACCT_HELP = 0,
    VN_ACCT_LIST = 1,      // scrolling selecting list of VnAcctNameRowProc rows
    VN_ACCT_EXIT = 2,
    VN_ACCT_SET = 3,
    VN_ACCT_CONFIRM = 4,   // VnAcctNameConfirmProc while open
    VN_ACCT_DIALOG = 5,    // the refusal
};
// Row children.
enum : int32_t {
    VN_ACCT_ROW_SELECTION = 0,
    VN_ACCT_ROW_NAME = 1,
    VN_ACCT_ROW_IN_USE = 2,   // only on the name in use
};
// Confirmation children and notifications.
enum : int32_t {
    VN_ACCT_CONFIRM_TEXT = 0,
    VN_ACCT_CONFIRM_EDIT = 1,
    VN_ACCT_CONFIRM_OK = 2,
    VN_ACCT_CONFIRM_CANCEL = 3,
};
enum : uint32_t {
    VN_ACCT_CONFIRM_NOTIFY_OK = 6,
    VN_ACCT_CONFIRM_NOTIFY_CANCEL = 7,
};
// Row messages (66: UI_NAME_ROW_MSG_NAME).
enum : uint32_t {
    VN_ACCT_ROW_MSG_NORMAL = 64,
    VN_ACCT_ROW_MSG_SELECTED = 65,
};
// A row's create record.
struct VnAcctNameRowCreate {
    uint32_t inUse;
    const char16_t* name;
};
// The name's room, the terminator included.
constexpr uint32_t VN_ACCT_NAME_CHARS = 20;
// Texts.
enum : uint32_t {
    VN_ACCT_TEXT_HELP = 58767,
    VN_ACCT_TEXT_SET = 58766,
    VN_ACCT_TEXT_IN_USE = 63278,
    VN_ACCT_TEXT_CONFIRM = 58768,   // {7: the name}
    VN_ACCT_TEXT_DONE = 58769,      // chat line {7: the name}
};
// The chat channel of the success line.
constexpr uint32_t VN_ACCT_CHAT_CHANNEL = 10;

uint32_t VnAcctNameRowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Create parameter: the chosen name (const char16_t*).
uint32_t VnAcctNameConfirmProc(const FrMsgRecord* record, uintptr_t arg, void* out);
