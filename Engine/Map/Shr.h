// Shr: the shores, textured strips along the edges of a map's water (the
// "Shore" chunk). A chain is a polyline of ground points with a texture and
// a wave frequency; the strip builder turns the part of a chain that starts
// inside one 3072-unit cell into vertices and indices, and the wave curves
// give each layer's texture offset and alpha for a phase.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Gr/GrTypes.h"

struct ShrPoint {
    float x, y;
};

struct ShrChain {
    uint32_t flags = 0;          // bit 0: closed loop
    float height = 0.0f;         // the strip's altitude parameter
    float opacity = 0.0f;        // edge opacity, 0-1
    float frequency = 0.0f;      // waves per second; 0 still
    std::u16string texture;      // texture file name
    uint32_t texWidth = 0, texHeight = 0;   // 0 until read from the file
    std::vector<ShrPoint> points;           // at least 2
    float bounds[4] = {};                   // min x, min y, max x, max y
};

// A window cell: the wave parts built for one map cell.
struct ShrCell {
    bool built = false;
    int32_t mapX = 0, mapY = 0;             // the map cell it holds
    std::vector<float> periods;             // seconds per part; 0 still
    HGrModel models[2] = {nullptr, nullptr};   // the two wave layers
};

constexpr uint32_t SHR_WINDOW = 11;         // window array side (up to 10 x 10 used)

struct ShrMap;
// Builds or releases a window cell's contents (the model layer's steps).
typedef void (*ShrCellProc)(ShrMap* shores, ShrCell* cell);

struct ShrMap {
    float rect[4] = {};                     // the map rectangle
    uint32_t cellsX = 0, cellsY = 0;        // 3072-unit cells across the map
    std::vector<ShrChain*> chains;
    // The cell window: map cells [x0, x1) x [y0, y1), held row-major from
    // the corner (x0, y0) in an 11 x 11 array.
    bool haveCamera = false;
    float camera[2] = {};                   // the last (clamped) camera
    bool haveWindow = false;
    int32_t camCell[2] = {};
    int32_t window[4] = {};                 // x0, y0, x1, y1
    ShrCell cells[SHR_WINDOW * SHR_WINDOW];
    ShrCellProc build = nullptr, release = nullptr;   // ShrBuildCell, ShrReleaseCell
    uint8_t colour[3] = {255, 255, 255};    // the chains' colour (RGB) from the light
    float clock = 0.0f;                     // the wave clock, seconds
};

constexpr float SHR_CELL = 3072.0f;

// The strip vertex (vertex format 265): position, ARGB colour, texture u, v.
struct ShrVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(ShrVertex) == 24, "the strip vertex is 24 bytes");

// An empty shore map over the map rectangle.
ShrMap* ShrCreate(const float rect[4]);
// Reads a version-3 chunk; names is the map's name list (zero-ended wide
// strings ended by an empty one). Null, with nothing left behind, when the
// chunk is short or malformed.
ShrMap* ShrImport(const float rect[4], const uint8_t* data, uint32_t size, const char16_t* names);
void ShrDestroy(ShrMap* shores);

// The strip of the chain's segments that start inside the cell rectangle
// (min inclusive, max exclusive), for a texture of the given size. False
// (nothing appended) when no segment starts inside, or the strip would pass
// 16-bit indices.
bool ShrBuildStrip(const ShrChain& chain, const float cell[4], uint32_t texWidth, uint32_t texHeight,
                   std::vector<ShrVertex>* vertices, std::vector<uint16_t>* indices);

// Moves the window to the camera (clamped to the map rectangle): cells that
// stay keep their contents, cells that leave are released and cells that
// enter are built through the map's procedures. True when the window moved.
bool ShrMoveWindow(ShrMap* shores, float x, float y);
// The window cell holding a map cell, or null when it is outside.
ShrCell* ShrWindowCell(ShrMap* shores, int32_t mapX, int32_t mapY);

// The chains' colour from the view's light: per channel clamp((ambient +
// diffuse x direction z) x 255, 0, 255), each colour being its bytes / 255
// x its intensity.
void ShrSetLight(ShrMap* shores, const float direction[3], const uint8_t diffuse[3], float diffuseIntensity,
                 const uint8_t ambient[3], float ambientIntensity);

// The cell's models: for every chain whose bounds overlap the cell and
// whose strip has geometry there, one part (its strip, the material of its
// texture and its wave period); model A of all parts and model B its clone,
// both with an identity transform 0. Nothing without the graphics engine.
void ShrBuildCell(ShrMap* shores, ShrCell* cell);
// Closes the cell's models and forgets its periods.
void ShrReleaseCell(ShrMap* shores, ShrCell* cell);
// Moves the window to the camera (x, y), advances the wave clock by dt
// seconds and re-animates every window cell for the water level: transform
// 0 the translation (0, 0, min(level, 0)), each part's texture transform
// and colour from its layer's wave phase.
void ShrUpdate(ShrMap* shores, float x, float y, float dt, float waterLevel);
// Appends the models (A, then B) of the window cells the camera's
// visibility grid (set 0, level 4) marks.
void ShrAddDrawModels(ShrMap* shores, TArray<HGrModel>* list);
// Whether shore materials are still made by the pass form (until the
// device refuses the first one); the reset is for tests.
bool ShrShaderPathOn();
void ShrResetShaderPath();

// A wave phase in [0, 1) as the layer's texture offset and alpha.
void ShrWaveCurve(float phase, float* offset, float* alpha);
// The two layers' phases at wave clock t for a period (0: both 0.5).
void ShrWavePhases(float t, float period, float* phaseA, float* phaseB);
