// Post-processing targets, pass models and the render entry.

#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Gr/PostProcData.h"
#include "Engine/Gr/PostProcInt.h"

namespace {

// Device states read here.
constexpr uint32_t kStateMultisample = GR_STATE_MULTISAMPLE;
constexpr uint32_t kStateQuality = GR_STATE_MATERIAL_LEVEL;
constexpr uint32_t kStateWidth = GR_STATE_WIDTH;
constexpr uint32_t kStateHeight = GR_STATE_HEIGHT;
constexpr uint32_t kStateCaps = GR_STATE_CAPS;
constexpr uint32_t kStateVideoMemory = GR_STATE_VIDEO_MEMORY;

// PostProcInit compares the masked caps with this whole value, so a device that has just some of
// these bits does not qualify.
constexpr uint32_t kCapsRequired = 0x10000 | 0x800 | 0x4000;
constexpr uint32_t kCapsRefused = 0x80;
constexpr uint32_t kMinVideoMemory = 0x2000000;
constexpr uint32_t kPassMaterialFlags = 992;
// Slot 0 stays null, and a null texture makes GrDeviceSetRenderTarget select the back buffer. As
// the second source of RunPass the same value means that there is no second source.
constexpr uint32_t kBackBuffer = 0;
constexpr uint32_t kTargets = 5;
constexpr uint32_t kPassSlots = 13;
// MakeGrid's index offsets 40 and 41 and its reserve of 9126 are worked out from this value and
// change with it. The vertex count, 40 * 40 = 1600, has to stay within 16-bit indices.
constexpr uint32_t kGridSide = 40;

// Entries pair by position with kConstantNames and index State::constants, so a new one goes to
// the same place in the name list.
enum Constant : uint32_t {
    C_BLOOM_AMOUNT,
    C_BLUR_PARAMS,
    C_DISTORT_AFT,
    C_MOTION_BLUR,
    C_LEVELS,
    C_SATURATION,
    C_SCREEN_DIMS_INV,
    C_TINT_COLOUR,
    C_TINT_COLOUR_COMP,
    C_TRANSFER_AMOUNT,
    C_COUNT,
};
const char* const kConstantNames[C_COUNT] = {"BloomAmount", "BlurParams", "DistortAFT", "MotionBlur", "Levels",
                                              "PostProcSaturation", "ScreenDimsInv", "PostProcTintColor",
                                              "PostProcTintColorComp", "TransferAmount"};

// A cached pass model together with the inputs it was built from. RunPass compares these fields
// with what it needs now and refits the model when one differs. The model handle is owned here;
// the two textures are borrowed from Targets and kept for the comparison.
struct PassSlot {
    const uint8_t* data = nullptr;
    HGrModel model = nullptr;
    uint32_t kind = 0;
    HGrTexture first = nullptr;
    HGrTexture second = nullptr;
};

// The render targets and the conditions they were made under. Slots 1 and 2 are a quarter of the
// back buffer's width and height, slots 3 and 4 are full size.
struct Targets {
    // Once set it makes MakeTargets fail at once, until PostProcInit or PostProcShutdown puts a
    // fresh record in place.
    uint32_t disabled = 0;
    uint32_t width = 0, height = 0;
    HGrTexture slots[kTargets] = {};
    // The device's reset count when the targets were last made or validated; a different count
    // means their surfaces must be checked again.
    uint32_t resetCount = 0;
    // Bit n asks for slot n: 0xE = binary 1110 asks for slots 1, 2 and 3 and leaves slot 4 null.
    uint32_t request = 0;
    bool made = false;   // the slots hold targets of width x height
};

struct State {
    uint32_t initialised = 0;
    uint32_t constants[C_COUNT] = {};
    Targets targets;
    HGrGeoset quad = nullptr;
    HGrGeoset grid = nullptr;
    PassSlot passes[kPassSlots];
    HGrModel fallback = nullptr;
    // Mirrors the target bound on the device so that SetTarget can skip a repeated bind. Code that
    // binds a target directly, as Validate does, must bring it up to date.
    uint32_t currentTarget = kBackBuffer;
};
State g_state;

// Leaves size, request and disabled alone, so a record switched off by a failure stays off after
// its targets are gone.
void ReleaseTargets(Targets* t)
{
    for (HGrTexture& slot : t->slots) {
        HandleCloseSafe(slot);
        slot = nullptr;
    }
    t->made = false;
}

void SetTarget(uint32_t slot)
{
    if (g_state.currentTarget == slot)
        return;
    g_state.currentTarget = slot;
    // The scene target is cleared with depth and drawn with depth testing,
    // so it asks for a depth buffer as the back buffer does.
    GrDeviceSetRenderTarget(nullptr, g_state.targets.slots[slot], slot == kBackBuffer || slot == 3 ? 1 : 0);
}

// Tests whether the device can really draw into the targets: each one present is bound and
// flushed, and a failed flush ends the test.
bool Validate(Targets* t)
{
    static const uint32_t order[4] = {3, 4, 1, 2};
    bool ok = true;
    for (uint32_t slot : order) {
        if (t->slots[slot] == nullptr)
            continue;
        // Work already queued goes out before the switch, so the result of the second flush speaks
        // for this target.
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, t->slots[slot], 0);
        if (!GrDeviceFlush(nullptr)) {
            ok = false;
            break;
        }
    }
    // Runs after a failure too, so the back buffer is bound whatever the outcome. The bind
    // bypasses SetTarget, hence the update of currentTarget.
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    g_state.currentTarget = kBackBuffer;
    return ok;
}

// Makes (or keeps) the targets for the back buffer's size; false when they
// cannot be had. A failed make or validation disables the record for good.
bool MakeTargets()
{
    Targets* const t = &g_state.targets;
    if (t->disabled)
        return false;
    const uint32_t reset = GrDeviceGetResetCount(nullptr);
    const uint32_t w = GrDeviceGetState(nullptr, kStateWidth);
    const uint32_t h = GrDeviceGetState(nullptr, kStateHeight);
    bool ok = true;
    // Three cases: same size and same reset count returns at once, which is the usual frame; same
    // size after a reset validates the existing targets; a new size or targets not yet made go
    // through the making below.
    if (t->made && w == t->width && h == t->height) {
        if (reset == t->resetCount)
            return true;
        ok = Validate(t);
        if (ok)
            t->resetCount = reset;
    } else {
        t->width = w;
        t->height = h;
        t->resetCount = reset;
        t->made = false;
        // A zero-size back buffer has no targets; the size is not taken as made.
        if (w == 0 || h == 0)
            return false;
        t->slots[0] = nullptr;
        // Whole-number division: a 1366 x 768 back buffer gives quarter targets of 341 x 192.
        // ScreenDimsInv and the blur passes divide the same way and must agree with this.
        const ImgSize full = {w, h}, quarter = {w / 4, h / 4};
        struct Want {
            uint32_t bit, slot;
            const ImgSize* size;
        };
        for (const Want& want : {Want{0x8, 3, &full}, Want{0x10, 4, &full}, Want{0x2, 1, &quarter},
                                 Want{0x4, 2, &quarter}}) {
            if (!(t->request & want.bit))
                continue;
            // Resizing keeps the handle, so the pass models built on it still match in RunPass and
            // need no new material.
            if (t->slots[want.slot] != nullptr)
                GrTextureResizeTarget(t->slots[want.slot], want.size, IMG_FORMAT_XRGB_8888);
            else
                t->slots[want.slot] = GrTextureCreateTargetEx(want.size, IMG_FORMAT_XRGB_8888, 1);
            if (t->slots[want.slot] == nullptr)
                ok = false;
        }
        if (ok) {
            GrDeviceApplySettings(nullptr);
            // Read again because applying the settings may itself reset the device; with the older
            // count the next frame would validate the targets a second time.
            t->resetCount = GrDeviceGetResetCount(nullptr);
            // New targets are validated like targets after a reset: the
            // back end makes their surfaces only now, and a device out of
            // video memory must turn post-processing off at once rather
            // than draw every frame into targets it does not have.
            ok = Validate(t);
            t->made = ok;
        }
    }
    if (!ok) {
        // Logged once per record, since disabled makes later calls return before they get here.
        LogMsg(LOG_LEVEL_ERROR, "Post-processing render targets could not be made; post-processing is off");
        t->disabled = 1;
        ReleaseTargets(t);
    }
    return ok;
}

HGrGeoset MakeQuad()
{
    const float v[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // Two triangles that share the edge from vertex 1 to vertex 2; MakeGrid splits its cells in
    // the same order.
    const uint16_t i[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, 1, v, 6, i, 0);
}

HGrGeoset MakeGrid()
{
    std::vector<float> v;
    v.reserve(kGridSide * kGridSide * 3);
    for (uint32_t j = 0; j < kGridSide; ++j)
        for (uint32_t i = 0; i < kGridSide; ++i) {
            // Dividing by 39 rather than 40 puts the last column and row exactly at 1, so the grid
            // covers the same unit square as the quad.
            v.push_back(static_cast<float>(i) / (kGridSide - 1));
            v.push_back(static_cast<float>(j) / (kGridSide - 1));
            v.push_back(0);
        }
    std::vector<uint16_t> idx;
    // 39 x 39 cells of six indices each: 1521 * 6 = 9126.
    idx.reserve(9126);
    for (uint32_t j = 0; j + 1 < kGridSide; ++j)
        for (uint32_t i = 0; i + 1 < kGridSide; ++i) {
            // The cell's first corner. For the last cell, i = j = 38, d is 38 * 40 + 38 = 1558 and
            // d + 41 is 1599, the last of the 1600 vertices.
            const uint16_t d = static_cast<uint16_t>(j * kGridSide + i);
            for (uint16_t k : {d, uint16_t(d + 1), uint16_t(d + 40), uint16_t(d + 40), uint16_t(d + 1),
                               uint16_t(d + 41)})
                idx.push_back(k);
        }
    return GrGeosetCreate(kGridSide * kGridSide, 1, v.data(), static_cast<uint32_t>(idx.size()), idx.data(), 0);
}

// Full-screen models are drawn under the orthographic projection of the
// unit square with identity view and model transforms.
void AttachScreenView(HGrModel model)
{
    const GrRectF unit = {0, 0, 1, 1};
    // Changing stack 0 or 1 drops the current view snapshot, so GrModelAttachView below gets one
    // built from these transforms. The attach must therefore come before the pops, which give the
    // caller its own transforms back.
    GrTransPush(0);
    GrTransOrtho(0, &unit, 1.0f);
    GrTransPush(1);
    GrTransIdentity(1);
    GrTransPush(2);
    GrTransIdentity(2);
    // A model's transforms start zeroed: the pass quads and the fallback
    // quad stand where their vertices are.
    GrModelSetTransform(model, 0);
    GrModelAttachView(model);
    GrTransPop(2, 1);
    GrTransPop(1, 1);
    GrTransPop(0, 1);
}

void SetConstant(Constant c, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    GrDeviceSetConstant(nullptr, g_state.constants[c], v);
}

// Gives the size of one texel of the source slot: slot 3 at 1366 x 768 yields 1/1366 and 1/768,
// slot 1 yields 1/341 and 1/192.
void ScreenDimsInv(uint32_t source)
{
    const ImgSize size = source == 1 || source == 2 ? ImgSize{g_state.targets.width / 4, g_state.targets.height / 4}
                                                    : ImgSize{g_state.targets.width, g_state.targets.height};
    SetConstant(C_SCREEN_DIMS_INV, 1.0f / static_cast<float>(size.width), 1.0f / static_cast<float>(size.height), 0, 0);
}

// Draws pass into the destination slot from one or two source slots.
void RunPass(uint32_t pass, uint32_t first, uint32_t second, uint32_t destination)
{
    const PostProcPass& data = g_postProcPasses[pass];
    PassSlot& slot = g_state.passes[data.slot];
    HGrTexture a = g_state.targets.slots[first];
    HGrTexture b = second != kBackBuffer ? g_state.targets.slots[second] : nullptr;
    ED_ASSERT(a != nullptr);
    if (a == nullptr)
        return;
    // The pass data is compared by address, the textures by handle. A match reuses the model as it
    // is, so a steady frame creates no materials.
    if (slot.model == nullptr || slot.data != data.bytes || slot.kind != data.geometry || slot.first != a ||
        slot.second != b) {
        const HGrTexture textures[2] = {a, b};
        HGrMaterial material = GrMaterialCreateFromData(data.size, data.bytes, b != nullptr ? 2 : 1, textures, 0,
                                                        nullptr, kPassMaterialFlags);
        HGrGeoset geometry = data.geometry == 1 ? g_state.grid : g_state.quad;
        // An existing model is refitted in place: the material is replaced each time, the geoset
        // just when the pass changes between quad and grid.
        if (slot.model != nullptr) {
            GrModelSetAllMaterials(slot.model, material);
            if (slot.kind != data.geometry)
                GrModelSetGeoset(slot.model, 0, geometry);
        } else {
            slot.model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        }
        HandleCloseSafe(material);
        slot.data = data.bytes;
        slot.kind = data.geometry;
        slot.first = a;
        slot.second = b;
    }
    const PostProcResults& r = *PostProcGetResults();
    // Maps 0..1 onto 0.008..0.988, so an amount of 0 still gives a small positive constant and 0.5
    // gives 0.498. Saturation is mapped the same way.
    const float bloom = r.bloomAmount * 0.98f + 0.008f;
    const float saturation = r.tint[1] * 0.98f + 0.008f;
    switch (pass) {
    case POSTPROC_PASS_COPY:
    case POSTPROC_PASS_DOWNSAMPLE:
        ScreenDimsInv(first);
        break;
    case POSTPROC_PASS_BLUR_H:
    case POSTPROC_PASS_BLUR_V: {
        const bool quarter = first == 1 || first == 2;
        const float w = static_cast<float>(quarter ? g_state.targets.width / 4 : g_state.targets.width);
        const float h = static_cast<float>(quarter ? g_state.targets.height / 4 : g_state.targets.height);
        // Both blur directions get the same texel steps; the pass data has to tell them apart.
        SetConstant(C_BLUR_PARAMS, 1.0f / w, 1.0f / h, 0, 1.0f);
        break;
    }
    case POSTPROC_PASS_MOTION:
        // With motion[1] = 1 the first two components are 0 and 1, with motion[1] = 2 they are 0.5
        // and 0. motion[0] passes through as the fourth.
        SetConstant(C_MOTION_BLUR, (r.motion[1] - 1) / 2, 2 - r.motion[1], 0, r.motion[0]);
        break;
    default:
        // The composing passes build on each other: each sets bloom, all but the plain and variant
        // bloom add saturation, tint and distortion add the tint colours, and distortion adds its
        // own constant.
        SetConstant(C_BLOOM_AMOUNT, bloom, bloom, bloom, bloom);
        if (pass == POSTPROC_PASS_BLOOM_SATURATION || pass == POSTPROC_PASS_BLOOM_TINT ||
            pass == POSTPROC_PASS_DISTORTION)
            SetConstant(C_SATURATION, saturation, saturation, saturation, saturation);
        if (pass == POSTPROC_PASS_BLOOM_TINT || pass == POSTPROC_PASS_DISTORTION) {
            const float* c = r.tintColour;
            SetConstant(C_TINT_COLOUR, c[0], c[1], c[2], r.tint[0]);
            SetConstant(C_TINT_COLOUR_COMP, 1 - c[0], 1 - c[1], 1 - c[2], r.tint[0]);
        }
        // fade scales the first component, so a fade of 0 takes it to zero; the second is in units
        // of pi, 0.5 giving about 1.571.
        if (pass == POSTPROC_PASS_DISTORTION)
            SetConstant(C_DISTORT_AFT, r.fade * r.distortion[0], r.distortion[1] * 3.14159265f, r.phase, 0);
        break;
    }
    SetTarget(destination);
    AttachScreenView(slot.model);
    GrDeviceRender(nullptr, 1, &slot.model, 0);
    // The draw is flushed here because the next pass may read this destination as its source.
    GrDeviceFlush(nullptr);
}

void ReleasePasses()
{
    for (PassSlot& slot : g_state.passes) {
        HandleCloseSafe(slot.model);
        slot = PassSlot{};
    }
}

// Stands in for the bloom when no pass can run: a grey full-screen quad joins the scene's model
// list. The model is made on first use and kept until PostProcShutdown; if it cannot be made, the
// list stays as it was and the next call tries again.
void DrawFallback(std::vector<HGrModel>* scene, float bloomAmount, uint32_t variant)
{
    if (g_state.fallback == nullptr) {
        const uint32_t white = 0xFFFFFFFFu;
        HGrTexture texture = GrBuildSolidTexture(&white);
        const uint32_t op = 14, layerFlags = 26;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 992, 15);
        const float rect[4] = {0, 0, 1, 1};
        g_state.fallback = GrBuildQuadModel(rect, 1, 0, material);
        HandleCloseSafe(material);
        HandleCloseSafe(texture);
        if (g_state.fallback == nullptr)
            return;
    }
    const uint32_t c = PostProcGreyOf(bloomAmount, variant);
    // The grey fills all four bytes of the colour: 191 = 0xBF gives 0xBFBFBFBF.
    GrModelSetColor(g_state.fallback, c << 24 | c << 16 | c << 8 | c);
    AttachScreenView(g_state.fallback);
    scene->push_back(g_state.fallback);
}

}  // namespace

uint32_t PostProcGreyOf(float bloomAmount, uint32_t variant)
{
    // An amount of 0 gives 128. An amount of 1 gives floor(63.75 + 128) = 191, or floor(31.875 +
    // 128) = 159 for the variant. Larger amounts stop at 255, and negative ones at 0.
    const double grey = std::floor((variant ? 0.125 : 0.25) * bloomAmount * 255.0 + 128.0);
    return static_cast<uint32_t>(grey > 255.0 ? 255.0 : (grey < 0.0 ? 0.0 : grey));
}

void PostProcInit()
{
    PostProcResults* const r = PostProcResultsMutable();
    const uint32_t caps = GrDeviceGetState(nullptr, kStateCaps);
    const uint32_t memory = GrDeviceGetState(nullptr, kStateVideoMemory);
    const bool qualifies = (caps & kCapsRequired) == kCapsRequired && !(caps & kCapsRefused) &&
                           memory >= kMinVideoMemory && PostProcPassDataPresent();
    // All or nothing: PostProcRender masks its effect flags with this, so on a device that does
    // not qualify it takes the plain path and asks for no targets.
    r->enabledMask = qualifies ? 0xFFFFFFFFu : 0;
    if (qualifies) {
        g_state.quad = MakeQuad();
        g_state.grid = MakeGrid();
        g_state.targets = Targets{};
        g_state.targets.request = 0xE;
        // The result can be ignored: a failure is kept in the record, and PostProcRender calls
        // MakeTargets again before it uses the targets.
        MakeTargets();
        for (uint32_t c = 0; c < C_COUNT; ++c)
            g_state.constants[c] = GrMatConstRegisterVector(kConstantNames[c]);
    }
    // Set on a device that does not qualify as well; it tells that PostProcInit has run, not that
    // effects are available.
    g_state.initialised = 1;
}

void PostProcShutdown()
{
    // The pass models go first, ahead of the geosets and textures they were built from.
    ReleasePasses();
    HandleCloseSafe(g_state.quad);
    HandleCloseSafe(g_state.grid);
    g_state.quad = nullptr;
    g_state.grid = nullptr;
    ReleaseTargets(&g_state.targets);
    g_state.targets = Targets{};
    PostProcReset();
    PostProcResultsMutable()->enabledMask = 0;
    g_state.initialised = 0;
    HandleCloseSafe(g_state.fallback);
    g_state.fallback = nullptr;
    g_state.currentTarget = kBackBuffer;
}

uint32_t PostProcIsInitialized()
{
    return g_state.initialised;
}

// Gives null for slot 0, for an index out of range and for a target not made. The handle stays
// owned by this module, which closes it in ReleaseTargets.
HGrTexture PostProcGetTarget(uint32_t index)
{
    return index < kTargets ? g_state.targets.slots[index] : nullptr;
}

void PostProcRender(uint32_t sceneCount, const HGrModel* sceneModels, uint32_t distortionCount,
                    const HGrModel* distortionModels, uint32_t clearDepth, const uint32_t* clearColour)
{
    const PostProcResults& r = *PostProcGetResults();
    const uint32_t debugMode = GrDeviceGetDebugMode(nullptr);
    uint32_t flags = r.frameFlags;
    if (distortionCount > 0 && distortionModels != nullptr)
        flags |= POSTPROC_DISTORTION;
    // Targets are asked for just when an enabled effect is wanted, so a frame without effects does
    // not create them. If they cannot be had, the whole frame falls back to the plain path.
    if (GrDeviceGetState(nullptr, kStateQuality) == 0 || debugMode > 1)
        flags = 0;
    else if ((flags & r.enabledMask) != 0 && !MakeTargets())
        flags = 0;
    else
        flags &= r.enabledMask;
    const uint32_t clearFlags = clearDepth ? 3 : 2;
    // A copy, so that DrawFallback can append its quad without touching the caller's array.
    std::vector<HGrModel> scene(sceneModels, sceneModels + sceneCount);

    // The plain path binds no target: the back buffer is still bound, as MakeTargets and the end
    // of each full frame leave it. Distortion models are not drawn on this path.
    if (flags == 0) {
        if (r.bloomAmount > 0.0f && debugMode <= 1)
            DrawFallback(&scene, r.bloomAmount, r.bloomVariant);
        GrDeviceClear(nullptr, clearFlags, clearColour);
        if (!scene.empty())
            GrDeviceRender(nullptr, static_cast<uint32_t>(scene.size()), scene.data(), 0);
        GrDeviceFlush(nullptr);
        return;
    }

    // Here the scene is drawn to the back buffer and then copied to slot 3; otherwise it goes
    // straight into slot 3. Either way slot 3 holds the scene for the passes below.
    if (GrDeviceGetState(nullptr, kStateMultisample) != 0 || (flags & POSTPROC_MOTION_BLUR)) {
        SetTarget(kBackBuffer);
        GrDeviceClear(nullptr, clearFlags, clearColour);
        if (!scene.empty())
            GrDeviceRender(nullptr, static_cast<uint32_t>(scene.size()), scene.data(), 0);
        GrDeviceFlush(nullptr);
        // Must run before the copy: slot 3 still holds an earlier frame's image, which this pass
        // draws over the new scene. The copy then stores the blended result for the next frame.
        if (flags & POSTPROC_MOTION_BLUR)
            RunPass(POSTPROC_PASS_MOTION, 3, kBackBuffer, kBackBuffer);
        GrDeviceCopyToTexture(nullptr, g_state.targets.slots[3]);
    } else {
        SetTarget(3);
        GrDeviceClear(nullptr, clearFlags, clearColour);
        if (!scene.empty())
            GrDeviceRender(nullptr, static_cast<uint32_t>(scene.size()), scene.data(), 0);
        GrDeviceFlush(nullptr);
    }

    if (flags & (POSTPROC_BLOOM | POSTPROC_TINT)) {
        // The scene shrinks into slot 1, then two rounds of blur go from 1 to 2 and back, so the
        // result ends in slot 1, where the composing pass reads it as its second source.
        RunPass(POSTPROC_PASS_DOWNSAMPLE, 3, kBackBuffer, 1);
        RunPass(POSTPROC_PASS_BLUR_H, 1, kBackBuffer, 2);
        RunPass(POSTPROC_PASS_BLUR_V, 2, kBackBuffer, 1);
        RunPass(POSTPROC_PASS_BLUR_H, 1, kBackBuffer, 2);
        RunPass(POSTPROC_PASS_BLUR_V, 2, kBackBuffer, 1);
        uint32_t compose;
        // Distortion comes before tint, and nothing is lost by that, since RunPass gives the
        // distortion pass the saturation and tint constants too.
        if (r.parameterFlags & POSTPROC_DISTORTION) {
            compose = POSTPROC_PASS_DISTORTION;
        } else if (flags & POSTPROC_TINT) {
            // The tint passes have no variant form: a tint (a map's
            // environment gives one) over a scene that asked for the variant
            // bloom (the pre-game scene does) composes with the tint pass,
            // whose bloom is the plain one.
            compose = r.tint[0] > 0.0f ? POSTPROC_PASS_BLOOM_TINT : POSTPROC_PASS_BLOOM_SATURATION;
        } else {
            compose = r.bloomVariant ? POSTPROC_PASS_BLOOM_VARIANT : POSTPROC_PASS_BLOOM;
        }
        RunPass(compose, 3, 1, kBackBuffer);
    } else if (flags & POSTPROC_DISTORTION) {
        // Without a composing pass the scene may exist in slot 3 alone, so it is copied to the
        // back buffer. A frame with motion blur alone needs no such step, being drawn there
        // already.
        RunPass(POSTPROC_PASS_COPY, 3, kBackBuffer, kBackBuffer);
    }

    SetTarget(kBackBuffer);
    // Drawn last, over the composed frame, when slot 3 is no longer written to.
    if (distortionCount > 0 && distortionModels != nullptr) {
        GrDeviceRender(nullptr, distortionCount, distortionModels, 2);
        GrDeviceFlush(nullptr);
    }
}
