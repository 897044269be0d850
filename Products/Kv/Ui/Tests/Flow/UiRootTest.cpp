// The root frame on the UI kit: key actions, the web-page confirmation and
// its address rule, the display-mode chrome, the play-time reminder and the
// self-test's failure path. The Game frame under it runs with the flow
// tests' fakes of its screens.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/platform/HwTest.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrPerfGraph.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/Session/Gc.h"
#include "Host/HostShell.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CtApi.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/Ui.h"
#include "Products/Kv/Ui/UiPrefIds.h"
#include "Products/Kv/Ui/UiRoot.h"
#include "Products/Kv/Ui/Tests/Flow/UiFlowKit.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiApi.h"

namespace {

struct Graphs {
    std::vector<std::u16string> created;
    std::vector<uint32_t> debugModes;
};
Graphs g_graphs;

} // namespace

// Recording fakes of the engine calls the root makes beside the frame
// framework's (the kit's graphics fake has no performance graphs).
HGrPerfGraph GrPerfGraphCreate(const char16_t* title, uint32_t, const char16_t* const*, const uint32_t*, GrPerfRange,
                               uint32_t, const char16_t* const*)
{
    g_graphs.created.push_back(title);
    return nullptr;
}
void GrPerfGraphUpdate(HGrPerfGraph, const float*) {}
void GrDeviceSetDebugMode(HGrDevice, uint32_t mode) { g_graphs.debugModes.push_back(mode); }
// The graphics fake keeps the selected set to itself: marks in the spare
// state 21 of each set tell which one it reads.
uint32_t GrDeviceGetStateSet(HGrDevice)
{
    for (uint32_t set = 0; set < GR_STATE_SETS; ++set) GrDeviceSetState(GrFakeDevice(), set, GR_STATE_RESERVED_21, 100 + set);
    const uint32_t mark = GrDeviceGetState(GrFakeDevice(), GR_STATE_RESERVED_21);
    return mark >= 100 ? mark - 100 : GR_STATE_SET_NONE;
}
bool GrDeviceExists() { return true; }
HHostWnd GrDeviceGetWindow(HGrDevice) { return nullptr; }
// The per-frame work of the neighbours the root's tick runs.
uint32_t DnProcess() { return 0; }
void GcFlushConnections() {}
void SndUpdate() {}

namespace {

class UiRootTest : public UiFlowTest {
protected:
    void SetUp() override
    {
        UiFlowTest::SetUp();
        g_graphs = Graphs {};
        UiRootResetState();
        rootFrame = FrCreate(0, 0, 0, UiRootProc, 0, u"Root");
        ASSERT_NE(FrIsValid(rootFrame), 0u);
        Step();
    }

    // Frame messages reach the procedures as the framework delivers them
    // (frames may not send them to each other).
    void Deliver(FrProc proc, uint32_t message, uintptr_t arg)
    {
        uintptr_t param = 0;
        const FrMsgRecord record {rootFrame, message, &param, 0, FR_SLOT_ATTACHED, 0};
        proc(&record, arg, nullptr);
        Step();
    }

    void Key(uint32_t action, uint32_t modifiers)
    {
        FrKeyRecord key {action, 0, modifiers};
        Deliver(UiRootProc, FR_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(&key));
    }

    void OpenUrl(const char* address)
    {
        FrBroadcastMsg(UI_MSG_OPEN_URL, address, nullptr);
        Step();
    }

    std::vector<std::string> Opened() const
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < HostShellRecordedCount(); ++i) {
            const char* verb = nullptr;
            const char* file = nullptr;
            bool wide = false;
            if (HostShellRecordedCall(i, &verb, &file, &wide)) out.emplace_back(file);
        }
        return out;
    }

    HFrame rootFrame = 0;
};

TEST_F(UiRootTest, GraphKeyActsOnlyWithItsFlagWordAndMakesTheGraphsOnce)
{
    Key(UI_KEY_GRAPHS, 0);
    Key(UI_KEY_GRAPHS, 6);
    EXPECT_TRUE(g_graphs.debugModes.empty());
    Key(UI_KEY_GRAPHS, 4);
    Key(UI_KEY_GRAPHS, 4);
    EXPECT_EQ(g_graphs.debugModes, (std::vector<uint32_t>{1, 0}));
    // The ping graph only on a map with flag 3; both made once.
    EXPECT_EQ(g_graphs.created, (std::vector<std::u16string>{u"Network Traffic"}));
    EXPECT_EQ(UiRootAreGraphsShown(), 0u);
}

// Other players' chat lines as the character client raises them: message
// 85 [player 2, channel 0] (a player the client does not know) and message
// 84 [channel 0, "Wren Walker", no tag, then a tag], each after message 81's
// line. The root's copy in the chat log composes each with its speaker as
// the chat window does.
TEST_F(UiRootTest, OtherPlayersChatLinesReachTheChatLogWithTheirSpeakers)
{
    const auto words = [](EncodedText text) { return std::vector<uint16_t>(text, text + TextLength(text) + 1); };
    FrUiBroadcast<UI_MSG_PLAYING>({1, 0});
    Step();
    const std::vector<uint16_t> line = words(TextEncodeId(2000));
    StateMsgSend<UI_MSG_CHAT_PLAYER>(StateMsgChatPlayer{0, line.data(), 2});
    StateMsgSend<UI_MSG_CHAT_NAMED>(StateMsgChatNamed{0, line.data(), u"Wren Walker", u""});
    StateMsgSend<UI_MSG_CHAT_NAMED>(StateMsgChatNamed{3, line.data(), u"Wren Walker", u"KV"});
    Step();
    std::vector<std::pair<uint32_t, std::vector<uint16_t>>> logged;
    uint32_t cursor = 0;
    uint32_t channel = 0;
    for (EncodedText t = CtChatLogNext(&cursor, &channel); t != nullptr; t = CtChatLogNext(&cursor, &channel))
        logged.push_back({channel, words(t)});
    const std::vector<std::pair<uint32_t, std::vector<uint16_t>>> expected = {
        {0, words(TextEncodeIdArgs(1643, 7, u"", 11, line.data(), 0))},
        {0, words(TextEncodeIdArgs(1643, 7, u"Wren Walker", 11, line.data(), 0))},
        {3, words(TextEncodeIdArgs(1643, 10, TextEncodeIdArgs(2067, 7, u"Wren Walker", 8, u"KV", 0), 11, line.data(), 0))},
    };
    EXPECT_EQ(logged, expected);
}

TEST_F(UiRootTest, HideKeyActsOnlyWithFlagWord6)
{
    Key(UI_KEY_HIDE_UI, 4);
    EXPECT_EQ(UiRootIsInterfaceHidden(), 0u);
    EXPECT_NE(FrIsInterfaceShown(), 0u);
    Key(UI_KEY_HIDE_UI, 6);
    EXPECT_EQ(UiRootIsInterfaceHidden(), 1u);
    EXPECT_EQ(FrIsInterfaceShown(), 0u);
    Key(UI_KEY_HIDE_UI, 6);
    EXPECT_NE(FrIsInterfaceShown(), 0u);
}

TEST_F(UiRootTest, OnlyWebPagesOpenAndTheWikiAsksThroughItsOwnPreference)
{
    PrefSetFlag(UI_PREF_FLAG_WARN_URL_GENERIC, 0);
    PrefSetFlag(UI_PREF_FLAG_WARN_URL_WIKI, 1);
    // Other schemes are refused (logged), whoever broadcasts them.
    for (const char* refused : {"ftp://x", "file:///etc/passwd", "javascript:alert(1)"}) OpenUrl(refused);
    EXPECT_TRUE(Opened().empty());
    EXPECT_EQ(FrGetChildById(rootFrame, UI_ROOT_URL_CONFIRM), 0u);

    OpenUrl("https://www.example.org/a");
    EXPECT_EQ(Opened(), (std::vector<std::string>{"https://www.example.org/a"}));

    OpenUrl("https://wiki.example.org/b");
    const HFrame confirm = FrGetChildById(rootFrame, UI_ROOT_URL_CONFIRM);
    ASSERT_NE(confirm, 0u);
    EXPECT_EQ(Opened().size(), 1u);
    FrSendMsg(confirm, DLG_MSG_MSG_SET_CHECK, 1, nullptr);
    FrNotifyParent(confirm, DLG_MSG_CHOSE_5, 0, 0);
    Step();
    EXPECT_EQ(Opened().back(), "https://wiki.example.org/b");
    EXPECT_EQ(PrefGetFlag(UI_PREF_FLAG_WARN_URL_WIKI), 0u);
    EXPECT_EQ(PrefGetFlag(UI_PREF_FLAG_WARN_URL_GENERIC), 0u);
    // The next wiki page opens without a question.
    OpenUrl("https://wiki.example.org/c");
    EXPECT_EQ(Opened().back(), "https://wiki.example.org/c");
}

TEST_F(UiRootTest, WindowedModeHidesTheChromeAndStoresTheWindowSize)
{
    GrDeviceSetState(GrFakeDevice(), 2, GR_STATE_WIDTH, 900);
    GrDeviceSetState(GrFakeDevice(), 2, GR_STATE_HEIGHT, 700);
    GrDeviceSelectStateSet(GrFakeDevice(), 2);
    Deliver(UiRootProc, FR_MSG_CLIENT_SIZE, 0);
    for (const int32_t id : {UI_ROOT_BTN_EXIT, UI_ROOT_BTN_RESTORE, UI_ROOT_BTN_MIN})
        EXPECT_EQ(FrIsShown(FrGetChildById(rootFrame, id)), 0u) << id;
    EXPECT_EQ(PrefGetValue(UI_PREF_VALUE_WINDOW_SIZE_X), 900u);
    EXPECT_EQ(PrefGetValue(UI_PREF_VALUE_WINDOW_SIZE_Y), 700u);
    EXPECT_EQ(PrefGetFlag(UI_PREF_FLAG_WINDOWED), 1u);

    GrDeviceSelectStateSet(GrFakeDevice(), 0);
    Deliver(UiRootProc, FR_MSG_CLIENT_SIZE, 0);
    EXPECT_NE(FrIsShown(FrGetChildById(rootFrame, UI_ROOT_BTN_EXIT)), 0u);
    EXPECT_EQ(PrefGetFlag(UI_PREF_FLAG_WINDOWED), 0u);
}

TEST_F(UiRootTest, QuitKeyDoesNothingOnTheLoginScreens)
{
    // The flow tests' pre-game fake answers screen code 1 (login).
    ASSERT_EQ(UiGetScreenMode(), 1);
    FrKeyRecord key {UI_KEY_QUIT, 0, 0};
    Deliver(UiRootMenuProc, FR_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(&key));
    EXPECT_EQ(FrGetChildById(rootFrame, UI_ROOT_QUIT_QUESTION), 0u);
}

TEST(UiRootReminder, RemindsAfterAnHourAndSaysSoAfterTwo)
{
    struct Case {
        uint32_t sinceLast, sinceStart, text;
    };
    for (const Case c : {Case{59, 300, 0}, Case{60, 60, 31476}, Case{60, 120, 31476}, Case{61, 121, 31477}})
        EXPECT_EQ(UiRootReminderText(c.sinceLast, c.sinceStart), c.text) << c.sinceLast << " " << c.sinceStart;
}

using UiRootDeathTest = UiRootTest;

TEST_F(UiRootDeathTest, AFailedSelfTestEndsTheProcessWithCode1)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            HwTestRunUnits(HW_TEST_LANES + 1);
            HwTestPoke(0, 17, 12345.0);
            for (int i = 0; i < 20000; ++i) Step();
        },
        ::testing::ExitedWithCode(1), "");
}

} // namespace
