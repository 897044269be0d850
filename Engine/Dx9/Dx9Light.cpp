/*
 * Turns a light record into one entry of the caller's table, swapping the colour order and
 * deriving the falloff from the far range.
 */
#include "Engine/Dx9/Dx9Light.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Engine/Gr/GrDdi.h"

uint32_t Dx9LightSet(Dx9LightEntry lights[DX9_LIGHT_COUNT], const DdiSetLight* record)
{
    ED_ASSERT_MSG(record->slot < DX9_LIGHT_COUNT, "Dx9Light");
    Dx9LightEntry& entry = lights[record->slot];
    entry.kind = record->kind;
    std::copy(record->vector, record->vector + 3, entry.vector);
    // The record stores blue, green, red.
    entry.diffuse[0] = record->colour[2];
    entry.diffuse[1] = record->colour[1];
    entry.diffuse[2] = record->colour[0];
    entry.diffuse[3] = 0.0f;
    entry.ambient[0] = record->ambient[2];
    entry.ambient[1] = record->ambient[1];
    entry.ambient[2] = record->ambient[0];
    entry.ambient[3] = 0.0f;
    // A far range of 64 gives 0.5, one of 16 gives 2.
    entry.attenuation = 32.0f / record->rangeFar;
    // At the cap the square is 1e38, still below the largest float.
    entry.range = std::min(record->rangeFar, 1e19f);
    return DDI_OK;
}
