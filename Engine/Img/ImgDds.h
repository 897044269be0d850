// DDS image files: textures in any non-palette format, with mip levels, as
// plain images, volumes (first slice) or cube maps. Shapes as described in
// ImgTga.h.
#pragma once

#include <cstdint>

#include "Engine/Img/ImgFmt.h"

struct Array;

// Kinds of DDS file (ImgDdsGetInfo).
enum : uint32_t {
    IMG_DDS_PLAIN = 0,
    IMG_DDS_VOLUME = 1,
    IMG_DDS_CUBE = 2,
};

// Bytes of the first levelCount levels of the format and size, in 64 bits.
uint64_t ImgDdsGetDataSize(ImgFormat format, const ImgSize* size, uint32_t levelCount);
// Whether the data is a DDS file; sets the format, size, the level count (the
// levels whose data the file holds, cut to the full chain) and, when kind is
// not null, the kind. A cube map is accepted only with all six faces present
// and in the data.
bool ImgDdsGetInfo(const uint8_t* data, uint32_t bytes, ImgFormat* format, ImgSize* size, uint32_t* levelCount,
                   uint32_t* kind);
// Reads the first surface's levels of a file that ImgDdsGetInfo accepted; the
// palette must be null (asserts).
void ImgDdsLoad(const uint8_t* data, uint32_t bytes, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                uint8_t* const* levels, uint32_t* palette);
// Reads the six faces of a cube map that ImgDdsGetInfo accepted, in file
// order, each into its level table.
void ImgDdsLoadCube(const uint8_t* data, uint32_t bytes, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                    uint8_t** const* faces);
// Writes the levels of any non-palette format.
bool ImgDdsSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                uint32_t levelCount, Array* out);
