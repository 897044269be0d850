// The fixed-function vertex side for untransformed vertices, checked at
// sample points against light_model.py (the public equations): transforms,
// lighting, unlit colours and material sources, vertex fog, texture
// coordinate generation and transforms, vertex blending, world-space clip
// planes, and the program cache under changing values.
#include "Host/Gfx/HostGfxState.h"
#include "Host/Gfx/Tests/HostD3d9TestSupport.h"

#include "TestSupport/KvTest.h"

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
    float weight;
};

const HostD3dVertexElement9 kElements[] = {
    {0, 0, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_POSITION, 0},
    {0, 12, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_NORMAL, 0},
    {0, 24, HOST_D3DDECLTYPE_D3DCOLOR, 0, HOST_D3DDECLUSAGE_COLOR, 0},
    {0, 28, HOST_D3DDECLTYPE_FLOAT2, 0, HOST_D3DDECLUSAGE_TEXCOORD, 0},
    {0, 36, HOST_D3DDECLTYPE_UBYTE4, 0, HOST_D3DDECLUSAGE_BLENDINDICES, 0},
    {0, 40, HOST_D3DDECLTYPE_FLOAT1, 0, HOST_D3DDECLUSAGE_BLENDWEIGHT, 0},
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
    HostD3dMatrix world[4] = {Identity(), Identity(), Identity(), Identity()};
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
    bool occlusion = false;
    float weight = 0;         // BLENDWEIGHT of the triangles made next   // the model finds the nearest triangle at each point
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
                  uint8_t index = 0, float u = 0, float v = 0)
    {
        const uint8_t i = index;
        vertices.push_back({x, y, z, nx, ny, nz, color, u, v, {i, 0, 0, 0}, weight});
        vertices.push_back({x, y + a, z, nx, ny, nz, color, u, v + a, {i, 0, 0, 0}, weight});
        vertices.push_back({x + a, y, z, nx, ny, nz, color, u + a, v, {i, 0, 0, 0}, weight});
    }
    std::string ToJson(uint32_t background) const
    {
        std::ostringstream o;
        o.precision(9);
        o << "{\"occlusion\":" << (occlusion ? "true" : "false") << ",\"width\":" << size << ",\"height\":" << size << ",\"background\":" << background;
        o << ",\"world\":[" << Json(world[0]) << "," << Json(world[1]) << "," << Json(world[2]) << ","
          << Json(world[3]) << "]";
        o << ",\"view\":" << Json(view) << ",\"proj\":" << Json(proj);
        o << ",\"render\":{";
        for (size_t i = 0; i < model.size(); ++i)
            o << (i ? "," : "") << "\"" << model[i].first << "\":" << model[i].second;
        o << "},\"material\":{\"diffuse\":" << Json(material.diffuse) << ",\"ambient\":" << Json(material.ambient)
          << ",\"specular\":" << Json(material.specular) << ",\"emissive\":" << Json(material.emissive) << "}";
        o << ",\"lights\":[";
        for (size_t i = 0; i < lights.size(); ++i) {
            const HostD3dLight8& l = lights[i];
            o << (i ? "," : "") << "{\"type\":" << l.type << ",\"diffuse\":" << Json(l.diffuse)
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
            o << "],\"n\":" << Json3(f.nx, f.ny, f.nz) << ",\"index\":" << int(f.index[0])
              << ",\"weight\":" << f.weight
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
    // sample points (±tol per channel); returns how many differed.
    void Check(const Scene& s, const std::string& what, uint32_t background = 0xFF000000u, int tol = 2,
               const std::function<void()>& extra = nullptr)
    {
        if (device_ == nullptr) {
            ASSERT_TRUE(MakeDevice(s.size, s.size));
        }
        D3dRef<IHostVertexDeclaration9> decl;
        ASSERT_EQ(device_->CreateVertexDeclaration(s.diffuse ? kElements : kNoDiffuse, &decl), HOST_S_OK);
        ASSERT_EQ(device_->SetVertexDeclaration(decl.get()), HOST_S_OK);
        for (uint32_t i = 0; i < 4; ++i)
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
        const std::vector<uint8_t> px = ReadBack();
        std::istringstream lines(KvRunPython("import sys\nsys.path.insert(0, '" KV_SOURCE_DIR "/Host/Gfx/Tests')\n"
                                             "import light_model\nlight_model.main()\n",
                                             s.ToJson(background)));
        uint32_t x = 0, y = 0, checked = 0;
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
        }
        EXPECT_EQ(checked, s.vertices.size() / 3) << what << ": the model answered " << checked << " points";
    }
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
            box.push_back({v[k][0], v[k][1], v[k][2], 0, 0, -1, color, 0, 0, {0, 0, 0, 0}, 0});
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
// (i, j, 0), point sampled and clamped: pass-through, CAMERASPACEPOSITION
// and CAMERASPACENORMAL through a TEXTURE0 matrix; a translation in the
// third row moves 2-D coordinates, one in the fourth does not; COUNT2 with
// a scale halves them.
TEST_F(FfVertexTest, TextureCoordinates)
{
    ASSERT_TRUE(MakeDevice(128, 128));
    std::vector<uint32_t> texels(256 * 256);
    for (uint32_t j = 0; j < 256; ++j)
        for (uint32_t i = 0; i < 256; ++i)
            texels[j * 256 + i] = 0xFF000000u | i << 16 | j << 8;
    D3dRef<IHostTexture9> texture;
    texture.p = MakeTexture(256, 256, texels);
    ASSERT_EQ(device_->SetTexture(0, texture.get()), HOST_S_OK);
    auto setup = [&](uint32_t tci, uint32_t flags, const HostD3dMatrix& m) {
        return [&, tci, flags, m]() {
            ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG1), HOST_S_OK);
            ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_COLORARG1, HOST_D3DTA_TEXTURE), HOST_S_OK);
            ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_TEXCOORDINDEX, tci), HOST_S_OK);
            ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_TEXTURETRANSFORMFLAGS, flags), HOST_S_OK);
            for (uint32_t st : {HOST_D3DSAMP_MINFILTER, HOST_D3DSAMP_MAGFILTER})
                ASSERT_EQ(device_->SetSamplerState(0, st, HOST_D3DTEXF_POINT), HOST_S_OK);
            for (uint32_t st : {HOST_D3DSAMP_ADDRESSU, HOST_D3DSAMP_ADDRESSV})
                ASSERT_EQ(device_->SetSamplerState(0, st, HOST_D3DTADDRESS_CLAMP), HOST_S_OK);
            ASSERT_EQ(device_->SetTransform(HOST_D3DTS_TEXTURE0, &m), HOST_S_OK);
        };
    };
    struct Case {
        const char* what;
        uint32_t gen;
        uint32_t flags;
        HostD3dMatrix m;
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
    const Case cases[] = {
        {"pass-through", 0, 0, Identity()},
        {"third row moves (u, v)", 0, HOST_D3DTTFF_COUNT2, third},
        {"fourth row does not", 0, HOST_D3DTTFF_COUNT2, fourth},
        {"COUNT2 with a scale halves", 0, HOST_D3DTTFF_COUNT2, Scale(0.5f)},
        {"CAMERASPACEPOSITION", 2, HOST_D3DTTFF_COUNT3, position},
        {"CAMERASPACENORMAL", 1, HOST_D3DTTFF_COUNT3, normal},
    };
    for (const Case& c : cases) {
        Scene s;
        s.Set(HOST_D3DRS_LIGHTING, 0, "lighting");
        std::ostringstream t;
        t << "{\"gen\":" << c.gen << ",\"flags\":" << c.flags << ",\"matrix\":" << Json(c.m) << "}";
        s.texture = t.str();
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) {
                const float x = -1.2f + 0.4f * float(i), y = -1.2f + 0.4f * float(j);
                const float nx = 0.3f * float(i - 3) / 3.0f, ny = 0.3f * float(j - 3) / 3.0f;
                s.Triangle(x, y, 4, nx, ny, -1, 0xFFFFFFFFu, 0.1f, 0, 0.1f + 0.13f * float(i),
                           0.1f + 0.13f * float(j));
            }
        Check(s, c.what, 0xFF000000u, 2, setup(c.gen << 16, c.flags, c.m));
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
    s.Triangle(-0.2f, -0.2f, 5, 0, 0, -1, 0xFFFF0000u, 0.3f, 3);
    s.Triangle(-0.2f, -0.2f, 5, 0, 0, -1, 0xFF00FF00u, 0.3f, 1);
    s.Triangle(-0.2f, -0.2f, 5, 0, 0, -1, 0xFF0000FFu, 0.3f, 0);
    Check(s, "indexed blending");
}

// VERTEXBLEND 1WEIGHTS: the position is w · WORLD(0) + (1 − w) · WORLD(1).
TEST_F(FfVertexTest, WeightedBlending)
{
    Scene s;
    s.Set(HOST_D3DRS_LIGHTING, 0, "lighting");
    s.Set(HOST_D3DRS_VERTEXBLEND, HOST_D3DVBF_1WEIGHTS, "vertexBlend");
    s.world[0] = Translate(-0.6f, 0, 0);
    s.world[1] = Translate(0.6f, 0.4f, 0);
    const float weights[] = {0.0f, 0.25f, 0.5f, 1.0f};
    float y = -0.8f;
    for (const float w : weights) {
        s.weight = w;
        s.Triangle(-0.2f, y, 5, 0, 0, -1, 0xFF40C080u, 0.25f);
        y += 0.35f;
    }
    Check(s, "one weight");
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
    draw();   // the first program
    const uint64_t links = HostGfxTestGlCounters().links;
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(device_->SetLight(0, i % 2 ? &b : &a), HOST_S_OK);
        draw();
    }
    EXPECT_EQ(HostGfxTestGlCounters().links, links + 1);   // the point-light program
    const uint64_t after = HostGfxTestGlCounters().links;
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
}
