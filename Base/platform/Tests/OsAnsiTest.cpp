// The OS layer's wrappers in wide mode and in narrow (Windows 9x) mode. The
// Host refuses every wide call under the 9x version word, so a wrapper that
// works in narrow mode has taken the narrow twin.
#include "Base/platform/OsAnsi.h"

#include "OsFsTestSupport.h"
#include "TestSupport/KvTest.h"

#include <gmock/gmock.h>

#include <fstream>
#include <memory>
#include <set>

namespace {

namespace fs = std::filesystem;

class OsAnsiTest : public OsFsTest {};

// The same round of calls in either mode, on a name given as wide text.
void FileRound(const fs::path& root, const std::u16string& name, const std::string& nameOnDisk)
{
    // The same path text serves all calls below; only the form on disk, given by nameOnDisk, is
    // checked through the standard library, so a name mangled on the way to the system shows up as
    // a missing folder.
    const std::u16string dir = (root / name).u16string();
    ASSERT_TRUE(OsCreateDirectory(dir.c_str()));
    EXPECT_TRUE(fs::is_directory(root / nameOnDisk));
    EXPECT_EQ(OsGetFileAttributes(dir.c_str()), HOST_FILE_ATTRIBUTE_DIRECTORY);
    const std::u16string file = dir + u"/f.txt";
    std::ofstream((root / nameOnDisk / "f.txt").string()) << "x";
    EXPECT_TRUE(OsSetFileAttributes(file.c_str(), HOST_FILE_ATTRIBUTE_READONLY));
    // A plain file carries the archive bit as well, so the read-only bit set above is reported
    // together with it. The next call clears read-only again before the file is moved and deleted.
    EXPECT_EQ(OsGetFileAttributes(file.c_str()), HOST_FILE_ATTRIBUTE_ARCHIVE | HOST_FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(OsSetFileAttributes(file.c_str(), 0));

    HostFindDataW data;
    HHostFind find = OsFindFirstFile((dir + u"/*").c_str(), &data);
    ASSERT_NE(find, nullptr);
    std::set<std::u16string> names;
    // The first entry is already in data when the search opens, so the loop body runs before the
    // next entry is fetched. The "." and ".." entries are reported too, which callers have to skip
    // themselves.
    do {
        names.insert(data.name);
    } while (OsFindNextFile(find, &data));
    HostFsFindClose(find);
    EXPECT_EQ(names, (std::set<std::u16string> {u".", u"..", u"f.txt"}));

    const std::u16string moved = dir + u"/g.txt";
    EXPECT_TRUE(OsMoveFile(file.c_str(), moved.c_str()));
    // The move must leave nothing under the old name. The error code is read straight after the
    // failing call, before another call can replace it.
    EXPECT_FALSE(OsDeleteFile(file.c_str()));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(OsDeleteFile(moved.c_str()));

    ASSERT_TRUE(OsSetCurrentDirectory(dir.c_str()));
    char16_t out[1024];
    // When the buffer is large enough the result is the length without the terminator; when it is
    // too small, as with 4 below, the result is the room needed with the terminator, hence length
    // + 1.
    const uint32_t length = OsGetCurrentDirectory(1024, out);
    EXPECT_EQ(out, dir);
    EXPECT_EQ(length, dir.size());
    EXPECT_EQ(OsGetCurrentDirectory(4, out), length + 1);   // the size needed
    // The relative name is resolved against the current directory set above: "a" and ".." cancel
    // out and "b" remains, so the result is dir plus one separator and one letter, two characters
    // more.
    EXPECT_EQ(OsGetFullPathName(u"a\\..\\b", 1024, out), dir.size() + 2);
    EXPECT_EQ(out, dir + u"/b");
    // Steps out of the folder before removing it, so that the process does not keep a current
    // directory that no longer exists. The folder is empty by now, since its only file was renamed
    // and then deleted.
    EXPECT_TRUE(OsSetCurrentDirectory(root.u16string().c_str()));
    EXPECT_TRUE(OsRemoveDirectory(dir.c_str()));
    EXPECT_FALSE(fs::exists(root / nameOnDisk));
}

TEST_F(OsAnsiTest, WideModeCallsTheWideTwins)
{
    EXPECT_FALSE(OsAnsiIsNarrow());
    // Names on disk are UTF-8: the first letter becomes the bytes d0 96, the second e3 81 82.
    FileRound(root_, u"\u0416\u3042", "\xd0\x96\xe3\x81\x82");
}

TEST_F(OsAnsiTest, NarrowModeCallsTheNarrowTwinsInTheAnsiCodePage)
{
    const OsNarrowMode narrow(OS_CP_1251);
    EXPECT_TRUE(OsAnsiIsNarrow());
    // Code page 1251 has this Cyrillic letter, so it survives the trip through one byte and ends
    // up on disk as the same UTF-8 name as in wide mode.
    FileRound(root_, u"\u0416", "\xd0\x96");
    // A character the code page lacks reaches the system as its default character.
    ASSERT_TRUE(OsCreateDirectory(WPath("\u3042").c_str()));
    EXPECT_TRUE(fs::is_directory(Path("?")));
}

TEST_F(OsAnsiTest, APathOf300CharactersReachesTheNarrowCallCutAt259Bytes)
{
    // Components of 40 characters under the test folder, 300 characters in all.
    std::string path = root_.string();
    // Each round adds a separator and 39 equal letters, and the letter depends on the length so
    // far. The loop may overshoot, so the path is then trimmed to exactly 300.
    while (path.size() < 300)
        path += "/" + std::string(39, char('a' + path.size() % 26));
    path.resize(300);
    // Index 258 is the last character that survives the cut. A separator there would leave the cut
    // path without a partial last component to create.
    ASSERT_NE(path[258], '/');
    const std::string cut = path.substr(0, 259);
    // Only the folders above the cut are made. With a root of 30 characters, separators fall at
    // 230 and 270: the cut ends inside the component starting at 231, which does not exist yet, so
    // the full path lacks its parent while the cut path has one.
    fs::create_directories(fs::path(cut).parent_path());
    const std::u16string wide(path.begin(), path.end());
    // The wide call sees the whole path, whose parent is missing.
    EXPECT_FALSE(OsCreateDirectory(wide.c_str()));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_PATH_NOT_FOUND);
    const OsNarrowMode narrow;
    EXPECT_TRUE(OsCreateDirectory(wide.c_str()));
    EXPECT_TRUE(fs::is_directory(cut));
    // The query is cut in the same way as the creation, so the overlong name finds the shortened
    // folder.
    EXPECT_EQ(OsGetFileAttributes(wide.c_str()), HOST_FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(OsAnsiTest, FoldersAndModuleNameInBothModes)
{
    const OsScopedEnv home("HOME", Path("home").c_str());
    const OsScopedEnv config("XDG_CONFIG_HOME", nullptr);
    const OsScopedEnv tmp("TMPDIR", Path("tmp").c_str());
    const std::u16string exe = fs::canonical("/proc/self/exe").u16string();
    for (const bool narrowMode : {false, true}) {
        // Narrow mode lasts as long as this object, so it ends with the loop pass; in the first
        // pass the pointer is empty and the mode stays wide.
        std::unique_ptr<OsNarrowMode> narrow(narrowMode ? new OsNarrowMode : nullptr);
        char16_t out[300];
        EXPECT_EQ(OsGetPersonalFolder(300, out), WPath("home/Documents").size()) << narrowMode;
        EXPECT_EQ(out, WPath("home/Documents"));
        // Nothing in the test creates this folder, so the query itself must have done so. Removing
        // it at the end of the pass makes the second mode prove the same.
        EXPECT_TRUE(fs::is_directory(Path("home/Documents")));
        EXPECT_EQ(OsGetTempPath(300, out), WPath("tmp/").size());
        EXPECT_EQ(out, WPath("tmp/"));
        EXPECT_EQ(OsGetModuleFileName(nullptr, out, 300), exe.size());
        EXPECT_EQ(out, exe);
        // A full buffer returns its own size, 6, not the length needed: five characters of the
        // path and the terminator.
        EXPECT_EQ(OsGetModuleFileName(nullptr, out, 6), 6u);   // cut, as the system cuts
        EXPECT_EQ(out, exe.substr(0, 5));
        fs::remove_all(Path("home"));
    }
}

TEST_F(OsAnsiTest, SystemErrorTextComesOnOneLine)
{
    char16_t text[256];
    const uint32_t length = OsFormatSystemError(HOST_ERROR_DISK_FULL, 256, text);
    EXPECT_EQ(length, std::u16string(text).size());
    EXPECT_EQ(std::u16string(text), u"There is not enough space on the disk.  Free some space and try again.  ");
    // A code without a message gives length 0 and empties the buffer, so the text of the previous
    // call does not linger.
    EXPECT_EQ(OsFormatSystemError(0xDEAD, 256, text), 0u);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(OsFormatSystemError(HOST_ERROR_DISK_FULL, 8, text), 0u);   // no room: no text
    const OsNarrowMode narrow;
    EXPECT_GT(OsFormatSystemError(HOST_ERROR_ACCESS_DENIED, 256, text), 0u);
    EXPECT_EQ(std::u16string(text).find_first_of(u"\r\n"), std::u16string::npos);
}

TEST_F(OsAnsiTest, FreeSpaceWithOrWithoutASeparatorAndWithTheLegacyQuery)
{
    const uint64_t drift = 64u << 20;   // other programs write meanwhile
    // Subtracts the smaller from the larger, because an unsigned difference taken the wrong way
    // round would wrap to a huge value.
    auto near = [&](uint64_t a, uint64_t b) { return (a > b ? a - b : b - a) < drift; };
    const uint64_t plain = OsGetDiskFreeBytes(root_.u16string().c_str());
    ASSERT_GT(plain, 0u);
    EXPECT_TRUE(near(OsGetDiskFreeBytes((root_.u16string() + u"/").c_str()), plain));
    EXPECT_TRUE(near(OsGetDiskFreeBytes((root_.u16string() + u"\\").c_str()), plain));
    uint64_t legacy = 0;
    ASSERT_TRUE(OsGetDiskFreeBytesLegacy(root_.u16string().c_str(), &legacy));
    EXPECT_TRUE(near(legacy, plain));
    // An extended query that is absent or failing leaves the cluster query.
    for (const HostKernelFunctionState state : {HOST_KERNEL_FUNCTION_ABSENT, HOST_KERNEL_FUNCTION_FAILING}) {
        HostFsSetDiskFreeSpaceExState(state);
        // Starts at a nonzero value so that the 0 expected below can only come from the failing
        // call.
        uint64_t bytes = 1;
        EXPECT_FALSE(OsGetDiskFreeBytesEx(root_.u16string().c_str(), &bytes));
        EXPECT_EQ(bytes, 0u);
        EXPECT_TRUE(near(OsGetDiskFreeBytes(root_.u16string().c_str()), plain));
    }
    // The state set in the loop outlives it, so it is put back before the remaining queries.
    HostFsSetDiskFreeSpaceExState(HOST_KERNEL_FUNCTION_PRESENT);
    // A missing folder gives 0 bytes, the same answer as a full disk.
    EXPECT_EQ(OsGetDiskFreeBytes(WPath("missing/folder").c_str()), 0u);
    const OsNarrowMode narrow;
    EXPECT_TRUE(near(OsGetDiskFreeBytes(root_.u16string().c_str()), plain));
}

TEST_F(OsAnsiTest, NarrowFindDataIsCopiedFieldByField)
{
    HostFindDataA narrow;
    narrow.attributes = 0x21;
    narrow.creationTime = 1;
    narrow.lastAccessTime = 2;
    narrow.lastWriteTime = 3;
    narrow.sizeHigh = 4;
    narrow.sizeLow = 5;
    narrow.reserved0 = 6;
    narrow.reserved1 = 7;
    // With the array full and no terminator, the copy must stop by size: the last wide character
    // gives way to the terminator, leaving 259 of the name and 13 of the alternate name.
    std::fill(std::begin(narrow.name), std::end(narrow.name), 'n');   // not terminated
    std::fill(std::begin(narrow.alternateName), std::end(narrow.alternateName), '\xe9');
    HostFindDataW wide;
    OsFindDataToWide(&wide, &narrow);
    EXPECT_EQ(wide.attributes, 0x21u);
    EXPECT_EQ(wide.creationTime + wide.lastAccessTime + wide.lastWriteTime, 6u);
    // Weighting one half by ten tells the two apart: 4 and 5 give 45, swapped they would give 54.
    EXPECT_EQ(wide.sizeHigh * 10 + wide.sizeLow, 45u);
    EXPECT_EQ(wide.reserved0 * 10 + wide.reserved1, 67u);
    EXPECT_EQ(std::u16string(wide.name), std::u16string(259, u'n'));
    EXPECT_EQ(std::u16string(wide.alternateName), std::u16string(13, u'\u00e9'));
}

TEST(OsAnsiDeathTest, BadArgumentsAssert)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A sanitizer report can also end the process with code 1, so the output must not mention one
    // for the exit to count as the assertion.
    const auto noSanitizer = ::testing::Not(::testing::HasSubstr("Sanitizer"));
    char16_t small[100];
    EXPECT_EXIT(OsGetPersonalFolder(100, small), ::testing::ExitedWithCode(1), noSanitizer);
    EXPECT_EXIT(OsFormatSystemError(5, 0, small), ::testing::ExitedWithCode(1), noSanitizer);
    EXPECT_EXIT(OsSetCurrentDirectory(nullptr), ::testing::ExitedWithCode(1), noSanitizer);
}

// A window that only holds its text, destroyed with the scope.
class TextWindow {
public:
    TextWindow()
    {
        // The class is registered once per process, on the first window, and later windows reuse
        // the stored result.
        static const bool registered = [] {
            const HostWndClass cls {"OsAnsiTextWindow", HostDefWindowProc, 0, 0};
            return HostRegisterClass(&cls);
        }();
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(registered);
        wnd_ = HostCreateWindow(0, "OsAnsiTextWindow", "", 0, 0, 0, 0, 0, HOST_HWND_MESSAGE, nullptr);
        EXPECT_NE(wnd_, nullptr);
    }
    ~TextWindow() { HostDestroyWindow(wnd_); }
    // A copy would destroy the same window a second time.
    TextWindow(const TextWindow&) = delete;
    TextWindow& operator=(const TextWindow&) = delete;

    HHostWnd Get() const { return wnd_; }

private:
    HHostWnd wnd_ = nullptr;
};

// The window's text read back through the OS layer into n characters.
std::u16string ReadText(HHostWnd wnd, int32_t n)
{
    // The filler makes a missing terminator visible: if the call wrote nothing, the result would
    // be n '#' characters instead of an empty text.
    std::u16string out(size_t(n), u'#');
    OsGetWindowText(wnd, out.data(), n);
    out.resize(std::char_traits<char16_t>::length(out.c_str()));
    return out;
}

TEST(OsAnsiWindowText, WideModeKeepsEveryCharacterAndCutsAtNMinusOne)
{
    const TextWindow window;
    ASSERT_TRUE(OsSetWindowText(window.Get(), u"\u0416\u3042 caf\u00e9"));
    EXPECT_EQ(ReadText(window.Get(), 64), u"\u0416\u3042 caf\u00e9");
    // Room for three characters holds two and the terminator; room for one holds the terminator
    // alone.
    EXPECT_EQ(ReadText(window.Get(), 3), u"\u0416\u3042");
    EXPECT_EQ(ReadText(window.Get(), 1), u"");
    // The narrow form of the Host sees the same text in the ANSI code page.
    char narrow[16];
    // Seven characters give seven bytes: the two letters the code page lacks become one '?' each,
    // and the accented letter is the single byte e9.
    EXPECT_EQ(HostGetWindowTextA(window.Get(), narrow, 16), 7);
    EXPECT_EQ(std::string(narrow), "?? caf\xe9");
}

TEST(OsAnsiWindowText, NarrowModeGoesThroughTheAnsiCodePage)
{
    const TextWindow window;
    {
        // The Host refuses the wide calls here, so text that arrives came the narrow way.
        const OsNarrowMode narrow(OS_CP_1252);
        ASSERT_TRUE(OsSetWindowText(window.Get(), u"caf\u00e9 \u0416!"));
        EXPECT_EQ(ReadText(window.Get(), 64), u"caf\u00e9 ?!");
        EXPECT_EQ(ReadText(window.Get(), 4), u"caf");
        EXPECT_EQ(ReadText(window.Get(), 1), u"");
        ASSERT_TRUE(OsSetWindowText(window.Get(), nullptr));
        EXPECT_EQ(ReadText(window.Get(), 8), u"");
    }
    {
        // Two bytes a character in 932: three characters of room need more
        // than three bytes, and 3n bytes hold them all before the cut.
        const OsNarrowMode narrow(OS_CP_932);
        ASSERT_TRUE(OsSetWindowText(window.Get(), u"\u3042\u3044\u3046\u3048"));
        // The four characters take 8 bytes, which fit into 3 * 3 = 9 with the terminator; the cut
        // to two characters then happens on the wide text, never in the middle of a character.
        EXPECT_EQ(ReadText(window.Get(), 3), u"\u3042\u3044");
        EXPECT_EQ(ReadText(window.Get(), 5), u"\u3042\u3044\u3046\u3048");
    }
    // Back in wide mode the text set in narrow mode is the window's wide text.
    EXPECT_EQ(ReadText(window.Get(), 8), u"\u3042\u3044\u3046\u3048");
}

TEST(OsAnsiWindowText, FailuresLeaveEmptyTextInBothModes)
{
    // The window is destroyed at the end of the inner scope, so the handle kept here is stale in
    // both passes.
    HHostWnd gone = nullptr;
    {
        const TextWindow window;
        gone = window.Get();
    }
    for (const bool narrowMode : {false, true}) {
        std::unique_ptr<OsNarrowMode> narrow(narrowMode ? new OsNarrowMode : nullptr);
        EXPECT_FALSE(OsSetWindowText(gone, u"x")) << narrowMode;
        EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_WINDOW_HANDLE);
        EXPECT_EQ(ReadText(gone, 8), u"") << narrowMode;
    }
}

TEST(OsAnsiWindowTextDeathTest, ASizeBelowOneAsserts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char16_t buffer[4];
    // The size is signed, so both 0 and -1 must trip the same check.
    KV_EXPECT_ASSERTS("OsAnsi\\.cpp", "n > 0", OsGetWindowText(nullptr, buffer, 0));
    KV_EXPECT_ASSERTS("OsAnsi\\.cpp", "n > 0", OsGetWindowText(nullptr, buffer, -1));
}

} // namespace
