// SndDsound: the output device on the DirectSound-shaped sound library
// (HostDsound, loaded at run time as "dsound.dll").
//
// 3-D voices are the library's 3-D buffers under its listener; voices may
// be in hardware (counted, limited by SetMaxHardwareVoices for the copies
// DuplicateSound makes); EAX reverb goes through the property-set interface
// of a hardware probe buffer (listener) and of each hardware 3-D voice.
//
// A device voice is the library's buffer; its reference count is the
// buffer's. The device keeps no lock: the library is thread-safe, and the
// device's own counters are atomic. Init and the listener commit are guarded
// against the library's faults (HostFault), as the platform's structured
// exceptions are.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Engine/Sound/SndDevice.h"
#include "Host/Audio/HostDsound.h"
#include "Host/HostLibrary.h"

// The crash-report section the device describes itself in, once per process.
constexpr const char* DSOUND_REPORT_SECTION = "DirectSound Device Info";

class DsDevice final : public ISndDevice {
public:
    DsDevice() = default;
    DsDevice(const DsDevice&) = delete;
    DsDevice& operator=(const DsDevice&) = delete;

    uintptr_t AddRefSound(SndVoice voice) override;
    SndVoice CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t size, const void* data) override;
    void Shutdown() override;
    SndVoice DuplicateSound(SndVoice voice) override;
    bool IsLost() override { return m_lost.load(); }
    uint32_t GetHardwareVoices() override { return m_hardwareInUse.load(); }
    const char* GetDeviceName() override { return m_deviceName; }
    uint32_t GetEaxLevel() override { return m_detectedEax; }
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
    void SetMaxHardwareVoices(int32_t count) override { m_maxHardware = count; }
    void SetStereoSpeakers(int32_t on) override { m_stereoSpeakers = on != 0; }
    void Set3dParams(float rolloff, float minFactor, float maxFactor, float distanceScale) override;
    void ClearLost() override { m_lost = false; }
    void PlayOnce(SndVoice voice) override;
    void Update() override {}
    void SetFrequency(SndVoice voice, uint32_t samplesPerSec) override;
    void UpdateListener(const Vec3* position, const Vec3* facing) override;
    void SetEnvironment(const SndReverbEnv* environment) override;
    void SetPan(SndVoice voice, float pan) override;
    void SetSoundPosition(SndVoice voice, const Vec3* position) override;
    void SetSoundEax(SndVoice voice, const SndVoiceEnv* environment) override;
    void SetSoundVolume(SndVoice voice, int32_t volume) override;
    void UnlockSound(SndVoice voice, void* region1, uint32_t count1, void* region2, uint32_t count2) override;

    // For tests.
    uint32_t EffectiveEaxLevel() const { return m_effectiveEax; }
    uint32_t DescriptionSize() const { return m_descSize; }
    bool HasListener() const { return m_listener != nullptr; }
    uint32_t DeviceCount() const { return m_deviceCount; }

private:
    bool InitGuarded();
    void Forget();
    // CreateSoundBuffer with the description as it stands, then once more at
    // 20 bytes; a 20-byte success keeps 20 for every later description.
    int32_t CreateBuffer(HostDsBufferDesc* desc, IHostDsBuffer** buffer);
    // CreateBuffer, then the buffer's IDirectSoundBuffer8 (the first
    // interface released).
    int32_t CreateBuffer8(HostDsBufferDesc* desc, IHostDsBuffer** buffer);
    uint32_t CountHardware(uint32_t flags);
    void DetectEax();
    void Enumerate();
    static int32_t EnumerateOne(HostDsGuid* guid, const char* description, const char* module, void* context);

    HHostLibrary m_module = nullptr;
    IHostDs* m_ds = nullptr;
    IHostDsBuffer* m_primary = nullptr;
    IHostDs3dListener* m_listener = nullptr;
    IHostDsBuffer* m_probe = nullptr;
    IHostDsPropertySet* m_props = nullptr;
    uint32_t m_descSize = 36;
    uint32_t m_detectedEax = 0;
    uint32_t m_effectiveEax = 0;
    int32_t m_maxEax = 5;
    std::atomic<int32_t> m_maxHardware{256};
    bool m_stereoSpeakers = false;
    uint32_t m_speakerLayout = 0;
    uint32_t m_channels2d = 0;
    uint32_t m_channels3d = 0;
    std::atomic<uint32_t> m_hardwareInUse{0};
    uint32_t m_deviceCount = 0;
    std::atomic<bool> m_lost{false};
    std::atomic<uint32_t> m_listenerFaults{0};
    float m_rolloff = 1.0f;
    float m_minFactor = 0.15f;
    float m_maxFactor = 15.0f;
    float m_distanceScale = 600.0f;
    char m_deviceName[48] = "Unknown Device";
    char m_vendorName[48] = "Unknown Vendor";
    // Enumeration state while it runs.
    std::string* m_report = nullptr;
};

extern DsDevice g_dsDevice;
