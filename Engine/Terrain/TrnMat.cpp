// TrnMat: the chunk materials of the display modes, their probes, and the
// terrain's shader constants.
#include "Engine/Terrain/TrnMat.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnMatData.h"
#include "Engine/Terrain/TrnUpdate.h"

// The graphics engine binds weakly (see the folder's CMakeLists.txt).
extern decltype(GrDeviceExists) GrDeviceExists __attribute__((weak));
extern decltype(GrDeviceGetState) GrDeviceGetState __attribute__((weak));
extern decltype(GrDevicePrepareMaterial) GrDevicePrepareMaterial __attribute__((weak));
extern decltype(GrDeviceSetConstant) GrDeviceSetConstant __attribute__((weak));
extern decltype(GrMaterialCreate) GrMaterialCreate __attribute__((weak));
extern decltype(GrMaterialCreateFromPrograms) GrMaterialCreateFromPrograms __attribute__((weak));
extern decltype(GrMaterialCreateFromData) GrMaterialCreateFromData __attribute__((weak));
extern decltype(GrBuildSolidTexture) GrBuildSolidTexture __attribute__((weak));
extern decltype(GrMaterialProgramCreate) GrMaterialProgramCreate __attribute__((weak));
extern decltype(GrMatConstRegisterVector) GrMatConstRegisterVector __attribute__((weak));

namespace {

bool Engine()
{
    return GrDeviceExists && GrDeviceExists() && GrDeviceGetState && GrDevicePrepareMaterial && GrMaterialCreate &&
           GrMaterialCreateFromPrograms && GrMaterialProgramCreate && GrMaterialCreateFromData && GrBuildSolidTexture;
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

// Makes the material of a plan: a built-in definition over the plan's
// textures, a program material (one pass, or the plain pass and the
// reflection pass added to it) for a plan with a program, else a material
// of texture stages.
HGrMaterial Make(const TrnMatStages& p)
{
    if (p.builtin)
        return GrMaterialCreateFromData(p.builtin->size, p.builtin->bytes, p.count, p.textures, 0, nullptr, 0);
    if (!p.program)
        return GrMaterialCreate(p.count, p.textures, p.ops, p.flags, p.coords, nullptr, 0, 0);
    const uint32_t passes = p.secondPixel ? 2 : 1;
    HGrMaterialProgram pixel[2] = {}, vertex[2] = {};
    pixel[0] = GrMaterialProgramCreate(0, p.program->size, p.program->bytes, 0, nullptr);
    bool made = pixel[0] != nullptr;
    if (passes == 2) {
        pixel[1] = GrMaterialProgramCreate(0, p.secondPixel->size, p.secondPixel->bytes, 0, nullptr);
        vertex[1] = GrMaterialProgramCreate(1, p.secondVertex->size, p.secondVertex->bytes, TRN_MAT_CONST_NAMES,
                                            g_trnConstNames);
        made = made && pixel[1] && vertex[1];
    }
    HGrMaterial material = nullptr;
    if (made) {
        int32_t sources[8];
        for (uint32_t i = 0; i < p.count; ++i)
            sources[i] = int32_t(p.coords[i]);
        const uint32_t counts[2] = {passes == 2 ? p.firstCount : p.count, p.count - p.firstCount};
        const uint32_t blends[2] = {0, TRN_MAT_BLEND_REFLECTION};
        material = GrMaterialCreateFromPrograms(passes, pixel, passes == 2 ? vertex : nullptr, counts, p.textures,
                                                p.flags, sources, nullptr, blends, TRN_MAT_LIT, 0);
    }
    for (HGrMaterialProgram program : {pixel[0], pixel[1], vertex[1]})
        if (program)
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

// The plain look's built-in definition (display mode 4: with its second
// pass) over the first-pass textures of a plan.
TrnMatStages Builtin(const TrnTexState& tex, TrnMatStages p, bool blended, bool half)
{
    const uint32_t kind = half ? (blended ? TRN_MAT_BUILTIN_BLENDED_HALF : TRN_MAT_BUILTIN_BAKED_HALF)
                               : (blended ? TRN_MAT_BUILTIN_BLENDED_PLAIN : TRN_MAT_BUILTIN_BAKED_PLAIN);
    p.form = half ? TRN_MAT_FORM_HALF : TRN_MAT_FORM_BUILTIN;
    p.program = nullptr;
    p.builtin = &g_trnBuiltin[kind][tex.alternate ? 1 : 0];
    return p;
}

// A reflective material: the plain pass of the plan (its textures and
// flags), then the reflection pass: the cube map alone, or the shiny
// texture on three stages and the cube map on the fourth. The program form
// on a device with the materials capability, else the built-in definition.
HGrMaterial Reflective(const TrnTexState& tex, const TrnMatStages& plain, bool blended, bool bump, HGrTexture cube,
                       uint32_t caps, TrnMatStages* made)
{
    TrnMatStages p = plain;
    p.form = bump ? TRN_MAT_FORM_BUMP : TRN_MAT_FORM_REFLECT;
    p.firstCount = plain.count;
    auto add = [&p](HGrTexture texture, uint32_t flags, uint32_t coords) {
        p.textures[p.count] = texture;
        p.ops[p.count] = 0;
        p.flags[p.count] = flags;
        p.coords[p.count] = coords;
        ++p.count;
    };
    const bool program = Has(caps, TRN_MAT_CAP_MATERIALS);
    if (bump) {
        // The built-in definition names the shiny texture once.
        for (uint32_t i = 0; i < (program ? 3u : 1u); ++i)
            add(tex.shiny, tex.samplerFlags, i);
        add(cube, TRN_MAT_LIGHT_PROGRAM, program ? 3 : 0);
    } else {
        add(cube, TRN_MAT_LIGHT_PROGRAM, 0);
    }
    if (program) {
        p.program = blended ? &g_trnBlendedPlain : &g_trnBakedPlain;
        p.secondPixel = bump ? &g_trnBumpReflectPixel : &g_trnReflectPixel;
        p.secondVertex = bump ? &g_trnBumpReflectVertex : &g_trnReflectVertex;
        p.builtin = nullptr;
    } else {
        const uint32_t kind = bump ? (blended ? TRN_MAT_BUILTIN_BLENDED_BUMP : TRN_MAT_BUILTIN_BAKED_BUMP)
                                   : (blended ? TRN_MAT_BUILTIN_BLENDED_REFLECT : TRN_MAT_BUILTIN_BAKED_REFLECT);
        p.program = p.secondPixel = p.secondVertex = nullptr;
        p.builtin = &g_trnBuiltin[kind][tex.alternate ? 1 : 0];
    }
    return Give(p, Make(p), made);
}

// The shiny variant of a chunk in display mode 0, in its tiers: with a
// texture detail above 2 the bump-reflective material (nothing at all on a
// device without pixel and vertex programs), then the reflective one; null
// leaves the chunk to the plain look. plain holds the plain pass's
// textures. The map's cube map is taken at the chunk's corner and lowest
// point; without one no reflection can be made.
HGrMaterial Shiny(TrnTexState& tex, const TrnChunkRec* chunk, const TrnMatStages& plain, bool blended, uint32_t caps,
                  TrnMatStages* made)
{
    const bool programs = Has(caps, TRN_MAT_CAP_PIXEL | TRN_MAT_CAP_VERTEX);
    if (!programs)
        return nullptr;
    const bool bump = tex.detail > 2;
    if (bump && !tex.shiny) {
        const uint32_t colour = blended ? TRN_MAT_SHINY_BLENDED : TRN_MAT_SHINY_BAKED;
        tex.shiny = GrBuildSolidTexture(&colour);
    }
    const TrnSeams* seams = TrnSeamsGet();
    const float position[3] = {chunk->x, chunk->y, chunk->largest};
    HGrTexture cube = seams->cubeTexture ? seams->cubeTexture(position) : nullptr;
    if (!cube)
        return nullptr;
    HGrMaterial material = nullptr;
    if (bump && tex.shiny)
        material = Reflective(tex, plain, blended, true, cube, caps, made);
    if (!material)
        material = Reflective(tex, plain, blended, false, cube, caps, made);
    HandleClose(cube);
    return material;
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
    const uint32_t plainFlags[4] = {layer, layer, layer, TRN_MAT_LIGHT_PROGRAM};
    const TrnMatStages plain = Plan(TRN_MAT_FORM_PROGRAM, 4, textures, nullptr, plainFlags, coords, &g_trnBlendedPlain);
    if (mode == 4) {
        const TrnMatStages p = Builtin(tex, plain, true, true);
        return Give(p, Make(p), made);
    }
    if (mode == 0 && TrnMatShinyApplies(&tex, chunk))
        if (HGrMaterial material = Shiny(tex, chunk, plain, true, caps, made))
            return material;
    if (!Has(caps, TRN_MAT_CAP_MATERIALS)) {
        const TrnMatStages p = Builtin(tex, plain, true, false);
        return Give(p, Make(p), made);
    }
    if (Has(caps, TRN_MAT_CAP_PIXEL | TRN_MAT_CAP_PROGRAMS))
        if (HGrMaterial material = Probed(&tex.matState[TRN_MAT_STATE_BLENDED_PROGRAM], plain))
            return Give(plain, material, made);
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
    const HGrTexture textures[2] = {colour, light};
    const uint32_t plainFlags[2] = {layer, TRN_MAT_LIGHT_PROGRAM};
    const TrnMatStages plain = Plan(TRN_MAT_FORM_PROGRAM, 2, textures, nullptr, plainFlags, coords, &g_trnBakedPlain);
    if (mode == 4) {
        const TrnMatStages p = Builtin(tex, plain, false, true);
        return Give(p, Make(p), made);
    }
    if (mode == 0 && TrnMatShinyApplies(&tex, chunk))
        if (HGrMaterial material = Shiny(tex, chunk, plain, false, caps, made))
            return material;
    if (!Has(caps, TRN_MAT_CAP_MATERIALS)) {
        const TrnMatStages p = Builtin(tex, plain, false, false);
        return Give(p, Make(p), made);
    }
    if (Has(caps, TRN_MAT_CAP_PIXEL | TRN_MAT_CAP_PROGRAMS))
        if (HGrMaterial material = Probed(&tex.matState[TRN_MAT_STATE_BAKED_PROGRAM], plain))
            return Give(plain, material, made);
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
