// FcApi: the file fetch client.
//
// Invariants, all under the fetch-client lock:
// - An entry (one per FileId being fetched) is referenced by every request
//   that lists it and by the in-flight list while it is in flight; it is in
//   the entry hash for as long as it exists. Flush markers (FileId 0) live
//   only in the in-flight list and are counted nowhere.
// - created counts entries made; finished those destroyed; settled those
//   whose file arrived, was found in work or was given up; an entry is
//   settled exactly once, so with no request and nothing in flight
//   settled = finished = created.
// - At most 32 entries with a FileId are in flight; the connection is busy
//   exactly while one is.
// - The request list runs kind 2 first, then 1, then 0, first in first out
//   within a kind; internal requests (the dependency list, the root file,
//   re-requests) go to its head.
// - Requests are found by id only from their own property context, whose
//   slot 8 holds its id counter; destroying the context ends its requests.
#include "Products/Kv/Content/FcApi.h"

#include "Base/platform/ExeFile.h"
#include "Base/platform/ExeTimer.h"
#include "Base/platform/OsLock.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Products/Kv/Content/FcArchive.h"
#include "Products/Kv/Content/FcDep.h"
#include "Products/Kv/Content/FcSrv.h"
#include "Products/Kv/Shell/EvtApi.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace {

constexpr uint32_t kSlot = 8;
constexpr uint32_t kMaxInFlight = 32;
constexpr uint32_t kEntryBucketLimit = 1024;
constexpr uint32_t kExpansionPairs = 512;
constexpr uint32_t kAllEntries = 0xFFFFFFFFu;
constexpr uint32_t kInternalKind = 2;
// The run's failure budget: a file that arrives damaged this many times, or
// this many losses of the current server with files in flight and no file
// arriving whole in between, end the downloads with the failure status
// rather than asking and reconnecting for ever.
constexpr uint32_t kDamagedCopiesLimit = 3;
constexpr uint32_t kLossLimit = 5;

// Entry flags.
enum : uint32_t {
    kSettled = 0x80000000u,
    kRerequested = 0x40000000u,
};

// Status bits.
enum : uint32_t {
    kInformed = 1,          // a server is informed (current)
    kEverInformed = 2,      // a server was informed once
    kRequested = 4,         // requests were made
    kTimerStarted = 8,      // the dependency timer was started
    kListLoaded = 0x10,     // the dependency list is loaded
    kListLoadedOnce = 0x40, // it was loaded at least once
};

// Request flags.
constexpr uint32_t kNoExpansion = 1;
constexpr uint32_t kAllRecords = 4;

struct FcEntry {
    uint32_t refs;
    uint32_t fileId;      // 0: a flush marker
    HashEntry entry;
    ListNode flight;
    uint32_t baseId;
    uint32_t baseFileId;  // the older version sent with the request, 0 for a whole file
    uint32_t flags;
};

// Slot 8 of a property context.
struct FcPropState {
    uint32_t counter;
};

struct FcRequest {
    ListNode link;
    uint32_t kind = 0;
    uint32_t id = 0;
    uint32_t next = 0;              // the first entry not yet considered for sending
    CEvtContext* eventContext = nullptr;
    FcPropState* owner = nullptr;
    uint32_t flags = 0;
    bool expand = false;            // the BaseIds wait for the dependency list
    TArray<uint32_t> baseIds {64};
    TArray<FcEntry*> entries {64};
};

// A file that arrived damaged, and how often.
struct FcDamage {
    uint32_t fileId;
    uint32_t copies;
};

struct ApiState {
    OsLock lock;
    ExeFileArchive* archive = nullptr;
    PropContext* prop = nullptr;
    uint32_t root = 0;
    uint32_t depList = 0;
    uint32_t third = 0;
    uint32_t status = 0;
    List requests;
    List inFlight;
    Hash entries;
    uint32_t inFlightCount = 0;
    uint32_t created = 0;
    uint32_t finished = 0;
    uint32_t settled = 0;
    uint32_t notDownloaded = 0;
    ExeTimer* depTimer = nullptr;
    bool failed = false;          // the failure budget is spent: every status read reports it
    uint32_t losses = 0;          // server losses with files in flight since a file last arrived
    TArray<FcDamage> damaged;     // the files that arrived damaged this run

    ApiState()
    {
        OsLockInit(&lock);
        ListInitAt(&requests, offsetof(FcRequest, link));
        ListInitAt(&inFlight, offsetof(FcEntry, flight));
        HashInit(&entries, offsetof(FcEntry, entry), 8);
        entries.maxBuckets = kEntryBucketLimit;
    }
};

ApiState& State()
{
    alignas(ApiState) static unsigned char storage[sizeof(ApiState)];
    static ApiState* const state = new (storage) ApiState();
    return *state;
}

// A guard of the fetch-client lock.
class Locked {
public:
    Locked() : m_state(State()) { OsLockEnter(&m_state.lock); }
    ~Locked() { OsLockLeave(&m_state.lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    ApiState& operator*() const { return m_state; }

private:
    ApiState& m_state;
};

// ---- Entries --------------------------------------------------------------------------------------

FcEntry* FindEntry(ApiState& g, uint32_t fileId)
{
    for (void* e = HashFindFirst(&g.entries, HashKey32(fileId)); e != nullptr; e = HashFindNext(&g.entries, e)) {
        auto* entry = static_cast<FcEntry*>(e);
        if (entry->fileId == fileId)
            return entry;
    }
    return nullptr;
}

FcEntry* NewEntry(ApiState& g, uint32_t fileId, uint32_t baseId)
{
    auto* e = static_cast<FcEntry*>(MemAlloc(sizeof(FcEntry), MEM_FLAG_ZERO, __FILE_NAME__, __LINE__));
    e->fileId = fileId;
    e->baseId = baseId;
    ListLinkInitAt(e, offsetof(FcEntry, flight));
    if (fileId != 0) {
        HashEntryInit(&g.entries, e);
        HashAdd(&g.entries, e, HashKey32(fileId));
        ++g.created;
    }
    return e;
}

void Settle(ApiState& g, FcEntry* e, bool downloaded)
{
    if ((e->flags & kSettled) != 0)
        return;
    e->flags |= kSettled;
    ++g.settled;
    if (!downloaded)
        ++g.notDownloaded;
}

void Release(ApiState& g, FcEntry* e)
{
    ED_ASSERT(e->refs != 0);
    if (--e->refs != 0)
        return;
    if (e->fileId != 0) {
        HashRemove(&g.entries, e);
        Settle(g, e, false);
        ++g.finished;
    }
    MemFree(e);
}

bool IsInFlight(ApiState& g, const FcEntry* e)
{
    return ListIsLinked(&g.inFlight, e);
}

void PutInFlight(ApiState& g, FcEntry* e)
{
    ++e->refs;
    ListLink(&g.inFlight, e, LIST_LINK_BEFORE, nullptr);
    if (e->fileId != 0 && ++g.inFlightCount == 1)
        FcSrvSetBusy(1);
}

void TakeOffFlight(ApiState& g, FcEntry* e)
{
    ListUnlink(&g.inFlight, e);
    if (e->fileId != 0 && --g.inFlightCount == 0)
        FcSrvSetBusy(0);
    Release(g, e);
}

void ReturnAllInFlight(ApiState& g)
{
    while (auto* e = static_cast<FcEntry*>(ListHead(&g.inFlight)))
        TakeOffFlight(g, e);
}

// ---- Requests -------------------------------------------------------------------------------------

FcPropState* CurrentPropState()
{
    auto* st = static_cast<FcPropState*>(PropGetSlot(kSlot));
    if (st == nullptr) {
        st = static_cast<FcPropState*>(MemAlloc(sizeof(FcPropState), MEM_FLAG_ZERO, __FILE_NAME__, __LINE__));
        PropSetSlot(kSlot, st);
    }
    return st;
}

FcRequest* FindRequest(ApiState& g, const FcPropState* owner, uint32_t id)
{
    for (auto* r = static_cast<FcRequest*>(ListHead(&g.requests)); r != nullptr;
         r = static_cast<FcRequest*>(ListNext(&g.requests, r)))
        if (r->owner == owner && r->id == id)
            return r;
    return nullptr;
}

FcRequest* NewRequest(ApiState& g, uint32_t kind, uint32_t flags)
{
    FcPropState* const owner = CurrentPropState();
    do {
        owner->counter = owner->counter + 1 != 0 ? owner->counter + 1 : 1;
    } while (FindRequest(g, owner, owner->counter) != nullptr);
    auto* r = new FcRequest();
    ListLinkInitAt(r, offsetof(FcRequest, link));
    r->kind = kind;
    r->id = owner->counter;
    r->eventContext = EvtGetContext();
    r->owner = owner;
    r->flags = flags;
    return r;
}

void DestroyRequest(ApiState& g, FcRequest* r)
{
    ListUnlink(&g.requests, r);
    for (FcEntry* e : r->entries)
        Release(g, e);
    delete r;
}

void DestroyRequestsOf(ApiState& g, const FcPropState* owner)
{
    auto* r = static_cast<FcRequest*>(ListHead(&g.requests));
    while (r != nullptr) {
        auto* const next = static_cast<FcRequest*>(ListNext(&g.requests, r));
        if (owner == nullptr || r->owner == owner)
            DestroyRequest(g, r);
        r = next;
    }
}

// Appends the entries of the resolved pairs that the archive lacks.
void AddEntries(ApiState& g, FcRequest* r, const TArray<FcDepPair>& pairs, FcDepSort** sort)
{
    for (const FcDepPair& pair : pairs) {
        if (pair.fileId == 0)
            continue;
        if (pair.fileId < pair.baseId) {
            // A version below its BaseId could never be present: fetching it would never end.
            LogMsg(LOG_LEVEL_ERROR, "FcApi: %#x:%#x names a version below its BaseId; skipped", pair.fileId, pair.baseId);
            continue;
        }
        uint32_t base = 0, inWork = 0;
        if (FcArchiveCheck(sort, r->kind, pair.fileId, pair.baseId, &base, &inWork) != 0)
            continue;
        FcEntry* e = FindEntry(g, pair.fileId);
        if (e == nullptr) {
            e = NewEntry(g, pair.fileId, pair.baseId);
            if (inWork != 0)
                Settle(g, e, false);
        }
        ++e->refs;
        r->entries.Add(e);
    }
}

// Resolves a request's BaseIds into entries; false while the dependency
// list is not loaded.
bool Expand(ApiState& g, FcRequest* r, FcDepSort** sort)
{
    if ((g.status & kListLoaded) == 0)
        return false;
    TArray<FcDepPair> pairs;
    pairs.SetCapacity(std::max(kExpansionPairs, r->baseIds.Count()), 0);
    if ((r->flags & kAllRecords) != 0) {
        FcDepGetAll(&pairs);
    } else {
        for (const uint32_t baseId : r->baseIds)
            pairs.Add({0, baseId});
    }
    FcDepResolve(&pairs, sort, r->flags & kNoExpansion);
    r->baseIds.Free();
    r->expand = false;
    AddEntries(g, r, pairs, sort);
    return true;
}

// A request of kind 2 at the head of the list for one pair.
uint32_t InternalRequest(ApiState& g, uint32_t fileId, uint32_t baseId)
{
    FcRequest* const r = NewRequest(g, kInternalKind, 0);
    ListLink(&g.requests, r, LIST_LINK_AFTER, nullptr);
    TArray<FcDepPair> pairs;
    pairs.Add({fileId, baseId});
    FcDepSort* sort = nullptr;
    AddEntries(g, r, pairs, &sort);
    FcDepSortDestroy(sort);
    return r->id;
}

// ---- Passes ---------------------------------------------------------------------------------------

void SendPass(ApiState& g)
{
    if ((g.status & kInformed) == 0 || g.archive == nullptr || g.failed)
        return;
    FcDepSort* sort = nullptr;
    FcSrvRequest batch[FC_SRV_MAX_BATCH];
    uint32_t n = 0;
    for (auto* r = static_cast<FcRequest*>(ListHead(&g.requests)); r != nullptr;
         r = static_cast<FcRequest*>(ListNext(&g.requests, r))) {
        if (r->expand && !Expand(g, r, &sort))
            break;
        while (r->next < r->entries.Count()) {
            FcEntry* const e = r->entries[r->next];
            uint32_t base = 0, inWork = 0;
            const uint32_t present = FcArchiveCheck(&sort, r->kind, e->fileId, e->baseId, &base, &inWork);
            if (present != 0 || inWork != 0 || IsInFlight(g, e)) {
                ++r->next;
                continue;
            }
            if (g.inFlightCount >= kMaxInFlight || (n == 0 && kMaxInFlight - g.inFlightCount < FC_SRV_MAX_BATCH))
                break;
            e->baseFileId = (e->flags & kRerequested) != 0 ? 0 : base;
            PutInFlight(g, e);
            batch[n++] = {e->fileId, e->baseFileId};
            if (n == FC_SRV_MAX_BATCH) {
                FcSrvSendRequests(n, batch);
                n = 0;
            }
            ++r->next;
        }
    }
    if (n != 0)
        FcSrvSendRequests(n, batch);
    FcDepSortDestroy(sort);
}

// Drops the entries now present from the first max(limit, next index)
// entries of every expanded request; a request left empty is complete.
void CompletionPass(ApiState& g, uint32_t limit)
{
    if (g.archive == nullptr)
        return;
    FcDepSort* sort = nullptr;
    auto* r = static_cast<FcRequest*>(ListHead(&g.requests));
    while (r != nullptr) {
        auto* const next = static_cast<FcRequest*>(ListNext(&g.requests, r));
        if (!r->expand) {
            const uint32_t examine = std::min(std::max(limit, r->next), r->entries.Count());
            uint32_t i = 0;
            for (uint32_t k = 0; k < examine; ++k) {
                FcEntry* const e = r->entries[i];
                uint32_t base = 0, inWork = 0;
                if (FcArchiveCheck(&sort, r->kind, e->fileId, e->baseId, &base, &inWork) != 0 && inWork == 0) {
                    r->entries.MoveRange(i, i + 1, r->entries.Count() - i - 1);
                    r->entries.Shrink(r->entries.Count() - 1);
                    if (i < r->next)
                        --r->next;
                    Release(g, e);
                } else {
                    ++i;
                }
            }
            if (r->entries.Count() == 0) {
                if (r->eventContext != nullptr)
                    EvtSignal(r->eventContext, r->id);
                DestroyRequest(g, r);
            }
        }
        r = next;
    }
    FcDepSortDestroy(sort);
}

void SendAndComplete(ApiState& g, uint32_t limit)
{
    SendPass(g);
    CompletionPass(g, limit);
}

void ResetNextIndexes(ApiState& g)
{
    for (auto* r = static_cast<FcRequest*>(ListHead(&g.requests)); r != nullptr;
         r = static_cast<FcRequest*>(ListNext(&g.requests, r)))
        r->next = 0;
}

// ---- The dependency list ----------------------------------------------------------------------------

uint32_t DepTimer(uintptr_t)
{
    Locked locked;
    ApiState& g = *locked;
    if (g.archive == nullptr)
        return EXE_TIMER_NEVER;
    if (g.depList != 0) {
        uint32_t token = 0;
        uint32_t error = 0;
        if (ExeFileOpenStream(g.archive, g.depList, 0, EXE_FILE_STREAM_LOAD, &token) != 0) {
            uint32_t size = 0;
            const void* data = ExeFileGetStreamData(g.archive, g.depList, 0, &size);
            error = data != nullptr ? FcApiLoadDependencyList(FCDEP_BASE_ID_LIST, size, data) : FCDEP_ERROR_SHORT;
            ExeFileUnpin(data);
        } else {
            InternalRequest(g, g.depList, FCDEP_BASE_ID_LIST);
        }
        ExeFileCloseStream(g.archive, g.depList, 0, &token);
        if (error != 0)
            FcApiFileCorrupt(g.depList, FCDEP_BASE_ID_LIST, error);
    }
    SendAndComplete(g, 0);
    return EXE_TIMER_NEVER;
}

// Starts the one-shot dependency timer after the first server information
// and the first request.
void StartDepTimerIfDue(ApiState& g)
{
    if ((g.status & (kEverInformed | kRequested)) != (kEverInformed | kRequested) || (g.status & kTimerStarted) != 0)
        return;
    g.status |= kTimerStarted;
    const ExeTimerParams params = {0, 0, g.prop};
    ExeTimerCreate(&g.depTimer, DepTimer, &params);
}

// The destructor of slot 8: the context's requests end with it.
void SlotDestroy(void* state)
{
    {
        Locked locked;
        DestroyRequestsOf(*locked, static_cast<FcPropState*>(state));
    }
    MemFree(state);
}

const bool g_registered = (PropRegisterDtor(kSlot, SlotDestroy), true);

} // namespace

// ---- The interface ----------------------------------------------------------------------------------

void FcApiInitialize(ExeFileArchive* archive, uint32_t fqdn)
{
    ED_ASSERT(archive != nullptr && g_registered);
    FcArchiveSetOwner();
    PropContext* prop = nullptr;
    {
        Locked locked;
        ApiState& g = *locked;
        ED_ASSERT(g.archive == nullptr);
        g.archive = archive;
        g.prop = prop = PropCreate(PROP_FLAG_BARE);
        g.status = 0;
        g.created = g.finished = g.settled = g.notDownloaded = 0;
        g.failed = false;
        g.losses = 0;
        g.damaged.Free();
    }
    FcArchiveStart(archive, prop);
    FcSrvStart(fqdn);
}

void FcApiShutdown()
{
    FcSrvStop();
    ExeTimer* timer = nullptr;
    {
        Locked locked;
        timer = (*locked).depTimer;
        (*locked).depTimer = nullptr;
    }
    if (timer != nullptr)
        ExeTimerDestroy(timer, EXE_TIMER_WAIT);
    FcArchiveStop();
    PropContext* prop = nullptr;
    {
        Locked locked;
        ApiState& g = *locked;
        ReturnAllInFlight(g);
        DestroyRequestsOf(g, nullptr);
        prop = g.prop;
        g.prop = nullptr;
        g.archive = nullptr;
        g.root = g.depList = g.third = 0;
        g.status = 0;
    }
    if (prop != nullptr)
        PropDestroy(prop);
    FcDepFreeAll();
}

uint32_t FcApiRequestFiles(const uint32_t* baseIds, uint32_t count, uint32_t flags)
{
    ED_ASSERT(baseIds != nullptr);
    ED_ASSERT((flags & FC_REQUEST_KIND_MASK) <= 2);
    // The ids come from the server's and the archive's records (manifests,
    // items, quests, the game view's downloads): a 0 names no file and is
    // left out of the request, with one log line.
    uint32_t zeros = 0;
    for (uint32_t i = 0; i < count; ++i)
        zeros += baseIds[i] == 0 ? 1 : 0;
    if (zeros != 0)
        LogMsg(LOG_LEVEL_ERROR, "FcApi: %u of the %u file ids of a request are 0 and left out", zeros, count);
    Locked locked;
    ApiState& g = *locked;
    // Callers ask whether or not a content download runs (a window's
    // picture in a session started without one): no request is made.
    if (g.archive == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "FcApi: a request of %u files while the fetch client is not running is refused",
               count);
        return FC_REQUEST_REFUSED;
    }
    g.status |= kRequested;
    StartDepTimerIfDue(g);
    const uint32_t requestFlags = ((flags & FC_REQUEST_NO_EXPANSION) != 0 ? kNoExpansion : 0) |
                                  ((flags & FC_REQUEST_ALL_RECORDS) != 0 ? kAllRecords : 0);
    FcRequest* const r = NewRequest(g, flags & FC_REQUEST_KIND_MASK, requestFlags);
    for (uint32_t i = 0; i < count; ++i)
        if (baseIds[i] != 0) r->baseIds.Add(baseIds[i]);
    r->expand = true;
    auto* before = static_cast<FcRequest*>(ListHead(&g.requests));
    while (before != nullptr && before->kind >= r->kind)
        before = static_cast<FcRequest*>(ListNext(&g.requests, before));
    ListLink(&g.requests, r, LIST_LINK_BEFORE, before);
    const uint32_t id = r->id;
    SendAndComplete(g, 0);
    return id;
}

void FcApiCancel(uint32_t requestId)
{
    Locked locked;
    ApiState& g = *locked;
    if (FcRequest* r = FindRequest(g, CurrentPropState(), requestId))
        DestroyRequest(g, r);
    if (ListIsEmpty(&g.requests)) {
        FcEntry* const marker = NewEntry(g, 0, 0);
        PutInFlight(g, marker);   // the in-flight list holds it
        FcSrvSendFlush();
    }
    FcArchiveResetPriorities();
    CompletionPass(g, kAllEntries);
}

uint32_t FcApiGetRequestStatus(uint32_t requestId)
{
    {
        Locked locked;
        ApiState& g = *locked;
        const bool open = requestId == 0 ? !ListIsEmpty(&g.requests)
                                         : FindRequest(g, static_cast<FcPropState*>(PropGetSlot(kSlot)), requestId) !=
                                               nullptr;
        if (!open)
            return FC_STATUS_DONE;
        if (g.failed)
            return FC_SRV_STATUS_NO_SERVER;
    }
    return FcSrvGetStatus();
}

uint32_t FcApiGetRoot(uint32_t* rootFileId)
{
    ED_ASSERT(rootFileId != nullptr);
    {
        Locked locked;
        if ((*locked).root != 0) {
            *rootFileId = (*locked).root;
            return FC_STATUS_DONE;
        }
        if ((*locked).failed)
            return FC_SRV_STATUS_NO_SERVER;
    }
    return FcSrvGetStatus();
}

uint32_t FcApiRequestRoot()
{
    Locked locked;
    ApiState& g = *locked;
    ED_ASSERT(g.root != 0);
    const uint32_t id = InternalRequest(g, g.root, FC_BASE_ID_ROOT);
    SendAndComplete(g, 0);
    return id;
}

uint32_t FcApiGetProgress(FcProgress* out)
{
    ED_ASSERT(out != nullptr);
    FcSrvProgress transfer;
    FcSrvGetProgress(&transfer);
    bool done = false;
    bool failed = false;
    {
        Locked locked;
        ApiState& g = *locked;
        out->received = transfer.received;
        out->size = transfer.transferSize;
        out->settled = g.settled;
        out->notDownloaded = g.notDownloaded;
        out->finished = g.finished;
        out->created = g.created;
        out->totalBytes = transfer.total;
        bool expanding = false;
        for (auto* r = static_cast<FcRequest*>(ListHead(&g.requests)); r != nullptr && !expanding;
             r = static_cast<FcRequest*>(ListNext(&g.requests, r)))
            expanding = r->expand;
        out->waiting = g.root == 0 || expanding ? 1 : 0;
        done = g.root != 0 && ListIsEmpty(&g.requests) && ListIsEmpty(&g.inFlight);
        failed = g.failed;
        if (done)
            ED_ASSERT(g.settled == g.created && g.finished == g.created);
    }
    if (done)
        return FC_STATUS_DONE;
    return failed ? uint32_t(FC_SRV_STATUS_NO_SERVER) : FcSrvGetStatus();
}

uint32_t FcApiGetFailure()
{
    // A server that answered with damaged data is dropped, and the attempts
    // on the next servers may then fail before the downloads give up on the
    // file: the damaged data stays the cause, not the connections after it.
    bool damagedSeen = false;
    {
        Locked locked;
        if ((*locked).failed)
            return FC_FAILURE_BAD_DATA;
        damagedSeen = (*locked).damaged.Count() != 0;
    }
    const uint32_t status = FcSrvGetStatus();
    if (status == FC_SRV_STATUS_CURRENT)
        return FC_FAILURE_NONE;
    uint32_t cause = FC_FAILURE_NONE;
    if (status == FC_SRV_STATUS_NO_SERVER) {
        cause = FC_FAILURE_UNREACHABLE;
    } else {
        switch (FcSrvGetFailure()) {
        case FC_SRV_FAILURE_REFUSED:
            cause = FC_FAILURE_REFUSED;
            break;
        case FC_SRV_FAILURE_UNREACHABLE:
            cause = FC_FAILURE_UNREACHABLE;
            break;
        default:
            break;
        }
    }
    return cause != FC_FAILURE_NONE && damagedSeen ? uint32_t(FC_FAILURE_BAD_DATA) : cause;
}

void FcApiSetMode(uint32_t mode)
{
    FcArchiveSetThrottle(mode & FC_MODE_THRESHOLD_MASK, (mode & FC_MODE_DEFER) != 0 ? 1 : 0);
    FcSrvSetWindowSelector((mode & FC_MODE_INTERACTIVE) != 0 ? 1 : 0);
}

uint32_t FcApiProcess()
{
    const uint32_t result = FcArchiveProcess();
    {
        Locked locked;
        SendPass(*locked);
        if (result == FC_ARCHIVE_FINISHED)
            CompletionPass(*locked, 0);
    }
    return result == FC_ARCHIVE_WAITING || result == FC_ARCHIVE_FINISHED ? 1 : 0;
}

uint32_t FcApiGetPort()
{
    return FcSrvGetPort();
}

void FcApiRerequest(uint32_t fileId, uint32_t baseId)
{
    ED_ASSERT(PropGetContext() != nullptr);
    Locked locked;
    ApiState& g = *locked;
    if (g.archive == nullptr || g.failed)
        return;
    // Counted per FileId for the run: a file that never arrives whole ends
    // the downloads with one log line instead of being asked for again and
    // again (dropping the server after each second copy).
    FcDamage* damage = nullptr;
    for (FcDamage& d : g.damaged)
        if (d.fileId == fileId)
            damage = &d;
    if (damage == nullptr) {
        g.damaged.Add(FcDamage {fileId, 0});
        damage = &g.damaged[g.damaged.Count() - 1];
    }
    if (++damage->copies >= kDamagedCopiesLimit) {
        LogMsg(LOG_LEVEL_ERROR, "FcApi: download failed: %#x:%#x arrived damaged %u times", fileId, baseId, damage->copies);
        g.failed = true;
        return;
    }
    if (FcEntry* e = FindEntry(g, fileId)) {
        if ((e->flags & kRerequested) != 0) {
            LogMsg(LOG_LEVEL_ERROR, "FcApi: %#x:%#x arrived damaged again; the server is dropped", fileId, baseId);
            FcSrvDropServer();
        } else {
            e->flags |= kRerequested;
        }
    }
    InternalRequest(g, fileId, baseId);
    SendAndComplete(g, 0);
}

uint32_t FcApiLoadDependencyList(uint32_t baseId, uint32_t size, const void* data)
{
    ED_ASSERT(baseId == FCDEP_BASE_ID_LIST);
    // A damaged list is refused whole: the list loaded before stays.
    TArray<FcDepPair> pairs;
    uint32_t error = FcDep2(size, data, &pairs);
    if (error == FCDEP_OK)
        error = FcDepCheckIds(pairs);
    if (error != FCDEP_OK)
        return error;
    Locked locked;
    ApiState& g = *locked;
    FcDepFreeAll();
    FcDepLoad(size, data);
    g.status |= kListLoadedOnce;
    FcArchivePurge();
    g.status |= kListLoaded | kListLoadedOnce;
    return 0;
}

void FcApiFileCorrupt(uint32_t fileId, uint32_t baseId, uint32_t error)
{
    if (error == 0)
        return;
    LogMsg(LOG_LEVEL_ERROR, "File %#x:%#x corrupt (%u)", fileId, baseId, error);
    {
        Locked locked;
        ApiState& g = *locked;
        if (g.archive == nullptr)
            return;
        ExeFileDeleteId(g.archive, fileId);
        ExeFileDeleteId(g.archive, baseId);
        ExeFileSetAutoCommit(g.archive, true);
    }
    FcApiRerequest(fileId, baseId);
}

void FcApiSendAndComplete(uint32_t finished)
{
    Locked locked;
    SendPass(*locked);
    if (finished != 0)
        CompletionPass(*locked, 0);
}

// ---- Calls from the connection ------------------------------------------------------------------------

void FcApiOnServerInfo(uint32_t rootFileId, uint32_t depListFileId, uint32_t third)
{
    Locked locked;
    ApiState& g = *locked;
    if (rootFileId == 0) {
        const bool working = (g.status & kInformed) != 0 && !ListIsEmpty(&g.inFlight);
        g.status &= ~kInformed;
        ResetNextIndexes(g);
        ReturnAllInFlight(g);
        if (working && !g.failed && ++g.losses >= kLossLimit) {
            LogMsg(LOG_LEVEL_ERROR, "FcApi: download failed: the file server was lost %u times without delivering a file", g.losses);
            g.failed = true;
        }
        return;
    }
    if (g.root == 0) {
        g.root = rootFileId;
        g.depList = depListFileId;
        g.third = third;
    }
    g.status |= kInformed | kEverInformed;
    StartDepTimerIfDue(g);
    SendAndComplete(g, 0);
}

uint32_t FcApiOnFileReceived(uint32_t fileId, uint32_t checksum, uint32_t uncompressedSize, uint32_t transferSize,
                             void* data)
{
    Locked locked;
    ApiState& g = *locked;
    FcEntry* const e = FindEntry(g, fileId);
    if (g.archive == nullptr || e == nullptr || !IsInFlight(g, e)) {
        NopVoid();   // debug trace "[FcApi] unexpected file %#x"
        MemFree(data);
        return 0;
    }
    FcArchiveAttach(fileId, e->baseFileId, checksum, uncompressedSize, transferSize, data);
    g.losses = 0;
    Settle(g, e, true);
    TakeOffFlight(g, e);
    SendAndComplete(g, 0);
    return 1;
}

uint32_t FcApiOnFlushReply(uint32_t fileId)
{
    Locked locked;
    ApiState& g = *locked;
    // Only a flush that was asked for is answered: an unsolicited reply
    // would return every file in flight and have them sent again.
    bool asked = false;
    for (auto* e = static_cast<FcEntry*>(ListHead(&g.inFlight)); e != nullptr && !asked;
         e = static_cast<FcEntry*>(ListNext(&g.inFlight, e)))
        asked = e->fileId == 0;
    if (!asked) {
        LogMsg(LOG_LEVEL_ERROR, "FcApi: flush reply %#x with no flush asked for", fileId);
        return 0;
    }
    FcEntry* found = nullptr;
    for (auto* e = static_cast<FcEntry*>(ListHead(&g.inFlight)); e != nullptr && e->fileId != 0;
         e = static_cast<FcEntry*>(ListNext(&g.inFlight, e)))
        if (e->fileId == fileId) {
            found = e;
            break;
        }
    auto* e = static_cast<FcEntry*>(found != nullptr ? ListNext(&g.inFlight, found) : ListHead(&g.inFlight));
    while (e != nullptr) {
        auto* const next = static_cast<FcEntry*>(ListNext(&g.inFlight, e));
        const bool marker = e->fileId == 0;
        TakeOffFlight(g, e);
        if (marker)
            break;
        e = next;
    }
    ResetNextIndexes(g);
    return 1;
}

// ---- Tests ------------------------------------------------------------------------------------------

void FcApiTestGetState(FcApiTestState* out)
{
    Locked locked;
    ApiState& g = *locked;
    out->status = g.status;
    out->rootFileId = g.root;
    out->depListFileId = g.depList;
    out->third = g.third;
    out->requests = ListCount(&g.requests);
    out->inFlight = g.inFlightCount;
    out->markers = ListCount(&g.inFlight) - g.inFlightCount;
    out->entries = HashCount(&g.entries);
}

void FcApiTestSetRequestCounter(uint32_t counter)
{
    Locked locked;
    CurrentPropState()->counter = counter;
}

uint32_t FcApiTestGetInFlight(uint32_t* out, uint32_t max)
{
    Locked locked;
    ApiState& g = *locked;
    uint32_t n = 0;
    for (auto* e = static_cast<FcEntry*>(ListHead(&g.inFlight)); e != nullptr;
         e = static_cast<FcEntry*>(ListNext(&g.inFlight, e)), ++n)
        if (out != nullptr && n < max)
            out[n] = e->fileId;
    return n;
}
