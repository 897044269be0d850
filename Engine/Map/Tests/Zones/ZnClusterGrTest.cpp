// The level-0 batches on a recording fake of the graphics calls: the atlas
// of the cover textures (a transparent DXT3 blank for a model without a
// cluster texture, sizes the atlas does not take copied as 8 x 8), the
// atlas material, and each block's merged model of its instances placed
// by their rows and moved into their atlas rectangles.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/Tests/Zones/ZonesKit.h"
#include "Engine/Map/ZnCover.h"
#include "Engine/Map/ZnInt.h"
#include "Engine/Model/MdlCluster.h"

namespace {

struct Obj : CRefCounted {};
HHandle NewHandle(const char16_t* type) { return HandleCreate(new Obj, type, 0, nullptr, nullptr); }

struct Created {
    HGrTexture texture;
    uint32_t format, w, h;
};
struct Blt {
    HGrTexture dst, src;
    uint32_t x, y, w, h;
};
struct Merged {
    HGrModel model;
    std::vector<HGrGeoset> geosets;
    HGrMaterial material;
    std::vector<Vec4> r0, r1, r2;
    std::vector<Vec3> u, v;
    uint32_t options;
    std::vector<uint32_t> colours;
    uint32_t layer = 0;
};

std::vector<Created> g_created;
std::vector<Blt> g_blts;
std::vector<Merged> g_merged;
std::vector<std::pair<HGrTexture, std::pair<uint32_t, uint32_t>>> g_materials;   // atlas, op, sampler
// The cluster models the fake model layer knows: name -> loaded.
std::map<std::u16string, bool> g_clusterModels;
std::map<HGrTexture, std::u16string> g_textureOf;
std::map<HGrGeoset, std::u16string> g_geosetOf;

Merged* MergedOf(HGrModel m)
{
    for (Merged& g : g_merged)
        if (g.model == m)
            return &g;
    return nullptr;
}

} // namespace

void ModelLoadClusters(uint32_t n, const char16_t* const* names, ModelClusterOutput* out)
{
    out->textureCount = 0;
    for (uint32_t i = 0; i < n; ++i) {
        out->geosets[i] = nullptr;
        out->flags[i] = 0;
        if (!g_clusterModels.count(names[i]))
            continue;
        out->geosets[i] = NewHandle(u"HGrGeoset");
        g_geosetOf[out->geosets[i]] = names[i];
        out->flags[i] = 1;
        out->textureIndex[i] = out->textureCount;
        out->textures[out->textureCount] = NewHandle(u"HGrTexture");
        g_textureOf[out->textures[out->textureCount]] = names[i];
        ++out->textureCount;
    }
}
HGrTexture GrTextureCreate(ImgFormat format, const ImgSize* size, uint32_t, uint32_t)
{
    HGrTexture t = NewHandle(u"HGrTexture");
    g_created.push_back(Created{t, uint32_t(format), size->width, size->height});
    return t;
}
HGrTexture GrTextureCreateFromImage(uint8_t** image, ImgFormat format, const ImgSize* size, uint32_t levels, uint32_t)
{
    EXPECT_EQ(levels, 1u);
    HGrTexture t = NewHandle(u"HGrTexture");
    // DXT3: 16 bytes a 4 x 4 block, the first 8 the alpha nibbles.
    bool transparent = true;
    for (uint32_t b = 0; b < size->width * size->height / 16; ++b)
        for (uint32_t i = 0; i < 8; ++i) transparent &= image[0][16 * b + i] == 0;
    g_created.push_back(Created{t, uint32_t(format) | (transparent ? 0x100u : 0u), size->width, size->height});
    return t;
}
void GrTextureBlt(HGrTexture dst, const GrTexelPos* pos, HGrTexture src, const GrTexelRect* rect, uint32_t, uint32_t)
{
    g_blts.push_back(Blt{dst, src, pos->x, pos->y, rect->right - rect->left, rect->bottom - rect->top});
}
HGrGeoset GrBuildQuadGeoset(const float*, uint32_t, float)
{
    HGrGeoset g = NewHandle(u"HGrGeoset");
    g_geosetOf[g] = u"blank";
    return g;
}
HGrMaterial GrMaterialCreate(uint32_t count, const HGrTexture* textures, const uint32_t* ops, const uint32_t* flags,
                             const uint32_t*, const uint32_t*, uint32_t, uint32_t)
{
    EXPECT_EQ(count, 1u);
    g_materials.push_back({textures[0], {ops[0], flags ? flags[0] : 0}});
    return NewHandle(u"HGrMaterial");
}
HGrModel GrModelCreateMerged(uint32_t count, const HGrGeoset* geosets, HGrMaterial material, const Vec4* r0,
                             const Vec4* r1, const Vec4* r2, const Vec3* u, const Vec3* v, uint32_t options)
{
    Merged m;
    m.model = NewHandle(u"HGrModel");
    m.geosets.assign(geosets, geosets + count);
    m.material = material;
    m.r0.assign(r0, r0 + count);
    m.r1.assign(r1, r1 + count);
    m.r2.assign(r2, r2 + count);
    m.u.assign(u, u + count);
    m.v.assign(v, v + count);
    m.options = options;
    g_merged.push_back(m);
    return m.model;
}
void GrModelSetPartColor(HGrModel model, uint32_t part, uint32_t colour)
{
    EXPECT_EQ(part, 0u);
    if (Merged* m = MergedOf(model))
        m->colours.push_back(colour);
}
void GrModelSetLayer(HGrModel model, uint32_t layer)
{
    if (Merged* m = MergedOf(model))
        m->layer = layer;
}

namespace {

constexpr float kClusterMap[4] = {0.0f, 0.0f, 24576.0f, 24576.0f};

TEST(ZnClusterGr, AtlasMaterialAndBatches)
{
    g_created.clear();
    g_blts.clear();
    g_merged.clear();
    g_materials.clear();
    g_clusterModels = {{u"g0.mdl", true}, {u"g2.mdl", true}};
    Zones* zones = ZnCreate(kClusterMap, 0);
    ASSERT_NE(zones, nullptr);
    // Three level-0 models: g0 64 x 32, g1 without a cluster texture
    // (32 x 32), g2 of 600 x 300 (taken as 8 x 8).
    const char16_t* names[3] = {u"g0.mdl", u"g1.mdl", u"g2.mdl"};
    const uint32_t sizes[6] = {64, 32, 32, 32, 600, 300};
    ZnModelRegister(&zones->models, 3, names, sizes);
    const ZnLayerDesc layer{0, 5.0f, 6.0f, 1.0f, 0.0f, 4, 3};
    const float thresholds[3] = {0.34f, 0.67f, 1.0f};
    const uint32_t flags[3] = {0x41, 0x41, 0x41};
    ZnDef* def = ZnDefCreate(&zones->defs, 0, nullptr, 1, &layer, thresholds, flags, u"g0.mdl\0g1.mdl\0g2.mdl\0");
    ASSERT_NE(def, nullptr);
    const Vec2 square[4] = {{1000, 1000}, {1000, 2600}, {2600, 2600}, {2600, 1000}};
    ZnZone* zone = ZnZoneAdd(&zones->set, &zones->defs, def->id, 4, square, 5, -30.0f, nullptr);
    ZnZonePlace(&zones->set, zone);
    ZnMapPostImport(zones);

    // The blank of g1 (DXT3, every block transparent) and the atlas (DXT3).
    ASSERT_EQ(g_created.size(), 2u);
    EXPECT_EQ(g_created[0].format, 17u | 0x100u);
    EXPECT_EQ(std::make_pair(g_created[0].w, g_created[0].h), std::make_pair(32u, 32u));
    std::vector<ZnRect> rects;
    uint32_t w, h;
    const uint32_t fixed[6] = {64, 32, 32, 32, 8, 8};
    ASSERT_TRUE(ZnAtlasPack(3, fixed, &rects, &w, &h));
    const Created& atlas = g_created[1];
    EXPECT_EQ(atlas.format, 17u);
    EXPECT_EQ(std::make_pair(atlas.w, atlas.h), std::make_pair(w, h));
    ASSERT_EQ(g_blts.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        const Blt& b = g_blts[i];
        EXPECT_EQ(b.dst, atlas.texture);
        EXPECT_EQ(std::tie(b.x, b.y, b.w, b.h), std::tie(rects[i].x, rects[i].y, rects[i].w, rects[i].h)) << i;
        if (i == 1)
            EXPECT_EQ(b.src, g_created[0].texture);
        else
            EXPECT_EQ(g_textureOf[b.src], names[i]);
    }
    ASSERT_EQ(g_materials.size(), 1u);
    EXPECT_EQ(g_materials[0].first, atlas.texture);
    EXPECT_EQ(g_materials[0].second, std::make_pair(7u, 18u));

    // A view over the zone: one merged model per block with level-0
    // instances, each quad with its model's geometry, rows and atlas rows.
    const float focus[3] = {1800.0f, 1800.0f, -30.0f}, camera[3] = {1800.0f, 1300.0f, -600.0f};
    ZnUpdateView(zones, focus, camera);
    ZnMap* map = ZnViewMap(zones);
    ASSERT_FALSE(g_merged.empty());
    size_t quads = 0;
    for (const Merged& m : g_merged) {
        EXPECT_EQ(m.options, 0x120u);
        EXPECT_EQ(m.layer, 8u);
        ASSERT_FALSE(m.colours.empty());
        EXPECT_EQ(m.colours[0], 0xFFFFFFFFu);
        quads += m.geosets.size();
    }
    size_t instances = 0;
    const ZnLevel& l0 = map->levels[0];
    for (int32_t y = l0.window[1]; y < l0.window[3]; ++y)
        for (int32_t x = l0.window[0]; x < l0.window[2]; ++x) {
            uint32_t n, taken;
            const ZnInstance* in = ZnMapCell(map, 0, x, y, &n, &taken);
            for (uint32_t k = 0; k < n; ++k) {
                ++instances;
                // Find its quad by the position in the rows' fourth column.
                const Merged* found = nullptr;
                size_t at = 0;
                for (const Merged& m : g_merged)
                    for (size_t q = 0; q < m.r0.size(); ++q)
                        if (m.r0[q].w == in[k].position.x && m.r1[q].w == in[k].position.y) {
                            found = &m;
                            at = q;
                        }
                ASSERT_NE(found, nullptr);
                float rows[3][4];
                ZnQuadRows(in[k].position, in[k].forward, in[k].up, rows);
                EXPECT_EQ(found->r0[at].x, rows[0][0]);
                EXPECT_EQ(found->r2[at].z, rows[2][2]);
                EXPECT_EQ(found->r2[at].w, -30.0f);
                const uint32_t m = in[k].modelIndex;
                float uv[2][3];
                ZnAtlasEntryUv(rects[m], w, h, uv);
                EXPECT_EQ(found->u[at].x, uv[0][0]);
                EXPECT_EQ(found->u[at].z, uv[0][2]);
                EXPECT_EQ(found->v[at].y, uv[1][1]);
                EXPECT_EQ(found->v[at].z, uv[1][2]);
                EXPECT_EQ(g_geosetOf[found->geosets[at]], m == 1 ? std::u16string(u"blank") : std::u16string(names[m]));
            }
        }
    EXPECT_EQ(quads, instances);
    ZnDestroy(zones);
}

} // namespace
