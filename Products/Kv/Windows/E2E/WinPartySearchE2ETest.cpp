// The party search window end to end: in a town game_server.py lists
// parties with the party client's search messages (462); the window, opened
// as the game view's registry row 29, lists them by category. A description
// typed through the Host's keyboard and a click on "list my party"
// make the server receive 163 {1, the text, 0}; once the server made that
// the own entry, another type sends 167 alone. A click on a listed party and
// on the request button send 165 with its id; when the server reports the
// requests both ways the row's icon shows cell 2 of its art (against
// party_search_pixels.py) and only the contact button is left.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"
#include "Products/Kv/Windows/Party/PtSearch.h"
#include "Products/Kv/Windows/Party/PtSearchDescription.h"
#include "Products/Kv/Windows/Party/PtSearchList.h"
#include "Products/Kv/Windows/Party/PtSearchParty.h"

namespace winpartysearch {

constexpr uint32_t kSearchRow = 29, kOwnPlayer = 3, kOwnParty = 1, kMap = 220;
constexpr uint32_t kOwnEntry = 9, kListed = 1;

class WinPartySearchE2E : public WinE2E {
protected:
    // A listed party: {id, district, language, size, extra, type, flags, text, leader, 1, 2, level 20, key}.
    void List(uint32_t id, uint32_t type, const std::string& text, const std::string& leader)
    {
        servers->Send(462, std::to_string(id) + ", 1, 0, 2, 0, " + std::to_string(type) + ", 0, \"" + text + "\", \"" + leader +
                               "\", 1, 2, 20, " + std::to_string(100 + id));
    }
    HFrame PageOf(HFrame window, uint32_t p) const
    {
        return InContext([&] {
            HFrame f = 0;
            FrSendMsg(FrGetChildById(window, PT_SEARCH_PAGES), CTL_PAGE_MSG_PAGE, p, &f);
            return f;
        });
    }
    HFrame RowOf(HFrame list, uint32_t type, uint32_t id) const
    {
        return InContext([&] {
            const HFrame categories = CtlViewGetContent(FrGetChildById(list, PT_LIST_VIEW));
            return FrGetChildById(FrGetChildById(FrGetChildById(categories, int32_t(type)), PT_CATEGORY_ROWS), int32_t(id));
        });
    }
    std::vector<int32_t> ShownButtons(HFrame window) const
    {
        return InContext([&] {
            std::vector<int32_t> shown;
            for (int32_t id = 0; id <= PT_SEARCH_CONTACT; ++id)
                if (id != PT_SEARCH_CLOSE && FrIsShown(FrGetChildById(window, id)) != 0) shown.push_back(id);
            return shown;
        });
    }
};

TEST_F(WinPartySearchE2E, RowTwentyNinePostsTheEntryAndRequestsAListedParty)
{
    StartInGame(PackArchive("win-psearch", "", "", ""));
    ASSERT_FALSE(HasFatalFailure());
    // A town (instance type 0) with the own player leading a party of one, and three listed parties.
    servers->Send(395, std::to_string(kOwnPlayer) + ", " + std::to_string(kMap) + ", 0, 2, 3, 0");
    const std::string own = std::to_string(kOwnParty);
    servers->Send(451, own);
    servers->Send(444, own + ", " + std::to_string(kOwnPlayer) + ", 0");
    servers->Send(452, own);
    servers->Send(419, own + ", 1");
    List(kListed, 1, "Farming", "Ann");
    List(2, 0, "", "Bea");
    List(3, 2, "Trials", "Cid");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    ASSERT_TRUE(InContext([] { return PtSearchListingAllowed() && PyCliIsFlag7(); })) << "a town map lets the leader list";

    const HFrame root = Root();
    const HFrame window = InContext([&] { return GmViewOpenWindow(root, kSearchRow, 1, 0); });
    ASSERT_NE(window, 0u);
    InContext([&] {
        const float pos[2] = {0, 0}, size[2] = {792, 594};
        FrSetPos(window, pos, size);
        return 0;
    });
    EXPECT_EQ(InContext([&] { return FrHasProc(window, PartySearchWindowProc); }), 1u);
    Seconds(1);
    const HFrame list = PageOf(window, PT_SEARCH_PAGE_PARTIES);
    const HFrame row = RowOf(list, 1, kListed);
    ASSERT_NE(row, 0u) << "the listed party of type 1";
    EXPECT_NE(RowOf(list, 0, 2), 0u);
    EXPECT_NE(RowOf(list, 2, 3), 0u);

    // The description typed through the Host, then "list my party".
    const HFrame panel = Child(window, PT_SEARCH_DESCRIPTION);
    const HFrame edit = Child(panel, PT_DESC_EDIT);
    ClickRect(Outer(edit).data());
    Frames(2);
    Type("Hi all");
    EXPECT_TRUE(FramesUntil([&] { return InContext([&] { return CtlEditGetLength(edit); }) == 6; }, 4));
    ClickRect(Outer(Child(window, PT_SEARCH_LIST_MINE)).data());
    servers->Expect(163, R"(1, "Hi all", 0)");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    // The server makes it the own entry; another type then sends 167 alone.
    List(kOwnEntry, 1, "Hi all", "Own");
    servers->Send(463, std::to_string(kOwnEntry));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(2);
    InContext([&] {
        const HFrame types = FrGetChildById(panel, PT_DESC_TYPES);
        FrSendMsg(types, CTL_DROP_LIST_MSG_CHOOSE, 1, nullptr);   // type 2, second in the order 1, 2, 0, 4, 3
        FrNotifyParent(types, CTL_DROP_LIST_CHANGED, 1, 0);
        return 0;
    });
    servers->Expect(167, "2");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    // A click on the listed party and on request: 165 with its id.
    ClickRect(Outer(row).data());
    EXPECT_TRUE(FramesUntil([&] { return ShownButtons(window) == std::vector<int32_t>{PT_SEARCH_REQUEST, PT_SEARCH_CONTACT}; }, 4));
    ClickRect(Outer(Child(window, PT_SEARCH_REQUEST)).data());
    servers->Expect(165, std::to_string(kListed));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    // The server reports the request, and that party's request to us.
    servers->Send(460, std::to_string(kOwnEntry) + ", " + std::to_string(kListed));
    servers->Send(460, std::to_string(kListed) + ", " + std::to_string(kOwnEntry));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    EXPECT_TRUE(FramesUntil([&] { return ShownButtons(window) == std::vector<int32_t>{PT_SEARCH_CONTACT}; }, 4))
        << "only contact is left";
    const HFrame icon = Child(row, PT_PARTY_ICON);
    ASSERT_EQ(InContext([&] { return FrIsShown(icon); }), 1u);
    EXPECT_EQ(InContext([&] {
                  int32_t cell = -1;
                  FrSendMsg(icon, CTL_IMAGELIST_MSG_GET_CELL, 0, &cell);
                  return cell;
              }),
              2);
    Hover(window);
    Seconds(0.5f);
    const std::array<float, 4> r = Outer(icon);
    const auto [x, y] = Pixel((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
    std::ostringstream job;
    job << "{\"png\": \"" << Capture("win-psearch") << "\", \"x\": " << x << ", \"y\": " << y
        << ", \"art\": \"" KV_SOURCE_DIR "/Tools/UiContent/art.json\", \"id\": \"" << PT_PARTY_ICON_ART << "\", \"cell\": 2}";
    const std::string lines = RunPython("import runpy, sys\nsys.argv = ['party_search_pixels.py']\nrunpy.run_path('" KV_WINDOWS_E2E_DIR
                                        "/party_search_pixels.py', run_name='__main__')\n",
                                        job.str());
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    EXPECT_NE(lines.find("ok"), std::string::npos) << lines;
}

} // namespace winpartysearch
