// The reference scene on the real back ends over the headless Host: device
// loss and recovery on each back end, and post-processing turning itself
// off for good when its targets run out of video memory. What the frames
// show is checked against the numpy model by kvgfx's test; here the device's
// side: what a record answers while lost, the reset notices and count,
// the targets made again, and no graphics object left at shutdown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Base/platform/OsInput.h"
#include "Base/rtl/Handle.h"
#include "Engine/Dx/DxBind.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Dx9/Dx9Bind.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/PostProc.h"
#include "Host/Gfx/HostGfxTest.h"
#include "Host/HostLibrary.h"
#include "TestSupport/KvTest.h"
#include "Tools/GfxScene/GfxScene.h"

namespace {

constexpr uint32_t kWidth = 256, kHeight = 192;

uint32_t ResetNotices()
{
    uint32_t count = 0;
    OsInputRecord record{};
    while (OsGetInputRecord(&record))
        count += record.type == OS_INPUT_APP_8001;
    return count;
}

// Unloads a run time no device holds, so each test starts from its profile.
void Unload()
{
    if (DxBindRefCount() == 0) {
        DxBindAddRef();
        DxBindRelease();
    }
    if (Dx9BindRefCount() == 0) {
        Dx9BindAcquire();
        Dx9BindRelease();
    }
}

class GfxSceneDeviceTest : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override
    {
        EdSetCrashDialogHook(KvReportOnStderr);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        HostGfxTestReset();
        HostLibrarySetBuiltinState("d3d8.dll", HOST_LIBRARY_BUILTIN_PRESENT);
        HostLibrarySetBuiltinState("d3d9.dll", HOST_LIBRARY_BUILTIN_PRESENT);
        Unload();
        OsInputReset();
        HostGfxTestSetStrict(true);
        // Counts the render-target textures the device makes (and fails
        // them when asked).
        HostGfxTestFailWhen(
            "CreateTexture",
            [this](const HostGfxCall& call) {
                if (!(call.args[3] & HOST_D3DUSAGE_RENDERTARGET))
                    return false;
                ++targetsMade_;
                return failTargets_;
            },
            HOST_D3DERR_OUTOFVIDEOMEMORY);
    }
    void TearDown() override
    {
        GfxSceneDestroy(scene_);
        HandleCloseSafe(device_);
        // Everything the back end made was given back.
        EXPECT_EQ(HostGfxTestStrictErrors(), std::vector<std::string>{});
        EXPECT_EQ(HostGfxTestGlLive().Total(), 0);
        OsInputReset();
        Unload();
        HostGfxTestReset();
    }

    void Make()
    {
        device_ = GrDeviceCreate(GetParam(), 0, nullptr);
        ASSERT_NE(device_, nullptr);
        GrDeviceSetState(device_, 2, GR_STATE_WIDTH, kWidth);
        GrDeviceSetState(device_, 2, GR_STATE_HEIGHT, kHeight);
        GrDeviceSelectStateSet(device_, 2);
        GrDeviceValidate(device_);
        scene_ = GfxSceneCreate(GfxSceneOptions{});
        ASSERT_NE(scene_, nullptr);
    }

    // What a record answers on the device now, asked of the back end's own
    // record code (its entry folds a lost device's 2 into 0 for the engine):
    // the back buffer as render target, which opens no scene.
    uint32_t RecordAnswer() const
    {
        DdiSetRenderTarget record{{sizeof record, DDI_OP_SET_RENDER_TARGET}, GR_ID_NONE, 1};
        const HHostWnd wnd = GrDeviceGetWindow(device_);
        if (GetParam() == GR_BACK_END_DX9) {
            for (uint32_t slot = 0; slot < Dx9DdiSlotCount(); ++slot)
                if (Dx9DdiDevice(slot) && Dx9DdiDevice(slot)->window == wnd)
                    return Dx9DevSetRenderTarget(Dx9DdiDevice(slot), &record);
        } else {
            for (uint32_t slot = 0; slot < DxDdiSlotCount(); ++slot)
                if (DxDdiDevice(slot) && DxDdiDevice(slot)->window == wnd)
                    return DxDevHandle(DxDdiDevice(slot), &record.head);
        }
        ADD_FAILURE() << "no device record";
        return ~0u;
    }

    void LoseAndRecover(int lostFrames);

    HGrDevice device_ = nullptr;
    GfxScene* scene_ = nullptr;
    uint32_t targetsMade_ = 0;
    bool failTargets_ = false;
};

// Lost at the present of frame 5; `lostFrames` frames are drawn while the
// device is lost, then the loss ends and the device recovers (Direct3D 8 by
// itself at the next scene, Direct3D 9 on the settings change the client
// makes on the notice). Meanwhile records answer 2; the reset is announced
// once and counted once, and post-processing's targets are made again for
// the new device.
void GfxSceneDeviceTest::LoseAndRecover(int lostFrames)
{
    Make();
    for (int frame = 1; frame <= 4; ++frame)
        GfxSceneFrame(scene_);
    const bool postProcessed = PostProcGetTarget(3) != nullptr;
    EXPECT_EQ(postProcessed, GetParam() == GR_BACK_END_DX9)
        << "Direct3D 8 reports capability 0x80: the plain path";
    const uint32_t resets = GrDeviceGetResetCount(device_);
    const uint32_t targets = targetsMade_;
    ResetNotices();
    EXPECT_EQ(RecordAnswer(), uint32_t(DDI_OK));

    HostGfxTestLoseDevice(1);
    GfxSceneFrame(scene_);   // frame 5: its present loses the device
    EXPECT_EQ(RecordAnswer(), 2u);
    for (int frame = 0; frame < lostFrames; ++frame) {
        GfxSceneDraw(scene_);
        EXPECT_EQ(RecordAnswer(), 2u);
        GrDeviceEndFrame(device_);
    }
    EXPECT_EQ(GrDeviceGetResetCount(device_), resets);
    EXPECT_EQ(ResetNotices(), 0u);

    HostGfxTestEndLoss();
    if (GetParam() == GR_BACK_END_DX9)
        GrDeviceSetState(device_, 2, GR_STATE_RESET, GrDeviceGetStateOf(device_, 2, GR_STATE_RESET) + 1);
    GfxSceneFrame(scene_);   // the first frame after the reset
    GfxSceneFrame(scene_);
    EXPECT_EQ(RecordAnswer(), uint32_t(DDI_OK));
    EXPECT_EQ(GrDeviceGetResetCount(device_), resets + 1);
    EXPECT_EQ(ResetNotices(), 1u);
    if (postProcessed) {
        // The three targets live in the default pool: made again once.
        EXPECT_EQ(targetsMade_, targets + 3);
        EXPECT_NE(PostProcGetTarget(3), nullptr);
    }
}

TEST_P(GfxSceneDeviceTest, LossAndRecovery)
{
    LoseAndRecover(0);
}

// The loss lasts over a whole frame.
class GfxSceneLongLossTest : public GfxSceneDeviceTest {};

TEST_P(GfxSceneLongLossTest, LossOverAWholeFrame)
{
    LoseAndRecover(1);
}

// Out of video memory for post-processing's targets when it makes them: it
// turns itself off for good (the targets released, never tried again) and
// the frames take the plain path. Only Direct3D 9 post-processes: Direct3D 8
// always reports capability 0x80.
class GfxSceneTargetsTest : public GfxSceneDeviceTest {};

TEST_P(GfxSceneTargetsTest, OutOfVideoMemory)
{
    failTargets_ = true;
    Make();
    const uint32_t tried = targetsMade_;
    EXPECT_GT(tried, 0u) << "making the targets tries the device";
    for (int frame = 1; frame <= 4; ++frame)
        GfxSceneFrame(scene_);
    for (uint32_t t = 0; t <= 4; ++t)
        EXPECT_EQ(PostProcGetTarget(t), nullptr) << t;
    EXPECT_EQ(targetsMade_, tried);
    // A later reset does not bring it back either.
    GrDeviceSetState(device_, 2, GR_STATE_RESET, GrDeviceGetStateOf(device_, 2, GR_STATE_RESET) + 1);
    GfxSceneFrame(scene_);
    EXPECT_EQ(PostProcGetTarget(3), nullptr);
    EXPECT_EQ(targetsMade_, tried);
}

// One back end a process: both register the game window's class under one
// name, so the second would get the first one's window procedure (the
// client only ever makes one device). The build makes this file into one
// test executable per back end (KV_GFXSCENE_BACK_END 2 or 3).
#if KV_GFXSCENE_BACK_END == 3
INSTANTIATE_TEST_SUITE_P(Direct3D9, GfxSceneDeviceTest, ::testing::Values(GR_BACK_END_DX9));
INSTANTIATE_TEST_SUITE_P(Direct3D9, GfxSceneTargetsTest, ::testing::Values(GR_BACK_END_DX9));
INSTANTIATE_TEST_SUITE_P(Direct3D9, GfxSceneLongLossTest, ::testing::Values(GR_BACK_END_DX9));
#else
INSTANTIATE_TEST_SUITE_P(Direct3D8, GfxSceneDeviceTest, ::testing::Values(GR_BACK_END_DX8));
INSTANTIATE_TEST_SUITE_P(Direct3D8, GfxSceneLongLossTest, ::testing::Values(GR_BACK_END_DX8));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GfxSceneTargetsTest);
#endif

}   // namespace
