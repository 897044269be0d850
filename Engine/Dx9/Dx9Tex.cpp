// The Direct3D 9 back end's textures: creation on demand with format
// negotiation, uploads, binding, level-of-detail balance against the
// texture-memory budget, rectangle updates and re-creation after a reset.
#include "Engine/Dx9/Dx9Tex.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Gr/GrDdi.h"

namespace {

constexpr const char* kSource = "Dx9Tex";
constexpr uint32_t kMaxStages = 7;
constexpr uint32_t kRegainMargin = 1048576;
constexpr uint32_t kRegainDelay = 600;

struct FormatEntry {
    uint32_t d3d;
    bool alpha;
};

// ImgFormat -> Direct3D 9 format and whether it has alpha.
constexpr FormatEntry kFormats[IMG_FORMAT_COUNT] = {
    {HOST_D3DFMT_A8R8G8B8, true},  {HOST_D3DFMT_X8R8G8B8, false}, {HOST_D3DFMT_A4R4G4B4, true},
    {HOST_D3DFMT_A1R5G5B5, true},  {HOST_D3DFMT_R8G8B8, false},   {HOST_D3DFMT_R5G6B5, false},
    {HOST_D3DFMT_X1R5G5B5, false}, {HOST_D3DFMT_R32F, false},     {HOST_D3DFMT_A8L8, true},
    {HOST_D3DFMT_A4L4, true},      {0, false},                    {HOST_D3DFMT_L8, false},
    {HOST_D3DFMT_A8, true},        {0, false},                    {HOST_D3DFMT_V8U8, false},
    {HOST_D3DFMT_DXT1, true},      {HOST_D3DFMT_DXT2, true},      {HOST_D3DFMT_DXT3, true},
    {HOST_D3DFMT_DXT4, true},      {HOST_D3DFMT_DXT5, true},      {0, true},
    {HOST_D3DFMT_DXT5, false},     {HOST_D3DFMT_DXT5, false},
};

bool Is16BitDisplay(uint32_t format)
{
    return format == HOST_D3DFMT_R5G6B5 || format == HOST_D3DFMT_X1R5G5B5 || format == HOST_D3DFMT_A1R5G5B5 ||
           format == HOST_D3DFMT_A4R4G4B4 || format == HOST_D3DFMT_X4R4G4B4;
}

uint32_t DisplayFormat(Dx9Device* dev)
{
    HostD3dDisplayMode mode{};
    if (dev->device)
        dev->device->GetDisplayMode(0, &mode);
    return mode.format;
}

IHostTexture9* Plain(Dx9Texture* tex)
{
    return tex->kind == 0 ? static_cast<IHostTexture9*>(tex->texture) : nullptr;
}

// Picks the candidate format; IMG_FORMAT_NONE when none is accepted.
ImgFormat ChooseFormat(Dx9Device* dev, Dx9TexState* state, uint32_t id, uint32_t flags, uint32_t* bits)
{
    const bool renderTarget = flags & DX9_TEX_RENDER_TARGET;
    const uint32_t compat = dev->adapter.compatFlags;
    ImgFormat format = IMG_FORMAT_NONE;
    for (uint32_t n = 0;; ++n) {
        format = IMG_FORMAT_NONE;
        *bits = 0;
        if (!g_dx9Services.textureGetFormat(id, n, &format, bits) || format >= IMG_FORMAT_COUNT)
            return IMG_FORMAT_NONE;
        if (format == IMG_FORMAT_DXT1 && (flags & DX9_TEX_ONE_BIT_ALPHA) && (compat & 0x200000))
            continue;
        if (renderTarget && *bits == 16 && (compat & 0x4) && !Is16BitDisplay(DisplayFormat(dev)))
            continue;
        const uint32_t mask = renderTarget ? state->renderTargetMask : state->textureMask;
        if (mask & (1u << format))
            return format;
    }
}

void Upload(Dx9Texture* tex, ImgFormat format)
{
    // A default-pool texture is filled through a system-memory copy.
    IHostDevice9* device = tex->device->device;
    const uint32_t d3d = kFormats[format].d3d;
    if (tex->kind == 2) {
        auto* cube = static_cast<IHostCubeTexture9*>(tex->texture);
        for (uint32_t face = 0; face < 6; ++face)
            for (uint32_t level = 0; level < tex->levels; ++level) {
                HostD3dLockedRect locked{};
                Dx9CheckResult(cube->LockRect(face, level, &locked, nullptr, 0), kSource, __LINE__);
                DdiTextureCubeBltArgs args{static_cast<uint8_t*>(locked.bits), format, uint32_t(locked.pitch),
                                           level};
                g_dx9Services.textureCubeBlt(tex->id, face, &args);
                cube->UnlockRect(face, level);
            }
        return;
    }
    IHostTexture9* target = Plain(tex);
    IHostTexture9* staging = nullptr;
    if (!tex->managed) {
        if (device->CreateTexture(tex->width, tex->height, tex->levels, 0, d3d, HOST_D3DPOOL_SYSTEMMEM, &staging,
                                  nullptr) != HOST_D3D_OK)
            return;
        target = staging;
    }
    for (uint32_t level = 0; level < tex->levels; ++level) {
        HostD3dLockedRect locked{};
        Dx9CheckResult(target->LockRect(level, &locked, nullptr, 0), kSource, __LINE__);
        DdiTextureBltArgs args{format, uint32_t(locked.pitch), level};
        g_dx9Services.textureBlt(tex->id, static_cast<uint8_t*>(locked.bits), &args);
        target->UnlockRect(level);
    }
    if (staging) {
        Dx9CheckResult(device->UpdateTexture(staging, tex->texture), kSource, __LINE__);
        staging->Release();
    }
}

HostHResult CreateD3d(Dx9Texture* tex, uint32_t d3d, uint32_t usage, uint32_t pool)
{
    IHostDevice9* device = tex->device->device;
    if (tex->kind == 2) {
        IHostCubeTexture9* cube = nullptr;
        const HostHResult result = device->CreateCubeTexture(tex->width, tex->levels, usage, d3d, pool, &cube, nullptr);
        tex->texture = cube;
        return result;
    }
    IHostTexture9* plain = nullptr;
    const HostHResult result =
        device->CreateTexture(tex->width, tex->height, tex->levels, usage, d3d, pool, &plain, nullptr);
    tex->texture = plain;
    return result;
}

bool Reducible(const Dx9Texture* tex)
{
    return tex->managed && tex->texture && !(tex->flags & DX9_TEX_NEVER_REDUCE) && (tex->width > 4 || tex->height > 4);
}

// The smallest priority value of the frame; the first binding of a frame sets it.
void KeepPriority(Dx9Texture* tex, float priority)
{
    tex->priority = tex->lastUsedFrame != tex->device->frame ? priority : std::min(tex->priority, priority);
}

}   // namespace

uint32_t Dx9TexD3dFormat(ImgFormat format)
{
    return format < IMG_FORMAT_COUNT ? kFormats[format].d3d : 0;
}
bool Dx9TexFormatHasAlpha(ImgFormat format)
{
    return format < IMG_FORMAT_COUNT && kFormats[format].alpha;
}

Dx9TexState* Dx9TexStateOf(Dx9Device* dev)
{
    if (!dev->textures) {
        dev->textures = new Dx9TexState{};
        std::fill(std::begin(dev->textures->bound), std::end(dev->textures->bound), GR_ID_NONE);
    }
    return dev->textures;
}

void Dx9TexDestroyAll(Dx9Device* dev)
{
    if (!dev->textures)
        return;
    for (Dx9Texture* tex : dev->textures->table)
        if (tex)
            Dx9TexDestroy(tex);
    delete dev->textures;
    dev->textures = nullptr;
}

uint32_t Dx9TexSize(const Dx9Texture* tex, uint32_t level)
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

Dx9Texture* Dx9TexCreate(Dx9Device* dev, uint32_t id)
{
    Dx9TexState* state = Dx9TexStateOf(dev);
    if (state->table.size() <= id)
        state->table.resize(size_t(id) + 1, nullptr);
    ED_ASSERT_MSG(!state->table[id], kSource);

    auto* tex = new Dx9Texture{};
    tex->device = dev;
    tex->id = id;
    tex->priority = std::numeric_limits<float>::infinity();
    tex->kind = g_dx9Services.textureGetKind(id);
    ED_ASSERT_MSG(tex->kind != 1, kSource);
    ImgSize size{};
    g_dx9Services.textureGetInfo(id, &size, &tex->levels, &tex->flags);
    tex->width = size.width;
    tex->height = tex->kind == 2 ? size.width : size.height;
    tex->levels = std::max(tex->levels, 1u);
    if (tex->kind == 2 && !(dev->adapter.capsFlags & DX9_CAPS_CUBE_MIP))
        tex->levels = 1;

    uint32_t bits = 0;
    const ImgFormat format = dev->device ? ChooseFormat(dev, state, id, tex->flags, &bits) : IMG_FORMAT_NONE;
    const bool renderTarget = tex->flags & DX9_TEX_RENDER_TARGET;
    if (renderTarget && format != IMG_FORMAT_NONE && !(state->renderTargetMask & (1u << format))) {
        LogMsg(1, "Format %u, BB format %u, Tex formats 0x%x, Rt formats 0x%x, devCaps 0x%x", format,
               DisplayFormat(dev), state->textureMask, state->renderTargetMask, dev->adapter.capsFlags);
        ED_FAIL(kSource);
    }

    const uint32_t d3d = format != IMG_FORMAT_NONE ? kFormats[format].d3d : 0;
    bool created = false;
    if (d3d && dev->device) {
        tex->format = format;
        tex->bitsPerPixel = bits;
        if (renderTarget) {
            tex->managed = 0;
            HostHResult result = CreateD3d(tex, d3d, HOST_D3DUSAGE_RENDERTARGET, HOST_D3DPOOL_DEFAULT);
            if (result != HOST_D3D_OK) {
                // Make room: evict the managed resources and, outside a draw
                // batch, release the buffers; then try once more.
                dev->device->EvictManagedResources();
                if (!dev->inBatch)
                    Dx9BufferDestroyAll(dev);
                result = CreateD3d(tex, d3d, HOST_D3DUSAGE_RENDERTARGET, HOST_D3DPOOL_DEFAULT);
            }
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
            g_dx9Services.textureDiscardImage(id);
    }
    tex->bytes = Dx9TexSize(tex, tex->firstLevel);
    tex->useOrder = state->nextUse++;
    state->table[id] = tex;
    g_dx9Services.idSetResident(dev->slot, GR_KIND_TEXTURE, id);
    return tex;
}

Dx9Texture* Dx9TexGet(Dx9Device* dev, uint32_t id)
{
    if (id == GR_ID_NONE)
        return nullptr;
    Dx9TexState* state = Dx9TexStateOf(dev);
    if (id < state->table.size() && state->table[id])
        return state->table[id];
    return Dx9TexCreate(dev, id);
}

void Dx9TexDestroy(Dx9Texture* tex)
{
    Dx9TexState* state = Dx9TexStateOf(tex->device);
    state->table[tex->id] = nullptr;
    if (tex->firstLevel > state->baseLod && state->aboveBase)
        --state->aboveBase;
    Dx9SafeRelease(&tex->texture);
    Dx9SafeRelease(&tex->staging);
    delete tex;
}

void Dx9TexMarkUsed(Dx9Texture* tex)
{
    Dx9Device* dev = tex->device;
    if (tex->lastUsedFrame != dev->frame) {
        tex->lastUsedFrame = dev->frame;
        dev->frameTextureBytes += tex->bytes;
    }
    tex->useOrder = Dx9TexStateOf(dev)->nextUse++;
}

void Dx9TexBind(Dx9Texture* tex, uint32_t stage, float priority)
{
    Dx9Device* dev = tex->device;
    KeepPriority(tex, priority);
    Dx9TexMarkUsed(tex);
    ED_ASSERT_MSG(dev->device->SetTexture(stage, tex->texture) == HOST_D3D_OK, kSource);
}

void Dx9TexBindStages(Dx9Device* dev, uint32_t count, const uint32_t* ids, float priority)
{
    ED_ASSERT_MSG(count <= kMaxStages, kSource);
    Dx9TexState* state = Dx9TexStateOf(dev);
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
        Dx9Texture* tex = Dx9TexGet(dev, ids[stage]);
        if (state->bound[stage] != ids[stage]) {
            Dx9TexBind(tex, stage, priority);
            state->bound[stage] = ids[stage];
        } else {
            KeepPriority(tex, priority);
            Dx9TexMarkUsed(tex);
        }
    }
    state->boundCount = count;
}

void Dx9TexUnbindAll(Dx9Device* dev)
{
    Dx9TexState* state = Dx9TexStateOf(dev);
    for (uint32_t stage = kMaxStages; stage-- > 0;)
        if (state->bound[stage] != GR_ID_NONE) {
            if (dev->device)
                dev->device->SetTexture(stage, nullptr);
            state->bound[stage] = GR_ID_NONE;
        }
    state->boundCount = 0;
}

uint32_t Dx9TexSetLod(Dx9Texture* tex, uint32_t level)
{
    if (!Reducible(tex) || level == tex->firstLevel)
        return 0;
    Dx9TexState* state = Dx9TexStateOf(tex->device);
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
    tex->bytes = Dx9TexSize(tex, level);
    return 1;
}

void Dx9TexBalance(Dx9Device* dev, uint32_t frameBufferBytes)
{
    Dx9TexState* state = Dx9TexStateOf(dev);
    const uint64_t budget = dev->budget;
    if (budget == 0 || frameBufferBytes >= budget * 7 / 8)
        return;
    uint64_t used = uint64_t(dev->frameTextureBytes) + frameBufferBytes;
    std::vector<Dx9Texture*> candidates;
    auto balanced = [&](const Dx9Texture* tex) {
        return tex && tex->lastUsedFrame == dev->frame && tex->managed && tex->texture &&
               !(tex->flags & DX9_TEX_NOT_BALANCED);
    };
    if (used > budget) {
        state->lastOverBudgetFrame = dev->frame;
        for (Dx9Texture* tex : state->table)
            if (balanced(tex) && tex->firstLevel + 1 < tex->levels)
                candidates.push_back(tex);
        std::sort(candidates.begin(), candidates.end(), [](const Dx9Texture* a, const Dx9Texture* b) {
            return a->firstLevel != b->firstLevel ? a->firstLevel < b->firstLevel : a->priority > b->priority;
        });
        uint32_t reduced = 0;
        for (Dx9Texture* tex : candidates) {
            if (used <= budget || reduced >= 4)
                break;
            const uint32_t before = tex->bytes;
            if (Dx9TexSetLod(tex, tex->firstLevel + 1)) {
                used = used + tex->bytes - before;
                ++reduced;
            }
        }
        return;
    }
    if (!state->aboveBase || dev->frame - state->lastOverBudgetFrame <= kRegainDelay ||
        used + kRegainMargin >= budget)
        return;
    for (Dx9Texture* tex : state->table)
        if (balanced(tex) && tex->firstLevel > state->baseLod)
            candidates.push_back(tex);
    std::sort(candidates.begin(), candidates.end(), [](const Dx9Texture* a, const Dx9Texture* b) {
        return a->firstLevel != b->firstLevel ? a->firstLevel > b->firstLevel : a->priority < b->priority;
    });
    for (Dx9Texture* tex : candidates) {
        const uint64_t grown = used + Dx9TexSize(tex, tex->firstLevel - 1) - tex->bytes;
        if (grown + kRegainMargin < budget && Dx9TexSetLod(tex, tex->firstLevel - 1))
            return;
    }
}

void Dx9TexProbeFormats(Dx9Device* dev)
{
    Dx9TexState* state = Dx9TexStateOf(dev);
    dev->adapter.capsFlags &= ~0x30000u;
    state->textureMask = state->renderTargetMask = 0;
    if (!dev->device)
        return;
    IHostDirect3D9* d3d = nullptr;
    ED_ASSERT_MSG(dev->device->GetDirect3D(&d3d) == HOST_D3D_OK && d3d, kSource);
    const uint32_t display = DisplayFormat(dev);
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
        const uint32_t format = kFormats[f].d3d;
        if (!format || ((dev->adapter.compatFlags & 0x8000) && (f == 0 || f == 1 || f == 4)))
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
        dev->adapter.capsFlags |= kFormats[f].alpha ? 0x30000u : 0x10000u;
    }
    d3d->Release();
}

void Dx9TexUpdateRect(Dx9Device* dev, uint32_t id, const GrTexelRect& rect)
{
    Dx9TexState* state = Dx9TexStateOf(dev);
    if (id >= state->table.size() || !state->table[id])
        return;
    Dx9Texture* tex = state->table[id];
    ED_ASSERT_MSG(tex->kind == 0, kSource);
    if (!tex->texture || tex->format == IMG_FORMAT_NONE)
        return;
    if (!tex->managed && !tex->staging &&
        dev->device->CreateTexture(tex->width, tex->height, tex->levels, 0, kFormats[tex->format].d3d,
                                   HOST_D3DPOOL_SYSTEMMEM, &tex->staging, nullptr) != HOST_D3D_OK)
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
        Dx9CheckResult(target->LockRect(level, &locked, nullptr, HOST_D3DLOCK_NO_DIRTY_UPDATE), kSource, __LINE__);
        levels[level] = static_cast<uint8_t*>(locked.bits);
        pitches[level] = uint32_t(locked.pitch);
    }
    const GrTexelPos pos{clipped.left, clipped.top};
    const ImgSize size{tex->width, tex->height};
    g_dx9Services.textureBltScaled(id, levels.data(), tex->format, &pos, &size, pitches.data(), &clipped,
                                   tex->levels);
    for (uint32_t level = 0; level < tex->levels; ++level)
        target->UnlockRect(level);
    const HostD3dRect dirty{int32_t(clipped.left), int32_t(clipped.top), int32_t(clipped.right),
                            int32_t(clipped.bottom)};
    Dx9CheckResult(target->AddDirtyRect(&dirty), kSource, __LINE__);
    if (tex->staging)
        Dx9CheckResult(dev->device->UpdateTexture(tex->staging, tex->texture), kSource, __LINE__);
}

void Dx9TexReleaseDefaultPool(Dx9Device* dev)
{
    // Before a reset: only the default-pool textures (render targets) go.
    for (Dx9Texture* tex : Dx9TexStateOf(dev)->table)
        if (tex && !tex->managed) {
            Dx9SafeRelease(&tex->texture);
            Dx9SafeRelease(&tex->staging);
        }
}

void Dx9TexRecreateMissing(Dx9Device* dev)
{
    Dx9TexState* state = Dx9TexStateOf(dev);
    std::vector<Dx9Texture*> missing;
    for (Dx9Texture* tex : state->table)
        if (tex && !tex->texture)
            missing.push_back(tex);
    // Render targets first, then textures to preload, then larger first.
    std::sort(missing.begin(), missing.end(), [](const Dx9Texture* a, const Dx9Texture* b) {
        const bool rtA = a->flags & DX9_TEX_RENDER_TARGET, rtB = b->flags & DX9_TEX_RENDER_TARGET;
        if (rtA != rtB)
            return rtA;
        const bool preA = a->flags & DX9_TEX_PRELOAD, preB = b->flags & DX9_TEX_PRELOAD;
        if (preA != preB)
            return preA;
        return a->bytes > b->bytes;
    });
    for (Dx9Texture* tex : missing) {
        const uint32_t id = tex->id;
        Dx9TexDestroy(tex);
        Dx9TexCreate(dev, id);
    }
}

uint32_t Dx9TexGetRtSurface(Dx9Device* dev, uint32_t textureId, uint32_t level, uint32_t renderTarget,
                            IHostSurface9** surface, uint32_t* width, uint32_t* height)
{
    *surface = nullptr;
    *width = *height = 0;
    if (textureId == GR_ID_NONE || !dev->device)
        return DDI_FAILED;
    Dx9Texture* tex = Dx9TexGet(dev, textureId);
    if (renderTarget && !(tex->flags & DX9_TEX_RENDER_TARGET))
        return DDI_FAILED;
    ED_ASSERT_MSG(tex->kind == 0, kSource);
    if (!tex->texture)
        return DDI_OUT_OF_VIDEO_MEMORY;
    *width = std::max(tex->width >> level, 1u);
    *height = std::max(tex->height >> level, 1u);
    static_cast<IHostTexture9*>(tex->texture)->GetSurfaceLevel(level, surface);
    return *surface ? DDI_OK : DDI_FAILED;
}

void Dx9TexApplyBaseLod(Dx9Device* dev, uint32_t base)
{
    Dx9TexState* state = Dx9TexStateOf(dev);
    if (base == state->baseLod)
        return;
    state->baseLod = base;
    state->aboveBase = 0;
    if (dev->lost)
        return;
    for (Dx9Texture* tex : state->table)
        if (tex)
            Dx9TexSetLod(tex, base == 0 ? 0 : (tex->flags & DX9_TEX_LESS_REDUCTION) ? base - 1 : base);
}

void Dx9TexMarkUsedBits(Dx9Device* dev, const uint32_t* words, uint32_t wordCount)
{
    Dx9TexState* state = Dx9TexStateOf(dev);
    if (state->table.size() < size_t(wordCount) * 32 + 1)
        state->table.resize(size_t(wordCount) * 32 + 1, nullptr);
    for (uint32_t w = 0; w < wordCount; ++w)
        for (uint32_t b = 32; b-- > 0;)
            if (words[w] & (1u << b))
                Dx9TexMarkUsed(Dx9TexGet(dev, 32 * w + b));
}
