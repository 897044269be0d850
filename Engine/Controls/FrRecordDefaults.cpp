// Empty defaults of the frame record hooks (FrInt.h) for the modules that are
// not built yet: their records hold nothing, so a frame has no content,
// cursor, keys, mouse state, non-client area, text settings or tooltip to set
// up, update or tear down, and nothing to do when the layout tells the
// content that the frame's geometry changed. A module that is built deletes
// its section here and implements its hooks in its own file.

#include "Engine/Controls/FrInt.h"

// Mouse routing: the flag word is kept; no event is routed and nothing is hovered.
void FrMouseInit(CFrame* frame) { frame->mouse.flags = FR_MOUSE_DEFAULT; }
uint32_t FrSetMouseFlags(HFrame frame, uint32_t set, uint32_t clear)
{
    CFrame* const record = FrResolve(frame);
    record->mouse.flags = set | (record->mouse.flags & ~clear);
    return record->mouse.flags;
}
void FrMouseOnEvent(const EvtEvent*, const void*) {}
bool FrMouseOnEscape() { return false; }
void FrMouseUpdate() {}
void FrMouseOnCreate(CFrame*) {}
void FrMouseOnState(CFrame*, uint32_t, uint32_t) {}
void FrMouseTeardown(CFrame*) {}
void FrMouseFree(CFrame*) {}
// No hover state to forget when the flat frame order is dropped.
void FrMouseOrderDropped() {}

// Non-client area.
void FrNonClientInit(CFrame*) {}
void FrNonClientTeardown(CFrame*) {}
// No frame is the non-client hot frame.
void FrNonClientGetHot(const CFrame*, uint32_t* part, uint32_t* state)
{
    *part = 0;
    *state = 0;
}

// Fonts and frame texts.
void FrTextInit(CFrame*, const CFrame*) {}
void FrTextOnState(CFrame*, uint32_t, uint32_t) {}
void FrTextTeardown(CFrame*) {}

