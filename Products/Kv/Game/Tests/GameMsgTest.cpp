// The registration of the game protocol's groups before main: what protocol
// 0 holds after static initialisation (alone and once the session layer has
// added its entries), which handler each code reaches, the duplicate check,
// the totals the groups' data gives once every game group is registered, and
// the generator's refusals of a broken group list.
#include "Products/Kv/Game/GameMsg.h"

#include "Engine/Agent/AgMsg.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgTables.h"
#include "Products/Kv/Session/GcGame.h"
#include "TestSupport/KvTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Checks the tables that the registrars filled before main, by reading protocol 0 and the group
// list back and comparing them with expected codes, layouts and handlers. Counts carries the send
// and receive totals, and the CodesOf helpers turn tables into sets that can be compared. Tests
// that add entries must leave protocol 0 of this process alone: the session's entries are added in
// a child process, and the full set of groups is registered again under a scratch id that is
// removed at the end. The last tests check the position record and the generator's error messages.
struct Counts {
    uint32_t send = 0;
    uint32_t recv = 0;
};

Counts ProtocolCounts(uint32_t id)
{
    Counts c;
    MsgProtocolCountEntries(id, MSG_SIDE_CLIENT, &c.send, &c.recv);
    return c;
}

// Codes first..last without the listed exceptions.
std::set<uint32_t> Codes(uint32_t first, uint32_t last, std::set<uint32_t> without = {})
{
    std::set<uint32_t> out;
    // Both ends are included: Codes(6, 90, {28, 38}) gives 85 - 2 = 83 codes. A first above last
    // gives an empty set.
    for (uint32_t code = first; code <= last; ++code) {
        if (!without.count(code))
            out.insert(code);
    }
    return out;
}

// The first word of a layout is its message code. A set swallows duplicates, so a caller that
// cares about them must compare the entry count as well.
std::set<uint32_t> CodesOf(const MsgDef* defs, uint32_t count)
{
    std::set<uint32_t> out;
    for (uint32_t k = 0; k < count; ++k)
        out.insert(defs[k].codes[0]);
    return out;
}

std::set<uint32_t> CodesOf(const MsgHandlerEntry* entries, uint32_t count)
{
    std::set<uint32_t> out;
    for (uint32_t k = 0; k < count; ++k)
        out.insert(entries[k].codes[0]);
    return out;
}

// Fills the handler field of the scratch tables. No message is delivered there, so it only has to
// be a valid function.
uint32_t Accept(const void*, void*) { return 1; }

}  // namespace

TEST(GameMsgTest, GroupsRegisterTheirCodeRangesInOrder)
{
    struct Case {
        const char* name;
        std::set<uint32_t> send;
        std::set<uint32_t> recv;
    };
    // The order of the rows counts, because row k is held against group k. The codes left out in
    // braces are those without a layout.
    const Case cases[] = {
        {"agents", Codes(4, 5), Codes(19, 36)},
        {"chat", {93}, {252}},
        {"account", {}, Codes(4, 18)},
        {"character", Codes(6, 90, {28, 38}), Codes(37, 241, {67, 73, 115})},
        {"cinematic", {92}, Codes(244, 251)},
        {"gadget", {}, Codes(253, 267)},
        {"guild", Codes(180, 192), Codes(268, 298)},
        {"item", Codes(94, 128, {111}), Codes(299, 355, {320})},
        {"mission", Codes(129, 143), Codes(356, 418)},
        {"party", Codes(145, 171), Codes(419, 470)},
        {"trade", Codes(172, 179), Codes(471, 480)},
    };
    // Stops the test on a mismatch, since the loop runs to the registered count and would
    // otherwise read past the end of cases.
    ASSERT_EQ(GameMsgGroupCount(), std::size(cases));
    for (uint32_t k = 0; k < GameMsgGroupCount(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        const GameMsgGroup* group = GameMsgGroupAt(k);
        EXPECT_STREQ(group->name, c.name);
        // Compares pointers: the lookup by name must return the very entry that the lookup by
        // index gives.
        EXPECT_EQ(GameMsgGroupFind(c.name), group);
        EXPECT_EQ(CodesOf(group->send, group->sendCount), c.send);
        EXPECT_EQ(CodesOf(group->recv, group->recvCount), c.recv);
        // Catches a code listed twice, which the set comparison above can't see: the sets would
        // still be equal, but the count would be one higher than the set's size.
        EXPECT_EQ(group->sendCount, c.send.size());
        EXPECT_EQ(group->recvCount, c.recv.size());
    }
    // The session has layouts in the data tables but is not a game group, so it must not be found
    // here.
    EXPECT_EQ(GameMsgGroupFind("session"), nullptr);
    // The count itself is the smallest index out of range, so this pins the exact edge of the
    // check.
    KV_EXPECT_ASSERTS("GameMsg\\.cpp", "index < kGameMsgGroupCount", GameMsgGroupAt(GameMsgGroupCount()));
}

// The agent group's layouts carry the agent messages' field codes and hand
// each message to its handler in the agent layer.
TEST(GameMsgTest, AgentLayoutsCarryTheAgentFieldCodes)
{
    using H = uint32_t (*)(const void*, void*);
    struct Row {
        uint32_t code;
        std::vector<uint32_t> fields;
        H handler;
    };
    const uint32_t W = 0x404, S = 0x204, C = 0x104, P = 0x12, V = 0x02;
    const Row rows[] = {
        {19, {W}, AgMsgTimeTick},
        {20, {W}, AgMsgTimeReset},
        {21, {W, W, C, C, P, S, V, C, 0x21, 0x01, W, W, W, W, W, W, W, V, P, S, W, P, S}, AgMsgCreateAgent},
        {22, {W}, AgMsgRemoveAgent},
        {23, {W, W}, AgMsgNotify},
        {24, {W, W}, AgMsgCheckPosition},
        {25, {W, W}, AgMsgSetTypeWord},
        {26, {W, V, C}, AgMsgSetFacing},
        {27, {W, C}, AgMsgSetFlags},
        {28, {W, 0x21}, AgMsgSetSpeed},
        {29, {W}, AgMsgStopMove},
        {30, {W, P, S, S}, AgMsgMoveTo},
        {31, {W, P, S, S, W}, AgMsgMoveToAgent},
        {32, {W, 0x01, C}, AgMsgSetSpeedFactor},
        {33, {W, P, S}, AgMsgSetPosition},
        {34, {W}, AgMsgStopTurn},
        {35, {W, W, W}, AgMsgTurnTo},
        {36, {W, W}, AgMsgSetAllegiance},
    };
    const GameMsgGroup* group = GameMsgGroupFind("agents");
    ASSERT_NE(group, nullptr);
    // Must hold before the loop, which uses the group's index to pick a row.
    ASSERT_EQ(group->recvCount, std::size(rows));
    for (uint32_t k = 0; k < group->recvCount; ++k) {
        const MsgHandlerEntry& e = group->recv[k];
        const Row& row = rows[k];
        EXPECT_EQ(e.codes[0], row.code);
        // The layout's length includes the code word, so the fields run from codes[1] to
        // codes[length - 1]. Code 19 has length 2 and gives the single field 0x404.
        EXPECT_EQ(std::vector<uint32_t>(e.codes + 1, e.codes + e.length), row.fields) << row.code;
        EXPECT_EQ(e.handler, row.handler) << row.code;
    }
    // The client's messages 4 and 5 hold only their code.
    ASSERT_EQ(group->sendCount, 2u);
    for (uint32_t k = 0; k < 2; ++k) {
        EXPECT_EQ(group->send[k].codes[0], 4u + k);
        EXPECT_EQ(group->send[k].length, 1u);
    }
}

// The layouts registered are the data file's, word for word.
TEST(GameMsgTest, LayoutsMatchTheTablesDataFile)
{
    const GameMsgGroup* group = GameMsgGroupFind("character");
    const MsgTableGroup* data = MsgTablesFind("character");
    ASSERT_NE(group, nullptr);
    ASSERT_NE(data, nullptr);
    // Lengths are compared first, so memcmp never reads past the shorter layout. A null b, for a
    // code that the data lacks, counts as a difference, and n * 4 is the size in bytes of n words.
    auto same = [](const uint32_t* a, uint32_t n, const MsgDef* b) {
        return b != nullptr && b->length == n && std::memcmp(a, b->codes, n * 4) == 0;
    };
    for (uint32_t k = 0; k < group->sendCount; ++k) {
        const MsgDef& def = group->send[k];
        EXPECT_TRUE(same(def.codes, def.length, MsgTablesFindDef(data->send, data->sendCount, def.codes[0])))
            << "send " << def.codes[0];
    }
    // Each entry is looked up by its code and not by its position, so the two tables may be in a
    // different order.
    for (uint32_t k = 0; k < group->recvCount; ++k) {
        const MsgHandlerEntry& entry = group->recv[k];
        EXPECT_TRUE(same(entry.codes, entry.length, MsgTablesFindDef(data->recv, data->recvCount, entry.codes[0])))
            << "recv " << entry.codes[0];
    }
}

// After static initialisation: every entry of every group, and nothing else,
// indexed by its code in protocol 0.
TEST(GameMsgTest, ProtocolZeroHoldsEveryGroupEntryOnce)
{
    // These totals hold only while this process has not registered the session's entries, which is
    // why the session test does that in a child.
    const Counts counts = ProtocolCounts(MSG_PROTOCOL_GAME);
    // Every game group: 184 send and 471 receive entries.
    EXPECT_EQ(counts.send, 184u);
    // The group sizes from the first test add up to this: 18 + 1 + 15 + 202 + 8 + 15 + 31 + 56 +
    // 63 + 52 + 10 = 471, in the order of the group list.
    EXPECT_EQ(counts.recv, 471u);

    MsgProtocol* protocol = MsgProtocolAcquire(MSG_PROTOCOL_GAME, MSG_SIDE_CLIENT, nullptr);
    ASSERT_NE(protocol, nullptr);
    for (uint32_t g = 0; g < GameMsgGroupCount(); ++g) {
        const GameMsgGroup* group = GameMsgGroupAt(g);
        for (uint32_t k = 0; k < group->sendCount; ++k) {
            const uint32_t code = group->send[k].codes[0];
            // Compares the addresses of the code arrays and not their contents, so the protocol
            // must point at the group's own layout. An equal layout from elsewhere would fail.
            EXPECT_EQ(MsgProtocolGetDef(protocol, code)->codes, group->send[k].codes) << group->name << " " << code;
        }
        for (uint32_t k = 0; k < group->recvCount; ++k) {
            const MsgHandlerEntry& entry = group->recv[k];
            const MsgHandlerEntry* found = MsgProtocolGetHandler(protocol, entry.codes[0]);
            // Ends the test on a null entry, because the next checks read through found.
            ASSERT_NE(found, nullptr) << group->name << " " << entry.codes[0];
            EXPECT_EQ(found->codes, entry.codes);
            EXPECT_EQ(found->handler, entry.handler);
            EXPECT_NE(found->handler, nullptr);
        }
    }
    // Codes without a layout stay empty.
    for (uint32_t code : {67u, 73u, 115u, 242u, 243u, 320u})
        EXPECT_EQ(MsgProtocolGetHandler(protocol, code), nullptr) << code;
    MsgProtocolRelease(protocol);
}

// Once the session layer registers its own entries (2 send, 5 receive), they
// join the game groups' in the one table. Run in a child: protocol 0 keeps
// the session's entries until program end.
TEST(GameMsgTest, SessionEntriesJoinTheGroupsWhenTheSessionStarts)
{
    // In this style the child starts the test program afresh and runs only this test, so static
    // initialisation happens again and protocol 0 starts with just the game groups.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The totals travel through stderr because that is the output EXPECT_EXIT matches. 184 + 2 =
    // 186 send and 471 + 5 = 476 receive entries are expected, and the exit code must be 0 as
    // well.
    EXPECT_EXIT(
        {
            GcGameRegister();
            const Counts counts = ProtocolCounts(MSG_PROTOCOL_GAME);
            std::fprintf(stderr, "counts %u %u\n", counts.send, counts.recv);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "counts 186 476");
}

// A group registered a second time is a programming error at start-up.
TEST(GameMsgTest, ACodeRegisteredTwiceAsserts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const GameMsgGroup* chat = GameMsgGroupFind("chat");
    // The chat group is already in protocol 0 from start-up, so one more registrar is enough for a
    // clash. It has both a send and a receive code, and the send code is the one reported.
    KV_EXPECT_ASSERTS("MsgProtocol\\.cpp", "MsgRegisterProtocol: send code registered twice",
                      CGameMsgRegistrar again(*chat));
    // Without send entries the send check has nothing to object to, so the clash on the receive
    // code comes to light.
    const GameMsgGroup receiveOnly {"again", nullptr, 0, chat->recv, chat->recvCount};
    KV_EXPECT_ASSERTS("MsgProtocol\\.cpp", "MsgRegisterProtocol: receive code registered twice",
                      CGameMsgRegistrar again(receiveOnly));
}

// Every game group of the data file, with the agent and chat groups: the
// totals the full set of registrars reaches (471 receive and 184 send entries,
// 476 and 186 with the session's), without a duplicate (registration would
// assert). Registered under a scratch protocol id.
TEST(GameMsgTest, AllGameGroupsTogetherGiveTheProtocolTotals)
{
    constexpr uint32_t kScratch = 9;
    // Keeps every receive table alive until the test ends. When the outer vector grows, the inner
    // vectors are moved and keep their buffers, so pointers handed to earlier registrations stay
    // valid.
    std::vector<std::vector<MsgHandlerEntry>> tables;
    auto add = [&](const MsgDef* send, uint32_t sendCount, const MsgDef* recv, uint32_t recvCount) {
        tables.emplace_back();
        // The data tables hold receive layouts without handlers, so each one is paired with Accept
        // to make a full entry.
        for (uint32_t k = 0; k < recvCount; ++k)
            tables.back().push_back(MsgHandlerEntry {recv[k].codes, recv[k].length, Accept});
        // An empty side is passed as null with count 0, as for the account group, which has no
        // send codes.
        MsgRegisterProtocol(kScratch, MSG_SIDE_CLIENT, sendCount ? send : nullptr, sendCount,
                            tables.back().empty() ? nullptr : tables.back().data(), recvCount);
    };
    std::vector<MsgDef> defs;
    for (const char* name : {"agents", "chat"}) {
        const GameMsgGroup* group = GameMsgGroupFind(name);
        for (uint32_t k = 0; k < group->recvCount; ++k)
            defs.push_back(MsgDef {group->recv[k].codes, group->recv[k].length});
    }
    // The first 18 layouts in defs are the agents' codes 19 to 36, and the one at index 18 is
    // chat's 252. Both groups are collected before data() is taken, since a later push_back could
    // move the array.
    add(GameMsgGroupFind("agents")->send, 2, defs.data(), 18);
    add(GameMsgGroupFind("chat")->send, 1, defs.data() + 18, 1);
    for (const char* name :
         {"account", "character", "cinematic", "gadget", "guild", "item", "mission", "party", "trade"}) {
        const MsgTableGroup* group = MsgTablesFind(name);
        ASSERT_NE(group, nullptr) << name;
        ASSERT_EQ(group->protocol, MSG_PROTOCOL_GAME);
        add(group->send, group->sendCount, group->recv, group->recvCount);
    }
    Counts counts = ProtocolCounts(kScratch);
    EXPECT_EQ(counts.recv, 471u);
    EXPECT_EQ(counts.send, 184u);
    const MsgTableGroup* session = MsgTablesFind("session");
    add(session->send, session->sendCount, session->recv, session->recvCount);
    // Counts is a snapshot, so it has to be read again after the session's entries are added.
    counts = ProtocolCounts(kScratch);
    EXPECT_EQ(counts.recv, 476u);
    EXPECT_EQ(counts.send, 186u);
    // Takes the scratch entries out before tables and defs, which they were built from, are
    // destroyed.
    MsgUnregisterProtocol(kScratch, MSG_SIDE_CLIENT);
}

TEST(GameMsgTest, PositionRecordTakesAnyAlignmentAndEndsWithZero)
{
    struct Case {
        float x;
        float y;
        uint32_t plane;
        uint32_t offset;   // of the Vec2 slot in the buffer
    };
    // Offsets 1 and 6 put the floats at addresses that are not both multiples of 4, so the bytes
    // can't be assumed to be aligned. The largest end is 6 + 8 = 14, well inside the 24 bytes.
    const Case cases[] = {{1.5f, -2.25f, 7, 0}, {-0.0f, 3e30f, 0xFFFFFFFFu, 1}, {100.0f, 0.125f, 0, 6}};
    for (const Case& c : cases) {
        uint8_t buffer[24];
        // The filler makes a read outside the eight bytes of the slot show up as a wrong value.
        std::memset(buffer, 0xEE, sizeof buffer);
        std::memcpy(buffer + c.offset, &c.x, 4);
        std::memcpy(buffer + c.offset + 4, &c.y, 4);
        const GameMsgPosition p = GameMsgMakePosition(buffer + c.offset, c.plane);
        // Compares bits and not values, because -0.0f == 0.0f is true and a lost sign would go
        // unnoticed.
        EXPECT_EQ(std::memcmp(&p.x, &c.x, 4), 0);
        EXPECT_EQ(std::memcmp(&p.y, &c.y, 4), 0);
        EXPECT_EQ(p.plane, c.plane);
        EXPECT_EQ(p.zero, 0u);
    }
}

// The generator's checks of the group list, each a build failure with the
// file and line of the problem; a valid list of another group's shape.
TEST(GameMsgTest, GeneratorRefusesBrokenGroupLists)
{
    // Runs the generator once per case inside a single Python process. Each list is written to a
    // temporary file, and the script prints the case's name, the return code and the error text,
    // with the temporary directory cut out so that the result is the same on every run. When the
    // generator succeeds, a second line tells which of three expected pieces the generated source
    // contains.
    const std::string script = std::string("import io, os, sys, tempfile, contextlib\n") + "sys.path.insert(0, '" +
                               KV_SOURCE_DIR + "/Products/Kv/Game')\n" + R"(
import GameMsgGen
root = sys.argv[1] if len(sys.argv) > 1 else None
src = ')" + KV_SOURCE_DIR + R"('
tables = [src + '/Net/Msg/MsgTables.txt', src + '/Products/Kv/Game/GameMsgLayouts.txt']
d = tempfile.mkdtemp()
for line in sys.stdin.read().split('\n\n'):
    name, text = line.split('\n', 1)
    path = os.path.join(d, 'groups.txt')
    open(path, 'w').write(text.replace('|', '\n'))
    err = io.StringIO()
    with contextlib.redirect_stderr(err):
        rc = GameMsgGen.main(['GameMsgGen.py', path, os.path.join(d, 'out.cpp')] + tables)
    out = open(os.path.join(d, 'out.cpp')).read() if rc == 0 else ''
    print(name, rc, err.getvalue().strip().replace(d + '/', ''))
    if rc == 0:
        print(name, 'ignored' if '{kGadgetRecv257, 2, GameMsgIgnore}' in out else '-',
              'named' if '{kGadgetRecv256, 5, ChCliGadget256}' in out else '-',
              'registrar' if 'CGameMsgRegistrar kGadgetRegistrar(kGameMsgGroups[0])' in out else '-')
)";
    struct Case {
        const char* name;
        const char* groups;   // '|' separates lines
        const char* result;
    };
    const Case cases[] = {
        {"unknown", "group nothing", "unknown 1 error: groups.txt:1: no layouts for group nothing"},
        {"auth", "group auth|handlers X{code}", "auth 1 error: groups.txt:1: group auth is not of protocol 0"},
        {"twice", "group chat|recv 252 A|group chat", "twice 1 error: groups.txt:3: group chat twice"},
        {"nohandler", "group chat",
         "nohandler 1 error: groups.txt:1: receive code 252 of group chat has no handler"},
        {"othermodule", "group gadget|handlers GdCli{code}",
         "othermodule 1 error: groups.txt:1: receive code 256 of group gadget goes to ChCli: name its function "
         "with a recv line"},
        {"notincode", "group chat|recv 253 A", "notincode 1 error: groups.txt:2: group chat has no receive code 253"},
        {"badname", "group chat|recv 252 9x", "badname 1 error: groups.txt:2: '9x' is no function name"},
        {"complex", "group chat|recv 252 A|header X.h|builders ChatSend{code}",
         "complex 1 error: groups.txt:1: send code 93 of group chat needs a hand-written builder (add it to except)"},
        {"noheader", "group agents|handlers Ag{code}|builders AgSend{code}",
         "noheader 1 error: groups.txt:1: group agents has builders but no header declaring them"},
        {"badexcept", "group chat|recv 252 A|header X.h|builders S{code} except 94",
         "badexcept 1 error: groups.txt:4: group chat has no send code 94"},
        {"valid", "group gadget|handlers GdCli{code}|recv 256 ChCliGadget256",
         "valid 0 \nvalid ignored named registrar"},
    };
    std::string input;
    std::string expected;
    for (const Case& c : cases) {
        // A blank line separates the cases, as the script splits on it, and the name comes first
        // on a line of its own. No blank line may lead or trail, or the script would get a piece
        // without a name.
        input += std::string(input.empty() ? "" : "\n\n") + c.name + "\n" + c.groups;
        expected += std::string(c.result) + "\n";
    }
    // A single comparison covers all cases, so the order of the results and any extra output are
    // checked too.
    EXPECT_EQ(KvRunPython(script, input), expected);
}
