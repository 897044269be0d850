// The Direct3D 8 draw batch: the draw list with its vertex-format buckets,
// the pass loop over runs of draws that share a material, the per-draw
// states through the draw-state cache, and the guarded draw calls.
#include "Engine/Dx/DxDraw.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/DxBuffer.h"
#include "Engine/Dx/DxFvf.h"
#include "Engine/Dx/DxShad.h"
#include "Engine/Dx/DxTex.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrModel.h"

namespace {

// The shared "absent" marker of these functions: a layer without a texture or transform, a pass
// without a vertex program, no pass bound yet, no camera cached.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Performance counters.
enum : uint32_t {
    // The pass-0 bindings are also counted in the total bindings, so counter 7 is at least counter
    // 6.
    kCounterDraws = 2,
    kCounterPass0Bindings = 6,
    kCounterBindings = 7,
};

// One draw with the textures and material that were current when it was recorded. Because each
// item carries its own, BuildList may reorder draws without changing what they are drawn with. The
// record pointers point into the batch's memory and last no longer than it does.
struct Item {
    const DdiDraw* draw = nullptr;
    const DdiSetTextures* textures = nullptr;
    const DdiSetMaterial* material = nullptr;
    DxBufferItem buffers;
    bool shaderPath = false;
    // An index into g_items rather than a pointer, since the vector may move its items when it
    // grows; -1 ends the list.
    int32_t next = -1;
};

// A chain of items within one group, linked through Item::next. An empty bucket has first == -1,
// and its key means nothing then.
struct Bucket {
    uint32_t key = 0;
    int32_t first = -1, last = -1;
};

// The draw list of the batch being drawn (the back end's one thread).
std::vector<Item> g_items;

// Outside data mended: each kind is logged once per process.
std::atomic<bool> g_loggedTexture{false};
std::atomic<bool> g_loggedBump{false};

// The exchange returns the old value and sets the flag in one step, so a single caller gets to
// log, whichever thread comes first.
void LogOnce(std::atomic<bool>& logged, const char* text)
{
    if (!logged.exchange(true))
        LogMsg(LOG_LEVEL_ERROR, "%s", text);
}

// The cache is made on first use and belongs to the device; DxDrawDestroy frees it. The reference
// is stale after that call.
DxDrawState& State(DxDevice* dev)
{
    if (!dev->draw)
        dev->draw = new DxDrawState;
    return *dev->draw;
}

void SetRender(DxDevice* dev, uint32_t state, uint32_t value)
{
    DxCheckResult(dev->device->SetRenderState(state, value), "DxDraw", __LINE__);
}

// Sets a render state through one of the cache's fields.
void SetCached(DxDevice* dev, uint32_t* cached, uint32_t state, uint32_t value)
{
    // Skipping is right only while the field mirrors the device. Code that sets one of these
    // states by another way has to update or reset the field as well.
    if (*cached == value)
        return;
    SetRender(dev, state, value);
    *cached = value;
}

// Vectors are rows here, so the left factor applies first: world x view x projection takes a point
// from the model to clip space.
GrMatrix4 Multiply(const GrMatrix4& a, const GrMatrix4& b)
{
    GrMatrix4 out;
    Dx9MatrixMultiply(&out.m[0][0], &a.m[0][0], &b.m[0][0]);
    return out;
}

// Needed for shader constants: with row vectors each result component is the dot product with a
// matrix column, while a register holds four consecutive floats, which is a row.
GrMatrix4 Transpose(const GrMatrix4& m)
{
    GrMatrix4 t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t.m[r][c] = m.m[c][r];
    return t;
}

GrMatrix4 Identity()
{
    GrMatrix4 m{};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// Appends the draw records of a batch to the list, reordered by vertex
// format within each group; the index of the first item, -1 when empty.
int32_t BuildList(DxDevice* dev, const DdiDrawBatch* batch)
{
    g_items.clear();
    g_items.reserve(256);
    // Three buckets hold one vertex format each and the fourth takes what is left, in recorded
    // order. In one group with formats A B A C D E, the buckets become A A, B, C and D E, so items
    // 0 to 5 are linked as 0 2 1 3 4 5.
    Bucket buckets[4];
    int32_t head = -1, tail = -1;
    // Joins the buckets to the end of the list in bucket order and empties them for the next
    // group. Draws therefore never move across a group boundary.
    auto flush = [&] {
        for (Bucket& b : buckets) {
            if (b.first == -1)
                continue;
            if (tail == -1)
                head = b.first;
            else
                g_items[size_t(tail)].next = b.first;
            tail = b.last;
            b = Bucket{};
        }
    };
    const auto* bytes = reinterpret_cast<const uint8_t*>(batch);
    uint32_t at = sizeof(DdiDrawBatch);
    const DdiSetTextures* textures = nullptr;
    const DdiSetMaterial* material = nullptr;
    uint32_t group = 0;
    bool haveGroup = false;
    while (at < batch->batchSize) {
        const auto* head8 = reinterpret_cast<const DdiRecord*>(bytes + at);
        // A size of at least one header makes the walk advance on each turn, and the upper bound
        // keeps the record inside the batch. The subtraction cannot wrap because at is below
        // batchSize here.
        ED_ASSERT_MSG(head8->size >= sizeof(DdiRecord) && head8->size <= batch->batchSize - at, "DxDraw");
        const bool lastRecord = at + head8->size >= batch->batchSize;
        switch (head8->opcode) {
        case DDI_OP_SET_MATERIAL:
            // A state record has to be followed by another record, so it may not end the batch.
            // The material stays current across groups until the next such record.
            ED_ASSERT_MSG(!lastRecord && head8->size >= sizeof(DdiSetMaterial), "DxDraw");
            material = reinterpret_cast<const DdiSetMaterial*>(head8);
            break;
        case DDI_OP_SET_TEXTURES:
            ED_ASSERT_MSG(!lastRecord && head8->size >= sizeof(DdiSetTextures), "DxDraw");
            textures = reinterpret_cast<const DdiSetTextures*>(head8);
            break;
        case DDI_OP_DRAW_DYNASET:
        case DDI_OP_DRAW_GEOSET: {
            ED_ASSERT_MSG(head8->size >= sizeof(DdiDraw), "DxDraw");
            const auto* draw = reinterpret_cast<const DdiDraw*>(head8);
            // The group is compared with that of the previous draw alone: a group number that
            // comes back later, as in 1 2 1, opens a third group and is not merged with the first.
            if (!haveGroup || draw->group != group) {
                flush();
                group = draw->group;
                haveGroup = true;
            }
            Item item;
            item.draw = draw;
            item.textures = textures;
            item.material = material;
            // A draw recorded before the first material record has a null material. It is still
            // listed with flags 0, and the pass loop later skips it because its run gets no pass.
            const uint32_t materialFlags = material ? material->definitionFlags : 0;
            if (head8->opcode == DDI_OP_DRAW_GEOSET)
                DxBufferOutputGeoset(dev, materialFlags, draw, &item.buffers);
            else
                DxBufferOutputDynaset(dev, draw, &item.buffers);
            // Decided per draw, before any pass is known. The pass loop splits runs where this
            // value changes and adds the shader path for passes that have a vertex program.
            item.shaderPath = (materialFlags & 0x20000000) || (dev->fadeOn && !(draw->materialFlags & 0x100)) ||
                              item.buffers.shaderPath;
            const int32_t index = int32_t(g_items.size());
            g_items.push_back(item);
            const uint32_t key = item.buffers.fvf;
            Bucket* target = &buckets[3];
            // Buckets fill from the front, so meeting an empty one means that no earlier bucket
            // has this format. The fourth bucket's key is overwritten freely, as this search
            // doesn't compare it.
            for (uint32_t b = 0; b < 3; ++b)
                if (buckets[b].first == -1 || buckets[b].key == key) {
                    target = &buckets[b];
                    break;
                }
            target->key = key;
            if (target->first == -1)
                target->first = index;
            else
                g_items[size_t(target->last)].next = index;
            target->last = index;
            break;
        }
        default: ED_FAIL("DxDraw"); break;
        }
        at += head8->size;
    }
    flush();
    if (tail != -1)
        g_items[size_t(tail)].next = -1;
    return head;
}

// What the pass loop knows of the pass in force.
struct Run {
    int32_t start = -1;      // first item of the run
    int32_t resume = -1;     // where the walk goes on once the run is done
    const DdiSetMaterial* material = nullptr;
    // The items' own value, kept to find the end of the run. DxDrawState::shaderPath may be true
    // while this is false, when the pass brings a vertex program.
    bool itemShaderPath = false;
    uint32_t pass = 0;
    DxShadPassInfo info;
    // Whether the pass lookup succeeded; info may be used only when it did.
    bool ok = false;
};

void SetTextures(DxDevice* dev, const Item& item, const Run& run, uint32_t* bindings, uint32_t* pass0Bindings)
{
    // Texture stages number one less than the layers, here and in the functions below: a
    // layerCount of 3 fills stages 0 and 1. The lower bound of 2 guarantees at least one stage.
    const uint32_t count = run.info.layerCount;
    ED_ASSERT_MSG(count >= 2, "DxDraw");
    uint32_t collageCount = 0;
    const uint32_t* collageIds = nullptr;
    if (item.textures)
        g_dxServices.collageGetTextureIds(item.textures->collageId, &collageCount, &collageIds);
    uint32_t ids[DX_SHAD_MAX_LAYERS] = {};
    for (uint32_t s = 0; s + 1 < count; ++s) {
        // The entry is a position in the collage, not a texture id. With collage ids {17, 42},
        // entry 1 gives texture 42 and entry 2 is out of range. Without a texture record the
        // collage counts as empty, so a layer that names a texture is drawn untextured.
        const uint32_t entry = run.info.textures[s];
        ids[s] = kNone;
        if (entry == kNone)
            continue;
        if (entry >= collageCount) {
            // The layer's texture index comes from material data: draw the
            // layer untextured rather than read past the collage.
            LogOnce(g_loggedTexture, "DxDraw: a layer names a texture past its collage; the layer is drawn untextured.");
            continue;
        }
        ids[s] = collageIds[entry];
    }
    DxTexBindStages(dev, count - 1, ids, item.textures ? item.textures->priority : 0.0f);
    // Counts one binding per call, however many stages it fills.
    ++*bindings;
    if (run.pass == 0)
        ++*pass0Bindings;
}

// Derives the three depth states from the material, the draw and the pass. The later tests
// override the earlier ones, so their order matters. The compare values are Direct3D's: 3 is
// EQUAL, 4 is LESSEQUAL and 8 is ALWAYS.
void SetDepth(DxDevice* dev, DxDrawState& st, const Item& item, const Run& run)
{
    const uint32_t m = item.material->definitionFlags;
    const uint32_t d = item.draw->materialFlags;
    uint32_t zFunc = 4, zWrite = 1, zEnable = 1;
    if (dev->noDepth) {
        zFunc = 8;
        zWrite = 0;
    } else if ((m & 0x4000000) && (DxShadGetPassLastFlags(dev, item.material->definitionId, run.pass) & 0x80000)) {
        zFunc = 3;
        zWrite = 0;
    } else {
        const bool program = (m & 0x4000000) != 0;
        // With all flags 0, pass 0 writes depth and compares LESSEQUAL, and pass 1 compares EQUAL.
        // With only 0x4000000 set in the material, the missing 0x400000 turns writing off, and the
        // compare stays LESSEQUAL in each pass.
        zWrite = ((m & 0x3800000) || (program && !(m & 0x400000)) || (program && (d & 0xe0000)) || (m & 0x100)) ? 0 : 1;
        // A later pass compares EQUAL with the depth the first pass wrote;
        // a material that writes none keeps LESSEQUAL (EQUAL would match
        // only by chance and the pass would vanish).
        zFunc = (run.pass == 0 || (m & 0x44000000) || (d & 0x40) || !zWrite) ? 4 : 3;
    }
    if (m & 0x100)
        zWrite = 0;
    if (m & 0x80)
        zEnable = 0;
    // Comes last, so this draw flag forces EQUAL even over the choice made for noDepth.
    if (d & 0x4)
        zFunc = 3;
    SetCached(dev, &st.zFunc, HOST_D3DRS_ZFUNC, zFunc);
    SetCached(dev, &st.zWrite, HOST_D3DRS_ZWRITEENABLE, zWrite);
    SetCached(dev, &st.zEnable, HOST_D3DRS_ZENABLE, zEnable);
}

// Keeps the fixed-function texture factor and shader constant 70 at the same colour, with one
// cached value for both. A material with neither flag leaves the previous colour in place, and the
// cache stays right.
void SetTextureFactor(DxDevice* dev, DxDrawState& st, const Item& item)
{
    const uint32_t m = item.material->definitionFlags;
    if (m & 0x40000) {
        if (st.textureFactor != 0) {
            SetRender(dev, HOST_D3DRS_TEXTUREFACTOR, 0);
            const float zero[4] = {};
            DxShadSetConst1(dev, 70, zero);
            st.textureFactor = 0;
        }
    } else if ((m & 0x20000) && item.draw->colour != st.textureFactor) {
        const uint32_t c = item.draw->colour;
        SetRender(dev, HOST_D3DRS_TEXTUREFACTOR, c);
        // Unpacks ARGB into r, g, b, a order: 0x80FF4000 becomes 1.0, 0.251, 0.0, 0.502.
        const float value[4] = {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                                float(c & 0xFF) / 255.0f, float(c >> 24) / 255.0f};
        DxShadSetConst1(dev, 70, value);
        st.textureFactor = c;
    }
}

// The light constants of the enabled lights (shader path).
void SetShaderLights(DxDevice* dev, DxDrawState& st, uint32_t mask)
{
    // The constants are rebuilt when the set of lights changes. A light whose values change under
    // the same mask is not noticed here, so lightMask has to be reset for it to be uploaded.
    if (mask == dev->lightMask)
        return;
    float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t dir = 0, point = 0;
    // Walks the set bits from the highest down: mask 5 visits light 2 and then light 0. Clearing
    // the bit in the loop header lets the continue statements below skip a light without looping
    // forever.
    for (uint32_t bits = mask; bits != 0; bits &= ~(1u << (31 - std::countl_zero(bits)))) {
        const uint32_t i = 31 - uint32_t(std::countl_zero(bits));
        const HostD3dLight8& light = dev->lights[i];
        if (light.type == HOST_D3DLIGHT_DIRECTIONAL) {
            // Each kind has eight slots: directions in registers 18-25 with colours in 26-33,
            // positions in 34-41 with colours in 42-49. A ninth light of a kind would run into the
            // next block; it is dropped, along with its ambient share.
            if (dir == 8)
                continue;
            const float direction[4] = {light.direction.x, light.direction.y, light.direction.z, 0.0f};
            const float diffuse[4] = {light.diffuse.r, light.diffuse.g, light.diffuse.b, light.diffuse.a};
            DxShadSetConst1(dev, 18 + dir, direction);
            DxShadSetConst1(dev, 26 + dir, diffuse);
            ++dir;
        } else if (light.type == HOST_D3DLIGHT_POINT) {
            if (point == 8)
                continue;
            // The w component carries the reciprocal of the linear attenuation, or 0 when that is
            // 0, which avoids the division. An attenuation of 0.25 is stored as 4.
            const float position[4] = {light.position.x, light.position.y, light.position.z,
                                       light.attenuation1 != 0.0f ? 1.0f / light.attenuation1 : 0.0f};
            const float diffuse[4] = {light.diffuse.r, light.diffuse.g, light.diffuse.b, light.range};
            DxShadSetConst1(dev, 34 + point, position);
            DxShadSetConst1(dev, 42 + point, diffuse);
            ++point;
        } else {
            continue;
        }
        ambient[0] += light.ambient.r;
        ambient[1] += light.ambient.g;
        ambient[2] += light.ambient.b;
    }
    DxShadSetConst1(dev, 17, ambient);
    // SetVertexProcessing puts these counts into the shader key, so the lights must be set before
    // the shader is chosen.
    st.dirLights = dir;
    st.pointLights = point;
    dev->lightMask = mask;
}

// A draw is lit when its material asks for it and its vertices carry no diffuse colour of their
// own. SetVertexProcessing repeats this test for the shader key, and the two have to agree.
void SetLights(DxDevice* dev, DxDrawState& st, const Item& item, bool shaderPath)
{
    const bool lit = (item.material->definitionFlags & 0x80000) && !(item.buffers.fvf & DX_FVF_DIFFUSE);
    if (shaderPath) {
        if (lit) {
            SetShaderLights(dev, st, item.draw->lights);
        }
        return;
    }
    SetCached(dev, &st.lighting, HOST_D3DRS_LIGHTING, lit ? 1 : 0);
    if (!lit)
        return;
    // Touches only the lights that differ. With 0b0011 enabled and 0b0110 wanted, the difference
    // is 0b0101: light 2 is switched on, light 0 off, and light 1 is left alone.
    const uint32_t changed = st.lightEnabled ^ item.draw->lights;
    for (uint32_t bits = changed; bits != 0; bits &= ~(1u << (31 - std::countl_zero(bits)))) {
        const uint32_t i = 31 - uint32_t(std::countl_zero(bits));
        DxCheckResult(dev->device->LightEnable(i, (item.draw->lights >> i) & 1), "DxDraw", __LINE__);
    }
    st.lightEnabled = item.draw->lights;
}

void SetTexTransforms(DxDevice* dev, const Item& item, const Run& run, bool shaderPath)
{
    const uint32_t stages = run.info.layerCount - 1;
    bool any = false;
    uint32_t projected = 0;
    for (uint32_t s = 0; s < stages; ++s) {
        any |= run.info.transforms[s] != kNone;
        // One bit per stage: flagged layers 0 and 2 give 0b101.
        if (run.info.layerFlags[s] & 0x1000000)
            projected |= 1u << s;
    }
    if (!any)
        return;
    GrMatrix4 matrices[DX_SHAD_MAX_LAYERS];
    // Fills one matrix per stage, but entries without a transform are passed over below, so their
    // contents don't matter.
    g_dxServices.modelGetDeviceTexTransforms(item.draw->modelId, stages, run.info.transforms, projected, matrices);
    for (uint32_t s = 0; s < stages; ++s) {
        if (run.info.transforms[s] == kNone)
            continue;
        if (!shaderPath) {
            DxCheckResult(dev->device->SetTransform(HOST_D3DTS_TEXTURE0 + s,
                                                    reinterpret_cast<const HostD3dMatrix*>(&matrices[s])),
                          "DxDraw", __LINE__);
        } else if (s < 4) {
            // Registers 50-65 hold four stages; past them lie the fog and
            // camera registers.
            const GrMatrix4 t = Transpose(matrices[s]);
            DxShadSetConst4(dev, 50 + 4 * s, &t.m[0][0]);
        }
    }
}

void SetBumpMatrices(DxDevice* dev, const Item& item, const Run& run)
{
    if (!(item.material->definitionFlags & 0x4000))
        return;
    const uint32_t stages = run.info.layerCount - 1;
    float values[DX_SHAD_MAX_LAYERS][4] = {};
    g_dxServices.modelGetBumpEnvMatrices(item.draw->modelId, stages, run.info.transforms, values);
    for (uint32_t s = 0; s < stages; ++s) {
        if (run.info.transforms[s] == kNone || !(run.info.layerFlags[s] & 0x800000))
            continue;
        for (uint32_t k = 0; k < 4; ++k) {
            // The negated comparison also catches NaN, which fails any ordered comparison. So 1.5
            // becomes 1, -3 becomes -1 and NaN becomes 0.
            float v = values[s][k];
            if (!(std::fabs(v) <= 1.0f)) {
                // Bump values come from model data: clamp rather than assert.
                LogOnce(g_loggedBump, "DxDraw: a bump-matrix value outside [-1, 1] was clamped.");
                v = std::isnan(v) ? 0.0f : std::fmin(1.0f, std::fmax(-1.0f, v));
            }
            // Stage states take a 32-bit integer, so the float's bit pattern is passed, not its
            // rounded value. The four matrix states have consecutive numbers, which allows adding
            // k.
            DxCheckResult(dev->device->SetTextureStageState(s, HOST_D3DTSS_BUMPENVMAT00 + k, std::bit_cast<uint32_t>(v)),
                          "DxDraw", __LINE__);
        }
    }
}

// Fetches the matrices when the view id differs from the cached one. It has to run before
// SetVertexProcessing and SetShaderTransforms, which read the view, projection and eye position
// stored here.
void SetCamera(DxDevice* dev, DxDrawState& st, const Item& item)
{
    const uint32_t cameraId = item.draw->viewId;
    if (cameraId == st.cameraId)
        return;
    GrMatrix4 view{}, projection{};
    Vec3 eye{};
    g_dxServices.viewGetDeviceMatrices(cameraId, &view, &projection, &eye);
    DxCheckResult(dev->device->SetTransform(HOST_D3DTS_VIEW, reinterpret_cast<const HostD3dMatrix*>(&view)), "DxDraw",
                  __LINE__);
    if (dev->clipPlaneCount != 0 && (dev->adapter.compatFlags & 0x1)) {
        ED_ASSERT_MSG(dev->clipPlaneCount == 1, "DxDraw");
        // The changed projection is also what gets cached, so the fixed-function and shader paths
        // both clip against the plane.
        projection = DxDrawObliqueProjection(view, projection, dev->clipPlanes[0].data());
    }
    DxCheckResult(
        dev->device->SetTransform(HOST_D3DTS_PROJECTION, reinterpret_cast<const HostD3dMatrix*>(&projection)),
        "DxDraw", __LINE__);
    st.view = view;
    st.projection = projection;
    st.camera[0] = eye.x;
    st.camera[1] = eye.y;
    st.camera[2] = eye.z;
    st.camera[3] = 1.0f;
    st.cameraId = cameraId;
}

// The world matrix of the fixed-function path.
void SetWorld(DxDevice* dev, DxDrawState& st, const Item& item)
{
    if (item.buffers.worldSpace) {
        // World-space vertices need the identity, which is sent once after a model matrix was in
        // force. Further world-space draws then send nothing.
        if (st.worldSet) {
            const GrMatrix4 identity = Identity();
            DxCheckResult(
                dev->device->SetTransform(HOST_D3DTS_WORLD, reinterpret_cast<const HostD3dMatrix*>(&identity)),
                "DxDraw", __LINE__);
            st.worldSet = false;
        }
        return;
    }
    uint32_t count = 0;
    const GrMatrix4* matrices = nullptr;
    g_dxServices.modelGetDeviceTransforms(item.draw->modelId, item.draw->part, &count, &matrices);
    ED_ASSERT_MSG(count >= 1 && matrices, "DxDraw");
    // Fixed-function drawing sends just the first of the part's matrices. It is sent for each such
    // draw, without comparing it with the last one.
    DxCheckResult(dev->device->SetTransform(HOST_D3DTS_WORLD, reinterpret_cast<const HostD3dMatrix*>(&matrices[0])),
                  "DxDraw", __LINE__);
    st.worldSet = true;
}

// The shader constants of the groups the shader reads.
void SetShaderTransforms(DxDevice* dev, const DxDrawState& st, const Item& item, uint32_t groups)
{
    GrMatrix4 world = Identity();
    if (!item.buffers.worldSpace) {
        uint32_t count = 0;
        const float* packed = nullptr;
        GrModelGetPackedTransforms(item.draw->modelId, item.draw->part, &count, &packed);
        ED_ASSERT_MSG(count >= 1 && packed, "DxDraw");
        // Each packed matrix takes three registers, so matrix k starts at 75 + 3k; the third
        // matrix, k = 2, fills 81 to 83.
        for (uint32_t r = 0; r < 3 * count; ++r)
            DxShadSetConst1(dev, 75 + r, packed + 4 * r);
        // The packed form is already transposed, so this turns the first matrix back: packed[3],
        // the end of its first row, becomes world.m[3][0], the x translation.
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 4; ++r)
                world.m[r][c] = packed[4 * c + r];
        world.m[0][3] = world.m[1][3] = world.m[2][3] = 0.0f;
        world.m[3][3] = 1.0f;
    }
    if (groups & DX_SHAD_GROUP_CAMERA)
        DxShadSetConst1(dev, 69, st.camera);
    if (groups & DX_SHAD_GROUP_VIEW_PROJ) {
        const GrMatrix4 t = Transpose(Multiply(st.view, st.projection));
        DxShadSetConst4(dev, 13, &t.m[0][0]);
    }
    if (groups & DX_SHAD_GROUP_WORLD) {
        const GrMatrix4 t = Transpose(world);
        DxShadSetConst3(dev, 4, &t.m[0][0]);
    }
    if (groups & DX_SHAD_GROUP_VIEW) {
        const GrMatrix4 t = Transpose(st.view);
        DxShadSetConst3(dev, 7, &t.m[0][0]);
    }
    if (groups & DX_SHAD_GROUP_WORLD_VIEW) {
        const GrMatrix4 t = Transpose(Multiply(world, st.view));
        DxShadSetConst3(dev, 10, &t.m[0][0]);
    }
    if (groups & DX_SHAD_GROUP_WORLD_VIEW_PROJ) {
        const GrMatrix4 t = Transpose(Multiply(Multiply(world, st.view), st.projection));
        DxShadSetConst4(dev, 0, &t.m[0][0]);
    }
}

// Vertex processing; false when the draw has no vertex shader.
bool SetVertexProcessing(DxDevice* dev, DxDrawState& st, const Item& item, const Run& run, bool shaderPath,
                         uint32_t* groups)
{
    const uint32_t fvf = item.buffers.fvf;
    if (shaderPath) {
        const uint32_t n = run.info.layerCount;
        DxShadDrawKey key;
        key.fvf = fvf;
        key.materialFlags = item.material->definitionFlags;
        key.materialSet = true;
        key.dirLights = st.dirLights;
        key.pointLights = st.pointLights;
        key.stageCount = n - 1;
        DxShadGetPassTexCoords(dev, item.material->definitionId, run.pass, n, &key.texIndices, &key.texFlags);
        key.vertexProgram = run.info.vertexProgram;
        const bool lit = (key.materialFlags & 0x80000) && !(fvf & DX_FVF_DIFFUSE);
        // On an unlit draw SetLights leaves the counts of an earlier lit draw in the cache.
        // Zeroing them in the key keeps those from selecting a lit shader.
        if (!lit)
            key.dirLights = key.pointLights = 0;
        if (!DxShadSetVertexShader(dev, &st.shader, &st.vertexShaderValue, key, groups))
            return false;
        // Direct3D takes user clip planes in clip space for vertex shaders and in world space for
        // fixed-function vertices. Planes transform by the inverse transpose of the point matrix,
        // hence this product.
        if (dev->clipTransformId != st.cameraId) {
            const GrMatrix4 m = Transpose(DxDrawInverse(Multiply(st.view, st.projection)));
            DxDevSetClipTransform(dev, &m.m[0][0], st.cameraId);
        }
        return true;
    }
    // Direct3D 8 passes a vertex format or a shader handle through the same SetVertexShader call,
    // so one cached value serves both paths and changes when drawing switches between them.
    if (st.vertexShaderValue != fvf) {
        DxCheckResult(dev->device->SetVertexShader(fvf), "DxDraw", __LINE__);
        st.vertexShaderValue = fvf;
    }
    if (dev->clipTransformId != GR_ID_NONE)
        DxDevSetClipTransform(dev, nullptr, GR_ID_NONE);
    return true;
}

// The draw call inside the guard.
void Draw(DxDevice* dev, const Item& item)
{
    HostHResult hr = HOST_D3D_OK;
    if (item.buffers.indices) {
        // Direct3D 8 takes the base vertex in SetIndices, not in the draw call, so the vertex
        // buffer is handed over together with the indices.
        DxBufferSetIndices(dev, item.buffers.indices, item.buffers.vertices);
        uint32_t first = 0, count = 0;
        Dx9BufferRange(item.buffers.indices, &first, &count);
        try {
            // The primitive count is in triangles: 36 indices give 12.
            hr = dev->device->DrawIndexedPrimitive(HOST_D3DPT_TRIANGLELIST, 0, item.buffers.vertexCount, first,
                                                   count / 3);
        } catch (...) {
            LogMsg(LOG_LEVEL_ERROR, "Exception inside DrawIndexedPrimitive.");
            // An exception leaves hr at its initial OK, so the flag must be set here. It ends the
            // pass loop and makes DxDrawBatch report that a reset is needed.
            dev->resetNeeded = true;
        }
    } else {
        uint32_t first = 0, count = 0;
        Dx9BufferRange(item.buffers.vertices, &first, &count);
        try {
            hr = dev->device->DrawPrimitive(HOST_D3DPT_TRIANGLELIST, first, item.buffers.vertexCount / 3);
        } catch (...) {
            LogMsg(LOG_LEVEL_ERROR, "Exception inside DrawPrimitive.");
            dev->resetNeeded = true;
        }
    }
    if (hr == HOST_D3DERR_DRIVERINTERNALERROR)
        dev->resetNeeded = true;
}

// Software vertex processing: the coordinate indices the stage cache holds.
void RestoreTexCoordIndices(DxDevice* dev)
{
    const DxShadState* shad = DxShadStateOf(dev);
    for (uint32_t s = 0; s < DX_SHAD_STAGES; ++s) {
        // A stage with no recorded value should hold its own number, which is Direct3D's default
        // for the coordinate index.
        const uint32_t want =
            (shad->stageMask[s] & (1u << HOST_D3DTSS_TEXCOORDINDEX)) ? shad->stage[s][HOST_D3DTSS_TEXCOORDINDEX] : s;
        // Starting from the wanted value means that nothing is written if the query fails and
        // leaves held untouched.
        uint32_t held = want;
        dev->device->GetTextureStageState(s, HOST_D3DTSS_TEXCOORDINDEX, &held);
        if (held != want)
            DxCheckResult(dev->device->SetTextureStageState(s, HOST_D3DTSS_TEXCOORDINDEX, want), "DxDraw", __LINE__);
    }
}

// One item of a run in the pass in force; true when it was drawn.
bool DrawItem(DxDevice* dev, DxDrawState& st, const Item& item, const Run& run, bool texturesDue,
              uint32_t* bindings, uint32_t* pass0Bindings)
{
    if (!item.buffers.vertices)
        return false;
    // This must precede the assignment to st.textures below, which records the textures that later
    // items are compared with.
    if (texturesDue)
        SetTextures(dev, item, run, bindings, pass0Bindings);
    st.textures = item.textures;
    const uint32_t m = item.material->definitionFlags;
    // Direct3D's mask: 0 writes no colour, 8 writes alpha alone and 15 writes all four channels.
    SetCached(dev, &st.colorWrite, HOST_D3DRS_COLORWRITEENABLE, (m & 0x1800020) ? 0 : (m & 0x40) ? 8 : 15);
    // Turning fog off for the device is folded into the draw's own no-fog bit, so the comparison
    // with the previous flags notices a change from either source. The bits have negative sense: a
    // set bit disables the feature.
    const uint32_t drawFlags = item.draw->materialFlags | (dev->fogOn ? 0 : 0x100);
    const uint32_t changed = drawFlags ^ st.drawFlags;
    if (changed & 0x100)
        SetRender(dev, HOST_D3DRS_FOGENABLE, (drawFlags & 0x100) ? 0 : 1);
    if ((changed & 0x200) && dev->multiSample != 0)
        SetRender(dev, HOST_D3DRS_MULTISAMPLEANTIALIAS, (drawFlags & 0x200) ? 0 : 1);
    st.drawFlags = drawFlags;
    SetDepth(dev, st, item, run);
    SetTextureFactor(dev, st, item);
    const bool shaderPath = st.shaderPath;
    SetLights(dev, st, item, shaderPath);
    if (!shaderPath)
        SetWorld(dev, st, item);
    SetTexTransforms(dev, item, run, shaderPath);
    SetBumpMatrices(dev, item, run);
    SetCamera(dev, st, item);
    // Vertices with packed matrix indices use indexed blending. 0x100 is Direct3D's zero-weight
    // mode, in which each vertex follows the one matrix it names.
    const uint32_t blend = (item.buffers.fvf & DX_FVF_LASTBETA_UBYTE4) ? 1 : 0;
    if (blend != st.vertexBlend) {
        SetRender(dev, HOST_D3DRS_VERTEXBLEND, blend ? 0x100 : 0);
        SetRender(dev, HOST_D3DRS_INDEXEDVERTEXBLENDENABLE, blend);
        st.vertexBlend = blend;
    }
    DxBufferSetStream(dev, &st.stream, item.buffers.vertices);
    uint32_t groups = 0;
    // The states already set stay in force and the cache agrees with them, so giving up here
    // affects this draw alone. The caller then doesn't record the textures as bound for the pass.
    if (!SetVertexProcessing(dev, st, item, run, shaderPath, &groups))
        return false;
    const auto* overrides = static_cast<const DxShadOverride*>(item.draw->constants);
    if (shaderPath) {
        // The groups were reported by the shader just chosen, so transforms that it doesn't read
        // are not uploaded.
        SetShaderTransforms(dev, st, item, groups);
        DxShadUploadVertexConstants(dev, st.shader, overrides, item.draw->constantCount);
    }
    DxShadUploadPixelConstants(dev, item.material->definitionId, m, run.pass, overrides, item.draw->constantCount);
    Draw(dev, item);
    if (dev->softwareVertexProcessing)
        RestoreTexCoordIndices(dev);
    return true;
}

}   // namespace

// Divides the adjugate by the determinant. For diag(2, 2, 2, 1), inv[0] is 4 and the determinant
// is 8, which gives 0.5. Working in double limits cancellation in the long sums.
GrMatrix4 DxDrawInverse(const GrMatrix4& in)
{
    // Cofactors of the 4 x 4 matrix, in double.
    double a[16], inv[16];
    for (int i = 0; i < 16; ++i)
        a[i] = (&in.m[0][0])[i];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expands along the first row, reusing the four cofactors found above.
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    GrMatrix4 out{};
    // A singular matrix gives the zero matrix rather than a division by
    // (nearly) zero.
    if (!(std::fabs(det) > 1e-8))
        return out;
    for (int i = 0; i < 16; ++i)
        (&out.m[0][0])[i] = float(inv[i] / det);
    return out;
}

// Builds a projection whose near plane lies on the given world plane, so the ordinary near
// clipping does the work of a user clip plane.
GrMatrix4 DxDrawObliqueProjection(const GrMatrix4& view, const GrMatrix4& projection, const float plane[4])
{
    // The clip-space plane: the world plane (a row vector) times the
    // transpose of the inverse of view x projection.
    const GrMatrix4 m = Transpose(DxDrawInverse(Multiply(view, projection)));
    float c[4] = {plane[0], plane[1], plane[2], plane[3]};
    Dx9PlaneTransform(c, &m.m[0][0]);
    GrMatrix4 r = Identity();
    // Replacing the third column makes the new z the dot product of the clip-space point with the
    // plane, while x, y and w stay as they were. Points on the plane get z = 0, and those behind
    // it go negative and are clipped.
    for (int i = 0; i < 4; ++i)
        r.m[i][2] = c[i];
    return Multiply(projection, r);
}

// For use when the device's states no longer match the cache, as after a device reset. It creates
// the cache if there is none, and it works without a device, when no lights are sent.
void DxDrawResetCache(DxDevice* dev)
{
    State(dev) = DxDrawState{};
    // The shader light mask is part of the cache: the light counts of the
    // next shader draw come from rebuilding the light constants.
    dev->lightMask = 0;
    // A reset leaves the device without lights, and the engine sends a
    // light only when it changes: give the device the lights it had.
    if (dev->device)
        for (uint32_t i = 0; i < DX_LIGHT_COUNT; ++i)
            if (dev->lights[i].type != 0)
                DxCheckResult(dev->device->SetLight(i, &dev->lights[i]), "DxDraw", __LINE__);
}

// Zero makes the next draw set its format or shader again, as that value won't equal a real one.
// Needed when other code has called SetVertexShader.
void DxDrawForgetVertexShaderValue(DxDevice* dev)
{
    if (dev->draw)
        dev->draw->vertexShaderValue = 0;
}

// Also clears the stream binding, so that a released buffer isn't taken for the one still bound.
void DxDrawForgetBuffers(DxDevice* dev)
{
    if (!dev->draw)
        return;
    dev->draw->vertexShaderValue = 0;
    dev->draw->stream = Dx9BufferBinding{};
}

// Drops the cached pointer before a shader goes away; a null argument drops it whichever shader it
// names. Otherwise a new shader at the same address could pass for the old one.
void DxDrawForgetVertexShader(DxDevice* dev, const DxVertexShader* shader)
{
    if (dev->draw && (!shader || dev->draw->shader == shader))
        dev->draw->shader = nullptr;
}

void DxDrawTestForgetLogged()
{
    g_loggedTexture = false;
    g_loggedBump = false;
}

void DxDrawDestroy(DxDevice* dev)
{
    delete dev->draw;
    dev->draw = nullptr;
}

uint32_t DxDrawBatch(DxDevice* dev, const DdiDrawBatch* batch)
{
    // A missing device is expected only while it is lost; otherwise it is a caller error.
    if (!dev->device) {
        if (dev->lost)
            return DDI_LOST;
        ED_FAIL("DxDraw");
        return DDI_NO_DEVICE;
    }
    // The scene opens before the batch does: on a lost device opening it
    // tries the reset, which releases the buffers and shaders a running
    // batch holds. While the device stays lost the batch is skipped.
    ED_ASSERT_MSG(!dev->inBatch, "DxDraw");
    const uint32_t begun = DxDevBeginScene(dev);
    if (begun != DDI_OK)
        return begun;
    if (dev->lost)
        return DDI_LOST;
    // The destructor clears the flag on each way out, including the early returns below and an
    // exception.
    struct InBatch {
        DxDevice* dev;
        explicit InBatch(DxDevice* d) : dev(d) { dev->inBatch = true; }
        ~InBatch() { dev->inBatch = false; }
        InBatch(const InBatch&) = delete;
        InBatch& operator=(const InBatch&) = delete;
    } inBatch(dev);
    DxDrawState& st = State(dev);
    // The ambient colour is cached in the device structure, not in DxDrawState.
    if (batch->ambient != dev->ambient) {
        SetRender(dev, HOST_D3DRS_AMBIENT, batch->ambient);
        dev->ambient = batch->ambient;
    }
    int32_t cur = BuildList(dev, batch);
    if (cur == -1)
        return DDI_OK;
    // The list is built before this test because outputting the buffers may itself find that a
    // reset is needed.
    if (dev->resetNeeded)
        return DDI_RESET_NEEDED;

    uint32_t draws = 0, bindings = 0, pass0Bindings = 0;
    Run run;
    const DdiSetMaterial* boundMaterial = nullptr;
    uint32_t boundPass = kNone;
    while (!dev->resetNeeded && !dev->lost) {
        const bool atEnd = cur == -1;
        // For a list A A B where material A has two passes, both A items are drawn in pass 0. On
        // reaching B the walk goes back to the first A for pass 1, and on reaching B again it
        // starts a run there. The end of the list closes a run in the same way.
        if (atEnd || run.start == -1 || g_items[size_t(cur)].material != run.material ||
            g_items[size_t(cur)].shaderPath != run.itemShaderPath) {
            // Tested before the end of the list, because the last run may still have passes to
            // draw when cur is already -1; resume is then -1 as well.
            if (run.start != -1 && run.ok && !run.info.last) {
                run.resume = cur;
                cur = run.start;
                ++run.pass;
            } else {
                if (atEnd)
                    break;
                run.start = cur;
                run.resume = -1;
                run.material = g_items[size_t(cur)].material;
                run.itemShaderPath = g_items[size_t(cur)].shaderPath;
                run.pass = 0;
            }
            const Item& item = g_items[size_t(cur)];
            run.ok = item.material &&
                     DxShadGetPass(dev, item.material->definitionId, run.pass, item.shaderPath, &run.info);
            if (!run.ok) {
                // The run is abandoned: its draws are skipped, the next
                // material starts a new run.
                if (run.pass == 0) {
                    // Pass 0 failed, so no item of the run has been walked yet, and the loop steps
                    // over them all. When a later pass fails, cur is back at the start, and resume
                    // already names the item behind the run.
                    while (cur != -1 && g_items[size_t(cur)].material == run.material &&
                           g_items[size_t(cur)].shaderPath == run.itemShaderPath)
                        cur = g_items[size_t(cur)].next;
                } else {
                    cur = run.resume;
                }
                run = Run{};
                continue;
            }
            st.shaderPath = run.info.vertexProgram != kNone || item.shaderPath;
            boundPass = kNone;   // compiling a pass may have unbound the stages
            st.pass = run.pass;
            st.material = run.material;
            st.stageCount = run.info.layerCount;
        }
        const Item& item = g_items[size_t(cur)];
        // Comparing the texture record alone isn't enough, since a new pass or material can map
        // the same collage to other stages. The first item of a pass always binds, as boundPass
        // was just cleared.
        const bool texturesDue =
            item.textures != st.textures || boundPass != run.pass || boundMaterial != run.material;
        if (DrawItem(dev, st, item, run, texturesDue, &bindings, &pass0Bindings)) {
            // Counts per pass: three items drawn in two passes add 6.
            ++draws;
            boundPass = run.pass;
            boundMaterial = run.material;
        }
        cur = item.next;
    }

    // Releases the device's hold on the buffers and textures, so that they can be freed or
    // refilled between batches.
    DxCheckResult(dev->device->SetStreamSource(0, nullptr, 0), "DxDraw", __LINE__);
    DxCheckResult(dev->device->SetIndices(nullptr, 0), "DxDraw", __LINE__);
    DxTexUnbindAll(dev);
    // The cache must forget what was unbound. The record pointers lead into this batch's memory,
    // which the next batch may reuse at the same address, and clearing the camera id makes the
    // next batch fetch its matrices anew.
    st.textures = nullptr;
    st.cameraId = kNone;
    st.material = nullptr;
    st.stream = Dx9BufferBinding{};
    g_dxServices.perfAddCounter(kCounterDraws, draws);
    g_dxServices.perfAddCounter(kCounterPass0Bindings, pass0Bindings);
    g_dxServices.perfAddCounter(kCounterBindings, bindings);
    return dev->resetNeeded ? DDI_RESET_NEEDED : DDI_OK;
}
