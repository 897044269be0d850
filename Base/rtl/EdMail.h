// The crash-report mailer: a minimal SMTP client that mails a crash report
// to the maker's report relay, on a thread of its own or on the caller's.
// The report holds stack and memory bytes, so it travels over STARTTLS
// when the relay offers it (the relay's certificate checked), and in the
// clear only to a relay the settings name as offering none.
//
// The mail job record is written into the end of the report buffer, which
// cuts the report text there; the mailer reads nothing else the caller owns.
// One mailer runs at a time (the crash path shows one dialog per process).
#pragma once

#include "Host/HostTypes.h"

#include <cstdint>

// The maker's mail parameters (texts kept by pointer, not copied).
struct EdMailSettings {
    const char* relay;       // relay endpoint "host:port" ("host" alone: port 25)
    const char* sender;      // the anonymous sender address
    const char* recipients;  // recipient addresses separated by ';'
    const char* domain;      // the domain named in the greeting
    bool plainAllowed;       // the relay offers no STARTTLS: mail in the clear
    const char* trustFile;   // PEM file of the authorities trusted for the relay (null: the system's)
};

// The build's defaults of the settings: the maker's relay and addresses are
// build settings (CMake cache variables KV_CRASH_RELAY, KV_CRASH_SENDER,
// KV_CRASH_RECIPIENTS, KV_CRASH_DOMAIN). With no relay configured a send
// fails at once ("relay host not found") and the report stays on disk, so a
// build never mails anyone it was not told to.
#ifndef KV_CRASH_RELAY
#define KV_CRASH_RELAY ""
#endif
#ifndef KV_CRASH_SENDER
#define KV_CRASH_SENDER "anonymous@crashreport.invalid"
#endif
#ifndef KV_CRASH_RECIPIENTS
#define KV_CRASH_RECIPIENTS "crashreport@crashreport.invalid"
#endif
#ifndef KV_CRASH_DOMAIN
#define KV_CRASH_DOMAIN "crashreport.invalid"
#endif
#define ED_MAIL_DEFAULT_RELAY KV_CRASH_RELAY
#define ED_MAIL_DEFAULT_SENDER KV_CRASH_SENDER
#define ED_MAIL_DEFAULT_RECIPIENTS KV_CRASH_RECIPIENTS
#define ED_MAIL_DEFAULT_DOMAIN KV_CRASH_DOMAIN
#ifndef KV_CRASH_RELAY_PLAIN
#define KV_CRASH_RELAY_PLAIN 0
#endif

// The time the crash dialog gives one send, in milliseconds.
constexpr uint32_t ED_MAIL_TIMEOUT_MS = 60000;
// Longest relay host, reply address and notes (UTF-8) in bytes, terminator included.
constexpr uint32_t ED_MAIL_HOST_BYTES = 128;
constexpr uint32_t ED_MAIL_REPLY_BYTES = 128;
constexpr uint32_t ED_MAIL_NOTES_BYTES = 1536;

// The settings in force (the defaults until EdSetMailSettings).
const EdMailSettings& EdGetMailSettings();
// Replaces the settings (every text non-null, recipients not empty; kept by
// pointer); null restores the defaults. Start-up or tests, before a crash.
void EdSetMailSettings(const EdMailSettings* settings);
// Stores the player's reply address (wide text, converted with the ANSI code
// page, cut to 127 bytes); null or empty goes back to the anonymous sender.
void EdSetReplyAddress(const char16_t* address);
// Composes the mail of a report and starts the mailer thread (or runs the
// mailer on the caller's thread when runSynchronously): exeName, relay
// endpoint, failure kind, source file, line, notes (UTF-8, may be empty),
// size of the report buffer and the report text in it (the buffer's end
// takes the mail job record), and whether the stored reply address goes
// into the mail. Returns the thread's handle (exit code 0: sent, 1: not
// sent), or null when run synchronously or when no thread could be made.
HHostObject EdMailReport(const char* exeName, const char* relay, const char* kind, const char* file, int line,
                         const char* notes, uint32_t bufferSize, char* report, bool runSynchronously,
                         bool includeReplyAddress);
// Ends a mailer thread of EdMailReport: its connection is shut down so a
// blocked connect or receive returns, then waits for it and closes the
// handle (null is ignored). The report buffer may be freed afterwards.
void EdMailCancel(HHostObject thread);
// Splits a relay endpoint "host[:port]" into host (cut to size bytes, size
// > 0) and the port it returns: 25 without a ":", 0 when the text after
// the first ":" is not a decimal number from 1 to 65535.
uint16_t EdMailSplitEndpoint(const char* endpoint, char* host, uint32_t size);
// The relay port whose connections start without the leading byte 8 (25;
// tests move it to a test relay's port; 0 restores 25).
void EdMailSetPlainPort(uint16_t port);
