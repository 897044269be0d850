// MdlDebug: the development views of a model instance: the debug display
// (a second graphics model drawn with the model) and the material debug
// modes that replace the model's materials.
#pragma once

#include <cstdint>

class CModelInstance;

// The highest debug display mode (0 is none).
constexpr uint32_t MDL_DEBUG_DISPLAY_MODES = 10;

// Material debug mode 0 (normal), 1 (mip levels) or 2 (flat part grades):
// 1 when set, 0 for another value (nothing changes).
uint32_t MdlDebugSetMaterialMode(CModelInstance* model, uint32_t mode);
// Debug display mode 0 (none) to 10: closes the debug model and builds the
// mode's one.
void MdlDebugSetDisplay(CModelInstance* model, uint32_t mode);
