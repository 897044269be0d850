// Empty defaults of the frame record hooks (FrInt.h) for the modules that are
// not built yet: their records hold nothing, so a frame has no content,
// cursor, keys, mouse state, non-client area, text settings or tooltip to set
// up, update or tear down, and nothing to do when the layout tells the
// content that the frame's geometry changed. A module that is built deletes
// its section here and implements its hooks in its own file.

#include "Engine/Controls/FrInt.h"

// Fonts and frame texts.
void FrTextInit(CFrame*, const CFrame*) {}
void FrTextOnState(CFrame*, uint32_t, uint32_t) {}
void FrTextTeardown(CFrame*) {}

