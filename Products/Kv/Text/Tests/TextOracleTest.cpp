// The encoder and the walking steps against the independent Python oracle
// (enctext.py): 10,000 random texts (every parameter kind, nesting to depth
// 4, keys through TextEncodeWordsArgs, literals with the escaped characters)
// are encoded by both to the same words; the oracle validates and dumps the
// client's words, and the client validates and walks the oracle's.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Products/Kv/Text/Tests/TextTestSupport.h"

using namespace texttest;

namespace {

// Random trees of segments and parameters come from a seeded generator, and each one takes two
// routes: through the client's encoding calls into words, and through a readable line that the
// Python side encodes by itself. All the pairs go to Python in one batch, and its answers are
// matched to the trees by position. The words that come back are then parsed into a new tree and
// compared with the generated one. Units 1-9 do not survive encoding, so the comparisons that
// follow it use a substituted form of the tree.
struct RandomSeg;

// Only the member that belongs to kind is filled and the others keep their defaults. The defaulted
// comparison of a generated tree with a walked one relies on that.
struct RandomParam {
    uint32_t kind = 0;
    uint32_t number = 0;
    std::u16string string;
    std::vector<RandomSeg> text;   // a nested text: its segments (none: the empty text)
    bool operator==(const RandomParam&) const = default;
};

struct RandomSeg {
    uint32_t id = 0;
    // Kept apart from key because a drawn key may itself be 0, which still differs from having no
    // key.
    bool hasKey = false;
    uint64_t key = 0;
    std::vector<RandomParam> params;
    bool operator==(const RandomSeg&) const = default;
};

using RandomText = std::vector<RandomSeg>;

class Generator {
public:
    explicit Generator(uint32_t seed) : m_random(seed) {}

    // Makes at least one segment, since TextIsValidEncoded refuses the empty text at top level;
    // only a nested text may be empty. The recursion ends at depth 4, where text kinds are
    // replaced by kind 1.
    RandomText Text(uint32_t depth) {
        RandomText text(1 + Pick(depth == 0 ? 3 : 2));
        for (RandomSeg& seg : text) {
            seg.id = Number();
            if (Pick(3) == 0) {
                seg.hasKey = true;
                const uint64_t high = m_random();
                // The shift by 0-63 varies the length of the key: a shift of 60 leaves a value of
                // 0-15. The high half is drawn in its own statement because the operands of | have
                // no fixed order of evaluation.
                const uint64_t wide = (high << 32 | m_random()) >> Pick(64);
                seg.key = Pick(4) == 0 ? Pick(40000) : wide;
            }
            seg.params.resize(Pick(5));
            for (RandomParam& p : seg.params) {
                p.kind = 1 + Pick(15);
                if (TextKindIsText(p.kind) && depth >= 4)
                    p.kind = 1;
                if (TextKindIsLiteral(p.kind))
                    p.string = String();
                else if (TextKindIsText(p.kind))
                    p.text = Pick(8) == 0 ? RandomText() : Text(depth + 1);
                else
                    p.number = Number();
            }
        }
        return text;
    }

private:
    // Draws from 0 to n - 1 inclusive. n must be at least 1, as n - 1 would wrap for 0.
    uint32_t Pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(m_random); }

    uint32_t Number() {
        switch (Pick(4)) {
            case 0: return Pick(32512);
            // 32512 is the first value that needs two words: 32511 + 0x100 is 0x7FFF, just below
            // the continuation bit, while 32512 is written 0x8101 0x0100.
            case 1: return 32512 + Pick(100000);
            case 2: return 0xFFFFFFFF - Pick(3);
            default: return m_random();
        }
    }

    std::u16string String() {
        // There is no 0 here, because Encode passes the string as a zero-terminated pointer. The
        // surrogates 0xD83D and 0xDE00 are drawn independently, so unpaired halves occur too.
        static const char16_t kUnits[] = {u'a', u'Z', u' ', u'[', u'\\', u']', u'"', 0xE9, 0xD55C, 0xFFFD, 0x000A,
                                          0x007F, 0x20AC, 0xD83D, 0xDE00, u'%', u'<', u'>', 0x0003, 0x0001, 0x0009};
        std::u16string s(Pick(7), u'a');
        for (char16_t& c : s)
            c = kUnits[Pick(sizeof kUnits / sizeof kUnits[0])];
        return s;
    }

    std::mt19937 m_random;
};

// The readable form of the oracle. For the expected dump, units 1-9 are
// shown as the U+FFFD the encoder writes for them.
std::string Quote(const std::u16string& s, bool asEncoded) {
    std::string out = "\"";
    for (char16_t c : s) {
        if (asEncoded && c < 10)
            c = 0xFFFD;
        if (c == u'"')
            out += "\\\"";
        else if (c == u'\\')
            out += "\\\\";
        else if (c >= 0x20 && c <= 0x7E)
            out += char(c);
        else {
            // Six characters and the terminator fit, since a unit has at most four hex digits.
            // Tabs and newlines are escaped here as well, which keeps them from breaking the
            // tab-separated lines sent to Python.
            char unit[8];
            std::snprintf(unit, sizeof unit, "\\u%04x", unsigned(c));
            out += unit;
        }
    }
    return out + "\"";
}

// Nested texts are written by recursion. Segment 5 with number 32512 as kind 1 and the literal a
// as kind 7 gives id(5, num1=32512, str7="a").
std::string Show(const RandomText& text, bool asEncoded) {
    if (text.empty())
        return "()";
    std::string out;
    for (const RandomSeg& seg : text) {
        if (!out.empty())
            out += " + ";
        out += "id(" + std::to_string(seg.id);
        if (seg.hasKey) {
            char key[32];
            std::snprintf(key, sizeof key, ", key=0x%" PRIx64, seg.key);
            out += key;
        }
        for (const RandomParam& p : seg.params) {
            if (TextKindIsLiteral(p.kind))
                out += ", str" + std::to_string(p.kind) + "=" + Quote(p.string, asEncoded);
            else if (TextKindIsText(p.kind))
                out += ", text" + std::to_string(p.kind) + "=" + Show(p.text, asEncoded);
            else
                out += ", num" + std::to_string(p.kind) + "=" + std::to_string(p.number);
        }
        out += ")";
    }
    return out;
}

// The tree as the encoder writes it: units 1-9 become U+FFFD.
RandomText AsEncoded(RandomText text) {
    // The parameter is a copy, so the caller's tree keeps its original units.
    for (RandomSeg& seg : text) {
        for (RandomParam& p : seg.params) {
            for (char16_t& c : p.string)
                if (c < 10)
                    c = 0xFFFD;
            p.text = AsEncoded(p.text);
        }
    }
    return text;
}

// Encodes a tree through the API: segments joined by TextAppendIdPairs or
// TextConcat, keyed segments through TextEncodeWordsPairs.
EncodedText Encode(const RandomText& text) {
    // Static because the returned pointer must outlive the call.
    static const uint16_t kEmpty[] = {0};
    if (text.empty())
        return kEmpty;
    EncodedText out = nullptr;
    // The index picks the joining call, so that both are exercised: three segments without keys
    // are encoded, appended, then encoded and concatenated.
    for (size_t i = 0; i < text.size(); ++i) {
        const RandomSeg& seg = text[i];
        std::vector<TextParam> params;
        for (const RandomParam& p : seg.params) {
            if (TextKindIsLiteral(p.kind))
                params.push_back(TextParam::String(p.kind, p.string.c_str()));
            else if (TextKindIsText(p.kind))
                params.push_back(TextParam::Text(p.kind, Encode(p.text)));
            else
                params.push_back(TextParam::Number(p.kind, p.number));
        }
        const uint32_t n = uint32_t(params.size());
        EncodedText piece;
        if (seg.hasKey) {
            // The KeyedId temporary lives until the end of this statement, so its pointer is good
            // for this call only.
            piece = TextEncodeWordsPairs(KeyedId(seg.id, seg.key).data(), params.data(), n);
        } else if (out && i % 2) {
            out = TextAppendIdPairs(out, seg.id, params.data(), n);
            continue;
        } else {
            piece = TextEncodeIdPairs(seg.id, params.data(), n);
        }
        out = out ? TextConcat(out, piece) : piece;
    }
    return out;
}

// Reads the pieces of a text with the walking steps, to past its end word.
const uint16_t* Walk(const uint16_t* data, const uint16_t* term, RandomText* text) {
    for (;;) {
        // A nested call returns just past its own end word, where the caller resumes with the next
        // parameter. An end word met at once leaves the text empty.
        if (*data == TERM_FINAL || *data == TERM_INTERMEDIATE)
            return data + 1;
        if (*data == CONCAT_SEGMENT)
            ++data;
        RandomSeg seg;
        const uint16_t* const idEnd = TextSkipValue(data, term, TEXT_STRICT);
        // The two skips end at different places only if a key follows the id. For 0x8101 0x1E40
        // 0x8100 0x0107 the id ends after two words and the key after four.
        seg.hasKey = TextSkipIdKey(data, term, TEXT_STRICT) != idEnd;
        data = TextReadIdKey(data, term, TEXT_STRICT, &seg.id, &seg.key);
        while (!IsControl(*data)) {
            RandomParam p;
            p.kind = *data - PARAM_MARKER_BASE;
            if (TextKindIsText(p.kind)) {
                data = Walk(data + 1, term, &p.text);
            } else if (TextKindIsLiteral(p.kind)) {
                const uint16_t* const end = TextSkipParam(data, term, TEXT_STRICT);
                // end lies past the closing word, so end - 1 leaves that word out. A backslash is
                // dropped and the unit after it is kept, which turns \[ back into [.
                for (const uint16_t* c = data + 1; c < end - 1; ++c) {
                    if (*c == u'\\')
                        ++c;
                    p.string += char16_t(*c);
                }
                data = end;
            } else {
                data = TextReadValue(data + 1, term, TEXT_STRICT, &p.number);
            }
            seg.params.push_back(p);
        }
        text->push_back(seg);
    }
}

TEST(TextOracleTest, RandomTextsEncodeAlikeAndEachSideReadsTheOther) {
    ScopedTextContext scope;
    constexpr uint32_t kCount = 10000;
    Generator generator(51);
    std::vector<RandomText> texts;
    std::vector<Words> words;
    std::string lines;
    for (uint32_t i = 0; i < kCount; ++i) {
        texts.push_back(generator.Text(0));
        // The words must be copied out before the buffers are recycled, because Encode returns a
        // pointer, and nested results must also stay intact until the outer text is encoded.
        words.push_back(Of(Encode(texts.back())));
        TextBufferRecycleAll();
        lines += Show(texts.back(), false) + "\t" + Hex(words.back()) + "\n";
    }
    const std::string answers = KvRunPython(OracleScript() + R"(
for line in sys.stdin:
    readable, cpp = line.rstrip('\n').split('\t')
    theirs = [int(t, 16) for t in cpp.split()]
    try:
        shown = enctext.dump(theirs)
    except ValueError:
        shown = 'REFUSED'
    print('%s\t%d\t%s' % (enctext.hex_words(enctext.encode(readable)), enctext.is_valid_encoded(theirs), shown))
)", lines);
    std::istringstream in(answers);
    uint32_t checked = 0;
    uint32_t keys = 0;
    for (uint32_t i = 0; i < kCount; ++i) {
        std::string line;
        ASSERT_TRUE(std::getline(in, line)) << "the oracle did not answer";
        const size_t tab1 = line.find('\t');
        const size_t tab2 = line.find('\t', tab1 + 1);
        // One check covers both tabs: if the first is missing, tab1 + 1 wraps to 0 and the second
        // search fails as well.
        ASSERT_NE(tab2, std::string::npos) << line;
        const Words oracle = FromHex(line.substr(0, tab1));
        const std::string readable = Show(texts[i], false);
        EXPECT_EQ(Hex(oracle), Hex(words[i])) << readable;
        EXPECT_EQ(line.substr(tab1 + 1, tab2 - tab1 - 1), "1") << readable;
        EXPECT_EQ(line.substr(tab2 + 1), Show(texts[i], true)) << readable;

        // The oracle's words: valid here, and they walk back to the tree.
        ASSERT_TRUE(TextIsValidEncoded(oracle.data())) << readable;
        const uint16_t* const term = oracle.data() + oracle.size();
        EXPECT_EQ(TextValidate(oracle.data(), term, TEXT_STRICT), term);
        RandomText walked;
        // Reaching term shows that no words are left over after the end word. Walk reads *data
        // without a bounds check of its own, so the validity assertion has to come first.
        EXPECT_EQ(Walk(oracle.data(), term, &walked), term);
        EXPECT_TRUE(walked == AsEncoded(texts[i])) << readable;
        for (const RandomSeg& seg : texts[i])
            keys += seg.hasKey;
        ++checked;
    }
    EXPECT_EQ(checked, kCount);
    // Guards against a generator that hardly makes keys. About a third of the segments have one,
    // and only those at top level are counted.
    EXPECT_GT(keys, kCount / 10);
}

}  // namespace
