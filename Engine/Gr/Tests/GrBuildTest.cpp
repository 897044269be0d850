// Geometry builders: the box, cylinder, disc and quad layouts, their
// argument checks, and the one-colour blocks decoded by libsquish.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTexCube.h"
#include "Engine/Gr/Tests/GrTexTestUtil.h"
#include "TestSupport/KvTest.h"

namespace {

using BuildTest = grtex::GrTexFileTest;
using BuildDeathTest = grtex::GrTexFileTest;

// Builds shapes through the engine's builders, reads the finished vertex and index buffers back
// and compares them with layouts worked out by hand. Read copies the buffers of a geoset that
// something else keeps alive, such as part 0 of a model, while ReadAndClose also gives up the
// handle it was passed. The polygon test reads its buffer directly, because its vertices have
// another layout. Solid colours are checked twice: as a decoded 4 x 4 block and as a texture
// queried for its format and levels.
struct Shape {
    std::vector<GrBuildVertex> vertices;
    std::vector<uint16_t> indices;
};

Shape Read(const CGrGeoset* geoset)
{
    Shape shape;
    // The cast holds only for geosets whose vertices are GrBuildVertex records; nothing here
    // checks the stride.
    const auto* v = reinterpret_cast<const GrBuildVertex*>(geoset->vertices->bytes.Data());
    shape.vertices.assign(v, v + geoset->vertices->vertexCount);
    shape.indices.assign(geoset->indices.begin(), geoset->indices.end());
    return shape;
}

Shape ReadAndClose(HGrGeoset geoset)
{
    EXPECT_NE(geoset, nullptr);
    // The copy has to come before HandleClose, since the buffers belong to the geoset.
    Shape shape = Read(GrGeosetFromHandle(geoset));
    HandleClose(geoset);
    return shape;
}

TEST_F(BuildTest, BoxHasItsCapsAndSides)
{
    const float lo[3] = {-1, -2, -3}, hi[3] = {1, 2, 3};
    const Shape box = ReadAndClose(GrBuildBoxGeoset(lo, hi));
    // 26 vertices fit two caps of five (a centre and four corners) and four sides of four; 48
    // indices fit four triangles per cap and two per side: (8 + 8) * 3.
    ASSERT_EQ(box.vertices.size(), 26u);
    ASSERT_EQ(box.indices.size(), 48u);
    const GrBuildVertex& centreBottom = box.vertices[0];
    EXPECT_EQ((std::vector<float>{centreBottom.x, centreBottom.y, centreBottom.z, centreBottom.nz}),
              (std::vector<float>{0, 0, -3, -1}));
    const GrBuildVertex& v17 = box.vertices[17];
    EXPECT_EQ((std::vector<float>{v17.x, v17.y, v17.z, v17.nx, v17.u, v17.v}),
              (std::vector<float>{1, 2, 3, 1, 0.5f, 0.75f}));
    const GrBuildVertex& v23 = box.vertices[23];
    EXPECT_EQ((std::vector<float>{v23.x, v23.y, v23.z, v23.nx, v23.u, v23.v}),
              (std::vector<float>{-1, -2, -3, -1, 1, 0.25f}));
    // Every triangle winds one way about its outward normal (the vertex normal).
    for (size_t t = 0; t < 48; t += 3) {
        const GrBuildVertex &a = box.vertices[box.indices[t]], &b = box.vertices[box.indices[t + 1]],
                            &c = box.vertices[box.indices[t + 2]];
        const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, wx = c.x - a.x, wy = c.y - a.y, wz = c.z - a.z;
        // Cross product of the edges from a. It is not normalised because only the sign of the dot
        // product matters; a triangle without area would give 0 and fail too.
        const float n[3] = {uy * wz - uz * wy, uz * wx - ux * wz, ux * wy - uy * wx};
        const float dot = n[0] * a.nx + n[1] * a.ny + n[2] * a.nz;
        EXPECT_GT(dot, 0.0f) << t / 3;
    }
    // Equal corners: a degenerate box at one point.
    const Shape point = ReadAndClose(GrBuildBoxGeoset(hi, hi));
    // Equal corners still count as ordered, and the vertex count does not shrink with the size.
    ASSERT_EQ(point.vertices.size(), 26u);
    for (const GrBuildVertex& v : point.vertices)
        EXPECT_EQ((std::vector<float>{v.x, v.y, v.z}), (std::vector<float>{1, 2, 3}));
}

TEST_F(BuildTest, CylinderRimsAndSeam)
{
    const float centre[2] = {5, 6};
    const uint32_t n = 3;
    const Shape c = ReadAndClose(GrBuildCylinderGeoset(centre, 0, 2, 1, n));
    // Each rim has n + 1 vertices, the last repeating the first. Two caps with centres take 2 * (n
    // + 2) = 10 and the wall 2 * (n + 1) = 8, hence 18. The triangles are n per cap and 2n for the
    // wall, 12 in all.
    ASSERT_EQ(c.vertices.size(), 18u);
    ASSERT_EQ(c.indices.size(), 36u);
    // The seam: both vertices share one position but carry u 0 and u 1, so the texture ends there
    // instead of running backwards across the last segment.
    EXPECT_EQ(c.vertices[1].x, c.vertices[n + 1].x);
    EXPECT_EQ(c.vertices[1].y, c.vertices[n + 1].y);
    EXPECT_EQ(c.vertices[1].u, 0.0f);
    EXPECT_EQ(c.vertices[n + 1].u, 1.0f);
    // h is the angle over pi: atan2(1, 1) / pi = 0.25.
    EXPECT_NEAR(c.vertices[1].v, 0.75f, 1e-6f);
    // Vertex n + 3 opens the bottom rim. The rims lie symmetrically about v 0.5: 0.5 + 0.25 above
    // and 0.5 - 0.25 below.
    EXPECT_NEAR(c.vertices[n + 3].v, 0.25f, 1e-6f);
    EXPECT_EQ((std::vector<uint16_t>(c.indices.begin(), c.indices.begin() + 3)), (std::vector<uint16_t>{0, 1, 2}));
    // The bottom cap follows the n top triangles, so it starts at index 9. Its centre is vertex n
    // + 2 = 5, and its rim runs in the opposite order to the top's because it faces the other way.
    EXPECT_EQ((std::vector<uint16_t>(c.indices.begin() + 9, c.indices.begin() + 12)),
              (std::vector<uint16_t>{5, 7, 6}));
    const Shape flat = ReadAndClose(GrBuildCylinderGeoset(centre, 1, 1, 1, 4));
    // Both rims at v 0.5 (vertex n + 2 is the bottom centre).
    for (uint32_t i = 1; i < flat.vertices.size(); ++i) {
        if (i != 4 + 2) {
            EXPECT_EQ(flat.vertices[i].v, 0.5f) << i;
        }
    }
}

TEST_F(BuildTest, DiscAndQuadLayouts)
{
    const uint32_t red = 0xFFFF0000u;
    HGrMaterial material = GrBuildSolidMaterial(&red);
    ASSERT_NE(material, nullptr);
    const float centre[3] = {0, 0, 1};
    HGrModel disc = GrBuildDiscModel(centre, 5, 2, 1, material);
    ASSERT_NE(disc, nullptr);
    const Shape d = Read(static_cast<CGrGeoset*>(GrModelGetPartGeometry(GrModelFromHandle(disc), 0)));
    // Unlike the cylinder, the disc has no repeated seam vertex: a centre and five on the ring.
    ASSERT_EQ(d.vertices.size(), 6u);
    ASSERT_EQ(d.indices.size(), 15u);
    // The modulo closes the fan: k = 0 gives 0, 2, 1 and the last, k = 4, gives 0, 1, 5.
    for (uint32_t k = 0; k < 5; ++k)
        EXPECT_EQ((std::vector<uint16_t>{d.indices[3 * k], d.indices[3 * k + 1], d.indices[3 * k + 2]}),
                  (std::vector<uint16_t>{0, static_cast<uint16_t>((k + 1) % 5 + 1), static_cast<uint16_t>(k + 1)}));
    EXPECT_NEAR(d.vertices[1].u, 1.0f, 1e-6f);
    EXPECT_NEAR(d.vertices[1].v, 0.5f, 1e-6f);
    EXPECT_NEAR(d.vertices[0].u, 0.5f, 1e-6f);
    HandleClose(disc);

    const float rect[4] = {0, 0, 4, 2};
    const Shape q = ReadAndClose(GrBuildQuadGeoset(rect, 0, 3));
    ASSERT_EQ(q.vertices.size(), 4u);
    EXPECT_EQ(q.indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    // Texture coordinates run from -1 to 1 here, not from 0 to 1.
    const float uv[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(q.vertices[i].u, uv[i][0]);
        EXPECT_EQ(q.vertices[i].v, uv[i][1]);
        EXPECT_EQ(q.vertices[i].z, 3.0f);
    }
    HGrModel quad = GrBuildQuadModel(rect, 1, 0, material);
    EXPECT_NE(quad, nullptr);
    HandleClose(quad);
    HandleClose(material);
}

TEST_F(BuildTest, PolygonIsAFlatFanWithSpannedTextureCoordinates)
{
    const uint32_t red = 0xFFFF0000u;
    HGrMaterial material = GrBuildSolidMaterial(&red);
    ASSERT_NE(material, nullptr);
    const float centre[3] = {10, -4, 2};
    const uint32_t n = 32;
    // The span is independent of the radius. 131.2625 / 184.368744 is about 0.712, so coordinates
    // may reach from about -0.21 to 1.21, outside the 0 to 1 range.
    const float radius = 131.2625f, span = 184.368744f;
    HGrModel polygon = GrBuildPolygonModel(centre, n, radius, span, material);
    ASSERT_NE(polygon, nullptr);
    const auto* const g = static_cast<CGrGeoset*>(GrModelGetPartGeometry(GrModelFromHandle(polygon), 0));
    ASSERT_EQ(g->vertices->vertexCount, n + 1);
    struct V {
        float x, y, z, u, v;
    };
    const auto* v = reinterpret_cast<const V*>(g->vertices->bytes.Data());
    // Five floats without a normal; the byte count proves the stride before any vertex is read
    // through the cast.
    ASSERT_EQ(g->vertices->bytes.count, (n + 1) * sizeof(V));
    EXPECT_EQ(v[0].u, 0.5f);
    EXPECT_EQ(v[0].v, 0.5f);
    std::ostringstream ring;
    for (uint32_t i = 1; i <= n; ++i) {
        EXPECT_EQ(v[i].z, 2.0f);
        EXPECT_NEAR(std::hypot(v[i].x - 10, v[i].y + 4), radius, 1e-3f);
        EXPECT_NEAR(v[i].u, 0.5f + (v[i].x - 10) / span, 1e-6f);
        // v falls as y rises, hence the minus sign where u has a plus. The y centre is -4, so y +
        // 4 is the offset from it.
        EXPECT_NEAR(v[i].v, 0.5f - (v[i].y + 4) / span, 1e-6f);
        ring << v[i].x << ' ' << v[i].y << '\n';
    }
    ASSERT_EQ(g->indices.count, 3 * n);
    for (uint32_t k = 0; k < n; ++k) EXPECT_EQ(g->indices[3 * k], 0);
    // shapely: the ring is a convex polygon of the regular polygon's area.
    const std::string out = KvRunPython(R"(
import sys, math
from shapely.geometry import Polygon
pts = [tuple(map(float, l.split())) for l in sys.stdin if l.strip()]
p = Polygon(pts)
n, r = len(pts), 131.2625
print(int(p.is_valid and abs(p.convex_hull.area - p.area) < 1e-6 and abs(p.area - n / 2 * r * r * math.sin(2 * math.pi / n)) < 1e-2 * p.area))
)",
                                        ring.str());
    // Just the first character is compared, as print adds a newline.
    EXPECT_EQ(out.substr(0, 1), "1");
    HandleClose(polygon);
    // Too few corners or a zero span return null here, whereas the cylinder asserts on n = 2.
    EXPECT_EQ(GrBuildPolygonModel(centre, 2, radius, span, material), nullptr);
    EXPECT_EQ(GrBuildPolygonModel(centre, 8, radius, 0.0f, material), nullptr);
    HandleClose(material);
}

TEST_F(BuildDeathTest, BadShapesAssert)
{
    // Only y is reversed: one bad axis is enough.
    const float lo[3] = {0, 0, 0}, hi[3] = {1, -1, 1};
    KV_EXPECT_ASSERTS("GrBuild\\.cpp", "ordered", GrBuildBoxGeoset(lo, hi));
    KV_EXPECT_ASSERTS("GrBuild\\.cpp", "n >= 3", GrBuildCylinderGeoset(lo, 0, 1, 1, 2));
    KV_EXPECT_ASSERTS("GrBuild\\.cpp", "resolves", GrBuildModelFromVertices(0, nullptr, 0, nullptr, nullptr));
}

TEST_F(BuildTest, SolidBlocksDecodeToTheColour)
{
    struct Case {
        uint32_t colour;
        ImgFormat format;
        uint8_t r, g, b, a;
    };
    // Colours are alpha, red, green, blue from the top byte down. Full and zero alpha both give
    // DXT1, and partial alpha needs DXT5. With zero alpha the red is lost: the block decodes to
    // transparent black.
    const Case cases[] = {
        {0xFFFF0000u, IMG_FORMAT_DXT1, 255, 0, 0, 255},
        {0x80FF0000u, IMG_FORMAT_DXT5, 255, 0, 0, 128},
        {0x00FF0000u, IMG_FORMAT_DXT1, 0, 0, 0, 0},
        {0xFF336699u, IMG_FORMAT_DXT1, 0x33, 0x66, 0x99, 255},
    };
    for (const Case& c : cases) {
        // Room for the larger format: a DXT5 block takes 16 bytes, a DXT1 block 8.
        uint8_t block[16];
        ASSERT_EQ(GrBuildSolidBlock(&c.colour, block), c.format) << std::hex << c.colour;
        const grtex::Bytes rgba = grtex::SquishRgba(block, c.format, 4, 4);
        for (uint32_t p = 0; p < 16; ++p) {
            // The tolerance covers the 5-6-5 endpoints: the five-bit level nearest to 0x33 (51) is
            // 6, which expands to 49. Alpha has to match exactly.
            EXPECT_NEAR(rgba[p * 4 + 0], c.r, 4) << std::hex << c.colour;
            EXPECT_NEAR(rgba[p * 4 + 1], c.g, 4) << std::hex << c.colour;
            EXPECT_NEAR(rgba[p * 4 + 2], c.b, 4) << std::hex << c.colour;
            EXPECT_EQ(rgba[p * 4 + 3], c.a) << std::hex << c.colour;
        }
        HGrTexture texture = GrBuildSolidTextureEx(&c.colour, 0);
        ImgSize size = {};
        uint32_t levels = 0, flags = 0, bits = 0;
        // Starts at a format that no case expects, so a query that wrote nothing would fail.
        ImgFormat format = IMG_FORMAT_NONE;
        DdiTextureGetInfo(grtex::IdOf(texture), &size, &levels, &flags);
        DdiTextureGetFormat(grtex::IdOf(texture), 0, &format, &bits);
        // A full chain for 4 x 4: sizes 4, 2 and 1.
        EXPECT_EQ(levels, 3u);
        EXPECT_EQ(size.width, 4u);
        EXPECT_EQ(format, c.format);
        HandleClose(texture);
    }
    const uint32_t blue = 0xFF0000FFu;
    HGrTextureCube cube = GrBuildSolidTextureCube(&blue, 0);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(GrTextureGetKind(GrTextureGetRef(cube)), GR_TEX_KIND_CUBE);
    HandleClose(cube);
}

}  // namespace
