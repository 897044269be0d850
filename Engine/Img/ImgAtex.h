// ATEX and ATTX texture files: the program's own container for block
// textures with their mip levels. Each level record codes the blocks that are
// fully transparent or of one uniform alpha or colour as runs in a bit stream
// and stores only the other blocks' words; ATTX also leaves out the border
// blocks of a 256x256 "DXT2"/"DXT3" level 0, which the reader rebuilds as
// mirror images of their neighbours.
//
// File: "ATEX"/"ATTX", the block format as four characters ("DXT1" ..
// "DXTN"), width and height as u16, then one record per level, level 0 first:
// {u32 record size with this head, u32 pass flags, bit stream, raw words}.
//
// The reader and writer follow the shapes of the other image file modules
// (ImgTga.h). ImgAtexBloat builds the missing lower levels of a texture that
// carries only its top levels, through the graphics engine's image calls.
#pragma once

#include <cstdint>

#include "Engine/Img/ImgFmt.h"

struct Array;

// The magic words: the bytes "ATEX" and "ATTX" read as a little-endian u32.
constexpr uint32_t IMG_ATEX_MAGIC = 0x58455441;
constexpr uint32_t IMG_ATTX_MAGIC = 0x58545441;

// Pass flags of a level record.
enum : uint32_t {
    IMG_ATEX_PASS_TRANSPARENT = 0x01,   // "DXT1" blocks that are fully transparent
    IMG_ATEX_PASS_EXPLICIT = 0x02,      // explicit alpha blocks of one value
    IMG_ATEX_PASS_INTERP = 0x04,        // interpolated blocks of one value
    IMG_ATEX_PASS_COLOR = 0x08,         // colour parts of the most frequent uniform colour
    IMG_ATEX_PASS_BORDER = 0x10,        // ATTX border blocks (not stored)
};

// Whether the data is an ATEX or ATTX file whose image fits image memory;
// sets the format, size and the number of level records it holds. Never
// reads past the data.
bool ImgAtexGetInfo(const uint8_t* data, uint32_t bytes, ImgFormat* format, ImgSize* size, uint32_t* levelCount);
// Decodes the first levelCount levels of a file into the caller's image
// memory (null level slots are skipped); stream bits and raw words beyond a
// record or the data read as 0. The palette must be null (asserts), the
// format a block format (asserts).
void ImgAtexLoad(const uint8_t* data, uint32_t bytes, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                 uint8_t* const* levels, uint32_t* palette);
// Codes levelCount levels of a block image with the given magic into out
// (filled from its start, count set to the file's length). False, out
// untouched, for a format that is not a block format, a side of 65536 or
// more, or no levels.
bool ImgAtexEncode(const uint8_t* const* levels, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                   uint32_t magic, Array* out);
// ImgAtexEncode with the magic "ATEX"; the palette is ignored.
bool ImgAtexSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                 uint32_t levelCount, Array* out);
// ImgAtexEncode with the magic "ATTX"; the palette is ignored.
bool ImgAttxSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                 uint32_t levelCount, Array* out);

// The incremental state of ImgAtexBloat (it owns both images).
struct ImgAtexBloatState {
    uint8_t** image;          // the loaded texture, full chain
    ImgFormat format;
    ImgSize size;
    uint32_t storedLevels;    // levels the file carried
    uint32_t totalLevels;     // levels of the full chain
    uint32_t nextBuild;       // next level to scale down in the ARGB image
    uint32_t nextConvert;     // next level to convert back into the texture's format
    uint8_t** argb;           // the "ARGB 8888" work image (the loaded one when it is ARGB 8888); null until made
};

// Loads a texture file (through GrImageLoad), builds its missing lower levels
// by scaling the level above in "ARGB 8888", and writes the full chain as an
// ATEX file into out (through GrImageSave). With holder null the work runs in
// one call; otherwise each call does one step, keeping the state in *holder
// (null before the first call), and the work is done when *holder is null
// after a call. Returns 1 while steps remain, else the save result; 0 (holder
// emptied) when the data cannot be loaded.
bool ImgAtexBloat(uint32_t bytes, const uint8_t* data, Array* out, ImgAtexBloatState** holder);
