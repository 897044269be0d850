// MeshReduce: adjacency and edge-collapse reduction of indexed meshes.
//
// Invariants of a reducer (one exists for one call):
// - every live triangle use is in the ring of each of its three vertices, of
//   its three edges and of its face; a dead one is in none;
// - an edge or a face lives exactly while its ring is not empty; deleted
//   edges leave the hash and the queue and go to a free list;
// - an edge is keyed by its unordered vertex pair, a face by its sorted
//   vertex triple, so triangles with the same vertices share one face;
// - vertices never move: positions and texture coordinates are read from
//   the caller's buffer by vertex index.
//
// Floating point: the quadric errors are evaluated in extended precision
// (long double, the 80-bit x87 type here) and stored as floats once; this
// file must not be built with -ffast-math or -mlong-double-64 (see the CMake
// list). The approximate square roots are the run-time's.
//
// Not reentrant: the visit stamp that walks rings once and the array of
// edges to re-evaluate after a merge are global. The model unpacker, the
// only caller, is serialised by its own callers, so no lock is taken.
#include "Engine/Model/MeshReduce.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/PriQ.h"
#include "Engine/Model/MdlFvf.h"

// Extended precision is the 80-bit x87 type (64-bit mantissa) here.
static_assert(std::numeric_limits<long double>::digits >= 64, "long double must be the extended type");

namespace {

// The cost of a move that would take away a protected vertex. Edges at this cost sort behind all
// finite ones, and Run stops when one reaches the top of the queue.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Set when a triangle finds no neighbour across the edge even after welding. It selects
// borderWeight_ for the edge's constraint planes.
constexpr uint32_t kEdgeBorder = 2;
// Set when the welded and the raw neighbour differ, as where coincident but separate vertices
// split the surface. It selects seamWeight_, and an edge with both flags gets the sum of the two
// weights.
constexpr uint32_t kEdgeSeam = 4;

// ---- Adjacency -------------------------------------------------------------------

const float* VertexPosition(const void* vertices, uint32_t vertexSize, uint32_t i)
{
    return reinterpret_cast<const float*>(static_cast<const uint8_t*>(vertices) + static_cast<size_t>(i) * vertexSize);
}

// Copies the three floats that begin a vertex. The copy is bytewise, so the stride need not be a
// multiple of the float alignment.
void ReadPosition(const void* vertices, uint32_t vertexSize, uint32_t i, float p[3])
{
    std::memcpy(p, VertexPosition(vertices, vertexSize, i), 12);
}

// The welding key of a position: trunc(((z + y) + x) / cell) - 1. Values
// outside the int32 range (or not numbers) share one key, so that outside
// data can never overflow the conversion.
int64_t WeldKey(const float p[3], float cell)
{
    // With a tolerance of 0 the cell is 0 and the quotient is infinite or not a number. Every
    // position then gets the shared key, and the distance test alone decides, so only equal
    // positions weld.
    const float sum = ((p[2] + p[1]) + p[0]) / cell;
    if (!(std::fabs(sum) < 1.0e9f))
        return std::numeric_limits<int64_t>::min();
    // With a cell of 1 the position (1, 2, 0.5) sums to 3.5, truncates to 3 and gets key 2.
    // Truncation goes toward zero, so sums of -0.5 and 0.5 both get key -1.
    return static_cast<int64_t>(std::trunc(sum)) - 1;
}

// The order of the ends matters: two triangles wound the same way run along their common edge in
// opposite directions, so a neighbour is found by looking up the swapped pair.
uint64_t DirectedKey(uint32_t a, uint32_t b)
{
    return (static_cast<uint64_t>(a) << 32) | b;
}

}  // namespace

// Works in three passes: vertices are gathered into nodes of coincident positions, every directed
// triangle edge is recorded by raw vertices and by nodes, and then each edge looks up its reverse
// in both tables. The hash maps are only searched, never walked, so the result does not depend on
// hash order. Returns 1 when a directed edge between nodes occurs more than once, else 0.
int MeshReduceBuildAdjacency(uint32_t vertexSize, uint32_t vertexCount, const void* vertices,
                             uint32_t indexCount, const uint16_t* indices, float tolerance, MeshAdjacency* adj)
{
    // Vertex numbers are stored in 16 bits here and in the reducer, which is what limits the count
    // to 65536.
    ED_ASSERT(adj && vertexSize >= 12 && indexCount % 3 == 0 && vertexCount <= 65536);
    const float cell = 10.0f * tolerance;
    const float r2 = tolerance * tolerance;

    // A node keeps the position of its first member and never averages. Later vertices are
    // measured against that one, so two members can lie up to twice the tolerance apart, and the
    // vertex order influences the grouping.
    struct Node {
        float pos[3];
        std::vector<uint16_t> members;   // in order of joining
    };
    std::vector<Node> nodes;
    std::unordered_map<int64_t, std::vector<uint32_t>> byKey;   // nodes of a key, in creation order
    std::vector<uint32_t> nodeOf(vertexCount, 0);
    for (uint32_t v = 0; v < vertexCount; ++v) {
        float p[3];
        ReadPosition(vertices, vertexSize, v, p);
        const int64_t k0 = WeldKey(p, cell);
        bool found = false;
        for (int64_t k = k0; k <= k0 + 2 && !found; ++k) {
            const auto it = byKey.find(k);
            if (it == byKey.end())
                continue;
            for (const uint32_t n : it->second) {
                const float* q = nodes[n].pos;
                const float dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
                // The limit is inclusive and compares squares. A position that is not a number
                // fails the test and ends up in a node of its own.
                if (dx * dx + dy * dy + dz * dz <= r2) {
                    nodes[n].members.push_back(static_cast<uint16_t>(v));
                    nodeOf[v] = n;
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            Node node;
            std::memcpy(node.pos, p, 12);
            node.members.push_back(static_cast<uint16_t>(v));
            nodeOf[v] = static_cast<uint32_t>(nodes.size());
            byKey[k0].push_back(static_cast<uint32_t>(nodes.size()));
            nodes.push_back(std::move(node));
        }
    }

    int nonManifold = 0;
    std::unordered_map<uint64_t, int32_t> weldedEdges, rawEdges;
    const uint32_t triangles = indexCount / 3;
    for (uint32_t t = 0; t < triangles; ++t)
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t a = indices[3 * t + k], b = indices[3 * t + (k + 1) % 3];
            ED_ASSERT(a < vertexCount && b < vertexCount);
            // The first triangle to claim a directed edge keeps it. A second claim, from a third
            // triangle on the edge or from a neighbour with reversed winding, leaves the entry
            // alone and only raises the result.
            if (!weldedEdges.emplace(DirectedKey(nodeOf[a], nodeOf[b]), static_cast<int32_t>(t)).second)
                nonManifold = 1;
            rawEdges.emplace(DirectedKey(a, b), static_cast<int32_t>(t));
        }
    adj->raw.Grow(indexCount, indexCount);
    adj->welded.Grow(indexCount, indexCount);
    for (uint32_t t = 0; t < triangles; ++t)
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t a = indices[3 * t + k], b = indices[3 * t + (k + 1) % 3];
            const auto raw = rawEdges.find(DirectedKey(b, a));
            // Entry 3 * t + k is the triangle across the edge from corner k to corner k + 1, or -1
            // for none. An edge shared through the same two vertices has a raw neighbour; one
            // shared only by position has just a welded one.
            adj->raw[3 * t + k] = raw == rawEdges.end() ? -1 : raw->second;
            const auto welded = weldedEdges.find(DirectedKey(nodeOf[b], nodeOf[a]));
            adj->welded[3 * t + k] = welded == weldedEdges.end() ? -1 : welded->second;
        }
    adj->groups.Shrink(0);
    for (const Node& node : nodes) {
        if (node.members.size() < 2)
            continue;
        // Each group is written as its size and then its members, last joined first: vertices 0, 4
        // and 7 at one point give 3, 7, 4, 0. Nodes with a single vertex are left out, so a vertex
        // missing from the list has no copies.
        adj->groups.Add(static_cast<uint16_t>(node.members.size()));
        for (auto it = node.members.rbegin(); it != node.members.rend(); ++it)
            adj->groups.Add(*it);
    }
    return nonManifold;
}

namespace {

// ---- The reducer -----------------------------------------------------------------

struct Edge {
    uint32_t key;            // smaller vertex << 16 | larger; first word, for HashFind
    HashEntry entry;
    uint16_t v1, v2;         // in the order of the triangle that created the edge
    // Chosen by MeshReduceEdgeCost as the cheaper end to lose, and overwritten by
    // MeshReduceTwinCheck so that the copies of an edge start out agreeing on the side.
    uint16_t remove;         // the endpoint a collapse removes
    uint32_t flags;          // kEdgeBorder, kEdgeSeam
    float cost;
    // The owner in this link tells whether the edge is queued. DeleteEdge, Requeue and
    // MeshReduceEdgeCost all branch on it, because an edge being collapsed has already been
    // popped.
    PriQLink link;
    uint32_t stamp;
    bool live;
    std::vector<uint32_t> uses;   // triangles
};

// Shared by the triangles that have the same three vertices, whatever their winding or starting
// corner.
struct Face {
    uint64_t key;            // max << 32 | middle << 16 | min; first word, for HashFind64
    HashEntry entry;
    bool live;
    std::vector<uint32_t> uses;
};

// Edge k runs from corner k to corner k + 1. The edge and face pointers are null while the
// triangle is detached or dead, so code that follows them must start from a vertex or edge ring,
// which holds live triangles only.
struct Triangle {
    uint16_t v[3];
    Edge* edges[3];
    Face* face;
    bool alive;
    // Taken from the input positions and not updated when corners are merged. Only the setup reads
    // it; MeshReduceMoveIsValid computes its own normals.
    float normal[3];         // unit normal at setup
    float area;
};

// The quadric and the texture sums grow as other vertices merge into this one, while the position
// and texture coordinates stay those of the input vertex.
struct Vertex {
    float uv[4];             // w, w u, w v, w (u^2 + v^2)
    bool isProtected;
    float pos[3];
    MeshQuadric q;
    int32_t group;           // index into Reducer::groups, or -1
    std::vector<uint32_t> uses;   // live triangles
};

// The global visit stamp and the re-evaluation array shared by all calls.
uint32_t g_visitStamp = 0;
// Filled and emptied within one MeshReduceMergeVertex call, so no edge pointer outlives the
// reducer that owns the edge.
TArray<Edge*> g_reevaluate;

void QuadricAdd(MeshQuadric* a, const MeshQuadric& b)
{
    a->a2 += b.a2; a->ab += b.ab; a->ac += b.ac; a->ad += b.ad; a->b2 += b.b2;
    a->bc += b.bc; a->bd += b.bd; a->c2 += b.c2; a->cd += b.cd; a->d2 += b.d2;
    a->weight += b.weight;
}

// Leaves the weight alone. Callers set it themselves, which lets the setup scale a constraint
// plane without also scaling the divisor used in QuadricError.
void QuadricScaleTerms(MeshQuadric* q, float k)
{
    q->a2 *= k; q->ab *= k; q->ac *= k; q->ad *= k; q->b2 *= k;
    q->bc *= k; q->bd *= k; q->c2 *= k; q->cd *= k; q->d2 *= k;
}

// The ten terms give the squared distance of a point from the plane n . p + d = 0. For the plane z
// = 5, n is (0, 0, 1) and d is -5, so c2 = 1, cd = -5 and d2 = 25; a point at z = 7 yields 49 - 70
// + 25 = 4, the square of 2.
MeshQuadric QuadricOfPlane(const float n[3], float d)
{
    MeshQuadric q;
    q.a2 = n[0] * n[0]; q.ab = n[0] * n[1]; q.ac = n[0] * n[2]; q.ad = n[0] * d;
    q.b2 = n[1] * n[1]; q.bc = n[1] * n[2]; q.bd = n[1] * d;
    q.c2 = n[2] * n[2]; q.cd = n[2] * d;
    q.d2 = d * d;
    q.weight = 0;
    return q;
}

// The approximate square root, with 0 for 0 (the table gives a tiny value).
float FastSqrt(float x)
{
    return x > 0 ? MathFastSqrt(x) : 0.0f;
}

void Sub3(float r[3], const float a[3], const float b[3])
{
    r[0] = a[0] - b[0]; r[1] = a[1] - b[1]; r[2] = a[2] - b[2];
}

void Cross3(float r[3], const float a[3], const float b[3])
{
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot3(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

class Reducer {
public:
    Reducer(uint32_t format, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
            const uint16_t* indices, uint32_t protectedCount, const uint16_t* protectedList,
            const MeshAdjacency* adj, float borderWeight, float seamWeight);
    ~Reducer();
    // The hash tables and the queue hold pointers into this object's own stores, so a copy would
    // still point at the records of its source.
    Reducer(const Reducer&) = delete;
    Reducer& operator=(const Reducer&) = delete;

    // Runs the loop: below threshold, or at most maxCollapses collapses.
    void Run(bool byThreshold, float threshold, uint32_t maxCollapses);
    void Output(TArray<uint16_t>* out) const;

private:
    uint32_t vertexSize_;
    bool hasTex_;
    uint32_t texOffset_;
    const uint8_t* vertexBytes_;
    float borderWeight_, seamWeight_;
    std::vector<Vertex> vertices_;
    std::vector<Triangle> triangles_;
    std::vector<std::vector<uint16_t>> groups_;
    // A deque does not move its elements when it grows at the end. Triangles, hashes and the queue
    // keep plain pointers to the records, which a vector would break.
    std::deque<Edge> edgeStore_;
    std::deque<Face> faceStore_;
    std::vector<Edge*> freeEdges_;
    std::vector<Face*> freeFaces_;
    // Read by the setup and by the first loop of Run, both before any collapse, so up to then it
    // holds each edge once. It fixes the order in which constraint planes are summed and edges are
    // queued.
    std::vector<Edge*> creationOrder_;
    Hash edges_;
    Hash faces_;
    PriQ queue_;

    void TexCoord(uint32_t v, float uv[2]) const;
    Edge* FindOrCreateEdge(uint32_t a, uint32_t b, bool* created);
    Face* FindOrCreateFace(const uint16_t v[3]);
    Edge* FindEdge(uint32_t a, uint32_t b) const;
    void DeleteEdge(Edge* e);
    void DeleteFace(Face* f);
    void Attach(uint32_t t, uint32_t oldFlags[3]);
    void Detach(uint32_t t, uint32_t oldFlags[3]);
    void DeleteTriangle(uint32_t t);
    float QuadricError(const float p[3], const MeshQuadric& q) const;
    float TextureTerm(const float uv[2], const float c[4]) const;
    float TextureArea(const uint16_t v[3]) const;
    bool MeshReduceMoveIsValid(uint32_t x, uint32_t y) const;
    void MeshReduceEdgeCost(Edge* e);
    bool MeshReduceTwinCheck(Edge* e, std::vector<uint32_t>* twinKeys);
    void MeshReduceMergeVertex(uint32_t removed, uint32_t kept);
    void MeshReduceCollapseEdge(uint32_t key);
    void Requeue(Edge* e);
};

// Fills the gap with the last element, so a ring has no stable order and must not be walked while
// triangles are being removed from it. A triangle that is absent is ignored.
void RemoveUse(std::vector<uint32_t>* ring, uint32_t t)
{
    for (size_t i = 0; i < ring->size(); ++i)
        if ((*ring)[i] == t) {
            (*ring)[i] = ring->back();
            ring->pop_back();
            return;
        }
}

// Both ends fit in 16 bits, so the pairs (7, 3) and (3, 7) both give 3 * 65536 + 7 = 196615.
uint32_t EdgeKey(uint32_t a, uint32_t b)
{
    return a < b ? (a << 16) | b : (b << 16) | a;
}

// MeshReduceSetup: the reducer's vertices, groups, edges, faces and quadrics.
Reducer::Reducer(uint32_t format, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                 const uint16_t* indices, uint32_t protectedCount, const uint16_t* protectedList,
                 const MeshAdjacency* adj, float borderWeight, float seamWeight)
    : vertexSize_(MdlFvfVertexSize(format)),
      hasTex_((format & 0x100) != 0),
      texOffset_(MdlFvfVertexSize(format & 0xff)),
      vertexBytes_(static_cast<const uint8_t*>(vertices)),
      borderWeight_(borderWeight),
      seamWeight_(seamWeight)
{
    // The adjacency must have been built from the same index list: its entries are read below by
    // the same corner numbers.
    ED_ASSERT(vertexSize_ >= 12 && indexCount % 3 == 0 && vertexCount <= 65536);
    ED_ASSERT(adj && adj->raw.Count() == indexCount && adj->welded.Count() == indexCount);
    HashInit(&edges_, static_cast<int32_t>(offsetof(Edge, entry)), 8);
    HashInit(&faces_, static_cast<int32_t>(offsetof(Face, entry)), 8);
    PriQInit(&queue_);
    PriQSetLinkOffset(&queue_, static_cast<int32_t>(offsetof(Edge, link)), PriQBeforeFloat);

    // 1. Vertices.
    vertices_.resize(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v) {
        Vertex& vx = vertices_[v];
        std::memset(vx.uv, 0, sizeof(vx.uv));
        std::memset(&vx.q, 0, sizeof(vx.q));
        vx.isProtected = false;
        vx.group = -1;
        std::memcpy(vx.pos, vertexBytes_ + static_cast<size_t>(v) * vertexSize_, 12);
    }
    // 2. Coincident groups (a vertex belongs to at most one).
    for (uint32_t i = 0; i < adj->groups.Count();) {
        // Reads the layout MeshReduceBuildAdjacency writes: a size followed by that many vertex
        // numbers.
        const uint32_t n = adj->groups[i++];
        ED_ASSERT(i + n <= adj->groups.Count());
        std::vector<uint16_t> group(adj->groups.Data() + i, adj->groups.Data() + i + n);
        i += n;
        for (const uint16_t m : group) {
            ED_ASSERT(m < vertexCount);
            vertices_[m].group = static_cast<int32_t>(groups_.size());
        }
        groups_.push_back(std::move(group));
    }
    // 3. Edges, faces and face quadrics. A triangle that repeats a vertex
    // has no area and no edges of its own: it is left out of the reduction
    // and of the output.
    const uint32_t triangleCount = indexCount / 3;
    triangles_.resize(triangleCount);
    for (uint32_t t = 0; t < triangleCount; ++t) {
        Triangle& tri = triangles_[t];
        for (uint32_t k = 0; k < 3; ++k) {
            tri.v[k] = indices[3 * t + k];
            ED_ASSERT(tri.v[k] < vertexCount);
        }
        tri.alive = false;
        tri.face = nullptr;
        tri.area = 0;
        std::memset(tri.edges, 0, sizeof(tri.edges));
        std::memset(tri.normal, 0, sizeof(tri.normal));
        if (tri.v[0] == tri.v[1] || tri.v[1] == tri.v[2] || tri.v[2] == tri.v[0])
            continue;
        tri.alive = true;
        // New edges start without flags. The flags are added below with OR, because an edge
        // belongs to several triangles and one of them is enough to mark it.
        uint32_t none[3] = {0, 0, 0};
        Attach(t, none);
        for (uint32_t k = 0; k < 3; ++k)
            vertices_[tri.v[k]].uses.push_back(t);
        for (uint32_t k = 0; k < 3; ++k) {
            const int32_t welded = adj->welded[3 * t + k], raw = adj->raw[3 * t + k];
            if (welded == -1)
                tri.edges[k]->flags |= kEdgeBorder;
            if (welded != raw)
                tri.edges[k]->flags |= kEdgeSeam;
        }
        const float* p0 = vertices_[tri.v[0]].pos;
        const float* p1 = vertices_[tri.v[1]].pos;
        const float* p2 = vertices_[tri.v[2]].pos;
        float e1[3], e2[3], cross[3];
        Sub3(e1, p1, p0);
        Sub3(e2, p2, p0);
        Cross3(cross, e1, e2);
        Vec3 n;
        Vec3NormalizeTo(&n, Vec3{cross[0], cross[1], cross[2]});
        tri.normal[0] = n.x; tri.normal[1] = n.y; tri.normal[2] = n.z;
        tri.area = 0.5f * std::sqrt(Dot3(cross, cross));
        // The plane passes through the first corner. Its terms and its weight both carry the
        // triangle's area, so large triangles count for more and dividing by the summed weight
        // later gives an area-weighted mean.
        MeshQuadric q = QuadricOfPlane(tri.normal, -Dot3(tri.normal, p0));
        QuadricScaleTerms(&q, tri.area);
        q.weight = tri.area;
        for (uint32_t k = 0; k < 3; ++k)
            QuadricAdd(&vertices_[tri.v[k]].q, q);
    }
    // 4. Texture quadrics, weighted by the summed area around the vertex.
    if (hasTex_)
        for (uint32_t v = 0; v < vertexCount; ++v) {
            Vertex& vx = vertices_[v];
            float uv[2];
            TexCoord(v, uv);
            // At this point the weight is the plain sum of the adjoining triangle areas. The
            // constraint planes below add to it, so this step has to come first.
            const float w = vx.q.weight;
            vx.uv[0] = w;
            vx.uv[1] = w * uv[0];
            vx.uv[2] = w * uv[1];
            vx.uv[3] = w * (uv[0] * uv[0] + uv[1] * uv[1]);
        }
    // 5. Constraint planes along borders and seams.
    for (Edge* e : creationOrder_) {
        if (!(e->flags & (kEdgeBorder | kEdgeSeam)))
            continue;
        // An edge can carry both flags when its triangles disagree, and the weights then add up.
        const float scale = ((e->flags & kEdgeBorder) ? borderWeight_ : 0.0f) +
                            ((e->flags & kEdgeSeam) ? seamWeight_ : 0.0f);
        const float* q = vertices_[e->v1].pos;
        const float* r = vertices_[e->v2].pos;
        for (const uint32_t t : e->uses) {
            const Triangle& tri = triangles_[t];
            float rq[3], c[3];
            Sub3(rq, r, q);
            // The cross product of the triangle's normal and the edge is the normal of a plane
            // that contains the edge and stands upright on the triangle. Moving an end along the
            // border costs nothing, moving it sideways does.
            Cross3(c, tri.normal, rq);
            Vec3 n;
            Vec3Normalize(&n, Vec3{c[0], c[1], c[2]});
            const float normal[3] = {n.x, n.y, n.z};
            MeshQuadric plane = QuadricOfPlane(normal, -Dot3(normal, q));
            QuadricScaleTerms(&plane, tri.area);
            // The weight stays at the bare area while the terms are multiplied by scale, so a
            // heavier border raises the error instead of averaging out. Taken alone, a plane with
            // scale 4 at distance 1 gives the square root of 4 * area / area, about 2.
            plane.weight = tri.area;
            QuadricScaleTerms(&plane, scale);
            QuadricAdd(&vertices_[e->v1].q, plane);
            QuadricAdd(&vertices_[e->v2].q, plane);
        }
    }
    // 6. A coincident group shares the sums of its members' quadrics.
    for (const std::vector<uint16_t>& group : groups_) {
        MeshQuadric q{};
        float uv[4] = {0, 0, 0, 0};
        for (const uint16_t m : group) {
            QuadricAdd(&q, vertices_[m].q);
            for (int i = 0; i < 4; ++i)
                uv[i] += vertices_[m].uv[i];
        }
        // Every copy of a point now has the same quadric and texture sums, so a move is judged
        // against the surface on all sides of a seam. The constraint planes must already be
        // included here.
        for (const uint16_t m : group) {
            vertices_[m].q = q;
            std::memcpy(vertices_[m].uv, uv, sizeof(uv));
        }
    }
    // 7. Protected vertices.
    for (uint32_t i = 0; i < protectedCount; ++i) {
        ED_ASSERT(protectedList[i] < vertexCount);
        vertices_[protectedList[i]].isProtected = true;
    }
}

// The body runs before the members are destroyed, so the queue and the hashes are taken down while
// the records linked into them still exist.
Reducer::~Reducer()
{
    PriQDestroy(&queue_);
    HashDestroy(&edges_);
    HashDestroy(&faces_);
}

// Gives (0, 0) for a format without texture coordinates, so callers need not test for them.
void Reducer::TexCoord(uint32_t v, float uv[2]) const
{
    if (!hasTex_) {
        uv[0] = uv[1] = 0;
        return;
    }
    std::memcpy(uv, vertexBytes_ + static_cast<size_t>(v) * vertexSize_ + texOffset_, 8);
}

Edge* Reducer::FindEdge(uint32_t a, uint32_t b) const
{
    return static_cast<Edge*>(HashFind(&edges_, EdgeKey(a, b)));
}

// A new edge is entered in the hash but not in the queue. Its cost of 0 is only a placeholder
// until MeshReduceEdgeCost and Requeue have run on it, which the caller's side must see to.
Edge* Reducer::FindOrCreateEdge(uint32_t a, uint32_t b, bool* created)
{
    const uint32_t key = EdgeKey(a, b);
    Edge* e = static_cast<Edge*>(HashFind(&edges_, key));
    *created = e == nullptr;
    if (e)
        return e;
    if (!freeEdges_.empty()) {
        e = freeEdges_.back();
        freeEdges_.pop_back();
    } else {
        e = &edgeStore_.emplace_back();
    }
    e->key = key;
    e->v1 = static_cast<uint16_t>(a);
    e->v2 = static_cast<uint16_t>(b);
    e->remove = static_cast<uint16_t>(b);
    e->flags = 0;
    e->cost = 0;
    // An empty link marks the edge as not queued, also when the record comes from the free list.
    e->link = PriQLink{};
    e->stamp = 0;
    e->live = true;
    e->uses.clear();
    HashEntryInit(&edges_, e);
    HashAdd(&edges_, e, HashKey32(key));
    creationOrder_.push_back(e);
    return e;
}

Face* Reducer::FindOrCreateFace(const uint16_t v[3])
{
    // Three compare-and-swap steps sort the corners: (9, 2, 5) becomes (2, 9, 5), then (2, 5, 9),
    // and the key is built from 9, 5 and 2.
    uint64_t a = v[0], b = v[1], c = v[2];
    if (a > b) std::swap(a, b);
    if (b > c) std::swap(b, c);
    if (a > b) std::swap(a, b);
    const uint64_t key = (c << 32) | (b << 16) | a;
    Face* f = static_cast<Face*>(HashFind64(&faces_, key));
    if (f)
        return f;
    if (!freeFaces_.empty()) {
        f = freeFaces_.back();
        freeFaces_.pop_back();
    } else {
        f = &faceStore_.emplace_back();
    }
    f->key = key;
    f->live = true;
    f->uses.clear();
    HashEntryInit(&faces_, f);
    HashAdd(&faces_, f, HashKey64(key));
    return f;
}

void Reducer::DeleteEdge(Edge* e)
{
    HashRemove(&edges_, e);
    // The edge that Run has popped is still in the hash but no longer in the queue, so it must not
    // be removed from there a second time.
    if (e->link.owner)
        PriQRemove(&queue_, e);
    e->live = false;
    freeEdges_.push_back(e);
}

void Reducer::DeleteFace(Face* f)
{
    HashRemove(&faces_, f);
    f->live = false;
    freeFaces_.push_back(f);
}

// Links a live triangle into the rings of its edges and face (found or
// made); a new edge takes the flags the triangle's old edge had there.
void Reducer::Attach(uint32_t t, uint32_t oldFlags[3])
{
    Triangle& tri = triangles_[t];
    for (uint32_t k = 0; k < 3; ++k) {
        bool created = false;
        Edge* e = FindOrCreateEdge(tri.v[k], tri.v[(k + 1) % 3], &created);
        if (created)
            e->flags = oldFlags[k];
        e->uses.push_back(t);
        tri.edges[k] = e;
    }
    tri.face = FindOrCreateFace(tri.v);
    tri.face->uses.push_back(t);
}

// Unlinks a triangle from its edges and face, deleting emptied ones.
void Reducer::Detach(uint32_t t, uint32_t oldFlags[3])
{
    Triangle& tri = triangles_[t];
    for (uint32_t k = 0; k < 3; ++k) {
        Edge* e = tri.edges[k];
        // Saved before the edge may be deleted, so that Attach can give the flags to a
        // replacement. The vertex rings are not touched here; the callers keep them in step.
        oldFlags[k] = e->flags;
        RemoveUse(&e->uses, t);
        if (e->uses.empty())
            DeleteEdge(e);
        tri.edges[k] = nullptr;
    }
    RemoveUse(&tri.face->uses, t);
    if (tri.face->uses.empty())
        DeleteFace(tri.face);
    tri.face = nullptr;
}

// Asking again for a dead triangle does nothing. The test has to come before Detach, which follows
// edge and face pointers that a dead triangle no longer has.
void Reducer::DeleteTriangle(uint32_t t)
{
    Triangle& tri = triangles_[t];
    if (!tri.alive)
        return;
    uint32_t flags[3];
    Detach(t, flags);
    for (uint32_t k = 0; k < 3; ++k)
        RemoveUse(&vertices_[tri.v[k]].uses, t);
    tri.alive = false;
}

// The root of the area-weighted mean squared distance from p to the planes summed in q. A plane z
// = 0 with area 2 and a point at z = 3 give 18 / 2 = 9, so about 3. The absolute value covers sums
// that rounding turns slightly negative. With no weight the result is 0.
float Reducer::QuadricError(const float p[3], const MeshQuadric& q) const
{
    if (!(q.weight > 0))
        return 0;
    const long double x = p[0], y = p[1], z = p[2];
    const long double e = q.a2 * x * x + 2 * (long double)q.ab * x * y + 2 * (long double)q.ac * x * z +
                          2 * (long double)q.ad * x + q.b2 * y * y + 2 * (long double)q.bc * y * z +
                          2 * (long double)q.bd * y + q.c2 * z * z + 2 * (long double)q.cd * z + q.d2;
    return FastSqrt(static_cast<float>(std::fabs(e) / q.weight));
}

float Reducer::TextureTerm(const float uv[2], const float c[4]) const
{
    if (!hasTex_ || !(c[0] > 0))
        return 0;
    // The weighted mean of the squared distance between uv and the texture coordinates merged into
    // c. Points at u = 0 and u = 1 with weight 1 each give c = (2, 1, 0, 1), and for uv = (1, 0)
    // this is (2 - 2 + 1) / 2 = 0.5.
    const float s = ((uv[0] * uv[0] + uv[1] * uv[1]) * c[0] - 2 * (uv[0] * c[1] + uv[1] * c[2]) + c[3]) / c[0];
    return FastSqrt(FastSqrt(s) * c[0] * 1.4142135f * 0.15915494f);
}

float Reducer::TextureArea(const uint16_t v[3]) const
{
    if (!hasTex_)
        return 0;
    float t0[2], t1[2], t2[2];
    TexCoord(v[0], t0);
    TexCoord(v[1], t1);
    TexCoord(v[2], t2);
    const float du = t1[0] - t0[0], dv = t1[1] - t0[1];
    const float d2 = du * du + dv * dv;
    const float length = FastSqrt(d2);
    const float inverse = d2 > 0 ? MathFastRSqrt(d2) : 0.0f;
    // The absolute value is twice the triangle's area in texture space, so (0, 0), (1, 0), (0, 1)
    // gives about 0.5. The product of length and inverse is about 1, or 0 when the first two
    // corners share their coordinates, where the area is 0 anyway.
    return 0.5f * length * inverse *
           std::fabs((t0[0] - t1[0]) * (t2[1] - t0[1]) + (t1[1] - t0[1]) * (t2[0] - t0[0]));
}

// Tries moving x to the position of y without changing the mesh. Each triangle around x must keep
// some area and keep facing roughly the same way, and the texture area around x must not shrink
// too far.
bool Reducer::MeshReduceMoveIsValid(uint32_t x, uint32_t y) const
{
    float area = 0, before = 0, after = 0;
    for (const uint32_t t : vertices_[x].uses) {
        const Triangle& tri = triangles_[t];
        float e1[3], e2[3], m0[3], m1[3];
        Sub3(e1, vertices_[tri.v[1]].pos, vertices_[tri.v[0]].pos);
        Sub3(e2, vertices_[tri.v[2]].pos, vertices_[tri.v[0]].pos);
        Cross3(m0, e1, e2);
        // A running sum over the triangles seen so far, in doubled area, since the cross product
        // is twice as long as the triangle is large.
        area += FastSqrt(Dot3(m0, m0));
        before += TextureArea(tri.v);
        uint16_t moved[3];
        for (uint32_t k = 0; k < 3; ++k)
            moved[k] = tri.v[k] == x ? static_cast<uint16_t>(y) : tri.v[k];
        // Triangles that contain both vertices vanish with the move. Their texture area is already
        // in the first sum and is not added to the second, so it counts as lost.
        if (moved[0] == moved[1] || moved[1] == moved[2] || moved[2] == moved[0])
            continue;
        Sub3(e1, vertices_[moved[1]].pos, vertices_[moved[0]].pos);
        Sub3(e2, vertices_[moved[2]].pos, vertices_[moved[0]].pos);
        Cross3(m1, e1, e2);
        if (FastSqrt(Dot3(m1, m1)) < 0.001f && area >= 0.001f)
            return false;
        // Rejects a triangle that turns by a right angle or more. The cross products are not
        // normalised, so the limit depends on the triangles' size as well as on the angle.
        if (Dot3(m1, m0) < 0.001f)
            return false;
        after += TextureArea(moved);
    }
    // At least 60 percent of the texture area has to remain: from 10, a remainder of 5 fails
    // because 6 > 5, and 7 passes. Without texture coordinates both sums are 0 and the test
    // passes.
    return !(before * 0.6f > after);
}

// Prices both directions of the collapse, each against the combined quadric and texture sums of
// the two ends, and stores the cheaper one with the vertex it removes. An edge already queued is
// moved to its new place; any other edge is left for Requeue to insert.
void Reducer::MeshReduceEdgeCost(Edge* e)
{
    const Vertex& a = vertices_[e->v1];
    const Vertex& b = vertices_[e->v2];
    MeshQuadric q = a.q;
    QuadricAdd(&q, b.q);
    float c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = a.uv[i] + b.uv[i];
    const float w = q.weight;
    // The infinity is not multiplied by the weight, so a protected vertex of zero weight still
    // costs infinity and not an undefined 0 * infinity.
    const float d1 = a.isProtected ? kInfinity : QuadricError(b.pos, q) * w;
    const float d2 = b.isProtected ? kInfinity : QuadricError(a.pos, q) * w;
    float uvA[2], uvB[2];
    TexCoord(e->v1, uvA);
    TexCoord(e->v2, uvB);
    const float g1 = TextureTerm(uvB, c) * c[0];
    const float g2 = TextureTerm(uvA, c) * c[0];
    // A mesh of zero area weighs nothing: its moves cost only what the
    // protection adds (never 0 / 0).
    const float denominator = c[0] + w;
    // A mean of the texture and the distance error, each weighted by its own sum. Without texture
    // coordinates c[0] is 0 and the cost is just the quadric error; when both weights are equal it
    // is the plain average.
    const float cost1 = denominator > 0 ? (g1 + d1) / denominator : d1;
    const float cost2 = denominator > 0 ? (g2 + d2) / denominator : d2;
    uint32_t removed, kept;
    float cost;
    if (cost1 < cost2) {
        removed = e->v1, kept = e->v2, cost = cost1;
    } else {
        // Equal costs remove the second end. When both ends are protected this stores an infinite
        // cost, which Run does not carry out.
        removed = e->v2, kept = e->v1, cost = cost2;
    }
    bool valid = MeshReduceMoveIsValid(removed, kept);
    // The copies of the removed vertex move along with it, so each of them is tested too, and one
    // bad move spoils the whole.
    if (valid && vertices_[removed].group >= 0)
        for (const uint16_t m : groups_[vertices_[removed].group])
            if (m != removed && !MeshReduceMoveIsValid(m, kept)) {
                valid = false;
                break;
            }
    if (!valid)
        cost *= 4;
    e->remove = static_cast<uint16_t>(removed);
    e->cost = cost;
    if (e->link.owner) {
        e->link.keyFloat = cost;
        PriQUpdate(&queue_, e);
    }
}

void Reducer::Requeue(Edge* e)
{
    e->link.keyFloat = e->cost;
    if (e->link.owner)
        PriQUpdate(&queue_, e);
    else
        PriQInsert(&queue_, e);
}

// Lists the twins of e (by key) with their endpoints to remove on the same
// side as e's; false (e takes the higher cost) when a twin costs more.
bool Reducer::MeshReduceTwinCheck(Edge* e, std::vector<uint32_t>* twinKeys)
{
    twinKeys->clear();
    const int32_t g1 = vertices_[e->v1].group, g2 = vertices_[e->v2].group;
    const std::vector<uint16_t> one1{e->v1}, one2{e->v2};
    const std::vector<uint16_t>& side1 = g1 >= 0 ? groups_[g1] : one1;
    const std::vector<uint16_t>& side2 = g2 >= 0 ? groups_[g2] : one2;
    const bool removeFirst = e->remove == e->v1;
    float highest = e->cost;
    for (const uint16_t a : side1)
        for (const uint16_t b : side2) {
            if (a == b)
                continue;
            Edge* twin = FindEdge(a, b);
            if (!twin)
                continue;
            // The loops also reach e itself, which has left the queue but not the hash, so its own
            // key is in the list as well.
            twin->remove = removeFirst ? a : b;
            twinKeys->push_back(twin->key);
            if (twin->cost > highest)
                highest = twin->cost;
        }
    if (highest > e->cost) {
        // Run puts e back at this price. If e costs 2 and a twin 5, e waits at 5, and when it
        // comes up again with nothing changed no twin is dearer and the collapse goes ahead.
        e->cost = highest;
        return false;
    }
    return true;
}

// Moves every triangle of the removed vertex over to the kept one, adds up their quadrics and
// texture sums, and prices the edges around the kept vertex anew. Equal arguments do nothing,
// which happens when a mover is its own target.
void Reducer::MeshReduceMergeVertex(uint32_t removed, uint32_t kept)
{
    if (removed == kept)
        return;
    Vertex& r = vertices_[removed];
    const std::vector<uint32_t> uses = r.uses;
    r.uses.clear();
    for (const uint32_t t : uses) {
        Triangle& tri = triangles_[t];
        uint32_t flags[3];
        // The triangle lets go of its old edges before its corner changes and is linked again
        // afterwards, because edges and faces are found by their vertex numbers.
        Detach(t, flags);
        for (uint32_t k = 0; k < 3; ++k)
            if (tri.v[k] == removed)
                tri.v[k] = static_cast<uint16_t>(kept);
        if (tri.v[0] == tri.v[1] || tri.v[1] == tri.v[2] || tri.v[2] == tri.v[0]) {
            // The triangle held both vertices: it has folded to a line.
            for (uint32_t k = 0; k < 3; ++k)
                RemoveUse(&vertices_[tri.v[k]].uses, t);
            tri.alive = false;
            continue;
        }
        Attach(t, flags);
        vertices_[kept].uses.push_back(t);
    }
    Vertex& k = vertices_[kept];
    QuadricAdd(&k.q, r.q);
    for (int i = 0; i < 4; ++i)
        k.uv[i] += r.uv[i];
    // Every edge around the kept vertex once.
    ++g_visitStamp;
    g_reevaluate.Shrink(0);
    // Takes all three edges of each triangle, including the one opposite the kept vertex. Detach
    // may have deleted that edge and Attach made it anew, in which case it is not yet in the
    // queue.
    for (const uint32_t t : k.uses)
        for (Edge* e : triangles_[t].edges)
            if (e->stamp != g_visitStamp) {
                e->stamp = g_visitStamp;
                g_reevaluate.Add(e);
            }
    for (uint32_t i = 0; i < g_reevaluate.Count(); ++i) {
        Edge* e = g_reevaluate[i];
        MeshReduceEdgeCost(e);
        Requeue(e);
    }
    g_reevaluate.Shrink(0);
}

// Takes a key and not a pointer, since an earlier collapse may have deleted the edge and reused
// its record for another one.
void Reducer::MeshReduceCollapseEdge(uint32_t key)
{
    Edge* e = static_cast<Edge*>(HashFind(&edges_, key));
    if (!e)
        return;   // gone with an earlier twin's collapse
    const uint32_t removed = e->remove;
    const uint32_t kept = e->remove == e->v1 ? e->v2 : e->v1;
    // A copy is needed: deleting the triangles empties the edge's own ring and with the last one
    // deletes the edge.
    const std::vector<uint32_t> uses = e->uses;
    for (const uint32_t t : uses)
        DeleteTriangle(t);
    MeshReduceMergeVertex(removed, kept);
}

// Prices and queues all edges, then repeatedly takes the cheapest. A popped edge is either put
// back at the price of its dearest twin or collapsed together with its twins. Ends when the queue
// is empty, the limit is reached or only infinite costs remain.
void Reducer::Run(bool byThreshold, float threshold, uint32_t maxCollapses)
{
    for (Edge* e : creationOrder_) {
        if (!e->live)
            continue;
        MeshReduceEdgeCost(e);
        if (!e->link.owner)
            Requeue(e);
    }
    std::vector<uint32_t> twins;
    uint32_t collapses = 0;
    while (PriQCount(&queue_) != 0) {
        if (!byThreshold && collapses >= maxCollapses)
            break;
        Edge* top = static_cast<Edge*>(PriQTop(&queue_));
        // The cost must lie strictly below the threshold, so a threshold of 0 collapses nothing. A
        // price raised by a twin comes through this test again before it is acted on.
        if (byThreshold && !(top->cost < threshold))
            break;
        PriQPop(&queue_);
        if (top->cost == kInfinity)
            break;
        if (!MeshReduceTwinCheck(top, &twins)) {
            Requeue(top);
            continue;
        }
        // Both ends are read before the first collapse, which can delete top and hand its record
        // to a different edge.
        const uint32_t removed = top->remove;
        const uint32_t kept = top->remove == top->v1 ? top->v2 : top->v1;
        for (const uint32_t key : twins)
            MeshReduceCollapseEdge(key);
        // Every copy of the removed position goes to the copy of the kept
        // one nearest in texture coordinates.
        const int32_t removedGroup = vertices_[removed].group;
        const int32_t keptGroup = vertices_[kept].group;
        const std::vector<uint16_t> movers =
            removedGroup >= 0 ? groups_[removedGroup] : std::vector<uint16_t>{static_cast<uint16_t>(removed)};
        for (const uint16_t m : movers) {
            uint32_t target = kept;
            if (keptGroup >= 0 && hasTex_) {
                float uvM[2], uvT[2];
                TexCoord(m, uvM);
                TexCoord(kept, uvT);
                // The search starts from the kept vertex and only a strictly smaller distance
                // replaces it, so it wins ties. For a mover at (0, 0), a kept vertex at (1, 0)
                // scores 1 and a copy at (0.1, 0) about 0.01, so the copy is chosen.
                float best = (uvM[0] - uvT[0]) * (uvM[0] - uvT[0]) + (uvM[1] - uvT[1]) * (uvM[1] - uvT[1]);
                for (const uint16_t candidate : groups_[keptGroup]) {
                    // When both ends share one group, the removed vertex is a
                    // member too: it must not take uses again.
                    if (candidate == removed)
                        continue;
                    TexCoord(candidate, uvT);
                    const float d = (uvM[0] - uvT[0]) * (uvM[0] - uvT[0]) + (uvM[1] - uvT[1]) * (uvM[1] - uvT[1]);
                    if (d < best) {
                        best = d;
                        target = candidate;
                    }
                }
            }
            MeshReduceMergeVertex(m, target);
        }
        // Counts one for an edge together with all its twins; edges that were merely put back are
        // not counted.
        ++collapses;
    }
}

// Surviving triangles come out in input order and with their corner order kept, using the caller's
// vertex numbers. Vertices that are no longer used are not renumbered away.
void Reducer::Output(TArray<uint16_t>* out) const
{
    for (const Triangle& tri : triangles_)
        if (tri.alive)
            out->Append(tri.v, 3);
}

}  // namespace

// The result depends on the error alone: the collapse limit passed to Run is ignored in this mode.
void MeshReduceToThreshold(uint32_t format, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                           const uint16_t* indices, uint32_t protectedCount, const uint16_t* protectedList,
                           const MeshAdjacency* adj, float threshold, float borderWeight, float seamWeight,
                           TArray<uint16_t>* out)
{
    Reducer reducer(format, vertexCount, vertices, indexCount, indices, protectedCount, protectedList, adj,
                    borderWeight, seamWeight);
    reducer.Run(true, threshold, 0);
    reducer.Output(out);
}

// e is the number of triangles aimed at. It must not exceed the input's count, because the
// subtraction is unsigned.
void MeshReduceByCount(uint32_t format, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                       const uint16_t* indices, uint32_t protectedCount, const uint16_t* protectedList,
                       const MeshAdjacency* adj, uint32_t e, float borderWeight, float seamWeight,
                       TArray<uint16_t>* out)
{
    Reducer reducer(format, vertexCount, vertices, indexCount, indices, protectedCount, protectedList, adj,
                    borderWeight, seamWeight);
    // A collapse inside a surface removes two triangles, hence half the surplus: from 100
    // triangles to 40 allows 30 collapses. One at a border removes a single triangle and one with
    // twins can remove more, so the target is met only roughly.
    reducer.Run(false, 0, (indexCount / 3 - e) >> 1);
    reducer.Output(out);
}
