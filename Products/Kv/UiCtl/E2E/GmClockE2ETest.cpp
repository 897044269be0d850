// The recharge clock on the real engine: a clock laid over a 56 x 56 icon
// of one colour on the headless device, at half its wait and again after a
// quarter more, compared pixel by pixel with the numpy model of the covered
// sector (E2E/clock_cover_model.py): black at alpha 160 over the icon where
// the wait still runs, the icon untouched elsewhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/UiCtl/GmClock.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"

namespace {

constexpr uint32_t kIconColour = 0xFFFF00FFu;   // magenta: exact in every texture format
constexpr int kIconPixels = 56;
constexpr float kWait = 4;

struct ClockScene {
    HFrame frame = 0;
    GmClock clock;
    HGrModel model = nullptr;
    HGrMaterial icon = nullptr;
    bool counted = false;   // the clock was initialised
};
ClockScene g_clockScene;

// The icon and, above it, the clock scaled from the unit square to the
// frame, as the skill icon's clock layer lays it.
uint32_t ClockOverIconProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO:
    case FR_MSG_CLASS_STARTUP:
    case FR_MSG_CLASS_SHUTDOWN:
        return 0;
    case FR_MSG_BUILD: {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        if ((build->layers & 1) != 0 && g_clockScene.icon != nullptr && g_clockScene.model != nullptr) {
            const float extent[2] = {1, 1}, origin[2] = {0, 0};
            FrAddImage(record->frame, build->client, g_clockScene.icon, extent, origin, 0, nullptr);
            GrTransIdentity(GR_STACK_MODEL);
            GrTransScale(GR_STACK_MODEL, build->width, build->height, 1);
            GrModelSetTransform(g_clockScene.model, 0);
            FrAddModels(record->frame, 1, &g_clockScene.model, 0);
        }
        return 0;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

class GmClockE2E : public UiE2E {
protected:
    void TearDown() override
    {
        InContext([] {
            if (g_clockScene.frame != 0) FrDestroy(g_clockScene.frame);
            if (g_clockScene.model != nullptr) HandleClose(g_clockScene.model);
            if (g_clockScene.icon != nullptr) HandleClose(g_clockScene.icon);
            if (g_clockScene.counted) GmClockRelease(&g_clockScene.clock);
            g_clockScene = ClockScene{};
            return 0;
        });
        UiE2E::TearDown();
    }

    // The model's verdict over a capture of the icon for the angle theta.
    std::string Judge(const std::string& png, float theta) const
    {
        const std::array<float, 4> r = Outer(g_clockScene.frame);
        const std::array<int, 2> topLeft = Pixel(r[0] + PixelUnit() / 2, r[3] - PixelUnit() / 2);
        char command[1024];
        std::snprintf(command, sizeof command,
                      "/usr/bin/python3 '%s/clock_cover_model.py' '%s' %d %d %d 255 0 255 160 %.7f", KV_E2E_DIR,
                      png.c_str(), topLeft[0], topLeft[1], kIconPixels, double(theta));
        std::string result;
        if (FILE* pipe = popen(command, "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, pipe) != nullptr) result += line;
            pclose(pipe);
        }
        return result;
    }
};

TEST_F(GmClockE2E, CoversTheRestOfTheWaitOverTheIcon)
{
    Start(PackArchive("gmclock", "", "", ""), [] {
        GmClockInit(&g_clockScene.clock, kWait);
        g_clockScene.counted = true;
        GmClockSet(&g_clockScene.clock, kWait / 2, kWait);
        const float unit[4] = {0, 0, 1, 1};
        g_clockScene.model = GmClockBuildModel(&g_clockScene.clock, unit);
        g_clockScene.icon = GrBuildSolidMaterial(&kIconColour);
        g_clockScene.frame = FrCreate(0, FR_STYLE_TOP_LEVEL, 9, ClockOverIconProc, 0, nullptr);
    });
    if (HasFatalFailure()) return;
    ASSERT_NE(g_clockScene.model, nullptr);
    ASSERT_NE(g_clockScene.icon, nullptr);
    // 56 pixels square, on whole pixels.
    const float u = PixelUnit();
    InContext([u] {
        const float pos[2] = {100 * u, 100 * u}, size[2] = {kIconPixels * u, kIconPixels * u};
        FrSetPos(g_clockScene.frame, pos, size);
        return 0;
    });
    Frames(3);
    const std::string half = Judge(Capture("clock-half"), 3.1415927f);
    EXPECT_EQ(half.rfind("ok ", 0), 0u) << half;

    // A quarter more of the wait: only the top-left quarter stays covered;
    // the vertex set changed under the model already added.
    EXPECT_TRUE(InContext([] { return GmClockAdvance(&g_clockScene.clock, kWait / 4); }));
    Frames(2);
    const std::string threeQuarters = Judge(Capture("clock-three-quarters"), 4.712389f);
    EXPECT_EQ(threeQuarters.rfind("ok ", 0), 0u) << threeQuarters;
}

} // namespace
