// The vendor window and the merchant's pages end to end on the windows'
// fixture (WinE2E): game_server.py gives the own inventory (a backpack
// holding a stack of 7 and a stack of 2), 1,000 gold and the stock items,
// then opens a merchant with its buy and sell services (184, the stock in
// list A, 185 of kind 1, 183 of kind 11). A test frame stands where the
// game view opens the vendor window for each open record (row 54 "Vendor").
// Input only through the Host. Checked: two tabs, the pixel model finding
// the selected and the other tab's art; a stock price the player cannot
// pay drawn in the warning colour (a numpy count of its pixels); a click on
// the second stock row, "5" typed into the quantity edit and "BtnBuy" send
// 70 {1, 5 x unit, no items given, 0, that item, count 5}, and the success
// answer plays the buy sound; on the sell tab the 7-stack, the spinner down
// to 3 and "BtnSell" send 70 {11, 0, {item}, {3}, 3 x value}; selling a
// whole stack sends 67; a refusal with code 19 shows text 1093 in the buy
// panel's failure dialog (child 7). A second case opens a trader and a
// crafter: the price list's rows of the player's profession only (the
// checked profession button found by the pixel model, the row slots drawn
// or bare counted by numpy), the quote, its withdrawal, the purchase at the
// quoted price (the row then reads it), the sell panel's price lists of 16
// and 4 ids from the queue's end, and the crafter's order of the smallest
// stacks (its comment gives the details). A third case unlocks a hero beside
// the guild registration page (its comment gives the details). A fourth
// registers a guild, gives faction points to the alliance and sets the
// account name, each by typing and clicking (its comment gives the
// details). Another case teaches a skill at a trainer, unlocks one at a
// skill unlock vendor and customises an item (its comment gives the
// details). A fifth case feeds a seeded random
// stream of vendor open messages (kinds, counts, ids, refusals and
// successes) and ends with the session alive and no sanitizer report.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Host/HostKeyboard.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"
#include "Products/Kv/Windows/E2E/WinE2EFakes.h"
#include "Products/Kv/Windows/Vendor/VnCraft.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnItem.h"
#include "Products/Kv/Windows/Vendor/VnMerchant.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnPlayerInventory.h"
#include "Products/Kv/Windows/Vendor/VnProfessionButton.h"
#include "Products/Kv/Windows/Vendor/VnQuantity.h"
#include "Products/Kv/Windows/Vendor/VnTrader.h"
#include "Products/Kv/Windows/Vendor/VnUnlockHero.h"
#include "Products/Kv/Windows/Vendor/VnGuildAddService.h"
#include "Products/Kv/Windows/Vendor/VnGuildRegister.h"
#include "Products/Kv/Windows/Vendor/VnGuildTabard.h"
#include "Products/Kv/Windows/Controls/GmCtlColorPick.h"
#include "Products/Kv/Windows/Vendor/VnAcctNameSet.h"
#include "Products/Kv/UiCtl/UiNameRow.h"
#include "Products/Kv/Ui/UiNameCreator.h"
#include "Products/Kv/Text/ConstHero.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/ConstWorld.h"
#include "Products/Kv/Windows/Controls/GmCtlSkList.h"
#include "Products/Kv/Windows/Vendor/VnCustomize.h"
#include "Products/Kv/Windows/Vendor/VnLearnSkill.h"
#include "Products/Kv/Windows/Vendor/VnUnlockSkill.h"

namespace {

// The window as the game view opens it: registry row 54, child 71.
constexpr int32_t kVendorChild = 71;
constexpr uint32_t kVendorStyle = 32, kVendorDialogFlags = 0x59;
constexpr float kVendorPos[2] = {196, 60}, kVendorSize[2] = {400, 470};
// The large window of the cape designer's case.
constexpr float kLargePos[2] = {40, 20}, kLargeSize[2] = {600, 540};
bool g_large = false;
// The merchant and the items: stock 81-83 (values 7, 10, 600), the player's
// stacks 91 (7 pieces, value 4) and 92 (2 pieces, value 6).
constexpr uint32_t kMerchant = 20;
// The own player and character: a vendor transaction needs a standing one.
constexpr uint32_t kVendorOwnPlayer = 4, kVendorOwnAgent = 9;
constexpr uint32_t kStackable = VN_ITEM_STACKABLE;
// The marked-up texts' warning colour ("<c=@Warning>").
constexpr uint32_t kMarkupWarning = 0xFFED0002;
// The tabs' art.
constexpr uint32_t kTabSelectedArt = 134721, kTabArt = 134722;

// The game view's part: the vendor window of the open records.
uint32_t WinVendorViewProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH) FrRegisterMsg(record->frame, VN_UI_OPEN);
    if (record->message != VN_UI_OPEN || arg == 0) return FrCallBaseProc(record, arg, out);
    const auto* const open = reinterpret_cast<const VendorOpenRecord*>(arg);
    HFrame window = FrGetChildById(record->frame, kVendorChild);
    if (window != 0 && open->newInteraction != 0) {
        FrDestroy(window);
        window = 0;
    }
    if (window == 0) {
        window = FrCreate(record->frame, kVendorStyle, kVendorChild, VendorWindowProc, 0, u"Vendor");
        FrAddProc(window, UiCtlDlgProc, kVendorDialogFlags);
        FrSetPos(window, g_large ? kLargePos : kVendorPos, g_large ? kLargeSize : kVendorSize);
        FrSetTitle(window, TextEncodeId(3));
    }
    FrSendMsg(window, VN_WINDOW_MSG_ADD, arg, nullptr);
    return 0;
}

class WinVendorE2E : public WinE2E {
protected:
    // The archive of the content's strings, with extra strings when given (a CSV).
    void Start(const std::string& strings = "")
    {
        StartInGame(PackArchive(strings.empty() ? "win-vendor" : "win-vendor-skills", strings, "", ""));
        if (HasFatalFailure()) return;
        view = InContext([this] {
            PrefSetFlag(61, 1);   // the backpack's group shown in the sell list
            return FrCreate(Root(), FR_STYLE_FILL, 9, WinVendorViewProc, 0, nullptr);
        });
        const std::string name = InContext([] { return JsonText(TextEncodeId(1234)); });
        servers->Send(314, "1, 0");
        // id, model file, type, model flags, model value, craft, craft value,
        // flags, appearance (the price base), value, quantity, name, modifiers
        auto item = [&](uint32_t id, uint32_t type, uint32_t flags, uint32_t price, uint32_t quantity) {
            servers->Send(343, std::to_string(id) + ", 5001, " + std::to_string(type) + ", 0, 0, 0, 0, " +
                                   std::to_string(flags) + ", " + std::to_string(price) + ", 10, " +
                                   std::to_string(quantity) + ", " + name + ", []");
        };
        item(31, 3, 0, 0, 1);
        item(81, 0, 0, 7, 1);
        item(82, 0, 0, 10, 1);
        item(83, 0, 0, 600, 1);
        item(91, 0, kStackable, 4, 7);
        item(92, 0, kStackable, 6, 2);
        servers->Send(309, "1, 1, 0, 10, 10, 31");   // the backpack: bag 0, id 10, bag item 31
        servers->Send(308, "1, 91, 10, 0");
        servers->Send(308, "1, 92, 10, 1");
        servers->Send(310, "1, 1000");
        servers->Send(395, std::to_string(kVendorOwnPlayer) + ", 1, 0, 2, 3, 0");   // a town of map 1
        ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
        MakeOwnCharacter(kVendorOwnPlayer, kVendorOwnAgent);
    }
    void OpenMerchant()
    {
        servers->Send(184, std::to_string(kMerchant));
        servers->Send(120, "4, [0, 81, 82, 83]");   // the first value is not the stock's
        servers->Send(185, "1, \"\"");
        servers->Send(183, "11, 0");
        ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
        Frames(4);
    }
    HFrame Window() const { return Child(view, kVendorChild); }
    HFrame Tabs() const { return Child(Window(), VN_WINDOW_TABS); }
    HFrame Page(int32_t id) const
    {
        return InContext([&] {
            HFrame page = 0;
            FrSendMsg(Tabs(), CTL_PAGE_MSG_PAGE, uint32_t(id), &page);
            return page;
        });
    }
    HFrame StockRow(uint32_t item) const
    {
        return InContext([&] { return FrGetChildById(CtlViewGetContent(FrGetChildById(Page(0), VN_BUY_LIST)), int32_t(item)); });
    }
    HFrame SellRow(uint32_t item) const
    {
        return InContext([&] {
            HFrame row = 0;
            FrSendMsg(FrGetChildById(Page(1), VN_SELL_INVENTORY), VN_INVENTORY_MSG_ROW, item, &row);
            return row;
        });
    }
    // A click at a point of a frame: a fraction of its width from the left, its middle height.
    void ClickIn(HFrame frame, float along = 0.5f)
    {
        const std::array<float, 4> r = Outer(frame);
        Click(r[0] + (r[2] - r[0]) * along, (r[1] + r[3]) / 2);
        Frames(2);
    }
    uint32_t DetailQuantity(HFrame detail) const
    {
        return InContext([&] {
            uint32_t value = 0;
            FrSendMsg(detail, VN_ITEM_MSG_QUANTITY, 0, &value);
            return value;
        });
    }
    // The tabs' pixel samples: a point in each tab's left border band.
    std::string TabSamples(const std::string& png)
    {
        std::ostringstream samples;
        for (int32_t page = 0; page < 2; ++page) {
            const std::array<float, 4> r = Outer(Child(Tabs(), ~page));
            const auto [x, y] = Pixel(r[0] + 4, (r[1] + r[3]) / 2);
            samples << (page != 0 ? ", " : "") << "{\"name\": \"tab" << page << "\", \"x\": " << x << ", \"y\": " << y
                    << ", \"kind\": \"nine\", \"id\": " << (page == 0 ? kTabSelectedArt : kTabArt) << ", \"rect\": ["
                    << r[0] << ", " << r[1] << ", " << r[2] << ", " << r[3] << "]}";
        }
        return RunModel(png, PixelUnit(), {KV_SOURCE_DIR "/Tools/UiContent/art.json"}, samples.str());
    }
    // The pixels of a frame's rectangle within 24 of an RGB colour in each channel, by numpy.
    int ColourPixels(const std::string& png, HFrame frame, uint32_t argb) const
    {
        const std::array<int, 4> r = PixelRect(frame);
        std::ostringstream job;
        job << png << " " << r[0] << " " << r[1] << " " << r[2] << " " << r[3] << " " << ((argb >> 16) & 0xFF) << " "
            << ((argb >> 8) & 0xFF) << " " << (argb & 0xFF);
        const std::string out = RunPython("import sys, numpy as np\nfrom PIL import Image\n"
                                          "png, x0, y0, x1, y1, r, g, b = sys.stdin.read().split()\n"
                                          "a = np.asarray(Image.open(png).convert('RGB')).astype(int)\n"
                                          "box = a[int(y0):int(y1), int(x0):int(x1)]\n"
                                          "want = np.array([int(r), int(g), int(b)])\n"
                                          "print(int(np.all(np.abs(box - want) <= 24, axis=2).sum()))\n",
                                          job.str());
        return out.empty() ? -1 : std::stoi(out);
    }
    // The pixels of a frame's rectangle in the warning colour, by numpy.
    std::string WarningPixels(const std::string& png, HFrame frame) const
    {
        const std::array<int, 4> r = PixelRect(frame);
        std::ostringstream job;
        job << png << " " << r[0] << " " << r[1] << " " << r[2] << " " << r[3];
        return RunPython("import sys, numpy as np\nfrom PIL import Image\n"
                         "png, x0, y0, x1, y1 = sys.stdin.read().split()\n"
                         "a = np.asarray(Image.open(png).convert('RGB')).astype(int)\n"
                         "box = a[int(y0):int(y1), int(x0):int(x1)]\n"
                         "near = np.all(np.abs(box - np.array([252, 66, 59])) <= 24, axis=2)\n"
                         "print(int(near.sum()))\n",
                         job.str());
    }

    // The pixels of a box {x0, y0, x1, y1} (window pixels, y down) that differ
    // from the box's median colour by more than 40 in a channel, by numpy: a
    // bare background counts none.
    static int RowInk(const std::string& png, const std::array<int, 4>& box)
    {
        std::ostringstream job;
        job << png << " " << box[0] << " " << box[1] << " " << box[2] << " " << box[3];
        const std::string out = RunPython("import sys, numpy as np\nfrom PIL import Image\n"
                                          "png, x0, y0, x1, y1 = sys.stdin.read().split()\n"
                                          "a = np.asarray(Image.open(png).convert('RGB')).astype(int)\n"
                                          "box = a[int(y0):int(y1), int(x0):int(x1)].reshape(-1, 3)\n"
                                          "median = np.median(box, axis=0)\n"
                                          "print(int(np.any(np.abs(box - median) > 40, axis=1).sum()))\n",
                                          job.str());
        return out.empty() ? -1 : std::stoi(out);
    }

    HFrame view = 0;
};

TEST_F(WinVendorE2E, AMerchantBuysAndSellsThroughBothTabs)
{
    Start();
    ASSERT_FALSE(HasFailure());
    OpenMerchant();
    ASSERT_NE(Window(), 0u);
    ASSERT_NE(Page(0), 0u);
    ASSERT_NE(Page(1), 0u);
    EXPECT_EQ(InContext([&] { return FrHasProc(Page(0), VnBuyProc); }), 1u);
    EXPECT_EQ(InContext([&] { return FrHasProc(Page(1), VnSellProc); }), 1u);

    // Two tabs, the first selected; the stock price of 1,200 drawn as not affordable.
    const std::string lines = CaptureUntil(
        "vendor-tabs", [&](const std::string& png) { return TabSamples(png); },
        [](const std::string& l) { return l.empty(); }, 40);
    EXPECT_EQ(lines, "");
    const HFrame dearGold = Child(StockRow(83), VN_MERCHANT_ROW_GOLD);
    const HFrame cheapGold = Child(StockRow(81), VN_MERCHANT_ROW_GOLD);
    const std::string shot = Capture("vendor-prices");
    EXPECT_GE(std::stoi(WarningPixels(shot, dearGold)), 4) << "1,200 gold is more than the 1,000 carried";
    EXPECT_EQ(std::stoi(WarningPixels(shot, cheapGold)), 0);

    // Buy five of the second stock item (unit 20).
    ClickIn(StockRow(82), 0.25f);
    const HFrame detail = Child(Page(0), VN_BUY_DETAIL);
    EXPECT_EQ(InContext([&] {
                  uint32_t item = 0;
                  FrSendMsg(detail, VN_ITEM_MSG_GET_ITEM, 0, &item);
                  return item;
              }),
              82u);
    ClickIn(Child(Child(detail, VN_BUY_ROW_QUANTITY), VN_QUANTITY_EDIT));
    Key(0x23);   // End
    Key(HOST_VK_BACK);
    Type("5");
    EXPECT_EQ(DetailQuantity(detail), 5u);
    ClickIn(Child(Page(0), VN_BUY_BUTTON));
    servers->Expect(70, R"(1, 100, 0, "", 0, "", 0, 1, "52000000", 1, "05")");   // ids and counts as bytes
    servers->Send(192, "1");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    EXPECT_EQ(WinE2EFakes().sounds, std::vector<uint32_t>{VN_BUY_SOUND});

    // Sell three of the stack of seven, then the whole stack of two.
    ClickIn(Child(Tabs(), ~1));
    ClickIn(SellRow(91), 0.25f);
    const HFrame sellDetail = Child(Page(1), VN_SELL_DETAIL);
    EXPECT_EQ(DetailQuantity(sellDetail), 7u) << "the whole stack is offered";
    const HFrame spinner = Child(Child(sellDetail, VN_SELL_ROW_QUANTITY), VN_QUANTITY_SPINNER);
    const std::array<float, 4> arrows = Outer(spinner);
    for (int i = 0; i < 8 && DetailQuantity(sellDetail) > 3; ++i) {
        Click((arrows[0] + arrows[2]) / 2, arrows[1] + 3);
        Frames(2);
    }
    EXPECT_EQ(DetailQuantity(sellDetail), 3u);
    ClickIn(Child(Page(1), VN_SELL_BUTTON));
    servers->Expect(70, R"(11, 0, 1, "5b000000", 1, "03", 12, 0, "", 0, "")");
    ClickIn(SellRow(92), 0.25f);
    EXPECT_EQ(DetailQuantity(sellDetail), 2u);
    ClickIn(Child(Page(1), VN_SELL_BUTTON));
    servers->Expect(67, R"(11, 0, 1, "5c000000", 12, 0, "")");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    // A refusal of a pending buy: its text in the buy panel's dialog.
    ClickIn(Child(Tabs(), ~0));
    ClickIn(Child(Page(0), VN_BUY_BUTTON));
    servers->Expect(70, R"(1, null, 0, "", 0, "", 0, 1, "52000000", 1, null)");
    servers->Send(186, "1, 19");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(2);
    const HFrame dialog = Child(Page(0), VN_BUY_DIALOG);
    ASSERT_NE(dialog, 0u);
    // The message dialog's body (child 0) shows its text in a view (child 1).
    const HFrame message = InContext([&] { return CtlViewGetContent(FrGetChildById(FrGetChildById(dialog, 0), 1)); });
    ASSERT_NE(message, 0u);
    EXPECT_TRUE(FramesUntil([&] {
        return Display(message, CTL_TEXTML_MSG_GET_DISPLAY).find("The merchant cannot buy that item.") != std::string::npos;
    }, 20)) << "text 1093";
}

// A trader with buy (profession buttons) and sell services, then a crafter.
// The trader's goods 111-113 (classes 3, 5, 3) in a price list; the player,
// of primary profession 3, sees 111 and 113. A quote asked and answered
// enables "BtnBuy"; another row withdraws it (68); a second quote is bought
// (67 at the quoted price). Twenty acceptable items in a second bag ask
// their prices in lists of 16 and 4. The crafter's item 150 needs 10 iron
// (craft record 0); stacks of 5, 3 and 250 iron lie in the backpack: the
// order hands over all three, smallest first.
TEST_F(WinVendorE2E, ATraderQuotesAndACrafterTakesTheSmallestStacks)
{
    Start();
    ASSERT_FALSE(HasFailure());
    const std::string name = InContext([] { return JsonText(TextEncodeId(1234)); });
    auto item = [&](uint32_t id, uint32_t type, uint32_t craft, uint32_t quantity, const std::string& mods) {
        servers->Send(343, std::to_string(id) + ", 5001, " + std::to_string(type) + ", 0, 0, " + std::to_string(craft) +
                               ", " + (craft != 0 ? "1" : "0") + ", 0, 0, 10, " + std::to_string(quantity) + ", " + name +
                               ", " + mods);
    };
    for (const auto& [id, itemClass] : {std::pair{111u, 3u}, std::pair{112u, 5u}, std::pair{113u, 3u}}) {
        item(id, 0, 0, 1, "[]");
        servers->Send(336, std::to_string(id) + ", " + std::to_string(itemClass));
    }
    // A second bag (bag 1, id 11, 20 slots) of twenty items the trader takes (model kind 31).
    item(33, 3, 0, 1, "[]");
    servers->Send(309, "1, 1, 1, 11, 20, 33");
    for (uint32_t i = 0; i < 20; ++i) {
        item(120 + i, 31, 0, 1, "[]");
        servers->Send(308, "1, " + std::to_string(120 + i) + ", 11, " + std::to_string(i));
    }
    // The crafter's item (craft record 0: 50 gold, 10 iron) and three iron stacks in the backpack.
    item(150, 0, 1, 1, "[]");
    const std::string iron = "[[" + std::to_string(592u << 20) + "]]";
    for (const auto& [id, quantity, slot] : {std::tuple{151u, 5u, 2u}, std::tuple{152u, 3u, 3u}, std::tuple{153u, 250u, 4u}}) {
        item(id, VN_MATERIAL_MODEL_KIND, 0, quantity, iron);
        servers->Send(308, "1, " + std::to_string(id) + ", 10, " + std::to_string(slot));
    }
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    InContext([] {
        // The own player's agent (the player table's entry) of primary profession 3.
        ChCliPlayerGrow(ChCliGetContext(), kVendorOwnPlayer)->agent = kVendorOwnAgent;
        ChCliProfessionSet(kVendorOwnAgent, 3, 0, 0);
        PrefSetFlag(62, 1);   // the second bag's group shown
        return 0;
    });

    // The trader: buy with the profession buttons, sell of model kind 31.
    servers->Send(184, std::to_string(kMerchant));
    servers->Send(193, "12, 257, 1, 0");
    servers->Send(193, "13, 31, 1, 0");
    // The queue of the twenty rows (120-139, in slot order) goes out from its
    // end: 124-139 first, then 120-123.
    auto ids = [](uint32_t first, uint32_t count) {
        std::string hex;
        char byte[3];
        for (uint32_t id = first; id < first + count; ++id)
            for (int shift = 0; shift < 32; shift += 8) {
                std::snprintf(byte, sizeof byte, "%02x", (id >> shift) & 0xFF);
                hex += byte;
            }
        return hex;
    };
    servers->Expect(69, "13, 1, 0, 16, \"" + ids(124, 16) + "\", 0, 0, \"\"");
    servers->Expect(69, "13, 1, 0, 4, \"" + ids(120, 4) + "\", 0, 0, \"\"");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(4);
    ASSERT_EQ(InContext([&] { return FrHasProc(Page(0), VnTradeBuyProc); }), 1u);
    ASSERT_EQ(InContext([&] { return FrHasProc(Page(1), VnTradeSellProc); }), 1u);
    servers->Send(120, "3, [111, 112, 113]");
    servers->Send(204, "3, [40, 50, 60]");
    servers->Send(122, "12");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(4);
    auto row = [&](uint32_t id) {
        return InContext([&] { return FrGetChildById(CtlViewGetContent(FrGetChildById(Page(0), VN_TRADE_BUY_LIST)), int32_t(id)); });
    };
    ASSERT_NE(row(113), 0u);
    auto shown = [&](HFrame frame) { return InContext([&] { return FrIsShown(frame); }); };
    EXPECT_NE(shown(row(111)), 0u);
    EXPECT_EQ(shown(row(112)), 0u) << "class 5 is not the player's profession";
    EXPECT_NE(shown(row(113)), 0u);
    const std::array<float, 4> first = Outer(row(111)), third = Outer(row(113));
    EXPECT_LT(std::min(std::abs(third[1] - first[3]), std::abs(first[1] - third[3])), 8.0f)
        << "the hidden row leaves no gap";
    // In pixels: the list's first two row slots (of the shown rows' height,
    // from the list's top) carry a row's drawing, the third is the bare
    // list background (a row of class 5 would lie there).
    {
        const std::array<int, 4> top = PixelRect(row(111)), list = PixelRect(Child(Page(0), VN_TRADE_BUY_LIST));
        const int h = top[3] - top[1];
        std::vector<int> inks;
        const std::string png = Capture("trader-rows");
        for (int slot = 0; slot < 3; ++slot)
            inks.push_back(RowInk(png, {top[0] + 4, top[1] + slot * h + 3, top[2] - 24, top[1] + (slot + 1) * h - 3}));
        ASSERT_LT(top[1] + 3 * h, list[3]) << "the third slot lies in the list";
        EXPECT_GT(inks[0], 20) << "row 111 drawn";
        EXPECT_GT(inks[1], 20) << "row 113 drawn in the second slot";
        EXPECT_EQ(inks[2], 0) << "nothing drawn in the third slot";
    }
    // The pixel model: "profBtn2" (profession 3) carries the checked overlay
    // (152641) over its icon, "profBtn0" (profession 1) its icon cell only.
    std::ostringstream samples;
    for (const auto& [button, checked] : {std::pair{2, true}, std::pair{0, false}}) {
        const std::array<float, 4> r = Outer(Child(Page(0), VN_TRADE_BUY_PROFESSION + button));
        const auto [x, y] = Pixel(r[0] + 4, (r[1] + r[3]) / 2);
        samples << (button != 2 ? ", " : "") << "{\"name\": \"profBtn" << button << "\", \"x\": " << x
                << ", \"y\": " << y << ", \"kind\": \"" << (checked ? "nine" : "cell") << "\", \"id\": "
                << (checked ? VN_PROFESSION_ART_CHECKED : VN_PROFESSION_ART_ICONS)
                << ", \"cell\": " << VnProfessionCell(VnTradeButtonProfession(uint32_t(button)), false) << ", \"rect\": ["
                << r[0] << ", " << r[1] << ", " << r[2] << ", " << r[3] << "]}";
    }
    const std::string off = CaptureUntil(
        "trader-professions",
        [&](const std::string& png) {
            return RunModel(png, PixelUnit(), {KV_SOURCE_DIR "/Tools/UiContent/art.json"}, samples.str());
        },
        [](const std::string& l) { return l.empty(); }, 20);
    EXPECT_EQ(off, "");
    const HFrame buy = Child(Page(0), VN_TRADE_BUY_BUTTON);
    const HFrame quote = Child(Page(0), VN_TRADE_BUY_QUOTE);

    ClickIn(row(111), 0.25f);
    ClickIn(quote);
    servers->Expect(69, R"(12, 0, 0, 0, "", 0, 1, "6f000000")");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    servers->Send(235, "111, 40");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(2);
    EXPECT_NE(InContext([&] { return FrIsEnabled(buy); }), 0u) << "1,000 gold pay 40";
    ClickIn(row(113), 0.25f);
    servers->Expect(68, "12");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    ClickIn(quote);
    servers->Expect(69, R"(12, 0, 0, 0, "", 0, 1, "71000000")");
    servers->Send(235, "113, 60");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(2);
    ClickIn(buy);
    servers->Expect(67, R"(12, 60, 0, "", 0, 1, "71000000")");
    servers->Send(192, "12");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(2);
    EXPECT_EQ(WinE2EFakes().sounds, std::vector<uint32_t>{VN_TRADE_SOUND});
    EXPECT_NE(shown(Child(row(113), VN_TRADE_ROW_GOLD)), 0u) << "the row shows the paid price";
    const HFrame paid = Child(Child(row(113), VN_TRADE_ROW_GOLD), GM_GOLD_CHILD_GOLD);
    EXPECT_TRUE(FramesUntil([&] { return Display(paid) == "60"; }, 40)) << "the row's price reads the quoted 60";

    // The crafter of a new interaction.
    servers->Send(184, std::to_string(kMerchant + 1));
    servers->Send(120, "2, [0, 150]");
    servers->Send(185, "3, \"\"");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(4);
    ASSERT_EQ(InContext([&] { return FrHasProc(Page(0), VnCraftProc); }), 1u);
    const HFrame craft = Child(Page(0), VN_CRAFT_BUTTON);
    EXPECT_TRUE(FramesUntil([&] { return InContext([&] { return FrIsEnabled(craft); }) != 0; }, 20));
    ClickIn(craft);
    servers->Expect(70, R"(3, 50, 3, "980000009700000099000000", 3, "010101", 0, 1, "96000000", 1, "01")");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
}

// One character offers the hero unlock and guild registration services
// (kinds 14 and 8, fee 100). Total 11 is 6,000: of two heroes the one of
// 10,000 shows its price in the warning colour (a numpy count of its row's
// pixels), the selected row's name is drawn in the names' colour. Input
// through the Host: the affordable hero's row clicked and "unlock" pressed
// send 52 {0x0E000000 | hero}; the registration tab shows its form with
// "register" disabled.
TEST_F(WinVendorE2E, AHeroIsUnlockedBesideTheGuildRegistration)
{
    Start();
    ASSERT_FALSE(HasFailure());
    // Two heroes from the constant table: one of 3,000 and one of 10,000.
    const auto [cheap, dear] = InContext([] {
        uint32_t c = 0, d = 0;
        for (uint32_t h = 1; h < CONST_HERO_COUNT; ++h) {
            if (c == 0 && ConstGetHero(h)->value == 3000) c = h;
            if (d == 0 && ConstGetHero(h)->value == 10000) d = h;
        }
        return std::pair{c, d};
    });
    ASSERT_NE(cheap, 0u);
    ASSERT_NE(dear, 0u);
    std::string totals;
    for (uint32_t i = 0; i < 15; ++i) totals += (i != 0 ? ", " : "") + std::string(i == VN_HERO_TOTAL ? "6000" : "0");
    servers->Send(221, totals);
    servers->Send(184, std::to_string(kMerchant + 2));
    servers->Send(183, "14, 0");
    servers->Send(183, "8, 100");
    servers->Send(108, "0, [[" + std::to_string(dear) + ", 1, 0, 0, 0], [" + std::to_string(cheap) + ", 1, 0, 0, 0]]");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(4);
    ASSERT_EQ(InContext([&] { return FrHasProc(Page(0), VnUnlockHeroProc); }), 1u);
    ASSERT_EQ(InContext([&] { return FrHasProc(Page(1), VnGuildRegisterProc); }), 1u);
    auto heroRow = [&](uint32_t hero) {
        return InContext([&] {
            const HFrame view = FrGetChildById(FrGetChildById(Page(0), VN_HERO_LIST), VN_HERO_LIST_VIEW);
            return FrGetChildById(CtlViewGetContent(view), int32_t(hero));
        });
    };
    ASSERT_NE(heroRow(cheap), 0u);
    ClickIn(heroRow(cheap), 0.25f);
    const HFrame unlock = Child(Page(0), VN_HERO_BUTTON);
    EXPECT_TRUE(FramesUntil([&] { return InContext([&] { return FrIsEnabled(unlock); }) != 0; }, 20));
    // The capture: the dear hero's price in the warning colour, the cheap
    // one's not; the selected row's name in the names' colour.
    const std::string shot = Capture("hero-rows");
    EXPECT_GE(ColourPixels(shot, Child(heroRow(dear), VN_HERO_ROW_PRICE), VN_HERO_COLOUR_SHORT), 4)
        << "10,000 is more than the 6,000 held";
    EXPECT_EQ(ColourPixels(shot, Child(heroRow(cheap), VN_HERO_ROW_PRICE), VN_HERO_COLOUR_SHORT), 0);
    EXPECT_GE(ColourPixels(shot, Child(heroRow(cheap), VN_HERO_ROW_NAME), VN_HERO_COLOUR_NAME_SELECTED), 4);
    EXPECT_EQ(ColourPixels(shot, Child(heroRow(dear), VN_HERO_ROW_NAME), VN_HERO_COLOUR_NAME_SELECTED), 0);
    ClickIn(unlock);
    servers->Expect(52, std::to_string(VN_HERO_REQUEST | cheap));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    // The registration page is the second tab.
    ClickIn(Child(Tabs(), ~1));
    Frames(4);
    EXPECT_TRUE(FramesUntil([&] { return InContext([&] { return FrIsShown(Page(1)); }) != 0; }, 20));
    const HFrame registerButton = Child(Page(1), VN_GREG_BUTTON);
    EXPECT_EQ(InContext([&] { return FrIsEnabled(registerButton); }), 0u) << "nothing typed";
}

// Registration, allegiance and the account name through their pages, as a
// player would: the guild name and tag typed and "register" clicked send
// 47 {fee, name, tag}; once the server makes the player a member of a guild
// on faction 0's side the registration window closes; a new interaction
// opens the allegiance page (faction 0, with 6,000 points of total 1) and
// the account name page: the first name typed with Enter sends
// 46 {0, 0, 5000}; the played character's row chosen, "set" clicked, the
// name typed again in the confirmation and OK clicked send 71 {0, name}.
TEST_F(WinVendorE2E, GuildPagesAndTheAccountNameSendTheirRequests)
{
    Start();
    ASSERT_FALSE(HasFailure());
    servers->Send(77, std::to_string(kVendorOwnPlayer) + ", " + std::to_string(kVendorOwnAgent) +
                          R"(, 0, 0, 0, 0, "Ann")");
    std::string totals;
    for (uint32_t i = 0; i < 15; ++i) totals += (i != 0 ? ", " : "") + std::string(i == 1 ? "6000" : "0");
    servers->Send(221, totals);
    servers->Send(184, std::to_string(kMerchant + 3));
    servers->Send(183, "8, 100");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(4);
    ASSERT_EQ(InContext([&] { return FrHasProc(Page(0), VnGuildRegisterProc); }), 1u);
    auto entry = [&](int32_t id) {
        return InContext([&] { return FrGetChildById(CtlViewGetContent(FrGetChildById(Page(0), VN_GREG_ENTRY)), id); });
    };
    const HFrame registerButton = Child(Page(0), VN_GREG_BUTTON);
    EXPECT_EQ(InContext([&] { return FrIsEnabled(registerButton); }), 0u) << "nothing typed";
    ClickIn(Child(entry(VN_GREG_ENTRY_NAME), UI_NAME_EDIT));
    Type("Ember Hall");
    ClickIn(Child(entry(VN_GREG_ENTRY_TAG), UI_NAME_EDIT));
    Type("EMB");
    EXPECT_TRUE(FramesUntil([&] { return InContext([&] { return FrIsEnabled(registerButton); }) != 0; }, 20))
        << "a valid name and tag, 1,000 gold against the fee of 100";
    ClickIn(registerButton);
    servers->Expect(47, R"(100, "Ember Hall", "EMB")");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    const std::string key = "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]";
    servers->Send(278, "7, " + key + R"(, "Ember Hall", "EMB", 40, 1, 2, 3, 4, 5, 6, 7, 0, 500, 0)");
    servers->Send(270, "7, " + key + ", 5");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    EXPECT_TRUE(FramesUntil([&] { return Window() == 0; }, 20)) << "joining a guild closes the registration";

    servers->Send(184, std::to_string(kMerchant + 4));
    servers->Send(189, "6, 0");
    servers->Send(183, "0, 0");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(4);
    ASSERT_EQ(InContext([&] { return FrHasProc(Page(0), VnGuildAdjustFactionProc); }), 1u);
    ASSERT_EQ(InContext([&] { return FrHasProc(Page(1), VnAcctNamePanelProc); }), 1u);
    const HFrame confirm = Child(Page(0), VN_GFAC_CONFIRM);
    EXPECT_TRUE(FramesUntil([&] { return InContext([&] { return FrIsShown(confirm); }) != 0; }, 20))
        << "6,000 points and an alliance on faction 0's side";
    ClickIn(Child(confirm, VN_GFAC_CONFIRM_EDIT));
    Type("Ann");
    Frames(2);
    EXPECT_NE(InContext([&] { return FrIsEnabled(Child(Page(0), VN_GFAC_GIVE)); }), 0u) << "the first name matches";
    Key(HOST_VK_RETURN);
    servers->Expect(46, "0, 0, 5000");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    ClickIn(Child(Tabs(), ~1));
    EXPECT_TRUE(FramesUntil([&] { return InContext([&] { return FrIsShown(Page(1)); }) != 0; }, 20));
    const HFrame annRow = InContext([&] {
        const HFrame list = CtlViewGetContent(FrGetChildById(Page(1), VN_ACCT_LIST));
        for (HFrame row = FrGetRelated(list, FR_REL_FIRST_CREATED, 0); row != 0;
             row = FrGetRelated(row, FR_REL_NEXT_CREATED, 0)) {
            TArray<char16_t> name;
            FrSendMsg(row, UI_NAME_ROW_MSG_NAME, 0, &name);
            if (name.Count() != 0 && std::u16string(name.Data()) == u"Ann") return row;
        }
        return HFrame{0};
    });
    ASSERT_NE(annRow, 0u) << "the played character is listed";
    ClickIn(annRow, 0.25f);
    const HFrame set = Child(Page(1), VN_ACCT_SET);
    EXPECT_TRUE(FramesUntil([&] { return InContext([&] { return FrIsEnabled(set); }) != 0; }, 20));
    ClickIn(set);
    const HFrame nameConfirm = Child(Page(1), VN_ACCT_CONFIRM);
    ASSERT_NE(nameConfirm, 0u);
    ClickIn(Child(nameConfirm, VN_ACCT_CONFIRM_EDIT));
    Type("Ann");
    const HFrame ok = Child(nameConfirm, VN_ACCT_CONFIRM_OK);
    EXPECT_TRUE(FramesUntil([&] { return InContext([&] { return FrIsEnabled(ok); }) != 0; }, 20)) << "the exact name";
    ClickIn(ok);
    servers->Expect(71, R"(0, "Ann")");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
}

// One character offers the guild hall services (services 3 and 6 of the
// open record's word 4, 6 owned) and the cape designer (price 5,000), the
// window in its large size; game_server.py makes the player a rank-5
// member of a guild whose cape is {0x35, 0x7A, 0xC2, 4, 17, 60, 77} and
// gives 200,000 gold. The capture: the sixteen swatches of the emblem
// target (brightness 2) in the dye model's colours at the grid points of
// the numpy model (cape_swatch_pixels.py), and the accept button disabled
// (the design is the guild's cape). Input through the Host: the pattern
// target, swatch 5, BtnRight twice and an emblem cell shown in the strip
// (the cells in view then show their pictures tinted with pair {15, 15}, the
// chosen one under the selection frame: cape_emblem_pixels.py), then accept: 49 {5000, the words of a python model of those choices};
// on the services page the owned service's row leaves buy disabled, and
// the other row clicked and buy pressed send 45 {3, 50000, no values}
// (the wire's price field is one byte wide: its low byte arrives).
TEST_F(WinVendorE2E, GuildServicesAndTheCapeDesignerSendTheirRequests)
{
    g_large = true;
    Start();
    g_large = false;
    ASSERT_FALSE(HasFailure());
    const std::string key = "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]";
    servers->Send(310, "1, 200000");
    servers->Send(278, "7, " + key + R"(, "Ember Hall", "EMB", 40, 53, 122, 194, 4, 17, 60, 77, 0, 500, 0)");
    servers->Send(270, "7, " + key + ", 5");
    servers->Send(184, std::to_string(kMerchant + 5));
    servers->Send(188, std::to_string(VN_KIND_GUILD_SERVICE) + ", " + std::to_string(1u << 3 | 1u << 6) + ", " +
                           std::to_string(1u << 6));
    servers->Send(183, std::to_string(VN_KIND_GUILD_CAPE) + ", 5000");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(4);
    ASSERT_EQ(InContext([&] { return FrHasProc(Page(0), VnGuildAddServiceProc); }), 1u);
    ASSERT_EQ(InContext([&] { return FrHasProc(Page(1), VnGuildTabardProc); }), 1u);

    ClickIn(Child(Tabs(), ~1));
    EXPECT_TRUE(FramesUntil([&] { return InContext([&] { return FrIsShown(Page(1)); }) != 0; }, 20));
    const HFrame cape = Page(1);
    const HFrame colour = Child(cape, VN_CAPE_COLOUR);
    const HFrame swatches = Child(colour, VN_CAPE_SWATCHES);
    const HFrame accept = Child(cape, VN_CAPE_ACCEPT);
    ASSERT_NE(swatches, 0u);
    EXPECT_EQ(InContext([&] { return FrIsEnabled(accept); }), 0u) << "the design is the guild's cape";
    // The swatches grow on a spring: frames until none moves, then the capture.
    Seconds(1.5f);
    {
        const std::array<int, 4> r = PixelRect(swatches);
        std::ostringstream job;
        job << Capture("cape-swatches") << " " << r[0] << " " << r[1] << " " << r[2] << " " << r[3] << " 2";
        const std::string out = RunPython("import runpy, sys\nsys.argv = ['cape_swatch_pixels.py']\n"
                                          "runpy.run_path('" KV_SOURCE_DIR "/Products/Kv/Windows/E2E/cape_swatch_pixels.py', "
                                          "run_name='__main__')\n",
                                          job.str());
        EXPECT_EQ(out, "ok\n") << out;
    }

    // The choices: the pattern target, swatch 5, the next pattern twice, an emblem cell in view.
    ClickIn(Child(colour, VN_CAPE_TARGET_PATTERN));
    ClickIn(Child(swatches, 5));
    const HFrame pattern = Child(cape, VN_CAPE_PATTERN);
    ClickIn(Child(pattern, VN_CAPE_RIGHT));
    ClickIn(Child(pattern, VN_CAPE_RIGHT));
    const HFrame strip = Child(Child(cape, VN_CAPE_EMBLEM_PICK), VN_CAPE_EMBLEMS_VIEW);
    const std::array<float, 4> view = Outer(strip);
    int32_t emblem = -1;
    for (int32_t e = 1; e < int32_t(VN_CAPE_EMBLEMS) && emblem < 0; ++e) {
        const HFrame cell = InContext([&] { return FrGetChildById(CtlViewGetContent(strip), e); });
        const std::array<float, 4> r = Outer(cell);
        if (r[0] >= view[0] + 2 && r[2] <= view[2] - 2 && r[1] >= view[1] && r[3] <= view[3]) emblem = e;
    }
    ASSERT_GE(emblem, 0) << "a whole emblem cell in the strip";
    ClickIn(InContext([&] { return FrGetChildById(CtlViewGetContent(strip), emblem); }));
    EXPECT_TRUE(FramesUntil([&] { return InContext([&] { return FrIsEnabled(accept); }) != 0; }, 20));
    // The cells in view show their tinted pictures, the chosen one under the selection frame.
    {
        std::ostringstream job;
        job << Capture("cape-emblems");
        for (int32_t e = 1; e < int32_t(VN_CAPE_EMBLEMS); ++e) {
            const HFrame cell = InContext([&] { return FrGetChildById(CtlViewGetContent(strip), e); });
            const std::array<float, 4> r = Outer(cell);
            if (r[0] < view[0] + 2 || r[2] > view[2] - 2 || r[1] < view[1] || r[3] > view[3]) continue;
            const std::array<int, 4> p = PixelRect(cell);
            job << "\n" << e << " " << ConstGetEmblemEntry(uint32_t(e)) << " " << (e == emblem ? 1 : 0) << " " << p[0]
                << " " << p[1] << " " << p[2] << " " << p[3];
        }
        const std::string out = RunPython("import runpy, sys\nsys.argv = ['cape_emblem_pixels.py']\n"
                                          "runpy.run_path('" KV_SOURCE_DIR "/Products/Kv/Windows/E2E/cape_emblem_pixels.py', "
                                          "run_name='__main__')\n",
                                          job.str());
        EXPECT_EQ(out, "ok\n") << out;
    }
    const std::string words = RunPython(R"(import sys
cape = [0x35, 0x7A, 0xC2, 4, 17, 60, 77]
target, swatch, rights, emblem = (int(x) for x in sys.stdin.read().split())
word = {0: 0, 1: 2, 2: 1}[target]
cape[word] = (swatch << 4) | (cape[word] & 15)
for _ in range(rights):
    cape[4] += 1
    if cape[4] == 32:
        cape[4], cape[3] = 0, (cape[3] + 1) % 9
cape[5] = emblem
print(', '.join(str(w) for w in cape), end='')
)",
                                        std::to_string(VN_CAPE_TARGET_PATTERN) + " 5 2 " + std::to_string(emblem));
    ASSERT_FALSE(words.empty());
    ClickIn(accept);
    servers->Expect(49, "5000, " + words);
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    // The services page: the owned service 6 cannot be bought; service 3 is.
    ClickIn(Child(Tabs(), ~0));
    EXPECT_TRUE(FramesUntil([&] { return InContext([&] { return FrIsShown(Page(0)); }) != 0; }, 20));
    const HFrame services = Page(0);
    const HFrame buy = Child(services, VN_GSVC_BUY);
    auto row = [&](uint32_t kind) {
        return InContext([&] {
            HFrame r = 0;
            FrSendMsg(CtlViewGetContent(FrGetChildById(services, VN_GSVC_LIST)), CTL_FRAMELIST_MSG_FRAME, kind, &r);
            return r;
        });
    };
    ASSERT_NE(row(6), 0u);
    ClickIn(row(6), 0.25f);
    EXPECT_TRUE(FramesUntil([&] { return InContext([&] { return FrIsEnabled(buy); }) == 0; }, 20)) << "owned";
    ClickIn(row(3), 0.25f);
    EXPECT_TRUE(FramesUntil([&] { return InContext([&] { return FrIsEnabled(buy); }) != 0; }, 20));
    ClickIn(buy);
    // The protocol gives request 45's second field one byte: the price's low byte travels.
    servers->Expect(45, "3, " + std::to_string(50000u & 0xFFu) + R"(, 0, "")");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
}

// A skill trainer offering four skills of the table (the third known: 207
// sets its bit), with 5 skill points and total 14 of 5 (the price 50 gold of
// the 1,000 held): the known entry is greyed, the cost line carries no
// warning colour (a numpy count of TxtCost's pixels). Input through the
// Host: a click on a new skill's entry and on "BtnAccept" send
// 52 {0x0A000000 | skill}; the server's learned-skill answer (208) greys
// that entry. With 0 skill points the cost line shows the point in the
// warning colour. A skill unlock vendor then: a profession button's click
// sends 52 {0x10000000 | p << 16}; the offer (204 and 213) and a click on
// its skill and on unlock send 52 {0x10000000 | skill}. Last, a
// customisation vendor of price 25: the plain customisable item's row and
// "BtnCustomize" send 67 {4, 25, {item}}.
TEST_F(WinVendorE2E, TheSkillTrainerUnlockerAndCustomisationSendTheirRequests)
{
    const std::vector<uint32_t> skills = [] {
        std::vector<uint32_t> out;
        constexpr uint32_t kPlainFlags = CONST_SKILL_FLAG_REPEAT | CONST_SKILL_FLAG_USE_LINKED | CONST_SKILL_FLAG_ELITE;
        // Skill 3's learned-skill broadcast is one the trainer leaves alone; skills
        // without an attribute or title fall in one group of the list.
        for (uint32_t s = VN_LEARN_SKILL_IGNORED + 1; s < CONST_SKILL_COUNT && out.size() < 4; ++s) {
            const ConstSkillRecord* const r = ConstGetSkill(s);
            if (r->linked == CONST_SKILL_NONE && (r->flags & kPlainFlags) == 0 && r->attribute == 46 && r->title == 48)
                out.push_back(s);
        }
        return out;
    }();
    ASSERT_EQ(skills.size(), 4u);
    // The skills' names and descriptions, which the list and its card show.
    const std::string strings = ::testing::TempDir() + "/win-vendor-skills.csv";
    {
        std::ofstream csv(strings);
        csv << "id,text\n";
        std::set<uint32_t> ids;
        for (const uint32_t s : skills)
            for (const uint32_t id : {ConstGetSkill(s)->name, ConstGetSkill(s)->desc, ConstGetSkill(s)->desc2})
                if (id != 0 && ids.insert(id).second) csv << id << ",Skill " << id << "\n";
    }
    Start(strings);
    ASSERT_FALSE(HasFailure());
    const auto totals = [&](uint32_t points, uint32_t all, uint32_t balance) {
        std::string words;
        for (uint32_t i = 0; i < 15; ++i)
            words += (i != 0 ? ", " : "") +
                     std::to_string(i == VN_LEARN_TOTAL_POINTS ? points : i == VN_LEARN_TOTAL_ALL ? all : i == 11 ? balance : 0);
        servers->Send(221, words);
    };
    totals(5, 5, 5000);
    std::vector<uint32_t> bits(skills[2] / 32 + 1, 0);
    bits[skills[2] / 32] |= 1u << (skills[2] % 32);
    std::string words;
    for (size_t i = 0; i < bits.size(); ++i) words += (i != 0 ? ", " : "") + std::to_string(bits[i]);
    servers->Send(207, std::to_string(bits.size()) + ", [" + words + "]");
    servers->Send(184, std::to_string(kMerchant + 3));
    servers->Send(120, "4, [" + std::to_string(skills[0]) + ", " + std::to_string(skills[1]) + ", " +
                           std::to_string(skills[2]) + ", " + std::to_string(skills[3] | 0x80000000u) + "]");
    servers->Send(191, "10");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(4);
    ASSERT_EQ(InContext([&] { return FrHasProc(Page(0), VnLearnSkillProc); }), 1u);
    const HFrame list = Child(Page(0), VN_LEARN_LIST);
    // The entry of a skill in the list (its child id is the skill).
    const auto entry = [&](uint32_t skill) {
        return InContext([&] {
            std::vector<HFrame> open = {list};
            while (!open.empty()) {
                const HFrame f = open.back();
                open.pop_back();
                if (FrHasProc(f, GmCtlSkListEntryProc) != 0 && FrGetChildId(f) == int32_t(skill)) return f;
                for (HFrame c = FrGetRelated(f, FR_REL_FIRST_CREATED, 0); c != 0; c = FrGetRelated(f, FR_REL_NEXT_CREATED, c))
                    open.push_back(c);
            }
            return HFrame(0);
        });
    };
    const auto selected = [&] {
        return InContext([&] {
            SkillListItem item = {0, 0};
            FrSendMsg(list, GMCTL_SKLIST_MSG_SELECTED, 0, &item);
            return item;
        });
    };
    for (const uint32_t s : skills) ASSERT_NE(entry(s), 0u) << s;
    const HFrame cost = Child(Page(0), VN_LEARN_COST), accept = Child(Page(0), VN_LEARN_ACCEPT);
    const std::string shot = Capture("trainer");
    EXPECT_EQ(ColourPixels(shot, cost, kMarkupWarning), 0) << "50 gold and 1 of 5 points";
    // The known skill: selected, it is greyed and cannot be learnt.
    ClickIn(entry(skills[2]), 0.5f);
    EXPECT_TRUE(FramesUntil([&] { return selected().skill == skills[2]; }, 20));
    EXPECT_EQ(selected().extra & VN_LEARN_EXTRA_KNOWN, VN_LEARN_EXTRA_KNOWN);
    EXPECT_EQ(InContext([&] { return FrIsEnabled(accept); }), 0u);
    ClickIn(entry(skills[1]), 0.5f);
    EXPECT_TRUE(FramesUntil([&] { return InContext([&] { return FrIsEnabled(accept); }) != 0; }, 20));
    ClickIn(accept);
    servers->Expect(52, std::to_string(VN_LEARN_REQUEST | skills[1]));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    servers->Send(208, std::to_string(skills[1]) + ", 1");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    ClickIn(entry(skills[1]), 0.5f);
    EXPECT_TRUE(FramesUntil([&] { return selected().skill == skills[1]; }, 20));
    EXPECT_EQ(selected().extra, VN_LEARN_EXTRA_KNOWN) << "learnt: greyed";
    EXPECT_EQ(InContext([&] { return FrIsEnabled(accept); }), 0u);
    // No skill point left: the point in the warning colour.
    totals(0, 5, 5000);
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(4);
    EXPECT_GE(ColourPixels(Capture("trainer-no-points"), cost, kMarkupWarning), 4);

    // The skill unlock vendor.
    servers->Send(184, std::to_string(kMerchant + 4));
    servers->Send(183, "16, 0");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(4);
    ASSERT_EQ(InContext([&] { return FrHasProc(Page(0), VnUnlockSkillProc); }), 1u);
    ClickIn(Child(Page(0), VN_USKILL_PROFESSION + 1));
    servers->Expect(52, std::to_string(VN_USKILL_REQUEST | (VnUnlockSkillProfession(1) << 16)));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    servers->Send(204, "1, [" + std::to_string(skills[3]) + "]");
    servers->Send(213, "16");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(4);
    const HFrame unlockList = Child(Page(0), VN_USKILL_LIST);
    const HFrame unlockEntry = InContext([&] {
        std::vector<HFrame> open = {unlockList};
        while (!open.empty()) {
            const HFrame f = open.back();
            open.pop_back();
            if (FrHasProc(f, GmCtlSkListEntryProc) != 0 && FrGetChildId(f) == int32_t(skills[3])) return f;
            for (HFrame c = FrGetRelated(f, FR_REL_FIRST_CREATED, 0); c != 0; c = FrGetRelated(f, FR_REL_NEXT_CREATED, c))
                open.push_back(c);
        }
        return HFrame(0);
    });
    ASSERT_NE(unlockEntry, 0u);
    ClickIn(unlockEntry, 0.5f);
    const HFrame unlock = Child(Page(0), VN_USKILL_BUTTON);
    EXPECT_TRUE(FramesUntil([&] { return InContext([&] { return FrIsEnabled(unlock); }) != 0; }, 20));
    ClickIn(unlock);
    servers->Expect(52, std::to_string(VN_USKILL_REQUEST | skills[3]));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    // The customisation of a plain customisable item (93 in the backpack).
    const std::string name = InContext([] { return JsonText(TextEncodeId(1234)); });
    servers->Send(343, "93, 5001, 0, 0, 0, 0, 0, " + std::to_string(VN_CUSTOMIZE_ITEM_FLAG) + ", 5, 10, 1, " + name + ", []");
    servers->Send(308, "1, 93, 10, 2");
    servers->Send(184, std::to_string(kMerchant + 5));
    servers->Send(183, "4, 25");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(4);
    ASSERT_EQ(InContext([&] { return FrHasProc(Page(0), VnCustomizeProc); }), 1u);
    const HFrame row = InContext([&] {
        HFrame r = 0;
        FrSendMsg(FrGetChildById(Page(0), VN_CUSTOMIZE_INVENTORY), VN_INVENTORY_MSG_ROW, 93, &r);
        return r;
    });
    ASSERT_NE(row, 0u);
    ClickIn(row, 0.25f);
    const HFrame customize = Child(Page(0), VN_CUSTOMIZE_BUTTON);
    EXPECT_TRUE(FramesUntil([&] { return InContext([&] { return FrIsEnabled(customize); }) != 0; }, 20));
    ClickIn(customize);
    servers->Expect(67, R"(4, 25, 1, "5d000000", 0, 0, "")");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
}

// A seeded stream of vendor open messages of every layout with random kinds,
// counts and ids, with refusals and successes among them.
TEST_F(WinVendorE2E, RandomVendorMessagesEndWithoutACrash)
{
    Start();
    ASSERT_FALSE(HasFailure());
    std::mt19937 random(0xC06);
    auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
    // A count and its list, as the messages' count and array fields.
    auto ids = [&](uint32_t n) {
        std::string list = std::to_string(n) + ", [";
        for (uint32_t i = 0; i < n; ++i) list += (i != 0 ? ", " : "") + std::to_string(pick(4) == 0 ? pick(100) : random());
        return list + "]";
    };
    for (int round = 0; round < 40; ++round) {
        if (pick(3) == 0) servers->Send(184, std::to_string(pick(40)));
        const uint32_t kind = pick(4) == 0 ? pick(256) : pick(18);
        switch (pick(8)) {
        case 0: servers->Send(183, std::to_string(kind) + ", " + std::to_string(random())); break;
        case 1:
            servers->Send(120, ids(1 + pick(16)));
            servers->Send(185, std::to_string(kind) + ", \"\"");
            break;
        case 2: servers->Send(187, std::to_string(kind) + ", " + std::to_string(random()) + ", " + ids(pick(17))); break;
        case 3: servers->Send(188, std::to_string(kind) + ", " + std::to_string(random()) + ", " + std::to_string(random())); break;
        case 4: servers->Send(189, std::to_string(kind) + ", " + std::to_string(pick(256))); break;
        case 5:
            servers->Send(120, ids(pick(17)));
            servers->Send(190, std::to_string(kind) + ", " + std::to_string(random()));
            break;
        case 6: servers->Send(186, std::to_string(kind) + ", " + std::to_string(pick(30))); break;
        default: servers->Send(192, std::to_string(kind)); break;
        }
        if (round % 8 == 7) {
            ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
            Frames(2);
        }
    }
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(4);
    EXPECT_NE(Window(), 0u) << "the last interaction's window stands";
}

} // namespace
