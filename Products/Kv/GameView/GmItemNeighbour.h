// GmItemNeighbour: what the game view's item, trade and window broadcasts
// and the trade window call in areas not built yet: the book window, the
// party redirect panel, the trade cart control, the skill list module's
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
// The trade cart ("CartPartner", "CartPlayer"): control message 64 adds
// {item, quantity}, 65 keeps and 67 gives back a pending dropped item, 66
// empties it, 68 (1 or 0) locks or unlocks it, 69 (1) locks it for the
// completion; it notifies 6 {item, quantity} when the player drops an item
// in and 7 with the item when the player takes one out.
uint32_t GmTradeCartProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The skill list module's party update (broadcast 0x1000011b's record).
void GmSkListPartyUpdate(const void* record);
// The flag preference of a vendor kind (83: none).
uint32_t VnPrefIndex(uint32_t kind);
