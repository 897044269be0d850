// The interface customisation page on the UI kit, with a fake element
// container answering the panel question (broadcast 0x10000167) with three
// panels, the second one always shown: one placement handle per panel and a
// check box per panel the player may hide; a check box sets and clears its
// record's shown bit; defaults resets the records last panel first; revert
// restores the records of the opening; a record change updates both buttons
// (records equal after rounding count as equal); destroying the page ends
// the handles.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/UiOptCustom.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiCtlPlace.h"

void UiOptTestFlushTexts();

namespace {

constexpr int32_t kCustomChildren[3] = {11, 12, 13};
constexpr uint32_t kCustomAlways[3] = {0, 1, 0};
constexpr uint32_t kCustomSlots[3] = {3, 4, 6};
constexpr int32_t kCustomFirstHandle = 134;
std::vector<uint32_t> g_customStores;   // PREF_MSG_WINDOW indices, in order

uint32_t CustomContainerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_OPT_CUSTOM_MSG_ASK && out != nullptr) {
        *static_cast<GmViewPanelTable*>(out) = {record->frame, 3, kCustomChildren, kCustomAlways, kCustomSlots,
                                                kCustomFirstHandle};
        return 0;
    }
    if (record->message == PREF_MSG_WINDOW && arg != 0)
        g_customStores.push_back(reinterpret_cast<const PrefMsgWindow*>(arg)->index);
    return FrCallBaseProc(record, arg, out);
}

class UiOptCustomTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        PrefInitialize();
        g_customStores.clear();
        container = FrCreate(0, 0, 30, CustomContainerProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {320, 240};
        FrSetPos(container, pos, size);
        FrRegisterMsg(container, UI_OPT_CUSTOM_MSG_ASK);
        FrRegisterMsg(container, PREF_MSG_WINDOW);
        for (int i = 0; i < 3; ++i) {
            const HFrame panel = FrCreate(container, 0, kCustomChildren[i], CtlDefProc, 0, nullptr);
            FrSetTitle(panel, TextEncodeId(743));
            const float at[2] = {float(10 + 60 * i), 20}, sz[2] = {50, 40};
            FrSetPos(panel, at, sz);
        }
        for (uint32_t slot : kCustomSlots) PrefResetWindow(slot);
        g_customStores.clear();
    }
    void TearDown() override
    {
        if (FrIsValid(page) != 0) FrDestroy(page);
        FrDestroy(container);
        UiKitTest::TearDown();
    }
    void Open()
    {
        page = FrCreate(0, 0, 40, UiOptCustomPageProc, 0, u"Custom");
        ASSERT_NE(FrIsValid(page), 0u);
        UiOptTestFlushTexts();
    }
    HFrame Child(int32_t id) const { return FrGetChildById(page, id); }
    HFrame List() const { return CtlViewGetContent(Child(UI_OPT_CUSTOM_LIST)); }
    void Click(int32_t id)
    {
        ASSERT_NE(FrIsEnabled(Child(id)), 0u) << id;
        FrNotifyParent(Child(id), CTL_BTN_CLICKED, 0, 0);
    }
    void Move(uint32_t slot, float dx)
    {
        PrefWindowRecord r{};
        PrefGetWindow(slot, &r);
        r.x0 += dx;
        r.x1 += dx;
        PrefSetWindow(slot, &r);
    }
    HFrame container = 0, page = 0;
};

TEST_F(UiOptCustomTest, HandlesAndCheckBoxesPerPanel)
{
    Open();
    for (int i = 0; i < 3; ++i) EXPECT_NE(FrGetChildById(container, kCustomFirstHandle + i), 0u) << i;
    EXPECT_EQ(FrGetChildById(container, kCustomFirstHandle + 3), 0u);
    const HFrame list = List();
    ASSERT_NE(list, 0u);
    EXPECT_NE(FrGetChildById(list, 3), 0u);
    EXPECT_EQ(FrGetChildById(list, 4), 0u);   // always shown: no box
    EXPECT_NE(FrGetChildById(list, 6), 0u);
    // A box sets and clears its record's shown bit.
    const HFrame box = FrGetChildById(list, 6);
    FrNotifyParent(box, CTL_BTN_OFF, 0, 0);
    EXPECT_EQ(PrefIsWindowShown(6), 0u);
    uint32_t on = 1;
    FrSendMsg(box, CTL_BTN_MSG_GET_CHECK, 0, &on);
    EXPECT_EQ(on, 0u);   // follows the record
    FrNotifyParent(box, CTL_BTN_ON, 0, 0);
    EXPECT_EQ(PrefIsWindowShown(6), 1u);

    // Destroying the page ends the handles.
    FrDestroy(page);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(FrGetChildById(container, kCustomFirstHandle + i), 0u) << i;
}

TEST_F(UiOptCustomTest, DefaultsLastFirstRevertAndTheButtons)
{
    Open();
    EXPECT_EQ(FrIsEnabled(Child(UI_OPT_CUSTOM_DEFAULTS)), 0u);   // every record at its default
    EXPECT_EQ(FrIsEnabled(Child(UI_OPT_CUSTOM_REVERT)), 0u);
    Move(3, 0.2f);   // equal after rounding: nothing to revert
    EXPECT_EQ(FrIsEnabled(Child(UI_OPT_CUSTOM_REVERT)), 0u);
    Move(3, 25);
    Move(6, -15);
    EXPECT_NE(FrIsEnabled(Child(UI_OPT_CUSTOM_DEFAULTS)), 0u);
    EXPECT_NE(FrIsEnabled(Child(UI_OPT_CUSTOM_REVERT)), 0u);

    g_customStores.clear();
    Click(UI_OPT_CUSTOM_DEFAULTS);
    // Every record reset, the last panel first.
    std::vector<uint32_t> order;
    for (uint32_t s : g_customStores)
        if (order.empty() || order.back() != s) order.push_back(s);
    EXPECT_EQ(order, (std::vector<uint32_t>{6, 3}));   // slot 4 was at its default already
    for (uint32_t slot : kCustomSlots) EXPECT_TRUE(PrefIsWindowDefault(slot)) << slot;
    EXPECT_EQ(FrIsEnabled(Child(UI_OPT_CUSTOM_DEFAULTS)), 0u);

    // Revert: the records of the opening (the defaults here) after a move.
    Move(4, 30);
    Click(UI_OPT_CUSTOM_REVERT);
    for (uint32_t slot : kCustomSlots) EXPECT_TRUE(PrefIsWindowDefault(slot)) << slot;
    EXPECT_EQ(FrIsEnabled(Child(UI_OPT_CUSTOM_REVERT)), 0u);
}

TEST_F(UiOptCustomTest, RevertRestoresTheOpeningNotTheDefaults)
{
    Move(3, 40);
    PrefWindowRecord opening{};
    PrefGetWindow(3, &opening);
    Open();
    EXPECT_NE(FrIsEnabled(Child(UI_OPT_CUSTOM_DEFAULTS)), 0u);
    Move(3, 10);
    Click(UI_OPT_CUSTOM_REVERT);
    PrefWindowRecord now{};
    PrefGetWindow(3, &now);
    EXPECT_TRUE(PrefWindowEqual(&now, &opening));
    EXPECT_FALSE(PrefIsWindowDefault(3));
}

} // namespace
