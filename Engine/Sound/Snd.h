// Snd: 2D and 3D sounds, music and sound scripts through one of the output
// devices (DirectSound stand-in, FMOD stand-in, mute, none).
#pragma once

#include <cstdint>

// Output devices for SndSetOutputDevice.
enum : uint32_t {
    SND_DEVICE_WAVE = 1,      // with the ASIO or WinMM value set
    SND_DEVICE_DSOUND = 2,
    SND_DEVICE_MUTE = 3,
    SND_DEVICE_NONE = 4,
};

// Sound values set at start-up (SndSetValue keys).
constexpr uint32_t SND_VALUE_ASIO = 0x30027BEA;
constexpr uint32_t SND_VALUE_WINMM = 0x30311CD0;
constexpr uint32_t SND_VALUE_FAST_BUFFERS = 0x636FFF0F;

// Chooses the output device before SndStartup (not calling it keeps the default).
void SndSetOutputDevice(uint32_t kind);
// Stores a value under a 32-bit key.
void SndSetValue(uint32_t key, uint32_t value);
// Reads the sound category settings from a profile file; "" turns them off.
void SndLoadCategoryProfile(const char16_t* fileName);
// Reads the reverb presets from a profile file.
void SndLoadReverbProfile(const char16_t* fileName);
// Starts the sound system: the device and the decode thread.
void SndStartup(const void* reserved);
// Stops sound: sounds, cache, decode thread and device.
void SndShutdown();
// Sets the sound module's focus word (1 focus gained, 0 lost).
void SndSetFocus(uint32_t focus);
// Re-applies the 3-D properties of every playing voice and the music volume.
void SndRefreshVolumes();
