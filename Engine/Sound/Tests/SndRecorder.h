// A recording device for the decode thread's tests: the mute device, with
// every call the thread makes logged, the locked ranges and the play cursor
// at each lock, a copy of every voice's bytes (created data, and what each
// unlock wrote at its locked offset), cursors the test sets, a failing lock
// and a lost state on request.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndInt.h"

// Records what the sound code asks of its device, so tests can check it afterwards. Overrides take
// the inherited recursive lock, note the call in the shared members, and pass creation, locking,
// unlocking and playing on to the mute device; volume, frequency, pan, position and environment
// calls are only recorded. LockSound leaves the voice and offset for the UnlockSound that follows.
// Tests should read through With, Voice or Locks, because the decode thread may be adding records
// at the same time.
class RecordingDevice : public MuteDevice {
public:
    struct LockRecord {
        SndVoice voice;
        uint32_t offset;
        uint32_t count;
        uint32_t cursor;     // the voice's play cursor when it was locked
    };
    // The lists grow in call order, so the last element is the value sent most recently.
    struct VoiceRecord {
        uint32_t flags = 0;
        SndWaveFormat format{};
        std::vector<uint8_t> bytes;
        uint32_t cursor = 0;
        bool playedOnce = false;
        std::vector<int32_t> volumes;
        std::vector<uint32_t> frequencies;
        std::vector<float> pans;
        std::vector<Vec3> positions;
        std::vector<SndVoiceEnv> environments;   // every per-voice record sent
        std::vector<uint32_t> playFlags;         // the flags of each PlaySound
    };

    // The base creates the voice first because its handle is the key of the record. The record is
    // then reset, so a handle used before starts clean.
    SndVoice CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t size, const void* data) override
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        SndVoice voice = MuteDevice::CreateSound(flags, format, size, data);
        VoiceRecord& v = voices[voice];
        v = VoiceRecord{};
        v.flags = flags;
        v.format = *format;
        // A fill other than zero makes bytes that were never written stand out from written
        // silence.
        v.bytes.assign(size, 0xCD);
        if (data)
            std::memcpy(v.bytes.data(), data, size);
        calls.push_back("CreateSound");
        return voice;
    }
    bool GetPlayPosition(SndVoice voice, uint32_t* position) override
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (playCursors)
            return MuteDevice::GetPlayPosition(voice, position);
        *position = voices[voice].cursor;
        return true;
    }
    // A refused lock appears in the call log but not in the list of ranges, and it leaves the
    // remembered voice and offset as they were.
    bool LockSound(SndVoice voice, uint32_t offset, uint32_t count, void** region1, uint32_t* count1, void** region2,
                   uint32_t* count2) override
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        calls.push_back("LockSound");
        if (failLock)
            return false;
        locks.push_back({voice, offset, count, voices[voice].cursor});
        // There is one slot for all voices, so each lock must be unlocked before the next one is
        // taken.
        m_lockedVoice = voice;
        m_lockedOffset = offset;
        return MuteDevice::LockSound(voice, offset, count, region1, count1, region2, count2);
    }
    void UnlockSound(SndVoice voice, void* region1, uint32_t count1, void* region2, uint32_t count2) override
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        calls.push_back("UnlockSound");
        std::vector<uint8_t>& bytes = voices[m_lockedVoice].bytes;
        // Copied before the base unlocks, while the region is still valid. Offsets wrap at the end
        // of the buffer: with 1000 bytes and a lock at 900, byte 100 of the region lands at 0.
        for (uint32_t i = 0; i < count1 && !bytes.empty(); ++i)
            bytes[(m_lockedOffset + i) % bytes.size()] = static_cast<uint8_t*>(region1)[i];
        // Only the first region is copied into the record, so a lock split in two fails the test.
        EXPECT_EQ(count2, 0u);
        MuteDevice::UnlockSound(voice, region1, count1, region2, count2);
    }
    void PlayOnce(SndVoice voice) override
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        calls.push_back("PlayOnce");
        voices[voice].playedOnce = true;
        MuteDevice::PlayOnce(voice);
    }
    void SetSoundVolume(SndVoice voice, int32_t volume) override
    {
        // The hook is copied under the lock but called after this hold ends, so the test's code
        // does not run inside it.
        std::function<void(SndVoice, int32_t)> hook;
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            voices[voice].volumes.push_back(volume);
            hook = onVolume;
        }
        if (hook)
            hook(voice, volume);
    }
    void SetFrequency(SndVoice voice, uint32_t samplesPerSec) override
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        voices[voice].frequencies.push_back(samplesPerSec);
    }
    void SetPan(SndVoice voice, float pan) override
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        voices[voice].pans.push_back(pan);
    }
    void SetSoundPosition(SndVoice voice, const Vec3* position) override
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        voices[voice].positions.push_back(*position);
    }
    void PlaySound(const SndPlayParams* params, const SndWaveFormat* format, SndVoice voice) override
    {
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            voices[voice].playFlags.push_back(params->flags);
        }
        MuteDevice::PlaySound(params, format, voice);
    }
    void SetSoundEax(SndVoice voice, const SndVoiceEnv* environment) override
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        voices[voice].environments.push_back(*environment);
    }
    // Atomic, so it can be polled without the device lock.
    bool IsLost() override { return lost.load(); }

    // Runs f under the device's lock.
    template <typename F>
    auto With(F f)
    {
        // The plain auto return type makes the result a copy, which stays valid after the lock is
        // released.
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        return f();
    }
    void SetCursor(SndVoice voice, uint32_t cursor)
    {
        With([&] { voices[voice].cursor = cursor; });
    }
    VoiceRecord Voice(SndVoice voice)
    {
        // An unknown handle throws here, where the [] operator would silently add an empty record.
        return With([&] { return voices.at(voice); });
    }
    std::vector<LockRecord> Locks()
    {
        return With([&] { return locks; });
    }

    void SetEnvironment(const SndReverbEnv* environment) override
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        const auto* bytes = reinterpret_cast<const uint8_t*>(environment);
        // The record is 23 words of 4 bytes, 92 in all, and is kept as raw bytes for exact
        // comparison.
        environments.emplace_back(bytes, bytes + 92);
    }

    std::vector<std::string> calls;
    std::vector<LockRecord> locks;
    std::vector<std::vector<uint8_t>> environments;   // every listener record sent
    std::map<SndVoice, VoiceRecord> voices;
    bool failLock = false;
    // Report the cursors the mute device moves as the sound update runs
    // instead of the ones the test sets.
    bool playCursors = false;
    std::atomic<bool> lost{false};
    std::function<void(SndVoice, int32_t)> onVolume;

private:
    SndVoice m_lockedVoice = nullptr;
    uint32_t m_lockedOffset = 0;
};
