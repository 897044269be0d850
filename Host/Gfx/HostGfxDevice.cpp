// The API-neutral device (see HostGfxDevice.h).
//
// Drawing goes into one framebuffer object whose colour attachment is the
// render target's texture level and whose depth attachment is the depth
// surface's texture; rows are kept in Direct3D's order (see the program
// epilogue), so nothing is flipped until presentation. A draw rebuilds the
// program key when code-shaping state changed, uploads changed values,
// applies GL state through the shadow, binds textures with their sampler
// objects and the vertex arrays, and issues one GL draw.
//
// With merging on, a list draw is deferred instead: the following draws
// join it while nothing else is called (every other entry point, and every
// resource method that may change what a draw reads, makes the deferred
// draw first through HostGfxCoreFlush), so the merged draw reads exactly
// what each draw would have read. GL draws primitives in order, so the
// picture is the same.
#include "Host/Gfx/HostGfxDevice.h"

#include "Host/Gfx/HostGfxBlit.h"
#include "Host/Gfx/HostGfxFfVertex.h"
#include "Host/Gfx/HostGfxGlsl.h"
#include "Host/Gfx/HostGfxGl.h"
#include "Host/Gfx/HostGfxInject.h"
#include "Host/Gfx/HostGfxPresent.h"
#include "Host/Gfx/HostGfxResource.h"
#include "Host/Gfx/HostGfxShader.h"
#include "Host/Gfx/HostGfxTest.h"

#include <epoxy/gl.h>
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#ifdef KV_BENCH_HOOKS
#include "Host/Gfx/HostGfxBench.h"
#include "Host/HostCpuTime.h"

#include <chrono>
#endif

namespace {

struct LossSwitch {
    std::mutex lock;
    uint32_t countdown = 0;   // presents until the loss (0: none pending)
    bool held = false;        // a loss from the switch lasts until EndLoss
};

std::atomic<int32_t> gMerging {-1};

bool Merging(const HostGfxDevice* d)
{
    const int32_t on = gMerging.load();
    return on >= 0 ? on != 0 : d->merge;
}

// Primitive lists: merged draws of them draw the same primitives.
bool ListType(uint32_t type)
{
    return type == HOST_D3DPT_POINTLIST || type == HOST_D3DPT_LINELIST || type == HOST_D3DPT_TRIANGLELIST;
}

LossSwitch& Loss()
{
    alignas(LossSwitch) static unsigned char storage[sizeof(LossSwitch)];
    static LossSwitch* const state = new (storage) LossSwitch();
    return *state;
}

bool LossHeld()
{
    LossSwitch& l = Loss();
    std::lock_guard<std::mutex> guard(l.lock);
    return l.held;
}

// Whether this Present is the one the switch loses the device at.
bool LossDue()
{
    LossSwitch& l = Loss();
    std::lock_guard<std::mutex> guard(l.lock);
    return l.countdown > 0 && --l.countdown == 0;
}

constexpr uint32_t kGlGroups = HOST_GFX_DIRTY_MERGER | HOST_GFX_DIRTY_RASTER | HOST_GFX_DIRTY_TEXTURES |
                               HOST_GFX_DIRTY_TARGETS | HOST_GFX_DIRTY_STREAMS;

bool ColorTargetFormat(uint32_t format)
{
    switch (format) {
    case HOST_D3DFMT_X8R8G8B8:
    case HOST_D3DFMT_A8R8G8B8:
    case HOST_D3DFMT_R5G6B5:
    case HOST_D3DFMT_X1R5G5B5:
    case HOST_D3DFMT_A1R5G5B5:
        return true;
    default:
        return false;
    }
}

bool ValidParams(const HostGfxDeviceParams* p)
{
    return p != nullptr && p->width > 0 && p->height > 0 && ColorTargetFormat(p->format) &&
           (p->depthFormat == 0 || p->depthFormat == HOST_D3DFMT_D16 || p->depthFormat == HOST_D3DFMT_D24S8);
}

// A full-screen device needs a listed display mode: no real mode switch is
// made, but a size or refresh the display does not offer is refused as the
// runtime refuses it, which the callers' retry at the default refresh relies on.
bool FullScreenListed(const HostGfxProfile* profile, const HostGfxDeviceParams* p)
{
    if (p->windowed || HostGfxModeListed(profile, p->width, p->height, p->refresh))
        return true;
    HostGfxLog("full-screen %ux%u at %u Hz is not a display mode", p->width, p->height, p->refresh);
    return false;
}

// Makes the back buffer and automatic depth surface of `params`.
HostHResult MakeSurfaces(HostGfxDevice* d, const HostGfxDeviceParams* p)
{
    HostHResult hr = CHostGfxSurface::CreateRenderTarget(d->core, p->width, p->height, p->format, p->lockable,
                                                         &d->backBuffer);
    if (hr != HOST_S_OK)
        return hr;
    if (p->depthFormat != 0) {
        hr = CHostGfxSurface::CreateDepthStencil(d->core, p->width, p->height, p->depthFormat, &d->autoDepth);
        if (hr != HOST_S_OK) {
            d->backBuffer->Release();
            d->backBuffer = nullptr;
            return hr;
        }
    }
    HostGfxCoreSetBackBuffer(d->core, d->backBuffer);
    d->backBuffer->AddRef();
    d->renderTarget = d->backBuffer;
    if (d->autoDepth != nullptr)
        d->autoDepth->AddRef();
    d->depthStencil = d->autoDepth;
    d->params = *p;
    return HOST_S_OK;
}

// Gives back the bound targets and the device's own surfaces.
void DropSurfaces(HostGfxDevice* d)
{
    HostGfxCoreSetBackBuffer(d->core, nullptr);
    CHostGfxSurface** surfaces[] = {&d->renderTarget, &d->depthStencil, &d->backBuffer, &d->autoDepth};
    for (CHostGfxSurface** s : surfaces) {
        if (*s != nullptr)
            (*s)->Release();
        *s = nullptr;
    }
}

// The framebuffer's attachments are set again at the next draw or clear: a
// GL name the device remembers may have been deleted and made anew for
// another surface.
void ForgetAttachments(HostGfxDevice* d)
{
    for (uint32_t& a : d->attached)
        a = 0xFFFFFFFFu;
}

void ResetState(HostGfxDevice* d, bool first)
{
    HostGfxStateReset(&d->state, first, d->autoDepth != nullptr, d->params.width, d->params.height);
    ForgetAttachments(d);
}

// The GL side of a draw or clear target: attaches the render target and
// depth surface to the device's framebuffer. False when GL cannot draw there.
bool BindTargets(HostGfxDevice* d)
{
    HostGfxGlBindFramebuffer(&d->gl, d->framebuffer);
    CHostGfxTexture* color = d->renderTarget->Storage();
    if (!color->EnsureGl())
        return false;
    const uint32_t colorTarget =
        color->IsCube() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + d->renderTarget->Face() : GL_TEXTURE_2D;
    const uint32_t where = d->renderTarget->Level() | d->renderTarget->Face() << 8;
    bool changed = false;
    if (d->attached[0] != color->GlTexture() || d->attached[1] != where) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, colorTarget, color->GlTexture(),
                               GLint(d->renderTarget->Level()));
        d->attached[0] = color->GlTexture();
        d->attached[1] = where;
        changed = true;
    }
    uint32_t depthName = 0, depthAttachment = 0;
    if (d->depthStencil != nullptr && d->depthStencil->Storage()->EnsureGl()) {
        depthName = d->depthStencil->Storage()->GlTexture();
        depthAttachment =
            d->depthStencil->Format() == HOST_D3DFMT_D24S8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    }
    if (d->attached[2] != depthName || d->attached[3] != depthAttachment) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        if (depthName != 0)
            glFramebufferTexture2D(GL_FRAMEBUFFER, depthAttachment, GL_TEXTURE_2D, depthName, 0);
        d->attached[2] = depthName;
        d->attached[3] = depthAttachment;
        changed = true;
    }
    if (changed && glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        HostGfxStrict("render target and depth surface do not make a complete GL framebuffer");
        return false;
    }
    return true;
}

bool HasStencil(const HostGfxDevice* d)
{
    return d->depthStencil != nullptr && d->depthStencil->Format() == HOST_D3DFMT_D24S8;
}

// The GL side of the current target changed: its shadow is read back before a lock.
void MarkTargetWritten(HostGfxDevice* d, bool color, bool depth)
{
    if (color)
        d->renderTarget->Storage()->MarkGpuWritten(d->renderTarget->Face(), d->renderTarget->Level());
    if (depth && d->depthStencil != nullptr)
        d->depthStencil->Storage()->MarkGpuWritten(0, 0);
}

// Forgets the GL shadow when the core's own work changed GL state.
void SyncGl(HostGfxDevice* d)
{
    if (d->gl.epoch != d->core->glStateEpoch) {
        HostGfxGlSync(&d->gl, d->core);
        d->state.dirty |= kGlGroups;
        d->elementBuffer = ~0u;
        d->formatValid = false;
    }
}

bool DeclTypeToGl(uint32_t type, GLint* size, GLenum* glType, GLboolean* normalized)
{
    *normalized = GL_FALSE;
    switch (type) {
    case HOST_D3DDECLTYPE_FLOAT1:
    case HOST_D3DDECLTYPE_FLOAT2:
    case HOST_D3DDECLTYPE_FLOAT3:
    case HOST_D3DDECLTYPE_FLOAT4:
        *size = GLint(type - HOST_D3DDECLTYPE_FLOAT1 + 1);
        *glType = GL_FLOAT;
        return true;
    case HOST_D3DDECLTYPE_D3DCOLOR:
        // BGRA order gives Direct3D's (R, G, B, A) from memory bytes B, G, R, A.
        *size = GL_BGRA;
        *glType = GL_UNSIGNED_BYTE;
        *normalized = GL_TRUE;
        return true;
    case HOST_D3DDECLTYPE_UBYTE4:
    case HOST_D3DDECLTYPE_UBYTE4N:
        *size = 4;
        *glType = GL_UNSIGNED_BYTE;
        *normalized = type == HOST_D3DDECLTYPE_UBYTE4N;
        return true;
    case HOST_D3DDECLTYPE_SHORT2:
    case HOST_D3DDECLTYPE_SHORT4:
    case HOST_D3DDECLTYPE_SHORT2N:
    case HOST_D3DDECLTYPE_SHORT4N:
        *size = type == HOST_D3DDECLTYPE_SHORT2 || type == HOST_D3DDECLTYPE_SHORT2N ? 2 : 4;
        *glType = GL_SHORT;
        *normalized = type == HOST_D3DDECLTYPE_SHORT2N || type == HOST_D3DDECLTYPE_SHORT4N;
        return true;
    case HOST_D3DDECLTYPE_USHORT2N:
    case HOST_D3DDECLTYPE_USHORT4N:
        *size = type == HOST_D3DDECLTYPE_USHORT2N ? 2 : 4;
        *glType = GL_UNSIGNED_SHORT;
        *normalized = GL_TRUE;
        return true;
    case HOST_D3DDECLTYPE_FLOAT16_2:
    case HOST_D3DDECLTYPE_FLOAT16_4:
        *size = type == HOST_D3DDECLTYPE_FLOAT16_2 ? 2 : 4;
        *glType = GL_HALF_FLOAT;
        return true;
    default:
        return false;
    }
}

// Whether the layout fits GL's separate vertex formats (the least limits
// GL guarantees on relative offsets and strides).
bool FormatFits(const HostGfxVertexLayout& layout, uint32_t stride)
{
    for (uint32_t i = 0; i < layout.count; ++i)
        if (layout.elements[i].offset > 2047)
            return false;
    return stride <= 2048;
}

// Specifies the vertex attributes of the layout for the vertex shader:
// pointers into `buffer` (bound to GL_ARRAY_BUFFER) from `base` with
// `stride`, or (`separate`) formats read through vertex binding 0.
void SpecifyAttributes(HostGfxDevice* d, bool separate, uint32_t buffer, uintptr_t base, uint32_t stride)
{
    HostGfxCounters().vertexFormats++;
    if (!separate)
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
    uint32_t enabled = 0;
    const HostGfxVertexLayout& layout = d->state.layout;
    const HostGfxShader* vs = d->state.vertexShader;
    for (uint32_t i = 0; i < layout.count; ++i) {
        const HostD3dVertexElement9& e = layout.elements[i];
        // A vertex shader's input vN is location N, fed by the element of
        // its (usage, index); the fixed-function path has fixed locations.
        const int32_t location = vs != nullptr ? HostGfxShaderInputRegister(vs, e.usage, e.usageIndex)
                                               : HostGfxFfLocation(e.usage, e.usageIndex);
        GLint size = 0;
        GLenum type = 0;
        GLboolean normalized = GL_FALSE;
        if (location < 0 || !DeclTypeToGl(e.type, &size, &type, &normalized))
            continue;
        enabled |= 1u << location;
        if (separate) {
            glVertexAttribFormat(GLuint(location), size, type, normalized, GLuint(e.offset));
            glVertexAttribBinding(GLuint(location), 0);
        } else {
            glVertexAttribPointer(GLuint(location), size, type, normalized, GLsizei(stride),
                                  reinterpret_cast<const void*>(base + e.offset));
        }
    }
    if (vs != nullptr && (vs->info.inputs & ~enabled) != 0)
        HostGfxStrict("vertex shader inputs 0x%x are not in the vertex format; they read (0, 0, 0, 1)",
                      unsigned(vs->info.inputs & ~enabled & 0xFFFF));
    const uint32_t changed = enabled ^ d->attribEnabled;
    for (uint32_t l = 0; l < 16; ++l) {
        if ((changed & (1u << l)) == 0)
            continue;
        if ((enabled & (1u << l)) != 0)
            glEnableVertexAttribArray(l);
        else
            glDisableVertexAttribArray(l);
    }
    d->attribEnabled = enabled;
}

// Points the vertex attributes of the layout at `buffer` from byte `base`
// with `stride`. Nothing is issued when the layout, the vertex shader, the
// buffer, base and stride are those of the last call. With separate vertex
// formats (GL 4.3) the format is specified again only when the layout or
// the vertex shader changed, and a change of buffer, base or stride is one
// glBindVertexBuffer.
void BindAttributes(HostGfxDevice* d, uint32_t buffer, uintptr_t base, uint32_t stride)
{
    HostGfxGlBindVertexArray(&d->gl, d->vertexArray);
    if ((d->state.dirty & HOST_GFX_DIRTY_STREAMS) == 0 && d->attribBuffer == buffer && d->attribBase == base &&
        d->attribStride == stride) {
        HostGfxCounters().stateSkipped++;
        return;
    }
    d->state.dirty &= ~HOST_GFX_DIRTY_STREAMS;
    d->attribBuffer = buffer;
    d->attribBase = base;
    d->attribStride = stride;
    HostGfxCounters().stateCalls++;
    const HostGfxVertexLayout& layout = d->state.layout;
    const uint32_t shader = d->state.vertexShader != nullptr ? d->state.vertexShader->id : 0;
    if (d->core->features.vertexAttribBinding && FormatFits(layout, stride)) {
        if (!d->formatValid || d->formatShader != shader ||
            std::memcmp(&d->formatLayout, &layout, sizeof layout) != 0) {
            SpecifyAttributes(d, true, 0, 0, 0);
            d->formatValid = true;
            d->formatShader = shader;
            d->formatLayout = layout;
        }
        glBindVertexBuffer(0, buffer, GLintptr(base), GLsizei(stride));
        return;
    }
    // Pointers also rebind each attribute's binding: the separate format
    // must be specified again.
    d->formatValid = false;
    SpecifyAttributes(d, false, buffer, base, stride);
}

// Binds the index buffer on the device's vertex array unless it is bound.
void BindElementBuffer(HostGfxDevice* d, uint32_t name)
{
    if (d->elementBuffer == name) {
        HostGfxCounters().stateSkipped++;
        return;
    }
    d->elementBuffer = name;
    HostGfxCounters().stateCalls++;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
}

// Forgets the programs of shaders released since the last draw.
void DropReleasedShaders(HostGfxDevice* d)
{
    std::vector<uint32_t> ids;
    {
        HostGfxShaderDrops& drops = **d->shaderDrops;
        std::lock_guard<std::mutex> guard(drops.lock);
        ids.swap(drops.ids);
    }
    for (uint32_t id : ids) {
        HostGfxProgramCacheDrop(d->programs, id);
        if (d->key.vertexShader == id || d->key.pixelShader == id)
            d->program = nullptr;
    }
}

// What a pixel shader's part depends on: the kind bound on each unit it
// samples, and for ps_1_1-1_3 tex the stage's PROJECTED flag. A kind that
// does not fit the instruction samples the fallback.
void ShaderSamplersKey(const HostGfxState& s, const HostGfxShader& ps, uint8_t* samplers)
{
    for (uint32_t unit = 0; unit < HOST_GFX_SAMPLER_COUNT; ++unit) {
        if (ps.info.sample[unit] == HOST_GFX_SAMPLE_NONE)
            continue;
        const uint8_t bound = HostGfxStagesTextureKind(&s, unit);
        const bool projected = unit < HOST_GFX_STAGE_COUNT && (ps.info.projectable >> unit & 1) != 0 &&
                               (s.stage[unit][HOST_D3DTSS_TEXTURETRANSFORMFLAGS] & HOST_D3DTTFF_PROJECTED) != 0;
        samplers[unit] = uint8_t(bound | (projected ? 0x10 : 0));
    }
}

// Strict mode: a texture whose kind does not fit what the pixel shader
// samples on its unit (the shader reads the fallback).
void ReportKindMismatches(const HostGfxState& s, const HostGfxShader& ps)
{
    for (uint32_t unit = 0; unit < HOST_GFX_SAMPLER_COUNT; ++unit) {
        const uint8_t bound = HostGfxStagesTextureKind(&s, unit);
        if (HostGfxGlslKindMismatch(ps, unit, bound))
            HostGfxStrict("pixel shader samples unit %u as %s but a %s texture is bound; it reads (0, 0, 0, 1)", unit,
                          ps.info.sample[unit] == HOST_GFX_SAMPLE_CUBE ? "a cube" : "2-D",
                          bound == HOST_GFX_TEXTURE_CUBE ? "cube" : "2-D");
    }
}

// Strict mode: the pixel side (or vertex fog) reads a vertex shader output
// the shader never writes (it reads the output's default).
void ReportUnwrittenOutputs(const HostGfxState& s, const HostGfxShader& vs, const HostGfxProgramKey& k)
{
    uint32_t texRead = 0;
    bool colorRead[2] = {false, false};
    if (s.pixelShader != nullptr) {
        texRead = s.pixelShader->info.texcoords;
        colorRead[0] = (s.pixelShader->info.colors & 1) != 0;
        colorRead[1] = (s.pixelShader->info.colors & 2) != 0;
    } else {
        for (uint32_t st = 0; st < k.stages.count; ++st)
            if (k.stages.stage[st].texture != HOST_GFX_TEXTURE_NONE && k.shaderTexSet[st] < 8)
                texRead |= 1u << k.shaderTexSet[st];
    }
    const uint32_t missing = texRead & ~uint32_t(vs.info.texOutputs);
    if (missing != 0)
        HostGfxStrict("the pixel side reads texture coordinates 0x%x the vertex shader never writes", missing);
    for (uint32_t c = 0; c < 2; ++c)
        if (colorRead[c] && (vs.info.colorOutputs >> c & 1) == 0)
            HostGfxStrict("the pixel shader reads v%u, which the vertex shader never writes (oD%u)", c, c);
    if (k.tail.fog == HOST_GFX_FOG_VERTEX && !vs.info.fogOutput)
        HostGfxStrict("vertex fog is on but the vertex shader never writes oFog (it reads 1)");
}

// Uploads the float constants changed since the last draw. From a ring,
// a shader's set is only the registers it reads; a shader reading more
// than the bound range holds has it uploaded again. Without a shader of
// the kind (fixed function) nothing reads the set.
void UploadConstants(HostGfxDevice* d)
{
    HostGfxState& s = d->state;
    const struct {
        uint32_t dirty, buffer, binding, count;
        HostGfxRing* ring;
        uint32_t* range;
        const float (*values)[4];
        const HostGfxShader* shader;
        uint32_t* bound;
    } kinds[2] = {{HOST_GFX_DIRTY_VS_CONSTANTS, d->vsConstantBuffer, HOST_GFX_VS_CONSTANT_BINDING,
                   HOST_GFX_VS_CONSTANT_COUNT, &d->constantRing[0], s.vsConstantsChanged, s.vsConstant,
                   s.vertexShader, &d->vsConstantsBound},
                  {HOST_GFX_DIRTY_PS_CONSTANTS, d->psConstantBuffer, HOST_GFX_PS_CONSTANT_BINDING,
                   HOST_GFX_PS_CONSTANT_COUNT, &d->constantRing[1], s.psConstantsChanged, s.psConstant,
                   s.pixelShader, &d->psConstantsBound}};
    for (const auto& k : kinds) {
        if (k.ring->buffer != 0 && k.shader != nullptr) {
            const uint32_t need = std::min(k.count, std::max(k.shader->info.constantsRead, 1u));
            if (need > *k.bound)
                HostGfxStateConstantsChanged(&s, k.dirty == HOST_GFX_DIRTY_PS_CONSTANTS, 0, need);
        }
        if ((s.dirty & k.dirty) == 0)
            continue;
        if (k.range[1] > k.range[0] && k.ring->buffer != 0) {
            // The set into a fresh range: earlier draws keep theirs. Fixed
            // function reads none: the next shader's draw uploads its set.
            if (k.shader == nullptr) {
                *k.bound = 0;
                k.range[0] = k.range[1] = 0;
                s.dirty &= ~k.dirty;
                continue;
            }
            const uint32_t count = std::min(k.count, std::max(k.shader->info.constantsRead, 1u));
            *k.bound = count;
            const uint32_t bytes = count * 16;
            const uint32_t at = HostGfxRingAlloc(k.ring, bytes);
            std::memcpy(k.ring->map + at, k.values, bytes);
            glBindBufferRange(GL_UNIFORM_BUFFER, k.binding, k.ring->buffer, GLintptr(at), GLsizeiptr(bytes));
            HostGfxCounters().uploads++;
            HostGfxCounters().uploadBytes += bytes;
        } else if (k.range[1] > k.range[0]) {
            glBindBuffer(GL_UNIFORM_BUFFER, k.buffer);
            glBufferSubData(GL_UNIFORM_BUFFER, GLintptr(k.range[0]) * 16, GLsizeiptr(k.range[1] - k.range[0]) * 16,
                            k.values[k.range[0]]);
            HostGfxCounters().uploads++;
            HostGfxCounters().uploadBytes += uint64_t(k.range[1] - k.range[0]) * 16;
        }
        k.range[0] = k.range[1] = 0;
        s.dirty &= ~k.dirty;
    }
}

// Whether a draw may write the constant one as its alpha: the render
// target's GL storage has no alpha (X8R8G8B8, R5G6B5; GL blends with its
// destination alpha as one, as Direct3D does) and no colour blend factor
// reads the source alpha. The fragment's alpha then reaches nothing but the
// alpha test (which reads it before), so its arithmetic is left out.
uint8_t ConstantAlpha(const HostGfxDevice* d)
{
    const uint32_t internal = d->renderTarget->Info()->glInternal;
    if (internal != GL_RGB8 && internal != GL_RGB565)
        return 0;
    const uint32_t* rs = d->state.render;
    if (rs[HOST_D3DRS_ALPHABLENDENABLE] == 0)
        return 1;
    const auto readsSourceAlpha = [](uint32_t factor) {
        return factor == HOST_D3DBLEND_SRCALPHA || factor == HOST_D3DBLEND_INVSRCALPHA ||
               factor == HOST_D3DBLEND_SRCALPHASAT || factor == HOST_D3DBLEND_BOTHSRCALPHA ||
               factor == HOST_D3DBLEND_BOTHINVSRCALPHA;
    };
    return readsSourceAlpha(rs[HOST_D3DRS_SRCBLEND]) || readsSourceAlpha(rs[HOST_D3DRS_DESTBLEND]) ? 0 : 1;
}

// Everything but the vertex arrays: targets, program, values, GL state and
// textures. False when the draw cannot be made (nothing is drawn).
bool Prepare(HostGfxDevice* d)
{
    SyncGl(d);
    HostGfxState& s = d->state;
    if (s.layout.count == 0) {
        HostGfxStrict("draw without a vertex format (SetFVF or SetVertexDeclaration)");
        return false;
    }
    DropReleasedShaders(d);
    // Stream and index bindings never shape code (a layout or shader change
    // marks the vertex code dirty as well).
    // The target and the blend factors decide the alpha written.
    const uint8_t constantAlpha = (s.dirty & (HOST_GFX_DIRTY_MERGER | HOST_GFX_DIRTY_TARGETS)) != 0 || d->program == nullptr
                                      ? ConstantAlpha(d)
                                      : d->key.tail.constantAlpha;
    if ((s.dirty & (HOST_GFX_DIRTY_VERTEX_CODE | HOST_GFX_DIRTY_FRAGMENT_CODE)) != 0 || d->program == nullptr ||
        constantAlpha != d->key.tail.constantAlpha) {
        HostGfxProgramKey k;
        std::memset(&k, 0, sizeof k);
        const HostGfxShader* vs = s.vertexShader;
        const HostGfxShader* ps = s.pixelShader;
        if ((vs != nullptr && !vs->validated) || (ps != nullptr && !ps->validated)) {
            HostGfxStrict("draw with a shader the validator refused (kept by the lenient switch); nothing is drawn");
            return false;
        }
        k.vertexKind = vs != nullptr ? HOST_GFX_VERTEX_SHADER : HOST_GFX_VERTEX_FIXED;
        k.fragmentKind = ps != nullptr ? HOST_GFX_FRAGMENT_SHADER : HOST_GFX_FRAGMENT_STAGES;
        k.vertexShader = vs != nullptr ? vs->id : 0;
        k.pixelShader = ps != nullptr ? ps->id : 0;
        k.noClipControl = d->core->features.clipControl ? 0 : 1;
        if (ps == nullptr)
            HostGfxStagesKey(&s, d->core->profile.maxTextureBlendStages, &k.stages);
        else
            ShaderSamplersKey(s, *ps, k.shaderSamplers);
        if (ps != nullptr)
            k.flatConstants = uint8_t(d->core->features.flatPixelConstants);
        HostGfxTailKeyBuild(&s, ps == nullptr, &k.tail);
        k.tail.constantAlpha = constantAlpha;
        if (vs == nullptr) {
            HostGfxFfVertexKeyBuild(&s, ps == nullptr ? k.stages.count : 8, &k.ffVertex);
        } else {
            k.clipPlanes = uint8_t(s.render[HOST_D3DRS_CLIPPLANEENABLE] & 0x3F);
            for (uint32_t st = 0; st < 8; ++st)
                k.shaderTexSet[st] = ps != nullptr           ? uint8_t(st)
                                     : st < k.stages.count ? uint8_t(s.stage[st][HOST_D3DTSS_TEXCOORDINDEX] & 7)
                                                           : uint8_t(0xFF);
        }
        s.dirty &= ~(HOST_GFX_DIRTY_VERTEX_CODE | HOST_GFX_DIRTY_FRAGMENT_CODE);
        if (d->program == nullptr || std::memcmp(&k, &d->key, sizeof k) != 0) {
            d->key = k;
            if (k.vertexKind == HOST_GFX_VERTEX_FIXED && !HostGfxFfVertexSupported(k.ffVertex)) {
                HostGfxLog("fixed-function tweening (VERTEXBLEND TWEENING) is not drawn");
                d->program = nullptr;
                return false;
            }
            if (vs != nullptr)
                ReportUnwrittenOutputs(s, *vs, k);
            if (ps != nullptr)
                ReportKindMismatches(s, *ps);
            d->program = HostGfxProgramGet(d->programs, k, &d->gl, vs, ps);
        }
    }
    if (d->program == nullptr)
        return false;
    if (!BindTargets(d))
        return false;
    HostGfxGlUseProgram(&d->gl, HostGfxProgramName(d->program));
    // A change of transforms alone (a draw's WORLD) recomputes only the
    // fixed-function values.
    if ((s.dirty & (HOST_GFX_DIRTY_UNIFORMS | HOST_GFX_DIRTY_RASTER)) != 0 ||
        ((s.dirty & HOST_GFX_DIRTY_TRANSFORMS) != 0 && d->uniforms.serial == 0)) {
        const float bias = d->api == HOST_GFX_API8 ? -float(s.render[HOST_D3DRS_ZBIAS]) / 65535.0f
                                                   : HostGfxStateFloat(s.render[HOST_D3DRS_DEPTHBIAS]);
        HostGfxUniformsUpdate(&d->uniforms, &s, bias);
    } else if ((s.dirty & HOST_GFX_DIRTY_TRANSFORMS) != 0) {
        HostGfxUniformsUpdateTransforms(&d->uniforms, &s);
    }
    HostGfxProgramUpload(d->program, d->uniforms);
    UploadConstants(d);
    if ((s.dirty & (HOST_GFX_DIRTY_MERGER | HOST_GFX_DIRTY_TARGETS)) != 0)
        HostGfxGlApplyMerger(&d->gl, &s, d->depthStencil != nullptr, HasStencil(d));
    if ((s.dirty & HOST_GFX_DIRTY_RASTER) != 0)
        HostGfxGlApplyRaster(&d->gl, &s);
    // Textures: bound (and uploaded when dirty) at every draw, since their
    // contents may have changed through a lock.
    const HostGfxStageKey& stages = d->key.stages;
    const bool shader = d->key.fragmentKind == HOST_GFX_FRAGMENT_SHADER;
    const uint32_t units = shader ? HOST_GFX_SAMPLER_COUNT : stages.count;
    for (uint32_t unit = 0; unit < units; ++unit) {
        CHostGfxTexture* t = s.texture[unit];
        if (t == nullptr)
            continue;
        if (shader && HostGfxGlslSampledKind(*s.pixelShader, unit, HostGfxStagesTextureKind(&s, unit)) ==
                          HOST_GFX_TEXTURE_NONE)
            continue;
        const uint32_t name = t->Bind(unit, s.sampler[unit][HOST_D3DSAMP_MAXMIPLEVEL], d->gl.texture[unit]);
        d->gl.texture[unit] = name;
        HostGfxGlBindTexture(&d->gl, unit, t->GlTarget(), name,
                             HostGfxSamplerGet(d->samplers, &s, unit, &d->core->features));
    }
    // User clip planes on the shader path are in clip space against oPos
    // (the epilogue writes their distances).
    // On the fixed-function path they are world-space and written by the
    // vertex part (untransformed vertices only).
    HostGfxGlClipDistances(&d->gl, d->key.vertexKind == HOST_GFX_VERTEX_SHADER ? d->key.clipPlanes
                                   : d->key.ffVertex.pretransformed == 0       ? d->key.ffVertex.clipPlanes
                                                                               : 0u);
    s.dirty &= ~(HOST_GFX_DIRTY_UNIFORMS | HOST_GFX_DIRTY_TRANSFORMS | HOST_GFX_DIRTY_MERGER | HOST_GFX_DIRTY_RASTER |
                 HOST_GFX_DIRTY_TEXTURES | HOST_GFX_DIRTY_TARGETS);
    return true;
}

// The vertex buffer's GL name and where byte `first` of it lies there
// (`at`), streaming a SYSTEMMEM buffer's bytes [first, end) into the
// device's stream buffer.
uint32_t VertexBufferName(HostGfxDevice* d, CHostGfxBuffer* buffer, uint32_t first, uint32_t end, uintptr_t* at)
{
    const uint32_t name = buffer->GlBuffer();
    if (name != 0) {
        *at = uintptr_t(buffer->GlOffset()) + first;
        return name;
    }
    glBindBuffer(GL_ARRAY_BUFFER, d->streamBuffer);
    HostGfxGlBufferData(GL_ARRAY_BUFFER, GLsizeiptr(end - first), buffer->Data() + first, GL_STREAM_DRAW);
    HostGfxCounters().uploads++;
    HostGfxCounters().uploadBytes += end - first;
    *at = 0;
    return d->streamBuffer;
}

// Whether every element of the vertex layout lies within `stride` bytes,
// so no vertex reads past its own end (and the last past the buffer's);
// reported otherwise.
bool LayoutFits(const HostGfxDevice* d, uint32_t stride)
{
    const HostGfxVertexLayout& layout = d->state.layout;
    for (uint32_t i = 0; i < layout.count; ++i) {
        const HostD3dVertexElement9& e = layout.elements[i];
        if (uint32_t(e.offset) + HostGfxDeclTypeSize(e.type) > stride) {
            HostGfxStrict("vertex stride %u is shorter than the vertex format (an element ends at byte %u)", stride,
                          uint32_t(e.offset) + HostGfxDeclTypeSize(e.type));
            return false;
        }
    }
    return true;
}

// Whether `type` is a D3DPRIMITIVETYPE (GL_POINTS is 0, so the GL mode
// cannot tell).
bool KnownType(uint32_t type)
{
    return HostGfxPrimitiveVertices(type, 1) != 0;
}

void CountDraw()
{
    HostGfxCounters().draws++;
}

// Makes the deferred draw (HostGfxCore::pendingFlush). The GL state it was
// prepared with is still in place: nothing ran since but draws that joined.
void FlushBatch(void* owner)
{
    HostGfxDevice* d = static_cast<HostGfxDevice*>(owner);
    HostGfxBatch& b = d->batch;
    if (b.kind == HOST_GFX_BATCH_NONE || !HostGfxContextMakeCurrent(d->core->context)) {
        b.kind = HOST_GFX_BATCH_NONE;
        return;
    }
    if (b.kind == HOST_GFX_BATCH_ARRAYS) {
        glMultiDrawArrays(b.mode, b.bases, b.counts, GLsizei(b.draws));
    } else if (b.kind == HOST_GFX_BATCH_STAGED) {
        glBindBuffer(GL_ARRAY_BUFFER, d->streamBuffer);
        HostGfxGlBufferData(GL_ARRAY_BUFFER, GLsizeiptr(b.vertices) * b.stride, b.staging, GL_STREAM_DRAW);
        glDrawArrays(b.mode, 0, GLsizei(b.vertices));
    } else if (b.kind == HOST_GFX_BATCH_USER) {
        glDrawArrays(b.mode, GLint(b.first), GLsizei(b.vertices));
    } else if (b.draws == 1) {
        glDrawElementsBaseVertex(b.mode, b.counts[0], GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(b.offsets[0]),
                                 b.bases[0]);
    } else {
        const void* offsets[HOST_GFX_BATCH_DRAWS];
        for (uint32_t i = 0; i < b.draws; ++i)
            offsets[i] = reinterpret_cast<const void*>(b.offsets[i]);
        glMultiDrawElementsBaseVertex(b.mode, b.counts, GL_UNSIGNED_SHORT, offsets, GLsizei(b.draws), b.bases);
    }
    CountDraw();
    b.kind = HOST_GFX_BATCH_NONE;
}

// Defers the draw just recorded in d->batch.
void Defer(HostGfxDevice* d)
{
    d->core->pendingFlush = FlushBatch;
    d->core->pendingOwner = d;
}

// Whether nothing that shapes a draw changed since the last one was prepared.
bool Unchanged(const HostGfxDevice* d)
{
    const uint32_t known = HOST_GFX_DIRTY_VERTEX_CODE | HOST_GFX_DIRTY_FRAGMENT_CODE | HOST_GFX_DIRTY_UNIFORMS |
                           HOST_GFX_DIRTY_TRANSFORMS |
                           HOST_GFX_DIRTY_MERGER | HOST_GFX_DIRTY_RASTER | HOST_GFX_DIRTY_TEXTURES |
                           HOST_GFX_DIRTY_STREAMS | HOST_GFX_DIRTY_VS_CONSTANTS | HOST_GFX_DIRTY_PS_CONSTANTS |
                           HOST_GFX_DIRTY_TARGETS;
    return (d->state.dirty & known) == 0 && d->core->pendingOwner == d && d->core->pendingFlush != nullptr;
}

} // namespace

HostHResult HostGfxDeviceCreate(uint32_t api, const HostGfxDeviceParams* params, HostGfxDevice** out)
{
    if (out == nullptr)
        return HOST_D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!ValidParams(params) || !FullScreenListed(HostGfxProfileCurrent(), params))
        return HOST_D3DERR_INVALIDCALL;
    HostGfxCore* core = HostGfxCoreCreate(params->window);
    if (core == nullptr)
        return HOST_D3DERR_NOTAVAILABLE;
    HostGfxDevice* d = new HostGfxDevice();
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    d->core = core;
    d->api = api;
    const char* merge = std::getenv("HOST_GFX_MERGE");
    d->merge = !(merge != nullptr && std::strcmp(merge, "0") == 0);
    const HostHResult hr = MakeSurfaces(d, params);
    if (hr != HOST_S_OK) {
        HostGfxCoreRelease(core);
        delete d;
        return hr;
    }
    d->programs = HostGfxProgramCacheCreate();
    d->samplers = HostGfxSamplerCacheCreate();
    HostGfxGlGenFramebuffers(1, &d->framebuffer);
    HostGfxGlGenVertexArrays(1, &d->vertexArray);
    HostGfxGlGenBuffers(1, &d->streamBuffer);
    HostGfxGlGenBuffers(1, &d->streamIndexBuffer);
    // The shader constants: two uniform buffers on fixed binding points.
    HostGfxGlGenBuffers(1, &d->vsConstantBuffer);
    HostGfxGlGenBuffers(1, &d->psConstantBuffer);
    glBindBuffer(GL_UNIFORM_BUFFER, d->vsConstantBuffer);
    HostGfxGlBufferData(GL_UNIFORM_BUFFER, HOST_GFX_VS_CONSTANT_COUNT * 16, nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, d->psConstantBuffer);
    HostGfxGlBufferData(GL_UNIFORM_BUFFER, HOST_GFX_PS_CONSTANT_COUNT * 16, nullptr, GL_DYNAMIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, HOST_GFX_VS_CONSTANT_BINDING, d->vsConstantBuffer);
    glBindBufferBase(GL_UNIFORM_BUFFER, HOST_GFX_PS_CONSTANT_BINDING, d->psConstantBuffer);
    if (core->features.bufferStorage) {
        // Rings of 1,024 sets of each kind, on the uniform offset alignment.
        GLint align = 256;
        glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
        const uint32_t step = uint32_t(std::max<GLint>(align, 16));
        for (uint32_t k = 0; k < 2; ++k) {
            const uint32_t set = (k == 0 ? HOST_GFX_VS_CONSTANT_COUNT : HOST_GFX_PS_CONSTANT_COUNT) * 16;
            HostGfxRingCreate(&d->constantRing[k], &core->fences, (set + step - 1) / step * step * 1024, step);
        }
        HostGfxRingCreate(&d->vertexRing, &core->fences, 4u << 20, 16);
    }
    d->vsConstantsBound = 0;
    d->psConstantsBound = 0;
    d->shaderDrops = new std::shared_ptr<HostGfxShaderDrops>(std::make_shared<HostGfxShaderDrops>());
    // Fixed for the device's life: no dithering, Direct3D's first-vertex
    // rule for flat shading, seamless cube filtering off (the core default).
    glDisable(GL_DITHER);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    if (core->features.clipControl)
        glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    HostGfxGlForget(&d->gl);
    d->gl.epoch = core->glStateEpoch;
    d->uniforms.serial = 0;
    ResetState(d, true);
    for (uint32_t i = 0; i < 256; ++i) {
        const uint16_t v = uint16_t(i * 257);
        d->gamma.red[i] = d->gamma.green[i] = d->gamma.blue[i] = v;
    }
    HostGfxPresentSetUp(d);
    *out = d;
    return HOST_S_OK;
}

void HostGfxDeviceRelease(HostGfxDevice* d)
{
    if (d == nullptr)
        return;
    HostGfxCoreFlush(d->core);
    if (d->core->pendingOwner == d) {
        // From another thread the deferred draw goes with the context.
        d->core->pendingFlush = nullptr;
        d->core->pendingOwner = nullptr;
    }
    HostGfxStateUnbindAll(&d->state);
    DropSurfaces(d);
    // From another thread the GL objects go with the context.
    const bool withGl = HostGfxCoreEnter(d->core);
    HostGfxProgramCacheDestroy(d->programs, withGl);
    HostGfxSamplerCacheDestroy(d->samplers, withGl);
    if (withGl) {
        HostGfxGlDeleteFramebuffers(1, &d->framebuffer);
        HostGfxGlDeleteVertexArrays(1, &d->vertexArray);
        HostGfxGlDeleteBuffers(1, &d->streamBuffer);
        HostGfxGlDeleteBuffers(1, &d->streamIndexBuffer);
        HostGfxGlDeleteBuffers(1, &d->vsConstantBuffer);
        HostGfxGlDeleteBuffers(1, &d->psConstantBuffer);
        HostGfxRingDestroy(&d->constantRing[0]);
        HostGfxRingDestroy(&d->constantRing[1]);
        HostGfxRingDestroy(&d->vertexRing);
    }
    delete d->shaderDrops;
    delete[] d->batch.staging;
    HostGfxCoreRelease(d->core);
    delete d;
}

const std::shared_ptr<HostGfxShaderDrops>& HostGfxDeviceShaderDrops(const HostGfxDevice* d)
{
    return *d->shaderDrops;
}

bool HostGfxDeviceEnter(HostGfxDevice* d)
{
    return d != nullptr && HostGfxCoreEnter(d->core);
}

bool HostGfxDeviceEnterDraw(HostGfxDevice* d)
{
    return d != nullptr && HostGfxCoreEnter(d->core, false);
}

void HostGfxDeviceSetMerging(int32_t on)
{
    gMerging = on;
}

HostHResult HostGfxDeviceReset(HostGfxDevice* d, const HostGfxDeviceParams* params)
{
    if (!HostGfxDeviceEnter(d))
        return HOST_D3DERR_INVALIDCALL;
    if (d->loss == HOST_GFX_LOSS_LOST && LossHeld())
        return HOST_D3DERR_DEVICELOST;
    if (!ValidParams(params) || !FullScreenListed(&d->core->profile, params))
        return HOST_D3DERR_INVALIDCALL;
    // The public rule: nothing of the DEFAULT pool but the device's own
    // surfaces, and no reference on those beyond the device's.
    const uint32_t own = (d->backBuffer != nullptr ? 1 : 0) + (d->autoDepth != nullptr ? 1 : 0);
    const uint32_t live = HostGfxCoreDefaultResources(d->core) - own;
    const bool backHeld =
        d->backBuffer != nullptr && d->backBuffer->References() > 1u + (d->renderTarget == d->backBuffer ? 1u : 0u);
    const bool depthHeld =
        d->autoDepth != nullptr && d->autoDepth->References() > 1u + (d->depthStencil == d->autoDepth ? 1u : 0u);
    if (live > 0 || backHeld || depthHeld) {
        HostGfxStrict("Reset refused: %u DEFAULT-pool resources alive%s%s", live,
                      backHeld ? ", the back buffer is still referenced" : "",
                      depthHeld ? ", the depth surface is still referenced" : "");
        d->loss = HOST_GFX_LOSS_NOTRESET;
        return HOST_D3DERR_INVALIDCALL;
    }
    HostGfxStateUnbindAll(&d->state);
    DropSurfaces(d);
    const HostHResult hr = MakeSurfaces(d, params);
    if (hr != HOST_S_OK) {
        d->loss = HOST_GFX_LOSS_NOTRESET;
        return hr;
    }
    ResetState(d, false);
    d->inScene = false;
    d->loss = HOST_GFX_LOSS_NONE;
    HostGfxPresentSetUp(d);
    return HOST_S_OK;
}

HostHResult HostGfxDeviceTestCooperativeLevel(HostGfxDevice* d)
{
    if (!HostGfxDeviceEnter(d))
        return HOST_D3DERR_INVALIDCALL;
    if (d->loss == HOST_GFX_LOSS_LOST && !LossHeld())
        d->loss = HOST_GFX_LOSS_NOTRESET;
    switch (d->loss) {
    case HOST_GFX_LOSS_LOST:
        return HOST_D3DERR_DEVICELOST;
    case HOST_GFX_LOSS_NOTRESET:
        return HOST_D3DERR_DEVICENOTRESET;
    default:
        return HOST_S_OK;
    }
}

void HostGfxDeviceLose(HostGfxDevice* d)
{
    d->loss = HOST_GFX_LOSS_LOST;
}

#ifdef KV_BENCH_HOOKS
// The benchmark build's present timer.
static std::atomic<HostGfxPresentTimer>& BenchPresentTimer()
{
    static std::atomic<HostGfxPresentTimer> timer {nullptr};
    return timer;
}
#endif

HostHResult HostGfxDevicePresent(HostGfxDevice* d)
{
    if (!HostGfxDeviceEnter(d))
        return HOST_D3DERR_INVALIDCALL;
    if (d->loss != HOST_GFX_LOSS_NONE)
        return HOST_D3DERR_DEVICELOST;
    if (LossDue()) {
        HostGfxDeviceLose(d);
        return HOST_D3DERR_DEVICELOST;
    }
    d->presents++;
    // The frame's one fence: ring parts the frame used come free with it.
    if (d->core->features.bufferStorage)
        HostGfxFencesEndFrame(&d->core->fences);
#ifdef KV_BENCH_HOOKS
    const HostGfxPresentTimer timer = BenchPresentTimer().load(std::memory_order_acquire);
    const uint64_t processor = timer != nullptr ? HostThreadProcessorNs() : 0;
    const auto wall = std::chrono::steady_clock::now();
    HostGfxPresentFrame(d);
    if (timer != nullptr) {
        const auto ended = std::chrono::steady_clock::now();
        timer(uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(ended.time_since_epoch()).count()),
              HostThreadProcessorNs() - processor,
              uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(ended - wall).count()));
    }
#else
    HostGfxPresentFrame(d);
#endif
    return HOST_S_OK;
}

#ifdef KV_BENCH_HOOKS
void HostGfxSetPresentTimer(HostGfxPresentTimer timer)
{
    BenchPresentTimer().store(timer, std::memory_order_release);
}
#endif

HostHResult HostGfxDeviceSetRenderTarget(HostGfxDevice* d, uint32_t index, CHostGfxSurface* surface)
{
    if (!HostGfxDeviceEnter(d) || index != 0 || surface == nullptr || surface->Core() != d->core ||
        !surface->IsRenderTarget() || surface->IsDepth())
        return HOST_D3DERR_INVALIDCALL;
    surface->AddRef();
    d->renderTarget->Release();
    d->renderTarget = surface;
    ForgetAttachments(d);
    d->state.viewport = {0, 0, surface->Width(), surface->Height(), 0.0f, 1.0f};
    d->state.dirty |= HOST_GFX_DIRTY_TARGETS | HOST_GFX_DIRTY_RASTER;
    return HOST_S_OK;
}

HostHResult HostGfxDeviceSetDepthStencil(HostGfxDevice* d, CHostGfxSurface* surface)
{
    if (!HostGfxDeviceEnter(d) || (surface != nullptr && (surface->Core() != d->core || !surface->IsDepth())))
        return HOST_D3DERR_INVALIDCALL;
    if (surface != nullptr)
        surface->AddRef();
    if (d->depthStencil != nullptr)
        d->depthStencil->Release();
    d->depthStencil = surface;
    ForgetAttachments(d);
    d->state.dirty |= HOST_GFX_DIRTY_TARGETS;
    return HOST_S_OK;
}

HostHResult HostGfxDeviceSetViewport(HostGfxDevice* d, const HostD3dViewport* v)
{
    if (!HostGfxDeviceEnter(d) || v == nullptr)
        return HOST_D3DERR_INVALIDCALL;
    const uint64_t right = uint64_t(v->x) + v->width, bottom = uint64_t(v->y) + v->height;
    if (v->width == 0 || v->height == 0 || right > d->renderTarget->Width() || bottom > d->renderTarget->Height() ||
        !(v->minZ >= 0.0f && v->minZ <= 1.0f && v->maxZ >= 0.0f && v->maxZ <= 1.0f))
        return HOST_D3DERR_INVALIDCALL;
    d->state.viewport = *v;
    d->state.dirty |= HOST_GFX_DIRTY_RASTER;
    return HOST_S_OK;
}

HostHResult HostGfxDeviceClear(HostGfxDevice* d, uint32_t count, const HostD3dRect* rects, uint32_t flags,
                               uint32_t color, float z, uint32_t stencil)
{
    if (!HostGfxDeviceEnter(d))
        return HOST_D3DERR_INVALIDCALL;
    const uint32_t known = HOST_D3DCLEAR_TARGET | HOST_D3DCLEAR_ZBUFFER | HOST_D3DCLEAR_STENCIL;
    if ((flags & ~known) != 0 || (count > 0 && rects == nullptr) ||
        ((flags & HOST_D3DCLEAR_ZBUFFER) != 0 && d->depthStencil == nullptr) ||
        ((flags & HOST_D3DCLEAR_STENCIL) != 0 && !HasStencil(d)) || !(z >= 0.0f && z <= 1.0f))
        return HOST_D3DERR_INVALIDCALL;
    if (d->loss != HOST_GFX_LOSS_NONE || flags == 0)
        return HOST_S_OK;
    SyncGl(d);
    if (!BindTargets(d))
        return HOST_D3DERR_INVALIDCALL;
    // The clear is not masked by the write-enable states.
    HostGfxGlColorMask(&d->gl, 0xF);
    HostGfxGlDepthMask(&d->gl, true);
    HostGfxGlStencilWriteMask(&d->gl, 0xFF);
    const HostD3dViewport& v = d->state.viewport;
    const HostD3dRect view {int32_t(v.x), int32_t(v.y), int32_t(v.x + v.width), int32_t(v.y + v.height)};
    const float rgba[4] = {float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                           float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f};
    const GLint s = GLint(stencil & 0xFF);
    const uint32_t n = count > 0 ? count : 1;
    for (uint32_t i = 0; i < n; ++i) {
        HostD3dRect r = view;
        if (count > 0) {
            r.left = std::max(r.left, rects[i].left);
            r.top = std::max(r.top, rects[i].top);
            r.right = std::min(r.right, rects[i].right);
            r.bottom = std::min(r.bottom, rects[i].bottom);
        }
        if (r.right <= r.left || r.bottom <= r.top)
            continue;
        const int32_t scissor[4] = {r.left, r.top, r.right - r.left, r.bottom - r.top};
        HostGfxGlScissor(&d->gl, scissor);
        if ((flags & HOST_D3DCLEAR_TARGET) != 0)
            glClearBufferfv(GL_COLOR, 0, rgba);
        const bool depth = (flags & HOST_D3DCLEAR_ZBUFFER) != 0, stencilToo = (flags & HOST_D3DCLEAR_STENCIL) != 0;
        if (depth && stencilToo)
            glClearBufferfi(GL_DEPTH_STENCIL, 0, z, s);
        else if (depth)
            glClearBufferfv(GL_DEPTH, 0, &z);
        else if (stencilToo)
            glClearBufferiv(GL_STENCIL, 0, &s);
    }
    MarkTargetWritten(d, (flags & HOST_D3DCLEAR_TARGET) != 0, (flags & ~HOST_D3DCLEAR_TARGET) != 0);
    d->state.dirty |= HOST_GFX_DIRTY_MERGER | HOST_GFX_DIRTY_RASTER;
    return HOST_S_OK;
}

HostHResult HostGfxDeviceBeginScene(HostGfxDevice* d)
{
    if (!HostGfxDeviceEnter(d) || d->inScene)
        return HOST_D3DERR_INVALIDCALL;
    d->inScene = true;
    return HOST_S_OK;
}

HostHResult HostGfxDeviceEndScene(HostGfxDevice* d)
{
    if (!HostGfxDeviceEnter(d) || !d->inScene)
        return HOST_D3DERR_INVALIDCALL;
    d->inScene = false;
    return HOST_S_OK;
}

HostHResult HostGfxDeviceDraw(HostGfxDevice* d, uint32_t type, uint32_t startVertex, uint32_t count)
{
    if (!HostGfxDeviceEnterDraw(d))
        return HOST_D3DERR_INVALIDCALL;
    const uint32_t mode = HostGfxGlPrimitiveMode(type);
    const uint32_t vertices = HostGfxPrimitiveVertices(type, count);
    CHostGfxBuffer* stream = d->state.stream;
    if (!KnownType(type) || stream == nullptr || d->state.streamStride == 0 || !LayoutFits(d, d->state.streamStride))
        return HOST_D3DERR_INVALIDCALL;
    const uint64_t stride = d->state.streamStride;
    const uint64_t end = d->state.streamOffset + (uint64_t(startVertex) + vertices) * stride;
    if (end > stream->Length()) {
        HostGfxStrict("DrawPrimitive reads past the vertex buffer (%llu bytes of %u)",
                      static_cast<unsigned long long>(end), stream->Length());
        return HOST_D3DERR_INVALIDCALL;
    }
    if (count == 0 || d->loss != HOST_GFX_LOSS_NONE)
        return HOST_S_OK;
    HostGfxBatch& b = d->batch;
    if (b.kind == HOST_GFX_BATCH_ARRAYS && b.mode == mode && b.stream == stream &&
        b.streamOffset == d->state.streamOffset && b.stride == stride && b.draws < HOST_GFX_BATCH_DRAWS &&
        Unchanged(d)) {
        // Joins the deferred draw: the same program, state and buffer.
        b.bases[b.draws] = int32_t(startVertex);
        b.counts[b.draws] = int32_t(vertices);
        b.draws++;
        MarkTargetWritten(d, true, true);
        return HOST_S_OK;
    }
    HostGfxCoreFlush(d->core);
    if (!Prepare(d))
        return HOST_S_OK;
    uintptr_t at = 0;
    const uint32_t first = d->state.streamOffset + uint32_t(startVertex * stride);
    const uint32_t name = VertexBufferName(d, stream, first, uint32_t(end), &at);
    if (name == d->streamBuffer) {
        // System memory: only the vertices drawn were streamed.
        BindAttributes(d, name, at, uint32_t(stride));
        glDrawArrays(mode, 0, GLsizei(vertices));
        CountDraw();
        MarkTargetWritten(d, true, true);
        return HOST_S_OK;
    }
    // The attributes point at the stream's start, so draws from one stream
    // share them and the draw names its first vertex.
    BindAttributes(d, name, at - uintptr_t(startVertex) * stride, uint32_t(stride));
    if (Merging(d) && ListType(type)) {
        b.kind = HOST_GFX_BATCH_ARRAYS;
        b.mode = mode;
        b.stream = stream;
        b.streamOffset = d->state.streamOffset;
        b.stride = uint32_t(stride);
        b.bases[0] = int32_t(startVertex);
        b.counts[0] = int32_t(vertices);
        b.draws = 1;
        Defer(d);
    } else {
        glDrawArrays(mode, GLint(startVertex), GLsizei(vertices));
        CountDraw();
    }
    MarkTargetWritten(d, true, true);
    return HOST_S_OK;
}

HostHResult HostGfxDeviceDrawIndexed(HostGfxDevice* d, uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                     uint32_t numVertices, uint32_t startIndex, uint32_t count)
{
    if (!HostGfxDeviceEnterDraw(d))
        return HOST_D3DERR_INVALIDCALL;
    const uint32_t mode = HostGfxGlPrimitiveMode(type);
    const uint32_t indexCount = HostGfxPrimitiveVertices(type, count);
    CHostGfxBuffer* stream = d->state.stream;
    CHostGfxBuffer* indices = d->state.indices;
    if (!KnownType(type) || stream == nullptr || indices == nullptr || d->state.streamStride == 0 ||
        !LayoutFits(d, d->state.streamStride))
        return HOST_D3DERR_INVALIDCALL;
    if ((uint64_t(startIndex) + indexCount) * 2 > indices->Length()) {
        HostGfxStrict("DrawIndexedPrimitive reads past the index buffer (%u indices from %u, %u bytes)", indexCount,
                      startIndex, indices->Length());
        return HOST_D3DERR_INVALIDCALL;
    }
    if (count == 0 || d->loss != HOST_GFX_LOSS_NONE)
        return HOST_S_OK;
    // Every index against the declared range and the vertex buffer: GL
    // would read past the buffer, so such a draw is not made.
    const uint16_t* index = reinterpret_cast<const uint16_t*>(indices->Data()) + startIndex;
    const int64_t base = int64_t(baseVertex) + (d->api == HOST_GFX_API8 ? int64_t(d->state.indexBase) : 0);
    const uint64_t stride = d->state.streamStride;
    const uint64_t vertexCount = stride != 0 ? (stream->Length() - std::min<uint64_t>(d->state.streamOffset,
                                                                                        stream->Length())) /
                                                   stride
                                             : 0;
    int64_t lowest = INT64_MAX, highest = INT64_MIN;
    bool outsideRange = false;
    for (uint32_t i = 0; i < indexCount; ++i) {
        const int64_t v = base + index[i];
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
        if (index[i] < minIndex || index[i] >= uint64_t(minIndex) + numVertices)
            outsideRange = true;
    }
    if (outsideRange)
        HostGfxStrict("DrawIndexedPrimitive index outside [MinIndex %u, MinIndex + NumVertices %u)", minIndex,
                      minIndex + numVertices);
    if (lowest < 0 || uint64_t(highest) >= vertexCount) {
        HostGfxStrict("DrawIndexedPrimitive index %lld outside the vertex buffer's %llu vertices; not drawn",
                      static_cast<long long>(lowest < 0 ? lowest : highest), static_cast<unsigned long long>(vertexCount));
        return HOST_S_OK;
    }
    HostGfxBatch& b = d->batch;
    if (b.kind == HOST_GFX_BATCH_INDEXED && b.mode == mode && b.stream == stream && b.indices == indices &&
        b.streamOffset == d->state.streamOffset && b.stride == stride && b.draws < HOST_GFX_BATCH_DRAWS &&
        Unchanged(d)) {
        // Joins the deferred draw: the same program, state and buffers.
        b.counts[b.draws] = int32_t(indexCount);
        b.offsets[b.draws] = uintptr_t(indices->GlOffset()) + uintptr_t(startIndex) * 2;
        b.bases[b.draws] = int32_t(base);
        b.draws++;
        MarkTargetWritten(d, true, true);
        return HOST_S_OK;
    }
    HostGfxCoreFlush(d->core);
    if (!Prepare(d))
        return HOST_S_OK;
    uintptr_t at = 0;
    const uint32_t name = VertexBufferName(d, stream, d->state.streamOffset,
                                           d->state.streamOffset + uint32_t(vertexCount * stride), &at);
    BindAttributes(d, name, at, uint32_t(stride));
    uint32_t indexName = indices->GlBuffer();
    uintptr_t indexOffset = uintptr_t(indices->GlOffset()) + uintptr_t(startIndex) * 2;
    if (indexName == 0) {
        indexName = d->streamIndexBuffer;
        BindElementBuffer(d, indexName);
        HostGfxGlBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexCount) * 2, index, GL_STREAM_DRAW);
        indexOffset = 0;
    } else {
        BindElementBuffer(d, indexName);
    }
    if (Merging(d) && ListType(type) && name != d->streamBuffer && indexName != d->streamIndexBuffer) {
        b.kind = HOST_GFX_BATCH_INDEXED;
        b.mode = mode;
        b.stream = stream;
        b.indices = indices;
        b.streamOffset = d->state.streamOffset;
        b.stride = uint32_t(stride);
        b.counts[0] = int32_t(indexCount);
        b.offsets[0] = indexOffset;
        b.bases[0] = int32_t(base);
        b.draws = 1;
        Defer(d);
    } else {
        glDrawElementsBaseVertex(mode, GLsizei(indexCount), GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(indexOffset), GLint(base));
        CountDraw();
    }
    MarkTargetWritten(d, true, true);
    return HOST_S_OK;
}

HostHResult HostGfxDeviceDrawUser(HostGfxDevice* d, uint32_t type, uint32_t count, const void* data, uint32_t stride)
{
    if (!HostGfxDeviceEnterDraw(d))
        return HOST_D3DERR_INVALIDCALL;
    const uint32_t mode = HostGfxGlPrimitiveMode(type);
    const uint32_t vertices = HostGfxPrimitiveVertices(type, count);
    if (!KnownType(type) || data == nullptr || stride == 0 || !LayoutFits(d, stride))
        return HOST_D3DERR_INVALIDCALL;
    // The public rule: stream 0 is unset after a draw from user memory.
    HostGfxStateBindStream(&d->state, nullptr, 0, 0);
    if (count == 0 || d->loss != HOST_GFX_LOSS_NONE)
        return HOST_S_OK;
    const uint64_t bytes = uint64_t(vertices) * stride;
    const bool ring = d->vertexRing.buffer != 0 && bytes + stride <= d->vertexRing.size / 4;
    HostGfxBatch& b = d->batch;
    if (ring && b.kind == HOST_GFX_BATCH_USER && b.mode == mode && b.stride == stride && Unchanged(d) &&
        HostGfxRingFits(&d->vertexRing, uint32_t(bytes), stride) &&
        d->vertexRing.cursor == (b.first + b.vertices) * stride) {
        // Joins the deferred draw: its vertices follow in the same part of
        // the ring (no fence falls between them).
        const uint32_t at = HostGfxRingAlloc(&d->vertexRing, uint32_t(bytes), stride);
        std::memcpy(d->vertexRing.map + at, data, size_t(bytes));
        HostGfxCounters().uploads++;
        HostGfxCounters().uploadBytes += bytes;
        b.vertices += vertices;
        MarkTargetWritten(d, true, true);
        return HOST_S_OK;
    }
    if (!ring && b.kind == HOST_GFX_BATCH_STAGED && b.mode == mode && b.stride == stride && Unchanged(d) &&
        uint64_t(b.vertices) * stride + bytes <= HOST_GFX_STAGING_BYTES) {
        // Joins the deferred draw, uploaded with it.
        std::memcpy(b.staging + size_t(b.vertices) * stride, data, size_t(bytes));
        HostGfxCounters().uploads++;
        HostGfxCounters().uploadBytes += bytes;
        b.vertices += vertices;
        MarkTargetWritten(d, true, true);
        return HOST_S_OK;
    }
    HostGfxCoreFlush(d->core);
    if (!Prepare(d))
        return HOST_S_OK;
    HostGfxCounters().uploads++;
    HostGfxCounters().uploadBytes += bytes;
    if (ring) {
        // Into the ring at a whole vertex, so the attributes stay pointed at
        // its start and the draw names its first vertex.
        const uint32_t at = HostGfxRingAlloc(&d->vertexRing, uint32_t(bytes), stride);
        std::memcpy(d->vertexRing.map + at, data, size_t(bytes));
        BindAttributes(d, d->vertexRing.buffer, 0, stride);
        if (Merging(d) && ListType(type)) {
            b.kind = HOST_GFX_BATCH_USER;
            b.mode = mode;
            b.stride = stride;
            b.first = at / stride;
            b.vertices = vertices;
            Defer(d);
            MarkTargetWritten(d, true, true);
            return HOST_S_OK;
        }
        glDrawArrays(mode, GLint(at / stride), GLsizei(vertices));
    } else if (Merging(d) && ListType(type) && bytes <= HOST_GFX_STAGING_BYTES) {
        if (b.staging == nullptr)
            b.staging = new uint8_t[HOST_GFX_STAGING_BYTES];
        std::memcpy(b.staging, data, size_t(bytes));
        BindAttributes(d, d->streamBuffer, 0, stride);
        b.kind = HOST_GFX_BATCH_STAGED;
        b.mode = mode;
        b.stride = stride;
        b.first = 0;
        b.vertices = vertices;
        Defer(d);
        MarkTargetWritten(d, true, true);
        return HOST_S_OK;
    } else {
        HostGfxGlBindVertexArray(&d->gl, d->vertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, d->streamBuffer);
        HostGfxGlBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data, GL_STREAM_DRAW);
        BindAttributes(d, d->streamBuffer, 0, stride);
        glDrawArrays(mode, 0, GLsizei(vertices));
    }
    CountDraw();
    MarkTargetWritten(d, true, true);
    return HOST_S_OK;
}

HostHResult HostGfxDeviceReadTarget(HostGfxDevice* d, CHostGfxSurface* target, CHostGfxSurface* dest)
{
    if (!HostGfxDeviceEnter(d) || target == nullptr || dest == nullptr || !target->IsRenderTarget() ||
        dest->Pool() != HOST_D3DPOOL_SYSTEMMEM || target->Width() != dest->Width() ||
        target->Height() != dest->Height() || target->Format() != dest->Format())
        return HOST_D3DERR_INVALIDCALL;
    if (d->loss != HOST_GFX_LOSS_NONE)
        return HOST_D3DERR_DEVICELOST;
    return HostGfxBlitCopy(target, nullptr, dest, 0, 0);
}

HostHResult HostGfxDeviceStretch(HostGfxDevice* d, CHostGfxSurface* source, const HostD3dRect* sourceRect,
                                 CHostGfxSurface* dest, const HostD3dRect* destRect, uint32_t filter)
{
    if (!HostGfxDeviceEnter(d) || source == nullptr || dest == nullptr ||
        source->Pool() == HOST_D3DPOOL_SYSTEMMEM || dest->Pool() != HOST_D3DPOOL_DEFAULT)
        return HOST_D3DERR_INVALIDCALL;
    if (d->loss != HOST_GFX_LOSS_NONE)
        return HOST_S_OK;
    return HostGfxBlitStretch(source, sourceRect, dest, destRect, filter);
}

void HostGfxDeviceLoseAt(uint32_t nthPresent)
{
    LossSwitch& l = Loss();
    std::lock_guard<std::mutex> guard(l.lock);
    l.countdown = nthPresent;
    l.held = true;
}

void HostGfxDeviceEndLoss()
{
    LossSwitch& l = Loss();
    std::lock_guard<std::mutex> guard(l.lock);
    l.countdown = 0;
    l.held = false;
}

void HostGfxDeviceTestReset()
{
    HostGfxDeviceEndLoss();
    gMerging = -1;
}

HostGfxFpuGuard::HostGfxFpuGuard() : mxcsr_(_mm_getcsr()), x87_(0)
{
    __asm__ volatile("fnstcw %0" : "=m"(x87_));
}

HostGfxFpuGuard::~HostGfxFpuGuard()
{
    _mm_setcsr(mxcsr_);
    __asm__ volatile("fldcw %0" : : "m"(x87_));
}
