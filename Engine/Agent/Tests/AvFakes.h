// Recording fakes of everything the avatar modules call outside the agent
// module: the map's queries, overlays and visibility grids, the model
// instance and sequence queries, the graphics engine's unprojection, ray
// test and view calls, the frame broadcasts, the avatar modules built beside
// the avatars (selection, character and item avatars, mannequins, shadows)
// and the game state's queries. Each answer is scripted through g_av; each
// call is counted or recorded. Reset with AvFakesReset.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Model/ModelSequence.h"

// A fake model instance behind an HModel.
struct AvFakeModel : CRefCounted {
    float vectors[3][3] = {{10, 0, -60}, {20, 0, -80}, {30, 0, -90}};  // {radius, top, bottom} per slot
    uint32_t skeletonFlags = 0;
    std::map<uint32_t, std::vector<Vec3>> links;
    struct Sequence {
        uint32_t id;
        float length;
        std::vector<ModelSequenceMarker> markers;
    };
    std::vector<Sequence> sequences;  // sorted by id
    // Recorded.
    uint32_t placeCalls = 0;
    Vec3 position{}, forward{}, up{};
    uint32_t opacityCalls = 0;
    uint32_t opacity = 255;
    float scale = 1;
    std::vector<uint32_t> keys;  // material keys switched on
    bool renderable = true;      // ModelIsRenderable, where a test fakes it
};

// A fake graphics model: the ray test hits at hitDistance when it is below
// the given length.
struct AvFakeGrModel : CRefCounted {
    float hitDistance = 1.0e30f;
    uint32_t rayTests = 0;
};

// A fake ring overlay.
struct AvFakeOverlay : CRefCounted {
    uint32_t kind = 0;
    float radius = 0;
    uint32_t colour = 0;
    uint32_t updates = 0;
    AgPoint point{};
};

struct AvBroadcast {
    uint32_t id;
    std::vector<uint32_t> words;     // the record's 32-bit words (pointers as two words)
    std::vector<uint8_t> bytes;
};

struct AvFakes {
    // Map.
    float rect[4] = {0, 0, 20000, 20000};   // MapGetRect
    bool altitudeOk = true;
    float altitude = 100.0f;
    Vec3 normal{0, 0, -1};
    uint32_t altitudeQueries = 0;
    float lastSearch = 0;
    float terrainHit = 1.0e30f;        // MapIntersectTerrain cuts the length here
    std::vector<uint32_t> vis[2];      // the grids at the partition's level; empty: all visible
    uint32_t getAltitudeCalls = 0;
    // Graphics.
    Vec3 nearPoint{0, 0, -1000};       // GrTransUnproject at depth 0 and 1
    Vec3 farPoint{0, 0, 9000};
    uint32_t attachViews = 0, attachedModels = 0;
    int32_t depth[3] = {0, 0, 0};      // transform stacks 0-2: pushes minus pops
    uint32_t renderTargets = 0;
    // Broadcasts.
    std::vector<AvBroadcast> broadcasts;
    // Neighbours.
    uint32_t rings = 0;
    std::vector<uint32_t> selectSuspend;
    std::vector<uint32_t> drops;
    uint32_t updateData = 0, flushWorld = 0, itemRefresh = 0, mannequins = 0;
    bool congested = false;
    std::vector<std::pair<uint32_t, uint32_t>> controlled;  // {agent, on}
    uint32_t shadowQuality = 0;
    std::vector<uint32_t> shadowSets;
    // Game state.
    uint32_t playerAgent = 1;
    bool observing = false;
    uint32_t instanceType = 1;
    uint32_t mapId = 5;
    bool markerFound = true;
    float markerX = 300, markerY = 400;
};
extern AvFakes g_av;

// ModelInitSequenceAliases: the pairs and the number of calls, for the whole
// run (the registration is made once per process).
extern std::vector<ModelSequenceAlias> g_avAliases;
extern uint32_t g_avAliasCalls;

void AvFakesReset();
// The broadcasts with an id.
std::vector<AvBroadcast> AvBroadcastsOf(uint32_t id);

// A new fake model (closed by the caller); its object through AvFakeModelOf.
HModel AvFakeModelCreate();
AvFakeModel* AvFakeModelOf(HHandle model);
HHandle AvFakeGrModelCreate(float hitDistance);
AvFakeGrModel* AvFakeGrModelOf(HHandle model);
AvFakeOverlay* AvFakeOverlayOf(HHandle overlay);
