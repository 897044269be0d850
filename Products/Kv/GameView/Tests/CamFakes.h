// Recording fakes of what the camera calls: the map's terrain (a height
// function on the 96-unit grid and along lines, scripted sight hits), the
// avatars (scripted agents), the cut-scene camera (a script of views), the
// game state (heading, markers, map id, chat lines) and the frame
// framework's key registration. Linked in place of those areas.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Math.h"

namespace camfake {

struct Agent {
    Vec3 position = {0, 0, 0};
    Vec2 facing = {1, 0};
    float height = 100;
    uint32_t status = 0;       // AvGetStatus flags
    uint32_t charFlags = 0;    // AvGetCharFlags
    uint32_t allegiance = 0;
    uint32_t kinds = 8;        // category masks the avatar accepts
};

struct CutFrame {
    Vec3 eye;
    Vec3 target;
    float fieldOfView;
    uint32_t flags;
};

struct World {
    // Terrain: z of the ground at (x, y); none: no terrain.
    std::function<float(float, float)> ground;
    float rect[4] = {-10000, -10000, 10000, 10000};
    float lineStep = 16;           // spacing of MapQueryTerrainLine's samples
    bool answerLines = true;       // false: lines answer no samples
    float sightFraction = -1;      // a hit at this fraction (< 0: no hit)
    std::vector<uint32_t> terrainRanges;   // the terrain update modes set, in order
    uint32_t sightTests = 0;

    std::map<uint32_t, Agent> agents;   // ordered: the collection order
    uint32_t controlled = 0;
    std::vector<std::pair<uint32_t, uint32_t>> opacity;   // AvSetOpacity calls
    std::vector<uint32_t> hidden;                         // CharCliSetPlayerHidden calls

    Vec2 heading = {1, 0};
    std::vector<Vec2> headingsSet;
    uint32_t movedRecently = 0;
    std::map<uint32_t, Vec3> markers;   // marker -> x, y, plane (as z)
    uint32_t mapId = 100;
    std::vector<std::vector<uint16_t>> chat;   // encoded texts shown on channel 10
    std::vector<uint32_t> keysRegistered;

    std::vector<CutFrame> cut;   // one frame a call; the last one repeats
    std::vector<float> cutSeconds;
};

World& W();
// A fresh world: flat ground at z = 0, no agents.
void Reset();

// The grid's corners of the cells covering a rectangle, as the fake answers
// them (for the models).
std::vector<Vec3> Corners(const float rect[4]);

} // namespace camfake
