// GrImage: the graphics engine's image calls over the image library. Images
// live in image memory (the library's blocks: a level table, a palette for
// palette formats, the levels); they are decoded from memory or files by
// content (ATEX/ATTX, DDS, BMP, DCX, PCX, PSD, TGA, tried in that order),
// encoded by the extension of a path, converted between pixel formats,
// rescaled, and given their mip levels. The module keeps no state, so any
// thread may call it.
//
// Level counts: 0 in an argument means the full chain of the size; a larger
// count is cut to the chain. Conversions of more levels than one library
// call takes are done in runs, so every level of the largest images is
// reached.
//
// Argument errors are assertions. Data from outside (files, downloads) never
// is: undecodable data, images too large for image memory, unknown
// extensions and unwritable files give the result 0; a conversion for which
// the library has no converter leaves the destination as it was and reports
// nothing.
#pragma once

#include <cstdint>

#include "Engine/Img/ImgAtex.h"
#include "Engine/Img/ImgBltStretch.h"
#include "Engine/Img/ImgFmt.h"

struct Array;

// Image memory for a format and size with levelCount levels (0: the full
// chain); with palette out, a palette format also gets its palette.
uint8_t** GrImageAlloc(ImgFormat format, const ImgSize* size, uint32_t levelCount, uint32_t** outPalette);
// Frees image memory from any GrImage call (null is ignored).
void GrImageFree(uint8_t** image);
// Levels of the full chain of a size.
uint32_t GrImageGetLevelCount(const ImgSize* size);

// Converts levelCount levels (0: the full chain, larger: cut to it) between
// formats with ImgBlt. A palette format on either side needs its palette
// (asserts). A missing converter leaves the destination unchanged.
void GrImageBlt(uint8_t* const* dst, const uint32_t* dstPalette, ImgFormat dstFormat, const uint8_t* const* src,
                const uint32_t* srcPalette, ImgFormat srcFormat, const ImgSize* size, uint32_t levelCount,
                uint32_t flags);
// Converts the source rectangle into the destination at dstRect's top-left
// corner, rescaling with ImgBltStretch, through min(both chains, levelCount
// when not 0) levels. Asserts the palettes as GrImageBlt, rectangle edges
// and sizes on the destination format's block side (4 for block formats,
// else 1), and power-of-two sizes.
void GrImageBltRect(uint8_t* const* dst, const uint32_t* dstPalette, ImgFormat dstFormat, const ImgRect* dstRect,
                    const ImgSize* dstSize, const uint8_t* const* src, const uint32_t* srcPalette,
                    ImgFormat srcFormat, const ImgRect* srcRect, const ImgSize* srcSize, uint32_t levelCount,
                    uint32_t flags);
// Builds levels start..levelCount-1 (0 or larger: to the end of the chain)
// each from the level before it, through "ARGB 8888" with ImgScale and the
// filter (ImgScale's sharpness; exact halvings take its 2x2 box path).
// Asserts a format below 23 and start > 0.
void GrImageBuildMips(uint8_t* const* image, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                      uint32_t start, uint32_t levelCount, float filter);
// Rescales one level (pixel pointers, not image memory) between sizes, through
// "ARGB 8888" when either format differs; filter is ImgScale's sharpness.
// Asserts formats below 23 and sides that are not 0.
void GrImageResize(uint8_t* dst, uint32_t* dstPalette, ImgFormat dstFormat, const ImgSize* dstSize, const uint8_t* src,
                   const uint32_t* srcPalette, ImgFormat srcFormat, const ImgSize* srcSize, float filter);

// Decodes an image file held in memory by content into new image memory of
// the full chain (the file's levels filled). The image is decoded only when
// image out is given, or format out is and the file is a palette image; a
// palette image without palette out is converted ("ARGB 8888" when any
// palette entry is translucent, else "RGB 888") and that format reported.
// Palette out needs image out (asserts). Returns 1, or 0 with every output
// set to none (format 23).
uint32_t GrImageLoad(uint32_t bytes, const uint8_t* data, uint8_t*** outImage, uint32_t** outPalette,
                     ImgFormat* outFormat, ImgSize* outSize, uint32_t* outLevelCount);
// GrImageLoad of a whole file (FileOpen path); a file that cannot be opened
// or read decodes as no data (0).
uint32_t GrImageLoadFile(const char16_t* path, uint8_t*** outImage, uint32_t** outPalette, ImgFormat* outFormat,
                         ImgSize* outSize, uint32_t* outLevelCount);
// Decodes a DDS cube map into new six-face memory of the full chain (only
// with faces out). Returns 1, or 0 (format 23) for anything else.
uint32_t GrImageLoadCube(uint32_t bytes, const uint8_t* data, uint8_t**** outFaces, ImgFormat* outFormat,
                         ImgSize* outSize, uint32_t* outLevelCount);
// The download's unpacking of "ATEX" textures: 0 unless the data has more
// than 3 bytes and begins with "ATEX"; else the result of ImgAtexBloat with
// the same arguments (stepwise when state is given).
uint32_t GrImageExpandAtex(uint32_t bytes, const uint8_t* data, Array* output, ImgAtexBloatState** state);
// Replaces a "P 8" image by new image memory of format converted through the
// palette; the old image (and the palette in it) is freed.
void Depalettize(uint8_t*** image, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                 uint32_t levelCount);

// Encodes an image by the extension of path (the text after the last '.' of
// its file name, or the whole path; "atex", "attx", "bmp", "dcx", "dds",
// "jpg", "pcx", "psd", "raw", "rle", "tga", case ignored) into out, whose
// count is set to 0 and growth hint to 65536 first. Returns the writer's
// result, 0 for an unknown extension. out must be given and a palette
// format needs its palette (asserts).
uint32_t GrImageSave(Array* out, const char16_t* path, const uint8_t* const* image, const uint32_t* palette,
                     ImgFormat format, const ImgSize* size, uint32_t levelCount);
// GrImageSave into a new buffer, then the file at path is created (or cut
// to the new content) and written. 1 only when both succeeded; nothing is
// created when encoding fails.
uint32_t GrImageSaveFile(const char16_t* path, const uint8_t* const* image, const uint32_t* palette, ImgFormat format,
                         const ImgSize* size, uint32_t levelCount);

// Engine-internal helpers of the texture modules ---------------------------------

// Whether ImgBlt can convert src into dst with flags (directly or through
// "ARGB 8888"); samePalette as ImgBlt decides it.
bool GrImageCanConvert(ImgFormat dst, ImgFormat src, uint32_t flags, bool samePalette);
// ImgBltStretch of the source rectangle into levelCount destination levels
// at (x, y) (no palettes): the levels the source has (srcLevelCount, within
// its chain) go through the library in one call of at most 12 levels, every
// further destination level is rebuilt whole from the one above (when the
// format has a mip filter). Nothing happens without a converter, with an
// empty rectangle or a position outside. Alignment and power-of-two sizes
// are the library's assertions.
void GrImageStretch(uint8_t* const* dst, ImgFormat dstFormat, const ImgSize* dstSize, const uint32_t* dstPitches,
                    uint32_t x, uint32_t y, const uint8_t* const* src, ImgFormat srcFormat, const ImgSize* srcSize,
                    uint32_t srcLevelCount, const ImgRect* srcRect, uint32_t levelCount, uint32_t flags);
// Fills levels start..end-1 of image memory from the levels above: with the
// format's mip filter, else through "ARGB 8888" (GrImageBuildMips) when the
// format converts both ways, else the levels are zeroed.
void GrImageFillLevels(uint8_t* const* image, ImgFormat format, const ImgSize* size, uint32_t start, uint32_t end);
