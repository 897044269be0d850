// The Direct3D 9 textures on the headless Host: format choice and the
// placeholder, uploads read back from the Host, the balance against the
// budget, rectangle updates and re-creation after a reset. The engine's
// texture services are replaced by a small table of textures per test.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "Engine/Dx9/Dx9Tex.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Dx9/Tests/Dx9DeviceFixture.h"
#include "Engine/Dx9/Tests/TexServicesFake.h"
#include "Engine/Gr/GrDdi.h"
#include "Host/Gfx/HostGfxTest.h"

namespace {

using namespace textest;

// Runs the back end's texture code on the fixture's live device, with the engine's service table
// swapped for fakes that look textures up by id in g_textures. A test describes an EngineTexture,
// has it created by id, then checks the Dx9Texture record, the Host's own texture, or the lists
// the fakes fill, such as g_resident and g_scaledRects. The device fields dev_->budget,
// dev_->frame, dev_->frameTextureBytes and the compatibility flags steer the code under test, so a
// test sets them before the call they affect.
class Dx9TexTest : public dx9test::Dx9DeviceTest {
protected:
    void SetUp() override
    {
        Dx9DeviceTest::SetUp();
        saved_ = g_dx9Services;
        Install(g_dx9Services);
        Dx9TexProbeFormats(dev_);
    }
    // Undoes SetUp in reverse: textures go while the device and the fake services still exist,
    // then the base fixture's table returns, and only then is the device taken down.
    void TearDown() override
    {
        // The device tests' stand-ins replace the release at destruction.
        Dx9TexDestroyAll(dev_);
        g_dx9Services = saved_;
        Dx9DeviceTest::TearDown();
    }
    Dx9Texture* Make(uint32_t id, EngineTexture t)
    {
        // Creation receives only the id, so the description has to be in the table first. The
        // parameter is a copy, which lets a test change its EngineTexture and reuse it for another
        // id without altering the earlier entry.
        g_textures[id] = t;
        return Dx9TexCreate(dev_, id);
    }
    static HostD3dSurfaceDesc9 Desc(Dx9Texture* tex)
    {
        // Valid only for plain two-dimensional textures that exist, since the cast is unchecked; a
        // cube must not be passed. The call's result is ignored, so the zeroed description is the
        // fallback if nothing is written.
        HostD3dSurfaceDesc9 desc{};
        static_cast<IHostTexture9*>(tex->texture)->GetLevelDesc(0, &desc);
        return desc;
    }
    GrDdiServiceTable saved_{};
};

TEST_F(Dx9TexTest, FormatChoiceAndPlaceholder)
{
    Dx9TexState* state = Dx9TexStateOf(dev_);
    ASSERT_TRUE(state->textureMask & (1u << IMG_FORMAT_ARGB_8888));
    ASSERT_TRUE(state->textureMask & (1u << IMG_FORMAT_DXT1));

    // Every candidate refused: a 4 x 4 A4R4G4B4 placeholder, still resident.
    state->textureMask &= ~((1u << IMG_FORMAT_P_8) | (1u << IMG_FORMAT_AL_8));
    // Both candidates have just lost their mask bit (1 << format), so nothing in the list can be
    // chosen. The 128 x 128 request keeps the 4 x 4 placeholder from being mistaken for the real
    // size.
    EngineTexture refused;
    refused.width = refused.height = 128;
    refused.candidates = {{IMG_FORMAT_P_8, 8}, {IMG_FORMAT_AL_8, 8}};
    Dx9Texture* placeholder = Make(3, refused);
    ASSERT_NE(placeholder->texture, nullptr);
    EXPECT_EQ(Desc(placeholder).format, uint32_t(HOST_D3DFMT_A4R4G4B4));
    EXPECT_EQ(Desc(placeholder).width, 4u);
    EXPECT_EQ(g_resident, std::vector<uint32_t>{3});

    // DXT1 is skipped for 1-bit alpha only under compatibility 0x200000.
    EngineTexture dxt;
    dxt.flags = DX9_TEX_ONE_BIT_ALPHA;
    // Candidates are in order of preference: the same description yields DXT1 for texture 4 and
    // falls through to the 32-bit format for texture 5, with only the compatibility bit changed
    // between them.
    dxt.candidates = {{IMG_FORMAT_DXT1, 4}, {IMG_FORMAT_ARGB_8888, 32}};
    EXPECT_EQ(Desc(Make(4, dxt)).format, uint32_t(HOST_D3DFMT_DXT1));
    dev_->adapter.compatFlags |= 0x200000;
    EXPECT_EQ(Desc(Make(5, dxt)).format, uint32_t(HOST_D3DFMT_A8R8G8B8));
    dev_->adapter.compatFlags &= ~0x200000u;

    // R 32F gets R32F in this back end when the Host offers it.
    if (state->textureMask & (1u << IMG_FORMAT_R_32F)) {
        EngineTexture r32;
        r32.candidates = {{IMG_FORMAT_R_32F, 32}};
        EXPECT_EQ(Desc(Make(6, r32)).format, uint32_t(HOST_D3DFMT_R32F));
    }
}

TEST_F(Dx9TexTest, SixteenBitTargetsSkippedOnAWideDisplayUnderCompatibility4)
{
    Dx9TexState* state = Dx9TexStateOf(dev_);
    // GTEST_SKIP returns from the test body only; TearDown still runs.
    if (!(state->renderTargetMask & (1u << IMG_FORMAT_RGB_565)))
        GTEST_SKIP() << "the Host profile offers no R5G6B5 render target";
    EngineTexture target;
    target.flags = DX9_TEX_RENDER_TARGET;
    target.candidates = {{IMG_FORMAT_RGB_565, 16}, {IMG_FORMAT_ARGB_8888, 32}};
    EXPECT_EQ(Desc(Make(1, target)).format, uint32_t(HOST_D3DFMT_R5G6B5));
    dev_->adapter.compatFlags |= 0x4;
    EXPECT_EQ(Desc(Make(2, target)).format, uint32_t(HOST_D3DFMT_A8R8G8B8));
    dev_->adapter.compatFlags &= ~0x4u;
}

TEST_F(Dx9TexTest, UploadedLevelsReadBackAsWritten)
{
    // One plain and one block-compressed format, because their rows differ: at 32 x 16 the first
    // has 16 rows of 128 bytes, while DXT1 stores 4 x 4 blocks of 8 bytes, giving 4 rows of 64
    // bytes.
    for (auto [id, format, bits] : {std::tuple{1u, IMG_FORMAT_ARGB_8888, 32u}, std::tuple{2u, IMG_FORMAT_DXT1, 4u}}) {
        EngineTexture t;
        t.width = 32;
        t.height = 16;
        t.levels = 3;
        t.candidates = {{format, bits}};
        Dx9Texture* tex = Make(id, t);
        auto* plain = static_cast<IHostTexture9*>(tex->texture);
        for (uint32_t level = 0; level < 3; ++level) {
            HostD3dLockedRect locked{};
            ASSERT_EQ(plain->LockRect(level, &locked, nullptr, HOST_D3DLOCK_READONLY), HOST_D3D_OK);
            const uint32_t row = RowBytes(format, std::max(32u >> level, 1u));
            // Mismatches are summed so that a bad level gives one failure, not one per byte. The
            // Host's side steps by its pitch, which may exceed the row, while Pattern is indexed
            // as tightly packed data.
            size_t wrong = 0;
            for (uint32_t y = 0; y < Rows(format, std::max(16u >> level, 1u)); ++y)
                for (uint32_t x = 0; x < row; ++x)
                    wrong += static_cast<uint8_t*>(locked.bits)[size_t(y) * locked.pitch + x] !=
                             Pattern(id, level, size_t(y) * row + x);
            plain->UnlockRect(level);
            EXPECT_EQ(wrong, 0u) << "format " << format << " level " << level;
        }
    }
}

TEST_F(Dx9TexTest, SizesCountChainsAndCubeFaces)
{
    EngineTexture t;
    t.width = 256;
    t.height = 128;
    EXPECT_EQ(Make(1, t)->bytes, 256u * 128 * 4);
    t.levels = 4;
    Dx9Texture* chain = Make(2, t);
    // A chain is counted as 4/3 of its first level, not as the sum of its levels: 131072 * 4 / 3 =
    // 174762 in integer arithmetic, where the four levels add up to 174080. Starting at level 1
    // gives 32768 * 4 / 3 = 43690.
    EXPECT_EQ(chain->bytes, 256u * 128 * 4 * 4 / 3);
    EXPECT_EQ(Dx9TexSize(chain, 1), 128u * 64 * 4 * 4 / 3);
    EngineTexture cube;
    cube.kind = 2;
    cube.width = cube.height = 32;
    Dx9Texture* c = Make(10, cube);
    // Six faces of 4096 bytes each; with a single level the 4/3 factor does not apply.
    EXPECT_EQ(c->bytes, 32u * 32 * 4 * 6);
}

TEST_F(Dx9TexTest, MarkingAndPriorities)
{
    EngineTexture t;
    Dx9Texture* tex = Make(1, t);
    dev_->frameTextureBytes = 0;
    Dx9TexMarkUsed(tex);
    Dx9TexMarkUsed(tex);
    // The second mark in the same frame adds nothing, so the total is one texture's size.
    EXPECT_EQ(dev_->frameTextureBytes, tex->bytes);

    ++dev_->frame;
    // Both stages name the same texture, so its priority is combined over bindings. Within the
    // frame it goes from 5 to 2; in the next frame 7 stands although it is greater than the 2 left
    // behind.
    const uint32_t ids[2] = {1, 1};
    Dx9TexBindStages(dev_, 1, ids, 5.0f);
    Dx9TexBindStages(dev_, 2, ids, 2.0f);
    EXPECT_EQ(tex->priority, 2.0f);
    ++dev_->frame;
    Dx9TexBindStages(dev_, 1, ids, 7.0f);
    EXPECT_EQ(tex->priority, 7.0f);   // a new frame starts from its first binding
    // Empties the stages before TearDown destroys the texture bound to them.
    Dx9TexUnbindAll(dev_);
}

TEST_F(Dx9TexTest, TouchedBitsCreateHighestBitFirstAndCountOnce)
{
    g_textures[0] = EngineTexture{};
    g_textures[31] = EngineTexture{};
    g_textures[33] = EngineTexture{};
    dev_->frameTextureBytes = 0;
    // Bit b of word w names texture 32 * w + b: the first word gives 31 and 0, the second gives
    // 33. Words are taken in ascending order and bits from the top, hence the order 31, 0, 33.
    const uint32_t words[2] = {0x80000001u, 0x2u};
    Dx9TexMarkUsedBits(dev_, words, 2);
    Dx9TexMarkUsedBits(dev_, words, 2);
    EXPECT_EQ(g_resident, (std::vector<uint32_t>{31, 0, 33}));
    // Three default textures of 64 x 64 at 4 bytes a texel, 49152 bytes; the repeated call neither
    // creates nor counts them again.
    EXPECT_EQ(dev_->frameTextureBytes, 3u * 64 * 64 * 4);
    EXPECT_GE(Dx9TexStateOf(dev_)->table.size(), 65u);
}

TEST_F(Dx9TexTest, BaseLevelOfDetail)
{
    EngineTexture t;
    t.width = t.height = 256;
    t.levels = 9;
    Dx9Texture* plain = Make(1, t);
    t.flags = DX9_TEX_LESS_REDUCTION;
    Dx9Texture* less = Make(2, t);
    Dx9TexApplyBaseLod(dev_, 2);
    // A base of 2 makes the 256-texel texture start at its 64-texel level, so its size falls to 64
    // * 64 * 4 * 4 / 3 = 21845 bytes. The less-reduced texture drops one level fewer.
    EXPECT_EQ(plain->firstLevel, 2u);
    EXPECT_EQ(less->firstLevel, 1u);
    EXPECT_EQ(plain->bytes, 64u * 64 * 4 * 4 / 3);
    EXPECT_EQ(static_cast<IHostTexture9*>(plain->texture)->GetLOD(), 2u);
    // A texture made later starts at the base.
    t.flags = 0;
    EXPECT_EQ(Make(3, t)->firstLevel, 2u);
    Dx9TexApplyBaseLod(dev_, 0);
    EXPECT_EQ(plain->firstLevel, 0u);
    EXPECT_EQ(less->firstLevel, 0u);
}

class Dx9TexBalanceTest : public Dx9TexTest {
protected:
    // Five 256 x 256 textures with a chain of 9 levels, used this frame.
    void MakeFive()
    {
        // Equal sizes, 349525 bytes each with the chain, leave priority as the only difference
        // between the five.
        EngineTexture t;
        t.width = t.height = 256;
        t.levels = 9;
        for (uint32_t id = 1; id <= 5; ++id) {
            texs_.push_back(Make(id, t));
            texs_.back()->priority = float(id);
        }
    }
    // Rebuilds the frame's byte count from the textures' current levels. A texture counts once a
    // frame, so dev_->frame must move on between two calls; otherwise the second leaves the count
    // at zero.
    void Use()
    {
        dev_->frameTextureBytes = 0;
        for (Dx9Texture* tex : texs_)
            Dx9TexMarkUsed(tex);
    }
    std::vector<uint32_t> Levels() const
    {
        std::vector<uint32_t> out;
        for (Dx9Texture* tex : texs_)
            out.push_back(tex->firstLevel);
        return out;
    }
    std::vector<Dx9Texture*> texs_;
};

TEST_F(Dx9TexBalanceTest, FrameBuffersTakingSevenEighthsChangeNothing)
{
    MakeFive();
    dev_->budget = 64u << 20;
    Use();
    // Far over the 64 MB budget, so levels would drop if the balance acted. Frame buffers of 60 MB
    // exceed seven eighths of the budget, 56 MB, and that alone stops it.
    dev_->frameTextureBytes = 200u << 20;
    Dx9TexBalance(dev_, 60u << 20);
    EXPECT_EQ(Levels(), (std::vector<uint32_t>{0, 0, 0, 0, 0}));
}

TEST_F(Dx9TexBalanceTest, OverBudgetReducesFourThenRegainsSlowly)
{
    MakeFive();
    // Four reductions still leave 349525 + 4 * 87381 = 699049 bytes against 262144, so it is the
    // limit of four per call that ends the reduction, not the budget being met.
    dev_->budget = 256u << 10;   // far below the five textures, even after four reductions
    Use();
    Dx9TexBalance(dev_, 0);
    // The four largest priority values lose a level; priority 1 keeps it.
    EXPECT_EQ(Levels(), (std::vector<uint32_t>{0, 1, 1, 1, 1}));
    // The frame of the last reduction, from which the 600-frame wait is measured.
    const uint32_t over = dev_->frame;

    // Plenty of room: nothing comes back within 600 frames.
    dev_->budget = 64u << 20;
    dev_->frame = over + 600;
    Use();
    Dx9TexBalance(dev_, 0);
    EXPECT_EQ(Levels(), (std::vector<uint32_t>{0, 1, 1, 1, 1}));
    // Then one texture a frame, the smallest priority value first.
    dev_->frame = over + 601;
    Use();
    Dx9TexBalance(dev_, 0);
    EXPECT_EQ(Levels(), (std::vector<uint32_t>{0, 0, 1, 1, 1}));
    // Not when the margin of 1 MB would be lost.
    dev_->budget = dev_->frameTextureBytes + (1u << 20);
    dev_->frame = over + 602;
    Use();
    Dx9TexBalance(dev_, 0);
    EXPECT_EQ(Levels(), (std::vector<uint32_t>{0, 0, 1, 1, 1}));
}

TEST_F(Dx9TexBalanceTest, SmallAndPinnedTexturesKeepTheirLevel)
{
    EngineTexture small;
    small.width = small.height = 4;
    small.levels = 3;
    EngineTexture pinned;
    pinned.width = pinned.height = 256;
    pinned.levels = 9;
    pinned.flags = DX9_TEX_NEVER_REDUCE;
    texs_ = {Make(1, small), Make(2, pinned)};
    dev_->budget = 1024;
    Use();
    Dx9TexBalance(dev_, 0);
    EXPECT_EQ(Levels(), (std::vector<uint32_t>{0, 0}));
    // A direct request for level 1 also yields 0, so these textures are protected outside the
    // balance too.
    EXPECT_EQ(Dx9TexSetLod(texs_[0], 1), 0u);
    EXPECT_EQ(Dx9TexSetLod(texs_[1], 1), 0u);
}

TEST_F(Dx9TexTest, UpdateClipsAndWritesEveryLevel)
{
    EngineTexture t;
    t.width = t.height = 16;
    t.levels = 2;
    Dx9Texture* tex = Make(1, t);
    // Taken after creation, whose upload locks levels as well.
    const uint64_t locks = HostGfxTestCallCount("LockRect");
    DdiUpdateTexture record{};
    record.textureId = 1;
    record.rect = {12, 4, 40, 8};   // clipped to 12..16
    Dx9TexUpdateRect(dev_, record.textureId, record.rect);
    ASSERT_EQ(g_scaledRects.size(), 1u);
    EXPECT_EQ(g_scaledRects[0].right, 16u);
    EXPECT_EQ(HostGfxTestCallCount("LockRect"), locks + 2);   // every level, once
    record.rect = {20, 0, 30, 4};   // empty after clipping
    Dx9TexUpdateRect(dev_, record.textureId, record.rect);
    EXPECT_EQ(g_scaledRects.size(), 1u);

    HostD3dLockedRect locked{};
    auto* plain = static_cast<IHostTexture9*>(tex->texture);
    ASSERT_EQ(plain->LockRect(0, &locked, nullptr, HOST_D3DLOCK_READONLY), HOST_D3D_OK);
    // Row 5 lies inside the updated rows 4 to 7. Bytes 48 and 47 of it sit on either side of the
    // left edge at column 12: the first must be new, the second still the original upload, so a
    // shift by one texel shows.
    const auto* row = static_cast<uint8_t*>(locked.bits) + 5 * locked.pitch;
    EXPECT_EQ(row[12 * 4], 0xAB);
    EXPECT_EQ(row[11 * 4 + 3], Pattern(1, 0, 5 * 64 + 11 * 4 + 3));
    plain->UnlockRect(0);
}

TEST_F(Dx9TexTest, RecreationOrderAfterReset)
{
    // The four differ so that each sorting rule shows: the render target first, then the preloaded
    // texture, then the 128-texel one before the 64-texel one.
    EngineTexture target;
    target.width = target.height = 32;
    target.flags = DX9_TEX_RENDER_TARGET;
    EngineTexture plain;
    plain.width = plain.height = 64;
    EngineTexture preload = plain;
    preload.flags = DX9_TEX_PRELOAD;
    EngineTexture large;
    large.width = large.height = 128;
    Make(1, plain);
    Make(2, large);
    Make(3, preload);
    Make(4, target);
    // The reset path: default-pool textures go, and after it every texture
    // without a Direct3D texture is made again.
    Dx9TexReleaseDefaultPool(dev_);
    EXPECT_EQ(Dx9TexStateOf(dev_)->table[4]->texture, nullptr);
    // Only the render target was in the default pool; the other three are released by hand so that
    // they too count as missing.
    for (uint32_t id : {1u, 2u, 3u})
        Dx9SafeRelease(&Dx9TexStateOf(dev_)->table[id]->texture);
    // Creation already recorded the four ids, which would otherwise precede those of the
    // re-creation.
    g_resident.clear();
    Dx9TexRecreateMissing(dev_);
    EXPECT_EQ(g_resident, (std::vector<uint32_t>{4, 3, 2, 1}));
}

TEST_F(Dx9TexTest, RenderTargetRetriesAfterEviction)
{
    EngineTexture target;
    target.width = target.height = 64;
    target.flags = DX9_TEX_RENDER_TARGET;
    const uint64_t evictions = HostGfxTestCallCount("EvictManagedResources");
    // The count so far plus one selects the next CreateTexture call, so the first attempt fails
    // and the retry after the eviction succeeds.
    HostGfxTestFail("CreateTexture", static_cast<uint32_t>(HostGfxTestCallCount("CreateTexture") + 1),
                    HOST_D3DERR_OUTOFVIDEOMEMORY);
    Dx9Texture* tex = Make(1, target);
    EXPECT_NE(tex->texture, nullptr);
    EXPECT_EQ(tex->managed, 0u);
    EXPECT_EQ(HostGfxTestCallCount("EvictManagedResources"), evictions + 1);

    IHostSurface9* surface = nullptr;
    uint32_t w = 0, h = 0;
    EXPECT_EQ(Dx9TexGetRtSurface(dev_, 1, 0, 0, 1, &surface, &w, &h), uint32_t(DDI_OK));
    EXPECT_EQ(w, 64u);
    Dx9SafeRelease(&surface);
}

TEST_F(Dx9TexTest, RenderTargetReadThroughItsSystemMemoryCopy)
{
    EngineTexture target;
    target.width = target.height = 32;
    target.flags = DX9_TEX_RENDER_TARGET;
    Make(1, target);
    IHostSurface9* surface = nullptr;
    uint32_t w = 0, h = 0;
    // These arguments give the target's own surface, which can be drawn to; the later calls with
    // 1, 0 give the system-memory copy, which can be locked.
    ASSERT_EQ(Dx9TexGetRtSurface(dev_, 1, 0, 0, 1, &surface, &w, &h), uint32_t(DDI_OK));
    IHostSurface9* back = nullptr;
    // GetRenderTarget adds a reference, so the saved target must be released once it is set back.
    dev_->device->GetRenderTarget(0, &back);
    dev_->device->SetRenderTarget(0, surface);
    dev_->device->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF406080, 1.0f, 0);
    dev_->device->SetRenderTarget(0, back);
    Dx9SafeRelease(&back);
    // The target itself cannot be locked.
    HostD3dLockedRect locked{};
    EXPECT_NE(surface->LockRect(&locked, nullptr, HOST_D3DLOCK_READONLY), HOST_D3D_OK);
    Dx9SafeRelease(&surface);

    // Requested after the clear, because the contents are copied by GetRenderTargetData during
    // this call.
    ASSERT_EQ(Dx9TexGetRtSurface(dev_, 1, 0, 1, 0, &surface, &w, &h), uint32_t(DDI_OK));
    ASSERT_EQ(surface->LockRect(&locked, nullptr, HOST_D3DLOCK_READONLY), HOST_D3D_OK);
    uint32_t texel = 0;
    std::memcpy(&texel, static_cast<const uint8_t*>(locked.bits) + 20 * locked.pitch + 7 * 4, 4);
    surface->UnlockRect();
    Dx9SafeRelease(&surface);
    EXPECT_EQ(texel, 0xFF406080u);

    // A failed copy: 3 with the driver-error flag, 2 when lost; no surface.
    for (auto [failure, result] : {std::pair{HOST_D3DERR_DRIVERINTERNALERROR, uint32_t(DDI_RESET_NEEDED)},
                                   std::pair{HOST_D3DERR_DEVICELOST, uint32_t(DDI_LOST)}}) {
        HostGfxTestFail("GetRenderTargetData",
                        static_cast<uint32_t>(HostGfxTestCallCount("GetRenderTargetData") + 1), failure);
        EXPECT_EQ(Dx9TexGetRtSurface(dev_, 1, 0, 1, 0, &surface, &w, &h), result);
        // A null surface on failure means the caller has nothing to release.
        EXPECT_EQ(surface, nullptr);
    }
    EXPECT_TRUE(dev_->driverError);
    // Cleared because TearDown still works with this device.
    dev_->driverError = false;
}

}   // namespace
