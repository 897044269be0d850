// Image flips: mirrors an image in place, horizontally, vertically or both
// (a rotation by 180 degrees), level by level through its mip chain.
// Uncompressed formats move pixels; the 4x4 block formats move whole blocks
// and permute the per-pixel fields inside each block without decoding.
// Levels that are larger than a block but not whole blocks in a flipped
// direction, and every level of "DXTN" (which has no block flip), go through
// a temporary "ARGB 8888" copy.
//
// Flippers are static objects of classes derived from ImgFlipper, one per
// (class, horizontal, vertical); the registry is filled before main runs and
// only read afterwards, so any thread may call ImgFlip.
#pragma once

#include <cstdint>

#include "Base/rtl/Hash.h"
#include "Engine/Img/ImgFmt.h"

// Flip classes of the block formats; formats without blocks use their bits
// per pixel (8, 16, 24, 32) as their class.
enum : uint32_t {
    IMG_FLIP_CLASS_DXT1 = 0,     // colour block
    IMG_FLIP_CLASS_DXT23 = 1,    // explicit alpha block + colour block
    IMG_FLIP_CLASS_DXT45L = 2,   // interpolated alpha block + colour block
    IMG_FLIP_CLASS_DXTA = 3,     // interpolated alpha block
};

// What to flip: the level-0 size, the level count and the directions (0/1).
struct ImgFlipDesc {
    uint32_t width;
    uint32_t height;
    uint32_t levelCount;
    uint32_t horizontal;
    uint32_t vertical;
};

class ImgFlipper;

// A flipper's link in the registry (its hash entry comes first).
struct ImgFlipNode {
    HashEntry entry;
    ImgFlipper* flipper;
};

// Base class of every flipper.
class ImgFlipper {
public:
    // Registers the flipper under its key; see ImgFlipRegister.
    ImgFlipper(uint32_t flipClass, uint32_t horizontal, uint32_t vertical);
    // Unlinks the flipper from the registry.
    virtual ~ImgFlipper();
    ImgFlipper(const ImgFlipper&) = delete;
    ImgFlipper& operator=(const ImgFlipper&) = delete;

    // Flips one level of size->width x size->height pixels whose rows (rows
    // of blocks) are pitch bytes apart; bytes beyond a row's pixels are not
    // touched. Block flippers need sides that are multiples of 4 in every
    // flipped direction (asserts).
    virtual void Flip(uint8_t* level, const ImgSize* size, uint32_t pitch) const = 0;

    uint32_t flipClass;
    uint32_t horizontal;
    uint32_t vertical;
    ImgFlipNode node;
};

// The key's hash: ((horizontal + vertical) ^ (class << 2)) ^ (index of the
// highest set bit of class when class >= 8, else 0).
uint32_t ImgFlipKeyHash(uint32_t flipClass, uint32_t horizontal, uint32_t vertical);
// The registration done by the base constructor: stores the key and appends
// the flipper to the registry. A key registered twice asserts.
void ImgFlipRegister(ImgFlipper* flipper, uint32_t flipClass, uint32_t horizontal, uint32_t vertical);
// The flipper registered under exactly this key, or null.
const ImgFlipper* ImgFlipFind(uint32_t flipClass, uint32_t horizontal, uint32_t vertical);

// Flips a block-format level that fits in one block (w and h 1..4, asserts):
// the per-pixel fields of every valid pixel (x < w, y < h) move to the
// mirrored column and/or row within the valid area; the fields of the other
// pixels, the colours and the alpha end values stay. flipClass is one of the
// IMG_FLIP_CLASS_* values.
void ImgFlipPartialBlock(uint32_t flipClass, uint8_t* level, const ImgSize* size, uint32_t horizontal,
                         uint32_t vertical);

// Flips every level of an image in place. levels is the image's level table
// (one address per level, default pitches). A palette image's indices move;
// its palette is not touched. Nothing changes when neither direction is set.
void ImgFlip(uint8_t* const* levels, ImgFormat format, const ImgFlipDesc* desc);
