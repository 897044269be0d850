/*
 * Answers the camera's calls into the map, the avatars, the cut-scene camera, the game state and
 * key registration from one scripted World, so a test needs no loaded map or running game. A test
 * calls Reset, writes its script into W(), runs the camera, and then reads back what the setters
 * recorded. The getters read the same World that some setters change, so a heading the camera sets
 * is the one it next reads. Several fakes also check their arguments, so a call with unexpected
 * values fails the test that is running.
 */
#include "Products/Kv/GameView/Tests/CamFakes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Base/rtl/Ed.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Map/MapAltitude.h"
#include "Engine/Map/MapEnv.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapSight.h"
#include "Engine/Map/MapTerrain.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/CiCli.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/MsCliApi.h"

namespace camfake {

// Built on first use and shared by the fakes and the tests, so what one case scripts or records
// stays until the next Reset.
World& W()
{
    static World world;
    return world;
}

// Assigning a new World drops scripts and records in one step. The ground has to be set again
// afterwards, because a default World has an empty function, which the terrain queries answer as
// no terrain.
void Reset()
{
    W() = World{};
    W().ground = [](float, float) { return 0.0f; };
}

namespace {

// The grid spans 208 * 96 = 19968 units, from -9984 to 9984 on both axes. MapQueryTerrainMap
// repeats these numbers as literals, so change both together.
constexpr float kCell = 96;
constexpr float kOrigin = -9984;   // -104 cells
constexpr uint32_t kCells = 208;

// Maps a coordinate to its cell, with positions off the grid going to the border cell: 1000 gives
// floor(114.4) = 114, -10000 gives 0 and 10000 gives 207. The clamp comes before the conversion
// because turning a negative float into an unsigned integer is undefined.
uint32_t CellOf(float v)
{
    const float c = std::floor((v - kOrigin) / kCell);
    return uint32_t(std::clamp(c, 0.0f, float(kCells - 1)));
}

} // namespace

// Goes row by row with x running fastest, and takes one corner more than there are cells on each
// axis. A rectangle from 0 to 100 on both axes covers cells 104 and 105, so it gives 3 * 3 = 9
// corners. The ground function must be set, since calling an empty std::function throws.
std::vector<Vec3> Corners(const float rect[4])
{
    std::vector<Vec3> out;
    const uint32_t x0 = CellOf(rect[0]), x1 = CellOf(rect[2]), y0 = CellOf(rect[1]), y1 = CellOf(rect[3]);
    for (uint32_t j = y0; j <= y1 + 1; ++j)
        for (uint32_t i = x0; i <= x1 + 1; ++i) {
            const float x = kOrigin + float(i) * kCell, y = kOrigin + float(j) * kCell;
            out.push_back({x, y, W().ground(x, y)});
        }
    return out;
}

} // namespace camfake

using camfake::W;

// ---- The map -------------------------------------------------------------------------

bool MapQueryTerrainMap(const float rect[4], MapTerrainGrid* grid, TArray<Vec3>* corners)
{
    // Emptied before the terrain check, so a failed query leaves no corners of an earlier one.
    corners->Shrink(0);
    if (!W().ground)
        return false;
    grid->originX = grid->originY = -9984;
    grid->cellSize = 96;
    grid->columns = grid->rows = 208;
    // Same rounding and clamping as CellOf, so the cell range reported here matches the corner
    // list: (cellX1 - cellX0 + 2) * (cellY1 - cellY0 + 2) entries.
    auto cell = [](float v) {
        return uint32_t(std::clamp(std::floor((v + 9984) / 96), 0.0f, 207.0f));
    };
    grid->cellX0 = cell(rect[0]);
    grid->cellX1 = cell(rect[2]);
    grid->cellY0 = cell(rect[1]);
    grid->cellY1 = cell(rect[3]);
    for (const Vec3& c : camfake::Corners(rect))
        corners->Add(c);
    return true;
}

// Samples both ends and evenly between them, no further apart than lineStep. A line of 100 units
// at spacing 16 takes ceil(6.25) = 7 steps and so 8 samples. The minimum of one step keeps the
// division by steps valid for a line of no length, which gives the same point twice.
uint32_t MapQueryTerrainLine(float fromX, float fromY, float toX, float toY, TArray<Vec3>* samples)
{
    samples->Shrink(0);
    if (!W().ground || !W().answerLines)
        return 0;
    const float length = std::hypot(toX - fromX, toY - fromY);
    const uint32_t steps = std::max(1u, uint32_t(std::ceil(length / W().lineStep)));
    for (uint32_t i = 0; i <= steps; ++i) {
        const float t = float(i) / float(steps);
        const float x = fromX + (toX - fromX) * t, y = fromY + (toY - fromY) * t;
        samples->Add(Vec3{x, y, W().ground(x, y)});
    }
    return samples->count;
}

void MapSetTerrainUpdateMode(uint32_t mode)
{
    ED_ASSERT(mode <= 2);
    W().terrainRanges.push_back(mode);
}

// Ignores the end points and answers from the script: a negative sightFraction is a miss with
// fraction 1, while 0 already counts as a hit.
bool MapTestSight(const Vec3*, const Vec3*, uint32_t flags, float* fraction, uint32_t)
{
    EXPECT_EQ(flags, 4u);
    ++W().sightTests;
    *fraction = W().sightFraction < 0 ? 1.0f : W().sightFraction;
    return W().sightFraction >= 0;
}

float MapGetAltitude(float x, float y, uint32_t, float) { return W().ground ? W().ground(x, y) : 0; }

// No path data is loaded: a position is on no path map, a move or a search finds no
// route, nothing blocks, and the data count as in sync with the server's.
uint32_t MapPathLocate(AgPoint*) { return 0; }
float MapPathTimeToBlock(const AgPoint*, const float*, float, const float*, AgPoint*, float*) { return 1.0e9f; }
uint32_t MapPathFind(const AgPoint*, const AgPoint*, float, uint32_t, AgPoint*) { return 0; }
float MapPathDistance(const AgPoint*, const AgPoint*, uint32_t) { return std::numeric_limits<float>::infinity(); }
uint32_t MapPathMove(const AgPoint*, const float*, uint32_t, AgPoint*) { return 0; }
bool MapPathingInSync() { return true; }

bool MapGetRect(float* out)
{
    std::copy(W().rect, W().rect + 4, out);
    return true;
}

// ---- The avatars -----------------------------------------------------------------------

namespace {
// Looks up without inserting, so asking for an unknown agent does not create it. The pointer goes
// stale when the agent is erased or the World is reset.
const camfake::Agent* Find(uint32_t agent)
{
    const auto it = W().agents.find(agent);
    return it == W().agents.end() ? nullptr : &it->second;
}
} // namespace

bool AvExists(uint32_t agent) { return Find(agent) != nullptr; }

void AvGetPosition(uint32_t agent, Vec3* out)
{
    const camfake::Agent* a = Find(agent);
    // A failed ASSERT returns from this function at once, so the null pointer is not read and out
    // stays unwritten.
    ASSERT_NE(a, nullptr) << "AvGetPosition of agent " << agent << " without an avatar";
    *out = a->position;
}

void AvGetFacing(Vec2* out, uint32_t agent)
{
    const camfake::Agent* a = Find(agent);
    *out = a != nullptr ? a->facing : Vec2{0, 0};
}

float AvGetHeight(uint32_t agent)
{
    const camfake::Agent* a = Find(agent);
    // gtest's ASSERT macros need a function returning void, so the check here is the program's own
    // assertion.
    ED_ASSERT(a != nullptr);
    return a->height;
}

void AvGetStatus(uint32_t agent, AvStatus* out)
{
    const camfake::Agent* a = Find(agent);
    *out = AvStatus{};
    out->flags = a != nullptr ? a->status : 0;
}

uint32_t AvGetCharFlags(uint32_t agent)
{
    const camfake::Agent* a = Find(agent);
    return a != nullptr ? a->charFlags : 0;
}

void AvCollect(uint32_t mask, TArray<uint32_t>* out)
{
    // The caller must pass an empty array. Agents are added in ascending id, the order of the map.
    EXPECT_EQ(out->count, 0u);
    for (const auto& [id, a] : W().agents)
        if (a.kinds & mask)
            out->Add(id);
}

void AvCollectInRect(const float rect[4], uint32_t mask, TArray<uint32_t>* out)
{
    EXPECT_EQ(out->count, 0u);
    // 136 is 128 + 8, so an agent with the default kinds of 8 is collected. The rectangle's edges
    // count as inside, and z is not looked at.
    EXPECT_EQ(mask, 136u);
    for (const auto& [id, a] : W().agents)
        if ((a.kinds & mask) && a.position.x >= rect[0] && a.position.x <= rect[2] && a.position.y >= rect[1] &&
            a.position.y <= rect[3])
            out->Add(id);
}

// The controlled id counts only while that agent has an entry, so setting controlled alone still
// answers 0.
uint32_t AvGetControlledAgent() { return Find(W().controlled) != nullptr ? W().controlled : 0; }

uint32_t AvSetOpacity(uint32_t agent, uint32_t opacity)
{
    W().opacity.push_back({agent, opacity});
    return 255;
}

uint32_t AgGetAllegiance(uint32_t agent)
{
    const camfake::Agent* a = Find(agent);
    return a != nullptr ? a->allegiance : 0;
}

// ---- The cut-scene camera -------------------------------------------------------------------

void CiCliGetCamera(Vec3* eye, Vec3* target, float seconds, float* fieldOfView, uint32_t* flags)
{
    W().cutSeconds.push_back(seconds);
    // The call is recorded first, so n counts it: with two frames scripted, calls 1, 2 and 3 get
    // frames 0, 1 and 1. An empty script has to stop before the index, where 0 - 1 would wrap.
    const size_t n = W().cutSeconds.size();
    ASSERT_FALSE(W().cut.empty());
    const camfake::CutFrame& f = W().cut[std::min(n, W().cut.size()) - 1];
    *eye = f.eye;
    *target = f.target;
    *fieldOfView = f.fieldOfView;
    *flags = f.flags;
}

// ---- The game state ---------------------------------------------------------------------------

void CharCliGetOwnDirection(float* out)
{
    out[0] = W().heading.x;
    out[1] = W().heading.y;
}

void CharCliSetOwnDirection(const float* vector)
{
    W().heading = {vector[0], vector[1]};
    // Stored twice: heading feeds the next read of the direction, headingsSet keeps the history.
    W().headingsSet.push_back(W().heading);
}

uint32_t CharCliOwnHasRecentFollow() { return W().movedRecently; }

void CharCliSetPlayerHidden(uint32_t hidden) { W().hidden.push_back(hidden); }

uint32_t CharCliGetMarkerEntry(uint32_t n, ChCliMarker* out)
{
    *out = ChCliMarker{};
    const auto it = W().markers.find(n);
    if (it == W().markers.end())
        return 0;
    out->number = n;
    out->position.x = it->second.x;
    out->position.y = it->second.y;
    out->position.plane = uint32_t(it->second.z);
    return 1;
}

void CommCliShowText(uint32_t channel, EncodedText text)
{
    // Keeps a copy of the words without their terminator. The chat tests' fakes define this same
    // function and do keep the terminator, so the two sets of fakes cannot be linked into one
    // program.
    EXPECT_EQ(channel, 10u);
    std::vector<uint16_t> words;
    for (const uint16_t* w = text; *w != 0; ++w)
        words.push_back(*w);
    W().chat.push_back(words);
}

uint32_t MsCliGetMapId() { return W().mapId; }

// ---- The frame framework -------------------------------------------------------------------------

void FrRegisterKey(uint32_t frame, uint32_t key, uint32_t flags)
{
    EXPECT_EQ(frame, 42u);
    EXPECT_EQ(flags, 4u);
    W().keysRegistered.push_back(key);
}
