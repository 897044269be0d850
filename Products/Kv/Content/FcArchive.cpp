// FcArchive: the storing side of the fetch client.
//
// Invariants:
// - A record exists for every file version in work: from the first check
//   that does not find it until it is stored, or until flush mode ends it
//   (parked). It sits in exactly one work list, at the end of its
//   priority's segment when it last moved, and in the record hash.
// - A record holding data or parked belongs to the list runner: only the
//   runner changes its data, sizes, tokens, continuation and kind, and the
//   fetch client attaches a transfer only to a record holding neither (an
//   entry is sent only while its record is not in work). The fields that
//   the check reads (data, parked, base) are changed under the storing lock.
// - Only one thread runs the lists at a time (the busy flag); records are
//   destroyed only by that runner, so a record stays valid across its step
//   while the storing lock is left.
// - Outside data never reaches an assertion: a parked transfer, a transfer
//   size, a checksum or a chunk-file type that does not fit is a damaged
//   transfer, and the file is requested again.
#include "Products/Kv/Content/FcArchive.h"

#include "Base/compress/CmpApi.h"
#include "Base/platform/ExeFile.h"
#include "Base/platform/ExeIo.h"
#include "Base/platform/ExeTimer.h"
#include "Base/platform/OsLock.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Products/Kv/Content/DnBloat.h"
#include "Products/Kv/Content/FcApi.h"
#include "Products/Kv/Content/FcDep.h"
#include "Products/Kv/Content/FcSrv.h"
#include "Products/Kv/Shell/EvtApi.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kKindUnknown = 0x80000000u;
constexpr uint32_t kRecordBucketLimit = 2048;
constexpr uint32_t kIdleMs = 255;
constexpr uint32_t kPurgeFloor = 8192;
constexpr uint32_t kPriorities = 3;
constexpr uint32_t kLists = 2;

struct Record {
    uint32_t fileId;           // 0: a segment marker
    ListNode link;
    uint32_t priority;
    HashEntry entry;
    uint32_t baseId;
    uint32_t baseFileId;       // the version to decompress against, 0 for a whole file
    uint32_t baseToken;        // stream 0 of baseFileId | FC_ARCHIVE_STAGING
    uint32_t parkToken;        // stream 255 of fileId
    uint32_t parked;           // stream 255 of fileId holds the transfer
    uint32_t checksum;
    uint32_t uncompressedSize;
    uint32_t transferSize;     // 0 once the data are decompressed
    void* continuation;        // an unpack in slices
    uint8_t* data;             // owned
    uint32_t kindFlags;        // kKindUnknown, or DN_BLOAT_FLAG_*
    uint32_t list;
    Array output;              // the unpacked form
};

// A work list: three markers dividing it into the segments of priority
// 2, 1 and 0 (in that order).
struct WorkList {
    List list;
    Record markers[kPriorities];   // markers[p] opens segment p
};

struct ArcState {
    OsLock lock;
    Hash records;
    WorkList lists[kLists];
    ExeFileArchive* archive = nullptr;
    ExeTimer* timer = nullptr;
    CEvtContext* owner = nullptr;
    uint32_t threshold = 0;
    uint32_t defer = 0;
    std::atomic<uint32_t> busy {0};

    ArcState()
    {
        OsLockInit(&lock);
        HashInit(&records, offsetof(Record, entry), 8);
        records.maxBuckets = kRecordBucketLimit;
        for (WorkList& w : lists) {
            ListInitAt(&w.list, offsetof(Record, link));
            for (uint32_t p = kPriorities; p-- > 0;) {
                Record& m = w.markers[p];
                std::memset(static_cast<void*>(&m), 0, sizeof m);
                m.priority = p;
                ListLinkInitAt(&m, offsetof(Record, link));
                ListLink(&w.list, &m, LIST_LINK_BEFORE, nullptr);
            }
        }
    }
};

ArcState& State()
{
    alignas(ArcState) static unsigned char storage[sizeof(ArcState)];
    static ArcState* const state = new (storage) ArcState();
    return *state;
}

// Results of a record's step.
enum class Step {
    Done,      // stored or parked: the record ends
    Wait,      // waits (a stream loading, an unpack in slices)
    Hand,      // must be unpacked on the owning context
    Nothing,   // nothing to do for now (no data, deferred, requested again)
};

Record* Find(ArcState& s, uint32_t fileId)
{
    for (void* e = HashFindFirst(&s.records, HashKey32(fileId)); e != nullptr; e = HashFindNext(&s.records, e)) {
        auto* r = static_cast<Record*>(e);
        if (r->fileId == fileId)
            return r;
    }
    return nullptr;
}

// Links a record at the end of its priority's segment of a list.
void LinkAtSegmentEnd(ArcState& s, Record* r, uint32_t list)
{
    WorkList& w = s.lists[list];
    r->list = list;
    if (r->priority == 0)
        ListLink(&w.list, r, LIST_LINK_BEFORE, nullptr);
    else
        ListLink(&w.list, r, LIST_LINK_BEFORE, &w.markers[r->priority - 1]);
}

Record* NextRecord(ArcState& s, uint32_t list, Record* r)
{
    auto* next = static_cast<Record*>(r != nullptr ? ListNext(&s.lists[list].list, r) : ListHead(&s.lists[list].list));
    while (next != nullptr && next->fileId == 0)
        next = static_cast<Record*>(ListNext(&s.lists[list].list, next));
    return next;
}

void MakeDue(ArcState& s)
{
    if (s.timer != nullptr)
        ExeTimerSet(s.timer, 0, 0);
}

// Stages an id: its file is named by the id with bit 31 set instead.
void StageId(ExeFileArchive* a, uint32_t id)
{
    ExeFileLinkId(a, id | FC_ARCHIVE_STAGING, id);
    ExeFileDeleteId(a, id);
}

// Prepares the archive for a download of fileId: the ids of older versions
// move into the staging space, ids that do not belong to this file's range
// go, and the newest older version with data is the base. Returns the base
// FileId (0 for none).
uint32_t StageOlderVersions(ExeFileArchive* a, uint32_t fileId, uint32_t baseId)
{
    uint32_t group = baseId;
    for (;;) {
        uint32_t lo = 0, hi = 0;
        if (!ExeFileGetIdRange(a, group, &lo, &hi)) {
            if (group == baseId) {
                group = baseId | FC_ARCHIVE_STAGING;
                continue;
            }
            return 0;
        }
        const uint32_t loId = lo & ~FC_ARCHIVE_STAGING, hiId = hi & ~FC_ARCHIVE_STAGING;
        if (loId < baseId) {
            NopVoid();   // debug trace "BaseId mismatch %#x:%#x"
            ExeFileDeleteId(a, lo);
            continue;
        }
        if (hiId > fileId) {
            NopVoid();   // debug trace "FileId mismatch %#x:%#x"
            ExeFileDeleteId(a, hi);
            continue;
        }
        bool changed = false;
        if (lo != fileId && (lo & FC_ARCHIVE_STAGING) == 0) {
            StageId(a, lo);
            changed = true;
        }
        if (hi != lo && hi != fileId && (hi & FC_ARCHIVE_STAGING) == 0) {
            StageId(a, hi);
            changed = true;
        }
        if (changed)
            continue;
        if (hi == fileId)
            return 0;
        if (!ExeFileStreamExists(a, hi, 0)) {
            ExeFileDeleteId(a, hi);
            continue;
        }
        if (hiId < fileId)
            return hiId;
        return loId < fileId ? loId : 0;
    }
}

// Raises a record and everything it depends on to the requesting kind.
void Escalate(ArcState& s, FcDepSort** sort, Record* r, uint32_t kind)
{
    TArray<FcDepPair> pairs;
    pairs.Add({r->fileId, r->baseId});
    FcDepResolve(&pairs, sort, 0);
    bool moved = false;
    auto raise = [&](Record* x) {
        if (x == nullptr || x->priority >= kind)
            return;
        x->priority = kind;
        LinkAtSegmentEnd(s, x, x->list);
        moved = true;
    };
    for (const FcDepPair& pair : pairs)
        raise(Find(s, pair.fileId));
    raise(r);
    if (moved)
        MakeDue(s);
}

void CloseBase(ArcState& s, Record* r)
{
    if (r->baseToken != 0)
        ExeFileCloseStream(s.archive, r->baseFileId | FC_ARCHIVE_STAGING, 0, &r->baseToken);
}

void Destroy(ArcState& s, Record* r)
{
    ED_ASSERT(r->continuation == nullptr);
    HashRemove(&s.records, r);
    ListUnlink(&s.lists[r->list].list, r);
    CloseBase(s, r);
    if (r->parkToken != 0)
        ExeFileCloseStream(s.archive, r->fileId, FC_ARCHIVE_PARK_STREAM, &r->parkToken);
    MemFree(r->data);
    ArrayFree(&r->output);
    MemFree(r);
}

uint32_t DataSize(const Record* r)
{
    return r->transferSize != 0 ? r->transferSize : r->uncompressedSize;
}

// Writes the record's transfer to stream 255 and frees its data.
void Park(ArcState& s, Record* r)
{
    if (r->data != nullptr) {
        const uint32_t size = DataSize(r);
        const uint32_t padded = (size + 3) & ~3u;
        auto* block = static_cast<uint8_t*>(MemAlloc(padded + sizeof(FcArchiveParkTrailer), 0, __FILE_NAME__, __LINE__));
        std::memcpy(block, r->data, size);
        std::memset(block + size, 0, padded - size);
        const FcArchiveParkTrailer trailer = {r->checksum, r->uncompressedSize, r->transferSize};
        std::memcpy(block + padded, &trailer, sizeof trailer);
        uint32_t token = 0;
        ExeFileWriteStream(s.archive, r->fileId, FC_ARCHIVE_PARK_STREAM, block, padded + sizeof trailer,
                           EXE_FILE_STORE_RAW, &token);
        ExeFileCloseStream(s.archive, r->fileId, FC_ARCHIVE_PARK_STREAM, &token);
        MemFree(block);
    }
    CloseBase(s, r);
    OsLockEnter(&s.lock);
    MemFree(r->data);
    r->data = nullptr;
    r->parked = 1;
    OsLockLeave(&s.lock);
}

// A damaged transfer: the data go, a parked copy with them, and the file
// is requested again.
Step Rerequest(ArcState& s, Record* r)
{
    CloseBase(s, r);
    if (r->parkToken != 0)
        ExeFileCloseStream(s.archive, r->fileId, FC_ARCHIVE_PARK_STREAM, &r->parkToken);
    const bool parked = r->parked != 0;
    OsLockEnter(&s.lock);
    MemFree(r->data);
    r->data = nullptr;
    r->parked = 0;
    r->baseFileId = 0;
    OsLockLeave(&s.lock);
    ArrayFree(&r->output);
    if (parked)
        ExeFileDeleteId(s.archive, r->fileId);
    FcApiRerequest(r->fileId, r->baseId);
    return Step::Nothing;
}

// Reads a parked transfer back into memory.
Step Unpark(ArcState& s, Record* r)
{
    if (r->parkToken == 0 && ExeFileOpenStream(s.archive, r->fileId, FC_ARCHIVE_PARK_STREAM, EXE_FILE_STREAM_LOAD,
                                               &r->parkToken) == 0) {
        LogMsg(LOG_LEVEL_ERROR, "FcArchive: the parked transfer of %#x is gone", r->fileId);
        return Rerequest(s, r);
    }
    if (!ExeFileIsStreamLoaded(s.archive, r->fileId, FC_ARCHIVE_PARK_STREAM))
        return Step::Wait;
    uint32_t size = 0;
    const auto* bytes =
        static_cast<const uint8_t*>(ExeFileGetStreamData(s.archive, r->fileId, FC_ARCHIVE_PARK_STREAM, &size));
    FcArchiveParkTrailer t = {};
    bool valid = bytes != nullptr && size > sizeof t;
    if (valid) {
        std::memcpy(&t, bytes + size - sizeof t, sizeof t);
        const uint32_t dataSize = t.transferSize != 0 ? t.transferSize : t.uncompressedSize;
        valid = t.uncompressedSize >= 1 && t.uncompressedSize <= FC_SRV_MAX_FILE_SIZE &&
                t.transferSize <= FC_SRV_MAX_FILE_SIZE && dataSize <= size - sizeof t;
    }
    uint8_t* data = nullptr;
    if (valid) {
        const uint32_t dataSize = t.transferSize != 0 ? t.transferSize : t.uncompressedSize;
        data = static_cast<uint8_t*>(MemAlloc(dataSize, 0, __FILE_NAME__, __LINE__));
        std::memcpy(data, bytes, dataSize);
    }
    ExeFileUnpin(bytes);
    ExeFileCloseStream(s.archive, r->fileId, FC_ARCHIVE_PARK_STREAM, &r->parkToken);
    if (!valid) {
        LogMsg(LOG_LEVEL_ERROR, "FcArchive: the parked transfer of %#x is damaged (%u bytes)", r->fileId, size);
        return Rerequest(s, r);
    }
    r->checksum = t.checksum;
    r->uncompressedSize = t.uncompressedSize;
    r->transferSize = t.transferSize;
    r->kindFlags = kKindUnknown;
    OsLockEnter(&s.lock);
    r->data = data;
    OsLockLeave(&s.lock);
    return Step::Done;
}

bool ByBaseId(const FcDepPair& a, const FcDepPair& b)
{
    return a.baseId < b.baseId;
}

// A new dependency list replaces an old one: every BaseId the new list
// dropped is deleted with its FileId and the staging ids of both.
void PurgeDropped(ArcState& s, const void* oldList, uint32_t oldSize, const void* newList, uint32_t newSize)
{
    TArray<FcDepPair> before, after;
    const uint32_t oldError = FcDep2(oldSize, oldList, &before);
    const uint32_t newError = FcDep2(newSize, newList, &after);
    if (oldError != FCDEP_OK || newError != FCDEP_OK) {
        LogMsg(LOG_LEVEL_ERROR, "FcArchive: dependency lists not compared (errors %u, %u); nothing purged", oldError, newError);
        return;
    }
    // A new list that is to be refused (its ids vetted as the storing does)
    // purges nothing: the files stay for the list that replaces it.
    if (FcDepCheckIds(after) != FCDEP_OK) {
        LogMsg(LOG_LEVEL_ERROR, "FcArchive: the new dependency list is refused; nothing purged");
        return;
    }
    std::sort(before.begin(), before.end(), ByBaseId);
    std::sort(after.begin(), after.end(), ByBaseId);
    OsLockEnter(&s.lock);
    const FcDepPair* n = after.begin();
    for (const FcDepPair& o : before) {
        while (n != after.end() && n->baseId < o.baseId)
            ++n;
        if (n != after.end() && n->baseId == o.baseId)
            continue;
        for (const uint32_t id : {o.baseId, o.fileId, o.baseId | FC_ARCHIVE_STAGING, o.fileId | FC_ARCHIVE_STAGING})
            ExeFileDeleteId(s.archive, id);
    }
    OsLockLeave(&s.lock);
}

// Decompresses the transfer against its base and checks its CRC.
Step Decompress(ArcState& s, Record* r)
{
    if (r->baseFileId != 0 && r->baseToken == 0 &&
        ExeFileOpenStream(s.archive, r->baseFileId | FC_ARCHIVE_STAGING, 0, EXE_FILE_STREAM_LOAD, &r->baseToken) == 0) {
        OsLockEnter(&s.lock);
        r->baseFileId = 0;   // the base is gone: decompressed without it (the CRC decides)
        OsLockLeave(&s.lock);
    }
    if (r->baseToken != 0 && !ExeFileIsStreamLoaded(s.archive, r->baseFileId | FC_ARCHIVE_STAGING, 0))
        return Step::Wait;
    uint32_t dictSize = 0;
    const void* dict =
        r->baseToken != 0 ? ExeFileGetStreamData(s.archive, r->baseFileId | FC_ARCHIVE_STAGING, 0, &dictSize) : nullptr;
    uint8_t* out = nullptr;
    bool ok = r->transferSize <= r->uncompressedSize;
    if (!ok) {
        LogMsg(LOG_LEVEL_ERROR, "FcArchive: %#x arrived with %u bytes for %u", r->fileId, r->transferSize, r->uncompressedSize);
    } else {
        out = static_cast<uint8_t*>(MemAlloc(r->uncompressedSize, 0, __FILE_NAME__, __LINE__));
        ok = CmpDecompress(out, r->uncompressedSize, r->data, r->transferSize, dict, dict != nullptr ? dictSize : 0) !=
             0;
        if (!ok) {
            NopVoid();   // debug trace "[FcArchive] CmpDecompress failed on %#x:%#x -> %#x"
        } else {
            const uint32_t id = r->fileId;
            ok = CrcCompute(CrcCompute(0, out, r->uncompressedSize), &id, sizeof id) == r->checksum;
            if (!ok)
                NopVoid();   // debug trace "[FcArchive] checksum failed %#x:%#x -> %#x"
        }
    }
    if (ok && dict != nullptr && (r->baseId == FCDEP_BASE_ID_LIST || r->baseId == FCDEP_BASE_ID_LIST_OLD))
        PurgeDropped(s, dict, dictSize, out, r->uncompressedSize);
    ExeFileUnpin(dict);
    CloseBase(s, r);
    OsLockEnter(&s.lock);
    r->baseFileId = 0;
    OsLockLeave(&s.lock);
    if (!ok) {
        MemFree(out);
        LogMsg(LOG_LEVEL_ERROR, "FcArchive: the transfer of %#x is damaged; requested again", r->fileId);
        return Rerequest(s, r);
    }
    OsLockEnter(&s.lock);
    MemFree(r->data);
    r->data = out;
    OsLockLeave(&s.lock);
    r->transferSize = 0;
    return Step::Done;
}

// The last step: unpack, write stream 0, drop the staged versions, link the BaseId.
Step Store(ArcState& s, Record* r, uint32_t flush, uint32_t defer)
{
    ExeFileArchive* const a = s.archive;
    // The list the client runs on is judged before anything is written: a
    // malformed one is never stored, so its id and the list it was to
    // replace stay as they are, and it is requested again like any damaged
    // transfer (the record keeps waiting for the new copy, so the request
    // goes out; the fetch client's budget ends a list that never parses).
    if (r->baseId == FCDEP_BASE_ID_LIST && r->continuation == nullptr) {
        const uint32_t error = FcDepCheck(r->uncompressedSize, r->data);
        if (error != FCDEP_OK) {
            LogMsg(LOG_LEVEL_ERROR, "File %#x:%#x corrupt (%u)", r->fileId, r->baseId, error);
            return Rerequest(s, r);
        }
    }
    if (r->continuation == nullptr) {
        CloseBase(s, r);
        OsLockEnter(&s.lock);
        r->baseFileId = 0;
        r->parked = 0;
        OsLockLeave(&s.lock);
        ExeFileDeleteId(a, r->fileId);
    }
    // A dependency list is stored as it came; its own parser judges it.
    const bool depList = r->baseId == FCDEP_BASE_ID_LIST || r->baseId == FCDEP_BASE_ID_LIST_OLD;
    if (!depList) {
        void** slot = r->continuation != nullptr || (defer != 0 && flush == 0) ? &r->continuation : nullptr;
        uint32_t error = 0;
        do
            DnBloatUnpack(r->fileId, r->uncompressedSize, r->data, &error, &r->output, slot);
        while (flush != 0 && slot != nullptr && r->continuation != nullptr && error == 0);
        if (r->continuation != nullptr)
            return Step::Wait;
        if (error != 0) {
            LogMsg(LOG_LEVEL_ERROR, "FcArchive: %#x could not be unpacked; requested again", r->fileId);
            return Rerequest(s, r);
        }
    }
    const bool unpacked = r->output.count != 0;
    uint32_t token = 0;
    ExeFileWriteStream(a, r->fileId, 0, unpacked ? r->output.data : r->data,
                       unpacked ? r->output.count : r->uncompressedSize, 0, &token);
    ExeFileCloseStream(a, r->fileId, 0, &token);
    uint32_t lo = 0, hi = 0;
    while (ExeFileGetIdRange(a, r->baseId | FC_ARCHIVE_STAGING, &lo, &hi) && hi > r->fileId)
        ExeFileDeleteId(a, hi);
    if (r->baseId != r->fileId) {
        const bool linked = ExeFileLinkId(a, r->baseId, r->fileId);
        ED_ASSERT(linked);
    }
    // Only the list under 4097 is loaded: one stored under 4096 has the same
    // format but is not the list the client runs on (which files carry 4096
    // is not settled), and loading it would replace the current list.
    if (r->baseId == FCDEP_BASE_ID_LIST) {
        const uint32_t error = FcApiLoadDependencyList(r->baseId, r->uncompressedSize, r->data);
        if (error != 0)
            FcApiFileCorrupt(r->fileId, r->baseId, error);
    }
    return Step::Done;
}

// One step of a record (the storing lock is not held).
Step StepRecord(ArcState& s, Record* r, uint32_t flush)
{
    OsLockEnter(&s.lock);
    const bool owned = r->data != nullptr || r->parked != 0;
    const uint32_t defer = flush != 0 ? 0 : s.defer;
    CEvtContext* const owner = s.owner;
    OsLockLeave(&s.lock);
    if (!owned)
        return Step::Nothing;
    if (flush != 0 && r->continuation == nullptr) {
        Park(s, r);
        return Step::Done;
    }
    if (r->data == nullptr) {
        const Step unparked = Unpark(s, r);
        if (unparked != Step::Done)
            return unparked;
    }
    if (r->transferSize != 0) {
        const Step decompressed = Decompress(s, r);
        if (decompressed != Step::Done)
            return decompressed;
    }
    if (r->kindFlags == kKindUnknown)
        r->kindFlags = DnBloatGetFlags(r->uncompressedSize, r->data);
    if ((r->kindFlags & DN_BLOAT_FLAG_OWNER) != 0) {
        if (owner == nullptr) {
            Park(s, r);
            return Step::Done;
        }
        if (EvtGetContext() != owner)
            return Step::Hand;
    }
    if (defer != 0 && (r->kindFlags & DN_BLOAT_FLAG_DEFERRABLE) != 0)
        return Step::Nothing;
    return Store(s, r, flush, defer);
}

// Walks a list; the busy flag is held by the caller.
uint32_t RunList(ArcState& s, uint32_t list, uint32_t flush)
{
    OsLockEnter(&s.lock);
    Record* r = NextRecord(s, list, nullptr);
    while (r != nullptr) {
        if (flush == 0) {
            if (r->priority < s.threshold)
                break;
            if (s.defer != 0 && r->kindFlags != kKindUnknown && (r->kindFlags & DN_BLOAT_FLAG_DEFERRABLE) != 0)
                break;
        }
        OsLockLeave(&s.lock);
        const Step step = StepRecord(s, r, flush);
        OsLockEnter(&s.lock);
        Record* const next = NextRecord(s, r->list, r);
        switch (step) {
        case Step::Done:
            Destroy(s, r);
            OsLockLeave(&s.lock);
            return FC_ARCHIVE_FINISHED;
        case Step::Wait:
            OsLockLeave(&s.lock);
            return FC_ARCHIVE_WAITING;
        case Step::Hand:
            // Off the owning context list 0 is only walked (it waits there).
            if (list == FC_ARCHIVE_LIST_TIMER)
                LinkAtSegmentEnd(s, r, FC_ARCHIVE_LIST_OWNER);
            break;
        case Step::Nothing:
            if (flush != 0 && r->data == nullptr && r->parked == 0) {
                // The owner's quit comes while the connection still runs: a
                // record waiting for its transfer again goes back to the
                // timer's list, which the stop ends once nothing can arrive.
                if (list == FC_ARCHIVE_LIST_OWNER && s.timer != nullptr) {
                    LinkAtSegmentEnd(s, r, FC_ARCHIVE_LIST_TIMER);
                    break;
                }
                Destroy(s, r);
                OsLockLeave(&s.lock);
                return FC_ARCHIVE_FINISHED;
            }
            // Skipped: a record waiting for its transfer holds back no other.
            break;
        }
        r = next;
    }
    OsLockLeave(&s.lock);
    return FC_ARCHIVE_IDLE;
}

void AcquireBusy(ArcState& s)
{
    while (s.busy.exchange(1) != 0)
        ExeSleep(0);
}

// Runs a list in flush mode until it reports nothing.
void Flush(ArcState& s, uint32_t list)
{
    while (RunList(s, list, 1) != FC_ARCHIVE_IDLE) {
    }
}

uint32_t Tick(uintptr_t)
{
    ArcState& s = State();
    if (s.busy.exchange(1) != 0)
        return 1;
    const uint32_t result = RunList(s, FC_ARCHIVE_LIST_TIMER, 0);
    s.busy = 0;
    FcApiSendAndComplete(result == FC_ARCHIVE_FINISHED ? 1 : 0);
    if (result == FC_ARCHIVE_IDLE)
        return kIdleMs;
    OsLockEnter(&s.lock);
    const uint32_t defer = s.defer;
    OsLockLeave(&s.lock);
    return defer != 0 ? 1 : 0;
}

void OnQuit(const EvtEvent*, const void*)
{
    ArcState& s = State();
    AcquireBusy(s);
    Flush(s, FC_ARCHIVE_LIST_OWNER);
    OsLockEnter(&s.lock);
    s.owner = nullptr;
    OsLockLeave(&s.lock);
    s.busy = 0;
}

} // namespace

void FcArchiveSetOwner()
{
    ArcState& s = State();
    CEvtContext* const owner = EvtGetContext();
    ED_ASSERT(owner != nullptr);
    EvtRegisterHandler(EVT_QUIT, OnQuit, 0);
    OsLockEnter(&s.lock);
    s.owner = owner;
    OsLockLeave(&s.lock);
}

void FcArchiveStart(ExeFileArchive* archive, void* propContext)
{
    ArcState& s = State();
    ED_ASSERT(archive != nullptr);
    OsLockEnter(&s.lock);
    ED_ASSERT(s.archive == nullptr && s.timer == nullptr);
    s.archive = archive;
    s.threshold = 0;
    s.defer = 0;
    OsLockLeave(&s.lock);
    const ExeTimerParams params = {0, 0, static_cast<PropContext*>(propContext)};
    ExeTimerCreate(&s.timer, Tick, &params);
}

void FcArchiveStop()
{
    ArcState& s = State();
    OsLockEnter(&s.lock);
    ED_ASSERT(s.owner == nullptr);
    ExeTimer* const timer = s.timer;
    s.timer = nullptr;
    OsLockLeave(&s.lock);
    if (timer == nullptr)
        return;
    ExeTimerDestroy(timer, EXE_TIMER_WAIT);
    AcquireBusy(s);
    Flush(s, FC_ARCHIVE_LIST_TIMER);
    Flush(s, FC_ARCHIVE_LIST_OWNER);
    OsLockEnter(&s.lock);
    ED_ASSERT(HashFirst(&s.records) == nullptr);
    s.archive = nullptr;
    s.threshold = 0;
    s.defer = 0;
    OsLockLeave(&s.lock);
    s.busy = 0;
}

uint32_t FcArchiveCheck(FcDepSort** sort, uint32_t kind, uint32_t fileId, uint32_t baseId, uint32_t* baseFileId,
                        uint32_t* inWork)
{
    ED_ASSERT(kind <= 2 && fileId >= 1 && baseId >= 1);
    ED_ASSERT(baseFileId != nullptr && inWork != nullptr);
    ArcState& s = State();
    OsLockEnter(&s.lock);
    ED_ASSERT(s.archive != nullptr);
    ExeFileArchive* const a = s.archive;
    if (Record* r = Find(s, fileId)) {
        if (r->priority < kind)
            Escalate(s, sort, r, kind);
        *baseFileId = r->baseFileId;
        *inWork = r->data != nullptr || r->parked != 0 ? 1 : 0;
        OsLockLeave(&s.lock);
        return 0;
    }
    uint32_t lo = 0, hi = 0;
    if (ExeFileStreamExists(a, fileId, 0) && ExeFileGetIdRange(a, fileId, &lo, &hi) && lo == baseId && hi == fileId) {
        OsLockLeave(&s.lock);
        *baseFileId = 0;
        *inWork = 0;
        return 1;
    }
    const uint32_t base = StageOlderVersions(a, fileId, baseId);
    auto* r = static_cast<Record*>(MemAlloc(sizeof(Record), MEM_FLAG_ZERO, __FILE_NAME__, __LINE__));
    new (&r->output) Array();
    r->fileId = fileId;
    r->priority = kind;
    r->baseId = baseId;
    r->baseFileId = base;
    r->kindFlags = kKindUnknown;
    ListLinkInitAt(r, offsetof(Record, link));
    HashEntryInit(&s.records, r);
    HashAdd(&s.records, r, HashKey32(fileId));
    LinkAtSegmentEnd(s, r, FC_ARCHIVE_LIST_TIMER);
    if (ExeFileStreamExists(a, fileId, FC_ARCHIVE_PARK_STREAM)) {
        r->parked = 1;
        if (r->priority >= s.threshold)
            MakeDue(s);
    }
    *baseFileId = base;
    *inWork = r->parked;
    OsLockLeave(&s.lock);
    return 0;
}

void FcArchiveAttach(uint32_t fileId, uint32_t baseFileId, uint32_t checksum, uint32_t uncompressedSize,
                     uint32_t transferSize, void* data)
{
    ED_ASSERT(fileId != 0);
    ED_ASSERT(data == nullptr || (uncompressedSize != 0 && transferSize != 0));
    ArcState& s = State();
    OsLockEnter(&s.lock);
    if (s.archive == nullptr) {
        OsLockLeave(&s.lock);
        MemFree(data);
        return;
    }
    Record* const r = Find(s, fileId);
    ED_ASSERT(r != nullptr);
    ED_ASSERT(r->data == nullptr && r->parked == 0 && r->parkToken == 0 && r->continuation == nullptr);
    if (baseFileId != r->baseFileId) {
        CloseBase(s, r);
        r->baseFileId = baseFileId;
    }
    r->checksum = checksum;
    r->uncompressedSize = uncompressedSize;
    r->transferSize = transferSize;
    r->kindFlags = kKindUnknown;
    r->data = static_cast<uint8_t*>(data);
    if (r->priority < s.threshold) {
        Park(s, r);
    } else {
        // The base starts loading while the transfer waits for the timer.
        if (r->baseFileId != 0 && r->baseToken == 0)
            ExeFileOpenStream(s.archive, r->baseFileId | FC_ARCHIVE_STAGING, 0, EXE_FILE_STREAM_LOAD, &r->baseToken);
        MakeDue(s);
    }
    OsLockLeave(&s.lock);
}

uint32_t FcArchiveRun(uint32_t list, uint32_t flush)
{
    ED_ASSERT(list < kLists);
    ArcState& s = State();
    AcquireBusy(s);
    const uint32_t result = RunList(s, list, flush);
    s.busy = 0;
    return result;
}

uint32_t FcArchiveProcess()
{
    ArcState& s = State();
    OsLockEnter(&s.lock);
    ED_ASSERT(s.owner != nullptr && EvtGetContext() == s.owner);
    OsLockLeave(&s.lock);
    if (s.busy.exchange(1) != 0)
        return FC_ARCHIVE_WAITING;
    const uint32_t result = RunList(s, FC_ARCHIVE_LIST_OWNER, 0);
    s.busy = 0;
    return result;
}

void FcArchiveSetThrottle(uint32_t threshold, uint32_t defer)
{
    ED_ASSERT(threshold <= 3);
    ArcState& s = State();
    OsLockEnter(&s.lock);
    if (s.timer != nullptr) {
        s.threshold = threshold;
        s.defer = defer != 0 ? 1 : 0;
        MakeDue(s);
    }
    OsLockLeave(&s.lock);
}

void FcArchiveResetPriorities()
{
    ArcState& s = State();
    OsLockEnter(&s.lock);
    for (uint32_t list = 0; list < kLists; ++list) {
        WorkList& w = s.lists[list];
        auto* r = static_cast<Record*>(ListHead(&w.list));
        while (r != &w.markers[0]) {
            auto* const next = static_cast<Record*>(ListNext(&w.list, r));
            if (r->fileId != 0) {
                r->priority = 0;
                LinkAtSegmentEnd(s, r, list);
            }
            r = next;
        }
    }
    OsLockLeave(&s.lock);
}

void FcArchivePurge()
{
    ArcState& s = State();
    OsLockEnter(&s.lock);
    ExeFileArchive* const a = s.archive;
    ED_ASSERT(a != nullptr);
    ExeFileSetAutoCommit(a, false);
    TArray<FcDepPair> list;
    FcDepGetAll(&list);
    std::sort(list.begin(), list.end(), ByBaseId);
    TArray<ExeArchiveListRecord> files;
    ExeFileListArchive(a, &files);
    std::sort(files.begin(), files.end(), [](const ExeArchiveListRecord& x, const ExeArchiveListRecord& y) {
        return x.smallestId < y.smallestId;
    });
    uint32_t previous = 0;
    for (const ExeArchiveListRecord& file : files) {
        const uint32_t id = file.smallestId;
        if (id < kPurgeFloor || (id & FC_ARCHIVE_STAGING) != 0 || id == previous)
            continue;
        previous = id;
        const FcDepPair key = {0, id};
        const FcDepPair* found = std::lower_bound(list.begin(), list.end(), key, ByBaseId);
        if (found == list.end() || found->baseId != id || found->fileId == file.largestId)
            continue;
        StageId(a, id);
        if (file.largestId != id && (file.largestId & FC_ARCHIVE_STAGING) == 0)
            StageId(a, file.largestId);
    }
    ExeFileSetAutoCommit(a, true);
    OsLockLeave(&s.lock);
}

uint32_t FcArchiveTestGetRecords(FcArchiveTestRecord* out, uint32_t max)
{
    ArcState& s = State();
    uint32_t n = 0;
    OsLockEnter(&s.lock);
    for (uint32_t list = 0; list < kLists; ++list) {
        for (Record* r = NextRecord(s, list, nullptr); r != nullptr; r = NextRecord(s, list, r), ++n) {
            if (n >= max || out == nullptr)
                continue;
            out[n] = {r->fileId, r->baseId,        r->baseFileId, list,        r->priority,
                      r->parked, r->data != nullptr, r->kindFlags, r->continuation != nullptr};
        }
    }
    OsLockLeave(&s.lock);
    return n;
}
