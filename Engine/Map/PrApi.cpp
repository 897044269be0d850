// PrApi: the Props object's life (create, import, destroy), the unpacking of
// the stored chunk into the client form, model creation and re-texturing,
// the display modes and the exports for the path and sight builds.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapComponents.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapCubeMap.h"
#include "Engine/Map/PropsInt.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelSequence.h"
#include "Engine/Services/MsChunk.h"

namespace {

// One partition cell is 96 * kPartitionFactor = 1536 units a side. PrCreate derives its largest
// accepted map rectangle from the same factor, so changing it moves that limit too.
constexpr uint32_t kPartitionFactor = 16, kPartitionBase = 2;
constexpr float kPartitionReach = 21504.0f;
// Placement radius at import for a prop whose record and model file both give none. PrEnsureModel
// places the prop again once the model's real radius is known.
constexpr float kDefaultRadius = 200.0f;

// Folds ASCII letters alone and leaves other characters as they are, so the key does not depend on
// a locale. Names that differ just in ASCII case share one PropFile.
std::u16string PrFoldName(const char16_t* name)
{
    std::u16string s(name);
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return s;
}

// Finds or creates the record shared by the props that use one model file. The table owns it
// through a unique_ptr, so the returned pointer stays good while the table grows. The record keeps
// the spelling of the first request; the folded form serves as the key.
PropFile* PrFindFile(Props* props, const char16_t* name)
{
    std::u16string key = PrFoldName(name);
    auto it = props->files.find(key);
    if (it != props->files.end())
        return it->second.get();
    auto file = std::make_unique<PropFile>();
    file->name = name;
    PropFile* raw = file.get();
    props->files.emplace(std::move(key), std::move(file));
    return raw;
}

// A little-endian reader over [cursor, end).
struct PrReader {
    const uint8_t* cursor;
    const uint8_t* end;
    // Copies n bytes or nothing: on a short input the cursor stays where it was and out is
    // untouched. The memcpy matters because the packed fields are not aligned.
    bool Take(void* out, size_t n)
    {
        if (size_t(end - cursor) < n)
            return false;
        std::memcpy(out, cursor, n);
        cursor += n;
        return true;
    }
    template <typename T> bool Get(T* v) { return Take(v, sizeof(T)); }
};

// Skipping zero bytes keeps the null data pointer of an empty vector away from ArrayAppend.
void PrPut(Array* out, const void* bytes, uint32_t n)
{
    if (n > 0)
        ArrayAppend(out, 1, bytes, n);
}

// Callers name T explicitly because it sets the stored width: PrPutValue<uint8_t>(out, 0) writes
// one byte, where a deduced int would write four.
template <typename T> void PrPutValue(Array* out, T v)
{
    PrPut(out, &v, sizeof(T));
}

void PrPlace(Props* props, Prop* prop, float radius)
{
    PartitionPlacePoint(&props->partition, prop, prop->pos[0], prop->pos[1], radius);
}

// Reads sub-chunk 0 into props, the partition or the global list, and the shared outline array. A
// failure returns with the list half filled; PrImport then releases everything through PrDestroy.
bool PrImportList(Props* props, PrReader* r, const std::vector<const char16_t*>& names)
{
    uint32_t size = 0;
    if (!MsChunkRead(MS_CHUNK_MODE_SIZED, &r->cursor, r->end, 0, &size))
        return false;
    // The body reader is bounded by the sub-chunk's own size, while the outer cursor moves past
    // the whole sub-chunk at once. Leftover bytes can thus be detected at the end without
    // disturbing the next sub-chunk.
    PrReader body{r->cursor, r->cursor + size};
    r->cursor += size;
    uint16_t n = 0;
    if (!body.Get(&n))
        return false;
    props->props.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t rec[PROPS_RECORD_SIZE];
        if (!body.Take(rec, sizeof rec)) {
            LogMsg(LOG_LEVEL_ERROR, "Props: record %u is truncated", i);
            return false;
        }
        uint16_t nameIndex;
        std::memcpy(&nameIndex, rec, 2);
        if (nameIndex >= names.size()) {
            LogMsg(LOG_LEVEL_ERROR, "Props: record %u names model file %u of %u", i, uint32_t(nameIndex), uint32_t(names.size()));
            return false;
        }
        // No return lies between this allocation and the push_back below, so a prop is already
        // owned by the list when a later outline read fails.
        auto* prop = new Prop{};
        PartitionEntryInit(&prop->entry);
        prop->index = int32_t(i);
        // Record layout, shared with PrBloatSteps: name index at 0, position at 2, up at 14,
        // forward at 26, scale at 38, radius at 42, flags at 46, outline point count at 47. A
        // change here must be made there as well.
        std::memcpy(prop->pos, rec + 2, 12);
        std::memcpy(prop->up, rec + 14, 12);
        std::memcpy(prop->forward, rec + 26, 12);
        std::memcpy(&prop->scale, rec + 38, 4);
        std::memcpy(&prop->radius, rec + 42, 4);
        prop->flags = rec[46];
        prop->opacity = 1.0f;
        prop->hold = 1.5f;
        // -1 means no key; PrImportKeys fills in the real one later.
        prop->key = -1;
        prop->file = PrFindFile(props, names[nameIndex]);
        props->props.push_back(prop);
        // A stored radius of 0 means unknown. A file radius of 50 with a scale of 2 then gives
        // 100; without a file radius the default of 200 is used, unscaled.
        float radius = prop->radius;
        if (radius == 0.0f)
            radius = prop->file->radius > 0.0f ? prop->file->radius * prop->scale : kDefaultRadius;
        // Global props are kept out of the partition, here and again in PrEnsureModel.
        if (prop->flags & PROP_GLOBAL)
            props->global.push_back(prop);
        else
            PrPlace(props, prop, radius);
        const uint32_t c = rec[47];
        if (c > 0) {
            // The outline is held as a start index and a count, not a pointer, because the shared
            // array may move as later records add to it.
            prop->outlineFirst = uint32_t(props->outline.size());
            prop->outlineCount = c;
            for (uint32_t k = 0; k < c; ++k) {
                Vec2 p;
                if (!body.Get(&p.x) || !body.Get(&p.y)) {
                    LogMsg(LOG_LEVEL_ERROR, "Props: the outline of record %u is truncated", i);
                    return false;
                }
                props->outline.push_back(p);
            }
        }
    }
    return body.cursor == body.end || (LogMsg(LOG_LEVEL_ERROR, "Props: the prop list has trailing bytes"), false);
}

// Sub-chunks 1-3: u32 count and fixed-size items; kept or dropped.
template <typename T>
bool PrImportCounted(PrReader* r, uint32_t id, uint32_t itemSize, std::vector<T>* keep)
{
    // Checks the count against the body size even when keep is null, so a damaged sub-chunk fails
    // the import whether or not its items are wanted.
    uint32_t size = 0;
    if (!MsChunkRead(MS_CHUNK_MODE_SIZED, &r->cursor, r->end, id, &size))
        return false;
    PrReader body{r->cursor, r->cursor + size};
    r->cursor += size;
    uint32_t n = 0;
    // The product is taken in 64 bits: 0x20000000 items of 8 bytes would wrap to 0 in 32 bits and
    // match an empty body.
    if (!body.Get(&n) || uint64_t(n) * itemSize != uint64_t(body.end - body.cursor))
        return false;
    if (keep && n > 0) {
        // The size is counted in T, which need not be one item: vertices are kept as plain bytes,
        // so one vertex takes itemSize elements, while owners and points take one element each.
        keep->resize(size_t(n) * itemSize / sizeof(T));
        std::memcpy(keep->data(), body.cursor, size_t(n) * itemSize);
    }
    return true;
}

// Needs the prop list already imported, since each index is checked against it. If a key occurs
// twice the later record wins in the key table; a prop named by two keys remembers the later key.
bool PrImportKeys(Props* props, PrReader* r)
{
    uint32_t size = 0;
    if (!MsChunkRead(MS_CHUNK_MODE_SIZED, &r->cursor, r->end, 4, &size))
        return false;
    PrReader body{r->cursor, r->cursor + size};
    r->cursor += size;
    uint16_t q = 0;
    if (!body.Get(&q) || uint32_t(q) * 4 != uint32_t(body.end - body.cursor))
        return false;
    for (uint32_t i = 0; i < q; ++i) {
        // The results of Get can be ignored here because the size check above has matched the body
        // to exactly q pairs of 4 bytes.
        uint16_t key = 0, index = 0;
        body.Get(&key);
        body.Get(&index);
        // Outside data: a key naming no prop fails the chunk.
        if (index >= props->props.size()) {
            LogMsg(LOG_LEVEL_ERROR, "Props: key %u names prop %u of %u", uint32_t(key), uint32_t(index),
                   uint32_t(props->props.size()));
            return false;
        }
        props->keys[key] = index;
        Prop* prop = props->props[index];
        prop->key = key;
        // A silent prop still gets its key and its table entry, but without PROP_HAS_KEY, so the
        // key does not earn it the infinite impostor distance in PrEnsureModel.
        if (!(prop->flags & PROP_KEY_SILENT))
            prop->flags |= PROP_HAS_KEY;
    }
    return true;
}

bool PrImportTextures(Props* props, PrReader* r, const std::vector<const char16_t*>& names)
{
    // The texture sub-chunk is optional. When the next one has another id, the cursor goes back to
    // the saved place so that the end marker check in PrImport reads from there, and the absence
    // counts as success.
    const uint8_t* saved = r->cursor;
    uint32_t size = 0;
    if (!MsChunkRead(MS_CHUNK_MODE_SIZED, &r->cursor, r->end, 6, &size)) {
        r->cursor = saved;
        return true;
    }
    PrReader body{r->cursor, r->cursor + size};
    r->cursor += size;
    uint8_t zero = 1;
    uint16_t n = 0;
    if (!body.Get(&zero) || zero != 0 || !body.Get(&n) || uint32_t(n) * 4 != uint32_t(body.end - body.cursor))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t index = 0, name = 0;
        body.Get(&index);
        body.Get(&name);
        if (index >= props->props.size()) {
            LogMsg(LOG_LEVEL_ERROR, "Props: texture record %u names prop %u", i, uint32_t(index));
            return false;
        }
        Prop* prop = props->props[index];
        // Two records may name the same prop; the earlier copy is freed and the later record
        // decides.
        delete[] prop->texture;
        prop->texture = nullptr;
        // Unlike a bad prop index, a name index past the list is no error: the prop is left
        // without a replacement texture. The copy includes the terminator and belongs to the prop,
        // to be freed with delete[].
        if (name < names.size()) {
            const size_t len = std::char_traits<char16_t>::length(names[name]);
            prop->texture = new char16_t[len + 1];
            std::memcpy(prop->texture, names[name], (len + 1) * sizeof(char16_t));
        }
    }
    return true;
}

// Used for both the stored and the unpacked form. The two accepted versions are read alike, and
// PrBloatSteps writes PROPS_VERSION whichever one came in.
bool PrReadHeader(PrReader* r)
{
    uint32_t magic = 0;
    uint8_t version = 0;
    if (!r->Get(&magic) || !r->Get(&version))
        return false;
    if (magic != PROPS_MAGIC || (version != PROPS_VERSION && version != PROPS_VERSION_ALT)) {
        LogMsg(LOG_LEVEL_ERROR, "Props: bad header %08x version %u", magic, uint32_t(version));
        return false;
    }
    return true;
}

// The forward and up vectors of the packed angles, computed in double and
// stored as floats.
void PrForward(uint8_t a, uint8_t b, uint8_t c, float forward[3], float up[3])
{
    // A byte covers a full turn in 256 steps, so 64 is a quarter turn. With all three at 0 the
    // result is forward (0, 1, 0) and up (0, 0, -1); c = 64 turns forward to (1, 0, 0). Both
    // vectors have unit length and are perpendicular, up to rounding.
    const double step = 2.0 * std::numbers::pi / 256.0;
    const double fa = a * step, fb = b * step, fc = c * step;
    const double sa = std::sin(fa), ca = std::cos(fa), sb = std::sin(fb), cb = std::cos(fb), sc = std::sin(fc),
                 cc = std::cos(fc);
    forward[0] = float(sc * cb - sa * sb * cc);
    forward[1] = float(ca * cc);
    forward[2] = float(-sb * sc - sa * cb * cc);
    up[0] = float(-ca * sb);
    up[1] = float(-sa);
    up[2] = float(-ca * cb);
}

// Turns compact sub-chunks, whose bodies are measured by their own counts, into sized ones in the
// order PrImport expects: 0, 1, 2, 3, 4, optionally 6, then 255. A failure may leave partial
// output behind, which PrBloat cuts off.
bool PrBloatSteps(PrReader* r, const char16_t* names, MsProgress* progress, Array* out)
{
    if (!PrReadHeader(r))
        return false;
    PrPutValue<uint32_t>(out, PROPS_MAGIC);
    PrPutValue<uint8_t>(out, PROPS_VERSION);

    // Step 2: the prop list.
    if (!MsChunkRead(MS_CHUNK_MODE_COMPACT, &r->cursor, r->end, 0, nullptr))
        return false;
    uint16_t n = 0;
    if (!r->Get(&n))
        return false;
    // Holds the place of the size field until MsChunkPatchSize fills it in. The variable is reused
    // for each sub-chunk, so the patch has to come before the next MsChunkWrite.
    uint32_t sizePos = 0;
    MsChunkWrite(MS_CHUNK_MODE_SIZED, 0, 0, &sizePos, out);
    PrPutValue<uint16_t>(out, n);
    // Kept as an offset because out's buffer may move while records are appended; the pointer is
    // formed only when the list is complete.
    const uint32_t firstRecord = ArrayCount(out);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t packed[PROPS_PACKED_SIZE];
        if (!r->Take(packed, sizeof packed)) {
            LogMsg(LOG_LEVEL_ERROR, "Props: packed record %u is truncated", i);
            return false;
        }
        // Zeroing leaves the radius at bytes 42 to 45 as 0, since the packed record carries none.
        uint8_t rec[PROPS_RECORD_SIZE] = {};
        std::memcpy(rec, packed, 14);   // name index and position
        float forward[3], up[3];
        // Packed bytes 14 to 16 are the angles, 17 the scale, 18 the flags and 19 the outline
        // point count.
        PrForward(packed[14], packed[15], packed[16], forward, up);
        std::memcpy(rec + 14, up, 12);
        std::memcpy(rec + 26, forward, 12);
        // Maps the byte to a scale above 0 and below 2: 0 gives 0.0078125, 128 gives 1.00390625
        // and 255 about 1.9922. A prop thus cannot shrink to nothing.
        const float scale = packed[17] * ((2.0f - 0.0078125f) / 256.0f) + 0.0078125f;
        std::memcpy(rec + 38, &scale, 4);
        rec[46] = packed[18];
        rec[47] = packed[19];
        PrPut(out, rec, sizeof rec);
        float x, y;
        std::memcpy(&x, packed + 2, 4);
        std::memcpy(&y, packed + 6, 4);
        // Outline points are stored as 16-bit offsets from the prop's position and written as
        // absolute floats: with x = 1000, a dx of -50 becomes 950. They directly follow their
        // record, so records in the output are not evenly spaced.
        for (uint32_t k = 0; k < packed[19]; ++k) {
            int16_t dx, dy;
            if (!r->Get(&dx) || !r->Get(&dy)) {
                LogMsg(LOG_LEVEL_ERROR, "Props: the points of packed record %u are truncated", i);
                return false;
            }
            PrPutValue<float>(out, x + dx);
            PrPutValue<float>(out, y + dy);
        }
    }
    MsChunkPatchSize(MS_CHUNK_MODE_SIZED, sizePos, out);
    PropCollisionOut collision;
    // Works on the finished records inside out, so it must follow the whole list. With no props it
    // is skipped, and sub-chunks 1 to 3 are still written with a count of 0 because the importer
    // requires them.
    if (n > 0 && !PrCollisionBuild(static_cast<uint8_t*>(out->data) + firstRecord, n, PrNameList(names), progress,
                                   &collision))
        return false;

    // Steps 3-5: the collision vertices, owners and segment points.
    MsChunkWrite(MS_CHUNK_MODE_SIZED, 1, 0, &sizePos, out);
    // The vertices are held as bytes, but the stored count is in whole vertices; PrImportCounted
    // multiplies it back and compares it with the body size.
    PrPutValue<uint32_t>(out, uint32_t(collision.vertices.size() / PROPS_VERTEX_SIZE));
    PrPut(out, collision.vertices.data(), uint32_t(collision.vertices.size()));
    MsChunkPatchSize(MS_CHUNK_MODE_SIZED, sizePos, out);
    MsChunkWrite(MS_CHUNK_MODE_SIZED, 2, 0, &sizePos, out);
    PrPutValue<uint32_t>(out, uint32_t(collision.owners.size()));
    PrPut(out, collision.owners.data(), uint32_t(collision.owners.size() * 2));
    MsChunkPatchSize(MS_CHUNK_MODE_SIZED, sizePos, out);
    MsChunkWrite(MS_CHUNK_MODE_SIZED, 3, 0, &sizePos, out);
    PrPutValue<uint32_t>(out, uint32_t(collision.points.size()));
    PrPut(out, collision.points.data(), uint32_t(collision.points.size() * sizeof(Vec2)));
    MsChunkPatchSize(MS_CHUNK_MODE_SIZED, sizePos, out);

    // Step 6: the keys, unchanged.
    if (!MsChunkRead(MS_CHUNK_MODE_COMPACT, &r->cursor, r->end, 4, nullptr))
        return false;
    uint16_t q = 0;
    // The pairs are copied as raw bytes once they are known to fit. Whether each index names a
    // prop is checked later, in PrImportKeys.
    if (!r->Get(&q) || size_t(r->end - r->cursor) < size_t(q) * 4)
        return false;
    MsChunkWrite(MS_CHUNK_MODE_SIZED, 4, 0, &sizePos, out);
    PrPutValue<uint16_t>(out, q);
    PrPut(out, r->cursor, uint32_t(q) * 4);
    r->cursor += size_t(q) * 4;
    MsChunkPatchSize(MS_CHUNK_MODE_SIZED, sizePos, out);

    // Step 7: the texture names, when present.
    const uint8_t* saved = r->cursor;
    if (MsChunkRead(MS_CHUNK_MODE_COMPACT, &r->cursor, r->end, 6, nullptr)) {
        uint8_t zero = 1;
        uint16_t count = 0;
        if (!r->Get(&zero) || zero != 0 || !r->Get(&count) || size_t(r->end - r->cursor) < size_t(count) * 4)
            return false;
        MsChunkWrite(MS_CHUNK_MODE_SIZED, 6, 0, &sizePos, out);
        PrPutValue<uint8_t>(out, 0);
        PrPutValue<uint16_t>(out, count);
        PrPut(out, r->cursor, uint32_t(count) * 4);
        r->cursor += size_t(count) * 4;
        MsChunkPatchSize(MS_CHUNK_MODE_SIZED, sizePos, out);
    } else {
        // Without texture names the cursor returns to the saved place for the end marker, and
        // sub-chunk 6 is left out of the output too.
        r->cursor = saved;
    }

    // Step 8: the end marker.
    if (!MsChunkRead(MS_CHUNK_MODE_COMPACT, &r->cursor, r->end, 255, nullptr))
        return false;
    // The end marker has no body, hence no size position to patch.
    MsChunkWrite(MS_CHUNK_MODE_SIZED, 255, 0, nullptr, out);
    return true;
}

// The chunk table's row.
bool PropsRowCreate(MapContext* map, uint32_t, uint32_t, uint32_t, uint32_t, MsProgress*)
{
    map->props = PrCreate(map);
    return map->props != nullptr;
}

void PropsRowDestroy(MapContext* map, uint32_t)
{
    PrDestroy(static_cast<Props*>(map->props));
    map->props = nullptr;
}

bool PropsRowImport(MapContext* map, uint32_t, const char16_t*, uint32_t, uint32_t size, const uint8_t* data,
                    const char16_t* deps, MsProgress*)
{
    // The old props go first, so a failed import leaves the map with null props rather than the
    // previous ones.
    PrDestroy(static_cast<Props*>(map->props));
    map->props = PrImport(map, size, data, deps, 0);
    return map->props != nullptr;
}

bool PropsRowBloat(uint32_t, uint32_t, uint32_t size, const uint8_t* data, const char16_t* deps,
                   MapBloatState* state, MsProgress* progress, Array* out)
{
    // Stands in when the caller passes no progress, so the push and pop below have an object to
    // work on.
    MsProgress local;
    MsProgress* p = progress ? progress : &local;
    // out may already hold other data, so the import below starts at this offset and covers just
    // the bytes added here.
    const uint32_t first = ArrayCount(out);
    MsProgressPush(p, 0.9f);
    const bool ok = PrBloat(size, data, deps, p, out);
    MsProgressPop(p);
    if (!ok)
        return false;
    // The path build reads the props with their collision data.
    MapContext scratch;
    // PrCreate needs nothing from the map but its rectangle, so a temporary context with the
    // parameters is enough.
    scratch.params = state->params;
    PrDestroy(static_cast<Props*>(state->props));
    // Reimports the chunk just written, this time keeping the collision arrays that the normal map
    // import drops.
    state->props = PrImport(&scratch, ArrayCount(out) - first, static_cast<const uint8_t*>(out->data) + first, deps,
                            1);
    // scratch ends with this function while the props live on in state, so the pointer to it must
    // be cleared.
    if (state->props)
        static_cast<Props*>(state->props)->map = nullptr;
    return state->props != nullptr;
}

} // namespace

const MapChunkOps kMapOpsProps = {PropsRowCreate, PropsRowDestroy, PropsRowImport, PropsRowBloat};

// Splits a run of zero-terminated names that ends with an empty one: "a", "b", "" gives two
// entries. The entries point into names, which must outlive the list, and their positions are the
// name indices used by the records. Null gives an empty list.
std::vector<const char16_t*> PrNameList(const char16_t* names)
{
    std::vector<const char16_t*> out;
    if (!names)
        return out;
    for (const char16_t* p = names; *p; p += std::char_traits<char16_t>::length(p) + 1)
        out.push_back(p);
    return out;
}

Props* PrCreate(MapContext* map)
{
    ED_ASSERT(map);
    const float* r = map->params.rect;
    // The partition's grid holds fewer than 256 cells of 1536 units a side.
    constexpr float kMaxExtent = 255.0f * 96.0f * kPartitionFactor;
    const float w = r[2] - r[0], h = r[3] - r[1];
    // Written as a negated conjunction so that a NaN coordinate, which fails every comparison, is
    // rejected as well. The limit is 255 * 1536 = 391680 units a side; an extent of zero is
    // accepted.
    if (!(w >= 0.0f && h >= 0.0f && w <= kMaxExtent && h <= kMaxExtent)) {
        LogMsg(LOG_LEVEL_ERROR, "Props: the map rectangle cannot hold props");
        return nullptr;
    }
    auto* props = new Props;
    props->map = map;
    PartitionInit(&props->partition);
    // The partition's entry is embedded in each Prop, and the offset tells the partition where to
    // find it. That is why props are handed over by their own address.
    PartitionSetBoundsMasked(&props->partition, PartitionRect{r[0], r[1], r[2], r[3]}, kPartitionFactor,
                             kPartitionBase, kPartitionReach, int32_t(offsetof(Prop, entry)));
    // Fills index 0 of both tables, so that a zero in prop->adjust or prop->callback can mean
    // none, as PrApplyTexture reads it.
    props->adjusts.push_back(PropAdjust{});
    props->callbacks.push_back(PropCallback{});
    return props;
}

void PrDestroy(Props* props)
{
    if (!props)
        return;
    for (Prop* prop : props->props) {
        HandleCloseSafe(prop->model);
        delete[] prop->texture;
        // The entry lies inside the prop, so it has to leave the partition before the prop's
        // memory is freed, and the partition itself is destroyed after the last prop. Global props
        // pass through here as well, with the entry set up by PartitionEntryInit.
        PartitionRemove(&props->partition, prop);
        delete prop;
    }
    PartitionDestroy(&props->partition);
    delete props;
}

// Builds new props from the unpacked chunk; the caller owns the result and releases it with
// PrDestroy. A nonzero keepCollision retains vertices, owners and points for the export functions.
Props* PrImport(MapContext* map, uint32_t size, const uint8_t* data, const char16_t* names, uint32_t keepCollision)
{
    ED_ASSERT(map && (data || size == 0));
    Props* props = PrCreate(map);
    if (!props)
        return nullptr;
    const std::vector<const char16_t*> list = PrNameList(names);
    PrReader r{data, data + size};
    // The chain's order is the order of the sub-chunks, and it stops at the first failure. Keys
    // and textures refer to props by index, so the list must come before them.
    const bool ok = PrReadHeader(&r) && PrImportList(props, &r, list) &&
                    PrImportCounted<uint8_t>(&r, 1, PROPS_VERTEX_SIZE, keepCollision ? &props->vertices : nullptr) &&
                    PrImportCounted<uint16_t>(&r, 2, 2, keepCollision ? &props->owners : nullptr) &&
                    PrImportCounted<Vec2>(&r, 3, sizeof(Vec2), keepCollision ? &props->points : nullptr) &&
                    PrImportKeys(props, &r) && PrImportTextures(props, &r, list) &&
                    MsChunkRead(MS_CHUNK_MODE_SIZED, &r.cursor, r.end, 255, nullptr);
    if (!ok) {
        LogMsg(LOG_LEVEL_ERROR, "Props: the props chunk cannot be imported");
        PrDestroy(props);
        return nullptr;
    }
    return props;
}

bool PrBloat(uint32_t size, const uint8_t* data, const char16_t* names, MsProgress* progress, Array* out)
{
    ED_ASSERT(out && (data || size == 0));
    PrReader r{data, data + size};
    // On failure out is cut back to this count, so the caller sees it as it was before the call.
    const uint32_t start = ArrayCount(out);
    if (PrBloatSteps(&r, names, progress, out))
        return true;
    LogMsg(LOG_LEVEL_ERROR, "Props: the stored props chunk cannot be unpacked");
    ArrayShrinkCount(out, start);
    return false;
}

Prop* PrGetProp(const Props* props, uint32_t index)
{
    ED_ASSERT(props);
    ED_ASSERT(index < props->props.size());
    return props->props[index];
}

void PrApplyTexture(Props* props, Prop* prop)
{
    if (!prop->model || (!prop->callback && !prop->adjust))
        return;
    // Texture 2 is tried first and texture 1 is the fallback; blit remembers which was found for
    // the restore and for the callback's last argument.
    HGrTexture texture = nullptr;
    uint32_t blit = 2;
    PR_CALL(ModelGetTexture, prop->model, 2, &texture, nullptr);
    if (!texture) {
        blit = 1;
        PR_CALL(ModelGetTexture, prop->model, 1, &texture, nullptr);
    }
    if (!texture)
        return;
    // Restoring comes before the callback or adjustment, so a repeated call starts from the
    // restored texture instead of building on the last change.
    PR_CALL(ModelRestoreTexture, prop->model, blit);
    // A callback takes precedence: the adjustment values are not used while one is set.
    if (prop->callback) {
        const PropCallback& c = props->callbacks[prop->callback];
        if (c.callback)
            c.callback(texture, c.key, blit == 2);
    } else {
        const float* v = props->adjusts[prop->adjust].values;
        if (GrTextureAdjust)
            PR_CALL(GrTextureAdjust, texture, v[0], v[1], v[2], v[3], v[4]);
    }
    // The handle obtained above is released on both paths; the early returns happen while there is
    // none to release.
    HandleClose(texture);
}

// Creates the model on first need and returns at once when it exists. Settings made beforehand,
// such as sequence, texture change and display mode, are applied to the new model here. False
// means no model could be made, and a later call tries again.
bool PrEnsureModel(Props* props, Prop* prop)
{
    if (prop->model)
        return true;
    HGrTexture textures[6] = {};
    HGrTexture loaded = nullptr;
    if (prop->texture && GrTextureLoad)
        textures[3] = loaded = PR_CALL(GrTextureLoad, prop->texture, 0);
    if (prop->flags & PROP_CUBE_TEXTURE)
        textures[4] = PR_CALL(MapGetCubeMap, prop->pos);
    if ((prop->flags & PROP_REFLECTIVE) && PostProcGetTarget)
        textures[5] = PR_CALL(PostProcGetTarget, 3);
    prop->model = ModelSetTexture ? ModelCreate(prop->file->name.c_str(), prop->pos,
                                                (prop->flags & PROP_CREATE_0X40) ? 0x40 : 0, textures)
                                  : nullptr;
    // The reference from GrTextureLoad is given up whether or not the model was created, so this
    // must stay ahead of the failure return.
    HandleCloseSafe(loaded);
    if (!prop->model)
        return false;
    HModel model = prop->model;
    if (prop->seqSet)
        PR_CALL(ModelSetSequenceById, model, uint32_t(prop->seqA), uint32_t(prop->seqB));
    PrApplyTexture(props, prop);
    if (prop->flags & (PROP_GLOBAL | PROP_HAS_KEY))
        PR_CALL(ModelSetImpostorDistance, model, INFINITY);
    // The old mode 6 matches no real mode; it keeps PrApplyDisplayMode from resetting a material
    // debug mode that a new model never had.
    PrApplyDisplayMode(props, uint32_t(prop->index), props->displayMode, 6);
    PropFile* file = prop->file;
    // Bounds are read once per file, from the first model made. This happens before the prop's
    // scale is set, because the radius is shared by props of different scales and is multiplied by
    // each prop's own scale when it is placed.
    if (!(file->flags & PROP_FILE_BOUNDS)) {
        PR_CALL(ModelGetVector, model, 0, &file->radius, &file->top, &file->bottom);
        file->flags |= PROP_FILE_BOUNDS;
        if (PR_CALL(ModelGetFlags, model) & 0x40)
            file->flags |= PROP_FILE_NO_FADE;
    }
    PR_CALL(ModelSetPosition, model, Vec3{prop->pos[0], prop->pos[1], prop->pos[2]},
                     Vec3{prop->forward[0], prop->forward[1], prop->forward[2]},
                     Vec3{prop->up[0], prop->up[1], prop->up[2]});
    if (prop->scale != 1.0f)
        PR_CALL(ModelSetScale, model, prop->scale);
    // Global props stay out of the partition: the global list draws them.
    if (!(prop->flags & PROP_GLOBAL))
        PrPlace(props, prop, file->radius * prop->scale);
    PR_CALL(ModelSetSortLayer, model, 3);
    return true;
}

// Translates a mode into the model's debug display code, depending on the prop's flags. In mode 2,
// for example, a prop with either flag gets 0 and one with neither gets 3. Modes above 5 give 0,
// the same as no debug display.
void PrApplyDisplayMode(Props* props, uint32_t index, uint32_t mode, uint32_t oldMode)
{
    Prop* prop = PrGetProp(props, index);
    if (!prop->model)
        return;
    // Mode 5 works through the material debug mode instead of the display code, so leaving it
    // needs this separate reset. Going from 5 to 5 clears it and sets it again below.
    if (oldMode == 5)
        PR_CALL(ModelSetMaterialDebugMode, prop->model, 0);
    const uint32_t f = prop->flags;
    uint32_t code = 0;
    switch (mode) {
    case 0: code = (f & PROP_NO_COLLISION) ? 0 : 2; break;
    case 1: code = (f & PROP_MARKED) ? 0 : 1; break;
    case 2: code = (f & (PROP_NO_COLLISION | PROP_MARKED)) ? 0 : 3; break;
    case 3: code = 9; break;
    case 4: code = 10; break;
    case 5: PR_CALL(ModelSetMaterialDebugMode, prop->model, 2); break;
    default: break;
    }
    PR_CALL(ModelSetDebugDisplay, prop->model, code);
}

void PrSetDisplayMode(Props* props, uint32_t mode)
{
    ED_ASSERT(props);
    const uint32_t old = props->displayMode;
    // Stored even when no model is loaded, since PrEnsureModel applies it to models created later.
    // The old value is still needed below to undo mode 5.
    props->displayMode = mode;
    for (Prop* prop : props->props)
        if (prop->model)
            PrApplyDisplayMode(props, uint32_t(prop->index), mode, old);
}

uint32_t PrGetDisplayMode(const Props* props)
{
    ED_ASSERT(props);
    return props->displayMode;
}

// Gives the owners array without copying; it belongs to props and ends with them. The count is 0
// unless the import kept the collision data.
const uint16_t* PrGetCollisionData(const Props* props, uint32_t* count)
{
    ED_ASSERT(props && count);
    *count = uint32_t(props->owners.size());
    return props->owners.data();
}

// Appends to what the arrays already hold. Vertices go out as raw bytes, points as Vec2 elements,
// and without kept collision data nothing is added.
void PrExportCollisionData(const Props* props, Array* vertices, TArray<Vec2>* points)
{
    ED_ASSERT(props && vertices && points);
    if (!props->vertices.empty())
        ArrayAppend(vertices, 1, props->vertices.data(), uint32_t(props->vertices.size()));
    if (!props->points.empty())
        points->Append(props->points.data(), uint32_t(props->points.size()));
}

void PrExportProps(const Props* props, TArray<PropExport>* out)
{
    ED_ASSERT(props && out);
    for (const Prop* p : props->props) {
        PropExport e{};
        // Borrowed from the PropFile, so the exported entries must not be used after PrDestroy.
        // They are added in list order, which makes an entry's place its prop index when out
        // starts empty.
        e.modelFile = p->file->name.c_str();
        e.x = p->pos[0];
        e.y = p->pos[1];
        e.z = p->pos[2];
        std::memcpy(e.forward, p->forward, sizeof e.forward);
        std::memcpy(e.up, p->up, sizeof e.up);
        e.scale = p->scale;
        e.key = p->key;
        e.flags = p->flags;
        out->Add(e);
    }
}

// Returns a duplicate handle that the caller has to close. A prop whose model has not been created
// yet gives null; this does not create it.
HModel PrGetModel(const Props* props, uint32_t index)
{
    const Prop* prop = PrGetProp(props, index);
    return prop->model ? HandleDuplicate(prop->model) : nullptr;
}
