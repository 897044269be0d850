// Shell execution: a stand-in opener script records the arguments it was
// started with, so the tests see that the address arrives as one argument,
// byte for byte, whatever shell characters it holds, and that the opener
// inherits none of the process's descriptors. Then the error results and
// the recording mode.
#include "Host/HostShell.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class HostShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("kv-shell-" + std::to_string(getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // The opener writes its argument count, each argument on its own
        // line, and whether descriptor m_fd was open, then renames the file
        // into place so the test never reads half of it.
        // (Numbered above the shell's own descriptors, which start at 10,
        // whatever earlier cases of the process left open.)
        const int fd = open("/dev/null", O_RDONLY);
        m_fd = fcntl(fd, F_DUPFD, 100);   // inherited unless the Host closes it
        close(fd);
        WriteOpener(m_dir / "opener");
        HostShellSetProgram((m_dir / "opener").c_str());
    }
    void TearDown() override {
        HostShellSetProgram(nullptr);
        HostShellRecord(false);
        close(m_fd);
        fs::remove_all(m_dir);
    }

    void WriteOpener(const fs::path& path) {
        std::ofstream script(path);
        script << "#!/bin/sh\n"
               << "out='" << (m_dir / "args").string() << "'\n"
               << "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done;\n"
               << "  if [ -e /proc/$$/fd/" << m_fd << " ]; then echo fd-open; else echo fd-closed; fi; }"
               << " > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";
        script.close();
        fs::permissions(path, fs::perms::owner_all);
    }

    // The opener's record: lines, or empty when it never ran.
    std::vector<std::string> WaitForRecord() {
        const fs::path path = m_dir / "args";
        if (!WaitUntil([&] { return fs::exists(path); }, 10000)) return {};
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        fs::remove(path);
        return lines;
    }

    fs::path m_dir;
    int m_fd = -1;
};

TEST_F(HostShellTest, AddressArrivesAsOneUninterpretedArgument) {
    const std::string addresses[] = {
        "https://x.test/a?b=1&c=2",
        "https://x.test/;touch pwned;$(touch pwned2)`touch pwned3`|cat>pwned4 *",
        "mailto:someone@x.test?subject=a 'quoted' \"text\"",
    };
    for (const std::string& address : addresses) {
        EXPECT_EQ(HostShellExecute("open", address.c_str()), HOST_SHELL_SUCCESS);
        const std::vector<std::string> record = WaitForRecord();
        ASSERT_EQ(record.size(), 3u) << address;
        EXPECT_EQ(record[0], "1");
        EXPECT_EQ(record[1], address);
        EXPECT_EQ(record[2], "fd-closed");
    }
    for (const char* name : {"pwned", "pwned2", "pwned3", "pwned4"}) {
        EXPECT_FALSE(fs::exists(name));
        EXPECT_FALSE(fs::exists(m_dir / name));
    }
}

TEST_F(HostShellTest, WideTextIsConvertedToUtf8) {
    EXPECT_EQ(HostShellExecuteW(u"open", u"https://x.test/\u706b\U0001F525\xD800"), HOST_SHELL_SUCCESS);
    const std::vector<std::string> record = WaitForRecord();
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[1], "https://x.test/\xe7\x81\xab\xf0\x9f\x94\xa5\xef\xbf\xbd");
}

TEST_F(HostShellTest, FilesAndVerbs) {
    const fs::path file = m_dir / "read me.txt";
    std::ofstream(file) << "x";
    // A null verb is the default verb, "open"; verbs ignore case.
    EXPECT_EQ(HostShellExecute(nullptr, file.c_str()), HOST_SHELL_SUCCESS);
    std::vector<std::string> record = WaitForRecord();
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[1], file.string());
    EXPECT_EQ(HostShellExecute("OPEN", file.c_str()), HOST_SHELL_SUCCESS);
    EXPECT_EQ(WaitForRecord().size(), 3u);

    // A relative name that starts with "-" is not taken for an option.
    std::ofstream(m_dir / "-v") << "x";
    const fs::path cwd = fs::current_path();
    fs::current_path(m_dir);
    EXPECT_EQ(HostShellExecute("open", "-v"), HOST_SHELL_SUCCESS);
    fs::current_path(cwd);
    record = WaitForRecord();
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[1], "./-v");

    EXPECT_EQ(HostShellExecute("open", (m_dir / "missing.txt").c_str()), HOST_SHELL_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(HostShellExecute("open", ""), HOST_SHELL_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(HostShellExecute("open", nullptr), HOST_SHELL_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(HostShellExecute("print", file.c_str()), HOST_SHELL_ERROR_NOASSOC);
    EXPECT_EQ(HostShellExecuteW(u"edit", u"https://x.test/"), HOST_SHELL_ERROR_NOASSOC);
    EXPECT_FALSE(fs::exists(m_dir / "args"));
}

TEST_F(HostShellTest, TheDefaultOpenerIsFoundOnThePath) {
    WriteOpener(m_dir / "xdg-open");
    HostShellSetProgram(nullptr);
    const char* old = std::getenv("PATH");
    const std::string saved = old != nullptr ? old : "";
    // Ours comes first; the system's folders stay for the tools the script uses.
    setenv("PATH", ("/nonexistent-dir::" + m_dir.string() + ":" + saved).c_str(), 1);
    const uint32_t result = HostShellExecute("open", "https://x.test/");
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(result, HOST_SHELL_SUCCESS);
    const std::vector<std::string> record = WaitForRecord();
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[1], "https://x.test/");
}

// Empty, "." and relative entries of PATH name the current folder, where
// anyone may have put a program of the opener's name: never searched.
TEST_F(HostShellTest, RelativePathEntriesAreNeverSearched) {
    WriteOpener(m_dir / "kv-test-opener");
    HostShellSetProgram("kv-test-opener");
    const char* old = std::getenv("PATH");
    const std::string saved = old != nullptr ? old : "";
    const fs::path before = fs::current_path();
    fs::current_path(m_dir);
    setenv("PATH", ".::kv-relative:./:/usr/bin:/bin", 1);
    const uint32_t refused = HostShellExecute("open", "https://x.test/");
    setenv("PATH", (m_dir.string() + ":/usr/bin:/bin").c_str(), 1);
    const uint32_t found = HostShellExecute("open", "https://x.test/");
    setenv("PATH", saved.c_str(), 1);
    fs::current_path(before);
    EXPECT_EQ(refused, HOST_SHELL_ERROR_NOASSOC);
    EXPECT_EQ(found, HOST_SHELL_SUCCESS);
    const std::vector<std::string> record = WaitForRecord();
    ASSERT_EQ(record.size(), 3u);   // only the run through the absolute entry
    EXPECT_EQ(record[1], "https://x.test/");
}

TEST_F(HostShellTest, NoOpenerToRun) {
    HostShellSetProgram((m_dir / "absent").c_str());
    EXPECT_EQ(HostShellExecute("open", "https://x.test/"), HOST_SHELL_ERROR_NOASSOC);
    HostShellSetProgram("kv-no-such-opener-on-path");
    EXPECT_EQ(HostShellExecute("open", "https://x.test/"), HOST_SHELL_ERROR_NOASSOC);
    // Executable but not a program: exec itself fails, and the failure comes
    // back from the child.
    const fs::path junk = m_dir / "junk";
    std::ofstream(junk) << "\x7f" "ELF not really";
    fs::permissions(junk, fs::perms::owner_all);
    HostShellSetProgram(junk.c_str());
    EXPECT_EQ(HostShellExecute("open", "https://x.test/"), HOST_SHELL_ERROR_NOASSOC);
}

TEST_F(HostShellTest, RecordingReplacesRunning) {
    HostShellRecord(true);
    EXPECT_EQ(HostShellExecute("open", "https://x.test/1"), HOST_SHELL_SUCCESS);
    EXPECT_EQ(HostShellExecuteW(u"open", u"C:\\dir\\\u00e9.txt"), HOST_SHELL_SUCCESS);
    ASSERT_EQ(HostShellRecordedCount(), 2u);
    const char* verb;
    const char* file;
    bool wide;
    ASSERT_TRUE(HostShellRecordedCall(0, &verb, &file, &wide));
    EXPECT_STREQ(verb, "open");
    EXPECT_STREQ(file, "https://x.test/1");
    EXPECT_FALSE(wide);
    ASSERT_TRUE(HostShellRecordedCall(1, &verb, &file, &wide));
    EXPECT_STREQ(file, "C:\\dir\\\xc3\xa9.txt");
    EXPECT_TRUE(wide);
    EXPECT_FALSE(HostShellRecordedCall(2, &verb, &file, &wide));
    // Texts stay valid while more calls are recorded.
    for (int i = 0; i < 100; ++i) HostShellExecute("open", "x:y");
    EXPECT_STREQ(file, "C:\\dir\\\xc3\xa9.txt");
    HostShellRecord(false);
    EXPECT_EQ(HostShellRecordedCount(), 0u);
    EXPECT_FALSE(fs::exists(m_dir / "args"));
}

}  // namespace
