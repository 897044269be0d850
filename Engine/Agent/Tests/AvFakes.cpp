// Recording fakes of the avatar modules' outside calls (see AvFakes.h).
#include "Engine/Agent/Tests/AvFakes.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "Engine/Agent/AvAgent.h"
#include "Engine/Agent/AvNeighbour.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapAltitude.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelSequence.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"

// Lets the avatar code run without a real map, model, graphics or game-state layer: query
// functions answer from values a test has scripted, and action functions count or store what they
// were given. Nearly all of that lives in the single global g_av, while model, graphics model and
// overlay data sits in objects reached through their handles. A test scripts g_av or those
// objects, runs the avatar code, then reads the same places back. Nothing here is locked.
AvFakes g_av;
std::vector<ModelSequenceAlias> g_avAliases;
// The alias list and its call counter stand outside g_av, so AvFakesReset leaves both as they
// were.
uint32_t g_avAliasCalls = 0;

void AvFakesReset()
{
    // A fresh AvFakes brings every scripted value back to its default and empties the recordings;
    // objects behind handles are not touched.
    g_av = AvFakes{};
}

std::vector<AvBroadcast> AvBroadcastsOf(uint32_t id)
{
    std::vector<AvBroadcast> out;
    // Matches are copied in sending order, so the result stays valid after g_av is reset; no match
    // gives an empty vector.
    for (const AvBroadcast& b : g_av.broadcasts)
        if (b.id == id) out.push_back(b);
    return out;
}

HModel AvFakeModelCreate()
{
    return HandleCreate(new AvFakeModel, u"HModel", 0, nullptr, nullptr);
}

AvFakeModel* AvFakeModelOf(HHandle model)
{
    return HandleGetAs<AvFakeModel>(model, 0);
}

HHandle AvFakeGrModelCreate(float hitDistance)
{
    auto* m = new AvFakeGrModel;
    // Compared with the caller's distance in GrModelIntersectRay, so a huge value such as 1e30f
    // makes the model miss any ray whose limit is no longer than that.
    m->hitDistance = hitDistance;
    return HandleCreate(m, u"HGrModel", 0, nullptr, nullptr);
}

AvFakeGrModel* AvFakeGrModelOf(HHandle model)
{
    return HandleGetAs<AvFakeGrModel>(model, 0);
}

AvFakeOverlay* AvFakeOverlayOf(HHandle overlay)
{
    return HandleGetAs<AvFakeOverlay>(overlay, 0);
}

// ---- map ----

bool MapGetRect(float* out)
{
    for (int i = 0; i < 4; ++i) out[i] = g_av.rect[i];
    return true;
}

uint32_t MapQueryAltitude(const AgPoint*, float* altitude, float radius, Vec3* normal)
{
    ++g_av.altitudeQueries;
    // MapGetAltitude writes the same field, so it holds the search value of whichever query ran
    // last.
    g_av.lastSearch = radius;
    // The failing path zeroes the altitude but leaves the normal unwritten.
    if (!g_av.altitudeOk) {
        *altitude = 0;
        return 0;
    }
    *altitude = g_av.altitude;
    if (normal) *normal = g_av.normal;
    return 1;
}

uint32_t MapIntersectTerrain(const Vec3&, const Vec3&, float* distance)
{
    // The distance is both limit and result, and a tie counts as a miss. With terrainHit 50 and a
    // limit of 80 the call writes 50 and returns 1; repeating it with 50 returns 0 and changes
    // nothing.
    if (g_av.terrainHit >= *distance) return 0;
    *distance = g_av.terrainHit;
    return 1;
}

float MapGetAltitude(float, float, uint32_t, float search)
{
    ++g_av.getAltitudeCalls;
    g_av.lastSearch = search;
    return g_av.altitude;
}

void MapOverlayUpdate(HMapOverlay overlay, const AgPoint* point, const Vec2&)
{
    AvFakeOverlay* o = AvFakeOverlayOf(overlay);
    ++o->updates;
    o->point = *point;
}

void MapOverlaySetColor(HMapOverlay overlay, uint32_t colour)
{
    AvFakeOverlayOf(overlay)->colour = colour;
}

const uint32_t* MapVisGetGrid(uint32_t set, uint32_t level)
{
    static std::vector<uint32_t> all;
    // One bit per cell, each row padded to whole words. Level 2 gives 272 >> 2 = 68 rows of (68 +
    // 31) / 32 = 3 words, 204 words in all.
    const uint32_t rows = 272u >> level, words = rows * ((rows + 31) / 32);
    // The shared grid only grows; smaller levels read its start, which works because every bit is
    // set. Growing it invalidates pointers returned earlier.
    if (all.size() < words) all.assign(words, 0xFFFFFFFFu);
    // An empty mask means everything is visible, so tests fill one only to hide cells. A filled
    // mask must match the size of the requested level.
    if (g_av.vis[set].empty()) return all.data();
    EXPECT_EQ(g_av.vis[set].size(), words);
    return g_av.vis[set].data();
}

// ---- models ----

void ModelGetVector(HModel model, uint32_t slot, float* radius, float* top, float* bottom)
{
    const AvFakeModel* m = AvFakeModelOf(model);
    *radius = m->vectors[slot][0];
    *top = m->vectors[slot][1];
    *bottom = m->vectors[slot][2];
}

void ModelSetPosition(HModel model, const Vec3& position, const Vec3& forward, const Vec3& up)
{
    AvFakeModel* m = AvFakeModelOf(model);
    ++m->placeCalls;
    m->position = position;
    m->forward = forward;
    m->up = up;
}

void ModelSetScale(HModel model, float scale)
{
    AvFakeModelOf(model)->scale = scale;
}

void ModelSetOpacity(HModel model, uint32_t opacity)
{
    AvFakeModel* m = AvFakeModelOf(model);
    ++m->opacityCalls;
    m->opacity = opacity;
}

void ModelAddMaterialKey(HModel model, uint32_t key)
{
    AvFakeModelOf(model)->keys.push_back(key);
}

void ModelRemoveMaterialKey(HModel model, uint32_t key)
{
    auto& keys = AvFakeModelOf(model)->keys;
    // Removes every copy of the key, although adding appends duplicates: two adds and one removal
    // leave none.
    keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
}

uint32_t ModelGetSkeletonFlags(HModel model)
{
    return AvFakeModelOf(model)->skeletonFlags;
}

void ModelGetLinkPoints(HModel model, uint32_t key, TArray<Vec3>* points, TArray<Vec3>*)
{
    const AvFakeModel* m = AvFakeModelOf(model);
    const auto it = m->links.find(key);
    // An unknown key leaves the caller's arrays as they were. Found points are appended without
    // clearing, and the second array is never filled.
    if (it == m->links.end()) return;
    for (const Vec3& p : it->second) points->Add(p);
}

void ModelGetSequenceInfo(HModel model, uint32_t id, uint32_t* first, uint32_t* count)
{
    const AvFakeModel* m = AvFakeModelOf(model);
    *first = 0;
    *count = 0;
    // For ids 5, 7, 7, 9 a query for 7 gives first 1 and count 2; an absent id gives 0 and 0.
    // Entries sharing an id must be adjacent for first and count to describe a range.
    for (uint32_t i = 0; i < m->sequences.size(); ++i) {
        if (m->sequences[i].id != id) continue;
        if (*count == 0) *first = i;
        ++*count;
    }
}

uint32_t ModelGetSequenceState(HModel model, uint32_t index, ModelSequenceState* out)
{
    const AvFakeModel* m = AvFakeModelOf(model);
    EXPECT_LT(index, m->sequences.size());
    *out = ModelSequenceState{m->sequences[index].id, m->sequences[index].length, 0};
    return 0;
}

const ModelSequenceMarker* ModelGetSequenceMarkers(HModel model, uint32_t index, uint32_t* count)
{
    const AvFakeModel* m = AvFakeModelOf(model);
    if (index >= m->sequences.size()) {
        *count = 0;
        return nullptr;
    }
    *count = static_cast<uint32_t>(m->sequences[index].markers.size());
    // Points into the model's own vector, so it holds only while the sequences and their markers
    // stay unchanged.
    return m->sequences[index].markers.data();
}

void ModelInitSequenceAliases(uint32_t count, const ModelSequenceAlias* pairs)
{
    ++g_avAliasCalls;
    g_avAliases.assign(pairs, pairs + count);
}

// ---- graphics ----

void GrTransUnproject(Vec3* result, uint32_t far, float, float)
{
    *result = far ? g_av.farPoint : g_av.nearPoint;
}

uint32_t GrModelIntersectRay(HGrModel model, const Vec3&, const Vec3&, float slope, float* distance, uint32_t)
{
    EXPECT_FLOAT_EQ(slope, 0.01f);
    AvFakeGrModel* m = AvFakeGrModelOf(model);
    // Counted before the distance comparison, so misses are included.
    ++m->rayTests;
    if (m->hitDistance >= *distance) return 0;
    *distance = m->hitDistance;
    return 1;
}

void GrTransPush(uint32_t s)
{
    // Pushes add one and pops subtract their count, so a balanced caller returns the depth to its
    // starting value.
    ++g_av.depth[s];
}

void GrTransPop(uint32_t s, uint32_t n)
{
    g_av.depth[s] -= static_cast<int32_t>(n);
}

void GrDeviceSetRenderTarget(HGrDevice, HGrTexture, uint32_t)
{
    ++g_av.renderTargets;
}

CGrView* GrModelsAttachView(uint32_t count, const HGrModel*)
{
    ++g_av.attachViews;
    g_av.attachedModels += count;
    return nullptr;
}

// ---- broadcasts ----

void FrBroadcastMsg(uint32_t id, const void* arg, void*)
{
    // The argument arrives untyped and without a length, so its size must be known from the id. A
    // newly sent broadcast needs a case here, or the default fails the test and records it without
    // a payload.
    size_t size = 0;
    switch (id) {
    case AV_MSG_LABEL_HIDE: size = 4; break;
    case AV_MSG_LABEL_SHOW:
    case AV_MSG_LABEL_CHANGE: size = sizeof(AvLabelMsg); break;
    case AV_MSG_TEXT: size = sizeof(AvTextMsg); break;
    case AV_MSG_VALUE: size = sizeof(AvFloatMsg); break;
    case AV_MSG_EVENT: size = sizeof(AvEventMsg); break;
    case 0x10000007:  // character avatar created, removed; controlled agent
    case 0x10000008:
    case 0x10000022: size = 4; break;
    case 0x10000014: size = 8; break;   // level
    case 0x100000F3: size = 8; break;   // item picked up
    case 0x1000000a:                    // the character queues: marker, damage, flash, released,
    case 0x1000000b:                    // interrupted
    case 0x1000001f:
    case 0x10000024:
    case 0x10000026: size = 8; break;
    case 0x10000072: size = 12; break;  // shake
    case 0x10000027: size = 16; break;  // skill
    case 0x10000009:                    // status, professions
    case 0x1000001d: size = 12; break;
    case 0x1000006f: size = 20; break;  // observed marker
    case 0x10000020: size = 24; break;  // selection
    case 0x1000008a:                    // own character's death shown, resurrected: no argument
    case 0x1000008b: size = 0; break;
    default: ADD_FAILURE() << "unexpected broadcast " << std::hex << id;
    }
    AvBroadcast b{id, {}, {}};
    if (size != 0) {
        // The payload is copied because only the pointer is passed in. It is kept as raw bytes and
        // as 32-bit words: a 24-byte selection message gives 6 words. With size 0 the argument is
        // never read.
        b.bytes.assign(static_cast<const uint8_t*>(arg), static_cast<const uint8_t*>(arg) + size);
        b.words.resize(size / 4);
        std::memcpy(b.words.data(), arg, size / 4 * 4);
    }
    g_av.broadcasts.push_back(b);
}

// ---- the avatar modules beside the avatars ----

void AvCharUpdateData(float)
{
    ++g_av.updateData;
}

void AvCharFlushWorld()
{
    ++g_av.flushWorld;
}

void AvCharSetControlled(IAgentView::CAvatar* avatar, uint32_t on)
{
    // Keeps the agent id, not the pointer, so the record does not depend on the avatar's lifetime.
    g_av.controlled.push_back({avatar->agent, on});
}

uint32_t ShadowGetQuality()
{
    return g_av.shadowQuality;
}

void ShadowSetQuality(uint32_t level)
{
    g_av.shadowSets.push_back(level);
    // Stored as well as logged, so a later ShadowGetQuality returns the new level.
    g_av.shadowQuality = level;
}

// ---- game state ----

uint32_t CharCliGetPlayerAgent(uint32_t)
{
    return g_av.playerAgent;
}

uint32_t CharCliGetMarkerEntry(uint32_t n, ChCliMarker* out)
{
    // When no marker is scripted the output stays unwritten. Otherwise any n yields the same
    // scripted position, with n echoed as its number.
    if (!g_av.markerFound) return 0;
    out->number = n;
    out->position.x = g_av.markerX;
    out->position.y = g_av.markerY;
    out->position.plane = 0;
    return 1;
}

uint32_t MsCliGetOwnPlayerNumber()
{
    // Fixed rather than scripted, so tests that involve the own player must use number 3.
    return 3;
}

bool MsCliIsObserving()
{
    return g_av.observing;
}

uint32_t MsCliGetInstanceType()
{
    return g_av.instanceType;
}

uint32_t MsCliGetMapId()
{
    return g_av.mapId;
}
