// The character group's stubs, driven through the registered game protocol:
// server bytes go into a keyed connection, the message layer parses them by
// the registered layouts and the stub's call lands in the recording fake.
#include "Products/Kv/Game/Tests/ChCliFake.h"
#include "Products/Kv/Game/Tests/GameMsgTestSupport.h"

#include "Net/Msg/MsgTables.h"
#include "Net/Msg/Tests/MsgConnTestSupport.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using gamemsgtest::FromHex;
using gamemsgtest::Units;
using gamemsgtest::Wire;

// Delivers one message on a fresh keyed game connection; the calls it made.
std::vector<std::string> Deliver(const std::vector<uint8_t>& bytes, uint32_t* result = nullptr)
{
    KeyedConn conn(MSG_PROTOCOL_GAME);
    EXPECT_TRUE(conn.keyed);
    ChCliFakeClear();
    const uint32_t taken = conn.Deliver(bytes);
    if (result != nullptr)
        *result = taken;
    else
        EXPECT_EQ(taken, 1u);
    return ChCliFakeCalls();
}

struct StubCase {
    const char* name;
    std::vector<uint8_t> wire;
    std::string call;
};

// The conversions the stubs perform beyond handing fields over in order.
TEST(CharStubTest, ConversionsHandOverTheStatedRecords)
{
    const std::u16string longText(127, u'x');
    const std::u16string tag = u"\u00e9t\u4e2d";
    const std::vector<StubCase> cases = {
        // 47: count 7 -> n = 2, the seventh value dropped.
        {"47 count 7", Wire(47).Word(0x11223344).Words({1, 2, 3, 4, 5, 6, 7}).bytes,
         "ChCliAttribSetAllFromServer(287454020,2,[1 2],[3 4],[5 6])"},
        {"47 count 0", Wire(47).Word(9).Words({}).bytes, "ChCliAttribSetAllFromServer(9,0,[],[],[])"},
        // 75: three ids in an eight-value array, zero beyond.
        {"75 count 3", Wire(75).Word(6).Words({7, 8, 9}).bytes, "ChCliMsg75(6,[7 8 9 0 0 0 0 0])"},
        // 77: {0, 0, 0, appearance, flags, field 3 of appearance (bits 20-23), byte, 0}; field 6 unused.
        {"77", Wire(77).Word(5).Word(1000).Word(0x12A34567).Int(0xEE, 1).Word(0xF00D).Word(0xDEAD).Text(tag).bytes,
         "ChCliMsg77(5,1000,[0 0 0 312690023 61453 10 238 0]," + Units(tag) + ")"},
        // 108: no entries, then one with the flag set and one without.
        {"108 repeat 0", Wire(108).Int(3, 1).Int(0, 1).bytes, "ChCliMsg108(3,0,[])"},
        {"108 repeat 1 flag",
         Wire(108).Int(3, 1).Int(1, 1).Int(0xBEEF, 2).Int(0x7F, 1).Word(40).Word(41).Int(9, 1).bytes,
         "ChCliMsg108(3,1,[{48879 0 20 127 0 40 41 0 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0}])"},
        {"108 repeat 1 no flag", Wire(108).Int(4, 1).Int(1, 1).Int(12, 2).Int(1, 1).Word(2).Word(3).Int(0, 1).bytes,
         "ChCliMsg108(4,1,[{12 0 20 1 0 2 3 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0}])"},
        // 133 and 134: 16-bit halves, low first, sign-extended.
        {"134 0xFFFF0002", Wire(134).Word(0xFFFF0002u).Word(77).bytes, "ChCliMsg134([2 -1],77)"},
        {"134 0x7FFF8000", Wire(134).Word(0x7FFF8000u).Word(1).bytes, "ChCliMsg134([-32768 32767],1)"},
        {"133 two values", Wire(133).Int(0x1234, 2).Word(5).Words({0x8000FFFFu, 0x00010002u}).bytes,
         "ChCliMsg133(4660,5,2,[-1 -32768 2 1])"},
        // 212: 1 only when field 1 is 2.
        {"212 which 2", Wire(212).Int(2, 1).Words({10, 11}).bytes, "ChCliMsg212(1,2,[10 11])"},
        {"212 which 1", Wire(212).Int(1, 1).Words({10}).bytes, "ChCliMsg212(0,1,[10])"},
        {"212 which 3", Wire(212).Int(3, 1).Words({}).bytes, "ChCliMsg212(0,0,[])"},
        // 103: its eight fields, 0, two zero lists and no text, into the function of 104.
        {"103", Wire(103).Int(1, 2).Int(2, 1).Int(3, 1).Int(4, 1).Word(5).Word(6).Int(7, 1).Int(8, 1).bytes,
         "HeroDataAdd(1,2,3,4,5,6,7,8,0,[0 0 0 0 0],[0 0 0 0 0],null)"},
        // 178: its one field.
        {"178", Wire(178).Word(4242).bytes, "ChCliMsg178(4242)"},
        // 187: sixteen values, zero beyond the count.
        {"187", Wire(187).Int(1, 1).Word(2).Words({3, 4}).bytes,
         "ChCliMsg187(1,2,2,[3 4 0 0 0 0 0 0 0 0 0 0 0 0 0 0])"},
        // 221: the fifteen fields read as one array, in order.
        {"221",
         Wire(221)
             .Word(1)
             .Word(2)
             .Word(3)
             .Word(4)
             .Word(5)
             .Word(6)
             .Word(7)
             .Word(8)
             .Word(9)
             .Word(10)
             .Word(11)
             .Word(12)
             .Word(13)
             .Word(14)
             .Word(15)
             .bytes,
         "ChCliMsg221([1 2 3 4 5 6 7 8 9 10 11 12 13 14 15])"},
        // 180: a 127-character text is handed over terminated.
        {"180", Wire(180).Word(1).Word(2).Word(3).Text(longText).Text(u"").bytes,
         "ChCliMsg180(1," + Units(longText) + ",2,\"\",3)"},
        // A position record {x, y, plane, 0} from a Vec2 and the plane after it.
        {"59", Wire(59).Word(1).Word(2).Float(1.5f).Float(-2.0f).Int(0xFFFF, 2).bytes,
         "ChCliMsg59({3fc00000,c0000000,65535,0},1,2)"},
        // 147 has no second Word: 0 in its place, into the function of 148.
        {"147", Wire(147).Word(5).Word(6).Word(7).bytes, "ChCliMsg148(5,6,0,7)"},
        // 63: the count handed over in bytes.
        {"63", Wire(63).Words({9, 8, 7}).bytes, "ChCliMsg63(12,[9 8 7])"},
        // 206: two arrays with the first count only.
        {"206", Wire(206).Word(1).Words({10, 11}).Words({20}).Int(1, 1).bytes,
         "ChCliSkillBarSet(1,2,[10 11],[20 0],1)"},
    };
    for (const StubCase& c : cases)
        EXPECT_EQ(Deliver(c.wire), std::vector<std::string>{c.call}) << c.name;
}

// Bad server data fails the parse before any stub runs; the connection
// refuses further deliveries instead of crashing.
TEST(CharStubTest, BadDataReachesNoStub)
{
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"47 count over 48", Wire(47).Word(1).Words(std::vector<uint32_t>(49, 1)).bytes},
        {"187 count over 16", Wire(187).Int(1, 1).Word(2).Words(std::vector<uint32_t>(17, 3)).bytes},
        {"108 repeat over 32", Wire(108).Int(1, 1).Int(33, 1).bytes},
        {"38 text of 32 units", Wire(38).Text(std::u16string(32, u'a')).bytes},
    };
    for (const auto& [name, wire] : cases) {
        uint32_t result = 1;
        EXPECT_TRUE(Deliver(wire, &result).empty()) << name;
        EXPECT_EQ(result, 0u) << name;
    }
    // A message cut short waits for its remaining bytes and calls nothing.
    std::vector<uint8_t> cut = Wire(77).Word(5).Word(6).bytes;
    EXPECT_TRUE(Deliver(cut).empty());
}

// Every server code of the group: the independent Python codec fills each
// field with distinct values and says which call the conversion must make;
// the client parses the bytes and the fake must receive exactly that call.
TEST(CharStubTest, EveryServerCodeHandsOverItsFields)
{
    std::istringstream lines(gamemsgtest::OracleCases("charstub", "cases", "1, 2"));
    KeyedConn conn(MSG_PROTOCOL_GAME);
    ASSERT_TRUE(conn.keyed);
    std::set<uint32_t> seen;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        uint32_t code = 0;
        std::string hex, call;
        in >> code >> hex;
        std::getline(in >> std::ws, call);
        const std::vector<uint8_t> wire = FromHex(hex);
        ChCliFakeClear();
        EXPECT_EQ(conn.Deliver(wire), 1u) << "code " << code;
        EXPECT_EQ(ChCliFakeCalls(), std::vector<std::string>{call}) << "code " << code;
        seen.insert(code);
    }
    // The cases covered exactly the character group's receive codes.
    EXPECT_EQ(seen, gamemsgtest::TableRecvCodes({"character"}));
}

// The generator's checks of the calls in the tables (and of the header that
// declares their functions): each is a build failure naming the file and
// line of the problem; the real files generate every unit.
TEST(CharStubTest, GeneratorRefusesBrokenCalls)
{
    const std::string script = std::string("import io, os, sys, tempfile, contextlib\n") + "sys.path.insert(0, '" +
                               KV_SOURCE_DIR + "/Products/Kv/Game')\n" + R"(
import CharMsgGen
src = ')" + KV_SOURCE_DIR + R"('
tables = open(src + '/Net/Msg/MsgTables.txt', encoding='utf-8').read()
header = open(src + '/Products/Kv/State/ChCli.h', encoding='utf-8').read()
temp = tempfile.TemporaryDirectory()
d = temp.name
for line in sys.stdin.read().split('\n'):
    name, where, old, new = line.split('|')
    texts = {'tables': tables, 'header': header}
    assert texts[where].count(old) == 1, old
    # The line of the change is printed as LINE.
    number = texts[where][:texts[where].index(old)].count('\n') + 1
    texts[where] = texts[where].replace(old, new.replace('\\n', '\n'))
    for kind in ('stubs', 'placeholder', 'fake'):
        for key, text in texts.items():
            open(os.path.join(d, key), 'w', encoding='utf-8').write(text)
        output = os.path.join(d, kind + '.cpp')
        if os.path.exists(output):
            os.remove(output)
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            rc = CharMsgGen.main(['CharMsgGen.py', kind, os.path.join(d, 'tables'), os.path.join(d, 'header'), output])
        message = err.getvalue().strip().replace('%s:%d:' % (where, number), where + ':LINE:')
        print(name, kind, rc, os.path.exists(output), message)
)";
    struct Case {
        const char* name;
        const char* change;   // file|old text|new text
        const char* error;    // the message ("" for none)
    };
    const Case cases[] = {
        {"no field", "tables|ChCliMsg58(3, 1, 2)|ChCliMsg58(3, 1, 9)", "error: tables:LINE: code 58 has no field 9"},
        {"wrong type", "tables|ChCliMsg59(p3, 1, 2)|ChCliMsg59(p1, 1, 2)",
         "error: tables:LINE: field 1 of code 59 is not of the right type for this item"},
        {"no count", "tables|ChCliMsg63(1x4, &2)|ChCliMsg63(&2)",
         "error: tables:LINE: the array in field 2 is handed over without its element count"},
        {"after a repeat", "tables|ChCliMsg108 @heroes108(n, n, heroes[$2])|ChCliMsg108(1, 3)",
         "error: tables:LINE: field 3 follows a Repeat: write the conversion by hand"},
        {"bad kind", "tables|@copy8(n, u[8])|@copy8(n, v[8])", "error: tables:LINE: 'v[8]' is no parameter kind"},
        {"two lists", "tables|Word:10 Word:10 Int(4):404 -> ChCliMsg148|Word:10 Word:10 Int(4):404 -> ChCliMsg148(1, 2, 4)",
         "error: tables:LINE: ChCliMsg148 is called with other parameters than by code 147"},
        {"undeclared", "tables|-> ChCliMsg241|-> ChCliMsg242", "error: header: ChCliMsg242 is not declared"},
        {"no call", "tables| -> ChCliMsg241|", "error: tables:LINE: receive code 241 names no call (->)"},
        {"not called", "header|void ChCliMsg241(|void ChCliMsg999(uint32_t);\\nvoid ChCliMsg241(",
         "error: header: ChCliMsg999 is declared but no receive entry calls it"},
        {"valid", "header|#pragma once|#pragma once", ""},
    };
    std::string input;
    std::string expected;
    for (const Case& c : cases) {
        input += std::string(input.empty() ? "" : "\n") + c.name + "|" + c.change;
        for (const char* kind : {"stubs", "placeholder", "fake"})
            expected += std::string(c.name) + " " + kind + (*c.error ? " 1 False " : " 0 True ") + c.error + "\n";
    }
    EXPECT_EQ(KvRunPython(script, input), expected);
}

} // namespace
