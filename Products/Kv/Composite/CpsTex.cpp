// CpsTex: composite textures, the texture caches and emblems (CpsTex.h).
//
// Invariants: every cache entry holds one handle of its own, closed only by
// CompositeReleaseCaches or when a substitute is replaced; callers always get
// a new handle (a duplicate), so releasing the caches never pulls a texture
// from under a model.
#include "Products/Kv/Composite/CpsTex.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/ModelInstApi.h"
#include "Products/Kv/Composite/CpsBase.h"
#include "Products/Kv/Text/ConstComposite.h"
#include "Products/Kv/Text/ConstEmblem.h"
#include "Products/Kv/Text/ConstWorld.h"

namespace {

// Copy modes of GrTextureBlt.
constexpr uint32_t kCopy = 0;
constexpr uint32_t kBlend = 3;
constexpr uint32_t kMask = 4;
constexpr uint32_t kStamp = 5;

// Room for the rectangles of one component in one blit; CompositeGetRects cuts longer lists off at
// this number.
constexpr uint32_t kMaxRects = 32;
// Set in the cache key of half-resolution entries, so that both resolutions of one file id can be
// cached side by side. File ids must therefore stay below this bit.
constexpr uint32_t kHalfKey = 0x80000000u;

// substitute is 1 while the texture is an enlarged half-resolution file, which marks the entry for
// replacement once the real file is held.
struct CpsCacheEntry {
    uint32_t substitute = 0;
    HGrTexture texture = nullptr;
};

std::unordered_map<uint32_t, CpsCacheEntry> g_cpsTextures;
// Kept apart from the file textures because its keys are name ids, which could coincide with file
// ids.
std::unordered_map<uint32_t, HGrTexture> g_cpsSkins;

// Level 0 is full size (divisor 1) and level 1 half size (divisor 2).
uint32_t CpsDivisor(uint32_t level) {
    ED_ASSERT(level <= 1);
    return level + 1;
}

// 5 gives 8, 8 stays 8 and 0 gives 1. v must not exceed 2^31, the highest power p can reach.
uint32_t CpsRoundUpPow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

bool CpsHeld(uint32_t id) { return id != 0 && ArchiveStreamExists(nullptr, id, 0); }

// The substitute of a missing full-resolution file: the half-resolution
// file (id + 1) at twice its size, its own levels below.
HGrTexture CpsSynthesise(uint32_t halfId) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(halfId, name);
    uint8_t** src = nullptr;
    uint32_t* palette = nullptr;
    ImgFormat format = IMG_FORMAT_NONE;
    ImgSize size{};
    uint32_t levels = 0;
    if (!GrImageLoadFile(name, &src, &palette, &format, &size, &levels))
        return nullptr;
    // Only unpaletted images in a real format with at least one level can be enlarged; for others
    // the caller gets null and falls back to loading the file itself.
    if (palette != nullptr || levels == 0 || uint32_t(format) >= uint32_t(IMG_FORMAT_NONE)) {
        GrImageFree(src);
        return nullptr;
    }
    const ImgSize big = {size.width * 2, size.height * 2};
    // One level more than the source: a 256x128 image with 8 levels becomes 512x256 with 9. Level
    // 0 is the enlarged picture, and the source's levels follow unchanged from level 1.
    uint8_t** dst = GrImageAlloc(format, &big, levels + 1, nullptr);
    GrImageResize(dst[0], nullptr, format, &big, src[0], nullptr, format, &size, 1.0f);
    GrImageBlt(dst + 1, nullptr, format, src, nullptr, format, &size, levels, 0);
    const HGrTexture texture = GrTextureCreateFromImage(dst, format, &big, levels + 1, GR_TEX_DYNAMIC);
    ED_ASSERT(texture != nullptr);
    GrImageFree(dst);
    GrImageFree(src);
    return texture;
}

// The emblem pieces' textures come through the cache like the components'.
HGrTexture CpsEmblemPiece(uint32_t fileId, uint32_t mode) {
    // File id 0 means the style has no such piece; it must stop here because the cache asserts a
    // nonzero id.
    if (fileId == 0)
        return nullptr;
    uint32_t substitute = 0;
    return CompositeCacheGetTexture(fileId, mode, &substitute);
}

void CpsApplyParams(HGrTexture texture, const float* p) { GrTextureAdjust(texture, p[0], p[1], p[2], p[3], p[4]); }

// Only the low byte counts, so 0x105 acts as dye 5.
void CpsApplyDye(HGrTexture texture, uint32_t dyeByte) {
    ConstDyeParams params;
    ConstColorToRgb(uint8_t(dyeByte), &params);
    CpsApplyParams(texture, params.p);
}

// Fixed border colours 1-3.
constexpr float kCpsBorders[3][5] = {
    {0.15f, 0.6f, 0.0f, 0.0f, 1.0f},
    {0.15f, 1.0f, 0.8f, 0.65f, 1.0f},
    {0.15f, 1.0f, 0.6f, 0.9f, 0.4f},
};

}  // namespace

// Reads exactly five bytes, so entry must point to at least that many.
CompositeColor CompositeColor::FromEntry(const uint8_t* entry) {
    ConstDyeBytes bytes;
    for (uint32_t i = 0; i < 5; ++i)
        bytes.b[i] = entry[i];
    ConstDyeParams params;
    ConstDyeBytesToParams(&bytes, &params);
    return FromParams(params);
}

CompositeColor CompositeColor::FromParams(const ConstDyeParams& params) {
    CompositeColor colour;
    std::copy(params.p, params.p + 5, colour.p);
    return colour;
}

void CompositeColor::Apply(HGrTexture texture) const { CpsApplyParams(texture, p); }

// Turns position and size into corners: {8, 16, 32, 64} becomes {8, 16, 40, 80}, with the right
// and bottom edges exclusive. The result counts the rectangles written, never more than max.
uint32_t CompositeGetRects(uint32_t profession, uint32_t sex, uint32_t blit, uint32_t component, CompositeRect* out,
                           uint32_t max) {
    ED_ASSERT(profession < 11 && sex < 2 && blit < COMPOSITE_BLIT_COUNT && component < COMPOSITE_COMPONENT_COUNT);
    uint32_t count = 0;
    const ConstCompositeRect* rects = ConstGetCompositeRects(profession, sex, blit, component, &count);
    count = std::min(count, max);
    // The tables hold {x, y, width, height}.
    for (uint32_t i = 0; i < count; ++i)
        out[i] = {rects[i].x, rects[i].y, rects[i].x + rects[i].width, rects[i].y + rects[i].height};
    return count;
}

// The box starts inside out, so the first rectangle sets its edges; with no rectangles it stays
// that way and is of no use. Edges are divided before they are compared: {8, 16, 40, 80} and {40,
// 0, 72, 32} with divisor 2 give {4, 0, 36, 40}.
CompositeRect CompositeRectsBox(const CompositeRect* rects, uint32_t count, uint32_t w, uint32_t h, uint32_t divisor) {
    CompositeRect box = {w / divisor, h / divisor, 0, 0};
    for (uint32_t i = 0; i < count; ++i) {
        box.x0 = std::min(box.x0, rects[i].x0 / divisor);
        box.y0 = std::min(box.y0, rects[i].y0 / divisor);
        box.x1 = std::max(box.x1, rects[i].x1 / divisor);
        box.y1 = std::max(box.y1, rects[i].y1 / divisor);
    }
    return box;
}

// Both sides become powers of two and the width is never below the height: 100x20 gives 128x32,
// but 20x100 gives 128x128.
void CompositeWorkTextureSize(uint32_t w, uint32_t h, uint32_t* outW, uint32_t* outH) {
    const uint32_t pw = CpsRoundUpPow2(w);
    const uint32_t ph = CpsRoundUpPow2(h);
    *outW = std::max(pw, ph);
    *outH = ph;
}

// Paints a piece into dst, one rectangle at a time. The piece holds just the bounding box of the
// rectangles, its texel (0, 0) lying at the box's corner. Without a colour it is blitted as it is
// and a mask is ignored; with a colour, a tinted work texture replaces it or, given a mask, is
// blended over it.
void CompositeBlitRects(HGrTexture dst, HGrTexture piece, const CompositeRect* rects, uint32_t count, uint32_t blitW,
                        uint32_t blitH, uint32_t divisor, uint32_t mode, const CompositeColor* colour, HGrTexture mask) {
    // The box of no rectangles is inside out and would fail the assertion below.
    if (count == 0)
        return;
    const CompositeRect box = CompositeRectsBox(rects, count, blitW, blitH, divisor);
    HGrTexture work = nullptr;
    if (colour != nullptr) {
        ED_ASSERT(box.x1 > box.x0 && box.y1 > box.y0);
        if (mask != nullptr) {
            ImgSize size{};
            CompositeWorkTextureSize(box.x1 - box.x0, box.y1 - box.y0, &size.width, &size.height);
            // DXT5 stores blocks of 4x4 texels, so neither side may be smaller than one block.
            size.width = std::max(size.width, 4u);
            size.height = std::max(size.height, 4u);
            work = GrTextureCreate(IMG_FORMAT_DXT5, &size, 0, 0);
            const GrTexelPos origin = {0, 0};
            // The piece goes in first and the mask is then combined with it; the colour comes
            // last, on the finished work texture.
            GrTextureCopy(work, &origin, piece, kCopy);
            GrTextureCopy(work, &origin, mask, kMask);
        } else {
            work = GrTextureDuplicate(piece);
        }
        colour->Apply(work);
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Divided exactly as in CompositeRectsBox, so no edge falls outside the box and the
        // unsigned subtractions below cannot wrap.
        const CompositeRect r = {rects[i].x0 / divisor, rects[i].y0 / divisor, rects[i].x1 / divisor,
                                 rects[i].y1 / divisor};
        // With the box {4, 0, 36, 40}, the rectangle {20, 0, 36, 16} reads the piece from {16, 0,
        // 32, 16} and lands at (20, 0).
        const GrTexelRect from = {r.x0 - box.x0, r.y0 - box.y0, r.x1 - box.x0, r.y1 - box.y0};
        const GrTexelPos at = {r.x0, r.y0};
        if (work == nullptr) {
            GrTextureBlt(dst, &at, piece, &from, 0, mode);
        } else if (mask != nullptr) {
            // The untinted piece goes down first in the caller's mode, so that it still shows
            // where the masked tint blended over it does not cover.
            GrTextureBlt(dst, &at, piece, &from, 0, mode);
            GrTextureBlt(dst, &at, work, &from, 0, kBlend);
        } else {
            GrTextureBlt(dst, &at, work, &from, 0, mode);
        }
    }
    HandleCloseSafe(work);
}

// The size and format come from the blit's table entries, the size halved at level 1. Drawing into
// the texture must use the same level, since the rectangles are divided the same way.
HGrTexture CompositeCreateBlitTexture(uint32_t blit, uint32_t level, uint32_t flags) {
    ED_ASSERT(blit < COMPOSITE_BLIT_COUNT);
    const uint32_t divisor = CpsDivisor(level);
    const ConstCompositeSize* full = ConstGetCompositeSize(blit);
    const ImgSize size = {full->width / divisor, full->height / divisor};
    const ImgFormat format = ImgFormat(ConstGetCompositeValue6(blit));
    ED_ASSERT(format != IMG_FORMAT_NONE && size.width >= 4 && size.height >= 4);
    return GrTextureCreate(format, &size, 0, flags | (level == 1 ? uint32_t(GR_TEX_SKIP_LESS) : 0u));
}

// Paints an undyed piece: takes the model's texture for this blit, draws the component's
// rectangles and sets the texture back. A model without that texture is left alone, without a log
// entry.
void CompositeComponentBlit(HModel model, HGrTexture piece, uint32_t profession, uint32_t sex, uint32_t blit,
                            uint32_t component, uint32_t level, uint32_t mode) {
    const uint32_t divisor = CpsDivisor(level);
    HGrTexture target = nullptr;
    HGrTexture alternate = nullptr;
    ModelGetTexture(model, blit, &target, &alternate);
    // ModelGetTexture hands out both handles as references to be closed; only the first is
    // painted.
    HandleCloseSafe(alternate);
    if (target == nullptr)
        return;
    CompositeRect rects[kMaxRects];
    const uint32_t count = CompositeGetRects(profession, sex, blit, component, rects, kMaxRects);
    const ConstCompositeSize* full = ConstGetCompositeSize(blit);
    CompositeBlitRects(target, piece, rects, count, full->width, full->height, divisor, mode, nullptr, nullptr);
    // The model's handle was a reference of its own, which the blits copied:
    // the model takes the painted texture back.
    ModelSetTexture(model, blit, target);
    HandleClose(target);
}

// The dyed counterpart of CompositeComponentBlit. It needs a colour, while mask may be null, in
// which case the whole piece is tinted. A model without the texture is logged here.
void Composite::ITextureBlit(HModel model, HGrTexture piece, uint32_t profession, uint32_t sex, uint32_t blit,
                             uint32_t component, uint32_t level, uint32_t mode, const CompositeColor* colour,
                             HGrTexture mask) {
    const uint32_t divisor = CpsDivisor(level);
    HGrTexture target = nullptr;
    HGrTexture alternate = nullptr;
    ModelGetTexture(model, blit, &target, &alternate);
    HandleCloseSafe(alternate);
    if (target == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "Composite::ITextureBlit(): ModelGetTexture() with blit id %u failed", blit);
        return;
    }
    CompositeRect rects[kMaxRects];
    const uint32_t count = CompositeGetRects(profession, sex, blit, component, rects, kMaxRects);
    const ConstCompositeSize* full = ConstGetCompositeSize(blit);
    ED_ASSERT(colour != nullptr);
    CompositeBlitRects(target, piece, rects, count, full->width, full->height, divisor, mode, colour, mask);
    ModelSetTexture(model, blit, target);   // the painted copy back on the model
    HandleClose(target);
}

// Textures 0 and 2 are the pictures for armour and skin, and 1 and 3 are their masks. A dye needs
// both its flag and its colour; otherwise the picture is painted plain and its mask is not used.
// Skin is blitted in mode 1, armour in mode 0.
void CompositeApplyComponentTextures(const CICompositeComponent* c, HModel model, uint32_t profession, uint32_t sex,
                                     uint32_t index, uint32_t level) {
    const HGrTexture a = c->textures[0];
    const HGrTexture b = c->textures[1];
    const HGrTexture cTex = c->textures[2];
    const HGrTexture d = c->textures[3];
    if (cTex != nullptr) {
        // Texture 2 is dyed with colourB and texture 0 with colourA.
        if ((c->flags & COMPONENT_DYE_C) != 0 && c->colourB != nullptr)
            Composite::ITextureBlit(model, cTex, profession, sex, COMPOSITE_BLIT_SKIN, index, level, 1, c->colourB, d);
        else
            CompositeComponentBlit(model, cTex, profession, sex, COMPOSITE_BLIT_SKIN, index, level, 1);
    }
    if (a != nullptr) {
        if ((c->flags & COMPONENT_DYE_A) != 0 && c->colourA != nullptr)
            Composite::ITextureBlit(model, a, profession, sex, COMPOSITE_BLIT_ARMOR, index, level, 0, c->colourA, b);
        else
            CompositeComponentBlit(model, a, profession, sex, COMPOSITE_BLIT_ARMOR, index, level, 0);
    }
}

// Bit 0 of mode asks for half resolution, bit 1 changes where the texture comes from. For file
// 500, mode 0 reads 500 and mode 1 reads 501; mode 2 reads 500 or, if that is not held, enlarges
// 501; mode 3 reads 500 and drops its top level. The caller owns the returned handle, and
// *substitute tells whether it is an enlarged file.
HGrTexture CompositeCacheGetTexture(uint32_t fileId, uint32_t mode, uint32_t* substitute) {
    ED_ASSERT(substitute != nullptr && fileId != 0);
    const bool half = (mode & 1) != 0;
    const bool sub = (mode & 2) != 0;
    // Modes 1 and 3 share a key, so whichever loads first serves both.
    const uint32_t key = half ? (fileId | kHalfKey) : fileId;
    const uint32_t read = half && !sub ? fileId + 1 : fileId;
    const bool held = CpsHeld(read);
    const auto found = g_cpsTextures.find(key);
    if (found != g_cpsTextures.end()) {
        // A substitute is served again as long as its real file is not held, even to a caller that
        // did not ask for substitutes.
        if (found->second.substitute == 0 || half || !held) {
            *substitute = found->second.substitute;
            return GrTextureDuplicate(found->second.texture);
        }
        // The real file has arrived: the substitute goes.
        HandleClose(found->second.texture);
        g_cpsTextures.erase(found);
    }
    CpsCacheEntry entry;
    bool dropTop = false;
    if (sub) {
        if (half)
            dropTop = true;
        else if (!held && (entry.texture = CpsSynthesise(fileId + 1)) != nullptr)
            entry.substitute = 1;
    }
    // Reached by plain loads, by mode 3 and when no substitute could be made. A file that is not
    // held is logged, yet the load is still tried and must return a texture.
    if (entry.texture == nullptr) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(read, name);
        if (!held)
            LogMsg(LOG_LEVEL_ERROR, "Composite texture file %u missing.", read);
        entry.texture = GrTextureLoad(name, GR_TEX_DYNAMIC);
        ED_ASSERT(entry.texture != nullptr);
        if (dropTop)
            GrTextureRemoveLevel(entry.texture, 0);
    }
    // The map keeps the handle made above, and the caller gets a duplicate of its own.
    g_cpsTextures[key] = entry;
    *substitute = entry.substitute;
    return GrTextureDuplicate(entry.texture);
}

// Null means nothing is stored under this name; otherwise the caller has to close the handle.
HGrTexture CompositeSkinCacheGet(uint32_t nameId) {
    const auto found = g_cpsSkins.find(nameId);
    return found == g_cpsSkins.end() ? nullptr : GrTextureDuplicate(found->second);
}

// Replaces what was stored under the name. The cache takes a duplicate, so the caller still owns,
// and has to close, the handle passed in.
void CompositeSkinCachePut(uint32_t nameId, HGrTexture texture) {
    ED_ASSERT(texture != nullptr);
    HGrTexture& slot = g_cpsSkins[nameId];
    // A name seen for the first time has a null slot here.
    HandleCloseSafe(slot);
    slot = GrTextureDuplicate(texture);
}

// The maps hold plain handles that clearing would not close, so each is closed first.
void CompositeReleaseCaches() {
    for (auto& entry : g_cpsTextures)
        HandleClose(entry.second.texture);
    g_cpsTextures.clear();
    for (auto& entry : g_cpsSkins)
        HandleClose(entry.second);
    g_cpsSkins.clear();
}

// Full and half entries of one file count separately.
uint32_t CompositeCacheCount() { return uint32_t(g_cpsTextures.size()); }
uint32_t CompositeSkinCacheCount() { return uint32_t(g_cpsSkins.size()); }

// Two thirds of the width, rounded down to a multiple of 4, less 64, then divided for the level. A
// width of 512 gives 341, 340 and 276, or 138 at level 1. The width must be at least 96, or the
// unsigned subtraction wraps.
uint32_t CompositeEmblemX(uint32_t level) {
    const uint32_t width = ConstGetCompositeSize(COMPOSITE_BLIT_EMBLEM)->width;
    return ((2 * width / 3) / 4 * 4 - 64) / CpsDivisor(level);
}

// Builds the emblem in layers: base, pattern, border, picture. Either a colour index or a record
// is needed; an index without a record draws only the tinted base of style 0. With both, the index
// overrides the record's background and pattern colours, but not those of the border and picture.
void CompositeDrawEmblem(HGrTexture texture, uint32_t level, uint32_t colourIndex, const EmblemRecord* e) {
    ED_ASSERT(texture != nullptr && (colourIndex != 0 || e != nullptr));
    // The pieces have to match the resolution of the texture, which is halved at level 1.
    const uint32_t mode = level == 1 ? COMPOSITE_CACHE_DROP_TOP : COMPOSITE_CACHE_FULL;
    const ConstEmblemStyle* style = ConstGetEmblemStyle(e != nullptr ? e->style : 0);
    const GrTexelPos origin = {0, 0};
    const HGrTexture base = CpsEmblemPiece(style->base, mode);
    if (base != nullptr)
        GrTextureCopy(texture, &origin, base, kCopy);
    // This tints the whole texture, so it must come before the pattern, border and picture are
    // added.
    if (colourIndex != 0)
        CpsApplyParams(texture, ConstGetColorRecord(colourIndex)->dye);
    else
        CpsApplyDye(texture, e->background);
    if (e == nullptr) {
        HandleCloseSafe(base);
        return;
    }
    // Pattern: the base's coverage, tinted, blended over.
    const HGrTexture pattern = CpsEmblemPiece(ConstGetEmblemPattern(e->pattern), mode);
    if (pattern != nullptr && base != nullptr) {
        const HGrTexture work = GrTextureDuplicate(base);
        GrTextureCopy(work, &origin, pattern, kMask);
        if (colourIndex != 0) {
            float p[5];
            std::copy(ConstGetColorRecord(colourIndex)->dye, ConstGetColorRecord(colourIndex)->dye + 5, p);
            // Lowering the first parameter sets the pattern apart from a base tinted with the same
            // colour record; 0.5 becomes 0.25.
            p[0] -= 0.25f;
            CpsApplyParams(work, p);
        } else {
            CpsApplyDye(work, e->patternColor);
        }
        GrTextureCopy(texture, &origin, work, kBlend);
        HandleClose(work);
    }
    HandleCloseSafe(pattern);
    // Border: one of three fixed colours.
    if (e->border != 0) {
        const HGrTexture border = CpsEmblemPiece(style->border, mode);
        if (border != nullptr) {
            const HGrTexture work = GrTextureDuplicate(border);
            // Stamped while still untinted; the same piece is then tinted and blended over its own
            // stamp.
            GrTextureCopy(texture, &origin, work, kStamp);
            uint32_t which = e->border;
            if (which > 3) {
                // Records come from servers: an unknown border takes border 3's colours.
                LogMsg(LOG_LEVEL_ERROR, "Composite emblem border %u unknown", which);
                which = 3;
            }
            // Borders count from 1 and the table from 0, so border 3 takes row 2.
            CpsApplyParams(work, kCpsBorders[which - 1]);
            GrTextureUnpack(work, 1);
            GrTextureCopy(texture, &origin, work, kBlend);
            HandleClose(work);
            HandleClose(border);
        }
    }
    // The emblem picture, at its place on the cape.
    const uint32_t emblemId = e->emblem != 0 ? ConstGetEmblemEntry(e->emblem) : 0;
    // Emblem 0 gives file id 0, hence a null piece, and the picture is left out.
    const HGrTexture emblem = CpsEmblemPiece(emblemId, mode);
    if (emblem != nullptr) {
        const HGrTexture work = GrTextureDuplicate(emblem);
        const GrTexelPos at = {CompositeEmblemX(level), 0};
        GrTextureCopy(texture, &at, work, kStamp);
        CpsApplyDye(work, e->emblemColor);
        GrTextureUnpack(work, 1);
        GrTextureCopy(texture, &at, work, kBlend);
        HandleClose(work);
        HandleClose(emblem);
    }
    HandleCloseSafe(base);
}

// Pass the same level to CompositeDrawEmblem, which chooses its pieces and the picture's position
// by it.
HGrTexture CompositeCreateEmblemTexture(uint32_t level) {
    return CompositeCreateBlitTexture(COMPOSITE_BLIT_EMBLEM, level, GR_TEX_DYNAMIC);
}
