// MapCubeMap: the cube-map samples' chunk, queries and chunk-table row.
// The graphics engine's cube images and textures are bound weakly, as the
// environment's calls are (EnvGr.h): without them a sample has no texture.
#include "Engine/Map/MapCubeMap.h"

#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexCube.h"
#include "Engine/Map/MapContext.h"

// A weak function that nothing linked defines has a null address instead of failing the link. That
// is why the code below tests these names before calling them.
extern decltype(GrImageLoadCube) GrImageLoadCube __attribute__((weak));
extern decltype(GrTextureCubeCreate) GrTextureCubeCreate __attribute__((weak));
extern decltype(GrBuildSolidTextureCube) GrBuildSolidTextureCube __attribute__((weak));

namespace {

// The result is null when the solid-texture builder is not linked, so callers can receive a null
// handle even for the plain colours.
HGrTextureCube MapCubeSolid(uint32_t colour)
{
    return GrBuildSolidTextureCube ? GrBuildSolidTextureCube(&colour, 0) : nullptr;
}

bool MapCubeSizeIsValid(const ImgSize& size)
{
    // Clearing the lowest set bit leaves zero only for a power of two: 64 & 63 is 0, while 96 & 95
    // is 64. Zero would pass as well, but the tests for more than 3 exclude it.
    const auto powerOfTwo = [](uint32_t v) { return (v & (v - 1)) == 0; };
    return size.width > 3 && size.height > 3 && powerOfTwo(size.width) && powerOfTwo(size.height);
}

// The cube texture of one sample's image; white (logged) when it cannot be
// decoded. The image comes from the map file: a face size a cube texture
// cannot have (under 4 or not a power of two) or no level is refused here,
// before the texture's own checks.
HGrTextureCube MapCubeDecode(uint32_t size, const uint8_t* data)
{
    uint8_t*** faces = nullptr;
    ImgFormat format{};
    ImgSize imageSize{};
    uint32_t levels = 0;
    if (GrImageLoadCube && GrTextureCubeCreate &&
        GrImageLoadCube(size, data, &faces, &format, &imageSize, &levels) && faces) {
        if (!MapCubeSizeIsValid(imageSize) || levels == 0) {
            LogMsg(LOG_LEVEL_ERROR, "CubeMap: a sample's image of %u x %u, %u levels, is no cube texture", imageSize.width,
                   imageSize.height, levels);
            // The faces have not been handed to a texture at this point, so this path must free
            // them itself.
            MemFree(faces);
            return MapCubeSolid(0xFFFFFFFFu);
        }
        if (HGrTextureCube texture = GrTextureCubeCreate(faces, format, &imageSize, levels, GR_TEX_TAKE_OVER))
            return texture;
    }
    LogMsg(LOG_LEVEL_ERROR, "Failed to load cubeMap sample cube texture data.");
    return MapCubeSolid(0xFFFFFFFFu);
}

// Copies one value out and moves the cursor past it. When too few bytes remain, it returns false
// and moves nothing. The memcpy is needed because fields in the chunk are not aligned.
template <typename T>
bool MapCubeTake(const uint8_t** cursor, const uint8_t* end, T* out)
{
    if (size_t(end - *cursor) < sizeof(T))
        return false;
    std::memcpy(out, *cursor, sizeof(T));
    *cursor += sizeof(T);
    return true;
}

bool CubeRowCreate(MapContext* map, uint32_t, uint32_t, uint32_t, uint32_t, MsProgress*)
{
    ED_ASSERT(!map->cubeMaps);
    map->cubeMaps = MapCubeMapCreate();
    return true;
}

void CubeRowDestroy(MapContext* map, uint32_t)
{
    MapCubeMapDestroy(static_cast<MapCubeMapSet*>(map->cubeMaps));
    map->cubeMaps = nullptr;
}

bool CubeRowImport(MapContext* map, uint32_t, const char16_t*, uint32_t, uint32_t size, const uint8_t* data,
                   const char16_t*, MsProgress*)
{
    ED_ASSERT(!map->cubeMaps);
    map->cubeMaps = MapCubeMapImport(size, data);
    return map->cubeMaps != nullptr;
}

} // namespace

MapCubeMapSet* MapCubeMapCreate()
{
    return new MapCubeMapSet;
}

// Closing the handles here also ends the use of those MapGetCubeMap returned, since it hands out
// the set's own. Null is accepted.
void MapCubeMapDestroy(MapCubeMapSet* set)
{
    if (!set)
        return;
    for (MapCubeSample& s : set->samples)
        HandleCloseSafe(s.texture);
    HandleCloseSafe(set->fallback);
    delete set;
}

// The header takes 11 bytes: magic, version, a zero id byte and a 16-bit count. Each sample has 20
// bytes (image size, position, flags) followed by its image, and a 0xFF byte closes the list. A
// chunk without samples therefore takes 12 bytes.
MapCubeMapSet* MapCubeMapImport(uint32_t size, const uint8_t* data)
{
    ED_ASSERT(data || size == 0);
    const uint8_t* cursor = data;
    const uint8_t* const end = data + size;
    uint32_t magic = 0, version = 0;
    uint8_t id = 0xFF;
    uint16_t count = 0;
    if (!MapCubeTake(&cursor, end, &magic) || !MapCubeTake(&cursor, end, &version) || magic != MAP_CUBE_MAGIC ||
        version != MAP_CUBE_VERSION || !MapCubeTake(&cursor, end, &id) || id != 0 ||
        !MapCubeTake(&cursor, end, &count)) {
        LogMsg(LOG_LEVEL_ERROR, "CubeMap: the chunk's header is wrong");
        return nullptr;
    }
    MapCubeMapSet* set = MapCubeMapCreate();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t imageSize = 0, flags = 0;
        float p[3];
        if (!MapCubeTake(&cursor, end, &imageSize) || !MapCubeTake(&cursor, end, &p[0]) ||
            !MapCubeTake(&cursor, end, &p[1]) || !MapCubeTake(&cursor, end, &p[2]) ||
            !MapCubeTake(&cursor, end, &flags) || size_t(end - cursor) < imageSize) {
            LogMsg(LOG_LEVEL_ERROR, "CubeMap: sample %u runs past the chunk's end", i);
            // Destroying the set also closes the textures of the samples read so far.
            MapCubeMapDestroy(set);
            return nullptr;
        }
        // An image that cannot be decoded does not fail the import; its sample is kept with the
        // substitute texture.
        const MapCubeSample sample{p[0], p[1], p[2], MapCubeDecode(imageSize, cursor), flags};
        // The step uses the declared image size, whatever the decoder made of the bytes, so the
        // next sample is still found.
        cursor += imageSize;
        set->samples.Add(sample);
    }
    uint8_t marker = 0;
    if (!MapCubeTake(&cursor, end, &marker) || marker != 0xFF) {
        LogMsg(LOG_LEVEL_ERROR, "CubeMap: the chunk has no end marker");
        MapCubeMapDestroy(set);
        return nullptr;
    }
    return set;
}

// Squared distances give the same order without a root. From the origin, a sample at (3, 4, 0)
// scores 25 and beats one at (0, 0, 6) with 36. On a tie the earlier sample stays. The result
// points into the set, and is null when the set is empty.
const MapCubeSample* MapCubeMapNearest(const MapCubeMapSet* set, const float point[3])
{
    ED_ASSERT(set && point);
    const MapCubeSample* best = nullptr;
    float bestDistance = 0;
    for (const MapCubeSample& s : set->samples) {
        const float dx = s.x - point[0], dy = s.y - point[1], dz = s.z - point[2];
        const float d = dx * dx + dy * dy + dz * dz;
        if (!best || d < bestDistance) {
            best = &s;
            bestDistance = d;
        }
    }
    return best;
}

// Only kind 1 has an answer, and only when the first sample has flag bit 0 and a texture. Unlike
// MapGetCubeMap, this returns a duplicated handle, separate from the one the set closes.
HGrTextureCube MapCubeMapQueryKind(const MapCubeMapSet* set, uint32_t kind)
{
    ED_ASSERT(set);
    if (kind != 1 || set->samples.Count() == 0 || !(set->samples[0].flags & 1) || !set->samples[0].texture)
        return nullptr;
    return HandleDuplicate(set->samples[0].texture);
}

// The handle stays the set's property, so the caller must not close it. A nearest sample without a
// texture yields null, not the fallback.
HGrTextureCube MapGetCubeMap(const float point[3])
{
    MapContext* map = MapGetCurrent();
    if (!map || !map->cubeMaps)
        return nullptr;
    MapCubeMapSet* set = static_cast<MapCubeMapSet*>(map->cubeMaps);
    if (const MapCubeSample* s = MapCubeMapNearest(set, point))
        return s->texture;
    // The grey texture is made on the first query of a set without samples and kept for later
    // ones. If making it gives null, the next query tries again.
    if (!set->fallback)
        set->fallback = MapCubeSolid(0xFF808080u);
    return set->fallback;
}

HGrTextureCube MapGetCubeMapByIndex(uint32_t kind)
{
    MapContext* map = MapGetCurrent();
    if (!map || !map->cubeMaps)
        return nullptr;
    return MapCubeMapQueryKind(static_cast<MapCubeMapSet*>(map->cubeMaps), kind);
}

// This type has no bloat operation, so code that walks the table must test for null before calling
// it.
const MapChunkOps kMapOpsCubeMap = {CubeRowCreate, CubeRowDestroy, CubeRowImport, nullptr};
