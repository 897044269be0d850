// Dx9Tex: the Direct3D 9 back end's textures. One Dx9Texture per engine
// texture id, created on first use from the engine's texture services with
// the first candidate format the device supports, bound by stage, marked
// used per frame and balanced against the texture-memory budget at each
// frame end by raising or lowering the first mip level of managed textures.
// Render targets live in the default pool and are re-created after a reset.
//
// The device code reaches this module through the entry points declared in
// Dx9Dev.h (Dx9TexDev.cpp); the operations below are the module's own.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Gr/GrTypes.h"
#include "Engine/Img/ImgFmt.h"
#include "Host/Gfx/HostD3d9.h"

struct Dx9Device;

// Texture flags of the engine that the module reads.
enum : uint32_t {
    DX9_TEX_LESS_REDUCTION = 0x8,
    DX9_TEX_NEVER_REDUCE = 0x10,
    DX9_TEX_NOT_BALANCED = 0x30,
    DX9_TEX_ONE_BIT_ALPHA = 0x80,
    DX9_TEX_PRELOAD = 0x200,
    DX9_TEX_RENDER_TARGET = 0x10000,
    DX9_TEX_DISCARD_IMAGE = 0x20000,
};

struct Dx9Texture {
    IHostBaseTexture9* texture;    // null when released or never created
    IHostTexture9* staging;        // system-memory copy, or null
    Dx9Device* device;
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

// The device's texture bookkeeping.
struct Dx9TexState {
    std::vector<Dx9Texture*> table;   // by id
    uint32_t aboveBase;               // textures whose first level is above the base
    uint32_t lastOverBudgetFrame;
    uint32_t baseLod;
    uint32_t boundCount;
    uint32_t bound[7];                // ids, GR_ID_NONE when unbound
    uint32_t textureMask;             // bit n: ImgFormat n can be a texture
    uint32_t renderTargetMask;        // bit n: ImgFormat n can be a render target
    uint64_t nextUse;
};

// Direct3D 9 format of an ImgFormat, 0 when it has none; whether it has alpha.
uint32_t Dx9TexD3dFormat(ImgFormat format);
bool Dx9TexFormatHasAlpha(ImgFormat format);

// The device's texture state, made on first use.
Dx9TexState* Dx9TexStateOf(Dx9Device* dev);
// Destroys every texture and the state (device destruction).
void Dx9TexDestroyAll(Dx9Device* dev);

// Creates and uploads the texture of `id` (the slot must be empty).
Dx9Texture* Dx9TexCreate(Dx9Device* dev, uint32_t id);
// The texture of `id`, created on demand; null for GR_ID_NONE.
Dx9Texture* Dx9TexGet(Dx9Device* dev, uint32_t id);
void Dx9TexDestroy(Dx9Texture* tex);
// Bytes at first level `level`: a mip chain counts 4/3, a cube its six faces.
uint32_t Dx9TexSize(const Dx9Texture* tex, uint32_t level);
void Dx9TexMarkUsed(Dx9Texture* tex);
void Dx9TexBind(Dx9Texture* tex, uint32_t stage, float priority);
// Binds ids[0..count) to stages 0..count, unbinding the others.
void Dx9TexBindStages(Dx9Device* dev, uint32_t count, const uint32_t* ids, float priority);
void Dx9TexUnbindAll(Dx9Device* dev);
// 1 when the first level changed.
uint32_t Dx9TexSetLod(Dx9Texture* tex, uint32_t level);
// The frame-end balance against the budget, given the frame buffers' bytes.
void Dx9TexBalance(Dx9Device* dev, uint32_t frameBufferBytes);
void Dx9TexProbeFormats(Dx9Device* dev);
// Writes the rectangle of level 0 (clipped) into every level.
void Dx9TexUpdateRect(Dx9Device* dev, uint32_t id, const GrTexelRect& rect);
// Releases the Direct3D textures of the default pool (render targets)
// before a reset, keeping their records.
void Dx9TexReleaseDefaultPool(Dx9Device* dev);
// Makes every texture without a Direct3D texture again: render targets
// first, then textures to preload, then the larger first.
void Dx9TexRecreateMissing(Dx9Device* dev);
// Level `level`'s surface of the texture (created on demand): 0; 7 when a
// render target is asked for and it is not one; 8 without a Direct3D texture.
uint32_t Dx9TexGetRtSurface(Dx9Device* dev, uint32_t textureId, uint32_t level, uint32_t renderTarget,
                            IHostSurface9** surface, uint32_t* width, uint32_t* height);
// A new base level of detail (setting 13): every texture moves to it (one
// level less with flag 0x8) unless the device is lost.
void Dx9TexApplyBaseLod(Dx9Device* dev, uint32_t base);
// Bit b of word w marks texture 32 w + b used, creating it when missing.
void Dx9TexMarkUsedBits(Dx9Device* dev, const uint32_t* words, uint32_t wordCount);
