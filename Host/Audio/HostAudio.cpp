// HostAudio: the output itself (OpenAL's device and context), rendering on the
// Host clock when there is no sound device, the lost-device move, the
// listener and the commit of deferred 3-D values, and the platforms' laws.
// Data and voices are in HostAudioVoice.cpp.
//
// OpenAL Soft 1.19 takes the speaker layout of a real device only from its
// configuration files. Unless the user names a file of their own
// (ALSOFT_CONF), the Host writes one asking for stereo and names it for the
// first open, when OpenAL reads its configuration (once per process). Tests
// get a fuller file (every setting that changes the mix spelled out, no
// back end but the null one), so nothing of the machine or the user counts.
#include "Host/Audio/HostAudioInt.h"
#include "Host/Audio/HostAudioTest.h"
#include "Host/HostClock.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

HostAudioState g_hostAudio;

namespace {

// The render grid and the timer's period, in output frames and Host ms.
constexpr uint32_t kGridPerSecond = 100;
constexpr uint32_t kTimerMs = 20;
// A catch-up longer than this (a clock switched under the output) is cut
// short: the frames beyond are skipped rather than rendered.
constexpr uint64_t kMaxCatchUpSeconds = 120;
// The loopback device's format (tests and the silent output).
constexpr ALCint kLoopbackRate = 44100;
constexpr ALCint kMinSources = 1024;

struct TestSwitches {
    bool loopback = false;
    bool failOpen = false;
    bool used = false;        // a switch was set before OpenAL read its configuration
};
TestSwitches g_test;

// The configuration file named for OpenAL's first read, and what the
// environment held before.
struct ConfigFile {
    bool done = false;
    std::string path;
    bool setConf = false;
    bool setDrivers = false;
    std::string oldDrivers;
    bool hadDrivers = false;
};
ConfigFile g_config;

const char kUserConfig[] =
    "# Written by the game for OpenAL Soft: the output is stereo.\n"
    "[general]\n"
    "channels = stereo\n";

const char kTestConfig[] =
    "# Written by the game's tests for OpenAL Soft: nothing of the machine counts.\n"
    "[general]\n"
    "drivers = null\n"
    "channels = stereo\n"
    "stereo-mode = speakers\n"
    "stereo-encoding = panpot\n"
    "hrtf = false\n"
    "cf_level = 0\n"
    "resampler = linear\n"
    "output-limiter = false\n"
    "dither = false\n"
    "volume-adjust = 0\n"
    "front-stablizer = false\n"
    "excludefx =\n"
    "default-reverb =\n"
    "rt-prio = 0\n"
    "sources = 1024\n"
    "sends = 1\n"
    "[decoder]\n"
    "hq-mode = false\n"
    "distance-comp = false\n"
    "nfc = false\n";

// Writes the configuration file and names it in the environment, before
// OpenAL's first open. The user's own file (ALSOFT_CONF) wins outside tests.
void ConfigBeforeFirstOpen()
{
    if (g_config.done)
        return;
    const bool test = g_test.used;
    if (!test && std::getenv("ALSOFT_CONF") != nullptr)
        return;
    std::error_code error;
    std::string path = (std::filesystem::temp_directory_path(error) / "kv-openal-XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        HostAudioLog("cannot write OpenAL's configuration in the temporary folder: the output keeps OpenAL's own layout");
        return;
    }
    const char* text = test ? kTestConfig : kUserConfig;
    const size_t length = std::strlen(text);
    const bool written = write(fd, text, length) == static_cast<ssize_t>(length);
    close(fd);
    if (!written) {
        unlink(path.c_str());
        return;
    }
    g_config.path = path;
    setenv("ALSOFT_CONF", path.c_str(), 1);
    g_config.setConf = true;
    if (test) {
        // The back ends are chosen before the files are read: only the null
        // one is started, so no sound server or card is looked for.
        const char* old = std::getenv("ALSOFT_DRIVERS");
        g_config.hadDrivers = old != nullptr;
        if (old != nullptr)
            g_config.oldDrivers = old;
        setenv("ALSOFT_DRIVERS", "null", 1);
        g_config.setDrivers = true;
    }
}

// After the first open OpenAL has read its configuration for good: the file
// and the environment entries go.
void ConfigAfterFirstOpen()
{
    if (g_config.done)
        return;
    g_config.done = true;
    if (g_config.setConf) {
        unsetenv("ALSOFT_CONF");
        unlink(g_config.path.c_str());
    }
    if (g_config.setDrivers) {
        if (g_config.hadDrivers)
            setenv("ALSOFT_DRIVERS", g_config.oldDrivers.c_str(), 1);
        else
            unsetenv("ALSOFT_DRIVERS");
    }
}

template <typename T>
T Proc(const char* name)
{
    return reinterpret_cast<T>(alGetProcAddress(name));
}

// Makes a context on `device` (HRTF and limiter off, enough sources, one
// auxiliary send) and, for a loopback device, its render format.
ALCcontext* MakeContext(ALCdevice* device, bool loopback)
{
    std::vector<ALCint> attributes = {
        ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, ALC_MONO_SOURCES, kMinSources,
        ALC_STEREO_SOURCES, 0, ALC_MAX_AUXILIARY_SENDS, 1,
    };
    if (loopback) {
        const ALCint format[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, kLoopbackRate};
        attributes.insert(attributes.end(), std::begin(format), std::end(format));
    }
    attributes.push_back(0);
    return alcCreateContext(device, attributes.data());
}

// Makes the silent or capturing loopback output. False when OpenAL has no
// loopback device.
bool OpenLoopback(ALCdevice** device, ALCcontext** context)
{
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
        HostAudioLog("OpenAL has no loopback device (ALC_SOFT_loopback)");
        return false;
    }
    ALCdevice* made = alcLoopbackOpenDeviceSOFT(nullptr);
    if (made == nullptr) {
        HostAudioLog("OpenAL's loopback device did not open");
        return false;
    }
    ALCcontext* ctx = MakeContext(made, true);
    if (ctx == nullptr) {
        HostAudioLog("OpenAL's loopback device refused the format (error %#x)", alcGetError(made));
        alcCloseDevice(made);
        return false;
    }
    *device = made;
    *context = ctx;
    return true;
}

// Reads what the Host needs of a fresh context (current) and sets the
// process-wide values: distance model, no Doppler, the listener.
bool SetUpContext(ALCdevice* device)
{
    HostAudioState& s = g_hostAudio;
    if (!alIsExtensionPresent("AL_SOFTX_map_buffer")) {
        HostAudioLog("OpenAL has no mapped buffer storage (AL_SOFTX_map_buffer)");
        return false;
    }
    s.bufferStorage = Proc<HostAlBufferStorageProc>("alBufferStorageSOFT");
    s.mapBuffer = Proc<HostAlMapBufferProc>("alMapBufferSOFT");
    s.unmapBuffer = Proc<HostAlUnmapBufferProc>("alUnmapBufferSOFT");
    s.renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(device, "alcRenderSamplesSOFT"));
    if (s.bufferStorage == nullptr || s.mapBuffer == nullptr || s.unmapBuffer == nullptr) {
        HostAudioLog("OpenAL lacks the mapped buffer entry points");
        return false;
    }
    s.linearResampler = -1;
    if (alIsExtensionPresent("AL_SOFT_source_resampler")) {
        const ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
        for (ALint i = 0; i < count; ++i) {
            const ALchar* name = alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, i);
            if (name != nullptr && std::strcmp(name, "Linear") == 0)
                s.linearResampler = i;
        }
    }
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    alDopplerFactor(0.0f);
    HostAudioApplyListenerLocked();
    alGetError();
    return true;
}

void FillInfo(ALCdevice* device, bool isDevice)
{
    HostAudioState& s = g_hostAudio;
    HostAudioOutputInfo& info = s.info;
    info = {};
    const ALCchar* name = alcGetString(device, ALC_DEVICE_SPECIFIER);
    std::snprintf(info.name, sizeof info.name, "%s", name != nullptr ? name : "");
    ALCint value = 0;
    alcGetIntegerv(device, ALC_FREQUENCY, 1, &value);
    info.rate = value > 0 ? static_cast<uint32_t>(value) : static_cast<uint32_t>(kLoopbackRate);
    value = 0;
    alcGetIntegerv(device, ALC_MONO_SOURCES, 1, &value);
    info.sources = static_cast<uint32_t>(std::max(value, 0));
    value = 0;
    alcGetIntegerv(device, ALC_STEREO_SOURCES, 1, &value);
    info.sources += static_cast<uint32_t>(std::max(value, 0));
    info.channels = 2;
    if (isDevice && alcIsExtensionPresent(device, "ALC_SOFT_loopback")) {
        // The layout a real device runs in is OpenAL's choice (the user's
        // configuration may name another): its channel count.
        const ALCenum channelsEnum = alcGetEnumValue(device, "ALC_FORMAT_CHANNELS_SOFT");
        value = 0;
        alcGetIntegerv(device, channelsEnum, 1, &value);
        if (value == ALC_MONO_SOFT)
            info.channels = 1;
        else if (value == ALC_QUAD_SOFT)
            info.channels = 4;
        else if (value == ALC_5POINT1_SOFT)
            info.channels = 6;
        else if (value == ALC_6POINT1_SOFT)
            info.channels = 7;
        else if (value == ALC_7POINT1_SOFT)
            info.channels = 8;
    }
    info.device = isDevice;
    if (info.sources < static_cast<uint32_t>(kMinSources))
        HostAudioLog("OpenAL gives %u sources, fewer than the %d asked for", info.sources, kMinSources);
}

// Starts rendering on the Host clock from now.
void StartClock()
{
    HostAudioState& s = g_hostAudio;
    s.startMs = HostGetTickCount64();
    s.manualClock = HostClockIsManual();
    s.rendered = 0;
    s.block = std::max<uint32_t>(1, s.info.rate / kGridPerSecond);
    s.mix.assign(static_cast<size_t>(s.block) * 2, 0.0f);
}

// Opens the output: the default device, else the silent loopback. Under the
// lock.
bool OpenOutputLocked()
{
    HostAudioState& s = g_hostAudio;
    ConfigBeforeFirstOpen();
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool isDevice = false;
    s.capture = false;
    if (g_test.loopback) {
        if (!OpenLoopback(&device, &context)) {
            ConfigAfterFirstOpen();
            return false;
        }
        s.capture = true;
    } else {
        const char* reason = "the test switch";
        if (!g_test.failOpen) {
            device = alcOpenDevice(nullptr);
            reason = "OpenAL found none";
            if (device != nullptr) {
                context = MakeContext(device, false);
                if (context == nullptr) {
                    reason = "OpenAL's device refused a context";
                    alcCloseDevice(device);
                    device = nullptr;
                }
            }
        }
        isDevice = device != nullptr;
        if (!isDevice) {
            HostAudioLog("no sound device (%s): sound plays silently", reason);
            if (!OpenLoopback(&device, &context)) {
                ConfigAfterFirstOpen();
                return false;
            }
        }
    }
    ConfigAfterFirstOpen();
    alcMakeContextCurrent(context);
    if (!SetUpContext(device)) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
        return false;
    }
    s.device = device;
    s.context = context;
    s.loopback = !isDevice;
    s.lost = false;
    s.loseRequested = false;
    s.captured.clear();
    FillInfo(device, isDevice);
    StartClock();
    return true;
}

// Frames the output should have rendered by Host time `nowMs`.
uint64_t FramesDue(uint64_t nowMs)
{
    HostAudioState& s = g_hostAudio;
    if (nowMs <= s.startMs)
        return 0;
    return (nowMs - s.startMs) * s.info.rate / 1000;
}

void Convert(const float* in, size_t count, std::vector<int16_t>* out)
{
    const size_t base = out->size();
    out->resize(base + count);
    int16_t* dst = out->data() + base;
    for (size_t i = 0; i < count; ++i) {
        const float v = in[i] * 32768.0f;
        long q = std::isnan(v) ? 0 : std::lrint(std::clamp(v, -32768.0f, 32767.0f));
        dst[i] = static_cast<int16_t>(q);
    }
}

// Renders up to frame `target` in blocks that never cross the grid, so the
// mixer sees the same blocks whoever asked for them.
void RenderTo(uint64_t target)
{
    HostAudioState& s = g_hostAudio;
    while (s.rendered < target) {
        const uint64_t gridEnd = (s.rendered / s.block + 1) * s.block;
        const uint32_t count = static_cast<uint32_t>(std::min(target, gridEnd) - s.rendered);
        s.renderSamples(s.device, s.mix.data(), static_cast<ALCsizei>(count));
        if (s.capture)
            Convert(s.mix.data(), static_cast<size_t>(count) * 2, &s.captured);
        s.rendered += count;
    }
}

// The frame to render up to now; keeps the count continuous across a switch
// of the Host clock and skips a catch-up that would be absurdly long.
uint64_t TargetNow()
{
    HostAudioState& s = g_hostAudio;
    const uint64_t now = HostGetTickCount64();
    const bool manual = HostClockIsManual();
    if (manual != s.manualClock) {
        s.manualClock = manual;
        s.startMs = now - std::min<uint64_t>(now, s.rendered * 1000 / s.info.rate);
    }
    uint64_t target = FramesDue(now);
    const uint64_t limit = kMaxCatchUpSeconds * s.info.rate;
    if (target > s.rendered + limit) {
        HostAudioLog("the Host clock jumped %llu ms: the output skips ahead",
                     static_cast<unsigned long long>((target - s.rendered) * 1000 / s.info.rate));
        s.startMs += (target - s.rendered - limit) * 1000 / s.info.rate;
        target = std::max(s.rendered, FramesDue(now));
    }
    return target;
}

struct VoiceState {
    HostAudioVoice* voice;
    ALint state;
    ALint offset;   // frames
};

// The device is gone: the output goes on into nothing. Every data and voice
// is made again on a silent loopback output, voices where they were.
void LoseDeviceLocked()
{
    HostAudioState& s = g_hostAudio;
    s.loseRequested = false;
    s.lost = true;
    HostAudioLog("the sound device was lost: sound goes on silently");

    std::vector<VoiceState> states;
    for (HostAudioVoice* v = s.voices; v != nullptr; v = v->next) {
        if (!v->alive)
            continue;
        VoiceState st {v, AL_STOPPED, 0};
        alGetSourcei(v->sources[0], AL_SOURCE_STATE, &st.state);
        alGetSourcei(v->sources[0], AL_SAMPLE_OFFSET, &st.offset);
        states.push_back(st);
    }
    ALCdevice* oldDevice = s.device;
    ALCcontext* oldContext = s.context;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    const bool moved = OpenLoopback(&device, &context);

    // Old objects' names and mappings, deleted on the old context below.
    std::vector<ALuint> oldSources;
    std::vector<std::pair<ALuint, bool>> oldBuffers;   // (buffer, mapped)
    for (HostAudioVoice* v = s.voices; v != nullptr; v = v->next) {
        if (v->alive)
            oldSources.insert(oldSources.end(), v->sources, v->sources + v->sourceCount);
    }
    for (HostAudioData* d = s.datas; d != nullptr; d = d->next) {
        if (!d->alive)
            continue;
        for (uint32_t c = 0; c < d->channels; ++c)
            oldBuffers.emplace_back(d->buffers[c], d->planes[c] != nullptr);
    }

    if (moved) {
        alcMakeContextCurrent(context);
        const bool ready = SetUpContext(device);
        for (HostAudioData* d = s.datas; d != nullptr; d = d->next) {
            if (!d->alive)
                continue;
            int16_t* old[2] = {d->planes[0], d->planes[1]};
            d->alive = ready && HostAudioDataMakeAl(d);
            for (uint32_t c = 0; d->alive && c < d->channels; ++c)
                std::memcpy(d->planes[c], old[c], static_cast<size_t>(d->frames) * 2);
        }
        for (HostAudioVoice* v = s.voices; v != nullptr; v = v->next) {
            if (!v->alive)
                continue;
            v->alive = v->data->alive && HostAudioVoiceMakeAl(v);
        }
        for (const VoiceState& st : states) {
            HostAudioVoice* v = st.voice;
            // A device that goes away stops OpenAL's sources: a loop that was
            // playing then starts again from its beginning.
            const bool resume = st.state == AL_PLAYING || st.state == AL_PAUSED;
            const bool revive = st.state == AL_STOPPED && v->started && v->looping;
            if (!v->alive || (!resume && !revive))
                continue;
            for (uint32_t i = 0; i < v->sourceCount; ++i)
                alSourcei(v->sources[i], AL_SAMPLE_OFFSET, resume ? st.offset : 0);
            alSourcePlayv(static_cast<ALsizei>(v->sourceCount), v->sources);
            if (st.state == AL_PAUSED)
                alSourcePausev(static_cast<ALsizei>(v->sourceCount), v->sources);
        }
    } else {
        for (HostAudioData* d = s.datas; d != nullptr; d = d->next)
            d->alive = false;
        for (HostAudioVoice* v = s.voices; v != nullptr; v = v->next)
            v->alive = false;
    }

    // The old device's objects go with it.
    alcMakeContextCurrent(oldContext);
    if (!oldSources.empty()) {
        alSourceStopv(static_cast<ALsizei>(oldSources.size()), oldSources.data());
        alDeleteSources(static_cast<ALsizei>(oldSources.size()), oldSources.data());
    }
    for (const auto& [buffer, mapped] : oldBuffers) {
        if (mapped)
            s.unmapBuffer(buffer);
        alDeleteBuffers(1, &buffer);
    }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(oldContext);
    alcCloseDevice(oldDevice);

    if (!moved) {
        s.device = nullptr;
        s.context = nullptr;
        return;
    }
    alcMakeContextCurrent(context);
    s.device = device;
    s.context = context;
    s.loopback = true;
    s.capture = false;
    s.info.device = false;
    s.info.rate = static_cast<uint32_t>(kLoopbackRate);
    StartClock();
}

void CatchUpLocked(bool wholeBlocks)
{
    HostAudioState& s = g_hostAudio;
    if (s.device == nullptr)
        return;
    if (!s.loopback && !s.loseRequested) {
        ALCint connected = ALC_TRUE;
        alcGetIntegerv(s.device, ALC_CONNECTED, 1, &connected);
        if (connected == ALC_FALSE)
            s.loseRequested = true;
    }
    if (s.loseRequested)
        LoseDeviceLocked();
    if (s.device == nullptr || !s.loopback)
        return;
    uint64_t target = TargetNow();
    if (wholeBlocks)
        target -= target % s.block;
    RenderTo(target);
}

uint32_t TimerProc(void* param)
{
    HHostObject stop = static_cast<HHostObject>(param);
    HostThreadSetName(nullptr, "HostAudioClock");
    while (HostWaitForSingle(stop, kTimerMs) == HOST_WAIT_TIMEOUT) {
        std::lock_guard<std::mutex> guard(g_hostAudio.lock);
        // Whole blocks only: a block the timer renders always ends on the
        // grid, so it never cuts one that a call would render whole.
        CatchUpLocked(true);
    }
    return 0;
}

void Copy3(float* to, const float* from)
{
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

}  // namespace

// ---- Shared -------------------------------------------------------------------------------

void HostAudioLog(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "[Audio] %s\n", text);
    // Kept for tests; bounded so a long run cannot grow it without end.
    if (g_hostAudio.log.size() < (1u << 20))
        g_hostAudio.log.append(text).append("\n");
}

std::unique_lock<std::mutex> HostAudioEnter()
{
    std::unique_lock<std::mutex> guard(g_hostAudio.lock);
    CatchUpLocked(false);
    return guard;
}

void HostAudioCatchUpLocked()
{
    CatchUpLocked(false);
}

namespace {

HostAudioListener DefaultListener()
{
    HostAudioListener l {};
    l.front[2] = 1.0f;
    l.top[1] = 1.0f;
    l.rolloff = 1.0f;
    return l;
}

void MergeListener(HostAudioListener* to, const HostAudioListener& from, uint32_t fields)
{
    if (fields & HOST_AUDIO_LISTENER_POSITION)
        Copy3(to->position, from.position);
    if (fields & HOST_AUDIO_LISTENER_ORIENTATION) {
        Copy3(to->front, from.front);
        Copy3(to->top, from.top);
    }
    if (fields & HOST_AUDIO_LISTENER_ROLLOFF)
        to->rolloff = from.rolloff;
}

struct ListenerInit {
    ListenerInit()
    {
        g_hostAudio.listener = DefaultListener();
        g_hostAudio.pendingListener = g_hostAudio.listener;
    }
} g_listenerInit;

}  // namespace

// ---- The output ---------------------------------------------------------------------------

bool HostAudioOpen()
{
    HostAudioState& s = g_hostAudio;
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.opens > 0) {
        ++s.opens;
        return true;
    }
    if (!OpenOutputLocked())
        return false;
    s.timerStop = HostEventCreate(true, false);
    s.timer = HostThreadCreate(TimerProc, s.timerStop, 0, 0, nullptr);
    if (s.timer == nullptr)
        HostAudioLog("the output's clock thread did not start: output renders only when called");
    s.opens = 1;
    return true;
}

void HostAudioClose()
{
    HostAudioState& s = g_hostAudio;
    HHostObject timer = nullptr;
    HHostObject stop = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.opens == 0 || --s.opens > 0)
            return;
        timer = s.timer;
        stop = s.timerStop;
        s.timer = nullptr;
        s.timerStop = nullptr;
        if (s.device != nullptr) {
            for (HostAudioVoice* v = s.voices; v != nullptr; v = v->next) {
                if (v->alive) {
                    alSourceStopv(static_cast<ALsizei>(v->sourceCount), v->sources);
                    HostAudioVoiceDropAl(v);
                }
            }
            for (HostAudioData* d = s.datas; d != nullptr; d = d->next) {
                if (d->alive)
                    HostAudioDataDropAl(d);
            }
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(s.context);
            alcCloseDevice(s.device);
        }
        s.device = nullptr;
        s.context = nullptr;
        s.lost = false;
        s.listener = DefaultListener();
        s.pendingListener = s.listener;
        s.listenerPendingFields = 0;
        s.captured.clear();
        s.captured.shrink_to_fit();
    }
    if (stop != nullptr)
        HostEventSet(stop);
    if (timer != nullptr)
        HostWaitForSingle(timer, HOST_INFINITE);
    HostHandleClose(timer);
    HostHandleClose(stop);
}

bool HostAudioGetOutputInfo(HostAudioOutputInfo* info)
{
    std::unique_lock<std::mutex> guard = HostAudioEnter();
    if (g_hostAudio.opens == 0)
        return false;
    *info = g_hostAudio.info;
    return true;
}

void HostAudioDefaultOutputName(char* name, uint32_t size)
{
    if (size == 0)
        return;
    std::lock_guard<std::mutex> guard(g_hostAudio.lock);
    // OpenAL 1.19 answers this without reading its configuration (only an
    // open does), so the Host's configuration is still named at the open.
    const ALCchar* found = alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER);
    std::snprintf(name, size, "%s", found != nullptr && found[0] != '\0' ? found : "OpenAL Soft");
}

bool HostAudioOutputLost()
{
    std::unique_lock<std::mutex> guard = HostAudioEnter();
    return g_hostAudio.lost;
}

// ---- Listener and commit ------------------------------------------------------------------

void HostAudioApplyListenerLocked()
{
    const HostAudioListener& l = g_hostAudio.listener;
    // The game's z points down (left-handed); OpenAL's is right-handed.
    alListener3f(AL_POSITION, l.position[0], l.position[1], -l.position[2]);
    const ALfloat orientation[6] = {l.front[0], l.front[1], -l.front[2], l.top[0], l.top[1], -l.top[2]};
    alListenerfv(AL_ORIENTATION, orientation);
    alListener3f(AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    for (HostAudioVoice* v = g_hostAudio.voices; v != nullptr; v = v->next) {
        if (!v->alive || !v->spatial)
            continue;
        for (uint32_t i = 0; i < v->sourceCount; ++i)
            alSourcef(v->sources[i], AL_ROLLOFF_FACTOR, std::max(0.0f, l.rolloff));
    }
}


void HostAudioListenerSet(const HostAudioListener* listener, uint32_t fields, bool deferred)
{
    std::unique_lock<std::mutex> guard = HostAudioEnter();
    HostAudioState& s = g_hostAudio;
    fields &= HOST_AUDIO_LISTENER_ALL;
    if (deferred) {
        MergeListener(&s.pendingListener, *listener, fields);
        s.listenerPendingFields |= fields;
        return;
    }
    MergeListener(&s.listener, *listener, fields);
    s.listenerPendingFields &= ~fields;
    if (s.device == nullptr)
        return;
    alDeferUpdatesSOFT();
    HostAudioApplyListenerLocked();
    HostAudioApplyVoiceGainsLocked();
    alProcessUpdatesSOFT();
}

void HostAudioListenerGet(HostAudioListener* listener)
{
    std::lock_guard<std::mutex> guard(g_hostAudio.lock);
    *listener = g_hostAudio.listener;
    MergeListener(listener, g_hostAudio.pendingListener, g_hostAudio.listenerPendingFields);
}

void HostAudioCommit()
{
    std::unique_lock<std::mutex> guard = HostAudioEnter();
    HostAudioState& s = g_hostAudio;
    MergeListener(&s.listener, s.pendingListener, s.listenerPendingFields);
    s.listenerPendingFields = 0;
    if (s.device == nullptr) {
        for (HostAudioVoice* v = s.voices; v != nullptr; v = v->next)
            HostAudioVoiceTakePendingLocked(v);
        return;
    }
    alDeferUpdatesSOFT();
    HostAudioApplyListenerLocked();
    for (HostAudioVoice* v = s.voices; v != nullptr; v = v->next) {
        if (HostAudioVoiceTakePendingLocked(v) && v->alive)
            HostAudioVoiceApply3dLocked(v);
    }
    HostAudioApplyVoiceGainsLocked();
    alProcessUpdatesSOFT();
}

// ---- Laws ---------------------------------------------------------------------------------

float HostAudioDsVolumeGain(int32_t volumeMb)
{
    if (volumeMb <= -10000)
        return 0.0f;
    if (volumeMb >= 0)
        return 1.0f;
    return static_cast<float>(std::pow(10.0, volumeMb / 2000.0));
}

void HostAudioDsGains(int32_t volumeMb, int32_t panMb, float* left, float* right)
{
    const float v = HostAudioDsVolumeGain(volumeMb);
    const int32_t pan = std::clamp(panMb, -10000, 10000);
    *left = v * HostAudioDsVolumeGain(std::min(0, -pan));
    *right = v * HostAudioDsVolumeGain(std::min(0, pan));
}

void HostAudioFmodGains(float volume, float pan, uint32_t channels, float* left, float* right)
{
    const double v = HostAudioClamp01(volume);
    const double p = std::isnan(pan) ? 0.0 : std::clamp(static_cast<double>(pan), -1.0, 1.0);
    if (channels == 2) {
        *left = static_cast<float>(v * std::min(1.0, 1.0 - p));
        *right = static_cast<float>(v * std::min(1.0, 1.0 + p));
        return;
    }
    const double angle = (p + 1.0) * M_PI / 4.0;
    // Exact ends: cos(pi / 2) is not quite 0 in floating point.
    *left = p >= 1.0 ? 0.0f : static_cast<float>(v * std::cos(angle));
    *right = p <= -1.0 ? 0.0f : static_cast<float>(v * std::sin(angle));
}

float HostAudioDistanceGain(float distance, float minDistance, float maxDistance, float rolloff)
{
    const double lo = std::max(static_cast<double>(minDistance), 1e-6);
    const double hi = std::max(lo, static_cast<double>(maxDistance));
    const double d = std::clamp(static_cast<double>(distance), lo, hi);
    return static_cast<float>(lo / (lo + std::max(0.0, static_cast<double>(rolloff)) * (d - lo)));
}

// ---- Tests --------------------------------------------------------------------------------

void HostAudioTestUseLoopback(bool on)
{
    std::lock_guard<std::mutex> guard(g_hostAudio.lock);
    g_test.loopback = on;
    g_test.used = g_test.used || (on && !g_config.done);
}

void HostAudioTestFailDeviceOpen(bool on)
{
    std::lock_guard<std::mutex> guard(g_hostAudio.lock);
    g_test.failOpen = on;
    g_test.used = g_test.used || (on && !g_config.done);
}

void HostAudioTestRender()
{
    std::unique_lock<std::mutex> guard = HostAudioEnter();
}

uint64_t HostAudioTestFramesRendered()
{
    std::unique_lock<std::mutex> guard = HostAudioEnter();
    return g_hostAudio.rendered;
}

std::vector<int16_t> HostAudioTestTakeCapture()
{
    std::unique_lock<std::mutex> guard = HostAudioEnter();
    std::vector<int16_t> taken;
    taken.swap(g_hostAudio.captured);
    return taken;
}

void HostAudioTestLoseDevice()
{
    std::lock_guard<std::mutex> guard(g_hostAudio.lock);
    if (g_hostAudio.device != nullptr) {
        CatchUpLocked(false);
        g_hostAudio.loseRequested = true;
        CatchUpLocked(false);
    }
}

std::string HostAudioTestLogText()
{
    std::lock_guard<std::mutex> guard(g_hostAudio.lock);
    return g_hostAudio.log;
}

void HostAudioTestClearLog()
{
    std::lock_guard<std::mutex> guard(g_hostAudio.lock);
    g_hostAudio.log.clear();
}

bool HostAudioWriteWav(const char* path, const int16_t* samples, size_t frames, uint32_t channels, uint32_t rate)
{
    const uint64_t dataBytes = static_cast<uint64_t>(frames) * channels * 2;
    if (channels == 0 || dataBytes > 0xFFFFFFFFull - 36)
        return false;
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return false;
    auto put32 = [](uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto put16 = [](uint8_t* p, uint32_t v) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    };
    uint8_t header[44];
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, static_cast<uint32_t>(36 + dataBytes));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, 1);
    put16(header + 22, channels);
    put32(header + 24, rate);
    put32(header + 28, rate * channels * 2);
    put16(header + 32, channels * 2);
    put16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, static_cast<uint32_t>(dataBytes));
    bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    // Samples little-endian, as the machine keeps them.
    ok = ok && std::fwrite(samples, 1, dataBytes, file) == dataBytes;
    ok = std::fclose(file) == 0 && ok;
    return ok;
}
