// CpsNpc: NPC and model-file composites (CpsBase.h).
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelCompositeNpc.h"
#include "Engine/Model/ModelCompositeSlot.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/Composite/CpsBase.h"
#include "Products/Kv/Composite/CpsData.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"

// Creates composites that wrap a single model: a model file with an optional second file combined
// into it, or an NPC's model with skin, hue and scale. CompositeCreateNpc takes its model from
// CompositeCreateNpcModel, which caches finished skins by nameId so that later NPCs of the class
// skip the load and the hue step. Both creators delete the composite and return null when there is
// no model.
HHandle CompositeCreate(uint32_t fileId, uint32_t secondId, const float* position, HModel* model, float* scale) {
    CICompositeMonster* c = new CICompositeMonster;
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(fileId, name);
    if (secondId != 0) {
        c->model = ModelCreateComposite(name, position, 0, nullptr);
        if (c->model != nullptr)
            ModelRebuildCombined(c->model, 1, &secondId, nullptr);
    }
    // Reached with no second file and also when the combinable model could not be made; the first
    // file is then shown alone.
    if (c->model == nullptr)
        c->model = ModelCreate(name, position, 0, nullptr);
    if (c->model == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "Composite model file %#08x could not be created", fileId);
        delete c;
        return nullptr;
    }
    ModelSetSortLayer(c->model, 1);
    // The caller gets a handle of its own beside the one the composite keeps.
    if (model != nullptr)
        *model = HandleDuplicate(c->model);
    if (scale != nullptr)
        *scale = 1.0f;
    return CompositeMakeHandle(c);
}

HModel CompositeCreateNpcModel(uint32_t agent, uint32_t nameId, const float* position) {
    const uint32_t hue = CharCliGetAgentAppearance(agent);
    // The top byte of this word is the scale that CompositeCreateNpc reads, so it is masked off
    // here.
    const bool hasHue = (hue & 0xFFFFFF) != 0;
    const uint32_t* record = CharCliGetNameRecord(nameId);
    const uint32_t fileId = record != nullptr ? record[0] : 0;
    const uint32_t skinFile = record != nullptr ? record[1] : 0;
    if (fileId == 0) {
        LogMsg(LOG_LEVEL_ERROR, "Monster class %u has no model file", nameId);
        return nullptr;
    }
    HGrTexture skin = CompositeSkinCacheGet(nameId);
    const bool cached = skin != nullptr;
    if (!cached && skinFile != 0) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(skinFile, name);
        skin = GrTextureLoad(name, GR_TEX_DYNAMIC);
    }
    HGrTexture textures[COMPOSITE_BLIT_COUNT] = {skin};
    const HModel model = CompositeCreateAgentModel(agent, fileId, position, textures);
    // This reference ends here whether or not the model was made.
    HandleCloseSafe(skin);
    // A cached skin went through the steps below before it was stored, so it must not be shifted a
    // second time.
    if (model == nullptr || cached || (!hasHue && skinFile == 0))
        return model;
    HGrTexture texture = nullptr;
    HGrTexture alternate = nullptr;
    ModelGetTexture(model, COMPOSITE_BLIT_SKIN, &texture, &alternate);
    HandleCloseSafe(alternate);
    // The three bytes are signed. A second or third byte of 0xF6 is -10 and gives a factor of
    // about 0.9; a byte of 0 leaves its factor at 1.
    if (hasHue) {
        if (texture != nullptr)
            GrTextureAdjust(texture, 0.0f, 1.0f, float(int8_t(hue & 0xFF)) * 0.0628f,
                            1.0f + float(int8_t((hue >> 8) & 0xFF)) * 0.01f,
                            1.0f + float(int8_t((hue >> 16) & 0xFF)) * 0.01f);
        else
            LogMsg(LOG_LEVEL_ERROR, "Monster class %u specifies a hue shift but model does not use MODEL_TEX_BLITID_SKIN.  FileId=%x.",
                   nameId, fileId);
    }
    if (texture != nullptr) {
        // The handle the model gave is a reference of its own, which the
        // adjustment copied: the model takes the adjusted texture back.
        ModelSetTexture(model, COMPOSITE_BLIT_SKIN, texture);
        // Stored after the hue step, so a later cache hit gets the finished texture.
        CompositeSkinCachePut(nameId, texture);
        HandleClose(texture);
    }
    return model;
}

HComposite CompositeCreateNpc(uint32_t agent, uint32_t nameId, const float* position, HModel* model, float* scale) {
    CICompositeMonster* c = new CICompositeMonster;
    c->model = CompositeCreateNpcModel(agent, nameId, position);
    if (c->model == nullptr) {
        delete c;
        return nullptr;
    }
    // A scale byte of 0 (server data) would be an invalid model scale: such
    // an NPC keeps its file's size.
    const uint32_t percent = CharCliGetAgentAppearance(agent) >> 24;
    // The byte is a percentage: 120 gives a scale of about 1.2. For 0 and 100 the model's scale is
    // not set.
    const float s = percent != 0 ? float(percent) * 0.01f : 1.0f;
    if (percent != 100 && percent != 0)
        ModelSetScale(c->model, s);
    if (model != nullptr)
        *model = HandleDuplicate(c->model);
    if (scale != nullptr)
        *scale = s;
    return CompositeMakeHandle(c);
}

