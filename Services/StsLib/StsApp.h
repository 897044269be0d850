// The service's start-up and shutdown, run by the application timer.
//
// StsAppStart and StsAppDestroyConsole are synchronous for their caller: it
// waits on one manual-reset event while the application timer runs the
// steps on the timer system's thread. The start sequence runs one step
// (initialise: configuration subscriptions in modes with configuration
// files, every module's InitializeApp, the listening ports in modes with
// ports). The stop sequence runs begin stop (configuration monitors and
// ports closed, stopping flag set; 10 ms), the client cleanup and wait, the
// server cleanup and wait (asking a module that is not done again every
// 10 ms, last module first) and complete. After every step the shutdown-time
// check runs with a grace of 5000 ms, so a stop that hangs ends the process
// with "Shutdown timeout (<step>), after <s>.<ms>s".
#pragma once

#include "Services/StsLib/StsMain.h"
#include "Services/StsLib/StsSocket.h"

#include <cstdint>

struct Config;

// The grace the application timer adds to the shutdown time-out.
constexpr uint32_t STS_APP_TIMER_GRACE_MS = 5000;
// The pause after begin stop and between two questions to a module that is not done.
constexpr int32_t STS_APP_STEP_WAIT_MS = 10;

// The start sequence (after StsAppInitialize): start-up's identity, the
// timer system, then the initialise step; returns once that step has run.
// Asserts "!m_state" (no sequence running).
void StsAppStart();
// The library's start: StsAppInitialize(1, programName, 1,
// APPMODE_CONSOLE_APPLICATION, no modules), then StsAppStart.
void StsAppInitializeConsole(const char16_t* programName);
// The stop sequence of the console mode: asserts "s_appMode ==
// APPMODE_CONSOLE_APPLICATION" and "!m_state"; runs the stop steps, then
// stops the address monitors, shuts the timer system down and writes the
// performance counters to the log. Returns when all is done.
void StsAppDestroyConsole();
// Reads "DisableShutdownTimeout" of the section named after the application
// in config ("StServer.ini"): non-zero switches the shutdown time-out off,
// else it is 120000 ms. Asserts "s_appName[0]". (The application timer's
// configuration delivery; tests call it directly.)
void StsAppReadConfig(const Config* config);

// Characters of the longest entry text StsAppFormatAddressEntry writes, terminator included.
constexpr uint32_t STS_APP_ADDRESS_ENTRY_CHARS = 128;

// Writes the text form of entry into buffer (bufferChars characters of
// room, terminator included): the address (with its port unless 0), then
// blank-separated the product type, application index, deployment, epoch
// and, when extra is not 0, extra; cut to the buffer. Returns the length.
// The address monitors read this form back as a literal.
uint32_t StsAppFormatAddressEntry(char* buffer, uint32_t bufferChars, const StsAddressEntry& entry, uint32_t extra);
