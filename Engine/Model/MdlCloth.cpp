// MdlCloth: unpacking and validation of cloth records.
//
// A packed record is read only after its counts have been checked against
// the bytes of the section: a record whose tables would run past the
// section fails the chunk instead of being read beyond it. Indices must
// name vertices of the record, the index count must be a multiple of 3 and
// the texture-set count at most 8; such faults fail the chunk too, since the
// mesh operations treat them as programming errors.
#include "Engine/Model/MdlCloth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"

namespace {

// Assembles the value from single bytes, so the source may sit at an odd address, as packed fields
// do: the index after an odd-sized head is rarely aligned. Bytes 0x34 0x12 give 0x1234 on any
// host.
uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Get32(const uint8_t* p)
{
    // The top byte is widened to unsigned before its shift; left as an int, a byte of 0x80 or more
    // would be shifted into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void Put(TArray<uint8_t>* out, const void* bytes, size_t n)
{
    // An empty vector or array may hand over a null data pointer, so a zero length stops here. The
    // length is narrowed to 32 bits for Append, so one call must stay below 4 GiB.
    if (n)
        out->Append(static_cast<const uint8_t*>(bytes), static_cast<uint32_t>(n));
}

// Writes the value's own bytes in host order. The calls name T explicitly, so the width written
// follows the record layout and not the type of the variable passed in.
template <typename T>
void PutValue(TArray<uint8_t>* out, T value)
{
    Put(out, &value, sizeof(value));
}

// The position is the first three floats of a vertex, whatever follows them. The bytes are read in
// place, so the buffer must be aligned for float and vertexSize a multiple of 4. The index is
// widened before the multiplication so the offset cannot wrap at 32 bits.
const float* PositionOf(const uint8_t* vertices, uint32_t vertexSize, uint32_t i)
{
    return reinterpret_cast<const float*>(vertices + static_cast<size_t>(i) * vertexSize);
}

float Distance(const float* a, const float* b)
{
    // The differences are squared as doubles, where the square of a finite float difference cannot
    // overflow; only the final root is rounded to float.
    const double dx = double(a[0]) - b[0], dy = double(a[1]) - b[1], dz = double(a[2]) - b[2];
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// Half the length of (b - a) x (c - a), with the exact square root.
double TriangleArea(const float* a, const float* b, const float* c)
{
    const double e1[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double e2[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    const double x = e1[1] * e2[2] - e1[2] * e2[1];
    const double y = e1[2] * e2[0] - e1[0] * e2[2];
    const double z = e1[0] * e2[1] - e1[1] * e2[0];
    // For a = (0,0,0), b = (2,0,0), c = (0,2,0) the cross product is (0,0,4) and the area 2.
    return 0.5 * std::sqrt(x * x + y * y + z * z);
}

// The area weights of point v in triangle (a, b, c) (MdlClothAreaWeights);
// false when the three areas are all 0 (v on a degenerate triangle's line).
bool MdlClothAreaWeights(const float* v, const float* a, const float* b, const float* c, float w[3])
{
    // Each corner is weighted by the triangle that v forms with the other two corners, so v at a
    // gives 1, 0, 0. Areas have no sign: the weights are never negative and add up to about 1 even
    // for a v outside the triangle, where the weighted point is no longer v. MdlClothBindHidden
    // measures that gap.
    const double wa = TriangleArea(v, b, c), wb = TriangleArea(v, c, a), wc = TriangleArea(v, a, b);
    const double sum = wa + wb + wc;
    // The negated test also turns away a NaN sum, which "sum <= 0" would let through to the
    // division. On false, w is left unset.
    if (!(sum > 0))
        return false;
    w[0] = static_cast<float>(wa / sum);
    w[1] = static_cast<float>(wb / sum);
    w[2] = static_cast<float>(wc / sum);
    return true;
}

// MdlClothRenumber: locked vertices keep their numbers, then first use in
// the reduced list, then in the full list. A vertex no triangle uses (which
// data should not hold) takes the numbers left at the end, so the
// renumbering stays a permutation. Rewrites both lists and the vertices;
// the reduced vertex count is the largest reduced index + 1.
void MdlClothRenumber(uint32_t vertexCount, uint32_t vertexSize, const void* vertices, uint32_t indexCount,
                      const uint16_t* indices, uint32_t lockedCount, const TArray<uint16_t>& reduced,
                      TArray<uint8_t>* outVertices, TArray<uint16_t>* fullIndices, TArray<uint16_t>* reducedIndices,
                      TArray<uint16_t>* renumber, uint32_t* reducedVertexCount)
{
    // 0xffffffff marks a vertex without a number yet; real numbers stay below vertexCount, so they
    // cannot be mistaken for it. With 5 vertices, 1 locked, reduced 0 3 4 and full 0 3 4 3 1 4,
    // the passes give 0->0, 3->1, 4->2, 1->3 and last the unused 2->4; the reduced vertex count is
    // 3.
    std::vector<uint32_t> map(vertexCount, 0xffffffffu);
    uint32_t next = 0;
    // Needs lockedCount <= vertexCount, which MdlClothReduce asserts, or the loop would write past
    // the map.
    for (; next < lockedCount; ++next)
        map[next] = next;
    for (const uint16_t v : reduced)
        if (map[v] == 0xffffffffu)
            map[v] = next++;
    for (uint32_t i = 0; i < indexCount; ++i)
        if (map[indices[i]] == 0xffffffffu)
            map[indices[i]] = next++;
    for (uint32_t v = 0; v < vertexCount; ++v)
        if (map[v] == 0xffffffffu)
            map[v] = next++;
    renumber->Shrink(0);
    // Indexed by old number, holding the new one. BloatOneCloth uses it to carry the word table
    // and the weights over to the new order.
    for (uint32_t v = 0; v < vertexCount; ++v)
        renumber->Add(static_cast<uint16_t>(map[v]));
    outVertices->Shrink(0);
    // The whole buffer must exist before the copy, because the loop writes to scattered places
    // map[v] instead of appending. Source and destination must be separate buffers: moving in
    // place would overwrite vertices not yet copied.
    outVertices->Grow(vertexCount * vertexSize, vertexCount * vertexSize);
    const uint8_t* src = static_cast<const uint8_t*>(vertices);
    for (uint32_t v = 0; v < vertexCount; ++v)
        if (vertexSize)
            std::memcpy(outVertices->Data() + static_cast<size_t>(map[v]) * vertexSize,
                        src + static_cast<size_t>(v) * vertexSize, vertexSize);
    fullIndices->Shrink(0);
    for (uint32_t i = 0; i < indexCount; ++i)
        fullIndices->Add(static_cast<uint16_t>(map[indices[i]]));
    reducedIndices->Shrink(0);
    // An empty reduced list leaves this at 0. It can also end below lockedCount when the reduced
    // list uses no high locked vertex.
    uint32_t largest = 0;
    for (const uint16_t v : reduced) {
        reducedIndices->Add(static_cast<uint16_t>(map[v]));
        largest = std::max(largest, map[v] + 1);
    }
    *reducedVertexCount = largest;
}

// MdlClothBindHidden: each vertex past the reduced mesh goes to the reduced
// triangle whose area-weighted point lies nearest to it (the first of equals;
// none gives weights 0 and triangle 0, 0, 0).
void MdlClothBindHidden(uint32_t vertexCount, uint32_t vertexSize, const uint8_t* out, uint32_t reducedVertexCount,
                        const TArray<uint16_t>& reducedIndices, TArray<float>* bindWeights,
                        TArray<uint16_t>* bindTriangles)
{
    bindWeights->Shrink(0);
    bindTriangles->Shrink(0);
    const uint32_t reducedTriangles = reducedIndices.Count() / 3;
    // Every pass appends exactly three weights and three indices, found or not, so the binding of
    // vertex v starts at 3 * (v - reducedVertexCount) in both arrays. The writer of the record
    // relies on this length.
    for (uint32_t v = reducedVertexCount; v < vertexCount; ++v) {
        const float* p = PositionOf(out, vertexSize, v);
        float bestWeights[3] = {0, 0, 0};
        uint16_t bestTriangle[3] = {0, 0, 0};
        double best = 0;
        bool found = false;
        for (uint32_t t = 0; t < reducedTriangles; ++t) {
            const uint16_t* tri = reducedIndices.Data() + 3 * t;
            const float* a = PositionOf(out, vertexSize, tri[0]);
            const float* b = PositionOf(out, vertexSize, tri[1]);
            const float* c = PositionOf(out, vertexSize, tri[2]);
            float w[3];
            if (!MdlClothAreaWeights(p, a, b, c, w))
                continue;
            // Squared distance between p and the weighted point; the root is not needed to
            // compare. It is about 0 when p lies inside the triangle in its plane. The strict
            // comparison below keeps the earlier triangle on a tie, and found admits the first
            // usable one without a made-up starting distance.
            double d = 0;
            for (int i = 0; i < 3; ++i) {
                const double q = double(w[0]) * a[i] + double(w[1]) * b[i] + double(w[2]) * c[i];
                d += (q - p[i]) * (q - p[i]);
            }
            if (!found || d < best) {
                found = true;
                best = d;
                std::memcpy(bestWeights, w, sizeof(w));
                std::memcpy(bestTriangle, tri, sizeof(bestTriangle));
            }
        }
        bindWeights->Append(bestWeights, 3);
        bindTriangles->Append(bestTriangle, 3);
    }
}

}  // namespace

void MdlClothConstraints(uint32_t vertexCount, uint32_t vertexSize, const void* vertices, uint32_t indexCount,
                         const uint16_t* indices, uint32_t lockedCount, const MeshAdjacency* adj, bool bending,
                         TArray<uint16_t>* pairs, TArray<float>* restLengths)
{
    // adj->raw is read as one entry per triangle edge: entry 3 * t + k belongs to the edge from
    // corner k to the next one of triangle t. The adjacency must be given even without bending,
    // though its entries are then not read.
    ED_ASSERT(indexCount % 3 == 0 && adj && (!bending || adj->raw.Count() == indexCount));
    std::set<uint32_t> seen;
    std::vector<uint32_t> order;
    auto add = [&](uint32_t a, uint32_t b) {
        ED_ASSERT(a < vertexCount && b < vertexCount);
        // The smaller vertex goes into the high half, so an edge met from either of its triangles
        // gives one key: (5, 2) and (2, 5) both become 0x00020005. This needs vertex numbers that
        // fit 16 bits.
        const uint32_t key = a < b ? (a << 16) | b : (b << 16) | a;
        // The set finds repeats and the vector keeps the order of first meeting; walking the set
        // itself would sort the constraints by key. A bending pair that is already an edge is not
        // added again.
        if (seen.insert(key).second)
            order.push_back(key);
    };
    for (uint32_t t = 0; t < indexCount / 3; ++t) {
        const uint16_t* w = indices + 3 * t;
        for (uint32_t k = 0; k < 3; ++k)
            add(w[k], w[(k + 1) % 3]);
        if (!bending)
            continue;
        for (uint32_t k = 0; k < 3; ++k) {
            // A negative entry means no neighbour across this edge.
            const int32_t n = adj->raw[3 * t + k];
            if (n < 0)
                continue;
            // own is the corner opposite the edge. For triangles (0, 1, 2) and (2, 1, 3), edge 1-2
            // has own = 0, the neighbour's remaining corner is far = 3, and the bending pair is
            // (0, 3).
            const uint32_t a = w[k], b = w[(k + 1) % 3], own = w[(k + 2) % 3];
            const uint16_t* m = indices + 3 * static_cast<uint32_t>(n);
            bool hasA = false, hasB = false;
            int32_t far = -1;
            for (uint32_t j = 0; j < 3; ++j) {
                if (m[j] == a)
                    hasA = true;
                else if (m[j] == b)
                    hasB = true;
                else
                    far = m[j];
            }
            // The neighbour must hold both ends of the edge by index. One that shares just one of
            // them, or that has the same three vertices, gives no bending pair.
            if (hasA && hasB && far >= 0 && static_cast<uint32_t>(far) != own)
                add(static_cast<uint32_t>(far), own);
        }
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(vertices);
    for (const uint32_t key : order) {
        const uint16_t a = static_cast<uint16_t>(key >> 16), b = static_cast<uint16_t>(key & 0xffff);
        if (a < lockedCount && b < lockedCount)
            continue;
        // Pair k lies at 2k and 2k + 1, its length at k. Both arrays are appended to and not
        // cleared, so the caller must pass them empty for a list of this mesh alone.
        pairs->Add(a);
        pairs->Add(b);
        restLengths->Add(Distance(PositionOf(bytes, vertexSize, a), PositionOf(bytes, vertexSize, b)));
    }
}

int MdlClothValidate(uint32_t vertexCount, uint32_t indexCount, const uint16_t* indices, uint32_t lockedCount)
{
    if (indexCount == 0 || indexCount % 3 != 0 || lockedCount == 0)
        return 0;
    // The table also covers lockedCount, because a reduced mesh can end with fewer vertices than
    // there are locked ones. The scan below then finds the unused locked vertex and returns 0
    // without reading past the end.
    std::vector<bool> used(std::max(vertexCount, lockedCount), false);
    for (uint32_t i = 0; i < indexCount; ++i)
        if (indices[i] < used.size())
            used[indices[i]] = true;
    for (uint32_t v = 0; v < lockedCount; ++v)
        if (!used[v])
            return 0;
    // Unique edges in triangle order, each linked to both of its vertices.
    std::vector<std::pair<uint16_t, uint16_t>> edges;
    std::set<uint32_t> seen;
    std::unordered_map<uint32_t, std::vector<uint32_t>> around;
    for (uint32_t t = 0; t < indexCount / 3; ++t)
        for (uint32_t k = 0; k < 3; ++k) {
            uint16_t a = indices[3 * t + k], b = indices[3 * t + (k + 1) % 3];
            if (a > b)
                std::swap(a, b);
            // An edge shared by two triangles is stored once. Its position in edges is the number
            // that the around lists and edgeMarked use.
            if (!seen.insert((uint32_t(a) << 16) | b).second)
                continue;
            around[a].push_back(static_cast<uint32_t>(edges.size()));
            around[b].push_back(static_cast<uint32_t>(edges.size()));
            edges.emplace_back(a, b);
        }
    std::vector<bool> edgeMarked(edges.size(), false);
    std::set<uint32_t> vertexMarked;
    std::vector<uint32_t> stack;
    // Floods the mesh from every locked vertex with an explicit stack, so a large cloth cannot
    // exhaust the call stack. A vertex is pushed only when first marked, which makes the walk end
    // on closed loops too.
    for (uint32_t v = 0; v < lockedCount; ++v) {
        if (!vertexMarked.insert(v).second)
            continue;
        stack.push_back(v);
        while (!stack.empty()) {
            const uint32_t x = stack.back();
            stack.pop_back();
            for (const uint32_t e : around[x]) {
                if (edgeMarked[e])
                    continue;
                edgeMarked[e] = true;
                const uint32_t other = edges[e].first == x ? edges[e].second : edges[e].first;
                if (vertexMarked.insert(other).second)
                    stack.push_back(other);
            }
        }
    }
    // With vertex 0 locked and triangles (0, 1, 2) and (3, 4, 5), the flood never reaches the
    // second one; edge (3, 4) is logged and the result is 0.
    for (size_t e = 0; e < edges.size(); ++e)
        if (!edgeMarked[e]) {
            LogMsg(LOG_LEVEL_ERROR, "Cloth edge (%u, %u) is not connected to a locked vertex.", edges[e].first, edges[e].second);
            return 0;
        }
    return 1;
}

void MdlClothReduce(uint32_t vertexCount, uint32_t vertexSize, uint32_t format, const void* vertices,
                    uint32_t indexCount, const uint16_t* indices, uint32_t lockedCount, const MeshAdjacency* adj,
                    uint32_t* reducedVertexCount, TArray<uint8_t>* outVertices, TArray<uint16_t>* fullIndices,
                    TArray<uint16_t>* reducedIndices, TArray<uint16_t>* renumber, TArray<float>* bindWeights,
                    TArray<uint16_t>* bindTriangles)
{
    // The limit of 65536 vertices lets every number fit the 16-bit lists.
    ED_ASSERT(lockedCount <= vertexCount && vertexCount <= 65536);
    std::vector<uint16_t> locked(lockedCount);
    for (uint32_t v = 0; v < lockedCount; ++v)
        locked[v] = static_cast<uint16_t>(v);
    TArray<uint16_t> reduced;
    // indexCount / 6 is half the triangle count: 600 indices are 200 triangles, and 100 is passed.
    // The list that comes back still uses the old vertex numbers.
    MeshReduceByCount(format, vertexCount, vertices, indexCount, indices, lockedCount, locked.data(), adj,
                      indexCount / 6, 100.0f, 100.0f, &reduced);

    MdlClothRenumber(vertexCount, vertexSize, vertices, indexCount, indices, lockedCount, reduced, outVertices,
                     fullIndices, reducedIndices, renumber, reducedVertexCount);
    // Must follow the renumbering: it reads the moved vertices and the reduced list by new number,
    // and takes the vertices from *reducedVertexCount on as the ones to bind.
    MdlClothBindHidden(vertexCount, vertexSize, outVertices->Data(), *reducedVertexCount, *reducedIndices,
                       bindWeights, bindTriangles);
}

namespace {

// The fields of one packed record's head.
struct PackedCloth {
    // a and b count the 4-byte entries of the first two tables, c the 36-byte records and d the
    // 3-byte weight records at the end. The copied fields go to the unpacked head unchanged.
    uint32_t a, b, copied0;
    uint8_t flags;
    uint32_t copied1;
    uint8_t copied2, bending, sets;
    uint32_t nv, ni, locked, c, d;
    uint32_t words;        // entries of the word table
    uint32_t vertexSize;
    // Kept in 64 bits, since 32-bit counts times entry sizes can pass 4 GiB.
    uint64_t size;         // bytes of the whole record
};

// Reads and checks one record's head against the bytes left; false (logged)
// when the record is malformed or runs past them.
bool ParsePackedCloth(const uint8_t* p, uint64_t left, PackedCloth* r)
{
    // Has to come before the field reads below, which touch all 31 bytes of the head.
    if (left < MDL_CLOTH_PACKED_HEAD) {
        LogMsg(LOG_LEVEL_ERROR, "Cloth record head runs past the cloth section (%llu bytes left)",
               static_cast<unsigned long long>(left));
        return false;
    }
    r->a = Get32(p);
    r->b = Get32(p + 4);
    r->copied0 = Get32(p + 8);
    r->flags = p[12];
    r->copied1 = Get32(p + 13);
    r->copied2 = p[17];
    r->bending = p[18];
    r->sets = p[19];
    r->nv = Get16(p + 20);
    r->ni = Get32(p + 22);
    r->locked = Get16(p + 26);
    r->c = p[28];
    r->d = Get16(p + 29);
    // At most 8 sets keeps a vertex within 76 bytes and the format mask in BloatOneCloth within 8
    // bits. locked <= nv keeps the count of free vertices from wrapping below 0.
    if (r->sets > 8 || r->locked > r->nv || r->ni % 3 != 0) {
        LogMsg(LOG_LEVEL_ERROR, "Cloth record is malformed: %u texture sets, %u locked of %u vertices, %u indices", r->sets,
               r->locked, r->nv, r->ni);
        return false;
    }
    r->words = (r->flags & MDL_CLOTH_ALL_WORDS) ? r->nv : r->locked;
    r->vertexSize = 12 + 8 * r->sets;
    // One texture set, 4 vertices, 2 locked, 6 indices and nothing else, without
    // MDL_CLOTH_ALL_WORDS, make 31 + 8 + 80 + 12 = 131 bytes. The products are 64-bit: a count of
    // 0x40000000 would wrap to 0 bytes in 32 bits and pass the check below.
    r->size = MDL_CLOTH_PACKED_HEAD + 4ull * r->a + 4ull * r->b + 4ull * r->words +
              uint64_t(r->vertexSize) * r->nv + 2ull * r->ni + 36ull * r->c + 3ull * r->d;
    if (r->size > left) {
        LogMsg(LOG_LEVEL_ERROR, "Cloth record of %llu bytes runs past the cloth section (%llu bytes left)",
               static_cast<unsigned long long>(r->size), static_cast<unsigned long long>(left));
        return false;
    }
    return true;
}

// Unpacks one checked record into out; false (logged) on bad indices or
// more constraints than the record can count.
bool BloatOneCloth(const uint8_t* p, const PackedCloth& r, TArray<uint8_t>* out)
{
    // The tables follow the head back to back, without padding. The steps repeat the terms of
    // r.size in ParsePackedCloth, so a change of layout must be made in both places.
    const uint8_t* tableA = p + MDL_CLOTH_PACKED_HEAD;
    const uint8_t* tableB = tableA + 4ull * r.a;
    const uint8_t* words = tableB + 4ull * r.b;
    const uint8_t* vertices = words + 4ull * r.words;
    const uint8_t* indexBytes = vertices + uint64_t(r.vertexSize) * r.nv;
    const uint8_t* recordsC = indexBytes + 2ull * r.ni;
    const uint8_t* recordsD = recordsC + 36ull * r.c;

    std::vector<uint16_t> indices(r.ni);
    // Every index is checked here because the steps below use indices as array positions without
    // testing them again.
    for (uint32_t i = 0; i < r.ni; ++i) {
        indices[i] = Get16(indexBytes + 2ull * i);
        if (indices[i] >= r.nv) {
            LogMsg(LOG_LEVEL_ERROR, "Cloth index %u names vertex %u of %u", i, indices[i], r.nv);
            return false;
        }
    }
    // The vertices as floats (the packed bytes need not be aligned).
    std::vector<uint8_t> vertexCopy(vertices, vertices + uint64_t(r.vertexSize) * r.nv);

    // The local copy may gain MDL_CLOTH_NO_REDUCED on its way to the output; r.flags stays as
    // packed. A cloth whose vertices are all locked is not reduced either.
    uint8_t flags = r.flags;
    const bool reduce = !(flags & MDL_CLOTH_NO_REDUCED) && r.nv != r.locked;
    if (!reduce)
        flags |= MDL_CLOTH_NO_REDUCED;

    TArray<uint8_t> outVertices;
    TArray<uint16_t> full, reduced, renumber, bindTriangles;
    TArray<float> bindWeights;
    uint32_t reducedVertexCount = 0;
    if (reduce) {
        // Bit 0 plus one bit from 0x100 up for each texture set: 2 sets give 0x301, none gives 1.
        const uint32_t format = (((1u << r.sets) - 1) << 8) | 1;
        MeshAdjacency adj;
        MeshReduceBuildAdjacency(r.vertexSize, r.nv, vertexCopy.data(), r.ni, indices.data(), 0.1f, &adj);
        MdlClothReduce(r.nv, r.vertexSize, format, vertexCopy.data(), r.ni, indices.data(), r.locked, &adj,
                       &reducedVertexCount, &outVertices, &full, &reduced, &renumber, &bindWeights,
                       &bindTriangles);
    } else {
        // Nothing moves without a reduction, so renumber is the identity and the code below can
        // treat both cases alike.
        outVertices.Append(vertexCopy.data(), static_cast<uint32_t>(vertexCopy.size()));
        full.Append(indices.data(), r.ni);
        for (uint32_t v = 0; v < r.nv; ++v)
            renumber.Add(static_cast<uint16_t>(v));
    }

    // Full-mesh constraints on the renumbered mesh.
    TArray<uint16_t> fullPairs, reducedPairs;
    TArray<float> fullRest, reducedRest;
    {
        MeshAdjacency adj;
        MeshReduceBuildAdjacency(r.vertexSize, r.nv, outVertices.Data(), r.ni, full.Data(), 0.1f, &adj);
        MdlClothConstraints(r.nv, r.vertexSize, outVertices.Data(), r.ni, full.Data(), r.locked, &adj,
                            r.bending != 0, &fullPairs, &fullRest);
    }
    if (reduce) {
        MeshAdjacency adj;
        // The reduced mesh has its own triangles, so it needs its own adjacency:
        // MdlClothConstraints asserts one raw entry per index when bending is on.
        MeshReduceBuildAdjacency(r.vertexSize, reducedVertexCount, outVertices.Data(), reduced.Count(),
                                 reduced.Data(), 0.1f, &adj);
        MdlClothConstraints(reducedVertexCount, r.vertexSize, outVertices.Data(), reduced.Count(), reduced.Data(),
                            r.locked, &adj, r.bending != 0, &reducedPairs, &reducedRest);
        // An empty reduced list fails here as well. The vertices and the full list keep their new
        // order after a drop; they still match each other, the full constraints and renumber.
        if (!MdlClothValidate(reducedVertexCount, reduced.Count(), reduced.Data(), r.locked)) {
            // An unusable reduced mesh is dropped; the record stays valid.
            reducedPairs.Shrink(0);
            reducedRest.Shrink(0);
            reduced.Shrink(0);
            bindWeights.Shrink(0);
            bindTriangles.Shrink(0);
            flags |= MDL_CLOTH_NO_REDUCED;
        }
    }
    // Both counts are stored in 16 bits below, and a larger one would be cut off silently.
    if (fullRest.Count() > 0xffff || reducedRest.Count() > 0xffff) {
        LogMsg(LOG_LEVEL_ERROR, "Cloth of %u vertices has more constraints than a record can hold", r.nv);
        return false;
    }

    // Weights of the free vertices from the D records, by new number.
    const uint32_t weightCount = r.d > 0 ? r.nv - r.locked : 0;
    std::vector<float> weights(weightCount, 0.0f);
    for (uint32_t i = 0; i < r.d; ++i) {
        const uint32_t v = Get16(recordsD + 3ull * i);
        // The range test must come first, as renumber has only nv entries. Locked vertices keep
        // the numbers below r.locked, so the second test finds them. A bad entry is skipped and
        // does not fail the record.
        if (v >= r.nv || renumber[v] < r.locked) {
            LogMsg(LOG_LEVEL_WARNING, "Cloth weight for vertex %u ignored: not a free vertex of the cloth", v);
            continue;
        }
        // A byte of 255 gives 1.0 and 51 gives 0.2. With 2 locked vertices, new number 5 goes to
        // slot 3. If two records name one vertex, the later one wins.
        weights[renumber[v] - r.locked] = recordsD[3ull * i + 2] / 255.0f;
    }

    const uint32_t hidden = (flags & MDL_CLOTH_NO_REDUCED) ? 0 : r.nv - reducedVertexCount;
    // The head is written field by field, so no struct padding gets in, and adds up to the 46
    // bytes of MDL_CLOTH_UNPACKED_HEAD. Some fields are wider than in the packed head: the locked
    // count grows from 2 bytes to 4, c from 1 to 4.
    PutValue<uint32_t>(out, r.a);
    PutValue<uint32_t>(out, r.b);
    PutValue<uint32_t>(out, r.copied0);
    PutValue<uint8_t>(out, flags);
    PutValue<uint32_t>(out, r.copied1);
    PutValue<uint8_t>(out, r.copied2);
    PutValue<uint8_t>(out, r.bending);
    PutValue<uint8_t>(out, r.sets);
    PutValue<uint16_t>(out, static_cast<uint16_t>(r.nv));
    PutValue<uint32_t>(out, r.ni);
    PutValue<uint32_t>(out, r.locked);
    PutValue<uint32_t>(out, r.c);
    PutValue<uint16_t>(out, static_cast<uint16_t>(weightCount));
    PutValue<uint16_t>(out, static_cast<uint16_t>(fullRest.Count()));
    PutValue<uint16_t>(out, static_cast<uint16_t>(reducedRest.Count()));
    PutValue<uint16_t>(out, static_cast<uint16_t>(reducedVertexCount));
    PutValue<uint32_t>(out, reduced.Count());
    Put(out, tableA, 4ull * r.a);
    Put(out, tableB, 4ull * r.b);
    if (r.flags & MDL_CLOTH_ALL_WORDS) {
        // The word table moves with its vertices.
        std::vector<uint8_t> moved(4ull * r.nv);
        // If renumber[7] is 3, the word of vertex 7 moves to byte 12.
        for (uint32_t v = 0; v < r.nv; ++v)
            std::memcpy(moved.data() + 4ull * renumber[v], words + 4ull * v, 4);
        Put(out, moved.data(), moved.size());
    } else {
        Put(out, words, 4ull * r.words);   // locked vertices keep their numbers
    }
    // The blocks carry no markers; a reader finds each one from the counts in the head, so their
    // order is part of the format.
    Put(out, outVertices.Data(), outVertices.Count());
    Put(out, full.Data(), 2ull * full.Count());
    Put(out, recordsC, 36ull * r.c);
    Put(out, weights.data(), 4ull * weights.size());
    Put(out, fullPairs.Data(), 2ull * fullPairs.Count());
    Put(out, fullRest.Data(), 4ull * fullRest.Count());
    Put(out, reducedPairs.Data(), 2ull * reducedPairs.Count());
    Put(out, reducedRest.Data(), 4ull * reducedRest.Count());
    Put(out, reduced.Data(), 2ull * reduced.Count());
    if (hidden) {
        // Three floats and three 16-bit indices per hidden vertex, hence 12 and 6 bytes.
        Put(out, bindWeights.Data(), 12ull * hidden);
        Put(out, bindTriangles.Data(), 6ull * hidden);
    }
    return true;
}

}  // namespace

int MdlBloatCloth(const void* head, const void* records, TArray<uint8_t>* out)
{
    const uint8_t* h = static_cast<const uint8_t*>(head);
    const uint64_t size = Get32(h);
    const uint32_t count = Get32(h + 4);
    if (count == 0) {
        LogMsg(LOG_LEVEL_ERROR, "Cloth section with no cloth");
        return 0;
    }
    const uint8_t* p = static_cast<const uint8_t*>(records);
    // Records are collected in a private buffer and reach out only after the last check, so a
    // failure at any record leaves out untouched.
    TArray<uint8_t> unpacked(256);
    // Holds the place of the body size, which is known only after the last record.
    PutValue<uint32_t>(&unpacked, 0);
    PutValue<uint32_t>(&unpacked, count);
    uint64_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        PackedCloth r;
        // Parsing comes first and stops the test on failure, so BloatOneCloth sees only records
        // that fit. Since r.size never exceeds the bytes left, used stays within size and the
        // subtraction cannot wrap.
        if (!ParsePackedCloth(p + used, size - used, &r) || !BloatOneCloth(p + used, r, &unpacked))
            return 0;
        used += r.size;
    }
    if (used != size) {
        LogMsg(LOG_LEVEL_ERROR, "Cloth section holds %llu bytes after its %u records",
               static_cast<unsigned long long>(size - used), count);
        return 0;
    }
    // The size leaves out the 8-byte section head and is copied over the zero written at the
    // start.
    const uint32_t body = unpacked.Count() - 8;
    std::memcpy(unpacked.Data(), &body, 4);
    out->Append(unpacked.Data(), unpacked.Count());
    return 1;
}
