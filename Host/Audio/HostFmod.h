// HostFmod: the FMOD-shaped sound library the FMOD device plays through.
//
// Stands for the FMOD Ex calls the FMOD device makes: System_Create and the
// System, Sound and Channel methods below, with FMOD's method names. Shapes
// and constants are ours, except the output types WINMM (7) and ASIO (10),
// whose numbers the device passes. Plays through HostAudio (OpenAL Soft).
//
// Where it differs from FMOD Ex:
// - Two drivers: "Primary Sound Driver" and the output (OpenAL's default
//   device name), with equal caps (0), 100-200,000 Hz and stereo. Speaker
//   mode, DSP buffer, software channel and output settings are recorded and
//   change nothing (the output is HostAudio's). No hardware channels.
// - Sounds come only from memory as raw 16-bit PCM (OPENMEMORY | OPENRAW);
//   createSound copies the data. LOOP_NORMAL loops for ever (loop count -1),
//   LOOP_OFF plays once; setLoopCount takes only -1 and 0.
// - playSound takes one of init's channels (a free one, else it steals the
//   quietest, the oldest among equals) and starts it with volume 1, pan 0
//   and the sound's frequency, paused or not. A channel handle is
//   {slot, generation}: once the channel is stopped, stolen or its sound
//   released, the handle is stale and every call with it fails with
//   HOST_FMOD_ERR_INVALID_HANDLE and changes nothing. A channel whose sound
//   ended stays valid (not playing, position 0) until its slot is reused.
// - Pan and volume use FMOD's laws (HostAudioFmodGains). 3-D channels use
//   HostAudio's distance law with the channel's minimum and maximum and
//   set3DSettings' rolloff scale; their pan is ignored. 3-D changes
//   (channels, listener, rolloff) take effect at System::update; a channel's
//   first values take effect when it starts. No Doppler, no velocity.
// - Coordinates are left-handed (FMOD's default), as the game's.
//
// Thread safety: every method may be called from any thread; the system
// serialises its own state. Output parameters are written on success; on a
// stale handle isPlaying gives false and getPosition 0.
#pragma once

#include <cstdint>

enum HostFmodResult : int32_t {
    HOST_FMOD_OK = 0,
    HOST_FMOD_ERR_INVALID_PARAM = 1,     // a bad argument, a lock that is no lock
    HOST_FMOD_ERR_INVALID_HANDLE = 2,    // a stale channel handle
    HOST_FMOD_ERR_UNINITIALIZED = 3,     // init not called (or the system released)
    HOST_FMOD_ERR_INITIALIZED = 4,       // a setting made after init, a second init
    HOST_FMOD_ERR_OUTPUT_INIT = 5,       // the output did not open
    HOST_FMOD_ERR_MEMORY = 6,            // no memory or no OpenAL object left
    HOST_FMOD_ERR_NEEDS3D = 7,           // a 3-D call on a 2-D channel
    HOST_FMOD_ERR_FORMAT = 8,            // sample data other than 1-2 channel 16-bit PCM
    HOST_FMOD_ERR_UNSUPPORTED = 9,       // a mode or value this stand-in does not play
    HOST_FMOD_ERR_FAKE = 100,            // FakeHostFmod's default scripted failure
};

// Sound modes (createSound).
enum : uint32_t {
    HOST_FMOD_LOOP_OFF = 0x1,
    HOST_FMOD_LOOP_NORMAL = 0x2,
    HOST_FMOD_2D = 0x8,
    HOST_FMOD_3D = 0x10,
    HOST_FMOD_SOFTWARE = 0x40,
    HOST_FMOD_OPENMEMORY = 0x800,
    HOST_FMOD_OPENRAW = 0x1000,
    HOST_FMOD_3D_WORLDRELATIVE = 0x80000,
};

// Driver caps (getDriverCaps).
enum : uint32_t {
    HOST_FMOD_CAPS_NONE = 0,
    HOST_FMOD_CAPS_HARDWARE = 0x1,
    HOST_FMOD_CAPS_HARDWARE_EMULATED = 0x2,
    HOST_FMOD_CAPS_REVERB_EAX2 = 0x100,
    HOST_FMOD_CAPS_REVERB_EAX3 = 0x200,
    HOST_FMOD_CAPS_REVERB_EAX4 = 0x400,
};

enum HostFmodSpeakerMode : int32_t {
    HOST_FMOD_SPEAKERMODE_RAW = 0,
    HOST_FMOD_SPEAKERMODE_MONO = 1,
    HOST_FMOD_SPEAKERMODE_STEREO = 2,
    HOST_FMOD_SPEAKERMODE_QUAD = 3,
    HOST_FMOD_SPEAKERMODE_SURROUND = 4,
    HOST_FMOD_SPEAKERMODE_5POINT1 = 5,
    HOST_FMOD_SPEAKERMODE_7POINT1 = 6,
};

// Output types (setOutput); WINMM and ASIO have FMOD's numbers.
enum : int32_t {
    HOST_FMOD_OUTPUTTYPE_AUTODETECT = 0,
    HOST_FMOD_OUTPUTTYPE_WINMM = 7,
    HOST_FMOD_OUTPUTTYPE_ASIO = 10,
    HOST_FMOD_OUTPUTTYPE_MAX = 15,       // types above are refused
};

enum : uint32_t {
    HOST_FMOD_INIT_NORMAL = 0,
    HOST_FMOD_SOUND_FORMAT_PCM16 = 2,
    HOST_FMOD_TIMEUNIT_MS = 0x1,
    HOST_FMOD_TIMEUNIT_PCM = 0x2,        // frames
    HOST_FMOD_TIMEUNIT_PCMBYTES = 0x4,
};

// playSound's channel choice: any free channel (else a stolen one).
constexpr int32_t HOST_FMOD_CHANNEL_FREE = -1;

struct HostFmodVector {
    float x, y, z;
};

// createSound's extra information: the raw data's layout.
struct HostFmodCreateSoundExInfo {
    int32_t size;                 // sizeof(HostFmodCreateSoundExInfo), 108
    uint32_t length;              // bytes of sample data
    uint32_t fileOffset;          // unused (0)
    int32_t channels;             // 1 or 2
    int32_t defaultFrequency;     // frames per second
    uint32_t format;              // HOST_FMOD_SOUND_FORMAT_PCM16
    uint32_t reserved[21];        // 0
};
static_assert(sizeof(HostFmodCreateSoundExInfo) == 108, "createSound's extra information is 108 bytes");

class IHostFmodSystem;

// A channel handle: {slot, generation} of a system (null system: no channel).
class HostFmodChannel {
public:
    IHostFmodSystem* system = nullptr;
    uint32_t slot = 0;
    uint32_t generation = 0;

    // Channel::getPosition: the play cursor in `unit` (PCM bytes of the
    // sound's layout, frames or milliseconds).
    HostFmodResult getPosition(uint32_t* position, uint32_t unit) const;
    // Channel::isPlaying: true from playSound (paused or not) until the
    // channel stops, is stolen or its sound ends.
    HostFmodResult isPlaying(bool* playing) const;
    // Channel::stop: stops and frees the channel (the handle goes stale).
    HostFmodResult stop() const;
    // Channel::setLoopCount: -1 loops for ever, 0 plays to the end of the
    // sound and stops (also a playing loop, at the end of its pass).
    HostFmodResult setLoopCount(int32_t count) const;
    // Channel::setFrequency: playback rate in Hz, clamped to 100-200,000.
    HostFmodResult setFrequency(float frequency) const;
    HostFmodResult getFrequency(float* frequency) const;
    // Channel::setPan: -1 left .. 1 right (clamped); 2-D channels only take effect.
    HostFmodResult setPan(float pan) const;
    // Channel::setVolume: linear 0..1 (clamped), at once.
    HostFmodResult setVolume(float volume) const;
    HostFmodResult getVolume(float* volume) const;
    // Channel::setPaused: pausing keeps the cursor; the first unpause of a
    // channel made paused starts it with its 3-D values as set.
    HostFmodResult setPaused(bool paused) const;
    HostFmodResult getPaused(bool* paused) const;
    // Channel::set3DAttributes: position (null: unchanged); the velocity is
    // ignored. 3-D channels only; applies at the next update (or start).
    HostFmodResult set3DAttributes(const HostFmodVector* position, const HostFmodVector* velocity) const;
    // Channel::set3DMinMaxDistance: 0 < min <= max; applies at the next
    // update (or start). 3-D channels only.
    HostFmodResult set3DMinMaxDistance(float minDistance, float maxDistance) const;
};

// FMOD::Sound: sample data made by createSound.
class IHostFmodSound {
public:
    // Sound::lock: a copy of the range (two regions when it passes the end of
    // the sound); every lock ends with its unlock.
    virtual HostFmodResult lock(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                                uint32_t* len2) = 0;
    // Sound::unlock: writes what the regions hold (up to the lengths) into
    // the sound, heard at once also by playing channels.
    virtual HostFmodResult unlock(void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) = 0;
    // Sound::release: stops the sound's channels (their handles go stale)
    // and frees it; the pointer must not be used again.
    virtual HostFmodResult release() = 0;

protected:
    virtual ~IHostFmodSound() = default;
};

// FMOD::System.
class IHostFmodSystem {
public:
    // System::release: stops every channel and closes the output; the
    // pointer must not be used again (sounds not yet released stay valid
    // for their release, and do nothing else).
    virtual HostFmodResult release() = 0;
    // System::getNumDrivers, getDriverInfo (name cut to nameLength - 1
    // characters and terminated), getDriverCaps (any output may be null).
    virtual HostFmodResult getNumDrivers(int32_t* count) = 0;
    virtual HostFmodResult getDriverInfo(int32_t id, char* name, int32_t nameLength) = 0;
    virtual HostFmodResult getDriverCaps(int32_t id, uint32_t* caps, int32_t* minFrequency, int32_t* maxFrequency,
                                         HostFmodSpeakerMode* speakerMode) = 0;
    // Settings before init, recorded (HOST_FMOD_ERR_INITIALIZED after it).
    virtual HostFmodResult setSoftwareChannels(int32_t count) = 0;
    virtual HostFmodResult setSpeakerMode(HostFmodSpeakerMode mode) = 0;
    virtual HostFmodResult setDSPBufferSize(uint32_t length, int32_t count) = 0;
    virtual HostFmodResult setOutput(int32_t output) = 0;
    // System::init: opens the output with `maxChannels` channels (1-4,095).
    virtual HostFmodResult init(int32_t maxChannels, uint32_t flags, void* driverData) = 0;
    // System::getHardwareChannels: 0, 0, 0 (any output may be null).
    virtual HostFmodResult getHardwareChannels(int32_t* num2d, int32_t* num3d, int32_t* total) = 0;
    // System::set3DSettings: recorded; the rolloff scale (>= 0) is the
    // distance law's R from the next update.
    virtual HostFmodResult set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale) = 0;
    // System::update: applies every pending 3-D change in one batch and
    // frees the channels whose sounds ended.
    virtual HostFmodResult update() = 0;
    // System::set3DListenerAttributes: listener 0 only; null vectors keep
    // their value (forward and up go together); the velocity is ignored.
    // Applies at the next update.
    virtual HostFmodResult set3DListenerAttributes(int32_t listener, const HostFmodVector* position,
                                                   const HostFmodVector* velocity, const HostFmodVector* forward,
                                                   const HostFmodVector* up) = 0;
    // System::createSound: a copy of `data` as the extra information lays it
    // out (see the modes above). After init.
    virtual HostFmodResult createSound(const void* data, uint32_t mode, const HostFmodCreateSoundExInfo* exinfo,
                                       IHostFmodSound** sound) = 0;
    // System::playSound: HOST_FMOD_CHANNEL_FREE or a channel index (that
    // channel is stopped first). After init.
    virtual HostFmodResult playSound(int32_t channelId, IHostFmodSound* sound, bool paused,
                                     HostFmodChannel* channel) = 0;

    // The channel methods, reached through HostFmodChannel.
    virtual HostFmodResult channelGetPosition(const HostFmodChannel& channel, uint32_t* position, uint32_t unit) = 0;
    virtual HostFmodResult channelIsPlaying(const HostFmodChannel& channel, bool* playing) = 0;
    virtual HostFmodResult channelStop(const HostFmodChannel& channel) = 0;
    virtual HostFmodResult channelSetLoopCount(const HostFmodChannel& channel, int32_t count) = 0;
    virtual HostFmodResult channelSetFrequency(const HostFmodChannel& channel, float frequency) = 0;
    virtual HostFmodResult channelGetFrequency(const HostFmodChannel& channel, float* frequency) = 0;
    virtual HostFmodResult channelSetPan(const HostFmodChannel& channel, float pan) = 0;
    virtual HostFmodResult channelSetVolume(const HostFmodChannel& channel, float volume) = 0;
    virtual HostFmodResult channelGetVolume(const HostFmodChannel& channel, float* volume) = 0;
    virtual HostFmodResult channelSetPaused(const HostFmodChannel& channel, bool paused) = 0;
    virtual HostFmodResult channelGetPaused(const HostFmodChannel& channel, bool* paused) = 0;
    virtual HostFmodResult channelSet3DAttributes(const HostFmodChannel& channel, const HostFmodVector* position,
                                                  const HostFmodVector* velocity) = 0;
    virtual HostFmodResult channelSet3DMinMaxDistance(const HostFmodChannel& channel, float minDistance,
                                                      float maxDistance) = 0;

protected:
    virtual ~IHostFmodSystem() = default;
};

// FMOD::System_Create: a new system (the stand-in on HostAudio, or what the
// installed factory makes). Any thread.
HostFmodResult HostFmodSystemCreate(IHostFmodSystem** system);

// For tests: makes HostFmodSystemCreate call `factory` (null: the stand-in
// again). Set while no system is being created.
typedef HostFmodResult (*HostFmodFactory)(IHostFmodSystem** system);
void HostFmodSetFactory(HostFmodFactory factory);
