// MapOverlayMake: circle and rectangle overlays and their layer values.
#include <algorithm>
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Engine/Map/MapOverlayKit.h"

// Makes circle and rectangle overlays, stores their layers' animation values and works out the
// pulse and scale for a clock time. Creation links the overlay into the current map first and then
// gives it a shape through the same setters used for later edits. The drawing code calls the two
// formulas for each layer that has the matching flag.
HMapOverlay MapOverlayCreate(float radius, const HGrTexture* textures, uint32_t count, const uint32_t* layerFlags)
{
    HMapOverlay h = MapOverlayNew(textures, count, layerFlags);
    if (h)
        MapOverlaySetRadius(h, radius);
    return h;
}

HMapOverlay MapOverlayCreateRect(const float rect[4], uint32_t count, const HGrTexture* textures,
                                 const uint32_t* layerFlags)
{
    ED_ASSERT(rect && rect[2] > rect[0] && rect[3] > rect[1]);
    HMapOverlay h = MapOverlayNew(textures, count, layerFlags);
    if (h)
        MapOverlaySetRect(h, rect);
    return h;
}

bool MapOverlayLayersValid(HMapOverlay overlay)
{
    const CMapOverlay* o = MapOverlayOf(overlay);
    const MapOverlayLayer* previous = nullptr;
    for (const MapOverlayLayer& l : o->layers) {
        if (l.flags & MAP_LAYER_PULSE) {
            if (!(l.values[0] > 0 && l.values[0] <= 1 && l.values[2] >= 0))
                return false;
            // Comparing with the pulsing layer before is enough to make all of them equal. They
            // must agree because a model has a single colour for all its layers.
            if (previous && (previous->values[0] != l.values[0] || previous->values[1] != l.values[1] ||
                             previous->values[2] != l.values[2]))
                return false;
            previous = &l;
        }
        if ((l.flags & MAP_LAYER_SCALE) && !(l.values[3] > 0 && l.values[3] <= 1 && l.values[5] >= 0))
            return false;
    }
    return true;
}

void MapOverlaySetLayerValues(HMapOverlay overlay, uint32_t count, const MapOverlayLayerValue* values)
{
    CMapOverlay* o = MapOverlayOf(overlay);
    ED_ASSERT(count == 0 || values);
    for (uint32_t i = 0; i < count; ++i) {
        ED_ASSERT(values[i].layer < o->layers.Count() && values[i].index < 7);
        o->layers[values[i].layer].values[values[i].index] = values[i].value;
    }
    // The check runs after all the writes, so one call can change the pulse of several layers
    // together.
    ED_ASSERT(MapOverlayLayersValid(overlay));
}

uint8_t MapOverlayPulseAlpha(float amplitude, float phase, float frequency, double t, uint8_t alpha)
{
    const double c = std::cos(2.0 * 3.14159265358979323846 * frequency * (phase + t));
    // With amplitude 0.5 and alpha 255 the result swings between 128 (cosine 1) and 255 (cosine
    // -1).
    const double a = std::round((1.0 - (c + 1.0) * amplitude * 0.5) * alpha);
    return uint8_t(std::clamp(a, 0.0, 255.0));
}

float MapOverlayScaleFactor(float amplitude, float phase, float frequency, double t)
{
    const double c = std::cos(2.0 * 3.14159265358979323846 * frequency * (phase + t));
    // Amplitude 0.1 gives 1 to about 1.11; as this multiplies texture coordinates, the picture
    // shrinks to 0.9 of its size and grows back.
    return float(2.0 / (2.0 - (c + 1.0) * amplitude));
}
