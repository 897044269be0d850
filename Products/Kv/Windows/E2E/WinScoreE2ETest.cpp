// The score chart window and the score boxes end to end on the windows'
// fixture (WinE2E): game_server.py sends two score rows of 300 samples
// (message 179's values, then 181), one more sample (182) and later
// another, and
// two score boxes (407). The chart window opens as the game view's registry
// row 41; a test parent stands where the mission status panel will hold the
// score box area. Checked on captures with numpy (score_chart_pixels.py):
// along the chart, the pixels inside each row's band show the row's colour
// at alpha 192 over the chart's background, the pixels beside the band the
// background, and the time labels' ink stands where the model of the axis
// puts the labels for the bar's value. An injected click on the bar's left
// arrow moves the view back 32 units, and the bands and labels follow. The
// boxes show their icons, tinted by their colour records as a numpy model of
// the colour adjustment gives (score_box_pixels.py), and the first its clock
// from the mission client.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Host/HostInput.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Compete/ScoreBox.h"
#include "Products/Kv/Windows/Compete/ScoreChart.h"
#include "Products/Kv/Windows/Compete/ScoreHistory.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"

namespace win_score_e2e {
namespace {

constexpr uint32_t kChartRow = 41;
constexpr uint32_t kSamples = 300;
constexpr int32_t kArea = 9;
// Row 1 rises from 75 to 125 over the samples, row 2 stays at 200: both
// bands stay clear of the grid lines.
uint32_t Rising(uint32_t k) { return 75 + k * 50 / kSamples; }
constexpr uint32_t kLevel = 200;

// The boxes' icons: their cells of picture 332780 and colour records
// whose tints move the cells' colours well beyond a 4-bit step.
struct BoxIcon {
    uint32_t kind, colour;
};
constexpr BoxIcon kBoxIcons[2] = {{3, 3}, {5, 1}};

class WinScoreE2E : public WinE2E {
protected:
    HFrame Chart() const { return Child(window, SCORE_CHART_HISTORY); }
    HFrame Bar() const { return Child(window, SCORE_CHART_SCROLL); }
    int32_t BarValue() const
    {
        return InContext([&] {
            int32_t value = -1;
            FrSendMsg(Bar(), CTL_SCROLL_MSG_GET_VALUE, 0, &value);
            return value;
        });
    }
    // Runs the pixel model over a capture at the bar's value.
    std::string Model(const std::string& png, int32_t scroll) const
    {
        const std::array<float, 4> r = Outer(Chart());
        uint32_t colours[2] = {};
        InContext([&] {
            ConstGetColorA(1, &colours[0]);
            ConstGetColorA(2, &colours[1]);
            return 0;
        });
        std::ostringstream in;
        in << png << ' ' << PixelUnit() << ' ' << kHeight << ' ' << r[0] << ' ' << r[1] << ' ' << r[2] << ' ' << r[3] << ' '
           << (scroll & ~1) << ' ' << colours[0] << ' ' << colours[1] << ' ' << kLevel << ' ' << kSamples << ' '
           << kSamples + 1 << '\n';
        return RunPython("import runpy, sys\nsys.argv = ['score_chart_pixels.py']\nrunpy.run_path('" KV_WINDOWS_E2E_DIR
                         "/score_chart_pixels.py', run_name='__main__')\n",
                         in.str());
    }

    // Sample k of both rows (179 with its six values, then 182).
    void Sample(uint32_t k)
    {
        std::string more = "6, [";
        for (int i = 0; i < 6; ++i) more += std::string(i > 0 ? ", " : "") + std::to_string(i < 3 ? Rising(k) : kLevel);
        servers->Send(179, more + "]");
        servers->Send(182, std::to_string(k) + ", 6");
    }

    HFrame window = 0;
};

TEST_F(WinScoreE2E, ChartDrawsTheRowsAndLabelsAndFollowsTheBar)
{
    StartInGame(PackArchive("win-score", "", "", ""));
    ASSERT_FALSE(HasFatalFailure());
    const HFrame root = Root();
    window = InContext([&] { return GmViewOpenWindow(root, kChartRow, 1, 0); });
    ASSERT_NE(window, 0u);
    const HFrame area = InContext([&] {
        const HFrame made = FrCreate(root, 0, kArea, ScoreBoxAreaProc, 0, nullptr);
        const float pos[2] = {20, 40}, size[2] = {466, 208};
        FrSetPos(made, pos, size);
        return made;
    });
    InContext([&] {
        const float pos[2] = {100, 200}, size[2] = {560, 360};
        FrSetPos(window, pos, size);
        return 0;
    });

    // Message 179 carries the values (at most 64 a message) of rows 1 and
    // 2, three a sample, row after row; 181 makes them the table (mask 6).
    std::vector<uint32_t> values;
    for (const uint32_t row : {1u, 2u})
        for (uint32_t k = 0; k < kSamples; ++k) {
            const uint32_t v = row == 1 ? Rising(k) : kLevel;
            values.insert(values.end(), {v, v, v});
        }
    for (size_t at = 0; at < values.size(); at += 64) {
        const size_t end = std::min(values.size(), at + 64);
        std::string list = std::to_string(end - at) + ", [";
        for (size_t i = at; i < end; ++i) list += (i > at ? ", " : "") + std::to_string(values[i]);
        servers->Send(179, list + "]");
    }
    servers->Send(181, std::to_string(kSamples) + ", 6");
    // A full set reloads the chart; the next sample (182) reports its length.
    Sample(kSamples);
    // Two boxes: a clock of 90 s counting down with a label, and an icon alone.
    const std::string label = JsonText(TextEncodeId(1151));
    servers->Send(407, "0, 2, 90000, \"\", 0, " + label + ", 4294967295, " + std::to_string(kBoxIcons[0].kind) + ", " +
                           std::to_string(kBoxIcons[0].colour));
    servers->Send(407, "1, 0, 0, \"\", 0, \"\", 0, " + std::to_string(kBoxIcons[1].kind) + ", " +
                           std::to_string(kBoxIcons[1].colour));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Seconds(1);

    // 301 samples reach ceil(301 x 32 / 15) = 643 units: the bar's range
    // ends one line beyond what the chart's width leaves, and the view
    // stands at that newest end.
    const std::array<float, 4> chart = Outer(Chart());
    const int32_t newest = 643 - int32_t(std::floor(chart[2] - chart[0])) + SCORE_CHART_LINE;
    ASSERT_EQ(BarValue(), newest);
    EXPECT_EQ(Model(Capture("win-score-end"), BarValue()), "ok\n");

    // The bar's left arrow: back one line.
    const std::array<float, 4> bar = Outer(Bar());
    Click(bar[0] + 6, (bar[1] + bar[3]) / 2);
    ASSERT_TRUE(FramesUntil([&] { return BarValue() == newest - SCORE_CHART_LINE; }, 4));
    Seconds(0.5f);
    EXPECT_EQ(Model(Capture("win-score-back"), BarValue()), "ok\n");

    // Back to the start, then one more sample: the view stays where it is.
    InContext([&] {
        FrNotifyParent(Bar(), CTL_SCROLL_VALUE, 0, 0);
        return 0;
    });
    const int32_t back = 0;
    ASSERT_EQ(BarValue(), back);
    Sample(kSamples + 1);
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Seconds(0.5f);
    EXPECT_EQ(BarValue(), back);

    // The boxes: both icons; the first box's clock shows the mission
    // client's time left, refreshed as it counts down.
    InContext([&] {
        const HFrame first = FrGetChildById(area, 0), second = FrGetChildById(area, 1);
        EXPECT_NE(FrGetChildById(first, SCORE_BOX_ICON), 0u);
        EXPECT_NE(FrGetChildById(second, SCORE_BOX_ICON), 0u);
        EXPECT_EQ(FrGetChildById(second, SCORE_BOX_CLOCK_TEXT), 0u);
        const HFrame clock = FrGetChildById(first, SCORE_BOX_CLOCK_TEXT);
        EXPECT_NE(clock, 0u);
        const uint32_t left = MsCliGetScoreRemaining(0) / 1000;
        EXPECT_GT(left, 80u);
        EXPECT_LT(left, 90u);
        // Refreshed every half second: the time left now, or a second more.
        TArray<char16_t> shown;
        CtlTextGetText(clock, &shown);
        const std::u16string text(shown.Data(), shown.Data() + (shown.Count() > 0 ? shown.Count() - 1 : 0));
        const auto words = [](uint32_t seconds) {
            const EncodedText t = ConstFormatDuration(seconds);
            return std::u16string(reinterpret_cast<const char16_t*>(t), TextLength(t));
        };
        EXPECT_TRUE(text == words(left) || text == words(left + 1)) << left;
        return 0;
    });
    // The icons tinted by their colour records (score_box_pixels.py), with
    // the chart window, which covers the area, hidden.
    InContext([&] {
        FrShow(window, 0);
        return 0;
    });
    Frames(2);
    std::ostringstream boxes;
    boxes << Capture("win-score-boxes") << '\n';
    for (int32_t b = 0; b < 2; ++b) {
        const HFrame icon = InContext([&] { return FrGetChildById(FrGetChildById(area, b), SCORE_BOX_ICON); });
        const std::array<int, 4> r = PixelRect(icon);
        boxes << "box" << b << ' ' << (r[0] + r[2]) / 2 << ' ' << (r[1] + r[3]) / 2 << ' ' << kBoxIcons[b].kind << ' '
              << kBoxIcons[b].colour << '\n';
    }
    EXPECT_EQ(RunPython("import runpy, sys\nsys.argv = ['score_box_pixels.py']\nrunpy.run_path('" KV_WINDOWS_E2E_DIR
                        "/score_box_pixels.py', run_name='__main__')\n",
                        boxes.str()),
              "box0 OK\nbox1 OK\n");
}

} // namespace
} // namespace win_score_e2e
