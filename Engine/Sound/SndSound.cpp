// SndSound: sound objects (one per play request, bound to the cache entry
// holding its data and, while audible, to one device voice), the budget of
// 256 objects with stealing by priority class, distance culling of 3-D loops
// by category, the end collection; and the sound cache: one entry per
// reference and pan/pitch/3-D kind, loaded once and decoded by the decode
// thread, kept on a least-recently-used list while idle and evicted over the
// byte limit.
#include <algorithm>
#include <list>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndThread.h"

// The parameter block PlaySound receives.
struct SndPlayParams {
    uint32_t flags;
    int32_t volumeOffset;
    int32_t ownVolume;
    int32_t effectiveVolume;
    float pan;
    float pitch;
    float range;
    uint32_t duration;
    Vec3 position;
    uint32_t categoryKey;
};

struct SndCategory {
    uint32_t minimum = 4;
    uint32_t limit = 8;
    uint32_t maximum = 12;
    uint32_t started = 0;
    int32_t volume = 0;
    uint32_t soundType = 0;
};

class CSndCacheImp;

class CSoundImp {
public:
    SndPlayParams p{};
    CSndCacheImp* entry = nullptr;
    CSoundImp** handleLink = nullptr;
    SndVoice voice = nullptr;
    uint32_t startTime = 0;
    uint32_t virt = 0;
    uint32_t priority = 0;
    bool queued = false;
    float distance2 = 0;
};

class CSndCacheImp {
public:
    char16_t name[260] = {};
    uint32_t hash = 0;
    uint32_t flags = 0;
    HFile file = nullptr;
    uint32_t valid = 1;
    bool refused = false;
    SndWaveFormat format{};
    SndVoice data = nullptr;
    uint32_t bytes = 0;
    const void* raw = nullptr;
    uint32_t rawSize = 0;
    HDecodeTask task = nullptr;
    bool pending = false;
    std::vector<CSoundImp*> sounds;
};

namespace {

constexpr uint32_t kMaxSounds = 256;

SndCategory g_defaultCategory;
std::vector<CSoundImp*> g_playing;        // the playing queue
std::list<CSoundImp*> g_active;           // started one-shots
std::vector<CSoundImp*> g_loops3d;        // looping 3-D sounds
std::vector<CSndCacheImp*> g_entries;     // the name table
std::list<CSndCacheImp*> g_pendingList;
std::list<CSndCacheImp*> g_idle;
uint64_t g_total = 0;

ISndDevice* Device() { return g_sndDevice.load(); }

uint32_t PriorityClass(uint32_t flags)
{
    if (flags & SND_PLAY_LOOP) return 6;
    switch (flags & 0xF) {
    case 4: return 5;
    case 3: return 4;
    case 2: return 3;
    default: break;
    }
    if (flags & SND_PLAY_PRIORITY) return 2;
    return (flags & 0xF) == 1 ? 1 : 0;
}

// The lowest class on top (the earliest queued among equals).
CSoundImp* QueueTop()
{
    CSoundImp* top = nullptr;
    for (CSoundImp* s : g_playing)
        if (!top || s->priority < top->priority) top = s;
    return top;
}

void QueueAdd(CSoundImp* s)
{
    if (s->queued) return;
    g_playing.push_back(s);
    s->queued = true;
}

void QueueRemove(CSoundImp* s)
{
    if (!s->queued) return;
    g_playing.erase(std::find(g_playing.begin(), g_playing.end(), s));
    s->queued = false;
}

void ApplyVolume(CSoundImp* s)
{
    const int32_t v = SndChannelVolumeFor(s->p.flags & 0xF, s->p.ownVolume, s->p.volumeOffset, g_defaultCategory.volume);
    if (v != s->p.effectiveVolume || s->voice) {
        const bool changed = v != s->p.effectiveVolume;
        s->p.effectiveVolume = v;
        if (changed && s->voice) Device()->SetSoundVolume(s->voice, v);
    }
}

bool InRange(const CSoundImp* s, float* d2out)
{
    if (!(s->p.flags & SND_PLAY_3D)) return true;
    const Vec3* l = SndListenerPosition();
    const float dx = s->p.position.x - l->x, dy = s->p.position.y - l->y, dz = s->p.position.z - l->z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (d2out) *d2out = d2;
    float limit = SndMaxDistance2();
    if ((s->p.flags & SND_PLAY_RANGE) && s->p.range != 0) limit *= s->p.range * s->p.range;
    return d2 < limit;
}

SndVoice EntryNewVoice(CSndCacheImp* e);
void EntryRemoveSound(CSndCacheImp* e, CSoundImp* s);

void Destroy(CSoundImp* s)
{
    if (s->handleLink) *s->handleLink = nullptr;
    s->handleLink = nullptr;
    if (s->entry) EntryRemoveSound(s->entry, s);
    if (s->voice) Device()->ReleaseSound(s->voice);
    if (s->p.flags & 0x20000000u) {
        ED_ASSERT(g_defaultCategory.started > 0);
        --g_defaultCategory.started;
    }
    QueueRemove(s);
    g_active.remove(s);
    auto it = std::find(g_loops3d.begin(), g_loops3d.end(), s);
    if (it != g_loops3d.end()) g_loops3d.erase(it);
    delete s;
}

void MakeVirtual(CSoundImp* s)
{
    if (s->virt) return;
    s->virt = 1;
    QueueRemove(s);
    if (s->voice) {
        Device()->ReleaseSound(s->voice);
        s->voice = nullptr;
    }
    if (s->p.flags & 0x20000000u) {
        --g_defaultCategory.started;
        s->p.flags &= ~0x20000000u;
    }
}

bool MakeReal(CSoundImp* s)
{
    if (!s->virt) return true;
    s->virt = 0;
    QueueAdd(s);
    if (s->voice) return Device()->IsPlaying(s->voice);
    s->voice = EntryNewVoice(s->entry);
    if (!s->voice) return false;
    s->p.flags |= 0x20000000u;
    ++g_defaultCategory.started;
    s->p.effectiveVolume = 1;   // force the send
    ApplyVolume(s);
    SndMark3dDirty();
    Device()->PlaySound(&s->p, &s->entry->format, s->voice);
    return true;
}

bool IsPlaying(CSoundImp* s)
{
    if ((s->p.flags & 0x4000) && SndNow() - s->startTime >= s->p.duration) return false;
    if (s->virt) return true;
    if (!s->voice) return false;
    return Device()->IsPlaying(s->voice);
}

// Starts a sound whose entry's data is ready; false when it cannot start.
bool Start(CSoundImp* s)
{
    s->startTime = SndNow();
    if ((s->p.flags & (SND_PLAY_3D | SND_PLAY_MOVABLE)) && s->entry->format.channels > 1)
        s->p.flags &= ~(SND_PLAY_3D | SND_PLAY_MOVABLE);
    if ((s->p.flags & SND_PLAY_3D) && (s->p.flags & SND_PLAY_LOOP)) {
        g_loops3d.push_back(s);
        s->virt = 1;
        QueueRemove(s);
        SndMark3dDirty();
        return true;
    }
    if ((s->p.flags & SND_PLAY_3D) && !InRange(s, nullptr)) return false;
    if (g_playing.size() >= kMaxSounds) {
        CSoundImp* top = QueueTop();
        if (!top || top == s || top->priority >= s->priority) return false;
        Destroy(top);
    }
    if (g_defaultCategory.started >= g_defaultCategory.limit) return false;
    s->voice = EntryNewVoice(s->entry);
    if (!s->voice) return false;
    s->p.flags |= 0x20000000u;
    ++g_defaultCategory.started;
    if (!(s->p.flags & SND_PLAY_LOOP)) g_active.push_back(s);
    s->p.effectiveVolume = 1;   // force the send
    ApplyVolume(s);
    if (s->p.flags & SND_PLAY_3D) SndMark3dDirty();
    Device()->PlaySound(&s->p, &s->entry->format, s->voice);
    return true;
}

// The cache.

uint32_t FileIdOf(const char16_t* name) { return FileNameToId(name); }

void LogNotFound(const char16_t* name)
{
    const uint32_t id = FileIdOf(name);
    if (id)
        LogMsg(2, "Sound '%#08x' not found", id);
    else
        LogMsgW(2, u"Sound '%s' not found", name);
}

void CloseFile(CSndCacheImp* e)
{
    if (e->raw) FileUnload(e->file, e->raw);
    e->raw = nullptr;
    if (e->file) HandleClose(e->file);
    e->file = nullptr;
}

void DestroyEntry(CSndCacheImp* e)
{
    ED_ASSERT(e->sounds.empty());
    if (e->data) Device()->ReleaseSound(e->data);
    ED_ASSERT(g_total >= e->bytes);
    g_total -= e->bytes;
    if (e->task) HandleClose(e->task);
    CloseFile(e);
    g_pendingList.remove(e);
    g_idle.remove(e);
    g_entries.erase(std::find(g_entries.begin(), g_entries.end(), e));
    delete e;
}

SndVoice EntryNewVoice(CSndCacheImp* e)
{
    if (!e->valid || !e->data) return nullptr;
    SndVoice v = Device()->DuplicateSound(e->data);
    if (!v) {
        Device()->ReleaseSound(e->data);
        e->data = nullptr;
        g_total -= e->bytes;
        e->bytes = 0;
    }
    return v;
}

void EntryRemoveSound(CSndCacheImp* e, CSoundImp* s)
{
    e->sounds.erase(std::find(e->sounds.begin(), e->sounds.end(), s));
    s->entry = nullptr;
    if (e->sounds.empty()) g_idle.push_back(e);
}

bool GateAllows(uint32_t flags)
{
    const uint32_t channel = flags & 0xF;
    if ((flags & SND_PLAY_LOOP) || channel == 3 || channel == 4) return true;
    return SndGetLevel(channel) >= 0.01f && uint32_t(std::max(0, g_sndDecodesInFlight.load())) < SndDecodesAllowed();
}

void Load(CSndCacheImp* e)
{
    if (!e->data && e->valid) {
        if (!e->task) {
            if (!e->file) {
                e->valid = 0;
            } else if (FileIsAvailable(e->file)) {
                uint32_t size = 0;
                const void* content = FileLoad(e->file, &size);
                if (!content || !size) {
                    // Unreadable or empty data: the entry is invalid.
                    if (content) FileUnload(e->file, content);
                    HandleClose(e->file);
                    e->file = nullptr;
                    e->valid = 0;
                } else if (GateAllows(e->flags)) {
                    e->raw = content;
                    e->rawSize = size;
                    // Large data would be streamed per sound; streams are not
                    // built yet, so every file is decoded whole.
                    e->task = SndDecodeStart(e->file, content, size, e->flags & 0xFFFF, nullptr);
                    if (!e->task) {
                        e->valid = 0;
                        CloseFile(e);
                    }
                } else {
                    FileUnload(e->file, content);
                    HandleClose(e->file);
                    e->file = nullptr;
                    e->refused = true;
                    e->valid = 0;
                }
            } else {
                return;
            }
        }
        if (e->task) {
            SndVoice voice = nullptr;
            uint32_t size = 0;
            if (!SndDecodeQuery(&e->task, &voice, &size, &e->format)) return;
            e->data = voice;
            e->valid = voice != nullptr;
            if (voice) {
                e->bytes += size;
                g_total += size;
            }
            CloseFile(e);
        }
    }
    std::vector<CSoundImp*> waiting;
    for (CSoundImp* s : e->sounds)
        if (!s->voice && !s->virt && !(s->p.flags & 0x20000000u)) waiting.push_back(s);
    for (CSoundImp* s : waiting)
        if (!e->valid || e->data) {
            if (!Start(s)) Destroy(s);
        }
    bool stillWaiting = false;
    for (CSoundImp* s : e->sounds)
        if (!s->voice && !s->virt && !(s->p.flags & 0x20000000u)) stillWaiting = true;
    if (stillWaiting) {
        if (!e->pending) g_pendingList.push_back(e);
        e->pending = true;
    } else {
        if (e->pending) g_pendingList.remove(e);
        e->pending = false;
    }
    // A refused entry leaves the name table once its sounds have failed, so
    // that a later request opens the file again.
    if (e->refused && e->sounds.empty()) DestroyEntry(e);
}

} // namespace

CSoundImp* SndObjectStart(const char16_t* reference, uint32_t flags, const Vec3* position, float range)
{
    const uint32_t hash = StrHashIW(reference, 260);
    CSndCacheImp* e = nullptr;
    for (CSndCacheImp* c : g_entries)
        if (c->hash == hash && (c->flags & 0x700) == (flags & 0x700) && StrCmpNIW(c->name, reference, 260) == 0) {
            e = c;
            break;
        }
    if (!e) {
        e = new CSndCacheImp();
        StrCopyW(e->name, reference, 260);
        e->hash = hash;
        e->flags = flags;
        g_entries.push_back(e);
        uint32_t error = 0;
        // An archive name with no archive open is as missing as a file.
        if (!FileIdOf(e->name) || ArchiveGetDefaultNative()) e->file = FileOpen(e->name, FILE_OPEN_READ, &error);
        if (!e->file) {
            LogNotFound(e->name);
            e->valid = 0;
        }
        g_pendingList.push_back(e);
        e->pending = true;
        g_idle.push_back(e);
    } else if ((flags & SND_PLAY_UNIQUE) && !e->sounds.empty()) {
        return nullptr;
    }
    auto* s = new CSoundImp();
    s->p.flags = flags;
    s->p.pitch = 1.0f;
    s->p.range = range;
    if (position) s->p.position = *position;
    if (!(flags & 0x80)) s->p.volumeOffset = 0;
    if (!(flags & 0xF)) s->p.flags |= g_defaultCategory.soundType;
    s->entry = e;
    if (e->sounds.empty()) g_idle.remove(e);
    e->sounds.push_back(s);
    s->p.effectiveVolume = 1;
    ApplyVolume(s);
    s->priority = PriorityClass(s->p.flags);
    QueueAdd(s);
    // A handle is linked by the caller after this returns; the load may end
    // the sound at once, which the caller sees through SndObjectAlive.
    Load(e);   // may destroy a refused entry
    if (std::find(g_entries.begin(), g_entries.end(), e) != g_entries.end())
        for (CSoundImp* live : e->sounds)
            if (live == s) return s;
    for (CSoundImp* live : g_loops3d)
        if (live == s) return s;
    return nullptr;
}

void SndObjectSetHandle(CSoundImp* sound, CSoundImp** link) { sound->handleLink = link; }

void SndObjectHandleClosed(CSoundImp* sound)
{
    sound->handleLink = nullptr;
    if (sound->p.flags & SND_PLAY_LOOP) Destroy(sound);
}

void SndObjectSetPosition(CSoundImp* s, const Vec3* position)
{
    if (!(s->p.flags & SND_PLAY_MOVABLE)) return;
    s->p.position = *position;
    SndMark3dDirty();
    if (s->voice) Device()->SetSoundPosition(s->voice, position);
}

void SndObjectSetVolume(CSoundImp* s, int32_t mb)
{
    s->p.ownVolume = mb;
    ApplyVolume(s);
}

void SndObjectStop(CSoundImp* s, uint32_t fadeMs)
{
    if (fadeMs && s->voice) {
        SndThreadFadeOut(s->voice, fadeMs, s->p.effectiveVolume);
        s->voice = nullptr;   // the fade task owns it now
    }
    Destroy(s);
}

void SndObjectSetScriptValue(CSoundImp*, uint32_t, uint32_t) {}
float SndObjectGetLevel(CSoundImp*) { return 0.0f; }

void SndObjectsReapplyChannel(uint32_t channel)
{
    for (CSndCacheImp* e : g_entries)
        for (CSoundImp* s : e->sounds)
            if ((s->p.flags & 0xF) == channel) ApplyVolume(s);
}

void SndObjectsReapplyAll()
{
    for (CSndCacheImp* e : g_entries)
        for (CSoundImp* s : e->sounds) ApplyVolume(s);
}

void SndObjectsCollect()
{
    while (!g_active.empty()) {
        CSoundImp* s = g_active.front();
        if (IsPlaying(s)) {
            g_active.splice(g_active.end(), g_active, g_active.begin());
            return;
        }
        Destroy(s);
    }
}

void SndObjectsCull()
{
    std::vector<CSoundImp*> near;
    for (CSoundImp* s : std::vector<CSoundImp*>(g_loops3d)) {
        if (InRange(s, &s->distance2))
            near.push_back(s);
        else
            MakeVirtual(s);
    }
    std::stable_sort(near.begin(), near.end(),
                     [](const CSoundImp* a, const CSoundImp* b) { return a->distance2 < b->distance2; });
    uint32_t count = 0;
    for (CSoundImp* s : near) {
        if (count < g_defaultCategory.limit) {
            if (s->virt) {
                if (!MakeReal(s)) {
                    Destroy(s);
                    continue;
                }
            }
            ++count;
        } else {
            MakeVirtual(s);
        }
    }
}

void SndObjectsAdvanceEnvelopes() {}

void SndObjectsFadeOutVoices(uint32_t fadeMs)
{
    for (CSoundImp* s : g_playing)
        if (!s->virt && s->voice) {
            SndThreadFadeOut(s->voice, fadeMs, s->p.effectiveVolume);
            s->voice = nullptr;
        }
}

void SndObjectsDeleteAll()
{
    while (!g_playing.empty()) Destroy(g_playing.front());
    while (!g_loops3d.empty()) Destroy(g_loops3d.front());
}

uint32_t SndObjectsActiveCount() { return uint32_t(g_active.size()); }

uint32_t SndObjectsPlayingSamples()
{
    uint32_t n = 0;
    for (CSoundImp* s : g_playing)
        if (s->voice) ++n;
    return n;
}

uint32_t SndObjectsPlayingStreams() { return 0; }

void SndCacheAdvance()
{
    for (CSndCacheImp* e : std::vector<CSndCacheImp*>(g_pendingList.begin(), g_pendingList.end()))
        if (std::find(g_entries.begin(), g_entries.end(), e) != g_entries.end()) Load(e);
}

void SndCacheEvict()
{
    while (g_total >= SndCacheLimit() && !g_idle.empty()) DestroyEntry(g_idle.front());
}

void SndCacheDropDeviceData()
{
    while (!g_entries.empty()) DestroyEntry(g_entries.front());
}

void SndCacheFree()
{
    while (!g_entries.empty()) DestroyEntry(g_entries.front());
    ED_ASSERT(g_pendingList.empty() && g_idle.empty());
}

uint64_t SndCacheTotal() { return g_total; }
uint32_t SndCacheEntryCount() { return uint32_t(g_entries.size()); }
uint32_t SndObjectCount() { return uint32_t(g_playing.size() + g_loops3d.size()); }
uint32_t SndCachePendingCount() { return uint32_t(g_pendingList.size()); }
