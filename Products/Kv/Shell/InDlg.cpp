// The install-folder dialog and the folder check.
//
// The dialog (resource 102: a caption, two labels, the folder's edit field,
// the tree of folders and OK / Cancel) is shown through the Host's modal
// dialogs; on this platform they are headless and the user's actions are
// scripted. Typing replaces the edit field; picking a folder in the tree
// proposes that folder with the product title appended (an item without a
// file-system path brings back the initial path); OK checks the field and
// either ends the dialog or explains the refusal in a message box and goes
// on; Cancel ends it.
//
// The check creates the folder to prove it can be made and written, then
// removes again exactly the folders it created, so a folder that existed
// before (even an empty one) is left alone.
#include "Products/Kv/Shell/In.h"

#include "Base/platform/OsAnsi.h"
#include "Base/platform/OsPath.h"
#include "Base/platform/OsWindow.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Str.h"
#include "Host/HostFile.h"
#include "Host/HostText.h"
#include "Products/Kv/Shell/InStep.h"

#include <string>
#include <vector>

namespace {

// Dialog resource and items.
constexpr uint32_t kDialogResource = 102;
constexpr uint32_t kItemLocationLabel = 101;
constexpr uint32_t kItemFoldersLabel = 102;
constexpr uint32_t kItemEdit = 103;
constexpr uint32_t kItemOk = 1;
constexpr uint32_t kItemCancel = 2;
constexpr uint32_t kDialogPathChars = 260;
// Free space needed, in millions of bytes.
constexpr uint64_t kRequiredNt = 3600;
constexpr uint64_t kRequiredNarrow = 2000;

int64_t g_testFreeBytes = -1;

bool IsSeparator(char16_t c)
{
    return c == u'/' || c == u'\\';
}

// The parent of a folder path, or empty at its root.
std::u16string ParentOf(const std::u16string& folder)
{
    std::u16string path = folder;
    while (path.size() > 1 && IsSeparator(path.back()))
        path.pop_back();
    const size_t cut = path.find_last_of(u"/\\");
    if (cut == std::u16string::npos || cut == 0)
        return u"";
    return path.substr(0, cut);
}

bool IsFolder(const std::u16string& path)
{
    const uint32_t attributes = OsGetFileAttributes(path.c_str());
    return attributes != HOST_INVALID_FILE_ATTRIBUTES && (attributes & HOST_FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The folders of path that do not exist yet, innermost first.
std::vector<std::u16string> MissingFolders(const char16_t* path)
{
    std::vector<std::u16string> missing;
    for (std::u16string folder = path; !folder.empty() && !IsFolder(folder); folder = ParentOf(folder))
        missing.push_back(folder);
    return missing;
}

uint32_t LastErrorOr(uint32_t fallback)
{
    const uint32_t error = HostGetLastError();
    return error != 0 ? error : fallback;
}

uint32_t ProbeWrite(const char16_t* folder)
{
    char16_t probe[PATH_MAX_CHARS];
    PathJoinParts(probe, PATH_MAX_CHARS, nullptr, folder, u"_temp$.dat", nullptr);
    char narrow[PATH_MAX_CHARS * 3];
    StrToUtf8(narrow, probe, sizeof narrow);
    HostSetLastError(0);
    // The probe never follows a link planted under its name (which would
    // cut the link's target to nothing): such a folder counts as unwritable.
    HHostFile file = HostFileOpen(narrow, HOST_FILE_WRITE | HOST_FILE_CREATE | HOST_FILE_EXCLUSIVE |
                                              HOST_FILE_TRUNCATE | HOST_FILE_NO_LINK);
    if (file == nullptr)
        return LastErrorOr(HOST_ERROR_ACCESS_DENIED);
    HostFileClose(file);
    PathDeleteFile(probe);
    return 0;
}

uint64_t FreeMillions(const char16_t* folder)
{
    const uint64_t bytes = g_testFreeBytes >= 0 ? uint64_t(g_testFreeBytes) : OsGetDiskFreeBytes(folder);
    return bytes / 1000000;
}

void ShowRefusal(HHostWnd owner, const char16_t* message)
{
    (void)owner;   // message boxes here have no owner window
    const uint32_t size = StrUtf8Size(message) + 1;
    std::string text(size, '\0');
    StrToUtf8(text.data(), message, size);
    HostMessageBox(text.c_str(), InGetText(IN_TEXT_INVALID_FOLDER), HOST_MB_OK);
}

// The dialog's state while it is open.
struct InFolderDialog {
    HHostDialog dialog;
    char16_t initial[kDialogPathChars];
};

void InitDialog(InFolderDialog* state)
{
    static const uint32_t kItems[] = {0, kItemLocationLabel, kItemFoldersLabel, kItemOk, kItemCancel};
    static const uint32_t kTexts[] = {IN_TEXT_SELECT_FOLDER, IN_TEXT_LOCATION, IN_TEXT_FOLDERS, IN_TEXT_OK,
                                      IN_TEXT_CANCEL};
    InSetDialogTexts(state->dialog, 5, kItems, kTexts);
    HostDialogSetItemText(state->dialog, kItemEdit, state->initial);
}

// A folder picked in the tree: its path with the title appended, or the
// initial path for an item without a file-system path.
void SelectFolder(InFolderDialog* state, const char16_t* folder)
{
    if (folder[0] == 0) {
        HostDialogSetItemText(state->dialog, kItemEdit, state->initial);
        return;
    }
    std::u16string proposed = folder;
    if (!IsSeparator(proposed.back()))
        proposed += u'/';
    proposed += InGetTitle();
    HostDialogSetItemText(state->dialog, kItemEdit, proposed.c_str());
}

} // namespace

void InTestSetFreeBytes(int64_t bytes)
{
    g_testFreeBytes = bytes;
}

void InGetDefaultInstallFolder(uint32_t n, char16_t* out)
{
    ED_ASSERT(n > 0);
    ED_ASSERT(out);
    char16_t path[PATH_MAX_CHARS];
    InGetInstallPath(PATH_MAX_CHARS, path);
    if (path[0] == 0 && !PathGetExePath(path, PATH_MAX_CHARS))
        path[0] = 0;
    char16_t drive[PATH_PART_CHARS];
    char16_t directory[PATH_PART_CHARS];
    PathSplit(path, drive, directory, nullptr, nullptr);
    std::u16string folder = std::u16string(drive) + directory;
    while (folder.size() > 1 && IsSeparator(folder.back()))
        folder.pop_back();
    StrCopyW(out, folder.c_str(), n);
}

uint32_t InTestInstallFolder(uint32_t n, char16_t* path, char16_t* absolute)
{
    ED_ASSERT(path && absolute);
    absolute[0] = 0;
    if (n > 0 && path[0] == 0)
        return HOST_ERROR_PATH_NOT_FOUND;
    char16_t full[PATH_MAX_CHARS];
    HostSetLastError(0);
    if (!PathGetFull(full, path, PATH_MAX_CHARS))
        return LastErrorOr(HOST_ERROR_INVALID_NAME);
    StrCopyW(absolute, full, n);
    const uint32_t error = PathCreateDirectory(full, PATH_CREATE_PARENTS | PATH_CREATE_SYSTEM_ERROR);
    if (error != 0)
        return error;
    const uint32_t probe = ProbeWrite(full);
    if (probe != 0)
        return probe;
    StrCopyW(path, full, n);
    return 0;
}

uint32_t InCheckInstallFolder(HHostWnd owner, uint32_t n, char16_t* path)
{
    ED_ASSERT(path);
    char16_t full[PATH_MAX_CHARS] = {};
    if (n > 0 && path[0] != 0)
        PathGetFull(full, path, PATH_MAX_CHARS);
    const std::vector<std::u16string> created = full[0] != 0 ? MissingFolders(full) : std::vector<std::u16string>();
    char16_t absolute[PATH_MAX_CHARS];
    const uint32_t error = InTestInstallFolder(n < PATH_MAX_CHARS ? n : PATH_MAX_CHARS, path, absolute);
    char16_t message[2048];
    message[0] = 0;
    if (error != 0) {
        char16_t reason[256];
        OsFormatSystemError(error, 256, reason);
        char16_t intro[1024];
        InGetTextW(error == HOST_ERROR_PATH_NOT_FOUND ? IN_TEXT_INVALID_FOLDER : IN_TEXT_CREATE_FAILED, 1024, intro);
        StrPrintfW(message, 2048, u"%s %s (%u)", intro, reason, error);
    } else {
        const uint64_t available = FreeMillions(absolute);
        const uint64_t required = HostIsWin9x() ? kRequiredNarrow : kRequiredNt;
        if (available < required) {
            char16_t format[1024];
            InGetTextW(IN_TEXT_NO_SPACE, 1024, format);
            StrPrintfW(message, 2048, format, uint32_t(required), uint32_t(available));
        }
    }
    // Only what this check made goes again, innermost first.
    for (const std::u16string& folder : created)
        if (!OsRemoveDirectory(folder.c_str()))
            break;
    if (message[0] == 0)
        return 1;
    ShowRefusal(owner != nullptr ? owner : OsGetLastWindow(), message);
    return 0;
}

uint32_t InBrowseInstallFolder(uint32_t n, char16_t* path)
{
    ED_ASSERT(path);
    InFolderDialog state{};
    StrCopyW(state.initial, path, kDialogPathChars);
    state.dialog = HostDialogCreate(OsGetLastWindow(), kDialogResource);
    ED_ASSERT_MSG(state.dialog, "Unable to show the install-folder dialog");
    InitDialog(&state);
    uint32_t result = 0;
    for (bool open = true; open;) {
        HostDialogAction action;
        HostDialogNextAction(state.dialog, &action);
        switch (action.kind) {
        case HOST_DIALOG_TYPE:
            HostDialogSetItemText(state.dialog, kItemEdit, action.text);
            break;
        case HOST_DIALOG_SELECT:
            SelectFolder(&state, action.text);
            break;
        case HOST_DIALOG_OK: {
            char16_t field[kDialogPathChars];
            HostDialogGetItemText(state.dialog, kItemEdit, field, kDialogPathChars);
            if (InCheckInstallFolder(nullptr, kDialogPathChars, field)) {
                StrCopyW(path, field, n);
                result = 1;
                open = false;
            }
            break;
        }
        default:
            open = false;
            break;
        }
    }
    HostDialogDestroy(state.dialog);
    return result;
}
