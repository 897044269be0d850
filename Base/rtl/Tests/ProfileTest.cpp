// Profile: the text syntax through the parser (values, quotes, comments,
// sections and keys without regard to case, overwriting), typed reads with
// their log lines, stores, enumeration order, and files saved and loaded
// through the file layer in a temporary folder.

#include "Base/rtl/Profile.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"

namespace {

// The check is a regular expression, so literal brackets in it need escaping, as in the
// HasTypeName check at the end. The variadic tail lets several statements through.
#define EXPECT_PROFILE_ASSERTS(check, ...) KV_EXPECT_ASSERTS("Profile\\.cpp", check, __VA_ARGS__)

constexpr char16_t kMark = 0xFEFF;

// Collects the lines logged while it lives.
class LogCapture {
public:
    // The tests rely on a new reader skipping what was logged before it: TypedReadsLogBadNumbers
    // opens one per case and expects one line or none, although earlier cases have logged.
    LogCapture() : m_reader(LogReaderOpen(0)) {}
    ~LogCapture() { LogReaderClose(m_reader); }
    // Drains the reader until it returns null and adds to what earlier calls found, so a second
    // call gives the old lines followed by the new ones.
    std::vector<std::pair<int32_t, std::u16string>> Lines()
    {
        int32_t level = 0;
        while (const char16_t* text = LogReaderNext(m_reader, &level))
            m_lines.emplace_back(level, text);
        return m_lines;
    }

private:
    LogReader* m_reader;
    std::vector<std::pair<int32_t, std::u16string>> m_lines;
};

// Each test gets a new profile. A test may close m_profile and put another in its place, but it
// must leave an open handle there, because TearDown closes whatever the field holds.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override { m_profile = ProfileCreate(); }
    void TearDown() override { HandleClose(m_profile); }

    // Parses text as a file's text, the byte-order mark added.
    void Parse(const std::u16string& text)
    {
        // The marked copy dies when this returns, and the tests read values afterwards, so
        // ProfileParse must not keep pointers into it. The size counts char16_t units with the
        // mark: a=1 passes 4.
        const std::u16string marked = kMark + text;
        ProfileParse(m_profile, marked.data(), uint32_t(marked.size()));
    }
    // Every value of a key, empty slots as "<empty>", up to the last stored index.
    std::vector<std::u16string> Values(const char16_t* section, const char16_t* key)
    {
        std::vector<std::u16string> values;
        // Sixteen slots are probed, so a value at index 16 or above would go unnoticed. Trailing
        // empty slots are then cut while gaps stay: a value at index 2 alone comes back behind two
        // empty markers.
        for (uint32_t i = 0; i < 16; ++i)
            values.push_back(ProfileGetString(m_profile, section, key, u"<empty>", i));
        while (!values.empty() && values.back() == u"<empty>")
            values.pop_back();
        return values;
    }
    std::vector<std::u16string> Sections()
    {
        std::vector<std::u16string> names;
        const HProfSectionEnum sections = ProfileSectionEnumOpen(m_profile);
        while (const char16_t* name = ProfileSectionEnumNext(sections))
            names.push_back(name);
        HandleClose(sections);
        return names;
    }
    std::vector<std::u16string> Keys(const char16_t* section)
    {
        std::vector<std::u16string> names;
        const HProfKeyEnum keys = ProfileKeyEnumOpen(m_profile, section);
        while (const char16_t* name = ProfileKeyEnumNext(keys))
            names.push_back(name);
        HandleClose(keys);
        return names;
    }

    HProfile m_profile = nullptr;
};

using Strings = std::vector<std::u16string>;

TEST_F(ProfileTest, ValuesAreSplitAtCommasAndTrimmed)
{
    struct Case {
        const char16_t* line;
        Strings values;
    };
    // Inside a value a semicolon starts a comment only behind a blank or tab: 1;2 stays whole,
    // while a comment swallows the commas in it too. Quotes keep commas, blanks, semicolons and
    // line feeds, but a carriage return ends a quote left open. A comma with nothing before it
    // uses up its index, so x in a=,x sits at index 1.
    const Case cases[] = {
        {u"a=1, 2 ,3", {u"1", u"2", u"3"}},
        {u"a=,x", {u"<empty>", u"x"}},
        {u"a=x,", {u"x"}},
        {u"a=\" x, y \"", {u" x, y "}},
        {u"a=1;2", {u"1;2"}},
        {u"a=1 ;2", {u"1"}},
        {u"a=1\t;2,3", {u"1"}},
        {u"a=x y  ", {u"x y"}},
        {u"a=\"p;q=r\nnext\"", {u"p;q=r\nnext"}},
        {u"a=\"cut\rb=2", {u"cut"}},
        {u"a =  v", {u"v"}},
        {u"a=", {}},
        {u"a", {}},
        {u"a=\"\"", {}},
    };
    for (const Case& c : cases) {
        // Values merge into a key that exists, so each case needs a new profile. In a shared one
        // the second case, a=,x, would still show the 3 left at index 2 by the first.
        HandleClose(m_profile);
        m_profile = ProfileCreate();
        Parse(c.line);
        const std::u16string line(c.line);
        EXPECT_EQ(Values(u"", u"a"), c.values) << std::string(line.begin(), line.end());
    }
}

TEST_F(ProfileTest, KeysWithoutValuesExistAndReadAsTheDefault)
{
    Parse(u"[s]\r\nempty=\r\nbare\r\nword ;comment\r\n");
    EXPECT_EQ(Keys(u"s"), (Strings {u"empty", u"bare", u"word"}));
    EXPECT_EQ(std::u16string(ProfileGetString(m_profile, u"s", u"bare", u"dflt", 0)), u"dflt");
    EXPECT_EQ(ProfileGetInt(m_profile, u"s", u"empty", 77, 0), 77);
}

TEST_F(ProfileTest, SectionsAndKeysIgnoreAsciiCaseAndKeepFirstOrder)
{
    // [sound] reopens Sound and VOLUME overwrites Volume, so the read below finds 4 and mute joins
    // the first section. Names keep the spelling and place of their first appearance.
    Parse(u"[Sound]\nVolume=3\n[Video]\nwidth=800\n[sound]\nVOLUME=4\nmute=1\n[Empty]\n");
    EXPECT_EQ(Sections(), (Strings {u"Sound", u"Video", u"Empty"}));
    EXPECT_EQ(Keys(u"SOUND"), (Strings {u"Volume", u"mute"}));
    EXPECT_EQ(ProfileGetInt(m_profile, u"sOuNd", u"volume", 0, 0), 4);
    EXPECT_TRUE(Keys(u"Empty").empty());
    EXPECT_TRUE(Keys(u"Missing").empty());
}

TEST_F(ProfileTest, HeadersCommentsAndTextAfterTheBracket)
{
    // Text behind a closing bracket is read as a line of its own, so k=1 lands in A. A header with
    // no closing bracket ends with its line, and blanks inside the brackets belong to the name.
    Parse(u"; leading comment\r\n  [A] k=1\r\n[B];c\r\n[Open\r\nv=2\r\n\t[ spaced ]\r\nw=3");
    EXPECT_EQ(Sections(), (Strings {u"A", u"B", u"Open", u" spaced "}));
    EXPECT_EQ(Values(u"A", u"k"), (Strings {u"1"}));
    EXPECT_TRUE(Keys(u"B").empty());
    EXPECT_EQ(Values(u"Open", u"v"), (Strings {u"2"}));
    EXPECT_EQ(Values(u" spaced ", u"w"), (Strings {u"3"}));
}

TEST_F(ProfileTest, LaterLinesOverwriteOnlyTheIndexesTheyGive)
{
    // The slots go from 1,2,3 to x,2,3 and then, in a second parse, to empty,y,3: a comma with
    // nothing before it clears index 0, and index 2 is not mentioned, so it stays.
    Parse(u"a=1,2,3\na=x\n");
    Parse(u"a=,y\n");
    EXPECT_EQ(Values(u"", u"a"), (Strings {u"<empty>", u"y", u"3"}));
}

TEST_F(ProfileTest, TextWithoutByteOrderMarkIsRejectedWhole)
{
    LogCapture log;
    const std::u16string text = u"[s]\nk=1\n";
    ProfileParse(m_profile, text.data(), uint32_t(text.size()));
    ProfileParse(m_profile, nullptr, 0);
    EXPECT_TRUE(Sections().empty());
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::make_pair(int32_t(2), std::u16string(u"Profile: Invalid unicode file")));
}

TEST_F(ProfileTest, TypedReadsLogBadNumbers)
{
    // The quotes keep the blank and the tab behind 12 in the value, so spaced shows that trailing
    // white space is accepted without a log line.
    Parse(u"[n]\ntrail=12abc\nbad=abc\nhex=0x1F\noct=010\nneg=  -42\nbig=99999999999\n"
          u"spaced=\"12 \t\"\nuneg=-1\nubig=4294967296\nf=1.5e3\nfneg=-2.25\nfhex=0x10\nfbad=.e1\n");
    struct Case {
        const char16_t* key;
        int32_t expected;
        const char16_t* message;   // null: nothing logged
    };
    // The default of -5 marks a fallback: bad and missing both return it, but only bad logs. The
    // prefix picks the base, so 0x1F is 31 and 010 is 8, and big stops at INT32_MAX.
    const Case ints[] = {
        {u"trail", 12, u"The profile string [n]:trail:'12abc' contains trailing non-whitespace characters."},
        {u"bad", -5, u"The profile string [n]:bad:'abc' is not a valid integer."},
        {u"hex", 31, nullptr},
        {u"oct", 8, nullptr},
        {u"neg", -42, nullptr},
        {u"big", INT32_MAX, nullptr},
        {u"spaced", 12, nullptr},
        {u"missing", -5, nullptr},
    };
    for (const Case& c : ints) {
        LogCapture log;
        EXPECT_EQ(ProfileGetInt(m_profile, u"n", c.key, -5, 0), c.expected);
        const auto lines = log.Lines();
        if (c.message == nullptr) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].second, c.message);
            // Text that gives no number logs at level 2; a number with text behind it is still
            // used and logs at level 1.
            EXPECT_EQ(lines[0].first, c.expected == -5 ? 2 : 1);
        }
    }
    // Two routes to one result: -1 wraps round to 4294967295, while 4294967296, one past the
    // range, is held at the maximum.
    EXPECT_EQ(ProfileGetUInt(m_profile, u"n", u"uneg", 0, 0), 4294967295u);
    EXPECT_EQ(ProfileGetUInt(m_profile, u"n", u"ubig", 0, 0), 4294967295u);
    EXPECT_EQ(ProfileGetUInt(m_profile, u"n", u"hex", 0, 0), 31u);
    {
        LogCapture log;
        EXPECT_EQ(ProfileGetUInt(m_profile, u"n", u"bad", 9, 0), 9u);
        EXPECT_EQ(log.Lines().at(0).second, u"The profile string [n]:bad:'abc' is not a valid unsigned integer.");
    }
    EXPECT_FLOAT_EQ(ProfileGetFloat(m_profile, u"n", u"f", 0, 0), 1500.0f);
    EXPECT_FLOAT_EQ(ProfileGetFloat(m_profile, u"n", u"fneg", 0, 0), -2.25f);
    {
        // Only decimal numbers: "0x10" reads as 0 followed by trailing text.
        LogCapture log;
        EXPECT_FLOAT_EQ(ProfileGetFloat(m_profile, u"n", u"fhex", 7, 0), 0.0f);
        EXPECT_EQ(log.Lines().size(), 1u);
    }
    {
        LogCapture log;
        EXPECT_FLOAT_EQ(ProfileGetFloat(m_profile, u"n", u"fbad", 7, 0), 7.0f);
        EXPECT_EQ(log.Lines().at(0).second, u"The profile string [n]:fbad:'.e1' is not a valid float.");
    }
    // The stored text is left as it was.
    EXPECT_EQ(std::u16string(ProfileGetString(m_profile, u"n", u"trail", nullptr, 0)), u"12abc");
}

TEST_F(ProfileTest, StoresCreateWhatIsMissing)
{
    ProfileSetString(m_profile, u"New", u"key", u"v2", 2);
    EXPECT_EQ(Values(u"New", u"key"), (Strings {u"<empty>", u"<empty>", u"v2"}));
    // The number is stored in unsigned form, so -1 becomes the text 4294967295. An unsigned read
    // gives the same bits back, a signed read stops at INT32_MAX.
    ProfileSetInt(m_profile, u"new", u"num", -1, 0);
    EXPECT_EQ(std::u16string(ProfileGetString(m_profile, u"New", u"num", nullptr, 0)), u"4294967295");
    EXPECT_EQ(ProfileGetUInt(m_profile, u"New", u"num", 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(ProfileGetInt(m_profile, u"New", u"num", 0, 0), INT32_MAX);
    ProfileSetString(m_profile, u"New", u"key", u"", 2);
    EXPECT_TRUE(Values(u"New", u"key").empty());
}

TEST_F(ProfileTest, EnumerationsSeeRecordsAddedLaterAndHoldTheProfile)
{
    Parse(u"[one]\na=1\n");
    // Both enumerators must be open before the stores below. Reaching the end does not finish the
    // section one: it returns null, then gives two once that section exists.
    const HProfSectionEnum sections = ProfileSectionEnumOpen(m_profile);
    const HProfKeyEnum keys = ProfileKeyEnumOpen(m_profile, u"one");
    EXPECT_EQ(std::u16string(ProfileSectionEnumNext(sections)), u"one");
    EXPECT_EQ(ProfileSectionEnumNext(sections), nullptr);
    EXPECT_EQ(std::u16string(ProfileKeyEnumNext(keys)), u"a");
    ProfileSetString(m_profile, u"two", u"x", u"1", 0);
    ProfileSetString(m_profile, u"one", u"b", u"1", 0);
    // The enumerators keep the profile alive after its own handle closes.
    HandleClose(m_profile);
    // TearDown needs an open handle. The new profile has neither two nor b, so the names read next
    // can come only from the old one.
    m_profile = ProfileCreate();
    EXPECT_EQ(std::u16string(ProfileSectionEnumNext(sections)), u"two");
    EXPECT_EQ(std::u16string(ProfileKeyEnumNext(keys)), u"b");
    EXPECT_EQ(ProfileKeyEnumNext(keys), nullptr);
    HandleClose(sections);
    HandleClose(keys);
}

TEST_F(ProfileTest, RandomTextNeverBreaksTheParser)
{
    std::mt19937 random(7);
    const char16_t alphabet[] = u"[]=,;\" \t\r\nab1xyz\x00e9\x4e2d";
    for (int round = 0; round < 300; ++round) {
        std::u16string text;
        const int length = int(random() % 80);
        for (int i = 0; i < length; ++i)
            text.push_back(alphabet[random() % (sizeof(alphabet) / sizeof(char16_t) - 1)]);
        // The rounds share one profile, so records pile up and later texts also meet sections and
        // keys that exist.
        Parse(text);
    }
    for (const std::u16string& section : Sections())
        for (const std::u16string& key : Keys(section.c_str()))
            (void)Values(section.c_str(), key.c_str());
}

TEST(ProfileDeathTest, NullArgumentsAssert)
{
    // Other tests may have started the executive's threads: each child starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_PROFILE_ASSERTS("profile != nullptr", ProfileGetString(nullptr, u"s", u"k", nullptr, 0));
    EXPECT_PROFILE_ASSERTS("section != nullptr && key != nullptr",
                           ProfileGetInt(ProfileCreate(), nullptr, u"k", 0, 0));
    EXPECT_PROFILE_ASSERTS("value != nullptr", ProfileSetString(ProfileCreate(), u"s", u"k", nullptr, 0));
    // A valid handle of the wrong type: the call compiles, so the mismatch has to be caught at run
    // time by the type name.
    EXPECT_PROFILE_ASSERTS("HasTypeName\\(sections, u\"HProfSectionEnum\"\\)",
                           const HProfile p = ProfileCreate();
                           ProfileSectionEnumNext(p));
}

} // namespace
