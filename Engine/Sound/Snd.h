// Snd: the front of the sound system. Every other area plays, moves, fades
// and stops sounds only through these functions; all of them run on the main
// thread. The device (FMOD stand-in, DirectSound stand-in, mute, off) is
// reached only through ISndDevice.
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"

// Device choices for SndSetDeviceChoice.
enum : uint32_t {
    SND_DEVICE_AUTO = 0,
    SND_DEVICE_FMOD = 1,      // with the ASIO or WinMM value set
    SND_DEVICE_DSOUND = 2,
    SND_DEVICE_MUTE = 3,
    SND_DEVICE_NONE = 4,
};

// Value-table keys the sound system itself uses.
constexpr uint32_t SND_VALUE_STARTUP = 0x30001F5E;
constexpr uint32_t SND_VALUE_ASIO = 0x30027BEA;
constexpr uint32_t SND_VALUE_WINMM = 0x30311CD0;
constexpr uint32_t SND_VALUE_FAST_BUFFERS = 0x636FFF0F;
constexpr uint32_t SND_VALUE_MUSIC_A = 0x4DD95B92;
constexpr uint32_t SND_VALUE_MUSIC = 0x9735747C;
constexpr uint32_t SND_VALUE_MUSIC_B = 0x9F0460BA;

// Play flags; the low 4 bits are the channel.
enum : uint32_t {
    SND_PLAY_LOOP = 0x10,
    SND_PLAY_UNIQUE = 0x20,
    SND_PLAY_NO_HANDLE = 0x40,
    SND_PLAY_PANNED = 0x100,
    SND_PLAY_3D = 0x400,
    SND_PLAY_MOVABLE = 0x800,
    SND_PLAY_RANGE = 0x1000,
    SND_PLAY_PRIORITY = 0x2000,
    SND_PLAY_DETACHED = 0x80000000,
};

constexpr uint32_t SND_CHANNELS = 5;

typedef HHandle HSound;
constexpr uint32_t SND_HANDLE_KEY = HandleKey("asnd");

typedef void (*SndCallbackProc)(uint32_t user);

// Lifecycle and options.
void SndSetDeviceChoice(uint32_t choice);
void SndSetWindow(void* window);
void SndSetStereoSpeakers(bool on);
// Starts sound; seed 0 seeds the script random generator at random.
void SndStartup(uint32_t seed);
void SndRestart();
void SndShutdown();
void SndUpdate();
bool SndIsOff();
// The application was activated (1) or deactivated (0): stores the flag and
// re-applies the volume of every playing voice and of the music.
void SndSetAppActive(bool active);
void SndSetQuality(int32_t level);
int32_t SndGetQuality();
void SndSetHardware3d(bool on);
bool SndGetHardware3d();
void SndSetEaxEnabled(bool on);
bool SndGetEaxEnabled();
void SndSetPlayInBackground(bool on);
bool SndGetPlayInBackground();
bool SndHasManyHardwareVoices();
bool SndHasEax();
void SndResetOptions();
void SndSetDistanceModel(float rolloff, float minFactor, float maxFactor, float distanceScale);
// 0 playing sample voices, 1 stream voices, 2 scheduled script sounds,
// 3 always 0, 4 decodes in flight; other kinds 0.
uint32_t SndGetStat(uint32_t kind);
uint32_t SndHasMusicPlugin();

// Volume channels 0-4.
void SndSetLevel(uint32_t channel, float level);
float SndGetLevel(uint32_t channel);
void SndFadeLevel(uint32_t channel, uint32_t timeMs, float target);
int32_t SndGetChannelVolume(uint32_t channel);

// Sounds.
HSound SndPlay(const char16_t* reference, uint32_t flags);
HSound SndPlay3d(const char16_t* reference, uint32_t flags, const Vec3* position, float range);
bool SndIsPlaying(HSound sound);
bool SndSetPosition(HSound sound, const Vec3* position);
void SndSetVolume(HSound sound, float volume);
void SndStop(HSound sound, uint32_t fadeMs);
void SndDetach(HSound sound);
void SndSetScriptValue(HSound sound, uint32_t key, uint32_t value);
float SndGetSoundLevel(HSound sound);
void SndStopAll(uint32_t fadeMs);

// Values and callbacks.
void SndSetValue(uint32_t key, uint32_t value);
uint32_t SndGetValue(uint32_t key);
uint32_t SndGetMusicValue();
void SndSetMusicParams(uint32_t valueA, uint32_t value);
void SndSetMusicMapValue(uint32_t value);
void SndSetListener(const Vec3* position, const Vec3* facing);
void SndRegisterCallback(SndCallbackProc proc, uint32_t key, uint32_t user);
void SndUnregisterCallback(uint32_t key);
void SndInvokeCallback(uint32_t key);

// Category and reverb preset files.
void SndLoadCategories(const char16_t* fileName);
// Reverb presets: true when the file holds at least one preset.
bool SndLoadEnvironments(const char16_t* fileName);
