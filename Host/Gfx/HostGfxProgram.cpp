// Programs and their cache (see HostGfxProgram.h).
#include "Host/Gfx/HostGfxProgram.h"

#include "Host/Gfx/HostGfxGl.h"
#include "Host/Gfx/HostGfxGlsl.h"
#include "Host/Gfx/HostGfxInject.h"
#include "Host/Gfx/HostGfxShader.h"
#include "Host/Gfx/HostGfxState.h"

#include <epoxy/gl.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <unordered_map>

// Turns a program key, which describes the state and shaders a draw needs, into a linked GL
// program and keeps it for later draws. HostGfxProgramGet looks the key up by its bytes; on a miss
// Build generates both GLSL texts, compiles and links them and records the uniform locations.
// Values travel separately: HostGfxUniformsUpdate computes them from the state block and raises a
// serial when they change, and HostGfxProgramUpload sends them to a program whose own serial
// differs. The order for a draw is therefore update, get (which binds), upload, with the GL
// context current.
struct HostGfxProgram {
    GLuint gl = 0;
    // -1 is GL's answer for a uniform the linked program does not use; HostGfxProgramUpload skips
    // those.
    GLint viewport = -1, depthRange = -1, depthBias = -1, clipPlane = -1;
    GLint tfactor = -1, stageConstant = -1, bumpMat = -1, bumpLum = -1;
    GLint fogColor = -1, fog = -1, alphaRef = -1;
    GLint vsInteger = -1, vsBoolean = -1, ff = -1;
    // Starts at a value the counter will not reach in practice, so the first upload goes through
    // even while the uniforms still have serial 0.
    uint64_t serial = ~0ull;   // of the values uploaded last
};

// HostGfxKeyBytes divides the key size by 8. A remainder would round the array down, and the copy
// in HostGfxProgramGet would run past its end: 84 bytes would give 10 words, 4 bytes short.
static_assert(sizeof(HostGfxProgramKey) % 8 == 0, "program keys are hashed as 64-bit words");

// A program key as its bytes, hashed a word at a time (no copy to the heap).
struct HostGfxKeyBytes {
    // Equality covers every byte, padding and reserved fields included, so two keys with equal
    // fields but different leftover bytes would be built and stored twice.
    std::array<uint64_t, sizeof(HostGfxProgramKey) / 8> words;
    bool operator==(const HostGfxKeyBytes& other) const { return words == other.words; }
};
struct HostGfxKeyHash {
    size_t operator()(const HostGfxKeyBytes& k) const
    {
        uint64_t h = 0xCBF29CE484222325ull;
        // The product binds tighter than the xor, so the previous h, shifted down, is mixed in
        // after the multiplication. Multiplying only carries bits upward; the shift brings high
        // bits back to the low ones, which pick the bucket.
        for (uint64_t w : k.words)
            h = (h ^ w) * 0x100000001B3ull ^ (h >> 29);
        return size_t(h);
    }
};

// Owns the programs. Pointers handed out survive a rehash, since the map holds only pointers, but
// end with HostGfxProgramCacheDrop or HostGfxProgramCacheDestroy.
struct HostGfxProgramCache {
    // Keys as their bytes; null entries are keys that failed.
    std::unordered_map<HostGfxKeyBytes, HostGfxProgram*, HostGfxKeyHash> programs;
};

namespace {

static_assert(sizeof(HostGfxProgramKey) % 4 == 0, "program keys are compared as bytes");

const char* const kHeader = "#version 330 core\n";

// Both parts are declared from the same tail key, so names, types and the flat qualifier agree, as
// linking requires. Only the two colours can be flat; texture coordinates and fog stay
// interpolated.
std::string Varyings(const HostGfxTailKey& tail, const char* direction)
{
    const std::string flat = tail.flat ? "flat " : "";
    return flat + direction + " vec4 vDiffuse;\n" + flat + direction + " vec4 vSpecular;\n" + direction +
           " vec4 vTex[8];\n" + direction + " float vFog;\n";
}

// The pixel shader's constant registers that come as flat varyings.
uint32_t FlatConstants(const HostGfxProgramKey& key, const HostGfxShader* ps)
{
    if (key.fragmentKind != HOST_GFX_FRAGMENT_SHADER || ps == nullptr)
        return 0;
    // VertexSource and FragmentSource both ask here with the same key and shader, so the varyings
    // one side writes are those the other reads.
    return HostGfxGlslFlatConstants(*ps, key.shaderSamplers, key.flatConstants);
}

// Assembles the text in the order GLSL needs: uniforms and varyings first, then the part that
// defines HostVertex, then main. On false, `out` holds an unfinished text that must not be
// compiled.
bool VertexSource(const HostGfxProgramKey& key, const HostGfxShader* vs, const HostGfxShader* ps, std::string* out)
{
    std::string& g = *out;
    g = kHeader;
    // Invariance lets different programs that compute the position by the same expressions produce
    // identical depths, which passes drawn over each other with an EQUAL depth test rely on.
    g += "invariant gl_Position;\n"
         "uniform vec4 hostViewport;\n"
         "uniform vec2 hostDepthRange;\n"
         "uniform float hostDepthBias;\n"
         "uniform vec4 hostClipPlane[6];\n";
    g += Varyings(key.tail, "out");
    std::string copies;
    // Text added to g here stands at global scope, while `copies` is held back and placed inside
    // main.
    if (const uint32_t flat = FlatConstants(key, ps); flat != 0)
        HostGfxGlslForwardConstants(*ps, flat, &g, &copies);
    if (key.vertexKind == HOST_GFX_VERTEX_SHADER) {
        if (vs == nullptr)
            return false;
        HostGfxGlslVertex(*vs, key.shaderTexSet, &g);
    } else {
        if (!HostGfxFfVertexSupported(key.ffVertex))
            return false;
        HostGfxFfVertexGlsl(key.ffVertex, &g);
    }
    g += "void main()\n{\n"
         "    vec4 p = HostVertex();\n";
    g += copies;
    // The distances use p before the changes below, because the planes apply to Direct3D's clip
    // space. A clipPlanes of 5 writes distances 0 and 2.
    if (key.vertexKind == HOST_GFX_VERTEX_SHADER)
        for (uint32_t i = 0; i < 6; ++i)
            if ((key.clipPlanes & (1u << i)) != 0)
                g += "    gl_ClipDistance[" + std::to_string(i) + "] = dot(hostClipPlane[" + std::to_string(i) +
                     "], p);\n";
    // Offsets are scaled by w so that the perspective divide leaves them constant. Normalized x
    // spans 2 units, so at width 640 adding 1/640 moves by half of a 2/640 pixel. y is negated
    // before the shift; the other order would reverse the vertical half pixel.
    g += "    p.z += hostDepthBias * p.w;\n"
         "    p.y = -p.y;\n"
         "    p.xy += vec2(1.0 / hostViewport.z, 1.0 / hostViewport.w) * p.w;\n";
    // Maps z from 0..w to -w..w: 0 becomes -w, w/2 becomes 0 and w stays w. It follows the depth
    // bias, which is in Direct3D's 0..1 depth range; added afterwards, the bias would count only
    // half.
    if (key.noClipControl)
        g += "    p.z = 2.0 * p.z - p.w;\n";
    g += "    gl_Position = p;\n}\n";
    return true;
}

bool FragmentSource(const HostGfxProgramKey& key, const HostGfxShader* ps, std::string* out)
{
    std::string& g = *out;
    g = kHeader;
    g += Varyings(key.tail, "in");
    if (key.fragmentKind == HOST_GFX_FRAGMENT_SHADER) {
        if (ps == nullptr)
            return false;
        HostGfxGlslPixel(*ps, key.shaderSamplers, FlatConstants(key, ps), &g);
    } else {
        HostGfxStagesGlsl(key.stages, &g);
    }
    // The tail goes last because it uses the part's HostFragment, and GLSL wants a function
    // declared before its use.
    HostGfxTailGlsl(key.tail, &g);
    return true;
}

// The compiled part of `text`; 0 (reported) when GLSL refuses it.
GLuint Compiled(uint32_t kind, const std::string& text)
{
    std::string log;
    const GLuint shader = HostGfxGlslCompile(kind, text.c_str(), &log);
    if (shader == 0)
        HostGfxStrict("generated GLSL does not compile: %s", log.c_str());
    return shader;
}

// Returns a new object that the caller owns, or null with no GL objects left behind. Both texts
// are generated before GL is touched, so a part that cannot be generated needs no cleanup.
HostGfxProgram* Build(const HostGfxProgramKey& key, const HostGfxShader* vs, const HostGfxShader* ps)
{
    std::string vertexText, fragmentText, log;
    if (!VertexSource(key, vs, ps, &vertexText) || !FragmentSource(key, ps, &fragmentText))
        return nullptr;
    // The parts live only until the link: a shader object keeps its text and
    // the compiler's tree, which the linked program no longer needs (a later
    // program with the same part compiles it again, which the driver's
    // shader cache makes cheap).
    const GLuint vertex = Compiled(GL_VERTEX_SHADER, vertexText);
    const GLuint fragment = vertex != 0 ? Compiled(GL_FRAGMENT_SHADER, fragmentText) : 0;
    // The fragment part is compiled only after the vertex part succeeded, so the vertex shader is
    // the only one that can be left over here.
    if (vertex == 0 || fragment == 0) {
        if (vertex != 0)
            HostGfxGlDeleteShader(vertex);
        return nullptr;
    }
    const GLuint program = HostGfxGlCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    HostGfxCounters().links++;
    glDetachShader(program, vertex);
    glDetachShader(program, fragment);
    HostGfxGlDeleteShader(vertex);
    HostGfxGlDeleteShader(fragment);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == 0) {
        char buffer[2048] = "";
        glGetProgramInfoLog(program, sizeof buffer, nullptr, buffer);
        HostGfxGlDeleteProgram(program);
        HostGfxStrict("generated program does not link: %s", buffer);
        return nullptr;
    }
    // GLSL 3.30 cannot state a block's binding in its text, so it is set after linking. A program
    // that does not use the block reports GL_INVALID_INDEX, which glUniformBlockBinding would
    // reject.
    const GLuint vsBlock = glGetUniformBlockIndex(program, "HostVsConstants");
    if (vsBlock != GL_INVALID_INDEX)
        glUniformBlockBinding(program, vsBlock, HOST_GFX_VS_CONSTANT_BINDING);
    const GLuint psBlock = glGetUniformBlockIndex(program, "HostPsConstants");
    if (psBlock != GL_INVALID_INDEX)
        glUniformBlockBinding(program, psBlock, HOST_GFX_PS_CONSTANT_BINDING);
    HostGfxProgram* p = new HostGfxProgram();
    p->gl = program;
    p->viewport = glGetUniformLocation(program, "hostViewport");
    p->depthRange = glGetUniformLocation(program, "hostDepthRange");
    p->depthBias = glGetUniformLocation(program, "hostDepthBias");
    // An array's bare name gives the location of element 0, from which HostGfxProgramUpload writes
    // the whole array.
    p->clipPlane = glGetUniformLocation(program, "hostClipPlane");
    p->tfactor = glGetUniformLocation(program, "hostTFactor");
    p->stageConstant = glGetUniformLocation(program, "hostStageConstant");
    p->bumpMat = glGetUniformLocation(program, "hostBumpMat");
    p->bumpLum = glGetUniformLocation(program, "hostBumpLum");
    p->fogColor = glGetUniformLocation(program, "hostFogColor");
    p->fog = glGetUniformLocation(program, "hostFog");
    p->alphaRef = glGetUniformLocation(program, "hostAlphaRef");
    p->vsInteger = glGetUniformLocation(program, "hostVsI");
    p->vsBoolean = glGetUniformLocation(program, "hostVsB");
    p->ff = glGetUniformLocation(program, "hostFf");
    return p;
}

} // namespace

// `text` must be null-terminated, since no length is passed. `log` is written only on failure and
// then holds at most 2047 characters. The caller owns the returned shader.
uint32_t HostGfxGlslCompile(uint32_t kind, const char* text, std::string* log)
{
    const GLuint shader = HostGfxGlCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    HostGfxCounters().compiles++;
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != 0)
        return shader;
    char buffer[2048] = "";
    glGetShaderInfoLog(shader, sizeof buffer, nullptr, buffer);
    *log = buffer;
    HostGfxGlDeleteShader(shader);
    return 0;
}

// Takes over both shaders: they are deleted whether or not the link succeeds, so the caller must
// not use them afterwards.
uint32_t HostGfxGlslLink(uint32_t vertex, uint32_t fragment, std::string* log)
{
    const GLuint program = HostGfxGlCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    HostGfxCounters().links++;
    // Detached first: a deleted shader still attached lives on with the
    // program, its text and compiler tree with it.
    glDetachShader(program, vertex);
    glDetachShader(program, fragment);
    HostGfxGlDeleteShader(vertex);
    HostGfxGlDeleteShader(fragment);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != 0)
        return program;
    char buffer[2048] = "";
    glGetProgramInfoLog(program, sizeof buffer, nullptr, buffer);
    *log = buffer;
    HostGfxGlDeleteProgram(program);
    return 0;
}

// Computes a complete new set in `n` and replaces `u` only if some byte differs, so an unchanged
// state keeps its serial and costs no upload.
void HostGfxUniformsUpdate(HostGfxUniforms* u, const HostGfxState* state, float depthBias)
{
    HostGfxUniforms n;
    // Needed for the byte comparison below: fog[3], for one, is not assigned, and its leftover
    // contents would look like a change.
    std::memset(&n, 0, sizeof n);
    const HostD3dViewport& v = state->viewport;
    n.viewport[0] = float(v.x);
    n.viewport[1] = float(v.y);
    n.viewport[2] = float(v.width);
    n.viewport[3] = float(v.height);
    n.depthRange[0] = v.minZ;
    n.depthRange[1] = v.maxZ;
    n.depthBias = depthBias;
    std::memcpy(n.clipPlane, state->clipPlane, sizeof n.clipPlane);
    const uint32_t* rs = state->render;
    HostGfxArgbFloats(rs[HOST_D3DRS_TEXTUREFACTOR], n.tfactor);
    for (uint32_t s = 0; s < 8; ++s) {
        const uint32_t* st = state->stage[s];
        HostGfxArgbFloats(st[HOST_D3DTSS_CONSTANT], n.stageConstant[s]);
        // Direct3D stores float states as their bit patterns in 32-bit words, so 1.0 arrives as
        // 0x3F800000 and must not be converted as an integer.
        n.bumpMat[s][0] = HostGfxStateFloat(st[HOST_D3DTSS_BUMPENVMAT00]);
        n.bumpMat[s][1] = HostGfxStateFloat(st[HOST_D3DTSS_BUMPENVMAT01]);
        n.bumpMat[s][2] = HostGfxStateFloat(st[HOST_D3DTSS_BUMPENVMAT10]);
        n.bumpMat[s][3] = HostGfxStateFloat(st[HOST_D3DTSS_BUMPENVMAT11]);
        n.bumpLum[s][0] = HostGfxStateFloat(st[HOST_D3DTSS_BUMPENVLSCALE]);
        n.bumpLum[s][1] = HostGfxStateFloat(st[HOST_D3DTSS_BUMPENVLOFFSET]);
    }
    HostGfxArgbFloats(rs[HOST_D3DRS_FOGCOLOR], n.fogColor);
    n.fog[0] = HostGfxStateFloat(rs[HOST_D3DRS_FOGSTART]);
    n.fog[1] = HostGfxStateFloat(rs[HOST_D3DRS_FOGEND]);
    n.fog[2] = HostGfxStateFloat(rs[HOST_D3DRS_FOGDENSITY]);
    // Only the low eight bits count: 0x1FF gives 255.
    n.alphaRef = int32_t(rs[HOST_D3DRS_ALPHAREF] & 0xFF);
    std::memcpy(n.vsInteger, state->vsInteger, sizeof n.vsInteger);
    // Reduced to 0 or 1 so that a change from one nonzero value to another does not raise the
    // serial.
    for (uint32_t k = 0; k < 16; ++k)
        n.vsBoolean[k] = state->vsBoolean[k] != 0 ? 1 : 0;
    // u holds the values of the last update once one was kept (serial 1 on).
    HostGfxFfVertexValues(state, n.ff, u->serial != 0 ? u->ff : nullptr);
    // Compares everything in front of `serial`, which therefore has to remain the last member.
    // Comparing bytes also means an unchanged NaN counts as equal and does not force an upload on
    // every update.
    if (std::memcmp(&n, u, offsetof(HostGfxUniforms, serial)) != 0) {
        n.serial = u->serial + 1;
        *u = n;
    }
}

void HostGfxUniformsUpdateTransforms(HostGfxUniforms* u, const HostGfxState* state)
{
    // Computed into a local array because the previous values in u->ff are both an input and what
    // the result is compared with.
    float ff[HOST_GFX_FF_SLOTS][4];
    HostGfxFfVertexValues(state, ff, u->ff);
    if (std::memcmp(ff, u->ff, sizeof ff) != 0) {
        std::memcpy(u->ff, ff, sizeof ff);
        u->serial++;
    }
}

HostGfxProgramCache* HostGfxProgramCacheCreate()
{
    return new HostGfxProgramCache();
}

// Accepts null. Without `withGl` only the C++ objects are freed and no GL call is made.
void HostGfxProgramCacheDestroy(HostGfxProgramCache* cache, bool withGl)
{
    if (cache == nullptr)
        return;
    for (auto& entry : cache->programs) {
        if (entry.second != nullptr) {
            if (withGl)
                HostGfxGlDeleteProgram(entry.second->gl);
            delete entry.second;
        }
    }
    delete cache;
}

void HostGfxProgramCacheDrop(HostGfxProgramCache* cache, uint32_t shaderId)
{
    for (auto it = cache->programs.begin(); it != cache->programs.end();) {
        // Reverses the copy made in HostGfxProgramGet to read the ids back out of the stored
        // bytes.
        HostGfxProgramKey key;
        std::memcpy(&key, it->first.words.data(), sizeof key);
        // Id 0 marks a part without a shader, so passing 0 would drop every program with a
        // fixed-function side. Failed keys of the shader are removed too.
        if (key.vertexShader == shaderId || key.pixelShader == shaderId) {
            if (it->second != nullptr) {
                HostGfxGlDeleteProgram(it->second->gl);
                delete it->second;
            }
            it = cache->programs.erase(it);
        } else {
            ++it;
        }
    }
}

// The returned program belongs to the cache. On null nothing is bound, so the previously bound
// program stays current and the caller has to skip the draw.
HostGfxProgram* HostGfxProgramGet(HostGfxProgramCache* cache, const HostGfxProgramKey& key, HostGfxGlShadow* gl,
                                  const HostGfxShader* vs, const HostGfxShader* ps)
{
    HostGfxKeyBytes bytes;
    std::memcpy(bytes.words.data(), &key, sizeof key);
    const auto found = cache->programs.find(bytes);
    if (found != cache->programs.end()) {
        HostGfxCounters().programHits++;
        if (found->second != nullptr)
            HostGfxGlUseProgram(gl, found->second->gl);
        return found->second;
    }
    HostGfxCounters().programMisses++;
    HostGfxProgram* p = Build(key, vs, ps);
    // Stored even when null, so a key that failed is not generated and compiled again on each
    // draw; later lookups count as hits and return null.
    cache->programs.emplace(bytes, p);
    if (p == nullptr)
        return nullptr;
    HostGfxGlUseProgram(gl, p->gl);
    // glUniform1i acts on the bound program, hence after the bind. Sampler units are kept in the
    // program object, so setting them once is enough: hostTex3 reads unit 3 from then on.
    for (uint32_t unit = 0; unit < 16; ++unit) {
        const std::string name = "hostTex" + std::to_string(unit);
        const GLint location = glGetUniformLocation(p->gl, name.c_str());
        if (location >= 0)
            glUniform1i(location, GLint(unit));
    }
    return p;
}

void HostGfxProgramUpload(HostGfxProgram* p, const HostGfxUniforms& u)
{
    // GL keeps uniform values per program, so returning to a program that already has this serial
    // needs no calls. Serials are comparable only within one HostGfxUniforms; values from a second
    // one could carry the same number and be skipped.
    if (p->serial == u.serial)
        return;
    p->serial = u.serial;
    // One serial covers all the values, so any change sends every uniform this program uses again.
    if (p->viewport >= 0)
        glUniform4fv(p->viewport, 1, u.viewport);
    if (p->depthRange >= 0)
        glUniform2fv(p->depthRange, 1, u.depthRange);
    if (p->depthBias >= 0)
        glUniform1f(p->depthBias, u.depthBias);
    if (p->clipPlane >= 0)
        glUniform4fv(p->clipPlane, 6, &u.clipPlane[0][0]);
    if (p->tfactor >= 0)
        glUniform4fv(p->tfactor, 1, u.tfactor);
    if (p->stageConstant >= 0)
        glUniform4fv(p->stageConstant, 8, &u.stageConstant[0][0]);
    if (p->bumpMat >= 0)
        glUniform4fv(p->bumpMat, 8, &u.bumpMat[0][0]);
    if (p->bumpLum >= 0)
        glUniform2fv(p->bumpLum, 8, &u.bumpLum[0][0]);
    if (p->fogColor >= 0)
        glUniform4fv(p->fogColor, 1, u.fogColor);
    if (p->fog >= 0)
        glUniform4fv(p->fog, 1, u.fog);
    if (p->alphaRef >= 0)
        glUniform1i(p->alphaRef, u.alphaRef);
    if (p->vsInteger >= 0)
        glUniform4iv(p->vsInteger, 16, &u.vsInteger[0][0]);
    if (p->vsBoolean >= 0)
        glUniform1iv(p->vsBoolean, 16, u.vsBoolean);
    if (p->ff >= 0)
        glUniform4fv(p->ff, HOST_GFX_FF_SLOTS, &u.ff[0][0]);
}

uint32_t HostGfxProgramName(const HostGfxProgram* program)
{
    return program->gl;
}

uint32_t HostGfxProgramCount(const HostGfxProgramCache* cache)
{
    uint32_t n = 0;
    // Keys that failed stay in the map as null and are left out, so the result can be smaller than
    // the map's size.
    for (const auto& entry : cache->programs)
        n += entry.second != nullptr ? 1 : 0;
    return n;
}
