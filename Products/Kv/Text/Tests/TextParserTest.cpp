// The parser: malformed texts refused leniently and reported strictly (the
// dump, then the failed condition), the first-word rule of
// TextIsValidEncoded, the walking steps, and agreement with the Python
// oracle's validator on random and mutated word strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Products/Kv/Text/Tests/TextTestSupport.h"

using namespace texttest;

namespace {

// The text as a POSIX extended regular expression matching it literally.
std::string RegexEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string(".[]{}()\\*+?|^$").find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out;
}

// The dump lines of words: "%04x " groups, eight to a line, then an empty line.
std::string DumpOf(const Words& words) {
    std::string out = "Text parser data string:\n";
    for (size_t i = 0; i < words.size(); ++i) {
        char group[8];
        std::snprintf(group, sizeof group, "%04x ", unsigned(words[i]));
        out += group;
        if (i % 8 == 7 || i + 1 == words.size())
            out += "\n";
    }
    return out + "\n";
}

struct Malformed {
    const char* what;
    Words words;            // the whole span given to the parser
    const char* condition;  // the failed condition the strict parse names
};

const Malformed kMalformed[] = {
    {"word 5 where a segment follows word 2", {0x0105, 0x0002, 0x0005, 0x0000},
     "(*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE"},
    {"word 9 in a literal parameter", {0x0105, 0x0107, 'a', 0x0009, 0x0001, 0x0000},
     "(*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST)"},
    {"word 4 where a group is expected", {0x0105, 0x0004, 0x0000}, "IsParam(data)"},
    {"a value word where a group is expected", {0x0105, 0x0200, 0x0000}, "IsParam(data)"},
    {"a continued value word where a group is expected", {0x0105, 0x0101, 0x0105, 0x8101, 0x0000}, "IsParam(data)"},
    {"no terminator", {0x0105, 0x0101, 0x0105}, "data < term"},
    {"a chain word below 0x100", {0x8101, 0x0050, 0x0000}, "(*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE"},
    {"a numeric marker without its chain", {0x0105, 0x0101, 0x0000}, "(*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE"},
    {"a key chain that runs into the terminator", {0x0105, 0x8101, 0x0000},
     "(*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE"},
    {"words after the terminator", {0x0105, 0x0000, 0x0105, 0x0000}, "data + 1 == term"},
    {"a nested text without word 1", {0x0105, 0x010A, 0x0106, 0x0000}, "data < term"},
    {"a nested text closed by the last word", {0x0105, 0x010A, 0x0106, 0x0001}, "data + 1 < term"},
    {"a literal run without word 1", {0x0105, 0x0003, 'a', 0x0000},
     "(*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST)"},
    {"a join word before the terminator", {0x0105, 0x0002, 0x0000}, "(*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE"},
    {"a literal running past the end over two dump lines",
     {0x0105, 0x0107, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'}, "data < term"},
    {"a whole text ended by word 1", {0x0105, 0x0001, 0x0000}, "TextValidate(begin, end, TEXT_STRICT) == end"},
};

TEST(TextParserTest, MalformedTextsAreRefusedLeniently) {
    for (const Malformed& m : kMalformed) {
        const uint16_t* const begin = m.words.data();
        const uint16_t* const end = begin + m.words.size();
        EXPECT_NE(TextValidate(begin, end, TEXT_LENIENT), end) << m.what;
        // Words whose only 0 is their last, as a text from outside.
        if (std::find(m.words.begin(), m.words.end(), 0) == m.words.end() - 1) {
            EXPECT_FALSE(TextIsValidEncoded(begin)) << m.what;
        }
    }
}

TEST(TextParserTest, MalformedTextsAssertStrictlyAfterTheDump) {
    for (const Malformed& m : kMalformed) {
        const std::string file = std::string(m.condition).starts_with("TextValidate") ? "TextParserTest" : "TextParser";
        const std::string pattern = RegexEscape(DumpOf(m.words)) + "(.|\n)*Assertion: " + RegexEscape(m.condition) +
                                    "\r\n" + file + "\\.cpp\\([0-9]+\\)";
        EXPECT_EXIT(
            {
                EdSetCrashDialogHook(KvReportOnStderr);
                LogAddSink(LogToStderr);
                TEXT_CHECK_VALID(m.words.data(), m.words.data() + m.words.size());
            },
            ::testing::ExitedWithCode(1), pattern)
            << m.what;
    }
}

TEST(TextParserTest, ADumpShowsTheSubstituteString) {
    const Words text = {0x0105, 0x0002, 0x0005, 0x0000};
    const Words format = {0x0103, 0x0000};
    const std::string pattern = RegexEscape(DumpOf(text) + "Text parser substitute string 3:\n0103 0000 \n\n");
    EXPECT_EXIT(
        {
            LogAddSink(LogToStderr);
            TextParseBeginSubstitute(text.data(), text.data() + text.size(), 3, format.data());
            TextParseText(text.data(), text.data() + text.size(), TEXT_STRICT);
        },
        ::testing::ExitedWithCode(1), pattern);
}

TEST(TextParserTest, AValidTextMustStartWithAValueWord) {
    const Words cases[] = {
        {0x0002, 0x0105, 0x0000},                  // a leading join word
        {0x0003, 'a', 0x0001, 0x0105, 0x0000},    // a leading literal run
        {0x0000},                                 // the empty text
    };
    for (const Words& w : cases) {
        EXPECT_EQ(TextValidate(w.data(), w.data() + w.size(), TEXT_LENIENT), w.data() + w.size()) << Hex(w);
        EXPECT_FALSE(TextIsValidEncoded(w.data())) << Hex(w);
    }
    EXPECT_FALSE(TextIsValidEncoded(nullptr));
    const Words literalAfterSegment = {0x0105, 0x0003, 'a', 0x0001, 0x0106, 0x0000};
    EXPECT_TRUE(TextIsValidEncoded(literalAfterSegment.data()));
}

TEST(TextParserTest, StepsWalkAText) {
    // id 40000 with a key, a number, a literal, a nested text, then a
    // literal run and a second segment.
    const Words w = {0x8101, 0x1E40, 0x8100, 0x0107, 0x0101, 0x8101, 0x0100, 0x0108, 'x', 0x0001,
                     0x010A, 0x0106, 0x0002, 0x0107, 0x0001, 0x0003, 'y', 0x0001, 0x0109, 0x0000};
    const uint16_t* const term = w.data() + w.size();
    uint32_t id = 0;
    uint64_t key = 0;
    const uint16_t* p = TextReadIdKey(w.data(), term, TEXT_STRICT, &id, &key);
    EXPECT_EQ(id, 40000u);
    EXPECT_EQ(key, 7u);
    ASSERT_EQ(p, w.data() + 4);
    uint32_t number = 0;
    EXPECT_EQ(TextReadValue(p + 1, term, TEXT_STRICT, &number), w.data() + 7);
    EXPECT_EQ(number, 32512u);
    EXPECT_EQ(TextSkipParam(p, term, TEXT_STRICT), w.data() + 7);
    EXPECT_EQ(TextSkipParam(w.data() + 7, term, TEXT_STRICT), w.data() + 10);
    EXPECT_EQ(TextParseText(w.data() + 11, term, TEXT_STRICT), w.data() + 15);
    EXPECT_EQ(TextSkipLiteral(w.data() + 16, term, TEXT_STRICT), w.data() + 18);
    EXPECT_EQ(TextSkipIdKey(w.data() + 18, term, TEXT_STRICT), w.data() + 19);
    EXPECT_EQ(TextParseText(w.data(), term, TEXT_STRICT), term);
    EXPECT_TRUE(TextIsValidEncoded(w.data()));

    // A segment marker where a numeric or literal group is expected.
    EXPECT_EQ(TextSkipParam(w.data() + 10, term, TEXT_LENIENT), nullptr);
    KV_EXPECT_ASSERTS("TextParser\\.cpp", "!IsParamSegment\\(data\\)", {
        TextParseBegin(w.data(), term);
        TextSkipParam(w.data() + 10, term, TEXT_STRICT);
    });
    // Lenient reads stop at the end they are given.
    EXPECT_EQ(TextReadValue(w.data(), w.data() + 1, TEXT_LENIENT, &number), nullptr);
    EXPECT_EQ(TextSkipIdKey(w.data(), w.data() + 2, TEXT_LENIENT), w.data() + 2);
}

TEST(TextParserTest, DeepNestingNeedsNoStack) {
    // 200,000 nested texts: a parser that recursed would overflow the stack.
    constexpr size_t kDepth = 200000;
    Words w;
    for (size_t i = 0; i < kDepth; ++i) {
        w.push_back(0x0105);
        w.push_back(0x010A);
    }
    w.push_back(0x0106);
    w.insert(w.end(), kDepth, 0x0001);
    w.push_back(0x0000);
    EXPECT_TRUE(TextIsValidEncoded(w.data()));
    w[w.size() - 2] = 0x0000;   // one nested text left open
    EXPECT_FALSE(TextIsValidEncoded(w.data()));
}

// Word strings for the agreement test: random words drawn mostly from the
// values the format gives meaning to, and valid texts with a few words
// changed, inserted, removed or cut.
class WordSource {
public:
    explicit WordSource(uint32_t seed) : m_random(seed) {}

    uint16_t Word() {
        switch (Pick(8)) {
            case 0: return uint16_t(Pick(13));                    // control words, invalid words, first characters
            case 1: return uint16_t(0x100 + Pick(17));            // markers and small values
            case 2: return uint16_t(0x8100 + Pick(0x7F00));       // continued values
            case 3: return uint16_t(Pick(0x100));                 // below the value base
            case 4: return uint16_t(0x8000 + Pick(0x100));        // continued, below the base
            default: return uint16_t(Pick(0x10000));
        }
    }

    Words Random() {
        Words w(1 + Pick(24));
        for (uint16_t& x : w)
            x = Word();
        return w;
    }

    Words Mutated(const Words& valid) {
        Words w = valid;
        const uint32_t edits = 1 + Pick(3);
        for (uint32_t i = 0; i < edits; ++i) {
            const uint32_t at = Pick(uint32_t(w.size()) + 1);
            switch (Pick(4)) {
                case 0: if (at < w.size()) w[at] = Word(); break;
                case 1: w.insert(w.begin() + at, Word()); break;
                case 2: if (at < w.size()) w.erase(w.begin() + at); break;
                default: w.resize(at); break;
            }
        }
        return w;
    }

    uint32_t Pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(m_random); }

private:
    std::mt19937 m_random;
};

TEST(TextParserTest, AgreesWithTheOracleOnRandomAndMutatedWords) {
    ScopedTextContext scope;
    std::vector<Words> valid;
    const Words keyed = KeyedId(99000, 0xFEDCBA9876543210);
    valid.push_back(Of(TextEncodeIdArgs(1, 1, 5, 7, u"[x]", 10, TextEncodeIdArgs(2, 13, 70000u, 0), 0)));
    valid.push_back(Of(TextAppendIdArgs(TextEncodeWordsArgs(keyed.data(), 8, u"q", 0), 40000, 11,
                                        TextEncodeId(3), 14, 9, 0)));
    valid.push_back({0x0105, 0x0003, 'a', 0x0001, 0x0002, 0x0106, 0x010C, 0x0003, 'b', 0x0001, 0x0001, 0x0000});

    // Each line: a word string. The oracle answers, per line, whether it is
    // a valid encoded text once terminated, and how far a lenient parse of
    // exactly its words gets (-1: refused).
    WordSource source(2024);
    constexpr uint32_t kCount = 100000;
    std::vector<Words> inputs;
    inputs.reserve(kCount);
    std::string lines;
    for (uint32_t i = 0; i < kCount; ++i) {
        inputs.push_back(i % 2 ? source.Random() : source.Mutated(valid[i / 2 % valid.size()]));
        lines += Hex(inputs.back()) + "\n";
    }
    const std::string answers = KvRunPython(OracleScript() + R"(
out = []
for line in sys.stdin:
    w = [int(t, 16) for t in line.split()]
    reached = enctext.validate(w)
    out.append('%d %d' % (enctext.is_valid_encoded(w + [0]), -1 if reached is None else reached))
print('\n'.join(out))
)", lines);
    std::istringstream in(answers);
    uint32_t checked = 0, valids = 0;
    for (const Words& w : inputs) {
        int validExpected = 0;
        long reachedExpected = 0;
        ASSERT_TRUE(in >> validExpected >> reachedExpected) << "the oracle did not answer";
        Words terminated = w;
        terminated.push_back(0);
        const bool isValid = TextIsValidEncoded(terminated.data());
        const uint16_t* const reached = TextValidate(w.data(), w.data() + w.size(), TEXT_LENIENT);
        EXPECT_EQ(isValid, validExpected == 1) << Hex(w);
        EXPECT_EQ(reached ? long(reached - w.data()) : -1L, reachedExpected) << Hex(w);
        valids += isValid;
        ++checked;
    }
    EXPECT_EQ(checked, kCount);
    // Both kinds of answer occur often enough for the agreement to mean something.
    EXPECT_GT(valids, kCount / 50);
    EXPECT_LT(valids, kCount - kCount / 50);
}

}  // namespace
