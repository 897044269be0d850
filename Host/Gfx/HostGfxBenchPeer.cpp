// Straight-OpenGL peers of the graphics benchmarks (see HostGfxBenchPeer.h).
#include "Host/Gfx/HostGfxBenchPeer.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Host/Gfx/HostGfxContext.h"

namespace {

// Draws benchmark workloads straight in OpenGL: one mesh submitted many times, or a scene with an
// optional bloom and tint chain. Creation builds the context, render targets, programs and
// textures; the set calls upload geometry and images, and the draw calls replay them and wait for
// the GPU. All of it hangs off one peer object whose context is made current at the start of each
// later peer call. The mesh or scene must be set before it is drawn, and GL state left by one draw
// is set again by the next where it matters.
GLuint Compile(GLenum kind, const char* source)
{
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        std::fprintf(stderr, "bench peer shader: %s\n", log);
    }
    return s;
}

// Meshes: clip position from a row-major matrix; lit meshes add a
// directional and a point light (attenuation far / (32 d)) to an ambient term.
const char* kMeshVs = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord;
uniform mat4 clipFromModel;
uniform mat4 worldFromModel;
uniform vec4 colour;
uniform int lit;
out vec4 vColour;
out vec2 vTex;
void main() {
    vec4 p = vec4(position, 1.0);
    gl_Position = p * clipFromModel;
    vec3 light = vec3(1.0);
    if (lit != 0) {
        vec3 w = (p * worldFromModel).xyz;
        vec3 n = normalize((vec4(normal, 0.0) * worldFromModel).xyz);
        vec3 sun = normalize(vec3(0.3, 0.8, -0.5));
        vec3 toLamp = vec3(0.0, -1.5, 1.6) - w;
        float d = length(toLamp);
        light = vec3(0.19) + vec3(0.75, 0.75, 0.69) * max(dot(n, -sun), 0.0) +
                vec3(1.0, 0.5, 0.25) * max(dot(n, toLamp / d), 0.0) * (24.0 / (32.0 * d));
    }
    vColour = vec4(colour.rgb * light, colour.a);
    vTex = texcoord;
})";
const char* kMeshFs = R"(#version 330 core
in vec4 vColour;
in vec2 vTex;
uniform sampler2D tex0;
out vec4 fragColour;
void main() {
    fragColour = texture(tex0, vTex) * vColour;
})";

// Full-screen passes: a unit quad drawn at (2x - 1, 2y - 1).
const char* kPassVs = R"(#version 330 core
layout(location = 0) in vec3 position;
out vec2 vTex;
void main() {
    gl_Position = vec4(position.xy * 2.0 - 1.0, 0.0, 1.0);
    vTex = position.xy;
})";
const char* kDownsampleFs = R"(#version 330 core
in vec2 vTex;
uniform sampler2D source;
uniform vec2 texel;
out vec4 fragColour;
void main() {
    vec3 a = (texture(source, vTex + texel * vec2(-1.0, -1.0)).rgb + texture(source, vTex + texel * vec2(1.0, -1.0)).rgb +
              texture(source, vTex + texel * vec2(-1.0, 1.0)).rgb + texture(source, vTex + texel * vec2(1.0, 1.0)).rgb) * 0.25;
    fragColour = vec4(a * dot(a, vec3(0.2125, 0.7154, 0.0721)), 1.0);
})";
// Three of the four taps fall between texels, so linear filtering makes each blend two neighbours;
// the last hits texel 3 exactly. The weights add up to 1, which keeps brightness unchanged, and
// the uneven offsets balance around zero, so the image does not drift over repeated passes.
const char* kBlurFs = R"(#version 330 core
in vec2 vTex;
uniform sampler2D source;
uniform vec2 step;
out vec4 fragColour;
void main() {
    fragColour = texture(source, vTex - 2.24766 * step) * 0.147914 + texture(source, vTex - 0.444672 * step) * 0.487427 +
                 texture(source, vTex + 1.33924 * step) * 0.328026 + texture(source, vTex + 3.0 * step) * 0.0366328;
})";
// The tint mixes a screen and a multiply blend by squared luminance, so highlights lean to screen
// and shadows to multiply. White and black scene pixels pass through the tint unchanged. Bloom is
// added at twice its amount, so 0.5 adds the blurred colour once.
const char* kComposeFs = R"(#version 330 core
in vec2 vTex;
uniform sampler2D scene;
uniform sampler2D blurred;
uniform vec4 bloomTint;   // bloom amount, saturation, tint strength, unused
uniform vec3 tint;
out vec4 fragColour;
void main() {
    vec3 s = texture(scene, vTex).rgb;
    vec3 b = texture(blurred, vTex).rgb;
    float l = dot(s, vec3(0.2125, 0.7154, 0.0721));
    vec3 d = mix(vec3(l), s, bloomTint.y);
    float m = l * l;
    vec3 t = m * (1.0 - (1.0 - d) * (1.0 - tint)) + (1.0 - m) * d * tint;
    fragColour = vec4(mix(d, t, bloomTint.z) + 2.0 * b * bloomTint.x, 1.0);
})";

// GL names of one render target. A depth of 0 means that it has no depth buffer.
struct Target {
    GLuint texture = 0, depth = 0, framebuffer = 0;
    uint32_t width = 0, height = 0;
};

void MakeTarget(Target* t, uint32_t width, uint32_t height, bool depth)
{
    t->width = width;
    t->height = height;
    glGenTextures(1, &t->texture);
    glBindTexture(GL_TEXTURE_2D, t->texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, GLsizei(width), GLsizei(height));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamping keeps blur taps past an edge from fetching the opposite side of the image.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenFramebuffers(1, &t->framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->texture, 0);
    if (depth) {
        glGenRenderbuffers(1, &t->depth);
        glBindRenderbuffer(GL_RENDERBUFFER, t->depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(width), GLsizei(height));
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t->depth);
    }
}

void FreeTarget(Target* t)
{
    // GL ignores the name 0 in delete calls, so a target without depth needs no special case.
    glDeleteFramebuffers(1, &t->framebuffer);
    glDeleteTextures(1, &t->texture);
    glDeleteRenderbuffers(1, &t->depth);
    *t = Target{};
}

struct Mesh {
    GLuint vertexArray = 0, vertices = 0, indices = 0;
    GLsizei indexCount = 0;
};

void MakeMesh(Mesh* m, const HostGfxPeerVertex* vertices, uint32_t vertexCount, const uint16_t* indices,
              uint32_t indexCount)
{
    glGenVertexArrays(1, &m->vertexArray);
    // The vertex array must be bound before the buffers: it records the index buffer binding and
    // the attribute layout, and the draws later bind nothing else.
    glBindVertexArray(m->vertexArray);
    glGenBuffers(1, &m->vertices);
    glBindBuffer(GL_ARRAY_BUFFER, m->vertices);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexCount * sizeof(HostGfxPeerVertex)), vertices, GL_STATIC_DRAW);
    glGenBuffers(1, &m->indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->indices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexCount * 2), indices, GL_STATIC_DRAW);
    const GLsizei stride = sizeof(HostGfxPeerVertex);
    for (GLuint l = 0; l < 3; ++l)
        glEnableVertexAttribArray(l);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    // Byte offsets into the 32-byte vertex: the normal follows three position floats (12), the
    // texture coordinates follow six floats (24).
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(12));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(24));
    m->indexCount = GLsizei(indexCount);
}

// Also accepts a mesh that was never filled, as on the first HostGfxBenchPeerSetMesh, because its
// names are still 0. Zeroing the struct afterwards makes a second call harmless.
void FreeMesh(Mesh* m)
{
    glDeleteVertexArrays(1, &m->vertexArray);
    glDeleteBuffers(1, &m->vertices);
    glDeleteBuffers(1, &m->indices);
    *m = Mesh{};
}

// Plain copyable data: copies share the same GL names and no destructor releases them, so FreeMesh
// has to be called once per stored mesh.
struct SceneMesh {
    Mesh mesh;
    float clip[16], world[16];
    uint32_t texture, colour;
    bool lit, blend;
};

}   // namespace

struct HostGfxBenchPeer {
    HostGfxContext* context = nullptr;
    uint32_t width = 0, height = 0;
    // The frame holds the final image, the scene target feeds the post-processing, and the two
    // quarter targets take turns as source and destination.
    Target frame, scene, quarter[2];
    GLuint meshProgram = 0, downsample = 0, blur = 0, compose = 0;
    GLint clipAt = -1, worldAt = -1, colourAt = -1, litAt = -1;
    GLuint textures[3] = {};   // DXT1, white, glyph sheet
    Mesh draws;                 // the draw-submission mesh
    Mesh unitQuad;
    std::vector<SceneMesh> meshes;
};

HostGfxBenchPeer* HostGfxBenchPeerCreate(uint32_t width, uint32_t height)
{
    HostGfxContext* context = HostGfxContextCreate(nullptr);
    if (context == nullptr)
        return nullptr;
    auto* p = new HostGfxBenchPeer;
    p->context = context;
    p->width = width;
    p->height = height;
    MakeTarget(&p->frame, width, height, true);
    MakeTarget(&p->scene, width, height, true);
    // Integer division: a 1920 x 1080 frame gives 480 x 270 quarter targets.
    MakeTarget(&p->quarter[0], width / 4, height / 4, false);
    MakeTarget(&p->quarter[1], width / 4, height / 4, false);
    p->meshProgram = HostGfxBenchLink(kMeshVs, kMeshFs);
    p->clipAt = glGetUniformLocation(p->meshProgram, "clipFromModel");
    p->worldAt = glGetUniformLocation(p->meshProgram, "worldFromModel");
    p->colourAt = glGetUniformLocation(p->meshProgram, "colour");
    p->litAt = glGetUniformLocation(p->meshProgram, "lit");
    p->downsample = HostGfxBenchLink(kPassVs, kDownsampleFs);
    p->blur = HostGfxBenchLink(kPassVs, kBlurFs);
    p->compose = HostGfxBenchLink(kPassVs, kComposeFs);
    // glUniform1i writes to the program in use, so the program is selected first. Sampler uniforms
    // start at unit 0, which suits the other samplers; this one alone needs unit 1.
    glUseProgram(p->compose);
    glUniform1i(glGetUniformLocation(p->compose, "blurred"), 1);
    // Corners run from 0 to 1 and double as texture coordinates; the pass vertex shader stretches
    // them to -1 to 1.
    const HostGfxPeerVertex quad[4] = {{0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 0, 1, 0, 1},
                                       {1, 1, 0, 0, 0, 1, 1, 1}};
    const uint16_t quadIndices[6] = {0, 1, 2, 2, 1, 3};
    MakeMesh(&p->unitQuad, quad, 4, quadIndices, 6);
    glGenTextures(3, p->textures);
    const uint32_t white = 0xFFFFFFFF;
    glBindTexture(GL_TEXTURE_2D, p->textures[1]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
    for (GLuint t : p->textures) {
        glBindTexture(GL_TEXTURE_2D, t);
        // The default minifying filter wants mip levels, and these textures have level 0 alone;
        // without this change they would be incomplete and sample as black. The setting stays with
        // each texture when HostGfxBenchPeerSetScene uploads images later.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    return p;
}

void HostGfxBenchPeerDestroy(HostGfxBenchPeer* p)
{
    if (p == nullptr)
        return;
    // Deletions act on the current context, so it is selected first and destroyed after its
    // objects are gone.
    HostGfxContextMakeCurrent(p->context);
    for (SceneMesh& m : p->meshes)
        FreeMesh(&m.mesh);
    FreeMesh(&p->draws);
    FreeMesh(&p->unitQuad);
    glDeleteTextures(3, p->textures);
    for (GLuint program : {p->meshProgram, p->downsample, p->blur, p->compose})
        glDeleteProgram(program);
    for (Target* t : {&p->frame, &p->scene, &p->quarter[0], &p->quarter[1]})
        FreeTarget(t);
    HostGfxContextDestroy(p->context);
    delete p;
}

void HostGfxBenchPeerSetMesh(HostGfxBenchPeer* p, const HostGfxPeerVertex* vertices, uint32_t vertexCount,
                             const uint16_t* indices, uint32_t indexCount)
{
    HostGfxContextMakeCurrent(p->context);
    FreeMesh(&p->draws);
    MakeMesh(&p->draws, vertices, vertexCount, indices, indexCount);
}

void HostGfxBenchPeerDrawMeshes(HostGfxBenchPeer* p, const float* clipMatrices, uint32_t count)
{
    HostGfxContextMakeCurrent(p->context);
    glBindFramebuffer(GL_FRAMEBUFFER, p->frame.framebuffer);
    glViewport(0, 0, GLsizei(p->width), GLsizei(p->height));
    glEnable(GL_DEPTH_TEST);
    // glClear respects the depth mask, and a scene ending in a blended mesh leaves it off. Without
    // this line the depth buffer would keep its old contents.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(p->meshProgram);
    glUniform1i(p->litAt, 0);
    // White colour, white texture and no lighting make each fragment plain white, so shading adds
    // little to the cost of submission.
    glUniform4f(p->colourAt, 1, 1, 1, 1);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, p->textures[1]);
    glBindVertexArray(p->draws.vertexArray);
    for (uint32_t d = 0; d < count; ++d) {
        // The row-major floats are uploaded untransposed, so GLSL sees the transposed matrix. The
        // shader multiplies with the vector on the left, which cancels that out. Changing one side
        // without the other breaks the placement.
        glUniformMatrix4fv(p->clipAt, 1, GL_FALSE, clipMatrices + size_t(d) * 16);
        glDrawElements(GL_TRIANGLES, p->draws.indexCount, GL_UNSIGNED_SHORT, nullptr);
    }
    glFinish();
}

void HostGfxBenchPeerSetScene(HostGfxBenchPeer* p, const HostGfxPeerMesh* meshes, uint32_t count,
                              const uint8_t* dxt1Blocks, uint32_t dxtSize, const uint16_t* glyphSheet)
{
    // The arrays passed in are copied into GL objects or into the stored meshes, so the caller may
    // release them after the call.
    HostGfxContextMakeCurrent(p->context);
    for (SceneMesh& m : p->meshes)
        FreeMesh(&m.mesh);
    p->meshes.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const HostGfxPeerMesh& in = meshes[i];
        SceneMesh m{};
        MakeMesh(&m.mesh, in.vertices, in.vertexCount, in.indices, in.indexCount);
        std::memcpy(m.clip, in.clipFromModel, sizeof m.clip);
        // The input has three rows of four; the fourth row is filled in as 0, 0, 0, 1 to make the
        // 4 x 4 matrix the shader takes.
        std::memcpy(m.world, in.worldFromModel, 12 * sizeof(float));
        m.world[12] = m.world[13] = m.world[14] = 0;
        m.world[15] = 1;
        m.texture = in.texture;
        m.colour = in.colour;
        m.lit = in.lit;
        m.blend = in.blend;
        p->meshes.push_back(m);
    }
    glBindTexture(GL_TEXTURE_2D, p->textures[0]);
    // DXT1 packs 4 x 4 texels into 8 bytes, half a byte per texel: a 256-texel square takes 32768
    // bytes. The size must be a multiple of 4 for this to hold.
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GLsizei(dxtSize), GLsizei(dxtSize), 0,
                           GLsizei(dxtSize * dxtSize / 2), dxt1Blocks);
    glBindTexture(GL_TEXTURE_2D, p->textures[2]);
    // BGRA with the reversed 4-4-4-4 type reads each 16-bit word with alpha in the top four bits,
    // then red, green and blue.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA4, 256, 256, 0, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, glyphSheet);
}

namespace {

// The caller binds the source texture and sets the uniforms beforehand, with blending and depth
// testing off. The quad covers the whole target, so no clear is needed. The destination must not
// be the texture being read.
void Pass(HostGfxBenchPeer* p, GLuint program, const Target& destination)
{
    glBindFramebuffer(GL_FRAMEBUFFER, destination.framebuffer);
    glViewport(0, 0, GLsizei(destination.width), GLsizei(destination.height));
    glUseProgram(program);
    glBindVertexArray(p->unitQuad.vertexArray);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
}

}   // namespace

void HostGfxBenchPeerDrawScene(HostGfxBenchPeer* p, bool postProcessing)
{
    HostGfxContextMakeCurrent(p->context);
    const Target& first = postProcessing ? p->scene : p->frame;
    glBindFramebuffer(GL_FRAMEBUFFER, first.framebuffer);
    glViewport(0, 0, GLsizei(p->width), GLsizei(p->height));
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glClearColor(0.125f, 0.19f, 0.28f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(p->meshProgram);
    glActiveTexture(GL_TEXTURE0);
    // Order matters: blended meshes are tested against depth but do not write it, so opaque meshes
    // listed after them can paint over them.
    for (const SceneMesh& m : p->meshes) {
        if (m.blend) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
        } else {
            glDisable(GL_BLEND);
            glDepthMask(GL_TRUE);
        }
        // The mesh's texture number indexes a three-entry array, so it must be 0, 1 or 2.
        glBindTexture(GL_TEXTURE_2D, p->textures[m.texture]);
        glUniformMatrix4fv(p->clipAt, 1, GL_FALSE, m.clip);
        glUniformMatrix4fv(p->worldAt, 1, GL_FALSE, m.world);
        // Unpacks ARGB to the shader's RGBA order: 0x80FF4020 gives red 1.0, green about 0.25,
        // blue about 0.13 and alpha about 0.5.
        glUniform4f(p->colourAt, float((m.colour >> 16) & 255) / 255.0f, float((m.colour >> 8) & 255) / 255.0f,
                    float(m.colour & 255) / 255.0f, float(m.colour >> 24) / 255.0f);
        glUniform1i(p->litAt, m.lit ? 1 : 0);
        glBindVertexArray(m.mesh.vertexArray);
        glDrawElements(GL_TRIANGLES, m.mesh.indexCount, GL_UNSIGNED_SHORT, nullptr);
    }
    if (postProcessing) {
        // The last mesh may have left blending on, which would mix the passes with old target
        // contents. Depth testing would compare the composition with the frame's depth, which this
        // path does not clear.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glUseProgram(p->downsample);
        glUniform2f(glGetUniformLocation(p->downsample, "texel"), 1.0f / float(p->width), 1.0f / float(p->height));
        glBindTexture(GL_TEXTURE_2D, p->scene.texture);
        Pass(p, p->downsample, p->quarter[0]);
        glUseProgram(p->blur);
        const GLint step = glGetUniformLocation(p->blur, "step");
        // Even passes blur horizontally from quarter 0 to 1, odd ones vertically back from 1 to 0.
        // The number of passes must stay even, because the composition reads quarter 0.
        for (uint32_t i = 0; i < 4; ++i) {
            const bool horizontal = i % 2 == 0;
            glUseProgram(p->blur);
            // The step is one texel of the quarter target: at width 1920 it is 4 / 1920, or 1 /
            // 480.
            glUniform2f(step, horizontal ? 4.0f / float(p->width) : 0.0f, horizontal ? 0.0f : 4.0f / float(p->height));
            glBindTexture(GL_TEXTURE_2D, p->quarter[i % 2].texture);
            Pass(p, p->blur, p->quarter[1 - i % 2]);
        }
        glUseProgram(p->compose);
        glUniform4f(glGetUniformLocation(p->compose, "bloomTint"), 0.5f, 0.8f, 0.35f, 0);
        glUniform3f(glGetUniformLocation(p->compose, "tint"), 1.0f, 0.56f, 0.38f);
        glBindTexture(GL_TEXTURE_2D, p->scene.texture);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, p->quarter[0].texture);
        // Unit 0 becomes active again so that later binds do not replace the blurred texture on
        // unit 1.
        glActiveTexture(GL_TEXTURE0);
        Pass(p, p->compose, p->frame);
    }
    // Waits for the GPU, so the caller's timing covers the drawing and not just the queuing of
    // commands.
    glFinish();
}

void HostGfxBenchFinishCurrent()
{
    glFinish();
}

uint32_t HostGfxBenchLink(const char* vertexSource, const char* fragmentSource)
{
    const GLuint p = glCreateProgram();
    const GLuint v = Compile(GL_VERTEX_SHADER, vertexSource), f = Compile(GL_FRAGMENT_SHADER, fragmentSource);
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // A shader still attached to a program is merely marked for deletion; GL frees it once the
    // program itself is deleted, so callers have one name to release.
    glDeleteShader(v);
    glDeleteShader(f);
    return p;
}
