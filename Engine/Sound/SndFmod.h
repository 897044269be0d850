// SndFmod: the output device on the FMOD-shaped sound library (HostFmod).
//
// The library mixes in software; 3-D voices, the listener and the distance
// model are its own. The main thread and the decode thread use the device
// at once, so every library call is made under one re-entrant lock (PlaySound
// calls SetSoundVolume while it holds it). No EAX reverb, no per-voice EAX.
//
// A voice is a reference-counted record on a shared sound holder (voices
// made by DuplicateSound share the holder) with the channel its last
// PlaySound got. Operations that need a channel do nothing before the voice
// has one (IsPlaying and GetPlayPosition answer 0).
#pragma once

#include <cstdint>

#include "Base/platform/OsLock.h"
#include "Engine/Sound/SndDevice.h"
#include "Host/Audio/HostFmod.h"

// Bytes of the zero block a streaming buffer starts from: 8 seconds of
// 44.1 kHz 16-bit stereo. A streaming buffer may not be larger.
constexpr uint32_t FMOD_ZERO_BLOCK_BYTES = 1411200;
// The crash-report section the device describes itself in, once per process.
constexpr const char* FMOD_REPORT_SECTION = "DirectSound Device Info";
// Sound value (SndSetValue) that keeps the driver's speaker mode unset.
constexpr uint32_t SND_VALUE_KEEP_SPEAKERS = 0xB2330D05;

class FModDevice final : public ISndDevice {
public:
    FModDevice();
    ~FModDevice();
    FModDevice(const FModDevice&) = delete;
    FModDevice& operator=(const FModDevice&) = delete;

    uintptr_t AddRefSound(SndVoice voice) override;
    SndVoice CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t size, const void* data) override;
    void Shutdown() override;
    SndVoice DuplicateSound(SndVoice voice) override;
    bool IsLost() override { return m_lost; }
    uint32_t GetHardwareVoices() override { return 0; }
    const char* GetDeviceName() override { return m_deviceName; }
    uint32_t GetEaxLevel() override { return m_eaxLevel; }
    uint32_t Get2dChannels() override { return m_channels2d; }
    uint32_t Get3dChannels() override { return m_channels3d; }
    bool GetPlayPosition(SndVoice voice, uint32_t* position) override;
    uint32_t GetSpeakerLayout() override { return m_speakerLayout; }
    const char* GetVendorName() override { return m_vendorName; }
    bool Init() override;
    bool LockSound(SndVoice voice, uint32_t offset, uint32_t count, void** region1, uint32_t* count1, void** region2,
                   uint32_t* count2) override;
    void PlaySound(const SndPlayParams* params, const SndWaveFormat* format, SndVoice voice) override;
    bool IsPlaying(SndVoice voice) override;
    void ReleaseSound(SndVoice voice) override;
    void SetMaxEaxLevel(int32_t level) override { m_maxEax = level; }
    void SetMaxHardwareVoices(int32_t) override {}
    void SetStereoSpeakers(int32_t on) override { m_stereoSpeakers = on != 0; }
    void Set3dParams(float rolloff, float minFactor, float maxFactor, float distanceScale) override;
    void ClearLost() override { m_lost = false; }
    void PlayOnce(SndVoice voice) override;
    void Update() override;
    void SetFrequency(SndVoice voice, uint32_t samplesPerSec) override;
    void UpdateListener(const Vec3* position, const Vec3* facing) override;
    void SetEnvironment(const SndReverbEnv*) override {}
    void SetPan(SndVoice voice, float pan) override;
    void SetSoundPosition(SndVoice voice, const Vec3* position) override;
    void SetSoundEax(SndVoice, const SndVoiceEnv*) override {}
    void SetSoundVolume(SndVoice voice, int32_t volume) override;
    void UnlockSound(SndVoice voice, void* region1, uint32_t count1, void* region2, uint32_t count2) override;

    // For tests: the detected EAX level, the driver count, a voice's channel
    // (a null system when it has none), the distance model.
    uint32_t DetectedEaxLevel() const { return m_detectedEax; }
    int32_t DriverCount() const { return m_driverCount; }
    HostFmodChannel VoiceChannel(SndVoice voice);
    float MinDistanceFactor() const { return m_minFactor; }
    float MaxDistanceFactor() const { return m_maxFactor; }
    float DistanceScale() const { return m_distanceScale; }

private:
    struct Holder {
        uint32_t refCount;
        IHostFmodSound* sound;
    };
    struct Voice {
        uint32_t refCount;
        Holder* holder;
        HostFmodChannel channel;   // system null: no channel yet
    };
    static Voice* AsVoice(SndVoice voice);
    bool InitLocked();
    void Fail();
    void Report();

    OsLock m_lock;
    IHostFmodSystem* m_system = nullptr;
    bool m_lost = false;
    bool m_stereoSpeakers = false;
    uint32_t m_detectedEax = 0;
    uint32_t m_eaxLevel = 0;
    int32_t m_maxEax = 3;
    uint32_t m_speakerLayout = 0;
    uint32_t m_channels2d = 0;
    uint32_t m_channels3d = 0;
    int32_t m_driverCount = 0;
    char m_deviceName[48];
    char m_vendorName[48];
    float m_rolloff = 1.0f;
    float m_minFactor = 0.15f;
    float m_maxFactor = 15.0f;
    float m_distanceScale = 600.0f;
};

extern FModDevice g_fmodDevice;
