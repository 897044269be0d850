// The text API: the per-thread buffer pool, joining texts (keys kept, the
// empty-text and literal-run joins), the caller-array forms, rewriting
// player numbers, the settings and the secret-string set.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Products/Kv/Text/Tests/TextTestSupport.h"

using namespace texttest;

namespace {

// The variadic part lets the checked statement contain commas, which the preprocessor would
// otherwise split into separate macro arguments.
#define EXPECT_API_ASSERTS(check, ...) KV_EXPECT_ASSERTS("TextApi\\.cpp", check, __VA_ARGS__)

// Looks up the thread's current context on each call, so it needs a live ScopedTextContext, and
// the reference must not be kept past the end of that scope.
const TextBufferPool& Pool() {
    return TextContextGet()->pool;
}

TEST(TextApiTest, PoolBuffersCycleOncePerFrame) {
    ScopedTextContext scope;
    // The two texts are equal in content but must not share a buffer, since each stays in use
    // until the frame's recycle.
    const EncodedText a = TextEncodeId(5);
    const EncodedText b = TextEncodeId(5);
    EXPECT_NE(a, b);
    EXPECT_EQ(Pool().inUseCount, 2u);
    TextBufferRecycleAll();
    EXPECT_EQ(Pool().inUseCount, 0u);
    EXPECT_EQ(Pool().freeCount, 2u);
    // The next call takes the first buffer returned, with its words.
    EXPECT_EQ(TextEncodeId(6), a);
    TextBufferRecycleAll();

    // A frame of 40 texts: 16 buffers survive, the last ones returned.
    std::vector<EncodedText> texts;
    // Of these 40 buffers the recycle keeps the last 16, those of texts 24 to 39. The free list is
    // taken from the front, so the next text lands in the buffer of texts[24]; the pointers before
    // that one are dead and must not be read.
    for (uint32_t i = 0; i < 40; ++i)
        texts.push_back(TextEncodeIdArgs(i, 1, i, 0));
    EXPECT_EQ(Pool().inUseCount, 40u);
    TextBufferRecycleAll();
    EXPECT_EQ(Pool().inUseCount, 0u);
    EXPECT_EQ(Pool().freeCount, 16u);
    // Compares the counter with the real length of the list, as the two are kept separately and
    // could drift apart.
    EXPECT_EQ(ListCount(&Pool().free), 16u);
    EXPECT_EQ(TextEncodeId(7), texts[24]);
}

TEST(TextApiTest, AFrameLikeTheLastAllocatesNothing) {
    ScopedTextContext scope;
    const Words keyed = KeyedId(70000, 0x0123456789ABCDEF);
    // Long enough to make buffers grow, so the second frame stays free of allocations only if a
    // recycled buffer keeps its capacity.
    const std::u16string longName(300, u'n');
    constexpr size_t kTexts = 12;
    // One frame makes 15 texts, counting the inner ones and the rewrite's answer, which fits in
    // the 16 buffers that a recycle keeps. A larger frame would have to allocate again.
    auto frame = [&](EncodedText (&out)[kTexts]) {
        out[0] = TextEncodeIdArgs(1, 7, longName.c_str(), 0);
        out[1] = TextAppendIdArgs(out[0], 2, 1, 5, 0);
        out[2] = TextConcat(out[1], TextEncodeWordsArgs(keyed.data(), 10, out[0], 0));
        out[3] = TextRewriteParams(TextEncodeIdArgs(3, 13, 1, 0), 13, 15, [](uint32_t) -> EncodedText {
            return TextEncodeIdArgs(8, 7, u"Ann", 0);
        });
        for (uint32_t i = 0; i < 8; ++i)
            out[4 + i] = TextEncodeIdArgs(100 + i, 1, i, 0);
    };
    EncodedText first[kTexts];
    frame(first);
    TextBufferRecycleAll();
    EncodedText second[kTexts];
    uint64_t counted = 0;
    {
        // Only the frame runs inside this scope, because the test macros and their messages may
        // allocate for themselves.
        AllocationCount allocations;
        frame(second);
        counted = allocations.Count();
    }
    TextBufferRecycleAll();
    EXPECT_EQ(counted, 0u);
    for (size_t i = 0; i < kTexts; ++i)
        EXPECT_EQ(second[i], first[i]) << i;
}

TEST(TextApiTest, JoiningKeepsEveryPieceAndItsKey) {
    ScopedTextContext scope;
    // Numbers this small are written as 0x100 plus the value, 0002 joins two pieces and 0000 ends
    // the text. The first text's end word is replaced by the join word, so just one end word
    // remains.
    EXPECT_EQ(Hex(Of(TextAppendId(TextEncodeId(5), 6))), "0105 0002 0106 0000");

    const Words keyed = KeyedId(6, 0x1122334455667788);
    const EncodedText withKey = TextEncodeWordsArgs(keyed.data(), 1, 9, 0);
    // Leaves out the end word, so that the key's words can be looked for in the middle of a joined
    // text.
    const std::string keyWords = Hex(Words(keyed.begin(), keyed.end() - 1));
    EXPECT_EQ(Hex(Of(withKey)), keyWords + " 0101 0109 0000");

    EXPECT_EQ(Hex(Of(TextAppendIdArgs(withKey, 7, 2, 3, 0))), keyWords + " 0101 0109 0002 0107 0102 0103 0000");
    EXPECT_EQ(Hex(Of(TextConcat(TextEncodeId(5), withKey))), "0105 0002 " + keyWords + " 0101 0109 0000");
    EXPECT_EQ(Hex(Of(TextConcat(withKey, withKey))),
              keyWords + " 0101 0109 0002 " + keyWords + " 0101 0109 0000");

    TArray<uint16_t> array;
    // A literal argument is stored as its plain characters closed by 0001: kind 7 with "a" becomes
    // 0107 0061 0001.
    TextBufferEncodeIdArgs(&array, 5, 7, u"a", 0);
    TextBufferAppendId(&array, 6);
    TextBufferConcat(&array, withKey);
    TextBufferAppendIdArgs(&array, 8, 1, 1, 0);
    EXPECT_EQ(Hex(Words(array.begin(), array.end())),
              "0105 0107 0061 0001 0002 0106 0002 " + keyWords + " 0101 0109 0002 0108 0101 0101 0000");
    // Encoding replaces what the array holds, unlike the append and concat calls above, which
    // continue it.
    TextBufferEncodeId(&array, 9);
    EXPECT_EQ(Hex(Words(array.begin(), array.end())), "0109 0000");
    // A text joined to itself.
    TextBufferConcat(&array, array.Data());
    EXPECT_EQ(Hex(Words(array.begin(), array.end())), "0109 0002 0109 0000");
}

TEST(TextApiTest, JoiningAnEmptyTextGivesTheNewPieceAlone) {
    ScopedTextContext scope;
    // An empty text is the end word alone. Joining to it in the usual way would leave a 0002 at
    // the front with nothing before it.
    static const uint16_t kEmpty[] = {0};
    const EncodedText joined[] = {
        TextAppendId(kEmpty, 6),
        TextAppendIdArgs(kEmpty, 6, 0),
        TextConcat(kEmpty, TextEncodeId(6)),
    };
    for (const EncodedText text : joined) {
        EXPECT_EQ(Hex(Of(text)), "0106 0000");
        EXPECT_TRUE(TextIsValidEncoded(text));
    }
    TArray<uint16_t> array;
    array.Add(0);
    EXPECT_EQ(Hex(Of(TextBufferAppendId(&array, 6))), "0106 0000");
    array.Shrink(0);
    array.Add(0);
    EXPECT_EQ(Hex(Of(TextBufferConcat(&array, TextEncodeId(6)))), "0106 0000");
    // An array without any words, not even an end word, counts as an empty text too.
    array.Shrink(0);
    EXPECT_EQ(Hex(Of(TextBufferAppendId(&array, 6))), "0106 0000");
}

TEST(TextApiTest, ALiteralRunJoinsWithoutAJoinWord) {
    ScopedTextContext scope;
    const Words run = {0x0003, 'h', 'i', 0x0001, 0x0107, 0x0000};
    // A second text that opens with 0003 follows the first directly. The form of the second piece
    // decides this: the id appended in the next check gets its 0002 again.
    EXPECT_EQ(Hex(Of(TextConcat(TextEncodeId(5), run.data()))), "0105 0003 0068 0069 0001 0107 0000");
    EXPECT_EQ(Hex(Of(TextAppendId(TextConcat(TextEncodeId(5), run.data()), 9))),
              "0105 0003 0068 0069 0001 0107 0002 0109 0000");
}

TEST(TextApiTest, InvalidArgumentsAssertAfterTheDump) {
    ScopedTextContext scope;
    // After the id 0105 a parameter or the end is expected, and 0004 is neither.
    static const uint16_t kBad[] = {0x0105, 0x0004, 0x0000};
    static const uint16_t kEmpty[] = {0};
    KV_EXPECT_ASSERTS("TextParser\\.cpp", "IsParam\\(data\\)", TextAppendId(kBad, 6));
    // The sink is added inside the statement, which runs in a child process, so the parent's log
    // is unaffected and the dump can be matched on the child's error output.
    EXPECT_EXIT(
        {
            LogAddSink(LogToStderr);
            TextConcat(TextEncodeId(5), kBad);
        },
        ::testing::ExitedWithCode(1), "Text parser data string:\n0105 0004 0000 \n");
    // The rule is one-sided: an empty first text is accepted, but an empty second one asserts. The
    // array form below keeps the same rule in its own source file.
    EXPECT_API_ASSERTS("b\\[0\\] != TERM_FINAL", TextConcat(TextEncodeId(5), kEmpty));
    KV_EXPECT_ASSERTS("TextBuffer\\.cpp", "b\\[0\\] != TERM_FINAL", {
        TArray<uint16_t> array;
        TextBufferConcat(&array, kEmpty);
    });
}

// Player numbers 1 and 3 are known (Ann and Bo), 2 is not.
EncodedText PlayerName(uint32_t number) {
    // A null answer means the number is unknown, and the rewrite then stores an empty literal
    // instead of a nested text: kind 14 with number 2 becomes str8="". The other answers live in
    // the pool and last until the next recycle.
    switch (number) {
        case 1: return TextEncodeIdArgs(8, 7, u"Ann", 0);
        case 3: return TextEncodeIdArgs(8, 7, u"Bo", 0);
        default: return nullptr;
    }
}

TEST(TextApiTest, RewritingPlayerNumbersAgreesWithTheOracle) {
    ScopedTextContext scope;
    const Words keyed = KeyedId(500, 0xABCDEF);
    // Player numbers at every level, beside kinds the rewrite leaves alone,
    // a key and a literal run.
    TArray<uint16_t> text;
    TextBufferEncodeIdArgs(&text, 100, 13, 1, 14, 2, 15, 3, 1, 4, 7, u"[x]", 0);
    // The number under kind 6 is 13, the same as a kind being rewritten. It has to survive as
    // num6=13, so the rewrite must tell kinds from values.
    TextBufferConcat(&text, TextEncodeWordsArgs(keyed.data(), 10, TextEncodeIdArgs(5, 14, 2, 13, 3, 0), 6, 13, 0));
    const Words run = {0x0003, 'r', 'u', 'n', 0x0001, 0x0000};
    TextBufferConcat(&text, run.data());
    TextBufferAppendIdArgs(&text, 6, 13, 1, 0);
    ASSERT_TRUE(TextIsValidEncoded(text.Data()));

    const std::string rewritten = Hex(Of(TextRewriteParams(text.Data(), 13, 15, PlayerName)));
    // No parameter here has kind 2 or 3, although both occur as values, so the rewrite must return
    // an exact copy.
    const std::string untouched = Hex(Of(TextRewriteParams(text.Data(), 2, 3, PlayerName)));
    // The expected words come from a separate Python encoder, so an encoding error shared by the
    // writer and the rewrite would still show. Its print adds the newline that the comparison
    // appends.
    const std::string expected = KvRunPython(OracleScript() + R"(
print(enctext.hex_words(enctext.encode(
    'id(100, text10=id(8, str7="Ann"), str8="", text12=id(8, str7="Bo"), num1=4, str7="[x]")'
    ' + id(500, key=0xabcdef, text10=id(5, str8="", text10=id(8, str7="Bo")), num6=13)'
    ' + "run" + id(6, text10=id(8, str7="Ann"))')))
)");
    EXPECT_EQ(rewritten + "\n", expected);
    EXPECT_EQ(untouched, Hex(Words(text.begin(), text.end())));
}

TEST(TextApiTest, AnInvalidRewriteGivesStringZero) {
    ScopedTextContext scope;
    const EncodedText text = TextEncodeIdArgs(7, 13, 1, 1, 2, 0);
    // An answer that is no whole text.
    EXPECT_EQ(Hex(Of(TextRewriteParams(text, 13, 15, [](uint32_t) -> EncodedText {
                  static const uint16_t kBad[] = {0x0105, 0x0004, 0x0000};
                  return kBad;
              }))),
              "0100 0000");
    // Kinds that map beyond the nested-text kinds.
    EXPECT_EQ(Hex(Of(TextRewriteParams(text, 1, 15, PlayerName))), "0100 0000");
    // An empty answer is an empty nested text.
    EXPECT_EQ(Hex(Of(TextRewriteParams(text, 13, 13, [](uint32_t) -> EncodedText {
                  // This differs from a null answer: the nested kind 010a is kept and closed at
                  // once by 0001, whereas null would give an empty literal.
                  static const uint16_t kEmpty[] = {0};
                  return kEmpty;
              }))),
              "0107 010a 0001 0101 0102 0000");
}

TEST(TextApiTest, SettingsBelongToTheThreadsContext) {
    {
        ScopedTextContext scope;
        EXPECT_EQ(TextGetLanguage(), 0u);
        TextSetLanguage(17);
        TextSetDecodeOption(1);
        EXPECT_EQ(TextGetLanguage(), 17u);
        EXPECT_EQ(TextContextGet()->decodeOption, 1u);
        {
            // The inner scope puts a fresh context with default settings in front, and its end
            // brings the outer one back with language 17 intact.
            ScopedTextContext inner;
            EXPECT_EQ(TextGetLanguage(), 0u);
            EXPECT_EQ(TextContextGet()->decodeOption, 0u);
        }
        EXPECT_EQ(TextGetLanguage(), 17u);
        // The highest language is 17, as set above; 18 is the first value refused.
        EXPECT_API_ASSERTS("language < TEXT_LANGUAGE_COUNT", TextSetLanguage(18));
    }
    // A context destroyed with buffers in use and free frees them all (the
    // leak check at exit sees none).
    {
        ScopedTextContext scope;
        TextEncodeId(1);
        TextBufferRecycleAll();
        TextEncodeId(2);
        TextEncodeId(3);
    }
}

TEST(TextApiTest, TheSecretSetIsInstalledOnce) {
    ScopedTextContext scope;
    // One bit per string, rounded up to whole bytes: 99835 / 8 + 1 = 12480 bytes, room for 99840
    // bits.
    static const uint8_t kBits[99835 / 8 + 1] = {};
    TextSetSecurityBits(99835, kBits);
    // Installing again with the same count is accepted, so repeated start-up code does no harm; a
    // different count, such as the 1000 below, asserts.
    TextSetSecurityBits(99835, kBits);
    EXPECT_EQ(TextContextGet()->securityCount, 99835u);
    EXPECT_API_ASSERTS("context->securityCount == 0 \\|\\| context->securityCount == count",
                       TextSetSecurityBits(1000, kBits));
}

}  // namespace
