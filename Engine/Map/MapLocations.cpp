// MapLocations: the Locations chunk (two lists of placed locations), its
// stored form's expansion by the unpacking and the unpacked form's import.
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Engine/Map/MapCollision.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Services/MsChunk.h"

namespace {

// Applied to the 16-bit value of a stored record: 65535 becomes about 65534, and 0 stays 0.
constexpr float kValueScale = 0.99998474f;   // 65535 / 65536
// Turns an angle byte into radians: 64 gives about 1.5708, a quarter turn, and 255 stops one step
// short of a full turn.
constexpr float kAngleScale = 0.024543693f;  // 2 pi / 256

// Assembles the value byte by byte, so the pointer needs no alignment.
uint32_t Read32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The size test comes first and keeps both reads inside the data.
bool HeaderOk(uint32_t size, const uint8_t* data)
{
    return size >= 8 && Read32(data) == MAP_LOC_MAGIC && Read32(data + 4) == 0;
}

// Used when the map file has no Locations chunk: the map then gets two empty lists.
bool LocationsCreate(MapContext* map, uint32_t, uint32_t, uint32_t, uint32_t, MsProgress*)
{
    map->locations = new MapLocations;
    return true;
}

void LocationsDestroy(MapContext* map, uint32_t)
{
    MapLocationsDestroy(map->locations);
    map->locations = nullptr;
}

bool LocationsImport(MapContext* map, uint32_t, const char16_t*, uint32_t, uint32_t size, const uint8_t* data,
                     const char16_t*, MsProgress*)
{
    map->locations = MapLocationsImport(size, data);
    return map->locations != nullptr;
}

bool LocationsBloat(uint32_t stage, uint32_t profile, uint32_t size, const uint8_t* data, const char16_t*,
                    MapBloatState*, MsProgress*, Array* out)
{
    ED_ASSERT_MSG(profile != 2, "Only servers can bloat server maps");
    // Other stages succeed and leave the output as it was.
    if (stage != 2)
        return true;
    return MapLocationsBloat(size, data, out);
}

} // namespace

const MapChunkOps kMapOpsLocations = {LocationsCreate, LocationsDestroy, LocationsImport, LocationsBloat};

void MapLocationsDestroy(MapLocations* locations)
{
    delete locations;
}

// Succeeds only on reaching the end marker 255; data that runs out first, an unknown id or a bad
// count discards everything read and gives null.
MapLocations* MapLocationsImport(uint32_t size, const uint8_t* data)
{
    if (!data || !HeaderOk(size, data))
        return nullptr;
    auto* locations = new MapLocations;
    const uint8_t* cursor = data + 8;
    const uint8_t* const end = data + size;
    for (;;) {
        uint32_t id = 0, body = 0;
        if (!MsChunkReadAny(MS_CHUNK_MODE_SIZED, &cursor, end, &id, &body))
            break;
        if (id == 255) {
            for (auto& list : locations->lists)
                list.SetCapacity(list.Count(), list.Count());
            return locations;
        }
        // The id is also the list's index, and the body must at least hold the 2-byte count.
        if (id > 1 || body < 2)
            break;
        const uint8_t* const bodyEnd = cursor + body;
        const uint32_t count = uint32_t(cursor[0]) | uint32_t(cursor[1]) << 8;
        // Compared in 64 bits, so the product cannot wrap; the records must fit in the body after
        // the count.
        if (uint64_t(count) * sizeof(MapLocation) > uint64_t(body - 2))
            break;
        // A repeated id extends its list: after 3 records, a chunk of 2 is copied to index 3 and
        // the list ends with 5.
        const uint32_t first = locations->lists[id].Count();
        locations->lists[id].GrowZero(first + count);
        // An empty list has no storage to copy to.
        if (count != 0)
            std::memcpy(locations->lists[id].Data() + first, cursor + 2, count * sizeof(MapLocation));
        // Moves by the declared size, so any bytes after the records are skipped.
        cursor = bodyEnd;
    }
    delete locations;
    return nullptr;
}

// Appends the unpacked form to out as it reads, so a false return can leave part of it there.
bool MapLocationsBloat(uint32_t size, const uint8_t* data, Array* out)
{
    if (!data || !HeaderOk(size, data))
        return false;
    ArrayAppend(out, 1, data, 8);
    const uint8_t* cursor = data + 8;
    const uint8_t* const end = data + size;
    for (;;) {
        uint32_t id = 0;
        // The compact form carries no body size, so the checks below measure against the end of
        // the whole chunk.
        if (!MsChunkReadAny(MS_CHUNK_MODE_COMPACT, &cursor, end, &id, nullptr))
            return false;
        if (id > 1 && id != 255)
            return false;
        uint32_t sizePos = 0;
        // Written with size 0 and patched once the records are out; the end marker returns before
        // that and keeps 0.
        MsChunkWrite(MS_CHUNK_MODE_SIZED, id, 0, &sizePos, out);
        if (id == 255)
            return true;
        if (end - cursor < 2)
            return false;
        const uint32_t count = uint32_t(cursor[0]) | uint32_t(cursor[1]) << 8;
        cursor += 2;
        // A stored record takes 11 bytes: x and y at 4 each, the angle in 1 and the value in 2.
        if (uint64_t(count) * 11 > uint64_t(end - cursor))
            return false;
        const uint8_t countBytes[2] = {uint8_t(count), uint8_t(count >> 8)};
        ArrayAppend(out, 1, countBytes, 2);
        for (uint32_t i = 0; i < count; ++i, cursor += 11) {
            MapLocation loc;
            std::memcpy(&loc.x, cursor, 4);
            std::memcpy(&loc.y, cursor + 4, 4);
            loc.angle = float(cursor[8]) * kAngleScale;
            loc.value = float(uint32_t(cursor[9]) | uint32_t(cursor[10]) << 8) * kValueScale;
            ArrayAppend(out, 1, &loc, sizeof(loc));
        }
        MsChunkPatchSize(MS_CHUNK_MODE_SIZED, sizePos, out);
    }
}
