// The end-to-end workload of both back ends' buffer managers: 500 geosets
// (static, skinned in software, depth-sorted) and 50 dynasets drawn over
// 700 frames with a changing subset and releases, written as a trace for a
// small Python model of the pool's rules (allocation, alignment, dedicated
// buffers, deferred frees, ageing, per-frame recycling and compaction),
// which gives the blocks, used and live bytes at each frame end.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Dx9/Dx9Buffer.h"
#include "Engine/Dx9/Tests/Dx9BufferSource.h"
#include "Engine/Dx9/Tests/Dx9TestUtil.h"
#include "Host/Gfx/HostD3d9.h"
#include "Engine/Gr/GrFvf.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

namespace dx9test {

// The kinds differ in what they keep between frames. Static keeps its vertices and its indices,
// Skinned takes new vertices for each draw but keeps its indices, and Sorted keeps its vertices
// but takes new indices for each draw. PoolModel makes the same choice from the kind's name in the
// trace.
enum class GeosetKind { Static, Skinned, Sorted };

// The frame count lets ageing happen within the run. A geoset last drawn in frame 39 is drawn at
// the model's frame 40, as the model counts from 1, and a buffer of its own is destroyed 601
// later, at model frame 641, which is the end of frame 640 here. A run of 640 frames would stop
// just short of that.
constexpr uint32_t kWorkloadGeosets = 500, kWorkloadDynasets = 50, kWorkloadFrames = 700;
constexpr uint32_t kStaticFormat = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEX0;                        // 32 bytes
// FillWorkload writes the fields in this order and NumpySkinAll reads them at fixed offsets:
// position at 0, bone at 12, normal at 16, texture coordinates at 28. A change to the format has
// to be made in both.
constexpr uint32_t kSkinnedFormat = GR_FVF_POSITION | GR_FVF_MATRIX_INDEX | GR_FVF_NORMAL | GR_FVF_TEX0;  // 36 bytes
constexpr uint32_t kDynasetFormat = GR_FVF_POSITION | GR_FVF_DIFFUSE;                                    // 16 bytes
constexpr uint32_t kBones = 8;

inline GeosetKind KindOf(uint32_t id)
{
    // The test for 7 comes first, so an id divisible by both 7 and 10, such as 70, is skinned.
    return id % 7 == 0 ? GeosetKind::Skinned : id % 10 == 0 ? GeosetKind::Sorted : GeosetKind::Static;
}
inline uint32_t VertexCountOf(uint32_t id)
{
    // Buffers of their own on both back ends; those of ids 55, 165, ...
    // are drawn at the start only and age out.
    if (KindOf(id) != GeosetKind::Skinned && (id % 97 == 0 || id % 55 == 0))
        return 17000 + id;
    // Gives 10 to 909 vertices: id 1 has 10 + 37 = 47. Skinned ids come here even when 55 divides
    // them, so 385 has 10 + 14245 % 900 = 755. The large counts above also stay below 65536, which
    // the 16-bit indices need.
    return 10 + (id * 37) % 900;
}
inline bool DrawnIn(uint32_t id, uint32_t frame)
{
    if (id % 11 == 0)
        return frame < 40;   // drawn at the start only: their space ages out
    // Unsigned wrap-around makes this a repeatable hash of the id and the 40-frame period, so the
    // drawn set changes only when frame / 40 does. Two bits of the hash decide, and one of their
    // four values leaves the geoset out.
    return ((id * 2654435761u + (frame / 40) * 40503u) >> 9) % 4 != 0;
}
inline bool ReleasedAt(uint32_t id, uint32_t frame)
{
    // Id 13 is released in frames 160, 333, 506 and 679. Whether the geoset was drawn is not
    // asked, so a release may name one that holds nothing; the model's cache.pop then finds no
    // entry and frees nothing.
    return id % 13 == 0 && (id + frame) % 173 == 0;
}
inline uint32_t DynasetCountOf(uint32_t id, uint32_t frame)
{
    // Gives 4 to 303 vertices, so a dynaset's size changes from frame to frame: id 1 has 17 in
    // frame 0 and 24 in frame 1. The minimum of 4 leaves room for at least one triangle in the
    // list RunWorkload builds.
    return 4 + (id * 13 + frame * 7) % 300;
}

// Fills the source with the geosets, their index lists, transforms and
// depth rows, deterministically.
inline void FillWorkload(GeometrySource* source)
{
    // The order of the calls to next is part of the data: one call more or less shifts all values
    // after it.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // Bits 8 to 23 are taken because the lowest bits of a generator of this form repeat after
        // very few steps.
        return (seed >> 8) & 0xFFFF;
    };
    auto real = [&next](float lo, float hi) { return lo + (hi - lo) * float(next()) / 65535.0f; };
    for (uint32_t b = 0; b < kBones; ++b) {
        // The first three columns turn about z and the fourth moves the point. Bone 0 has c = 1
        // and s = 0 and only adds 1 to y; bone 7 has c = 0.65 and s of about 0.76. Deriving s from
        // c keeps the matrix a pure rotation, so skinned normals keep their length.
        const float c = 1.0f - 0.05f * float(b), s = std::sqrt(1.0f - c * c);
        source->transforms.push_back(GrMatrix{{{c, -s, 0, float(b)}, {s, c, 0, 1}, {0, 0, 1, -float(b)}}, 1});
        // Gives the depth 0.5 x + z + b. Row 0 adds nothing at the end, which is why
        // PythonSortedAll can leave the last term out.
        source->depthRows.push_back({0.5f, 0, 1, float(b)});
    }
    for (uint32_t id = 1; id <= kWorkloadGeosets; ++id) {
        const GeosetKind kind = KindOf(id);
        SourceGeoset g;
        g.format = kind == GeosetKind::Skinned ? kSkinnedFormat : kStaticFormat;
        g.count = VertexCountOf(id);
        for (uint32_t i = 0; i < g.count; ++i) {
            // A braced list is evaluated from left to right, so x, y and z take their numbers in a
            // fixed order; function arguments would not promise that.
            const float p[3] = {real(-4, 4), real(-4, 4), real(-4, 4)};
            // The last vertex is bound to bone 7, so the highest transform is used whatever
            // numbers come up. The other kinds draw no number here, and their bone is not written.
            const uint32_t bone = kind == GeosetKind::Skinned ? (i == g.count - 1 ? 7 : next() % kBones) : 0;
            const float n[3] = {0.6f, 0.0f, 0.8f};
            const float uv[2] = {real(0, 1), real(0, 1)};
            auto put = [&g](const void* v, size_t size) {
                const auto* bytes = static_cast<const uint8_t*>(v);
                g.bytes.insert(g.bytes.end(), bytes, bytes + size);
            };
            put(p, 12);
            if (kind == GeosetKind::Skinned)
                put(&bone, 4);
            put(n, 12);
            put(uv, 8);
        }
        source->geosets[id] = g;
        SourceList l;
        l.vertexCount = g.count;
        // Gives 1 to 200 triangles: id 1 has 12, and id 200 has 1 because 2200 % 200 is 0.
        const uint32_t triangles = 1 + (id * 11) % 200;
        // The remainder keeps each index inside the geoset's vertices. A triangle may name the
        // same vertex twice, which neither the copy nor the sort minds.
        for (uint32_t t = 0; t < 3 * triangles; ++t)
            l.indices.push_back(uint16_t(next() % g.count));
        source->lists[id] = l;
    }
}

// The Python model of the pool: reads the trace, prints "blocks used live"
// at each frame end.
inline std::string PoolModel()
{
    // Small requests take the first block of the same lifetime with room, newest block first. The
    // start is padded to a multiple of the stride: with 48 bytes used and a stride of 32, the pad
    // is 16 and counts as live. trim handles frees first, then ageing, then resets. A kept block
    // of 1000 bytes is reset once used exceeds 750 and live is below 250; its allocations lose
    // their block, so the next G line of such a geoset carves again. Per-frame blocks restart at 0
    // each frame.
    return R"(import sys
shared, dedicated = [int(x) for x in sys.stdin.readline().split()]
AGE = 601
class Block:
    def __init__(s, size, per_frame):
        s.size, s.per_frame, s.used, s.live, s.allocs, s.drawn = size, per_frame, 0, 0, [], frame
class Alloc:
    pass
frame = 1
blocks = []
pools = {(i, d): [] for i in (0, 1) for d in (0, 1)}
end = []
vcache, icache = {}, {}
def destroy(b):
    for a in b.allocs:
        a.block = None
    for p in pools.values():
        if b in p:
            p.remove(b)
    blocks.remove(b)
def make(index, size, per_frame):
    b = Block(size, per_frame)
    blocks.append(b)
    return b
def carve(index, stride, count, per_frame):
    size = stride * count
    if size >= dedicated:
        b = make(index, size, per_frame)
        pools[(index, 1)].append(b)
        off, taken = 0, size
    else:
        for b in pools[(index, 0)]:
            if b.per_frame != per_frame:
                continue
            pad = (stride - b.used % stride) % stride
            if size + pad <= b.size - b.used:
                off, taken = b.used + pad, size + pad
                break
        else:
            b = make(index, shared, per_frame)
            pools[(index, 0)].insert(0, b)
            off, taken = 0, size
    b.used = off + size
    b.live += taken
    a = Alloc()
    a.block, a.offset, a.taken, a.pending = b, off, taken, per_frame
    b.allocs.append(a)
    if per_frame:
        end.append(a)
    return a
def free(a):
    if not a.pending:
        a.pending = True
        end.append(a)
def mark(b):
    b.drawn = frame
    blocks.remove(b)
    blocks.append(b)
def trim():
    global frame
    for a in end:
        b = a.block
        if b is not None:
            if a.offset == 0 and a.taken == b.size:
                destroy(b)
            else:
                b.live -= a.taken
                b.allocs.remove(a)
        a.block = None
    end.clear()
    for b in list(blocks):
        if frame - b.drawn >= AGE:
            destroy(b)
        elif b.per_frame:
            b.used = b.live = 0
        elif b.used > b.size // 4 * 3 and b.live < b.size // 4:
            for a in b.allocs:
                a.block = None
            b.allocs = []
            b.used = b.live = 0
    frame += 1
for line in sys.stdin:
    f = line.split()
    if f[0] == 'G':
        gid, kind, n, stride, ni = int(f[1]), f[2], int(f[3]), int(f[4]), int(f[5])
        v = vcache.get(gid)
        if v is not None and v.block is None:
            free(v)
            del vcache[gid]
            v = None
        i = icache.get(gid)
        if i is not None and (i.block is None or kind == 'sorted'):
            free(i)
            del icache[gid]
            i = None
        if v is None:
            v = carve(0, stride, n, kind == 'skinned')
            if kind != 'skinned':
                vcache[gid] = v
        if i is None:
            i = carve(1, 2, ni, kind == 'sorted')
            if kind != 'sorted':
                icache[gid] = i
        mark(v.block)
        mark(i.block)
    elif f[0] == 'D':
        n, stride, ni = int(f[1]), int(f[2]), int(f[3])
        v = carve(0, stride, n, True)
        mark(v.block)
        if ni:
            i = carve(1, 2, ni, True)
            mark(i.block)
    elif f[0] == 'R':
        gid = int(f[1])
        for cache in (vcache, icache):
            a = cache.pop(gid, None)
            if a is not None:
                free(a)
    elif f[0] == 'E':
        trim()
        print(len(blocks), sum(b.used for b in blocks), sum(b.live for b in blocks))
)";
}

// Rows "id v v ..." of an oracle's output, by id.
template <typename T>
std::map<uint32_t, std::vector<T>> ReadOracleRows(const std::string& text)
{
    std::map<uint32_t, std::vector<T>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream values(line);
        uint32_t id = 0;
        // A blank line has no id and adds no row.
        if (!(values >> id))
            continue;
        // The row exists from here on even if no values follow, and a second line with the same id
        // would append to it.
        std::vector<T>& row = rows[id];
        // Reading through double serves both the float and the 16-bit rows. Text that does not
        // parse ends the row early, which shows up as a wrong length in the caller's comparison.
        double v;
        while (values >> v)
            row.push_back(T(v));
    }
    return rows;
}

// numpy's skinning of geosets of kSkinnedFormat: x y z nx ny nz u v per
// vertex, the 32-byte output format; by geoset id. One interpreter serves
// every geoset (its start and numpy's import cost more than the work).
inline std::map<uint32_t, std::vector<float>> NumpySkinAll(const GeometrySource& source,
                                                           const std::vector<uint32_t>& ids)
{
    std::ostringstream in;
    // Nine significant digits bring a float back unchanged, so the oracle starts from the same
    // values as the back end.
    in.precision(9);
    for (const GrMatrix& m : source.transforms)
        for (auto& row : m.m)
            for (float v : row)
                in << v << ' ';
    in << '\n';
    for (uint32_t id : ids) {
        // at throws for an id that is not in the source, so the source has to be filled before
        // this is called.
        const SourceGeoset& g = source.geosets.at(id);
        in << "# " << id << ' ' << g.count << '\n';
        for (uint32_t i = 0; i < g.count; ++i) {
            float f[9];
            uint32_t bone;
            // The three copies take 12, 4 and 20 bytes, which make up the 36-byte vertex. The last
            // one fills f[3] to f[7] with the normal and the texture coordinates; memcpy avoids
            // reading floats through a byte pointer.
            std::memcpy(f, g.bytes.data() + i * 36, 12);
            std::memcpy(&bone, g.bytes.data() + i * 36 + 12, 4);
            std::memcpy(f + 3, g.bytes.data() + i * 36 + 16, 20);
            in << f[0] << ' ' << f[1] << ' ' << f[2] << ' ' << bone << ' ' << f[3] << ' ' << f[4] << ' ' << f[5]
               << ' ' << f[6] << ' ' << f[7] << '\n';
        }
    }
    // The first line holds all the matrices, 12 numbers each. In a vertex line f[3] is the bone,
    // so the normal is f[4:7]. Positions get the matrix's fourth column added and normals do not.
    // The step of 1 + count leads from one "#" line to the next.
    const std::string script = R"(import sys
import numpy as np
lines = sys.stdin.read().strip().split('\n')
m = np.array([float(x) for x in lines[0].split()], dtype=np.float64).reshape(-1, 3, 4)
at = 1
while at < len(lines):
    _, gid, count = lines[at].split()
    out = []
    for line in lines[at + 1:at + 1 + int(count)]:
        f = [float(x) for x in line.split()]
        M = m[int(f[3]) & 0xFF]
        p = M[:, :3] @ np.array(f[0:3]) + M[:, 3]
        n = M[:, :3] @ np.array(f[4:7])
        out += [repr(float(v)) for v in list(p) + list(n) + f[7:9]]
    print(gid, ' '.join(out))
    at += 1 + int(count)
)";
    return ReadOracleRows<float>(KvRunPython(script, in.str()));
}

// Starts an interpreter for one geoset, so NumpySkinAll is the better choice for several. An id
// absent from the output gives an empty vector.
inline std::vector<float> NumpySkin(const GeometrySource& source, uint32_t id)
{
    return NumpySkinAll(source, {id})[id];
}

// Python's `sorted` of geosets' triangles by the largest vertex depth
// (z + 0.5 x + the row's w of the vertex's bone; static geosets use row 0),
// larger first, ties by the index triples; by geoset id, in one interpreter.
inline std::map<uint32_t, std::vector<uint16_t>> PythonSortedAll(const GeometrySource& source,
                                                                 const std::vector<uint32_t>& ids)
{
    std::ostringstream in;
    in.precision(9);
    for (uint32_t id : ids) {
        const SourceGeoset& g = source.geosets.at(id);
        const SourceList& l = source.lists.at(id);
        in << id << '\n';
        for (uint32_t i = 0; i < g.count; ++i) {
            float p[3];
            // The step of 32 fits kStaticFormat only; a skinned geoset's 36-byte vertices would be
            // misread. y is left out because its weight in the depth is 0.
            std::memcpy(p, g.bytes.data() + size_t(i) * 32, 12);
            in << p[0] << ' ' << p[2] << ' ';
        }
        in << '\n';
        for (uint16_t i : l.indices)
            in << i << ' ';
        in << '\n';
    }
    // Each geoset takes three lines, and the text after the last line break is an empty fourth
    // piece, hence len(lines) - 2: one geoset gives 4 pieces and a single pass. Depths are
    // computed in float32, because double precision could separate depths that are equal in single
    // precision and so change the order.
    const std::string script = R"(import sys
import numpy as np
lines = sys.stdin.read().split('\n')
for at in range(0, len(lines) - 2, 3):
    xz = [float(v) for v in lines[at + 1].split()]
    d = [np.float32(np.float32(0.5) * np.float32(xz[2 * i]) + np.float32(xz[2 * i + 1])) for i in range(len(xz) // 2)]
    ix = [int(v) for v in lines[at + 2].split()]
    tris = [tuple(ix[i:i + 3]) for i in range(0, len(ix), 3)]
    order = sorted(tris, key=lambda t: (-max(d[t[0]], d[t[1]], d[t[2]]), t))
    print(lines[at], ' '.join(str(v) for t in order for v in t))
)";
    return ReadOracleRows<uint16_t>(KvRunPython(script, in.str()));
}

inline std::vector<uint16_t> PythonSorted(const GeometrySource& source, uint32_t id)
{
    return PythonSortedAll(source, {id})[id];
}


// A draw item as both back ends give it.
struct WorkloadItem {
    Dx9BufferAlloc* vertices = nullptr;
    // Null for a dynaset without indices.
    Dx9BufferAlloc* indices = nullptr;
};

// Opcode 28 kinds 5 and 4 for a geoset through a back end's entry.
template <uint32_t (*Process)(uint32_t, uint32_t, const void*)>
uint32_t ReleaseGeoset(uint32_t slot, uint32_t id)
{
    // Both records go into one call, so the result covers the pair.
    CallOf<Process> release;
    release.template Add<DdiRelease>(DDI_OP_RELEASE) = {{sizeof(DdiRelease), DDI_OP_RELEASE}, 5, id};
    release.template Add<DdiRelease>(DDI_OP_RELEASE) = {{sizeof(DdiRelease), DDI_OP_RELEASE}, 4, id};
    return release.Run(slot);
}

// A back end's buffer calls, made the way its draw code makes them (each
// draw binds its stream and indices); release runs opcode 28 kinds 5 and 4
// through the back end's entry.
struct WorkloadBackEnd {
    // These two become the first line of the trace and have to be the sizes the back end really
    // uses, or the model places its blocks differently.
    uint32_t sharedSize = 0, dedicatedMin = 0;
    std::function<bool(const DdiDraw&, WorkloadItem*)> geoset;
    std::function<bool(const DdiDraw&, WorkloadItem*)> dynaset;
    // Called with true before a frame's draws and with false after them, ahead of the releases and
    // endFrame.
    std::function<void(bool)> batch;
    std::function<uint32_t(uint32_t)> release;
    std::function<void()> endFrame;
    // Read after endFrame, because the model prints its figures after trimming.
    std::function<Dx9BufferStats()> stats;
};

// What the Host's buffer holds at an allocation.
inline std::vector<uint8_t> ReadAlloc(const Dx9BufferAlloc* alloc)
{
    std::vector<uint8_t> out(alloc->size);
    void* data = nullptr;
    // The index flag picks which of the block's two buffers is locked, and the same flag has to
    // pick the one unlocked below.
    const HostHResult hr =
        alloc->index ? alloc->block->indexBuffer->Lock(alloc->offset, alloc->size, &data, HOST_D3DLOCK_READONLY)
                     : alloc->block->vertexBuffer->Lock(alloc->offset, alloc->size, &data, HOST_D3DLOCK_READONLY);
    // A failed lock is reported and gives an empty result, so the copy below does not read through
    // a null pointer.
    EXPECT_EQ(hr, HOST_D3D_OK);
    if (hr != HOST_D3D_OK)
        return {};
    std::memcpy(out.data(), data, out.size());
    if (alloc->index)
        alloc->block->indexBuffer->Unlock();
    else
        alloc->block->vertexBuffer->Unlock();
    return out;
}

// The workload: frame 0's bytes against numpy and Python, then every frame
// end's figures against the model.
inline void RunWorkload(GeometrySource& source, const WorkloadBackEnd& backEnd)
{
    // Only the format is set here; counts, vertices and indices are written anew in each frame.
    // The geosets must already be in the source, from FillWorkload.
    for (uint32_t id = 1; id <= kWorkloadDynasets; ++id)
        source.dynasets[id] = SourceDynaset{kDynasetFormat, 0, {}, {}, false};
    // The oracles' bytes of the geosets checked at the first frame.
    std::vector<uint32_t> skinned, sorted;
    // The filter matches the one in the draw loop at frame 0, so each skinned or sorted geoset
    // checked there has its expected row.
    for (uint32_t id = 1; id <= kWorkloadGeosets; ++id) {
        if (DrawnIn(id, 0) && KindOf(id) == GeosetKind::Skinned)
            skinned.push_back(id);
        if (DrawnIn(id, 0) && KindOf(id) == GeosetKind::Sorted)
            sorted.push_back(id);
    }
    const std::map<uint32_t, std::vector<float>> skins = NumpySkinAll(source, skinned);
    const std::map<uint32_t, std::vector<uint16_t>> orders = PythonSortedAll(source, sorted);
    std::ostringstream trace;
    trace << backEnd.sharedSize << ' ' << backEnd.dedicatedMin << '\n';
    std::string figures;
    for (uint32_t frame = 0; frame < kWorkloadFrames; ++frame) {
        backEnd.batch(true);
        for (uint32_t id = 1; id <= kWorkloadGeosets; ++id) {
            if (!DrawnIn(id, frame))
                continue;
            const GeosetKind kind = KindOf(id);
            DdiDraw record{};
            record.head = {sizeof record, DDI_OP_DRAW_GEOSET};
            record.modelId = 1;
            record.sourceId = id;
            record.vertexSetId = id;
            record.materialFlags = kind == GeosetKind::Sorted ? uint32_t(DX9_SORT_MAX) : 0u;
            WorkloadItem item;
            ASSERT_TRUE(backEnd.geoset(record, &item)) << id;
            const uint32_t indexCount = uint32_t(source.lists[id].indices.size());
            // The stride is 32 for skinned geosets too: their source vertices have 36 bytes, but
            // the buffer holds the skinned output without the bone.
            trace << "G " << id << ' '
                  << (kind == GeosetKind::Skinned ? "skinned" : kind == GeosetKind::Sorted ? "sorted" : "static")
                  << ' ' << VertexCountOf(id) << " 32 " << indexCount << '\n';
            // From frame 1 on only the figures are compared, not the bytes.
            if (frame != 0)
                continue;
            // The bytes the Host holds.
            const std::vector<uint8_t> vertices = ReadAlloc(item.vertices);
            if (kind == GeosetKind::Skinned) {
                ASSERT_TRUE(skins.count(id)) << id;
                const std::vector<float>& expected = skins.at(id);
                // Eight floats per vertex at 4 bytes each give the 32-byte output. The length is
                // checked first so that the loop below stays inside vertices.
                ASSERT_EQ(expected.size() * 4, vertices.size()) << id;
                for (size_t k = 0; k < expected.size(); ++k) {
                    float got;
                    std::memcpy(&got, vertices.data() + 4 * k, 4);
                    // numpy computes in double precision, so the skinned values are compared with
                    // a tolerance; unskinned vertices have to match exactly.
                    ASSERT_NEAR(got, expected[k], 1e-4f) << "geoset " << id << " value " << k;
                }
            } else {
                EXPECT_EQ(vertices, source.geosets[id].bytes) << id;
            }
            std::vector<uint16_t> indices = source.lists[id].indices;
            if (kind == GeosetKind::Sorted) {
                ASSERT_TRUE(orders.count(id)) << id;
                indices = orders.at(id);
            }
            std::vector<uint8_t> indexBytes(indices.size() * 2);
            std::memcpy(indexBytes.data(), indices.data(), indexBytes.size());
            EXPECT_EQ(ReadAlloc(item.indices), indexBytes) << id;
        }
        for (uint32_t id = 1; id <= kWorkloadDynasets; ++id) {
            SourceDynaset& d = source.dynasets[id];
            d.count = DynasetCountOf(id, frame);
            d.bytes.resize(size_t(d.count) * 16);
            for (size_t k = 0; k < d.bytes.size(); ++k)
                d.bytes[k] = uint8_t(k * 31 + id + frame);
            // Every third dynaset has no indices. The others get whole triangles only: 17 vertices
            // give 15 indices.
            d.indices.assign(id % 3 == 0 ? 0 : 3 * (d.count / 3), 0);
            for (size_t k = 0; k < d.indices.size(); ++k)
                d.indices[k] = uint16_t((k * 7) % d.count);
            DdiDraw record{};
            record.head = {sizeof record, DDI_OP_DRAW_DYNASET};
            record.sourceId = id;
            WorkloadItem item;
            ASSERT_TRUE(backEnd.dynaset(record, &item)) << id;
            trace << "D " << d.count << " 16 " << d.indices.size() << '\n';
            if (frame == 0) {
                EXPECT_EQ(ReadAlloc(item.vertices), d.bytes) << id;
                if (item.indices) {
                    std::vector<uint8_t> indexBytes(d.indices.size() * 2);
                    std::memcpy(indexBytes.data(), d.indices.data(), indexBytes.size());
                    EXPECT_EQ(ReadAlloc(item.indices), indexBytes) << id;
                }
            }
        }
        backEnd.batch(false);
        // The engine's releases of this frame (opcode 28, kinds 5 and 4).
        for (uint32_t id = 1; id <= kWorkloadGeosets; ++id) {
            if (!ReleasedAt(id, frame))
                continue;
            // A release has to succeed even for a geoset that holds nothing at the moment.
            ASSERT_EQ(backEnd.release(id), DDI_OK);
            trace << "R " << id << '\n';
        }
        backEnd.endFrame();
        trace << "E\n";
        const Dx9BufferStats stats = backEnd.stats();
        figures += std::to_string(stats.blocks) + ' ' + std::to_string(stats.used) + ' ' +
                   std::to_string(stats.live) + '\n';
    }
    // The trace is replayed once, after all frames, so a wrong figure appears only here and not in
    // the frame that caused it.
    const std::string model = KvRunPython(PoolModel(), trace.str());
    ASSERT_FALSE(model.empty());
    // Compare frame by frame so that a difference names its frame.
    std::istringstream want(model), got(figures);
    std::string wantLine, gotLine;
    for (uint32_t frame = 0; frame < kWorkloadFrames; ++frame) {
        ASSERT_TRUE(std::getline(want, wantLine));
        ASSERT_TRUE(std::getline(got, gotLine));
        // The lines are compared as text, so figures must keep the model's order and single
        // spaces. The first difference ends the test, since later frames would carry it along.
        ASSERT_EQ(gotLine, wantLine) << "frame " << frame;
    }
}

}   // namespace dx9test
