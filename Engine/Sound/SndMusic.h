// SndMusic: music streams. One music plays at a time: the first of the music
// list, oldest first. A music is opened asynchronously and decoded by the
// decode thread as a streaming voice, or taken from the music plug-in when
// it is loaded; a newer music stops the current one with a fade unless the
// current one has SND_MUSIC_KEEP. When the current music ends, only the
// newest of those queued behind it is kept.
//
// Main thread only; the decode thread reaches a music only through the stop
// callback, which runs on the main thread when a task is collected.
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndInt.h"

typedef HHandle HMusic;
constexpr uint32_t SND_MUSIC_HANDLE_KEY = HandleKey("amus");

// Music flags beyond the sound object's.
enum : uint32_t {
    SND_MUSIC_KEEP = 0x8000,            // a new music does not stop this one
    SND_MUSIC_NO_PLUGIN = 0x10000000,   // always play the file
};
// Longest fade of SndMusicFadeAll.
constexpr uint32_t SND_MUSIC_MAX_FADE_MS = 3500;
// The volume envelope steps at most this often.
constexpr uint32_t SND_MUSIC_ENVELOPE_MS = 50;

// Opens a music (a path or an archive file name) with these parameters (the
// channel in flags' low 4 bits, normally 3). The flag 0x40 (no handle) is a
// programming error. While sound is off the handle has no music.
HMusic SndMusicOpen(const char16_t* name, const SndPlayParams* params);
// Sets the music's own volume (linear 0..1).
void SndMusicSetVolume(HMusic music, float linear);
// True while the handle resolves and its music exists.
bool SndMusicExists(HMusic music);
// Deletes every music but the current one and stops it with fadeMs, at most
// SND_MUSIC_MAX_FADE_MS (SndMusicStopAll, in SndInt.h, uses the music's own
// fade of 1,000 ms).
void SndMusicFadeAll(uint32_t fadeMs);
// Context words 1 and 2 from the values pointed to (null: unchanged), and
// words 3-5 (set by sound scripts).
void SndMusicSetContext(const uint32_t* valueA, const uint32_t* valueB);
void SndMusicSetContext3(uint32_t word3, uint32_t word4, uint32_t word5);
// The music value under SND_VALUE_MUSIC (set by SndSetMusicParams).
int32_t SndMusicGetParam();

// For tests: the number of musics, the current one's state (0 new,
// 1 starting, 2 playing, 3 stopping, 4 stopped; 5 without a music), its
// voice, volume offset and effective volume, and the context.
uint32_t SndMusicCount();
uint32_t SndMusicCurrentState();
SndVoice SndMusicCurrentVoice();
int32_t SndMusicCurrentOffset();
int32_t SndMusicCurrentVolume();
void SndMusicGetContext(uint32_t context[6]);
