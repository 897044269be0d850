// The numpy model's post-processing chain (gfxscene_pixels.postprocess)
// against the authored pass programs (Tools/PostProcPasses, assembled by
// d3dtok.py) run on the Host's Direct3D 9 device the way post-processing
// runs them: the model's scene image as the scene target, a downsample into
// a quarter target, two horizontal and vertical blur pairs between the
// quarter targets and the bloom, saturation and tint composition onto the
// back buffer, each pass a unit quad with the constants of frame 90 (from
// gfxscene_model.py; three seconds in, so bloom is strong and the blur
// shows). The model's sample points must match within 3 units. Also the
// fallback quad's blend of Direct3D 8's plain path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport/KvTest.h"
#include "Tools/Tests/GfxSceneHostTest.h"

using namespace gfxtest;

namespace {

// A vertex and a pixel program that run binds together. Each member holds its own creation
// reference, which the test releases once at the end. For that reason blurH and blurV each create
// a pixel shader from blur.psh instead of sharing one.
struct Pass {
    IHostVertexShader9* vs = nullptr;
    IHostPixelShader9* ps = nullptr;
};

// The caller owns the returned reference. The creation result is not looked at here; the pointer
// starts as null, and the test asserts on it.
IHostTexture9* Target(IHostDevice9* dev, uint32_t w, uint32_t h)
{
    IHostTexture9* t = nullptr;
    dev->CreateTexture(w, h, 1, HOST_D3DUSAGE_RENDERTARGET, HOST_D3DFMT_X8R8G8B8, HOST_D3DPOOL_DEFAULT, &t, nullptr);
    return t;
}

// A null texture selects the back buffer, which is how the last pass reaches the frame.
// GetSurfaceLevel adds a reference that is dropped after binding, since the device holds its own
// on the current target.
void SetTarget(IHostDevice9* dev, IHostTexture9* texture, IHostSurface9* back)
{
    if (texture == nullptr) {
        dev->SetRenderTarget(0, back);
        return;
    }
    IHostSurface9* level = nullptr;
    texture->GetSurfaceLevel(0, &level);
    dev->SetRenderTarget(0, level);
    level->Release();
}

// A texture of the image in a PNG file of the back buffer's size.
IHostTexture9* SceneTexture(IHostDevice9* dev, const std::string& png)
{
    HostPngImage image;
    // The size has to match exactly because the lookup below steps rows by kWidth, not by the
    // image's own width.
    if (!HostPngRead(png.c_str(), &image) || image.width != int32_t(kWidth) || image.height != int32_t(kHeight))
        return nullptr;
    return Texture(dev, kWidth, kHeight, [&image](uint32_t x, uint32_t y) {
        // The step is the image's channel count, so files with or without alpha both work and
        // alpha is forced to opaque. Bytes 255, 128, 0 become 0xFFFF8000.
        const uint8_t* p = &image.pixels[(size_t(y) * kWidth + x) * size_t(image.channels)];
        return 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    });
}

// Works in three stages: a Python script writes the scene image and prints constants and program
// words, the device runs the passes on that image, and a second script compares the saved frame
// with the model. Both sides start from the same 8-bit PNG, so rounding the scene is not counted
// as a difference.
TEST(GfxSceneModel, PostProcessingMatchesThePassPrograms)
{
    const std::string scenePng = TempPath("gfxscene-scene"), framePng = TempPath("gfxscene-post");
    // The scene image, the frame's constants and the programs.
    const std::string setup = kPrelude + R"(
import numpy as np
from PIL import Image
import d3dtok, gfxscene_model as gm, gfxscene_pixels as gp
path = sys.stdin.readline().strip()
scene = gp.Scene(256, 192)
Image.fromarray(gp.quantise(scene.image()).astype(np.uint8)).save(path)
s = gm.postproc_states(90)[-1]
print("constants %.9g %.9g %.9g %.9g %.9g %.9g" % (s["bloom"] * np.float32(0.98) + np.float32(0.008),
      s["tint"][1] * np.float32(0.98) + np.float32(0.008), s["tint"][0], *s["tint_colour"]))
for name in ("downsample.vsh", "downsample.psh", "blur_x.vsh", "blur_y.vsh", "blur.psh", "quad2.vsh", "bloom_tint.psh"):
    text = open(tools + "/PostProcPasses/" + name).read()
    print(name, " ".join("%08x" % w for w in d3dtok.assemble(text)))
)";
    std::istringstream lines(KvRunPython(setup, scenePng + "\n"));
    float bloom = 0, saturation = 0, strength = 0, tint[3] = {};
    std::map<std::string, std::vector<uint32_t>> programs;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        // The order follows the script's print. Bloom and saturation arrive already scaled there
        // (0.5 becomes 0.5 * 0.98 + 0.008 = 0.498), while strength and the tint colour are passed
        // on as they are.
        if (name == "constants") {
            words >> bloom >> saturation >> strength >> tint[0] >> tint[1] >> tint[2];
            continue;
        }
        for (std::string hex; words >> hex;)
            programs[name].push_back(uint32_t(std::stoul(hex, nullptr, 16)));
    }
    // A program without words makes no map entry, so this catches a failed script or an empty
    // program before programs[name] below would insert an empty vector.
    ASSERT_EQ(programs.size(), 7u);
    // Bloom keeps its initial 0 if the constants line never came, so this also proves that the
    // line was read.
    ASSERT_GT(bloom, 0.0f);

    IHostDirect3D9* d3d = nullptr;
    IHostDevice9* dev = MakeDevice(&d3d, false);
    ASSERT_NE(dev, nullptr);
    auto vs = [&](const char* name) {
        IHostVertexShader9* s = nullptr;
        EXPECT_EQ(dev->CreateVertexShader(programs[name].data(), &s), HOST_S_OK) << name;
        return s;
    };
    auto ps = [&](const char* name) {
        IHostPixelShader9* s = nullptr;
        EXPECT_EQ(dev->CreatePixelShader(programs[name].data(), &s), HOST_S_OK) << name;
        return s;
    };
    const Pass downsample{vs("downsample.vsh"), ps("downsample.psh")};
    const Pass blurH{vs("blur_x.vsh"), ps("blur.psh")}, blurV{vs("blur_y.vsh"), ps("blur.psh")};
    const Pass compose{vs("quad2.vsh"), ps("bloom_tint.psh")};

    // The scene target holds the model's scene.
    IHostTexture9* scene = SceneTexture(dev, scenePng);
    ASSERT_NE(scene, nullptr);
    // Two targets are needed because a pass must not sample the texture it draws into. With the
    // 256 by 192 scene each is 64 by 48.
    IHostTexture9* quarter[2] = {Target(dev, kWidth / 4, kHeight / 4), Target(dev, kWidth / 4, kHeight / 4)};
    ASSERT_NE(quarter[0], nullptr);
    ASSERT_NE(quarter[1], nullptr);
    IHostSurface9* back = nullptr;
    dev->GetBackBuffer(0, 0, 0, &back);

    // Vertices carry a position only, so texture coordinates have to come from the vertex
    // programs. The entry with stream 0xFF ends the declaration.
    const HostD3dVertexElement9 elements[] = {{0, 0, 2 /* FLOAT3 */, 0, 0 /* POSITION */, 0}, {0xFF, 0, 17, 0, 0, 0}};
    IHostVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(dev->CreateVertexDeclaration(elements, &declaration), HOST_S_OK);
    const float quad[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    dev->BeginScene();
    dev->SetVertexDeclaration(declaration);
    dev->SetRenderState(HOST_D3DRS_ZENABLE, 0);
    dev->SetRenderState(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE);
    // Both samplers are set because the composition reads the scene from 0 and the blurred image
    // from 1. Clamping stops samples beyond an edge from wrapping round to the opposite side.
    for (uint32_t s = 0; s < 2; ++s) {
        dev->SetSamplerState(s, HOST_D3DSAMP_ADDRESSU, HOST_D3DTADDRESS_CLAMP);
        dev->SetSamplerState(s, HOST_D3DSAMP_ADDRESSV, HOST_D3DTADDRESS_CLAMP);
        dev->SetSamplerState(s, HOST_D3DSAMP_MAGFILTER, HOST_D3DTEXF_LINEAR);
        dev->SetSamplerState(s, HOST_D3DSAMP_MINFILTER, HOST_D3DTEXF_LINEAR);
        dev->SetSamplerState(s, HOST_D3DSAMP_MIPFILTER, HOST_D3DTEXF_NONE);
    }
    // Setting a render target also resets the viewport to its full size, so the same unit quad
    // serves quarter and full-size passes. When blurV follows blurH, its target is still bound as
    // the previous source until SetTexture replaces it, so the draw must come last.
    auto run = [&](const Pass& pass, IHostTexture9* first, IHostTexture9* second, IHostTexture9* destination) {
        SetTarget(dev, destination, back);
        dev->SetVertexShader(pass.vs);
        dev->SetPixelShader(pass.ps);
        dev->SetTexture(0, first);
        dev->SetTexture(1, second);
        dev->DrawPrimitiveUP(HOST_D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
    };
    // "ScreenDimsInv" of the scene target; the blur passes keep it.
    const float screen[4] = {1.0f / kWidth, 1.0f / kHeight, 0, 0};
    // One texel of a quarter target: 4 / 256 = 1 / 64 across. Constants stay set between passes,
    // so loading them once before the first run is enough.
    const float blur[4] = {4.0f / kWidth, 4.0f / kHeight, 0, 1};   // "BlurParams" of a quarter target
    dev->SetVertexShaderConstantF(0, screen, 1);
    dev->SetVertexShaderConstantF(1, blur, 1);
    run(downsample, scene, nullptr, quarter[0]);
    // Each round ends in quarter[0], where the next round and the composition expect their input.
    for (int i = 0; i < 2; ++i) {
        run(blurH, quarter[0], nullptr, quarter[1]);
        run(blurV, quarter[1], nullptr, quarter[0]);
    }
    // The rows are contiguous and fill pixel registers 0 to 3 in one call. The last holds the
    // tint's complement, so a tint component of 0.25 gives 0.75 there, with strength repeated in
    // w.
    const float constants[4][4] = {{bloom, bloom, bloom, bloom},
                                   {saturation, saturation, saturation, saturation},
                                   {tint[0], tint[1], tint[2], strength},
                                   {1 - tint[0], 1 - tint[1], 1 - tint[2], strength}};
    dev->SetPixelShaderConstantF(0, &constants[0][0], 4);
    run(compose, scene, quarter[0], nullptr);
    dev->EndScene();

    EXPECT_TRUE(SaveBackBuffer(dev, back, framePng));
    // Unbinding drops the device's references first, so the releases below can free the objects.
    // The device and d3d come last in the list because the others were made from them.
    dev->SetTexture(0, nullptr);
    dev->SetTexture(1, nullptr);
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    dev->SetVertexDeclaration(nullptr);
    for (IHostUnknown* object : std::initializer_list<IHostUnknown*>{
             back, declaration, quarter[0], quarter[1], scene, downsample.vs, downsample.ps, blurH.vs, blurH.ps,
             blurV.vs, blurV.ps, compose.vs, compose.ps, dev, d3d})
        object->Release();
    // Read after the releases so that errors reported during clean-up count too.
    EXPECT_EQ(HostGfxTestStrictErrors(), std::vector<std::string>{});

    const std::string compare = CompareScript("gp.postprocess(scene8, gm.postproc_states(90)[-1])",
                                              "gp.stable_after(scene8, gp.Scene(256, 192).stable(), 3)");
    const std::string out = KvRunPython(compare, scenePng + " " + framePng + "\n");
    std::filesystem::remove(scenePng);
    std::filesystem::remove(framePng);
    ExpectNoDifference(out, 3000);
}

// Direct3D 8's plain path: the fallback quad of grey c multiplies the frame
// by 2 c / 255 (frame-buffer blend destination colour, source colour).
TEST(GfxSceneModel, FallbackQuadMatchesTheBlend)
{
    const std::string scenePng = TempPath("gfxscene-plain"), framePng = TempPath("gfxscene-fallback");
    const std::string setup = kPrelude + R"(
import math
import numpy as np
from PIL import Image
import gfxscene_model as gm, gfxscene_pixels as gp
Image.fromarray(gp.quantise(gp.Scene(256, 192).image()).astype(np.uint8)).save(sys.stdin.readline().strip())
print(min(255, math.floor(0.25 * float(gm.postproc_states(90)[-1]["bloom"]) * 255 + 128)))
)";
    // A bloom of 0.4 gives floor(25.5 + 128) = 153, a factor of 2 * 153 / 255 = 1.2. If the script
    // prints nothing, atoi yields 0 and the next check fails.
    const uint32_t grey = uint32_t(std::atoi(KvRunPython(setup, scenePng + "\n").c_str()));
    // Zero bloom gives exactly 128, which leaves the frame almost unchanged, so the test insists
    // on a quad that brightens.
    ASSERT_GT(grey, 128u);
    IHostDirect3D9* d3d = nullptr;
    IHostDevice9* dev = MakeDevice(&d3d, false);
    ASSERT_NE(dev, nullptr);
    IHostTexture9* scene = SceneTexture(dev, scenePng);
    ASSERT_NE(scene, nullptr);
    IHostSurface9* back = nullptr;
    dev->GetBackBuffer(0, 0, 0, &back);
    // Pre-transformed quads over the whole frame, texel for pixel.
    struct Vertex {
        // The member order must match the vertex format set below: transformed position with rhw,
        // then one pair of texture coordinates.
        float x, y, z, rhw, u, v;
    };
    // Direct3D 9 puts pixel centres at whole coordinates, so the quad runs from -0.5 to 255.5 for
    // a width of 256. Texel centres then fall on pixel centres and the first draw copies the scene
    // exactly.
    const float w = float(kWidth) - 0.5f, h = float(kHeight) - 0.5f;
    const Vertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0}, {w, -0.5f, 0, 1, 1, 0}, {-0.5f, h, 0, 1, 0, 1}, {w, h, 0, 1, 1, 1}};
    dev->BeginScene();
    dev->SetFVF(HOST_D3DFVF_XYZRHW | (1u << HOST_D3DFVF_TEXCOUNT_SHIFT));
    dev->SetRenderState(HOST_D3DRS_ZENABLE, 0);
    dev->SetRenderState(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE);
    dev->SetSamplerState(0, HOST_D3DSAMP_MAGFILTER, HOST_D3DTEXF_POINT);
    dev->SetSamplerState(0, HOST_D3DSAMP_MINFILTER, HOST_D3DTEXF_POINT);
    // The first argument defaults to the texture, so this draw writes the scene unlit, with
    // blending still off.
    dev->SetTextureStageState(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG1);
    dev->SetTexture(0, scene);
    dev->DrawPrimitiveUP(HOST_D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
    dev->SetTexture(0, nullptr);
    // The stage still selects its first argument, which now is the constant grey instead of the
    // texture.
    dev->SetTextureStageState(0, HOST_D3DTSS_COLORARG1, HOST_D3DTA_TFACTOR);
    dev->SetRenderState(HOST_D3DRS_TEXTUREFACTOR, 0xFF000000u | grey << 16 | grey << 8 | grey);
    dev->SetRenderState(HOST_D3DRS_ALPHABLENDENABLE, 1);
    // Source times destination is added to destination times source, which doubles the product.
    // With grey 153, a frame value of 100 becomes 120, and 230 would reach 276 and saturates at
    // 255.
    dev->SetRenderState(HOST_D3DRS_SRCBLEND, HOST_D3DBLEND_DESTCOLOR);
    dev->SetRenderState(HOST_D3DRS_DESTBLEND, HOST_D3DBLEND_SRCCOLOR);
    dev->DrawPrimitiveUP(HOST_D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
    dev->EndScene();
    EXPECT_TRUE(SaveBackBuffer(dev, back, framePng));
    for (IHostUnknown* object : std::initializer_list<IHostUnknown*>{back, scene, dev, d3d})
        object->Release();
    EXPECT_EQ(HostGfxTestStrictErrors(), std::vector<std::string>{});

    // The blend mixes no neighbouring pixels, so the scene's own stable() points serve here,
    // without the stable_after step of the other test.
    const std::string compare = CompareScript("gp.fallback(scene8, gm.postproc_states(90)[-1])",
                                              "gp.Scene(256, 192).stable()");
    const std::string out = KvRunPython(compare, scenePng + " " + framePng + "\n");
    std::filesystem::remove(scenePng);
    std::filesystem::remove(framePng);
    ExpectNoDifference(out, 20000);
}

}   // namespace
