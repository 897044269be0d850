// GrTex: the texture base shared by 2-D textures (GrTex2d.h) and cube
// textures (GrTexCube.h): the texture flags, the reference object behind
// every texture handle with its copy-on-write, and the back-end services
// that read any texture through its id of kind 11.
//
// Callers hold "HGrTexture" / "HGrTextureCube" handles (key 'grtx'); each
// names a reference (CIGrTextureRef) attached to a texture object. Textures
// are shared: by name (loads), and between the references of a dynamic
// texture, which copy the texture before their first change
// (GrTextureMakeUnique). A texture object lives while a reference (or a
// queued modification step reading it) holds it.
//
// Everything runs on the device's thread and takes no locks. Wrong handles,
// and service calls with an empty or wrongly kinded id, are assertions;
// DdiTextureIsValid is the one service that tolerates a bad id.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"
#include "Engine/Img/ImgFmt.h"

class CIGrTexture;
class CIGrTextureRef;

// Texture flags. Bits not named here are not used by the engine.
enum : uint32_t {
    GR_TEX_TAKE_OVER = 0x1,          // creation: adopt the caller's image memory (never stored)
    GR_TEX_KEEP_IMAGE = 0x2,         // the back end must not ask for the CPU copy to be discarded
    GR_TEX_CURSOR = 0x4,             // cursor image, 32 x 32; implies GR_TEX_SINGLE_LEVEL
    GR_TEX_SKIP_LESS = 0x8,          // back end: skip one top level fewer than the detail setting asks
    GR_TEX_FULL_DETAIL = 0x10,       // back end: never reduce detail; set with GR_TEX_SINGLE_LEVEL
    GR_TEX_SINGLE_LEVEL = 0x20,      // no mip chain; part of the sharing key of loads by name
    GR_TEX_DYNAMIC = 0x40,           // may be modified; references copy on write; implies GR_TEX_KEEP_IMAGE
    GR_TEX_NO_DXT1 = 0x80,           // back end: no DXT1 device format when the device asks so
    GR_TEX_LEVEL_COUNT = 0x100,      // honour the level count given at creation
    GR_TEX_PRELOAD = 0x200,          // back end: high residency priority, preloaded
    GR_TEX_RENDER_TARGET = 0x10000,  // no CPU pixels; implies GR_TEX_SINGLE_LEVEL
    GR_TEX_RELOADABLE = 0x20000,     // came from a file: the CPU copy may be dropped and read again
};

// Texture kinds (GrTextureGetKind, DdiTextureGetKind).
enum : uint32_t {
    GR_TEX_KIND_2D = 0,
    GR_TEX_KIND_CUBE = 2,
};

// Called with (reference, user value) when a reference is destroyed.
typedef void (*GrTextureReleaseFn)(CIGrTextureRef* reference, void* user);

// References -------------------------------------------------------------------------

// A new reference (count 0) attached to texture (not null), with the owner
// mark when ownerMark is set.
CIGrTextureRef* GrTextureRefCreate(CIGrTexture* texture, bool ownerMark);
// Adds and drops one reference on a reference object (the last drop detaches
// it from its texture).
void GrTextureRefAdd(CIGrTextureRef* reference);
void GrTextureRefRelease(CIGrTextureRef* reference);
// The reference behind a texture handle (asserts a texture handle).
CIGrTextureRef* GrTextureGetRef(HGrTexture texture);
// Sets the callback run when the reference is destroyed (texture sheets).
void GrTextureSetReleaseCallback(CIGrTextureRef* reference, GrTextureReleaseFn callback, void* user);
// The attached texture's id (kind 11), its kind (GR_TEX_KIND_*), whether it
// is ready with nothing queued, and its pending work done now.
uint32_t GrTextureRefGetId(const CIGrTextureRef* reference);
uint32_t GrTextureGetKind(const CIGrTextureRef* reference);
uint32_t GrTextureIsReady(const CIGrTextureRef* reference);
void GrTextureRefFinish(CIGrTextureRef* reference);
// Copy-on-write: unless the attached texture can be changed alone (one
// reference attached), the reference moves to a clone of it (without the
// owner mark) and the copy count grows by 1.
void GrTextureMakeUnique(CIGrTextureRef* reference);
// How many copies GrTextureMakeUnique has made in this process.
uint32_t GrTextureGetCopyCount();
// A second "HGrTexture" handle: on a new reference of the same texture when
// it is dynamic (each then copies on write alone), else on the same reference.
HGrTexture GrTextureDuplicate(HGrTexture texture);

// Formats --------------------------------------------------------------------------

// The pixel format a back end is offered at attempt (0: the texture's own
// format, then its fallbacks), IMG_FORMAT_NONE when the list is exhausted.
ImgFormat GrTextureFormatCandidate(ImgFormat format, uint32_t attempt);

// Back-end services (entries 30 and 34-37 of GrDdiServices) ---------------------------

// 30: the back end has uploaded a reloadable texture; its CPU copy may go.
void DdiTextureDiscardImage(uint32_t id);
// 34: size, level count and flags (4 x 4 with one level while there are no pixels).
void DdiTextureGetInfo(uint32_t id, ImgSize* size, uint32_t* levelCount, uint32_t* flags);
// 35: the attempt-th candidate format and its bits per pixel; 0 (bits 0)
// once the candidates are exhausted, else 1.
uint32_t DdiTextureGetFormat(uint32_t id, uint32_t attempt, ImgFormat* format, uint32_t* bitsPerPixel);
// 36: the texture's kind.
uint32_t DdiTextureGetKind(uint32_t id);
// 37: 1 when id names a live texture, else 0 (never asserts).
uint32_t DdiTextureIsValid(uint32_t id);
