// Shortcuts as desktop entries, read back by GLib (Debian's python3-gi): its
// key-file parser and shell-word splitter must give back the exact target,
// arguments and names whatever characters they hold; and the shell folders
// follow the XDG variables of a temporary home.
#include "Host/HostFs.h"
#include "Host/HostShell.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads a desktop entry with GLib: Type, Name, Path, URL, then the Exec
// line's arguments, one per line ("%%" is a literal '%').
std::string ReadWithGlib(const fs::path& entry)
{
    // Both helper files sit beside the entry, so the entry's folder must exist, and each call
    // overwrites what the previous one left there.
    const fs::path script = entry.parent_path() / "oracle.py";
    const fs::path output = entry.parent_path() / "oracle.out";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Python starts. A key that is absent prints as "-", which keeps the first four lines
    // in fixed positions. "%%" is undone only after the shell split, on each finished argument.
    std::ofstream(script) << "import sys\n"
                             "from gi.repository import GLib\n"
                             "k = GLib.KeyFile()\n"
                             "k.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)\n"
                             "g = 'Desktop Entry'\n"
                             "def get(name):\n"
                             "    return k.get_string(g, name) if name in k.get_keys(g)[0] else '-'\n"
                             "out = [get('Type'), get('Name'), get('Path'), get('URL')]\n"
                             "if 'Exec' in k.get_keys(g)[0]:\n"
                             "    out += [a.replace('%%', '%') for a in GLib.shell_parse_argv(get('Exec'))[1]]\n"
                             "sys.stdout.write('\\n'.join(out) + '\\n')\n";
    // The single quotes carry paths with spaces, such as "Kavrenth Web Site.desktop", through the
    // shell; a path holding a single quote would end the quoting early.
    const std::string command =
        "/usr/bin/python3 '" + script.string() + "' '" + entry.string() + "' > '" + output.string() + "'";
    // A fatal ASSERT cannot be used in a function that returns a value, so after a failure the
    // caller still compares whatever output exists.
    EXPECT_EQ(KvRunCommand(command), 0) << "python3-gi reads desktop entries";
    std::ifstream in(output, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test its own temporary root with the home, data and config variables pointing into
// it, so the real user's folders stay out of play.
class HostShellLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("kv-links-" + std::to_string(std::random_device{}()));
        // Only "home" is made here; "data" and "config" stay missing until a test or the Host
        // creates them.
        fs::create_directories(root / "home");
        env.emplace_back(std::make_unique<KvScopedEnv>("HOME", (root / "home").c_str()));
        env.emplace_back(std::make_unique<KvScopedEnv>("XDG_DATA_HOME", (root / "data").c_str()));
        env.emplace_back(std::make_unique<KvScopedEnv>("XDG_CONFIG_HOME", (root / "config").c_str()));
    }
    void TearDown() override
    {
        env.clear();
        fs::remove_all(root);
    }

    fs::path root;
    // Held as members so that the variables outlast SetUp and cover the whole test body.
    std::vector<std::unique_ptr<KvScopedEnv>> env;
};

TEST_F(HostShellLinkTest, ProgramShortcutKeepsEveryCharacter)
{
    struct Case {
        std::u16string name;
        std::u16string target;
        std::u16string arguments;
        std::string expected;   // Type, Name, Path, URL, arguments
    };
    // Path is the target's folder, and quotes group words: "two words" 100% back\slash must come
    // back as three arguments. The last case turns backslashes into slashes and keeps the drive,
    // so C:\Games\Kv gives C:/Games/Kv. The first two cases share a name, so the second overwrites
    // the first one's entry.
    const Case cases[] = {
        {u"Kavrenth", u"/opt/kv/Kv", u"", "Application\nKavrenth\n/opt/kv\n-\n/opt/kv/Kv\n"},
        {u"Kavrenth", u"/opt/kv/Kv", u"-mce", "Application\nKavrenth\n/opt/kv\n-\n/opt/kv/Kv\n-mce\n"},
        {u"Odd \u00e9", u"/o p/a\"b$c`d'e%f/Kv", u"\"two words\" 100% back\\slash",
         "Application\nOdd \xc3\xa9\n/o p/a\"b$c`d'e%f\n-\n/o p/a\"b$c`d'e%f/Kv\ntwo words\n100%\nback\\slash\n"},
        {u"Back", u"C:\\Games\\Kv", u"", "Application\nBack\nC:/Games\n-\nC:/Games/Kv\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The link call receives no separate name, so the expected Name can only come from this
        // file name without its extension.
        const fs::path entry = root / (c.name + u".desktop");
        ASSERT_TRUE(HostShellCreateLink(entry.u16string().c_str(), c.target.c_str(), c.arguments.c_str()));
        EXPECT_EQ(ReadWithGlib(entry), c.expected);
    }
}

TEST_F(HostShellLinkTest, InternetShortcutAndFailures)
{
    const fs::path entry = root / "Kavrenth Web Site.desktop";
    // The space and "%41" must both come back unchanged, neither encoded nor decoded.
    ASSERT_TRUE(HostShellCreateUrlLink(entry.u16string().c_str(), u"https://x.test/a b?c=%41"));
    EXPECT_EQ(ReadWithGlib(entry), "Link\nKavrenth Web Site\n-\nhttps://x.test/a b?c=%41\n");
    // Written again: replaced, not appended to.
    ASSERT_TRUE(HostShellCreateUrlLink(entry.u16string().c_str(), u"https://x.test/"));
    EXPECT_EQ(ReadWithGlib(entry), "Link\nKavrenth Web Site\n-\nhttps://x.test/\n");

    // Cleared first, so the code checked below must come from the failing call.
    HostSetLastError(0);
    EXPECT_FALSE(HostShellCreateLink((root / "missing" / "a.desktop").u16string().c_str(), u"/bin/true", u""));
    EXPECT_EQ(HostGetLastError(), uint32_t(HOST_ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(HostShellCreateUrlLink(u"", u"https://x.test/"));
    EXPECT_EQ(HostGetLastError(), uint32_t(HOST_ERROR_INVALID_PARAMETER));
}

TEST_F(HostShellLinkTest, FoldersFollowTheXdgVariables)
{
    // The Host is expected to skip the comment line and expand $HOME, so the desktop becomes
    // root/home/Bureau.
    fs::create_directories(root / "config");
    std::ofstream(root / "config" / "user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n";
    struct Case {
        uint32_t folder;
        fs::path expected;
    };
    const Case cases[] = {
        {HOST_CSIDL_PROGRAMS, root / "data" / "applications"},
        {HOST_CSIDL_COMMON_PROGRAMS, root / "data" / "applications"},
        {HOST_CSIDL_DESKTOPDIRECTORY, root / "home" / "Bureau"},
        {HOST_CSIDL_COMMON_DESKTOPDIRECTORY, root / "home" / "Bureau"},
        {HOST_CSIDL_COMMON_APPDATA, root / "data"},
        {HOST_CSIDL_LOCAL_APPDATA, root / "data"},
    };
    char16_t out[HOST_MAX_PATH];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // Several cases share a folder, so one made by an earlier case must go first, or the "not
        // created" check would find it.
        fs::remove_all(root / "data");
        fs::remove_all(root / "home" / "Bureau");
        EXPECT_FALSE(HostShellGetFolderPathW(c.folder, false, out)) << "missing and not created";
        // With "data" just removed, creating data/applications has to make the parent as well.
        ASSERT_TRUE(HostShellGetFolderPathW(c.folder, true, out));
        EXPECT_EQ(std::u16string(out), c.expected.u16string());
        EXPECT_TRUE(fs::is_directory(c.expected));
    }
    // Without the file the desktop falls back to home/Desktop, within the same process, so the
    // earlier Bureau answer must not be kept.
    fs::remove(root / "config" / "user-dirs.dirs");
    ASSERT_TRUE(HostShellGetFolderPathW(HOST_CSIDL_DESKTOPDIRECTORY, true, out));
    EXPECT_EQ(std::u16string(out), (root / "home" / "Desktop").u16string());
    // An unknown folder number fails even when creation is requested.
    EXPECT_FALSE(HostShellGetFolderPathW(0x7F, true, out));
}

} // namespace
