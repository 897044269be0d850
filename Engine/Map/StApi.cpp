// StApi: the sight set's creation and the import of the chunk's client
// form. The import checks the whole structure
// once: every node, instance, mesh and hull lies inside its sub-chunk,
// every listed instance index exists, and each node's children come after
// it and are reached once, so the query's tree walk ends and reads nothing
// outside the bytes.
#include "Engine/Map/Sight.h"

#include <unordered_set>

#include "Base/rtl/Log.h"
#include "Engine/Map/StInt.h"
#include "Engine/Services/MsChunk.h"

namespace {

// Loads a sight set from bytes and creates, counts and frees such sets. The import moves one
// cursor over the header, the three sub-chunks in id order and the end marker, copying each body
// into the set, so the set does not point into the caller's data. The offsets are then checked
// against those copies, and only after that are the per-instance tables made. A failure at any
// stage clears one flag, skips the later checks and ends in a single place that frees the
// half-made set.
bool ReadSub(const uint8_t** cur, const uint8_t* end, uint32_t id, std::vector<uint8_t>* body)
{
    uint32_t size = 0;
    if (!MsChunkRead(MS_CHUNK_MODE_SIZED, cur, end, id, &size)) {
        LogMsg(LOG_LEVEL_ERROR, "Sight: sub-chunk %u is missing or cut short", id);
        return false;
    }
    body->assign(*cur, *cur + size);
    *cur += size;
    return true;
}

// A mesh and its hulls lie inside the mesh bytes.
bool MeshFits(const std::vector<uint8_t>& m, uint32_t at)
{
    const size_t size = m.size();
    // The size is tested first because the subtraction is unsigned and would wrap on a shorter
    // buffer.
    if (size < 4 || at > size - 4)
        return false;
    const uint32_t hulls = StGet32(m, at);
    // Dividing the room left avoids the overflow that multiplying a huge count could cause: 100
    // bytes with the mesh at 40 leave space for (100 - 40 - 4) / 4 = 14 hull offsets.
    if (hulls > (size - at - 4) / 4)
        return false;
    for (uint32_t h = 0; h < hulls; ++h) {
        const uint32_t hull = StGet32(m, at + 4 + size_t(h) * 4);
        if (size < 8 || hull > size - 8)
            return false;
        const uint32_t planes = StGet32(m, hull + 4);
        if (planes > (size - hull - 8) / 16)
            return false;
    }
    return true;
}

bool TreeFits(const Sight& s, uint32_t instanceCount)
{
    const std::vector<uint8_t>& t = s.tree;
    // An empty tree passes, as there is no node to visit.
    if (t.empty())
        return true;
    std::unordered_set<uint32_t> seen;
    std::vector<uint32_t> todo{0};
    while (!todo.empty()) {
        const uint32_t at = todo.back();
        todo.pop_back();
        // A second visit means that two nodes share a child, which is refused. The 16 bytes are
        // the node's fixed part, ahead of its instance list.
        if (!seen.insert(at).second || t.size() < 16 || at > t.size() - 16)
            return false;
        const uint32_t n = StGet32(t, at + 12);
        if (n > (t.size() - at - 16) / 4)
            return false;
        for (uint32_t i = 0; i < n; ++i)
            if (StGet32(t, at + 16 + size_t(i) * 4) >= instanceCount)
                return false;
        for (int c = 0; c < 2; ++c) {
            const uint32_t child = StGet32(t, at + 4 * size_t(c));
            // Offset 0 is the root, which can be nobody's child, so 0 stands for no child.
            if (child == 0)
                continue;
            // Offsets must grow from parent to child, which rules out cycles.
            if (child <= at)
                return false;
            todo.push_back(child);
        }
    }
    return true;
}

} // namespace

// A null rectangle is stored as zeros; the import passes null for both.
Sight* StCreate(const float mapRect[4], const float sizeRect[4])
{
    Sight* s = new Sight;
    for (int i = 0; i < 4; ++i) {
        s->rects[0][i] = mapRect ? mapRect[i] : 0.0f;
        s->rects[1][i] = sizeRect ? sizeRect[i] : 0.0f;
    }
    return s;
}

void StDestroy(Sight* sight)
{
    delete sight;
}

uint32_t StInstanceCount(const Sight* sight)
{
    // Counts the states, of which the import makes one per instance record.
    return sight ? uint32_t(sight->states.size()) : 0;
}

Sight* StImport(uint32_t size, const uint8_t* data)
{
    // The header takes 8 bytes; with fewer, the cursor would start beyond the end.
    if (data == nullptr || size < 8) {
        LogMsg(LOG_LEVEL_ERROR, "Sight: no chunk");
        return nullptr;
    }
    uint32_t magic, version;
    std::memcpy(&magic, data, 4);
    std::memcpy(&version, data + 4, 4);
    if (magic != SIGHT_MAGIC || version != SIGHT_VERSION) {
        LogMsg(LOG_LEVEL_ERROR, "Sight: not a sight chunk of version 2");
        return nullptr;
    }
    const uint8_t* cur = data + 8;
    const uint8_t* end = data + size;
    Sight* s = StCreate(nullptr, nullptr);
    bool ok = ReadSub(&cur, end, 0, &s->tree) && ReadSub(&cur, end, 1, &s->instances) &&
              ReadSub(&cur, end, 2, &s->meshes);
    if (ok && s->instances.size() % SIGHT_INSTANCE_SIZE != 0) {
        LogMsg(LOG_LEVEL_ERROR, "Sight: the instance records take %u bytes, not a multiple of 56", uint32_t(s->instances.size()));
        ok = false;
    }
    if (ok && !MsChunkRead(MS_CHUNK_MODE_SIZED, &cur, end, 255, nullptr)) {
        LogMsg(LOG_LEVEL_ERROR, "Sight: the end marker is missing");
        ok = false;
    }
    const uint32_t count = uint32_t(s->instances.size() / SIGHT_INSTANCE_SIZE);
    if (ok) {
        std::unordered_set<uint32_t> meshesFit;
        for (uint32_t i = 0; i < count && ok; ++i) {
            // Instances can share a mesh, so each distinct offset is checked once and remembered.
            const uint32_t mesh = StGet32(s->instances, size_t(i) * SIGHT_INSTANCE_SIZE);
            if (meshesFit.count(mesh) == 0) {
                if (!MeshFits(s->meshes, mesh)) {
                    LogMsg(LOG_LEVEL_ERROR, "Sight: instance %u's mesh lies outside the mesh records", i);
                    ok = false;
                }
                meshesFit.insert(mesh);
            }
        }
    }
    // Needs the instance count, so it follows the check that the records divide evenly by 56.
    if (ok && !TreeFits(*s, count)) {
        LogMsg(LOG_LEVEL_ERROR, "Sight: the tree has a node, child or instance index outside its records");
        ok = false;
    }
    if (!ok) {
        StDestroy(s);
        return nullptr;
    }
    s->stamps.assign(count, 0);
    s->states.assign(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        // The key is the record's last word: 4 bytes of mesh offset and 48 of transform put it at
        // 52. Instances without a key get no entry in the lookup.
        const int32_t key = int32_t(StGet32(s->instances, size_t(i) * SIGHT_INSTANCE_SIZE + 52));
        if (key != -1)
            s->keys.emplace(key, i);
    }
    return s;
}
