// The guild cape designer on the UI kit: the pattern arrows, the random
// draws (colour pairs brightness first, never the same emblem), the accept
// button against the guild's cape, rank and gold, the request and its
// results, the help page turning into the designer and back, the colour
// targets, the zoom and the emblem cells' pictures, and a guild cape with
// words out of range.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "Base/rtl/Random.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Controls/GmCtlColorPick.h"
#include "Products/Kv/Windows/Vendor/Tests/VnKit.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnGuildTabard.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"

namespace guild_tabard_tests {

using Cape = std::array<uint32_t, VN_CAPE_WORDS>;
// Goes into the open record and doubles as the gold boundary: a member with exactly this amount
// can pay, one with 1 less cannot.
constexpr uint32_t kPrice = 5000;

// Pickers can be tested alone through Make and Written, or inside the whole panel through Open and
// Design. Tests call Member before Open, or before the joined broadcast, because the panel takes
// cape, rank and gold from the kit's state and not from the open record.
class VnGuildTabardTest : public VnTest {
protected:
    void TearDown() override
    {
        UiKitExtrasReset();
        VnTest::TearDown();
    }
    // A guild member of rank with gold; the guild's cape when given.
    static void Member(uint32_t rank, uint32_t gold, const Cape* cape)
    {
        VnKit().ownGuild = 3;
        VnKit().ownRank = rank;
        VnKit().gold = gold;
        // Status 20 tells the panel that the guild has a cape and 0 that it has none. With a null
        // cape the old words stay in the kit, so the status alone decides.
        UiKitGuild().status = cape != nullptr ? 20 : 0;
        if (cape != nullptr) std::copy(cape->begin(), cape->end(), UiKitGuild().cape);
    }
    HFrame Open()
    {
        const VendorOpenRecord record = {VN_KIND_GUILD_CAPE, 20, kPrice, 1};
        panel = Make(VnGuildTabardProc, 0, reinterpret_cast<uintptr_t>(&record));
        Step();
        return panel;
    }
    HFrame Child(int32_t id) const { return ChildOf(panel, id); }
    uint32_t Mode() const
    {
        // 99 is left standing if the panel does not answer, so the comparison with an expected
        // mode fails instead of passing by chance.
        uint32_t mode = 99;
        FrSendMsg(panel, VN_CAPE_MSG_MODE, 0, &mode);
        return mode;
    }
    Cape Design() const
    {
        Cape d = {};
        FrSendMsg(panel, VN_CAPE_MSG_DESIGN, 0, d.data());
        return d;
    }
    static void Answer(uint32_t message, std::vector<uint32_t> words) { FrBroadcastMsg(message, words.data(), nullptr); }
    static void Click(HFrame button) { FrSendMsg(button, CTL_BTN_MSG_CLICK, 0, nullptr); }
    // The arrows are children of the pattern picker, one level below the panel, so Child() would
    // not find them.
    HFrame Arrow(int32_t id) const { return ChildOf(Child(VN_CAPE_PATTERN), id); }
    bool AcceptEnabled() const { return FrIsEnabled(Child(VN_CAPE_ACCEPT)) != 0; }
    // Asks one picker to write its part of a cape. The words that belong to other pickers stay 0,
    // so only the picker's own words mean anything in the result.
    static Cape Written(HFrame picker)
    {
        Cape d = {};
        FrSendMsg(picker, VN_CAPE_PICK_MSG_WRITE, reinterpret_cast<uintptr_t>(d.data()), nullptr);
        return d;
    }

    HFrame panel = 0;
};

TEST_F(VnGuildTabardTest, PatternArrowsStepAndWrapAround)
{
    struct Case {
        uint32_t major, minor;
        int32_t button;
        uint32_t wantMajor, wantMinor;
    };
    // Major runs from 0 to 8 and minor from 0 to 31. A small step carries into major, so 3/0 left
    // gives 2/31, and 0/0 left wraps to 8/31. A large step changes major alone: 0/5 left gives
    // 8/5.
    const Case cases[] = {
        {0, 0, VN_CAPE_LEFT, 8, 31},       {8, 31, VN_CAPE_RIGHT, 0, 0},     {0, 5, VN_CAPE_LEFT_LARGE, 8, 5},
        {8, 5, VN_CAPE_RIGHT_LARGE, 0, 5}, {3, 0, VN_CAPE_LEFT, 2, 31},      {3, 31, VN_CAPE_RIGHT, 4, 0},
        {3, 7, VN_CAPE_LEFT, 3, 6},        {3, 7, VN_CAPE_RIGHT, 3, 8},      {4, 9, VN_CAPE_LEFT_LARGE, 3, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "/" + std::to_string(c.minor) + " button " + std::to_string(c.button));
        const Cape start = {0x08, 0x08, 0x08, c.major, c.minor, 0, 0};
        const HFrame pattern = Make(VnGuildTabardPatternProc, 0, reinterpret_cast<uintptr_t>(start.data()), 5);
        // Drops whatever was recorded while the picker was created, so the check below counts the
        // click's notification only. The 5 in it is the child id given to Make.
        VnNotes().clear();
        Click(ChildOf(pattern, c.button));
        const Cape d = Written(pattern);
        EXPECT_EQ(d[VN_CAPE_MAJOR], c.wantMajor);
        EXPECT_EQ(d[VN_CAPE_MINOR], c.wantMinor);
        EXPECT_EQ(VnNotes(), (std::vector<VnNote>{{5, VN_CAPE_PICK_NOTIFY_CHANGED, 0}}));
        FrDestroy(pattern);
    }
}

TEST_F(VnGuildTabardTest, RandomDrawsBrightnessBeforeColourAndNeverTheSameEmblem)
{
    const HFrame colour = Make(VnGuildTabardColorProc, 0, 0, 5);
    for (const uint32_t seed : {1u, 77u, 4242u}) {
        RandomSeed(seed);
        uint32_t draws[6];
        // Records the six numbers the picker is about to draw, each cut to 0-15. Seeding again
        // with the same value then replays them for the picker itself.
        for (uint32_t& d : draws) d = RandomGet() & 15;
        RandomSeed(seed);
        FrSendMsg(colour, VN_CAPE_PICK_MSG_RANDOM, 0, nullptr);
        const Cape d = Written(colour);
        // Targets in order background, emblem, pattern; each y then x.
        EXPECT_EQ(d[VN_CAPE_BACKGROUND], ConstPackColorPair(draws[1], draws[0]));
        // The colour is draw 3 and the brightness draw 2, because the brightness is drawn first
        // while ConstPackColorPair takes the colour first. Swapped draws would still give valid
        // colours, so only this comparison catches them.
        EXPECT_EQ(d[VN_CAPE_EMBLEM_DYE], ConstPackColorPair(draws[3], draws[2]));
        EXPECT_EQ(d[VN_CAPE_PATTERN_DYE], ConstPackColorPair(draws[5], draws[4]));
    }

    // A draw that lands on the selected emblem takes the next one.
    const HFrame emblems = Make(VnGuildTabardEmblemProc, 0, 0, 6);
    for (const uint32_t seed : {3u, 31u}) {
        RandomSeed(seed);
        const uint32_t b = RandomGet() % VN_CAPE_EMBLEMS;
        // Makes the emblem that the seed draws first the selected one, so the replayed draw is
        // certain to collide with it.
        const Cape at = {8, 8, 8, 0, 0, b, 0};
        FrSendMsg(emblems, VN_CAPE_PICK_MSG_READ, reinterpret_cast<uintptr_t>(at.data()), nullptr);
        RandomSeed(seed);
        FrSendMsg(emblems, VN_CAPE_PICK_MSG_RANDOM, 0, nullptr);
        // The modulo covers a collision on the last emblem, whose successor is emblem 0.
        EXPECT_EQ(Written(emblems)[VN_CAPE_EMBLEM], (b + 1) % VN_CAPE_EMBLEMS) << "seed " << seed;
    }

    Member(5, kPrice, nullptr);
    // A fixed seed makes the starting design and the 300 draws repeatable, so a failing draw
    // number can be reproduced.
    RandomSeed(5);
    Open();
    uint32_t emblem = Design()[VN_CAPE_EMBLEM];
    for (int i = 0; i < 300; ++i) {
        Click(Child(VN_CAPE_RANDOM));
        const uint32_t next = Design()[VN_CAPE_EMBLEM];
        // Compares with the previous draw only; an emblem may come back later. Stopping at the
        // first failure keeps the draw number useful.
        ASSERT_NE(next, emblem) << "draw " << i;
        ASSERT_LT(next, VN_CAPE_EMBLEMS);
        emblem = next;
    }
}

TEST_F(VnGuildTabardTest, AcceptFollowsTheCapeRankAndGold)
{
    const Cape cape = {0x35, 0x7A, 0xC2, 4, 17, 60, 77};
    struct Case {
        uint32_t rank, gold;
        bool enabledAfterChange;
    };
    // The first case sits on both limits, rank 5 and gold equal to the price. The next two miss
    // one limit each by 1, and the last is above both.
    const Case cases[] = {{5, kPrice, true}, {4, kPrice, false}, {5, kPrice - 1, false}, {9, 100000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("rank " + std::to_string(c.rank) + " gold " + std::to_string(c.gold));
        Member(c.rank, c.gold, &cape);
        Open();
        EXPECT_EQ(Mode(), VN_CAPE_MODE_DESIGN);
        EXPECT_EQ(Design(), cape) << "the guild's cape unchanged";
        EXPECT_FALSE(AcceptEnabled());
        Click(Arrow(VN_CAPE_RIGHT));
        EXPECT_EQ(Design()[VN_CAPE_MINOR], 18u);
        EXPECT_EQ(Design()[VN_CAPE_CARRIED], 77u) << "word 6 of the guild's cape";
        EXPECT_EQ(AcceptEnabled(), c.enabledAfterChange);
        // Stepping back restores the guild's cape word for word. The button must go off again, so
        // it has to depend on comparing the designs and not on whether something was clicked.
        Click(Arrow(VN_CAPE_LEFT));
        EXPECT_EQ(Design(), cape);
        EXPECT_FALSE(AcceptEnabled()) << "changed back";
        FrDestroy(panel);
        Step();
    }
}

TEST_F(VnGuildTabardTest, TheRequestAndItsResults)
{
    const Cape cape = {0x35, 0x7A, 0xC2, 4, 17, 60, 77};
    Member(5, kPrice, &cape);
    Open();
    EXPECT_EQ(VnKitCalls("doll agent"), (std::vector<std::string>{"doll agent " + std::to_string(WinKit().playerAgent)}));
    EXPECT_EQ(VnKit().goldShown[Child(VN_CAPE_GOLD)], kPrice);
    Click(Arrow(VN_CAPE_RIGHT_LARGE));
    ASSERT_TRUE(AcceptEnabled());
    Click(Child(VN_CAPE_ACCEPT));
    // The price comes first, then the seven cape words in decimal: 0x35, 0x7A and 0xC2 are 53, 122
    // and 194. The large arrow raised major from 4 to 5 and left minor at 17.
    EXPECT_EQ(VnKitCalls("request49"), (std::vector<std::string>{"request49 5000 53 122 194 5 17 60 77"}));
    EXPECT_FALSE(AcceptEnabled()) << "pending";

    // Refusals: one dialog of its own child id, the earlier one replaced.
    Answer(VN_UI_REFUSED, {VN_KIND_GUILD_CAPE, 3});
    EXPECT_TRUE(AcceptEnabled());
    Click(Child(VN_CAPE_ACCEPT));
    Answer(VN_UI_REFUSED, {VN_KIND_GUILD_CAPE, 3});
    EXPECT_EQ(VnKitCalls("dialog").size(), 2u);
    uint32_t dialogs = 0;
    // Walks the panel's children in creation order and counts those with the dialog's id. Child()
    // returns a single frame and could not reveal a leftover first dialog.
    for (HFrame c = FrGetRelated(panel, FR_REL_FIRST_CREATED, 0); c != 0; c = FrGetRelated(panel, FR_REL_NEXT_CREATED, c))
        dialogs += FrGetChildId(c) == VN_CAPE_DIALOG ? 1 : 0;
    EXPECT_EQ(dialogs, 1u);
    EXPECT_NE(Child(VN_CAPE_HELP), 0u) << "the help text stays";
    // rfind with position 0 finds the text only at the very start, so this is a prefix test. The
    // trailing space keeps a longer id that begins with the same digits from matching.
    EXPECT_EQ(VnKitCalls("dialog").back().rfind("dialog " + std::to_string(VN_CAPE_DIALOG) + " ", 0), 0u);

    Click(Child(VN_CAPE_ACCEPT));
    VnNotes().clear();
    Answer(VN_UI_SUCCEEDED, {VN_KIND_GUILD_CAPE, 0});
    EXPECT_EQ(VnNotes(), (std::vector<VnNote>{{1, VN_PANEL_NOTIFY_CLOSE, 0}})) << "the vendor window closes";
}

TEST_F(VnGuildTabardTest, AGuildWithoutCapeStartsFromARandomDesign)
{
    Member(5, kPrice, nullptr);
    RandomSeed(9);
    Open();
    const Cape d = Design();
    EXPECT_TRUE(VnCapeDesignValid(d.data()));
    // Word 6 is carried over from the guild's cape and is not drawn at random, so without a cape
    // it is 0.
    EXPECT_EQ(d[VN_CAPE_CARRIED], 0u);
    // There is no cape that the design could equal, so it can be accepted without any change.
    EXPECT_TRUE(AcceptEnabled());
    const std::vector<std::string> capes = VnKitCalls("doll cape");
    ASSERT_FALSE(capes.empty());
    std::string want = "doll cape";
    for (uint32_t w : d) want += " " + std::to_string(w);
    // Only the last call is compared, because the doll may have been given earlier designs while
    // the panel was built.
    EXPECT_EQ(capes.back(), want);
}

TEST_F(VnGuildTabardTest, JoiningAndLeavingSwitchTheModes)
{
    VnKit().ownGuild = 0;
    Open();
    EXPECT_EQ(Mode(), VN_CAPE_MODE_HELP);
    EXPECT_NE(Child(VN_CAPE_CANCEL), 0u);
    // The designer's pickers do not exist in help mode; they are not merely hidden. Code that uses
    // them must expect a frame of 0.
    EXPECT_EQ(Child(VN_CAPE_COLOUR), 0u);

    const Cape cape = {0x35, 0x7A, 0xC2, 4, 17, 60, 77};
    // The member's state is set before the broadcast, because the joined message below carries the
    // guild's names but not this cape. The panel has to read the cape from the state while it
    // handles the message.
    Member(5, kPrice, &cape);
    GuCliJoinedMsg joined = {u"Iron Wolves", u"IRON", {}};
    FrBroadcastMsg(UI_MSG_GUILD_JOINED, &joined, nullptr);
    EXPECT_EQ(Mode(), VN_CAPE_MODE_DESIGN);
    EXPECT_NE(Child(VN_CAPE_COLOUR), 0u);
    EXPECT_EQ(Design(), cape);

    VnKit().ownGuild = 0;
    FrBroadcastMsg(UI_MSG_GUILD_LEFT, nullptr, nullptr);
    EXPECT_EQ(Mode(), VN_CAPE_MODE_HELP);
    EXPECT_EQ(Child(VN_CAPE_COLOUR), 0u);
    EXPECT_NE(Child(VN_CAPE_CANCEL), 0u);
    VnNotes().clear();
    Click(Child(VN_CAPE_CANCEL));
    EXPECT_EQ(VnNotes(), (std::vector<VnNote>{{1, VN_PANEL_NOTIFY_CLOSE, 0}}));
}

TEST_F(VnGuildTabardTest, ColourTargetsZoomAndEmblemPictures)
{
    const Cape cape = {0x35, 0x7A, 0xC2, 4, 17, 60, 77};
    Member(5, kPrice, &cape);
    // Cleared before Open, so the picture loads counted below are those of this panel.
    GrFakeCalls().clear();
    Open();
    // Every emblem but 0 (no emblem) loads its picture, drops its top level and takes the tint of {15, 15}.
    ConstDyeParams tint = {};
    ConstColorPairToParams(15, 15, &tint);
    uint32_t loads = 0, tinted = 0;
    for (const GrFakeCall& call : GrFakeCalls()) {
        if (call.fn == "GrTextureLoad" && call.ids.at(1) == 0x50) ++loads;
        if (call.fn == "GrTextureAdjust" && call.values == std::vector<float>(tint.p, tint.p + 5)) ++tinted;
    }
    EXPECT_EQ(loads, VN_CAPE_EMBLEMS - 1);
    EXPECT_EQ(GrFakeCallsOf("GrTextureRemoveLevel").size(), VN_CAPE_EMBLEMS - 1);
    // At least and not exactly, because the colour swatches go through GrTextureAdjust too and one
    // of them may have the same values.
    EXPECT_GE(tinted, VN_CAPE_EMBLEMS - 1);

    const HFrame colour = Child(VN_CAPE_COLOUR);
    const HFrame slider = ChildOf(colour, VN_CAPE_BRIGHTNESS), swatches = ChildOf(colour, VN_CAPE_SWATCHES);
    // Reads the slider and the selected swatch together. The starting values -1 and -2 match no
    // target, so a control that does not answer fails the comparison.
    auto state = [&] {
        int32_t value = -1, selected = -2;
        FrSendMsg(slider, CTL_SLIDER_MSG_GET_VALUE, 0, &value);
        FrSendMsg(swatches, GM_COLOR_PICK_MSG_GET, 0, &selected);
        return std::pair<int32_t, int32_t>{value, selected};
    };
    // {target button, its brightness and colour in the cape}.
    const struct {
        int32_t target;
        // A dye word holds the colour in its high four bits and the brightness in its low four.
        // 0xC2 gives y 2 and x 12 for the emblem, 0x35 gives 5 and 3 for the background, 0x7A
        // gives 10 and 7 for the pattern.
        int32_t y, x;
    } targets[] = {{VN_CAPE_TARGET_EMBLEM, 2, 12}, {VN_CAPE_TARGET_BACKGROUND, 5, 3}, {VN_CAPE_TARGET_PATTERN, 10, 7}};
    EXPECT_EQ(state(), (std::pair<int32_t, int32_t>{targets[0].y, targets[0].x})) << "the emblem target first";
    for (const auto& t : targets) {
        SCOPED_TRACE(t.target);
        // Emptied for each target, so the 16 adjustments counted below come from this switch
        // alone.
        GrFakeCalls().clear();
        Click(ChildOf(colour, t.target));
        EXPECT_EQ(state(), (std::pair<int32_t, int32_t>{t.y, t.x}));
        const std::vector<GrFakeCall> adjusts = GrFakeCallsOf("GrTextureAdjust");
        ASSERT_EQ(adjusts.size(), 16u) << "the swatches redrawn";
        for (uint32_t i = 0; i < 16; ++i) {
            ConstDyeParams p = {};
            // Swatch i shows colour i at the target's brightness. For the pattern with brightness
            // 10, swatch 9 is the byte 0x9A.
            ConstColorToRgb(uint8_t((i << 4) | uint32_t(t.y)), &p);
            EXPECT_EQ(adjusts[i].values, std::vector<float>(p.p, p.p + 5)) << "swatch " << i;
        }
    }
    EXPECT_EQ(Design(), cape) << "switching targets changes nothing";

    // A swatch picked sets the current target's colour (the pattern's now).
    Click(ChildOf(swatches, 9));
    // The colour changes from 7 to 9 while the brightness stays 10, so 0x7A becomes 0x9A.
    EXPECT_EQ(Design()[VN_CAPE_PATTERN_DYE], 0x9Au);
    EXPECT_TRUE(AcceptEnabled());

    Click(Child(VN_CAPE_ZOOM));
    Click(Child(VN_CAPE_ZOOM));
    // The first entry comes from opening the panel; the two clicks then switch to view 6 and back
    // to 1.
    EXPECT_EQ(VnKitCalls("doll view"), (std::vector<std::string>{"doll view 1 0", "doll view 6 0", "doll view 1 0"}));

    // An emblem cell clicked selects it alone.
    const HFrame emblems = CtlViewGetContent(ChildOf(Child(VN_CAPE_EMBLEM_PICK), VN_CAPE_EMBLEMS_VIEW));
    HFrame cell = 0;
    FrSendMsg(emblems, CTL_FRAMELIST_MSG_FRAME, 101, &cell);
    ASSERT_NE(cell, 0u);
    Press(cell);
    EXPECT_EQ(Design()[VN_CAPE_EMBLEM], 101u);
    uint32_t selected = 0;
    // Checks the guild's emblem 60 as well, because selecting 101 has to clear the mark on the old
    // cell.
    for (const int32_t id : {60, 101}) {
        HFrame c = 0;
        FrSendMsg(emblems, CTL_FRAMELIST_MSG_FRAME, uintptr_t(id), &c);
        FrSendMsg(c, VN_CAPE_CELL_MSG_SELECTED, 0, &selected);
        EXPECT_EQ(selected, id == 101 ? 1u : 0u) << "cell " << id;
    }
}

TEST_F(VnGuildTabardTest, ACapeWithWordsOutOfRangeShowsTheDefaultDesign)
{
    // Each cape has one bad word: a dye above one byte, major 9, minor 32, emblem 174. Word 6 is 5
    // in all of them, to follow what happens to it.
    const Cape bad[] = {{0x100, 8, 8, 0, 0, 0, 5}, {8, 8, 8, 9, 0, 0, 5}, {8, 8, 8, 0, 32, 0, 5}, {8, 8, 8, 0, 0, 174, 5}};
    for (const Cape& cape : bad) {
        Member(5, kPrice, &cape);
        Open();
        // One bad word replaces the first six words together, even those that were in range. The
        // carried word 6 has no range to break and keeps its 5.
        EXPECT_EQ(Design(), (Cape{8, 8, 8, 0, 0, 0, 5}));
        FrDestroy(panel);
        Step();
    }
}

} // namespace guild_tabard_tests
