// Path primitives: splitting, joining, common roots and relative paths on
// Windows-style and this platform's paths; folders; enumeration; directory
// creation and removal on a fresh folder per test.
#include "Base/platform/OsPath.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Str.h"
#include "OsFsTestSupport.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// ---- Splitting and joining ------------------------------------------------------------------------------

struct SplitCase {
    // Joined in order, the four expected parts give back this path, so no character may be lost or
    // moved twice.
    const char16_t* path;
    // Either a letter with its colon or the network root of server and share, without the
    // separator that follows.
    const char16_t* drive;
    // Keeps its closing separator, which is how "rel/dir/" comes out as a directory with an empty
    // name.
    const char16_t* directory;
    const char16_t* name;
    // Begins at the last dot of the name and includes it: "d.e.f" gives "d.e" and ".f", and
    // ".profile" is extension alone. A dot in a folder name, as in "a.b\c", does not count.
    const char16_t* extension;
};

TEST(OsPathTest, SplitTakesRootDirectoryNameAndExtension)
{
    const SplitCase cases[] = {
        {u"\\\\srv\\share\\dir\\f.txt", u"\\\\srv\\share", u"\\dir\\", u"f", u".txt"},
        {u"C:\\a\\b.c\\d.e.f", u"C:", u"\\a\\b.c\\", u"d.e", u".f"},
        {u"a.b\\c", u"", u"a.b\\", u"c", u""},
        {u".profile", u"", u"", u"", u".profile"},
        {u"C:file", u"C:", u"", u"file", u""},
        {u"//srv/share", u"//srv/share", u"", u"", u""},
        {u"/home/ann/kv.tar.gz", u"", u"/home/ann/", u"kv.tar", u".gz"},
        {u"rel/dir/", u"", u"rel/dir/", u"", u""},
        {u"", u"", u"", u"", u""},
    };
    for (const SplitCase& c : cases) {
        char16_t drive[PATH_PART_CHARS], directory[PATH_PART_CHARS], name[PATH_PART_CHARS], ext[PATH_PART_CHARS];
        PathSplit(c.path, drive, directory, name, ext);
        EXPECT_EQ(std::u16string(drive), c.drive) << OsUtf8(c.path);
        EXPECT_EQ(std::u16string(directory), c.directory) << OsUtf8(c.path);
        EXPECT_EQ(std::u16string(name), c.name) << OsUtf8(c.path);
        EXPECT_EQ(std::u16string(ext), c.extension) << OsUtf8(c.path);
    }
    // Outputs are optional; each part is cut at 255 characters.
    const std::u16string longName = u"C:\\" + std::u16string(300, u'n') + u".x";
    char16_t name[PATH_PART_CHARS];
    PathSplit(longName.c_str(), nullptr, nullptr, name, nullptr);
    EXPECT_EQ(std::u16string(name), std::u16string(255, u'n'));
}

TEST(OsPathTest, JoinAddsSeparatorsAndDotsInTheStyleOfTheParts)
{
    struct Case {
        const char16_t *drive, *directory, *name, *extension, *joined;
    };
    // Nothing is put between drive and directory, so "C:" and "dir" stay the drive-relative
    // "C:dir". Between directory and name a separator is added if neither side brings one: "dir"
    // and "\file" give "dir\file". The dot follows the same rule, added before "txt" but not
    // before ".d". Null and empty parts add nothing.
    const Case cases[] = {
        {u"C:", u"dir", u"\\file", u"txt", u"C:dir\\file.txt"},
        {u"C:", u"a/b", u"c", u".d", u"C:a\\b\\c.d"},   // slashes come out as backslashes
        {nullptr, u"/home/ann", u"kv", u"log", u"/home/ann/kv.log"},
        {nullptr, u"/home/ann/", nullptr, nullptr, u"/home/ann/"},
        {u"\\\\srv\\share", u"\\x\\", u"y", nullptr, u"\\\\srv\\share\\x\\y"},
        {nullptr, nullptr, u"name", u"", u"name"},
    };
    for (const Case& c : cases) {
        char16_t out[64];
        PathJoinParts(out, 64, c.drive, c.directory, c.name, c.extension);
        EXPECT_EQ(std::u16string(out), c.joined);
    }
    // The sixth element is a guard: the call is told of 5, so a write past the given size would
    // change it. The size includes the terminator, which leaves four characters, "C:di".
    char16_t small[6] = {u'z', u'z', u'z', u'z', u'z', u'z'};
    PathJoinParts(small, 5, u"C:", u"dir", u"file", u"txt");
    EXPECT_EQ(std::u16string(small), u"C:di");   // copying stops where room runs out
    EXPECT_EQ(small[5], u'z');
    // The C left by the call before shows that with size zero not even a terminator is written.
    PathJoinParts(small, 0, u"C:", nullptr, nullptr, nullptr);   // nothing written
    EXPECT_EQ(small[0], u'C');
}

TEST(OsPathTest, NamesExtensionsAndComponents)
{
    const char16_t* path = u"\\\\srv\\share";
    const char16_t* end = nullptr;
    // The root "\\srv\share" is 11 characters long, so the name found is the empty one at the
    // terminator, and the optional second output points there too.
    EXPECT_EQ(PathFindName(path, &end), path + 11);   // the network root is no name
    EXPECT_EQ(end, path + 11);
    path = u"C:\\a.b\\c";
    EXPECT_EQ(PathFindName(path, nullptr), path + 7);
    EXPECT_EQ(PathFindExtension(path), path + 8);   // the end, not into a.b
    path = u"C:name.ext";
    // Without a separator the name starts right after the drive's colon, at index 2.
    EXPECT_EQ(PathFindName(path, nullptr), path + 2);
    EXPECT_EQ(PathFindExtension(path), path + 6);
    path = u"/var/log/x.1/y";
    EXPECT_EQ(PathFindName(path, nullptr), path + 13);

    // An empty path counts as relative. A drive letter is enough to make a path not relative, even
    // in "C:a", where no separator follows it.
    EXPECT_TRUE(PathIsRelative(u""));
    EXPECT_TRUE(PathIsRelative(u"a\\b"));
    EXPECT_FALSE(PathIsRelative(u"\\a"));
    EXPECT_FALSE(PathIsRelative(u"/a"));
    EXPECT_FALSE(PathIsRelative(u"C:a"));

    path = u"a\\b/c";
    // The step goes past the separator, of either kind, to the next component. From the last
    // component it reaches the terminator at index 5, where a walk over the path can stop.
    EXPECT_EQ(PathNextComponent(path), path + 2);
    EXPECT_EQ(PathNextComponent(path + 2), path + 4);
    EXPECT_EQ(PathNextComponent(path + 4), path + 5);
}

TEST(OsPathTest, CommonRootCountsWholeComponents)
{
    struct Case {
        const char16_t *a, *b;
        // Counted in characters and including the separator after the last shared component, so it
        // can be used as an offset into the path.
        uint32_t common;
    };
    // "C:\a\b" and "C:\a\c" share "C:\a\", which is 5. "C:\ab\x" and "C:\a\x" share just "C:\", 3,
    // because "ab" and "a" differ as whole components. Letter case and the kind of separator make
    // no difference in "C:\a\b" against "C:/A/b", and the last row shows that this holds for
    // accented letters too.
    const Case cases[] = {
        {u"C:\\a\\b", u"C:\\a\\c", 5},     {u"c:\\X", u"C:\\y", 3},        {u"C:\\a", u"D:\\a", 0},
        {u"C:\\ab\\x", u"C:\\a\\x", 3},    {u"C:\\a\\b", u"C:/A/b", 6},    {u"C:a", u"C:b", 3},
        {u"/a/b", u"/a/c", 3},             {u"/home/ann/x", u"/home/ann/y", 10},
        {u"/x", u"/y", 1},                 {u"rel", u"/abs", 0},           {u"\u00c9\\a", u"\u00e9\\b", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathCommonRoot(c.a, c.b), c.common) << OsUtf8(c.a) << " " << OsUtf8(c.b);
}

TEST(OsPathTest, RelativePathsClimbAndDescend)
{
    struct Case {
        uint32_t flags;
        const char16_t *from, *to, *relative;
    };
    // After the common root, each folder left in from becomes one step up and the rest of to is
    // appended. From "C:\a\b\" to "C:\a\c\d.txt" the root is "C:\a\", b is left, and the result is
    // "..\c\d.txt". With flags 0 the text after from's last separator is a file name and costs no
    // step; PATH_RELATIVE_FROM_DIRECTORY makes it a folder. With no step up the result starts with
    // "." instead.
    const Case cases[] = {
        {0, u"C:\\a\\b\\", u"C:\\a\\c\\d.txt", u"..\\c\\d.txt"},
        {0, u"C:\\a\\b\\", u"C:\\a\\b\\e.txt", u".\\e.txt"},
        {0, u"C:\\a\\b\\f.txt", u"C:\\a\\c\\d.txt", u"..\\c\\d.txt"},
        {PATH_RELATIVE_FROM_DIRECTORY, u"C:\\a\\b", u"C:\\a\\c\\d.txt", u"..\\c\\d.txt"},
        {0, u"C:\\a\\b\\c\\", u"C:\\x.txt", u"..\\..\\..\\x.txt"},
        {0, u"C:\\a\\b\\", u"C:\\a\\b\\", u"."},
        {0, u"C:\\a\\f.txt", u"C:\\a\\f.txt", u".\\f.txt"},   // from's own name is shared
        {0, u"/a/b/", u"/a/c/d.txt", u"../c/d.txt"},
        {0, u"/home/ann/kv/", u"/home/ann/kv/data/x.dat", u"./data/x.dat"},
        {0, u"/a/b/", u"/z", u"../../z"},
    };
    for (const Case& c : cases) {
        char16_t out[64];
        EXPECT_TRUE(PathMakeRelative(out, c.flags, c.from, c.to, 64)) << OsUtf8(c.from);
        EXPECT_EQ(std::u16string(out), c.relative) << OsUtf8(c.from) << " -> " << OsUtf8(c.to);
    }
    char16_t out[64] = {u'z'};
    // Two drives share no root, so no relative path exists. The output is emptied, which the z
    // placed in it beforehand makes visible.
    EXPECT_FALSE(PathMakeRelative(out, 0, u"C:\\a\\", u"D:\\a\\x", 64));
    EXPECT_EQ(out[0], 0);
    // Truncation still returns true, so a caller cannot tell from the result that the path is
    // whole. Size 4 holds three characters and the terminator.
    EXPECT_TRUE(PathMakeRelative(out, 0, u"C:\\a\\b\\", u"C:\\a\\c\\d.txt", 4));
    EXPECT_EQ(std::u16string(out), u"..\\");   // cut to the buffer
}

TEST(OsPathDeathTest, MisuseAsserts)
{
    // In this style the child process starts the test program anew instead of going on from a
    // fork, so threads of earlier tests cannot disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A sanitizer report can also end the process with code 1. Refusing its text in the error
    // output makes sure that the assertion stopped the call, not a memory error.
    const auto noSanitizer = ::testing::Not(::testing::HasSubstr("Sanitizer"));
    char16_t path[16] = u"C:\\a.b";
    char16_t out[16];
    // The path is also the directory output, so writing the part would overwrite the text being
    // split.
    EXPECT_EXIT(PathSplit(path, nullptr, path, nullptr, nullptr), ::testing::ExitedWithCode(1), noSanitizer);
    // A drive is given as "C:", without a separator; the separator belongs to the directory part,
    // as PathSplit returns it.
    EXPECT_EXIT(PathJoinParts(out, 16, u"C:\\", nullptr, nullptr, nullptr), ::testing::ExitedWithCode(1),
                noSanitizer);
    EXPECT_EXIT(PathJoinParts(out, 16, nullptr, out, nullptr, nullptr), ::testing::ExitedWithCode(1), noSanitizer);
    // Size zero is misuse here, whereas PathJoinParts accepts it and does nothing.
    EXPECT_EXIT(PathMakeRelative(out, 0, u"C:\\", u"C:\\a", 0), ::testing::ExitedWithCode(1), noSanitizer);
    EXPECT_EXIT(PathFindExtension(nullptr), ::testing::ExitedWithCode(1), noSanitizer);
    // A buffer of 16 is asserted on, not reported by a false result as GetDir does for a short
    // one.
    EXPECT_EXIT(GetPersonalDir(out, 16), ::testing::ExitedWithCode(1), noSanitizer);
}

// ---- Folders ---------------------------------------------------------------------------------------------------

class OsPathFsTest : public OsFsTest {};

TEST_F(OsPathFsTest, AbsolutePathsAndTheCurrentFolder)
{
    fs::create_directories(Path("base/sub"));
    // The current folder belongs to the whole process, and the relative paths below are resolved
    // against it.
    ASSERT_TRUE(PathSetCurrentDir(WPath("base").c_str()));
    char16_t out[PATH_MAX_CHARS];
    ASSERT_TRUE(GetDir(out, PATH_MAX_CHARS));
    EXPECT_EQ(out, WPath("base"));
    // A backslash separates here too, and ".." removes the component before it. The file f.txt
    // does not exist and need not.
    ASSERT_TRUE(PathGetFull(out, u"sub\\..\\f.txt", PATH_MAX_CHARS));
    EXPECT_EQ(out, WPath("base/f.txt"));
    // The input may be the output.
    StrCopyW(out, u"sub/./g", PATH_MAX_CHARS);
    // The full path is longer than the text it replaces, so writing it straight into the buffer
    // would destroy input not yet read.
    ASSERT_TRUE(PathGetFull(out, out, PATH_MAX_CHARS));
    EXPECT_EQ(out, WPath("base/sub/g"));
    // Unlike PathMakeRelative, a result that does not fit is a failure with an empty output, not a
    // shortened path.
    EXPECT_FALSE(PathGetFull(out, u"x", 4));   // does not fit
    EXPECT_EQ(out[0], 0);
    EXPECT_FALSE(PathGetFull(out, u"", PATH_MAX_CHARS));

    // Relative to another folder; the current folder stays.
    ASSERT_TRUE(PathGetFullFrom(out, u"h", PATH_MAX_CHARS, WPath("base/sub").c_str()));
    EXPECT_EQ(out, WPath("base/sub/h"));
    // The folder to start from must exist.
    EXPECT_FALSE(PathGetFullFrom(out, u"h", PATH_MAX_CHARS, WPath("none").c_str()));
    EXPECT_EQ(fs::current_path(), fs::path(Path("base")));

    // Capturing starts here, so the list below holds the messages of the two short-buffer calls
    // and none from the failures above.
    OsLogCapture log;
    char16_t tiny[4];
    EXPECT_FALSE(GetDir(tiny, 4));
    EXPECT_EQ(tiny[0], 0);
    EXPECT_FALSE(GetModuleName(nullptr, tiny, 4));
    EXPECT_THAT(log.Lines(), ::testing::ElementsAre(u"GetDir() failed 0x7a", u"GetModuleName() failed 0x7a"));
}

TEST_F(OsPathFsTest, ExecutableTempAndPersonalFolders)
{
    char16_t out[PATH_MAX_CHARS];
    ASSERT_TRUE(PathGetExePath(out, PATH_MAX_CHARS));
    // The system's own link to the running program serves as an independent answer.
    EXPECT_EQ(out, fs::canonical("/proc/self/exe").u16string());
    ASSERT_TRUE(PathSetCurrentDirToExe());
    EXPECT_EQ(fs::current_path(), fs::canonical("/proc/self/exe").parent_path());

    {
        // The folder t is never created: the variable is taken as it stands and given a closing
        // separator. The inner block ends the override before the next part.
        const OsScopedEnv tmp("TMPDIR", Path("t").c_str());
        PathGetTempDir(out, PATH_MAX_CHARS);
        EXPECT_EQ(out, WPath("t/"));
        PathGetTempDir(out, 8);   // does not fit: the platform's temporary folder
        EXPECT_EQ(std::u16string(out), u"/tmp/");
        // Here even "/tmp/" does not fit, so it is cut to two characters and the terminator.
        PathGetTempDir(out, 3);
        EXPECT_EQ(std::u16string(out), u"/t");
    }
    // Moving HOME into the test folder keeps the real Documents folder out of the test.
    const OsScopedEnv home("HOME", Path("home").c_str());
    const OsScopedEnv config("XDG_CONFIG_HOME", nullptr);
    // Neither home nor Documents exists yet; the call creates both.
    ASSERT_TRUE(GetPersonalDir(out, PATH_MAX_CHARS));
    EXPECT_EQ(out, WPath("home/Documents"));
    EXPECT_TRUE(fs::is_directory(Path("home/Documents")));
    // A documents folder that cannot be made: a file stands in the way.
    std::ofstream(Path("blocker")) << "file";
    // This second override of HOME is destroyed before the first one, in reverse order of
    // declaration, so they unwind correctly.
    const OsScopedEnv blocked("HOME", Path("blocker").c_str());
    OsLogCapture log;
    EXPECT_FALSE(GetPersonalDir(out, PATH_MAX_CHARS));
    EXPECT_THAT(log.Lines(), ::testing::ElementsAre(u"GetPersonalDir() failed 0xb7"));
}

// ---- Files and directories -----------------------------------------------------------------------------------

TEST_F(OsPathFsTest, CreateDirectoryResults)
{
    std::ofstream(Path("file")) << "x";
    fs::create_directory(Path("dir"));
    struct Case {
        std::string path;
        // Holds a PATH_CREATE_ code, or with PATH_CREATE_SYSTEM_ERROR the host's error number,
        // where 0 is success.
        uint32_t flags, result;
    };
    // The rows run in order in one folder. An existing folder is a success unless
    // PATH_CREATE_MUST_BE_NEW is given. "missing" must stay absent, since its rows need a parent
    // that is not there, and "file/new" fails even with PATH_CREATE_PARENTS because a file cannot
    // be a parent.
    const Case cases[] = {
        {"dir", 0, PATH_CREATE_OK},
        {"dir", PATH_CREATE_MUST_BE_NEW, PATH_CREATE_EXISTS},
        {"file", 0, PATH_CREATE_FILE_IN_THE_WAY},
        {"missing/new", 0, PATH_CREATE_FAILED},
        {"file/new", PATH_CREATE_PARENTS, PATH_CREATE_FAILED},
        {"dir", PATH_CREATE_SYSTEM_ERROR, 0},
        {"dir", PATH_CREATE_SYSTEM_ERROR | PATH_CREATE_MUST_BE_NEW, HOST_ERROR_ALREADY_EXISTS},
        {"file", PATH_CREATE_SYSTEM_ERROR, HOST_ERROR_ALREADY_EXISTS},
        {"missing/new", PATH_CREATE_SYSTEM_ERROR, HOST_ERROR_PATH_NOT_FOUND},
        {"new1", 0, PATH_CREATE_OK},
        {"p/q/r", PATH_CREATE_PARENTS, PATH_CREATE_OK},
        {"f/g/h.txt", PATH_CREATE_PARENTS | PATH_CREATE_FILE_PATH, PATH_CREATE_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathCreateDirectory(WPath(c.path).c_str(), c.flags), c.result) << c.path << " " << c.flags;
    EXPECT_TRUE(fs::is_directory(Path("p/q/r")));
    // PATH_CREATE_FILE_PATH treats the last component as a file name, so the folders stop at f/g
    // and h.txt is not made.
    EXPECT_TRUE(fs::is_directory(Path("f/g")));
    EXPECT_FALSE(fs::exists(Path("f/g/h.txt")));
    EXPECT_EQ(PathCreateDirectory(u"", 0), PATH_CREATE_FAILED);
    // A relative path is taken from the current folder, with either separator.
    fs::current_path(root_);
    EXPECT_EQ(PathCreateDirectory(u"rel\\a\\b", PATH_CREATE_PARENTS), PATH_CREATE_OK);
    EXPECT_TRUE(fs::is_directory(Path("rel/a/b")));
    if (geteuid() != 0) {   // the superuser may write anywhere
        fs::create_directory(Path("locked"));
        // Without the write right the folder can still be entered, so the failure comes from
        // creating x and not from finding its parent.
        fs::permissions(Path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(PathCreateDirectory(WPath("locked/x").c_str(), 0), PATH_CREATE_ACCESS_DENIED);
        fs::permissions(Path("locked"), fs::perms::owner_all);
    }
}

TEST_F(OsPathFsTest, RemoveDirectoryClimbsWhileParentsEmpty)
{
    fs::create_directories(Path("keep/a/b/c"));
    // This file gives the climb a place to stop; without it keep would be empty as well and the
    // removal would go on upward.
    std::ofstream(Path("keep/other")) << "x";
    // PATH_REMOVE_FILE_PATH drops file.txt, which need not exist. Removal then starts at c, goes
    // on with b and a, and ends at keep.
    PathRemoveDirectory(WPath("keep/a/b/c/file.txt").c_str(), PATH_REMOVE_PARENTS | PATH_REMOVE_FILE_PATH);
    EXPECT_FALSE(fs::exists(Path("keep/a")));
    EXPECT_TRUE(fs::exists(Path("keep/other")));   // a parent that is not empty stays

    fs::create_directories(Path("one/two"));
    PathRemoveDirectory(WPath("one/two/").c_str(), 0);   // without flag 1 only the folder itself
    EXPECT_FALSE(fs::exists(Path("one/two")));
    EXPECT_TRUE(fs::exists(Path("one")));

    fs::create_directories(Path("target"));
    fs::create_directory_symlink(Path("target"), Path("one/link"));
    PathRemoveDirectory(WPath("one/link").c_str(), PATH_REMOVE_PARENTS);   // a link is left alone
    // The status of the link itself is asked for, because a plain exists() follows the link and
    // would report on target.
    EXPECT_TRUE(fs::exists(fs::symlink_status(Path("one/link"))));
}

TEST_F(OsPathFsTest, FileExistsAndDelete)
{
    std::ofstream(Path("f")) << "x";
    fs::create_directory(Path("d"));
    EXPECT_TRUE(PathFileExists(WPath("f").c_str()));
    EXPECT_FALSE(PathFileExists(WPath("d").c_str()));
    EXPECT_FALSE(PathFileExists(WPath("none").c_str()));
    EXPECT_TRUE(PathDeleteFile(WPath("f").c_str()));
    // Deleting a file that is already gone is reported as a failure.
    EXPECT_FALSE(PathDeleteFile(WPath("f").c_str()));
    EXPECT_FALSE(PathFileExists(WPath("f").c_str()));
}

// Turns the records into short names that can be compared: the path below root, then "/" for a
// folder, then the hidden and system marks in that order, as in ".h/ hidden".
std::vector<std::string> Names(const TArray<PathFileRec>& entries, const fs::path& root)
{
    std::vector<std::string> names;
    for (const PathFileRec& rec : entries) {
        const std::string path = OsUtf8(rec.path);
        // The extra 1 skips the separator after root, so root must come without a closing one and
        // each path must lie below it.
        std::string name = path.substr(root.string().size() + 1);
        if ((rec.kind & PATH_KIND_DIRECTORY) != 0)
            name += "/";
        if ((rec.kind & PATH_KIND_HIDDEN) != 0)
            name += " hidden";
        if ((rec.kind & PATH_KIND_SYSTEM) != 0)
            name += " system";
        names.push_back(name);
    }
    return names;
}

TEST_F(OsPathFsTest, FindFilesListsSubfoldersParentsFirst)
{
    fs::create_directories(Path("a/b"));
    fs::create_directories(Path(".h"));
    std::ofstream(Path("top.txt")) << "12345";
    std::ofstream(Path("top.dat")) << "";
    std::ofstream(Path("a/one.txt")) << "";
    std::ofstream(Path("a/b/two.txt")) << "";
    std::ofstream(Path(".h/three.txt")) << "";
    std::ofstream(Path(".x.txt")) << "";
    // A pipe is neither a regular file nor a folder; the search reports it with the system mark.
    ASSERT_EQ(mkfifo(Path("pipe.txt").c_str(), 0600), 0);

    TArray<PathFileRec> entries(8);
    // The doubled star searches subfolders without PATH_FIND_SUBFOLDERS. Hidden and system entries
    // need their own flags, so .x.txt and pipe.txt are left out, and .h is not entered, which
    // keeps three.txt out too.
    PathFindFiles(&entries, WPath("**.txt").c_str(), PATH_FIND_FILES);
    EXPECT_GE(entries.hint, 64u);
    std::vector<std::string> names = Names(entries, root_);
    // Parents first: the top entries, then each subfolder's (in listing order).
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "top.txt");
    EXPECT_THAT(std::vector<std::string>(names.begin() + 1, names.end()),
                ::testing::ElementsAre("a/one.txt", "a/b/two.txt"));
    EXPECT_EQ(entries[0].size, 5u);
    EXPECT_GT(entries[0].time, 116444736000000000u);   // after 1970

    // Emptied first, so that the names below come from the next search alone.
    entries.Free();
    PathFindFiles(&entries, WPath("*").c_str(), PATH_FIND_FILES | PATH_FIND_DIRECTORIES | PATH_FIND_HIDDEN |
                                                     PATH_FIND_SYSTEM | PATH_FIND_SUBFOLDERS);
    names = Names(entries, root_);
    // The order within a folder is up to the file system, so it is not compared. With
    // PATH_FIND_HIDDEN the search enters .h, but three.txt carries no mark because its own name
    // has no leading dot.
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("a/", ".h/ hidden", "top.txt", "top.dat", ".x.txt hidden",
                                                       "pipe.txt system", "a/b/", "a/one.txt", "a/b/two.txt",
                                                       ".h/three.txt"));
    for (const std::string& name : names)
        EXPECT_EQ(name.find("/."), std::string::npos) << name;   // never "." or ".."

    entries.Free();
    // The pattern selects names within each folder, not the folders to enter: a does not match
    // "*.txt" and is still searched.
    PathFindFiles(&entries, WPath("*.txt").c_str(), PATH_FIND_FILES | PATH_FIND_SUBFOLDERS);
    EXPECT_THAT(Names(entries, root_), ::testing::UnorderedElementsAre("top.txt", "a/one.txt", "a/b/two.txt"));
}

TEST_F(OsPathFsTest, FindFilesFailuresKeepTheErrorAndLogOnlyRealFailures)
{
    TArray<PathFileRec> entries;
    OsLogCapture log;
    // Two ordinary outcomes stay apart by their error: a folder that is not there, and a folder in
    // which nothing matches. Neither is logged.
    PathFindFiles(&entries, WPath("missing/*").c_str(), PATH_FIND_FILES);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_PATH_NOT_FOUND);
    PathFindFiles(&entries, WPath("*.none").c_str(), PATH_FIND_FILES);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(log.Lines().empty());
    // A folder name longer than this platform takes.
    const std::u16string tooLong = WPath(std::string(300, 'x') + "/*");
    PathFindFiles(&entries, tooLong.c_str(), PATH_FIND_FILES);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_FILENAME_EXCED_RANGE);
    const std::vector<std::u16string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // The message holds the whole pattern and the host's error in hexadecimal.
    EXPECT_EQ(lines[0], u"PathFindFiles(" + tooLong + u") failed 0xce");
    EXPECT_EQ(entries.Count(), 0u);
}

TEST_F(OsPathFsTest, AllowEveryoneInWideModeOnly)
{
    std::ofstream(Path("a")) << "x";
    std::ofstream(Path("b")) << "x";
    // Set explicitly, because the rights of a new file depend on the process's umask.
    fs::permissions(Path("a"), fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(Path("b"), fs::perms::owner_read | fs::perms::owner_write);
    OsFileAllowEveryone(WPath("a").c_str());
    // Read and write for the owner become read and write for owner and group, and read for others:
    // 0600 turns into 0664.
    EXPECT_EQ(fs::status(Path("a")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write |
                  fs::perms::others_read);
    // Narrow mode is in force from here to the end of the test, so file a was handled before it
    // began, and b keeps its rights.
    const OsNarrowMode narrow;
    OsFileAllowEveryone(WPath("b").c_str());
    EXPECT_EQ(fs::status(Path("b")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

} // namespace
