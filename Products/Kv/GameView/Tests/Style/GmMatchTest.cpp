// The match line-up: its rules (when it shows, the order of its cards with
// rank 0 after every rank, the ring radius, the cards' start delays, the
// rating shown) and the ring over the real frame framework: its cards'
// places on the ring, their rank lines, their fades on the manual clock and
// the ring's end with its last card.
#include "Products/Kv/GameView/GmMatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Products/Kv/GameView/Tests/Doll/DollFakes.h"
#include "Products/Kv/GameView/Tests/Style/StyleFakes.h"
#include "Products/Kv/GameView/Tests/Style/StyleKit.h"

namespace {

TEST(GmMatchRules, ShowsOnlyForMatchesOfTwoOrMoreEntries)
{
    struct Case {
        uint32_t type, kind, entries;
        bool shown;
    };
    const Case cases[] = {
        {1, 3, 2, true},   {1, 12, 3, true},  {1, 16, 2, true},  {0, 12, 3, false},
        {2, 12, 3, false}, {1, 4, 3, false},  {1, 12, 1, false}, {1, 12, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmMatchShows(c.type, c.kind, c.entries), c.shown)
            << "type " << c.type << " kind " << c.kind << " entries " << c.entries;
}

TEST(GmMatchRules, RanksSortAscendingWithUnrankedLast)
{
    std::vector<uint32_t> keys = {5, 6, 7, 8};
    GmMatchSort(&keys, {0, 2, 1, 0x80000000u});
    EXPECT_EQ(keys, (std::vector<uint32_t>{7, 6, 8, 5})) << "ranks compare unsigned; rank 0 goes last";
}

TEST(GmMatchRules, RadiusDelaysAndRating)
{
    const float radius[] = {100, 100, 100, 200, 200, 240, 240};
    for (uint32_t n = 0; n < 7; ++n) EXPECT_EQ(GmMatchRadius(n), radius[n]) << n << " cards";
    EXPECT_FLOAT_EQ(GmMatchDelay(0, 3), 2.0f);
    EXPECT_FLOAT_EQ(GmMatchDelay(1, 3), 2.2f);
    EXPECT_FLOAT_EQ(GmMatchDelay(2, 3), 2.4f);
    EXPECT_FLOAT_EQ(GmMatchDelay(0, 2), 2.0f);
    EXPECT_FLOAT_EQ(GmMatchDelay(1, 2), 2.0f);
    EXPECT_EQ(GmMatchRating(0), 1000u);
    EXPECT_EQ(GmMatchRating(1523), 1523u);
}

class GmMatchTest : public StyleTest {
protected:
    void SetUp() override
    {
        StyleTest::SetUp();
        Doll().instanceType = 1;
        StyleFake().mapKind = 12;
    }
    HFrame Ring() const { return FrGetChildById(parent, 0); }
    std::vector<int32_t> CardKeys() const
    {
        std::vector<int32_t> keys;
        for (HFrame c = FrGetRelated(Ring(), FR_REL_FIRST_CREATED); c != 0;
             c = FrGetRelated(Ring(), FR_REL_NEXT_CREATED, c))
            keys.push_back(FrGetChildId(c));
        return keys;
    }
    void Advance(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += 50) Step(50);
    }
};

TEST_F(GmMatchTest, NothingShowsOutsideAMatchOrWithOneEntry)
{
    StyleFake().entries[10] = {u"Alone", 1, 1500};
    GmMatchShow(parent);
    Step();
    EXPECT_EQ(Ring(), HFrame(0)) << "one entry";
    StyleFake().entries[11] = {u"Other", 2, 1500};
    StyleFake().mapKind = 4;
    GmMatchShow(parent);
    Step();
    EXPECT_EQ(Ring(), HFrame(0)) << "map kind 4";
    StyleFake().mapKind = 16;
    Doll().instanceType = 2;
    GmMatchShow(parent);
    Step();
    EXPECT_EQ(Ring(), HFrame(0)) << "instance type 2";
}

TEST_F(GmMatchTest, CardsGoRoundTheRingByRankWithUnrankedLast)
{
    StyleFake().entries[5] = {u"Unranked", 0, 0};
    StyleFake().entries[6] = {u"Second", 2, 1700};
    StyleFake().entries[7] = {u"First", 1, 1800};
    GmMatchShow(parent);
    ASSERT_NE(Ring(), HFrame(0));
    Step();
    // The ring fills the game view (style 0x80); its centre is the middle.
    float ringPos[2], ringSize[2];
    FrGetGeometry(Ring(), ringPos, ringSize, nullptr, nullptr);
    const double cx = ringSize[0] / 2, cy = ringSize[1] / 2;
    ASSERT_GT(cx, 0.0);
    EXPECT_EQ(CardKeys(), (std::vector<int32_t>{7, 6, 5}));
    // Three cards 120 degrees apart on a radius of 200 round the centre, the
    // first at angle 0: straight above (y grows upward).
    const double pi = std::acos(-1.0);
    int i = 0;
    for (const int32_t key : CardKeys()) {
        const HFrame card = FrGetChildById(Ring(), key);
        float pos[2], size[2];
        FrGetGeometry(card, pos, size, nullptr, nullptr);
        // The card asks for 300 x 96; the tip panel's frame adds its border.
        EXPECT_GE(size[0], 300.0f);
        EXPECT_GE(size[1], 96.0f);
        const double a = 2 * pi * i / 3;
        EXPECT_NEAR(pos[0] + size[0] / 2, cx + 200 * std::sin(a), 0.01) << "card " << key;
        EXPECT_NEAR(pos[1] + size[1] / 2, cy + 200 * std::cos(a), 0.01) << "card " << key;
        ++i;
    }
    // The unranked entry's rank line: text 531 with text 537 and rating 1000.
    EXPECT_EQ(StyleTextOf(FrGetChildById(FrGetChildById(Ring(), 5), GM_MATCH_CARD_RANK)),
              "id(531, text10=id(537), num1=1000)");
    EXPECT_EQ(StyleTextOf(FrGetChildById(FrGetChildById(Ring(), 6), GM_MATCH_CARD_RANK)),
              "id(531, text10=id(4, num1=2), num1=1700)");
}

TEST_F(GmMatchTest, CardsFadeInInTurnAndTheRingEndsWithTheLastCard)
{
    StyleFake().entries[1] = {u"A", 1, 1000};
    StyleFake().entries[2] = {u"B", 2, 1000};
    StyleFake().entries[3] = {u"C", 3, 1000};
    StyleFake().gone = {4};  // listed, but gone from the table when its card is made
    GmMatchShow(parent);
    ASSERT_NE(Ring(), HFrame(0));
    Step();
    EXPECT_EQ(CardKeys(), (std::vector<int32_t>{1, 2, 3})) << "the gone entry gets no card";
    const HFrame a = FrGetChildById(Ring(), 1), b = FrGetChildById(Ring(), 2), c = FrGetChildById(Ring(), 3);
    Advance(2100);  // 2.1 s: the first card fades in, the second (2.2 s) not yet
    EXPECT_GT(FrGetAlpha(a), 0.0f);
    EXPECT_EQ(FrGetAlpha(b), 0.0f);
    EXPECT_EQ(FrGetAlpha(c), 0.0f);
    Advance(250);   // 2.35 s: the second started, the third (2.4 s) not yet
    EXPECT_GT(FrGetAlpha(b), 0.0f);
    EXPECT_EQ(FrGetAlpha(c), 0.0f);
    Advance(1500);  // 3.85 s: all fully shown
    EXPECT_EQ(FrGetAlpha(a), 1.0f);
    EXPECT_EQ(FrGetAlpha(c), 1.0f);
    Advance(8500);  // 12.35 s: the first fades out from 12.1 s, the third not yet
    EXPECT_LT(FrGetAlpha(a), 1.0f);
    EXPECT_EQ(FrGetAlpha(c), 1.0f);
    Advance(1200);  // 13.55 s: every card faded out, and the ring with them
    Step();
    EXPECT_EQ(Ring(), HFrame(0));
}

} // namespace
