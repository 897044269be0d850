// The game-account choice: the rows sorted and the first selected, the
// choose button's rule (no rows, the character client's current name, once
// chosen), a click on a row, the back button, the link and the rows' looks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/platform/OsUrl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Products/Kv/Ui/ActLogin.h"
#include "Products/Kv/Ui/Tests/Login/ActLoginKit.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiApi.h"

namespace {

class ActChooseTest : public ActLoginTest {
protected:
    HFrame dlg = 0;
    HFrame Open(std::vector<std::u16string> accounts)
    {
        UiKitSession().gameAccounts = std::move(accounts);
        const HFrame parent = Parent();
        dlg = FrCreate(parent, 0, 15, ActDlgChooseAcctProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {300, 220};
        FrSetPos(dlg, pos, size);
        Step();
        return dlg;
    }
    HFrame List() const { return FrGetChildById(dlg, 1); }
    HFrame Choose() const { return FrGetChildById(dlg, 3); }
    std::vector<std::u16string> Rows() const
    {
        std::vector<std::u16string> out;
        for (HFrame r = FrGetRelated(List(), FR_REL_FIRST_CREATED); r != 0; r = FrGetRelated(List(), FR_REL_NEXT_CREATED, r))
            out.push_back(ActDisplayText(FrGetChildById(r, 1)));
        return out;
    }
    int32_t Selected() const
    {
        CtlFrameListSelection sel{0, -1};
        FrSendMsg(List(), CTL_FRAMELIST_MSG_SEL_GET, 0, &sel);
        return sel.selected != 0 ? sel.childId : -1;
    }
};

TEST_F(ActChooseTest, RowsSortedFirstSelectedAndChosenOnce)
{
    Listen(UI_MSG_OPEN_URL);
    Open({u"zeta", u"alpha", u"Mid", u"alpha2"});
    // StrCmpN order: upper case before lower case.
    EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"Mid", u"alpha", u"alpha2", u"zeta"}));
    EXPECT_EQ(Selected(), 0);
    EXPECT_NE(FrIsEnabled(Choose()), 0u);
    // The selected row looks selected, the others not.
    bool selectedLook = false;
    for (const auto& [msg, value] : ActFakes().selectionMsgs) selectedLook = selectedLook || (msg == 65 && value == 1);
    EXPECT_TRUE(selectedLook);

    // A click on a row (its notification 8) presses the choose button once.
    const HFrame row = FrGetChildById(List(), 2);
    FrSendMsg(List(), CTL_FRAMELIST_MSG_SEL_SET, 2, nullptr);
    FrNotifyParent(row, 8, 0, 0);
    Step();
    ASSERT_EQ(Heard().size(), 1u);
    EXPECT_EQ(Heard()[0].code, 6u);
    EXPECT_EQ(Heard()[0].text, u"alpha2");
    EXPECT_EQ(FrIsEnabled(Choose()), 0u);
    FrSendMsg(Choose(), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(Heard().size(), 1u);

    // The back button; the link with value 1 opens web link 10.
    FrSendMsg(FrGetChildById(dlg, 2), CTL_BTN_MSG_CLICK, 0, nullptr);
    ASSERT_EQ(Heard().size(), 2u);
    EXPECT_EQ(Heard()[1].code, 7u);
    FrNotifyParent(FrGetChildById(dlg, 0), 7, 1, 0);
    const std::vector<UiFrontHeard> urls = UiFrontTest::Heard(UI_MSG_OPEN_URL);
    char address[512] = {};
    OsUrlBuild(10, 512, address);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0].text, address);
}

TEST_F(ActChooseTest, ChooseButtonRule)
{
    Open({});
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(FrIsEnabled(Choose()), 0u);
    FrDestroy(FrGetParent(dlg));

    // The selected name equal to the character client's current name.
    ActFakes().currentName = u"beta";
    Open({u"gamma", u"beta"});
    EXPECT_EQ(Rows().front(), u"beta");
    EXPECT_EQ(FrIsEnabled(Choose()), 0u);
    FrSendMsg(List(), CTL_FRAMELIST_MSG_SEL_SET, 1, nullptr);
    Step();
    EXPECT_NE(FrIsEnabled(Choose()), 0u);
}

} // namespace
