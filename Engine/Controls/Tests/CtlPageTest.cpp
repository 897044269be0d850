/*
 * Builds tab page controls and checks where tabs and pages are placed, how large the control
 * measures, and what a switch or a page's notification tells the parent. The skins swap real
 * metrics for fixed ones, so the expected boxes can be worked out by hand. They read g_tabWidth
 * and g_firstX while the control is measured and laid out, so both must be set beforehand. A page
 * and its tab are both children of the control, under the ids p and ~p. Boxes are {x, y, width,
 * height} with y growing upwards: in a control 100 high, a tab row 20 high sits at y 80.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/Tests/CtlTestSupport.h"
#include "TestSupport/KvTest.h"

namespace {

// The natural widths of the tabs, by page id.
std::map<int32_t, float> g_tabWidth;
// The x of the first tab the control's skin gives.
float g_firstX = 0;

// The tab skin: measures a tab as g_tabWidth wide and 20 high. Two of them,
// told apart by FrHasProc: one for hidden tabs, one for shown tabs.
uint32_t TabSkin(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_INSETS) return 0;   // no frame around the tab
    if (record->message == FR_MSG_MEASURE) {
        const auto* measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        // The tab of page p has the child id ~p, so a second ~ gives the page id back: page 2's
        // tab is child -3, and ~-3 is 2. A page without an entry in the map measures 0 wide,
        // because operator[] inserts one.
        measure->size[0] = g_tabWidth[~FrGetChildId(record->frame)];
        measure->size[1] = 20;
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}
// Needs to be a function of its own, as FrHasProc goes by the proc; the measuring stays the same,
// so a change of skin does not change a tab's size.
uint32_t HiddenTabSkin(const FrMsgRecord* record, uintptr_t arg, void* out) { return TabSkin(record, arg, out); }

// The control's skin: the default metrics, with the tab skins.
uint32_t ControlSkin(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == CTL_PAGE_MSG_METRICS) {
        // The base proc goes first to fill in the defaults; called after the two assignments, it
        // could overwrite them.
        FrCallBaseProc(record, arg, out);
        static_cast<CtlPageMetrics*>(out)->tabProc = arg != 0 ? HiddenTabSkin : TabSkin;
        static_cast<CtlPageMetrics*>(out)->firstX = g_firstX;
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// A page measuring {page id * 10 + 30, page id * 10 + 50}.
uint32_t PageProc(const FrMsgRecord* record, uintptr_t arg, void*)
{
    if (record->message == FR_MSG_MEASURE) {
        const auto* measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        // Page 0 measures 30 by 50 and page 3 measures 60 by 80, so a higher id is both wider and
        // higher, and a measured size tells which page it came from.
        measure->size[0] = float(FrGetChildId(record->frame) * 10 + 30);
        measure->size[1] = float(FrGetChildId(record->frame) * 10 + 50);
    }
    return 0;
}

using Box = std::array<float, 4>;

// Fixture that builds controls with one tab per given width and collects what the parent hears:
// plain notes through the base fixture, relayed page notifications in a list of its own.
class CtlPage : public CtlTest {
protected:
    void SetUp() override
    {
        CtlTest::SetUp();
        // The globals outlive a test, so widths or a first x left by an earlier one would shift
        // the boxes of the next.
        g_tabWidth.clear();
        g_firstX = 0;
        // The earlier handler is kept by value and still called for each message, so the notes
        // that Switches reads go on being recorded.
        auto recordNotes = Rec(0).handler;
        Rec(0).handler = [this, recordNotes](const FrMsgRecord* record, uintptr_t arg, void* out) {
            if (record->message == FR_MSG_CHILD_NOTIFY) {
                const auto* notify = reinterpret_cast<const FrNotifyRecord*>(arg);
                // Copies the struct while the message is being handled, so a test can look at it
                // later without relying on the sender's memory.
                if (notify->code == CTL_PAGE_RELAYED) relayed.push_back(*reinterpret_cast<const CtlPageNotify*>(notify->arg));
            }
            return recordNotes(record, arg, out);
        };
    }
    // Adds the skin before the first page and sets each width before its page, so the tabs find
    // both when they are made and measured. Widths are keyed by page id alone: building a second
    // control also changes what the first one's tabs measure from then on, so check the first
    // before building the next.
    HFrame Control(uint32_t style, float w, float h, std::vector<float> widths)
    {
        const HFrame control = FrCreate(parent, style, 5, CtlPageProc, 0, nullptr);
        FrAddProc(control, ControlSkin, 0);
        SetPos(control, 0, 0, w, h);
        for (int32_t p = 0; p < int32_t(widths.size()); ++p) {
            g_tabWidth[p] = widths[size_t(p)];
            CtlPageAddPage(control, nullptr, 0, p, PageProc, 0);
        }
        Update();
        return control;
    }
    static HFrame TabOf(HFrame control, int32_t page) { return FrGetChildById(control, ~page); }
    static int32_t Current(HFrame control) { return int32_t(CtlQueryMsg67(control)); }
    // Filters by frame as well as code, as the notes can hold those of other controls; the
    // argument of a switch note is the new page's id.
    std::vector<uint32_t> Switches(HFrame control) const
    {
        std::vector<uint32_t> out;
        for (const Note& n : notes) {
            if (n.frame == control && n.code == CTL_PAGE_SWITCHED) out.push_back(n.arg);
        }
        return out;
    }

    std::vector<CtlPageNotify> relayed;
};

TEST_F(CtlPage, TabsShrinkToTheRoomByACap)
{
    // The natural widths need 100 + 1 + 60 + 1 + 40 = 202, more than 150. Capped at 50 they take
    // 50 + 1 + 50 + 1 + 40 = 142. The tab of 40 is below the cap and keeps its width, which
    // scaling all three would not do.
    const HFrame control = Control(0, 150, 100, {100, 60, 40});
    EXPECT_EQ(PlacementOf(TabOf(control, 0)), (Box{0, 80, 50, 20}));
    EXPECT_EQ(PlacementOf(TabOf(control, 1)), (Box{51, 80, 50, 20}));
    EXPECT_EQ(PlacementOf(TabOf(control, 2)), (Box{102, 80, 40, 20}));
    for (int32_t p = 0; p < 3; ++p)
        EXPECT_EQ(PlacementOf(FrGetChildById(control, p)), (Box{0, 0, 150, 80})) << "pages under the tabs";

    // Tabs that fit keep their widths; a tiny room shares itself out; no
    // room at all (the first tab starting past the control) ends the search
    // with a cap of 0: each tab then advances x by the gap alone.
    struct Case {
        float width;
        float firstX;
        std::array<float, 3> x;
    } cases[] = {{300, 0, {0, 101, 162}}, {3, 0, {0, 2, 4}}, {150, 500, {500, 501, 502}}};
    // With room for all, the second tab starts at 100 + 1 and the third at 101 + 60 + 1 = 162. A
    // width of 3 leaves tabs 1 wide, so x advances by 2.
    for (const Case& k : cases) {
        g_firstX = k.firstX;
        const HFrame c = Control(0, k.width, 100, {100, 60, 40});
        for (int32_t p = 0; p < 3; ++p) EXPECT_EQ(PlacementOf(TabOf(c, p))[0], k.x[size_t(p)]) << k.width;
        FrDestroy(c);
    }
}

TEST_F(CtlPage, ASingleTabIsHiddenUnder0x800)
{
    const HFrame control = Control(CTL_PAGE_HIDE_SINGLE_TAB, 200, 100, {70});
    const HFrame page0 = FrGetChildById(control, 0);
    EXPECT_EQ(FrIsShown(TabOf(control, 0)), 0u);
    EXPECT_EQ(PlacementOf(page0), (Box{0, 0, 200, 100})) << "the page takes the whole control";
    EXPECT_EQ(FrHasProc(TabOf(control, 0), HiddenTabSkin), 1u);
    const float open[2] = {500, 500};
    float size[2] = {};
    // Page 0 measures 50 high; a visible tab row would make it 70.
    FrMeasure(control, open, size);
    EXPECT_EQ(size[1], 50) << "no tab row";

    // Adding a second page has to bring back the first tab, change its skin and take 20 from the
    // height of the page already there.
    g_tabWidth[1] = 40;
    CtlPageAddPage(control, nullptr, 0, 1, PageProc, 0);
    Update();
    EXPECT_EQ(FrIsShown(TabOf(control, 0)), 1u);
    EXPECT_EQ(FrHasProc(TabOf(control, 0), HiddenTabSkin), 0u);
    EXPECT_EQ(FrHasProc(TabOf(control, 0), TabSkin), 1u) << "the earlier tab took the shown tabs' skin";
    EXPECT_EQ(PlacementOf(TabOf(control, 0)), (Box{0, 80, 70, 20}));
    EXPECT_EQ(PlacementOf(TabOf(control, 1)), (Box{71, 80, 40, 20}));
    EXPECT_EQ(PlacementOf(page0), (Box{0, 0, 200, 80}));
    EXPECT_EQ(Current(control), 0);
    EXPECT_EQ(FrIsShown(FrGetChildById(control, 1)), 0u) << "a later page starts hidden";
}

TEST_F(CtlPage, TabClicksSwitchPagesAndPageNotificationsAreRelayed)
{
    const HFrame control = Control(0, 300, 100, {50, 50, 50});
    EXPECT_EQ(Current(control), 0);
    EXPECT_EQ(CtlGetMsg66(TabOf(control, 0)), 1u) << "the current tab is pushed in";

    CtlSendMsg64NoArg(TabOf(control, 0));
    EXPECT_TRUE(Switches(control).empty()) << "the current tab's click raises nothing";
    CtlSendMsg64NoArg(TabOf(control, 2));
    EXPECT_EQ(Switches(control), (std::vector<uint32_t>{2}));
    EXPECT_EQ(Current(control), 2);
    EXPECT_EQ(FrIsShown(FrGetChildById(control, 0)), 0u);
    EXPECT_EQ(FrIsShown(FrGetChildById(control, 2)), 1u);
    EXPECT_EQ(CtlGetMsg66(TabOf(control, 0)), 0u);
    EXPECT_EQ(CtlGetMsg66(TabOf(control, 2)), 1u);
    EXPECT_EQ(FrGetRelated(control, FR_REL_LAST_SIBLING_ORDER), TabOf(control, 2)) << "the current tab drawn in front";

    // 71 switches without notification.
    CtlSendMsg71(control, 1);
    EXPECT_EQ(Current(control), 1);
    EXPECT_EQ(Switches(control), (std::vector<uint32_t>{2}));

    // A page's notification 8 reaches the parent as 7 with {page, 8, argument}.
    FrNotifyParent(FrGetChildById(control, 1), 8, 77, 0);
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_EQ(relayed[0].pageId, 1);
    EXPECT_EQ(relayed[0].code, 8u);
    EXPECT_EQ(relayed[0].arg, 77u);

    // The queries and tab enabling.
    EXPECT_EQ(CtlGetMsg68(control, 2), FrGetChildById(control, 2));
    // ~2 is -3, the child id of page 2's tab.
    EXPECT_EQ(CtlPageGetPageOfTab(control, ~2), 2);
    EXPECT_EQ(CtlGetMsg70(control, 1), 1u);
    CtlSendMsg65(control, 1);
    EXPECT_EQ(CtlGetMsg70(control, 1), 0u);
    // Message numbers belong to the receiving control: 66 sent to the page control enables a tab,
    // while 66 asked of a tab above reads whether it is pushed in.
    FrSendMsg66(control, 1);
    EXPECT_EQ(CtlGetMsg70(control, 1), 1u);

    // Each call breaks one id rule: -1 is no page id, 1 is a page's id and not a tab's, and 9 is
    // well formed but only pages 0 to 2 exist.
    KV_EXPECT_ASSERTS("CtlPage\\.cpp", "CtlPageProc: a page id must not be negative", CtlSendMsg71(control, uint32_t(-1)));
    KV_EXPECT_ASSERTS("CtlPage\\.cpp", "CtlPageProc: a tab id must be negative", CtlPageGetPageOfTab(control, 1));
    KV_EXPECT_ASSERTS("CtlPage\\.cpp", "CtlPageProc: no tab for that page", CtlGetMsg70(control, 9));
}

TEST_F(CtlPage, WrappedTabsAddRowsToTheMeasuredHeight)
{
    const HFrame control = Control(CTL_PAGE_WRAP_TABS, 200, 150, {100, 60, 40, 80});
    EXPECT_EQ(PlacementOf(TabOf(control, 0)), (Box{0, 130, 100, 20}));
    EXPECT_EQ(PlacementOf(TabOf(control, 1)), (Box{101, 130, 60, 20}));
    EXPECT_EQ(PlacementOf(TabOf(control, 2)), (Box{0, 110, 40, 20})) << "wrapped: 162 + 40 + 1 passes 200";
    EXPECT_EQ(PlacementOf(TabOf(control, 3)), (Box{41, 110, 80, 20}));
    EXPECT_EQ(PlacementOf(FrGetChildById(control, 0)), (Box{0, 0, 200, 110}));
    const float open[2] = {500, 500};
    float size[2] = {};
    // In the 500 offered here the four tabs would fit one row (283 with gaps), yet two rows are
    // counted: the extra row comes from the layout at width 200, not from the offered size.
    FrMeasure(control, open, size);
    EXPECT_EQ(size[0], 60) << "the widest page";
    EXPECT_EQ(size[1], 80 + 20 + 20) << "the highest page, one extra row and the first row";

    // Without wrapping the same tabs share one row.
    const HFrame flat = Control(0, 200, 150, {100, 60, 40, 80});
    FrMeasure(flat, open, size);
    EXPECT_EQ(size[1], 100);
    // Measured by the current page under 0x2000 and 0x4000.
    const HFrame current = Control(CTL_PAGE_HEIGHT_OF_CURRENT | CTL_PAGE_WIDTH_OF_CURRENT, 200, 150, {10, 10, 10});
    // Page 1 is neither the first nor the largest, so 40 by 60 can only come from the current
    // page; the largest, page 2, would give 50 by 70.
    CtlSendMsg71(current, 1);
    FrMeasure(current, open, size);
    EXPECT_EQ(size[0], 40);
    EXPECT_EQ(size[1], 60 + 20);
}

} // namespace
