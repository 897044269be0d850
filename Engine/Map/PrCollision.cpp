// PrCollision: the collision outlines of an unpacked prop list, from which
// the map's path data are built. Each prop contributes its outline points
// and, unless it has no collision, its model file's collision entries
// placed in the world (nearly collinear runs merged, points rounded to
// whole units). Each model file's collision stream is read once.
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/PropsInt.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlFile.h"

namespace {

// One 16-byte collision record of a model file in the model's own space. type and link are
// numbered from 1 within that file, and 0 stands for none; PrAddShape shifts them so that numbers
// from different props never meet.
struct PrEntry {
    uint8_t type, flags, link, second;
    float x, y, z;
};
// PrGetShape copies raw record bytes straight over this struct, so its size and field order have
// to match the stream.
static_assert(sizeof(PrEntry) == 16);

// A range of PrBuilder::entries plus the unscaled radius. It holds an index, not a pointer,
// because entries can reallocate whenever another model is read.
struct PrShape {
    uint32_t first = 0, count = 0;
    float radius = 0.0f;
};

struct PrVertex {
    float x, y, z;
    uint32_t id;
    uint32_t flags;
    uint16_t link;
    uint16_t second;
};
// The finished vertices leave as plain bytes through a memcpy, so this layout is the output
// format.
static_assert(sizeof(PrVertex) == PROPS_VERTEX_SIZE);

// State that lives for one PrCollisionBuild call. idBase and linkBase are the highest numbers
// given out so far, and owners maps a vertex id to the index of the prop it came from.
struct PrBuilder {
    std::vector<PrVertex> ordinary, tagged;
    std::vector<uint16_t> owners;
    uint32_t idBase = 0;
    uint16_t linkBase = 0;
    std::vector<PrEntry> entries;
    std::unordered_map<std::u16string, PrShape> shapes;
};

// Folds ASCII capitals only; other letters stay distinct. The name must not be null.
std::u16string PrFold(const char16_t* name)
{
    std::u16string s(name);
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return s;
}

// Returns the cached shape or reads it on first use. A model without a collision stream is cached
// too, with count 0 and radius 0, so it is not opened again. A false return caches nothing.
bool PrGetShape(PrBuilder* b, const char16_t* name, PrShape* out)
{
    std::u16string key = PrFold(name);
    const auto it = b->shapes.find(key);
    if (it != b->shapes.end()) {
        *out = it->second;
        return true;
    }
    // The existence check applies only to names that yield a nonzero id; a name with id 0 goes
    // straight to the stream open.
    const uint32_t id = FileNameToId(name);
    if (id != 0 && !FileExists(name, nullptr)) {
        // Outside data: a map naming a model the archive lacks fails the unpacking.
        LogMsg(LOG_LEVEL_ERROR, "Prop FileExists: %08x", id);
        return false;
    }
    PrShape shape;
    shape.first = uint32_t(b->entries.size());
    HFile stream = PR_CALL(ModelOpenCollisionStream, name, nullptr);
    if (stream) {
        TArray<ModelCollisionRecord> records, kinds;
        PR_CALL(ModelReadCollision, stream, nullptr, nullptr, &records, &kinds);
        HandleClose(stream);
        for (uint32_t i = 0; i < records.count; ++i) {
            PrEntry e;
            std::memcpy(&e, records[i].bytes, sizeof e);
            b->entries.push_back(e);
        }
        shape.count = records.count;
        // The radius comes from the first record of kind 0. It is copied before the kind is
        // tested, so if no record has kind 0 the last one's radius stays.
        bool first = false;
        for (uint32_t i = 0; i < kinds.count && !first; ++i) {
            uint32_t kind;
            std::memcpy(&kind, kinds[i].bytes, 4);
            std::memcpy(&shape.radius, kinds[i].bytes + 4, 4);
            first = kind == 0;
        }
    }
    b->shapes.emplace(std::move(key), shape);
    *out = shape;
    return true;
}

// Drops the entries that lie within 2 units of the line from the entry kept
// before them to the entry after them.
void PrMerge(const PrEntry* in, uint32_t n, std::vector<PrEntry>* out)
{
    out->clear();
    uint32_t i = 0;
    while (i < n) {
        const PrEntry& kept = in[i];
        out->push_back(kept);
        uint32_t j = i + 1;
        // An entry with either low flag bit set is kept and starts no run, so the entry after it
        // is kept as well.
        if (!(kept.flags & 0x03)) {
            // Needing a successor means the last entry is never dropped. A change of type, flags
            // or link also ends the run.
            while (j + 1 < n) {
                const PrEntry& c = in[j];
                if (c.type != kept.type || c.flags != kept.flags || c.link != kept.link || (c.flags & 0x02))
                    break;
                const PrEntry& next = in[j + 1];
                const float lx = next.x - kept.x, ly = next.y - kept.y;
                // The cross product divided by the length of the line gives the distance of c from
                // it. With kept at (0,0), c at (5,1) and next at (10,0), cross is 10 and the
                // distance 10 / 10 = 1, so c is dropped.
                const float cross = lx * (c.y - kept.y) - ly * (c.x - kept.x);
                const float distance = std::fabs(cross) * MathFastRSqrt(lx * lx + ly * ly);
                // Written as a negation so that a NaN distance ends the run and keeps the entry.
                if (!(distance < 2.0f))
                    break;
                ++j;
            }
        }
        i = j;
    }
}

// Places one prop's entries in the world and moves idBase and linkBase past the numbers used, so
// calls must run in prop order. scratch is only a reused buffer; PrMerge clears it.
void PrAddShape(PrBuilder* b, const PrShape& shape, uint32_t index, const float pos[3], const float forward[3],
                float scale, std::vector<PrEntry>* scratch)
{
    PrMerge(b->entries.data() + shape.first, shape.count, scratch);
    const float fx = forward[0], fy = forward[1];
    bool havePrev = false;
    float px = 0, py = 0, pz = 0;
    uint32_t prevType = 0, prevFlags = 0;
    uint32_t maxLink = 0, maxType = 0;
    for (const PrEntry& e : *scratch) {
        // The maxima are taken before duplicates are skipped, so a skipped entry still reserves
        // its numbers.
        maxLink = std::max<uint32_t>(maxLink, e.link);
        maxType = std::max<uint32_t>(maxType, e.type);
        // Turns the model's y axis towards forward, then scales and moves. Forward (0,1) leaves
        // the axes alone. With forward (1,0), scale 2 and position (100,50), the point (10,0)
        // lands at (100,30). Only x and y are rounded; z is not.
        const float wx = std::nearbyint((e.x * fy + e.y * fx) * scale + pos[0]);
        const float wy = std::nearbyint((e.y * fy - e.x * fx) * scale + pos[1]);
        const float wz = e.z * scale + pos[2];
        // Rounding can put neighbours on the same spot, such as x 9.8 and 10.2. The repeat is
        // dropped unless the previous vertex carried 0x02, which ends a run, since the next one
        // then starts a new run.
        if (havePrev && wx == px && wy == py && wz == pz && e.type == prevType && !(prevFlags & 0x02))
            continue;
        havePrev = true;
        px = wx;
        py = wy;
        pz = wz;
        prevType = e.type;
        prevFlags = e.flags;
        PrVertex v{wx, wy, wz, e.type ? e.type + b->idBase : 0, e.flags, 0, 0};
        // second names a type, not a link, so it is shifted by idBase. The 0x04 bit is what
        // PrCollisionBuild later looks for to emit point pairs.
        if (e.link) {
            v.link = uint16_t(e.link + b->linkBase);
            v.second = uint16_t(e.second ? e.second + b->idBase : 0);
            v.flags |= 0x04;
        }
        (e.type ? b->tagged : b->ordinary).push_back(v);
    }
    b->linkBase = uint16_t(b->linkBase + maxLink);
    if (maxType > 0) {
        // If the first prop uses types 1 to 3, idBase becomes 3, and type 1 of the next prop
        // becomes id 4 with owners[4] set to that prop. Slot 0 stays 0 because id 0 means
        // untagged.
        b->owners.resize(b->idBase + maxType + 1, 0);
        for (uint32_t k = 1; k <= maxType; ++k)
            b->owners[b->idBase + k] = uint16_t(index);
        b->idBase += maxType;
    }
}

} // namespace

// Walks the packed records once, gathers vertices in the builder and fills out at the end. On
// false, out is untouched, but records already passed have had their radius written. vertices and
// owners are replaced, while points is appended to.
bool PrCollisionBuild(uint8_t* records, uint32_t count, const std::vector<const char16_t*>& names,
                      MsProgress* progress, PropCollisionOut* out)
{
    PrBuilder b;
    std::vector<PrEntry> scratch;
    const float start = progress ? progress->start : 0.0f, end = progress ? progress->end : 0.0f;
    uint8_t* rec = records;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t nameIndex;
        std::memcpy(&nameIndex, rec, 2);
        if (nameIndex >= names.size()) {
            LogMsg(LOG_LEVEL_ERROR, "Props: prop %u names model file %u of %u", i, uint32_t(nameIndex), uint32_t(names.size()));
            return false;
        }
        PrShape shape;
        if (!PrGetShape(&b, names[nameIndex], &shape))
            return false;
        float pos[3], forward[3], scale;
        // Fields sit at unaligned offsets in the record, so each is read with memcpy.
        std::memcpy(pos, rec + 2, 12);
        std::memcpy(forward, rec + 26, 12);
        std::memcpy(&scale, rec + 38, 4);
        const uint32_t c = rec[47];
        const uint8_t* pts = rec + PROPS_RECORD_SIZE;
        // The prop's own outline is added even when PROP_NO_COLLISION is set. Its points are
        // untagged, at z 0, and the last one gets 0x02 to close the run.
        for (uint32_t k = 0; k < c; ++k) {
            float p[2];
            std::memcpy(p, pts + 8 * k, 8);
            b.ordinary.push_back(PrVertex{p[0], p[1], 0.0f, 0, k + 1 == c ? 0x02u : 0u, 0, 0});
        }
        // Written back into the caller's record for every prop, with or without collision.
        const float radius = scale * shape.radius;
        std::memcpy(rec + 42, &radius, 4);
        if (shape.count > 0 && !(rec[46] & PROP_NO_COLLISION))
            PrAddShape(&b, shape, i, pos, forward, scale, &scratch);
        if (progress) {
            // With start 0.2, end 0.6 and 4 props, the second prop reports 0.2 + 0.4 * 2 / 4 =
            // 0.4; the last one reaches end.
            progress->current = start + (end - start) * float(i + 1) / float(count);
            if (progress->callback)
                progress->callback(0, progress->user, progress->current);
        }
        // Records vary in length: the outline points, 8 bytes each, follow the fixed part.
        rec += PROPS_RECORD_SIZE + 8 * c;
    }
    // Ordinary vertices go first, so index k means the same vertex in b.ordinary and in all; the
    // loop below relies on that.
    std::vector<PrVertex> all = b.ordinary;
    all.insert(all.end(), b.tagged.begin(), b.tagged.end());
    out->vertices.resize(all.size() * sizeof(PrVertex));
    if (!all.empty())
        std::memcpy(out->vertices.data(), all.data(), out->vertices.size());
    out->owners = b.owners;
    // Each linked ordinary vertex yields two points, itself and its successor. The very last
    // vertex has no successor and is skipped.
    for (size_t k = 0; k < b.ordinary.size(); ++k) {
        if (!(b.ordinary[k].flags & 0x04) || k + 1 >= all.size())
            continue;
        out->points.push_back(Vec2{all[k].x, all[k].y});
        out->points.push_back(Vec2{all[k + 1].x, all[k + 1].y});
    }
    return true;
}
