// SndFmod: the output device on HostFmod (see SndFmod.h).
#include "Engine/Sound/SndFmod.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Sound/SndInt.h"

// Plays sounds through an FMOD-style system object, which Init creates and Shutdown releases. A
// voice handle is a counted Voice that points to a counted Holder; the holder owns the library's
// sound, so duplicates share sample data while each has its own channel. CreateSound or
// DuplicateSound gives a voice without a channel, PlaySound attaches one, and the setters then act
// on that channel or do nothing if there is none. One device lock guards the system pointer, both
// reference counts and the channels.
FModDevice g_fmodDevice;

namespace {

// The initial content of streaming buffers; cleared before every use.
uint8_t g_zeroBlock[FMOD_ZERO_BLOCK_BYTES];
// The crash-report section is written once per process.
std::atomic<bool> g_reported{false};

constexpr const char* kPrimaryDriver = "Primary Sound Driver";

// Holds the device's lock for a scope.
class Locked {
public:
    // The lock must be re-entrant: PlaySound holds it while it calls SetSoundVolume, which enters
    // it again on the same thread.
    explicit Locked(OsLock* lock) : m_lock(lock) { OsLockEnter(m_lock); }
    ~Locked() { OsLockLeave(m_lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    OsLock* m_lock;
};

HostFmodVector ToFmod(const Vec3& v) { return {v.x, v.y, v.z}; }

// True from a voice's first successful PlaySound onward. Nothing resets the channel when the sound
// ends, so callers must still expect the library to reject a stale handle.
bool HasChannel(const HostFmodChannel& channel) { return channel.system != nullptr; }

uint32_t EaxFromCaps(uint32_t caps)
{
    // Tested from the highest level down, because a driver may set several of these bits: EAX2 and
    // EAX3 together must give 3, not 2.
    if (caps & HOST_FMOD_CAPS_REVERB_EAX4) return 4;
    if (caps & HOST_FMOD_CAPS_REVERB_EAX3) return 3;
    if (caps & HOST_FMOD_CAPS_REVERB_EAX2) return 2;
    return 0;
}

uint32_t LayoutFromSpeakerMode(HostFmodSpeakerMode mode)
{
    switch (mode) {
    case HOST_FMOD_SPEAKERMODE_SURROUND: return 2;
    case HOST_FMOD_SPEAKERMODE_5POINT1: return 3;
    case HOST_FMOD_SPEAKERMODE_7POINT1: return 4;
    // Stereo and any other mode without a case here report layout 0.
    default: return 0;
    }
}

} // namespace

FModDevice::FModDevice()
{
    OsLockInit(&m_lock);
    std::strcpy(m_deviceName, "Unknown Device");
    std::strcpy(m_vendorName, "Unknown Vendor");
}

// Only the lock goes here; releasing the system is Shutdown's work.
FModDevice::~FModDevice() { OsLockDelete(&m_lock); }

FModDevice::Voice* FModDevice::AsVoice(SndVoice voice)
{
    ED_ASSERT(voice != nullptr);
    // The cast is unchecked, so the handle must come from this device's CreateSound or
    // DuplicateSound and still hold a reference.
    return static_cast<Voice*>(voice);
}

uintptr_t FModDevice::AddRefSound(SndVoice voice)
{
    Locked locked(&m_lock);
    // Counts users of this voice only; the holder's count changes when a voice is duplicated or
    // destroyed.
    return ++AsVoice(voice)->refCount;
}

SndVoice FModDevice::CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t size, const void* data)
{
    ED_ASSERT(format != nullptr);
    // Raw memory has no header, so the library learns length, channels and rate from the info
    // block below. The sample format is fixed at 16-bit PCM there, whatever the caller's format
    // says.
    uint32_t mode = HOST_FMOD_OPENRAW | HOST_FMOD_OPENMEMORY | HOST_FMOD_SOFTWARE;
    mode |= (flags & SND_FLAGS_LOOPING) ? HOST_FMOD_LOOP_NORMAL : HOST_FMOD_LOOP_OFF;
    mode |= (flags & SND_FLAG_3D) ? HOST_FMOD_3D | HOST_FMOD_3D_WORLDRELATIVE : HOST_FMOD_2D;

    HostFmodCreateSoundExInfo info {};
    info.size = sizeof info;
    info.length = size;
    info.channels = format->channels;
    info.defaultFrequency = static_cast<int32_t>(format->samplesPerSec);
    info.format = HOST_FMOD_SOUND_FORMAT_PCM16;

    // Taken before the zero block is touched, since all streaming buffers are created from that
    // one shared array.
    Locked locked(&m_lock);
    if (m_system == nullptr) return nullptr;
    if (data == nullptr) {
        ED_ASSERT(size <= FMOD_ZERO_BLOCK_BYTES);
        std::memset(g_zeroBlock, 0, size);
        data = g_zeroBlock;
    }
    IHostFmodSound* sound = nullptr;
    if (m_system->createSound(data, mode, &info, &sound) != HOST_FMOD_OK || sound == nullptr) return nullptr;
    // Voice and holder both start at one reference: the caller owns the voice, and the voice owns
    // its share of the holder.
    auto* holder = new Holder {1, sound};
    return new Voice {1, holder, HostFmodChannel {}};
}

void FModDevice::Shutdown()
{
    Locked locked(&m_lock);
    if (m_system == nullptr) return;
    m_system->release();
    m_system = nullptr;
}

SndVoice FModDevice::DuplicateSound(SndVoice voice)
{
    Locked locked(&m_lock);
    Voice* v = AsVoice(voice);
    ED_ASSERT(v->holder != nullptr);
    ++v->holder->refCount;
    // The copy starts without a channel, so it is silent until its own PlaySound and does not take
    // over the source's playing position.
    return new Voice {1, v->holder, HostFmodChannel {}};
}

bool FModDevice::GetPlayPosition(SndVoice voice, uint32_t* position)
{
    Locked locked(&m_lock);
    Voice* v = AsVoice(voice);
    // A voice that has never played fails here and leaves the position unwritten. On success the
    // position is in bytes of PCM data, not samples or milliseconds.
    if (!HasChannel(v->channel)) return false;
    return v->channel.getPosition(position, HOST_FMOD_TIMEUNIT_PCMBYTES) == HOST_FMOD_OK;
}

void FModDevice::Fail()
{
    LogMsg(LOG_LEVEL_ERROR, "Unable to initialize FMod.");
    if (m_system != nullptr) m_system->release();
    // Nulling the pointer lets a later Init pass its assertion and makes CreateSound and PlaySound
    // return early.
    m_system = nullptr;
}

bool FModDevice::Init()
{
    Locked locked(&m_lock);
    // A second Init needs a Shutdown first. InitLocked may return at any step without cleaning up,
    // because Fail releases whatever system exists by then.
    ED_ASSERT(m_system == nullptr);
    if (!InitLocked()) {
        Fail();
        return false;
    }
    Report();
    return true;
}

bool FModDevice::InitLocked()
{
    if (SndWindow() == nullptr) return false;
    if (HostFmodSystemCreate(&m_system) != HOST_FMOD_OK || m_system == nullptr) {
        m_system = nullptr;
        return false;
    }

    // Driver report: the real device is the first other driver that looks
    // exactly like the primary one.
    std::strcpy(m_deviceName, "Unknown Device");
    std::strcpy(m_vendorName, "Unknown Vendor");
    struct Driver {
        char name[128];
        uint32_t caps;
        int32_t minFrequency, maxFrequency;
        HostFmodSpeakerMode mode;
    };
    int32_t count = 0;
    if (m_system->getNumDrivers(&count) != HOST_FMOD_OK || count < 0) count = 0;
    m_driverCount = count;
    // Sized once and never grown, so the primary pointer taken in the loop stays valid.
    std::vector<Driver> drivers(static_cast<size_t>(count));
    const Driver* primary = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        Driver& d = drivers[size_t(i)];
        d = Driver {};
        if (m_system->getDriverInfo(i, d.name, int32_t(sizeof d.name)) != HOST_FMOD_OK) d.name[0] = 0;
        d.name[sizeof d.name - 1] = 0;
        // A driver whose capabilities can't be read loses its name too, so it can't be picked as
        // the primary one.
        if (m_system->getDriverCaps(i, &d.caps, &d.minFrequency, &d.maxFrequency, &d.mode) != HOST_FMOD_OK)
            d = Driver {};
        if (primary == nullptr && std::strcmp(d.name, kPrimaryDriver) == 0) primary = &d;
    }
    m_detectedEax = 0;
    if (primary != nullptr) {
        for (const Driver& d : drivers) {
            if (&d == primary || d.caps != primary->caps || d.minFrequency != primary->minFrequency ||
                d.maxFrequency != primary->maxFrequency || d.mode != primary->mode)
                continue;
            const size_t n = std::min(std::strlen(d.name), sizeof m_deviceName - 1);
            std::memcpy(m_deviceName, d.name, n);
            m_deviceName[n] = 0;
            m_detectedEax = EaxFromCaps(d.caps);
            break;
        }
    }
    // The configured limit caps the detected level, and a negative limit counts as 0: detected 4
    // with limit 2 gives 2, with limit -1 gives 0.
    m_eaxLevel = std::min<uint32_t>(m_detectedEax, uint32_t(std::max(m_maxEax, 0)));

    // Channel count, speaker mode, DSP buffers and output type are all set before init, as FMOD
    // requires.
    if (m_system->setSoftwareChannels(128) != HOST_FMOD_OK) return false;
    uint32_t caps = 0;
    int32_t minFrequency = 0, maxFrequency = 0;
    HostFmodSpeakerMode mode = HOST_FMOD_SPEAKERMODE_STEREO;
    if (m_system->getDriverCaps(0, &caps, &minFrequency, &maxFrequency, &mode) != HOST_FMOD_OK) return false;
    m_speakerLayout = LayoutFromSpeakerMode(mode);

    // The stereo setting wins over the driver's mode; with neither branch taken the library keeps
    // its own default.
    if (m_stereoSpeakers)
        m_system->setSpeakerMode(HOST_FMOD_SPEAKERMODE_STEREO);
    else if (SndGetValue(SND_VALUE_KEEP_SPEAKERS) == 0)
        m_system->setSpeakerMode(mode);

    // More buffers mean more delay but fewer dropouts. At 48000 Hz, 4 buffers of 1024 samples hold
    // about 85 ms and 10 hold about 213 ms. Emulated hardware and WinMM get 10 before the
    // fast-buffers value or the quality is looked at.
    const bool winmm = SndGetValue(SND_VALUE_WINMM) != 0;
    int32_t buffers;
    if (caps & HOST_FMOD_CAPS_HARDWARE_EMULATED || winmm)
        buffers = 10;
    else if (SndGetValue(SND_VALUE_FAST_BUFFERS) != 0)
        buffers = 4;
    else if (SndGetQuality() < 2)
        buffers = 8;
    else if (SndGetQuality() == 2)
        buffers = 6;
    else
        buffers = 4;
    m_system->setDSPBufferSize(1024, buffers);
    if (winmm)
        m_system->setOutput(HOST_FMOD_OUTPUTTYPE_WINMM);
    else if (SndGetValue(SND_VALUE_ASIO) != 0)
        m_system->setOutput(HOST_FMOD_OUTPUTTYPE_ASIO);

    // A failed start is tried once more in plain stereo, in case the speaker mode was what the
    // output refused.
    if (m_system->init(128, HOST_FMOD_INIT_NORMAL, nullptr) != HOST_FMOD_OK) {
        m_system->setSpeakerMode(HOST_FMOD_SPEAKERMODE_STEREO);
        if (m_system->init(128, HOST_FMOD_INIT_NORMAL, nullptr) != HOST_FMOD_OK) return false;
    }
    int32_t num2d = 0, num3d = 0, total = 0;
    if (m_system->getHardwareChannels(&num2d, &num3d, &total) != HOST_FMOD_OK) return false;
    m_channels2d = uint32_t(std::max(num2d, 0));
    m_channels3d = uint32_t(std::max(num3d, 0));
    return true;
}

void FModDevice::Report()
{
    // The exchange sets the flag and tests it in one step, so a later Init in the same process
    // writes no second section.
    if (g_reported.exchange(true)) return;
    static const char* const kEax[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};
    char text[256];
    std::snprintf(text, sizeof text, "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n",
                  int(m_channels3d), int(m_channels2d), kEax[std::min<uint32_t>(m_detectedEax, 5)], m_driverCount);
    EdReportSection(FMOD_REPORT_SECTION, text);
}

bool FModDevice::LockSound(SndVoice voice, uint32_t offset, uint32_t count, void** region1, uint32_t* count1,
                           void** region2, uint32_t* count2)
{
    Locked locked(&m_lock);
    Voice* v = AsVoice(voice);
    ED_ASSERT(v->holder != nullptr && v->holder->sound != nullptr);
    void* p2 = nullptr;
    uint32_t c2 = 0;
    // The lock is on the shared sound, so what is written is heard through every duplicate. A
    // range that runs past the end comes back in two parts. The second part's outputs may be null,
    // but the first part's pointers go straight to the library.
    if (v->holder->sound->lock(offset, count, region1, &p2, count1, &c2) != HOST_FMOD_OK) return false;
    if (region2 != nullptr) *region2 = p2;
    if (count2 != nullptr) *count2 = c2;
    return true;
}

void FModDevice::PlaySound(const SndPlayParams* params, const SndWaveFormat* format, SndVoice voice)
{
    ED_ASSERT(params != nullptr && format != nullptr);
    Locked locked(&m_lock);
    Voice* v = AsVoice(voice);
    if (m_system == nullptr) return;
    HostFmodChannel channel;
    // Started paused so that volume, pan, pitch and position are in place before anything is
    // heard; the last line of the method unpauses it.
    if (m_system->playSound(HOST_FMOD_CHANNEL_FREE, v->holder->sound, true, &channel) != HOST_FMOD_OK) return;
    // Must come before SetSoundVolume, which finds the channel through the voice.
    v->channel = channel;
    SetSoundVolume(voice, params->effectiveVolume);
    const uint32_t flags = params->flags;
    if (flags & (SND_FLAG_LOOP | SND_FLAG_STREAM)) channel.setLoopCount(-1);
    if (flags & SND_FLAG_PAN) channel.setPan(params->pan);
    // Pitch multiplies the format's rate: 22050 Hz at pitch 2 plays at 44100 Hz.
    if (flags & SND_FLAG_PITCH) channel.setFrequency(float(format->samplesPerSec) * params->pitch);
    if ((flags & SND_FLAG_3D) && !m_lost) {
        // The sound's own range replaces the device's distance scale. Factors of 0.15 and 15 with
        // a scale of 600 give distances of 90 and 9000.
        const float scale = (flags & SND_FLAG_RANGE) ? params->range : m_distanceScale;
        channel.set3DMinMaxDistance(m_minFactor * scale, m_maxFactor * scale);
        const HostFmodVector position = ToFmod(params->position);
        const HostFmodVector velocity {0, 0, 0};
        channel.set3DAttributes(&position, &velocity);
    }
    channel.setPaused(false);
}

bool FModDevice::IsPlaying(SndVoice voice)
{
    Locked locked(&m_lock);
    Voice* v = AsVoice(voice);
    if (!HasChannel(v->channel)) return false;
    bool playing = false;
    // A library error, such as a stale channel handle, counts as not playing.
    return v->channel.isPlaying(&playing) == HOST_FMOD_OK && playing;
}

void FModDevice::ReleaseSound(SndVoice voice)
{
    Locked locked(&m_lock);
    Voice* v = AsVoice(voice);
    ED_ASSERT(v->refCount > 0);
    if (--v->refCount != 0) return;
    // The holder goes first; a sound released with it leaves the channel's
    // handle stale, and the stop that follows then does nothing.
    Holder* holder = v->holder;
    // The sound lives until the last voice sharing it is gone, in whatever order the original and
    // its duplicates are released.
    if (--holder->refCount == 0) {
        holder->sound->release();
        delete holder;
    }
    if (HasChannel(v->channel)) v->channel.stop();
    delete v;
}

void FModDevice::Set3dParams(float rolloff, float minFactor, float maxFactor, float distanceScale)
{
    Locked locked(&m_lock);
    ED_ASSERT(m_system != nullptr);
    m_rolloff = rolloff;
    m_minFactor = minFactor;
    m_maxFactor = maxFactor;
    m_distanceScale = distanceScale;
    // Rolloff reaches the library at once, while the factors and the scale are only stored and
    // read by the next PlaySound; voices already playing keep their distances.
    m_system->set3DSettings(1.0f, 0.0254f, rolloff);
}

void FModDevice::PlayOnce(SndVoice voice)
{
    Locked locked(&m_lock);
    Voice* v = AsVoice(voice);
    // Ends the looping without stopping the voice, which plays on to its end.
    if (HasChannel(v->channel)) v->channel.setLoopCount(0);
}

void FModDevice::Update()
{
    Locked locked(&m_lock);
    ED_ASSERT(m_system != nullptr);
    m_system->update();
}

void FModDevice::SetFrequency(SndVoice voice, uint32_t samplesPerSec)
{
    Locked locked(&m_lock);
    Voice* v = AsVoice(voice);
    if (HasChannel(v->channel)) v->channel.setFrequency(float(samplesPerSec));
}

void FModDevice::UpdateListener(const Vec3* position, const Vec3* facing)
{
    ED_ASSERT(position != nullptr && facing != nullptr);
    Locked locked(&m_lock);
    ED_ASSERT(m_system != nullptr);
    const HostFmodVector pos = ToFmod(*position);
    const HostFmodVector velocity {0, 0, 0};
    const HostFmodVector forward = ToFmod(*facing);
    // Coordinates are passed on unconverted, so the sign of this up vector decides which side is
    // left; flipping it would swap the stereo image. The zero velocity keeps Doppler shift out.
    const HostFmodVector up {0, 0, -1};
    m_system->set3DListenerAttributes(0, &pos, &velocity, &forward, &up);
}

void FModDevice::SetPan(SndVoice voice, float pan)
{
    Locked locked(&m_lock);
    Voice* v = AsVoice(voice);
    if (HasChannel(v->channel)) v->channel.setPan(pan);
}

void FModDevice::SetSoundPosition(SndVoice voice, const Vec3* position)
{
    ED_ASSERT(position != nullptr);
    Locked locked(&m_lock);
    ED_ASSERT(m_system != nullptr);
    Voice* v = AsVoice(voice);
    // Without a channel the position is dropped, not remembered; PlaySound takes its own from the
    // play parameters.
    if (!HasChannel(v->channel)) return;
    const HostFmodVector pos = ToFmod(*position);
    const HostFmodVector velocity {0, 0, 0};
    v->channel.set3DAttributes(&pos, &velocity);
}

void FModDevice::SetSoundVolume(SndVoice voice, int32_t volume)
{
    ED_ASSERT(volume <= 0);
    Locked locked(&m_lock);
    Voice* v = AsVoice(voice);
    if (!HasChannel(v->channel)) return;
    // Clamped to the scale's floor, so -12000 sounds the same as -10000. Values above 0 are a
    // caller's error.
    volume = std::max(volume, -10000);
    v->channel.setVolume(SndMbToLinear(volume));
}

void FModDevice::UnlockSound(SndVoice voice, void* region1, uint32_t count1, void* region2, uint32_t count2)
{
    Locked locked(&m_lock);
    Voice* v = AsVoice(voice);
    ED_ASSERT(v->holder != nullptr && v->holder->sound != nullptr);
    // Takes the regions LockSound returned; the library wants both pointers first and then both
    // counts, unlike this method's own order.
    v->holder->sound->unlock(region1, region2, count1, count2);
}

HostFmodChannel FModDevice::VoiceChannel(SndVoice voice)
{
    Locked locked(&m_lock);
    // Returns a copy of the handle, which a later PlaySound on the voice does not update.
    return AsVoice(voice)->channel;
}
