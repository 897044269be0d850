// MsChunk: reading and writing sub-chunk headers (see MsChunk.h for the
// header forms and the cursor invariants).
#include "Engine/Services/MsChunk.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"

namespace {

constexpr uint32_t kSizedHeader = 5;

bool IsCompact(uint32_t mode)
{
    ED_ASSERT(mode <= MS_CHUNK_MODE_SIZED);
    return mode == MS_CHUNK_MODE_COMPACT;
}

uint32_t LoadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Reads one header at *cursor: false with the cursor unchanged when fewer
// than a header's bytes remain; otherwise the cursor moves past it.
bool TakeHeader(uint32_t mode, const uint8_t** cursor, const uint8_t* end, uint32_t* id, uint32_t* size)
{
    const uint8_t* const p = *cursor;
    const uint32_t need = MsChunkHeaderSize(mode);
    if (end < p || static_cast<uint64_t>(end - p) < need)
        return false;
    *id = p[0];
    *size = need == kSizedHeader ? LoadU32(p + 1) : 0;
    *cursor = p + need;
    return true;
}

// Whether a body of size bytes at cursor lies wholly before end. Compared as
// a count, so a huge size never forms a pointer past the blob.
bool BodyFits(const uint8_t* cursor, const uint8_t* end, uint32_t size)
{
    return static_cast<uint64_t>(size) <= static_cast<uint64_t>(end - cursor);
}

}  // namespace

uint32_t MsChunkHeaderSize(uint32_t mode)
{
    return IsCompact(mode) ? 1 : kSizedHeader;
}

bool MsChunkRead(uint32_t mode, const uint8_t** cursor, const uint8_t* end, uint32_t expectedId, uint32_t* size)
{
    ED_ASSERT(expectedId < 256);
    const bool compact = IsCompact(mode);
    ED_ASSERT(!compact || size == nullptr);
    uint32_t id = 0, bodySize = 0;
    if (!TakeHeader(mode, cursor, end, &id, &bodySize))
        return false;
    if (id != expectedId)
        return false;
    if (compact)
        return true;
    if (size)
        *size = bodySize;
    return BodyFits(*cursor, end, bodySize);
}

bool MsChunkReadAny(uint32_t mode, const uint8_t** cursor, const uint8_t* end, uint32_t* id, uint32_t* size)
{
    const bool compact = IsCompact(mode);
    ED_ASSERT(!compact || size == nullptr);
    uint32_t bodySize = 0;
    if (!TakeHeader(mode, cursor, end, id, &bodySize))
        return false;
    if (compact)
        return true;
    if (size)
        *size = bodySize;
    return BodyFits(*cursor, end, bodySize);
}

bool MsChunkSkip(uint32_t mode, const uint8_t** cursor, const uint8_t* end)
{
    ED_ASSERT(!IsCompact(mode));
    uint32_t id = 0, bodySize = 0;
    if (!TakeHeader(mode, cursor, end, &id, &bodySize))
        return false;
    if (!BodyFits(*cursor, end, bodySize)) {
        // The body would pass end: the cursor stops at end rather than
        // pointing outside the blob.
        *cursor = end;
        return false;
    }
    *cursor += bodySize;
    return true;
}

void MsChunkWrite(uint32_t mode, uint32_t id, uint32_t size, uint32_t* sizePos, Array* bytes)
{
    ED_ASSERT(id < 256);
    const uint8_t idByte = static_cast<uint8_t>(id);
    if (IsCompact(mode)) {
        ArrayAppend(bytes, 1, &idByte, 1);
        return;
    }
    const uint8_t header[kSizedHeader] = {idByte, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                                          static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
    const uint32_t before = ArrayAppend(bytes, 1, header, kSizedHeader);
    if (sizePos)
        *sizePos = before + 1;
}

void MsChunkPatchSize(uint32_t mode, uint32_t sizePos, Array* bytes)
{
    ED_ASSERT(!IsCompact(mode));
    const uint32_t count = ArrayCount(bytes);
    ED_ASSERT(sizePos <= count && count - sizePos >= 4);
    const uint32_t size = count - sizePos - 4;
    auto* const field = static_cast<uint8_t*>(ArrayAt(bytes, 1, sizePos));
    field[0] = static_cast<uint8_t>(size);
    field[1] = static_cast<uint8_t>(size >> 8);
    field[2] = static_cast<uint8_t>(size >> 16);
    field[3] = static_cast<uint8_t>(size >> 24);
}
