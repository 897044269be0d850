/*
 * Keeps a copy of the state the Direct3D 9 device holds and sends a call when a wanted value
 * differs from it. A set mask bit means the cached value is what the device holds; a clear bit
 * means the device holds the default, so the value array may be stale there. Dx9ShaderReset brings
 * device and cache into step and creates the shader cache, so it comes before drawing. For a draw,
 * Dx9ShaderSetPass builds or finds the definition's object and sets its pass up;
 * Dx9ShaderSetVertexShader then asks that object which vertex shader it needs and uploads changed
 * constants.
 */
#include "Engine/Dx9/Dx9Shader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9Fvf.h"
#include "Engine/Dx9/Dx9ShaderCache.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Gr/GrDdi.h"
#include "Host/Gfx/HostD3d9.h"

namespace {

// Marks a table entry without a default, and in `vertexFormat` that no format is held. No default
// in the tables below has this value.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Render states with a default: FILLMODE, ALPHATESTENABLE, SRCBLEND,
// DESTBLEND, CULLMODE, ALPHAREF, ALPHAFUNC, ALPHABLENDENABLE, FOGCOLOR,
// STENCILPASS, STENCILFUNC.
constexpr std::array<uint32_t, 64> kRenderDefaults = [] {
    // The index is the Direct3D render state number, so entry 8 is FILLMODE and entry 56
    // STENCILFUNC. A state left at kNone asserts when its default is asked for, so a state must
    // get an entry here before the cache can carry it.
    std::array<uint32_t, 64> t{};
    t.fill(kNone);
    t[8] = 3;
    t[15] = 0;
    t[19] = 2;
    t[20] = 1;
    t[22] = 3;
    t[24] = 0;
    t[25] = 8;
    t[27] = 0;
    t[34] = 0;
    t[55] = 1;
    t[56] = 8;
    return t;
}();
// ADDRESSU, ADDRESSV, MAGFILTER, MINFILTER, MIPFILTER, MIPMAPLODBIAS,
// MAXANISOTROPY.
constexpr std::array<uint32_t, 32> kSamplerDefaults = [] {
    std::array<uint32_t, 32> t{};
    t.fill(kNone);
    t[1] = 1;
    t[2] = 1;
    t[5] = 1;
    t[6] = 1;
    t[7] = 0;
    t[8] = 0;
    t[10] = 1;
    return t;
}();
// The one stage state whose default depends on the stage number, which a table with a single row
// for stages 1-7 cannot hold.
constexpr uint32_t kTexCoordIndex = 11;
// Stage 0 and stages 1-7: COLOROP, COLORARG1, COLORARG2, ALPHAOP,
// ALPHAARG1, ALPHAARG2, BUMPENVMAT00-11, TEXCOORDINDEX (the stage's own
// number beyond stage 0), TEXTURETRANSFORMFLAGS.
constexpr std::array<std::array<uint32_t, 32>, 2> kStageDefaults = [] {
    std::array<std::array<uint32_t, 32>, 2> t{};
    t[0].fill(kNone);
    t[1].fill(kNone);
    // Values for states 1 to 6 in order, so first[3] = 2 becomes the default of state 4, ALPHAOP,
    // on stage 0.
    const uint32_t first[] = {4, 2, 1, 2, 2, 1}, other[] = {1, 2, 1, 1, 2, 1};
    for (uint32_t i = 0; i < 6; ++i) {
        t[0][1 + i] = first[i];
        t[1][1 + i] = other[i];
    }
    for (uint32_t s = 7; s <= 10; ++s)
        t[0][s] = t[1][s] = 0;
    // The zero just marks the state as having a default; Dx9ShaderStageStateDefault returns the
    // stage number in its place.
    t[0][kTexCoordIndex] = t[1][kTexCoordIndex] = 0;
    t[0][24] = t[1][24] = 0;
    return t;
}();

// The built-in constant names by id.
std::array<std::string, DX9_SHADER_BUILTIN_COUNT> MakeNames()
{
    // The position in this array is the constant's id: 7 single names, 5 groups of 8, then 7 more,
    // 54 in all. Shader constant maps and the register table use these ids, so reordering changes
    // which constant a shader receives.
    std::array<std::string, DX9_SHADER_BUILTIN_COUNT> names;
    const char* first[] = {"grProjection", "grView", "grViewProj", "grWorld", "grWorldView", "grWorldViewProj",
                           "grLightAmbient"};
    for (uint32_t i = 0; i < 7; ++i)
        names[i] = first[i];
    // The id is 7 + 8 * group + index: grLightPtPos2 is group 3, index 2, hence 7 + 24 + 2 = 33.
    const char* groups[] = {"grLightDirDiffuse", "grLightDirDir", "grLightPtDiffuse", "grLightPtPos", "grTexTrans"};
    for (uint32_t g = 0; g < 5; ++g)
        for (uint32_t i = 0; i < 8; ++i)
            names[7 + 8 * g + i] = std::string(groups[g]) + char('0' + i);
    const char* last[] = {"grCameraPosition", "grModelColor", "grTime", "grHazeColor", "grHazeHeight",
                          "grHazeParams", "grBones"};
    for (uint32_t i = 0; i < 7; ++i)
        names[47 + i] = last[i];
    return names;
}
const std::array<std::string, DX9_SHADER_BUILTIN_COUNT>& Names()
{
    // Built on the first call and kept until the program ends, so the c_str pointers handed out by
    // Dx9ShaderConstName stay valid.
    static const auto names = MakeNames();
    return names;
}
// Ids in name order, for binary search.
const std::array<uint32_t, DX9_SHADER_BUILTIN_COUNT>& SortedIds()
{
    // Sorts ids rather than names, so that the id order above stays untouched. std::string
    // compares bytes as strcmp does, which the binary search in Dx9ShaderConstId depends on.
    static const auto ids = [] {
        std::array<uint32_t, DX9_SHADER_BUILTIN_COUNT> ids{};
        for (uint32_t i = 0; i < ids.size(); ++i)
            ids[i] = i;
        std::sort(ids.begin(), ids.end(), [](uint32_t a, uint32_t b) { return Names()[a] < Names()[b]; });
        return ids;
    }();
    return ids;
}

Dx9ShaderState& St(Dx9Device* dev)
{
    return dev->shader;
}

void Check(HostHResult result, int line)
{
    Dx9CheckResult(result, "Dx9Shader", line);
}

// Applies a one-mask record to a sampler or stage cache; returns the end.
template <class Set, class Default>
const uint32_t* ApplyMasked(uint32_t count, const uint32_t* record, uint32_t* cachedMask, uint32_t* values, Set set,
                            Default defaultOf)
{
    // The first word is the mask, so even a record that names no state has one word.
    ED_ASSERT(count >= 1);
    const uint32_t mask = record[0];
    // The mask 0x60 names states 5 and 6, so its record is three words long: the mask, the value
    // of 5, the value of 6.
    ED_ASSERT(count == uint32_t(std::popcount(mask)) + 1);
    const uint32_t* value = record + 1;
    // States set by the last record but absent from this one go back to their defaults. With 0x60
    // cached and 0x40 coming in, state 5 is reset. `left &= left - 1` clears the lowest set bit.
    for (uint32_t left = *cachedMask & ~mask; left != 0; left &= left - 1) {
        const uint32_t state = uint32_t(std::countr_zero(left));
        set(state, defaultOf(state));
    }
    for (uint32_t bits = mask; bits != 0; bits &= bits - 1) {
        const uint32_t state = uint32_t(std::countr_zero(bits));
        // The mask bit is tested first because the cached value means nothing while the bit is
        // clear: the device then holds the default, whatever the array says.
        if ((*cachedMask & (1u << state)) == 0 || values[state] != *value)
            set(state, *value);
        // Stored and stepped over even when nothing was sent, or the following states would read
        // the wrong values.
        values[state] = *value++;
    }
    *cachedMask = mask;
    ED_ASSERT(value == record + count);
    // Points just past the record.
    return value;
}

// Looks up without creating, unlike Dx9ShaderGetObject; null for an id past the table or one with
// no object yet.
Dx9ShaderObject* ObjectOf(Dx9Device* dev, uint32_t definitionId)
{
    auto& objects = St(dev).objects;
    return definitionId < objects.size() ? objects[definitionId] : nullptr;
}

}   // namespace

uint32_t Dx9ShaderRenderStateDefault(uint32_t state)
{
    ED_ASSERT(state < 64);
    if (kRenderDefaults[state] == kNone) {
        LogMsg(LOG_LEVEL_WARNING, "index %u", state);
        ED_FAIL("render state without default");
    }
    return kRenderDefaults[state];
}

bool Dx9ShaderRenderStateHasDefault(uint32_t state)
{
    // The range test comes first, so a number of 64 or more gives false instead of reading past
    // the table.
    return state < 64 && kRenderDefaults[state] != kNone;
}

bool Dx9ShaderSamplerStateHasDefault(uint32_t state)
{
    return state < 32 && kSamplerDefaults[state] != kNone;
}

uint32_t Dx9ShaderSamplerStateDefault(uint32_t state)
{
    ED_ASSERT(state < 32 && kSamplerDefaults[state] != kNone);
    return kSamplerDefaults[state];
}

uint32_t Dx9ShaderStageStateDefault(uint32_t stage, uint32_t state)
{
    ED_ASSERT(state < 32 && kStageDefaults[stage == 0 ? 0 : 1][state] != kNone);
    // Stage 3 thus reads texture coordinate set 3 by default.
    if (state == kTexCoordIndex)
        return stage;
    return kStageDefaults[stage == 0 ? 0 : 1][state];
}

void Dx9ShaderSetRenderState(Dx9Device* dev, uint32_t state, uint32_t value)
{
    ED_ASSERT(state < 64);
    Dx9ShaderState& s = St(dev);
    // The upper bits of the state pick the mask word and the low five the bit: state 34 is bit 2
    // of word 1.
    const uint32_t bit = 1u << (state & 31);
    uint32_t& mask = s.renderMask[state >> 5];
    // Asserts for a state without a default, which limits this function to the states listed in
    // kRenderDefaults.
    const uint32_t defaultValue = Dx9ShaderRenderStateDefault(state);
    const uint32_t held = (mask & bit) != 0 ? s.render[state] : defaultValue;
    if (held == value)
        return;
    dev->device->SetRenderState(state, value);   // not checked, as a single state may be refused harmlessly
    // A default value is recorded as a clear bit, so the next record that leaves the state out
    // need not reset it again.
    if (value == defaultValue) {
        mask &= ~bit;
    } else {
        mask |= bit;
        s.render[state] = value;
    }
}

void Dx9ShaderApplyRenderStates(Dx9Device* dev, uint32_t count, const uint32_t* record)
{
    ED_ASSERT(count >= 2);
    Dx9ShaderState& s = St(dev);
    const uint32_t masks[2] = {record[0], record[1]};
    // The record {0x08180000, 0, 5, 6, 1} names states 19, 20 and 27 and has 3 + 2 = 5 words.
    ED_ASSERT(count == uint32_t(std::popcount(masks[0]) + std::popcount(masks[1])) + 2);
    // Resets what the last record set and this one leaves out. It needs the old masks, so
    // renderMask is replaced only after both loops.
    for (uint32_t w = 0; w < 2; ++w)
        for (uint32_t left = s.renderMask[w] & ~masks[w]; left != 0; left &= left - 1) {
            const uint32_t state = 32 * w + uint32_t(std::countr_zero(left));
            Check(dev->device->SetRenderState(state, Dx9ShaderRenderStateDefault(state)), __LINE__);
        }
    const uint32_t* value = record + 2;
    // Values follow in ascending state number, all of word 0 before word 1, and are consumed in
    // that same order.
    for (uint32_t w = 0; w < 2; ++w)
        for (uint32_t bits = masks[w]; bits != 0; bits &= bits - 1) {
            const uint32_t state = 32 * w + uint32_t(std::countr_zero(bits));
            if ((s.renderMask[w] & (1u << (state & 31))) == 0 || s.render[state] != *value)
                Check(dev->device->SetRenderState(state, *value), __LINE__);
            s.render[state] = *value++;
        }
    s.renderMask[0] = masks[0];
    s.renderMask[1] = masks[1];
    ED_ASSERT(value == record + count);
}

const uint32_t* Dx9ShaderApplySamplerStates(Dx9Device* dev, uint32_t sampler, uint32_t count,
                                            const uint32_t* record)
{
    ED_ASSERT(sampler < DX9_SHADER_STAGES);
    Dx9ShaderState& s = St(dev);
    // The callbacks tie the shared routine to this sampler; its mask and values are kept apart
    // from those of other samplers.
    return ApplyMasked(
        count, record, &s.samplerMask[sampler], s.sampler[sampler],
        [&](uint32_t state, uint32_t v) { Check(dev->device->SetSamplerState(sampler, state, v), __LINE__); },
        [](uint32_t state) { return Dx9ShaderSamplerStateDefault(state); });
}

const uint32_t* Dx9ShaderApplyStageStates(Dx9Device* dev, uint32_t stage, uint32_t count, const uint32_t* record)
{
    ED_ASSERT(stage < DX9_SHADER_STAGES);
    Dx9ShaderState& s = St(dev);
    // The default callback needs the stage as well, because stage 0 and the later stages differ
    // and the coordinate index follows the stage.
    return ApplyMasked(
        count, record, &s.stageMask[stage], s.stage[stage],
        [&](uint32_t state, uint32_t v) { Check(dev->device->SetTextureStageState(stage, state, v), __LINE__); },
        [stage](uint32_t state) { return Dx9ShaderStageStateDefault(stage, state); });
}

uint32_t Dx9ShaderConstId(const char* name)
{
    // Turns away names without the prefix before the tables are touched. An empty name fails on
    // its first character, so the second is not read.
    if (name == nullptr || name[0] != 'g' || name[1] != 'r')
        return DX9_SHADER_BUILTIN_COUNT;
    const auto& ids = SortedIds();
    const auto it = std::lower_bound(ids.begin(), ids.end(), name,
                                     [](uint32_t id, const char* n) { return std::strcmp(Names()[id].c_str(), n) < 0; });
    // lower_bound gives the first name not less than the wanted one, which for an unknown name is
    // a neighbour or the end; hence the test for equality. "grTime" yields 49.
    if (it != ids.end() && Names()[*it] == name)
        return *it;
    return DX9_SHADER_BUILTIN_COUNT;
}

const char* Dx9ShaderConstName(uint32_t id)
{
    return id < DX9_SHADER_BUILTIN_COUNT ? Names()[id].c_str() : nullptr;
}

void Dx9ShaderReset(Dx9Device* dev)
{
    Dx9ShaderState& s = St(dev);
    // A clear mask stands for a device full of defaults, which the loops below make true. The two
    // must be changed together.
    s.renderMask[0] = s.renderMask[1] = 0;
    std::fill(std::begin(s.samplerMask), std::end(s.samplerMask), 0u);
    std::fill(std::begin(s.stageMask), std::end(s.stageMask), 0u);
    // An existing shader cache is kept across resets; it is missing on the first run and after
    // Dx9ShaderDestroyAll.
    if (s.cache == nullptr)
        s.cache = Dx9ShaderCacheCreate(dev->device);
    std::fill(std::begin(s.render), std::end(s.render), 0u);
    // The device forgot its shaders and format with the reset.
    s.vertexShader = nullptr;
    // With no shader held here, the next one wanted differs from the cached pointer and is sent to
    // the device.
    s.pixelShader = nullptr;
    s.vertexFormat = kNone;
    for (uint32_t state = 0; state < 64; ++state)
        if (kRenderDefaults[state] != kNone)
            dev->device->SetRenderState(state, kRenderDefaults[state]);
    for (uint32_t unit = 0; unit < DX9_SHADER_STAGES; ++unit)
        for (uint32_t state = 0; state < 32; ++state) {
            if (kSamplerDefaults[state] != kNone)
                dev->device->SetSamplerState(unit, state, kSamplerDefaults[state]);
            // TEXCOORDINDEX too, to the stage's own number, so that the
            // device holds what the cleared mask stands for even when no
            // device reset came before.
            if (kStageDefaults[unit == 0 ? 0 : 1][state] != kNone)
                dev->device->SetTextureStageState(unit, state, Dx9ShaderStageStateDefault(unit, state));
        }
    // The cached constants are kept and sent again instead of cleared, since
    // Dx9ShaderSetVertexShader skips registers whose cached value already matches. The count is in
    // registers of four floats.
    dev->device->SetPixelShaderConstantF(0, &s.psConstants[0][0], DX9_SHADER_PS_CACHED);
    dev->device->SetVertexShaderConstantF(0, &s.vsConstants[0][0], DX9_SHADER_VS_CACHED);
}

void Dx9ShaderResetFixed(Dx9Device* dev)
{
    Dx9ShaderState& s = St(dev);
    // Sent only when a pixel shader is held, and the cached pointer is cleared so that the next
    // pass sets its shader again.
    if (s.pixelShader != nullptr) {
        Check(dev->device->SetPixelShader(nullptr), __LINE__);
        s.pixelShader = nullptr;
    }
    // States 19 = 5, 20 = 6 and 27 = 1; the other cached render states fall back to their
    // defaults.
    static const uint32_t render[] = {0x08180000, 0, 5, 6, 1};
    static const uint32_t sampler[] = {0x60, 1, 1};
    // 0x3e is bits 1 to 5, so states 1 to 5 get 4, 2, 0, 4, 2, while state 6 and the rest of stage
    // 0 take their defaults. Stages 1-7 are not touched.
    static const uint32_t stage[] = {0x3e, 4, 2, 0, 4, 2};
    Dx9ShaderApplyRenderStates(dev, 5, render);
    Dx9ShaderApplySamplerStates(dev, 0, 3, sampler);
    Dx9ShaderApplyStageStates(dev, 0, 6, stage);
}

Dx9ShaderObject* Dx9ShaderGetObject(Dx9Device* dev, uint32_t definitionId)
{
    Dx9ShaderState& s = St(dev);
    // Grown with nulls up to the id, so that the id can index the table directly.
    if (s.objects.size() <= definitionId)
        s.objects.resize(size_t(definitionId) + 1, nullptr);
    // A reference into the vector: nothing may resize `objects` before the object is stored
    // through it below.
    Dx9ShaderObject*& slot = s.objects[definitionId];
    if (slot != nullptr)
        return slot;
    Dx9ShaderObject* object = nullptr;
    if (g_dx9Services.materialDefIsFile != nullptr && g_dx9Services.materialDefIsFile(definitionId) != 0) {
        object = Dx9ShaderBinaryCreate(dev, definitionId);
        // An object without passes cannot draw, so it is destroyed and the definition gets a
        // second try through its texture stages.
        if (object != nullptr && object->PassCount() == 0) {
            object->Destroy(true);
            object = nullptr;
        }
    }
    if (object == nullptr)
        object = Dx9ShaderStageCreate(dev, definitionId);
    // A failure is not remembered: the slot stays null and the next call tries again.
    if (object == nullptr)
        return nullptr;
    // Stored in both lists, by id for look-up and in `all` for the final clean-up.
    // Dx9ShaderRelease relies on finding it in both.
    slot = object;
    s.all.push_back(object);
    return object;
}

const void* Dx9ShaderSetPass(Dx9Device* dev, uint32_t definitionId, uint32_t pass, void* outputs, bool* lastPass)
{
    Dx9ShaderObject* object = Dx9ShaderGetObject(dev, definitionId);
    const uint32_t passes = object != nullptr ? object->PassCount() : 0;
    // `lastPass` is left unwritten here, so a caller must test the result before reading it. With
    // two passes, pass 1 sets it to true.
    if (passes == 0)
        return nullptr;
    *lastPass = passes == pass + 1;
    return object->SetupPass(pass, outputs);
}

uint32_t Dx9ShaderVertexKey(const Dx9Device* dev, uint32_t objectFlags, uint32_t drawFlags, uint32_t dirLights,
                            uint32_t pointLights)
{
    // Added before the shift, so object flag 0x8 ends up as bit 11 of the key.
    if ((drawFlags & DX9_DRAW_FLAG_8) != 0)
        objectFlags |= 0x8;
    // Two directional and nine point lights with fog mode 1 and object flags 0x10 give 2 | 7 << 3
    // | 1 << 6 | 0x10 << 8 = 0x107A.
    const uint32_t fog = (!dev->fogOn || (drawFlags & DX9_DRAW_NO_FOG) != 0) ? 2 : dev->fadeOn ? 1 : 0;
    // A count past the 3-bit field keeps the most it holds rather than
    // wrapping to a few or none.
    return std::min(dirLights, 7u) | std::min(pointLights, 7u) << 3 | fog << 6 | objectFlags << 8;
}

bool Dx9ShaderSetVertexShader(Dx9Device* dev, uint32_t definitionId, uint32_t drawFlags, uint32_t vertexFormat,
                              uint32_t dirLights, uint32_t pointLights, const Dx9ShaderOverride* overrides,
                              uint32_t overrideCount, int32_t table[DX9_SHADER_BUILTIN_COUNT])
{
    Dx9ShaderState& s = St(dev);
    Dx9ShaderObject* object = ObjectOf(dev, definitionId);
    // The object is not made here: Dx9ShaderGetObject or Dx9ShaderSetPass must have run for this
    // definition.
    ED_ASSERT(object != nullptr);
    uint32_t recordId = 0, flags = 0, stageCount = 0;
    const uint32_t* stages = nullptr;
    object->VertexDescription(&recordId, &flags, &stageCount, &stages);
    const uint32_t key = Dx9ShaderVertexKey(dev, flags, drawFlags, dirLights, pointLights);

    const Dx9ConstantMap* map = nullptr;
    IHostVertexShader9* shader = Dx9ShaderCacheGetVertexShader(s.cache, &map, recordId, key, vertexFormat, stageCount,
                                                               stages, dev->boneCapacity);
    // Returns before `table` is filled, so the caller must not read it after false.
    if (shader == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "Dx9Shader: no vertex shader for material %u, draw skipped.", definitionId);
        return false;
    }
    if (shader != s.vertexShader) {
        Check(dev->device->SetVertexShader(shader), __LINE__);
        s.vertexShader = shader;
    }
    if (vertexFormat != s.vertexFormat) {
        Dx9FvfSet(dev, vertexFormat);
        s.vertexFormat = vertexFormat;
    }

    // Stays 0 when the service is absent, so the null constant pointer is never indexed.
    uint32_t deviceCount = 0;
    const float* deviceConstants = nullptr;
    if (g_dx9Services.deviceSlotGetConstants != nullptr)
        g_dx9Services.deviceSlotGetConstants(dev->slot, &deviceCount, &deviceConstants);
    std::fill(table, table + DX9_SHADER_BUILTIN_COUNT, -1);
    for (const Dx9ShaderGenConstant& binding : *map) {
        const uint32_t reg = binding.registers & 0xFFFF;
        if (binding.id < DX9_SHADER_BUILTIN_COUNT) {
            // The whole word is kept, count included: 0x00040010 means four registers from
            // register 16. The caller uploads the built-in constants itself.
            table[binding.id] = int32_t(binding.registers);
            continue;
        }
        const uint32_t id = binding.id - DX9_SHADER_BUILTIN_COUNT;
        const Dx9ShaderOverride* end = overrides + overrideCount;
        // A binary search, so the overrides must be sorted by ascending id. An override wins over
        // the device's constant of the same id.
        const Dx9ShaderOverride* found = std::lower_bound(
            overrides, end, id, [](const Dx9ShaderOverride& o, uint32_t want) { return o.id < want; });
        const float* value = nullptr;
        if (found != end && found->id == id)
            value = found->value;
        else if (id < deviceCount)
            value = deviceConstants + 4 * size_t(id);
        // Neither source has the constant, so the register keeps what it held.
        if (value == nullptr)
            continue;
        // Only the cached registers can be compared; the shaders keep their
        // engine constants within them.
        if (reg >= DX9_SHADER_VS_CACHED) {
            LogMsg(LOG_LEVEL_ERROR, "Dx9Shader: constant %u at register %u past the cached registers.", binding.id, reg);
            continue;
        }
        // Compares bytes, so 0.0 and -0.0 count as different, which costs one extra upload at
        // most. One register is sent, whatever count the binding carries.
        if (std::memcmp(s.vsConstants[reg], value, sizeof s.vsConstants[reg]) != 0) {
            std::memcpy(s.vsConstants[reg], value, sizeof s.vsConstants[reg]);
            dev->device->SetVertexShaderConstantF(reg, value, 1);
        }
    }
    return true;
}

uint32_t Dx9ShaderPrepareMaterial(Dx9Device* dev, uint32_t definitionId)
{
    Dx9ShaderObject* object = Dx9ShaderGetObject(dev, definitionId);
    // A definition without any object counts as success; 7 is returned just for an object whose
    // Prepare fails.
    if (object != nullptr && object->Prepare() == 0)
        return 7;
    return 0;
}

void Dx9ShaderRelease(Dx9Device* dev, uint32_t definitionId)
{
    Dx9ShaderState& s = St(dev);
    Dx9ShaderObject* object = ObjectOf(dev, definitionId);
    if (object == nullptr)
        return;
    // The slot is emptied before the object goes, so the next Dx9ShaderGetObject builds a new one.
    s.objects[definitionId] = nullptr;
    s.all.erase(std::find(s.all.begin(), s.all.end(), object));
    object->Destroy(true);
}

void Dx9ShaderDestroyAll(Dx9Device* dev)
{
    Dx9ShaderState& s = St(dev);
    // Objects go before the cache, because an object may give its shader records back to the cache
    // while being destroyed.
    for (Dx9ShaderObject* object : s.all)
        object->Destroy(true);
    s.all.clear();
    s.objects.clear();
    Dx9ShaderCacheRelease(s.cache);
    s.cache = nullptr;
    // Forgotten with the cache, so that a later shader is not compared with a pointer to one
    // already released.
    s.vertexShader = nullptr;
    s.pixelShader = nullptr;
    s.vertexFormat = kNone;
}
