// SndInt: the sound core's values that the decode thread and the devices
// read. They belong to the sound system's state record; until the sound core
// is built they are defined in SndThread.cpp with their start values.
#pragma once

#include <atomic>
#include <cstdint>

class ISndDevice;

// The current output device; NullSndDevice while sound is off.
extern std::atomic<ISndDevice*> g_sndDevice;
// MP3 chunks a sample decode task decodes in one step: the fifth word of the
// quality row (4, 6, 8, 10, 12 for levels 0-4; 8 at the default level 2).
extern std::atomic<uint32_t> g_sndChunksPerStep;
// Sample decode tasks in flight, for the sound cache's load gate.
extern std::atomic<int32_t> g_sndDecodesInFlight;
// Time since the previous sound update in ms (at most 200); the mute device
// moves its play cursors by it.
extern std::atomic<uint32_t> g_sndFrameDeltaMs;
