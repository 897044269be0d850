// ActAccount: the account screens of the front end.
//
// - ActCreateProc: the account-creation wizard (child 1 of the Game frame):
//   the postal address step, then the e-mail and password step, then the
//   creation request. Raises 6 when it ends.
// - ActCrAddressProc (form "ActCrAddress") and ActCrEmailProc (form
//   "ActCrEmail"): the two forms the wizard shows; the account editor reuses
//   the address form.
// - ActEditProc: the account editor (child 2 of the Game frame): a menu by
//   the account's type leading to the stored postal address, the password
//   reset and web notices (AccountEditWebProc, form "ActEditWeb"). Raises 6
//   when it ends.
// - ActCtlChangeEmailProc and ActDlgValidationErrorProc (UiScreenNeighbours.h):
//   the login frame's change-of-e-mail and validation-error dialogs.
// - ActDlgConciseSkillTextOfferProc (UiNeighbours.h): the one-time choice
//   between concise and full skill descriptions.
//
// Every screen starts a server request through the session, shows a wait
// dialog (DlgNetCancel) while it runs and reads the posted result with the
// capacities of its record: a result shorter than its record is logged and
// counts as failed. Passwords are read into local buffers, passed on and
// wiped; they are never logged. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The address record: the same layout as the session's postal record (the
// data of posted event 24).
constexpr uint32_t ACT_CR_ADDRESS_CHARS[7] = {28, 28, 32, 32, 12, 28, 28};
struct ActCrAddressRecord {
    uint32_t result;               // the form ignores it
    char16_t firstName[28];
    char16_t lastName[28];
    char16_t line1[32];
    char16_t line2[32];
    char16_t postalCode[12];
    char16_t city[28];
    char16_t country[28];          // "__": none chosen
};
static_assert(sizeof(ActCrAddressRecord) == 380);

// The e-mail record of the e-mail and password form.
struct ActCrEmailRecord {
    char16_t email[64];
    char16_t password[101];
};
static_assert(sizeof(ActCrEmailRecord) == 330);

// Control messages of the two forms.
enum : uint32_t {
    ACT_CR_MSG_READ = 64,   // out: the form's record
    ACT_CR_MSG_FILL = 65,   // address form only; arg: const ActCrAddressRecord*
};

// Children of the address form.
enum : int32_t {
    ACT_CR_ADDRESS_FIRST_NAME = 1,
    ACT_CR_ADDRESS_LAST_NAME = 3,
    ACT_CR_ADDRESS_LINE1 = 6,
    ACT_CR_ADDRESS_LINE2 = 8,
    ACT_CR_ADDRESS_CITY = 10,
    ACT_CR_ADDRESS_POSTAL = 12,
    ACT_CR_ADDRESS_COUNTRY = 14,
    ACT_CR_ADDRESS_ICON = 16,
    ACT_CR_ADDRESS_ERROR = 18,
};
// Children of the e-mail form: edits 3, 5, 7, 9; rule rows 16-19 with their
// icons 11-14.
enum : int32_t {
    ACT_CR_EMAIL_EDIT = 3,
    ACT_CR_EMAIL_VERIFY = 5,
    ACT_CR_EMAIL_PASSWORD = 7,
    ACT_CR_EMAIL_PASSWORD_VERIFY = 9,
    ACT_CR_EMAIL_FIRST_ICON = 11,
    ACT_CR_EMAIL_FIRST_RULE = 16,
};
// The state icons' art (cells of 32 x 32 in 64 x 64) and cells.
constexpr uint32_t ACT_CR_ICON_ART = 157942;
constexpr int32_t ACT_CR_ICON_PASSED = 1;
constexpr int32_t ACT_CR_ICON_FAILED = 3;

// The country list's order: non-zero when the country with code a and
// display name aName belongs after the one with code b and bName ("__",
// "CA", "FR", "DE", "IT", "ES", "GB", "US" first in that order, the others
// by name without case).
uint32_t ActCrCountryAfter(const char16_t* a, const char16_t* aName, const char16_t* b, const char16_t* bName);
// Whether an address record is complete (names, city, postal code, one
// address line and a country other than "__").
bool ActCrAddressComplete(const ActCrAddressRecord& record);
// The four rules of the e-mail form as bits 0-3 (rules 16-19), set when held.
uint32_t ActCrEmailRules(const char16_t* email, const char16_t* verify, const char16_t* password,
                         const char16_t* passwordVerify);

// Children of the creation wizard.
enum : int32_t {
    ACT_CREATE_ADDRESS = 0,
    ACT_CREATE_BOTTOM_BAR = 1,
    ACT_CREATE_EMAIL = 5,
    ACT_CREATE_BTN_CREATE = 8,
    ACT_CREATE_BTN_NEXT = 11,
    ACT_CREATE_BTN_PREV = 13,
    ACT_CREATE_TITLE = 14,
    ACT_CREATE_WAIT = 16,
    ACT_CREATE_ERROR = 18,
    ACT_CREATE_MESSAGE = 19,
};
// The wizard's steps.
constexpr int32_t ACT_CREATE_STEP_ADDRESS = 3;
constexpr int32_t ACT_CREATE_STEP_EMAIL = 5;
// Posted event 13: the creation result (184 bytes).
constexpr uint32_t ACT_CREATE_RESULT_EVENT = 13;

// Children of the account editor.
enum : int32_t {
    ACT_EDIT_WEB = 1,
    ACT_EDIT_ADDRESS = 2,
    ACT_EDIT_BOTTOM_BAR = 3,
    ACT_EDIT_BTN_CANCEL = 7,
    ACT_EDIT_BTN_CHANGE = 8,
    ACT_EDIT_BTN_NEXT = 10,
    ACT_EDIT_BTN_PREV = 11,
    ACT_EDIT_BTN_RESET = 12,
    ACT_EDIT_TITLE = 13,
    ACT_EDIT_EMAIL = 14,
    ACT_EDIT_PASSWORD = 15,
    ACT_EDIT_PASSWORD_RESET = 16,
    ACT_EDIT_TYPE_EXPLAIN = 17,
    ACT_EDIT_TYPE_ACCOUNT_NAME = 18,
    ACT_EDIT_TYPE_PASSWORD = 20,
    ACT_EDIT_TYPE_ADDRESS = 21,
    ACT_EDIT_BORDER = 22,
    ACT_EDIT_ZUNTRA = 23,
    ACT_EDIT_ERROR = 28,
    ACT_EDIT_MESSAGE = 29,
    ACT_EDIT_WAIT_BASE = 30,   // + the request type
};
// The editor's step count (steps 0-23) and the marker that only enables the
// buttons that depend on a next step.
constexpr uint32_t ACT_EDIT_STEPS = 24;
constexpr int32_t ACT_EDIT_NEXT_MARKER = 24;
// The editor's start step: 13 with frame style bit 0x800, else by the
// account flags word (4 and 13: 19, 8: 21, 9: 18, others 15).
int32_t ActEditStartStep(uint32_t style, uint32_t accountFlags);
// The step the wizard or the editor shows (control message 100, out: int32_t; -1 for no frame).
constexpr uint32_t ACT_ACCOUNT_MSG_STEP = 100;
int32_t ActEditGetStep(HFrame editor);
int32_t ActCreateGetStep(HFrame wizard);

// Notifications of the web notice panel: 64 (its child 0 reported 6), 65
// asking the current step (data: int32_t* to fill).
enum : uint32_t {
    ACT_EDIT_WEB_NOTIFY_DONE = 64,
    ACT_EDIT_WEB_NOTIFY_STEP = 65,
};

// Children of the change-of-e-mail dialog.
enum : int32_t {
    ACT_CHANGE_EMAIL_TITLE = 0,
    ACT_CHANGE_EMAIL_EDIT1 = 1,
    ACT_CHANGE_EMAIL_EDIT2 = 2,
    ACT_CHANGE_EMAIL_PASSWORD = 3,
    ACT_CHANGE_EMAIL_SUBMIT = 7,
    ACT_CHANGE_EMAIL_CANCEL = 8,
    ACT_CHANGE_EMAIL_WAIT = 9,
    ACT_CHANGE_EMAIL_MESSAGE = 10,
};

// Children of the validation-error dialog.
enum : int32_t {
    ACT_VALIDATION_TEXT = 0,
    ACT_VALIDATION_LINK_CHANGE = 1,
    ACT_VALIDATION_LINK_SEND = 2,
    ACT_VALIDATION_LINK_GO_ON = 3,
    ACT_VALIDATION_BTN_CANCEL = 4,
    ACT_VALIDATION_ERROR = 5,
    ACT_VALIDATION_WAIT = 6,
};

// The concise offer's example skill and its preferences.
constexpr uint32_t ACT_CONCISE_SKILL = 345;
constexpr uint32_t ACT_CONCISE_PREF_CONCISE = 50;
constexpr uint32_t ACT_CONCISE_PREF_PENDING = 37;
constexpr float ACT_CONCISE_MIN_WIDTH = 400;

uint32_t ActCrAddressProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t ActCrEmailProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t AccountEditWebProc(const FrMsgRecord* record, uintptr_t arg, void* out);
