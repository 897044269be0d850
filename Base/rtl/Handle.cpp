// Handle: the process-wide handle table and the reference-counted base.

#include "Base/rtl/Handle.h"

#include <cinttypes>
#include <cstdio>
#include <new>

#include "Base/rtl/Ed.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Host/HostSync.h"

namespace {

constexpr uint32_t kBlockRecords = 256;
constexpr uint32_t kFreeKey = 0xFFFFFFFF;   // access key of a free record

// One handle. While the record is free its object is null, its key is
// kFreeKey and the type-name word links it into a free list.
struct HandleRecord {
    CRefCounted* object;
    union {
        const char16_t* typeName;
        HandleRecord* nextFree;
    };
    uint32_t accessKey;
    HandleCloseProc closeProc;
    HandleDupProc dupProc;
};

// Records are allocated 256 at a time; the blocks are kept in a List.
struct HandleBlock {
    HandleRecord records[kBlockRecords];
    ListNode link;
};

// Allocation takes from freeLists[current ^ 1]; closed records go onto
// freeLists[current]. When the allocation list runs dry the two swap roles,
// so a record closed a moment ago waits until the others have been used.
struct HandleTable {
    List blocks;
    HandleRecord* freeLists[2] = {nullptr, nullptr};
    uint32_t current = 0;
    uint32_t blockCount = 0;
    uint32_t liveCount = 0;
    HostCritSect lock;

    HandleTable() {
        ListInitAt(&blocks, int32_t(offsetof(HandleBlock, link)));
        HostCritSectInit(&lock);
    }
};

// The table is built on first use, which may come from another module's
// static initialiser, and is never destroyed: handles may outlive static
// destruction, and their blocks stay reachable for leak checkers.
HandleTable& Table() {
    alignas(HandleTable) static unsigned char storage[sizeof(HandleTable)];
    static HandleTable* const table = new (storage) HandleTable();
    return *table;
}

// Builds the table during static initialisation, before threads start.
[[maybe_unused]] HandleTable& s_tableAtStartup = Table();

HandleRecord* RecordOf(HHandle handle) {
    return reinterpret_cast<HandleRecord*>(handle);
}

HHandle HandleOf(HandleRecord* rec) {
    return reinterpret_cast<HHandle>(rec);
}

void PushFree(HandleRecord** list, HandleRecord* rec) {
    rec->nextFree = *list;
    *list = rec;
}

// Takes a free record from the allocation list, swapping the lists' roles
// when it is empty. Null when both are empty. Under the lock.
HandleRecord* PopFree(HandleTable& t) {
    if (!t.freeLists[t.current ^ 1])
        t.current ^= 1;
    HandleRecord** const list = &t.freeLists[t.current ^ 1];
    HandleRecord* const rec = *list;
    if (rec)
        *list = rec->nextFree;
    return rec;
}

// Adds a block: records 1-255 become free on the allocation list, record 0
// is returned for use. Under the lock.
HandleRecord* AddBlock(HandleTable& t) {
    ED_ASSERT(t.liveCount == kBlockRecords * t.blockCount);
    auto* const block = static_cast<HandleBlock*>(MEM_ALLOC(sizeof(HandleBlock), 0));
    ListLinkInitAt(block, int32_t(offsetof(HandleBlock, link)));
    ListLink(&t.blocks, block, LIST_LINK_BEFORE, nullptr);
    ++t.blockCount;
    for (uint32_t i = kBlockRecords - 1; i >= 1; --i) {
        HandleRecord* const rec = &block->records[i];
        rec->object = nullptr;
        rec->accessKey = kFreeKey;
        PushFree(&t.freeLists[t.current ^ 1], rec);
    }
    return &block->records[0];
}

HandleRecord* TakeRecord() {
    HandleTable& t = Table();
    HostCritSectEnter(&t.lock);
    HandleRecord* rec = PopFree(t);
    if (!rec)
        rec = AddBlock(t);
    ED_ASSERT(t.liveCount != UINT32_MAX);
    ++t.liveCount;
    HostCritSectLeave(&t.lock);
    return rec;
}

// Frees every block once no handle is live. Under the lock.
void FreeBlocks(HandleTable& t) {
    while (void* const block = ListHead(&t.blocks)) {
        ListUnlink(&t.blocks, block);
        MemFree(block);
    }
    t.blockCount = 0;
    t.freeLists[0] = t.freeLists[1] = nullptr;
}

void ReturnRecord(HandleRecord* rec) {
    HandleTable& t = Table();
    HostCritSectEnter(&t.lock);
    ED_ASSERT(t.liveCount > 0);
    PushFree(&t.freeLists[t.current], rec);
    if (--t.liveCount == 0)
        FreeBlocks(t);
    HostCritSectLeave(&t.lock);
}

HHandle CreateFrom(CRefCounted* object, const char16_t* typeName, uint32_t accessKey,
                   HandleCloseProc closeProc, HandleDupProc dupProc) {
    HandleRecord* const rec = TakeRecord();
    object->RefAdd();
    rec->object = object;
    rec->typeName = typeName;
    rec->accessKey = accessKey;
    rec->closeProc = closeProc;
    rec->dupProc = dupProc;
    return HandleOf(rec);
}

[[noreturn]] void KeyMismatch(uint32_t accessKey, const HandleRecord* rec, int line) {
    char text[160];
    snprintf(text, sizeof text, "accessKey (0x%x) != rec->accessKey (0x%x),  recObject (0x%" PRIxPTR ")",
             accessKey, rec->accessKey, reinterpret_cast<uintptr_t>(rec->object));
    EdAssert(text, __FILE_NAME__, line);
}

} // namespace

// ---- CRefCounted -------------------------------------------------------------

CRefCounted::~CRefCounted() {
    ED_ASSERT(m_refCount == 0);
}

void CRefCounted::RefRelease() {
    ED_ASSERT(m_refCount != 0);
    if (--m_refCount == 0)
        delete this;
}

void* CRefCounted::operator new(size_t size) {
    return MEM_ALLOC(size, 0);
}

void CRefCounted::operator delete(void* block) {
    MemFree(block);
}

// ---- Handles -------------------------------------------------------------------

HHandle HandleCreate(CRefCounted* object, const char16_t* typeName, uint32_t accessKey,
                     HandleCloseProc closeProc, HandleDupProc dupProc) {
    ED_ASSERT(object != nullptr);
    return CreateFrom(object, typeName, accessKey, closeProc, dupProc);
}

CRefCounted* HandleGet(HHandle handle, uint32_t accessKey) {
    if (!handle)
        return nullptr;
    const HandleRecord* const rec = RecordOf(handle);
    ED_ASSERT(rec->object != nullptr);
    if (rec->accessKey != HANDLE_KEY_NONE && rec->accessKey != accessKey)
        KeyMismatch(accessKey, rec, __LINE__);
    return rec->object;
}

void HandleClose(HHandle handle) {
    ED_ASSERT(handle != nullptr);
    HandleRecord* const rec = RecordOf(handle);
    ED_ASSERT(rec->object != nullptr);
    rec->object->RefRelease();
    rec->object = nullptr;
    rec->accessKey = kFreeKey;
    if (rec->closeProc)
        rec->closeProc(handle);
    ReturnRecord(rec);
}

void HandleCloseSafe(HHandle handle) {
    if (handle)
        HandleClose(handle);
}

HHandle HandleDuplicate(HHandle handle) {
    ED_ASSERT(handle != nullptr);
    const HandleRecord* const rec = RecordOf(handle);
    ED_ASSERT(rec->object != nullptr);
    const HHandle copy = CreateFrom(rec->object, rec->typeName, rec->accessKey, rec->closeProc, rec->dupProc);
    if (rec->dupProc)
        rec->dupProc(handle, copy);
    return copy;
}

const char16_t* HandleGetTypeName(HHandle handle) {
    ED_ASSERT(handle != nullptr);
    const HandleRecord* const rec = RecordOf(handle);
    ED_ASSERT(rec->object != nullptr);
    return rec->typeName;
}

uint32_t HandleLiveCount() {
    HandleTable& t = Table();
    HostCritSectEnter(&t.lock);
    const uint32_t n = t.liveCount;
    HostCritSectLeave(&t.lock);
    return n;
}

uint32_t HandleBlockCount() {
    HandleTable& t = Table();
    HostCritSectEnter(&t.lock);
    const uint32_t n = t.blockCount;
    HostCritSectLeave(&t.lock);
    return n;
}
