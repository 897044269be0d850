// FrCache: the flat frame order and the cached draw list, the interface
// switch and custom drawing.
//
// The flat order lists the drawn frames sorted by draw level: a frame's
// children draw above it, a later sibling of another ordering value above
// the whole subtree of the siblings before it, and each top-level tree above
// everything before it. The draw list turns the order into a few commands:
// runs of models for the device, viewport changes and custom-draw messages.
// Models of frames of one level drawn in one viewport are batched by layer
// rank (all first non-empty layers, then all second ones...).
//
// Both are caches, dropped by the events listed in FrInt.h and rebuilt by the
// next FrDraw. Invariants:
// - The draw list caches (GrModelsCache) exactly the models of its model
//   array; FrDrawListClear uncaches them. Layers clear the list before they
//   close models, so no cached model is ever closed.
// - The draw list names frames only while it is current: destroying a frame
//   clears it (through its layers and FrCacheFree).
// - Executing the list stops when a custom-draw message changed it (a frame
//   died or a layer changed): the next FrDraw builds it again.
//
// Main event context's thread only.

#include <algorithm>
#include <cstddef>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrModel.h"

namespace {

enum : uint32_t { L = 0, B = 1, R = 2, T = 3 };

enum : uint32_t { CMD_RENDER = 0, CMD_CUSTOM = 1, CMD_CLIENT_VIEWPORT = 2, CMD_FRAME_VIEWPORT = 3 };

// The passes over a frame's layers: first layer, last layer, viewport command.
struct Pass {
    uint32_t first, last, kind;
};
constexpr Pass kPasses[3] = {{0, 3, CMD_FRAME_VIEWPORT}, {4, 8, CMD_CLIENT_VIEWPORT}, {9, 9, CMD_FRAME_VIEWPORT}};

struct CacheGlobals {
    TArray<CFrame*> order{64};         // the flat order; count 0: to be built
    TArray<FrDrawCommand> commands{21};
    TArray<HGrModel> models{64};
    TArray<CFrame*> frames{64};
    Array buckets;                     // of Array (HGrModel), kept between builds
    uint32_t bucketCount = 0;          // buckets in use by the current build
    int32_t interfaceCount = 0;        // shown while >= 0
    uint32_t liveFrames = 0;
    uint32_t generation = 0;           // bumped by every FrDrawListClear
    float viewport[4] = {};            // the current normalised viewport
};

CacheGlobals& G()
{
    static CacheGlobals* globals = new CacheGlobals();
    return *globals;
}

bool InterfaceShown() { return G().interfaceCount >= 0; }

// Orders ---------------------------------------------------------------------------------------

// Walks a frame at level: appends it (unless it is an interface frame while
// the interface is off) and its children; returns the highest level used.
uint32_t Walk(CFrame* frame, uint32_t level, uint32_t highest)
{
    CacheGlobals& g = G();
    if ((frame->state & FR_STATE_HIDDEN_MASK) != 0) return highest;
    if (InterfaceShown() || (frame->state & FR_STATE_INTERFACE) == 0) {
        frame->cache.level = level;
        g.order.Add(frame);
    }
    highest = std::max(highest, level);
    bool first = true;
    int32_t previousOrder = 0;
    uint32_t childLevel = level + 1;
    for (CFrame* child = FrFirstChild(frame, FR_ORDER_SIBLING); child != nullptr;
         child = FrNextSibling(child, FR_ORDER_SIBLING)) {
        if ((child->style & FR_STYLE_TOP_LEVEL) != 0) continue;
        if (!first && child->rel.order != previousOrder) childLevel = highest + 1;
        first = false;
        previousOrder = child->rel.order;
        highest = Walk(child, childLevel, std::max(highest, childLevel));
    }
    return highest;
}

void OrderBuild()
{
    CacheGlobals& g = G();
    g.order.Shrink(0);
    if (CFrame* const root = FrGetRoot()) {
        uint32_t highest = Walk(root, 0, 0);
        for (CFrame* top = FrActiveBack(); top != nullptr; top = FrActiveInFront(top)) {
            if (FrIsHiddenInTree(top)) continue;
            highest = Walk(top, highest + 1, highest + 1);
        }
    }
    std::stable_sort(g.order.begin(), g.order.end(),
                     [](const CFrame* a, const CFrame* b) { return a->cache.level < b->cache.level; });
    FrDrawListClear();
}

// The draw list --------------------------------------------------------------------------------

Array* Bucket(uint32_t index)
{
    CacheGlobals& g = G();
    if (index >= g.buckets.count) {
        uint32_t capacity = g.buckets.capacity;
        if (index + 1 > capacity) capacity = ArrayCalcCapacity(index + 1, capacity, &g.buckets.hint);
        ArrayResizeArrays(&g.buckets, sizeof(HGrModel), capacity, index + 1);
    }
    return static_cast<Array*>(ArrayAt(&g.buckets, sizeof(Array), index));
}

void Flush()
{
    CacheGlobals& g = G();
    for (uint32_t i = 0; i < g.buckets.count; ++i) {
        Array* const bucket = Bucket(i);
        if (bucket->count == 0) continue;
        const uint32_t first = g.models.Append(static_cast<const HGrModel*>(bucket->data), bucket->count);
        GrModelsCache(bucket->count, g.models.Data() + first);
        g.commands.Add({CMD_RENDER, first, bucket->count});
        ArrayShrinkCount(bucket, 0);
    }
}

void AddFrameCommand(uint32_t kind, CFrame* frame)
{
    CacheGlobals& g = G();
    const uint32_t index = g.frames.Add(frame) - 1;
    g.commands.Add({kind, index, 0});
}

// The clip rectangle of a pass in root coordinates.
void PassRect(const CFrame* frame, uint32_t kind, float* out)
{
    if (kind == CMD_CLIENT_VIEWPORT)
        FrSnapRect(frame->rect.clip, out);
    else
        FrGetClipArea(frame, out);
}

bool OnScreen(const float* rect)
{
    float screen[2];
    FrGetScreenSize(screen);
    return std::max(rect[L], 0.0f) < std::min(screen[0], rect[R]) &&
           std::max(rect[B], 0.0f) < std::min(screen[1], rect[T]);
}

void DrawListBuild()
{
    CacheGlobals& g = G();
    float current[4] = {};
    bool visible = false;
    uint32_t level = 0;
    for (CFrame* const frame : g.order) {
        if (frame->cache.level != level) {
            Flush();
            level = frame->cache.level;
        }
        uint32_t bucket = 0;
        bool customDue = (frame->style & FR_STYLE_CLIP) != 0;
        for (const Pass& pass : kPasses) {
            float rect[4];
            PassRect(frame, pass.kind, rect);
            if (!std::equal(rect, rect + 4, current)) {
                std::copy(rect, rect + 4, current);
                visible = OnScreen(rect);
                if (!visible) continue;
                Flush();
                AddFrameCommand(pass.kind, frame);
            }
            if (!visible) continue;
            if (pass.kind == CMD_CLIENT_VIEWPORT && customDue) {
                AddFrameCommand(CMD_CUSTOM, frame);
                customDue = false;
            }
            bool ended = false;
            for (uint32_t layer = pass.first; layer <= pass.last; ++layer) {
                Array* const target = Bucket(bucket);
                const uint32_t before = target->count;
                if (!FrContentAppendLayer(frame, layer, target)) {
                    ended = true;
                    break;
                }
                if (target->count != before) ++bucket;
            }
            // A frame whose layers end here is done, unless its custom draw
            // (client pass) is still due.
            if (ended && !(customDue && pass.kind == CMD_FRAME_VIEWPORT && pass.first == 0)) break;
        }
    }
    // The buckets only ever hold models added under a visible viewport whose
    // command is already in the list, so they are drawn even when the last
    // frame's viewport is off screen.
    Flush();
}

void SetViewport(const CFrame* frame, uint32_t kind)
{
    CacheGlobals& g = G();
    float rect[4];
    PassRect(frame, kind, rect);
    float screen[2];
    FrGetScreenSize(screen);
    float v[4] = {rect[L] / screen[0], rect[B] / screen[1], rect[R] / screen[0], rect[T] / screen[1]};
    v[0] = std::max(v[0], 0.0f);
    v[1] = std::max(v[1], 0.0f);
    v[2] = std::min(v[2], 1.0f);
    v[3] = std::min(v[3], 1.0f);
    std::copy(v, v + 4, g.viewport);
    if (v[0] > v[2] || v[1] > v[3]) {
        LogMsg(LOG_LEVEL_WARNING, kind == CMD_CLIENT_VIEWPORT ? "FrCache: ignored invalid client viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)"
                                              : "FrCache: ignored invalid frame viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)",
               double(v[0]), double(v[1]), double(v[2]), double(v[3]));
        return;
    }
    const GrRectF viewport = {v[0], v[1], v[2], v[3]};
    GrDeviceSetViewport(nullptr, &viewport);
}

} // namespace

// Record hooks -----------------------------------------------------------------------------------

void FrCacheInit(CFrame* frame)
{
    frame->cache.level = 0;
    ++G().liveFrames;
    FrFrameOrderDrop();
}

void FrCacheOnState(CFrame*, uint32_t state, uint32_t changed)
{
    const uint32_t before = (state ^ changed) & FR_STATE_HIDDEN_MASK;
    const uint32_t now = state & FR_STATE_HIDDEN_MASK;
    // An interface frame's mark matters while the interface is off. A frame
    // being destroyed leaves the draw list at once, so that its procedures
    // may close the model handles they kept while they are detached.
    if ((before == 0) != (now == 0) || ((changed & FR_STATE_INTERFACE) != 0 && !InterfaceShown()) ||
        (changed & state & FR_STATE_DESTROYING) != 0)
        FrFrameOrderDrop();
}

void FrCacheOrderChanged(CFrame*)
{
    FrFrameOrderDrop();
}

void FrCacheFree(CFrame*)
{
    CacheGlobals& g = G();
    ED_ASSERT(g.liveFrames > 0);
    FrFrameOrderDrop();
    if (--g.liveFrames == 0) {
        FrDrawListClear();
        g.order.Free();
        g.commands.Free();
        g.models.Free();
        g.frames.Free();
        ArrayResizeArrays(&g.buckets, sizeof(HGrModel), 0, 0);
    }
}

// Internal calls ---------------------------------------------------------------------------------

void FrFrameOrderDrop()
{
    CacheGlobals& g = G();
    g.order.Shrink(0);
    FrDrawListClear();
    FrMouseOrderDropped();
}

CFrame* const* FrFrameOrderGet(uint32_t* count)
{
    CacheGlobals& g = G();
    if (g.order.Empty()) OrderBuild();
    *count = g.order.Count();
    return g.order.Data();
}

void FrDrawListClear()
{
    CacheGlobals& g = G();
    if (!g.models.Empty()) GrModelsUncache(g.models.Count(), g.models.Data());
    g.models.Shrink(0);
    g.commands.Shrink(0);
    g.frames.Shrink(0);
    ++g.generation;
}

const TArray<FrDrawCommand>& FrDrawListCommands() { return G().commands; }
const TArray<HGrModel>& FrDrawListModels() { return G().models; }
const TArray<CFrame*>& FrDrawListFrames() { return G().frames; }

// Public operations ------------------------------------------------------------------------------

void FrShowInterface(uint32_t on)
{
    CacheGlobals& g = G();
    const bool before = InterfaceShown();
    g.interfaceCount += on != 0 ? 1 : -1;
    if (InterfaceShown() != before) FrFrameOrderDrop();
}

uint32_t FrIsInterfaceShown()
{
    return InterfaceShown() ? 1 : 0;
}

void FrSetInterfaceFrame(HFrame frame, uint32_t on)
{
    CFrame* const record = FrResolve(frame);
    FrSetState(record, on != 0 ? FR_STATE_INTERFACE : 0u, on != 0 ? 0u : FR_STATE_INTERFACE, 0);
}

void FrEnableCustomDraw(HFrame frame, uint32_t on)
{
    CFrame* const record = FrResolve(frame);
    FrSetState(record, on != 0 ? 0u : FR_STATE_NO_CUSTOM_DRAW, on != 0 ? FR_STATE_NO_CUSTOM_DRAW : 0u, 0);
}

void FrDraw(float elapsed)
{
    CacheGlobals& g = G();
    if (g.order.Empty()) OrderBuild();
    if (g.commands.Empty()) DrawListBuild();
    std::fill(g.viewport, g.viewport + 4, 0.0f);
    const uint32_t generation = g.generation;
    for (uint32_t i = 0; i < g.commands.Count() && g.generation == generation; ++i) {
        const FrDrawCommand command = g.commands[i];
        switch (command.kind) {
        case CMD_RENDER:
            GrDeviceRender(nullptr, command.count, g.models.Data() + command.index, 0);
            break;
        case CMD_CUSTOM: {
            CFrame* const frame = g.frames[command.index];
            if ((frame->state & FR_STATE_NO_CUSTOM_DRAW) != 0) break;
            FrViewportRecord record = {elapsed, {g.viewport[0], g.viewport[1], g.viewport[2], g.viewport[3]}};
            FrSendFrameMsg(frame, FR_MSG_CUSTOM_DRAW, reinterpret_cast<uintptr_t>(&record), nullptr);
            break;
        }
        default: SetViewport(g.frames[command.index], command.kind); break;
        }
    }
    const GrRectF whole = {0.0f, 0.0f, 1.0f, 1.0f};
    GrDeviceSetViewport(nullptr, &whole);
}
