// The dependency list: parsing, the loaded records and the resolution.
//
// Loaded records come from one block pool and are found through a hash keyed
// by their BaseId; their dependency BaseIds sit in one shared array, each
// record holding the index of its first one and their count. All of it is
// guarded by the dependency lock.
//
// The resolution is a depth-first walk on an explicit stack. A record with
// dependencies is pushed back as a marker before its dependencies, so it is
// emitted after them; the result hash emits each BaseId once. A record is
// expanded only while it is neither emitted yet nor on the path being
// expanded: a record emitted already has all its dependencies emitted before
// it (expanding it again adds nothing), and one on the path is a cycle, which
// is cut there. So every record is expanded at most once and any list, cyclic
// or not, resolves in time linear in its size.
#include "Products/Kv/Content/FcDep.h"

#include "Base/platform/OsLock.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

namespace {

// One loaded record (its BaseId first: HashFind compares the first word).
struct LookupFileDepend {
    uint32_t baseId;
    HashEntry entry;
    uint32_t fileId;
    uint32_t depCount;
    uint32_t depFirst;    // index of its first dependency in the shared array
    uint32_t expanding;   // during a resolution: its expansion is on the stack
};

// One node of a resolution's result.
struct SortFileDepend {
    uint32_t baseId;
    HashEntry entry;
    uint32_t fileId;
};

constexpr uint32_t kRecordBuckets = 2048;
constexpr uint32_t kResultBucketLimit = 0x10000;

struct DepState {
    OsLock lock;
    Hash records;
    MemPool pool;
    TArray<uint32_t> deps {64};

    DepState()
    {
        OsLockInit(&lock);
        HashInit(&records, offsetof(LookupFileDepend, entry), kRecordBuckets);
    }
};

DepState& State()
{
    alignas(DepState) static unsigned char storage[sizeof(DepState)];
    static DepState* const state = new (storage) DepState();
    return *state;
}

// Work-stack items.
enum : uint32_t {
    kExpand = 0,     // expand unless emitted or on the path
    kFinished = 1,   // emit without expansion (no-expansion requests)
    kMarker = 2,     // the record's dependencies are done: leave the path, emit
};

struct StackItem {
    LookupFileDepend* record;
    uint32_t kind;
};

uint32_t ReadWord(const uint8_t* bytes, uint32_t at)
{
    uint32_t word = 0;
    std::memcpy(&word, bytes + at, 4);
    return word;
}

// Walks the records of a list, calling visit(fileId, baseId, deps, count)
// for each well-formed one, until the end or the first error.
template <typename Visit>
uint32_t Parse(uint32_t size, const void* data, Visit visit)
{
    if (data == nullptr || size < 4)
        return FCDEP_ERROR_SHORT;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (ReadWord(bytes, 0) != 0)
        return FCDEP_ERROR_VERSION;
    uint32_t at = 4;
    while (at < size) {
        if (size - at < 8)
            return FCDEP_ERROR_SHORT;
        const uint32_t fileId = ReadWord(bytes, at);
        const uint32_t baseId = ReadWord(bytes, at + 4);
        if (fileId == 0)
            return FCDEP_ERROR_FILE_ID;
        if (baseId == 0)
            return FCDEP_ERROR_BASE_ID;
        const uint32_t first = at + 8;
        uint32_t end = first;
        for (;;) {
            if (size - end < 4)
                return FCDEP_ERROR_UNTERMINATED;
            end += 4;
            if (ReadWord(bytes, end - 4) == 0)
                break;
        }
        visit(fileId, baseId, bytes + first, (end - 4 - first) / 4);
        at = end;
    }
    return FCDEP_OK;
}

LookupFileDepend* FindRecord(DepState& s, uint32_t baseId)
{
    return static_cast<LookupFileDepend*>(HashFind(&s.records, baseId));
}

} // namespace

struct FcDepSort {
    TArray<StackItem> stack {64};
    MemPool pool;
    Hash hash;

    FcDepSort()
    {
        hash.maxBuckets = kResultBucketLimit;
        HashInit(&hash, offsetof(SortFileDepend, entry), 8);
    }
    ~FcDepSort()
    {
        HashDestroy(&hash);
        MemPoolDestroy(&pool);
    }
};

uint32_t FcDepLoad(uint32_t size, const void* data)
{
    DepState& s = State();
    OsLockEnter(&s.lock);
    const uint32_t held = s.deps.Count();
    s.deps.Grow(held + size / 4, held);
    const uint32_t error = Parse(size, data, [&](uint32_t fileId, uint32_t baseId, const uint8_t* deps, uint32_t count) {
        if (LookupFileDepend* old = FindRecord(s, baseId)) {
            LogMsg(LOG_LEVEL_ERROR, "FcDep: second record of %#x (%#x) ignored, %#x kept", baseId, fileId, old->fileId);
            return;
        }
        auto* record = static_cast<LookupFileDepend*>(MemPoolAlloc(&s.pool, sizeof(LookupFileDepend), __FILE_NAME__));
        std::memset(record, 0, sizeof *record);
        HashEntryInit(&s.records, record);
        record->baseId = baseId;
        record->fileId = fileId;
        record->depCount = count;
        record->depFirst = s.deps.Count();
        for (uint32_t i = 0; i < count; ++i)
            s.deps.Add(ReadWord(deps, i * 4));
        HashAdd(&s.records, record, HashKey32(baseId));
    });
    s.deps.SetCapacity(s.deps.Count(), s.deps.Count());
    OsLockLeave(&s.lock);
    if (error != FCDEP_OK)
        LogMsg(LOG_LEVEL_ERROR, "FcDep: dependency list of %u bytes is malformed (%u)", size, error);
    return error;
}

void FcDepGetAll(TArray<FcDepPair>* pairs)
{
    ED_ASSERT(pairs != nullptr);
    DepState& s = State();
    OsLockEnter(&s.lock);
    for (auto* r = static_cast<const LookupFileDepend*>(HashFirst(&s.records)); r != nullptr;
         r = static_cast<const LookupFileDepend*>(HashNext(&s.records, r)))
        pairs->Add(FcDepPair {r->fileId, r->baseId});
    OsLockLeave(&s.lock);
}

void FcDepResolve(TArray<FcDepPair>* pairs, FcDepSort** sortOut, uint32_t noExpansion)
{
    ED_ASSERT(pairs != nullptr && sortOut != nullptr);
    if (*sortOut == nullptr)
        *sortOut = new FcDepSort();
    FcDepSort& sort = **sortOut;
    DepState& s = State();

    auto emit = [&](const LookupFileDepend* record) {
        if (HashFind(&sort.hash, record->baseId) != nullptr)
            return;
        auto* node = static_cast<SortFileDepend*>(MemPoolAlloc(&sort.pool, sizeof(SortFileDepend), __FILE_NAME__));
        std::memset(node, 0, sizeof *node);
        HashEntryInit(&sort.hash, node);
        node->baseId = record->baseId;
        node->fileId = record->fileId;
        HashAdd(&sort.hash, node, HashKey32(record->baseId));
    };

    OsLockEnter(&s.lock);
    for (uint32_t i = pairs->Count(); i-- > 0;) {
        // A BaseId the list does not name is dropped (the debug trace's "Dep missing").
        if (LookupFileDepend* record = FindRecord(s, (*pairs)[i].baseId))
            sort.stack.Add(StackItem {record, noExpansion != 0 ? kFinished : kExpand});
    }
    while (!sort.stack.Empty()) {
        const StackItem item = sort.stack.PopBack();
        LookupFileDepend* record = item.record;
        if (item.kind == kMarker) {
            --record->expanding;
            emit(record);
            continue;
        }
        if (item.kind == kFinished || record->depCount == 0) {
            emit(record);
            continue;
        }
        if (HashFind(&sort.hash, record->baseId) != nullptr)
            continue;
        if (record->expanding != 0) {
            LogMsg(LOG_LEVEL_ERROR, "FcDep: cyclic dependency at %#x:%#x, not expanded again", record->fileId, record->baseId);
            continue;
        }
        ++record->expanding;
        sort.stack.Add(StackItem {record, kMarker});
        for (uint32_t k = 0; k < record->depCount; ++k) {
            const uint32_t dep = s.deps[record->depFirst + k];
            if (LookupFileDepend* target = FindRecord(s, dep))
                sort.stack.Add(StackItem {target, kExpand});
            else
                LogMsg(LOG_LEVEL_ERROR, "FcDep (%#x, %#x:%#x)", dep, record->fileId, record->baseId);
        }
    }
    OsLockLeave(&s.lock);

    pairs->Shrink(0);
    while (auto* node = static_cast<SortFileDepend*>(HashFirst(&sort.hash))) {
        pairs->Add(FcDepPair {node->fileId, node->baseId});
        HashRemove(&sort.hash, node);
        MemPoolFree(&sort.pool, node);
    }
}

void FcDepSortDestroy(FcDepSort* sort)
{
    delete sort;
}

uint32_t FcDep2(uint32_t size, const void* data, TArray<FcDepPair>* pairs)
{
    ED_ASSERT(pairs != nullptr);
    const uint32_t error = Parse(size, data, [&](uint32_t fileId, uint32_t baseId, const uint8_t*, uint32_t) {
        pairs->Add(FcDepPair {fileId, baseId});
    });
    if (error != FCDEP_OK)
        LogMsg(LOG_LEVEL_ERROR, "FcDep2: dependency list of %u bytes is malformed (%u)", size, error);
    return error;
}

uint32_t FcDepCheckIds(const TArray<FcDepPair>& pairs)
{
    // Every id with the record it belongs to and its role, sorted by id: a
    // record may name one id as both its FileId and its BaseId, nothing else
    // may repeat.
    struct Use {
        uint32_t id;
        uint32_t record;
    };
    std::vector<Use> uses;
    uses.reserve(size_t(pairs.Count()) * 2);
    for (uint32_t i = 0; i < pairs.Count(); ++i) {
        const FcDepPair& pair = pairs[i];
        for (const uint32_t id : {pair.fileId, pair.baseId}) {
            if (id < FCDEP_FIRST_DOWNLOAD_ID || (id & 0x80000000u) != 0) {
                LogMsg(LOG_LEVEL_ERROR, "FcDep: record %#x:%#x names an id outside the downloads", pair.fileId, pair.baseId);
                return FCDEP_ERROR_IDS;
            }
        }
        uses.push_back({pair.fileId, i});
        if (pair.baseId != pair.fileId)
            uses.push_back({pair.baseId, i});
    }
    std::sort(uses.begin(), uses.end(), [](const Use& a, const Use& b) { return a.id < b.id; });
    for (size_t i = 1; i < uses.size(); ++i) {
        if (uses[i].id == uses[i - 1].id) {
            LogMsg(LOG_LEVEL_ERROR, "FcDep: id %#x is named by two records", uses[i].id);
            return FCDEP_ERROR_IDS;
        }
    }
    return FCDEP_OK;
}

uint32_t FcDepCheck(uint32_t size, const void* data)
{
    TArray<FcDepPair> pairs;
    const uint32_t error = FcDep2(size, data, &pairs);
    return error != FCDEP_OK ? error : FcDepCheckIds(pairs);
}

void FcDepFreeAll()
{
    DepState& s = State();
    OsLockEnter(&s.lock);
    while (void* record = HashFirst(&s.records))
        HashRemove(&s.records, record);
    MemPoolDestroy(&s.pool);
    s.deps.Free();
    OsLockLeave(&s.lock);
}

uint32_t FcDepCount()
{
    DepState& s = State();
    OsLockEnter(&s.lock);
    const uint32_t count = HashCount(&s.records);
    OsLockLeave(&s.lock);
    return count;
}
