// Profile files: value lists with quotes and comments, sections and keys
// that merge or repeat, numbers, the error messages and what still loads
// after them, the byte-order mark, and a fuzz run over random and mutated
// texts that must end without a crash or a sanitizer report.
#include "Services/Config/Config.h"

#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Checks parsing and lookups through the public functions alone, without reaching into the tree.
// Small helpers flatten results into standard strings and vectors, so a whole value list, a
// section's keys or a complete configuration can be compared at once. The tests parse a text,
// query the result and free it themselves; the last one repeats that cycle over generated texts.
// The error test captures the log while parsing, because ConfigParse itself returns no sign of a
// bad line.
constexpr const char16_t* kFile = u"StServer.ini";

// A null occurrence gives an empty list, while a key with an empty value gives a list holding one
// empty text, so the tests can tell the two apart.
std::vector<std::u16string> Values(const ConfigOccurrence* occurrence)
{
    std::vector<std::u16string> values;
    for (uint32_t i = 0; i < ConfigGetValueCount(occurrence); ++i)
        values.emplace_back(ConfigGetText(occurrence, i, nullptr));
    return values;
}

std::vector<std::u16string> Keys(const Config* config, const char16_t* section)
{
    std::vector<std::u16string> keys;
    char16_t name[64];
    for (const ConfigKey* key = ConfigFirstKey(config, section, 64, name); key != nullptr;
         key = ConfigNextKey(key, 64, name))
        keys.emplace_back(name);
    return keys;
}

// Every section named in the text, with its keys, occurrences, lines and
// values, as one text: two parses agree when their dumps do.
std::u16string Dump(const Config* config, const std::u16string& text)
{
    // Section names are gathered from the text because the queries need a name to start from.
    // Spellings stay distinct, so [S] and [s] would each list the merged section.
    std::set<std::u16string> sections;
    for (size_t open = text.find(u'['); open != std::u16string::npos; open = text.find(u'[', open + 1)) {
        // A bracket with no ] before the line feed is no finished header and is left out.
        const size_t close = text.find_first_of(u"]\n", open);
        if (close != std::u16string::npos && text[close] == u']')
            sections.insert(text.substr(open + 1, close - open - 1));
    }
    std::u16string dump;
    for (const std::u16string& section : sections) {
        dump += u"[" + section + u"]";
        char16_t name[300];
        for (const ConfigKey* key = ConfigFirstKey(config, section.c_str(), 300, name); key != nullptr;
             key = ConfigNextKey(key, 300, name)) {
            uint32_t line = 0;
            for (const ConfigOccurrence* o = ConfigFind(config, section.c_str(), name, &line); o != nullptr;
                 o = ConfigNext(o, &line)) {
                dump += std::u16string(name) + u"@" + std::u16string(1, static_cast<char16_t>(u'0' + line % 64)) + u"=";
                for (const std::u16string& value : Values(o))
                    dump += value + u"|";
            }
        }
    }
    return dump;
}

TEST(Config, ValueListsQuotesAndComments)
{
    Config* config = ConfigParse(kFile,
                                 u"; a comment\n"
                                 u"[Servers]\n"
                                 u"k = a, \"b,c\", d ; note, e\n"
                                 u"q = \"a\"\"b\"\n"
                                 u"  spaced\t=\t  x y \t,\v z\f ,\n"
                                 u"empty =\n"
                                 u"open = \"abc\" tail, \"x;y\"\n");
    // The comma behind the semicolon is part of the comment, so note and e are not values.
    EXPECT_EQ(Values(ConfigFind(config, u"Servers", u"k", nullptr)), (std::vector<std::u16string>{u"a", u"b,c", u"d"}));
    EXPECT_EQ(Values(ConfigFind(config, u"servers", u"Q", nullptr)), (std::vector<std::u16string>{u"a\"b"}));
    // The tabs, vertical tab and form feed around the values are trimmed, the space inside x y
    // stays, and the last comma opens a third, empty value.
    EXPECT_EQ(Values(ConfigFind(config, u"Servers", u"spaced", nullptr)),
              (std::vector<std::u16string>{u"x y", u"z", u""}));
    EXPECT_EQ(Values(ConfigFind(config, u"Servers", u"empty", nullptr)), (std::vector<std::u16string>{u""}));
    // The text behind the closing quote joins the value, and the semicolon inside quotes starts no
    // comment.
    EXPECT_EQ(Values(ConfigFind(config, u"Servers", u"open", nullptr)), (std::vector<std::u16string>{u"abc tail", u"x;y"}));
    EXPECT_EQ(ConfigFindText(config, u"Servers", u"k", 3, u"none"), std::u16string(u"none"));
    EXPECT_EQ(ConfigFindText(config, u"Servers", u"missing", 0, u"none"), std::u16string(u"none"));
    EXPECT_EQ(ConfigFindText(config, u"Nowhere", u"k", 0, nullptr), nullptr);
    ConfigFree(config);
}

TEST(Config, SectionsMergeAndKeysRepeatInFileOrder)
{
    Config* config = ConfigParse(kFile,
                                 u"[Ports]\n"
                                 u"key = 1\n"
                                 u"[Other]\n"
                                 u"x = 9\n"
                                 u"[PORTS]\n"
                                 u"KEY = 2, 3\n"
                                 u"more = 4\n");
    // key and KEY count as one, listed under the spelling met first.
    EXPECT_EQ(Keys(config, u"ports"), (std::vector<std::u16string>{u"key", u"more"}));
    // Starts at a number no lookup here gives, so the 2 below must have been written by
    // ConfigFind.
    uint32_t line = 99;
    const ConfigOccurrence* first = ConfigFind(config, u"Ports", u"Key", &line);
    EXPECT_EQ(line, 2u);
    EXPECT_EQ(Values(first), (std::vector<std::u16string>{u"1"}));
    const ConfigOccurrence* second = ConfigNext(first, &line);
    EXPECT_EQ(line, 6u);
    EXPECT_EQ(Values(second), (std::vector<std::u16string>{u"2", u"3"}));
    EXPECT_EQ(ConfigNext(second, &line), nullptr);
    EXPECT_EQ(line, 0u);
    EXPECT_EQ(ConfigFind(config, u"Ports", u"x", &line), nullptr);
    EXPECT_EQ(line, 0u);
    char16_t name[3];
    const ConfigKey* key = ConfigFirstKey(config, u"Other", 3, name);
    EXPECT_NE(key, nullptr);
    EXPECT_EQ(std::u16string(name), u"x");
    EXPECT_EQ(ConfigNextKey(key, 3, name), nullptr);
    EXPECT_EQ(std::u16string(name), u"");
    EXPECT_EQ(ConfigFirstKey(config, u"Missing", 3, name), nullptr);
    ConfigFree(config);
}

TEST(Config, Numbers)
{
    Config* config = ConfigParse(kFile, u"[N]\nv = 0x10, 010, 42, , 7abc, -1, 4294967296\n");
    const ConfigOccurrence* o = ConfigFind(config, u"N", u"v", nullptr);
    EXPECT_EQ(ConfigGetNumber(o, 0, 5), 16u);
    EXPECT_EQ(ConfigGetNumber(o, 1, 5), 8u);
    EXPECT_EQ(ConfigGetNumber(o, 2, 5), 42u);
    EXPECT_EQ(ConfigGetNumber(o, 3, 5), 5u);   // empty: the default
    EXPECT_EQ(ConfigGetNumber(o, 4, 5), 7u);
    // The minus sign wraps the result around to the largest 32-bit number.
    EXPECT_EQ(ConfigGetNumber(o, 5, 5), 0xFFFFFFFFu);
    // 4294967296 is one more than 32 bits hold; the result is capped at the maximum, where
    // wrapping would give 0.
    EXPECT_EQ(ConfigGetNumber(o, 6, 5), 0xFFFFFFFFu);
    EXPECT_EQ(ConfigGetNumber(o, 7, 5), 5u);   // no such value
    EXPECT_EQ(ConfigGetNumber(nullptr, 0, 5), 5u);
    EXPECT_EQ(ConfigFindNumber(config, u"n", u"V", 0, 1), 16u);
    EXPECT_EQ(ConfigFindNumber(config, u"n", u"w", 0, 1), 1u);
    ConfigFree(config);
}

TEST(Config, ErrorsAreLoggedAndTheRestLoads)
{
    coretest::LogCapture log;
    // Good lines stand between the bad ones to show that parsing goes on, and the last line has no
    // line feed, so the end of the text has to report it.
    Config* config = ConfigParse(kFile,
                                 u"early = 1\n"
                                 u"[abc\n"
                                 u"[Good]\n"
                                 u"novalue\n"
                                 u"a = 1, \"2, 3\n"
                                 u"b = 4\r\n"
                                 u"\r\n"
                                 u"[Good]   trailing text\n"
                                 u"c = 5\n"
                                 u"[unclosed");
    const std::vector<coretest::LogCapture::Line> lines = log.Take();
    std::vector<std::string> texts;
    for (const auto& line : lines) {
        EXPECT_EQ(line.severity, 2);
        texts.push_back(line.text);
    }
    // Five bad lines give five messages in file order. The empty seventh line and the text behind
    // [Good] on the eighth give none.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Config: no section for key at StServer.ini:1",
                         "Config: bad section at StServer.ini:2",
                         "Config: bad key at StServer.ini:4",
                         "Config: unterminated quote at StServer.ini:5",
                         "Config: bad section at StServer.ini:10",
                     }));
    // The line of the unterminated quote keeps its values before the quote.
    EXPECT_EQ(Values(ConfigFind(config, u"Good", u"a", nullptr)), (std::vector<std::u16string>{u"1"}));
    EXPECT_EQ(ConfigFindNumber(config, u"Good", u"b", 0, 0), 4u);
    EXPECT_EQ(ConfigFindNumber(config, u"Good", u"c", 0, 0), 5u);
    EXPECT_EQ(Keys(config, u"Good"), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    EXPECT_EQ(ConfigFind(config, u"abc", u"early", nullptr), nullptr);
    ConfigFree(config);
}

TEST(Config, ByteOrderMarkIsOptional)
{
    const std::u16string text = u"[S]\r\nname = \"x, y\" , z\r\n\tother=1;c\r\n";
    Config* without = ConfigParse(kFile, text.c_str());
    const std::u16string marked = u"\uFEFF" + text;
    Config* with = ConfigParse(kFile, marked.c_str());
    const std::u16string a = Dump(without, text);
    EXPECT_EQ(a, Dump(with, text));
    // Pinned to a literal, as two equally wrong dumps would pass the comparison above.
    EXPECT_EQ(a, u"[S]name@2=x, y|z|other@3=1|");
    // A counted text ends at its count.
    Config* counted = ConfigParse(kFile, marked.c_str(), 12);
    // The 12 characters are the mark, [S], the two of the line end and "name =", which is 1 + 3 +
    // 2 + 6. The text stops right after the =, leaving one empty value.
    EXPECT_EQ(Values(ConfigFind(counted, u"S", u"name", nullptr)), (std::vector<std::u16string>{u""}));
    ConfigFree(without);
    ConfigFree(with);
    ConfigFree(counted);
}

TEST(Config, NamesAndNullObjects)
{
    std::u16string longName(400, u'n');
    Config* config = ConfigParse(longName.c_str(), u"");
    // 259 characters and the terminator fill the 260 that are kept.
    EXPECT_EQ(std::u16string(ConfigGetFileName(config)), longName.substr(0, 259));
    ConfigFree(config);
    ConfigFree(nullptr);
    EXPECT_EQ(std::u16string(ConfigGetFileName(nullptr)), u"");
    uint32_t line = 7;
    EXPECT_EQ(ConfigFind(nullptr, u"S", u"k", &line), nullptr);
    EXPECT_EQ(line, 0u);
    // Filled beforehand, so the check below proves that the buffer was emptied.
    char16_t name[4] = u"abc";
    EXPECT_EQ(ConfigFirstKey(nullptr, u"S", 4, name), nullptr);
    EXPECT_EQ(name[0], 0);
}

// Random and mutated profile texts: the parse and every query must finish
// cleanly, and every value must be a terminated text.
TEST(ConfigFuzz, RandomAndMutatedTexts)
{
    coretest::LogCapture log;   // keeps the error lines out of the output
    // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
    std::mt19937 random(2024);
    const std::u16string pieces[] = {u"[", u"]", u"=", u",", u";", u"\"", u"\"\"", u"\r", u"\n", u"\r\n", u" ",
                                     u"\t", u"\uFEFF", u"key", u"Key", u"Section", u"0x1F", u"\u00e9", u"\xD800",
                                     u"\v", u"a", u"1", u"[Section]\n", u"key = 1, \"2\"\n"};
    const std::u16string sample =
        u"\uFEFF; servers\r\n[Servers]\r\nAuth = 10.0.0.1, \"host, name\" ; main\r\n"
        u"auth = 2\r\n[Ports]\r\nListen = 0x1A0B, 6600\r\nq = \"a\"\"b\"\r\n";
    for (int round = 0; round < 8000; ++round) {
        std::u16string text;
        // Even rounds build a text from up to 59 pieces, perhaps none; odd rounds change the
        // sample in up to 8 steps.
        if (round % 2 == 0) {
            const size_t count = random() % 60;
            for (size_t i = 0; i < count; ++i)
                text += pieces[random() % std::size(pieces)];
        } else {
            text = sample;
            const int edits = 1 + static_cast<int>(random() % 8);
            // An erase may leave nothing, and an empty text would make the modulo below divide by
            // zero.
            for (int e = 0; e < edits && !text.empty(); ++e) {
                const size_t at = random() % text.size();
                switch (random() % 3) {
                case 0: text.insert(at, pieces[random() % std::size(pieces)]); break;
                case 1: text.erase(at, 1 + random() % 4); break;
                default: text[at] = pieces[random() % std::size(pieces)][0]; break;
                }
            }
        }
        // Exactly the text's characters, so a read past them shows.
        std::vector<char16_t> exact(text.begin(), text.end());
        // Every third round passes a count and no terminator, the others a terminated text. As 3
        // and 2 share no factor, both kinds of text meet both ways of passing them.
        Config* config = round % 3 == 0 ? ConfigParse(kFile, exact.data(), exact.size())
                                        : ConfigParse(kFile, (text + u'\0').c_str());
        // Dumping reads the values up to their terminators, so a missing one can show here.
        const std::u16string dump = Dump(config, text);
        EXPECT_LT(dump.size(), 8 * text.size() + 64);
        ConfigFree(config);
    }
}

} // namespace
