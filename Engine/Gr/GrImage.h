// The graphics engine's image calls: images in image memory (the image
// library's blocks), decoded by content, encoded by extension, converted,
// rescaled and freed. Argument errors are assertions; undecodable data and
// unknown extensions give the result 0.
#pragma once

#include <cstdint>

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
// formats with ImgBlt; a missing converter leaves the destination unchanged.
void GrImageBlt(uint8_t* const* dst, const uint32_t* dstPalette, ImgFormat dstFormat, const uint8_t* const* src,
                const uint32_t* srcPalette, ImgFormat srcFormat, const ImgSize* size, uint32_t levelCount,
                uint32_t flags);
// Rescales one level (pixel pointers, not image memory) between sizes, through
// "ARGB 8888" when either format differs; filter is ImgScale's sharpness.
void GrImageResize(uint8_t* dst, uint32_t* dstPalette, ImgFormat dstFormat, const ImgSize* dstSize, const uint8_t* src,
                   const uint32_t* srcPalette, ImgFormat srcFormat, const ImgSize* srcSize, float filter);
// Decodes an image file held in memory by content (ATEX, DDS, BMP, DCX, PCX,
// PSD, TGA) into newly allocated image memory of the full chain; a palette
// image without palette out is converted. Returns 1, or 0 with the format 23.
uint32_t GrImageLoad(uint32_t bytes, const uint8_t* data, uint8_t*** outImage, uint32_t** outPalette,
                     ImgFormat* outFormat, ImgSize* outSize, uint32_t* outLevelCount);
// Encodes an image by the path's extension into out (count set to 0 and
// growth hint to 65536 first); returns the writer's result, 0 for an unknown
// extension.
uint32_t GrImageSave(Array* out, const char16_t* path, const uint8_t* const* image, const uint32_t* palette,
                     ImgFormat format, const ImgSize* size, uint32_t levelCount);
