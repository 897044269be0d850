// UiError: how the front end and the game windows show a failed server
// request, plain messages and the lost-connection prompt.
//
// - The error texts: UiErrorGetText turns a posted session event (type and
//   record) into an encoded text and the code shown with it.
// - The screens: UiErrorShow and its two variants open a modal message
//   dialog (UiMessageDlgProc) as a child of the caller; error code 14 opens
//   the re-authentication screen (UiReauthScreenProc) that hosts the
//   re-authentication dialog (ActDlgAuthProc, form "ActDlgAuth").
// - The reconnect dialog (UiReconnectProc, form "DlgReconnect") and the
//   network wait dialog (DlgNetCancel).
// A screen reports to its parent with notification 6 (answered, or yes) or
// 7 (the other answer, or no).
//
// Records come from the server session: every text inside a record is read
// with its field's capacity and never past the record's size; a record
// shorter than its event type's layout gets the generic text of its code and
// a log line. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/TextApi.h"

// Styles of the screens.
enum : uint32_t {
    UI_ERROR_STYLE = 160,          // message dialog (top level, fills the parent)
    UI_ERROR_STYLE_WIDE = 1184,    // UiCreateMessageDlg's wide form
    UI_ERROR_STYLE_227 = 2208,     // error code 227 (wide body)
    UI_ERROR_STYLE_REAUTH = 128,   // the re-authentication screen; UiErrorShowNamed
    UI_ERROR_STYLE_SECOND = 0x800, // UiCreateMessageDlg's second flag
};

// Reasons of UiShowServerError.
constexpr uint32_t UI_SERVER_ERROR_QUESTION = 104;

// The generic text of an error code.
EncodedText UiErrorGenericText(uint32_t code);
// The text of a session event (type, size bytes of record); *outCode (not
// null) gets the code shown with it. A null record counts as empty.
EncodedText UiErrorGetText(uint32_t type, const void* record, uint32_t size, uint32_t* outCode);
// The text of a bare code with a name: codes 25, 29, 31 give texts 1273,
// 1274, 1275 with the name (null: empty), others the generic text.
EncodedText UiErrorNamedText(uint32_t code, const char16_t* name);
// Text 1240 around a text and the code formatted "%03u".
EncodedText UiErrorWrap(EncodedText text, uint32_t code);

// The screens. parent may be 0 (the root).
// A session event as broadcast 60 hands it (code, key, size; data).
void UiErrorShow(HFrame parent, int32_t childId, const FrOsEventMsg* event);
void UiErrorShowCode(HFrame parent, int32_t childId, uint32_t code);
void UiErrorShowNamed(HFrame parent, int32_t childId, uint32_t code, const char16_t* name);
// A message dialog with text: style 160 (1184 when wide), 0x800 added with second.
HFrame UiCreateMessageDlg(HFrame parent, int32_t childId, EncodedText text, uint32_t wide, uint32_t second);
// The game server's error: reason 104 a question (OK answers 7, Cancel 6),
// any other reason an information dialog answering 6; the text is that of
// UiErrorNamedText for the reason, in text 1240.
HFrame UiShowServerError(HFrame parent, int32_t childId, uint32_t reason, const char16_t* name);
// The re-authentication screen.
HFrame UiCreateReloginDlg(HFrame parent, int32_t childId);

// The creation parameter of UiMessageDlgProc: a pointer to one.
struct UiMessageDlgCreate {
    EncodedText text;
    uint32_t question;   // 1: OK and Cancel buttons (OK answers 7, Cancel 6)
};
uint32_t UiMessageDlgProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiReauthScreenProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t ActDlgAuthProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The creation parameter of UiReconnectProc: a pointer to one.
struct UiReconnectCreate {
    uint32_t countdown;   // 1: "BtnYes" waits 3 seconds
    EncodedText text;     // the message (marked-up)
};
uint32_t UiReconnectProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The countdown text: text 1130 with minutes and seconds of seconds, "%02i" each.
EncodedText UiReconnectTimerText(uint32_t seconds);

// The network wait dialog (base UiCtlDlgMsgProc): hidden for 3 seconds
// (none with internal switch 7), then shown with the focus; its cancel
// button reaches the screen as the message dialog's notification 7.
uint32_t DlgNetCancel(const FrMsgRecord* record, uintptr_t arg, void* out);
// Internal switch 7 of DlgNetCancel (shown at once); off at start.
void DlgNetCancelSetImmediate(uint32_t on);
