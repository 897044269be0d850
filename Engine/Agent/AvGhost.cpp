// AvGhost: free-standing effect models (spells, beams, wakes): creation and
// the setters the character avatars and the markers call.
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Agent/AvCharQueueNeighbour.h"
#include "Engine/Agent/AvGhostInt.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelPreload.h"
#include "Products/Kv/Text/ConstColor.h"

// The engine is bound weakly: this library does not list it, and the
// avatar tests run without it (a ghost's colour is then left as it is).
extern decltype(GrTextureAdjust) GrTextureAdjust __attribute__((weak));

namespace {

constexpr uint32_t kSortLayer = 2;

// Checks that the handle is a live ghost: where is 1 from GhostNew until GhostKill sets it to 2,
// so using a destroyed ghost trips the assertion.
CGhost* Of(void* ghost)
{
    auto* g = static_cast<CGhost*>(ghost);
    ED_ASSERT(g != nullptr && g->where == 1);
    return g;
}

} // namespace

void* GhostCreateFromFile(const char16_t* name, uint32_t sequence, float duration, const Vec3& position,
                          uint32_t flags)
{
    // GHOST_LOADING skips the preload test; without that flag a zero from ModelPreload gives null
    // instead of a ghost.
    if (!(flags & GHOST_LOADING) && !ModelPreload(name)) return nullptr;
    const float at[3] = {position.x, position.y, position.z};
    HModel model = ModelCreate(name, at, (flags & GHOST_FLAGS10) ? 10 : 2, nullptr);
    if (model == nullptr) return nullptr;
    ModelSetSortLayer(model, kSortLayer);
    return GhostNew(model, sequence, duration, position, flags);
}

void* GhostCreateFromModel(HModel model, uint32_t sequence, float duration, const Vec3& position, uint32_t flags)
{
    if (model == nullptr) return nullptr;
    // The ghost closes its handle when it is destroyed, so it gets a duplicate and the caller
    // keeps its own.
    return GhostNew(HandleDuplicate(model), sequence, duration, position, flags);
}

void* GhostCreateAtAgent(HModel model, uint32_t sequence, float duration, uint32_t agent, uint32_t flags)
{
    if (model == nullptr) return nullptr;
    Vec3 at{0, 0, 0};
    // If the agent has no avatar, at keeps its zero value and the ghost is placed at the origin.
    GhostAvatarPoint(agent, flags, &at);
    ModelSetPosition(model, at, Vec3{1, 0, 0}, Vec3{0, 0, -1});
    return GhostNew(HandleDuplicate(model), sequence, duration, at, flags);
}

void GhostAttach(void* ghost, uint32_t owner)
{
    CGhost* g = Of(ghost);
    g->owner = owner;
    g->attachKey = ModelGetAttachKey(g->model);
    g->flags |= GHOST_FOLLOW | GHOST_PLACE;
    // Water ghosts are also listed under their owner; Release takes the pair out again when the
    // ghost is destroyed.
    if (g->flags & GHOST_WATER) GhostStateRef().index.emplace_back(owner, g);
}

void GhostSetBeamTarget(void* ghost, uint32_t agent)
{
    CGhost* g = Of(ghost);
    // Beam and face share this field: a later GhostFaceTarget replaces the agent while both flags
    // stay set.
    g->target = agent;
    g->flags |= GHOST_BEAM | GHOST_PLACE;
}

void GhostFaceTarget(void* ghost, uint32_t agent)
{
    CGhost* g = Of(ghost);
    g->target = agent;
    g->flags |= GHOST_FACE | GHOST_PLACE;
}

void GhostSetFacing(void* ghost, const Vec2& facing)
{
    CGhost* g = Of(ghost);
    g->facing = facing;
    g->flags |= GHOST_PLACE;
}

void GhostSetScale(void* ghost, float scale)
{
    CGhost* g = Of(ghost);
    // A scale of 0 is ignored and the model keeps the one it has.
    if (scale != 0) ModelSetScale(g->model, scale);
}

void GhostSetColor(void* ghost, uint32_t colourIndex)
{
    CGhost* g = Of(ghost);
    HGrTexture texture = nullptr, alternate = nullptr;
    ModelGetTexture(g->model, 0, &texture, &alternate);
    // The alternate is not used and is closed before the early return, so no path keeps it open.
    HandleCloseSafe(alternate);
    if (texture == nullptr) return;
    const ConstColorRecord* r = ConstGetColorRecord(colourIndex);
    if (r != nullptr && GrTextureAdjust) GrTextureAdjust(texture, r->dye[0], r->dye[1], r->dye[2], r->dye[3], r->dye[4]);
    HandleClose(texture);
}

void GhostDestroy(void* ghost) { GhostKill(Of(ghost)); }
