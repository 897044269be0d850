// Self-patch: the client replaces its own executable in two hops. A running
// program cannot overwrite itself, so the new bytes go next to the target as
// a patch copy ("<target>.tmp", or "<target>.000", ".001", ... while that is
// in use), which is started; at its own start-up the patch copy writes itself
// over the target, starts that with the same arguments and ends; the target
// then empties the ".tmp" and removes the numbered copies. The named mutex
// OS_PATCH_MUTEX_NAME makes each hop wait until the previous process is gone.
//
// Downloaded code is never run unchecked. Every path that starts downloaded
// code (the self-patch, the installer's start of the new client, the
// authentication library) goes through OsPatchVerify: a signed file is the
// bytes, then a manifest (OS_PATCH_MANIFEST_BYTES: the magic
// OS_PATCH_MANIFEST_MAGIC, the purpose, the version and the SHA-256 of the
// bytes), then a detached Ed25519 signature of the manifest
// (OS_PATCH_SIGNATURE_BYTES). The file is accepted only for its own purpose,
// at a version not below the running build's, signed by the public key
// built into the program (the build setting KV_UPDATE_KEY; test builds use
// the test key). A build without a key refuses every update. The signed
// file is written whole, so a patch copy or an installed client can be
// checked again before it is started.
//
// On this platform the program file has no extension: a running executable
// is a patch copy when its extension is ".tmp" or three decimal digits, and
// the final copy is written to the path without that extension. Processes
// are started from an argument vector (never through a shell); the tail of
// the own command line is split into arguments as the Windows C run-time
// reads them. Files are created with the user's normal permissions and made
// executable for the user (never writable by other users).
#pragma once

#include "Base/rtl/Array.h"
#include "Host/HostFile.h"

#include <cstdint>

// Name of the patch mutex.
#define OS_PATCH_MUTEX_NAME "VY-Mutex-OsPatch"
// Size of the signature appended to the manifest, and of the key.
constexpr uint32_t OS_PATCH_SIGNATURE_BYTES = 64;
constexpr uint32_t OS_PATCH_KEY_BYTES = 32;
// The manifest: magic (8 bytes), purpose and version (32-bit little-endian
// each), SHA-256 of the bytes (32).
#define OS_PATCH_MANIFEST_MAGIC "KvSign01"
constexpr uint32_t OS_PATCH_MANIFEST_BYTES = 48;
// What follows the bytes of a signed file.
constexpr uint32_t OS_PATCH_TRAILER_BYTES = OS_PATCH_MANIFEST_BYTES + OS_PATCH_SIGNATURE_BYTES;
// Purposes of signed files.
enum : uint32_t {
    OS_SIGNED_PROGRAM = 1,   // the client program
    OS_SIGNED_LIBRARY = 2,   // the authentication library
};
// Numbered patch copies run from ".000" to ".999".
constexpr uint32_t OS_PATCH_NUMBERED_COPIES = 1000;
// Retry time of OsPatchFinish's write of the final copy (ms).
constexpr uint32_t OS_PATCH_FINISH_RETRY_MS = 2000;

// Replaces and restarts the client. data/size: the new executable signed for
// OS_SIGNED_PROGRAM (size 0: no new data, start target itself, whose file
// must be such a signed program); target: the program path to replace (null
// or not an existing file: the running executable); image: adds " -image"
// to the restarted command line. Returns true once the new program has
// started: the patch mutex stays taken and the caller must end the process
// at once. Returns false (logged, mutex released, nothing written or
// started) when OsPatchVerify refuses the data (or the target's file); the
// caller goes on with this executable. A failure to write or to start the patch
// copy is an assertion ("Unable to write patch file '%S'" / "Unable to
// execute patch file '%S'"). Start-up thread only.
bool OsPatchRun(const void* data, uint32_t size, const char16_t* target, bool image);
// Called early at start-up, before the single-instance test: 0 when this
// process is a patch copy that has started the final copy and must end at
// once (mutex kept); 1 to go on starting (mutex released). As the final
// copy, empties "<path>.tmp" and removes the numbered copies first.
int OsPatchFinish();

// The public key built into the program; false when the build names none
// (every update is then refused).
bool OsPatchGetKey(uint8_t* key);
// The one check of downloaded code: data (size bytes) must be bytes +
// manifest + signature, the manifest signed by the built-in key, naming
// purpose, a version not below minVersion and the bytes' SHA-256. True with
// the bytes' count in *bodyBytes (may be null); false with a short reason
// in *refusal (may be null).
bool OsPatchVerify(const void* data, uint32_t size, uint32_t purpose, uint32_t minVersion, uint32_t* bodyBytes,
                   const char** refusal);
// Writes size bytes over the file at path (created when missing, cut to the
// data), opening it with OsPatchOpen and retry time retryMs; true when the
// whole data was written and the file closed.
bool OsPatch(const char16_t* path, const void* data, uint32_t size, uint32_t retryMs);
// Opens path for writing (exclusive, created when missing) or for reading
// (shared, existing). When the first attempt fails, moves the file aside to
// the first free numbered name ".000"-".099" and tries again; later sharing
// violations are retried until retryMs of the Host clock have passed. Null
// on failure.
HHostFile OsPatchOpen(const char16_t* path, bool write, uint32_t retryMs);
// Reads the whole file at path into data (any previous content replaced);
// true when every byte was read.
bool OsPatchReadFile(const char16_t* path, TArray<uint8_t>* data);
// Starts program with the tail of this process's command line (its
// arguments after the program name) and, with image, "-image" after them;
// no handles are inherited. True when the program was started.
bool OsPatchLaunch(const char16_t* program, bool image);
// Takes the patch mutex for this process, waiting without a time-out while
// another process holds it. Failing to create the mutex is an assertion.
void OsPatchLock();
// Releases the patch mutex (nothing when this process does not hold it).
void OsPatchUnlock();
// Tests: releases the patch mutex and closes this process's handle to it,
// as the end of the process would.
void OsPatchCloseMutex();

// The command-line tail: the text of cmdLine after its program name (from
// the blank after it, blank included; empty when there is none or the
// program name's quote is unclosed). Returns a pointer into cmdLine.
const char16_t* OsPatchCommandTail(const char16_t* cmdLine);
// Reads the next argument of a command line as the Windows C run-time
// splits it (blanks separate; quotes group; 2n backslashes before a quote
// give n and the quote acts, 2n+1 give n and a literal quote; "" inside
// quotes is a literal quote) into arg (terminated UTF-16; previous content
// replaced) and advances *cursor. False when only blanks are left.
bool OsPatchNextArg(const char16_t** cursor, TArray<char16_t>* arg);
// True when the running executable at path is a patch copy (extension
// ".tmp" or three decimal digits, compared without case).
bool OsPatchIsCopy(const char16_t* path);

