// Artistry: the optional music plug-in. It is found through the registry
// (the wide string value "MusicPath" of "Software\DirectSong", machine scope
// first, then the user's), loaded from "ds_Kavrenth.dll" (a shared object
// under that name) in that folder when the decode thread starts, and asked
// for one PCM stream per music; the decode thread pulls the stream into a
// streaming voice.
//
// States: 0 not installed, 1 installed but not loaded, 2 loaded, 3 playing.
// A plug-in that is missing, fails to load, lacks an export or fails to
// initialise leaves music to the music files. Because any program of the
// user can write the registry value, the folder must be an absolute path
// without "..", and the library and its folder must belong to the user or
// root and be writable by nobody else; otherwise a line is logged and the
// state stays 1.
//
// Threads: ArtistryStartStream and ArtistryGetStreamVolume run on the main
// thread, the stream format, reads and stop on the decode thread; no lock
// is taken (the plug-in must allow calls from both). A call with a stream
// number that is not the current one does nothing.
#pragma once

#include <cstdint>

#include "Engine/Sound/SndFormat.h"

// The plug-in's exports, plain C.
typedef int (*ArtistryInitializeFn)(void);
typedef void (*ArtistryDestroyFn)(void);
typedef void (*ArtistrySetLoggingFn)(void);   // bound, never called
typedef int (*ArtistryStartFn)(const uint32_t context[6]);
typedef void (*ArtistryStopFn)(void);
typedef int (*ArtistryGetFormatFn)(SndWaveFormat* format);
typedef int (*ArtistryGetDataFn)(void* buffer, int bytes);
typedef int (*ArtistryGetVolumeFn)(void);

// The registry value and the file.
#define ARTISTRY_REG_PRODUCT u"DirectSong"
#define ARTISTRY_REG_VALUE u"MusicPath"
#define ARTISTRY_FILE_NAME u"ds_Kavrenth.dll"
// Longest plug-in path in characters, terminator included.
constexpr uint32_t ARTISTRY_PATH_CHARS = 512;

// Finds, loads, binds and initialises the plug-in; true when it is loaded
// (state 2). Called by SndThreadStart.
bool ArtistryLoad();
// Destroys (after a successful initialisation only), unbinds and frees the
// plug-in; the state becomes 0 unless it is 1. Called by SndThreadStop.
void ArtistryUnload();
// Starts a stream for the music context: its number (1, 2, ...), state 3;
// 0 when the plug-in is not loaded or declines.
uint32_t ArtistryStartStream(const uint32_t context[6]);
// Stops the current stream (state 2); other numbers are ignored.
void ArtistryStopStream(uint32_t stream);
// The current stream's PCM format; false for other numbers or on failure.
bool ArtistryGetStreamFormat(uint32_t stream, SndWaveFormat* format);
// Fills up to bytes of buffer from the current stream, calling the plug-in
// until the count is reached or a call delivers nothing; the bytes read.
uint32_t ArtistryReadStream(uint32_t stream, void* buffer, uint32_t bytes);
// The current stream's volume offset in hundredths of a decibel (0 for others).
int32_t ArtistryGetStreamVolume(uint32_t stream);
// 0-3, see above.
uint32_t ArtistryGetState();
