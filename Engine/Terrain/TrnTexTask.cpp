// TrnTexTask: the program's texture-task states and the chunk material,
// reached through the update's seams.
#include "Engine/Terrain/TrnTexTask.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Terrain/TrnBlend.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnLight.h"
#include "Engine/Terrain/TrnMat.h"

// The graphics engine binds weakly (see the folder's CMakeLists.txt).
extern decltype(GrTextureCreateFromImage) GrTextureCreateFromImage __attribute__((weak));

namespace {

// Indexed by the texture level. TrnTexMaterialCost caps the result at 1000, so level 0 pays 1000
// and not 1300, while level 1 pays its 900.
constexpr uint32_t kBakedCost[4] = {1300, 900, 90, 50};
constexpr uint32_t kBlendedCost = 500;

// Counts the halvings down to a side of 1: 256 gives 9 levels, 1 gives 1, and 0 gives none.
uint32_t LevelsOf(uint32_t side)
{
    uint32_t levels = 0;
    for (uint32_t s = side; s >= 1; s /= 2)
        ++levels;
    return levels;
}

// A texture of every level of a pending image, which it takes over (the
// pointer is cleared); null without the engine or the image.
HGrTexture TextureOf(uint8_t*** image, uint32_t side, ImgFormat format, uint32_t flags)
{
    // The weak function tests as null when the engine is not linked. The image then stays with the
    // pending state, and TrnTexFreePending has to free it.
    if (!*image || !GrTextureCreateFromImage)
        return nullptr;
    const ImgSize size{side, side};
    // GR_TEX_TAKE_OVER hands the image's memory to the engine, so the pointer must be cleared
    // right after, or TrnTexFreePending would free it a second time.
    HGrTexture texture = GrTextureCreateFromImage(*image, format, &size, LevelsOf(side), flags | GR_TEX_TAKE_OVER);
    *image = nullptr;
    return texture;
}

bool HasLayers(const TrnTexState& tex)
{
    // Both are needed: the order codes, the baking and the cell slots work from the layer objects
    // together with their priorities.
    return tex.priority && tex.layerObjects;
}

}  // namespace

void TrnTexStart(ITerrain* t, TrnChunkRec* chunk)
{
    ED_ASSERT(t && chunk);
    if (HasLayers(t->tex))
        TrnTexBuildLayerOrder(t, chunk->cx, chunk->cy);
}

bool TrnTexStep(ITerrain* t, TrnChunkRec* chunk, TrnTaskRec* task, int64_t* budget)
{
    ED_ASSERT(t && chunk && task && budget);
    switch (task->step) {
    case 1:
        return TrnShadowDecodeStep(t, chunk, task, budget);
    case 2:
        return TrnLightStep(t, chunk, task, budget);
    default:
        ED_ASSERT(task->step == 3 || task->step == 4);
        // Without the layer list (the layers and their priorities) there is
        // nothing to bake: the chunk goes on to its material state.
        if (!HasLayers(t->tex)) {
            // Skips both baking states at no cost to the budget; true lets the update go on to
            // state 5.
            task->step = 5;
            task->extra = 0;
            return true;
        }
        return task->step == 3 ? TrnBlendBakeStep(t, chunk, task, budget) : TrnBlendBakeLowerLevels(t, chunk, task, budget);
    }
}

uint32_t TrnTexMaterialCost(const TrnChunkRec* chunk)
{
    ED_ASSERT(chunk);
    // The same flag picks the blended or the baked branch in TrnTexBuildChunkMaterial, so price
    // and work agree.
    if (chunk->flags & TRN_CHUNK_CELLS)
        return kBlendedCost;
    const uint32_t level = uint32_t(std::clamp(chunk->textureLevel, 0, 3));
    return std::min(1000u, kBakedCost[level]);
}

bool TrnTexBuildChunkMaterial(ITerrain* t, TrnChunkRec* chunk, int64_t* budget)
{
    ED_ASSERT(t && chunk && budget);
    const uint32_t cost = TrnTexMaterialCost(chunk);
    // Nothing has been touched yet, so the state can be tried again with a later budget.
    if (*budget < int64_t(cost))
        return false;
    *budget -= cost;
    TrnTexState& tex = t->tex;
    const bool blended = (chunk->flags & TRN_CHUNK_CELLS) != 0;
    HGrTexture light = nullptr, colour = nullptr;
    HGrMaterial material = nullptr;
    if (blended) {
        ED_ASSERT(chunk->textureLevel == 0);
        light = TextureOf(&tex.pendingLight, tex.pendingLightSide, IMG_FORMAT_DXT5, 0);
        // Without the atlas there is no blended material, but the chunk still gets its light
        // texture below.
        if (light && tex.atlasTexture)
            material = TrnMatBlended(t, chunk, light, nullptr);
    } else {
        colour = TextureOf(&tex.pendingColour, tex.pendingColourSide, IMG_FORMAT_DXT1, GR_TEX_FULL_DETAIL);
        light = TextureOf(&tex.pendingLight, tex.pendingLightSide, IMG_FORMAT_DXT5, 0);
        if (light && colour)
            material = TrnMatBaked(t, chunk, colour, light, nullptr);
    }
    if (light) {
        HandleCloseSafe(chunk->chunkTexture);
        // The chunk needs a handle of its own, because the local one is closed at the end.
        chunk->chunkTexture = HandleDuplicate(light);
    }
    if (material) {
        // A material still waiting for its swap is replaced. The flag below changes only together
        // with the material, so it tells which kind is pending.
        HandleCloseSafe(chunk->pendingMaterial);
        chunk->pendingMaterial = material;
        if (blended)
            chunk->flags |= TRN_CHUNK_MATERIAL_CELLS;
        else
            chunk->flags &= ~TRN_CHUNK_MATERIAL_CELLS;
    }
    HandleCloseSafe(light);
    HandleCloseSafe(colour);
    TrnTexFreePending(&tex);
    return true;
}

bool TrnTexTakeLight(ITerrain* t, TrnChunkRec* chunk, int64_t* budget)
{
    ED_ASSERT(t && chunk && budget);
    TrnTexState& tex = t->tex;
    // The new handle moves straight into the chunk; no duplicate is needed, as nothing here closes
    // it afterwards.
    if (HGrTexture texture = TextureOf(&tex.pendingLight, tex.pendingLightSide, IMG_FORMAT_DXT5, 0)) {
        HandleCloseSafe(chunk->chunkTexture);
        chunk->chunkTexture = texture;
    }
    TrnTexFreePending(&tex);
    return true;
}

void TrnTexStop(ITerrain* t, TrnChunkRec* chunk)
{
    ED_ASSERT(t && chunk);
    TrnTexFreePending(&t->tex);
}

void TrnTexForget(ITerrain* t, const uint32_t rect[4])
{
    ED_ASSERT(t && rect);
    TrnTexState& tex = t->tex;
    const int32_t cx = tex.orderChunk[0], cy = tex.orderChunk[1];
    // The signs are tested first, since -1 stands for no cached chunk and would turn into a huge
    // unsigned number.
    if (cx >= 0 && cy >= 0 && uint32_t(cx) >= rect[0] && uint32_t(cx) < rect[2] && uint32_t(cy) >= rect[1] &&
        uint32_t(cy) < rect[3])
        tex.orderChunk[0] = tex.orderChunk[1] = -1;
}

void TrnTexCellBlend(ITerrain* t, TrnChunkRec* chunk, const uint8_t* twoBit, float* blend)
{
    ED_ASSERT(t && chunk && twoBit && blend);
    TrnTexState& tex = t->tex;
    if (!HasLayers(tex) || tex.atlas.tiles == 0)
        return;
    TrnTexBuildLayerOrder(t, chunk->cx, chunk->cy);
    // Seeding by the chunk's coordinates starts a chunk from the same random state at each call.
    // The state runs on from cell to cell, so the row order of the loops is part of the result.
    TrnBlendSeedChunk(&tex.random, chunk->cx, chunk->cy);
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            // The last cell of a row reads the next chunk's first column: chunk 2 with x 31 gives
            // vx 95 and reads 95 and 96.
            const uint32_t vx = chunk->cx * 32 + x, vy = chunk->cy * 32 + y;
            const uint8_t layers[4] = {TrnGridGet(&t->maps.surfaceIndex, vx, vy),
                                       TrnGridGet(&t->maps.surfaceIndex, vx + 1, vy),
                                       TrnGridGet(&t->maps.surfaceIndex, vx, vy + 1),
                                       TrnGridGet(&t->maps.surfaceIndex, vx + 1, vy + 1)};
            uint32_t slots[3];
            float uv[4][6];
            TrnBlendCellSlots(&tex.random, &tex.atlas, tex.layerObjects, layers, tex.orderCodes[y * 32 + x],
                              tex.priority, twoBit[y * 32 + x], slots, uv);
            // 4 corners of 6 floats make 24 per cell; cell (3, 1) has index 35 and starts at float
            // 840.
            std::memcpy(blend + 24 * (y * 32 + x), uv, sizeof uv);
        }
    }
}
