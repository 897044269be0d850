// MdlInstance: model instances and their build (see MdlInstance.h).
#include "Engine/Model/MdlInstance.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlEffect.h"
#include "Engine/Model/MdlFx.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlLink.h"
#include "Engine/Model/MdlPose.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelSequence.h"

namespace {

uint32_t g_instances = 0;
// How deep spawned models are being built, and the limit.
uint32_t g_spawnDepth = 0;
constexpr uint32_t kSpawnDepth = 8;

// Placeholder geometry: a white four-sided cylinder of radius 36 spanning
// heights -72 to 0.
constexpr uint32_t kPlaceholderColour = 0xFFFFFFFF;
constexpr float kPlaceholderRadius = 36.0f;
constexpr float kPlaceholderLow = -72.0f;
constexpr uint32_t kPlaceholderSides = 4;
// Graphics-model tags: the skeleton's file id with one of these.
constexpr uint32_t kTagFile = 0xF0000000;
constexpr uint32_t kTagCombined = 0xE0000000;
// The bone index of the root transform.
constexpr uint32_t kRootBone = 0xFFFFFFFF;
// Stage flag of a stage whose texture transform comes from the model.
constexpr uint32_t kStageTransform = 0x800;
// A texture animation's flag: map from [-1, 1] to [0, 1].
constexpr uint32_t kAnimMapSigned = 0x20000000;

// The skeleton's sequence record i (23 bytes).
const uint8_t* Sequence(const ModelSkeleton& s, uint32_t i) { return s.sequences + 23 * i; }

// Aligned copies of unaligned file arrays.
std::vector<uint32_t> Words(const uint8_t* bytes, uint32_t count) {
    std::vector<uint32_t> out(count);
    if (count)
        std::memcpy(out.data(), bytes, 4ull * count);
    return out;
}

std::vector<uint16_t> Halves(const uint8_t* bytes, uint32_t count) {
    std::vector<uint16_t> out(count);
    if (count)
        std::memcpy(out.data(), bytes, 2ull * count);
    return out;
}

// Prepares, once per geometry, what all instances share.
void Prepare(ModelCachedGeometry* g, ModelCachedSkeleton* s) {
    MdlBuildData& b = g->build;
    if (b.prepared)
        return;
    b.prepared = true;
    ModelGeometry& geo = g->geometry;
    const ModelSkeleton& k = s->skeleton;
    // Colour-track rows: the first track set A record of the material's key.
    const std::vector<ModelTrackRecord>& setA = k.trackSets[0];
    for (const ModelMaterial& m : geo.materials) {
        uint32_t row = 0;
        if (m.colorKey)
            for (uint32_t i = 0; i < setA.size() && !row; ++i)
                if (setA[i].key == m.colorKey)
                    row = i + 1;
        b.colourRows.push_back(row);
    }
    // Table-2 constants: the row of the track keyed by the second value in
    // the track set the flags (first value) choose: bits 0x02 and 0x04 set
    // D, 0x02 alone C, 0x04 alone A, neither E.
    for (const ModelConstant& c : geo.constants) {
        const uint32_t kind = c.value0 & 0x06;
        const uint32_t set = kind == 0x06 ? 3 : kind == 0x02 ? 2 : kind == 0x04 ? 0 : 4;
        uint32_t row = 0;
        if (c.value1)
            for (uint32_t i = 0; i < k.trackSets[set].size() && !row; ++i)
                if (k.trackSets[set][i].key == c.value1)
                    row = i + 1;
        b.constantRows.push_back(row);
    }
    // Stages: a texture key becomes the index of its texture animation; a
    // generated-coordinate stage without a transform of its own takes the
    // environment slot after the animations (and the identity slot).
    const uint32_t anims = k.textureAnimCount;
    for (ModelStage& st : geo.stages1) {
        uint32_t anim = 0;
        if (st.key) {
            for (uint32_t i = 0; i < anims; ++i)
                if (ModelGet32(k.textureAnims + 20 * i + 16) == st.key) {
                    anim = i;
                    break;
                }
            st.key = anim;
        }
        if (st.slot < 0) {
            if (st.flags & kStageTransform) {
                if (anim < anims) {
                    // The skeleton's record is this model's own data.
                    auto* word = const_cast<uint8_t*>(k.textureAnims + 20 * anim + 12);
                    const uint32_t v = ModelGet32(word) | kAnimMapSigned;
                    std::memcpy(word, &v, 4);
                }
            } else {
                st.key = anims + ((geo.flags & MDL_GEO_VALUE_PAIR_ZERO) ? 1 : 0);
                st.flags |= kStageTransform;
            }
        }
        b.stageAnims.push_back(st.key);
    }
    // Three levels of detail per geoset; a level of the same index count as
    // the one above shares its handle. The file's arrays are unaligned:
    // they are copied into aligned memory for the engine.
    for (const ModelGeoset& set : geo.geosets) {
        std::vector<uint32_t> vertices((uint64_t(set.vertexCount) * set.vertexSize + 3) / 4);
        std::memcpy(vertices.data(), set.vertices, uint64_t(set.vertexCount) * set.vertexSize);
        std::vector<uint32_t> groups = Words(set.groupSizes, set.groupCount);
        std::vector<uint32_t> bones = Words(set.bones, set.boneCount);
        // Bone -1 is the root: the slot after the bones.
        for (uint32_t& bone : bones)
            if (bone == kRootBone)
                bone = geo.transformSlots;
        std::vector<uint16_t> indices = Halves(set.levelIndices[0], set.levelCounts[0]);
        HGrGeoset level0 = GrGeosetCreateEx(set.vertexCount, set.format, vertices.data(), set.levelCounts[0],
                                            indices.data(), set.groupCount, set.groupCount ? groups.data() : nullptr,
                                            set.boneCount, set.boneCount ? bones.data() : nullptr, 0);
        b.levels[0].push_back(level0);
        for (uint32_t l = 1; l < 3; ++l) {
            const HGrGeoset above = b.levels[l - 1].back();
            HGrGeoset level = nullptr;
            if (above && set.levelCounts[l] == set.levelCounts[l - 1]) {
                level = HandleDuplicate(above);
            } else if (above) {
                indices = Halves(set.levelIndices[l], set.levelCounts[l]);
                level = GrGeosetCreateShared(above, set.levelCounts[l], indices.data(), 0);
            }
            b.levels[l].push_back(level);
        }
        // A geoset without level-4 geometry is hidden at that level.
        b.partFlags.push_back(set.levelCounts[2] == 0 || b.levels[2].back() == nullptr ? 1 : 0);
    }
}

void BuildPlaceholder(CModelInstance* m) {
    m->flags &= ~MDL_INST_RENDERABLE;
    const HGrMaterial white = GrBuildSolidMaterial(&kPlaceholderColour);
    const float centre[2] = {0, 0};
    m->grModel = GrBuildCylinderModel(centre, kPlaceholderLow, 0, kPlaceholderRadius, kPlaceholderSides, white);
    HandleCloseSafe(white);
}

// The ambient sounds: those whose sequence number is at or beyond the
// sequence count (they come last).
void StartAmbientSounds(CModelInstance* m, const char16_t* modelName) {
    const ModelSkeleton& k = m->skeleton->skeleton;
    for (uint32_t i = k.soundCount; i-- > 0;) {
        if (ModelGet32(k.soundSequences + 4 * i) < k.sequenceCount)
            break;
        ModelStartRecordSound(m, k.sounds + 18 * i, modelName, MDL_AMBIENT_SOUND_FLAGS, &m->ambientSounds);
    }
    m->flags |= MDL_INST_SOUNDS;
}

// The material set the parts draw with: the translucent one while faded,
// unless the instance keeps set 0 (fixed colours).
const MdlMaterialSet* CurrentSet(const CModelInstance* m) {
    return m->alpha != 255 && !(m->flags & MDL_INST_FIXED_COLOURS) ? m->sets[1] : m->sets[0];
}

// The part materials of the static parts (indices into the set).
std::vector<uint32_t> PartMaterials(const CModelInstance* m) {
    std::vector<uint32_t> out;
    for (const ModelGeoset& set : m->geometry->geometry.geosets)
        out.push_back(set.material);
    return out;
}

// Gives every part its material of the current set.
void ApplyMaterials(CModelInstance* m) {
    if (!m->grModel || !m->sets[0])
        return;
    const MdlMaterialSet* const set = CurrentSet(m);
    const std::vector<uint32_t> parts = ModelPartMaterials(m);
    for (uint32_t i = 0; i < parts.size(); ++i)
        GrModelSetMaterial(m->grModel, i, set->materials[parts[i]]);
}

// The environment texture transform (translate 0.5, 0.5; scale 0.5, -0.5)
// at the slot after the animations and the identity slot.
void SetEnvironmentTransform(CModelInstance* m) {
    const ModelGeometry& geo = m->geometry->geometry;
    GrTransIdentity(GR_STACK_TEXTURE);
    GrTransTranslate(GR_STACK_TEXTURE, {0.5f, 0.5f, 0});
    GrTransScale(GR_STACK_TEXTURE, 0.5f, -0.5f, 1);
    GrModelSetTexTransform(m->grModel,
                           m->skeleton->skeleton.textureAnimCount + ((geo.flags & MDL_GEO_VALUE_PAIR_ZERO) ? 1 : 0));
}

// The constant bindings of the main set's effect entries.
void ApplyConstants(CModelInstance* m) {
    const std::vector<uint32_t> parts = ModelPartMaterials(m);
    ModelEffectsApplyConstants(m->grModel, uint32_t(parts.size()), parts.data(), m->sets[0]);
}

// Rebuilds the two sets for the blit textures (the flags of set 1 are
// discarded).
void BuildSets(CModelInstance* m) {
    const uint32_t anims = m->skeleton->skeleton.textureAnimCount;
    MdlTexLoadTextures(m->geometry, m->textures, m->flags);
    MdlTexBuildSet(m->geometry, int32_t(m->keyWord), m->textures, anims, &m->sets[0], &m->flags);
    uint32_t discarded = m->flags;
    MdlTexBuildSet(m->geometry, MDL_KEY_TRANSLUCENT, m->textures, anims, &m->sets[1], &discarded);
}

// The transforms the graphics model's parts name: one more than the
// highest slot of a geoset's bones (the root for -1), an emitter's, a cloth
// piece's, a bolt's (the root) or a streak's.
uint32_t TransformCount(const ModelGeometry& geo) {
    uint32_t count = 0;
    auto use = [&](uint32_t bone) {
        count = std::max(count, (bone == kRootBone ? geo.transformSlots : bone) + 1);
    };
    for (const ModelGeoset& set : geo.geosets)
        for (uint32_t i = 0; i < set.boneCount; ++i)
            use(ModelGet32(set.bones + 4 * i));
    for (uint32_t e = 0; e < geo.emitterCount; ++e)
        use(ModelGet32(geo.emitters + 88 * e + 4));
    for (const uint8_t* r : geo.cloth)
        for (uint32_t i = 0; i < ModelGet32(r + 4); ++i)
            use(ModelGet32(r + 46 + 4ull * ModelGet32(r) + 4 * i));
    if (geo.lightningCount)
        use(kRootBone);
    for (uint32_t i = 0; i < geo.streakCount; ++i)
        use(ModelGet32(geo.streaks + 16 * i + 8));
    return count;
}

// The spawn event at the end of time (2147483647) of kind 0 creates its
// model now, linked at its attach key; the creating handle is closed (the
// link keeps its own reference).
void Spawn(CModelInstance* m) {
    const ModelSkeleton& k = m->skeleton->skeleton;
    if (k.spawnCount == 0)
        return;
    const uint32_t last = k.spawnCount - 1;
    if (int32_t(ModelGet32(k.spawnTimes + 4 * last)) != INT32_MAX || ModelGet32(k.spawnEntries + 8 * last) != 0)
        return;
    const uint32_t index = ModelGet32(k.spawnEntries + 8 * last + 4);
    if (index >= k.spawnNames.count) {
        LogMsg(LOG_LEVEL_ERROR, "Model: spawned model name %u beyond the %u names", index, k.spawnNames.count);
        return;
    }
    const char16_t* const skeletonName = m->skeleton->name.c_str();
    const char16_t* name = k.spawnNames.strings[index];
    char16_t path[MDL_PATH_CHARS];
    if (FileNameToId(skeletonName) == 0) {
        if (!ModelResolveInnerName(skeletonName, name, "spawned model", path))
            return;
        name = path;
    }
    // A model that spawns itself (or a ring of models that spawn each
    // other) would build for ever: spawning stops some levels deep.
    if (g_spawnDepth >= kSpawnDepth) {
        LogMsg(LOG_LEVEL_ERROR, "Model: models spawned %u deep; the next is not spawned", g_spawnDepth);
        return;
    }
    const float origin[3] = {0, 0, 0};
    ++g_spawnDepth;
    const HModel child = ModelCreate(name, origin);
    --g_spawnDepth;
    const uint32_t key = ModelInstanceOf(child)->skeleton->skeleton.attachKey;
    if (key != 0)
        ModelLink(m, key, ModelInstanceOf(child), 0);
    HandleClose(child);
}

void Build(CModelInstance* m, const char16_t* modelName) {
    ED_ASSERT(m->grModel == nullptr);
    ModelCachedGeometry* const g = m->geometry;
    const ModelGeometry& geo = g->geometry;
    const ModelSkeleton& k = m->skeleton->skeleton;
    const uint64_t sourceCount =
        geo.geosets.size() + geo.streakCount + geo.lightningCount + geo.cloth.size() + geo.emitterCount;
    if (sourceCount == 0 || k.sequenceCount == 0) {
        BuildPlaceholder(m);
        return;
    }
    // Material indices and bone groups come from the file: a material
    // beyond both tables, or bone groups naming more bones than the geoset
    // lists (the engine would read past them), build the placeholder.
    for (const ModelGeoset& set : geo.geosets) {
        uint64_t bones = 0;
        bool groupsFit = true;
        for (uint32_t i = 0; i < set.groupCount; ++i) {
            const uint32_t size = ModelGet32(set.groupSizes + 4 * i);
            bones += size;
            groupsFit &= size >= 1 && size <= 4;
        }
        const char* fault = set.material >= geo.materials.size() ? "a material beyond the tables"
                            : bones > set.boneCount                ? "bone groups beyond its bone indices"
                            : !groupsFit                           ? "a bone group of other than 1 to 4 bones"
                            : geo.transformSlots > k.boneCount     ? "bones beyond the skeleton's"
                                                                   : nullptr;
        if (fault) {
            char16_t shown[MDL_PATH_CHARS];
            ModelDisplayName(modelName, shown);
            LogMsg(LOG_LEVEL_ERROR, "Model: '%S': a geoset with %s; drawn as the placeholder", shown, fault);
            BuildPlaceholder(m);
            return;
        }
    }
    if (const char* fault = MdlFxCheck(geo, k)) {
        char16_t shown[MDL_PATH_CHARS];
        ModelDisplayName(modelName, shown);
        LogMsg(LOG_LEVEL_ERROR, "Model: '%S': %s; drawn as the placeholder", shown, fault);
        BuildPlaceholder(m);
        return;
    }
    m->flags |= MDL_INST_RENDERABLE;
    if ((k.flags & MDL_SKEL_ANIMATED) || (geo.flags & MDL_GEO_EFFECTS) || geo.lightCount || !geo.lightTracks.empty() ||
        !geo.cloth.empty() || geo.segmentCount || k.textureAnimCount)
        m->flags |= MDL_INST_PER_FRAME;
    if (!k.trackSets[0].empty())
        m->flags |= MDL_INST_COLOURS_ANIMATED | MDL_INST_PER_FRAME;
    if (geo.materialCount2)
        m->flags |= MDL_INST_CONSTANTS_ANIMATED | MDL_INST_PER_FRAME;
    Prepare(g, m->skeleton);

    // Textures and the two material sets.
    const uint32_t anims = k.textureAnimCount;
    BuildSets(m);

    // The sources: the static geosets, then the clouds, cloth pieces,
    // bolts and streaks made now.
    std::vector<HHandle> sources(g->build.levels[0].begin(), g->build.levels[0].end());
    std::vector<uint32_t> parts = PartMaterials(m);
    {
        char16_t shown[MDL_PATH_CHARS];
        ModelDisplayName(modelName, shown);
        MdlFxCreate(m, shown, &sources, &parts);
    }
    const uint32_t n = uint32_t(sources.size());
    std::vector<HGrMaterial> materials(n);
    std::vector<uint32_t> colours(n, ModelBaseColour(m));
    const MdlMaterialSet* const set = CurrentSet(m);
    for (uint32_t i = 0; i < n; ++i)
        materials[i] = set->materials[parts[i]];
    m->transformCount = TransformCount(geo);
    m->grModel = GrModelCreate(n, sources.data(), materials.data(), nullptr, colours.data());
    if (!m->grModel) {
        LogMsg(LOG_LEVEL_ERROR, "Model: no graphics model could be made");
        MdlFxRelease(m);
        BuildPlaceholder(m);
        return;
    }
    m->buildFlags |= 0x01 | (m->flags & MDL_CREATE_READY ? 0x20 : 0);
    const uint32_t id = FileNameToId(m->skeleton->name.c_str());
    GrModelSetTag(m->grModel, id | (g->name.empty() ? kTagCombined : kTagFile));

    // Texture-transform slots after the animations: the identity, then the
    // environment transform.
    if (geo.flags & MDL_GEO_VALUE_PAIR_ZERO) {
        GrTransIdentity(GR_STACK_TEXTURE);
        GrModelSetTexTransform(m->grModel, anims);
    }
    if (geo.flags & MDL_GEO_SPECIAL_SLOT)
        SetEnvironmentTransform(m);
    if (geo.flags & MDL_GEO_ROOT_TRANSFORM) {
        GrTransIdentity(GR_STACK_MODEL);
        GrModelSetTransform(m->grModel, geo.transformSlots);
        GrModelSetTransform(m->grModel, 0);
    }
    // Lights: kind, colour bytes, intensity, near, far.
    for (uint32_t i = 0; i < geo.lightCount; ++i) {
        const uint8_t* const r = geo.lights + 28 * i;
        const uint32_t colour = uint32_t(r[1]) << 16 | uint32_t(r[2]) << 8 | r[3];
        const HGrLight light = GrLightCreate(r[0], colour, ModelGetFloat(r + 4));
        if (light && ModelGetFloat(r + 12) != 0)
            GrLightSetRange(light, ModelGetFloat(r + 8), ModelGetFloat(r + 12));
        m->lights.push_back(light);
    }
    if (!(m->flags & MDL_CREATE_NO_SOUNDS))
        StartAmbientSounds(m, modelName);
    // The texture step finishes the materials: constant bindings, and the
    // environment transform a set asks for.
    ApplyConstants(m);
    if ((m->flags & MDL_SET_ENV_TRANSFORM) && !(geo.flags & MDL_GEO_SPECIAL_SLOT))
        SetEnvironmentTransform(m);
    // Children linked before a rebuild emit from the new parts.
    for (ModelLinkPoint& link : m->links)
        for (HModel child : link.children)
            MdlFxBindSurfaceShapes(ModelInstanceOf(child), m);
    Spawn(m);
}

}  // namespace

void MdlApplyMaterialSet(CModelInstance* m) { ApplyMaterials(m); }

CModelInstance::~CModelInstance() {
    for (MdlMaterialSet*& set : sets)
        if (set) {
            MdlTexReleaseSet(set);
            set = nullptr;
        }
    for (HGrLight light : lights)
        HandleCloseSafe(light);
    MdlFxRelease(this);
    for (HGrTexture& t : textures)
        HandleCloseSafe(t);
    for (std::vector<ModelAttachedSound>* list : {&eventSounds, &ambientSounds})
        for (const ModelAttachedSound& s : *list)
            HandleCloseSafe(s.sound);
    // Children released here are no longer linked (another holder of one
    // may link it again).
    for (ModelLinkPoint& link : links)
        for (HModel child : link.children) {
            if (CModelInstance* const c = ModelInstanceOf(child))
                c->flags &= ~MDL_INST_LINKED;
            HandleCloseSafe(child);
        }
    HandleCloseSafe(grModel);
    HandleCloseSafe(debugModel);
    MdlImpostorUnregister(impostorId);
    if (geometry)
        ModelCacheRelease(geometry, 0);
    if (skeleton)
        ModelCacheRelease(skeleton, 0);
    --g_instances;
    ModelCacheInstanceDestroyed();
}

CModelInstance* ModelInstanceOf(HModel model) { return HandleGetAs<CModelInstance>(model, MDL_INSTANCE_KEY); }

bool ModelStartRecordSound(CModelInstance* m, const uint8_t* r, const char16_t* owner, uint32_t flags,
                           std::vector<ModelAttachedSound>* list) {
    const ModelSkeleton& k = m->skeleton->skeleton;
    const uint32_t nameIndex = ModelGet32(r + 4);
    if (nameIndex >= k.soundNames.count) {
        LogMsg(LOG_LEVEL_ERROR, "Model: sound name %u beyond the %u names", nameIndex, k.soundNames.count);
        return false;
    }
    const char16_t* name = k.soundNames.strings[nameIndex];
    char16_t path[MDL_PATH_CHARS];
    if (FileNameToId(owner) == 0) {
        if (!ModelResolveInnerName(owner, name, "sound", path))
            return false;
        name = path;
    }
    float rows[3][4];
    ModelMakeTransformRows(m->position, m->forward, m->up, 1, rows);
    const float local[3] = {float(int16_t(ModelGet16(r + 12))), float(int16_t(ModelGet16(r + 14))),
                            float(int16_t(ModelGet16(r + 16)))};
    Vec3 at;
    float* const out[3] = {&at.x, &at.y, &at.z};
    for (uint32_t row = 0; row < 3; ++row)
        *out[row] = rows[row][0] * local[0] + rows[row][1] * local[1] + rows[row][2] * local[2] + rows[row][3];
    float value;
    std::memcpy(&value, r + 8, 4);
    const HSound sound = SndPlay3d(name, flags, &at, value);
    if (!sound)
        return false;
    for (const auto& [key, v] : m->soundValues)
        SndSetScriptValue(sound, key, v);
    ModelAttachedSound attached;
    attached.sound = sound;
    std::memcpy(attached.local, local, sizeof(local));
    list->push_back(attached);
    return true;
}

uint32_t ModelBaseColour(const CModelInstance* m) {
    auto byte = [](float v) { return v <= 0 ? 0u : v >= 1 ? 255u : uint32_t(v * 255); };
    return uint32_t(m->alpha & 0xFF) << 24 | byte(m->vectors[3][0]) << 16 | byte(m->vectors[3][1]) << 8 |
           byte(m->vectors[3][2]);
}

namespace {

// A new instance on the two halves (one reference taken on each), before
// its build.
CModelInstance* Construct(ModelCachedGeometry* g, ModelCachedSkeleton* s, const float* position, uint32_t flags,
                          const HGrTexture* textures) {
    auto* m = new CModelInstance();
    ++g_instances;
    ModelCacheInstanceCreated();
    m->geometry = g;
    m->skeleton = s;
    ModelCacheAddRef(g);
    ModelCacheAddRef(s);
    std::memcpy(m->position, position, sizeof(m->position));
    m->flags = flags | MDL_INST_CREATED;
    const ModelSkeleton& k = s->skeleton;
    m->links.resize(k.linkCount);
    if (k.sequenceCount) {
        m->slots[0].sequence = 0;
        m->slots[0].time = int32_t(ModelGet32(Sequence(k, 0) + 5));
    }
    if (!(flags & MDL_CREATE_NO_IMPOSTOR) && (k.flags & MDL_SKEL_IMPOSTOR)) {
        m->impostorId = MdlImpostorRegister(g, s, m->position, m->forward, m->up, 8, flags & MDL_CREATE_OPTION);
        if (m->impostorId) {
            m->flags |= MDL_INST_IMPOSTOR;
            m->impostorDistance2 = k.impostorDistance * k.impostorDistance;
        }
    }
    if (textures)
        for (uint32_t i = 0; i < MDL_BLIT_SLOTS; ++i)
            m->textures[i] = textures[i] ? GrTextureDuplicate(textures[i]) : nullptr;
    return m;
}

}  // namespace

HModel ModelCreate(const char16_t* name, const float* position, uint32_t flags, const HGrTexture* textures) {
    ED_ASSERT(name != nullptr && name[0] != 0);
    ED_ASSERT(position != nullptr);
    ModelCachedGeometry* g = nullptr;
    ModelCachedSkeleton* s = nullptr;
    HFile file = nullptr;
    ModelLoadFile(name, &g, &s, &file);
    CModelInstance* const m = Construct(g, s, position, flags, textures);
    Build(m, name);
    HandleCloseSafe(file);
    return HandleCreate(m, u"HModel", MDL_INSTANCE_KEY, nullptr, nullptr);
}

HModel MdlCreateFromHalves(ModelCachedGeometry* g, ModelCachedSkeleton* s, const float* position, uint32_t flags) {
    ED_ASSERT(g != nullptr && s != nullptr && position != nullptr);
    CModelInstance* const m = Construct(g, s, position, flags, nullptr);
    Build(m, g->name.c_str());
    return HandleCreate(m, u"HModel", MDL_INSTANCE_KEY, nullptr, nullptr);
}

HModel ModelCreateComposite(const char16_t* name, const float* position, uint32_t flags, const HGrTexture* textures) {
    ED_ASSERT(name != nullptr && name[0] != 0);
    ED_ASSERT(position != nullptr);
    ModelCachedSkeleton* shared = nullptr;
    ModelLoadFile(name, nullptr, &shared, nullptr);
    ModelCachedSkeleton* const s = MdlCopySkeleton(shared);
    auto* const g = new ModelCachedGeometry();
    g->kind = 1;
    CModelInstance* const m = Construct(g, s, position, flags | MDL_CREATE_NO_IMPOSTOR, textures);
    Build(m, name);
    return HandleCreate(m, u"HModel", MDL_INSTANCE_KEY, nullptr, nullptr);
}

uint32_t ModelRebuildCombined(HModel model, uint32_t count, const char16_t* const* names, void* scratch) {
    CModelInstance* const m = ModelInstanceOf(model);
    ED_ASSERT(m != nullptr && count != 0 && names != nullptr);
    ModelCachedSkeleton* const s = m->skeleton;
    ModelCachedGeometry* const g = m->geometry;
    // Only an instance of ModelCreateComposite (a private skeleton copy and
    // geometry) can be rebuilt.
    if (!m || !s->shared || !g->name.empty() || !names || count == 0) {
        ED_ASSERT(!"ModelRebuildCombined on a model that is not a composite");
        return m ? m->flags : 0;
    }
    // A skeleton with sequences must allow it: that is the file's word (and
    // the file is often named by the server), so a refusal keeps the model
    // as it was built.
    if (s->skeleton.sequenceCount && !(s->skeleton.flags & MDL_SKEL_FLAG_0x01)) {
        LogMsg(LOG_LEVEL_ERROR, "ModelRebuildCombined: the skeleton of this model does not allow combining parts");
        return m->flags;
    }
    // 1. What the build made goes; the link keys and deformers are kept.
    for (MdlMaterialSet*& set : m->sets)
        if (set) {
            MdlTexReleaseSet(set);
            set = nullptr;
        }
    HandleCloseSafe(m->grModel);
    m->grModel = nullptr;
    HandleCloseSafe(m->debugModel);
    m->debugModel = nullptr;
    MdlFxRelease(m);
    for (HGrLight& light : m->lights)
        HandleCloseSafe(light);
    m->lights.clear();
    for (const ModelAttachedSound& sound : m->ambientSounds)
        HandleCloseSafe(sound.sound);
    m->ambientSounds.clear();
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < m->links.size(); ++i)
        keys.push_back(i < s->skeleton.linkCount ? ModelGet32(s->skeleton.links + 24 * i) : 0);
    std::vector<ModelDeformer> deformers;
    deformers.swap(m->deformers);
    std::vector<uint32_t> deformerIds;
    for (const ModelDeformer& d : deformers)
        deformerIds.push_back(d.slot.sequence >= 0 && uint32_t(d.slot.sequence) < s->skeleton.sequenceCount
                                  ? ModelGet32(Sequence(s->skeleton, uint32_t(d.slot.sequence)) + 1)
                                  : 0);
    // 2. The skeleton copy again, the geometry emptied.
    MdlResetSkeletonCopy(s);
    MdlTexFreeIdleSets();
    MdlTexFreeGeometry(g);
    g->tex = MdlTexGeometry();
    for (std::vector<HGrGeoset>& level : g->build.levels)
        for (HGrGeoset geoset : level)
            HandleCloseSafe(geoset);
    for (HGrGeoset geoset : g->build.surfaces)
        HandleCloseSafe(geoset);
    g->build = MdlBuildData();
    ModelGeometryClear(&g->geometry);
    if (m->buildFlags & MDL_BUILD_FADING)
        m->flags &= ~MDL_CREATE_READY;
    m->buildFlags = (m->buildFlags & ~uint32_t(0x06 | 0x70000000)) | 0x01;
    // 3. The pieces, combined when every one has something to draw and
    // every skeleton has sequences.
    std::vector<ModelCachedGeometry*> pieces;
    bool combine = s->skeleton.sequenceCount != 0;
    for (uint32_t i = 0; i < count; ++i) {
        ModelCachedGeometry* piece = nullptr;
        ModelLoadFile(names[i], &piece, nullptr, nullptr);
        ModelCacheAddRef(piece);
        pieces.push_back(piece);
        const ModelGeometry& pg = piece->geometry;
        combine &= pg.geosets.size() + pg.emitterCount + pg.cloth.size() + pg.lightningCount + pg.streakCount != 0;
    }
    for (const ModelCachedSkeleton* sub : s->subModels)
        combine &= sub && sub->skeleton.sequenceCount != 0;
    std::vector<uint32_t> results(count, 0);
    if (combine) {
        // The base file's own geometry says which of its link locations
        // each visibility track switches.
        ModelCachedGeometry* baseGeometry = nullptr;
        ModelLoadFile(s->name.c_str(), &baseGeometry, nullptr, nullptr);
        if (baseGeometry)
            ModelCacheAddRef(baseGeometry);
        ModelCombine(g, count, pieces.data(), s, baseGeometry ? &baseGeometry->geometry : nullptr, m->textures,
                     results.data(), (m->flags & 0x01) != 0);
        if (baseGeometry)
            ModelCacheRelease(baseGeometry, 0);
    }
    for (ModelCachedGeometry* piece : pieces)
        ModelCacheRelease(piece, 0);
    // The per-file results (each file's model flags, 0 when left out) go to
    // the caller's array of count words when one is given.
    if (scratch != nullptr)
        std::copy(results.begin(), results.end(), static_cast<uint32_t*>(scratch));
    // 4. Built again, on sort layer 1.
    Build(m, s->name.c_str());
    if (m->grModel)
        GrModelSetLayer(m->grModel, 1);
    if (m->debugModel)
        GrModelSetLayer(m->debugModel, 1);
    // 5. Children stay at the link locations whose keys survive.
    std::vector<ModelLinkPoint> old;
    old.swap(m->links);
    m->links.resize(s->skeleton.linkCount);
    for (uint32_t i = 0; i < old.size(); ++i) {
        if (keys[i] == 0)
            continue;
        const int32_t at = MdlFindLinkLocation(m, keys[i]);
        if (at < 0)
            continue;
        ModelLinkPoint& to = m->links[uint32_t(at)];
        std::vector<HModel> children = std::move(to.children);
        to = std::move(old[i]);
        to.live = 1;
        to.children.insert(to.children.end(), children.begin(), children.end());
        old[i].children.clear();
    }
    for (ModelLinkPoint& point : old)
        for (HModel child : point.children) {
            CModelInstance* const c = ModelInstanceOf(child);
            c->flags &= ~MDL_INST_LINKED;
            --m->linkedChildren;
            HandleClose(child);
        }
    // 6. The deformers again, 7. the switches and the changed flags.
    for (uint32_t i = 0; i < deformers.size(); ++i)
        if (deformerIds[i])
            ModelAddDeformer(model, deformerIds[i], deformers[i].weight, deformers[i].slot.flags);
    m->switches = 0xFFFFFFFF;
    m->flags |= MDL_INST_CHANGED | (m->alpha != 255 ? uint32_t(MDL_INST_COLOURS_PENDING) : 0u);
    return m->flags;
}

uint32_t ModelRebuildCombined(HModel model, uint32_t count, const uint32_t* fileIds, void* scratch) {
    ED_ASSERT(fileIds != nullptr && count != 0);
    std::vector<std::u16string> names;
    for (uint32_t i = 0; i < count; ++i) {
        char16_t name[MDL_PATH_CHARS];
        FileIdName(fileIds[i], name);
        names.emplace_back(name);
    }
    std::vector<const char16_t*> pointers;
    for (const std::u16string& n : names)
        pointers.push_back(n.c_str());
    return ModelRebuildCombined(model, count, pointers.data(), scratch);
}

HModel ModelCreate(const char16_t* name, const float* position) { return ModelCreate(name, position, 0, nullptr); }

void ModelSetSoundValue(HModel model, uint32_t key, uint32_t value) {
    CModelInstance* const m = ModelInstanceOf(model);
    auto& table = m->soundValues;
    const auto at = std::lower_bound(table.begin(), table.end(), key,
                                     [](const std::pair<uint32_t, uint32_t>& e, uint32_t k) { return e.first < k; });
    if (at != table.end() && at->first == key) {
        if (at->second == value)
            return;
        at->second = value;
    } else {
        table.insert(at, {key, value});
    }
    for (std::vector<ModelAttachedSound>* list : {&m->eventSounds, &m->ambientSounds})
        for (const ModelAttachedSound& s : *list)
            SndSetScriptValue(s.sound, key, value);
}

void ModelSetVectorSlot(HModel model, uint32_t slot, const float values[4]) {
    ED_ASSERT(slot < 4);
    CModelInstance* const m = ModelInstanceOf(model);
    std::memcpy(m->vectors[slot], values, sizeof(m->vectors[slot]));
    if (!(m->flags & MDL_INST_RENDERABLE))
        return;
    if (slot == 0 && (m->flags & MDL_INST_FIXED_COLOURS)) {
        auto byte = [](float v) { return v <= 0 ? 0u : v >= 1 ? 255u : uint32_t(v * 255); };
        GrModelSetColor(m->grModel, 0xFF000000 | byte(values[0]) << 16 | byte(values[1]) << 8 | byte(values[2]));
    } else if (slot == 3) {
        m->flags |= MDL_INST_COLOURS_PENDING;
    }
}

void ModelSetTexture(HModel model, uint32_t blit, HGrTexture texture) {
    ED_ASSERT(blit < MDL_BLIT_SLOTS);
    CModelInstance* const m = ModelInstanceOf(model);
    if (m->sets[0])
        m->flags &= ~m->sets[0]->resultFlags;   // those of set 1 were never taken
    for (MdlMaterialSet*& set : m->sets)
        if (set) {
            MdlTexReleaseSet(set);
            set = nullptr;
        }
    HandleCloseSafe(m->textures[blit]);
    m->textures[blit] = texture ? GrTextureDuplicate(texture) : nullptr;
    if (!(m->flags & MDL_INST_RENDERABLE))
        return;
    BuildSets(m);
    ApplyMaterials(m);
}

namespace {

// Rebuilds the main set for a changed key word. An added key also re-applies
// the fixed part colour and the environment transform the new set asks for.
void ChangeKey(HModel model, uint32_t key, bool add) {
    ED_ASSERT(key < 256);
    CModelInstance* const m = ModelInstanceOf(model);
    bool changed = false;
    const uint32_t word = add ? MdlKeyWordAdd(m->keyWord, key, &changed) : MdlKeyWordRemove(m->keyWord, key, &changed);
    if (!(m->flags & MDL_INST_RENDERABLE) || !changed)
        return;
    m->keyWord = word;
    MdlTexBuildSet(m->geometry, int32_t(word), m->textures, m->skeleton->skeleton.textureAnimCount, &m->sets[0],
                   &m->flags);
    ApplyConstants(m);
    if (add && (m->flags & MDL_INST_FIXED_COLOURS))
        ModelSetVectorSlot(model, 0, m->vectors[0]);
    if (add && (m->flags & MDL_SET_ENV_TRANSFORM))
        SetEnvironmentTransform(m);
    ApplyMaterials(m);
}

}  // namespace

void ModelAddMaterialKey(HModel model, uint32_t key) { ChangeKey(model, key, true); }

void ModelRemoveMaterialKey(HModel model, uint32_t key) { ChangeKey(model, key, false); }

uint32_t ModelMaterialsReady(HModel model) {
    const CModelInstance* const m = ModelInstanceOf(model);
    if (MdlTexDeferCount() != 0)
        return 1;
    if (!(m->flags & MDL_INST_RENDERABLE))
        return 1;
    uint32_t ready = 1;
    for (uint32_t material : PartMaterials(m)) {
        const HGrMaterial h = m->sets[0]->materials[material];
        ED_ASSERT(h != nullptr);
        ready &= GrMaterialIsReady(h);
    }
    return ready;
}

uint32_t ModelInstanceCount() { return g_instances; }

std::vector<uint32_t> ModelPartMaterials(const CModelInstance* m) {
    const ModelGeometry& geo = m->geometry->geometry;
    std::vector<uint32_t> out;
    if (!(m->flags & MDL_INST_RENDERABLE))
        return out;
    for (const ModelGeoset& set : geo.geosets)
        out.push_back(set.material);
    for (uint32_t e = 0; e < m->clouds.size(); ++e)
        out.push_back(ModelGet32(geo.emitters + 88 * e + 8));
    for (uint32_t i = 0; i < m->cloth.size(); ++i)
        out.push_back(ModelGet32(geo.cloth[i] + 8));
    for (uint32_t i = 0; i < m->bolts.size(); ++i)
        out.push_back(ModelGet32(geo.lightning + 48 * i + 4));
    for (uint32_t i = 0; i < m->streaks.size(); ++i)
        out.push_back(ModelGet32(geo.streaks + 16 * i + 4));
    return out;
}
