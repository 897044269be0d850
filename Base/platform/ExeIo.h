// The executive interface: one table of 30 operations, filled once at the
// executive's start-up with the back end's functions (the worker pool, file
// I/O and sockets), and the thin wrappers through which the rest of the
// client reaches it. Every wrapper checks its arguments and makes sure the
// executive is started before it calls the table.
#pragma once

#include <cstdint>

// A slot whose operation belongs to a layer that types it itself (the file
// I/O and socket layers fill and type their slots).
typedef void (*ExeSlot)();

struct ExeInterface {
    void (*quit)();                                          // 0: set the quit event
    void (*run)();                                           // 1: wake a worker, wait for the quit event
    void (*startPool)();                                     // 2: start the worker pool
    void (*stopPool)(uint32_t timeoutMs);                    // 3: stop it, queued requests first
    void (*sleep)(uint32_t ms);                              // 4
    void (*notImplemented)();                                // 5: an assertion
    ExeSlot allocBuffer;                                     // 6: file I/O
    ExeSlot freeBuffer;                                      // 7
    ExeSlot fileOpen;                                        // 8
    ExeSlot fileOpenEx;                                      // 9
    ExeSlot fileClose;                                       // 10: truncate and release
    ExeSlot fileRead;                                        // 11
    ExeSlot fileWrite;                                       // 12
    ExeSlot fileFlush;                                       // 13: truncate and flush (queued)
    uint32_t (*alwaysOne)();                                 // 14
    uint32_t (*waitRequest)(uint32_t key, uint32_t ms);      // 15
    ExeSlot fileFence;                                       // 16: queue an empty request
    ExeSlot fileSetTime;                                     // 17
    ExeSlot socket[7];                                       // 18-24: sockets
    void (*empty25)();                                       // 25
    ExeSlot socket26;                                        // 26: sockets
    uint32_t (*alwaysZero)();                                // 27
    void (*empty28)();                                       // 28
    void (*empty29)();                                       // 29
};
static_assert(sizeof(ExeInterface) == 30 * sizeof(void*));

// Installs the table (copied). Filling it a second time is an assertion.
void ExeIoSetInterface(const ExeInterface* table);
// The installed table, or null before the executive's start-up.
const ExeInterface* ExeIoGetInterface();

// Main thread, once: wakes an idle worker so it looks at the per-turn
// callbacks, then blocks until the executive is told to quit.
void ExeIoRun();
// Tells the executive to quit: releases ExeIoRun. The quit stays set (a
// later ExeIoRun returns at once). Any thread.
void ExeIoQuit();
// Sleeps ms milliseconds of the Host clock; 0 gives up the time slice.
void ExeSleep(uint32_t ms);
// 1 when the queued request with this key has finished (or never existed);
// with ms 0 a pending or running one gives 0 at once; otherwise waits up to
// ms (0xFFFFFFFF: no limit) and gives 1 when it finished, 0 on time-out.
uint32_t ExeWaitRequest(uint32_t key, uint32_t ms);
