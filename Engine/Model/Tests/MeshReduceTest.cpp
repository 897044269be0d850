// Mesh adjacency (welding, raw and welded neighbours, coincident groups) and
// the edge-collapse reduction: its invariants on small meshes, and its first
// collapse against a numpy model of the quadric and texture costs
// (mesh_reduce_oracle.py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Model/MeshReduce.h"
#include "TestSupport/KvTest.h"

namespace {

// Vertices of position and, with tex, one texture set (engine formats 0x001
// and 0x101).
struct MrMesh {
    bool tex = false;
    std::vector<float> data;
    std::vector<uint16_t> indices;

    uint32_t Format() const { return tex ? 0x101u : 0x001u; }
    uint32_t Size() const { return tex ? 20u : 12u; }
    uint32_t Count() const { return static_cast<uint32_t>(data.size() / (tex ? 5 : 3)); }
    uint16_t Add(float x, float y, float z, float u = 0, float v = 0)
    {
        data.insert(data.end(), {x, y, z});
        if (tex)
            data.insert(data.end(), {u, v});
        return static_cast<uint16_t>(Count() - 1);
    }
    void Tri(uint16_t a, uint16_t b, uint16_t c) { indices.insert(indices.end(), {a, b, c}); }
    void Adjacency(MeshAdjacency* adj, float tolerance = 0.1f) const
    {
        MeshReduceBuildAdjacency(Size(), Count(), data.data(), static_cast<uint32_t>(indices.size()),
                                 indices.data(), tolerance, adj);
    }
    std::vector<uint16_t> Threshold(float threshold, const std::vector<uint16_t>& protectedList = {}) const
    {
        MeshAdjacency adj;
        Adjacency(&adj);
        TArray<uint16_t> out;
        MeshReduceToThreshold(Format(), Count(), data.data(), static_cast<uint32_t>(indices.size()), indices.data(),
                              static_cast<uint32_t>(protectedList.size()), protectedList.data(), &adj, threshold,
                              100.0f, 100.0f, &out);
        return std::vector<uint16_t>(out.begin(), out.end());
    }
    std::vector<uint16_t> ByCount(uint32_t e, const std::vector<uint16_t>& protectedList = {}) const
    {
        MeshAdjacency adj;
        Adjacency(&adj);
        TArray<uint16_t> out;
        MeshReduceByCount(Format(), Count(), data.data(), static_cast<uint32_t>(indices.size()), indices.data(),
                          static_cast<uint32_t>(protectedList.size()), protectedList.data(), &adj, e, 100.0f,
                          100.0f, &out);
        return std::vector<uint16_t>(out.begin(), out.end());
    }
};

std::set<uint16_t> MrUsed(const std::vector<uint16_t>& indices)
{
    return std::set<uint16_t>(indices.begin(), indices.end());
}

// A unit cube of 8 corners, closed and outward-wound, with its top face
// (z = 1) split into a fan around a centre vertex (index 8).
MrMesh MrCubeWithFlatCentre()
{
    MrMesh m;
    for (int i = 0; i < 8; ++i)
        m.Add(static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1), static_cast<float>((i >> 2) & 1));
    const uint16_t centre = m.Add(0.5f, 0.5f, 1.0f);
    // Bottom (z = 0, normal -z), sides, top fan (normal +z).
    m.Tri(0, 2, 3), m.Tri(0, 3, 1);
    m.Tri(0, 1, 5), m.Tri(0, 5, 4);
    m.Tri(1, 3, 7), m.Tri(1, 7, 5);
    m.Tri(3, 2, 6), m.Tri(3, 6, 7);
    m.Tri(2, 0, 4), m.Tri(2, 4, 6);
    m.Tri(4, 5, centre), m.Tri(5, 7, centre), m.Tri(7, 6, centre), m.Tri(6, 4, centre);
    return m;
}

// An n x n grid of vertices in the xy plane with heights from bump (quads
// split along one diagonal), optionally with texture coordinates x/n, y/n.
MrMesh MrGrid(int n, bool tex, float bump, uint32_t seed)
{
    MrMesh m;
    m.tex = tex;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> jitter(-1.0f, 1.0f);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            m.Add(static_cast<float>(x) + 0.1f * jitter(rng), static_cast<float>(y) + 0.1f * jitter(rng),
                  bump * jitter(rng), static_cast<float>(x) / n, static_cast<float>(y) / n);
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const uint16_t a = static_cast<uint16_t>(y * n + x), b = static_cast<uint16_t>(a + 1);
            const uint16_t c = static_cast<uint16_t>(a + n), d = static_cast<uint16_t>(c + 1);
            m.Tri(a, b, d);
            m.Tri(a, d, c);
        }
    return m;
}

std::string MrPython(const std::string& script, const std::string& input)
{
    const std::string path = testing::TempDir() + "/mesh_reduce_oracle.in";
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(input.data(), 1, input.size(), f);
    fclose(f);
    const std::string command = "python3 " + std::string(KV_SOURCE_DIR) + "/Engine/Model/Tests/" + script + " < " + path;
    std::string out;
    EXPECT_EQ(KvRunCommand(command, &out), 0);
    return out;
}

}  // namespace

TEST(MeshReduce, WeldingGroupsNearVerticesInJoiningOrder) {
    MrMesh m;
    m.Add(0, 0, 0);          // 0
    m.Add(0.05f, 0, 0);      // 1: within 0.1 of 0
    m.Add(0.3f, 0, 0);       // 2: alone
    m.Add(0, 0.0f, 0.08f);   // 3: within 0.1 of 0's node position
    m.Add(0.3f, 0.2f, 0);    // 4
    m.Tri(0, 2, 4);
    m.Tri(1, 4, 2);
    m.Tri(3, 2, 4);
    MeshAdjacency adj;
    m.Adjacency(&adj);
    // One group: the node of vertex 0 with members in reverse order of joining.
    const std::vector<uint16_t> groups(adj.groups.begin(), adj.groups.end());
    EXPECT_EQ(groups, (std::vector<uint16_t>{3, 3, 1, 0}));
    // With tolerance 0.01 nothing is welded.
    MeshAdjacency tight;
    m.Adjacency(&tight, 0.01f);
    EXPECT_EQ(tight.groups.Count(), 0u);
}

TEST(MeshReduce, NeighboursRawAcrossEdgesWeldedAcrossSeams) {
    // A quad split along 1-2, once sharing the diagonal's vertices and once
    // with the second triangle on copies of them (a texture seam).
    for (const bool seam : {false, true}) {
        MrMesh m;
        m.tex = true;
        m.Add(0, 0, 0, 0, 0);
        m.Add(1, 0, 0, 1, 0);
        m.Add(0, 1, 0, 0, 1);
        m.Add(1, 1, 0, 1, 1);
        uint16_t b = 1, c = 2;
        if (seam) {
            b = m.Add(1, 0, 0, 0.5f, 0);
            c = m.Add(0, 1, 0, 0, 0.5f);
        }
        m.Tri(0, 1, 2);
        m.Tri(c, b, 3);
        MeshAdjacency adj;
        m.Adjacency(&adj);
        // Corner 1 of triangle 0 is its edge 1 -> 2; triangle 1 holds 2 -> 1
        // (by position), as its corner 0.
        EXPECT_EQ(adj.welded[1], 1);
        EXPECT_EQ(adj.welded[3], 0);
        EXPECT_EQ(adj.raw[1], seam ? -1 : 1);
        EXPECT_EQ(adj.raw[3], seam ? -1 : 0);
        EXPECT_EQ(adj.raw[0], -1);
        EXPECT_EQ(adj.welded[0], -1);
        EXPECT_EQ(adj.groups.Count(), seam ? 6u : 0u);
    }
}

TEST(MeshReduce, NonManifoldInputIsReported) {
    MrMesh m;
    for (int i = 0; i < 4; ++i)
        m.Add(static_cast<float>(i % 2), static_cast<float>(i / 2), static_cast<float>(i == 3));
    m.Tri(0, 1, 2);
    MeshAdjacency adj;
    EXPECT_EQ(MeshReduceBuildAdjacency(12, 4, m.data.data(), 3, m.indices.data(), 0.1f, &adj), 0);
    m.Tri(0, 1, 3);   // the directed edge 0 -> 1 a second time
    EXPECT_EQ(MeshReduceBuildAdjacency(12, 4, m.data.data(), 6, m.indices.data(), 0.1f, &adj), 1);
}

TEST(MeshReduce, NothingCollapsesWhenNothingMay) {
    // A quad with threshold 0: the cheapest cost 0 is not below 0.
    MrMesh quad;
    quad.Add(0, 0, 0), quad.Add(1, 0, 0), quad.Add(0, 1, 0), quad.Add(1, 1, 0);
    quad.Tri(0, 1, 3), quad.Tri(0, 3, 2);
    EXPECT_EQ(quad.Threshold(0.0f), quad.indices);
    // Every vertex protected: nothing, even with no threshold to speak of.
    const MrMesh grid = MrGrid(4, true, 0.3f, 5);
    std::vector<uint16_t> all(grid.Count());
    for (uint16_t i = 0; i < all.size(); ++i)
        all[i] = i;
    EXPECT_EQ(grid.Threshold(1e30f, all), grid.indices);
    EXPECT_EQ(grid.ByCount(0, all), grid.indices);
    // A triangle whose corners lie within the welding tolerance survives welding.
    MrMesh tiny;
    tiny.Add(0, 0, 0), tiny.Add(0.01f, 0, 0), tiny.Add(0, 0.01f, 0);
    tiny.Tri(0, 1, 2);
    EXPECT_EQ(tiny.Threshold(0.0f), tiny.indices);
}

TEST(MeshReduce, FlatRegionGoesFirstOnAClosedMesh) {
    const MrMesh cube = MrCubeWithFlatCentre();
    MeshAdjacency adj;
    cube.Adjacency(&adj);
    for (uint32_t i = 0; i < adj.welded.Count(); ++i)
        EXPECT_GE(adj.welded[i], 0) << "closed mesh: no border at corner " << i;
    // One collapse ((14 - 12) >> 1): the centre, at cost 0, onto a corner.
    const std::vector<uint16_t> one = cube.ByCount(12);
    EXPECT_EQ(one.size(), cube.indices.size() - 6);
    EXPECT_EQ(MrUsed(one).count(8), 0u);
    EXPECT_EQ(MrUsed(one).size(), 8u);
    // The threshold loop at a tiny threshold takes only the flat centre.
    const std::vector<uint16_t> flat = cube.Threshold(1e-6f);
    EXPECT_EQ(MrUsed(flat).count(8), 0u);
    EXPECT_EQ(MrUsed(flat).size(), 8u);
}

TEST(MeshReduce, CountLoopLimitAndOutputInvariants) {
    const MrMesh grid = MrGrid(6, true, 0.05f, 9);
    const uint32_t triangles = static_cast<uint32_t>(grid.indices.size() / 3);
    // The border ring is protected.
    std::vector<uint16_t> ring;
    for (uint16_t v = 0; v < grid.Count(); ++v) {
        const int x = v % 6, y = v / 6;
        if (x == 0 || y == 0 || x == 5 || y == 5)
            ring.push_back(v);
    }
    for (const uint32_t e : {triangles, triangles - 2, triangles - 6, triangles - 13, 0u}) {
        const std::vector<uint16_t> out = grid.ByCount(e, ring);
        ASSERT_EQ(out.size() % 3, 0u);
        ASSERT_LE(out.size(), grid.indices.size());
        const std::set<uint16_t> used = MrUsed(out);
        for (const uint16_t v : used)
            EXPECT_LT(v, grid.Count());
        for (const uint16_t v : ring)
            EXPECT_EQ(used.count(v), 1u) << "protected vertex " << v << " gone, e = " << e;
        // Without coincident vertices each collapse removes exactly one vertex.
        const uint32_t collapses = grid.Count() - static_cast<uint32_t>(used.size());
        const uint32_t limit = (triangles - e) >> 1;
        EXPECT_LE(collapses, limit) << "e = " << e;
        if (limit <= 16) {   // the 16 inner vertices can all go
            EXPECT_EQ(collapses, limit) << "e = " << e;
        }
        // Surviving triangles keep their input order and are never degenerate.
        for (size_t t = 0; t < out.size(); t += 3)
            EXPECT_TRUE(out[t] != out[t + 1] && out[t + 1] != out[t + 2] && out[t] != out[t + 2]);
    }
}

TEST(MeshReduce, DuplicateTrianglesShareAFaceAndBothStay) {
    MrMesh m = MrCubeWithFlatCentre();
    m.Tri(0, 2, 3);   // a copy of the first bottom triangle
    const std::vector<uint16_t> kept = m.Threshold(0.0f);
    EXPECT_EQ(kept, m.indices);
    const std::vector<uint16_t> out = m.Threshold(1e-6f);   // only the top centre collapses
    size_t copies = 0;
    for (size_t t = 0; t < out.size(); t += 3)
        copies += out[t] == 0 && out[t + 1] == 2 && out[t + 2] == 3;
    EXPECT_EQ(copies, 2u);
}

TEST(MeshReduce, CoincidentVerticesCollapseTogether) {
    // A 3 x 3 grid with its middle column duplicated: the left copies have
    // u = 1, the right copies u = 0 (a texture seam). Everything but the two
    // centre copies is protected, so the one collapse takes both.
    MrMesh m;
    m.tex = true;
    uint16_t left[3], right[3], outerL[3], outerR[3];
    for (int y = 0; y < 3; ++y) {
        outerL[y] = m.Add(0, static_cast<float>(y), 0, 0.5f, y / 2.0f);
        left[y] = m.Add(1, static_cast<float>(y), 0, 1.0f, y / 2.0f);
        right[y] = m.Add(1, static_cast<float>(y), 0, 0.0f, y / 2.0f);
        outerR[y] = m.Add(2, static_cast<float>(y), 0, 0.5f, y / 2.0f);
    }
    for (int y = 0; y < 2; ++y) {
        m.Tri(outerL[y], left[y], left[y + 1]), m.Tri(outerL[y], left[y + 1], outerL[y + 1]);
        m.Tri(right[y], outerR[y], outerR[y + 1]), m.Tri(right[y], outerR[y + 1], right[y + 1]);
    }
    MeshAdjacency adj;
    m.Adjacency(&adj);
    EXPECT_EQ(adj.groups.Count(), 9u);   // three pairs
    std::vector<uint16_t> protectedList;
    for (uint16_t v = 0; v < m.Count(); ++v)
        if (v != left[1] && v != right[1])
            protectedList.push_back(v);
    const std::vector<uint16_t> out = m.ByCount(8 - 2, protectedList);   // ((8 - 6) >> 1) = 1 collapse
    const std::set<uint16_t> used = MrUsed(out);
    EXPECT_EQ(used.count(left[1]), 0u);
    EXPECT_EQ(used.count(right[1]), 0u);
    // The seam edge borders one triangle on each side: one goes from each.
    EXPECT_EQ(out.size(), 6u * 3) << testing::PrintToString(out);
    // Each side's triangles still use only that side's copies.
    for (size_t t = 0; t < out.size(); t += 3) {
        bool hasLeft = false, hasRight = false;
        for (int k = 0; k < 3; ++k) {
            for (int y = 0; y < 3; ++y) {
                hasLeft |= out[t + k] == left[y] || out[t + k] == outerL[y];
                hasRight |= out[t + k] == right[y] || out[t + k] == outerR[y];
            }
        }
        EXPECT_NE(hasLeft, hasRight);
    }
}

TEST(MeshReduce, FirstCollapseMatchesTheNumpyCostModel) {
    struct Fixture {
        MrMesh mesh;
        std::vector<uint16_t> protectedList;
    };
    std::vector<Fixture> fixtures;
    fixtures.push_back({MrGrid(3, true, 0.4f, 21), {}});            // open, textured, borders
    fixtures.push_back({MrGrid(4, false, 0.3f, 22), {5}});          // untextured, one protected
    MrMesh octa;                                                      // closed, bumped octahedron
    const float r[6] = {1.0f, 1.13f, 0.91f, 1.07f, 0.97f, 1.21f};
    octa.Add(r[0], 0, 0), octa.Add(-r[1], 0, 0), octa.Add(0, r[2], 0);
    octa.Add(0, -r[3], 0), octa.Add(0, 0, r[4]), octa.Add(0, 0, -r[5]);
    octa.Tri(0, 2, 4), octa.Tri(2, 1, 4), octa.Tri(1, 3, 4), octa.Tri(3, 0, 4);
    octa.Tri(2, 0, 5), octa.Tri(1, 2, 5), octa.Tri(3, 1, 5), octa.Tri(0, 3, 5);
    fixtures.push_back({octa, {}});
    for (const Fixture& f : fixtures) {
        const MrMesh& m = f.mesh;
        std::ostringstream in;
        in.precision(9);
        in << m.Count() << " " << m.indices.size() / 3 << " " << (m.tex ? 1 : 0) << " 100\n";
        for (uint32_t v = 0; v < m.Count(); ++v) {
            for (uint32_t k = 0; k < (m.tex ? 5u : 3u); ++k)
                in << m.data[v * (m.tex ? 5 : 3) + k] << " ";
            in << "\n";
        }
        for (size_t t = 0; t < m.indices.size(); t += 3)
            in << m.indices[t] << " " << m.indices[t + 1] << " " << m.indices[t + 2] << "\n";
        for (const uint16_t p : f.protectedList)
            in << p << " ";
        in << "\n";
        std::istringstream out(MrPython("mesh_reduce_oracle.py", in.str()));
        uint32_t v1, v2, removed;
        double cost;
        out >> v1 >> v2 >> removed >> cost;
        ASSERT_TRUE(out) << in.str();
        ASSERT_GT(cost, 0.0);
        SCOPED_TRACE("edge " + std::to_string(v1) + "-" + std::to_string(v2) + " removes " +
                     std::to_string(removed) + " at " + std::to_string(cost));
        // Just below the cost nothing collapses; just above, the removed
        // end is gone and the kept end stays.
        EXPECT_EQ(m.Threshold(static_cast<float>(cost * (1 - 1e-4)), f.protectedList), m.indices);
        const std::vector<uint16_t> after = m.ByCount(static_cast<uint32_t>(m.indices.size() / 3 - 2),
                                                      f.protectedList);
        const std::set<uint16_t> used = MrUsed(after);
        EXPECT_EQ(used.count(static_cast<uint16_t>(removed)), 0u);
        EXPECT_EQ(used.count(static_cast<uint16_t>(removed == v1 ? v2 : v1)), 1u);
        EXPECT_EQ(used.size(), m.Count() - 1);
        EXPECT_NE(m.Threshold(static_cast<float>(cost * (1 + 1e-4)), f.protectedList), m.indices);
    }
}

TEST(MeshReduce, EdgesInsideOneCoincidentGroupCollapseCleanly) {
    // Three corners within the welding tolerance form one group; edges
    // between them join members of the same group. Reduced without limit,
    // the output stays made of input vertices and whole triangles.
    MrMesh m;
    m.tex = true;
    m.Add(0, 0, 0, 0, 0), m.Add(0.01f, 0, 0, 0.3f, 0), m.Add(0, 0.01f, 0, 0, 0.3f);
    m.Add(2, 0, 0, 1, 0), m.Add(0, 2, 0, 0, 1), m.Add(2, 2, 0.5f, 1, 1);
    m.Tri(0, 1, 2), m.Tri(1, 3, 2), m.Tri(2, 3, 4), m.Tri(4, 3, 5);
    for (const std::vector<uint16_t>& out : {m.Threshold(1e30f), m.ByCount(0)}) {
        ASSERT_EQ(out.size() % 3, 0u);
        ASSERT_LT(out.size(), m.indices.size());
        for (size_t t = 0; t < out.size(); t += 3) {
            EXPECT_TRUE(out[t] != out[t + 1] && out[t + 1] != out[t + 2] && out[t] != out[t + 2]);
            for (int k = 0; k < 3; ++k)
                EXPECT_LT(out[t + k], m.Count());
        }
    }
}
