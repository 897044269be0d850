// MapView: the passes the current map runs for one view, in this order:
// prepare (everything that depends on the camera), the view models (the
// water's reflection pass) and the draw list. The game view runs them every
// frame, the Game frame once after a map loads, the loading screen for its
// preview.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrTypes.h"

struct EnvSunLight;
struct ITerrain;

// Prepares the view from camera towards target (frameTime seconds, up the
// view's up vector); direction receives the unit direction camera -> target.
void MapPrepareView(const Vec3& camera, const Vec3& target, float frameTime, const Vec3& up, Vec3* direction);
// Stops and restarts the map's level-of-detail updates (terrain, props,
// zones, sound emitters) while a cut-scene runs; the views are frozen in
// between.
void MapFreezeViews();
void MapThawViews();
// The reflection pass, with extraCount extra models to reflect.
void MapUpdateViewModels(uint32_t extraCount, const HGrModel* extra, float frameTime);
// Appends the map's models to draw to list (and to second, when given);
// fogWanted and fogColour (4 bytes) receive the fog, when given (both or
// neither).
void MapBuildDrawList(TArray<HGrModel>* list, TArray<HGrModel>* second, float frameTime, uint32_t* fogWanted,
                      uint8_t* fogColour);
// Draws the map once from camera (the loading screen's preview) into the
// render target, or through the post-processing without one; the view
// passes are left prepared for the stored camera again.
void MapRenderPreview(const Vec3& camera, const Vec3& target, const Vec3& up, HGrTexture target2);
// The view transform for flags (non-zero): bit 0 the eye at x = y = 0 and
// the target moved alike, bit 1 the eye at z = 0 and the target moved alike,
// bit 2 both mirrored in the plane z = plane. Loads it on view stack level
// 1 as a look-at from eye to target with up.
void MapViewLookAt(uint32_t flags, const Vec3& camera, const Vec3& target, const Vec3& up, float plane);
// The eye and target MapViewLookAt sets for flags.
void MapViewLookAtPoints(uint32_t flags, const Vec3& camera, const Vec3& target, float plane, Vec3* eye,
                         Vec3* at);
// Makes light zone kind 0 (default), 1 (fill) or 2 (sun) current.
void MapSelectLightZone(uint32_t kind);

// The calls the passes make into the map's components, the graphics engine,
// the model layer and the sound system. The program's own by default (each
// a no-op where its area is not linked); tests install recording ones.
struct MapViewSeams {
    // Sound sources, sound system.
    void (*soundTarget)(void* sounds, float x, float y);
    void (*soundEnable)(void* sounds, bool second, bool first);
    void (*listener)(const Vec3& position, const Vec3& facing);
    void (*soundUpdate)();
    // Environment.
    void (*envUpdate)(void* env, void* water, float frameTime, const Vec3& target, const Vec3& direction);
    float (*envWaterLevel)(void* env);
    void (*envSunLight)(void* env, EnvSunLight* out);
    Vec3 (*envSunDirection)(void* env);
    float (*envFogEnd)(void* env);
    uint32_t (*envReflection)(void* env);   // whether the water wants its reflection
    uint32_t (*envWaterFlags)(void* env);   // what the reflection mirrors (bits 0-2)
    float (*envWind)(void* env);
    void (*envModels)(void* env, const Vec3& camera, TArray<HGrModel>* list);
    void (*envFogColour)(void* env, uint8_t colour[3]);
    void (*lightZone)(uint32_t kind);
    // Water: its surface level, its models, its reflection render.
    float (*waterLevel)(void* water);
    void (*waterModels)(void* water, TArray<HGrModel>* list);
    void (*waterReflect)(void* water, uint32_t count, const HGrModel* models);
    // Shores.
    void (*shoreUpdate)(void* shores, const Vec3& camera, float frameTime, float waterLevel);
    void (*shoreLight)(void* shores, const EnvSunLight& light, const Vec3& direction);
    void (*shoreModels)(void* shores, TArray<HGrModel>* list);
    // Visibility grids.
    void (*visUpdate)(float x, float y, float z, float plane, bool* rebuilt, bool* reflection);
    void (*visAllVisible)();
    // Terrain.
    void (*terrainLight)(ITerrain* terrain, const EnvSunLight& light, const Vec3& direction);
    void (*terrainFrame)(ITerrain* terrain, const Vec3& camera, const Vec3& target, uint32_t full);
    void (*terrainModels)(ITerrain* terrain, uint32_t mode, TArray<HGrModel>* list);
    void (*terrainSwitch)(ITerrain* terrain, uint32_t stop);
    void (*terrainRefresh)(ITerrain* terrain);
    // Props and zones.
    void (*propsPrepare)(void* props, const Vec3& camera, const Vec3& target, float farDistance);
    void (*propsModels)(void* props, uint32_t mode, float frameTime, uint32_t frame, TArray<HGrModel>* list,
                        TArray<HGrModel>* second);
    void (*propsSwitch)(void* props, uint32_t on);
    void (*zonesView)(void* zones, const Vec3& camera, const Vec3& target);
    void (*zonesModels)(void* zones, uint32_t mode, float frameTime, uint32_t frame, float wind,
                        TArray<HGrModel>* list);
    void (*zonesSwitch)(void* zones, uint32_t on);
    // Occluders: their visibility for the camera handed to the view, their
    // models.
    void (*occluderView)(void* occluders, const Vec3& camera);
    void (*occluderModels)(void* occluders, TArray<HGrModel>* list);
    // The path maps' debug model (null when none).
    HGrModel (*pathDebugModel)(void* pathMaps);
    // Overlays.
    void (*overlaysDirty)();
    void (*overlayModels)(TArray<HGrModel>* list, float frameTime);
    // Graphics engine and model layer.
    void (*viewPush)();
    void (*viewPop)();
    void (*viewLookAt)(const Vec3& eye, const Vec3& target, const Vec3& up);   // identity, then look-at
    void (*attachView)(uint32_t count, const HGrModel* models);
    void (*setLightZone)(uint32_t count, const HGrModel* models);
    void (*applySettings)();
    void (*modelView)(const Vec3& position, const Vec3& direction);
    void (*deferUpdates)(uint32_t flag);
    void (*deferTextures)(uint32_t flag);
    void (*renderTo)(HGrTexture target, const uint8_t fog[4], uint32_t count, const HGrModel* models);
    void (*postRender)(uint32_t count, const HGrModel* models, uint32_t fogWanted, const uint8_t fog[4]);
    // The visibility grids' debug display (detail setting 0 = 1): rebuilt
    // from the last cast, its picture (0) and boxes (1) appended.
    void (*visDebugBuild)();
    void (*visDebugModels)(uint32_t which, TArray<HGrModel>* list);
};

// The seams in use; null restores the program's own.
const MapViewSeams* MapViewSeamsGet();
void MapViewSeamsSet(const MapViewSeams* seams);
