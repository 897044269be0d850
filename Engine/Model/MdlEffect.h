// MdlEffect: model effect definitions. An 'AMET' block changes how model
// materials look for a material key word: it appends texture stages to
// table-1 materials, swaps table-2 materials for other material files with
// other textures, and gives shader constants to parts.
//
// Two sets exist: the release set (an archive file) and the development set
// (by path), used by geometries read from loose files.
//
// The block is used in place through its self-relative offsets, so every
// offset, array extent and index it holds is checked once when it is
// loaded: a block with one that leaves the block or its table is refused
// whole and the set stays empty (every lookup then fails and file materials
// are built plainly).
//
// Main thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/MdlTex.h"

// The archive file of the release set.
constexpr uint32_t MDL_EFFECTS_FILE_ID = 206255;
// Size of a key entry and of a material entry.
constexpr uint32_t MDL_EFFECT_KEY_ENTRY_SIZE = 28;
constexpr uint32_t MDL_EFFECT_MATERIAL_ENTRY_SIZE = 32;

struct MdlEffectSet {
    std::vector<uint8_t> bytes;          // the block (empty when refused)
    const uint8_t* block = nullptr;      // bytes.data() once accepted
    uint32_t flags = 0;                  // bit 0: names are archive file ids
    std::vector<uint32_t> keys;          // ascending
    std::vector<uint32_t> keyEntries;    // block offsets of the key entries
    std::vector<uint32_t> materialArrays;   // block offsets of each key's M material entries
    std::vector<uint32_t> ids;           // material identifiers (flag bit 0)
    std::vector<std::u16string> names;   // material identifiers (paths)
    uint32_t nameTable = 0;              // block offset of the constant-name table
    uint32_t valueTable = 0;             // block offset of the constant values
    std::vector<HGrTexture> textures;    // T1 effect textures
    std::vector<HGrTexture> solids;      // T2 solid textures
    std::u16string artRoot;
};

// The release set (development = false) or the development set.
MdlEffectSet* ModelEffectsGetSet(bool development);
// Frees the idle material sets (they point into the blocks) and releases
// both sets (sets in use must have been released), then loads the release
// set from the archive file id
// (0: none) and the development set from path (null: none).
void ModelEffectsLoad(uint32_t fileId, const char16_t* path);
// Reads and checks the block at path into set; on failure logs
// "ModelEffectsInitialize() failed on file '%S'" and leaves it empty.
void ModelEffectsInitialize(MdlEffectSet* set, const char16_t* path);
// The same over a block's bytes (shown: the name for the log line).
void ModelEffectsInitializeBytes(MdlEffectSet* set, std::vector<uint8_t> bytes, const char16_t* shown);
// Closes the set's textures and forgets its block.
void ModelEffectsRelease(MdlEffectSet* set);

// Appends the key entry's stages after *count stages (at most 16 in all)
// and adds its result flags; false when the key is absent.
bool ModelEffectsLookup(const MdlEffectSet* set, uint32_t key, uint32_t stageValue, HGrTexture* textures,
                        uint32_t* ops, uint32_t* stageFlags, int32_t* slots, uint32_t* keys, uint32_t* count,
                        uint32_t* resultFlags);
// The key entry's flags; false when the key is absent.
bool ModelEffectsKeyFlags(const MdlEffectSet* set, uint32_t key, uint32_t* flags);
// Builds the engine material of table-2 material `material` of the
// geometry (stages from firstStage) for key word key; *entry receives the
// material entry applied (null: none). Failures give the missing-effect
// material.
HGrMaterial ModelEffectsBuildFileMaterial(ModelCachedGeometry* geometry, uint32_t material, uint32_t firstStage,
                                          const HGrTexture blits[MDL_BLIT_SLOTS], uint32_t creationFlags,
                                          int32_t key, const MdlEffectSet* set, const uint8_t** entry);
// The same for the mip-level display: the material file over the mip-level
// textures of the material's stages, without effects.
HGrMaterial ModelEffectsBuildMipFileMaterial(ModelCachedGeometry* geometry, uint32_t material, uint32_t firstStage,
                                             uint32_t creationFlags);
// The value indices of a material entry's kind-4 parameters.
void ModelEffectsAnimatedValues(const MdlEffectSet* set, const uint8_t* entry, std::vector<uint32_t>* values);
// Writes the kind-3 constants of every part whose material has a material
// entry in the set: partMaterials[p] is the part's index into the set's
// materials.
void ModelEffectsApplyConstants(HGrModel model, uint32_t partCount, const uint32_t* partMaterials,
                                const MdlMaterialSet* set);
