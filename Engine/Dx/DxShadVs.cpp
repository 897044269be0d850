// The Direct3D 8 vertex shaders (cached by key, with fewer lights when the
// driver refuses one), their declarations, and the shader constants: the
// register file, the uploads of vertex and pixel constants, and the
// release of shaders.
#include <algorithm>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/DxDraw.h"
#include "Engine/Dx/DxFvf.h"
#include "Engine/Dx/DxShad.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Gr/GrDdi.h"

namespace {

// Keeps one cached vertex shader per draw key and keeps the device's constant registers in step
// with the values that draws need. A draw's state becomes a key, the key finds or builds a shader,
// and that shader's bindings then say which constants to upload. The setters write only to a
// CPU-side register file; the upload functions compare against copies of what was last sent and
// skip what has not changed. Each shader sits in two multimaps, by key hash and by program hash,
// and must enter and leave both together. After a full release the caches refill as draws come in.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Longest run of registers sent in one call; it also sizes the stack buffer of the vertex upload.
// Twenty consecutive registers go out as 15 and then 5.
constexpr uint32_t kMaxRun = 15;

// The key is a plain array of 32-bit words without padding, so hashing its raw bytes gives equal
// keys equal hashes. Different keys may still collide, which is why Find compares the words.
uint32_t KeyHash(const DxShadKey& key)
{
    return HashKeyFromBytes(key.word, sizeof key.word);
}
uint32_t ProgramHash(uint32_t id)
{
    return HashKeyFromBytes(&id, sizeof id);
}

// Grows the register file on demand with zeroed entries. Growth can move the storage, so use the
// reference at once and do not keep it across another call.
std::array<float, 4>& Register(DxDevice* dev, uint32_t reg)
{
    auto& file = DxShadStateOf(dev)->constants;
    if (file.size() <= reg)
        file.resize(size_t(reg) + 1, std::array<float, 4>{});
    return file[reg];
}

// Assembles the key's program and creates the shader: true with a handle.
bool Create(DxDevice* dev, DxVertexShader* shader, const DxShadKey& key, bool materialSet,
            const std::vector<uint32_t>& declaration)
{
    DxShadProgram program{};
    std::vector<uint32_t> code;
    const uint32_t programId = key.word[DX_SHAD_KEY_PROGRAM];
    if (programId != kNone) {
        uint32_t bytes = 0;
        const uint8_t* data = nullptr;
        g_dxServices.materialProgramGetVertex(programId, &bytes, &data, &program.nameCount, &program.names);
        // The service returns bytes, while the assembler reads 32-bit tokens, so the program is
        // copied into word storage. A trailing partial token is dropped: 10 bytes give 2 tokens
        // and a size of 8.
        code.resize(bytes / 4);
        if (!code.empty())
            std::memcpy(code.data(), data, code.size() * 4);
        program.size = uint32_t(code.size() * 4);
        program.tokens = code.data();
    }
    shader->tokens.clear();
    shader->bindings.clear();
    if (!DxShadAsmBuild(dev->adapter.capsFlags, key, materialSet ? 1 : 0, programId != kNone ? &program : nullptr,
                        &shader->tokens, &shader->bindings, &shader->groupMask))
        return false;
    uint32_t handle = 0;
    // A zero handle counts as failure even when the call succeeds, because handle 0 marks a shader
    // that could not be made everywhere else here.
    if (dev->device->CreateVertexShader(declaration.data(), shader->tokens.data(), &handle, 0) != HOST_D3D_OK ||
        handle == 0) {
        shader->tokens.clear();
        shader->bindings.clear();
        return false;
    }
    shader->handle = handle;
    return true;
}

// The caller passes the reduced key, so the light counts logged are those of the last attempt, not
// those the draw asked for.
void LogCreateError(const DxShadKey& key)
{
    const uint32_t fvf = key.word[DX_SHAD_KEY_FVF];
    LogMsg(LOG_LEVEL_ERROR, "Error creating shader: 0x%x fvf, %u dir lights, %u point lights, haze mode: %u, dual light: %s, "
              "skinned: %s",
           fvf, key.word[DX_SHAD_KEY_DIR_LIGHTS], key.word[DX_SHAD_KEY_POINT_LIGHTS], key.word[DX_SHAD_KEY_HAZE],
           key.word[DX_SHAD_KEY_DUAL_LIGHT] ? "on" : "off",
           (fvf & DX_FVF_POSITION_MASK) == DX_FVF_XYZB1 ? "true" : "false");
    // An entry takes at most 24 characters, two 10-character hex values plus five of punctuation
    // and spaces, so seven need 168 of the 224 bytes and the offset stays inside the buffer.
    char line[7 * 32] = {};
    size_t used = 0;
    for (uint32_t k = 0; k < 7; ++k)
        used += size_t(std::snprintf(line + used, sizeof line - used, "[0x%x 0x%x] ",
                                     key.word[DX_SHAD_KEY_TEX_INDEX + k], key.word[DX_SHAD_KEY_TEX_FLAGS + k]));
    LogMsg(LOG_LEVEL_ERROR, "%s", line);
}

// The hash only narrows the search; a match needs all 21 words equal, so two keys with the same
// hash cannot swap shaders.
DxVertexShader* Find(DxShadState* st, const DxShadKey& key)
{
    auto [it, end] = st->byKey.equal_range(KeyHash(key));
    for (; it != end; ++it)
        if (std::memcmp(it->second->key.word, key.word, sizeof key.word) == 0)
            return it->second;
    return nullptr;
}

// Removes the entry by pointer, since other shaders can share the hash. It returns right after the
// erase because the iterator is no longer valid.
void Unlink(std::unordered_multimap<uint32_t, DxVertexShader*>* map, uint32_t hash, const DxVertexShader* shader)
{
    auto [it, end] = map->equal_range(hash);
    for (; it != end; ++it)
        if (it->second == shader) {
            map->erase(it);
            return;
        }
}

// The device's copy of the vertex registers: sends a run when it differs.
void SendVertexRun(DxDevice* dev, uint32_t first, uint32_t count, const float (*values)[4])
{
    DxShadState* st = DxShadStateOf(dev);
    // One unknown or different register is enough to send the whole run. The comparison is
    // bitwise, so 0.0 and -0.0 count as different and cause an upload.
    bool differs = false;
    for (uint32_t i = 0; i < count && !differs; ++i)
        differs = !st->vsKnown[first + i] || std::memcmp(st->vsDevice[first + i], values[i], 16) != 0;
    if (!differs)
        return;
    DxCheckResult(dev->device->SetVertexShaderConstant(first, values, count), "DxShad", __LINE__);
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(st->vsDevice[first + i], values[i], 16);
        st->vsKnown[first + i] = true;
    }
}

}   // namespace

// Translates the vertex format into a declaration on stream 0. Direct3D 8 takes the elements from
// consecutive offsets, so the push order must follow the vertex layout: position, blend index,
// normal, diffuse, texture coordinates.
std::vector<uint32_t> DxShadBuildDeclaration(uint32_t fvf, bool ubyte4)
{
    enum : uint32_t { kFloat2 = 1, kFloat3 = 2, kColor = 4, kUbyte4 = 5 };
    const uint32_t position = fvf & DX_FVF_POSITION_MASK;
    ED_ASSERT_MSG(position == DX_FVF_XYZ || position == DX_FVF_XYZB1, "DxShad");
    std::vector<uint32_t> d{HostD3dVsdStream(0), HostD3dVsdReg(HOST_D3DVSDE_POSITION, kFloat3)};
    // Both types take four bytes, so later elements keep their offsets. They reach the shader
    // differently: UBYTE4 as whole numbers, a color as values divided by 255, which the scale in
    // register 74 makes up for.
    if (position == DX_FVF_XYZB1)
        d.push_back(HostD3dVsdReg(HOST_D3DVSDE_BLENDINDICES, ubyte4 ? kUbyte4 : kColor));
    if (fvf & DX_FVF_NORMAL)
        d.push_back(HostD3dVsdReg(HOST_D3DVSDE_NORMAL, kFloat3));
    if (fvf & DX_FVF_DIFFUSE)
        d.push_back(HostD3dVsdReg(HOST_D3DVSDE_DIFFUSE, kColor));
    const uint32_t sets = (fvf & DX_FVF_TEXCOUNT_MASK) >> DX_FVF_TEXCOUNT_SHIFT;
    for (uint32_t i = 0; i < sets; ++i)
        d.push_back(HostD3dVsdReg(HOST_D3DVSDE_TEXCOORD0 + i, kFloat2));
    d.push_back(HOST_D3DVSD_END);
    return d;
}

// Builds the key in a normal form: settings that cannot matter for the draw get a fixed value, so
// draws that differ only in those share one shader. It reads the fog and fade switches from the
// device, which must be current before the call.
DxShadKey DxShadMakeKey(const DxDevice* dev, const DxShadDrawKey& draw)
{
    DxShadKey key{};
    const bool normals = (draw.fvf & DX_FVF_NORMAL) != 0;
    const bool lit = draw.materialSet && normals;
    key.word[DX_SHAD_KEY_DUAL_LIGHT] = normals ? (draw.materialFlags >> 11) & 1 : 0;
    key.word[DX_SHAD_KEY_FVF] = draw.fvf;
    // No material set or no fog gives 2; with fog on, fade picks haze (1) over linear fog (0).
    key.word[DX_SHAD_KEY_HAZE] = !draw.materialSet || !dev->fogOn ? 2 : dev->fadeOn ? 1 : 0;
    key.word[DX_SHAD_KEY_DIR_LIGHTS] = lit ? draw.dirLights : 0;
    key.word[DX_SHAD_KEY_POINT_LIGHTS] = lit ? draw.pointLights : 0;
    key.word[DX_SHAD_KEY_FAR_PLANE] = (draw.materialFlags >> 15) & 1;
    // Unused stages get their own number as index and zero flags, whatever the draw's arrays hold
    // there. With 2 stages, words 8 to 12 become 2 to 6 and words 15 to 19 become 0.
    const uint32_t stages = std::min(draw.stageCount, 7u);
    for (uint32_t k = 0; k < 7; ++k) {
        key.word[DX_SHAD_KEY_TEX_INDEX + k] = k < stages ? draw.texIndices[k] : k;
        key.word[DX_SHAD_KEY_TEX_FLAGS + k] = k < stages ? draw.texFlags[k] : 0;
    }
    key.word[DX_SHAD_KEY_PROGRAM] = draw.vertexProgram;
    return key;
}

// Selects the shader for the draw and returns false when its key has none that works. In that case
// the current shader still changes, but the bound handle and the group mask are left as they were.
bool DxShadSetVertexShader(DxDevice* dev, DxVertexShader** current, uint32_t* currentHandle,
                           const DxShadDrawKey& draw, uint32_t* groupMask)
{
    DxShadState* st = DxShadStateOf(dev);
    const DxShadKey key = DxShadMakeKey(dev, draw);
    // Consecutive draws often share a key, so the current shader is compared first, which saves
    // the hash and the lookup.
    DxVertexShader* shader = *current;
    if (!shader || std::memcmp(shader->key.word, key.word, sizeof key.word) != 0)
        shader = Find(st, key);
    if (!shader) {
        shader = new DxVertexShader;
        shader->key = key;
        const std::vector<uint32_t> declaration =
            DxShadBuildDeclaration(key.word[DX_SHAD_KEY_FVF], (dev->adapter.capsFlags & DX_CAPS_UBYTE4) != 0);
        // Only this copy loses lights. The shader keeps the full key, so the next draw with the
        // same request finds it and does not repeat the failed attempts.
        DxShadKey working = key;
        for (;;) {
            // Point lights go first, down to none, then directional lights down to one. With 2 of
            // each, the attempts are 2, 1 and 0 point lights with 2 directional, then 0 with 1,
            // and then the loop gives up.
            if (Create(dev, shader, working, draw.materialSet, declaration))
                break;
            if (working.word[DX_SHAD_KEY_POINT_LIGHTS] > 0)
                --working.word[DX_SHAD_KEY_POINT_LIGHTS];
            else if (working.word[DX_SHAD_KEY_DIR_LIGHTS] > 1)
                --working.word[DX_SHAD_KEY_DIR_LIGHTS];
            else
                break;
        }
        // A shader no reduction makes (its program comes from data) is
        // logged and its draws skipped; it stays cached with handle 0 so
        // that the failure is not retried for the key.
        if (shader->handle == 0)
            LogCreateError(working);
        st->byKey.emplace(KeyHash(key), shader);
        // Shaders of the fixed program are filed here too, under the id 0xFFFFFFFF, so both maps
        // hold the same set.
        st->byProgram.emplace(ProgramHash(key.word[DX_SHAD_KEY_PROGRAM]), shader);
        if (key.word[DX_SHAD_KEY_PROGRAM] != kNone)
            g_dxServices.idSetResident(dev->slot, GR_KIND_VERTEX_PROGRAM, key.word[DX_SHAD_KEY_PROGRAM]);
    }
    *current = shader;
    if (shader->handle == 0)
        return false;
    if (shader->handle != *currentHandle) {
        DxCheckResult(dev->device->SetVertexShader(shader->handle), "DxShad", __LINE__);
        *currentHandle = shader->handle;
    }
    *groupMask = shader->groupMask;
    return true;
}

// Resolves a logical id. Ids below the register count come from the register file; the rest are
// engine constants, looked up in the overrides, then in the device slot's table, and zero when
// neither has them.
void DxShadGetConstant(DxDevice* dev, uint32_t id, const DxShadOverride* overrides, uint32_t overrideCount,
                       float out[4])
{
    if (id < DX_SHAD_VS_REGISTERS) {
        std::memcpy(out, Register(dev, id).data(), 16);
        return;
    }
    const uint32_t engineId = id - DX_SHAD_VS_REGISTERS;
    const DxShadOverride* end = overrides + overrideCount;
    // The binary search needs the overrides sorted by ascending id; in an unsorted list an entry
    // can be missed and the slot's value used instead.
    const DxShadOverride* found = std::lower_bound(
        overrides, end, engineId, [](const DxShadOverride& o, uint32_t want) { return o.id < want; });
    if (found != end && found->id == engineId) {
        std::memcpy(out, found->value, 16);
        return;
    }
    uint32_t count = 0;
    const float* table = nullptr;
    if (g_dxServices.deviceSlotGetConstants)
        g_dxServices.deviceSlotGetConstants(dev->slot, &count, &table);
    // The table holds four floats per constant, so engine id 4 reads floats 16 to 19.
    if (engineId < count && table) {
        std::memcpy(out, table + 4 * size_t(engineId), 16);
        return;
    }
    std::fill(out, out + 4, 0.0f);
}

// Gathers the shader's constants into runs of consecutive registers to save device calls. This
// relies on the bindings being sorted by register; unsorted ones would still upload, but in many
// short runs.
void DxShadUploadVertexConstants(DxDevice* dev, const DxVertexShader* shader, const DxShadOverride* overrides,
                                 uint32_t overrideCount)
{
    if (!shader)
        return;
    float run[kMaxRun][4];
    uint32_t first = 0, count = 0;
    for (const DxShadBinding& b : shader->bindings) {
        ED_ASSERT_MSG(b.reg < DX_SHAD_VS_REGISTERS, "DxShad");
        // A gap, or a full buffer, sends the run collected so far. Registers 0, 1, 2, 3 and 8 go
        // out as a run of four and a run of one. The flush comes before the store below, so the
        // index stays under kMaxRun.
        if (count != 0 && (b.reg != first + count || count == kMaxRun)) {
            SendVertexRun(dev, first, count, run);
            count = 0;
        }
        if (count == 0)
            first = b.reg;
        DxShadGetConstant(dev, b.id, overrides, overrideCount, run[count++]);
    }
    if (count != 0)
        SendVertexRun(dev, first, count, run);
}

void DxShadUploadPixelConstants(DxDevice* dev, uint32_t definitionId, uint32_t materialFlags, uint32_t pass,
                                const DxShadOverride* overrides, uint32_t overrideCount)
{
    if (!(materialFlags & 0x10000000))
        return;
    DxShadState* st = DxShadStateOf(dev);
    if (definitionId >= st->materials.size())
        return;
    const DxShadMaterial& entry = st->materials[definitionId];
    if (pass >= DX_SHAD_MAX_PASSES || entry.layerCount[pass] == 0)
        return;
    const uint32_t program = entry.words[entry.offset[pass] + DX_PASS_PIXEL_PROGRAM];
    if (program == kNone || program >= st->pixelBindings.size())
        return;
    for (const DxShadBinding& b : st->pixelBindings[program]) {
        ED_ASSERT_MSG(b.reg < DX_SHAD_PS_REGISTERS, "DxShad");
        float value[4];
        DxShadGetConstant(dev, b.id, overrides, overrideCount, value);
        // The known bit is needed beside the comparison: the stored copy starts at zero, so a
        // wanted value of zero would look already sent although the device never received it.
        if ((st->psKnown & (1u << b.reg)) && std::memcmp(st->psConstants[b.reg], value, 16) == 0)
            continue;
        DxCheckResult(dev->device->SetPixelShaderConstant(b.reg, value, 1), "DxShad", __LINE__);
        std::memcpy(st->psConstants[b.reg], value, 16);
        st->psKnown |= 1u << b.reg;
    }
}

// Changes the register file only. The device sees the value at the next upload for a shader whose
// bindings name this id.
void DxShadSetConst1(DxDevice* dev, uint32_t reg, const float* value)
{
    std::memcpy(Register(dev, reg).data(), value, 16);
}

void DxShadSetConst3(DxDevice* dev, uint32_t reg, const float* values)
{
    for (uint32_t i = 0; i < 3; ++i)
        DxShadSetConst1(dev, reg + i, values + 4 * i);
}

void DxShadSetConst4(DxDevice* dev, uint32_t reg, const float* values)
{
    for (uint32_t i = 0; i < 4; ++i)
        DxShadSetConst1(dev, reg + i, values + 4 * i);
}

void DxShadResetConstants(DxDevice* dev)
{
    // Touching the last register sizes the whole file at once. Registers not set below keep the
    // value they had.
    Register(dev, DX_SHAD_VS_REGISTERS - 1);
    const float zhot[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Turns a bone index into a register offset, three rows a bone. As UBYTE4, index 2 gives 2 * 3
    // = 6. As a color it arrives as 2/255, and times 768 that is about 6.02, which the address
    // register rounds down to 6; a factor of 765 could land just below 6 and pick the wrong row.
    const float s = (dev->adapter.capsFlags & DX_CAPS_UBYTE4) ? 3.0f : 768.0f;
    const float scale[4] = {s, s, s, s};
    DxShadSetConst1(dev, 71, zhot);
    DxShadSetConst1(dev, 72, half);
    DxShadSetConst1(dev, 73, one);
    DxShadSetConst1(dev, 74, scale);
    DxShadSetConst1(dev, 70, one);
}

// Deletes every shader built from the program. The search starts again after each one, because
// unlinking erases the map entry that the iterator stands on. Shaders whose creation failed go
// too, so the key can be tried anew.
void DxShadReleaseVertexShaders(DxDevice* dev, uint32_t programId)
{
    if (!dev->shad)
        return;
    DxShadState* st = dev->shad;
    const uint32_t hash = ProgramHash(programId);
    for (;;) {
        DxVertexShader* shader = nullptr;
        auto [it, end] = st->byProgram.equal_range(hash);
        // Another program id can have the same hash, so the id in the key decides.
        for (; it != end && !shader; ++it)
            if (it->second->key.word[DX_SHAD_KEY_PROGRAM] == programId)
                shader = it->second;
        if (!shader)
            return;
        if (shader->handle != 0 && dev->device)
            dev->device->DeleteVertexShader(shader->handle);
        // The draw code must drop its pointer before the shader is deleted below, or it would be
        // left pointing at freed memory.
        DxDrawForgetVertexShader(dev, shader);
        Unlink(&st->byProgram, hash, shader);
        Unlink(&st->byKey, KeyHash(shader->key), shader);
        delete shader;
    }
}

void DxShadReleaseAll(DxDevice* dev)
{
    if (!dev->shad)
        return;
    DxShadState* st = dev->shad;
    // The bound pixel shader is unbound before its handle is deleted in the loop below.
    if (dev->device && st->pixelShader != 0)
        dev->device->SetPixelShader(0);
    for (uint32_t handle : st->pixelShaders)
        if (handle != 0 && dev->device)
            dev->device->DeletePixelShader(handle);
    st->pixelShaders.clear();
    st->pixelBindings.clear();
    st->pixelShader = 0;
    std::memset(st->psConstants, 0, sizeof st->psConstants);
    st->psKnown = 0;
    // Shaders are deleted through this map only. The other map points at the same objects, so it
    // is just cleared; deleting through both would free them twice.
    for (auto& [hash, shader] : st->byKey) {
        if (shader->handle != 0 && dev->device)
            dev->device->DeleteVertexShader(shader->handle);
        delete shader;
    }
    st->byKey.clear();
    st->byProgram.clear();
    // With the copies and known flags cleared, the next upload sends its registers again. The
    // register file itself is kept.
    std::memset(st->vsDevice, 0, sizeof st->vsDevice);
    std::fill(std::begin(st->vsKnown), std::end(st->vsKnown), false);
    DxDrawForgetVertexShader(dev, nullptr);
}

void DxShadDestroy(DxDevice* dev)
{
    DxShadReleaseAll(dev);
    delete dev->shad;
    dev->shad = nullptr;
}

// Counts cache entries, including those with handle 0 whose creation failed.
uint32_t DxShadVertexShaderCount(DxDevice* dev)
{
    return dev->shad ? uint32_t(dev->shad->byKey.size()) : 0;
}
