// The installer (see In.h; the start-up's calls are forwarded by In.cpp):
// texts and identity, the step kinds, the install list, the
// run with scope fall-back and roll-back, uninstallation and the registry
// questions of the rest of the client.
//
// Platform notes:
// - There is no Game Explorer or Media Center here (the Host reports them
//   absent). A system without the Game Explorer gets what a system before
//   Vista gets: shortcuts in the programs menu and on the desktop (desktop
//   entries) and the registry list of games to find on an upgrade.
// - The executable keeps the user's normal permissions (made executable,
//   never writable by other users): the access list Windows gives it has no
//   counterpart that would be safe here.
// - A running program may delete its own file, so the executable's undo
//   needs no removal batch.
// - Uninstalling deletes only the client's own files in its folder: the
//   archive, the ".tmp" copy and the client's log files by name, never
//   every "*.log" file, which may belong to someone else.
#include "Products/Kv/Shell/In.h"

#include "Base/platform/OsAnsi.h"
#include "Base/platform/OsPatch.h"
#include "Base/platform/OsPath.h"
#include "Base/platform/OsReg.h"
#include "Base/platform/OsStr.h"
#include "Base/platform/OsWindow.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Host/HostFile.h"
#include "Host/HostGameExplorer.h"
#include "Host/HostJpeg.h"
#include "Host/HostLaunch.h"
#include "Host/HostShell.h"
#include "Host/HostText.h"
#include "Products/Kv/Shell/InStep.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Size, with terminator, of one install text and of the buffers that convert one, so the 8-bit and
// wide forms share a single limit.
constexpr uint32_t kTextChars = 1024;
// Ends with a separator because the product key is made by plain concatenation: this plus
// kProductName gives "Software\Veyranth\Kavrenth". The uninstall and upgrade prefixes below end
// the same way and take a name or the identifier text directly.
constexpr const char16_t* kMakerKey = u"Software\\Veyranth\\";
constexpr const char16_t* kProductName = u"Kavrenth";
constexpr const char16_t* kUninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char16_t* kUpgradeKeyMachine =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\GamesToFindOnWindowsUpgrade\\";
constexpr const char16_t* kUpgradeKeyUser =
    u"Software\\Classes\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\GamesToFindOnWindowsUpgrade\\";
// The client's own log files (crash log, leak reports, network diagnostic).
constexpr const char16_t* kLogFiles[] = {u"Veyranth.log", u"MemLeak.log", u"MemErr.log", u"NetworkDiag.log"};

// Set as the last act of InCoreInit. RequireInit tests it, so nothing reads the texts, the
// identifier or the product key before they are filled.
bool g_initialised = false;
char g_texts[IN_TEXT_COUNT][kTextChars];
char16_t g_title[kTextChars];
uint8_t g_guid[16];
// Text form of g_guid in braces: 38 characters and the terminator, so 39 of the 40 units are used.
// It names registry keys and the task folders, so a change of its format would leave earlier
// entries unfound by the uninstall.
char16_t g_guidText[40];
char16_t g_productKey[128];

void RequireInit()
{
    ED_ASSERT_MSG(g_initialised, "InInit not called");
}

uint32_t OsMajor()
{
    // The low byte is taken as the major version. The callers compare it with 6, the major version
    // of Vista.
    return HostGetVersion() & 0xFF;
}

// Whether the system has the Game Explorer (Vista and later on Windows;
// never here unless a test switches the stand-in in).
bool HasGameExplorer()
{
    if (OsMajor() < 6)
        return false;
    // The explorer is created only to learn whether that works. It is released at once, and
    // afterwards just the pointer's value is compared, never used.
    HHostGameExplorer explorer = HostGameExplorerCreate(nullptr);
    HostGameExplorerRelease(explorer);
    return explorer != nullptr;
}

std::u16string Wide(const char* text)
{
    char16_t buffer[kTextChars];
    OsStrFromAnsi(buffer, text, int32_t(kTextChars));
    return buffer;
}

std::string Utf8(const char16_t* text)
{
    // One byte more than the encoded length leaves room for the terminator that StrToUtf8 writes.
    // The resize below then drops it, so that the string's size counts the text alone.
    const uint32_t size = StrUtf8Size(text) + 1;
    std::string out(size, '\0');
    StrToUtf8(out.data(), text, size);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// The folder part of a path (without its final separator).
std::u16string FolderOf(const char16_t* path)
{
    const char16_t* name = PathFindName(path, nullptr);
    std::u16string folder(path, size_t(name - path));
    // Stops at one character so that a root survives: "/g/Client" gives "/g", while "/Client"
    // gives "/" and not an empty string, which Join would treat as no folder at all.
    while (folder.size() > 1 && (folder.back() == u'/' || folder.back() == u'\\'))
        folder.pop_back();
    return folder;
}

std::u16string Join(const std::u16string& folder, const std::u16string& name)
{
    // An empty folder yields the bare name, without a leading separator that would turn it into a
    // path from the root.
    if (folder.empty())
        return name;
    if (folder.back() == u'/' || folder.back() == u'\\')
        return folder + name;
    return folder + u"/" + name;
}

// The path with its extension replaced by (or, without one, followed by) extension.
std::u16string WithExtension(const char16_t* path, const char16_t* extension)
{
    // "/g/Client.exe" with ".tmp" gives "/g/Client.tmp"; "/g/Client" gives the same, since
    // PathFindExtension then points at the end of the text.
    return std::u16string(path, size_t(PathFindExtension(path) - path)) + extension;
}

bool WriteWholeFile(const char16_t* path, const void* data, uint32_t size)
{
    // Installation folders may be shared: a link planted under the name is
    // refused, never followed into another file.
    HHostFile file = HostFileOpen(Utf8(path).c_str(),
                                  HOST_FILE_WRITE | HOST_FILE_CREATE | HOST_FILE_TRUNCATE | HOST_FILE_NO_LINK);
    if (file == nullptr)
        return false;
    // The size is set after the write so that the file ends exactly at the last byte written.
    // Failure of either call fails the whole write; the file is closed in both cases.
    const bool ok = HostFileWrite(file, data, 0, size) && HostFileSetSize(file, size);
    HostFileClose(file);
    return ok;
}

// ---- Step kinds -----------------------------------------------------------------------------------

class CInStepDir : public CInStep {
public:
    // With keep set, Undo leaves the folder alone. That is for folders which hold other programs'
    // entries too, such as the desktop.
    CInStepDir(uint32_t stepFlags, std::u16string folder, bool keep)
        : CInStep(stepFlags), folder_(std::move(folder)), keep_(keep)
    {
    }
    bool Do() override
    {
        if (PathCreateDirectory(folder_.c_str(), PATH_CREATE_PARENTS) == PATH_CREATE_OK)
            return true;
        // An empty folder_ marks a step that did not happen, and Undo then does nothing. The name
        // is otherwise kept from construction on, so Undo also works on a step that was never done
        // in this process, which is how the uninstall uses the list.
        folder_.clear();
        return false;
    }
    void Undo() override
    {
        if (!keep_ && !folder_.empty())
            PathRemoveDirectory(folder_.c_str(), PATH_REMOVE_PARENTS);
    }

private:
    std::u16string folder_;
    bool keep_;
};

// A step that makes the file at its path, undone by deleting it; a step
// whose Make fails forgets the path, leaving nothing to delete.
class CInStepMadeFile : public CInStep {
public:
    CInStepMadeFile(uint32_t stepFlags, std::u16string path) : CInStep(stepFlags), path_(std::move(path)) {}
    bool Do() override
    {
        // Make is the part each derived class supplies. It returns false after cleaning up
        // whatever it left half made, because the path is forgotten on failure and Undo can no
        // longer delete the file.
        if (Make())
            return true;
        path_.clear();
        return false;
    }
    void Undo() override
    {
        if (!path_.empty())
            PathDeleteFile(path_.c_str());
    }

protected:
    virtual bool Make() = 0;

    std::u16string path_;
};

class CInStepExeFile : public CInStepMadeFile {
public:
    // The program's bytes are not copied: data must stay valid until the step has run. For an
    // uninstall data is null and size 0, which is fine because only Undo is called then.
    CInStepExeFile(uint32_t stepFlags, std::u16string path, const void* data, uint32_t size)
        : CInStepMadeFile(stepFlags, std::move(path)), data_(data), size_(size)
    {
    }

private:
    bool Make() override
    {
        if (Write())
            return true;
        LogMsgW(LOG_LEVEL_ERROR, u"In: unable to write %s", path_.c_str());
        return false;
    }
    // Deletes its own partial file on failure, since Do then clears path_ and the roll-back would
    // skip it.
    bool Write()
    {
        HHostFile file = OsPatchOpen(path_.c_str(), true, 0);
        if (file == nullptr)
            return false;
        // A size of 0 skips the write but still sets the length. Each later call runs only while
        // ok holds, and the executable permission is given after the file is flushed and closed,
        // so an incomplete file is not made executable.
        bool ok = size_ == 0 || HostFileWrite(file, data_, 0, size_);
        ok = ok && HostFileSetSize(file, size_) && HostFileFlush(file);
        HostFileClose(file);
        ok = ok && HostSetExecutable(path_.c_str());
        // A part-written program must not stay behind (nor keep its folder).
        if (!ok)
            PathDeleteFile(path_.c_str());
        return ok;
    }

    const void* data_;
    uint32_t size_;
};

class CInStepFile : public CInStepMadeFile {
public:
    // Copies the bytes, unlike CInStepExeFile. The Media Center description is built in a local
    // buffer that is gone by the time the list runs.
    CInStepFile(uint32_t stepFlags, std::u16string path, const void* data, uint32_t size)
        : CInStepMadeFile(stepFlags, std::move(path)),
          data_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size)
    {
    }

private:
    bool Make() override { return WriteWholeFile(path_.c_str(), data_.data(), uint32_t(data_.size())); }

    std::vector<uint8_t> data_;
};

class CInStepShortcut : public CInStepMadeFile {
public:
    CInStepShortcut(uint32_t stepFlags, std::u16string path, std::u16string target, std::u16string arguments,
                    bool url)
        : CInStepMadeFile(stepFlags, std::move(path)), target_(std::move(target)), arguments_(std::move(arguments)),
          url_(url)
    {
    }

private:
    bool Make() override
    {
        // A link to a web address takes no arguments, so arguments_ matters only for a program
        // link.
        const bool ok = url_ ? HostShellCreateUrlLink(path_.c_str(), target_.c_str())
                             : HostShellCreateLink(path_.c_str(), target_.c_str(), arguments_.c_str());
        if (!ok)
            return false;
        // The change is announced for program links whose step asks for it, after the link exists.
        // The result of the step does not depend on the notice.
        if (!url_ && (flags & IN_STEP_NOTIFY) != 0)
            HostShellNotifyFolderChanged(FolderOf(path_.c_str()).c_str());
        return true;
    }

    std::u16string target_;
    std::u16string arguments_;
    bool url_;
};

// One registry key, or one value in it when name is not empty. isNumber chooses between number and
// text; the other one is ignored.
class CInStepReg : public CInStep {
public:
    CInStepReg(uint32_t stepFlags, HHostRegKey root, std::u16string key, std::u16string name, std::u16string text,
               uint32_t number, bool isNumber)
        : CInStep(stepFlags), root_(root), key_(std::move(key)), name_(std::move(name)), text_(std::move(text)),
          number_(number), isNumber_(isNumber)
    {
    }
    ~CInStepReg() override { OsRegCloseKey(open_); }
    bool Do() override
    {
        // The handle stays open after Do so that Undo can remove the value through it. The
        // destructor closes it when no Undo came, which keeps what was written.
        open_ = OsRegCreateKey(root_, key_.c_str(), HOST_KEY_ALL_ACCESS);
        if (open_ == nullptr) {
            // An empty key_ marks the step as not done, so a key that could not be opened is not
            // deleted by the roll-back.
            key_.clear();
            return false;
        }
        if (!name_.empty()) {
            if (isNumber_)
                OsRegSetDword(open_, name_.c_str(), number_);
            else
                OsRegSetString(open_, name_.c_str(), text_.c_str());
        }
        return true;
    }
    void Undo() override
    {
        if (key_.empty())
            return;
        // In an uninstall the step was never done, so open_ is null and the value is not deleted
        // singly; the key is deleted below instead. In a roll-back the value goes first, then the
        // handle is closed, and the key is deleted last.
        if (open_ != nullptr && !name_.empty())
            OsRegDeleteValue(open_, name_.c_str());
        OsRegCloseKey(open_);
        open_ = nullptr;
        OsRegDeleteKey(root_, key_.c_str());
    }

private:
    HHostRegKey root_;
    std::u16string key_;
    std::u16string name_;
    std::u16string text_;
    uint32_t number_;
    bool isNumber_;
    HHostRegKey open_ = nullptr;
};

class CInStepGameExplorer : public CInStep {
public:
    CInStepGameExplorer(uint32_t stepFlags, std::u16string path) : CInStep(stepFlags), path_(std::move(path)) {}
    bool Do() override
    {
        uint32_t result = 0;
        HHostGameExplorer explorer = HostGameExplorerCreate(&result);
        if (explorer != nullptr) {
            const uint32_t scope = (flags & IN_STEP_ALL_USERS) != 0 ? HOST_GIS_ALL_USERS : HOST_GIS_CURRENT_USER;
            result = HostGameExplorerAddGame(explorer, path_.c_str(), FolderOf(path_.c_str()).c_str(), scope, g_guid);
            HostGameExplorerRelease(explorer);
        }
        // Both tests are needed: result starts at 0, so a null explorer could otherwise pass for
        // success.
        if (result == HOST_S_OK && explorer != nullptr)
            return true;
        LogMsg(LOG_LEVEL_WARNING, "AddGame failed with 0x%08x", result);
        // Clearing the path keeps a roll-back from removing a game that this step did not
        // register.
        path_.clear();
        return false;
    }
    void Undo() override
    {
        if (path_.empty())
            return;
        HHostGameExplorer explorer = HostGameExplorerCreate(nullptr);
        if (explorer != nullptr)
            HostGameExplorerRemoveGame(explorer, g_guid);
        HostGameExplorerRelease(explorer);
    }

private:
    std::u16string path_;
};

// Deletes the named files on undo; doing it does nothing.
class CInStepDeleteFiles : public CInStep {
public:
    CInStepDeleteFiles(uint32_t stepFlags, std::u16string path) : CInStep(stepFlags), path_(std::move(path)) {}
    // Succeeds so that the list can go on; the work lies in Undo, and InBuildSteps adds these
    // steps only when there is no data to install.
    bool Do() override { return true; }
    void Undo() override
    {
        if (PathFileExists(path_.c_str()))
            PathDeleteFile(path_.c_str());
    }

private:
    std::u16string path_;
};

// ---- Building the list -------------------------------------------------------------------------------

class CStepBuilder {
public:
    // install decides whether ShellFolder may create missing folders. The list is borrowed, while
    // path is copied, and folder_ is derived from it once for all steps.
    CStepBuilder(List* list, const char16_t* path, bool install)
        : list_(list), path_(path), folder_(FolderOf(path)), install_(install)
    {
    }

    // Takes a step made with new; the list then holds it until InDestroySteps deletes it. All step
    // kinds derive from CInStep, where the link sits, so the offset taken from the first step
    // serves for the others too.
    void Add(CInStep* step)
    {
        // The link follows the step's virtual table: its offset is taken from the first step.
        if (list_->linkOffset == LIST_OFFSET_UNSET)
            ListSetLinkOffset(list_, int32_t(reinterpret_cast<char*>(&step->link) - reinterpret_cast<char*>(step)));
        // Steps join in the order of the calls. That order is the order of doing, and its reverse
        // the order of undoing.
        ListLink(list_, step, LIST_LINK_BEFORE, nullptr);
    }
    void Dir(uint32_t stepFlags, const std::u16string& folder, bool keep = false)
    {
        Add(new CInStepDir(stepFlags, folder, keep));
    }
    void RegKey(uint32_t stepFlags, HHostRegKey root, const std::u16string& key)
    {
        Add(new CInStepReg(stepFlags, root, key, u"", u"", 0, false));
    }
    void RegString(uint32_t stepFlags, HHostRegKey root, const std::u16string& key, const char16_t* name,
                   const std::u16string& text)
    {
        Add(new CInStepReg(stepFlags, root, key, name, text, 0, false));
    }
    void Shortcut(uint32_t stepFlags, const std::u16string& folder, const std::u16string& name,
                  const std::u16string& target, const char16_t* arguments)
    {
        Add(new CInStepShortcut(stepFlags, Join(folder, name + HOST_SHELL_LINK_EXTENSION), target, arguments,
                                false));
    }
    void UrlShortcut(uint32_t stepFlags, const std::u16string& folder, uint32_t nameText, uint32_t addressText)
    {
        Add(new CInStepShortcut(stepFlags, Join(folder, Wide(g_texts[nameText]) + HOST_SHELL_LINK_EXTENSION),
                                Wide(g_texts[addressText]), u"", true));
    }
    // Both scopes: all users, then the current user.
    void RegStringBoth(HHostRegKey machineRoot, const std::u16string& key, const char16_t* name,
                       const std::u16string& text)
    {
        // Both steps go into the list although one run uses only one of them: InRunSteps and
        // InUndoSteps skip the one whose scope was not chosen.
        RegString(IN_STEP_ALL_USERS, machineRoot, key, name, text);
        RegString(IN_STEP_CURRENT_USER, HOST_HKEY_CURRENT_USER, key, name, text);
    }

    void AddShellSteps(bool gameExplorer);
    void AddMediaCenterSteps();
    void AddMenuShortcuts();

    // A shell folder, created when missing while installing; empty when
    // it cannot be had (while uninstalling: when it is missing, so nothing
    // of ours can be in it).
    std::u16string ShellFolder(uint32_t csidl) const
    {
        char16_t folder[HOST_MAX_PATH];
        // Passing install_ as the create flag means that an uninstall does not make a folder
        // merely to look into it. The callers leave out the whole group of steps when the result
        // is empty.
        if (!HostShellGetFolderPathW(csidl, install_, folder))
            return u"";
        return folder;
    }

    List* list_;
    std::u16string path_;
    std::u16string folder_;
    bool install_;
};

void CStepBuilder::AddShellSteps(bool gameExplorer)
{
    static const struct {
        uint32_t csidl;
        uint32_t flags;
    } kTaskFolders[] = {
        {HOST_CSIDL_COMMON_APPDATA, IN_STEP_ALL_USERS | IN_STEP_OPTIONAL | IN_STEP_NOTIFY},
        {HOST_CSIDL_LOCAL_APPDATA, IN_STEP_CURRENT_USER | IN_STEP_OPTIONAL | IN_STEP_NOTIFY},
    };
    // One group of task folders for each scope. The rows are optional, so a failure here does not
    // end the installation. Each folder step comes before the shortcuts in it, so that undoing
    // deletes the shortcuts first and the folder after them.
    for (const auto& row : kTaskFolders) {
        const std::u16string base = ShellFolder(row.csidl);
        if (base.empty())
            continue;
        const std::u16string tasks = Join(base, u"Microsoft/Windows/GameExplorer/" + std::u16string(g_guidText));
        if (gameExplorer)
            Add(new CInStepGameExplorer(row.flags, path_));
        const std::u16string play = Join(tasks, u"PlayTasks/0");
        Dir(row.flags, play);
        Shortcut(row.flags, play, u"Play", path_, u"");
        const std::u16string support0 = Join(tasks, u"SupportTasks/0");
        Dir(row.flags, support0);
        UrlShortcut(row.flags, support0, IN_TEXT_WEB_SITE, IN_TEXT_WEB_ADDRESS);
        const std::u16string support1 = Join(tasks, u"SupportTasks/1");
        Dir(row.flags, support1);
        UrlShortcut(row.flags, support1, IN_TEXT_SUPPORT_SITE, IN_TEXT_SUPPORT_ADDRESS);
    }
    if (HostIsMediaCenter())
        AddMediaCenterSteps();
    if (!gameExplorer) {
        // The two scopes use different key prefixes here, so RegStringBoth, which writes one key
        // name under both roots, cannot be used. The values name the program and its folder.
        const std::u16string machineKey = kUpgradeKeyMachine + std::u16string(g_guidText);
        const std::u16string userKey = kUpgradeKeyUser + std::u16string(g_guidText);
        RegString(IN_STEP_ALL_USERS, HOST_HKEY_LOCAL_MACHINE, machineKey, u"GDFBinaryPath", path_);
        RegString(IN_STEP_ALL_USERS, HOST_HKEY_LOCAL_MACHINE, machineKey, u"GameInstallPath", folder_);
        RegString(IN_STEP_CURRENT_USER, HOST_HKEY_CURRENT_USER, userKey, u"GDFBinaryPath", path_);
        RegString(IN_STEP_CURRENT_USER, HOST_HKEY_CURRENT_USER, userKey, u"GameInstallPath", folder_);
    }
}

void CStepBuilder::AddMediaCenterSteps()
{
    // These steps exist for all users only: when the run has fallen back to the user's scope, they
    // are skipped.
    const uint32_t stepFlags = IN_STEP_ALL_USERS | IN_STEP_OPTIONAL;
    const bool beforeVista = OsMajor() < 6;
    const std::u16string root = ShellFolder(beforeVista ? HOST_CSIDL_COMMON_STARTMENU : HOST_CSIDL_COMMON_APPDATA);
    if (root.empty())
        return;
    const std::u16string base =
        Join(root, beforeVista ? u"Programs/Accessories/Media Center/Media Center Programs" : u"Media Center Programs");
    const std::u16string title = g_title;
    // The shortcut lies in the install folder, not beside the description. The description's Run
    // entry names it, so both are given the same string.
    const std::u16string shortcut = Join(folder_, title + HOST_SHELL_LINK_EXTENSION);
    Dir(stepFlags, base);
    Add(new CInStepShortcut(stepFlags, shortcut, path_, u"-mce", false));
    char description[4096];
    const uint32_t length = InFormatMediaCenterDescription(description, sizeof description, g_title, shortcut.c_str());
    // The description and the tile must share the folder and the title as base name, because the
    // description refers to its images as the title followed by ".jpg".
    Add(new CInStepFile(stepFlags, Join(base, title + u".mcl"), description, length));
    uint32_t tileSize = 0;
    const uint8_t* tile = InGetTileImage(&tileSize);
    Add(new CInStepFile(stepFlags, Join(base, title + u".jpg"), tile, tileSize));
}

void CStepBuilder::AddMenuShortcuts()
{
    static const struct {
        uint32_t csidl;
        uint32_t flags;
        bool menu;
    } kGroups[] = {
        {HOST_CSIDL_COMMON_PROGRAMS, IN_STEP_ALL_USERS | IN_STEP_OPTIONAL, true},
        {HOST_CSIDL_PROGRAMS, IN_STEP_CURRENT_USER | IN_STEP_OPTIONAL, true},
        {HOST_CSIDL_COMMON_DESKTOPDIRECTORY, IN_STEP_ALL_USERS | IN_STEP_OPTIONAL | IN_STEP_NOTIFY, false},
        {HOST_CSIDL_DESKTOPDIRECTORY, IN_STEP_CURRENT_USER | IN_STEP_OPTIONAL | IN_STEP_NOTIFY, false},
    };
    // On such a system the rows for the current user are left out, which leaves only the common
    // menu and desktop folders in the list.
    const bool narrow = HostIsWin9x();
    const std::u16string title = g_title;
    for (const auto& group : kGroups) {
        if (narrow && (group.flags & IN_STEP_CURRENT_USER) != 0)
            continue;
        std::u16string folder = ShellFolder(group.csidl);
        if (folder.empty())
            continue;
        // The menu entries get a folder of their own named after the title, while the desktop
        // entry goes straight onto the desktop and comes without the two web links.
        if (group.menu)
            folder = Join(folder, title);
        // keep is true, so undoing removes the shortcuts but not the folder. For the desktop rows
        // that folder is the desktop itself.
        Dir(group.flags, folder, true);
        Shortcut(group.flags, folder, title, path_, u"");
        if (group.menu) {
            UrlShortcut(group.flags, folder, IN_TEXT_WEB_SITE, IN_TEXT_WEB_ADDRESS);
            UrlShortcut(group.flags, folder, IN_TEXT_SUPPORT_SITE, IN_TEXT_SUPPORT_ADDRESS);
        }
    }
}

// ---- Running ------------------------------------------------------------------------------------------

// Whether a step is skipped for the scope word.
bool Skipped(uint32_t scope, const CInStep* step)
{
    // Scope 0 skips nothing, and a step without a scope flag is never skipped. With the all-users
    // bit set, for example, steps for the current user are passed over and the others run.
    return ((scope & IN_STEP_ALL_USERS) != 0 && (step->flags & IN_STEP_CURRENT_USER) != 0) ||
           ((scope & IN_STEP_CURRENT_USER) != 0 && (step->flags & IN_STEP_ALL_USERS) != 0);
}

// The root key of a scope.
HHostRegKey ScopeRoot(uint32_t scope)
{
    return scope == IN_SCOPE_CURRENT_USER ? HOST_HKEY_CURRENT_USER : HOST_HKEY_LOCAL_MACHINE;
}

// The "Path" value of a scope into out of n characters; its length (0: absent).
uint32_t ReadScopePath(uint32_t scope, uint32_t n, char16_t* out)
{
    HHostRegKey key = OsRegOpenKey(ScopeRoot(scope), g_productKey, HOST_KEY_READ);
    const uint32_t length = key != nullptr ? OsRegGetString(key, u"Path", n, out) : 0;
    OsRegCloseKey(key);
    // Makes out a valid empty text when the key or the value is missing, so callers may use it
    // without testing the length. It needs n to be at least 1.
    if (length == 0)
        out[0] = 0;
    return length;
}

// Reads "Path" from the user's scope, then the machine's; the scope where
// it was found, 0 when absent.
uint32_t ReadPath(uint32_t n, char16_t* out)
{
    // The user's scope comes first, so its path wins when both scopes have one.
    for (const uint32_t scope : {IN_SCOPE_CURRENT_USER, IN_SCOPE_ALL_USERS})
        if (ReadScopePath(scope, n, out) > 0)
            return scope;
    return 0;
}

// Does a one-off registry step for each scope where "Path" was found.
void WriteEachScope(const char16_t* name, const char16_t* text, uint32_t number, bool isNumber)
{
    for (const uint32_t scope : {IN_SCOPE_ALL_USERS, IN_SCOPE_CURRENT_USER}) {
        char16_t path[PATH_MAX_CHARS];
        // The path itself is not used: its presence shows that the client is registered in this
        // scope. Without the test, a scope that was never installed to would gain a product key.
        if (ReadScopePath(scope, PATH_MAX_CHARS, path) == 0)
            continue;
        // A step on the stack, in no list. Its destructor closes the key without undoing anything,
        // so the value stays.
        CInStepReg step(scope, ScopeRoot(scope), g_productKey, name, text != nullptr ? text : u"", number, isNumber);
        step.Do();
    }
}

// A JPEG tile made once: a dark square with a lighter band.
std::vector<uint8_t>& TileImage()
{
    static std::vector<uint8_t> image;
    // Returns the finished image on later calls. After a failed start or encoding the image is
    // empty, so the next call tries again.
    if (!image.empty() || !HostJpegStartup())
        return image;
    constexpr uint32_t kSide = 64;
    std::vector<uint8_t> pixels(kSide * kSide * 4, 0x20);
    // With a side of 64 the band covers rows 21 to 41, each 256 bytes long (64 pixels of 4 bytes).
    // All bytes of a pixel get the same value, so the tile is grey.
    for (uint32_t y = kSide / 3; y < 2 * kSide / 3; ++y)
        for (uint32_t x = 0; x < kSide * 4; ++x)
            pixels[y * kSide * 4 + x] = 0x90;
    struct Sink : IHostJpegStream {
        std::vector<uint8_t>* out;
        int32_t Write(const void* data, uint32_t bytes, uint32_t* written) override
        {
            const uint8_t* p = static_cast<const uint8_t*>(data);
            // The encoder may deliver the image in several pieces; each is appended to what came
            // before.
            out->insert(out->end(), p, p + bytes);
            if (written != nullptr)
                *written = bytes;
            return 0;
        }
    } sink;
    sink.out = &image;
    // A failed encoding may have written some bytes already. They are dropped so that an empty
    // image is the one sign of failure.
    if (!HostJpegEncodeBgrx(pixels.data(), kSide, kSide, kSide * 4, 85, &sink))
        image.clear();
    return image;
}

} // namespace

CInStep::CInStep(uint32_t stepFlags) : flags(stepFlags)
{
    // Prepares the link so that the step can be put into a list; InBuildSteps adds it afterwards
    // through CStepBuilder::Add.
    ListLinkInit(&link);
}

// Builds one list for both directions. With data it is meant for InRunSteps; with null data it is
// meant for InUndoSteps and also names extra files to delete. path is what gets registered and
// linked to, file is what gets written: they differ when the running program installs over itself,
// where file ends in ".tmp" and path does not.
void InBuildSteps(List* list, const char16_t* path, const char16_t* file, const void* data, uint32_t size)
{
    RequireInit();
    ED_ASSERT(list && path && file);
    CStepBuilder b(list, path, data != nullptr);
    const std::u16string product = g_productKey;
    const std::u16string title = g_title;
    // The folder comes first and the program second, both without a scope, so they are done
    // whichever scope is chosen. Being first, the folder is also undone last, when the files of
    // the later steps are already gone.
    b.Dir(0, b.folder_);
    b.Add(new CInStepExeFile(0, file, data, size));
    // These are the first steps with a scope, and their outcome settles the scope of the whole
    // run. They must stay ahead of the other scoped steps, and the all-users one ahead of the
    // other, or the machine scope would no longer be preferred.
    b.RegKey(IN_STEP_ALL_USERS, HOST_HKEY_LOCAL_MACHINE, kMakerKey);
    b.RegKey(IN_STEP_CURRENT_USER, HOST_HKEY_CURRENT_USER, kMakerKey);
    b.RegStringBoth(HOST_HKEY_LOCAL_MACHINE, product, u"Path", path);
    char16_t running[PATH_MAX_CHARS];
    if (!PathGetExePath(running, PATH_MAX_CHARS))
        running[0] = 0;
    // Records the program that runs the installation, which may lie elsewhere than path. When its
    // path cannot be had, an empty text is written.
    b.RegStringBoth(HOST_HKEY_LOCAL_MACHINE, product, u"Src", running);
    const bool gameExplorer = HasGameExplorer();
    b.AddShellSteps(gameExplorer);
    if (!gameExplorer)
        b.AddMenuShortcuts();
    const std::u16string uninstall = kUninstallKey + std::u16string(kProductName);
    b.RegKey(IN_STEP_ALL_USERS, HOST_HKEY_LOCAL_MACHINE, uninstall);
    b.RegKey(IN_STEP_CURRENT_USER, HOST_HKEY_CURRENT_USER, uninstall);
    b.RegStringBoth(HOST_HKEY_LOCAL_MACHINE, uninstall, u"DisplayName", title);
    // The quotes keep a path with spaces together as one argument: "/my games/Client.exe" is
    // stored in quotes, followed by -uninstall.
    b.RegStringBoth(HOST_HKEY_LOCAL_MACHINE, uninstall, u"UninstallString", u"\"" + std::u16string(path) + u"\" -uninstall");
    if (data == nullptr) {
        // Added after everything else, so these files are deleted first in an uninstall and no
        // longer stand in the install folder when its own step is undone.
        b.Add(new CInStepDeleteFiles(0, WithExtension(path, u".dat")));
        b.Add(new CInStepDeleteFiles(0, WithExtension(path, u".tmp")));
        for (const char16_t* name : kLogFiles)
            b.Add(new CInStepDeleteFiles(0, Join(b.folder_, name)));
    }
}

bool InRunSteps(List* list)
{
    // The scope starts undecided. If the all-users key can be made, scope becomes all users and
    // the current user's steps are skipped. If it fails, scope becomes current user, that step is
    // tried next, and the remaining all-users steps are skipped. If the user's key fails as well,
    // the scope is already set, the step is not optional, and the run rolls back.
    uint32_t scope = 0;
    CInStep* failed = nullptr;
    for (CInStep* step = ListHeadT<CInStep>(list); step != nullptr; step = ListNextT(list, step)) {
        if (Skipped(scope, step))
            continue;
        if (step->Do()) {
            scope |= step->flags & (IN_STEP_ALL_USERS | IN_STEP_CURRENT_USER);
            continue;
        }
        const uint32_t stepScope = step->flags & (IN_STEP_ALL_USERS | IN_STEP_CURRENT_USER);
        // The one chance to change scope: it needs a failing step with a scope while none has been
        // settled. It is tested before the optional flag, so even an optional step would switch
        // the scope here.
        if (scope == 0 && stepScope != 0) {
            scope = stepScope == IN_STEP_ALL_USERS ? IN_STEP_CURRENT_USER : IN_STEP_ALL_USERS;
            continue;
        }
        // An optional step that failed has cleared its own path or key, so a later roll-back
        // passes over it without harm.
        if ((step->flags & IN_STEP_OPTIONAL) != 0)
            continue;
        failed = step;
        break;
    }
    if (failed != nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "In: installation failed, rolling back");
        // Goes backwards from the failed step, so steps that were never reached are not undone.
        // The failed step itself is included, but it has forgotten its target and its Undo does
        // nothing.
        for (CInStep* step = failed; step != nullptr; step = ListPrevT(list, step))
            if (!Skipped(scope, step))
                step->Undo();
    }
    // The list is emptied on success as well as on failure, which also closes the registry
    // handles. After this, failed may point to a deleted step and is only compared with null.
    InDestroySteps(list);
    return failed == nullptr;
}

void InUndoSteps(List* list, uint32_t scope)
{
    // Undoes steps that this process never did, relying on the paths and keys given at
    // construction. Going from the tail removes contents before the folders and keys that hold
    // them.
    for (CInStep* step = ListTailT<CInStep>(list); step != nullptr; step = ListPrevT(list, step))
        if (!Skipped(scope, step))
            step->Undo();
    InDestroySteps(list);
}

void InDestroySteps(List* list)
{
    // Takes the head anew each time and unlinks it before the delete, so the list never refers to
    // a freed step. An empty list is left as it is.
    while (CInStep* step = ListHeadT<CInStep>(list)) {
        ListUnlink(list, step);
        delete step;
    }
}

// The title fills four places (Title, Name and the two image names) and the shortcut one, Run. The
// result is the text's length, which the caller uses as the size of the file.
uint32_t InFormatMediaCenterDescription(char* out, uint32_t n, const char16_t* title, const char16_t* shortcut)
{
    char t[kTextChars];
    char s[kTextChars];
    OsStrToAnsi(t, title, int32_t(sizeof t));
    OsStrToAnsi(s, shortcut, int32_t(sizeof s));
    return StrPrintf(out, n,
                     "<application\r\n"
                     "\tTitle = \"%s\"\r\n"
                     "\tID = \"\"\r\n"
                     "\tRun = \"%s\"\r\n"
                     "\tBGColor = \"RGB(0,0,0)\" \r\n"
                     "\tName = \"%s\"\r\n"
                     "\tCompanyName = \"Veyranth\"\r\n"
                     "\tStartImage = \"%s.jpg\" \r\n"
                     "\tThumbnailImage = \"%s.jpg\" \r\n"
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
                     "</application>\r\n",
                     t, s, t, t, t);
}

const char16_t* InGetProductKey()
{
    return g_productKey;
}

const char16_t* InGetGuidText()
{
    return g_guidText;
}

// ---- Public interface ------------------------------------------------------------------------------

void InCoreInit(const char* const* texts, const uint8_t* guid)
{
    // A second call would change texts and keys to which other code may already hold pointers, so
    // it is asserted.
    ED_ASSERT_MSG(!g_initialised, "InInit called twice");
    ED_ASSERT(texts && guid);
    for (uint32_t i = 0; i < IN_TEXT_COUNT; ++i) {
        ED_ASSERT(texts[i]);
        StrCopy(g_texts[i], texts[i], kTextChars);
    }
    OsStrFromAnsi(g_title, g_texts[IN_TEXT_TITLE], int32_t(kTextChars));
    std::memcpy(g_guid, guid, sizeof g_guid);
    // The first three fields are stored with their low byte first, so their bytes are turned
    // round, while the last eight are printed in order. Bytes 01 02 03 04 05 06 07 08 thus begin
    // the text as {04030201-0605-0807-.
    StrPrintfW(g_guidText, 40, u"{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid[3],
               guid[2], guid[1], guid[0], guid[5], guid[4], guid[7], guid[6], guid[8], guid[9], guid[10], guid[11],
               guid[12], guid[13], guid[14], guid[15]);
    StrPrintfW(g_productKey, 128, u"%s%s", kMakerKey, kProductName);
    g_initialised = true;
}

uint32_t InInstallClient(const void* data, uint32_t size, const char16_t* target, bool image)
{
    RequireInit();
    ED_ASSERT(data && target);
    // Downloaded code: checked before anything is written. The signed file
    // is installed whole, so its start checks it again.
    const char* refusal = nullptr;
    if (!OsPatchVerify(data, size, OS_SIGNED_PROGRAM, PathGetBuildNumber(), nullptr, &refusal)) {
        LogMsg(LOG_LEVEL_ERROR, "In: the client to install is refused (%s)", refusal);
        return 0;
    }
    char16_t running[PATH_MAX_CHARS];
    // When the running program's own path cannot be had, self is false and the target is written
    // directly.
    const bool self = PathGetExePath(running, PATH_MAX_CHARS) && StrCmpNIW(running, target) == 0;
    // Installing over the running "/g/Client.exe" writes "/g/Client.tmp" instead. Registry values
    // and shortcuts still name the target, because InBuildSteps gets both paths.
    const std::u16string file = self ? WithExtension(target, u".tmp") : std::u16string(target);
    List list;
    ListInit(&list);
    // data stays the caller's and is not copied, which works because InRunSteps writes it and
    // destroys the steps before returning.
    InBuildSteps(&list, target, file.c_str(), data, size);
    if (!InRunSteps(&list))
        return 0;
    // The steps wrote the signed program; it is checked again as it starts.
    if (!OsPatchRun(nullptr, 0, file.c_str(), image)) {
        LogMsgW(LOG_LEVEL_ERROR, u"In: unable to start %s", file.c_str());
        return 0;
    }
    return 1;
}

// Whether the registered path names the client's program, so that the
// uninstall may delete it and the files beside it: an absolute path without
// "." or ".." parts, of a file that is a signed client program. The registry is the user's to edit: a path to any other file
// must not make the uninstall delete it.
bool NamesTheClient(const char16_t* path)
{
    const std::u16string text(path);
    // Demands a leading separator, so an empty or relative path is refused, and so is one that
    // begins with a drive letter.
    if (text.empty() || (text[0] != u'/' && text[0] != u'\\'))
        return false;
    size_t start = 1;
    // The comparison includes the end of the text so that a trailing separator is caught: in "/g/"
    // the second pass starts at 3, equal to the size, finds an empty part and refuses. "/g//x"
    // fails on its empty part and "/g/../x" on the "..".
    while (start <= text.size()) {
        size_t end = text.find_first_of(u"/\\", start);
        if (end == std::u16string::npos)
            end = text.size();
        const std::u16string part = text.substr(start, end - start);
        if (part.empty() || part == u"." || part == u"..")
            return false;
        start = end + 1;
    }
    TArray<uint8_t> bytes;
    // The whole file is read and its signature checked, so a well-formed path alone is not enough.
    // A file that is missing or cannot be read gives false.
    return OsPatchReadFile(path, &bytes) &&
           OsPatchVerify(bytes.Data(), bytes.Count(), OS_SIGNED_PROGRAM, 0, nullptr, nullptr);
}

void InCoreUninstall()
{
    RequireInit();
    char16_t path[PATH_MAX_CHARS];
    // Must be read before the product keys are deleted below, since it is the only source of the
    // path and of the scope to undo.
    const uint32_t scope = ReadPath(PATH_MAX_CHARS, path);
    if (scope == 0)
        return;
    if (NamesTheClient(path)) {
        List list;
        ListInit(&list);
        InBuildSteps(&list, path, path, nullptr, 0);
        // The IN_SCOPE_ value is used as the scope word that is tested against the IN_STEP_ flags,
        // so the two sets of constants must keep the same bits.
        InUndoSteps(&list, scope);
    } else {
        LogMsgW(LOG_LEVEL_ERROR, u"In: the registered path %s does not name the client's program; no file is deleted", path);
    }
    // Deletes the product key in both scopes, also where the steps did not run. Values that no
    // install step covers, such as the territory and the chapters, are stored in this key too.
    OsRegDeleteKey(HOST_HKEY_LOCAL_MACHINE, g_productKey);
    OsRegDeleteKey(HOST_HKEY_CURRENT_USER, g_productKey);
    HostMessageBox(g_texts[IN_TEXT_UNINSTALLED], g_texts[IN_TEXT_TITLE], HOST_MB_OK);
}

void InGetInstallPath(uint32_t n, char16_t* out)
{
    InCoreReadInstallPath(n, out, nullptr);
}

void InCoreReadInstallPath(uint32_t n, char16_t* out, uint32_t* scope)
{
    RequireInit();
    ED_ASSERT(n > 0 && out);
    char16_t path[PATH_MAX_CHARS];
    const uint32_t found = ReadPath(PATH_MAX_CHARS, path);
    if (scope != nullptr)
        *scope = found;
    out[0] = 0;
    if (found != 0 && !PathGetFull(out, path, n))
        out[0] = 0;
}

void InCoreGetUserDir(char16_t* out, uint32_t n)
{
    RequireInit();
    ED_ASSERT(n > 0 && out);
    // Emptied first, so that each failure below can simply return.
    out[0] = 0;
    char16_t folder[PATH_MAX_CHARS];
    if (OsMajor() < 6) {
        if (PathGetExePath(folder, PATH_MAX_CHARS))
            StrCopyW(out, FolderOf(folder).c_str(), n);
        return;
    }
    if (!GetPersonalDir(folder, PATH_MAX_CHARS))
        return;
    // Only the name is formed here; the folder is not created.
    StrCopyW(out, Join(folder, g_title).c_str(), n);
}

int32_t InCoreGetTerritory()
{
    RequireInit();
    // The user's value hides the machine's. The first scope that has the value ends the search,
    // whatever the value is.
    for (HHostRegKey root : {HOST_HKEY_CURRENT_USER, HOST_HKEY_LOCAL_MACHINE}) {
        HHostRegKey key = OsRegOpenKey(root, g_productKey, HOST_KEY_READ);
        uint32_t value = 0;
        const uint32_t found = OsRegGetDword(key, u"Territory", &value);
        OsRegCloseKey(key);
        if (found)
            return int32_t(value);
    }
    return -1;
}

void InCoreSetTerritory(int32_t value)
{
    RequireInit();
    // Nothing is written when no scope has an install path, for instance when the client runs
    // without having been installed.
    WriteEachScope(u"Territory", nullptr, uint32_t(value), true);
}

void InGetDiscPath(char16_t* out, uint32_t n)
{
    RequireInit();
    ED_ASSERT(n > 0 && out);
    for (HHostRegKey root : {HOST_HKEY_CURRENT_USER, HOST_HKEY_LOCAL_MACHINE}) {
        HHostRegKey key = OsRegOpenKey(root, g_productKey, HOST_KEY_READ);
        const uint32_t length = OsRegGetString(key, u"CD", n, out);
        OsRegCloseKey(key);
        if (length > 0)
            return;
    }
    out[0] = 0;
}

void InSetChapter(uint32_t chapter)
{
    RequireInit();
    char16_t name[32];
    // Chapter 2 becomes a value named "Chapter 2" holding the text "1". Each chapter has a value
    // of its own, so recording one leaves the others as they were.
    StrPrintfW(name, 32, u"%s %d", u"Chapter", int(chapter));
    WriteEachScope(name, u"1", 0, false);
}

uint32_t InCoreVerifyGameAccess()
{
    RequireInit();
    // Access is granted wherever there is nothing to ask: before Vista, and below when no explorer
    // can be created.
    if (OsMajor() < 6)
        return 1;
    HHostGameExplorer explorer = HostGameExplorerCreate(nullptr);
    if (explorer == nullptr)
        return 1;
    char16_t running[PATH_MAX_CHARS];
    if (!PathGetExePath(running, PATH_MAX_CHARS))
        running[0] = 0;
    bool access = false;
    const uint32_t result = HostGameExplorerVerifyAccess(explorer, running, &access);
    HostGameExplorerRelease(explorer);
    // Both are required: the call must have succeeded and must have allowed the game. A failed
    // call therefore counts as a refusal, and the log shows the two values apart.
    if (result == HOST_S_OK && access)
        return 1;
    LogMsg(LOG_LEVEL_ERROR, "VerifyAccess failed or denied access with 0x%08x - %u", result, uint32_t(access));
    return 0;
}

const char* InGetText(uint32_t index)
{
    RequireInit();
    ED_ASSERT(index < IN_TEXT_COUNT);
    // Points into the module's own table, which does not change after InInit, so the caller may
    // keep the pointer and must not free it.
    return g_texts[index];
}

void InGetTextW(uint32_t index, uint32_t n, char16_t* out)
{
    ED_ASSERT(n > 0 && out);
    OsStrFromAnsi(out, InGetText(index), int32_t(n));
}

const char16_t* InGetTitle()
{
    RequireInit();
    return g_title;
}

void InSetDialogTexts(HHostDialog dialog, uint32_t count, const uint32_t* items, const uint32_t* texts)
{
    ED_ASSERT(dialog && items && texts);
    for (uint32_t i = 0; i < count; ++i) {
        // items and texts run in parallel and must both hold count entries: the item numbered
        // items[i] gets the install text with index texts[i].
        char16_t text[kTextChars];
        InGetTextW(texts[i], kTextChars, text);
        HostDialogSetItemText(dialog, items[i], text);
    }
}

const uint8_t* InGetTileImage(uint32_t* size)
{
    ED_ASSERT(size);
    // The bytes belong to a static vector that stays unchanged once the image is made, so the
    // pointer remains good. When the tile could not be made, the size is 0 and the pointer must
    // not be read.
    std::vector<uint8_t>& image = TileImage();
    *size = uint32_t(image.size());
    return image.data();
}
