// Empty defaults of the frame record hooks (FrInt.h) for the modules that are
// not built yet: their records hold nothing, so a frame has no content,
// cursor, keys, mouse state, non-client area, text settings or tooltip to set
// up, update or tear down, and nothing to do when the layout tells the
// content that the frame's geometry changed. A module that is built deletes
// its section here and implements its hooks in its own file.

#include "Engine/Controls/FrInt.h"

// Frame order and draw list.
void FrCacheInit(CFrame*) {}
void FrCacheOnState(CFrame*, uint32_t, uint32_t) {}
void FrCacheOrderChanged(CFrame*) {}
void FrCacheFree(CFrame*) {}

// Content layers and opacity.
void FrContentInit(CFrame*) {}
void FrContentOnCreate(CFrame*) {}
void FrContentOnState(CFrame*, uint32_t, uint32_t) {}
void FrContentFree(CFrame*) {}
void FrContentNotify(CFrame*, uint32_t, uint32_t) {}

// Cursors.
void FrCursorInit(CFrame*) {}
void FrCursorFree(CFrame*) {}

// Keyboard focus and key registrations.
void FrKeyInit(CFrame*) {}
void FrKeyOnCreate(CFrame*) {}
void FrKeyOnState(CFrame*, uint32_t, uint32_t) {}
void FrKeyTeardown(CFrame*) {}
void FrKeyFree(CFrame*) {}

// Mouse routing.
void FrMouseInit(CFrame*) {}
void FrMouseOnCreate(CFrame*) {}
void FrMouseOnState(CFrame*, uint32_t, uint32_t) {}
void FrMouseTeardown(CFrame*) {}
void FrMouseFree(CFrame*) {}

// Non-client area.
void FrNonClientInit(CFrame*) {}
void FrNonClientTeardown(CFrame*) {}

// Fonts and frame texts.
void FrTextInit(CFrame*, const CFrame*) {}
void FrTextOnState(CFrame*, uint32_t, uint32_t) {}
void FrTextTeardown(CFrame*) {}

// Tooltips: no tooltip record is ever made yet.
void FrTipFree(CFrame* frame) { frame->tip = nullptr; }
