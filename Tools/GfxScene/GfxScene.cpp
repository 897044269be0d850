// The reference scene (see GfxScene.h): made once, drawn frame after frame.
// The camera's projection and view are snapshotted into the 3-D models when
// they are made, the screen-space projection of the text into the text
// model, so a frame only updates post-processing, renders and ends.
#include "Tools/GfxScene/GfxScene.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/PostProc.h"

using namespace gfxscene;

namespace {

// Layer flag of the lit materials: the texture is modulated by the vertex
// colour, which the hardware lights make (the definition is then lit).
constexpr uint32_t kLitLayer = GR_LAYER_MODULATE | GR_LAYER_VERTEX_COLOUR;
constexpr uint32_t kModelCount = 4;

// The RGB 565 colours of the texture's blocks: the first colour of block
// (bx, by) comes from the first list, the second from the other.
constexpr uint16_t kFirst[4] = {0xF800, 0x07E0, 0x001F, 0xFFE0};
constexpr uint16_t kSecond[4] = {0xFFFF, 0x0000, 0xF81F, 0x07FF};

uint32_t Expand565(uint16_t c)
{
    const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

}   // namespace

struct GfxScene {
    GfxSceneOptions options;
    HGrModel models[kModelCount] = {};   // box, disc, text, quad
    HGrGeoset boxGeoset = nullptr;
    HGrTexture boxTexture = nullptr;
    HGrMaterial boxMaterial = nullptr, discMaterial = nullptr, quadMaterial = nullptr;
    HGrDynaset quad = nullptr;
    HGrFont font = nullptr;
    HGrLightZone zone = nullptr;
    HGrLight sun = nullptr, lamp = nullptr;
    bool postProcessing = false;
};

uint32_t GfxSceneTexel(uint32_t x, uint32_t y)
{
    const uint32_t bx = x / 4, by = y / 4;
    const bool first = (x % 4) + (y % 4) < 4;
    return Expand565(first ? kFirst[(bx + 2 * by) % 4] : kSecond[(bx + by) % 4]);
}

namespace {

Vec3 V(const float* p)
{
    return {p[0], p[1], p[2]};
}

// The box's texture: the generated image converted to DXT1 by the image
// library, one level.
HGrTexture MakeBoxTexture()
{
    const ImgSize size = {kTextureSize, kTextureSize};
    uint8_t** argb = GrImageAlloc(IMG_FORMAT_ARGB_8888, &size, 1, nullptr);
    uint8_t** dxt = GrImageAlloc(IMG_FORMAT_DXT1, &size, 1, nullptr);
    if (argb == nullptr || dxt == nullptr) {
        GrImageFree(argb);
        GrImageFree(dxt);
        return nullptr;
    }
    for (uint32_t y = 0; y < kTextureSize; ++y)
        for (uint32_t x = 0; x < kTextureSize; ++x) {
            const uint32_t texel = GfxSceneTexel(x, y);
            std::memcpy(argb[0] + (size_t(y) * kTextureSize + x) * 4, &texel, 4);
        }
    GrImageBlt(dxt, nullptr, IMG_FORMAT_DXT1, argb, nullptr, IMG_FORMAT_ARGB_8888, &size, 1, 0);
    GrImageFree(argb);
    HGrTexture texture = GrTextureCreateFromImage(dxt, IMG_FORMAT_DXT1, &size, 1, GR_TEX_SINGLE_LEVEL);
    GrImageFree(dxt);
    return texture;
}

// The disc's placement: turned a quarter about x (its face from -z to -y),
// then moved to its centre.
GrMatrix DiscPlacement()
{
    GrMatrix m{};
    m.m[0][0] = 1.0f;
    m.m[1][2] = 1.0f;
    m.m[2][1] = -1.0f;
    m.m[0][3] = kDiscCentre[0];
    m.m[1][3] = kDiscCentre[1];
    m.m[2][3] = kDiscCentre[2];
    m.flags = GR_MATRIX_ROTATION;
    return m;
}

// The quad's four vertices (position and one texture set) and two triangles,
// wound like the builders' faces, so that the camera sees their front.
bool FillQuad(HGrDynaset quad)
{
    struct Vertex {
        float x, y, z, u, v;
    };
    auto* v = static_cast<Vertex*>(GrDynasetLockVertices(quad, 4));
    if (v == nullptr)
        return false;
    const float x0 = kQuadRect[0], z0 = kQuadRect[1], x1 = kQuadRect[2], z1 = kQuadRect[3];
    v[0] = {x0, kQuadY, z0, 0, 1};
    v[1] = {x1, kQuadY, z0, 1, 1};
    v[2] = {x1, kQuadY, z1, 1, 0};
    v[3] = {x0, kQuadY, z1, 0, 0};
    const Vec3 lo = {x0, kQuadY, z0}, hi = {x1, kQuadY, z1};
    GrDynasetUnlockVertices(quad, &lo, &hi);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    GrDynasetSetIndices(quad, 6, indices);
    return true;
}

bool Build(GfxScene* s)
{
    const float width = float(s->options.width), height = float(s->options.height);

    // Lights: one zone with a partition, a directional light with an ambient
    // colour and a point light of finite range.
    s->zone = GrLightZoneCreate(0);
    if (s->zone == nullptr)
        return false;
    GrLightZoneSetBounds(s->zone, GrRectF{kZoneRect[0], kZoneRect[1], kZoneRect[2], kZoneRect[3]}, kZoneCells);
    s->sun = GrLightCreateInZone(s->zone, GR_LIGHT_DIRECTIONAL, kSunColour, 1.0f);
    s->lamp = GrLightCreateInZone(s->zone, GR_LIGHT_POINT, kLampColour, 1.0f);
    if (s->sun == nullptr || s->lamp == nullptr)
        return false;
    GrLightSetAltColor(s->sun, kAmbientColour, 1.0f);
    GrLightSetDirection(s->sun, V(kSunDirection), 0);
    GrLightSetRange(s->lamp, 0.0f, kLampRange);
    GrLightSetPosition(s->lamp, V(kLampPosition), 0);
    GrLightEnable(s->sun);
    GrLightEnable(s->lamp);

    // The box.
    s->boxTexture = MakeBoxTexture();
    s->boxGeoset = GrBuildBoxGeoset(kBoxMin, kBoxMax);
    if (s->boxTexture == nullptr || s->boxGeoset == nullptr)
        return false;
    const uint32_t opaque = 0;
    s->boxMaterial = GrMaterialCreate(1, &s->boxTexture, &opaque, &kLitLayer, nullptr, nullptr, 0, 0);
    HGrTexture discTexture = GrBuildSolidTexture(&kDiscColour);
    if (discTexture == nullptr)
        return false;
    s->discMaterial = GrMaterialCreate(1, &discTexture, &opaque, &kLitLayer, nullptr, nullptr, 0, 0);
    HandleClose(discTexture);
    s->quadMaterial = GrBuildSolidMaterial(&kQuadColour);
    if (s->boxMaterial == nullptr || s->discMaterial == nullptr || s->quadMaterial == nullptr)
        return false;
    s->models[0] = GrModelCreate(1, &s->boxGeoset, &s->boxMaterial, nullptr, nullptr);

    // The disc, built facing down at the origin and placed by its transform.
    const float origin[3] = {0, 0, 0};
    s->models[1] = GrBuildDiscModel(origin, kDiscSegments, kDiscRadius, 1, s->discMaterial);
    if (s->models[0] == nullptr || s->models[1] == nullptr)
        return false;
    const GrMatrix placement = DiscPlacement();
    GrTransPush(GR_STACK_MODEL);
    GrTransLoad(GR_STACK_MODEL, &placement);
    GrModelSetTransform(s->models[1], 0);
    GrTransPop(GR_STACK_MODEL, 1);

    // The translucent quad of a dynamic vertex set.
    s->quad = GrDynasetCreate(GrFvf(GR_FVF_POSITION | GR_FVF_TEX0), 0);
    if (s->quad == nullptr || !FillQuad(s->quad))
        return false;
    s->models[3] = GrModelCreate(1, &s->quad, &s->quadMaterial, nullptr, nullptr);
    if (s->models[3] == nullptr)
        return false;

    // A model's transforms start zeroed: the box and the quad stand where
    // their vertices are.
    GrTransPush(GR_STACK_MODEL);
    GrTransIdentity(GR_STACK_MODEL);
    GrModelSetTransform(s->models[0], 0);
    GrModelSetTransform(s->models[3], 0);
    GrTransPop(GR_STACK_MODEL, 1);

    // The camera for the 3-D models.
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_VIEW);
    // The projection calls multiply onto the top: start from the identity.
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransPerspective(GR_STACK_PROJECTION, kFieldOfView, kFar);
    GrTransLookAt(GR_STACK_VIEW, V(kEye), V(kTarget), {0, 0, 1});
    const HGrModel world[3] = {s->models[0], s->models[1], s->models[3]};
    GrModelsAttachView(3, world);
    GrModelsSetLightZone(3, world, s->zone);
    GrTransPop(GR_STACK_VIEW, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);

    // The text, laid out on a 256-wide screen and scaled with the width.
    s->font = GrFontCreateBuiltin();
    if (s->font == nullptr)
        return false;
    const float k = width / 256.0f;
    const float textOrigin[2] = {kTextX * k, kTextBottom * k};
    const float clip[4] = {0, 0, width, height};
    s->models[2] = GrFontBuildModel(s->font, kText, -1, kTextHeight * k, textOrigin, clip, &kTextColour, 0);
    if (s->models[2] == nullptr)
        return false;
    const GrRectF screen = {0, 0, width, height};
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_VIEW);
    GrTransPush(GR_STACK_MODEL);
    GrTransOrtho(GR_STACK_PROJECTION, &screen, 1.0f);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransIdentity(GR_STACK_MODEL);
    GrModelAttachView(s->models[2]);
    GrTransPop(GR_STACK_MODEL, 1);
    GrTransPop(GR_STACK_VIEW, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);

    for (uint32_t m = 0; m < kModelCount; ++m)
        GrModelSetTag(s->models[m], m + 1);

    // Post-processing: bloom and a tint, the chain faded in.
    if (s->options.postProcessing) {
        PostProcInit();
        PostProcReset();
        // One update of no time with nothing active puts every result at
        // its default (the tint colour included, which a reset keeps).
        PostProcUpdate(0.0f);
        PostProcSetBloom(kBloom);
        PostProcSetTint(kTintColour, kTintStrength, kTintSaturation);
        PostProcFadeIn(kFadeSeconds);
        s->postProcessing = true;
    }
    return true;
}

}   // namespace

GfxScene* GfxSceneCreate(const GfxSceneOptions& options)
{
    auto* scene = new GfxScene;
    scene->options = options;
    if (!Build(scene)) {
        LogMsg(LOG_LEVEL_ERROR, "GfxScene: the scene could not be made\n");
        GfxSceneDestroy(scene);
        return nullptr;
    }
    return scene;
}

void GfxSceneDraw(GfxScene* scene)
{
    if (scene->postProcessing)
        PostProcUpdate(kFrameSeconds);
    PostProcRender(kModelCount, scene->models, 0, nullptr, 1, &kClearColour);
}

void GfxSceneFrame(GfxScene* scene)
{
    GfxSceneDraw(scene);
    GrDeviceEndFrame(nullptr);
}

void GfxSceneDestroy(GfxScene* scene)
{
    if (scene == nullptr)
        return;
    if (scene->postProcessing)
        PostProcShutdown();
    // Models first: they hold the geometry and the materials.
    for (HGrModel& model : scene->models)
        HandleCloseSafe(model);
    for (HHandle h : {HHandle(scene->quad), HHandle(scene->boxGeoset), HHandle(scene->boxMaterial),
                      HHandle(scene->discMaterial), HHandle(scene->quadMaterial), HHandle(scene->boxTexture),
                      HHandle(scene->font), HHandle(scene->sun), HHandle(scene->lamp), HHandle(scene->zone)})
        HandleCloseSafe(h);
    delete scene;
}
