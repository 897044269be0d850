// UiScreenNeighbours: the front-end screens that the login frame and the
// pre-game frame host as children: the character selection, the
// character-kind choice panel, the download status indicator, and the
// change-of-e-mail and validation-error dialogs of the login sequence.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Session/Gc.h"

struct UiChModel;

// The character selection (child 1 of the pre-game frame): control message
// 64 asks for the chosen index (out int32_t), 66 gives it a chosen name, 67
// is passed on from the pre-game frame's message 76.
uint32_t UiChSelectProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The character-kind choice panel (child 2 of the pre-game frame).
uint32_t UiCharKindChoiceProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The download status indicator "DnStat" (child 3 of the pre-game frame): LdFrame.h.
#include "Products/Kv/Ui/LdFrame.h"
// The change-of-e-mail dialog (login dialog kind 3): 6 changed (argument:
// the session's change result, GcChangeEmailRecord), 7 cancelled.
uint32_t ActCtlChangeEmailProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The validation-error dialog (login dialog kind 4): 6 change the address,
// 7 cancel, 8 go on to the EULA, 9 the address was confirmed.
uint32_t ActDlgValidationErrorProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Control messages of the character selection.
enum : uint32_t {
    UI_CHSELECT_MSG_CHOSEN = 64,
    UI_CHSELECT_MSG_CHOOSE_NAME = 66,
    // Passed on by the pre-game frame (its message 76); the screen gives it
    // no meaning and leaves it to its base procedure.
    UI_CHSELECT_MSG_67 = 67,
};

// The record of the character selection's notification 7 (add a character).
struct UiChSelectAdd {
    const GcCharSummary* summary;
    UiChModel* model;
};
