// The unlock notice in its queue on the manual clock: an item without a
// description shows at once for 7 s with its chat line; a skill's notice
// waits for its description and stays the longer of its reading time and
// 6 s, plus 1; a double click removes it at once; the game view makes the
// queue on first use.
#include "Products/Kv/GameView/GmUnlockBlurb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/UiCtl/UiFrameQueue.h"

namespace {

// Channel and dumped text of each chat line heard, in order of arrival. It outlives the tests, so
// SetUp empties it.
std::vector<std::pair<uint32_t, std::string>> g_unlockChat;
const uint16_t kNoText[1] = {0};

uint32_t UnlockChatListener(const FrMsgRecord* r, uintptr_t arg, void*)
{
    if (r->message == UI_MSG_CHAT_LINE) {
        const auto* line = reinterpret_cast<const StateMsgChatLine*>(arg);
        // The text is dumped to a string here because the record is reached only through the
        // message argument.
        g_unlockChat.emplace_back(line->channel, HudTextDump({HudWords(line->line)}).at(0));
    }
    return 0;
}

class GmUnlockBlurbTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        g_unlockChat.clear();
        queue = FrCreate(parent, 0, 96, UiFrameQueueProc, 1, u"UnlockBlurb");
        // A hidden frame serves only as the ear for chat lines. It must be registered before a
        // notice is made, or the notice's line would go unrecorded.
        const HFrame listener = FrCreate(parent, FR_STYLE_HIDDEN, 997, UnlockChatListener, 0, nullptr);
        FrRegisterMsg(listener, UI_MSG_CHAT_LINE);
    }
    // Asks the queue to create the notice and returns its handle, or 0 if the queue writes none.
    // The two records are locals, so their addresses are good only until this returns.
    HFrame Make(uint32_t kind, const GmUnlockItem* item, uint32_t id = 0)
    {
        const GmUnlockRecord record{kind, id, item};
        const UiChildCreateRecord create{0, 0, GmUnlockBlurbProc, reinterpret_cast<uintptr_t>(&record)};
        HFrame made = 0;
        FrSendMsg(queue, UI_QUEUE_CREATE, reinterpret_cast<uintptr_t>(&create), &made);
        return made;
    }
    // Takes a time counted from the test's start, not a duration: RunTo(6900) then RunTo(7500)
    // advances 600 ms. It goes in whole 50 ms steps and never past the target, so 9870 stops at
    // 9850. Direct calls of Step are not counted.
    void RunTo(uint32_t ms)
    {
        while (elapsed + 50 <= ms) {
            Step(50);
            elapsed += 50;
        }
    }
    HFrame queue = 0;
    uint32_t elapsed = 0;
};

TEST_F(GmUnlockBlurbTest, AnItemWithoutDescriptionShowsAtOnceForSevenSecondsAndWritesItsChatLine)
{
    const GmUnlockItem item{5, TextEncodeId(4444), kNoText, 0};   // an empty description
    const HFrame notice = Make(1, &item);
    ASSERT_NE(notice, 0u);
    Step(0);
    EXPECT_EQ(UiFrameQueueCurrent(), notice);
    ASSERT_EQ(g_unlockChat.size(), 1u);
    EXPECT_EQ(g_unlockChat[0].first, 10u);
    // A match at position 0 makes this a starts-with test; the rest of the id is left open.
    EXPECT_EQ(g_unlockChat[0].second.rfind("id(1157", 0), 0u) << g_unlockChat[0].second;
    EXPECT_NE(g_unlockChat[0].second.find("4444"), std::string::npos) << g_unlockChat[0].second;
    EXPECT_EQ(FrGetUserValue(FrGetChildById(notice, GMUNLOCK_CHILD_NAME)), 1u);
    RunTo(6900);
    ASSERT_EQ(FrIsValid(notice), 1u);
    EXPECT_FLOAT_EQ(FrGetAlpha(notice), 1.0f);
    RunTo(7500);
    ASSERT_EQ(FrIsValid(notice), 1u);
    // Half a second past the 7 s stay the notice is fading but still exists.
    EXPECT_LT(FrGetAlpha(notice), 1.0f);
    RunTo(8200);
    EXPECT_EQ(FrIsValid(notice), 0u);
}

TEST_F(GmUnlockBlurbTest, ADescribedItemStaysTheLongerOfItsReadingTimeAndSixSecondsPlusOne)
{
    const std::u16string longText(120, u'x');
    const TextParam param = TextParam::String(7, longText.c_str());
    const EncodedText description = TextEncodeIdPairs(4446, &param, 1);
    const GmUnlockItem item{6, TextEncodeId(4445), description, 0};
    const HFrame notice = Make(1, &item);
    Step(0);
    TArray<char16_t> display;
    FrSendMsg(FrGetChildById(notice, GMUNLOCK_CHILD_DESCRIPTION), CTL_TEXTML_MSG_GET_DISPLAY, 0, &display);
    // Counts the displayed characters up to the terminator or the array's end, since the display
    // text need not be as long as the parameter.
    size_t n = 0;
    while (n < display.Count() && display[n] != 0) ++n;
    // With 120 characters this gives 0.075 * 120 + 1 = 10 s, above the 6 s floor, and 11 s in all.
    // The reading time overtakes the floor from 67 characters on.
    const float stay = std::max(0.075f * float(n) + 1.0f, 6.0f) + 1.0f;
    ASSERT_GT(stay, 7.5f) << n;   // the reading time counts here
    EXPECT_EQ(UiFrameQueueCurrent(), notice);
    // For an 11 s stay the checks fall at 10.85 s, still opaque, and 12.2 s, after the fade.
    RunTo(uint32_t(stay * 1000) - 150);
    ASSERT_EQ(FrIsValid(notice), 1u);
    EXPECT_FLOAT_EQ(FrGetAlpha(notice), 1.0f);
    RunTo(uint32_t(stay * 1000) + 1200);
    EXPECT_EQ(FrIsValid(notice), 0u);
}

TEST_F(GmUnlockBlurbTest, ADoubleClickRemovesTheNoticeAtOnceAndASingleOneDoesNot)
{
    const GmUnlockItem item{5, TextEncodeId(4444), kNoText, 0};
    const HFrame notice = Make(1, &item);
    Step(0);
    // The single click must come first, because the double click destroys the frame that the next
    // press would need.
    for (const uint32_t doubleClick : {0u, 1u}) {
        FrMouseRecord press{0, doubleClick, 1, 1, 1, 0, 0};
        FrSendFrameMsg(FrResolve(notice), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&press), nullptr);
        EXPECT_EQ(FrIsValid(notice), doubleClick == 0 ? 1u : 0u) << doubleClick;
    }
}

TEST_F(GmUnlockBlurbTest, AnUnknownKindOrAMissingRecordMakesNoNotice)
{
    const HFrame unknown = Make(4, nullptr, 1);
    const HFrame missing = Make(1, nullptr);
    for (const HFrame f : {unknown, missing}) {
        EXPECT_EQ(FrGetChildById(f, GMUNLOCK_CHILD_TITLE), 0u);
        EXPECT_NE(UiFrameQueueCurrent(), f);
    }
    // One logged line satisfies this, whichever of the two cases wrote it.
    EXPECT_TRUE(HudLogged("GmUnlockBlurb"));
}

} // namespace
