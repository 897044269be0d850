// TrnMat: the chunk materials of the display modes, their probes, and the
// terrain's shader constants.
#include "Engine/Terrain/TrnMat.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnMatData.h"

// The graphics engine binds weakly (see the folder's CMakeLists.txt).
extern decltype(GrDeviceExists) GrDeviceExists __attribute__((weak));
extern decltype(GrDeviceGetState) GrDeviceGetState __attribute__((weak));
extern decltype(GrDevicePrepareMaterial) GrDevicePrepareMaterial __attribute__((weak));
extern decltype(GrDeviceSetConstant) GrDeviceSetConstant __attribute__((weak));
extern decltype(GrMaterialCreate) GrMaterialCreate __attribute__((weak));
extern decltype(GrMaterialCreateFromPrograms) GrMaterialCreateFromPrograms __attribute__((weak));
extern decltype(GrMaterialProgramCreate) GrMaterialProgramCreate __attribute__((weak));
extern decltype(GrMatConstRegisterVector) GrMatConstRegisterVector __attribute__((weak));

namespace {

bool Engine()
{
    return GrDeviceExists && GrDeviceExists() && GrDeviceGetState && GrDevicePrepareMaterial && GrMaterialCreate &&
           GrMaterialCreateFromPrograms && GrMaterialProgramCreate;
}

uint32_t Caps()
{
    return GrDeviceGetState(nullptr, GR_STATE_CAPS);
}

bool Has(uint32_t caps, uint32_t bits)
{
    return (caps & bits) == bits;
}

// A kind that was refused stays refused; an untried one may be made.
bool MayTry(uint32_t state)
{
    return (state & TRN_MAT_UNTRIED) || (state & TRN_MAT_ACCEPTED);
}

// Offers the first material of a kind to the device. A refused material is
// released (material becomes null).
bool Probe(uint32_t* state, HGrMaterial* material)
{
    if (!*material)
        return false;
    if (*state & TRN_MAT_UNTRIED) {
        *state &= ~TRN_MAT_UNTRIED;
        if (GrDevicePrepareMaterial(nullptr, *material))
            *state |= TRN_MAT_ACCEPTED;
        else
            *state &= ~TRN_MAT_ACCEPTED;
    }
    if (*state & TRN_MAT_ACCEPTED)
        return true;
    HandleClose(*material);
    *material = nullptr;
    return false;
}

// Stages of a material; textures, ops, flags and coordinate sets as given.
TrnMatStages Plan(TrnMatForm form, uint32_t count, const HGrTexture* textures, const uint32_t* ops,
                  const uint32_t* flags, const uint32_t* coords, const TrnMatProgramBlob* program = nullptr)
{
    TrnMatStages p{};
    p.form = form;
    p.count = count;
    p.program = program;
    for (uint32_t i = 0; i < count; ++i) {
        p.textures[i] = textures[i];
        p.ops[i] = ops ? ops[i] : 0;
        p.flags[i] = flags[i];
        p.coords[i] = coords[i];
    }
    return p;
}

// Makes the material of a plan: a program material for a plan with a
// program, else a material of texture stages.
HGrMaterial Make(const TrnMatStages& p)
{
    if (!p.program)
        return GrMaterialCreate(p.count, p.textures, p.ops, p.flags, p.coords, nullptr, 0, 0);
    HGrMaterialProgram program = GrMaterialProgramCreate(0, p.program->size, p.program->bytes, 0, nullptr);
    if (!program)
        return nullptr;
    int32_t sources[4];
    for (uint32_t i = 0; i < p.count; ++i)
        sources[i] = int32_t(p.coords[i]);
    const uint32_t blend = 0, count = p.count;
    HGrMaterial material =
        GrMaterialCreateFromPrograms(1, &program, nullptr, &count, p.textures, p.flags, sources, nullptr, &blend, 0, 0);
    HandleClose(program);
    return material;
}

HGrMaterial Give(const TrnMatStages& p, HGrMaterial material, TrnMatStages* made)
{
    if (made)
        *made = material ? p : TrnMatStages{};
    return material;
}

// A probed kind: made and offered to the device on its first use; null
// when the device refuses it (then or before).
HGrMaterial Probed(uint32_t* state, const TrnMatStages& p)
{
    if (!MayTry(*state))
        return nullptr;
    HGrMaterial material = Make(p);
    return Probe(state, &material) ? material : nullptr;
}

// The display mode that draws the chunk: mode 2 draws a chunk to which the
// shiny variant applies as mode 3.
uint32_t ModeOf(const TrnTexState& tex, const TrnChunkRec* chunk)
{
    ED_ASSERT(tex.displayMode <= 4);
    if (tex.displayMode == 2 && TrnMatShinyApplies(&tex, chunk))
        return 3;
    return tex.displayMode;
}

// Constant registers by name, looked up once each.
uint32_t g_lookups = 0;
uint32_t Register(const char* name, int32_t* cache)
{
    if (*cache < 0) {
        *cache = int32_t(GrMatConstRegisterVector(name));
        ++g_lookups;
    }
    return uint32_t(*cache);
}

void SetConstant(const char* name, int32_t* cache, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    GrDeviceSetConstant(nullptr, Register(name, cache), v);
}

}  // namespace

bool TrnMatShinyApplies(const TrnTexState* tex, const TrnChunkRec* chunk)
{
    ED_ASSERT(tex && chunk);
    return tex->shinyStrength != 0.0f && -chunk->largest <= tex->shinyHeight;
}

HGrMaterial TrnMatBlended(ITerrain* t, TrnChunkRec* chunk, HGrTexture light, TrnMatStages* made)
{
    ED_ASSERT(t && chunk);
    if (made)
        *made = TrnMatStages{};
    if (!Engine())
        return nullptr;
    TrnTexState& tex = t->tex;
    HGrTexture atlas = tex.atlasTexture;
    const uint32_t layer = tex.samplerFlags;
    const uint32_t coords[4] = {0, 1, 2, 3};
    const uint32_t mode = ModeOf(tex, chunk);
    if (mode == 1 || mode == 3) {
        ED_ASSERT(mode == 3 || tex.overlay);
        const HGrTexture textures[4] = {atlas, atlas, atlas, mode == 1 ? tex.overlay : tex.solid};
        const uint32_t ops[4] = {TRN_MAT_OP_FIRST, TRN_MAT_OP_LAY_OVER, TRN_MAT_OP_LAY_OVER,
                                 mode == 1 ? TRN_MAT_OP_OVERLAY : TRN_MAT_OP_SOLID};
        const uint32_t flags[4] = {layer, layer, layer, mode == 1 ? TRN_MAT_OVERLAY : TRN_MAT_SOLID};
        const TrnMatStages p =
            Plan(mode == 1 ? TRN_MAT_FORM_OVERLAY : TRN_MAT_FORM_SOLID, 4, textures, ops, flags, coords);
        return Give(p, Make(p), made);
    }
    const uint32_t caps = Caps();
    const HGrTexture textures[4] = {atlas, atlas, atlas, light};
    if (Has(caps, TRN_MAT_CAP_MATERIALS | TRN_MAT_CAP_PIXEL | TRN_MAT_CAP_PROGRAMS) && mode != 4) {
        const uint32_t flags[4] = {layer, layer, layer, TRN_MAT_LIGHT_PROGRAM};
        const TrnMatStages p = Plan(TRN_MAT_FORM_PROGRAM, 4, textures, nullptr, flags, coords, &g_trnBlendedPlain);
        if (HGrMaterial material = Probed(&tex.matState[TRN_MAT_STATE_BLENDED_PROGRAM], p))
            return Give(p, material, made);
    }
    {
        const uint32_t ops[4] = {TRN_MAT_OP_FIRST, TRN_MAT_OP_LAY_OVER, TRN_MAT_OP_LAY_OVER, TRN_MAT_OP_LIGHT};
        const uint32_t flags[4] = {layer, layer, layer, TRN_MAT_LIGHT_STAGES};
        const TrnMatStages p = Plan(TRN_MAT_FORM_FOUR_STAGE, 4, textures, ops, flags, coords);
        if (HGrMaterial material = Probed(&tex.matState[TRN_MAT_STATE_BLENDED_STAGES], p))
            return Give(p, material, made);
    }
    const uint32_t ops[3] = {TRN_MAT_OP_FIRST, TRN_MAT_OP_LAY_OVER, TRN_MAT_OP_LAY_OVER};
    const uint32_t atlasOnly = layer | TRN_MAT_ATLAS_ONLY_BITS;
    const uint32_t flags[3] = {atlasOnly, atlasOnly, atlasOnly};
    const TrnMatStages p = Plan(TRN_MAT_FORM_ATLAS, 3, textures, ops, flags, coords);
    return Give(p, Make(p), made);
}

HGrMaterial TrnMatBaked(ITerrain* t, TrnChunkRec* chunk, HGrTexture colour, HGrTexture light, TrnMatStages* made)
{
    ED_ASSERT(t && chunk);
    if (made)
        *made = TrnMatStages{};
    if (!Engine())
        return nullptr;
    TrnTexState& tex = t->tex;
    const uint32_t layer = tex.samplerFlags;
    const uint32_t coords[2] = {0, 0};
    const uint32_t mode = ModeOf(tex, chunk);
    if (mode == 1 || mode == 3) {
        ED_ASSERT(mode == 3 || tex.overlay);
        const HGrTexture textures[2] = {colour, mode == 1 ? tex.overlay : tex.solid};
        const uint32_t ops[2] = {TRN_MAT_OP_FIRST, mode == 1 ? TRN_MAT_OP_OVERLAY : TRN_MAT_OP_SOLID};
        const uint32_t flags[2] = {layer, mode == 1 ? TRN_MAT_OVERLAY : TRN_MAT_SOLID};
        const TrnMatStages p =
            Plan(mode == 1 ? TRN_MAT_FORM_OVERLAY : TRN_MAT_FORM_SOLID, 2, textures, ops, flags, coords);
        return Give(p, Make(p), made);
    }
    const uint32_t caps = Caps();
    if (Has(caps, TRN_MAT_CAP_MATERIALS | TRN_MAT_CAP_PIXEL | TRN_MAT_CAP_PROGRAMS) && mode != 4) {
        const HGrTexture textures[2] = {colour, light};
        const uint32_t flags[2] = {layer, TRN_MAT_LIGHT_PROGRAM};
        const TrnMatStages p = Plan(TRN_MAT_FORM_PROGRAM, 2, textures, nullptr, flags, coords, &g_trnBakedPlain);
        if (HGrMaterial material = Probed(&tex.matState[TRN_MAT_STATE_BAKED_PROGRAM], p))
            return Give(p, material, made);
    }
    const uint32_t op = TRN_MAT_OP_FIRST;
    const TrnMatStages p = Plan(TRN_MAT_FORM_COLOUR, 1, &colour, &op, &layer, coords);
    return Give(p, Make(p), made);
}

void TrnMatSetShinyConstants(const TrnTexState* tex)
{
    ED_ASSERT(tex);
    if (!GrDeviceExists || !GrDeviceExists() || !GrDeviceSetConstant || !GrMatConstRegisterVector)
        return;
    static int32_t scale = -1, strength = -1, height = -1, nscale = -1, const0 = -1, step = -1;
    const float s = tex->shinyScale != 0.0f ? 1.0f / tex->shinyScale : 0.0f;
    SetConstant("trnShinyScale", &scale, s, s, s, s);
    const float k = tex->shinyStrength;
    SetConstant("trnShinyStrength", &strength, k, k, k, k);
    SetConstant("trnShinyHeight", &height, -1.0f / (2.0f * tex->shinyHeight), 0.0f, 0.0f, 0.0f);
    SetConstant("trnNScale", &nscale, tex->normalScale, 0.0f, 0.0f, 0.0f);
    SetConstant("trnConst0", &const0, 1.0f, 0.0f, 0.0f, 0.0f);
    SetConstant("trnShinyStep", &step, -0.472f, 17.857141f, -2.0f, 3.0f);
}

void TrnTexSetLightConstants(const uint8_t sunBgr[3], float intensity, const uint8_t ambientBgr[3],
                             float ambientScale, const float direction[3])
{
    ED_ASSERT(sunBgr && ambientBgr && direction);
    if (!GrDeviceExists || !GrDeviceExists() || !GrDeviceSetConstant || !GrMatConstRegisterVector)
        return;
    static int32_t ambientReg = -1, diffuseReg = -1;
    constexpr float c = 0.003921569f;
    const float k = intensity * direction[2];
    float a[3], d[3];
    for (uint32_t i = 0; i < 3; ++i) {
        // Channel i of (red, green, blue) is byte 2 - i.
        a[i] = float(ambientBgr[2 - i]) * ambientScale * c;
        d[i] = std::min(1.0f, k * float(sunBgr[2 - i]) * c + a[i]);
    }
    SetConstant("lightAmbient", &ambientReg, a[0], a[1], a[2], 1.0f);
    SetConstant("lightDiffusePlusAmbient", &diffuseReg, d[0], d[1], d[2], 1.0f);
}

uint32_t TrnMatConstLookups()
{
    return g_lookups;
}
