// HostAudio: the sound output that the DirectSound- and FMOD-shaped stand-ins
// (HostFmod, and the DirectSound one) play through.
//
// Stands for the platform's mixer and sound card as those libraries use them:
// one output, sample data kept by the output (DirectSound's buffer memory,
// FMOD's sounds), voices that play the data (DirectSound's buffers and their
// duplicates, FMOD's channels), a 3-D listener, and deferred 3-D settings
// applied in one commit (DirectSound's CommitDeferredSettings, FMOD's
// System::update). Built on OpenAL Soft 1.19 (one device, one context).
//
// Where it differs from the platforms:
// - Laws. OpenAL has one gain per source and a stereo law of its own, so
//   neither platform's pan law can be set on a source. A 2-D voice is two
//   sources started together, one fully left and one fully right, each with
//   its side's gain (stereo data: one channel each); the callers give the
//   side gains, made by their platform's law (HostAudioDsGains,
//   HostAudioFmodGains). A 3-D voice is one source (a stereo one: two at the
//   same place); its distance gain is min / (min + R (clamp(d, min, max) - min))
//   and its lateral panning is OpenAL's. No Doppler.
// - Coordinates are the game's (left-handed, z down: right = top x front),
//   as on both platforms; the Host negates z for OpenAL.
// - Locks hand out the Host's own copy of the range (the data as it stands,
//   interleaved as the platforms keep it); the unlock copies what was written
//   into the data, also while voices play it.
// - Without a sound device (or after it is lost) the output renders into
//   nothing on the Host clock, so play cursors move and one-shots end as
//   they would with one.
//
// Invariants:
// - Every function may be called from any thread. One lock is held around
//   every OpenAL call and every render, never while a caller writes locked
//   memory. Reference counts are atomic.
// - Without a sound device the output renders, before each call's own work,
//   every frame up to the Host clock's now: frames(t) = (t - t0) x rate / 1000
//   (whole frames, t in ms since the open), in blocks on a fixed grid of
//   rate / 100 frames; a Host thread renders the whole blocks every 20 ms of
//   Host time. So a change made at Host time t is heard from frames(t) on,
//   and the bytes rendered under the manual clock depend only on the calls
//   and their times.
// - A voice's cursor is the mixer's read position in the data (bytes), never
//   ahead of what was mixed: coarse (a mixing period) with a sound device,
//   exact without one.
// - Data and voices outlive the output: after the last HostAudioClose they
//   are inert (calls fail or do nothing) until released.
#pragma once

#include <cstdint>

struct HostAudioData;    // 16-bit PCM sample data (reference-counted)
struct HostAudioVoice;   // one player of a data (reference-counted)

// ---- The output --------------------------------------------------------------------------

struct HostAudioOutputInfo {
    char name[128];        // the OpenAL device's name
    uint32_t rate;         // output frames per second
    uint32_t channels;     // output channels (2 unless the user's OpenAL configuration says otherwise)
    uint32_t sources;      // OpenAL sources available (each 2-D voice takes two)
    bool device;           // false: no sound device, output rendered into nothing on the Host clock
};

// Opens the output; counted, one HostAudioClose per successful open. The
// default OpenAL device in stereo, HRTF and limiter off, at least 1,024
// sources, one auxiliary send; without a device the silent output (one log
// line). False only when OpenAL gives no context at all.
bool HostAudioOpen();
// Drops one open. The last one stops every voice, makes the remaining data
// and voices inert and closes OpenAL's device.
void HostAudioClose();
// Fills `info` while the output is open; false when it is closed.
bool HostAudioGetOutputInfo(HostAudioOutputInfo* info);
// The name the next open's device has (OpenAL's default device), for driver
// lists made before the open. Any time; `size` includes the terminator.
void HostAudioDefaultOutputName(char* name, uint32_t size);
// Whether the sound device was lost (OpenAL reported it disconnected) since
// the output was opened. Output then goes on into nothing, voices keep their
// state and cursors. Sticky until the output is closed.
bool HostAudioOutputLost();

// ---- Sample data -------------------------------------------------------------------------

// New zero-filled data: 16-bit PCM, 1 or 2 channels, `rate` frames per
// second (1..1,000,000), `bytes` long (at least one frame; a partial last
// frame is kept in the size but never played). One reference. Null when the
// format is not one of these, memory or OpenAL runs out, or the output is
// closed (logged).
HostAudioData* HostAudioDataCreate(uint32_t channels, uint32_t rate, uint32_t bytes);
// Adds a reference; returns the new count.
uint32_t HostAudioDataAddRef(HostAudioData* data);
// Drops a reference; at 0 the data is freed (voices hold references of
// their own). Returns the new count.
uint32_t HostAudioDataRelease(HostAudioData* data);
// The data's size in bytes, channels and rate as created.
uint32_t HostAudioDataBytes(const HostAudioData* data);
uint32_t HostAudioDataChannels(const HostAudioData* data);
uint32_t HostAudioDataRate(const HostAudioData* data);
// Lock / Sound::lock: a writable copy of `bytes` bytes from `offset` (the
// data as it stands, channels interleaved): region 1 up to the end of the
// data, region 2 from its start when the range passes the end (else null and
// 0). `second` and `secondBytes` may be null when the range cannot wrap.
// False (nothing locked) for offset >= size, bytes 0 or above the size, a
// wrapping range without room for region 2, or inert data. Several locks may
// be outstanding; each ends with its own unlock.
bool HostAudioDataLock(HostAudioData* data, uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes,
                       void** second, uint32_t* secondBytes);
// Unlock / Sound::unlock: copies the first `firstBytes` and `secondBytes`
// bytes of the two regions (at most what was locked) into the data, at once
// audible to voices, and frees the copy. False when `first` is no
// outstanding lock of this data (nothing copied).
bool HostAudioDataUnlock(HostAudioData* data, void* first, uint32_t firstBytes, void* second, uint32_t secondBytes);
// Copies `bytes` bytes into the data at `offset` (clipped at the end); for
// creation with data. False for an offset past the end or inert data.
bool HostAudioDataWrite(HostAudioData* data, uint32_t offset, const void* source, uint32_t bytes);

// ---- Voices ------------------------------------------------------------------------------

// 3-D values of a voice (game units and coordinates).
struct HostAudio3dVoice {
    float position[3];
    float minDistance;     // > 0: full gain up to here
    float maxDistance;     // >= minDistance: no more attenuation beyond
};

// Which values of a 3-D record a set call gives (the others keep theirs).
enum : uint32_t {
    HOST_AUDIO_3D_POSITION = 0x1,
    HOST_AUDIO_3D_MIN_DISTANCE = 0x2,
    HOST_AUDIO_3D_MAX_DISTANCE = 0x4,
    HOST_AUDIO_3D_ALL = 0x7,
};

// The listener (game coordinates; front and top need not be unit length but
// must not be parallel).
struct HostAudioListener {
    float position[3];
    float front[3];
    float top[3];
    float rolloff;         // R of the distance law, >= 0, for every 3-D voice
};

// Which values of the listener record a set call gives.
enum : uint32_t {
    HOST_AUDIO_LISTENER_POSITION = 0x1,
    HOST_AUDIO_LISTENER_ORIENTATION = 0x2,   // front and top
    HOST_AUDIO_LISTENER_ROLLOFF = 0x4,
    HOST_AUDIO_LISTENER_ALL = 0x7,
};

// A new voice playing `data` (which gains a reference): stopped, cursor 0,
// not looping, rate = the data's rate, gains 1. A 3-D (`spatial`) voice
// starts at (0, 0, 0) with distances 1 and 1e9 and without mute. Null when
// OpenAL has no sources left or the output is closed (logged). One reference.
HostAudioVoice* HostAudioVoiceCreate(HostAudioData* data, bool spatial);
// Adds a reference; returns the new count.
uint32_t HostAudioVoiceAddRef(HostAudioVoice* voice);
// Drops a reference; the last one stops the voice at once (silent from the
// next rendered block), frees its sources and drops its data reference.
// Returns the new count.
uint32_t HostAudioVoiceRelease(HostAudioVoice* voice);
// The voice's data (no reference added) and whether it is 3-D.
HostAudioData* HostAudioVoiceData(const HostAudioVoice* voice);
bool HostAudioVoiceIsSpatial(const HostAudioVoice* voice);

// Play: a stopped voice starts at its cursor (0 after it ended); on a
// playing voice only the looping changes (play-once = looping off: it stops
// at the end of the data). All sources of the voice start on one frame.
void HostAudioVoicePlay(HostAudioVoice* voice, bool looping);
// Stop: halts the voice and keeps its cursor (a later play resumes there).
void HostAudioVoiceStop(HostAudioVoice* voice);
// Whether the voice is playing: false once stopped or once a non-looping
// voice reached the end of its data (its cursor is then 0).
bool HostAudioVoiceIsPlaying(HostAudioVoice* voice);
// The play cursor in bytes of the data (a frame's first byte).
uint32_t HostAudioVoiceGetPosition(HostAudioVoice* voice);
// Moves the cursor (rounded down to a frame, clipped to the last frame).
void HostAudioVoiceSetPosition(HostAudioVoice* voice, uint32_t bytes);
// Playback rate in frames per second (1..1,000,000; OpenAL's pitch is the
// rate over the data's rate, linear resampling).
void HostAudioVoiceSetRate(HostAudioVoice* voice, uint32_t rate);
uint32_t HostAudioVoiceGetRate(const HostAudioVoice* voice);
// Linear gains, each clamped to 0..1, applied at once (both sides on the
// same frame). A 2-D voice: the left and right output side; a 3-D voice:
// `left` is the gain before the distance law and `right` is ignored.
void HostAudioVoiceSetGains(HostAudioVoice* voice, float left, float right);
// The loudest gain the voice now has at the listener: a 2-D voice's louder
// side, a 3-D voice's gain times its distance law (0 when muted), from the
// committed 3-D values. For choosing what to drop.
float HostAudioVoiceLevel(HostAudioVoice* voice);
// Sets the `fields` of a 3-D voice's values (ignored for a 2-D one).
// Deferred values wait for HostAudioCommit (or HostAudioVoiceCommit); the
// others apply at once and replace a pending value of the same field, while
// other pending fields keep waiting. Values must be finite.
void HostAudioVoiceSet3d(HostAudioVoice* voice, const HostAudio3dVoice* values, uint32_t fields, bool deferred);
// The values as set (pending ones included).
void HostAudioVoiceGet3d(HostAudioVoice* voice, HostAudio3dVoice* values);
// Silences a 3-D voice while it is farther from the listener than its
// maximum distance (DirectSound's mute at maximum distance), by the
// committed values.
void HostAudioVoiceSetMuteAtMax(HostAudioVoice* voice, bool mute);
// Applies this voice's pending 3-D values alone (FMOD: a channel's first
// values apply when it starts).
void HostAudioVoiceCommit(HostAudioVoice* voice);

// Sets the `fields` of the listener (default: at the origin, front
// (0, 0, 1), top (0, 1, 0), rolloff 1), deferred or at once as for voices.
void HostAudioListenerSet(const HostAudioListener* listener, uint32_t fields, bool deferred);
// The listener as set (pending values included).
void HostAudioListenerGet(HostAudioListener* listener);
// Applies every pending 3-D value (listener and voices) in one batch: the
// mixer hears all of them from the same frame.
void HostAudioCommit();

// ---- The platforms' laws -----------------------------------------------------------------

// DirectSound: volume in hundredths of a decibel (0 full, -10000 and below
// silent) as a linear gain: 10^(mB / 2000), 0 at -10000.
float HostAudioDsVolumeGain(int32_t volumeMb);
// DirectSound's side gains of a volume and a pan (hundredths of a decibel,
// -10000 left .. 10000 right): left = v x 10^(min(0, -pan) / 2000),
// right = v x 10^(min(0, pan) / 2000).
void HostAudioDsGains(int32_t volumeMb, int32_t panMb, float* left, float* right);
// FMOD's side gains of a linear volume (0..1) and a pan (-1..1): mono data
// left = v cos((p + 1) pi / 4), right = v sin((p + 1) pi / 4); stereo data
// left = v min(1, 1 - p), right = v min(1, 1 + p).
void HostAudioFmodGains(float volume, float pan, uint32_t channels, float* left, float* right);
// The distance law of a 3-D voice: min / (min + rolloff (clamp(d, min, max) - min)).
float HostAudioDistanceGain(float distance, float minDistance, float maxDistance, float rolloff);
