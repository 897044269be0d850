// Process guards: the single-instance test at start-up, the breakpoint
// filter and stack-overflow recovery around one event step, and the
// floating-point precision guard around code that may change the x87
// precision setting.
#pragma once

#include "Host/HostException.h"
#include "Host/HostWindow.h"

#include <cstdint>

// The client's window title; class names of the program's windows start with OS_WINDOW_CLASS_PREFIX.
#define OS_CLIENT_TITLE "Kavrenth"
#define OS_WINDOW_CLASS_PREFIX "Veyranth"
// The instance mutex's name is this prefix followed by the window title.
#define OS_INSTANCE_MUTEX_PREFIX "VY-Mutex-Window-"

// Total time the single-instance test waits for the other instance's window,
// and the step of each wait on the mutex (milliseconds of the Host clock).
constexpr uint32_t OS_INSTANCE_WAIT_MS = 60000;
constexpr uint32_t OS_INSTANCE_STEP_MS = 250;

// Makes this process the single instance for the title: 0 when it is now the
// instance (it created the instance mutex, or took it over from an instance
// that ended); 1 when another instance exists. *notConfirmed is cleared, and
// set to 1 when the other instance's window was never found (the caller then
// says the program is already running; with 0 the other window was brought
// to the front). Call once, on the main thread; the mutex is kept for the
// life of the process.
int OsSingleInstance(const char* title, int* notConfirmed);
// One top-level window of the instance search: when its class starts with
// OS_WINDOW_CLASS_PREFIX and its title equals *title, brings it (or its last
// active pop-up) to the front when visible and returns false (stop: found);
// else true (go on). title is a const char*.
bool OsFindInstanceWindow(HHostWnd wnd, intptr_t title);

// Filter of the exception guard around one event step: 1 lets the caller's
// handler run (any exception but a breakpoint, or an int3 followed by ret or
// another int3); -1 continues after the int3, with the context's instruction
// pointer advanced by one byte.
int32_t OsBreakpointFilter(const HostExceptionRecord* record, HostContext* context);
// After a stack overflow (code HOST_EXCEPTION_STACK_OVERFLOW): checks that
// the thread's stack can take the guarantee the handlers need again; 1 when
// the guard is armed, 0 for any other code or when it cannot be.
int OsResetStackGuard(uint32_t exceptionCode);

// Precision bits (mask OS_FPU_PRECISION_MASK) of the x87 control word.
constexpr uint32_t OS_FPU_PRECISION_MASK = 0x300;
// The current precision bits.
uint32_t OsGetFpuPrecision();
// Sets the precision bits (only those) and returns the previous ones; the
// control word is written only when they differ.
uint32_t OsSetFpuPrecision(uint32_t bits);
