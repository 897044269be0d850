// The fixed-function vertex side for untransformed vertices, checked at
// sample points against light_model.py (the public equations): transforms,
// lighting, unlit colours and material sources, vertex fog, texture
// coordinate generation and transforms, vertex blending, world-space clip
// planes, and the program cache under changing values.
#include "Host/Gfx/HostD3d8.h"
#include "Host/Gfx/HostGfxState.h"
#include "Host/Gfx/Tests/HostGfxShaderTestSupport.h"

#include "TestSupport/KvTest.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

namespace {

struct FfVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t color;
    float u, v;
    uint8_t index[4];
    float weight[3];
};

const HostD3dVertexElement9 kElements[] = {
    {0, 0, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_POSITION, 0},
    {0, 12, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_NORMAL, 0},
    {0, 24, HOST_D3DDECLTYPE_D3DCOLOR, 0, HOST_D3DDECLUSAGE_COLOR, 0},
    {0, 28, HOST_D3DDECLTYPE_FLOAT2, 0, HOST_D3DDECLUSAGE_TEXCOORD, 0},
    {0, 36, HOST_D3DDECLTYPE_UBYTE4, 0, HOST_D3DDECLUSAGE_BLENDINDICES, 0},
    {0, 40, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_BLENDWEIGHT, 0},
    {0xFF, 0, HOST_D3DDECLTYPE_UNUSED, 0, 0, 0},
};
// The same without a diffuse colour.
const HostD3dVertexElement9 kNoDiffuse[] = {
    {0, 0, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_POSITION, 0},
    {0, 12, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_NORMAL, 0},
    {0xFF, 0, HOST_D3DDECLTYPE_UNUSED, 0, 0, 0},
};

HostD3dMatrix Identity()
{
    HostD3dMatrix m {};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}
HostD3dMatrix Scale(float s)
{
    HostD3dMatrix m = Identity();
    m.m[0][0] = m.m[1][1] = m.m[2][2] = s;
    return m;
}
HostD3dMatrix Translate(float x, float y, float z)
{
    HostD3dMatrix m = Identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}
// Left-handed perspective (public formula): x and y scaled by the cotangent
// of half the field of view, z mapped from [zn, zf] to [0, 1], w = z.
HostD3dMatrix Perspective(float fovY, float aspect, float zn, float zf)
{
    const float yScale = 1.0f / std::tan(fovY / 2.0f);
    HostD3dMatrix m {};
    m.m[0][0] = yScale / aspect;
    m.m[1][1] = yScale;
    m.m[2][2] = zf / (zf - zn);
    m.m[2][3] = 1.0f;
    m.m[3][2] = -zn * zf / (zf - zn);
    return m;
}

std::string Json(const HostD3dMatrix& m)
{
    std::ostringstream o;
    o.precision(9);
    o << "[";
    for (int i = 0; i < 16; ++i)
        o << (i ? "," : "") << m.m[i / 4][i % 4];
    o << "]";
    return o.str();
}
std::string Json(const HostD3dColorValue& c)
{
    std::ostringstream o;
    o.precision(9);
    o << "[" << c.r << "," << c.g << "," << c.b << "," << c.a << "]";
    return o.str();
}
std::string Json3(float x, float y, float z)
{
    std::ostringstream o;
    o.precision(9);
    o << "[" << x << "," << y << "," << z << "]";
    return o.str();
}

constexpr float kFar = 100.0f;

// One scene: transforms, lights, material, render states the model reads,
// and small flat-shaded triangles around sample points.
struct Scene {
    HostD3dMatrix world[8] = {Identity(), Identity(), Identity(), Identity(),
                              Identity(), Identity(), Identity(), Identity()};
    HostD3dMatrix view = Identity();
    HostD3dMatrix proj = Perspective(0.9f, 1.0f, 1.0f, kFar);
    std::vector<HostD3dLight8> lights;
    HostD3dMaterial material {};
    std::vector<std::pair<uint32_t, double>> render;   // device state, value
    std::vector<std::pair<const char*, double>> model; // the model's names
    std::vector<FfVertex> vertices;                    // triangle list
    std::vector<float> planes;                         // 6 × 4 when used
    std::string texture = "null";
    bool diffuse = true;
    bool occlusion = false;   // the model finds the nearest triangle at each point
    uint32_t grid = 0;        // the model samples every grid-th pixel instead of the centroids
    float weights[3] = {};    // BLENDWEIGHT of the triangles made next
    uint8_t indices[4] = {};  // BLENDINDICES of the triangles made next
    uint32_t size = 128;

    void Set(uint32_t state, double value, const char* name)
    {
        render.emplace_back(state, value);
        if (name != nullptr)
            model.emplace_back(name, value);
    }
    // A triangle of edge `a` around world point p with normal n (its
    // plane faces the camera at −z).
    void Triangle(float x, float y, float z, float nx, float ny, float nz, uint32_t color, float a = 0.08f,
                  float u = 0, float v = 0)
    {
        const uint8_t* i = indices;
        const float* w = weights;
        vertices.push_back({x, y, z, nx, ny, nz, color, u, v, {i[0], i[1], i[2], i[3]}, {w[0], w[1], w[2]}});
        vertices.push_back({x, y + a, z, nx, ny, nz, color, u, v + a, {i[0], i[1], i[2], i[3]}, {w[0], w[1], w[2]}});
        vertices.push_back({x + a, y, z, nx, ny, nz, color, u + a, v, {i[0], i[1], i[2], i[3]}, {w[0], w[1], w[2]}});
    }
    std::string ToJson(uint32_t background) const
    {
        std::ostringstream o;
        o.precision(9);
        o << "{\"occlusion\":" << (occlusion ? "true" : "false") << ",\"grid\":" << grid << ",\"width\":" << size
          << ",\"height\":" << size << ",\"background\":" << background << ",\"world\":[";
        for (int i = 0; i < 8; ++i)
            o << (i ? "," : "") << Json(world[i]);
        o << "]";
        o << ",\"view\":" << Json(view) << ",\"proj\":" << Json(proj);
        o << ",\"render\":{";
        for (size_t i = 0; i < model.size(); ++i)
            o << (i ? "," : "") << "\"" << model[i].first << "\":" << model[i].second;
        o << "},\"material\":{\"diffuse\":" << Json(material.diffuse) << ",\"ambient\":" << Json(material.ambient)
          << ",\"specular\":" << Json(material.specular) << ",\"emissive\":" << Json(material.emissive) << ",\"power\":" << material.power << "}";
        o << ",\"lights\":[";
        for (size_t i = 0; i < lights.size(); ++i) {
            const HostD3dLight8& l = lights[i];
            o << (i ? "," : "") << "{\"type\":" << l.type << ",\"diffuse\":" << Json(l.diffuse)
              << ",\"specular\":" << Json(l.specular)
              << ",\"ambient\":" << Json(l.ambient) << ",\"position\":"
              << Json3(l.position.x, l.position.y, l.position.z)
              << ",\"direction\":" << Json3(l.direction.x, l.direction.y, l.direction.z) << ",\"range\":" << l.range
              << ",\"theta\":" << l.theta << ",\"phi\":" << l.phi << ",\"falloff\":" << l.falloff
              << ",\"att0\":" << l.attenuation0 << ",\"att1\":" << l.attenuation1 << ",\"att2\":" << l.attenuation2
              << "}";
        }
        o << "],\"planes\":[";
        for (size_t i = 0; i < planes.size(); i += 4)
            o << (i ? "," : "") << "[" << planes[i] << "," << planes[i + 1] << "," << planes[i + 2] << ","
              << planes[i + 3] << "]";
        o << "],\"texture\":" << texture << ",\"triangles\":[";
        for (size_t t = 0; t < vertices.size(); t += 3) {
            const FfVertex& f = vertices[t];
            o << (t ? "," : "") << "{\"v\":[";
            for (int k = 0; k < 3; ++k)
                o << (k ? "," : "") << Json3(vertices[t + k].x, vertices[t + k].y, vertices[t + k].z);
            o << "],\"uv\":[";
            for (int k = 0; k < 3; ++k)
                o << (k ? "," : "") << "[" << vertices[t + k].u << "," << vertices[t + k].v << "]";
            o << "],\"n\":" << Json3(f.nx, f.ny, f.nz) << ",\"indices\":[" << int(f.index[0]) << ","
              << int(f.index[1]) << "," << int(f.index[2]) << "," << int(f.index[3]) << "],\"weights\":["
              << f.weight[0] << "," << f.weight[1] << "," << f.weight[2] << "]"
              << ",\"diffuse\":" << (diffuse ? std::to_string(f.color) : std::string("null")) << "}";
        }
        o << "]}";
        return o.str();
    }
};

HostD3dLight8 Directional(float x, float y, float z, float r, float g, float b)
{
    HostD3dLight8 l {};
    l.type = HOST_D3DLIGHT_DIRECTIONAL;
    l.diffuse = {r, g, b, 1};
    l.direction = {x, y, z};
    return l;
}
HostD3dLight8 Point(float x, float y, float z, float r, float g, float b, float range, float a1)
{
    HostD3dLight8 l {};
    l.type = HOST_D3DLIGHT_POINT;
    l.diffuse = {r, g, b, 1};
    l.position = {x, y, z};
    l.range = range;
    l.attenuation1 = a1;
    return l;
}

// Points on the front of a unit sphere centred at (0, 0, 5), with their
// normals.
void Sphere(Scene* s, uint32_t count, uint32_t color)
{
    const float golden = 2.39996323f;
    for (uint32_t i = 0; i < count; ++i) {
        const float z = -0.15f - 0.8f * (float(i) + 0.5f) / float(count);   // towards the camera
        const float r = std::sqrt(1.0f - z * z);
        const float a = golden * float(i);
        const float nx = r * std::cos(a), ny = r * std::sin(a), nz = z;
        s->Triangle(nx, ny, 5.0f + nz, nx, ny, nz, color, 0.15f);
    }
}

class FfVertexTest : public D3d9Test {
protected:
    // Draws the scene into a cleared back buffer and compares the model's
    // sample points (±tol per channel).
    void Check(const Scene& s, const std::string& what, uint32_t background = 0xFF000000u, int tol = 2,
               const std::function<void()>& extra = nullptr)
    {
        if (device_ == nullptr) {
            ASSERT_TRUE(MakeDevice(s.size, s.size));
        }
        D3dRef<IHostVertexDeclaration9> decl;
        ASSERT_EQ(device_->CreateVertexDeclaration(s.diffuse ? kElements : kNoDiffuse, &decl), HOST_S_OK);
        ASSERT_EQ(device_->SetVertexDeclaration(decl.get()), HOST_S_OK);
        for (uint32_t i = 0; i < 8; ++i)
            ASSERT_EQ(device_->SetTransform(HOST_D3DTS_WORLD + i, &s.world[i]), HOST_S_OK);
        ASSERT_EQ(device_->SetTransform(HOST_D3DTS_VIEW, &s.view), HOST_S_OK);
        ASSERT_EQ(device_->SetTransform(HOST_D3DTS_PROJECTION, &s.proj), HOST_S_OK);
        for (uint32_t i = 0; i < 8; ++i)
            ASSERT_EQ(device_->LightEnable(i, 0), HOST_S_OK);
        for (uint32_t i = 0; i < s.lights.size(); ++i) {
            ASSERT_EQ(device_->SetLight(i, &s.lights[i]), HOST_S_OK);
            ASSERT_EQ(device_->LightEnable(i, 1), HOST_S_OK);
        }
        ASSERT_EQ(device_->SetMaterial(&s.material), HOST_S_OK);
        ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_SHADEMODE, HOST_D3DSHADE_FLAT), HOST_S_OK);
        ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE), HOST_S_OK);
        for (size_t i = 0; i < s.planes.size(); i += 4)
            ASSERT_EQ(device_->SetClipPlane(uint32_t(i / 4), &s.planes[i]), HOST_S_OK);
        for (const auto& r : s.render) {
            uint32_t value = uint32_t(r.second);
            if (r.first == HOST_D3DRS_FOGSTART || r.first == HOST_D3DRS_FOGEND || r.first == HOST_D3DRS_FOGDENSITY)
                value = HostGfxFloatBits(float(r.second));
            ASSERT_EQ(device_->SetRenderState(r.first, value), HOST_S_OK);
        }
        // The vertex colour straight through stage 0 (tests of textures
        // change it in `extra`).
        ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG1), HOST_S_OK);
        ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_COLORARG1, HOST_D3DTA_DIFFUSE), HOST_S_OK);
        if (extra)
            extra();
        ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET | HOST_D3DCLEAR_ZBUFFER, background, 1.0f, 0),
                  HOST_S_OK);
        ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, uint32_t(s.vertices.size() / 3),
                                           s.vertices.data(), sizeof(FfVertex)),
                  HOST_S_OK);
        Compare(s, ReadBack(), what, background, tol);
    }

    // Compares the model's sample points of the scene with the pixels `px`
    // (±tol per channel).
    void Compare(const Scene& s, const std::vector<uint8_t>& px, const std::string& what, uint32_t background = 0xFF000000u,
                 int tol = 2)
    {
        std::istringstream lines(KvRunPython("import sys\nsys.path.insert(0, '" KV_SOURCE_DIR "/Host/Gfx/Tests')\n"
                                             "import light_model\nlight_model.main()\n",
                                             s.ToJson(background)));
        uint32_t x = 0, y = 0, checked = 0;
        checkedBackground_ = 0;
        std::string hex;
        while (lines >> x >> y >> hex) {
            const uint32_t want = uint32_t(std::stoul(hex, nullptr, 16));
            ASSERT_LT(x, s.size);
            ASSERT_LT(y, s.size);
            const uint32_t got = Pixel(px, s.size, x, y);
            for (int c = 0; c < 24; c += 8) {
                const int a = int((got >> c) & 0xFF), b = int((want >> c) & 0xFF);
                EXPECT_LE(std::abs(a - b), tol) << what << " at " << x << "," << y << std::hex << ": got " << got
                                                << " want " << want;
            }
            ++checked;
            checkedBackground_ += want == background ? 1 : 0;
        }
        checked_ = checked;
        if (s.grid == 0) {
            EXPECT_EQ(checked, s.vertices.size() / 3) << what << ": the model answered " << checked << " points";
        }
    }

    uint32_t checked_ = 0;             // points the last Check compared
    uint32_t checkedBackground_ = 0;   // of them, those the model expected to be background
};

} // namespace

// A lit sphere under a perspective WORLD · VIEW · PROJECTION: two
// directional and two point lights with linear attenuation, AMBIENT
// 0x202020, white material; then a world scale of 2 with and without
// NORMALIZENORMALS.
TEST_F(FfVertexTest, LightingMatchesTheModel)
{
    Scene s;
    s.lights = {Directional(1, -1, 1, 0.5f, 0.2f, 0.1f), Directional(-1, 0, 0.5f, 0.1f, 0.4f, 0.2f),
                Point(2, 2, 2, 0.6f, 0.6f, 0.9f, 50, 32.0f / kFar), Point(-2, -1, 3, 0.9f, 0.3f, 0.1f, 50, 32.0f / kFar)};
    s.material.diffuse = {1, 1, 1, 1};
    s.material.ambient = {1, 1, 1, 1};
    s.Set(HOST_D3DRS_LIGHTING, 1, "lighting");
    s.Set(HOST_D3DRS_AMBIENT, 0x202020, "ambient");
    s.Set(HOST_D3DRS_DIFFUSEMATERIALSOURCE, HOST_D3DMCS_MATERIAL, "diffuseSource");
    Sphere(&s, 50, 0xFFFFFFFFu);
    Check(s, "four lights");

    // Scaled by 2 about the sphere's centre: normals shrink by the inverse
    // transpose unless renormalised.
    for (const int normalize : {1, 0}) {
        Scene t = s;
        t.world[0] = Scale(2);
        t.world[0].m[3][2] = -2.0f;   // the centre (0, 0, 5) · 2 moves back to (0, 0, 8)
        t.Set(HOST_D3DRS_NORMALIZENORMALS, normalize, "normalize");
        Check(t, normalize ? "scaled, normalised" : "scaled, not normalised");
    }
}

// A spot light from the camera down +z with a cone of 0.4 / 0.9 radians and
// falloff 2: full, partial and no light across the sphere.
TEST_F(FfVertexTest, SpotLight)
{
    Scene s;
    HostD3dLight8 spot {};
    spot.type = HOST_D3DLIGHT_SPOT;
    spot.diffuse = {1.0f, 0.8f, 0.6f, 1};
    spot.position = {0, 0, 0};
    spot.direction = {0.05f, 0.02f, 1};
    spot.range = 50;
    spot.attenuation0 = 1;
    spot.theta = 0.15f;
    spot.phi = 0.4f;
    spot.falloff = 2;
    s.lights = {spot};
    s.material.diffuse = {1, 1, 1, 1};
    s.Set(HOST_D3DRS_DIFFUSEMATERIALSOURCE, HOST_D3DMCS_MATERIAL, "diffuseSource");
    Sphere(&s, 50, 0xFFFFFFFFu);
    Check(s, "spot");
}

// A box under a perspective WORLD · VIEW · PROJECTION covers what the model
// projects; a second identical pass under ZFUNC EQUAL covers every pixel of
// the first (the transform is invariant).
TEST_F(FfVertexTest, TransformCoverageAndInvariance)
{
    Scene s;
    s.Set(HOST_D3DRS_LIGHTING, 0, "lighting");
    const float c = std::cos(0.5f), n = std::sin(0.5f);
    HostD3dMatrix rotate = Identity();   // about y, then moved away
    rotate.m[0][0] = c;
    rotate.m[0][2] = -n;
    rotate.m[2][0] = n;
    rotate.m[2][2] = c;
    rotate.m[3][2] = 3.0f;
    s.world[0] = rotate;
    s.view = Translate(0.2f, -0.1f, 1.0f);
    // The box's faces as triangles (two per face), one colour each; the
    // model samples each triangle's centroid.
    const float v[8][3] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                           {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
    const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 2, 4, 6}, {1, 3, 5, 7}, {0, 1, 4, 5}, {2, 3, 6, 7}};
    std::vector<FfVertex> box;
    for (int f = 0; f < 6; ++f) {
        const uint32_t color = 0xFF000000u | uint32_t(40 * (f + 1)) << 16 | uint32_t(255 - 30 * f);
        const int* q = faces[f];
        for (const int k : {q[0], q[1], q[2], q[1], q[3], q[2]})
            box.push_back({v[k][0], v[k][1], v[k][2], 0, 0, -1, color, 0, 0, {0, 0, 0, 0}, {0, 0, 0}});
    }
    ASSERT_TRUE(MakeDevice(128, 128));
    // Hidden faces' centroids show the face in front: the model resolves
    // the depth order.
    s.vertices = box;
    s.occlusion = true;
    Check(s, "box");
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET | HOST_D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0),
              HOST_S_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 12, box.data(), sizeof(FfVertex)), HOST_S_OK);
    const std::vector<uint8_t> depthPass = ReadBack();
    for (FfVertex& f : box)
        f.color = 0xFFFFFFFFu;
    ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_ZFUNC, HOST_D3DCMP_EQUAL), HOST_S_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 12, box.data(), sizeof(FfVertex)), HOST_S_OK);
    const std::vector<uint8_t> second = ReadBack();
    uint32_t covered = 0, missed = 0;
    for (uint32_t i = 0; i < 128 * 128; ++i) {
        if (Pixel(depthPass, 128, i % 128, i / 128) == 0xFF000000u)
            continue;
        ++covered;
        missed += Pixel(second, 128, i % 128, i / 128) != 0xFFFFFFFFu ? 1 : 0;
    }
    EXPECT_GT(covered, 1000u);
    EXPECT_EQ(missed, 0u);
}

// A point light reaches a vertex 1 % inside its Range and not one 1 %
// beyond.
TEST_F(FfVertexTest, PointLightRange)
{
    Scene s;
    s.lights = {Point(0, 0, 5, 1, 1, 1, 2.0f, 0)};
    s.lights[0].attenuation0 = 1.0f;
    s.material.diffuse = {1, 1, 1, 1};
    s.Set(HOST_D3DRS_DIFFUSEMATERIALSOURCE, HOST_D3DMCS_MATERIAL, "diffuseSource");
    // Vertices 1 % inside and 1 % beyond the range, facing the light.
    s.Triangle(0, 0, 5 - 1.98f, 0, 0, 1, 0xFFFFFFFFu, 0.2f);
    const float z = 5.0f - std::sqrt(2.02f * 2.02f - 1.0f);
    s.Triangle(1.0f, 0, z, -1.0f / 2.02f, 0, (5.0f - z) / 2.02f, 0xFFFFFFFFu, 0.2f);
    Check(s, "range");
}

// Without lighting the vertex diffuse passes; a layout without diffuse
// gives white; COLORVERTEX with the diffuse source COLOR1 takes the vertex
// colour as material.
TEST_F(FfVertexTest, UnlitAndMaterialSources)
{
    Scene s;
    s.Set(HOST_D3DRS_LIGHTING, 0, "lighting");
    s.Triangle(-0.5f, 0, 5, 0, 0, -1, 0xFF336699u, 0.3f);
    s.Triangle(0.3f, 0.3f, 5, 0, 0, -1, 0xFFC08040u, 0.3f);
    Check(s, "unlit diffuse");

    Scene w = s;
    w.diffuse = false;
    Check(w, "unlit without diffuse");

    Scene m;
    m.Set(HOST_D3DRS_LIGHTING, 1, "lighting");
    m.lights = {Directional(0, 0, 1, 1, 1, 1)};
    m.material.diffuse = {0.2f, 0.2f, 0.2f, 1};
    m.Set(HOST_D3DRS_COLORVERTEX, 1, "colorVertex");
    m.Set(HOST_D3DRS_DIFFUSEMATERIALSOURCE, HOST_D3DMCS_COLOR1, "diffuseSource");
    m.Triangle(-0.5f, 0, 5, 0, 0, -1, 0xFF336699u, 0.3f);
    Check(m, "COLOR1 as diffuse material");
    Scene n = m;
    n.model.clear();
    n.render.clear();
    n.Set(HOST_D3DRS_LIGHTING, 1, "lighting");
    n.Set(HOST_D3DRS_COLORVERTEX, 0, "colorVertex");
    Check(n, "COLORVERTEX off: the material");
}

// Linear vertex fog from 10 to 100 at camera depths 10, 55 and 100; range
// fog uses the distance; FOGENABLE 0 leaves the colour.
TEST_F(FfVertexTest, VertexFog)
{
    Scene s;
    s.proj = Perspective(0.9f, 1.0f, 1.0f, 200.0f);
    s.Set(HOST_D3DRS_LIGHTING, 0, "lighting");
    s.Set(HOST_D3DRS_FOGENABLE, 1, "fogEnable");
    s.Set(HOST_D3DRS_FOGVERTEXMODE, HOST_D3DFOG_LINEAR, "fogVertexMode");
    s.Set(HOST_D3DRS_FOGSTART, 10, "fogStart");
    s.Set(HOST_D3DRS_FOGEND, 100, "fogEnd");
    s.Set(HOST_D3DRS_FOGCOLOR, 0xFF2080F0u, "fogColor");
    float row = -0.4f;
    for (const float z : {10.0f, 55.0f, 100.0f}) {
        s.Triangle(-0.35f * z, row * z, z, 0, 0, -1, 0xFFF04010u, 0.2f * z);
        row += 0.3f;
    }
    Check(s, "linear fog");
    Scene r = s;   // off the axis: distance and depth differ by 6-10 %
    r.Set(HOST_D3DRS_RANGEFOGENABLE, 1, "rangeFog");
    Check(r, "range fog");
    Scene off = s;
    off.Set(HOST_D3DRS_FOGENABLE, 0, "fogEnable");
    Check(off, "fog off");
}

// World-space clip planes: (1, 0, 0, 0.25) removes the points with
// world x < −0.25; CLIPPLANEENABLE 0x2 uses only plane 1; six planes at
// once keep a box.
TEST_F(FfVertexTest, ClipPlanes)
{
    Scene s;
    s.Set(HOST_D3DRS_LIGHTING, 0, "lighting");
    s.world[0] = Translate(0.05f, 0, 0);   // planes are world-space: the world matrix moves the points
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 5; ++j)
            s.Triangle(-1.2f + 0.27f * float(i), -0.6f + 0.3f * float(j), 4, 0, 0, -1, 0xFFFFFFFFu, 0.06f);
    s.planes = {0, 1, 0, 0.5f, 1, 0, 0, 0.25f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    s.Set(HOST_D3DRS_CLIPPLANEENABLE, 0x2, "clipPlaneEnable");
    Check(s, "plane 1 only", 0xFF000080u);
    Scene all = s;
    all.planes = {1, 0, 0, 0.8f, -1, 0, 0, 0.7f, 0, 1, 0, 0.4f, 0, -1, 0, 0.25f, 0, 0, 1, -3.5f, 0, 0, -1, 4.5f};
    all.Set(HOST_D3DRS_CLIPPLANEENABLE, 0x3F, "clipPlaneEnable");
    Check(all, "six planes", 0xFF000080u);
}

// Texture coordinates through a 256 × 256 texture whose texel (i, j) is
// (i, j, 0), point sampled and clamped, or a cube map whose texel (i, j) of
// face f is (i, j, 40 f + 20): pass-through, CAMERASPACEPOSITION,
// CAMERASPACENORMAL and CAMERASPACEREFLECTIONVECTOR through a TEXTURE0
// matrix, plain and with TEXTURETRANSFORMFLAGS COUNT3 | PROJECTED; a
// translation in the third row moves 2-D coordinates, one in the fourth
// does not; COUNT2 with a scale halves them.
TEST_F(FfVertexTest, TextureCoordinates)
{
    ASSERT_TRUE(MakeDevice(128, 128));
    std::vector<uint32_t> texels(256 * 256);
    for (uint32_t j = 0; j < 256; ++j)
        for (uint32_t i = 0; i < 256; ++i)
            texels[j * 256 + i] = 0xFF000000u | i << 16 | j << 8;
    D3dRef<IHostTexture9> texture;
    texture.p = MakeTexture(256, 256, texels);
    constexpr uint32_t kEdge = 128;
    D3dRef<IHostCubeTexture9> cube;
    ASSERT_EQ(device_->CreateCubeTexture(kEdge, 1, 0, HOST_D3DFMT_A8R8G8B8, HOST_D3DPOOL_MANAGED, &cube, nullptr),
              HOST_S_OK);
    for (uint32_t face = 0; face < 6; ++face) {
        HostD3dLockedRect lr {};
        ASSERT_EQ(cube->LockRect(face, 0, &lr, nullptr, 0), HOST_S_OK);
        for (uint32_t j = 0; j < kEdge; ++j) {
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + size_t(j) * uint32_t(lr.pitch));
            for (uint32_t i = 0; i < kEdge; ++i)
                row[i] = 0xFF000000u | i << 16 | j << 8 | (40 * face + 20);
        }
        ASSERT_EQ(cube->UnlockRect(face, 0), HOST_S_OK);
    }
    struct Case {
        const char* what;
        uint32_t gen;
        uint32_t flags;
        HostD3dMatrix m;
        bool cube = false;
        uint32_t localViewer = 0;
    };
    auto setup = [&](const Case& c) {
        return [&, c]() {
            IHostBaseTexture9* bound = c.cube ? static_cast<IHostBaseTexture9*>(cube.get()) : texture.get();
            ASSERT_EQ(device_->SetTexture(0, bound), HOST_S_OK);
            ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG1), HOST_S_OK);
            ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_COLORARG1, HOST_D3DTA_TEXTURE), HOST_S_OK);
            ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_TEXCOORDINDEX, c.gen << 16), HOST_S_OK);
            ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_TEXTURETRANSFORMFLAGS, c.flags), HOST_S_OK);
            for (uint32_t st : {HOST_D3DSAMP_MINFILTER, HOST_D3DSAMP_MAGFILTER})
                ASSERT_EQ(device_->SetSamplerState(0, st, HOST_D3DTEXF_POINT), HOST_S_OK);
            for (uint32_t st : {HOST_D3DSAMP_ADDRESSU, HOST_D3DSAMP_ADDRESSV, HOST_D3DSAMP_ADDRESSW})
                ASSERT_EQ(device_->SetSamplerState(0, st, HOST_D3DTADDRESS_CLAMP), HOST_S_OK);
            ASSERT_EQ(device_->SetTransform(HOST_D3DTS_TEXTURE0, &c.m), HOST_S_OK);
        };
    };
    HostD3dMatrix third = Identity();
    third.m[2][0] = 0.25f;
    third.m[2][1] = 0.125f;
    HostD3dMatrix fourth = Identity();
    fourth.m[3][0] = 0.25f;
    fourth.m[3][1] = 0.125f;
    HostD3dMatrix position = Scale(0.2f);   // camera positions (±1.2, ±1.2, 4) into 0..1 after the offset
    position.m[3][0] = 0.5f;
    position.m[3][1] = 0.5f;
    HostD3dMatrix normal = Scale(0.4f);
    normal.m[3][0] = 0.5f;
    normal.m[3][1] = 0.5f;
    // Projected: (u, v, 1, 0) · M has a third component 1 + 0.3 u + 0.2 v.
    HostD3dMatrix projectedUv = Identity();
    projectedUv.m[0][2] = 0.3f;
    projectedUv.m[1][2] = 0.2f;
    projectedUv.m[2][0] = 0.1f;
    projectedUv.m[2][1] = 0.05f;
    // A projector from the camera: (1.5 x / z + 0.5, 1.5 y / z + 0.5).
    HostD3dMatrix projector = Scale(1.5f);
    projector.m[2][0] = 0.5f;
    projector.m[2][1] = 0.5f;
    projector.m[2][2] = 1.0f;
    // Normals (nx, ny, −1, 1) to (0.4 nx + 0.5, 0.4 ny + 0.5) / (1 + 0.5 nx).
    HostD3dMatrix projectedNormal = Scale(0.4f);
    projectedNormal.m[0][2] = 0.5f;
    projectedNormal.m[2][2] = -1.0f;
    projectedNormal.m[3][0] = 0.5f;
    projectedNormal.m[3][1] = 0.5f;
    // The reflection vector turned 0.5 radians about y.
    HostD3dMatrix turn = Identity();
    turn.m[0][0] = turn.m[2][2] = std::cos(0.5f);
    turn.m[0][2] = -std::sin(0.5f);
    turn.m[2][0] = std::sin(0.5f);
    const uint32_t projected3 = HOST_D3DTTFF_COUNT3 | HOST_D3DTTFF_PROJECTED;
    const Case cases[] = {
        {"pass-through", 0, 0, Identity()},
        {"third row moves (u, v)", 0, HOST_D3DTTFF_COUNT2, third},
        {"fourth row does not", 0, HOST_D3DTTFF_COUNT2, fourth},
        {"COUNT2 with a scale halves", 0, HOST_D3DTTFF_COUNT2, Scale(0.5f)},
        {"CAMERASPACEPOSITION", 2, HOST_D3DTTFF_COUNT3, position},
        {"CAMERASPACENORMAL", 1, HOST_D3DTTFF_COUNT3, normal},
        {"pass-through, projected", 0, projected3, projectedUv},
        {"CAMERASPACEPOSITION, projected", 2, projected3, projector},
        {"CAMERASPACENORMAL, projected", 1, projected3, projectedNormal},
        {"CAMERASPACEREFLECTIONVECTOR, distant viewer", 3, projected3, turn, true, 0},
        {"CAMERASPACEREFLECTIONVECTOR, local viewer", 3, projected3, turn, true, 1},
    };
    for (const Case& c : cases) {
        Scene s;
        s.Set(HOST_D3DRS_LIGHTING, 0, "lighting");
        std::ostringstream t;
        t << "{\"gen\":" << c.gen << ",\"flags\":" << c.flags << ",\"matrix\":" << Json(c.m);
        if (c.cube)
            t << ",\"cube\":" << kEdge;
        t << "}";
        s.texture = t.str();
        if (c.gen == 3) {
            s.Set(HOST_D3DRS_NORMALIZENORMALS, 1, "normalize");
            s.Set(HOST_D3DRS_LOCALVIEWER, c.localViewer, "localViewer");
        }
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) {
                const float x = -1.2f + 0.4f * float(i), y = -1.2f + 0.4f * float(j);
                const float z = 3.5f + 0.2f * float((i + 2 * j) % 5);
                float nx = 0.3f * float(i - 3) / 3.0f, ny = 0.3f * float(j - 3) / 3.0f, nz = -1;
                if (c.gen == 3) {
                    // Normals that reflect the distant viewer's (0, 0, −1)
                    // into directions spread over every cube face: the
                    // half vector between the wanted reflection and the
                    // direction to the viewer.
                    const int k = 6 * i + j;
                    const float rz = 0.6f - 1.55f * (float(k) + 0.5f) / 36.0f, rr = std::sqrt(1 - rz * rz);
                    const float a = 2.39996323f * float(k);
                    nx = rr * std::cos(a);
                    ny = rr * std::sin(a);
                    nz = rz - 1.0f;
                }
                s.Triangle(x, y, z, nx, ny, nz, 0xFFFFFFFFu, 0.1f, 0.1f + 0.13f * float(i), 0.1f + 0.13f * float(j));
            }
        Check(s, c.what, 0xFF000000u, 2, setup(c));
    }
}

// VERTEXBLEND 0WEIGHTS with INDEXEDVERTEXBLENDENABLE: index byte 3
// transforms by WORLDMATRIX(3).
TEST_F(FfVertexTest, IndexedBlending)
{
    Scene s;
    s.Set(HOST_D3DRS_LIGHTING, 0, "lighting");
    s.Set(HOST_D3DRS_VERTEXBLEND, HOST_D3DVBF_0WEIGHTS, "vertexBlend");
    s.Set(HOST_D3DRS_INDEXEDVERTEXBLENDENABLE, 1, "indexed");
    s.world[3] = Translate(0.8f, 0.5f, 0);
    s.world[1] = Translate(-0.7f, -0.4f, 1);
    const std::pair<uint8_t, uint32_t> triangles[] = {{3, 0xFFFF0000u}, {1, 0xFF00FF00u}, {0, 0xFF0000FFu}};
    for (const auto& [index, color] : triangles) {
        s.indices[0] = index;
        s.Triangle(-0.2f, -0.2f, 5, 0, 0, -1, color, 0.3f);
    }
    Check(s, "indexed blending");
}

// VERTEXBLEND 1-3 WEIGHTS: the position is Σ w_k · WORLDMATRIX(k), the
// last weight being 1 − the others; with INDEXEDVERTEXBLENDENABLE the
// matrices are the ones the index bytes name.
TEST_F(FfVertexTest, WeightedBlending)
{
    Scene base;
    base.Set(HOST_D3DRS_LIGHTING, 0, "lighting");
    for (int k = 0; k < 8; ++k)
        base.world[k] = Translate(0.5f * std::cos(float(k)), 0.4f * std::sin(float(k)), 0.3f * float(k % 3));
    base.world[2].m[0][0] = 1.3f;   // one matrix also stretches x
    const float weights[][3] = {{0, 0, 0}, {1, 0, 0}, {0.25f, 0.5f, 0.125f}, {0.5f, 0.1f, 0.3f}, {0.1f, 0.6f, 0.2f}};
    struct Case {
        const char* what;
        uint32_t blend;
        bool indexed;
        uint8_t indices[4];
    };
    const Case cases[] = {
        {"one weight", HOST_D3DVBF_1WEIGHTS, false, {}},
        {"two weights", HOST_D3DVBF_2WEIGHTS, false, {}},
        {"three weights", HOST_D3DVBF_3WEIGHTS, false, {}},
        {"two weights, indexed", HOST_D3DVBF_2WEIGHTS, true, {5, 2, 7, 0}},
        {"three weights, indexed", HOST_D3DVBF_3WEIGHTS, true, {6, 1, 4, 3}},
    };
    for (const Case& c : cases) {
        Scene s = base;
        s.Set(HOST_D3DRS_VERTEXBLEND, c.blend, "vertexBlend");
        s.Set(HOST_D3DRS_INDEXEDVERTEXBLENDENABLE, c.indexed ? 1 : 0, "indexed");
        std::copy(c.indices, c.indices + 4, s.indices);
        float y = -1.0f;
        for (const auto& w : weights) {
            std::copy(w, w + 3, s.weights);
            s.Triangle(-0.3f, y, 5, 0, 0, -1, 0xFF40C080u, 0.25f);
            y += 0.45f;
        }
        Check(s, c.what);
    }
}

// Specular lighting by the Blinn half vector, from a directional and a
// point light, with the viewer infinitely far away and local; without
// SPECULARENABLE nothing is added.
TEST_F(FfVertexTest, SpecularLighting)
{
    Scene base;
    HostD3dLight8 sun = Directional(1, -1, 1, 0.3f, 0.3f, 0.3f);
    sun.specular = {0.9f, 0.8f, 0.7f, 1};
    HostD3dLight8 lamp = Point(-2, 2, 1, 0.2f, 0.1f, 0.3f, 50, 0);
    lamp.attenuation0 = 1;
    lamp.specular = {0.5f, 0.7f, 1.0f, 1};
    base.lights = {sun, lamp};
    base.material.diffuse = {0.3f, 0.3f, 0.3f, 1};
    base.material.specular = {1.0f, 0.8f, 0.6f, 1};
    base.material.power = 8;
    base.Set(HOST_D3DRS_DIFFUSEMATERIALSOURCE, HOST_D3DMCS_MATERIAL, "diffuseSource");
    Sphere(&base, 50, 0xFFFFFFFFu);
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 0}, {1, 1}, {0, 0}};   // SPECULARENABLE, LOCALVIEWER
    for (const auto& [specular, local] : cases) {
        Scene s = base;
        s.Set(HOST_D3DRS_SPECULARENABLE, specular, "specularEnable");
        s.Set(HOST_D3DRS_LOCALVIEWER, local, "localViewer");
        Check(s, std::string(specular ? "specular" : "no specular") + (local ? ", local viewer" : ""));
    }
}

// The main-road box: textured (MODULATE with the lit diffuse), one
// directional light, AMBIENT and linear vertex fog at 256 × 256; the model
// checks its silhouette (pixels at least one pixel from an edge) and the
// colours inside it on an 8-pixel grid. The vertices are FVF 0x152
// (position, normal, diffuse, one texture set) with a longer stride.
Scene MainRoadBox()
{
    Scene s;
    s.size = 256;
    s.grid = 8;
    s.occlusion = true;
    s.lights = {Directional(0.4f, -0.7f, 1, 0.8f, 0.75f, 0.7f)};
    s.material.diffuse = {1, 1, 1, 1};
    s.material.ambient = {1, 1, 1, 1};
    s.Set(HOST_D3DRS_LIGHTING, 1, "lighting");
    s.Set(HOST_D3DRS_AMBIENT, 0x303030, "ambient");
    s.Set(HOST_D3DRS_DIFFUSEMATERIALSOURCE, HOST_D3DMCS_MATERIAL, "diffuseSource");
    s.Set(HOST_D3DRS_FOGENABLE, 1, "fogEnable");
    s.Set(HOST_D3DRS_FOGVERTEXMODE, HOST_D3DFOG_LINEAR, "fogVertexMode");
    s.Set(HOST_D3DRS_FOGSTART, 3, "fogStart");
    s.Set(HOST_D3DRS_FOGEND, 12, "fogEnd");
    s.Set(HOST_D3DRS_FOGCOLOR, 0xFF8090A0u, "fogColor");
    s.texture = "{\"gen\":0,\"flags\":0,\"modulate\":1}";
    // Turned about y, then x, and moved 6 away.
    const float cy = std::cos(0.6f), sy = std::sin(0.6f), cx = std::cos(0.4f), sx = std::sin(0.4f);
    HostD3dMatrix turnY = Identity(), turnX = Identity();
    turnY.m[0][0] = turnY.m[2][2] = cy;
    turnY.m[0][2] = -sy;
    turnY.m[2][0] = sy;
    turnX.m[1][1] = turnX.m[2][2] = cx;
    turnX.m[1][2] = sx;
    turnX.m[2][1] = -sx;
    HostD3dMatrix world {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                world.m[i][j] += turnY.m[i][k] * turnX.m[k][j];
    world.m[3][2] = 6.0f;
    s.world[0] = world;
    // Six faces, each a quad with (u, v) from 0 to 1 and its outward normal.
    const float v[8][3] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                           {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
    const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 2, 4, 6}, {1, 3, 5, 7}, {0, 1, 4, 5}, {2, 3, 6, 7}};
    const float normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int f = 0; f < 6; ++f)
        for (const int q : {0, 1, 2, 1, 3, 2}) {
            const int k = faces[f][q];
            s.vertices.push_back({v[k][0], v[k][1], v[k][2], normals[f][0], normals[f][1], normals[f][2],
                                  0xFFFFFFFFu, uv[q][0], uv[q][1], {0, 0, 0, 0}, {0, 0, 0}});
        }
    return s;
}

// The 256 × 256 texture whose texel (i, j) is (i, j, 0).
std::vector<uint32_t> CodeTexels()
{
    std::vector<uint32_t> texels(256 * 256);
    for (uint32_t j = 0; j < 256; ++j)
        for (uint32_t i = 0; i < 256; ++i)
            texels[j * 256 + i] = 0xFF000000u | i << 16 | j << 8;
    return texels;
}

// A 256 × 256 Direct3D 8 device with a D24S8 depth buffer (null on failure).
IHostDevice8* MakeBoxDevice8(uint32_t behaviour)
{
    IHostDirect3D8* d3d8 = HostDirect3DCreate8(HOST_D3D_SDK_VERSION8);
    if (d3d8 == nullptr)
        return nullptr;
    HostD3dPresentParameters8 pp {};
    pp.backBufferWidth = pp.backBufferHeight = 256;
    pp.backBufferFormat = HOST_D3DFMT_X8R8G8B8;
    pp.swapEffect = HOST_D3DSWAPEFFECT_DISCARD;
    pp.windowed = 1;
    pp.enableAutoDepthStencil = 1;
    pp.autoDepthStencilFormat = HOST_D3DFMT_D24S8;
    IHostDevice8* dev = nullptr;
    EXPECT_EQ(d3d8->CreateDevice(0, HOST_D3DDEVTYPE_HAL, nullptr, behaviour, &pp, &dev), HOST_S_OK);
    d3d8->Release();
    return dev;
}

// CodeTexels as a managed Direct3D 8 texture (null on failure).
IHostTexture8* CodeTexture8(IHostDevice8* dev)
{
    IHostTexture8* texture = nullptr;
    HostD3dLockedRect lr {};
    if (dev->CreateTexture(256, 256, 1, 0, HOST_D3DFMT_A8R8G8B8, HOST_D3DPOOL_MANAGED, &texture) != HOST_S_OK ||
        texture->LockRect(0, &lr, nullptr, 0) != HOST_S_OK) {
        ADD_FAILURE() << "no texture";
        if (texture != nullptr)
            texture->Release();
        return nullptr;
    }
    const std::vector<uint32_t> texels = CodeTexels();
    for (uint32_t y = 0; y < 256; ++y)
        std::memcpy(static_cast<uint8_t*>(lr.bits) + size_t(y) * uint32_t(lr.pitch), &texels[size_t(y) * 256], 1024);
    EXPECT_EQ(texture->UnlockRect(0), HOST_S_OK);
    return texture;
}

// Stage 0 as the box needs it, through Direct3D 8 stage states: the texture
// times the diffuse colour, point sampled and clamped.
void ModulateStage8(IHostDevice8* dev)
{
    EXPECT_EQ(dev->SetTextureStageState(0, HOST_D3DTSS8_COLOROP, HOST_D3DTOP_MODULATE), HOST_S_OK);
    EXPECT_EQ(dev->SetTextureStageState(0, HOST_D3DTSS8_COLORARG1, HOST_D3DTA_TEXTURE), HOST_S_OK);
    EXPECT_EQ(dev->SetTextureStageState(0, HOST_D3DTSS8_COLORARG2, HOST_D3DTA_DIFFUSE), HOST_S_OK);
    for (uint32_t st : {HOST_D3DTSS8_MINFILTER, HOST_D3DTSS8_MAGFILTER})
        EXPECT_EQ(dev->SetTextureStageState(0, st, HOST_D3DTEXF_POINT), HOST_S_OK);
    for (uint32_t st : {HOST_D3DTSS8_ADDRESSU, HOST_D3DTSS8_ADDRESSV})
        EXPECT_EQ(dev->SetTextureStageState(0, st, HOST_D3DTADDRESS_CLAMP), HOST_S_OK);
}

TEST_F(FfVertexTest, TexturedLitFoggedBox)
{
    ASSERT_TRUE(MakeDevice(256, 256));
    D3dRef<IHostTexture9> texture;
    texture.p = MakeTexture(256, 256, CodeTexels());
    const Scene s = MainRoadBox();
    Check(s, "box", 0xFF000000u, 2, [&]() {
        ASSERT_EQ(device_->SetTexture(0, texture.get()), HOST_S_OK);
        ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_MODULATE), HOST_S_OK);
        ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_COLORARG1, HOST_D3DTA_TEXTURE), HOST_S_OK);
        ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_COLORARG2, HOST_D3DTA_DIFFUSE), HOST_S_OK);
        for (uint32_t st : {HOST_D3DSAMP_MINFILTER, HOST_D3DSAMP_MAGFILTER})
            ASSERT_EQ(device_->SetSamplerState(0, st, HOST_D3DTEXF_POINT), HOST_S_OK);
        for (uint32_t st : {HOST_D3DSAMP_ADDRESSU, HOST_D3DSAMP_ADDRESSV})
            ASSERT_EQ(device_->SetSamplerState(0, st, HOST_D3DTADDRESS_CLAMP), HOST_S_OK);
    });
    // 32 × 32 grid points: the box covers about a fifth of the target.
    EXPECT_GT(checked_ - checkedBackground_, 150u);
    EXPECT_GT(checkedBackground_, 200u);
}

// The same box through the Direct3D 8 calls the client's Direct3D 8 back
// end makes: SetMaterial, SetLight, LightEnable, SetTransform,
// SetVertexShader(FVF 0x152), stage 0 MODULATE with the filtering and
// addressing as stage states, linear fog; drawn from a vertex buffer whose
// first five vertices are junk, through SetIndices' base vertex.
TEST_F(FfVertexTest, TexturedLitFoggedBoxThroughDirect3D8)
{
    D3dRef<IHostDevice8> dev;
    dev.p = MakeBoxDevice8(HOST_D3DCREATE_PUREDEVICE | HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING);
    ASSERT_TRUE(dev);
    const Scene s = MainRoadBox();
    D3dRef<IHostTexture8> texture;
    texture.p = CodeTexture8(dev.get());
    ASSERT_TRUE(texture);

    constexpr uint32_t kJunk = 5;
    const uint32_t count = uint32_t(s.vertices.size());
    D3dRef<IHostVertexBuffer8> vb;
    ASSERT_EQ(dev->CreateVertexBuffer((kJunk + count) * sizeof(FfVertex), HOST_D3DUSAGE_WRITEONLY, 0,
                                      HOST_D3DPOOL_MANAGED, &vb),
              HOST_S_OK);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), HOST_S_OK);
    std::memset(data, 0x7F, kJunk * sizeof(FfVertex));
    std::memcpy(static_cast<uint8_t*>(data) + kJunk * sizeof(FfVertex), s.vertices.data(), count * sizeof(FfVertex));
    ASSERT_EQ(vb->Unlock(), HOST_S_OK);
    D3dRef<IHostIndexBuffer8> ib;
    ASSERT_EQ(dev->CreateIndexBuffer(count * 2, HOST_D3DUSAGE_WRITEONLY, HOST_D3DFMT_INDEX16, HOST_D3DPOOL_MANAGED,
                                     &ib),
              HOST_S_OK);
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), HOST_S_OK);
    for (uint32_t i = 0; i < count; ++i)
        static_cast<uint16_t*>(data)[i] = uint16_t(i);
    ASSERT_EQ(ib->Unlock(), HOST_S_OK);

    ASSERT_EQ(dev->SetMaterial(&s.material), HOST_S_OK);
    ASSERT_EQ(dev->SetLight(0, &s.lights[0]), HOST_S_OK);
    ASSERT_EQ(dev->LightEnable(0, 1), HOST_S_OK);
    ASSERT_EQ(dev->SetTransform(HOST_D3DTS_WORLD, &s.world[0]), HOST_S_OK);
    ASSERT_EQ(dev->SetTransform(HOST_D3DTS_VIEW, &s.view), HOST_S_OK);
    ASSERT_EQ(dev->SetTransform(HOST_D3DTS_PROJECTION, &s.proj), HOST_S_OK);
    for (const auto& r : s.render) {
        uint32_t value = uint32_t(r.second);
        if (r.first == HOST_D3DRS_FOGSTART || r.first == HOST_D3DRS_FOGEND)
            value = HostGfxFloatBits(float(r.second));
        ASSERT_EQ(dev->SetRenderState(r.first, value), HOST_S_OK);
    }
    ASSERT_EQ(dev->SetRenderState(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE), HOST_S_OK);
    ASSERT_EQ(dev->SetRenderState(HOST_D3DRS_SHADEMODE, HOST_D3DSHADE_FLAT), HOST_S_OK);
    ASSERT_EQ(dev->SetTexture(0, texture.get()), HOST_S_OK);
    ModulateStage8(dev.get());
    ASSERT_EQ(dev->SetVertexShader(HOST_D3DFVF_XYZ | HOST_D3DFVF_NORMAL | HOST_D3DFVF_DIFFUSE | 1u << HOST_D3DFVF_TEXCOUNT_SHIFT),
              HOST_S_OK);
    ASSERT_EQ(dev->SetStreamSource(0, vb.get(), sizeof(FfVertex)), HOST_S_OK);
    ASSERT_EQ(dev->SetIndices(ib.get(), kJunk), HOST_S_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, HOST_D3DCLEAR_TARGET | HOST_D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), HOST_S_OK);
    ASSERT_EQ(dev->BeginScene(), HOST_S_OK);
    ASSERT_EQ(dev->DrawIndexedPrimitive(HOST_D3DPT_TRIANGLELIST, 0, count, 0, count / 3), HOST_S_OK);
    ASSERT_EQ(dev->EndScene(), HOST_S_OK);
    D3dRef<IHostSurface8> bb;
    ASSERT_EQ(dev->GetBackBuffer(0, HOST_D3DBACKBUFFER_TYPE_MONO, &bb), HOST_S_OK);
    Compare(s, ReadSurface(bb.get()), "box through Direct3D 8");
    EXPECT_GT(checked_ - checkedBackground_, 150u);
    EXPECT_GT(checkedBackground_, 200u);
}

// The same box through a Direct3D 8 dialect vs_1_1 program (no dcl) with
// the declaration built from FVF 0x152: the position through W·V·P, one
// directional light and AMBIENT, the texture coordinates passed on and the
// linear fog factor from the camera depth, as constants the program reads;
// the model's sample points hold within ±2 as for the fixed-function path.
TEST_F(FfVertexTest, TexturedLitFoggedBoxThroughDirect3D8Program)
{
    D3dRef<IHostDevice8> dev;
    dev.p = MakeBoxDevice8(HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING);
    ASSERT_TRUE(dev);
    const Scene s = MainRoadBox();
    D3dRef<IHostTexture8> texture;
    texture.p = CodeTexture8(dev.get());
    ASSERT_TRUE(texture);

    const std::vector<std::vector<uint32_t>> program = Assemble({"vs_1_1\n"
                                                                 "m4x4 oPos, v0, c0\n"
                                                                 "m3x3 r0.xyz, v3, c4\n"
                                                                 "dp3 r1.x, r0, c7\n"
                                                                 "max r1.x, r1.x, c8.x\n"
                                                                 "mad oD0, c9, r1.x, c10\n"
                                                                 "mov oT0, v7\n"
                                                                 "dp4 r2.x, v0, c11\n"
                                                                 "mad oFog.x, r2.x, c12.x, c12.y\n"});
    ASSERT_EQ(program.size(), 1u);
    const uint32_t decl[] = {HostD3dVsdStream(0),  HostD3dVsdReg(0, 2), HostD3dVsdReg(3, 2),
                             HostD3dVsdReg(5, 4), HostD3dVsdReg(7, 1), HOST_D3DVSD_END};
    uint32_t handle = 0;
    ASSERT_EQ(dev->CreateVertexShader(decl, program[0].data(), &handle, 0), HOST_S_OK) << HostGfxTestLogText();

    // The constants: W·V·P and WORLD's 3 × 3 as columns (m4x4 and m3x3 take
    // dot products with consecutive registers), the direction towards the
    // light, 0, light × material diffuse, AMBIENT × material ambient with
    // alpha 1, the depth column of W·V, and the fog line.
    auto mul = [](const HostD3dMatrix& a, const HostD3dMatrix& b) {
        HostD3dMatrix r {};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k)
                    r.m[i][j] += a.m[i][k] * b.m[k][j];
        return r;
    };
    const HostD3dMatrix wv = mul(s.world[0], s.view), wvp = mul(wv, s.proj);
    float c[13][4] = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            c[i][j] = wvp.m[j][i];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            c[4 + i][j] = s.world[0].m[j][i];   // VIEW is the identity here
    const HostD3dLight8& l = s.lights[0];
    const float len = std::sqrt(l.direction.x * l.direction.x + l.direction.y * l.direction.y +
                                l.direction.z * l.direction.z);
    c[7][0] = -l.direction.x / len;
    c[7][1] = -l.direction.y / len;
    c[7][2] = -l.direction.z / len;
    c[9][0] = l.diffuse.r * s.material.diffuse.r;
    c[9][1] = l.diffuse.g * s.material.diffuse.g;
    c[9][2] = l.diffuse.b * s.material.diffuse.b;
    float ambient[4];
    HostGfxArgbFloats(0x303030, ambient);
    c[10][0] = ambient[0] * s.material.ambient.r;
    c[10][1] = ambient[1] * s.material.ambient.g;
    c[10][2] = ambient[2] * s.material.ambient.b;
    c[10][3] = 1;
    for (int j = 0; j < 4; ++j)
        c[11][j] = wv.m[j][2];
    c[12][0] = -1.0f / (12.0f - 3.0f);
    c[12][1] = 12.0f / (12.0f - 3.0f);
    ASSERT_EQ(dev->SetVertexShaderConstant(0, c, 13), HOST_S_OK);

    ASSERT_EQ(dev->SetRenderState(HOST_D3DRS_FOGENABLE, 1), HOST_S_OK);
    ASSERT_EQ(dev->SetRenderState(HOST_D3DRS_FOGCOLOR, 0xFF8090A0u), HOST_S_OK);
    ASSERT_EQ(dev->SetRenderState(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE), HOST_S_OK);
    ASSERT_EQ(dev->SetRenderState(HOST_D3DRS_SHADEMODE, HOST_D3DSHADE_FLAT), HOST_S_OK);
    ASSERT_EQ(dev->SetTexture(0, texture.get()), HOST_S_OK);
    ModulateStage8(dev.get());
    ASSERT_EQ(dev->SetVertexShader(handle), HOST_S_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, HOST_D3DCLEAR_TARGET | HOST_D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), HOST_S_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, uint32_t(s.vertices.size() / 3), s.vertices.data(),
                                   sizeof(FfVertex)),
              HOST_S_OK);
    D3dRef<IHostSurface8> bb;
    ASSERT_EQ(dev->GetBackBuffer(0, HOST_D3DBACKBUFFER_TYPE_MONO, &bb), HOST_S_OK);
    Compare(s, ReadSurface(bb.get()), "box through a Direct3D 8 program");
    EXPECT_GT(checked_ - checkedBackground_, 150u);
    EXPECT_GT(checkedBackground_, 200u);
}

// 100 draws alternating two light set-ups compile two programs; changing
// only light colours, positions or matrices compiles none.
TEST_F(FfVertexTest, ProgramCacheUnderChangingValues)
{
    ASSERT_TRUE(MakeDevice(32, 32));
    Scene s;
    s.Triangle(0, 0, 5, 0, 0, -1, 0xFFFFFFFFu);
    D3dRef<IHostVertexDeclaration9> decl;
    ASSERT_EQ(device_->CreateVertexDeclaration(kElements, &decl), HOST_S_OK);
    ASSERT_EQ(device_->SetVertexDeclaration(decl.get()), HOST_S_OK);
    const HostD3dLight8 a = Directional(0, 0, 1, 1, 1, 1);
    const HostD3dLight8 b = Point(0, 0, 0, 1, 1, 1, 10, 0.1f);
    auto draw = [&]() {
        ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 1, s.vertices.data(), sizeof(FfVertex)),
                  HOST_S_OK);
    };
    ASSERT_EQ(device_->LightEnable(0, 1), HOST_S_OK);
    const HostGfxGlCounters before = HostGfxTestGlCounters();
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(device_->SetLight(0, i % 2 ? &b : &a), HOST_S_OK);
        draw();
    }
    // The directional-light and the point-light programs, each compiled
    // (vertex and fragment shader) and linked once.
    const HostGfxGlCounters alternating = HostGfxTestGlCounters();
    EXPECT_EQ(alternating.links, before.links + 2);
    EXPECT_EQ(alternating.programMisses, before.programMisses + 2);
    EXPECT_LE(alternating.compiles, before.compiles + 4);
    const uint64_t after = alternating.links;
    for (int i = 0; i < 10; ++i) {
        HostD3dLight8 c = b;
        c.diffuse.r = 0.1f * float(i);
        c.position.x = float(i);
        ASSERT_EQ(device_->SetLight(0, &c), HOST_S_OK);
        const HostD3dMatrix m = Translate(float(i), 0, 0);
        ASSERT_EQ(device_->SetTransform(HOST_D3DTS_WORLD, &m), HOST_S_OK);
        ASSERT_EQ(device_->SetTransform(HOST_D3DTS_VIEW, &m), HOST_S_OK);
        draw();
    }
    EXPECT_EQ(HostGfxTestGlCounters().links, after);
    EXPECT_EQ(HostGfxTestGlCounters().compiles, alternating.compiles);
}
