// GrMatConst: the named shader-constant registry, constant-name lists and
// material programs.
//
// The registry is one Hash for the whole run, keyed by StrHash of the name
// with exact comparison; entries are never removed, so ids (handed out from
// 0 in order of registration) stay valid. Programs are interned by their
// bytes and kind only: a later program with equal bytes but other names is
// the first one. Name lists are interned by content.

#include "Engine/Gr/GrMatConst.h"

#include <cstddef>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrMatInt.h"

// Intern tables ------------------------------------------------------------------

GrInternTable::~GrInternTable()
{
    // A mask of 0 marks a table that was not set up yet or is already gone, so a table nobody used
    // has nothing to destroy.
    if (m_hash.mask != 0)
        HashDestroy(&m_hash);
    // Objects that outlive the table at exit still call Remove from their destructors; the zero
    // mask tells them to leave the hash alone.
    m_hash.mask = 0;
}

// Sets the hash up on first use rather than in a constructor, so Add and Count must pass through
// here first.
void GrInternTable::Ensure()
{
    if (m_hash.mask == 0)
        HashInit(&m_hash, int32_t(offsetof(GrInternNode, entry)), 8);
}

// Links the object without taking a reference: the table never keeps an object alive, and the
// object's destructor has to call Remove. The hash value must be the one a later Find computes for
// equal content.
void GrInternTable::Add(GrInternNode* node, void* object, uint32_t hashValue)
{
    Ensure();
    node->object = object;
    HashEntryInit(&m_hash, node);
    HashAdd(&m_hash, node, hashValue);
    node->linked = true;
}

// Harmless on a node that was never added, such as the one in a definition that Intern throws
// away, and on a second call.
void GrInternTable::Remove(GrInternNode* node)
{
    // After the table itself was destroyed (at exit) there is nothing to unlink.
    if (!node->linked || m_hash.mask == 0) {
        node->linked = false;
        return;
    }
    HashRemove(&m_hash, node);
    node->linked = false;
}

uint32_t GrInternTable::Count()
{
    Ensure();
    return HashCount(&m_hash);
}

uint32_t GrMatHash(const void* bytes, size_t n)
{
    return HashKeyFromBytes(bytes, n);
}

namespace {

// The constant registry ---------------------------------------------------------

struct ConstEntry {
    HashEntry entry;
    char* name;
    uint32_t id;
    uint32_t registers;
};

// Owns the entries and their name copies; both are freed only when the registry itself is
// destroyed.
struct ConstRegistry {
    Hash hash;
    uint32_t next = 0;
    ConstRegistry() { HashInit(&hash, int32_t(offsetof(ConstEntry, entry)), 8); }
    ~ConstRegistry()
    {
        // Asking for the first entry again after each removal avoids stepping on from an entry
        // that was just freed.
        while (void* e = HashFirst(&hash)) {
            auto* const entry = static_cast<ConstEntry*>(e);
            HashRemove(&hash, entry);
            MemFree(entry->name);
            MemFree(entry);
        }
        HashDestroy(&hash);
    }
    ConstRegistry(const ConstRegistry&) = delete;
    ConstRegistry& operator=(const ConstRegistry&) = delete;
};

ConstRegistry& Registry()
{
    // Built on the first call, so a static initialiser in another source file can register
    // constants before this file's globals exist.
    static ConstRegistry registry;
    return registry;
}

// The hash is keyed by name, so finding an id walks the entries one by one; the cost grows with
// the number of constants.
ConstEntry* EntryOfId(uint32_t id)
{
    Hash* const hash = &Registry().hash;
    for (void* e = HashFirst(hash); e != nullptr; e = HashNext(hash, e))
        if (static_cast<ConstEntry*>(e)->id == id)
            return static_cast<ConstEntry*>(e);
    return nullptr;
}

GrInternTable g_nameLists;
GrInternTable g_programs;

// The multiplication makes the order count: the same names in another order normally hash
// differently. The sum may wrap, which does no harm because InternNames compares the names
// themselves afterwards.
uint32_t NameListHash(uint32_t count, const char* const* names)
{
    uint32_t hash = count;
    for (uint32_t i = 0; i < count; ++i)
        hash = hash * 31 + GrMatHash(names[i], StrLen(names[i]));
    return hash;
}

// Gives the list equal in count, names and order, or a new one. Either way the caller receives one
// reference and must release it or pass it on.
CGrConstNameList* InternNames(uint32_t count, const char* const* names)
{
    const uint32_t hash = NameListHash(count, names);
    CGrConstNameList* const found = g_nameLists.Find<CGrConstNameList>(hash, [&](const CGrConstNameList* list) {
        if (list->names.size() != count)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            if (StrCmpN(list->names[i], names[i]) != 0)
                return false;
        return true;
    });
    if (found != nullptr) {
        found->RefAdd();
        return found;
    }
    auto* const list = new CGrConstNameList;
    for (uint32_t i = 0; i < count; ++i) {
        ED_ASSERT(names[i] != nullptr);
        // Copies the name, so the caller's strings need not outlive the call; the list's
        // destructor frees the copies.
        list->names.push_back(StrDup(names[i]));
    }
    g_nameLists.Add(&list->node, list, hash);
    list->RefAdd();
    return list;
}

// The pointers handed out lead into the program and its name list, so they hold only as long as
// the program lives.
void GetProgram(uint32_t kind, uint32_t id, uint32_t* byteCount, const uint8_t** bytes, uint32_t* nameCount,
                const char* const** names)
{
    const auto* const program = static_cast<const CGrMaterialProgram*>(GrIdGetLive(kind, id));
    ED_ASSERT(program != nullptr);
    *byteCount = uint32_t(program->bytes.size());
    *bytes = program->bytes.data();
    const bool named = program->names != nullptr && !program->names->names.empty();
    *nameCount = named ? uint32_t(program->names->names.size()) : 0;
    *names = named ? program->names->names.data() : nullptr;
}

}  // namespace

CGrConstNameList::~CGrConstNameList()
{
    // Unlinked before the names are freed, because a lookup in the table compares against these
    // strings.
    g_nameLists.Remove(&node);
    for (char* name : names)
        MemFree(name);
}

CGrMaterialProgram::~CGrMaterialProgram()
{
    g_programs.Remove(&node);
    if (names != nullptr)
        names->RefRelease();
    if (Id() != GR_ID_NONE)
        GrIdFree(this);
}

uint32_t GrMatConstRegister(const char* name, uint32_t registerCount)
{
    ED_ASSERT(name != nullptr);
    ConstRegistry& registry = Registry();
    const uint32_t hash = StrHash(name);
    // Different names can share a hash value, so every entry with this hash is compared by name
    // before it counts as found.
    for (void* e = HashFindFirst(&registry.hash, hash); e != nullptr; e = HashFindNext(&registry.hash, e)) {
        auto* const entry = static_cast<ConstEntry*>(e);
        if (StrCmpN(entry->name, name) != 0)
            continue;
        // The count can only shrink. A name registered with 4 registers and then with 2 logs and
        // keeps 2; a third call with 4 logs again and still keeps 2. Each of these calls returns
        // the same id.
        if (entry->registers != registerCount) {
            LogMsg(LOG_LEVEL_ERROR, "Constant %s already specified as %u registers not %u.", name, entry->registers,
                   registerCount);
            if (registerCount < entry->registers)
                entry->registers = registerCount;
        }
        return entry->id;
    }
    // Raw zeroed memory, no constructor runs: a new field in ConstEntry must be valid as zero
    // bytes or be set here.
    auto* const entry = static_cast<ConstEntry*>(MEM_ALLOC(sizeof(ConstEntry), MEM_FLAG_ZERO));
    entry->name = StrDup(name);
    entry->id = registry.next++;
    entry->registers = registerCount;
    HashEntryInit(&registry.hash, entry);
    HashAdd(&registry.hash, entry, hash);
    return entry->id;
}

uint32_t GrMatConstRegisterVector(const char* name)
{
    return GrMatConstRegister(name, 1);
}

// The string is the registry's own copy and stays valid for the rest of the run, since entries are
// not removed.
const char* GrMatConstGetName(uint32_t id)
{
    const ConstEntry* const entry = EntryOfId(id);
    return entry != nullptr ? entry->name : "";
}

// Don't keep the result for long: a later registration with a smaller count lowers it.
uint32_t GrMatConstGetRegisterCount(uint32_t id)
{
    const ConstEntry* const entry = EntryOfId(id);
    return entry != nullptr ? entry->registers : 0;
}

HGrMaterialProgram GrMaterialProgramCreate(uint32_t vertex, uint32_t byteCount, const void* bytes,
                                           uint32_t nameCount, const char* const* names)
{
    ED_ASSERT(byteCount > 0);
    ED_ASSERT(bytes != nullptr);
    ED_ASSERT(nameCount == 0 || names != nullptr);
    // This reference either moves into a new program or is released below when an equal program
    // already exists.
    CGrConstNameList* const list = nameCount != 0 ? InternNames(nameCount, names) : nullptr;
    // Reduced to 0 or 1 so that callers passing, say, 1 and 4 for a vertex program get the same
    // one.
    const uint32_t isVertex = vertex != 0 ? 1 : 0;
    const auto* const data = static_cast<const uint8_t*>(bytes);
    // The kind flips the lowest bit, so equal bytes used as a pixel and as a vertex program hash
    // apart; the comparison checks the kind as well.
    const uint32_t hash = GrMatHash(data, byteCount) ^ isVertex;
    CGrMaterialProgram* program = g_programs.Find<CGrMaterialProgram>(hash, [&](const CGrMaterialProgram* p) {
        return p->vertex == isVertex && p->bytes.size() == byteCount &&
               std::memcmp(p->bytes.data(), data, byteCount) == 0;
    });
    if (program != nullptr) {
        if (list != nullptr)
            list->RefRelease();
    } else {
        program = new CGrMaterialProgram;
        program->bytes.assign(data, data + byteCount);
        program->vertex = isVertex;
        program->names = list;
        g_programs.Add(&program->node, program, hash);
        // Registered under its kind, which is why the pixel and vertex getters look an id up with
        // different kinds.
        GrIdRegister(program, isVertex ? GR_KIND_VERTEX_PROGRAM : GR_KIND_PIXEL_PROGRAM);
    }
    ED_ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(program, u"HGrMaterialProgram", GR_KEY_PROGRAM, nullptr, nullptr);
}

void GrMaterialProgramGetPixel(uint32_t id, uint32_t* byteCount, const uint8_t** bytes, uint32_t* nameCount,
                               const char* const** names)
{
    GetProgram(GR_KIND_PIXEL_PROGRAM, id, byteCount, bytes, nameCount, names);
}

void GrMaterialProgramGetVertex(uint32_t id, uint32_t* byteCount, const uint8_t** bytes, uint32_t* nameCount,
                                const char* const** names)
{
    GetProgram(GR_KIND_VERTEX_PROGRAM, id, byteCount, bytes, nameCount, names);
}
