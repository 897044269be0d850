// The selection tests' recording fakes of what the UI kit and the character
// fakes do not stand in for: the account's extra slots and chapters, the
// interface sounds by archive id, the render targets, look-at views and
// texture adjustments of the graphics engine, and the ornament's geoset.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/rtl/Math.h"

struct SelectFakeState {
    uint32_t extraSlots = 0;                 // GcGetFeatureCount (1)
    uint32_t chapterAccess = 0;              // MsCliGetChapterAccess
    uint32_t chapterSet = 0;                 // MsCliGetChapterSet
    std::vector<uint32_t> sounds;            // UiPlaySound: archive ids
    uint32_t flushFailAfter = ~0u;           // GrDeviceFlush fails from this call on (0-based)
    uint32_t flushes = 0;
    bool failTargets = false;                // GrTextureCreateTarget answers null
    std::vector<uint32_t> renderTargets;     // GrDeviceSetRenderTarget: texture id, 0 for the screen
    std::vector<Vec3> lookEyes, lookTargets; // GrTransLookAt
    std::vector<Vec3> viewEyes, viewRays;    // ModelSetView
    std::vector<std::vector<float>> adjusts; // GrTextureAdjust {texture id, five values}
    struct OrnamentVertex {
        float position[3];
        uint32_t part;
        float normal[3];
        float uv[2];
    };
    std::vector<OrnamentVertex> ornament;    // GrGeosetCreateEx vertices (format 0x107)
    uint32_t ornamentPalettes = 0;
};
SelectFakeState& SelectFakes();
void SelectFakesReset();
