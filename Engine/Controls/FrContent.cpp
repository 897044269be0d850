// FrContent: the content of frames: ten layers of engine models per frame,
// the rebuild queue with its build message, the add operations, invalidation,
// opacity with timed fades and the deferred-destroy queue, the blinking
// layer 7 of the focus frame, the shade of modal frames, and the fallback
// element procedure.
//
// Invariants:
// - Models are added only to the layers of the frame being built (the build
//   mask), from its messages 1 and 8.
// - A layer holds one reference to each of its model handles; before a
//   layer closes models it clears the draw list, which caches the models it
//   holds (the engine asserts on closing a cached model). The same holds for
//   the shade model.
// - A frame is in the rebuild queue at most once (invalidating moves it to
//   the tail); on the fade list or in the deferred-destroy queue at most once
//   (one link, fadeList says which); a dead frame is in none of them.
// - A frame that keeps invalidating content during builds is rebuilt at most
//   kMaxRebuildsPerDrain times per update; the rest waits for the next one,
//   so a drain always ends.
// - Messages 1, 8, 27 and the focus may destroy frames: every step after one
//   tests the handle.
//
// Main event context's thread only; the queues are unsynchronised globals.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"

struct FrShade {
    float time;               // seconds since the shade started
    HGrModel model;           // null until layer 0 is first built
    ListNode link;            // shade list, while fading in
};

namespace {

enum : uint32_t { L = 0, B = 1, R = 2, T = 3 };

constexpr uint32_t kFrameViewLayers = 0x20F;    // layers 0-3 and 9
constexpr uint32_t kClientViewLayers = 0x1F0;   // layers 4-8
constexpr uint32_t kBlinkLayer = FR_LAYER_CARET;
constexpr float kBlinkPeriod = 0.5f;
constexpr float kShadeTime = 0.25f;
constexpr uint32_t kMaxRebuildsPerDrain = 8;

// Which list the fade link is in.
enum : uint32_t { FADE_NONE = 0, FADE_RUNNING = 1, FADE_DESTROY = 2 };

// The fallback element colours by layer (ARGB).
constexpr uint32_t kLayerColours[FR_LAYER_COUNT] = {0xFF000000, 0xFF202020, 0xFF808080, 0xFFFFFFFF, 0xFF808080,
                                                    0xFF808080, 0xFFFFFFFF, 0xFFFFFFFF, 0x20000000, 0x20000000};

struct FrContentGlobals {
    List rebuild;                  // FrContentState (rebuildLink)
    List fades;                    // FrContentState (fadeLink), running fades
    List destroy;                  // FrContentState (fadeLink), ended with FR_FADE_DESTROY
    List shades;                   // FrShade (link), still fading in
    uint32_t buildMask = 0;        // layers of the frame being built, 0 outside a build
    const CFrame* building = nullptr;
    CFrame* blinkFrame = nullptr;  // the focus frame whose layer 7 blinks
    uint32_t blinkPhase = 1;       // 1 shown, 0 hidden
    float blinkTime = 0.0f;
    HGrMaterial shadeMaterial = nullptr;
    uint32_t shadeCount = 0;
    uint32_t drainSerial = 0;

    FrContentGlobals()
    {
        ListInitAt(&rebuild, offsetof(FrContentState, rebuildLink));
        ListInitAt(&fades, offsetof(FrContentState, fadeLink));
        ListInitAt(&destroy, offsetof(FrContentState, fadeLink));
        ListInitAt(&shades, offsetof(FrShade, link));
    }
};

// Made on first use and never destroyed, as the frame table is.
FrContentGlobals& G()
{
    static FrContentGlobals* globals = new FrContentGlobals();
    return *globals;
}

uint32_t LayerCount(const CFrame* frame) { return frame->content.layers.count; }

Array* Layer(CFrame* frame, uint32_t layer)
{
    return static_cast<Array*>(ArrayAt(&frame->content.layers, sizeof(Array), layer));
}

const Array* Layer(const CFrame* frame, uint32_t layer)
{
    return static_cast<const Array*>(ArrayAtConst(&frame->content.layers, sizeof(Array), layer));
}

HGrModel* Models(Array* layer) { return static_cast<HGrModel*>(layer->data); }

// Grows the layer array to hold index layer (new layers empty, chunk hint 64).
Array* LayerForAdd(CFrame* frame, uint32_t layer)
{
    Array& layers = frame->content.layers;
    if (layer >= layers.count) {
        uint32_t capacity = layers.capacity;
        if (layer + 1 > capacity) capacity = ArrayCalcCapacity(layer + 1, capacity, &layers.hint);
        ArrayResizeArrays(&layers, sizeof(HGrModel), capacity, layer + 1);
    }
    return Layer(frame, layer);
}

uint32_t AlphaByte(float opacity)
{
    return static_cast<uint32_t>(std::lround(std::clamp(opacity, 0.0f, 1.0f) * 255.0f));
}

// Closes the models of the layers of the mask, the last first.
void ClearLayers(CFrame* frame, uint32_t mask)
{
    for (uint32_t i = 0; i < LayerCount(frame); ++i) {
        if ((mask >> i & 1) == 0) continue;
        Array* const layer = Layer(frame, i);
        if (layer->count == 0) continue;
        FrDrawListClear();
        while (layer->count > 0) {
            const uint32_t last = layer->count - 1;
            const HGrModel model = Models(layer)[last];
            ArrayShrinkCount(layer, last);
            HandleClose(model);
        }
    }
}

void ShowLayer(CFrame* frame, uint32_t layer, uint32_t shown)
{
    if (layer >= LayerCount(frame)) return;
    Array* const models = Layer(frame, layer);
    for (uint32_t i = 0; i < models->count; ++i) GrModelShowAllParts(Models(models)[i], shown);
}

// Attaches the models of the layers of the mask to their views.
void AttachLayers(CFrame* frame, uint32_t mask)
{
    for (const uint32_t group : {kFrameViewLayers, kClientViewLayers}) {
        const uint32_t layers = mask & group;
        bool viewSet = false;
        for (uint32_t i = 0; i < LayerCount(frame); ++i) {
            if ((layers >> i & 1) == 0) continue;
            Array* const models = Layer(frame, i);
            if (models->count == 0) continue;
            if (!viewSet) {
                if (group == kFrameViewLayers)
                    FrSetFrameView(frame);
                else
                    FrSetClientView(frame);
                viewSet = true;
            }
            GrModelsAttachView(models->count, Models(models));
        }
    }
}

// The shade ----------------------------------------------------------------------------------

// 0 at time 0, rising to 51 (20 % black) at 0.25 s, where it stays.
uint32_t ShadeAlpha(float time)
{
    const float x = std::max(0.0f, (kShadeTime - time) * 4.0f);
    return static_cast<uint32_t>(std::lround((0.2f - 0.2f * x * x) * 255.0f));
}

void ShadeCreate(CFrame* frame)
{
    FrContentGlobals& g = G();
    if (g.shadeCount++ == 0) {
        const uint32_t black = 0xFF000000;
        HGrTexture texture = GrBuildSolidTextureEx(&black, 0);
        if (texture != nullptr) {
            uint32_t op = 7;
            uint32_t flags = 0x12;
            g.shadeMaterial = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 992, 10);
            HandleClose(texture);
        }
    }
    auto* const shade = static_cast<FrShade*>(MEM_ALLOC(sizeof(FrShade), 0));
    shade->time = 0.0f;
    shade->model = nullptr;
    ListLinkInitAt(shade, offsetof(FrShade, link));
    ListLink(&g.shades, shade, LIST_LINK_BEFORE, nullptr);
    frame->content.shade = shade;
}

void ShadeCloseModel(FrShade* shade)
{
    if (shade->model == nullptr) return;
    FrDrawListClear();
    HandleClose(shade->model);
    shade->model = nullptr;
}

void ShadeFree(CFrame* frame)
{
    FrContentGlobals& g = G();
    FrShade* const shade = frame->content.shade;
    if (shade == nullptr) return;
    ShadeCloseModel(shade);
    ListUnlink(&g.shades, shade);
    MemFree(shade);
    frame->content.shade = nullptr;
    ED_ASSERT(g.shadeCount > 0);
    if (--g.shadeCount == 0) {
        HandleCloseSafe(g.shadeMaterial);
        g.shadeMaterial = nullptr;
    }
}

// A new shade model over the whole root, in the root's client view.
void ShadeRebuild(FrShade* shade)
{
    ShadeCloseModel(shade);
    const CFrame* const root = FrGetRoot();
    if (root == nullptr) return;
    const float* const outer = root->rect.outer;
    const float* const client = root->rect.client;
    const float rect[4] = {outer[L] - client[L], outer[B] - client[B], outer[R] - client[L], outer[T] - client[B]};
    const float uvA[2] = {0.0f, 0.0f};
    const float uvB[2] = {1.0f, 1.0f};
    shade->model = FrModelQuad(rect, uvA, uvB, G().shadeMaterial);
    if (shade->model == nullptr) return;
    FrSetClientView(root);
    GrModelsAttachView(1, &shade->model);
    GrModelSetAlpha(shade->model, ShadeAlpha(shade->time));
}

// Opacity ------------------------------------------------------------------------------------

// The frame's own opacity times its ancestors' up to and including the first
// top-level ancestor (or the root); a top-level frame's own alone.
float EffectiveOpacity(const CFrame* frame)
{
    float x = frame->content.opacity;
    if ((frame->style & FR_STYLE_TOP_LEVEL) == 0) {
        for (const CFrame* p = FrParentOf(frame); p != nullptr; p = FrParentOf(p)) {
            x *= p->content.opacity;
            if ((p->style & FR_STYLE_TOP_LEVEL) != 0) break;
        }
    }
    return std::clamp(x, 0.0f, 1.0f);
}

// Applies opacity x to the frame and, with their own opacities, to its
// descendants that are not top-level.
void ApplyOpacity(CFrame* frame, float x)
{
    const HFrame handle = FrHandleOf(frame);
    const uint32_t b = AlphaByte(x);
    if (b == 0)
        FrSetState(frame, FR_STATE_TRANSPARENT, 0, 0);
    else
        FrSetState(frame, 0, FR_STATE_TRANSPARENT, 0);
    if (FrIsValid(handle) == 0) return;
    if ((frame->state & FR_STATE_OPACITY_MSG) != 0) {
        float value = x;
        FrSendFrameMsg(frame, FR_MSG_OPACITY, reinterpret_cast<uintptr_t>(&value), nullptr);
        if (FrIsValid(handle) == 0) return;
    } else {
        for (uint32_t i = 0; i < LayerCount(frame); ++i) {
            Array* const models = Layer(frame, i);
            for (uint32_t m = 0; m < models->count; ++m) GrModelSetAlpha(Models(models)[m], b);
        }
    }
    FrChildWalk walk;
    FrChildWalkBegin(&walk, frame, FR_ORDER_CREATED);
    while (CFrame* const child = FrChildWalkNext(&walk)) {
        if ((child->style & FR_STYLE_TOP_LEVEL) == 0) ApplyOpacity(child, x * child->content.opacity);
    }
    FrChildWalkEnd(&walk);
}

// Where the opacity lies on the fade's ramp.
void FadeSync(FrContentState& c)
{
    if (c.fadeDuration > 0.0f && c.fadeEnd != c.fadeStart)
        c.fadeElapsed = c.fadeDuration * (c.opacity - c.fadeStart) / (c.fadeEnd - c.fadeStart);
    else
        c.fadeElapsed = c.fadeDuration;
}

uint32_t& FadeList(CFrame* frame) { return frame->content.fadeList; }

void FadeUnlink(CFrame* frame)
{
    ListUnlink(&G().fades, &frame->content);
    FadeList(frame) = FADE_NONE;
}

// One step of a running fade.
void FadeStep(CFrame* frame, float dt)
{
    FrContentGlobals& g = G();
    const HFrame handle = FrHandleOf(frame);
    FrContentState& c = frame->content;
    c.fadeElapsed += dt;
    if (c.fadeDuration > 0.0f)
        c.opacity = c.fadeStart + std::min(c.fadeElapsed / c.fadeDuration, 1.0f) * (c.fadeEnd - c.fadeStart);
    else
        c.opacity = c.fadeEnd;
    ApplyOpacity(frame, EffectiveOpacity(frame));
    if (FrIsValid(handle) == 0 || FadeList(frame) != FADE_RUNNING) return;
    if (!(c.fadeElapsed >= c.fadeDuration)) return;
    if ((c.fadeFlags & FR_FADE_FOCUS) != 0) {
        FrSetFocus(handle);
        if (FrIsValid(handle) == 0 || FadeList(frame) != FADE_RUNNING) return;
    }
    if ((c.fadeFlags & FR_FADE_DESTROY) != 0) {
        ListLink(&g.destroy, &c, LIST_LINK_BEFORE, nullptr);
        FadeList(frame) = FADE_DESTROY;
    } else {
        FadeUnlink(frame);
    }
}

// Rebuilding ---------------------------------------------------------------------------------

// Invalidates every descendant (in creation order, children before their
// parent) and then the frame, all layers.
void InvalidateTree(CFrame* frame)
{
    for (CFrame* child = FrFirstChild(frame, FR_ORDER_CREATED); child != nullptr;
         child = FrNextSibling(child, FR_ORDER_CREATED))
        InvalidateTree(child);
    FrContentInvalidate(frame, FR_LAYERS_ALL);
}

void Rebuild(CFrame* frame)
{
    FrContentGlobals& g = G();
    const HFrame handle = FrHandleOf(frame);
    FrContentState& c = frame->content;
    const float* const client = frame->rect.client;
    const float* const outer = frame->rect.outer;
    const float width = client[R] - client[L];
    const float height = client[T] - client[B];
    FrBuildRecord record = {};
    record.layers = c.invalid;
    record.width = width;
    record.height = height;
    record.client[R] = width;
    record.client[T] = height;
    record.frame[L] = outer[L] - client[L];
    record.frame[B] = outer[B] - client[B];
    record.frame[R] = outer[R] - client[L];
    record.frame[T] = outer[T] - client[B];
    FrNonClientGetHot(frame, &record.ncPart, &record.ncState);

    // Hidden or empty: no content; the invalid mask stays, so showing or
    // resizing the frame rebuilds it.
    if (FrIsHiddenInTree(frame) || !(width > 0.0f) || !(height > 0.0f)) {
        ClearLayers(frame, FR_LAYERS_ALL);
        return;
    }

    const uint32_t mask = c.invalid;
    ClearLayers(frame, mask);
    const uint32_t savedMask = g.buildMask;
    const CFrame* const savedFrame = g.building;
    g.buildMask = mask;
    g.building = frame;
    c.invalid = 0;
    bool alive = true;
    if ((mask & 1) != 0) {
        if (c.shade != nullptr) ShadeRebuild(c.shade);
        FrElementRecord element = {0, 0, {record.frame[L], record.frame[B], record.frame[R], record.frame[T]}, 0,
                                   nullptr};
        FrSendFrameMsg(frame, FR_MSG_ELEMENT, reinterpret_cast<uintptr_t>(&element), nullptr);
        alive = FrIsValid(handle) != 0;
    }
    if (alive) {
        FrSendFrameMsg(frame, FR_MSG_BUILD, reinterpret_cast<uintptr_t>(&record), nullptr);
        alive = FrIsValid(handle) != 0;
    }
    if (alive) {
        AttachLayers(frame, mask);
        if (c.invalid != 0) LogMsg(LOG_LEVEL_WARNING, "Frame: Cyclical model invalidation detected (layers:%u)", c.invalid);
    }
    g.buildMask = savedMask;
    g.building = savedFrame;
}

void DrainRebuildQueue()
{
    FrContentGlobals& g = G();
    const uint32_t serial = ++g.drainSerial;
    List later;
    ListInitAt(&later, offsetof(FrContentState, rebuildLink));
    while (auto* const c = ListHeadT<FrContentState>(&g.rebuild)) {
        ListUnlink(&g.rebuild, c);
        if (c->drainSerial != serial) {
            c->drainSerial = serial;
            c->drainRebuilds = 0;
        }
        if (c->drainRebuilds >= kMaxRebuildsPerDrain) {
            ListLink(&later, c, LIST_LINK_BEFORE, nullptr);
            continue;
        }
        ++c->drainRebuilds;
        Rebuild(c->owner);
    }
    if (!ListIsEmpty(&later)) {
        LogMsg(LOG_LEVEL_WARNING, "Frame: content invalidated again while rebuilding %u times; the rest waits for the next update",
               kMaxRebuildsPerDrain);
        ListSplice(&g.rebuild, &later, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    }
}

// Adding models --------------------------------------------------------------------------------

// The frame of a public add operation: a layer of the frame being built.
CFrame* ResolveForAdd(HFrame frame, uint32_t layer)
{
    CFrame* const record = FrResolve(frame);
    ED_ASSERT_MSG(layer < FR_LAYER_COUNT, "content layer out of range");
    const FrContentGlobals& g = G();
    ED_ASSERT_MSG(g.building == record && (g.buildMask >> layer & 1) != 0, "layer is not being built");
    return record;
}

// Appends handles the layer takes over.
void AddToLayer(CFrame* frame, uint32_t count, const HGrModel* models, uint32_t layer)
{
    FrContentGlobals& g = G();
    ED_ASSERT_MSG(count > 0, "no models to add");
    ED_ASSERT_MSG(models != nullptr, "no model array");
    ED_ASSERT_MSG(layer < FR_LAYER_COUNT && g.building == frame && (g.buildMask >> layer & 1) != 0,
                  "layer is not being built");
    Array* const target = LayerForAdd(frame, layer);
    ArrayAppend(target, sizeof(HGrModel), models, count);
    if ((frame->state & FR_STATE_OPACITY_MSG) == 0) {
        const uint32_t b = AlphaByte(EffectiveOpacity(frame));
        if (b != 255) {
            for (uint32_t i = 0; i < count; ++i) GrModelSetAlpha(models[i], b);
        }
    }
    FrDrawListClear();
    if (layer == kBlinkLayer && !(g.blinkFrame == frame && g.blinkPhase == 1)) ShowLayer(frame, kBlinkLayer, 0);
}

// Adds a model built for the frame: the layer takes it over, or keeps a new
// handle and gives the caller the model.
void AddBuilt(CFrame* frame, HGrModel model, uint32_t layer, HGrModel* out)
{
    if (out != nullptr) *out = model;
    if (model == nullptr) return;
    HGrModel kept = out != nullptr ? HandleDuplicate(model) : model;
    AddToLayer(frame, 1, &kept, layer);
}

void SnapRect(const float* rect, float* out)
{
    ED_ASSERT_MSG(rect != nullptr, "no rectangle");
    for (int i = 0; i < 4; ++i) out[i] = FrSnapToPixel(rect[i]);
}

bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

void CheckTextureSize(const uint32_t* size)
{
    ED_ASSERT_MSG(size != nullptr && IsPowerOfTwo(size[0]) && IsPowerOfTwo(size[1]) && size[0] >= size[1],
                  "texture size: powers of two, width at least height");
}

} // namespace

// Record hooks -----------------------------------------------------------------------------------

void FrContentInit(CFrame* frame)
{
    FrContentState& c = frame->content;
    c.fadeDuration = 0.0f;
    c.fadeElapsed = 0.0f;
    c.fadeFlags = 0;
    c.fadeStart = 0.0f;
    c.fadeEnd = 0.0f;
    c.invalid = FR_LAYERS_ALL;
    c.shade = nullptr;
    ArrayInitHint(&c.layers, 16);
    c.opacity = 1.0f;
    c.fadeList = FADE_NONE;
    ListLinkInitAt(&c, offsetof(FrContentState, fadeLink));
    ListLinkInitAt(&c, offsetof(FrContentState, rebuildLink));
    c.owner = frame;
    c.drainSerial = 0;
    c.drainRebuilds = 0;
    ListLink(&G().rebuild, &c, LIST_LINK_BEFORE, nullptr);
}

void FrContentOnCreate(CFrame* frame)
{
    if ((frame->style & FR_STYLE_MODAL) != 0) ShadeCreate(frame);
}

void FrContentOnState(CFrame* frame, uint32_t state, uint32_t changed)
{
    FrContentGlobals& g = G();
    if ((changed & FR_STATE_FOCUS) != 0) {
        const bool gained = (state & FR_STATE_FOCUS) != 0;
        ShowLayer(frame, kBlinkLayer, gained ? 1 : 0);
        g.blinkPhase = 1;
        g.blinkTime = 0.0f;
        if (gained)
            g.blinkFrame = frame;
        else if (g.blinkFrame == frame)
            g.blinkFrame = nullptr;
    }
    const uint32_t before = (state ^ changed) & FR_STATE_HIDDEN_MASK;
    const uint32_t now = state & FR_STATE_HIDDEN_MASK;
    if ((before == 0) != (now == 0)) InvalidateTree(frame);
}

void FrContentFree(CFrame* frame)
{
    FrContentGlobals& g = G();
    FrContentState& c = frame->content;
    ClearLayers(frame, FR_LAYERS_ALL);
    ArrayResizeArrays(&c.layers, sizeof(HGrModel), 0, 0);
    ShadeFree(frame);
    ListUnlink(&g.rebuild, &c);
    ListUnlink(&g.fades, &c);
    c.fadeList = FADE_NONE;
    if (g.blinkFrame == frame) g.blinkFrame = nullptr;
    if (g.building == frame) g.building = nullptr;
}

void FrContentNotify(CFrame* frame, uint32_t kind, uint32_t mask)
{
    switch (kind) {
    case 0:
    case 2: FrContentInvalidate(frame, FR_LAYERS_ALL); break;
    case 1:
    case 3: AttachLayers(frame, FR_LAYERS_ALL); break;
    case 4: FrContentInvalidate(frame, mask); break;
    default: ED_FAIL("FrContentNotify: unknown kind");
    }
}

// Internal calls ---------------------------------------------------------------------------------

void FrContentInvalidate(CFrame* frame, uint32_t mask)
{
    ED_ASSERT_MSG(mask != 0, "empty layer mask");
    FrContentState& c = frame->content;
    c.invalid |= mask;
    ListLink(&G().rebuild, &c, LIST_LINK_BEFORE, nullptr);
}

bool FrIsHiddenInTree(const CFrame* frame)
{
    for (const CFrame* f = frame; f != nullptr; f = FrParentOf(f)) {
        if ((f->state & FR_STATE_HIDDEN_MASK) != 0) return true;
    }
    return false;
}

bool FrContentAppendLayer(const CFrame* frame, uint32_t layer, Array* out)
{
    // A modal frame that added nothing of its own still draws its shade.
    const FrShade* const shade = frame->content.shade;
    const bool withShade = layer == 0 && shade != nullptr && shade->model != nullptr;
    const bool hasLayer = layer < LayerCount(frame);
    if (!hasLayer && !withShade) return false;
    if (withShade) ArrayAdd(out, sizeof(HGrModel), &shade->model);
    if (hasLayer) {
        const Array* const models = Layer(frame, layer);
        if (models->count > 0) ArrayAppend(out, sizeof(HGrModel), models->data, models->count);
    }
    return true;
}

void FrContentUpdate(float dt)
{
    FrContentGlobals& g = G();
    ED_ASSERT_MSG(dt >= 0.0f && std::isfinite(dt), "FrContentUpdate: bad step time");

    // 1. Rebuild the invalid content.
    DrainRebuildQueue();

    // 2. Destroy the frames whose fade ended.
    while (auto* const c = ListHeadT<FrContentState>(&g.destroy)) {
        ListUnlink(&g.destroy, c);
        c->fadeList = FADE_NONE;
        FrDestroy(FrHandleOf(c->owner));
    }

    // 3. Blink layer 7 of the focus frame.
    g.blinkTime += dt;
    if (g.blinkTime > kBlinkPeriod) {
        g.blinkPhase ^= 1;
        if (g.blinkFrame != nullptr) ShowLayer(g.blinkFrame, kBlinkLayer, g.blinkPhase);
        g.blinkTime = 0.0f;
    }

    // 4. Step the fades. The list is moved aside and each frame goes back
    // before its step, so frames dying or starting new fades meanwhile are
    // safe (a fade started during the pass takes its first step next time).
    List pending;
    ListInitAt(&pending, offsetof(FrContentState, fadeLink));
    ListSplice(&pending, &g.fades, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    while (auto* const c = ListHeadT<FrContentState>(&pending)) {
        ListLink(&g.fades, c, LIST_LINK_BEFORE, nullptr);
        FadeStep(c->owner, dt);
    }

    // 5. Fade in the shades.
    for (auto* shade = ListHeadT<FrShade>(&g.shades); shade != nullptr;) {
        auto* const next = ListNextT(&g.shades, shade);
        shade->time += dt;
        if (shade->model != nullptr) GrModelSetAlpha(shade->model, ShadeAlpha(shade->time));
        if (shade->time >= kShadeTime) ListUnlink(&g.shades, shade);
        shade = next;
    }
}

// Public operations ------------------------------------------------------------------------------

void FrAddModels(HFrame frame, uint32_t count, const HGrModel* models, uint32_t layer)
{
    CFrame* const record = ResolveForAdd(frame, layer);
    if (count == 0) return;
    ED_ASSERT_MSG(models != nullptr, "no model array");
    TArray<HGrModel> handles(64);
    for (uint32_t i = 0; i < count; ++i) handles.Add(HandleDuplicate(models[i]));
    AddToLayer(record, count, handles.Data(), layer);
}

void FrAddImage(HFrame frame, const float* rect, HGrMaterial material, const float* uvExtent, const float* uvOrigin,
                uint32_t layer, HGrModel* model)
{
    CFrame* const record = ResolveForAdd(frame, layer);
    ED_ASSERT(uvExtent != nullptr && uvOrigin != nullptr);
    float snapped[4];
    SnapRect(rect, snapped);
    const float uvEnd[2] = {uvOrigin[0] + uvExtent[0], uvOrigin[1] + uvExtent[1]};
    AddBuilt(record, FrModelQuad(snapped, uvOrigin, uvEnd, material), layer, model);
}

void FrAddImageListItem(HFrame frame, const float* rect, HFrameImageList list, uint32_t cell, uint32_t layer,
                        HGrModel* model)
{
    CFrame* const record = ResolveForAdd(frame, layer);
    float uvSize[2];
    float uvOrigin[2];
    const HGrMaterial material = FrImageListGetCell(list, cell, uvSize, uvOrigin);
    float snapped[4];
    SnapRect(rect, snapped);
    HGrModel built = nullptr;
    if (material != nullptr) {
        const float uvEnd[2] = {uvOrigin[0] + uvSize[0], uvOrigin[1] + uvSize[1]};
        built = FrModelQuad(snapped, uvOrigin, uvEnd, material);
        HandleClose(material);
    }
    AddBuilt(record, built, layer, model);
}

void FrAddTexture(HFrame frame, const float* rect, const char16_t* name, const uint32_t* texSize, const float* srcPos,
                  const float* srcSize, uint32_t op, uint32_t texFlags, uint32_t layer, HGrModel* model)
{
    CFrame* const record = ResolveForAdd(frame, layer);
    CheckTextureSize(texSize);
    ED_ASSERT_MSG(rect != nullptr, "no rectangle");
    if (rect[R] == rect[L] || rect[T] == rect[B]) {
        if (model != nullptr) *model = nullptr;
        return;
    }
    float snapped[4];
    SnapRect(rect, snapped);
    AddBuilt(record, FrModelTextureQuad(snapped, name, texSize, srcPos, srcSize, op, texFlags), layer, model);
}

void FrAddTextureBorderEx(HFrame frame, const float* rect, const float* insets, const char16_t* name,
                          const uint32_t* texSize, uint32_t op, uint32_t texFlags, uint32_t layer, HGrModel* model)
{
    CFrame* const record = ResolveForAdd(frame, layer);
    CheckTextureSize(texSize);
    float snapped[4];
    SnapRect(rect, snapped);
    AddBuilt(record, FrModelNineGrid(snapped, insets, name, texSize, op, texFlags), layer, model);
}

void FrAddTextureBorder(HFrame frame, const float* rect, const char16_t* name, const uint32_t* texSize, uint32_t op,
                        uint32_t texFlags, uint32_t layer, HGrModel* model)
{
    CheckTextureSize(texSize);
    constexpr float kThird = 0.33333334f;
    const float w = static_cast<float>(texSize[0]) * kThird;
    const float h = static_cast<float>(texSize[1]) * kThird;
    const float insets[4] = {w, h, w, h};
    FrAddTextureBorderEx(frame, rect, insets, name, texSize, op, texFlags, layer, model);
}

void FrAddOutline(HFrame frame, const float* rect, uint32_t colour, uint32_t pattern, uint32_t layer,
                  HGrModel* model)
{
    CFrame* const record = ResolveForAdd(frame, layer);
    float snapped[4];
    SnapRect(rect, snapped);
    AddBuilt(record, FrModelOutline(snapped, colour, pattern), layer, model);
}

void FrInvalidate(HFrame frame)
{
    FrContentInvalidate(FrResolve(frame), FR_LAYERS_ALL);
}

void FrInvalidateLayers(HFrame frame, uint32_t mask)
{
    CFrame* const record = FrResolve(frame);
    ED_ASSERT_MSG(mask != 0, "empty layer mask");
    FrContentInvalidate(record, mask);
}

void FrFadeAlpha(HFrame frame, uint32_t flags, float start, float end, float duration)
{
    CFrame* const record = FrResolve(frame);
    ED_ASSERT_MSG(duration >= 0.0f && std::isfinite(duration), "fade duration");
    ED_ASSERT_MSG(start >= 0.0f && start <= 1.0f, "fade start opacity");
    ED_ASSERT_MSG(end >= 0.0f && end <= 1.0f, "fade end opacity");
    FrContentState& c = record->content;
    if ((flags & FR_FADE_FROM_START) != 0) c.opacity = start;
    c.fadeFlags = flags;
    c.fadeEnd = end;
    c.fadeDuration = duration;
    c.fadeStart = start;
    FadeSync(c);
    ListLink(&G().fades, &c, LIST_LINK_BEFORE, nullptr);
    c.fadeList = FADE_RUNNING;
}

float FrGetAlpha(HFrame frame)
{
    return FrResolve(frame)->content.opacity;
}

void FrSetAlpha(HFrame frame, float opacity)
{
    CFrame* const record = FrResolve(frame);
    ED_ASSERT_MSG(opacity >= 0.0f && opacity <= 1.0f, "opacity out of range");
    FrContentState& c = record->content;
    if (opacity == c.opacity) return;
    c.opacity = opacity;
    if (c.fadeList == FADE_RUNNING) FadeSync(c);
    ApplyOpacity(record, EffectiveOpacity(record));
}

void FrSetOwnAlpha(HFrame frame, uint32_t on)
{
    CFrame* const record = FrResolve(frame);
    if (on != 0)
        FrSetState(record, FR_STATE_OPACITY_MSG, 0, 0);
    else
        FrSetState(record, 0, FR_STATE_OPACITY_MSG, 0);
}

// The fallback element procedure -----------------------------------------------------------------

uint32_t FrDefaultElementProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message != FR_MSG_ELEMENT) return FrCallBaseProc(record, arg, out);
    const auto* const element = reinterpret_cast<const FrElementRecord*>(arg);
    ED_ASSERT_MSG(element != nullptr && element->layer < FR_LAYER_COUNT, "element layer out of range");
    const uint32_t colour = kLayerColours[element->layer];
    const HGrMaterial material = GrBuildSolidMaterialEx(&colour, 0x3E0, 0);
    const float uvSize[2] = {1.0f, 1.0f};
    const float uvOrigin[2] = {0.0f, 0.0f};
    FrAddImage(record->frame, element->rect, material, uvSize, uvOrigin, element->layer, element->model);
    HandleCloseSafe(material);
    return 0;
}
