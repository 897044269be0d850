// MdlFile: the readers of unpacked model files (see MdlFile.h).
//
// Each reader copies its chunk and walks the copy with a cursor that is
// checked before every step; sizes are computed in 64 bits, so no count in a
// file can wrap a size past the check. A failure clears the record.

#include "Engine/Model/MdlFile.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Log.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Model/MdlFvf.h"

namespace {

// A cursor over a chunk's bytes.
struct Cursor {
    // Both pointers refer to the record's own copy of the chunk, so a pointer taken from the
    // cursor can be written through and stays good after the source chunk is released, as long as
    // record->data is not resized or cleared.
    uint8_t* p;
    uint8_t* end;

    // Compares with the distance left instead of forming p + n, since a huge n from the file would
    // push that pointer far past the buffer. It relies on p never passing end, which holds while
    // each Take is covered by an earlier Fits.
    bool Fits(uint64_t n) const { return uint64_t(end - p) >= n; }
    // The next n bytes (which must fit), moving past them.
    uint8_t* Take(uint64_t n) {
        // Does no check of its own. The readers usually call Fits once with the total of several
        // arrays and then take them one by one. Take(0) returns the current position, not null, so
        // an empty array has to be recognised by its count.
        uint8_t* const at = p;
        p += n;
        return at;
    }
    uint32_t Left() const { return uint32_t(end - p); }
};

// Goes through memcpy because packed records such as the 9-byte materials and the 3-byte light
// values leave later 32-bit fields at any address.
void Put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

void LogInvalid(const char* what, const char* why, uint32_t code) {
    LogMsg(LOG_LEVEL_ERROR, "Model: %s: %s (%u)", what, why, code);
}

// A key track: n times (int32, model time) must be none or at least two,
// strictly increasing; the sampler relies on it.
bool TrackTimesValid(const uint8_t* times, uint32_t n) {
    // A count of 0 passes here and skips the loop below, so a track without keys is valid.
    if (n == 1)
        return false;
    for (uint32_t i = 1; i < n; ++i) {
        // The times compare as signed numbers, so 0xFFFFFFFF is -1 and comes before 0. Equal
        // neighbours are refused too: 0, 500, 500 fails at the last pair.
        if (int32_t(ModelGet32(times + 4 * (i - 1))) >= int32_t(ModelGet32(times + 4 * i)))
            return false;
    }
    return true;
}

// Converts n float32 seconds in place to int32 model time (x 100000,
// truncated); false for a time that is not a number or beyond int32 time.
bool ConvertSecondsToModelTime(uint8_t* times, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        // Worked in double so that the product keeps more digits than a float could hold; 1.5
        // seconds becomes 150000.
        const double t = double(ModelGetFloat(times + 4 * i)) * 100000.0;
        // Written as a negated range test because every comparison with NaN is false, which makes
        // NaN fail here as well. The test must come before the cast, since converting an
        // out-of-range double to int32 is undefined.
        if (!(t > -2147483648.0 && t < 2147483648.0))
            return false;
        Put32(times + 4 * i, uint32_t(int32_t(t)));
    }
    return true;
}

// Pairs of {file bit, engine bit} for ModelTranslateStageFlags. File bits without a row are
// dropped. A new row that yields one of the engine bits in 0x7B also falls under the pairing rules
// at the end of that function.
constexpr uint32_t kStageFlagMap[][2] = {
    {0x0001, 0x01},     {0x0002, 0x02},    {0x0004, 0x08},   {0x0008, 0x20},     {0x0800, 0x10},
    {0x1000, 0x40},     {0x0020, 0x40000}, {0x0040, 0x800},  {0x0080, 0x80},     {0x0100, 0x100},
    {0x0200, 0x200},    {0x0400, 0x400},   {0x2000, 0x4000}, {0x4000, 0x8000},   {0x0010, 0x200000},
    {0x8000, 0x20000},  {0x10000, 0x80000},
};

// Reads chunk 4000 or 4001 into its record: a missing chunk leaves the record
// empty with result 0; the version and the header are checked, the bytes
// copied and walked by the section reader; a failure clears the record.
template <typename Reader, typename Record>
uint32_t ReadModelChunk(Record* record, const void* chunk, uint32_t size, uint32_t headerSize, const char* what,
                        void (*clear)(Record*)) {
    // Cleared before any check, so a reused record does not keep its old contents when the chunk
    // is missing or refused.
    clear(record);
    if (!chunk || size == 0)
        return MDL_OK;
    // The size test comes first because reading the version already needs four bytes.
    if (size < 4 || ModelGet32(chunk) != MDL_FILE_VERSION) {
        LogInvalid(what, "wrong version", MDL_ERR_VERSION);
        return MDL_ERR_VERSION;
    }
    // The readers take their whole header with no check of their own, so this test is what keeps
    // that first Take inside the copy.
    if (size < headerSize) {
        LogInvalid(what, "shorter than its header", MDL_ERR_SHORT_HEADER);
        return MDL_ERR_SHORT_HEADER;
    }
    // The copy is needed twice over: the readers rewrite kinds and times in place, and the record
    // keeps pointers into these bytes after WithChunk has given the chunk back.
    record->data.assign(static_cast<const uint8_t*>(chunk), static_cast<const uint8_t*>(chunk) + size);
    // Aggregate initialisation in member order: the record, then the cursor's p and end. Members
    // added to a reader must follow these two and carry default values.
    Reader reader{record, {record->data.data(), record->data.data() + size}};
    const uint32_t code = reader.Read();
    // A reader can stop half way with some arrays set and others not; clearing gives callers
    // either a complete record or an empty one.
    if (code)
        clear(record);
    return code;
}

// Runs read over the bytes of chunk id of riff (null and 0 when absent).
template <typename Read>
uint32_t WithChunk(HRiff riff, uint32_t id, Read read) {
    uint32_t size = 0;
    const void* const chunk = RiffGetChunk(riff, id, &size);
    // Called for an absent chunk as well, with null and 0, so that the reader still resets its
    // record. The bytes are valid only during this call.
    const uint32_t code = read(chunk, size);
    if (chunk)
        RiffReleaseChunk(riff, id);
    return code;
}

}  // namespace

// ---- Translations ----------------------------------------------------------------------------------

uint32_t ModelTranslateSortOrder(uint32_t file) {
    // Steps that the engine does not tell apart fall together: file orders 5, 6 and 7 all give 5.
    // The top bit is masked off before the lookup, so 0x88 is read as 8 and gives 11. Orders from
    // 11 up give 0.
    static constexpr uint8_t kMap[11] = {0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15};
    file &= 0x7F;
    return file < 11 ? kMap[file] : 0;
}

// The file numbers the operations in another order than the engine, for example file 4 is engine
// 7. Values from 13 up fall back to 0 instead of failing the load.
uint32_t ModelTranslateTextureOp(uint32_t file) {
    static constexpr uint8_t kMap[13] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6};
    return file < 13 ? kMap[file] : 0;
}

// The low five bits select the blit and bit 0x20 is carried through unchanged. Engine value 6 is
// the fallback, and also what stages get when the geometry has no blit ids. File id 5 counts only
// with the top bit of the texture byte set: 0x25 with texture byte 0x83 gives 0x24, but with 0x03
// it gives 0x26.
uint32_t ModelTranslateBlitId(uint32_t fileByte, uint32_t textureIndexByte) {
    static constexpr uint8_t kMap[7] = {6, 0, 1, 2, 3, 4, 5};
    const uint32_t id = fileByte & 0x1F;
    uint32_t engine = id < 7 ? kMap[id] : 6;
    if (id == 5 && !(textureIndexByte & 0x80))
        engine = 6;
    return engine | (fileByte & 0x20);
}

// Only file value 1 gives kind 0; every other value, including 0, gives 1.
uint32_t ModelTranslateLightKind(uint32_t file) { return file == 1 ? 0 : 1; }

// File kinds 3 and 4 change places. Unknown kinds give 4, the same result as file kind 3.
uint32_t ModelTranslateShapeKind(uint32_t file) {
    static constexpr uint8_t kMap[5] = {0, 1, 2, 4, 3};
    return file < 5 ? kMap[file] : 4;
}

// Known kinds keep their number and others become 0. Lightning() uses this for the bolt shapes as
// well as for the end points.
uint32_t ModelTranslateEndPointKind(uint32_t file) { return file < 3 ? file : 0; }

uint32_t ModelTranslateKeyKind(uint32_t file) { return file < 4 ? file : 0; }

// Maps the bits by table, then enforces that the result has bits from both 0x03 and 0x78 or from
// neither. Example: file 0x0005 gives 0x09 and stays, while file 0x000D gives 0x29, loses the pair
// 0x28, is left with 0x01 alone and ends as 0.
uint32_t ModelTranslateStageFlags(uint32_t file) {
    uint32_t f = 0;
    for (const auto& m : kStageFlagMap) {
        if (file & m[0])
            f |= m[1];
    }
    // Both bits of a pair together cancel each other. The three pair tests must precede the two
    // tests below, because a cancelled pair can leave the other group without a partner.
    if ((f & 0x03) == 0x03)
        f &= ~0x03u;
    if ((f & 0x28) == 0x28)
        f &= ~0x28u;
    if ((f & 0x50) == 0x50)
        f &= ~0x50u;
    if (!(f & 0x03))
        f &= ~0x78u;
    if (!(f & 0x78))
        f &= ~0x03u;
    return f;
}

// File bits 0x02 and 0x04 each set a bit of their own, and both together add a third. Bits 0x10
// and 0x20 land in the second word as 0x04 and 0x08, where 0x02 is always set. Example: file 0x36
// gives 0xE0000 and 0x0E. Bit 0x01 of the second word is never set here; the material readers add
// it.
void ModelTranslateMaterialFlags(uint32_t file, uint32_t* first, uint32_t* second) {
    uint32_t a = 0;
    if (file & 0x01)
        a |= 0x80;
    if (file & 0x08)
        a |= 0x40;
    if (file & 0x02)
        a |= 0x20000;
    if (file & 0x04)
        a |= 0x80000;
    if ((file & 0x06) == 0x06)
        a |= 0x40000;
    *first = a;
    *second = ((file & 0x30) >> 2) | 0x02;
}

// ---- String tables ---------------------------------------------------------------------------------

uint32_t ModelReadStringTableBytes(const void* chunk, uint32_t size, ModelStringTable* table) {
    *table = ModelStringTable();
    if (!chunk || size < 4)
        return 0;
    const uint8_t* const begin = static_cast<const uint8_t*>(chunk);
    const uint8_t* const end = begin + size;
    // The count is checked before it is used to reserve memory. Example: a 10-byte chunk has 6
    // bytes after the count, room for 3 terminators, so a count of 4 is refused.
    const uint32_t count = ModelGet32(begin);
    // Every string takes at least its terminator.
    if (count > (size - 4) / 2) {
        LogMsg(LOG_LEVEL_ERROR, "Model: string table of %u names does not fit", count);
        return 0;
    }
    const uint8_t* cursor = begin + 4;
    // Starts are kept as offsets in 16-bit units because the block that will hold the text does
    // not exist until the walk has found its size. For the names "ab" and "c" they are 0 and 3.
    std::vector<uint32_t> starts;
    starts.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        starts.push_back(uint32_t(cursor - (begin + 4)) / 2);
        if (!RiffReadStringW(&cursor, end)) {
            LogMsg(LOG_LEVEL_ERROR, "Model: string table name %u runs past the chunk's end", i);
            return 0;
        }
    }
    const size_t bytes = size_t(cursor - (begin + 4));
    table->block.resize(bytes / 2);
    // An empty table may have a null data pointer, which must not be passed to memcpy even for
    // zero bytes.
    if (bytes)
        memcpy(table->block.data(), begin + 4, bytes);
    table->strings.reserve(count);
    // Formed only now that the block has its final size, since a resize could move the text and
    // leave earlier addresses dangling.
    for (uint32_t start : starts)
        table->strings.push_back(table->block.data() + start);
    // Set last, so the early returns above leave the table as it was reset at the start. Stages1
    // measures texture indices against this count.
    table->count = count;
    return count;
}

// The number passed back through WithChunk is the name count here, not an error code. A missing
// table and a refused one both give 0.
uint32_t ModelReadStringTable(HRiff riff, uint32_t chunkId, ModelStringTable* table) {
    return WithChunk(riff, chunkId, [table](const void* chunk, uint32_t size) {
        return ModelReadStringTableBytes(chunk, size, table);
    });
}

// ---- Geometry --------------------------------------------------------------------------------------

void ModelGeometryClear(ModelGeometry* geometry) {
    // The name tables are read before the geometry chunk, and ReadModelChunk clears the record as
    // its first step. Without moving them out and back, the names just loaded would be lost and
    // Stages1 would refuse the texture indices that need them.
    ModelStringTable textures = std::move(geometry->textureNames);
    ModelStringTable programs = std::move(geometry->programNames);
    *geometry = ModelGeometry();
    geometry->textureNames = std::move(textures);
    geometry->programNames = std::move(programs);
}

namespace {

// The state of one geometry read.
struct GeometryReader {
    ModelGeometry* g;
    Cursor c;
    uint32_t maxBone = 0;   // largest bone index + 1 seen
    // Set when something names bone 0xFFFFFFFF, which stands for the root transform instead of a
    // numbered bone.
    bool root = false;

    uint32_t Fail(const char* why, uint32_t code) {
        LogInvalid("invalid geometry", why, code);
        return code;
    }

    // The root value has to be kept apart: adding 1 to 0xFFFFFFFF would wrap to 0 and leave no
    // trace in maxBone.
    void UseBone(uint32_t bone) {
        if (bone == 0xFFFFFFFFu)
            root = true;
        else
            maxBone = std::max(maxBone, bone + 1);
    }

    // Indices run through both tables, table 1 first, in the order in which Materials1 and
    // Materials2 append to g->materials. With 3 and 2 materials, index 3 is the first of table 2
    // and 5 is refused.
    bool MaterialValid(uint32_t index) const { return index < g->materialCount1 + g->materialCount2; }

    // Reads the 28-byte lights, then a run of light tracks. A track is a 24-byte record followed
    // by four key tracks, each stored as all its times and then all its values.
    uint32_t Lights(uint32_t lightTrackCount) {
        if (!c.Fits(28ull * g->lightCount))
            return Fail("lights overrun", MDL_ERR_LIGHTS);
        g->lights = g->lightCount ? c.Take(28ull * g->lightCount) : nullptr;
        for (uint32_t i = 0; i < g->lightCount; ++i)
            g->lights[28 * i] = uint8_t(ModelTranslateLightKind(g->lights[28 * i]));
        for (uint32_t t = 0; t < lightTrackCount; ++t) {
            if (!c.Fits(24))
                return Fail("light tracks overrun", MDL_ERR_LIGHTS);
            uint8_t* const record = c.p;
            // Light numbers in tracks start at 1, so 0 is refused below, and a geometry without
            // lights cannot have a light track.
            const uint32_t light = ModelGet32(record);
            uint64_t k[4];
            for (int i = 0; i < 4; ++i)
                k[i] = ModelGet32(record + 8 + 4 * i);
            // A key of the first track takes 7 bytes, a 4-byte time and a 3-byte value; a key of
            // the other three takes 8. Counts 2, 0, 3, 0 give 14 + 24 = 38 bytes after the record.
            const uint64_t variable = k[0] * 7 + (k[1] + k[2] + k[3]) * 8;
            if (!c.Fits(24 + variable))
                return Fail("light tracks overrun", MDL_ERR_LIGHTS);
            if (light < 1 || light > g->lightCount)
                return Fail("light track of no light", MDL_ERR_LIGHTS);
            c.Take(24);
            const uint64_t valueSize[4] = {3, 4, 4, 4};
            for (int i = 0; i < 4; ++i) {
                uint8_t* const times = c.Take(4 * k[i]);
                // Conversion must come before the order check. Two different times in seconds can
                // truncate to the same model time, such as 0.000001 and 0.000002, which both
                // become 0, and the check then refuses the track.
                if (!ConvertSecondsToModelTime(times, uint32_t(k[i])) || !TrackTimesValid(times, uint32_t(k[i])))
                    return Fail("light track with one key or times out of order", MDL_ERR_LIGHTS);
                c.Take(valueSize[i] * k[i]);
            }
            // The kept record leads to times that are now int32 model time, no longer the floats
            // of the file.
            g->lightTracks.push_back(record);
        }
        return MDL_OK;
    }

    // The table-1 stages of n records, in the file's parallel arrays.
    uint32_t Stages1(uint32_t n) {
        // Each stage takes 9 bytes, or 10 with blit ids, but spread over one array per field: all
        // flags, then all slots, and so on. Three stages with blit ids take 30 bytes.
        const uint64_t size = uint64_t(n) * (2 + 1 + 4 + 1 + 1 + (g->blitIds ? 1 : 0));
        if (!c.Fits(size))
            return Fail("material stages overrun", MDL_ERR_MATERIALS);
        const uint8_t* const flags = c.Take(2ull * n);
        const uint8_t* const slots = c.Take(n);
        const uint8_t* const keys = c.Take(4ull * n);
        const uint8_t* const ops = c.Take(n);
        const uint8_t* const textures = c.Take(n);
        const uint8_t* const blits = g->blitIds ? c.Take(n) : nullptr;
        g->stages1.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            ModelStage& s = g->stages1[i];
            const uint32_t fileFlags = ModelGet16(flags + 2 * i);
            s.flags = ModelTranslateStageFlags(fileFlags);
            // The byte is signed: 0xFF is slot -1. Slots from -3 to -1 are the special ones
            // handled below.
            s.slot = int8_t(slots[i]);
            s.key = ModelGet32(keys + 4 * i);
            s.op = ModelTranslateTextureOp(ops[i]);
            s.textureIndex = textures[i];
            s.blit = blits ? ModelTranslateBlitId(blits[i], textures[i]) : 6;
            if (s.slot < -3)
                return Fail("texture slot below -3", MDL_ERR_MATERIALS);
            // The low seven bits are the index into the texture names; the top bit belongs to the
            // blit translation. Stages with file flag 0x0010 are exempt from the test, so their
            // index may lie beyond the names.
            if (!(fileFlags & 0x0010) && (textures[i] & 0x7F) >= g->textureNames.count)
                return Fail("texture index beyond the texture names", MDL_ERR_MATERIALS);
            // Engine flag 0x800 comes from file bit 0x0040 and exempts a stage from this rule.
            // Other stages in a negative slot must have key 0, and a single one is enough to mark
            // the whole geometry.
            if (s.slot < 0 && !(s.flags & 0x800)) {
                if (s.key != 0)
                    return Fail("special-slot stage with a texture key", MDL_ERR_MATERIALS);
                g->flags |= MDL_GEO_SPECIAL_SLOT;
            }
        }
        return MDL_OK;
    }

    // Reads the 8-byte table-1 records and then their stages. Materials own consecutive runs of
    // stages, so the first stage is a running sum: counts 2, 0, 3 give first stages 0, 2, 2 and a
    // total of 5.
    uint32_t Materials1(uint32_t stageCount) {
        const uint32_t m = g->materialCount1;
        if (!c.Fits(8ull * m))
            return Fail("materials overrun", MDL_ERR_MATERIALS);
        const uint8_t* const records = c.Take(8ull * m);
        uint32_t first = 0;
        for (uint32_t i = 0; i < m; ++i) {
            const uint8_t* const r = records + 8 * i;
            ModelMaterial mat;
            mat.table = 1;
            ModelTranslateMaterialFlags(r[0], &mat.flags, &mat.flags2);
            mat.sortOrder = ModelTranslateSortOrder(r[1]);
            mat.colorKey = ModelGet32(r + 2);
            mat.kind = r[6];
            mat.firstStage = first;
            mat.stageCount = r[7];
            if (mat.kind == 8)
                return Fail("material kind 8", MDL_ERR_MATERIALS);
            // The material builders take at most 15 stages of a material's own.
            if (mat.stageCount > 15)
                return Fail("material with more than 15 stages", MDL_ERR_MATERIALS);
            first += r[7];
            g->materials.push_back(mat);
        }
        // Equality is required, not just a fit: it keeps each material's run of stages inside
        // stages1 for the loop below and for later users.
        if (first != stageCount)
            return Fail("material stage counts do not add up", MDL_ERR_MATERIALS);
        if (const uint32_t code = Stages1(stageCount))
            return code;
        for (ModelMaterial& mat : g->materials) {
            for (uint32_t s = 0; s < mat.stageCount; ++s) {
                // This waits for Stages1 because it tests the translated stage flags. One stage
                // with 0x20 or 0x40 is enough. At this point g->materials holds table 1 alone, so
                // indexing stages1 is right for all of it.
                if (g->stages1[mat.firstStage + s].flags & 0x60)
                    mat.flags2 |= 0x01;
            }
        }
        return MDL_OK;
    }

    uint32_t Materials2(uint32_t stageCount, uint32_t constantCount, uint32_t pairCount) {
        const uint32_t m = g->materialCount2;
        // Covers the arrays whose size follows from the counts: 9 bytes per material, 3 or 4 per
        // stage and 8 per constant. One material, two stages with blit ids and three constants
        // need 9 + 8 + 24 = 41 bytes. The constant names after them have no stored length and are
        // checked one at a time.
        const uint64_t fixed = 9ull * m + uint64_t(stageCount) * (g->blitIds ? 4 : 3) + 8ull * constantCount;
        if (!c.Fits(fixed))
            return Fail("table-2 materials overrun", MDL_ERR_MATERIALS);
        const uint8_t* const records = c.Take(9ull * m);
        const uint8_t* const flags = c.Take(2ull * stageCount);
        const uint8_t* const textures = c.Take(stageCount);
        const uint8_t* const blits = g->blitIds ? c.Take(stageCount) : nullptr;
        const uint8_t* const values0 = c.Take(4ull * constantCount);
        const uint8_t* const values1 = c.Take(4ull * constantCount);
        uint32_t first = 0;
        for (uint32_t i = 0; i < m; ++i) {
            const uint8_t* const r = records + 9 * i;
            ModelMaterial mat;
            mat.table = 2;
            ModelTranslateMaterialFlags(r[0], &mat.flags, &mat.flags2);
            // Table-2 materials have this bit in every case, while a table-1 material gets it only
            // through its stages.
            mat.flags2 |= 0x01;
            mat.program = r[1];
            mat.colorKey = ModelGet32(r + 2);
            mat.kind = r[6];
            // The constants of a material are the half-open range from firstConstant to
            // endConstant; the two are equal when it has none.
            mat.firstConstant = first;
            first += r[7];
            mat.endConstant = first;
            mat.value8 = r[8];
            g->materials.push_back(mat);
        }
        if (first != constantCount)
            return Fail("table-2 constant counts do not add up", MDL_ERR_MATERIALS);
        g->stages2.resize(stageCount);
        for (uint32_t i = 0; i < stageCount; ++i) {
            ModelStage& s = g->stages2[i];
            s.flags = ModelTranslateStageFlags(flags[2 * i]);
            s.textureIndex = textures[i];
            s.blit = blits ? ModelTranslateBlitId(blits[i], textures[i]) : 6;
        }
        g->constants.resize(constantCount);
        for (uint32_t i = 0; i < constantCount; ++i) {
            const char* const name = reinterpret_cast<const char*>(c.p);
            // The terminator is searched for within the bytes left before the name is used as a C
            // string. At the end of the chunk the length is 0, memchr finds nothing and the read
            // fails.
            const uint8_t* const zero = static_cast<const uint8_t*>(memchr(c.p, 0, c.Left()));
            if (!zero)
                return Fail("constant name runs past the chunk's end", MDL_ERR_MATERIALS);
            c.Take(uint64_t(zero - c.p) + 1);
            ModelConstant& k = g->constants[i];
            k.value0 = ModelGet32(values0 + 4 * i);
            k.value1 = ModelGet32(values1 + 4 * i);
            k.name = name;
        }
        if (!c.Fits(8ull * pairCount))
            return Fail("value pairs overrun", MDL_ERR_MATERIALS);
        g->valuePairCount = pairCount;
        // The pairs are two arrays back to back, not interleaved: with 3 pairs, the second values
        // begin at byte 12. The pointer is null when there are no pairs.
        g->valuePairs = pairCount ? c.Take(8ull * pairCount) : nullptr;
        for (uint32_t i = 0; i < pairCount; ++i) {
            if (ModelGet32(g->valuePairs + 4ull * pairCount + 4 * i) == 0)
                g->flags |= MDL_GEO_VALUE_PAIR_ZERO;
        }
        return MDL_OK;
    }

    // Each cloth is a 46-byte header followed by arrays whose sizes come from its counts. Only the
    // start of each is kept, so users of g->cloth find the arrays by working out the same sizes
    // from the header.
    uint32_t Cloth() {
        if (!c.Fits(8))
            return Fail("cloth overrun", MDL_ERR_CLOTH);
        c.Take(4);
        const uint32_t count = ModelGet32(c.Take(4));
        for (uint32_t i = 0; i < count; ++i) {
            if (!c.Fits(46))
                return Fail("cloth overrun", MDL_ERR_CLOTH);
            const uint8_t* const r = c.p;
            // Held in 64 bits, like the other counts here, so that the products in the size
            // formula cannot wrap.
            const uint64_t a = ModelGet32(r), b = ModelGet32(r + 4);
            const uint32_t flags = r[12];
            const uint64_t s = r[19], nv = ModelGet16(r + 20), ni = ModelGet32(r + 22), nl = ModelGet32(r + 26);
            const uint64_t nc = ModelGet32(r + 30), nw = ModelGet16(r + 34), nf = ModelGet16(r + 36);
            const uint64_t nr = ModelGet16(r + 38), nrv = ModelGet16(r + 40), nri = ModelGet32(r + 42);
            // Keeps the subtraction nv - nrv below from wrapping. With flag 0x02 that difference
            // is not used, so the counts are not compared.
            if (!(flags & 0x02) && nrv > nv)
                return Fail("cloth with more reduced vertices than vertices", MDL_ERR_CLOTH);
            const uint64_t h = (flags & 0x02) ? 0 : nv - nrv;
            const uint64_t w = (flags & 0x40) ? nv : nl;
            // Example with flags 0x02, s = 1, nv = 10, nl = 5, ni = 12 and all other counts 0: (12
            // + 8) * 10 + 4 * 5 + 2 * 12 = 244 bytes, 290 with the header.
            const uint64_t variable =
                (12 + 8 * s) * nv + 4 * (a + b + w + nw) + 2 * ni + 36 * nc + 8 * (nf + nr) + 2 * nri + 18 * h;
            if (!c.Fits(46 + variable))
                return Fail("cloth overrun", MDL_ERR_CLOTH);
            if (!MaterialValid(ModelGet32(r + 8)))
                return Fail("cloth material index out of range", MDL_ERR_CLOTH);
            g->cloth.push_back(c.Take(46 + variable));
        }
        return MDL_OK;
    }

    uint32_t Lightning() {
        const uint32_t n = g->lightningCount;
        // The fixed records are checked on their own first, because the numbers of end points and
        // shapes that follow are stored inside them.
        if (!c.Fits(48ull * n))
            return Fail("lightning overrun", MDL_ERR_LIGHTNING);
        uint64_t s1 = 0, s2 = 0;
        for (uint32_t i = 0; i < n; ++i) {
            s1 += ModelGet32(c.p + 48 * i + 40);
            s2 += ModelGet32(c.p + 48 * i + 44);
            if (!MaterialValid(ModelGet32(c.p + 48 * i + 4)))
                return Fail("lightning material index out of range", MDL_ERR_LIGHTNING);
        }
        // A set section flag with no lightning records also ends here, since both sums are then 0.
        if (s1 == 0 || s2 == 0)
            return Fail("lightning without end points or shapes", MDL_ERR_LIGHTNING);
        if (!c.Fits(48ull * n + 24 * s1 + 16 * s2))
            return Fail("lightning overrun", MDL_ERR_LIGHTNING);
        g->lightning = c.Take(48ull * n);
        // The cast loses nothing: the size test has just shown that 24 * s1 and 16 * s2 fit in a
        // chunk whose size is itself 32 bits.
        g->endPointCount = uint32_t(s1);
        g->boltShapeCount = uint32_t(s2);
        uint8_t* const ends = c.Take(24 * s1);
        uint8_t* const shapes = c.Take(16 * s2);
        for (uint64_t i = 0; i < s1; ++i)
            Put32(ends + 24 * i + 4, ModelTranslateEndPointKind(ModelGet32(ends + 24 * i + 4)));
        for (uint64_t i = 0; i < s2; ++i)
            Put32(shapes + 16 * i + 4, ModelTranslateEndPointKind(ModelGet32(shapes + 16 * i + 4)));
        g->endPoints = ends;
        g->boltShapes = shapes;
        return MDL_OK;
    }

    // Each geoset is a 36-byte header followed by index lists, vertices, bone group sizes, bones
    // and seams. The full size is checked before the header is passed, after which the takes need
    // no further tests.
    uint32_t Geosets(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            if (!c.Fits(36))
                return Fail("geosets overrun", MDL_ERR_GEOSETS);
            ModelGeoset gs;
            gs.record = c.p;
            gs.material = ModelGet16(c.p);
            for (int l = 0; l < 3; ++l)
                gs.levelCounts[l] = ModelGet32(c.p + 4 + 4 * l);
            gs.vertexCount = ModelGet32(c.p + 16);
            gs.fileFormat = ModelGet32(c.p + 20);
            gs.groupCount = ModelGet32(c.p + 24);
            gs.boneCount = ModelGet32(c.p + 28);
            gs.seamCount = ModelGet32(c.p + 32);
            gs.format = MdlFvfToEngine(gs.fileFormat);
            // The size comes from the translated engine format, and the position of everything
            // after the vertices depends on it.
            gs.vertexSize = MdlFvfVertexSize(gs.format);
            // Only level 0 must have indices; the counts of levels 1 and 2 and the seam count may
            // be 0.
            if (!gs.levelCounts[0] || !gs.vertexCount || !gs.groupCount || !gs.boneCount)
                return Fail("geoset with a zero count", MDL_ERR_GEOSETS);
            // A level with the same count as the one before it is not stored again. Counts 300,
            // 300, 120 mean 420 stored indices, 840 bytes.
            uint64_t indices = gs.levelCounts[0];
            if (gs.levelCounts[1] != gs.levelCounts[0])
                indices += gs.levelCounts[1];
            if (gs.levelCounts[2] != gs.levelCounts[1])
                indices += gs.levelCounts[2];
            const uint64_t variable = 2 * indices + uint64_t(gs.vertexCount) * gs.vertexSize +
                                      4ull * gs.groupCount + 4ull * gs.boneCount + 12ull * gs.seamCount;
            if (!c.Fits(36 + variable))
                return Fail("geosets overrun", MDL_ERR_GEOSETS);
            if (!MaterialValid(gs.material))
                return Fail("geoset material index out of range", MDL_ERR_GEOSETS);
            c.Take(36);
            gs.levelIndices[0] = c.Take(2ull * gs.levelCounts[0]);
            for (int l = 1; l < 3; ++l) {
                // Must follow the same sharing rule as the size computed above, or the cursor
                // would drift and the vertices would be read from the wrong place. A shared level
                // gets the pointer of the previous one.
                gs.levelIndices[l] = gs.levelCounts[l] == gs.levelCounts[l - 1] ? gs.levelIndices[l - 1]
                                                                                 : c.Take(2ull * gs.levelCounts[l]);
            }
            gs.vertices = c.Take(uint64_t(gs.vertexCount) * gs.vertexSize);
            gs.groupSizes = c.Take(4ull * gs.groupCount);
            gs.bones = c.Take(4ull * gs.boneCount);
            gs.seams = c.Take(12ull * gs.seamCount);
            // The group sizes count bones of the bone list, back to back:
            // groups naming more bones than the list holds would have every
            // step that reads the bones through them read past it.
            uint64_t groupBones = 0;
            // The loop variable g hides the member g inside this loop; the sum is 64-bit so that
            // large group sizes cannot wrap back below boneCount.
            for (uint32_t g = 0; g < gs.groupCount; ++g)
                groupBones += ModelGet32(gs.groupSizes + 4ull * g);
            if (groupBones > gs.boneCount)
                return Fail("geoset bone groups past its bone list", MDL_ERR_GEOSETS);
            // Runs over the whole bone list, so bones that no group covers still count towards
            // transformSlots.
            for (uint32_t b = 0; b < gs.boneCount; ++b)
                UseBone(ModelGet32(gs.bones + 4 * b));
            g->geosets.push_back(gs);
        }
        return MDL_OK;
    }

    // Surface meshes carry 16-bit indices and then positions of 12 bytes each. For 6 indices and 4
    // vertices the mesh takes 8 + 12 + 48 = 68 bytes.
    uint32_t Surfaces(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            if (!c.Fits(8))
                return Fail("surface meshes overrun", MDL_ERR_GEOSETS);
            ModelSurfaceMesh m;
            m.indexCount = ModelGet32(c.p);
            m.vertexCount = ModelGet32(c.p + 4);
            if (!m.indexCount || !m.vertexCount)
                return Fail("surface mesh with a zero count", MDL_ERR_GEOSETS);
            if (!c.Fits(8 + 2ull * m.indexCount + 12ull * m.vertexCount))
                return Fail("surface meshes overrun", MDL_ERR_GEOSETS);
            c.Take(8);
            m.indices = c.Take(2ull * m.indexCount);
            m.positions = c.Take(12ull * m.vertexCount);
            g->surfaces.push_back(m);
        }
        return MDL_OK;
    }

    uint32_t Streaks() {
        if (!c.Fits(16ull * g->streakCount + 84ull * g->segmentCount))
            return Fail("streaks overrun", MDL_ERR_STREAKS);
        // With no streaks or segments these pointers are still not null, unlike lights and
        // valuePairs, so test the counts and not the pointers.
        g->streaks = c.Take(16ull * g->streakCount);
        g->segments = c.Take(84ull * g->segmentCount);
        for (uint32_t i = 0; i < g->streakCount; ++i) {
            if (!MaterialValid(ModelGet32(g->streaks + 16 * i + 4)))
                return Fail("streak material index out of range", MDL_ERR_STREAKS);
            UseBone(ModelGet32(g->streaks + 16 * i + 8));
        }
        return MDL_OK;
    }

    uint32_t PartGroups(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            // The first test must stay in front: it guards the read of the count that the second
            // one uses. A group of 3 entries needs 4 + 24 = 28 bytes.
            if (!c.Fits(4) || !c.Fits(4 + 8ull * ModelGet32(c.p)))
                return Fail("part groups overrun", MDL_ERR_PART_GROUPS);
            ModelPartGroup group;
            group.count = ModelGet32(c.Take(4));
            group.entries = c.Take(8ull * group.count);
            g->partGroups.push_back(group);
        }
        return MDL_OK;
    }

    uint32_t Emitters(uint32_t blockSize, uint32_t emitterCount, uint32_t shapeCount, uint32_t keyCount) {
        // A block size of 0 means that there are no emitters, whatever the other counts in the
        // header say; g->emitters is then not set.
        if (!blockSize)
            return MDL_OK;
        if (!emitterCount || !shapeCount)
            return Fail("emitter block without emitters or shapes", MDL_ERR_EMITTERS);
        // The sizes must match exactly. A key takes 24 bytes, split over three arrays of 16, 4 and
        // 4. Two emitters, three shapes and ten keys make 176 + 240 + 240 = 656.
        if (88ull * emitterCount + 80ull * shapeCount + 24ull * keyCount != blockSize || !c.Fits(blockSize))
            return Fail("emitter block sizes do not add up", MDL_ERR_EMITTERS);
        g->emitterCount = emitterCount;
        uint8_t* const emitters = c.Take(88ull * emitterCount);
        g->emitters = emitters;
        uint8_t* const shapes = c.Take(80ull * shapeCount);
        g->keyCount = keyCount;
        g->keys = c.Take(16ull * keyCount);
        g->keyValues = c.Take(4ull * keyCount);
        uint8_t* const kinds = c.Take(4ull * keyCount);
        g->keyKinds = kinds;
        for (uint32_t i = 0; i < keyCount; ++i)
            Put32(kinds + 4 * i, ModelTranslateKeyKind(ModelGet32(kinds + 4 * i)));

        uint64_t shapeSum = 0, keySum = 0;
        for (uint32_t e = 0; e < emitterCount; ++e) {
            const uint8_t* const r = g->emitters + 88 * e;
            if (!MaterialValid(ModelGet32(r + 8)))
                return Fail("emitter material index out of range", MDL_ERR_EMITTERS);
            const uint32_t n = ModelGet32(r + 80);
            // Emitters take their shapes in file order, one run after another. The second
            // condition keeps the records inside the array when the numbers claim too many; the
            // sum still grows, and the test after the loop then refuses the block. With 4 shapes
            // and emitters taking 2 and 1, shape 3 is left without an owner.
            for (uint32_t k = 0; k < n && shapeSum + k < shapeCount; ++k)
                g->shapes.push_back({shapes + 80 * (shapeSum + k), e, k});
            shapeSum += n;
            keySum += ModelGet32(r + 84);
        }
        if (shapeSum > shapeCount)
            return Fail("emitter shape numbers exceed the shape count", MDL_ERR_EMITTERS);
        if (keySum > keyCount)
            return Fail("emitter key numbers exceed the key count", MDL_ERR_EMITTERS);
        // Shapes no emitter takes are kept at the end, owned by none.
        for (uint64_t s = shapeSum; s < shapeCount; ++s)
            g->shapes.push_back({shapes + 80 * s, emitterCount, uint32_t(s - shapeSum)});
        // Changes the records themselves, to which the entries of g->shapes point, so each shape
        // is translated once whether or not an emitter owns it.
        for (uint32_t s = 0; s < shapeCount; ++s)
            Put32(shapes + 80 * s + 20, ModelTranslateShapeKind(ModelGet32(shapes + 80 * s + 20)));
        // Orders the shapes by the byte at 16 and keeps the earlier order among equals. Afterwards
        // an emitter's shapes need not be adjacent; the emitter and shape numbers stored with each
        // entry tell where it belongs.
        std::stable_sort(g->shapes.begin(), g->shapes.end(),
                         [](const ModelEmitterShape& a, const ModelEmitterShape& b) {
                             return a.record[16] < b.record[16];
                         });
        for (uint32_t e = 0; e < emitterCount; ++e) {
            uint8_t* const r = emitters + 88 * e;
            // Without cloud options their four parameters are 0.
            if (ModelGet32(r + 60) == 0)
                memset(r + 64, 0, 16);
            UseBone(ModelGet32(r + 4));
            // The index was checked in the first emitter loop, and the materials exist because
            // their sections are read earlier.
            ModelMaterial& mat = g->materials[ModelGet32(r + 8)];
            // The same bit that file material flag 0x20 sets. The material is changed for all its
            // users, not for this emitter alone.
            mat.flags2 |= 0x08;
            // Orders 0 and 11 are raised to 15, the value that file order 10 gives. Other orders
            // and table-2 materials are left as they are.
            if (mat.table == 1 && (mat.sortOrder == 0 || mat.sortOrder == 11))
                mat.sortOrder = 15;
        }
        return MDL_OK;
    }

    // Picks the counts out of the header, checks the limits that need no section data, then walks
    // the sections. On success it derives the transform count and the summary flags.
    uint32_t Read() {
        uint8_t* const h = c.Take(MDL_GEOMETRY_HEADER_SIZE);
        g->sectionFlags = ModelGet32(h + 8);
        g->valueA = ModelGet32(h + 12);
        g->valueB = ModelGet32(h + 16);
        g->materialCount1 = h[24];
        g->materialCount2 = h[25];
        const uint32_t constantCount = ModelGet16(h + 26);
        const uint32_t stageCount1 = h[28];
        const uint32_t stageCount2 = h[29];
        const uint32_t pairCount = ModelGet16(h + 30);
        g->blitIds = ModelGet32(h + 32);
        g->modelFlags = ModelGet32(h + 36);
        g->lightCount = h[48];
        g->streakCount = h[49];
        g->segmentCount = h[50];
        const uint32_t emitterBlock = ModelGet32(h + 52);
        const uint32_t emitterCount = ModelGet32(h + 56);
        const uint32_t shapeCount = ModelGet32(h + 60);
        const uint32_t keyCount = ModelGet32(h + 64);
        const uint32_t geosetCount = ModelGet32(h + 68);
        const uint32_t partGroupCount = ModelGet32(h + 72);
        const uint32_t surfaceCount = ModelGet16(h + 76);
        const uint32_t lightTrackCount = ModelGet16(h + 80);
        g->lightningCount = ModelGet16(h + 82);

        if (g->materialCount1 == 255)
            return Fail("255 materials", MDL_ERR_MATERIALS);
        if (stageCount1 > 127)
            return Fail("more than 127 texture stages", MDL_ERR_MATERIALS);
        if (g->blitIds > 7)
            return Fail("blit-id flag above 7", MDL_ERR_MATERIALS);
        if (geosetCount >= 255)
            return Fail("255 geosets or more", MDL_ERR_GEOSETS);
        // These geometry flags have two sources: the header bits here, and for special slots and
        // zero value pairs also the contents found later. Either is enough.
        if (g->modelFlags & 0x1000)
            g->flags |= MDL_GEO_FLAG_0x1000;
        if (g->modelFlags & 0x10000)
            g->flags |= MDL_GEO_SPECIAL_SLOT;
        if (g->modelFlags & 0x8000)
            g->flags |= MDL_GEO_VALUE_PAIR_ZERO;

        // The order of these calls is the layout of the chunk: no section has a stored offset, so
        // each begins where the last one ended. Once a step fails, the rest are skipped and the
        // first code is kept.
        uint32_t code = Lights(lightTrackCount);
        if (!code)
            code = Materials1(stageCount1);
        if (!code)
            code = Materials2(stageCount2, constantCount, pairCount);
        if (!code && (g->sectionFlags & 0x20))
            code = Cloth();
        if (!code && (g->sectionFlags & 0x80))
            code = Lightning();
        if (!code)
            code = Geosets(geosetCount);
        if (!code)
            code = Surfaces(surfaceCount);
        if (!code)
            code = Streaks();
        if (!code)
            code = PartGroups(partGroupCount);
        if (!code)
            code = Emitters(emitterBlock, emitterCount, shapeCount, keyCount);
        // The sections must use up the chunk exactly; a remainder shows that some count or size
        // was not read as it was written.
        if (!code && c.p != c.end)
            code = Fail("bytes left over", MDL_ERR_LEFT_OVER);
        if (code)
            return code;

        // Register the table-2 constants' names only once the chunk proved sound.
        for (ModelConstant& k : g->constants)
            k.id = GrMatConstRegisterVector(k.name);
        // One slot for each index up to the largest bone used: bones 2 and 5 give 6 slots. A
        // geometry that names only the root still needs 1.
        g->transformSlots = std::max(maxBone, root ? 1u : 0u);
        if (root)
            g->flags |= MDL_GEO_ROOT_TRANSFORM;
        if (!g->cloth.empty() || g->lightning || g->emitters)
            g->flags |= MDL_GEO_EFFECTS;
        return MDL_OK;
    }
};

}  // namespace

uint32_t ModelReadGeometry(ModelGeometry* geometry, const void* chunk, uint32_t size) {
    return ReadModelChunk<GeometryReader>(geometry, chunk, size, MDL_GEOMETRY_HEADER_SIZE, "invalid geometry",
                                          ModelGeometryClear);
}

// The names must come first, because the geometry reader checks stage texture indices against
// them. The results of the table reads are not examined here: with an empty table, the geometry is
// refused as soon as a stage needs a name.
uint32_t ModelLoadGeometry(ModelGeometry* geometry, HRiff riff) {
    ModelReadStringTable(riff, MDL_CHUNK_TEXTURE_NAMES, &geometry->textureNames);
    ModelReadStringTable(riff, MDL_CHUNK_PROGRAM_NAMES, &geometry->programNames);
    return WithChunk(riff, MDL_CHUNK_GEOMETRY,
                     [geometry](const void* chunk, uint32_t size) { return ModelReadGeometry(geometry, chunk, size); });
}

// ---- Skeleton --------------------------------------------------------------------------------------

void ModelSkeletonClear(ModelSkeleton* skeleton) {
    // Kept across the clear for the same reason as in ModelGeometryClear: ModelLoadSkeleton fills
    // the name tables before the skeleton chunk is read.
    ModelStringTable sounds = std::move(skeleton->soundNames);
    ModelStringTable models = std::move(skeleton->modelNames);
    ModelStringTable spawns = std::move(skeleton->spawnNames);
    *skeleton = ModelSkeleton();
    skeleton->soundNames = std::move(sounds);
    skeleton->modelNames = std::move(models);
    skeleton->spawnNames = std::move(spawns);
}

namespace {

struct SkeletonReader {
    ModelSkeleton* s;
    Cursor c;

    uint32_t Fail(const char* why, uint32_t code) {
        LogInvalid("invalid skeleton", why, code);
        return code;
    }

    // Fills three slots from any number of 16-byte records. Slots without a record of their own
    // take the first record, so with slots 0 and 2 in the file, slot 1 equals slot 0. With no
    // records, all three keep their cleared values.
    uint32_t Cylinders(uint32_t count) {
        if (!c.Fits(16ull * count))
            return Fail("bounding cylinders overrun", MDL_ERR_CYLINDERS);
        const uint8_t* const records = c.Take(16ull * count);
        uint32_t next = 0;
        bool filled[3] = {};
        for (uint32_t slot = 0; slot < 3; ++slot) {
            // The records are expected in ascending slot order. The position moves on only after a
            // match, so a record that comes too late is passed over: in the order 2, 0 only slot 2
            // matches, and slots 0 and 1 then copy that first record.
            if (next < count && ModelGet32(records + 16 * next) == slot) {
                const uint8_t* const r = records + 16 * next++;
                s->cylinders[slot] = {ModelGetFloat(r + 4), ModelGetFloat(r + 8), ModelGetFloat(r + 12)};
                filled[slot] = true;
            }
        }
        for (uint32_t slot = 0; slot < 3; ++slot) {
            if (!filled[slot] && count)
                s->cylinders[slot] = {ModelGetFloat(records + 4), ModelGetFloat(records + 8),
                                      ModelGetFloat(records + 12)};
        }
        return MDL_OK;
    }

    // All fixed bone records come first, then one block per bone in the same order: three 16-bit
    // key counts and three tracks.
    uint32_t Bones() {
        if (!c.Fits(16ull * s->boneCount))
            return Fail("bones overrun", MDL_ERR_BONES);
        s->bones = c.Take(16ull * s->boneCount);
        for (uint32_t i = 0; i < s->boneCount; ++i) {
            if (!c.Fits(6))
                return Fail("bones overrun", MDL_ERR_BONES);
            const uint64_t ka = ModelGet16(c.p), kb = ModelGet16(c.p + 2), kc = ModelGet16(c.p + 4);
            // A key takes 16 bytes in the first and third track and 20 in the second, its 4-byte
            // time included. Counts 2, 3, 0 make 6 + 32 + 60 = 98 bytes.
            if (!c.Fits(6 + (ka + kc) * 16 + kb * 20))
                return Fail("bones overrun", MDL_ERR_BONES);
            const uint8_t* const block = c.Take(6);
            const uint8_t* const t = c.Take(16 * ka);
            const uint8_t* const r = c.Take(20 * kb);
            const uint8_t* const sc = c.Take(16 * kc);
            if (!TrackTimesValid(t, uint32_t(ka)) || !TrackTimesValid(r, uint32_t(kb)) ||
                !TrackTimesValid(sc, uint32_t(kc)))
                return Fail("bone track with one key or times out of order", MDL_ERR_BONES);
            // Kept from the counts on, so that later code can find the three tracks by the same
            // sizes.
            s->boneTracks.push_back(block);
        }
        return MDL_OK;
    }

    // count records of a fixed part of fixedSize bytes whose key count is the
    // uint32 at countAt, followed by n times (when timed) and n values of
    // valueSize bytes.
    uint32_t Records(std::vector<ModelTrackRecord>* out, uint32_t count, uint32_t fixedSize, uint32_t countAt,
                     uint32_t valueSize, bool timed, uint32_t code, const char* what) {
        for (uint32_t i = 0; i < count; ++i) {
            if (!c.Fits(fixedSize))
                return Fail(what, code);
            const uint64_t n = ModelGet32(c.p + countAt);
            if (!c.Fits(fixedSize + n * ((timed ? 4 : 0) + valueSize)))
                return Fail(what, code);
            ModelTrackRecord t;
            t.record = c.Take(fixedSize);
            // The first word is the key unless the count itself stands there. Callers with another
            // meaning for that word overwrite the key afterwards.
            t.key = countAt ? ModelGet32(t.record) : 0;
            t.count = uint32_t(n);
            // Null for records without times. With a value size of 0, as for visibility, values
            // merely points at the end of the times.
            t.times = timed ? c.Take(4 * n) : nullptr;
            t.values = c.Take(valueSize * n);
            out->push_back(t);
        }
        return MDL_OK;
    }

    // A key-track set: records {uint32 key, uint32 n, n times, n values}.
    uint32_t TrackSet(std::vector<ModelTrackRecord>* out, uint32_t count, uint32_t valueSize, uint32_t code,
                      const char* what) {
        if (const uint32_t failed = Records(out, count, 8, 4, valueSize, true, code, what))
            return failed;
        // Goes over the whole list, not just new entries; out is an empty list of the freshly
        // cleared record, so the two are the same.
        for (const ModelTrackRecord& t : *out) {
            if (!TrackTimesValid(t.times, t.count))
                return Fail("track with one key or times out of order", code);
        }
        return MDL_OK;
    }

    // Works like Bones(), with two counts and two tracks of 16 bytes per key.
    uint32_t TextureAnims() {
        const uint32_t n = s->textureAnimCount;
        if (!c.Fits(20ull * n))
            return Fail("texture animations overrun", MDL_ERR_TEXTURE_ANIMS);
        s->textureAnims = c.Take(20ull * n);
        for (uint32_t i = 0; i < n; ++i) {
            if (!c.Fits(4))
                return Fail("texture animations overrun", MDL_ERR_TEXTURE_ANIMS);
            const uint64_t a = ModelGet16(c.p), b = ModelGet16(c.p + 2);
            if (!c.Fits(4 + (a + b) * 16))
                return Fail("texture animations overrun", MDL_ERR_TEXTURE_ANIMS);
            const uint8_t* const block = c.Take(4);
            const uint8_t* const t = c.Take(16 * a);
            const uint8_t* const sc = c.Take(16 * b);
            if (!TrackTimesValid(t, uint32_t(a)) || !TrackTimesValid(sc, uint32_t(b)))
                return Fail("texture animation track with one key or times out of order", MDL_ERR_TEXTURE_ANIMS);
            s->textureAnimTracks.push_back(block);
        }
        return MDL_OK;
    }

    uint32_t Read() {
        const uint8_t* const h = c.Take(MDL_SKELETON_HEADER_SIZE);
        s->fileFlags = ModelGet32(h + 8);
        s->valueC = ModelGet32(h + 12);
        s->valueD = ModelGet32(h + 16);
        const uint32_t cylinderCount = ModelGet32(h + 20);
        s->sequenceCount = ModelGet32(h + 24);
        s->optionFlags = ModelGet32(h + 28);
        s->impostorDistance = ModelGetFloat(h + 32);
        s->attachKey = ModelGet32(h + 36);
        s->scale = ModelGetFloat(h + 40);
        s->boneCount = ModelGet32(h + 44);
        s->rootBone = int32_t(ModelGet32(h + 48));
        s->linkCount = ModelGet32(h + 52);
        const uint32_t visibilityCount = ModelGet32(h + 56);
        s->eventKeyCount = ModelGet16(h + 60);
        s->spawnCount = ModelGet16(h + 62);
        s->soundCount = ModelGet32(h + 64);
        s->eventSoundCount = ModelGet32(h + 68);
        s->textureAnimCount = ModelGet32(h + 72);
        const uint32_t setA = ModelGet16(h + 80), setF = ModelGet16(h + 82);
        const uint32_t setB = h[84], setC = h[85], setD = h[86], setE = h[87];

        if (s->fileFlags & 0x01)
            s->flags |= MDL_SKEL_FLAG_0x01;
        if (s->fileFlags & 0x06)
            s->flags |= MDL_SKEL_IMPOSTOR;
        // A skeleton needs at least one sequence and one bone. The test for a still model at the
        // end reads boneTracks[0] and depends on this.
        if (!s->sequenceCount)
            return Fail("no sequence", MDL_ERR_SEQUENCES);
        if (!s->boneCount)
            return Fail("no bone", MDL_ERR_BONES);

        // From here on the calls follow the order of the sections in the chunk, as in the geometry
        // reader, and cannot be rearranged.
        uint32_t code = Cylinders(cylinderCount);
        if (code)
            return code;
        if (!c.Fits(24ull * s->linkCount))
            return Fail("link locations overrun", MDL_ERR_LINK_LOCATIONS);
        s->links = c.Take(24ull * s->linkCount);
        if ((code = Bones()))
            return code;
        if ((code = Records(&s->visibility, visibilityCount, 12, 4, 0, true, MDL_ERR_VISIBILITY,
                            "visibility tracks overrun")))
            return code;
        // Only the low five bits form the key; the full word stays available in the record.
        for (ModelTrackRecord& v : s->visibility)
            v.key = ModelGet32(v.record) & 0x1F;
        if (!c.Fits(5ull * s->eventKeyCount))
            return Fail("event keys overrun", MDL_ERR_EVENT_KEYS);
        uint8_t* const eventTimes = c.Take(4ull * s->eventKeyCount);
        for (uint32_t i = 0; i < s->eventKeyCount; ++i) {
            // The opposite of the light tracks: event times are stored as integer model time and
            // become float seconds in place, so 150000 turns into 1.5. The array must be read as
            // floats from here on.
            const float seconds = float(ModelGet32(eventTimes + 4 * i)) * 0.00001f;
            memcpy(eventTimes + 4 * i, &seconds, 4);
        }
        s->eventTimes = eventTimes;
        s->eventValues = c.Take(s->eventKeyCount);
        if (!c.Fits(23ull * s->sequenceCount))
            return Fail("sequences overrun", MDL_ERR_SEQUENCES);
        s->sequences = c.Take(23ull * s->sequenceCount);
        if ((code = Records(&s->trackSetF, setF, 16, 12, 4, false, MDL_ERR_TRACK_SET_F, "track set F overrun")))
            return code;
        for (ModelTrackRecord& f : s->trackSetF) {
            // These records have one array of 32-bit values and no separate times, so times and
            // values are made to point at the same data.
            f.times = f.values;
            f.key = ModelGet32(f.record);
        }
        // A sound takes 22 bytes, split into an array of 4-byte words and an array of 18-byte
        // records; the 12-byte event sounds follow both.
        if (!c.Fits(22ull * s->soundCount + 12ull * s->eventSoundCount))
            return Fail("sounds overrun", MDL_ERR_SOUNDS);
        s->soundSequences = c.Take(4ull * s->soundCount);
        s->sounds = c.Take(18ull * s->soundCount);
        s->eventSounds = c.Take(12ull * s->eventSoundCount);
        if ((code = TextureAnims()))
            return code;
        // The chain stops at the first set that fails and leaves its code in code. The value sizes
        // differ: 4 bytes for the first three sets, 1 for the fourth and 16 for the fifth.
        if ((code = TrackSet(&s->trackSets[0], setA, 4, MDL_ERR_TRACK_SET_A, "track set A overrun")) ||
            (code = TrackSet(&s->trackSets[1], setB, 4, MDL_ERR_EMITTERS, "track set B overrun")) ||
            (code = TrackSet(&s->trackSets[2], setC, 4, MDL_ERR_TRACK_SET_C, "track set C overrun")) ||
            (code = TrackSet(&s->trackSets[3], setD, 1, MDL_ERR_TRACK_SET_D, "track set D overrun")) ||
            (code = TrackSet(&s->trackSets[4], setE, 16, MDL_ERR_TRACK_SET_E, "track set E overrun")))
            return code;
        if (!c.Fits(12ull * s->spawnCount))
            return Fail("spawn events overrun", MDL_ERR_SPAWN_EVENTS);
        s->spawnTimes = c.Take(4ull * s->spawnCount);
        s->spawnEntries = c.Take(8ull * s->spawnCount);

        // The three 16-bit counts at the start of the bone's block are all 0, so the single bone
        // has no keys.
        const bool keyless = s->boneCount == 1 && ModelGet16(s->boneTracks[0]) == 0 &&
                             ModelGet16(s->boneTracks[0] + 2) == 0 && ModelGet16(s->boneTracks[0] + 4) == 0;
        // A model counts as still only when all of these hold; a second sequence, one visibility
        // track or a negative root bone is enough to make it animated.
        const bool still = s->sequenceCount == 1 && s->visibility.empty() && keyless && s->rootBone >= 0 &&
                           s->trackSets[0].empty() && s->textureAnimCount == 0;
        if (!still)
            s->flags |= MDL_SKEL_ANIMATED;
        return MDL_OK;
    }
};

}  // namespace

uint32_t ModelReadSkeleton(ModelSkeleton* skeleton, const void* chunk, uint32_t size) {
    return ReadModelChunk<SkeletonReader>(skeleton, chunk, size, MDL_SKELETON_HEADER_SIZE, "invalid skeleton",
                                          ModelSkeletonClear);
}

// As with the geometry, the name tables are loaded first and survive the clear inside
// ModelReadSkeleton.
uint32_t ModelLoadSkeleton(ModelSkeleton* skeleton, HRiff riff) {
    ModelReadStringTable(riff, MDL_CHUNK_SOUND_NAMES, &skeleton->soundNames);
    ModelReadStringTable(riff, MDL_CHUNK_MODEL_NAMES, &skeleton->modelNames);
    ModelReadStringTable(riff, MDL_CHUNK_SPAWN_NAMES, &skeleton->spawnNames);
    return WithChunk(riff, MDL_CHUNK_SKELETON,
                     [skeleton](const void* chunk, uint32_t size) { return ModelReadSkeleton(skeleton, chunk, size); });
}

// ---- Collision -------------------------------------------------------------------------------------

namespace {

// Opens a collision stream's bytes in place; null unless a chunk file of kind 2.
HRiff OpenCollision(const void* bytes, uint32_t size) {
    if (!bytes || RiffGetType(size, bytes) != 2)
        return nullptr;
    // Opened over the caller's bytes without a copy, so the handle must be closed before those
    // bytes are unloaded; the stream versions below keep that order.
    return RiffOpen(RIFF_FLAG_IN_PLACE, size, bytes);
}

// Appends the records of a {version, n, n x 16 bytes} chunk.
void AppendRecords(HRiff riff, uint32_t id, uint32_t version, uint32_t minimum, TArray<ModelCollisionRecord>* out) {
    // Adds to what out already holds. A missing chunk, another version or a count larger than the
    // chunk adds nothing and is not reported. Two records need 8 + 32 = 40 bytes; extra bytes are
    // accepted.
    uint32_t size = 0;
    const uint8_t* const chunk = static_cast<const uint8_t*>(RiffGetChunk(riff, id, &size));
    if (!chunk)
        return;
    if (size >= 8 && ModelGet32(chunk) == version) {
        const uint32_t n = ModelGet32(chunk + 4);
        if (n >= minimum && uint64_t(size - 8) >= 16ull * n) {
            for (uint32_t i = 0; i < n; ++i) {
                ModelCollisionRecord r;
                memcpy(r.bytes, chunk + 8 + 16 * i, 16);
                out->Add(r);
            }
        }
    }
    RiffReleaseChunk(riff, id);
}

}  // namespace

void ModelReadCollisionBytes(const void* bytes, uint32_t size, uint32_t* first, uint32_t* second,
                             TArray<ModelCollisionRecord>* records, TArray<ModelCollisionRecord>* recordsV1) {
    // When the bytes do not open as a collision file, the function returns before touching any
    // output, so first and second keep the caller's values. Once it is open they are zeroed, and
    // stay 0 unless a fitting chunk is found.
    const HRiff riff = OpenCollision(bytes, size);
    if (!riff)
        return;
    if (first || second) {
        if (first)
            *first = 0;
        if (second)
            *second = 0;
        uint32_t chunkSize = 0;
        const uint8_t* const chunk =
            static_cast<const uint8_t*>(RiffGetChunk(riff, MDL_CHUNK_COLLISION_VALUES, &chunkSize));
        if (chunk) {
            if (chunkSize >= 12 && ModelGet32(chunk) == 1) {
                // The chunk stores the two values in the reverse of the parameter order: first is
                // at 8 and second at 4.
                if (first)
                    *first = ModelGet32(chunk + 8);
                if (second)
                    *second = ModelGet32(chunk + 4);
            }
            RiffReleaseChunk(riff, MDL_CHUNK_COLLISION_VALUES);
        }
    }
    if (records)
        AppendRecords(riff, MDL_CHUNK_COLLISION_RECORDS, 2, 0, records);
    if (recordsV1)
        AppendRecords(riff, MDL_CHUNK_COLLISION_RECORDS_V1, 1, 1, recordsV1);
    HandleClose(riff);
}

void ModelReadCollision(HFile stream, uint32_t* first, uint32_t* second, TArray<ModelCollisionRecord>* records,
                        TArray<ModelCollisionRecord>* recordsV1) {
    uint32_t size = 0;
    const void* const bytes = FileLoad(stream, &size);
    if (!bytes)
        return;
    ModelReadCollisionBytes(bytes, size, first, second, records, recordsV1);
    FileUnload(stream, bytes);
}

void ModelReadCollisionShapesBytes(const void* bytes, uint32_t size, TArray<uint32_t>* kinds,
                                   TArray<uint32_t>* counts, TArray<ModelPlane>* planes) {
    // Engine numbers for file kinds 0 to 4: file kind 3, for example, becomes 4.
    static constexpr uint32_t kKinds[5] = {12, 13, 14, 4, 8};
    const HRiff riff = OpenCollision(bytes, size);
    if (!riff)
        return;
    uint32_t chunkSize = 0;
    const uint8_t* const chunk =
        static_cast<const uint8_t*>(RiffGetChunk(riff, MDL_CHUNK_COLLISION_SHAPES, &chunkSize));
    if (chunk) {
        if (chunkSize >= 8 && ModelGet32(chunk) == 1) {
            // The shapes are gathered first: a bad kind refuses the whole chunk.
            std::vector<uint32_t> k, n;
            std::vector<ModelPlane> p;
            const uint32_t shapeCount = ModelGet32(chunk + 4);
            // Stays at or below chunkSize, because it moves on only after a shape was found to
            // fit; that keeps the unsigned subtractions below from wrapping. A shape with 2 planes
            // moves it from 8 to 48.
            uint64_t at = 8;
            bool refused = false;
            for (uint32_t i = 0; i < shapeCount; ++i) {
                // A chunk that ends early is not an error: the loop stops and the complete shapes
                // before it are kept. Only an unknown kind discards everything.
                if (chunkSize - at < 8)
                    break;
                const uint32_t kind = ModelGet32(chunk + at);
                const uint64_t count = ModelGet32(chunk + at + 4);
                if (chunkSize - at - 8 < 16 * count)
                    break;
                if (kind > 4) {
                    LogMsg(LOG_LEVEL_ERROR, "Model: collision shape of unknown kind %u", kind);
                    refused = true;
                    break;
                }
                k.push_back(kKinds[kind]);
                n.push_back(uint32_t(count));
                for (uint64_t j = 0; j < count; ++j) {
                    ModelPlane plane;
                    memcpy(&plane, chunk + at + 8 + 16 * j, 16);
                    p.push_back(plane);
                }
                at += 8 + 16 * count;
            }
            if (!refused) {
                // Kinds and counts run in parallel, one entry per shape, while the planes of all
                // shapes lie in one flat list. The first plane of a shape is found by adding up
                // the counts before it.
                kinds->Append(k.data(), uint32_t(k.size()));
                counts->Append(n.data(), uint32_t(n.size()));
                planes->Append(p.data(), uint32_t(p.size()));
            }
        }
        RiffReleaseChunk(riff, MDL_CHUNK_COLLISION_SHAPES);
    }
    HandleClose(riff);
}

void ModelReadCollisionShapes(HFile stream, TArray<uint32_t>* kinds, TArray<uint32_t>* counts,
                              TArray<ModelPlane>* planes) {
    uint32_t size = 0;
    const void* const bytes = FileLoad(stream, &size);
    if (!bytes)
        return;
    ModelReadCollisionShapesBytes(bytes, size, kinds, counts, planes);
    FileUnload(stream, bytes);
}

// ---- Image chunks and the effect block -------------------------------------------------------------

bool ModelCheckImageChunk(const void* chunk, uint32_t size, uint32_t* offset) {
    if (!chunk || size < MDL_IMAGE_HEADER_SIZE)
        return false;
    const uint8_t* const p = static_cast<const uint8_t*>(chunk);
    // The image data may start right after the header or later. An offset equal to the size is
    // accepted too and means that no bytes follow.
    const uint32_t at = ModelGet32(p + 12);
    if (ModelGet32(p) != 1 || ModelGet32(p + 8) != 1 || at < MDL_IMAGE_HEADER_SIZE || at > size)
        return false;
    if (offset)
        *offset = at;
    return true;
}

bool ModelEffectsCheckBlock(const void* block, uint32_t size, ModelEffectHeader* header) {
    // The size must be larger than the header, not equal to it, so at least one byte follows for
    // the table offset to point at.
    if (!block || size <= sizeof(ModelEffectHeader))
        return false;
    ModelEffectHeader h;
    // Copied out because the block may come at any alignment.
    memcpy(&h, block, sizeof(h));
    if (h.magic != MDL_EFFECT_MAGIC)
        return false;
    if (h.version != MDL_EFFECT_VERSION)
        return false;   // the debug trace's "Amet: Incorrect data version" is never output
    // This shows only that the table starts inside the block; its length and the offsets it
    // contains are not examined here.
    if (h.tableOffset >= size)
        return false;
    // Written only once all the tests have passed, so a refused block leaves the caller's header
    // as it was. Null is allowed when only the verdict matters.
    if (header)
        *header = h;
    return true;
}
