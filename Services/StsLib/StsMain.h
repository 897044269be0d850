// The identity of the running service and its shutdown watchdog.
//
// The service main holds the application mode, names, numbers and own
// addresses of the service, set once at initialisation and start-up and
// only read afterwards; every part of the service layer asks it which
// features the mode allows, which program and build numbers to announce and
// whether the service is stopping. It also queues small tasks on the
// platform's worker threads, and checks that a start or stop sequence does
// not outlast the shutdown time-out (the application timer runs the check
// after every step; socket managers run it while they wait to stop).
#pragma once

#include "Core/Platform/Common/Address.h"

#include <cstdint>

// Application modes.
enum : uint32_t {
    APPMODE_UNINITIALIZED = 0,
    APPMODE_CONSOLE_APPLICATION = 5,   // no configuration file, listener or port
};

// What a mode allows (StsAppGetModeFlags).
enum : uint32_t {
    STS_APP_WITH_CONFIG_FILES = 1,
    STS_APP_WITH_LISTENERS = 2,
    STS_APP_WITH_PORTS = 4,
    STS_APP_WITH_FOLDER_NUMBER = 8,
};

// Characters kept of the application name and of the product name.
constexpr uint32_t STS_APP_NAME_CHARS = 64;
constexpr uint32_t STS_APP_PRODUCT_NAME_CHARS = 32;

// The library's build number and the program number announced while none is set.
constexpr uint32_t STS_BUILD = 15221;
constexpr uint32_t STS_DEFAULT_PROGRAM = 301;

// The default shutdown time-out in milliseconds (0 switches the check off).
constexpr uint32_t STS_APP_SHUTDOWN_TIMEOUT_MS = 120000;

// Steps of the start and stop sequences, as the shutdown-time check names them.
enum : uint32_t {
    STS_APP_STEP_NONE = 0,             // idle ("Unknown")
    STS_APP_STEP_INITIALIZE = 1,       // "MainInitializeApp"
    STS_APP_STEP_BEGIN_STOP = 2,       // "MainStartCleanup"
    STS_APP_STEP_CLIENT_CLEANUP = 3,   // "ClientStartCleanup"
    STS_APP_STEP_CLIENT_WAIT = 4,      // "ClientQueryDestroy"
    STS_APP_STEP_SERVER_CLEANUP = 5,   // "ServerStartCleanup"
    STS_APP_STEP_SERVER_WAIT = 6,      // "ServerQueryDestroy"
    STS_APP_STEP_COMPLETE = 7,         // "MainCompleteDestroy"
};

// A component that takes part in the service's start-up and shutdown.
class IStsAppModule {
public:
    virtual void InitializeApp() = 0;
    virtual void ClientStartCleanup() = 0;
    // True when its client side has stopped.
    virtual bool ClientQueryDestroy() = 0;
    virtual void ServerStartCleanup() = 0;
    // True when its server side has stopped.
    virtual bool ServerQueryDestroy() = 0;

protected:
    ~IStsAppModule() = default;
};

// A small piece of work run once on a worker thread (StsAppRunTask).
class IStsTaskNotify {
public:
    // Runs once on a Compute pool thread; the task may delete itself.
    virtual void OnTask() = 0;

protected:
    ~IStsTaskNotify() = default;
};

// ---- Identity ---------------------------------------------------------------------

// Sets the identity once per process: asserts "s_appMode ==
// APPMODE_UNINITIALIZED", keeps the stack index, up to 64 characters of the
// name (null: empty), the mode and the application index, and copies the
// module array (moduleCount entries) with its done flags clear.
void StsAppInitialize(uintptr_t stackIndex, const char16_t* appName, uint32_t appIndex, uint32_t mode,
                      uint32_t moduleCount, IStsAppModule* const* modules);
// Start-up's identity: the process id, the epoch (when still 0), one own
// address (the machine's first IPv4 address, else its first address, else
// 127.0.0.1), the product name (the executable's file name without folder
// and extension, up to 32 characters) and, in modes with the folder number,
// the number that names the executable's folder. Run by the start sequence
// before the timer system starts.
void StsAppStartIdentity();

// The flags (STS_APP_WITH_*) a mode gives: 2 and 4: 7; 3: 15; 6: 3; any other: 0.
uint32_t StsAppGetModeFlags(uint32_t mode);
// The current mode.
uint32_t StsAppGetMode();
// Whether the current mode uses configuration files, listeners, ports.
bool StsAppWithConfigFiles();
bool StsAppWithListeners();
bool StsAppWithPorts();

// The application name given at initialisation ("" before).
const char16_t* StsAppGetName();
// The product name; asserts "s_productName[0]".
const char16_t* StsAppGetProductName();
// The process id; asserts "s_processId" (set at start-up).
uint32_t StsAppGetProcessId();
// Seconds from 2001-01-01 00:00 UTC to start-up; asserts "s_processId".
uint32_t StsAppGetEpoch();
// Asserts "s_appIndex".
uint32_t StsAppGetAppIndex();
// Asserts "s_stackIndex".
uintptr_t StsAppGetStackIndex();
// Copies the service's first own address; asserts "s_addresses.Count()".
void StsAppGetAddress(NetAddress* address);
// Asserts "s_portNumber || !StsAppWithPorts()"; nothing sets the port here, so 0.
uint32_t StsAppGetPortNumber();
// The number of the executable's folder (modes with the folder number), else 0.
uint32_t StsAppGetFolderNumber();
// The reserved service number: always 0.
uint32_t StsAppGetReserved();

// The library's build number, 15221.
uint32_t StsGetBuild();
// The program number set with StsSetProgram, or 301 while none (0) is set.
uint32_t StsGetProgram();
// Sets the program number (0: back to the default). Any thread.
void StsSetProgram(uint32_t program);
// The default program number, 301.
uint32_t StsGetDefaultProgram();

// ---- Modules -------------------------------------------------------------------------

// The modules given at initialisation and their done flags (index below the count).
uint32_t StsAppGetModuleCount();
IStsAppModule* StsAppGetModule(uint32_t index);
bool StsAppIsModuleDone(uint32_t index);
void StsAppSetModuleDone(uint32_t index);
void StsAppClearModulesDone();

// ---- Tasks ------------------------------------------------------------------------------

// Asserts "task" and queues it on the Compute pool, whose thread calls its
// OnTask once. Any thread.
void StsAppRunTask(IStsTaskNotify* task);

// ---- Stopping and the shutdown watchdog ------------------------------------------

// Sets the stopping flag (shutdown has begun) and reads it.
void StsAppSetStopping();
bool StsAppIsStopping();

// Notes the current step of a sequence (STS_APP_STEP_*), and reads it.
void StsAppSetStep(uint32_t step);
uint32_t StsAppGetStep();
// The name the check reports for a step ("Unknown" for any other value).
const char* StsAppGetStepName(uint32_t step);
// Notes now (millisecond clock) as the start of a start or stop sequence.
void StsAppBeginSequence();
// Clears the flag that marks the check as done; the application timer calls
// it before each step, so the check runs at most once per timer call.
void StsAppResetShutdownCheck();
// The shutdown-time check: unless it ran since the last reset, or the
// time-out is 0, or no sequence has begun, ends the process with the fatal
// error "Shutdown timeout (<step>), after <s>.<ms>s" when the time since the
// sequence began exceeds the time-out plus graceMs. Any thread.
void StsAppShutdownCheck(uint32_t graceMs);
// Socket managers waiting to stop: while stopping, the check with no grace.
void StsAppCheckShutdownTimeout();
// The shutdown time-out in milliseconds (initially 120000; 0: no check).
void StsAppSetShutdownTimeout(uint32_t timeoutMs);
uint32_t StsAppGetShutdownTimeout();
