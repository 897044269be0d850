// Dx9Tex: the Direct3D 9 back end's textures. One Dx9Texture per engine
// texture id, created on first use from the engine's texture services with
// the first candidate format the device supports, bound by stage, marked
// used per frame and balanced against the texture-memory budget at each
// frame end by raising or lowering the first mip level of managed textures.
// Render targets live in the default pool and are re-created after a reset.
// The algorithms are shared with the Direct3D 8 back end (Dx9TexCore.h).
//
// The device code reaches this module through the entry points declared in
// Dx9Dev.h (Dx9TexDev.cpp); the operations below are the module's own.
#pragma once

#include <cstdint>

#include "Engine/Dx9/Dx9TexCore.h"

struct Dx9Device;

struct Dx9Texture : TexRecord<Dx9Device> {};

// The device's texture bookkeeping.
struct Dx9TexState : TexTable<Dx9Texture> {};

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
// before a reset, keeping their records; the stages are unbound.
void Dx9TexReleaseDefaultPool(Dx9Device* dev);
// Opcode 28 for a texture: unbinds and destroys it (nothing when the device
// holds none); releasing the current render target asserts.
void Dx9TexReleaseTexture(Dx9Device* dev, uint32_t textureId);
// The level-0 size of a texture the device holds; 0 when it holds none.
uint32_t Dx9TexSizeOf(Dx9Device* dev, uint32_t textureId, uint32_t* width, uint32_t* height);
// Makes every texture without a Direct3D texture again: render targets
// first, then textures to preload, then the larger first.
void Dx9TexRecreateMissing(Dx9Device* dev);
// Level `level`'s surface of the texture (created on demand): 0; 7 when a
// render target is asked for and it is not one; 8 without a Direct3D texture.
// With `copy`, a render target's level 0 through its system-memory copy
// (GetRenderTargetData): 3 (driver error), 2 (lost) or 7 when that fails.
uint32_t Dx9TexGetRtSurface(Dx9Device* dev, uint32_t textureId, uint32_t level, uint32_t copy, uint32_t renderTarget,
                            IHostSurface9** surface, uint32_t* width, uint32_t* height);
// A new base level of detail (setting 13): every texture moves to it (one
// level less with flag 0x8) unless the device is lost.
void Dx9TexApplyBaseLod(Dx9Device* dev, uint32_t base);
// Bit b of word w marks texture 32 w + b used, creating it when missing.
void Dx9TexMarkUsedBits(Dx9Device* dev, const uint32_t* words, uint32_t wordCount);
