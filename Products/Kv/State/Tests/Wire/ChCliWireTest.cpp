// The character client behind the real message layer: random and mutated
// character-group messages parsed by the registered game protocol reach the
// built handlers (and the placeholders of the rest) in a main context with
// the game-state slots, and must end without a crash, an assertion or a
// sanitizer report.
#include "Products/Kv/Game/Tests/GameMsgTestSupport.h"
#include "Products/Kv/State/ChCliContext.h"
#include "Products/Kv/State/ChCliInt.h"

#include "Base/rtl/Prop.h"
#include "Products/Kv/Shell/Pref.h"
#include "Net/Msg/Tests/MsgConnTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using gamemsgtest::Wire;

TEST(ChCliWireTest, RandomAndMutatedCharacterMessagesEndCleanly)
{
    // Message 169 hands the character's preference record to the store.
    PrefInitialize();
    PropContext* const previous = PropGetContext();
    PropContext* const context = PropCreate(0);
    PropSetContext(context);
    ASSERT_NE(ChCliGetContext(), nullptr);

    std::set<uint32_t> codes = gamemsgtest::TableRecvCodes({"character"});
    // Message 211 stores preferences, whose write timer needs the program's
    // event context; ChCliInfoTest covers it against a recording store.
    codes.erase(211);
    std::mt19937 random(20261214);
    KeyedConn conn(MSG_PROTOCOL_GAME);
    ASSERT_TRUE(conn.keyed);
    uint32_t parsed = 0;
    for (int round = 0; round < 12; ++round) {
        for (uint32_t code : codes) {
            // Random payload bytes, biased to small values in the first bytes
            // so that counts and lengths are often in range.
            Wire wire(code);
            const uint32_t size = random() % 80;
            for (uint32_t i = 0; i < size; ++i)
                wire.Int(i < 8 && random() % 2 ? random() % 16 : random() % 256, 1);
            // A fresh connection each time: a message cut short would leave
            // the parser waiting for the rest.
            KeyedConn one(MSG_PROTOCOL_GAME);
            parsed += one.Deliver(wire.bytes);
        }
        // Well-formed messages with extreme numbers.
        for (uint32_t value : {0u, 1u, 65535u, 65536u, 0x0fffffffu, 0x10000000u, 0xffffffffu}) {
            conn.Deliver(Wire(76).Word(value).Text(u"Name").bytes);
            conn.Deliver(Wire(78).Word(value).bytes);
            conn.Deliver(Wire(74).Word(value).Word(1).Word(2).Word(3).Word(4).Word(5).Int(6, 1).Int(7, 1)
                             .Text(u"Npc").bytes);
            conn.Deliver(Wire(143).Word(value).Text(u"Pet").bytes);
            conn.Deliver(Wire(158).Word(value).Word(value).Word(1).bytes);
            conn.Deliver(Wire(50).Word(value).bytes);
            conn.Deliver(Wire(99).Word(value).Word(value).Word(value).bytes);
            conn.Deliver(Wire(145).Word(value).Word(value).Word(0x7fc00000).bytes);  // a NaN rate
            conn.Deliver(Wire(228).Word(value).Word(value).bytes);
            conn.Deliver(Wire(162).Word(value).Word(value).bytes);
            conn.Deliver(Wire(165).Int(value & 0xffff, 2).Int((value >> 1) & 0xffff, 2).bytes);
            conn.Deliver(Wire(236).Word(value).bytes);
            conn.Deliver(Wire(144).Word(value).Word(value).bytes);
            conn.Deliver(Wire(171).Word(value).Int(value & 0xff, 1).Int(value >> 24, 1).Int(1, 1).bytes);
            conn.Deliver(Wire(170).Word(value).Word(value).bytes);
            conn.Deliver(Wire(159).bytes);
            // Attributes and buffs.
            conn.Deliver(Wire(44).Word(value).Int(value & 0xff, 1).Int(1, 1).bytes);
            conn.Deliver(Wire(48).Word(value).Int(value & 0xff, 1).Int(0xff, 1).Int(value & 0xff, 1).bytes);
            conn.Deliver(Wire(47).Word(value).Int(3, 2).Word(value).Word(value).Word(value).bytes);
            conn.Deliver(Wire(45).Word(value).Int(0xff, 1).bytes);
            conn.Deliver(Wire(43).Word(value).Word(value).bytes);
            conn.Deliver(Wire(53).Word(value).Word(value).Int(value & 0xffff, 2).Word(value).Word(value).bytes);
            conn.Deliver(Wire(54).Word(value).Int(value & 0xffff, 2).Word(value).Word(value + 1).Word(value).bytes);
            conn.Deliver(Wire(55).Word(value).Word(value).Word(value).Word(value).bytes);
            conn.Deliver(Wire(56).Word(value).Word(value).bytes);
            // Skills.
            conn.Deliver(Wire(206).Word(value).Int(2, 2).Word(value).Word(7).Int(2, 2).Word(value).Word(0)
                             .Int(1, 1).bytes);
            conn.Deliver(Wire(205).Word(value).Int(value & 0xff, 1).Int(value & 0xffff, 2).Word(value).bytes);
            conn.Deliver(Wire(88).Word(value).Int(value & 0xff, 1).Int(1, 1).bytes);
            conn.Deliver(Wire(89).Word(value).Int(value & 0xff, 1).bytes);
            conn.Deliver(Wire(92).Word(value).Int(value & 0xffff, 2).Word(value).bytes);
            conn.Deliver(Wire(195).Word(value).Word(value).bytes);
            conn.Deliver(Wire(197).Word(value).Int(value & 0xffff, 2).Word(value).Word(value).bytes);
            conn.Deliver(Wire(198).Word(value).Int(value & 0xffff, 2).Word(value).bytes);
            conn.Deliver(Wire(216).Word(value).Int(value & 0xffff, 2).Word(value).bytes);
            conn.Deliver(Wire(214).Word(value).Int(value & 0xffff, 2).Word(value).bytes);
            conn.Deliver(Wire(217).Word(value).Int(value & 0xffff, 2).Word(value).Word(value).bytes);
            conn.Deliver(Wire(220).Word(value).Int(value & 0xffff, 2).Word(value).Word(value).Word(value).bytes);
            conn.Deliver(Wire(207).Int(2, 2).Word(value).Word(value).bytes);
            conn.Deliver(Wire(208).Int(value & 0xffff, 2).Word(value).bytes);
            conn.Deliver(Wire(202).Int(value & 0xffff, 2).Int((value >> 1) & 0xffff, 2).Word(value).bytes);
            conn.Deliver(Wire(210).Int(value & 0xffff, 2).bytes);
            // Quests, markers, the map mask and the location tags.
            conn.Deliver(Wire(61).Word(value).Float(1).Float(2).Int(value & 0xffff, 2).Int(3, 2).Word(value)
                             .Text(u"a").Text(u"b").Text(u"c").Int(1, 2).bytes);
            conn.Deliver(Wire(62).Word(value).bytes);
            conn.Deliver(Wire(72).Word(value).Text(u"t").bytes);
            conn.Deliver(Wire(127).Word(value).Word(value).Word(value).bytes);
            conn.Deliver(Wire(127).Word(value & ~31u).Word(value & 0x3fff).Word(value & 0xff).bytes);
            conn.Deliver(Wire(126).Words({value, value, value}).bytes);
            conn.Deliver(Wire(128).Word(value).Word(value).bytes);
            conn.Deliver(Wire(129).Word(value).Float(1).Float(2).Int(1, 2).Int(1, 1).Word(value).Word(value)
                             .Text(u"m").bytes);
            conn.Deliver(Wire(130).Word(value).bytes);
            conn.Deliver(Wire(137).Int(value & 0xffff, 2).Word(value).bytes);
            conn.Deliver(Wire(141).Int(value & 0xffff, 2).Int(1, 1).bytes);
            conn.Deliver(Wire(239).Int(value & 0xffff, 2).Word(value).Word(value).bytes);
            conn.Deliver(Wire(94).Word(value).bytes);
            // Agent values, texts, lists and dialogs.
            conn.Deliver(Wire(148).Word(value % 70).Word(value).Word(value).Word(value).bytes);
            conn.Deliver(Wire(151).Word(value % 70).Word(value).Word(value).Word(value).bytes);
            conn.Deliver(Wire(152).Word(value).Float(1).Float(2).Int(1, 2).Word(1).Word(2).Word(3).Int(0, 1).bytes);
            conn.Deliver(Wire(81).Text(u"\x7777\x1234").bytes);
            conn.Deliver(Wire(82).Int(value & 0xffff, 2).Int(1, 1).bytes);
            conn.Deliver(Wire(116).Text(u"abc").bytes);
            conn.Deliver(Wire(117).Word(value).bytes);
            conn.Deliver(Wire(120).Words({value, value}).bytes);
            conn.Deliver(Wire(185).Int(1, 1).Text(u"x").bytes);
            conn.Deliver(Wire(191).Int(10, 1).bytes);
            conn.Deliver(Wire(122).Int(1, 1).bytes);
            conn.Deliver(Wire(110).Word(value).Text(u"t").Word(value).Word(value).Word(value).bytes);
            conn.Deliver(Wire(156).Float(1).Float(2).Int(value & 0xffff, 2).Word(value).bytes);
            // The text channel's server message (slots 0-15 hold nothing here).
            conn.Deliver(Wire(252).Word(value).bytes);
            // Info, totals, titles and notices.
            conn.Deliver(Wire(226).Word(value).Word(value).bytes);
            conn.Deliver(Wire(234).Word(value).Word(1).Word(2).Word(3).Word(4).Word(5).Word(6).Word(7).Word(8)
                             .Text(u"a").Text(u"b").bytes);
            conn.Deliver(Wire(233).Word(value).Word(value).bytes);
            conn.Deliver(Wire(231).Word(value).Word(1).Word(2).Text(u"t").bytes);
            conn.Deliver(Wire(118).Word(value).Int(value & 0xffff, 2).bytes);
            conn.Deliver(Wire(37).Text(u"n").Word(1).Word(2).Word(3).Word(4).Word(5).Word(6).bytes);
        }
        ChCliContextReset();
    }
    EXPECT_GT(parsed, 0u);  // some random messages did parse and reach handlers
    // The caps held: no table grew beyond them.
    const ChCliContext* const c = ChCliGetContext();
    EXPECT_LE(c->players.size(), 65536u);
    EXPECT_LE(c->agentChars.size(), 65536u);
    PropSetContext(previous);
    PropDestroy(context);
}

} // namespace
