/*
 * Draws a batch of records through Direct3D 9. Dx9DrawRun opens the scene, BuildList turns the
 * batch into a linked list of items ordered by layer and vertex format, WalkList goes over each
 * run of items with one program record once per pass, and DrawItem sets the states and constants
 * and issues the draw call. Setters compare against copies of the device's state in dev->draw and
 * dev->shader and skip calls that change nothing, so those copies must stay in step with the
 * device. The item list is one static vector for the process, so two batches cannot be built at
 * the same time.
 */
#include "Engine/Dx9/Dx9Draw.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9Shader.h"
#include "Engine/Dx9/Dx9ShaderCache.h"
#include "Engine/Dx9/Dx9Tex.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrMatrix.h"
#include "Host/Gfx/HostD3d9.h"
#include "Host/HostClock.h"

namespace {

constexpr char kSource[] = "Dx9Draw";
// Stands for an empty stage or map entry, and in the state cache for a value that is not known.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Render states.
enum : uint32_t {
    // The numbers are Direct3D's own and go to the device unchanged.
    RS_ZENABLE = 7,
    RS_ZWRITEENABLE = 14,
    RS_ZFUNC = 23,
    RS_FOGENABLE = 28,
    RS_TEXTUREFACTOR = 60,
    RS_AMBIENT = 139,
    RS_MULTISAMPLEANTIALIAS = 161,
    RS_COLORWRITEENABLE = 168,
    RS_DEPTHBIAS = 195,
    CMP_EQUAL = 3,
    CMP_LESSEQUAL = 4,
    CMP_ALWAYS = 8,
    PT_TRIANGLELIST = 4,
};
// Program flags (record 25) and draw flags (records 23, 24).
enum : uint32_t {
    // Masks of several bits, such as PF_DEPTH_OFF and DF_SORTED (three bits each), are tested as a
    // whole: one set bit is enough.
    PF_NO_DEPTH_TEST = 0x80,
    PF_NO_DEPTH_WRITE = 0x100,
    PF_MODEL_COLOUR_FACTOR = 0x20000,
    PF_FACTOR_ZERO = 0x40000,
    PF_LIT = 0x80000,
    PF_DEPTH_KEEP = 0x400000,
    PF_DEPTH_OFF = 0x3800000,
    PF_DEPTH_SORTED_RULE = 0x4000000,
    PF_DEPTH_BIAS = 0x40000000,
    DF_EQUAL = 0x4,
    DF_NO_LATER_EQUAL = 0x40,
    DF_NO_FOG = 0x100,
    DF_NO_MULTISAMPLE = 0x200,
    DF_NO_DIRECTIONAL = 0x1000,
    DF_SORTED = 0xE0000,
    // A bit of the vertex format code, not of the draw flags; an item that has it is not lit.
    FORMAT_DIFFUSE = 0x40,
};
// Performance counters.
enum : uint32_t {
    COUNTER_ITEMS = 2,
    COUNTER_SETUPS_FIRST = 6,
    COUNTER_SETUPS = 7,
};

// One draw with the material and program records in force where it stood in the batch. The
// pointers lead into the batch's memory, so an item is good only as long as the batch is. `next`
// is an index and not a pointer because the vector may move its items when it grows; -1 ends the
// list.
struct Item {
    const DdiDraw* draw;
    const DdiSetTextures* material;
    const DdiSetMaterial* program;
    Dx9BufferItem buffers;
    int32_t next;
};

// The item list, rebuilt for each batch (process-wide: one back-end thread).
std::vector<Item>& Items()
{
    // The vector outlives the batch, so clear() in BuildList keeps its storage and later batches
    // seldom allocate.
    static std::vector<Item> items = [] {
        std::vector<Item> v;
        v.reserve(256);
        return v;
    }();
    return items;
}

// Each device has its own state cache, unlike the item list, which the devices share.
Dx9DrawCache& Cache(Dx9Device* dev)
{
    return dev->draw;
}

// exchange returns the former value, so one caller alone logs even if several threads arrive
// together. Later calls stay silent whatever their id.
void LogOnce(std::atomic<bool>& logged, const char* text, uint32_t id)
{
    if (!logged.exchange(true))
        LogMsg(LOG_LEVEL_ERROR, text, id);
}

// Builds the item list; the index of its head, -1 when empty.
int32_t BuildList(Dx9Device* dev, const DdiDrawBatch* batch)
{
    // Items of one layer are sorted into four chains to save changes of vertex format. The first
    // three chains hold one format code each, and the last takes whatever finds no place there.
    // Codes A B A C D E in one layer give the chains AA, B, C and DE, so the items are drawn as A
    // A B C D E. Within a chain the batch's order is kept.
    std::vector<Item>& items = Items();
    items.clear();
    struct Chain {
        int32_t head = -1, tail = -1;
        uint32_t key = 0;
    } chains[4];
    int32_t head = -1, last = -1;
    // Appends the layer's chains to the whole list and empties them. It runs at each change of
    // layer and after the last record, so items are never reordered across a layer boundary.
    auto flush = [&] {
        for (Chain& c : chains) {
            if (c.head < 0)
                continue;
            if (head < 0)
                head = c.head;
            else
                items[size_t(last)].next = c.head;
            last = c.tail;
            c = Chain{};
        }
    };
    const auto* base = reinterpret_cast<const uint8_t*>(batch);
    // The records start behind the batch's own header, while batchSize counts from the start of
    // that header.
    const uint8_t* p = base + batch->head.size;
    const uint8_t* end = base + batch->batchSize;
    const DdiSetMaterial* program = nullptr;
    const DdiSetTextures* material = nullptr;
    uint32_t layer = kNone;
    while (p < end) {
        const auto* record = reinterpret_cast<const DdiRecord*>(p);
        // A size below the header's could stop the walk from advancing (0 would loop for ever),
        // and one past the end would read outside the batch.
        ED_ASSERT_MSG(record->size >= sizeof(DdiRecord) && record->size <= size_t(end - p), kSource);
        p += record->size;
        switch (record->opcode) {
        case DDI_OP_SET_MATERIAL:
            // A state record must have a record after it, since it acts only on the draws that
            // follow.
            ED_ASSERT_MSG(p < end, kSource);
            program = reinterpret_cast<const DdiSetMaterial*>(record);
            continue;
        case DDI_OP_SET_TEXTURES:
            ED_ASSERT_MSG(p < end, kSource);
            material = reinterpret_cast<const DdiSetTextures*>(record);
            continue;
        case DDI_OP_DRAW_DYNASET:
        case DDI_OP_DRAW_GEOSET: break;
        default: ED_FAIL("Dx9Draw: unexpected record in a draw batch"); continue;
        }
        const auto* draw = reinterpret_cast<const DdiDraw*>(record);
        // Compared with the previous draw only: a group that comes back after another one starts a
        // new layer and is not merged with its earlier items.
        if (draw->group != layer) {
            flush();
            layer = draw->group;
        }
        Item item{draw, material, program, {}, -1};
        const bool ok = record->opcode == DDI_OP_DRAW_DYNASET
                            ? Dx9BufferFromDynaset(dev, draw, &item.buffers)
                            : Dx9BufferFromGeoset(dev, draw, program != nullptr ? program->definitionFlags : 0,
                                                  &item.buffers);
        // A draw without usable buffers is left out, and the rest of the batch goes on.
        if (!ok)
            continue;
        const int32_t index = int32_t(items.size());
        items.push_back(item);
        // The chains fill from the front, so an empty one is reached only after the codes of those
        // before it have failed to match.
        Chain* chain = &chains[3];
        for (uint32_t c = 0; c < 3; ++c)
            if (chains[c].head < 0 || chains[c].key == item.buffers.code) {
                chain = &chains[c];
                break;
            }
        if (chain->head < 0) {
            chain->head = index;
            chain->key = item.buffers.code;
        } else {
            items[size_t(chain->tail)].next = index;
        }
        chain->tail = index;
    }
    flush();
    if (last >= 0)
        items[size_t(last)].next = -1;
    return head;
}

// Sends the state only when it differs from the copy. Setting one of these states on the device
// directly, without updating the copy, would make a later call here be skipped wrongly.
void SetRender(Dx9Device* dev, uint32_t state, uint32_t value, uint32_t* cached)
{
    if (*cached == value)
        return;
    Dx9CheckResult(dev->device->SetRenderState(state, value), kSource, __LINE__);
    *cached = value;
}

// Uploads the first rows of a matrix (transposed into registers) to a
// register word.
void SetMatrix(Dx9Device* dev, int32_t word, const float m[16])
{
    // A register word holds the first register in its low 16 bits and the register count in its
    // high 16; -1 means that the shader does not read the constant. 0x00030010 uploads three rows
    // to registers 16 to 18.
    if (word == -1)
        return;
    float t[16];
    // After transposing, each register holds one column of the matrix, so the shader gets a
    // component of the result from one dot product. A count of 3 therefore leaves out the fourth
    // column.
    Dx9MatTranspose(t, m);
    const uint32_t count = std::min(uint32_t(word) >> 16, 4u);
    Dx9DrawSetConstants(dev, (uint32_t(word) & 0xFFFF) | count << 16, t);
}
void SetVector(Dx9Device* dev, int32_t word, const float v[4])
{
    // The count in the word is ignored: a vector fills one register.
    if (word != -1)
        Dx9DrawSetConstant(dev, uint32_t(word) & 0xFFFF, v);
}

// The factor is 1/255, and the order changes from ARGB to red, green, blue, alpha. 0xFF800000
// gives about {0.502, 0, 0, 1}.
void UnpackColour(uint32_t argb, float out[4])
{
    out[0] = float((argb >> 16) & 0xFF) * 0.003921569f;
    out[1] = float((argb >> 8) & 0xFF) * 0.003921569f;
    out[2] = float(argb & 0xFF) * 0.003921569f;
    out[3] = float(argb >> 24) * 0.003921569f;
}

// The material's textures through the pass's stage map.
void SetMaterial(Dx9Device* dev, const DdiSetTextures* material, uint32_t count, const uint32_t* map)
{
    // The map gives for each stage an index into the material's texture list. Without a material
    // or the service the list stays empty, so each stage ends up with GR_ID_NONE.
    uint32_t textureCount = 0;
    const uint32_t* textures = nullptr;
    if (material != nullptr && g_dx9Services.collageGetTextureIds != nullptr)
        g_dx9Services.collageGetTextureIds(material->collageId, &textureCount, &textures);
    uint32_t ids[7];
    // `ids` has room for seven stages; a larger count would write past it.
    count = std::min(count, 7u);
    for (uint32_t i = 0; i < count; ++i) {
        ids[i] = GR_ID_NONE;
        if (map[i] == kNone)
            continue;
        if (map[i] < textureCount) {
            ids[i] = textures[map[i]];
        } else {
            // Chunk programs name their textures from downloaded data: a
            // texture the material lacks leaves the stage empty.
            static std::atomic<bool> logged{false};
            LogOnce(logged, "Dx9Draw: a pass names texture %u that its material lacks.", map[i]);
        }
    }
    Dx9TexBindStages(dev, count, ids, material != nullptr ? material->priority : 0.0f);
}

// Pixel-shader constants of the pass's map.
void SetPixelConstants(Dx9Device* dev, const Dx9ConstantMap& map, const DdiDraw* draw)
{
    // Ids from DX9_SHADER_BUILTIN_COUNT up are looked up first in the draw's overrides, then in
    // the device's constants, and are zero if neither has them. The id DX9_SHADER_BUILTIN_COUNT +
    // 5 looks for override 5, then reads four floats from deviceConstants + 20 if deviceCount is
    // above 5. Lower ids take their value from the light, colour and fog state.
    Dx9DrawCache& c = Cache(dev);
    Dx9ShaderState& s = dev->shader;
    uint32_t deviceCount = 0;
    const float* deviceConstants = nullptr;
    if (g_dx9Services.deviceSlotGetConstants != nullptr)
        g_dx9Services.deviceSlotGetConstants(dev->slot, &deviceCount, &deviceConstants);
    const auto* overrides = static_cast<const Dx9ShaderOverride*>(draw->constants);
    for (const Dx9ShaderGenConstant& binding : map) {
        const uint32_t reg = binding.registers & 0xFFFF;
        float value[4] = {0, 0, 0, 0};
        const uint32_t id = binding.id;
        if (id >= DX9_SHADER_BUILTIN_COUNT) {
            const uint32_t want = id - DX9_SHADER_BUILTIN_COUNT;
            const Dx9ShaderOverride* last = overrides + draw->constantCount;
            // The binary search needs the draw's overrides in ascending order of id.
            const Dx9ShaderOverride* found = std::lower_bound(
                overrides, last, want, [](const Dx9ShaderOverride& o, uint32_t w) { return o.id < w; });
            if (found != last && found->id == want)
                std::memcpy(value, found->value, sizeof value);
            else if (want < deviceCount)
                std::memcpy(value, deviceConstants + 4 * size_t(want), sizeof value);
        } else if (id == DX9_C_LIGHT_AMBIENT) {
            std::memcpy(value, c.ambientSum, sizeof value);
        } else if (id == DX9_C_LIGHT_DIR_DIFFUSE || id == DX9_C_LIGHT_DIR_DIR) {
            // The pixel shader gets the first selected directional light alone, and zeros when
            // there is none. The selection is the one DrawItem made for this item, so it must run
            // first.
            if (c.dirCount != 0 && !(draw->materialFlags & DF_NO_DIRECTIONAL)) {
                const Dx9LightEntry& light = dev->lights[c.dirLights[0]];
                if (id == DX9_C_LIGHT_DIR_DIFFUSE)
                    std::memcpy(value, light.diffuse, sizeof value);
                else
                    std::memcpy(value, light.vector, 3 * sizeof(float));
            }
        } else if (id == DX9_C_MODEL_COLOR) {
            UnpackColour(draw->colour, value);
        } else if (id == DX9_C_HAZE_COLOR) {
            std::memcpy(value, dev->fogColour, sizeof value);
        } else {
            // No value is known here for this id, so the register keeps what it holds.
            continue;
        }
        // Registers beyond the copy cannot be compared and are uploaded each time.
        if (reg < DX9_SHADER_PS_CACHED) {
            if (std::memcmp(s.psConstants[reg], value, sizeof value) == 0)
                continue;
            std::memcpy(s.psConstants[reg], value, sizeof value);
        }
        dev->device->SetPixelShaderConstantF(reg, value, 1);
    }
}

// The time goes into all four components, so the shader may read whichever it likes.
void SetTime(Dx9Device* dev)
{
    const int32_t word = Cache(dev).registers[DX9_C_TIME];
    if (word == -1)
        return;
    const float t = Dx9DrawTimeSeconds();
    const float value[4] = {t, t, t, t};
    Dx9DrawSetConstant(dev, uint32_t(word) & 0xFFFF, value);
}

void SetTexTransforms(Dx9Device* dev, const DdiDraw* draw, const Dx9PassOutputs& pass)
{
    // The local arrays below have seven entries.
    ED_ASSERT_MSG(pass.stageCount <= 7, kSource);
    if (g_dx9Services.modelGetDeviceTexTransforms == nullptr || pass.stageCount == 0)
        return;
    // One bit per stage whose stage word has 0x10000 set: stages 0 and 2 give 5.
    uint32_t projected = 0;
    for (uint32_t i = 0; i < pass.stageCount; ++i)
        if (pass.stageWords[i] != kNone && (pass.stageWords[i] & 0x10000))
            projected |= 1u << i;
    GrMatrix4 matrices[7];
    g_dx9Services.modelGetDeviceTexTransforms(draw->modelId, pass.stageCount, pass.transformWords, projected,
                                              matrices);
    // The registers of the texture transforms follow one another from DX9_C_TEX_TRANS, one word
    // per stage. A stage without a transform word is left alone.
    for (uint32_t i = 0; i < pass.stageCount; ++i)
        if (pass.transformWords[i] != kNone)
            SetMatrix(dev, Cache(dev).registers[DX9_C_TEX_TRANS + i], &matrices[i].m[0][0]);
}

void SetBumpMatrices(Dx9Device* dev, const DdiDraw* draw, const Dx9PassOutputs& pass)
{
    if (g_dx9Services.modelGetBumpEnvMatrices == nullptr || pass.stageCount == 0)
        return;
    float values[7][4];
    g_dx9Services.modelGetBumpEnvMatrices(draw->modelId, pass.stageCount, pass.transformWords, values);
    for (uint32_t i = 0; i < pass.stageCount; ++i) {
        // Bit 0x100 of the transform word marks a stage that takes a bump matrix.
        if (pass.transformWords[i] == kNone || !(pass.transformWords[i] & 0x100))
            continue;
        bool usable = true;
        // A NaN fails both comparisons, so it too makes the matrix unusable.
        for (float v : values[i])
            usable &= v >= -1.0f && v <= 1.0f;
        usable &= values[i][0] != -1.0f;   // the marker of a matrix left alone
        if (!usable)
            continue;
        for (uint32_t k = 0; k < 4; ++k) {
            uint32_t bits;
            std::memcpy(&bits, &values[i][k], 4);
            // Stage states 7 to 10 are the four bump matrix entries. Direct3D takes them as a
            // DWORD, so the float's bits are passed, not its value converted to an integer.
            Dx9CheckResult(dev->device->SetTextureStageState(i, 7 + k, bits), kSource, __LINE__);
        }
    }
}

// Light constants of a lit item.
void SetLightConstants(Dx9Device* dev)
{
    // The loops rely on DrawItem having selected the lights and then set the vertex shader with
    // c.registers, and on the slots of each light array being consecutive.
    Dx9DrawCache& c = Cache(dev);
    SetVector(dev, c.registers[DX9_C_LIGHT_AMBIENT], c.ambientSum);
    for (uint32_t i = 0; i < c.dirCount; ++i) {
        const Dx9LightEntry& light = dev->lights[c.dirLights[i]];
        const float dir[4] = {light.vector[0], light.vector[1], light.vector[2], 0.0f};
        SetVector(dev, c.registers[DX9_C_LIGHT_DIR_DIR + i], dir);
        SetVector(dev, c.registers[DX9_C_LIGHT_DIR_DIFFUSE + i], light.diffuse);
    }
    // Clears the first light's registers; otherwise a shader that still reads them would use the
    // light of an earlier item.
    if (c.dirCount == 0) {
        static const float kZero[4] = {0, 0, 0, 0};
        SetVector(dev, c.registers[DX9_C_LIGHT_DIR_DIR], kZero);
        SetVector(dev, c.registers[DX9_C_LIGHT_DIR_DIFFUSE], kZero);
    }
    for (uint32_t i = 0; i < c.pointCount; ++i) {
        const Dx9LightEntry& light = dev->lights[c.pointLights[i]];
        // The spare fourth components carry the reciprocal of the attenuation with the position
        // and the range with the diffuse colour.
        const float pos[4] = {light.vector[0], light.vector[1], light.vector[2], 1.0f / light.attenuation};
        const float diffuse[4] = {light.diffuse[0], light.diffuse[1], light.diffuse[2], light.range};
        SetVector(dev, c.registers[DX9_C_LIGHT_PT_POS + i], pos);
        SetVector(dev, c.registers[DX9_C_LIGHT_PT_DIFFUSE + i], diffuse);
    }
}

// The depth, depth-bias and colour-write states of an item. A later pass
// compares EQUAL with the depth its first pass wrote; an item whose
// program or draw flags turn depth writes off left no depth of its own
// there, so its later passes keep the first pass's LESSEQUAL (EQUAL would
// match only by chance and the pass would vanish). The draw flag that asks
// for EQUAL still forces it.
void SetDepthStates(Dx9Device* dev, uint32_t programFlags, uint32_t drawFlags, uint32_t pass, uint32_t passFlags)
{
    Dx9DrawCache& c = Cache(dev);
    uint32_t func, write = 1, test = 1;
    // A target without a depth buffer has nothing to compare with, so pixels pass and no depth is
    // written.
    if (dev->noDepth) {
        func = CMP_ALWAYS;
        write = 0;
    } else {
        // PF_DEPTH_SORTED_RULE by itself turns writes off. With PF_DEPTH_KEEP they stay on, unless
        // the draw has one of the DF_SORTED bits.
        if ((programFlags & PF_DEPTH_OFF) ||
            ((programFlags & PF_DEPTH_SORTED_RULE) && !(programFlags & PF_DEPTH_KEEP)) ||
            ((programFlags & PF_DEPTH_SORTED_RULE) && (drawFlags & DF_SORTED)) || (programFlags & PF_NO_DEPTH_WRITE))
            write = 0;
        func = (pass > 0 && write && !(passFlags & 0x10) && !(drawFlags & DF_NO_LATER_EQUAL)) ? CMP_EQUAL
                                                                                             : CMP_LESSEQUAL;
    }
    // The pass's own flag 0x40 is applied after the comparison was chosen. A later pass that
    // merely stops writing therefore still compares EQUAL with the depth of the first pass.
    if ((programFlags & PF_NO_DEPTH_WRITE) || (passFlags & 0x40))
        write = 0;
    if ((programFlags & PF_NO_DEPTH_TEST) || (passFlags & 0x20))
        test = 0;
    // Comes last so that it overrides the choice made above.
    if (drawFlags & DF_EQUAL)
        func = CMP_EQUAL;
    SetRender(dev, RS_ZFUNC, func, &c.depthFunc);
    SetRender(dev, RS_ZWRITEENABLE, write, &c.depthWrite);
    SetRender(dev, RS_ZENABLE, test, &c.depthEnable);
    // Each later pass moves one step of a 16-bit depth buffer nearer the viewer: pass 2 gets
    // -2/65535, about -0.0000305. The state takes the float's bits, hence the copy.
    const float bias = (pass > 0 && (programFlags & PF_DEPTH_BIAS)) ? float(pass) * (-1.0f / 65535.0f) : 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &bias, 4);
    SetRender(dev, RS_DEPTHBIAS, bits, &c.depthBias);
}

// The view matrices of a transform word, with the clip planes.
void SetTransforms(Dx9Device* dev, uint32_t transformId)
{
    // The matrices are fetched again only when the id changes. Dx9DrawRun forgets the id after
    // each batch, so a view that changed between batches under the same id is still picked up.
    Dx9DrawCache& c = Cache(dev);
    if (transformId == c.transformId)
        return;
    c.transformId = transformId;
    GrMatrix4 view{}, projection{};
    Vec3 eye{};
    g_dx9Services.viewGetDeviceMatrices(transformId, &view, &projection, &eye);
    std::memcpy(c.view, view.m, sizeof c.view);
    std::memcpy(c.projection, projection.m, sizeof c.projection);
    std::memcpy(c.camera, &eye, sizeof(float) * 3);
    c.camera[3] = 1.0f;
    // With this flag the clip plane is built into the projection instead of being set on the
    // device. That works for a single plane, and must happen before viewProj is formed so that
    // both matrices clip alike.
    if (dev->clipPlaneCount != 0 && (dev->adapter.compatFlags & 0x1)) {
        ED_ASSERT_MSG(dev->clipPlanes.size() == 1, kSource);
        Dx9MatObliqueClip(c.projection, c.view, dev->clipPlanes[0].data());
    }
    Dx9MatMultiply(c.viewProj, c.view, c.projection);
    // Otherwise the device's own clip planes are used. They are moved to clip space by the
    // transposed inverse of viewProj, as planes need, unless they are already in this transform's
    // space.
    if (dev->clipPlaneCount != 0 && !(dev->adapter.compatFlags & 0x1) && dev->clipTransformId != transformId) {
        float inverse[16], planes[16];
        Dx9MatInvert(inverse, c.viewProj);
        Dx9MatTranspose(planes, inverse);
        Dx9DevSetClipTransform(dev, planes, transformId);
    }
}

// The world matrix and bone palette of an item.
void SetWorld(Dx9Device* dev, const Item& item)
{
    // A pre-transformed item keeps the identity, since its vertices are already in world space.
    // For others the first bone serves as the world matrix.
    Dx9DrawCache& c = Cache(dev);
    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (!item.buffers.preTransformed) {
        uint32_t count = 0;
        const GrMatrix4* bones = nullptr;
        g_dx9Services.modelGetDeviceTransforms(item.draw->modelId, item.draw->part, &count, &bones);
        ED_ASSERT_MSG(count >= 1 && bones != nullptr, kSource);
        std::memcpy(world, bones[0].m, sizeof world);
        const int32_t word = c.registers[DX9_C_BONES];
        // The shader's array size limits the upload, so bones beyond it are dropped and a shorter
        // palette leaves the remaining registers untouched.
        if (word != -1) {
            // Three registers a bone: the first three columns as rows.
            const uint32_t registers = std::min(uint32_t(word) >> 16, 3 * count);
            // Kept between items: its storage is reused, not allocated per draw.
            thread_local std::vector<float> palette;
            palette.assign(4 * size_t(registers), 0.0f);
            // Two bones fill six registers; register 4 holds column 1 of bone 1 (4 / 3 = 1, 4 % 3
            // = 1).
            for (uint32_t r = 0; r < registers; ++r)
                for (uint32_t k = 0; k < 4; ++k)
                    palette[4 * r + k] = bones[r / 3].m[k][r % 3];
            Dx9DrawSetConstants(dev, (uint32_t(word) & 0xFFFF) | registers << 16, palette.data());
        }
    }
    SetVector(dev, c.registers[DX9_C_CAMERA_POSITION], c.camera);
    SetMatrix(dev, c.registers[DX9_C_WORLD], world);
    float worldView[16], worldViewProj[16];
    // The products are worked out per item, so only for shaders that read them.
    if (c.registers[DX9_C_WORLD_VIEW] != -1) {
        Dx9MatMultiply(worldView, world, c.view);
        SetMatrix(dev, c.registers[DX9_C_WORLD_VIEW], worldView);
    }
    if (c.registers[DX9_C_WORLD_VIEW_PROJ] != -1) {
        Dx9MatMultiply(worldViewProj, world, c.viewProj);
        SetMatrix(dev, c.registers[DX9_C_WORLD_VIEW_PROJ], worldViewProj);
    }
}

// Counts for the performance display. An item drawn in two passes adds two to `drawn`.
struct Walk {
    uint32_t drawn = 0, setups = 0, setupsFirst = 0;
};

// Draws one item in the current pass.
void DrawItem(Dx9Device* dev, const Item& item, uint32_t pass, const Dx9PassOutputs& outputs, bool newPass,
              Walk* walk)
{
    // The order of the steps matters: the selected lights decide which vertex shader is set, and
    // the constant setters further down go by the c.registers handed to that call.
    Dx9DrawCache& c = Cache(dev);
    const DdiDraw* draw = item.draw;
    const uint32_t programFlags = item.program->definitionFlags;
    const uint32_t drawFlags = draw->materialFlags;

    // Materials are compared by the address of their record, not by content. A new pass has its
    // own stage map, so it binds the textures again even for the same material.
    if (newPass || item.material != c.material || pass != c.materialPass) {
        SetMaterial(dev, item.material, outputs.textureCount, outputs.textures);
        c.material = item.material;
        c.materialPass = pass;
        ++walk->setups;
        if (pass == 0)
            ++walk->setupsFirst;
    }
    const bool lit = (programFlags & PF_LIT) && !(item.buffers.code & FORMAT_DIFFUSE);
    if (lit) {
        Dx9DrawSelectLights(dev, draw->lights, drawFlags);
    } else {
        // Cleared so that an unlit item does not pick a shader for, or pass on, the lights of the
        // item before it.
        c.dirCount = c.pointCount = 0;
        std::fill(std::begin(c.ambientSum), std::end(c.ambientSum), 0.0f);
    }
    // Without a vertex shader the item is skipped in this pass and not counted as drawn, though
    // its textures have been set.
    if (!Dx9ShaderSetVertexShader(dev, item.program->definitionId, drawFlags, item.buffers.code, c.dirCount,
                                  c.pointCount, static_cast<const Dx9ShaderOverride*>(draw->constants),
                                  draw->constantCount, c.registers))
        return;
    if (lit)
        SetLightConstants(dev);
    // Pass flag 0x4 writes no colour at all, 0x8 alpha only (bit 8), and otherwise the four
    // channels are written (15). If both are set, 0x4 wins.
    const uint32_t colourWrite = (outputs.passFlags & 0x4) ? 0 : (outputs.passFlags & 0x8) ? 8 : 15;
    SetRender(dev, RS_COLORWRITEENABLE, colourWrite, &c.colourWrite);
    // With neither flag the texture factor is left as an earlier item set it.
    if (programFlags & PF_FACTOR_ZERO)
        SetRender(dev, RS_TEXTUREFACTOR, 0, &c.textureFactor);
    else if (programFlags & PF_MODEL_COLOUR_FACTOR)
        SetRender(dev, RS_TEXTUREFACTOR, draw->colour, &c.textureFactor);
    float colour[4];
    UnpackColour(draw->colour, colour);
    SetVector(dev, c.registers[DX9_C_MODEL_COLOR], colour);

    // Only the bits that differ from the last item's lead to a call: going from 0x100 to 0x300
    // leaves 0x200, so fog is untouched and multisampling is switched off. Fog turned off for the
    // device counts as DF_NO_FOG on each item.
    uint32_t bits = drawFlags & (DF_NO_FOG | DF_NO_MULTISAMPLE);
    if (!dev->fogOn)
        bits |= DF_NO_FOG;
    if ((bits ^ c.drawBits) & DF_NO_FOG)
        Dx9CheckResult(dev->device->SetRenderState(RS_FOGENABLE, (bits & DF_NO_FOG) ? 0 : 1), kSource, __LINE__);
    if (((bits ^ c.drawBits) & DF_NO_MULTISAMPLE) && dev->multiSampleType != 0)
        Dx9CheckResult(dev->device->SetRenderState(RS_MULTISAMPLEANTIALIAS, (bits & DF_NO_MULTISAMPLE) ? 0 : 1),
                       kSource, __LINE__);
    c.drawBits = bits;

    SetDepthStates(dev, programFlags, drawFlags, pass, outputs.passFlags);
    SetVector(dev, c.registers[DX9_C_HAZE_COLOR], dev->fogColour);
    SetVector(dev, c.registers[DX9_C_HAZE_HEIGHT], dev->fade);
    SetVector(dev, c.registers[DX9_C_HAZE_PARAMS], dev->fog);

    // Must come before the matrix uploads and SetWorld, which read the view, projection and camera
    // from the cache.
    SetTransforms(dev, draw->viewId);
    SetMatrix(dev, c.registers[DX9_C_VIEW], c.view);
    SetMatrix(dev, c.registers[DX9_C_PROJECTION], c.projection);
    SetMatrix(dev, c.registers[DX9_C_VIEW_PROJ], c.viewProj);
    SetWorld(dev, item);

    if (outputs.pixelMap != nullptr)
        SetPixelConstants(dev, *static_cast<const Dx9ConstantMap*>(outputs.pixelMap), draw);
    SetTime(dev);
    // Pass flag 0x800 asks for texture transforms, and 0x400 for bump matrices.
    if (outputs.passFlags & 0x800)
        SetTexTransforms(dev, draw, outputs);
    if (outputs.passFlags & 0x400)
        SetBumpMatrices(dev, draw, outputs);

    // The item's data may lie inside a larger shared buffer, so Dx9BufferRange gives where its
    // part begins.
    Dx9BufferSetStream(dev, &c.binding, item.buffers.vertices);
    uint32_t firstVertex = 0, vertexElements = 0;
    Dx9BufferRange(item.buffers.vertices, &firstVertex, &vertexElements);
    HostHResult result;
    if (item.buffers.indices != nullptr) {
        Dx9BufferSetIndices(dev, &c.binding, item.buffers.indices);
        uint32_t firstIndex = 0, indexCount = 0;
        Dx9BufferRange(item.buffers.indices, &firstIndex, &indexCount);
        // The first vertex is passed as the base added to each index, so the indices count from
        // the item's own first vertex. Three indices make a triangle: 36 give 12.
        result = dev->device->DrawIndexedPrimitive(PT_TRIANGLELIST, int32_t(firstVertex), 0, item.buffers.vertexCount,
                                                   firstIndex, indexCount / 3);
    } else {
        result = dev->device->DrawPrimitive(PT_TRIANGLELIST, firstVertex, item.buffers.vertexCount / 3);
    }
    // Noted on the device, so that WalkList stops before the next item and Dx9DrawRun asks for a
    // reset.
    if (result == HOST_D3DERR_DRIVERINTERNALERROR)
        Dx9DevNoteDriverError(dev);
    ++walk->drawn;
}

// Walks the list: each run of items with one program record once per pass.
void WalkList(Dx9Device* dev, int32_t head, Walk* walk)
{
    // With items 0 and 1 on a two-pass program and item 2 on a one-pass program, the order is 0, 1
    // in pass 0, back to 0, 1 in pass 1, then 2 in pass 0. Program records are compared by
    // address, so equal records at two places in the batch make two runs.
    std::vector<Item>& items = Items();
    Dx9DrawCache& c = Cache(dev);
    // `finished` starts true so that the first item opens a run instead of going back to a run
    // that does not exist.
    bool finished = true, passUsable = false;
    int32_t runStart = -1, index = head;
    uint32_t pass = 0;
    Dx9PassOutputs outputs{};
    static std::atomic<bool> noPassLogged{false};
    while (!dev->lost && !dev->driverError) {
        bool newPass = false;
        // The end of the list also ends the last run. If that run has passes left, the walk
        // returns to its first item.
        if (index < 0) {
            if (finished || runStart < 0)
                break;
            index = runStart;
            ++pass;
            newPass = true;
        } else if (items[size_t(index)].program != c.program || c.program == nullptr) {
            if (finished) {
                c.program = items[size_t(index)].program;
                pass = 0;
                runStart = index;
            } else {
                // The run's items have been drawn in this pass but the program has more passes, so
                // the item just reached has to wait.
                index = runStart;
                ++pass;
            }
            newPass = true;
        }
        const Item& item = items[size_t(index)];
        ED_ASSERT_MSG(item.draw != nullptr && item.program != nullptr, kSource);
        if (newPass) {
            // Starts true so that a run ends, rather than repeats for ever, if no further pass is
            // reported.
            bool last = true;
            outputs = Dx9PassOutputs{};
            passUsable = Dx9ShaderSetPass(dev, item.program->definitionId, pass, &outputs, &last) != nullptr;
            // A program without a usable pass counts as finished: its items are still stepped
            // over, but not drawn.
            finished = !passUsable || last;
            if (!passUsable)
                LogOnce(noPassLogged, "Dx9Draw: material %u has no pass to draw with; its items are skipped.",
                        item.program->definitionId);
        }
        if (passUsable)
            DrawItem(dev, item, pass, outputs, newPass, walk);
        index = item.next;
    }
}

}   // namespace

void Dx9DrawResetCache(Dx9Device* dev)
{
    // Drops what is remembered of the device's state, as is needed when a device reset has put the
    // states back to their defaults. The copies of shader constants are in dev->shader and are not
    // touched here.
    Dx9DrawCache& c = Cache(dev);
    c = Dx9DrawCache{};
    // Unknown values: the first use sets each state.
    c.colourWrite = c.textureFactor = c.depthBias = kNone;
    c.depthFunc = c.depthWrite = c.depthEnable = kNone;
    c.transformId = kNone;
    c.ambient = kNone;
    c.drawBits = kNone;
    c.materialPass = kNone;
    // -1 means that no register is assigned, so the setters do nothing until a vertex shader has
    // been set.
    std::fill(std::begin(c.registers), std::end(c.registers), -1);
}

uint32_t Dx9DrawRun(Dx9Device* dev, const DdiDrawBatch* batch)
{
    // Returns the scene's own code if it cannot begin, DDI_LOST for a lost device,
    // DDI_RESET_NEEDED after a driver error, and DDI_OK otherwise, also for a batch with nothing
    // to draw.
    ED_ASSERT_MSG(dev != nullptr, kSource);
    const uint32_t scene = Dx9DevBeginScene(dev);
    if (scene != DDI_OK)
        return scene;
    if (dev->lost)
        return DDI_LOST;
    Dx9DrawCache& c = Cache(dev);
    if (batch->ambient != c.ambient) {
        Dx9CheckResult(dev->device->SetRenderState(RS_AMBIENT, batch->ambient), kSource, __LINE__);
        c.ambient = batch->ambient;
    }
    const int32_t head = BuildList(dev, batch);
    if (head < 0)
        return DDI_OK;
    // Filling buffers in BuildList can already meet a driver error; nothing is drawn then.
    if (dev->driverError)
        return DDI_RESET_NEEDED;
    Walk walk;
    WalkList(dev, head, &walk);

    // Direct3D keeps a reference to whatever is bound, so the buffers, textures and shaders are
    // unbound here and can be released or rewritten between batches.
    Dx9CheckResult(dev->device->SetStreamSource(0, nullptr, 0, 0), kSource, __LINE__);
    Dx9CheckResult(dev->device->SetIndices(nullptr), kSource, __LINE__);
    Dx9TexUnbindAll(dev);
    Dx9ShaderState& s = dev->shader;
    dev->device->SetPixelShader(nullptr);
    dev->device->SetVertexShader(nullptr);
    // The copies must follow the device: a shader still remembered here would be taken for bound
    // in the next batch.
    s.pixelShader = nullptr;
    s.vertexShader = nullptr;
    // The material and program pointers lead into this batch's memory. A later batch may lie at
    // the same address, and its records would then look unchanged. WalkList also needs a null
    // program to open its first run.
    c.material = nullptr;
    c.materialPass = kNone;
    c.transformId = kNone;
    c.program = nullptr;
    c.binding = Dx9BufferBinding{};
    // COUNTER_SETUPS includes the first-pass setups that COUNTER_SETUPS_FIRST counts separately.
    if (g_dx9Services.perfAddCounter != nullptr) {
        g_dx9Services.perfAddCounter(COUNTER_ITEMS, walk.drawn);
        g_dx9Services.perfAddCounter(COUNTER_SETUPS_FIRST, walk.setupsFirst);
        g_dx9Services.perfAddCounter(COUNTER_SETUPS, walk.setups);
    }
    return dev->driverError ? DDI_RESET_NEEDED : DDI_OK;
}

// Gives the order in which Dx9DrawRun would take the items, without drawing them. It fills the
// same shared list and prepares buffers as a real batch does. `count` is the number of entries
// written, which stops at `capacity`.
void Dx9DrawBuildOrder(Dx9Device* dev, const DdiDrawBatch* batch, Dx9DrawOrderEntry* out, uint32_t* count,
                       uint32_t capacity)
{
    *count = 0;
    for (int32_t i = BuildList(dev, batch); i >= 0 && *count < capacity; i = Items()[size_t(i)].next)
        out[(*count)++] = {Items()[size_t(i)].draw, Items()[size_t(i)].buffers.code};
}

void Dx9DrawSelectLights(Dx9Device* dev, uint32_t mask, uint32_t drawFlags)
{
    Dx9DrawCache& c = Cache(dev);
    // Each call starts from nothing, so the result depends on this mask and these flags alone.
    c.dirCount = c.pointCount = 0;
    std::fill(std::begin(c.ambientSum), std::end(c.ambientSum), 0.0f);
    // bits & (bits - 1) clears the lowest set bit, so mask 0xA visits lights 1 and 3, in ascending
    // order. Each set bit must be a valid index into dev->lights.
    for (uint32_t bits = mask; bits != 0; bits &= bits - 1) {
        const uint32_t n = uint32_t(__builtin_ctz(bits));
        const Dx9LightEntry& light = dev->lights[n];
        if (light.kind == 0) {
            // Lights of a kind beyond the eighth are dropped in index order, not by strength.
            if (c.dirCount < 8 && !(drawFlags & DF_NO_DIRECTIONAL))
                c.dirLights[c.dirCount++] = n;
        } else {
            ED_ASSERT_MSG(light.kind == 1, kSource);
            if (c.pointCount < 8)
                c.pointLights[c.pointCount++] = n;
        }
        // The ambient part is added even for a light that was dropped or switched off for this
        // draw.
        for (uint32_t k = 0; k < 4; ++k)
            c.ambientSum[k] += light.ambient[k];
    }
}

float Dx9DrawTimeSeconds()
{
    // The clock counts 100-ns units, so the remainder is taken at 28,800 seconds and the time
    // starts again from 0 every eight hours. This keeps the float fine enough: just below that
    // limit its steps are about 0.002 s. The remainder is taken on the integer, before precision
    // is lost.
    return float(double(HostGetSystemTimeAsFileTime() % 288000000000ull) * 1e-7);
}

void Dx9DrawSetConstant(Dx9Device* dev, uint32_t reg, const float value[4])
{
    Dx9ShaderState& s = dev->shader;
    // The comparison is by bits and is right only while uploads to these registers also go through
    // the copy.
    if (reg < DX9_SHADER_VS_CACHED) {
        if (std::memcmp(s.vsConstants[reg], value, sizeof s.vsConstants[reg]) == 0)
            return;
        std::memcpy(s.vsConstants[reg], value, sizeof s.vsConstants[reg]);
    }
    dev->device->SetVertexShaderConstantF(reg, value, 1);
}

void Dx9DrawSetConstants(Dx9Device* dev, uint32_t word, const float* values)
{
    Dx9ShaderState& s = dev->shader;
    const uint32_t reg = word & 0xFFFF, count = word >> 16;
    if (count == 0)
        return;
    if (reg < DX9_SHADER_VS_CACHED) {
        // Only the registers within the device's copy can be compared.
        const uint32_t cached = std::min(count, DX9_SHADER_VS_CACHED - reg);
        // Skipped only when the whole range is in the copy; a part outside it could differ unseen.
        if (cached == count && std::memcmp(s.vsConstants[reg], values, 16 * size_t(count)) == 0)
            return;
        std::memcpy(s.vsConstants[reg], values, 16 * size_t(cached));
    }
    dev->device->SetVertexShaderConstantF(reg, values, count);
}

void Dx9MatMultiply(float out[16], const float a[16], const float b[16])
{
    // Dx9MatObliqueClip passes one matrix as both `out` and `a`, so the product must not overwrite
    // its input while it is being formed.
    Dx9MatrixMultiply(out, a, b);
}

void Dx9MatTranspose(float out[16], const float m[16])
{
    // Built in a temporary so that `out` may be the same matrix as `m`.
    float t[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            t[4 * j + i] = m[4 * i + j];
    std::memcpy(out, t, sizeof t);
}

void Dx9MatInvert(float out[16], const float m[16])
{
    // Cofactors of the 4 x 4 matrix by 2 x 2 minors, in double.
    double a[16];
    for (int i = 0; i < 16; ++i)
        a[i] = m[i];
    // The s values are the minors of the first two rows and the c values those of the last two;
    // together they give the determinant. For a diagonal of 2, 2, 2, 1, s0 is 4, c5 is 2 and the
    // determinant 8, so the first entry of the inverse is 2 * 2 / 8 = 0.5.
    const double s0 = a[0] * a[5] - a[4] * a[1], s1 = a[0] * a[6] - a[4] * a[2], s2 = a[0] * a[7] - a[4] * a[3];
    const double s3 = a[1] * a[6] - a[5] * a[2], s4 = a[1] * a[7] - a[5] * a[3], s5 = a[2] * a[7] - a[6] * a[3];
    const double c5 = a[10] * a[15] - a[14] * a[11], c4 = a[9] * a[15] - a[13] * a[11];
    const double c3 = a[9] * a[14] - a[13] * a[10], c2 = a[8] * a[15] - a[12] * a[11];
    const double c1 = a[8] * a[14] - a[12] * a[10], c0 = a[8] * a[13] - a[12] * a[9];
    const double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // A mirroring matrix has a negative determinant and inverts like any
    // other; only a (nearly) singular one gives zeros.
    if (std::fabs(det) <= 1e-8) {
        // The limit is absolute, so a very small scale counts as singular too: 0.002 on three axes
        // has the determinant 8e-9 and gives zeros. The caller gets no other sign of it.
        std::fill(out, out + 16, 0.0f);
        return;
    }
    const double k = 1.0 / det;
    const double r[16] = {
        (a[5] * c5 - a[6] * c4 + a[7] * c3) * k,   (-a[1] * c5 + a[2] * c4 - a[3] * c3) * k,
        (a[13] * s5 - a[14] * s4 + a[15] * s3) * k, (-a[9] * s5 + a[10] * s4 - a[11] * s3) * k,
        (-a[4] * c5 + a[6] * c2 - a[7] * c1) * k,  (a[0] * c5 - a[2] * c2 + a[3] * c1) * k,
        (-a[12] * s5 + a[14] * s2 - a[15] * s1) * k, (a[8] * s5 - a[10] * s2 + a[11] * s1) * k,
        (a[4] * c4 - a[5] * c2 + a[7] * c0) * k,   (-a[0] * c4 + a[1] * c2 - a[3] * c0) * k,
        (a[12] * s4 - a[13] * s2 + a[15] * s0) * k, (-a[8] * s4 + a[9] * s2 - a[11] * s0) * k,
        (-a[4] * c3 + a[5] * c1 - a[6] * c0) * k,  (a[0] * c3 - a[1] * c1 + a[2] * c0) * k,
        (-a[12] * s3 + a[13] * s1 - a[14] * s0) * k, (a[8] * s3 - a[9] * s1 + a[10] * s0) * k,
    };
    for (int i = 0; i < 16; ++i)
        out[i] = float(r[i]);
}

void Dx9MatObliqueClip(float projection[16], const float view[16], const float plane[4])
{
    // Replaces the near plane by a given plane. The plane is first taken to clip space with the
    // transposed inverse of view times projection, so `projection` must still be the unmodified
    // one.
    float viewProj[16], inverse[16], transform[16];
    Dx9MatMultiply(viewProj, view, projection);
    Dx9MatInvert(inverse, viewProj);
    Dx9MatTranspose(transform, inverse);
    float clip[4] = {plane[0], plane[1], plane[2], plane[3]};
    Dx9PlaneTransform(clip, transform);
    float c[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Puts the plane into the third column of an identity, so the new z is the dot product of the
    // clip-space point with the plane, while x, y and w stay. Direct3D clips where z is below 0,
    // which is behind the plane. A clip-space plane (0, 0, 1, -0.5) gives z - 0.5w.
    for (int i = 0; i < 4; ++i)
        c[4 * i + 2] = clip[i];
    Dx9MatMultiply(projection, projection, c);
}

void Dx9Vec4Scale(float out[4], const float v[4], float s)
{
    // Each component depends on its own input only, so `out` may be `v`.
    for (int i = 0; i < 4; ++i)
        out[i] = v[i] * s;
}
