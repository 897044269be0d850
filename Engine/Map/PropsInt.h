// PropsInt: the Props object and its records, shared by the props modules
// (PrApi: tables, import, unpacking, models; PrView: the view pass;
// PrQuery: the map's queries and changes; PrCollision: the outlines).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/Map/MapParts.h"
#include "Engine/Map/Props.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/MapCubeMap.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Services/Partition.h"

// The props reach the graphics engine and the model layer through weak
// references, as the environment and the avatars do: a program that does
// not link them (the map's own tests, tools) pulls nothing in through the
// props, and there every call below does nothing and answers zero or null,
// so props make no models, textures or collision outlines.
#define PR_WEAK(f) extern decltype(f) f __attribute__((weak))
#define PR_CALL(f, ...) ((f) ? (f)(__VA_ARGS__) : decltype((f)(__VA_ARGS__))())
PR_WEAK(GrTextureLoad);
PR_WEAK(GrTextureAdjust);
PR_WEAK(PostProcGetTarget);
PR_WEAK(GrModelIntersectRay);
PR_WEAK(MapGetCubeMap);
PR_WEAK(MapVisGetGrid);
PR_WEAK(ModelSetSequenceById);
PR_WEAK(ModelSetImpostorDistance);
PR_WEAK(ModelGetVector);
PR_WEAK(ModelGetFlags);
PR_WEAK(ModelSetPosition);
PR_WEAK(ModelSetScale);
PR_WEAK(ModelSetSortLayer);
PR_WEAK(ModelGetTexture);
PR_WEAK(ModelRestoreTexture);
PR_WEAK(ModelSetMaterialDebugMode);
PR_WEAK(ModelSetDebugDisplay);
PR_WEAK(ModelSetOpacity);
PR_WEAK(ModelSetTexture);
PR_WEAK(ModelUpdateAnimation);
PR_WEAK(ModelQuerySurfaceHeight);
PR_WEAK(ModelQuerySurfacePatch);
PR_WEAK(ModelIntersectSurfaces);
PR_WEAK(ModelOpenCollisionStream);
PR_WEAK(ModelReadCollision);
// Model creation: both overloads weak, called directly (taking the address
// of an overloaded name binds it strongly). Its presence is told by
// ModelSetTexture, which the model layer defines in the same unit.
HModel ModelCreate(const char16_t* name, const float* position) __attribute__((weak));
HModel ModelCreate(const char16_t* name, const float* position, uint32_t flags, const HGrTexture* textures)
    __attribute__((weak));

// A model file the props use: its bounds are read from the first model
// made from it.
struct PropFile {
    std::u16string name;
    float radius = 0.0f, top = 0.0f, bottom = 0.0f;
    uint32_t flags = 0;   // 0x01 bounds read, 0x02 never fades
};

enum : uint32_t { PROP_FILE_BOUNDS = 0x01, PROP_FILE_NO_FADE = 0x02 };

struct Prop {
    PartitionEntry entry;
    uint16_t adjust;     // texture-adjust entry (0 none)
    uint16_t callback;   // texture-callback entry (0 none)
    int32_t index;
    float pos[3];
    float forward[3];
    float up[3];
    float scale;
    float radius;        // the record's partition radius
    PropFile* file;
    HModel model;
    uint32_t frame;      // frame counter of the last animation step
    uint32_t stamp;      // list stamp of the last near pass that listed it
    uint32_t first, count;
    int32_t seqA, seqB;
    uint32_t seqSet;
    uint32_t flags;
    float opacity;
    float hold;
    uint32_t outlineCount, outlineFirst;
    int32_t key;         // -1 none
    char16_t* texture;   // texture file name or null
};

struct PropAdjust {
    uint32_t hash;
    float values[5];
};

struct PropCallback {
    uint32_t key;
    MapPropTextureCallback callback;
};

struct Props {
    MapContext* map = nullptr;
    std::vector<Prop*> props;
    std::unordered_map<std::u16string, std::unique_ptr<PropFile>> files;   // by lower-cased name
    std::unordered_map<uint32_t, uint32_t> keys;
    std::vector<PropAdjust> adjusts;
    std::vector<PropCallback> callbacks;
    Partition partition;
    std::vector<Prop*> global;
    std::vector<Vec2> outline;
    // Collision data kept for the path build.
    std::vector<uint8_t> vertices;   // 24-byte records
    std::vector<uint16_t> owners;
    std::vector<Vec2> points;
    // View state.
    Vec3 camera{}, targetVec{}, unit{};
    float distance = 0.0f;
    std::vector<Prop*> nearList, farList;
    TArray<HGrModel> models{256};
    uint32_t listStamp = 1;
    uint32_t fading = 1;
    uint32_t displayMode = 6;
    HGrTexture reflection = nullptr;
};

// The collision outlines of an unpacked prop list. records points at the
// first 48-byte record (each followed by its outline points); the radius
// field of each record is written. names are the list's offsets.
struct PropCollisionOut {
    std::vector<uint8_t> vertices;   // ordinary then tagged, 24 bytes each
    std::vector<uint16_t> owners;
    std::vector<Vec2> points;
};
bool PrCollisionBuild(uint8_t* records, uint32_t count, const std::vector<const char16_t*>& names,
                      MsProgress* progress, PropCollisionOut* out);

// The prop of index (asserted in range).
Prop* PrGetProp(const Props* props, uint32_t index);
// Makes the prop's model (textures, sequence, adjustments, display mode,
// placement) when it has none; false when the model layer gives none.
bool PrEnsureModel(Props* props, Prop* prop);
// Applies the prop's texture callback, else its adjustment, to its model.
void PrApplyTexture(Props* props, Prop* prop);
// The offsets of a double-zero-terminated name list.
std::vector<const char16_t*> PrNameList(const char16_t* names);
