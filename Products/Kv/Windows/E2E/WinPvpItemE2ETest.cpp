// The PvP item creation window end to end on the windows' fixture
// (WinE2E): a character with player flag 11 and its inventory from
// game_server.py, the account's upgrade table loaded; the window opened as
// the game view's registry row 38 asks for the inventory's equipment
// record (126), which the server answers (338); the tab of kind 3 then
// preselects the record's base item and upgrade, whose names and list
// header read as the shared content words them, and the create button
// sends 127 with them to the server. The case runs before the compass's:
// the colour picker's marching borders leave matrices on the shared
// transform stacks, which the compass's placements must not take in.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Base/rtl/Ed.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/State/AcctCli.h"
#include "Products/Kv/State/AcctCliInt.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/UiCtl/UiArt.h"
#include "Products/Kv/Windows/Compete/PvpItemCreate.h"
#include "Products/Kv/Windows/Compete/PvpItemList.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"
#include "Products/Kv/Windows/E2E/WinE2EFakes.h"
#include "TestSupport/KvTest.h"

namespace win_pvp_item_e2e {

constexpr uint32_t kPvpRow = 38, kPlayer = 1, kAgent = 1001, kInventory = 1;
// From the built tables (Products/Kv/Text/ConstItem.txt): PvP item 80 is of
// type 16 (kind 3) for any profession in chapter 0; upgrade 28 fits that
// type, in list B, for any profession.
constexpr uint32_t kBase = 80, kUpgrade = 28;
// PvP item 97: type 16 for any profession in chapter 0, the next in the list.
constexpr uint32_t kOtherBase = 97;

// The shared content's English wording of a string id (Tools/UiContent/strings.csv).
std::string ContentText(uint32_t id)
{
    std::ifstream csv(KV_SOURCE_DIR "/Tools/UiContent/strings.csv");
    const std::string head = std::to_string(id) + ",";
    for (std::string line; std::getline(csv, line);)
        if (line.rfind(head, 0) == 0) return line.substr(head.size());
    return "(no text " + std::to_string(id) + ")";
}

std::string Utf8(const char16_t* text)
{
    std::string out;
    for (; *text != 0; ++text) out += *text < 0x80 ? char(*text) : '?';
    return out;
}

class WinPvpItemE2E : public WinE2E {};

TEST_F(WinPvpItemE2E, RowThirtyEightPreselectsFromTheServersRecordAndSendsTheRequest)
{
    StartInGame(PackArchive("win-pvp", "", "", ""));
    if (HasFatalFailure()) return;
    InContext([] {
        WinE2EFakes().chaptersGiven = true;
        WinE2EFakes().chapterSet = 1;
        return 0;
    });
    // The own player with flag 11 (bit 11 of its flag word), its profession
    // and its inventory.
    servers->Send(77, std::to_string(kPlayer) + ", " + std::to_string(kAgent) + R"(, 0, 0, 2048, 0, "Ann")");
    servers->Send(171, std::to_string(kAgent) + ", 4, 0, 0");   // profession 4
    servers->Send(314, std::to_string(kInventory) + ", 0");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    MakeOwnCharacter(kPlayer, kAgent);
    // The account's upgrade table, as its end message leaves it.
    InContext([] {
        AcctCliCtx()->staged.bits.Set(kUpgrade);
        AcctCliMsg16(nullptr, nullptr);
        return 0;
    });

    const HFrame root = Root();
    const HFrame window = InContext([&] { return GmViewOpenWindow(root, kPvpRow, 1, 0); });
    ASSERT_NE(window, 0u);
    InContext([&] {
        const float pos[2] = {0, 0}, size[2] = {792, 594};
        FrSetPos(window, pos, size);
        return 0;
    });
    EXPECT_EQ(InContext([&] { return FrHasProc(window, PvpItemCreateWindowProc); }), 1u);
    servers->Expect(126, std::to_string(kInventory));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    // slot 4, the base item, one upgrade, two unused, colour.
    servers->Send(338, std::to_string(kInventory) + ", [[4, " + std::to_string(kBase) + ", 1, " + std::to_string(kUpgrade) +
                           ", 0, 0, 0]]");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(4);

    const HFrame tabs = Child(window, PVP_WINDOW_TABS);
    EXPECT_EQ(InContext([&] {
                  int32_t page = -1;
                  FrSendMsg(tabs, CTL_PAGE_MSG_CURRENT, 0, &page);
                  return page;
              }),
              3);
    const PvpSelection s = InContext([&] {
        HFrame page = 0;
        FrSendMsg(tabs, CTL_PAGE_MSG_PAGE, 3, &page);
        PvpSelection out = {};
        FrSendMsg(page, PVP_TAB_MSG_SELECTION, 0, &out);
        return out;
    });
    EXPECT_EQ(s.base, kBase);
    EXPECT_EQ(s.upgrades[1], kUpgrade);
    const HFrame create = Child(window, PVP_WINDOW_CREATE);
    ASSERT_NE(InContext([&] { return FrIsEnabled(create); }), 0u);

    // The preselected base item's highlight: its right border band drawn in
    // the selected border's art (ui_model.py over the capture).
    Seconds(1);   // the lists have scrolled their selections to the top
    {
        const HFrame preselected = InContext([&] {
            HFrame page = 0;
            FrSendMsg(tabs, CTL_PAGE_MSG_PAGE, 3, &page);
            return FrGetChildById(CtlViewGetContent(FrGetChildById(FrGetChildById(page, PVP_TAB_BASE), PVP_LIST_VIEW)),
                                  int32_t(kBase));
        });
        ASSERT_NE(preselected, 0u);
        const std::array<float, 4> r = Outer(preselected);
        const float border[4] = {r[0], r[1], r[2], r[3]};   // the border's outer edge is the entry's
        const auto [x, y] = Pixel(r[2] - 1, (border[1] + border[3]) / 2);
        std::ostringstream sample;
        sample << "{\"name\": \"highlight\", \"x\": " << x << ", \"y\": " << y << ", \"kind\": \"nine\", \"id\": "
               << UI_ART_BORDER_1 << ", \"rect\": [" << border[0] << ", " << border[1] << ", " << border[2] << ", " << border[3]
               << "]}";
        EXPECT_EQ(RunModel(Capture("win-pvp"), PixelUnit(), {KV_SOURCE_DIR "/Tools/UiContent/art.json"}, sample.str()), "");
    }

    // The names and the header come from the shared content's wording:
    // the preselected base item's and upgrade's names, and list B's header
    // (type 16's upgrade kind in list B, text 8629).
    {
        const auto shown = [&](int32_t list, uint32_t id, int32_t part) {
            return InContext([&] {
                HFrame page = 0;
                FrSendMsg(tabs, CTL_PAGE_MSG_PAGE, 3, &page);
                const HFrame l = FrGetChildById(page, list);
                const HFrame f = id == ~0u ? FrGetChildById(l, PVP_LIST_HEADER)
                                           : FrGetChildById(FrGetChildById(CtlViewGetContent(FrGetChildById(l, PVP_LIST_VIEW)),
                                                                           int32_t(id)),
                                                            part);
                TArray<char16_t> text;
                CtlTextGetDisplayText(f, &text);
                return Utf8(text.Data() != nullptr ? text.Data() : u"");
            });
        };
        EXPECT_EQ(shown(PVP_TAB_BASE, kBase, PVP_ENTRY_NAME), ContentText(26000 + kBase));
        EXPECT_EQ(shown(PVP_TAB_UPGRADE_B, kUpgrade, PVP_ENTRY_NAME), ContentText(27000 + kUpgrade));
        EXPECT_EQ(shown(PVP_TAB_UPGRADE_B, ~0u, 0), ContentText(8629));
    }

    // Injected clicks: another base item, the second upgrade of list B and
    // the fourth dye, then create. The slot is empty: no question.
    const auto entry = [&](int32_t list, uint32_t id) {
        return InContext([&] {
            HFrame page = 0;
            FrSendMsg(tabs, CTL_PAGE_MSG_PAGE, 3, &page);
            return FrGetChildById(CtlViewGetContent(FrGetChildById(FrGetChildById(page, list), PVP_LIST_VIEW)), int32_t(id));
        });
    };
    const auto click = [&](HFrame frame) {
        const std::array<float, 4> r = Outer(frame);
        Click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
        Frames(2);
    };
    const auto selection = [&] {
        return InContext([&] {
            HFrame page = 0;
            FrSendMsg(tabs, CTL_PAGE_MSG_PAGE, 3, &page);
            PvpSelection out = {};
            FrSendMsg(page, PVP_TAB_MSG_SELECTION, 0, &out);
            return out;
        });
    };
    const HFrame other = entry(PVP_TAB_BASE, kOtherBase);
    ASSERT_NE(other, 0u);
    click(other);
    ASSERT_EQ(selection().base, kOtherBase);
    // List B after the base item's type: its second entry in its order.
    const HFrame second = InContext([&] {
        const HFrame list = FrGetParent(entry(PVP_TAB_UPGRADE_B, uint32_t(selection().upgrades[1])));
        const HFrame first = FrGetRelated(list, FR_REL_FIRST_CREATED, 0);
        return first != 0 ? FrGetRelated(list, FR_REL_NEXT_CREATED, first) : HFrame(0);
    });
    ASSERT_NE(second, 0u);
    const uint32_t chosenUpgrade = uint32_t(InContext([&] { return FrGetChildId(second); }));
    click(second);
    const HFrame swatch = InContext([&] {
        HFrame page = 0;
        FrSendMsg(tabs, CTL_PAGE_MSG_PAGE, 3, &page);
        return FrGetChildById(FrGetChildById(page, PVP_TAB_PICKER), 3);
    });
    ASSERT_NE(swatch, 0u);
    click(swatch);
    const PvpSelection chosen = selection();
    EXPECT_EQ(chosen.upgrades[1], chosenUpgrade);
    EXPECT_EQ(chosen.colour, kPvpDyes[3]);
    click(create);
    // The upgrades go as a count and 16-bit words (hex as game_server.py shows a blob).
    std::string blob;
    uint32_t count = 0;
    for (const uint32_t u : chosen.upgrades)
        if (u != 0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02x%02x", u & 0xFF, u >> 8);
            blob += hex;
            ++count;
        }
    EXPECT_EQ(count, 3u) << "a list without a recorded upgrade selects its first entry";
    servers->Expect(127, std::to_string(kInventory) + ", " + std::to_string(kOtherBase) + ", " + std::to_string(count) + ", \"" +
                             blob + "\", " + std::to_string(kPvpDyes[3]) + ", 4, 0");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
}

} // namespace win_pvp_item_e2e

