// The party client behind the real message layer: party-group messages
// with random values, lengths and counts, and well-formed ones that build, link and change
// parties with extreme numbers, parsed by the registered game protocol into
// the party client's handlers in a context with the game-state slots. They
// must end without a crash, an assertion or a sanitizer report, with the
// context's invariants kept.
#include "Products/Kv/Game/Tests/GameMsgTestSupport.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/PyCliInt.h"

#include "Base/rtl/Prop.h"
#include "Net/Msg/MsgTables.h"
#include "Net/Msg/Tests/MsgConnTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using gamemsgtest::Wire;

// A record is in an invitation list exactly when its link says so, and the
// busy count never goes below 0.
void CheckInvariants(const PyCliContext* ctx)
{
    ASSERT_GE(ctx->busy, 0);
    for (const PyCliParty* p : ctx->invitationsSent)
        ASSERT_EQ(p->link, PYCLI_LINK_SENT);
    for (const PyCliParty* p : ctx->invitationsReceived)
        ASSERT_EQ(p->link, PYCLI_LINK_RECEIVED);
    size_t linked = 0;
    for (const auto& p : ctx->parties)
        linked += p != nullptr && p->link != PYCLI_LINK_NONE;
    ASSERT_EQ(linked, ctx->invitationsSent.size() + ctx->invitationsReceived.size());
    ASSERT_LE(ctx->parties.size(), PYCLI_CAP_PARTY);
    ASSERT_LE(ctx->search.size(), 65536u);
    ASSERT_LE(ctx->formation.values.size(), 16u);
    ASSERT_LE(ctx->formation.groups.size(), 16u);
}

// A random value of size bytes: small (0-5) half of the time.
uint32_t RandomValue(std::mt19937& random, uint32_t size)
{
    const uint32_t mask = size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
    return random() % 2 ? random() % 6 : random() & mask;
}

// A count of at most maximum, now and then a little beyond it.
uint32_t RandomCount(std::mt19937& random, uint32_t maximum)
{
    return random() % 16 == 0 ? maximum + 1 + random() % 3 : random() % (maximum + 1);
}

// Appends fields [from, to) of a layout with random values.
void RandomFields(const MsgDef& layout, uint32_t from, uint32_t to, std::mt19937& random, Wire* wire)
{
    for (uint32_t f = from; f < to; ++f) {
        const MsgFieldCode code = layout.codes[f];
        const uint32_t size = MsgFieldCodeSize(code);
        switch (MsgFieldCodeType(code)) {
        case FieldInt:
        case FieldIntAlt: wire->Int(RandomValue(random, size), size); break;
        case FieldString: {
            std::u16string text(std::min<uint32_t>(RandomCount(random, size - 1), 200), u'a');
            for (char16_t& c : text)
                c = char16_t(random() % 3 == 0 ? random() & 0xFFFF : u'a' + random() % 26);
            wire->Text(text);
            break;
        }
        case FieldCount: {
            // A count and its array of elements of 1 << shift bytes.
            const uint32_t count = RandomCount(random, size);
            wire->Int(count, 2);
            for (uint32_t i = 0; i < (count << MsgFieldCodeShift(code)); ++i)
                wire->Int(random() & 0xFF, 1);
            ++f;  // the array
            break;
        }
        case FieldRepeat: {
            const uint32_t count = RandomCount(random, size);
            wire->Int(count, 1);
            for (uint32_t i = 0; i < count; ++i)
                RandomFields(layout, f + 1, to, random, wire);
            return;
        }
        default: ADD_FAILURE() << "a field type the party layouts do not use: " << code; return;
        }
    }
}

std::vector<uint8_t> RandomMessage(const MsgDef& layout, std::mt19937& random)
{
    Wire wire(layout.codes[0]);
    RandomFields(layout, 1, layout.length, random, &wire);
    return wire.bytes;
}

TEST(PyCliWireTest, RandomAndExtremePartyMessagesEndCleanly)
{
    PropContext* const previous = PropGetContext();
    PropContext* const context = PropCreate(0);
    PropSetContext(context);
    ASSERT_NE(PyCliCtx(), nullptr);

    const MsgTableGroup* group = MsgTablesFind("party");
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->recvCount, 52u);
    std::vector<MsgDef> layouts(group->recv, group->recv + group->recvCount);
    // Mission code 397 shares 453's handler and layout.
    const MsgTableGroup* mission = MsgTablesFind("mission");
    ASSERT_NE(mission, nullptr);
    layouts.push_back(*MsgTablesFindDef(mission->recv, mission->recvCount, 397));
    std::mt19937 random(20261214);
    uint32_t parsed = 0;
    for (int round = 0; round < 40; ++round) {
        for (const MsgDef& layout : layouts) {
            // Each message is built field by field with random values (small
            // ones often, so that party ids, indexes and counts name what
            // exists) and random lengths and counts (now and then beyond
            // their maximum), so it is one whole message or one the parser
            // refuses, never one followed by stray bytes of another.
            KeyedConn one(MSG_PROTOCOL_GAME);
            parsed += one.Deliver(RandomMessage(layout, random));
            CheckInvariants(PyCliCtx());
        }
    }
    EXPECT_GT(parsed, 0u);

    // Well-formed messages with extreme numbers, from an empty context: the
    // highest party id and search index, players and agents of 0xFFFF, the
    // largest battle index.
    PyCliResetOf(PyCliCtx());
    KeyedConn conn(MSG_PROTOCOL_GAME);
    ASSERT_TRUE(conn.keyed);
    const auto deliver = [&conn](const Wire& w) { EXPECT_EQ(conn.Deliver(w.bytes), 1u); };
    deliver(Wire(451).Int(0xFFFF, 2));
    deliver(Wire(444).Int(0xFFFF, 2).Int(0xFFFF, 2).Int(0xFF, 1));
    deliver(Wire(432).Int(0xFFFF, 2).Int(0xFFFF, 2).Text(u"Nineteen characters").Int(0xFF, 1).Int(0xFF, 1));
    deliver(Wire(435).Int(0xFFFF, 2).Int(0xFFFF, 2).Int(0xFFFF, 2).Int(0xFF, 1).Int(0xFF, 1));
    deliver(Wire(452).Int(0xFFFF, 2));
    deliver(Wire(419).Int(0xFFFF, 2).Int(0xFF, 1));
    deliver(Wire(437).Int(0xFFFF, 2));
    deliver(Wire(442).Int(0xFFFF, 2));
    deliver(Wire(459).Int(0xFFFF, 2).Int(0xFF, 1));
    deliver(Wire(420).Int(0xFF, 1).Int(0xFF, 1).Text(u"Entry").Int(0xFFFFFFFF, 4).Int(0xFF, 1).Int(0xFFFFFFFF, 4));
    deliver(Wire(424).Int(0xFF, 1));
    deliver(Wire(462).Int(0xFFFF, 2).Int(0xFFFF, 2).Int(1, 1).Int(2, 1).Int(3, 1).Int(4, 1).Int(5, 1)
                .Text(u"Message").Text(u"Name").Int(6, 1).Int(7, 1).Int(8, 1).Int(0xFFFFFFFF, 4));
    deliver(Wire(463).Int(0xFFFF, 2));
    deliver(Wire(460).Int(0xFFFF, 2).Int(0xFFFF, 2));
    deliver(Wire(464).Int(0xFFFF, 2));
    deliver(Wire(458).Int(0xFF, 1).Int(0xFF, 1).Text(u""));
    deliver(Wire(458).Int(0, 1).Int(0, 1).Text(u""));
    const PyCliContext* ctx = PyCliCtx();
    CheckInvariants(ctx);
    ASSERT_NE(ctx->own, nullptr);
    EXPECT_EQ(ctx->own->id, 0xFFFFu);
    EXPECT_EQ(PyCliGetOwnPartyIdOf(ctx), 0xFFFFu);
    EXPECT_EQ(std::u16string(PyCliGetPartyHenchman(0, 0)->name), u"Nineteen characters");
    EXPECT_EQ(PyCliGetPartyExtraCount(0), 0xFFu);
    EXPECT_EQ(PyCliGetBattleEntry(0xFF), nullptr);
    EXPECT_EQ(PyCliFindSearchEntry(0xFFFF), nullptr);
    EXPECT_EQ(ctx->busy, 0);
    // The character client's calls, real here: a mark and a minion of the
    // own party (the party id itself or 0).
    PyCliSetPlayerMark(0xFFFF, 12);
    ASSERT_NE(PyCliGetMarkedPlayer(0), nullptr);
    EXPECT_EQ(PyCliGetMarkedPlayer(0)->mark, 12u);
    PyCliAddMinion(0xFFFF, 40);
    PyCliAddMinion(0, 41);
    EXPECT_EQ(PyCliGetPartyMinionCount(0), 2u);
    PyCliRemoveMinion(0xFFFF, 40);
    EXPECT_EQ(PyCliGetPartyMinionCount(0), 1u);
    PropSetContext(previous);
    PropDestroy(context);
}

} // namespace
