// SndMain: the sound system's state record, options, channels, listener,
// value and callback tables, start-up, restart, shutdown, the per-frame
// update and the sound handle API.
#include "Engine/Sound/Snd.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

#include "Base/platform/OsSystemInfo.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Time.h"
#include "Engine/Sound/Artistry.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndDsound.h"
#include "Engine/Sound/SndFmod.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndThread.h"

// Keeps the sound system's settings and per-frame state in one record and drives the current
// output device from it. SndStartup picks a device, publishes it in g_sndDevice, initialises it
// and then starts the decode thread; a failure at either step goes through SndShutdown, which puts
// the null device back. Each SndUpdate reads the clock once and runs collection, scripts,
// listener, envelopes, fades, eviction and the device update from that one time. Play requests go
// through SndStart, which ties a handle object to a sound object so that either side can end
// first. The atomics carry what the decode thread and the devices read; the record itself has no
// lock.
std::atomic<ISndDevice*> g_sndDevice{&g_nullSndDevice};
// 8 matches row 2 of kQuality, the level the state record starts with; SetQualityRow stores the
// new figure whenever the row changes.
std::atomic<uint32_t> g_sndChunksPerStep{8};
std::atomic<int32_t> g_sndDecodesInFlight{0};
std::atomic<uint32_t> g_sndFrameDeltaMs{0};

namespace {

// One quality row: decodes in flight, fade step, listener intervals in
// software 3-D and otherwise, MP3 chunks per decode step, movement
// threshold squared, turn threshold (cosine).
struct QualityRow {
    uint32_t decodesInFlight;
    uint32_t fadeStepMs;
    uint32_t listenerSoftwareMs;
    uint32_t listenerOtherMs;
    uint32_t chunksPerStep;
    float moveThreshold2;
    float turnThreshold;
};

// Copies the bit pattern, so the turn thresholds hold exactly the floats given, with no rounding
// from a decimal literal.
float FloatBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The movement thresholds are squares: level 0 ignores listener moves up to 36 units (36 * 36 =
// 1296), level 4 only up to 12 (144). Higher levels also step fades more often and allow more
// decodes at once.
const QualityRow kQuality[5] = {
    {6, 80, 200, 100, 4, 1296.0f, FloatBits(0x3F78654D)},
    {8, 60, 150, 50, 6, 900.0f, FloatBits(0x3F797051)},
    {10, 40, 100, 0, 8, 576.0f, FloatBits(0x3F7A67E2)},
    {12, 30, 50, 0, 10, 324.0f, FloatBits(0x3F7B4BEB)},
    {14, 20, 25, 0, 12, 144.0f, FloatBits(0x3F7C1C5C)},
};

// Used as it stands in software 3-D and as an upper bound on the device's 3-D channels in mode 0;
// mode 1 has a fixed number instead.
const uint32_t kMaxVoicesPerLevel[5] = {28, 36, 44, 60, 92};

// Entries come from the value pool while callback entries come from new, so FreeTables must
// release the two kinds differently.
struct KeyValue {
    HashEntry link;
    uint32_t key;
    uint32_t value;
};

struct CallbackEntry {
    HashEntry link;
    uint32_t key;
    SndCallbackProc proc;
    uint32_t user;
};

struct SndState {
    uint32_t deviceChoice = SND_DEVICE_AUTO;
    void* window = nullptr;
    uint32_t stereoSpeakers = 0;
    int32_t quality = 2;
    // A copy of kQuality[quality]. The two change together in SetQualityRow; setting quality alone
    // would leave the old intervals and thresholds in force.
    QualityRow row = kQuality[2];
    uint32_t maxVoices = 32;
    uint32_t mode3d = 2;
    uint32_t appActive = 1;
    uint32_t playInBackground = 0;
    uint32_t hardware3d = 0;
    uint32_t eax = 0;
    // Millibels, 0 being full volume. The channel's fade is kept apart from it and added on use,
    // so fading a channel leaves the user's setting untouched.
    int32_t level[SND_CHANNELS] = {};
    SndFade fade[SND_CHANNELS];
    Vec3 listenerPos{0, 0, 0};
    Vec3 listenerFacing{0, 1, 0};
    // Set by each SndSetListener call, even one too small to move the stored listener, and cleared
    // once the device has been given the listener.
    uint32_t listenerSet = 0;
    uint32_t dirty3d = 0;
    uint32_t lastListenerUpdate = 0;
    float maxDistance2 = 0;
    uint32_t now = 0;
    uint32_t frameDelta = 0;
    uint32_t lastUpdate = 0;
    // While false, the next SndUpdate takes its own time as the previous one, so the first frame
    // after a shutdown has a delta of 0 instead of the whole time sound was off.
    bool updated = false;
    uint32_t lastFadeStep = 0;
    // 1 with voices to spare, sinking towards 0 as they fill up; AdaptVoiceLoad moves it and
    // SndCategoriesUpdate scales the category limits by it.
    float voiceLoad = 1.0f;
    uint32_t seed = 0;
    uint32_t cacheLimit = 0;
    Hash values;
    MemPool valuePool;
    Hash callbacks;
    bool tablesReady = false;
};

SndState g_snd;

// Runs on first use because values may be set while sound is off, and SndShutdown frees both
// tables. SndStartup itself sets a value before there is a device.
void EnsureTables()
{
    if (g_snd.tablesReady) return;
    HashInit(&g_snd.values, offsetof(KeyValue, link), 8);
    HashInit(&g_snd.callbacks, offsetof(CallbackEntry, link), 8);
    g_snd.tablesReady = true;
}

KeyValue* FindValue(uint32_t key)
{
    EnsureTables();
    // Entries found under one hash may still have different keys, so the full key is compared
    // before one is accepted.
    for (void* e = HashFindFirst(&g_snd.values, HashKey32(key)); e; e = HashFindNext(&g_snd.values, e)) {
        auto* kv = static_cast<KeyValue*>(e);
        if (kv->key == key) return kv;
    }
    return nullptr;
}

CallbackEntry* FindCallback(uint32_t key)
{
    EnsureTables();
    for (void* e = HashFindFirst(&g_snd.callbacks, HashKey32(key)); e; e = HashFindNext(&g_snd.callbacks, e)) {
        auto* cb = static_cast<CallbackEntry*>(e);
        if (cb->key == key) return cb;
    }
    return nullptr;
}

void FreeTables()
{
    if (!g_snd.tablesReady) return;
    // Entries are unlinked and freed one at a time before the tables are destroyed, since the
    // tables do not own them.
    while (void* e = HashFirst(&g_snd.callbacks)) {
        HashRemove(&g_snd.callbacks, e);
        delete static_cast<CallbackEntry*>(e);
    }
    while (void* e = HashFirst(&g_snd.values)) {
        HashRemove(&g_snd.values, e);
        MemPoolFree(&g_snd.valuePool, e);
    }
    HashDestroy(&g_snd.values);
    HashDestroy(&g_snd.callbacks);
    MemPoolDestroy(&g_snd.valuePool);
    // Destroyed and built again in place, so the next EnsureTables initialises a fresh table and
    // not the remains of the old one.
    g_snd.values.~Hash();
    new (&g_snd.values) Hash();
    g_snd.callbacks.~Hash();
    new (&g_snd.callbacks) Hash();
    g_snd.tablesReady = false;
}

ISndDevice* Device() { return g_sndDevice.load(); }

// The device of choice 3; tests put a recording device in its place.
ISndDevice* g_muteChoice = &g_muteDevice;

// The level indexes kQuality unchecked, so it must already be 0 to 4; SndSetQuality does the
// clamping.
void SetQualityRow(int32_t level)
{
    g_snd.quality = level;
    g_snd.row = kQuality[level];
    g_sndChunksPerStep.store(g_snd.row.chunksPerStep);
}

// At quality 2, software 3-D gives 44 voices, mode 1 gives 28, and mode 0 on a device with 32 3-D
// channels gives min(32, 44) = 32. It depends on quality, mode and device, so those must be
// settled before the call.
void RecomputeMaxVoices()
{
    const uint32_t perLevel = kMaxVoicesPerLevel[g_snd.quality];
    if (g_snd.mode3d == 2)
        g_snd.maxVoices = perLevel;
    else if (g_snd.mode3d == 1)
        g_snd.maxVoices = 28;
    else
        g_snd.maxVoices = std::min(Device()->Get3dChannels(), perLevel);
}

void ReapplyChannel(uint32_t channel)
{
    SndMusicReapply(channel);
    SndObjectsReapplyChannel(channel);
}

void StepFade(SndFade* fade)
{
    // Interpolates in linear level, then converts: a fade from 0 to 1 over 1000..3000 stands at
    // 0.25 at time 1500, which is -1204 mB. At exactly the end time the fade is still active and
    // the next step closes it. A fade of zero length fails the second test and goes straight to
    // its target.
    if (g_snd.now <= fade->end && fade->start < fade->end) {
        float v = fade->from + float(g_snd.now - fade->start) / float(fade->end - fade->start) * (fade->to - fade->from);
        fade->current = SndLinearToMb(std::clamp(v, 0.0f, 1.0f));
    } else {
        fade->current = SndLinearToMb(fade->to);
        fade->active = 0;
    }
}

void StartFade(SndFade* fade, uint32_t timeMs, float target)
{
    fade->start = g_snd.now;
    fade->end = g_snd.now + timeMs;
    // Starts from the level reached so far, so a fade that interrupts another carries on without a
    // jump. The current value itself does not change until the next StepFade.
    fade->from = SndMbToLinear(fade->current);
    fade->to = target;
    fade->active = 1;
}

void StartListenerAndDistance()
{
    // Goes through the public setter so that the squared maximum distance and the new device's own
    // model are set together.
    SndSetDistanceModel(1.0f, 0.3f, 100.0f, 1080.0f);
    const Vec3 origin{0, 0, 0};
    const Vec3 facing{0, 1, 0};
    // The squared distance from here to the origin overflows to infinity, which passes any
    // movement threshold. Without this, a listener already close to the origin and facing the same
    // way would keep its old position.
    g_snd.listenerPos = Vec3{1e30f, 0, 0};   // force the store
    SndSetListener(&origin, &facing);
    g_snd.dirty3d = 1;
}

void SetCacheLimit()
{
    MemStatus status{};
    MemStatusGet(&status);
    // SndCacheLimitFor takes its argument in MiB and answers in bytes.
    g_snd.cacheLimit = SndCacheLimitFor(status.totalPhys);
}

// Handle objects come from one block pool; it lives as long as the program,
// since the game may hold handles past SndShutdown.
MemPool g_handlePool;

// The handle object: cleared when its sound object dies.
class CSoundHandle final : public CRefCounted {
public:
    static void* operator new(size_t size)
    {
        // The pool hands out blocks of this one size; the class is final, so no larger object can
        // ask for one.
        ED_ASSERT(size == sizeof(CSoundHandle));
        return MemPoolAlloc(&g_handlePool, sizeof(CSoundHandle), __FILE__);
    }
    static void operator delete(void* block) { MemPoolFree(&g_handlePool, block); }

    CSoundImp* sound = nullptr;
    ~CSoundHandle() override
    {
        // A sound object that is still alive holds the address of this object's sound field, so it
        // must be told before the block returns to the pool.
        if (sound) SndObjectHandleClosed(sound);
    }
};

// The handle itself must be valid, but its sound may have ended, so callers test the sound field
// before using it.
CSoundHandle* Resolve(HSound sound)
{
    CSoundHandle* h = HandleGetAs<CSoundHandle>(sound, SND_HANDLE_KEY);
    ED_ASSERT(h);
    return h;
}

} // namespace

HSound SndStart(const char16_t* reference, SndPlayParams* params)
{
    ED_ASSERT(reference && params);
    HSound handle = nullptr;
    CSoundHandle* object = nullptr;
    uint32_t& flags = params->flags;
    // With no handle nobody can refer to the sound later, so it is marked detached. The flags
    // changed are those of the caller's own record.
    if (flags & SND_PLAY_NO_HANDLE) {
        flags |= SND_PLAY_DETACHED;
    } else {
        // Made before the test for sound being off, so the caller still gets a valid handle; its
        // sound stays null and SndIsPlaying answers false.
        object = new CSoundHandle();
        handle = HandleCreate(object, u"HSound", SND_HANDLE_KEY, nullptr, nullptr);
    }
    if (SndIsOff()) return handle;
    // A zero range means none was given. SndPlay3d sets the range flag for every call, so this is
    // where it is taken back.
    if (params->range == 0) flags &= ~SND_PLAY_RANGE;
    // Panning and 3-D placement exclude each other; when both are asked for, panning wins.
    if ((flags & SND_PLAY_PANNED) && (flags & SND_PLAY_3D)) flags &= ~SND_PLAY_3D;
    CSoundImp* sound = SndObjectStart(reference, params);
    if (object && sound) {
        object->sound = sound;
        // The sound object gets the address of the handle's field, so it can null the field when
        // it dies. Both directions must be linked together.
        SndObjectSetHandle(sound, &object->sound);
    }
    return handle;
}

namespace {

HSound StartSimple(const char16_t* reference, uint32_t flags, const Vec3* position, float range)
{
    SndPlayParams params;
    params.flags = flags;
    params.range = range;
    if (position) params.position = *position;
    return SndStart(reference, &params);
}

void AdaptVoiceLoad()
{
    // With no voices allowed the load counts as full, which also avoids a division by zero.
    float load = g_snd.maxVoices ? float(SndObjectsPlayingSamples()) / float(g_snd.maxVoices) : 1.0f;
    load = std::clamp(load, 0.0f, 1.0f);
    const float target = 1.0f - load;
    const float seconds = float(g_snd.frameDelta) * 0.001f;
    float& f = g_snd.voiceLoad;
    // The factor falls by at most 0.5 a second and recovers by at most 0.03, and differences
    // within 0.1 are left alone. With 33 of 44 voices busy the target is 0.25; from 1.0, a 100 ms
    // frame takes off 0.1 * 0.5 and leaves 0.95.
    if (target > f + 0.1f)
        f += seconds * std::min(target - f, 0.03f);
    else if (target < f - 0.1f)
        f -= seconds * std::min(f - target, 0.5f);
    f = std::clamp(f, 0.0f, 1.0f);
}

} // namespace

// Conversions and shared state used by the other sound files.
int32_t SndLinearToMb(float v)
{
    ED_ASSERT(v >= 0.0f && v <= 1.0f);
    // Keeps zero away from the logarithm. The curve has reached -4000 mB at 0.01, so anything
    // quieter drops straight to -10000.
    if (v < 0.01f) return -10000;
    // The cast cuts towards zero: 0.8 gives -193.8, stored as -193.
    const int32_t mb = static_cast<int32_t>(2000.0 * std::log10(double(v)));
    ED_ASSERT(mb <= 0);
    return mb;
}

// The factor is 1/2000, the inverse of SndLinearToMb: -2000 gives 0.1. Silence at -10000 comes
// back as 0.00001, not as 0.
float SndMbToLinear(int32_t mb) { return float(std::pow(10.0, double(mb) * 0.0005)); }

uint32_t SndCacheLimitFor(uint32_t totalPhysMiB)
{
    // A machine with 256 MiB gets a 16 MiB cache, one with 384 MiB gets 32 MiB, and from 400 MiB
    // on it is 64 MiB.
    if (totalPhysMiB < 272) return 16u << 20;
    if (totalPhysMiB < 400) return 32u << 20;
    return 64u << 20;
}

uint32_t SndNow() { return g_snd.now; }
void* SndWindow() { return g_snd.window; }
uint32_t SndFrameDelta() { return g_snd.frameDelta; }
uint32_t SndMode3d() { return g_snd.mode3d; }
int32_t SndQuality() { return g_snd.quality; }
uint32_t SndMaxVoices() { return g_snd.maxVoices; }
uint32_t SndDecodesAllowed() { return g_snd.row.decodesInFlight; }
uint32_t SndFadeStepMs() { return g_snd.row.fadeStepMs; }
float SndMoveThreshold2() { return g_snd.row.moveThreshold2; }
uint32_t SndCacheLimit() { return g_snd.cacheLimit; }
float SndMaxDistance2() { return g_snd.maxDistance2; }
float SndVoiceLoadFactor() { return g_snd.voiceLoad; }
void SndTestSetVoiceLoad(float factor) { g_snd.voiceLoad = factor; }
void SndFadeRecordStart(SndFade* fade, uint32_t timeMs, float target) { StartFade(fade, timeMs, target); }
void SndFadeRecordStep(SndFade* fade) { StepFade(fade); }
uint32_t SndSeed() { return g_snd.seed; }
const Vec3* SndListenerPosition() { return &g_snd.listenerPos; }
void SndMark3dDirty() { g_snd.dirty3d = 1; }

int32_t SndChannelVolumeFor(uint32_t channel, int32_t own, int32_t offset, int32_t category)
{
    ED_ASSERT(channel < SND_CHANNELS);
    if (!g_snd.appActive && !g_snd.playInBackground) return -10000;
    // Adding millibels multiplies the linear gains: a level of -193, a fade at -1204 and an own
    // volume of -600 give -1997. A positive sum is cut to 0, so offsets cannot raise a sound above
    // full volume.
    const int32_t v = g_snd.level[channel] + g_snd.fade[channel].current + own + offset + category;
    return std::clamp(v, -10000, 0);
}

// Lifecycle and options.
void SndSetDeviceChoice(uint32_t choice)
{
    ED_ASSERT(choice <= SND_DEVICE_NONE);
    // Just recorded here; the choice is read by the next SndStartup or SndRestart.
    g_snd.deviceChoice = choice;
}

void SndSetWindow(void* window) { g_snd.window = window; }

void SndSetStereoSpeakers(bool on)
{
    const uint32_t v = on ? 1 : 0;
    if (v == g_snd.stereoSpeakers) return;
    g_snd.stereoSpeakers = v;
    if (!SndIsOff()) SndRestart();
}

bool SndIsOff() { return Device() == &g_nullSndDevice; }

void SndStartup(uint32_t seed)
{
    // Read first because the channel fades started below are stamped with this time.
    g_snd.now = TimeGetMs();
    SndSetValue(SND_VALUE_STARTUP, 0);
    // Without a given seed the clock is scrambled, and the low bit is set so that the result
    // cannot be 0.
    g_snd.seed = seed ? seed : (TimeGetMsRaw() * 2654435761u) | 1u;
    SndScriptSeed(g_snd.seed);
    SetCacheLimit();
    // Start and end are equal, so the first fade step brings each channel's fade to full and ends
    // it.
    for (SndFade& f : g_snd.fade) StartFade(&f, 0, 1.0f);

    ISndDevice* device = nullptr;
    switch (g_snd.deviceChoice) {
    case SND_DEVICE_AUTO: device = g_snd.mode3d == 2 ? static_cast<ISndDevice*>(&g_fmodDevice) : &g_dsDevice; break;
    case SND_DEVICE_FMOD: device = &g_fmodDevice; break;
    case SND_DEVICE_DSOUND: device = &g_dsDevice; break;
    case SND_DEVICE_MUTE: device = g_muteChoice; break;
    // With no device chosen the null device stays in place and sound remains off.
    default: return;
    }
    // Published before Init, so that SndShutdown finds this device and closes it if Init or the
    // decode thread fails.
    g_sndDevice.store(device);
    device->SetStereoSpeakers(int32_t(g_snd.stereoSpeakers));
    if (!device->Init()) {
        LogMsg(LOG_LEVEL_ERROR, "Sound failed to init");
        SndShutdown();
        return;
    }
    if (!SndThreadStart()) {
        LogMsg(LOG_LEVEL_ERROR, "Sound decode thread failed to init");
        SndShutdown();
        return;
    }
    if (g_snd.hardware3d) {
        // The channel count is known after Init, so the choice between hardware copies (more than
        // 27 2-D channels) and hardware 3-D is made here, ahead of RecomputeMaxVoices, which
        // depends on it.
        g_snd.mode3d = device->Get2dChannels() > 27 ? 0 : 1;
    } else {
        g_snd.mode3d = 2;
        SndSetEaxEnabled(false);
    }
    RecomputeMaxVoices();
    StartListenerAndDistance();
    OsSetSoundDeviceInfo(device->GetDeviceName(), device->GetVendorName(), device->Get2dChannels(),
                         device->Get3dChannels(), device->GetEaxLevel());
    SndSetValue(SND_VALUE_MUSIC_A, 0);
    SndSetValue(SND_VALUE_MUSIC, 0);
    SndSetValue(SND_VALUE_MUSIC_B, 0);
}

void SndRestart()
{
    ISndDevice* device = Device();
    // Everything that uses the old device goes before it does: sounds and music first, then the
    // decode thread, then the cache's device data, then the device. Scripts are reset, not
    // destroyed, so they run again on the new device.
    SndObjectsResetScripts();
    SndObjectsDeleteAll();
    SndMusicDeleteAll();
    device->ClearLost();
    SndThreadStop();
    SndCacheDropDeviceData();
    device->Shutdown();
    device = (g_snd.deviceChoice == SND_DEVICE_DSOUND || g_snd.mode3d != 2) ? static_cast<ISndDevice*>(&g_dsDevice)
                                                                            : &g_fmodDevice;
    if (g_snd.deviceChoice == SND_DEVICE_MUTE) device = g_muteChoice;
    g_sndDevice.store(device);
    if (!device->Init()) {
        LogMsg(LOG_LEVEL_ERROR, "Sound failed to re-initialize");
        SndShutdown();
        return;
    }
    if (!SndThreadStart()) {
        LogMsg(LOG_LEVEL_ERROR, "Sound decode thread failed to re-initialize");
        SndShutdown();
        return;
    }
    RecomputeMaxVoices();
    StartListenerAndDistance();
}

void SndShutdown()
{
    ISndDevice* device = Device();
    // Callbacks and values do not outlive a shutdown; whoever needs them must register or set them
    // again.
    FreeTables();
    SndMusicDeleteAll();
    SndObjectsDeleteScripts();
    SndObjectsDeleteAll();
    device->ClearLost();
    SndThreadStop();
    SndCacheFree();
    ED_ASSERT(SndObjectsActiveCount() == 0);
    device->Shutdown();
    SndCategoriesFree();
    SndReverbFree();
    // Swapped in last, so that the clean-up above still reaches the device that owns the voices.
    // From here on SndIsOff answers true.
    g_sndDevice.store(&g_nullSndDevice);
    g_snd.updated = false;
}

void SndUpdate()
{
    g_snd.now = TimeGetMs();
    if (!g_snd.updated) {
        g_snd.lastUpdate = g_snd.now;
        g_snd.lastFadeStep = g_snd.now;
        g_snd.updated = true;
    }
    // A stall is cut short: after 1500 ms without an update, envelopes and mute-device cursors
    // move on by 200 ms, not by the whole gap.
    g_snd.frameDelta = std::min<uint32_t>(g_snd.now - g_snd.lastUpdate, 200);
    g_sndFrameDeltaMs.store(g_snd.frameDelta);
    SndThreadCollect();
    SndObjectsCollect();
    SndCacheAdvance();
    SndScriptRunDue();
    const uint32_t sinceListener = g_snd.now - g_snd.lastListenerUpdate;
    // In software 3-D the listener falls due at the row's interval. Below quality 2 a mark set by
    // anyone else is dropped until then; from quality 2 up such a mark stands and takes effect in
    // this frame.
    if (g_snd.mode3d == 2) {
        if (sinceListener >= g_snd.row.listenerSoftwareMs)
            g_snd.dirty3d = 1;
        else if (g_snd.quality < 2)
            g_snd.dirty3d = 0;
    } else if (sinceListener >= g_snd.row.listenerOtherMs) {
        g_snd.dirty3d = 1;
    }
    ISndDevice* device = Device();
    // The FMOD device gets the listener in every update, whatever the marks say. Other devices
    // need both a pending mark and a SndSetListener call since the last time.
    if (device == &g_fmodDevice || (g_snd.dirty3d && g_snd.listenerSet)) {
        device->UpdateListener(&g_snd.listenerPos, &g_snd.listenerFacing);
        SndReverbBlend();
        SndObjectsCull();
        g_snd.dirty3d = 0;
        g_snd.listenerSet = 0;
        g_snd.lastListenerUpdate = g_snd.now;
    }
    SndObjectsAdvanceEnvelopes();
    SndReverbFrame();
    SndObjectsUpdateEnvironment();
    SndMusicUpdate();
    // Fades move in steps, every 40 ms at quality 2, because each step re-applies the volume of
    // all the channel's sounds. A step works from the clock, so a late one loses no progress.
    if (g_snd.now - g_snd.lastFadeStep >= g_snd.row.fadeStepMs) {
        g_snd.lastFadeStep = g_snd.now;
        for (uint32_t c = 0; c < SND_CHANNELS; ++c) {
            if (!g_snd.fade[c].active) continue;
            StepFade(&g_snd.fade[c]);
            ReapplyChannel(c);
        }
    }
    SndCacheEvict();
    AdaptVoiceLoad();
    SndCategoriesUpdate();
    device->Update();
    // Tested after the device's own update, so a loss found there shuts sound down within the same
    // frame.
    if (device->IsLost()) {
        LogMsg(LOG_LEVEL_ERROR, "A serious sound error occurred, turning off sound.");
        SndShutdown();
    }
    g_snd.lastUpdate = g_snd.now;
}

void SndSetAppActive(bool active)
{
    g_snd.appActive = active ? 1 : 0;
    // The inactive state acts through SndChannelVolumeFor, so the volumes have to be sent again to
    // be muted or restored at once. Music follows channel 3 and is done separately.
    SndObjectsReapplyAll();
    SndMusicReapply(3);
}

void SndSetQuality(int32_t level)
{
    if (level == g_snd.quality) return;
    // Out-of-range levels go to the nearest row: -5 becomes 0 and 7 becomes 4.
    SetQualityRow(level <= 0 ? 0 : level > 3 ? 4 : level);
    RecomputeMaxVoices();
}

int32_t SndGetQuality() { return g_snd.quality; }

void SndSetHardware3d(bool on)
{
    const uint32_t v = on ? 1 : 0;
    const bool changed = v != g_snd.hardware3d;
    g_snd.hardware3d = v;
    if (on)
        g_snd.mode3d = Device()->Get2dChannels() > 27 ? 0 : 1;
    else
        g_snd.mode3d = 2;
    if (changed && !SndIsOff()) SndRestart();
}

bool SndGetHardware3d() { return g_snd.hardware3d != 0; }

void SndSetEaxEnabled(bool on)
{
    g_snd.eax = on ? 1 : 0;
    // Switching off sends the neutral reverb at once; switching on only records the setting.
    if (!on) SndReverbNeutral();
}

bool SndGetEaxEnabled() { return g_snd.eax != 0; }
void SndSetPlayInBackground(bool on) { g_snd.playInBackground = on ? 1 : 0; }
bool SndGetPlayInBackground() { return g_snd.playInBackground != 0; }
bool SndHasManyHardwareVoices() { return Device()->Get3dChannels() > 15; }
bool SndHasEax() { return Device()->GetEaxLevel() != 0; }

void SndResetOptions()
{
    g_snd.playInBackground = 0;
    SndSetQuality(2);
    SndSetHardware3d(false);
    SndSetEaxEnabled(false);
    SndSetStereoSpeakers(false);
    // Each channel ends at -193 mB, the stored form of 0.8.
    for (uint32_t c = 0; c < SND_CHANNELS; ++c) SndSetLevel(c, 0.8f);
}

void SndSetDistanceModel(float rolloff, float minFactor, float maxFactor, float distanceScale)
{
    ED_ASSERT(rolloff >= 0.0f && rolloff <= 10.0f);
    const float maxDistance = maxFactor * distanceScale;
    // Kept squared so it can be compared with squared distances without a root. The start values
    // give 100 * 1080 = 108000 units.
    g_snd.maxDistance2 = maxDistance * maxDistance;
    g_snd.dirty3d = 1;
    Device()->Set3dParams(rolloff, minFactor, maxFactor, distanceScale);
}

uint32_t SndGetStat(uint32_t kind)
{
    switch (kind) {
    case 0: return SndObjectsPlayingSamples();
    case 1: return SndObjectsPlayingStreams();
    case 2: return SndScriptsScheduledCount();
    // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // number.
    case 4: return uint32_t(std::max(0, g_sndDecodesInFlight.load()));
    default: return 0;
    }
}

uint32_t SndHasMusicPlugin() { return ArtistryGetState(); }

// Volume channels.
void SndSetLevel(uint32_t channel, float level)
{
    ED_ASSERT(channel < SND_CHANNELS);
    const int32_t mb = SndLinearToMb(std::clamp(level, 0.0f, 1.0f));
    // Compared after rounding to millibels, so a change too small to alter the stored value sends
    // nothing to the sounds.
    if (mb == g_snd.level[channel]) return;
    g_snd.level[channel] = mb;
    ReapplyChannel(channel);
}

float SndGetLevel(uint32_t channel)
{
    ED_ASSERT(channel < SND_CHANNELS);
    // Converted back from whole millibels, so it can differ slightly from what was set: 0.8
    // returns as about 0.801.
    return std::clamp(SndMbToLinear(g_snd.level[channel]), 0.0f, 1.0f);
}

void SndFadeLevel(uint32_t channel, uint32_t timeMs, float target)
{
    ED_ASSERT(channel < SND_CHANNELS);
    ED_ASSERT(target >= 0.0f && target <= 1.0f);
    StartFade(&g_snd.fade[channel], timeMs, target);
}

int32_t SndGetChannelVolume(uint32_t channel)
{
    ED_ASSERT(channel < SND_CHANNELS);
    // Not clamped: a silent level under a finished fade to silence gives -20000.
    return g_snd.level[channel] + g_snd.fade[channel].current;
}

// Sounds.
HSound SndPlay(const char16_t* reference, uint32_t flags)
{
    // Refuses flags the sound object manages itself, such as the volume offset, pitch, started and
    // stream bits.
    ED_ASSERT(!(flags & 0xF0001F80u));
    // A looping sound without a handle could not be stopped individually.
    ED_ASSERT(!((flags & SND_PLAY_NO_HANDLE) && (flags & SND_PLAY_LOOP)));
    return StartSimple(reference, flags, nullptr, 0.0f);
}

HSound SndPlay3d(const char16_t* reference, uint32_t flags, const Vec3* position, float range)
{
    ED_ASSERT(!(flags & 0xF0000380u));
    ED_ASSERT(!((flags & SND_PLAY_NO_HANDLE) && (flags & SND_PLAY_LOOP)));
    return StartSimple(reference, flags | SND_PLAY_3D | SND_PLAY_RANGE, position, range);
}

// True while the sound object lives, whether or not it holds a device voice at the moment.
bool SndIsPlaying(HSound sound) { return Resolve(sound)->sound != nullptr; }

bool SndSetPosition(HSound sound, const Vec3* position)
{
    CSoundHandle* h = Resolve(sound);
    if (!h->sound) return false;
    SndObjectSetPosition(h->sound, position);
    return true;
}

void SndSetVolume(HSound sound, float volume)
{
    ED_ASSERT(volume >= 0.0f && volume <= 1.0f);
    CSoundHandle* h = Resolve(sound);
    if (h->sound) SndObjectSetVolume(h->sound, volume);
}

void SndStop(HSound sound, uint32_t fadeMs)
{
    CSoundHandle* h = Resolve(sound);
    if (h->sound) SndObjectStop(h->sound, fadeMs);
}

void SndDetach(HSound sound)
{
    CSoundHandle* h = Resolve(sound);
    if (!h->sound) return;
    // Both links are cut: the sound plays on by itself, and closing the handle later no longer
    // reaches it.
    SndObjectSetHandle(h->sound, nullptr);
    h->sound = nullptr;
}

void SndSetScriptValue(HSound sound, uint32_t key, uint32_t value)
{
    CSoundHandle* h = Resolve(sound);
    if (h->sound) SndObjectSetScriptValue(h->sound, key, value);
}

void SndTestPostPreset(HSound sound, int32_t index)
{
    CSoundHandle* h = Resolve(sound);
    if (h->sound) SndObjectPostPreset(h->sound, index);
}

HSndScriptContext SndTestScriptOf(HSound sound)
{
    CSoundHandle* h = Resolve(sound);
    return h->sound ? SndObjectScript(h->sound) : nullptr;
}

bool SndTestHasVoice(HSound sound)
{
    CSoundHandle* h = Resolve(sound);
    return h->sound && SndObjectHasVoice(h->sound);
}

int32_t SndTestGetOwnVolume(HSound sound)
{
    CSoundHandle* h = Resolve(sound);
    return h->sound ? SndObjectOwnVolume(h->sound) : INT32_MIN;
}

bool SndTestGetPosition(HSound sound, Vec3* position)
{
    CSoundHandle* h = Resolve(sound);
    if (!h->sound)
        return false;
    *position = SndObjectPosition(h->sound);
    return true;
}

float SndGetSoundLevel(HSound sound)
{
    CSoundHandle* h = Resolve(sound);
    return h->sound ? SndObjectGetLevel(h->sound) : 0.0f;
}

void SndStopAll(uint32_t fadeMs)
{
    // The voices get their fade first, because the sound objects that own them are deleted right
    // below.
    SndObjectsFadeOutVoices(fadeMs);
    SndMusicStopAll();
    SndMusicDeleteAll();
    SndObjectsDeleteAll();
}

// Values and callbacks.
void SndSetValue(uint32_t key, uint32_t value)
{
    KeyValue* kv = FindValue(key);
    if (!kv) {
        kv = static_cast<KeyValue*>(MemPoolAlloc(&g_snd.valuePool, sizeof(KeyValue), __FILE_NAME__));
        kv->key = key;
        HashEntryInit(&g_snd.values, kv);
        HashAdd(&g_snd.values, kv, HashKey32(key));
    }
    kv->value = value;
    // These two values are also words of the music context, passed on at every set, even when the
    // value is unchanged.
    if (key == SND_VALUE_MUSIC_A) SndMusicSetContextWord(1, value);
    if (key == SND_VALUE_MUSIC_B) SndMusicSetContextWord(2, value);
}

uint32_t SndGetValue(uint32_t key)
{
    const KeyValue* kv = FindValue(key);
    // A key never set reads the same as one set to 0.
    return kv ? kv->value : 0;
}

uint32_t SndGetMusicValue() { return SndGetValue(SND_VALUE_MUSIC_A); }

void SndSetMusicParams(uint32_t valueA, uint32_t value)
{
    SndSetValue(SND_VALUE_MUSIC_A, valueA);
    SndSetValue(SND_VALUE_MUSIC, value);
}

void SndSetMusicMapValue(uint32_t value) { SndSetValue(SND_VALUE_MUSIC_B, value); }

void SndSetListener(const Vec3* position, const Vec3* facing)
{
    g_snd.listenerSet = 1;
    // Measured from the stored position, not from the previous call, so slow movement adds up. At
    // quality 2 (threshold 576), a total of 20 units gives 400 and is within the limit, while 30
    // gives 900 and is stored.
    const float dx = position->x - g_snd.listenerPos.x;
    const float dy = position->y - g_snd.listenerPos.y;
    const float dz = position->z - g_snd.listenerPos.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    const float dot = facing->x * g_snd.listenerFacing.x + facing->y * g_snd.listenerFacing.y +
                      facing->z * g_snd.listenerFacing.z;
    if (d2 <= g_snd.row.moveThreshold2 && std::fabs(dot) >= g_snd.row.turnThreshold) return;
    g_snd.listenerPos = *position;
    g_snd.listenerFacing = *facing;
}

void SndRegisterCallback(SndCallbackProc proc, uint32_t key, uint32_t user)
{
    ED_ASSERT(proc);
    EnsureTables();
    // No search for an earlier entry with this key: a second registration adds a second entry,
    // while SndInvokeCallback and SndUnregisterCallback each act on one entry per call.
    auto* cb = new CallbackEntry{};
    cb->key = key;
    cb->proc = proc;
    cb->user = user;
    HashEntryInit(&g_snd.callbacks, cb);
    HashAdd(&g_snd.callbacks, cb, HashKey32(key));
}

void SndUnregisterCallback(uint32_t key)
{
    CallbackEntry* cb = FindCallback(key);
    if (!cb) return;
    HashRemove(&g_snd.callbacks, cb);
    delete cb;
}

void SndInvokeCallback(uint32_t key)
{
    const CallbackEntry* cb = FindCallback(key);
    if (cb) cb->proc(cb->user);
}

// Test access to the state record.
void SndTestGetListener(Vec3* position, Vec3* facing)
{
    *position = g_snd.listenerPos;
    *facing = g_snd.listenerFacing;
}
uint32_t SndTestGetFrameDelta() { return g_snd.frameDelta; }
int32_t SndTestGetStoredLevel(uint32_t channel) { return g_snd.level[channel]; }
float SndTestGetTurnThreshold() { return g_snd.row.turnThreshold; }
uint32_t SndTestGetMode3d() { return g_snd.mode3d; }
void SndTestSetMode3d(uint32_t mode) { g_snd.mode3d = mode; }
void SndTestSetCacheLimit(uint32_t bytes) { g_snd.cacheLimit = bytes; }
// Affects the next start or restart with the mute choice; a device already running is not
// replaced.
void SndTestUseMuteDevice(ISndDevice* device) { g_muteChoice = device ? device : &g_muteDevice; }
void SndTestReset()
{
    if (!SndIsOff()) SndShutdown();
    // Needed even when sound was off, since values and callbacks can exist without a device. It
    // must come before the record is rebuilt, or their entries would be lost.
    FreeTables();
    SndCategoriesFree();
    SndReverbFree();
    g_snd.~SndState();
    new (&g_snd) SndState();
    // Lives outside the record, so rebuilding that does not bring it back to the default row's
    // figure.
    g_sndChunksPerStep.store(8);
}
