// HostDsound: the DirectSound-shaped sound library the DirectSound device
// plays through.
//
// Stands for the DirectSound 8 objects the device uses: the device object,
// sound buffers (primary and secondary) with their 3-D buffer and
// property-set facets, and the primary buffer's 3-D listener. Method names
// are DirectSound's; the shapes, interface ids and property-set ids are ours.
// Result codes, flags and the speaker codes have Windows' numbers, because
// the device compares them and logs them. Plays through HostAudio (OpenAL).
//
// The library is served by the Host's module loader as the built-in module
// "dsound.dll", exporting "DirectSoundCreate8", "DirectSoundEnumerateA" and
// "GetDeviceID" (see HostDsoundRegisterModule).
//
// Where it differs from DirectSound:
// - Buffers are 16-bit (or 8-bit) PCM in memory; a buffer is a HostAudio
//   voice on its own data, a duplicate a second voice on the same data.
//   Volume and pan follow DirectSound's laws (HostAudioDsGains); a 3-D
//   buffer is a HostAudio 3-D voice (distance law, deferred values, mute at
//   maximum distance); its pan is not available.
// - Hardware: a number of hardware slots (a Host setting, default 64).
//   Every LOCHARDWARE buffer takes one (DSERR_ALLOCATED when none is left)
//   and gives it back at its last release; its caps show LOCHARDWARE. With
//   0 slots there are no hardware voices and no EAX.
// - EAX: the EAX 2.0 and 3.0 listener and buffer property sets of a
//   hardware 3-D buffer answer QuerySupport (get and set) when OpenAL has
//   EFX and slots exist; 4.0 and 5.0 only when a test turns them on. The
//   listener record drives one EFX EAX-reverb effect in one auxiliary slot;
//   a buffer record the source's direct and send filters. Only hardware
//   3-D buffers send to the reverb.
// - When the output is lost (HostAudioOutputLost), GetStatus, Play,
//   creation and duplication answer DSERR_NODRIVER.
//
// Reference counts: the device, every buffer (its 3-D and property-set
// facets share the buffer's count) and the listener (sharing the primary
// buffer's count) count references; Release returns the exact new count and
// the object dies at 0. Thread-safe: every method may be called from any
// thread.
#pragma once

#include <cstdint>

// Results, with Windows' numbers.
enum : int32_t {
    HOST_DS_OK = 0,
    HOST_DSERR_ALLOCATED = int32_t(0x8878000Au),
    HOST_DSERR_CONTROLUNAVAIL = int32_t(0x8878001Eu),
    HOST_DSERR_INVALIDPARAM = int32_t(0x80070057u),
    HOST_DSERR_INVALIDCALL = int32_t(0x88780032u),
    HOST_DSERR_GENERIC = int32_t(0x80004005u),
    HOST_DSERR_PRIOLEVELNEEDED = int32_t(0x88780046u),
    HOST_DSERR_OUTOFMEMORY = int32_t(0x8007000Eu),
    HOST_DSERR_NODRIVER = int32_t(0x88780078u),
    HOST_DSERR_BUFFERLOST = int32_t(0x88780096u),
    HOST_DSERR_NOINTERFACE = int32_t(0x80004002u),
    HOST_DSERR_UNSUPPORTED = int32_t(0x80004001u),
};

// Buffer description and caps flags (DSBCAPS_*).
constexpr uint32_t HOST_DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr uint32_t HOST_DSBCAPS_STATIC = 0x2;
constexpr uint32_t HOST_DSBCAPS_LOCHARDWARE = 0x4;
constexpr uint32_t HOST_DSBCAPS_LOCSOFTWARE = 0x8;
constexpr uint32_t HOST_DSBCAPS_CTRL3D = 0x10;
constexpr uint32_t HOST_DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr uint32_t HOST_DSBCAPS_CTRLPAN = 0x40;
constexpr uint32_t HOST_DSBCAPS_CTRLVOLUME = 0x80;
constexpr uint32_t HOST_DSBCAPS_CTRLPOSITIONNOTIFY = 0x100;
constexpr uint32_t HOST_DSBCAPS_GLOBALFOCUS = 0x8000;
constexpr uint32_t HOST_DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
constexpr uint32_t HOST_DSBCAPS_MUTE3DATMAXDISTANCE = 0x20000;
constexpr uint32_t HOST_DSBSTATUS_PLAYING = 0x1;
constexpr uint32_t HOST_DSBSTATUS_BUFFERLOST = 0x2;
constexpr uint32_t HOST_DSBSTATUS_LOOPING = 0x4;
constexpr uint32_t HOST_DSBSTATUS_LOCHARDWARE = 0x8;
constexpr uint32_t HOST_DSBSTATUS_LOCSOFTWARE = 0x10;
constexpr uint32_t HOST_DSBPLAY_LOOPING = 0x1;
constexpr uint32_t HOST_DSSCL_NORMAL = 1;
constexpr uint32_t HOST_DSSCL_PRIORITY = 2;
constexpr uint32_t HOST_DS3D_IMMEDIATE = 0;
constexpr uint32_t HOST_DS3D_DEFERRED = 1;
constexpr uint32_t HOST_DSBVOLUME_MIN = uint32_t(-10000);
// Speaker configurations (the low byte of GetSpeakerConfig).
constexpr uint32_t HOST_DSSPEAKER_HEADPHONE = 1;
constexpr uint32_t HOST_DSSPEAKER_MONO = 2;
constexpr uint32_t HOST_DSSPEAKER_QUAD = 3;
constexpr uint32_t HOST_DSSPEAKER_STEREO = 4;
constexpr uint32_t HOST_DSSPEAKER_SURROUND = 5;
constexpr uint32_t HOST_DSSPEAKER_5POINT1 = 6;
constexpr uint32_t HOST_DSSPEAKER_7POINT1 = 7;

// A 16-byte id (3-D algorithms, property sets, devices).
struct HostDsGuid {
    uint32_t a;
    uint16_t b, c;
    uint8_t d[8];
};
bool operator==(const HostDsGuid& x, const HostDsGuid& y);
inline bool operator!=(const HostDsGuid& x, const HostDsGuid& y) { return !(x == y); }

// 3-D algorithms: the default (all zero) and "no virtualisation"; any other
// id with CTRL3D pans as the default.
extern const HostDsGuid HOST_DS3DALG_DEFAULT;
extern const HostDsGuid HOST_DS3DALG_NO_VIRTUALIZATION;
// Property sets (ours): EAX 2.0-5.0 listener/context, FX slot and buffer/source sets.
extern const HostDsGuid HOST_DSPROPSET_EAX20_LISTENER;
extern const HostDsGuid HOST_DSPROPSET_EAX20_BUFFER;
extern const HostDsGuid HOST_DSPROPSET_EAX30_LISTENER;
extern const HostDsGuid HOST_DSPROPSET_EAX30_BUFFER;
extern const HostDsGuid HOST_DSPROPSET_EAX40_CONTEXT;
extern const HostDsGuid HOST_DSPROPSET_EAX40_FXSLOT0;
extern const HostDsGuid HOST_DSPROPSET_EAX40_SOURCE;
extern const HostDsGuid HOST_DSPROPSET_EAX50_CONTEXT;
extern const HostDsGuid HOST_DSPROPSET_EAX50_FXSLOT0;
extern const HostDsGuid HOST_DSPROPSET_EAX50_SOURCE;
// QuerySupport bits.
constexpr uint32_t HOST_KSPROPERTY_SUPPORT_GET = 1;
constexpr uint32_t HOST_KSPROPERTY_SUPPORT_SET = 2;

// The EAX 2.0 and 3.0 records (property 1 of their listener and buffer
// sets), in their published layouts.
struct HostEax2Listener {
    int32_t room, roomHF;
    float roomRolloffFactor, decayTime, decayHFRatio;
    int32_t reflections;
    float reflectionsDelay;
    int32_t reverb;
    float reverbDelay;
    uint32_t environment;
    float environmentSize, environmentDiffusion, airAbsorptionHF;
    uint32_t flags;
};
static_assert(sizeof(HostEax2Listener) == 56);
struct HostEax3Listener {
    uint32_t environment;
    float environmentSize, environmentDiffusion;
    int32_t room, roomHF, roomLF;
    float decayTime, decayHFRatio, decayLFRatio;
    int32_t reflections;
    float reflectionsDelay, reflectionsPan[3];
    int32_t reverb;
    float reverbDelay, reverbPan[3];
    float echoTime, echoDepth, modulationTime, modulationDepth, airAbsorptionHF, hfReference, lfReference;
    float roomRolloffFactor;
    uint32_t flags;
};
static_assert(sizeof(HostEax3Listener) == 112);
struct HostEax2Buffer {
    int32_t direct, directHF, room, roomHF;
    float roomRolloffFactor;
    int32_t obstruction;
    float obstructionLFRatio;
    int32_t occlusion;
    float occlusionLFRatio, occlusionRoomRatio;
    int32_t outsideVolumeHF;
    float airAbsorptionFactor;
    uint32_t flags;
};
static_assert(sizeof(HostEax2Buffer) == 52);
struct HostEax3Buffer {
    int32_t direct, directHF, room, roomHF, obstruction;
    float obstructionLFRatio;
    int32_t occlusion;
    float occlusionLFRatio, occlusionRoomRatio, occlusionDirectRatio;
    int32_t exclusion;
    float exclusionLFRatio;
    int32_t outsideVolumeHF;
    float dopplerFactor, rolloffFactor, roomRolloffFactor, airAbsorptionFactor;
    uint32_t flags;
};
static_assert(sizeof(HostEax3Buffer) == 72);

// Interfaces a buffer answers to QueryInterface.
enum HostDsInterface : uint32_t {
    HOST_DS_IID_BUFFER8 = 1,          // IHostDsBuffer (the same object)
    HOST_DS_IID_3DBUFFER = 2,         // IHostDs3dBuffer (3-D buffers)
    HOST_DS_IID_3DLISTENER = 3,       // IHostDs3dListener (a 3-D primary buffer)
    HOST_DS_IID_PROPERTYSET = 4,      // IHostDsPropertySet (hardware buffers)
};

// PCM format (WAVEFORMATEX's fields).
struct HostDsWaveFormat {
    uint16_t formatTag;           // 1: PCM
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

// Buffer description. `size` is the description's size as the caller
// declares it: 36 (with the 3-D algorithm) or 20 (the older description,
// whose algorithm is the default).
struct HostDsBufferDesc {
    uint32_t size;
    uint32_t flags;
    uint32_t bufferBytes;
    uint32_t reserved;
    const HostDsWaveFormat* format;
    HostDsGuid algorithm3d;
};

// Device caps (DSCAPS's 24 words; `size` must be 96).
struct HostDsCaps {
    uint32_t size;
    uint32_t flags;
    uint32_t minSecondarySampleRate, maxSecondarySampleRate;
    uint32_t primaryBuffers;
    uint32_t maxHwMixingAllBuffers, maxHwMixingStaticBuffers, maxHwMixingStreamingBuffers;
    uint32_t freeHwMixingAllBuffers, freeHwMixingStaticBuffers, freeHwMixingStreamingBuffers;
    uint32_t maxHw3dAllBuffers, maxHw3dStaticBuffers, maxHw3dStreamingBuffers;
    uint32_t freeHw3dAllBuffers, freeHw3dStaticBuffers, freeHw3dStreamingBuffers;
    uint32_t totalHwMemBytes, freeHwMemBytes, maxContigFreeHwMemBytes;
    uint32_t unlockTransferRateHwBuffers, playCpuOverheadSwBuffers;
    uint32_t reserved1, reserved2;
};
// Buffer caps (DSBCAPS; `size` must be 20).
struct HostDsBufferCaps {
    uint32_t size;
    uint32_t flags;
    uint32_t bufferBytes;
    uint32_t unlockTransferRate;
    uint32_t playCpuOverhead;
};

class IHostDsUnknown {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IHostDsUnknown() = default;
};

// IKsPropertySet of a buffer.
class IHostDsPropertySet : public IHostDsUnknown {
public:
    virtual int32_t Get(const HostDsGuid& set, uint32_t id, void* instance, uint32_t instanceBytes, void* data,
                        uint32_t dataBytes, uint32_t* returned) = 0;
    virtual int32_t Set(const HostDsGuid& set, uint32_t id, void* instance, uint32_t instanceBytes, const void* data,
                        uint32_t dataBytes) = 0;
    virtual int32_t QuerySupport(const HostDsGuid& set, uint32_t id, uint32_t* support) = 0;

protected:
    ~IHostDsPropertySet() = default;
};

// IDirectSound3DBuffer8.
class IHostDs3dBuffer : public IHostDsUnknown {
public:
    virtual int32_t SetPosition(float x, float y, float z, uint32_t apply) = 0;
    virtual int32_t SetMinDistance(float distance, uint32_t apply) = 0;
    virtual int32_t SetMaxDistance(float distance, uint32_t apply) = 0;
    virtual int32_t GetPosition(float* xyz) = 0;

protected:
    ~IHostDs3dBuffer() = default;
};

// IDirectSound3DListener8.
class IHostDs3dListener : public IHostDsUnknown {
public:
    virtual int32_t SetPosition(float x, float y, float z, uint32_t apply) = 0;
    virtual int32_t SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, uint32_t apply) = 0;
    virtual int32_t SetDistanceFactor(float factor, uint32_t apply) = 0;
    virtual int32_t SetRolloffFactor(float factor, uint32_t apply) = 0;
    // Applies every deferred 3-D setting (listener and buffers) in one batch.
    virtual int32_t CommitDeferredSettings() = 0;

protected:
    ~IHostDs3dListener() = default;
};

// IDirectSoundBuffer8.
class IHostDsBuffer : public IHostDsUnknown {
public:
    virtual int32_t QueryInterface(HostDsInterface iid, void** object) = 0;
    virtual int32_t GetCaps(HostDsBufferCaps* caps) = 0;
    virtual int32_t GetFormat(HostDsWaveFormat* format) = 0;
    virtual int32_t GetStatus(uint32_t* status) = 0;
    virtual int32_t GetCurrentPosition(uint32_t* play, uint32_t* write) = 0;
    virtual int32_t SetCurrentPosition(uint32_t position) = 0;
    virtual int32_t Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                         uint32_t* secondBytes, uint32_t flags) = 0;
    virtual int32_t Unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes) = 0;
    // Starts the buffer; on a playing buffer only the looping changes.
    virtual int32_t Play(uint32_t reserved, uint32_t priority, uint32_t flags) = 0;
    virtual int32_t Stop() = 0;
    virtual int32_t Restore() = 0;
    virtual int32_t SetFormat(const HostDsWaveFormat* format) = 0;
    virtual int32_t SetVolume(int32_t volume) = 0;
    virtual int32_t SetPan(int32_t pan) = 0;
    virtual int32_t SetFrequency(uint32_t frequency) = 0;

protected:
    ~IHostDsBuffer() = default;
};

// IDirectSound8.
class IHostDs : public IHostDsUnknown {
public:
    virtual int32_t CreateSoundBuffer(const HostDsBufferDesc* desc, IHostDsBuffer** buffer, void* outer) = 0;
    virtual int32_t DuplicateSoundBuffer(IHostDsBuffer* original, IHostDsBuffer** duplicate) = 0;
    virtual int32_t GetCaps(HostDsCaps* caps) = 0;
    virtual int32_t SetCooperativeLevel(void* window, uint32_t level) = 0;
    virtual int32_t GetSpeakerConfig(uint32_t* config) = 0;
    virtual int32_t SetSpeakerConfig(uint32_t config) = 0;

protected:
    ~IHostDs() = default;
};

// The exports of "dsound.dll".
typedef int32_t (*HostDirectSoundCreate8Fn)(const HostDsGuid* device, IHostDs** ds, void* outer);
typedef int32_t (*HostDsEnumCallback)(HostDsGuid* guid, const char* description, const char* module, void* context);
typedef int32_t (*HostDirectSoundEnumerateAFn)(HostDsEnumCallback callback, void* context);
// GetDeviceID: maps a default-device id (null: the default playback device)
// to the device's id.
typedef int32_t (*HostGetDeviceIdFn)(const HostDsGuid* source, HostDsGuid* dest);

// The stand-in's exports.
int32_t HostDirectSoundCreate8(const HostDsGuid* device, IHostDs** ds, void* outer);
int32_t HostDirectSoundEnumerateA(HostDsEnumCallback callback, void* context);
int32_t HostGetDeviceId(const HostDsGuid* source, HostDsGuid* dest);

// The id enumeration gives the OpenAL output, and its module name.
extern const HostDsGuid HOST_DS_OUTPUT_ID;
constexpr const char* HOST_DS_OUTPUT_MODULE = "libopenal.so.1";

// Registers "dsound.dll" with the module loader (replacing what was
// registered). `exports` null: the stand-in's own; a fake passes its own.
struct HostDsExports {
    HostDirectSoundCreate8Fn create;
    HostDirectSoundEnumerateAFn enumerate;
    HostGetDeviceIdFn getDeviceId;
};
void HostDsoundRegisterModule(const HostDsExports* exports);
// Registers the stand-in's own exports unless a module is registered already
// (the DirectSound device calls it before loading "dsound.dll").
void HostDsoundEnsureModule();

// Host settings: hardware slots (default 64; 0: no hardware voices, no EAX)
// and the EAX 4.0/5.0 answers (off by default). Set before creation.
void HostDsoundSetHardwareSlots(uint32_t slots);
uint32_t HostDsoundHardwareSlots();
uint32_t HostDsoundHardwareSlotsInUse();
void HostDsoundSetEax45(bool on);
