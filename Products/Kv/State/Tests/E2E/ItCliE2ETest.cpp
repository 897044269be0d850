// The item client end to end: game_server.py plays an inventory's life over
// a real game session and the item client's UI messages come out in the
// order the inventory and bag rules give; then the file notifications are
// enabled by the map client's message 412 and a registered file's download
// announces its value once.
#include "Products/Kv/State/Tests/E2E/StateE2E.h"
#include "Products/Kv/State/Tests/ItCliKit.h"

#include "Products/Kv/State/MsCliNeighbour.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ItemType.h"
#include "Products/Kv/Text/TextApi.h"

#include <cstdio>

namespace {

using Words = std::vector<uint32_t>;
using Msgs = std::vector<std::pair<uint32_t, Words>>;

class ItCliE2E : public StateE2E {
protected:
    void SetUp() override
    {
        g_itKit.Reset();
        StateE2E::SetUp();
    }

    // The item client's messages recorded so far, in order.
    Msgs Items() const
    {
        Msgs out;
        for (const auto& m : recorder.messages)
            if (m.id >= 0x100000e0u && m.id <= 0x10000109u)
                out.emplace_back(m.id, m.words);
        return out;
    }
};

} // namespace

TEST_F(ItCliE2E, AnInventorysLifeAndAFileDownload)
{
    uint32_t mainHand = 0;
    while (mainHand < ITEM_TYPE_COUNT && ItemTypeGetSlotKind(mainHand) != 0)
        ++mainHand;
    ASSERT_LT(mainHand, ITEM_TYPE_COUNT);
    ASSERT_TRUE(Enter());
    std::string name;
    Inside([&] { name = ItKitJsonText(TextEncodeId(1234)); });
    // Items: id, file id, type, model flags, model value, craft, craft
    // value, flags, appearance, then value, quantity, name, modifiers.
    auto item = [&](uint32_t id, uint32_t type) {
        Send(343, std::to_string(id) + ", 5000, " + std::to_string(type) + ", 0, 0, 0, 0, 0, 0, 10, 1, " + name +
                      ", [[" + std::to_string((630u << 20) | 3) + "]]");
    };

    Send(314, "1, 0");
    Send(309, "1, 1, 0, 10, 5, 0");  // main bag 0
    Send(309, "1, 2, 0, 20, 5, 0");  // equipment
    Send(309, "1, 4, 8, 30, 4, 0");  // storage bag 8
    item(7, mainHand);
    item(8, 0);
    item(9, 0);
    Send(308, "1, 7, 20, 0");   // into the main hand
    Send(308, "1, 8, 10, 2");
    Send(308, "1, 9, 10, 4");
    Send(317, "1, 1, 7, 0");    // weapon set 1
    Send(321, "1, 8, 30, 1");   // into storage
    Send(328, "1, 8, 9");       // swapped with item 9
    Send(310, "1, 500");
    Send(325, "1, 120");
    Send(339, "11, 8");         // item 8 exchanged for item 11
    Send(315, "1");
    ASSERT_TRUE(Barrier());

    const Msgs expected = {
        {UI_MSG_ITEM_BAG_ATTACHED, {1, 0, 0}},
        {UI_MSG_ITEM_EQUIPPED, {1, 7, 0, 1}},
        {UI_MSG_ITEM_SET_MASK, {1, 7, 1}},
        {UI_MSG_ITEM_SET_GIVEN, {1, 0}},
        {UI_MSG_ITEM_IN_SLOT, {1, 8, 0, 2}},
        {UI_MSG_ITEM_IN_SLOT, {1, 9, 0, 4}},
        {UI_MSG_ITEM_SET_MASK, {1, 7, 3}},
        {UI_MSG_ITEM_SET_GIVEN, {1, 1}},
        {UI_MSG_ITEM_LEFT_SLOT, {1, 8, 0, 2}},
        {UI_MSG_ITEM_IN_SLOT, {1, 8, 8, 1}},
        {UI_MSG_ITEM_LEFT_SLOT, {1, 8, 8, 1}},
        {UI_MSG_ITEM_LEFT_SLOT, {1, 9, 0, 4}},
        {UI_MSG_ITEM_IN_SLOT, {1, 8, 0, 4}},
        {UI_MSG_ITEM_IN_SLOT, {1, 9, 8, 1}},
        {UI_MSG_ITEM_GOLD, {1, 500}},
        {UI_MSG_ITEM_GOLD, {1, 380}},
        {UI_MSG_ITEM_LEFT_SLOT, {1, 8, 0, 4}},
        {UI_MSG_ITEM_EXCHANGE_OLD, {8}},
        {UI_MSG_ITEM_EXCHANGE_NEW, {11}},
    };
    EXPECT_EQ(Items(), expected);
    Inside([&] {
        const ItCliContext* ctx = ItCliCtx();
        ASSERT_NE(ctx, nullptr);
        EXPECT_TRUE(ctx->inventories.empty());
        EXPECT_EQ(ctx->own, nullptr);
    });

    // Before 412 a registration announces nothing; after it, one value.
    recorder.messages.clear();
    Send(305, "76, 6000");
    Send(412, "3");
    Send(305, "77, 6001");
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(g_itKit.callbacks.size(), 1u);
    Inside([] { ItKitCompleteDownloads(); });
    EXPECT_EQ(Items(), (Msgs{{UI_MSG_ITEM_FILES_LOADED, {77}}}));

    // The end of a game turns them off until the next 412.
    recorder.messages.clear();
    Inside([] { ItCliReset(); });
    Send(305, "78, 6002");
    ASSERT_TRUE(Barrier());
    Inside([] { ItKitCompleteDownloads(); });
    EXPECT_TRUE(Items().empty());
    Send(412, "3");
    Send(305, "79, 6003");
    ASSERT_TRUE(Barrier());
    Inside([] { ItKitCompleteDownloads(); });
    EXPECT_EQ(Items(), (Msgs{{UI_MSG_ITEM_FILES_LOADED, {79}}}));
    const auto transcript = Finish();
    for (const std::string& line : transcript)
        EXPECT_EQ(line.rfind("error", 0), std::string::npos) << line;
}
