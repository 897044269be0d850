// Path text operations, checked against python3's ntpath (the Windows path
// rules) where its rules are the same, and the platform's own answers for
// full and module paths.
#include "Core/Platform/Common/Path.h"

#include "Core/Basics/Tests/PythonOracle.h"
#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Widens char by char without decoding, which is enough for the ASCII paths used here.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

std::string Narrow(const char16_t* text)
{
    return coretest::ToUtf8(text);
}

struct Parts {
    std::string drive, dir, name, ext;
};

// CorePathSplit is given no buffer sizes, so each output needs room for PATH_PART_CHARS
// characters. "C:/dir/file.tar.gz" becomes "C:", "/dir/", "file.tar" and ".gz": the slashes stay
// with the folder and the dot with the extension.
Parts Split(const std::string& path)
{
    char16_t drive[PATH_PART_CHARS], dir[PATH_PART_CHARS], name[PATH_PART_CHARS], ext[PATH_PART_CHARS];
    CorePathSplit(Wide(path).c_str(), drive, dir, name, ext);
    return {Narrow(drive), Narrow(dir), Narrow(name), Narrow(ext)};
}

TEST(Path, SplitAgreesWithNtpath)
{
    // Holds only paths on which both rules agree. A name such as ".bashrc" is left to the next
    // test, as ntpath sees no extension there. No path may contain a newline, which separates them
    // in the script's input.
    const std::vector<std::string> paths = {
        "C:\\dir\\file.tar.gz", "C:/dir/file.tar.gz", "C:file.txt",           "c:\\a\\b\\",
        "\\\\server\\share\\dir\\x.ini", "//server/share/y", "\\\\server\\share", "dir.d/file",
        "dir.d\\sub/file.ext", "plain", "/usr/lib/x.so.1", "a.b.c",          "\\root.txt",
        "C:\\name.",
    };
    // The oracle prints drive|dir|name|ext per line.
    const std::string script = R"(
import ntpath, sys
for p in sys.stdin.read().split('\n'):
    drive, rest = ntpath.splitdrive(p)
    tail = ntpath.basename(rest)
    name, ext = ntpath.splitext(tail)
    print('|'.join([drive, rest[:len(rest) - len(tail)], name, ext]))
)";
    // Newlines go between the paths and not after the last, since the script's split would turn a
    // final one into an extra empty path.
    std::string input;
    for (size_t i = 0; i < paths.size(); ++i)
        input += (i ? "\n" : "") + paths[i];
    std::istringstream expected(coretest::RunPython(script, input));
    for (const std::string& path : paths) {
        std::string line;
        // The script answers in input order, one line per path. The assert stops the test if it
        // printed too few, for example because Python failed.
        ASSERT_TRUE(std::getline(expected, line));
        const Parts parts = Split(path);
        EXPECT_EQ(parts.drive + "|" + parts.dir + "|" + parts.name + "|" + parts.ext, line) << path;
    }
}

TEST(Path, SplitEdgeCasesOfTheWindowsRule)
{
    // The extension starts at the last "." of the name, even the first one.
    const Parts hidden = Split("/home/u/.bashrc");
    EXPECT_EQ(hidden.name, "");
    EXPECT_EQ(hidden.ext, ".bashrc");
    // A dot in a folder name is no extension.
    const Parts folder = Split("C:\\v1.2\\readme");
    EXPECT_EQ(folder.dir, "\\v1.2\\");
    EXPECT_EQ(folder.name, "readme");
    EXPECT_EQ(folder.ext, "");
    // Outputs may be left out.
    char16_t ext[PATH_PART_CHARS];
    CorePathSplit(u"x/y.z", nullptr, nullptr, nullptr, ext);
    EXPECT_EQ(Narrow(ext), ".z");
    // Parts longer than the buffers are cut.
    const Parts cut = Split(std::string(300, 'n') + ".e");
    // One character less than the buffer, which leaves room for the closing zero.
    EXPECT_EQ(cut.name.size(), PATH_PART_CHARS - 1);
}

// The size may be smaller than the local buffer, to test cutting, but must not exceed its 260
// characters.
std::string Make(const char16_t* drive, const char16_t* dir, const char16_t* name, const char16_t* ext,
                 size_t size = 260)
{
    char16_t out[260];
    CorePathMake(out, size, drive, dir, name, ext);
    return Narrow(out);
}

// The result uses "/" throughout, whichever slashes the parts had, as the expected texts show.
TEST(Path, MakeAddsOneSeparatorAndNeverDoublesOne)
{
    EXPECT_EQ(Make(u"C:", u"\\dir\\", u"file.tar", u".gz"), "C:/dir/file.tar.gz");
    EXPECT_EQ(Make(u"C:", u"\\dir", u"file", u"gz"), "C:/dir/file.gz");         // separator and dot added
    EXPECT_EQ(Make(nullptr, u"dir/", u"\\file", nullptr), "dir/file");         // no doubled separator
    EXPECT_EQ(Make(nullptr, u"dir", u"//file", nullptr), "dir/file");
    EXPECT_EQ(Make(nullptr, nullptr, u"/abs", nullptr), "/abs");                 // nothing before: kept
    EXPECT_EQ(Make(u"\\\\srv\\share", u"\\x\\", u"y", u""), "//srv/share/x/y");
    EXPECT_EQ(Make(nullptr, nullptr, nullptr, nullptr), "");
    // Size 6 counts the closing zero, so five characters of "abcdef" remain and the name no longer
    // fits.
    EXPECT_EQ(Make(nullptr, u"abcdef", u"ghi", nullptr, 6), "abcde");           // cut to the size
}

TEST(Path, JoinFolderFileNameAndExtensionHelpers)
{
    char16_t out[260];
    CorePathJoin(out, u"C:\\a\\b", u"c.txt", 260);
    EXPECT_EQ(Narrow(out), "C:/a/b/c.txt");
    // Output and folder are the same buffer, so the join must keep the text it extends. A wrong
    // order of copying would lose "C:/a/b/c.txt".
    CorePathJoin(out, out, u"d", 260);   // the folder is the output
    EXPECT_EQ(Narrow(out), "C:/a/b/c.txt/d");

    char16_t path[260] = u"C:\\dir.x\\file.tar.gz";
    // The folder keeps its closing slash, so a name can follow directly. Removing the extension
    // takes only the last one, ".gz", and leaves the dot in "dir.x" alone.
    CorePathGetFolder(out, path, 260);
    EXPECT_EQ(Narrow(out), "C:/dir.x/");
    CorePathRemoveExtension(out, path, 260);
    EXPECT_EQ(Narrow(out), "C:/dir.x/file.tar");
    CorePathGetFileName(path, path, 260);   // in place
    EXPECT_EQ(Narrow(path), "file.tar.gz");
}

TEST(Path, FindFileNameAndExtension)
{
    const char16_t* text = u"\\\\server\\share";
    const char16_t* end = nullptr;
    // The text is 14 characters long (2 + 6 + 1 + 5), so the result points at its closing zero: a
    // missing name is an empty string, not null. The end pointer is optional, as the calls below
    // show.
    EXPECT_EQ(CorePathFindFileName(text, &end), text + 14);   // the root is skipped: no name
    EXPECT_EQ(end, text + 14);
    const char16_t* path = u"C:\\a/b.c\\name.tar.gz";
    EXPECT_EQ(Narrow(CorePathFindFileName(path)), "name.tar.gz");
    EXPECT_EQ(Narrow(CorePathFindExtension(path)), ".gz");
    EXPECT_EQ(Narrow(CorePathFindFileName(u"C:name")), "name");
    const char16_t* noExtension = u"a.b/c";
    // Again the closing zero, at index 5. The dot belongs to the folder "a.b", so the search must
    // not go back past the slash.
    EXPECT_EQ(CorePathFindExtension(noExtension), noExtension + 5);
}

TEST(Path, FullAndModulePathsAreThePlatformsOwn)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // The oracle works on text alone, so the folders x and y need not exist: "x/../y/z.txt"
    // becomes the current folder plus "/y/z.txt". Its output ends with a newline, which the
    // comparison adds.
    const std::string expected = coretest::RunPython(
        "import os,sys\nprint(os.path.normpath(os.path.join(sys.stdin.read(), 'x/../y/z.txt')))\n", cwd);
    char16_t out[260] = u"x/../y\\z.txt";
    ASSERT_TRUE(CorePathGetFull(out, 260, out));   // in place
    EXPECT_EQ(Narrow(out) + "\n", expected);

    // Too small or empty: false and an empty result.
    EXPECT_FALSE(CorePathGetFull(u"x", 2, out));
    EXPECT_EQ(out[0], 0);
    // The failed call before left an empty string, so a visible character is put back; otherwise
    // the next check would pass even if the output were not touched.
    out[0] = u'q';
    EXPECT_FALSE(CorePathGetFull(u"", 260, out));
    EXPECT_EQ(out[0], 0);

    char16_t module[4096];
    CorePathGetModulePath(4096, module);
    // On Linux this link names the running executable, an answer that does not depend on the code
    // under test.
    EXPECT_EQ(Narrow(module), std::filesystem::read_symlink("/proc/self/exe").string());
    // A module path that does not fit gives an empty result, whereas CorePathMake cuts its text to
    // the size.
    CorePathGetModulePath(4, module);
    EXPECT_EQ(module[0], 0);
}

TEST(PathDeathTest, MisuseAsserts)
{
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(CorePathMake(nullptr, 0, u"C:\\", nullptr, nullptr, nullptr), ::testing::ExitedWithCode(1), "");
    // The drive part must not end with a slash: "C:" is accepted and "C:\" is refused, as the
    // separator belongs to the folder part.
    EXPECT_EXIT(
        {
            char16_t out[16];
            CorePathMake(out, 16, u"C:\\", nullptr, nullptr, nullptr);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): !IsSlash(path[-1])\r\n"), std::string::npos) << reports.Report();
    // An output may not share the buffer with the input path. The in-place calls of the other
    // helpers are no model for CorePathSplit.
    EXPECT_EXIT(
        {
            char16_t path[16] = u"a.b";
            CorePathSplit(path, nullptr, nullptr, nullptr, path);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): path != ext\r\n"), std::string::npos) << reports.Report();
}

} // namespace
