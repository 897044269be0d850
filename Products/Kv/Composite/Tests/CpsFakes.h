// Recording fakes of the composites' neighbours: model instances (handles
// of key 'mdl ' holding what was set on them), and the character, item and
// map client queries, scripted per test.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/Model.h"

namespace cpsfake {

struct FakeModel : CRefCounted {
    ~FakeModel() override;
    uint32_t fileId = 0;
    std::u16string name;  // the name the model was created with
    uint32_t flags = 0;
    float scale = 1.0f;
    float fileScale = 1.0f;
    float top = 60.0f;
    float bottom = 0.0f;
    bool scaleSet = false;
    uint32_t sortLayer = 0;
    bool composite = false;
    std::vector<uint32_t> combined;
    std::map<uint32_t, uint32_t> soundValues;
    HGrTexture textures[6] = {};
    HGrTexture second[6] = {};
    uint32_t rebuilds = 0;                 // ModelRebuildCombined calls
    uint32_t textureSets[6] = {};          // ModelSetTexture calls by blit
    float vectors[4][4] = {};              // ModelSetVectorSlot
    bool vectorSet[4] = {};
    // (key, child) of each link made and not undone.
    std::vector<std::pair<uint32_t, HModel>> links;
};

struct Script {
    // Files whose models get their own blit textures (blit -> size) when
    // created without one.
    std::map<uint32_t, std::map<uint32_t, uint32_t>> fileTextures;
    // Files whose models also give a file-level mask for a blit (blit ->
    // size): clear in its left half, opaque in its right half.
    std::map<uint32_t, std::map<uint32_t, uint32_t>> fileMasks;
    // Model file heights (top of cylinder 0) and file scales.
    std::map<uint32_t, float> heights;
    std::map<uint32_t, float> fileScales;
    // Item -> {model, type, flag byte (the dye byte), colour, item flags}.
    struct Item {
        uint32_t model, type, flags;
        uint32_t colour = 57400;
        uint32_t itemFlags = 0;
    };
    std::map<uint32_t, Item> items;
    std::map<uint32_t, uint32_t> appearance;                    // agent -> word
    std::map<uint32_t, std::vector<uint32_t>> nameRecords;      // name id -> 8 words
    std::map<uint32_t, std::vector<uint32_t>> agentRecords;     // agent -> 8 words
    std::map<uint32_t, std::vector<uint32_t>> compositeIds;     // agent -> ids
    uint32_t instanceType = 0;
    // Model flags a combination reports per file (absent: 0x100).
    std::map<uint32_t, uint32_t> fileFlags;
    // Models that read as not drawable (by file id).
    std::map<uint32_t, bool> notRenderable;
    uint32_t cubeQueries = 0;
    std::vector<std::string> calls;
    uint32_t liveModels = 0;
};

Script& S();
void Reset();
FakeModel* Of(HModel model);
// A new "ARGB 8888" dynamic texture of size x size of one colour.
HGrTexture SolidTexture(uint32_t width, uint32_t height, uint32_t argb);

}  // namespace cpsfake
