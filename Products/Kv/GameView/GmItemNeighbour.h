// GmItemNeighbour: what the game view's item, trade and window broadcasts
// and the trade window call in areas not built yet: the book window, the
// party redirect panel, the skill list module's
// party update and the vendors' flag preference per vendor kind. Each
// placeholder logs once; a procedure is an empty frame, a query answers
// the caller's empty case (GmItemNeighbourPlaceholder.cpp).
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The book window "Book" (child 10 of the game view).
uint32_t BookWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The party redirect panel "DlgRedirect" (child 89).
uint32_t PartyRedirectProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The skill list module's party update (broadcast 0x1000011b's record).
void GmSkListPartyUpdate(const void* record);
// The flag preference of a vendor kind (83: none).
uint32_t VnPrefIndex(uint32_t kind);
