// Cloth unpacking: constraints (edges, bending pairs, no locked pairs, exact
// rest lengths), validation of the reduced mesh, the hidden-vertex binding,
// records without a reduced mesh, records whose counts run past the
// section, random and mutated sections, and records packed by
// Tools/MdlPack.py read back by its own reader (cloth_oracle.py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Model/MdlCloth.h"
#include "TestSupport/KvTest.h"

namespace {

// Tests the cloth unpacker on records built in memory. ClothRecord::Bytes writes one packed
// record, ClothSection joins records and makes the 8-byte section head, MdlBloatCloth unpacks the
// two into one buffer, and ClothReadHead picks the fields of an unpacked record out by byte
// offset. Other tests call the constraint, validation and reduction steps directly on the same
// grids. Log lines arrive in the shared g_clothLog while a ClothLog is alive, so one must be
// created before the call whose messages are checked, and two must not overlap.
std::mutex g_clothLogLock;
std::vector<std::string> g_clothLog;

// Stores a line as the level, a space and the text, which is the form the tests compare, such as
// "2 Cloth edge (3, 5) ...". Characters from 128 up become '?'.
void ClothLogSink(int32_t level, const char16_t* text)
{
    std::string line = std::to_string(level) + " ";
    for (const char16_t* p = text; *p; ++p)
        line.push_back(*p < 128 ? static_cast<char>(*p) : '?');
    std::lock_guard<std::mutex> lock(g_clothLogLock);
    g_clothLog.push_back(line);
}

class ClothLog {
public:
    ClothLog()
    {
        // Emptied before the sink is added, so lines from an earlier test cannot appear in this
        // one.
        g_clothLog.clear();
        LogAddSink(ClothLogSink);
    }
    ~ClothLog() { LogRemoveSink(ClothLogSink); }
    // Returns a copy taken under the lock, so the caller's list does not change when more lines
    // are logged.
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(g_clothLogLock);
        return g_clothLog;
    }
};

// A packed cloth record built field by field.
struct ClothRecord {
    uint8_t flags = 0, bending = 0, sets = 0;
    // The locked vertices are the first ones by number: 3 means vertices 0, 1 and 2.
    uint32_t locked = 0;
    std::vector<float> vertices;   // 3 + 2 sets floats each
    std::vector<uint16_t> indices;
    // One word for each locked vertex. Bytes writes no count for them, so a test that changes
    // locked must resize this too.
    std::vector<uint32_t> words;
    // A vertex number and a byte value, 3 bytes together in the packed record.
    std::vector<std::pair<uint16_t, uint8_t>> weights;

    // Derived from the floats, so sets must be right first: 45 floats with one set are 45 / 5 = 9
    // vertices.
    uint32_t Count() const { return static_cast<uint32_t>(vertices.size() / (3 + 2 * sets)); }
    // Writes a 31-byte head, then the words, vertices, indices and weights with no padding between
    // them. A 3 x 3 grid with one set takes 31 + 12 + 180 + 48 = 271 bytes.
    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> b;
        auto put = [&](const void* p, size_t n) {
            b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        };
        const uint32_t zero = 0, ni = static_cast<uint32_t>(indices.size());
        // The counts of vertices, locked vertices and weights are 16 bits wide in the record, so a
        // test mesh must stay below 65536 of each.
        const uint16_t nv = static_cast<uint16_t>(Count()), lockedCount = static_cast<uint16_t>(locked);
        const uint16_t d = static_cast<uint16_t>(weights.size());
        const uint8_t zeroByte = 0;
        // The order of these calls is the file layout. Three 4-byte zeros put the flags at byte
        // 12, and the fields after them fall on unaligned offsets, which is why the head is not
        // written as a struct.
        put(&zero, 4), put(&zero, 4), put(&zero, 4), put(&flags, 1), put(&zero, 4), put(&zeroByte, 1);
        put(&bending, 1), put(&sets, 1), put(&nv, 2), put(&ni, 4), put(&lockedCount, 2), put(&zeroByte, 1);
        put(&d, 2);
        put(words.data(), 4 * words.size());
        put(vertices.data(), 4 * vertices.size());
        put(indices.data(), 2 * indices.size());
        // Written member by member, because the pair may hold a padding byte that the packed form
        // does not have.
        for (const auto& w : weights)
            put(&w.first, 2), put(&w.second, 1);
        return b;
    }
};

// A cols x rows grid (spacing 1, flat in z = 0) whose first row is locked.
ClothRecord ClothGrid(int cols, int rows, uint8_t sets)
{
    ClothRecord r;
    r.sets = sets;
    // Row y = 0 is numbered first, so its vertices are 0 to cols - 1, as the locked ones must be.
    r.locked = static_cast<uint32_t>(cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            r.vertices.insert(r.vertices.end(), {static_cast<float>(x), static_cast<float>(y), 0.0f});
            // Coordinates run from 0 to 1 across the grid; the divisions need at least two columns
            // and two rows.
            for (int s = 0; s < sets; ++s)
                r.vertices.insert(r.vertices.end(), {x / float(cols - 1), y / float(rows - 1)});
        }
    // Each cell gives two triangles sharing the diagonal a-d. The first cell of a 3-column grid
    // has a = 0, b = 1, c = 3, d = 4 and yields 0, 1, 4 and 0, 4, 3.
    for (int y = 0; y + 1 < rows; ++y)
        for (int x = 0; x + 1 < cols; ++x) {
            const uint16_t a = static_cast<uint16_t>(y * cols + x), b = static_cast<uint16_t>(a + 1);
            const uint16_t c = static_cast<uint16_t>(a + cols), d = static_cast<uint16_t>(c + 1);
            r.indices.insert(r.indices.end(), {a, b, d, a, d, c});
        }
    r.words.assign(r.locked, 0);
    return r;
}

// Returns the records' bytes and puts the head apart, since MdlBloatCloth takes them as two
// pointers.
std::vector<uint8_t> ClothSection(const std::vector<ClothRecord>& records, std::vector<uint8_t>* head)
{
    std::vector<uint8_t> body;
    for (const ClothRecord& r : records) {
        const std::vector<uint8_t> b = r.Bytes();
        body.insert(body.end(), b.begin(), b.end());
    }
    // Body size in bytes, then the number of records. Tests overwrite bytes 0 to 3 or 4 to 7 of
    // the head to announce something false.
    const uint32_t h[2] = {static_cast<uint32_t>(body.size()), static_cast<uint32_t>(records.size())};
    head->assign(reinterpret_cast<const uint8_t*>(h), reinterpret_cast<const uint8_t*>(h) + 8);
    return body;
}

// The fields of an unpacked record's head.
struct ClothHead {
    uint8_t flags;
    uint32_t nv, ni, locked, weights, f, g, reducedNv, reducedNi;
};

// Expects the start of the record, which for the first one is 8 bytes into the output, after the
// section's head. The fields are copied with memcpy because offsets such as 22 are not aligned for
// 32-bit reads.
ClothHead ClothReadHead(const uint8_t* r)
{
    ClothHead h;
    // Holds the 16-bit fields on their way to 32-bit members; copying two bytes straight into a
    // member would leave its other half unset.
    uint16_t u16;
    h.flags = r[12];
    std::memcpy(&u16, r + 20, 2), h.nv = u16;
    std::memcpy(&h.ni, r + 22, 4);
    std::memcpy(&h.locked, r + 26, 4);
    std::memcpy(&u16, r + 34, 2), h.weights = u16;
    std::memcpy(&u16, r + 36, 2), h.f = u16;
    std::memcpy(&u16, r + 38, 2), h.g = u16;
    std::memcpy(&u16, r + 40, 2), h.reducedNv = u16;
    std::memcpy(&h.reducedNi, r + 42, 4);
    return h;
}

// Builds the adjacency first, because the constraint step takes it and must see the same vertices
// and indices. Both outputs are replaced, so a test can reuse its vectors; pairs gets two entries
// for each rest length.
void ClothConstraintsOf(const ClothRecord& r, std::vector<uint16_t>* pairs, std::vector<float>* rest)
{
    MeshAdjacency adj;
    // Vertex size in bytes: a 12-byte position and 8 bytes per set, so 20 with one set.
    const uint32_t size = 12 + 8 * r.sets;
    MeshReduceBuildAdjacency(size, r.Count(), r.vertices.data(), static_cast<uint32_t>(r.indices.size()),
                             r.indices.data(), 0.1f, &adj);
    TArray<uint16_t> p;
    TArray<float> l;
    MdlClothConstraints(r.Count(), size, r.vertices.data(), static_cast<uint32_t>(r.indices.size()),
                        r.indices.data(), r.locked, &adj, r.bending != 0, &p, &l);
    pairs->assign(p.begin(), p.end());
    rest->assign(l.begin(), l.end());
}

}  // namespace

TEST(MdlCloth, ConstraintsEdgesBendingAndLockedPairs) {
    // Two triangles (0, 1, 2) and (2, 1, 3) sharing edge 1-2; vertex 0 and 1 locked.
    ClothRecord r;
    r.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1.5f, 1.25f, 0.5f};
    r.indices = {0, 1, 2, 2, 1, 3};
    r.locked = 2;
    std::vector<uint16_t> pairs;
    std::vector<float> rest;
    ClothConstraintsOf(r, &pairs, &rest);
    // Edges in order of first use, the locked pair (0, 1) left out.
    EXPECT_EQ(pairs, (std::vector<uint16_t>{1, 2, 0, 2, 1, 3, 2, 3}));
    r.bending = 1;
    ClothConstraintsOf(r, &pairs, &rest);
    // The far vertices 0 and 3 of the two triangles: one more pair, after
    // the first triangle's edges.
    EXPECT_EQ(pairs, (std::vector<uint16_t>{1, 2, 0, 2, 0, 3, 1, 3, 2, 3}));
    // Ten entries in pairs make five constraints, hence five lengths.
    ASSERT_EQ(rest.size(), 5u);
    const float* v = r.vertices.data();
    for (size_t k = 0; k < rest.size(); ++k) {
        const float* a = v + 3 * pairs[2 * k];
        const float* b = v + 3 * pairs[2 * k + 1];
        // Squares and sum are taken in double and rounded to float once. The comparison below is
        // exact, so an unpacker that rounds in another order could fail in the last bit.
        const double d = std::sqrt(double(a[0] - b[0]) * (a[0] - b[0]) + double(a[1] - b[1]) * (a[1] - b[1]) +
                                   double(a[2] - b[2]) * (a[2] - b[2]));
        EXPECT_EQ(rest[k], static_cast<float>(d)) << k;
    }
    // The same two triangles meeting across a texture seam (copies of 1 and
    // 2 at the same positions): no bending pair.
    r.vertices.insert(r.vertices.end(), {1, 0, 0, 0, 1, 0});
    // Vertices 4 and 5 copy 1 and 2. Edge 4-5 still becomes a constraint although 1 is locked,
    // because being locked goes by number, not by position.
    r.indices = {0, 1, 2, 5, 4, 3};
    ClothConstraintsOf(r, &pairs, &rest);
    EXPECT_EQ(pairs, (std::vector<uint16_t>{1, 2, 0, 2, 4, 5, 3, 4, 3, 5}));
}

TEST(MdlCloth, ValidateNeedsEveryEdgeReachableFromALockedVertex) {
    ClothLog log;
    // Vertex 0 is locked, and the second triangle is reached through the edge 1-2 it shares with
    // the first.
    const uint16_t strip[] = {0, 1, 2, 2, 1, 3};
    EXPECT_EQ(MdlClothValidate(4, 6, strip, 1), 1);
    // Rejected in turn: no indices, a count that is not a multiple of three, and no locked vertex.
    EXPECT_EQ(MdlClothValidate(4, 0, strip, 1), 0);
    EXPECT_EQ(MdlClothValidate(4, 5, strip, 1), 0);
    EXPECT_EQ(MdlClothValidate(4, 6, strip, 0), 0);
    // Vertex 0 is locked but belongs to no triangle, so no edge can be reached from it. This
    // refusal and the ones before it log nothing.
    const uint16_t unusedLocked[] = {1, 2, 3};
    EXPECT_EQ(MdlClothValidate(4, 3, unusedLocked, 1), 0);
    EXPECT_TRUE(log.Lines().empty());
    // A second island of free vertices: its first edge is named.
    const uint16_t islands[] = {0, 1, 2, 3, 5, 4};
    EXPECT_EQ(MdlClothValidate(6, 6, islands, 1), 0);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"2 Cloth edge (3, 5) is not connected to a locked vertex."}));
}

TEST(MdlCloth, RecordWithoutAReducedMesh) {
    ClothRecord r = ClothGrid(3, 2, 1);
    r.locked = r.Count();   // every vertex locked
    // Resized along with locked, which rose from 3 to 6.
    r.words.assign(r.locked, 7);
    std::vector<uint8_t> head;
    const std::vector<uint8_t> body = ClothSection({r}, &head);
    TArray<uint8_t> out;
    ASSERT_EQ(MdlBloatCloth(head.data(), body.data(), &out), 1);
    const ClothHead h = ClothReadHead(out.Data() + 8);
    EXPECT_TRUE(h.flags & MDL_CLOTH_NO_REDUCED);
    EXPECT_EQ(h.nv, 6u);
    EXPECT_EQ(h.g, 0u);
    EXPECT_EQ(h.reducedNi, 0u);
    EXPECT_EQ(h.f, 0u);   // every pair is locked-locked
    uint32_t size;
    std::memcpy(&size, out.Data(), 4);
    // The stored size leaves out the section's own 8-byte head.
    EXPECT_EQ(size, out.Count() - 8);
    // Vertices and indices are copied unchanged.
    const uint32_t verticesAt = 8 + MDL_CLOTH_UNPACKED_HEAD + 4 * r.locked;
    EXPECT_EQ(std::memcmp(out.Data() + verticesAt, r.vertices.data(), 4 * r.vertices.size()), 0);
    EXPECT_EQ(std::memcmp(out.Data() + verticesAt + 4 * r.vertices.size(), r.indices.data(), 2 * r.indices.size()), 0);
}

// Calls the reduction directly, so that its renumbering and weights can be checked before they are
// packed into a record.
TEST(MdlCloth, ReducedMeshBindsHiddenVerticesOnItsTriangles) {
    const ClothRecord r = ClothGrid(7, 5, 1);
    const uint32_t size = 20;
    MeshAdjacency adj;
    MeshReduceBuildAdjacency(size, r.Count(), r.vertices.data(), static_cast<uint32_t>(r.indices.size()),
                             r.indices.data(), 0.1f, &adj);
    uint32_t reducedCount = 0;
    TArray<uint8_t> vertices;
    TArray<uint16_t> full, reduced, renumber, triangles;
    TArray<float> weights;
    MdlClothReduce(r.Count(), size, 0x101, r.vertices.data(), static_cast<uint32_t>(r.indices.size()),
                   r.indices.data(), r.locked, &adj, &reducedCount, &vertices, &full, &reduced, &renumber, &weights,
                   &triangles);
    // If nothing were dropped, the loop over hidden vertices would run zero times and prove
    // nothing.
    ASSERT_LT(reducedCount, r.Count()) << "the reduction dropped no vertex";
    ASSERT_LT(reduced.Count(), r.indices.size());
    // Locked vertices keep their numbers; the renumbering is a permutation.
    std::vector<bool> seen(r.Count(), false);
    for (uint32_t v = 0; v < r.Count(); ++v) {
        if (v < r.locked) {
            EXPECT_EQ(renumber[v], v);
        }
        // Stops the test on a number out of range, because it is used as an index into seen on the
        // next line.
        ASSERT_LT(renumber[v], r.Count());
        EXPECT_FALSE(seen[renumber[v]]);
        seen[renumber[v]] = true;
        // The vertex must have moved whole to its new place: 5 floats, 20 bytes.
        EXPECT_EQ(std::memcmp(vertices.Data() + size * renumber[v], &r.vertices[5 * v], size), 0);
    }
    // The full triangle list keeps its order and changes just the numbers.
    for (uint32_t i = 0; i < full.Count(); ++i)
        EXPECT_EQ(full[i], renumber[r.indices[i]]);
    uint32_t largest = 0;
    for (const uint16_t v : reduced)
        largest = std::max<uint32_t>(largest, v + 1u);
    // Vertices the reduced mesh uses come first, so its count is its highest index plus one and
    // the hidden vertices follow from there.
    EXPECT_EQ(reducedCount, largest);
    // Each hidden vertex lies in the plane z = 0 inside the reduced mesh: its
    // weights sum to 1 and reproduce it.
    ASSERT_EQ(weights.Count(), 3 * (r.Count() - reducedCount));
    // Entry h describes vertex reducedCount + h, with its three weights and its three triangle
    // corners both starting at 3 * h.
    for (uint32_t h = 0; h < r.Count() - reducedCount; ++h) {
        const float* w = weights.Data() + 3 * h;
        EXPECT_NEAR(w[0] + w[1] + w[2], 1.0f, 1e-5f);
        float p[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const float* q = reinterpret_cast<const float*>(vertices.Data() + size * triangles[3 * h + k]);
            for (int i = 0; i < 3; ++i)
                p[i] += w[k] * q[i];
        }
        const float* v = reinterpret_cast<const float*>(vertices.Data() + size * (reducedCount + h));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p[i], v[i], 1e-4f) << "hidden vertex " << reducedCount + h;
    }
}

TEST(MdlCloth, DisconnectedReducedMeshIsDroppedWithItsMessage) {
    // A pinned strip and a separate free strip: whatever the reduction
    // keeps of the free strip is not connected to a locked vertex.
    ClothRecord r = ClothGrid(4, 3, 0);
    // The pinned grid has 12 vertices, so the free strip is numbered from 12 to 23. It lies at z =
    // 10, away from the grid, and no index joins the two.
    const uint16_t base = static_cast<uint16_t>(r.Count());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            r.vertices.insert(r.vertices.end(), {static_cast<float>(x), static_cast<float>(y), 10.0f});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint16_t a = static_cast<uint16_t>(base + y * 4 + x), b = static_cast<uint16_t>(a + 1);
            const uint16_t c = static_cast<uint16_t>(a + 4), d = static_cast<uint16_t>(c + 1);
            r.indices.insert(r.indices.end(), {a, b, d, a, d, c});
        }
    // Two weights are given, yet the unpacked record must hold one for each free vertex: 24 - 4 =
    // 20.
    r.weights = {{5, 255}, {base, 51}};
    std::vector<uint8_t> head;
    const std::vector<uint8_t> body = ClothSection({r}, &head);
    TArray<uint8_t> out;
    ClothLog log;
    ASSERT_EQ(MdlBloatCloth(head.data(), body.data(), &out), 1);
    const ClothHead h = ClothReadHead(out.Data() + 8);
    // The unpacking still succeeds; losing the reduced mesh is marked by the flag and one log
    // line.
    EXPECT_TRUE(h.flags & MDL_CLOTH_NO_REDUCED);
    EXPECT_EQ(h.g, 0u);
    EXPECT_EQ(h.reducedNi, 0u);
    EXPECT_GT(h.reducedNv, r.locked);   // the field keeps its value
    EXPECT_EQ(h.weights, r.Count() - r.locked);
    EXPECT_GT(h.f, 0u);
    ASSERT_EQ(log.Lines().size(), 1u);
    // Checks just the start of the line, since the vertices it names depend on what the reduction
    // kept.
    EXPECT_EQ(log.Lines()[0].rfind("2 Cloth edge (", 0), 0u) << log.Lines()[0];
    // The record ends where the section's size says: no binding data.
    uint32_t size;
    std::memcpy(&size, out.Data(), 4);
    // A vertex takes 12 bytes here because the grid has no sets.
    const uint32_t expect = MDL_CLOTH_UNPACKED_HEAD + 4 * r.locked + 12 * h.nv + 2 * h.ni + 4 * h.weights + 8 * h.f;
    EXPECT_EQ(size, expect);
}

TEST(MdlCloth, CountsPastTheSectionFailTheChunk) {
    ClothRecord r = ClothGrid(3, 3, 1);
    std::vector<uint8_t> head;
    std::vector<uint8_t> body = ClothSection({r}, &head);
    TArray<uint8_t> out;
    ClothLog log;
    // The section is one byte short of the record.
    const uint32_t shortSize = static_cast<uint32_t>(body.size() - 1);
    // Only the announced size shrinks, to 270 of the record's 271 bytes; the body itself stays
    // whole.
    std::memcpy(head.data(), &shortSize, 4);
    EXPECT_EQ(MdlBloatCloth(head.data(), body.data(), &out), 0);
    EXPECT_EQ(out.Count(), 0u);
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(log.Lines()[0].rfind("2 Cloth record of ", 0), 0u) << log.Lines()[0];
    // A second record announced but absent; an index past the vertices; a
    // count of 0; bytes left over.
    const uint32_t fullSize = static_cast<uint32_t>(body.size()), two = 2, zero = 0;
    // Puts the true size back, so the record count is the one thing wrong in the next two cases.
    std::memcpy(head.data(), &fullSize, 4);
    std::memcpy(head.data() + 4, &two, 4);
    EXPECT_EQ(MdlBloatCloth(head.data(), body.data(), &out), 0);
    std::memcpy(head.data() + 4, &zero, 4);
    EXPECT_EQ(MdlBloatCloth(head.data(), body.data(), &out), 0);
    ClothRecord bad = r;
    // The grid's nine vertices are 0 to 8, so 9 is the first index out of range.
    bad.indices[4] = 9;
    body = ClothSection({bad}, &head);
    EXPECT_EQ(MdlBloatCloth(head.data(), body.data(), &out), 0);
    body = ClothSection({r}, &head);
    // The size written below includes this extra byte, so one byte remains after the single record
    // is read.
    body.push_back(0);
    const uint32_t longer = static_cast<uint32_t>(body.size());
    std::memcpy(head.data(), &longer, 4);
    EXPECT_EQ(MdlBloatCloth(head.data(), body.data(), &out), 0);
    EXPECT_EQ(out.Count(), 0u);
}

TEST(MdlCloth, RandomAndMutatedSectionsStayInBounds) {
    ClothRecord a = ClothGrid(4, 3, 1);
    a.bending = 1;
    a.weights = {{6, 100}};
    ClothRecord b = ClothGrid(3, 2, 0);
    b.flags = MDL_CLOTH_NO_REDUCED;
    std::vector<uint8_t> head;
    const std::vector<uint8_t> body = ClothSection({a, b}, &head);
    // The fixed seed repeats the same inputs on each run, so a failing round can be reproduced.
    std::mt19937 rng(77);
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes = body;
        // One round in four replaces every byte. The others flip 1 to 5 random bits and cut up to
        // 7 bytes off the end, which keeps most of the structure and so gets deeper into the
        // unpacker.
        if (round % 4 == 3) {
            for (uint8_t& x : bytes)
                x = static_cast<uint8_t>(rng());
        } else {
            for (int m = 0; m < 1 + round % 5; ++m)
                bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            bytes.resize(bytes.size() - rng() % 8);
        }
        // Exactly the section's bytes on the heap: any read beyond is reported.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
        std::memcpy(exact.get(), bytes.data(), bytes.size());
        // The size is the true one, but the record count is 1 or 2 at random and may not match the
        // body.
        const uint32_t h[2] = {static_cast<uint32_t>(bytes.size()), 1 + static_cast<uint32_t>(rng() % 2)};
        TArray<uint8_t> out;
        // Success and refusal are both accepted; a success must still report the size it produced.
        if (MdlBloatCloth(h, exact.get(), &out)) {
            uint32_t size;
            std::memcpy(&size, out.Data(), 4);
            EXPECT_EQ(size, out.Count() - 8);
        }
    }
}

TEST(MdlCloth, MdlPackRecordsUnpackIntoWhatItsReaderAccepts) {
    const std::string dir = testing::TempDir();
    const std::string packedPath = dir + "/cloth_packed.bin", outPath = dir + "/cloth_unpacked.bin";
    const std::string script = std::string("python3 ") + KV_SOURCE_DIR + "/Engine/Model/Tests/cloth_oracle.py ";
    ASSERT_EQ(KvRunCommand(script + "pack " + packedPath), 0);
    std::ifstream in(packedPath, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(packed.size(), 8u);
    TArray<uint8_t> out;
    // The script's file holds the section head directly followed by the body, hence the 8.
    ASSERT_EQ(MdlBloatCloth(packed.data(), packed.data() + 8, &out), 1);
    const ClothHead first = ClothReadHead(out.Data() + 8);
    EXPECT_FALSE(first.flags & MDL_CLOTH_NO_REDUCED) << "the pinned grid keeps its reduced mesh";
    EXPECT_GT(first.g, 0u);
    EXPECT_LT(first.reducedNv, first.nv);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the script reads it.
    std::ofstream(outPath, std::ios::binary).write(reinterpret_cast<const char*>(out.Data()), out.Count());
    std::string said;
    EXPECT_EQ(KvRunCommand(script + "check " + packedPath + " " + outPath, &said), 0);
    // The cut at 511 characters limits what a failure prints; output longer than "ok" still fails.
    EXPECT_EQ(said.substr(0, 511), "ok\n");
}
