// A scriptable fake of the map's path calls for the agent tests and the
// agent benchmark: static disc obstacles, straight routes.
#pragma once

#include <cstdint>
#include <vector>

struct AgFakeObstacle {
    float x, y, radius;
};

struct AgFakeMap {
    std::vector<AgFakeObstacle> obstacles;
    bool locate = true;          // MapPathLocate's answer
    uint32_t locateCell = 7;     // the path cell it fills
    uint32_t movePlane = 0;      // the plane of MapPathMove's result
    uint32_t moveCalls = 0;
    // Scripted answers of MapPathTimeToBlock, consumed first (0: blocked now
    // 30 units ahead by a blocker of radius 10); the obstacles answer after.
    std::vector<float> blockScript;
    // MapPathDistance: the straight distance times this factor (a route
    // around something is longer), or infinity when noRoute is set.
    float routeFactor = 1.0f;
    bool noRoute = false;   // MapPathFind finds nothing, MapPathDistance is infinite
    uint32_t distanceCalls = 0;
};
extern AgFakeMap g_agFakeMap;
