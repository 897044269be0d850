// The vote window over the real frame framework and the front end's
// buttons: the answers and the preference they keep, the disabled third
// answer, sending and cancelling, the question's quoted name and the layout
// against a Python model of the placement (vote_layout.py).
#include "Products/Kv/GameView/GmVote.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/GameView/Tests/Social/SocialFakes.h"
#include "Products/Kv/GameView/Tests/Social/SocialKit.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr int32_t kVoteChild = 73;

// Starts at 0, so a button that does not answer the message counts as not pressed.
uint32_t Checked(HFrame button)
{
    uint32_t on = 0;
    FrSendMsg(button, CTL_BTN_MSG_GET_CHECK, 0, &on);
    return on;
}

class GmVoteTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        EdSetCrashDialogHook(KvReportOnStderr);
        // The recorded votes are kept outside the fixture, so each test starts by emptying them.
        SocialVotes().clear();
    }
    void TearDown() override
    {
        if (window != 0 && FrIsValid(window) != 0) FrDestroy(window);
        HudKitTest::TearDown();
    }
    // As the param struct is local, the window must take what it needs from it while FrCreate
    // runs. thirdAllowed decides whether answer button 5 is enabled.
    HFrame Open(uint32_t thirdAllowed, const char16_t* name = u"Mira Vale")
    {
        const GmVoteParam param{thirdAllowed, name};
        window = FrCreate(parent, 0x30, kVoteChild, VoteWindowProc, reinterpret_cast<uintptr_t>(&param), u"Vote");
        Step();
        return window;
    }
    HFrame Child(int32_t id) const { return FrGetChildById(window, id); }
    // The answer shown pressed, or -1 (more than one pressed fails the test).
    int32_t Pressed() const
    {
        int32_t pressed = -1;
        // All the buttons are visited even after a pressed one is found, so that a second pressed
        // answer is caught.
        for (int32_t i = 0; i < int32_t(GM_VOTE_ANSWERS); ++i) {
            if (Checked(Child(i)) == 0) continue;
            EXPECT_EQ(pressed, -1) << "two answers pressed";
            pressed = i;
        }
        return pressed;
    }
    void Click(int32_t id)
    {
        FrSendMsg(Child(id), CTL_BTN_MSG_CLICK, 0, nullptr);
        Step();
    }

    HFrame window = 0;
};

TEST_F(GmVoteTest, EachAnswerStoresItsChoiceAndShowsItsDescriptionAtOnce)
{
    struct Case {
        int32_t button;
        uint32_t choice;
        const char* description;
    };
    // The button's position is not the value stored: button 0 stores 2, button 2 stores 4 and
    // button 5 stores 3. The description follows the button.
    const Case cases[] = {
        {0, 2, "id(77614)"}, {1, 1, "id(77611)"}, {2, 4, "id(77618)"},
        {3, 0, "id(77609)"}, {4, 5, "id(83741)"}, {5, 3, "id(77616)"},
    };
    // A stored 0 belongs to button 3, so the very first click, on button 0, already has to change
    // something.
    HudFake().prefValues[GM_VOTE_PREF] = 0;
    Open(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        FrSendMsg(Child(c.button), CTL_BTN_MSG_CLICK, 0, nullptr);
        // No step between the click and the checks: the window answers at once.
        EXPECT_EQ(HudFake().prefValues[GM_VOTE_PREF], c.choice);
        EXPECT_EQ(Pressed(), c.button);
        EXPECT_EQ(SocialTextOf(Child(GM_VOTE_CHILD_DESCRIPTION), true), c.description);
    }
    // Picking answers only stores the preference; nothing goes out until Send.
    EXPECT_TRUE(SocialVotes().empty());
}

TEST_F(GmVoteTest, TheStoredChoiceIsShownAndSurvivesClosing)
{
    HudFake().prefValues[GM_VOTE_PREF] = 1;
    Open(1);
    EXPECT_EQ(Pressed(), 1);
    Click(2);
    // Closed without Send, so the choice that comes back can only have been stored by the click
    // itself.
    FrDestroy(window);
    Step();
    Open(1);
    EXPECT_EQ(Pressed(), 2);
    EXPECT_EQ(SocialTextOf(Child(GM_VOTE_CHILD_DESCRIPTION), true), "id(77618)");
    EXPECT_EQ(HudFake().prefValues[GM_VOTE_PREF], 4u);
}

TEST_F(GmVoteTest, SendSendsNameAndChoiceThenCloses)
{
    HudFake().prefValues[GM_VOTE_PREF] = 0;
    Open(1);
    Click(4);
    Click(GM_VOTE_CHILD_SEND);
    EXPECT_EQ(SocialVotes(), (std::vector<SocialVote>{{u"Mira Vale", 5}}));
    // The window is looked up through the parent, because the fixture's own handle still holds the
    // old value after the window closes itself.
    EXPECT_EQ(FrGetChildById(parent, kVoteChild), HFrame(0));
}

TEST_F(GmVoteTest, CancelOnlyCloses)
{
    HudFake().prefValues[GM_VOTE_PREF] = 4;
    Open(1);
    Click(GM_VOTE_CHILD_CANCEL);
    EXPECT_TRUE(SocialVotes().empty());
    EXPECT_EQ(FrGetChildById(parent, kVoteChild), HFrame(0));
    EXPECT_EQ(HudFake().prefValues[GM_VOTE_PREF], 4u);
}

TEST_F(GmVoteTest, WithTheThirdAnswerDisabledAStoredThreeShowsAndSendsTheFirst)
{
    // Value 3 belongs to button 5, which is disabled here. The window falls back to button 0, so
    // it shows and sends choice 2, yet the stored 3 is left alone and counts again when the answer
    // is allowed.
    HudFake().prefValues[GM_VOTE_PREF] = 3;
    Open(0);
    EXPECT_EQ(FrIsEnabled(Child(5)), 0u);
    EXPECT_NE(FrHasTip(Child(5)), 0u);
    EXPECT_EQ(FrHasTip(Child(0)), 0u);
    EXPECT_EQ(Pressed(), 0);
    EXPECT_EQ(SocialTextOf(Child(GM_VOTE_CHILD_DESCRIPTION), true), "id(77614)");
    EXPECT_EQ(HudFake().prefValues[GM_VOTE_PREF], 3u);
    Click(GM_VOTE_CHILD_SEND);
    EXPECT_EQ(SocialVotes(), (std::vector<SocialVote>{{u"Mira Vale", 2}}));
    EXPECT_EQ(HudFake().prefValues[GM_VOTE_PREF], 3u);
}

TEST_F(GmVoteTest, WithTheThirdAnswerAllowedAStoredThreeIsShownAndSent)
{
    HudFake().prefValues[GM_VOTE_PREF] = 3;
    Open(1);
    EXPECT_NE(FrIsEnabled(Child(5)), 0u);
    EXPECT_EQ(FrHasTip(Child(5)), 0u);
    EXPECT_EQ(Pressed(), 5);
    Click(GM_VOTE_CHILD_SEND);
    EXPECT_EQ(SocialVotes(), (std::vector<SocialVote>{{u"Mira Vale", 3}}));
}

TEST_F(GmVoteTest, AStoredValueOutsideTheAnswersShowsAndSendsTheFirst)
{
    // The answers store 0 to 5, so 6 matches no button and the first answer takes its place.
    HudFake().prefValues[GM_VOTE_PREF] = 6;
    Open(1);
    EXPECT_EQ(Pressed(), 0);
    Click(GM_VOTE_CHILD_SEND);
    EXPECT_EQ(SocialVotes(), (std::vector<SocialVote>{{u"Mira Vale", 2}}));
    EXPECT_EQ(HudFake().prefValues[GM_VOTE_PREF], 6u);
}

// A name holding mark-up reaches the question as a literal run, so the
// marked-up text shows it as typed.
class TextRuns : public CtlTextMl::Sink {
public:
    // Text may arrive in several runs, so they are joined. Each run inside a link adds to the
    // count, which must stay 0 if the name's tag is taken literally.
    bool Text(const CtlTextMl::State& state, const char16_t* text, uint32_t count) override
    {
        runs.append(text, count);
        links += state.inLink;
        return true;
    }
    std::u16string runs;
    uint32_t links = 0;
};

TEST_F(GmVoteTest, ANameHoldingMarkUpShowsAsText)
{
    const std::u16string name = u"<a=1 color=@Quest>x</a>";
    Open(1, name.c_str());
    // The name is 23 characters long, which is the number in the quote tag put before it; the tags
    // inside the name are left as they are.
    EXPECT_EQ(SocialTextOf(Child(GM_VOTE_CHILD_QUESTION), true), "id(77607, str7=\"<quote=23><a=1 color=@Quest>x</a>\")");
    char16_t quoted[64];
    // The quoted form needs 10 characters for the tag, 23 for the name and a terminator, well
    // within 64.
    GmVoteQuotedName(name.c_str(), quoted, 64);
    const std::u16string shown = u"Vote on " + std::u16string(quoted) + u"?";
    CtlTextMl::State defaults{};
    defaults.linkId = ~0u;
    defaults.style = -1;
    TextRuns sink;
    CtlTextMl::Markup(defaults, shown.c_str(), 0, nullptr, &sink);
    // Had the name been read as mark-up, its tags would be missing from the joined text.
    EXPECT_EQ(sink.runs, u"Vote on " + name + u"?");
    EXPECT_EQ(sink.links, 0u);
}

TEST_F(GmVoteTest, LayoutAndMeasureFollowTheModel)
{
    HudFake().prefValues[GM_VOTE_PREF] = 2;
    Open(1);
    const float offered[2] = {1000, 1000};
    float size[2] = {};
    FrMeasure(window, offered, size);
    // Half the question's font height is the unit the model scales its spacing by, so it leads the
    // model's input.
    const float s = FrGetFontHeight(Child(GM_VOTE_CHILD_QUESTION)) / 2;
    EXPECT_GE(size[0], 450.0f + s + 56.0f);
    const float place[2] = {0, 0};
    // The measured size is applied and stepped first, because the positions compared below are
    // those of a window laid out at that size.
    FrSetPos(window, place, size);
    Step();
    std::ostringstream in;
    in << s << ' ' << size[0] << ' ' << size[1] << '\n';
    std::vector<int32_t> ids;
    for (int32_t id = 0; id <= GM_VOTE_CHILD_QUESTION; ++id) ids.push_back(id);
    for (const int32_t id : ids) {
        float pos[2], sz[2];
        FrGetGeometry(Child(id), pos, sz, nullptr, nullptr);
        in << id << ' ' << sz[0] << ' ' << sz[1] << '\n';
    }
    in << "measure\n";
    // The width left for text once the fixed 56 and two units are taken off: for a window 600 wide
    // and s = 8, that is 600 - 56 - 16 = 528.
    const float textWidth = size[0] - 56.0f - 2 * s;
    for (const int32_t id : ids) {
        float sz[2] = {};
        // The question and the description are measured at the text width, since wrapping decides
        // their height; the other children are offered 1000.
        const float avail[2] = {id == GM_VOTE_CHILD_QUESTION || id == GM_VOTE_CHILD_DESCRIPTION ? textWidth : 1000.0f, 100000.0f};
        FrMeasure(Child(id), avail, sz);
        in << id << ' ' << sz[0] << ' ' << sz[1] << '\n';
    }
    // The model is read from the source tree and run on the text gathered above: the unit and
    // window size, each child's current size, then the same children as measured.
    std::ifstream script(KV_SOURCE_DIR "/Products/Kv/GameView/Tests/Social/vote_layout.py");
    std::stringstream code;
    code << script.rdbuf();
    const std::string out = KvRunPython(code.str(), in.str());
    ASSERT_FALSE(out.empty()) << "the model did not run";
    std::istringstream lines(out);
    std::string key;
    uint32_t checked = 0;
    while (lines >> key) {
        float v[4];
        // A line is either "size" with two numbers or a child id with four: x, y, width and
        // height.
        if (key == "size") {
            lines >> v[0] >> v[1];
            EXPECT_NEAR(size[0], v[0], 0.01f);
            EXPECT_NEAR(size[1], v[1], 0.01f);
            ++checked;
            continue;
        }
        lines >> v[0] >> v[1] >> v[2] >> v[3];
        const int32_t id = std::stoi(key);
        float pos[2], sz[2];
        FrGetGeometry(Child(id), pos, sz, nullptr, nullptr);
        SCOPED_TRACE(id);
        EXPECT_NEAR(pos[0], v[0], 0.01f);
        EXPECT_NEAR(pos[1], v[1], 0.01f);
        EXPECT_NEAR(sz[0], v[2], 0.01f);
        ++checked;
    }
    // One line per child plus the size line; without this count, output that stopped early would
    // pass.
    EXPECT_EQ(checked, ids.size() + 1);
    // The description is given at least 80 units in the measure.
    float description[2] = {};
    const float avail[2] = {textWidth, 100000.0f};
    FrMeasure(Child(GM_VOTE_CHILD_DESCRIPTION), avail, description);
    // The description's own height must stay below 80, or the minimum would have no effect on the
    // layout being compared.
    EXPECT_LT(description[1], 80.0f) << "a short description tests the minimum";
}

TEST_F(GmVoteTest, OpeningWithoutANameIsAnAssertion)
{
    // The first field is an ordinary value, so only the null name can set off the assertion.
    static const GmVoteParam kNoName = {1, nullptr};
    KV_EXPECT_ASSERTS(".*GmVote\\.cpp", ".*opened without a name.*",
                      FrCreate(parent, 0x30, kVoteChild, VoteWindowProc, reinterpret_cast<uintptr_t>(&kNoName), u"Vote"));
}

} // namespace
