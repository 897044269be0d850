// The worker pool: two threads named "W9xWorker" that do all of the
// client's work. In each turn one worker, elected through an interlocked
// counter, runs the per-turn callbacks (the event scheduler is the one the
// client registers); the workers also run queued requests (the executive's
// file reads, writes, flushes and fences) in queue order.
//
// Lock order: the pool lock may be held while a queue object's lock is
// taken, never the reverse.
#pragma once

#include <cstdint>

#include "Base/platform/OsLock.h"

struct ExeInterface;

// Number of worker threads.
constexpr uint32_t EXE_WORKERS = 2;
// A callback's or a wait's "no wish": no time-out.
constexpr uint32_t EXE_NO_WISH = 0xFFFFFFFFu;

// A per-turn callback: (now in ms, worker number 1 or 2) -> milliseconds
// after which it wants to run again, EXE_NO_WISH for none.
typedef uint32_t (*ExeWorkerCallback)(uint32_t now, uint32_t worker);

// Makes sure the pool runs, then appends a callback (not null).
void ExeAddWorkerCallback(ExeWorkerCallback callback);
// Removes the first entry equal to callback (the last entry takes its place).
void ExeRemoveWorkerCallback(ExeWorkerCallback callback);
// Runs every registered callback once with (now, worker) from a copy of the
// list (so a callback may add or remove callbacks) and returns the smallest
// result (unsigned), EXE_NO_WISH when there are none. Afterwards the calling
// thread has no current property context.
uint32_t ExeRunWorkerCallbacks(uint32_t now, uint32_t worker);
// Number of registered callbacks.
uint32_t ExeWorkerCallbackCount();

// Queued requests -------------------------------------------------------------

struct ExeQueueObject;

// What the pool calls on the owner of queued requests (an executive file).
struct ExeQueueOps {
    // Frees the object after its last reference is dropped; no lock held.
    void (*destroy)(ExeQueueObject* object);
    // Performs a request on a worker, with the object's lock held and the
    // pool lock released, so one object's requests run one at a time in
    // queue order.
    void (*run)(ExeQueueObject* object, void* request, uint32_t key);
    // After run, without any lock: reports the completion (the completion
    // procedure). Waiters of the key are released after it returns.
    void (*complete)(ExeQueueObject* object, void* request, uint32_t key);
    // Frees the request; no lock held.
    void (*freeRequest)(ExeQueueObject* object, void* request);
};

// The common head of an object that queues requests. The reference count
// changes under the pool lock.
struct ExeQueueObject {
    const ExeQueueOps* ops;
    uint32_t refs;
    OsLock lock;   // the object's own lock, held while a request runs
};

// Prepares an object with one reference and an unowned lock.
void ExeQueueObjectInit(ExeQueueObject* object, const ExeQueueOps* ops);
// Adds a reference (under the pool lock).
void ExeQueueObjectAddRef(ExeQueueObject* object);
// Drops a reference; the last one deletes the object's lock and calls
// ops->destroy. Not with the pool lock held by the caller.
void ExeQueueObjectRelease(ExeQueueObject* object);
// Queues a request of the object (which gains a reference for the request's
// lifetime) and wakes a worker; returns its key (never 0; after 0xFFFFFFFF
// comes 1). Queuing after the pool has stopped is an assertion.
uint32_t ExePoolQueueRequest(ExeQueueObject* object, void* request);

// Back end ---------------------------------------------------------------------

// Fills the pool's slots of the interface table: quit, run, start and stop
// the pool, sleep, not implemented, 14, 15, 25, 27, 28 and 29.
void ExePoolFillInterface(ExeInterface* table);
// Tests: the next request key is value + 1 (1 after 0xFFFFFFFF).
void ExePoolSetKeyCounter(uint32_t value);
// Tests: whether worker index (0 or 1) is running.
bool ExePoolWorkerRunning(uint32_t index);
