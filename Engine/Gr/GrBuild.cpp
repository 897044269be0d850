// Simple shapes and one-colour textures and materials.

#include "Engine/Gr/GrBuild.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexCube.h"
#include "Engine/Img/ImgDxt.h"

namespace {

// Turns a few dimensions or one ARGB colour into finished engine objects. The shape builders fill
// a vertex list and a 16-bit index list and create a geoset from them; the model versions then
// join it to a material. A null geoset from refused input passes through ModelOf as a null model.
// The colour functions form a chain in which a compressed block becomes a texture and the texture
// a material. Temporary geoset and texture handles are closed here, so the caller is left with
// just the returned handle.
constexpr GrFvf kBuildFvf = 0x105;
constexpr float kTwoPi = 6.2831855f;
// A 4 x 4 image has exactly three levels: 4 x 4, 2 x 2 and 1 x 1.
constexpr uint32_t kSolidLevels = 3;

HGrGeoset MakeGeoset(const std::vector<GrBuildVertex>& vertices, const std::vector<uint16_t>& indices)
{
    return GrGeosetCreate(static_cast<uint32_t>(vertices.size()), kBuildFvf, vertices.data(),
                          static_cast<uint32_t>(indices.size()), indices.data(), 0);
}

// One part: the geoset with the material; the model holds the geoset.
HGrModel ModelOf(HGrGeoset geoset, HGrMaterial material)
{
    if (geoset == nullptr)
        return nullptr;
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    // Closed whether or not the model was created, so ModelOf uses up the handle it is given.
    HandleClose(geoset);
    return model;
}

// The triangles of a fan: vertex 0 at the centre, each pair of
// neighbours of the ring 1..n (closed) in turn.
std::vector<uint16_t> FanIndices(uint32_t n)
{
    std::vector<uint16_t> idx;
    idx.reserve(3 * n);
    for (uint32_t k = 0; k < n; ++k) {
        idx.push_back(0);
        // The remainder closes the ring: n = 3 gives (0,2,1), (0,3,2), (0,1,3). Naming the later
        // neighbour first turns the triangles to face down, as the normals of the disc and polygon
        // do.
        idx.push_back(static_cast<uint16_t>((k + 1) % n + 1));
        idx.push_back(static_cast<uint16_t>(k + 1));
    }
    return idx;
}

}  // namespace

HGrGeoset GrBuildBoxGeoset(const float* minCorner, const float* maxCorner)
{
    ED_ASSERT(minCorner != nullptr && maxCorner != nullptr);
    // Equal corners are allowed and give a flat box; a NaN coordinate fails the comparison and is
    // refused.
    const bool ordered = maxCorner[0] >= minCorner[0] && maxCorner[1] >= minCorner[1] && maxCorner[2] >= minCorner[2];
    ED_ASSERT(ordered);
    if (!ordered)
        return nullptr;
    const float nx = minCorner[0], ny = minCorner[1], nz = minCorner[2];
    const float px = maxCorner[0], py = maxCorner[1], pz = maxCorner[2];
    const float cx = (nx + px) / 2, cy = (ny + py) / 2;
    // Two caps of five vertices come first, then four sides of four. Corners are repeated because
    // each face needs its own normal, and the last side ends at u = 1 where the first began at 0.
    const std::vector<GrBuildVertex> v = {
        {cx, cy, nz, 0, 0, -1, 0, 0},
        {nx, ny, nz, 0, 0, -1, 0, 0.25f},
        {px, ny, nz, 0, 0, -1, 0.25f, 0.25f},
        {px, py, nz, 0, 0, -1, 0.5f, 0.25f},
        {nx, py, nz, 0, 0, -1, 0.75f, 0.25f},
        {cx, cy, pz, 0, 0, 1, 0, 1},
        {nx, ny, pz, 0, 0, 1, 0, 0.75f},
        {px, ny, pz, 0, 0, 1, 0.25f, 0.75f},
        {px, py, pz, 0, 0, 1, 0.5f, 0.75f},
        {nx, py, pz, 0, 0, 1, 0.75f, 0.75f},
        {nx, ny, nz, 0, -1, 0, 0, 0.25f},
        {px, ny, nz, 0, -1, 0, 0.25f, 0.25f},
        {nx, ny, pz, 0, -1, 0, 0, 0.75f},
        {px, ny, pz, 0, -1, 0, 0.25f, 0.75f},
        {px, ny, nz, 1, 0, 0, 0.25f, 0.25f},
        {px, py, nz, 1, 0, 0, 0.5f, 0.25f},
        {px, ny, pz, 1, 0, 0, 0.25f, 0.75f},
        {px, py, pz, 1, 0, 0, 0.5f, 0.75f},
        {px, py, nz, 0, 1, 0, 0.5f, 0.25f},
        {nx, py, nz, 0, 1, 0, 0.75f, 0.25f},
        {px, py, pz, 0, 1, 0, 0.5f, 0.75f},
        {nx, py, pz, 0, 1, 0, 0.75f, 0.75f},
        {nx, py, nz, -1, 0, 0, 0.75f, 0.25f},
        {nx, ny, nz, -1, 0, 0, 1, 0.25f},
        {nx, py, pz, -1, 0, 0, 0.75f, 0.75f},
        {nx, ny, pz, -1, 0, 0, 1, 0.75f},
    };
    // Eight cap triangles, then eight side triangles. The corner order makes each triangle's edge
    // cross product point along its normal, so keep that order when editing.
    const std::vector<uint16_t> i = {0,  2,  1,  0,  3,  2,  0,  4,  3,  0,  1,  4,  5,  6,  7,  5,
                                     7,  8,  5,  8,  9,  5,  9,  6,  10, 11, 12, 12, 11, 13, 14, 15,
                                     16, 16, 15, 17, 18, 19, 20, 20, 19, 21, 22, 23, 24, 24, 23, 25};
    return MakeGeoset(v, i);
}

HGrGeoset GrBuildCylinderGeoset(const float* centre, float z0, float z1, float radius, uint32_t n)
{
    ED_ASSERT(centre != nullptr);
    ED_ASSERT(n >= 3);
    // The largest n gives 64006 vertices, which 16-bit indices can still address.
    if (centre == nullptr || n < 3 || n > 16000)
        return nullptr;
    const float x = centre[0], y = centre[1];
    const float step = kTwoPi / static_cast<float>(n);
    // Half the height against the radius, as an angle scaled to 0 .. 0.5. Height 2 and radius 1
    // give 0.25, so the wall spans v 0.25 to 0.75 and the caps take the rest.
    const float h = 0.31830987f * std::atan2(std::fabs(z1 - z0) * 0.5f, radius);
    // Order: top centre, n + 1 top ring vertices, bottom centre, n + 1 bottom ring vertices, then
    // n + 1 top and bottom pairs for the wall. For n = 3 that is 18.
    std::vector<GrBuildVertex> v(4 * n + 6);
    v[0] = {x, y, z1, 0, 0, 1, 0.5f, 1};
    v[n + 2] = {x, y, z0, 0, 0, -1, 0.5f, 0};
    float a = 0.0f;
    for (uint32_t i = 0; i <= n; ++i) {
        // The last vertex repeats the first position with u = 1. Resetting the angle makes both
        // positions identical, where the summed steps could leave a crack.
        if (i == n)
            a = 0.0f;
        const float c = std::cos(a), s = std::sin(a);
        const float rx = x + radius * c, ry = y + radius * s;
        const float u = static_cast<float>(i) / static_cast<float>(n);
        v[1 + i] = {rx, ry, z1, 0, 0, 1, u, 0.5f + h};
        v[n + 3 + i] = {rx, ry, z0, 0, 0, -1, u, 0.5f - h};
        // The wall repeats the rim positions because its normals point outwards, not up or down.
        v[2 * n + 4 + 2 * i] = {rx, ry, z1, c, s, 0, u, 0.5f + h};
        v[2 * n + 5 + 2 * i] = {rx, ry, z0, c, s, 0, u, 0.5f - h};
        a += step;
    }
    std::vector<uint16_t> idx;
    idx.reserve(12 * n);
    auto tri = [&idx](uint32_t p, uint32_t q, uint32_t r) {
        idx.push_back(static_cast<uint16_t>(p));
        idx.push_back(static_cast<uint16_t>(q));
        idx.push_back(static_cast<uint16_t>(r));
    };
    for (uint32_t i = 0; i < n; ++i)
        tri(0, i + 1, i + 2);
    for (uint32_t i = 0; i < n; ++i)
        tri(n + 2, n + 4 + i, n + 3 + i);
    for (uint32_t i = 0; i < n; ++i) {
        // s is the top vertex of pair i and s + 2 that of the next. For n = 3 the last s is 14,
        // and s + 3 = 17 is the final vertex.
        const uint32_t s = 2 * n + 4 + 2 * i;
        tri(s, s + 1, s + 2);
        tri(s + 2, s + 1, s + 3);
    }
    return MakeGeoset(v, idx);
}

HGrModel GrBuildCylinderModel(const float* centre, float z0, float z1, float radius, uint32_t segments,
                              HGrMaterial material)
{
    return ModelOf(GrBuildCylinderGeoset(centre, z0, z1, radius, segments), material);
}

HGrModel GrBuildDiscModel(const float* centre, uint32_t n, float radius, uint32_t textureMode, HGrMaterial material)
{
    ED_ASSERT(centre != nullptr);
    ED_ASSERT(n >= 3);
    // n + 1 vertices must stay within 16-bit indices; the highest index used is n.
    if (centre == nullptr || n < 3 || n > 65534)
        return nullptr;
    std::vector<GrBuildVertex> v(n + 1);
    const bool unit = textureMode == 1;
    v[0] = {centre[0], centre[1], centre[2], 0, 0, -1, unit ? 0.5f : 0.0f, unit ? 0.5f : 0.0f};
    const float step = kTwoPi / static_cast<float>(n);
    float a = 0.0f;
    for (uint32_t i = 1; i <= n; ++i) {
        const float c = std::cos(a), s = std::sin(a);
        // At a quarter turn, mode 1 gives (0.5, 0) and the other modes (0, 1), so v runs in
        // opposite directions.
        v[i] = {centre[0] + radius * c, centre[1] + radius * s, centre[2], 0, 0, -1,
                unit ? (1 + c) / 2 : c, unit ? (1 - s) / 2 : s};
        a += step;
    }
    const std::vector<uint16_t> idx = FanIndices(n);
    return GrBuildModelFromVertices(n + 1, v.data(), static_cast<uint32_t>(idx.size()), idx.data(), material);
}

HGrModel GrBuildPolygonModel(const float* centre, uint32_t n, float radius, float textureSpan, HGrMaterial material)
{
    ED_ASSERT(centre != nullptr);
    // Written as a negation so that a NaN span is refused too.
    if (centre == nullptr || n < 3 || n > 65534 || !(textureSpan > 0.0f) || material == nullptr)
        return nullptr;
    struct Vertex {
        float x, y, z, u, v;
    };
    std::vector<Vertex> v(n + 1);
    v[0] = {centre[0], centre[1], centre[2], 0.5f, 0.5f};
    const float step = kTwoPi / static_cast<float>(n);
    for (uint32_t i = 1; i <= n; ++i) {
        const float a = step * static_cast<float>(i - 1);
        const float dx = radius * std::cos(a), dy = radius * std::sin(a);
        // Radius 2 with span 8 puts the first corner at u = 0.75. A span of twice the radius fits
        // the polygon's circle exactly into 0 .. 1.
        v[i] = {centre[0] + dx, centre[1] + dy, centre[2], 0.5f + dx / textureSpan, 0.5f - dy / textureSpan};
    }
    const std::vector<uint16_t> idx = FanIndices(n);
    const HGrGeoset geoset =
        GrGeosetCreate(n + 1, 0x101, v.data(), static_cast<uint32_t>(idx.size()), idx.data(), 0);
    if (geoset == nullptr)
        return nullptr;
    const HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    return model;
}

HGrGeoset GrBuildQuadGeoset(const float* rect, uint32_t textureMode, float z)
{
    ED_ASSERT(rect != nullptr);
    if (rect == nullptr)
        return nullptr;
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    const bool unit = textureMode == 1;
    // In mode 1 v falls from 1 at y0 to 0 at y1; otherwise it rises with y from -1 to 1.
    const std::vector<GrBuildVertex> v = {
        {x0, y0, z, 0, 0, -1, unit ? 0.0f : -1.0f, unit ? 1.0f : -1.0f},
        {x0, y1, z, 0, 0, -1, unit ? 0.0f : -1.0f, unit ? 0.0f : 1.0f},
        {x1, y0, z, 0, 0, -1, unit ? 1.0f : 1.0f, unit ? 1.0f : -1.0f},
        {x1, y1, z, 0, 0, -1, unit ? 1.0f : 1.0f, unit ? 0.0f : 1.0f},
    };
    return MakeGeoset(v, {0, 1, 2, 2, 1, 3});
}

HGrModel GrBuildQuadModel(const float* rect, uint32_t textureMode, float z, HGrMaterial material)
{
    return ModelOf(GrBuildQuadGeoset(rect, textureMode, z), material);
}

HGrModel GrBuildModelFromVertices(uint32_t vertexCount, const GrBuildVertex* vertices, uint32_t indexCount,
                                  const uint16_t* indices, HGrMaterial material)
{
    // Checked before the geoset is created, so a refusal leaves nothing to close.
    const bool resolves = material != nullptr && HandleGet(material, GR_KEY_MATERIAL) != nullptr;
    ED_ASSERT(resolves);
    if (!resolves)
        return nullptr;
    return ModelOf(GrGeosetCreate(vertexCount, kBuildFvf, vertices, indexCount, indices, 0), material);
}

ImgFormat GrBuildSolidBlock(const uint32_t* colour, uint8_t* block)
{
    ED_ASSERT(colour != nullptr && block != nullptr);
    const uint32_t alpha = *colour >> 24;
    uint32_t words[2];
    if (alpha == 0) {
        // Equal end colours select the DXT1 mode in which index 3 is transparent, and all index
        // bits set pick 3 for every texel. The colour's red, green and blue are lost.
        std::memset(block, 0xFF, 8);
        return IMG_FORMAT_DXT1;
    }
    if (alpha == 255) {
        ImgDxtEncodeSolidColor(words, *colour, true);
        std::memcpy(block, words, 8);
        return IMG_FORMAT_DXT1;
    }
    // Both alpha end values are the same and the six index bytes stay 0, so every texel takes the
    // first: alpha 128 gives 80 80 and then six zero bytes.
    std::memset(block, 0, 8);
    block[0] = static_cast<uint8_t>(alpha);
    block[1] = static_cast<uint8_t>(alpha);
    ImgDxtEncodeSolidColor(words, *colour, false);
    std::memcpy(block + 8, words, 8);
    return IMG_FORMAT_DXT5;
}

HGrTexture GrBuildSolidTextureEx(const uint32_t* colour, uint32_t textureFlags)
{
    // Sized for DXT5, the larger case; DXT1 fills just the first 8 bytes.
    uint8_t block[16];
    const ImgFormat format = GrBuildSolidBlock(colour, block);
    // Levels smaller than 4 x 4 still occupy one whole block, so the same block serves all three.
    uint8_t* levels[kSolidLevels] = {block, block, block};
    const ImgSize size = {4, 4};
    return GrTextureCreateFromImage(levels, format, &size, kSolidLevels, textureFlags);
}

HGrTexture GrBuildSolidTexture(const uint32_t* colour)
{
    return GrBuildSolidTextureEx(colour, 0);
}

HGrTextureCube GrBuildSolidTextureCube(const uint32_t* colour, uint32_t textureFlags)
{
    uint8_t block[16];
    const ImgFormat format = GrBuildSolidBlock(colour, block);
    uint8_t* levels[kSolidLevels] = {block, block, block};
    uint8_t** const faceTables[6] = {levels, levels, levels, levels, levels, levels};
    const ImgSize size = {4, 4};
    return GrTextureCubeCreate(faceTables, format, &size, kSolidLevels, textureFlags);
}

HGrMaterial GrBuildSolidMaterialEx(const uint32_t* colour, uint32_t materialFlags, uint32_t textureFlags)
{
    HGrTexture texture = GrBuildSolidTextureEx(colour, textureFlags);
    if (texture == nullptr)
        return nullptr;
    // Alpha 0 takes operation 7 as well, although its block is DXT1 like the opaque one.
    const uint32_t op = (*colour >> 24) == 255 ? 0 : 7;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, materialFlags, 0);
    // Closed on success and failure alike.
    HandleClose(texture);
    return material;
}

HGrMaterial GrBuildSolidMaterial(const uint32_t* colour)
{
    return GrBuildSolidMaterialEx(colour, 0, 0);
}
