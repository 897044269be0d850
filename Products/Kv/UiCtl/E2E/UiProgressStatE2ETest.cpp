// The stat bar and the thin bar on the real engine: the stat bar's fill
// edge on the headless device lies within one pixel of the column the numpy
// strip model (Tests/ui_progress_model.py) gives for 37 of 100, and a thin
// bar's fill is white right after a flash and back within 5 units of its
// colour 1.5 s later on the manual clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <array>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Controls/CtlProgress.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"
#include "Products/Kv/UiCtl/UiCtlProgressStat.h"

namespace {

constexpr float kStatPos[2] = {100, 300}, kStatSize[2] = {400, 24};
HFrame g_statBar = 0, g_thinBar = 0;

void BuildStatScene()
{
    g_statBar = FrCreate(0, FR_STYLE_TOP_LEVEL, 7, UiCtlProgressStatProc, 0, nullptr);
    FrSetPos(g_statBar, kStatPos, kStatSize);
    FrSendMsg(g_statBar, CTL_PROGRESS_MSG_SET_MAX, 100, nullptr);
    FrSendMsg(g_statBar, CTL_PROGRESS_MSG_SET_VALUE, 37, nullptr);
    FrSendMsg(g_statBar, UI_PROGRESS_STAT_TYPE, 0, nullptr);
    g_thinBar = FrCreate(0, FR_STYLE_TOP_LEVEL, 8, UiCtlProgressThinProc, 0, nullptr);
    FrSendMsg(g_thinBar, CTL_PROGRESS_MSG_SET_MAX, 100, nullptr);
    FrSendMsg(g_thinBar, CTL_PROGRESS_MSG_SET_VALUE, 100, nullptr);
    static const uint8_t colour[4] = {40, 40, 200, 255};   // blue, green, red, alpha
    FrSendMsg(g_thinBar, UI_PROGRESS_THIN_COLOUR, reinterpret_cast<uintptr_t>(colour), nullptr);
}

std::string StatE2ERun(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[1024];
        while (std::fgets(line, sizeof line, pipe) != nullptr) out += line;
        pclose(pipe);
    }
    return out;
}

class UiProgressStatE2E : public UiE2E {
protected:
    // The RGB of a row of a capture, one "r g b" triple a pixel.
    static std::vector<std::array<int, 3>> Row(const std::string& png, int y)
    {
        const std::string out = StatE2ERun(
            "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGB'); "
            "print(' '.join('%d %d %d' % im.getpixel((x, int(sys.argv[2]))) for x in range(im.width)))\" '" + png +
            "' " + std::to_string(y));
        std::vector<std::array<int, 3>> row;
        std::istringstream in(out);
        std::array<int, 3> p = {};
        while (in >> p[0] >> p[1] >> p[2]) row.push_back(p);
        return row;
    }
    static bool Near(const std::array<int, 3>& p, int r, int g, int b, int tolerance)
    {
        return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
    }
};

TEST_F(UiProgressStatE2E, StatFillEdgeMatchesTheModelAndTheThinFlashFades)
{
    Start(PackArchive("uiprogressstat", "", "", ""), BuildStatScene);
    if (HasFatalFailure()) return;
    // Three pixels high, once the screen's pixel unit is known.
    const float u = PixelUnit();
    InContext([u] {
        const float thinPos[2] = {100, 150}, thinSize[2] = {400, 3 * u};
        FrSetPos(g_thinBar, thinPos, thinSize);
        return 0;
    });
    Frames(4);
    // The strip model over the client rectangle (insets 2): the picture's
    // left edge is the second vertex pair's x; its five filled columns end
    // five units further.
    const std::array<float, 4> b = Outer(g_statBar);
    const float x0 = b[0] + 2, x1 = b[2] - 2, y0 = b[1] + 2, y1 = b[3] - 2;
    char command[512];
    std::snprintf(command, sizeof command,
                  "echo 'strip %g %g %g %g 0 0 1 1 16 5 4 37 100' | /usr/bin/python3 "
                  "%s/Products/Kv/UiCtl/Tests/ui_progress_model.py",
                  x0, y0, x1, y1, KV_SOURCE_DIR);
    const std::string model = StatE2ERun(command);
    int vertices = 0, indices = 0;
    float v[11] = {};
    std::sscanf(model.c_str(), "%d %d %g %g %g %g %g %g %g %g %g %g %g", &vertices, &indices, &v[0], &v[1], &v[2],
                &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10]);
    ASSERT_GE(vertices, 6) << model;
    const float edge = v[10] + 5;
    const int edgePixel = Pixel(edge, (y0 + y1) / 2)[0];
    const int rowY = Pixel(edge, (y0 + y1) / 2)[1];

    InContext([] { return FrSendMsg(g_thinBar, UI_PROGRESS_THIN_FLASH, 0, nullptr); });
    const std::string first = Capture("stat-and-flash");
    const std::vector<std::array<int, 3>> row = Row(first, rowY);
    ASSERT_EQ(row.size(), size_t{kWidth});
    int lastFilled = -1;
    for (int x = Pixel(x0, 0)[0] + 1; x < Pixel(x1, 0)[0] - 1; ++x)
        if (Near(row[x], 0x40, 0xA0, 0x40, 40)) lastFilled = x;
    EXPECT_NEAR(lastFilled + 1, edgePixel, 1) << "fill edge at unit " << edge;

    const std::array<float, 4> t = Outer(g_thinBar);
    const auto [tx, ty] = Pixel((t[0] + t[2]) / 2, (t[1] + t[3]) / 2);
    EXPECT_TRUE(Near(Row(first, ty).at(tx), 255, 255, 255, 3)) << "white right after the flash";
    Frames(90);   // 1.5 s on the manual clock
    const std::array<int, 3> later = Row(Capture("flash-later"), ty).at(tx);
    EXPECT_TRUE(Near(later, 200, 40, 40, 5)) << later[0] << ' ' << later[1] << ' ' << later[2];
}

} // namespace
