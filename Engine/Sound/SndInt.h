// SndInt: what the sound system's files share. The values the decode thread
// and the devices read live in the state record's file (SndMain.cpp).
#pragma once

#include <atomic>
#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Engine/Sound/Snd.h"

class ISndDevice;
class CSoundImp;

// The current output device; NullSndDevice while sound is off.
extern std::atomic<ISndDevice*> g_sndDevice;
// MP3 chunks a sample decode task decodes in one step: the fifth word of the
// quality row (4, 6, 8, 10, 12 for levels 0-4; 8 at the default level 2).
extern std::atomic<uint32_t> g_sndChunksPerStep;
// Sample decode tasks in flight, for the sound cache's load gate.
extern std::atomic<int32_t> g_sndDecodesInFlight;
// Time since the previous sound update in ms (at most 200); the mute device
// moves its play cursors by it.
extern std::atomic<uint32_t> g_sndFrameDeltaMs;

// Play flags of the sound object beyond the public ones of Snd.h.
enum : uint32_t {
    SND_PLAY_OFFSET = 0x80,            // volume offset given
    SND_PLAY_PITCH = 0x200,
    SND_PLAY_TIMED = 0x4000,           // ends after its duration
    SND_PLAY_LEVEL_METER = 0x10000,
    SND_PLAY_CATEGORY = 0x40000,       // category key given
    SND_PLAY_ENV_VOLUME = 0x80000,
    SND_PLAY_ENV_PITCH = 0x100000,
    SND_PLAY_ENV_PAN = 0x200000,
    SND_PLAY_STARTED = 0x20000000,     // has had a voice, counted by its category
    SND_PLAY_STREAM = 0x40000000,      // fed from its own decode stream
};
constexpr uint32_t SND_PLAY_ENVELOPES = SND_PLAY_ENV_VOLUME | SND_PLAY_ENV_PITCH | SND_PLAY_ENV_PAN;

// A point of an envelope: millibels (volume), a ratio (pitch) or -1..1
// (pan), at a time in ms from the envelope's start. Millibels are held as a
// float; every value in [-10000, 0] is exact.
struct SndEnvelopePoint {
    float value;
    uint32_t time;
};

// Points in ascending time order, the index of the point the evaluation
// stands on, and the time elapsed since the envelope started.
struct SndEnvelope {
    TArray<SndEnvelopePoint> points{32};
    uint32_t cursor = 0;
    uint32_t elapsed = 0;
};

// Advances the envelope by stepMs and gives its value: linear between the
// cursor's point and the next, the last point's value from its time on.
// Returns false once the last point is reached (the envelope has ended).
// The envelope has at least one point.
bool SndEnvelopeAdvance(SndEnvelope* envelope, uint32_t stepMs, float* value);

// A play request: the callers fill it (a zeroed record with only the flags
// set is the default); the sound object copies it.
struct SndPlayParams {
    uint32_t flags = 0;
    int32_t volumeOffset = 0;     // mB, only with SND_PLAY_OFFSET
    int32_t ownVolume = 0;        // mB
    int32_t effectiveVolume = 0;  // filled in by the sound object
    float pan = 0.0f;             // -1..1
    float pitch = 1.0f;           // 0.2..2
    float range = 0.0f;           // range factor of a 3-D sound (0: none)
    uint32_t duration = 0;        // ms of a timed sound
    Vec3 position{0, 0, 0};
    uint32_t categoryKey = 0;
    SndEnvelope volume;
    SndEnvelope pitchEnvelope;
    SndEnvelope panEnvelope;
};

// The common core of SndPlay, SndPlay3d and a script's play operation.
HSound SndStart(const char16_t* reference, SndPlayParams* params);

// A fade from one linear level to another between two times; current is in
// millibels.
struct SndFade {
    float from = 1.0f;
    float to = 1.0f;
    uint32_t start = 0;
    uint32_t end = 0;
    int32_t current = 0;
    uint32_t active = 0;
};

// Linear 0..1 to millibels (below 0.01 is -10000) and back.
int32_t SndLinearToMb(float linear);
float SndMbToLinear(int32_t mb);
// The cache limit in bytes for a machine with this much physical memory.
uint32_t SndCacheLimitFor(uint32_t totalPhysMiB);

// The state record, read by the other sound files.
uint32_t SndNow();
// The game window the shell handed over (null: none; the FMOD device needs one).
void* SndWindow();
uint32_t SndFrameDelta();
// The 3-D mode setting (0 hardware copies, 1 hardware 3-D, 2 software) and
// the quality level (0-4), as the devices read them.
uint32_t SndMode3d();
int32_t SndQuality();
uint32_t SndMaxVoices();
uint32_t SndDecodesAllowed();
uint32_t SndFadeStepMs();
// The quality row's movement threshold (squared game units).
float SndMoveThreshold2();
uint32_t SndCacheLimit();
float SndMaxDistance2();
float SndVoiceLoadFactor();
uint32_t SndSeed();
const Vec3* SndListenerPosition();
void SndMark3dDirty();
// A sound's volume on its channel in millibels, clamped to [-10000, 0];
// -10000 while the application is inactive and play in background is off.
int32_t SndChannelVolumeFor(uint32_t channel, int32_t own, int32_t offset, int32_t category);

// Sound objects (SndSound.cpp).
CSoundImp* SndObjectStart(const char16_t* reference, const SndPlayParams* params);
void SndObjectSetHandle(CSoundImp* sound, CSoundImp** link);
void SndObjectHandleClosed(CSoundImp* sound);
void SndObjectSetPosition(CSoundImp* sound, const Vec3* position);
void SndObjectSetVolume(CSoundImp* sound, float linear);
void SndObjectStop(CSoundImp* sound, uint32_t fadeMs);
void SndObjectSetScriptValue(CSoundImp* sound, uint32_t key, uint32_t value);
float SndObjectGetLevel(CSoundImp* sound);
void SndObjectsReapplyChannel(uint32_t channel);
void SndObjectsReapplyAll();

// Sound categories (SndCategory.cpp). A category gives its sounds a volume,
// a reverb send, a channel, a 3-D mode and a budget of sounds holding a
// voice; keys are packed from the category's name.
struct SndCategory {
    uint32_t key = 0;
    int32_t volume = 0;       // mB added to each sound's volume
    int32_t effects = 0;      // mB, reverb send of its voices
    uint32_t started = 0;     // sounds of the category holding a voice
    int32_t maximum = 0;
    int32_t limit = 0;        // sounds that may hold a voice now
    int32_t minimum = 0;
    uint32_t soundType = 0;   // channel given to requests without one
    uint32_t mode3d = 0;      // 0 none, 1 3-D, 2 3-D movable
    uint32_t solo = 0;
    uint32_t mute = 0;
    char name[8] = {};
};
uint32_t SndCategoryKey(const char16_t* name);
uint32_t SndDefaultCategoryKey();
uint32_t SndMusicCategoryKey();
// The category of the key, else the default category; both created when missing.
SndCategory* SndCategoryFind(uint32_t key);
// The category of the key, created when missing.
SndCategory* SndCategoryGet(uint32_t key);
// The volume (mB) of the category with this key (SndCategoryFind).
int32_t SndCategoryVolume(uint32_t key);
uint32_t SndCategoryCount();
// Recomputes every category's limit with the voice-load factor.
void SndCategoriesUpdate();
// Destroys every category; categories made later take the no-file defaults
// until a category file is loaded again.
void SndCategoriesFree();
void SndObjectsCollect();
void SndObjectsCull();
void SndObjectsAdvanceEnvelopes();
void SndObjectsFadeOutVoices(uint32_t fadeMs);
// Recomputes and sends the environment record of every voice of the playing queue.
void SndObjectsUpdateEnvironment();
void SndObjectsDeleteAll();
// Script sounds (the schedule queue): every script from its start again, or
// every script sound destroyed.
void SndObjectsResetScripts();
void SndObjectsDeleteScripts();
// Step 5 of the update: runs every script that is due.
void SndScriptRunDue();
uint32_t SndScriptsScheduledCount();
uint32_t SndObjectsActiveCount();
uint32_t SndObjectsPlayingSamples();
uint32_t SndObjectsPlayingStreams();

// The sound cache (SndCache.cpp).
void SndCacheAdvance();
void SndCacheEvict();
void SndCacheDropDeviceData();
void SndCacheFree();


// Reverb presets (SndReverb.cpp). The listener record: 23 words of 4 bytes
// (room, room HF, room LF, rolloff, decay time, decay HF and LF ratios,
// reflections, reflections delay, reflections pan x y z, echo time and
// depth, modulation time and depth, reverb, reverb delay, reverb pan x y z,
// diffusion, air absorption HF), each an i32 or an f32.
union SndReverbWord {
    int32_t i;
    float f;
};
struct SndReverbEnv {
    SndReverbWord words[23];
};
static_assert(sizeof(SndReverbEnv) == 92);
// The per-voice environment record sent with the device's SetSoundEax: 12
// words of 4 bytes; words 2 and 3 are the category's reverb send, word 8 the
// occlusion level (mB).
struct SndVoiceEnv {
    SndReverbWord words[12];
};
static_assert(sizeof(SndVoiceEnv) == 48);
// A sound object's environment: its record, the occlusion target (linear),
// when its line of sight is tested next and whether it ever was.
struct SndVoiceEnvState {
    SndVoiceEnv env;
    float target = 1.0f;
    uint32_t nextTest = 0;
    bool tested = false;
};
void SndEnvironmentDefaults(SndVoiceEnv* env);
// Recomputes the record of a sound that has a voice, at its position and
// with its category, and sends it to the voice.
void SndVoiceEnvironment(SndVoiceEnvState* state, const Vec3* position, const SndCategory* category, void* voice);
// Line-of-sight tests made in this frame (test access).
uint32_t SndReverbTestsThisFrame();
uint32_t SndReverbPresetCount();
const SndReverbEnv* SndReverbPreset(uint32_t index);
// The listener record last blended (or the neutral one).
const SndReverbEnv* SndReverbCurrent();
// The listener reverb from the first four sounds of the reverb list.
void SndReverbBlend();
// The default preset with no room, sent at once (EAX switched off).
void SndReverbNeutral();
// Fades the reverb level (0..1) over the time.
void SndReverbFade(float level, uint32_t timeMs);
// The reverb-level fade's current value (mB).
int32_t SndReverbLevel();
// Steps the reverb-level fade and starts a new frame of sight tests.
void SndReverbFrame();
// Moves the sound to the tail of the reverb list / takes it out.
void SndReverbJoin(CSoundImp* sound);
void SndReverbLeave(CSoundImp* sound);
void SndReverbFree();
// A fade record (the channels' kind) started or stepped at the update's time.
void SndFadeRecordStart(SndFade* fade, uint32_t timeMs, float target);
void SndFadeRecordStep(SndFade* fade);
// The preset index the sound's script posted (-1: none), and its own volume.
int32_t SndObjectPostedPreset(const CSoundImp* sound);
int32_t SndObjectOwnVolume(const CSoundImp* sound);
// A sound's position as it was started or last moved (test access).
Vec3 SndObjectPosition(const CSoundImp* sound);
// Records the preset index the sound's script posted and joins the reverb list.
void SndObjectPostPreset(CSoundImp* sound, int32_t index);

// Music (SndMusic.cpp): one step per sound update; a change of channel 3's
// level re-applies the music's volume; stop or delete every music; a word
// of the music context (0-5) the plug-in gets.
void SndMusicUpdate();
void SndMusicReapply(uint32_t channel);
void SndMusicStopAll();
void SndMusicDeleteAll();
void SndMusicSetContextWord(uint32_t index, uint32_t value);

// Test access to the state record.
void SndTestGetListener(Vec3* position, Vec3* facing);
uint32_t SndTestGetFrameDelta();
int32_t SndTestGetStoredLevel(uint32_t channel);
float SndTestGetTurnThreshold();
uint32_t SndTestGetMode3d();
void SndTestSetMode3d(uint32_t mode);
void SndTestSetCacheLimit(uint32_t bytes);
void SndTestSetVoiceLoad(float factor);
// Posts a preset index for the sound as its script would.
void SndTestPostPreset(HSound sound, int32_t index);
// The device choice 3 starts (null: the mute device).
void SndTestUseMuteDevice(ISndDevice* device);
// Shuts sound down if it is on and restores every start value.
void SndTestReset();

// Test access to the sound objects and the cache.
uint64_t SndCacheTotal();
uint32_t SndCacheEntryCount();
uint32_t SndObjectCount();
uint32_t SndCachePendingCount();
// Sound objects reading an envelope or a level meter (test access).
uint32_t SndObjectsEnvelopeCount();
// Whether the sound has a device voice (test access).
bool SndObjectHasVoice(const CSoundImp* sound);
bool SndTestHasVoice(HSound sound);
// The sound's own volume in mB (what SndSetVolume gave it), or INT32_MIN
// for a handle whose sound has ended (test access).
int32_t SndTestGetOwnVolume(HSound sound);
// The sound's position; false for a handle whose sound has ended (test
// access).
bool SndTestGetPosition(HSound sound, Vec3* position);
