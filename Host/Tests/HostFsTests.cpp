// The file service on a fresh folder per test: error codes, attributes,
// enumeration with wildcards, full paths, the user's folders and free
// space (python3's os.stat and os.statvfs as oracles), and the 9x twins.
#include "Host/HostFs.h"

#include "HostFsTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the path-based file service on a fresh folder and compares its answers with
// std::filesystem, with python3 or with fixed Windows error codes. Touch creates or overwrites the
// files a test needs, Utf8 turns UTF-16 results back into text that can be compared, and List
// walks a whole search into a set. Tests that change the current directory, the environment or the
// free-space state put them back themselves, while the simulated Windows version and the code page
// are reset by the fixture's TearDown. Error codes are read before another service call can
// replace them.
void Touch(const std::string& path, const std::string& content = "")
{
    std::ofstream(path, std::ios::binary) << content;
}

std::string Utf8(const char16_t* wide)
{
    // Large enough for the 1024-unit buffers used below: a UTF-16 unit takes at most 3 bytes in
    // UTF-8, so 1023 of them and the terminator need 3070 bytes.
    char text[4096];
    HostTextToNarrow(text, int32_t(sizeof text), wide, HOST_CP_UTF8);
    return text;
}

// Names a pattern lists, in listing order.
std::set<std::string> List(const std::u16string& pattern)
{
    // A set forgets order and duplicates, so a test states which names match, not how they are
    // listed.
    std::set<std::string> names;
    HostFindDataW data;
    HHostFind find = HostFsFindFirstFileW(pattern.c_str(), &data);
    if (find == nullptr)
        return names;
    // The first match is already in data when the search opens, hence the check at the bottom of
    // the loop.
    do {
        names.insert(Utf8(data.name));
    } while (HostFsFindNextFileW(find, &data));
    // A search that ends normally says so with this code. It is read before the close, which is a
    // further service call.
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_NO_MORE_FILES);
    EXPECT_TRUE(HostFsFindClose(find));
    return names;
}

TEST_F(HostFsTest, CreateAndRemoveDirectoryReportWindowsErrors)
{
    EXPECT_TRUE(HostFsCreateDirectoryW(WPath("d").c_str()));
    EXPECT_TRUE(fs::is_directory(Path("d")));
    struct Case {
        std::string path;
        uint32_t error;
    };
    Touch(Path("file"));
    // A taken name gives one code whether a folder or a file holds it, and a parent that is
    // missing or is a file gives another.
    const Case createCases[] = {
        {"d", HOST_ERROR_ALREADY_EXISTS},
        {"file", HOST_ERROR_ALREADY_EXISTS},
        {"missing/sub", HOST_ERROR_PATH_NOT_FOUND},
        {"file/sub", HOST_ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : createCases) {
        EXPECT_FALSE(HostFsCreateDirectoryW((root_ / c.path).u16string().c_str())) << c.path;
        EXPECT_EQ(HostGetLastError(), c.error) << c.path;
    }
    EXPECT_FALSE(HostFsCreateDirectoryW(u""));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_PATH_NOT_FOUND);

    // The file makes "d" non-empty for the first row below; it is deleted again after the loop so
    // that the last removal can succeed.
    Touch(Path("d/inside"));
    // The missing entry itself is "file not found", a missing parent is "path not found", and an
    // entry that exists but is no folder has a code of its own.
    const Case removeCases[] = {
        {"d", HOST_ERROR_DIR_NOT_EMPTY},
        {"file", HOST_ERROR_DIRECTORY},
        {"gone", HOST_ERROR_FILE_NOT_FOUND},
        {"gone/deeper", HOST_ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : removeCases) {
        EXPECT_FALSE(HostFsRemoveDirectoryW((root_ / c.path).u16string().c_str())) << c.path;
        EXPECT_EQ(HostGetLastError(), c.error) << c.path;
    }
    fs::remove(Path("d/inside"));
    // Backslashes separate components as slashes do.
    std::u16string back = WPath("d");
    // Every slash is replaced, the leading one included, so the whole absolute path arrives in
    // Windows form.
    std::replace(back.begin(), back.end(), u'/', u'\\');
    EXPECT_TRUE(HostFsRemoveDirectoryW(back.c_str()));
    EXPECT_FALSE(fs::exists(Path("d")));

    // A link to a folder is removed as the reparse point it is; its target stays.
    fs::create_directory(Path("target"));
    fs::create_directory_symlink(Path("target"), Path("link"));
    EXPECT_TRUE(HostFsRemoveDirectoryW(WPath("link").c_str()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path("link"))));
    EXPECT_TRUE(fs::is_directory(Path("target")));
}

TEST_F(HostFsTest, AttributesDescribeTheEntry)
{
    Touch(Path("plain"), "abc");
    Touch(Path(".hidden"));
    fs::create_directory(Path("dir"));
    fs::create_directory_symlink(Path("dir"), Path("dirlink"));
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    struct Case {
        std::string name;
        uint32_t attributes;
    };
    // The attributes follow from the entry: a regular file has ARCHIVE, a leading dot adds HIDDEN,
    // a pipe is SYSTEM. A link to a folder shows both the folder and the link, and a trailing
    // slash changes nothing.
    const Case cases[] = {
        {"plain", HOST_FILE_ATTRIBUTE_ARCHIVE},
        {".hidden", HOST_FILE_ATTRIBUTE_ARCHIVE | HOST_FILE_ATTRIBUTE_HIDDEN},
        {"dir", HOST_FILE_ATTRIBUTE_DIRECTORY},
        {"dir/", HOST_FILE_ATTRIBUTE_DIRECTORY},
        {"dirlink", HOST_FILE_ATTRIBUTE_DIRECTORY | HOST_FILE_ATTRIBUTE_REPARSE_POINT},
        {"pipe", HOST_FILE_ATTRIBUTE_SYSTEM},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HostFsGetFileAttributesW(WPath(c.name).c_str()), c.attributes) << c.name;
    EXPECT_EQ(HostFsGetFileAttributesW(WPath("none").c_str()), HOST_INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(HostFsGetFileAttributesW(WPath("none/x").c_str()), HOST_INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_PATH_NOT_FOUND);

    // Read-only is the owner's write permission, both ways.
    ASSERT_TRUE(HostFsSetFileAttributesW(WPath("plain").c_str(), HOST_FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(fs::status(Path("plain")).permissions() & fs::perms::all & (fs::perms::owner_write |
                                                                          fs::perms::group_write |
                                                                          fs::perms::others_write),
              fs::perms::none);
    // ARCHIVE is still there although the call above passed READONLY alone, so it comes from the
    // kind of entry rather than from a stored flag.
    EXPECT_EQ(HostFsGetFileAttributesW(WPath("plain").c_str()),
              HOST_FILE_ATTRIBUTE_ARCHIVE | HOST_FILE_ATTRIBUTE_READONLY);
    // A read-only file cannot be deleted, nor can a folder by DeleteFile.
    EXPECT_FALSE(HostFsDeleteFileW(WPath("plain").c_str()));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_ACCESS_DENIED);
    EXPECT_FALSE(HostFsDeleteFileW(WPath("dir").c_str()));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_ACCESS_DENIED);
    // Setting attributes without READONLY gives the write permission back, which the deletion
    // below needs.
    ASSERT_TRUE(HostFsSetFileAttributesW(WPath("plain").c_str(), HOST_FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_TRUE(HostFsDeleteFileW(WPath("plain").c_str()));
    EXPECT_FALSE(HostFsDeleteFileW(WPath("plain").c_str()));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_FILE_NOT_FOUND);
}

TEST_F(HostFsTest, FindTimesAndSizesMatchPythonsStat)
{
    Touch(Path("a.bin"), std::string(5000, 'x'));
    // The number added is 11644473600 seconds in steps of 100 ns, and // 100 turns nanoseconds
    // into such steps. The path goes in through stdin, which avoids quoting it inside the script.
    const std::string expected = HostRunPython("import os, sys\n"
                                               "st = os.stat(sys.stdin.read())\n"
                                               "print(st.st_size, st.st_mtime_ns // 100 + 116444736000000000,\n"
                                               "      st.st_atime_ns // 100 + 116444736000000000)\n",
                                               Path("a.bin"));
    ASSERT_FALSE(expected.empty());
    // Neither python3 nor the search reads the file's content, so the access time stays the same
    // between the two.
    HostFindDataW data;
    HHostFind find = HostFsFindFirstFileW(WPath("a.bin").c_str(), &data);
    ASSERT_NE(find, nullptr);
    HostFsFindClose(find);
    // The size comes in two 32-bit halves. The cast has to come before the shift, since shifting a
    // 32-bit value by 32 is undefined; 5000 bytes give a high half of 0.
    const uint64_t size = uint64_t(data.sizeHigh) << 32 | data.sizeLow;
    EXPECT_EQ(std::to_string(size) + " " + std::to_string(data.lastWriteTime) + " " +
                  std::to_string(data.lastAccessTime) + "\n",
              expected);
    // The creation time is not among the values python3 printed, so it is only bounded: set, and
    // not later than the last write.
    EXPECT_GT(data.creationTime, 0u);
    EXPECT_LE(data.creationTime, data.lastWriteTime);
    EXPECT_EQ(Utf8(data.name), "a.bin");
    // No short 8.3 name is supplied.
    EXPECT_EQ(data.alternateName[0], 0);
}

TEST_F(HostFsTest, PatternsMatchAsOnWindows)
{
    for (const char* name : {"a.txt", "B.TXT", "ab.txt", "noext", "noext.dat", ".hidden"})
        Touch(Path(name));
    fs::create_directory(Path("sub"));
    struct Case {
        std::string pattern;
        std::set<std::string> names;
    };
    // "*.*" matches names without a dot too, and "noext.*" matches plain "noext". Case is ignored,
    // so "?.TXT" finds a.txt and B.TXT, but not ab.txt, as "?" stands for one character. "." and
    // ".." appear for "*" and "*.*" alone, and a name without wildcards finds just itself.
    const Case cases[] = {
        {"*", {".", "..", "a.txt", "B.TXT", "ab.txt", "noext", "noext.dat", ".hidden", "sub"}},
        {"*.*", {".", "..", "a.txt", "B.TXT", "ab.txt", "noext", "noext.dat", ".hidden", "sub"}},
        {"*.txt", {"a.txt", "B.TXT", "ab.txt"}},
        {"?.TXT", {"a.txt", "B.TXT"}},
        {"noext.*", {"noext", "noext.dat"}},
        {"**.dat", {"noext.dat"}},
        {"sub", {"sub"}},
        {"a*b*", {"ab.txt"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(List(WPath(c.pattern)), c.names) << c.pattern;

    HostFindDataW data;
    // No match in a folder that exists gives "file not found"; a folder that is missing gives
    // "path not found".
    EXPECT_EQ(HostFsFindFirstFileW(WPath("*.none").c_str(), &data), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(HostFsFindFirstFileW(WPath("missing/*").c_str(), &data), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_PATH_NOT_FOUND);
    // The folder exists, but nothing follows the slash, so there is no name to look for.
    EXPECT_EQ(HostFsFindFirstFileW(WPath("sub/").c_str(), &data), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_FILE_NOT_FOUND);
}

TEST_F(HostFsTest, MoveNeverReplaces)
{
    Touch(Path("one"), "1");
    Touch(Path("two"), "2");
    // POSIX rename silently replaces an existing target file, so the refusal has to come from the
    // service.
    EXPECT_FALSE(HostFsMoveFileW(WPath("one").c_str(), WPath("two").c_str()));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(HostFsMoveFileW(WPath("one").c_str(), WPath("three").c_str()));
    EXPECT_FALSE(fs::exists(Path("one")));
    std::ifstream in(Path("three"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "1");
    EXPECT_FALSE(HostFsMoveFileW(WPath("one").c_str(), WPath("four").c_str()));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_FILE_NOT_FOUND);
    // The source "two" is still there, which also shows that the refused move left it alone; the
    // code is about the target's folder.
    EXPECT_FALSE(HostFsMoveFileW(WPath("two").c_str(), WPath("no/four").c_str()));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_PATH_NOT_FOUND);
}

TEST_F(HostFsTest, FullPathsAreResolvedAsText)
{
    // The current directory belongs to the process. It is saved here because the test moves into a
    // folder that TearDown deletes.
    const fs::path saved = fs::current_path();
    fs::create_directories(Path("cwd/x"));
    ASSERT_TRUE(HostFsSetCurrentDirectoryW(WPath("cwd").c_str()));
    const std::string cwd = Path("cwd");
    struct Case {
        std::u16string name;
        std::string full;
    };
    // Resolution works on the text alone: in "x\..\y\.\z" the ".." cancels x and the "." drops
    // out, giving y/z although y does not exist. A trailing separator is kept, a double one
    // shrinks to one, and ".." at the root stays at the root.
    const Case cases[] = {
        {u"file.txt", cwd + "/file.txt"},
        {u"x\\..\\y\\.\\z", cwd + "/y/z"},
        {u"x/", cwd + "/x/"},
        {u".", cwd},
        {u"/a//b/../c", "/a/c"},
        {u"/../..", "/"},
        {u"\\a\\b\\", "/a/b/"},
        {u"C:\\dir", cwd + "/C:/dir"},   // no drives: a relative name
    };
    for (const Case& c : cases) {
        char16_t out[1024];
        const uint32_t length = HostFsGetFullPathNameW(c.name.c_str(), 1024, out);
        EXPECT_EQ(Utf8(out), c.full) << Utf8(c.name.c_str());
        // On success the length leaves out the terminator, whereas the size returned for a short
        // buffer includes it.
        EXPECT_EQ(length, std::u16string(out).size());
    }
    // Too small: the size needed, terminator included, and nothing written.
    char16_t small[4] = {u'z', 0};
    // "/file.txt" adds 9 characters to the current directory and the terminator one more, hence
    // 10. The 'z' stored beforehand shows whether the buffer was touched.
    EXPECT_EQ(HostFsGetFullPathNameW(u"file.txt", 4, small), cwd.size() + 10);
    EXPECT_EQ(small[0], u'z');
    // An empty name has no full path and returns 0.
    EXPECT_EQ(HostFsGetFullPathNameW(u"", 4, small), 0u);

    char16_t current[1024];
    EXPECT_EQ(HostFsGetCurrentDirectoryW(1024, current), cwd.size());
    EXPECT_EQ(Utf8(current), cwd);
    EXPECT_FALSE(HostFsSetCurrentDirectoryW(WPath("none").c_str()));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_FILE_NOT_FOUND);
    // Goes back before the folder is removed, so later tests do not start in a directory that no
    // longer exists.
    fs::current_path(saved);
}

TEST_F(HostFsTest, TempPathAndModuleName)
{
    char16_t out[1024];
    {
        // "/var/tmpx" has 9 characters, and the slash the service adds makes 10. With room for 5
        // units the call returns 11, the size with the terminator. The inner braces put the
        // variable back before the next case.
        const ScopedEnv tmp("TMPDIR", "/var/tmpx");
        EXPECT_EQ(HostFsGetTempPathW(1024, out), 10u);
        EXPECT_EQ(Utf8(out), "/var/tmpx/");
        EXPECT_EQ(HostFsGetTempPathW(5, out), 11u);
    }
    {
        // Null removes the variable, so the service falls back to /tmp.
        const ScopedEnv tmp("TMPDIR", nullptr);
        HostFsGetTempPathW(1024, out);
        EXPECT_EQ(Utf8(out), "/tmp/");
    }
    const std::string exe = fs::canonical("/proc/self/exe").string();
    EXPECT_EQ(HostFsGetModuleFileNameW(nullptr, out, 1024), exe.size());
    EXPECT_EQ(Utf8(out), exe);
    // An address inside the program names the program too.
    HostFsGetModuleFileNameW(reinterpret_cast<const void*>(&Touch), out, 1024);
    // equivalent compares the files themselves, so a different spelling of the same path would
    // still pass.
    EXPECT_TRUE(fs::equivalent(Utf8(out), exe));
    // Cut: n - 1 characters, terminated, n returned.
    EXPECT_EQ(HostFsGetModuleFileNameW(nullptr, out, 5), 5u);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(Utf8(out), exe.substr(0, 4));
}

TEST_F(HostFsTest, UserFoldersAreTheXdgFolders)
{
    // Three situations at once: the home folder is set but not yet there, the config folder must
    // come from its default below home, and the data folder is named outright.
    const ScopedEnv home("HOME", Path("home").c_str());
    const ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    const ScopedEnv data("XDG_DATA_HOME", Path("data").c_str());
    char16_t out[HOST_MAX_PATH];
    // Not there and not to be created: no folder.
    EXPECT_FALSE(HostFsGetFolderPathW(HOST_CSIDL_PERSONAL, false, out));
    // Home itself is missing as well, so the call has to create the parent along with Documents.
    ASSERT_TRUE(HostFsGetFolderPathW(HOST_CSIDL_PERSONAL, true, out));
    EXPECT_EQ(Utf8(out), Path("home") + "/Documents");
    EXPECT_TRUE(fs::is_directory(Path("home/Documents")));
    // This also creates .config, which the user-dirs.dirs file written below needs as its folder.
    ASSERT_TRUE(HostFsGetFolderPathW(HOST_CSIDL_APPDATA, true, out));
    EXPECT_EQ(Utf8(out), Path("home") + "/.config");
    ASSERT_TRUE(HostFsGetFolderPathW(HOST_CSIDL_LOCAL_APPDATA, true, out));
    EXPECT_EQ(Utf8(out), Path("data"));
    EXPECT_FALSE(HostFsGetFolderPathW(0x26, true, out));   // a folder this platform lacks

    // The documents folder the user's user-dirs.dirs names.
    Touch(Path("home/.config/user-dirs.dirs"), "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    ASSERT_TRUE(HostFsGetFolderPathW(HOST_CSIDL_PERSONAL, true, out));
    EXPECT_EQ(Utf8(out), Path("home") + "/Dokumente");
    char narrow[HOST_MAX_PATH];
    // Passes without asking for creation because the wide call just before made the folder.
    ASSERT_TRUE(HostFsGetFolderPathA(HOST_CSIDL_PERSONAL, false, narrow));
    EXPECT_EQ(std::string(narrow), Path("home") + "/Dokumente");
    char configFolder[512];
    ASSERT_TRUE(HostFsGetConfigFolder(configFolder, sizeof configFolder));
    EXPECT_EQ(std::string(configFolder), Path("home") + "/.config");
    // Four bytes cannot hold the path, and the call fails rather than cutting it.
    EXPECT_FALSE(HostFsGetConfigFolder(configFolder, 4));
}

TEST_F(HostFsTest, FreeSpaceMatchesPythonsStatvfs)
{
    // f_bavail counts the blocks open to ordinary users, f_blocks all of them; both are multiplied
    // by the fragment size to give bytes.
    const std::string expected = HostRunPython("import os, sys\n"
                                               "v = os.statvfs(sys.stdin.read())\n"
                                               "print(v.f_bavail * v.f_frsize, v.f_blocks * v.f_frsize)\n",
                                               root_.string());
    ASSERT_FALSE(expected.empty());
    uint64_t expectedFree = 0, expectedTotal = 0;
    std::istringstream(expected) >> expectedFree >> expectedTotal;
    uint64_t freeToCaller = 0, total = 0, totalFree = 0;
    ASSERT_TRUE(HostFsHasDiskFreeSpaceEx());
    ASSERT_TRUE(HostFsGetDiskFreeSpaceExW(root_.u16string().c_str(), &freeToCaller, &total, &totalFree));
    EXPECT_EQ(total, expectedTotal);
    // Other programs write meanwhile: allow 64 MiB of drift.
    const uint64_t drift = 64u << 20;
    // The values are unsigned, so the smaller is subtracted from the larger; the other way round
    // would wrap to a huge number.
    EXPECT_LT(freeToCaller > expectedFree ? freeToCaller - expectedFree : expectedFree - freeToCaller, drift);
    // Blocks reserved for root count as free in total but not for the caller.
    EXPECT_GE(totalFree, freeToCaller);
    uint32_t sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    ASSERT_TRUE(HostFsGetDiskFreeSpaceW(root_.u16string().c_str(), &sectorsPerCluster, &bytesPerSector,
                                        &freeClusters, &totalClusters));
    // The cast makes the whole product 64-bit; in 32 bits it would overflow at 4 GiB.
    const uint64_t legacy = uint64_t(sectorsPerCluster) * bytesPerSector * freeClusters;
    // The older call returns its cluster count in 32 bits, so the two figures are comparable only
    // while the count fits. With clusters of 4096 bytes that is up to about 16 TiB.
    if (freeToCaller / (uint64_t(sectorsPerCluster) * bytesPerSector) < 0xFFFFFFFFu) {
        EXPECT_LT(legacy > freeToCaller ? legacy - freeToCaller : freeToCaller - legacy, drift);
    }

    EXPECT_FALSE(HostFsGetDiskFreeSpaceExW(WPath("none/x").c_str(), &freeToCaller, nullptr, nullptr));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_PATH_NOT_FOUND);
    // Absent makes the probe say no, while failing keeps the probe positive and lets the call
    // itself fail, so a caller must handle both.
    HostFsSetDiskFreeSpaceExState(HOST_KERNEL_FUNCTION_ABSENT);
    EXPECT_FALSE(HostFsHasDiskFreeSpaceEx());
    HostFsSetDiskFreeSpaceExState(HOST_KERNEL_FUNCTION_FAILING);
    EXPECT_TRUE(HostFsHasDiskFreeSpaceEx());
    EXPECT_FALSE(HostFsGetDiskFreeSpaceExW(root_.u16string().c_str(), &freeToCaller, nullptr, nullptr));
    // TearDown makes no call for this state, so the test has to restore it for those that follow.
    HostFsSetDiskFreeSpaceExState(HOST_KERNEL_FUNCTION_PRESENT);
}

TEST_F(HostFsTest, Windows9xHasOnlyTheNarrowCalls)
{
    // The code page and the Windows version hold for the whole process until TearDown resets them.
    ASSERT_TRUE(HostSetAcp(HOST_CP_1251));
    HostSetVersion(HOST_VERSION_WIN98);
    EXPECT_FALSE(HostFsCreateDirectoryW(WPath("w").c_str()));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_EQ(HostFsGetFileAttributesW(root_.u16string().c_str()), HOST_INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_CALL_NOT_IMPLEMENTED);
    // The narrow twin takes its text in the ANSI code page: 0xc6 is CYRILLIC ZHE in 1251.
    const std::string narrow = Path("\xc6");
    EXPECT_TRUE(HostFsCreateDirectoryA(narrow.c_str()));
    // D0 96 is the same letter in UTF-8: the name is converted from the code page before it
    // reaches the disk.
    EXPECT_TRUE(fs::is_directory(Path("\xd0\x96")));
    HostFindDataA data;
    HHostFind find = HostFsFindFirstFileA(Path("*").c_str(), &data);
    ASSERT_NE(find, nullptr);
    std::set<std::string> names;
    do {
        names.insert(data.name);
    } while (HostFsFindNextFileA(find, &data));
    HostFsFindClose(find);
    // The listing converts the other way, so the name comes back as the single byte 0xc6.
    EXPECT_EQ(names, (std::set<std::string> {".", "..", "\xc6"}));
    char out[HOST_MAX_PATH];
    EXPECT_EQ(HostFsGetFullPathNameA(narrow.c_str(), HOST_MAX_PATH, out), narrow.size());
    EXPECT_EQ(std::string(out), narrow);
    // A narrow path of HOST_MAX_PATH bytes or more is too long for these systems.
    const std::string tooLong = root_.string() + "/" + std::string(HOST_MAX_PATH, 'a');
    EXPECT_FALSE(HostFsCreateDirectoryA(tooLong.c_str()));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(HostFsTest, AllowEveryoneNeverMakesAFileWorldWritable)
{
    Touch(Path("shared"));
    // Starts from 0600 so that the added bits must come from the call. The result is 0664: the
    // group may read and write, others may read, and no one gains execute permission.
    fs::permissions(Path("shared"), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(HostFsAllowEveryone(WPath("shared").c_str()));
    EXPECT_EQ(fs::status(Path("shared")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write |
                  fs::perms::others_read);
    EXPECT_FALSE(HostFsAllowEveryone(WPath("none").c_str()));
}

TEST_F(HostFsTest, AppendAddsToTheEnd)
{
    const std::string path = Path("log.txt");
    EXPECT_TRUE(HostFsAppendFile(path.c_str(), "one\n", 4));
    EXPECT_TRUE(HostFsAppendFile(path.c_str(), "two\n", 4));
    // A null pointer with length 0 counts as success and adds nothing to the file.
    EXPECT_TRUE(HostFsAppendFile(path.c_str(), nullptr, 0));
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "one\ntwo\n");
    // A missing file is created, but a missing folder is not.
    EXPECT_FALSE(HostFsAppendFile(Path("none/log.txt").c_str(), "x", 1));
}

} // namespace
