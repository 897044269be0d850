// MapOverlayKit: the overlay object and the map's overlay list, shared by
// the overlay units (make, move, edit, draw, list). An overlay lives while a
// handle holds it; the map's list holds it without a reference, and a map
// destroyed first releases the overlay's graphics and unlinks it, so a
// handle the caller still holds stays safe to use and to close.
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Map/MapOverlayMake.h"
#include "Engine/Map/PathSearch.h"

constexpr uint32_t MAP_OVERLAY_KEY = HandleKey("ovrl");
constexpr uint32_t MAP_OVERLAY_CIRCLE = 1, MAP_OVERLAY_REBUILD = 2, MAP_OVERLAY_HIDDEN = 4;
// Layer flags.
constexpr uint32_t MAP_LAYER_PULSE = 1, MAP_LAYER_KIND_B = 2, MAP_LAYER_SCALE = 4, MAP_LAYER_MATERIAL_8 = 8,
                   MAP_LAYER_TURN = 16;

struct MapOverlayLayer {
    HGrTexture texture;   // a duplicate the overlay owns
    uint32_t flags;
    float values[7];      // pulse amplitude, phase, frequency, scale amplitude, phase, frequency, turn speed
};

struct MapOverlayList;

class CMapOverlay : public CRefCounted {
public:
    ~CMapOverlay() override;

    uint32_t vertexCount = 0;
    uint8_t colour[4] = {255, 255, 255, 255};   // red, green, blue, alpha
    float direction[2] = {0, 1};
    uint32_t flags = MAP_OVERLAY_REBUILD;
    HGrGeoset geometry = nullptr;
    uint32_t geometryHash = 0;
    TArray<MapOverlayLayer> layers;
    HGrMaterial material = nullptr;
    HGrModel model = nullptr;
    MapPos position{};
    float size = 1;
    float local[4] = {-1, -1, 1, 1};
    float texScale[2] = {0.5f, 0.5f};
    float texDivisor = 1;
    uint32_t builds = 0;   // geometry builds so far (diagnostics)
    MapOverlayList* list = nullptr;
    CMapOverlay* prev = nullptr;
    CMapOverlay* next = nullptr;
};

struct MapOverlayList {
    double clock = 0;
    CMapOverlay* first = nullptr;
    uint32_t dirty = 0;
};

// The overlay of a handle (asserts on another kind of handle).
CMapOverlay* MapOverlayOf(HMapOverlay handle);
// A new overlay of count layers in the current map's list, as a handle.
HMapOverlay MapOverlayNew(const HGrTexture* textures, uint32_t count, const uint32_t* layerFlags);
// Releases the overlay's model, geometry and material.
void MapOverlayReleaseGraphics(CMapOverlay* overlay);
// Rebuilds the material from the layers (none when the engine cannot make one).
void MapOverlayBuildMaterial(CMapOverlay* overlay);
// Sets the model's colour from the overlay's colour bytes.
void MapOverlayApplyColour(CMapOverlay* overlay);
