// Open folders: only a private folder of the user opens; removal never
// follows a link and deletes only the user's own files and folders (others'
// entries only where the superuser can make them); new folders are 0700.
// Also the writes of files others could plant a name for, which never
// follow a link either.
#include "Host/HostFolder.h"
#include "Host/HostFile.h"
#include "Host/HostFs.h"
#include "Host/HostLaunch.h"
#include "Host/Tests/HostFsTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using HostFolderTest = HostFsTest;

// Builds small trees of files, links, pipes and, as root, entries given to user 65534, then acts
// on them through folder handles and through the single-file write calls. HostFolderOpenPrivate
// refuses a folder the group can read, so tests fix a folder's permissions before opening it. The
// outcome is judged from outside with std::filesystem and with Read, which returns a file's
// content, or an empty string if it cannot be opened; files that must survive therefore hold text.
// The checks on other users' entries need root, because chown does.
std::string Read(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(HostFolderTest, OnlyAPrivateFolderOfTheUserOpens)
{
    fs::create_directories(root_ / "private");
    // create_directories leaves the mode to the umask, which commonly gives 0755, so the exact
    // mode is set afterwards.
    fs::permissions(root_ / "private", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(root_ / "open");
    fs::permissions(root_ / "open", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace);
    // Points at the very folder that opens under its own name, so the refusal can only be due to
    // the link.
    fs::create_directory_symlink(root_ / "private", root_ / "link");
    std::ofstream(root_ / "file") << "x";

    const HHostFolder folder = HostFolderOpenPrivate(Path("private").c_str());
    ASSERT_NE(folder, nullptr);
    HostFolderClose(folder);
    struct Case {
        const char* name;
        uint32_t error;
    };
    // A missing folder gives "path not found" even when just the last component is absent, where
    // HostFileOpen says "file not found".
    for (const Case& c : {Case{"open", HOST_ERROR_ACCESS_DENIED}, Case{"link", HOST_ERROR_ACCESS_DENIED},
                          Case{"file", HOST_ERROR_ACCESS_DENIED}, Case{"missing", HOST_ERROR_PATH_NOT_FOUND}}) {
        EXPECT_EQ(HostFolderOpenPrivate(Path(c.name).c_str()), nullptr) << c.name;
        EXPECT_EQ(HostGetLastError(), c.error) << c.name;
    }
    // The mode stays 0700, so the owner is the one thing that changed. Root could open the folder
    // regardless, which means that the service has to compare the owner itself.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(Path("private").c_str(), 65534, 65534), 0);
        EXPECT_EQ(HostFolderOpenPrivate(Path("private").c_str()), nullptr);
        ASSERT_EQ(chown(Path("private").c_str(), 0, 0), 0);
    }
}

TEST_F(HostFolderTest, RemovalDeletesOnlyTheUsersOwnEntriesAndNeverFollowsALink)
{
    const fs::path box = root_ / "box";
    const fs::path outside = root_ / "outside";
    fs::create_directories(box);
    fs::permissions(box, fs::perms::owner_all, fs::perm_options::replace);
    // Everything under "outside" is reachable from the box through links alone; a removal that
    // followed one would destroy it.
    fs::create_directories(outside / "folder");
    std::ofstream(outside / "folder" / "kept.txt") << "kept";
    std::ofstream(outside / "file.txt") << "kept too";

    std::ofstream(box / "plain") << "gone";
    fs::create_directories(box / "tree" / "inner");
    std::ofstream(box / "tree" / "inner" / "a") << "gone";
    std::ofstream(box / "tree" / "b") << "gone";
    fs::create_directory_symlink(outside / "folder", box / "folder-link");
    fs::create_symlink(outside / "file.txt", box / "file-link");
    // A folder that can be emptied only in part: its own file may go, the link inside may not.
    fs::create_directories(box / "mixed");
    std::ofstream(box / "mixed" / "own") << "gone";
    fs::create_directory_symlink(outside / "folder", box / "mixed" / "inner-link");
    ASSERT_EQ(mkfifo((box / "pipe").c_str(), 0600), 0);
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        std::ofstream(box / "theirs") << "theirs";
        ASSERT_EQ(chown((box / "theirs").c_str(), 65534, 65534), 0);
        // The file x keeps the test's own user, as chown does not descend. Its survival shows that
        // a folder of someone else is not even entered.
        fs::create_directories(box / "their-folder");
        std::ofstream(box / "their-folder" / "x") << "theirs";
        ASSERT_EQ(chown((box / "their-folder").c_str(), 65534, 65534), 0);
    }

    const HHostFolder folder = HostFolderOpenPrivate(box.c_str());
    ASSERT_NE(folder, nullptr);
    std::vector<std::string> names;
    // The lambda captures nothing, so it converts to a plain function pointer, and the vector
    // travels through the context argument. push_back copies the name, so nothing depends on the
    // pointer after the callback returns.
    ASSERT_TRUE(HostFolderList(
        folder, [](const char* name, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(name); },
        &names));
    // A folder is listed in no particular order, so both sides are sorted. The entries "." and
    // ".." are not expected.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected{"file-link", "folder-link", "mixed", "pipe", "plain", "tree"};
    if (asRoot) {
        expected.insert(expected.end(), {"their-folder", "theirs"});
        // Needed although the two names come in order: both sort after "tree"'s neighbours only by
        // chance, and '-' comes before 's'.
        std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(names, expected);

    struct Case {
        const char* name;
        bool removed;
    };
    std::vector<Case> cases{{"plain", true},        {"tree", true},  {"folder-link", false},
                            {"file-link", false},   {"pipe", false}, {"mixed", false}};
    if (asRoot) {
        cases.push_back({"theirs", false});
        cases.push_back({"their-folder", false});
    }
    for (const Case& c : cases) {
        // Reset so that the non-zero code checked below belongs to this removal.
        HostSetLastError(0);
        EXPECT_EQ(HostFolderRemove(folder, c.name), c.removed) << c.name;
        // symlink_status looks at the entry itself; a plain exists would follow a link and answer
        // for its target.
        EXPECT_EQ(fs::exists(fs::symlink_status(box / c.name)), !c.removed) << c.name;
        if (!c.removed) {
            EXPECT_NE(HostGetLastError(), 0u) << c.name;
        }
    }
    // What was left: the links (targets untouched), the pipe, the link
    // inside the otherwise emptied folder, others' entries with their content.
    EXPECT_EQ(Read(outside / "folder" / "kept.txt"), "kept");
    EXPECT_EQ(Read(outside / "file.txt"), "kept too");
    // A removal that fails part way is not undone: the file is gone although the call returned
    // false.
    EXPECT_FALSE(fs::exists(box / "mixed" / "own"));
    EXPECT_TRUE(fs::is_symlink(box / "mixed" / "inner-link"));
    if (asRoot) {
        EXPECT_EQ(Read(box / "their-folder" / "x"), "theirs");
    }
    // Names are single entries of the folder.
    for (const char* bad : {"", ".", "..", "tree/../plain"}) {
        // The last name must be refused for its form. By now "plain" and "tree" are gone, so a
        // lookup would give a different code from the invalid parameter expected here.
        EXPECT_FALSE(HostFolderRemove(folder, bad)) << bad;
        EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_PARAMETER) << bad;
    }
    HostFolderClose(folder);
}

TEST_F(HostFolderTest, NewFoldersArePrivateAndNeverReuseAName)
{
    const fs::path box = root_ / "box";
    fs::create_directories(box);
    fs::permissions(box, fs::perms::owner_all, fs::perm_options::replace);
    // The link leads to a real folder, so a creation that looked through it might take the name as
    // usable.
    fs::create_directory_symlink(root_, box / "taken-by-link");
    const HHostFolder folder = HostFolderOpenPrivate(box.c_str());
    ASSERT_NE(folder, nullptr);
    // An empty umask shows the mode the service asks for, and it is put back before the ASSERT can
    // leave the test.
    const mode_t old = umask(0);
    const bool made = HostFolderCreate(folder, "fresh");
    umask(old);
    ASSERT_TRUE(made);
    struct stat st {};
    ASSERT_EQ(lstat((box / "fresh").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask 07777 also covers the set-id and sticky bits, so none of them may be set.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    for (const char* taken : {"fresh", "taken-by-link"}) {
        EXPECT_FALSE(HostFolderCreate(folder, taken)) << taken;
        EXPECT_EQ(HostGetLastError(), HOST_ERROR_ALREADY_EXISTS) << taken;
    }
    EXPECT_TRUE(fs::is_empty(root_ / "box" / "fresh"));
    HostFolderClose(folder);
}

} // namespace

namespace {

// Files others could plant a name for (crash reports, leak reports, patch
// copies): a link in the name's place is never followed and a pipe never
// blocks; a regular file is written as asked.
TEST_F(HostFolderTest, ReportAndPatchWritesNeverFollowALink)
{
    // Both the content and the mode 0600 are compared at the end, which catches a write through
    // the link as well as a change of permissions.
    std::ofstream(root_ / "target") << "precious";
    fs::permissions(root_ / "target", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    fs::create_symlink(root_ / "target", root_ / "link");
    // Nobody reads from this pipe, so an ordinary open for writing would wait forever.
    ASSERT_EQ(mkfifo((root_ / "pipe").c_str(), 0600), 0);
    const std::string link = Path("link");
    const std::string pipe = Path("pipe");

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(HostFsAppendFile(link.c_str(), "x", 1));
    EXPECT_FALSE(HostFsAppendFile(pipe.c_str(), "x", 1));
    // Ends the capture before the checks, so that their own messages reach the real stderr.
    const std::string refusals = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(refusals.find("Report not written: " + link + " is a symbolic link\n"), std::string::npos) << refusals;
    EXPECT_NE(refusals.find("Report not written: " + pipe + " is not a regular file of this user\n"),
              std::string::npos)
        << refusals;
    EXPECT_EQ(HostFsCreateReport(link.c_str()), nullptr);
    EXPECT_EQ(HostFsCreateReport(pipe.c_str()), nullptr);
    // HOST_FILE_TRUNCATE makes this the harshest case: following the link would empty "target"
    // before a byte was written.
    EXPECT_EQ(HostFileOpen(link.c_str(), HOST_FILE_WRITE | HOST_FILE_CREATE | HOST_FILE_TRUNCATE | HOST_FILE_NO_LINK),
              nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_ACCESS_DENIED);
    EXPECT_EQ(HostFileOpen(pipe.c_str(), HOST_FILE_WRITE | HOST_FILE_NO_LINK), nullptr);
    // chmod follows links, so without a check of its own the call would make the target
    // executable.
    EXPECT_FALSE(HostSetExecutable(WPath("link").c_str()));
    EXPECT_EQ(Read(root_ / "target"), "precious");
    EXPECT_EQ(fs::status(root_ / "target").permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // Plain files: appended, emptied, opened and made executable as before.
    const std::string plain = Path("plain");
    // The first append creates the file, with mode 0600 as checked below; the second adds to it.
    EXPECT_TRUE(HostFsAppendFile(plain.c_str(), "ab", 2));
    EXPECT_TRUE(HostFsAppendFile(plain.c_str(), "c", 1));
    EXPECT_EQ(Read(root_ / "plain"), "abc");
    EXPECT_EQ(fs::status(root_ / "plain").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    FILE* report = HostFsCreateReport(plain.c_str());
    ASSERT_NE(report, nullptr);
    std::fputs("new", report);
    // The text may sit in the stream's buffer until the file is closed, so this comes before the
    // read. Appending instead of starting afresh would give "abcnew".
    std::fclose(report);
    EXPECT_EQ(Read(root_ / "plain"), "new");
    const HHostFile file = HostFileOpen(plain.c_str(), HOST_FILE_WRITE | HOST_FILE_NO_LINK);
    ASSERT_NE(file, nullptr);
    HostFileClose(file);
    EXPECT_TRUE(HostSetExecutable(WPath("plain").c_str()));
    EXPECT_NE(fs::status(root_ / "plain").permissions() & fs::perms::owner_exec, fs::perms::none);
}

} // namespace
