// GmItemNeighbour: the book window the game view's item broadcasts open
// (built in Products/Kv/Windows/Book; a weak empty frame where that library
// is not linked, GmItemNeighbourPlaceholder.cpp).
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The book window "Book" (child 10 of the game view).
uint32_t BookWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
