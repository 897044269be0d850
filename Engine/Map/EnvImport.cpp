// EnvImport: reads the Environment chunk into an environment. The chunk
// stores each group of settings once in a table of distinct values (tables
// 0-7), and the default record and every volume refer to one entry per
// group by index; texture names are entries of the chunk's dependency list.
//
// Layout: u32 magic, u16 format 16, u16 variant (0: 15-byte sky entries,
// else 16); then sub-chunks, each opened by its id byte: 0-7 the tables (u16
// count, entries), 8 the default record (17 bytes), 9 the volumes (u16
// count, 32 bytes each), 11 the tags (u16 count, 5 bytes each), 12 the
// polygons (optional: u16 count, u8 n, u16 volume, n points), 255 the end.
//
// Everything read is checked against the chunk's end, every index against
// its table, the dependency list or the volume array: outside data never
// reaches an assertion, it refuses the chunk.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Map/Env.h"
#include "Engine/Services/Poly.h"

namespace {

// Builds an EnvContext from the chunk in one forward pass. EnvImport splits the dependency names
// and starts a cursor, Read walks the sub-chunks and notes where each table lies, and Fill turns a
// record's eight indices into settings. The order matters: records need the tables, volumes start
// as copies of the default record, and tags and polygons index the volumes. A failing read step
// returns false up to EnvImport, which logs the reason, destroys the partly filled environment and
// returns null.
constexpr uint32_t kMagic = 0x92991030;
constexpr uint32_t kFormat = 16;
// Entry 5 holds the variant 0 size only; table 5 is measured and indexed with Source::skyBytes
// instead.
constexpr uint32_t kEntrySizes[8] = {10, 6, 19, 8, 2, 15, 57, 4};
constexpr uint32_t kVolumeBytes = 32;
constexpr uint32_t kTagBytes = 5;
constexpr float kByteAngle = 0.024543693f;   // pi / 128
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;

// Points into the chunk's bytes without copying, so it is valid only while the caller's data is.
struct Table {
    uint32_t count = 0;
    const uint8_t* entries = nullptr;
};

// A cursor over [p, end). Left() is unsigned, so p must never pass end: each advance follows a
// check of the bytes it skips.
struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    const char* why = nullptr;

    uint32_t Left() const { return uint32_t(end - p); }
    bool Fail(const char* reason)
    {
        // The first reason wins, so the log names the original cause.
        if (!why)
            why = reason;
        return false;
    }
    bool Id(uint8_t id)
    {
        if (p >= end || *p != id)
            return Fail("a sub-chunk is missing or out of order");
        ++p;
        return true;
    }
    bool U16(uint32_t* v)
    {
        if (Left() < 2)
            return Fail("a count runs past the end");
        *v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        p += 2;
        return true;
    }
};

uint32_t U16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float F32(const uint8_t* p)
{
    // Goes through the integer and memcpy because the bytes may be unaligned.
    const uint32_t bits = U32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

struct Source {
    Table tables[8];
    uint32_t skyBytes = 15;
    std::vector<const char16_t*> names;
};

// Index 0xFFFF means no name and yields null. Otherwise out borrows a pointer into the dependency
// list; the caller takes the reference.
bool Name(const Source& src, uint32_t index, const char16_t** out, Reader* r)
{
    if (index == 0xFFFF) {
        *out = nullptr;
        return true;
    }
    if (index >= src.names.size())
        return r->Fail("a name index lies beyond the dependency list");
    *out = src.names[index];
    return true;
}

// Fills s (names not yet referenced) and the group mask from 16 bytes of
// group references.
bool Fill(const Source& src, const uint8_t* refs, EnvSettings* s, uint32_t* mask, Reader* r)
{
    uint32_t idx[8];
    for (uint32_t g = 0; g < 8; ++g) {
        idx[g] = U16(refs + 2 * g);
        // All eight indices are checked before an entry is read. An empty table accepts no index,
        // so each table needs at least one entry once a record is read.
        if (idx[g] >= src.tables[g].count)
            return r->Fail("a record refers to an entry beyond its table");
    }
    const uint8_t* e = src.tables[0].entries + idx[0] * kEntrySizes[0];
    s->clouds.opacity = float(e[0]) / 256.0f;
    s->clouds.fadeBand = float(e[1]) / 256.0f;
    s->clouds.altitude = float(U32(e + 2));
    // Maps the byte to 1 up to just under 16: 0 gives 1, 128 gives 8.5.
    s->clouds.textureScale = 1.0f + float(e[6]) * 15.0f / 256.0f;
    s->clouds.drift = float(e[7]) / 256.0f;
    if (!Name(src, U16(e + 8), &s->clouds.texture, r))
        return false;

    e = src.tables[1].entries + idx[1] * kEntrySizes[1];
    for (int i = 0; i < 3; ++i) {
        s->post.values[i] = float(e[i]) / 256.0f;
        s->post.colour[i] = e[3 + i];
    }

    e = src.tables[2].entries + idx[2] * kEntrySizes[2];
    std::memcpy(s->fog.colour, e, 3);
    s->fog.start = float(U32(e + 3));
    s->fog.end = float(U32(e + 7));
    // The fade distances are signed and may be negative, unlike start and end above.
    s->fog.fadeNear = float(int32_t(U32(e + 11)));
    s->fog.fadeFar = float(int32_t(U32(e + 15)));

    e = src.tables[3].entries + idx[3] * kEntrySizes[3];
    std::memcpy(s->sun.colour, e, 3);
    s->sun.intensity = float(e[3]) / 256.0f;
    std::memcpy(s->sun.colour2, e + 4, 3);
    s->sun.intensity2 = float(e[7]) / 256.0f;

    e = src.tables[4].entries + idx[4] * kEntrySizes[4];
    if (!Name(src, U16(e), &s->name, r))
        return false;

    e = src.tables[5].entries + idx[5] * src.skyBytes;
    s->sky.domeScale = float(e[0]) / 256.0f;
    for (int i = 0; i < 3; ++i)
        if (!Name(src, U16(e + 1 + 2 * i), &s->sky.textures[i], r))
            return false;
    if (!Name(src, U16(e + 7), &s->sky.sunTexture, r))
        return false;
    s->sky.hazeHeight = float(e[9]) / 256.0f;
    // Maps 0..65535 to -1 up to just under 1; 32768 means no scroll.
    s->sky.scroll[0] = float(U16(e + 10)) / 32768.0f - 1.0f;
    s->sky.scroll[1] = float(U16(e + 12)) / 32768.0f - 1.0f;
    s->sky.sunSize = float(e[14]) / 256.0f;
    // A 15-byte entry has no e[15]; reading it would take the next entry's first byte or run past
    // the table.
    s->sky.hazeOffset = src.skyBytes == 16 ? float(e[15]) / 256.0f : 0.0f;

    e = src.tables[6].entries + idx[6] * kEntrySizes[6];
    if (e[0] > 3)
        return r->Fail("a water entry has an unknown kind");
    s->water.kind = e[0];
    s->water.flags = U32(e + 1) & 7;
    s->water.level = F32(e + 5);
    for (int i = 0; i < 9; ++i)
        s->water.values[i] = F32(e + 9 + 4 * i);
    s->water.colours[0] = U32(e + 45);
    s->water.colours[1] = U32(e + 49);
    if (!Name(src, U16(e + 53), &s->water.textures[0], r) || !Name(src, U16(e + 55), &s->water.textures[1], r))
        return false;

    e = src.tables[7].entries + idx[7] * kEntrySizes[7];
    s->wind.yaw = float(e[0]) * kByteAngle;
    s->wind.pitch = float(e[1]) * kByteAngle;
    // Bytes above 64, a quarter turn, wrap to negative angles: 192 is 3/2 pi and becomes -pi/2.
    if (s->wind.pitch > kHalfPi)
        s->wind.pitch -= kTwoPi;
    s->wind.gustiness = float(e[2]) / 256.0f;
    // 3.90625 is 1000 / 256, so byte 128 gives 500.
    s->wind.strength = float(e[3]) * 3.90625f;

    static constexpr uint32_t kBits[8] = {ENV_GROUP_CLOUDS, ENV_GROUP_POST, ENV_GROUP_FOG,   ENV_GROUP_SUN,
                                          ENV_GROUP_NAME,   ENV_GROUP_SKY,  ENV_GROUP_WATER, ENV_GROUP_WIND};
    *mask = 0;
    // Entry 0 still supplies its values above, but its group's bit stays clear; only a nonzero
    // index marks the group as set by this record.
    for (uint32_t g = 0; g < 8; ++g)
        if (idx[g] != 0)
            *mask |= kBits[g];
    return true;
}

float Squared(uint32_t radius)
{
    // Widened before multiplying: a radius of 70000 squares to 4.9e9, beyond 32 bits.
    return float(uint64_t(radius) * radius);
}

bool Read(EnvContext* env, Source* src, Reader* r)
{
    if (r->Left() < 8 || U32(r->p) != kMagic)
        return r->Fail("bad magic");
    if (U16(r->p + 4) != kFormat)
        return r->Fail("unknown format");
    src->skyBytes = U16(r->p + 6) == 0 ? 15 : 16;
    r->p += 8;
    for (uint32_t t = 0; t < 8; ++t) {
        const uint32_t size = t == 5 ? src->skyBytes : kEntrySizes[t];
        uint32_t count = 0;
        if (!r->Id(uint8_t(t)) || !r->U16(&count))
            return false;
        // The product cannot wrap: at most 65535 entries of 57 bytes, about 3.7 million.
        if (r->Left() < count * size)
            return r->Fail("a table runs past the end");
        src->tables[t] = {count, r->p};
        r->p += count * size;
    }

    if (!r->Id(8))
        return false;
    if (r->Left() < 17)
        return r->Fail("the default record runs past the end");
    {
        // Works on a copy, so a refused record leaves the environment's default settings and their
        // name references untouched.
        EnvSettings s = env->def.s;
        uint32_t mask = 0;
        // The angle is the byte after the eight indices. Fill never writes it, so volumes keep the
        // default record's angle through their copy.
        s.sun.angle = float(r->p[16]) * kByteAngle;
        if (!Fill(*src, r->p, &s, &mask, r))
            return false;
        // Fill stores names without taking references: the old names are released before the
        // overwrite and the new ones referenced after it.
        EnvSettingsReleaseNames(&env->def.s);
        env->def.s = s;
        EnvSettingsAddRefNames(&env->def.s);
        // The default record counts for all groups, whatever mask Fill computed.
        env->def.mask = 0xFFFFFFFFu;
        r->p += 17;
    }

    uint32_t count = 0;
    if (!r->Id(9) || !r->U16(&count))
        return false;
    if (r->Left() < count * kVolumeBytes)
        return r->Fail("the volumes run past the end");
    const uint32_t current = env->volumes.Count();
    env->volumes.Grow(std::max(env->volumes.capacity, 2 * current + count), current);
    for (uint32_t i = 0; i < count; ++i, r->p += kVolumeBytes) {
        EnvSettings s = env->def.s;
        uint32_t mask = 0;
        if (!Fill(*src, r->p, &s, &mask, r))
            return false;
        // Allocated only after Fill succeeds, so a refused volume leaves nothing to free.
        EnvRecord* const v = new EnvRecord;
        v->s = s;
        EnvSettingsAddRefNames(&v->s);
        v->mask = mask;
        v->x = F32(r->p + 16);
        v->y = F32(r->p + 20);
        // Both radii are kept squared; a polygon read later replaces outer2 but not inner2.
        v->inner2 = Squared(U32(r->p + 24));
        v->outer2 = Squared(U32(r->p + 28));
        // Taken before Add, so it equals the volume's position in the array.
        v->index = int32_t(env->volumes.Count());
        env->volumes.Add(v);
    }

    if (!r->Id(11) || !r->U16(&count))
        return false;
    if (r->Left() < count * kTagBytes)
        return r->Fail("the tags run past the end");
    HashInit(&env->tags, int32_t(offsetof(EnvTag, entry)), 8);
    for (uint32_t i = 0; i < count; ++i, r->p += kTagBytes) {
        const uint32_t record = U16(r->p + 2);
        if (record != 0xFFFF && record >= env->volumes.Count())
            return r->Fail("a tag names a volume that does not exist");
        // The hash finds the tag by id and the record points back to it. If two tags name one
        // record, the record keeps the later one.
        EnvTag* const tag = new EnvTag;
        tag->id = U16(r->p);
        tag->record = record == 0xFFFF ? ENV_TAG_DEFAULT : record;
        tag->disabled = r->p[4] & 1;
        HashEntryInit(&env->tags, tag);
        HashAdd(&env->tags, tag, HashKey32(tag->id));
        (record == 0xFFFF ? &env->def : env->volumes[record])->tag = tag;
    }

    // Without polygons the cursor stays put, and the same byte is tested as the end marker below.
    if (r->p < r->end && *r->p == 12) {
        ++r->p;
        if (!r->U16(&count))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            if (r->Left() < 3)
                return r->Fail("a polygon runs past the end");
            const uint32_t n = r->p[0], volume = U16(r->p + 1);
            r->p += 3;
            if (r->Left() < n * 8)
                return r->Fail("a polygon runs past the end");
            if (volume >= env->volumes.Count())
                return r->Fail("a polygon names a volume that does not exist");
            EnvRecord* const v = env->volumes[volume];
            for (uint32_t k = 0; k < n; ++k, r->p += 8)
                v->polygon.Add(Vec2{F32(r->p), F32(r->p + 4)});
            // The polygon's centre and radius replace the stored circle; with no points the circle
            // stays. A volume named twice gathers both point lists and is measured again over all
            // of them.
            if (!v->polygon.Empty()) {
                Vec2 centre;
                PolyCentreRadius(&v->polygon, &centre, &v->outer2);
                v->x = centre.x;
                v->y = centre.y;
            }
        }
    }
    // Bytes after the end marker are ignored.
    if (r->p >= r->end || *r->p != 255)
        return r->Fail("the end marker is missing");
    ++r->p;
    return true;
}

} // namespace

// The caller owns the result.
EnvContext* EnvImport(const float rect[4], uint32_t size, const uint8_t* data, const char16_t* deps,
                      ITerrain* terrain, EnvWater* water)
{
    EnvContext* const env = new EnvContext;
    // Defaults come first because Read overlays the chunk's values on them.
    env->def.mask = 0xFFFFFFFFu;
    EnvDefaultSettings(&env->def.s);
    Source src;
    // The list is strings each ended by a zero, closed by an empty one. A null list gives no
    // names, so only index 0xFFFF passes.
    for (const char16_t* n = deps; n && *n; n += std::char_traits<char16_t>::length(n) + 1)
        src.names.push_back(n);
    Reader r{data, data ? data + size : data};
    if (!data || !Read(env, &src, &r)) {
        LogMsg(LOG_LEVEL_ERROR, "Map: the Environment chunk is refused (%s)", r.why ? r.why : "no data");
        EnvDestroy(env);
        return nullptr;
    }
    if (!EnvInit(env, rect, terrain, water)) {
        EnvDestroy(env);
        return nullptr;
    }
    return env;
}
