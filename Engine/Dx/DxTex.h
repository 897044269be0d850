// DxTex: the Direct3D 8 back end's textures and texture memory. One
// DxTexture per engine texture id, created on first use with the first
// candidate format the device supports, bound by stage with priorities,
// marked used per frame and balanced against the texture-memory budget at
// each frame end; render targets live in the default pool and are released
// before a reset and made again after it. The algorithms are the ones the
// Direct3D 9 back end uses (Engine/Dx9/Dx9TexCore.h).
#pragma once

#include <cstdint>

#include "Engine/Dx9/Dx9TexCore.h"
#include "Engine/Img/ImgFmt.h"
#include "Host/Gfx/HostD3d8.h"

struct DxDevice;
struct DdiTouchTextures;
struct DdiUpdateTexture;

struct DxTexture : TexRecord<DxDevice> {};

// The device's texture bookkeeping (DxDevice::textures).
struct DxTexState : TexTable<DxTexture> {};

// Creates and uploads the texture of `id` (the slot must be empty), stores
// it and reports it resident.
DxTexture* DxTexCreate(DxDevice* dev, uint32_t id);
// The texture of `id`, created on demand; null for GR_ID_NONE.
DxTexture* DxTexGet(DxDevice* dev, uint32_t id);
void DxTexDestroy(DxTexture* tex);
// Bytes at first level `level`: a mip chain counts 4/3, a cube its six faces.
uint32_t DxTexSize(const DxTexture* tex, uint32_t level);
void DxTexMarkUsed(DxTexture* tex);
void DxTexBind(DxTexture* tex, uint32_t stage, float priority);
// 1 when the first level changed.
uint32_t DxTexSetLod(DxTexture* tex, uint32_t level);
// The device's texture state, made on first use.
DxTexState* DxTexStateOf(DxDevice* dev);

// Binds ids[0..count) (count <= 7, GR_ID_NONE: nothing) to stages
// 0..count with the draw's priority value, unbinding the stages above.
void DxTexBindStages(DxDevice* dev, uint32_t count, const uint32_t* ids, float priority);
// Unbinds every bound stage, from the highest down.
void DxTexUnbindAll(DxDevice* dev);

// Opcode 33: the textures used this frame (created when missing).
void DxTexMarkUsedList(DxDevice* dev, const DdiTouchTextures* record);
// Opcode 34: the changed rectangle of level 0, written into every level.
uint32_t DxTexUpdate(DxDevice* dev, const DdiUpdateTexture* record);
// Opcode 28, kind 11.
void DxTexRelease(DxDevice* dev, uint32_t textureId);

// The frame-end balance against the budget, given the frame buffers' bytes.
void DxTexBalance(DxDevice* dev, uint32_t frameBufferBytes);
// A new texture detail (setting 13).
void DxTexSetBaseLod(DxDevice* dev, uint32_t base);
// Which formats can be textures and render targets (at every reset).
void DxTexProbeFormats(DxDevice* dev);
// all 1: destroys every texture (device destruction); all 0: releases the
// Direct3D textures of the default pool before a reset.
void DxTexReleaseAll(DxDevice* dev, uint32_t all);
// After a reset: probes the formats and makes every texture without a
// Direct3D texture again, render targets first, then the larger first.
void DxTexRecreateAll(DxDevice* dev);

// Level 0's surface of a texture (created on demand), its engine format and
// size: 0; 7 for a texture that is not a render target when one is asked
// for; 8 without a Direct3D texture. With `copy`, a render target is copied
// into its system-memory copy first and that copy's surface is returned
// (3 and reset needed, 2 or 7 when the copy fails).
uint32_t DxTexGetSurface(DxDevice* dev, uint32_t textureId, uint32_t copy, uint32_t renderTargetOnly,
                         ImgFormat* format, uint32_t* width, uint32_t* height, IHostSurface8** surface);
// The level-0 size of a texture the device holds; 0 when it holds none.
uint32_t DxTexGetSize(DxDevice* dev, uint32_t textureId, uint32_t* width, uint32_t* height);
