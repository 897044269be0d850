// The guild and trade clients behind the real message layer: random and
// mutated guild- and trade-group messages parsed by the registered game
// protocol reach the built handlers in a main context with the game-state
// slots, and must end without a crash, an assertion or a sanitizer report,
// with the tables within their caps.
#include "Products/Kv/Game/Tests/GameMsgTestSupport.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/TrdCliApi.h"

#include "Base/rtl/Prop.h"
#include "Net/Msg/Tests/MsgConnTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using gamemsgtest::Wire;

TEST(GuTrdCliWireTest, RandomAndMutatedGuildAndTradeMessagesEndCleanly)
{
    PropContext* const previous = PropGetContext();
    PropContext* const context = PropCreate(0);
    PropSetContext(context);
    ASSERT_NE(GuCliCtx(), nullptr);
    ASSERT_NE(TrdCliCtx(), nullptr);

    const std::set<uint32_t> codes = gamemsgtest::TableRecvCodes({"guild", "trade"});
    ASSERT_FALSE(codes.empty());
    std::mt19937 random(20261214);
    KeyedConn conn(MSG_PROTOCOL_GAME);
    ASSERT_TRUE(conn.keyed);
    uint32_t parsed = 0;
    for (int round = 0; round < 20; ++round) {
        for (uint32_t code : codes) {
            // Random payload bytes, biased to small values in the first bytes
            // so that counts, kinds, ranks and lengths are often in range.
            Wire wire(code);
            const uint32_t size = random() % 96;
            for (uint32_t i = 0; i < size; ++i)
                wire.Int(i < 12 && random() % 2 ? random() % 8 : random() % 256, 1);
            // A fresh connection each time: a message cut short would leave
            // the parser waiting for the rest.
            KeyedConn one(MSG_PROTOCOL_GAME);
            parsed += one.Deliver(wire.bytes);
            // The same message once more with one payload bit flipped (the
            // 2-byte code stays, so the message stays in its group).
            if (wire.bytes.size() > 2) {
                Wire flipped = wire;
                const size_t at = 2 + random() % (flipped.bytes.size() - 2);
                flipped.bytes[at] ^= uint8_t(1u << (random() % 8));
                KeyedConn two(MSG_PROTOCOL_GAME);
                parsed += two.Deliver(flipped.bytes);
            }
        }
    }
    EXPECT_GT(parsed, 0u);  // some random messages did parse and reach handlers
    const GuCliContext* const g = GuCliCtx();
    EXPECT_LE(g->mapGuilds.size(), 65536u);
    EXPECT_LE(g->events.size(), 65536u);
    EXPECT_LE(g->members.size(), 65537u);
    EXPECT_LE(g->invitations.size(), 65537u);
    EXPECT_LE(g->memberCount, 65536u);
    PropSetContext(previous);
    PropDestroy(context);
}

} // namespace
