// The item, mission and party builders on the wire: each builder's message
// is taken from a keyed connection's send buffer (marshalled by the message
// layer) and decoded by the independent Python codec with the data file's
// layouts. The plain builders must send exactly their arguments (an Int
// field its low bytes); the others their texts (truncated), blocks and lists.
#include "Products/Kv/Game/ItMsg.h"
#include "Products/Kv/Game/MsMsg.h"
#include "Products/Kv/Game/PyMsg.h"

#include "Net/Msg/MsgConn.h"
#include "Net/Msg/Tests/MsgConnTestSupport.h"
#include "Products/Kv/Game/Tests/GameMsgTestSupport.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Checks the client's item, mission and party requests by sending them for real and having a
// Python decoder read the bytes back. Each builder call runs on its own keyed connection, its
// pending bytes become one line of hex, and a whole table of such lines goes to the decoder in one
// run whose output is compared as one text. Builders made of plain words share generated
// arguments, those with texts, blocks or lists have their decoded fields written out, and counts
// above a bound must assert instead of sending.
TEST(ItMsPyMsgTest, PlainBuildersSendTheirArgumentsInLayoutOrder)
{
    // Each row gives the code, the number of arguments and the call. The number must cover each
    // index the lambda reads, as the array behind v holds exactly that many values; with 0 there
    // is nothing to read, so those lambdas ignore the pointer. Code 95 (0x5F) is called with
    // 0x9A005F01, 0x9A005F02 and 0x9A005F03, so even a one-byte field still shows 1, 2 or 3 and
    // reveals a swap.
    const gamemsgtest::PlainBuilder cases[] = {
        {95, 3, [](const uint32_t* v) { ItMsgSend95(v[0], v[1], v[2]); }},
        {96, 4, [](const uint32_t* v) { ItMsgSend96(v[0], v[1], v[2], v[3]); }},
        {98, 1, [](const uint32_t* v) { ItMsgSend98(v[0]); }},
        {100, 2, [](const uint32_t* v) { ItMsgSend100(v[0], v[1]); }},
        {101, 2, [](const uint32_t* v) { ItMsgSend101(v[0], v[1]); }},
        {102, 2, [](const uint32_t* v) { ItMsgSend102(v[0], v[1]); }},
        {105, 1, [](const uint32_t* v) { ItMsgSend105(v[0]); }},
        {107, 3, [](const uint32_t* v) { ItMsgSend107(v[0], v[1], v[2]); }},
        {108, 1, [](const uint32_t* v) { ItMsgSend108(v[0]); }},
        {109, 2, [](const uint32_t* v) { ItMsgSend109(v[0], v[1]); }},
        {110, 4, [](const uint32_t* v) { ItMsgSend110(v[0], v[1], v[2], v[3]); }},
        {112, 3, [](const uint32_t* v) { ItMsgSend112(v[0], v[1], v[2]); }},
        {116, 1, [](const uint32_t* v) { ItMsgSend116(v[0]); }},
        {117, 2, [](const uint32_t* v) { ItMsgSend117(v[0], v[1]); }},
        {118, 3, [](const uint32_t* v) { ItMsgSend118(v[0], v[1], v[2]); }},
        {119, 1, [](const uint32_t* v) { ItMsgSend119(v[0]); }},
        {121, 2, [](const uint32_t* v) { ItMsgSend121(v[0], v[1]); }},
        {122, 0, [](const uint32_t*) { ItMsgSend122(); }},
        {123, 0, [](const uint32_t*) { ItMsgSend123(); }},
        {126, 1, [](const uint32_t* v) { ItMsgSend126(v[0]); }},
        {129, 0, [](const uint32_t*) { MsMsgSend129(); }},
        {130, 0, [](const uint32_t*) { MsMsgSend130(); }},
        {131, 0, [](const uint32_t*) { MsMsgSend131(); }},
        {133, 0, [](const uint32_t*) { MsMsgSend133(); }},
        {134, 2, [](const uint32_t* v) { MsMsgSend134(v[0], v[1]); }},
        {135, 1, [](const uint32_t* v) { MsMsgSend135(v[0]); }},
        {136, 0, [](const uint32_t*) { MsMsgSend136(); }},
        {138, 2, [](const uint32_t* v) { MsMsgSend138(v[0], v[1]); }},
        {140, 1, [](const uint32_t* v) { MsMsgSend140(v[0]); }},
        {141, 1, [](const uint32_t* v) { MsMsgSend141(v[0]); }},
        {142, 1, [](const uint32_t* v) { MsMsgSend142(v[0]); }},
        {143, 3, [](const uint32_t* v) { MsMsgSend143(v[0], v[1], v[2]); }},
        {145, 0, [](const uint32_t*) { PyMsgSend145(); }},
        {146, 0, [](const uint32_t*) { PyMsgSend146(); }},
        {147, 0, [](const uint32_t*) { PyMsgSend147(); }},
        {148, 1, [](const uint32_t* v) { PyMsgSend148(v[0]); }},
        {149, 1, [](const uint32_t* v) { PyMsgSend149(v[0]); }},
        {150, 1, [](const uint32_t* v) { PyMsgSend150(v[0]); }},
        {151, 1, [](const uint32_t* v) { PyMsgSend151(v[0]); }},
        {152, 1, [](const uint32_t* v) { PyMsgSend152(v[0]); }},
        {153, 1, [](const uint32_t* v) { PyMsgSend153(v[0]); }},
        {156, 0, [](const uint32_t*) { PyMsgSend156(); }},
        {158, 1, [](const uint32_t* v) { PyMsgSend158(v[0]); }},
        {159, 3, [](const uint32_t* v) { PyMsgSend159(v[0], v[1], v[2]); }},
        {160, 0, [](const uint32_t*) { PyMsgSend160(); }},
        {161, 1, [](const uint32_t* v) { PyMsgSend161(v[0]); }},
        {162, 1, [](const uint32_t* v) { PyMsgSend162(v[0]); }},
        {164, 0, [](const uint32_t*) { PyMsgSend164(); }},
        {165, 1, [](const uint32_t* v) { PyMsgSend165(v[0]); }},
        {166, 1, [](const uint32_t* v) { PyMsgSend166(v[0]); }},
        {167, 1, [](const uint32_t* v) { PyMsgSend167(v[0]); }},
        {168, 1, [](const uint32_t* v) { PyMsgSend168(v[0]); }},
        {170, 5, [](const uint32_t* v) { PyMsgSend170(v[0], v[1], v[2], v[3], v[4]); }},
    };
    gamemsgtest::ExpectPlainBuildersSendTheirArguments(cases);
}

TEST(ItMsPyMsgTest, BuildersWithTextsBlocksAndLists)
{
    // Five values where the longest list sent below has four, so an element too many would appear
    // as 1431655765 in the decoded text.
    const uint32_t words[5] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u, 0x55555555u};
    // 0xFFFF and 0x8000 have the top bit set and must come back as 65535 and 32768, not as
    // negative numbers.
    const uint16_t halves[5] = {0xFFFF, 2, 3, 0x8000, 5};
    // One byte more than the longest block sent. The values fall from 200 to 88, so they are all
    // different and a shifted or overlong copy is visible.
    uint8_t bytes[113];
    for (uint32_t k = 0; k < 113; ++k)
        bytes[k] = uint8_t(200 - k);
    // Sixteen bytes to send and a last 0xEE that no expected text contains, so reading past the
    // block would show.
    const uint8_t block[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xFF, 0xEE};
    // 69 different characters, longer than each text field tested, so the last one decoded tells
    // where the text was cut: after 19 units in 132 and 154, 31 in 163 and 63 in 157.
    const std::u16string text70 = u"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-+_*!?=";
    // Writes the first count entries of bytes as the decoder prints a list: 3 gives [200,199,198]
    // and 0 gives [].
    auto byteList = [&](uint32_t count) {
        std::string s = "[";
        for (uint32_t k = 0; k < count; ++k)
            s += std::to_string(200 - k) + (k + 1 < count ? "," : "");
        return s + "]";
    };
    // Fields are expected in decimal and blocks in hex. Arguments wider than their field must lose
    // their high part: 0x12345 in 163 arrives as 0x2345, which is 9029. The names are words in a
    // space-separated line, so they must not contain spaces.
    const gamemsgtest::ShownBuilder cases[] = {
        {"list99", [&] { ItMsgSend99(7, 4, words); }, "99 7 4 [286331153,572662306,858993459,1145324612]"},
        {"list99empty", [&] { ItMsgSend99(7, 0, nullptr); }, "99 7 0 []"},
        // The 16-bit list between two u16 and three u8 (sent as their low bytes).
        {"list127", [&] { ItMsgSend127(0x10001, 2, 4, halves, 0x1FF, 6, 7); }, "127 1 2 4 [65535,2,3,32768] 255 6 7"},
        {"list127one", [&] { ItMsgSend127(1, 2, 1, halves + 1, 5, 6, 7); }, "127 1 2 1 [2] 5 6 7"},
        // The slot colour request of character creation (a generated builder).
        {"colour125", [&] { ItMsgSend125(8, 0x10D); }, "125 8 13"},
        {"text132", [&] { MsMsgSend132(text70.c_str(), block); },
         "132 \"abcdefghijklmnopqrs\" 0102030405060708"},
        {"text132null", [&] { MsMsgSend132(nullptr, block + 8); }, "132 \"\" 090a0b0c0d0e0fff"},
        {"block137", [&] { MsMsgSend137(block); }, "137 0102030405060708090a0b0c0d0e0fff"},
        {"bytes139", [&] { MsMsgSend139(3, bytes); }, "139 3 " + byteList(3)},
        {"bytes139full", [&] { MsMsgSend139(112, bytes); }, "139 112 " + byteList(112)},
        {"bytes139empty", [&] { MsMsgSend139(0, nullptr); }, "139 0 []"},
        {"text154", [&] { PyMsgSend154(text70.c_str()); }, "154 \"abcdefghijklmnopqrs\""},
        {"text154short", [&] { PyMsgSend154(u"Ann Lee"); }, "154 \"Ann Lee\""},
        {"text157", [&] { PyMsgSend157(0x105, text70.c_str()); },
         "157 5 \"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-\""},
        {"text157null", [&] { PyMsgSend157(3, nullptr); }, "157 3 \"\""},
        {"text163", [&] { PyMsgSend163(9, text70.c_str(), 0x12345); },
         "163 9 \"abcdefghijklmnopqrstuvwxyz01234\" 9029"},
        {"text163empty", [&] { PyMsgSend163(9, u"", 4); }, "163 9 \"\" 4"},
        // Layouts marked unsent whose requests the modules still send.
        {"unsent94", [&] { ItMsgSend94(0xA1B2C3D4u); }, "94 2712847316"},
        {"unsent113", [&] { ItMsgSend113(); }, "113"},
        {"unsent114", [&] { ItMsgSend114(); }, "114"},
        {"unsent115", [&] { ItMsgSend115(); }, "115"},
        {"unsent120", [&] { ItMsgSend120(0x1FE, 0x12345678u); }, "120 254 305419896"},
        {"unsent155", [&] { PyMsgSend155(); }, "155"},
        {"key169", [&] { PyMsgSend169(block, 0x301); }, "169 0102030405060708090a0b0c0d0e0fff 1"},
        {"unsent171", [&] { PyMsgSend171(0xFF); }, "171 255"},
    };
    // The lambdas refer to the local arrays above, so they have to be run before this test
    // returns, as happens here.
    gamemsgtest::ExpectBuildersShow(cases);
}

// A count over its bound is a programming error: nothing is sent.
TEST(ItMsPyMsgTest, OverLongCountsAssert)
{
    // Set before the checks because it applies to the death tests that follow: the threadsafe
    // style starts the test program anew for each of them instead of continuing from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const uint32_t words[5] = {};
    const uint16_t halves[5] = {};
    const uint8_t bytes[113] = {};
    // Five is one above the bound; four passes in the test before this one. The array really has
    // five elements, so the count is the one thing wrong with the call.
    KV_EXPECT_ASSERTS("SendRecord\\.h", "count <= maximum", ItMsgSend99(1, 5, words));
    KV_EXPECT_ASSERTS("SendRecord\\.h", "count <= maximum", ItMsgSend127(1, 2, 5, halves, 3, 4, 5));
    // This bound is asserted in the builder's own source file rather than in the shared list code,
    // hence the other file name. 112 bytes are accepted above and 113 are not.
    KV_EXPECT_ASSERTS("MsMsg\\.cpp", "count <= MS_MSG_BYTES_MAX", MsMsgSend139(113, bytes));
}
