// Installation and uninstallation in a temporary home: the scope fall-back
// of a user without rights to the machine scope, the roll-back of a failed
// executable write, the files written byte for byte, what uninstalling
// removes and keeps, the Game Explorer stand-in, and the registry questions.
#include "InTestSupport.h"

#include "Base/platform/OsPatch.h"
#include "Base/platform/OsPath.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "TestSupport/KvSign.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace {

using namespace intest;

// The literal is split because a hex escape takes in every hex digit that follows: written in one
// piece, the E of "ELF" would become part of the escape.
const std::string kBareProgram = "\x7f" "ELF fake program bytes\n";
// What the installer writes: the program signed as the client.
const std::string& SignedFakeProgram()
{
    // The string is built on first use and then kept, so the separate data() and size() calls in
    // Install refer to the same bytes.
    static const std::string program = kBareProgram + KvSignTrailer(kBareProgram, OS_SIGNED_PROGRAM, 1);
    return program;
}
// This key lies outside the product key, so writing, rolling back and removing it are checked
// separately.
constexpr const char16_t* kUninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kavrenth";

class InInstallTest : public InTest {
protected:
    void SetUp() override
    {
        InTest::SetUp();
        // Neither "Games" nor "Kavrenth" is created here. An install has to make both, and a
        // roll-back has to remove both.
        folder = root / "Games" / "Kavrenth";
        exe = folder / "Kv";
    }

    // Builds the steps and runs them directly. InInstallClient is bypassed because it also starts
    // the installed program, and these bytes cannot run. False means that the run failed.
    bool Install()
    {
        List list;
        ListInit(&list);
        InBuildSteps(&list, exe.u16string().c_str(), exe.u16string().c_str(), SignedFakeProgram().data(),
                     uint32_t(SignedFakeProgram().size()));
        return InRunSteps(&list);
    }

    fs::path Applications() const { return root / "data" / "applications"; }
    fs::path Desktop() const { return root / "home" / "Desktop"; }

    fs::path folder;
    fs::path exe;
};

// The path of the test program itself, which an install records as "Src". The check is an EXPECT
// because gtest's ASSERT macros cannot be used in a function that returns a value.
std::u16string RunningExe()
{
    char16_t path[PATH_MAX_CHARS];
    EXPECT_TRUE(PathGetExePath(path, PATH_MAX_CHARS));
    return path;
}

TEST_F(InInstallTest, ScopeFollowsTheRightsToTheMachineScope)
{
    // Each round names the scope that must receive the keys and the one that must stay empty.
    struct Case {
        bool machineWritable;
        HHostRegKey written;
        HHostRegKey untouched;
    };
    for (const Case& c : {Case{false, HOST_HKEY_CURRENT_USER, HOST_HKEY_LOCAL_MACHINE},
                          Case{true, HOST_HKEY_LOCAL_MACHINE, HOST_HKEY_CURRENT_USER}}) {
        SCOPED_TRACE(c.machineWritable ? "administrator" : "user");
        // Clearing both folders keeps files of the first round from satisfying the checks of the
        // second.
        fs::remove_all(root / "config");
        fs::remove_all(root / "data");
        HostRegSetMachineWritable(c.machineWritable);
        ASSERT_TRUE(Install());

        EXPECT_EQ(ReadFile(exe), SignedFakeProgram());
        const auto mode = fs::status(exe).permissions();
        EXPECT_NE(mode & fs::perms::owner_exec, fs::perms::none);
        // The owner must be able to run the program, and nobody but the owner may write to it.
        EXPECT_EQ(mode & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);

        // "Path" is the full name of the installed program file, while "Src" is the program that
        // did the installing.
        EXPECT_EQ(RegString(c.written, InGetProductKey(), u"Path"), exe.u16string());
        EXPECT_EQ(RegString(c.written, InGetProductKey(), u"Src"), RunningExe());
        EXPECT_EQ(RegString(c.written, kUninstallKey, u"DisplayName"), u"Kavrenth");
        // The quotes keep a path with spaces together, so that -uninstall remains a separate
        // argument.
        EXPECT_EQ(RegString(c.written, kUninstallKey, u"UninstallString"), u"\"" + exe.u16string() + u"\" -uninstall");
        // The fall-back must not leave a half-written key in the scope it gave up, so both keys
        // are looked for there.
        EXPECT_FALSE(RegKeyExists(c.untouched, InGetProductKey()));
        EXPECT_FALSE(RegKeyExists(c.untouched, kUninstallKey));

        // The programs menu group with its two web shortcuts, and the desktop.
        const std::string entry = ReadFile(Applications() / "Kavrenth" / "Kavrenth.desktop");
        // The line end is part of the match, which proves that the menu entry starts the program
        // without arguments.
        EXPECT_THAT(entry, ::testing::HasSubstr("Exec=" + exe.string() + "\n"));
        EXPECT_THAT(ReadFile(Applications() / "Kavrenth" / "Kavrenth Web Site.desktop"),
                    ::testing::HasSubstr("Type=Link\nName=Kavrenth Web Site\nURL=https://www.example.com/\n"));
        EXPECT_TRUE(fs::exists(Applications() / "Kavrenth" / "Kavrenth Support Web Site.desktop"));
        EXPECT_TRUE(fs::exists(Desktop() / "Kavrenth.desktop"));
        // The uninstall runs with machine rights in both rounds, so in the first it has to find an
        // install made in the user's scope.
        HostRegSetMachineWritable(true);
        InCoreUninstall();
    }
}

TEST_F(InInstallTest, FailedExecutableWriteRollsEverythingBack)
{
    HostRegSetMachineWritable(false);
    // Writes through the host fail with this code until it is set back to 0. It is switched on
    // just around Install so that the later checks run normally.
    HostFileSetWriteFailure(112);
    EXPECT_FALSE(Install());
    HostFileSetWriteFailure(0);

    EXPECT_FALSE(fs::exists(root / "Games")) << "the created folders go again";
    for (HHostRegKey scope : {HOST_HKEY_CURRENT_USER, HOST_HKEY_LOCAL_MACHINE}) {
        // This is the parent of the product key. Looking for it shows that the roll-back also
        // removes the level above, not just the product's own key.
        EXPECT_FALSE(RegKeyExists(scope, u"Software\\Veyranth"));
        EXPECT_FALSE(RegKeyExists(scope, kUninstallKey));
    }
    EXPECT_FALSE(fs::exists(Applications() / "Kavrenth"));

    // A folder that holds someone's file is left with it.
    fs::create_directories(folder);
    std::ofstream(folder / "keep.txt") << "mine";
    HostFileSetWriteFailure(112);
    EXPECT_FALSE(Install());
    HostFileSetWriteFailure(0);
    EXPECT_EQ(ReadFile(folder / "keep.txt"), "mine");
    // No partly written program may remain, even though the folder itself stays.
    EXPECT_FALSE(fs::exists(exe));
}

TEST_F(InInstallTest, MediaCenterFilesAreWrittenByteForByte)
{
    // The switch has to be on before Install builds its steps; TearDown switches it off.
    HostSetMediaCenter(true);
    ASSERT_TRUE(Install());
    const fs::path programs = root / "data" / "Media Center Programs";
    // This shortcut lies beside the program, not in the programs folder. The written file runs the
    // shortcut, and the shortcut adds the -mce argument.
    const std::string shortcut = (folder / "Kavrenth.desktop").string();
    // The comparison is exact, so the tabs, the CR LF line ends and the blank after the BGColor,
    // StartImage and ThumbnailImage values all count.
    const std::string expected = "<application\r\n"
                                 "\tTitle = \"Kavrenth\"\r\n"
                                 "\tID = \"\"\r\n"
                                 "\tRun = \"" + shortcut + "\"\r\n"
                                 "\tBGColor = \"RGB(0,0,0)\" \r\n"
                                 "\tName = \"Kavrenth\"\r\n"
                                 "\tCompanyName = \"Veyranth\"\r\n"
                                 "\tStartImage = \"Kavrenth.jpg\" \r\n"
                                 "\tThumbnailImage = \"Kavrenth.jpg\" \r\n"
                                 "\tSharedViewport = \"\"\r\n"
                                 "\tNowPlayingDirective = \"\"\r\n"
                                 ">\r\n"
                                 "    <capabilitiesRequired\r\n"
                                 "        directX=\"True\"\r\n"
                                 "        audio=\"False\"\r\n"
                                 "        video=\"False\"\r\n"
                                 "        intensiveRendering=\"True\"\r\n"
                                 "        console=\"False\"\r\n"
                                 "    />\r\n"
                                 "</application>\r\n";
    EXPECT_EQ(ReadFile(programs / "Kavrenth.mcl"), expected);
    EXPECT_THAT(ReadFile(shortcut), ::testing::HasSubstr("Exec=" + exe.string() + " -mce\n"));
    // The tile is a JPEG that python's own reader of the header accepts.
    const std::string size = KvRunPython(
        "import struct,sys\n"
        "d=sys.stdin.buffer.read()\n"
        "assert d[:2]==b'\\xff\\xd8' and d[-2:]==b'\\xff\\xd9'\n"
        "i=2\n"
        "while True:\n"
        "  m,l=d[i+1],struct.unpack('>H',d[i+2:i+4])[0]\n"
        "  if m in (0xc0,0xc2):\n"
        "    h,w=struct.unpack('>HH',d[i+5:i+9]); print(w,h); break\n"
        "  i+=2+l\n",
        ReadFile(programs / "Kavrenth.jpg"));
    EXPECT_EQ(size, "64 64\n");
}

TEST_F(InInstallTest, UninstallRemovesTheClientsOwnFilesOnly)
{
    HostRegSetMachineWritable(false);
    ASSERT_TRUE(Install());
    // With machine rights back, the uninstall could change that scope too, which gives the check
    // of the foreign value its meaning.
    HostRegSetMachineWritable(true);
    // Someone else's machine-scope value must stay.
    HHostRegKey other = OsRegCreateKey(HOST_HKEY_LOCAL_MACHINE, u"Software\\Other", HOST_KEY_ALL_ACCESS);
    OsRegSetString(other, u"Keep", u"yes");
    OsRegCloseKey(other);
    // Each file contains its own name, so the kept ones can be checked for content as well as
    // presence. "other.log" shows that the extension alone does not mark a file for removal.
    for (const char* name : {"Kv.dat", "Kv.tmp", "Veyranth.log", "other.log", "notes.txt"})
        std::ofstream(folder / name) << name;
    const uint32_t boxes = HostMessageBoxCount();

    InCoreUninstall();

    for (const char* gone : {"Kv", "Kv.dat", "Kv.tmp", "Veyranth.log"})
        EXPECT_FALSE(fs::exists(folder / gone)) << gone;
    for (const char* kept : {"other.log", "notes.txt"})
        EXPECT_EQ(ReadFile(folder / kept), kept);
    for (HHostRegKey scope : {HOST_HKEY_CURRENT_USER, HOST_HKEY_LOCAL_MACHINE}) {
        // RegString gives the same answer for a missing key and a missing value, so these two
        // lines hold either way; the parent key is checked below.
        EXPECT_EQ(RegString(scope, InGetProductKey(), u"Path"), u"<missing>");
        EXPECT_EQ(RegString(scope, InGetProductKey(), u"Src"), u"<missing>");
        EXPECT_FALSE(RegKeyExists(scope, kUninstallKey));
        EXPECT_FALSE(RegKeyExists(scope, u"Software\\Veyranth"));
    }
    EXPECT_EQ(RegString(HOST_HKEY_LOCAL_MACHINE, u"Software\\Other", u"Keep"), u"yes");
    EXPECT_FALSE(fs::exists(Applications() / "Kavrenth" / "Kavrenth.desktop"));
    EXPECT_FALSE(fs::exists(Applications() / "Kavrenth" / "Kavrenth Web Site.desktop"));
    EXPECT_FALSE(fs::exists(Desktop() / "Kavrenth.desktop"));
    // An ASSERT, because the two texts below describe this uninstall only if it raised exactly one
    // box.
    ASSERT_EQ(HostMessageBoxCount(), boxes + 1);
    EXPECT_STREQ(HostMessageBoxLastText(), "Uninstall Successful");
    EXPECT_STREQ(HostMessageBoxLastCaption(), "Kavrenth");

    // Nothing registered: nothing happens, no box.
    InCoreUninstall();
    EXPECT_EQ(HostMessageBoxCount(), boxes + 1);
}

// A registered path the user's registry may name anything: unless it names
// a signed client program, the uninstall deletes no file, inside or beside it.
TEST_F(InInstallTest, UninstallDeletesNothingForAPathThatIsNotTheClient)
{
    HostRegSetMachineWritable(false);
    // A real install comes first, so that a signed program exists which a wrong decision could
    // delete.
    ASSERT_TRUE(Install());
    const fs::path outside = root / "home" / "documents";
    fs::create_directories(outside);
    // Empty content means that the path already leads to a file and nothing is written to it.
    struct Case {
        const char* name;
        fs::path path;
        std::string content;
    };
    // The first two cases put an unsigned file at a plain path. The third resolves to the
    // installed program itself, whose signature is good, so there the ".." in the path is what
    // must stop the deletion.
    const Case cases[] = {
        {"another file", outside / "Kv", "a letter\n"},
        {"an unsigned program", outside / "Kv", kBareProgram},
        {"a path with ..", folder / ".." / "Kavrenth" / "Kv", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.content.empty())
            std::ofstream(c.path, std::ios::binary) << c.content;
        // These names are normally removed along with the client. Planted beside the registered
        // path, they show whether the uninstall cleans up around a program it did not accept.
        for (const char* name : {"Kv.dat", "Veyranth.log"})
            std::ofstream(c.path.parent_path() / name) << name;
        // The value is registered again in each round, so a case does not depend on what the
        // previous uninstall left in the registry.
        HHostRegKey key = OsRegCreateKey(HOST_HKEY_CURRENT_USER, InGetProductKey(), HOST_KEY_ALL_ACCESS);
        ASSERT_NE(key, nullptr);
        OsRegSetString(key, u"Path", c.path.u16string().c_str());
        OsRegCloseKey(key);
        InCoreUninstall();
        // For the ".." case the check of exe below covers the same file.
        if (!c.content.empty()) {
            EXPECT_EQ(ReadFile(c.path), c.content);
        }
        for (const char* name : {"Kv.dat", "Veyranth.log"})
            EXPECT_TRUE(fs::exists(c.path.parent_path() / name)) << name;
        EXPECT_TRUE(fs::exists(exe));   // the real install is untouched too
    }
}

TEST_F(InInstallTest, GameExplorerRegistersPerScopeAndChecksAccess)
{
    HostGameExplorerSetPresent(true);
    HostRegSetMachineWritable(false);
    ASSERT_TRUE(Install());
    uint32_t scope = 0;
    ASSERT_TRUE(HostGameExplorerHasGame(kGuid, &scope));
    // Without machine rights the game is registered for the current user, matching the scope of
    // the registry keys.
    EXPECT_EQ(scope, HOST_GIS_CURRENT_USER);
    // A system with the Game Explorer gets its task folders, not menu entries.
    const fs::path tasks = root / "data" / "Microsoft" / "Windows" / "GameExplorer" /
                           "{12345678-9ABC-DEF0-0123-456789ABCDEF}";
    EXPECT_THAT(ReadFile(tasks / "PlayTasks" / "0" / "Play.desktop"), ::testing::HasSubstr("Exec=" + exe.string()));
    EXPECT_FALSE(fs::exists(Applications() / "Kavrenth"));

    // Access needs both a successful call and a positive answer: success with "no" is denied, and
    // so is a failing call even when its answer says "yes".
    EXPECT_EQ(InCoreVerifyGameAccess(), 1u);
    HostGameExplorerSetResult(0, false);
    EXPECT_EQ(InCoreVerifyGameAccess(), 0u);
    HostGameExplorerSetResult(0x80004005u, true);
    EXPECT_EQ(InCoreVerifyGameAccess(), 0u);
    // The normal answer is put back before the uninstall talks to the Game Explorer.
    HostGameExplorerSetResult(0, true);

    InCoreUninstall();
    EXPECT_FALSE(HostGameExplorerHasGame(kGuid, nullptr));
    // The top of the created task tree is checked, so the empty parents have to go as well.
    EXPECT_FALSE(fs::exists(root / "data" / "Microsoft"));

    // Without the Game Explorer, and before Vista, access is granted.
    HostGameExplorerSetPresent(false);
    EXPECT_EQ(InCoreVerifyGameAccess(), 1u);
    HostGameExplorerSetPresent(true);
    // The Game Explorer is present and refuses, so only the system version can explain the access
    // granted below.
    HostGameExplorerSetResult(0, false);
    SetVersion(0x0A280105u);   // Windows XP
    EXPECT_EQ(InCoreVerifyGameAccess(), 1u);
}

TEST_F(InInstallTest, InstallingStartsTheInstalledCopyOnlyOnSuccess)
{
    // The "program" is a script that leaves a mark when it runs (and ends
    // before its signature's bytes).
    const fs::path mark = root / "started";
    const std::string bare = "#!/bin/sh\necho started > '" + mark.string() + "'\nexit 0\n";
    // Signed with the running build's number, the lowest this test expects to be accepted: the
    // same program signed with one less is refused below.
    const std::string script = bare + KvSignTrailer(bare, OS_SIGNED_PROGRAM, PathGetBuildNumber());
    ASSERT_EQ(script.size(), bare.size() + OS_PATCH_TRAILER_BYTES);
    HostRegSetMachineWritable(false);
    // Unsigned, signed by another key, for another purpose or older: refused
    // before anything is written.
    for (const std::string& refused :
         {bare, bare + KvSignTrailer(bare, OS_SIGNED_PROGRAM, PathGetBuildNumber(), "random"),
          bare + KvSignTrailer(bare, OS_SIGNED_LIBRARY, PathGetBuildNumber()),
          bare + KvSignTrailer(bare, OS_SIGNED_PROGRAM, PathGetBuildNumber() - 1)}) {
        // The return value and the absent file are both checked, since a refusal must come before
        // the first write.
        EXPECT_EQ(InInstallClient(refused.data(), uint32_t(refused.size()), exe.u16string().c_str(), false), 0u);
        EXPECT_FALSE(fs::exists(exe));
    }
    // The signature is good this time, so the 0 comes from the failed write.
    HostFileSetWriteFailure(112);
    EXPECT_EQ(InInstallClient(script.data(), uint32_t(script.size()), exe.u16string().c_str(), false), 0u);
    HostFileSetWriteFailure(0);
    EXPECT_FALSE(fs::exists(exe));

    ASSERT_EQ(InInstallClient(script.data(), uint32_t(script.size()), exe.u16string().c_str(), false), 1u);
    OsPatchCloseMutex();
    EXPECT_EQ(RegString(HOST_HKEY_CURRENT_USER, InGetProductKey(), u"Path"), exe.u16string());
    // The program runs as a separate process, so its mark may come late. The loop waits at most
    // 500 times 20 ms, ten seconds, and ends as soon as the complete line is there; a missing file
    // simply reads as empty.
    for (int i = 0; i < 500 && ReadFile(mark) != "started\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ReadFile(mark), "started\n");
    InCoreUninstall();
}

TEST_F(InInstallTest, TerritoryChaptersAndDiscFollowTheInstalledScope)
{
    // -1 stands for no stored territory.
    EXPECT_EQ(InCoreGetTerritory(), -1);
    InCoreSetTerritory(7);   // nothing installed: nowhere to write
    EXPECT_EQ(InCoreGetTerritory(), -1);

    HostRegSetMachineWritable(false);
    ASSERT_TRUE(Install());
    InCoreSetTerritory(3);
    // Each chapter has its own value, named by its number and set to "1".
    InSetChapter(2);
    EXPECT_EQ(InCoreGetTerritory(), 3);
    EXPECT_EQ(RegString(HOST_HKEY_CURRENT_USER, InGetProductKey(), u"Chapter 2"), u"1");
    EXPECT_FALSE(RegKeyExists(HOST_HKEY_LOCAL_MACHINE, InGetProductKey()));

    char16_t path[PATH_MAX_CHARS];
    uint32_t scope = 0;
    // Gives both the registered program path and the scope in which it was found.
    InCoreReadInstallPath(PATH_MAX_CHARS, path, &scope);
    EXPECT_EQ(std::u16string(path), exe.u16string());
    EXPECT_EQ(scope, uint32_t(IN_SCOPE_CURRENT_USER));

    InGetDiscPath(path, PATH_MAX_CHARS);
    // The buffer still held the program path, so the empty result shows that it is cleared when no
    // disc is registered.
    EXPECT_EQ(std::u16string(path), u"");
    // Opened rather than created, because Install has already made the key.
    HHostRegKey key = OsRegOpenKey(HOST_HKEY_CURRENT_USER, InGetProductKey(), HOST_KEY_ALL_ACCESS);
    OsRegSetString(key, u"CD", u"/media/disc");
    OsRegCloseKey(key);
    InGetDiscPath(path, PATH_MAX_CHARS);
    EXPECT_EQ(std::u16string(path), u"/media/disc");
}

TEST_F(InTest, UserFolderDependsOnTheSystemVersion)
{
    char16_t folder[PATH_MAX_CHARS];
    InCoreGetUserDir(folder, PATH_MAX_CHARS);
    EXPECT_EQ(std::u16string(folder), (root / "home" / "Documents" / "Kavrenth").u16string());

    SetVersion(0x0A280105u);   // Windows XP: the executable's folder
    InCoreGetUserDir(folder, PATH_MAX_CHARS);
    EXPECT_EQ(std::u16string(folder), fs::path(RunningExe()).parent_path().u16string());
}

TEST_F(InTest, TextsAndIdentity)
{
    EXPECT_STREQ(InGetText(IN_TEXT_INVALID_FOLDER), "Invalid folder name");
    char16_t text[64];
    InGetTextW(IN_TEXT_UNINSTALLED, 64, text);
    EXPECT_EQ(std::u16string(text), u"Uninstall Successful");
    // The capacity counts the terminating zero: with 8, seven characters fit and the text is cut
    // to "Uninsta".
    InGetTextW(IN_TEXT_UNINSTALLED, 8, text);
    EXPECT_EQ(std::u16string(text), u"Uninsta");
    EXPECT_EQ(std::u16string(InGetTitle()), u"Kavrenth");
    EXPECT_EQ(std::u16string(InGetProductKey()), u"Software\\Veyranth\\Kavrenth");
    // The GUID's text as Windows writes it: the first three fields little-endian.
    EXPECT_EQ(std::u16string(InGetGuidText()), u"{12345678-9ABC-DEF0-0123-456789ABCDEF}");
}

TEST_F(InTest, MisuseAsserts)
{
    // IN_TEXT_COUNT is the first index past the end of the texts.
    KV_EXPECT_ASSERTS("InCore\\.cpp", "index < IN_TEXT_COUNT", InGetText(IN_TEXT_COUNT));
    // SetUp has already initialised the module through InitOnce, so this is the second call.
    KV_EXPECT_ASSERTS("InCore\\.cpp", "InInit called twice", InCoreInit(kTexts, kGuid));
}

} // namespace
