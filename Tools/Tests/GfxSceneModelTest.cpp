// The numpy model of the reference scene (Tests/gfxscene_pixels.py) against
// the same scene drawn straight through the Host's Direct3D 9 fixed-function
// pipeline: the builders' box and disc (vertex tables as the geometry
// builders define them), the two lights as the back ends set them
// (attenuation 0, 32 / range, 0; ambient on the directional light), material
// diffuse and ambient 1, the texture modulated by the lit colour, the quad's
// texture blended by its alpha, a camera of the scene's eye, target and
// diagonal field of view. The model's sample
// points must match within 3 units: so the model's camera, pixel centres,
// lighting and texture sampling are those of Direct3D as the Host draws it,
// before it serves as the oracle of the back ends' frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport/KvTest.h"
#include "Tools/GfxScene/GfxScene.h"
#include "Tools/Tests/GfxSceneHostTest.h"

using namespace gfxscene;
using namespace gfxtest;

namespace {

struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};

using Vec = std::array<float, 3>;
Vec Cross(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec Unit(const Vec& a)
{
    const float l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return {a[0] / l, a[1] / l, a[2] / l};
}
float Dot(const Vec& a, const Vec& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The builders' box: caps fanned from their centres, the sides wrapping the
// band v = 0.25 .. 0.75; drawn as a list of its 16 triangles.
std::vector<Vertex> Box()
{
    const float nx = kBoxMin[0], ny = kBoxMin[1], nz = kBoxMin[2], px = kBoxMax[0], py = kBoxMax[1], pz = kBoxMax[2];
    const float cx = (nx + px) / 2, cy = (ny + py) / 2;
    const Vertex v[26] = {
        {cx, cy, nz, 0, 0, -1, 0, 0},         {nx, ny, nz, 0, 0, -1, 0, .25f},     {px, ny, nz, 0, 0, -1, .25f, .25f},
        {px, py, nz, 0, 0, -1, .5f, .25f},    {nx, py, nz, 0, 0, -1, .75f, .25f},  {cx, cy, pz, 0, 0, 1, 0, 1},
        {nx, ny, pz, 0, 0, 1, 0, .75f},       {px, ny, pz, 0, 0, 1, .25f, .75f},   {px, py, pz, 0, 0, 1, .5f, .75f},
        {nx, py, pz, 0, 0, 1, .75f, .75f},    {nx, ny, nz, 0, -1, 0, 0, .25f},     {px, ny, nz, 0, -1, 0, .25f, .25f},
        {nx, ny, pz, 0, -1, 0, 0, .75f},      {px, ny, pz, 0, -1, 0, .25f, .75f},  {px, ny, nz, 1, 0, 0, .25f, .25f},
        {px, py, nz, 1, 0, 0, .5f, .25f},     {px, ny, pz, 1, 0, 0, .25f, .75f},   {px, py, pz, 1, 0, 0, .5f, .75f},
        {px, py, nz, 0, 1, 0, .5f, .25f},     {nx, py, nz, 0, 1, 0, .75f, .25f},   {px, py, pz, 0, 1, 0, .5f, .75f},
        {nx, py, pz, 0, 1, 0, .75f, .75f},    {nx, py, nz, -1, 0, 0, .75f, .25f},  {nx, ny, nz, -1, 0, 0, 1, .25f},
        {nx, py, pz, -1, 0, 0, .75f, .75f},   {nx, ny, pz, -1, 0, 0, 1, .75f}};
    const uint16_t indices[48] = {0,  2,  1,  0,  3,  2,  0,  4,  3,  0,  1,  4,  5,  6,  7,  5,
                                  7,  8,  5,  8,  9,  5,  9,  6,  10, 11, 12, 12, 11, 13, 14, 15,
                                  16, 16, 15, 17, 18, 19, 20, 20, 19, 21, 22, 23, 24, 24, 23, 25};
    std::vector<Vertex> list;
    for (uint16_t i : indices)
        list.push_back(v[i]);
    return list;
}

// The disc, built facing down at the origin, turned to face -y and moved to
// its centre, as the scene places it.
std::vector<Vertex> Disc()
{
    std::vector<Vertex> v = {{kDiscCentre[0], kDiscCentre[1], kDiscCentre[2], 0, -1, 0, .5f, .5f}};
    const float step = 6.2831855f / float(kDiscSegments);
    float a = 0;
    for (uint32_t i = 0; i < kDiscSegments; ++i, a += step)
        v.push_back({kDiscCentre[0] + kDiscRadius * std::cos(a), kDiscCentre[1], kDiscCentre[2] - kDiscRadius * std::sin(a),
                     0, -1, 0, .5f, .5f});
    std::vector<Vertex> list;
    for (uint32_t k = 0; k < kDiscSegments; ++k)
        for (uint32_t i : {0u, (k + 1) % kDiscSegments + 1, k + 1})
            list.push_back(v[i]);
    return list;
}

TEST(GfxSceneModel, MatchesTheHostsFixedFunctionPipeline)
{
    IHostDirect3D9* d3d = nullptr;
    IHostDevice9* dev = MakeDevice(&d3d, true);
    ASSERT_NE(dev, nullptr);

    // The camera as the engine's look-at makes it (r = up x f, u = f x r;
    // view space x right, y up, z forward); the window of the diagonal field
    // of view shaped like the back buffer.
    const Vec eye = {kEye[0], kEye[1], kEye[2]};
    const Vec f = Unit({kTarget[0] - eye[0], kTarget[1] - eye[1], kTarget[2] - eye[2]});
    const Vec r = Unit(Cross({0, 0, 1}, f));
    const Vec u = Cross(f, r);
    const float aspect = float(kWidth) / float(kHeight);
    const float t = std::tan(kFieldOfView / 2) / std::sqrt(aspect * aspect + 1);
    HostD3dMatrix view{}, projection{}, identity{};
    for (int i = 0; i < 3; ++i) {
        view.m[i][0] = r[size_t(i)];
        view.m[i][1] = u[size_t(i)];
        view.m[i][2] = f[size_t(i)];
    }
    view.m[3][0] = -Dot(r, eye);
    view.m[3][1] = -Dot(u, eye);
    view.m[3][2] = -Dot(f, eye);
    view.m[3][3] = 1;
    const float nearZ = 0.1f, q = kFar / (kFar - nearZ);
    projection.m[0][0] = 1 / (aspect * t);
    projection.m[1][1] = 1 / t;
    projection.m[2][2] = q;
    projection.m[2][3] = 1;
    projection.m[3][2] = -nearZ * q;
    for (int i = 0; i < 4; ++i)
        identity.m[i][i] = 1;
    dev->SetTransform(HOST_D3DTS_VIEW, &view);
    dev->SetTransform(HOST_D3DTS_PROJECTION, &projection);
    dev->SetTransform(HOST_D3DTS_WORLD, &identity);

    // The lights as the back ends make them from the light records.
    auto colour = [](uint32_t argb) {
        return HostD3dColorValue{float((argb >> 16) & 255) / 255, float((argb >> 8) & 255) / 255,
                                 float(argb & 255) / 255, 1};
    };
    HostD3dLight8 sun{};
    sun.type = HOST_D3DLIGHT_DIRECTIONAL;
    sun.diffuse = colour(kSunColour);
    sun.ambient = colour(kAmbientColour);
    const Vec direction = Unit({kSunDirection[0], kSunDirection[1], kSunDirection[2]});
    sun.direction = {direction[0], direction[1], direction[2]};
    sun.range = 1e19f;
    sun.attenuation0 = 1;
    HostD3dLight8 lamp{};
    lamp.type = HOST_D3DLIGHT_POINT;
    lamp.diffuse = colour(kLampColour);
    lamp.position = {kLampPosition[0], kLampPosition[1], kLampPosition[2]};
    lamp.range = kLampRange;
    lamp.attenuation1 = 32 / kLampRange;
    dev->SetLight(0, &sun);
    dev->SetLight(1, &lamp);
    dev->LightEnable(0, 1);
    dev->LightEnable(1, 1);
    HostD3dMaterial material{};
    material.diffuse = {1, 1, 1, 1};
    material.ambient = {1, 1, 1, 1};
    dev->SetMaterial(&material);

    IHostTexture9* boxTexture = Texture(dev, kTextureSize, kTextureSize, GfxSceneTexel);
    IHostTexture9* discTexture = Texture(dev, 1, 1, [](uint32_t, uint32_t) { return kDiscColour; });
    ASSERT_NE(boxTexture, nullptr);
    ASSERT_NE(discTexture, nullptr);
    dev->Clear(0, nullptr, HOST_D3DCLEAR_TARGET | HOST_D3DCLEAR_ZBUFFER, kClearColour, 1.0f, 0);
    dev->BeginScene();
    dev->SetRenderState(HOST_D3DRS_LIGHTING, 1);
    // Counter-clockwise faces culled, as the materials ask (definition flag
    // 0x4): the builders' outward faces are the ones left.
    dev->SetRenderState(HOST_D3DRS_CULLMODE, HOST_D3DCULL_CCW);
    dev->SetFVF(HOST_D3DFVF_XYZ | HOST_D3DFVF_NORMAL | (1u << HOST_D3DFVF_TEXCOUNT_SHIFT));
    dev->SetSamplerState(0, HOST_D3DSAMP_MINFILTER, HOST_D3DTEXF_LINEAR);
    dev->SetSamplerState(0, HOST_D3DSAMP_MAGFILTER, HOST_D3DTEXF_LINEAR);
    dev->SetTextureStageState(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_MODULATE);
    const std::vector<Vertex> box = Box(), disc = Disc();
    dev->SetTexture(0, boxTexture);
    dev->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, uint32_t(box.size() / 3), box.data(), sizeof(Vertex));
    dev->SetTexture(0, discTexture);
    dev->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, uint32_t(disc.size() / 3), disc.data(), sizeof(Vertex));
    // The translucent quad: unlit, its texture's colour and alpha blended
    // over what is behind it, without writing depth.
    IHostTexture9* quadTexture = Texture(dev, 1, 1, [](uint32_t, uint32_t) { return kQuadColour; });
    ASSERT_NE(quadTexture, nullptr);
    const float x0 = kQuadRect[0], z0 = kQuadRect[1], x1 = kQuadRect[2], z1 = kQuadRect[3];
    // The dynamic vertex set's triangles (0, 1, 2) and (0, 2, 3).
    const Vertex quad[6] = {{x0, kQuadY, z0, 0, -1, 0, 0, 1}, {x1, kQuadY, z0, 0, -1, 0, 1, 1},
                            {x1, kQuadY, z1, 0, -1, 0, 1, 0}, {x0, kQuadY, z0, 0, -1, 0, 0, 1},
                            {x1, kQuadY, z1, 0, -1, 0, 1, 0}, {x0, kQuadY, z1, 0, -1, 0, 0, 0}};
    dev->SetRenderState(HOST_D3DRS_LIGHTING, 0);
    dev->SetRenderState(HOST_D3DRS_ZWRITEENABLE, 0);
    dev->SetRenderState(HOST_D3DRS_ALPHABLENDENABLE, 1);
    dev->SetRenderState(HOST_D3DRS_SRCBLEND, HOST_D3DBLEND_SRCALPHA);
    dev->SetRenderState(HOST_D3DRS_DESTBLEND, HOST_D3DBLEND_INVSRCALPHA);
    dev->SetTextureStageState(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, HOST_D3DTSS_ALPHAOP, HOST_D3DTOP_SELECTARG1);
    dev->SetTexture(0, quadTexture);
    dev->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 2, quad, sizeof(Vertex));
    dev->EndScene();

    IHostSurface9* back = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, 0, 0, &back), HOST_S_OK);
    const std::string png = TempPath("gfxscene-host");
    EXPECT_TRUE(SaveBackBuffer(dev, back, png));
    for (IHostUnknown* object :
         std::initializer_list<IHostUnknown*>{back, boxTexture, discTexture, quadTexture, dev, d3d})
        object->Release();
    EXPECT_EQ(HostGfxTestStrictErrors(), std::vector<std::string>{});

    const std::string out = KvRunPython(CompareScript("gp.quantise(gp.Scene(256, 192, text=False).image())",
                                                      "gp.Scene(256, 192, text=False).stable()"),
                                        "- " + png + "\n");
    std::filesystem::remove(png);
    ExpectNoDifference(out, 20000);
}

}   // namespace
