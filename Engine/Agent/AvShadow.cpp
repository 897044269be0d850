// AvShadow: the character avatars' ground shadows. Every shadow is a map
// overlay under its character; the shadows nearest to the player's character
// hold one of a small pool of slot textures into which the animated model is
// drawn as a flat white silhouette seen from the sun, the others show one
// round blob texture. Slots change hands by distance with a short fade out,
// the swap and a fade back in. Main game thread only.
#include "Engine/Agent/AvWeak.h"
#include "Engine/Agent/AvShadow.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvShadowCore.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapOverlayMake.h"
#include "Engine/Map/MapSunLight.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelView.h"

// The graphics engine is bound weakly: this library does not list it, and
// the avatar tests run without it (every shadow is then a blob without
// texture).
AV_WEAK(GrDeviceExists);
AV_WEAK(GrDeviceGetState);
AV_WEAK(GrTextureLoad);
AV_WEAK(GrTextureCreateTarget);
AV_WEAK(GrDeviceTouchTextures);
AV_WEAK(GrMaterialCreate);
AV_WEAK(GrBuildQuadModel);
AV_WEAK(GrTransIdentity);
AV_WEAK(GrTransOrtho);
AV_WEAK(GrTransLookAt);
AV_WEAK(GrModelSetTransform);
AV_WEAK(GrModelAttachView);
AV_WEAK(GrModelsAttachView);
AV_WEAK(GrDevicePushFog);
AV_WEAK(GrDeviceSetFog);
AV_WEAK(GrDevicePopFog);
AV_WEAK(GrDeviceSetRenderTarget);
AV_WEAK(GrDeviceClear);
AV_WEAK(GrDeviceSetViewport);
AV_WEAK(GrDeviceRender);
AV_WEAK(GrDeviceFlush);
AV_WEAK(GrBoundModels);

namespace {

constexpr uint32_t kBlobFile = 9087;
constexpr uint32_t kOverlayFlags = 10;
constexpr uint32_t kCapRenderTarget = 0x10000;
// Alpha change per second, so the fade out of a slot move takes 0.25 s and the fade in as long
// again.
constexpr float kFadeRate = 4.0f;
// Caps the reach and height measured for a shadow. A model at or above either size when its shadow
// is created never gets a slot. The fitted extent can still exceed the caps by kMargin: a reach of
// 150 gives a radius of 160.
constexpr float kMaxRadius = 150.0f;
constexpr float kMaxHeight = 200.0f;
constexpr float kMargin = 10.0f;
constexpr uint32_t kQuietFrames = 500;
constexpr float kEyeDistance = 12500.0f;
constexpr float kTexel = 1.0f / 1024.0f;

// One group of equal slots: how many there are and the pixel size of their textures. Rows are
// filled in table order, nearest shadows first.
struct ShadowRow {
    uint32_t count;
    uint32_t width;
    uint32_t height;
};
constexpr ShadowRow kHighRows[] = {{9, 128, 128}};
constexpr ShadowRow kMediumRows[] = {{1, 128, 128}};

// The object behind an HShadow. The module lists hold it by raw pointer without owning it, so the
// destructor has to take it out of them.
class CShadow : public CRefCounted {
public:
    ~CShadow() override;

    // The extent the overlay rectangle was last fitted to. The largest values below collect what
    // was measured since then and are used to shrink it again.
    float radius = 0;
    float height = 0;
    float largestRadius = 0;
    float largestHeight = 0;
    // Frames in a row in which the model stayed inside the fitted extent.
    uint32_t quiet = 0;
    float alpha = 1.0f;
    // Alpha lost per second: positive fades out, negative fades in, 0 means no fade is running.
    float rate = 0;
    HMapOverlay overlay = nullptr;
    Vec3 position{0, 0, 0};
    float key = 0;
    // Set when the shadow changes between blob and slot: the old overlay size does not apply to
    // the new kind, and the next update measures it afresh.
    uint32_t refit = 0;
    // The row and slot are both -1 for a blob and both valid for a slot holder. Only within a
    // reassignment do they differ for a moment.
    int32_t row = -1;
    int32_t slot = -1;
    int32_t pendingRow = -1;
    // Set from the start of a slot move until its fade out has ended; it does not cover the fade
    // in.
    uint32_t moving = 0;
    uint32_t own = 0;
};

struct ShadowModule {
    int32_t quality = 3;
    const ShadowRow* rows = kHighRows;
    uint32_t rowCount = 1;
    // For each row, a stack of the free indices into slots. An index must go back to the row it
    // was taken from.
    std::vector<std::vector<uint32_t>> freeLists;
    // For each row, the free slots promised to moves that are still fading; ShadowCreate must
    // leave that many alone.
    TArray<uint32_t> reserved;
    TArray<HGrTexture> slots;
    TArray<CShadow*> registered;
    TArray<CShadow*> pending;
    // Scratch list of Reassign, empty between calls.
    TArray<CShadow*> changed;
    uint32_t started = 0;
    HGrTexture blob = nullptr;
    HGrTexture target = nullptr;
    HGrModel quad = nullptr;
    // Sine, cosine and cotangent of the clamped sun elevation, computed once at start-up. The
    // overlay rectangle and the sun's view both use them and must agree, or the silhouette would
    // not fill its rectangle.
    float sinE = 0;
    float cosE = 1;
    float cotE = 0;
    TArray<HGrModel> models;
};

ShadowModule g_sh;

// A weakly bound function has a null address when the graphics engine is not linked, so the
// address is tested before the call.
bool DeviceReady() { return GrDeviceExists && GrDeviceExists(); }

// Returns 0 without a device, which the callers read as a device that cannot render to textures.
uint32_t DeviceCaps() { return DeviceReady() && GrDeviceGetState ? GrDeviceGetState(nullptr, GR_STATE_CAPS) : 0; }

void RemoveFrom(TArray<CShadow*>* list, CShadow* s)
{
    for (uint32_t i = 0; i < list->Count();) {
        // The index stays put after a removal, because the next element has moved into this place
        // and must be looked at too.
        if ((*list)[i] == s) {
            list->MoveRange(i, i + 1, list->Count() - i - 1);
            list->Shrink(list->Count() - 1);
        } else {
            ++i;
        }
    }
}

// Must run before the caller overwrites row, as the row picks the free list. A blob's pair of -1
// is ignored, so callers need not test for it.
void ReleaseSlot(int32_t row, int32_t slot)
{
    if (row == -1 && slot == -1) return;
    ED_ASSERT(row >= 0 && size_t(row) < g_sh.freeLists.size());
    ED_ASSERT(slot >= 0 && uint32_t(slot) < g_sh.slots.Count());
    g_sh.freeLists[size_t(row)].push_back(uint32_t(slot));
}

int32_t TakeSlot(int32_t row)
{
    if (row < 0) return -1;
    ED_ASSERT(size_t(row) < g_sh.freeLists.size());
    std::vector<uint32_t>& list = g_sh.freeLists[size_t(row)];
    // Holds because callers return all the slots given up in a batch before they take any, and a
    // ranking places no more shadows in a row than it has slots.
    ED_ASSERT(!list.empty());
    const uint32_t slot = list.back();
    list.pop_back();
    return int32_t(slot);
}

HGrTexture SlotTexture(int32_t slot) { return slot < 0 ? g_sh.blob : g_sh.slots[uint32_t(slot)]; }

void CloseTexture(HGrTexture* t)
{
    HandleCloseSafe(*t);
    *t = nullptr;
}

// Slot numbers held by shadows mean nothing after this, so callers first turn every registered
// shadow into a blob.
void FreeSlots()
{
    for (HGrTexture& t : g_sh.slots) CloseTexture(&t);
    g_sh.slots.Free();
    g_sh.freeLists.clear();
    g_sh.freeLists.shrink_to_fit();
    g_sh.reserved.Free();
}

void BuildSlots()
{
    if (!(DeviceCaps() & kCapRenderTarget)) {
        // With no rows the rankings have no places to give, and every shadow remains a blob.
        g_sh.rows = nullptr;
        g_sh.rowCount = 0;
        return;
    }
    g_sh.freeLists.assign(g_sh.rowCount, {});
    g_sh.reserved.GrowZero(g_sh.rowCount);
    for (uint32_t i = 0; i < g_sh.rowCount; ++i) {
        const ShadowRow& row = g_sh.rows[i];
        // Reserved equals free after building: no slot is handed out before
        // the first ranking.
        g_sh.reserved[i] = row.count;
        for (uint32_t k = 0; k < row.count; ++k) {
            // The slot's index is the count before its texture is added, so numbering runs on
            // across rows. A row of nine gets 0 to 8, and the first one taken is 8, from the back
            // of the list.
            g_sh.freeLists[i].push_back(g_sh.slots.Count());
            const ImgSize size{row.width, row.height};
            g_sh.slots.Add(GrTextureCreateTarget ? GrTextureCreateTarget(&size, 0) : nullptr);
        }
    }
    if (GrDeviceTouchTextures && !g_sh.slots.Empty())
        GrDeviceTouchTextures(nullptr, g_sh.slots.Count(), g_sh.slots.Data());
}

void CreateProjection()
{
    if (!DeviceReady() || !GrTextureCreateTarget || !GrMaterialCreate || !GrBuildQuadModel) return;
    const ImgSize size{256, 256};
    g_sh.target = GrTextureCreateTarget(&size, 0);
    if (!g_sh.target) {
        LogMsg(LOG_LEVEL_ERROR, "AvShadow: no projection target could be made; shadows stay blobs");
        return;
    }
    GrDeviceTouchTextures(nullptr, 1, &g_sh.target);
    const uint32_t op = 0;
    HGrMaterial material = GrMaterialCreate(1, &g_sh.target, &op, nullptr, nullptr, nullptr, 256, 0);
    const float rect[4] = {-kTexel, -kTexel, kTexel, kTexel};
    g_sh.quad = material ? GrBuildQuadModel(rect, 1, kTexel, material) : nullptr;
    // The quad is attached with all three stacks at identity, so it is placed without any camera
    // and can copy the target as it is. ProjectedUpdate attaches only the models again, not the
    // quad.
    GrTransIdentity(GR_STACK_MODEL);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransIdentity(GR_STACK_PROJECTION);
    if (g_sh.quad) {
        GrModelSetTransform(g_sh.quad, 0);
        GrModelAttachView(g_sh.quad);
    }
    HandleCloseSafe(material);
}

void FreeProjection()
{
    CloseTexture(&g_sh.target);
    HandleCloseSafe(g_sh.quad);
    g_sh.quad = nullptr;
}

void SetOverlayTexture(CShadow* s)
{
    if (s->overlay) MapOverlaySetTexture(s->overlay, 0, SlotTexture(s->slot));
}

// Sizes the round blob from the model: three quarters of its scaled radius, at most 150. A scaled
// radius of 40 gives 30, one of 250 gives 150 instead of 187.5.
void BlobResize(CShadow* s, HModel model)
{
    float r = 0, top = 0, bottom = 0;
    ModelGetVector(model, 1, &r, &top, &bottom);
    const float radius = std::min(0.75f * ModelGetScale(model) * r, kMaxRadius);
    if (s->overlay) {
        MapOverlaySetRadius(s->overlay, radius);
    } else {
        const uint32_t flags = kOverlayFlags;
        s->overlay = MapOverlayCreate(radius, &g_sh.blob, 1, &flags);
    }
}

// Measures the models that Animate has just listed, so it must follow that call. The extent grows
// at once with a margin but shrinks only after 500 frames without growth, which keeps the overlay
// from being rebuilt on every animation frame.
void FitExtent(CShadow* s)
{
    float reach = 0;
    float z[2] = {0, 0};
    if (GrBoundModels) GrBoundModels(g_sh.models.Count(), g_sh.models.Data(), s->position.x, s->position.y, &reach, z);
    float r = std::min(reach, kMaxRadius);
    // No sphere gives an empty z range: no height.
    float h = z[0] <= z[1] ? std::min(s->position.z - z[0], kMaxHeight) : 0.0f;
    // Written as a negated test so that a height that is not a number also becomes 0.
    if (!(h > 0)) h = 0;
    // With the old extent at zero, any positive measurement counts as growth and is fitted in this
    // same frame.
    if (s->refit) {
        s->radius = 0;
        s->height = 0;
        s->refit = 0;
    }
    bool grown = false;
    if (r > s->radius) {
        // A reach of 40 gives a radius of 50. Later reaches up to 50 leave the rectangle alone,
        // and 52 makes it 62.
        s->radius = r + kMargin;
        grown = true;
    }
    if (h > s->height) {
        s->height = h + kMargin;
        grown = true;
    }
    if (!grown) {
        s->largestRadius = std::max(s->largestRadius, r);
        s->largestHeight = std::max(s->largestHeight, h);
        if (++s->quiet < kQuietFrames) return;
        // On the 500th quiet frame the extent drops to the largest values seen, without a margin;
        // the next larger pose adds the margin again.
        s->radius = s->largestRadius;
        s->height = s->largestHeight;
    }
    // The rectangle is stretched towards +x only, as the sun's eye stands on the -x side. With the
    // sun at 45 degrees, a height of 80 and a radius of 50, it runs from -50 to 130 in x and from
    // -50 to 50 in y.
    const float rect[4] = {-s->radius, -s->radius, g_sh.cotE * s->height + s->radius, s->radius};
    s->largestRadius = 0;
    s->largestHeight = 0;
    s->quiet = 0;
    if (s->overlay) {
        MapOverlaySetRect(s->overlay, rect);
    } else if (rect[2] > rect[0] && rect[3] > rect[1]) {
        const uint32_t flags = kOverlayFlags;
        const HGrTexture texture = SlotTexture(s->slot);
        s->overlay = MapOverlayCreateRect(rect, 1, &texture, &flags);
    }
}

void Animate(HModel model, float seconds)
{
    // The list is shared by all shadows, so the previous shadow's models must go first or they
    // would be measured and drawn with this one.
    g_sh.models.Shrink(0);
    ModelUpdateAnimation(model, &g_sh.models, seconds, 6);
}

void StartMove(CShadow* s, int32_t row)
{
    ED_ASSERT(!s->moving);
    s->pendingRow = row;
    s->moving = 1;
    s->alpha = 1.0f;
    s->rate = kFadeRate;
}

void SortRegistered(const Vec3& point)
{
    ED_ASSERT(!g_sh.registered.Empty() && g_sh.pending.Empty());
    for (CShadow* s : g_sh.registered) {
        const float dx = s->position.x - point.x;
        const float dy = s->position.y - point.y;
        const float dz = s->position.z - point.z;
        // The own shadow always sorts first. The small addend keeps a shadow exactly at the point,
        // with distance 0, behind it.
        s->key = s->own ? 0.0f : dx * dx + dy * dy + dz * dz + 0.0001f;
    }
    // A stable sort leaves shadows at equal distance in their former order, so ties do not make
    // slots change hands.
    std::stable_sort(g_sh.registered.begin(), g_sh.registered.end(),
                     [](const CShadow* a, const CShadow* b) { return a->key < b->key; });
}

// Pending slot moves given up: their shadows stop moving, so a later
// ranking can move them again.
void DropPending()
{
    for (CShadow* s : g_sh.pending) {
        s->pendingRow = -1;
        s->moving = 0;
        s->alpha = 1.0f;
        s->rate = 0;
    }
    g_sh.pending.Shrink(0);
}

// The immediate form of ranking, without fades, for when the own shadow appears. All slots given
// up are released before any is taken: with nine slots in use, a tenth shadow that is the own one
// pushes the farthest into a blob and takes its slot.
void Reassign(const Vec3& point)
{
    // An own shadow too large for a slot is not registered: with no other
    // shadow there is nothing to sort.
    if (g_sh.registered.Empty()) return;
    DropPending();
    SortRegistered(point);
    g_sh.changed.Shrink(0);
    uint32_t next = 0;
    for (uint32_t i = 0; i < g_sh.rowCount; ++i) {
        for (uint32_t k = 0; k < g_sh.rows[i].count && next < g_sh.registered.Count(); ++k, ++next) {
            CShadow* s = g_sh.registered[next];
            // A shadow already in the right row keeps its slot and its texture.
            if (s->row == int32_t(i)) continue;
            ReleaseSlot(s->row, s->slot);
            if (s->row == -1) s->refit = 1;
            s->row = int32_t(i);
            s->slot = -1;
            g_sh.changed.Add(s);
        }
    }
    for (; next < g_sh.registered.Count(); ++next) {
        CShadow* s = g_sh.registered[next];
        if (s->row == -1) continue;
        ReleaseSlot(s->row, s->slot);
        s->row = -1;
        s->slot = -1;
        s->refit = 1;
        g_sh.changed.Add(s);
    }
    for (CShadow* s : g_sh.changed) {
        s->slot = TakeSlot(s->row);
        SetOverlayTexture(s);
    }
    g_sh.changed.Shrink(0);
}

CShadow::~CShadow()
{
    HandleCloseSafe(overlay);
    // A shadow destroyed while its move is pending still has its old row and slot, so the slot
    // goes back to the right list.
    ReleaseSlot(row, slot);
    RemoveFrom(&g_sh.registered, this);
    RemoveFrom(&g_sh.pending, this);
}

CShadow* ShadowOf(HHandle h) { return HandleGetAs<CShadow>(h, HANDLE_KEY_NONE); }

// Draws the silhouette in two passes: the models into the shared target from the sun's direction,
// then that picture through the quad into the overlay's slot texture. Animation and fitting run
// even without a device, because the caller is told that the model was animated.
void ProjectedUpdate(CShadow* s, HModel model, uint32_t plane, float seconds)
{
    const AgPoint point{s->position.x, s->position.y, plane, 0};
    if (s->overlay) MapOverlayUpdate(s->overlay, &point, Vec2{0, 1});
    const bool device = DeviceReady() && GrDevicePushFog;
    if (device) {
        GrDevicePushFog(nullptr);
        const uint32_t white = 0xFFFFFFFFu;
        GrDeviceSetFog(nullptr, &white, kTexel, 1.0009766f);
    }
    Animate(model, seconds);
    FitExtent(s);
    if (s->overlay && device && g_sh.target && g_sh.quad) {
        const float h = s->height * 0.5f;
        // Half the width of the fitted rectangle as the sun sees it. At 45 degrees with height 80
        // and radius 50 this is 63.6; the rectangle's 180 units times the sine, 127.3, is exactly
        // twice that, so the picture covers the overlay edge to edge.
        const float w = g_sh.cosE * h + g_sh.sinE * s->radius;
        GrTransIdentity(GR_STACK_PROJECTION);
        const GrRectF ortho{-w, -s->radius, w, s->radius};
        GrTransOrtho(GR_STACK_PROJECTION, &ortho, 25000.0f);
        GrTransIdentity(GR_STACK_VIEW);
        // The view aims at half the fitted height; up is negative z. The eye is 12500 away and the
        // depth range 25000, which puts the model in the middle of it.
        const Vec3 target{s->position.x, s->position.y, s->position.z - h};
        const Vec3 eye{s->position.x - g_sh.cosE * kEyeDistance, s->position.y,
                       s->position.z - h - g_sh.sinE * kEyeDistance};
        GrTransLookAt(GR_STACK_VIEW, eye, target, Vec3{0, 1, 0});
        GrModelsAttachView(g_sh.models.Count(), g_sh.models.Data());
        GrDeviceSetRenderTarget(nullptr, g_sh.target, 0);
        const uint32_t clear = 0;
        GrDeviceClear(nullptr, 1, &clear);
        // Leaves about 2.6 pixels of the 256 on each side in the clear value, so the silhouette
        // does not touch the target's border.
        const GrRectF viewport{0.01015625f, 0.01015625f, 0.9898437f, 0.9898437f};
        GrDeviceSetViewport(nullptr, &viewport);
        GrDeviceRender(nullptr, g_sh.models.Count(), g_sh.models.Data(), 1);
        GrDeviceFlush(nullptr);
        // The texture handle obtained here is closed again once the copy is drawn.
        HGrTexture slotTexture = MapOverlayGetTexture(s->overlay, 0);
        if (slotTexture) {
            GrDeviceSetRenderTarget(nullptr, slotTexture, 0);
            GrDeviceRender(nullptr, 1, &g_sh.quad, 1);
            GrDeviceFlush(nullptr);
            HandleClose(slotTexture);
        }
        // The frame's own drawing goes on into the back buffer over the
        // whole of it, as before the shadow's render.
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
        const GrRectF whole{0, 0, 1, 1};
        GrDeviceSetViewport(nullptr, &whole);
    }
    if (device) GrDevicePopFog(nullptr);
}

} // namespace

// Bounds the length of the shadow: at 40 degrees the cotangent is about 1.19, while towards 0
// degrees it would grow without limit.
float ShadowClampElevation(float radians) { return std::clamp(radians, 0.69813174f, 1.4835299f); }

namespace {

// The ARGB word (blue in the low byte) of colour bytes R, G, B.
uint32_t ShadowArgb(const uint8_t rgb[3])
{
    return 0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
}

} // namespace

void ShadowGetLightInfo(uint32_t selector, ShadowLightRecord* out)
{
    EnvSunLight light{};
    MapGetSunLight(selector, &light);
    out->colourA = ShadowArgb(light.colour);
    out->a = light.intensity;
    out->colourB = ShadowArgb(light.colour2);
    out->b = light.intensity2;
    out->angle = light.angle;
}

// The brightness of colour B, with weights that add up to 1, is scaled by b and lowers the shade;
// a raises it. White with b 0.5 and a 0.1 gives 0.6, while b 0 would give 1.1 and is cut to 0.75.
float ShadowShade(const ShadowLightRecord& light)
{
    const auto byte = [](uint32_t c, uint32_t i) { return float((c >> (8 * i)) & 0xFF); };
    const float luma =
        0.072169f * byte(light.colourB, 0) + 0.71516f * byte(light.colourB, 1) + 0.212671f * byte(light.colourB, 2);
    return std::min(1.0f - luma * light.b / 255.0f + light.a, 0.75f);
}

// The fade works through the colour bytes, and the alpha byte stays 0xFF. With k 0.75, a channel
// of 100 gives 180 at f 1 and 90 at f 0.5; f 0 gives black.
uint32_t ShadowColour(const ShadowLightRecord& light, float f)
{
    const float k = ShadowShade(light);
    uint32_t colour = 0xFF000000u;
    for (uint32_t i = 0; i < 3; ++i) {
        const float c = float((light.colourA >> (8 * i)) & 0xFF);
        const float v = std::clamp(std::nearbyint((255.0f - k * c) * f), 0.0f, 255.0f);
        colour |= uint32_t(v) << (8 * i);
    }
    return colour;
}

void ShadowStartup()
{
    ShadowLightRecord sun{};
    ShadowGetLightInfo(1, &sun);
    const float e = ShadowClampElevation(sun.angle);
    g_sh.sinE = std::sin(e);
    g_sh.cosE = std::cos(e);
    g_sh.cotE = g_sh.cosE / g_sh.sinE;
    if (DeviceReady() && GrTextureLoad) {
        char16_t name[FILE_ID_NAME_CHARS + 1] = {};
        FileIdEncode(kBlobFile, 0, name);
        g_sh.blob = GrTextureLoad(name, 32);
        if (!g_sh.blob) LogMsg(LOG_LEVEL_ERROR, "AvShadow: the blob texture (file %u) is missing; blob shadows show untextured", kBlobFile);
    }
    // Follows the quality already set: a level applied before start-up has only stored its value
    // and rows, and the textures are made here.
    if (g_sh.quality >= 2) CreateProjection();
    BuildSlots();
    g_sh.started = 1;
}

void ShadowShutdown()
{
    // Shadows still held by avatars outlive the pool: they become blobs, so
    // closing them later releases no slot of a freed pool.
    for (CShadow* s : g_sh.pending) {
        s->pendingRow = -1;
        s->moving = 0;
    }
    // The registered list itself is kept, since each shadow still alive removes itself from it
    // when destroyed.
    for (CShadow* s : g_sh.registered) {
        s->row = -1;
        s->slot = -1;
        s->refit = 1;
    }
    g_sh.pending.Shrink(0);
    FreeSlots();
    CloseTexture(&g_sh.blob);
    FreeProjection();
    g_sh.models.Free();
    g_sh.pending.Free();
    g_sh.started = 0;
}

void ShadowApplyQuality(uint32_t level)
{
    ED_ASSERT(level <= 3);
    if (int32_t(level) == g_sh.quality) return;
    g_sh.quality = int32_t(level);
    // Levels 2 and 3 share one projection, so changing between them keeps it and exchanges only
    // the slots.
    if (level <= 1)
        FreeProjection();
    else if (!g_sh.target && g_sh.started)
        CreateProjection();
    const ShadowRow* rows = level <= 1 ? nullptr : level == 2 ? kMediumRows : kHighRows;
    const uint32_t count = level <= 1 ? 0 : 1;
    // Without render targets the row table stays as BuildSlots left it.
    if (!(DeviceCaps() & kCapRenderTarget)) return;
    if (rows == g_sh.rows && count == g_sh.rowCount) return;
    g_sh.rows = rows;
    g_sh.rowCount = count;
    if (!g_sh.started) return;
    // The slots are about to be freed, so their holders turn into blobs first. They get slots of
    // the new pool from a later ranking.
    for (CShadow* s : g_sh.registered) {
        if (s->row == -1) continue;
        ReleaseSlot(s->row, s->slot);
        s->row = -1;
        s->slot = -1;
        s->refit = 1;
        if (s->overlay) MapOverlaySetTexture(s->overlay, 0, g_sh.blob);
    }
    // Moves still pending are dropped with their slots.
    DropPending();
    FreeSlots();
    BuildSlots();
}

uint32_t ShadowCurrentQuality() { return uint32_t(g_sh.quality); }

// A new shadow takes a slot at once only if its row has more free slots than are reserved: with 3
// free and 2 reserved it gets one, with 2 free it starts as a blob.
HShadow ShadowCreate(HModel model, const Vec3* position, uint32_t own)
{
    auto* s = new CShadow;
    s->position = *position;
    s->own = own;
    float a = 0, b = 0, c = 0;
    ModelGetVector(model, 0, &a, &b, &c);
    const float scale = ModelGetScale(model);
    // An oversized shadow is not registered, so no ranking ever sees it and it remains a blob for
    // life.
    const bool oversize = scale * a >= kMaxRadius || scale * (b - c) >= kMaxHeight;
    if (!oversize) {
        for (uint32_t i = 0; i < g_sh.rowCount && i < g_sh.freeLists.size(); ++i) {
            if (g_sh.reserved[i] < g_sh.freeLists[i].size()) {
                s->row = int32_t(i);
                s->slot = TakeSlot(int32_t(i));
                break;
            }
        }
    }
    if (s->row == -1) {
        BlobResize(s, model);
    } else {
        // A step of zero seconds lists the models for fitting without moving the animation on.
        Animate(model, 0);
        FitExtent(s);
    }
    if (!oversize) g_sh.registered.Add(s);
    HShadow h = HandleCreate(s, u"HShadow", HANDLE_KEY_NONE, nullptr, nullptr);
    // Runs even if the own shadow is oversized; the other shadows are then ranked around its
    // position.
    if (own) Reassign(*position);
    return h;
}

void ShadowUpdate(HShadow shadow, HModel model, const Vec3* position, uint32_t plane, float seconds, float rate,
                  float cameraDistance, uint32_t* drawn)
{
    CShadow* s = ShadowOf(shadow);
    *drawn = 0;
    s->position = *position;
    float f = 1.0f;
    // Full strength up to 1000 units from the camera, then falling evenly to nothing at 1500; 1250
    // gives 0.5.
    if (cameraDistance > 1000.0f) f = std::max((1500.0f - cameraDistance) * 0.002f, 0.0f);
    if (s->rate != 0) {
        s->alpha = std::clamp(s->alpha - s->rate * seconds, 0.0f, 1.0f);
        f = std::min(f, s->alpha);
        if (s->alpha <= 0.0f || s->alpha >= 1.0f) s->rate = 0;
    }
    // The end of the fade out clears the flag that ShadowUpdateSlots waits for before it exchanges
    // the slots.
    if (s->moving && s->rate == 0) s->moving = 0;
    ShadowLightRecord light{};
    ShadowGetLightInfo(0, &light);
    if (s->overlay) MapOverlaySetColor(s->overlay, ShadowColour(light, f));
    // An invisible shadow skips all further work. The drawn flag stays 0, which tells the caller
    // that the model was not animated here.
    if (f <= 0.0f) return;
    if (s->slot == -1) {
        if (s->refit) {
            BlobResize(s, model);
            s->refit = 0;
        }
        const AgPoint point{s->position.x, s->position.y, plane, 0};
        if (s->overlay) MapOverlayUpdate(s->overlay, &point, Vec2{0, 1});
        return;
    }
    ProjectedUpdate(s, model, plane, seconds * rate);
    *drawn = 1;
}

void ShadowStartFade(void* shadow, float seconds)
{
    CShadow* s = ShadowOf(static_cast<HHandle>(shadow));
    s->alpha = 1.0f;
    // Converts the duration to a rate, so 2 seconds gives 0.5 a second; zero is handled apart to
    // avoid the division.
    s->rate = seconds == 0 ? 0.0f : 1.0f / seconds;
}

// Only plans the moves: the shadows keep their slots while they fade out, and ShadowUpdateSlots
// makes the exchange. Nothing is planned while an earlier batch is pending, so a shadow is never
// in two moves.
void ShadowRankAt(const Vec3& point)
{
    if (g_sh.registered.Empty() || !g_sh.pending.Empty()) return;
    SortRegistered(point);
    uint32_t next = 0;
    for (uint32_t i = 0; i < g_sh.rowCount && i < g_sh.reserved.Count(); ++i) {
        g_sh.reserved[i] = 0;
        for (uint32_t k = 0; k < g_sh.rows[i].count && next < g_sh.registered.Count(); ++k, ++next) {
            CShadow* s = g_sh.registered[next];
            if (s->row == int32_t(i)) continue;
            g_sh.pending.Add(s);
            // Counts the slots this batch will take, so a shadow created during the fade cannot
            // use one of them up.
            ++g_sh.reserved[i];
            StartMove(s, int32_t(i));
        }
    }
    for (; next < g_sh.registered.Count(); ++next) {
        CShadow* s = g_sh.registered[next];
        if (s->row == -1) continue;
        g_sh.pending.Add(s);
        StartMove(s, -1);
    }
}

void ShadowUpdateSlots()
{
    // The moves of one ranking start together at the same rate, so the first entry's flag decides
    // for the whole batch.
    if (g_sh.pending.Empty() || g_sh.pending[0]->moving) return;
    // Releasing everything first lets a shadow moving in take the slot of one moving out, even
    // when no slot was free before.
    for (CShadow* s : g_sh.pending) {
        ReleaseSlot(s->row, s->slot);
        s->slot = -1;
        s->refit = 1;
    }
    for (CShadow* s : g_sh.pending) {
        s->slot = TakeSlot(s->pendingRow);
        s->row = s->pendingRow;
        s->pendingRow = -1;
        // Starts the fade in from nothing; the negative rate makes ShadowUpdate raise alpha.
        s->alpha = 0;
        s->rate = -kFadeRate;
        s->moving = 0;
        SetOverlayTexture(s);
    }
    g_sh.pending.Shrink(0);
}

bool ShadowInspect(void* shadowHandle, ShadowState* out)
{
    const CShadow* s = ShadowOf(static_cast<HHandle>(shadowHandle));
    if (!s) return false;
    *out = ShadowState{s->row, s->slot, s->alpha, s->rate, s->pendingRow, s->moving, s->overlay, s->radius, s->height};
    return true;
}

uint32_t ShadowPendingCount() { return g_sh.pending.Count(); }
uint32_t ShadowSlotTextureCount() { return g_sh.slots.Count(); }
bool ShadowHasProjection() { return g_sh.target != nullptr || g_sh.quad != nullptr; }

namespace {
constexpr float kCharShadowReach = 1500.0f;
std::atomic<bool> g_shadowFarLogged{false};
} // namespace

uint32_t ShadowStep(HShadow* shadow, HModel model, const Vec3& position, float distance, uint32_t plane,
                    float rate, uint32_t own, uint32_t wanted, float seconds)
{
    // The negated comparison also catches a distance that is not a number. The reach equals the
    // distance at which ShadowUpdate has dimmed a shadow to nothing.
    if (wanted && !(distance < kCharShadowReach)) {
        if (!g_shadowFarLogged.exchange(true))
            LogMsg(LOG_LEVEL_WARNING, "Agent: a character's shadow was asked for beyond the shadow reach; it is dropped");
        wanted = 0;
    }
    if (!wanted) {
        // The handle is cleared after closing, so a later step that wants the shadow makes a new
        // one, which goes through the slot choice again.
        HandleCloseSafe(*shadow);
        *shadow = nullptr;
        return 0;
    }
    if (!*shadow) *shadow = ShadowCreate(model, &position, own);
    uint32_t drawn = 0;
    ShadowUpdate(*shadow, model, &position, plane, seconds, rate, distance, &drawn);
    return drawn;
}
