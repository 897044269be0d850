// The service identity, the mode table and its accessors, tasks on the
// worker threads, and the shutdown-time check.
//
// The identity is written by initialisation and start-up, before the timer
// thread runs, and only read afterwards. The values that change while the
// service runs (program number, stopping flag, step, sequence start, check
// flag, time-out) are atomics, as any thread may read them.
#include "Services/StsLib/StsMain.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Collections/Array.h"
#include "Core/Platform/Common/Path.h"
#include "Core/Platform/Windows/Common/WinIPv6.h"
#include "Core/Platform/Windows/Exe/Error/ExeError.h"
#include "Core/Platform/Windows/Exe/ExeThreadPool.h"
#include "Core/Platform/Windows/Exe/ExeTime.h"
#include "Host/HostProcess.h"

#include <atomic>

namespace {

constexpr uint32_t kPathChars = 1024;

uint32_t s_appMode = APPMODE_UNINITIALIZED;
uintptr_t s_stackIndex = 0;
char16_t s_appName[STS_APP_NAME_CHARS + 1] = {};
uint32_t s_appIndex = 0;
uint32_t s_epoch = 0;
uint32_t s_processId = 0;
char16_t s_productName[STS_APP_PRODUCT_NAME_CHARS + 1] = {};
TFArray<NetAddress> s_addresses;
uint32_t s_portNumber = 0;
uint32_t s_folderNumber = 0;
const uint32_t s_reserved = 0;
TFArray<IStsAppModule*> s_modules;
// Runs parallel to s_modules: entry i holds 1 once module i is marked done, else 0, so both arrays
// must keep the same count.
TFArray<uint8_t> s_modulesDone;

std::atomic<uint32_t> s_program{0};
std::atomic<uint32_t> s_stopping{0};
std::atomic<uint32_t> s_step{STS_APP_STEP_NONE};
std::atomic<uint32_t> s_sequenceBegun{0};
// Millisecond clock value, meaningful only once s_sequenceBegun is 1; 0 here is an ordinary clock
// value, not a mark for "not started".
std::atomic<uint32_t> s_sequenceStart{0};
std::atomic<uint32_t> s_checkDone{0};
std::atomic<uint32_t> s_shutdownTimeout{STS_APP_SHUTDOWN_TIMEOUT_MS};

// The machine's first IPv4 address, else its first address; 127.0.0.1 when
// it reports none, so that a machine without a network still starts.
void StoreOwnAddress()
{
    TFArray<NetAddress> local;
    AddressListLocal(&local);
    NetAddress chosen;
    if (local.Count() == 0) {
        AddressFromIPv4(0x7F000001, 0, &chosen);
    } else {
        // The first entry stands as the fallback; the loop replaces it with the first IPv4 address
        // and stops there, so the reported order decides between several.
        chosen = local[0];
        for (uint32_t i = 0; i < local.Count(); ++i) {
            if (AddressIsIPv4(local[i])) {
                chosen = local[i];
                break;
            }
        }
    }
    // Adds rather than replaces: after a second call StsAppGetAddress would still return the first
    // address stored.
    s_addresses.Add(chosen);
}

// The executable's file name without folder and extension.
void StoreProductName(const char16_t* modulePath)
{
    char16_t path[kPathChars];
    // Both steps work on the same buffer: "C:\Srv\12\App.exe" becomes "C:\Srv\12\App", then "App".
    CorePathRemoveExtension(path, modulePath, kPathChars);
    CorePathGetFileName(path, path, kPathChars);
    StrCopyW(s_productName, path, STS_APP_PRODUCT_NAME_CHARS + 1);
}

// The last folder name of the executable's path read as a decimal number
// (0 when it is not one).
void StoreFolderNumber(const char16_t* modulePath)
{
    char16_t folder[kPathChars];
    CorePathGetFolder(folder, modulePath, kPathChars);
    size_t length = StrLenW(folder);
    // A separator left at the end would make the last path component empty and lose the number.
    // With "C:\Srv\12\App.exe" the folder is cut to "C:\Srv\12", whose last name "12" gives 12.
    while (length > 0 && (folder[length - 1] == u'/' || folder[length - 1] == u'\\'))
        folder[--length] = 0;
    s_folderNumber = StrToUIntW(CorePathFindFileName(folder), nullptr, 10);
}

// Adapts the pool's plain callback to the interface. The cast is valid because StsAppRunTask
// queues an IStsTaskNotify pointer; the task is not touched after OnTask, which lets it delete
// itself there.
void RunTask(void* param)
{
    static_cast<IStsTaskNotify*>(param)->OnTask();
}

} // namespace

// ---- Identity ---------------------------------------------------------------------

void StsAppInitialize(uintptr_t stackIndex, const char16_t* appName, uint32_t appIndex, uint32_t mode,
                      uint32_t moduleCount, IStsAppModule* const* modules)
{
    // The mode itself is the "already initialised" mark, so a call that passes mode 0 leaves the
    // identity open to another call.
    CORE_ASSERT(s_appMode == APPMODE_UNINITIALIZED);
    CORE_ASSERT(modules || !moduleCount);
    s_stackIndex = stackIndex;
    StrCopyW(s_appName, appName != nullptr ? appName : u"", STS_APP_NAME_CHARS + 1);
    s_appMode = mode;
    s_appIndex = appIndex;
    s_modules.Clear();
    // Only the pointers are copied, so the modules must outlive their use through StsAppGetModule;
    // the caller's array may go.
    s_modules.Add(modules, moduleCount);
    s_modulesDone.SetCount(moduleCount);
    // Sets each flag explicitly, so nothing depends on what SetCount leaves in the elements.
    StsAppClearModulesDone();
}

// Must follow StsAppInitialize, since the folder number depends on the mode set there.
void StsAppStartIdentity()
{
    s_processId = HostGetCurrentProcessId();
    // An epoch already set is kept, so a repeated call does not move it.
    if (s_epoch == 0)
        s_epoch = static_cast<uint32_t>(CoreTimeFileTimeToSeconds(CoreTimeGetFileTime()));
    StoreOwnAddress();
    char16_t modulePath[kPathChars];
    CorePathGetModulePath(kPathChars, modulePath);
    StoreProductName(modulePath);
    if ((StsAppGetModeFlags(s_appMode) & STS_APP_WITH_FOLDER_NUMBER) != 0)
        StoreFolderNumber(modulePath);
}

// The console mode (5) and the uninitialised mode (0) take the default branch, so before
// initialisation every StsAppWith... query answers false.
uint32_t StsAppGetModeFlags(uint32_t mode)
{
    switch (mode) {
    case 2:
    case 4:
        return STS_APP_WITH_CONFIG_FILES | STS_APP_WITH_LISTENERS | STS_APP_WITH_PORTS;
    case 3:
        return STS_APP_WITH_CONFIG_FILES | STS_APP_WITH_LISTENERS | STS_APP_WITH_PORTS | STS_APP_WITH_FOLDER_NUMBER;
    case 6:
        return STS_APP_WITH_CONFIG_FILES | STS_APP_WITH_LISTENERS;
    default:
        return 0;
    }
}

uint32_t StsAppGetMode()
{
    return s_appMode;
}

bool StsAppWithConfigFiles()
{
    return (StsAppGetModeFlags(s_appMode) & STS_APP_WITH_CONFIG_FILES) != 0;
}

bool StsAppWithListeners()
{
    return (StsAppGetModeFlags(s_appMode) & STS_APP_WITH_LISTENERS) != 0;
}

bool StsAppWithPorts()
{
    return (StsAppGetModeFlags(s_appMode) & STS_APP_WITH_PORTS) != 0;
}

const char16_t* StsAppGetName()
{
    return s_appName;
}

const char16_t* StsAppGetProductName()
{
    CORE_ASSERT(s_productName[0]);
    return s_productName;
}

uint32_t StsAppGetProcessId()
{
    CORE_ASSERT(s_processId);
    return s_processId;
}

uint32_t StsAppGetEpoch()
{
    // Checks the process id because StsAppStartIdentity sets it just before the epoch; it stands
    // for "start-up has run".
    CORE_ASSERT(s_processId);
    return s_epoch;
}

uint32_t StsAppGetAppIndex()
{
    CORE_ASSERT(s_appIndex);
    return s_appIndex;
}

uintptr_t StsAppGetStackIndex()
{
    CORE_ASSERT(s_stackIndex);
    return s_stackIndex;
}

void StsAppGetAddress(NetAddress* address)
{
    CORE_ASSERT(address);
    CORE_ASSERT(s_addresses.Count());
    *address = s_addresses[0];
}

uint32_t StsAppGetPortNumber()
{
    CORE_ASSERT(s_portNumber || !StsAppWithPorts());
    return s_portNumber;
}

uint32_t StsAppGetFolderNumber()
{
    return s_folderNumber;
}

uint32_t StsAppGetReserved()
{
    return s_reserved;
}

uint32_t StsGetBuild()
{
    return STS_BUILD;
}

uint32_t StsGetProgram()
{
    // Loaded once, so the test and the result use the same value even if another thread stores 0
    // in between.
    const uint32_t program = s_program.load();
    return program != 0 ? program : StsGetDefaultProgram();
}

void StsSetProgram(uint32_t program)
{
    s_program.store(program);
}

uint32_t StsGetDefaultProgram()
{
    return STS_DEFAULT_PROGRAM;
}

// ---- Modules -------------------------------------------------------------------------

uint32_t StsAppGetModuleCount()
{
    return s_modules.Count();
}

IStsAppModule* StsAppGetModule(uint32_t index)
{
    return s_modules[index];
}

bool StsAppIsModuleDone(uint32_t index)
{
    return s_modulesDone[index] != 0;
}

void StsAppSetModuleDone(uint32_t index)
{
    s_modulesDone[index] = 1;
}

void StsAppClearModulesDone()
{
    for (uint32_t i = 0; i < s_modulesDone.Count(); ++i)
        s_modulesDone[i] = 0;
}

// ---- Tasks ------------------------------------------------------------------------------

void StsAppRunTask(IStsTaskNotify* task)
{
    // The pool gets the bare pointer, so the task must stay alive until its OnTask has run.
    CORE_ASSERT(task);
    ThreadPoolQueueCompute(&RunTask, task);
}

// ---- Stopping and the shutdown watchdog ------------------------------------------

void StsAppSetStopping()
{
    // Nothing here sets the flag back to 0: once stopping, the process stays so.
    s_stopping.store(1);
}

bool StsAppIsStopping()
{
    return s_stopping.load() != 0;
}

void StsAppSetStep(uint32_t step)
{
    s_step.store(step);
}

uint32_t StsAppGetStep()
{
    return s_step.load();
}

const char* StsAppGetStepName(uint32_t step)
{
    switch (step) {
    case STS_APP_STEP_INITIALIZE:
        return "MainInitializeApp";
    case STS_APP_STEP_BEGIN_STOP:
        return "MainStartCleanup";
    case STS_APP_STEP_CLIENT_CLEANUP:
        return "ClientStartCleanup";
    case STS_APP_STEP_CLIENT_WAIT:
        return "ClientQueryDestroy";
    case STS_APP_STEP_SERVER_CLEANUP:
        return "ServerStartCleanup";
    case STS_APP_STEP_SERVER_WAIT:
        return "ServerQueryDestroy";
    case STS_APP_STEP_COMPLETE:
        return "MainCompleteDestroy";
    default:
        return "Unknown";
    }
}

void StsAppBeginSequence()
{
    // The time is stored before the flag, so a thread that sees the first sequence begun also sees
    // its start; the other order could measure from 0 and report a false time-out.
    s_sequenceStart.store(CoreTimeGetMs());
    s_sequenceBegun.store(1);
}

void StsAppResetShutdownCheck()
{
    s_checkDone.store(0);
}

void StsAppShutdownCheck(uint32_t graceMs)
{
    // The exchange lets one caller through per reset, even when several threads arrive together.
    // The run counts as used even if the next test returns early.
    if (s_checkDone.exchange(1) != 0)
        return;
    const uint32_t timeout = s_shutdownTimeout.load();
    if (timeout == 0 || s_sequenceBegun.load() == 0)
        return;
    // Unsigned subtraction survives a wrap of the clock: start 0xFFFFFF00 and now 0x00000100 give
    // 0x200, 512 ms.
    const uint32_t elapsed = CoreTimeGetMs() - s_sequenceStart.load();
    // Added in 64 bits, as a large time-out plus grace could wrap in 32 and fire at once. With
    // 120000 and no grace, 120000 ms still passes and 120001 is fatal.
    if (static_cast<uint64_t>(elapsed) > static_cast<uint64_t>(timeout) + graceMs) {
        CoreFatalFormat(__FILE_NAME__, __LINE__, "Shutdown timeout (%s), after %u.%03us",
                        StsAppGetStepName(s_step.load()), elapsed / 1000, elapsed % 1000);
    }
}

// Shares the once-per-reset flag with direct calls of StsAppShutdownCheck, so whichever comes
// first decides with its own grace. While not stopping it leaves the flag alone.
void StsAppCheckShutdownTimeout()
{
    if (StsAppIsStopping())
        StsAppShutdownCheck(0);
}

void StsAppSetShutdownTimeout(uint32_t timeoutMs)
{
    // Takes effect at the next check, also for a sequence already under way.
    s_shutdownTimeout.store(timeoutMs);
}

uint32_t StsAppGetShutdownTimeout()
{
    return s_shutdownTimeout.load();
}
