// The download manager. State, all of it touched from the main thread only:
// - enabled and suspended flags, the mode (batching while it is not 0);
// - the pending batch: BaseIds and the flags of the calls that filled it;
// - two kept-request lists, foreground and background; a kept request owns a
//   copy of its BaseIds and holds the fetch client's request id, or
//   DN_REQUEST_NONE while it is not issued (suspended);
// - the activity flag: set by every issued request, cleared by the poll that
//   finds every file settled;
// - two callback arrays sorted by address, without duplicates: settled (run
//   when every file is settled) and done (run when the fetch client is done).
#include "Products/Kv/Content/DnApi.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/List.h"
#include "Base/platform/OsGuard.h"
#include "Base/platform/OsPatch.h"
#include "Base/rtl/Prop.h"
#include "Products/Kv/Content/DnArchive.h"
#include "Products/Kv/Content/DnError.h"
#include "Products/Kv/Content/DnSplash.h"
#include "Products/Kv/Content/DnTrack.h"
#include "Products/Kv/Text/ConstTxtEmb.h"
#include "Products/Kv/Text/ConstManifest.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace {

constexpr uint32_t kListFlags = DN_REQUEST_FOREGROUND | DN_REQUEST_BACKGROUND;

struct KeptRequest {
    ListNode link;
    uint32_t flags = 0;
    uint32_t id = DN_REQUEST_NONE;
    TArray<uint32_t> baseIds {64};
};

struct KeptList {
    List list;
    KeptList() { ListInitAt(&list, offsetof(KeptRequest, link)); }
    ~KeptList() { Free(); }
    void Free()
    {
        while (auto* r = static_cast<KeptRequest*>(ListHead(&list))) {
            ListUnlink(&list, r);
            delete r;
        }
    }
};

struct ManagerState {
    uint32_t suspended = 0;
    uint32_t mode = 0;
    uint32_t busy = 0;
    TArray<uint32_t> batch {64};
    uint32_t batchFlags = 0;
    KeptList foreground;
    KeptList background;
    TArray<DnCallback> settledCallbacks;
    TArray<DnCallback> doneCallbacks;
};

// The enabled flag is read by the tracker and the start-up from other
// threads than the one that changes it.
std::atomic<uint32_t> g_enabled {1};

ManagerState& M()
{
    static ManagerState state;
    return state;
}

constexpr DnFetchCalls kRealFetch = {FcApiRequestFiles, FcApiCancel,     FcApiGetRequestStatus,
                                     FcApiGetProgress,  FcApiSetMode,    FcApiProcess,
                                     FcApiGetRoot,      FcApiRequestRoot, FcApiInitialize,
                                     FcApiShutdown,     FcApiGetFailure};
const DnFetchCalls* g_fetch = &kRealFetch;

void FreeLists()
{
    M().foreground.Free();
    M().background.Free();
}

// The list a request with these flags is kept in, or null.
KeptList* ListOf(uint32_t flags)
{
    if (flags & DN_REQUEST_BACKGROUND)
        return &M().background;
    if (flags & DN_REQUEST_FOREGROUND)
        return &M().foreground;
    return nullptr;
}

void Keep(uint32_t flags, uint32_t id, const uint32_t* baseIds, uint32_t count)
{
    KeptList* const kept = ListOf(flags);
    if (kept == nullptr)
        return;
    auto* r = new KeptRequest;
    ListLinkInitAt(r, offsetof(KeptRequest, link));
    r->flags = flags;
    r->id = id;
    r->baseIds.Append(baseIds, count);
    ListLink(&kept->list, r, LIST_LINK_BEFORE, nullptr);
}

// Cancels the kept requests of a list that are still running.
void CancelRunning(KeptList& kept)
{
    for (auto* r = static_cast<KeptRequest*>(ListHead(&kept.list)); r != nullptr;
         r = static_cast<KeptRequest*>(ListNext(&kept.list, r))) {
        if (r->id != DN_REQUEST_NONE && g_fetch->getRequestStatus(r->id) < FC_STATUS_DONE)
            g_fetch->cancel(r->id);
    }
}

void CancelBackground()
{
    CancelRunning(M().background);
    M().background.Free();
}

// Suspending: running requests are cancelled and wait unissued; finished
// ones are forgotten; unissued ones stay.
void Hold(KeptList& kept)
{
    auto* r = static_cast<KeptRequest*>(ListHead(&kept.list));
    while (r != nullptr) {
        auto* const next = static_cast<KeptRequest*>(ListNext(&kept.list, r));
        if (r->id != DN_REQUEST_NONE) {
            if (g_fetch->getRequestStatus(r->id) < FC_STATUS_DONE) {
                g_fetch->cancel(r->id);
                r->id = DN_REQUEST_NONE;
            } else {
                ListUnlink(&kept.list, r);
                delete r;
            }
        }
        r = next;
    }
}

void Reissue(KeptList& kept)
{
    for (auto* r = static_cast<KeptRequest*>(ListHead(&kept.list)); r != nullptr;
         r = static_cast<KeptRequest*>(ListNext(&kept.list, r)))
        r->id = DnRequest(r->baseIds.Count(), r->baseIds.Data(), r->flags);
}

uint32_t FindCallback(const TArray<DnCallback>& array, DnCallback fn, bool* found)
{
    const auto key = reinterpret_cast<uintptr_t>(fn);
    uint32_t lo = 0, hi = array.Count();
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (reinterpret_cast<uintptr_t>(array[mid]) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < array.Count() && array[lo] == fn;
    return lo;
}

void InsertCallback(TArray<DnCallback>& array, DnCallback fn)
{
    bool found = false;
    const uint32_t at = FindCallback(array, fn, &found);
    if (found)
        return;
    const uint32_t count = array.Count();
    array.Grow(count + 1, count + 1);
    array.MoveRange(at + 1, at, count - at);
    array[at] = fn;
}

bool RemoveCallback(TArray<DnCallback>& array, DnCallback fn)
{
    bool found = false;
    const uint32_t at = FindCallback(array, fn, &found);
    if (!found)
        return false;
    array.MoveRange(at, at + 1, array.Count() - at - 1);
    array.Shrink(array.Count() - 1);
    return true;
}

// Runs the callbacks registered now, from the last array entry to the
// first, each taken out of the array before it is called: a callback may
// register again (it then waits for the next completion), and one removed
// by an earlier callback does not run.
void RunCallbacks(TArray<DnCallback>& array)
{
    const TArray<DnCallback> now = array;
    for (uint32_t i = now.Count(); i-- > 0;) {
        if (RemoveCallback(array, now[i]))
            now[i]();
    }
}

// The completion rules of a progress poll.
uint32_t Complete(uint32_t status, const FcProgress& progress)
{
    if (progress.settled != progress.created)
        return progress.settled;
    ManagerState& m = M();
    m.busy = 0;
    RunCallbacks(m.settledCallbacks);
    if (status == FC_STATUS_DONE) {
        if (!m.suspended)
            FreeLists();
        RunCallbacks(m.doneCallbacks);
    }
    return 0;
}

// The first half of a progress poll: flush, the fetch client's work, its
// counters.
uint32_t Poll(FcProgress* progress)
{
    DnFlush();
    if (g_enabled)
        g_fetch->process();
    *progress = FcProgress {};
    return g_fetch->getProgress(progress);
}

uint32_t FetchFlags(uint32_t flags)
{
    uint32_t fetch = 1;
    if (flags & DN_REQUEST_HIGH)
        fetch = 2;
    else if (flags & DN_REQUEST_LOW)
        fetch = 0;
    if (flags & DN_REQUEST_NO_EXPANSION)
        fetch |= FC_REQUEST_NO_EXPANSION;
    if (flags & DN_REQUEST_ALL_RECORDS)
        fetch |= FC_REQUEST_ALL_RECORDS;
    return fetch;
}

void RequestManifest(uint32_t list, uint32_t flags)
{
    uint32_t count = 0;
    const uint32_t* ids = ConstGetManifest(list, &count);
    DnRequestFiles(count, ids, flags);
}

} // namespace

const DnFetchCalls& DnFetch()
{
    return *g_fetch;
}

void DnEnable(uint32_t flag)
{
    g_enabled = flag ? 1u : 0u;
    if (!flag) {
        FreeLists();
        // A batch left pending could never be issued by a disabled manager.
        M().batch.Shrink(0);
        M().batchFlags = 0;
    }
}

uint32_t DnIsEnabled()
{
    return g_enabled;
}

// ---- Start and stop ------------------------------------------------------------------------------

namespace {

// Embedded text 11: the program is already running.
constexpr uint32_t kTextAlreadyRunning = 11;
// Whether DnStart started the fetch client (DnShutdown stops only that).
bool g_fetchStarted = false;

} // namespace

uint32_t DnOpen()
{
    ED_ASSERT(PropGetContext() == nullptr);
    if (OsPatchFinish() != 0) {
        int notConfirmed = 0;
        if (OsSingleInstance(OS_CLIENT_TITLE, &notConfirmed) == 0)
            return DnArchiveOpen(1);
        if (notConfirmed != 0)
            DnErrorShow(ConstGetTxtEmb(kTextAlreadyRunning));
    }
    // Every refusal takes its reference too, so that DnShutdown's close
    // stays balanced.
    DnArchiveOpen(0);
    return 0;
}

uint32_t DnStart(uint32_t notInstalled, uint32_t imageSwitch, uint32_t update, const void* image, uint32_t fqdn)
{
    ED_ASSERT(PropGetContext() != nullptr && PropIsInteractive());
    if (!g_enabled)
        return 1;
    DnFetch().initialize(DnArchiveGetFile(), fqdn);
    g_fetchStarted = true;
    DnSetMode(0);
    return DnUpdateRun(notInstalled, imageSwitch, update, image) != 0 ? 1 : 0;
}

uint32_t DnStartFailure()
{
    return DnUpdateFailure();
}

void DnCloseSplash()
{
    DnSplashClose();
}

uint32_t DnRunDialog(const char16_t* path, uint32_t noRunChoice, uint32_t cafe)
{
    return DnSplashAskInstalled(path, noRunChoice, cafe);
}

void DnShutdown()
{
    ED_ASSERT(PropGetContext() == nullptr);
    DnSplashClose();
    if (g_fetchStarted) {
        DnFetch().shutdown();
        g_fetchStarted = false;
    }
    DnArchiveClose();
    FreeLists();
}

void DnFreeRequests()
{
    FreeLists();
}

void DnRequestFiles(uint32_t count, const uint32_t* baseIds, uint32_t flags)
{
    if (count == 0 || !g_enabled)
        return;
    ManagerState& m = M();
    const bool batching = m.mode != 0;
    if (!m.batch.Empty() && (!batching || m.batchFlags != flags))
        DnFlush();
    if (batching) {
        m.batch.Append(baseIds, count);
        m.batchFlags = flags;
        return;
    }
    Keep(flags, DnRequest(count, baseIds, flags), baseIds, count);
    if (flags & DN_REQUEST_RELEASE_HOLD)
        DnTrackReleaseHold();
}

uint32_t DnRequest(uint32_t count, const uint32_t* baseIds, uint32_t flags)
{
    ED_ASSERT(count > 0);
    ED_ASSERT(g_enabled);
    ED_ASSERT(!(flags & DN_REQUEST_LOW) || (flags & kListFlags) != 0);
    ED_ASSERT(!(flags & DN_REQUEST_LOW) || !DnTrackIsRestricted());
    if (M().suspended && (flags & kListFlags) != 0)
        return DN_REQUEST_NONE;
    const uint32_t id = g_fetch->requestFiles(baseIds, count, FetchFlags(flags));
    M().busy = 1;
    return id;
}

uint32_t DnFlush()
{
    ManagerState& m = M();
    if (m.batch.Empty())
        return DN_REQUEST_NONE;
    const uint32_t flags = m.batchFlags;
    TArray<uint32_t> ids;
    ids.Append(m.batch.Data(), m.batch.Count());
    m.batch.Shrink(0);
    m.batchFlags = 0;
    const uint32_t id = DnRequest(ids.Count(), ids.Data(), flags);
    Keep(flags, id, ids.Data(), ids.Count());
    if (flags & DN_REQUEST_RELEASE_HOLD)
        DnTrackReleaseHold();
    return id;
}

void DnCancelAll()
{
    DnFlush();
    CancelRunning(M().foreground);
    CancelRunning(M().background);
    FreeLists();
}

void DnCancelBackground()
{
    DnFlush();
    CancelBackground();
}

void DnRequestManifest()
{
    CancelBackground();
    RequestManifest(1, 0);
}

void DnRequestGameManifests()
{
    CancelBackground();
    RequestManifest(1, DN_REQUEST_BACKGROUND);
    RequestManifest(2, DN_REQUEST_BACKGROUND | DN_REQUEST_LOW);
}

void DnSuspend(uint32_t flag)
{
    ManagerState& m = M();
    m.suspended = flag ? 1u : 0u;
    if (m.suspended) {
        Hold(m.foreground);
        Hold(m.background);
    } else {
        Reissue(m.foreground);
        Reissue(m.background);
    }
}

void DnSetMode(uint32_t mode)
{
    ED_ASSERT(mode <= 4);
    DnFlush();
    M().mode = mode;
    uint32_t word = 1;
    if (mode == 1 || mode == 2)
        word = FC_MODE_DEFER | 2;
    else if (mode == 4)
        word = FC_MODE_INTERACTIVE | FC_MODE_DEFER | 2;
    g_fetch->setMode(word);
}

uint32_t DnProcess()
{
    ED_ASSERT(PropGetContext() != nullptr && PropIsInteractive());
    DnFlush();
    // A disabled manager never started the fetch client, whose work must
    // run on the context that started it.
    return g_enabled ? g_fetch->process() : 0;
}

void DnProcessArchive()
{
    if (g_enabled)
        g_fetch->process();
}

uint32_t DnIsBusy()
{
    return M().busy;
}

void DnAddCallback(DnCallback fn, uint32_t done)
{
    ED_ASSERT(fn != nullptr);
    DnFlush();
    ManagerState& m = M();
    if (!m.busy) {
        fn();
        return;
    }
    InsertCallback(done ? m.doneCallbacks : m.settledCallbacks, fn);
}

void DnRemoveCallback(DnCallback fn)
{
    DnFlush();
    RemoveCallback(M().settledCallbacks, fn);
    RemoveCallback(M().doneCallbacks, fn);
}

uint32_t DnGetProgress(uint32_t* bytes)
{
    ED_ASSERT(bytes != nullptr);
    FcProgress progress;
    const uint32_t status = Poll(&progress);
    DnTrackGetBytes(status, &progress, bytes);
    return Complete(status, progress);
}

uint32_t DnGetProgressEx(uint32_t* key, uint32_t* percent, uint32_t* phase, uint32_t* bytes, uint32_t* rate,
                         int32_t* remaining)
{
    FcProgress progress;
    const uint32_t status = Poll(&progress);
    DnTrackGetStatus(status, &progress, key, percent, nullptr, phase, bytes, rate, remaining);
    return Complete(status, progress);
}

void DnStartTracking(uint32_t hold, uint32_t restrict)
{
    DnFlush();
    DnTrackStart(hold, restrict);
}

void DnStopTracking()
{
    DnTrackStop();
}

uint32_t DnIsTrackingRestricted()
{
    return DnTrackIsRestricted();
}

uint32_t DnTrackGetPending()
{
    if (!g_enabled) return 0;
    FcProgress progress {};
    g_fetch->getProgress(&progress);
    return progress.size > progress.received ? progress.size - progress.received : 0;
}

// ---- Tests ---------------------------------------------------------------------------------------

void DnApiTestSetFetch(const DnFetchCalls* calls)
{
    g_fetch = calls != nullptr ? calls : &kRealFetch;
}

void DnApiTestReset()
{
    g_fetchStarted = false;
    ManagerState& m = M();
    FreeLists();
    m.batch.Free();
    m.batchFlags = 0;
    m.settledCallbacks.Free();
    m.doneCallbacks.Free();
    m.suspended = 0;
    m.mode = 0;
    m.busy = 0;
    g_enabled = 1;
}

uint32_t DnApiTestGetKept(uint32_t list, DnApiTestKept* out, uint32_t max)
{
    KeptList& kept = list ? M().background : M().foreground;
    uint32_t n = 0;
    for (auto* r = static_cast<KeptRequest*>(ListHead(&kept.list)); r != nullptr;
         r = static_cast<KeptRequest*>(ListNext(&kept.list, r)), ++n) {
        if (n < max)
            out[n] = {r->id, r->flags, r->baseIds.Count(), r->baseIds.Count() ? r->baseIds[0] : 0};
    }
    return n;
}

uint32_t DnApiTestPending(uint32_t* flags)
{
    if (flags != nullptr)
        *flags = M().batchFlags;
    return M().batch.Count();
}

uint32_t DnApiTestCallbacks(uint32_t done)
{
    return done ? M().doneCallbacks.Count() : M().settledCallbacks.Count();
}
