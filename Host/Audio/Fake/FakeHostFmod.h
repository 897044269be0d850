// FakeHostFmod: a recording stand-in for HostFmod, for tests of what calls it
// (the FMOD device). It plays nothing: it records every call as a line of
// text, answers from a configuration (drivers, hardware channels), fails
// the calls a test scripts, keeps each sound's bytes so tests can read what
// was written through its locks, and lets the test move channel cursors and
// end channels by hand.
//
// Install() makes HostFmodSystemCreate hand out this fake (recorded as
// "System_Create"); the fake outlives every system and sound it hands out
// and owns their memory. Thread-safe.
//
// Call lines ("method(arguments)"; floats as %g, vectors as (x, y, z),
// null as "null"):
//   System_Create()                       release()
//   getNumDrivers()                       getDriverInfo(1)
//   getDriverCaps(1)                      setSoftwareChannels(128)
//   setSpeakerMode(2)                     setDSPBufferSize(1024, 8)
//   setOutput(7)                          init(128, 0)
//   getHardwareChannels()                 set3DSettings(1, 0.0254, 1)
//   update()                              set3DListenerAttributes(0, (1, 2, 3), (0, 0, 0), (0, 1, 0), (0, 0, -1))
//   createSound(mode=0x1842, length=4096, channels=1, rate=44100, format=2, data=yes) -> sound1
//   playSound(-1, sound1, paused) -> channel0.1
//   sound1.lock(0, 4096)                  sound1.unlock(4096, 0)            sound1.release()
//   channel0.1.setVolume(0.5)             channel0.1.setPaused(false)       ... (every channel method)
// A scripted failure is recorded too, with " failed <code>" after the line.
#pragma once

#include "Host/Audio/HostFmod.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FakeHostFmod final : public IHostFmodSystem {
public:
    struct Driver {
        std::string name;
        uint32_t caps = HOST_FMOD_CAPS_NONE;
        int32_t minFrequency = 100;
        int32_t maxFrequency = 200000;
        HostFmodSpeakerMode speakerMode = HOST_FMOD_SPEAKERMODE_STEREO;
    };
    // What a channel was told (the fake's view of it).
    struct ChannelState {
        bool exists = false;             // the handle is not stale
        uint32_t sound = 0;              // the sound's number (1, 2, ...)
        bool playing = false;
        bool paused = false;
        float volume = 1.0f;
        float pan = 0.0f;
        float frequency = 0.0f;
        int32_t loopCount = 0;
        uint32_t position = 0;           // bytes, as SetPosition left it
        HostFmodVector position3d {};
        float minDistance = 1.0f;
        float maxDistance = 10000.0f;
    };

    FakeHostFmod();
    ~FakeHostFmod();
    FakeHostFmod(const FakeHostFmod&) = delete;
    FakeHostFmod& operator=(const FakeHostFmod&) = delete;

    // Makes HostFmodSystemCreate return this fake until Uninstall (or the
    // fake's destruction).
    void Install();
    void Uninstall();

    // Configuration: the drivers getNumDrivers and friends report (default:
    // "Primary Sound Driver" and "OpenAL Soft", both caps 0, 100-200,000 Hz,
    // stereo) and getHardwareChannels' answer (default 0, 0, 0).
    std::vector<Driver> drivers;
    int32_t hardware2d = 0;
    int32_t hardware3d = 0;
    int32_t hardwareTotal = 0;

    // The next `count` calls of `method` (the name as in the call lines, e.g.
    // "init", "System_Create", "lock", "setVolume") fail with `result` and
    // change nothing.
    void FailNext(const std::string& method, HostFmodResult result = HOST_FMOD_ERR_FAKE, uint32_t count = 1);

    // The calls recorded since the last ClearCalls, and only their method names.
    std::vector<std::string> Calls() const;
    std::vector<std::string> Methods() const;
    void ClearCalls();

    // Recorded settings.
    int32_t SoftwareChannels() const;
    HostFmodSpeakerMode SpeakerMode() const;   // as last set (stereo until then)
    bool SpeakerModeSet() const;
    uint32_t DspBufferLength() const;
    int32_t DspBufferCount() const;
    int32_t Output() const;                    // -1 until set
    bool Initialized() const;

    // Sounds: how many are alive, and a sound's bytes (empty once released).
    uint32_t LiveSounds() const;
    std::vector<uint8_t> SoundBytes(uint32_t sound) const;
    uint32_t SoundMode(uint32_t sound) const;

    // Channels: their state, the cursor getPosition reports (bytes), and
    // ending a channel as its sound would (isPlaying then false).
    ChannelState Channel(const HostFmodChannel& channel) const;
    void SetPosition(const HostFmodChannel& channel, uint32_t bytes);
    void EndChannel(const HostFmodChannel& channel);

    // IHostFmodSystem
    HostFmodResult release() override;
    HostFmodResult getNumDrivers(int32_t* count) override;
    HostFmodResult getDriverInfo(int32_t id, char* name, int32_t nameLength) override;
    HostFmodResult getDriverCaps(int32_t id, uint32_t* caps, int32_t* minFrequency, int32_t* maxFrequency,
                                 HostFmodSpeakerMode* speakerMode) override;
    HostFmodResult setSoftwareChannels(int32_t count) override;
    HostFmodResult setSpeakerMode(HostFmodSpeakerMode mode) override;
    HostFmodResult setDSPBufferSize(uint32_t length, int32_t count) override;
    HostFmodResult setOutput(int32_t output) override;
    HostFmodResult init(int32_t maxChannels, uint32_t flags, void* driverData) override;
    HostFmodResult getHardwareChannels(int32_t* num2d, int32_t* num3d, int32_t* total) override;
    HostFmodResult set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale) override;
    HostFmodResult update() override;
    HostFmodResult set3DListenerAttributes(int32_t listener, const HostFmodVector* position,
                                           const HostFmodVector* velocity, const HostFmodVector* forward,
                                           const HostFmodVector* up) override;
    HostFmodResult createSound(const void* data, uint32_t mode, const HostFmodCreateSoundExInfo* exinfo,
                               IHostFmodSound** sound) override;
    HostFmodResult playSound(int32_t channelId, IHostFmodSound* sound, bool paused, HostFmodChannel* channel) override;
    HostFmodResult channelGetPosition(const HostFmodChannel& channel, uint32_t* position, uint32_t unit) override;
    HostFmodResult channelIsPlaying(const HostFmodChannel& channel, bool* playing) override;
    HostFmodResult channelStop(const HostFmodChannel& channel) override;
    HostFmodResult channelSetLoopCount(const HostFmodChannel& channel, int32_t count) override;
    HostFmodResult channelSetFrequency(const HostFmodChannel& channel, float frequency) override;
    HostFmodResult channelGetFrequency(const HostFmodChannel& channel, float* frequency) override;
    HostFmodResult channelSetPan(const HostFmodChannel& channel, float pan) override;
    HostFmodResult channelSetVolume(const HostFmodChannel& channel, float volume) override;
    HostFmodResult channelGetVolume(const HostFmodChannel& channel, float* volume) override;
    HostFmodResult channelSetPaused(const HostFmodChannel& channel, bool paused) override;
    HostFmodResult channelGetPaused(const HostFmodChannel& channel, bool* paused) override;
    HostFmodResult channelSet3DAttributes(const HostFmodChannel& channel, const HostFmodVector* position,
                                          const HostFmodVector* velocity) override;
    HostFmodResult channelSet3DMinMaxDistance(const HostFmodChannel& channel, float minDistance,
                                              float maxDistance) override;

    // The fake's sounds (public for its own implementation).
    class Sound;

private:
    struct Slot;
    HostFmodResult Record(const std::string& method, const std::string& line);
    Slot* Find(const HostFmodChannel& channel);
    const Slot* Find(const HostFmodChannel& channel) const;
    std::string Name(const HostFmodChannel& channel) const;
    HostFmodResult ChannelCall(const HostFmodChannel& channel, const char* method, const std::string& arguments,
                               Slot** slot);
    HostFmodResult Create(IHostFmodSystem** system);
    friend HostFmodResult FakeHostFmodFactory(IHostFmodSystem** system);

    mutable std::recursive_mutex lock_;
    struct Failure {
        std::string method;
        HostFmodResult result;
        uint32_t count;
    };
    std::vector<Failure> failures_;
    std::vector<std::string> calls_;
    bool initialized_ = false;
    int32_t softwareChannels_ = -1;
    HostFmodSpeakerMode speakerMode_ = HOST_FMOD_SPEAKERMODE_STEREO;
    bool speakerModeSet_ = false;
    uint32_t dspLength_ = 0;
    int32_t dspCount_ = 0;
    int32_t output_ = -1;
    std::vector<std::unique_ptr<Sound>> sounds_;
    std::vector<Slot> slots_;
    uint64_t plays_ = 0;
};
