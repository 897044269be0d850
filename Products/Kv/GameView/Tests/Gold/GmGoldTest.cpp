// The gold amount display: the numbers and coins shown for a sum and a
// style, the colour against the player's gold, following the item client's
// totals, the layout from either side against a model of the rules, the
// measure, and the coins as drag sources (the item client's totals and the
// cursor calls are recording fakes, GoldFakes.cpp; texts are read back in the
// independent encoder's readable form).
#include "Products/Kv/GameView/GmGold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/GameView/Tests/Gold/GoldFakes.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"

namespace {

// Broadcast sends these two ids. The tests expect a carried display to react to the first one and
// a stored display to the second.
constexpr uint32_t kCarriedChanged = 0x100000E9;
constexpr uint32_t kStoredChanged = 0x100000EA;

// Holds values copied out of the drag record, so a test can read them after the notification has
// returned.
struct Ended {
    uint32_t code;
    uintptr_t value;
    uintptr_t acceptance;
};
// HostProc is a plain function with no access to the fixture, so the notifications collect in a
// global. SetUp empties it before each test, and the drag test empties it again before each press.
std::vector<Ended> g_ended;

// The display's parent: records its notifications with the drag record's value.
uint32_t HostProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        const auto* drag = reinterpret_cast<const FrDragRecord*>(n->arg);
        // A notification without a drag record is still recorded, with zeros for its value and
        // acceptance.
        g_ended.push_back({n->code, drag != nullptr ? drag->value : 0, drag != nullptr ? drag->acceptance : 0});
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// Returns the text's encoded words up to its first zero, plus one terminating zero for the dump.
// An empty text gives an empty vector with no terminator, which is how the numbers test tells it
// apart.
std::vector<uint16_t> WordsOf(HFrame text)
{
    TArray<char16_t> words;
    FrSendMsg(text, CTL_TEXT_MSG_GET_TEXT, 0, &words);
    std::vector<uint16_t> w;
    for (uint32_t i = 0; i < words.Count() && words[i] != 0; ++i)
        w.push_back(uint16_t(words[i]));
    if (!w.empty())
        w.push_back(0);
    return w;
}

uint32_t ColourOf(HFrame text)
{
    uint32_t colour = 0;
    FrSendMsg(text, CTL_TEXT_MSG_GET_COLOUR, 0, &colour);
    return colour;
}

class GmGoldTest : public HudKitTest {
protected:
    // The base fixture goes first because the host is created inside its parent frame. The fakes
    // are reset before any display exists, so no total or recorded call carries over from an
    // earlier test.
    void SetUp() override
    {
        HudKitTest::SetUp();
        GoldFakeReset();
        g_ended.clear();
        host = FrCreate(parent, FR_STYLE_FILL, 3, HostProc, 0, nullptr);
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT can leave a drag running, so it is ended before the
        // base fixture tears down.
        FrEndDrag();
        HudKitTest::TearDown();
    }
    // Set the fake's totals before calling this, since a carried or stored display shows its total
    // from creation. The call overwrites the display member, so tests that loop destroy the
    // previous display first.
    HFrame Make(uint32_t style, float w = 300, float h = 24)
    {
        display = FrCreate(host, style, 7, GmGoldProc, 0, u"Gold");
        const float pos[2] = {10, 10};
        const float size[2] = {w, h};
        FrSetPos(display, pos, size);
        Step();
        return display;
    }
    // Gives 0 when the display has no such child; the tests use this to find out whether a label
    // was created.
    HFrame Child(int32_t id) const { return FrGetChildById(display, id); }
    bool Shown(int32_t id) const { return FrIsShown(Child(id)) != 0; }
    void Amount(uint32_t amount)
    {
        FrSendMsg(display, GM_GOLD_MSG_AMOUNT, amount, nullptr);
        Step();
    }
    // The child's rectangle in the display's coordinates {x, y, w, h}.
    std::vector<float> Rect(int32_t id) const
    {
        float pos[2] = {}, size[2] = {};
        FrGetGeometry(Child(id), pos, size, nullptr, nullptr);
        return {pos[0], pos[1], size[0], size[1]};
    }
    // Measures the child at height s with a width limit far too large to matter. The layout model
    // can then use the control's own text width instead of numbers that depend on the font.
    float Width(int32_t id, float s) const
    {
        const float available[2] = {100000, s};
        float size[2] = {};
        FrMeasure(Child(id), available, size);
        return size[0];
    }
    // Sends the press straight to the coin's frame, so it reaches a hidden coin as well.
    void Press(int32_t coin, float x = 5, float y = 6)
    {
        FrMouseRecord m{0, 0, x, y, 1, 1, 0};
        FrSendFrameMsg(FrResolve(Child(coin)), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&m), nullptr);
    }
    // The new total travels in the second word. The fake's own total is not touched, so a test
    // sets that separately where it matters.
    static void Broadcast(uint32_t id, uint32_t value)
    {
        const uint32_t words[2] = {1, value};
        FrBroadcastMsg(id, words, nullptr);
    }
    // Picks one coin's calls out of the shared recording and keeps their order.
    std::vector<std::string> CursorOf(int32_t coin) const
    {
        std::vector<std::string> out;
        for (const auto& [frame, call] : GoldFake().cursor)
            if (frame == Child(coin))
                out.push_back(call);
        return out;
    }
    HFrame host = 0;
    HFrame display = 0;
};

// Numbers ---------------------------------------------------------------------------------------

TEST_F(GmGoldTest, SumsShowAsPlatinumAndGoldNumbersByStyle)
{
    // 1234567 splits into 1234 platinum and 567 gold, and 1000 into 1 and 0. Below 1000 the
    // platinum number is hidden but its text is still set to 0, so 999 expects a platinum text
    // too. A labelled display keeps the whole sum in the gold number and leaves platinum empty.
    struct Case {
        uint32_t style, amount;
        bool platinum, label;
        std::string gold, platinumText;
    } cases[] = {
        {0, 1234567, true, false, "id(4, num1=567)", "id(4, num1=1234)"},
        {0, 999, false, false, "id(4, num1=999)", "id(4, num1=0)"},
        {GM_GOLD_ALWAYS_PLATINUM, 999, true, false, "id(4, num1=999)", "id(4, num1=0)"},
        {0, 1000, true, false, "id(4, num1=0)", "id(4, num1=1)"},
        {GM_GOLD_LABELLED, 1234567, false, true, "id(4, num1=1234567)", "empty"},
    };
    // Texts and expected dumps are collected in step over all cases and compared once after the
    // loop.
    std::vector<std::vector<uint16_t>> texts;
    std::vector<std::string> wanted;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        Make(c.style);
        Amount(c.amount);
        EXPECT_EQ(Shown(GM_GOLD_CHILD_PLATINUM), c.platinum);
        EXPECT_EQ(Shown(GM_GOLD_CHILD_PLATINUM_COIN), c.platinum);
        EXPECT_TRUE(Shown(GM_GOLD_CHILD_GOLD));
        EXPECT_TRUE(Shown(GM_GOLD_CHILD_GOLD_COIN));
        EXPECT_EQ(Child(GM_GOLD_CHILD_LABEL) != 0, c.label);
        texts.push_back(WordsOf(Child(GM_GOLD_CHILD_GOLD)));
        wanted.push_back(c.gold);
        texts.push_back(WordsOf(Child(GM_GOLD_CHILD_PLATINUM)));
        wanted.push_back(c.platinumText);
        if (c.label) {
            texts.push_back(WordsOf(Child(GM_GOLD_CHILD_LABEL)));
            wanted.push_back("id(31685)");
        }
        FrDestroy(display);
        Step();
    }
    // Empty texts are left out of the dump and put back by position below. The five cases give 11
    // texts, of which one is expected to be empty, so 10 are dumped.
    std::vector<std::vector<uint16_t>> present;
    for (const auto& t : texts)
        if (!t.empty())
            present.push_back(t);
    const std::vector<std::string> dumps = HudTextDump(present);
    std::vector<std::string> got;
    size_t k = 0;
    for (const auto& t : texts)
        got.push_back(t.empty() ? "empty" : dumps.at(k++));
    EXPECT_EQ(got, wanted);
}

TEST_F(GmGoldTest, RedWhenTheSumExceedsThePlayersGold)
{
    // The comparison is strict: 500 against 500 keeps the normal colour and 501 turns red. Stored
    // gold of 9000 does not help the carried style, while the total style adds 300 and 200.
    // Without a red style the colour stays normal even when the player has nothing.
    struct Case {
        uint32_t style, carried, stored, amount, colour;
    } cases[] = {
        {GM_GOLD_RED_CARRIED, 500, 0, 500, GM_GOLD_COLOUR},
        {GM_GOLD_RED_CARRIED, 500, 0, 501, GM_GOLD_COLOUR_SHORT},
        {GM_GOLD_RED_CARRIED, 500, 9000, 501, GM_GOLD_COLOUR_SHORT},
        {GM_GOLD_RED_TOTAL, 300, 200, 500, GM_GOLD_COLOUR},
        {GM_GOLD_RED_TOTAL, 300, 200, 501, GM_GOLD_COLOUR_SHORT},
        {0, 0, 0, 501, GM_GOLD_COLOUR},
        {GM_GOLD_RED_CARRIED | GM_GOLD_LABELLED, 500, 0, 501, GM_GOLD_COLOUR_SHORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        GoldFake().carried = c.carried;
        GoldFake().stored = c.stored;
        Make(c.style);
        Amount(c.amount);
        EXPECT_EQ(ColourOf(Child(GM_GOLD_CHILD_GOLD)), c.colour);
        EXPECT_EQ(ColourOf(Child(GM_GOLD_CHILD_PLATINUM)), c.colour);
        // Only the numbers turn red: a label keeps the number colour.
        if (const HFrame label = Child(GM_GOLD_CHILD_LABEL); label != 0)
            EXPECT_EQ(ColourOf(label), GM_GOLD_COLOUR);
        FrDestroy(display);
        Step();
    }
}

TEST_F(GmGoldTest, TheColourFollowsThePlayersGold)
{
    GoldFake().carried = 500;
    Make(GM_GOLD_RED_CARRIED);
    Amount(600);
    EXPECT_EQ(ColourOf(Child(GM_GOLD_CHILD_GOLD)), GM_GOLD_COLOUR_SHORT);
    GoldFake().carried = 600;
    // With 600 carried the sum of 600 is no longer too high, so the red must go without the amount
    // being sent again.
    Broadcast(kCarriedChanged, 600);
    EXPECT_EQ(ColourOf(Child(GM_GOLD_CHILD_GOLD)), GM_GOLD_COLOUR);
    // A storage change means nothing to a display of the carried gold alone.
    GoldFake().carried = 10;
    // The carried total was lowered to 10 without its own broadcast. Had the display recomputed
    // here, 600 against 10 would have turned it red.
    Broadcast(kStoredChanged, 0);
    EXPECT_EQ(ColourOf(Child(GM_GOLD_CHILD_GOLD)), GM_GOLD_COLOUR);
}

TEST_F(GmGoldTest, CarriedAndStoredDisplaysFollowTheirTotals)
{
    for (const auto& [style, broadcast, other] :
         {std::tuple{GM_GOLD_CARRIED, kCarriedChanged, kStoredChanged}, {GM_GOLD_STORED, kStoredChanged, kCarriedChanged}}) {
        SCOPED_TRACE(style);
        // The other total is 1, so a visible platinum number at creation proves that the right
        // total of 2500 was read.
        GoldFake().carried = style == GM_GOLD_CARRIED ? 2500 : 1;
        GoldFake().stored = style == GM_GOLD_STORED ? 2500 : 1;
        Make(style);
        EXPECT_TRUE(Shown(GM_GOLD_CHILD_PLATINUM)) << "shown at creation";
        // The fake still holds 2500, so showing 42 proves that the display takes the value from
        // the message. Being below 1000, it also hides the platinum.
        Broadcast(broadcast, 42);
        Step();
        EXPECT_FALSE(Shown(GM_GOLD_CHILD_PLATINUM));
        // If this value were taken by mistake, 7000 would bring the platinum number back.
        Broadcast(other, 7000);
        Step();
        EXPECT_FALSE(Shown(GM_GOLD_CHILD_PLATINUM)) << "the other total is not shown";
        const std::vector<std::string> dump = HudTextDump({WordsOf(Child(GM_GOLD_CHILD_GOLD))});
        EXPECT_EQ(dump.at(0), "id(4, num1=42)");
        FrDestroy(display);
        Step();
    }
}

using GmGoldDeathTest = GmGoldTest;

TEST_F(GmGoldDeathTest, BothRedStylesAreAProgrammingError)
{
    // The statement runs in a child process, so the display it tries to create never exists in
    // this one.
    EXPECT_DEATH(Make(GM_GOLD_RED_CARRIED | GM_GOLD_RED_TOTAL), "");
}

// Layout ----------------------------------------------------------------------------------------

// The rules' model: from the right the label sits at the edge, then the gold
// coin, the gold number, a gap of 4, the platinum coin and number; from the
// left the other way round. Coins are min(h, 32) square, numbers sit at -1.
TEST_F(GmGoldTest, LaidOutFromEitherSideAtTheModelsPlaces)
{
    // Height 40 exercises the cap, where coins stay at 32, while height 24 gives coins of 24. The
    // sum 999 covers the layout without platinum.
    struct Case {
        uint32_t style;
        float w, h;
        uint32_t amount;
    } cases[] = {
        {0, 300, 24, 1234567},
        {GM_GOLD_FROM_LEFT, 300, 24, 1234567},
        {0, 300, 40, 1234567},
        {GM_GOLD_FROM_LEFT, 300, 40, 999},
        {0, 300, 24, 999},
        {GM_GOLD_LABELLED, 300, 24, 1234567},
        {GM_GOLD_LABELLED | GM_GOLD_FROM_LEFT, 300, 24, 1234567},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + " " + std::to_string(c.h) + " " + std::to_string(c.amount));
        Make(c.style, c.w, c.h);
        Amount(c.amount);
        const float s = std::min(c.h, 32.0f);
        const bool platinum = Shown(GM_GOLD_CHILD_PLATINUM);
        const float wp = platinum ? Width(GM_GOLD_CHILD_PLATINUM, s) : 0;
        const float wg = Width(GM_GOLD_CHILD_GOLD, s);
        const float wl = Child(GM_GOLD_CHILD_LABEL) != 0 ? Width(GM_GOLD_CHILD_LABEL, s) : 0;
        // A gold number of zero width would make the position checks below nearly meaningless, so
        // the test stops here.
        ASSERT_GT(wg, 0);
        float xp = 0, xpc = 0, xg = 0, xgc = 0, xl = 0;
        if ((c.style & GM_GOLD_FROM_LEFT) != 0) {
            xp = 0;
            xpc = wp;
            // With a platinum number 40 wide and coins of 24, the gold number starts at 40 + 24 +
            // 4 = 68. Without platinum the gap goes too and it starts at 0.
            xg = platinum ? wp + s + 4 : 0;
            xgc = xg + wg;
            xl = xgc + s;
        } else {
            // Positions are worked out backwards from the right edge. At width 300 without a
            // label, a coin of 24 sits at 276. The platinum places are computed even when hidden,
            // but are then not compared.
            xl = c.w - wl;
            xgc = xl - s;
            xg = xgc - wg;
            xpc = xg - 4 - s;
            xp = xpc - wp;
        }
        // The rectangles are compared exactly, with no tolerance.
        EXPECT_EQ(Rect(GM_GOLD_CHILD_GOLD), (std::vector<float>{xg, -1, wg, s}));
        EXPECT_EQ(Rect(GM_GOLD_CHILD_GOLD_COIN), (std::vector<float>{xgc, 0, s, s}));
        if (platinum) {
            EXPECT_EQ(Rect(GM_GOLD_CHILD_PLATINUM), (std::vector<float>{xp, -1, wp, s}));
            EXPECT_EQ(Rect(GM_GOLD_CHILD_PLATINUM_COIN), (std::vector<float>{xpc, 0, s, s}));
        }
        if (wl > 0) {
            EXPECT_EQ(Rect(GM_GOLD_CHILD_LABEL), (std::vector<float>{xl, 0, wl, s}));
        }
        // The measure adds the shown parts.
        const float available[2] = {1000, c.h};
        float size[2] = {};
        FrMeasure(display, available, size);
        // The gap of 4 counts only when platinum is shown. The height check below is just a lower
        // bound.
        EXPECT_EQ(size[0], wg + s + wl + (platinum ? s + wp + 4 : 0));
        EXPECT_GE(size[1], s);
        FrDestroy(display);
        Step();
    }
}

// Coins -----------------------------------------------------------------------------------------

TEST_F(GmGoldTest, CoinsDragTheirGoldOnlyWhileThereIsSome)
{
    // Each total counts only for its own style: a carried display with 0 carried and 50 stored
    // must not start a drag. A display of a plain amount has nothing to drag, whatever the player
    // owns.
    struct Case {
        uint32_t style, carried, stored;
        uintptr_t kind;   // 0: no drag
    } cases[] = {
        {GM_GOLD_CARRIED, 0, 50, 0},
        {GM_GOLD_CARRIED, 5, 0, GM_GOLD_DRAG_CARRIED},
        {GM_GOLD_STORED, 50, 0, 0},
        {GM_GOLD_STORED, 0, 5, GM_GOLD_DRAG_STORED},
        {GM_GOLD_CARRIED | GM_GOLD_NO_DRAG, 5, 5, 0},
        {0, 5, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + " " + std::to_string(c.carried) + " " + std::to_string(c.stored));
        GoldFake().carried = c.carried;
        GoldFake().stored = c.stored;
        Make(c.style);
        for (int32_t coin : {GM_GOLD_CHILD_GOLD_COIN, GM_GOLD_CHILD_PLATINUM_COIN}) {
            // Emptied for each coin, so the count of one below belongs to this press alone.
            g_ended.clear();
            Press(coin);
            if (c.kind == 0) {
                EXPECT_EQ(FrGetDragSource(), HFrame(0));
                continue;
            }
            ASSERT_EQ(FrGetDragSource(), Child(coin));
            // Ending the drag is what makes the coin notify the host; the record's value then
            // tells carried gold from stored gold.
            FrEndDrag();
            Step();
            ASSERT_EQ(g_ended.size(), 1u);
            EXPECT_EQ(g_ended[0].code, GM_GOLD_NOTIFY_DRAG_END);
            EXPECT_EQ(g_ended[0].value, c.kind);
        }
        // Whether the coin is enabled depends on the style, not on the sum. A carried display with
        // 0 gold has an enabled coin that still refuses to drag.
        const bool drags = (c.style & (GM_GOLD_CARRIED | GM_GOLD_STORED)) != 0 && (c.style & GM_GOLD_NO_DRAG) == 0;
        EXPECT_EQ(FrIsEnabled(Child(GM_GOLD_CHILD_GOLD_COIN)) != 0, drags);
        FrDestroy(display);
        Step();
    }
}

TEST_F(GmGoldTest, TheCoinCursorShowsWhileGoldIsThere)
{
    GoldFake().stored = 0;
    Make(GM_GOLD_STORED);
    EXPECT_EQ(CursorOf(GM_GOLD_CHILD_GOLD_COIN), (std::vector<std::string>{"clear"}));
    // Drops the calls made at creation, so the next checks see just what the broadcast caused.
    GoldFake().cursor.clear();
    GoldFake().stored = 12;
    Broadcast(kStoredChanged, 12);
    EXPECT_EQ(CursorOf(GM_GOLD_CHILD_GOLD_COIN), (std::vector<std::string>{"image 134684 7 14"}));
    EXPECT_EQ(CursorOf(GM_GOLD_CHILD_PLATINUM_COIN), (std::vector<std::string>{"image 134684 7 14"}));
    // While dragging: accepted and refused feedback.
    GoldFake().cursor.clear();
    Press(GM_GOLD_CHILD_GOLD_COIN);
    ASSERT_EQ(FrGetDragSource(), Child(GM_GOLD_CHILD_GOLD_COIN));
    // Starting the drag may record cursor calls of its own, which are not part of the feedback
    // checked below.
    GoldFake().cursor.clear();
    for (uintptr_t accept : {uintptr_t(1), uintptr_t(0)}) {
        // The record is built by hand and sent straight to the coin, so no drop target is needed
        // to set the acceptance.
        FrDragRecord r{1, 1, GM_GOLD_DRAG_STORED, nullptr, accept, 0, 0};
        FrSendFrameMsg(FrResolve(Child(GM_GOLD_CHILD_GOLD_COIN)), FR_MSG_DRAG_MOVE, reinterpret_cast<uintptr_t>(&r),
                       nullptr);
    }
    EXPECT_EQ(CursorOf(GM_GOLD_CHILD_GOLD_COIN),
              (std::vector<std::string>{"image 9075 0 0", "image 8957 0 0", "name 89820"}));
    GoldFake().cursor.clear();
    // The total drops to 0 without a broadcast, so the clear expected below shows that the coin
    // looks at the total again when the drag ends.
    GoldFake().stored = 0;
    FrEndDrag();
    EXPECT_EQ(CursorOf(GM_GOLD_CHILD_GOLD_COIN), (std::vector<std::string>{"clear"})) << "refreshed at the drag's end";
}

} // namespace
