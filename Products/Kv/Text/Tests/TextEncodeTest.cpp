// The encoder: value chains against the format's examples and the Python
// oracle, segments and their parameters, keys copied from id words, the
// secret-string set, and the checks of parameter lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Products/Kv/Text/Tests/TextTestSupport.h"

using namespace texttest;

namespace {

// Pins the exact 16-bit words the encoder writes. A value is a chain of base-32512 digits, highest
// first, each stored plus 0x100, with bit 0x8000 on every word but the last; that leaves words 0,
// 1 and 2 free to end a text, close a string or nested text, and join segments. The tests build up
// from bare values through keys to whole texts, and those that encode whole texts open a
// ScopedTextContext first. Expected asserts are given as escaped patterns of a source file and its
// condition, so rewording a check in the encoder means changing the pattern here too.
#define EXPECT_ENCODE_ASSERTS(check, ...) KV_EXPECT_ASSERTS("TextEncode\\.cpp", check, __VA_ARGS__)

Words ValueWords(uint64_t number) {
    TArray<uint16_t> words;
    TextEncoder(&words).PutValue(number);
    return Words(words.begin(), words.end());
}

TEST(TextEncodeTest, ValueChainsFollowTheFormatAndReadBack) {
    struct Case {
        uint64_t number;
        Words words;
    };
    // 40000 is 1 * 32512 + 7488: digit 1 gives 0x0101 plus the continuation bit, 0x8101, and 7488
    // (0x1D40) gives 0x1E40. 32511 is the largest value that fits one word.
    const Case cases[] = {
        {0, {0x0100}},
        {32511, {0x7FFF}},
        {32512, {0x8101, 0x0100}},
        {40000, {0x8101, 0x1E40}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValueWords(c.number), c.words) << c.number;

    // Every width up to 64 bits: the oracle's chain, and the reading steps
    // give the number back (32-bit reads of 32-bit numbers).
    std::mt19937_64 random(7);
    // The edges where a chain grows or a type ends: 32512 * 32512 - 1 is the last two-word value,
    // and the next one needs three.
    std::vector<uint64_t> numbers = {0xFFFFFFFFull, 0x100000000ull, 32512ull * 32512 - 1, 32512ull * 32512,
                                     0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull};
    // Starting at 1 keeps the shift between 63 and 0; a shift by 64 would be undefined.
    for (int bits = 1; bits <= 64; ++bits)
        numbers.push_back(random() >> (64 - bits));
    std::string input;
    for (uint64_t n : numbers)
        input += std::to_string(n) + "\n";
    const std::string oracle = KvRunPython(OracleScript() + R"(
for line in sys.stdin:
    print(' '.join('%04x' % w for w in enctext.value_words(int(line))))
)", input);
    std::istringstream lines(oracle);
    for (uint64_t n : numbers) {
        std::string line;
        // The oracle answers one line per number in input order, so a missing line must stop the
        // test before later numbers are compared.
        ASSERT_TRUE(std::getline(lines, line)) << "the oracle did not answer";
        const Words words = ValueWords(n);
        EXPECT_EQ(Hex(words), line) << n;
        uint64_t back = 0;
        // The returned pointer must be the end of the chain, which shows that the reader consumed
        // every word as well as finding the number.
        EXPECT_EQ(TextReadValue64(words.data(), words.data() + words.size(), TEXT_STRICT, &back),
                  words.data() + words.size());
        EXPECT_EQ(back, n);
        if (n <= 0xFFFFFFFF) {
            uint32_t back32 = 0;
            TextReadValue(words.data(), words.data() + words.size(), TEXT_STRICT, &back32);
            EXPECT_EQ(back32, n);
            EXPECT_LE(words.size(), 3u);
        }
        EXPECT_LE(words.size(), 5u);
    }
}

TEST(TextEncodeTest, KeysAreAtLeastTwoWords) {
    // A key below 32512 gets a leading zero digit, 0x8100, so 5 becomes 8100 0105. 32512 already
    // takes two words and gets no padding.
    const struct {
        uint64_t key;
        Words words;
    } cases[] = {
        {0, {0x8100, 0x0100}},
        {5, {0x8100, 0x0105}},
        {32511, {0x8100, 0x7FFF}},
        {32512, {0x8101, 0x0100}},
    };
    for (const auto& c : cases) {
        TArray<uint16_t> words;
        TextEncoder(&words).PutKey(c.key);
        EXPECT_EQ(Words(words.begin(), words.end()), c.words) << c.key;
    }
}

TEST(TextEncodeTest, SegmentsAndParameters) {
    ScopedTextContext scope;
    static const uint16_t kEmpty[] = {0};
    // All rows are encoded before the first comparison, so each result must keep its words through
    // the later calls. Arguments after the id alternate kind and value up to kind 0; a nested text
    // loses its own 0 and is closed by word 1.
    const struct {
        const char* what;
        EncodedText text;
        Words words;
    } cases[] = {
        {"no parameters", TextEncodeId(5), {0x0105, 0x0000}},
        {"a number takes no word 1", TextEncodeIdArgs(1, 1, 5, 0), {0x0101, 0x0101, 0x0105, 0x0000}},
        {"a player number", TextEncodeIdArgs(1, 13, 40000u, 0), {0x0101, 0x010D, 0x8101, 0x1E40, 0x0000}},
        {"a literal escapes [ \\ ]",
         TextEncodeIdArgs(1, 7, u"a[b]", 0),
         {0x0101, 0x0107, 'a', '\\', '[', 'b', '\\', ']', 0x0001, 0x0000}},
        {"a backslash", TextEncodeIdArgs(1, 9, u"\\", 0), {0x0101, 0x0109, '\\', '\\', 0x0001, 0x0000}},
        {"an empty literal", TextEncodeIdArgs(1, 8, u"", 0), {0x0101, 0x0108, 0x0001, 0x0000}},
        {"characters 1-9 of a literal become U+FFFD",
         TextEncodeIdArgs(1, 7, u"a\u0003\u0009\u000a", 0),
         {0x0101, 0x0107, 'a', 0xFFFD, 0xFFFD, 0x000A, 0x0001, 0x0000}},
        {"a nested text", TextEncodeIdArgs(1, 10, TextEncodeId(77), 0), {0x0101, 0x010A, 0x014D, 0x0001, 0x0000}},
        {"an empty nested text", TextEncodeIdArgs(1, 12, kEmpty, 0), {0x0101, 0x010C, 0x0001, 0x0000}},
        {"parameters in order",
         TextEncodeIdArgs(2652, 2, 7, 8, u"x", 11, TextEncodeIdArgs(4, 1, 9, 0), 0),
         {0x0B5C, 0x0102, 0x0107, 0x0108, 'x', 0x0001, 0x010B, 0x0104, 0x0101, 0x0109, 0x0001, 0x0000}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(Of(c.text)), Hex(c.words)) << c.what;
        EXPECT_TRUE(TextIsValidEncoded(c.text)) << c.what;
    }
}

TEST(TextEncodeTest, SegmentsJoinInOneArray) {
    ScopedTextContext scope;
    TArray<uint16_t> array;
    TextEncoder encoder(&array);
    // The second call turns the first text's closing 0 into the joining word 2 and writes a new 0
    // at the end.
    encoder.EncodeIdArgs(5, nullptr, 0);
    encoder.EncodeIdArgs(6, nullptr, 0);
    EXPECT_EQ(Hex(Words(array.begin(), array.end())), "0105 0002 0106 0000");

    // A whole text joins too, the array's own included.
    encoder.AppendEncoded(array.Data());
    EXPECT_EQ(Hex(Words(array.begin(), array.end())), "0105 0002 0106 0002 0105 0002 0106 0000");
    // A parameter cannot be the array's own text: the array moves as it grows.
    const TextParam self = TextParam::Text(10, array.Data());
    EXPECT_ENCODE_ASSERTS("!block \\|\\| !text \\|\\| text < block \\|\\| text >= block \\+ words_->capacity",
                          encoder.EncodeIdArgs(7, &self, 1));
}

TEST(TextEncodeTest, IdWordsCarryTheirKey) {
    ScopedTextContext scope;
    for (const uint64_t key : {uint64_t{7}, uint64_t{0x1122334455667788}}) {
        Words idWords = KeyedId(40000, key);
        // This overwrites the last word, so the copy has to stop where the id and key end. Copying
        // on would put a second 0101 before the new parameter.
        idWords.back() = 0x0101;   // a parameter follows in the segment the words came from
        const EncodedText text = TextEncodeWordsArgs(idWords.data(), 1, 5, 0);
        ASSERT_TRUE(TextIsValidEncoded(text));
        uint32_t id = 0;
        uint64_t readKey = 0;
        const uint16_t* const end = TextEnd(text);
        const uint16_t* const params = TextReadIdKey(text, end, TEXT_STRICT, &id, &readKey);
        EXPECT_EQ(id, 40000u);
        EXPECT_EQ(readKey, key);
        ASSERT_NE(params, nullptr);
        EXPECT_EQ(Hex(Words(params, end)), "0101 0105 0000");
    }
}

TEST(TextEncodeTest, SecretIdsBelowTheCountEncodeAsIdZero) {
    ScopedTextContext scope;
    // One bit per id, lowest bit first: 40000 is bit 0 of byte 5000, and its neighbour 40001, bit
    // 1, stays clear.
    std::vector<uint8_t> bits(100000 / 8 + 1, 0);
    for (uint32_t id : {40000u, 99835u, 99900u})
        bits[id >> 3] |= uint8_t(1u << (id & 7));
    // The count is exclusive: 99835 and 99900 have their bits set but are not below it, so they
    // encode normally and log nothing.
    TextSetSecurityBits(99835, bits.data());

    LogCapture log;
    EXPECT_EQ(Hex(Of(TextEncodeId(40000))), "0100 0000");
    EXPECT_EQ(Hex(Of(TextEncodeId(40001))), "8101 1e41 0000");
    EXPECT_EQ(Hex(Of(TextEncodeId(99835))), Hex(ValueWords(99835)) + " 0000");
    EXPECT_EQ(Hex(Of(TextEncodeId(99900))), Hex(ValueWords(99900)) + " 0000");
    EXPECT_EQ(log.Lines(),
              std::vector<std::u16string>{u"Text: Encoding encrypted string (40000). Check this string's security field."});
}

TEST(TextEncodeTest, ParameterListsAreChecked) {
    ScopedTextContext scope;
    EXPECT_ENCODE_ASSERTS("p\\.form == TEXT_PARAM_STRING && p\\.string != nullptr", TextEncodeIdArgs(1, 7, 5, 0));
    EXPECT_ENCODE_ASSERTS("p\\.form == TEXT_PARAM_STRING && p\\.string != nullptr",
                          TextEncodeIdArgs(1, 8, nullptr, 0));
    EXPECT_ENCODE_ASSERTS("p\\.form == TEXT_PARAM_TEXT && p\\.text != nullptr", TextEncodeIdArgs(1, 10, u"x", 0));
    EXPECT_ENCODE_ASSERTS("p\\.form == TEXT_PARAM_NUMBER", TextEncodeIdArgs(1, 13, TextEncodeId(5), 0));
    EXPECT_ENCODE_ASSERTS("p\\.kind >= 1 && p\\.kind <= TEXT_PARAM_KIND_MAX", TextEncodeIdArgs(1, 16, 5, 0));
    // The trailing 3 stands where a kind is expected, with neither a value nor the closing 0 after
    // it. This check sits in another source file, so the general macro is used.
    KV_EXPECT_ASSERTS("TextApi\\.cpp", "parameter list not ended by kind 0", TextEncodeIdArgs(1, 1, 5, 3));
}

}  // namespace
