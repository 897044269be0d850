// The character builders on the wire: each builder's message is taken from a
// keyed connection's send buffer (marshalled by the message layer) and
// decoded by the independent Python codec (Net/Msg/Tests/msgcodec.py) with
// the data file's layouts. The plain builders must send exactly their
// arguments (an Int field its low bytes); the others their positions, texts
// (truncated) and lists (clamped or asserted).
#include "Products/Kv/Game/CharMsg.h"

#include "Net/Msg/MsgConn.h"
#include "Net/Msg/Tests/MsgConnTestSupport.h"
#include "Products/Kv/Game/Tests/GameMsgTestSupport.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using gamemsgtest::Sent;

}  // namespace

// Each row holds a message code, the builder's argument count and a lambda that spreads one array
// of values over the builder's parameters, so builders of zero to five arguments fit the same
// table. The count has to agree with the highest index the lambda reads: the row for 86 says 5 and
// reads v[0] to v[4]. Builders that take positions, texts or lists have no row here, because they
// do more than pass numbers on; BuildersWithPositionsTextsAndLists covers them.
TEST(CharMsgTest, PlainBuildersSendTheirArgumentsInLayoutOrder)
{
    const gamemsgtest::PlainBuilder cases[] = {
        {6, 3, [](const uint32_t* v) { CharMsgSend6(v[0], v[1], v[2]); }},
        {7, 3, [](const uint32_t* v) { CharMsgSend7(v[0], v[1], v[2]); }},
        {9, 1, [](const uint32_t* v) { CharMsgSend9(v[0]); }},
        {10, 1, [](const uint32_t* v) { CharMsgSend10(v[0]); }},
        {11, 0, [](const uint32_t*) { CharMsgSend11(); }},
        {12, 2, [](const uint32_t* v) { CharMsgSend12(v[0], v[1]); }},
        {13, 2, [](const uint32_t* v) { CharMsgSend13(v[0], v[1]); }},
        {14, 2, [](const uint32_t* v) { CharMsgSend14(v[0], v[1]); }},
        {15, 1, [](const uint32_t* v) { CharMsgSend15(v[0]); }},
        {17, 2, [](const uint32_t* v) { CharMsgSend17(v[0], v[1]); }},
        {20, 4, [](const uint32_t* v) { CharMsgSend20(v[0], v[1], v[2], v[3]); }},
        {21, 3, [](const uint32_t* v) { CharMsgSend21(v[0], v[1], v[2]); }},
        {22, 1, [](const uint32_t* v) { CharMsgSend22(v[0]); }},
        {23, 1, [](const uint32_t* v) { CharMsgSend23(v[0]); }},
        {24, 1, [](const uint32_t* v) { CharMsgSend24(v[0]); }},
        {25, 2, [](const uint32_t* v) { CharMsgSend25(v[0], v[1]); }},
        {26, 2, [](const uint32_t* v) { CharMsgSend26(v[0], v[1]); }},
        {27, 2, [](const uint32_t* v) { CharMsgSend27(v[0], v[1]); }},
        {29, 2, [](const uint32_t* v) { CharMsgSend29(v[0], v[1]); }},
        {30, 3, [](const uint32_t* v) { CharMsgSend30(v[0], v[1], v[2]); }},
        {31, 2, [](const uint32_t* v) { CharMsgSend31(v[0], v[1]); }},
        {32, 4, [](const uint32_t* v) { CharMsgSend32(v[0], v[1], v[2], v[3]); }},
        {33, 0, [](const uint32_t*) { CharMsgSend33(); }},
        {34, 1, [](const uint32_t* v) { CharMsgSend34(v[0]); }},
        {37, 2, [](const uint32_t* v) { CharMsgSend37(v[0], v[1]); }},
        {39, 0, [](const uint32_t*) { CharMsgSend39(); }},
        {40, 1, [](const uint32_t* v) { CharMsgSend40(v[0]); }},
        {41, 1, [](const uint32_t* v) { CharMsgSend41(v[0]); }},
        {42, 2, [](const uint32_t* v) { CharMsgSend42(v[0], v[1]); }},
        {43, 1, [](const uint32_t* v) { CharMsgSend43(v[0]); }},
        {44, 1, [](const uint32_t* v) { CharMsgSend44(v[0]); }},
        {46, 3, [](const uint32_t* v) { CharMsgSend46(v[0], v[1], v[2]); }},
        {50, 2, [](const uint32_t* v) { CharMsgSend50(v[0], v[1]); }},
        {52, 1, [](const uint32_t* v) { CharMsgSend52(v[0]); }},
        {53, 1, [](const uint32_t* v) { CharMsgSend53(v[0]); }},
        {56, 2, [](const uint32_t* v) { CharMsgSend56(v[0], v[1]); }},
        {57, 2, [](const uint32_t* v) { CharMsgSend57(v[0], v[1]); }},
        {58, 2, [](const uint32_t* v) { CharMsgSend58(v[0], v[1]); }},
        {59, 1, [](const uint32_t* v) { CharMsgSend59(v[0]); }},
        {60, 1, [](const uint32_t* v) { CharMsgSend60(v[0]); }},
        {61, 1, [](const uint32_t* v) { CharMsgSend61(v[0]); }},
        {63, 4, [](const uint32_t* v) { CharMsgSend63(v[0], v[1], v[2], v[3]); }},
        {66, 1, [](const uint32_t* v) { CharMsgSend66(v[0]); }},
        {68, 1, [](const uint32_t* v) { CharMsgSend68(v[0]); }},
        {72, 3, [](const uint32_t* v) { CharMsgSend72(v[0], v[1], v[2]); }},
        {73, 4, [](const uint32_t* v) { CharMsgSend73(v[0], v[1], v[2], v[3]); }},
        {74, 2, [](const uint32_t* v) { CharMsgSend74(v[0], v[1]); }},
        {75, 2, [](const uint32_t* v) { CharMsgSend75(v[0], v[1]); }},
        {76, 1, [](const uint32_t* v) { CharMsgSend76(v[0]); }},
        {77, 1, [](const uint32_t* v) { CharMsgSend77(v[0]); }},
        {78, 2, [](const uint32_t* v) { CharMsgSend78(v[0], v[1]); }},
        {79, 2, [](const uint32_t* v) { CharMsgSend79(v[0], v[1]); }},
        {80, 1, [](const uint32_t* v) { CharMsgSend80(v[0]); }},
        {81, 0, [](const uint32_t*) { CharMsgSend81(); }},
        {82, 0, [](const uint32_t*) { CharMsgSend82(); }},
        {83, 1, [](const uint32_t* v) { CharMsgSend83(v[0]); }},
        {84, 4, [](const uint32_t* v) { CharMsgSend84(v[0], v[1], v[2], v[3]); }},
        {86, 5, [](const uint32_t* v) { CharMsgSend86(v[0], v[1], v[2], v[3], v[4]); }},
        {87, 4, [](const uint32_t* v) { CharMsgSend87(v[0], v[1], v[2], v[3]); }},
        {88, 2, [](const uint32_t* v) { CharMsgSend88(v[0], v[1]); }},
    };
    gamemsgtest::ExpectPlainBuildersSendTheirArguments(cases);
}

// The messages without fields are their code alone: two bytes on the wire.
TEST(CharMsgTest, MessagesWithoutFieldsAreTwoBytes)
{
    // These builders take no arguments, so plain function pointers do and no lambda is needed. The
    // code goes out low byte first, so 11 must arrive as the bytes 11 and 0. The expected high
    // byte is a fixed 0, which holds only for codes below 256.
    const std::pair<uint32_t, void (*)()> cases[] = {
        {11, CharMsgSend11}, {33, CharMsgSend33}, {39, CharMsgSend39}, {81, CharMsgSend81}, {82, CharMsgSend82}};
    for (const auto& [code, call] : cases)
        EXPECT_EQ(Sent(call), (std::vector<uint8_t> {uint8_t(code), 0})) << code;
}

// Each case names a call and the text that its message must decode to: the code, then the fields
// in wire order, with a list shown as its count followed by its values in brackets. Clamping and
// truncation are thus checked on what was really sent and not on the arguments.
TEST(CharMsgTest, BuildersWithPositionsTextsAndLists)
{
    // The lists hold 1 to 20 and 101 to 120. They are longer than the clamp of 16, so a count of
    // 20 shows the cut while still staying inside the arrays, and their values do not overlap, so
    // two lists sent in the wrong order would show in the decoded text.
    std::vector<uint32_t> list1;
    std::vector<uint32_t> list2;
    for (uint32_t k = 1; k <= 20; ++k) {
        list1.push_back(k);
        list2.push_back(100 + k);
    }
    // Both coordinates are exact in binary, so they decode to precisely 1.5 and -2.25. The fourth
    // value is a marker that must not travel: the expected texts end a position at its plane, 3.
    const GameMsgPosition position {1.5f, -2.25f, 3, 0xDEADBEEFu};
    const float vector[2] = {0.5f, -8.0f};
    // The first pair starts with a value wider than 16 bits to show that its upper part is cut:
    // 0x12345 leaves 0x2345, and with 7 in the upper half this makes 0x72345, decimal 467781. The
    // second fills all 32 bits, and the third has only the lowest bit of the upper half set,
    // giving 65536.
    const CharMsgPair pairs[] = {{0x12345, 7}, {0xFFFFFFFFu, 0xFFFF}, {0, 1}};
    // The sixth value needs more than one byte, so a field sent too narrow would not decode to
    // 4660.
    const uint32_t seven[7] = {1, 2, 3, 4, 5, 0x1234, 7};
    // The pattern is irregular so that a shifted or reordered flag list shows. Its 16 entries
    // match the longest list sent with it, in the case flags2.
    const uint8_t flags[16] = {0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1};
    uint8_t bytes[256];
    // The values fall from 255 to 0, so each byte value occurs once and a byte can't be mistaken
    // for its own index.
    for (uint32_t k = 0; k < 256; ++k)
        bytes[k] = uint8_t(255 - k);
    // At 40 units this is longer than the fields it is sent in: codes 47 and 90 keep the first 31
    // units, up to the digit 4. The second text of 47 keeps only 5, and 71 cuts the 130 units
    // below to 121.
    const std::u16string text40 = u"abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    const std::u16string text130(130, u'x');

    // The lambdas capture the locals above by reference, so the cases can only be run within this
    // test. Over-long counts are cut without an assertion for two codes: 8 sends 16 of 20 values
    // and 85 sends 8 of 9. A null list is accepted with a count of 0, and a null text is sent as
    // an empty one.
    const gamemsgtest::ShownBuilder cases[] = {
        // The two lists share one count, clamped to 16.
        {"list8", [&] { CharMsgSend8(5, 20, list1.data(), list2.data()); },
         "8 5 16 [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16] 16 "
         "[101,102,103,104,105,106,107,108,109,110,111,112,113,114,115,116]"},
        {"list8empty", [&] { CharMsgSend8(5, 0, nullptr, nullptr); }, "8 5 0 [] 0 []"},
        {"list85", [&] { CharMsgSend85(9, 9, list1.data()); }, "85 9 8 [1,2,3,4,5,6,7,8]"},
        {"list85fit", [&] { CharMsgSend85(9, 3, list1.data()); }, "85 9 3 [1,2,3]"},
        {"text47", [&] { CharMsgSend47(4, text40.c_str(), u"abcdefgh"); },
         "47 4 \"abcdefghijklmnopqrstuvwxyz01234\" \"abcde\""},
        {"text47short", [&] { CharMsgSend47(4, u"", nullptr); }, "47 4 \"\" \"\""},
        {"text71", [&] { CharMsgSend71(2, text130.c_str()); }, "71 2 \"" + std::string(121, 'x') + "\""},
        {"text90", [&] { CharMsgSend90(text40.c_str(), 6); }, "90 \"abcdefghijklmnopqrstuvwxyz01234\" 6"},
        {"pos18", [&] { CharMsgSend18(77, &position); }, "18 77 (1.5,-2.25) 3"},
        {"pos19", [&] { CharMsgSend19(&position); }, "19 (1.5,-2.25) 3"},
        {"pos55", [&] { CharMsgSend55(&position); }, "55 (1.5,-2.25) 3"},
        {"pos64", [&] { CharMsgSend64(&position); }, "64 (1.5,-2.25) 3"},
        {"pos65", [&] { CharMsgSend65(&position); }, "65 (1.5,-2.25) 3"},
        {"pos54", [&] { CharMsgSend54(&position, vector, 99); }, "54 (1.5,-2.25) 3 (0.5,-8.0) 99"},
        // (b << 16) | (a & 0xFFFF): 0x00072345, 0xFFFFFFFF, 0x00010000.
        {"pairs36", [&] { CharMsgSend36(8, 3, pairs); }, "36 8 3 [467781,4294967295,65536]"},
        {"list45", [&] { CharMsgSend45(1, 2, 4, list2.data()); }, "45 1 2 4 [101,102,103,104]"},
        {"seven49", [&] { CharMsgSend49(12, seven); }, "49 12 1 2 3 4 5 4660 7"},
        {"bytes62", [&] { CharMsgSend62(3, bytes); }, "62 3 [255,254,253]"},
        {"bytes62full", [&] { CharMsgSend62(256, bytes); },
         [&] {
             // The expected text is built by a lambda called on the spot, as 256 numbers are too
             // many to write out. The last value, at k = 255, is followed by the closing bracket
             // instead of a comma.
             std::string s = "62 256 [";
             for (uint32_t k = 0; k < 256; ++k)
                 s += std::to_string(255 - k) + (k < 255 ? "," : "]");
             return s;
         }()},
        // Field 2 is the flag reduced to 0 or 1.
        {"flag69", [&] { CharMsgSend69(1, 5, 2, 2, list1.data(), 3, 1, list2.data()); },
         "69 1 1 2 2 [1,2] 3 1 [101]"},
        {"flag69zero", [&] { CharMsgSend69(1, 0, 2, 0, nullptr, 3, 0, nullptr); }, "69 1 0 2 0 [] 3 0 []"},
        // Without flag lists the function sends 67, with the same leading fields.
        {"noflags", [&] { CharMsgSend70(4, 5, 2, list1.data(), nullptr, 6, 3, list2.data(), nullptr); },
         "67 4 5 2 [1,2] 6 3 [101,102,103]"},
        {"send67", [&] { CharMsgSend67(4, 5, 2, list1.data(), 6, 3, list2.data()); },
         "67 4 5 2 [1,2] 6 3 [101,102,103]"},
        // A missing flag list is sent as all 1; the flag counts repeat the list counts.
        {"flags1", [&] { CharMsgSend70(4, 5, 3, list1.data(), flags, 6, 2, list2.data(), nullptr); },
         "70 4 5 3 [1,2,3] 3 [0,1,0] 6 2 [101,102] 2 [1,1]"},
        {"flags2", [&] { CharMsgSend70(4, 5, 2, list1.data(), nullptr, 6, 16, list2.data(), flags); },
         "70 4 5 2 [1,2] 2 [1,1] 6 16 [101,102,103,104,105,106,107,108,109,110,111,112,113,114,115,116] 16 "
         "[0,1,0,1,1,0,0,0,1,1,0,1,0,1,0,1]"},
    };
    gamemsgtest::ExpectBuildersShow(cases);
}

// A count over an asserted bound is a programming error: nothing is sent.
TEST(CharMsgTest, OverLongCountsAssert)
{
    // In this style GoogleTest starts the test program anew for each death test instead of going
    // on from a bare fork, which matters if other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The arrays are one element longer than the bounds of 16 and 256, so the counts passed below
    // never exceed the memory behind them, even if a builder were to read before checking.
    const uint32_t list[17] = {};
    const uint8_t flags[17] = {};
    const CharMsgPair pairs[17] = {};
    const uint8_t bytes[257] = {};
    // The second argument is the text of the asserted condition, so renaming a parameter or a
    // constant in CharMsg.cpp means changing it here too.
    KV_EXPECT_ASSERTS("CharMsg\\.cpp", "count <= CHAR_MSG_LIST_MAX", CharMsgSend36(1, 17, pairs));
    // The bound here is 4, not 16: the case list45 sends four values, and a fifth must assert.
    KV_EXPECT_ASSERTS("CharMsg\\.cpp", "count <= CHAR_MSG_SLOTS_MAX", CharMsgSend45(1, 2, 5, list));
    // One byte more than the case bytes62full, which sends the full 256.
    KV_EXPECT_ASSERTS("CharMsg\\.cpp", "size <= CHAR_MSG_BYTES_MAX", CharMsgSend62(257, bytes));
    // The two counts are checked separately. Here and in the next call the other count is 0, so
    // only the condition named can fail.
    KV_EXPECT_ASSERTS("CharMsg\\.cpp", "count1 <= CHAR_MSG_LIST_MAX", CharMsgSend67(1, 2, 17, list, 3, 0, list));
    KV_EXPECT_ASSERTS("CharMsg\\.cpp", "count2 <= CHAR_MSG_LIST_MAX", CharMsgSend67(1, 2, 0, list, 3, 17, list));
    // Both flag lists are given, because a call without them sends 67 instead. The first count is
    // 1 and fits, which leaves the second as the one that must assert.
    KV_EXPECT_ASSERTS("CharMsg\\.cpp", "count2 <= CHAR_MSG_LIST_MAX",
                      CharMsgSend70(1, 2, 1, list, flags, 3, 17, list, flags));
    KV_EXPECT_ASSERTS("CharMsg\\.cpp", "count1 <= CHAR_MSG_LIST_MAX", CharMsgSend69(1, 1, 2, 17, list, 3, 0, list));
    KV_EXPECT_ASSERTS("CharMsg\\.cpp", "count2 <= CHAR_MSG_LIST_MAX", CharMsgSend69(1, 1, 2, 0, list, 3, 17, list));
}

// Without a game connection a builder's message is dropped with a log line;
// nothing asserts.
TEST(CharMsgTest, BuilderWithoutGameConnectionDropsTheMessage)
{
    // The test means something only while no game connection exists, so it stops here if one does.
    // The next call also clears the connection that can be set for the builders.
    ASSERT_EQ(GcGetGameConnection(), nullptr);
    GameMsgUseConnection(nullptr);
    // The log is emptied before the builders run, so the counts below cover these two calls alone.
    gcnet::ResetLogged();
    const GameMsgPosition position {1.0f, 2.0f, 3, 0};
    CharMsgSend65(&position);
    CharMsgSend11();
    // Each dropped message must leave exactly one line, which names its code. One builder with a
    // position and one without fields are tried, so the drop is shown for both kinds.
    EXPECT_EQ(gcnet::CountLogged("Game message 65 dropped: no game connection"), 1);
    EXPECT_EQ(gcnet::CountLogged("Game message 11 dropped: no game connection"), 1);
}
