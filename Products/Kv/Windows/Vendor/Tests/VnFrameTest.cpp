// The vendor window on the UI kit: one page per open record (the strip of
// tabs only from two pages on, the first page staying shown), every page
// told of a tab switch, a page's notification 6 closing the window, kinds
// without a panel adding nothing, and the refusal texts by kind and code.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Products/Kv/Windows/Vendor/Tests/VnKit.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"

namespace {

// What the recorder pushed on a page heard: page frame -> control messages.
std::map<HFrame, std::vector<uint32_t>> g_heard;

uint32_t PageRecorder(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message >= FR_MSG_CONTROL && record->message < FR_MSG_UI) g_heard[record->frame].push_back(record->message);
    return FrCallBaseProc(record, arg, out);
}

class VnFrameTest : public VnTest {
protected:
    void SetUp() override
    {
        VnTest::SetUp();
        g_heard.clear();
        window = Make(VendorWindowProc, 0, 0);
        ASSERT_NE(window, 0u);
        tabs = ChildOf(window, VN_WINDOW_TABS);
        ASSERT_NE(tabs, 0u);
    }
    void Add(uint32_t kind)
    {
        // The kind's own fields zeroed: empty lists, no texts.
        struct {
            VendorOpenRecord head;
            uint64_t fields[8];
        } record = {{kind, 20, 0, 0}, {}};
        FrSendMsg(window, VN_WINDOW_MSG_ADD, reinterpret_cast<uintptr_t>(&record), nullptr);
        Step();
    }
    HFrame Page(int32_t id) const
    {
        HFrame page = 0;
        FrSendMsg(tabs, CTL_PAGE_MSG_PAGE, uint32_t(id), &page);
        return page;
    }
    bool TabShown(int32_t id) const
    {
        const HFrame tab = ChildOf(tabs, ~id);
        return tab != 0 && FrIsShown(tab) != 0;
    }
    int32_t Current() const
    {
        int32_t current = -1;
        FrSendMsg(tabs, CTL_PAGE_MSG_CURRENT, 0, &current);
        return current;
    }

    HFrame window = 0;
    HFrame tabs = 0;
};

TEST_F(VnFrameTest, OnePagePerRecordTheStripFromTwoOnAndTheFirstStays)
{
    Add(VN_KIND_COLLECT);
    ASSERT_NE(Page(0), 0u);
    EXPECT_EQ(Page(1), 0u);
    EXPECT_NE(FrIsShown(Page(0)), 0u);
    EXPECT_FALSE(TabShown(0)) << "a single page shows no tab strip";

    Add(VN_KIND_CRAFT);
    ASSERT_NE(Page(1), 0u);
    EXPECT_TRUE(TabShown(0));
    EXPECT_TRUE(TabShown(1));
    EXPECT_EQ(Current(), 0) << "the first page stays the one shown";
    EXPECT_NE(FrIsShown(Page(0)), 0u);
    EXPECT_EQ(FrIsShown(Page(1)), 0u);
    // The tabs' captions are the kinds' tab texts.
    EXPECT_EQ(UiKitDrawnTexts(ChildOf(tabs, ~0)), std::vector<std::u16string>{u"T968{}"});
    EXPECT_EQ(UiKitDrawnTexts(ChildOf(tabs, ~1)), std::vector<std::u16string>{u"T972{}"});
}

TEST_F(VnFrameTest, KindsWithoutAPanelAddNoPage)
{
    for (const uint32_t kind : {uint32_t(VN_KIND_NONE), uint32_t(VN_KIND_COUNT), 0xFFu, 0xFFFFFFFFu}) Add(kind);
    EXPECT_EQ(Page(0), 0u);
    Add(VN_KIND_UNLOCK_SKILL);
    EXPECT_NE(Page(0), 0u) << "the next real kind is page 0";
    EXPECT_EQ(Page(1), 0u);
}

TEST_F(VnFrameTest, ATabSwitchReachesEveryPageAndAPageClosesTheWindow)
{
    for (const uint32_t kind : {VN_KIND_COLLECT, VN_KIND_CRAFT, VN_KIND_CUSTOMIZE}) Add(kind);
    for (int32_t id = 0; id < 3; ++id) FrAddProc(Page(id), PageRecorder, 0);
    FrSendMsg(ChildOf(tabs, ~1), CTL_BTN_MSG_CLICK, 0, nullptr);
    Step();
    EXPECT_EQ(Current(), 1);
    for (int32_t id = 0; id < 3; ++id)
        EXPECT_EQ(g_heard[Page(id)], std::vector<uint32_t>{VN_PANEL_MSG_TAB_SWITCHED}) << "page " << id;

    // A page's other codes are ignored; its 6 closes the window and every page.
    Raise(Page(2), 7);
    EXPECT_NE(FrIsValid(window), 0u);
    Raise(Page(2), VN_PANEL_NOTIFY_CLOSE);
    EXPECT_EQ(FrIsValid(window), 0u);
}

TEST(VnFailureText, ByKindAndCode)
{
    struct Case {
        uint32_t kind, code, text;
    };
    const Case cases[] = {
        {0, 2, 58770}, {8, 2, 1033}, {1, 2, 1084}, {11, 2, 1084}, {1, 1, 58771}, {1, 3, 1083}, {1, 4, 1084},
        {1, 5, 1085},  {1, 6, 1086}, {1, 7, 1088}, {1, 8, 1089},   {1, 9, 1087},  {1, 10, 1055}, {1, 11, 1064},
        {1, 12, 1035}, {1, 13, 1084}, {1, 14, 1034}, {1, 15, 1091}, {1, 16, 1084}, {1, 17, 1090}, {1, 18, 1092},
        {1, 19, 1093}, {1, 0, 1084},  {1, 20, 1084}, {1, 42, 1084}, {8, 19, 1093}, {0, 0xFFFFFFFF, 1084},
    };
    for (const Case& c : cases) EXPECT_EQ(VendorFailureTextId(c.kind, c.code), c.text) << c.kind << ", " << c.code;
}

using VnFrameDeathTest = VnFrameTest;

TEST_F(VnFrameDeathTest, ANotificationFromAnotherChildEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const HFrame stray = FrCreate(window, 0, 5, [](const FrMsgRecord* r, uintptr_t a, void* o) { return FrCallBaseProc(r, a, o); },
                                  0, nullptr);
    EXPECT_EXIT(Raise(stray, 6), testing::ExitedWithCode(1), "");
}

} // namespace
