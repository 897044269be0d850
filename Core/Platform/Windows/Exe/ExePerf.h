// The platform's performance counters: 33 unsigned 32-bit counters, updated
// with interlocked operations and read without a lock. Only the platform
// reads them (its pool wake-all and shutdown waits). Every operation asserts
// "perf < arrsize(s_perfs)" for an id above 32.
#pragma once

#include <cstdint>

enum : uint32_t {
    PERF_THREADS_RUNNING = 0,
    PERF_THREADS_STARTED = 1,
    PERF_SOCKET_BYTES_WRITING = 2,
    PERF_SOCKET_BYTES_QUEUED = 3,
    PERF_SOCKETS = 4,
    PERF_SOCKETS_ACCEPTED = 5,
    PERF_CONNECTS_PENDING = 6,
    PERF_CONNECTS_STARTED = 7,
    PERF_SOCKETS_ABORTED_BACKLOG = 8,
    PERF_COMPUTE_THREADS_RUNNING = 9,
    PERF_COMPUTE_THREADS_STARTED = 10,
    PERF_COMPUTE_THREADS_BUSY = 11,
    PERF_COMPUTE_THREADS_BUSY_PEAK = 12,
    PERF_COMPUTE_COMPLETIONS = 13,
    PERF_COMPUTE_LONGEST_RUN_MS = 14,
    PERF_SOCKET_THREADS_RUNNING = 15,
    PERF_SOCKET_THREADS_STARTED = 16,
    PERF_SOCKET_COMPLETIONS = 17,
    PERF_FILE_THREADS_RUNNING = 18,
    PERF_FILE_THREADS_STARTED = 19,
    PERF_FILE_COMPLETIONS = 20,
    PERF_FILE_BYTES_READING = 21,
    PERF_FILE_BYTES_WRITING = 22,
    PERF_FILES_OPEN = 23,
    PERF_LOOKUPS_PENDING = 24,
    PERF_LOOKUPS_STARTED = 25,
    PERF_FILE_READS_PENDING = 26,
    PERF_FILE_WRITES_PENDING = 27,
    PERF_COMPUTE_ITEMS_QUEUED = 28,
    PERF_SOCKET_ITEMS_QUEUED = 29,
    PERF_VIRTUAL_TOTAL_MB = 30,   // computed on read
    PERF_VIRTUAL_USED_MB = 31,    // computed on read
    PERF_ACCEPTED_IPV6 = 32,
    PERF_COUNT = 33,
};

void PerfSet(uint32_t perf, uint32_t value);        // interlocked exchange
void PerfIncrement(uint32_t perf);
void PerfDecrement(uint32_t perf);
void PerfAdd(uint32_t perf, uint32_t value);
void PerfSubtract(uint32_t perf, uint32_t value);
// The counter's value; ids 30 and 31 read the process's memory status and
// return the total, or the used, virtual address space in MiB (rounded).
uint32_t PerfGet(uint32_t perf);
