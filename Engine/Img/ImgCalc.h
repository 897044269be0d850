// Mip chain arithmetic: how many levels a size has, how many bytes a level
// of a format takes and the default row pitches of a chain.
#pragma once

#include <cstdint>

#include "Engine/Img/ImgFmt.h"

// Most levels ImgBlt and the pitch arrays handle.
constexpr uint32_t IMG_MAX_LEVELS = 12;

// Levels of a full chain: floor(log2 m) + 1 for m = max(width, height), one
// more when m is not a power of two and at least 1.5 times the power below
// it (6 gives 4). Width and height must not be 0 (asserts).
uint32_t ImgCalcLevelCount(const ImgSize* size);
// Bytes of one level of the format (ImgMemLevelBytes with the format's bits
// per pixel and block size), in 64 bits.
uint64_t ImgCalcLevelBytes(ImgFormat format, const ImgSize* size, uint32_t level);
// Fills pitches[0..levelCount) with the default pitch of each level for a
// level-0 width: the width rounded up to whole blocks times the block height
// times bits per pixel / 8, the width halving (at least 1) per level.
// levelCount must not exceed IMG_MAX_LEVELS (asserts).
void ImgCalcPitches(uint32_t* pitches, ImgFormat format, uint32_t width, uint32_t levelCount);
