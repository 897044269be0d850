// The two-page book: the page turner's hit zones, clicks and drags that
// complete or fall back with their sounds (timed on the Host's manual
// clock), far and near jumps, the edge spring against a float32 replay in
// numpy, and the spread's page frames following the turner (the turning
// page behind the edge, each frame told its page and the edge). The quick
// click's second is measured on the context's clock (TimeGetMs).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Time.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Book/BkBook.h"
#include "Products/Kv/Windows/Book/BkContext.h"
#include "Products/Kv/Windows/Book/BkMain.h"
#include "Products/Kv/Windows/Book/BkToc.h"
#include "Products/Kv/Windows/Book/Tests/BkKit.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "TestSupport/KvTest.h"

namespace book_spread_test {

using Sounds = std::vector<uint32_t>;

class BookSpreadTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        BkKitReset();
        WinKitReset();
        PrefInitialize();
    }
    // The context's clock, which TimeGetMs reads, moved on by ms.
    static void Wait(uint32_t ms) { TimeAdvanceRecorded(ms); }
    // A turner at rest on page of a book of count pages.
    static CBkPageTurner At(int32_t page, uint32_t count)
    {
        CBkPageTurner t;
        BkTurnerSetPageCount(&t, count);
        BkTurnerGoTo(&t, page, true);
        return t;
    }
    // Steps of 16 ms until the turner is at rest (at most 1,000).
    static void Settle(CBkPageTurner* t)
    {
        for (int i = 0; i < 1000 && (t->targetPage != t->current || t->x != t->target); ++i) BkTurnerStep(t, 0.016f);
    }
    static Sounds TakeSounds()
    {
        Sounds taken;
        taken.swap(BkKit().uiSounds);
        return taken;
    }
};

TEST_F(BookSpreadTest, HitZonesAndTheirSides)
{
    struct Case {
        float x, y;
        uint32_t zone;
    };
    const Case cases[] = {
        {0, 0, 0},     {63.9f, 63.9f, 0}, {448, 0, 1},    {511.9f, 63, 1}, {0, 386, 2},   {63, 449, 2},
        {448, 386, 3}, {511, 449.9f, 3},  {64, 64, 4},    {255.9f, 200, 4}, {256, 200, 5}, {447, 385, 5},
        {512, 10, 6},  {-0.1f, 10, 6},    {100, 450, 6},  {100, -1, 6},
    };
    for (const Case& c : cases) EXPECT_EQ(BkTurnerHitZone(c.x, c.y), c.zone) << c.x << ", " << c.y;
    const uint32_t sides[] = {0, 1, 0, 1, 0, 1, 2};
    for (uint32_t zone = 0; zone <= 6; ++zone) EXPECT_EQ(BkTurnerZoneSide(zone), sides[zone]) << zone;
}

TEST_F(BookSpreadTest, CornerClicksTurnOnePageWithTheirSoundByTheClock)
{
    CBkPageTurner t = At(1, 5);
    BkTurnerMouseDown(&t, 500, 10);
    Wait(999);
    BkTurnerMouseUp(&t, 500, 10);
    EXPECT_EQ(t.targetPage, 2);
    EXPECT_EQ(TakeSounds(), Sounds({BK_SOUND_TURN}));
    // A press during the turn is ignored.
    BkTurnerMouseDown(&t, 500, 10);
    EXPECT_EQ(t.zone, BK_ZONE_NONE);
    Settle(&t);
    EXPECT_EQ(t.current, 2);
    EXPECT_EQ(t.turning, -1);

    BkTurnerMouseDown(&t, 500, 10);
    Wait(1000);
    BkTurnerMouseUp(&t, 500, 10);
    EXPECT_EQ(t.targetPage, 3);
    EXPECT_EQ(TakeSounds(), Sounds({BK_SOUND_BACK})) << "completed after a second";

    // The last page turns no further; page 0 turns no further back.
    CBkPageTurner last = At(4, 5);
    BkTurnerMouseDown(&last, 500, 10);
    EXPECT_EQ(last.zone, BK_ZONE_NONE);
    CBkPageTurner first = At(0, 5);
    BkTurnerMouseDown(&first, 10, 10);
    EXPECT_EQ(first.zone, BK_ZONE_NONE);
    BkTurnerMouseUp(&first, 10, 10);
    EXPECT_TRUE(TakeSounds().empty());
}

TEST_F(BookSpreadTest, DragsCompleteOrFallBackByWhereTheyEnd)
{
    struct Case {
        float fromX, toX;
        int32_t target;     // the target page from page 2
        float edge;         // the edge's target
        uint32_t sound;
    };
    const Case cases[] = {
        {300, 340, 2, 512, BK_SOUND_BACK}, {300, 330, 3, 0, BK_SOUND_TURN},
        {100, 179, 2, 0, BK_SOUND_BACK},   {100, 180, 1, 512, BK_SOUND_TURN},
        {500, 600, 2, 512, BK_SOUND_BACK},   // outside every zone: the right page by x
        {10, -20, 2, 0, BK_SOUND_BACK},      // the left page
    };
    for (const Case& c : cases) {
        CBkPageTurner t = At(2, 5);
        BkTurnerMouseDown(&t, c.fromX, 10);
        BkTurnerMouseMove(&t, c.toX, 200);
        EXPECT_EQ(t.target, std::min(std::max(c.toX, 0.0f), 512.0f)) << "the edge follows the mouse";
        BkTurnerMouseUp(&t, c.toX, 200);
        EXPECT_EQ(t.targetPage, c.target) << c.fromX << " -> " << c.toX;
        EXPECT_EQ(t.target, c.edge) << c.fromX << " -> " << c.toX;
        EXPECT_EQ(TakeSounds(), Sounds({c.sound})) << c.fromX << " -> " << c.toX;
        EXPECT_EQ(t.zone, BK_ZONE_NONE);
    }
}

TEST_F(BookSpreadTest, FarJumpsShowTheLastThreePagesAndNearOnesEachPage)
{
    CBkPageTurner t = At(1, 12);
    BkTurnerTurnTo(&t, 9);
    EXPECT_EQ(t.current, 6) << "jumped at once";
    EXPECT_EQ(t.targetPage, 9);
    EXPECT_EQ(t.turning, 7);
    Settle(&t);
    EXPECT_EQ(t.current, 9);
    EXPECT_EQ(TakeSounds(), Sounds({BK_SOUND_MANY})) << "one sound for the whole jump";

    t = At(1, 12);
    BkTurnerTurnTo(&t, 3);
    EXPECT_EQ(TakeSounds(), Sounds({BK_SOUND_TURN}));
    for (int i = 0; i < 1000 && t.current < 2; ++i) BkTurnerStep(&t, 0.016f);
    EXPECT_EQ(t.turning, 3) << "page 3 starts to turn";
    EXPECT_EQ(TakeSounds(), Sounds({BK_SOUND_TURN}));
    Settle(&t);
    EXPECT_EQ(t.current, 3);
    EXPECT_TRUE(TakeSounds().empty());

    // Backwards far: from 10 to 2 jumps to 5.
    t = At(10, 12);
    BkTurnerTurnTo(&t, 2);
    EXPECT_EQ(t.current, 5);
    EXPECT_EQ(t.side, 0u);

    // The contents on the contents page: the sound again, nothing moves.
    t = At(0, 12);
    TakeSounds();
    BkTurnerTurnTo(&t, 0);
    EXPECT_EQ(TakeSounds(), Sounds({BK_SOUND_TURN}));
    EXPECT_EQ(t.current, 0);
    EXPECT_EQ(t.x, t.target);
}

std::string Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    char text[9];
    std::snprintf(text, sizeof text, "%08x", bits);
    return text;
}

TEST_F(BookSpreadTest, TheEdgeSpringIsTheFloat32ReplayAndSnapsWithinOneUnit)
{
    CBkPageTurner t = At(0, 5);
    t.x = 512;
    t.target = 0;
    t.velocity = -40;
    t.smooth = 0.15f;
    const float steps[] = {0.016f, 0.05f, 0.1f, 0.0333f, 0.2f, 0.016f, 0.5f, 0.25f, 0.016f, 0.016f};
    std::string input = "512 0 -40 0.15\n";
    for (const float s : steps) {
        char line[32];
        std::snprintf(line, sizeof line, "%.9g\n", double(s));
        input += line;
    }
    const std::string model = KvRunPython("import runpy, sys\nsys.argv = ['edge_spring.py']\nrunpy.run_path('" +
                                              std::string(KV_BOOK_TESTS_DIR) + "/edge_spring.py', run_name='__main__')\n",
                                          input);
    std::istringstream lines(model);
    bool snapped = false;
    for (const float s : steps) {
        BkTurnerStep(&t, s);
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << model;
        EXPECT_EQ(Bits(t.x) + " " + Bits(t.velocity), line) << "after a step of " << s;
        snapped = snapped || t.x == t.target;
    }
    EXPECT_TRUE(snapped) << "the replay reaches the target";
    EXPECT_EQ(t.x, 0.0f);
    EXPECT_NE(t.velocity, 0.0f) << "the snap keeps the velocity";
}

// Pushed on a page frame: records its pages (65) and edges (64).
std::vector<std::string> g_pages[2];

template <int Slot>
uint32_t PageSpy(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == BK_PAGE_MSG_SHOW) g_pages[Slot].push_back("page " + std::to_string(int32_t(arg)));
    if (record->message == BK_PAGE_MSG_EDGE) {
        const auto* const edge = reinterpret_cast<const BkEdge*>(arg);
        char text[64];
        std::snprintf(text, sizeof text, "edge %.1f %u %u", double(edge->x), edge->front, edge->side);
        g_pages[Slot].push_back(text);
    }
    return FrCallBaseProc(record, arg, out);
}

TEST_F(BookSpreadTest, ThePageFramesFollowTheTurner)
{
    BkKit().items[500] = {7, 0b11, 0, {}};
    const HFrame window = FrCreate(root, 0x20, 10, BookWindowProc, 0, u"Book");
    const BkOpenArg open = {500, 0};
    FrSendMsg(window, BK_MSG_OPEN, reinterpret_cast<uintptr_t>(&open), nullptr);
    const HFrame spread = FrGetChildById(window, BK_CHILD_LAYOUT);
    ASSERT_EQ(FrHasProc(spread, BkSpreadProc), 1u);
    const CBkPageTurner* const t = BkSpreadTurner(spread);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->current, 0);
    EXPECT_EQ(t->count, 14u);
    const HFrame frames[2] = {FrGetChildById(spread, BK_SPREAD_PAGE_0), FrGetChildById(spread, BK_SPREAD_PAGE_1)};
    // Page 0 stands in the front frame (1): its contents halves exist.
    EXPECT_NE(FrGetChildById(frames[1], BK_PAGE_CONTENTS_LEFT), 0u);
    EXPECT_EQ(FrGetChildById(frames[0], BK_PAGE_CONTENTS_LEFT), 0u);
    FrAddProc(frames[0], PageSpy<0>, 0);
    FrAddProc(frames[1], PageSpy<1>, 0);
    g_pages[0].clear();
    g_pages[1].clear();

    // A click on the bottom-right corner: page 1 turns in frame 0 while
    // frame 1 keeps page 0 in front.
    FrSendMsg(spread, BK_MSG_CONTENTS, 0, nullptr);
    g_pages[0].clear();
    g_pages[1].clear();
    CBkPageTurner* const turner = const_cast<CBkPageTurner*>(t);
    BkTurnerMouseDown(turner, 500, 10);
    BkTurnerMouseUp(turner, 500, 10);
    Step(16);
    ASSERT_FALSE(g_pages[0].empty());
    EXPECT_EQ(g_pages[0][0], "page 1") << "the turning page's frame changed page";
    EXPECT_EQ(g_pages[0].back().substr(0, 5), "edge ");
    EXPECT_NE(g_pages[0].back().find(" 0 1"), std::string::npos) << g_pages[0].back() << ": behind, turning forward";
    EXPECT_NE(g_pages[1].back().find(" 1 1"), std::string::npos) << g_pages[1].back() << ": in front";
    for (int i = 0; i < 200 && t->targetPage != t->current; ++i) Step(16);
    EXPECT_EQ(t->current, 1);
    // At rest the current page's frame is in front and the other shows none.
    Step(16);
    EXPECT_EQ(g_pages[0].back(), "edge 0.0 1 1");
    EXPECT_NE(FrGetChildById(frames[0], BK_PAGE_LEFT), 0u);
    EXPECT_EQ(FrGetChildById(frames[1], BK_PAGE_LEFT), 0u);

    // The contents button turns back to page 0.
    FrNotifyParent(FrGetChildById(spread, BK_SPREAD_CONTENTS), 6, 0, 0);
    EXPECT_EQ(t->targetPage, 0);
    FrDestroy(window);
}

} // namespace book_spread_test
