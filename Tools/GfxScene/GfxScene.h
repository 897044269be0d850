// GfxScene: the reference scene of the graphics tests and benchmarks, built
// through the engine's public calls only, so that whatever draws it (the
// recording back end, either Direct3D back end on the Host, the benchmarks)
// sees exactly what a game frame would send:
// - a look-at camera with a perspective projection;
// - a box with a DXT1 texture made from a generated image, and a disc of
//   one colour, both lit by a directional light and a point light of a
//   partitioned light zone whose lights carry an ambient colour;
// - a translucent quad of a dynamic vertex set;
// - a line of text in the built-in font, drawn in screen space in a colour
//   that ARGB 4444 holds exactly;
// - post-processing with bloom and a tint, faded in.
// Every number of the scene is a constant here, so that the numpy model of
// the tests (Tools/Tests/gfxscene_model.py) can repeat it.
//
// Runs on the thread that owns the default device; no locks.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"

struct GfxScene;

// Scene options.
struct GfxSceneOptions {
    uint32_t width = 256;        // the back buffer the camera and the text are laid out for
    uint32_t height = 192;
    bool postProcessing = true;  // PostProcInit and the bloom, tint and fade
};

// Constants the model repeats.
namespace gfxscene {
constexpr float kFrameSeconds = 1.0f / 30.0f;    // the time of one frame given to post-processing
constexpr uint32_t kClearColour = 0xFF203048;
constexpr float kEye[3] = {0.0f, -6.0f, 2.5f};
constexpr float kTarget[3] = {0.0f, 0.0f, 0.5f};
constexpr float kFieldOfView = 0.9f;             // diagonal, radians
constexpr float kFar = 50.0f;
// The box and its texture: 32 x 32 texels, 4 x 4 blocks of two colours each.
constexpr float kBoxMin[3] = {-2.0f, -0.6f, 0.0f};
constexpr float kBoxMax[3] = {-0.8f, 0.6f, 1.2f};
constexpr uint32_t kTextureSize = 32;
// The disc: radius and centre, turned to face the camera (-y).
constexpr float kDiscCentre[3] = {1.4f, 0.0f, 0.8f};
constexpr float kDiscRadius = 0.6f;
constexpr uint32_t kDiscSegments = 48;
constexpr uint32_t kDiscColour = 0xFFE7A242;   // on the RGB 565 grid: its DXT1 block is exact
// Lights: a directional light and a point light of one zone.
constexpr uint32_t kSunColour = 0x00C0C0B0;
constexpr float kSunDirection[3] = {0.3f, 0.8f, -0.5f};   // the way the light travels
constexpr uint32_t kAmbientColour = 0x00303030;          // the sun's second (ambient) colour
constexpr uint32_t kLampColour = 0x00FF8040;
constexpr float kLampPosition[3] = {0.0f, -1.5f, 1.6f};
constexpr float kLampRange = 24.0f;   // attenuation far / (32 d): 0.75 / d here
constexpr float kZoneRect[4] = {-96.0f, -96.0f, 96.0f, 96.0f};
constexpr uint32_t kZoneCells = 2;
// The translucent quad (a vertical square at y = kQuadY).
constexpr float kQuadRect[4] = {-0.45f, 0.15f, 0.45f, 1.05f};   // x0, z0, x1, z1
constexpr float kQuadY = -1.0f;
constexpr uint32_t kQuadColour = 0x8042C3FF;   // the same
// The text: bottom-left at (kTextX, kTextBottom) in pixels of a 256 x 192
// layout (scaled with the width), line height kTextHeight; clear of the 3-D
// models whichever way the screen's rows run.
constexpr char16_t kText[] = u"Kv 0123";
constexpr uint32_t kTextColour = 0xFFFFDD33;   // every byte a doubled nibble
constexpr float kTextX = 8.0f;
constexpr float kTextBottom = 30.0f;
constexpr float kTextHeight = 24.0f;
// Post-processing.
constexpr float kBloom = 0.6f;
constexpr uint32_t kTintColour = 0xFFFF9060;
constexpr float kTintStrength = 0.35f;
constexpr float kTintSaturation = 0.8f;
constexpr float kFadeSeconds = 0.5f;
}   // namespace gfxscene

// The scene on the default device (which must exist and know its size);
// null when a part could not be made (logged).
GfxScene* GfxSceneCreate(const GfxSceneOptions& options);
// Draws one frame: post-processing's update, its render of the scene's
// models (the plain path when it is off) and the end of the frame.
void GfxSceneFrame(GfxScene* scene);
// The frame's drawing without the end of the frame.
void GfxSceneDraw(GfxScene* scene);
// Closes every handle of the scene and shuts post-processing down. The
// scene's models are tagged 1 to 4 (box, disc, text, quad; GrModelSetTag),
// so that a back end or a listing can name them.
void GfxSceneDestroy(GfxScene* scene);

// The generated image of the box's texture: texel (x, y) as ARGB. Each
// 4 x 4 block holds two colours of the RGB 565 grid, so that its DXT1
// encoding is exact.
uint32_t GfxSceneTexel(uint32_t x, uint32_t y);
