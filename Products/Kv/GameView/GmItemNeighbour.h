// GmItemNeighbour: what the game view's item broadcasts call in areas not
// built yet: the book window, an empty frame that logs once until it is
// built (GmItemNeighbourPlaceholder.cpp).
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The book window "Book" (child 10 of the game view).
uint32_t BookWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
