// Models animated on the device through the interface's 3-D model control:
// the framework runs on a main event context on the manual clock, as the
// client runs it, on a Direct3D 9 device of the Host's headless OpenGL; the
// control fills the 160 x 120 screen and shows the two-sequence skinned
// model of control_fixtures.py, which ModelUpdateAnimation poses every
// frame. Captures of drawn steps are compared at sample points with the
// numpy model of control_model.py: the first sequence a quarter second in,
// then, 0.1 s after Ctl3dModelSequence asked for the second one, the
// cross-fade at weight 0.5 between the two poses.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/platform/ExeTime.h"
#include "Base/platform/OsInput.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/E2E/MdlDeviceKit.h"
#include "Engine/Model/MdlTex.h"
#include "Host/HostClock.h"
#include "Host/HostInput.h"
#include "Host/HostWindow.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtOs.h"
#include "TestSupport/KvHeadlessGl.h"

namespace {

using mdldev::LogOnStderr;
using mdldev::Shell;

constexpr uint32_t kWidth = 160, kHeight = 120;
// The manual clock moves by one frame's time a scheduler turn.
constexpr uint32_t kFrameMs = 25;
// Scheduler turns after which a condition waited on counts as never met.
constexpr int kTurnBound = 20000;
constexpr uint32_t kClearColour = 0xFF203048;   // control_fixtures.CLEAR
constexpr uint32_t kModel = 7212;               // control_fixtures.MODEL
constexpr float kEye[3] = {0, -400, -40};
constexpr float kTarget[3] = {0, 0, -40};
constexpr float kLightDirection[3] = {0.3f, 0.8f, 0.2f};
constexpr uint32_t kLightColour = 0x00C0B0A0;
constexpr int32_t kFade = 20000;   // the cross-fade of a sequence change

// What the scene shares with the test.
struct Scene {
    HGrDevice device = nullptr;
    HFrame top = 0;
    HFrame control = 0;
    uint32_t frames = 0;
    int32_t units = 0;           // model time the control's model was given since the count restarted
    int32_t captureAt = -1;      // capture the first drawn step at or after this many units
    std::string capture;         // the capture's file
    int32_t capturedUnits = -1;  // the units of the captured step
};
Scene g;

uint32_t TopProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_FRAME_TIME:
        // The seconds this step's draw hands the control; the model takes
        // them in whole units, as the update does.
        g.units += int32_t(*reinterpret_cast<const float*>(arg) * 100000.0f);
        break;
    case FR_MSG_DRAWN:
        if (g.captureAt >= 0 && g.units >= g.captureAt) {
            std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
            const ImgSize size = {kWidth, kHeight};
            GrDeviceCaptureBackBuffer(g.device, IMG_FORMAT_ARGB_8888, &size, pixels.data());
            FILE* const f = std::fopen(g.capture.c_str(), "wb");
            if (f != nullptr) {
                std::fwrite(pixels.data(), 1, pixels.size(), f);
                std::fclose(f);
            }
            g.capturedUnits = g.units;
            g.captureAt = -1;
        }
        break;
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

// Before the framework's frame handler: the clear of the back buffer,
// submitted so that the UI step finds the device outside a scene.
void BeforeFrame(const EvtEvent*, const void*)
{
    GrDeviceClear(g.device, 1, &kClearColour);
    GrDeviceFlush(g.device);
    ++g.frames;
}

void OnQuit(const EvtEvent*, const void*) { FrShutdown(); }

void Init(const EvtEvent*, const void*)
{
    FrInitialize(g.device);
    EvtRegisterHandler(EVT_FRAME, BeforeFrame, 1);
    EvtRegisterHandler(EVT_QUIT, OnQuit, 0);
    g.top = FrCreate(0, FR_STYLE_TOP_LEVEL, 1, TopProc, 0, nullptr);
    FrRegisterMsg(g.top, FR_MSG_FRAME_TIME);
    FrRegisterMsg(g.top, FR_MSG_DRAWN);
    g.control = FrCreate(g.top, FR_STYLE_CLIP, 2, Ctl3dModelProc, 0, nullptr);
    Ctl3dModelSetEye(g.control, kEye);
    FrSendMsg(g.control, CTL_3D_MODEL_MSG_TARGET, reinterpret_cast<uintptr_t>(kTarget), nullptr);
    Ctl3dModelSetLight(g.control, kLightDirection, 0x00FFFFFF, 0.5f, kLightColour, 1.0f);
}

void NoCallback(EvtPoolCallback) {}
void NoQuit() {}
const EvtExeHooks kHooks = {NoCallback, NoCallback, NoQuit};

class MdlControlE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        KvUseHeadlessGl("");
        LogAddSink(LogOnStderr);
        char pattern[] = "/tmp/kv-mdl-control-XXXXXX";
        const char* const dir = mkdtemp(pattern);
        ASSERT_NE(dir, nullptr);
        folder_ = dir;
        ASSERT_EQ(Shell("python3 " + here_ + "control_fixtures.py " + folder_ + " " + KV_KVIMG + " " + KV_KVARC), 0);
        uint32_t error = 0;
        const std::string path = folder_ + "/Kv.dat";
        archive_ = ArchiveOpen(std::u16string(path.begin(), path.end()).c_str(), FILE_OPEN_READ, &error, nullptr);
        ASSERT_NE(archive_, nullptr) << error;
        ArchiveSetDefault(archive_);

        g = Scene{};
        HostClockUseManual(1000000);
        EvtSetExeHooks(&kHooks);
        EvtSchedulerReset();
        EvtSetFrameRate(0);
        EvtInputReset();
        OsInputReset();
        HostInputReset();
        g.device = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
        ASSERT_NE(g.device, nullptr);
        GrDeviceSelectStateSet(g.device, 2);
        GrDeviceSetState(g.device, 2, GR_STATE_WIDTH, kWidth);
        GrDeviceSetState(g.device, 2, GR_STATE_HEIGHT, kHeight);
        ASSERT_TRUE(GrDeviceValidate(g.device));
        HostSetFocus(GrDeviceGetWindow(g.device));
        context_ = EvtCreateMainContext(Init, 0, nullptr, nullptr);
        ASSERT_NE(context_, nullptr);
        Frames(2);
        ASSERT_EQ(InContext([] { return FrIsInitialized(); }), 1u);
    }

    void TearDown() override
    {
        if (context_ != nullptr) {
            InContext([] {
                FrShutdown();
                FrReleaseHandles();
                return 0;
            });
            EvtRequestQuit();
            for (int i = 0; i < kTurnBound && EvtLiveContextCount() != 0; ++i) Turn();
            EXPECT_EQ(EvtLiveContextCount(), 0u);
        }
        if (g.device != nullptr) HandleClose(g.device);
        g.device = nullptr;
        HostMsg m;
        while (HostPeekMessage(&m, nullptr, 0, 0, HOST_PM_REMOVE)) {
        }
        OsInputReset();
        HostInputReset();
        EvtInputReset();
        EvtSchedulerReset();
        EvtSetExeHooks(nullptr);
        HostClockUseSystem();
        MdlTexFreeIdleSets();
        ModelCacheFlush();
        ArchiveSetDefault(nullptr);
        if (archive_ != nullptr) HandleClose(archive_);
        LogRemoveSink(LogOnStderr);
        std::filesystem::remove_all(folder_);
    }

    static void Turn()
    {
        HostClockAdvance(kFrameMs);
        EvtSchedulerRun(ExeTimeGetMs(), 1);
    }
    static void Frames(uint32_t n)
    {
        const uint32_t until = g.frames + n;
        for (int i = 0; i < kTurnBound && g.frames < until; ++i) Turn();
        ASSERT_GE(g.frames, until);
    }
    // Turns until a drawn step at or after units since the count restarted
    // was captured; the units it had.
    int32_t CaptureAt(int32_t units, const std::string& file)
    {
        g.capture = file;
        g.capturedUnits = -1;
        g.captureAt = units;
        for (int i = 0; i < kTurnBound && g.capturedUnits < 0; ++i) Turn();
        return g.capturedUnits;
    }
    template <typename F>
    auto InContext(F f) const -> decltype(f())
    {
        PropSetContext(EvtContextProp(context_));
        auto result = f();
        PropSetContext(nullptr);
        return result;
    }

    const std::string here_ = std::string(KV_SOURCE_DIR) + "/Engine/Model/E2E/";
    std::string folder_;
    HArchive archive_ = nullptr;
    CEvtContext* context_ = nullptr;
};

TEST_F(MdlControlE2E, TheControlAnimatesItsModelAndCrossFadesToTheNextSequence)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(kModel, 0, name);
    InContext([&] {
        // The frame and the control fill the screen (in interface units:
        // a small window keeps at least the interface's least size).
        float screen[2] = {};
        FrGetScreenSize(screen);
        const float pos[2] = {0, 0};
        FrSetPos(g.top, pos, screen);
        FrSetPos(g.control, pos, screen);
        Ctl3dModelSetModel(g.control, name);
        g.units = 0;   // the control poses the new model at its first time
        return 0;
    });
    // The first sequence a quarter second in.
    const std::string first = folder_ + "/first.argb";
    const int32_t ta = CaptureAt(25000, first);
    ASSERT_GE(ta, 25000);
    EXPECT_LT(ta, 25000 + 5000);   // at most one frame late
    EXPECT_EQ(Shell("python3 " + here_ + "control_model.py " + first + " " + std::to_string(ta) + " 0 0"), 0);

    // The second sequence: slot A starts it at 100000, slot B keeps the
    // first pose moving on, and the weight of B falls from 1 over 0.2 s.
    InContext([&] {
        Ctl3dModelSequence(g.control, 2, 0);
        g.units = 0;
        return 0;
    });
    const std::string blend = folder_ + "/blend.argb";
    const int32_t e = CaptureAt(kFade / 2, blend);
    ASSERT_GE(e, kFade / 2);
    ASSERT_LT(e, kFade);
    const double w = 1.0 - double(e) / kFade;
    EXPECT_NEAR(w, 0.5, 0.125);
    EXPECT_EQ(Shell("python3 " + here_ + "control_model.py " + blend + " " + std::to_string(100000 + e) + " " +
                    std::to_string(ta + e) + " " + std::to_string(w)),
              0);
}

}  // namespace
