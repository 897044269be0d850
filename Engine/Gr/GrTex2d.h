// GrTex2d: 2-D textures: the engine's CPU copy of an image with its mip
// levels, reached by "HGrTexture" handles (GrTex.h) and by the back ends
// through its id of kind 11.
//
// A texture is made from pixels, made empty (its first blit gives it an
// image), made as a render target (never any pixels), or loaded by name:
// shared by (name ignoring case, single-level flag), read over later frames
// by the load pump, and showing a white 4 x 4 default after a file problem
// (logged "Texture '%s' file not found" / "format unrecognized" /
// "dimensions too small" / "dimensions not a power of two"). A missing file
// whose name encodes an archive id stays pending until it arrives.
//
// Dynamic textures (GR_TEX_DYNAMIC) are changed by modification steps:
// colour adjustment, blits, copies, removal of the top level and unpacking.
// A change runs at once when the textures involved are idle (ready, nothing
// queued) and the frame's work budget (60 units, or none while throttling
// is off) allows it; otherwise it becomes a step queued in both textures,
// run in order per texture by the step pump in later frames or at once when
// a texture's content is needed.
//
// Changes reach the back ends as one union rectangle per texture per
// submission (DDI_OP_UPDATE_TEXTURE), or, after a whole replacement, as a
// release of the id so that every back end reads the texture again.
//
// Everything runs on the device's thread; no locks.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Img/ImgFmt.h"

// Creation -----------------------------------------------------------------------------

// An empty dynamic texture (flags | GR_TEX_DYNAMIC) of a valid size (both
// sides powers of two, at least 4) in a non-palette format; levelCount must
// be 0 unless flags has GR_TEX_LEVEL_COUNT.
HGrTexture GrTextureCreate(ImgFormat format, const ImgSize* size, uint32_t levelCount, uint32_t flags);
// A texture holding levelCount (> 0) levels of image (further levels of its
// chain are built); with GR_TEX_TAKE_OVER the image memory is adopted when
// its layout allows, else copied and freed. The reference carries the owner
// mark unless the texture is dynamic.
HGrTexture GrTextureCreateFromImage(uint8_t** image, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                                    uint32_t flags);
// GrTextureCreateFromImage returning the reference itself, with one
// reference taken for the caller (GrTextureRefRelease drops it).
CIGrTextureRef* GrTextureCreateRef(uint8_t** image, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                                   uint32_t flags);
// A one-level render target (flags 0x10110, 0x10310 with option); the size
// is not checked.
HGrTexture GrTextureCreateTargetEx(const ImgSize* size, ImgFormat format, uint32_t option);
// GrTextureCreateTargetEx in "ARGB 8888" with alpha, else "XRGB 8888".
HGrTexture GrTextureCreateTarget(const ImgSize* size, uint32_t alpha);
// Loads by file name (a path, or an encoded archive name) with sharing;
// flags must not hold GR_TEX_TAKE_OVER.
HGrTexture GrTextureLoad(const char16_t* name, uint32_t flags);

// Render targets and queries ---------------------------------------------------------

// New size and format of a render target; every device re-creates it.
void GrTextureResizeTarget(HGrTexture texture, const ImgSize* size, ImgFormat format);
// The alpha (0-255) of the texel at (u, v) in [0, 1] of a "DXT5" texture's
// level (a level beyond the chain samples the last one); pending work is
// done first.
uint8_t GrTextureSampleAlpha(HGrTexture texture, float u, float v, uint32_t level);

// Modification (dynamic textures; each makes the texture unique first) ----------------

// Colour adjustment of every level: brightness and contrast, then hue
// (radians), saturation and value.
void GrTextureAdjust(HGrTexture texture, float brightness, float contrast, float hue, float saturation, float value);
// Copies srcRect of source level sourceLevel into the destination at pos,
// through every destination level (IMG_BLT_* flags).
void GrTextureBlt(HGrTexture dst, const GrTexelPos* pos, HGrTexture src, const GrTexelRect* srcRect,
                  uint32_t sourceLevel, uint32_t bltFlags);
// GrTextureBlt of the whole source level 0.
void GrTextureCopy(HGrTexture dst, const GrTexelPos* pos, HGrTexture src, uint32_t bltFlags);
// Drops the top level (the content is marked replaced with markChanged).
void GrTextureRemoveLevel(HGrTexture texture, uint32_t markChanged);
// The image library's unpack transform of mode (flag != 0) on every level.
void GrTextureUnpack(HGrTexture texture, uint32_t flag);
// Throttling of modification work: 60 units a frame when on, none when off.
void GrTextureSetThrottle(uint32_t on);

// Back-end services (entries 31 and 32 of GrDdiServices) --------------------------------

// 31: level args->level of texture id converted into dst in the back end's
// format and pitch; a texture without pixels gives the white 4 x 4 block.
void DdiTextureBlt(uint32_t id, uint8_t* dst, const DdiTextureBltArgs* args);
// 32: the rectangle srcRect of the texture's image into levelCount
// destination levels at pos (the rectangle halving per level). Nothing for
// an id that names no texture or a texture without pixels.
void DdiTextureBltScaled(uint32_t id, uint8_t* const* dstLevels, ImgFormat format, const GrTexelPos* pos,
                         const ImgSize* dstSize, const uint32_t* dstPitches, const GrTexelRect* srcRect,
                         uint32_t levelCount);

// Test and diagnostic views -----------------------------------------------------------

// Live 2-D texture objects.
uint32_t GrTexture2dCount();
