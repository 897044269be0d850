// Debug display objects and their solid-colour replacement materials.

#include "Engine/Gr/GrDebug.h"

#include "Base/rtl/Ed.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Img/ImgDxt.h"

namespace {

constexpr uint32_t kForcedClearColour = 0x00000080;
// The recipe's stage arrays and the texture array in the creation loop have this size, so a
// recipe's stage count must not exceed it.
constexpr uint32_t kMaxStages = 2;

struct ModeRecipe {
    uint32_t entries;
    uint32_t textures;               // distinct solid textures: 1, or one per stage or entry
    uint32_t colours[6];
    uint32_t stages;
    uint32_t ops[kMaxStages];
    bool withLayerFlags;
    uint32_t layerFlags[kMaxStages];
    uint32_t forceClear;
};

// Indexed by mode - 2, so the rows must stay in mode order; mode 5 takes the last row, with six
// entries of one colour each.
const ModeRecipe kRecipes[4] = {
    {2, 1, {0xFF202020}, 1, {3}, false, {0}, 1},
    {2, 1, {0xFF202020}, 2, {3, 3}, true, {0, 0x400000}, 1},
    {2, 2, {0xFFE0E0FF, 0xFF303040}, 2, {0, 0}, true, {0x22, 0x400000}, 0},
    {6, 6, {0xFFE0E0E0, 0xFF00A0FF, 0xFFFF0000, 0xFFFF0000, 0xFFE000E0, 0xFFE000E0}, 1, {0}, true, {0x22}, 0},
};

// A one-level 4 x 4 DXT1 texture of one colour (one reference for the caller).
CIGrTextureRef* SolidTexture(uint32_t colour)
{
    // Eight bytes are one DXT1 block, which covers the whole 4 x 4 level.
    uint32_t block[2];
    ImgDxtEncodeSolidColor(block, colour, false);
    uint8_t* level[1] = {reinterpret_cast<uint8_t*>(block)};
    const ImgSize size = {4, 4};
    return GrTextureCreateRef(level, IMG_FORMAT_DXT1, &size, 1, GR_TEX_LEVEL_COUNT);
}

}  // namespace

GrDebugDisplay::~GrDebugDisplay()
{
    for (uint32_t i = 0; i < entryCount; ++i)
        if (entries[i].material != nullptr)
            GrMaterialRelease(entries[i].material);
}

void GrDebugDisplay::ChooseReplacement(uint32_t* definitionId, uint32_t* definitionFlags, uint32_t* collageId,
                                       uint32_t* materialFlags) const
{
    // Bit 7 picks the even or odd entry, matching creation, where even entries get flags 0x100 and
    // odd ones 0x180.
    uint32_t index = (*materialFlags >> 7) & 1;
    if (entryCount == 6) {
        // Material bits 0xE0000 win over definition bit 26. Material flags 0x20080 give index 1
        // and group 2, so entry 5; material flags 0 with definition flags 0x04000000 give entry 2.
        // The inputs are read here, before the same pointers are overwritten below.
        const uint32_t group = (*materialFlags & 0xE0000) ? 2 : ((*definitionFlags >> 26) & 1);
        index += 2 * group;
    }
    const GrDebugEntry& entry = entries[index];
    // A material that failed to build leaves a null entry with zero values, and such an entry must
    // not be chosen.
    ED_ASSERT(entry.material != nullptr);
    *definitionId = entry.definitionId;
    *definitionFlags = entry.definitionFlags;
    *collageId = entry.collageId;
    *materialFlags = entry.materialFlags;
}

GrDebugDisplay* GrDebugDisplayCreate(uint32_t mode)
{
    if (mode < 2 || mode > 5)
        return nullptr;
    const ModeRecipe& recipe = kRecipes[mode - 2];
    auto* const display = new GrDebugDisplay;
    // This is the reference handed to the caller, who ends it with RefRelease.
    display->RefAdd();
    display->forceClear = recipe.forceClear;
    display->entryCount = recipe.entries;
    const int32_t coords[kMaxStages] = {-1, -1};
    for (uint32_t e = 0; e < recipe.entries; ++e) {
        CIGrTextureRef* textures[kMaxStages] = {};
        for (uint32_t s = 0; s < recipe.stages; ++s) {
            // Mode 4 colours by stage, so both its entries use the pair 0xFFE0E0FF and 0xFF303040;
            // mode 5 colours by entry. With one texture in the recipe, each stage gets the first
            // colour.
            const uint32_t which = recipe.textures == 1 ? 0 : (recipe.entries == 6 ? e : s);
            textures[s] = SolidTexture(recipe.colours[which]);
        }
        const uint32_t materialFlags = (e & 1) ? 0x180 : 0x100;
        CGrMaterial* const material =
            GrMaterialCreateObject(recipe.stages, textures, recipe.ops, recipe.withLayerFlags ? recipe.layerFlags : nullptr,
                                   coords, nullptr, materialFlags, 0);
        // The references from SolidTexture belong to this loop and end here, whether or not the
        // material was built.
        for (uint32_t s = 0; s < recipe.stages; ++s)
            GrTextureRefRelease(textures[s]);
        GrDebugEntry& entry = display->entries[e];
        entry.material = material;
        if (material != nullptr) {
            GrMaterialRenderInfo info = {};
            GrMaterialGetRenderInfo(material, &info);
            entry.collageId = info.collageId;
            entry.definitionId = info.definitionId;
            entry.definitionFlags = info.definitionFlags;
            entry.materialFlags = info.materialFlags;
        }
    }
    return display;
}

void GrDebugDisplayOverrideClear(const GrDebugDisplay* display, uint32_t* flags, uint32_t* colour)
{
    if (display == nullptr || !display->forceClear)
        return;
    *flags |= DDI_CLEAR_COLOUR;
    *colour = kForcedClearColour;
}
