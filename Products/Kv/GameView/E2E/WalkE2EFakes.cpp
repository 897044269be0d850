// What the walking end to end fakes beside the game-state test kit: the
// avatars (one player avatar standing where the kit's agent layer puts
// agent kAgent), the map's ray test (a scripted ground point), its terrain
// query (no terrain) and the key
// map (the actions the test holds). The view's unprojection is the engine's
// own, on its initial view.
#include <set>

#include "Engine/Agent/AvView.h"
#include "Engine/Agent/AvWalk.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapSight.h"
#include "Engine/Map/MapTerrain.h"
#include "Engine/Map/MapWalk.h"
#include "Products/Kv/GameView/E2E/WalkE2EFakes.h"
#include "Products/Kv/GameView/GmView.h"

WalkE2EWorld g_walkWorld;

bool AvExists(uint32_t agent) { return agent == g_walkWorld.agent; }
void AvGetPosition(uint32_t, Vec3* out) { *out = g_walkWorld.position; }
void AvGetFacing(Vec2* out, uint32_t) { *out = Vec2{1, 0}; }
float AvGetHeight(uint32_t) { return 100; }
void AvGetStatus(uint32_t, AvStatus* out) { *out = AvStatus{}; }
uint32_t AvGetCharFlags(uint32_t) { return 0; }
void AvCollect(uint32_t, TArray<uint32_t>*) {}
void AvCollectInRect(const float[4], uint32_t, TArray<uint32_t>*) {}
uint32_t AvGetControlledAgent() { return g_walkWorld.agent; }
uint32_t AvSetOpacity(uint32_t, uint32_t) { return 255; }

void AvShowDestination(float x, float y, uint32_t plane) { g_walkWorld.destinations.push_back({x, y, float(plane)}); }
void AvGetMotion(Vec2* out, uint32_t) { *out = Vec2{0, 0}; }
uint32_t AvHasExtra(uint32_t) { return 0; }

// The game view laid out at 800 x 600 (the click's ray needs its shape).
void GmViewGetSize(float* out)
{
    out[0] = 800;
    out[1] = 600;
}

bool MapIntersectSegment(const Vec3*, const Vec3*, Vec3* hit, uint32_t* plane)
{
    *hit = g_walkWorld.hit;
    *plane = g_walkWorld.hitPlane;
    return true;
}
// No terrain under the camera: the game-state kit fakes the current map's
// queries, so the map's own terrain query (which reads the current map) is
// not linked.
bool MapQueryTerrainMap(const float[4], MapTerrainGrid*, TArray<Vec3>*) { return false; }
uint32_t MapQueryTerrainLine(float, float, float, float, TArray<Vec3>* samples)
{
    samples->Shrink(0);   // a flat world: no terrain under the camera's line
    return 0;
}
// Nor anything between the camera and its target, for the same reason.
bool MapTestSight(const Vec3*, const Vec3*, uint32_t, float*, uint32_t) { return false; }
// Nor a mission (the map core, whose lists these read, is not linked).
uint32_t MapMissionGetCount(uint32_t) { return 0; }
const MapMissionEntry* MapMissionGetEntry(uint32_t, uint32_t) { return nullptr; }

void FrRegisterKey(uint32_t, uint32_t, uint32_t) {}
uint32_t FrKeyMapFind(uint32_t action, uint32_t* start, uint32_t* index)
{
    // Key code = action - 100, one key per action.
    if (*start > action - 100)
        return 0;
    *index = action - 100;
    *start = action - 99;
    return 1;
}
uint32_t FrIsKeyDown(uint32_t key) { return g_walkWorld.held.count(key + 100) != 0 ? 1 : 0; }
