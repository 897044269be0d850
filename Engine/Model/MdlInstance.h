// MdlInstance: model instances ("HModel", key 'mdl '). An instance shares
// the geometry and skeleton halves of its file through the model cache and
// owns what differs per copy: its placement, its graphics model, its
// lights and ambient sounds, its six blit textures and material sets, its
// link points and its animation slots.
//
// Invariants:
// - An instance holds one cache reference on each half for its whole life;
//   the live-instance count (MdlCache) counts it from construction to
//   destruction.
// - The build runs once per instance: either the instance is renderable
//   (MDL_INST_RENDERABLE) and its graphics model has one part per static
//   geoset (sources in the geometry's order), or it is the placeholder: a
//   white four-sided cylinder of radius 36 from -72 to 0.
// - The first build of a geometry prepares its level-of-detail geosets,
//   colour-track rows and stage texture-transform slots (MdlBuildData); they
//   are shared by every later instance and freed with the geometry.
// - The sound-value table is sorted by key.
//
// Main thread only; nothing is locked.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"

constexpr uint32_t MDL_INSTANCE_KEY = HandleKey("mdl ");

// Bits of an instance's flags word (the low byte holds the creation flags).
enum : uint32_t {
    MDL_CREATE_NO_IMPOSTOR = 0x02,
    MDL_CREATE_NO_SOUNDS = 0x04,
    MDL_CREATE_OTHER_SOUNDS = 0x08,
    MDL_CREATE_FULL_DETAIL = 0x10,
    MDL_CREATE_READY = 0x20,
    MDL_CREATE_OPTION = 0x40,
    MDL_CREATE_TEXTURE_OPTION = 0x80,
    MDL_INST_DEBUG_TRANSFORMS = 0x400,   // the debug model takes the bone transforms and part visibility
    MDL_INST_FIXED_COLOURS = 0x1000,
    MDL_INST_SHARES_OPACITY = 0x2000,
    MDL_INST_FOLLOWS = 0x4000,
    MDL_INST_PLACED_BY_LINK = 0x8000,
    MDL_INST_BLENDING = 0x10000,
    MDL_INST_ORIENTED = 0x20000,
    MDL_INST_PER_FRAME = 0x40000,
    MDL_INST_LINK_FINISH = 0x80000,
    MDL_INST_FINISHING = 0x100000,
    MDL_INST_UPDATE_UNLINKED = 0x200000,
    MDL_INST_SOUNDS = 0x400000,
    MDL_INST_LINKED = 0x800000,
    MDL_INST_RENDERABLE = 0x1000000,
    MDL_INST_POSED = 0x2000000,
    MDL_INST_CHANGED = 0x4000000,
    MDL_INST_IMPOSTOR = 0x8000000,
    MDL_INST_CLOUDS_ACTIVE = 0x10000000,
    MDL_INST_COLOURS_PENDING = 0x20000000,
    MDL_INST_COLOURS_ANIMATED = 0x40000000,
    MDL_INST_CONSTANTS_ANIMATED = 0x80000000,
};
// Set on every instance at creation.
constexpr uint32_t MDL_INST_CREATED = 0x4020000;
// Flags the ambient sounds start with.
constexpr uint32_t MDL_AMBIENT_SOUND_FLAGS = 0x811;

// A link point: where a link location of the skeleton lies once posed.
struct ModelLinkPoint {
    float position[3] = {INFINITY, INFINITY, INFINITY};
    float direction[3] = {};
    int32_t live = 1;
    uint32_t id = 0;
    std::vector<HModel> children;
};

// A sound that moves with the instance: its handle and local position.
struct ModelAttachedSound {
    HSound sound = nullptr;
    float local[3] = {};
};

// The cloud of an emitter and its enable flag (the visibility switches'
// part-group kind 2 clears and sets it).
struct ModelEmitterCloud {
    int32_t enabled = 1;
    HGrCloud cloud = nullptr;
};

// A streak point (one per streak segment record): the 1-based colour-track
// row of its colour key in track set A (0: none), the trail the streak gave
// it, and its two endpoint vectors as last posed (world directions).
struct ModelStreakPoint {
    uint32_t colourRow = 0;
    int32_t trail = -1;
    float ends[6] = {};
};

// A sequence slot (the sequence module advances it).
struct ModelSequenceSlot {
    uint32_t flags = 0;
    int32_t time = 0;
    int32_t sequence = -1;   // index into the skeleton's sequences, -1: none
};

// A deformer record: a slot on one bone (0-based) with its weight.
struct ModelDeformer {
    ModelSequenceSlot slot;
    uint32_t bone = 0;
    float weight = 0;
};

// Bits of the build-flag word the update keeps (MdlAnim): the level of
// detail in force (1, 2 or 4), fading in, materials ready once, the
// particle-cloud parts and the static parts hidden by the caller.
enum : uint32_t {
    MDL_BUILD_LEVEL = 0x07,
    MDL_BUILD_FADING = 0x10,
    MDL_BUILD_READY = 0x20,
    MDL_BUILD_CLOUDS_HIDDEN = 0x40,
    MDL_BUILD_STATIC_HIDDEN = 0x80,
};

class CModelInstance : public CRefCounted {
public:
    ~CModelInstance() override;

    ModelCachedGeometry* geometry = nullptr;
    ModelCachedSkeleton* skeleton = nullptr;
    float position[3] = {};
    float forward[3] = {0, 1, 0};
    float up[3] = {0, 0, -1};
    float scale = 1;
    HGrModel grModel = nullptr;
    HGrModel debugModel = nullptr;
    uint32_t transformCount = 0;   // the transforms the graphics model's parts name
    uint32_t impostorId = 0;
    float impostorDistance2 = INFINITY;
    int32_t linkedChildren = 0;
    ModelSequenceSlot slots[2];
    // The blend of slot B (MdlSeq): elapsed, weight scale, duration, ramps.
    int32_t blendElapsed = 0;
    float blendScale = 0;
    int32_t blendDuration = 0;
    int32_t rampIn = 0;
    int32_t rampOut = 0;
    std::vector<ModelDeformer> deformers;      // sorted by bone
    int32_t fadeStart = 0;                     // model clock when the materials became ready
    std::vector<ModelEmitterCloud> clouds;     // one per emitter
    std::vector<int32_t> shapeEmitters;        // per emitter shape (reader order): its emitter number in its cloud
    std::vector<HGrCloth> cloth;               // one per cloth record
    std::vector<HGrLight> lights;
    std::vector<HGrLightning> bolts;           // one per lightning record
    std::vector<HGrStreak> streaks;            // one per streak record
    std::vector<ModelStreakPoint> streakPoints;   // one per streak segment record
    MdlMaterialSet* sets[2] = {};
    std::vector<ModelLinkPoint> links;
    HGrTexture textures[MDL_BLIT_SLOTS] = {};
    uint32_t keyWord = 0;
    int32_t materialDebug = 0;
    int32_t debugMode = 0;
    uint32_t switches = 0xFFFFFFFF;
    int32_t opacity = 255;
    int32_t alpha = 255;
    uint32_t flags = 0;
    uint32_t buildFlags = 0;
    std::vector<ModelAttachedSound> eventSounds;
    std::vector<std::pair<uint32_t, uint32_t>> soundValues;
    std::vector<ModelAttachedSound> ambientSounds;
    float vectors[4][4] = {{}, {}, {}, {0.4f, 0.4f, 0.5f, 1.0f}};
    int32_t cloudUnits = 0;
};

// The instance of a live handle (asserts the key); null for null.
CModelInstance* ModelInstanceOf(HModel model);

// Starts the sound of an 18-byte sound record of the model's skeleton: its
// name from the sound-name table (resolved against owner, the file it came
// from, when that is a loose file) at its local position turned by the
// model's placement, with flags and the record's value, then every stored
// sound value; appends it to list. False (logged when the name is bad)
// when nothing starts.
bool ModelStartRecordSound(CModelInstance* model, const uint8_t* record, const char16_t* owner, uint32_t flags,
                           std::vector<ModelAttachedSound>* list);

// A new instance of cached halves (the caller keeps its own references) at
// position with the creation flags, built at once (the impostor pictures).
HModel MdlCreateFromHalves(ModelCachedGeometry* geometry, ModelCachedSkeleton* skeleton, const float* position,
                           uint32_t flags);

// A model whose skeleton is a private copy of name's and whose geometry is
// private and empty (the placeholder until ModelRebuildCombined), created
// with flag 0x02 (no impostor) added.
HModel ModelCreateComposite(const char16_t* name, const float* position, uint32_t flags, const HGrTexture* textures);
// Replaces a composite model's geometry by the combination of the count
// model files (names or archive ids) on its skeleton and builds it again on
// sort layer 1: children stay at the link locations whose keys survive, the
// deformers are added again, the visibility switches reset. Returns the
// model's flag word; results (null, or count words) receives each file's
// model flags, 0 for a file left out of the combination.
uint32_t ModelRebuildCombined(HModel model, uint32_t count, const char16_t* const* names, void* scratch);
uint32_t ModelRebuildCombined(HModel model, uint32_t count, const uint32_t* fileIds, void* scratch);

// The part colour every part gets from the tint (vector slot 3) and alpha:
// ARGB with alpha, red, green, blue = slot x 255 (truncated).
uint32_t ModelBaseColour(const CModelInstance* instance);

// Stores (key, value) in the sorted sound-value table and passes it to every
// attached sound; nothing when the key already holds the value.
void ModelSetSoundValue(HModel model, uint32_t key, uint32_t value);
// Replaces blit texture blit (< 6; null: none; the instance keeps a
// duplicate) and rebuilds the material sets.
void ModelSetTexture(HModel model, uint32_t blit, HGrTexture texture);
// Adds or removes a material key (< 256) and rebuilds the main set (see
// MdlTex.h for the key word).
void ModelAddMaterialKey(HModel model, uint32_t key);
void ModelRemoveMaterialKey(HModel model, uint32_t key);
// 1 when texture loads are deferred or every static part's material is
// ready.
uint32_t ModelMaterialsReady(HModel model);
// Sets vector slot i (< 4) of the model (see MdlTex.h).
void ModelSetVectorSlot(HModel model, uint32_t slot, const float values[4]);
// The alpha setter: stores a new current alpha (re-applying the material
// sets when it crosses 255), marks the part colours pending and the model
// changed, and passes the value on to the children that share opacity.
void ModelSetInstanceAlpha(CModelInstance* model, int32_t alpha);
// Live instances (test view).
uint32_t ModelInstanceCount();
// The material index of every part of a renderable instance's graphics
// model, in part order (static parts, clouds, cloth, bolts, streaks); empty
// for the placeholder.
std::vector<uint32_t> ModelPartMaterials(const CModelInstance* model);
