// ModelDebugFlag: the model animation module's development flag, flipped by
// a developer key of the game view.
#pragma once

// Flips the debug flag of the model animation module.
void ModelToggleDebugFlag();
