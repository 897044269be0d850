// NPC lines in the game view's dialogue panels: an entry takes its time
// from its text (0.075 s a character + 1 s, and 1 s more once shown),
// fades in with sound 175322, echoes the line to chat as kind 11 without a
// speech bubble, fades out and goes; a newer line cuts a long one to 4 s
// from its start; a double click closes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/GameView/GmAgentDialogue.h"
#include "Products/Kv/GameView/GmPerson.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiFrameQueue.h"

namespace {

struct Said {
    uint32_t agent;
    const char16_t* name;
    const char16_t* text;
    uint32_t ms;
    uint32_t which;
};

// The chat lines of kind 11 heard: {agent, suppress}.
std::vector<std::pair<uint32_t, uint32_t>> g_dlgChat;
uint32_t DlgChatListener(const FrMsgRecord* r, uintptr_t arg, void*)
{
    if (r->message == 0x1000007f) {
        const auto* line = reinterpret_cast<const StateMsgChatTagged*>(arg);
        if (line->channel == 11) g_dlgChat.emplace_back(line->agent, line->zero);
    }
    return 0;
}

class GmAgentDialogueTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        uint32_t town = 1;
        for (; town < CONST_MISSION_COUNT; ++town) {
            const ConstMissionRecord* m = ConstGetMission(town);
            if (m->mapType != 4 && m->mapType != 14 && m->value10 == 0 && m->name != 0) break;
        }
        ASSERT_LT(town, CONST_MISSION_COUNT);
        GmPersonCreateCollector();
        HudEnterMap(town, 1, 0, 0);
        HudSetOwnCharacter(1, 50);
        view = FrCreate(parent, FR_STYLE_FILL, GMVIEW_CHILD_ID, GmViewProc, reinterpret_cast<uintptr_t>(&connect), nullptr);
        Step();
        GmViewSetShown(view, 91, 1, GMVIEW_HIDE_PLAYER);
        listener = FrCreate(root, FR_STYLE_HIDDEN, 993, DlgChatListener, 0, nullptr);
        FrRegisterMsg(listener, 0x1000007f);
        g_dlgChat.clear();
        UiKitSessionReset();
    }
    void TearDown() override
    {
        FrDestroy(listener);
        if (view != 0 && FrIsValid(view) != 0) FrDestroy(view);
        view = 0;
        Step();
        HudKitTest::TearDown();
        GmPersonDestroyCollector();
    }
    HFrame Entry(uint32_t agent) const
    {
        HFrame entry = 0;
        FrSendMsg(FrGetChildById(view, 91), UI_QUEUE_CHILD, agent, &entry);
        return entry;
    }
    // The spoken text as the entry's text control shows it.
    static std::u16string Spoken(HFrame entry)
    {
        TArray<char16_t> chars;
        FrSendMsg(FrGetChildById(entry, 1), CTL_TEXTML_MSG_GET_DISPLAY, 0, &chars);
        std::u16string out;
        for (uint32_t i = 0; i < chars.Count() && chars[i] != 0; ++i) out.push_back(chars[i]);
        return out;
    }
    HFrame Say(uint32_t agent, const char16_t* text)
    {
        said.push_back(Said{agent, u"", reinterpret_cast<const char16_t*>(TextEncodeIdArgs(8, 7, text, 0)), 0, 1});
        StateMsgBroadcast(0x1000000c, &said.back());
        return Entry(agent);
    }
    uint32_t Sounds() const
    {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdEncode(175322, 0, name);
        uint32_t n = 0;
        for (const UiKitCall& call : UiKitSessionCalls())
            if (call.fn == "SndPlay" && !call.args.empty() && call.args[0] == UiKitArgText(name)) ++n;
        return n;
    }
    // Time in 10-ms steps until the entry's frame is gone (at most 20 s).
    uint32_t MsUntilGone(HFrame entry)
    {
        uint32_t ms = 0;
        for (; ms < 20000 && FrIsValid(entry) != 0; ms += 10) Step(10);
        return ms;
    }
    uint32_t connect = 0;
    HFrame view = 0;
    HFrame listener = 0;
    std::vector<Said> said = std::vector<Said>(0);
};

TEST_F(GmAgentDialogueTest, ALineTakesItsTimeFromItsTextShowsWithSoundAndChatAndGoes)
{
    said.reserve(4);
    const HFrame entry = Say(31, u"Hello");
    ASSERT_NE(entry, 0u);
    for (int i = 0; i < 50 && GmAgentDialogueDisplayTime(entry) == 0; ++i) Step(10);
    const std::u16string spoken = Spoken(entry);
    ASSERT_FALSE(spoken.empty());
    const float stay = 0.075f * float(spoken.size()) + 1 + 1;
    EXPECT_NEAR(GmAgentDialogueDisplayTime(entry), stay, 1e-4f);
    EXPECT_EQ(Sounds(), 1u);
    EXPECT_EQ(g_dlgChat, (std::vector<std::pair<uint32_t, uint32_t>>{{31, 1}})) << "kind 11, bubble suppressed";
    EXPECT_EQ(FrGetChildById(view, 0x2000000 + 31), 0u) << "no speech bubble";
    Steps(110, 10);
    EXPECT_FLOAT_EQ(FrGetAlpha(entry), 1.0f) << "faded in over 1 s";
    // Shown for its time, then a 1-s fade.
    const uint32_t gone = MsUntilGone(entry) + 1100;
    EXPECT_NEAR(double(gone), 1000.0 * (stay + 1), 150.0);
}

// A newer line while a long one shows: the long one ends 4 s after its
// start (then fades for 1 s); one that already showed 4 s fades at once.
TEST_F(GmAgentDialogueTest, ANewerLineCutsALongOneToFourSeconds)
{
    said.reserve(4);
    const struct Case {
        uint32_t waitMs;     // shown this long when the newer line comes
        double goneAfter;    // ms from then until the frame is gone
    } cases[] = {{2000, 3000}, {4500, 1000}};
    uint32_t agent = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waitMs);
        const HFrame first = Say(++agent, u"A line long enough to be shown for well over four seconds");
        ASSERT_NE(first, 0u);
        for (int i = 0; i < 50 && GmAgentDialogueDisplayTime(first) == 0; ++i) Step(10);
        ASSERT_GT(GmAgentDialogueDisplayTime(first), 5.0f);
        Steps(c.waitMs / 10, 10);
        ASSERT_NE(FrIsValid(first), 0u);
        Say(++agent, u"Next");
        EXPECT_NEAR(double(MsUntilGone(first)), c.goneAfter, 150.0);
        const HFrame next = Entry(agent);
        if (next != 0) MsUntilGone(next);
    }
}

TEST_F(GmAgentDialogueTest, ADoubleClickClosesTheEntry)
{
    said.reserve(4);
    const HFrame entry = Say(35, u"Click me");
    ASSERT_NE(entry, 0u);
    FrMouseRecord single{0, 0, 1, 1, 1, 1, 0};
    FrSendFrameMsg(FrResolve(entry), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&single), nullptr);
    Step();
    EXPECT_NE(FrIsValid(entry), 0u);
    FrMouseRecord twice{0, 1, 1, 1, 1, 1, 0};
    FrSendFrameMsg(FrResolve(entry), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&twice), nullptr);
    Step();
    EXPECT_EQ(FrIsValid(entry), 0u);
}

} // namespace
