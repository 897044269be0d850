// InvVisibility: the visibility lists of the equipment panel, one drop menu
// per kind (0 cape, 1 helm, 2 and 3 the costume pieces) that chooses when
// that piece is shown. Each kind owns two bits of the character's
// visibility flag word; a choice sends the option's bits under the kind's
// mask, and the character module's change broadcast moves the shown value.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

constexpr uint32_t INV_VISIBILITY_KINDS = 4;
constexpr uint32_t INV_VISIBILITY_NONE = 7;   // the shown value when no option agrees

// The kind's two bits of the flag word.
uint32_t InvVisibilityMask(uint32_t kind);
// The value of the first option of the kind whose bits agree with flags
// under the kind's mask (INV_VISIBILITY_NONE when none).
uint32_t InvVisibilityValue(uint32_t kind, uint32_t flags);
// The string id of an option value's text, and of a kind's name.
uint32_t InvVisibilityOptionText(uint32_t value);
uint32_t InvVisibilityKindText(uint32_t kind);

// The list (FrCreate's parameter: the kind) and its entries' item class.
uint32_t InvVisibilityStatusProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t InvVisibilityEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
