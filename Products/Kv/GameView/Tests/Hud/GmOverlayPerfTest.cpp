// The screen flash overlay and the performance monitor on the frame
// framework over the graphics fake.
#include "Products/Kv/GameView/GmOverlay.h"
#include "Products/Kv/GameView/GmPerf.h"

#include <gtest/gtest.h>

#include <sstream>

#include "Base/rtl/Array.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "TestSupport/KvTest.h"

namespace {

using GmOverlayTest = HudKitTest;

// The models of one content layer of a frame.
std::vector<uint32_t> LayerModels(HFrame frame, uint32_t layer)
{
    TArray<HGrModel> models;
    FrContentAppendLayer(FrResolve(frame), layer, &models);
    std::vector<uint32_t> ids;
    for (HGrModel model : models)
        ids.push_back(GrFakeIdOf(model));
    return ids;
}

TEST_F(GmOverlayTest, AFlashFadesFromHalfToNothingInAQuarterSecondAndLeavesNoFrame)
{
    const GmOverlayArg arg{0xFF3080C0};
    const HFrame overlay = GmOverlayFlash(parent, &arg);
    ASSERT_TRUE(FrIsValid(overlay));
    EXPECT_EQ(FrGetChildById(parent, GMOVERLAY_CHILD_ID), overlay);
    EXPECT_FLOAT_EQ(FrGetAlpha(overlay), 0.5f);
    EXPECT_EQ(FrSetMouseFlags(overlay, 0, 0), 0u) << "the overlay ignores the mouse";
    // One solid texture of the colour, one material of the interface's
    // images over it; the texture handle was closed (the material keeps it).
    EXPECT_EQ(HudFake().solidTextures, (std::vector<uint32_t>{0xFF3080C0}));
    const uint32_t materialId = GrFakeCount('a');
    const GrFakeMaterial& material = GrFakeMaterialRec(materialId);
    EXPECT_EQ(material.ops, (std::vector<uint32_t>{7}));
    EXPECT_EQ(material.layerFlags, (std::vector<uint32_t>{18}));
    EXPECT_EQ(material.flags, 992u);
    ASSERT_EQ(material.textures.size(), 1u);
    EXPECT_EQ(GrFakeTextureRec(material.textures[0]).colour, 0xFF3080C0);

    // Its content: one image of the material over its rectangle on layer 8,
    // texture coordinates 0..1.
    Step(16);
    const std::vector<uint32_t> models = LayerModels(overlay, 8);
    ASSERT_EQ(models.size(), 1u);
    const GrFakeModel& image = GrFakeModelRec(models[0]);
    ASSERT_EQ(image.materials.size(), 1u);
    EXPECT_EQ(image.materials[0], materialId);
    const GrFakeGeoset& quad = GrFakeGeosetRec(image.geosets.at(0));
    float pos[2] = {}, size[2] = {}, parentSize[2] = {};
    FrGetGeometry(overlay, pos, size, parentSize, nullptr);
    ASSERT_GT(size[0], 0.0f);
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f}, uvLo[2] = {1e9f, 1e9f}, uvHi[2] = {-1e9f, -1e9f};
    for (size_t v = 0; v + 5 <= quad.vertices.size(); v += 5) {
        for (int k = 0; k < 2; ++k) {
            lo[k] = std::min(lo[k], quad.vertices[v + k]);
            hi[k] = std::max(hi[k], quad.vertices[v + k]);
            uvLo[k] = std::min(uvLo[k], quad.vertices[v + 3 + k]);
            uvHi[k] = std::max(uvHi[k], quad.vertices[v + 3 + k]);
        }
    }
    EXPECT_FLOAT_EQ(hi[0] - lo[0], size[0]);
    EXPECT_FLOAT_EQ(hi[1] - lo[1], size[1]);
    EXPECT_FLOAT_EQ(uvLo[0], 0.0f);
    EXPECT_FLOAT_EQ(uvLo[1], 0.0f);
    EXPECT_FLOAT_EQ(uvHi[0], 1.0f);
    EXPECT_FLOAT_EQ(uvHi[1], 1.0f);

    // Halfway the opacity is near a quarter; after a quarter second the
    // overlay and its material are gone.
    Steps(7, 16);
    EXPECT_TRUE(FrIsValid(overlay));
    EXPECT_LT(FrGetAlpha(overlay), 0.5f);
    Steps(30, 16);
    EXPECT_FALSE(FrIsValid(overlay));
    EXPECT_EQ(FrGetChildById(parent, GMOVERLAY_CHILD_ID), 0u);
    EXPECT_FALSE(GrFakeMaterialRec(materialId).alive);
}

TEST_F(GmOverlayTest, TwoFlashesMakeTwoOverlaysThatEachGo)
{
    const GmOverlayArg red{0xFFFF0000};
    const GmOverlayArg blue{0x800000FF};
    const HFrame first = GmOverlayFlash(parent, &red);
    const uint32_t firstMaterial = GrFakeCount('a');
    Steps(5, 16);
    const HFrame second = GmOverlayFlash(parent, &blue);
    const uint32_t secondMaterial = GrFakeCount('a');
    EXPECT_NE(firstMaterial, secondMaterial);
    EXPECT_NE(first, second);
    EXPECT_EQ(HudFake().solidTextures, (std::vector<uint32_t>{0xFFFF0000, 0x800000FF}));
    Steps(40, 16);
    EXPECT_FALSE(FrIsValid(first));
    EXPECT_FALSE(FrIsValid(second));
    EXPECT_FALSE(GrFakeMaterialRec(firstMaterial).alive);
    EXPECT_FALSE(GrFakeMaterialRec(secondMaterial).alive);
}

// A stand-in of the game view's handling: the avatars' flash broadcast
// creates the overlay from its record.
uint32_t FlashingViewProc(const FrMsgRecord* record, uintptr_t arg, void*)
{
    if (record->message == FR_MSG_ATTACH)
        FrRegisterMsg(record->frame, GMOVERLAY_MSG_FLASH);
    if (record->message == GMOVERLAY_MSG_FLASH)
        GmOverlayFlash(record->frame, reinterpret_cast<const GmOverlayArg*>(arg));
    return 0;
}

TEST_F(GmOverlayTest, TheFlashBroadcastsRecordCarriesTheColour)
{
    const HFrame view = FrCreate(parent, FR_STYLE_FILL, 1, FlashingViewProc, 0, nullptr);
    struct {
        uint32_t colour;
        uint32_t more[3];
    } flash = {0xC0FFFFFF, {1, 2, 3}};
    HudBroadcast(GMOVERLAY_MSG_FLASH, flash);
    const HFrame overlay = FrGetChildById(view, GMOVERLAY_CHILD_ID);
    ASSERT_NE(overlay, 0u);
    EXPECT_EQ(HudFake().solidTextures, (std::vector<uint32_t>{0xC0FFFFFF}));
    Steps(20, 16);
    EXPECT_FALSE(FrIsValid(overlay));
}

using GmOverlayDeathTest = GmOverlayTest;

TEST_F(GmOverlayDeathTest, AColourOfZeroIsRefused)
{
    const GmOverlayArg none{0};
    EXPECT_DEATH(GmOverlayFlash(parent, &none), "");
}

// The performance monitor ---------------------------------------------------------------

class GmPerfTest : public HudKitTest {
protected:
    HFrame Panel(int32_t id)
    {
        const HFrame panel = FrCreate(parent, 0, id, GmPerfProc, 0, nullptr);
        const float offset[2] = {0, 0};
        const float size[2] = {1000, 20};
        FrSetPos(panel, offset, size);
        return panel;
    }
    // What the UI kit's decoder shows for the statistics text with these
    // numbers (the words after the string id, from the independent encoder).
    static std::u16string Shown(uint32_t a, uint32_t b, uint32_t c)
    {
        const std::string out = KvRunPython("import sys\nsys.path.insert(0, '" KV_SOURCE_DIR
                                            "/Products/Kv/Text/Tests')\nimport enctext\n"
                                            "w = enctext.encode('id(1115, num1=%d, num2=%d, num3=%d)' % (" +
                                            std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c) +
                                            "))\nprint('T1115{' + ' '.join('%04x' % x for x in w[1:-1]) + '}')\n");
        const std::string line = out.substr(0, out.find('\n'));
        return std::u16string(line.begin(), line.end());
    }
};

TEST_F(GmPerfTest, PanelsShareOneTimerAndOneGraph)
{
    HudFake().counters[{12, 2}] = 57;
    HudFake().counters[{12, 0}] = 1;
    HudFake().counters[{4, 3}] = 1234;
    HudFake().counters[{4, 2}] = 2;
    HudFake().rates[0] = 300;
    HudFake().rates[1] = 900;
    const HFrame a = Panel(7);
    const HFrame b = Panel(8);
    ASSERT_EQ(HudFake().graphs.size(), 1u);
    EXPECT_EQ(HudTimerCount(), 1u);
    const HudFakes::Graph& graph = HudFake().graphs[0];
    EXPECT_EQ(graph.title, u"Sounds");
    EXPECT_EQ(graph.names, (std::vector<std::u16string>{u"Sounds", u"Streams", u"Scripts", u"Memory", u"Cache Misses"}));
    EXPECT_EQ(graph.colours, (std::vector<uint32_t>{0xFF00FF00, 0xFFFFFF40, 0xFF8080FF, 0xFFFF0000, 0xFFFF00FF}));
    EXPECT_FLOAT_EQ(graph.range[0], 0.0f);
    EXPECT_FLOAT_EQ(graph.range[1], 100.0f);

    // Before the first statistics tick nothing is drawn.
    Step();
    EXPECT_TRUE(UiKitDrawnTexts(a).empty());
    // The tick runs at once: both panels show text 1115 with counter 12 in
    // form 2, counter 4 in form 3 and the larger byte rate.
    RunTimers();
    Step();
    const std::u16string first = Shown(57, 1234, 900);
    EXPECT_EQ(UiKitDrawnTexts(a), (std::vector<std::u16string>{first}));
    EXPECT_EQ(UiKitDrawnTexts(b), (std::vector<std::u16string>{first}));
    // A second later the text follows the figures.
    HudFake().counters[{12, 2}] = 60;
    HudFake().rates[0] = 5000;
    Step(500);
    RunTimers();
    Step();
    EXPECT_EQ(UiKitDrawnTexts(a), (std::vector<std::u16string>{first})) << "not before the second is up";
    Step(600);
    RunTimers();
    Step();
    const std::u16string second = Shown(60, 1234, 5000);
    EXPECT_EQ(UiKitDrawnTexts(a), (std::vector<std::u16string>{second}));

    // Destroying one panel keeps the timer and graph; the last stops both.
    FrDestroy(a);
    Step();
    EXPECT_EQ(GmPerfPanelCount(), 1u);
    EXPECT_TRUE(GmPerfHasGraph());
    EXPECT_TRUE(HudFake().graphs[0].alive);
    EXPECT_EQ(HudTimerCount(), 1u);
    HudFake().counters[{4, 3}] = 99;
    Step(1100);
    RunTimers();
    Step();
    EXPECT_EQ(UiKitDrawnTexts(b), (std::vector<std::u16string>{Shown(60, 99, 5000)}));
    FrDestroy(b);
    Step();
    EXPECT_EQ(GmPerfPanelCount(), 0u);
    EXPECT_FALSE(GmPerfHasGraph());
    EXPECT_FALSE(HudFake().graphs[0].alive);
    EXPECT_EQ(HudTimerCount(), 0u);
    // A new panel starts a new graph and a tick of its own, once.
    const HFrame c = Panel(7);
    ASSERT_EQ(HudFake().graphs.size(), 2u);
    HudFake().counters[{4, 3}] = 5;
    RunTimers();
    Step();
    EXPECT_EQ(UiKitDrawnTexts(c), (std::vector<std::u16string>{Shown(60, 5, 5000)}));
}

TEST_F(GmPerfTest, TheGraphTakesTheSoundStatisticsEveryFrame)
{
    HudFake().soundStats[0] = 3;
    HudFake().soundStats[1] = 2;
    HudFake().soundStats[2] = 7;
    HudFake().soundStats[3] = 3 * 1048576 + 524288;
    HudFake().soundStats[4] = 5;
    Panel(7);
    Steps(3);
    const HudFakes::Graph& graph = HudFake().graphs.at(0);
    ASSERT_GE(graph.updates.size(), 3u);
    EXPECT_EQ(graph.updates.back(), (std::vector<float>{3, 2, 7, 3.5f, 5}));
}

} // namespace
