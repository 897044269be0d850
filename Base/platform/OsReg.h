// Registry calls on wide text, with the Windows 9x fallback: in narrow mode
// (the registry module's own flag, set at start-up by the same version
// test as the OS layer's) every name and subkey is converted to the ANSI
// code page into OS_REG_NAME_BYTES bytes and the narrow call is used.
// System failures give null keys, empty texts, 0 or nothing; nothing is
// logged. A null key stands for a missing key in every call.
#pragma once

#include "Host/HostRegistry.h"

#include <cstdint>

// Size of the buffer a name is converted into in narrow mode.
constexpr uint32_t OS_REG_NAME_BYTES = 260;
// Read access (KEY_READ) of OsRegReadSoftwareString.
constexpr uint32_t OS_REG_READ_ACCESS = 0x20019;

// Sets the registry module's narrow-mode flag from the system's version
// word (a static initialiser runs it before main; tests call it again).
void OsRegInit();
// Creates or opens a key (non-volatile) under root with the access mask; null on failure.
HHostRegKey OsRegCreateKey(HHostRegKey root, const char16_t* subkey, uint32_t access);
// Opens an existing key; null on failure.
HHostRegKey OsRegOpenKey(HHostRegKey root, const char16_t* subkey, uint32_t access);
// Closes a key; null is allowed.
void OsRegCloseKey(HHostRegKey key);
// Deletes a key without subkeys; a null root does nothing.
void OsRegDeleteKey(HHostRegKey root, const char16_t* subkey);
// Reads a string value into out of n characters (n > 0), always terminated,
// cut to n - 1 characters when longer; empty when the key is null or the
// value is missing or not a string. Returns the characters read.
uint32_t OsRegGetString(HHostRegKey key, const char16_t* name, uint32_t n, char16_t* out);
// 1 and the value when the value exists as a 32-bit number; else 0 and
// *out = 0. A null key returns 0 and leaves *out alone.
uint32_t OsRegGetDword(HHostRegKey key, const char16_t* name, uint32_t* out);
// Writes a string value (with its terminator; in narrow mode the text in
// the ANSI code page, cut at OS_REG_NAME_BYTES - 1 bytes); a null key does nothing.
void OsRegSetString(HHostRegKey key, const char16_t* name, const char16_t* text);
// Writes a 32-bit number value; a null key does nothing.
void OsRegSetDword(HHostRegKey key, const char16_t* name, uint32_t value);
// Deletes a value; a null key does nothing.
void OsRegDeleteValue(HHostRegKey key, const char16_t* name);
// Reads the string value name of "Software\<product>" from the machine
// scope, else from the user's (whichever key opens first) into n
// characters; empty when neither key opens.
void OsRegReadSoftwareString(const char16_t* product, const char16_t* name, char16_t* out, uint32_t n);
