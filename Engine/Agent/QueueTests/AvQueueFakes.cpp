/*
 * Answers the model, sound, projectile, streak and ghost functions that the character queues call,
 * and turns calls into text lines in g_queue.calls. ModelCreate ties each fake model to the file
 * id of its name; later model calls go from the handle back to that id and from there to the
 * AvQueueFile a test filled in. Tests therefore set g_queue first, run the queues, and then read
 * the lines, mostly through AvQueueCallsOf. Handles and positions that a line leaves out cannot be
 * checked from it.
 */
#include "Engine/Agent/QueueTests/AvQueueFakes.h"

#include <cstdio>
#include <map>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharQueueNeighbour.h"
#include "Engine/Agent/Tests/AvFakes.h"
#include "Engine/Model/MdlFx.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelPreload.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"

AvQueueFakes g_queue;

namespace {

// Joins the name and the words with single spaces, so Rec("GhostSetColor", 5) stores
// "GhostSetColor 5". Floats go through F instead, because std::to_string would print 0.25 as
// 0.250000.
template <typename... T>
void Rec(const char* name, T... words)
{
    std::string line = name;
    ((line += " " + std::to_string(words)), ...);
    g_queue.calls.push_back(line);
}

// Four significant digits hide small rounding differences from the expected texts: 0.33333 becomes
// 0.3333 and 1000 stays 1000, while 12340 turns into 1.234e+04.
std::string F(float v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.4g", static_cast<double>(v));
    return b;
}

// The file id of each model ModelCreate made.
std::map<const void*, uint32_t>& Files()
{
    static std::map<const void*, uint32_t> files;
    return files;
}

// Gives 0 for a model that ModelCreate did not make, for example the avatar's own model from the
// test kit.
uint32_t FileOf(HModel model)
{
    const auto it = Files().find(AvFakeModelOf(model));
    return it == Files().end() ? 0 : it->second;
}

const AvQueueFile& InfoOf(HModel model)
{
    // The index operator adds a default entry for an id no test prepared, so such a file answers
    // with zeros. The reference holds until AvQueueFakesReset replaces the map.
    return g_queue.files[FileOf(model)];
}

// Ghost and projectile handles are plain numbers, counted up from 0x1000 so that none is null and
// no two are equal. They point to no object and must not be dereferenced.
uintptr_t g_nextGhost = 0x1000;

} // namespace

void AvQueueFakesReset()
{
    // Also drops the prepared files and the loading set, so a test fills them after the fixture's
    // SetUp. The model ids in Files() and the handle counter carry on.
    g_queue = AvQueueFakes{};
}

// A search at position 0 only means "starts with": "GhostCreate" finds the lines of all three
// creating functions. A trailing space narrows it to one name, but finds nothing for calls
// recorded without words, such as GhostDestroy.
std::vector<std::string> AvQueueCallsOf(const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& c : g_queue.calls)
        if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
}

uint32_t AvQueueFileOf(HModel model)
{
    return FileOf(model);
}

// ---- models ----

HModel ModelCreate(const char16_t* name, const float*, uint32_t flags, const HGrTexture*)
{
    const uint32_t id = FileNameToId(name);
    const HModel model = AvFakeModelCreate();
    Files()[AvFakeModelOf(model)] = id;
    // Copied once at creation, so fileFlags must be set before the effect builds its model. The
    // link key, flags and finish time are looked up at each call and may change later.
    AvFakeModelOf(model)->skeletonFlags = g_queue.files[id].fileFlags;
    Rec("ModelCreate", id, flags);
    return model;
}

uint32_t ModelPreload(const char16_t* name)
{
    // A file counts as loading until the test erases its id from the set; the query itself leaves
    // no line.
    return g_queue.loading.count(FileNameToId(name)) ? 0 : 1;
}

void ModelLinkModels(HModel, uint32_t key, HModel child, uint32_t options)
{
    // Only the child's file is written, so the line does not tell which parent it was linked to.
    Rec("ModelLinkModels", key, FileOf(child), options);
}

void ModelUnlinkModels(HModel, uint32_t key, HModel child)
{
    Rec("ModelUnlinkModels", key, FileOf(child));
}

uint32_t ModelGetAttachKey(HModel model)
{
    return InfoOf(model).attachKey;
}

float ModelFinishEffects(HModel model, uint32_t)
{
    Rec("ModelFinishEffects", FileOf(model));
    return InfoOf(model).finish;
}

void ModelSetSortLayer(HModel, uint32_t) {}
uint32_t ModelGetFlags(HModel model)
{
    return InfoOf(model).flags;
}
float ModelGetFileScale(HModel)
{
    return g_queue.fileScale;
}

uint32_t CharCliGetAgentRelation(uint32_t)
{
    return 0;
}

bool MsCliIsRegion5Or6()
{
    return g_queue.region56;
}

// ---- sounds, music, projectiles, streaks, ghosts ----

void AvSoundPlayHit(HModel, uint32_t soundClass, uint32_t, const Vec3&, float range, uint32_t strong, uint32_t down,
                    uint32_t controlled)
{
    // Built by hand because the range needs F between whole numbers.
    g_queue.calls.push_back("AvSoundPlayHit " + std::to_string(soundClass) + " " + F(range) + " " +
                            std::to_string(strong) + " " + std::to_string(down) + " " + std::to_string(controlled));
}
void AvSoundPlayCast(uint32_t soundClass, uint32_t, uint32_t outcome, const Vec3&, uint32_t controlled)
{
    Rec("AvSoundPlayCast", soundClass, outcome, controlled);
}
void AvSoundPlaySwish(const Vec3&, const Vec3&, float flight, uint32_t)
{
    g_queue.calls.push_back("AvSoundPlaySwish " + F(flight));
}
void AvSoundPlayEvent(uint32_t event, const Vec3&, uint32_t controlled) { Rec("AvSoundPlayEvent", event, controlled); }
void AvSoundPlayModelKey(HModel, uint32_t key, const Vec3&, uint32_t own) { Rec("AvSoundPlayModelKey", key, own); }
// Offsetting by 100 keeps the index apart from the type it came from: type 3 gives 103.
uint32_t AvSoundIndexOfType(uint32_t type) { return 100 + type; }
void AvMusicCombatEvent() { Rec("AvMusicCombatEvent"); }
void* AvProjCreate(const Vec3& origin, const Vec3& target, float flight, uint32_t file)
{
    // Of the origin only the height is written, but the target in full, followed by the flight
    // time and the file.
    g_queue.calls.push_back("AvProjCreate " + F(origin.z) + " " + F(target.x) + " " + F(target.y) + " " + F(target.z) +
                            " " + F(flight) + " " + std::to_string(file));
    return reinterpret_cast<void*>(g_nextGhost++);
}
void AvProjSetHitKind(void*, uint32_t kind) { Rec("AvProjSetHitKind", kind); }
void StreakDrawWeapon(IAgentView::CCharAvatar*, uint32_t kind, float seconds)
{
    g_queue.calls.push_back("StreakDrawWeapon " + std::to_string(kind) + " " + F(seconds));
}
void* GhostCreateFromModel(HModel model, uint32_t sequence, float duration, const Vec3& at, uint32_t flags)
{
    g_queue.calls.push_back("GhostCreateFromModel " + std::to_string(FileOf(model)) + " " + std::to_string(sequence) +
                            " " + F(duration) + " " + F(at.x) + " " + F(at.y) + " " + F(at.z) + " " +
                            std::to_string(flags));
    return reinterpret_cast<void*>(g_nextGhost++);
}
void* GhostCreateAtAgent(HModel model, uint32_t sequence, float duration, uint32_t agent, uint32_t flags)
{
    g_queue.calls.push_back("GhostCreateAtAgent " + std::to_string(FileOf(model)) + " " + std::to_string(sequence) +
                            " " + F(duration) + " " + std::to_string(agent) + " " + std::to_string(flags));
    return reinterpret_cast<void*>(g_nextGhost++);
}
void* GhostCreateFromFile(const char16_t* name, uint32_t sequence, float, const Vec3&, uint32_t flags)
{
    // The duration and the position are left out, unlike in the two creating functions above.
    Rec("GhostCreateFromFile", FileNameToId(name), sequence, flags);
    return reinterpret_cast<void*>(g_nextGhost++);
}
void GhostAttach(void*, uint32_t) { Rec("GhostAttach"); }
void GhostSetBeamTarget(void*, uint32_t agent) { Rec("GhostSetBeamTarget", agent); }
void GhostFaceTarget(void*, uint32_t agent) { Rec("GhostFaceTarget", agent); }
void GhostSetColor(void*, uint32_t colour) { Rec("GhostSetColor", colour); }
void GhostSetScale(void*, float scale) { g_queue.calls.push_back("GhostSetScale " + F(scale)); }
void GhostSetFacing(void*, const Vec2&) { Rec("GhostSetFacing"); }
void GhostDestroy(void*) { Rec("GhostDestroy"); }
// The line begins with CompositeApplyAgent, so a search needs that prefix and not the function's
// name.
void CompositeSetNpcComposites(HHandle, uint32_t agent) { Rec("CompositeApplyAgent", agent); }

// The portrait's sequence (the queue tests make no portraits).
uint32_t ModelSetSequenceById(HModel, uint32_t id, uint32_t flags)
{
    Rec("ModelSetSequenceById", id, flags);
    return 0;
}
