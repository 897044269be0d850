// The executive interface: one table of 30 operations, filled once at the
// executive's start-up with the back end's functions (the worker pool, file
// I/O and sockets), and the thin wrappers through which the rest of the
// client reaches it. Every wrapper checks its arguments and makes sure the
// executive is started before it calls the table.
#pragma once

#include <cstdint>

// The file I/O slots' types (ExeIoFile.h).
struct ExeIoFile;
struct ExeIoRequest;
struct ExeIoFileOpenParams;
// A file's completion procedure: (file, request kind, the finished request,
// address of the user value given at open).
typedef void (*ExeIoFileProc)(ExeIoFile* file, uint32_t kind, const ExeIoRequest* request, uintptr_t* fileUser);

// The socket slots' types (ExeSocket.h).
struct ExeSocket;
struct NetAddr;
// A socket's notify procedure: (socket or null, code, record, address of
// the owner's word).
typedef uint32_t (*ExeSocketProc)(ExeSocket* socket, uint32_t code, void* record, uintptr_t* owner);

struct ExeInterface {
    void (*quit)();                                          // 0: set the quit event
    void (*run)();                                           // 1: wake a worker, wait for the quit event
    void (*startPool)();                                     // 2: start the worker pool
    void (*stopPool)(uint32_t timeoutMs);                    // 3: stop it, queued requests first
    void (*sleep)(uint32_t ms);                              // 4
    void (*notImplemented)();                                // 5: an assertion
    void* (*allocBuffer)(uint32_t size);                     // 6: file I/O
    void (*freeBuffer)(void* buffer);                        // 7
    ExeIoFile* (*fileOpen)(const char16_t* path, ExeIoFileProc proc, uint32_t* error, uint32_t flags,
                           uintptr_t user, uint64_t* size, uint64_t* time);                       // 8
    ExeIoFile* (*fileOpenEx)(const char16_t* path, ExeIoFileProc proc, const ExeIoFileOpenParams* params); // 9
    void (*fileClose)(ExeIoFile* file, uint64_t truncateAt);                                   // 10: truncate and release
    uint32_t (*fileRead)(ExeIoFile* file, void* buffer, uint64_t offset, uint32_t size, uint32_t flags,
                         uintptr_t user);                                                      // 11
    uint32_t (*fileWrite)(ExeIoFile* file, const void* data, uint64_t offset, uint32_t size, uint32_t flags,
                          uintptr_t user);                                                     // 12
    uint32_t (*fileFlush)(ExeIoFile* file, uint32_t notify, uint64_t truncateAt, uintptr_t user); // 13: truncate and flush (queued)
    uint32_t (*alwaysOne)();                                 // 14
    uint32_t (*waitRequest)(uint32_t key, uint32_t ms);      // 15
    uint32_t (*fileFence)(ExeIoFile* file, uint32_t notify, uintptr_t user);                   // 16: queue an empty request
    void (*fileSetTime)(ExeIoFile* file, uint64_t time);                                       // 17
    uint32_t (*socketConnect)(uint32_t* id, const NetAddr* address, ExeSocketProc notify, uintptr_t user,
                              const void* data, uint32_t length, uint32_t sendBufferSize,
                              uint32_t receiveBufferSize);                              // 18: sockets
    void (*socketAbortConnect)(ExeSocketProc notify, uint32_t id);                      // 19
    uint32_t (*socketSend)(ExeSocket* socket, const void* data, uint32_t length);       // 20
    uint32_t (*socketSendNotify)(ExeSocket* socket, const void* data, uint32_t length, uintptr_t user); // 21
    void (*socketShutdown)(ExeSocket* socket, uint32_t notify);                         // 22
    void (*socketDestroy)(ExeSocket* socket);                                           // 23
    void (*socketSetDelay)(ExeSocket* socket, uint32_t delay);                          // 24
    void (*empty25)();                                       // 25
    void (*socketSetNotifyProc)();                                                      // 26: an assertion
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
