// ShrDraw: the shores' models. A window cell gets one part per chain with
// geometry in it (the chain's strip as a geoset, the material of its
// texture); model A holds the parts and model B, a clone, draws the second
// wave layer. Every update moves both layers' textures along the strip and
// fades their colours by the wave curves.
//
// The graphics engine binds weakly, as for the environment (EnvGr.h): a
// program without it builds no models.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Shr.h"

#define SHR_WEAK(f) extern decltype(f) f __attribute__((weak))
SHR_WEAK(GrDevicePrepareMaterial);
SHR_WEAK(GrGeosetCreate);
SHR_WEAK(GrImageLoadFile);
SHR_WEAK(GrMaterialCreate);
SHR_WEAK(GrMaterialCreateEx);
SHR_WEAK(GrModelClone);
SHR_WEAK(GrModelCreate);
SHR_WEAK(GrModelSetPartColor);
SHR_WEAK(GrModelSetTexTransform);
SHR_WEAK(GrModelSetTransform);
SHR_WEAK(GrTextureLoad);
SHR_WEAK(GrTransIdentity);
SHR_WEAK(GrTransPop);
SHR_WEAK(GrTransPush);
SHR_WEAK(GrTransTranslate);
#undef SHR_WEAK

namespace {

constexpr GrFvf kStripFormat = 265;      // position, ARGB colour, one texture pair
constexpr uint32_t kIndexFlags = 3;      // the geoset owns the vertex and index blocks
constexpr uint32_t kOpBlend = 7;         // over the frame by the source alpha
constexpr uint32_t kOpModulate = 13;
// The texture's layer: modulated by the vertex colour and alpha, v clamped
// (the wave offset moves it past the strip's edges), texture transform,
// anisotropic filtering.
constexpr uint32_t kLayerFlags = 10594;
constexpr uint32_t kDefaultSide = 128;
constexpr float kLayerBShift = -0.65f;   // model B's texture u shift
constexpr int32_t kGridCentre = 8;       // the camera's block in the level-4 grid
constexpr int32_t kGridSide = 17;

// The pass form is used until the device refuses the first material made
// so; then the layer form for the rest of the run.
bool g_shaderPath = true;
bool g_probed = false;

bool HaveEngine()
{
    return GrGeosetCreate && GrImageLoadFile && GrMaterialCreate && GrMaterialCreateEx && GrDevicePrepareMaterial &&
           GrModelClone && GrModelCreate && GrModelSetPartColor && GrModelSetTexTransform && GrModelSetTransform &&
           GrTextureLoad && GrTransIdentity && GrTransPop && GrTransPush && GrTransTranslate;
}

// The chain's texture size, read from its file on first use.
void ReadTextureSize(ShrChain* c)
{
    if (c->texWidth && c->texHeight)
        return;
    ImgSize size = {0, 0};
    if (!GrImageLoadFile(c->texture.c_str(), nullptr, nullptr, nullptr, &size, nullptr) || !size.width ||
        !size.height) {
        LogMsg(LOG_LEVEL_ERROR, "Could not get texture dimensions for shore texture.\n");
        size = {kDefaultSide, kDefaultSide};
    }
    c->texWidth = size.width;
    c->texHeight = size.height;
}

// Pass form: one pass blended over the frame, the texture times the vertex
// colour and alpha (texture transform `transform`), then times the part's
// colour and alpha.
HGrMaterial PassMaterial(HGrTexture texture, uint32_t transform)
{
    constexpr uint32_t kBlend[1] = {kOpBlend};
    constexpr uint32_t kCounts[1] = {2};
    constexpr uint32_t kArgs[2] = {
        GR_ARG_COLOUR_TEXTURE | GR_ARG2_COLOUR_VERTEX | GR_ARG_ALPHA_TEXTURE | GR_ARG2_ALPHA_VERTEX,
        GR_ARG_COLOUR_CONSTANT | GR_ARG_ALPHA_CONSTANT};
    constexpr uint32_t kColour[2] = {kOpModulate, kOpModulate};
    constexpr uint32_t kAlpha[2] = {kOpModulate, kOpModulate};
    constexpr uint32_t kFlags[2] = {GR_LAYER_CLAMP_V | GR_LAYER_TRANSFORM, 0};
    const HGrTexture textures[2] = {texture, nullptr};
    const int32_t transforms[2] = {int32_t(transform), 0};
    return GrMaterialCreateEx(1, kBlend, kCounts, 2, kArgs, textures, kColour, kAlpha, kFlags, nullptr, transforms, 0,
                              0);
}

HGrMaterial LayerMaterial(HGrTexture texture, uint32_t transform)
{
    const uint32_t op = kOpBlend, flags = kLayerFlags;
    return GrMaterialCreate(1, &texture, &op, &flags, nullptr, &transform, 0, 0);
}

// The material of a part's texture; the first made by the pass form is
// offered to the device, and a refusal switches to the layer form.
HGrMaterial ShoreMaterial(const char16_t* name, uint32_t part)
{
    HGrTexture texture = GrTextureLoad(name, 0);
    if (!texture)
        return nullptr;
    HGrMaterial material = nullptr;
    if (g_shaderPath) {
        material = PassMaterial(texture, part);
        if (material && !g_probed) {
            g_probed = true;
            if (!GrDevicePrepareMaterial(nullptr, material)) {
                LogMsg(LOG_LEVEL_WARNING, "Map: the device refused the shore material; shores use the fixed stages");
                g_shaderPath = false;
                HandleClose(material);
                material = nullptr;
            }
        }
    }
    if (!g_shaderPath)
        material = LayerMaterial(texture, part);
    HandleClose(texture);
    return material;
}

// Sets the model's transform 0 to a translation (stack 2).
void SetTranslation(HGrModel model, float z)
{
    GrTransPush(GR_STACK_MODEL);
    GrTransIdentity(GR_STACK_MODEL);
    GrTransTranslate(GR_STACK_MODEL, Vec3{0.0f, 0.0f, z});
    GrModelSetTransform(model, 0);
    GrTransPop(GR_STACK_MODEL, 1);
}

void SetLayer(HGrModel model, uint32_t part, float phase, float shiftU, const uint8_t colour[3])
{
    float offset = 0.0f, alpha = 0.0f;
    ShrWaveCurve(phase, &offset, &alpha);
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    GrTransTranslate(GR_STACK_TEXTURE, Vec3{shiftU, offset, 0.0f});
    GrModelSetTexTransform(model, part);
    GrTransPop(GR_STACK_TEXTURE, 1);
    const uint32_t a = uint32_t(std::floor(std::clamp(alpha * 255.0f, 0.0f, 255.0f)));
    GrModelSetPartColor(model, part,
                        (a << 24) | (uint32_t(colour[0]) << 16) | (uint32_t(colour[1]) << 8) | uint32_t(colour[2]));
}

void Animate(const ShrMap* s, ShrCell* c, float waterLevel)
{
    if (!c->models[0])
        return;
    for (HGrModel m : c->models)
        if (m)
            SetTranslation(m, std::min(waterLevel, 0.0f));
    for (uint32_t i = 0; i < c->periods.size(); ++i) {
        float a = 0.0f, b = 0.0f;
        ShrWavePhases(s->clock, c->periods[i], &a, &b);
        SetLayer(c->models[0], i, a, 0.0f, s->colour);
        if (c->models[1])
            SetLayer(c->models[1], i, b, kLayerBShift, s->colour);
    }
}

} // namespace

bool ShrShaderPathOn()
{
    return g_shaderPath;
}

void ShrResetShaderPath()
{
    g_shaderPath = true;
    g_probed = false;
}

void ShrBuildCell(ShrMap* s, ShrCell* cell)
{
    if (!s || !cell || !HaveEngine())
        return;
    const float r[4] = {s->rect[0] + float(cell->mapX) * SHR_CELL, s->rect[1] + float(cell->mapY) * SHR_CELL,
                        s->rect[0] + float(cell->mapX + 1) * SHR_CELL, s->rect[1] + float(cell->mapY + 1) * SHR_CELL};
    std::vector<HGrGeoset> geosets;
    std::vector<HGrMaterial> materials;
    std::vector<float> periods;
    for (ShrChain* c : s->chains) {
        if (c->bounds[2] < r[0] || c->bounds[0] > r[2] || c->bounds[3] < r[1] || c->bounds[1] > r[3])
            continue;
        ReadTextureSize(c);
        std::vector<ShrVertex> vertices;
        std::vector<uint16_t> indices;
        if (!ShrBuildStrip(*c, r, c->texWidth, c->texHeight, &vertices, &indices))
            continue;
        // The geoset takes both blocks over (flags 3).
        const size_t vertexBytes = vertices.size() * sizeof(ShrVertex), indexBytes = indices.size() * 2;
        void* vertexBlock = MEM_ALLOC(vertexBytes, 0);
        auto* indexBlock = static_cast<uint16_t*>(MEM_ALLOC(indexBytes, 0));
        std::memcpy(vertexBlock, vertices.data(), vertexBytes);
        std::memcpy(indexBlock, indices.data(), indexBytes);
        HGrGeoset g = GrGeosetCreate(uint32_t(vertices.size()), kStripFormat, vertexBlock, uint32_t(indices.size()),
                                     indexBlock, kIndexFlags);
        if (!g)
            continue;
        HGrMaterial m = ShoreMaterial(c->texture.c_str(), uint32_t(geosets.size()));
        if (!m) {
            HandleClose(g);
            continue;
        }
        geosets.push_back(g);
        materials.push_back(m);
        periods.push_back(c->frequency > 0.0f ? 1.0f / c->frequency : 0.0f);
    }
    if (!geosets.empty()) {
        HGrModel a = GrModelCreate(uint32_t(geosets.size()), geosets.data(), materials.data(), nullptr, nullptr);
        HGrModel b = a ? GrModelClone(a) : nullptr;
        if (a) {
            cell->models[0] = a;
            cell->models[1] = b;
            cell->periods = std::move(periods);
            for (HGrModel m : cell->models)
                if (m)
                    SetTranslation(m, 0.0f);
        }
    }
    for (HGrGeoset g : geosets)
        HandleClose(g);
    for (HGrMaterial m : materials)
        HandleClose(m);
}

void ShrReleaseCell(ShrMap*, ShrCell* cell)
{
    if (!cell)
        return;
    for (HGrModel& m : cell->models) {
        HandleCloseSafe(m);
        m = nullptr;
    }
    cell->periods.clear();
}

void ShrUpdate(ShrMap* s, float x, float y, float dt, float waterLevel)
{
    if (!s)
        return;
    ShrMoveWindow(s, x, y);
    s->clock += dt;
    for (ShrCell& c : s->cells)
        if (c.built)
            Animate(s, &c, waterLevel);
}

void ShrAddDrawModels(ShrMap* s, TArray<HGrModel>* list)
{
    if (!s || !list || !s->haveWindow)
        return;
    const uint32_t* grid = MapVisGetGrid(0, 4);
    if (!grid)
        return;
    // Level 4 holds 17 x 17 blocks of 3072 units, one word a row, the
    // camera's block at (8, 8); its rows count from the map's max-y edge,
    // the window's from its min-y edge.
    for (int32_t j = s->window[1]; j < s->window[3]; ++j) {
        for (int32_t i = s->window[0]; i < s->window[2]; ++i) {
            ShrCell* c = ShrWindowCell(s, i, j);
            if (!c || !c->built || !c->models[0])
                continue;
            const int32_t col = i - s->camCell[0] + kGridCentre, row = kGridCentre - (j - s->camCell[1]);
            if (col < 0 || row < 0 || col >= kGridSide || row >= kGridSide)
                continue;
            if (!(grid[row] & (1u << col)))
                continue;
            list->Add(c->models[0]);
            if (c->models[1])
                list->Add(c->models[1]);
        }
    }
}
