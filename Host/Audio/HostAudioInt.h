// HostAudioInt: what the sound output's own modules share, and what a stand-in
// built on the output needs beyond HostAudio.h (the lock, a voice's OpenAL
// sources, OpenAL itself). Host/Audio only.
//
// Invariants (beyond HostAudio.h's):
// - g_hostAudio.lock guards everything here and every OpenAL call; the
//   context is current for the whole process while the output is open.
// - Data and voices are on the output's lists from creation until their
//   last release; `alive` is false once their OpenAL objects are gone (the
//   output closed), and then only their memory remains.
// - A voice's record holds every property it has (gains, rate, looping,
//   3-D values), so its sources can be made again on another device (a lost
//   device's voices move to the silent output).
#pragma once

#include "Host/Audio/HostAudio.h"
#include "Host/HostTypes.h"

#define AL_ALEXT_PROTOTYPES 1
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

// OpenAL Soft 1.19.1's AL_SOFTX_map_buffer (buffer storage mapped for the
// application; persistent mappings stay valid while sources play the
// buffer). Its declarations are not in the 1.19 headers: these are its
// entry points and flags, looked up once the extension is found.
typedef unsigned int HostAlBitfield;   // the extension's ALbitfieldSOFT
typedef void(AL_APIENTRY* HostAlBufferStorageProc)(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size,
                                                     ALsizei frequency, HostAlBitfield flags);
typedef void*(AL_APIENTRY* HostAlMapBufferProc)(ALuint buffer, ALsizei offset, ALsizei length, HostAlBitfield access);
typedef void(AL_APIENTRY* HostAlUnmapBufferProc)(ALuint buffer);
enum : HostAlBitfield {
    HOST_AL_MAP_READ_BIT = 0x1,
    HOST_AL_MAP_WRITE_BIT = 0x2,
    HOST_AL_MAP_PERSISTENT_BIT = 0x4,
};

struct HostAudioData {
    std::atomic<uint32_t> references {1};
    uint32_t channels = 0;
    uint32_t rate = 0;
    uint32_t bytes = 0;              // as created
    uint32_t frames = 0;             // whole frames in `bytes`
    bool alive = false;
    ALuint buffers[2] {};            // one mono buffer per channel
    int16_t* planes[2] {};           // their persistently mapped storage, `frames` samples each
    // Outstanding locks: the Host's copy of each locked range.
    struct Lock {
        uint8_t* memory;             // region 1, then region 2
        uint32_t offset;
        uint32_t firstBytes;
        uint32_t secondBytes;
    };
    std::vector<Lock> locks;
    HostAudioData* prev = nullptr;
    HostAudioData* next = nullptr;
};

struct HostAudioVoice {
    std::atomic<uint32_t> references {1};
    HostAudioData* data = nullptr;   // one reference
    bool spatial = false;
    bool alive = false;
    uint32_t sourceCount = 0;        // 2-D: 2 (left, right); 3-D: the data's channels
    ALuint sources[2] {};
    float gains[2] {1.0f, 1.0f};
    uint32_t rate = 0;
    bool looping = false;
    HostAudio3dVoice current {};     // committed 3-D values
    HostAudio3dVoice pending {};     // values set deferred, not yet committed
    uint32_t pendingFields = 0;      // HOST_AUDIO_3D_* bits of `pending`
    bool started = false;            // played and not stopped since (it may have ended)
    bool positionParked = false;     // a cursor set while not playing, for the next play
    uint32_t parkedBytes = 0;
    bool muteAtMax = false;
    HostAudioVoice* prev = nullptr;
    HostAudioVoice* next = nullptr;
};

struct HostAudioState {
    std::mutex lock;
    uint32_t opens = 0;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool loopback = false;           // rendered by the Host on its clock
    bool capture = false;            // rendered frames kept (tests)
    bool lost = false;
    bool loseRequested = false;      // a test reported the device disconnected
    HostAudioOutputInfo info {};
    // Rendering on the Host clock (loopback only).
    uint64_t startMs = 0;            // t0
    bool manualClock = false;        // the clock kind t0 was read from
    uint64_t rendered = 0;           // frames since t0
    uint32_t block = 441;            // frames of the render grid
    std::vector<float> mix;
    std::vector<int16_t> captured;
    HHostObject timer = nullptr;
    HHostObject timerStop = nullptr;
    // OpenAL's entry points and values found at the open.
    HostAlBufferStorageProc bufferStorage = nullptr;
    HostAlMapBufferProc mapBuffer = nullptr;
    HostAlUnmapBufferProc unmapBuffer = nullptr;
    LPALCRENDERSAMPLESSOFT renderSamples = nullptr;
    ALint linearResampler = -1;
    // Objects and the listener.
    HostAudioData* datas = nullptr;
    HostAudioVoice* voices = nullptr;
    HostAudioListener listener {};
    HostAudioListener pendingListener {};
    uint32_t listenerPendingFields = 0;   // HOST_AUDIO_LISTENER_* bits of pendingListener
    std::string log;
};

extern HostAudioState g_hostAudio;

// Takes the lock and brings the output up to date for a call: renders
// every frame up to the Host clock's now, or notices a lost device.
std::unique_lock<std::mutex> HostAudioEnter();
// The same under the lock already held.
void HostAudioCatchUpLocked();

// A gain clamped to 0..1 (NaN gives 0).
inline float HostAudioClamp01(float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// Writes "[Audio] text" to standard error and keeps it for the tests' log.
void HostAudioLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Makes a data's OpenAL buffers with mapped storage (zero-filled); under the
// lock with the context current. False when OpenAL refuses (nothing kept).
bool HostAudioDataMakeAl(HostAudioData* data);
// Deletes a data's buffers (their sources must be gone).
void HostAudioDataDropAl(HostAudioData* data);
// Makes a voice's sources and gives them every property of its record.
bool HostAudioVoiceMakeAl(HostAudioVoice* voice);
// Deletes a voice's sources.
void HostAudioVoiceDropAl(HostAudioVoice* voice);
// Applies the listener record to OpenAL.
void HostAudioApplyListenerLocked();
// Re-applies every 3-D voice's gain (mute at maximum distance follows the
// listener).
void HostAudioApplyVoiceGainsLocked();
// Moves a voice's pending 3-D values into its current ones; true when there
// were any.
bool HostAudioVoiceTakePendingLocked(HostAudioVoice* voice);
// Gives a 3-D voice's current values to its sources.
void HostAudioVoiceApply3dLocked(HostAudioVoice* voice);
// A voice's sources, for a stand-in that sets more on them (effects); the
// count is returned. Under the lock.
uint32_t HostAudioVoiceSources(const HostAudioVoice* voice, ALuint* sources);
