// Blits on GL (see HostGfxBlit.h).
//
// Stretches draw a quad with the source bound at its level (base and top
// level set to it) through a sampler object, into a framebuffer object with
// the destination attached; the viewport is the destination rectangle, and
// the quad's texture coordinates span the source rectangle, so a 1:1 copy
// with nearest filtering reads every texel at its centre. Probes draw one
// point per coordinate into a row of an RGBA32F target and read it back.
#include "Host/Gfx/HostGfxBlit.h"

#include "Host/Gfx/HostGfxCore.h"
#include "Host/Gfx/HostGfxGl.h"
#include "Host/Gfx/HostGfxInject.h"
#include "Host/Gfx/HostGfxProgram.h"
#include "Host/Gfx/HostGfxResource.h"

#include <epoxy/gl.h>

#include <cstring>
#include <string>

// Draws, copies, clears, probes and presents surfaces with a small set of GL objects that each
// core builds once and keeps. A drawing entry point checks its arguments, calls State to make the
// context current and fetch these objects, binds the source level to the blit unit, attaches its
// target, resets leftover state and draws. Copies go between GL textures on the GPU when they can,
// and otherwise through a system-memory image of the source level. The one draw framebuffer is
// shared by stretches, clears and probes, so each use must replace its attachments and draw
// buffer. Writes to a surface end by marking its level as written by the GPU, unless they went
// into its shadow.
struct HostGfxBlitState {
    GLuint stretchProgram = 0;
    // Uniform locations start at -1, which glUniform calls silently ignore.
    GLint stretchSource = -1;
    GLuint sample2dProgram = 0;
    GLuint sampleCubeProgram = 0;
    // Holds no attributes: the quads take their corners from gl_VertexID, but a core profile still
    // refuses to draw without a vertex array bound.
    GLuint vertexArray = 0;
    GLuint framebuffer = 0;
    GLuint readFramebuffer = 0;
    GLuint samplers[2] = {0, 0};   // nearest, linear
    GLuint presentProgram = 0;
    GLint presentImage = -1, presentSize = -1, presentGamma = -1;
    // Made at the first present that has a ramp, and refilled at each later one.
    GLuint rampTexture = 0;
};

namespace {

// Link points the "source" sampler of each program at this unit, so sources must be bound here
// before a draw.
constexpr uint32_t kBlitUnit = 0;

// Vertices 0 to 3 give the corners (0,0), (1,0), (0,1), (1,1), a strip that fills the viewport.
// Corner (0,0) takes the source's left and top and lands on the lowest GL row, so row 0 goes to
// row 0 and nothing flips.
const char* const kStretchVertex = R"(#version 330 core
uniform vec4 sourceRect;   // left, top, right, bottom in texture coordinates
out vec2 uv;
void main()
{
    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    uv = mix(sourceRect.xy, sourceRect.zw, corner);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Level 0 here counts from the texture's base level, which BindLevel has set to the wanted one.
// The explicit level keeps a shrinking stretch from choosing another.
const char* const kStretchFragment = R"(#version 330 core
uniform sampler2D source;
in vec2 uv;
out vec4 colour;
void main()
{
    colour = textureLod(source, uv, 0.0);
}
)";

// Passes no texture coordinates, because the fragment shader works out its texel from
// gl_FragCoord.
const char* const kPresentVertex = R"(#version 330 core
void main()
{
    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Window pixels map to texels by their centres, with integer texel
// addresses, so the scaling is exact nearest-neighbour; window rows count
// from the bottom, Direct3D rows from the top.
const char* const kPresentFragment = R"(#version 330 core
uniform sampler2D source;
uniform sampler2D ramp;
uniform vec4 image;    // left, bottom (window rows from the bottom), width, height
uniform ivec2 size;    // source texels
uniform bool gamma;
out vec4 colour;
void main()
{
    vec2 p = gl_FragCoord.xy - image.xy;
    int x = clamp(int(floor(p.x * float(size.x) / image.z)), 0, size.x - 1);
    int y = clamp(int(floor((image.w - p.y) * float(size.y) / image.w)), 0, size.y - 1);
    vec3 c = texelFetch(source, ivec2(x, y), 0).rgb;
    if (gamma) {
        ivec3 i = ivec3(clamp(c, 0.0, 1.0) * 255.0 + 0.5);
        c = vec3(texelFetch(ramp, ivec2(i.r, 0), 0).r, texelFetch(ramp, ivec2(i.g, 0), 0).g,
                 texelFetch(ramp, ivec2(i.b, 0), 0).b);
    }
    colour = vec4(c, 1.0);
}
)";

// Puts point i at the centre of pixel i in a row of count pixels. With count 4 the x positions are
// -0.75, -0.25, 0.25 and 0.75, and y = 0 is the middle of the single row.
const char* const kSampleVertex = R"(#version 330 core
layout(location = 0) in vec3 coord;
uniform float count;
out vec3 direction;
void main()
{
    direction = coord;
    gl_Position = vec4((2.0 * float(gl_VertexID) + 1.0) / count - 1.0, 0.0, 0.0, 1.0);
}
)";

const char* const kSample2dFragment = R"(#version 330 core
uniform sampler2D source;
in vec3 direction;
out vec4 colour;
void main()
{
    colour = textureLod(source, direction.xy, 0.0);
}
)";

const char* const kSampleCubeFragment = R"(#version 330 core
uniform samplerCube source;
in vec3 direction;
out vec4 colour;
void main()
{
    colour = textureLod(source, direction, 0.0);
}
)";

GLuint Link(const char* vertexText, const char* fragmentText)
{
    std::string log;
    const GLuint vertex = HostGfxGlslCompile(GL_VERTEX_SHADER, vertexText, &log);
    const GLuint fragment = HostGfxGlslCompile(GL_FRAGMENT_SHADER, fragmentText, &log);
    GLuint program = 0;
    // When just one shader compiled there is nothing to link, so the survivor is deleted here.
    if (vertex != 0 && fragment != 0)
        program = HostGfxGlslLink(vertex, fragment, &log);
    else if (vertex != 0 || fragment != 0)
        HostGfxGlDeleteShader(vertex != 0 ? vertex : fragment);
    if (program == 0) {
        HostGfxStrict("blit program does not build: %s", log.c_str());
        return 0;
    }
    // glUniform1i writes to the program in use, so the program is selected first. It stays
    // selected on return, which State relies on.
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "source"), GLint(kBlitUnit));
    return program;
}

// The blit objects of a core, made on first use; null without GL.
HostGfxBlitState* State(HostGfxCore* core)
{
    // The context must be current before any object is made or used, so callers go through here
    // ahead of their first GL call.
    if (!HostGfxCoreEnter(core))
        return nullptr;
    if (core->blit == nullptr) {
        HostGfxBlitState* s = new HostGfxBlitState();
        s->stretchProgram = Link(kStretchVertex, kStretchFragment);
        s->stretchSource = glGetUniformLocation(s->stretchProgram, "sourceRect");
        s->sample2dProgram = Link(kSampleVertex, kSample2dFragment);
        s->sampleCubeProgram = Link(kSampleVertex, kSampleCubeFragment);
        s->presentProgram = Link(kPresentVertex, kPresentFragment);
        s->presentImage = glGetUniformLocation(s->presentProgram, "image");
        s->presentSize = glGetUniformLocation(s->presentProgram, "size");
        s->presentGamma = glGetUniformLocation(s->presentProgram, "gamma");
        // Needs no glUseProgram, since Link has just left the present program in use; another Link
        // call placed in between would send this value to the wrong program. The ramp gets its own
        // unit so that it can be bound together with the source.
        glUniform1i(glGetUniformLocation(s->presentProgram, "ramp"), GLint(HOST_GFX_UPLOAD_UNIT));
        HostGfxGlGenVertexArrays(1, &s->vertexArray);
        HostGfxGlGenFramebuffers(1, &s->framebuffer);
        HostGfxGlGenFramebuffers(1, &s->readFramebuffer);
        HostGfxGlGenSamplers(2, s->samplers);
        // A bound sampler object overrides the texture's own filter and wrap settings, so a blit
        // neither depends on them nor changes them. Clamping keeps linear filtering at a surface's
        // edge from mixing in texels of the opposite edge.
        for (int i = 0; i < 2; ++i) {
            const GLint filter = i == 0 ? GL_NEAREST : GL_LINEAR;
            glSamplerParameteri(s->samplers[i], GL_TEXTURE_MIN_FILTER, filter);
            glSamplerParameteri(s->samplers[i], GL_TEXTURE_MAG_FILTER, filter);
            glSamplerParameteri(s->samplers[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glSamplerParameteri(s->samplers[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glSamplerParameteri(s->samplers[i], GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        }
        core->blit = s;
    }
    // Raised on each successful call, not just the first, because the caller is about to change
    // bindings and state that a front end may have cached.
    core->glStateEpoch++;
    return core->blit;
}

// Plain drawing state for the core's own draws.
void PlainState()
{
    // Each of these may be left over from an earlier draw and would drop, blend or clip the quad's
    // pixels.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    // The scissor clips clears as well as draws, so HostGfxBlitClear turns it on again after this
    // call with its own rectangle.
    glDisable(GL_SCISSOR_TEST);
    // The colour mask also limits clears, so a channel left masked would keep its old contents.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Line mode would leave just the outline of the quad's two triangles.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

// Attaches a level of a texture to the draw framebuffer; false when GL
// cannot render to it.
bool AttachDraw(HostGfxBlitState* s, CHostGfxTexture* texture, uint32_t face, uint32_t level)
{
    if (!texture->EnsureGl())
        return false;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s->framebuffer);
    // The six cube face targets have consecutive values, so the face index is simply added to the
    // first.
    const GLenum target = texture->IsCube() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
    const bool depth = texture->Info()->depth;
    const bool stencil = texture->Format() == HOST_D3DFMT_D24S8;
    // Both attachments are emptied first because the framebuffer still holds the previous
    // destination. A leftover depth or colour image could be written by mistake or make the new
    // combination incomplete.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    if (!depth)
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture->GlTexture(), GLint(level));
    else
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, target,
                               texture->GlTexture(), GLint(level));
    // The draw buffer belongs to the framebuffer object, so it is set each time: a depth clear
    // leaves it at none, and the next colour target needs it back.
    glDrawBuffer(depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
    return glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool RectInside(const HostD3dRect& r, uint32_t width, uint32_t height)
{
    // The sign tests come before the casts, so a negative edge can't turn into a huge unsigned
    // one. Right and bottom are exclusive: on a 64 × 64 surface 0..64 passes and 0..65 fails, and
    // an empty or inverted rectangle is refused.
    return r.left >= 0 && r.top >= 0 && r.right > r.left && r.bottom > r.top && uint32_t(r.right) <= width &&
           uint32_t(r.bottom) <= height;
}

// Returns a given rectangle unchecked; callers validate the result.
HostD3dRect RectOr(const HostD3dRect* r, const CHostGfxSurface* s)
{
    return r != nullptr ? *r : HostD3dRect {0, 0, int32_t(s->Width()), int32_t(s->Height())};
}

} // namespace

HostHResult HostGfxBlitStretch(CHostGfxSurface* source, const HostD3dRect* sourceRect, CHostGfxSurface* dest,
                               const HostD3dRect* destRect, uint32_t filter)
{
    // The null tests come first because the rest dereference both surfaces. One context does the
    // drawing, so both must belong to the same core.
    if (source == nullptr || dest == nullptr || source->Core() != dest->Core() || dest->IsDepth() ||
        source->IsDepth() || source->Storage()->IsCube() || !dest->Info()->renderTarget ||
        filter > HOST_D3DTEXF_LINEAR)
        return HOST_D3DERR_INVALIDCALL;
    // The destination is a render target or a DEFAULT plain surface, as for StretchRect.
    const bool targetLike = dest->IsRenderTarget() || (dest->Container() == nullptr && dest->Pool() == HOST_D3DPOOL_DEFAULT);
    if (!targetLike)
        return HOST_D3DERR_INVALIDCALL;
    const HostD3dRect from = RectOr(sourceRect, source);
    const HostD3dRect to = RectOr(destRect, dest);
    if (!RectInside(from, source->Width(), source->Height()) || !RectInside(to, dest->Width(), dest->Height()))
        return HOST_D3DERR_INVALIDCALL;
    HostGfxBlitState* s = State(source->Core());
    if (s == nullptr)
        return HOST_D3DERR_INVALIDCALL;
    CHostGfxTexture* src = source->Storage();
    // Runs after State, since binding and attaching need the current context. A zero from
    // BindLevel means there is no texture to sample.
    if (src->BindLevel(kBlitUnit, source->Level()) == 0 ||
        !AttachDraw(s, dest->Storage(), dest->Face(), dest->Level()))
        return HOST_D3DERR_INVALIDCALL;
    PlainState();
    glBindSampler(kBlitUnit, s->samplers[filter == HOST_D3DTEXF_LINEAR ? 1 : 0]);
    glUseProgram(s->stretchProgram);
    // Texel edges are divided by the surface size: columns 64 to 128 of a 256-wide source become
    // 0.25 to 0.5. Drawn 64 pixels wide, the first pixel centre samples at 64.5 / 256, the middle
    // of texel 64.
    const float w = float(source->Width()), h = float(source->Height());
    glUniform4f(s->stretchSource, float(from.left) / w, float(from.top) / h, float(from.right) / w,
                float(from.bottom) / h);
    // The viewport alone places the quad, so no scissor is needed. Top serves directly as the GL y
    // because both count the same rows.
    glViewport(to.left, to.top, to.right - to.left, to.bottom - to.top);
    glBindVertexArray(s->vertexArray);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    HostGfxCounters().draws++;
    // Left bound, the sampler would override the settings of whatever texture is next drawn from
    // this unit.
    glBindSampler(kBlitUnit, 0);
    dest->Storage()->MarkGpuWritten(dest->Face(), dest->Level());
    return HOST_S_OK;
}

HostHResult HostGfxBlitCopy(CHostGfxSurface* source, const HostD3dRect* sourceRect, CHostGfxSurface* dest, int32_t x,
                            int32_t y)
{
    // A surface can't be copied onto itself, even between separate rectangles.
    if (source == nullptr || dest == nullptr || source == dest || source->Core() != dest->Core() ||
        source->Format() != dest->Format())
        return HOST_D3DERR_INVALIDCALL;
    const HostGfxFormatInfo* info = source->Info();
    const HostD3dRect from = RectOr(sourceRect, source);
    // The destination takes the source's size, so nothing scales: {8, 4, 24, 12} copied to (32, 0)
    // becomes {32, 0, 48, 8}.
    const HostD3dRect to {x, y, x + (from.right - from.left), y + (from.bottom - from.top)};
    if (!HostGfxFormatRectValid(info, source->Width(), source->Height(), from.left, from.top, from.right, from.bottom) ||
        !HostGfxFormatRectValid(info, dest->Width(), dest->Height(), to.left, to.top, to.right, to.bottom))
        return HOST_D3DERR_INVALIDCALL;
    if (!HostGfxCoreEnter(source->Core()))
        return HOST_D3DERR_INVALIDCALL;
    CHostGfxTexture* src = source->Storage();
    CHostGfxTexture* dst = dest->Storage();
    const uint32_t w = uint32_t(from.right - from.left), h = uint32_t(from.bottom - from.top);
    const bool dstShadow = dst->HasShadow();
    // A current source shadow sends the copy down the system-memory path instead. EnsureGl on the
    // destination is tested last, so it is called just when the other conditions already hold.
    if (!dstShadow && !src->ShadowCurrent(source->Face(), source->Level()) && src->GlTexture() != 0 &&
        dest->Core()->features.copyImage && dst->EnsureGl()) {
        // GL to GL without a shadow on either side: on the GPU.
        src->EnsureGl();
        // The face goes in as the z offset, because this call addresses a cube map's faces as
        // layers. It needs no framebuffer, sampler or drawing state.
        glCopyImageSubData(src->GlTexture(), src->GlTarget(), GLint(source->Level()), from.left, from.top,
                           GLint(source->Face()), dst->GlTexture(), dst->GlTarget(), GLint(dest->Level()), to.left,
                           to.top, GLint(dest->Face()), GLsizei(w), GLsizei(h), 1);
        dst->MarkGpuWritten(dest->Face(), dest->Level());
        return HOST_S_OK;
    }
    // Receives the whole source level, not just the rectangle, so the calls below pass the
    // source's pitch and the rectangle's left and top along with it.
    std::vector<uint8_t> level;
    if (!src->ReadLevel(source->Face(), source->Level(), &level))
        return HOST_D3DERR_INVALIDCALL;
    const uint32_t pitch = src->Pitch(source->Level());
    if (dstShadow) {
        if (!dst->ShadowCurrent(dest->Face(), dest->Level()) && dest->Container() == nullptr) {
            // Bring the rest of the level back first: only the rectangle changes.
            HostD3dLockedRect locked {};
            if (dst->LockStorage(&locked, nullptr, HOST_D3DLOCK_READONLY) == HOST_S_OK)
                dst->UnlockStorage();
        }
        dst->WriteShadowRect(dest->Face(), dest->Level(), uint32_t(to.left), uint32_t(to.top), w, h, level.data(),
                             pitch, uint32_t(from.left), uint32_t(from.top));
        if (dst->Pool() == HOST_D3DPOOL_DEFAULT)
            dst->EnsureGl();
        return HOST_S_OK;
    }
    // Without a shadow the bytes go straight into the GL texture, and the level is marked as after
    // a draw.
    if (!dst->UploadRect(dest->Face(), dest->Level(), uint32_t(to.left), uint32_t(to.top), w, h, level.data(), pitch,
                         uint32_t(from.left), uint32_t(from.top)))
        return HOST_D3DERR_INVALIDCALL;
    dst->MarkGpuWritten(dest->Face(), dest->Level());
    return HOST_S_OK;
}

HostHResult HostGfxBlitClear(CHostGfxSurface* dest, const HostD3dRect* rect, const float rgba[4])
{
    if (dest == nullptr || (!dest->IsDepth() && !dest->Info()->renderTarget))
        return HOST_D3DERR_INVALIDCALL;
    const HostD3dRect r = RectOr(rect, dest);
    if (!RectInside(r, dest->Width(), dest->Height()))
        return HOST_D3DERR_INVALIDCALL;
    HostGfxBlitState* s = State(dest->Core());
    if (s == nullptr || !AttachDraw(s, dest->Storage(), dest->Face(), dest->Level()))
        return HOST_D3DERR_INVALIDCALL;
    PlainState();
    // glClearBuffer ignores the viewport, so the scissor is what confines the fill to the
    // rectangle. It has to follow PlainState, which turns the scissor off.
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (dest->IsDepth()) {
        // Depth and stencil clears obey their write masks, which PlainState does not touch; a mask
        // left off by an earlier draw would swallow the clear.
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        // Clears both parts in one call. A depth format other than D24S8 has no stencil attached,
        // so the stencil value has no effect there.
        glClearBufferfi(GL_DEPTH_STENCIL, 0, rgba[0], GLint(uint8_t(rgba[1])));
    } else {
        glClearBufferfv(GL_COLOR, 0, rgba);
    }
    glDisable(GL_SCISSOR_TEST);
    dest->Storage()->MarkGpuWritten(dest->Face(), dest->Level());
    return HOST_S_OK;
}

bool HostGfxBlitSample(CHostGfxTexture* texture, const float* coords, uint32_t count, uint32_t level,
                       std::vector<float>* rgba)
{
    if (texture == nullptr || count == 0)
        return false;
    HostGfxBlitState* s = State(texture->Core());
    if (s == nullptr || texture->BindLevel(kBlitUnit, level) == 0)
        return false;
    // A count × 1 float target for the answers.
    GLuint target = 0, buffer = 0, vertexArray = 0;
    // The target is created on the upload unit so that binding it does not displace the source
    // from the blit unit.
    glActiveTexture(GL_TEXTURE0 + HOST_GFX_UPLOAD_UNIT);
    HostGfxGlGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, GLsizei(count), 1, 0, GL_RGBA, GL_FLOAT, nullptr);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s->framebuffer);
    // A depth surface may still be attached from an earlier clear, and would take part in this
    // draw's framebuffer.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    const bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        // A vertex array of its own keeps the attribute setup out of the shared one, which the
        // quads expect to be empty.
        HostGfxGlGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        HostGfxGlGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        // Twelve bytes are three floats, so 5 coordinates take 60 bytes. The 2-D program ignores
        // the third float.
        HostGfxGlBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count) * 12, coords, GL_STREAM_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
        PlainState();
        const GLuint program = texture->IsCube() ? s->sampleCubeProgram : s->sample2dProgram;
        glUseProgram(program);
        glUniform1f(glGetUniformLocation(program, "count"), float(count));
        glBindSampler(kBlitUnit, s->samplers[0]);
        glViewport(0, 0, GLsizei(count), 1);
        glDrawArrays(GL_POINTS, 0, GLsizei(count));
        HostGfxCounters().draws++;
        glBindSampler(kBlitUnit, 0);
        // Sized to four floats per point before the read, which writes straight into it. If the
        // framebuffer is incomplete, the caller's vector is left as it was.
        rgba->assign(size_t(count) * 4, 0.0f);
        // Drawing and reading have separate framebuffer bindings, so the one just drawn to is
        // bound again for the read. glReadPixels then waits for the points to finish.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, s->framebuffer);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, GLsizei(count), 1, GL_RGBA, GL_FLOAT, rgba->data());
        HostGfxCounters().readbacks++;
        glBindVertexArray(s->vertexArray);
        HostGfxGlDeleteBuffers(1, &buffer);
        HostGfxGlDeleteVertexArrays(1, &vertexArray);
    }
    // Detached before deletion so that the shared framebuffer does not keep hold of the temporary
    // texture.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    HostGfxGlDeleteTextures(1, &target);
    return complete;
}

bool HostGfxBlitPresent(CHostGfxSurface* source, int32_t drawWidth, int32_t drawHeight, const HostD3dRect& image,
                        const HostD3dGammaRamp* ramp)
{
    HostGfxBlitState* s = State(source->Core());
    if (s == nullptr || source->Storage()->BindLevel(kBlitUnit, source->Level()) == 0)
        return false;
    PlainState();
    glBindSampler(kBlitUnit, s->samplers[0]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Covers the whole window for now; the viewport is narrowed to the image after the clear. The
    // clear itself ignores the viewport and paints the borders around the image black.
    glViewport(0, 0, drawWidth, drawHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(s->presentProgram);
    if (ramp != nullptr) {
        // The ramp as a 256 × 1 texture of 16-bit channels, read by texel address.
        uint16_t texels[256 * 3];
        for (uint32_t i = 0; i < 256; ++i) {
            texels[i * 3] = ramp->red[i];
            texels[i * 3 + 1] = ramp->green[i];
            texels[i * 3 + 2] = ramp->blue[i];
        }
        glActiveTexture(GL_TEXTURE0 + HOST_GFX_UPLOAD_UNIT);
        if (s->rampTexture == 0) {
            HostGfxGlGenTextures(1, &s->rampTexture);
            glBindTexture(GL_TEXTURE_2D, s->rampTexture);
            // The default minifying filter expects a full mip chain, so a texture with one level
            // is incomplete until its top level is limited to 0.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16, 256, 1, 0, GL_RGB, GL_UNSIGNED_SHORT, nullptr);
        }
        glBindTexture(GL_TEXTURE_2D, s->rampTexture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        // With an unpack buffer bound, GL would take the texels pointer as an offset into that
        // buffer.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGB, GL_UNSIGNED_SHORT, texels);
        glActiveTexture(GL_TEXTURE0 + kBlitUnit);
    }
    // When on, the shader rounds each channel to an index: 0.5 gives int(0.5 * 255 + 0.5) = 128,
    // so entry 128 of that channel's ramp is shown. When off, the ramp is not read.
    glUniform1i(s->presentGamma, ramp != nullptr ? 1 : 0);
    const int32_t w = image.right - image.left, h = image.bottom - image.top;
    // Turns the image's bottom edge into a row counted from the window's bottom. In a window 600
    // high, an image from row 0 to 480 starts at GL row 120.
    glUniform4f(s->presentImage, float(image.left), float(drawHeight - image.bottom), float(w), float(h));
    glUniform2i(s->presentSize, GLint(source->Width()), GLint(source->Height()));
    // gl_FragCoord stays relative to the window, so the shader subtracts the image's corner
    // itself. With a 240-row source shown 480 high, the lowest pixel has p.y = 0.5 and reads row
    // floor(479.5 * 240 / 480) = 239, the last one.
    glViewport(image.left, drawHeight - image.bottom, w, h);
    glBindVertexArray(s->vertexArray);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindSampler(kBlitUnit, 0);
    // The image is drawn but not yet shown: swapping the window's buffers is left to the caller.
    return true;
}

void HostGfxBlitShutdown(HostGfxCore* core)
{
    HostGfxBlitState* s = core->blit;
    if (s == nullptr)
        return;
    // GL names can be deleted only with their context current. If it can't be entered, the
    // deletions are skipped and the struct is still freed.
    if (HostGfxCoreEnter(core)) {
        HostGfxGlDeleteProgram(s->stretchProgram);
        HostGfxGlDeleteProgram(s->sample2dProgram);
        HostGfxGlDeleteProgram(s->sampleCubeProgram);
        HostGfxGlDeleteProgram(s->presentProgram);
        HostGfxGlDeleteTextures(1, &s->rampTexture);
        HostGfxGlDeleteVertexArrays(1, &s->vertexArray);
        HostGfxGlDeleteFramebuffers(1, &s->framebuffer);
        HostGfxGlDeleteFramebuffers(1, &s->readFramebuffer);
        HostGfxGlDeleteSamplers(2, s->samplers);
    }
    delete s;
    // Cleared so that a second shutdown returns early and a later State call would build a new
    // set.
    core->blit = nullptr;
}
