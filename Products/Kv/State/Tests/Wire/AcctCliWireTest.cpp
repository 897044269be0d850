// The account client behind the real message layer: random, mutated and
// well-formed account messages parsed by the registered game protocol into
// its handlers in a context with the game-state slots. They must end
// without a crash, an assertion or a sanitizer report, and the upgrade table
// keeps its rule (every set bit has one entry, entries sorted, inside the pool).
#include "Products/Kv/Game/Tests/GameMsgTestSupport.h"
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/AcctCliInt.h"

#include "Base/rtl/Prop.h"
#include "Net/Msg/Tests/MsgConnTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using gamemsgtest::Wire;

// Runs after each step of a message sequence. Comparing neighbours with a strict less-than covers
// two rules at once: the entries rise by upgrade number, and no upgrade appears twice.
void CheckTable(const AcctCliUpgradeTable& table)
{
    for (size_t i = 0; i < table.entries.size(); ++i) {
        const AcctCliUpgradeEntry& e = table.entries[i];
        // The sum is formed in 64 bits, so a first and count that together pass 32 bits fail here
        // instead of wrapping to a small number. An entry may end exactly at the pool's size.
        EXPECT_LE(uint64_t(e.first) + e.count, table.values.size());
        EXPECT_TRUE(table.bits.Test(e.upgrade));
        if (i > 0) {
            EXPECT_LT(table.entries[i - 1].upgrade, e.upgrade);
        }
    }
    // The bit words stay trimmed: either there are none or the last one holds a set bit.
    EXPECT_TRUE(table.bits.words.empty() || table.bits.words.back() != 0);
}

TEST(AcctCliWireTest, RandomMutatedAndWellFormedAccountMessagesEndCleanly)
{
    PropContext* const previous = PropGetContext();
    // The new context must be current before AcctCliCtx is asked for the account state.
    PropContext* const context = PropCreate(0);
    PropSetContext(context);
    ASSERT_NE(AcctCliCtx(), nullptr);

    const std::set<uint32_t> codes = gamemsgtest::TableRecvCodes({"account"});
    ASSERT_EQ(codes.size(), 15u);
    // A fixed seed repeats the same draws on each run, so a failure can be reproduced.
    std::mt19937 random(20261214);
    // 389 and 390 lie on either side of the name limit checked below, and 65535 is the largest
    // value the 2-byte field holds.
    const uint32_t upgrades[] = {0, 1, 7, 200, 389, 390, 65535};
    auto pick = [&](const auto& values) { return values[random() % std::size(values)]; };
    uint32_t parsed = 0;
    // The account context is not reset here between rounds, so a later round starts from whatever
    // state the earlier one left.
    for (int round = 0; round < 6; ++round) {
        for (uint32_t code : codes) {
            for (int n = 0; n < 4; ++n) {
                Wire wire(code);
                const uint32_t size = random() % 300;
                for (uint32_t i = 0; i < size; ++i)
                    wire.Int(i < 6 && random() % 2 ? random() % 16 : random() % 256, 1);
                KeyedConn one(MSG_PROTOCOL_GAME);
                parsed += one.Deliver(wire.bytes);
            }
        }
        std::vector<Wire> life;
        for (int i = 0; i < 200; ++i) {
            // Up to 69 values, so the limit of 64 below is really reached: 69 drawn values are
            // sent as a count of 64 and 64 words.
            std::vector<uint32_t> values(random() % 70);
            for (uint32_t& v : values)
                v = uint32_t(random());
            Wire w(4);
            switch (random() % 10) {
            case 0:
            case 1: {
                w = Wire(14);
                w.Int(pick(upgrades), 2).Int(random() % 2, 1).Int(uint32_t(std::min<size_t>(values.size(), 64)), 1);
                for (size_t k = 0; k < values.size() && k < 64; ++k)
                    w.Word(values[k]);
                break;
            }
            case 2: {
                w = Wire(15);
                w.Int(pick(upgrades), 2).Int(uint32_t(std::min<size_t>(values.size(), 64)), 1);
                for (size_t k = 0; k < values.size() && k < 64; ++k)
                    w.Word(values[k]);
                break;
            }
            case 3: w = Wire(16); break;
            case 4: w = Wire(6); w.Int(pick(upgrades), 2); break;
            case 5: w = Wire(13); values.resize(std::min<size_t>(values.size(), 8)); w.Words(values); break;
            case 6: w = Wire(18); values.resize(std::min<size_t>(values.size(), 128)); w.Words(values); break;
            case 7: w = Wire(12); w.Int(random() % 256, 1).Int(random() % 256, 1).Word(1).Word(2).Int(random() % 2, 1); break;
            case 8: w = Wire(random() % 2 ? 5 : 7); w.Int(random() % 65536, random() % 2 ? 1 : 2); break;
            default: w = Wire(17); w.Int(random() % 65536, 2).Int(random() % 2, 1); break;
            }
            life.push_back(w);
        }
        KeyedConn conn(MSG_PROTOCOL_GAME);
        for (const Wire& w : life) {
            parsed += conn.Deliver(w.bytes);
            Wire mutated = w;
            // The flip starts after the 2-byte code, so the message keeps its kind. The size test
            // also avoids a modulo by zero for messages that are only a code, such as 16.
            if (mutated.bytes.size() > 2)
                mutated.bytes[2 + random() % (mutated.bytes.size() - 2)] ^= uint8_t(1u << (random() % 8));
            // The mutated copy gets its own connection, so one left half read cannot hold up the
            // sequence on conn. Its handlers still change the same account context.
            KeyedConn one(MSG_PROTOCOL_GAME);
            one.Deliver(mutated.bytes);
            CheckTable(AcctCliCtx()->upgrades);
        }
        // Every unlocked upgrade has a name.
        for (uint32_t u : upgrades) {
            // Both pointers start at null for each upgrade, so a name found for the one before
            // cannot count for this one.
            EncodedText name = nullptr, description = nullptr;
            AcctCliGetPvpUpgradeName(u, 1, &name, &description);
            EXPECT_EQ(name != nullptr, u < 390) << u;
        }
    }
    EXPECT_GT(parsed, 0u);
    EXPECT_EQ(AcctCliIsPvpUpgradeTableLoaded(), 1u);
    // The previous context becomes current again before this one is destroyed, so the current
    // context is never a destroyed one.
    PropSetContext(previous);
    PropDestroy(context);
}

} // namespace
