// Recording fakes of the composites' neighbours (CpsFakes.h).
#include "Products/Kv/Composite/Tests/CpsFakes.h"

#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelView.h"
#include "Engine/Map/MapCubeMap.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/MsCliApi.h"

namespace cpsfake {

namespace {

Script g_cpsScript;
constexpr uint32_t kFakeModelKey = HandleKey("mdl ");

HModel CpsNewModel(const char16_t* name, uint32_t flags, const HGrTexture* textures, bool composite) {
    // The model library's own precondition: every model is made from a name.
    ED_ASSERT(name != nullptr && name[0] != 0);
    auto* m = new FakeModel;
    m->name = name;
    m->fileId = FileNameToId(name);
    m->flags = flags;
    m->composite = composite;
    const auto height = g_cpsScript.heights.find(m->fileId);
    if (height != g_cpsScript.heights.end())
        m->top = height->second;
    const auto fileScale = g_cpsScript.fileScales.find(m->fileId);
    if (fileScale != g_cpsScript.fileScales.end())
        m->fileScale = fileScale->second;
    for (uint32_t blit = 0; blit < 6; ++blit)
        if (textures != nullptr && textures[blit] != nullptr)
            m->textures[blit] = GrTextureDuplicate(textures[blit]);
    const auto own = g_cpsScript.fileTextures.find(m->fileId);
    if (own != g_cpsScript.fileTextures.end())
        for (const auto& [blit, size] : own->second)
            if (m->textures[blit] == nullptr)
                m->textures[blit] = SolidTexture(size, size, 0xFF806040);
    const auto masks = g_cpsScript.fileMasks.find(m->fileId);
    if (masks != g_cpsScript.fileMasks.end())
        for (const auto& [blit, size] : masks->second) {
            std::vector<uint32_t> pixels(size_t(size) * size);
            for (uint32_t i = 0; i < pixels.size(); ++i)
                pixels[i] = i % size < size / 2 ? 0x00FFFFFFu : 0xFFFFFFFFu;
            uint8_t* level = reinterpret_cast<uint8_t*>(pixels.data());
            const ImgSize extent = {size, size};
            m->second[blit] = GrTextureCreateFromImage(&level, IMG_FORMAT_ARGB_8888, &extent, 1, 0);
        }
    ++g_cpsScript.liveModels;
    g_cpsScript.calls.push_back(std::string(composite ? "ModelCreateComposite " : "ModelCreate ") +
                                std::to_string(m->fileId) + " flags " + std::to_string(flags));
    return HandleCreate(m, u"HModel", kFakeModelKey, nullptr, nullptr);
}

}  // namespace

FakeModel::~FakeModel() {
    for (uint32_t blit = 0; blit < 6; ++blit) {
        HandleCloseSafe(textures[blit]);
        HandleCloseSafe(second[blit]);
    }
    for (auto& link : links)
        HandleClose(link.second);
    --g_cpsScript.liveModels;
}

Script& S() { return g_cpsScript; }

void Reset() {
    const uint32_t live = g_cpsScript.liveModels;
    g_cpsScript = Script{};
    g_cpsScript.liveModels = live;
}

FakeModel* Of(HModel model) { return HandleGetAs<FakeModel>(model, kFakeModelKey); }

HGrTexture SolidTexture(uint32_t width, uint32_t height, uint32_t argb) {
    std::vector<uint32_t> pixels(size_t(width) * height, argb);
    uint8_t* level = reinterpret_cast<uint8_t*>(pixels.data());
    const ImgSize size = {width, height};
    return GrTextureCreateFromImage(&level, IMG_FORMAT_ARGB_8888, &size, 1, GR_TEX_DYNAMIC);
}

}  // namespace cpsfake

using cpsfake::Of;

HModel ModelCreate(const char16_t* name, const float*, uint32_t flags, const HGrTexture* textures) {
    return cpsfake::CpsNewModel(name, flags, textures, false);
}

HModel ModelCreateComposite(const char16_t* name, const float*, uint32_t flags, const HGrTexture* textures) {
    return cpsfake::CpsNewModel(name, flags, textures, true);
}

uint32_t ModelRebuildCombined(HModel model, uint32_t count, const uint32_t* fileIds, void* results) {
    Of(model)->combined.assign(fileIds, fileIds + count);
    ++Of(model)->rebuilds;
    if (results != nullptr)
        for (uint32_t i = 0; i < count; ++i) {
            const auto found = cpsfake::S().fileFlags.find(fileIds[i]);
            static_cast<uint32_t*>(results)[i] = found != cpsfake::S().fileFlags.end() ? found->second : 0x100;
        }
    return 0;
}

void ModelSetVectorSlot(HModel model, uint32_t slot, const float values[4]) {
    for (uint32_t i = 0; i < 4; ++i)
        Of(model)->vectors[slot & 3][i] = values[i];
    Of(model)->vectorSet[slot & 3] = true;
}

uint32_t ModelIsRenderable(HModel model) { return cpsfake::S().notRenderable.count(Of(model)->fileId) != 0 ? 0 : 1; }

// The map has no cube texture (no map is loaded in these tests).
HGrTextureCube MapGetCubeMapByIndex(uint32_t) {
    ++cpsfake::S().cubeQueries;
    return nullptr;
}

// The appearance word's fields as the character client packs them
// (shift, width): face (15, 5), hair colour (10, 5), hair style (24, 6),
// profession (20, 4), race (30, 2), height (1, 4), sex (0, 1), skin (5, 5).
uint32_t CharCliUnpackCharField(uint32_t word, uint32_t field) {
    static constexpr uint32_t kShift[8] = {15, 10, 24, 20, 30, 1, 0, 5};
    static constexpr uint32_t kWidth[8] = {5, 5, 6, 4, 2, 4, 1, 5};
    return field < 8 ? (word >> kShift[field]) & ((1u << kWidth[field]) - 1) : 0;
}

void ModelSetSoundValue(HModel model, uint32_t key, uint32_t value) { Of(model)->soundValues[key] = value; }
void ModelSetSortLayer(HModel model, uint32_t layer) { Of(model)->sortLayer = layer; }
uint32_t ModelGetFlags(HModel model) { return Of(model)->flags | 0x100; }
float ModelGetFileScale(HModel model) { return Of(model)->fileScale; }
float ModelGetScale(HModel model) { return Of(model)->scale; }

void ModelSetScale(HModel model, float scale) {
    Of(model)->scale = scale;
    Of(model)->scaleSet = true;
}

void ModelGetVector(HModel model, uint32_t, float* radius, float* top, float* bottom) {
    *radius = 36;
    *top = Of(model)->top;
    *bottom = Of(model)->bottom;
}

void ModelGetTexture(HModel model, uint32_t blit, HGrTexture* instance, HGrTexture* alternate) {
    cpsfake::FakeModel* m = Of(model);
    // A new reference, as the model gives: a change through it copies the
    // texture and reaches the model only through ModelSetTexture.
    *instance = m->textures[blit] != nullptr ? GrTextureDuplicate(m->textures[blit]) : nullptr;
    if (alternate != nullptr)
        *alternate = m->second[blit] != nullptr ? GrTextureDuplicate(m->second[blit]) : nullptr;
}

void ModelSetTexture(HModel model, uint32_t blit, HGrTexture texture) {
    cpsfake::FakeModel* m = Of(model);
    HandleCloseSafe(m->textures[blit]);
    m->textures[blit] = texture != nullptr ? GrTextureDuplicate(texture) : nullptr;
    ++m->textureSets[blit];
}

void ModelLinkModels(HModel parent, uint32_t key, HModel child, uint32_t) {
    Of(parent)->links.emplace_back(key, HandleDuplicate(child));
}

void ModelUnlinkModels(HModel parent, uint32_t key, HModel child) {
    auto& links = Of(parent)->links;
    for (auto it = links.begin(); it != links.end(); ++it)
        if (it->first == key && Of(it->second) == Of(child)) {
            HandleClose(it->second);
            links.erase(it);
            return;
        }
}

uint32_t CharCliGetAgentAppearance(uint32_t agent) { return cpsfake::S().appearance[agent]; }

const uint32_t* CharCliGetNameRecord(uint32_t nameId) {
    auto found = cpsfake::S().nameRecords.find(nameId);
    return found == cpsfake::S().nameRecords.end() ? nullptr : found->second.data();
}

const uint32_t* CharCliGetAgentNameRecord(uint32_t agent) {
    auto found = cpsfake::S().agentRecords.find(agent);
    return found == cpsfake::S().agentRecords.end() ? nullptr : found->second.data();
}

uint32_t CharCliCharacterEnumCompositeData(uint32_t agent, uint32_t* cursor, uint32_t* composite) {
    const std::vector<uint32_t>& ids = cpsfake::S().compositeIds[agent];
    if (*cursor >= ids.size())
        return 0;
    *composite = ids[(*cursor)++];
    return 1;
}

bool ItCliGetItemModel(uint32_t item, ItCliItemModel* out) {
    auto found = cpsfake::S().items.find(item);
    if (found == cpsfake::S().items.end())
        return false;
    out->model = found->second.model;
    out->type = found->second.type;
    out->flags = found->second.flags;
    out->colour = found->second.colour;
    out->itemFlags = found->second.itemFlags;
    return true;
}

uint32_t MsCliGetInstanceType() { return cpsfake::S().instanceType; }
