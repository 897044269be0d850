// The world map's labelled location tags end to end on the windows' fixture
// (WinE2E): the real character and party clients fed by game_server.py
// (message 239 opens a location, 431 sets the party's flag 4), the real
// engine drawing the tags' image sets from the interface art (UiArtGen's
// flat-coloured cells). Tags of built mission table locations that take
// different rules stand in the game-view stand-in as the world map panel
// places them; the capture at each tag's centre (the anchor of its top
// layer) shows that layer's cell colour from the art table; an injected
// move onto a tag shows cell 1 and rebuilds only that tag's changed frame;
// an injected double click reaches the parent as notification 7.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Host/HostInput.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"
#include "Products/Kv/Windows/E2E/WinE2EFakes.h"
#include "Products/Kv/Windows/World/GmMapTag.h"

namespace {

// Locations of the built mission table and the picture their tag's top layer shows.
struct Place {
    uint32_t location;
    uint32_t file;       // the set's texture file (0: the placeholder square)
    const char* what;
};
const Place kPlaces[] = {
    {800, 229446, "world 4, kind 9: set 29"},
    {804, 205485, "world 4, kind 13: set 36"},
    {801, 205487, "world 5, kind 10: set 43"},
    {812, 0, "world 4, kind 21: no rule"},
};

// Image frame messages 66 each layer frame got.
std::map<HFrame, uint32_t> g_images;

uint32_t ImageRecorder(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == CTL_IMG_MSG_SET_IMAGE) ++g_images[record->frame];
    return FrCallBaseProc(record, arg, out);
}

class WinMapTagsE2E : public WinE2E {
protected:
    // The colours at window pixels of a capture, as "r,g,b" lines.
    static std::vector<std::string> Colours(const std::string& png, const std::vector<std::array<int, 2>>& at)
    {
        std::ostringstream points;
        for (const auto& p : at) points << p[0] << " " << p[1] << "\n";
        const std::string out = RunPython(
            "import sys\nfrom PIL import Image\nim = Image.open('" + png + "').convert('RGB')\n"
            "for line in sys.stdin.read().split('\\n'):\n    if line.strip():\n"
            "        x, y = map(int, line.split())\n        print('%d,%d,%d' % im.getpixel((x, y)))\n",
            points.str());
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back(line);
        return lines;
    }
    // Cell n's colour of an art picture, as "r,g,b".
    static std::string ArtColour(uint32_t file, uint32_t cell)
    {
        const std::string out = RunPython(
            "import json, sys\nart = json.load(open('" KV_SOURCE_DIR "/Tools/UiContent/art.json'))\n"
            "c = art[sys.stdin.read().split()[0]]['colours'][" + std::to_string(cell) + "]\n"
            "print('%d,%d,%d' % (int(c[1:3], 16), int(c[3:5], 16), int(c[5:7], 16)))\n",
            std::to_string(file));
        return out.substr(0, out.find('\n'));
    }
    static std::string Expected(const Place& p, uint32_t cell)
    {
        if (p.file == 0) return cell == 1 ? "255,0,255" : "176,0,176";
        return ArtColour(p.file, cell);
    }
    // Whether two colour lists agree within the drawing's rounding (2 a channel).
    static bool Near(const std::vector<std::string>& a, const std::vector<std::string>& b)
    {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            int x[3] = {}, y[3] = {};
            if (std::sscanf(a[i].c_str(), "%d,%d,%d", &x[0], &x[1], &x[2]) != 3 ||
                std::sscanf(b[i].c_str(), "%d,%d,%d", &y[0], &y[1], &y[2]) != 3)
                return false;
            for (int k = 0; k < 3; ++k)
                if (std::abs(x[k] - y[k]) > 2) return false;
        }
        return true;
    }
    std::array<int, 2> Centre(HFrame frame) const
    {
        const std::array<int, 4> r = PixelRect(frame);
        return {(r[0] + r[2]) / 2, (r[1] + r[3]) / 2};
    }
};

TEST_F(WinMapTagsE2E, TagsShowTheirCellsFollowTheMouseAndNotify)
{
    // The locations' names (string 45000 + 2 id), which the labels show.
    const std::string names = (std::filesystem::path(::testing::TempDir()) / "win-map-tags.csv").string();
    {
        std::ofstream csv(names);
        for (const Place& p : kPlaces) csv << 45000 + 2 * p.location << ",Place " << p.location << "\n";
        csv << 45000 + 2 * 678 << ",Place 678\n";
    }
    StartInGame(PackArchive("win-map-tags", names, "", ""));
    ASSERT_FALSE(HasFatalFailure());
    for (const Place& p : kPlaces) servers->Send(239, std::to_string(p.location) + ", 0, 0");
    servers->Send(239, "678, 0, 0");
    servers->Send(431, "1");
    ASSERT_TRUE(servers->Barrier());
    EXPECT_TRUE(InContext([] { return PyCliIsFlag4(); }));

    const HFrame host = OpenWindow({nullptr, WinE2EGameViewProc, 0, FR_STYLE_FILL}, 0);
    ASSERT_NE(host, 0u);
    // The labels side by side, each at its measured size, as the world panel places them.
    std::vector<HFrame> labels, tags;
    InContext([&] {
        float x = 40;
        for (const Place& p : kPlaces) {
            const HFrame label = FrCreate(host, 0x100, int32_t(p.location + 8), GmMapCtlLocationLabelProc, p.location,
                                          nullptr);
            const float unbounded[2] = {0, 0};
            float size[2] = {0, 0};
            FrMeasure(label, unbounded, size);
            const float pos[2] = {x, 200};
            FrSetPos(label, pos, size);
            x += size[0] + 60;
            labels.push_back(label);
            tags.push_back(FrGetChildById(label, GM_MAP_LABEL_TAG));
        }
        return 0;
    });
    for (size_t i = 0; i < tags.size(); ++i) ASSERT_NE(tags[i], 0u) << kPlaces[i].what;
    // The table's explorable areas are all ports without the flag that shows
    // their tag while the party's flag 4 is set: the label holds the name alone.
    InContext([&] {
        const HFrame area = FrCreate(host, 0x100, 678 + 8, GmMapCtlLocationLabelProc, 678, nullptr);
        EXPECT_EQ(FrGetChildById(area, GM_MAP_LABEL_TAG), 0u);
        EXPECT_NE(FrGetChildById(area, GM_MAP_LABEL_NAME), 0u);
        FrDestroy(area);
        return 0;
    });
    Frames(4);
    g_images.clear();
    std::vector<HFrame> layers;
    InContext([&] {
        for (const HFrame tag : tags) {
            const HFrame layer = FrGetChildById(tag, GM_MAP_TAG_LAYER_CHILD);
            FrAddProc(layer, ImageRecorder, 0);
            layers.push_back(layer);
        }
        return 0;
    });
    for (size_t i = 0; i < layers.size(); ++i) ASSERT_NE(layers[i], 0u) << kPlaces[i].what;

    std::vector<std::array<int, 2>> centres;
    for (const HFrame tag : tags) centres.push_back(Centre(tag));
    std::vector<std::string> want;
    for (const Place& p : kPlaces) want.push_back(Expected(p, 0));
    // The textures load in the background: captures are read until they show (a bound of many frames).
    std::vector<std::string> shown;
    for (int i = 0; i < 60; ++i) {
        shown = Colours(Capture("map-tags"), centres);
        if (Near(shown, want)) break;
        Frames(4);
    }
    EXPECT_TRUE(Near(shown, want)) << ::testing::PrintToString(shown) << " against " << ::testing::PrintToString(want);

    // The pointer onto the second tag: its cell 1; only its layer frame is rebuilt.
    ASSERT_TRUE(HostInjectMouseMove(wnd, centres[1][0], centres[1][1]));
    Frames(2);
    std::vector<std::string> hovered = want;
    hovered[1] = Expected(kPlaces[1], 1);
    for (int i = 0; i < 20; ++i) {
        shown = Colours(Capture("map-tags-hover"), centres);
        if (Near(shown, hovered)) break;
        Frames(2);
    }
    EXPECT_TRUE(Near(shown, hovered)) << ::testing::PrintToString(shown) << " against " << ::testing::PrintToString(hovered);
    EXPECT_EQ(g_images[layers[1]], 1u);
    for (const size_t i : {0u, 2u, 3u}) EXPECT_EQ(g_images[layers[i]], 0u) << kPlaces[i].what;

    // The placeholder hovered is magenta.
    ASSERT_TRUE(HostInjectMouseMove(wnd, centres[3][0], centres[3][1]));
    Frames(2);
    shown = Colours(Capture("map-tags-placeholder"), centres);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_TRUE(Near({shown[3], shown[1]}, {"255,0,255", want[1]})) << ::testing::PrintToString(shown)
        << ": the placeholder hovered, the second tag back at cell 0";

    // A double click on the first tag reaches the parent as 7 from its label.
    WinE2EFakes().notifications.clear();
    for (const bool second : {false, true}) {
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, centres[0][0], centres[0][1], second));
        Frames(1);
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, centres[0][0], centres[0][1], false));
        Frames(1);
    }
    std::vector<uint32_t> codes;
    for (const std::vector<uint32_t>& n : WinE2EFakes().notifications)
        if (n[0] == kPlaces[0].location + 8 && (n[1] == 6 || n[1] == 7)) codes.push_back(n[1]);
    EXPECT_EQ(codes, (std::vector<uint32_t>{6, 7}));
    InContext([&] {
        FrDestroy(host);
        return 0;
    });
    Frames(1);
}

} // namespace
