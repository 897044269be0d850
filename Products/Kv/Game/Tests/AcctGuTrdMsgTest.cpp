// The account, guild and trade groups, whose handlers are the modules'
// functions registered directly, and the requests of the guild, trade and
// cinematic groups. Received bytes go through the registered game protocol
// into the recording fakes, which print the handler record they were given;
// the independent Python codec (Net/Msg/Tests/msgcodec.py) says which record
// the message layer must hand over and decodes what the builders send.
#include "Products/Kv/Game/CiMsg.h"
#include "Products/Kv/Game/GameMsg.h"
#include "Products/Kv/Game/GuMsg.h"
#include "Products/Kv/Game/TrdMsg.h"
#include "Products/Kv/Game/Tests/CliFakeLog.h"
#include "Products/Kv/Game/Tests/GameMsgTestSupport.h"

#include "Net/Msg/MsgTables.h"
#include "Net/Msg/Tests/MsgConnTestSupport.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using gamemsgtest::FromHex;
using gamemsgtest::Hex;
using gamemsgtest::Sent;

// The module function that receives code directly.
std::string HandlerName(uint32_t code)
{
    const char* prefix = code <= 18 ? "AcctCliMsg" : code <= 298 ? "GuCliMsg" : "TrdCliMsg";
    return prefix + std::to_string(code);
}

// Each group registers its tables in protocol 0 with the stated counts, and
// every receive code of protocol 0 in its range is the group's entry.
TEST(AcctGuTrdMsgTest, GroupsRegisterTheirTables)
{
    struct Case {
        const char* name;
        uint32_t send;
        uint32_t recv;
        uint32_t firstRecv;
        uint32_t lastRecv;
    };
    const Case cases[] = {
        {"account", 0, 15, 4, 18}, {"cinematic", 1, 8, 244, 251}, {"gadget", 0, 15, 253, 267},
        {"guild", 13, 31, 268, 298}, {"trade", 8, 10, 471, 480},
    };
    uint32_t largest = 0;
    MsgProtocol* protocol = MsgProtocolAcquire(MSG_PROTOCOL_GAME, MSG_SIDE_CLIENT, &largest);
    ASSERT_NE(protocol, nullptr);
    for (const Case& c : cases) {
        const GameMsgGroup* group = GameMsgGroupFind(c.name);
        ASSERT_NE(group, nullptr) << c.name;
        EXPECT_EQ(group->sendCount, c.send) << c.name;
        EXPECT_EQ(group->recvCount, c.recv) << c.name;
        EXPECT_EQ(group->send == nullptr, c.send == 0) << c.name;
        for (uint32_t code = c.firstRecv; code <= c.lastRecv; ++code) {
            const MsgHandlerEntry* entry = MsgProtocolGetHandler(protocol, code);
            ASSERT_NE(entry, nullptr) << c.name << " " << code;
            bool found = false;
            for (uint32_t k = 0; k < group->recvCount; ++k)
                found = found || (group->recv[k].codes == entry->codes && group->recv[k].handler == entry->handler);
            EXPECT_TRUE(found) << c.name << " " << code;
        }
        for (uint32_t k = 0; k < group->sendCount; ++k)
            EXPECT_EQ(MsgProtocolGetDef(protocol, group->send[k].codes[0])->codes, group->send[k].codes) << c.name;
    }
    MsgProtocolRelease(protocol);
}

// Every server code of the three groups with random values (counts and
// repeats from 0 to their maximum): the handler gets exactly the record the
// codec builds from the decoded message, in every defined byte.
TEST(AcctGuTrdMsgTest, EveryServerCodeHandsOverItsRecord)
{
    std::istringstream lines(gamemsgtest::OracleCases("groupstub", "direct_cases", "1, 2, 3, 4"));
    KeyedConn conn(MSG_PROTOCOL_GAME);
    ASSERT_TRUE(conn.keyed);
    std::set<uint32_t> seen;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        uint32_t code = 0;
        std::string wire, record, mask;
        in >> code >> wire >> record >> mask;
        CliFakeClear();
        EXPECT_EQ(conn.Deliver(FromHex(wire)), 1u) << "code " << code;
        ASSERT_EQ(CliFakeCalls().size(), 1u) << "code " << code;
        const std::string& call = CliFakeCalls()[0];
        const std::string name = HandlerName(code) + " ";
        ASSERT_EQ(call.substr(0, name.size()), name) << call;
        const std::vector<uint8_t> got = FromHex(call.substr(name.size()));
        const std::vector<uint8_t> want = FromHex(record), defined = FromHex(mask);
        ASSERT_EQ(got.size(), want.size()) << "code " << code;
        for (size_t k = 0; k < want.size(); ++k) {
            if (defined[k] != 0) {
                EXPECT_EQ(got[k], want[k]) << "code " << code << " byte " << k;
            }
        }
        seen.insert(code);
    }
    EXPECT_EQ(seen, gamemsgtest::TableRecvCodes({"account", "guild", "trade"}));
}

// Edges of the account and guild layouts, with the record written out: a
// message without fields, a bare blob, an empty and a full Repeat.
TEST(AcctGuTrdMsgTest, EdgesOfTheLayouts)
{
    std::vector<uint8_t> blob;
    PutLe(blob, 269, 2);
    for (uint32_t k = 0; k < 16; ++k)
        blob.push_back(uint8_t(0xF0 + k));
    std::vector<uint8_t> empty14;
    PutLe(empty14, 14, 2);
    PutLe(empty14, 0xBEEF, 2);
    PutLe(empty14, 7, 1);
    PutLe(empty14, 0, 1);
    std::vector<uint8_t> full15;
    PutLe(full15, 15, 2);
    PutLe(full15, 2, 2);
    PutLe(full15, 64, 1);
    std::string entries;
    for (uint32_t k = 0; k < 64; ++k) {
        PutLe(full15, 1000 + k, 4);
        char hex[9];
        std::snprintf(hex, sizeof hex, "%02x%02x0000", (1000 + k) & 0xFF, (1000 + k) >> 8);
        entries += hex;
    }
    const std::vector<std::pair<std::vector<uint8_t>, std::string>> cases = {
        {{16, 0}, "AcctCliMsg16 10000000"},
        {blob, "GuCliMsg269 0d010000f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"},
        {empty14, "AcctCliMsg14 0e000000efbe00000700000000000000"},
        {full15, "AcctCliMsg15 0f00000002000000" "40000000" + entries},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        KeyedConn conn(MSG_PROTOCOL_GAME);
        ASSERT_TRUE(conn.keyed);
        CliFakeClear();
        EXPECT_EQ(conn.Deliver(cases[k].first), 1u) << cases[k].second;
        EXPECT_EQ(CliFakeCalls(), std::vector<std::string>{cases[k].second});
    }
}

// Counts above a layout's maxima fail the parse before any handler runs.
TEST(AcctGuTrdMsgTest, OverlongCountsFailTheParse)
{
    // Codes 14 and 15 end in a Repeat of one 32-bit value.
    auto repeat = [](uint32_t code, uint32_t count) {
        std::vector<uint8_t> bytes;
        PutLe(bytes, code, 2);
        PutLe(bytes, 1, 2);
        if (code == 14)
            PutLe(bytes, 1, 1);
        PutLe(bytes, count, 1);
        for (uint32_t k = 0; k < count; ++k)
            PutLe(bytes, k, 4);
        return bytes;
    };
    auto array = [](uint32_t code, uint32_t count) {
        std::vector<uint8_t> bytes;
        PutLe(bytes, code, 2);
        PutLe(bytes, count, 2);
        for (uint32_t k = 0; k < count; ++k)
            PutLe(bytes, k, 4);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> wire;
        uint32_t result;
    };
    const std::vector<Case> cases = {
        {"14 repeat 64", repeat(14, 64), 1}, {"14 repeat 65", repeat(14, 65), 0},
        {"15 repeat 64", repeat(15, 64), 1}, {"15 repeat 65", repeat(15, 65), 0},
        {"13 count 8", array(13, 8), 1},     {"13 count 9", array(13, 9), 0},
        {"18 count 128", array(18, 128), 1}, {"18 count 129", array(18, 129), 0},
    };
    for (const Case& c : cases) {
        KeyedConn conn(MSG_PROTOCOL_GAME);
        ASSERT_TRUE(conn.keyed);
        CliFakeClear();
        EXPECT_EQ(conn.Deliver(c.wire), c.result) << c.name;
        EXPECT_EQ(CliFakeCalls().size(), c.result) << c.name;
    }
}

// The oracle of msgshow.py: "name hex" lines of sent messages decoded as
// "name code fields..." (texts quoted, blobs in hex), or an error.
const std::string kOracle = gamemsgtest::ShowOracle();

// Every request of the three groups, decoded by the codec: fields in layout
// order, narrow Int fields their low bytes, texts truncated to the maximum
// less one and terminated.
TEST(AcctGuTrdMsgTest, RequestsSendTheirFields)
{
    const uint8_t blob[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xFF};
    const std::u16string name20(20, u'n'), text256(300, u't');
    struct Case {
        std::function<void()> call;
        std::string decoded;
    };
    const std::vector<Case> cases = {
        {[] { CiMsgSend92(); }, "92"},
        {[] { TrdMsgSend172(0xA1B2C3D4u); }, "172 2712847316"},
        {[] { TrdMsgSend173(); }, "173"},
        {[] { TrdMsgSend174(7, 0x1FF); }, "174 7 255"},
        {[] { TrdMsgSend175(9); }, "175 9"},
        {[] { TrdMsgSend176(); }, "176"},
        {[] { TrdMsgSend177(10, 0x301); }, "177 10 1"},
        {[] { TrdMsgSend178(); }, "178"},
        {[] { TrdMsgSend179(); }, "179"},
        {[] { GuMsgSend180(1, u"Guild"); }, "180 1 \"Guild\""},
        {[&] { GuMsgSend181(2, name20.c_str()); }, "181 2 \"" + std::string(19, 'n') + "\""},
        {[] { GuMsgSend182(3, u"Tag", 0x102); }, "182 3 \"Tag\" 2"},
        {[&] { GuMsgSend183(4, blob, 5); }, "183 4 0102030405060708090a0b0c0d0e0fff 5"},
        {[&] { GuMsgSend184(6, blob, 0xFF); }, "184 6 0102030405060708090a0b0c0d0e0fff 255"},
        {[] { GuMsgSend185(7, nullptr); }, "185 7 \"\""},
        {[] { GuMsgSend186(8, 0x12345); }, "186 8 9029"},
        {[] { GuMsgSend187(9, u""); }, "187 9 \"\""},
        {[] { GuMsgSend189(10); }, "189 10"},
        {[] { GuMsgSend190(11, u"x"); }, "190 11 \"x\""},
        {[&] { GuMsgSend191(12, text256.c_str()); }, "191 12 \"" + std::string(255, 't') + "\""},
        {[] { GuMsgSend192(13, 14, u"Motto"); }, "192 13 14 \"Motto\""},
    };
    std::string input;
    for (size_t k = 0; k < cases.size(); ++k)
        input += "c" + std::to_string(k) + " " + Hex(Sent(cases[k].call)) + "\n";
    std::istringstream lines(KvRunPython(kOracle, input));
    std::string line;
    for (size_t k = 0; k < cases.size(); ++k) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, "c" + std::to_string(k) + " " + cases[k].decoded);
    }
}

} // namespace
