// MsgProtocol: the protocol registry. Each protocol (id, side) holds a
// code-indexed array of send layouts and one of handler entries; the
// registry owns one reference to it and every open connection one more.
// Tables may register from static initialisers: the registry and its lock
// are plain data until the lock's own initialiser has run, and registration
// goes without the lock until then (only one thread exists at that time).

#include <new>

#include "Base/platform/OsLock.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Net/Msg/Msg.h"

// The id and side form the lookup key and stay fixed after creation. The count and the link change
// under the registry guard. The two arrays change only during registration, which asserts that the
// registry holds the sole reference, so a holder of an acquired protocol can read them without the
// lock.
struct MsgProtocol {
    uint32_t id;
    uint32_t side;
    uint32_t largestBound;   // largest record bound of the handler layouts
    // Sparse: the index is the message code, so codes between registered ones leave zeroed
    // entries. A null codes marks an empty entry here, a zero length marks one in handlers.
    Array sendDefs;          // MsgDef by code
    Array handlers;          // MsgHandlerEntry by code
    uint32_t references;
    MsgProtocol* next;       // registry link
};

namespace {

// Codes travel as 16 bits.
constexpr uint32_t kCodeLimit = 0x10000;

MsgProtocol* g_registry = nullptr;   // constant-initialised: usable before any initialiser runs
OsLock g_lock;
bool g_lockReady = false;

// Enters the registry lock once it exists.
class CRegistryLock {
public:
    // The flag is sampled once, so the destructor leaves the lock exactly when this constructor
    // entered it, even if g_lockReady changes in between.
    CRegistryLock() : m_held(g_lockReady) {
        if (m_held)
            OsLockEnter(&g_lock);
    }
    ~CRegistryLock() {
        if (m_held)
            OsLockLeave(&g_lock);
    }
    CRegistryLock(const CRegistryLock&) = delete;
    CRegistryLock& operator=(const CRegistryLock&) = delete;

private:
    bool m_held;
};

// The protocol must already be unlinked and its last reference dropped. The destructor is called
// explicitly because the object was built by placement new in a MEM_ALLOC block.
void FreeProtocol(MsgProtocol* protocol) {
    ArrayFree(&protocol->sendDefs);
    ArrayFree(&protocol->handlers);
    protocol->~MsgProtocol();
    MemFree(protocol);
}

// Creates the lock at start-up and drops every protocol at exit.
struct CRegistryLifetime {
    CRegistryLifetime() {
        OsLockInit(&g_lock);
        // Set only after the lock is initialised, since from here on each guard enters it.
        g_lockReady = true;
    }
    ~CRegistryLifetime() {
        {
            // The inner scope ends the guard before OsLockDelete destroys the lock it holds.
            CRegistryLock guard;
            while (g_registry) {
                MsgProtocol* protocol = g_registry;
                g_registry = protocol->next;
                protocol->next = nullptr;
                // A protocol still referenced elsewhere is only unlinked here; its last
                // MsgProtocolRelease frees it, without the lock once g_lockReady is cleared.
                if (--protocol->references == 0)
                    FreeProtocol(protocol);
            }
        }
        g_lockReady = false;
        OsLockDelete(&g_lock);
    }
} g_lifetime;

// Callers hold the registry guard. The whole id is compared, the wide flag included, so ids
// differing only in that flag name separate protocols.
MsgProtocol* Find(uint32_t id, uint32_t side) {
    for (MsgProtocol* p = g_registry; p; p = p->next)
        if (p->id == id && p->side == side)
            return p;
    return nullptr;
}

// Registering the same pair again extends the existing protocol instead of replacing it. A new one
// starts with the registry's own reference.
MsgProtocol* FindOrCreate(uint32_t id, uint32_t side) {
    if (MsgProtocol* found = Find(id, side))
        return found;
    void* block = MEM_ALLOC(sizeof(MsgProtocol), MEM_FLAG_ZERO);
    MsgProtocol* protocol = new (block) MsgProtocol {};
    protocol->id = id;
    protocol->side = side;
    ArrayInit(&protocol->sendDefs);
    ArrayInit(&protocol->handlers);
    protocol->references = 1;
    protocol->next = g_registry;
    g_registry = protocol;
    return protocol;
}

bool Wide(uint32_t id) { return (id & MSG_PROTOCOL_WIDE) != 0; }

// What the client sends is limited to 512 bytes per field and what it
// receives to 4096, unless the id widens both; the opposite side mirrors it.
uint32_t SendLimit(uint32_t id, uint32_t side) {
    return (side == MSG_SIDE_CLIENT && !Wide(id)) ? MSG_FIELD_LIMIT_NARROW : MSG_FIELD_LIMIT_WIDE;
}
uint32_t ReceiveLimit(uint32_t id, uint32_t side) {
    return (side != MSG_SIDE_CLIENT && !Wide(id)) ? MSG_FIELD_LIMIT_NARROW : MSG_FIELD_LIMIT_WIDE;
}

// Grows a code-indexed array to hold index highest, new entries empty.
void GrowTo(Array* array, uint32_t elementSize, uint32_t highest) {
    // highest is an index, not a count: 5 needs six elements. An array that is already long enough
    // is left alone, so a later table with lower codes keeps the earlier entries.
    if (highest + 1 > ArrayCount(array))
        ArrayGrowZero(array, elementSize, highest + 1, true);
}

// Works in two passes: the first checks the table and finds its highest code so the array grows
// once, the second stores each layout at the index given by its first code.
void AddSendDefs(MsgProtocol* protocol, const MsgDef* defs, uint32_t count) {
    ED_ASSERT(defs || !count);
    uint32_t highest = 0;
    for (uint32_t k = 0; k < count; ++k) {
        ED_ASSERT(defs[k].codes && defs[k].length);
        ED_ASSERT(defs[k].codes[0] < kCodeLimit);
        if (defs[k].codes[0] > highest)
            highest = defs[k].codes[0];
    }
    // An empty table also leaves highest at 0, and growing then would add an entry for code 0.
    if (count)
        GrowTo(&protocol->sendDefs, sizeof(MsgDef), highest);
    const uint32_t limit = SendLimit(protocol->id, protocol->side);
    for (uint32_t k = 0; k < count; ++k) {
        MsgDef* slot = static_cast<MsgDef*>(ArrayAt(&protocol->sendDefs, sizeof(MsgDef), defs[k].codes[0]));
        // Catches a repeat within this table as well as a clash with an earlier registration.
        ED_ASSERT_MSG(!slot->codes, "MsgRegisterProtocol: send code registered twice");
        *slot = defs[k];
        ED_ASSERT_MSG(MsgLayoutSize(defs[k].codes, defs[k].length, limit) <= MSG_RECORD_MAX,
                      "MsgRegisterProtocol: record over 8192 bytes");
    }
}

void AddHandlers(MsgProtocol* protocol, const MsgHandlerEntry* entries, uint32_t count) {
    ED_ASSERT(entries || !count);
    uint32_t highest = 0;
    for (uint32_t k = 0; k < count; ++k) {
        ED_ASSERT(entries[k].codes && entries[k].length);
        ED_ASSERT(entries[k].handler);
        ED_ASSERT(entries[k].codes[0] < kCodeLimit);
        if (entries[k].codes[0] > highest)
            highest = entries[k].codes[0];
    }
    if (count)
        GrowTo(&protocol->handlers, sizeof(MsgHandlerEntry), highest);
    const uint32_t limit = ReceiveLimit(protocol->id, protocol->side);
    for (uint32_t k = 0; k < count; ++k) {
        MsgHandlerEntry* slot = static_cast<MsgHandlerEntry*>(
            ArrayAt(&protocol->handlers, sizeof(MsgHandlerEntry), entries[k].codes[0]));
        ED_ASSERT_MSG(!slot->length, "MsgRegisterProtocol: receive code registered twice");
        *slot = entries[k];
        // The bound uses the receive limit of this side. Bounds of 300, 1200 and 700 leave
        // largestBound at 1200.
        const uint32_t bound = MsgLayoutSize(entries[k].codes, entries[k].length, limit);
        ED_ASSERT_MSG(bound <= MSG_RECORD_MAX, "MsgRegisterProtocol: record over 8192 bytes");
        if (bound > protocol->largestBound)
            protocol->largestBound = bound;
    }
}

}  // namespace

void MsgRegisterProtocol(uint32_t id, uint32_t side, const MsgDef* sendDefs, uint32_t sendCount,
                         const MsgHandlerEntry* handlers, uint32_t handlerCount) {
    // Held for the whole registration, so no other thread can acquire the protocol while its
    // arrays grow.
    CRegistryLock guard;
    MsgProtocol* protocol = FindOrCreate(id, side);
    // Tables may not change under a connection that parses with them.
    ED_ASSERT_MSG(protocol->references == 1, "MsgRegisterProtocol: protocol in use");
    AddSendDefs(protocol, sendDefs, sendCount);
    AddHandlers(protocol, handlers, handlerCount);
}

// Open connections keep the protocol alive through their own references, while a new registration
// of the pair builds a fresh one. An unknown pair is ignored.
void MsgUnregisterProtocol(uint32_t id, uint32_t side) {
    MsgProtocol* found = nullptr;
    {
        CRegistryLock guard;
        // Walks the links rather than the nodes, so removing the head needs no special case.
        for (MsgProtocol** link = &g_registry; *link; link = &(*link)->next) {
            if ((*link)->id == id && (*link)->side == side) {
                found = *link;
                *link = found->next;
                found->next = nullptr;
                break;
            }
        }
    }
    // Drops the registry's reference after the guard's scope has ended, as the release takes the
    // lock itself. With one connection open the count goes from 2 to 1 and nothing is freed.
    if (found)
        MsgProtocolRelease(found);
}

// Lookup and increment share one guard; otherwise the protocol could be unregistered and freed
// between them. Each non-null result needs one MsgProtocolRelease. On null, largestBound is left
// unwritten.
MsgProtocol* MsgProtocolAcquire(uint32_t id, uint32_t side, uint32_t* largestBound) {
    CRegistryLock guard;
    MsgProtocol* protocol = Find(id, side);
    if (protocol) {
        ++protocol->references;
        if (largestBound)
            *largestBound = protocol->largestBound;
    }
    return protocol;
}

void MsgProtocolRelease(MsgProtocol* protocol) {
    ED_ASSERT(protocol);
    bool last = false;
    {
        CRegistryLock guard;
        ED_ASSERT(protocol->references > 0);
        // The outcome is kept in a local because the count may not be read again outside the lock.
        // Only the caller that reaches zero frees.
        last = --protocol->references == 0;
    }
    if (last)
        FreeProtocol(protocol);
}

const MsgDef* MsgProtocolGetDef(const MsgProtocol* protocol, uint32_t code) {
    ED_ASSERT(protocol);
    ED_ASSERT_MSG(code < ArrayCount(&protocol->sendDefs), "MsgProtocolGetDef: code not registered");
    const MsgDef* def = static_cast<const MsgDef*>(ArrayAtConst(&protocol->sendDefs, sizeof(MsgDef), code));
    // A code within the array can still be a gap: with 0 and 5 registered, 3 passes the range
    // check but has null codes.
    ED_ASSERT_MSG(def->codes, "MsgProtocolGetDef: code not registered");
    return def;
}

// An unknown code gives null instead of an assert, whether it lies past the array or in a gap, so
// the caller must test the result.
const MsgHandlerEntry* MsgProtocolGetHandler(const MsgProtocol* protocol, uint32_t code) {
    ED_ASSERT(protocol);
    if (code >= ArrayCount(&protocol->handlers))
        return nullptr;
    const MsgHandlerEntry* entry =
        static_cast<const MsgHandlerEntry*>(ArrayAtConst(&protocol->handlers, sizeof(MsgHandlerEntry), code));
    return entry->length ? entry : nullptr;
}

// Reports array lengths, not registered messages: codes 2 and 7 alone give 8, where
// MsgProtocolCountEntries gives 2.
void MsgProtocolGetCounts(const MsgProtocol* protocol, uint32_t* sendCount, uint32_t* handlerCount) {
    ED_ASSERT(protocol);
    if (sendCount)
        *sendCount = ArrayCount(&protocol->sendDefs);
    if (handlerCount)
        *handlerCount = ArrayCount(&protocol->handlers);
}

uint32_t MsgProtocolGetId(const MsgProtocol* protocol) {
    ED_ASSERT(protocol);
    return protocol->id;
}

uint32_t MsgProtocolGetSide(const MsgProtocol* protocol) {
    ED_ASSERT(protocol);
    return protocol->side;
}

// The guard stays held while counting because no reference is taken. An unregistered pair yields
// zeros.
void MsgProtocolCountEntries(uint32_t id, uint32_t side, uint32_t* sendEntries, uint32_t* handlerEntries) {
    CRegistryLock guard;
    uint32_t sends = 0, receives = 0;
    if (const MsgProtocol* protocol = Find(id, side)) {
        const MsgDef* defs = static_cast<const MsgDef*>(protocol->sendDefs.data);
        for (uint32_t k = 0; k < ArrayCount(&protocol->sendDefs); ++k)
            sends += defs[k].codes ? 1 : 0;
        const MsgHandlerEntry* entries = static_cast<const MsgHandlerEntry*>(protocol->handlers.data);
        for (uint32_t k = 0; k < ArrayCount(&protocol->handlers); ++k)
            receives += entries[k].length ? 1 : 0;
    }
    if (sendEntries)
        *sendEntries = sends;
    if (handlerEntries)
        *handlerEntries = receives;
}
