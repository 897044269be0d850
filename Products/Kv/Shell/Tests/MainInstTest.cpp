// The install-location check: each way a running copy counts as installed,
// the copies that skip the check, and every answer of the install-location
// question, in a temporary folder that stands for the install folders.
#include "Products/Kv/Shell/MainInst.h"

#include "MainFakes.h"
#include "Products/Kv/Content/Dn.h"
#include "Products/Kv/Shell/Param.h"
#include "Base/platform/OsPatch.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "TestSupport/KvSign.h"
#include "TestSupport/KvTest.h"
#include "TestSupport/KvWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Runs the install-location check on two paths in a temporary folder: "here/Kv" plays the running
// copy and "Installed/Kv" the registered one. A test sets the registration, the access answer or
// the dialog answer in gMain and then calls Check, where 1 lets start-up go on and 0 ends it.
// MainIsInstalled and the recorded dialog and uninstall calls tell apart outcomes that share a
// result. SetUp registers the installed path without creating the file, so a test that needs a
// real copy there writes it itself.
class MainInstTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gMain = MainFakes{};
        ParamReset();
        ParamParseCommandLine(u"");
        MainInstReset();
        // The random suffix keeps test processes running at the same time out of each other's
        // folder, which TearDown deletes whole.
        dir = fs::temp_directory_path() / ("kv-main-inst-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir / "here");
        fs::create_directories(dir / "Installed");
        running = dir / "here" / "Kv";
        std::ofstream(running) << "running";
        installed = dir / "Installed" / "Kv";
        gMain.registered = installed.u16string();
    }

    void TearDown() override
    {
        ParamReset();
        MainInstReset();
        fs::remove_all(dir);
    }

    // The temporary string lives until the call returns, so the pointer is good for the check
    // itself but no longer.
    uint32_t Check(const fs::path& exe) { return MainCheckInstallAt(exe.u16string().c_str()); }

    // Must match the text the DnRunDialog fake records. The fake turns non-ASCII characters into
    // '?', so this holds only while the temporary folder's path is ASCII.
    std::string DialogCall(uint32_t uninstall) const
    {
        return "DnRunDialog(" + installed.string() + "," + std::to_string(uninstall) + ",0)";
    }

    fs::path dir, running, installed;
};

TEST_F(MainInstTest, RegisteredPathEqualButForCaseIsInstalled)
{
    std::u16string upper = installed.u16string();
    // Raises the ASCII letters of the whole path, folders included: 'v' (0x76) minus 32 is 'V'
    // (0x56).
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - 32);
    gMain.registered = upper;
    EXPECT_EQ(Check(installed), 1u);
    EXPECT_EQ(MainIsInstalled(), 1u);
    EXPECT_TRUE(MainCallsOf("DnRunDialog").empty());
}

TEST_F(MainInstTest, ArchiveBesideTheExecutableIsInstalled)
{
    // The running path is not the registered one, so the archive is all that can make this copy
    // count as installed.
    std::ofstream(dir / "here" / "Kv.dat") << "archive";
    EXPECT_EQ(Check(running), 1u);
    EXPECT_EQ(MainIsInstalled(), 1u);
    EXPECT_TRUE(MainCallsOf("DnRunDialog").empty());
}

TEST_F(MainInstTest, NoRegistrationOrAPatchCopySkipsTheCheck)
{
    gMain.registered.clear();
    EXPECT_EQ(Check(running), 1u);
    gMain.registered = installed.u16string();
    // Neither file exists, so the name alone decides. The result is 1 although the copy does not
    // count as installed.
    EXPECT_EQ(Check(dir / "here" / "Kv.tmp"), 1u);
    EXPECT_EQ(Check(dir / "here" / "Kv.003"), 1u);
    EXPECT_EQ(MainIsInstalled(), 0u);
    EXPECT_TRUE(MainCallsOf("DnRunDialog").empty());
    // A Windows-style program name is still the program.
    gMain.installAnswer = DN_INSTALL_RUN_HERE;
    // RUN_HERE also gives 1, the same as a skipped check; only the recorded dialog shows that the
    // question was asked.
    EXPECT_EQ(Check(dir / "here" / "Kv.EXE"), 1u);
    EXPECT_FALSE(MainCallsOf("DnRunDialog").empty());
}

TEST_F(MainInstTest, RefusedAccessEndsStartUp)
{
    // The path checked is the registered one, which would otherwise count as installed, so both
    // zeros come from the refusal.
    gMain.access = 0;
    EXPECT_EQ(Check(installed), 0u);
    EXPECT_EQ(MainIsInstalled(), 0u);
}

TEST_F(MainInstTest, UninstallAsksEvenFromTheInstalledCopy)
{
    ParamReset();
    ParamParseCommandLine(u"-uninstall");
    // Without the switch this path returns 1 and asks nothing. With it, the dialog's second
    // argument is 1.
    gMain.installAnswer = DN_INSTALL_UNINSTALL;
    EXPECT_EQ(Check(installed), 0u);
    EXPECT_TRUE(MainCalled(DialogCall(1)));
    EXPECT_TRUE(MainCalled("InUninstall()"));
}

TEST_F(MainInstTest, AnswersOfTheInstallLocationQuestion)
{
    struct Case {
        uint32_t answer;
        uint32_t result;
        uint32_t installedFlag;
        bool uninstalls;
    };
    // The first row depends on the registered file being absent; with a file there the same answer
    // ends start-up with 0, as StartInstalledCopyLaunchesIt shows.
    const Case cases[] = {
        {DN_INSTALL_START_INSTALLED, 1, 0, false},   // the registered copy is missing: go on here
        {DN_INSTALL_RUN_HERE, 1, 0, false},
        {DN_INSTALL_UNINSTALL, 0, 0, true},
        {DN_INSTALL_QUIT, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Without this, the QUIT round would still find the "InUninstall()" recorded by the round
        // before it.
        gMain.calls.clear();
        gMain.installAnswer = c.answer;
        EXPECT_EQ(Check(running), c.result);
        EXPECT_EQ(MainIsInstalled(), c.installedFlag);
        EXPECT_TRUE(MainCalled(DialogCall(0)));
        EXPECT_EQ(MainCalled("InUninstall()"), c.uninstalls);
    }
}

// Answer 0 with the registered copy present starts it (signed as the
// installer writes it) and ends start-up; an unsigned copy is not started.
TEST_F(MainInstTest, StartInstalledCopyLaunchesIt)
{
    const fs::path marker = dir / "started";
    // The "exit 0" matters once a trailer is appended: the shell stops there and does not try to
    // run the trailer's bytes as commands.
    const std::string script = "#!/bin/sh\ntouch '" + marker.string() + "'\nexit 0\n";
    std::ofstream(installed, std::ios::binary) << script;
    fs::permissions(installed, fs::perms::owner_all);
    gMain.installAnswer = DN_INSTALL_START_INSTALLED;
    {
        // Opened before the check so that its messages can be read back. Both the refused and the
        // started copy return 0, so the log and the marker file have to tell them apart.
        LogReader* reader = LogReaderOpen(0);
        EXPECT_EQ(Check(running), 0u);
        std::u16string logged;
        while (const char16_t* line = LogReaderNext(reader, nullptr))
            logged += std::u16string(line) + u"\n";
        LogReaderClose(reader);
        EXPECT_NE(logged.find(u"is refused, not started"), std::u16string::npos);
        EXPECT_NE(logged.find(u"MainCheckInstall: not a signed file"), std::u16string::npos);
        EXPECT_FALSE(fs::exists(marker));
    }
    // Truncating keeps the file's permissions, so the execute right set above still applies. The
    // trailer is made from exactly the script text written before it.
    std::ofstream(installed, std::ios::binary | std::ios::trunc)
        << script + KvSignTrailer(script, OS_SIGNED_PROGRAM, PathGetBuildNumber());
    EXPECT_EQ(Check(running), 0u);
    // The started copy runs on its own: wait for its mark (bounded only so a
    // copy that never runs cannot hang the test).
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kvtest::kWaitMs);
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(marker));
}

TEST_F(MainInstTest, AnImpossibleAnswerAsserts)
{
    // The fake dialog returns 4 as it stands, so the assertion has to come from the code that
    // interprets the answer.
    gMain.installAnswer = 4;
    KV_EXPECT_ASSERTS("MainInst\\.cpp", "Invalid install-location answer", Check(running));
}

} // namespace
