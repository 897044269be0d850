// The cinematic and gadget groups' stubs, driven through the registered game
// protocol: server bytes go into a keyed connection, the message layer parses
// them by the registered layouts, and the stub's call lands in the recording
// fakes (the gadget notice of code 256 in the character client's fake).
#include "Products/Kv/Game/Tests/ChCliFake.h"
#include "Products/Kv/Game/Tests/CliFakeLog.h"
#include "Products/Kv/Game/Tests/GameMsgTestSupport.h"

#include "Net/Msg/MsgTables.h"
#include "Net/Msg/Tests/MsgConnTestSupport.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using gamemsgtest::FromHex;
using gamemsgtest::Units;

// Every call the fakes recorded since the last clear.
std::vector<std::string> Calls()
{
    std::vector<std::string> calls = CliFakeCalls();
    for (const std::string& call : ChCliFakeCalls())
        calls.push_back(call);
    return calls;
}

void Clear()
{
    CliFakeClear();
    ChCliFakeClear();
}

std::vector<uint8_t> Piece(const std::u16string& text)
{
    std::vector<uint8_t> bytes;
    PutLe(bytes, 257, 2);
    PutText(bytes, text);
    return bytes;
}

std::vector<uint8_t> End(uint32_t value)
{
    std::vector<uint8_t> bytes;
    PutLe(bytes, 258, 2);
    PutLe(bytes, value, 4);
    return bytes;
}

// Every server code of both groups: the independent Python codec fills each
// field with distinct values and says which call the stub must make (code
// 257 none; 258 the text that 257 collected just before).
TEST(CiGdStubTest, EveryServerCodeHandsOverItsFields)
{
    std::istringstream lines(gamemsgtest::OracleCases("groupstub", "stub_cases", "1, 2, 3"));
    KeyedConn conn(MSG_PROTOCOL_GAME);
    ASSERT_TRUE(conn.keyed);
    conn.Deliver(End(0));
    std::set<uint32_t> seen;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        uint32_t code = 0;
        std::string hex, call;
        in >> code >> hex;
        std::getline(in >> std::ws, call);
        Clear();
        EXPECT_EQ(conn.Deliver(FromHex(hex)), 1u) << "code " << code;
        EXPECT_EQ(Calls(), call == "-" ? std::vector<std::string>{} : std::vector<std::string>{call}) << "code " << code;
        seen.insert(code);
    }
    EXPECT_EQ(seen, gamemsgtest::TableRecvCodes({"cinematic", "gadget"}));
}

// A gadget text in pieces: what code 258 hands over after a sequence of
// pieces (nullopt: an end message) on one connection.
TEST(CiGdStubTest, PiecesOfAGadgetTextAreJoinedUntilTheEnd)
{
    const std::u16string a121(121, u'a'), b121(121, u'b'), c10(10, u'c');
    const std::u16string wide = u"\u00e9\u4e2d\U0001F600";
    using Step = std::optional<std::u16string>;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"ab then cd", {u"ab", u"cd", std::nullopt}, {"GdCliMsg258(7,\"0061006200630064\")"}},
        {"end alone", {std::nullopt}, {"GdCliMsg258(7,null)"}},
        {"121, 121 and 10", {a121, b121, c10, std::nullopt}, {"GdCliMsg258(7," + Units(a121 + b121 + c10) + ")"}},
        {"second end", {u"x", std::nullopt, std::nullopt}, {"GdCliMsg258(7,\"0078\")", "GdCliMsg258(7,null)"}},
        {"empty piece", {u"", std::nullopt}, {"GdCliMsg258(7,\"\")"}},
        {"empty pieces around", {u"", u"ab", u"", std::nullopt}, {"GdCliMsg258(7,\"00610062\")"}},
        {"surrogates kept", {wide, wide, std::nullopt}, {"GdCliMsg258(7," + Units(wide + wide) + ")"}},
        {"a new text after an end", {u"old", std::nullopt, u"new", std::nullopt},
         {"GdCliMsg258(7,\"006f006c0064\")", "GdCliMsg258(7,\"006e00650077\")"}},
    };
    KeyedConn conn(MSG_PROTOCOL_GAME);
    ASSERT_TRUE(conn.keyed);
    for (const Case& c : cases) {
        conn.Deliver(End(0));
        Clear();
        for (const Step& step : c.steps)
            EXPECT_EQ(conn.Deliver(step ? Piece(*step) : End(7)), 1u) << c.name;
        EXPECT_EQ(Calls(), c.calls) << c.name;
    }
}

// A server that never ends its text cannot grow it without bound: pieces
// past 65535 characters are dropped, the text so far is kept and handed
// over, and the next text starts afresh.
TEST(CiGdStubTest, PendingGadgetTextIsBounded)
{
    KeyedConn conn(MSG_PROTOCOL_GAME);
    ASSERT_TRUE(conn.keyed);
    conn.Deliver(End(0));
    std::u16string expected;
    for (uint32_t k = 0; k < 560; ++k) {
        const std::u16string piece(121, char16_t(u'A' + k % 26));
        if (expected.size() + piece.size() + 1 <= 65536)
            expected += piece;
        ASSERT_EQ(conn.Deliver(Piece(piece)), 1u);
    }
    ASSERT_EQ(expected.size(), 541u * 121u);
    Clear();
    conn.Deliver(End(3));
    EXPECT_EQ(Calls(), std::vector<std::string>{"GdCliMsg258(3," + Units(expected) + ")"});
    Clear();
    conn.Deliver(Piece(u"z"));
    conn.Deliver(End(4));
    EXPECT_EQ(Calls(), std::vector<std::string>{"GdCliMsg258(4,\"007a\")"});
}

// Bad cinematic and gadget data fails the parse before any stub runs.
TEST(CiGdStubTest, BadDataReachesNoStub)
{
    std::vector<uint8_t> overData;
    PutLe(overData, 250, 2);
    PutLe(overData, 1025, 2);
    overData.resize(overData.size() + 1025, 0x5A);
    std::vector<uint8_t> longPiece = Piece(std::u16string(122, u'p'));
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"250 over 1024 bytes", overData},
        {"257 piece of 122 characters", longPiece},
        {"code 242 has no layout", {0xF2, 0x00}},
    };
    for (const auto& [name, wire] : cases) {
        KeyedConn conn(MSG_PROTOCOL_GAME);
        ASSERT_TRUE(conn.keyed);
        Clear();
        EXPECT_EQ(conn.Deliver(wire), 0u) << name;
        EXPECT_TRUE(Calls().empty()) << name;
        conn.Deliver(End(0));
    }
    // The piece that failed left no text behind.
    KeyedConn conn(MSG_PROTOCOL_GAME);
    Clear();
    conn.Deliver(End(9));
    EXPECT_EQ(Calls(), std::vector<std::string>{"GdCliMsg258(9,null)"});
}

} // namespace
