// MapChunk: the map file container. A map is one chunk file (kind 3 client
// map, 1 server map) whose chunks each belong to one component of the map.
// A chunk id is (stage << 28) | type for a component's data, plus
// MAP_CHUNK_DEPS for the list of files that data refers to. Stage 1 is the
// form stored in the archive and downloaded, stage 2 the unpacked form the
// client writes back and loads. The chunk-type table names each type's
// component operations; a load profile is the ordered list of types a kind
// of map uses. MapDataBloat turns a stored map into the unpacked one.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Engine/Map/MsProgress.h"

struct MapContext;
struct MapCollision;
struct ITerrain;

enum : uint32_t {
    MAP_CHUNK_DEPS = 0x1000000,
    MAP_KIND_SERVER = 1,
    MAP_KIND_CLIENT = 3,
    MAP_HEADER_MAGIC = 0x39871124,
    MAP_HEADER_VERSION = 3,
    MAP_PATH_SIGNATURE = 0x29939830,
    MAP_PATH_SIGNATURE_OLD = 0x76981124,
    MAP_PATH_MAX_NAME = 259,
    MAP_TYPE_COUNT = 23,
    MAP_PROFILE_COUNT = 4,
};

enum MapChunkType : uint32_t {
    MAP_TYPE_HEADER = 0,
    MAP_TYPE_TERRAIN = 2,
    MAP_TYPE_ZONES = 3,
    MAP_TYPE_PROPS = 4,
    MAP_TYPE_WATER = 6,
    MAP_TYPE_MISSION = 7,
    MAP_TYPE_PATH = 8,
    MAP_TYPE_ENVIRONMENT = 9,
    MAP_TYPE_LOCATIONS = 10,
    MAP_TYPE_PARAMETERS = 12,
    MAP_TYPE_COLLISION = 14,
    MAP_TYPE_LIGHT = 15,
    MAP_TYPE_SHORE = 16,
    MAP_TYPE_SIGHT = 17,
    MAP_TYPE_SOUND = 18,
    MAP_TYPE_CUBEMAP = 19,
    MAP_TYPE_VISDATA = 20,
    MAP_TYPE_OCCLUDERS = 21,
    MAP_TYPE_PATHENGINE = 22,
};

// The map parameters: rectangle (min x, min y, max x, max y), flags (bits
// 24-31 the level, 0x20 when the level is above 2) and four key words.
struct MapParams {
    float rect[4];
    uint32_t flags;
    uint32_t keys[4];
};

// What the bloat operations of one unpacking share: later types are built
// from earlier ones. The components are destroyed when the run ends.
struct MapBloatState {
    MapParams params;
    void* props;
    void* zones;
    ITerrain* terrain;
    MapCollision* collision;
};

// The component operations of one chunk type. deps is the double-zero
// terminated list or null when the type has none.
struct MapChunkOps {
    bool (*create)(MapContext* map, uint32_t width, uint32_t height, uint32_t profile, uint32_t stage,
                   MsProgress* progress);
    void (*destroy)(MapContext* map, uint32_t stage);
    bool (*import)(MapContext* map, uint32_t stage, const char16_t* name, uint32_t profile, uint32_t size,
                   const uint8_t* data, const char16_t* deps, MsProgress* progress);
    bool (*bloat)(uint32_t stage, uint32_t profile, uint32_t size, const uint8_t* data, const char16_t* deps,
                  MapBloatState* state, MsProgress* progress, Array* out);
};

struct MapChunkTypeInfo {
    const char16_t* name;
    MapChunkOps ops;
};

struct MapProfile {
    uint32_t stage;        // the stage it loads
    uint32_t kind;         // the chunk-file kind it writes
    uint32_t count;
    const uint8_t* types;  // ordered types
    const uint8_t* flags;  // per entry; bit 0: do not read the input dependencies while unpacking
};

// A data chunk's id, or with deps its dependencies chunk's. A type above
// 0xFFFFFF or a stage above 15 asserts.
uint32_t MapChunkId(uint32_t stage, uint32_t type, bool deps);
const MapChunkTypeInfo* MapChunkTypeGet(uint32_t type);
// Replaces one type's operations in the table (null restores the program's
// own); tests install counting ones around the real operations.
void MapChunkTypeSetOps(uint32_t type, const MapChunkOps* ops);
const MapProfile* MapProfileGet(uint32_t profile);
// "Raw", "Stripped", "Bloated".
const char* MapStageName(uint32_t stage);

// The map's name for messages: "%#08x" of the archive file id when the name
// encodes one, else the name itself (UTF-8), at most 260 characters.
void MapNameForLog(const char16_t* name, char* out, uint32_t capacity);
// Logs "Map '%s' %s chunk '%s %s %s'" at error level.
void MapReportChunk(const char16_t* mapName, const char* what, uint32_t type, uint32_t stage, bool deps);

// Appends the names of a dependencies chunk to list (each with its
// terminator, no final extra zero). False, logged, when the chunk is bad; a
// bad name cuts the list back to what it held.
bool MapPathRead(uint32_t size, const uint8_t* data, TArray<char16_t>* list);
// Appends a dependencies chunk body for a double-zero-terminated list.
void MapPathWrite(const char16_t* list, Array* out);
// True when the name has 1 to 259 characters; otherwise logs it and is false.
bool MapPathCheckName(const char16_t* name, uint32_t* length);

// Translates one dependency name into buffer (capacity characters).
typedef const char16_t* (*MapNameTranslator)(const char16_t* name, uint32_t capacity, char16_t* buffer,
                                             uint32_t user);

// Unpacks a whole stored map image into out (a serialised chunk file) for
// output stage outStage. False, logged, on any failure (out is undefined).
bool MapDataBloat(const char16_t* name, uint32_t profile, uint32_t size, const void* data, uint32_t outStage,
                  MsProgress* progress, Array* out, MapNameTranslator translate, uint32_t user);
