/*
 * Answers the texture, overlay and ghost functions for the selection tests and keeps the results
 * in g_selectKit. Textures carry their file id, so an overlay's line can name the files it was
 * built from. Ghosts are kept as objects whose state a test inspects, and whose end callback it
 * calls itself. The functions at the end have empty bodies or return null.
 */
#include "Engine/Agent/SelectTests/AvSelectKit.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "Base/rtl/File.h"
#include "Engine/Agent/Tests/AvFakes.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/MapOverlayMake.h"
#include "Engine/Agent/AvCharQueueNeighbour.h"
#include "Engine/Agent/AvGhostEnd.h"

AvSelectKit g_selectKit;

namespace {

struct SelectFakeTexture : CRefCounted {
    uint32_t file = 0;
    // Balances the increment in GrTextureLoad; the fixture's TearDown expects the count to be back
    // at 0.
    ~SelectFakeTexture() override { --g_selectKit.openTextures; }
};

// The cast holds only for handles made by GrTextureLoad here. Without an object the file reads as
// 0.
uint32_t TextureFile(HGrTexture t)
{
    auto* object = static_cast<SelectFakeTexture*>(HandleGet(t, 0));
    return object ? object->file : 0;
}

} // namespace

bool GrDeviceExists() { return true; }

HGrTexture GrTextureLoad(const char16_t* name, uint32_t flags)
{
    const uint32_t file = FileNameToId(name);
    // Recorded before the missing check, so a failed load leaves a line too, but does not count as
    // an open texture.
    g_selectKit.calls.push_back("GrTextureLoad " + std::to_string(file) + " " + std::to_string(flags));
    if (g_selectKit.missing.count(file)) return nullptr;
    auto* t = new SelectFakeTexture;
    t->file = file;
    ++g_selectKit.openTextures;
    return HandleCreate(t, u"HGrTexture", 0, nullptr, nullptr);
}

HMapOverlay MapOverlayCreate(float radius, const HGrTexture* textures, uint32_t count, const uint32_t* layerFlags)
{
    char line[64];
    std::snprintf(line, sizeof line, "MapOverlayCreate %g", static_cast<double>(radius));
    std::string text = line;
    // Each layer adds file/flags, as in "MapOverlayCreate 40 9089/6 9089/6" for two layers;
    // without a flags array the flags print as 0.
    for (uint32_t i = 0; i < count; ++i)
        text += " " + std::to_string(TextureFile(textures[i])) + "/" + std::to_string(layerFlags ? layerFlags[i] : 0);
    g_selectKit.calls.push_back(text);
    ++g_av.rings;
    return HandleCreate(new AvFakeOverlay, u"HMapOverlay", 0, nullptr, nullptr);
}

void MapOverlaySetLayerValues(HMapOverlay, uint32_t count, const MapOverlayLayerValue* values)
{
    std::string text = "MapOverlaySetLayerValues";
    for (uint32_t i = 0; i < count; ++i) {
        char part[64];
        // Each value prints as layer/index/value with up to six significant digits, such as
        // 0/6/0.785398.
        std::snprintf(part, sizeof part, " %u/%u/%g", values[i].layer, values[i].index,
                      static_cast<double>(values[i].value));
        text += part;
    }
    g_selectKit.calls.push_back(text);
}

void* GhostCreateFromFile(const char16_t* name, uint32_t, float, const Vec3& position, uint32_t flags)
{
    // A failed ghost is not added to the list, so the list's size counts only ghosts really made.
    if (g_selectKit.ghostFails) return nullptr;
    auto ghost = std::make_unique<AvSelectGhost>();
    ghost->file = FileNameToId(name);
    ghost->point = position;
    ghost->flags = flags;
    g_selectKit.ghosts.push_back(std::move(ghost));
    // The list owns the ghost; the pointer stays good when the vector grows, because only the
    // unique_ptr moves.
    return g_selectKit.ghosts.back().get();
}

void GhostDestroy(void* ghost)
{
    auto* g = static_cast<AvSelectGhost*>(ghost);
    // Destroying only sets a mark and frees nothing, so a second destroy of the same ghost can be
    // caught here and tests can still read it afterwards.
    EXPECT_FALSE(g->destroyed);
    g->destroyed = true;
}

// Nothing here runs the callback; a test calls end(ghost) to play a ghost that ends by itself.
void GhostSetEndCallback(void* ghost, GhostEndProc proc) { static_cast<AvSelectGhost*>(ghost)->end = proc; }

void* AvProjCreate(const Vec3&, const Vec3&, float, uint32_t) { return nullptr; }
void AvProjSetHitKind(void*, uint32_t) {}
void StreakDrawWeapon(IAgentView::CCharAvatar*, uint32_t, float) {}
void* GhostCreateFromModel(HModel, uint32_t, float, const Vec3&, uint32_t) { return nullptr; }
void* GhostCreateAtAgent(HModel, uint32_t, float, uint32_t, uint32_t) { return nullptr; }
void GhostAttach(void*, uint32_t) {}
void GhostSetBeamTarget(void*, uint32_t) {}
void GhostFaceTarget(void*, uint32_t) {}
void GhostSetColor(void*, uint32_t) {}
void GhostSetScale(void*, float) {}
void GhostSetFacing(void*, const Vec2&) {}
void CompositeSetNpcComposites(HHandle, uint32_t) {}
