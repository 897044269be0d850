// SndThread: the decode thread "DsDecodeThread" and its decode tasks.
//
// Short sounds are decoded whole into PCM and handed to the device as one
// voice; long sounds and plug-in music are streamed through a looping device
// buffer the thread refills while it plays; fades of stopping voices run
// here too. Each task is a small object with a step; the thread runs every
// task's step, then sleeps for the shortest wait any task asked for, and
// wakes early when a task is added.
//
// Invariants: one lock guards the active and the finished list; no step runs
// under it. A task is owned by the thread; its handle (HDecodeTask) only
// names it, and closing the handle clears the task's pointer to the handle.
// A finished task is destroyed (on the main thread) only once its handle is
// closed or a stop was requested, so a voice handed out through the handle
// is never released under its owner. Tasks added during a pass of the thread
// still run in that pass.
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"
#include "Host/HostTypes.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndFormat.h"

class CSndFilter;

typedef HHandle HDecodeTask;
constexpr uint32_t SND_DECODE_TASK_KEY = HandleKey("sdec");

// Sound data of at most this many bytes are decoded whole.
constexpr uint32_t SND_STREAM_THRESHOLD = 262144;
// Size of the optional data header: 'A', 'M', 'P', u32 start trim, u32 end
// trim (samples, little-endian); recognised only in longer data.
constexpr uint32_t SND_DATA_HEADER_BYTES = 11;
// Units of the MP3 stream ring.
constexpr uint32_t SND_STREAM_RING_UNITS = 152;
// Bytes a refill keeps clear of the play cursor.
constexpr uint32_t SND_STREAM_MARGIN = 32;
// Wait times of the task kinds (ms).
constexpr uint32_t SND_FADE_WAIT_MS = 50;
constexpr uint32_t SND_SAMPLE_WAIT_MS = 1;
constexpr uint32_t SND_STREAM_WAIT_MS = 166;
// Finished tasks are collected at most once in this many ms.
constexpr uint32_t SND_COLLECT_INTERVAL_MS = 166;

// Called with its argument when a stopped task is destroyed (or at once
// when the task is already gone).
typedef void (*SndDecodeStopProc)(void* argument);

// Builds the MP3 tables, loads the music plug-in and starts the thread.
// False when the wake event cannot be made. Asserts when already started.
bool SndThreadStart();
// Stops and joins the thread (without a time limit: a plug-in that blocks
// in a read blocks shutdown), destroys every task and unloads the plug-in.
void SndThreadStop();
// Whether data of size bytes with these creation flags should be streamed:
// only above SND_STREAM_THRESHOLD, and never a looping sound whose data
// header trims it (a loop needs exact trimming).
bool SndDecodeShouldStream(const void* data, uint32_t size, uint32_t flags);
// Starts decoding data (kept loaded by a duplicate of owner, which may be
// null) into a voice: streamed with SND_FLAG_STREAM, else whole. filter (a
// chain or null) is referenced and reads the decoded samples.
HDecodeTask SndDecodeStart(HHandle owner, const void* data, uint32_t size, uint32_t flags, CSndFilter* filter);
// 0 while the task works; else 1, with one more reference on its voice (if
// any) and its size and format. The handle is closed and set to null unless
// the task is a stream with a voice. A handle whose task is gone gives 1.
uint32_t SndDecodeQuery(HDecodeTask* task, SndVoice* voice, uint32_t* size, SndWaveFormat* format);
// Requests a stop: the callback runs when the task is destroyed, or now when
// it is already gone.
void SndDecodeSetStopCallback(HDecodeTask task, SndDecodeStopProc callback, void* argument);
// Fades voice out over durationMs from baseVolume (hundredths of a decibel),
// then releases it; takes a reference.
void SndThreadFadeOut(SndVoice voice, uint32_t durationMs, int32_t baseVolume);
// Streams the music plug-in's stream into a voice.
HDecodeTask SndThreadStartMusicStream(uint32_t stream);
// Destroys finished tasks whose handles are closed or that were stopped; at
// most once per SND_COLLECT_INTERVAL_MS. Main thread.
void SndThreadCollect();

// The thread's id (0 when not running) and handle (null), for tests that
// wait for it.
uint32_t SndThreadGetId();
HHostObject SndThreadGetHandle();
// Tasks in the active and finished lists, for tests and diagnostics.
uint32_t SndThreadTaskCount();
// Test hook: while set, SndThreadStart fails as when its wake event cannot
// be made.
void SndThreadTestFailStart(bool fail);
