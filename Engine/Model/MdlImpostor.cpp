// MdlImpostor: the impostor manager (see MdlImpostor.h).
//
// Invariants:
// - Entry and registration index 0 is never used; freed records go to a
//   free list and are reused. Entries are allocated one by one so that the
//   intrusive hash can hold them while the entry array grows.
// - An entry holds one model-cache reference on its geometry and skeleton
//   while its reference count (the registrations that show it) is above 0.
// - A view has a picture exactly when it holds a sheet rectangle and a
//   picture material; the picture counters count such views.
// - Sheets exist only while the manager is enabled (the device reported
//   capability 0x20000 at start); without sheets no picture is ever made
//   and updates answer 0.
//
// Main thread only; nothing is locked.
#include "Engine/Model/MdlImpostor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrSheet.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlImpostorStartup.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlProgramData.h"
#include "Engine/Model/ModelInstApi.h"

namespace {

// One view per 45-degree sector around the model. MdlImpostorOctant answers 0 to 7 and indexes
// Entry::views directly, so this count can't change without changing that function and the camera
// angles in FindOrMakeEntry.
constexpr uint32_t kViews = 8;
constexpr uint32_t kSmall = 32;
constexpr uint32_t kLarge = 64;
constexpr uint32_t kSheetCount = 14;
constexpr uint32_t kSheetSize = 256;
constexpr uint32_t kCapsSheets = 0x20000;
constexpr uint32_t kCapsShaders = 0x1000;
constexpr int32_t kMaintenancePeriod = 50000;
constexpr uint32_t kRenderSequence = 0x8985FC36;
constexpr uint32_t kPictureKey = 2;
// In sheet fractions: 0.006 of a 256-texel sheet is about 1.5 texels. Each edge of a picture is
// drawn in by this much so that texture filtering doesn't pick up the neighbouring picture.
constexpr float kInset = 0.006f;
constexpr float kCos15 = 0.9659258f;
constexpr uint32_t kPictureMaterialFlags = 64;

// One picture of an entry, seen from one sector. lastUse and uses go together: uses counts the
// updates that wanted this view at the clock value in lastUse, and Evict ignores it at any other
// clock value.
struct View {
    float camera[3] = {};
    uint32_t lastUse = 0;
    uint32_t uses = 0;
    uint32_t width = 0, height = 0;
    HGrMaterial material = nullptr;
    HGrTexture rect = nullptr;     // the sheet rectangle (a texture on the sheet)
    uint32_t hasPicture = 0;
    // The picture's corners as fractions of the sheet. They serve twice: as the viewport when the
    // picture is drawn and as the source of the quad's texture transform.
    float ua = 0, va = 0, ub = 0, vb = 0;
    uint32_t maxFade = 0;
};

// The pictures shared by the registrations with the same geometry, skeleton, facing octant and
// option. position and forward come from the registration that created the entry; the view cameras
// are placed around that position, so the pictures also fit the other registrations.
struct Entry {
    HashEntry link{};
    ModelCachedGeometry* geometry = nullptr;
    ModelCachedSkeleton* skeleton = nullptr;
    uint32_t octant = 0;
    uint32_t option = 0;
    uint32_t noTable1 = 0;
    uint32_t refs = 0;
    uint32_t index = 0;
    uint32_t viewCount = kViews;
    float position[3] = {};
    float forward[3] = {};
    // The model's extent on the plane at distance depth from the camera. Project sets both, Render
    // builds the frustum from them and MakeQuad sizes the quad from them.
    float rect[4] = {};
    float depth = 0;
    View views[kViews];
};

// One placed model. entry names the shared pictures, and the quad belongs to this registration
// alone.
struct Registration {
    HGrModel quad = nullptr;
    HGrMaterial quadMaterial = nullptr;   // not held: the white or a view's material
    uint32_t option = 0;
    uint32_t entry = 0;
    float position[3] = {};
    uint32_t fadeClock = 0xFFFFFFFF;
    // Negative until the first MdlImpostorUpdate, which then jumps straight to 0 or full instead
    // of fading in from nothing. Afterwards it stays between 0 and MDL_IMPOSTOR_FADE_FULL.
    int32_t fade = -1;
    float tilt[2][2] = {};                // (y, w) of two rotations about the quad's y axis
    bool live = false;
};

struct Manager {
    std::vector<HGrTextureSheet> withRoom, full;
    uint32_t sheetCount = kSheetCount;
    uint32_t sheetWidth = kSheetSize, sheetHeight = kSheetSize;
    uint32_t enabled = 0;
    uint32_t dirty = 0;
    std::vector<Registration> registrations = std::vector<Registration>(1);
    std::vector<uint32_t> freeRegistrations;
    std::vector<std::unique_ptr<Entry>> entries;
    std::vector<uint32_t> freeEntries;
    Hash hash;
    bool hashReady = false;
    uint32_t pictures = 0, large = 0, small = 0, other = 0, withOption = 0, withoutOption = 0;
    uint32_t rendersInPeriod = 0;
    uint32_t renders = 0, passes = 0;
    HGrMaterial white = nullptr;
    uint32_t resetCount = 0;
    int32_t lastMaintenance = 0;

    // Fills slot 0 with null, so EntryAt(0) finds nothing. Slot 0 of registrations is likewise a
    // default record that is not live.
    Manager() { entries.emplace_back(nullptr); }
};

// Closes a handle (null is fine) and clears the holder.
template <typename T>
void CloseClear(T& handle) {
    HandleCloseSafe(handle);
    handle = nullptr;
}

// The hash is set up on first use with the offset of link inside Entry, which lets its find calls
// give back Entry pointers.
Manager& M() {
    static Manager m;
    if (!m.hashReady) {
        HashInit(&m.hash, int32_t(offsetof(Entry, link)), 8);
        m.hashReady = true;
    }
    return m;
}

// Answers null for index 0, an index out of range or a freed record. The pointer goes into the
// vector, so it must not be kept across a MdlImpostorRegister, which may grow the array.
Registration* Reg(uint32_t index) {
    Manager& m = M();
    if (index == 0 || index >= m.registrations.size() || !m.registrations[index].live)
        return nullptr;
    return &m.registrations[index];
}

Entry* EntryAt(uint32_t index) {
    Manager& m = M();
    return index < m.entries.size() ? m.entries[index].get() : nullptr;
}

// Hashes the raw bytes of the key, so the struct must have no padding: two pointers followed by
// two 32-bit values leave none. A smaller or oddly placed field would bring in undefined bytes and
// make equal keys hash differently.
uint32_t KeyHash(const ModelCachedGeometry* g, const ModelCachedSkeleton* s, uint32_t octant, uint32_t option) {
    struct {
        const void* g;
        const void* s;
        uint32_t octant, option;
    } key = {g, s, octant, option};
    return HashKeyFromBytes(&key, sizeof(key));
}

// Uses only x and y. A zero vector, such as a heading straight up or down, becomes (0, 1), which
// MdlImpostorOctant places in octant 2.
void Normalise2(const float* v, float out[2]) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    if (l > 0) {
        out[0] = v[0] / l;
        out[1] = v[1] / l;
    } else {
        out[0] = 0;
        out[1] = 1;
    }
}

void NormalisePair(float p[2]) {
    const float l = std::sqrt(p[0] * p[0] + p[1] * p[1]);
    if (l > 0) {
        p[0] /= l;
        p[1] /= l;
    }
}

// Splits the horizontal lean of up into a part across the heading (s) and a part along it (c), and
// stores each as the (y, w) of a rotation. An upright model has up = (0, 0, -1), since z points
// down; both pairs are then (0, -1), a full turn, which shows as no tilt.
void Tilt(Registration* r, const float* forward, const float* up) {
    float f[2];
    Normalise2(forward, f);
    const float s = up[0] * f[1] - up[1] * f[0];
    const float c = up[0] * f[0] + up[1] * f[1];
    // Squares the size but keeps the sign: s = -0.5 gives S = -0.25. Small leans are thus damped
    // more than large ones.
    const float S = s * std::fabs(s), C = c * std::fabs(c);
    if (up[2] <= 0) {
        r->tilt[0][0] = S, r->tilt[0][1] = -1;
        r->tilt[1][0] = C, r->tilt[1][1] = -1;
    } else {
        // Upside down, y and w change places. With no lean the pair is (-1, 0), a half turn, so
        // the picture stands on its head.
        r->tilt[0][0] = -1, r->tilt[0][1] = S;
        r->tilt[1][0] = -1, r->tilt[1][1] = C;
    }
    NormalisePair(r->tilt[0]);
    NormalisePair(r->tilt[1]);
}

const ModelCylinder& Cylinder0(const Entry* e) { return e->skeleton->skeleton.cylinders[0]; }

// The sheet that can take w x h, or none.
HGrTextureSheet SheetWithRoom(uint32_t w, uint32_t h) {
    const ImgSize size = {w, h};
    for (HGrTextureSheet sheet : M().withRoom)
        if (GrTextureSheetCanFit(sheet, &size))
            return sheet;
    return nullptr;
}

// Moves sheets that cannot take a small picture to the full list and back.
void RefreshSheets() {
    Manager& m = M();
    const ImgSize size = {kSmall, kSmall};
    std::vector<HGrTextureSheet> room, full;
    for (HGrTextureSheet s : m.withRoom)
        (GrTextureSheetCanFit(s, &size) ? room : full).push_back(s);
    for (HGrTextureSheet s : m.full)
        (GrTextureSheetCanFit(s, &size) ? room : full).push_back(s);
    m.withRoom = room;
    m.full = full;
}

// step is 1 or -1. As uint32_t, -1 wraps to 0xFFFFFFFF and the unsigned addition takes one away. A
// view's size and its entry's option are set once at creation, so a picture leaves the same
// counters it entered; 64 x 32 and 32 x 64 count as other.
void CountPicture(const Entry* e, const View& v, int32_t step) {
    Manager& m = M();
    m.pictures += uint32_t(step);
    if (v.width == kLarge && v.height == kLarge)
        m.large += uint32_t(step);
    else if (v.width == kSmall && v.height == kSmall)
        m.small += uint32_t(step);
    else
        m.other += uint32_t(step);
    (e->option ? m.withOption : m.withoutOption) += uint32_t(step);
}

void FreePicture(Entry* e, View& v) {
    Manager& m = M();
    if (!v.hasPicture)
        return;
    // Quads showing this picture go back to the white material before the picture's material is
    // closed. quadMaterial is not a held reference, so it would otherwise be left naming a closed
    // handle.
    for (size_t i = 1; i < m.registrations.size(); ++i) {
        Registration& r = m.registrations[i];
        if (r.live && r.entry == e->index && r.quad && r.quadMaterial == v.material && m.white) {
            GrModelSetMaterial(r.quad, 0, m.white);
            r.quadMaterial = m.white;
        }
    }
    CloseClear(v.material);
    CloseClear(v.rect);
    v.hasPicture = 0;
    v.uses = 0;
    CountPicture(e, v, -1);
    m.dirty = 1;
}

// Sheet room for view v: the texture coordinates and the counters.
bool Allocate(Entry* e, View& v) {
    const ImgSize size = {v.width, v.height};
    for (HGrTextureSheet sheet : M().withRoom) {
        GrTexelRect rect{};
        HGrTexture t = GrTextureSheetAlloc(sheet, &size, &rect);
        if (!t)
            continue;
        // The view now owns the rectangle, and FreePicture closes it. Render must follow at once,
        // because it draws the contents and makes the material that completes the picture.
        v.rect = t;
        // Texels become fractions of the sheet: left = 64 on a sheet 256 wide gives ua = 0.25.
        v.ua = float(rect.left) / float(M().sheetWidth);
        v.va = float(rect.top) / float(M().sheetHeight);
        v.ub = float(rect.right) / float(M().sheetWidth);
        v.vb = float(rect.bottom) / float(M().sheetHeight);
        v.hasPicture = 1;
        CountPicture(e, v, 1);
        M().dirty = 1;
        return true;
    }
    return false;
}

// The material of a picture (or of the white stand-in): the fixed impostor
// material description over texture, its transform 0 the quad's texture
// transform slot 0.
HGrMaterial PictureMaterial(HGrTexture texture) {
    const uint32_t transform = 0;
    return GrMaterialCreateFromData(g_mdlImpostorMaterial.size, g_mdlImpostorMaterial.bytes, 1, &texture, 1,
                                    &transform, kPictureMaterialFlags);
}

// Renders the picture of view v into its sheet rectangle.
void Render(Entry* e, View& v) {
    Manager& m = M();
    const uint32_t createFlags = e->option ? 0x76 : 0x36;
    // A temporary model is built from the cached halves at the entry's own position and heading,
    // and closed again below. The placed models themselves are not touched.
    HModel model = MdlCreateFromHalves(e->geometry, e->skeleton, e->position, createFlags);
    const float up[3] = {0, 0, -1};
    const float fwd[3] = {e->forward[0], e->forward[1], e->forward[2]};
    ModelSetPosition(model, {e->position[0], e->position[1], e->position[2]}, {fwd[0], fwd[1], fwd[2]},
                     {up[0], up[1], up[2]});
    ModelSetSequenceById(model, kRenderSequence, 2);

    // Three transform stacks are saved here and restored after drawing, whether or not the model
    // gave anything to draw.
    for (uint32_t s = 0; s < 3; ++s)
        GrTransPush(s);
    GrTransIdentity(GR_STACK_PROJECTION);
    const GrRectF rect = {e->rect[0], e->rect[1], e->rect[2], e->rect[3]};
    GrTransFrustum(GR_STACK_PROJECTION, &rect, e->depth);
    GrTransIdentity(GR_STACK_VIEW);
    // The camera looks at a point 76 above the model's origin (z points down), the same target
    // height that Project uses.
    GrTransLookAt(GR_STACK_VIEW, {v.camera[0], v.camera[1], v.camera[2]},
                  {e->position[0], e->position[1], e->position[2] - 76}, {0, 0, -1});

    Array list{};
    // Poses the model with no time passed and collects its graphics models in list.
    ModelUpdateAnimation(model, &list, 0, 0);
    const uint32_t count = list.count;
    const HGrModel* models = static_cast<const HGrModel*>(list.data);
    if (count > 0) {
        GrModelsAttachView(count, models);
        // Flag 1: the picture is drawn with a depth buffer.
        GrDeviceSetRenderTarget(nullptr, v.rect, 1);
        GrDevicePushFog(nullptr);
        const uint32_t zero = 0;
        GrDeviceSetFog(nullptr, &zero, 0, 0);
        GrDeviceSetFadeRange(nullptr, 0, 0);
        const uint32_t debug = GrDeviceGetDebugMode(nullptr);
        if (debug != 1)
            GrDeviceSetDebugMode(nullptr, 0);
        // The viewport uses the same corners that the texture transform later samples, so the
        // picture lands in its own part of the sheet.
        const GrRectF viewport = {v.ua, v.va, v.ub, v.vb};
        GrDeviceSetViewport(nullptr, &viewport);
        GrDeviceClear(nullptr, 3, &zero);
        const bool shaders = (GrDeviceGetState(nullptr, GR_STATE_CAPS) & kCapsShaders) != 0;
        // Without shader capability there is one plain pass. With it, the keyed pass below is
        // always drawn, and this plain pass comes before it only if the geometry has materials in
        // its second table; so a picture takes one or two passes.
        if (!e->noTable1 || !shaders) {
            GrDeviceRender(nullptr, count, models, 0);
            GrDeviceFlush(nullptr);
            ++m.passes;
        }
        if (shaders) {
            ModelAddMaterialKey(model, kPictureKey);
            // The key rebuilds the material sets; the models are drawn again.
            ArrayShrinkCount(&list, 0);
            ModelUpdateAnimation(model, &list, 0, 0);
            const uint32_t again = list.count;
            const HGrModel* redraw = static_cast<const HGrModel*>(list.data);
            GrModelsAttachView(again, redraw);
            GrDeviceRender(nullptr, again, redraw, 0);
            GrDeviceFlush(nullptr);
            ++m.passes;
        }
        // Puts back the default target, the whole viewport, the fog and the debug mode, because
        // Render is called in the middle of updates and ticks.
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
        const GrRectF whole = {0, 0, 1, 1};
        GrDeviceSetViewport(nullptr, &whole);
        GrDevicePopFog(nullptr);
        if (debug != 1)
            GrDeviceSetDebugMode(nullptr, debug);
        ++m.renders;
        ++m.rendersInPeriod;
    } else {
        LogMsg(LOG_LEVEL_ERROR, "MdlImpostor: the model drew nothing; no picture");
    }
    for (uint32_t s = 0; s < 3; ++s)
        GrTransPop(s, 1);
    ArrayFree(&list);
    HandleClose(model);
    // Does nothing on a first render. When a picture is drawn again after a device reset, this
    // drops the earlier material while the sheet rectangle stays the same.
    CloseClear(v.material);
    v.material = PictureMaterial(v.rect);
}

// Finds how large the model appears from the impostor camera. The box around cylinder 0 is moved
// into view space, and its corners are projected onto the plane of the farthest one. This uses the
// skeleton alone, not the placement, so entries that differ only in octant or option get the same
// result.
void Project(Entry* e) {
    const ModelCylinder& c = Cylinder0(e);
    const float d = e->skeleton->skeleton.impostorDistance;
    GrTransPush(GR_STACK_VIEW);
    GrTransIdentity(GR_STACK_VIEW);
    // The camera stands 15 degrees above the target: -205.4 is -76 - 129.4, the same lift the view
    // cameras get in FindOrMakeEntry.
    GrTransLookAt(GR_STACK_VIEW, {d * kCos15, 0, -205.4f}, {0, 0, -76}, {0, 0, -1});
    Vec3 corners[8];
    for (uint32_t i = 0; i < 8; ++i)
        corners[i] = {(i & 1) ? c.radius : -c.radius, (i & 2) ? c.radius : -c.radius, (i & 4) ? -c.top : -c.bottom};
    GrTransTransformPoints(GR_STACK_VIEW, 0, 8, corners);
    GrTransPop(GR_STACK_VIEW, 1);
    float depth = 0;
    for (const Vec3& p : corners)
        depth = std::max(depth, p.z);
    float r[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const Vec3& p : corners) {
        // Scales a nearer corner out to the far plane: with depth 600, a corner at x = 30 and z =
        // 400 counts as x = 45. A corner at or behind the camera is taken unscaled, which avoids
        // dividing by zero or a negative distance.
        const float k = p.z > 0 ? depth / p.z : 1;
        r[0] = std::min(r[0], p.x * k), r[1] = std::min(r[1], p.y * k);
        r[2] = std::max(r[2], p.x * k), r[3] = std::max(r[3], p.y * k);
    }
    std::memcpy(e->rect, r, sizeof(r));
    e->depth = depth;
}

uint32_t NoTable1(const ModelCachedGeometry* g) { return g->geometry.materialCount1 == 0 ? 1 : 0; }

// Shares a matching entry by adding a reference, or builds a new one with a reference count of 1.
// When an entry is found, position and forward are ignored and it keeps those of its creator.
// Every call must be paired with one ReleaseEntry.
uint32_t FindOrMakeEntry(ModelCachedGeometry* g, ModelCachedSkeleton* s, uint32_t octant, uint32_t option,
                         const float* position, const float* forward) {
    Manager& m = M();
    const uint32_t h = KeyHash(g, s, octant, option);
    for (void* p = HashFindFirst(&m.hash, h); p; p = HashFindNext(&m.hash, p)) {
        Entry* e = static_cast<Entry*>(p);
        // The whole key is compared, since different keys can share a hash value.
        if (e->geometry == g && e->skeleton == s && e->octant == octant && e->option == option) {
            ++e->refs;
            return e->index;
        }
    }
    uint32_t index;
    if (!m.freeEntries.empty()) {
        index = m.freeEntries.back();
        m.freeEntries.pop_back();
    } else {
        index = uint32_t(m.entries.size());
        m.entries.emplace_back(nullptr);
    }
    m.entries[index] = std::make_unique<Entry>();
    Entry* e = m.entries[index].get();
    e->geometry = g;
    e->skeleton = s;
    // Taken once per entry, not once per registration; ReleaseEntry gives both back when the last
    // registration leaves.
    ModelCacheAddRef(g);
    ModelCacheAddRef(s);
    e->octant = octant;
    e->option = option;
    e->noTable1 = NoTable1(g);
    e->refs = 1;
    e->index = index;
    std::memcpy(e->position, position, sizeof(e->position));
    std::memcpy(e->forward, forward, sizeof(e->forward));
    Project(e);
    const ModelCylinder& c = Cylinder0(e);
    const float height = std::fabs(c.top - c.bottom);
    uint32_t w = kSmall, hgt = kSmall;
    // Chooses the picture size. Radius 45 and height 90 still get 32 x 32; radius 50 and height 80
    // get 64 x 64. A flat model (radius 200, height 80, as 160 < 200) gets 64 x 32, and a thin one
    // (radius 20, height 100, as 80 < 100) gets 32 x 64.
    if (c.radius > 45 || height > 90) {
        w = hgt = kLarge;
        if (2 * height < c.radius)
            hgt /= 2;
        else if (4 * c.radius < height)
            w /= 2;
    }
    const float d = s->skeleton.impostorDistance;
    for (uint32_t i = 0; i < kViews; ++i) {
        View& v = e->views[i];
        v.width = w;
        v.height = hgt;
        // View 0 is at -22.5 degrees, view 1 at -67.5, and so on to view 7 at -337.5. This order
        // must match MdlImpostorOctant applied to the direction from camera to model: octant 0 is
        // centred on 157.5 degrees, and a camera looking that way stands at -22.5.
        const float angle = float(-22.5 - 45.0 * i) * float(M_PI / 180.0);
        v.camera[0] = position[0] + d * std::cos(angle);
        v.camera[1] = position[1] + d * std::sin(angle);
        v.camera[2] = position[2] - 76 - 129.4f;
    }
    HashEntryInit(&m.hash, e);
    HashAdd(&m.hash, e, h);
    return index;
}

void ReleaseEntry(uint32_t index) {
    Manager& m = M();
    Entry* e = EntryAt(index);
    if (!e)
        return;
    // The rest runs only when the last registration lets go.
    if (--e->refs > 0)
        return;
    for (View& v : e->views)
        FreePicture(e, v);
    RefreshSheets();
    // The hash link lies inside the entry, so the entry must leave the hash before it is destroyed
    // below. Its slot becomes null and its index may be used again.
    HashRemove(&m.hash, e);
    ModelCacheRelease(e->geometry, 0);
    ModelCacheRelease(e->skeleton, 0);
    m.entries[index].reset();
    m.freeEntries.push_back(index);
}

// Builds the quad if there is none, so it can be called freely; after ModelImpostorsStop has
// closed the quads, the next placement makes them anew. The quad lies in its local xz plane around
// the middle of cylinder 0.
void MakeQuad(Registration* r) {
    if (r->quad)
        return;
    Manager& m = M();
    Entry* e = EntryAt(r->entry);
    const ModelCylinder& c = Cylinder0(e);
    const float d = e->skeleton->skeleton.impostorDistance;
    // Brings the extents from the far plane back to the model's distance by similar triangles.
    // With d = 500 the model is about 483 away, so with depth 600 they shrink by about 0.8.
    const float s = e->depth > 0 ? d * kCos15 / e->depth : 1;
    // The middle of the cylinder with z pointing down: top 100 and bottom 0 give -50.
    const float h = -(c.top + c.bottom) / 2;
    const float half = s * (e->rect[3] - e->rect[1]) / 2;
    const float x0 = s * e->rect[0], x1 = s * e->rect[2];
    struct Vertex {
        float p[3];
        float uv[2];
    };
    const Vertex vertices[4] = {{{x0, 0, h - half}, {0, 0}},
                                {{x1, 0, h - half}, {1, 0}},
                                {{x0, 0, h + half}, {0, 1}},
                                {{x1, 0, h + half}, {1, 1}}};
    const uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEX0, vertices, 6, indices, 0);
    HGrMaterial material = m.white;
    HGrMaterial temporary = nullptr;
    if (!material) {
        const uint32_t white = 0xFFFFFFFF;
        temporary = GrBuildSolidMaterial(&white);
        material = temporary;
    }
    r->quad = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    // Stays null when the temporary white was used, so the next update that has a picture sees a
    // difference and sets the picture's material.
    r->quadMaterial = m.white;
    HandleCloseSafe(geoset);
    HandleCloseSafe(temporary);
    if (r->quad) {
        GrModelSetLayer(r->quad, 3);
        GrModelSetTag(r->quad, FileNameToId(e->skeleton->name.c_str()) | 0xC0000000);
    }
}

// Frees pictures from the lowest-ranked views up and renders the wanted ones.
void Evict(int32_t clock) {
    Manager& m = M();
    struct Ranked {
        Entry* entry;
        uint32_t view;
        uint32_t score;
    };
    std::vector<Ranked> ranked;
    for (auto& p : m.entries) {
        if (!p)
            continue;
        for (uint32_t i = 0; i < kViews; ++i) {
            const View& v = p->views[i];
            // A use counts only if the view was updated with exactly the clock value passed here,
            // so the tick must get the same clock as the updates before it. Other views score 0,
            // however busy they were earlier.
            const uint32_t score = (v.lastUse == uint32_t(clock) && p->refs > 0) ? v.uses : 0;
            ranked.push_back({p.get(), i, score});
        }
    }
    // Highest score first; being stable, the sort keeps equal scores in entry order. The Entry
    // pointers stay valid because entries are neither made nor released during eviction.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.score > b.score; });
    const size_t g = m.pictures;
    size_t lowest = ranked.size();
    bool allUnused = true;
    // Clears unused views from the bottom up, stopping at rank g or at the first used view. With
    // 100 views and g = 40: if 30 are used, ranks 41 to 100 lose their pictures and the work is
    // done; if 60 are used, ranks 61 to 100 do and the loop below shares out the rest.
    while (lowest > g) {
        const Ranked& r = ranked[lowest - 1];
        if (r.score != 0) {
            allUnused = false;
            break;
        }
        FreePicture(r.entry, r.entry->views[r.view]);
        --lowest;
    }
    RefreshSheets();
    if (allUnused)
        return;
    for (size_t i = 0; i < std::min(g, ranked.size()); ++i) {
        Entry* e = ranked[i].entry;
        View& v = e->views[ranked[i].view];
        if (v.hasPicture)
            continue;
        // Takes pictures from below rank g, lowest first, until this one fits. lowest only moves
        // down, so no view is tried twice and the loop ends; the top g are not robbed for each
        // other.
        while (!SheetWithRoom(v.width, v.height)) {
            while (lowest > g && !ranked[lowest - 1].entry->views[ranked[lowest - 1].view].hasPicture)
                --lowest;
            if (lowest <= g)
                return;
            const Ranked& r = ranked[--lowest];
            FreePicture(r.entry, r.entry->views[r.view]);
            // Needed inside the loop: the freed rectangle may be on a sheet in the full list,
            // which SheetWithRoom does not look at.
            RefreshSheets();
        }
        if (Allocate(e, v))
            Render(e, v);
        RefreshSheets();
    }
}

// Reads the sizes from the manager, so MdlImpostorStart stores them first. A sheet that can't be
// created is skipped, leaving fewer sheets than asked for. The texture handles are closed again
// after the touch; the sheets stay in withRoom.
void MakeSheets() {
    Manager& m = M();
    const ImgSize size = {m.sheetWidth, m.sheetHeight};
    std::vector<HGrTexture> textures;
    for (uint32_t i = 0; i < m.sheetCount; ++i) {
        HGrTextureSheet sheet = GrTextureSheetCreate(&size);
        if (!sheet)
            continue;
        m.withRoom.push_back(sheet);
        textures.push_back(GrTextureSheetGetTexture(sheet));
    }
    GrDeviceTouchTextures(nullptr, uint32_t(textures.size()), textures.data());
    for (HGrTexture t : textures)
        HandleCloseSafe(t);
}

}  // namespace

// Splits the plane into eight 45-degree sectors: (1, 0) gives 4, (0, 1) gives 2 and (-1, 0) gives
// 7. On a diagonal the y branch wins, so (1, 1) gives 2. It serves both for a model's heading,
// which picks the entry, and for the viewing direction, which picks the view.
uint32_t MdlImpostorOctant(float x, float y) {
    if (std::fabs(x) > std::fabs(y)) {
        if (y > 0)
            return x >= 0 ? 3 : 0;
        return x >= 0 ? 4 : 7;
    }
    if (y > 0)
        return x >= 0 ? 2 : 1;
    return x >= 0 ? 5 : 6;
}

void ModelImpostorsStart() { MdlImpostorStart(kSheetCount, kSheetSize, kSheetSize); }

// A second call while enabled does nothing. A sheet must be at least 64 x 64, or a large picture
// could not fit on any.
void MdlImpostorStart(uint32_t sheetCount, uint32_t sheetWidth, uint32_t sheetHeight) {
    ED_ASSERT(sheetCount > 0 && sheetWidth >= kLarge && sheetHeight >= kLarge);
    Manager& m = M();
    if (m.enabled)
        return;
    m.sheetCount = sheetCount;
    m.sheetWidth = sheetWidth;
    m.sheetHeight = sheetHeight;
    // Remembered so that the first tick doesn't take earlier resets for a new one.
    m.resetCount = GrDeviceGetResetCount(nullptr);
    // The manager then stays disabled: models can still be registered and placed, but updates
    // answer 0. A later device reset does not enable it, as the tick handles resets only for an
    // enabled manager.
    if (!(GrDeviceGetState(nullptr, GR_STATE_CAPS) & kCapsSheets))
        return;
    MakeSheets();
    const uint32_t white = 0xFFFFFFFF;
    HGrTexture texture = GrBuildSolidTexture(&white);
    m.white = PictureMaterial(texture);
    HandleCloseSafe(texture);
    m.enabled = 1;
    m.dirty = 1;
}

// Pictures go first, because FreePicture still needs the quads and the white material, and the
// rectangles are given back before their sheets close. Registrations, entries and their cache
// references stay, so indices remain valid and can still be unregistered.
void ModelImpostorsStop() {
    Manager& m = M();
    for (auto& p : m.entries)
        if (p)
            for (View& v : p->views)
                FreePicture(p.get(), v);
    for (size_t i = 1; i < m.registrations.size(); ++i) {
        Registration& r = m.registrations[i];
        CloseClear(r.quad);
        r.quadMaterial = nullptr;
    }
    for (HGrTextureSheet s : m.withRoom)
        HandleClose(s);
    for (HGrTextureSheet s : m.full)
        HandleClose(s);
    m.withRoom.clear();
    m.full.clear();
    CloseClear(m.white);
    m.pictures = m.large = m.small = m.other = m.withOption = m.withoutOption = 0;
    m.rendersInPeriod = 0;
    m.enabled = 0;
    m.dirty = 0;
}

uint32_t MdlImpostorEnabled() { return M().enabled; }

// Returns an index that is never 0. The record is reset before use because a reused slot must
// start with an unset fade.
uint32_t MdlImpostorRegister(ModelCachedGeometry* g, ModelCachedSkeleton* s, const float* position,
                             const float* forward, const float* up, uint32_t viewCount, uint32_t option) {
    ED_ASSERT(g && s && position && forward && up && viewCount == kViews);
    Manager& m = M();
    uint32_t index;
    if (!m.freeRegistrations.empty()) {
        index = m.freeRegistrations.back();
        m.freeRegistrations.pop_back();
    } else {
        index = uint32_t(m.registrations.size());
        m.registrations.emplace_back();
    }
    // This reference stays valid to the end, since neither FindOrMakeEntry nor MakeQuad adds
    // registrations.
    Registration& r = m.registrations[index];
    r = Registration();
    r.live = true;
    r.option = option;
    std::memcpy(r.position, position, sizeof(r.position));
    Tilt(&r, forward, up);
    float f[2];
    Normalise2(forward, f);
    r.entry = FindOrMakeEntry(g, s, MdlImpostorOctant(f[0], f[1]), option, position, forward);
    MakeQuad(&r);
    return index;
}

void MdlImpostorUnregister(uint32_t index) {
    Registration* r = Reg(index);
    if (!r)
        return;
    // Runs while the quad still exists and r->entry is still set, because FreePicture may look
    // this registration up. Afterwards the record is no longer live, so a second call with the
    // same index returns early and can't put it on the free list twice.
    ReleaseEntry(r->entry);
    HandleCloseSafe(r->quad);
    *r = Registration();
    M().freeRegistrations.push_back(index);
}

// Within the same octant the entry is kept. When the octant changes, the registration moves to
// another entry but keeps its quad: the quad's size depends on the skeleton alone, and that stays
// the same.
void MdlImpostorPlace(uint32_t index, const float* position, const float* forward, const float* up) {
    Registration* r = Reg(index);
    if (!r)
        return;
    std::memcpy(r->position, position, sizeof(r->position));
    float f[2];
    Normalise2(forward, f);
    const uint32_t octant = MdlImpostorOctant(f[0], f[1]);
    Entry* e = EntryAt(r->entry);
    if (octant == e->octant)
        return;
    ModelCachedGeometry* g = e->geometry;
    ModelCachedSkeleton* s = e->skeleton;
    // The new entry is found before the old one lets go of the halves.
    const uint32_t next = FindOrMakeEntry(g, s, octant, r->option, position, forward);
    // r->entry must still name the old entry here. If this was its last registration, FreePicture
    // finds the quad by that index and sets it back to white.
    ReleaseEntry(r->entry);
    r = Reg(index);
    r->entry = next;
    Tilt(r, forward, up);
}

// Advances the fade, records the demand for the view, and gives the quad a picture if it can.
// Returns 1 only when the quad exists and its view has a picture. With flag 0x01 a near model ends
// the call early; flag 0x02 leaves the fade and the use counts as they are.
uint32_t MdlImpostorUpdate(uint32_t index, const float* camera, float distance2, int32_t clock, uint32_t flags,
                           uint32_t* use) {
    Manager& m = M();
    Registration* r = Reg(index);
    if (!r)
        return 0;
    Entry* e = EntryAt(r->entry);
    const float d[3] = {r->position[0] - camera[0], r->position[1] - camera[1], r->position[2] - camera[2]};
    const float q = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    float dir[2];
    // The direction from camera to model, flattened to the ground; it picks the view, whereas
    // e->octant came from the model's heading.
    Normalise2(d, dir);
    const uint32_t octant = MdlImpostorOctant(dir[0], dir[1]);
    View& v = e->views[octant];
    const bool far = q >= distance2;
    // A far model fades to the quad only if a picture exists or could be made now, so it isn't
    // faded out with nothing to replace it.
    const bool wanted = far && (v.hasPicture || SheetWithRoom(v.width, v.height) != nullptr);
    if (r->fade < 0) {
        r->fade = wanted ? MDL_IMPOSTOR_FADE_FULL : 0;
        r->fadeClock = uint32_t(clock);
    }
    if (!(flags & 0x02)) {
        // Unsigned subtraction gives the right time across a clock wrap. The fade moves one unit
        // per clock unit, up while wanted and down otherwise: 100 with 300 elapsed while unwanted
        // gives -200, clamped to 0.
        const int32_t elapsed = int32_t(uint32_t(clock) - r->fadeClock);
        int64_t fade = int64_t(r->fade) + (wanted ? elapsed : -int64_t(elapsed));
        r->fadeClock = uint32_t(clock);
        r->fade = int32_t(std::clamp<int64_t>(fade, 0, MDL_IMPOSTOR_FADE_FULL));
    }
    if ((flags & 0x01) && !far)
        return 0;
    // A near model still counts while its quad is fading out, because the picture is on screen
    // until the fade reaches 0.
    if (!(flags & 0x02) && (far || r->fade != 0)) {
        if (v.lastUse != uint32_t(clock)) {
            v.lastUse = uint32_t(clock);
            v.uses = 0;
            v.maxFade = 0;
        }
        ++v.uses;
        v.maxFade = std::max(v.maxFade, uint32_t(r->fade));
    }
    // Written only on this path and never cleared here, so the caller must set it to 0 first. It
    // is 1 even if no picture follows.
    if (use)
        *use = 1;
    if (!m.enabled)
        return 0;
    // The use is already recorded, so a view turned away for lack of room still competes in the
    // next Evict.
    if (!v.hasPicture && !SheetWithRoom(v.width, v.height))
        return 0;
    MakeQuad(r);
    if (!r->quad)
        return 0;
    if (!v.hasPicture) {
        if (!Allocate(e, v))
            return 0;
        Render(e, v);
        r = Reg(index);
    }
    // Catches a change of viewing sector, a fresh picture and a quad that was set back to white;
    // otherwise the material is not set again.
    if (r->quadMaterial != v.material && v.material) {
        GrModelSetMaterial(r->quad, 0, v.material);
        r->quadMaterial = v.material;
    }
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    const float ua = v.ua + kInset, va = v.va + kInset, ub = v.ub - kInset, vb = v.vb - kInset;
    // Maps the quad's 0 to 1 coordinates onto the picture less its inset. Vertically the texture
    // is turned over, hence 1 - va and the negative scale.
    GrTransTranslate(GR_STACK_TEXTURE, {ua, 1 - va, 0});
    GrTransScale(GR_STACK_TEXTURE, ub - ua, -(vb - va), 1);
    GrModelSetTexTransform(r->quad, 0);
    GrTransPop(GR_STACK_TEXTURE, 1);
    return 1;
}

// Overwrites the top of the model stack without saving it. direction must be of unit length, so
// that its squared y stays between 0 and 1 as a blend weight.
void MdlImpostorPlaceQuad(uint32_t index, const MdlViewRows& rows, const float* direction, float scale) {
    Registration* r = Reg(index);
    if (!r)
        return;
    GrTransIdentity(GR_STACK_MODEL);
    GrTransLoadAxes(GR_STACK_MODEL, {rows.camera[0][0], rows.camera[0][1], rows.camera[0][2], r->position[0]},
                    {rows.camera[1][0], rows.camera[1][1], rows.camera[1][2], r->position[1]},
                    {rows.camera[2][0], rows.camera[2][1], rows.camera[2][2], r->position[2]});
    // The tilt: from the second rotation towards the first by y² of the
    // direction (the first one's y turned over when the direction's y is
    // positive), about the quad's own y axis.
    const float w = direction[1] * direction[1];
    float a[2] = {r->tilt[1][0], r->tilt[1][1]};
    float b[2] = {direction[1] > 0 ? -r->tilt[0][0] : r->tilt[0][0], r->tilt[0][1]};
    // A pair and its negative stand for the same rotation; turning b over when the two point apart
    // makes the blend take the short way round.
    if (a[0] * b[0] + a[1] * b[1] < 0)
        b[0] = -b[0], b[1] = -b[1];
    // Blends the pairs and normalises the result. From (0, -1) towards (0.6, -0.8) with w = 0.25
    // comes (0.15, -0.95), a tilt of about 18 degrees. Should the blend be zero, no tilt is
    // applied.
    float qy = a[0] + (b[0] - a[0]) * w, qw = a[1] + (b[1] - a[1]) * w;
    const float l = std::sqrt(qy * qy + qw * qw);
    if (l > 0) {
        qy /= l, qw /= l;
        const float angle = 2 * std::atan2(qy, qw);
        GrTransRotate(GR_STACK_MODEL, {0, 1, 0}, angle);
    }
    if (scale != 1.0f)
        GrTransScaleUniform(GR_STACK_MODEL, scale);
    MakeQuad(r);
    if (r->quad)
        GrModelSetTransform(r->quad, 0);
}

// Splits alpha between quad and model so that the two parts add up to alpha: at half fade, 200
// becomes 100 and 100. Returns true once the fade is full, when the model's share is 0. An unknown
// index leaves all of alpha to the model.
bool MdlImpostorCrossFade(uint32_t index, int32_t* modelAlpha, int32_t alpha) {
    Registration* r = Reg(index);
    if (!r) {
        *modelAlpha = alpha;
        return false;
    }
    // A fade not yet set (-1) counts as 0. The product below is taken in 64 bits so that it can't
    // overflow.
    const int32_t fade = std::max(r->fade, 0);
    const int32_t quadAlpha = int32_t(int64_t(alpha) * fade / MDL_IMPOSTOR_FADE_FULL);
    if (r->quad)
        GrModelSetAlpha(r->quad, uint32_t(std::clamp(quadAlpha, 0, 255)));
    *modelAlpha = alpha - quadAlpha;
    return fade > MDL_IMPOSTOR_FADE_FULL - 1;
}

// Answers -1 for a registration that has not been updated yet, and 0 for an unknown index.
int32_t MdlImpostorFade(uint32_t index) {
    const Registration* r = Reg(index);
    return r ? r->fade : 0;
}

// The handle still belongs to the registration: unregistering or stopping closes it.
HGrModel MdlImpostorQuad(uint32_t index) {
    const Registration* r = Reg(index);
    return r ? r->quad : nullptr;
}

// Handles device resets on every call, and sheet upkeep at most once per maintenance period.
// Without a device the stored count stands in for the current one, so no reset is seen.
void MdlImpostorTick(int32_t clock) {
    Manager& m = M();
    const uint32_t resets = GrDeviceExists() ? GrDeviceGetResetCount(nullptr) : m.resetCount;
    if (resets != m.resetCount) {
        m.resetCount = resets;
        if (!(GrDeviceGetState(nullptr, GR_STATE_CAPS) & kCapsSheets)) {
            // Without the capability a reset leaves nothing to keep.
            if (m.enabled)
                ModelImpostorsStop();
        } else if (m.enabled) {
            if (m.withRoom.empty() && m.full.empty())
                MakeSheets();
            // Render targets lose their contents on a reset.
            for (auto& p : m.entries)
                if (p)
                    for (View& v : p->views)
                        if (v.hasPicture)
                            Render(p.get(), v);
        }
    }
    // The clock wraps: the time since the last pass is taken modulo 2^32.
    if (int32_t(uint32_t(clock) - uint32_t(m.lastMaintenance)) <= kMaintenancePeriod)
        return;
    m.lastMaintenance = clock;
    m.rendersInPeriod = 0;
    // dirty is set whenever a picture is made or freed; if neither happened since the last pass,
    // there is nothing to sort out.
    if (!m.dirty)
        return;
    RefreshSheets();
    if (SheetWithRoom(kSmall, kSmall)) {
        m.dirty = 0;
        return;
    }
    Evict(clock);
    // Cleared after Evict, whose own frees and renders set it again.
    m.dirty = 0;
}

MdlImpostorStats MdlImpostorGetStats() {
    Manager& m = M();
    MdlImpostorStats s;
    s.sheetsWithRoom = uint32_t(m.withRoom.size());
    s.sheetsFull = uint32_t(m.full.size());
    s.pictures = m.pictures;
    s.renders = m.renders;
    s.renderPasses = m.passes;
    for (auto& p : m.entries)
        s.entries += p ? 1 : 0;
    s.dirty = m.dirty;
    s.lastMaintenance = m.lastMaintenance;
    return s;
}

// Takes a registration index, not an entry index; an unknown one gives the default result. The
// size is read from view 0 because all views of an entry share one size.
MdlImpostorEntryView MdlImpostorGetEntry(uint32_t index) {
    MdlImpostorEntryView out;
    const Registration* r = Reg(index);
    if (!r)
        return out;
    const Entry* e = EntryAt(r->entry);
    out.entry = r->entry;
    out.refs = e->refs;
    out.width = e->views[0].width;
    out.height = e->views[0].height;
    out.octant = e->octant;
    for (uint32_t i = 0; i < kViews; ++i) {
        out.hasPicture[i] = e->views[i].hasPicture;
        out.uv[i][0] = e->views[i].ua, out.uv[i][1] = e->views[i].va;
        out.uv[i][2] = e->views[i].ub, out.uv[i][3] = e->views[i].vb;
    }
    return out;
}

// ---- Model images ----

namespace {

constexpr uint32_t kImageHeader = 16;
constexpr uint32_t kEmptyImageSide = 64;

// Copies the bytes because the data may not be aligned for a 32-bit read.
uint32_t Read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// The texture of an image chunk (the 16-byte header, then the image file):
// made from the decoded image with flags | 1, or an empty 64 x 64 DXT1
// texture when the header or the image is bad.
HGrTexture TextureFromImageChunk(const uint8_t* data, uint32_t size, uint32_t flags) {
    if (data && size >= kImageHeader && Read32(data) == 1 && Read32(data + 8) == 1) {
        const uint32_t offset = Read32(data + 12);
        // The upper bound keeps size - offset from wrapping below zero: size 1000 and offset 16
        // leave 984 bytes for the image.
        if (offset >= kImageHeader && offset <= size) {
            uint8_t** image = nullptr;
            ImgFormat format{};
            ImgSize imageSize{};
            uint32_t levels = 0;
            if (GrImageLoad(size - offset, data + offset, &image, nullptr, &format, &imageSize, &levels) && image) {
                // Flag 1 hands the image memory over to the texture.
                HGrTexture texture = GrTextureCreateFromImage(image, format, &imageSize, levels, flags | 1);
                if (texture)
                    return texture;
            }
        }
    }
    // The diagnostic "MdlImp: load image failed" goes to the debug trace only.
    NopVoid();
    const ImgSize empty = {kEmptyImageSide, kEmptyImageSide};
    return GrTextureCreate(IMG_FORMAT_DXT1, &empty, 0, flags);
}

// The whole content of a file, handed to use; false when it cannot be read.
template <typename Use>
bool WithContent(HFile file, Use use) {
    if (!file)
        return false;
    uint32_t size = 0;
    const void* content = FileLoad(file, &size);
    if (content) {
        use(static_cast<const uint8_t*>(content), size);
        FileUnload(file, content);
    }
    HandleClose(file);
    return content != nullptr;
}

}  // namespace

// Clears both outputs first, so a source that can't be read leaves null, while one that is read
// but holds a bad image gives the empty texture. A name with an id is read from the archive; any
// other is opened as a file, which fills texture alone.
void MdlImpostorLoadImage(const char16_t* name, HGrTexture* texture, uint32_t flags, HGrTexture* second,
                          uint32_t secondFlags) {
    ED_ASSERT(name != nullptr);
    if (texture)
        *texture = nullptr;
    if (second)
        *second = nullptr;
    const uint32_t id = FileNameToId(name);
    if (id != 0) {
        // Streams 1 and 12 are extracted from the packed stream 0 on first use.
        if (!ArchiveStreamExists(nullptr, id, 1))
            IMdlDecompUnpackUiImpostor(id);
        if (texture && ArchiveStreamExists(nullptr, id, 1)) {
            uint32_t error = 0;
            WithContent(FileOpenInArchive(nullptr, id, 1, FILE_OPEN_READ, &error),
                        [&](const uint8_t* data, uint32_t size) {
                            *texture = TextureFromImageChunk(data, size, flags);
                        });
        }
        // Stream 12 holds chunk 4010 the same way: header, then the image.
        if (second && ArchiveStreamExists(nullptr, id, 12)) {
            uint32_t error = 0;
            WithContent(FileOpenInArchive(nullptr, id, 12, FILE_OPEN_READ, &error),
                        [&](const uint8_t* data, uint32_t size) {
                            *second = TextureFromImageChunk(data, size, secondFlags);
                        });
        }
        return;
    }
    if (!texture)
        return;
    uint32_t error = 0;
    WithContent(FileOpen(name, FILE_OPEN_READ, &error), [&](const uint8_t* data, uint32_t size) {
        const uint32_t kind = RiffGetType(size, data);
        // Other kinds of file leave the texture null.
        if (kind != 2 && kind != 5)
            return;
        HRiff riff = RiffOpen(RIFF_FLAG_IN_PLACE, size, data);
        uint32_t chunkSize = 0;
        // A missing chunk gives null, which TextureFromImageChunk answers with the empty texture.
        const void* chunk = RiffGetChunk(riff, 4003, &chunkSize);
        *texture = TextureFromImageChunk(static_cast<const uint8_t*>(chunk), chunkSize, flags);
        if (chunk)
            RiffReleaseChunk(riff, 4003);
        // The riff was opened in place on the file's memory, so it is closed here, before
        // WithContent unloads that memory.
        HandleClose(riff);
    });
}
