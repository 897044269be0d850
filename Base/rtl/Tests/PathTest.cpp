// Path: joining and taking apart paths in both separator styles, outputs
// that share an input's buffer, cut outputs, the executable's folder
// against the kernel's own record of it, and the argument checks.

#include "Base/rtl/Path.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Runs tables of paths through the Path functions and compares the complete output strings, with
// backslash and slash inputs side by side. Further cases let the output share an input's buffer,
// cut it short, or compare the executable's folder with what Linux reports. The death tests at the
// end use this macro, which ties each expected assertion to Path.cpp and to the text of the failed
// condition.
#define EXPECT_PATH_ASSERTS(check, ...) KV_EXPECT_ASSERTS("Path\\.cpp", check, __VA_ARGS__)

// Buffer size counted in char16_t units, not in bytes.
constexpr uint32_t kChars = 260;

// One table row; arg stays null for functions that take only a path.
struct Case {
    const char16_t* path;
    const char16_t* arg;
    const char16_t* expected;
};

// Joins into a local buffer and returns the text up to its terminator, so callers can compare
// whole strings.
std::u16string Make(const char16_t* directory, const char16_t* name, uint32_t n = kChars)
{
    char16_t out[kChars];
    PathMake(out, directory, name, n);
    return out;
}

TEST(PathTest, MakeJoinsFolderAndNameInTheInputsStyle)
{
    // The folder decides the separator. One already at its end is not doubled, a leading one on
    // the name is absorbed, an empty folder adds none, and an empty name leaves the folder with a
    // trailing separator.
    const Case cases[] = {
        {u"C:\\Games\\Kv", u"Kv.dat", u"C:\\Games\\Kv\\Kv.dat"},
        {u"C:\\Games\\Kv\\", u"Kv.dat", u"C:\\Games\\Kv\\Kv.dat"},
        {u"/opt/kv", u"Kv.dat", u"/opt/kv/Kv.dat"},
        {u"/opt/kv/", u"/Kv.dat", u"/opt/kv/Kv.dat"},
        {u"", u"Kv.dat", u"Kv.dat"},
        {u"/opt/kv", u"", u"/opt/kv/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Make(c.path, c.arg), c.expected) << std::filesystem::path(c.path).string();
}

TEST(PathTest, MakeIntoEitherInputBufferGivesTheSameResult)
{
    const std::u16string separate = Make(u"/home/user/.config/kv", u"Settings.ini");
    char16_t directory[kChars] = u"/home/user/.config/kv";
    PathMake(directory, directory, u"Settings.ini", kChars);
    EXPECT_EQ(std::u16string(directory), separate);
    // The harder direction: the folder takes 21 characters and a separator follows, so the name
    // has to move from index 0 to 22 before the folder is written over it.
    char16_t name[kChars] = u"Settings.ini";
    PathMake(name, u"/home/user/.config/kv", name, kChars);
    EXPECT_EQ(std::u16string(name), separate);
}

TEST(PathTest, OutputIsCutToItsBufferAndTerminated)
{
    char16_t out[8];
    // The marker characters make any write beyond the permitted length visible.
    for (char16_t& c : out)
        c = u'#';
    // The limit of 6 includes the terminator, so five characters of "/abc/defgh" remain and index
    // 6 must keep its marker.
    PathMake(out, u"/abc", u"defgh", 6);
    EXPECT_EQ(std::u16string(out), u"/abc/");
    EXPECT_EQ(out[6], u'#');
}

TEST(PathTest, DirectoryAndExtensionEditing)
{
    char16_t out[kChars];
    // The result keeps its trailing separator, and a bare file name gives an empty string.
    const Case directories[] = {
        {u"C:\\a\\b.txt", nullptr, u"C:\\a\\"},
        {u"/x.d/y/z.ini", nullptr, u"/x.d/y/"},
        {u"file.txt", nullptr, u""},
    };
    for (const Case& c : directories) {
        PathGetDirectory(out, c.path, kChars);
        EXPECT_EQ(std::u16string(out), c.expected);
    }
    // Only the last extension goes, and a dot in a folder name does not count as one.
    const Case removed[] = {
        {u"C:\\a\\b.tar.gz", nullptr, u"C:\\a\\b.tar"},
        {u"/x.d/noext", nullptr, u"/x.d/noext"},
    };
    for (const Case& c : removed) {
        PathRemoveExtension(out, c.path, kChars);
        EXPECT_EQ(std::u16string(out), c.expected);
    }
    // The new extension may come with or without its dot, and an empty one removes the old. In the
    // last row the only dot belongs to the folder, so the extension is appended.
    const Case replaced[] = {
        {u"/x/y.txt", u"ini", u"/x/y.ini"},
        {u"/x/y.txt", u".ini", u"/x/y.ini"},
        {u"/x/y", u"ini", u"/x/y.ini"},
        {u"/x/y.txt", u"", u"/x/y"},
        {u"C:\\x.d\\y", u"dat", u"C:\\x.d\\y.dat"},
    };
    for (const Case& c : replaced) {
        PathSetExtension(out, c.path, c.arg, kChars);
        EXPECT_EQ(std::u16string(out), c.expected);
    }
    // An extension that is already there wins over the default.
    const Case defaulted[] = {
        {u"/x/y", u"dat", u"/x/y.dat"},
        {u"/x/y.txt", u"dat", u"/x/y.txt"},
        {u"/x.d/y", u".dat", u"/x.d/y.dat"},
    };
    for (const Case& c : defaulted) {
        PathDefaultExtension(out, c.path, c.arg, kChars);
        EXPECT_EQ(std::u16string(out), c.expected);
    }
}

TEST(PathTest, EditsInPlace)
{
    char16_t path[kChars] = u"/data/Kv.exe";
    // The same buffer is input and output, and each step works on the result of the one before.
    PathSetExtension(path, path, u"dat", kChars);
    EXPECT_EQ(std::u16string(path), u"/data/Kv.dat");
    PathRemoveExtension(path, path, kChars);
    EXPECT_EQ(std::u16string(path), u"/data/Kv");
    PathDefaultExtension(path, path, u"log", kChars);
    EXPECT_EQ(std::u16string(path), u"/data/Kv.log");
    PathGetDirectory(path, path, kChars);
    EXPECT_EQ(std::u16string(path), u"/data/");
}

TEST(PathTest, ExeDirIsTheFolderOfTheRunningProgram)
{
    char16_t out[kChars];
    PathGetExeDir(out, kChars);
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    // Appending "" gives the parent folder a trailing separator. Path comparison goes by elements,
    // so without it the two sides would differ.
    EXPECT_EQ(std::filesystem::path(std::u16string(out)), exe.parent_path() / "");
}

TEST(PathTest, ProductFacts)
{
    // The values are compared literally, so a changed name or build number has to be entered here
    // too.
    EXPECT_EQ(std::u16string(PathGetProductFolder()), u"Kv");
    EXPECT_EQ(std::u16string(PathGetProductName()), u"Kavrenth");
    EXPECT_EQ(PathGetBuildNumber(), 36202u);
}

TEST(PathDeathTest, ArgumentsAreChecked)
{
    // Other tests may have started the executive's threads: each child starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char16_t out[kChars];
    EXPECT_PATH_ASSERTS("out != nullptr", PathGetExeDir(nullptr, kChars));
    // A length of 0 leaves no room even for the terminator.
    EXPECT_PATH_ASSERTS("n > 0", PathMake(out, u"/a", u"b", 0));
    EXPECT_PATH_ASSERTS("directory != nullptr && name != nullptr", PathMake(out, nullptr, u"b", kChars));
    EXPECT_PATH_ASSERTS("path != nullptr", PathGetDirectory(out, nullptr, kChars));
    char16_t extension[kChars] = u"txt";
    // Sharing the buffer with the path is allowed, as the in-place test shows, but sharing it with
    // the extension is refused.
    EXPECT_PATH_ASSERTS("out != extension", PathSetExtension(extension, u"/a/b", extension, kChars));
    EXPECT_PATH_ASSERTS("out != extension", PathDefaultExtension(extension, u"/a/b", extension, kChars));
}

} // namespace
