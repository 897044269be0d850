// ZnClusterGr: the level-0 ground cover on the graphics engine. After
// import one atlas texture receives every cover texture (each level-0
// model's cluster texture, or a transparent blank when it has none); each
// 4 x 4 block of level-0 cells becomes one merged model of its instances'
// cluster geometry, placed by the instances' rows, with the atlas
// coordinates moved to the model's atlas rectangle, the sway weight kept
// from the geometry (zero when it has none) and the instance's ground
// position as its sway phase pair. Each batch's material is one of three:
// a built-in definition over the terrain chunk's light texture and the
// atlas, the program pair over the same two (offered to the device once a
// run; refused, never again), or the atlas alone. The batches fade through
// their part colour.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapTerrain.h"
#include "Engine/Map/ZnCalls.h"
#include "Engine/Map/ZnClusterMatData.h"
#include "Engine/Map/ZnCover.h"
#include "Engine/Map/ZnInt.h"
#include "Engine/Model/MdlCluster.h"

ZN_WEAK(ModelLoadClusters);
ZN_WEAK(GrTextureCreate);
ZN_WEAK(GrTextureCreateFromImage);
ZN_WEAK(GrTextureBlt);
ZN_WEAK(GrBuildQuadGeoset);
ZN_WEAK(GrMaterialCreate);
ZN_WEAK(GrModelCreateMerged);
ZN_WEAK(GrModelSetPartColor);
ZN_WEAK(GrModelSetLayer);
ZN_WEAK(GrModelSetTexTransform);
ZN_WEAK(GrModelSetTransform);
ZN_WEAK(GrTransPush);
ZN_WEAK(GrTransPop);
ZN_WEAK(GrTransIdentity);
ZN_WEAK(GrTransScale);
ZN_WEAK(GrTransTranslate);
ZN_WEAK(GrDeviceExists);
ZN_WEAK(GrDeviceGetState);
ZN_WEAK(GrDevicePrepareMaterial);
ZN_WEAK(GrDeviceSetConstant);
ZN_WEAK(GrMatConstRegisterVector);
ZN_WEAK(GrMaterialProgramCreate);
ZN_WEAK(GrMaterialCreateFromPrograms);
ZN_WEAK(GrMaterialCreateFromData);

namespace {

// Set 1 (the sway weight) zero where the geometry has none; set 2 (the
// phase pair) the placement's x and y.
constexpr uint32_t kTexOptions = (2u << 4) | (1u << 8);

// A DXT3 texture of the size whose every block is fully transparent (its
// alpha nibbles 0).
HGrTexture BlankTexture(const ImgSize& size)
{
    // One level of 16 bytes a 4 x 4 block, copied by the texture.
    std::vector<uint8_t> blocks(size_t(size.width) * size.height, 0);
    uint8_t* levels[1] = {blocks.data()};
    return GrTextureCreateFromImage(levels, IMG_FORMAT_DXT3, &size, 1, 0);
}

// The engine is linked and this thread may make graphics resources.
bool HaveEngine()
{
    return ModelLoadClusters && GrTextureCreate && GrTextureCreateFromImage && GrTextureBlt && GrBuildQuadGeoset &&
           GrMaterialCreate && GrModelCreateMerged && PropIsInteractive();
}

// Whether program materials may be made: untried, accepted by the device,
// or refused (then never again this run).
enum : uint32_t { kProgramsUntried, kProgramsAccepted, kProgramsRefused };
uint32_t g_programs = kProgramsUntried;

bool HaveDevice()
{
    return GrDeviceExists && GrDeviceExists() && GrDeviceGetState;
}

void SetConstant(const char* name, const float value[4])
{
    if (HaveDevice() && GrDeviceSetConstant && GrMatConstRegisterVector)
        GrDeviceSetConstant(nullptr, GrMatConstRegisterVector(name), value);
}

// The program pair's material over the light texture and the atlas: the
// pixel program, and the swaying vertex program when asked. Null when it
// cannot be made.
HHandle ProgramMaterial(HHandle light, HHandle atlas, bool vertex)
{
    if (!(GrMaterialProgramCreate && GrMaterialCreateFromPrograms))
        return nullptr;
    HGrMaterialProgram pixel = GrMaterialProgramCreate(0, uint32_t(g_znClusterPixel.size), g_znClusterPixel.bytes,
                                                       ZN_CLUSTER_CONST_NAMES, g_znClusterConstNames);
    HGrMaterialProgram sway = vertex ? GrMaterialProgramCreate(1, uint32_t(g_znClusterVertex.size),
                                                               g_znClusterVertex.bytes, ZN_CLUSTER_CONST_NAMES,
                                                               g_znClusterConstNames)
                                     : nullptr;
    HHandle material = nullptr;
    if (pixel != nullptr && (!vertex || sway != nullptr)) {
        // Without the vertex program the light texture's coordinates are
        // generated from the view-space position through transform 0.
        const HGrTexture textures[2] = {light, atlas};
        const uint32_t counts[1] = {2};
        const uint32_t layerFlags[2] = {GR_LAYER_TRANSFORM, 0};
        const int32_t sources[2] = {-1, 0};
        const int32_t transforms[2] = {0, 0};
        const uint32_t blends[1] = {0};
        material = GrMaterialCreateFromPrograms(1, &pixel, vertex ? &sway : nullptr, counts, textures, layerFlags,
                                                sources, transforms, blends, 0, 0);
    }
    HandleCloseSafe(pixel);
    HandleCloseSafe(sway);
    return material;
}

} // namespace

bool ZnClusterProgramsAllowed()
{
    return g_programs != kProgramsRefused;
}

void ZnClusterResetPrograms()
{
    g_programs = kProgramsUntried;
}

HHandle ZnClusterGr::Material(ZnBlock* block, HHandle light, uint32_t detail, bool* shared)
{
    *shared = false;
    const uint32_t caps = HaveDevice() ? GrDeviceGetState(nullptr, GR_STATE_CAPS) : 0;
    const uint32_t choice = ZnClusterChoose(caps, light != nullptr, ZnClusterProgramsAllowed());
    if (choice == ZN_CLUSTER_CASE_BUILTIN && GrMaterialCreateFromData) {
        const bool bright = (zones->param & 0x20) != 0;
        const ZnClusterBlob& blob =
            g_znClusterBuiltin[detail ? (bright ? ZN_CLUSTER_DETAIL_BRIGHT : ZN_CLUSTER_DETAIL)
                                      : (bright ? ZN_CLUSTER_PLAIN_BRIGHT : ZN_CLUSTER_PLAIN)];
        const HGrTexture textures[2] = {light, atlas};
        // The light texture's coordinates through the batch's texture
        // transform 0 (ZnClusterGr::SetTexTransform).
        const uint32_t transforms[1] = {0};
        HHandle m = GrMaterialCreateFromData(uint32_t(blob.size), blob.bytes, 2, textures, 1, transforms, 0);
        if (m != nullptr) {
            block->flags = 2 | (detail ? 1 : 0);
            return m;
        }
    }
    if (choice == ZN_CLUSTER_CASE_PROGRAM) {
        const bool vertex = detail && (caps & ZN_CLUSTER_CAPS_VERTEX);
        HHandle m = ProgramMaterial(light, atlas, vertex);
        if (m != nullptr && g_programs == kProgramsUntried) {
            // The first program material is offered to the device; a
            // refusal holds for the rest of the run.
            g_programs = GrDevicePrepareMaterial && GrDevicePrepareMaterial(nullptr, m) ? kProgramsAccepted
                                                                                         : kProgramsRefused;
            if (g_programs == kProgramsRefused) {
                LogMsg(LOG_LEVEL_ERROR, "Ground cover: the device refused the cluster program material");
                HandleClose(m);
                m = nullptr;
            }
        }
        if (m != nullptr) {
            const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            SetConstant("znConst1", kZnConst1);
            SetConstant("znConst2", kZnConst2);
            SetConstant("znConst3", kZnConst3);
            SetConstant("znAfs", zero);
            block->flags = 2 | (vertex ? 1 : 0);
            return m;
        }
    }
    block->flags = 0;
    *shared = true;
    return material;
}

bool ZnClusterGr::Build()
{
    Release();
    if (!HaveEngine())
        return false;
    // The level-0 models of the definitions in use, each name once.
    std::vector<const char16_t*> all, names;
    ZnDefCollectCoverTextures(&zones->defs, true, &all);
    std::vector<std::u16string> seen;
    for (const char16_t* n : all) {
        std::u16string key = ZnFoldName(n);
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            continue;
        seen.push_back(std::move(key));
        if (ZnModelFindRegistration(&zones->models, n) != nullptr)
            names.push_back(n);
    }
    const uint32_t n = uint32_t(names.size());
    if (n == 0)
        return false;
    std::vector<uint32_t> sizes(2 * n);
    ZnModelGetSizes(&zones->models, n, names.data(), sizes.data());
    std::vector<HGrGeoset> geosets(n, nullptr);
    std::vector<uint32_t> flags(n, 0), index(n, 0);
    std::vector<HGrTexture> loaded(n, nullptr);
    ModelClusterOutput out;
    out.geosets = geosets.data();
    out.flags = flags.data();
    out.textures = loaded.data();
    out.textureIndex = index.data();
    ModelLoadClusters(n, names.data(), &out);
    // Each name's texture: its cluster texture, else a transparent blank
    // of its size with a blank quad.
    std::vector<HGrTexture> own(n, nullptr);
    std::vector<HGrTexture> textures(n, nullptr);
    for (uint32_t i = 0; i < n; ++i) {
        ZnCoverSizeFix(&sizes[2 * i], &sizes[2 * i + 1]);
        if (geosets[i] != nullptr && index[i] < out.textureCount && loaded[index[i]] != nullptr) {
            textures[i] = loaded[index[i]];
            continue;
        }
        HandleCloseSafe(geosets[i]);
        const ImgSize size{sizes[2 * i], sizes[2 * i + 1]};
        own[i] = BlankTexture(size);
        textures[i] = own[i];
        const float rect[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
        geosets[i] = GrBuildQuadGeoset(rect, 1, 0.0f);
        flags[i] = 0;
    }
    std::vector<ZnRect> rects;
    uint32_t w = 8, h = 8;
    ZnAtlasPack(n, sizes.data(), &rects, &w, &h);
    atlasWidth = w;
    atlasHeight = h;
    const ImgSize atlasSize{w, h};
    atlas = GrTextureCreate(IMG_FORMAT_DXT3, &atlasSize, 0, 0);
    for (uint32_t i = 0; i < n; ++i) {
        const ZnRect& r = rects[i];
        // Only the rectangle's share of the texture: a size the atlas
        // brought down to 8 x 8 must not spill over its neighbours.
        if (atlas != nullptr && textures[i] != nullptr && r.w > 0 && r.h > 0) {
            const GrTexelPos at{uint32_t(r.x), uint32_t(r.y)};
            const GrTexelRect from{0, 0, uint32_t(r.w), uint32_t(r.h)};
            GrTextureBlt(atlas, &at, textures[i], &from, 0, 0);
        }
        Entry e;
        e.geoset = geosets[i];
        ZnAtlasEntryUv(r, w, h, e.uv);
        e.detail = flags[i] & 1;
        entries[ZnModelFindRegistration(&zones->models, names[i])->id] = e;
    }
    for (uint32_t i = 0; i < out.textureCount && i < n; ++i) HandleCloseSafe(loaded[i]);
    for (HGrTexture t : own) HandleCloseSafe(t);
    if (atlas != nullptr) {
        const uint32_t op = 7, sampler = 18;
        material = GrMaterialCreate(1, &atlas, &op, &sampler, nullptr, nullptr, 0, 0);
    }
    return atlas != nullptr;
}

void ZnClusterGr::Release()
{
    for (auto& [id, e] : entries) HandleCloseSafe(e.geoset);
    entries.clear();
    HandleCloseSafe(material);
    HandleCloseSafe(atlas);
    material = atlas = nullptr;
}

HHandle ZnClusterGr::Make(ZnBlock* block, const ZnInstance* const* instances, uint32_t count)
{
    if (material == nullptr || !HaveEngine())
        return nullptr;
    std::vector<HGrGeoset> geos;
    std::vector<Vec4> r0, r1, r2;
    std::vector<Vec3> u, v;
    uint32_t detail = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const auto it = entries.find(instances[i]->model);
        if (it == entries.end() || it->second.geoset == nullptr)
            continue;
        const Entry& e = it->second;
        float rows[3][4];
        ZnQuadRows(instances[i]->position, instances[i]->forward, instances[i]->up, rows);
        geos.push_back(e.geoset);
        r0.push_back(Vec4{rows[0][0], rows[0][1], rows[0][2], rows[0][3]});
        r1.push_back(Vec4{rows[1][0], rows[1][1], rows[1][2], rows[1][3]});
        r2.push_back(Vec4{rows[2][0], rows[2][1], rows[2][2], rows[2][3]});
        u.push_back(Vec3{e.uv[0][0], e.uv[0][1], e.uv[0][2]});
        v.push_back(Vec3{e.uv[1][0], e.uv[1][1], e.uv[1][2]});
        detail |= e.detail;
    }
    if (geos.empty())
        return nullptr;
    // The terrain chunk's light texture under the block, and the material.
    HHandle light = (lightTexture != nullptr ? lightTexture : MapQueryTerrainTexLight)(block->lightCell);
    bool shared = false;
    HHandle blockMaterial = Material(block, light, detail, &shared);
    HandleCloseSafe(light);
    // Every batch has the sway weight and phase pair sets, whatever its
    // material reads.
    HGrModel model = GrModelCreateMerged(uint32_t(geos.size()), geos.data(), blockMaterial, r0.data(), r1.data(),
                                         r2.data(), u.data(), v.data(), kTexOptions);
    if (!shared)
        HandleCloseSafe(blockMaterial);
    if (model == nullptr)
        return nullptr;
    ZN_CALL(GrModelSetPartColor, model, 0, 0xFFFFFFFFu);
    // The quads are placed in world units: an identity transform.
    if (GrTransPush && GrTransIdentity && GrTransPop && GrModelSetTransform) {
        GrTransPush(GR_STACK_MODEL);
        GrTransIdentity(GR_STACK_MODEL);
        GrModelSetTransform(model, 0);
        GrTransPop(GR_STACK_MODEL, 1);
    }
    ZN_CALL(GrModelSetLayer, model, 8);
    return model;
}

void ZnClusterGr::SetAlpha(HHandle batch, uint32_t alpha)
{
    ZN_CALL(GrModelSetPartColor, batch, 0, (alpha << 24) | 0xFFFFFFu);
}

void ZnClusterGr::SetTexTransform(const ZnBlock& block)
{
    ED_ASSERT(block.flags & 2);
    if (!(GrTransPush && GrTransPop && GrTransIdentity && GrTransScale && GrTransTranslate && GrModelSetTexTransform))
        return;
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    GrTransScale(GR_STACK_TEXTURE, 1.0f / 3072.0f, -1.0f / 3072.0f, 1.0f);
    GrTransTranslate(GR_STACK_TEXTURE, Vec3{block.lightOrigin[0], block.lightOrigin[1], 0.0f});
    GrModelSetTexTransform(block.batch, 0);
    GrTransPop(GR_STACK_TEXTURE, 1);
}

void ZnClusterGr::SetSway(float phase)
{
    const float afs[4] = {16.0f, 0.2f, 0.0f, phase};
    SetConstant("znAfs", afs);
}

void ZnClusterGr::Close(HHandle batch)
{
    HandleCloseSafe(batch);
}
