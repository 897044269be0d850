// The command-line parser: switch forms, combined on/off switches, values
// and their errors, positional arguments, response files in their three
// encodings, the process's own command line, random input and misuse.
#include "Base/rtl/Cmd.h"

#include "Base/platform/ExeIo.h"
#include "Base/rtl/Handle.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum : uint32_t { kA = 1, kB = 2, kPort = 3, kEmail = 4, kScale = 5, kDelta = 6, kFirst = 7, kSecond = 8, kOn = 9 };

const CmdEntryDesc kTable[] = {
    {CMD_KIND_SWITCH | CMD_TYPE_FLAG, u"a", kA},
    {CMD_KIND_SWITCH | CMD_TYPE_FLAG, u"b", kB},
    {CMD_KIND_SWITCH | CMD_TYPE_UINT, u"port", kPort},
    {CMD_KIND_SWITCH | CMD_TYPE_TEXT, u"email", kEmail},
    {CMD_KIND_SWITCH | CMD_TYPE_FLOAT, u"scale", kScale},
    {CMD_KIND_SWITCH | CMD_TYPE_INT, u"delta", kDelta},
    {CMD_KIND_SWITCH | CMD_TYPE_FLAG | CMD_FLAG_DEFAULT_ON | CMD_FLAG_CASE_SENSITIVE, u"On", kOn},
};

struct Report {
    std::u16string message;
    uint32_t type;
};

struct Outcome {
    bool ok = false;
    std::vector<Report> reports;
    std::vector<std::u16string> unknown;
};

void Collect(const char16_t* message, uint32_t type, const char16_t*, const char16_t*, void* user)
{
    static_cast<Outcome*>(user)->reports.push_back({message, type});
}

bool Accept(const char16_t* argument, void* user)
{
    static_cast<Outcome*>(user)->unknown.emplace_back(argument);
    return true;
}

class CmdTest : public ::testing::Test {
protected:
    HCmdParser parser = nullptr;
    fs::path dir;

    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        std::random_device random;
        dir = fs::temp_directory_path() / ("kv-cmd-" + std::to_string(random()));
        if (GTEST_FLAG_GET(internal_run_death_test).empty())
            fs::create_directories(dir);
    }
    void TearDown() override
    {
        if (parser != nullptr)
            HandleClose(parser);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        // Response files are read through the executive, which starts its
        // workers; stop them again, so the death tests of this process that
        // fork without exec do not inherit a pool whose threads are gone.
        if (const ExeInterface* table = ExeIoGetInterface())
            table->stopPool(0xFFFFFFFFu);
    }

    // Parses with a fresh parser over table.
    Outcome Parse(const std::u16string& line, const CmdEntryDesc* table = kTable,
              uint32_t count = uint32_t(std::size(kTable)), bool acceptUnknown = false)
    {
        if (parser != nullptr)
            HandleClose(parser);
        parser = CmdParserCreate(table, count);
        Outcome run;
        run.ok = CmdParse(parser, acceptUnknown ? Accept : nullptr, Collect, line.c_str(), &run);
        return run;
    }
    const CmdEntry* Entry(uint32_t index) const { return CmdGetEntry(parser, index); }
    std::u16string Text(uint32_t index) const { return CmdGetText(Entry(index)); }

    std::string Write(const char* name, const std::string& bytes) const
    {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
};

TEST_F(CmdTest, NumberSwitchForms)
{
    const struct {
        const char16_t* line;
        uint32_t port;
    } cases[] = {
        {u"-port=6112", 6112}, {u"-port 6112", 6112}, {u"/port:6112", 6112}, {u"-PORT=6112", 6112},
        {u"-port6112", 6112},  {u"--port=6112", 6112}, {u"-port=0x17F0", 6128}, {u"-port=014", 12},
        {u"\"-port= 6112\"", 6112},
    };
    for (const auto& c : cases) {
        const Outcome run = Parse(c.line);
        EXPECT_TRUE(run.ok);
        EXPECT_TRUE(run.reports.empty());
        EXPECT_EQ(CmdGetNumber(Entry(kPort)), c.port);
        EXPECT_EQ(Entry(kPort)->given, 1u);
    }
    // Not given: 0 and not marked.
    Parse(u"-a");
    EXPECT_EQ(CmdGetNumber(Entry(kPort)), 0u);
    EXPECT_EQ(Entry(kPort)->given, 0u);
    // Signed and float values.
    Parse(u"-delta=-42 -scale 2.5");
    EXPECT_EQ(int32_t(CmdGetNumber(Entry(kDelta))), -42);
    EXPECT_EQ(std::bit_cast<float>(CmdGetNumber(Entry(kScale))), 2.5f);
}

TEST_F(CmdTest, OnOffSwitches)
{
    const struct {
        const char16_t* line;
        uint32_t a, b, on;
    } cases[] = {
        {u"", 0, 0, 1},          {u"-ab", 1, 1, 1},      {u"-a -b", 1, 1, 1},   {u"-a-", 0, 0, 1},
        {u"-a+b", 1, 1, 1},      {u"-a- -b+", 0, 1, 1},  {u"-a=+", 1, 0, 1},    {u"/a/b", 1, 1, 1},
        {u"-On", 0, 0, 0},       {u"-On+", 0, 0, 1},     {u"-aOn", 1, 0, 0},    {u"-a-b", 0, 1, 1},
    };
    for (const auto& c : cases) {
        const Outcome run = Parse(c.line);
        EXPECT_TRUE(run.ok);
        EXPECT_EQ(CmdGetFlag(Entry(kA)), c.a);
        EXPECT_EQ(CmdGetFlag(Entry(kB)), c.b);
        EXPECT_EQ(CmdGetFlag(Entry(kOn)), c.on);
    }
    // "On" is matched with case: "-on" is no switch of the table.
    const Outcome wrongCase = Parse(u"-on");
    EXPECT_FALSE(wrongCase.ok);
    ASSERT_EQ(wrongCase.reports.size(), 1u);
    EXPECT_EQ(wrongCase.reports[0].message, u"Invalid argument: on");
    // A bad on/off value is reported; the value stays.
    const Outcome bad = Parse(u"-a=yes");
    EXPECT_TRUE(bad.ok);
    ASSERT_EQ(bad.reports.size(), 1u);
    EXPECT_EQ(bad.reports[0].message, u"Argument a invalid value: yes");
    EXPECT_EQ(bad.reports[0].type, CMD_ERROR_INVALID_VALUE);
    EXPECT_EQ(CmdGetFlag(Entry(kA)), 0u);
}

TEST_F(CmdTest, ValueErrorsAndTexts)
{
    Outcome run = Parse(u"-port=12x");
    EXPECT_TRUE(run.ok);   // a bad value does not fail the parse
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0].message, u"Argument port invalid value: 12x");
    EXPECT_EQ(CmdGetNumber(Entry(kPort)), 12u);   // the parsed part is kept

    // A quote ends a token: "-email=" has an empty value and the quoted
    // words are an argument of their own.
    run = Parse(u"-email first@example.com -email=\"two words\"");
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(Text(kEmail), u"");
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0].message, u"Too many arguments: two words");
    run = Parse(u"-email first -email \"two words\"");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(Text(kEmail), u"two words");   // replaced
    run = Parse(u"-email -a");
    EXPECT_EQ(Text(kEmail), u"-a");   // a waiting switch takes the next argument whatever it is
    EXPECT_EQ(CmdGetFlag(Entry(kA)), 0u);
    Parse(u"");
    EXPECT_EQ(Text(kEmail), u"");
    EXPECT_EQ(Entry(kEmail)->given, 0u);
}

TEST_F(CmdTest, PositionalArguments)
{
    const CmdEntryDesc table[] = {
        {CMD_KIND_OPTIONAL | CMD_TYPE_INT, nullptr, kSecond},
        {CMD_KIND_REQUIRED | CMD_TYPE_TEXT, nullptr, kFirst},
        {CMD_KIND_SWITCH | CMD_TYPE_FLAG, u"a", kA},
    };
    // Required entries take arguments first, whatever the table order.
    Outcome run = Parse(u"\"a quoted name\" -a -5", table, 3);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(Text(kFirst), u"a quoted name");
    EXPECT_EQ(int32_t(CmdGetNumber(Entry(kSecond))), -5);   // not a switch: positional
    EXPECT_EQ(CmdGetFlag(Entry(kA)), 1u);

    run = Parse(u"-a", table, 3);
    EXPECT_FALSE(run.ok);
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0].message, u"Too few arguments");

    run = Parse(u"one 2 three", table, 3);
    EXPECT_FALSE(run.ok);
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0].message, u"Too many arguments: three");
    EXPECT_EQ(run.reports[0].type, CMD_ERROR_TOO_MANY);

    run = Parse(u"one 2 three -zz four", table, 3, true);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.unknown, (std::vector<std::u16string> {u"three", u"-zz", u"four"}));

    // An unknown switch with nowhere to go fails; its text ends at the value.
    run = Parse(u"-a -pasword=secret -b");
    EXPECT_FALSE(run.ok);
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0].message, u"Invalid argument: pasword");
    EXPECT_EQ(CmdGetFlag(Entry(kB)), 0u);   // the parse ended there
}

TEST_F(CmdTest, ResponseFiles)
{
    // UTF-16 little-endian with its mark, as the system writes it.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("-port 77 -email caf\xE9"))
        utf16 += std::string {c, '\0'};
    const std::string little = Write("little.rsp", utf16);
    Outcome run = Parse(u"@" + fs::path(little).u16string());
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(CmdGetNumber(Entry(kPort)), 77u);
    EXPECT_EQ(Text(kEmail), u"caf\u00E9");

    // Big-endian with its mark, and ANSI (code page 1252) without one.
    std::string big = "\xFE\xFF";
    for (char c : std::string("-delta -9"))
        big += std::string {'\0', c};
    Write("big.rsp", big);
    Write("ansi.rsp", "-email \"na\xEFve \x80\" @big.rsp");
    // Names are taken from the current folder.
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    run = Parse(u"-b @ansi.rsp -a");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(Text(kEmail), u"na\u00EFve \u20AC");
    EXPECT_EQ(int32_t(CmdGetNumber(Entry(kDelta))), -9);
    EXPECT_EQ(CmdGetFlag(Entry(kA)), 1u);   // parsing went on after the files
    // A switch waiting for its value takes the next argument, across the
    // end of a file too, and even when that argument names a file.
    Write("tail.rsp", "-port");
    run = Parse(u"@tail.rsp 6112");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(CmdGetNumber(Entry(kPort)), 6112u);
    run = Parse(u"-port @tail.rsp");
    EXPECT_EQ(CmdGetNumber(Entry(kPort)), 0u);
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0].message, u"Argument port invalid value: @tail.rsp");

    // Missing, unreadable (a folder) and endlessly nested files fail.
    Write("self.rsp", "-a @self.rsp");
    fs::create_directory(dir / "folder.rsp");
    for (const char16_t* name : {u"missing.rsp", u"folder.rsp", u"self.rsp", u""}) {
        run = Parse(u"-b @" + std::u16string(name) + u" -port=1");
        EXPECT_FALSE(run.ok);
        ASSERT_FALSE(run.reports.empty());
        EXPECT_EQ(run.reports.back().message, u"Invalid file: " + std::u16string(name));
        EXPECT_EQ(run.reports.back().type, CMD_ERROR_INVALID_FILE);
        EXPECT_EQ(CmdGetNumber(Entry(kPort)), 0u);
    }
    fs::current_path(old);
    // An empty file is an empty command line.
    run = Parse(u"@" + fs::path(Write("empty.rsp", "")).u16string());
    EXPECT_TRUE(run.ok);
}

// With no command line given, the parser reads the process's own, without
// the program's name: every argument reaches the unknown-argument callback.
TEST_F(CmdTest, TheProcessCommandLine)
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::u16string> expected;
    std::string argument;
    bool program = true;
    while (std::getline(in, argument, '\0')) {
        if (!program)
            expected.push_back(fs::path(argument).u16string());
        program = false;
    }
    parser = CmdParserCreate(nullptr, 0);
    Outcome run;
    run.ok = CmdParse(parser, Accept, Collect, nullptr, &run);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.unknown, expected);
}

TEST_F(CmdTest, IndexesBeyondTheMap)
{
    const CmdEntryDesc table[] = {
        {CMD_KIND_SWITCH | CMD_TYPE_FLAG, u"x", 0},
        {CMD_KIND_SWITCH | CMD_TYPE_FLAG, u"y", 1000},
        {CMD_KIND_SWITCH | CMD_TYPE_FLAG, u"z", 3},
    };
    Parse(u"-y", table, 3);
    EXPECT_EQ(CmdGetFlag(CmdGetEntry(parser, 1000)), 1u);
    EXPECT_EQ(CmdGetFlag(CmdGetEntry(parser, 0)), 0u);
    EXPECT_EQ(CmdGetEntry(parser, 3)->name, std::u16string_view(u"z"));
    KV_EXPECT_ASSERTS("Cmd.cpp", "number != kNoEntry", CmdGetEntry(parser, 2));
    KV_EXPECT_ASSERTS("Cmd.cpp", "Cmd: unknown entry index", CmdGetEntry(parser, 999));
}

TEST_F(CmdTest, RandomCommandLinesNeverCrash)
{
    const char16_t alphabet[] = u"-/=:+\" \tabpPortemail0x19.@\x1A";
    std::mt19937 random(6112);
    for (int round = 0; round < 3000; ++round) {
        std::u16string line;
        const int length = int(random() % 24);
        for (int i = 0; i < length; ++i)
            line += alphabet[random() % (std::size(alphabet) - 1)];
        Parse(line, kTable, uint32_t(std::size(kTable)), round % 2 == 0);
        // Every text entry still holds terminated text.
        EXPECT_NE(CmdGetText(Entry(kEmail)), nullptr);
    }
}

TEST_F(CmdTest, Misuse)
{
    const CmdEntryDesc named[] = {{CMD_KIND_REQUIRED | CMD_TYPE_TEXT, u"name", 1}};
    KV_EXPECT_ASSERTS("Cmd.cpp", "desc.name == nullptr", CmdParserCreate(named, 1));
    const CmdEntryDesc unnamed[] = {{CMD_KIND_SWITCH | CMD_TYPE_TEXT, nullptr, 1}};
    KV_EXPECT_ASSERTS("Cmd.cpp", "desc.name != nullptr && desc.name\\[0\\] != 0", CmdParserCreate(unnamed, 1));
    const CmdEntryDesc badType[] = {{CMD_KIND_SWITCH | 0x500, u"x", 1}};
    KV_EXPECT_ASSERTS("Cmd.cpp", "Cmd: unknown value type", CmdParserCreate(badType, 1));
    KV_EXPECT_ASSERTS("Cmd.cpp", "parser != nullptr", CmdGetEntry(nullptr, 1));
    KV_EXPECT_ASSERTS("Cmd.cpp", "parser != nullptr", CmdParse(nullptr, nullptr, nullptr, u"", nullptr));
}

} // namespace
