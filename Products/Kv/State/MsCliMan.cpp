// Download manifests: the two phases (394, 392), processing a manifest with
// its download mode and priority (393), the manifest-done callback, the known
// manifests and the pending map queue (400), and the manifest cache kept as
// archive file 5 with the start-of-map check, the end of a game and the
// invalidation after a language change.
#include "Products/Kv/State/MsCliMan.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Time.h"
#include "Engine/Model/ModelComposite.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/Game/MsMsg.h"
#include "Products/Kv/State/MsCliInt.h"
#include "Products/Kv/State/MsCliNeighbour.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateRec.h"

#include <algorithm>
#include <cstring>

namespace {

// Per download mode: the download flags, the priority, whether the done
// callback runs and on which list.
struct Mode {
    uint32_t flags;
    uint32_t priority;
    bool callback;
    uint32_t list;
};
constexpr Mode kModes[4] = {
    {3, 3, true, 1},
    {0x11, 2, true, 1},
    {1, 3, false, 0},
    {9, 1, true, 0},
};
constexpr uint32_t kNoMode = 4;
constexpr uint32_t kPhaseBytes = 1024;   // a 392's largest piece

uint32_t Read16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Read32(const uint8_t* p) { return Read16(p) | Read16(p + 2) << 16; }

void Refuse(uint32_t code, const char* reason) { StateProtocolError("MsCli", code, reason); }

void FreePhases(MsCliManState& m)
{
    for (auto& phase : m.phase) {
        phase.clear();
        phase.shrink_to_fit();
    }
}

// The cache ---------------------------------------------------------------------------------------------

void ClearCache(MsCliManCache& c)
{
    std::memset(c.ids, 0, sizeof c.ids);
    std::memset(c.bits, 0, sizeof c.bits);
    c.time = 0;
}

bool BitOf(const MsCliManCache& c, uint32_t map) { return (c.bits[map >> 3] >> (map & 7)) & 1; }

// Reads archive file 5 into c; false when it is missing or not a cache of
// the expected chunks.
bool ReadCache(MsCliManCache& c)
{
    if (ArchiveGetDefaultNative() == nullptr)
        return false;
    const HFile file = FileOpenId(MSCLI_MAN_CACHE_FILE, FILE_OPEN_READ, nullptr);
    if (file == nullptr)
        return false;
    uint32_t size = 0;
    const void* content = FileLoad(file, &size);
    bool ok = false;
    if (content != nullptr && RiffGetType(size, content) == MSCLI_MAN_CACHE_KIND) {
        const HRiff riff = RiffOpen(0, size, content);
        const uint32_t want[3] = {12, MSCLI_MAN_BITS, 4 * MSCLI_MAN_MAPS};
        const uint8_t* chunks[3] = {};
        ok = true;
        for (uint32_t id = 0; id < 3; ++id) {
            uint32_t got = 0;
            chunks[id] = static_cast<const uint8_t*>(RiffGetChunk(riff, id, &got));
            if (chunks[id] == nullptr || got != want[id])
                ok = false;
        }
        if (ok && Read32(chunks[0] + 8) != MSCLI_MAN_MAPS)
            ok = false;
        if (ok) {
            c.time = uint64_t(Read32(chunks[0])) | uint64_t(Read32(chunks[0] + 4)) << 32;
            std::memcpy(c.bits, chunks[1], MSCLI_MAN_BITS);
            for (uint32_t m = 0; m < MSCLI_MAN_MAPS; ++m)
                c.ids[m] = Read32(chunks[2] + 4 * m);
        }
        for (uint32_t id = 0; id < 3; ++id)
            if (chunks[id] != nullptr)
                RiffReleaseChunk(riff, id);
        HandleClose(riff);
    }
    if (content != nullptr)
        FileUnload(file, content);
    HandleClose(file);
    return ok;
}

// Loads the cache when it is not loaded: a cache older than a day (or
// stamped in the future) is cleared and stamped now; a missing or damaged
// one becomes empty, also stamped now (stamped 0 it would be thrown away as
// too old at its next load, with what this run learnt).
void LoadCache(MsCliManCache& c)
{
    if (c.loaded)
        return;
    if (ReadCache(c)) {
        const uint64_t now = TimeGetFileTime();
        if (c.time <= now && now - c.time <= MSCLI_MAN_CACHE_AGE) {
            c.changed = false;
        } else {
            std::memset(c.bits, 0, sizeof c.bits);
            c.time = now;
            c.changed = true;
        }
    } else {
        ClearCache(c);
        c.time = TimeGetFileTime();
        c.changed = true;
    }
    c.loaded = true;
}

void PutChunk(HRiff riff, uint32_t id, const void* bytes, uint32_t size)
{
    TArray<uint8_t>* chunk = RiffAddChunk(riff, id);
    chunk->Append(static_cast<const uint8_t*>(bytes), size);
    RiffCloseChunk(riff, id);
}

// Writes the cache as archive file 5 when it is loaded and changed; a file
// that cannot be opened is skipped.
void SaveCache(MsCliManCache& c)
{
    if (!c.loaded || !c.changed)
        return;
    c.changed = false;
    if (ArchiveGetDefaultNative() == nullptr)
        return;
    const uint32_t head[3] = {uint32_t(c.time), uint32_t(c.time >> 32), MSCLI_MAN_MAPS};
    const HRiff riff = RiffCreate(MSCLI_MAN_CACHE_KIND);
    PutChunk(riff, 0, head, sizeof head);
    PutChunk(riff, 1, c.bits, sizeof c.bits);
    PutChunk(riff, 2, c.ids, sizeof c.ids);
    TArray<uint8_t> image;
    RiffSave(riff, &image);
    HandleClose(riff);
    const HFile file = FileOpenId(MSCLI_MAN_CACHE_FILE, FILE_OPEN_WRITE, nullptr);
    if (file == nullptr)
        return;
    FileWrite(file, image.Data(), image.Count());
    HandleClose(file);
}

// Stores id as map's manifest (a map id out of range is logged and skipped).
void CacheSet(MsCliManCache& c, uint32_t map, uint32_t id)
{
    if (map >= MSCLI_MAN_MAPS) {
        LogMsg(LOG_LEVEL_ERROR, "MsCli: manifest of map %u not kept (no such map)", map);
        return;
    }
    LoadCache(c);
    if (BitOf(c, map) && c.ids[map] == id)
        return;
    c.bits[map >> 3] |= uint8_t(1u << (map & 7));
    c.ids[map] = id;
    c.changed = true;
}

// Request 140 with the oldest queued map, or 139 with the bit set.
void AskNextMap(MsCliManState& m)
{
    if (!m.pendingMaps.empty()) {
        const uint32_t map = m.pendingMaps.front();
        m.pendingMaps.pop_front();
        MsMsgSend140(map);
        return;
    }
    MsMsgSend139(MSCLI_MAN_BITS, m.cache.bits);
}

void Idle(MsCliManState& m)
{
    m.mode = kNoMode;
    m.pendingMap = MSCLI_NO_MAP;
    m.pendingManifest = 0;
}

void Cancel(MsCliManState& m)
{
    DnRemoveCallback(MsCliManOnDone);
    DnCancelAll();
    Idle(m);
}

// Messages ----------------------------------------------------------------------------------------------

void Process(MsCliContext* ctx, uint32_t mode, uint32_t map, uint32_t manifest)
{
    MsCliManState& m = ctx->man;
    if (ctx->instanceType == 2) {
        Refuse(393, "manifest without an instance");
        return;
    }
    if (mode > 3) {
        Refuse(393, "manifest mode above 3");
        return;
    }
    if (mode == 3 && DnIsTrackingRestricted()) {
        FreePhases(m);
        return;
    }
    // Both phases are checked before anything running is touched: a manifest
    // cut short is dropped whole.
    std::vector<uint32_t> files;
    std::vector<uint32_t> composites;
    if (!MsCliManDecode(m.phase[1].data(), uint32_t(m.phase[1].size()), &files) ||
        !MsCliManDecode(m.phase[0].data(), uint32_t(m.phase[0].size()), &composites)) {
        Refuse(393, "manifest cut short");
        FreePhases(m);
        return;
    }
    if (m.mode != kNoMode) {
        const uint32_t running = kModes[m.mode].priority;
        if (kModes[mode].priority > running) {
            Cancel(m);
        } else if (kModes[mode].priority < running) {
            FreePhases(m);
            return;
        }
    }
    if (mode == 0 && ctx->instanceType == 0)
        CompositeCollectAllFiles(&files);
    if (!composites.empty())
        CompositeCollectItemFiles(uint32_t(composites.size()), composites.data(), &files);
    if (mode != 2 && ctx->instanceType == 1 && ctx->skillIds.count != 0)
        for (uint32_t id : files)
            if (IdCacheContains(&ctx->skillIds, id))
                m.skillList.push_back(id);
    m.pendingMap = map;
    m.pendingManifest = manifest;
    m.currentPhase = 2;
    m.mode = mode;
    DnRequestFiles(uint32_t(files.size()), files.data(), kModes[mode].flags);
    // The manager may call back at once (nothing pending), which ends the
    // manifest before the phases are freed.
    if (kModes[mode].callback)
        DnAddCallback(MsCliManOnDone, kModes[mode].list);
    FreePhases(m);
}

void Known(MsCliContext* ctx, CStateRec& r)
{
    MsCliManState& m = ctx->man;
    LoadCache(m.cache);   // the bit set sent below is the archive's even without pairs
    const uint32_t count = std::min(r.U(), 16u);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t map = r.U();
        const uint32_t id = r.U();
        if (map >= MSCLI_MAN_MAPS) {
            Refuse(400, "manifest of a map out of range");
            continue;
        }
        if (MsCliManCacheCheck(map, id))
            CacheSet(m.cache, map, id);
        else
            m.pendingMaps.push_back(map);
    }
    SaveCache(m.cache);
    AskNextMap(m);
}

} // namespace

bool MsCliManCacheCheck(uint32_t map, uint32_t id)
{
    MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr || map >= MSCLI_MAN_MAPS)
        return false;
    LoadCache(ctx->man.cache);
    return ctx->man.cache.ids[map] == id;
}

bool MsCliManDecode(const uint8_t* bytes, uint32_t size, std::vector<uint32_t>* ids)
{
    if (size == 0)
        return true;
    if (size < 2)
        return false;
    if (Read16(bytes) == 0)
        return true;
    if (size < 6)
        return false;
    uint32_t id = Read32(bytes + 2);
    ids->push_back(id);
    for (uint32_t at = 6; at < size;) {
        const uint8_t code = bytes[at++];
        if (code < 254) {
            id += code + 1u;
        } else if (code == 254) {
            if (size - at < 2)
                return false;
            id += Read16(bytes + at) + 255u;
            at += 2;
        } else {
            if (size - at < 4)
                return false;
            id += Read32(bytes + at);
            at += 4;
        }
        ids->push_back(id);
    }
    return true;
}

void MsCliManMsg(uint32_t code, const void* record)
{
    MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr)
        return;
    MsCliManState& m = ctx->man;
    CStateRec r(record);
    switch (code) {
    case 394: {
        const uint32_t phase = r.U();
        if (phase > 1) {
            Refuse(code, "Invalid manifest phase");
            return;
        }
        m.phase[phase].clear();
        m.currentPhase = phase;
        return;
    }
    case 392: {
        if (m.currentPhase > 1) {
            Refuse(code, "manifest bytes without a phase");
            return;
        }
        const uint32_t count = std::min(r.U(), kPhaseBytes);
        const uint8_t* bytes = r.B(kPhaseBytes);
        std::vector<uint8_t>& buffer = m.phase[m.currentPhase];
        if (buffer.size() + count > MSCLI_MAN_PHASE_MAX) {
            Refuse(code, "manifest phase over 1 MiB");
            return;
        }
        buffer.insert(buffer.end(), bytes, bytes + count);
        return;
    }
    case 393: {
        const uint32_t mode = r.U();
        const uint32_t map = r.U();
        Process(ctx, mode, map, r.U());
        return;
    }
    case 400: Known(ctx, r); return;
    default: return;
    }
}

void MsCliManOnDone()
{
    MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr)
        return;
    MsCliManState& m = ctx->man;
    if (m.mode == 3) {
        CacheSet(m.cache, m.pendingMap, m.pendingManifest);
        SaveCache(m.cache);
        AskNextMap(m);
    } else if (m.mode == 0) {
        if (ctx->instanceType == 1) {
            CacheSet(m.cache, m.pendingMap, m.pendingManifest);
            SaveCache(m.cache);
            if (!m.skillList.empty()) {
                const MsCliManSkillArg arg {uint32_t(m.skillList.size()), m.skillList.data()};
                StateMsgSend<UI_MSG_MANIFEST_SKILLS>(arg);
                m.skillList.clear();
                m.skillList.shrink_to_fit();
            }
        }
        MsMsgSend129();
    }
    Idle(m);
}

void MsCliManStartOfMap()
{
    MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr)
        return;
    LoadCache(ctx->man.cache);
    AskNextMap(ctx->man);
}

void MsCliManEndGame()
{
    MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr)
        return;
    MsCliManState& m = ctx->man;
    if (m.mode != kNoMode)
        Cancel(m);
    SaveCache(m.cache);
    ClearCache(m.cache);
    m.cache.changed = true;
    m.cache.loaded = false;
}

void MsCliManInvalidateCache()
{
    MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr)
        return;
    MsCliManCache& c = ctx->man.cache;
    LoadCache(c);
    std::memset(c.bits, 0, sizeof c.bits);
    c.time = TimeGetFileTime();
    c.changed = true;
    SaveCache(c);
}

void MsCliManReset(MsCliManState* state)
{
    FreePhases(*state);
    state->currentPhase = 2;
    Idle(*state);
}

// The map-state reset of every sub-store.
void MsCliSubStoresReset(MsCliContext* ctx)
{
    MsCliTournReset(&ctx->tourn);
    MsCliFeatReset(&ctx->feats);
    MsCliObserveReset(&ctx->observed);
    MsCliManReset(&ctx->man);
}
