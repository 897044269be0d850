// The device state block (see HostGfxState.h). Defaults are the public
// Direct3D 9 values (Direct3D 8 shares the numbers it has).
#include "Host/Gfx/HostGfxState.h"

#include "Host/Gfx/HostGfxResource.h"
#include "Host/Gfx/HostGfxShader.h"

#include <algorithm>
#include <cstring>

namespace {

// Render states are stored as 32-bit words, so float-valued states keep their IEEE 754 bit
// pattern. HostGfxStateFloat turns such a word back into a float: 0x3F800000 becomes 1.0f.
constexpr uint32_t kOne = 0x3F800000u;   // 1.0f

// One row of kRenderDefaults. HostGfxRenderStateDefault searches the rows and answers 0 when no
// row matches, so a state whose default is 0 needs no row.
struct StateDefault {
    uint32_t state;
    uint32_t value;
};

// Render states whose default is not 0.
constexpr StateDefault kRenderDefaults[] = {
    {HOST_D3DRS_FILLMODE, HOST_D3DFILL_SOLID},
    {HOST_D3DRS_SHADEMODE, HOST_D3DSHADE_GOURAUD},
    {HOST_D3DRS_ZWRITEENABLE, 1},
    {HOST_D3DRS_LASTPIXEL, 1},
    {HOST_D3DRS_SRCBLEND, HOST_D3DBLEND_ONE},
    {HOST_D3DRS_DESTBLEND, HOST_D3DBLEND_ZERO},
    {HOST_D3DRS_CULLMODE, HOST_D3DCULL_CCW},
    {HOST_D3DRS_ZFUNC, HOST_D3DCMP_LESSEQUAL},
    {HOST_D3DRS_ALPHAFUNC, HOST_D3DCMP_ALWAYS},
    {HOST_D3DRS_FOGEND, kOne},
    {HOST_D3DRS_FOGDENSITY, kOne},
    {HOST_D3DRS_STENCILFAIL, HOST_D3DSTENCILOP_KEEP},
    {HOST_D3DRS_STENCILZFAIL, HOST_D3DSTENCILOP_KEEP},
    {HOST_D3DRS_STENCILPASS, HOST_D3DSTENCILOP_KEEP},
    {HOST_D3DRS_STENCILFUNC, HOST_D3DCMP_ALWAYS},
    {HOST_D3DRS_STENCILMASK, 0xFFFFFFFFu},
    {HOST_D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu},
    {HOST_D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu},
    {HOST_D3DRS_CLIPPING, 1},
    {HOST_D3DRS_LIGHTING, 1},
    {HOST_D3DRS_COLORVERTEX, 1},
    {HOST_D3DRS_LOCALVIEWER, 1},
    {HOST_D3DRS_DIFFUSEMATERIALSOURCE, HOST_D3DMCS_COLOR1},
    {HOST_D3DRS_SPECULARMATERIALSOURCE, HOST_D3DMCS_COLOR2},
    {HOST_D3DRS_PATCHSEGMENTS, kOne},
    {HOST_D3DRS_POINTSIZE, kOne},
    {HOST_D3DRS_POINTSIZE_MIN, kOne},
    {HOST_D3DRS_POINTSCALE_A, kOne},
    {HOST_D3DRS_MULTISAMPLEANTIALIAS, 1},
    {HOST_D3DRS_MULTISAMPLEMASK, 0xFFFFFFFFu},
    {HOST_D3DRS_POINTSIZE_MAX, 0x42800000u},   // 64.0f
    {HOST_D3DRS_COLORWRITEENABLE, 0xF},
    {HOST_D3DRS_BLENDOP, HOST_D3DBLENDOP_ADD},
    {HOST_D3DRS_POSITIONDEGREE, 3},             // cubic
    {HOST_D3DRS_NORMALDEGREE, 1},               // linear
    {HOST_D3DRS_MINTESSELLATIONLEVEL, kOne},
    {HOST_D3DRS_MAXTESSELLATIONLEVEL, kOne},
    {HOST_D3DRS_ADAPTIVETESS_Z, kOne},
    {HOST_D3DRS_CCW_STENCILFAIL, HOST_D3DSTENCILOP_KEEP},
    {HOST_D3DRS_CCW_STENCILZFAIL, HOST_D3DSTENCILOP_KEEP},
    {HOST_D3DRS_CCW_STENCILPASS, HOST_D3DSTENCILOP_KEEP},
    {HOST_D3DRS_CCW_STENCILFUNC, HOST_D3DCMP_ALWAYS},
    {HOST_D3DRS_COLORWRITEENABLE1, 0xF},
    {HOST_D3DRS_COLORWRITEENABLE2, 0xF},
    {HOST_D3DRS_COLORWRITEENABLE3, 0xF},
    {HOST_D3DRS_BLENDFACTOR, 0xFFFFFFFFu},
    {HOST_D3DRS_SRCBLENDALPHA, HOST_D3DBLEND_ONE},
    {HOST_D3DRS_DESTBLENDALPHA, HOST_D3DBLEND_ZERO},
    {HOST_D3DRS_BLENDOPALPHA, HOST_D3DBLENDOP_ADD},
};

// Maps a render state to the HOST_GFX_DIRTY_* bits that a change of its value raises. The bits may
// be combined when one state feeds several parts of a draw.
struct StateGroup {
    uint32_t state;
    uint32_t groups;
};

// Render states that reach the generated code, uniforms or GL state.
constexpr uint32_t kCode = HOST_GFX_DIRTY_FRAGMENT_CODE;
constexpr uint32_t kVertex = HOST_GFX_DIRTY_VERTEX_CODE;
constexpr uint32_t kUniforms = HOST_GFX_DIRTY_UNIFORMS;
constexpr uint32_t kMerger = HOST_GFX_DIRTY_MERGER;
constexpr uint32_t kRaster = HOST_GFX_DIRTY_RASTER;
// The split follows the shader keys: a state that selects code (ALPHAFUNC, FOGTABLEMODE) raises a
// code bit, while one that only supplies a value (ALPHAREF, FOGCOLOR) raises the uniform bit and
// leaves the generated code alone. A state without a row is still stored by HostGfxStateSetRender
// but marks nothing dirty, so a state that starts to affect drawing must get a row here, or draws
// would keep using its old value.
constexpr StateGroup kRenderGroups[] = {
    {HOST_D3DRS_ZENABLE, kMerger},
    {HOST_D3DRS_FILLMODE, kRaster},
    {HOST_D3DRS_SHADEMODE, kCode | kVertex},
    {HOST_D3DRS_ZWRITEENABLE, kMerger},
    {HOST_D3DRS_ALPHATESTENABLE, kCode},
    {HOST_D3DRS_SRCBLEND, kMerger},
    {HOST_D3DRS_DESTBLEND, kMerger},
    {HOST_D3DRS_CULLMODE, kRaster},
    {HOST_D3DRS_ZFUNC, kMerger},
    {HOST_D3DRS_ALPHAREF, kUniforms},
    {HOST_D3DRS_ALPHAFUNC, kCode},
    {HOST_D3DRS_ALPHABLENDENABLE, kMerger},
    {HOST_D3DRS_FOGENABLE, kCode | kVertex},
    {HOST_D3DRS_SPECULARENABLE, kCode | kVertex},
    {HOST_D3DRS_FOGCOLOR, kUniforms},
    {HOST_D3DRS_FOGTABLEMODE, kCode | kVertex},
    {HOST_D3DRS_FOGSTART, kUniforms},
    {HOST_D3DRS_FOGEND, kUniforms},
    {HOST_D3DRS_FOGDENSITY, kUniforms},
    {HOST_D3DRS_ZBIAS, kUniforms},
    {HOST_D3DRS_RANGEFOGENABLE, kVertex},
    {HOST_D3DRS_STENCILENABLE, kMerger},
    {HOST_D3DRS_STENCILFAIL, kMerger},
    {HOST_D3DRS_STENCILZFAIL, kMerger},
    {HOST_D3DRS_STENCILPASS, kMerger},
    {HOST_D3DRS_STENCILFUNC, kMerger},
    {HOST_D3DRS_STENCILREF, kMerger},
    {HOST_D3DRS_STENCILMASK, kMerger},
    {HOST_D3DRS_STENCILWRITEMASK, kMerger},
    {HOST_D3DRS_TEXTUREFACTOR, kUniforms},
    {HOST_D3DRS_LIGHTING, kVertex},
    {HOST_D3DRS_AMBIENT, kUniforms},
    {HOST_D3DRS_FOGVERTEXMODE, kVertex | kCode},
    {HOST_D3DRS_COLORVERTEX, kVertex},
    {HOST_D3DRS_LOCALVIEWER, kVertex},
    {HOST_D3DRS_NORMALIZENORMALS, kVertex},
    {HOST_D3DRS_DIFFUSEMATERIALSOURCE, kVertex},
    {HOST_D3DRS_SPECULARMATERIALSOURCE, kVertex},
    {HOST_D3DRS_AMBIENTMATERIALSOURCE, kVertex},
    {HOST_D3DRS_EMISSIVEMATERIALSOURCE, kVertex},
    {HOST_D3DRS_VERTEXBLEND, kVertex},
    {HOST_D3DRS_CLIPPLANEENABLE, kVertex | kRaster},
    {HOST_D3DRS_INDEXEDVERTEXBLENDENABLE, kVertex},
    {HOST_D3DRS_COLORWRITEENABLE, kMerger},
    {HOST_D3DRS_BLENDOP, kMerger},
    {HOST_D3DRS_TWOSIDEDSTENCILMODE, kMerger},
    {HOST_D3DRS_CCW_STENCILFAIL, kMerger},
    {HOST_D3DRS_CCW_STENCILZFAIL, kMerger},
    {HOST_D3DRS_CCW_STENCILPASS, kMerger},
    {HOST_D3DRS_CCW_STENCILFUNC, kMerger},
    {HOST_D3DRS_BLENDFACTOR, kMerger},
    {HOST_D3DRS_DEPTHBIAS, kUniforms},
    {HOST_D3DRS_SEPARATEALPHABLENDENABLE, kMerger},
    {HOST_D3DRS_SRCBLENDALPHA, kMerger},
    {HOST_D3DRS_DESTBLENDALPHA, kMerger},
    {HOST_D3DRS_BLENDOPALPHA, kMerger},
};

// Appends one element on stream 0 and advances the count without a bounds check. The largest FVF
// gives 15 elements: position, weights and indices (3), normal, point size and two colours (4),
// and eight texture coordinate sets (8). The layout's array must hold that many.
void Add(HostGfxVertexLayout* layout, uint32_t offset, uint32_t type, uint32_t usage, uint32_t index)
{
    HostD3dVertexElement9& e = layout->elements[layout->count++];
    e = {0, uint16_t(offset), uint8_t(type), HOST_D3DDECLMETHOD_DEFAULT, uint8_t(usage), uint8_t(index)};
}

// The declaration type of `count` floats.
uint32_t FloatType(uint32_t count)
{
    return count == 1 ? HOST_D3DDECLTYPE_FLOAT1 : count == 2 ? HOST_D3DDECLTYPE_FLOAT2
                                              : count == 3 ? HOST_D3DDECLTYPE_FLOAT3
                                                           : HOST_D3DDECLTYPE_FLOAT4;
}

} // namespace

// Gives the value a render state has after a reset. The table is scanned from the start for each
// call, which HostGfxStateReset does once per state.
uint32_t HostGfxRenderStateDefault(uint32_t state, bool autoDepth)
{
    // ZENABLE is handled apart from the table because its default depends on whether the device
    // has an automatic depth buffer.
    if (state == HOST_D3DRS_ZENABLE)
        return autoDepth ? HOST_D3DZB_TRUE : HOST_D3DZB_FALSE;
    for (const StateDefault& d : kRenderDefaults)
        if (d.state == state)
            return d.value;
    return 0;
}

// Gives the value a texture stage state has after a reset. Some defaults depend on the stage
// number, so the stage is an argument here, unlike for the sampler defaults.
uint32_t HostGfxStageStateDefault(uint32_t stage, uint32_t state)
{
    switch (state) {
    case HOST_D3DTSS_COLOROP:
        // Only stage 0 starts enabled. As the stage key counts the stages before the first COLOROP
        // DISABLE, a freshly reset state has a cascade of exactly one stage.
        return stage == 0 ? HOST_D3DTOP_MODULATE : HOST_D3DTOP_DISABLE;
    case HOST_D3DTSS_ALPHAOP:
        return stage == 0 ? HOST_D3DTOP_SELECTARG1 : HOST_D3DTOP_DISABLE;
    case HOST_D3DTSS_COLORARG1:
    case HOST_D3DTSS_ALPHAARG1:
        return HOST_D3DTA_TEXTURE;
    case HOST_D3DTSS_COLORARG2:
    case HOST_D3DTSS_ALPHAARG2:
    case HOST_D3DTSS_COLORARG0:
    case HOST_D3DTSS_ALPHAARG0:
    case HOST_D3DTSS_RESULTARG:
        return HOST_D3DTA_CURRENT;
    case HOST_D3DTSS_TEXCOORDINDEX:
        // Each stage starts with the coordinate set of its own number, so stage 3 reads set 3.
        return stage;
    default:
        return 0;
    }
}

// Gives the value a sampler state has after a reset, the same for every sampler. States not
// listed, such as the border colour and the LOD bias, start at 0.
uint32_t HostGfxSamplerStateDefault(uint32_t state)
{
    switch (state) {
    case HOST_D3DSAMP_ADDRESSU:
    case HOST_D3DSAMP_ADDRESSV:
    case HOST_D3DSAMP_ADDRESSW:
        return HOST_D3DTADDRESS_WRAP;
    case HOST_D3DSAMP_MAGFILTER:
    case HOST_D3DSAMP_MINFILTER:
        return HOST_D3DTEXF_POINT;
    case HOST_D3DSAMP_MAXANISOTROPY:
        return 1;
    default:
        return 0;
    }
}

// Returns the dirty bits for a render state, or 0 when the state has no row and so needs no work
// at the next draw.
uint32_t HostGfxRenderStateGroups(uint32_t state)
{
    for (const StateGroup& g : kRenderGroups)
        if (g.state == state)
            return g.groups;
    return 0;
}

// Returns the dirty bits for a texture stage state. The bump matrix, luminance and constant values
// are uniforms, so animating them each frame does not cause a new fragment key.
uint32_t HostGfxStageStateGroups(uint32_t state)
{
    switch (state) {
    case HOST_D3DTSS_BUMPENVMAT00:
    case HOST_D3DTSS_BUMPENVMAT01:
    case HOST_D3DTSS_BUMPENVMAT10:
    case HOST_D3DTSS_BUMPENVMAT11:
    case HOST_D3DTSS_BUMPENVLSCALE:
    case HOST_D3DTSS_BUMPENVLOFFSET:
    case HOST_D3DTSS_CONSTANT:
        return HOST_GFX_DIRTY_UNIFORMS;
    case HOST_D3DTSS_TEXCOORDINDEX:
    case HOST_D3DTSS_TEXTURETRANSFORMFLAGS:
        // These two reach both sides: the vertex part produces the coordinates, and the fragment
        // key carries the projected flag taken from the transform flags.
        return HOST_GFX_DIRTY_VERTEX_CODE | HOST_GFX_DIRTY_FRAGMENT_CODE;
    default:
        // The remaining states, such as the operations, arguments and RESULTARG, are treated as
        // part of the stage key. This is also the answer for an unknown number, which costs at
        // most a needless key rebuild.
        return HOST_GFX_DIRTY_FRAGMENT_CODE;
    }
}

namespace {

// Direct3D's light for an index enabled before it was set: white,
// directional along +z.
HostD3dLight8 DefaultLight()
{
    // The empty braces zero the fields not set below, among them the position, range and
    // attenuation.
    HostD3dLight8 l {};
    l.type = HOST_D3DLIGHT_DIRECTIONAL;
    l.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    l.direction = {0.0f, 0.0f, 1.0f};
    return l;
}

// Finds the matrix slot for a transform number, or null when the number names no slot. The pointer
// leads into the state block itself, so writing through it changes the state without raising a
// dirty bit; HostGfxStateSetTransform does that.
HostD3dMatrix* Transform(HostGfxState* s, uint32_t number)
{
    if (number == HOST_D3DTS_VIEW)
        return &s->view;
    if (number == HOST_D3DTS_PROJECTION)
        return &s->projection;
    // The texture and world numbers are contiguous ranges, so the distance from the first number
    // is the array index: HOST_D3DTS_TEXTURE0 + 3 gives textureMatrix[3].
    if (number >= HOST_D3DTS_TEXTURE0 && number < HOST_D3DTS_TEXTURE0 + HOST_GFX_STAGE_COUNT)
        return &s->textureMatrix[number - HOST_D3DTS_TEXTURE0];
    if (number >= HOST_D3DTS_WORLD && number < HOST_D3DTS_WORLD + HOST_GFX_WORLD_COUNT)
        return &s->world[number - HOST_D3DTS_WORLD];
    return nullptr;
}

} // namespace

// Puts the whole block into its default condition. Pass `first` as true only for memory that has
// never held a state: nothing is released then, so using it on a live state would leak each bound
// object's reference.
void HostGfxStateReset(HostGfxState* s, bool first, bool autoDepth, uint32_t width, uint32_t height)
{
    if (first) {
        // On first use the pointers in the block are indeterminate, so they must be cleared and
        // not released.
        std::memset(static_cast<void*>(s), 0, sizeof *s);
    } else {
        // The references must be released before the memory is cleared, because clearing erases
        // the only pointers to them here.
        HostGfxStateUnbindAll(s);
        std::memset(static_cast<void*>(s), 0, sizeof *s);
    }
    for (uint32_t i = 0; i < HOST_GFX_RENDER_STATE_COUNT; ++i)
        s->render[i] = HostGfxRenderStateDefault(i, autoDepth);
    for (uint32_t t = 0; t < HOST_GFX_STAGE_COUNT; ++t)
        for (uint32_t i = 0; i < HOST_GFX_STAGE_STATE_COUNT; ++i)
            s->stage[t][i] = HostGfxStageStateDefault(t, i);
    for (uint32_t t = 0; t < HOST_GFX_SAMPLER_COUNT; ++t)
        for (uint32_t i = 0; i < HOST_GFX_SAMPLER_STATE_COUNT; ++i)
            s->sampler[t][i] = HostGfxSamplerStateDefault(i);
    // The viewport covers the full given size with a depth range of 0 to 1.
    s->viewport = {0, 0, width, height, 0.0f, 1.0f};
    HostD3dMatrix identity {};
    for (uint32_t i = 0; i < 4; ++i)
        identity.m[i][i] = 1.0f;
    for (HostD3dMatrix& m : s->world)
        m = identity;
    s->view = identity;
    s->projection = identity;
    for (HostD3dMatrix& m : s->textureMatrix)
        m = identity;
    for (HostD3dLight8& l : s->light)
        l = DefaultLight();
    // This has to follow the memset, which also wiped the dirty bits that HostGfxStateUnbindAll
    // raised.
    s->dirty = HOST_GFX_DIRTY_ALL;
    // The cleared ranges count as empty, so these calls set them to the full constant files and
    // the zeroed constants are uploaded at the next draw.
    HostGfxStateConstantsChanged(s, false, 0, HOST_GFX_VS_CONSTANT_COUNT);
    HostGfxStateConstantsChanged(s, true, 0, HOST_GFX_PS_CONSTANT_COUNT);
}

// Stores a matrix and marks the transforms dirty, even when the matrix is equal to the old one. An
// unknown number returns false and leaves the state untouched.
bool HostGfxStateSetTransform(HostGfxState* s, uint32_t number, const HostD3dMatrix& matrix)
{
    HostD3dMatrix* m = Transform(s, number);
    if (m == nullptr)
        return false;
    *m = matrix;
    s->dirty |= HOST_GFX_DIRTY_TRANSFORMS;
    return true;
}

bool HostGfxStateGetTransform(const HostGfxState* s, uint32_t number, HostD3dMatrix* matrix)
{
    // The cast only lets both directions share one lookup; the matrix is read here and never
    // written.
    const HostD3dMatrix* m = Transform(const_cast<HostGfxState*>(s), number);
    if (m == nullptr)
        return false;
    *matrix = *m;
    return true;
}

// Stores a light's parameters without enabling it. An index out of range or a type outside POINT
// to DIRECTIONAL returns false before anything is changed.
bool HostGfxStateSetLight(HostGfxState* s, uint32_t index, const HostD3dLight8& light)
{
    if (index >= HOST_GFX_LIGHT_COUNT || light.type < HOST_D3DLIGHT_POINT || light.type > HOST_D3DLIGHT_DIRECTIONAL)
        return false;
    const bool typeChanged = s->light[index].type != light.type;
    s->light[index] = light;
    // The type of an enabled light shapes the vertex code, while its colours and positions are
    // uniforms. A new type on a disabled light needs no code bit yet, since
    // HostGfxStateLightEnable raises it when the light is switched on.
    s->dirty |= HOST_GFX_DIRTY_UNIFORMS | (typeChanged && s->lightEnabled[index] != 0 ? HOST_GFX_DIRTY_VERTEX_CODE : 0u);
    return true;
}

bool HostGfxStateLightEnable(HostGfxState* s, uint32_t index, bool enable)
{
    if (index >= HOST_GFX_LIGHT_COUNT)
        return false;
    // Both sides are compared as booleans, so enabling a light that is already on marks nothing
    // dirty. A light enabled before it was ever set uses the values from DefaultLight.
    if ((s->lightEnabled[index] != 0) != enable) {
        s->lightEnabled[index] = enable ? 1 : 0;
        s->dirty |= HOST_GFX_DIRTY_UNIFORMS | HOST_GFX_DIRTY_VERTEX_CODE;
    }
    return true;
}

// Drops every reference the state block holds: textures, the stream, the indices and both shaders.
// Render states, transforms and lights keep their values. It can be called again, since empty
// slots are skipped.
void HostGfxStateUnbindAll(HostGfxState* s)
{
    for (CHostGfxTexture*& t : s->texture) {
        if (t != nullptr)
            t->Release();
        t = nullptr;
    }
    HostGfxStateBindStream(s, nullptr, 0, 0);
    HostGfxStateBindIndices(s, nullptr, 0);
    s->layout.count = 0;
    s->layout.fvf = 0;
    HostGfxStateBindShader(s, false, nullptr);
    HostGfxStateBindShader(s, true, nullptr);
    // The binders raise bits only for slots that changed, and the textures and the layout were
    // cleared directly, so everything is marked here.
    s->dirty = HOST_GFX_DIRTY_ALL;
}

// Binds a vertex or pixel shader and keeps a reference to it; null unbinds. The new shader is
// referenced before the old one is released.
void HostGfxStateBindShader(HostGfxState* s, bool pixel, HostGfxShader* shader)
{
    HostGfxShader*& slot = pixel ? s->pixelShader : s->vertexShader;
    if (slot == shader)
        return;
    HostGfxShaderAddRef(shader);
    HostGfxShaderRelease(slot);
    slot = shader;
    // Either kind changes both parts: the vertex part routes vTex by
    // whether a pixel shader reads it; the attributes bind by the vertex
    // shader's inputs; the units bound follow what the pixel side samples.
    s->dirty |= HOST_GFX_DIRTY_VERTEX_CODE | HOST_GFX_DIRTY_FRAGMENT_CODE | HOST_GFX_DIRTY_STREAMS |
                HOST_GFX_DIRTY_TEXTURES;
}

// Records that constants were written, so the upload can be limited to one range per shader kind.
// The range is half open and grows to cover all writes: [4, 8) followed by [20, 22) becomes [4,
// 22), including the untouched constants between them. The caller stores the constants themselves.
void HostGfxStateConstantsChanged(HostGfxState* s, bool pixel, uint32_t start, uint32_t count)
{
    uint32_t* range = pixel ? s->psConstantsChanged : s->vsConstantsChanged;
    const uint32_t end = start + count;
    // An empty write must stop here. Otherwise a count of 0 at start 20 would stretch a pending
    // [4, 8) to [4, 20) and raise the dirty bit.
    if (count == 0)
        return;
    // An end not above the start means nothing is pending, so the new range replaces the old one.
    // Merging with a cleared [0, 0) would pull every range down to constant 0.
    if (range[1] <= range[0]) {
        range[0] = start;
        range[1] = end;
    } else {
        range[0] = std::min(range[0], start);
        range[1] = std::max(range[1], end);
    }
    s->dirty |= pixel ? HOST_GFX_DIRTY_PS_CONSTANTS : HOST_GFX_DIRTY_VS_CONSTANTS;
}

// Stores a render state and raises the bits of its group, if any. The number indexes the array
// directly, so the caller must keep it below HOST_GFX_RENDER_STATE_COUNT.
void HostGfxStateSetRender(HostGfxState* s, uint32_t number, uint32_t value)
{
    // Setting an equal value returns early, so redundant calls between draws cause no key, uniform
    // or GL work.
    if (s->render[number] == value)
        return;
    s->render[number] = value;
    s->dirty |= HostGfxRenderStateGroups(number);
}

// Like HostGfxStateSetRender, for one texture stage. Both the stage and the state number must be
// in range already.
void HostGfxStateSetStage(HostGfxState* s, uint32_t stage, uint32_t number, uint32_t value)
{
    if (s->stage[stage][number] == value)
        return;
    s->stage[stage][number] = value;
    s->dirty |= HostGfxStageStateGroups(number);
}

void HostGfxStateSetSampler(HostGfxState* s, uint32_t sampler, uint32_t number, uint32_t value)
{
    if (s->sampler[sampler][number] == value)
        return;
    s->sampler[sampler][number] = value;
    // Sampler states select a GL sampler object and are no part of the shader keys, so only the
    // texture bindings need to be set up again.
    s->dirty |= HOST_GFX_DIRTY_TEXTURES;
}

// Binds a texture to a sampler and holds a reference while it is bound; null unbinds. The sampler
// number must be in range already.
void HostGfxStateBindTexture(HostGfxState* s, uint32_t sampler, CHostGfxTexture* texture)
{
    CHostGfxTexture*& slot = s->texture[sampler];
    if (slot == texture)
        return;
    if (texture != nullptr)
        texture->AddRef();
    // The texture kind (none, 2-D, cube) is part of the stage code.
    const bool kindChanged = slot == nullptr || texture == nullptr || slot->IsCube() != texture->IsCube();
    if (slot != nullptr)
        slot->Release();
    slot = texture;
    s->dirty |= HOST_GFX_DIRTY_TEXTURES | (kindChanged ? HOST_GFX_DIRTY_FRAGMENT_CODE : 0u);
}

void HostGfxStateBindStream(HostGfxState* s, CHostGfxBuffer* buffer, uint32_t offset, uint32_t stride)
{
    // The same binding again changes nothing a draw sets up.
    if (buffer == s->stream && offset == s->streamOffset && stride == s->streamStride)
        return;
    // The same buffer can arrive with a new offset or stride. Taking the new reference before
    // dropping the old one keeps the count from reaching zero in between.
    if (buffer != nullptr)
        buffer->AddRef();
    if (s->stream != nullptr)
        s->stream->Release();
    s->stream = buffer;
    s->streamOffset = offset;
    s->streamStride = stride;
    s->dirty |= HOST_GFX_DIRTY_STREAMS;
}

// Binds the index buffer together with its base vertex index. As with the stream, the same buffer
// with another base gets this far, so AddRef must come before Release.
void HostGfxStateBindIndices(HostGfxState* s, CHostGfxBuffer* buffer, uint32_t base)
{
    if (buffer == s->indices && base == s->indexBase)
        return;
    if (buffer != nullptr)
        buffer->AddRef();
    if (s->indices != nullptr)
        s->indices->Release();
    s->indices = buffer;
    s->indexBase = base;
    s->dirty |= HOST_GFX_DIRTY_STREAMS;
}

// Copies a vertex layout into the state, or clears it when `layout` is null. The state keeps no
// pointer to the caller's layout.
void HostGfxStateSetLayout(HostGfxState* s, const HostGfxVertexLayout* layout)
{
    // The same layout again (an FVF set before every draw) changes nothing.
    const HostGfxVertexLayout& old = s->layout;
    // Null matches a layout that is already empty. Otherwise the count is compared first, so that
    // the memcmp covers only elements in use on both sides. The FVF counts too: equal elements
    // from a declaration and from an FVF are different layouts.
    if (layout == nullptr ? old.count == 0 && old.fvf == 0
                          : layout->count == old.count && layout->fvf == old.fvf &&
                                std::memcmp(layout->elements, old.elements, sizeof old.elements[0] * old.count) == 0)
        return;
    if (layout == nullptr) {
        s->layout.count = 0;
        s->layout.fvf = 0;
    } else {
        s->layout = *layout;
    }
    // The layout decides both how attributes are bound and which inputs the generated vertex code
    // has.
    s->dirty |= HOST_GFX_DIRTY_STREAMS | HOST_GFX_DIRTY_VERTEX_CODE;
}

// Reinterprets a state word as a float. Copying the bytes avoids the undefined behaviour of
// reading it through a float pointer.
float HostGfxStateFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t HostGfxFloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Returns the bytes one element of a declaration type takes in a vertex, for example 4 for SHORT2
// and 8 for FLOAT16_4. Unknown types and UNUSED give 0.
uint32_t HostGfxDeclTypeSize(uint32_t type)
{
    switch (type) {
    case HOST_D3DDECLTYPE_FLOAT1:
    case HOST_D3DDECLTYPE_D3DCOLOR:
    case HOST_D3DDECLTYPE_UBYTE4:
    case HOST_D3DDECLTYPE_SHORT2:
    case HOST_D3DDECLTYPE_UBYTE4N:
    case HOST_D3DDECLTYPE_SHORT2N:
    case HOST_D3DDECLTYPE_USHORT2N:
    case HOST_D3DDECLTYPE_UDEC3:
    case HOST_D3DDECLTYPE_DEC3N:
    case HOST_D3DDECLTYPE_FLOAT16_2:
        return 4;
    case HOST_D3DDECLTYPE_FLOAT2:
    case HOST_D3DDECLTYPE_SHORT4:
    case HOST_D3DDECLTYPE_SHORT4N:
    case HOST_D3DDECLTYPE_USHORT4N:
    case HOST_D3DDECLTYPE_FLOAT16_4:
        return 8;
    case HOST_D3DDECLTYPE_FLOAT3:
        return 12;
    case HOST_D3DDECLTYPE_FLOAT4:
        return 16;
    default:
        return 0;
    }
}

// Expands an FVF code into elements, walking the components in the fixed order Direct3D lays them
// out and adding up the offset. Every rejection comes before the first Add, so a failed call
// leaves the layout zeroed.
bool HostGfxLayoutFromFvf(uint32_t fvf, HostGfxVertexLayout* layout)
{
    std::memset(static_cast<void*>(layout), 0, sizeof *layout);
    if ((fvf & HOST_D3DFVF_RESERVED0) != 0)
        return false;
    const uint32_t texCount = (fvf & HOST_D3DFVF_TEXCOUNT_MASK) >> HOST_D3DFVF_TEXCOUNT_SHIFT;
    // The count field can hold up to 15, but Direct3D has only eight texture coordinate sets.
    if (texCount > 8)
        return false;
    uint32_t offset = 0;
    // The position forms are values of one masked field, not separate flags, so they are compared
    // as a whole. A value of 0 means no position and is accepted.
    const uint32_t position = fvf & HOST_D3DFVF_POSITION_MASK;
    switch (position) {
    case 0:
        break;
    case HOST_D3DFVF_XYZ:
        Add(layout, offset, HOST_D3DDECLTYPE_FLOAT3, HOST_D3DDECLUSAGE_POSITION, 0);
        offset += 12;
        break;
    case HOST_D3DFVF_XYZRHW:
        Add(layout, offset, HOST_D3DDECLTYPE_FLOAT4, HOST_D3DDECLUSAGE_POSITIONT, 0);
        offset += 16;
        break;
    case HOST_D3DFVF_XYZW:
        Add(layout, offset, HOST_D3DDECLTYPE_FLOAT4, HOST_D3DDECLUSAGE_POSITION, 0);
        offset += 16;
        break;
    case HOST_D3DFVF_XYZB1:
    case HOST_D3DFVF_XYZB2:
    case HOST_D3DFVF_XYZB3:
    case HOST_D3DFVF_XYZB4:
    case HOST_D3DFVF_XYZB5: {
        Add(layout, offset, HOST_D3DDECLTYPE_FLOAT3, HOST_D3DDECLUSAGE_POSITION, 0);
        offset += 12;
        // The XYZB values are two apart, so this recovers the number of betas: XYZB3 is 4 above
        // XYZB1, and 4 / 2 + 1 = 3.
        uint32_t betas = (position - HOST_D3DFVF_XYZB1) / 2 + 1;
        uint32_t indexType = 0;
        if ((fvf & HOST_D3DFVF_LASTBETA_UBYTE4) != 0)
            indexType = HOST_D3DDECLTYPE_UBYTE4;
        else if ((fvf & HOST_D3DFVF_LASTBETA_D3DCOLOR) != 0)
            indexType = HOST_D3DDECLTYPE_D3DCOLOR;
        // With a LASTBETA flag the last beta holds packed matrix indices instead of a weight.
        // XYZB3 with LASTBETA_UBYTE4 gives two weights at offset 12 and the indices at 20, ending
        // at 24. XYZB1 with the flag leaves no weights, so only the indices are added.
        const uint32_t weights = indexType != 0 ? betas - 1 : betas;
        if (weights > 0) {
            Add(layout, offset, FloatType(weights), HOST_D3DDECLUSAGE_BLENDWEIGHT, 0);
            offset += 4 * weights;
        }
        if (indexType != 0) {
            Add(layout, offset, indexType, HOST_D3DDECLUSAGE_BLENDINDICES, 0);
            offset += 4;
        }
        break;
    }
    default:
        return false;
    }
    if ((fvf & HOST_D3DFVF_NORMAL) != 0) {
        Add(layout, offset, HOST_D3DDECLTYPE_FLOAT3, HOST_D3DDECLUSAGE_NORMAL, 0);
        offset += 12;
    }
    if ((fvf & HOST_D3DFVF_PSIZE) != 0) {
        Add(layout, offset, HOST_D3DDECLTYPE_FLOAT1, HOST_D3DDECLUSAGE_PSIZE, 0);
        offset += 4;
    }
    if ((fvf & HOST_D3DFVF_DIFFUSE) != 0) {
        Add(layout, offset, HOST_D3DDECLTYPE_D3DCOLOR, HOST_D3DDECLUSAGE_COLOR, 0);
        offset += 4;
    }
    if ((fvf & HOST_D3DFVF_SPECULAR) != 0) {
        // Specular shares the COLOR usage with diffuse and is told apart by usage index 1, even
        // when the FVF has no diffuse colour.
        Add(layout, offset, HOST_D3DDECLTYPE_D3DCOLOR, HOST_D3DDECLUSAGE_COLOR, 1);
        offset += 4;
    }
    for (uint32_t set = 0; set < texCount; ++set) {
        // Each set has a two-bit size code from bit 16 upwards; set 7 uses bits 30 and 31. The
        // codes are not the float counts: in Direct3D code 0 means two floats, so a set without
        // explicit size bits is an ordinary 2-D coordinate.
        const uint32_t code = (fvf >> (16 + 2 * set)) & 3;
        const uint32_t floats = code == HOST_D3DFVF_TEXTUREFORMAT2   ? 2
                                : code == HOST_D3DFVF_TEXTUREFORMAT3 ? 3
                                : code == HOST_D3DFVF_TEXTUREFORMAT4 ? 4
                                                                     : 1;
        Add(layout, offset, FloatType(floats), HOST_D3DDECLUSAGE_TEXCOORD, set);
        offset += 4 * floats;
    }
    layout->fvf = fvf;
    return true;
}

// Returns the size of one tightly packed vertex of an FVF, or 0 when the code is rejected or
// describes no components.
uint32_t HostGfxFvfStride(uint32_t fvf)
{
    HostGfxVertexLayout layout;
    if (!HostGfxLayoutFromFvf(fvf, &layout) || layout.count == 0)
        return 0;
    // Offsets only grow, so the last element ends the vertex. XYZ, DIFFUSE and one 2-D coordinate
    // set put the last element at 12 + 4 = 16 with 8 bytes, a stride of 24.
    const HostD3dVertexElement9& last = layout.elements[layout.count - 1];
    return last.offset + HostGfxDeclTypeSize(last.type);
}

// Copies a declaration into a layout, reading at most `max` entries. It succeeds only if the end
// marker is found within them. On failure the layout may already hold the elements before the
// rejected one, so it must not be used. The FVF stays 0.
bool HostGfxLayoutFromElements(const HostD3dVertexElement9* elements, uint32_t max, HostGfxVertexLayout* layout)
{
    std::memset(static_cast<void*>(layout), 0, sizeof *layout);
    if (elements == nullptr)
        return false;
    for (uint32_t i = 0; i < max; ++i) {
        const HostD3dVertexElement9& e = elements[i];
        // The marker is tested before the limits below, so a declaration with exactly
        // HOST_GFX_MAX_ELEMENTS elements is still accepted when the marker follows them.
        if (e.stream == 0xFF && e.type == HOST_D3DDECLTYPE_UNUSED)
            return true;
        // The state block has a single stream, so elements on other streams are refused. UDEC3 and
        // DEC3N are refused here although HostGfxDeclTypeSize knows their size.
        if (layout->count == HOST_GFX_MAX_ELEMENTS || e.stream != 0 || e.type >= HOST_D3DDECLTYPE_UNUSED ||
            e.type == HOST_D3DDECLTYPE_UDEC3 || e.type == HOST_D3DDECLTYPE_DEC3N ||
            e.usage > HOST_D3DDECLUSAGE_SAMPLE || e.usageIndex > 15)
            return false;
        // A usage and index pair may appear only once, which makes the answer of HostGfxLayoutFind
        // unambiguous.
        if (HostGfxLayoutFind(layout, e.usage, e.usageIndex) != nullptr)
            return false;
        layout->elements[layout->count++] = e;
    }
    return false;
}

// Finds the element with a usage and usage index, or null when the layout lacks it. The pointer
// leads into the layout and is valid only while that layout exists and is not overwritten.
const HostD3dVertexElement9* HostGfxLayoutFind(const HostGfxVertexLayout* layout, uint32_t usage, uint32_t index)
{
    for (uint32_t i = 0; i < layout->count; ++i)
        if (layout->elements[i].usage == usage && layout->elements[i].usageIndex == index)
            return &layout->elements[i];
    return nullptr;
}
