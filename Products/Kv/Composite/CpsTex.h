// CpsTex: the composite textures. A composite's model refers to up to six
// textures by blit id (0 skin 512 x 256 "DXT1", 1 armour 512 x 512 "DXT5",
// 2 emblem 256 x 128 "DXT5", 3-5 unused); the composite code paints each
// piece's textures into rectangles of them, tinted on the way by colour
// records (skin and hair colours, item dyes). At resolution level 1 every
// size and coordinate is halved (integer division).
//
// A piece's texture is laid out as the bounding box of its component's
// rectangles: texel (x, y) of the piece is texel (x + box.x0, y + box.y0)
// of the blit texture.
//
// The composite texture cache shares one texture per key (the file id, with
// bit 31 for the half-resolution modes); a full-resolution request for a
// file the archive does not hold yet gets a substitute made from the
// half-resolution file (id + 1) at twice its size, replaced by the real
// texture the first time a request finds the file. A second cache keeps the
// hue-shifted skin textures of NPCs by name id. Both are emptied by
// CompositeReleaseCaches. Main thread only; nothing is locked.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/Model.h"
#include "Products/Kv/Text/ConstColor.h"

struct CICompositeComponent;

constexpr uint32_t COMPOSITE_BLIT_COUNT = 6;
constexpr uint32_t COMPOSITE_COMPONENT_COUNT = 8;
constexpr uint32_t COMPOSITE_BLIT_SKIN = 0;
constexpr uint32_t COMPOSITE_BLIT_ARMOR = 1;
constexpr uint32_t COMPOSITE_BLIT_EMBLEM = 2;

// Cache modes (CompositeCacheGetTexture).
constexpr uint32_t COMPOSITE_CACHE_FULL = 0;        // full resolution (emblem pieces, level 0)
constexpr uint32_t COMPOSITE_CACHE_HALF = 1;        // the half-resolution file id + 1
constexpr uint32_t COMPOSITE_CACHE_SUBSTITUTE = 2;  // full resolution, a substitute while missing
constexpr uint32_t COMPOSITE_CACHE_DROP_TOP = 3;    // half resolution by dropping the top level

// A rectangle of a blit texture in texels: x0, y0 inclusive, x1, y1 exclusive.
struct CompositeRect {
    uint32_t x0;
    uint32_t y0;
    uint32_t x1;
    uint32_t y1;
};

// A colour record: five adjustment floats (brightness, contrast, hue in
// radians, saturation, value) applied with GrTextureAdjust.
class CompositeColor {
public:
    CompositeColor() = default;
    // From a 5-byte colour entry of the skin and hair tables.
    static CompositeColor FromEntry(const uint8_t* entry);
    static CompositeColor FromParams(const ConstDyeParams& params);
    void Apply(HGrTexture texture) const;
    float p[5] = {0, 1, 0, 1, 1};
};

// The emblem of a cape: three dye bytes (background, pattern, emblem), the
// style 0-8, pattern 0-31, emblem 0-173 and border 0-3.
struct EmblemRecord {
    uint32_t background;
    uint32_t patternColor;
    uint32_t emblemColor;
    uint32_t style;
    uint32_t pattern;
    uint32_t emblem;
    uint32_t border;
};
static_assert(sizeof(EmblemRecord) == 28, "seven words");

// The rectangles of (profession 0-10, sex 0-1, blit 0-5, component 0-7) at
// full size into out (at most max); their count.
uint32_t CompositeGetRects(uint32_t profession, uint32_t sex, uint32_t blit, uint32_t component, CompositeRect* out,
                           uint32_t max);
// The bounding box of count rectangles within a blit texture of size w x h,
// each coordinate divided by divisor (1 or 2).
CompositeRect CompositeRectsBox(const CompositeRect* rects, uint32_t count, uint32_t w, uint32_t h, uint32_t divisor);
// The work texture size of a dyed piece whose box is w x h: each side
// rounded up to a power of two, the width then at least the height.
void CompositeWorkTextureSize(uint32_t w, uint32_t h, uint32_t* outW, uint32_t* outH);
// Paints piece into blit texture dst at the rectangles (full-size, divided
// by divisor) with copy mode; with colour the piece is tinted first (through
// mask when given: only the mask's coverage takes the tint).
void CompositeBlitRects(HGrTexture dst, HGrTexture piece, const CompositeRect* rects, uint32_t count, uint32_t blitW,
                        uint32_t blitH, uint32_t divisor, uint32_t mode, const CompositeColor* colour, HGrTexture mask);

// A new empty texture of the blit's format and size at level 0-1 (level 1
// adds texture flag 8).
HGrTexture CompositeCreateBlitTexture(uint32_t blit, uint32_t level, uint32_t flags);
// Copies a piece into the model's blit texture (nothing when it has none).
void CompositeComponentBlit(HModel model, HGrTexture piece, uint32_t profession, uint32_t sex, uint32_t blit,
                            uint32_t component, uint32_t level, uint32_t mode);
namespace Composite {
// Copies a piece tinted by colour (through mask, or null) into the model's
// blit texture; a model without it is logged.
void ITextureBlit(HModel model, HGrTexture piece, uint32_t profession, uint32_t sex, uint32_t blit,
                  uint32_t component, uint32_t level, uint32_t mode, const CompositeColor* colour, HGrTexture mask);
}  // namespace Composite
// Paints a component's textures C (into blit 0) and A (into blit 1).
void CompositeApplyComponentTextures(const CICompositeComponent* component, HModel model, uint32_t profession,
                                     uint32_t sex, uint32_t index, uint32_t level);

// A new handle to the cached texture of file id in mode; *substitute tells
// whether it is a low-resolution substitute.
HGrTexture CompositeCacheGetTexture(uint32_t fileId, uint32_t mode, uint32_t* substitute);
// The NPC skin cache: a new handle to the texture of name id, or null; Put
// stores one (the cache keeps its own handle).
HGrTexture CompositeSkinCacheGet(uint32_t nameId);
void CompositeSkinCachePut(uint32_t nameId, HGrTexture texture);
// Closes every texture of both caches.
void CompositeReleaseCaches();
// Entries of the texture cache and of the skin cache (tests, diagnostics).
uint32_t CompositeCacheCount();
uint32_t CompositeSkinCacheCount();

// Draws an emblem into texture at level 0-1: the style's base tinted with
// colour index (1-7) or the record's background, then (with a record) its
// pattern, border and emblem. At least one of colour index and record.
void CompositeDrawEmblem(HGrTexture texture, uint32_t level, uint32_t colourIndex, const EmblemRecord* record);
// A new empty emblem texture (blit 2) at level 0-1.
HGrTexture CompositeCreateEmblemTexture(uint32_t level);
// The x at which the emblem is drawn at level 0-1 (104 and 52).
uint32_t CompositeEmblemX(uint32_t level);
