// The item, mission and party groups' server messages, driven through the
// registered game protocol: server bytes go into a keyed connection, the
// message layer parses them by the registered layouts and the handler's
// record lands in the recording fake, where it is compared with the record
// the independent Python codec predicts.
#include "Products/Kv/Game/Tests/GameMsgTestSupport.h"
#include "Products/Kv/Game/Tests/ItMsPyFake.h"

#include "Net/Msg/MsgTables.h"
#include "Net/Msg/Tests/MsgConnTestSupport.h"
#include "Products/Kv/Game/GameMsg.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using gamemsgtest::FromHex;
using gamemsgtest::Wire;

// hex with ".." in place of every byte whose mask byte is 0, cut to the
// mask's length (the part of the record the message defines).
std::string Masked(const std::string& hex, const std::string& mask)
{
    std::string out;
    for (size_t k = 0; k + 1 < mask.size(); k += 2)
        out += mask.compare(k, 2, "00") == 0 ? ".." : (k + 1 < hex.size() ? hex.substr(k, 2) : "??");
    return out;
}

// Delivers bytes on a fresh keyed game connection; the calls they made.
std::vector<std::string> Deliver(const std::vector<uint8_t>& bytes, uint32_t* result)
{
    KeyedConn conn(MSG_PROTOCOL_GAME);
    EXPECT_TRUE(conn.keyed);
    ItMsPyFakeClear();
    *result = conn.Deliver(bytes);
    return ItMsPyFakeCalls();
}

// The handler registered for code in the game protocol.
MsgHandler RegisteredHandler(uint32_t code)
{
    MsgProtocol* protocol = MsgProtocolAcquire(MSG_PROTOCOL_GAME, MSG_SIDE_CLIENT, nullptr);
    EXPECT_NE(protocol, nullptr);
    if (protocol == nullptr)
        return nullptr;
    const MsgHandlerEntry* entry = MsgProtocolGetHandler(protocol, code);
    MsgHandler handler = entry != nullptr ? entry->handler : nullptr;
    MsgProtocolRelease(protocol);
    return handler;
}

std::set<uint32_t> Codes(uint32_t first, uint32_t last, std::set<uint32_t> gaps = {})
{
    std::set<uint32_t> out;
    for (uint32_t code = first; code <= last; ++code) {
        if (gaps.count(code) == 0)
            out.insert(code);
    }
    return out;
}

// Each group registers its stated codes, every one of them in protocol 0.
TEST(ItMsPyStubTest, GroupsRegisterTheirCodes)
{
    struct Case {
        const char* group;
        std::set<uint32_t> send;
        std::set<uint32_t> recv;
    };
    const Case cases[] = {
        {"item", Codes(94, 128, {111}), Codes(299, 355, {320})},
        {"mission", Codes(129, 143), Codes(356, 418)},
        {"party", Codes(145, 171), Codes(419, 470)},
    };
    MsgProtocol* protocol = MsgProtocolAcquire(MSG_PROTOCOL_GAME, MSG_SIDE_CLIENT, nullptr);
    ASSERT_NE(protocol, nullptr);
    for (const Case& c : cases) {
        const GameMsgGroup* group = GameMsgGroupFind(c.group);
        ASSERT_NE(group, nullptr) << c.group;
        std::set<uint32_t> send;
        for (uint32_t k = 0; k < group->sendCount; ++k) {
            send.insert(group->send[k].codes[0]);
            EXPECT_EQ(MsgProtocolGetDef(protocol, group->send[k].codes[0])->codes, group->send[k].codes) << c.group;
        }
        std::set<uint32_t> recv;
        for (uint32_t k = 0; k < group->recvCount; ++k) {
            recv.insert(group->recv[k].codes[0]);
            const MsgHandlerEntry* entry = MsgProtocolGetHandler(protocol, group->recv[k].codes[0]);
            if (entry == nullptr) {
                ADD_FAILURE() << c.group << " " << group->recv[k].codes[0] << " not registered";
                continue;
            }
            EXPECT_EQ(entry->codes, group->recv[k].codes) << c.group;
            EXPECT_EQ(entry->handler, group->recv[k].handler) << c.group;
        }
        EXPECT_EQ(send, c.send) << c.group;
        EXPECT_EQ(recv, c.recv) << c.group;
        EXPECT_EQ(group->sendCount, c.send.size()) << c.group;
        EXPECT_EQ(group->recvCount, c.recv.size()) << c.group;
    }
    MsgProtocolRelease(protocol);
}

// Every server code of the three groups: the Python codec fills the message
// with random valid values (counts, lengths and repetitions from 0 to their
// maximum) and predicts the handler record; the client parses the bytes and
// the named function must receive exactly that record, or, for the ignored
// codes, no function is called.
TEST(ItMsPyStubTest, EveryServerCodeReachesItsHandlerWithItsRecord)
{
    std::istringstream lines(gamemsgtest::OracleCases("itmspy", "cases", "1, 2, 3"));
    KeyedConn conn(MSG_PROTOCOL_GAME);
    ASSERT_TRUE(conn.keyed);
    std::set<uint32_t> seen;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        uint32_t code = 0;
        std::string wire, handler, record, mask;
        in >> code >> wire >> handler >> record >> mask;
        ItMsPyFakeClear();
        EXPECT_EQ(conn.Deliver(FromHex(wire)), 1u) << "code " << code;
        const std::vector<std::string>& calls = ItMsPyFakeCalls();
        if (handler == "-") {
            EXPECT_TRUE(calls.empty()) << "code " << code;
        } else {
            EXPECT_EQ(calls.size(), 1u) << "code " << code;
            const std::string call = calls.empty() ? std::string() : calls[0];
            const size_t space = call.find(' ');
            EXPECT_EQ(call.substr(0, space), handler) << "code " << code;
            EXPECT_EQ(Masked(call.substr(space + 1), mask), Masked(record, mask)) << "code " << code;
        }
        seen.insert(code);
    }
    std::set<uint32_t> expected = Codes(299, 470, {320});
    EXPECT_EQ(seen, expected);
}

// Codes 307 and 383 are accepted and call nothing; 397 and 453 are one
// function.
TEST(ItMsPyStubTest, IgnoredAndSharedHandlers)
{
    EXPECT_EQ(RegisteredHandler(307), &GameMsgIgnore);
    EXPECT_EQ(RegisteredHandler(383), &GameMsgIgnore);
    EXPECT_NE(RegisteredHandler(453), nullptr);
    EXPECT_EQ(RegisteredHandler(397), RegisteredHandler(453));
    EXPECT_NE(RegisteredHandler(397), &GameMsgIgnore);

    // Both codes' records reach the party handler, each with its own code.
    const std::u16string text = u"party \u00e9";
    for (const uint32_t code : {397u, 453u}) {
        uint32_t result = 0;
        const std::vector<std::string> calls = Deliver(Wire(code).Text(text).bytes, &result);
        EXPECT_EQ(result, 1u);
        ASSERT_EQ(calls.size(), 1u) << code;
        // The code, then the text slot: 7 units and the terminator.
        const std::string head = "PyCliMsg453 " + std::string(code == 397 ? "8d010000" : "c5010000") +
                                 "700061007200740079002000e9000000";
        EXPECT_EQ(calls[0].substr(0, head.size()), head) << code;
    }
}

// The groups' special lengths: repeat and list bounds, and a repeat group
// of no entries that ends its message at once.
TEST(ItMsPyStubTest, CountBoundsAndEmptyRepeat)
{
    // 343: the fields of 340, value, quantity, a text, then group<=64 of one u32.
    auto item343 = [](uint32_t entries) {
        Wire w(343);
        w.Int(1, 4).Int(2, 4).Int(3, 1).Int(4, 1).Int(5, 2).Int(6, 2).Int(7, 1).Int(8, 4).Int(9, 4);
        w.Int(10, 4).Int(11, 4).Text(u"name").Int(entries, 1);
        for (uint32_t k = 0; k < entries; ++k)
            w.Int(0xA0000000u + k, 4);
        return w.bytes;
    };
    // 345 and 352: u16, u32, list<=3 of u32.
    auto list3 = [](uint32_t code, uint32_t count) {
        return Wire(code).Int(1, 2).Int(2, 4).Int(count, 2).Zeros(4 * count).bytes;
    };
    auto manifest = [](uint32_t count) { return Wire(392).Int(count, 2).Zeros(count).bytes; };
    auto party456 = [](uint32_t values, uint32_t groups) {
        return Wire(456).Int(values, 2).Zeros(2 * values).Int(groups, 1).Zeros(12 * groups).bytes;
    };
    auto observed398 = [](uint32_t entries) {
        Wire w(398);
        w.Int(1, 4).Int(2, 2).Int(3, 2).Int(4, 1).Int(5, 1).Int(6, 1).Int(entries, 1);
        for (uint32_t k = 0; k < entries; ++k)
            w.Int(1, 1).Int(2, 1).Int(3, 1).Int(4, 1).Int(5, 1).Int(6, 1).Int(7, 1).Int(8, 2).Int(9, 1).Text(u"x");
        return w.bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> wire;
        uint32_t result;
        const char* handler;  // null: nothing is called
    };
    const Case cases[] = {
        {"343 repeat 64", item343(64), 1, "ItCliMsg343"},
        {"343 repeat 65", item343(65), 0, nullptr},
        {"345 list 3", list3(345, 3), 1, "ItCliMsg345"},
        {"345 list 4", list3(345, 4), 0, nullptr},
        {"352 list 4", list3(352, 4), 0, nullptr},
        {"392 1024 bytes", manifest(1024), 1, "MsCliMsg392"},
        {"392 1025 bytes", manifest(1025), 0, nullptr},
        {"398 repeat 2", observed398(2), 1, "MsCliMsg398"},
        {"398 repeat 3", observed398(3), 0, nullptr},
        {"456 16 and 16", party456(16, 16), 1, "PyCliMsg456"},
        {"456 17 values", party456(17, 0), 0, nullptr},
        {"456 17 groups", party456(0, 17), 0, nullptr},
    };
    for (const Case& c : cases) {
        uint32_t result = 2;
        const std::vector<std::string> calls = Deliver(c.wire, &result);
        EXPECT_EQ(result, c.result) << c.name;
        if (c.handler == nullptr) {
            EXPECT_TRUE(calls.empty()) << c.name;
        } else {
            ASSERT_EQ(calls.size(), 1u) << c.name;
            EXPECT_EQ(calls[0].substr(0, calls[0].find(' ')), c.handler) << c.name;
        }
    }

    // 400 with no entries is its code and one count byte: a message that
    // follows it in the same bytes is read from the next byte on.
    uint32_t result = 0;
    std::vector<uint8_t> bytes = Wire(400).Int(0, 1).bytes;
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x90, 0x01, 0x00}));
    const std::vector<uint8_t> next = Wire(356).Int(0x5A, 1).bytes;
    bytes.insert(bytes.end(), next.begin(), next.end());
    const std::vector<std::string> calls = Deliver(bytes, &result);
    EXPECT_EQ(result, 1u);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].substr(0, 28), "MsCliMsg400 9001000000000000");
    EXPECT_EQ(calls[1].substr(0, 28), "MsCliMsg356 640100005a000000");
}

} // namespace
