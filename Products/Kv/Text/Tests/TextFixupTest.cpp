// The grammar fix-ups: the generic effects (separators, brackets, escapes,
// unknown tags and their log lines, the speaker and plural alternatives),
// the article, suffix and particle rules of each language, Korean particles
// against python3's Unicode decomposition, and whole decoded sentences as
// the decoder hands them over (literal runs, numbers as its formatter
// writes them).
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Products/Kv/Text/Tests/TextTestSupport.h"
#include "Products/Kv/Text/textint.h"

using namespace texttest;

namespace {

constexpr uint32_t kEnglish = 0;
constexpr uint32_t kKorean = 1;
constexpr uint32_t kFrench = 2;
constexpr uint32_t kGerman = 3;
constexpr uint32_t kItalian = 4;
constexpr uint32_t kSpanish = 5;

// The text as the decoder holds it after its last substitution: each run
// as word 3, its characters, word 1; then the terminator.
std::vector<uint16_t> Runs(std::initializer_list<std::u16string> runs) {
    std::vector<uint16_t> words;
    for (const std::u16string& run : runs) {
        words.push_back(3);
        words.insert(words.end(), run.begin(), run.end());
        words.push_back(1);
    }
    words.push_back(0);
    return words;
}

std::u16string Apply(const std::vector<uint16_t>& text, uint32_t language, uint32_t option = 0, bool secret = false) {
    TArray<uint16_t> output;
    output.Add(u'x');   // whatever the array held is replaced
    TextFixupApply(&output, text.data(), language, option, secret);
    EXPECT_FALSE(output.Empty());
    EXPECT_EQ(output.Back(), 0);
    EXPECT_TRUE(TextContextGet()->fixup.items.Empty());
    return std::u16string(output.begin(), output.end() - 1);
}

std::u16string Fix(uint32_t language, const std::u16string& run, uint32_t option = 0) {
    return Apply(Runs({run}), language, option);
}

// A number as the decoder's formatter writes it: groups of three digits
// after "[sep]", then "[plur]" or "[sing]".
std::u16string Num(uint32_t value) {
    const std::u16string digits = [&] {
        std::u16string d;
        do {
            d.insert(d.begin(), char16_t(u'0' + value % 10));
            value /= 10;
        } while (value);
        return d;
    }();
    std::u16string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += u"[sep]";
        out += digits[i];
    }
    return out + (digits == u"1" ? u"[sing]" : u"[plur]");
}

struct Case {
    uint32_t language;
    std::u16string input;
    std::u16string expected;
};

void ExpectCases(const std::vector<Case>& cases, uint32_t option = 0) {
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(Fix(c.language, c.input, option)), Utf8(c.expected))
            << "language " << c.language << ": " << Utf8(c.input);
}

std::vector<std::string> Utf8Lines(const std::vector<std::u16string>& lines) {
    std::vector<std::string> out;
    for (const std::u16string& line : lines)
        out.push_back(Utf8(line));
    return out;
}

TEST(TextFixupTest, GenericEffects) {
    ExpectCases({
        // Digit-group separators by language; nosep right before the number.
        {kEnglish, u"1[sep]000[plur]", u"1,000"},
        {kGerman, u"1[sep]000[plur]", u"1.000"},
        {kFrench, u"1[sep]000[plur]", u"1.000"},
        {kSpanish, u"1[sep]234[sep]567[plur]", u"1.234.567"},
        {kKorean, u"1[sep]000[plur]", u"1,000"},
        {7, u"1[sep]000[plur]", u"1,000"},
        {kEnglish, u"[nosep]1[sep]000[plur]", u"1000"},
        {kEnglish, u"[nosep]1[sep]234[sep]567[plur]", u"1234567"},
        // A separator item between the marker and the number ends its reach.
        {kEnglish, u"[nosep] 1[sep]000[plur]", u" 1,000"},
        // Symbols and the boundary.
        {kEnglish, u"[lbracket]x[rbracket]", u"[x]"},
        {kEnglish, u"a[null]b", u"ab"},
        {kEnglish, u"a[b]b", u"ab"},
        {kEnglish, u"[SEP]", u","},   // tag names ignore the case of a-z
        // Escapes: plain brackets that form no tag; the backslash goes.
        {kEnglish, u"\\[an\\] apple", u"[an] apple"},
        {kEnglish, u"a\\\\b", u"a\\b"},
        {kEnglish, u"\\\\[an] apple", u"\\an apple"},
        {kEnglish, u"x\\", u"x"},
        // Markup is copied unchanged, tags inside and around it resolved.
        {kEnglish, u"<c=@ItemRare>[an] apple</c>", u"<c=@ItemRare>an apple</c>"},
        {kEnglish, u"[an] <b>owl</b>", u"an <b>owl</b>"},
        // An unbalanced tag runs to the end and is looked up.
        {kEnglish, u"[an", u"a(n)"},
        // Number markers write nothing.
        {kEnglish, u"2[plur] 1[sing]", u"2 1"},
    });
}

TEST(TextFixupTest, TagsWithoutARuleAreLoggedAndCopied) {
    struct Row {
        std::u16string input;
        std::u16string expected;
        std::string firstLine;
    };
    const Row rows[] = {
        {u"[zz] x", u"[zz] x", "Invalid text fixup [zz] hash 1965351547 language 3 position 1"},
        // The m marker only stands free; attached to a word it has no rule.
        {u"sword[m] x", u"sword[m] x", "Invalid text fixup [m] hash 193050466 language 3 position 0"},
        // At most 15 characters of the tag are shown.
        {u"[abcdefghijklmnopqrstuvwxyz]", u"[abcdefghijklmnopqrstuvwxyz]",
         "Invalid text fixup [abcdefghijklmn hash 1453332820 language 3 position 1"},
    };
    for (const Row& row : rows) {
        LogCapture log;
        EXPECT_EQ(Utf8(Fix(kGerman, row.input)), Utf8(row.expected));
        const std::vector<std::string> lines = Utf8Lines(log.Lines());
        ASSERT_EQ(lines.size(), 2u) << Utf8(row.input);
        EXPECT_EQ(lines[0], row.firstLine);
        EXPECT_EQ(lines[1], "in text string \"" + Utf8(row.input) + "\"");
    }
}

TEST(TextFixupTest, ASecretTextIsLoggedByItsLengthOnly) {
    LogCapture log;
    const std::u16string result = Apply(Runs({u"secret ", u"[zz] words"}), kEnglish, 0, true);
    EXPECT_EQ(Utf8(result), "secret [zz] words");
    const std::vector<std::string> lines = Utf8Lines(log.Lines());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Invalid text fixup [zz] hash 1965351547 language 0 position 1");
    EXPECT_EQ(lines[1], "in text string of 17 characters");
}

TEST(TextFixupTest, SpeakerAndPluralAlternatives) {
    // [5lce86] and [unkuzav] are names whose hashes are the speaker keys.
    struct Row {
        uint32_t option;
        std::u16string input;
        std::u16string expected;
    };
    const Row rows[] = {
        {1, u"Lord[f:\"Lady\"] Ann", u"Lady Ann"},
        {0, u"Lord[f:\"Lady\"] Ann", u"Lord Ann"},
        {1, u"[5lce86] Lord[f:\"Lady\"]", u" Lord"},
        {0, u"[unkuzav] Lord[f:\"Lady\"]", u" Lady"},
        // Anywhere in the text: the first speaker tag from the start decides.
        {0, u"Lord[f:\"Lady\"] [unkuzav] [5lce86]", u"Lady  "},
        {1, u"Lord[f:\"Lady\"] [5lce86] [unkuzav]", u"Lord  "},
        // Only the word characters back to the last separator are replaced.
        {1, u"Sir-Lord[f:\"Lady\"]", u"Sir-Lady"},
        {0, u"2[plur] man[pl:\"men\"]", u"2 men"},
        {0, u"1[sing] man[pl:\"men\"]", u"1 man"},
        {0, u"2[plur] child[\"children\"]", u"2 children"},
        {0, u"[p]mouse[\"mice\"]", u"mice"},
        {0, u"[p]deer[pl:\"\"]", u""},
        // Too short to be quoted: an unknown tag.
        {0, u"x[\"\"]", u"x[\"\"]"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Utf8(Fix(kEnglish, row.input, row.option)), Utf8(row.expected)) << Utf8(row.input);
}

TEST(TextFixupTest, English) {
    ExpectCases({
        {kEnglish, u"[an] apple", u"an apple"},
        {kEnglish, u"[an] eight", u"an eight"},
        {kEnglish, u"[an] 8", u"an 8"},
        {kEnglish, u"[an] Orange", u"an Orange"},
        {kEnglish, u"[an] hour", u"a hour"},
        {kEnglish, u"[an] sword", u"a sword"},
        {kEnglish, u"[an]", u"a(n)"},
        {kEnglish, u"[An] apple", u"an apple"},
        {kEnglish, u"[the] sword", u"the sword"},
        // Proper names take no article: the article and its space go.
        {kEnglish, u"[an] Bob [proper]", u"Bob "},
        {kEnglish, u"[the] Bob [proper]", u"Bob "},
        {kEnglish, u"[an] [u]water", u"water"},
        // proper belongs to its own noun: an article or boundary ends the scan.
        {kEnglish, u"[an] apple [b][proper]", u"an apple "},
        {kEnglish, u"1[sing] sword[s]", u"1 sword"},
        {kEnglish, u"2[plur] sword[s]", u"2 swords"},
        {kEnglish, u"[p]sword[s]", u"swords"},
        {kEnglish, u"sword[s]", u"sword"},
        {kEnglish, u"2[plur] [the] sword[s]", u"2 the sword"},
        {kEnglish, u"2[plur] [b]sword[s]", u"2 sword"},
        // Another language's table falls back to English.
        {kGerman, u"[an] apple", u"an apple"},
        {8, u"[the] sword", u"the sword"},
    });
}

TEST(TextFixupTest, French) {
    ExpectCases({
        {kFrench, u"[le] arbre", u"l'arbre"},
        {kFrench, u"[le] Ours", u"l'Ours"},
        {kFrench, u"[le] [p]arbres", u"les arbres"},
        {kFrench, u"[le] 3[plur] [f]\u00E9p\u00E9es", u"les 3 \u00E9p\u00E9es"},
        {kFrench, u"[le] [m]chien", u"le chien"},
        {kFrench, u"[le] [f]maison", u"la maison"},
        {kFrench, u"[le] chose", u"le(la) chose"},
        {kFrench, u"[un] [m]chien", u"un chien"},
        {kFrench, u"[un] [f]maison", u"une maison"},
        {kFrench, u"[un] chose", u"un(e) chose"},
        {kFrench, u"[un] [pf]maisons", u"des maisons"},
        {kFrench, u"[un] [m]Marc [proper]", u"le Marc "},
        {kFrench, u"[un] [u]eau", u"eau"},
        {kFrench, u"2[plur] chat[s]", u"2 chats"},
        {kFrench, u"2[plur] jeu[x]", u"2 jeux"},
        {kFrench, u"2[plur] cheval[al]", u"2 chevaux"},
        {kFrench, u"1[sing] cheval[al]", u"1 cheval"},
        {kFrench, u"1[sing] chat[s]", u"1 chat"},
    });
}

TEST(TextFixupTest, GermanArticles) {
    // Every row of the article table: plural, masculine, feminine, neuter.
    struct Row {
        std::u16string tag;
        std::u16string forms[4];
    };
    const Row rows[] = {
        {u"der", {u"die", u"der", u"die", u"das"}},     {u"den", {u"die", u"den", u"die", u"das"}},
        {u"dem", {u"den", u"dem", u"der", u"dem"}},     {u"des", {u"der", u"des", u"der", u"des"}},
        {u"ein", {u"", u"ein", u"eine", u"ein"}},       {u"einen", {u"", u"einen", u"eine", u"ein"}},
        {u"einem", {u"", u"einem", u"einer", u"einem"}}, {u"eines", {u"", u"eines", u"einer", u"eines"}},
    };
    const std::u16string markers[4] = {u"[p]", u"[m]", u"[f]", u"[n]"};
    for (const Row& row : rows) {
        for (int column = 0; column < 4; ++column) {
            const std::u16string input = u"[" + row.tag + u"] " + markers[column] + u"Wort";
            // An indefinite article before a plural writes nothing, and its space goes.
            const std::u16string expected = row.forms[column].empty() ? u"Wort" : row.forms[column] + u" Wort";
            EXPECT_EQ(Utf8(Fix(kGerman, input)), Utf8(expected)) << Utf8(input);
        }
        // No marker: neuter.
        EXPECT_EQ(Utf8(Fix(kGerman, u"[" + row.tag + u"] Wort")), Utf8(row.forms[3] + u" Wort"));
    }
    ExpectCases({
        {kGerman, u"[ein] 3[plur] Schwerter", u"3 Schwerter"},
        {kGerman, u"[der] [pm]Schwerter", u"die Schwerter"},
        // proper turns an indefinite article into the definite one of its case.
        {kGerman, u"[ein] [m]Hans [proper]", u"der Hans "},
        {kGerman, u"[einem] [f]Anna [proper]", u"der Anna "},
        {kGerman, u"[eines] [m]Hans [proper]", u"des Hans "},
        {kGerman, u"[einen] [n]Berlin [proper]", u"das Berlin "},
        // A plur marker after a word is another number's.
        {kGerman, u"[der] [f]Klinge mit 3[plur] Runen", u"die Klinge mit 3 Runen"},
    });
}

TEST(TextFixupTest, GermanSuffixes) {
    ExpectCases({
        {kGerman, u"2[plur] Tag[e]", u"2 Tage"},
        {kGerman, u"2[plur] Frau[en]", u"2 Frauen"},
        {kGerman, u"2[plur] Kind[er]", u"2 Kinder"},
        {kGerman, u"2[plur] Kette[n]", u"2 Ketten"},
        {kGerman, u"2[plur] Auto[s]", u"2 Autos"},
        {kGerman, u"1[sing] Kind[er]", u"1 Kind"},
        // A free-standing n is the neuter marker.
        {kGerman, u"[das] [n]Kind", u"[das] Kind"},
    });
}

TEST(TextFixupTest, ItalianArticles) {
    ExpectCases({
        // Class 0: a consonant start.
        {kItalian, u"[un] [m]libro", u"un libro"},
        {kItalian, u"[un] [f]casa", u"una casa"},
        {kItalian, u"[un] [pm]libri", u"dei libri"},
        {kItalian, u"[un] [pf]case", u"delle case"},
        {kItalian, u"[un] cosa", u"un cosa"},
        {kItalian, u"[il] [m]libro", u"il libro"},
        {kItalian, u"[il] [f]casa", u"la casa"},
        {kItalian, u"[il] [pm]libri", u"i libri"},
        {kItalian, u"[il] [pf]case", u"le case"},
        {kItalian, u"[il] cosa", u"il cosa"},
        // Class 1: a vowel, h or y.
        {kItalian, u"[un] [m]amico", u"un amico"},
        {kItalian, u"[un] [f]amica", u"un'amica"},
        {kItalian, u"[un] [pm]amici", u"degli amici"},
        {kItalian, u"[un] [pf]amiche", u"delle amiche"},
        {kItalian, u"[un] ora", u"un ora"},
        {kItalian, u"[il] [m]amico", u"l'amico"},
        {kItalian, u"[il] [f]\u00C8lena", u"l'\u00C8lena"},
        {kItalian, u"[il] [pm]amici", u"gli amici"},
        {kItalian, u"[il] [pf]amiche", u"le amiche"},
        {kItalian, u"[il] ora", u"l'ora"},
        {kItalian, u"[il] [m]hotel", u"l'hotel"},
        {kItalian, u"[il] [m]yogurt", u"l'yogurt"},
        // Class 2: gn, pn, ps, s and a consonant, x, z, i and a vowel.
        {kItalian, u"[un] [m]zaino", u"uno zaino"},
        {kItalian, u"[un] [f]zebra", u"una zebra"},
        {kItalian, u"[un] [pm]zaini", u"degli zaini"},
        {kItalian, u"[un] [pf]zebre", u"delle zebre"},
        {kItalian, u"[un] studente", u"uno studente"},
        {kItalian, u"[il] [m]zaino", u"lo zaino"},
        {kItalian, u"[il] [f]zebra", u"la zebra"},
        {kItalian, u"[il] [pm]zaini", u"gli zaini"},
        {kItalian, u"[il] [pf]zebre", u"le zebre"},
        {kItalian, u"[il] studente", u"lo studente"},
        {kItalian, u"[il] [m]gnomo", u"lo gnomo"},
        {kItalian, u"[il] [m]pneumatico", u"lo pneumatico"},
        {kItalian, u"[il] [m]psicologo", u"lo psicologo"},
        {kItalian, u"[il] [m]xilofono", u"lo xilofono"},
        {kItalian, u"[il] [m]iato", u"lo iato"},
        {kItalian, u"[il] [m]sale", u"il sale"},
        // Class 3: no next word, nothing.
        {kItalian, u"x [il]", u"x "},
        {kItalian, u"[un] [m]", u" "},
        // Number markers and proper names.
        {kItalian, u"[un] 2[plur] [m]libri", u"dei 2 libri"},
        {kItalian, u"[il] 1[sing] [m]libro", u"il 1 libro"},
        {kItalian, u"[un] [p][m]libri", u"dei libri"},
        {kItalian, u"[un] [pn]cose", u"dei cose"},
        {kItalian, u"[un] [f]Giulia [proper]", u"la Giulia "},
        {kItalian, u"[un] [f]Ada [proper]", u"l'Ada "},
    });
}

TEST(TextFixupTest, ItalianEndings) {
    ExpectCases({
        {kItalian, u"2[plur] spada[e]", u"2 spade"},
        {kItalian, u"2[plur] uovo[a]", u"2 uova"},
        {kItalian, u"2[plur] libro[i]", u"2 libri"},
        {kItalian, u"2[plur] arco[hi]", u"2 archi"},
        {kItalian, u"2[plur] spada[_]", u"2 spad"},
        {kItalian, u"2[plur] citt\u00E0[i]", u"2 citti"},
        {kItalian, u"1[sing] spada[e]", u"1 spada"},
        // No final vowel: nothing changes.
        {kItalian, u"2[plur] sport[i]", u"2 sport"},
    });
}

TEST(TextFixupTest, Spanish) {
    ExpectCases({
        {kSpanish, u"[un] [m]perro", u"un perro"},
        {kSpanish, u"[un] [f]casa", u"una casa"},
        {kSpanish, u"[un] [pm]perros", u"unos perros"},
        {kSpanish, u"[un] [pf]casas", u"unas casas"},
        {kSpanish, u"[un] cosa", u"un cosa"},
        {kSpanish, u"[el] [m]perro", u"el perro"},
        {kSpanish, u"[el] [f]casa", u"la casa"},
        {kSpanish, u"[el] [pm]perros", u"los perros"},
        {kSpanish, u"[el] [pf]casas", u"las casas"},
        {kSpanish, u"[el] cosa", u"el cosa"},
        {kSpanish, u"[un] 2[plur] [m]perros", u"unos 2 perros"},
        {kSpanish, u"[el] [p][f]casas", u"las casas"},
        // sing clears an earlier plural.
        {kSpanish, u"[el] [p]1[sing] [f]casa", u"la 1 casa"},
        {kSpanish, u"[un] [f]Mar\u00EDa [proper]", u"la Mar\u00EDa "},
        {kSpanish, u"2[plur] perro[s]", u"2 perros"},
        {kSpanish, u"2[plur] flor[es]", u"2 flores"},
        {kSpanish, u"1[sing] flor[es]", u"1 flor"},
    });
}

TEST(TextFixupTest, KoreanParticles) {
    ExpectCases({
        {kKorean, u"\uAC00[\uC774\uAC00]", u"\uAC00\uAC00"},         // 가 → 가
        {kKorean, u"\uAC01[\uC774\uAC00]", u"\uAC01\uC774"},         // 각 → 이
        {kKorean, u"3[\uC774\uAC00]", u"3\uC774"},
        {kKorean, u"2[plur][\uC774\uAC00]", u"2\uAC00"},
        {kKorean, u"1[sep]000[plur][\uC774\uAC00]", u"1,000\uC774"},
        {kKorean, u"Ann[\uC774\uAC00]", u"Ann\uC774(\uAC00)"},
        {kKorean, u"[\uC774\uAC00]", u"\uC774(\uAC00)"},
        {kKorean, u"\uAC00 <b>[\uC774\uAC00]</b>", u"\uAC00 <b>\uAC00</b>"},
        {kKorean, u"\uAC01[\uC740\uB294]", u"\uAC01\uC740"},
        {kKorean, u"\uAC00[\uC740\uB294]", u"\uAC00\uB294"},
        {kKorean, u"Ann[\uC740\uB294]", u"Ann\uC740(\uB294)"},
        {kKorean, u"\uAC01[\uC744\uB97C]", u"\uAC01\uC744"},
        {kKorean, u"\uAC00[\uC744\uB97C]", u"\uAC00\uB97C"},
        {kKorean, u"Ann[\uC744\uB97C]", u"Ann\uC744(\uB97C)"},
        {kKorean, u"\uAC01[\uACFC\uC640]", u"\uAC01\uACFC"},
        {kKorean, u"\uAC00[\uACFC\uC640]", u"\uAC00\uC640"},
        {kKorean, u"Ann[\uACFC\uC640]", u"Ann\uACFC(\uC640)"},
        {kKorean, u"\uAC01[\uC73C\uB85C\uB85C]", u"\uAC01\uC73C\uB85C"},   // 으로
        {kKorean, u"\uAC00[\uC73C\uB85C\uB85C]", u"\uAC00\uB85C"},          // 로
        {kKorean, u"Ann[\uC73C\uB85C\uB85C]", u"Ann(\uC73C)\uB85C"},        // (으)로
    });
}

// Every Hangul syllable is classed as python3's Unicode decomposition says:
// a syllable that decomposes into three jamo ends in a final consonant.
TEST(TextFixupTest, KoreanSyllablesMatchTheirDecomposition) {
    const std::string script =
        "import unicodedata, sys\n"
        "out = []\n"
        "for code in range(0xAC00, 0xD7A4):\n"
        "    final = len(unicodedata.normalize('NFD', chr(code))) == 3\n"
        "    out.append(chr(code) + ('\\uc774' if final else '\\uac00') + ' ')\n"
        "sys.stdout.buffer.write(''.join(out).encode('utf-16-le'))\n";
    const std::string oracle = KvRunPython(script);
    ASSERT_EQ(oracle.size(), size_t{(0xD7A4 - 0xAC00) * 3 * 2}) << "python3 did not run";
    std::u16string expected;
    for (size_t i = 0; i < oracle.size(); i += 2)
        expected += char16_t(uint8_t(oracle[i]) | uint8_t(oracle[i + 1]) << 8);

    std::u16string input;
    for (char16_t c = 0xAC00; c <= 0xD7A3; ++c)
        input += std::u16string(1, c) + u"[\uC774\uAC00] ";
    const std::u16string actual = Fix(kKorean, input);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); i += 3)
        ASSERT_EQ(actual.substr(i, 3), expected.substr(i, 3)) << "syllable U+" << std::hex << unsigned(actual[i]);
}

// Whole sentences as the decoder hands them over: each substituted segment
// a literal run, numbers written by its formatter.
TEST(TextFixupTest, DecodedSentences) {
    struct Row {
        uint32_t language;
        std::vector<std::u16string> runs;
        std::u16string expected;
    };
    const Row rows[] = {
        {kEnglish,
         {u"You receive " + Num(1500) + u" gold coin[s] and [an] <c=@ItemRare>ancient sword</c>.",
          u" [the] Warden gives you " + Num(1) + u" key[s]."},
         u"You receive 1,500 gold coins and an <c=@ItemRare>ancient sword</c>. the Warden gives you 1 key."},
        {kEnglish, {u"[an] [proper]Rurik joins your party."}, u"Rurik joins your party."},
        {kFrench,
         {u"Vous recevez [un] [f]\u00E9p\u00E9e et " + Num(2) + u" cheval[al]", u" pour " + Num(12345) + u" pi\u00E8ce[s]."},
         u"Vous recevez une \u00E9p\u00E9e et 2 chevaux pour 12.345 pi\u00E8ces."},
        {kFrench, {u"[le] [m]arc de [le] [f]reine"}, u"l'arc de la reine"},
        {kGerman,
         {u"[der] [m]H\u00E4ndler gibt dir " + Num(1) + u" Schwert[er] und " + Num(3) + u" Trank[e]."},
         u"der H\u00E4ndler gibt dir 1 Schwert und 3 Tranke."},
        {kGerman, {u"Du hast [ein] " + Num(5) + u" [pn]Schwert[er] gefunden."}, u"Du hast 5 Schwerter gefunden."},
        {kItalian,
         {u"Hai trovato " + Num(3) + u" [m]libro[i] e [un] [f]spada per " + Num(1000) + u" monete."},
         u"Hai trovato 3 libri e una spada per 1.000 monete."},
        {kItalian, {u"[il] [pm]gnomo[i] e [il] [f]" + Num(1) + u" isola"}, u"gli gnomi e la 1 isola"},
        {kSpanish,
         {u"Has encontrado [un] [f]espada y " + Num(2) + u" flor[es]", u" por " + Num(1000000) + u" monedas."},
         u"Has encontrado una espada y 2 flores por 1.000.000 monedas."},
        {kKorean,
         {u"\uCCA0\uC218[\uC774\uAC00] " + Num(3) + u"\uAC1C\uC758 \uAC80[\uC744\uB97C] \uC5BB\uC5C8\uC2B5\uB2C8\uB2E4."},
         u"\uCCA0\uC218\uAC00 3\uAC1C\uC758 \uAC80\uC744 \uC5BB\uC5C8\uC2B5\uB2C8\uB2E4."},
        {kKorean, {u"\uACE8\uB4DC " + Num(1000) + u"[\uC73C\uB85C\uB85C] \uC0BD\uB2C8\uB2E4."},
         u"\uACE8\uB4DC 1,000\uC73C\uB85C \uC0BD\uB2C8\uB2E4."},
    };
    for (const Row& row : rows) {
        std::vector<uint16_t> words;
        for (const std::u16string& run : row.runs) {
            words.push_back(3);
            words.insert(words.end(), run.begin(), run.end());
            words.push_back(1);
        }
        words.push_back(0);
        EXPECT_EQ(Utf8(Apply(words, row.language)), Utf8(row.expected)) << Utf8(row.runs[0]);
    }
}

// The items are the context's: a second text reuses the array, and a thread
// with its own context has its own.
TEST(TextFixupTest, ItemsStayWithTheContext) {
    const TArray<TextFixupItem>& items = TextContextGet()->fixup.items;
    Fix(kEnglish, u"[an] apple [the] pear 1[sep]000[plur]");
    const uint32_t capacity = items.capacity;
    EXPECT_GT(capacity, 0u);
    EXPECT_EQ(Utf8(Fix(kEnglish, u"[an] owl")), "an owl");
    EXPECT_EQ(items.capacity, capacity);
    ScopedTextContext scope;
    EXPECT_EQ(TextContextGet()->fixup.items.capacity, 0u);
    EXPECT_EQ(Utf8(Fix(kEnglish, u"[an] owl")), "an owl");
}

// Once the arrays have grown, fixing up allocates nothing.
TEST(TextFixupTest, ASteadyStreamAllocatesNothing) {
    const std::vector<uint16_t> text =
        Runs({u"[an] apple, 1[sep]000[plur] pear[s] and [the] <b>owl</b>", u" \\[x\\] [le] [p]arbres"});
    TArray<uint16_t> output;
    TextFixupApply(&output, text.data(), kFrench, 0, false);
    const std::u16string first(output.begin(), output.end());
    uint64_t counted = 0;
    {
        AllocationCount allocations;
        for (int i = 0; i < 20; ++i)
            TextFixupApply(&output, text.data(), kFrench, 0, false);
        counted = allocations.Count();
    }
    EXPECT_EQ(counted, 0u);
    EXPECT_EQ(Utf8(std::u16string(output.begin(), output.end())), Utf8(first));
}

TEST(TextFixupTest, ArgumentsAreChecked) {
    TArray<uint16_t> output;
    const uint16_t text[] = {3, u'a', 1, 0};
    KV_EXPECT_ASSERTS("TextFixup\\.cpp", ".*", TextFixupApply(&output, text, 18, 0, false));
    KV_EXPECT_ASSERTS("TextFixup\\.cpp", ".*", TextFixupApply(&output, nullptr, 0, 0, false));
}

}  // namespace
