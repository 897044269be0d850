// A writer of unpacked Path chunks record by record, for tests that need
// single faulty fields or location structures the polygon writer
// (Tools/PathChunk.py) does not make.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Engine/Map/PathData.h"
#include "Engine/Services/MsChunk.h"

namespace pathrec {

using Bytes = std::vector<uint8_t>;

// A read cursor over bytes a Python script wrote (zero past the end).
struct Cursor {
    // Held by reference, so the byte vector must outlive the cursor.
    const Bytes& b;
    size_t at = 0;
    template <typename T>
    T Get()
    {
        T v{};
        // A value that does not fit whole comes back as zero, with no partial bytes. With 2 bytes
        // left, a uint32_t reads as 0.
        if (at + sizeof(T) <= b.size())
            std::memcpy(&v, &b[at], sizeof(T));
        // The position moves on after a short read too, so a loop that runs until Done still ends.
        at += sizeof(T);
        return v;
    }
    bool Done() const { return at >= b.size(); }
};

struct PortalRec {
    uint16_t count, first, other, id;
    uint8_t flags;
};

struct MapRec {
    std::vector<Vec2> seeds, vertices;
    // Runs parallel to sides and coords. Write takes the length from coords, so the other two need
    // at least as many entries.
    std::vector<std::array<uint32_t, 4>> neighbours;
    std::vector<std::array<uint16_t, 2>> sides;   // left, right portal
    std::vector<std::array<float, 6>> coords;     // top y, bottom y, tl, tr, bl, br
    uint8_t root = 1;
    std::vector<std::array<uint32_t, 4>> lines;
    std::vector<std::array<uint32_t, 3>> points;
    std::vector<uint32_t> leaves, refs;
    std::vector<PortalRec> portals;
};

struct ChunkRec {
    uint32_t magic = PATH_MAGIC, version = PATH_VERSION, value = 7;
    std::vector<MapRec> maps;
    // Write puts the count in front, so the default gives two uint16_t values, 1 and 0.
    std::vector<uint16_t> props{0};
    // Goes into its chunk as it stands, so a test must supply any counts within these bytes
    // itself.
    Bytes obstacles{0, 0, 0, 0, 0, 0};
    uint8_t differs = 0;
};

// Copies the value's memory in the host's byte order. A struct with padding would carry that
// padding into the chunk.
template <typename T>
inline void Put(Bytes* b, T v)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    b->insert(b->end(), p, p + sizeof(T));
}

inline Bytes Write(const ChunkRec& c)
{
    TArray<uint8_t> out(256);
    // The body is complete before its header is written, so its size is known and no position for
    // a later patch is needed.
    auto sub = [&](uint32_t tag, const Bytes& body) {
        MsChunkWrite(MS_CHUNK_MODE_SIZED, tag, uint32_t(body.size()), nullptr, &out);
        ArrayAppend(&out, 1, body.data(), uint32_t(body.size()));
    };
    Bytes head;
    Put(&head, c.magic);
    Put(&head, c.version);
    Put(&head, c.value);
    ArrayAppend(&out, 1, head.data(), 12);
    sub(7, Bytes{0, 0});
    uint32_t pos = 0;
    // The size of this chunk depends on the maps nested in it. It starts as 0, and pos is kept for
    // MsChunkPatchSize after the loop.
    MsChunkWrite(MS_CHUNK_MODE_SIZED, 8, 0, &pos, &out);
    Bytes m4;
    Put(&m4, uint32_t(c.maps.size()));
    ArrayAppend(&out, 1, m4.data(), 4);
    for (const MapRec& m : c.maps) {
        Bytes b;
        // Eight counts taken from the lists themselves; the size of coords also stands for
        // neighbours and sides. Portals are counted before refs, although the refs chunk (10) is
        // written before the portals chunk (9).
        for (uint32_t v : {uint32_t(m.seeds.size()), uint32_t(m.vertices.size()), uint32_t(m.coords.size()),
                           uint32_t(m.lines.size()), uint32_t(m.points.size()), uint32_t(m.leaves.size()),
                           uint32_t(m.portals.size()), uint32_t(m.refs.size())})
            Put(&b, v);
        sub(0, b);
        for (const auto* list : {&m.seeds, &m.vertices}) {
            b.clear();
            for (const Vec2& v : *list)
                Put(&b, v);
            // Comparing addresses tells which list this pass is on: seeds go under tag 11,
            // vertices under tag 1.
            sub(list == &m.seeds ? 11 : 1, b);
        }
        b.clear();
        for (size_t k = 0; k < m.coords.size(); ++k) {
            for (uint32_t v : m.neighbours[k])
                Put(&b, v);
            Put(&b, m.sides[k][0]);
            Put(&b, m.sides[k][1]);
            for (float v : m.coords[k])
                Put(&b, v);
        }
        sub(2, b);
        sub(3, Bytes{m.root});
        b.clear();
        for (const auto& l : m.lines)
            for (uint32_t v : l)
                Put(&b, v);
        sub(4, b);
        b.clear();
        for (const auto& p : m.points)
            for (uint32_t v : p)
                Put(&b, v);
        sub(5, b);
        b.clear();
        for (uint32_t v : m.leaves)
            Put(&b, v);
        sub(6, b);
        b.clear();
        for (uint32_t v : m.refs)
            Put(&b, v);
        sub(10, b);
        b.clear();
        for (const PortalRec& p : m.portals) {
            // Put field by field, which makes 9 bytes per portal. Putting the whole struct would
            // add its padding byte.
            Put(&b, p.count);
            Put(&b, p.first);
            Put(&b, p.other);
            Put(&b, p.id);
            Put(&b, p.flags);
        }
        sub(9, b);
    }
    // Must come after the last map and before chunk 12, so that the patched size covers the maps
    // and nothing that follows them.
    MsChunkPatchSize(MS_CHUNK_MODE_SIZED, pos, &out);
    Bytes props;
    Put(&props, uint16_t(c.props.size()));
    for (uint16_t v : c.props)
        Put(&props, v);
    sub(12, props);
    sub(13, c.obstacles);
    Bytes sum;
    Put(&sum, uint32_t(0x1234));
    sum.push_back(c.differs);
    sub(14, sum);
    sub(255, Bytes{});
    return Bytes(out.begin(), out.end());
}

} // namespace pathrec
