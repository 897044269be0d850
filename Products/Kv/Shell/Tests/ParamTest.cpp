// The client's switches: every switch lands in its slot and nowhere else,
// texts are cut to their slot, the parse happens once, errors are logged
// without the password, and out-of-range slots assert.
#include "Products/Kv/Shell/Param.h"

#include "Base/rtl/Log.h"
#include "Host/HostText.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The kind decides what the sweep below appends after the switch's name: nothing for a flag, a
// text argument, or a number.
enum Kind { kFlag, kText, kNumber };

// Slots are numbered in one sequence over all kinds, flags first, then texts, then numbers, so a
// slot alone tells which getter reads it.
struct Switch {
    const char16_t* name;
    Kind kind;
    uint32_t slot;
};

// The client's switch table as the shell documents it.
const Switch kSwitches[] = {
    {u"authsrv", kText, 35},   {u"bmp", kFlag, 1},        {u"character", kText, 36}, {u"diag", kFlag, 3},
    {u"dsound", kFlag, 4},     {u"dx8", kFlag, 6},        {u"email", kText, 37},     {u"exit", kFlag, 33},
    {u"fps", kNumber, 47},     {u"fqdn", kFlag, 9},       {u"image", kFlag, 5},      {u"map", kText, 38},
    {u"mce", kFlag, 21},       {u"mute", kFlag, 12},      {u"newauth", kFlag, 31},   {u"oldauth", kFlag, 19},
    {u"password", kText, 40},  {u"perf", kFlag, 18},      {u"port", kNumber, 46},    {u"portal", kText, 44},
    {u"portaldll", kText, 43}, {u"repair", kFlag, 22},    {u"resetmap", kFlag, 23},  {u"nofqdn", kFlag, 8},
    {u"noshaders", kFlag, 15}, {u"nosound", kFlag, 16},   {u"noui", kFlag, 17},      {u"sndasio", kFlag, 24},
    {u"sndfastbuf", kFlag, 25}, {u"sndwinmm", kFlag, 26}, {u"uninstall", kFlag, 29}, {u"update", kFlag, 30},
    {u"windowed", kFlag, 32},
};

// The reader is opened before f runs and drained after it, so the lines f logs are there to be
// read. They are copied into owned strings before the reader is closed, so the result does not
// depend on the reader's memory.
std::vector<std::u16string> LinesLoggedBy(void (*f)(const char16_t*), const char16_t* argument)
{
    LogReader* reader = LogReaderOpen(0);
    f(argument);
    std::vector<std::u16string> lines;
    // A null line marks the end of what the reader has.
    while (const char16_t* line = LogReaderNext(reader, nullptr))
        lines.emplace_back(line);
    LogReaderClose(reader);
    return lines;
}

class ParamTest : public ::testing::Test {
protected:
    // The threadsafe style starts the test binary again for each death test instead of running on
    // in a forked copy. The reset is needed because a command line is parsed once: after an
    // earlier parse, the next one would be ignored.
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ParamReset();
    }
    void TearDown() override { ParamReset(); }
};

// Each switch is given alone, then every slot is read back. This catches a switch that also writes
// into a neighbour's slot, not just one that misses its own.
TEST_F(ParamTest, EverySwitchLandsInItsSlotOnly)
{
    // A switch added to or dropped from the table above must be counted here too.
    ASSERT_EQ(std::size(kSwitches), 33u);
    for (const Switch& s : kSwitches) {
        // Without this reset the second switch of the table would be ignored, as the first parse
        // would still stand.
        ParamReset();
        const std::u16string name(s.name);
        // Yields for example "-bmp" for a flag, "-map value-of-map" for a text and "-port 4321"
        // for a number.
        std::u16string line = u"-" + name;
        if (s.kind == kText)
            line += u" value-of-" + name;
        if (s.kind == kNumber)
            line += u" 4321";
        ParamParseCommandLine(line.c_str());
        for (uint32_t slot = 0; slot <= PARAM_LAST_NUMBER; ++slot) {
            const bool mine = slot == s.slot;
            // The ranges are tested in ascending order, so each slot goes to the getter whose
            // range holds it; another getter would assert.
            if (slot <= PARAM_LAST_FLAG)
                EXPECT_EQ(ParamGetFlag(slot), mine ? 1u : 0u) << "-" << std::string(name.begin(), name.end()) << " slot " << slot;
            else if (slot <= PARAM_LAST_TEXT)
                EXPECT_EQ(ParamGetString(slot), mine ? u"value-of-" + name : u"") << "slot " << slot;
            else
                EXPECT_EQ(ParamGetNumber(slot), mine ? 4321 : 0) << "slot " << slot;
        }
    }
}

// The names "port", "portal" and "portaldll" begin alike, so matching a mere prefix would fill the
// wrong slot. The line also mixes the forms a switch may take: a dash or a slash before the name,
// and a blank, an equals sign or a colon before the value.
TEST_F(ParamTest, PrefixNamesAndLongTexts)
{
    const std::u16string longText(300, u'x');
    const std::u16string line = u"-portal host:1 -portaldll lib.so -port=6112 -fps 0x1E /email:" + longText;
    ParamParseCommandLine(line.c_str());
    // The colon inside the value stays part of it.
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_PORTAL)), u"host:1");
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_PORTALDLL)), u"lib.so");
    EXPECT_EQ(ParamGetNumber(PARAM_PORT), 6112);
    // Numbers may be hexadecimal: 0x1E is 30.
    EXPECT_EQ(ParamGetNumber(PARAM_FPS), 30);
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_EMAIL)), longText.substr(0, 259));   // cut to the slot
}

// Neither the second command line nor ParamParse replaces the 30 of the first parse by another
// value. Flags stay writable afterwards through ParamSetFlag.
TEST_F(ParamTest, ParsedOnceFlagsSetLater)
{
    ParamParseCommandLine(u"-fps 30 -windowed");
    ParamParseCommandLine(u"-fps 60");
    ParamParse();
    EXPECT_EQ(ParamGetNumber(PARAM_FPS), 30);
    EXPECT_EQ(ParamGetFlag(PARAM_WINDOWED), 1u);
    EXPECT_EQ(ParamSetFlag(PARAM_FQDN, 1), 1u);
    EXPECT_EQ(ParamGetFlag(PARAM_FQDN), 1u);
    // The result is 1 here although the flag is set to 0, so it must not be taken for the stored
    // value.
    EXPECT_EQ(ParamSetFlag(PARAM_WINDOWED, 0), 1u);
    EXPECT_EQ(ParamGetFlag(PARAM_WINDOWED), 0u);
}

// A restarted client finds its password in the pipe its parent handed over;
// once the login took it, the slot and the kept copy are wiped.
TEST_F(ParamTest, PasswordFromTheInheritedPipeIsWipedAfterTheLogin)
{
    int fds[2];
    // The text is 11 bytes long and fits the pipe's buffer, so the write does not block though
    // nobody reads yet.
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "pipe secret", 11), 11);
    // With the write end closed, a reader gets the end of the data after the 11 bytes instead of
    // waiting for more.
    close(fds[1]);
    // The variable carries the number of the pipe's read end as decimal text.
    setenv(HOST_SECRET_FD_VARIABLE, std::to_string(fds[0]).c_str(), 1);
    ParamParse();
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_PASSWORD)), u"pipe secret");
    EXPECT_EQ(std::u16string(HostSecretArgument()), u"pipe secret");
    // The parse removes the variable, so processes started later do not inherit a descriptor
    // number that no longer applies.
    EXPECT_EQ(getenv(HOST_SECRET_FD_VARIABLE), nullptr);
    // One call must clear both places that hold the password: the slot and the copy behind
    // HostSecretArgument.
    ParamWipePassword();
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_PASSWORD)), u"");
    EXPECT_EQ(std::u16string(HostSecretArgument()), u"");
}

TEST_F(ParamTest, ErrorsAreLoggedWithoutThePassword)
{
    // A bad number does not stop the parse. The leading digits are kept, so "12x" stores 12 and
    // logs one error with the whole text, and the following -mute still takes effect.
    std::vector<std::u16string> lines = LinesLoggedBy(ParamParseCommandLine, u"-port=12x -mute");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], u"Argument port invalid value: 12x");
    EXPECT_EQ(ParamGetNumber(PARAM_PORT), 12);
    EXPECT_EQ(ParamGetFlag(PARAM_MUTE), 1u);

    // An unquoted password with blanks: its words after the first are
    // surplus arguments, reported without their text.
    ParamReset();
    lines = LinesLoggedBy(ParamParseCommandLine, u"-email a@b.c -password open sesame -mute");
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_PASSWORD)), u"open");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find(u"sesame"), std::u16string::npos);
    EXPECT_EQ(lines[0].find(u"open"), std::u16string::npos);
    ParamReset();
    // As the value ends at the quote, the quoted words are left over as arguments of their own. No
    // logged line may show them, however many lines there are.
    lines = LinesLoggedBy(ParamParseCommandLine, u"-password=\"se cret\" -pasword=x");
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_PASSWORD)), u"");   // the quote ends "-password="
    for (const std::u16string& logged : lines) {
        EXPECT_EQ(logged.find(u"cret"), std::u16string::npos);
        EXPECT_EQ(logged.find(u"se "), std::u16string::npos);
    }
    // Before the password is given, surplus arguments are shown.
    ParamReset();
    // The same kind of error as above, but here no password came first, so the text itself is
    // logged.
    lines = LinesLoggedBy(ParamParseCommandLine, u"stray");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], u"Too many arguments: stray");
}

TEST_F(ParamTest, SlotsOutOfRangeAssert)
{
    // 34 lies just past the last flag, 33 and 46 lie on either side of the texts, and 45 and 49
    // lie outside the numbers. The setters check the same ranges as the getters.
    KV_EXPECT_ASSERTS("Param.cpp", "slot <= PARAM_LAST_FLAG", ParamGetFlag(34));
    KV_EXPECT_ASSERTS("Param.cpp", "slot <= PARAM_LAST_FLAG", ParamSetFlag(34, 1));
    KV_EXPECT_ASSERTS("Param.cpp", "slot >= PARAM_FIRST_TEXT && slot <= PARAM_LAST_TEXT", ParamGetString(33));
    KV_EXPECT_ASSERTS("Param.cpp", "slot >= PARAM_FIRST_TEXT && slot <= PARAM_LAST_TEXT", ParamGetString(46));
    KV_EXPECT_ASSERTS("Param.cpp", "slot >= PARAM_FIRST_NUMBER && slot <= PARAM_LAST_NUMBER", ParamGetNumber(45));
    KV_EXPECT_ASSERTS("Param.cpp", "slot >= PARAM_FIRST_NUMBER && slot <= PARAM_LAST_NUMBER", ParamGetNumber(49));
    KV_EXPECT_ASSERTS("Param.cpp", "slot >= PARAM_FIRST_TEXT && slot <= PARAM_LAST_TEXT", ParamTestSetText(33, u"x"));
    KV_EXPECT_ASSERTS("Param.cpp", "slot >= PARAM_FIRST_TEXT && slot <= PARAM_LAST_TEXT", ParamTestSetText(46, u"x"));
}

// The slots without a switch, set by a test driver before the client main
// parses its command line, keep their texts through the parse; the parse
// still fills the switches' own slots, and a long text is cut to the slot.
TEST_F(ParamTest, TestTextsOfSlotsWithoutSwitchesOutliveTheParse)
{
    // Both texts are set before the parse, which therefore must not clear the text slots when it
    // starts.
    ParamTestSetText(PARAM_PLAYBACK_FILE, u"road.rtve");
    ParamTestSetText(PARAM_CONTEXT_NAME, u"road-live");
    ParamParseCommandLine(u"-map here -mute");
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_PLAYBACK_FILE)), u"road.rtve");
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_CONTEXT_NAME)), u"road-live");
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_MAP)), u"here");
    EXPECT_EQ(ParamGetErrorCount(), 0u);

    const std::u16string longText(300, u'a');
    ParamTestSetText(PARAM_TEXT_42, longText.c_str());
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_TEXT_42)), longText.substr(0, PARAM_TEXT_CHARS - 1));
    // A null text empties the slot.
    ParamTestSetText(PARAM_CONTEXT_NAME, nullptr);
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_CONTEXT_NAME)), u"");
}

} // namespace
