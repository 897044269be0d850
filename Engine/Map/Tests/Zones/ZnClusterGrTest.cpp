// The level-0 batches on a recording fake of the graphics calls: the atlas
// of the cover textures (a transparent DXT3 blank for a model without a
// cluster texture, sizes the atlas does not take copied as 8 x 8), the
// atlas material, and each block's merged model of its instances placed
// by their rows and moved into their atlas rectangles.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/Tests/Zones/ZonesKit.h"
#include "Engine/Map/ZnClusterMatData.h"
#include "Engine/Map/ZnCover.h"
#include "Engine/Map/ZnInt.h"
#include "Engine/Model/MdlCluster.h"

namespace {

// Bare ref-counted body behind the fake handles. It holds no data: the tests tell textures, models
// and materials apart by handle identity, and side tables such as g_textureOf supply the names.
struct Obj : CRefCounted {};
// Each call wraps a new object, so handles from two fake calls compare unequal and can serve as
// map keys.
HHandle NewHandle(const char16_t* type) { return HandleCreate(new Obj, type, 0, nullptr, nullptr); }

// One texture made through either creation fake. GrTextureCreate stores the format as it came;
// GrTextureCreateFromImage adds bit 0x100 when the alpha of the whole image is zero.
struct Created {
    HGrTexture texture;
    uint32_t format, w, h;
};
// x and y are the place in dst, while w and h come from the source rectangle, so one record shows
// both where a cover texture lands and how much of it is copied.
struct Blt {
    HGrTexture dst, src;
    uint32_t x, y, w, h;
};
// geosets, r0, r1, r2, u and v run in parallel: index q in each describes the same quad. colours
// and layer are filled later by the setter fakes, which find the record through its model handle.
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

// These lists grow in call order and the tests index into them. ResetDevice leaves g_created,
// g_blts, g_merged and g_materials alone, so they have to be cleared separately before zones are
// built, as CoverZones does.
std::vector<Created> g_created;
std::vector<Blt> g_blts;
std::vector<Merged> g_merged;
std::vector<std::pair<HGrTexture, std::pair<uint32_t, uint32_t>>> g_materials;   // atlas, op, sampler
// The cluster models the fake model layer knows: name -> its geometry's
// detail flag (0x20).
std::map<std::u16string, bool> g_clusterModels;
// The scripted device: its capability word, its answer to the material
// probe and the probes asked; the materials made from definitions and from
// programs, the programs, and the named constants set.
uint32_t g_caps = 0;
// False makes the device refuse the probed material, which is how the fallback to the atlas
// material is forced.
bool g_prepareAnswer = true;
int g_probes = 0;
// A material made from a generated definition. bytes keeps the caller's pointer, so a test
// identifies the definition by address and not by content.
struct FromData {
    HGrMaterial material;
    const void* bytes;
    std::vector<HGrTexture> textures;
    std::vector<uint32_t> transforms;
};
std::vector<FromData> g_fromData;
// vertex is nonzero for the vertex program and zero for the pixel program; names are the constant
// names in register order.
struct Program {
    HGrMaterialProgram handle;
    uint32_t vertex;
    const void* bytes;
    std::vector<std::string> names;
};
std::vector<Program> g_programs;
// vertex is null when the material was made without a vertex program.
struct FromPrograms {
    HGrMaterial material;
    HGrMaterialProgram pixel, vertex;
    std::vector<HGrTexture> textures;
};
std::vector<FromPrograms> g_fromPrograms;
// An index into this list is what the code under test holds for a constant. ResetDevice does not
// clear it, so an index handed out in an earlier test still names the same constant.
std::vector<std::string> g_constantNames;
std::vector<std::pair<std::string, std::vector<float>>> g_constants;
// The light textures handed out, by the terrain vertex asked for.
std::vector<std::pair<uint32_t, uint32_t>> g_lightCells;
bool g_haveLight = true;
// Names for the fake handles: the model a cluster texture was loaded for, or "light" for a terrain
// light texture. The geoset map below does the same, with "blank" for a built quad.
std::map<HGrTexture, std::u16string> g_textureOf;
std::map<HGrGeoset, std::u16string> g_geosetOf;

// The pointer goes into g_merged and holds only until the next merged model is pushed. Null means
// that the handle did not come from GrModelCreateMerged, or that the list was cleared since.
Merged* MergedOf(HGrModel m)
{
    for (Merged& g : g_merged)
        if (g.model == m)
            return &g;
    return nullptr;
}

} // namespace

// Textures are packed without gaps, so textureIndex is needed to get from a model to its texture.
// With g0 and g2 known and g1 not, textureIndex[0] is 0, textureIndex[2] is 1 and textureCount
// ends at 2.
void ModelLoadClusters(uint32_t n, const char16_t* const* names, ModelClusterOutput* out)
{
    out->textureCount = 0;
    for (uint32_t i = 0; i < n; ++i) {
        out->geosets[i] = nullptr;
        out->flags[i] = 0;
        // An unknown model keeps its null geoset and zero flags, and its textureIndex is left
        // unwritten; the null geoset is the only sign that the index must not be read.
        if (!g_clusterModels.count(names[i]))
            continue;
        out->geosets[i] = NewHandle(u"HGrGeoset");
        g_geosetOf[out->geosets[i]] = names[i];
        out->flags[i] = g_clusterModels[names[i]] ? 1 : 0;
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
// Serves the transparent blank: the image is inspected here, during the call, and only the verdict
// is kept, as bit 0x100 of the recorded format.
HGrTexture GrTextureCreateFromImage(uint8_t** image, ImgFormat format, const ImgSize* size, uint32_t levels, uint32_t)
{
    EXPECT_EQ(levels, 1u);
    HGrTexture t = NewHandle(u"HGrTexture");
    // DXT3: 16 bytes a 4 x 4 block, the first 8 the alpha nibbles.
    bool transparent = true;
    // A 32 x 32 image has 64 blocks of 16 bytes. Only bytes 0 to 7 of each block are tested, so
    // the colour half may hold anything; one nonzero alpha byte clears the result for the whole
    // image.
    for (uint32_t b = 0; b < size->width * size->height / 16; ++b)
        for (uint32_t i = 0; i < 8; ++i) transparent &= image[0][16 * b + i] == 0;
    g_created.push_back(Created{t, uint32_t(format) | (transparent ? 0x100u : 0u), size->width, size->height});
    return t;
}
void GrTextureBlt(HGrTexture dst, const GrTexelPos* pos, HGrTexture src, const GrTexelRect* rect, uint32_t, uint32_t)
{
    g_blts.push_back(Blt{dst, src, pos->x, pos->y, rect->right - rect->left, rect->bottom - rect->top});
}
// The "blank" label lets the batch test see that a model without cluster geometry got a built quad
// and not a loaded geoset.
HGrGeoset GrBuildQuadGeoset(const float*, uint32_t, float)
{
    HGrGeoset g = NewHandle(u"HGrGeoset");
    g_geosetOf[g] = u"blank";
    return g;
}
// Only the first layer's texture, op and flags are recorded, with null flags stored as 0. The
// returned handle is not kept, so tests recognise the atlas material by its texture and by how
// many were made.
HGrMaterial GrMaterialCreate(uint32_t count, const HGrTexture* textures, const uint32_t* ops, const uint32_t* flags,
                             const uint32_t*, const uint32_t*, uint32_t, uint32_t)
{
    EXPECT_EQ(count, 1u);
    g_materials.push_back({textures[0], {ops[0], flags ? flags[0] : 0}});
    return NewHandle(u"HGrMaterial");
}
// Copies every array, because the record is read long after the call has returned. All six arrays
// must hold count entries.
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
    // A colour for an unknown model is dropped without a failure. The colours are appended, so
    // colours[0] is the first one set on the model.
    if (Merged* m = MergedOf(model))
        m->colours.push_back(colour);
}
void GrModelSetLayer(HGrModel model, uint32_t layer)
{
    if (Merged* m = MergedOf(model))
        m->layer = layer;
}

bool GrDeviceExists() { return true; }
uint32_t GrDeviceGetState(HGrDevice, uint32_t id)
{
    // The capability word is the one device state these fakes answer for; a query for another
    // state fails the test but still gets g_caps.
    EXPECT_EQ(id, uint32_t(GR_STATE_CAPS));
    return g_caps;
}
uint32_t GrDevicePrepareMaterial(HGrDevice, HGrMaterial)
{
    ++g_probes;
    return g_prepareAnswer ? 1 : 0;
}
// Registering a name twice gives the same index, so the order of first registration decides the
// numbers and later calls only look them up.
uint32_t GrMatConstRegisterVector(const char* name)
{
    for (size_t i = 0; i < g_constantNames.size(); ++i)
        if (g_constantNames[i] == name)
            return uint32_t(i);
    g_constantNames.push_back(name);
    return uint32_t(g_constantNames.size() - 1);
}
void GrDeviceSetConstant(HGrDevice, uint32_t index, const float* value)
{
    // A constant is four floats wide. at() throws for an index that was never registered, and the
    // name is stored instead of the index so that LastConstant can search by it.
    g_constants.push_back({g_constantNames.at(index), std::vector<float>(value, value + 4)});
}
HGrMaterial GrMaterialCreateFromData(uint32_t byteCount, const void* bytes, uint32_t textureCount,
                                     const HGrTexture* textures, uint32_t transformCount,
                                     const uint32_t* transformIndices, uint32_t)
{
    // Only the generated definitions are handed over, whole.
    bool known = false;
    // Compares the address and the size, so a copy of a definition, or part of one, does not pass.
    for (const ZnClusterBlob& b : g_znClusterBuiltin) known |= b.bytes == bytes && b.size == byteCount;
    EXPECT_TRUE(known);
    HGrMaterial m = NewHandle(u"HGrMaterial");
    g_fromData.push_back({m, bytes, std::vector<HGrTexture>(textures, textures + textureCount),
                          std::vector<uint32_t>(transformIndices, transformIndices + transformCount)});
    return m;
}
HGrMaterialProgram GrMaterialProgramCreate(uint32_t vertex, uint32_t byteCount, const void* bytes, uint32_t nameCount,
                                           const char* const* names)
{
    // The size must match the generated blob of the same kind, which catches a pixel program
    // passed as a vertex program as long as the two differ in length.
    EXPECT_EQ(byteCount, vertex ? g_znClusterVertex.size : g_znClusterPixel.size);
    HGrMaterialProgram p = NewHandle(u"HGrMaterialProgram");
    g_programs.push_back({p, vertex, bytes, std::vector<std::string>(names, names + nameCount)});
    return p;
}
// One pass is supported: element 0 of each program array is read, and passLayerCounts[0] says how
// many textures to copy. vertexPrograms itself may be null.
HGrMaterial GrMaterialCreateFromPrograms(uint32_t passCount, const HGrMaterialProgram* pixelPrograms,
                                         const HGrMaterialProgram* vertexPrograms, const uint32_t* passLayerCounts,
                                         const HGrTexture* textures, const uint32_t*, const int32_t*, const int32_t*,
                                         const uint32_t*, uint32_t, uint32_t)
{
    EXPECT_EQ(passCount, 1u);
    HGrMaterial m = NewHandle(u"HGrMaterial");
    g_fromPrograms.push_back({m, pixelPrograms[0], vertexPrograms != nullptr ? vertexPrograms[0] : nullptr,
                              std::vector<HGrTexture>(textures, textures + passLayerCounts[0])});
    return m;
}

namespace {

HHandle FakeLight(const uint32_t cell[2])
{
    // Recorded before the early return, so a request counts even when no light texture is given;
    // the "no light texture" case relies on this.
    g_lightCells.push_back({cell[0], cell[1]});
    if (!g_haveLight)
        return nullptr;
    HGrTexture t = NewHandle(u"HGrTexture");
    g_textureOf[t] = u"light";
    return t;
}

// Must run before CoverZones in each case: it sets the capabilities that building the materials
// depends on, and empties the records which CoverZones does not touch.
void ResetDevice(uint32_t caps)
{
    g_caps = caps;
    g_prepareAnswer = true;
    g_probes = 0;
    g_fromData.clear();
    g_programs.clear();
    g_fromPrograms.clear();
    g_constants.clear();
    g_lightCells.clear();
    g_haveLight = true;
    // Forgets what the code under test remembers about its programs, a refusal included. Without
    // this call one refused probe would push later tests onto the atlas material.
    ZnClusterResetPrograms();
}

// The last value set of a named constant (empty when never set).
std::vector<float> LastConstant(const std::string& name)
{
    // The test comes before the decrement, so the unsigned index runs from size - 1 down to 0 and
    // an empty list ends the loop at once.
    for (size_t i = g_constants.size(); i-- > 0;)
        if (g_constants[i].first == name)
            return g_constants[i].second;
    return {};
}

// 24576 units a side is 256 squares of 96 units, or 8 terrain chunks of 3072.
constexpr float kClusterMap[4] = {0.0f, 0.0f, 24576.0f, 24576.0f};

// With a capability word of 0 the batches take the plain atlas material, so each result can be
// traced to one texture, one material and the merged models.
TEST(ZnClusterGr, AtlasMaterialAndBatches)
{
    ResetDevice(0);
    g_created.clear();
    g_blts.clear();
    g_merged.clear();
    g_materials.clear();
    // g1.mdl is left out on purpose: the loader then returns no geometry for it, and the blank
    // texture and the built quad must stand in.
    g_clusterModels = {{u"g0.mdl", true}, {u"g2.mdl", true}};
    Zones* zones = ZnCreate(kClusterMap, 0);
    ASSERT_NE(zones, nullptr);
    // Three level-0 models: g0 64 x 32, g1 without a cluster texture
    // (32 x 32), g2 of 600 x 300 (taken as 8 x 8).
    const char16_t* names[3] = {u"g0.mdl", u"g1.mdl", u"g2.mdl"};
    const uint32_t sizes[6] = {64, 32, 32, 32, 600, 300};
    ZnModelRegister(&zones->models, 3, names, sizes);
    // Radius 5 puts the layer on level 0, and density 1 with noise type 4 fills each free sample
    // that passes its tests. The three thresholds split the draw into near thirds, so all three
    // models can turn up.
    const ZnLayerDesc layer{0, 5.0f, 6.0f, 1.0f, 0.0f, 4, 3};
    const float thresholds[3] = {0.34f, 0.67f, 1.0f};
    // Bit 0 skips the height tests and 0x40 takes the zone's own height, which is why each quad is
    // later expected at -30 with no terrain loaded.
    const uint32_t flags[3] = {0x41, 0x41, 0x41};
    ZnDef* def = ZnDefCreate(&zones->defs, 0, nullptr, 1, &layer, thresholds, flags, u"g0.mdl\0g1.mdl\0g2.mdl\0");
    ASSERT_NE(def, nullptr);
    const Vec2 square[4] = {{1000, 1000}, {1000, 2600}, {2600, 2600}, {2600, 1000}};
    ZnZone* zone = ZnZoneAdd(&zones->set, &zones->defs, def->id, 4, square, 5, -30.0f, nullptr);
    ZnZonePlace(&zones->set, zone);
    // Loads the cluster models and builds the blank, the atlas and its material. The checks that
    // follow come before any view exists, so these textures cannot depend on the focus.
    ZnMapPostImport(zones);

    // The blank of g1 (DXT3, every block transparent) and the atlas (DXT3).
    ASSERT_EQ(g_created.size(), 2u);
    EXPECT_EQ(g_created[0].format, 17u | 0x100u);
    EXPECT_EQ(std::make_pair(g_created[0].w, g_created[0].h), std::make_pair(32u, 32u));
    std::vector<ZnRect> rects;
    uint32_t w, h;
    // The sizes as the atlas sees them, with 600 x 300 replaced by 8 x 8. Packing them again here
    // gives the expected rectangles, so the test follows the packer instead of fixing positions by
    // hand.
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
        // The blank was created first, at index 0, and has no entry in g_textureOf, so it is
        // compared by handle; the other two are compared by model name.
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
        // Summed over the batches and compared with the instance count at the end. The lookup
        // below proves that each instance has a quad, and the equal totals rule out extra ones.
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
                // Exact float comparison works because the rows carry the position unchanged. x
                // and y together pick out one instance, since two samples do not share a spot.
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
                // modelIndex selects both the atlas rectangle and the expected geoset, so a quad
                // with the right place but another model's texture fails here.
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

// One level-0 model (detail flag as given) in a square zone, imported
// and viewed from its middle; the light textures come from FakeLight.
Zones* CoverZones(bool detail, uint32_t param)
{
    g_created.clear();
    g_blts.clear();
    g_merged.clear();
    g_materials.clear();
    g_clusterModels = {{u"g0.mdl", detail}};
    Zones* zones = ZnCreate(kClusterMap, param);
    EXPECT_NE(zones, nullptr);
    if (zones == nullptr)
        return nullptr;
    // Set before the view update, since building the blocks is what asks for light textures.
    zones->lightTexture = FakeLight;
    const char16_t* names[1] = {u"g0.mdl"};
    const uint32_t sizes[2] = {64, 32};
    ZnModelRegister(&zones->models, 1, names, sizes);
    const ZnLayerDesc layer{0, 5.0f, 6.0f, 1.0f, 0.0f, 4, 1};
    const float thresholds[1] = {1.0f};
    const uint32_t flags[1] = {0x41};
    ZnDef* def = ZnDefCreate(&zones->defs, 0, nullptr, 1, &layer, thresholds, flags, u"g0.mdl\0");
    EXPECT_NE(def, nullptr);
    const Vec2 square[4] = {{2000, 2000}, {2000, 4000}, {4000, 4000}, {4000, 2000}};
    ZnZone* zone = ZnZoneAdd(&zones->set, &zones->defs, def->id, 4, square, 5, -30.0f, nullptr);
    ZnZonePlace(&zones->set, zone);
    ZnMapPostImport(zones);
    const float focus[3] = {3000.0f, 3000.0f, -30.0f}, camera[3] = {3000.0f, 2500.0f, -600.0f};
    ZnUpdateView(zones, focus, camera);
    return zones;
}

HGrTexture AtlasTexture()
{
    // The atlas is the last texture made. The single model of CoverZones has a cluster texture of
    // its own, so no blank comes before it.
    return g_created.empty() ? nullptr : g_created.back().texture;
}

// The 17 names of the program pair, registers 0-16.
const char* const kProgramNames[17] = {
    "grConstColor", "lightAmbient", "lightDiffusePlusAmbient", "znAfs", "znConst3", "znConst1", "znConst2",
    "grZhot", "grViewProjT0", "grViewProjT1", "grViewProjT2", "grViewProjT3", "grWorldViewT0", "grWorldViewT1",
    "grWorldViewT2", "grTexTrans0T0", "grTexTrans0T1"};

// Runs one zone through each choice of material: a generated definition, a program material, or
// the atlas material when shaders or the light texture are lacking.
TEST(ZnClusterGr, MaterialCasesFollowCapabilitiesAndLightTexture)
{
    // Going by the rows, 0x1000 is pixel shaders and 0x100000 vertex shaders; both are needed for
    // a lit material. Adding 0x80 rules out the generated definitions and leads to the programs.
    constexpr uint32_t S = 0x1000 | 0x100000;
    enum Kind { kBuiltin, kProgram, kAtlas };
    struct Row {
        const char* what;
        uint32_t caps;
        bool light, detail;
        uint32_t param;
        Kind kind;
        uint32_t builtin;   // the definition (kBuiltin)
        bool vertex;        // the vertex program (kProgram)
        uint32_t flags;     // every block's flags
    };
    // Block flag 2 goes with a lit material and flag 1 with a detail model on top of it, so detail
    // gives 3 and plain gives 2. Of param only bit 0x20 selects the bright definitions: 0x21 does,
    // 0x1F does not.
    const Row rows[] = {
        {"shaders, plain", S, true, false, 0, kBuiltin, ZN_CLUSTER_PLAIN, false, 2},
        {"shaders, plain, bright map", S, true, false, 0x20, kBuiltin, ZN_CLUSTER_PLAIN_BRIGHT, false, 2},
        {"shaders, detail", S, true, true, 0x21, kBuiltin, ZN_CLUSTER_DETAIL_BRIGHT, false, 3},
        {"shaders, detail, other map bits", S, true, true, 0x1F, kBuiltin, ZN_CLUSTER_DETAIL, false, 3},
        {"no definitions, detail", S | 0x80, true, true, 0, kProgram, 0, true, 3},
        {"no definitions, plain", S | 0x80, true, false, 0x20, kProgram, 0, false, 2},
        {"no light texture", S, false, true, 0, kAtlas, 0, false, 0},
        {"no vertex shaders", 0x1000, true, true, 0, kAtlas, 0, false, 0},
        {"no pixel shaders", 0x100000 | 0x80, true, false, 0, kAtlas, 0, false, 0},
        {"nothing", 0, true, false, 0, kAtlas, 0, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ResetDevice(r.caps);
        g_haveLight = r.light;
        Zones* zones = CoverZones(r.detail, r.param);
        ASSERT_NE(zones, nullptr);
        ZnMap* map = ZnViewMap(zones);
        ASSERT_FALSE(map->blocks.empty());
        // One batch a block. The later per-material counts rely on this one to one match.
        ASSERT_EQ(g_merged.size(), map->blocks.size());
        const HGrTexture atlas = AtlasTexture();
        // Each block asked for the light texture of the terrain chunk under
        // it (its first vertex), whose origin its transform takes.
        ASSERT_EQ(g_lightCells.size(), map->blocks.size());
        // A multiset, because neighbouring blocks can lie over the same chunk and then ask for the
        // same cell. Each block uses up one request, so a block that never asked is noticed.
        std::multiset<std::pair<uint32_t, uint32_t>> asked(g_lightCells.begin(), g_lightCells.end());
        for (const auto& [at, block] : map->blocks) {
            EXPECT_EQ(block.flags, r.flags);
            const auto cell = std::make_pair(block.lightCell[0], block.lightCell[1]);
            const auto found = asked.find(cell);
            ASSERT_NE(found, asked.end());
            asked.erase(found);
            EXPECT_EQ(cell.first % 32, 0u);
            EXPECT_EQ(cell.second % 32, 0u);
            // The origin is stored negated. Columns count from the left edge and rows from the
            // top: a centre at (3000, 3000) lies in cell (0, 224), whose origin is (0, 24576 - 224
            // x 96) = (0, 3072).
            EXPECT_EQ(-block.lightOrigin[0], kClusterMap[0] + float(cell.first) * 96.0f);
            EXPECT_EQ(-block.lightOrigin[1], kClusterMap[3] - float(cell.second) * 96.0f);
            // The chunk holds the block's centre.
            EXPECT_LE(-block.lightOrigin[0], block.centre[0]);
            EXPECT_GT(-block.lightOrigin[0] + 3072.0f, block.centre[0]);
            // y runs against the rows, so the origin is the chunk's top edge. The top is included
            // and the bottom excluded, the reverse of a range measured upwards.
            EXPECT_GE(-block.lightOrigin[1], block.centre[1]);
            EXPECT_LT(-block.lightOrigin[1] - 3072.0f, block.centre[1]);
        }
        for (const Merged& m : g_merged) {
            if (r.kind == kBuiltin) {
                // Each batch has a material of its own here, since each binds the light texture of
                // its own chunk. The atlas case below shares a single one.
                ASSERT_EQ(g_fromData.size(), g_merged.size());
                const auto it = std::find_if(g_fromData.begin(), g_fromData.end(),
                                             [&](const FromData& d) { return d.material == m.material; });
                ASSERT_NE(it, g_fromData.end());
                EXPECT_EQ(it->bytes, g_znClusterBuiltin[r.builtin].bytes);
                ASSERT_EQ(it->textures.size(), 2u);
                EXPECT_EQ(g_textureOf[it->textures[0]], u"light");
                EXPECT_EQ(it->textures[1], atlas);
                // The light texture through the batch's texture transform 0.
                EXPECT_EQ(it->transforms, std::vector<uint32_t>{0});
            } else if (r.kind == kProgram) {
                const auto it = std::find_if(g_fromPrograms.begin(), g_fromPrograms.end(),
                                             [&](const FromPrograms& d) { return d.material == m.material; });
                ASSERT_NE(it, g_fromPrograms.end());
                // The vertex program goes only with the detail model; a plain batch runs the pixel
                // program alone.
                EXPECT_EQ(it->vertex != nullptr, r.vertex);
                ASSERT_EQ(it->textures.size(), 2u);
                EXPECT_EQ(g_textureOf[it->textures[0]], u"light");
                EXPECT_EQ(it->textures[1], atlas);
            } else {
                EXPECT_TRUE(g_fromData.empty());
                EXPECT_TRUE(g_fromPrograms.empty());
                ASSERT_EQ(g_materials.size(), 1u);
                EXPECT_EQ(g_materials[0].first, atlas);
            }
        }
        if (r.kind == kProgram) {
            // One probe a run; both programs read the 17 names in order.
            EXPECT_EQ(g_probes, 1);
            for (const Program& p : g_programs) {
                EXPECT_EQ(p.bytes, p.vertex ? g_znClusterVertex.bytes : g_znClusterPixel.bytes);
                ASSERT_EQ(p.names.size(), 17u);
                for (uint32_t i = 0; i < 17; ++i) EXPECT_EQ(p.names[i], kProgramNames[i]) << i;
            }
            EXPECT_EQ(LastConstant("znConst1"), (std::vector<float>{6.2831855f, -3.1415927f, 1.0f, -0.5f}));
            EXPECT_EQ(LastConstant("znConst2"),
                      (std::vector<float>{-2.523985e-07f, 2.47609e-05f, -0.0013888397f, 0.041666642f}));
            EXPECT_EQ(LastConstant("znConst3"), (std::vector<float>{0.15915494f, 0.25f, 0.001f, 0.0f}));
            // Still zero because no draw pass has run yet; ZnCollectModels is what sets it.
            EXPECT_EQ(LastConstant("znAfs"), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));
        } else {
            EXPECT_EQ(g_probes, 0);
            EXPECT_TRUE(g_programs.empty());
        }
        ZnDestroy(zones);
    }
}

// A refusal must hold for the whole run: the second map goes straight to the atlas material, with
// no new probe, material or log line.
TEST(ZnClusterGr, ARefusedProgramMaterialFallsBackForTheRun)
{
    constexpr uint32_t caps = 0x1000 | 0x100000 | 0x80;
    ResetDevice(caps);
    g_prepareAnswer = false;
    zntest::LogCatch log;
    for (int map = 0; map < 2; ++map) {
        SCOPED_TRACE(map);
        Zones* zones = CoverZones(true, 0);
        ASSERT_NE(zones, nullptr);
        ZnMap* v = ZnViewMap(zones);
        // More than one block is required, or "asked once" would hold even if each block probed
        // for itself.
        ASSERT_GT(v->blocks.size(), 1u);
        for (const auto& [at, block] : v->blocks) EXPECT_EQ(block.flags, 0u);
        // Every batch has the atlas material.
        ASSERT_EQ(g_materials.size(), 1u);
        EXPECT_EQ(g_materials[0].first, AtlasTexture());
        EXPECT_FALSE(ZnClusterProgramsAllowed());
        ZnDestroy(zones);
    }
    // Asked once, and the one program material made was the probe's.
    EXPECT_EQ(g_probes, 1);
    EXPECT_EQ(g_fromPrograms.size(), 1u);
    EXPECT_EQ(log.Count("refused", 2), 1u);

    // Accepted: asked once too, every block gets its program material.
    ResetDevice(caps);
    Zones* zones = CoverZones(true, 0);
    ASSERT_NE(zones, nullptr);
    EXPECT_EQ(g_probes, 1);
    // One probe yet exactly one program material a block: the probed material is put to use and
    // not made a second time.
    EXPECT_EQ(g_fromPrograms.size(), ZnViewMap(zones)->blocks.size());
    EXPECT_GT(g_fromPrograms.size(), 1u);
    EXPECT_TRUE(ZnClusterProgramsAllowed());
    ZnDestroy(zones);
}

TEST(ZnClusterGr, DrawPassesSetTheSwayConstant)
{
    ResetDevice(0x1000 | 0x100000);
    Zones* zones = CoverZones(true, 0);
    ASSERT_NE(zones, nullptr);
    // (phase + t x rate) mod 2 pi, once a draw pass: (16, 0.2, 0, phase).
    const struct {
        // Both passes advance the same phase. From 0: 0.5 x 2 gives 1, 4 x 1 more gives 5, 1 x 2
        // gives 7, which wraps to about 0.717, and a step of 0 leaves it there whatever the rate.
        uint32_t pass;
        float step, rate, phase;
    } steps[] = {{0, 0.5f, 2.0f, 1.0f}, {1, 4.0f, 1.0f, 5.0f}, {0, 1.0f, 2.0f, 7.0f - 6.2831855f}, {1, 0.0f, 9.0f, 7.0f - 6.2831855f}};
    int32_t stamp = 1;
    for (const auto& s : steps) {
        TArray<HGrModel> out;
        ZnCollectModels(zones, s.pass, s.step, s.rate, stamp++, &out);
        const std::vector<float> afs = LastConstant("znAfs");
        ASSERT_EQ(afs.size(), 4u);
        EXPECT_EQ(afs[0], 16.0f);
        EXPECT_EQ(afs[1], 0.2f);
        EXPECT_EQ(afs[2], 0.0f);
        EXPECT_NEAR(afs[3], s.phase, 1e-5f);
    }
    ZnDestroy(zones);
}

TEST(ZnClusterGrDeathTest, ADrawPassAfterTheClusterReleaseAsserts)
{
    ResetDevice(0);
    Zones* zones = CoverZones(false, 0);
    ASSERT_NE(zones, nullptr);
    ASSERT_FALSE(ZnViewMap(zones)->blocks.empty());
    // Empties the blocks while the zones object stays alive, the one state in which a draw pass is
    // not allowed.
    ZnClusterRelease(zones);
    EXPECT_TRUE(ZnViewMap(zones)->blocks.empty());
    TArray<HGrModel> out;
    // googletest runs this statement in a child process, so the parent's zones are untouched by it
    // and ZnDestroy below must still cope with released clusters.
    EXPECT_DEATH(ZnCollectModels(zones, 0, 0.1f, 1.0f, 1, &out), "");
    ZnDestroy(zones);
}

} // namespace
