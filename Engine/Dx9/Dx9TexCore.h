// Dx9TexCore: the texture algorithms both Direct3D back ends share. One
// record per engine texture id, created on first use from the engine's
// texture services with the first candidate format the device supports,
// uploaded level by level, bound by stage, marked used per frame and
// balanced against the texture-memory budget at each frame end by raising or
// lowering the first mip level of managed textures; render targets live in
// the default pool and are made again after a reset.
//
// The Host's texture and surface classes are the same for both devices, so
// the algorithms are written once here, as templates over a traits class
// that names the device record and the few calls that differ between the
// two devices: texture creation, making room for a render target, the copy
// of a render target into system memory, the display format, and a handful
// of compatibility bits (see Dx9TexTraits in Dx9Tex.cpp and DxTexTraits in
// Engine/Dx/DxTex.cpp).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Img/ImgFmt.h"
#include "Host/Gfx/HostD3d9.h"

// Texture flags of the engine that the back ends read.
enum : uint32_t {
    DX9_TEX_LESS_REDUCTION = 0x8,
    DX9_TEX_NEVER_REDUCE = 0x10,
    DX9_TEX_NOT_BALANCED = 0x30,
    DX9_TEX_ONE_BIT_ALPHA = 0x80,
    DX9_TEX_PRELOAD = 0x200,
    DX9_TEX_RENDER_TARGET = 0x10000,
    DX9_TEX_DISCARD_IMAGE = 0x20000,
};

// A Direct3D format of an ImgFormat (0: none) and whether it has alpha.
struct TexFormatEntry {
    uint32_t d3d;
    bool alpha;
};

// ImgFormat -> Direct3D format and whether it has alpha (the Direct3D 9
// table; Direct3D 8 has no R 32F).
inline constexpr std::array<TexFormatEntry, IMG_FORMAT_COUNT> kTexFormats = {{
    {HOST_D3DFMT_A8R8G8B8, true},  {HOST_D3DFMT_X8R8G8B8, false}, {HOST_D3DFMT_A4R4G4B4, true},
    {HOST_D3DFMT_A1R5G5B5, true},  {HOST_D3DFMT_R8G8B8, false},   {HOST_D3DFMT_R5G6B5, false},
    {HOST_D3DFMT_X1R5G5B5, false}, {HOST_D3DFMT_R32F, false},     {HOST_D3DFMT_A8L8, true},
    {HOST_D3DFMT_A4L4, true},      {0, false},                    {HOST_D3DFMT_L8, false},
    {HOST_D3DFMT_A8, true},        {0, false},                    {HOST_D3DFMT_V8U8, false},
    {HOST_D3DFMT_DXT1, true},      {HOST_D3DFMT_DXT2, true},      {HOST_D3DFMT_DXT3, true},
    {HOST_D3DFMT_DXT4, true},      {HOST_D3DFMT_DXT5, true},      {0, true},
    {HOST_D3DFMT_DXT5, false},     {HOST_D3DFMT_DXT5, false},
}};

// One engine texture held by a device.
template <class Device>
struct TexRecord {
    IHostBaseTexture9* texture;    // null when released or never created
    IHostTexture9* staging;        // system-memory copy, or null
    Device* device;
    float priority;                // smallest priority value of its last used frame
    uint32_t managed;              // 1 in the managed pool, 0 in the default pool
    uint32_t width, height;        // level 0
    uint32_t flags;
    ImgFormat format;              // IMG_FORMAT_NONE for the placeholder
    uint32_t bitsPerPixel;
    uint32_t lastUsedFrame;
    uint32_t levels;
    uint32_t firstLevel;
    uint32_t id;
    uint32_t kind;                 // 0 two-dimensional, 2 cube
    uint32_t bytes;                // at the first level
    uint64_t useOrder;             // position in the least-recently-used order
};

// A device's texture bookkeeping.
template <class Texture>
struct TexTable {
    std::vector<Texture*> table;      // by id
    uint32_t aboveBase;               // textures whose first level is above the base
    uint32_t lastOverBudgetFrame;
    uint32_t baseLod;
    uint32_t boundCount;
    uint32_t bound[7];                // ids, GR_ID_NONE when unbound
    uint32_t textureMask;             // bit n: ImgFormat n can be a texture
    uint32_t renderTargetMask;        // bit n: ImgFormat n can be a render target
    uint64_t nextUse;
};

// The operations, for a traits class T that provides:
//   Device, Texture (a TexRecord<Device>), State (a TexTable<Texture>);
//   kSource; kDxt1OneBitAlphaCompat (the compatibility bit that skips DXT1
//   for 1-bit alpha); kProbeSkipCompat (the bit that skips ImgFormats 0, 1
//   and 4 at the probe); kFirstCandidateAlpha (a render target whose first
//   candidate has no alpha takes only the display format); kPreloadFirst
//   (re-creation puts textures to preload before the others);
//   kFormats[IMG_FORMAT_COUNT]; Services(); DisplayFormat(dev);
//   CreatePlain/CreateCube(dev, size, levels, usage, format, pool, out);
//   BeforeRenderTarget(dev) and RetryRenderTarget(dev) -> bool (make room
//   before the creation, or after a failed one and try once more);
//   CopyRenderTarget(dev, from, to); NoteResetNeeded(dev);
//   Direct3D(dev) and ReleaseDirect3D(d3d).
template <class T>
struct TexCore {
    using Device = typename T::Device;
    using Texture = typename T::Texture;
    using State = typename T::State;

    static constexpr uint32_t kMaxStages = 7;
    static constexpr uint32_t kRegainMargin = 1048576;
    static constexpr uint32_t kRegainDelay = 600;

    static State* StateOf(Device* dev)
    {
        if (!dev->textures) {
            dev->textures = new State{};
            std::fill(std::begin(dev->textures->bound), std::end(dev->textures->bound), GR_ID_NONE);
        }
        return dev->textures;
    }

    static Texture* Find(Device* dev, uint32_t id)
    {
        if (!dev->textures || id >= dev->textures->table.size())
            return nullptr;
        return dev->textures->table[id];
    }

    static void DestroyAll(Device* dev)
    {
        if (!dev->textures)
            return;
        for (Texture* tex : dev->textures->table)
            if (tex)
                Destroy(tex);
        delete dev->textures;
        dev->textures = nullptr;
    }

    static uint32_t Size(const Texture* tex, uint32_t level)
    {
        if (tex->levels <= 1)
            level = 0;
        uint64_t bytes = uint64_t(std::max(tex->width >> level, 1u)) * std::max(tex->height >> level, 1u) *
                         tex->bitsPerPixel / 8;
        if (tex->levels >= 2)
            bytes = bytes * 4 / 3;
        // Every face of a cube takes memory: the budget counts all six.
        if (tex->kind == 2)
            bytes *= 6;
        return uint32_t(std::min<uint64_t>(bytes, UINT32_MAX));
    }

    static Texture* Create(Device* dev, uint32_t id)
    {
        State* state = StateOf(dev);
        if (state->table.size() <= id)
            state->table.resize(size_t(id) + 1, nullptr);
        ED_ASSERT_MSG(!state->table[id], T::kSource);

        auto* tex = new Texture{};
        tex->device = dev;
        tex->id = id;
        tex->priority = std::numeric_limits<float>::infinity();
        tex->kind = T::Services().textureGetKind(id);
        ED_ASSERT_MSG(tex->kind != 1, T::kSource);
        ImgSize size{};
        T::Services().textureGetInfo(id, &size, &tex->levels, &tex->flags);
        tex->width = size.width;
        tex->height = tex->kind == 2 ? size.width : size.height;
        tex->levels = std::max(tex->levels, 1u);
        if (tex->kind == 2 && !(dev->adapter.capsFlags & 0x1))
            tex->levels = 1;

        uint32_t bits = 0;
        const ImgFormat format = dev->device ? ChooseFormat(dev, state, id, tex->flags, &bits) : IMG_FORMAT_NONE;
        const bool renderTarget = tex->flags & DX9_TEX_RENDER_TARGET;
        if (renderTarget && format != IMG_FORMAT_NONE && !(state->renderTargetMask & (1u << format))) {
            LogMsg(LOG_LEVEL_WARNING, "Format %u, BB format %u, Tex formats 0x%x, Rt formats 0x%x, devCaps 0x%x", format,
                   T::DisplayFormat(dev), state->textureMask, state->renderTargetMask, dev->adapter.capsFlags);
            ED_FAIL(T::kSource);
        }

        const uint32_t d3d = format != IMG_FORMAT_NONE ? T::kFormats[format].d3d : 0;
        bool created = false;
        if (d3d && dev->device) {
            tex->format = format;
            tex->bitsPerPixel = bits;
            if (renderTarget) {
                tex->managed = 0;
                T::BeforeRenderTarget(dev);
                HostHResult result = CreateD3d(tex, d3d, HOST_D3DUSAGE_RENDERTARGET, HOST_D3DPOOL_DEFAULT);
                if (result != HOST_D3D_OK && T::RetryRenderTarget(dev))
                    CreateD3d(tex, d3d, HOST_D3DUSAGE_RENDERTARGET, HOST_D3DPOOL_DEFAULT);
            } else {
                tex->managed = 1;
                CreateD3d(tex, d3d, 0, HOST_D3DPOOL_MANAGED);
            }
            created = tex->texture != nullptr;
            if (created && (tex->flags & DX9_TEX_PRELOAD)) {
                tex->texture->SetPriority(1);
                tex->texture->PreLoad();
            }
            if (created && Reducible(tex) && state->baseLod != 0) {
                uint32_t level = (tex->flags & DX9_TEX_LESS_REDUCTION) ? state->baseLod - 1 : state->baseLod;
                tex->firstLevel = std::min(level, tex->levels - 1);
                tex->texture->SetLOD(tex->firstLevel);
                if (tex->firstLevel > state->baseLod)
                    ++state->aboveBase;
            }
        } else if (dev->device) {
            // No usable format: a 4 x 4 placeholder in A4R4G4B4.
            tex->flags &= ~DX9_TEX_RENDER_TARGET;
            tex->format = IMG_FORMAT_NONE;
            tex->bitsPerPixel = 16;
            tex->managed = 1;
            tex->width = tex->height = 4;
            tex->levels = 1;
            CreateD3d(tex, HOST_D3DFMT_A4R4G4B4, 0, HOST_D3DPOOL_MANAGED);
        }
        if (created && !renderTarget) {
            Upload(tex, format);
            if (tex->flags & DX9_TEX_DISCARD_IMAGE)
                T::Services().textureDiscardImage(id);
        }
        tex->bytes = Size(tex, tex->firstLevel);
        tex->useOrder = state->nextUse++;
        state->table[id] = tex;
        T::Services().idSetResident(dev->slot, GR_KIND_TEXTURE, id);
        return tex;
    }

    static Texture* Get(Device* dev, uint32_t id)
    {
        if (id == GR_ID_NONE)
            return nullptr;
        if (Texture* tex = Find(dev, id))
            return tex;
        return Create(dev, id);
    }

    static void Destroy(Texture* tex)
    {
        State* state = StateOf(tex->device);
        state->table[tex->id] = nullptr;
        if (tex->firstLevel > state->baseLod && state->aboveBase)
            --state->aboveBase;
        Dx9SafeRelease(&tex->texture);
        Dx9SafeRelease(&tex->staging);
        delete tex;
    }

    // Opcode 28 for a texture: unbinds it and destroys it. Releasing the
    // current render target is a programming error.
    static void Release(Device* dev, uint32_t id)
    {
        Texture* tex = Find(dev, id);
        if (!tex)
            return;
        ED_ASSERT_MSG(id != dev->renderTargetId, T::kSource);
        State* state = dev->textures;
        for (uint32_t stage = 0; stage < kMaxStages; ++stage)
            if (state->bound[stage] == id) {
                if (dev->device)
                    dev->device->SetTexture(stage, nullptr);
                state->bound[stage] = GR_ID_NONE;
            }
        Destroy(tex);
        ED_ASSERT_MSG(!state->table[id], T::kSource);
    }

    static void MarkUsed(Texture* tex)
    {
        Device* dev = tex->device;
        if (tex->lastUsedFrame != dev->frame) {
            tex->lastUsedFrame = dev->frame;
            dev->frameTextureBytes += tex->bytes;
        }
        tex->useOrder = StateOf(dev)->nextUse++;
    }

    static void Bind(Texture* tex, uint32_t stage, float priority)
    {
        Device* dev = tex->device;
        KeepPriority(tex, priority);
        MarkUsed(tex);
        ED_ASSERT_MSG(dev->device->SetTexture(stage, tex->texture) == HOST_D3D_OK, T::kSource);
    }

    static void BindStages(Device* dev, uint32_t count, const uint32_t* ids, float priority)
    {
        ED_ASSERT_MSG(count <= kMaxStages, T::kSource);
        State* state = StateOf(dev);
        for (uint32_t stage = kMaxStages; stage-- > 0;) {
            const uint32_t id = stage < count ? ids[stage] : GR_ID_NONE;
            if (id == GR_ID_NONE && state->bound[stage] != GR_ID_NONE) {
                dev->device->SetTexture(stage, nullptr);
                state->bound[stage] = GR_ID_NONE;
            }
        }
        for (uint32_t stage = count; stage-- > 0;) {
            if (ids[stage] == GR_ID_NONE)
                continue;
            Texture* tex = Get(dev, ids[stage]);
            if (state->bound[stage] != ids[stage]) {
                Bind(tex, stage, priority);
                state->bound[stage] = ids[stage];
            } else {
                KeepPriority(tex, priority);
                MarkUsed(tex);
            }
        }
        state->boundCount = count;
    }

    static void UnbindAll(Device* dev)
    {
        State* state = StateOf(dev);
        for (uint32_t stage = kMaxStages; stage-- > 0;)
            if (state->bound[stage] != GR_ID_NONE) {
                if (dev->device)
                    dev->device->SetTexture(stage, nullptr);
                state->bound[stage] = GR_ID_NONE;
            }
        state->boundCount = 0;
    }

    static uint32_t SetLod(Texture* tex, uint32_t level)
    {
        if (!Reducible(tex) || level == tex->firstLevel)
            return 0;
        State* state = StateOf(tex->device);
        level = std::min(level, tex->levels - 1);
        if (level == tex->firstLevel)
            return 0;
        const bool wasAbove = tex->firstLevel > state->baseLod;
        tex->firstLevel = level;
        tex->texture->SetLOD(level);
        const bool isAbove = level > state->baseLod;
        if (wasAbove && !isAbove && state->aboveBase)
            --state->aboveBase;
        else if (!wasAbove && isAbove)
            ++state->aboveBase;
        tex->bytes = Size(tex, level);
        return 1;
    }

    static void Balance(Device* dev, uint32_t frameBufferBytes)
    {
        State* state = StateOf(dev);
        const uint64_t budget = dev->budget;
        if (budget == 0 || frameBufferBytes >= budget * 7 / 8)
            return;
        uint64_t used = uint64_t(dev->frameTextureBytes) + frameBufferBytes;
        std::vector<Texture*> candidates;
        auto balanced = [&](const Texture* tex) {
            return tex && tex->lastUsedFrame == dev->frame && tex->managed && tex->texture &&
                   !(tex->flags & DX9_TEX_NOT_BALANCED);
        };
        if (used > budget) {
            state->lastOverBudgetFrame = dev->frame;
            for (Texture* tex : state->table)
                if (balanced(tex) && tex->firstLevel + 1 < tex->levels)
                    candidates.push_back(tex);
            std::sort(candidates.begin(), candidates.end(), [](const Texture* a, const Texture* b) {
                return a->firstLevel != b->firstLevel ? a->firstLevel < b->firstLevel : a->priority > b->priority;
            });
            uint32_t reduced = 0;
            for (Texture* tex : candidates) {
                if (used <= budget || reduced >= 4)
                    break;
                const uint32_t before = tex->bytes;
                if (SetLod(tex, tex->firstLevel + 1)) {
                    used = used + tex->bytes - before;
                    ++reduced;
                }
            }
            return;
        }
        if (!state->aboveBase || dev->frame - state->lastOverBudgetFrame <= kRegainDelay ||
            used + kRegainMargin >= budget)
            return;
        for (Texture* tex : state->table)
            if (balanced(tex) && tex->firstLevel > state->baseLod)
                candidates.push_back(tex);
        std::sort(candidates.begin(), candidates.end(), [](const Texture* a, const Texture* b) {
            return a->firstLevel != b->firstLevel ? a->firstLevel > b->firstLevel : a->priority < b->priority;
        });
        for (Texture* tex : candidates) {
            const uint64_t grown = used + Size(tex, tex->firstLevel - 1) - tex->bytes;
            if (grown + kRegainMargin < budget && SetLod(tex, tex->firstLevel - 1))
                return;
        }
    }

    static void ProbeFormats(Device* dev)
    {
        State* state = StateOf(dev);
        dev->adapter.capsFlags &= ~0x30000u;
        state->textureMask = state->renderTargetMask = 0;
        if (!dev->device)
            return;
        auto* d3d = T::Direct3D(dev);
        ED_ASSERT_MSG(d3d, T::kSource);
        const uint32_t display = T::DisplayFormat(dev);
        uint32_t depth = 0;
        IHostSurface9* depthSurface = nullptr;
        if (dev->device->GetDepthStencilSurface(&depthSurface) == HOST_D3D_OK && depthSurface) {
            HostD3dSurfaceDesc9 desc{};
            depthSurface->GetDesc(&desc);
            depth = desc.format;
            depthSurface->Release();
        }
        const uint32_t adapter = dev->adapter.ordinal, type = dev->adapter.deviceType;
        for (uint32_t f = 0; f < IMG_FORMAT_COUNT; ++f) {
            const uint32_t format = T::kFormats[f].d3d;
            if (!format || ((dev->adapter.compatFlags & T::kProbeSkipCompat) && (f == 0 || f == 1 || f == 4)))
                continue;
            if (d3d->CheckDeviceFormat(adapter, type, display, 0, HOST_D3DRTYPE_TEXTURE, format) == HOST_D3D_OK)
                state->textureMask |= 1u << f;
            if (dev->adapter.compatFlags & 0x1000)
                continue;
            if (d3d->CheckDeviceFormat(adapter, type, display, HOST_D3DUSAGE_RENDERTARGET, HOST_D3DRTYPE_TEXTURE,
                                       format) != HOST_D3D_OK ||
                !depth || d3d->CheckDepthStencilMatch(adapter, type, display, format, depth) != HOST_D3D_OK)
                continue;
            state->renderTargetMask |= 1u << f;
            dev->adapter.capsFlags |= T::kFormats[f].alpha ? 0x30000u : 0x10000u;
        }
        T::ReleaseDirect3D(d3d);
    }

    // Opcode 34: writes the rectangle of level 0 (clipped) into every level.
    static void UpdateRect(Device* dev, uint32_t id, const GrTexelRect& rect)
    {
        Texture* tex = Find(dev, id);
        if (!tex)
            return;
        ED_ASSERT_MSG(tex->kind == 0, T::kSource);
        if (!tex->texture || tex->format == IMG_FORMAT_NONE)
            return;
        if (!tex->managed && !tex->staging &&
            T::CreatePlain(dev, tex->width, tex->height, tex->levels, 0, T::kFormats[tex->format].d3d,
                           HOST_D3DPOOL_SYSTEMMEM, &tex->staging) != HOST_D3D_OK)
            return;
        GrTexelRect clipped{std::min(rect.left, tex->width), std::min(rect.top, tex->height),
                            std::min(rect.right, tex->width), std::min(rect.bottom, tex->height)};
        if (clipped.left >= clipped.right || clipped.top >= clipped.bottom)
            return;
        IHostTexture9* target = tex->staging ? tex->staging : Plain(tex);
        std::vector<uint8_t*> levels(tex->levels);
        std::vector<uint32_t> pitches(tex->levels);
        for (uint32_t level = 0; level < tex->levels; ++level) {
            HostD3dLockedRect locked{};
            Dx9CheckResult(target->LockRect(level, &locked, nullptr, HOST_D3DLOCK_NO_DIRTY_UPDATE), T::kSource,
                           __LINE__);
            levels[level] = static_cast<uint8_t*>(locked.bits);
            pitches[level] = uint32_t(locked.pitch);
        }
        const GrTexelPos pos{clipped.left, clipped.top};
        const ImgSize size{tex->width, tex->height};
        T::Services().textureBltScaled(id, levels.data(), tex->format, &pos, &size, pitches.data(), &clipped,
                                       tex->levels);
        for (uint32_t level = 0; level < tex->levels; ++level)
            target->UnlockRect(level);
        const HostD3dRect dirty{int32_t(clipped.left), int32_t(clipped.top), int32_t(clipped.right),
                                int32_t(clipped.bottom)};
        Dx9CheckResult(target->AddDirtyRect(&dirty), T::kSource, __LINE__);
        if (tex->staging)
            Dx9CheckResult(dev->device->UpdateTexture(tex->staging, tex->texture), T::kSource, __LINE__);
    }

    // Before a reset (all 0) only the Direct3D textures of the default pool
    // (render targets) go, keeping their records; all 1 destroys everything.
    static void ReleaseAll(Device* dev, uint32_t all)
    {
        if (!dev->textures)
            return;
        UnbindAll(dev);
        if (all) {
            DestroyAll(dev);
            return;
        }
        for (Texture* tex : dev->textures->table)
            if (tex && !tex->managed) {
                Dx9SafeRelease(&tex->texture);
                Dx9SafeRelease(&tex->staging);
            }
    }

    // Makes every texture without a Direct3D texture again: render targets
    // first, then (where the device wants it) textures to preload, then the
    // larger first.
    static void RecreateMissing(Device* dev)
    {
        State* state = StateOf(dev);
        std::vector<Texture*> missing;
        for (Texture* tex : state->table)
            if (tex && !tex->texture)
                missing.push_back(tex);
        std::sort(missing.begin(), missing.end(), [](const Texture* a, const Texture* b) {
            const bool rtA = a->flags & DX9_TEX_RENDER_TARGET, rtB = b->flags & DX9_TEX_RENDER_TARGET;
            if (rtA != rtB)
                return rtA;
            const bool preA = a->flags & DX9_TEX_PRELOAD, preB = b->flags & DX9_TEX_PRELOAD;
            if (T::kPreloadFirst && preA != preB)
                return preA;
            return a->bytes > b->bytes;
        });
        for (Texture* tex : missing) {
            const uint32_t id = tex->id;
            Destroy(tex);
            Create(dev, id);
        }
    }

    // Level `level`'s surface of the texture, created on demand, with its
    // size and engine format: 0; 7 when a render target is asked for and it
    // is not one; 8 without a Direct3D texture. With `copy`, a render target
    // is first copied into its system-memory copy, whose surface is
    // returned: 3 (reset needed), 2 (lost) or 7 when that copy fails, 8 when
    // the system-memory copy cannot be made.
    static uint32_t GetSurface(Device* dev, uint32_t id, uint32_t level, bool copy, bool renderTargetOnly,
                               IHostSurface9** surface, ImgFormat* format, uint32_t* width, uint32_t* height)
    {
        *surface = nullptr;
        *width = *height = 0;
        *format = IMG_FORMAT_NONE;
        if (id == GR_ID_NONE || !dev->device)
            return DDI_FAILED;
        Texture* tex = Get(dev, id);
        const bool renderTarget = tex->flags & DX9_TEX_RENDER_TARGET;
        if (renderTargetOnly && !renderTarget)
            return DDI_FAILED;
        ED_ASSERT_MSG(tex->kind == 0, T::kSource);
        if (!tex->texture)
            return DDI_OUT_OF_VIDEO_MEMORY;
        *width = std::max(tex->width >> level, 1u);
        *height = std::max(tex->height >> level, 1u);
        *format = tex->format;
        if (!copy || !renderTarget) {
            Plain(tex)->GetSurfaceLevel(level, surface);
            return *surface ? DDI_OK : DDI_FAILED;
        }
        if (!tex->staging && T::CreatePlain(dev, tex->width, tex->height, 1, 0, T::kFormats[tex->format].d3d,
                                            HOST_D3DPOOL_SYSTEMMEM, &tex->staging) != HOST_D3D_OK)
            return DDI_OUT_OF_VIDEO_MEMORY;
        IHostSurface9* from = nullptr;
        Plain(tex)->GetSurfaceLevel(0, &from);
        tex->staging->GetSurfaceLevel(0, surface);
        const HostHResult hr = from && *surface ? T::CopyRenderTarget(dev, from, *surface) : HostHResult(HOST_E_FAIL);
        Dx9SafeRelease(&from);
        if (hr == HOST_D3D_OK)
            return DDI_OK;
        Dx9SafeRelease(surface);
        if (hr == HOST_D3DERR_DRIVERINTERNALERROR) {
            T::NoteResetNeeded(dev);
            return DDI_RESET_NEEDED;
        }
        return hr == HOST_D3DERR_DEVICELOST ? DDI_LOST : DDI_FAILED;
    }

    // The level-0 size of a texture the device holds; 0 when it holds none.
    static uint32_t GetSize(Device* dev, uint32_t id, uint32_t* width, uint32_t* height)
    {
        *width = *height = 0;
        const Texture* tex = Find(dev, id);
        if (!tex)
            return 0;
        *width = tex->width;
        *height = tex->height;
        return 1;
    }

    // A new base level of detail (setting 13): every texture moves to it (one
    // level less with flag 0x8) unless the device is lost.
    static void ApplyBaseLod(Device* dev, uint32_t base)
    {
        State* state = StateOf(dev);
        if (base == state->baseLod)
            return;
        state->baseLod = base;
        state->aboveBase = 0;
        if (dev->lost)
            return;
        for (Texture* tex : state->table)
            if (tex)
                SetLod(tex, base == 0 ? 0 : (tex->flags & DX9_TEX_LESS_REDUCTION) ? base - 1 : base);
    }

    // Bit b of word w marks texture 32 w + b used, creating it when missing.
    static void MarkUsedBits(Device* dev, const uint32_t* words, uint32_t wordCount)
    {
        State* state = StateOf(dev);
        if (state->table.size() < size_t(wordCount) * 32 + 1)
            state->table.resize(size_t(wordCount) * 32 + 1, nullptr);
        for (uint32_t w = 0; w < wordCount; ++w)
            for (uint32_t b = 32; b-- > 0;)
                if (words[w] & (1u << b))
                    MarkUsed(Get(dev, 32 * w + b));
    }

private:
    static bool Is16BitDisplay(uint32_t format)
    {
        return format == HOST_D3DFMT_R5G6B5 || format == HOST_D3DFMT_X1R5G5B5 || format == HOST_D3DFMT_A1R5G5B5 ||
               format == HOST_D3DFMT_A4R4G4B4 || format == HOST_D3DFMT_X4R4G4B4;
    }

    static IHostTexture9* Plain(Texture* tex)
    {
        return tex->kind == 0 ? static_cast<IHostTexture9*>(tex->texture) : nullptr;
    }

    // Picks the candidate format; IMG_FORMAT_NONE when none is accepted.
    static ImgFormat ChooseFormat(Device* dev, State* state, uint32_t id, uint32_t flags, uint32_t* bits)
    {
        const bool renderTarget = flags & DX9_TEX_RENDER_TARGET;
        const uint32_t compat = dev->adapter.compatFlags;
        bool firstAlpha = true;
        for (uint32_t n = 0;; ++n) {
            ImgFormat format = IMG_FORMAT_NONE;
            *bits = 0;
            if (!T::Services().textureGetFormat(id, n, &format, bits) || format >= IMG_FORMAT_COUNT)
                return IMG_FORMAT_NONE;
            if (n == 0)
                firstAlpha = T::kFormats[format].alpha;
            if (format == IMG_FORMAT_DXT1 && (flags & DX9_TEX_ONE_BIT_ALPHA) && (compat & T::kDxt1OneBitAlphaCompat))
                continue;
            if (renderTarget && *bits == 16 && (compat & 0x4) && !Is16BitDisplay(T::DisplayFormat(dev)))
                continue;
            if (T::kFirstCandidateAlpha && renderTarget && !firstAlpha &&
                T::kFormats[format].d3d != T::DisplayFormat(dev))
                continue;
            const uint32_t mask = renderTarget ? state->renderTargetMask : state->textureMask;
            if (mask & (1u << format))
                return format;
        }
    }

    static void Upload(Texture* tex, ImgFormat format)
    {
        Device* dev = tex->device;
        const uint32_t d3d = T::kFormats[format].d3d;
        if (tex->kind == 2) {
            auto* cube = static_cast<IHostCubeTexture9*>(tex->texture);
            for (uint32_t face = 0; face < 6; ++face)
                for (uint32_t level = 0; level < tex->levels; ++level) {
                    HostD3dLockedRect locked{};
                    Dx9CheckResult(cube->LockRect(face, level, &locked, nullptr, 0), T::kSource, __LINE__);
                    DdiTextureCubeBltArgs args{static_cast<uint8_t*>(locked.bits), format, uint32_t(locked.pitch),
                                               level};
                    T::Services().textureCubeBlt(tex->id, face, &args);
                    cube->UnlockRect(face, level);
                }
            return;
        }
        // A default-pool texture is filled through a system-memory copy.
        IHostTexture9* target = Plain(tex);
        IHostTexture9* staging = nullptr;
        if (!tex->managed) {
            if (T::CreatePlain(dev, tex->width, tex->height, tex->levels, 0, d3d, HOST_D3DPOOL_SYSTEMMEM,
                               &staging) != HOST_D3D_OK)
                return;
            target = staging;
        }
        for (uint32_t level = 0; level < tex->levels; ++level) {
            HostD3dLockedRect locked{};
            Dx9CheckResult(target->LockRect(level, &locked, nullptr, 0), T::kSource, __LINE__);
            DdiTextureBltArgs args{format, uint32_t(locked.pitch), level};
            T::Services().textureBlt(tex->id, static_cast<uint8_t*>(locked.bits), &args);
            target->UnlockRect(level);
        }
        if (staging) {
            Dx9CheckResult(dev->device->UpdateTexture(staging, tex->texture), T::kSource, __LINE__);
            staging->Release();
        }
    }

    static HostHResult CreateD3d(Texture* tex, uint32_t d3d, uint32_t usage, uint32_t pool)
    {
        Device* dev = tex->device;
        if (tex->kind == 2) {
            IHostCubeTexture9* cube = nullptr;
            const HostHResult result = T::CreateCube(dev, tex->width, tex->levels, usage, d3d, pool, &cube);
            tex->texture = cube;
            return result;
        }
        IHostTexture9* plain = nullptr;
        const HostHResult result = T::CreatePlain(dev, tex->width, tex->height, tex->levels, usage, d3d, pool, &plain);
        tex->texture = plain;
        return result;
    }

    static bool Reducible(const Texture* tex)
    {
        return tex->managed && tex->texture && !(tex->flags & DX9_TEX_NEVER_REDUCE) &&
               (tex->width > 4 || tex->height > 4);
    }

    // The smallest priority value of the frame; the first binding of a frame sets it.
    static void KeepPriority(Texture* tex, float priority)
    {
        tex->priority = tex->lastUsedFrame != tex->device->frame ? priority : std::min(tex->priority, priority);
    }
};
