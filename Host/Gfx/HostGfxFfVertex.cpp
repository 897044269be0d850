// The fixed-function vertex side (see HostGfxFfVertex.h).
//
// A pre-transformed vertex at screen position (x, y) is given the clip
// position the Direct3D viewport transform maps back to it:
//   ndc.x = 2(x − X)/W − 1, ndc.y = 1 − 2(y − Y)/H, ndc.z = (z − MinZ)/(MaxZ − MinZ),
// times w = 1/rhw so that varyings interpolate with perspective. The
// program epilogue then applies the same flip and half-pixel shift as for
// every other vertex, so screen (x, y) lands on GL's sample point of pixel
// (x, y).
#include "Host/Gfx/HostGfxFfVertex.h"

#include "Host/Gfx/HostGfxState.h"

#include <cmath>
#include <cstring>

// Turns Direct3D fixed-function vertex state into GLSL text and the constants that text reads.
// Vertex elements get fixed attribute locations, and the generated inputs use the same numbers, so
// the two must change together. One path boils the state down to a key, asks whether that key can
// be generated, and writes a HostVertex function from it; the other fills the hostFf array with
// matrices, material and lights. Both paths pack the enabled lights in the same order, which is
// how light i of the shader finds its slots. Pre-transformed vertices take a shorter route that
// reads no hostFf at all.
int32_t HostGfxFfLocation(uint32_t usage, uint32_t usageIndex)
{
    switch (usage) {
    case HOST_D3DDECLUSAGE_POSITION:
    case HOST_D3DDECLUSAGE_POSITIONT:
        return usageIndex == 0 ? 0 : -1;
    case HOST_D3DDECLUSAGE_BLENDWEIGHT:
        return usageIndex == 0 ? 1 : -1;
    case HOST_D3DDECLUSAGE_BLENDINDICES:
        return usageIndex == 0 ? 2 : -1;
    case HOST_D3DDECLUSAGE_NORMAL:
        return usageIndex == 0 ? 3 : -1;
    case HOST_D3DDECLUSAGE_PSIZE:
        return usageIndex == 0 ? 4 : -1;
    case HOST_D3DDECLUSAGE_COLOR:
        return usageIndex <= 1 ? int32_t(5 + usageIndex) : -1;
    case HOST_D3DDECLUSAGE_TEXCOORD:
        return usageIndex < 8 ? int32_t(7 + usageIndex) : -1;
    default:
        return -1;
    }
}

namespace {

// Components a declaration type gives a texture set.
uint8_t TypeComponents(uint32_t type)
{
    static const uint8_t kComponents[] = {1, 2, 3, 4, 4, 4, 2, 4, 4, 2, 4, 2, 4, 3, 3, 2, 4};
    // The elements are single bytes, so sizeof is also the number of entries. A type past the end
    // counts as four components.
    return type < sizeof kComponents ? kComponents[type] : 4;
}

std::string N(uint32_t v)
{
    return std::to_string(v);
}

// "mat4(hostFf[i], ...)" of the matrix at slot `slot` (an expression).
std::string Mat(const std::string& slot)
{
    // The slot text is pasted in unparenthesised, which works because callers pass sums such as "8
    // + 4 * m"; an operator binding looser than + would break it. Each Direct3D row becomes a GLSL
    // column, so mat4 * v in the shader equals the row vector v times the Direct3D matrix, with no
    // transpose.
    return "mat4(hostFf[" + slot + "], hostFf[" + slot + " + 1], hostFf[" + slot + " + 2], hostFf[" + slot + " + 3])";
}

void Identity(HostD3dMatrix* m)
{
    *m = HostD3dMatrix {};
    for (uint32_t i = 0; i < 4; ++i)
        m->m[i][i] = 1.0f;
}

HostD3dMatrix Multiply(const HostD3dMatrix& a, const HostD3dMatrix& b)
{
    // Row-vector convention: the product applies a first, then b. Sums run in double and are
    // rounded once per element.
    HostD3dMatrix r {};
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (uint32_t k = 0; k < 4; ++k)
                sum += double(a.m[i][k]) * double(b.m[k][j]);
            r.m[i][j] = float(sum);
        }
    return r;
}

// The transpose of the inverse of the upper 3 × 3 (as a Direct3D matrix,
// so that GLSL's mat3(M) · n is n times the inverse transpose); the
// identity for a singular matrix.
HostD3dMatrix NormalMatrix(const HostD3dMatrix& m)
{
    const double a = m.m[0][0], b = m.m[0][1], c = m.m[0][2];
    const double d = m.m[1][0], e = m.m[1][1], f = m.m[1][2];
    const double g = m.m[2][0], h = m.m[2][1], i = m.m[2][2];
    // Cofactor expansion along the first row. A matrix scaling x by 2 has det 2 and an inverse x
    // scale of 0.5, so normals shrink along x where positions stretch.
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    HostD3dMatrix r;
    Identity(&r);
    // An exact test, there to avoid dividing by zero; nearly singular matrices go on and give
    // large values.
    if (det == 0.0)
        return r;
    // inverse = adjugate / det; r = transpose(inverse).
    const double inv[3][3] = {{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
                              {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
                              {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}};
    // Row and column 3 keep their identity values; the shader takes mat3 of the result and does
    // not read them.
    for (uint32_t row = 0; row < 3; ++row)
        for (uint32_t col = 0; col < 3; ++col)
            r.m[row][col] = float(inv[col][row]);
    return r;
}

void PutMatrix(float (*out)[4], uint32_t slot, const HostD3dMatrix& m)
{
    // Writes four consecutive slots starting at `slot`, so slot + 3 must still lie inside the
    // array.
    std::memcpy(out[slot], &m.m[0][0], sizeof m.m);
}

void PutColor(float* out, const HostD3dColorValue& c)
{
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}


} // namespace

void HostGfxArgbFloats(uint32_t argb, float* out)
{
    // The result is in r, g, b, a order although alpha is the top byte: 0x80FF0000 gives 1, 0, 0
    // and 128/255, about 0.502.
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

void HostGfxFfVertexKeyBuild(const HostGfxState* state, uint32_t stages, HostGfxFfVertexKey* key)
{
    // Fields that do not matter for the state stay zero, so states differing only in ignored
    // settings give the same key. Keep that when adding a field: set it only where the generated
    // text depends on it.
    std::memset(key, 0, sizeof *key);
    const HostGfxVertexLayout* layout = &state->layout;
    const uint32_t* rs = state->render;
    key->pretransformed = HostGfxLayoutFind(layout, HOST_D3DDECLUSAGE_POSITIONT, 0) != nullptr ? 1 : 0;
    key->diffuse = HostGfxLayoutFind(layout, HOST_D3DDECLUSAGE_COLOR, 0) != nullptr ? 1 : 0;
    key->specular = HostGfxLayoutFind(layout, HOST_D3DDECLUSAGE_COLOR, 1) != nullptr ? 1 : 0;
    for (uint32_t n = 0; n < 8; ++n) {
        const HostD3dVertexElement9* e = HostGfxLayoutFind(layout, HOST_D3DDECLUSAGE_TEXCOORD, n);
        // Size 0 means the layout lacks the set; the generator then substitutes a constant and
        // declares no input.
        key->setSize[n] = e != nullptr ? TypeComponents(e->type) : 0;
    }
    // The low three bits pick the set. 0xFF marks a stage not in use, which the generator
    // recognises as a value of 8 or more.
    for (uint32_t s = 0; s < 8; ++s)
        key->stageSet[s] = s < stages ? uint8_t(state->stage[s][HOST_D3DTSS_TEXCOORDINDEX] & 7) : 0xFF;
    // Screen-space vertices skip lighting, vertex fog, blending, clip planes and texture
    // transforms, so those fields stay zero.
    if (key->pretransformed != 0)
        return;
    key->normal = HostGfxLayoutFind(layout, HOST_D3DDECLUSAGE_NORMAL, 0) != nullptr ? 1 : 0;
    for (uint32_t s = 0; s < stages && s < 8; ++s) {
        const uint32_t* st = state->stage[s];
        // The generation mode sits above the set number: 0x00020001 means set 1 with mode 2. The
        // generator takes 1 as the camera-space normal, 2 as the camera-space position, 3 as the
        // reflection vector, and anything else as the plain set.
        key->stageGen[s] = uint8_t((st[HOST_D3DTSS_TEXCOORDINDEX] >> 16) & 0xFF);
        const uint32_t flags = st[HOST_D3DTSS_TEXTURETRANSFORMFLAGS];
        const uint32_t count = flags & 0xFF;
        // Bit 7 carries the projected flag beside the count, so three components with projection
        // become 0x83. Counts outside the range leave 0, meaning no transform, and the projected
        // flag is dropped with them.
        if (count >= HOST_D3DTTFF_COUNT1 && count <= HOST_D3DTTFF_COUNT4)
            key->stageTransform[s] = uint8_t(count | ((flags & HOST_D3DTTFF_PROJECTED) != 0 ? 0x80 : 0));
    }
    key->lighting = rs[HOST_D3DRS_LIGHTING] != 0 ? 1 : 0;
    // Normals and the eye direction also feed the generated normal and
    // reflection coordinates, lit or not.
    bool normalGen = false, reflectionGen = false;
    for (uint32_t s = 0; s < stages && s < 8; ++s) {
        normalGen = normalGen || key->stageGen[s] == 1 || key->stageGen[s] == 3;
        reflectionGen = reflectionGen || key->stageGen[s] == 3;
    }
    if (key->lighting != 0 || normalGen)
        key->normalize = rs[HOST_D3DRS_NORMALIZENORMALS] != 0 ? 1 : 0;
    if (key->lighting != 0 || reflectionGen)
        key->localViewer = rs[HOST_D3DRS_LOCALVIEWER] != 0 ? 1 : 0;
    if (key->lighting != 0) {
        key->specularEnable = rs[HOST_D3DRS_SPECULARENABLE] != 0 ? 1 : 0;
        uint32_t active = 0;
        // Enabled lights are packed without gaps, and a zero type ends the list. Lights 0 and 5
        // enabled fill entries 0 and 1. HostGfxFfVertexValues walks the lights with the same loop
        // and limit; a change to one alone would pair a light's type with another light's numbers.
        for (uint32_t i = 0; i < HOST_GFX_LIGHT_COUNT && active < HOST_GFX_ACTIVE_LIGHTS; ++i)
            if (state->lightEnabled[i] != 0)
                key->light[active++] = uint8_t(state->light[i].type);
        const uint32_t sources[4] = {HOST_D3DRS_DIFFUSEMATERIALSOURCE, HOST_D3DRS_SPECULARMATERIALSOURCE,
                                     HOST_D3DRS_AMBIENTMATERIALSOURCE, HOST_D3DRS_EMISSIVEMATERIALSOURCE};
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t source = rs[sources[k]];
            // A material source naming a vertex colour absent from the layout falls back to the
            // material, so the shader never refers to an undeclared input.
            const bool present = (source == HOST_D3DMCS_COLOR1 && key->diffuse != 0) ||
                                 (source == HOST_D3DMCS_COLOR2 && key->specular != 0);
            key->source[k] = uint8_t(rs[HOST_D3DRS_COLORVERTEX] != 0 && present ? source : HOST_D3DMCS_MATERIAL);
        }
    }
    // Vertex fog: computed here when fog is on, no table mode is chosen and
    // a vertex mode is.
    if (rs[HOST_D3DRS_FOGENABLE] != 0 && rs[HOST_D3DRS_FOGTABLEMODE] == HOST_D3DFOG_NONE) {
        const uint32_t mode = rs[HOST_D3DRS_FOGVERTEXMODE];
        if (mode >= HOST_D3DFOG_EXP && mode <= HOST_D3DFOG_LINEAR)
            key->fogMode = uint8_t(mode);
        key->rangeFog = key->fogMode != 0 && rs[HOST_D3DRS_RANGEFOGENABLE] != 0 ? 1 : 0;
    }
    key->clipPlanes = uint8_t(rs[HOST_D3DRS_CLIPPLANEENABLE] & 0x3F);
    const uint32_t blend = rs[HOST_D3DRS_VERTEXBLEND];
    // The value is the number of weights stored in the vertex; one more matrix than that takes
    // part.
    if (blend >= HOST_D3DVBF_1WEIGHTS && blend <= HOST_D3DVBF_3WEIGHTS) {
        key->blend = 1;
        key->weights = uint8_t(blend);
    } else if (blend == HOST_D3DVBF_0WEIGHTS) {
        // The weights field stays 0: a single matrix with weight 1, which may still be picked by
        // the vertex's own index.
        key->blend = 1;
    } else if (blend == HOST_D3DVBF_TWEENING) {
        key->blend = 0xFF;   // not generated
    }
    // Indexing also needs indices in the layout, since the shader would otherwise declare an input
    // that nothing feeds.
    key->indexed = key->blend == 1 && rs[HOST_D3DRS_INDEXEDVERTEXBLENDENABLE] != 0 &&
                           HostGfxLayoutFind(layout, HOST_D3DDECLUSAGE_BLENDINDICES, 0) != nullptr
                       ? 1
                       : 0;
}

bool HostGfxFfVertexSupported(const HostGfxFfVertexKey& key)
{
    // Tweening is the one refused mode. Pre-transformed keys pass because blending does not apply
    // to them.
    return key.pretransformed != 0 || key.blend != 0xFF;
}

void HostGfxFfVertexValues(const HostGfxState* state, float (*out)[4], const float (*previous)[4])
{
    // Clearing first leaves unused light slots and spare components at zero. It also means
    // `previous` must not be the same array as `out`. When given, `previous` must hold the results
    // of an earlier call, as its products are copied without being checked.
    std::memset(out, 0, sizeof(float) * 4 * HOST_GFX_FF_SLOTS);
    // The products of a world matrix whose inputs (it and VIEW) are those
    // of `previous` are copied from there: a draw usually changes WORLD only.
    const bool sameView =
        previous != nullptr && std::memcmp(previous[HOST_GFX_FF_VIEW], &state->view.m[0][0], sizeof state->view.m) == 0;
    const HostD3dMatrix worldView = Multiply(state->world[0], state->view);
    // Always computed anew, because it also depends on the projection, which the reuse test below
    // does not compare.
    PutMatrix(out, HOST_GFX_FF_WVP, Multiply(worldView, state->projection));
    PutMatrix(out, HOST_GFX_FF_VIEW, state->view);
    PutMatrix(out, HOST_GFX_FF_PROJECTION, state->projection);
    for (uint32_t n = 0; n < HOST_GFX_WORLD_COUNT; ++n) {
        const uint32_t world = HOST_GFX_FF_WORLD + 4 * n;
        const uint32_t wvSlot = HOST_GFX_FF_WORLDVIEW + 4 * n, normal = HOST_GFX_FF_NORMAL + 4 * n;
        PutMatrix(out, world, state->world[n]);
        // A bitwise comparison: equal bits guarantee equal products, while a mere sign change of a
        // zero costs only a recomputation.
        if (sameView && std::memcmp(previous[world], out[world], 16 * sizeof(float)) == 0) {
            std::memcpy(out[wvSlot], previous[wvSlot], 16 * sizeof(float));
            std::memcpy(out[normal], previous[normal], 16 * sizeof(float));
            continue;
        }
        const HostD3dMatrix wv = Multiply(state->world[n], state->view);
        PutMatrix(out, wvSlot, wv);
        PutMatrix(out, normal, NormalMatrix(wv));
    }
    for (uint32_t s = 0; s < HOST_GFX_STAGE_COUNT; ++s)
        PutMatrix(out, HOST_GFX_FF_TEXTURE + 4 * s, state->textureMatrix[s]);
    const HostD3dMaterial& m = state->material;
    PutColor(out[HOST_GFX_FF_MATERIAL + 0], m.diffuse);
    PutColor(out[HOST_GFX_FF_MATERIAL + 1], m.ambient);
    PutColor(out[HOST_GFX_FF_MATERIAL + 2], m.specular);
    PutColor(out[HOST_GFX_FF_MATERIAL + 3], m.emissive);
    // Power sits in x alone; the other three components stay zero from the clear above.
    out[HOST_GFX_FF_MATERIAL + 4][0] = m.power;
    HostGfxArgbFloats(state->render[HOST_D3DRS_AMBIENT], out[HOST_GFX_FF_MATERIAL + 5]);
    // Lights move to camera space here, once per change of them or VIEW.
    const HostD3dMatrix& v = state->view;
    uint32_t active = 0;
    for (uint32_t i = 0; i < HOST_GFX_LIGHT_COUNT && active < HOST_GFX_ACTIVE_LIGHTS; ++i) {
        if (state->lightEnabled[i] == 0)
            continue;
        const HostD3dLight8& l = state->light[i];
        // Seven slots per light: diffuse, specular, ambient, position with range, direction with
        // falloff, attenuation factors, and cone cosines. The generator uses the same stride of 7
        // and the same offsets.
        float(*o)[4] = out + HOST_GFX_FF_LIGHT + 7 * active++;
        PutColor(o[0], l.diffuse);
        PutColor(o[1], l.specular);
        PutColor(o[2], l.ambient);
        const float p[3] = {l.position.x, l.position.y, l.position.z};
        const float d[3] = {l.direction.x, l.direction.y, l.direction.z};
        // Positions take the translation row of VIEW, directions do not. With a view that only
        // moves by (0, 0, 5), a light at the origin lands at (0, 0, 5) and its direction is
        // unchanged.
        for (uint32_t c = 0; c < 3; ++c) {
            o[3][c] = p[0] * v.m[0][c] + p[1] * v.m[1][c] + p[2] * v.m[2][c] + v.m[3][c];
            o[4][c] = d[0] * v.m[0][c] + d[1] * v.m[1][c] + d[2] * v.m[2][c];
        }
        o[3][3] = l.range;
        o[4][3] = l.falloff;
        o[5][0] = l.attenuation0;
        o[5][1] = l.attenuation1;
        o[5][2] = l.attenuation2;
        // The angles span the whole cone, so half of each is measured from the axis. Storing
        // cosines lets the shader compare them directly with a dot product; a larger cosine means
        // nearer the axis.
        o[6][0] = std::cos(l.theta * 0.5f);
        o[6][1] = std::cos(l.phi * 0.5f);
    }
}

namespace {

// The untransformed vertex: position, normal, lighting, texture
// coordinates, fog and clip distances.
void UntransformedGlsl(const HostGfxFfVertexKey& key, std::string* out)
{
    std::string& g = *out;
    // The text writes vDiffuse, vSpecular, vFog and vTex, and may read hostClipPlane, without
    // declaring them; the program it is joined to must do so beforehand.
    g += "uniform vec4 hostFf[" + N(HOST_GFX_FF_SLOTS) + "];\n"
         "uniform vec4 hostFog;\n";
    g += "layout(location = 0) in vec4 inPosition;\n";
    // Optional inputs are declared just when the key calls for them, at the locations
    // HostGfxFfLocation gives.
    if (key.weights > 0)
        g += "layout(location = 1) in vec4 inWeights;\n";
    if (key.indexed)
        g += "layout(location = 2) in vec4 inIndices;\n";
    if (key.normal)
        g += "layout(location = 3) in vec3 inNormal;\n";
    if (key.diffuse)
        g += "layout(location = 5) in vec4 inDiffuse;\n";
    if (key.specular)
        g += "layout(location = 6) in vec4 inSpecular;\n";
    for (uint32_t n = 0; n < 8; ++n)
        if (key.setSize[n] != 0)
            g += "layout(location = " + N(7 + n) + ") in vec4 inTex" + N(n) + ";\n";
    g += "vec4 HostVertex()\n{\n"
         "    vec4 position = vec4(inPosition.xyz, 1.0);\n";
    // Without a normal the zero vector makes every dot product zero, so lit vertices get just
    // their emissive and ambient parts.
    const std::string normalIn = key.normal ? "inNormal" : "vec3(0.0)";
    if (key.blend == 1) {
        // Blended: camera-space position, normal and world position as the
        // weighted sums over the matrices (the last weight is 1 − the others).
        const uint32_t matrices = key.weights + 1u;
        g += "    vec4 pc = vec4(0.0);\n    vec3 nc = vec3(0.0);\n    vec4 pw = vec4(0.0);\n"
             "    float rest = 1.0;\n";
        for (uint32_t k = 0; k < matrices; ++k) {
            // Weights 0.5 and 0.3 in the vertex mean three matrices: `rest` falls from 1 to 0.5
            // and then 0.2, which the last matrix takes.
            const std::string w = k + 1 < matrices ? "inWeights[" + N(k) + "]" : "rest";
            // Adding 0.5 before the cast rounds to the nearest integer, and the mask keeps the
            // index in 0 to 7, so 9 would select matrix 1.
            const std::string index =
                key.indexed ? "(int(inIndices[" + N(k) + "] + 0.5) & 7)" : N(k);
            g += "    {\n        int m = " + index + ";\n";
            g += "        float w = " + w + ";\n";
            if (k + 1 < matrices)
                g += "        rest -= w;\n";
            g += "        pc += w * (" + Mat(N(HOST_GFX_FF_WORLDVIEW) + " + 4 * m") + " * position);\n"
                 "        nc += w * (mat3(" + Mat(N(HOST_GFX_FF_NORMAL) + " + 4 * m") + ") * " + normalIn + ");\n"
                 "        pw += w * (" + Mat(N(HOST_GFX_FF_WORLD) + " + 4 * m") + " * position);\n"
                 "    }\n";
        }
        // pc is already in camera space, so only the projection remains. The unblended branch uses
        // the combined matrix made on the CPU instead.
        g += "    vec4 clip = " + Mat(N(HOST_GFX_FF_PROJECTION)) + " * pc;\n";
    } else {
        g += "    vec4 pc = " + Mat(N(HOST_GFX_FF_WORLDVIEW)) + " * position;\n"
             "    vec3 nc = mat3(" + Mat(N(HOST_GFX_FF_NORMAL)) + ") * " + normalIn + ";\n"
             "    vec4 pw = " + Mat(N(HOST_GFX_FF_WORLD)) + " * position;\n"
             "    vec4 clip = " + Mat(N(HOST_GFX_FF_WVP)) + " * position;\n";
    }
    g += "    vec3 P = pc.xyz / pc.w;\n";
    // normalize of a zero vector is undefined in GLSL, hence the length test.
    if (key.normalize)
        g += "    nc = length(nc) > 0.0 ? normalize(nc) : nc;\n";
    // Points from the vertex towards the viewer. Without a local viewer it is constant, since
    // Direct3D's camera looks along +z.
    g += "    vec3 eye = " + std::string(key.localViewer ? "-normalize(P)" : "vec3(0.0, 0.0, -1.0)") + ";\n";
    // Entry 0 is a placeholder that the lambda below does not return; entries 1 and 2 match the
    // values of COLOR1 and COLOR2.
    const char* const sourceName[3] = {"hostFf[" /* material slot appended */, "inDiffuse", "inSpecular"};
    // k follows the key's order (diffuse, specular, ambient, emissive) while material slots run
    // diffuse, ambient, specular, emissive. That is why the calls below pair 1 with 2 and 2 with
    // 1.
    auto source = [&](uint32_t k, uint32_t materialSlot) {
        const uint32_t src = key.source[k];
        if (src == HOST_D3DMCS_COLOR1 || src == HOST_D3DMCS_COLOR2)
            return std::string(sourceName[src]);
        return "hostFf[" + N(HOST_GFX_FF_MATERIAL + materialSlot) + "]";
    };
    if (key.lighting) {
        g += "    vec4 mDiffuse = " + source(0, 0) + ";\n"
             "    vec4 mSpecular = " + source(1, 2) + ";\n"
             "    vec4 mAmbient = " + source(2, 1) + ";\n"
             "    vec4 mEmissive = " + source(3, 3) + ";\n"
             "    float power = hostFf[" + N(HOST_GFX_FF_MATERIAL + 4) + "].x;\n"
             "    vec3 ambient = hostFf[" + N(HOST_GFX_FF_MATERIAL + 5) + "].rgb;\n"
             "    vec3 diffuse = vec3(0.0);\n    vec3 specular = vec3(0.0);\n";
        for (uint32_t i = 0; i < 8 && key.light[i] != 0; ++i) {
            const uint32_t base = HOST_GFX_FF_LIGHT + 7 * i;
            auto at = [&](uint32_t k) { return "hostFf[" + N(base + k) + "]"; };
            g += "    {\n";
            if (key.light[i] == HOST_D3DLIGHT_DIRECTIONAL) {
                g += "        vec3 L = normalize(-" + at(4) + ".xyz);\n        float atten = 1.0;\n";
            } else {
                // Point and spot lights. Beyond the range, or with a denominator not above zero,
                // the light adds nothing. Attenuation factors 1, 0, 0.25 at distance 2 give a
                // denominator of 2 and so half strength.
                g += "        vec3 toLight = " + at(3) + ".xyz - P;\n"
                     "        float d = length(toLight);\n"
                     "        vec3 L = d > 0.0 ? toLight / d : vec3(0.0);\n"
                     "        vec3 a = " + at(5) + ".xyz;\n"
                     "        float denom = a.x + a.y * d + a.z * d * d;\n"
                     "        float atten = d <= " + at(3) + ".w && denom > 0.0 ? 1.0 / denom : 0.0;\n";
                // Full strength inside the inner cone, none outside the outer, and a power curve
                // between. With cosTheta 0.9, cosPhi 0.5, rho 0.7 and falloff 1 the factor is 0.2
                // / 0.4 = 0.5.
                if (key.light[i] == HOST_D3DLIGHT_SPOT)
                    g += "        float rho = dot(-L, normalize(" + at(4) + ".xyz));\n"
                         "        float cosTheta = " + at(6) + ".x, cosPhi = " + at(6) + ".y;\n"
                         "        float spot = rho > cosTheta ? 1.0 : rho <= cosPhi ? 0.0\n"
                         "            : pow(max((rho - cosPhi) / max(cosTheta - cosPhi, 1e-6), 0.0), " + at(4) + ".w);\n"
                         "        atten *= spot;\n";
            }
            g += "        ambient += atten * " + at(2) + ".rgb;\n"
                 "        float nl = dot(nc, L);\n"
                 "        diffuse += atten * " + at(0) + ".rgb * max(nl, 0.0);\n";
            // The test on nl keeps highlights off faces turned away from the light; the test on nh
            // avoids pow with a zero base, undefined when the power is not positive.
            if (key.specularEnable)
                g += "        vec3 H = normalize(L + eye);\n"
                     "        float nh = max(dot(nc, H), 0.0);\n"
                     "        if (nl > 0.0 && nh > 0.0)\n"
                     "            specular += atten * " + at(1) + ".rgb * pow(nh, power);\n";
            g += "    }\n";
        }
        // Lights do not affect alpha, which comes from the diffuse source alone.
        g += "    vDiffuse = vec4(clamp(mEmissive.rgb + mAmbient.rgb * ambient + mDiffuse.rgb * diffuse, 0.0, 1.0),\n"
             "                    clamp(mDiffuse.a, 0.0, 1.0));\n";
        g += key.specularEnable ? "    vSpecular = vec4(clamp(mSpecular.rgb * specular, 0.0, 1.0), 0.0);\n"
                                : "    vSpecular = vec4(0.0);\n";
    } else {
        g += key.diffuse ? "    vDiffuse = inDiffuse;\n" : "    vDiffuse = vec4(1.0);\n";
        g += key.specular ? "    vSpecular = inSpecular;\n" : "    vSpecular = vec4(0.0);\n";
    }
    // Fog: the vertex factor, or the specular alpha when none is computed.
    if (key.fogMode != 0) {
        g += key.rangeFog ? "    float fogDistance = length(P);\n" : "    float fogDistance = abs(P.z);\n";
        switch (key.fogMode) {
        case HOST_D3DFOG_LINEAR:
            // Start 10, end 50 and distance 20 give 30 / 40 = 0.75, where 1 means no fog. Equal
            // start and end would divide by zero, so they give 1.
            g += "    vFog = hostFog.y != hostFog.x ? (hostFog.y - fogDistance) / (hostFog.y - hostFog.x) : 1.0;\n";
            break;
        case HOST_D3DFOG_EXP:
            g += "    vFog = exp(-hostFog.z * fogDistance);\n";
            break;
        default:
            g += "    vFog = exp(-(hostFog.z * fogDistance) * (hostFog.z * fogDistance));\n";
            break;
        }
        g += "    vFog = clamp(vFog, 0.0, 1.0);\n";
    } else {
        g += key.specular ? "    vFog = inSpecular.a;\n" : "    vFog = 1.0;\n";
    }
    // Texture coordinates per stage: the set or a generated vector, padded
    // Direct3D's way before a texture transform, then COUNTn and PROJECTED.
    bool reflection = false;
    for (uint32_t s = 0; s < 8; ++s)
        reflection = reflection || (key.stageSet[s] < 8 && key.stageGen[s] == 3);
    if (reflection)
        g += "    vec3 reflected = 2.0 * dot(nc, eye) * nc - eye;\n";
    for (uint32_t s = 0; s < 8; ++s) {
        const std::string out = "vTex[" + N(s) + "]";
        // Unused stages are still written, because an output left unwritten is undefined.
        if (key.stageSet[s] >= 8) {
            g += "    " + out + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
            continue;
        }
        const uint32_t set = key.stageSet[s];
        std::string in;
        uint32_t size = 3;
        switch (key.stageGen[s]) {
        case 1:
            in = "vec4(nc, 1.0)";
            break;
        case 2:
            in = "vec4(P, 1.0)";
            break;
        case 3:
            in = "vec4(reflected, 1.0)";
            break;
        default:
            // A set absent from the layout has size 0 and becomes a full constant vector, which
            // the padding switch below passes through unchanged.
            size = key.setSize[set];
            in = size != 0 ? "inTex" + N(set) : "vec4(0.0, 0.0, 0.0, 1.0)";
            break;
        }
        const uint32_t t = key.stageTransform[s];
        if (t == 0) {
            // Components the vertex lacks are filled in by GL from (0, 0, 0, 1).
            g += "    " + out + " = " + in + ";\n";
            continue;
        }
        // (u) → (u, 1, 0, 0); (u, v) → (u, v, 1, 0); (x, y, z) → (x, y, z, 1).
        std::string padded;
        // The 1 after the last given component makes the next matrix row act as a translation. For
        // (u, v) that is the third row: with an otherwise identity matrix and 0.5 at its start, u
        // = 0.25 becomes 0.75.
        switch (size) {
        case 1:
            padded = "vec4(" + in + ".x, 1.0, 0.0, 0.0)";
            break;
        case 2:
            padded = "vec4(" + in + ".xy, 1.0, 0.0)";
            break;
        case 3:
            padded = "vec4(" + in + ".xyz, 1.0)";
            break;
        default:
            padded = in;
            break;
        }
        const uint32_t count = t & 0x7F;
        g += "    {\n        vec4 t = " + Mat(N(HOST_GFX_FF_TEXTURE + 4 * s)) + " * " + padded + ";\n";
        const char* const keep[5] = {"", "vec4(t.x, 0.0, 0.0, 1.0)", "vec4(t.xy, 0.0, 1.0)", "vec4(t.xyz, 1.0)", "t"};
        // With count 3 and t = (4, 2, 2, 0) the output is (4, 2, 2, 2), which divides to (2, 1). A
        // projected count of 1 has no separate divisor and is treated as unprojected.
        if ((t & 0x80) != 0 && count >= 2)
            // The stage divides by w: move the last kept component there.
            g += "        " + out + " = vec4(t.xyz, t[" + N(count - 1) + "]);\n";
        else
            g += "        " + out + " = " + keep[count] + ";\n";
        g += "    }\n";
    }
    // The distances use the world-space position pw, so the planes must be given in world space
    // too.
    for (uint32_t i = 0; i < 6; ++i)
        if ((key.clipPlanes & (1u << i)) != 0)
            g += "    gl_ClipDistance[" + N(i) + "] = dot(hostClipPlane[" + N(i) + "], pw);\n";
    g += "    return clip;\n}\n";
}

} // namespace

void HostGfxFfVertexGlsl(const HostGfxFfVertexKey& key, std::string* out)
{
    // Check the key with HostGfxFfVertexSupported first: a tweening key is not rejected here and
    // would come out as unblended text.
    if (key.pretransformed == 0) {
        UntransformedGlsl(key, out);
        return;
    }
    std::string& g = *out;
    g += "layout(location = 0) in vec4 inPosition;\n";
    if (key.diffuse)
        g += "layout(location = 5) in vec4 inDiffuse;\n";
    if (key.specular)
        g += "layout(location = 6) in vec4 inSpecular;\n";
    // Just the sets that some stage reads are declared, unlike the untransformed path, which
    // declares each set of the layout.
    bool setUsed[8] = {};
    for (uint32_t s = 0; s < 8; ++s)
        if (key.stageSet[s] < 8)
            setUsed[key.stageSet[s]] = true;
    for (uint32_t n = 0; n < 8; ++n)
        if (setUsed[n] && key.setSize[n] != 0)
            g += "layout(location = " + std::to_string(7 + n) + ") in vec4 inTex" + std::to_string(n) + ";\n";
    // A reciprocal w of zero or less is replaced by w = 1, and an empty depth range gives z = 0,
    // so neither divides by zero. In a 640 by 480 viewport at the origin, screen (320, 120)
    // becomes ndc (0, 0.5).
    g += "vec4 HostVertex()\n{\n"
         "    float w = inPosition.w > 0.0 ? 1.0 / inPosition.w : 1.0;\n"
         "    vec2 ndc = vec2(2.0 * (inPosition.x - hostViewport.x) / hostViewport.z - 1.0,\n"
         "                    1.0 - 2.0 * (inPosition.y - hostViewport.y) / hostViewport.w);\n"
         "    float range = hostDepthRange.y - hostDepthRange.x;\n"
         "    float z = range != 0.0 ? (inPosition.z - hostDepthRange.x) / range : 0.0;\n";
    g += key.diffuse ? "    vDiffuse = inDiffuse;\n" : "    vDiffuse = vec4(1.0);\n";
    g += key.specular ? "    vSpecular = inSpecular;\n    vFog = inSpecular.a;\n"
                      : "    vSpecular = vec4(0.0);\n    vFog = 1.0;\n";
    // Sets pass straight through here: the key holds no generation or transform for these
    // vertices.
    for (uint32_t s = 0; s < 8; ++s)
        g += "    vTex[" + std::to_string(s) + "] = " +
 (key.stageSet[s] < 8 && key.setSize[key.stageSet[s]] != 0 ? "inTex" + std::to_string(key.stageSet[s]) : std::string("vec4(0.0, 0.0, 0.0, 1.0)")) +
             ";\n";
    // GL's divide by w undoes this multiplication, leaving the computed position while w still
    // steers interpolation.
    g += "    return vec4(ndc, z, 1.0) * w;\n}\n";
}
