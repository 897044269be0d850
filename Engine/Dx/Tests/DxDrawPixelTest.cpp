// Pictures of the Direct3D 8 draw batch on the headless Host at 256 x 256:
// a box under a look-at camera, lit by one directional light and ambient
// through the fixed-function pipeline and through the generated vertex
// shader, unlit with per-face vertex colours, and with an additive second
// pass through a material's vertex program under ZFUNC EQUAL. numpy gives
// the silhouette (corners projected) and the colours (Lambert) at sample
// pixels away from the edges.
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Base/platform/OsInput.h"
#include "Engine/Dx/DxDraw.h"
#include "Engine/Dx/DxShad.h"
#include "Engine/Dx/Tests/DxShadFixture.h"
#include "Engine/Dx/Tests/DxShadTestUtil.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Dx9/Tests/Dx9BufferSource.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrView.h"
#include "Host/Gfx/HostGfxTest.h"
#include "TestSupport/KvTest.h"

using namespace dxtest;
using dx9test::GeometrySource;

namespace {

constexpr uint32_t kSize = 256;
constexpr uint32_t kSkinnedFormat = GR_FVF_POSITION | GR_FVF_MATRIX_INDEX | GR_FVF_NORMAL | GR_FVF_DIFFUSE;

const float kNormals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
const uint32_t kFaceColours[6] = {0xFFC02010, 0xFF20C010, 0xFF1020C0, 0xFFC0C020, 0xFF20C0C0, 0xFFC020C0};

GrMatrix4 LookAt(const float eye[3], const float at[3], const float up[3])
{
    auto norm = [](float v[3]) {
        const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 3; ++i)
            v[i] /= l;
    };
    auto cross = [](const float a[3], const float b[3], float out[3]) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    float z[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
    norm(z);
    float x[3], y[3];
    cross(up, z, x);
    norm(x);
    cross(z, x, y);
    GrMatrix4 m{};
    for (int i = 0; i < 3; ++i) {
        m.m[i][0] = x[i];
        m.m[i][1] = y[i];
        m.m[i][2] = z[i];
    }
    m.m[3][0] = -(x[0] * eye[0] + x[1] * eye[1] + x[2] * eye[2]);
    m.m[3][1] = -(y[0] * eye[0] + y[1] * eye[1] + y[2] * eye[2]);
    m.m[3][2] = -(z[0] * eye[0] + z[1] * eye[1] + z[2] * eye[2]);
    m.m[3][3] = 1.0f;
    return m;
}

GrMatrix4 Perspective(float fovY, float aspect, float n, float f)
{
    GrMatrix4 m{};
    const float ys = 1.0f / std::tan(fovY / 2);
    m.m[0][0] = ys / aspect;
    m.m[1][1] = ys;
    m.m[2][2] = f / (f - n);
    m.m[2][3] = 1.0f;
    m.m[3][2] = -n * f / (f - n);
    return m;
}

// The expected colour of sample pixels (r, g, b 0..255; -1: background),
// as "x y r g b" lines.
const char* kOracle = R"(
import sys, numpy as np
v = np.array(sys.stdin.read().split(), dtype=np.float64)
V = v[0:16].reshape(4, 4); P = v[16:32].reshape(4, 4); eye = v[32:35]
d = v[35:38]; dif = v[38:41]; amb = v[41:44]; W = int(v[44]); H = int(v[45]); lit = int(v[46])
fc = v[47:65].reshape(6, 3); add = v[65:68]; mul = v[68:71]
normals = np.array([(1,0,0),(-1,0,0),(0,1,0),(0,-1,0),(0,0,1),(0,0,-1)], dtype=np.float64)
faces = []
for i, n in enumerate(normals):
    if np.dot(n, eye - n) <= 0:
        continue
    a = np.argmax(np.abs(n)); others = [k for k in range(3) if k != a]
    pts = []
    for s0 in (-1, 1):
        for s1 in (-1, 1):
            p = np.zeros(3); p[a] = n[a]; p[others[0]] = s0; p[others[1]] = s1
            h = np.append(p, 1.0) @ V @ P
            ndc = h[:3] / h[3]
            pts.append(((ndc[0] + 1) / 2 * W, (1 - ndc[1]) / 2 * H))
    pts = np.array(pts); c = pts.mean(axis=0)
    pts = pts[np.argsort(np.arctan2(pts[:, 1] - c[1], pts[:, 0] - c[0]))]
    colour = np.clip(amb + dif * max(0.0, np.dot(n, -d)), 0, 1) if lit else fc[i]
    faces.append((pts, np.clip(colour * mul + add, 0, 1) * 255))
def inside(pts, x, y):
    # the smallest signed distance to the edges (positive inside)
    best = 1e9
    for k in range(len(pts)):
        a = pts[k]; b = pts[(k + 1) % len(pts)]
        e = b - a
        dist = (e[0] * (y - a[1]) - e[1] * (x - a[0])) / np.hypot(e[0], e[1])
        best = min(best, dist)
    return best
out = []
for y in range(1, H, 5):
    for x in range(1, W, 5):
        px, py = x + 0.5, y + 0.5
        ds = [(inside(p, px, py), col) for p, col in faces]
        hit = [col for dist, col in ds if dist >= 2.5]
        if hit:
            out.append('%d %d %.3f %.3f %.3f' % (x, y, hit[0][0], hit[0][1], hit[0][2]))
        elif all(dist <= -2.5 for dist, col in ds):
            out.append('%d %d -1 -1 -1' % (x, y))
print('\n'.join(out))
)";

// The oracle's input: camera, light, whether the faces are lit, the face
// colours of an unlit box, and a colour added and one multiplied.
std::string OracleInput(const GrMatrix4& view, const GrMatrix4& projection, const float eye[3], const float light[3],
                        const float diffuse[3], const float ambient[3], bool lit, const uint32_t faceColours[6],
                        uint32_t add, uint32_t mul)
{
    std::ostringstream in;
    in.precision(9);
    for (const GrMatrix4* m : {&view, &projection})
        for (int i = 0; i < 16; ++i)
            in << (&m->m[0][0])[i] << ' ';
    for (const float* v : {eye, light, diffuse, ambient})
        for (int i = 0; i < 3; ++i)
            in << v[i] << ' ';
    in << kSize << ' ' << kSize << ' ' << (lit ? 1 : 0) << ' ';
    for (int f = 0; f < 6; ++f) {
        const uint32_t c = faceColours[f];
        in << ((c >> 16) & 0xFF) / 255.0 << ' ' << ((c >> 8) & 0xFF) / 255.0 << ' ' << (c & 0xFF) / 255.0 << ' ';
    }
    for (uint32_t v : {add, mul})
        for (int shift : {16, 8, 0})
            in << ((v >> shift) & 0xFF) / 255.0 << ' ';
    return in.str();
}

// The picture against numpy's samples (within 3 units); the number of
// samples on the box.
uint32_t CheckAgainstOracle(const std::vector<uint8_t>& rgba, const std::string& input)
{
    std::istringstream out(KvRunPython(kOracle, input));
    uint32_t faces = 0, background = 0, failures = 0;
    int x = 0, y = 0;
    float r = 0, g = 0, b = 0;
    while (out >> x >> y >> r >> g >> b) {
        const uint8_t* p = &rgba[(size_t(y) * kSize + size_t(x)) * 4];
        const float want[3] = {r < 0 ? 0 : r, g < 0 ? 0 : g, b < 0 ? 0 : b};
        bool ok = true;
        for (int k = 0; k < 3; ++k)
            ok &= std::fabs(float(p[k]) - want[k]) <= 3.0f;
        if (!ok && ++failures <= 5)
            ADD_FAILURE() << "(" << x << ", " << y << ") has " << int(p[0]) << ' ' << int(p[1]) << ' ' << int(p[2])
                          << ", numpy " << want[0] << ' ' << want[1] << ' ' << want[2];
        (r < 0 ? background : faces) += 1;
    }
    EXPECT_EQ(failures, 0u);
    EXPECT_GT(background, 100u);
    return faces;
}

class DxDrawPixelTest : public DxMaterialDeviceTest {
protected:
    DxDrawPixelTest()
    {
        width_ = kSize;
        height_ = kSize;
    }
    void SetUp() override
    {
        DxMaterialDeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        geometry_.Install(g_dxServices);
        // Processor skinning over an identity bone: the vertices arrive in
        // world space, so both paths draw with the identity world.
        dev_->adapter.compatFlags |= 0x10000;
        geometry_.transforms.push_back(GrMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0});
        geometry_.depthRows.push_back({0, 0, 1, 0});
        AddBox(1, true);
        AddBox(2, false);
        AddBox(4, false, true);
        const float at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        view_ = LookAt(eye_, at, up);
        projection_ = Perspective(0.9f, 1.0f, 0.5f, 50.0f);
        Current() = this;
        g_dxServices.viewGetDeviceMatrices = [](uint32_t, GrMatrix4* view, GrMatrix4* projection, Vec3* eye) {
            *view = Current()->view_;
            *projection = Current()->projection_;
            *eye = {Current()->eye_[0], Current()->eye_[1], Current()->eye_[2]};
        };
        g_dxServices.collageGetTextureIds = [](uint32_t, uint32_t* count, const uint32_t** ids) {
            *count = 0;
            *ids = nullptr;
        };
        g_dxServices.modelGetDeviceTransforms = [](uint32_t, uint32_t, uint32_t* count, const GrMatrix4** m) {
            static GrMatrix4 identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
            *count = 1;
            *m = &identity;
        };
        // One directional light and its ambient, in slot 0.
        DdiSetLight light{};
        light.head = {sizeof light, DDI_OP_SET_LIGHT};
        light.kind = 0;
        const float len = std::sqrt(lightDir_[0] * lightDir_[0] + lightDir_[1] * lightDir_[1] +
                                    lightDir_[2] * lightDir_[2]);
        for (int i = 0; i < 3; ++i) {
            lightDir_[i] /= len;
            light.vector[i] = lightDir_[i];
            light.colour[2 - i] = diffuse_[i];   // blue, green, red
            light.ambient[2 - i] = ambient_[i];
        }
        ASSERT_EQ(DxLightSet(dev_, &light), uint32_t(DDI_OK));
    }
    void TearDown() override
    {
        geometry_.Remove();
        Current() = nullptr;
        DxMaterialDeviceTest::TearDown();
    }
    static DxDrawPixelTest*& Current()
    {
        static DxDrawPixelTest* current = nullptr;
        return current;
    }
    // The box [-1, 1]^3: per face 4 vertices (position, bone 0, normal and,
    // with colours, the face's colour) and 2 triangles.
    void AddBox(uint32_t id, bool colours, bool uv = false)
    {
        dx9test::SourceGeoset g;
        g.format = (colours ? kSkinnedFormat : kSkinnedFormat & ~GR_FVF_DIFFUSE) | (uv ? uint32_t(GR_FVF_TEX0) : 0u);
        ASSERT_EQ(GrFvfGetStoredVertexSize(g.format), (colours ? 32u : 28u) + (uv ? 8u : 0u));
        dx9test::SourceList list;
        for (uint32_t f = 0; f < 6; ++f) {
            const float* n = kNormals[f];
            const int a = n[0] != 0 ? 0 : n[1] != 0 ? 1 : 2;
            const int o0 = (a + 1) % 3, o1 = (a + 2) % 3;
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& c : corners) {
                float p[3];
                p[a] = n[a];
                p[o0] = c[0];
                p[o1] = c[1];
                const uint32_t bone = 0;
                const uint8_t* parts[] = {reinterpret_cast<const uint8_t*>(p), reinterpret_cast<const uint8_t*>(&bone),
                                          reinterpret_cast<const uint8_t*>(n),
                                          reinterpret_cast<const uint8_t*>(&kFaceColours[f])};
                const size_t sizes[] = {12, 4, 12, 4};
                for (int k = 0; k < (colours ? 4 : 3); ++k)
                    g.bytes.insert(g.bytes.end(), parts[k], parts[k] + sizes[k]);
                if (uv) {
                    const float tc[2] = {(c[0] + 1) / 2, (c[1] + 1) / 2};
                    const auto* b = reinterpret_cast<const uint8_t*>(tc);
                    g.bytes.insert(g.bytes.end(), b, b + sizeof tc);
                }
            }
            const uint16_t b = uint16_t(4 * f);
            for (uint16_t i : {0, 1, 2, 0, 2, 3})
                list.indices.push_back(uint16_t(b + i));
        }
        g.count = 24;
        list.vertexCount = 24;
        geometry_.geosets[id] = g;
        geometry_.lists[id] = list;
    }
    // Clears, draws one batch of the box and reads the back buffer back.
    std::vector<uint8_t> DrawBox(uint32_t geoset, uint32_t definition, uint32_t definitionFlags, uint32_t colour = 0)
    {
        DdiClear clear{{sizeof clear, DDI_OP_CLEAR}, DDI_CLEAR_COLOUR | DDI_CLEAR_DEPTH, 0xFF000000};
        EXPECT_EQ(DxDdiProcess(dev_->slot, sizeof clear, &clear), uint32_t(DDI_OK));
        std::vector<uint8_t> bytes(sizeof(DdiDrawBatch) + sizeof(DdiSetMaterial) + sizeof(DdiSetTextures) +
                                   sizeof(DdiDraw));
        DdiDrawBatch batch{{sizeof batch, DDI_OP_DRAW_BATCH}, 0, uint32_t(bytes.size())};
        DdiSetMaterial material{{sizeof material, DDI_OP_SET_MATERIAL}, definition, definitionFlags};
        DdiSetTextures textures{{sizeof textures, DDI_OP_SET_TEXTURES}, 9, 1.0f};
        DdiDraw draw{};
        draw.head = {sizeof draw, DDI_OP_DRAW_GEOSET};
        draw.modelId = 1;
        draw.sourceId = draw.vertexSetId = geoset;
        draw.viewId = 3;
        draw.colour = colour;
        draw.lights = 1;
        std::memcpy(bytes.data(), &batch, sizeof batch);
        std::memcpy(bytes.data() + sizeof batch, &material, sizeof material);
        std::memcpy(bytes.data() + sizeof batch + sizeof material, &textures, sizeof textures);
        std::memcpy(bytes.data() + sizeof batch + sizeof material + sizeof textures, &draw, sizeof draw);
        EXPECT_EQ(DxDdiProcess(dev_->slot, uint32_t(bytes.size()), bytes.data()), uint32_t(DDI_OK));
        dev_->device->EndScene();
        dev_->inScene = false;
        D3dRef<IHostSurface8> back;
        EXPECT_EQ(dev_->device->GetBackBuffer(0, HOST_D3DBACKBUFFER_TYPE_MONO, &back), HOST_S_OK);
        std::vector<uint8_t> rgba;
        EXPECT_TRUE(HostGfxReadPixels8(HostD3d9SurfaceCore(back.get()), nullptr, &rgba));
        EXPECT_EQ(rgba.size(), size_t(kSize) * kSize * 4);
        return rgba;
    }
    // Compares the picture with numpy's samples; the number of face samples.
    uint32_t Compare(const std::vector<uint8_t>& rgba, bool lit, uint32_t add = 0, uint32_t mul = 0xFFFFFF)
    {
        return CheckAgainstOracle(
            rgba, OracleInput(view_, projection_, eye_, lightDir_, diffuse_, ambient_, lit, kFaceColours, add, mul));
    }
    GeometrySource geometry_;
    GrMatrix4 view_{}, projection_{};
    float eye_[3] = {3.0f, 2.5f, -4.0f};
    float lightDir_[3] = {-0.4f, -1.0f, 0.7f};
    float diffuse_[3] = {0.8f, 0.7f, 0.6f};
    float ambient_[3] = {0.15f, 0.2f, 0.25f};
};

}   // namespace

TEST_F(DxDrawPixelTest, ALitBoxMatchesNumpyThroughBothVertexPaths)
{
    // One textureless stage selecting the (lit) diffuse colour.
    source_.definitions[1].passes = {{Stage(0, 0, GR_ARG_COLOUR_VERTEX | GR_ARG_ALPHA_VERTEX, -1), Blend(0)}};
    // Lit (0x80000) over vertices without colours; 0x20000000 asks for the
    // vertex shader.
    EXPECT_GT(Compare(DrawBox(2, 1, 0x80000), true), 300u);
    EXPECT_EQ(HostGfxTestCallCount("CreateVertexShader"), 0u);
    EXPECT_GT(Compare(DrawBox(2, 1, 0x80000 | 0x20000000), true), 300u);
    EXPECT_EQ(HostGfxTestCallCount("CreateVertexShader"), 1u);
}

TEST_F(DxDrawPixelTest, ADxt1TexturedLitBoxIsTheTextureTimesTheLight)
{
    // Stage 0: texture x lit diffuse; texture 600 a solid DXT1 colour whose
    // 5-6-5 form is exact (255, 130, 66).
    const uint32_t solid = 0xFFFF8242;
    source_.definitions[5].passes = {
        {Stage(13, 0, GR_ARG_COLOUR_TEXTURE | GR_ARG2_COLOUR_VERTEX | GR_ARG_ALPHA_TEXTURE, 0, 0), Blend(0)}};
    textest::EngineTexture texture;
    texture.width = texture.height = 4;
    texture.candidates = {{IMG_FORMAT_DXT1, 4}};
    textest::g_textures[600] = texture;
    g_dxServices.collageGetTextureIds = [](uint32_t, uint32_t* count, const uint32_t** ids) {
        static const uint32_t collage[] = {600};
        *count = 1;
        *ids = collage;
    };
    g_dxServices.textureBlt = [](uint32_t, uint8_t* dst, const DdiTextureBltArgs* args) {
        const uint32_t colour = 0xFFFF8242;
        ASSERT_EQ(args->format, IMG_FORMAT_DXT1);
        ASSERT_EQ(GrBuildSolidBlock(&colour, dst), IMG_FORMAT_DXT1);
    };
    for (uint32_t shader : {0u, 0x20000000u}) {
        SCOPED_TRACE(shader);
        dev_->lightMask = 0;
        EXPECT_GT(Compare(DrawBox(4, 5, 0x80000 | shader), true, 0, solid), 300u);
    }
}

TEST_F(DxDrawPixelTest, AnUnlitBoxShowsItsVertexColours)
{
    source_.definitions[1].passes = {{Stage(0, 0, GR_ARG_COLOUR_VERTEX | GR_ARG_ALPHA_VERTEX, -1), Blend(0)}};
    EXPECT_GT(Compare(DrawBox(1, 1, 0), false), 300u);
}

TEST_F(DxDrawPixelTest, AnAdditiveSecondPassThroughAVertexProgramLeavesNoHoles)
{
    // Pass 0 through the generated program, pass 1 adding the texture
    // factor (the draw's colour, material flag 0x20000) through a material
    // vertex program, under ZFUNC EQUAL. Both compute the position with the
    // same instructions, so every interior sample gets the second pass.
    source_.programs[5] = D3dTokAssemble("vs_1_1\ndp4 oPos.x, v0, c0\ndp4 oPos.y, v0, c1\n"
                                         "dp4 oPos.z, v0, c2\ndp4 oPos.w, v0, c3\n");
    source_.names = {"grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3"};
    source_.definitions[2].passes = {
        {Stage(0, 0, GR_ARG_COLOUR_VERTEX | GR_ARG_ALPHA_VERTEX, -1), Blend(0)},
        {Stage(0, 0, GR_ARG_COLOUR_CONSTANT | GR_ARG_ALPHA_CONSTANT, -1), Blend(3, 0, -1, 5)}};
    const std::vector<uint8_t> rgba = DrawBox(1, 2, 0x20000 | 0x20000000, 0xFF404040);
    EXPECT_EQ(HostGfxTestCallCount("CreateVertexShader"), 2u);
    EXPECT_EQ(dev_->draw->zFunc, 3u);
    EXPECT_GT(Compare(rgba, false, 0x404040), 300u);
}

TEST_F(DxDrawPixelTest, AfterAFaultAndTheEnginesResetTheSamePictureIsDrawn)
{
    source_.definitions[1].passes = {{Stage(0, 0, GR_ARG_COLOUR_VERTEX | GR_ARG_ALPHA_VERTEX, -1), Blend(0)}};
    for (uint32_t lit : {0x80000u | 0x20000000u, 0x80000u}) {
        SCOPED_TRACE(lit);
        OsInputReset();
        EXPECT_GT(Compare(DrawBox(2, 1, lit), true), 300u);
        // A fault inside the draw call: logged, the batch stops, the engine
        // hears 0 and the frame end asks for a reset.
        HostGfxTestThrow("DrawIndexedPrimitive", HostGfxTestCallCount("DrawIndexedPrimitive") + 1);
        DrawBox(2, 1, lit);
        EXPECT_TRUE(Logged("Exception inside DrawIndexedPrimitive."));
        EXPECT_TRUE(dev_->resetNeeded);
        OsInputReset();
        GrDeviceEndFrame(device_);
        EXPECT_EQ(AppMessages(OS_INPUT_APP_8000), 1u);
        // The engine applies its settings: the shaders go with the reset and
        // are made again; the picture is the same.
        GrDeviceApplySettings(device_);
        EXPECT_EQ(DxShadVertexShaderCount(dev_), 0u);
        EXPECT_GT(Compare(DrawBox(2, 1, lit), true), 300u);
    }
    // The shader path's shader was made again after the reset; the lights
    // came back for the fixed-function path.
    EXPECT_EQ(HostGfxTestCallCount("CreateVertexShader"), 2u);
}

TEST_F(DxDrawPixelTest, TheEnginesTwoDimensionalTextureTranslationReachesTheFixedFunctionStage)
{
    // A screen-filling quad (identity camera) with coordinates 0..1 over a
    // 256 x 256 gradient (texel (x, y) holds red x, green y), through a
    // layer whose texture transform is the engine's 2-D matrix translating
    // by (0.25, 0.5), as the engine hands it to the device.
    view_ = GrMatrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    projection_ = view_;
    dx9test::SourceGeoset g;
    g.format = GR_FVF_POSITION | GR_FVF_MATRIX_INDEX | GR_FVF_TEX0;
    g.count = 4;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
        const float v[6] = {c[0], c[1], 0.5f, 0.0f, (c[0] + 1) / 2, (1 - c[1]) / 2};
        const auto* b = reinterpret_cast<const uint8_t*>(v);
        g.bytes.insert(g.bytes.end(), b, b + sizeof v);
    }
    geometry_.geosets[3] = g;
    geometry_.lists[3] = dx9test::SourceList{{0, 1, 2, 0, 2, 3}, 4};
    static GrMatrix translate;
    GrMatrixFrom2D(&translate, Vec3{1, 0, 0.25f}, Vec3{0, 1, 0.5f});
    g_dxServices.modelGetDeviceTexTransforms = [](uint32_t, uint32_t n, const uint32_t* codes, uint32_t projected,
                                                  GrMatrix4* out) {
        GrMatrixSelectTexTransforms(n, codes, projected, 1, &translate, out);
    };
    GrLayerRecord layer = Stage(0, 0, GR_ARG_COLOUR_TEXTURE | GR_ARG_ALPHA_TEXTURE, 0, 0);
    layer.transform = 0;
    source_.definitions[4].passes = {{layer, Blend(0)}};
    g_dxServices.collageGetTextureIds = [](uint32_t, uint32_t* count, const uint32_t** ids) {
        static const uint32_t collage[] = {500};
        *count = 1;
        *ids = collage;
    };
    // Texture 500: a 256 x 256 gradient.
    textest::EngineTexture gradient;
    gradient.width = gradient.height = 256;
    textest::g_textures[500] = gradient;
    g_dxServices.textureBlt = [](uint32_t, uint8_t* dst, const DdiTextureBltArgs* args) {
        for (uint32_t y = 0; y < 256; ++y)
            for (uint32_t x = 0; x < 256; ++x) {
                const uint32_t texel = 0xFF000000u | x << 16 | y << 8;
                std::memcpy(dst + size_t(y) * args->pitch + 4 * x, &texel, 4);
            }
    };
    const std::vector<uint8_t> rgba = DrawBox(3, 4, 0);
    uint32_t checked = 0, wrong = 0;
    for (uint32_t y = 4; y < kSize; y += 9)
        for (uint32_t x = 4; x < kSize; x += 9) {
            const int wantR = int(x + 64) % 256, wantG = int(y + 128) % 256;
            if (wantR < 3 || wantR > 252 || wantG < 3 || wantG > 252)
                continue;   // the wrap seam
            const uint8_t* p = &rgba[(size_t(y) * kSize + x) * 4];
            ++checked;
            if (std::abs(p[0] - wantR) > 2 || std::abs(p[1] - wantG) > 2)
                if (++wrong <= 5)
                    ADD_FAILURE() << "(" << x << ", " << y << ") has " << int(p[0]) << ' ' << int(p[1]) << ", want "
                                  << wantR << ' ' << wantG;
        }
    EXPECT_GT(checked, 500u);
    EXPECT_EQ(wrong, 0u);
}

namespace {

// The whole way: a box model of the engine's builder, a pass-form material
// of one stage selecting the constant colour (the part's colour) and the
// engine's camera, rendered by the engine into the Direct3D 8 back end.
class DxEngineDrawTest : public DxDeviceTest {
protected:
    DxEngineDrawTest()
    {
        width_ = kSize;
        height_ = kSize;
    }
};

}   // namespace

TEST_F(DxEngineDrawTest, AnEngineModelLandsWhereNumpyProjectsIt)
{
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransPerspective(GR_STACK_PROJECTION, 1.2f, 50.0f);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransLookAt(GR_STACK_VIEW, Vec3{3.0f, 2.5f, -4.0f}, Vec3{0, 0, 0}, Vec3{0, 1, 0});
    GrTransIdentity(GR_STACK_MODEL);
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    HGrGeoset box = GrBuildBoxGeoset(lo, hi);
    ASSERT_NE(box, nullptr);
    const uint32_t blend = 0, layers = 1, args = GR_ARG_COLOUR_CONSTANT | GR_ARG_ALPHA_CONSTANT, mode = 0;
    const HGrTexture none = nullptr;
    HGrMaterial material =
        GrMaterialCreateEx(1, &blend, &layers, 1, &args, &none, &mode, &mode, nullptr, nullptr, nullptr, 0, 0);
    ASSERT_NE(material, nullptr);
    const uint32_t colour = 0xFF30A050;
    HGrModel model = GrModelCreate(1, &box, &material, nullptr, &colour);
    ASSERT_NE(model, nullptr);
    GrModelSetTransform(model, 0);
    GrModelsAttachView(1, &model);
    const uint32_t black = 0xFF000000;
    GrDeviceClear(device_, DDI_CLEAR_COLOUR | DDI_CLEAR_DEPTH, &black);
    GrDeviceRender(device_, 1, &model, 0);
    GrDeviceFlush(device_);
    ASSERT_NE(dev_->draw, nullptr);
    EXPECT_EQ(HostGfxTestCallCount("DrawIndexedPrimitive"), 1u);
    dev_->device->EndScene();
    dev_->inScene = false;
    D3dRef<IHostSurface8> back;
    ASSERT_EQ(dev_->device->GetBackBuffer(0, HOST_D3DBACKBUFFER_TYPE_MONO, &back), HOST_S_OK);
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(HostGfxReadPixels8(HostD3d9SurfaceCore(back.get()), nullptr, &rgba));

    // numpy projects the box's corners with the matrices the device got.
    const float eye[3] = {3.0f, 2.5f, -4.0f}, unused[3] = {0.0f, -1.0f, 0.0f};
    const uint32_t faceColours[6] = {colour, colour, colour, colour, colour, colour};
    EXPECT_GT(CheckAgainstOracle(rgba, OracleInput(dev_->draw->view, dev_->draw->projection, eye, unused, unused,
                                                   unused, false, faceColours, 0, 0xFFFFFF)),
              300u);
    HandleClose(model);
    HandleClose(material);
    HandleClose(box);
}
