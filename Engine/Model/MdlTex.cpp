// MdlTex: model textures and material sets (see MdlTex.h).
#include "Engine/Model/MdlTex.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexCube.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlEffect.h"
#include "Engine/Model/MdlProgramData.h"

namespace {

// Solid colours of the shared textures, as ARGB words.
enum : uint32_t {
    kTransparentBlack = 0x00000000,
    kGrey160 = 0xFFA0A0A0,
    kGrey200 = 0xFFC8C8C8,
    kDarkGreen = 0xFF003000,
    kDarkRed = 0xFF300000,
    kWhite = 0xFFFFFFFF,
    // In kBlack153, kRed96, kGreen96 and kBlue96 the number is the alpha (0x99 is 153, 0x60 is
    // 96), while in the greys above it is the colour level (0xA0 is 160) at full alpha.
    kBlack153 = 0x99000000,
    kRed96 = 0x60FF0000,
    kGreen96 = 0x6000FF00,
    kBlue96 = 0x600000FF,
    kRed = 0xFFFF0000,
    kGreen = 0xFF00FF00,
};

// Shared solid textures and the materials over them, made together by BuildDefaults on first need
// and closed together by MdlTexFreeDefaults. The built flag stands for all the handles, so code
// that reads one must have run BuildDefaults before.
struct Defaults {
    bool built = false;
    HGrTexture transparentBlack = nullptr, grey160 = nullptr, grey200 = nullptr, darkGreen = nullptr,
               darkRed = nullptr, white = nullptr, black153 = nullptr, red96 = nullptr, green96 = nullptr,
               blue96 = nullptr, red = nullptr, green = nullptr;
    HGrMaterial redMaterial = nullptr, greenMaterial = nullptr, whiteMaterial = nullptr, whiteMarked = nullptr,
                missingEffect = nullptr, op7Black = nullptr, op7Grey160 = nullptr, op7Grey200 = nullptr,
                flat = nullptr;
    HGrMaterialProgram sharedProgram = nullptr;
};

Defaults g_defaults;
// Sets without references, in the order of their release: MdlTexReleaseSet appends with the
// current clock as stamp, so the front is the oldest and MdlTexTick can stop at the first set that
// is too young.
std::list<MdlMaterialSet*> g_idle;
// The sum of the units given to MdlTexTick, against which the age of idle sets is measured; it
// returns to 0 when it overflows.
int32_t g_clock = 0;
// Nonzero changes how MdlTexCreateMaterial treats stage and material flags and picks the Half
// descriptors in BuildProgrammable, so a material depends on the value at the time it was built.
int32_t g_textureSetting = 0;
// Nesting depth of ModelDeferTextureLoads; MdlTexBuildSet sets creation bit 2 only while this is
// exactly 0.
int32_t g_deferCount = 0;

HGrTexture Solid(uint32_t argb) { return GrBuildSolidTexture(&argb); }

// Goes through MdlTexCreateMaterial, so the texture setting applies to the shared materials too.
// The count of 1 keeps that function off its no-stages path, which calls BuildDefaults again.
HGrMaterial OneTexture(HGrTexture texture, uint32_t op, uint32_t stageFlags, uint32_t materialFlags) {
    const int32_t slot = 0;
    const uint32_t key = 0;
    return MdlTexCreateMaterial(1, &texture, &op, &stageFlags, &slot, &key, materialFlags, 0);
}

void BuildDefaults() {
    Defaults& d = g_defaults;
    if (d.built)
        return;
    // Set before the work, so a nested call during the build returns at once instead of starting
    // over.
    d.built = true;
    d.transparentBlack = Solid(kTransparentBlack);
    d.grey160 = Solid(kGrey160);
    d.grey200 = Solid(kGrey200);
    d.darkGreen = Solid(kDarkGreen);
    d.darkRed = Solid(kDarkRed);
    d.white = Solid(kWhite);
    d.black153 = Solid(kBlack153);
    d.red96 = Solid(kRed96);
    d.green96 = Solid(kGreen96);
    d.blue96 = Solid(kBlue96);
    d.red = Solid(kRed);
    d.green = Solid(kGreen);
    // The materials come after the textures because they take the handles made above.
    d.redMaterial = OneTexture(d.red, 0, 0, 128);
    d.greenMaterial = OneTexture(d.green, 0, 0, 128);
    d.whiteMaterial = OneTexture(d.white, 0, 0, 128);
    d.whiteMarked = OneTexture(d.white, 0, 0x400000, 128);
    d.missingEffect = OneTexture(d.white, 0, 0x400062, 128);
    d.op7Black = OneTexture(d.transparentBlack, 7, 0, 128);
    d.op7Grey160 = OneTexture(d.grey160, 7, 0, 128);
    d.op7Grey200 = OneTexture(d.grey200, 7, 0, 128);
    d.flat = OneTexture(d.white, 7, 26, 0);
    d.sharedProgram = GrMaterialProgramCreate(0, g_mdlSharedProgram.size, g_mdlSharedProgram.bytes,
                                              MDL_SHARED_PROGRAM_NAMES, g_mdlSharedProgramNames);
}

// Clears the handle after closing, so a second pass over the same field meets null rather than a
// closed handle. Callers pass fields that may never have been filled.
void Close(HHandle& handle) {
    HandleCloseSafe(handle);
    handle = nullptr;
}

// Loads texture index of the geometry's table (once) with flags.
HGrTexture LoadTexture(ModelCachedGeometry* g, uint32_t index, bool cube, uint32_t flags) {
    // The index is not checked here: LoadStage compares it, and index + 1 for a paired texture,
    // with the name count first.
    char16_t path[MDL_PATH_CHARS];
    if (!MdlTexPath(g, g->geometry.textureNames.strings[index], path))
        return nullptr;
    return cube ? GrTextureCubeLoad(path, flags) : GrTextureLoad(path, flags);
}

// Sizes the texture table to the name count, with null for names not loaded yet. When the sizes
// already agree nothing changes, so loaded handles stay.
void EnsureTable(ModelCachedGeometry* g) {
    if (g->tex.textures.size() != g->geometry.textureNames.count)
        g->tex.textures.resize(g->geometry.textureNames.count, nullptr);
}

// The first successful load fixes the texture's flags; later stages naming the same index share it
// whatever flags they pass. A failed load leaves null and is tried again at the next call.
void LoadGeometryTexture(ModelCachedGeometry* g, uint32_t index, bool cube, uint32_t flags) {
    EnsureTable(g);
    if (!g->tex.textures[index])
        g->tex.textures[index] = LoadTexture(g, index, cube, flags);
}

// A stage's need for textures (step 1 and 2 of loading).
void LoadStage(ModelCachedGeometry* g, const ModelStage& stage, uint32_t baseFlags, HGrTexture blits[],
               uint32_t modelFlags, bool table1) {
    // The low 7 bits of textureIndex are the name index and bit 0x80 marks a cube texture, so 0x83
    // is cube texture 3. The low 5 bits of blit are the slot; a value of MDL_BLIT_SLOTS or more
    // means an ordinary texture from the geometry's table.
    const uint32_t count = g->geometry.textureNames.count;
    const uint32_t index = stage.textureIndex & 0x7F;
    if (index >= count)
        return;
    const bool cube = (stage.textureIndex & 0x80) != 0;
    const uint32_t slot = stage.blit & 0x1F;
    if (slot >= MDL_BLIT_SLOTS) {
        LoadGeometryTexture(g, index, cube, table1 ? baseFlags : 0);
        return;
    }
    // A texture already in the slot, from the caller or from an earlier stage, wins, and no
    // default is loaded for it.
    if (blits[slot])
        return;
    if (modelFlags & 0x1)
        return;
    MdlTexGeometry& t = g->tex;
    // The default is kept on the geometry and shared by its models, so the flags of the first
    // model that needs it decide how it is loaded.
    if (!t.defaults[slot]) {
        const uint32_t flags = baseFlags | (cube ? 0 : 0x40) | (modelFlags & 0x80 ? 0x80 : 0);
        t.defaults[slot] = LoadTexture(g, index, cube, flags);
    }
    // A paired slot uses two neighbouring names: the stage's own and the one after it. The bound
    // keeps a stage on the last name from reading past the table.
    if ((stage.blit & MDL_BLIT_PAIRED) && !t.paired[slot] && index + 1 < count)
        t.paired[slot] = LoadTexture(g, index + 1, false, 0);
    // The caller's array gets its own duplicate, while the geometry keeps its handle until
    // MdlTexFreeGeometry.
    if (t.defaults[slot])
        blits[slot] = GrTextureDuplicate(t.defaults[slot]);
}

// Takes the set off both lists before deleting it, since the idle list and the geometry hold plain
// pointers. The materials and blit textures are the set's own handles and are closed with it.
void FreeSet(MdlMaterialSet* set) {
    if (set->idle) {
        g_idle.erase(set->idleLink);
        set->idle = false;
    }
    set->geometry->tex.sets.remove(set);
    for (HGrMaterial& m : set->materials)
        Close(m);
    for (HGrTexture& t : set->blits)
        Close(t);
    delete set;
}

// Compares handle values, not contents. The set stores duplicates, so a match relies on
// GrTextureDuplicate returning the same handle value as its source.
bool SameBlits(const MdlMaterialSet* set, const HGrTexture blits[]) {
    for (uint32_t i = 0; i < MDL_BLIT_SLOTS; ++i)
        if (set->blits[i] != blits[i])
            return false;
    return true;
}

// The effect set follows from whether the geometry came from a loose file; CreateSet stores it so
// that lookups and animated values use the same one.
const MdlEffectSet* EffectsOf(const ModelCachedGeometry* g) {
    return ModelEffectsGetSet((g->geometry.flags & MDL_GEO_LOOSE_FILE) != 0);
}

// The stages of a table-1 material gathered for a build.
struct Stages {
    // The textures here are borrowed from the geometry, the caller's blits or the defaults, so
    // nothing closes them when the build ends.
    uint32_t count = 0;
    HGrTexture textures[MDL_MAX_STAGES] = {};
    uint32_t ops[MDL_MAX_STAGES] = {};
    uint32_t flags[MDL_MAX_STAGES] = {};
    int32_t slots[MDL_MAX_STAGES] = {};
    uint32_t keys[MDL_MAX_STAGES] = {};
};

void GatherStages(ModelCachedGeometry* g, const ModelMaterial& m, const HGrTexture blits[], Stages* s) {
    // BuildExtraStage writes one more stage after the gathered ones, so the arrays must hold at
    // least 16 when a material has the full 15.
    ED_ASSERT(m.stageCount <= 15);
    s->count = m.stageCount;
    for (uint32_t i = 0; i < m.stageCount; ++i) {
        const ModelStage& st = g->geometry.stages1[m.firstStage + i];
        // MdlTexStageTexture substitutes a shared dark red or white texture for one it can't give,
        // so the builders need no null checks.
        s->textures[i] = MdlTexStageTexture(g, st.textureIndex, st.blit, blits);
        s->ops[i] = st.op;
        s->flags[i] = st.flags;
        s->slots[i] = st.slot;
        s->keys[i] = st.key;
    }
}

// Device capabilities (state 18) the programmable builder reads.
constexpr uint32_t kCapProgramsUsable = 0x80;
constexpr uint32_t kCapShaders = 0x1000;
// Material flags of a material on the shared program.
constexpr uint32_t kSharedProgramFlags = 0x1800000;
// Frame-buffer blends of a program pass: opaque, and laid over by alpha.
constexpr uint32_t kPassOpaque = 0;
constexpr uint32_t kPassAlpha = 7;
// The layer op of a stage material's first stage that lays it over by its
// alpha (the first op is the material's frame-buffer blend).
constexpr uint32_t kLayerOverByAlpha = 7;
// Engine stage flags: how a stage combines with its source, and the sources.
constexpr uint32_t kLayerAdd = 0x01;
constexpr uint32_t kLayerModulate = 0x02;
constexpr uint32_t kLayerModulate2x = 0x04;
constexpr uint32_t kLayerConstantAlpha = 0x10;
constexpr uint32_t kLayerVertexAlpha = 0x40;
constexpr uint32_t kLayerTextureAlpha = 0x100000;

// A material of one program pass over the first n stages.
HGrMaterial FromProgram(const Stages& s, uint32_t n, HGrMaterialProgram program, uint32_t blend,
                        uint32_t materialFlags, uint32_t kind) {
    // Only the first n stages are used, which may be fewer than s.count. The keys are copied
    // because this creation call takes them signed.
    int32_t keys[MDL_MAX_STAGES];
    for (uint32_t i = 0; i < n; ++i)
        keys[i] = int32_t(s.keys[i]);
    return GrMaterialCreateFromPrograms(1, &program, nullptr, &n, s.textures, s.flags, s.slots, keys, &blend,
                                        materialFlags, kind);
}

// How a composed program combines a later stage, by its op (see
// MdlProgramData.h): 13 multiplies, 14 multiplies doubled, 3 adds, 7 lays
// the stage over by its alpha; any other op multiplies.
uint32_t CombineClass(uint32_t op) {
    // The result is a digit from 0 to 3, which Composed strings together in base 4 to find the
    // program.
    switch (op) {
    case 14:
        return 1;
    case 3:
        return 2;
    case 7:
        return 3;
    default:
        return 0;
    }
}

// The composed program of the first n (1..4) stages as a material, kept
// only when the device accepts it.
HGrMaterial Composed(const Stages& s, uint32_t n, uint32_t blend, uint32_t materialFlags, uint32_t kind) {
    // The programs lie in blocks by stage count: 1 for one stage, then 4, 16 and 64, starting at
    // 0, 1, 5 and 21. Within a block the classes of the later stages are base-4 digits, and the
    // first stage has none. Three stages with later ops 14 and 3 give index 1 * 4 + 2 = 6 and
    // first 5, so entry 11.
    uint32_t index = 0;
    for (uint32_t i = 1; i < n; ++i)
        index = index * 4 + CombineClass(s.ops[i]);
    uint32_t first = 0;
    for (uint32_t k = 1; k < n; ++k)
        first = first * 4 + 1;
    const MdlProgramBlob& blob = g_mdlComposed[first + index];
    HGrMaterialProgram program = GrMaterialProgramCreate(0, blob.size, blob.bytes, 0, nullptr);
    if (!program)
        return nullptr;
    HGrMaterial material = FromProgram(s, n, program, blend, materialFlags, kind);
    // Closed whether or not the material was made; the material has to hold the program by itself
    // from here on.
    HandleClose(program);
    // A material the device refuses is closed and becomes null, which tells the caller to try its
    // next way of building.
    if (material && !GrDevicePrepareMaterial(nullptr, material))
        Close(material);
    return material;
}

// The programmable builder (material kind k; inChain: called from the
// translucent chain). Null when it gives no material.
HGrMaterial BuildProgrammable(const Stages& s, uint32_t kind, bool inChain, uint32_t materialFlags) {
    // Three routes in order: the shared program for two stages when both capabilities are present,
    // ready-made material data when there are shaders but not usable programs, and a composed
    // program for the rest. Kind 2 outside the translucent chain is drawn opaque; other cases are
    // laid over by alpha.
    const uint32_t n = s.count;
    const uint32_t caps = GrDeviceGetState(nullptr, GR_STATE_CAPS);
    const bool plainKind2 = kind == 2 && !inChain;
    if ((caps & kCapShaders) && (caps & kCapProgramsUsable) && n == 2)
        return FromProgram(s, 2, g_defaults.sharedProgram, plainKind2 ? kPassOpaque : kPassAlpha,
                           materialFlags | kSharedProgramFlags, kind);
    // A descriptor exists here for two stages, and for three when the last op is 14 and the
    // texture setting is on. Other materials leave desc null and go on to Composed.
    if ((caps & kCapShaders) && !(caps & kCapProgramsUsable)) {
        const bool half = g_textureSetting != 0;
        const MdlProgramBlob* desc = nullptr;
        if (n == 2 && plainKind2)
            desc = half ? &g_mdlDesc_modulate2Half : &g_mdlDesc_modulate2;
        else if (n == 2)
            desc = half ? &g_mdlDesc_blend2Half : &g_mdlDesc_blend2;
        else if (n == 3 && s.ops[2] == 14 && half)
            desc = &g_mdlDesc_gloss3;
        if (desc)
            return GrMaterialCreateFromData(desc->size, desc->bytes, n, s.textures, n, s.keys, materialFlags);
    }
    // With fewer than two stages there is nothing to combine, so null sends the caller to its own
    // fallback.
    if (n < 2)
        return nullptr;
    // The composed table ends at four stages, so a longer material passes its first four; a larger
    // n would index past the table.
    return Composed(s, n < 4 ? n : 4, plainKind2 ? kPassOpaque : kPassAlpha, materialFlags, kind);
}

// The programmable builder for a material whose shader kind asks for it.
HGrMaterial TryProgrammable(const ModelMaterial& m, const Stages& s, uint32_t kind, bool inChain,
                            uint32_t materialFlags) {
    // Kind 0 declines the programmable route; 1 and 2 are treated alike.
    ED_ASSERT(m.shaderKind < 3);
    if (m.shaderKind == 0)
        return nullptr;
    return BuildProgrammable(s, kind, inChain, materialFlags);
}

// The generic builder of a table-1 material.
HGrMaterial BuildGeneric(ModelCachedGeometry* g, const ModelMaterial& m, int32_t key, const HGrTexture blits[],
                         uint32_t transformCount, uint32_t creationFlags, const MdlEffectSet* effects,
                         uint32_t* resultFlags) {
    // The material's own stages are the starting point; with a key, the effect lookup may rewrite
    // the arrays and the count in place before either builder reads them.
    Stages s;
    GatherStages(g, m, blits, &s);
    // Key 0 means no effect. Materials of kind 11 and those whose first op is 3 keep their own
    // stages under any key.
    if (key != 0 && m.kind != 11 && !(s.count > 0 && s.ops[0] == 3)) {
        if (!ModelEffectsLookup(effects, uint32_t(key), transformCount, s.textures, s.ops, s.flags, s.slots,
                                s.keys, &s.count, resultFlags)) {
            LogMsg(LOG_LEVEL_WARNING, "no effect found for 0x%x", uint32_t(key));
            // A duplicate handle of the shared material, so FreeSet can close it like the others.
            return MdlTexMissingEffectMaterial();
        }
    }
    const uint32_t flags = creationFlags | m.flags;
    if (HGrMaterial material = TryProgrammable(m, s, m.kind, false, flags))
        return material;
    return MdlTexCreateMaterial(s.count, s.textures, s.ops, s.flags, s.slots, s.keys, flags, m.kind);
}

// The translucent chain: the programmable builder, the one-pass and the
// two-stage program builders, the plain builder (every stage op 3 without
// flags 0x07), then the generic builder without a key.
HGrMaterial BuildTranslucent(ModelCachedGeometry* g, const ModelMaterial& m, const HGrTexture blits[],
                             uint32_t transformCount, uint32_t creationFlags, const MdlEffectSet* effects,
                             uint32_t* resultFlags) {
    Stages s;
    GatherStages(g, m, blits, &s);
    const uint32_t materialFlags = creationFlags | m.flags;
    if (HGrMaterial material = TryProgrammable(m, s, 15, true, materialFlags))
        return material;
    // 99 matches none of the ops tested below, so a material without stages falls through to the
    // generic builder, where MdlTexCreateMaterial gives it a white stage.
    const uint32_t first = s.count > 0 ? s.ops[0] : 99;
    bool onePass = s.count >= 1 && s.count <= 4 &&
                   (first == 0 || first == 1 || first == 2 || first == 7 || first == 8);
    // One pass can hold later stages that multiply (13) or multiply doubled (14); a single other
    // op rules it out.
    for (uint32_t i = 1; i < s.count && onePass; ++i)
        onePass = s.ops[i] == 13 || s.ops[i] == 14;
    if (onePass) {
        if (HGrMaterial material = Composed(s, s.count, kPassAlpha, materialFlags, m.kind))
            return material;
        // A device that draws no programs (the Direct3D 9 back end draws
        // program passes of no kind) gets the same pass from texture stages:
        // the first stage's op is the frame-buffer blend of a stage
        // material, so an opaque first stage (0, 1, 2) becomes one laid over
        // by its alpha (7), as the program's pass is, its alpha the texture's
        // times the part colour's (constant alpha, modulated: the 0x12 of
        // the plain builder below; the lit vertex alpha is always 1). The
        // generic builder would draw it opaque at every alpha. A first stage
        // that adds or doubles, or a stage that blends by the texture's
        // alpha (which excludes constant sources), keeps the generic build.
        bool textureAlpha = false;
        for (uint32_t i = 0; i < s.count; ++i)
            textureAlpha |= (s.flags[i] & kLayerTextureAlpha) != 0;
        const uint32_t combine = s.flags[0] & (kLayerAdd | kLayerModulate | kLayerModulate2x);
        // The combine test accepts plain or modulated colour. If it fails, control passes the two
        // tests below, which these ops can't meet, and ends in the generic builder.
        if (first <= 2 && !textureAlpha && (combine == 0 || combine == kLayerModulate)) {
            s.ops[0] = kLayerOverByAlpha;
            // Vertex alpha gives way to constant alpha: flags 0x42 become 0x12. Bits outside the
            // two named groups are kept, and later stages stay as they are.
            s.flags[0] = (s.flags[0] & ~kLayerVertexAlpha) | kLayerModulate | kLayerConstantAlpha;
            return MdlTexCreateMaterial(s.count, s.textures, s.ops, s.flags, s.slots, s.keys, materialFlags, m.kind);
        }
    }
    // CombineClass has no case for op 5 and treats it as a multiply, so this pair uses entry 1 of
    // the composed table.
    if (s.count == 2 && s.ops[0] == 0 && s.ops[1] == 5 && (s.flags[1] & 0x22) == 0x22)
        if (HGrMaterial material = Composed(s, 2, kPassAlpha, materialFlags, m.kind))
            return material;
    // Starts false for a material without stages; otherwise one stage with another op, or with an
    // add or modulate bit (0x07), is enough to rule the plain builder out.
    bool allOp3 = s.count > 0;
    for (uint32_t i = 0; i < s.count; ++i)
        if (s.ops[i] != 3 || (s.flags[i] & 0x07))
            allOp3 = false;
    if (allOp3) {
        // Op 4 replaces 3, and 0x12 adds modulate and constant alpha, so the part's alpha scales
        // the layer. The kind becomes 11, or 15 when it was 11 already.
        for (uint32_t i = 0; i < s.count; ++i) {
            s.ops[i] = 4;
            s.flags[i] |= 0x12;
        }
        return MdlTexCreateMaterial(s.count, s.textures, s.ops, s.flags, s.slots, s.keys, creationFlags | m.flags,
                                    m.kind == 11 ? 15 : 11);
    }
    // Key 0 makes the generic builder skip the effect lookup and use the stages as the file gives
    // them.
    return BuildGeneric(g, m, 0, blits, transformCount, creationFlags, effects, resultFlags);
}

// The extra-stage builder (key word 2).
HGrMaterial BuildExtraStage(ModelCachedGeometry* g, const ModelMaterial& m, const HGrTexture blits[],
                            uint32_t creationFlags) {
    BuildDefaults();
    Stages s;
    GatherStages(g, m, blits, &s);
    const uint32_t flags = creationFlags | m.flags | 0x10;
    const bool firstReplaces = s.count > 0 && s.ops[0] == 0;
    // The added stage uses the transparent black texture with op 1. Its slot of -1 reaches
    // GrMaterialCreate as 0xFFFFFFFF after the cast in MdlTexCreateMaterial.
    s.textures[s.count] = g_defaults.transparentBlack;
    s.ops[s.count] = 1;
    s.flags[s.count] = 0;
    s.slots[s.count] = -1;
    s.keys[s.count] = 0;
    ++s.count;
    // The count already includes the added stage, so a material of one stage arrives as two and
    // can take the two-stage routes.
    if (HGrMaterial material = TryProgrammable(m, s, m.kind, false, flags))
        return material;
    // When the first op is 0, the result is a single white stage with the first stage's op, flags,
    // slot and key; the other stages, the added one included, are left out.
    if (firstReplaces) {
        HGrTexture white = g_defaults.white;
        return MdlTexCreateMaterial(1, &white, s.ops, s.flags, s.slots, s.keys, flags, 0);
    }
    return MdlTexCreateMaterial(s.count, s.textures, s.ops, s.flags, s.slots, s.keys, flags, 0);
}

// The animated values of a table-2 material under an effect entry (kind-4
// parameters), or its own run without one.
void AnimatedValues(MdlMaterialSet* set, ModelCachedGeometry* g, const ModelMaterial& w, const uint8_t* entry,
                    bool ownRunWithoutEntry, bool dropOutOfRange) {
    // Appends the material's indices into the geometry's constants to set->values and records them
    // as a half-open range. The range is recorded even when empty, so range positions keep in step
    // with material positions.
    const uint32_t count = uint32_t(g->geometry.constants.size());
    const uint32_t first = uint32_t(set->values.size());
    if (entry) {
        std::vector<uint32_t> params;
        ModelEffectsAnimatedValues(set->effects, entry, &params);
        for (uint32_t p : params) {
            // Effect parameters count from the material's first constant. The sum is 64 bits wide
            // so that a large parameter can't wrap round to a small index that passes the check.
            const uint64_t index = uint64_t(p) + w.firstConstant;
            if (index < count)
                set->values.push_back(uint32_t(index));
            else if (!dropOutOfRange)
                set->values.push_back(0);
        }
    } else if (ownRunWithoutEntry) {
        // Without an effect entry, the material's own run from firstConstant up to but not
        // including endConstant is taken as it stands.
        for (uint32_t i = w.firstConstant; i < w.endConstant; ++i)
            set->values.push_back(i);
    }
    set->rangeFirst.push_back(first);
    set->rangeEnd.push_back(uint32_t(set->values.size()));
}

// A table-1 material of the mip-level display: its stages over the
// mip-level textures, stage flags with 0x10000.
HGrMaterial BuildMipLevels(ModelCachedGeometry* g, const ModelMaterial& m, uint32_t creationFlags) {
    // The blits are given as empty, because the loop below replaces the gathered textures anyway;
    // the ops, flags, slots and keys are what is kept.
    Stages s;
    const HGrTexture none[MDL_BLIT_SLOTS] = {};
    GatherStages(g, m, none, &s);
    for (uint32_t i = 0; i < s.count; ++i) {
        s.textures[i] = MdlTexMipLevelTexture(g, g->geometry.stages1[m.firstStage + i].textureIndex & 0x7F);
        s.flags[i] |= 0x10000;
    }
    return MdlTexCreateMaterial(s.count, s.textures, s.ops, s.flags, s.slots, s.keys, creationFlags, 0);
}

// Builds one material for each entry of the geometry, table 1 first and table 2 after it, in the
// geometry's order. The set returns without a reference and in no list; MdlTexBuildSet adds both.
MdlMaterialSet* CreateSet(ModelCachedGeometry* g, int32_t key, const HGrTexture blits[], uint32_t transformCount,
                          uint32_t creationFlags) {
    BuildDefaults();
    const ModelGeometry& geo = g->geometry;
    auto* set = new MdlMaterialSet();
    set->geometry = g;
    set->key = key;
    set->creationFlags = creationFlags;
    set->effects = EffectsOf(g);
    // The set keeps its own duplicates, so the textures outlive the caller's handles and SameBlits
    // can compare against them later.
    for (uint32_t i = 0; i < MDL_BLIT_SLOTS; ++i)
        set->blits[i] = blits[i] ? GrTextureDuplicate(blits[i]) : nullptr;
    const uint32_t count1 = geo.materialCount1;
    const uint32_t count2 = geo.materialCount2;
    set->materials.assign(count1 + count2, nullptr);
    // Indexed from the first table-2 material, unlike materials, which is indexed over both
    // tables.
    set->effectEntries.assign(count2, nullptr);
    for (uint32_t i = 0; i < count1 + count2; ++i) {
        const ModelMaterial& m = geo.materials[i];
        HGrMaterial material = nullptr;
        if (key == MDL_KEY_MIP_DISPLAY && i < count1 && m.stageCount > 0) {
            material = BuildMipLevels(g, m, creationFlags);
        } else if (key == MDL_KEY_MIP_DISPLAY && i >= count1) {
            // No animated values: the display's sets keep no value ranges.
            material = ModelEffectsBuildMipFileMaterial(g, i, 0, creationFlags);
        } else if (key == MDL_KEY_FLAT_DISPLAY || key == MDL_KEY_MIP_DISPLAY) {
            // The flat display, and a table-1 material of the mip-level
            // display without stages.
            material = HandleDuplicate(g_defaults.flat);
        } else if (i < count1) {
            // The two special keys pick their own builders; any other value, 0 included, is
            // treated as an effect key.
            if (key == MDL_KEY_TRANSLUCENT)
                material = BuildTranslucent(g, m, blits, transformCount, creationFlags, set->effects,
                                            &set->resultFlags);
            else if (key == MDL_KEY_EXTRA_STAGE)
                material = BuildExtraStage(g, m, blits, creationFlags);
            else
                material = BuildGeneric(g, m, key, blits, transformCount, creationFlags, set->effects,
                                        &set->resultFlags);
            // Table-1 materials have no animated values, but they still record an empty range so
            // that material i finds its range at position i.
            set->rangeFirst.push_back(uint32_t(set->values.size()));
            set->rangeEnd.push_back(uint32_t(set->values.size()));
        } else {
            const uint32_t w = i - count1;
            const uint8_t* entry = nullptr;
            material = ModelEffectsBuildFileMaterial(g, i, 0, blits, creationFlags, key, set->effects, &entry);
            set->effectEntries[w] = entry;
            // Translucent sets take the effect entry's values and drop indices out of range.
            // Extra-stage sets record an empty range. Other keys fall back to the material's own
            // run without an entry, and put 0 for an index out of range so that later values keep
            // their places.
            if (key == MDL_KEY_TRANSLUCENT)
                AnimatedValues(set, g, m, entry, false, true);
            else if (key == MDL_KEY_EXTRA_STAGE)
                AnimatedValues(set, g, m, nullptr, false, true);
            else
                AnimatedValues(set, g, m, entry, true, false);
        }
        // Every branch must give a material, since the set has no way to mark one as absent.
        ED_ASSERT(material != nullptr);
        set->materials[i] = material;
    }
    if (key == MDL_KEY_TRANSLUCENT)
        set->resultFlags |= MDL_SET_TRANSLUCENT;
    else if (key != MDL_KEY_EXTRA_STAGE && key != MDL_KEY_FLAT_DISPLAY && key != MDL_KEY_MIP_DISPLAY &&
             count2 > 0) {
        // Looked up for ordinary keys, and only when the geometry has table-2 materials. A key the
        // effect set doesn't know leaves the flag clear.
        uint32_t entryFlags = 0;
        if (ModelEffectsKeyFlags(set->effects, uint32_t(key), &entryFlags) && (entryFlags & 1))
            set->resultFlags |= MDL_SET_FIXED_COLOURS;
    }
    return set;
}

}  // namespace

// A key word packs up to four keys of one byte, the largest in the lowest byte, with 0 for an
// empty place. Adding 4 to 0x00000305 (keys 5, 3) gives 0x00030405. If the word is full the
// smallest falls out: 6 added to 0x03050709 gives 0x05060709.
uint32_t MdlKeyWordAdd(uint32_t word, uint32_t key, bool* changed) {
    ED_ASSERT(key < 256);
    *changed = false;
    uint8_t keys[4];
    for (uint32_t i = 0; i < 4; ++i)
        keys[i] = uint8_t(word >> (8 * i));
    // 0 marks an empty place, so it can't be a key.
    if (key == 0)
        return word;
    // A key already present leaves the word as it is and changed false, so the caller can skip a
    // rebuild.
    for (uint8_t k : keys)
        if (k == key)
            return word;
    uint32_t at = 0;
    while (at < 4 && keys[at] > key)
        ++at;
    if (at == 4)
        return word;   // smaller than four present keys: it would fall out at once
    // Moves from the far end down, so that no key is overwritten before it is copied.
    for (uint32_t i = 3; i > at; --i)
        keys[i] = keys[i - 1];
    keys[at] = uint8_t(key);
    *changed = true;
    return uint32_t(keys[0]) | uint32_t(keys[1]) << 8 | uint32_t(keys[2]) << 16 | uint32_t(keys[3]) << 24;
}

// Closes the gap by moving the smaller keys down and puts 0 in the last place, which keeps the
// order: removing 4 from 0x00030405 gives 0x00000305. A key that MdlKeyWordAdd pushed out earlier
// doesn't come back.
uint32_t MdlKeyWordRemove(uint32_t word, uint32_t key, bool* changed) {
    ED_ASSERT(key < 256);
    *changed = false;
    uint8_t keys[4];
    for (uint32_t i = 0; i < 4; ++i)
        keys[i] = uint8_t(word >> (8 * i));
    uint32_t at = 0;
    // The test for key 0 keeps the search from matching an empty place, so removing 0 changes
    // nothing.
    while (at < 4 && (keys[at] != key || key == 0))
        ++at;
    if (at == 4)
        return word;
    for (uint32_t i = at; i < 3; ++i)
        keys[i] = keys[i + 1];
    keys[3] = 0;
    *changed = true;
    return uint32_t(keys[0]) | uint32_t(keys[1]) << 8 | uint32_t(keys[2]) << 16 | uint32_t(keys[3]) << 24;
}

// Writes the resolved path to out, which must hold MDL_PATH_CHARS characters. On false, the caller
// must not use it.
bool MdlTexPath(const ModelCachedGeometry* g, const char16_t* name, char16_t* out) {
    // A combined geometry (no name of its own) holds names its pieces
    // already resolved: archive names, or paths made whole with the
    // pieces' folders.
    if (g->name.empty()) {
        if (name[0] == 0)
            return false;
        StrCopyW(out, name, MDL_PATH_CHARS);
    } else if (!ModelResolveInnerName(g->name.c_str(), name, "texture", out)) {
        return false;
    }
    // A path for which FileNameToId gives an id keeps its case; the others are lowercased.
    if (FileNameToId(out) == 0)
        StrLowerW(out, MDL_PATH_CHARS);
    return true;
}

// Fills the geometry's texture table and the empty slots of blits; slots already filled are left
// alone. Run it before the sets are built, since the builders read the table and load nothing
// themselves except for the mip-level display.
void MdlTexLoadTextures(ModelCachedGeometry* g, HGrTexture blits[], uint32_t modelFlags) {
    const ModelGeometry& geo = g->geometry;
    EnsureTable(g);
    for (uint32_t i = 0; i < geo.materialCount1; ++i) {
        const ModelMaterial& m = geo.materials[i];
        // Table 1 is walked first, so where both tables name the same texture, its flags are the
        // ones used for loading.
        const uint32_t base = (m.flags2 & 0x08) ? 0x20 : 0;
        for (uint32_t s = 0; s < m.stageCount; ++s)
            LoadStage(g, geo.stages1[m.firstStage + s], base, blits, modelFlags, true);
    }
    for (const ModelStage& stage : geo.stages2)
        LoadStage(g, stage, 0, blits, modelFlags, false);
}

// Returns a borrowed handle that the caller must not close. An index out of range gives dark red
// even when the blit slot is filled; otherwise a filled slot wins over the geometry's own texture,
// and white is the last resort.
HGrTexture MdlTexStageTexture(ModelCachedGeometry* g, uint32_t textureIndex, uint32_t blit, const HGrTexture blits[]) {
    BuildDefaults();
    const uint32_t index = textureIndex & 0x7F;
    if (index >= g->geometry.textureNames.count)
        return g_defaults.darkRed;
    const uint32_t slot = blit & 0x1F;
    if (slot < MDL_BLIT_SLOTS && blits[slot])
        return blits[slot];
    EnsureTable(g);
    if (!g->tex.textures[index]) {
        // A name refused when it was loaded (outside data: logged there) or
        // a blit stage whose default was never loaded: the stage draws
        // white rather than giving the engine a texture that does not exist.
        if (!g->tex.whiteLogged) {
            g->tex.whiteLogged = true;
            char16_t shown[MDL_PATH_CHARS];
            ModelDisplayName(g->name.c_str(), shown);
            LogMsg(LOG_LEVEL_ERROR, "Model: '%S' has no texture %u for a stage; it is drawn white", shown, index);
        }
        return g_defaults.white;
    }
    return g->tex.textures[index];
}

// The builders that work from texture stages end here, so the texture setting is applied in one
// place. Flags and slots are copied to local arrays, which leaves the caller's untouched.
HGrMaterial MdlTexCreateMaterial(uint32_t count, const HGrTexture* textures, const uint32_t* ops,
                                 const uint32_t* stageFlags, const int32_t* slots, const uint32_t* keys,
                                 uint32_t materialFlags, uint32_t kind) {
    uint32_t flags[MDL_MAX_STAGES];
    uint32_t coords[MDL_MAX_STAGES];
    ED_ASSERT(count <= MDL_MAX_STAGES);
    if (count == 0) {
        // A model file's material without stages (outside data): the engine
        // makes no material of no stages, so it draws as one white stage.
        static bool logged = false;
        if (!logged) {
            logged = true;
            LogMsg(LOG_LEVEL_ERROR, "Model: a material without stages is drawn white");
        }
        BuildDefaults();
        static const uint32_t kOp = 0, kFlags = 0, kKey = 0;
        static const int32_t kSlot = 0;
        // The nested call has a count of 1, so it can't come back to this branch.
        return MdlTexCreateMaterial(1, &g_defaults.white, &kOp, &kFlags, &kSlot, &kKey, materialFlags, kind);
    }
    for (uint32_t i = 0; i < count; ++i) {
        flags[i] = stageFlags[i];
        // With the setting on, a stage that has both 0x02 and 0x20 trades modulate for modulate
        // doubled: 0x32 becomes 0x34.
        if (g_textureSetting != 0 && (flags[i] & 0x22) == 0x22)
            flags[i] = (flags[i] & ~0x02u) | 0x04u;
        coords[i] = uint32_t(slots[i]);
    }
    if (g_textureSetting != 0)
        materialFlags |= 0x2000;
    return GrMaterialCreate(count, textures, ops, flags, coords, keys, materialFlags, kind);
}

// Finds or builds the set for the key, takes a reference and puts it in place of *current, whose
// reference is given up. *flags is both input, for the creation flags, and output, for the set's
// result flags.
uint32_t MdlTexBuildSet(ModelCachedGeometry* g, int32_t key, const HGrTexture blits[], uint32_t transformCount,
                        MdlMaterialSet** current, uint32_t* flags) {
    // The creation flags are part of the match below, so the same key requested while loads are
    // deferred gets a set of its own.
    uint32_t creation = (g_deferCount == 0 && !(*flags & 0x20)) ? 2 : 0;
    if (*flags & 0x40)
        creation |= 0x1000;
    if (*flags & 0x80)
        creation |= 0x100;
    if (*flags & 0x100)
        creation |= 0x800;
    MdlMaterialSet* found = nullptr;
    for (MdlMaterialSet* set : g->tex.sets)
        if (set->key == key && set->creationFlags == creation && SameBlits(set, blits)) {
            found = set;
            break;
        }
    if (found) {
        // An idle set is taken back before its time runs out; off the idle list, MdlTexTick can no
        // longer free it.
        if (found->idle) {
            g_idle.erase(found->idleLink);
            found->idle = false;
        }
    } else {
        found = CreateSet(g, key, blits, transformCount, creation);
        g->tex.sets.push_back(found);
    }
    // The new reference comes before the old one is released, so a model that gets the same set
    // again never drops it to zero. The old result flags are cleared before the new ones go in, so
    // a bit that both sets have survives.
    ++found->refs;
    if (*current) {
        *flags &= ~(*current)->resultFlags;
        MdlTexReleaseSet(*current);
    }
    *flags |= found->resultFlags;
    *current = found;
    return found->resultFlags;
}

// Gives up one reference. The set is not freed at zero but put on the idle list, so that a model
// needing it soon after finds its materials ready.
void MdlTexReleaseSet(MdlMaterialSet* set) {
    ED_ASSERT(set->refs > 0);
    --set->refs;
    std::list<MdlMaterialSet*>& sets = set->geometry->tex.sets;
    // Moving the set to the front lets the search in MdlTexBuildSet meet recently released sets
    // first.
    sets.remove(set);
    sets.push_front(set);
    if (set->refs == 0) {
        set->stamp = g_clock;
        set->idle = true;
        // Appending keeps the list ordered by stamp, and the stored iterator lets the set leave it
        // without a search.
        set->idleLink = g_idle.insert(g_idle.end(), set);
    }
}

void MdlTexTick(int32_t units) {
    // Added as unsigned, because signed overflow is undefined in C++; a sum past the largest
    // int32_t shows as a negative clock.
    g_clock = int32_t(uint32_t(g_clock) + uint32_t(units));
    if (g_clock < 0) {
        // After the restart at 0 the old stamps would lie ahead of the clock and give negative
        // ages, so the idle sets are freed at once instead of lingering.
        g_clock = 0;
        MdlTexFreeIdleSets();
        return;
    }
    // A set goes as soon as its age reaches MDL_SET_IDLE_UNITS. FreeSet takes it off the list,
    // which moves the loop on.
    while (!g_idle.empty() && g_clock - g_idle.front()->stamp >= MDL_SET_IDLE_UNITS)
        FreeSet(g_idle.front());
}

// Sets that a model still refers to are not on this list and stay.
void MdlTexFreeIdleSets() {
    while (!g_idle.empty())
        FreeSet(g_idle.front());
}

// Every set of the geometry must have been released first, because models hold plain pointers to
// the sets; the assertion checks this.
void MdlTexFreeGeometry(ModelCachedGeometry* g) {
    while (!g->tex.sets.empty()) {
        MdlMaterialSet* set = g->tex.sets.front();
        ED_ASSERT(set->refs == 0);
        FreeSet(set);
    }
    // The table keeps its size with null entries, so a later load can fill it again.
    for (HGrTexture& t : g->tex.textures)
        Close(t);
    for (HGrTexture& t : g->tex.mipTextures)
        Close(t);
    g->tex.mipTextures.clear();
    // These handles are not cleared one by one, since the vector is emptied right after.
    for (HGrGeoset& h : g->tex.debugHulls)
        HandleCloseSafe(h);
    g->tex.debugHulls.clear();
    g->tex.debugHullColours.clear();
    g->tex.debugHullsBuilt = false;
    for (uint32_t i = 0; i < MDL_BLIT_SLOTS; ++i) {
        Close(g->tex.defaults[i]);
        Close(g->tex.paired[i]);
    }
}

void MdlTexFreeDefaults() {
    Defaults& d = g_defaults;
    if (!d.built)
        return;
    for (HGrMaterial* m : {&d.redMaterial, &d.greenMaterial, &d.whiteMaterial, &d.whiteMarked, &d.missingEffect,
                           &d.op7Black, &d.op7Grey160, &d.op7Grey200, &d.flat})
        Close(*m);
    for (HGrTexture* t : {&d.transparentBlack, &d.grey160, &d.grey200, &d.darkGreen, &d.darkRed, &d.white,
                          &d.black153, &d.red96, &d.green96, &d.blue96, &d.red, &d.green})
        Close(*t);
    Close(d.sharedProgram);
    // The next BuildDefaults then makes everything anew.
    d.built = false;
}

// The caller owns the duplicate and closes it; the shared handle stays with the defaults.
HGrMaterial MdlTexMissingEffectMaterial() {
    BuildDefaults();
    return HandleDuplicate(g_defaults.missingEffect);
}

// Paints the levels below the top one by overwriting the two end colours of each block, while the
// index bits keep the picture's pattern. Returns how many levels may be used, or 0 for a format
// other than the three handled.
uint32_t MdlTexRecolourMipLevels(uint8_t** image, uint32_t format, const ImgSize& size, uint32_t levelCount) {
    if (format != IMG_FORMAT_DXT1 && format != IMG_FORMAT_DXT3 && format != IMG_FORMAT_DXT5)
        return 0;
    const uint32_t blockBytes = format == IMG_FORMAT_DXT1 ? 8 : 16;
    // 565 colour pairs for red, green and blue, two near shades with the larger value first. Level
    // 1 takes red, level 2 green, and level 3 and beyond blue.
    static const uint16_t kColours[3][2] = {{0xF800, 0xF000}, {0x07E0, 0x07D0}, {0x001F, 0x001E}};
    uint32_t level = 1;
    for (; level < levelCount; ++level) {
        const uint32_t w = std::max(1u, size.width >> level), h = std::max(1u, size.height >> level);
        const uint16_t* c = kColours[std::min(level, 3u) - 1];
        // Blocks cover 4 by 4 texels and partial ones count whole: level 3 of a 64 by 16 image is
        // 8 by 2, which is 2 blocks.
        const uint32_t blocks = std::max(1u, (w + 3) / 4) * std::max(1u, (h + 3) / 4);
        for (uint32_t b = 0; b < blocks; ++b) {
            // In the 16-byte formats the first 8 bytes hold alpha, so the colours start at byte 8;
            // DXT1 has them at the start.
            uint8_t* block = image[level] + size_t(b) * blockBytes + (blockBytes == 16 ? 8 : 0);
            uint16_t first = c[0], second = c[1];
            if (blockBytes == 8) {
                uint16_t c0, c1;
                std::memcpy(&c0, block, 2);
                std::memcpy(&c1, block + 2, 2);
                // The block's mode: four colours when the first is larger.
                if (!(c0 > c1))
                    std::swap(first, second);
            }
            std::memcpy(block, &first, 2);
            std::memcpy(block + 2, &second, 2);
        }
        // Stops after the first level with a side of 1: an 8 by 4 image goes through 4 by 2 and 2
        // by 1 and keeps 3 levels even if the file has 4.
        if (w < 2 || h < 2) {
            ++level;
            break;
        }
    }
    return std::min(level, levelCount);
}

// The image decoder is reached weakly: test programs that stand in for the
// graphics engine need not provide it (the texture then counts as
// unreadable).
extern decltype(GrImageLoadFile) GrImageLoadFile __attribute__((weak));
extern decltype(GrImageFree) GrImageFree __attribute__((weak));

// Makes the recoloured texture of a name once and keeps it on the geometry, which closes it in
// MdlTexFreeGeometry. The returned handle is borrowed. Failures store a duplicate of white, so
// they are neither retried nor logged again.
HGrTexture MdlTexMipLevelTexture(ModelCachedGeometry* g, uint32_t index) {
    BuildDefaults();
    if (index >= g->geometry.textureNames.count)
        return g_defaults.darkRed;
    if (g->tex.mipTextures.size() != g->geometry.textureNames.count)
        g->tex.mipTextures.resize(g->geometry.textureNames.count, nullptr);
    HGrTexture& made = g->tex.mipTextures[index];
    if (made)
        return made;
    char16_t path[MDL_PATH_CHARS];
    uint8_t** image = nullptr;
    ImgFormat format = IMG_FORMAT_NONE;
    ImgSize size{};
    uint32_t levels = 0;
    const char16_t* name = g->geometry.textureNames.strings[index];
    // The order matters: a weak function that isn't linked has a null address and must be tested
    // before the call, and MdlTexPath fills path for the loader.
    if (!GrImageLoadFile || !GrImageFree || !MdlTexPath(g, name, path) ||
        !GrImageLoadFile(path, &image, nullptr, &format, &size, &levels) || !image) {
        char16_t shown[MDL_PATH_CHARS];
        ModelDisplayName(name, shown);
        LogMsg(LOG_LEVEL_ERROR, "MdlTex: can't load texture '%S'", shown);
        made = HandleDuplicate(g_defaults.white);
        return made;
    }
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47 is 32.
    if ((size.width & (size.width - 1)) != 0 || (size.height & (size.height - 1)) != 0) {
        char16_t shown[MDL_PATH_CHARS];
        ModelDisplayName(name, shown);
        LogMsg(LOG_LEVEL_ERROR, "MdlTex: Invalid texture dimensions for '%S'", shown);
        GrImageFree(image);
        made = HandleDuplicate(g_defaults.white);
        return made;
    }
    const uint32_t kept = MdlTexRecolourMipLevels(image, format, size, levels);
    // A format that can't be recoloured is shown white, without a log line. The image is still
    // this function's to free here.
    if (kept == 0) {
        GrImageFree(image);
        made = HandleDuplicate(g_defaults.white);
        return made;
    }
    // Passes the kept level count rather than the file's, so levels that were not recoloured stay
    // out. GR_TEX_TAKE_OVER goes with the image, which this function doesn't free afterwards.
    made = GrTextureCreateFromImage(image, format, &size, kept, GR_TEX_TAKE_OVER | GR_TEX_LEVEL_COUNT);
    if (!made)
        made = HandleDuplicate(g_defaults.white);
    return made;
}

HGrMaterial MdlTexFlatMaterial() {
    BuildDefaults();
    return HandleDuplicate(g_defaults.flat);
}

HGrTexture MdlTexWhiteBlockTexture(uint32_t flags) {
    // Each level is one 8-byte block: both 565 colours white, indices 2.
    static const uint8_t kBlock[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA};
    uint8_t levels[3][8];
    uint8_t* image[3];
    for (uint32_t i = 0; i < 3; ++i) {
        std::memcpy(levels[i], kBlock, 8);
        image[i] = levels[i];
    }
    // The levels are 4 by 4, 2 by 2 and 1 by 1, and each still takes a whole block. They live on
    // the stack, so flags must not include GR_TEX_TAKE_OVER.
    const ImgSize size = {4, 4};
    return GrTextureCreateFromImage(image, IMG_FORMAT_DXT1, &size, 3, flags);
}

int32_t ModelGetTextureSetting() { return g_textureSetting; }

void ModelSetTextureSetting(int32_t value) {
    // MdlTexBuildSet doesn't compare the setting when it looks for a set, so idle sets built under
    // the old value are dropped before they can be reused.
    if (value != g_textureSetting)
        MdlTexFreeIdleSets();
    g_textureSetting = value;
}

// Calls nest and must balance, a nonzero flag with a later zero one, because MdlTexBuildSet tests
// for a count of exactly 0.
void ModelDeferTextureLoads(uint32_t flag) {
    if (flag)
        ++g_deferCount;
    else
        --g_deferCount;
}

uint32_t MdlTexDeferCount() { return uint32_t(g_deferCount); }
// Counts the idle sets of all geometries together.
uint32_t MdlTexIdleCount() { return uint32_t(g_idle.size()); }
int32_t MdlTexClock() { return g_clock; }
