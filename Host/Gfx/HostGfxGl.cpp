// GL state through a shadow (see HostGfxGl.h).
#include "Host/Gfx/HostGfxGl.h"

#include "Host/Gfx/HostGfxCore.h"
#include "Host/Gfx/HostGfxInject.h"
#include "Host/Gfx/HostGfxState.h"

#include <epoxy/gl.h>

#include <cstring>

namespace {

// The value a uint32_t shadow field holds after HostGfxGlForget fills the shadow with 0xFF bytes.
// HostGfxGlClipDistances tests for it, because there the old value is used in arithmetic and not
// just compared.
constexpr uint32_t kUnknown = 0xFFFFFFFFu;

// True (and counted as issued) when the value differs; counted as skipped
// otherwise.
template <typename T>
bool Changed(T& field, T value)
{
    // The shadow is updated here, before GL hears of the change, so a caller that gets true must
    // go on to make the GL call; otherwise shadow and context part ways and later calls are
    // skipped wrongly.
    if (field == value) {
        HostGfxCounters().stateSkipped++;
        return false;
    }
    field = value;
    HostGfxCounters().stateCalls++;
    return true;
}

// Keeps no shadow and counts nothing itself: callers go through Changed first.
void Enable(GLenum cap, bool on)
{
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

// ONE and values not listed end in GL_ONE. The BOTH* factors have no single GL equivalent, so
// BlendPair takes them out of the source position before it calls this.
GLenum BlendFactor(uint32_t blend)
{
    switch (blend) {
    case HOST_D3DBLEND_ZERO:
        return GL_ZERO;
    case HOST_D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case HOST_D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case HOST_D3DBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case HOST_D3DBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case HOST_D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case HOST_D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case HOST_D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case HOST_D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case HOST_D3DBLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    case HOST_D3DBLEND_BLENDFACTOR:
        return GL_CONSTANT_COLOR;
    case HOST_D3DBLEND_INVBLENDFACTOR:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    default:
        return GL_ONE;
    }
}

// A source/destination pair with the BOTH* factors expanded.
void BlendPair(uint32_t src, uint32_t dst, GLenum* s, GLenum* d)
{
    // The source factor alone decides: with a BOTH* source, `dst` is not looked at, whatever the
    // destination state holds.
    if (src == HOST_D3DBLEND_BOTHSRCALPHA) {
        *s = GL_SRC_ALPHA;
        *d = GL_ONE_MINUS_SRC_ALPHA;
    } else if (src == HOST_D3DBLEND_BOTHINVSRCALPHA) {
        *s = GL_ONE_MINUS_SRC_ALPHA;
        *d = GL_SRC_ALPHA;
    } else {
        *s = BlendFactor(src);
        *d = BlendFactor(dst);
    }
}

// ADD and values not listed become GL_FUNC_ADD.
GLenum BlendOp(uint32_t op)
{
    switch (op) {
    case HOST_D3DBLENDOP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case HOST_D3DBLENDOP_REVSUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case HOST_D3DBLENDOP_MIN:
        return GL_MIN;
    case HOST_D3DBLENDOP_MAX:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

// ALWAYS and values not listed become GL_ALWAYS, so an unexpected function lets fragments pass
// instead of dropping them.
GLenum Compare(uint32_t func)
{
    switch (func) {
    case HOST_D3DCMP_NEVER:
        return GL_NEVER;
    case HOST_D3DCMP_LESS:
        return GL_LESS;
    case HOST_D3DCMP_EQUAL:
        return GL_EQUAL;
    case HOST_D3DCMP_LESSEQUAL:
        return GL_LEQUAL;
    case HOST_D3DCMP_GREATER:
        return GL_GREATER;
    case HOST_D3DCMP_NOTEQUAL:
        return GL_NOTEQUAL;
    case HOST_D3DCMP_GREATEREQUAL:
        return GL_GEQUAL;
    default:
        return GL_ALWAYS;
    }
}

// The SAT forms stop at the end of the range and the others wrap: on an 8-bit stencil of 255,
// INCRSAT leaves 255 and INCR gives 0. KEEP and values not listed leave the stencil as it is.
GLenum StencilOp(uint32_t op)
{
    switch (op) {
    case HOST_D3DSTENCILOP_ZERO:
        return GL_ZERO;
    case HOST_D3DSTENCILOP_REPLACE:
        return GL_REPLACE;
    case HOST_D3DSTENCILOP_INCRSAT:
        return GL_INCR;
    case HOST_D3DSTENCILOP_DECRSAT:
        return GL_DECR;
    case HOST_D3DSTENCILOP_INVERT:
        return GL_INVERT;
    case HOST_D3DSTENCILOP_INCR:
        return GL_INCR_WRAP;
    case HOST_D3DSTENCILOP_DECR:
        return GL_DECR_WRAP;
    default:
        return GL_KEEP;
    }
}

// The number of non-zero names among `n`.
int64_t Named(int32_t n, const uint32_t* names)
{
    // Signed, so that Deleted can negate it and hand HostGfxInjectLive a drop in the count.
    int64_t k = 0;
    for (int32_t i = 0; i < n; ++i)
        k += names[i] != 0 ? 1 : 0;
    return k;
}

// A GL maker or deleter of `n` names, counted.
template <typename Fn>
void Made(Fn make, HostGfxGlKind kind, int32_t n, uint32_t* names)
{
    // The maker runs first because it fills `names`; the count is then taken from what GL really
    // returned, so a name left at 0 does not count as live.
    make(n, names);
    HostGfxInjectLive(kind, Named(n, names));
}

// The mirror of Made: the same non-zero names are counted, with the sign turned, so making and
// deleting a set of names brings the live count back to where it was. GL ignores zero names on
// deletion, which is why they are left out here too.
template <typename Fn>
void Deleted(Fn remove, HostGfxGlKind kind, int32_t n, const uint32_t* names)
{
    HostGfxInjectLive(kind, -Named(n, names));
    remove(n, names);
}

} // namespace

void HostGfxGlGenBuffers(int32_t n, uint32_t* names)
{
    Made(glGenBuffers, HOST_GFX_GL_BUFFER, n, names);
}

void HostGfxGlBufferData(uint32_t target, intptr_t size, const void* data, uint32_t usage)
{
    // Counts calls and not bytes: giving the same buffer new storage counts again.
    HostGfxCounters().bufferStores++;
    glBufferData(target, size, data, usage);
}

void HostGfxGlBufferStorage(uint32_t target, intptr_t size, const void* data, uint32_t flags)
{
    // Unlike glBufferData, this gives the buffer immutable storage: its size and flags are fixed,
    // and a different size takes a new buffer name.
    HostGfxCounters().bufferStores++;
    glBufferStorage(target, size, data, flags);
}

void HostGfxGlDeleteBuffers(int32_t n, const uint32_t* names)
{
    Deleted(glDeleteBuffers, HOST_GFX_GL_BUFFER, n, names);
}

void HostGfxGlGenTextures(int32_t n, uint32_t* names)
{
    Made(glGenTextures, HOST_GFX_GL_TEXTURE, n, names);
}

void HostGfxGlDeleteTextures(int32_t n, const uint32_t* names)
{
    Deleted(glDeleteTextures, HOST_GFX_GL_TEXTURE, n, names);
}

void HostGfxGlGenFramebuffers(int32_t n, uint32_t* names)
{
    Made(glGenFramebuffers, HOST_GFX_GL_FRAMEBUFFER, n, names);
}

void HostGfxGlDeleteFramebuffers(int32_t n, const uint32_t* names)
{
    Deleted(glDeleteFramebuffers, HOST_GFX_GL_FRAMEBUFFER, n, names);
}

void HostGfxGlGenVertexArrays(int32_t n, uint32_t* names)
{
    Made(glGenVertexArrays, HOST_GFX_GL_VERTEX_ARRAY, n, names);
}

void HostGfxGlDeleteVertexArrays(int32_t n, const uint32_t* names)
{
    Deleted(glDeleteVertexArrays, HOST_GFX_GL_VERTEX_ARRAY, n, names);
}

void HostGfxGlGenSamplers(int32_t n, uint32_t* names)
{
    Made(glGenSamplers, HOST_GFX_GL_SAMPLER, n, names);
}

void HostGfxGlDeleteSamplers(int32_t n, const uint32_t* names)
{
    Deleted(glDeleteSamplers, HOST_GFX_GL_SAMPLER, n, names);
}

uint32_t HostGfxGlCreateShader(uint32_t kind)
{
    // glCreateShader returns 0 on failure. That 0 is passed on to the caller and leaves the live
    // count alone.
    const uint32_t name = glCreateShader(kind);
    HostGfxInjectLive(HOST_GFX_GL_SHADER, name != 0 ? 1 : 0);
    return name;
}

void HostGfxGlDeleteShader(uint32_t name)
{
    // Tests for 0 as the maker does, so deleting the result of a failed creation keeps the count
    // balanced.
    HostGfxInjectLive(HOST_GFX_GL_SHADER, name != 0 ? -1 : 0);
    glDeleteShader(name);
}

uint32_t HostGfxGlCreateProgram()
{
    // As with shaders, 0 means failure and is returned uncounted.
    const uint32_t name = glCreateProgram();
    HostGfxInjectLive(HOST_GFX_GL_PROGRAM, name != 0 ? 1 : 0);
    return name;
}

void HostGfxGlDeleteProgram(uint32_t name)
{
    HostGfxInjectLive(HOST_GFX_GL_PROGRAM, name != 0 ? -1 : 0);
    glDeleteProgram(name);
}

void* HostGfxGlFenceSync()
{
    // The sync object travels as void* so that the header needs no GL types. `fences` goes up for
    // each call, while the live count goes up only for a sync that GL really made.
    GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    HostGfxCounters().fences++;
    HostGfxInjectLive(HOST_GFX_GL_SYNC, sync != nullptr ? 1 : 0);
    return sync;
}

void HostGfxGlDeleteSync(void* sync)
{
    // A null sync was not counted when it was made, so it must not lower the live count here.
    if (sync == nullptr)
        return;
    HostGfxInjectLive(HOST_GFX_GL_SYNC, -1);
    glDeleteSync(static_cast<GLsync>(sync));
}

void HostGfxGlForget(HostGfxGlShadow* gl)
{
    // The epoch shares the struct with the GL fields but is no GL state. It is carried across the
    // fill so that forgetting does not by itself look like a move of the core's epoch.
    const uint64_t epoch = gl->epoch;
    // Unsigned fields become 0xFFFFFFFF and signed ones -1. Flags stored as 0 or 1, and masks cut
    // to 4 or 8 bits before they are compared, cannot equal that; a viewport width of -1 is no
    // valid size either.
    std::memset(static_cast<void*>(gl), 0xFF, sizeof *gl);
    gl->epoch = epoch;
    // The byte fill leaves NaN in the floats. -1 replaces it with an ordinary number outside the 0
    // to 1 range of depth values.
    gl->depthRange[0] = gl->depthRange[1] = -1.0f;
}

void HostGfxGlSync(HostGfxGlShadow* gl, const HostGfxCore* core)
{
    // Call this before using the shadow for a draw or clear; the setters below do not look at the
    // epoch themselves. The test is for a difference, so several bumps since the last sync cost
    // one forget.
    if (gl->epoch != core->glStateEpoch) {
        HostGfxGlForget(gl);
        // Stored after the forget, which keeps the old epoch. Without this line each later sync
        // would forget again and the shadow would save nothing.
        gl->epoch = core->glStateEpoch;
    }
}

void HostGfxGlUseProgram(HostGfxGlShadow* gl, uint32_t program)
{
    if (Changed(gl->program, program))
        glUseProgram(program);
}

void HostGfxGlBindVertexArray(HostGfxGlShadow* gl, uint32_t vertexArray)
{
    if (Changed(gl->vertexArray, vertexArray))
        glBindVertexArray(vertexArray);
}

void HostGfxGlBindFramebuffer(HostGfxGlShadow* gl, uint32_t framebuffer)
{
    // GL_FRAMEBUFFER binds for drawing and for reading together, so one shadow field describes
    // both bindings.
    if (Changed(gl->framebuffer, framebuffer))
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

// `unit` indexes the 16-entry texture and sampler arrays directly and must be below 16. Texture
// and sampler are compared apart, so a new filter on the same texture costs one sampler bind.
void HostGfxGlBindTexture(HostGfxGlShadow* gl, uint32_t unit, uint32_t target, uint32_t name, uint32_t sampler)
{
    if (Changed(gl->texture[unit], name)) {
        // glBindTexture acts on the active unit, so the unit is selected first, and only when
        // there is something to bind. glBindSampler below takes the unit as an argument and does
        // not need this.
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(target, name);
    }
    if (Changed(gl->sampler[unit], sampler))
        glBindSampler(unit, sampler);
}

void HostGfxGlColorMask(HostGfxGlShadow* gl, uint32_t mask)
{
    // Cut to the four channel bits before comparing, so a difference in higher bits causes no GL
    // call.
    if (Changed(gl->colorMask, mask & 0xF))
        glColorMask((mask & HOST_D3DCOLORWRITEENABLE_RED) != 0, (mask & HOST_D3DCOLORWRITEENABLE_GREEN) != 0,
                    (mask & HOST_D3DCOLORWRITEENABLE_BLUE) != 0, (mask & HOST_D3DCOLORWRITEENABLE_ALPHA) != 0);
}

void HostGfxGlDepthMask(HostGfxGlShadow* gl, bool on)
{
    if (Changed(gl->depthMask, uint32_t(on)))
        glDepthMask(on ? GL_TRUE : GL_FALSE);
}

void HostGfxGlStencilWriteMask(HostGfxGlShadow* gl, uint32_t mask)
{
    // Compared and sent with the same 8-bit cut. glStencilMask sets front and back faces together,
    // so one field is enough.
    if (Changed(gl->stencilWriteMask, mask & 0xFF))
        glStencilMask(mask & 0xFF);
}

void HostGfxGlScissor(HostGfxGlShadow* gl, const int32_t* rect)
{
    // The enable and the rectangle are shadowed apart. Turning the scissor off keeps scissorRect,
    // so turning it on again with the same rectangle needs the enable alone.
    if (Changed(gl->scissor, uint32_t(rect != nullptr)))
        Enable(GL_SCISSOR_TEST, rect != nullptr);
    if (rect == nullptr)
        return;
    // Arrays do not fit Changed, so the comparison, the copy and both counters are written out
    // here.
    if (std::memcmp(gl->scissorRect, rect, sizeof gl->scissorRect) != 0) {
        std::memcpy(gl->scissorRect, rect, sizeof gl->scissorRect);
        glScissor(rect[0], rect[1], rect[2], rect[3]);
        HostGfxCounters().stateCalls++;
    } else {
        HostGfxCounters().stateSkipped++;
    }
}

void HostGfxGlClipDistances(HostGfxGlShadow* gl, uint32_t mask)
{
    // Changed overwrites the field, so the old mask is saved first for the bit comparison below.
    const uint32_t old = gl->clipDistances;
    if (!Changed(gl->clipDistances, mask))
        return;
    // Toggles just the planes that differ. From 000011 to 000110 the exclusive or is 000101: plane
    // 0 goes off, plane 2 goes on and plane 1 is left alone. After a forget the old mask says
    // nothing, so the six planes are set one by one.
    for (uint32_t i = 0; i < 6; ++i)
        if (old == kUnknown || ((old ^ mask) & (1u << i)) != 0)
            Enable(GL_CLIP_DISTANCE0 + i, (mask & (1u << i)) != 0);
}

void HostGfxGlApplyMerger(HostGfxGlShadow* gl, const HostGfxState* state, bool hasDepth, bool hasStencil)
{
    const uint32_t* rs = state->render;
    const bool blend = rs[HOST_D3DRS_ALPHABLENDENABLE] != 0;
    if (Changed(gl->blend, uint32_t(blend)))
        Enable(GL_BLEND, blend);
    // With blending off, GL ignores factors, equations and the constant colour, so they stay as
    // they are in GL and in the shadow, and are compared again once blending is on.
    if (blend) {
        GLenum s, d, sa, da;
        BlendPair(rs[HOST_D3DRS_SRCBLEND], rs[HOST_D3DRS_DESTBLEND], &s, &d);
        // The alpha operation starts as the colour operation and is replaced only under
        // SEPARATEALPHABLENDENABLE, as GL takes both in one call either way.
        GLenum op = BlendOp(rs[HOST_D3DRS_BLENDOP]), opAlpha = op;
        if (rs[HOST_D3DRS_SEPARATEALPHABLENDENABLE] != 0) {
            BlendPair(rs[HOST_D3DRS_SRCBLENDALPHA], rs[HOST_D3DRS_DESTBLENDALPHA], &sa, &da);
            opAlpha = BlendOp(rs[HOST_D3DRS_BLENDOPALPHA]);
        } else {
            sa = s;
            da = d;
        }
        // In these chains Changed stands on the left of ||, so it runs even when `funcs` is
        // already true. The other way round, the first difference would stop the later fields from
        // being stored.
        bool funcs = Changed(gl->blendSrc, uint32_t(s));
        funcs = Changed(gl->blendDst, uint32_t(d)) || funcs;
        funcs = Changed(gl->blendSrcAlpha, uint32_t(sa)) || funcs;
        funcs = Changed(gl->blendDstAlpha, uint32_t(da)) || funcs;
        if (funcs)
            glBlendFuncSeparate(s, d, sa, da);
        bool ops = Changed(gl->blendOp, uint32_t(op));
        ops = Changed(gl->blendOpAlpha, uint32_t(opAlpha)) || ops;
        if (ops)
            glBlendEquationSeparate(op, opAlpha);
        // Packed as alpha, red, green, blue from the top byte down. 0x80FF4000 gives red 1.0,
        // green 64/255 (about 0.25), blue 0 and alpha 128/255 (about 0.5).
        const uint32_t c = rs[HOST_D3DRS_BLENDFACTOR];
        if (Changed(gl->blendColor, c))
            glBlendColor(float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
                         float(c >> 24) / 255.0f);
    }
    // Outside the blend branch because the channel mask also holds for draws without blending.
    HostGfxGlColorMask(gl, rs[HOST_D3DRS_COLORWRITEENABLE]);

    // Compared with FALSE and not with TRUE, so other non-zero ZENABLE values turn the test on as
    // well.
    const bool depth = hasDepth && rs[HOST_D3DRS_ZENABLE] != HOST_D3DZB_FALSE;
    if (Changed(gl->depthTest, uint32_t(depth)))
        Enable(GL_DEPTH_TEST, depth);
    // GL writes no depth while the depth test is off, so the function and the write mask can be
    // left alone then.
    if (depth) {
        const GLenum func = Compare(rs[HOST_D3DRS_ZFUNC]);
        if (Changed(gl->depthFunc, uint32_t(func)))
            glDepthFunc(func);
        HostGfxGlDepthMask(gl, rs[HOST_D3DRS_ZWRITEENABLE] != 0);
    }

    const bool stencil = hasStencil && rs[HOST_D3DRS_STENCILENABLE] != 0;
    if (Changed(gl->stencilTest, uint32_t(stencil)))
        Enable(GL_STENCIL_TEST, stencil);
    // With the test off GL neither compares nor updates stencil. Because of this return, state
    // that does not depend on stencil has to be applied above.
    if (!stencil)
        return;
    // Direct3D's clockwise faces are GL's front faces (see the header).
    const bool twoSided = rs[HOST_D3DRS_TWOSIDEDSTENCILMODE] != 0;
    // Index 0 is the front face and 1 the back face. GL keeps the two apart, so one-sided mode
    // must write the ordinary states to both; otherwise the back face would keep an earlier
    // two-sided setting.
    const uint32_t func[2] = {Compare(rs[HOST_D3DRS_STENCILFUNC]),
                              Compare(twoSided ? rs[HOST_D3DRS_CCW_STENCILFUNC] : rs[HOST_D3DRS_STENCILFUNC])};
    const uint32_t ops[2][3] = {
        {StencilOp(rs[HOST_D3DRS_STENCILFAIL]), StencilOp(rs[HOST_D3DRS_STENCILZFAIL]),
         StencilOp(rs[HOST_D3DRS_STENCILPASS])},
        {StencilOp(rs[twoSided ? HOST_D3DRS_CCW_STENCILFAIL : HOST_D3DRS_STENCILFAIL]),
         StencilOp(rs[twoSided ? HOST_D3DRS_CCW_STENCILZFAIL : HOST_D3DRS_STENCILZFAIL]),
         StencilOp(rs[twoSided ? HOST_D3DRS_CCW_STENCILPASS : HOST_D3DRS_STENCILPASS])}};
    // Both faces share one reference and one mask.
    const uint32_t ref = rs[HOST_D3DRS_STENCILREF] & 0xFF, mask = rs[HOST_D3DRS_STENCILMASK] & 0xFF;
    bool funcs = Changed(gl->stencilFunc[0], func[0]);
    funcs = Changed(gl->stencilFunc[1], func[1]) || funcs;
    funcs = Changed(gl->stencilRef, ref) || funcs;
    funcs = Changed(gl->stencilMask, mask) || funcs;
    // Both faces are sent after a change to either, since the reference and mask are arguments of
    // both calls.
    if (funcs) {
        glStencilFuncSeparate(GL_FRONT, func[0], GLint(ref), mask);
        glStencilFuncSeparate(GL_BACK, func[1], GLint(ref), mask);
    }
    // The operations have no shared argument, so a face is sent only if one of its own three
    // changed: a new CCW_STENCILPASS in two-sided mode reaches GL_BACK alone.
    for (int face = 0; face < 2; ++face) {
        bool changed = false;
        for (int i = 0; i < 3; ++i)
            changed = Changed(gl->stencilOps[face][i], ops[face][i]) || changed;
        if (changed)
            glStencilOpSeparate(face == 0 ? GL_FRONT : GL_BACK, ops[face][0], ops[face][1], ops[face][2]);
    }
    HostGfxGlStencilWriteMask(gl, rs[HOST_D3DRS_STENCILWRITEMASK]);
}

void HostGfxGlApplyRaster(HostGfxGlShadow* gl, const HostGfxState* state)
{
    const uint32_t* rs = state->render;
    const uint32_t mode = rs[HOST_D3DRS_CULLMODE];
    // NONE and unknown modes both turn culling off. The face is then left alone, as GL does not
    // use it.
    const bool cull = mode == HOST_D3DCULL_CW || mode == HOST_D3DCULL_CCW;
    if (Changed(gl->cull, uint32_t(cull)))
        Enable(GL_CULL_FACE, cull);
    if (cull) {
        const GLenum face = mode == HOST_D3DCULL_CCW ? GL_BACK : GL_FRONT;
        if (Changed(gl->cullFace, uint32_t(face)))
            glCullFace(face);
    }
    const uint32_t fill = rs[HOST_D3DRS_FILLMODE];
    const GLenum polygon = fill == HOST_D3DFILL_WIREFRAME ? GL_LINE : fill == HOST_D3DFILL_POINT ? GL_POINT : GL_FILL;
    if (Changed(gl->fill, uint32_t(polygon)))
        glPolygonMode(GL_FRONT_AND_BACK, polygon);
    const HostD3dViewport& v = state->viewport;
    const int32_t rect[4] = {int32_t(v.x), int32_t(v.y), int32_t(v.width), int32_t(v.height)};
    // Four values go to GL in one call and are therefore compared and counted as one.
    if (std::memcmp(gl->viewport, rect, sizeof rect) != 0) {
        std::memcpy(gl->viewport, rect, sizeof rect);
        glViewport(rect[0], rect[1], rect[2], rect[3]);
        HostGfxCounters().stateCalls++;
    } else {
        HostGfxCounters().stateSkipped++;
    }
    if (gl->depthRange[0] != v.minZ || gl->depthRange[1] != v.maxZ) {
        gl->depthRange[0] = v.minZ;
        gl->depthRange[1] = v.maxZ;
        glDepthRange(v.minZ, v.maxZ);
        HostGfxCounters().stateCalls++;
    } else {
        HostGfxCounters().stateSkipped++;
    }
    // A caller that wants a scissor must set it after this function, which turns off whatever was
    // set before.
    HostGfxGlScissor(gl, nullptr);
}

uint32_t HostGfxGlPrimitiveMode(uint32_t type)
{
    switch (type) {
    case HOST_D3DPT_POINTLIST:
        return GL_POINTS;
    case HOST_D3DPT_LINELIST:
        return GL_LINES;
    case HOST_D3DPT_LINESTRIP:
        return GL_LINE_STRIP;
    case HOST_D3DPT_TRIANGLELIST:
        return GL_TRIANGLES;
    case HOST_D3DPT_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    case HOST_D3DPT_TRIANGLEFAN:
        return GL_TRIANGLE_FAN;
    default:
        return 0;
    }
}

uint32_t HostGfxPrimitiveVertices(uint32_t type, uint32_t count)
{
    // Four primitives take 12 vertices as a triangle list, 6 as a strip or fan, 8 as a line list
    // and 5 as a line strip. A count of 0 still gives 1 for a line strip and 2 for a triangle
    // strip or fan, so an empty draw has to be recognised by its count.
    switch (type) {
    case HOST_D3DPT_POINTLIST:
        return count;
    case HOST_D3DPT_LINELIST:
        return 2 * count;
    case HOST_D3DPT_LINESTRIP:
        return count + 1;
    case HOST_D3DPT_TRIANGLELIST:
        return 3 * count;
    case HOST_D3DPT_TRIANGLESTRIP:
    case HOST_D3DPT_TRIANGLEFAN:
        return count + 2;
    default:
        return 0;
    }
}
