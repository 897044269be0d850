// The client's run: the client main on this thread, then the thread waits in
// the executive until the last event context has ended, then the exit
// sequence, which ends with the executive's shutdown. The run-time is ready
// before main: the static initialisers of the base libraries install the
// fault filter and prepare logging.
#include "Products/Kv/KvMain.h"

#include "Base/platform/ExeApi.h"
#include "Base/platform/ExeIo.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/EdDialog.h"
#include "Engine/Dx/DxIme.h"
#include "Engine/Model/MdlCluster.h"
#include "Host/HostMemory.h"
#include "Host/HostSignal.h"
#include "Products/Kv/Shell/ImeInput.h"
#include "Products/Kv/Shell/MainCli.h"
#include "Products/Kv/Windows/Controls/GmCtlSkCard.h"
#include "Products/Kv/Windows/Controls/GmCtlSkList.h"
#include "Products/Kv/Windows/Controls/GmCtlSkListContext.h"

namespace {
// The game window's input-method layer is the shell's.
const DxImeHooks kKvMainGameWindowIme{
    &ImeInitialize,      &ImeAttachWindow,    &ImeShutdown,
    &ImeSetFullscreen,   &ImeDisable,         &ImeEnable,
    &ImeCloseCandidates, &ImeSelectCandidate, &ImeSelectCandidatePage,
    &ImeCancelComposition, &ImeCompleteComposition,
};

// The ground cover binds the model layer's cluster loader weakly (the map's
// own tests and tools link without the model layer); nothing else in the
// program calls it, so this reference links it in. Without it a build that
// links the libraries file by file draws no ground cover.
__attribute__((used)) void (*const kKvMainClusterLoader)(uint32_t, const char16_t* const*, ModelClusterOutput*) =
    &ModelLoadClusters;

// The skill windows of the game view reach the skill list control by a weak
// reference (the game view's tests link without the window controls); this
// reference links it in.
__attribute__((used)) const FrProc kKvMainSkillList = &GmCtlSkListProc;
// The skill card likewise: the skill list and the skill dialogs reach it weakly.
__attribute__((used)) const FrProc kKvMainSkillCard = &GmCtlSkCardProc;
}   // namespace

// Built with the leak checker (the test build): on a desktop, SDL's video
// start opens a D-Bus connection whose library keeps one internal buffer to
// the end of the process; that is not the program's to free.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

int KvMain()
{
    // Before any thread allocates: large blocks get pages of their own, so
    // what loading frees goes back to the system (the idle client's
    // resident memory) instead of staying in the drawing thread's heap.
    HostHeapSetLowFragmentation();
    // A crash report is followed by the dialog that offers to mail it (only
    // the program shows it: tests keep the plain report-and-exit path).
    EdSetCrashDialogHook(EdCrashDialog);
    // SIGTERM and SIGINT close the game window as the desktop's close
    // button does: the client quits by its own path.
    HostCloseWindowsOnSignal();
    DxSetImeHooks(&kKvMainGameWindowIme);
    // The skill lists' group states live for the whole run.
    GmCtlSkListContextInit();
    MainRun();
    ExeIoRun();
    MainExit();
    GmCtlSkListContextFree();
    // The executive's exit-time shutdown, now rather than among the exit
    // handlers: the worker pool and the executive's threads are stopped and
    // have ended (their per-thread teardown included) before any static
    // object is destroyed, so no worker runs while the destructors free
    // what it might use. The handler registered for the exit then does
    // nothing.
    ExeNotifyProc();
    return MainExitCode();
}
