// The trade cart: drops of stacks through the quantity prompt, the slots'
// order as items come and go, the summary (read back through the
// independent encoder's dump), the frozen and read-only carts, the drops a
// slot takes, a slot's own drag and the broadcasts that keep the cart in
// step with the inventory (the item client's answers are recording fakes,
// GoldFakes.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/GameView/GmSplit.h"
#include "Products/Kv/GameView/GmTradeCart.h"
#include "Products/Kv/GameView/Tests/Gold/GoldFakes.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"

namespace {

// A framework message sent to a frame as the framework sends it.
uint32_t CartSend(HFrame frame, uint32_t id, uintptr_t arg, void* out)
{
    return FrSendFrameMsg(FrResolve(frame), id, arg, out);
}

// The cart's notifications as its parent (the trade window) gets them.
struct CartNote {
    uint32_t code;
    uint32_t item;
    uint32_t quantity;
    bool operator==(const CartNote&) const = default;
};
std::vector<CartNote> g_cartNotes;

uint32_t CartHostProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->code >= 6 && n->arg != 0) {
            const auto* words = reinterpret_cast<const uint32_t*>(n->arg);
            g_cartNotes.push_back({n->code, words[0], words[1]});
        }
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

void CartClick(HFrame button) { FrNotifyParent(button, CTL_BTN_CLICKED, 0, 0); }

class GmTradeCartTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        GoldFakeReset();
        g_cartNotes.clear();
        host = FrCreate(parent, FR_STYLE_FILL, 3, CartHostProc, 0, nullptr);
        Step();
    }
    HFrame Make(uint32_t style = 0x300)
    {
        cart = FrCreate(host, style, 8, GmTradeCartProc, 0, u"CartPlayer");
        const float pos[2] = {20, 20}, size[2] = {420, 120};
        FrSetPos(cart, pos, size);
        Step();
        return cart;
    }
    // An item lying in backpack bag 1 with a quantity.
    static void Item(uint32_t item, uint32_t quantity = 1)
    {
        GoldFake().items[item].quantity = quantity;
        GoldFake().items[item].heldIn = 1;
    }
    HFrame Slot(uint32_t i) const { return FrGetChildById(FrGetChildById(cart, GM_TRADE_CART_CHILD_SLOTS), int32_t(i)); }
    // The slots' {item, quantity}, up to the first empty one.
    std::vector<std::pair<uint32_t, uint32_t>> Slots() const
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t i = 0; i < GM_TRADE_CART_CAPACITY; ++i) {
            uint32_t item = 0, quantity = 0;
            FrSendMsg(Slot(i), 64, 0, &item);
            FrSendMsg(Slot(i), 65, 0, &quantity);
            if (item == 0) break;
            out.emplace_back(item, quantity);
        }
        return out;
    }
    uint32_t Add(uint32_t item, uint32_t quantity)
    {
        const uint32_t record[2] = {item, quantity};
        uint32_t added = 0;
        FrSendMsg(cart, GM_TRADE_CART_MSG_ADD, reinterpret_cast<uintptr_t>(record), &added);
        return added;
    }
    // Drag over slot i and drop there: the drag-over effect.
    uint32_t DropOn(uint32_t i, uint32_t kind, uint32_t item)
    {
        uint32_t effect = 0;
        FrDragRecord r{5, 5, kind, &item, reinterpret_cast<uintptr_t>(&effect), 0, 0};
        CartSend(Slot(i), FR_MSG_DRAG_OVER, reinterpret_cast<uintptr_t>(&r), nullptr);
        const uint32_t accepted = effect;
        CartSend(Slot(i), FR_MSG_DROP, reinterpret_cast<uintptr_t>(&r), nullptr);
        return accepted;
    }
    // A slot's drag ended with the acceptance its target gave.
    void DragEnded(uint32_t i, uint32_t acceptance)
    {
        uint32_t item = 0;
        FrDragRecord r{5, 500, GM_TRADE_CART_DRAG_KIND, &item, acceptance, 0, 0};
        CartSend(Slot(i), FR_MSG_DRAG_END, reinterpret_cast<uintptr_t>(&r), nullptr);
    }
    std::string Summary() const
    {
        TArray<char16_t> words;
        FrSendMsg(FrGetChildById(cart, GM_TRADE_CART_CHILD_SUMMARY), CTL_TEXTML_MSG_GET_TEXT, 0, &words);
        std::vector<uint16_t> w;
        for (uint32_t i = 0; i < words.Count() && words[i] != 0; ++i) w.push_back(uint16_t(words[i]));
        w.push_back(0);
        return HudTextDump({w}).at(0);
    }
    HFrame Prompt() const { return FrGetChildById(cart, GM_TRADE_CART_CHILD_PROMPT); }
    HFrame host = 0;
    HFrame cart = 0;
};

TEST_F(GmTradeCartTest, ADroppedStackAsksItsQuantityAndTheAnswerFillsTheNextSlot)
{
    Make();
    Item(11, 1);
    Item(12, 5);
    ASSERT_EQ(Add(11, 1), 1u);
    EXPECT_TRUE(g_cartNotes.empty()) << "message 64 tells the parent nothing";
    EXPECT_EQ(DropOn(3, GM_TRADE_CART_DROP_ITEM, 12), 3u);
    const HFrame prompt = Prompt();
    ASSERT_NE(prompt, 0u) << "a stack of 5 asks first";
    EXPECT_EQ(Slots().size(), 1u);
    // The prompt's texts: its OK button 1097, its question 1098.
    EXPECT_EQ(HudTextDump({GoldFake().captions[FrGetChildById(prompt, GM_ITEM_SPLIT_OK)]}).at(0), "id(1097)");
    const HFrame edit = FrGetChildById(prompt, GM_ITEM_SPLIT_EDIT);
    FrSendMsg(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(u"3"), nullptr);
    FrNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    CartClick(FrGetChildById(prompt, GM_ITEM_SPLIT_OK));
    Step();
    EXPECT_EQ(Prompt(), 0u);
    EXPECT_EQ(Slots(), (std::vector<std::pair<uint32_t, uint32_t>>{{11, 1}, {12, 3}})) << "the next slot, not slot 3";
    EXPECT_EQ(g_cartNotes, (std::vector<CartNote>{{GM_TRADE_CART_NOTIFY_ADDED, 12, 3}}));
    // A single item is added at once, with quantity 1.
    Item(13, 1);
    EXPECT_EQ(DropOn(0, GM_TRADE_CART_DROP_ITEM, 13), 3u);
    EXPECT_EQ(Prompt(), 0u);
    EXPECT_EQ(Slots().back(), (std::pair<uint32_t, uint32_t>{13, 1}));
    EXPECT_EQ(g_cartNotes.back(), (CartNote{GM_TRADE_CART_NOTIFY_ADDED, 13, 1}));
}

TEST_F(GmTradeCartTest, AnEighthItemIsRefused)
{
    Make();
    for (uint32_t i = 0; i < 7; ++i) {
        Item(20 + i);
        EXPECT_EQ(Add(20 + i, 1), 1u);
    }
    Item(27);
    EXPECT_EQ(Add(27, 1), 0u);
    EXPECT_EQ(Slots().size(), 7u);
    g_cartNotes.clear();
    DropOn(6, GM_TRADE_CART_DROP_ITEM, 27);
    EXPECT_EQ(Slots().size(), 7u);
    EXPECT_TRUE(g_cartNotes.empty()) << "a refused item is not told";
}

TEST_F(GmTradeCartTest, RemovingASlotMovesTheFollowingItemsForward)
{
    Make();
    for (uint32_t i = 1; i <= 4; ++i) {
        Item(30 + i, i);
        Add(30 + i, i);
    }
    // Slot 2 (the third) asks to be removed: a drag of it dropped on nothing.
    DragEnded(2, 5);
    EXPECT_EQ(Slots(), (std::vector<std::pair<uint32_t, uint32_t>>{{31, 1}, {32, 2}, {34, 4}}));
    EXPECT_EQ(g_cartNotes, (std::vector<CartNote>{{GM_TRADE_CART_NOTIFY_REMOVED, 33, 3}}));
    // Accepted by a target (dropped on a window that took it): nothing.
    DragEnded(0, 3);
    EXPECT_EQ(Slots().size(), 3u);
    // An alt click removes too.
    FrMouseRecord alt{0, 0, 5, 5, 1, 0, 0x1};
    CartSend(Slot(0), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&alt), nullptr);
    EXPECT_EQ(Slots(), (std::vector<std::pair<uint32_t, uint32_t>>{{32, 2}, {34, 4}}));
    // Emptying the cart tells each item, last first; dropping the last tells nothing.
    Item(35);
    Add(35, 1);
    FrSendMsg(cart, GM_TRADE_CART_MSG_DROP_LAST, 0, nullptr);
    EXPECT_EQ(Slots().size(), 2u);
    g_cartNotes.clear();
    FrSendMsg(cart, GM_TRADE_CART_MSG_EMPTY, 0, nullptr);
    EXPECT_TRUE(Slots().empty());
    EXPECT_EQ(g_cartNotes, (std::vector<CartNote>{{GM_TRADE_CART_NOTIFY_REMOVED, 34, 4},
                                                  {GM_TRADE_CART_NOTIFY_REMOVED, 32, 2}}));
}

TEST_F(GmTradeCartTest, AFrozenCartKeepsItsSlotsCountAndParentUnchanged)
{
    Make();
    for (uint32_t i = 1; i <= 3; ++i) {
        Item(40 + i);
        Add(40 + i, 1);
    }
    const std::string summary = Summary();
    FrSendMsg(cart, GM_TRADE_CART_MSG_FREEZE, 1, nullptr);
    DragEnded(1, 5);                                        // a drag off the cart
    const uint32_t gone[2] = {0, 42};
    HudBroadcast(0x100000EE, gone);                         // the item vanished
    FrMouseRecord alt{0, 0, 5, 5, 1, 0, 0x1};
    CartSend(Slot(2), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&alt), nullptr);   // sub-code 8
    FrSendMsg(cart, GM_TRADE_CART_MSG_EMPTY, 0, nullptr);
    EXPECT_EQ(Slots(), (std::vector<std::pair<uint32_t, uint32_t>>{{41, 1}, {42, 1}, {43, 1}}));
    EXPECT_TRUE(g_cartNotes.empty());
    EXPECT_EQ(Summary(), summary);
    // The count is unchanged too: four more fill the cart, an eighth is refused.
    for (uint32_t i = 4; i <= 8; ++i) Item(40 + i);
    for (uint32_t i = 4; i <= 7; ++i) EXPECT_EQ(Add(40 + i, 1), 1u) << i;
    EXPECT_EQ(Add(48, 1), 0u);
    // Thawed, the vanished item's slot goes.
    FrSendMsg(cart, GM_TRADE_CART_MSG_FREEZE, 0, nullptr);
    HudBroadcast(0x100000EE, gone);
    EXPECT_EQ(Slots().size(), 6u);
    EXPECT_EQ(Slots()[1].first, 43u);
    EXPECT_EQ(g_cartNotes, (std::vector<CartNote>{{GM_TRADE_CART_NOTIFY_REMOVED, 42, 1}}));
}

TEST_F(GmTradeCartTest, TheSummaryNamesTheItemsJoinedByAFullStop)
{
    Make();
    EXPECT_EQ(Summary(), "id(1)");
    Item(51, 1);
    Item(52, 4);
    Add(51, 1);
    Add(52, 4);
    EXPECT_EQ(Summary(), "id(1) + id(75295, text10=id(7051)) + id(8, str7=\". \") + id(7052)");
    // The names are asked with the slot's quantity and name flags 255.
    const std::vector<std::string>& calls = GoldFake().calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ItCliGetItemName 52 255 4"), calls.end());
}

// Which drops a slot takes: kinds 5 and 6 of items lying in bags 0-4,
// without item flag 0x100, a bag item (kind 6) only when it holds no bag,
// never an item already in the cart, never on a read-only cart.
TEST_F(GmTradeCartTest, ASlotTakesOnlyTradableItemsNotYetInTheCart)
{
    Make();
    Item(60);
    Item(61);
    GoldFake().items[61].heldIn = 5;              // a bag past 4 (storage)
    Item(62);
    GoldFake().items[62].heldIn = 16;             // in no bag (worn)
    Item(63);
    GoldFake().items[63].itemFlags = 0x100;
    Item(64);
    GoldFake().items[64].bagNumber = 2;           // a bag item providing bag 2
    Item(65);
    struct Case {
        uint32_t kind, item, effect;
    } cases[] = {
        {GM_TRADE_CART_DROP_ITEM, 60, 3}, {GM_TRADE_CART_DROP_BAG_ITEM, 65, 3}, {4, 60, 0}, {7, 60, 0},
        {GM_TRADE_CART_DROP_ITEM, 61, 0}, {GM_TRADE_CART_DROP_ITEM, 62, 0},     {GM_TRADE_CART_DROP_ITEM, 63, 0},
        {GM_TRADE_CART_DROP_BAG_ITEM, 64, 0}, {GM_TRADE_CART_DROP_ITEM, 64, 3}, {GM_TRADE_CART_DROP_ITEM, 99, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GmTradeCartAccepts(c.kind, c.item, false), c.effect != 0) << c.kind << " " << c.item;
        EXPECT_FALSE(GmTradeCartAccepts(c.kind, c.item, true)) << "read-only";
    }
    EXPECT_EQ(DropOn(0, GM_TRADE_CART_DROP_ITEM, 60), 3u);
    EXPECT_EQ(Slots().size(), 1u);
    EXPECT_EQ(DropOn(1, GM_TRADE_CART_DROP_ITEM, 60), 0u) << "already in the cart";
    EXPECT_EQ(Slots().size(), 1u);
    EXPECT_EQ(DropOn(1, GM_TRADE_CART_DROP_ITEM, 63), 0u);
    EXPECT_EQ(Slots().size(), 1u);
}

TEST_F(GmTradeCartTest, AReadOnlyCartRefusesDropsClicksAndDragsAndIsVeiled)
{
    Make(0x700);
    Item(70);
    Item(71);
    ASSERT_EQ(Add(70, 1), 1u) << "the partner's items come by message";
    EXPECT_EQ(DropOn(1, GM_TRADE_CART_DROP_ITEM, 71), 0u);
    EXPECT_EQ(Slots().size(), 1u);
    // A press does not start a drag; an alt click removes nothing.
    FrMouseRecord press{0, 0, 5, 5, 1, 1, 0};
    CartSend(Slot(0), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&press), nullptr);
    FrMouseRecord moved{0, 0, 15, 15, 1, 1, 0};
    CartSend(Slot(0), FR_MSG_MOUSE_MOVE, reinterpret_cast<uintptr_t>(&moved), nullptr);
    EXPECT_EQ(FrGetDragSource(), 0u);
    FrMouseRecord alt{0, 0, 5, 5, 1, 0, 0x1};
    CartSend(Slot(0), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&alt), nullptr);
    DragEnded(0, 5);
    EXPECT_EQ(Slots().size(), 1u);
    EXPECT_TRUE(g_cartNotes.empty());
    // The veil: a white quad at half opacity on layer 8.
    GrFakeCalls().clear();
    FrInvalidate(cart);
    Step();
    bool veiled = false;
    for (const GrFakeCall& c : GrFakeCallsOf("GrBuildSolidTextureEx"))
        veiled = veiled || (c.ids.size() > 1 && c.ids[1] == 0x80FFFFFFu);
    EXPECT_TRUE(veiled);
    // Made writable by message 68, the veil goes and drops are taken.
    FrSendMsg(cart, GM_TRADE_CART_MSG_READ_ONLY, 0, nullptr);
    GrFakeCalls().clear();
    Step();
    for (const GrFakeCall& c : GrFakeCallsOf("GrBuildSolidTextureEx"))
        EXPECT_NE(c.ids.size() > 1 ? c.ids[1] : 0u, 0x80FFFFFFu);
    EXPECT_EQ(DropOn(1, GM_TRADE_CART_DROP_ITEM, 71), 3u);
    EXPECT_EQ(Slots().size(), 2u);
}

TEST_F(GmTradeCartTest, ASlotDragStartsAtThreeUnitsWithKindSeven)
{
    Make();
    Item(80, 2);
    Add(80, 2);
    FrMouseRecord press{0, 0, 10, 10, 1, 1, 0};
    CartSend(Slot(0), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&press), nullptr);
    FrMouseRecord near{0, 0, 12, 12, 1, 1, 0};   // 2.8 units
    CartSend(Slot(0), FR_MSG_MOUSE_MOVE, reinterpret_cast<uintptr_t>(&near), nullptr);
    EXPECT_EQ(FrGetDragSource(), 0u);
    FrMouseRecord far{0, 0, 13, 10, 1, 1, 0};    // 3 units
    CartSend(Slot(0), FR_MSG_MOUSE_MOVE, reinterpret_cast<uintptr_t>(&far), nullptr);
    EXPECT_EQ(FrGetDragSource(), Slot(0));
    // The drag carries kind 7 and the item: another cart's slot refuses it.
    uint32_t effect = 0;
    uint32_t item = 80;
    FrDragRecord over{5, 5, GM_TRADE_CART_DRAG_KIND, &item, reinterpret_cast<uintptr_t>(&effect), 0, 0};
    CartSend(Slot(1), FR_MSG_DRAG_OVER, reinterpret_cast<uintptr_t>(&over), nullptr);
    EXPECT_EQ(effect, 0u);
    FrEndDrag();
    EXPECT_EQ(FrGetDragSource(), 0u);
    EXPECT_EQ(Slots().size(), 1u) << "a cancelled drag keeps the item";
    // An empty slot starts nothing.
    CartSend(Slot(3), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&press), nullptr);
    CartSend(Slot(3), FR_MSG_MOUSE_MOVE, reinterpret_cast<uintptr_t>(&far), nullptr);
    EXPECT_EQ(FrGetDragSource(), 0u);
}

TEST_F(GmTradeCartTest, TheCartFollowsTheInventorysBroadcasts)
{
    Make();
    Item(90);
    Item(91);
    Add(90, 1);
    Add(91, 1);
    const uint32_t changed = 90;
    HudBroadcast(0x10000103, changed);   // not placed: only redrawn
    EXPECT_EQ(Slots().size(), 2u);
    GoldFake().items[90].placed = true;
    HudBroadcast(0x10000170, changed);
    EXPECT_EQ(Slots(), (std::vector<std::pair<uint32_t, uint32_t>>{{91, 1}}));
    EXPECT_EQ(g_cartNotes, (std::vector<CartNote>{{GM_TRADE_CART_NOTIFY_REMOVED, 90, 1}}));
    const uint32_t gone[2] = {0, 91};
    HudBroadcast(0x100000EE, gone);
    EXPECT_TRUE(Slots().empty());
}

// The prompt answered after the cart turned read-only, and an item the item
// client no longer knows: refused and logged, nothing told.
TEST_F(GmTradeCartTest, LateAnswersAndUnknownItemsAreRefused)
{
    Make();
    Item(95, 5);
    DropOn(0, GM_TRADE_CART_DROP_ITEM, 95);
    const HFrame prompt = Prompt();
    ASSERT_NE(prompt, 0u);
    FrSendMsg(cart, GM_TRADE_CART_MSG_READ_ONLY, 1, nullptr);
    CartClick(FrGetChildById(prompt, GM_ITEM_SPLIT_OK));
    EXPECT_TRUE(Slots().empty());
    EXPECT_TRUE(g_cartNotes.empty());
    EXPECT_TRUE(HudLogged("read-only cart"));
    EXPECT_EQ(Add(96, 0), 0u);
    EXPECT_TRUE(HudLogged("is not known"));
    EXPECT_TRUE(Slots().empty());
}

} // namespace
