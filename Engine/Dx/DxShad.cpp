// The Direct3D 8 material passes: compiling layer records into state
// records, validating them against the driver, applying them through the
// device state cache, and the pixel shaders that passes name.
#include "Engine/Dx/DxShad.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/DxTex.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrStage.h"

namespace {

// Equals -1 cast to uint32_t, so a layer record's program of -1 compares equal to it once stored
// in a pass record.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Texture-stage states.
enum : uint32_t {
    // These numbers are also bit positions in a stage's mask word. They must stay below 32,
    // because BuildStageState writes only the low word of its builder.
    kColorOp = 1,
    kColorArg1 = 2,
    kColorArg2 = 3,
    kAlphaOp = 4,
    kAlphaArg1 = 5,
    kAlphaArg2 = 6,
    kTexCoordIndex = 11,
    kAddressU = 13,
    kAddressV = 14,
    kMagFilter = 16,
    kMinFilter = 17,
    kMipFilter = 18,
    kMipLodBias = 19,
    kMaxAnisotropy = 21,
    kTransformFlags = 24,
};
// Render states.
enum : uint32_t {
    // Render states span two mask words: state 27 is bit 27 of the first, state 47 is bit 15 of
    // the second. kFogColor stays out of the pass masks and is set on its own in DxShadApplyState.
    kFillMode = 8,
    kAlphaTestEnable = 15,
    kSrcBlend = 19,
    kDestBlend = 20,
    kCullMode = 22,
    kAlphaRef = 24,
    kAlphaFunc = 25,
    kAlphaBlendEnable = 27,
    kFogColor = 34,
    kZBias = 47,
    kStencilPass = 55,
    kStencilFunc = 56,
};
// Texture operations and arguments.
enum : uint32_t {
    kOpDisable = 1,
    kOpSelectArg1 = 2,
    kOpSelectArg2 = 3,
    kOpModulate = 4,
    kOpModulate2x = 5,
    kOpAdd = 7,
    kOpAddSmooth = 11,
    kOpBlendTextureAlpha = 13,
    kOpBlendTextureAlphaPm = 15,
    kOpBlendCurrentAlpha = 16,
    kOpModulateAlphaAddColor = 18,
    kOpBumpEnvMap = 22,
    kArgDiffuse = 0,
    kArgCurrent = 1,
    kArgTexture = 2,
    kArgTFactor = 3,
    kArgComplement = 0x10,
};
constexpr uint32_t kBumpMode = 23;

// Render-state defaults (kNone: none; meeting one asserts).
constexpr uint32_t RenderDefault(uint32_t state)
{
    // A state missing from a pass's masks means "at this value". DropDefaults removes states by
    // this table and DxShadApplyState restores them from it, so both must use the same one.
    switch (state) {
    case kFillMode: return 3;
    case kAlphaTestEnable: return 0;
    case kSrcBlend: return 2;
    case kDestBlend: return 1;
    case kCullMode: return 3;
    case kAlphaRef: return 0;
    case kAlphaFunc: return 8;
    case kAlphaBlendEnable: return 0;
    case kZBias: return 0;
    case kStencilPass: return 1;
    case kStencilFunc: return 8;
    default: return kNone;
    }
}

uint32_t StageDefault(uint32_t stage, uint32_t state)
{
    // The operation defaults depend on the stage: stage 0 modulates, later stages are disabled. A
    // stage record with an empty mask therefore ends the texture cascade at any stage but 0.
    switch (state) {
    case kColorOp: return stage == 0 ? 4 : 1;
    case kColorArg1: return 2;
    case kColorArg2: return 1;
    case kAlphaOp: return stage == 0 ? 2 : 1;
    case kAlphaArg1: return 2;
    case kAlphaArg2: return 1;
    case 7:
    case 8:
    case 9:
    case 10: return 0;
    case kTexCoordIndex: return stage;
    case kAddressU:
    case kAddressV:
    case kMagFilter:
    case kMinFilter: return 1;
    case kMipFilter:
    case kMipLodBias: return 0;
    case kMaxAnisotropy: return 1;
    case kTransformFlags: return 0;
    default: ED_FAIL("DxShad"); return 0;
    }
}

// src and dest are Direct3D blend factors. alphaTest turns the alpha test on whatever the
// definition flags say, and fogOverride replaces the device's fog colour with fogColour while the
// pass is drawn.
struct BlendRow {
    uint8_t src, dest, alphaTest, fogOverride;
    uint32_t fogColour;
};
// Indexed by the colour mode of a pass's last record. The fog colours are neutral for their blend:
// row 3 adds (one, one), so full fog is black and adds nothing; row 13 multiplies by the
// destination, so full fog is white and leaves it unchanged; row 14 doubles that product, so mid
// grey does the same.
constexpr BlendRow kBlend[23] = {
    {2, 1, 0, 0, 0},          {2, 1, 1, 0, 0},          {2, 1, 1, 0, 0},          {2, 2, 0, 1, 0},
    {5, 2, 1, 1, 0},          {2, 5, 1, 1, 0},          {2, 4, 0, 1, 0},          {5, 6, 1, 0, 0},
    {6, 5, 1, 0, 0},          {3, 4, 0, 1, 0},          {4, 3, 0, 1, 0xffffffff}, {2, 6, 0, 1, 0},
    {6, 2, 0, 1, 0},          {9, 1, 0, 1, 0xffffffff}, {9, 3, 0, 1, 0xff7f7f7f}, {1, 4, 0, 1, 0},
    {1, 2, 0, 0, 0},          {2, 1, 1, 0, 0},          {2, 1, 1, 0, 0},          {5, 2, 1, 1, 0},
    {2, 5, 1, 1, 0},          {5, 6, 1, 0, 0},          {6, 5, 1, 0, 0},
};

// swap exchanges the two arguments after their complement bits are set. complement inverts the
// first argument by default, and the layer's own complement flag then cancels it.
struct OpRow {
    uint8_t op, swap, complement;
};
// Indexed by a layer's colour or alpha mode. A kOpDisable row marks a mode with no single-stage
// form: StageOp refuses it and the pass build fails, rather than the stage being switched off.
constexpr OpRow kOps[24] = {
    {kOpSelectArg1, 0, 0},
    {kOpDisable, 0, 0},
    {kOpDisable, 0, 0},
    {kOpAdd, 0, 0},
    {kOpDisable, 0, 0},
    {kOpModulateAlphaAddColor, 0, 0},
    {kOpAddSmooth, 0, 0},
    {kOpBlendTextureAlpha, 0, 0},
    {kOpDisable, 0, 0},
    {kOpDisable, 0, 0},
    {kOpDisable, 0, 0},
    {kOpBlendTextureAlphaPm, 0, 0},
    {kOpDisable, 0, 0},
    {kOpModulate, 0, 0},
    {kOpModulate2x, 0, 0},
    {kOpModulate, 0, 1},
    {kOpSelectArg2, 0, 0},
    {kOpDisable, 0, 0},
    {kOpDisable, 0, 0},
    {kOpModulateAlphaAddColor, 1, 0},
    {kOpDisable, 0, 0},
    {kOpBlendCurrentAlpha, 0, 0},
    {kOpBlendCurrentAlpha, 1, 0},
    {kOpBumpEnvMap, 0, 0},
};

// States gathered for one mask: value by state number.
struct MaskBuilder {
    // Left uninitialised: an element is meaningful only while its bit in set is on.
    uint32_t value[64];
    uint64_t set = 0;
    void Put(uint32_t state, uint32_t v)
    {
        value[state] = v;
        set |= uint64_t(1) << state;
    }
    // Drops the states equal to their defaults.
    template <class Default>
    void DropDefaults(Default defaultOf)
    {
        // Dropping a default shortens the record without losing anything, because DxShadApplyState
        // puts back the default of a state that the previous pass set and this one leaves out.
        for (uint64_t bits = set; bits != 0; bits &= bits - 1) {
            const uint32_t state = uint32_t(std::countr_zero(bits));
            if (value[state] == defaultOf(state))
                set &= ~(uint64_t(1) << state);
        }
    }
    // The values of mask word w (states 32 w ..), highest bit first.
    void AppendValues(uint32_t w, std::vector<uint32_t>* out) const
    {
        // The order is part of the record format, as DxShadApplyState takes values off in the same
        // order. A mask of 0x08180000 is followed by the values of states 27, 20 and 19.
        for (uint32_t bits = Mask(w); bits != 0; bits &= ~(1u << (31 - std::countl_zero(bits))))
            out->push_back(value[32 * w + 31 - uint32_t(std::countl_zero(bits))]);
    }
    uint32_t Mask(uint32_t w) const { return uint32_t(set >> (32 * w)); }
};

uint32_t FloatBits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

uint32_t CoordIndexValue(const GrLayerRecord& layer)
{
    // Negative sources ask Direct3D to generate coordinates: -1 from the camera-space position, -2
    // from the camera-space normal, -3 from the reflection vector. Others are the number of a
    // vertex texture set.
    switch (layer.coordSource) {
    case -1: return 0x20000;
    case -2: return 0x10000;
    case -3: return 0x30000;
    default:
        ED_ASSERT_MSG(layer.coordSource >= 0, "DxShad");
        return uint32_t(layer.coordSource);
    }
}

uint32_t TransformFlagsValue(const GrLayerRecord& layer)
{
    // 0x103 is a projected transform with three coordinates, allowed only with generated
    // coordinates. Otherwise a transform of -1 turns the texture matrix off, and any other uses
    // two coordinates.
    if (layer.layerFlags & 0x1000) {
        ED_ASSERT_MSG((layer.layerFlags & 0x1000000) && layer.coordSource < 0, "DxShad");
        return 0x103;
    }
    return layer.transform == -1 ? 0 : 2;
}

// Argument of a stage by the argument flags: texture, diffuse, factor, else current.
uint32_t Arg1(uint32_t f, uint32_t texBit, uint32_t diffuseBit, uint32_t factorBit, uint32_t stage)
{
    if (f & texBit)
        return kArgTexture;
    if (f & diffuseBit)
        return kArgDiffuse;
    if (f & factorBit)
        return kArgTFactor;
    // Stage 0 has no earlier result to read, so its first argument must be named by a flag.
    ED_ASSERT_MSG(stage > 0, "DxShad");
    return kArgCurrent;
}
uint32_t Arg2(uint32_t f, uint32_t diffuseBit, uint32_t factorBit)
{
    if (f & diffuseBit)
        return kArgDiffuse;
    if (f & factorBit)
        return kArgTFactor;
    return kArgCurrent;
}

// One stage's operation and arguments into the builder (colour or alpha).
bool StageOp(uint32_t mode, uint32_t f, uint32_t stage, bool alpha, MaskBuilder* b)
{
    // A mode beyond the table and a disabled row fail alike, and nothing has been put in the
    // builder by then.
    if (mode >= 24)
        return false;
    const OpRow& row = kOps[mode];
    if (row.op == kOpDisable)
        return false;
    // Each alpha flag is the colour flag shifted left by one: 0x1 and 0x2 pick the texture, 0x10
    // and 0x20 diffuse, 0x4 and 0x8 the factor.
    uint32_t a1 = alpha ? Arg1(f, 0x2, 0x20, 0x8, stage) : Arg1(f, 0x1, 0x10, 0x4, stage);
    const bool complement = (f & (alpha ? 0x80u : 0x40u)) != 0;
    // The two complements cancel each other. Mode 15 on a texture gives 0x12 with the flag clear
    // and plain 2 with it set.
    if (complement != (row.complement != 0))
        a1 |= kArgComplement;
    uint32_t a2 = alpha ? Arg2(f, 0x800, 0x200) : Arg2(f, 0x400, 0x100);
    if (f & (alpha ? 0x2000u : 0x1000u))
        a2 |= kArgComplement;
    // Swapping last keeps each complement bit with its own argument.
    if (row.swap)
        std::swap(a1, a2);
    b->Put(alpha ? kAlphaOp : kColorOp, row.op);
    b->Put(alpha ? kAlphaArg1 : kColorArg1, a1);
    b->Put(alpha ? kAlphaArg2 : kColorArg2, a2);
    return true;
}

bool BuildStageState(const DxDevice* dev, const GrLayerRecord& layer, uint32_t s, uint32_t* raiseRef,
                     std::vector<uint32_t>* words)
{
    const uint32_t f = layer.argFlags, l = layer.layerFlags;
    const bool bump = layer.colourMode == kBumpMode || layer.alphaMode == kBumpMode;
    // Devices with this compat flag refuse bump mapping, which fails the whole pass.
    if (bump && (dev->adapter.compatFlags & 0x400))
        return false;
    MaskBuilder b;
    if (!StageOp(layer.colourMode, f, s, false, &b))
        return false;
    // Alpha mode 16 carries the earlier alpha through: the arguments stay at their defaults, so
    // argument 2 is the current value. raiseRef is not touched here, so the last stage with
    // another alpha mode decides it.
    if (layer.alphaMode == 16) {
        b.Put(kAlphaOp, kOpSelectArg2);
    } else {
        if (!StageOp(layer.alphaMode, f, s, true, &b))
            return false;
        *raiseRef = l & 0x40000;
    }
    b.Put(kMagFilter, 2);
    // Anisotropic filtering (3, at most 4 samples) needs the layer flag and the device capability,
    // and is not used on bump layers. Otherwise minification is linear.
    if ((l & 0x2000) && (dev->adapter.capsFlags & DX_CAPS_ANISOTROPY) && !bump) {
        b.Put(kMinFilter, 3);
        b.Put(kMaxAnisotropy, 4);
    } else {
        b.Put(kMinFilter, 2);
    }
    const bool linearMip = (dev->adapter.capsFlags & DX_CAPS_MIP_LINEAR) != 0;
    // 1 picks the nearest mip level, 2 blends between levels. Flag 0x10000 forces the nearest
    // level; flag 0x20000 asks for blending even where the device does not report it.
    b.Put(kMipFilter, ((!linearMip && !(l & 0x20000)) || (l & 0x10000)) ? 1 : 2);
    // The bias travels as the bit pattern of a float, so the default of 0 is also 0.0f. If both
    // flags are set, the negative bias wins.
    if (l & 0x8000)
        b.Put(kMipLodBias, FloatBits(-0.5f));
    else if (l & 0x4000)
        b.Put(kMipLodBias, FloatBits(0.5f));
    // An untextured stage writes no coordinate or address states, which puts them back at their
    // defaults.
    if (layer.texture != -1) {
        b.Put(kTexCoordIndex, CoordIndexValue(layer));
        b.Put(kTransformFlags, TransformFlagsValue(layer));
        if (l & 0x80)
            b.Put(kAddressU, 3);
        if (l & 0x100)
            b.Put(kAddressV, 3);
    }
    // The stage number matters here: modulate (4) is dropped as the default at stage 0 but stays
    // in the record at stage 1.
    b.DropDefaults([s](uint32_t state) { return StageDefault(s, state); });
    words->push_back(b.Mask(0));
    b.AppendValues(0, words);
    return true;
}

void BuildBlendState(const GrLayerRecord& last, uint32_t m, uint32_t pass, uint32_t raiseRef,
                     std::vector<uint32_t>* words)
{
    MaskBuilder b;
    // The last record's colour mode is the pass's frame-buffer blend.
    const uint32_t mode = last.colourMode < 23 ? last.colourMode : 0;
    // Mode 0 draws opaque. Its blend and alpha-test states stay at their defaults, and definition
    // flag 0x2 has no effect.
    if (mode != 0) {
        const BlendRow& row = kBlend[mode];
        b.Put(kSrcBlend, row.src);
        b.Put(kDestBlend, row.dest);
        b.Put(kAlphaBlendEnable, 1);
        if (row.alphaTest || (m & 0x2)) {
            b.Put(kAlphaTestEnable, 1);
            // The threshold r is the least alpha that counts as visible: 0 for mode 5, so nothing
            // is rejected, then 192 if the layers raised it, 128 for modes 1 and 2, and 1 for the
            // rest.
            const uint32_t r = mode == 5 ? 0 : raiseRef ? 192 : (mode == 1 || mode == 2) ? 128 : 1;
            // These modes read alpha the other way round, so the test is mirrored. Mode 1 passes
            // alpha >= 128, mode 2 passes alpha <= 127; without a raised threshold, mode 8 passes
            // alpha <= 254.
            if (mode == 2 || mode == 8 || mode == 12) {
                b.Put(kAlphaFunc, 4);
                b.Put(kAlphaRef, 255 - r);
            } else {
                b.Put(kAlphaFunc, 7);
                b.Put(kAlphaRef, r);
            }
        }
    }
    // Flag 0x4 culls counter-clockwise faces, the default, and so leaves no entry in the record.
    // 0x8 culls clockwise faces, and neither flag means no culling.
    b.Put(kCullMode, (m & 0x4) ? 3 : (m & 0x8) ? 2 : 1);
    // The first flag found wins. Three cases choose what a passing pixel does to the stencil
    // (increment, decrement, or replace when no flag is set); 0x2000000 changes the comparison
    // instead and keeps the stencil value.
    if (m & 0x800000)
        b.Put(kStencilPass, 4);
    else if (m & 0x1000000)
        b.Put(kStencilPass, 5);
    else if (m & 0x2000000)
        b.Put(kStencilFunc, 2);
    else
        b.Put(kStencilPass, 3);
    // Wireframe passes get their pass number as depth bias, so a later pass is drawn in front of
    // the lines of an earlier one.
    if (last.layerFlags & 0x400000) {
        b.Put(kFillMode, 2);
        b.Put(kZBias, pass);
    }
    b.DropDefaults([](uint32_t state) { return RenderDefault(state); });
    // An empty mask for stage n - 1, which has no layer of its own. Applying it resets that stage
    // to its defaults, and since n is at least 2 this disables it and ends the cascade.
    words->push_back(0);
    words->push_back(b.Mask(0));
    words->push_back(b.Mask(1));
    // Both masks come before the values, so the reader can reset states in both words before it
    // sets any.
    b.AppendValues(0, words);
    b.AppendValues(1, words);
}

// Drops the passes already compiled as well, so a failure in one pass makes the whole material
// compile again on its next use.
void ClearEntry(DxShadMaterial* entry)
{
    *entry = DxShadMaterial{};
}

DxShadMaterial* EntryOf(DxDevice* dev, uint32_t definitionId)
{
    auto& table = DxShadStateOf(dev)->materials;
    // Growing the table moves its entries, so a pointer returned earlier must not be used after a
    // call with a larger id.
    if (table.size() <= definitionId)
        table.resize(size_t(definitionId) + 1);
    return &table[definitionId];
}

// Binds a V8U8 texture to the bump-mapping stages so that validation sees
// them textured (compat 0x800000); the texture, or null.
IHostTexture8* BindValidationTextures(DxDevice* dev, const GrLayerRecord* layers, uint32_t n)
{
    if (!(dev->adapter.compatFlags & 0x800000))
        return nullptr;
    IHostTexture8* texture = nullptr;
    // The last record holds the frame-buffer blend and has no texture stage, so it is skipped. One
    // texture serves the bump stages; the caller unbinds and releases it.
    for (uint32_t s = 0; s + 1 < n; ++s) {
        if (layers[s].colourMode != kBumpMode && layers[s].alphaMode != kBumpMode)
            continue;
        if (!texture &&
            dev->device->CreateTexture(4, 4, 3, 0, HOST_D3DFMT_V8U8, HOST_D3DPOOL_MANAGED, &texture) != HOST_D3D_OK)
            return nullptr;
        dev->device->SetTexture(s, texture);
    }
    return texture;
}

uint32_t SetPixelShader(DxDevice* dev, const DxShadMaterial* material, uint32_t pass)
{
    DxShadState* st = DxShadStateOf(dev);
    uint32_t handle = 0;
    // Without a material, or with no program named, the handle stays 0, which selects
    // fixed-function pixel processing.
    const uint32_t program = material ? material->words[material->offset[pass] + DX_PASS_PIXEL_PROGRAM] : kNone;
    if (program != kNone) {
        if (!(dev->adapter.capsFlags & DX_CAPS_PIXEL_SHADERS))
            return 0;
        if (st->pixelShaders.size() <= program) {
            st->pixelShaders.resize(size_t(program) + 1, 0);
            st->pixelBindings.resize(size_t(program) + 1);
        }
        // 0 means "not created yet", which is why a created handle of 0 is treated as a failure
        // below. A failed program keeps the 0 and is tried again on the next use.
        if (st->pixelShaders[program] == 0) {
            uint32_t bytes = 0, nameCount = 0;
            const uint8_t* code = nullptr;
            const char* const* names = nullptr;
            g_dxServices.materialProgramGetPixel(program, &bytes, &code, &nameCount, &names);
            std::vector<uint32_t> tokens(bytes / 4);
            if (bytes >= 4)
                std::memcpy(tokens.data(), code, tokens.size() * 4);
            std::vector<uint32_t> out;
            // A program from material data that the assembler refuses fails
            // the pass like a refused shader.
            if (!DxShadAsmRelocatePixel(uint32_t(tokens.size() * 4), tokens.data(), nameCount, names, &out,
                                        &st->pixelBindings[program]))
                return 0;
            uint32_t created = 0;
            if (dev->device->CreatePixelShader(out.data(), &created) != HOST_D3D_OK || created == 0) {
                st->pixelBindings[program].clear();
                return 0;
            }
            st->pixelShaders[program] = created;
            g_dxServices.idSetResident(dev->slot, GR_KIND_PIXEL_PROGRAM, program);
        }
        handle = st->pixelShaders[program];
    }
    // The cached handle must match the device. DxShadReset and DxShadRelease set it to 0 when the
    // shader is no longer bound.
    if (handle != st->pixelShader) {
        DxCheckResult(dev->device->SetPixelShader(handle), "DxShad", __LINE__);
        st->pixelShader = handle;
    }
    return 1;
}

void SetStageState(DxDevice* dev, uint32_t stage, uint32_t state, uint32_t value)
{
    DxCheckResult(dev->device->SetTextureStageState(stage, state, value), "DxShad", __LINE__);
}

uint32_t HighBit(uint32_t bits)
{
    // bits must not be 0: the subtraction would wrap round. The loops that use it stop at 0 first.
    return 31 - uint32_t(std::countl_zero(bits));
}

// Compiles pass p of the entry: 1, or 0 when it cannot be built or applied.
uint32_t CompilePass(DxDevice* dev, uint32_t definitionId, DxShadMaterial* entry, uint32_t pass, bool vertexShader)
{
    // A pass is compiled once, into an empty slot. A failure can leave its offset and layer count
    // set, so both callers clear the entry when this returns 0.
    ED_ASSERT_MSG(pass < DX_SHAD_MAX_PASSES && entry->layerCount[pass] <= DX_SHAD_MAX_LAYERS &&
                      entry->offset[pass] == 0 && entry->layerCount[pass] == 0,
                  "DxShad");
    // One record more than there are stages, because the last record is the blend: a device with 2
    // stages can take 3 records.
    uint32_t limit = std::min(dev->adapter.textureStages + 1, DX_SHAD_MAX_LAYERS);
    // Offsets are kept instead of pointers, because appending a later pass can move the words.
    const uint32_t offset = uint32_t(entry->words.size());
    entry->offset[pass] = offset;
    for (;;) {
        // The limit goes in through layerCount and the number of records in the pass is read back
        // from the same place.
        entry->layerCount[pass] = std::max(limit, 2u);
        GrLayerRecord layers[DX_SHAD_MAX_LAYERS + 1]{};
        uint32_t flags = 0, last = 0;
        if (!g_dxServices.materialDefGetPass(definitionId, pass, entry->layerCount, layers, &flags, &last))
            return 0;
        const uint32_t n = entry->layerCount[pass];
        ED_ASSERT_MSG(n >= 2 && n <= DX_SHAD_MAX_LAYERS, "DxShad");
        std::vector<uint32_t> words;
        if (!DxShadBuildPassRecord(dev, layers, n, flags, pass, &words))
            return 0;
        entry->words.resize(offset);
        entry->words.insert(entry->words.end(), words.begin(), words.end());
        const bool vs = vertexShader || entry->words[offset + DX_PASS_VERTEX_PROGRAM] != kNone;
        // The state records start after the header and the five arrays of n words each.
        const uint32_t* record = entry->words.data() + offset + DX_PASS_LAYERS + 5 * n;
        // Validation judges the state set on the device, so the record must be applied first. It
        // also means that a pass is ready to draw as soon as it has compiled.
        if (!DxShadApplyState(dev, entry, pass, n, record, entry->words.data() + entry->words.size(), vs))
            return 0;
        // Two records use a single stage and are accepted unvalidated. This also ends the retry
        // loop, since the limit cannot go below 2.
        bool accept = n <= 2;
        if (!accept) {
            DxTexUnbindAll(dev);
            IHostTexture8* texture = BindValidationTextures(dev, layers, n);
            uint32_t passes = 1;
            const HostHResult hr = dev->device->ValidateDevice(&passes);
            if (texture) {
                for (uint32_t s = 0; s < n; ++s)
                    dev->device->SetTexture(s, nullptr);
                texture->Release();
            }
            // A lost device says nothing about the pass, so the compile fails instead of retrying
            // with fewer layers.
            if (hr == HOST_D3DERR_DEVICELOST)
                return 0;
            // A driver that needs more than one pass for this state counts as a refusal.
            accept = hr == HOST_D3D_OK && passes <= 1;
        }
        if (accept) {
            // passCount is set with the last pass only, so a non-zero value means that the
            // material is fully compiled.
            if (last) {
                entry->passCount = pass + 1;
                entry->words.shrink_to_fit();
                g_dxServices.idSetResident(dev->slot, GR_KIND_MATERIAL_DEF, definitionId);
            }
            return 1;
        }
        // Takes the refused record off again and asks for one layer fewer: a refused pass of 4
        // records is retried with at most 3.
        entry->words.resize(offset);
        limit = n - 1;
    }
}

}   // namespace

DxShadState* DxShadStateOf(DxDevice* dev)
{
    if (!dev->shad)
        dev->shad = new DxShadState;
    return dev->shad;
}

bool DxShadBuildPassRecord(const DxDevice* dev, const GrLayerRecord* layers, uint32_t n, uint32_t definitionFlags,
                           uint32_t pass, std::vector<uint32_t>* words)
{
    ED_ASSERT_MSG(n >= 2 && n <= DX_SHAD_MAX_LAYERS, "DxShad");
    words->clear();
    // Record layout: four header words, then n words each of coordinate indices, transform flags,
    // textures, layer flags and transforms, then the state records. With n = 3 the state records
    // start at word 19.
    words->reserve(5 * n + 4);
    const GrLayerRecord& last = layers[n - 1];
    words->push_back(last.colourMode);
    words->push_back(uint32_t(last.pixelProgram));
    words->push_back(uint32_t(last.vertexProgram));
    words->push_back(0);
    // An untextured layer gets its own stage number, the same value as the stage's default
    // coordinate index.
    for (uint32_t i = 0; i < n; ++i)
        words->push_back(layers[i].texture == -1 ? i : CoordIndexValue(layers[i]));
    for (uint32_t i = 0; i < n; ++i) {
        words->push_back(layers[i].texture == -1 ? 0 : TransformFlagsValue(layers[i]));
        if (layers[i].texture != -1)
            (*words)[DX_PASS_FLAGS] |= DX_PASS_HAS_TEXTURE;
    }
    for (uint32_t i = 0; i < n; ++i)
        words->push_back(uint32_t(layers[i].texture));
    for (uint32_t i = 0; i < n; ++i)
        words->push_back(layers[i].layerFlags);
    for (uint32_t i = 0; i < n; ++i)
        words->push_back(uint32_t(layers[i].transform));
    uint32_t raiseRef = 0;
    for (uint32_t s = 0; s + 1 < n; ++s)
        if (!BuildStageState(dev, layers[s], s, &raiseRef, words))
            return false;
    BuildBlendState(last, definitionFlags, pass, raiseRef, words);
    return true;
}

uint32_t DxShadApplyState(DxDevice* dev, const DxShadMaterial* material, uint32_t pass, uint32_t stages,
                          const uint32_t* record, const uint32_t* end, bool vertexShader)
{
    ED_ASSERT_MSG(record < end && dev->device, "DxShad");
    // A material that needs a vertex shader fails here, before any state is touched.
    if (vertexShader && !(dev->adapter.capsFlags & DX_CAPS_VERTEX_SHADERS))
        return 0;
    ED_ASSERT_MSG(stages <= DX_SHAD_STAGES, "DxShad");
    DxShadState* st = DxShadStateOf(dev);
    const uint32_t* p = record;
    for (uint32_t i = 0; i < stages; ++i) {
        ED_ASSERT_MSG(p < end, "DxShad");
        const uint32_t mask = *p++;
        if (mask & DX_SHAD_TSS_INVALID) {
            LogMsg(LOG_LEVEL_ERROR, "Invalid bits 0x%08x in TSS mask 0x%08x", mask & DX_SHAD_TSS_INVALID, mask);
            return 0;
        }
        // A set bit means that the device holds the value in st->stage; a clear bit means that the
        // state is at its default. Later calls skip device calls on the strength of this.
        uint32_t& cached = st->stageMask[i];
        uint32_t* values = st->stage[i];
        uint32_t kept = mask;
        // A vertex shader writes one coordinate set per stage, so the index must go back to the
        // stage's own number. With the bit left out of kept, the loop below resets it if an
        // earlier pass changed it.
        if (vertexShader)
            kept &= ~(1u << kTexCoordIndex);
        for (uint32_t bits = cached & ~kept; bits != 0; bits &= ~(1u << HighBit(bits))) {
            const uint32_t state = HighBit(bits);
            SetStageState(dev, i, state, StageDefault(i, state));
        }
        for (uint32_t bits = mask; bits != 0; bits &= ~(1u << HighBit(bits))) {
            const uint32_t state = HighBit(bits);
            ED_ASSERT_MSG(p < end, "DxShad");
            // The value is taken before the shader checks, because a skipped state still has its
            // word in the record.
            uint32_t value = *p++;
            if (vertexShader && state == kTexCoordIndex)
                continue;
            // Keeps the projection bit alone: 0x103 becomes 0x100, as the shader has already
            // transformed the coordinates.
            if (vertexShader && state == kTransformFlags)
                value &= 0x100;
            if (!(cached & (1u << state)) || values[state] != value)
                SetStageState(dev, i, state, value);
            values[state] = value;
        }
        cached = kept;
    }
    if (vertexShader) {
        // The shader writes the coordinates: the stages past the pass read
        // their own output, untransformed except for the projection.
        for (uint32_t i = stages; i < DX_SHAD_STAGES; ++i) {
            uint32_t& cached = st->stageMask[i];
            if ((cached & (1u << kTexCoordIndex)) && st->stage[i][kTexCoordIndex] != i) {
                SetStageState(dev, i, kTexCoordIndex, i);
                cached &= ~(1u << kTexCoordIndex);
            }
            if (cached & (1u << kTransformFlags)) {
                st->stage[i][kTransformFlags] &= 0x100;
                SetStageState(dev, i, kTransformFlags, st->stage[i][kTransformFlags]);
            }
        }
    }
    ED_ASSERT_MSG(p + 2 <= end, "DxShad");
    const uint32_t masks[2] = {p[0], p[1]};
    p += 2;
    if (masks[0] & DX_SHAD_RS0_INVALID) {
        LogMsg(LOG_LEVEL_ERROR, "Invalid bits 0x%08x in RS0 mask 0x%08x", masks[0] & DX_SHAD_RS0_INVALID, masks[0]);
        return 0;
    }
    if (masks[1] & DX_SHAD_RS1_INVALID) {
        LogMsg(LOG_LEVEL_ERROR, "Invalid bits 0x%08x in RS1 mask 0x%08x", masks[1] & DX_SHAD_RS1_INVALID, masks[1]);
        return 0;
    }
    // States set by the previous pass and absent from this one go back to their defaults, so a
    // pass does not depend on what was drawn before it.
    for (uint32_t w = 0; w < 2; ++w)
        for (uint32_t bits = st->renderMask[w] & ~masks[w]; bits != 0; bits &= ~(1u << HighBit(bits))) {
            const uint32_t state = 32 * w + HighBit(bits);
            ED_ASSERT_MSG(RenderDefault(state) != kNone, "DxShad");
            DxCheckResult(dev->device->SetRenderState(state, RenderDefault(state)), "DxShad", __LINE__);
        }
    for (uint32_t w = 0; w < 2; ++w) {
        for (uint32_t bits = masks[w]; bits != 0; bits &= ~(1u << HighBit(bits))) {
            const uint32_t state = 32 * w + HighBit(bits);
            ED_ASSERT_MSG(p < end, "DxShad");
            const uint32_t value = *p++;
            // Skips the device call only if the state is marked as set and holds the same value; a
            // clear bit leaves an old number in st->render that must not be trusted.
            if (!(st->renderMask[w] & (1u << (state & 31))) || st->render[state] != value)
                DxCheckResult(dev->device->SetRenderState(state, value), "DxShad", __LINE__);
            st->render[state] = value;
        }
        st->renderMask[w] = masks[w];
    }
    // The fog colour depends on the blend mode and on the device, so it has its own cache instead
    // of a record entry. Mode 3 forces black; mode 0 takes the device's colour.
    if (material && dev->fogOn) {
        const uint32_t mode = material->words[material->offset[pass] + DX_PASS_BLEND];
        const uint32_t colour = mode < 23 && kBlend[mode].fogOverride ? kBlend[mode].fogColour : dev->fogColour;
        if (!st->fogColourKnown || st->fogColour != colour) {
            DxCheckResult(dev->device->SetRenderState(kFogColor, colour), "DxShad", __LINE__);
            st->fogColour = colour;
            st->fogColourKnown = true;
        }
    }
    return SetPixelShader(dev, material, pass);
}

void DxShadResetState(DxDevice* dev)
{
    // Written in the format of a compiled pass: one stage mask with five values, then two render
    // masks with three. The render part sets states 27, 20 and 19 to 1, 6 and 5: alpha blending
    // on, with source alpha and inverse source alpha.
    static const uint32_t record[] = {0x3e, 4, 2, 0, 4, 2, 0x08180000, 0, 1, 6, 5};
    DxShadApplyState(dev, nullptr, 0, 1, record, record + std::size(record), false);
}

void DxShadReset(DxDevice* dev)
{
    DxShadState* st = DxShadStateOf(dev);
    // Clear masks claim that the device is at its defaults, so this belongs right after the device
    // was created or reset. At any other time, states would keep old values unnoticed. Compiled
    // materials are kept.
    st->renderMask[0] = st->renderMask[1] = 0;
    std::fill(std::begin(st->stageMask), std::end(st->stageMask), 0u);
    std::memset(st->psConstants, 0, sizeof st->psConstants);
    st->psKnown = 0;
    st->pixelShader = 0;
    st->fogColourKnown = false;
    std::fill(std::begin(st->vsKnown), std::end(st->vsKnown), false);
    if (st->materials.empty())
        st->materials.reserve(512);
    DxShadResetConstants(dev);
}

uint32_t DxShadPrepareMaterial(DxDevice* dev, uint32_t definitionId)
{
    if (!dev->device)
        return DDI_NO_DEVICE;
    if (dev->lost)
        return DDI_LOST;
    DxShadMaterial* entry = EntryOf(dev, definitionId);
    if (entry->passCount != 0)
        return DDI_OK;
    for (uint32_t pass = 0; pass < DX_SHAD_MAX_PASSES && entry->passCount == 0; ++pass) {
        // Passes compiled by DxShadGetPass are kept, and the loop goes on with the first one
        // missing.
        if (entry->layerCount[pass] != 0)
            continue;   // compiled by an earlier draw
        if (!CompilePass(dev, definitionId, entry, pass, false)) {
            ClearEntry(entry);
            return DDI_FAILED;
        }
    }
    // If the passes run out before one is marked as the last, the material fails.
    return entry->passCount != 0 ? DDI_OK : DDI_FAILED;
}

bool DxShadGetPass(DxDevice* dev, uint32_t definitionId, uint32_t pass, bool vertexShader, DxShadPassInfo* info)
{
    ED_ASSERT_MSG(pass < DX_SHAD_MAX_PASSES, "DxShad");
    DxShadMaterial* entry = EntryOf(dev, definitionId);
    // CompilePass also applies the pass, so only the other branch has to apply it again.
    if (entry->layerCount[pass] == 0) {
        if (!CompilePass(dev, definitionId, entry, pass, vertexShader)) {
            ClearEntry(entry);
            return false;
        }
    } else {
        const uint32_t n = entry->layerCount[pass];
        const uint32_t offset = entry->offset[pass];
        // The record ends where the next compiled pass begins, or at the end of the words. This
        // relies on passes being compiled in rising order.
        const uint32_t end = pass + 1 < DX_SHAD_MAX_PASSES && entry->layerCount[pass + 1] != 0
                                 ? entry->offset[pass + 1]
                                 : uint32_t(entry->words.size());
        const bool vs = vertexShader || entry->words[offset + DX_PASS_VERTEX_PROGRAM] != kNone;
        if (!DxShadApplyState(dev, entry, pass, n, entry->words.data() + offset + DX_PASS_LAYERS + 5 * n,
                              entry->words.data() + end, vs)) {
            ClearEntry(entry);
            return false;
        }
    }
    const uint32_t n = entry->layerCount[pass];
    const uint32_t* w = entry->words.data() + entry->offset[pass];
    // The pointers below lead into the entry's words. They hold until another pass of this
    // material is compiled or the entry is cleared, so the caller must be done with them by then.
    info->layerCount = n;
    info->textures = w + DX_PASS_LAYERS + 2 * n;
    info->layerFlags = w + DX_PASS_LAYERS + 3 * n;
    info->transforms = w + DX_PASS_LAYERS + 4 * n;
    info->passFlags = w[DX_PASS_FLAGS] & DX_PASS_HAS_TEXTURE;
    info->vertexProgram = w[DX_PASS_VERTEX_PROGRAM];
    // True only once the last pass has been compiled, as passCount is 0 until then.
    info->last = entry->passCount == pass + 1;
    return true;
}

void DxShadGetPassTexCoords(DxDevice* dev, uint32_t definitionId, uint32_t pass, uint32_t layerCount,
                            const uint32_t** indices, const uint32_t** transformFlags)
{
    DxShadMaterial* entry = EntryOf(dev, definitionId);
    // The pass must have been compiled, and the caller must pass the layerCount that DxShadGetPass
    // reported. The returned pointers are valid for as long as those in its info.
    ED_ASSERT_MSG(pass < DX_SHAD_MAX_PASSES && entry->layerCount[pass] == layerCount, "DxShad");
    const uint32_t* w = entry->words.data() + entry->offset[pass];
    *indices = w + DX_PASS_LAYERS;
    *transformFlags = w + DX_PASS_LAYERS + layerCount;
}

uint32_t DxShadGetPassLastFlags(DxDevice* dev, uint32_t definitionId, uint32_t pass)
{
    DxShadMaterial* entry = EntryOf(dev, definitionId);
    const uint32_t n = entry->layerCount[pass];
    ED_ASSERT_MSG(pass < DX_SHAD_MAX_PASSES && n >= 2, "DxShad");
    // Skips three arrays of n words to the layer flags, then takes the last: with n = 3, word 11
    // after the header.
    return entry->words[entry->offset[pass] + DX_PASS_LAYERS + 3 * n + n - 1];
}

void DxShadRelease(DxDevice* dev, uint32_t kind, uint32_t id)
{
    // Tested directly, since DxShadStateOf would create a state just to release something from it.
    if (!dev->shad)
        return;
    DxShadState* st = dev->shad;
    if (kind == GR_KIND_MATERIAL_DEF) {
        if (id < st->materials.size())
            ClearEntry(&st->materials[id]);
    } else if (kind == GR_KIND_PIXEL_PROGRAM) {
        if (id < st->pixelShaders.size() && st->pixelShaders[id] != 0) {
            if (dev->device) {
                // A bound shader is unbound before it is deleted, and the cache follows, so that
                // the next pass binds its shader again.
                if (st->pixelShader == st->pixelShaders[id]) {
                    dev->device->SetPixelShader(0);
                    st->pixelShader = 0;
                }
                dev->device->DeletePixelShader(st->pixelShaders[id]);
            }
            // Back to "not created": the next pass that names the program builds it again.
            // Compiled materials stay valid, because they store the program number and not the
            // handle.
            st->pixelShaders[id] = 0;
            st->pixelBindings[id].clear();
        }
    }
}

void DxShadSetMode(DxDevice* dev, uint32_t state14)
{
    DxShadReleaseAll(dev);
    // The state is fetched after the release, so the mode lands in the one that later calls use.
    // It is on only if requested and if the device has vertex shaders.
    DxShadStateOf(dev)->shaderMode = state14 != 0 && (dev->adapter.capsFlags & DX_CAPS_VERTEX_SHADERS) != 0;
}
