// Processor time of threads. Stands for GetThreadTimes.
#pragma once

#include <cstdint>

// GetThreadTimes of the calling thread: the processor time (user and
// kernel) it has used, in nanoseconds (not 100 ns units). Thread-safe.
uint64_t HostThreadProcessorNs();
