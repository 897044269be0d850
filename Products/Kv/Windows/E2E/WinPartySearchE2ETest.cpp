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

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Fr.h"
#include "Base/rtl/Array.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"
#include "Products/Kv/Windows/Party/PtSearch.h"
#include "Products/Kv/Windows/Party/PtSearchDescription.h"
#include "Products/Kv/Windows/Party/PtSearchList.h"
#include "Products/Kv/Windows/Party/PtSearchParty.h"
#include "Products/Kv/Windows/Party/PtUtil.h"

namespace winpartysearch {

constexpr uint32_t kSearchRow = 29, kOwnPlayer = 3, kOwnParty = 1, kMap = 220;
constexpr uint32_t kOwnEntry = 9, kListed = 1;

// The test parent holding the list page (child 0) in its left part.
uint32_t ListHostProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH) {
        const HFrame list = FrCreate(record->frame, 0, 0, PtSearchPartyListProc, 0, nullptr);
        const float pos[2] = {20, 20}, size[2] = {560, 554};
        FrSetPos(list, pos, size);
    }
    return FrCallBaseProc(record, arg, out);
}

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
    // The pixel model's lines for its samples (JSON objects, comma-separated), over captures until it reads them.
    std::string Pixels(const std::string& samples)
    {
        const auto model = [&](const std::string& png) {
            std::ostringstream job;
            job << "{\"png\": \"" << png << "\", \"art\": \"" KV_SOURCE_DIR << "/Tools/UiContent/art.json\", \"samples\": ["
                << samples << "]}";
            return RunPython("import runpy, sys\nsys.argv = ['party_search_pixels.py']\nrunpy.run_path('" KV_WINDOWS_E2E_DIR
                             "/party_search_pixels.py', run_name='__main__')\n",
                             job.str());
        };
        return CaptureUntil("win-psearch-list", model, NoFail, 20);
    }
    // A sample of a text's colour inside a frame's rectangle (in window pixels).
    std::string Text(HFrame frame, uint32_t colour, uint32_t absent) const
    {
        const std::array<int, 4> r = PixelRect(frame);
        std::ostringstream o;
        o << "{\"kind\": \"text\", \"rect\": [" << r[0] << ", " << r[1] << ", " << r[2] << ", " << r[3] << "], \"colour\": "
          << colour << ", \"absent\": " << absent << "}";
        return o.str();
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
    SendOwnParty(kOwnPlayer, kOwnParty, kMap);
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
    std::ostringstream sample;
    sample << "{\"kind\": \"icon\", \"x\": " << x << ", \"y\": " << y << ", \"id\": \"" << PT_PARTY_ICON_ART << "\", \"cell\": 2}";
    const std::string lines = Pixels(sample.str());
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    EXPECT_NE(lines.find("ok"), std::string::npos) << lines;
}

TEST_F(WinPartySearchE2E, ListPageShowsCategoriesCollapsesAndOpensARowsTooltip)
{
    StartInGame(PackArchive("win-psearch", "", "", ""));
    ASSERT_FALSE(HasFatalFailure());
    SendOwnParty(kOwnPlayer, kOwnParty, kMap, 0, {}, false);   // committed, not yet named the own party
    // Twelve parties, three of each of types 1, 2, 0 and 4, and the own entry of type 3.
    const uint32_t types[4] = {1, 2, 0, 4};
    for (uint32_t i = 0; i < 12; ++i) List(i + 1, types[i % 4], "", "P" + std::to_string(i + 1));
    List(20, 3, "", "Own");
    servers->Send(463, "20");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    InContext([] {
        PrefSetFlag(PtCategoryPref(4), 0);
        return 0;
    });

    const HFrame host = OpenWindow({nullptr, ListHostProc, 0, FR_STYLE_FILL}, 0);
    ASSERT_NE(host, 0u);
    Seconds(1);
    const HFrame list = Child(host, 0);
    const std::vector<uint32_t> order = InContext([&] {
        std::vector<uint32_t> ids;
        const HFrame categories = CtlViewGetContent(FrGetChildById(list, PT_LIST_VIEW));
        for (HFrame f = FrGetRelated(categories, FR_REL_FIRST_CREATED); f != 0; f = FrGetRelated(categories, FR_REL_NEXT_CREATED, f))
            if (FrIsShown(f) != 0) ids.push_back(uint32_t(FrGetChildId(f)));
        return ids;
    });
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 0, 4, 3}));
    // The initial selection: the first row of type 0 (entry 3).
    EXPECT_EQ(InContext([&] {
                  uint32_t id = 0;
                  FrSendMsg(list, PT_LIST_MSG_SELECTED, 0, &id);
                  return id;
              }),
              3u);

    const HFrame plain = RowOf(list, 1, 1), selected = RowOf(list, 0, 3), ownRow = RowOf(list, 3, 20), fourth = RowOf(list, 4, 4);
    ASSERT_TRUE(plain != 0 && selected != 0 && ownRow != 0 && fourth != 0);
    const std::string samples = Text(Child(plain, PT_PARTY_NAME), 0xFFF0F0F0u, 0xFFFFEAB8u) + ", " +
                                Text(Child(selected, PT_PARTY_NAME), 0xFFFFEAB8u, 0xFFF0F0F0u) + ", " +
                                Text(Child(ownRow, PT_PARTY_NAME), 0xFFA0A0A0u, 0xFFF0F0F0u) + ", " +
                                Text(Child(fourth, PT_PARTY_SIZE), 0xFFF0F0F0u, 0);
    const std::string shown = Pixels(samples);
    EXPECT_EQ(shown.find("FAIL"), std::string::npos) << shown;

    // A click on type 4's expand button: its rows leave, its preference is written.
    const std::array<int, 4> rows4 = PixelRect(InContext([&] {
        return FrGetChildById(FrGetChildById(CtlViewGetContent(FrGetChildById(list, PT_LIST_VIEW)), 4), PT_CATEGORY_ROWS);
    }));
    const HFrame expand = InContext([&] {
        const HFrame categories = CtlViewGetContent(FrGetChildById(list, PT_LIST_VIEW));
        return FrGetChildById(FrGetChildById(FrGetChildById(categories, 4), PT_CATEGORY_HEADER), 0);
    });
    ClickRect(Outer(expand).data());
    EXPECT_TRUE(FramesUntil([&] { return InContext([] { return PrefGetFlag(PtCategoryPref(4)); }) == 1u; }, 4));
    Seconds(0.5f);
    std::ostringstream gone;
    gone << "{\"kind\": \"clear\", \"rect\": [" << rows4[0] << ", " << rows4[1] << ", " << rows4[2] << ", "
         << std::min(rows4[3], rows4[1] + 20) << "], \"colour\": " << 0xFFF0F0F0u << "}";
    // The plain row still drawn beside them: the capture shows rows, the collapsed ones are gone.
    const std::string collapsed = Pixels(gone.str() + ", " + Text(Child(plain, PT_PARTY_NAME), 0xFFF0F0F0u, 0));
    EXPECT_EQ(collapsed.find("FAIL"), std::string::npos) << collapsed;
    InContext([] {
        PrefSetFlag(PtCategoryPref(4), 0);
        return 0;
    });

    // The pointer over a row opens its tooltip form: the size and district lines of the tip.
    Hover(plain);
    const auto line = [&](int32_t child) {
        return InContext([&] {
            HFrame top = Root();
            while (FrGetParent(top) != 0) top = FrGetParent(top);
            const HFrame tip = FrGetChildById(top, FR_TIP_CHILD_ID);
            const HFrame text = tip != 0 ? FrGetChildById(tip, child) : 0;
            TArray<char16_t> words;
            if (text != 0) FrSendMsg(text, CTL_TEXTML_MSG_GET_TEXT, 0, &words);
            std::u16string w(words.Data() != nullptr ? words.Data() : u"", words.Count());
            while (!w.empty() && w.back() == 0) w.pop_back();
            return w;
        });
    };
    const auto words = [](EncodedText t) { return std::u16string(reinterpret_cast<const char16_t*>(t), TextLength(t)); };
    // Party 1: size 2 beside the own party of one, below map 220's party limit of 8 (the mission
    // table's word 6 for the map) -> 52271; its district 1, language 0 (English) is not the own
    // district (395: region 2, language 3) -> 52269 with the language's name.
    constexpr uint32_t kLimit = 8;
    ASSERT_EQ(InContext([] { return PtMissionPartyLimit(); }), kLimit);
    const std::u16string size = InContext([&] {
        return words(TextEncodeIdArgs(57778, 10, TextEncodeIdArgs(52271, 1, 2u, 2, kLimit, 3, 0u, 0), 0));
    });
    const std::u16string district = InContext([&] {
        return words(TextEncodeIdArgs(57776, 10, TextEncodeIdArgs(52269, 10, TextEncodeId(2563), 1, 1u, 0), 0));
    });
    EXPECT_TRUE(FramesUntil([&] { return line(PT_PARTY_SIZE) == size; }, 8)) << "the tip's size line";
    EXPECT_EQ(line(PT_PARTY_DISTRICT), district);
}

} // namespace winpartysearch
