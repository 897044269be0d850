// The Direct3D 8 textures on the headless Host: what differs from the
// Direct3D 9 back end (format choice, re-creation order, render-target
// creation), the device's hooks (opcodes 33, 34 and 28, the balance at frame
// end, release and re-creation around a reset) and texture render targets
// and copies. The engine's texture services are the shared test table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Dx/DxTex.h"
#include "Engine/Dx/Tests/DxDeviceFixture.h"
#include "Engine/Dx9/Dx9Tex.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Dx9/Dx9Ddi.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Tests/Dx9FrameCheck.h"
#include "Engine/Dx9/Tests/TexServicesFake.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTex2d.h"
#include "Host/Gfx/HostGfxTest.h"
#include "Host/HostLibrary.h"

namespace {

using namespace textest;

class DxTexTest : public dxtest::DxDeviceTest {
protected:
    void SetUp() override
    {
        DxDeviceTest::SetUp();
        saved_ = g_dxServices;
        Install(g_dxServices);
        DxTexProbeFormats(dev_);
    }
    void TearDown() override
    {
        g_dxServices = saved_;
        DxDeviceTest::TearDown();
    }
    DxTexture* Make(uint32_t id, EngineTexture t)
    {
        g_textures[id] = t;
        return DxTexCreate(dev_, id);
    }
    static HostD3dSurfaceDesc9 Desc(DxTexture* tex)
    {
        HostD3dSurfaceDesc9 desc{};
        static_cast<IHostTexture8*>(tex->texture)->GetLevelDesc(0, &desc);
        return desc;
    }
    uint32_t Run(const DdiRecord& record) { return DxDevHandle(dev_, &record); }
    uint32_t Process(const void* records, uint32_t bytes) { return DxDdiProcess(dev_->slot, bytes, records); }
    uint32_t SetTarget(uint32_t id, uint32_t flags)
    {
        DdiSetRenderTarget record{{sizeof record, DDI_OP_SET_RENDER_TARGET}, id, flags};
        return Run(record.head);
    }
    uint32_t Clear(uint32_t colour)
    {
        DdiClear record{{sizeof record, DDI_OP_CLEAR}, DDI_CLEAR_COLOUR, colour};
        return Run(record.head);
    }
    // The current target read back through opcode 16, 32 bits a pixel.
    uint32_t ReadBack(std::vector<uint8_t>* pixels, ImgSize* size)
    {
        static std::vector<uint8_t>* out;
        static ImgSize* seen;
        out = pixels;
        seen = size;
        DdiReadBackBuffer record{{sizeof record, DDI_OP_READ_BACK_BUFFER},
                                 [](uint8_t*, ImgFormat, const ImgSize*, const uint8_t* src, ImgFormat,
                                    const ImgSize* have, uint32_t pitch) {
                                     *seen = *have;
                                     out->assign(size_t(have->width) * have->height * 4, 0);
                                     if (src)
                                         for (uint32_t y = 0; y < have->height; ++y)
                                             std::memcpy(out->data() + size_t(y) * have->width * 4,
                                                         src + size_t(y) * pitch, have->width * 4);
                                 },
                                 0, 0, 0, nullptr};
        return Run(record.head);
    }
    // The engine format of the back buffer's Direct3D format.
    ImgFormat BackBufferFormat()
    {
        IHostSurface8* back = nullptr;
        dev_->device->GetBackBuffer(0, HOST_D3DBACKBUFFER_TYPE_MONO, &back);
        HostD3dSurfaceDesc9 desc{};
        back->GetDesc(&desc);
        back->Release();
        return desc.format == HOST_D3DFMT_X8R8G8B8 ? IMG_FORMAT_XRGB_8888 : IMG_FORMAT_ARGB_8888;
    }
    GrDdiServiceTable saved_{};
};

TEST_F(DxTexTest, FormatChoiceOfThisBackEnd)
{
    DxTexState* state = DxTexStateOf(dev_);
    ASSERT_TRUE(state->textureMask & (1u << IMG_FORMAT_ARGB_8888));
    ASSERT_TRUE(state->textureMask & (1u << IMG_FORMAT_DXT1));
    // R 32F has no Direct3D 8 format: the texture becomes the 4 x 4
    // A4R4G4B4 placeholder and is still reported resident.
    EXPECT_FALSE(state->textureMask & (1u << IMG_FORMAT_R_32F));
    EngineTexture r32;
    r32.width = r32.height = 128;
    r32.candidates = {{IMG_FORMAT_R_32F, 32}};
    DxTexture* placeholder = Make(1, r32);
    ASSERT_NE(placeholder->texture, nullptr);
    EXPECT_EQ(Desc(placeholder).format, uint32_t(HOST_D3DFMT_A4R4G4B4));
    EXPECT_EQ(Desc(placeholder).width, 4u);
    EXPECT_EQ(placeholder->format, IMG_FORMAT_NONE);
    EXPECT_EQ(g_resident, std::vector<uint32_t>{1});

    // DXT1 with 1-bit alpha is skipped under compatibility 0x100000 here,
    // not under the Direct3D 9 bit 0x200000.
    EngineTexture dxt;
    dxt.flags = DX9_TEX_ONE_BIT_ALPHA;
    dxt.candidates = {{IMG_FORMAT_DXT1, 4}, {IMG_FORMAT_ARGB_8888, 32}};
    struct Case {
        uint32_t compat;
        uint32_t format;
    };
    uint32_t id = 10;
    for (Case c : {Case{0, HOST_D3DFMT_DXT1}, Case{0x200000, HOST_D3DFMT_DXT1}, Case{0x100000, HOST_D3DFMT_A8R8G8B8}}) {
        dev_->adapter.compatFlags |= c.compat;
        EXPECT_EQ(Desc(Make(id++, dxt)).format, c.format) << std::hex << c.compat;
        dev_->adapter.compatFlags &= ~c.compat;
    }
}

TEST_F(DxTexTest, CubeFacesUploadedAndCountedSixTimes)
{
    EngineTexture cube;
    cube.kind = 2;
    cube.width = cube.height = 16;
    cube.levels = 2;
    dev_->adapter.capsFlags |= DX_CAPS_CUBE_MIP;
    DxTexture* tex = Make(1, cube);
    ASSERT_NE(tex->texture, nullptr);
    EXPECT_EQ(tex->bytes, 16u * 16 * 4 * 4 / 3 * 6);
    EXPECT_EQ(DxTexSize(tex, 1), 8u * 8 * 4 * 4 / 3 * 6);
    // Face 5, level 1 holds what the engine wrote.
    auto* faces = static_cast<IHostCubeTexture8*>(tex->texture);
    HostD3dLockedRect locked{};
    ASSERT_EQ(faces->LockRect(5, 1, &locked, nullptr, HOST_D3DLOCK_READONLY), HOST_D3D_OK);
    const auto* bits = static_cast<const uint8_t*>(locked.bits);
    EXPECT_EQ(bits[locked.pitch * 7 + 31], Pattern(1, 1, 7 * 32 + 31));
    faces->UnlockRect(5, 1);
    // Without mip-mapped cube maps a cube has one level.
    dev_->adapter.capsFlags &= ~uint32_t(DX_CAPS_CUBE_MIP);
    EXPECT_EQ(Make(2, cube)->levels, 1u);
}

TEST_F(DxTexTest, TouchedBindAndBalanceAtFrameEnd)
{
    EngineTexture t;
    t.width = t.height = 256;
    t.levels = 9;
    for (uint32_t id = 1; id <= 5; ++id)
        g_textures[id] = t;
    // Opcode 33 makes the five textures and marks them used, each once.
    struct {
        DdiTouchTextures head;
        uint32_t words[1];
    } touch{{{sizeof touch, DDI_OP_TOUCH_TEXTURES}, 1}, {0x3Eu}};
    dev_->frameTextureBytes = 0;
    EXPECT_EQ(Process(&touch, sizeof touch), 0u);
    EXPECT_EQ(Process(&touch, sizeof touch), 0u);
    EXPECT_EQ(g_resident, (std::vector<uint32_t>{5, 4, 3, 2, 1}));
    const uint32_t each = DxTexGet(dev_, 1)->bytes;
    EXPECT_EQ(dev_->frameTextureBytes, 5 * each);

    // Bound with priority values: twice in a frame keeps the smaller one.
    for (uint32_t id = 1; id <= 5; ++id) {
        DxTexBindStages(dev_, 1, &id, 9.0f);
        DxTexBindStages(dev_, 1, &id, float(id));
    }
    EXPECT_EQ(DxTexGet(dev_, 3)->priority, 3.0f);
    DxTexUnbindAll(dev_);

    // Over budget at the frame end (other textures took 70 MB): the four
    // largest priority values lose a level, priority 1 keeps its level.
    dev_->budget = 64u << 20;
    dev_->frameTextureBytes += 70u << 20;
    DdiEndFrame end{{sizeof end, DDI_OP_END_FRAME}, 0};
    EXPECT_EQ(Process(&end, sizeof end), 0u);
    std::vector<uint32_t> levels;
    for (uint32_t id = 1; id <= 5; ++id)
        levels.push_back(DxTexGet(dev_, id)->firstLevel);
    EXPECT_EQ(levels, (std::vector<uint32_t>{0, 1, 1, 1, 1}));
    EXPECT_EQ(static_cast<IHostTexture8*>(DxTexGet(dev_, 5)->texture)->GetLOD(), 1u);
    EXPECT_EQ(dev_->frameTextureBytes, 0u);

    // Texture detail (setting 13) through opcode 17: every texture at 2.
    GrDeviceSetState(device_, DX_MODE_WINDOWED, GR_STATE_TEXTURE_DETAIL, 2);
    DdiApplyChanges apply{{sizeof apply, DDI_OP_APPLY_CHANGES}, 0x8000};
    EXPECT_EQ(Process(&apply, sizeof apply), 0u);
    EXPECT_EQ(DxTexGet(dev_, 1)->firstLevel, 2u);
}

TEST_F(DxTexTest, PerformanceDisplayLeavesNoStaleStage)
{
    g_textures[1] = EngineTexture{};
    const uint32_t id = 1;
    DdiEndFrame end{{sizeof end, DDI_OP_END_FRAME}, 0};
    DxTexBindStages(dev_, 1, &id, 1.0f);
    EXPECT_EQ(Process(&end, sizeof end), 0u);
    EXPECT_EQ(DxTexStateOf(dev_)->bound[0], 1u);   // no display: the binding stays
    // The display draws at the frame end with its own stage-0 textures: the
    // next binding of texture 1 must set it again.
    DdiShowPerfHud show{{sizeof show, DDI_OP_SHOW_PERF_HUD}, 1};
    EXPECT_EQ(Run(show.head), 0u);
    EXPECT_EQ(Process(&end, sizeof end), 0u);
    EXPECT_EQ(DxTexStateOf(dev_)->bound[0], GR_ID_NONE);
    const uint64_t sets = HostGfxTestCallCount("SetTexture");
    DxTexBindStages(dev_, 1, &id, 1.0f);
    EXPECT_EQ(HostGfxTestCallCount("SetTexture"), sets + 1);
    DxTexUnbindAll(dev_);
}

TEST_F(DxTexTest, UpdateReleaseAndLoss)
{
    EngineTexture t;
    t.width = t.height = 16;
    t.levels = 2;
    DxTexture* tex = Make(1, t);
    DdiUpdateTexture update{{sizeof update, DDI_OP_UPDATE_TEXTURE}, 1, {12, 4, 40, 8}};
    EXPECT_EQ(Process(&update, sizeof update), 0u);
    ASSERT_EQ(g_scaledRects.size(), 1u);
    EXPECT_EQ(g_scaledRects[0].right, 16u);   // clipped
    HostD3dLockedRect locked{};
    auto* plain = static_cast<IHostTexture8*>(tex->texture);
    ASSERT_EQ(plain->LockRect(0, &locked, nullptr, HOST_D3DLOCK_READONLY), HOST_D3D_OK);
    const auto* row = static_cast<const uint8_t*>(locked.bits) + 5 * locked.pitch;
    EXPECT_EQ(row[12 * 4], 0xAB);
    EXPECT_EQ(row[11 * 4 + 3], Pattern(1, 0, 5 * 64 + 11 * 4 + 3));
    plain->UnlockRect(0);

    // While lost the record is skipped and the texture kept.
    dev_->lost = true;
    EXPECT_EQ(Process(&update, sizeof update), 0u);
    EXPECT_EQ(g_scaledRects.size(), 1u);
    dev_->lost = false;

    // Opcode 28 kind 11 unbinds and destroys; unknown ids do nothing.
    const uint32_t id = 1;
    DxTexBindStages(dev_, 1, &id, 1.0f);
    DdiRelease release[2] = {{{sizeof(DdiRelease), DDI_OP_RELEASE}, GR_KIND_TEXTURE, 1},
                             {{sizeof(DdiRelease), DDI_OP_RELEASE}, GR_KIND_TEXTURE, 999}};
    EXPECT_EQ(Process(release, sizeof release), 0u);
    EXPECT_EQ(DxTexStateOf(dev_)->table[1], nullptr);
    EXPECT_EQ(DxTexStateOf(dev_)->bound[0], GR_ID_NONE);
}

TEST_F(DxTexTest, ResetReleasesTargetsAndRecreatesWithoutPreloadOrder)
{
    EngineTexture target;
    target.width = target.height = 32;
    target.flags = DX9_TEX_RENDER_TARGET;
    EngineTexture preload;
    preload.width = preload.height = 64;
    preload.flags = DX9_TEX_PRELOAD;
    EngineTexture large;
    large.width = large.height = 128;
    Make(1, preload);
    DxTexture* managed = Make(2, large);
    IHostBaseTexture8* kept = managed->texture;
    Make(3, target);
    EXPECT_EQ(DxTexStateOf(dev_)->table[3]->managed, 0u);

    // A reset: the render target goes before it and comes back after; the
    // managed textures stay.
    g_resident.clear();
    DdiRecord reset{sizeof reset, DDI_OP_RESET_DEVICE};
    EXPECT_EQ(Run(reset), 0u);
    EXPECT_EQ(g_resident, std::vector<uint32_t>{3});
    EXPECT_NE(DxTexStateOf(dev_)->table[3]->texture, nullptr);
    EXPECT_EQ(DxTexStateOf(dev_)->table[2]->texture, kept);

    // The order of re-creation: render targets, then larger first; the
    // preload flag does not move a texture ahead in this back end.
    for (uint32_t id : {1u, 2u})
        Dx9SafeRelease(&DxTexStateOf(dev_)->table[id]->texture);
    DxTexReleaseAll(dev_, 0);
    g_resident.clear();
    DxTexRecreateAll(dev_);
    EXPECT_EQ(g_resident, (std::vector<uint32_t>{3, 2, 1}));
}

TEST_F(DxTexTest, TextureTargetsAndTheirDepthSurfaces)
{
    auto target = [](uint32_t w, uint32_t h) {
        EngineTexture t;
        t.width = w;
        t.height = h;
        t.flags = DX9_TEX_RENDER_TARGET;
        return t;
    };
    g_textures[1] = target(32, 32);
    g_textures[2] = target(512, 512);
    g_textures[3] = target(1024, 256);
    g_textures[4] = EngineTexture{};
    g_textures[5] = target(2048, 2048);

    // Within the back buffer: the main depth surface.
    EXPECT_EQ(SetTarget(1, 1), 0u);
    EXPECT_EQ(dev_->extraDepth, nullptr);
    EXPECT_FALSE(dev_->noDepth);
    // Larger: an extra surface, which only grows (1024 x 256 after 512 x 512
    // gives 1024 x 512).
    EXPECT_EQ(SetTarget(2, 1), 0u);
    EXPECT_EQ(SetTarget(3, 1), 0u);
    HostD3dSurfaceDesc8 desc{};
    ASSERT_NE(dev_->extraDepth, nullptr);
    HostD3d8SurfaceDesc(dev_->extraDepth, &desc);
    EXPECT_EQ(desc.width, 1024u);
    EXPECT_EQ(desc.height, 512u);
    EXPECT_EQ(desc.format, dev_->depthFormat);
    // Without depth: none bound.
    EXPECT_EQ(SetTarget(2, 0), 0u);
    EXPECT_TRUE(dev_->noDepth);
    IHostSurface8* depth = nullptr;
    dev_->device->GetDepthStencilSurface(&depth);
    EXPECT_EQ(depth, nullptr);
    Dx9SafeRelease(&depth);
    // A texture that is not a render target: 7.
    EXPECT_EQ(SetTarget(4, 1), uint32_t(DDI_FAILED));
    // No video memory for a larger depth surface: 8.
    HostGfxTestFail("CreateDepthStencilSurface",
                    static_cast<uint32_t>(HostGfxTestCallCount("CreateDepthStencilSurface") + 1),
                    HOST_D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(SetTarget(5, 1), uint32_t(DDI_OUT_OF_VIDEO_MEMORY));
    EXPECT_EQ(dev_->extraDepth, nullptr);
    // The viewport of a texture target is a fraction of the texture.
    EXPECT_EQ(SetTarget(3, 0), 0u);
    DdiSetViewport viewport{{sizeof viewport, DDI_OP_SET_VIEWPORT}, {0.5f, 0.5f, 1.0f, 1.0f}, 1};
    EXPECT_EQ(Run(viewport.head), 0u);
    HostD3dViewport got{};
    ASSERT_EQ(dev_->device->GetViewport(&got), HOST_D3D_OK);
    EXPECT_EQ(got.x, 512u);
    EXPECT_EQ(got.width, 512u);
    EXPECT_EQ(got.height, 128u);
    EXPECT_EQ(SetTarget(GR_ID_NONE, 0), 0u);
}

TEST_F(DxTexTest, RenderIntoATextureReadItBackAndCopyTheBackBuffer)
{
    // Two clears into a 64 x 32 texture target, the second in a viewport,
    // read back through the target's system-memory copy: against numpy.
    EngineTexture target;
    target.width = 64;
    target.height = 32;
    target.flags = DX9_TEX_RENDER_TARGET;
    g_textures[1] = target;
    ASSERT_EQ(SetTarget(1, 1), 0u);
    const GrRectF inner{0.25f, 0.5f, 0.75f, 1.0f};
    EXPECT_EQ(Clear(0xFF102030), 0u);
    DdiSetViewport viewport{{sizeof viewport, DDI_OP_SET_VIEWPORT}, inner, 1};
    EXPECT_EQ(Run(viewport.head), 0u);
    EXPECT_EQ(Clear(0xFFC08040), 0u);
    std::vector<uint8_t> pixels;
    ImgSize size{};
    ASSERT_EQ(ReadBack(&pixels, &size), 0u);
    ASSERT_EQ(size.width, 64u);
    EXPECT_EQ(dx9test::TwoClearsAgainstNumpy(pixels, 64, 32, 0xFF102030, 0xFFC08040, inner), "ok\n");

    // Back to the back buffer, cleared, then copied into textures.
    viewport.rect = {0.0f, 0.0f, 1.0f, 1.0f};
    ASSERT_EQ(SetTarget(GR_ID_NONE, 0), 0u);
    EXPECT_EQ(Run(viewport.head), 0u);
    EXPECT_EQ(Clear(0xFF3060A0), 0u);
    EngineTexture same;
    same.width = width_;
    same.height = height_;
    same.candidates = {{BackBufferFormat(), 32}};
    g_textures[2] = same;
    EngineTexture other = same;
    other.candidates = {{IMG_FORMAT_RGB_565, 16}};
    g_textures[3] = other;
    EngineTexture smaller = same;
    smaller.width = 32;
    g_textures[4] = smaller;
    DdiCopyToTexture copy{{sizeof copy, DDI_OP_COPY_TO_TEXTURE}, 2};
    EXPECT_EQ(Run(copy.head), 0u);
    HostD3dLockedRect locked{};
    auto* plain = static_cast<IHostTexture8*>(DxTexGet(dev_, 2)->texture);
    ASSERT_EQ(plain->LockRect(0, &locked, nullptr, HOST_D3DLOCK_READONLY), HOST_D3D_OK);
    uint32_t texel = 0;
    std::memcpy(&texel, static_cast<const uint8_t*>(locked.bits) + 40 * locked.pitch + 50 * 4, 4);
    plain->UnlockRect(0);
    EXPECT_EQ(texel & 0xFFFFFF, 0x3060A0u);
    // Another format: logged and 7; another size: 7.
    copy.textureId = 3;
    EXPECT_EQ(Run(copy.head), uint32_t(DDI_FAILED));
    EXPECT_TRUE(dxtest::Logged("Failed to copy"));
    copy.textureId = 4;
    EXPECT_EQ(Run(copy.head), uint32_t(DDI_FAILED));
}

TEST_F(DxTexTest, ReleasingTheCurrentRenderTargetAsserts)
{
    EngineTexture target;
    target.flags = DX9_TEX_RENDER_TARGET;
    g_textures[1] = target;
    ASSERT_EQ(SetTarget(1, 0), 0u);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(DxTexRelease(dev_, 1), "");
    EXPECT_EQ(SetTarget(GR_ID_NONE, 0), 0u);
}

// The first managed texture of a size on a device of either back end, its
// level 0 as 32-bit pixels.
template <class State>
std::vector<uint8_t> ManagedLevel(State* state, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> level;
    for (auto* tex : state->table)
        if (tex && tex->managed && tex->width == width && tex->height == height && tex->texture) {
            HostD3dLockedRect locked{};
            auto* plain = static_cast<IHostTexture9*>(tex->texture);
            EXPECT_EQ(plain->LockRect(0, &locked, nullptr, HOST_D3DLOCK_READONLY), HOST_D3D_OK);
            level.resize(size_t(width) * height * 4);
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(&level[size_t(y) * width * 4],
                            static_cast<const uint8_t*>(locked.bits) + size_t(y) * locked.pitch, width * 4);
            plain->UnlockRect(0);
            break;
        }
    return level;
}

// Through the engine with its own textures: a frame renders into a texture
// target (two clears, the second in a viewport), which the capture reads
// back; then the back buffer is cleared, copied into a texture of its size
// and presented. `make` makes the texture the copy goes to (of the back
// buffer's size and format), `copied` reads its level 0 back.
template <class Make, class Copied>
void TargetCaptureCopyPresent(HGrDevice device, uint32_t width, uint32_t height, Make make, Copied copied)
{
    const ImgSize targetSize{32, 16};
    HGrTexture target = GrTextureCreateTarget(&targetSize, 1);
    ASSERT_NE(target, nullptr);
    const uint32_t first = 0xFF2040C0, second = 0xFFE0A020, back = 0xFF50A0F0;
    GrDeviceSetRenderTarget(device, target, 1);
    GrDeviceClear(device, DDI_CLEAR_COLOUR | DDI_CLEAR_DEPTH, &first);
    const GrRectF inner{0.5f, 0.0f, 1.0f, 0.5f};
    GrDeviceSetViewport(device, &inner);
    GrDeviceClear(device, DDI_CLEAR_COLOUR, &second);
    std::vector<uint8_t> argb(size_t(targetSize.width) * targetSize.height * 4);
    ASSERT_EQ(GrDeviceCaptureBackBuffer(device, IMG_FORMAT_ARGB_8888, &targetSize, argb.data()), 1u);
    EXPECT_EQ(dx9test::TwoClearsAgainstNumpy(argb, targetSize.width, targetSize.height, first, second, inner),
              "ok\n");

    // The back buffer, cleared and copied into a texture of its size: the
    // capture and the texture's level 0 both hold the clear.
    const GrRectF whole{0.0f, 0.0f, 1.0f, 1.0f};
    GrDeviceSetRenderTarget(device, nullptr, 1);
    GrDeviceSetViewport(device, &whole);
    GrDeviceClear(device, DDI_CLEAR_COLOUR, &back);
    const ImgSize backSize{width, height};
    HGrTexture copy = make(backSize);
    ASSERT_NE(copy, nullptr);
    GrDeviceFlush(device);   // a copy comes outside a scene
    EXPECT_EQ(GrDeviceCopyToTexture(device, copy), 1u);
    argb.assign(size_t(width) * height * 4, 0);
    ASSERT_EQ(GrDeviceCaptureBackBuffer(device, IMG_FORMAT_ARGB_8888, &backSize, argb.data()), 1u);
    EXPECT_EQ(dx9test::TwoClearsAgainstNumpy(argb, width, height, back, back, whole), "ok\n");
    GrDeviceEndFrame(device);
    const std::vector<uint8_t> level = copied(copy);
    ASSERT_EQ(level.size(), argb.size());
    EXPECT_EQ(dx9test::TwoClearsAgainstNumpy(level, width, height, back, back, whole), "ok\n");
    HandleClose(copy);
    HandleClose(target);
}

class DxTexEndToEndTest : public dxtest::DxDeviceTest {
protected:
    DxTexEndToEndTest()
    {
        width_ = 64;
        height_ = 32;
    }
};

TEST_F(DxTexEndToEndTest, RenderIntoATargetCaptureCopyAndPresent)
{
    // The copy goes to a managed texture, read by locking it.
    std::vector<uint8_t> blank(size_t(width_) * height_ * 4, 0);
    TargetCaptureCopyPresent(
        device_, width_, height_,
        [&blank](const ImgSize& size) {
            uint8_t* image = blank.data();
            return GrTextureCreateFromImage(&image, IMG_FORMAT_XRGB_8888, &size, 1, GR_TEX_SINGLE_LEVEL);
        },
        [this](HGrTexture) { return ManagedLevel(DxTexStateOf(dev_), width_, height_); });
}

// The same frame on Direct3D 9 with its real texture module (its own tests
// link stand-ins of the texture entry points; this executable does not). A
// process keeps to one back end, whose window class it registers, so the
// frame runs in a child process of its own.
TEST(Dx9TexEndToEndTest, RenderIntoATargetCaptureCopyAndPresent)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto frame = [] {
        HostGfxTestReset();
        HostLibrarySetBuiltinState("d3d9.dll", HOST_LIBRARY_BUILTIN_PRESENT);
        HGrDevice device = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
        ASSERT_NE(device, nullptr);
        GrDeviceSetState(device, 2, GR_STATE_WIDTH, 64);
        GrDeviceSetState(device, 2, GR_STATE_HEIGHT, 32);
        GrDeviceSelectStateSet(device, 2);
        GrDeviceValidate(device);
        Dx9Device* dev = nullptr;
        for (uint32_t slot = 0; slot < Dx9DdiSlotCount(); ++slot)
            if (Dx9DdiDevice(slot) && Dx9DdiDevice(slot)->window == GrDeviceGetWindow(device))
                dev = Dx9DdiDevice(slot);
        ASSERT_NE(dev, nullptr);
        ASSERT_EQ(dev->backBufferDesc.height, 32u);
        // The copy goes to a render target (StretchRect writes only those),
        // read back as the current target through its system-memory copy.
        TargetCaptureCopyPresent(
            device, 64, 32, [](const ImgSize& size) { return GrTextureCreateTarget(&size, 0); },
            [device](HGrTexture copy) {
                std::vector<uint8_t> pixels(size_t(64) * 32 * 4);
                const ImgSize size{64, 32};
                GrDeviceSetRenderTarget(device, copy, 0);
                EXPECT_EQ(GrDeviceCaptureBackBuffer(device, IMG_FORMAT_ARGB_8888, &size, pixels.data()), 1u);
                GrDeviceSetRenderTarget(device, nullptr, 1);
                return pixels;
            });
        HandleClose(device);
    };
    EXPECT_EXIT(
        {
            frame();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The engine's own upload: a DXT1 texture arrives byte for byte; an
// XRGB 8888 texture on a device that takes no XRGB 8888 texture gets the
// next candidate, RGB 565, whose texels are numpy's conversion of the image
// to within one step of each channel.
TEST_F(DxTexEndToEndTest, EngineTexelsReadBackFromTheHost)
{
    const ImgSize dxtSize{16, 16}, rgbSize{32, 16};
    std::vector<uint8_t> dxt(size_t(dxtSize.width / 4) * (dxtSize.height / 4) * 8);
    for (size_t i = 0; i < dxt.size(); ++i)
        dxt[i] = uint8_t(i * 37 + 11);
    std::vector<uint8_t> rgb(size_t(rgbSize.width) * rgbSize.height * 4);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i * 53 + (i >> 7) * 5);
    DxTexStateOf(dev_)->textureMask &= ~(1u << IMG_FORMAT_XRGB_8888);
    uint8_t* dxtImage = dxt.data();
    uint8_t* rgbImage = rgb.data();
    HGrTexture textures[2] = {
        GrTextureCreateFromImage(&dxtImage, IMG_FORMAT_DXT1, &dxtSize, 1, GR_TEX_SINGLE_LEVEL),
        GrTextureCreateFromImage(&rgbImage, IMG_FORMAT_XRGB_8888, &rgbSize, 1, GR_TEX_SINGLE_LEVEL)};
    ASSERT_NE(textures[0], nullptr);
    ASSERT_NE(textures[1], nullptr);
    const uint32_t black = 0xFF000000;
    GrDeviceClear(device_, DDI_CLEAR_COLOUR, &black);
    GrDeviceTouchTextures(device_, 2, textures);   // made on the device by opcode 33
    GrDeviceEndFrame(device_);

    auto levelBytes = [&](uint32_t width, uint32_t rowBytes, uint32_t rows, uint32_t* format) {
        std::vector<uint8_t> out;
        for (DxTexture* tex : DxTexStateOf(dev_)->table)
            if (tex && tex->width == width && tex->texture) {
                HostD3dSurfaceDesc9 desc{};
                auto* plain = static_cast<IHostTexture8*>(tex->texture);
                plain->GetLevelDesc(0, &desc);
                *format = desc.format;
                HostD3dLockedRect locked{};
                EXPECT_EQ(plain->LockRect(0, &locked, nullptr, HOST_D3DLOCK_READONLY), HOST_D3D_OK);
                for (uint32_t y = 0; y < rows; ++y) {
                    const auto* row = static_cast<const uint8_t*>(locked.bits) + size_t(y) * locked.pitch;
                    out.insert(out.end(), row, row + rowBytes);
                }
                plain->UnlockRect(0);
            }
        return out;
    };
    uint32_t format = 0;
    EXPECT_EQ(levelBytes(16, 32, 4, &format), dxt);
    EXPECT_EQ(format, uint32_t(HOST_D3DFMT_DXT1));
    const std::vector<uint8_t> packed = levelBytes(32, 64, 16, &format);
    EXPECT_EQ(format, uint32_t(HOST_D3DFMT_R5G6B5));
    ASSERT_EQ(packed.size(), size_t(32) * 16 * 2);

    std::string input;
    for (const std::vector<uint8_t>* bytes : {static_cast<const std::vector<uint8_t>*>(&rgb), &packed}) {
        for (uint8_t b : *bytes)
            input += std::to_string(b) + " ";
        input += "\n";
    }
    EXPECT_EQ(KvRunPython(R"(
import sys
import numpy as np
bgrx = np.array(sys.stdin.readline().split(), dtype=np.int64).reshape(-1, 4)
raw = np.array(sys.stdin.readline().split(), dtype=np.uint16).reshape(-1, 2)
got = raw[:, 0].astype(np.int64) | (raw[:, 1].astype(np.int64) << 8)
r, g, b = (got >> 11) & 31, (got >> 5) & 63, got & 31
want_r = np.rint(bgrx[:, 2] * 31 / 255)
want_g = np.rint(bgrx[:, 1] * 63 / 255)
want_b = np.rint(bgrx[:, 0] * 31 / 255)
worst = max(np.abs(r - want_r).max(), np.abs(g - want_g).max(), np.abs(b - want_b).max())
print('ok' if worst <= 1 else 'off by %d' % worst)
)", input), "ok\n");
    HandleClose(textures[0]);
    HandleClose(textures[1]);
}

}   // namespace
