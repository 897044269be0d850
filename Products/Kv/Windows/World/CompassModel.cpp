// CompassModel: see the header.
#include "Products/Kv/Windows/World/CompassModel.h"

#include <atomic>
#include <cmath>
#include <string>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr uint32_t kTextureFlags = 16;
constexpr uint32_t kOps[3] = {7, 7, 14};
constexpr uint32_t kLayerFlags[3] = {2432, 2432, 1051008};
// Texture transform of each texture: the rose turns (0), the rest stay (1).
constexpr uint32_t kTransforms[3] = {1, 0, 1};
constexpr uint32_t kMaterialFlags = 992, kSort = 15;
constexpr uint32_t kRenderLayer = 6;
constexpr uint32_t kFaceContent = 5;
constexpr uint32_t kCentredCoords = 0;

// Shared by all instances, so a failed load is reported once per run and not at each new compass.
std::atomic<bool> g_logged{false};

std::u16string IdName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

} // namespace

void CompassFaceTurn(const Vec2& d)
{
    GrTransIdentity(GR_STACK_TEXTURE);
    // For direction (0, 1) these axes equal those of CompassFaceFixed, so the rose then lines up
    // with the other textures. The call overwrites the top of the texture stack; callers push
    // first and pop afterwards.
    GrTransLoadAxes(GR_STACK_TEXTURE, Vec4{d.y, d.x, 0, 0.5f}, Vec4{d.x, -d.y, 0, 0.5f}, Vec4{0, 0, 1, 0});
    GrTransScale(GR_STACK_TEXTURE, 0.5f, 0.5f, 0.5f);
}

void CompassFaceFixed()
{
    GrTransIdentity(GR_STACK_TEXTURE);
    GrTransLoadAxes(GR_STACK_TEXTURE, Vec4{1, 0, 0, 0.5f}, Vec4{0, -1, 0, 0.5f}, Vec4{0, 0, 1, 0});
    GrTransScale(GR_STACK_TEXTURE, 0.5f, 0.5f, 0.5f);
}

CompassModel::CompassModel(HFrame, const CompassRect& d) : disc(d)
{
    HGrTexture textures[3] = {};
    bool all = true;
    for (int i = 0; i < 3; ++i) {
        textures[i] = GrTextureLoad(IdName(COMPASS_FACE_FILES[i]).c_str(), kTextureFlags);
        // All three or nothing: one missing texture leaves the face without a material.
        all = all && textures[i] != nullptr;
    }
    HGrMaterial material =
        all ? GrMaterialCreate(3, textures, kOps, kLayerFlags, nullptr, kTransforms, kMaterialFlags, kSort) : nullptr;
    // Runs on both paths, so textures that did load are released when another failed.
    for (HGrTexture& t : textures) HandleCloseSafe(t);
    if (material == nullptr) {
        // exchange returns the earlier value, so only the first failure gets past the test.
        if (!g_logged.exchange(true))
            LogMsg(LOG_LEVEL_ERROR, "CompassModel: the compass face's textures did not load; no face is drawn");
        return;
    }
    // Texture coordinates -1..1 about the quad's middle: the transforms
    // below scale them by half about 0.5, so the whole texture covers the
    // quad and the rose turns about the compass's centre.
    const float rect[4] = {0, 0, 1, 1};
    model = GrBuildQuadModel(rect, kCentredCoords, 0, material);
    HandleClose(material);
    if (model == nullptr) return;
    GrModelSetLayer(model, kRenderLayer);
    GrTransPush(GR_STACK_TEXTURE);
    // Transform 1 is set once, here; Tick rewrites only transform 0, which kTransforms assigns to
    // the second texture.
    CompassFaceFixed();
    GrModelSetTexTransform(model, 1);
    GrTransPop(GR_STACK_TEXTURE, 1);
    SetDisc(d);
}

CompassModel::~CompassModel() { HandleCloseSafe(model); }

void CompassModel::SetDisc(const CompassRect& d)
{
    disc = d;
    if (model == nullptr) return;
    // The width serves for both axes and y1 is not read, so the disc is taken to be square.
    const float s = d.x1 - d.x0;
    GrTransPush(GR_STACK_MODEL);
    GrTransIdentity(GR_STACK_MODEL);
    // Maps the unit quad onto the disc: with {10, 20, 138, 148}, s is 128 and corner (1, 1) lands
    // on (138, 148).
    GrTransLoadAxes(GR_STACK_MODEL, Vec4{s, 0, 0, d.x0}, Vec4{0, s, 0, d.y0}, Vec4{0, 0, s, 0});
    GrModelSetTransform(model, 0);
    GrTransPop(GR_STACK_MODEL, 1);
}

void CompassModel::Build(HFrame f)
{
    if (model != nullptr) FrAddModels(f, 1, &model, kFaceContent);
}

// Only the direction matters; the face stays in place as the player moves.
void CompassModel::Tick(const Vec2&, const Vec2& d, float)
{
    if (model == nullptr) return;
    GrTransPush(GR_STACK_TEXTURE);
    CompassFaceTurn(d);
    GrModelSetTexTransform(model, 0);
    GrTransPop(GR_STACK_TEXTURE, 1);
}
