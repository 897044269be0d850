// The install-location check of the client's start-up.
//
// A client that runs from the registered install path, or from a folder that
// holds the data archive, is installed. Any other copy asks the user what to
// do (the download service's install-location dialog). Patch copies (files
// with another extension than the program's) skip the check: they only hand
// over to the final copy.
//
// On this platform the program file has no extension; a file with ".exe"
// counts as the program file as well.
#include "Products/Kv/Shell/MainInst.h"

#include "Base/platform/OsPatch.h"
#include "Base/platform/OsPath.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Products/Kv/Content/Dn.h"
#include "Products/Kv/Shell/In.h"
#include "Products/Kv/Shell/Param.h"

namespace {

// The data archive's file name beside the executable.
constexpr const char16_t* kArchiveName = u"Kv.dat";

uint32_t g_installed = 0;

// True when the file at path is the program file itself (not a patch copy).
bool IsProgramFile(const char16_t* path)
{
    const char16_t* const extension = PathFindExtension(path);
    return extension[0] == 0 || StrCmpNIW(extension, u".exe") == 0;
}

// True when the data archive lies in the folder of the executable at path.
bool ArchiveBeside(const char16_t* exePath)
{
    char16_t drive[PATH_PART_CHARS];
    char16_t directory[PATH_PART_CHARS];
    PathSplit(exePath, drive, directory, nullptr, nullptr);
    char16_t archive[PATH_MAX_CHARS];
    PathJoinParts(archive, PATH_MAX_CHARS, drive, directory, kArchiveName, nullptr);
    return PathFileExists(archive);
}

// Acts on the install-location dialog's answer; the result of the check.
uint32_t FollowAnswer(uint32_t answer, const char16_t* registered)
{
    switch (answer) {
    case DN_INSTALL_START_INSTALLED: {
        if (!PathFileExists(registered))
            return 1;
        // The installed copy is downloaded code: it starts only as the
        // signed program the installer wrote.
        TArray<uint8_t> bytes;
        const char* refusal = "unreadable";
        if (!OsPatchReadFile(registered, &bytes) ||
            !OsPatchVerify(bytes.Data(), bytes.Count(), OS_SIGNED_PROGRAM, PathGetBuildNumber(), nullptr, &refusal)) {
            LogMsgW(LOG_LEVEL_ERROR, u"MainCheckInstall: the installed copy %s is refused, not started", registered);
            LogMsg(LOG_LEVEL_ERROR, "MainCheckInstall: %s", refusal);
            return 0;
        }
        if (!OsPatchLaunch(registered, ParamGetFlag(PARAM_IMAGE) != 0))
            LogMsgW(LOG_LEVEL_ERROR, u"MainCheckInstall: unable to start %s", registered);
        return 0;
    }
    case DN_INSTALL_RUN_HERE:
        g_installed = 0;
        return 1;
    case DN_INSTALL_UNINSTALL:
        InUninstall();
        return 0;
    case DN_INSTALL_QUIT:
        return 0;
    default:
        ED_FAIL("Invalid install-location answer");
    }
}

} // namespace

uint32_t MainCheckInstallAt(const char16_t* exePath)
{
    ED_ASSERT(exePath);
    char16_t registered[PATH_MAX_CHARS];
    InReadInstallPath(PATH_MAX_CHARS, registered, nullptr);
    if (!InVerifyGameAccess())
        return 0;
    if (registered[0] == 0 || !IsProgramFile(exePath))
        return 1;
    const uint32_t uninstall = ParamGetFlag(PARAM_UNINSTALL);
    if (!uninstall && (StrCmpNIW(exePath, registered) == 0 || ArchiveBeside(exePath))) {
        g_installed = 1;
        return 1;
    }
    return FollowAnswer(DnRunDialog(registered, uninstall, 0), registered);
}

uint32_t MainCheckInstall()
{
    char16_t exePath[PATH_MAX_CHARS];
    if (!PathGetExePath(exePath, PATH_MAX_CHARS)) {
        LogMsg(LOG_LEVEL_ERROR, "MainCheckInstall: the executable's path is unknown");
        return 1;
    }
    return MainCheckInstallAt(exePath);
}

uint32_t MainIsInstalled()
{
    return g_installed;
}

void MainInstReset()
{
    g_installed = 0;
}
