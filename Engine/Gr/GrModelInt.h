// GrModelInt: the model object as the model, combiner and render-list
// modules share it (GrModel.h is the callers' face).
//
// A model is an id object (kind 6) behind a handle "HGrModel" 'grmd'. Its
// parts are fixed at creation; the render lists hold pointers to them, which
// stay valid while the model is queued (a queued model must not change its
// geometry or materials, nor be closed).
//
// Transform slots: each part owns the palette slots [slotStarts[j],
// slotStarts[j + 1]), one per palette of its geometry; the transform map
// sends a caller's transform index to a palette slot or to an extra slot
// after them, and the combine program (GrCombiner.h) fills the palette slots
// from the transform slots. Every read of transforms or bounds runs a pending
// combine first.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/grint.h"

class CGrDynGeometry;
class CGrGeoset;
class CGrLightZone;
class CGrMaterial;
class CGrView;

// A part constant handed to the back end with the part's draw record.
struct GrPartConstant {
    uint32_t key;
    float values[4];
};
static_assert(sizeof(GrPartConstant) == 20);

// Bits of a part's material flags the model reads.
constexpr uint32_t GR_MODEL_MAT_BUMP_ENV = 0x4000;       // needs bump-environment matrices
constexpr uint32_t GR_MODEL_MAT_NO_RAY = 0x4000000;      // skipped by ray tests that ask for it
// Bit of a material definition's flags: the material is lit.
constexpr uint32_t GR_MODEL_DEF_LIT = 0x80000;

struct GrModelPart {
    uint32_t modelId = 0;
    uint32_t partIndex = 0;
    uint32_t dynamicId = GR_ID_NONE;     // resource id of a dynamic source, GR_ID_NONE for a geoset
    uint32_t geosetId = GR_ID_NONE;      // the geoset's index set (kind 4)
    uint32_t vertexSetId = GR_ID_NONE;   // the geoset's vertex set (kind 5)
    uint32_t renderList = 0;             // 0..16, the material's sort order
    float depth = 0.0f;                  // set by culling, >= 0
    uint32_t definitionId = 0;           // material data: definition, its flags, collage, material flags
    uint32_t definitionFlags = 0;
    uint32_t collageId = 0;
    uint32_t materialFlags = 0;
    uint32_t viewId = GR_ID_NONE;        // written when queued
    uint32_t colour = 0xFFFFFFFF;        // ARGB
    CGrLightZone* zone = nullptr;        // copied from the model when queued (no reference)
    CGrLightZone* secondZone = nullptr;
    GrBound world{};
    uint32_t lights = 0;                 // written by the render call
    TArray<GrPartConstant> constants{12};   // sorted by key
    CGrDynGeometry* dynamic = nullptr;   // one reference, or null
    CGrGeoset* geoset = nullptr;         // one reference (drawing), or null
    CGrGeoset* rayGeoset = nullptr;      // a second reference (ray tests), or null
    CGrMaterial* material = nullptr;     // one reference
    uint32_t shown = 1;
};

// A part whose geometry is a dynamic source: its bounds are copied into the
// local bounds of slot `slot` before every bounds update.
struct GrDynBoundLink {
    CGrDynGeometry* source;
    uint32_t slot;
};

class CGrModel final : public CGrIdObject {
public:
    CGrModel();
    ~CGrModel() override;

    uint32_t cacheCount = 0;
    TArray<GrDynBoundLink> dynLinks{4};
    TArray<GrBound> localBounds{4};      // one per palette slot
    uint32_t combinePending = 0;
    TArray<uint32_t> slotStarts{4};      // part count + 1
    TArray<GrMatrix> slots{4};           // palette slots, then extra transform slots
    TArray<GrSphere> spheres{4};         // one per palette slot
    TArray<int32_t> program{16};
    TArray<int32_t> map{4};              // transform index -> slot
    uint32_t tag = 0;
    CGrView* view = nullptr;             // one reference, or null
    CGrLightZone* zone = nullptr;        // one reference, or null
    CGrLightZone* secondZone = nullptr;  // one reference, or null
    uint32_t layer = 0;                  // 0..8
    TArray<GrMatrix> bumpEnv{4};
    uint32_t queuedCount = 0;
    std::vector<GrModelPart> parts;
    TArray<GrMatrix> texTransforms{4};
};

// The model of a handle: a wrong kind logs and asserts (GrIdResolve).
CGrModel* GrModelFromHandle(HGrModel model);

// The render lists the model code fills: 17 lists of part pointers.
constexpr uint32_t GR_RENDER_LISTS = 17;
struct GrRenderLists {
    TArray<GrModelPart*> lists[GR_RENDER_LISTS];
};

// Enters the model in the device slot's render queue and sorts its visible
// parts into the lists (layerSums: the device's nine per-layer triangle
// sums; flags bit 2: only the parts of list 16, else only the others).
void GrModelQueue(uint32_t deviceSlot, CGrModel* model, float* layerSums, uint32_t layerMask, uint32_t flags,
                  GrRenderLists* lists);

// Engine-internal operations ------------------------------------------------------

// The part's run of slot matrices after a pending combine (count out).
const GrMatrix* GrModelGetPartTransforms(CGrModel* model, uint32_t part, uint32_t* count);
// The part's dynamic source, else its geoset.
CGrIdObject* GrModelGetPartGeometry(CGrModel* model, uint32_t part);
// The slot matrix transform index maps to.
const GrMatrix* GrModelGetTransformMatrix(CGrModel* model, uint32_t index);
// The arrays of bump-environment matrices and texture transforms.
const GrMatrix* GrModelGetBumpEnvArray(CGrModel* model, uint32_t* count);
const GrMatrix* GrModelGetTexTransformArray(CGrModel* model, uint32_t* count);
// A model without a handle (one reference for the caller): text models.
CGrModel* GrModelCreateObject(uint32_t count, CGrIdObject* const* geometry, CGrMaterial* const* materials,
                              const uint32_t* shown, const uint32_t* colours);
void GrModelObjSetLayer(CGrModel* model, uint32_t layer);
// Transform index becomes the identity; the combine is marked pending.
void GrModelObjResetTransform(CGrModel* model, uint32_t index);
