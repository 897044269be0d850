// The application folder. It is set once per process, so each case runs in
// a freshly started copy of this program (the "threadsafe" death-test
// style re-runs the executable for the one test).
#include "Base/platform/ExeThread.h"

#include "Base/platform/OsStr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string AppFolder()
{
    char16_t wide[EXE_APP_FOLDER_CHARS];
    ExeGetAppFolder(wide, EXE_APP_FOLDER_CHARS);
    char narrow[EXE_APP_FOLDER_CHARS * 3];
    OsStrToNarrow(narrow, wide, sizeof narrow, OS_CP_UTF8);
    return narrow;
}

// A folder name the re-started child computes the same way as the parent
// (so no random part), distinct per build tree.
fs::path TempRoot()
{
    return fs::temp_directory_path() / ("kv-appfolder-" + std::to_string(std::hash<std::string>()(KV_BINARY_DIR)));
}

// Ends the child with 0 when the check holds, printing what it saw otherwise.
void Check(bool holds, const std::string& seen)
{
    if (!holds)
        std::fprintf(stderr, "saw: %s\n", seen.c_str());
    std::fflush(stderr);
    std::_Exit(holds ? 0 : 2);
}

class ExeAppFolderTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ExeAppFolderTest, DefaultsToTheExecutablesFolderAndThenStays)
{
    // The folder the kernel reports for this test program.
    const std::string expected = fs::canonical("/proc/self/exe").parent_path().string();
    EXPECT_EXIT(
        {
            const std::string before = AppFolder();
            ExeSetAppFolder(u"/nonexistent/ignored");
            const std::string after = AppFolder();
            Check(before == expected && after == expected, before + " / " + after);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ExeAppFolderTest, SetCreatesTheFolderWithItsParentsOnce)
{
    const fs::path root = TempRoot();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    const fs::path wanted = root / "deep" / "er" / "Veyr\u00e4nth";
    EXPECT_EXIT(
        {
            ExeSetAppFolder(wanted.u16string().c_str());
            ExeSetAppFolder((root / "second").u16string().c_str());   // no effect
            const std::string seen = AppFolder();
            Check(seen == wanted.string() && fs::is_directory(wanted) && !fs::exists(root / "second"), seen);
        },
        ::testing::ExitedWithCode(0), "");
    fs::remove_all(root, ignored);
}

TEST_F(ExeAppFolderTest, CopiesAreCutToTheCallersBuffer)
{
    EXPECT_EXIT(
        {
            ExeSetAppFolder(u"relative-folder-name");
            char16_t small[6];
            ExeGetAppFolder(small, 6);
            Check(std::u16string(small) == u"relat", "cut copy");
        },
        ::testing::ExitedWithCode(0), "");
    std::error_code ignored;
    fs::remove_all("relative-folder-name", ignored);
}

} // namespace
