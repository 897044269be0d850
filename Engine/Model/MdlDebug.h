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
// mode's one; 1 when a debug model was built (or mode 0), 0 otherwise.
uint32_t MdlDebugSetDisplay(CModelInstance* model, uint32_t mode);
// Builds the stored display mode again (nothing when none is set).
void MdlDebugRebuild(CModelInstance* model);
// The ARGB colour of the part-count grade of n parts: white to green (up to
// 5), green to yellow (6-10), yellow to red (11-14), red from 15.
uint32_t MdlPartCountGrade(uint32_t n);
