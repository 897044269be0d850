// The engine's texture services as both Direct3D back ends' texture tests
// see them: a small table of textures by id whose pixels are a byte pattern
// of id, level and offset, with the residency reports and the rectangles of
// scaled updates recorded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Img/ImgFmt.h"

namespace textest {

struct EngineTexture {
    uint32_t kind = 0;
    uint32_t width = 64, height = 64, levels = 1, flags = 0;
    std::vector<std::pair<ImgFormat, uint32_t>> candidates{{IMG_FORMAT_ARGB_8888, 32}};
};

inline std::map<uint32_t, EngineTexture> g_textures;
inline std::vector<uint32_t> g_resident;
inline std::vector<GrTexelRect> g_scaledRects;

// The pixels the engine writes: a byte pattern of id, level and offset.
inline uint8_t Pattern(uint32_t id, uint32_t level, size_t offset)
{
    return uint8_t(id * 31 + level * 7 + offset);
}

inline uint32_t RowBytes(ImgFormat format, uint32_t width)
{
    if (format == IMG_FORMAT_DXT1)
        return std::max(1u, (width + 3) / 4) * 8;
    const bool wide = format == IMG_FORMAT_R_32F || format == IMG_FORMAT_ARGB_8888 || format == IMG_FORMAT_XRGB_8888;
    return width * (wide ? 4 : 2);
}
inline uint32_t Rows(ImgFormat format, uint32_t height)
{
    return format == IMG_FORMAT_DXT1 ? std::max(1u, (height + 3) / 4) : height;
}

inline void Info(uint32_t id, ImgSize* size, uint32_t* levels, uint32_t* flags)
{
    const EngineTexture& t = g_textures.at(id);
    *size = {t.width, t.height};
    *levels = t.levels;
    *flags = t.flags;
}
inline uint32_t Format(uint32_t id, uint32_t attempt, ImgFormat* format, uint32_t* bits)
{
    const EngineTexture& t = g_textures.at(id);
    if (attempt >= t.candidates.size())
        return 0;
    *format = t.candidates[attempt].first;
    *bits = t.candidates[attempt].second;
    return 1;
}
inline uint32_t Kind(uint32_t id)
{
    return g_textures.at(id).kind;
}
inline void Blt(uint32_t id, uint8_t* dst, const DdiTextureBltArgs* args)
{
    const EngineTexture& t = g_textures.at(id);
    const uint32_t w = std::max(t.width >> args->level, 1u), h = std::max(t.height >> args->level, 1u);
    const uint32_t row = RowBytes(args->format, w);
    for (uint32_t y = 0; y < Rows(args->format, h); ++y)
        for (uint32_t x = 0; x < row; ++x)
            dst[size_t(y) * args->pitch + x] = Pattern(id, args->level, size_t(y) * row + x);
}
inline void CubeBlt(uint32_t id, uint32_t face, const DdiTextureCubeBltArgs* args)
{
    DdiTextureBltArgs plain{args->format, args->pitch, args->level};
    Blt(id, args->pixels, &plain);
    EXPECT_LT(face, 6u);
}
inline void Resident(uint32_t, uint32_t kind, uint32_t id)
{
    EXPECT_EQ(kind, GR_KIND_TEXTURE);
    g_resident.push_back(id);
}
inline void Discard(uint32_t) {}
inline void Scaled(uint32_t, uint8_t* const* levels, ImgFormat format, const GrTexelPos* pos, const ImgSize*,
            const uint32_t* pitches, const GrTexelRect* rect, uint32_t levelCount)
{
    EXPECT_EQ(format, IMG_FORMAT_ARGB_8888);
    EXPECT_EQ(pos->x, rect->left);
    g_scaledRects.push_back(*rect);
    // Level 0 only: the rectangle filled with 0xAB.
    ASSERT_GE(levelCount, 1u);
    for (uint32_t y = rect->top; y < rect->bottom; ++y)
        std::memset(levels[0] + size_t(y) * pitches[0] + rect->left * 4, 0xAB, (rect->right - rect->left) * 4);
}

// Puts these services into a back end's copy of the service table and
// empties the tables.
inline void Install(GrDdiServiceTable& services)
{
    services.textureGetInfo = Info;
    services.textureGetFormat = Format;
    services.textureGetKind = Kind;
    services.textureBlt = Blt;
    services.textureCubeBlt = CubeBlt;
    services.idSetResident = Resident;
    services.textureDiscardImage = Discard;
    services.textureBltScaled = Scaled;
    g_textures.clear();
    g_resident.clear();
    g_scaledRects.clear();
}

}   // namespace textest
