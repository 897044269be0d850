// ModelDebugFlag: the model animation module's development flag, flipped by
// a developer key of the game view.
#pragma once

#include <cstdint>

// Flips the debug flag of the model animation module (0 at start).
void ModelToggleDebugFlag();
uint32_t ModelGetDebugFlag();
