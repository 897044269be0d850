// SndSound: sound objects (one per play request, bound to the cache entry
// holding its data and, while audible, to one device voice), the budget of
// 256 objects with stealing by priority class, distance culling of 3-D loops
// by category, the end collection; and the sound cache: one entry per
// reference and pan/pitch/3-D kind, loaded once and decoded by the decode
// thread, kept on a least-recently-used list while idle and evicted over the
// byte limit.
#include <algorithm>
#include <cstddef>
#include <new>
#include <list>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/PriQ.h"
#include "Base/rtl/Str.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndFilter.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndThread.h"

class CSndCacheImp;

class CSoundImp {
public:
    SndPlayParams p;
    SndCategory* category = nullptr;    // lives until the categories are freed at shutdown
    int32_t postedPreset = -1;          // the reverb preset its script posted
    CSndCacheImp* entry = nullptr;
    CSoundImp** handleLink = nullptr;
    SndVoice voice = nullptr;
    PriQLink queueLink;                 // playing queue: key class, key2 order of queueing
    HSndScriptContext script = nullptr; // the script it runs instead of a voice
    PriQLink scheduleLink;              // schedule queue: key due time, key2 order of scheduling
    uint32_t stopFade = 0;              // a stop asked for while its script runs
    bool stopAsked = false;
    SndVoiceEnvState env;               // its voice's environment record

    CSoundImp() { SndEnvironmentDefaults(&env.env); }
    uint32_t startTime = 0;
    uint32_t lastEnvelopeStep = 0;
    uint32_t lastLevelStep = 0;
    HDecodeTask stream = nullptr;       // its own decode stream
    uint32_t streamBytes = 0;           // counted in the cache total while it streams
    bool streamVoice = false;           // counted among the stream voices
    uint32_t virt = 0;
    bool enveloped = false;             // in the envelope list
    float distance2 = 0;
};

class CSndCacheImp {
public:
    char16_t name[260] = {};
    HashEntry nameLink;                 // in the name table, by the name's case-blind hash
    uint32_t flags = 0;
    HFile file = nullptr;
    uint32_t valid = 1;
    bool refused = false;
    bool streaming = false;
    SndWaveFormat format{};
    SndVoice data = nullptr;
    uint32_t bytes = 0;
    const void* raw = nullptr;
    uint32_t rawSize = 0;
    HDecodeTask task = nullptr;
    HSndScriptCode script = nullptr;
    CSndFilter* meter = nullptr;
    float level = 0.0f;
    bool pending = false;
    std::vector<CSoundImp*> sounds;
};

namespace {

constexpr uint32_t kMaxSounds = 256;

PriQ g_playing;                           // the playing queue, lowest class on top
uint32_t g_queueOrder = 0;
PriQ g_schedule;                          // script sounds by due time, earliest on top
uint32_t g_scheduleOrder = 0;
CSoundImp* g_running = nullptr;           // the sound whose script runs now
std::list<CSoundImp*> g_active;           // started one-shots
std::vector<CSoundImp*> g_loops3d;        // looping 3-D sounds
std::vector<CSoundImp*> g_enveloped;      // sounds with envelopes or a level meter
Hash g_names;                             // the name table
std::list<CSndCacheImp*> g_pendingList;
std::list<CSndCacheImp*> g_idle;
uint64_t g_total = 0;
uint32_t g_soundCount = 0;
uint32_t g_streamVoices = 0;
MemPool g_soundPool;
MemPool g_entryPool;

ISndDevice* Device() { return g_sndDevice.load(); }

PriQ* PlayingQueue()
{
    if (g_playing.linkOffset == PRIQ_OFFSET_UNSET)
        PriQSetLinkOffset(&g_playing, int32_t(offsetof(CSoundImp, queueLink)), PriQBeforeTimeTie);
    return &g_playing;
}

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

PriQ* ScheduleQueue()
{
    if (g_schedule.linkOffset == PRIQ_OFFSET_UNSET)
        PriQSetLinkOffset(&g_schedule, int32_t(offsetof(CSoundImp, scheduleLink)), PriQBeforeTimeTie);
    return &g_schedule;
}

// The class is the key of the min-first queue, so the top is the sound with
// the lowest class (the earliest queued among equals): the one to steal.
CSoundImp* QueueTop() { return static_cast<CSoundImp*>(PriQTop(PlayingQueue())); }

bool Queued(const CSoundImp* s) { return s->queueLink.owner != nullptr; }

void QueueAdd(CSoundImp* s)
{
    if (Queued(s)) return;
    s->queueLink.key = PriorityClass(s->p.flags);
    s->queueLink.key2 = g_queueOrder++;
    PriQInsert(PlayingQueue(), s);
}

void QueueRemove(CSoundImp* s)
{
    if (Queued(s)) PriQRemove(PlayingQueue(), s);
}

void ApplyVolume(CSoundImp* s)
{
    const int32_t v = SndChannelVolumeFor(s->p.flags & 0xF, s->p.ownVolume, s->p.volumeOffset,
                                            s->category->volume);
    if (v == s->p.effectiveVolume) return;
    s->p.effectiveVolume = v;
    if (s->voice) Device()->SetSoundVolume(s->voice, v);
}

// Computes the effective volume and sends it whatever was sent before.
void SendVolume(CSoundImp* s)
{
    s->p.effectiveVolume = 1;   // never a millibel value: forces the send
    ApplyVolume(s);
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
void EntryStreamEnded(CSndCacheImp* e, uint32_t bytes);

void LeaveEnvelopeList(CSoundImp* s)
{
    if (!s->enveloped) return;
    g_enveloped.erase(std::find(g_enveloped.begin(), g_enveloped.end(), s));
    s->enveloped = false;
}

void Destroy(CSoundImp* s)
{
    if (s->postedPreset >= 0) SndReverbLeave(s);
    if (s->handleLink) *s->handleLink = nullptr;
    s->handleLink = nullptr;
    if (s->streamVoice) {
        ED_ASSERT(g_streamVoices > 0);
        --g_streamVoices;
        s->streamVoice = false;
        EntryStreamEnded(s->entry, s->streamBytes);
        s->streamBytes = 0;
    }
    if (s->entry) EntryRemoveSound(s->entry, s);
    if (s->voice) Device()->ReleaseSound(s->voice);
    if (s->p.flags & SND_PLAY_STARTED) {
        ED_ASSERT(s->category->started > 0);
        --s->category->started;
    }
    if (s->stream) HandleClose(s->stream);   // the stream task ends and is collected
    if (s->scheduleLink.owner) PriQRemove(ScheduleQueue(), s);
    if (HSndScriptContext script = s->script) {
        // Closing the context releases the sounds it started.
        s->script = nullptr;
        HandleClose(script);
    }
    QueueRemove(s);
    g_active.remove(s);
    LeaveEnvelopeList(s);
    auto it = std::find(g_loops3d.begin(), g_loops3d.end(), s);
    if (it != g_loops3d.end()) g_loops3d.erase(it);
    --g_soundCount;
    s->~CSoundImp();
    MemPoolFree(&g_soundPool, s);
}

void MakeVirtual(CSoundImp* s)
{
    if (s->virt) return;
    s->virt = 1;
    QueueRemove(s);
    if (s->voice && !(s->p.flags & SND_PLAY_STREAM)) {
        Device()->ReleaseSound(s->voice);
        s->voice = nullptr;
    }
    if ((s->p.flags & SND_PLAY_STARTED) && !(s->p.flags & SND_PLAY_STREAM)) {
        --s->category->started;
        s->p.flags &= ~SND_PLAY_STARTED;
    }
}

// Gives the sound its voice (a new one from the entry, or the stream's own
// voice the first time) and plays it.
bool PlayVoice(CSoundImp* s)
{
    if (!s->voice) s->voice = EntryNewVoice(s->entry);
    if (!s->voice) return false;
    s->p.flags |= SND_PLAY_STARTED;
    ++s->category->started;
    SendVolume(s);
    if (s->p.flags & SND_PLAY_3D) {
        SndVoiceEnvironment(&s->env, &s->p.position, s->category, s->voice);
        SndMark3dDirty();
    }
    Device()->PlaySound(&s->p, &s->entry->format, s->voice);
    return true;
}

bool MakeReal(CSoundImp* s)
{
    if (!s->virt) return true;
    s->virt = 0;
    QueueAdd(s);
    // A stream's voice stays with its sound while it is virtual; it plays
    // once the sound is first made real.
    if (s->voice && (s->p.flags & SND_PLAY_STARTED)) return Device()->IsPlaying(s->voice);
    return PlayVoice(s);
}

bool IsPlaying(CSoundImp* s)
{
    if (s->virt || s->script) return true;
    if (!s->voice) return false;
    // A timed sound lasts its duration, whatever its voice does.
    if (s->p.flags & SND_PLAY_TIMED) return SndNow() - s->startTime < s->p.duration;
    return Device()->IsPlaying(s->voice);
}

// Starts a sound whose entry's data (or its own stream) is ready; false when
// it cannot start.
bool Start(CSoundImp* s)
{
    s->startTime = s->lastEnvelopeStep = s->lastLevelStep = SndNow();
    const bool streamed = s->p.flags & SND_PLAY_STREAM;
    if (streamed && !s->voice) return false;
    if ((s->p.flags & (SND_PLAY_3D | SND_PLAY_MOVABLE)) && s->entry->format.channels > 1)
        s->p.flags &= ~(SND_PLAY_3D | SND_PLAY_MOVABLE);
    if ((s->p.flags & SND_PLAY_3D) && (s->p.flags & SND_PLAY_LOOP)) {
        g_loops3d.push_back(s);
        s->virt = 1;
        QueueRemove(s);
        SndMark3dDirty();
        return true;
    }
    if ((s->p.flags & SND_PLAY_3D) && !streamed && !InRange(s, nullptr)) return false;
    if (PriQCount(PlayingQueue()) >= kMaxSounds) {
        CSoundImp* top = QueueTop();
        if (!top || top == s || top->queueLink.key >= s->queueLink.key) return false;
        Destroy(top);
    }
    if (int64_t(s->category->started) >= s->category->limit) return false;
    if (!(s->p.flags & SND_PLAY_LOOP)) g_active.push_back(s);
    if (!PlayVoice(s)) return false;
    return true;
}

// Operation 8: the sound's own decode stream. The first call starts it;
// later calls poll it. True once the stream is ready (with a voice or, when
// it failed, with the entry marked invalid).
bool PrepareStream(CSoundImp* s)
{
    CSndCacheImp* e = s->entry;
    if (!(s->p.flags & SND_PLAY_STREAM)) {
        s->p.flags |= SND_PLAY_STREAM;
        s->stream = SndDecodeStart(e->file, e->raw, e->rawSize, (s->p.flags & 0xFFFF) | SND_FLAG_STREAM, e->meter);
        return false;
    }
    if (!s->stream) return true;
    SndVoice voice = nullptr;
    uint32_t size = 0;
    SndWaveFormat format{};
    if (!SndDecodeQuery(&s->stream, &voice, &size, &format)) return false;
    if (!voice) {
        e->valid = 0;
        return true;
    }
    s->voice = voice;
    e->format = format;
    s->streamBytes = size;
    e->bytes += size;
    g_total += size;
    s->streamVoice = true;
    ++g_streamVoices;
    return true;
}

// Evaluates the sound's running envelopes at their stored elapsed time
// (step 0) or after a step, and applies what changed.
void StepEnvelopes(CSoundImp* s, uint32_t stepMs, bool apply)
{
    float value = 0;
    if (s->p.flags & SND_PLAY_ENV_VOLUME) {
        value = float(s->p.volumeOffset);
        if (!SndEnvelopeAdvance(&s->p.volume, stepMs, &value)) s->p.flags &= ~SND_PLAY_ENV_VOLUME;
        const int32_t offset = int32_t(value);
        if (offset != s->p.volumeOffset) {
            s->p.volumeOffset = offset;
            if (apply) ApplyVolume(s);
        }
    }
    if (s->p.flags & SND_PLAY_ENV_PITCH) {
        value = s->p.pitch;
        if (!SndEnvelopeAdvance(&s->p.pitchEnvelope, stepMs, &value)) s->p.flags &= ~SND_PLAY_ENV_PITCH;
        if (value != s->p.pitch) {
            s->p.pitch = value;
            if (apply) Device()->SetFrequency(s->voice, uint32_t(value * float(s->entry->format.samplesPerSec)));
        }
    }
    if (s->p.flags & SND_PLAY_ENV_PAN) {
        value = s->p.pan;
        if (!SndEnvelopeAdvance(&s->p.panEnvelope, stepMs, &value)) s->p.flags &= ~SND_PLAY_ENV_PAN;
        if (value != s->p.pan) {
            s->p.pan = value;
            if (apply) Device()->SetPan(s->voice, value);
        }
    }
}

// The cache.

uint32_t FileIdOf(const char16_t* name) { return FileNameToId(name); }

void LogNotFound(const char16_t* name)
{
    const uint32_t id = FileIdOf(name);
    if (id)
        LogMsg(LOG_LEVEL_ERROR, "Sound '%#08x' not found", id);
    else
        LogMsgW(LOG_LEVEL_ERROR, u"Sound '%s' not found", name);
}

void CloseFile(CSndCacheImp* e)
{
    if (e->raw) FileUnload(e->file, e->raw);
    e->raw = nullptr;
    e->rawSize = 0;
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
    if (e->script) HandleClose(e->script);
    CloseFile(e);
    if (e->meter) SndFilterChainRelease(e->meter);
    g_pendingList.remove(e);
    g_idle.remove(e);
    HashRemove(&g_names, e);
    e->~CSndCacheImp();
    MemPoolFree(&g_entryPool, e);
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

// Operation 3: a sound's stream ended; its decoded size leaves the totals.
void EntryStreamEnded(CSndCacheImp* e, uint32_t bytes)
{
    ED_ASSERT(e->bytes >= bytes && g_total >= bytes);
    e->bytes -= bytes;
    g_total -= bytes;
}

bool GateAllows(uint32_t flags)
{
    const uint32_t channel = flags & 0xF;
    if ((flags & SND_PLAY_LOOP) || channel == 3 || channel == 4) return true;
    return SndGetLevel(channel) >= 0.01f && uint32_t(std::max(0, g_sndDecodesInFlight.load())) < SndDecodesAllowed();
}

// Step 1 of a load: reads the file and decodes it (or keeps it for the
// sounds' own streams). False while the entry has to wait.
bool LoadData(CSndCacheImp* e)
{
    if (!e->task) {
        if (!e->file) {
            e->valid = 0;
            return true;
        }
        if (!FileIsAvailable(e->file)) return false;
        uint32_t size = 0;
        const void* content = FileLoad(e->file, &size);
        if (!content || !size) {
            // Unreadable or empty data: the entry is invalid.
            if (content) FileUnload(e->file, content);
            HandleClose(e->file);
            e->file = nullptr;
            e->valid = 0;
            return true;
        }
        if (RiffGetType(size, content) == SND_SCRIPT_CHUNK_KIND) {
            // Script code is compiled at once; its size counts as the entry's.
            HRiff riff = RiffOpen(0, size, content);
            e->script = SndScriptCodeCreate(e->name, riff);
            HandleClose(riff);
            e->bytes += size;
            g_total += size;
            FileUnload(e->file, content);
            HandleClose(e->file);
            e->file = nullptr;
            return true;
        }
        if (!GateAllows(e->flags)) {
            FileUnload(e->file, content);
            HandleClose(e->file);
            e->file = nullptr;
            e->refused = true;
            e->valid = 0;
            return true;
        }
        e->raw = content;
        e->rawSize = size;
        if (e->flags & SND_PLAY_LEVEL_METER) e->meter = SndFilterCreate(nullptr);
        if (SndDecodeShouldStream(content, size, e->flags)) {
            // Each sound streams the data itself; file and data stay.
            e->streaming = true;
            e->flags |= SND_PLAY_STREAM;
            return true;
        }
        e->task = SndDecodeStart(e->file, content, size, e->flags & 0xFFFF, e->meter);
        if (!e->task) {
            e->valid = 0;
            CloseFile(e);
            return true;
        }
    }
    SndVoice voice = nullptr;
    uint32_t size = 0;
    if (!SndDecodeQuery(&e->task, &voice, &size, &e->format)) return false;
    e->data = voice;
    e->valid = voice != nullptr;
    if (voice) {
        e->bytes += size;
        g_total += size;
    }
    CloseFile(e);
    return true;
}

bool Waiting(const CSoundImp* s)
{
    return !s->voice && !s->virt && !s->script && !(s->p.flags & SND_PLAY_STARTED);
}

// The sound runs its script instead of a voice: it leaves the playing queue
// and is due in the schedule queue at once.
void StartScript(CSoundImp* s)
{
    ED_ASSERT(!s->voice && !s->script);
    s->script = SndScriptCreate(s->entry->script, &s->p.position, s->p.range, s->p.flags);
    QueueRemove(s);
    s->scheduleLink.key = SndNow();
    s->scheduleLink.key2 = g_scheduleOrder++;
    PriQInsert(ScheduleQueue(), s);
}

void Load(CSndCacheImp* e)
{
    if (!e->data && !e->streaming && !e->script && e->valid && !LoadData(e)) return;
    std::vector<CSoundImp*> waiting;
    for (CSoundImp* s : e->sounds)
        if (Waiting(s)) waiting.push_back(s);
    for (CSoundImp* s : waiting) {
        if (e->valid && e->script) {
            StartScript(s);
            continue;
        }
        if (e->valid && e->streaming && !PrepareStream(s)) continue;
        if (!e->valid || e->data || e->streaming)
            if (!Start(s)) Destroy(s);
    }
    bool stillWaiting = false;
    for (CSoundImp* s : e->sounds)
        if (Waiting(s)) stillWaiting = true;
    if (stillWaiting) {
        if (!e->pending) g_pendingList.push_back(e);
        e->pending = true;
    } else {
        if (e->pending) g_pendingList.remove(e);
        e->pending = false;
    }
    if (e->meter) SndFilterChainRewind(e->meter);
    // A refused entry leaves the name table once its sounds have failed, so
    // that a later request opens the file again.
    if (e->refused && e->sounds.empty()) DestroyEntry(e);
}

Hash* Names()
{
    if (g_names.mask == 0) HashInit(&g_names, int32_t(offsetof(CSndCacheImp, nameLink)), 8);
    return &g_names;
}

CSndCacheImp* FirstEntry() { return static_cast<CSndCacheImp*>(HashFirst(Names())); }
CSndCacheImp* NextEntry(const CSndCacheImp* e) { return static_cast<CSndCacheImp*>(HashNext(Names(), e)); }

bool EntryAlive(const CSndCacheImp* e)
{
    for (CSndCacheImp* c = FirstEntry(); c; c = NextEntry(c))
        if (c == e) return true;
    return false;
}

CSndCacheImp* FindOrCreateEntry(const char16_t* reference, uint32_t flags)
{
    const uint32_t hash = StrHashIW(reference, 260);
    for (void* found = HashFindFirst(Names(), hash); found; found = HashFindNext(Names(), found)) {
        auto* c = static_cast<CSndCacheImp*>(found);
        if ((c->flags & 0x700) == (flags & 0x700) && StrCmpNIW(c->name, reference, 260) == 0) return c;
    }
    auto* e = new (MemPoolAlloc(&g_entryPool, sizeof(CSndCacheImp), __FILE__)) CSndCacheImp();
    StrCopyW(e->name, reference, 260);
    e->flags = flags & ~(SND_PLAY_STARTED | SND_PLAY_STREAM);
    HashEntryInit(Names(), e);
    HashAdd(Names(), e, hash);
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
    return e;
}

} // namespace

bool SndEnvelopeAdvance(SndEnvelope* env, uint32_t stepMs, float* value)
{
    const uint32_t n = env->points.Count();
    if (n == 0) return false;   // nothing to follow: the envelope has ended
    env->elapsed += stepMs;
    while (env->cursor + 1 < n) {
        const SndEnvelopePoint& a = env->points[env->cursor];
        const SndEnvelopePoint& b = env->points[env->cursor + 1];
        if (env->elapsed < b.time) {
            const uint32_t from = std::min(std::max(env->elapsed, a.time), b.time);
            const float t = b.time > a.time ? float(from - a.time) / float(b.time - a.time) : 1.0f;
            *value = a.value + (b.value - a.value) * t;
            return true;
        }
        ++env->cursor;
    }
    *value = env->points[n - 1].value;
    return false;
}

CSoundImp* SndObjectStart(const char16_t* reference, const SndPlayParams* params)
{
    CSndCacheImp* e = FindOrCreateEntry(reference, params->flags);
    if ((params->flags & SND_PLAY_UNIQUE) && !e->sounds.empty()) return nullptr;
    auto* s = new (MemPoolAlloc(&g_soundPool, sizeof(CSoundImp), __FILE__)) CSoundImp();
    ++g_soundCount;
    s->p = *params;
    s->p.flags &= ~(SND_PLAY_STARTED | SND_PLAY_STREAM);
    if (!(s->p.flags & SND_PLAY_CATEGORY)) {
        s->p.categoryKey = SndDefaultCategoryKey();
        s->p.flags |= SND_PLAY_CATEGORY;
    }
    if (!(s->p.flags & SND_PLAY_OFFSET)) s->p.volumeOffset = 0;
    if (s->p.flags & (SND_PLAY_ENVELOPES | SND_PLAY_LEVEL_METER)) {
        g_enveloped.push_back(s);
        s->enveloped = true;
        StepEnvelopes(s, 0, false);
    }
    s->category = SndCategoryFind(s->p.categoryKey);
    if (!(s->p.flags & 0xF)) s->p.flags |= s->category->soundType;
    s->entry = e;
    if (e->sounds.empty()) g_idle.remove(e);
    e->sounds.push_back(s);
    SendVolume(s);
    QueueAdd(s);
    // A handle is linked by the caller after this returns; the load may end
    // the sound at once, in which case no sound is returned.
    Load(e);   // may destroy a refused entry
    if (EntryAlive(e))
        for (CSoundImp* live : e->sounds)
            if (live == s) return s;
    return nullptr;
}

void SndObjectSetHandle(CSoundImp* sound, CSoundImp** link) { sound->handleLink = link; }

void SndObjectHandleClosed(CSoundImp* sound)
{
    sound->handleLink = nullptr;
    if (sound == g_running) {
        // Its script is running (a host callback closed the handle): the
        // sound goes once the run returns.
        sound->stopAsked = true;
        return;
    }
    if ((sound->p.flags & SND_PLAY_LOOP) || sound->script) Destroy(sound);
}

void SndObjectSetPosition(CSoundImp* s, const Vec3* position)
{
    if (!(s->p.flags & SND_PLAY_MOVABLE)) return;
    // Small moves add up until they pass the quality row's threshold.
    const float dx = position->x - s->p.position.x, dy = position->y - s->p.position.y,
                dz = position->z - s->p.position.z;
    if (dx * dx + dy * dy + dz * dz <= SndMoveThreshold2()) return;
    s->p.position = *position;
    SndMark3dDirty();
    if (s->voice) Device()->SetSoundPosition(s->voice, position);
    if (s->script) SndScriptSetPosition(s->script, position);
}

void SndObjectSetVolume(CSoundImp* s, float linear)
{
    s->p.ownVolume = SndLinearToMb(linear);
    ApplyVolume(s);
    if (s->script) SndScriptSetVolume(s->script, linear);
}

void SndObjectStop(CSoundImp* s, uint32_t fadeMs)
{
    if (s == g_running) {
        s->stopAsked = true;
        s->stopFade = fadeMs;
        return;
    }
    if (s->script) SndScriptStop(s->script, fadeMs);
    if (fadeMs && s->voice) {
        SndThreadFadeOut(s->voice, fadeMs, s->p.effectiveVolume);
        Device()->ReleaseSound(s->voice);   // the fade task holds its own reference
        s->voice = nullptr;
    }
    Destroy(s);
}

void SndObjectSetScriptValue(CSoundImp* s, uint32_t key, uint32_t value)
{
    if (s->script) SndScriptSetValue(s->script, key, value);
}

HSndScriptContext SndObjectScript(const CSoundImp* s) { return s->script; }

void SndScriptRunDue()
{
    const uint32_t now = SndNow();
    // Scripts started during this pass (a script may play another) run at
    // the next update, so that no script file can hold the update forever.
    const uint32_t order = g_scheduleOrder;
    while (auto* s = static_cast<CSoundImp*>(PriQTop(ScheduleQueue()))) {
        if (int32_t(s->scheduleLink.key - now) > 0 || int32_t(s->scheduleLink.key2 - order) >= 0) break;
        g_running = s;
        const uint32_t wait = SndScriptRun(s->script);
        g_running = nullptr;
        if (s->stopAsked) {
            SndScriptStop(s->script, s->stopFade);
            Destroy(s);
            continue;
        }
        if (SndScriptTakePosted(s->script)) SndObjectPostPreset(s, SndScriptGetPosted(s->script));
        if (wait == 0) {
            Destroy(s);
            continue;
        }
        s->scheduleLink.key = now + wait;
        s->scheduleLink.key2 = g_scheduleOrder++;
        PriQUpdate(ScheduleQueue(), s);
    }
}

uint32_t SndScriptsScheduledCount() { return PriQCount(ScheduleQueue()); }

void SndObjectsResetScripts()
{
    std::vector<CSoundImp*> scheduled;
    for (uint32_t i = 0; i < PriQCount(ScheduleQueue()); ++i)
        scheduled.push_back(static_cast<CSoundImp*>(PriQAt(ScheduleQueue(), i)));
    for (CSoundImp* s : scheduled) {
        SndScriptReset(s->script);
        s->scheduleLink.key = SndNow();
        s->scheduleLink.key2 = g_scheduleOrder++;
        PriQUpdate(ScheduleQueue(), s);
    }
}

int32_t SndObjectPostedPreset(const CSoundImp* s) { return s->postedPreset; }
int32_t SndObjectOwnVolume(const CSoundImp* s) { return s->p.ownVolume; }
Vec3 SndObjectPosition(const CSoundImp* s) { return s->p.position; }

void SndObjectPostPreset(CSoundImp* s, int32_t index)
{
    s->postedPreset = index;
    SndReverbJoin(s);
}

float SndObjectGetLevel(CSoundImp* s)
{
    if (s->script) return SndScriptGetLevel(s->script);
    return s->entry ? s->entry->level : 0.0f;
}

void SndObjectsReapplyChannel(uint32_t channel)
{
    for (CSndCacheImp* e = FirstEntry(); e; e = NextEntry(e))
        for (CSoundImp* s : e->sounds)
            if ((s->p.flags & 0xF) == channel) ApplyVolume(s);
}

void SndObjectsReapplyAll()
{
    for (CSndCacheImp* e = FirstEntry(); e; e = NextEntry(e))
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
    std::stable_sort(near.begin(), near.end(), [](const CSoundImp* a, const CSoundImp* b) {
        if (a->p.categoryKey != b->p.categoryKey) return a->p.categoryKey < b->p.categoryKey;
        return a->distance2 < b->distance2;
    });
    // Counted per category: the array is sorted by category first.
    int32_t count = 0;
    const SndCategory* counted = nullptr;
    for (CSoundImp* s : near) {
        if (s->category != counted) {
            counted = s->category;
            count = 0;
        }
        if (count < s->category->limit) {
            if (s->virt && !MakeReal(s)) {
                Destroy(s);
                continue;
            }
            ++count;
        } else {
            MakeVirtual(s);
        }
    }
}

void SndObjectsAdvanceEnvelopes()
{
    const uint32_t now = SndNow();
    for (CSoundImp* s : std::vector<CSoundImp*>(g_enveloped)) {
        if (!s->voice) continue;
        if ((s->p.flags & SND_PLAY_ENVELOPES) && now - s->lastEnvelopeStep >= SndFadeStepMs()) {
            StepEnvelopes(s, now - s->lastEnvelopeStep, true);
            s->lastEnvelopeStep = now;
        }
        if ((s->p.flags & SND_PLAY_LEVEL_METER) && s->entry->meter) {
            SndFilterChainSetAdvance(s->entry->meter, std::max<uint32_t>(now - s->lastLevelStep, 1));
            s->entry->meter->FilterGetLevel(&s->entry->level);
            s->lastLevelStep = now;
        }
        if (!(s->p.flags & (SND_PLAY_ENVELOPES | SND_PLAY_LEVEL_METER))) LeaveEnvelopeList(s);
    }
}

void SndObjectsFadeOutVoices(uint32_t fadeMs)
{
    for (uint32_t i = 0; i < PriQCount(PlayingQueue()); ++i) {
        auto* s = static_cast<CSoundImp*>(PriQAt(PlayingQueue(), i));
        if (!s->virt && s->voice) {
            SndThreadFadeOut(s->voice, fadeMs, s->p.effectiveVolume);
            Device()->ReleaseSound(s->voice);
            s->voice = nullptr;
        }
    }
}

void SndObjectsDeleteScripts()
{
    while (auto* s = static_cast<CSoundImp*>(PriQTop(ScheduleQueue()))) Destroy(s);
}

void SndObjectsDeleteAll()
{
    while (CSoundImp* s = QueueTop()) Destroy(s);
    while (!g_loops3d.empty()) Destroy(g_loops3d.front());
}

void SndObjectsUpdateEnvironment()
{
    for (uint32_t i = 0; i < PriQCount(PlayingQueue()); ++i) {
        auto* s = static_cast<CSoundImp*>(PriQAt(PlayingQueue(), i));
        if (s->voice && !s->virt) SndVoiceEnvironment(&s->env, &s->p.position, s->category, s->voice);
    }
}

uint32_t SndObjectsActiveCount() { return uint32_t(g_active.size()); }

uint32_t SndObjectsPlayingSamples()
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < PriQCount(PlayingQueue()); ++i) {
        auto* s = static_cast<const CSoundImp*>(PriQAt(PlayingQueue(), i));
        if (s->voice && !s->streamVoice) ++n;
    }
    return n;
}

uint32_t SndObjectsPlayingStreams() { return g_streamVoices; }
uint32_t SndObjectsEnvelopeCount() { return uint32_t(g_enveloped.size()); }
bool SndObjectHasVoice(const CSoundImp* sound) { return sound->voice != nullptr; }

void SndCacheAdvance()
{
    for (CSndCacheImp* e : std::vector<CSndCacheImp*>(g_pendingList.begin(), g_pendingList.end()))
        if (EntryAlive(e)) Load(e);
}

void SndCacheEvict()
{
    while (g_total >= SndCacheLimit() && !g_idle.empty()) DestroyEntry(g_idle.front());
}

void SndCacheDropDeviceData()
{
    // Entries holding script code keep their place (their sounds run on).
    std::vector<CSndCacheImp*> drop;
    for (CSndCacheImp* e = FirstEntry(); e; e = NextEntry(e))
        if (!e->script) drop.push_back(e);
    for (CSndCacheImp* e : drop) DestroyEntry(e);
}

void SndCacheFree()
{
    while (CSndCacheImp* e = FirstEntry()) DestroyEntry(e);
    ED_ASSERT(g_pendingList.empty() && g_idle.empty());
    HashDestroy(&g_names);
    if (g_soundCount == 0) {
        // Every block is back: the pools' memory goes too.
        MemPoolDestroy(&g_soundPool);
        MemPoolDestroy(&g_entryPool);
        PriQDestroy(PlayingQueue());
        PriQDestroy(ScheduleQueue());
    }
}

uint64_t SndCacheTotal() { return g_total; }
uint32_t SndCacheEntryCount() { return HashCount(Names()); }
uint32_t SndObjectCount() { return g_soundCount; }
uint32_t SndCachePendingCount() { return uint32_t(g_pendingList.size()); }
