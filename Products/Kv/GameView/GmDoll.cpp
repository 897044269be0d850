// GmDoll: see the header.
#include "Products/Kv/GameView/GmDoll.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Smooth.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelCompositeNpc.h"
#include "Engine/Model/ModelCompositeApi.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/GameView/GmCursor.h"
#include "Products/Kv/State/ItCliInt.h"
#include "Products/Kv/Ui/UiCharModel.h"

namespace {

// The doll's model is updated while the interface draws, inside its scene,
// where no impostor can be rendered (and the current view is not the doll's
// for every update): its updates keep impostor updates deferred, so the
// figure always shows as itself.
uint32_t UpdateModel(HModel model, Array* list, float seconds, uint32_t flags)
{
    // The two calls must bracket the update, with no return between them, or deferral would stay
    // switched on for models outside the doll.
    ModelDeferUpdates(1);
    const uint32_t result = ModelUpdateAnimation(model, list, seconds, flags);
    ModelDeferUpdates(0);
    return result;
}

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;
// Field of view in radians, about 52 degrees. FrameAtZoom starts from it at zoom 0 and narrows or
// widens towards the preset's own angle at zoom 1.
constexpr float kNeutralFov = 0.9075713f;
// About 10 degrees: the floor for fitted angles in GmDollFitFov and the fixed angle used for
// portraits.
constexpr float kMinFov = 0.17453294f;
// Used as a field of view in kPresets, it marks a row whose angle FramePreset must compute from
// the model's size.
constexpr float kInf = std::numeric_limits<float>::infinity();
// Horizontal distance from focus to eye at zoom 1, and the distance at which GmDollFitFov fits a
// height.
constexpr float kEyeDistance = 110.0f;
// With kNearDrop this places the eye at zoom 0. The two legs give sqrt(109.18^2 + 13.41^2), about
// 110, so the straight distance matches kEyeDistance while the camera looks down by about 7
// degrees.
constexpr float kNearDistance = 109.18008f;
constexpr float kNearDrop = 13.405627f;
constexpr float kPerspectiveDistance = 250.0f;
// Height above the feet of the focus at zoom 0. Up is negative z here, so it enters the focus as
// -34.
constexpr float kNeutralHeight = 34.0f;
constexpr float kWideFactor = 1.18f;
// The default appearance: character field 3 (the profession, bits 20-23 of
// the packed field word, CharData) = 1, every other field 0.
constexpr uint32_t kDefaultAppearance = 1u << 20;
constexpr uint32_t kSlots = 9;
constexpr uint32_t kCursorImage = 122693;
constexpr uint32_t kFloorTextures[2] = {122669, 122670};
constexpr float kFloorExtent = 131.2625f;    // the floor's radius
constexpr float kFloorDepth = 184.368744f;    // how far the floor reaches below the feet
constexpr uint32_t kFloorSegments = 32;
constexpr float kFloorFar = 48000.0f;
constexpr float kFloorEyeY = 220.22021f;

// Indexed by preset number, so the order of rows is part of the interface: ApplyPreset treats
// number 6 specially and FrameUpdate number 3. Row 3 holds the infinite angle that is fitted to
// the model, row 6 the neutral angle.
const GmDollPreset kPresets[GM_DOLL_PRESET_COUNT] = {
    {36543, 8.7f, 0.22f, 0.0f, 0},
    {36543, -13.5f, 0.51f, 0.0f, 1},
    {39456, -9.5f, 0.53f, 0.0f, 0},
    {39456, 0.1f, kInf, 0.0f, 0},
    {39456, 0.0f, 0.09f, 0.0f, 0},
    {39456, 0.1f, 0.18f, -27.7f, 0},
    {2393036, 34.0f, kNeutralFov, 0.0f, 0},
    {0x5F19EA9Bu, 3.7f, 0.42f, 0.0f, 0},
    {0x0932B878u, 3.7f, 0.42f, 0.0f, 0},
    {36543, 0.0f, 0.33f, 0.0f, 0},
    {36543, -20.0f, 0.5f, 0.0f, 0},
    {39456, 0.0f, 0.22f, 0.0f, 0},
    {0x0932A411u, 12.0f, 0.4f, 0.0f, 0},
    {0x0932B878u, 0.0f, 0.25f, 0.0f, 0},
};

// One light of the doll. The top byte of both colours is masked off before use, the angles are
// radians relative to the view direction, and altIntensity is multiplied by a further 1.5 in
// UpdateLights.
struct LightRow {
    uint32_t altColour;
    float altIntensity;
    uint32_t colour;
    float intensity;
    float turn;
    float tilt;
};
// The second row has a zero main colour and intensity, so it adds light through its alt colour
// alone, straight along the horizontal view direction.
const LightRow kLights[2] = {
    {0xFFD1A486u, 0.347f, 0xFF626270u, 1.0f, 0.253866f, 0.507732f},
    {0xFF7DCDFFu, 0.323232f, 0, 0.0f, 0.0f, 0.0f},
};

// The floor's state exists even when its model could not be built, so code that draws it must test
// model and not just the CFloor pointer.
struct CFloor {
    // Springs over byte values from 0 to 255. They start at 0, so the floor is black until a
    // colour message arrives. The alpha of the drawn colour comes from opacity.
    SmoothFloat colour[4];
    HGrModel model = nullptr;
    float opacity = 1.0f;
    float scroll = 0.0f;
    bool ownDepth = false;
    uint32_t layers = 0;          // the material's texture layers (2: the multi-texture one)
};

// Result of FramePreset: where a preset wants the camera, without having touched the doll. The
// rotation is filled in only when facing is true.
struct Framed {
    float fov;
    Vec3 point;
    bool facing;
    float rotation;   // the facing's target rotation
    float eyeHeight;
};

// State of one doll, owned by its frame through the message record's parameter. The composites and
// the model are replaced together by DropComposites, while equipment, masks, display bits and
// springs outlive them, so a rebuilt figure can take them up again.
struct CDoll {
    HFrame frame = 0;
    uint32_t style = 0;
    uint32_t appearance = 0;
    CFloor* floor = nullptr;
    SmoothFloat focus[3];
    // For a figure built here this duplicates own; for one handed in it duplicates the sender's
    // handle and own stays null. Both are closed separately.
    HHandle composite = nullptr;      // shown (a duplicate)
    HHandle own = nullptr;            // the player composite built here
    bool given = false;               // the shown composite was handed in
    // A set bit hides a part. With all 32 bits set, FrameUpdate also stops advancing the
    // animation.
    uint32_t partMask = 0;
    uint32_t maskShown = 0;           // the part mask the shown composite has
    float view[2] = {};
    SmoothFloat fov{0.25f, kNeutralFov, kNeutralFov, 0.0f};
    uint32_t items[kSlots] = {};
    uint32_t colours[kSlots] = {};
    HGrLight lights[2] = {};
    HGrLightZone zone = nullptr;
    HModel model = nullptr;
    // Set by FrameUpdate on the first frame the model is renderable, which is when a pending
    // preset is applied. Replacing the figure clears it.
    bool ready = false;
    bool interaction = false;
    SmoothFloat zoom{0.5f, 0.0f, 0.0f, 0.0f};
    // Set by the framing message. While it is set, Reframe derives focus and field of view from
    // the zoom each frame; lastPreset instead records the last view that ApplyPreset carried out.
    uint32_t preset = GM_DOLL_PRESET_NONE;
    Array models{};
    SmoothFloat rotation{0.25f, kPi / 2, kPi / 2, 0.0f};
    // Time left, in the units of the frame's elapsed time, during which the animation stands
    // still. The camera springs and the floor go on moving.
    float hold = 0.0f;
    float animSpeed = 1.0f;           // factor on the animation's time step
    bool hasCape = false;
    uint32_t cape[7] = {};
    uint32_t dye = 0;
    uint32_t display = 0;
    float eyeHeight = 0.0f;
    uint32_t lastPreset = GM_DOLL_PRESET_NONE;
    // A preset that could not be framed because the model was not renderable yet, kept with its
    // jump flag for the first ready frame.
    uint32_t pending = GM_DOLL_PRESET_NONE;
    uint32_t pendingJump = 0;
    bool portrait = false;
    uint32_t opacity = 255;
    float lightIntensity[2] = {};
    float lightAltIntensity[2] = {};
    Vec3 eye{};
};

// The dolls alive by frame, for GmDollGetState.
std::unordered_map<HFrame, CDoll*>& Dolls()
{
    // A function-local static is constructed on first use, so the map does not depend on the
    // initialisation order of other files.
    static std::unordered_map<HFrame, CDoll*> dolls;
    return dolls;
}

CDoll* DollOf(const FrMsgRecord* record)
{
    return CtlInstanceOf<CDoll>(record);
}

void Close(HHandle* h)
{
    // The handle is nulled after closing, so closing the same field twice does nothing the second
    // time.
    if (*h != nullptr) HandleClose(*h);
    *h = nullptr;
}

Vec3 FocusCurrent(const CDoll* d) { return {d->focus[0].current, d->focus[1].current, d->focus[2].current}; }

// With current false only the targets move and the springs glide there over later frames; with
// true the point is taken at once. Velocities are left as they are in both cases.
void SetFocus(CDoll* d, const Vec3& p, bool current)
{
    const float v[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
        d->focus[i].target = v[i];
        if (current) d->focus[i].current = v[i];
    }
}

uint32_t MouseFlags(const CDoll* d)
{
    // Interaction adds bit 0x04 and a preset in use adds 0x22, so both together give 0x37. The
    // flags depend on these two fields alone; after changing either, call UpdateMouseFlags.
    uint32_t flags = d->interaction ? 0x15u : 0x11u;
    if (d->preset != GM_DOLL_PRESET_NONE) flags |= 0x22u;
    return flags;
}

void UpdateMouseFlags(CDoll* d)
{
    const uint32_t flags = MouseFlags(d);
    FrSetMouseFlags(d->frame, flags, ~flags);
}

// Floor ------------------------------------------------------------------------------------

HGrTexture LoadTexture(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdName(id, name);
    return GrTextureLoad(name, 0);
}

// Always returns a floor. If a texture, the material or the model fails, its model stays null, the
// failure is logged and the doll is drawn without ground.
CFloor* MakeFloor(uint32_t style)
{
    auto* const f = new CFloor;
    for (SmoothFloat& c : f->colour) c = {0.25f, 0.0f, 0.0f, 0.0f};
    f->ownDepth = (style & GM_DOLL_STYLE_OWN_DEPTH) != 0;
    const HGrTexture a = LoadTexture(kFloorTextures[0]);
    const HGrTexture b = LoadTexture(kFloorTextures[1]);
    if (a != nullptr && b != nullptr) {
        // Every layer is modulated by the constant colour (the model colour:
        // the floor colour and its opacity) and moved by its texture
        // transform (the scroll); without these flags the engine drops both
        // and the floor shows its textures' own colour.
        constexpr uint32_t kLayer =
            GR_LAYER_MODULATE | GR_LAYER_CONSTANT_COLOUR | GR_LAYER_CONSTANT_ALPHA | GR_LAYER_TRANSFORM;
        HGrMaterial material = nullptr;
        if (f->ownDepth) {
            // The multi-texture material: one pass of both textures, each
            // moved by its texture transform; the first times the constant
            // colour (the model colour) with the constant alpha, the second
            // modulating it. The pass is blended over the frame by that
            // alpha, so the floor fades with the doll's opacity. Kept only
            // when the device can prepare it.
            const uint32_t blends[1] = {7};
            const uint32_t counts[1] = {2};
            const uint32_t args[2] = {GR_ARG_COLOUR_TEXTURE | GR_ARG2_COLOUR_CONSTANT | GR_ARG_ALPHA_CONSTANT,
                                      GR_ARG_COLOUR_TEXTURE};
            const HGrTexture textures[2] = {a, b};
            const uint32_t colourModes[2] = {13, 13};
            const uint32_t alphaModes[2] = {0, GR_BLEND_KEEP};
            const uint32_t layerFlags[2] = {GR_LAYER_TRANSFORM, GR_LAYER_TRANSFORM};
            const int32_t transforms[2] = {0, 1};
            material = GrMaterialCreateEx(1, blends, counts, 2, args, textures, colourModes, alphaModes, layerFlags,
                                          nullptr, transforms, 0, 0);
            // A zero result means the device cannot use this material. It is closed and nulled so
            // that the plain material below is built in its place.
            if (material != nullptr && GrDevicePrepareMaterial(nullptr, material) == 0) {
                HandleClose(material);
                material = nullptr;
            }
            if (material != nullptr) f->layers = 2;
        }
        // Reached both when the floor has no depth of its own and when the multi-texture material
        // was refused. Either way texture transform 0 moves the first texture and 1 the second,
        // which is what StepFloor relies on.
        if (material == nullptr) {
            // The plain material: the first texture once and the second twice.
            const HGrTexture textures[3] = {a, b, b};
            const uint32_t ops[3] = {0, 1, 1};
            const uint32_t layerFlags[3] = {kLayer, kLayer, kLayer};
            const uint32_t transforms[3] = {0, 1, 1};
            material = GrMaterialCreate(3, textures, ops, layerFlags, nullptr, transforms, 0, 0);
            if (material != nullptr) f->layers = 3;
        }
        if (material != nullptr) {
            // A closed cylinder below the feet: its top cap is the ground the
            // doll's own camera looks down on, and its near side is what the
            // floor's own camera (level with the feet) sees below the horizon.
            const float centre[2] = {0, 0};
            f->model = GrBuildCylinderModel(centre, 0.0f, kFloorDepth, kFloorExtent, kFloorSegments, material);
            // This function's reference is released whether or not the model could be built.
            HandleClose(material);
        }
        if (f->model != nullptr) {
            // Placed at the origin: placing it also gives the renderer the
            // floor's bounds (a model never placed is culled as a point).
            GrTransPush(GR_STACK_MODEL);
            GrTransIdentity(GR_STACK_MODEL);
            GrModelSetTransform(f->model, 0);
            GrTransPop(GR_STACK_MODEL, 1);
            // The floor is kept for the doll's life and drawn every frame.
            GrModelsCache(1, &f->model);
        }
    }
    if (a != nullptr) HandleClose(a);
    if (b != nullptr) HandleClose(b);
    if (f->model == nullptr) LogMsg(LOG_LEVEL_ERROR, "GmDoll: the floor's model could not be built; the doll stands on nothing");
    return f;
}

void FreeFloor(CFloor* f)
{
    if (f == nullptr) return;
    if (f->model != nullptr) {
        // Undoes the caching done in MakeFloor, and must come while the model handle is still
        // open.
        GrModelsUncache(1, &f->model);
        HandleClose(f->model);
    }
    delete f;
}

// Advances the floor by t: colour springs, scroll, then the two texture transforms and the model
// colour. The springs and the scroll run even without a model, so the state reported by
// GmDollGetState stays current.
void StepFloor(CFloor* f, float t)
{
    for (SmoothFloat& c : f->colour) SmoothFloatUpdate(&c, t);
    // The scroll grows by 0.1 per unit of time, so 0.5 adds 0.05. The wrap keeps the number small
    // enough for a float to still resolve such small steps.
    f->scroll = std::fmod(f->scroll + t * 0.1f, 4096.0f);
    if (f->model == nullptr) return;
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    // The first texture moves by 0.4 and the second by -0.6 of the scroll, so they slide across
    // each other at different scales.
    GrTransScaleTranslate(GR_STACK_TEXTURE, Vec3{6.141414f, 6.141414f, 1.0f}, Vec3{0.4f * f->scroll, 0.0f, 0.0f});
    GrModelSetTexTransform(f->model, 0);
    // Without this reset the second texture's scale and offset would be combined with the first's.
    GrTransIdentity(GR_STACK_TEXTURE);
    GrTransScaleTranslate(GR_STACK_TEXTURE, Vec3{3.878788f, 3.878788f, 1.0f}, Vec3{-(0.6f * f->scroll), 0.0f, 0.0f});
    GrModelSetTexTransform(f->model, 1);
    GrTransPop(GR_STACK_TEXTURE, 1);
    uint32_t colour = 0;
    for (int i = 0; i < 3; ++i) {
        const float v = f->colour[i].current;
        // A spring can leave the byte range, and converting a negative float to an unsigned
        // integer is undefined, so the value is limited on both sides first. Channel 0 goes to the
        // lowest byte: 255, 128, 0 gives 0x0080FF.
        const uint32_t byte = v > 0.0f ? uint32_t(std::fmin(v, 255.0f)) : 0u;
        colour |= byte << (8 * i);
    }
    // Opacity becomes the top byte, rounded down: 0.5 gives 127, which turns the 0x0080FF above
    // into 0x7F0080FF.
    colour |= uint32_t(std::floor(std::fmin(std::fmax(f->opacity, 0.0f), 1.0f) * 255.0f)) << 24;
    GrModelSetColor(f->model, colour);
}

// Composite --------------------------------------------------------------------------------

void ApplySlot(CDoll* d, uint32_t slot, uint32_t firstFlag)
{
    // Puts one slot of the doll's equipment on the shown composite, with flags built from the
    // current display bits. Because those bits are read here, OnDisplay only has to apply the
    // affected slots again. A model must exist.
    ED_ASSERT(d->model != nullptr);
    // Works on a copy, because a composite that was handed in takes just slots 0 and 1 from the
    // doll. The stored items must survive for a figure built here later.
    uint32_t items[kSlots];
    std::memcpy(items, d->items, sizeof items);
    if (d->given)
        for (uint32_t i = 2; i < kSlots; ++i) items[i] = 0;
    uint32_t flags = firstFlag;
    if ((d->display & GM_DOLL_HIDE_HEAD) != 0) flags |= UI_CHARMODEL_HIDE_HEAD;
    if ((d->display & GM_DOLL_HIDE_COSTUME) != 0) flags |= UI_CHARMODEL_HIDE_COSTUME;
    if ((d->display & GM_DOLL_HIDE_HEAD_COSTUME) != 0) flags |= UI_CHARMODEL_HIDE_HEAD_COSTUME;
    UiCharModelApplyPart(d->composite, d->model, items, d->colours, slot, flags);
}

void ApplyAllSlots(CDoll* d)
{
    // Brings a newly shown composite in line with the stored equipment. Without a composite or
    // model it does nothing, and the stored slots wait for the next figure.
    if (d->composite == nullptr || d->model == nullptr) return;
    // Unknown items are erased from the stored equipment together with their colour, before any
    // slot is applied, since ApplySlot passes the whole array each time.
    for (uint32_t i = 0; i < kSlots; ++i)
        if (d->items[i] != 0 && !ItCliIsItemKnown(d->items[i])) d->items[i] = d->colours[i] = 0;
    for (uint32_t i = 0; i < kSlots; ++i) ApplySlot(d, i, 0);
    if ((d->style & GM_DOLL_STYLE_CLOSE) != 0) {
        float radius = 0, top = 0, bottom = 0;
        ModelGetVector(d->model, 0, &radius, &top, &bottom);
        // Scales animation time by figure height: a difference of 60 gives 1.2 and one of 90 gives
        // 0.8, so a smaller figure moves faster. A zero difference would divide by zero and leaves
        // the speed unchanged.
        if (top - bottom != 0.0f) d->animSpeed = 72.0f / (top - bottom);
    }
    // Slot 0 is applied once more with the blend flag, after all the slots have been through their
    // plain pass.
    ApplySlot(d, 0, UI_CHARMODEL_BLEND);
}

void Dye(CDoll* d)
{
    // Settles the cape in order of priority: the display bit removes it, otherwise a full cape
    // record wins and takes the dye along, otherwise a non-zero dye stands alone, otherwise it is
    // removed. A composite that was handed in is left untouched, since own is null then.
    if (d->own == nullptr) return;
    if ((d->display & GM_DOLL_SHOW_NO_CAPE) == 0) {
        if (d->hasCape) {
            CompositeSetEmblemRecord(d->own, d->cape, d->dye);
            return;
        }
        if (d->dye != 0) {
            CompositeSetEmblem(d->own, d->dye);
            return;
        }
    }
    CompositeRemoveEmblem(d->own);
}

// The part mask's low half hides base components of the composite, its high
// half item components. Only the bits that leave the mask are shown again, so
// what the composite hides by itself (a costume over the face) stays hidden.
void SetPartMask(CDoll* d, HHandle composite)
{
    // Going from 0x00010003 to 0x00010001, show is 0x00000002: base component bit 1 is shown
    // again, base bit 0 and item bit 0 remain hidden. This is right only if maskShown describes
    // this very composite, so DropComposites sets it to 0.
    const uint32_t mask = d->partMask;
    const uint32_t show = d->maskShown & ~mask;
    CompositeSetVisibility(composite, show & 0xFFFFu, mask & 0xFFFFu, show >> 16, mask >> 16);
    d->maskShown = mask;
}

// Releases the shown figure and what was derived from it. BuildOwn expects this state. The model
// list is emptied too, since its entries came from the model being closed.
void DropComposites(CDoll* d)
{
    d->maskShown = 0;
    Close(&d->composite);
    Close(&d->own);
    Close(&d->model);
    d->given = false;
    d->ready = false;
    d->models.count = 0;
}

// Builds the player figure from the stored appearance, then applies opacity, cape, part mask and
// equipment, which may have been set long before. The caller must have dropped an earlier
// composite.
void BuildOwn(CDoll* d)
{
    ED_ASSERT(d->composite == nullptr);
    const float origin[3] = {0, 0, 0};
    HModel model = nullptr;
    float scale = 1.0f;
    const uint32_t kind = (d->style & GM_DOLL_STYLE_KIND7) != 0 ? 7u : 6u;
    d->own = CompositePlayerCreate(kind, (d->style & GM_DOLL_STYLE_HALF) != 0 ? 1u : 0u,
                                   d->appearance != 0 ? d->appearance : kDefaultAppearance, origin, &model, &scale);
    // The model is closed here because nothing else would own it. With own still null, a later
    // message that needs the figure tries again.
    if (d->own == nullptr) {
        if (model != nullptr) HandleClose(model);
        LogMsg(LOG_LEVEL_ERROR, "GmDoll: no figure could be built for appearance 0x%08X", d->appearance);
        return;
    }
    d->model = model;
    // Only a value other than full opacity needs to be passed to the new model.
    if (d->opacity != 255) ModelSetOpacity(d->model, d->opacity);
    Dye(d);
    SetPartMask(d, d->own);
    // Two handles to one composite, so DropComposites can close composite and own alike without
    // asking where the figure came from.
    d->composite = HandleDuplicate(d->own);
    d->ready = false;
    ApplyAllSlots(d);
}

void EnsureOwn(CDoll* d)
{
    // Builds nothing while a composite handed in is shown, so own can still be null afterwards and
    // callers have to check it.
    if (d->own == nullptr && d->composite == nullptr) BuildOwn(d);
}

void ShowComposite(CDoll* d, const HHandle* handle, bool portrait)
{
    // Must be read before DropComposites clears it. It decides whether a null handle brings back
    // the doll's own figure, built from the appearance stored in the meantime.
    const bool wasGiven = d->given;
    DropComposites(d);
    d->portrait = portrait;
    if (handle != nullptr && *handle != nullptr) {
        // The doll keeps a duplicate, so the sender's handle stays the sender's to close.
        d->composite = HandleDuplicate(*handle);
        d->model = CompositeGetModel(d->composite);
        d->given = true;
        if (d->model != nullptr && d->opacity != 255) ModelSetOpacity(d->model, d->opacity);
        SetPartMask(d, d->composite);
        ApplyAllSlots(d);
        return;
    }
    if (wasGiven) BuildOwn(d);
}

// Camera -----------------------------------------------------------------------------------

float NeutralHeight(const CDoll* d)
{
    // Gives 34 for the close style and 34 * 1.18 = 40.12 for the others.
    return (d->style & GM_DOLL_STYLE_CLOSE) != 0 ? kNeutralHeight : kNeutralHeight * kWideFactor;
}

// Works out where a preset puts the camera for the current pose. It can update the model but
// leaves the springs alone. It returns false, with out unwritten, when there is no model, the
// number is out of range or the model is still not renderable.
bool FramePreset(CDoll* d, uint32_t preset, Framed* out)
{
    if (d->model == nullptr || preset >= GM_DOLL_PRESET_COUNT) return false;
    // An update by no time can make the model renderable, so it is tried once before giving up.
    if (ModelIsRenderable(d->model) == 0) {
        UpdateModel(d->model, nullptr, 0.0f, 0);
        if (ModelIsRenderable(d->model) == 0) return false;
    }
    // A model never posed gives its own position for every link location:
    // a preset framed on the first ready frame (before the frame's animation
    // step) would fit its view to the origin. The same update at time 0
    // poses it first.
    if (ModelIsPosed(d->model) == 0) UpdateModel(d->model, nullptr, 0.0f, 0);
    const GmDollPreset& row = kPresets[preset];
    out->fov = row.fov;
    out->eyeHeight = row.eyeHeight;
    out->facing = row.takeFacing != 0;
    Vec3 feature{};
    float value = 0.0f;
    // Slot point 2 of the model, where it has one, takes precedence over the row's link as the
    // point to look at.
    const bool hasFeature = ModelGetSlotPoint(d->model, 2, &feature, &value) != 0;
    Vec3 link{0, 0, 0};
    Vec3 facing{0, 1, 0};
    // The link is also read when only its facing is wanted. A model without such a link keeps the
    // defaults, the origin and a facing along +y.
    if (!hasFeature || out->facing) {
        TArray<Vec3> points;
        TArray<Vec3> facings;
        ModelGetLinkPoints(d->model, row.linkKey, &points, &facings);
        if (points.count != 0) link = static_cast<const Vec3*>(points.data)[0];
        if (facings.count != 0) facing = static_cast<const Vec3*>(facings.data)[0];
        ArrayFree(&points);
        ArrayFree(&facings);
    }
    const Vec3 base = hasFeature ? feature : link;
    // Up is negative z, so a positive height raises the point: base z -60 with height 8.7 gives
    // -68.7.
    out->point = {base.x, base.y, base.z - row.height};
    // The rotation is reduced in the same way as in ApplyPreset before it is compared. Both must
    // agree, or the spring would run through extra turns.
    if (out->facing) out->rotation = GmDollFacingRotation(std::fmod(d->rotation.current, kTwoPi), facing.x, facing.y);
    if (std::isinf(row.fov)) {
        const float scale = ModelGetScale(d->model);
        float h = 0.0f;
        if (hasFeature) {
            h = scale * value;
        } else {
            float first = 0, second = 0, third = 0;
            ModelGetVector(d->model, 0, &first, &second, &third);
            // Without a slot point the height is 0.7 of the distance between -scale * first and
            // the link. For scale 1, first 80 and link z -60 that is 0.7 * 20 = 14, and
            // GmDollFitFov turns it into about 0.253.
            h = 0.7f * std::fabs(-scale * first - link.z);
        }
        out->fov = GmDollFitFov(h);
    }
    return true;
}

// Blends from the neutral view at z 0 to the framed one at z 1. With a neutral focus z of -34 and
// a framed one of -60, z 0.5 gives -47; a preset angle of 0.33 gives about 0.619. Current and
// target are set together, so the springs add no lag.
void FrameAtZoom(CDoll* d, const Framed& f, float z)
{
    const Vec3 n{0.0f, 0.0f, -NeutralHeight(d)};
    const Vec3 p{n.x + (f.point.x - n.x) * z, n.y + (f.point.y - n.y) * z, n.z + (f.point.z - n.z) * z};
    SetFocus(d, p, true);
    const float fov = (d->portrait ? kMinFov : f.fov);
    d->fov.current = d->fov.target = kNeutralFov + (fov - kNeutralFov) * z;
}

void Reframe(CDoll* d)
{
    // If the preset cannot be framed now, the camera simply stays where it was.
    Framed f{};
    if (d->preset != GM_DOLL_PRESET_NONE && FramePreset(d, d->preset, &f)) FrameAtZoom(d, f, d->zoom.current);
}

// Ends all camera movement at its targets. The velocities are cleared as well, since a spring with
// speed left would move off its target again.
void JumpAll(CDoll* d)
{
    for (SmoothFloat* s : {&d->fov, &d->rotation, &d->zoom, &d->focus[0], &d->focus[1], &d->focus[2]}) {
        s->current = s->target;
        s->velocity = 0.0f;
    }
}

// Starts the move to a preset; FrameUpdate carries it out through the springs. If the model cannot
// be framed yet, the request is stored and replaces an earlier stored one.
void ApplyPreset(CDoll* d, uint32_t preset, uint32_t jump)
{
    Framed f{};
    if (!FramePreset(d, preset, &f)) {
        d->pending = preset;
        d->pendingJump = jump;
        return;
    }
    d->pending = GM_DOLL_PRESET_NONE;
    const float fov = d->portrait ? kMinFov : f.fov;
    // Every request takes this branch except preset 6 while a different preset is in use. Zoom
    // goes to 1 for the preset in use and to 0 for others. With a preset in use, Reframe then
    // recomputes focus and angle from the zoom each frame.
    if (preset == d->preset || preset != 6 || d->preset == GM_DOLL_PRESET_NONE) {
        d->zoom.target = preset == d->preset ? 1.0f : 0.0f;
        d->fov.target = fov;
        SetFocus(d, f.point, false);
        if (f.facing) {
            // Dropping whole turns looks the same on screen and matches the value FramePreset
            // measured from, so the spring takes the short way round.
            d->rotation.current = std::fmod(d->rotation.current, kTwoPi);
            d->rotation.target = f.rotation;
        }
    } else if (d->zoom.target > 0.9f) {
        // Preset 6 over another preset only zooms back out, and only from nearly full zoom.
        // Reframe brings focus and angle along as the zoom falls.
        d->zoom.target = 0.0f;
    }
    d->lastPreset = preset;
    // The eye height has no spring and takes effect on the next frame.
    d->eyeHeight = f.eyeHeight;
    if (jump != 0) JumpAll(d);
}

void Zoom(CDoll* d, float delta)
{
    // The step is doubled and the result kept within 0 to 1: from 0.3, a delta of 0.25 gives 0.8
    // and one of 0.5 gives 1. Setting current and target together makes the zoom follow the mouse
    // directly.
    const float z = std::fmin(std::fmax(d->zoom.current + 2.0f * delta, 0.0f), 1.0f);
    d->zoom.current = d->zoom.target = z;
    Reframe(d);
}

// Frame update -----------------------------------------------------------------------------

Vec3 LightDirection(float r, float turn, float tilt)
{
    // The horizontal view direction turned about the vertical (0, 0, -1) by
    // turn, then tilted about the horizontal axis across it.
    const float a = r - turn;
    // The eye stands at (cos r, sin r) from the focus, so the negated vector points from eye to
    // focus. At r = pi/2 without turn or tilt the result is (0, -1, 0), and its length is 1 for
    // any angles.
    const Vec3 h{-std::cos(a), -std::sin(a), 0.0f};
    return {h.x * std::cos(tilt), h.y * std::cos(tilt), -std::sin(tilt)};
}

// Recomputed each frame from the camera's rotation, so the light keeps its place relative to the
// viewer when the figure is turned. The intensities are also stored for GmDollGetState.
void UpdateLights(CDoll* d, float r)
{
    // A non-zero texture setting halves all intensities. The first light's alt intensity is 0.347
    // * 1.5 = 0.5205, or about 0.26 when halved.
    const float s = ModelGetTextureSetting() != 0 ? 0.5f : 1.0f;
    for (int i = 0; i < 2; ++i) {
        if (d->lights[i] == nullptr) continue;
        const LightRow& row = kLights[i];
        d->lightAltIntensity[i] = s * row.altIntensity * 1.5f;
        d->lightIntensity[i] = s * row.intensity;
        GrLightSetAltColor(d->lights[i], row.altColour & 0xFFFFFFu, d->lightAltIntensity[i]);
        GrLightSetColor(d->lights[i], row.colour & 0xFFFFFFu, d->lightIntensity[i]);
        GrLightSetDirection(d->lights[i], LightDirection(r, row.turn, row.tilt), 0);
    }
}

void Draw(CDoll* d)
{
    const HGrDevice device = FrGetDevice();
    const uint32_t black = 0;
    const uint32_t opaqueBlack = 0xFF000000u;
    // Fog is cleared for the doll and the previous fog comes back with the pop at the end, so this
    // function must not return early.
    GrDevicePushFog(device);
    GrDeviceSetFog(device, &black, 0.0f, 0.0f);
    GrDeviceSetFadeRange(device, 0.0f, 0.0f);
    auto* const list = static_cast<HGrModel*>(d->models.data);
    // Decided once for both ways of drawing below. The style bit is tested again because the style
    // is refreshed with each message, while the floor is built only at creation.
    const bool floor = d->floor != nullptr && d->floor->model != nullptr && (d->style & GM_DOLL_STYLE_FLOOR) != 0 &&
                       GrDeviceGetDebugMode(device) == 0;
    // With this style the floor is rendered first through its own camera and the figure afterwards
    // in a separate call; otherwise both share one list and the doll's camera.
    if ((d->style & GM_DOLL_STYLE_OWN_DEPTH) != 0) {
        GrDeviceClear(device, 2, &opaqueBlack);
        if (floor) {
            GrTransPush(GR_STACK_PROJECTION);
            GrTransPush(GR_STACK_VIEW);
            GrTransIdentity(GR_STACK_PROJECTION);
            GrTransPerspective(GR_STACK_PROJECTION, kNeutralFov, kFloorFar);
            GrTransIdentity(GR_STACK_VIEW);
            // The eye is level with the feet and about 89 units outside the floor's rim, as 220.22
            // - 131.26 shows. Up is negative z, as in the doll's camera.
            GrTransLookAt(GR_STACK_VIEW, Vec3{0.0f, kFloorEyeY, 0.0f}, Vec3{0, 0, 0}, Vec3{0, 0, -1});
            HGrModel m = d->floor->model;
            // Attached while the floor's camera is on the stacks. The figure's models were
            // attached earlier, in FrameUpdate, under the doll's camera.
            GrModelsAttachView(1, &m);
            GrDeviceRender(nullptr, 1, &m, 0);
            GrTransPop(GR_STACK_VIEW, 1);
            GrTransPop(GR_STACK_PROJECTION, 1);
        }
        if (d->models.count != 0) GrDeviceRender(nullptr, d->models.count, list, 0);
    } else {
        if (floor) {
            HGrModel m = d->floor->model;
            GrModelsAttachView(1, &m);
            // The floor joins the list only now, after FrameUpdate has given the figure's models
            // their light zone, so it stays out of that zone.
            ArrayAdd(&d->models, sizeof m, &m);
        }
        GrDeviceClear(device, 2, &opaqueBlack);
        // The data pointer is read again instead of using list, because adding the floor may have
        // moved the array.
        if (d->models.count != 0)
            GrDeviceRender(nullptr, d->models.count, static_cast<HGrModel*>(d->models.data), 0);
    }
    GrDevicePopFog(device);
}

// One frame of the doll. The order matters: springs, then framing, then the eye derived from them,
// then the lights and the model update that use the camera, and drawing last. Without a model
// nothing moves and nothing is drawn, the floor included.
void FrameUpdate(CDoll* d, float t)
{
    if (d->model == nullptr) return;
    // 1-2: the springs and the floor.
    SmoothFloatUpdate(&d->fov, t);
    SmoothFloatUpdate(&d->rotation, t);
    SmoothFloatUpdate(&d->zoom, t);
    for (SmoothFloat& f : d->focus) SmoothFloatUpdate(&f, t);
    if (d->floor != nullptr) StepFloor(d->floor, t);
    // 3: first ready frame.
    if (!d->ready && ModelIsRenderable(d->model) != 0) {
        // Set before the pending preset is applied, so this happens once for each figure.
        d->ready = true;
        if (d->pending != GM_DOLL_PRESET_NONE) ApplyPreset(d, d->pending, d->pendingJump);
    }
    // 4: framing.
    if (d->preset != GM_DOLL_PRESET_NONE) {
        Reframe(d);
    } else if (d->lastPreset == 3) {
        // Row 3 fits the view to the model, so its focus follows the moving point each frame. The
        // field of view is left to its spring.
        Framed f{};
        if (FramePreset(d, 3, &f)) SetFocus(d, f.point, true);
    }
    // 5: camera.
    const Vec3 p = FocusCurrent(d);
    const float r = d->rotation.current;
    // Has to follow the framing, which may just have moved the focus and the zoom.
    d->eye = GmDollEye(p, r, d->zoom.current, d->eyeHeight);
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_VIEW);
    FrSetPerspective(d->frame, d->fov.current, kPerspectiveDistance);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransLookAt(GR_STACK_VIEW, d->eye, p, Vec3{0, 0, -1});
    // 6: lights.
    UpdateLights(d, r);
    // 7: animation.
    float advance = t * d->animSpeed;
    // The frame that uses up the hold still does not advance. With 0.05 left and steps of 0.03,
    // two frames stand still and the third moves.
    if (d->hold > 0.0f) {
        d->hold -= t;
        advance = 0.0f;
    }
    // The update below fills the list anew, so it has to start empty.
    d->models.count = 0;
    ModelPushView();
    Vec3 dir{p.x - d->eye.x, p.y - d->eye.y, p.z - d->eye.z};
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    // Guards the division should eye and focus coincide.
    if (len > 0.0f) dir = {dir.x / len, dir.y / len, dir.z / len};
    ModelSetView(d->eye, dir);
    // With every part hidden the model is still updated, but by no time, so its animation stays in
    // place.
    if (d->partMask != 0xFFFFFFFFu) UpdateModel(d->model, &d->models, advance, 0);
    else UpdateModel(d->model, &d->models, 0.0f, 0);
    ModelPopView();
    if (d->models.count != 0) {
        auto* const list = static_cast<HGrModel*>(d->models.data);
        GrModelsAttachView(d->models.count, list);
        if (d->zone != nullptr) GrModelsSetLightZone(d->models.count, list, d->zone);
    }
    // 8: drawing.
    Draw(d);
    // The entries, perhaps with the floor among them, are valid for this frame only; the array
    // keeps its memory for the next one.
    d->models.count = 0;
    GrTransPop(GR_STACK_VIEW, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
}

// Messages ---------------------------------------------------------------------------------

void OnAppearance(CDoll* d, uint32_t word)
{
    // Takes a new appearance word. While a composite handed in is shown, the word is only stored
    // and BuildOwn uses it later. Otherwise the figure is built, changed in place or, if the
    // composite refuses the change, rebuilt.
    const uint32_t old = d->appearance;
    d->appearance = word;
    if (d->given) return;
    if (d->own == nullptr) {
        BuildOwn(d);
        return;
    }
    float scale = 1.0f;
    if (CompositeSetAppearance(d->own, word != 0 ? word : kDefaultAppearance, &scale) == 0) {
        DropComposites(d);
        BuildOwn(d);
        return;
    }
    // Field 3 (the figure) kept, field 5 (the face) changed: the new face
    // shows at once, framed as before.
    const uint32_t f3 = 0xFu << 3, f5 = 0xFFu << 11;
    if ((old & f3) == (word & f3) && (old & f5) != (word & f5) && d->model != nullptr &&
        ModelIsRenderable(d->model) != 0) {
        UpdateModel(d->model, nullptr, 0.0f, 4);
        d->models.count = 0;
        Reframe(d);
        if (d->lastPreset != GM_DOLL_PRESET_NONE) {
            Framed f{};
            if (FramePreset(d, d->lastPreset, &f)) {
                d->fov.target = d->portrait ? kMinFov : f.fov;
                SetFocus(d, f.point, false);
            }
        }
        d->fov.current = d->fov.target;
        for (SmoothFloat& f : d->focus) f.current = f.target;
    }
}

void OnDisplay(CDoll* d, const GmDollDisplay* m)
{
    const uint32_t old = d->display;
    // Bits named by the mask are replaced and the others keep their value: old 0110 with mask 0010
    // and values 0000 becomes 0100. Only what really changed is then applied again.
    d->display = m->values | (old & ~m->mask);
    const uint32_t changed = old ^ d->display;
    // Comes before the check below because Dye tests the composite it needs by itself.
    if ((changed & GM_DOLL_SHOW_NO_CAPE) != 0) Dye(d);
    if (d->composite == nullptr || d->model == nullptr) return;
    if ((changed & GM_DOLL_HIDE_HEAD) != 0) ApplySlot(d, 4, 0);
    if ((changed & GM_DOLL_HIDE_COSTUME) != 0) ApplySlot(d, 7, 0);
    if ((changed & GM_DOLL_HIDE_HEAD_COSTUME) != 0) ApplySlot(d, 8, 0);
}

void OnCreate(CDoll* d, HFrame frame, uint32_t style)
{
    // No figure is built here; the first message that needs one does that. Until then FrameUpdate
    // returns at once.
    d->frame = frame;
    d->style = style;
    ArrayInitHint(&d->models, 64);
    for (int i = 0; i < 3; ++i) d->focus[i] = {0.25f, 0.0f, 0.0f, 0.0f};
    d->focus[2].current = d->focus[2].target = -kNeutralHeight;
    d->zone = GrLightZoneCreate(0);
    // Without a zone the lights stay null, which UpdateLights skips and FrameUpdate checks before
    // assigning the zone.
    if (d->zone != nullptr)
        for (HGrLight& l : d->lights) l = GrLightCreateInZone(d->zone, 0, 0, 0.0f);
    if ((style & GM_DOLL_STYLE_FLOOR) != 0) d->floor = MakeFloor(style);
    UpdateMouseFlags(d);
}

void OnDestroy(CDoll* d)
{
    // The lights are closed before the zone they were created in. The doll is deleted at the end,
    // so the caller must already have removed it from the frame and from the map.
    for (HGrLight& l : d->lights) Close(&l);
    Close(&d->zone);
    DropComposites(d);
    FreeFloor(d->floor);
    ArrayFree(&d->models);
    delete d;
}

// Handles the doll's own messages. Depending on the message, arg is either the value itself, as
// for appearance, part mask and dye, or a pointer to a record. Returns 0 for a message it does not
// know.
uint32_t Control(CDoll* d, const FrMsgRecord* record, uintptr_t arg)
{
    switch (record->message) {
    case GM_DOLL_MSG_PHASE:
        if (const auto* const s = reinterpret_cast<const float*>(arg); s != nullptr) d->hold = *s;
        return 1;
    case GM_DOLL_MSG_APPEARANCE:
        OnAppearance(d, uint32_t(arg));
        return 1;
    case GM_DOLL_MSG_FLOOR_COLOUR: {
        ED_ASSERT((record->style & GM_DOLL_STYLE_FLOOR) != 0);
        const auto* const m = reinterpret_cast<const GmDollFloorColour*>(arg);
        if (m == nullptr || d->floor == nullptr) return 1;
        // The targets always move; with jump set the current value follows at once and the
        // velocity is cleared, so no fade is seen.
        for (int i = 0; i < 4; ++i) {
            d->floor->colour[i].target = float(m->bytes[i]);
            if (m->jump != 0) {
                d->floor->colour[i].current = float(m->bytes[i]);
                d->floor->colour[i].velocity = 0.0f;
            }
        }
        return 1;
    }
    case GM_DOLL_MSG_PART_MASK:
        // Stored before the figure is ensured, because BuildOwn applies the mask itself. Applying
        // it again below then shows nothing new.
        d->partMask = uint32_t(arg);
        EnsureOwn(d);
        if (d->composite != nullptr) SetPartMask(d, d->composite);
        return 1;
    case GM_DOLL_MSG_COMPOSITE:
    case GM_DOLL_MSG_PORTRAIT:
        ShowComposite(d, reinterpret_cast<const HHandle*>(arg), record->message == GM_DOLL_MSG_PORTRAIT);
        return 1;
    case GM_DOLL_MSG_SLOT: {
        const auto* const m = reinterpret_cast<const GmDollSlot*>(arg);
        if (m == nullptr || (record->style & GM_DOLL_STYLE_NO_SLOTS) != 0) return 1;
        if (m->slot >= kSlots) {
            LogMsg(LOG_LEVEL_ERROR, "GmDoll: equipment slot %u is outside 0-8; ignored", m->slot);
            return 1;
        }
        // Stored even without a composite; ApplyAllSlots picks the slot up when a figure appears.
        d->items[m->slot] = m->item;
        d->colours[m->slot] = m->colour;
        if (d->composite != nullptr) ApplySlot(d, m->slot, 0);
        return 1;
    }
    case GM_DOLL_MSG_FRAMING: {
        const auto* const m = reinterpret_cast<const GmDollFraming*>(arg);
        if (m == nullptr) return 1;
        d->interaction = m->interaction != 0;
        // A number out of range means no preset here, whereas the view message rejects it. The
        // camera itself follows on the next frame.
        d->preset = m->preset < GM_DOLL_PRESET_COUNT ? m->preset : GM_DOLL_PRESET_NONE;
        if (m->cursor != 0)
            GmCursorImage(d->frame, kCursorImage, 16, 16);
        else
            FrSetCursor(d->frame, 0);
        UpdateMouseFlags(d);
        return 1;
    }
    case GM_DOLL_MSG_OPACITY: {
        const auto* const o = reinterpret_cast<const float*>(arg);
        if (o == nullptr) return 1;
        const float v = std::fmin(std::fmax(*o, 0.0f), 1.0f);
        // The model takes a byte, rounded down, while the floor keeps the fraction. Without a
        // model the stored byte is applied when one is built.
        d->opacity = uint32_t(std::floor(v * 255.0f));
        if (d->model != nullptr) ModelSetOpacity(d->model, d->opacity);
        if (d->floor != nullptr) d->floor->opacity = v;
        return 1;
    }
    case GM_DOLL_MSG_CAPE: {
        const auto* const c = reinterpret_cast<const uint32_t*>(arg);
        // A null pointer takes the cape away. Otherwise the seven words are copied, so the
        // sender's memory need not outlive the message.
        d->hasCape = c != nullptr;
        if (c != nullptr) std::memcpy(d->cape, c, sizeof d->cape);
        EnsureOwn(d);
        Dye(d);
        return 1;
    }
    case GM_DOLL_MSG_DYE:
        EnsureOwn(d);
        if (d->dye != uint32_t(arg)) {
            d->dye = uint32_t(arg);
            Dye(d);
        }
        return 1;
    case GM_DOLL_MSG_DISPLAY:
        if (const auto* const m = reinterpret_cast<const GmDollDisplay*>(arg); m != nullptr) OnDisplay(d, m);
        return 1;
    case GM_DOLL_MSG_VIEW:
        if (const auto* const m = reinterpret_cast<const GmDollView*>(arg); m != nullptr) {
            if (m->preset >= GM_DOLL_PRESET_COUNT) {
                LogMsg(LOG_LEVEL_ERROR, "GmDoll: camera preset %u is outside 0-13; ignored", m->preset);
                return 1;
            }
            ApplyPreset(d, m->preset, m->jump);
        }
        return 1;
    case GM_DOLL_MSG_ITEM: {
        const auto* const m = reinterpret_cast<const GmDollItem*>(arg);
        if (m == nullptr) return 1;
        if (m->compositeItem >= GM_DOLL_ITEM_LIMIT) {
            LogMsg(LOG_LEVEL_ERROR, "GmDoll: composite item %u is not below %u; refused", m->compositeItem, GM_DOLL_ITEM_LIMIT);
            return 1;
        }
        EnsureOwn(d);
        // The item goes straight to the composite and is not recorded in CDoll, so a figure built
        // later starts without it.
        if (d->own != nullptr) CompositeSetItem(d->own, m->compositeItem, m->colour, m->value);
        return 1;
    }
    default:
        return 0;
    }
}

} // namespace

const GmDollPreset& GmDollGetPreset(uint32_t preset)
{
    ED_ASSERT(preset < GM_DOLL_PRESET_COUNT);
    return kPresets[preset];
}

// Position of the eye around focus p at angle r, blended between the near eye at zoom 0 and the
// far one at zoom 1. For p at the origin, r = pi/2 and eyeHeight 0 it is (0, 109.18, -13.41) at
// zoom 0 and (0, 110, 0) at zoom 1.
Vec3 GmDollEye(const Vec3& p, float r, float zoom, float eyeHeight)
{
    const float c = std::cos(r), s = std::sin(r);
    const Vec3 e{p.x + kEyeDistance * c, p.y + kEyeDistance * s, p.z + eyeHeight};
    const Vec3 n{p.x + kNearDistance * c, p.y + kNearDistance * s, p.z - kNearDrop};
    return {n.x + (e.x - n.x) * zoom, n.y + (e.y - n.y) * zoom, n.z + (e.z - n.z) * zoom};
}

float GmDollFacingRotation(float current, float fx, float fy)
{
    // The negated vector puts the eye on the side the facing points away from, so the camera looks
    // along it. The result is then shifted by whole turns to lie within pi of current: facing (0,
    // 1) gives -1.571, and with current 4 it becomes 4.712.
    const float a = std::atan2(-fy, -fx);
    return a + kTwoPi * std::round((current - a) / kTwoPi);
}

// The angle that covers h on either side of the centre at distance 110. A height of 14 gives about
// 0.253; a height of 5 would give 0.091 and is raised to the minimum.
float GmDollFitFov(float h) { return std::fmax(2.0f * std::atan2(h, kEyeDistance), kMinFov); }

// Copies the doll's state for a frame and returns 1, or returns 0 with out untouched if the frame
// has no doll. The floor values stay zero when there is no floor.
uint32_t GmDollGetState(HFrame frame, GmDollState* out)
{
    const auto it = Dolls().find(frame);
    if (it == Dolls().end()) return 0;
    const CDoll* const d = it->second;
    *out = {};
    out->fov = d->fov.current;
    out->fovTarget = d->fov.target;
    out->rotation = d->rotation.current;
    out->rotationTarget = d->rotation.target;
    out->zoom = d->zoom.current;
    out->zoomTarget = d->zoom.target;
    out->focus = FocusCurrent(d);
    out->focusTarget = {d->focus[0].target, d->focus[1].target, d->focus[2].target};
    out->eye = d->eye;
    out->eyeHeight = d->eyeHeight;
    out->presetInUse = d->preset;
    out->lastPreset = d->lastPreset;
    out->pendingPreset = d->pending;
    out->ready = d->ready ? 1 : 0;
    out->hasFloor = d->floor != nullptr ? 1 : 0;
    if (d->floor != nullptr) {
        for (int i = 0; i < 4; ++i) {
            out->floorColour[i] = d->floor->colour[i].current;
            out->floorTarget[i] = d->floor->colour[i].target;
        }
        out->floorScroll = d->floor->scroll;
        out->floorLayers = d->floor->layers;
    }
    std::memcpy(out->items, d->items, sizeof out->items);
    std::memcpy(out->colours, d->colours, sizeof out->colours);
    out->display = d->display;
    out->partMask = d->partMask;
    out->mouseFlags = MouseFlags(d);
    out->portrait = d->portrait ? 1 : 0;
    out->ownComposite = d->own != nullptr ? 1 : 0;
    out->givenComposite = d->given ? 1 : 0;
    // Handed out without being duplicated; the doll goes on owning it and closes it when the
    // figure is replaced.
    out->model = d->model;
    for (int i = 0; i < 2; ++i) {
        out->lightIntensity[i] = d->lightIntensity[i];
        out->lightAltIntensity[i] = d->lightAltIntensity[i];
    }
    return 1;
}

// Entry point for the frame's messages. Creation and destruction are handled first, because the
// instance does not exist outside them; the rest goes to the doll and then on to the base
// procedure in all cases.
uint32_t GmDollProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO:
        if (auto* const info = reinterpret_cast<FrClassInfo*>(arg); info != nullptr && info->style != nullptr)
            *info->style |= FR_STYLE_CLIP;
        return FrCallBaseProc(record, arg, out);
    case FR_MSG_ATTACH: {
        ED_ASSERT(DollOf(record) == nullptr);
        auto* const d = new CDoll;
        *record->param = reinterpret_cast<uintptr_t>(d);
        OnCreate(d, record->frame, record->style);
        Dolls()[record->frame] = d;
        return FrCallBaseProc(record, arg, out);
    }
    case FR_MSG_DETACH:
        if (CDoll* const d = DollOf(record); d != nullptr) {
            *record->param = 0;
            // The map entry is erased before the doll is deleted, and only if it still belongs to
            // this doll, so GmDollGetState cannot find a dead one.
            if (const auto it = Dolls().find(d->frame); it != Dolls().end() && it->second == d) Dolls().erase(it);
            OnDestroy(d);
        }
        return FrCallBaseProc(record, arg, out);
    default:
        break;
    }
    CDoll* const d = DollOf(record);
    if (d == nullptr) return FrCallBaseProc(record, arg, out);
    // Refreshed with each message, so later style changes reach drawing and building. The floor
    // and its material keep the style of creation.
    d->style = record->style;
    switch (record->message) {
    case FR_MSG_MOUSE_DOWN:
        if (const auto* const m = reinterpret_cast<const FrMouseRecord*>(arg); m != nullptr) {
            // The pointer is locked only with interaction on and for buttons 0 to 2, while the
            // parent hears of every press.
            if (m->button <= 2 && d->interaction) FrLockPointer(m->button);
            FrNotifyParent(d->frame, GM_DOLL_NOTIFY_BUTTON, arg, 0);
        }
        break;
    case FR_MSG_MOUSE_OVER:
        FrNotifyParent(d->frame, GM_DOLL_NOTIFY_HOVER, arg, 0);
        break;
    case FR_MSG_MOUSE_RAW:
        if (const auto* const m = reinterpret_cast<const FrMouseRecord*>(arg); m != nullptr &&
                                                                              (m->modifiers & 2) == 0) {
            // Current and target shift by the same amount, so a running turn keeps its remaining
            // distance: a movement of 0.1 turns the view by 0.4 at once.
            d->rotation.current -= m->x * 4.0f;
            d->rotation.target -= m->x * 4.0f;
            if (d->preset != GM_DOLL_PRESET_NONE) Zoom(d, m->y);
        }
        break;
    case FR_MSG_WHEEL:
        if (const auto* const m = reinterpret_cast<const FrMouseRecord*>(arg);
            m != nullptr && d->preset != GM_DOLL_PRESET_NONE)
            Zoom(d, float(int32_t(m->button)) * 0.001f);
        break;
    case FR_MSG_CUSTOM_DRAW:
        if (const auto* const v = reinterpret_cast<const FrViewportRecord*>(arg); v != nullptr)
            FrameUpdate(d, v->elapsed);
        break;
    case FR_MSG_CLIENT_SIZE:
        if (const auto* const m = reinterpret_cast<const FrClientSizeMsg*>(arg); m != nullptr) {
            d->view[0] = m->width;
            d->view[1] = m->height;
        }
        break;
    default:
        if (record->message >= FR_MSG_CONTROL && record->message < FR_MSG_UI) {
            // The result is not used; the base procedure receives control messages whether or not
            // the doll knew them.
            Control(d, record, arg);
            return FrCallBaseProc(record, arg, out);
        }
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
