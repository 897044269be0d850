// GmCtlSkImageEffect: see the header.
//
// Each layer class makes its image lists on its class-start message and
// closes them on class shutdown; an instance lives with its frame.
#include "Products/Kv/Windows/Controls/GmCtlSkImageEffect.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Random.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/UiCtl/GmClock.h"
#include "Products/Kv/UiCtl/UiCtlProgress.h"
#include "Products/Kv/UiCtl/UiCtlProgressStat.h"
#include "Products/Kv/UiCtl/UiFolded.h"
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"

namespace {

// One image list of a layer: three layer parameters, cell, sheet, art, cells.
struct ListDesc {
    uint32_t format, op, flags;
    uint32_t cell[2];
    uint32_t sheet[2];
    uint32_t fileId;
    uint32_t cells;
};

enum : uint32_t {
    kListA, kListFill, kListC, kListKey, kListDownload, kListD, kListE, kListF, kListReady, kListG,
    kListReqKind, kListReqTarget, kListReqWeapon, kListReqUnusable, kListCount,
};
constexpr ListDesc kLists[kListCount] = {
    {0, 7, 410, {32, 32}, {64, 64}, 157942, 4},
    {15, 13, 394, {64, 64}, {256, 256}, 143772, 16},
    {2, 7, 384, {56, 56}, {64, 64}, 265557, 1},
    {17, 7, 10, {24, 24}, {128, 128}, 143032, 22},
    {19, 7, 410, {56, 56}, {64, 64}, 257172, 1},
    {21, 14, 1048960, {64, 64}, {64, 64}, 144753, 1},
    {21, 14, 1048960, {64, 64}, {256, 256}, 143774, 16},
    {0, 7, 410, {32, 32}, {64, 64}, 157942, 4},
    {21, 14, 1048960, {64, 64}, {64, 64}, 143776, 1},
    {2, 7, 410, {56, 56}, {64, 64}, 265562, 1},
    {0, 7, 410, {32, 32}, {128, 64}, 164476, 6},
    {0, 7, 410, {32, 32}, {128, 64}, 164477, 6},
    {19, 7, 410, {21, 64}, {128, 128}, 158160, 9},
    {0, 7, 410, {56, 56}, {64, 64}, 158162, 1},
};
HFrameImageList s_lists[kListCount] = {};
HFrameImageList s_notUsable = 0;

void MakeList(uint32_t n)
{
    ED_ASSERT_MSG(s_lists[n] == 0, "skill icon layer list made twice");
    const ListDesc& list = kLists[n];
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(list.fileId, name);
    s_lists[n] = FrImageListCreate(ImgFormat(list.format), list.op, list.flags, list.cell, list.sheet, name,
                                   list.cells);
}

void CloseList(uint32_t n)
{
    ED_ASSERT_MSG(s_lists[n] != 0, "skill icon layer list closed while absent");
    HandleCloseSafe(s_lists[n]);
    s_lists[n] = 0;
}

template <typename T>
T* Attach(const FrMsgRecord* record)
{
    ED_ASSERT_MSG(*record->param == 0, "a second skill icon layer instance on one frame");
    auto* const instance = static_cast<T*>(MEM_ALLOC(sizeof(T), MEM_FLAG_ZERO));
    instance->frame = record->frame;
    *record->param = reinterpret_cast<uintptr_t>(instance);
    return instance;
}

template <typename T>
void Detach(const FrMsgRecord* record)
{
    if (T* const instance = CtlInstanceOf<T>(record)) {
        MemFree(instance);
        *record->param = 0;
    }
}

struct LayerBase {
    HFrame frame;
};

const FrBuildRecord* Build(uintptr_t arg, uint32_t layers)
{
    const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
    return (build->layers & layers) != 0 ? build : nullptr;
}

// A static overlay: one cell of its list over the build rectangle.
uint32_t StaticLayer(uint32_t list, uint32_t cell, const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_STARTUP: MakeList(list); break;
    case FR_MSG_CLASS_SHUTDOWN: CloseList(list); break;
    case FR_MSG_ATTACH: Attach<LayerBase>(record); break;
    case FR_MSG_DETACH: Detach<LayerBase>(record); break;
    case FR_MSG_BUILD:
        if (const FrBuildRecord* b = Build(arg, 0x1))
            FrAddImageListItem(record->frame, b->client, s_lists[list], cell, 0, nullptr);
        break;
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

// The frame animation of the fill and highlight E: 16 cells once a second.
constexpr float kCellSeconds = 0.0625f;
struct Animation {
    uint32_t cell;
    float time;
};
void StartAnimation(Animation* a, HFrame frame)
{
    a->cell = RandomGet() & 15;
    a->time = RandomRangeFloat(0, kCellSeconds);
    FrRegisterMsg(frame, FR_MSG_TIME);
}
void Animate(Animation* a, HFrame frame, float elapsed)
{
    a->time += elapsed;
    if (a->time >= kCellSeconds) {
        a->cell = (a->cell + 1) & 15;
        a->time = 0;
        FrInvalidateLayers(frame, 0x1);
    }
}
float Elapsed(uintptr_t arg) { return arg != 0 ? *reinterpret_cast<const float*>(arg) : 0.0f; }

struct FillLayer {
    HFrame frame;
    float fraction;
    Animation animation;
    float remaining;
    float nextToggle;
    uint32_t hidden;
};

struct AnimatedLayer {
    HFrame frame;
    Animation animation;
};

struct KeyLayer {
    HFrame frame;
    uint32_t code;
};

struct DownloadLayer {
    HFrame frame;
    uint32_t fileId;
};

struct ClockLayer {
    HFrame frame;
    GmClock clock;
    HGrModel model;
};

struct RequirementLayer {
    HFrame frame;
    GmCtlSkRequirement values;
};

struct CaptureLayer {
    HFrame frame;
    HGrModel model;
    float time;
};

void FillTime(FillLayer* fill, float elapsed)
{
    Animate(&fill->animation, fill->frame, elapsed);
    if (!(fill->remaining > 0)) return;
    fill->remaining -= elapsed;
    if (fill->remaining > 0 && fill->remaining <= fill->nextToggle) {
        fill->hidden ^= 1;
        const float d = std::clamp(fill->remaining * 0.125f, 0.0625f, 0.33333334f);
        fill->nextToggle = std::max(fill->remaining - d, 0.0f);
        FrInvalidateLayers(fill->frame, 0x1);
    } else if (fill->remaining <= 0) {
        fill->hidden = 1;
        FrInvalidateLayers(fill->frame, 0x1);
    }
}

void FillBuild(const FillLayer* fill, const FrBuildRecord* b)
{
    float size[2] = {}, origin[2] = {};
    HGrMaterial material = FrImageListGetCell(s_lists[kListFill], fill->animation.cell, size, origin);
    if (material == nullptr) return;
    const float left = b->client[0], bottom = b->client[1], right = b->client[2], top = b->client[3];
    const float h = fill->hidden != 0 ? 0.0f : (top - bottom) * fill->fraction;
    const float upper[4] = {left, h, right, top};
    const float row[2] = {size[0], 0};
    FrAddImage(fill->frame, upper, material, row, origin, 0, nullptr);
    const float lower[4] = {left, bottom, right, h};
    const float part[2] = {size[0], size[1] * fill->fraction};
    FrAddImage(fill->frame, lower, material, part, origin, 0, nullptr);
    HandleClose(material);
}

} // namespace

uint32_t GmCtlSkWeaponCell(uint32_t state)
{
    static constexpr uint32_t kCells[9] = {3, 0, 4, 2, 5, 7, 8, 6, 1};
    ED_ASSERT_MSG(state < 9, "weapon state outside its table");
    return kCells[state % 9];
}

uint32_t GmCtlSkKindCell(uint32_t kind)
{
    static constexpr uint32_t kCells[6] = {3, 0, 1, 2, 4, 5};
    ED_ASSERT_MSG(kind < 6, "indicator kind outside its table");
    return kCells[kind % 6];
}

uint32_t GmCtlSkTargetCell(uint32_t state)
{
    static constexpr uint32_t kCells[5] = {3, 0, 1, 2, 4};
    ED_ASSERT_MSG(state < 5, "target state outside its table");
    return kCells[state % 5];
}

uint32_t GmCtlSkHighlightAProc(const FrMsgRecord* r, uintptr_t a, void* o) { return StaticLayer(kListA, 3, r, a, o); }
uint32_t GmCtlSkHighlightCProc(const FrMsgRecord* r, uintptr_t a, void* o) { return StaticLayer(kListC, 0, r, a, o); }
uint32_t GmCtlSkHighlightDProc(const FrMsgRecord* r, uintptr_t a, void* o) { return StaticLayer(kListD, 0, r, a, o); }
uint32_t GmCtlSkHighlightFProc(const FrMsgRecord* r, uintptr_t a, void* o) { return StaticLayer(kListF, 1, r, a, o); }
uint32_t GmCtlSkReadyProc(const FrMsgRecord* r, uintptr_t a, void* o) { return StaticLayer(kListReady, 0, r, a, o); }
uint32_t GmCtlSkHighlightGProc(const FrMsgRecord* r, uintptr_t a, void* o) { return StaticLayer(kListG, 0, r, a, o); }

uint32_t GmCtlSkFillProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    auto* fill = CtlInstanceOf<FillLayer>(record);
    switch (record->message) {
    case FR_MSG_CLASS_STARTUP: MakeList(kListFill); break;
    case FR_MSG_CLASS_SHUTDOWN: CloseList(kListFill); break;
    case FR_MSG_ATTACH:
        fill = Attach<FillLayer>(record);
        fill->fraction = 1;
        fill->remaining = std::numeric_limits<float>::infinity();
        StartAnimation(&fill->animation, record->frame);
        break;
    case FR_MSG_DETACH: Detach<FillLayer>(record); break;
    case FR_MSG_TIME:
        if (fill != nullptr) FillTime(fill, Elapsed(arg));
        break;
    case FR_MSG_BUILD:
        if (const FrBuildRecord* b = Build(arg, 0x1); b != nullptr && fill != nullptr) FillBuild(fill, b);
        break;
    case GMCTL_SKFX_MSG_SET:
        if (fill != nullptr && arg != 0) {
            const float f = std::clamp(*reinterpret_cast<const float*>(arg), 0.0f, 1.0f);
            if (f != fill->fraction) {
                fill->fraction = f;
                FrInvalidateLayers(record->frame, 0x1);
            }
        }
        break;
    case GMCTL_SKFX_MSG_SET2:
        if (fill != nullptr && arg != 0) {
            fill->remaining = std::max(*reinterpret_cast<const float*>(arg), 0.0f);
            fill->nextToggle = std::min(fill->remaining, 4.0f);
            fill->hidden = 0;
        }
        break;
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t GmCtlSkHighlightEProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    auto* layer = CtlInstanceOf<AnimatedLayer>(record);
    switch (record->message) {
    case FR_MSG_CLASS_STARTUP: MakeList(kListE); break;
    case FR_MSG_CLASS_SHUTDOWN: CloseList(kListE); break;
    case FR_MSG_ATTACH:
        layer = Attach<AnimatedLayer>(record);
        StartAnimation(&layer->animation, record->frame);
        break;
    case FR_MSG_DETACH: Detach<AnimatedLayer>(record); break;
    case FR_MSG_TIME:
        if (layer != nullptr) Animate(&layer->animation, record->frame, Elapsed(arg));
        break;
    case FR_MSG_BUILD:
        if (const FrBuildRecord* b = Build(arg, 0x1); b != nullptr && layer != nullptr)
            FrAddImageListItem(record->frame, b->client, s_lists[kListE], layer->animation.cell, 0, nullptr);
        break;
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t GmCtlSkNotUsableProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_STARTUP: {
        ED_ASSERT_MSG(s_notUsable == 0, "skill icon layer list made twice");
        const uint32_t cell[2] = {56, 56};
        s_notUsable = FrImageListCreateEx(ImgFormat(15), 7, 410, cell);
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(122685, name);
        HGrTexture texture = GrTextureLoad(name, 0x10);
        const uint32_t n = FrImageListAllocCell(s_notUsable);
        const uint32_t origin[2] = {0, 0};
        if (texture != nullptr) FrImageListBlit(s_notUsable, n, texture, origin, 0, 0);
        HandleCloseSafe(texture);
        break;
    }
    case FR_MSG_CLASS_SHUTDOWN:
        ED_ASSERT_MSG(s_notUsable != 0, "skill icon layer list closed while absent");
        HandleCloseSafe(s_notUsable);
        s_notUsable = 0;
        break;
    case FR_MSG_ATTACH: Attach<LayerBase>(record); break;
    case FR_MSG_DETACH: Detach<LayerBase>(record); break;
    case FR_MSG_BUILD:
        if (const FrBuildRecord* b = Build(arg, 0x1)) {
            HGrModel model = nullptr;
            FrAddImageListItem(record->frame, b->client, s_notUsable, 0, 0, &model);
            if (model != nullptr) {
                GrModelSetColor(model, 0x80FFFFFFu);
                HandleClose(model);
            }
        }
        break;
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t GmCtlSkTimerStripProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH: {
        Attach<LayerBase>(record);
        const HFrame strip = FrCreate(record->frame, FR_STYLE_MEASURE_PARENT, 0, UiCtlProgressThinProc, 0, nullptr);
        if (FrIsValid(strip) != 0) {
            FrSendMsg(strip, CTL_PROGRESS_MSG_SET_MAX, 10000, nullptr);
            FrSendMsg(strip, CTL_PROGRESS_MSG_SET_VALUE, 0, nullptr);
        }
        break;
    }
    case FR_MSG_DETACH: Detach<LayerBase>(record); break;
    case FR_MSG_CLIENT_SIZE: {
        const HFrame strip = FrGetChildById(record->frame, 0);
        if (strip == 0) break;
        float pos[2] = {}, size[2] = {}, parent[2] = {};
        uint32_t flags = 0;
        FrGetGeometry(record->frame, pos, size, parent, &flags);
        const float available[2] = {size[0] * 0.85f, size[1]};
        float measured[2] = {};
        FrMeasure(strip, available, measured);
        const float u = FrGetPixelUnit();
        const float at[2] = {(size[0] - 0.85f * size[0]) / 2, u > 0 ? std::floor(0.04f * size[1] / u) * u : 0};
        const float extent[2] = {size[0] * 0.85f, measured[1]};
        FrSetPos(strip, at, extent);
        break;
    }
    case GMCTL_SKFX_MSG_SET:
        if (const HFrame strip = FrGetChildById(record->frame, 0); strip != 0 && arg != 0)
            FrSendMsg(strip, UI_PROGRESS_THIN_COLOUR, arg, nullptr);
        break;
    case GMCTL_SKFX_MSG_SET2: {
        const HFrame strip = FrGetChildById(record->frame, 0);
        if (strip == 0 || arg == 0) break;
        const auto* const times = reinterpret_cast<const float*>(arg);
        uint32_t value = 0, range = 0;
        FrSendMsg(strip, CTL_PROGRESS_MSG_GET_VALUE, 0, &value);
        FrSendMsg(strip, CTL_PROGRESS_MSG_GET_MAX, 0, &range);
        uint32_t target = range;
        float rate = 0;
        if (!std::isinf(times[0])) {
            if (times[1] == 0) {
                FrSendMsg(strip, CTL_PROGRESS_MSG_SET_VALUE, 0, nullptr);
                FrSendMsg(strip, CTL_PROGRESS_MSG_SET_SPEED, reinterpret_cast<uintptr_t>(&rate), nullptr);
                break;
            }
            target = uint32_t(std::floor(times[0] / times[1] * float(range)));
            rate = -float(range) / times[1];
        }
        if (value < target) FrSendMsg(strip, UI_PROGRESS_THIN_FLASH, 0, nullptr);
        FrSendMsg(strip, CTL_PROGRESS_MSG_SET_VALUE, target, nullptr);
        FrSendMsg(strip, CTL_PROGRESS_MSG_SET_SPEED, reinterpret_cast<uintptr_t>(&rate), nullptr);
        break;
    }
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t GmCtlSkKeyLabelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    auto* key = CtlInstanceOf<KeyLayer>(record);
    switch (record->message) {
    case FR_MSG_CLASS_STARTUP: MakeList(kListKey); break;
    case FR_MSG_CLASS_SHUTDOWN: CloseList(kListKey); break;
    case FR_MSG_ATTACH:
        key = Attach<KeyLayer>(record);
        key->code = 117;
        break;
    case FR_MSG_DETACH: Detach<KeyLayer>(record); break;
    case FR_MSG_BUILD:
        if (const FrBuildRecord* b = Build(arg, 0x1); b != nullptr && key != nullptr) {
            const int32_t cell = GmCtlItemKeyCell(key->code);
            if (cell >= 0) FrAddImageListItem(record->frame, b->client, s_lists[kListKey], uint32_t(cell), 0, nullptr);
        }
        break;
    case FR_MSG_MEASURE: {
        const uint32_t result = FrCallBaseProc(record, arg, out);
        const auto* const offered = reinterpret_cast<const float*>(arg);
        auto* const size = static_cast<float*>(out);
        if (size != nullptr && offered != nullptr) {
            size[0] = std::min(offered[0], 24.0f);
            size[1] = std::min(offered[1], 24.0f);
        }
        return result;
    }
    case GMCTL_SKFX_MSG_SET:
        ED_ASSERT_MSG(arg <= 117, "key label code above 117");
        if (key != nullptr && arg <= 117 && uint32_t(arg) != key->code) {
            key->code = uint32_t(arg);
            FrInvalidate(record->frame);
        }
        break;
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t GmCtlSkDownloadProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    auto* layer = CtlInstanceOf<DownloadLayer>(record);
    switch (record->message) {
    case FR_MSG_CLASS_STARTUP: MakeList(kListDownload); break;
    case FR_MSG_CLASS_SHUTDOWN: CloseList(kListDownload); break;
    case FR_MSG_ATTACH: {
        const uintptr_t param = arg != 0 ? *reinterpret_cast<const uintptr_t*>(arg) : 0;
        ED_ASSERT_MSG(param != 0, "download placeholder without a file id");
        layer = Attach<DownloadLayer>(record);
        layer->fileId = uint32_t(param);
        FrSetTimer(record->frame, 0, 1.0f);
        break;
    }
    case FR_MSG_DETACH: Detach<DownloadLayer>(record); break;
    case FR_MSG_BUILD:
        if (const FrBuildRecord* b = Build(arg, 0x1))
            FrAddImageListItem(record->frame, b->client, s_lists[kListDownload], 0, 0, nullptr);
        break;
    case FR_MSG_TIMER:
        if (layer == nullptr || reinterpret_cast<const FrTimerMsg*>(arg)->id != 0) break;
        if (layer->fileId != 0 && ArchiveStreamExists(nullptr, layer->fileId, 0))
            // Faded out, the layer stays (no FR_FADE_DESTROY) until the icon's
            // next skill change destroys it.
            FrFadeAlpha(record->frame, 0, 1.0f, 0.0f, 1.5f);
        else
            FrSetTimer(record->frame, 0, 1.0f);
        break;
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t GmCtlSkRechargeProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    auto* layer = CtlInstanceOf<ClockLayer>(record);
    switch (record->message) {
    case FR_MSG_ATTACH: {
        layer = Attach<ClockLayer>(record);
        new (&layer->clock) GmClock();
        GmClockInit(&layer->clock, 0);
        const float unit[4] = {0, 0, 1, 1};
        layer->model = GmClockBuildModel(&layer->clock, unit);
        break;
    }
    case FR_MSG_DETACH:
        if (layer != nullptr) {
            HandleCloseSafe(layer->model);
            GmClockRelease(&layer->clock);
        }
        Detach<ClockLayer>(record);
        break;
    case GMCTL_SKFX_MSG_SET:
        if (layer != nullptr && arg != 0) {
            const auto* const times = reinterpret_cast<const float*>(arg);
            const float remaining = times[0], total = times[1];
            const float elapsed = remaining != total && total - remaining >= 0 ? total - remaining : 0.0f;
            GmClockSet(&layer->clock, elapsed, total);
            FrRegisterMsg(record->frame, FR_MSG_TIME);
            FrInvalidateLayers(record->frame, 0x1);
        }
        break;
    case FR_MSG_TIME:
        if (layer != nullptr) {
            const bool running = GmClockAdvance(&layer->clock, Elapsed(arg));
            FrInvalidateLayers(record->frame, 0x1);
            if (!running) {
                FrUnregisterMsg(record->frame, FR_MSG_TIME);
                FrNotifyParent(record->frame, FR_NOTIFY_CONTROL, 0, 0);
                return 0;   // the parent may have destroyed this frame
            }
        }
        break;
    case FR_MSG_BUILD:
        if (const FrBuildRecord* b = Build(arg, 0x1); b != nullptr && layer != nullptr && layer->model != nullptr) {
            GrTransIdentity(2);
            GrTransScale(2, b->width, b->height, 1);
            GrModelSetTransform(layer->model, 0);
            FrAddModels(record->frame, 1, &layer->model, 0);
        }
        break;
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t GmCtlSkRequirementProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    auto* layer = CtlInstanceOf<RequirementLayer>(record);
    switch (record->message) {
    case FR_MSG_CLASS_STARTUP:
        for (uint32_t n : {kListReqKind, kListReqTarget, kListReqWeapon, kListReqUnusable}) MakeList(n);
        break;
    case FR_MSG_CLASS_SHUTDOWN:
        for (uint32_t n : {kListReqKind, kListReqTarget, kListReqWeapon, kListReqUnusable}) CloseList(n);
        break;
    case FR_MSG_ATTACH:
        layer = Attach<RequirementLayer>(record);
        layer->values = {6, 6, 9, 1};
        break;
    case FR_MSG_DETACH: Detach<RequirementLayer>(record); break;
    case GMCTL_SKFX_MSG_SET:
        ED_ASSERT_MSG(out != nullptr, "requirement query without an out word");
        if (layer != nullptr && out != nullptr) *static_cast<uint32_t*>(out) = layer->values.unusable;
        break;
    case GMCTL_SKFX_MSG_SET2: {
        const auto* const v = reinterpret_cast<const GmCtlSkRequirement*>(arg);
        if (layer == nullptr || v == nullptr) break;
        ED_ASSERT_MSG(v->weapon <= 9, "weapon state above 9");
        const GmCtlSkRequirement& s = layer->values;
        const bool changed = v->kind != s.kind || v->target != s.target || v->weapon != s.weapon ||
                             v->unusable != s.unusable;
        if (out != nullptr) *static_cast<uint32_t*>(out) = changed ? 1 : 0;
        if (changed) {
            layer->values = *v;
            FrInvalidate(record->frame);
        }
        break;
    }
    case FR_MSG_BUILD: {
        const auto* const b = reinterpret_cast<const FrBuildRecord*>(arg);
        if (layer == nullptr) break;
        const GmCtlSkRequirement& v = layer->values;
        if ((b->layers & 0x1) != 0 && v.unusable != 0)
            FrAddImageListItem(record->frame, b->client, s_lists[kListReqUnusable], 0, 0, nullptr);
        if ((b->layers & 0x20) == 0) break;
        const float right = b->client[2], top = b->client[3];
        const float w = b->client[2] - b->client[0], h = b->client[3] - b->client[1];
        const float k47 = 0.5714286f, k87 = 1.1428572f, k38 = 0.375f;
        if (v.kind != 6) {
            const float rect[4] = {right - k47 * w, top - k47 * h, right, top};
            FrAddImageListItem(record->frame, rect, s_lists[kListReqKind], GmCtlSkKindCell(v.kind), 5, nullptr);
        }
        if (v.weapon < 9) {
            const float rect[4] = {0, top - k87 * h, k38 * w, top};
            FrAddImageListItem(record->frame, rect, s_lists[kListReqWeapon], GmCtlSkWeaponCell(v.weapon), 5,
                               nullptr);
            break;
        }
        if (v.target != 6) {
            const float rect[4] = {0, top - k47 * h, k47 * w, top};
            FrAddImageListItem(record->frame, rect, s_lists[kListReqTarget], GmCtlSkTargetCell(v.target), 5,
                               nullptr);
        }
        break;
    }
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

// The capture burst ---------------------------------------------------------------------------------

namespace {

HGrModel CaptureModel()
{
    // Format 259: position, the matrix-index word (the vertex's palette),
    // one uv set. Each quad is a palette of its own, blending the one
    // transform of its number: CaptureStep turns the three quads by model
    // transforms 0, 1 and 2.
    struct Vertex {
        float x, y, z;
        uint32_t word;
        float s, t;
    };
    static_assert(sizeof(Vertex) == 24);
    static constexpr float kUv[3][4] = {
        {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
        {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
        {0.390625f, 0.375f, 1.015625f, 1.0f},
    };
    Vertex vertices[12];
    uint16_t indices[18];
    for (uint32_t q = 0; q < 3; ++q) {
        const float s0 = kUv[q][0], t0 = kUv[q][1], s1 = kUv[q][2], t1 = kUv[q][3];
        vertices[4 * q + 0] = {-1, 1, 0, q, s0, t1};
        vertices[4 * q + 1] = {1, 1, 0, q, s1, t1};
        vertices[4 * q + 2] = {1, -1, 0, q, s1, t0};
        vertices[4 * q + 3] = {-1, -1, 0, q, s0, t0};
        const uint16_t b = uint16_t(4 * q);
        const uint16_t tri[6] = {b, uint16_t(b + 2), uint16_t(b + 1), b, uint16_t(b + 3), uint16_t(b + 2)};
        for (uint32_t i = 0; i < 6; ++i) indices[6 * q + i] = tri[i];
    }
    const uint32_t paletteSizes[3] = {1, 1, 1};
    const uint32_t transforms[3] = {0, 1, 2};
    HGrGeoset geoset =
        GrGeosetCreateEx(12, GrFvf(259), vertices, 18, indices, 3, paletteSizes, 3, transforms, 0);
    // The geoset is this file's own data: a refusal is a programming error.
    ED_ASSERT(geoset != nullptr);
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(85012, name);
    HGrTexture texture = GrTextureLoad(name, 0);
    const uint32_t op = 4, flags = 410;
    HGrMaterial material = texture != nullptr ? GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 992, 0)
                                              : nullptr;
    HGrModel model = nullptr;
    if (geoset != nullptr && material != nullptr) {
        model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        if (model != nullptr) GrModelSetLayer(model, 6);
    }
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    HandleCloseSafe(texture);
    return model;
}

void CaptureStep(CaptureLayer* layer, float elapsed)
{
    layer->time += elapsed;
    const float c = std::min(layer->time / 3.0f, 1.0f);
    const float b = std::clamp(GmFadeEnvelope(c), 0.0f, 1.0f);
    const uint32_t v = uint32_t(std::floor(b * 255.0f));
    if (layer->model != nullptr) {
        GrModelSetColor(layer->model, v << 24 | v << 16 | v << 8 | v);
        float pos[2] = {}, size[2] = {}, parent[2] = {};
        uint32_t flags = 0;
        FrGetGeometry(layer->frame, pos, size, parent, &flags);
        const float m = (size[0] + size[1]) / 2;
        const float pi = std::numbers::pi_v<float>;
        const float scales[3] = {1 - c / 4, 1 - c / 4, (2 - c) * 0.75f};
        const float angles[3] = {c * pi, -1.8849556f * c, c * pi / 2};
        for (uint32_t i = 0; i < 3; ++i) {
            const float k = m * scales[i] * 0.8f;
            GrTransIdentity(2);
            GrTransScaleTranslate(2, Vec3{k, k, k}, Vec3{size[0] / 2, size[1] / 2, 0});
            GrTransRotate(2, Vec3{0, 0, -1}, angles[i]);
            GrModelSetTransform(layer->model, i);
        }
    }
}

} // namespace

uint32_t GmCtlSkCaptureProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    auto* layer = CtlInstanceOf<CaptureLayer>(record);
    switch (record->message) {
    case FR_MSG_ATTACH:
        layer = Attach<CaptureLayer>(record);
        FrSetMouseFlags(record->frame, 0, 0xFFFFFFFFu);
        FrRegisterMsg(record->frame, FR_MSG_FRAME_TIME);
        layer->model = CaptureModel();
        break;
    case FR_MSG_DETACH:
        if (layer != nullptr) HandleCloseSafe(layer->model);
        Detach<CaptureLayer>(record);
        break;
    case FR_MSG_BUILD:
        if (layer != nullptr && layer->model != nullptr) FrAddModels(record->frame, 1, &layer->model, 4);
        break;
    case FR_MSG_FRAME_TIME:
        if (layer != nullptr) {
            CaptureStep(layer, Elapsed(arg));
            FrInvalidateLayers(record->frame, 0x10);
            if (layer->time > 3.0f) {
                FrDestroy(record->frame);
                return 0;
            }
        }
        break;
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}
