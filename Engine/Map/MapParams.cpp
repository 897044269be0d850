// MapParams: the Map Parameters and Mission chunks, the Header chunk, and
// their accessors on the current map.
#include <cmath>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MapComponents.h"
#include "Engine/Map/MapContext.h"

// The model layer's texture setting (1 for maps above level 2).
void ModelSetTextureSetting(int32_t value);

namespace {

constexpr uint32_t kParamsMagic = 0x5943EEEF;
// 4 bytes of magic, 1 of version, 16 of rectangle, 4 of flags and 16 of keys; a longer chunk is
// accepted and the rest ignored.
constexpr uint32_t kParamsSize = 41;
constexpr uint32_t kMissionMagic = 0x40010020;
// Magic, version byte and two vectors of three floats (4 + 1 + 12 + 12); the entry lists start
// right after.
constexpr uint32_t kMissionHeader = 29;
constexpr float kMissionAngle = 0.02473695f;   // pi / 127
// The name the unpacking parses the parameters under: the key words it
// yields serve only the unpacking's own path and sight builds.
const char16_t kBloatName[] = u"kvmp";

uint32_t Read32(const uint8_t* p)
{
    // Read byte by byte as little-endian, since the fields after the version byte sit at odd
    // offsets. The casts keep a high top byte from overflowing a signed int in the shift.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float ReadF32(const uint8_t* p)
{
    const uint32_t bits = Read32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint32_t Level(const MapParams* params)
{
    // The level is the top byte of the flags; the lower 24 bits hold other settings.
    return params->flags >> 24;
}

bool HeaderImport(MapContext*, uint32_t, const char16_t*, uint32_t, uint32_t size, const uint8_t* data,
                  const char16_t*, MsProgress*)
{
    // The size test comes first, so neither read goes past a short chunk.
    if (size < 8 || Read32(data) != MAP_HEADER_MAGIC)
        return false;
    const uint32_t version = Read32(data + 4);
    if (version != MAP_HEADER_VERSION) {
        LogMsg(LOG_LEVEL_ERROR, "Map incorrect header version (found %u, expected %u)", version, uint32_t(MAP_HEADER_VERSION));
        return false;
    }
    return true;
}

bool ParamsCreate(MapContext* map, uint32_t width, uint32_t height, uint32_t profile, uint32_t, MsProgress*)
{
    ED_ASSERT_MSG(profile == 0, "Clients cannot create server maps");
    MapParamsRectFromSize(width, height, map->params.rect);
    // Level 3 with bit 0x20, the same pairing MapParamsParse enforces for levels above 2.
    map->params.flags = (3u << 24) | 0x20u;
    std::memset(map->params.keys, 0, sizeof(map->params.keys));
    MapParamsApplyModelSetting(&map->params);
    return true;
}

bool ParamsImport(MapContext* map, uint32_t, const char16_t* name, uint32_t, uint32_t size, const uint8_t* data,
                  const char16_t*, MsProgress*)
{
    return MapParamsParse(&map->params, name, size, data);
}

bool ParamsBloat(uint32_t stage, uint32_t, uint32_t size, const uint8_t* data, const char16_t*,
                 MapBloatState* state, MsProgress*, Array* out)
{
    // Other stages have nothing to do here and count as success.
    if (stage != 2)
        return true;
    // The chunk is copied out byte for byte before parsing, so the level and key changes made by
    // the parse do not reach the output.
    if (size)
        ArrayAppend(out, 1, data, size);
    return MapParamsParse(&state->params, kBloatName, size, data);
}

bool MissionCreate(MapContext* map, uint32_t, uint32_t, uint32_t, uint32_t, MsProgress*)
{
    MapMissionCreateDefault(&map->mission);
    return true;
}

bool MissionImport(MapContext* map, uint32_t, const char16_t*, uint32_t, uint32_t size, const uint8_t* data,
                   const char16_t*, MsProgress*)
{
    return MapMissionParse(&map->mission, size, data);
}

MapMission* CurrentMission()
{
    MapContext* map = MapGetCurrent();
    ED_ASSERT(map);
    // Callers test for null too, so a missing map is handled even where the assert does not stop.
    return map ? &map->mission : nullptr;
}

} // namespace

const MapChunkOps kMapOpsHeader = {nullptr, nullptr, HeaderImport, nullptr};
const MapChunkOps kMapOpsParams = {ParamsCreate, nullptr, ParamsImport, ParamsBloat};
const MapChunkOps kMapOpsMission = {MissionCreate, nullptr, MissionImport, nullptr};

void MapParamsApplyModelSetting(const MapParams* params)
{
    ModelSetTextureSetting(Level(params) > 2 ? 1 : 0);
}

void MapParamsRectFromSize(uint32_t width, uint32_t height, float rect[4])
{
    const uint32_t nx = uint32_t(std::lround(double(width) / 3072.0));
    const uint32_t ny = uint32_t(std::lround(double(height) / 3072.0));
    // Both sizes have to be whole multiples of 3072; the rounding above would otherwise change the
    // map's size.
    ED_ASSERT(nx * 3072 == width && ny * 3072 == height);
    // The origin lies on a cell border, and an odd count puts the extra cell on the positive side:
    // 5 cells run from -6144 to 9216.
    rect[0] = -float(nx >> 1) * 3072.0f;
    rect[1] = -float(ny >> 1) * 3072.0f;
    rect[2] = float(nx - nx / 2) * 3072.0f;
    rect[3] = float(ny - ny / 2) * 3072.0f;
}

bool MapParamsParse(MapParams* params, const char16_t* name, uint32_t size, const uint8_t* data)
{
    if (size == 16 || size < kParamsSize || Read32(data) != kParamsMagic || data[4] != 2)
        return false;
    // Everything is read into a local copy, so a refused chunk leaves the caller's parameters as
    // they were.
    MapParams parsed;
    for (int i = 0; i < 4; ++i)
        parsed.rect[i] = ReadF32(data + 5 + 4 * i);
    parsed.flags = Read32(data + 21);
    for (int i = 0; i < 4; ++i)
        parsed.keys[i] = Read32(data + 25 + 4 * i);
    // The terrain and the path maps are sized from the rectangle: one they
    // cannot cover is refused here, with the chunk.
    if (!MapRectIsUsable(parsed.rect)) {
        LogMsg(LOG_LEVEL_ERROR, "Map: the map parameters hold an unusable rectangle");
        return false;
    }
    // Level 0 is raised to 1, so parsed parameters always have a level of at least 1.
    if (Level(&parsed) == 0)
        parsed.flags |= 1u << 24;
    if (Level(&parsed) > 2)
        parsed.flags |= 0x20u;
    ED_ASSERT(name && name[0]);
    // An empty name has to stop here, because the hash below also reads from name + 1, which would
    // lie past the terminator.
    if (!name || !name[0])
        return false;
    // The keys depend on the name: the hash of the whole name is mixed with that of the name
    // without its first character, and the same value is applied to all four keys. Parsing one
    // chunk under another name therefore generally gives other keys.
    const uint32_t f = StrHashIW(name) ^ (StrHashIW(name + 1) << 1);
    for (uint32_t& key : parsed.keys)
        key ^= f;
    *params = parsed;
    MapParamsApplyModelSetting(params);
    return true;
}

void MapMissionCreateDefault(MapMission* mission)
{
    // Each list is emptied and given one zero entry, so index 0 is valid in a default mission.
    for (auto& list : mission->lists) {
        list.Shrink(0);
        list.Add(MapMissionEntry{0, 0, 0, 0});
    }
    const float pos[3] = {0, 0, -7000};
    const float dir[3] = {0, 1, 0};
    std::memcpy(mission->startPos, pos, sizeof(pos));
    std::memcpy(mission->startDir, dir, sizeof(dir));
}

bool MapMissionParse(MapMission* mission, uint32_t size, const uint8_t* data)
{
    // Checked before anything is written, so a refused chunk leaves the mission unchanged.
    if (size < kMissionHeader || Read32(data) != kMissionMagic || data[4] != 10)
        return false;
    for (int i = 0; i < 3; ++i) {
        // The position fills bytes 5 to 16 and the direction bytes 17 to 28.
        mission->startPos[i] = ReadF32(data + 5 + 4 * i);
        mission->startDir[i] = ReadF32(data + 17 + 4 * i);
    }
    // All lists are emptied before reading, so those after an early break hold no entries from an
    // earlier mission.
    for (auto& list : mission->lists)
        list.Shrink(0);
    uint32_t pos = kMissionHeader;
    for (uint32_t l = 0; l < 3; ++l) {
        // pos never passes size, thanks to the header check and the fit test below, so the
        // unsigned subtraction cannot wrap.
        if (size - pos < 2)
            break;
        const uint32_t count = uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8;
        pos += 2;
        // The first two lists hold two integers, an angle byte and a 32-bit value (13 bytes); the
        // third holds two floats (8 bytes).
        const uint32_t record = l < 2 ? 13 : 8;
        // A list that does not fit adds nothing; the lists after it cannot
        // be found and stay empty.
        if (uint64_t(count) * record > size - pos)
            break;
        for (uint32_t i = 0; i < count; ++i, pos += record) {
            const uint8_t* r = data + pos;
            MapMissionEntry e{};
            if (l < 2) {
                e.x = float(int32_t(Read32(r)));
                e.y = float(int32_t(Read32(r + 4)));
                // The signed byte spans about half a turn each way: 127 gives pi and -127 gives
                // -pi.
                e.angle = float(int8_t(r[8])) * kMissionAngle;
                e.value = Read32(r + 9);
            } else {
                // Angle and value stay 0 here, from the empty initialiser.
                e.x = ReadF32(r);
                e.y = ReadF32(r + 4);
            }
            mission->lists[l].Add(e);
        }
    }
    // A cut-off list is no failure: the start view and the lists read before it are kept.
    return true;
}

void MapGetStartView(float position[3], float direction[3])
{
    MapMission* mission = CurrentMission();
    // Without a map both outputs stay untouched, so the caller should set them beforehand.
    if (!mission)
        return;
    std::memcpy(position, mission->startPos, 12);
    std::memcpy(direction, mission->startDir, 12);
}

const MapMissionEntry* MapMissionGetEntry(uint32_t list, uint32_t index)
{
    ED_ASSERT(list < 3);
    // The range is tested again so that a bad list number gives null, not an out-of-range read,
    // where the assert does not stop.
    MapMission* mission = list < 3 ? CurrentMission() : nullptr;
    if (!mission || index >= mission->lists[list].Count())
        return nullptr;
    // The pointer leads into the list's own storage, so it must not be kept across a new mission
    // import or create, which refills the lists.
    return &mission->lists[list][index];
}

uint32_t MapMissionGetCount(uint32_t list)
{
    ED_ASSERT(list < 3);
    MapMission* mission = list < 3 ? CurrentMission() : nullptr;
    return mission ? mission->lists[list].Count() : 0;
}
