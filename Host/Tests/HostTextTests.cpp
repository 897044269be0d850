// The text service: its settings, message texts and the command line
// (quoted as python3's subprocess.list2cmdline, which implements the
// Windows C run-time's rules, quotes it).
#include "Host/HostText.h"

#include "HostFsTestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

// Checks the text service inside the test process, and the command line from a second copy of the
// same program. RunSelf starts that copy with chosen arguments and a print switch in its
// environment; the constructor of a global object sees the switch, prints to the pipe and exits
// before main. The quoting test compares this output with Python's for the same arguments, which
// travel to Python as hex. The other tests change process settings such as the code page or
// version and check what later calls return.
extern char** environ;

namespace {

// Started with KV_HOST_PRINT_CMDLINE set, this test program prints its own
// command line as the Host gives it and ends before any test runs.
struct PrintCommandLine {
    // Runs during static initialisation, so the Host calls here can't rely on anything main sets
    // up.
    PrintCommandLine()
    {
        if (std::getenv("KV_HOST_PRINT_CMDLINE") == nullptr)
            return;
        static char text[16384];
        HostTextToNarrow(text, int32_t(sizeof text), HostGetCommandLineW(), HOST_CP_UTF8);
        std::fputs(text, stdout);
        std::fputc('\n', stdout);
        if (std::getenv("KV_HOST_PRINT_CMDLINE_ANSI") != nullptr) {
            // Set before the narrow command line is first asked for, so that its text is converted
            // to 1251.
            HostSetAcp(HOST_CP_1251);
            std::fputs(HostGetCommandLineA(), stdout);
        }
        // _exit doesn't flush stdio buffers, so without this the text would be lost when stdout is
        // a pipe.
        std::fflush(stdout);
        _exit(0);
    }
} s_printCommandLine;

// Runs this program with the arguments and the print switch; its output.
std::string RunSelf(const std::vector<std::string>& args, bool ansi)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env = {"KV_HOST_PRINT_CMDLINE=1"};
    if (ansi)
        env.push_back("KV_HOST_PRINT_CMDLINE_ANSI=1");
    for (char** e = environ; *e != nullptr; ++e)
        env.push_back(*e);
    // Holds pointers into the strings of env, so env must not grow once this is filled.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or the read loop would never see end
    // of file.
    close(pipeFds[1]);
    std::string output;
    char chunk[4096];
    // Reads to the end before waitpid, since a child blocked on a full pipe would never exit. A
    // failed spawn skips the loop and gives an empty string.
    for (ssize_t got; rc == 0 && (got = read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        output.append(chunk, size_t(got));
    close(pipeFds[0]);
    int status = 0;
    if (rc == 0)
        waitpid(pid, &status, 0);
    return output;
}

// Two lowercase digits per byte, so quotes, tabs and non-ASCII text pass through a line-based
// input intact. The unsigned char matters: a negative char would print as ffffffc3 and be cut to
// "ff" instead of "c3".
std::string Hex(const std::string& text)
{
    std::string hex;
    char digits[3];
    for (const unsigned char c : text) {
        std::snprintf(digits, sizeof digits, "%02x", c);
        hex += digits;
    }
    return hex;
}

class HostTextTest : public HostFsTest {};

TEST_F(HostTextTest, SettingsHaveTheirDefaultsAndChange)
{
    EXPECT_EQ(HostGetAcp(), 1252u);
    EXPECT_EQ(HostGetVersion(), HOST_VERSION_DEFAULT);
    // The low byte is the major version and the next one the minor: 0x0106 gives 6 and 1.
    EXPECT_EQ(HostGetVersion() & 0xFFFF, 0x0106u);   // NT 6.1
    EXPECT_FALSE(HostIsWin9x());
    EXPECT_EQ(HostGetUserDefaultLangId(), 0x0409);
    char country[16];
    // The count includes the terminator: "1" gives 2, and "82" below gives 3.
    EXPECT_EQ(HostGetLocaleCountry(country, sizeof country), 2u);
    EXPECT_STREQ(country, "1");

    EXPECT_TRUE(HostSetAcp(HOST_CP_949));
    EXPECT_EQ(HostGetAcp(), 949u);
    EXPECT_FALSE(HostSetAcp(437));   // not a code page the Host converts
    EXPECT_FALSE(HostSetAcp(HOST_CP_ACP));
    // Both refused calls left the earlier setting in place.
    EXPECT_EQ(HostGetAcp(), 949u);
    HostSetVersion(HOST_VERSION_WIN98);
    EXPECT_TRUE(HostIsWin9x());
    HostSetUserLocale(0x0412, 82);
    EXPECT_EQ(HostGetUserDefaultLangId(), 0x0412);
    EXPECT_EQ(HostGetLocaleCountry(country, 3), 3u);
    EXPECT_STREQ(country, "82");
    EXPECT_EQ(HostGetLocaleCountry(country, 2), 0u);   // no room for the terminator
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(HostTextTest, CodePageZeroIsTheSetting)
{
    char narrow[8];
    // Unlike the country call, this count leaves out the terminator.
    EXPECT_EQ(HostTextToNarrow(narrow, 8, u"\u0416", HOST_CP_ACP), 1);
    EXPECT_STREQ(narrow, "?");   // 1252 lacks it
    ASSERT_TRUE(HostSetAcp(HOST_CP_1251));
    EXPECT_EQ(HostTextToNarrow(narrow, 8, u"\u0416", HOST_CP_ACP), 1);
    EXPECT_STREQ(narrow, "\xc6");
    // An unsupported code page gives 0 and also empties the buffer, which still held a character.
    EXPECT_EQ(HostTextToNarrow(narrow, 8, u"x", 437), 0);
    EXPECT_STREQ(narrow, "");
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(HostTextToNarrow(narrow, -1, u"x", HOST_CP_UTF8), 0);
}

TEST_F(HostTextTest, MessageTextsEndWithALineBreak)
{
    char text[256];
    const uint32_t length = HostFormatMessageA(HOST_ERROR_ACCESS_DENIED, text, sizeof text);
    ASSERT_GT(length, 2u);
    EXPECT_EQ(std::string(text).size(), length);
    EXPECT_EQ(std::string(text).substr(length - 2), "\r\n");
    // A text too long for the buffer is no text, as with the system.
    EXPECT_EQ(HostFormatMessageA(HOST_ERROR_ACCESS_DENIED, text, 4), 0u);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(HostFormatMessageA(0xDEAD, text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
}

TEST_F(HostTextTest, CommandLineIsQuotedAsTheWindowsRunTimeReadsIt)
{
    const std::vector<std::string> args = {
        "/proc/self/exe", "plain",  "two words", "quote\"inside", "trail\\",  "both \\\"x\\", "",
        "tab\there",      "a\\\\b", "\\\\\"",    "caf\xc3\xa9", "\xe2\x82\xac uro",
    };
    // One hex line per argument. An empty argument is an empty line, and the script drops only the
    // piece after the last line break.
    std::string input;
    for (const std::string& arg : args)
        input += Hex(arg) + "\n";
    const std::string expected = HostRunPython("import subprocess, sys\n"
                                               "lines = sys.stdin.read().split('\\n')[:-1]\n"
                                               "args = [bytes.fromhex(l).decode() for l in lines]\n"
                                               "print(subprocess.list2cmdline(args))\n",
                                               input);
    // RunSelf returns an empty string on failure, so an empty expectation could match a failed
    // run.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(RunSelf(args, false), expected);
    // The narrow command line is the same text in the ANSI code page (1251 here).
    const std::string both = RunSelf({"/proc/self/exe", "\xd0\x96", "x y"}, true);
    // The same letter is two bytes in UTF-8 and the single byte C6 in 1251. Only the first line
    // ends with a line break.
    EXPECT_EQ(both, "/proc/self/exe \xd0\x96 \"x y\"\n/proc/self/exe \xc6 \"x y\"");
}

TEST_F(HostTextTest, WideCommandLineIsEmptyOnWindows9x)
{
    EXPECT_NE(HostGetCommandLineW()[0], 0);
    HostSetVersion(HOST_VERSION_WIN98);
    // The pointer is still valid here: it leads to an empty string, not null.
    EXPECT_EQ(HostGetCommandLineW()[0], 0);
    EXPECT_NE(HostGetCommandLineA()[0], 0);
}

} // namespace
