// The shores end to end on the Direct3D 9 back end over the headless Host:
// a shore chunk written by Tools/ShoreChunk.py (one closed loop around a
// cell corner) and a one-colour texture in an archive, imported, its window
// built and animated by ShrUpdate for frames 1-10, both wave layers of
// every cell drawn over the clear colour and each frame compared with the
// numpy model of shore_pixel_model.py (the strip's geometry, the texture x
// the chains' colour x the vertex alpha x each layer's wave alpha).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Map/E2E/EnvE2EKit.h"
#include "Engine/Map/Shr.h"
#include "Engine/Model/E2E/MdlDeviceKit.h"
#include "Host/Gfx/HostGfxTest.h"

namespace {

using mdldev::Encoded;
using mdldev::LogOnStderr;
using mdldev::MakeDevice;
using mdldev::Shell;
using mdldev::UseHeadlessDevice;

// The scene of shore_pixel_model.py.
constexpr uint32_t kTexture = 7411;
constexpr uint8_t kChainColour[3] = {200, 160, 255};
constexpr float kRect[4] = {-6144.0f, -6144.0f, 6144.0f, 6144.0f};
constexpr Vec3 kEye = {40.0f, -1300.0f, -1100.0f};
constexpr Vec3 kTarget = {0.0f, 0.0f, -15.0f};
constexpr Vec3 kUp = {0.0f, 0.0f, -1.0f};
constexpr float kFieldOfView = 0.6f, kFar = 20000.0f;
constexpr uint32_t kWidth = 256, kHeight = 192;
constexpr uint32_t kClear = 0xFF203048;
constexpr float kFrameTime = 0.1f;

class ShrPixel : public testing::Test {
protected:
    void SetUp() override
    {
        UseHeadlessDevice();
        ASSERT_NO_FATAL_FAILURE(mdldev::MakeFixtureArchive("kv-shore-pixel", here_ + "shore_pixel_model.py fixtures",
                                                           std::string(KV_KVIMG) + " " + KV_KVARC, &folder_,
                                                           &archive_));
        std::ifstream in(folder_ + "/shore.bin", std::ios::binary);
        chunk_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_FALSE(chunk_.empty());
    }
    void TearDown() override
    {
        HandleCloseSafe(device_);
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive_);
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
        for (const std::string& e : HostGfxTestStrictErrors())
            ADD_FAILURE() << "host: " << e;
        LogRemoveSink(LogOnStderr);
    }

    const std::string here_ = std::string(KV_SOURCE_DIR) + "/Engine/Map/E2E/";
    std::string folder_;
    std::vector<uint8_t> chunk_;
    HArchive archive_ = nullptr;
    HGrDevice device_ = nullptr;
};

TEST_F(ShrPixel, AClosedLoopsWaveLayersMatchTheNumpyModelForTenFrames)
{
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kWidth, kHeight, &device_));
    const std::u16string texture = Encoded(kTexture);
    std::u16string names = texture;
    names.push_back(u'\0');   // the name list ends with an empty name
    ShrResetShaderPath();
    ShrMap* shores = ShrImport(kRect, chunk_.data(), uint32_t(chunk_.size()), names.c_str());
    ASSERT_NE(shores, nullptr);
    ASSERT_EQ(shores->chains.size(), 1u);
    // The chains' colour (as the view's light gives it).
    std::memcpy(shores->colour, kChainColour, 3);

    std::string args;
    for (int frame = 1; frame <= 10; ++frame) {
        SCOPED_TRACE(frame);
        ShrUpdate(shores, kEye.x, kEye.y, kFrameTime, 0.0f);
        if (frame == 1) {
            // The texture's size was read from its file; the device took the
            // pass-form material.
            EXPECT_EQ(shores->chains[0]->texWidth, 64u);
            EXPECT_EQ(shores->chains[0]->texHeight, 64u);
            EXPECT_TRUE(ShrShaderPathOn());
            // The materials hold the texture; it is read in the background.
            ASSERT_NO_FATAL_FAILURE(envkit::WaitForTextures({texture.c_str()}));
        }
        TArray<HGrModel> list(16);
        for (const ShrCell& c : shores->cells)
            for (HGrModel m : c.models)
                if (c.built && m)
                    list.Add(m);
        ASSERT_EQ(list.Count(), 8u);   // the four cells around the origin, two layers each
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_VIEW);
        GrTransPerspective(GR_STACK_PROJECTION, kFieldOfView, kFar);
        GrTransLookAt(GR_STACK_VIEW, kEye, kTarget, kUp);
        GrModelsAttachView(list.Count(), list.Data());
        PostProcRender(list.Count(), list.Data(), 0, nullptr, 1, &kClear);
        const std::string path = mdldev::CaptureToFile(device_, kWidth, kHeight,
                                                       folder_ + "/frame" + std::to_string(frame) + ".argb");
        char clock[32];
        std::snprintf(clock, sizeof clock, " %.9g", double(shores->clock));
        args += " " + path + clock;
    }
    EXPECT_EQ(Shell("python3 " + here_ + "shore_pixel_model.py compare" + args), 0);
    ShrDestroy(shores);
}

} // namespace
