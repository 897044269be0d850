// SndDevice: the output device interface every sound module calls, and the
// two devices that make no sound: NullSndDevice (sound off: nothing can be
// created) and MuteDevice (sounds live and their play cursors move as if they
// played, with no output).
//
// The main thread and the decode thread call a device at the same time.
// MuteDevice takes one lock around every operation, so its voice list,
// reference counts, scratch block and lock flag stay consistent.
#pragma once

#include <cstdint>
#include <mutex>

#include "Base/rtl/Math.h"
#include "Engine/Sound/SndFormat.h"

// A device voice: an opaque, reference-counted PCM buffer of one device;
// null means no voice.
typedef void* SndVoice;

// Records of the sound core the devices receive (defined by the sound
// instances and the reverb settings; the devices here read none of them).
struct SndPlayParams;
struct SndReverbEnv;
struct SndVoiceEnv;

// Creation flags the devices read (the sound instance's flags).
enum : uint32_t {
    SND_FLAG_LOOP = 0x10,
    SND_FLAG_PAN = 0x100,
    SND_FLAG_PITCH = 0x200,
    SND_FLAG_3D = 0x400,
    SND_FLAG_RANGE = 0x1000,
    SND_FLAG_TIMED = 0x4000,
    SND_FLAG_STREAM = 0x40000000,
};
// A voice loops when any of these is set.
constexpr uint32_t SND_FLAGS_LOOPING = SND_FLAG_LOOP | SND_FLAG_TIMED | SND_FLAG_STREAM;

// The output device: 33 operations in this order. Bool results are true for
// success or yes.
class ISndDevice {
public:
    // The voice stays alive until the matching ReleaseSound; the voice (mute
    // device) or the new count.
    virtual uintptr_t AddRefSound(SndVoice voice) = 0;
    // With data: the voice holds the bytes; without: an empty buffer of size
    // bytes for streaming. One reference; null on failure.
    virtual SndVoice CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t size, const void* data) = 0;
    // Releases everything the device holds; it may be Init-ed again.
    virtual void Shutdown() = 0;
    // A further voice playing the same data independently (one reference), or null.
    virtual SndVoice DuplicateSound(SndVoice voice) = 0;
    // The output is gone: sound is shut down and the decode thread ends.
    virtual bool IsLost() = 0;
    virtual uint32_t GetHardwareVoices() = 0;
    virtual const char* GetDeviceName() = 0;
    virtual uint32_t GetEaxLevel() = 0;
    virtual uint32_t Get2dChannels() = 0;
    virtual uint32_t Get3dChannels() = 0;
    // The play cursor within the voice's buffer, in bytes.
    virtual bool GetPlayPosition(SndVoice voice, uint32_t* position) = 0;
    // 0 stereo or unknown, 1 quadraphonic, 2 surround, 3 5.1, 4 7.1.
    virtual uint32_t GetSpeakerLayout() = 0;
    virtual const char* GetVendorName() = 0;
    virtual bool Init() = 0;
    // Up to two writable regions covering count bytes from offset (the
    // second when the range wraps); the last two pointers may be null.
    virtual bool LockSound(SndVoice voice, uint32_t offset, uint32_t count, void** region1, uint32_t* count1,
                           void** region2, uint32_t* count2) = 0;
    // Applies the parameters, then starts the voice, looping per its flags.
    virtual void PlaySound(const SndPlayParams* params, const SndWaveFormat* format, SndVoice voice) = 0;
    // False once a non-looping voice has ended.
    virtual bool IsPlaying(SndVoice voice) = 0;
    // Drops one reference.
    virtual void ReleaseSound(SndVoice voice) = 0;
    virtual void SetMaxEaxLevel(int32_t level) = 0;
    virtual void SetMaxHardwareVoices(int32_t count) = 0;
    // When set, the next Init forces a stereo speaker configuration.
    virtual void SetStereoSpeakers(int32_t on) = 0;
    virtual void Set3dParams(float rolloff, float minFactor, float maxFactor, float distanceScale) = 0;
    virtual void ClearLost() = 0;
    // A playing voice stops looping and stops at the end of its buffer.
    virtual void PlayOnce(SndVoice voice) = 0;
    // Once per sound update.
    virtual void Update() = 0;
    virtual void SetFrequency(SndVoice voice, uint32_t samplesPerSec) = 0;
    virtual void UpdateListener(const Vec3* position, const Vec3* facing) = 0;
    virtual void SetEnvironment(const SndReverbEnv* environment) = 0;
    virtual void SetPan(SndVoice voice, float pan) = 0;
    virtual void SetSoundPosition(SndVoice voice, const Vec3* position) = 0;
    virtual void SetSoundEax(SndVoice voice, const SndVoiceEnv* environment) = 0;
    // Hundredths of a decibel: 0 full, -10000 (and below) silence.
    virtual void SetSoundVolume(SndVoice voice, int32_t volume) = 0;
    // Ends the LockSound with what was written.
    virtual void UnlockSound(SndVoice voice, void* region1, uint32_t count1, void* region2, uint32_t count2) = 0;

protected:
    ~ISndDevice() = default;
};

// Sound off: every operation does nothing and answers 0 or null.
class NullSndDevice : public ISndDevice {
public:
    uintptr_t AddRefSound(SndVoice) override { return 0; }
    SndVoice CreateSound(uint32_t, const SndWaveFormat*, uint32_t, const void*) override { return nullptr; }
    void Shutdown() override {}
    SndVoice DuplicateSound(SndVoice) override { return nullptr; }
    bool IsLost() override { return false; }
    uint32_t GetHardwareVoices() override { return 0; }
    const char* GetDeviceName() override { return "Unknown Device"; }
    uint32_t GetEaxLevel() override { return 0; }
    uint32_t Get2dChannels() override { return 0; }
    uint32_t Get3dChannels() override { return 0; }
    bool GetPlayPosition(SndVoice, uint32_t*) override { return false; }
    uint32_t GetSpeakerLayout() override { return 0; }
    const char* GetVendorName() override { return "Unknown Vendor"; }
    bool Init() override { return false; }
    bool LockSound(SndVoice, uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*) override { return false; }
    void PlaySound(const SndPlayParams*, const SndWaveFormat*, SndVoice) override {}
    bool IsPlaying(SndVoice) override { return false; }
    void ReleaseSound(SndVoice) override {}
    void SetMaxEaxLevel(int32_t) override {}
    void SetMaxHardwareVoices(int32_t) override {}
    void SetStereoSpeakers(int32_t) override {}
    void Set3dParams(float, float, float, float) override {}
    void ClearLost() override {}
    void PlayOnce(SndVoice) override {}
    void Update() override {}
    void SetFrequency(SndVoice, uint32_t) override {}
    void UpdateListener(const Vec3*, const Vec3*) override {}
    void SetEnvironment(const SndReverbEnv*) override {}
    void SetPan(SndVoice, float) override {}
    void SetSoundPosition(SndVoice, const Vec3*) override {}
    void SetSoundEax(SndVoice, const SndVoiceEnv*) override {}
    void SetSoundVolume(SndVoice, int32_t) override {}
    void UnlockSound(SndVoice, void*, uint32_t, void*, uint32_t) override {}
};

// Size of the mute device's scratch block after Init: 25 seconds of 44.1 kHz
// 16-bit stereo.
constexpr uint32_t MUTE_SCRATCH_BYTES = 4410000;
// A lock larger than the block grows it to the count plus this margin.
constexpr uint32_t MUTE_SCRATCH_MARGIN = 4096;

// The silent device: voices are kept (their data are not) and their play
// cursors move with the sound update's frame delta in UpdateListener. One
// lock guards every operation; only one LockSound may be outstanding. The
// operations it does not override answer as NullSndDevice's (nothing, 0,
// "Unknown Device", "Unknown Vendor").
class MuteDevice : public NullSndDevice {
public:
    MuteDevice() = default;
    virtual ~MuteDevice();

    // Returns the voice itself.
    uintptr_t AddRefSound(SndVoice voice) override;
    // Never fails; the data are not copied.
    SndVoice CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t size, const void* data) override;
    // Frees the scratch block.
    void Shutdown() override;
    // Adds a reference and returns the same voice.
    SndVoice DuplicateSound(SndVoice voice) override;
    bool GetPlayPosition(SndVoice voice, uint32_t* position) override;
    // Reserves the scratch block (MUTE_SCRATCH_BYTES).
    bool Init() override;
    // Hands out the scratch block (grown when needed) whatever voice and offset.
    bool LockSound(SndVoice voice, uint32_t offset, uint32_t count, void** region1, uint32_t* count1, void** region2,
                   uint32_t* count2) override;
    // Position 0, playing; the parameters are ignored.
    void PlaySound(const SndPlayParams* params, const SndWaveFormat* format, SndVoice voice) override;
    bool IsPlaying(SndVoice voice) override;
    void ReleaseSound(SndVoice voice) override;
    void PlayOnce(SndVoice voice) override;
    // Advances every playing voice by the current update's frame delta.
    void UpdateListener(const Vec3* position, const Vec3* facing) override;
    void UnlockSound(SndVoice voice, void* region1, uint32_t count1, void* region2, uint32_t count2) override;

    // For diagnostics and tests: the scratch block's size and the live voices.
    uint32_t ScratchSize();
    uint32_t VoiceCount();

protected:
    // The lock around every operation (recursive: a derived device may call
    // the base's operations while it holds it).
    std::recursive_mutex m_lock;

private:
    struct Voice {
        Voice* prev;
        Voice* next;
        uint32_t refCount;
        SndWaveFormat format;
        uint32_t flags;
        bool playing;
        bool looping;
        uint32_t size;
        uint32_t position;
    };
    static Voice* AsVoice(SndVoice voice);

    Voice* m_head = nullptr;
    Voice* m_tail = nullptr;
    uint8_t* m_scratch = nullptr;
    uint32_t m_scratchSize = 0;
    bool m_locked = false;
};

// The static device objects.
extern NullSndDevice g_nullSndDevice;
extern MuteDevice g_muteDevice;
