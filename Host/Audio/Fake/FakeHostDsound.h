// FakeHostDsound: a recording stand-in for HostDsound, for tests of what
// calls it (the DirectSound device). It plays nothing: it records every call
// as a line of text, answers from a configuration (what the "sound card"
// accepts and offers), fails or faults the calls a test scripts, keeps each
// buffer's bytes and state for the test to read, and lets the test end a
// buffer's play by hand.
//
// Install() registers the fake's exports as the module "dsound.dll";
// Uninstall() (or the destruction) gives the module back to the stand-in.
// The fake owns every object it hands out: a released object stays readable
// (its count is 0) until the fake goes. Thread-safe.
//
// Call lines (buffers are "bufferN", N from 1; the primary's listener is
// "listener"; a facet adds ".3d" or ".props"):
//   DirectSoundCreate8(null)
//   GetCaps()  GetSpeakerConfig()  SetSpeakerConfig(4)  SetCooperativeLevel(2)
//   CreateSoundBuffer(size=36, flags=0x10094, bytes=16, format=1x44100x16, alg=default) -> buffer3
//   DuplicateSoundBuffer(buffer3) -> buffer4      buffer3.QueryInterface(3d)
//   buffer3.Release() -> 0      buffer3.Play(looping)      buffer3.SetVolume(-600)
//   buffer3.Lock(0, 16)  buffer3.Unlock(16, 0)  buffer3.GetStatus()  buffer3.Restore()
//   buffer3.3d.SetPosition(1, 2, 3, deferred)      buffer3.3d.SetMinDistance(324, deferred)
//   listener.SetOrientation(0, 1, 0, 0, 0, -1, deferred)   listener.CommitDeferredSettings()
//   buffer2.props.QuerySupport(eax30.listener, 1)  buffer2.props.Set(eax30.listener, 1, 112)
//   DirectSoundEnumerateA()     GetDeviceID(null)
// A scripted failure appends " failed 0x88780078"; a scripted fault " fault".
#pragma once

#include "Host/Audio/HostDsound.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FakeHostDsound {
public:
    struct EnumDevice {
        std::string description;
        std::string module;
        bool hasId = true;        // false: the null id ("Primary Sound Driver")
        HostDsGuid id {};
    };
    // What a buffer was told (the fake's view of it).
    struct BufferState {
        uint32_t number = 0;
        uint32_t refs = 0;
        uint32_t flags = 0;       // as created
        uint32_t bytes = 0;
        HostDsWaveFormat format {};
        std::vector<uint8_t> data;
        bool playing = false;
        bool looping = false;
        int32_t volume = 0;
        int32_t pan = 0;
        uint32_t frequency = 0;
        uint32_t position = 0;    // play cursor the test sets
        float position3d[3] {0, 0, 0};
        float minDistance = 1.0f;
        float maxDistance = 1e9f;
        // EAX records set on this buffer's property set, by set name ("eax30.buffer").
        std::map<std::string, std::vector<uint8_t>> records;
    };

    FakeHostDsound();
    ~FakeHostDsound();
    FakeHostDsound(const FakeHostDsound&) = delete;
    FakeHostDsound& operator=(const FakeHostDsound&) = delete;

    void Install();
    void Uninstall();

    // Configuration (set before the device's Init).
    bool accept36 = true;                        // false: 36-byte descriptions are refused
    bool grantPriority = true;                   // false: the priority level is refused
    bool primary3d = true;                       // false: a 3-D primary buffer is refused
    uint32_t speakerConfig = HOST_DSSPEAKER_STEREO;
    uint32_t hardwareBuffers = 64;               // LOCHARDWARE buffers alive at once
    uint32_t eaxLevel = 3;                       // highest EAX version the sets answer (0: none, 2-5)
    bool propertySets = true;                    // hardware buffers answer the property-set interface
    bool refuseListenerSet = false;              // listener EAX records are refused
    std::vector<EnumDevice> devices;             // default: "Primary Sound Driver" and the OpenAL output

    // The next `count` calls of `method` (the name in the call lines, e.g.
    // "CreateSoundBuffer", "Lock", "GetStatus", "CommitDeferredSettings")
    // fail with `code`, or throw HostFault.
    void FailNext(const std::string& method, int32_t code, uint32_t count = 1);
    void FaultNext(const std::string& method, uint32_t count = 1);

    std::vector<std::string> Calls();
    void ClearCalls();
    // A buffer by number (null when none); the returned pointer stays valid
    // while the fake lives. Read it only while the code under test is idle.
    BufferState* Buffer(uint32_t number);
    // The buffer a device voice is (the pointer the fake handed out).
    BufferState* BufferOf(const void* object);
    uint32_t BufferCount();
    // Buffers alive (count above 0), the primary included.
    uint32_t LiveBuffers();
    // Ends a buffer's play as a one-shot reaching its end does.
    void EndPlay(uint32_t number);
    // The listener's values as set (deferred ones are applied at the commit).
    struct ListenerState {
        float position[3] {0, 0, 0};
        float front[3] {0, 0, 1};
        float top[3] {0, 1, 0};
        float distanceFactor = 1.0f;
        float rolloff = 1.0f;
        uint32_t commits = 0;
    };
    ListenerState Listener();
    uint32_t DeviceRefs();

    struct Impl;

private:
    std::unique_ptr<Impl> m;
};
