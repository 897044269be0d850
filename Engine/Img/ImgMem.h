// Image memory: one allocation that holds the levels of an image and, for a
// palette image, its palette; or the six faces of a cube image.
//
// Layout of a block (addressed by its level table):
//   level table   S pointer-sized slots, S = max(L + 5, 12) for L levels;
//                 slot i < L holds the address of level i, the rest hold 0
//   palette       1024 bytes (256 "ARGB 8888" words), only when reserved
//   levels        smallest (L - 1) first, level 0 last, each rounded up to
//                 a multiple of 4 bytes
// The smallest-first order and the spare slots let a chain gain or lose
// top levels while its other levels stay where they are.
//
// A cube block is 6 face addresses followed by six face blocks of equal
// size, each laid out as above without a palette and rounded up to a whole
// number of slots, so that every face's level table is pointer-aligned.
//
// Image sizes often come from files: such sizes are checked with
// ImgMemCheckSize before they reach any other call here, which asserts.
#pragma once

#include <cstdint>

#include "Engine/Img/ImgFmt.h"

// Largest side of an image held in image memory.
constexpr uint32_t IMG_MEM_MAX_SIDE = 65535;
// Largest image memory block in bytes (the largest allocation MemAlloc takes).
constexpr uint64_t IMG_MEM_MAX_BYTES = 0x7FFFFFFE;
// Bytes of a palette.
constexpr uint32_t IMG_PALETTE_BYTES = 1024;

// Bytes of level `level` of a size for the given bits per pixel and block
// size: both sides of the level rounded up to whole blocks, times bits per
// pixel / 8; in 64 bits, saturating at UINT64_MAX. The block sides must be
// powers of two (asserts).
uint64_t ImgMemLevelBytes(uint32_t bitsPerPixel, const ImgSize* blockSize, const ImgSize* size, uint32_t level);

// Whether an image memory block of this shape can exist: both sides 1..65535
// and the whole block at most IMG_MEM_MAX_BYTES. levelCount 0 means the full
// chain; a larger count than the full chain is cut to it. The palette flag
// counts only for palette formats. Checks outside data; never asserts on the
// size (the format must be valid).
bool ImgMemCheckSize(ImgFormat format, const ImgSize* size, uint32_t levelCount, bool palette);
// The same for a cube block of six faces.
bool ImgMemCheckSizeCube(ImgFormat format, const ImgSize* size, uint32_t levelCount);

// Allocates an image memory block (pixels and palette not initialised) for
// levelCount levels (0: the full chain; cut to the full chain). With
// outPalette given, a palette format gets 1024 bytes of palette whose address
// is stored there, any other format stores null. The shape must pass
// ImgMemCheckSize (asserts). The caller frees the block with MemFree.
uint8_t** ImgMemAlloc(ImgFormat format, const ImgSize* size, uint32_t levelCount, uint32_t** outPalette);
// Allocates a cube block; returns its six face addresses, which start the
// block (free it with MemFree). Palette formats assert.
uint8_t*** ImgMemAllocCube(ImgFormat format, const ImgSize* size, uint32_t levelCount);
// Changes the chain of a block to levelCount levels of a new level-0 size,
// keeping the existing levels as the smallest levels of the new chain (growing
// adds uninitialised top levels, shrinking drops the largest). Returns the
// same block when it could be resized where it stands, else a new one (the old
// one is freed). Palette formats and a block without levels assert.
uint8_t** ImgMemResize(uint8_t** block, ImgFormat format, const ImgSize* size, uint32_t levelCount);
// Whether the block is an image memory block of exactly this shape. Never
// asserts on a malformed block.
bool ImgMemIsValid(uint8_t* const* block, ImgFormat format, const ImgSize* size, uint32_t levelCount, bool palette);
// The same for a cube block. Palette formats assert.
bool ImgMemIsValidCube(uint8_t** const* faces, ImgFormat format, const ImgSize* size, uint32_t levelCount);
