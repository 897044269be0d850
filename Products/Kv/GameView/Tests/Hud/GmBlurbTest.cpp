// The blurb panel in its frame queue on the manual clock: lines newest first
// with the bullet rule, the sound on the first show, replacing and clearing,
// an empty start, the width cap, the 21-second stay and the fade; and the
// "Announcement" window that a newer announcement replaces.
#include "Products/Kv/GameView/GmBlurb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/GameView/GvNeighbour.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/UiCtl/UiFrameQueue.h"

namespace {

std::string TextOf(HFrame text)
{
    TArray<char16_t> words;
    FrSendMsg(text, CTL_TEXTML_MSG_GET_TEXT, 0, &words);
    std::vector<uint16_t> w;
    for (uint32_t i = 0; i < words.Count() && words[i] != 0; ++i) w.push_back(static_cast<uint16_t>(words[i]));
    w.push_back(0);
    return HudTextDump({w}).at(0);
}

std::string SoundName()
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(GMBLURB_SOUND, 0, name);
    return UiKitArgText(name);
}

class GmBlurbTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        queue = FrCreate(parent, 0, 93, UiFrameQueueProc, 0, u"Blurb");
    }
    void Make()
    {
        const UiChildCreateRecord create{0, 0, GmBlurbProc, 0};
        FrSendMsg(queue, UI_QUEUE_CREATE, reinterpret_cast<uintptr_t>(&create), &panel);
        ASSERT_NE(panel, 0u);
        Step();
    }
    // A blurb as the character client receives it (its list, then the broadcast).
    static void Blurb(uint32_t id, uint32_t flags = 0)
    {
        ChCliMsg173(reinterpret_cast<const char16_t*>(TextEncodeId(id)), flags);
    }
    std::vector<HFrame> Lines() const
    {
        std::vector<HFrame> out;
        const HFrame list = FrGetChildById(panel, 0);
        for (HFrame c = FrGetRelated(list, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(list, FR_REL_NEXT_CREATED, c))
            out.push_back(c);
        return out;
    }
    // Each line as "<text>" with "*" in front when its bullet shows, "!" when it has none.
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> out;
        for (const HFrame line : Lines()) {
            const HFrame bullet = FrGetChildById(line, 1);
            const std::string mark = bullet == 0 ? "!" : FrIsShown(bullet) != 0 ? "*" : "";
            out.push_back(mark + TextOf(FrGetChildById(line, 0)));
        }
        return out;
    }
    static uint32_t Sounds()
    {
        uint32_t n = 0;
        const std::string name = SoundName();
        for (const UiKitCall& call : UiKitSessionCalls())
            if (call.fn == "SndPlay" && !call.args.empty() && call.args[0] == name) ++n;
        return n;
    }
    uint32_t State() const
    {
        uint32_t s = 0xFFFFFFFFu;
        FrSendMsg(panel, GMBLURB_MSG_STATE, 0, &s);
        return s;
    }
    void Run(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += 100) Step(100);
    }
    HFrame queue = 0;
    HFrame panel = 0;
};

TEST_F(GmBlurbTest, AnEmptyStartIsInvisibleAndTellsTheQueueItIsDone)
{
    Make();
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(FrGetAlpha(panel), 0.0f);
    EXPECT_EQ(FrIsShown(panel), 0u);
    EXPECT_NE(UiFrameQueueCurrent(), panel);
    EXPECT_EQ(FrGetUserValue(panel), UI_QUEUE_NOT_QUEUED);
    EXPECT_EQ(Sounds(), 0u);
}

TEST_F(GmBlurbTest, PendingBlurbsAtCreationAreListedNewestFirstAndShown)
{
    Blurb(101);
    Blurb(102);
    Make();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"*id(102)", "id(101)"}));
    EXPECT_EQ(UiFrameQueueCurrent(), panel);
    Run(1200);
    EXPECT_FLOAT_EQ(FrGetAlpha(panel), 1.0f);
    EXPECT_EQ(Sounds(), 1u);
}

TEST_F(GmBlurbTest, FirstBlurbHasNoBulletAndPlaysTheSoundOnceLaterOnesHaveBullets)
{
    Make();
    Blurb(201);
    Step();
    EXPECT_EQ(UiFrameQueueCurrent(), panel);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"id(201)"}));
    EXPECT_EQ(Sounds(), 1u);
    Blurb(202);
    Step();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"*id(202)", "id(201)"}));
    Blurb(203, GMBLURB_HIGHLIGHT);
    Step();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"!id(203)", "*id(202)", "id(201)"}));
    EXPECT_EQ(Sounds(), 1u);
    // The highlighted line: font 8; the plain ones font 7.
    const std::vector<HFrame> lines = Lines();
    EXPECT_EQ(FrGetFontIndex(FrGetChildById(lines[0], 0)), 8u);
    EXPECT_EQ(FrGetFontIndex(FrGetChildById(lines[1], 0)), 7u);
}

TEST_F(GmBlurbTest, ReplacingFlagAndClearBroadcastStartFreshLists)
{
    Make();
    Blurb(301);
    Blurb(302);
    Blurb(303, GMBLURB_REPLACE);
    Step();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"id(303)"}));
    // The clear: fading out, released by the queue, the lines kept until the next blurb.
    ChCliMsg174();
    Step();
    EXPECT_NE(State() & GMBLURB_STATE_CLEAR_NEXT, 0u);
    EXPECT_NE(UiFrameQueueCurrent(), panel);
    EXPECT_EQ(Lines().size(), 1u);
    Run(1200);
    EXPECT_EQ(FrIsShown(panel), 0u);
    const uint32_t before = Sounds();
    Blurb(304);
    Step();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"id(304)"}));
    EXPECT_EQ(State() & GMBLURB_STATE_CLEAR_NEXT, 0u);
    EXPECT_EQ(UiFrameQueueCurrent(), panel);
    EXPECT_EQ(Sounds(), before + 1);
}

TEST_F(GmBlurbTest, StaysTwentyOneSecondsThenFadesOverOneSecond)
{
    Make();
    Blurb(401);
    Run(20800);
    EXPECT_FLOAT_EQ(FrGetAlpha(panel), 1.0f);
    EXPECT_EQ(UiFrameQueueCurrent(), panel);
    Run(600);   // 21.4 s: fading, released by the queue
    EXPECT_NE(UiFrameQueueCurrent(), panel);
    EXPECT_GT(FrGetAlpha(panel), 0.0f);
    EXPECT_LT(FrGetAlpha(panel), 1.0f);
    EXPECT_EQ(FrIsShown(panel), 1u);
    Run(1000);  // 22.4 s: the fade ended, hidden
    EXPECT_EQ(FrIsShown(panel), 0u);
    EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(GmBlurbTest, CloseRequestAndDoubleClickHideAtOnce)
{
    Make();
    Blurb(501);
    Step();
    EXPECT_EQ(FrClose(panel), 0u);   // refused: the panel stays for later blurbs
    EXPECT_EQ(FrIsValid(panel), 1u);
    EXPECT_EQ(FrGetAlpha(panel), 0.0f);
    EXPECT_EQ(FrIsShown(panel), 0u);
    EXPECT_NE(UiFrameQueueCurrent(), panel);
    // Shown again by the next blurb; a single press keeps it, a double click hides it.
    Blurb(502);
    Step();
    EXPECT_EQ(UiFrameQueueCurrent(), panel);
    for (const uint32_t doubleClick : {0u, 1u}) {
        FrMouseRecord press{0, doubleClick, 1, 1, 1, 0, 0};
        FrSendFrameMsg(FrResolve(panel), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&press), nullptr);
        EXPECT_EQ(UiFrameQueueCurrent() == panel, doubleClick == 0) << doubleClick;
        EXPECT_EQ(FrIsShown(panel), doubleClick == 0 ? 1u : 0u) << doubleClick;
    }
}

TEST_F(GmBlurbTest, NeverWiderThanFiveHundred)
{
    Make();
    std::vector<TextParam> params;
    const std::u16string words(400, u'w');
    for (int i = 0; i < 3; ++i) params.push_back(TextParam::String(7 + i, words.c_str()));
    const EncodedText text = TextEncodeIdPairs(601, params.data(), uint32_t(params.size()));
    ChCliMsg173(reinterpret_cast<const char16_t*>(text), 0);
    Step();
    const HFrame line = Lines().at(0);
    const float wide[2] = {4000, 4000};
    float lineSize[2] = {0, 0};
    FrMeasure(line, wide, lineSize);
    ASSERT_GT(lineSize[0], 500.0f);   // the line alone would be wider
    float size[2] = {0, 0};
    FrMeasure(panel, wide, size);
    float insets[4] = {0, 0, 0, 0};
    FrGetInsets(panel, insets);
    EXPECT_LE(size[0] - insets[0] - insets[2], 500.0f);
    EXPECT_GT(size[0], 0.0f);
}

TEST_F(GmBlurbTest, ANewerAnnouncementReplacesTheOpenWindow)
{
    // The game view's handler: close the open window, open one with the text.
    auto open = [&](uint32_t id) {
        if (const HFrame old = FrGetChildById(parent, 24); old != 0) FrDestroy(old);
        const EncodedText text = TextEncodeId(id);
        return FrCreate(parent, 0, 24, AnnouncementWindowProc, reinterpret_cast<uintptr_t>(text), u"Announcement");
    };
    open(701);
    const HFrame second = open(702);
    Step();
    uint32_t windows = 0;
    for (HFrame c = FrGetRelated(parent, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(parent, FR_REL_NEXT_CREATED, c))
        if (FrGetChildId(c) == 24 && FrIsValid(c) != 0) ++windows;
    EXPECT_EQ(windows, 1u);
    const HFrame view = FrGetChildById(second, 0);
    ASSERT_NE(view, 0u);
    EXPECT_EQ(TextOf(CtlViewGetContent(view)), "id(702)");
}

} // namespace
