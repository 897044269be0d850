/*
 * Turns shader records and generator descriptions into device shaders and keeps the results for
 * reuse. A record must be added first; the id it gets then selects its entry in the shader
 * requests. A pixel shader sits on its record entry, while vertex shaders live as instances in one
 * table that record and generated requests share. Dropping the last reference to a record frees
 * its vertex instances too; generated instances stay until the whole cache is released.
 */
#include "Engine/Dx9/Dx9ShaderCache.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9Shader.h"
#include "Engine/Gr/GrDdi.h"
#include "Host/Gfx/HostD3d9.h"

namespace {

struct Instance;

// Owns a private copy of the record's bytes. Offsets inside a record are relative to their own
// fields, so the block still resolves after being copied elsewhere.
struct RecordEntry {
    HashEntry link;   // in its record table, by content hash
    uint32_t refCount;
    std::vector<uint8_t> copy;
    uint32_t id;
    bool pixel;
    Dx9ConstantMap map;               // pixel
    IHostPixelShader9* pixelShader;   // pixel, null until requested
    // These instances also sit in the cache's instance table; this list is how the last release of
    // the record finds them.
    std::vector<Instance*> instances; // vertex
};

// For a record request just recordId is set and the rest stays zero, so differing options still
// lead to one instance.
struct Key {
    uint32_t options, format, recordId, stageCount;
    uint32_t stages[8];
    bool operator==(const Key& o) const
    {
        return options == o.options && format == o.format && recordId == o.recordId &&
               stageCount == o.stageCount && std::equal(stages, stages + stageCount, o.stages);
    }
};

struct Instance {
    HashEntry link;   // in the instance table, by key hash
    Key key;
    Dx9ConstantMap map;
    // Null when the device refused the program; the instance stays in the table, so a repeated
    // request gets null again without a new attempt.
    IHostVertexShader9* shader;
};

// A record's fields through its self-relative offsets.
const Dx9ShaderRecord* Rec(const RecordEntry* entry)
{
    return reinterpret_cast<const Dx9ShaderRecord*>(entry->copy.data());
}
const uint32_t* Tokens(const Dx9ShaderRecord* r)
{
    // The offset counts from the tokenOffset field at byte 12, not from the record's start: a
    // value of 16 leads to byte 28, just past the seven header words.
    return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(&r->tokenOffset) + r->tokenOffset);
}
const uint32_t* ConstantWords(const Dx9ShaderRecord* r)
{
    return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(&r->constantOffset) +
                                             r->constantOffset);
}
const char* Name(const Dx9ShaderRecord* r, uint32_t i)
{
    const auto* table = reinterpret_cast<const uint8_t*>(&r->nameOffset) + r->nameOffset;
    int32_t offset;
    // Each slot's offset counts from that slot: slot 2 holding 12 gives table + 8 + 12. The memcpy
    // reads it without relying on alignment.
    std::memcpy(&offset, table + 4 * i, 4);
    return reinterpret_cast<const char*>(table + 4 * i + offset);
}
bool IsPixel(const Dx9ShaderRecord* r)
{
    // The first token is the Direct3D version token: pixel programs have 0xFFFF in the high half
    // (0xFFFF0200 for ps_2_0), vertex programs 0xFFFE.
    return Tokens(r)[0] >= 0xFFFF0000u;
}

// Content hash: the byte mixer over the tokens, the constant words and the
// names' characters, in that order.
uint32_t ContentHash(const Dx9ShaderRecord* r)
{
    // Names go in without terminators, so "ab", "c" and "a", "bc" give the same bytes; SameRecord
    // settles such collisions.
    std::vector<uint8_t> bytes;
    const auto* tokens = reinterpret_cast<const uint8_t*>(Tokens(r));
    bytes.insert(bytes.end(), tokens, tokens + 4 * size_t(r->tokenCount));
    const auto* words = reinterpret_cast<const uint8_t*>(ConstantWords(r));
    bytes.insert(bytes.end(), words, words + 4 * size_t(r->constantCount));
    for (uint32_t i = 0; i < r->constantCount; ++i) {
        const char* name = Name(r, i);
        bytes.insert(bytes.end(), name, name + std::strlen(name));
    }
    return HashKeyFromBytes(bytes.data(), bytes.size());
}

// Compares what the offsets lead to, not the offsets or the length, so equal contents laid out
// differently share an entry. The counts must match first, since they bound the comparisons that
// follow.
bool SameRecord(const Dx9ShaderRecord* a, const Dx9ShaderRecord* b)
{
    if (a->tokenCount != b->tokenCount || a->constantCount != b->constantCount)
        return false;
    if (std::memcmp(Tokens(a), Tokens(b), 4 * size_t(a->tokenCount)) != 0 ||
        std::memcmp(ConstantWords(a), ConstantWords(b), 4 * size_t(a->constantCount)) != 0)
        return false;
    for (uint32_t i = 0; i < a->constantCount; ++i)
        if (std::strcmp(Name(a, i), Name(b, i)) != 0)
            return false;
    return true;
}

// Built-in id of a name, else 54 + the material constant id.
Dx9ConstantMap MapFromRecord(const Dx9ShaderRecord* r)
{
    Dx9ConstantMap map;
    for (uint32_t i = 0; i < r->constantCount; ++i) {
        const uint32_t word = ConstantWords(r)[i];
        uint32_t id = Dx9ShaderConstId(Name(r, i));
        if (id >= DX9_SHADER_BUILTIN_COUNT) {
            // Without the material constant service, a name that isn't built in is left out of the
            // map.
            if (g_dx9Services.matConstRegister == nullptr)
                continue;
            // The word's high half is the register count: 0x00040010 means four registers from
            // register 16. A count of 0 is passed on as 1, but the map keeps the word unchanged.
            id = DX9_SHADER_BUILTIN_COUNT + g_dx9Services.matConstRegister(Name(r, i), std::max(1u, word >> 16));
        }
        map.push_back({id, word});
    }
    // Orders the map by id; entries with the same id keep their order in the record.
    std::stable_sort(map.begin(), map.end(),
                     [](const Dx9ShaderGenConstant& a, const Dx9ShaderGenConstant& b) { return a.id < b.id; });
    return map;
}

// XOR ignores the order of the stages, and equal words cancel out, so different keys can share a
// hash and lookups must compare the whole key.
uint32_t KeyHash(const Key& key)
{
    uint32_t hash = key.options ^ key.format ^ key.recordId;
    for (uint32_t i = 0; i < key.stageCount; ++i)
        hash ^= key.stages[i];
    return hash;
}

// Unlinks before deleting because the table link lies inside the instance. The record's instance
// list is not touched; the caller has to clear it.
void FreeInstance(Hash* table, Instance* instance)
{
    HashRemove(table, instance);
    if (instance->shader != nullptr)
        instance->shader->Release();
    delete instance;
}

// Leaves the id slot and any vertex instances alone, so both must be dealt with beforehand.
void FreeEntry(Hash* table, RecordEntry* entry)
{
    HashRemove(table, entry);
    if (entry->pixelShader != nullptr)
        entry->pixelShader->Release();
    delete entry;
}

// Offset of an element's hash link.
template <class T>
int32_t LinkOffset()
{
    // Measured on a real object, since offsetof is not guaranteed for types without standard
    // layout.
    const T probe{};
    return int32_t(reinterpret_cast<const char*>(&probe.link) - reinterpret_cast<const char*>(&probe));
}

}   // namespace

struct Dx9ShaderCache {
    // Held without taking a reference, so the device must outlive the cache.
    IHostDevice9* device;
    std::vector<uint32_t> tokens;
    Hash instances;
    // Indexed by record id; a null slot is a free id, which also waits in freeIds.
    std::vector<RecordEntry*> ids;
    std::vector<uint32_t> freeIds;
    Hash vertexRecords, pixelRecords;
};

Dx9ShaderCache* Dx9ShaderCacheCreate(IHostDevice9* device)
{
    auto* cache = new Dx9ShaderCache{};
    cache->device = device;
    cache->tokens.reserve(512);
    HashInit(&cache->instances, LinkOffset<Instance>(), 8);
    HashInit(&cache->vertexRecords, LinkOffset<RecordEntry>(), 8);
    HashInit(&cache->pixelRecords, LinkOffset<RecordEntry>(), 8);
    return cache;
}

void Dx9ShaderCacheRelease(Dx9ShaderCache* cache)
{
    if (cache == nullptr)
        return;
    // Each round asks for the first element again because freeing removes it from the table.
    // Reference counts are ignored here, so ids still held elsewhere become invalid.
    while (void* instance = HashFirst(&cache->instances))
        FreeInstance(&cache->instances, static_cast<Instance*>(instance));
    for (Hash* table : {&cache->vertexRecords, &cache->pixelRecords}) {
        while (void* entry = HashFirst(table))
            FreeEntry(table, static_cast<RecordEntry*>(entry));
        HashDestroy(table);
    }
    HashDestroy(&cache->instances);
    delete cache;
}

uint32_t Dx9ShaderCacheAddRecord(Dx9ShaderCache* cache, const Dx9ShaderRecord* record)
{
    ED_ASSERT(record != nullptr && record->tokenCount != 0);
    Hash* table = IsPixel(record) ? &cache->pixelRecords : &cache->vertexRecords;
    const uint32_t hash = ContentHash(record);
    for (void* e = HashFindFirst(table, hash); e != nullptr; e = HashFindNext(table, e)) {
        auto* found = static_cast<RecordEntry*>(e);
        if (SameRecord(Rec(found), record)) {
            ++found->refCount;
            return found->id;
        }
    }
    auto* entry = new RecordEntry{};
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    // The length leaves out the first 8 bytes, so a length of 52 copies 60. The caller's record is
    // not needed after this.
    entry->copy.assign(bytes, bytes + 8 + size_t(record->length));
    entry->pixel = IsPixel(record);
    if (!cache->freeIds.empty()) {
        // After releasing id 1 and then id 0, the next new record gets 0 and the one after it 1.
        entry->id = cache->freeIds.back();
        cache->freeIds.pop_back();
    } else {
        entry->id = static_cast<uint32_t>(cache->ids.size());
    }
    if (cache->ids.size() < entry->id + 1)
        cache->ids.resize(entry->id + 1, nullptr);
    cache->ids[entry->id] = entry;
    HashEntryInit(table, entry);
    HashAdd(table, entry, hash);
    entry->refCount = 1;
    return entry->id;
}

void Dx9ShaderCacheReleaseRecord(Dx9ShaderCache* cache, uint32_t id)
{
    ED_ASSERT(id < cache->ids.size() && cache->ids[id] != nullptr);
    RecordEntry* entry = cache->ids[id];
    // On the last reference the id is freed and the vertex instances go before the entry that
    // lists them. Shaders and maps handed out for this id are invalid afterwards.
    if (entry->refCount == 1) {
        cache->ids[id] = nullptr;
        cache->freeIds.push_back(id);
        for (Instance* instance : entry->instances)
            FreeInstance(&cache->instances, instance);
        entry->instances.clear();
    }
    ED_ASSERT(entry->refCount != 0);
    if (--entry->refCount == 0)
        FreeEntry(entry->pixel ? &cache->pixelRecords : &cache->vertexRecords, entry);
}

IHostPixelShader9* Dx9ShaderCacheGetPixelShader(Dx9ShaderCache* cache, uint32_t id, const Dx9ConstantMap** map)
{
    ED_ASSERT(id < cache->ids.size() && cache->ids[id] != nullptr);
    RecordEntry* entry = cache->ids[id];
    ED_ASSERT(entry->id == id);
    ED_ASSERT(entry->pixel);
    if (entry->pixelShader == nullptr) {
        if (HostFailed(cache->device->CreatePixelShader(Tokens(Rec(entry)), &entry->pixelShader))) {
            entry->pixelShader = nullptr;
            LogMsg(LOG_LEVEL_WARNING, "Invalid shader data for %u.", id);
        }
        // Filled even when the device refuses the shader, so the caller's map pointer still
        // describes the record's constants.
        entry->map = MapFromRecord(Rec(entry));
    }
    *map = &entry->map;
    return entry->pixelShader;
}

IHostVertexShader9* Dx9ShaderCacheGetVertexShader(Dx9ShaderCache* cache, const Dx9ConstantMap** map,
                                                  uint32_t recordId, uint32_t options, uint32_t format,
                                                  uint32_t stageCount, const uint32_t* stages, uint32_t boneCount)
{
    Key key{};
    key.recordId = recordId;
    if (recordId == DX9_SHADER_GENERATED) {
        ED_ASSERT(stageCount <= 7);
        key.options = options;
        key.format = format;
        key.stageCount = stageCount;
        std::copy(stages, stages + stageCount, key.stages);
    }
    const uint32_t hash = KeyHash(key);
    for (void* e = HashFindFirst(&cache->instances, hash); e != nullptr; e = HashFindNext(&cache->instances, e)) {
        auto* found = static_cast<Instance*>(e);
        if (found->key == key) {
            *map = &found->map;
            return found->shader;
        }
    }

    RecordEntry* entry = nullptr;
    if (recordId != DX9_SHADER_GENERATED) {
        ED_ASSERT(recordId < cache->ids.size() && cache->ids[recordId] != nullptr);
        entry = cache->ids[recordId];
        ED_ASSERT(entry->id == recordId);
        ED_ASSERT(!entry->pixel);
    }
    auto* instance = new Instance{};
    // The key keeps the options as requested, not as lowered below, so the same request later
    // finds the reduced shader at once.
    instance->key = key;
    HashEntryInit(&cache->instances, instance);
    HashAdd(&cache->instances, instance, hash);

    if (entry == nullptr) {
        // Lowers one step per refusal. With two point lights, one directional light and fog 1, up
        // to five programs are tried: point lights 2, 1, 0, then no directional light, then fog 2.
        uint32_t current = options;
        for (;;) {
            Dx9ShaderGenBuild(&cache->tokens, &instance->map, current, format, stageCount, key.stages, boneCount);
            if (!HostFailed(cache->device->CreateVertexShader(cache->tokens.data(), &instance->shader)))
                break;
            instance->shader = nullptr;
            LogMsg(LOG_LEVEL_ERROR, "Failed to create vertex shader, reducing complexity.\n");
            const uint32_t points = (current >> DX9_GEN_POINT_LIGHTS_SHIFT) & 7;
            const uint32_t fog = (current >> DX9_GEN_FOG_SHIFT) & 3;
            if (points != 0) {
                current -= 1u << DX9_GEN_POINT_LIGHTS_SHIFT;
            } else if ((current & DX9_GEN_DIR_LIGHTS_MASK) != 0) {
                current -= 1;
            } else if (fog == 2) {
                // Nothing is left to lower, so the instance ends with a null shader and an empty
                // map.
                instance->map.clear();
                break;
            } else {
                current = (current & ~(3u << DX9_GEN_FOG_SHIFT)) | (2u << DX9_GEN_FOG_SHIFT);
            }
        }
    } else {
        // Ties the instance to its record, so that the record's last release frees it.
        entry->instances.push_back(instance);
        instance->map = MapFromRecord(Rec(entry));
        // Records were checked when their chunk was read; one the device
        // still refuses leaves its instance without a shader.
        if (HostFailed(cache->device->CreateVertexShader(Tokens(Rec(entry)), &instance->shader))) {
            instance->shader = nullptr;
            LogMsg(LOG_LEVEL_WARNING, "Invalid shader data for %u.", recordId);
        }
    }
    *map = &instance->map;
    // Shader and map stay owned by the instance; callers borrow them for as long as it lives.
    return instance->shader;
}

uint32_t Dx9ShaderCacheRefCount(const Dx9ShaderCache* cache, uint32_t id)
{
    return id < cache->ids.size() && cache->ids[id] != nullptr ? cache->ids[id]->refCount : 0;
}

uint32_t Dx9ShaderCacheInstanceCount(const Dx9ShaderCache* cache)
{
    // Instances whose shader was refused count as well.
    return HashCount(&cache->instances);
}
