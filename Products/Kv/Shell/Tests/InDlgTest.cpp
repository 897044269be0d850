// The install-folder check and dialog: each refusal with its message, the
// free-space rule of the two system families, what the check leaves behind,
// relative paths, and the dialog driven by a scripted user.
#include "InTestSupport.h"

#include "Base/platform/OsPath.h"
#include "Base/rtl/Str.h"

#include <gmock/gmock.h>

namespace {

using namespace intest;

// The conversion goes through fs::path, which yields UTF-8 here, so wide paths and texts can be
// compared with the narrow message box text.
std::string Utf8(const char16_t* text)
{
    return fs::path(std::u16string(text)).string();
}

// Expected messages are put together with the system's own wording for the code, so the tests do
// not repeat that wording.
std::string SystemText(uint32_t error)
{
    char16_t text[256];
    OsFormatSystemError(error, 256, text);
    return Utf8(text);
}

// Checks path; the result, the path afterwards, and the box's text when one was shown.
struct CheckResult {
    uint32_t accepted;
    std::string path;
    std::string message;
};

// InCheckInstallFolder may rewrite the path in place, so it works on a local copy at full path
// capacity. An empty message in the result means that no box was shown.
CheckResult Check(const std::u16string& path)
{
    char16_t buffer[PATH_MAX_CHARS];
    StrCopyW(buffer, path.c_str(), PATH_MAX_CHARS);
    // The host keeps a running total of boxes, so only a change across the call shows that this
    // check raised one.
    const uint32_t boxes = HostMessageBoxCount();
    CheckResult result;
    result.accepted = InCheckInstallFolder(nullptr, PATH_MAX_CHARS, buffer);
    result.path = Utf8(buffer);
    if (HostMessageBoxCount() != boxes) {
        result.message = HostMessageBoxLastText();
        EXPECT_STREQ(HostMessageBoxLastCaption(), "Invalid folder name");
    }
    return result;
}

TEST_F(InTest, RefusedFoldersAreExplained)
{
    const CheckResult empty = Check(u"");
    EXPECT_EQ(empty.accepted, 0u);
    EXPECT_EQ(empty.message, "Invalid folder name " + SystemText(3) + " (3)");
    // Without this line the comparison above would also pass if the system gave no text, because
    // both sides would lack it in the same way.
    EXPECT_FALSE(SystemText(3).empty());

    // An existing folder nobody may create folders in (also not the superuser).
    const CheckResult readOnly = Check(u"/sys/kv-install-check");
    EXPECT_EQ(readOnly.accepted, 0u);
    EXPECT_THAT(readOnly.message, ::testing::StartsWith("Error: unable to create folder. "));
    EXPECT_THAT(readOnly.message, ::testing::EndsWith(" (5)"));
    // A refusal must hand the path back unchanged.
    EXPECT_EQ(readOnly.path, "/sys/kv-install-check");

    // A file where the folder should be.
    std::ofstream(root / "file") << "x";
    // Only the start of this message is fixed; the error code for a file in the way is left open.
    const CheckResult file = Check((root / "file").u16string());
    EXPECT_EQ(file.accepted, 0u);
    EXPECT_THAT(file.message, ::testing::StartsWith("Error: unable to create folder. "));
}

TEST_F(InTest, FreeSpaceRuleDependsOnTheSystemFamily)
{
    struct Case {
        uint32_t version;
        int64_t freeBytes;
        uint32_t accepted;
    };
    // The limits are inclusive and each is tried at its edge: 3600000000 bytes pass and one byte
    // less fails on the default system, while that same smaller amount still passes on the Windows
    // 98 family, whose edge is 2000000000.
    const Case cases[] = {
        {HOST_VERSION_DEFAULT, 3600000000, 1},
        {HOST_VERSION_DEFAULT, 3599999999, 0},
        {HOST_VERSION_WIN98, 3599999999, 1},
        {HOST_VERSION_WIN98, 2000000000, 1},
        {HOST_VERSION_WIN98, 1999999999, 0},
    };
    const fs::path target = root / "space" / "Kavrenth";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.freeBytes));
        SetVersion(c.version);
        InTestSetFreeBytes(c.freeBytes);
        const CheckResult result = Check(target.u16string());
        EXPECT_EQ(result.accepted, c.accepted);
        if (c.accepted == 0) {
            const uint32_t required = c.version == HOST_VERSION_DEFAULT ? 3600 : 2000;
            // Megabytes are decimal and the available figure is rounded down, so 3599999999 bytes
            // read as 3599 and 1999999999 as 1999. A refusal by one byte therefore never shows two
            // equal numbers.
            EXPECT_EQ(result.message, "Not enough space.\n    Required:  " + std::to_string(required) +
                                          " MB\n    Available: " + std::to_string(c.freeBytes / 1000000) +
                                          " MB\n");
        }
        // The parent "space" is looked at, not just the target, so both levels must be gone after
        // acceptance and refusal alike. The next case relies on this to start without the folder.
        EXPECT_FALSE(fs::exists(root / "space"));
    }
}

TEST_F(InTest, CheckLeavesOnlyWhatExistedBefore)
{
    // About a trillion bytes, far above both limits, so free space cannot decide the result. The
    // cast comes before the shift because 1 << 40 does not fit an int.
    InTestSetFreeBytes(int64_t(1) << 40);
    // New folders go again, parents included; existing ones stay, even empty.
    fs::create_directories(root / "existing" / "empty");
    std::ofstream(root / "existing" / "empty" / "..keep");
    fs::remove(root / "existing" / "empty" / "..keep");
    // An empty mustNotExist means the case has nothing that should vanish.
    struct Case {
        fs::path path;
        fs::path mustNotExist;
        fs::path mustExist;
    };
    const Case cases[] = {
        {root / "a" / "b" / "Kavrenth", root / "a", root},
        {root / "existing" / "empty", fs::path(), root / "existing" / "empty"},
        {root / "existing" / "new", root / "existing" / "new", root / "existing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const CheckResult result = Check(c.path.u16string());
        EXPECT_EQ(result.accepted, 1u) << result.message;
        EXPECT_EQ(result.path, c.path.string());
        if (!c.mustNotExist.empty()) {
            EXPECT_FALSE(fs::exists(c.mustNotExist));
        }
        EXPECT_TRUE(fs::is_directory(c.mustExist));
        // This matters most for "existing/empty": that folder survives, so a file left behind in
        // it would otherwise go unnoticed.
        EXPECT_FALSE(fs::exists(c.path / "_temp$.dat"));
    }
}

TEST_F(InTest, RelativeFolderComesBackAbsolute)
{
    InTestSetFreeBytes(int64_t(1) << 40);
    // The working folder belongs to the whole process; TearDown puts the saved one back.
    fs::current_path(root);
    const CheckResult result = Check(u"rel/../games/Kavrenth");
    EXPECT_EQ(result.accepted, 1u);
    // "rel/.." cancels out although "rel" does not exist, leaving root/games/Kavrenth.
    EXPECT_EQ(result.path, (root / "games" / "Kavrenth").string());
    EXPECT_FALSE(fs::exists(root / "games"));
}

TEST_F(InTest, DialogFollowsTheUser)
{
    InTestSetFreeBytes(int64_t(1) << 40);
    const std::u16string initial = (root / "initial").u16string();
    const std::u16string picked = (root / "picked").u16string();
    struct Step {
        uint32_t kind;
        std::u16string text;
    };
    // refusals counts the message boxes raised while the dialog ran; result and path are what the
    // caller gets back.
    struct Case {
        const char* name;
        std::vector<Step> script;
        uint32_t result;
        std::u16string path;
        uint32_t refusals;
    };
    // When the script runs out, the dialog is answered as if Enter were pressed, so an empty
    // script accepts the initial path. In the last case that answer meets a refused folder: one
    // box, then the dialog ends with 0 and the initial path stays. A picked folder gets the title
    // appended, while a typed one is taken as it stands.
    const Case cases[] = {
        {"pressing Enter", {}, 1, initial, 0},
        {"cancel", {{HOST_DIALOG_CANCEL, u""}}, 0, initial, 0},
        {"tree pick proposes the title", {{HOST_DIALOG_SELECT, picked}, {HOST_DIALOG_OK, u""}}, 1,
         picked + u"/Kavrenth", 0},
        {"item without a path restores the initial path",
         {{HOST_DIALOG_SELECT, picked}, {HOST_DIALOG_SELECT, u""}, {HOST_DIALOG_OK, u""}}, 1, initial, 0},
        {"refusal keeps the dialog open",
         {{HOST_DIALOG_TYPE, u""}, {HOST_DIALOG_OK, u""}, {HOST_DIALOG_TYPE, picked}, {HOST_DIALOG_OK, u""}}, 1,
         picked, 1},
        {"refused default answer then gives up", {{HOST_DIALOG_TYPE, u"/sys/kv-nowhere"}}, 0, initial, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Steps an earlier case did not use up would otherwise be played into this dialog.
        HostDialogScriptClear();
        for (const Step& s : c.script)
            HostDialogScript(s.kind, s.text.c_str());
        char16_t path[PATH_MAX_CHARS];
        // The buffer carries the initial folder in and the chosen one out, so it is filled afresh
        // for each case.
        StrCopyW(path, initial.c_str(), PATH_MAX_CHARS);
        const uint32_t boxes = HostMessageBoxCount();
        EXPECT_EQ(InBrowseInstallFolder(PATH_MAX_CHARS, path), c.result);
        EXPECT_EQ(std::u16string(path), c.path);
        EXPECT_EQ(HostMessageBoxCount() - boxes, c.refusals);
        // This is the number of the dialog itself; item 102 further down is a separate numbering.
        EXPECT_EQ(HostDialogLastResource(), 102u);
    }
    // The root pick proposed "/Kavrenth" (no doubled separator).
    char16_t text[PATH_MAX_CHARS];
    HostDialogScript(HOST_DIALOG_SELECT, u"/");
    HostDialogScript(HOST_DIALOG_CANCEL, nullptr);
    char16_t path[PATH_MAX_CHARS];
    StrCopyW(path, initial.c_str(), PATH_MAX_CHARS);
    InBrowseInstallFolder(PATH_MAX_CHARS, path);
    // Item 103 holds the proposed path. It is read after the dialog has ended, so cancelling does
    // not lose it.
    HostDialogLastItemText(103, text, PATH_MAX_CHARS);
    EXPECT_EQ(std::u16string(text), u"/Kavrenth");

    // The texts follow the install texts.
    const std::pair<uint32_t, std::u16string> items[] = {
        {0, u"Select installation folder"}, {101, u"&Location"}, {102, u"&Folders"}, {1, u"OK"}, {2, u"Cancel"}};
    for (const auto& item : items) {
        HostDialogLastItemText(item.first, text, PATH_MAX_CHARS);
        EXPECT_EQ(std::u16string(text), item.second) << item.first;
    }
}

TEST_F(InTest, DefaultFolderIsTheInstalledOneElseTheRunningOne)
{
    char16_t folder[PATH_MAX_CHARS];
    char16_t exe[PATH_MAX_CHARS];
    ASSERT_TRUE(PathGetExePath(exe, PATH_MAX_CHARS));
    InGetDefaultInstallFolder(PATH_MAX_CHARS, folder);
    // Nothing is registered in the fresh home yet, so the folder of the running test program is
    // the answer.
    EXPECT_EQ(std::u16string(folder), fs::path(std::u16string(exe)).parent_path().u16string());

    HHostRegKey key = OsRegCreateKey(HOST_HKEY_CURRENT_USER, InGetProductKey(), HOST_KEY_ALL_ACCESS);
    // The registered value names the program file, not its folder: for "There/Kv" the default is
    // "There".
    OsRegSetString(key, u"Path", (root / "There" / "Kv").u16string().c_str());
    OsRegCloseKey(key);
    InGetDefaultInstallFolder(PATH_MAX_CHARS, folder);
    EXPECT_EQ(std::u16string(folder), (root / "There").u16string());
}

TEST_F(InTest, DialogThatCannotBeShownAsserts)
{
    char16_t path[PATH_MAX_CHARS] = u"/tmp";
    // The switch is turned on inside the checked statement; TearDown turns it off again.
    KV_EXPECT_ASSERTS("InDlg\\.cpp", "Unable to show the install-folder dialog",
                      { HostDialogSetCreateFailure(true); InBrowseInstallFolder(PATH_MAX_CHARS, path); });
}

} // namespace
