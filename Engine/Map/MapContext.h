// MapContext: the current map of the calling thread (property slot 5) with
// every component it owns, its loading from the archive and its unpacking.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MsProgress.h"

struct PathFinder;

constexpr uint32_t MAP_SLOT = 5;
constexpr uint32_t MAP_DEFAULT_SIZE = 6144;

// One placed mission point: position, angle (radians) and a value.
struct MapMissionEntry {
    float x;
    float y;
    float angle;
    uint32_t value;
};

// The Mission chunk's lists of placed points (walking's mission points of
// kinds 0-2).
constexpr uint32_t MAP_MISSION_LISTS = 3;

struct MapMission {
    TArray<MapMissionEntry> lists[MAP_MISSION_LISTS];
    float startPos[3];
    float startDir[3];
};

struct MapLocation {
    float x;
    float y;
    float value;
    float angle;
};

struct MapLocations {
    TArray<MapLocation> lists[2];
};

// MapContext::viewFlags: the map was prepared for a view (without it the
// next view starts from everything visible), the detail settings were
// applied to its components.
constexpr uint32_t MAP_VIEW_PREPARED = 1;
constexpr uint32_t MAP_VIEW_SETTINGS_APPLIED = 2;

struct MapContext {
    uint32_t profile = 0;
    MapParams params{};
    MapLocations* locations = nullptr;
    MapMission mission;
    PathFinder* pathMaps = nullptr;
    void* pathEngine = nullptr;
    void* props = nullptr;
    void* sight = nullptr;
    ITerrain* terrain = nullptr;
    MapCollision* collision = nullptr;
    uint32_t mapId = 0;
    uint32_t viewCounter = 0;
    float camera[3]{};
    float lookAt[3]{};
    float up[3]{};
    uint32_t viewsFrozen = 0;
    uint32_t viewFlags = 0;
    void* cubeMaps = nullptr;
    uint32_t pathDebugTexture = 0;
    void* environment = nullptr;
    void* lights = nullptr;
    uint32_t passFlags = 0xFFFFFFFFu;
    TArray<HHandle> modelScratch{64};   // the view passes' graphics models (HGrModel)
    void* occluders = nullptr;
    void* shores = nullptr;
    void* sounds = nullptr;
    void* visData = nullptr;
    void* water = nullptr;
    void* zones = nullptr;
    struct MapOverlayList* overlays = nullptr;   // the ground decals (MapOverlay.h)

    MapContext();
};

// The calling thread's current map or null.
MapContext* MapGetCurrent();

uint32_t MapLoad(const char16_t* name, MsProgressCallback callback, uint32_t user);
uint32_t MapLoadOrCreate(const char16_t* name, uint32_t profile, bool allowDefault, MsProgress* progress);
MapContext* MapLoadFile(const char16_t* name, uint32_t profile, Array* data, MsProgress* progress);
uint32_t MapBloatFile(uint32_t fileId, uint32_t profile, uint32_t size, const void* data, Array* out,
                      MsProgress* progress);
void MapSetCurrent(MapContext* map);
void MapUnload();
uint32_t MapGetId();
void MapSetId(uint32_t id);

MapContext* MapDataCreateDefault(uint32_t profile, uint32_t width, uint32_t height, MsProgress* progress);
MapContext* MapDataImport(uint32_t profile, const char16_t* name, uint32_t size, const void* data,
                          MsProgress* progress);
void MapDataDestroy(MapContext* map);

// Detail settings: 0 the visibility debug display, 1 the reflection detail
// (also the terrain preference of kind 1), 2 the terrain detail (the terrain
// preference of kind 2, which is what kind 2 reads).
uint32_t MapGetDetailSetting(uint32_t kind);
void MapSetDetailSetting(uint32_t kind, uint32_t value);
// Makes the current map's terrain adopt the terrain detail preference
// (nothing without a map or terrain).
void MapApplyTerrainDetail();

// Map parameters and mission (the two whole-map chunks).
void MapParamsApplyModelSetting(const MapParams* params);
// Parses a Map Parameters chunk under a map name (which salts the key words).
bool MapParamsParse(MapParams* params, const char16_t* name, uint32_t size, const uint8_t* data);
// The rectangle of a map of width x height (multiples of 3072).
void MapParamsRectFromSize(uint32_t width, uint32_t height, float rect[4]);
void MapGetStartView(float position[3], float direction[3]);
const MapMissionEntry* MapMissionGetEntry(uint32_t list, uint32_t index);
uint32_t MapMissionGetCount(uint32_t list);
bool MapMissionParse(MapMission* mission, uint32_t size, const uint8_t* data);
void MapMissionCreateDefault(MapMission* mission);

// Locations: the unpacked form's parser and the stored form's expansion.
MapLocations* MapLocationsImport(uint32_t size, const uint8_t* data);
bool MapLocationsBloat(uint32_t size, const uint8_t* data, Array* out);
void MapLocationsDestroy(MapLocations* locations);

// The chunk operations of this folder's own types (the table's rows).
extern const MapChunkOps kMapOpsHeader, kMapOpsParams, kMapOpsMission, kMapOpsLocations, kMapOpsCollision;
