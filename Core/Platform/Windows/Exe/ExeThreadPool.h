// The completion-port thread pools that run all asynchronous work of the
// library: Compute (work items), Socket (network I/O and the message
// layer's work items) and File (file I/O).
//
// Each pool is a set of named threads ("ThreadPool%s%02u") waiting on one
// completion port. A packet with key 0 is a work item (wake only, wake every
// thread of the pool, or call a callback); any other key is the CIoConn
// whose operation completed. PlatformInit creates the pools and the wake-up
// thread "ThreadPoolComputeWakeUpAndAPC" (a wake item on Compute every 40 ms,
// the pools' statistics about once a second); PlatformShutdown destroys them.
#pragma once

#include "Core/Platform/Windows/Exe/ExeIoConn.h"

#include <cstdint>

// The most threads a pool has.
constexpr uint32_t THREAD_POOL_MAX_THREADS = 64;

struct ThreadPool;

// A work item's callback, run once on a pool thread with the user value.
typedef void (*ThreadPoolCallback)(void* param);

// The pool of a type (THREAD_POOL_*), null while the pools do not exist.
ThreadPool* ThreadPoolGet(uint32_t poolType);
// The pool's type and thread count.
uint32_t ThreadPoolGetType(const ThreadPool* pool);
uint32_t ThreadPoolGetThreadCount(const ThreadPool* pool);

// Queues a callback on the Compute or Socket pool; it runs once on one of
// the pool's threads. Starts the platform on first use; asserts "callback"
// for a null callback. Thread-safe.
void ThreadPoolQueueCompute(ThreadPoolCallback callback, void* param);
void ThreadPoolQueueSocket(ThreadPoolCallback callback, void* param);
// Queues a wake-only item on the Compute pool (starting the platform first).
void ThreadPoolWakeCompute();
// Queues a wake-all item: every running thread of the pool passes through
// it before any of them goes on (each waits at most 1000 ms per attempt).
void ThreadPoolWakeAll(ThreadPool* pool);

// Binds a connection to a pool (asserts that it was unbound). A connection
// in event mode needs nothing more; otherwise its handle is associated with
// the pool's port, the connection being the completion key. False when the
// association fails.
bool ThreadPoolAttach(ThreadPool* pool, Platform::CIoConn* conn);
// Posts a completion of op with bytes, the connection being the key.
bool ThreadPoolPost(ThreadPool* pool, Platform::CIoConn* conn, Platform::IoOp* op, uint32_t bytes);

// Sets a pool's thread count for the next creation (0: the default, the
// processor count plus 2 for Compute and 2 for the others). A count of 1 or
// less gives 1, above 64 gives 64. The library configures none.
void ThreadPoolConfigure(uint32_t poolType, uint32_t threadCount);
// Runs the statistics of the three pools now (the wake-up thread runs them
// after every 25 wake items).
void ThreadPoolRunStatistics();
