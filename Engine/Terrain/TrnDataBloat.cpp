// TrnDataBloat: turns the stored Terrain chunk into its unpacked form.
#include <cmath>
#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Terrain/TrnBitStore.h"
#include "Engine/Terrain/TrnCodec.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnData.h"
#include "Engine/Terrain/TrnMaps.h"

namespace {

// Converts the compact stored terrain data into a form whose sub-chunks carry sizes. TrnBloatData
// runs the Step functions in a fixed order over one Bloat, each consuming input at cur and
// appending its result to out. The packed header must come first because the later sizes follow
// from its width and height, and the intensities are computed from the decoded heights rather than
// read. A step that fails has logged why and stops the run, leaving out partly filled.
void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

void PutF32(uint8_t* p, float f)
{
    uint32_t v;
    // Copies the bit pattern, so the float is stored exactly and without an aliasing cast.
    std::memcpy(&v, &f, 4);
    PutU32(p, v);
}

// Appends a sized sub-chunk with its body.
void PutSub(Array* out, uint32_t id, const void* body, uint32_t size)
{
    MsChunkWrite(MS_CHUNK_MODE_SIZED, id, size, nullptr, out);
    if (size)
        ArrayAppend(out, 1, body, size);
}

// Appends a sized sub-chunk header and size zeroed body bytes; returns the
// body's offset in out.
uint32_t PutSubSpace(Array* out, uint32_t id, uint32_t size)
{
    MsChunkWrite(MS_CHUNK_MODE_SIZED, id, size, nullptr, out);
    // Taken after the header is written, so it marks the body. It is an offset because growing the
    // array may move its storage, which would leave a pointer dangling.
    const uint32_t at = ArrayCount(out);
    ArrayGrowZero(out, 1, at + size, true);
    return at;
}

// The state shared by the steps. cur stays between the start of the input and end, and moves on as
// parts are consumed; header is valid once StepPackedHeader has succeeded. heights is allocated by
// StepHeights, read by StepIntensity and freed by TrnBloatData on success and failure alike.
struct Bloat {
    const uint8_t* cur;
    const uint8_t* end;
    Array* out;
    TrnDataHeader header;
    float* heights = nullptr;   // chunk-tiled, aligned copy of the decoded heights
};

bool ReadCompact(Bloat* b, uint32_t id)
{
    if (!MsChunkRead(MS_CHUNK_MODE_COMPACT, &b->cur, b->end, id, nullptr)) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain: stored sub-chunk %u is missing", id);
        return false;
    }
    return true;
}

// n is 64 bits wide so that a caller can add a length from the stream to a constant without
// wrapping. Call it before reading at cur; it does not move cur.
bool Left(const Bloat* b, uint64_t n, const char* what)
{
    if (uint64_t(b->end - b->cur) < n) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain: stored %s is cut short", what);
        return false;
    }
    return true;
}

bool StepHeader(Bloat* b, const float rect[4])
{
    if (!Left(b, 8, "header"))
        return false;
    if (TrnReadU32(b->cur) != TRN_DATA_MAGIC || TrnReadU32(b->cur + 4) != TRN_DATA_VERSION) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain: bad magic or version");
        return false;
    }
    // Magic and version are the same in both forms and are copied as they are.
    ArrayAppend(b->out, 1, b->cur, 8);
    b->cur += 8;
    (void)rect;
    return true;
}

bool StepPackedHeader(Bloat* b, const float rect[4])
{
    if (!ReadCompact(b, TRN_SUB_HEADER) || !Left(b, 4, "packed header"))
        return false;
    const uint32_t bits = TrnReadU32(b->cur);
    // Bits 6-7 must hold 2 and bits 8-15 must hold 96, the sample spacing; the remaining bits
    // carry the radius and the chunk counts.
    if (((bits >> 6) & 3) != 2 || ((bits >> 8) & 0xff) != 96) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain: packed header fields %#x are not a terrain's", bits);
        return false;
    }
    if (!Left(b, TRN_DATA_PACKED_HEADER_BYTES, "packed header"))
        return false;
    const uint8_t* p = b->cur;
    TrnDataHeader& h = b->header;
    h.radius = float(bits & 0x3f) * 3072.0f;
    // A row field of 255 means 256 chunk rows, as the column field does.
    h.height = (((bits >> 16) & 0xff) + 1) * 32;
    // The fields store the chunk count less one: a column field of 3 means 4 chunks, or 128
    // samples.
    h.width = (((bits >> 24) & 0xff) + 1) * 32;
    // The two factors make about 0.0061842 radians per step, so 127 gives about 0.785, an eighth
    // of a turn.
    h.angle = float(p[4]) * 282.74335f * 0.000021872265f;
    h.shadowColour = uint16_t(p[5] | p[6] << 8);
    // The factor is 2/255, so a byte spans 0 to 2.
    h.ambient = float(p[7]) * 0.007843138f;
    h.diffuse = float(p[8]) * 0.007843138f;
    b->cur += TRN_DATA_PACKED_HEADER_BYTES;
    // 256 x 256 chunks would be 67108864 samples, four times the limit. Keeping to the limit also
    // lets the later steps compute sample and byte counts in 32 bits.
    if (uint64_t(h.width) * h.height > TRN_DATA_MAX_SAMPLES) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain: %u x %u samples are more than a terrain holds", h.width, h.height);
        return false;
    }
    // The comparison is exact: 128 samples need an extent of exactly 12288. Nothing is resized to
    // fit here, unlike in TrnCreateEmpty.
    if (rect[2] - rect[0] != 96.0f * float(h.width) || rect[3] - rect[1] != 96.0f * float(h.height)) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain: map rectangle %g x %g does not match %u x %u samples", double(rect[2] - rect[0]),
               double(rect[3] - rect[1]), h.width, h.height);
        return false;
    }
    uint8_t record[TRN_DATA_HEADER_BYTES];
    TrnDataHeaderWrite(h, record);
    PutSub(b->out, TRN_SUB_HEADER, record, sizeof(record));
    return true;
}

bool StepHeights(Bloat* b)
{
    if (!ReadCompact(b, TRN_SUB_HEIGHTS))
        return false;
    const uint32_t samples = b->header.width * b->header.height;
    const uint32_t at = PutSubSpace(b->out, TRN_SUB_HEIGHTS, 4 * samples);
    // A buffer of its own, because the body in out may start at an offset that is not aligned for
    // floats, and because StepIntensity needs the heights after out has grown further.
    b->heights = static_cast<float*>(MEM_ALLOC(size_t(samples) * 4 + 4, 0));
    uint32_t used = 0;
    if (!TrnDecodeHeights(b->header.width, b->header.height, b->cur, b->end, b->heights, &used))
        return false;
    // out->data is read only now, after the array has grown.
    std::memcpy(static_cast<uint8_t*>(b->out->data) + at, b->heights, size_t(samples) * 4);
    // The compact form stores no body length, so only decoding reveals where the stream ends.
    b->cur += used;
    return true;
}

// The caller supplies size, since the compact header has none: one byte per sample for the surface
// indices, two bits per sample for the cell map.
bool StepCopy(Bloat* b, uint32_t id, uint32_t size, const char* what)
{
    if (!ReadCompact(b, id) || !Left(b, size, what))
        return false;
    PutSub(b->out, id, b->cur, size);
    b->cur += size;
    return true;
}

// A packed byte list: 8 bits count n; for n > 0, 3 bits width w (1-7) and n
// values of w bits, padded to a byte. Unpacks to count byte plus values; a
// count of 0 unpacks to a list of count 0.
bool StepList(Bloat* b, uint32_t id)
{
    if (!ReadCompact(b, id) || !Left(b, 1, "surface list"))
        return false;
    const uint32_t n = *b->cur;
    // Room for the count byte and the largest count, 255 values.
    uint8_t body[256];
    body[0] = uint8_t(n);
    if (n == 0) {
        b->cur += 1;
        PutSub(b->out, id, body, 1);
        return true;
    }
    if (!Left(b, 2, "surface list"))
        return false;
    TrnBitStore bs;
    TrnBitStoreOpen(&bs, b->cur, b->end);
    // The reader opens on the count byte, so skipping it keeps the bytes used counted from cur.
    TrnBitStoreSkip(&bs, 8);
    const uint32_t w = TrnBitStoreRead(&bs, 3);
    if (w == 0) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain: surface list %u has values of width 0", id);
        return false;
    }
    // The list takes 8 + 3 + w * n bits, and adding 7 more rounds up to bytes. Five values of 3
    // bits need 26 bits, and (15 + 18) / 8 gives 4 bytes.
    if (!Left(b, (w * n + 18) / 8, "surface list"))
        return false;
    for (uint32_t i = 0; i < n; ++i)
        body[1 + i] = uint8_t(TrnBitStoreRead(&bs, w));
    TrnBitStoreAlign(&bs);
    b->cur += TrnBitStoreBytesUsed(&bs);
    PutSub(b->out, id, body, 1 + n);
    return true;
}

void StepIntensity(Bloat* b)
{
    // The light lies in the x-z plane; TrnIntensityBake requires its y to be 0.
    const float light[3] = {std::cos(b->header.angle), 0.0f, std::sin(b->header.angle)};
    const uint32_t samples = b->header.width * b->header.height;
    // The size is announced first, and TrnIntensityBake then appends one byte per sample to match
    // it.
    MsChunkWrite(MS_CHUNK_MODE_SIZED, TRN_SUB_INTENSITY, samples, nullptr, b->out);
    TrnIntensityBake(b->header.width, b->header.height, light, b->heights, b->out);
}

bool StepShadows(Bloat* b)
{
    const uint32_t chunks = (b->header.width / 32) * (b->header.height / 32);
    // Reading the next id moves cur, so a different sub-chunk must be given back by returning to
    // this mark.
    const uint8_t* mark = b->cur;
    uint32_t id = 0;
    if (MsChunkReadAny(MS_CHUNK_MODE_COMPACT, &b->cur, b->end, &id, nullptr) && id == TRN_SUB_SHADOWS) {
        const uint8_t* start = b->cur;
        for (uint32_t k = 0; k < chunks; ++k) {
            if (!Left(b, 4, "shadow record"))
                return false;
            const uint32_t length = TrnReadU32(b->cur);
            b->cur += 4;
            // The sum is made in 64 bits: a length near 0xffffffff would wrap in 32 bits and pass
            // the check.
            if (!Left(b, uint64_t(length) + TRN_SHADOW_MASK_BYTES, "shadow record"))
                return false;
            b->cur += length + TRN_SHADOW_MASK_BYTES;
        }
        // The walk above only finds the end of the records; they are copied unchanged, length
        // fields included.
        PutSub(b->out, TRN_SUB_SHADOWS, start, uint32_t(b->cur - start));
        return true;
    }
    b->cur = mark;
    // No stored records: each chunk gets L = 0 and a zeroed mask.
    const uint32_t record = 4 + TRN_SHADOW_MASK_BYTES;
    PutSubSpace(b->out, TRN_SUB_SHADOWS, chunks * record);
    return true;
}

bool StepShiny(Bloat* b)
{
    const uint8_t* mark = b->cur;
    uint32_t id = 0;
    // The two-bit map has the same id, but StepCopy has already consumed it, so position tells the
    // two apart.
    if (MsChunkReadAny(MS_CHUNK_MODE_COMPACT, &b->cur, b->end, &id, nullptr) && id == TRN_SUB_CELL_MAP) {
        if (!Left(b, TRN_DATA_SHINY_BYTES, "shiny record"))
            return false;
        PutSub(b->out, TRN_SUB_CELL_MAP, b->cur, TRN_DATA_SHINY_BYTES);
        b->cur += TRN_DATA_SHINY_BYTES;
        return true;
    }
    b->cur = mark;
    return true;
}

bool StepEnd(Bloat* b)
{
    // Both optional steps put back an id they do not know, so an unexpected sub-chunk there fails
    // here.
    if (!ReadCompact(b, TRN_SUB_END))
        return false;
    PutSub(b->out, TRN_SUB_END, nullptr, 0);
    return true;
}

}  // namespace

TrnDataHeader TrnDataHeaderRead(const uint8_t* p)
{
    TrnDataHeader h;
    h.width = TrnReadU32(p);
    h.height = TrnReadU32(p + 4);
    h.radius = TrnReadF32(p + 8);
    h.angle = TrnReadF32(p + 12);
    h.shadowColour = uint16_t(p[16] | p[17] << 8);
    // The two-byte colour puts this float at offset 18, which is unaligned, so fields are read
    // byte by byte; the struct has padding there and cannot be copied whole.
    h.ambient = TrnReadF32(p + 18);
    h.diffuse = TrnReadF32(p + 22);
    return h;
}

void TrnDataHeaderWrite(const TrnDataHeader& h, uint8_t* p)
{
    PutU32(p, h.width);
    PutU32(p + 4, h.height);
    PutF32(p + 8, h.radius);
    PutF32(p + 12, h.angle);
    p[16] = uint8_t(h.shadowColour);
    p[17] = uint8_t(h.shadowColour >> 8);
    PutF32(p + 18, h.ambient);
    PutF32(p + 22, h.diffuse);
}

bool TrnBloatData(const float rect[4], const void* data, uint32_t size, MsProgress* progress, Array* out)
{
    ED_ASSERT(rect && out && (data || size == 0));
    Bloat b{static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size, out, {}};
    // One progress weight per step; the table, the loop bound and the switch must change together.
    static const float kWeights[11] = {0.04f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.04f, 0.04f};
    bool ok = true;
    for (uint32_t step = 0; step < 11 && ok; ++step) {
        if (progress)
            MsProgressPush(progress, kWeights[step]);
        switch (step) {
        case 0: ok = StepHeader(&b, rect); break;
        case 1: ok = StepPackedHeader(&b, rect); break;
        case 2: ok = StepHeights(&b); break;
        case 3: ok = StepCopy(&b, TRN_SUB_SURFACE_INDEX, b.header.width * b.header.height, "surface index map"); break;
        case 4: ok = StepList(&b, TRN_SUB_SURFACE_BYTES); break;
        case 5: ok = StepList(&b, TRN_SUB_SURFACE_WORDS); break;
        case 6: ok = StepCopy(&b, TRN_SUB_CELL_MAP, b.header.width * b.header.height / 4, "two-bit map"); break;
        case 7: StepIntensity(&b); break;
        case 8: ok = StepShadows(&b); break;
        case 9: ok = StepShiny(&b); break;
        default: ok = StepEnd(&b); break;
        }
        // Runs after a failed step too, because ok is tested only by the loop condition, so each
        // push gets its pop.
        if (progress)
            MsProgressPop(progress);
    }
    MemFree(b.heights);
    return ok;
}
