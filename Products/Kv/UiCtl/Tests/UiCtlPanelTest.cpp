// The hide-interface button on the kit's framework with the manual clock
// and input events dispatched by the event context: the countdown caption,
// the interface and cursor switched off once and restored by any input, one
// button at a time; the hover fade's opacity; the web link text's table.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Base/platform/OsUrl.h"
#include "Base/rtl/Prop.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtQueue.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/UiFrontTestKit.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlHideUi.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"

namespace {

// The kit's decoder writes the words after a text's first id in hex: a
// literal character c reads "00cc".
std::string Hex(const char16_t* text)
{
    std::string out;
    for (; *text != 0; ++text) {
        char word[8];
        std::snprintf(word, sizeof word, "%s%04x", out.empty() ? "" : " ", unsigned(*text));
        out += word;
    }
    return out;
}

class UiCtlPanelTest : public UiFrontTest {
protected:
    HFrame MakeButton(int32_t id)
    {
        const HFrame button = FrCreate(0, 0, id, UiCtlHideUi, 0, u"Hide");
        const float pos[2] = {5, 5}, size[2] = {310, 230};
        FrSetPos(button, pos, size);
        Step();
        return button;
    }
    static std::string Caption(HFrame button)
    {
        const std::vector<std::u16string> texts = UiKitDrawnTexts(button);
        std::string all;
        for (const std::u16string& t : texts) all += (all.empty() ? "" : " ") + std::string(t.begin(), t.end());
        return all;
    }
    // "T50513{...}" with the blank and text 1130's two literals, in order.
    static bool ShowsTime(const std::string& caption, const char16_t* minutes, const char16_t* seconds)
    {
        if (caption.rfind("T50513{", 0) != 0) return false;
        const size_t blank = caption.find("0003 0020 0001");
        const size_t m = caption.find(Hex(minutes), blank), s = caption.find(Hex(seconds), m + 1);
        return blank != std::string::npos && m != std::string::npos && s != std::string::npos;
    }
    // A key or mouse event as the context dispatches it to its handlers.
    void Input(uint32_t type)
    {
        const uint32_t words[6] = {5, 0, 0, 0, 0, 0};
        EvtQueuePost(EvtContextLiveQueue(context), type, type == EVT_KEY_DOWN ? 12 : 24, words);
        EvtContextStep(context, 0);
        PropSetContext(EvtContextProp(context));
    }
};

TEST_F(UiCtlPanelTest, HideButtonCountsDownHidesOnceAndInputRestores)
{
    const int32_t cursor = FrCursorShowCount();
    const HFrame button = MakeButton(1);
    EXPECT_NE(FrTestStyle(button, CTL_BTN_TOGGLE), 0u);
    EXPECT_EQ(Caption(button), "T50513{}");

    FrSendMsg(button, CTL_BTN_MSG_CLICK, 0, nullptr);
    Steps(5, 100);
    EXPECT_EQ(Caption(button), "T50513{}") << "the countdown starts after a second";
    Steps(6, 100);
    EXPECT_TRUE(ShowsTime(Caption(button), u"00", u"10")) << Caption(button);

    // The caption counts down by whole seconds; at 0 the interface and the
    // cursor go off, once.
    std::vector<std::string> captions = {Caption(button)};
    for (int i = 0; i < 120 && FrIsInterfaceShown() != 0; ++i) {
        Step(100);
        if (captions.back() != Caption(button)) captions.push_back(Caption(button));
    }
    ASSERT_EQ(FrIsInterfaceShown(), 0u);
    EXPECT_EQ(FrCursorShowCount(), cursor - 1);
    ASSERT_EQ(captions.size(), 11u) << ::testing::PrintToString(captions);
    EXPECT_TRUE(ShowsTime(captions[1], u"00", u"09")) << captions[1];
    EXPECT_TRUE(ShowsTime(captions[9], u"00", u"01")) << captions[9];
    EXPECT_EQ(captions[10], "T50513{}");
    Steps(30, 100);
    EXPECT_EQ(FrCursorShowCount(), cursor - 1) << "hidden once";

    // Any key or mouse event shows both again and starts over.
    Input(EVT_MOUSE_MOVE);
    EXPECT_EQ(FrIsInterfaceShown(), 1u);
    EXPECT_EQ(FrCursorShowCount(), cursor);
    Steps(11, 100);
    EXPECT_TRUE(ShowsTime(Caption(button), u"00", u"10")) << Caption(button);
    Steps(50, 100);
    Input(EVT_KEY_DOWN);
    Step();
    EXPECT_EQ(Caption(button), "T50513{}");
    Steps(11, 100);
    EXPECT_TRUE(ShowsTime(Caption(button), u"00", u"10")) << "restarted from 00:10";

    // Unchecked: the countdown stops and input is no longer watched.
    FrSendMsg(button, CTL_BTN_MSG_SET_CHECK, 0, nullptr);
    Steps(150, 100);
    EXPECT_EQ(FrIsInterfaceShown(), 1u);
    EXPECT_EQ(Caption(button), "T50513{}");
}

TEST_F(UiCtlPanelTest, OneHideButtonAtATimeAndDestroyShowsTheInterface)
{
    const int32_t cursor = FrCursorShowCount();
    const HFrame first = MakeButton(1);
    const HFrame second = MakeButton(2);
    EXPECT_EQ(FrIsValid(first), 0u);
    EXPECT_EQ(UiCtlHideUiCurrent(), second);

    FrSendMsg(second, CTL_BTN_MSG_SET_CHECK, 1, nullptr);
    Steps(130, 100);
    ASSERT_EQ(FrIsInterfaceShown(), 0u);
    FrDestroy(second);
    EXPECT_EQ(FrIsInterfaceShown(), 1u);
    EXPECT_EQ(FrCursorShowCount(), cursor);
    EXPECT_EQ(UiCtlHideUiCurrent(), 0u);
    Input(EVT_BUTTON_DOWN);   // no handler is left behind
}

TEST_F(UiCtlPanelTest, HoverFadeFollowsThePointerInAndOut)
{
    const HFrame frame = FrCreate(0, 0, 1, UiCtlHoverFadeProc, 0, u"Fade");
    const HFrame child = FrCreate(frame, 0, 1, nullptr, 0, u"Child");
    const HFrame other = FrCreate(0, 0, 2, nullptr, 0, u"Other");
    EXPECT_FLOAT_EQ(FrGetAlpha(frame), 0.7f);
    const auto hover = [](HFrame now, HFrame before) {
        const HFrame change[2] = {now, before};
        FrBroadcast(FR_MSG_HOVER_FRAME, reinterpret_cast<uintptr_t>(change), nullptr);
    };
    hover(other, 0);
    Steps(20, 20);
    EXPECT_FLOAT_EQ(FrGetAlpha(frame), 0.7f);
    hover(child, other);
    Steps(20, 20);
    EXPECT_FLOAT_EQ(FrGetAlpha(frame), 1.0f);
    hover(frame, child);   // still inside
    Steps(20, 20);
    EXPECT_FLOAT_EQ(FrGetAlpha(frame), 1.0f);
    hover(other, frame);
    Steps(20, 20);
    EXPECT_FLOAT_EQ(FrGetAlpha(frame), 0.7f);
}

TEST_F(UiCtlPanelTest, WebLinkTextOpensItsLink)
{
    Listen(UI_MSG_OPEN_URL);
    const HFrame link = FrCreate(0, 0, 1, UiCtlUrlProc, 13, u"Link");
    const float pos[2] = {10, 10}, size[2] = {200, 20};
    FrSetPos(link, pos, size);
    Step();
    EXPECT_EQ(UiKitDrawnTexts(link), (std::vector<std::u16string> {u"T59044{}"}));
    FrSendMsg(link, CTL_TEXTBTN_MSG_CLICK, 0, nullptr);
    char address[256];
    OsUrlBuild(17, sizeof address, address);
    std::vector<UiFrontHeard> heard = Heard(UI_MSG_OPEN_URL);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].text, address);

    // A new index changes the caption and the link.
    FrSendMsg(link, UI_CTL_URL_MSG_SET, 11, nullptr);
    Step();
    EXPECT_EQ(UiKitDrawnTexts(link), (std::vector<std::u16string> {u"T12{}"}));
    FrSendMsg(link, CTL_TEXTBTN_MSG_CLICK, 0, nullptr);
    OsUrlBuild(4, sizeof address, address);
    heard = Heard(UI_MSG_OPEN_URL);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].text, address);

    struct Row {
        uint32_t index, linkId, captionId;
    };
    for (const Row& r : {Row {0, 26, 40153}, Row {7, 33, 89069}, Row {12, 8, 31412}, Row {25, 51, 87523}})
        EXPECT_EQ(UiCtlUrlGetLink(r.index).linkId, r.linkId) << r.index;
}

TEST_F(UiCtlPanelTest, LinkIndexAbove25IsAnAssertion)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FrCreate(0, 0, 1, UiCtlUrlProc, 26, u"Link"), testing::ExitedWithCode(1), "");
}

} // namespace
