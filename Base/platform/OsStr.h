// Conversions between wide (UTF-16) text and narrow text in a code page.
//
// The ANSI code page of this platform is UTF-8 (65001); code page 0 (the
// ANSI code page) means it too. Windows Latin-1 (1252) is also understood.
// Any other code page converts nothing (an empty result).
//
// Result rules, the same for both directions: the source is read up to its
// terminator (a null source is empty text). With n = 0 nothing is written
// and the length the conversion needs, without the terminator, is returned.
// Otherwise the result is written and terminated, and its length without
// the terminator is returned; when it does not fit it is cut after the last
// whole character that fits in n - 1 units. Invalid input converts with
// replacements (U+FFFD, or '?' in code page 1252) and never fails.
#pragma once

#include <cstdint>

enum : uint32_t {
    OS_CP_ACP = 0,         // the ANSI code page (UTF-8 here)
    OS_CP_1252 = 1252,     // Windows Latin-1
    OS_CP_UTF8 = 65001,
};

// The ANSI code page of this platform (65001).
uint32_t OsGetAnsiCodePage();
// Wide to narrow into n bytes. dst must not be null; n must not be negative.
int32_t OsStrToNarrow(char* dst, const char16_t* src, int32_t n, uint32_t codePage);
// OsStrToNarrow with the ANSI code page.
int32_t OsStrToAnsi(char* dst, const char16_t* src, int32_t n);
// Narrow to wide into n characters. dst must not be null; n must not be negative.
int32_t OsStrToWide(char16_t* dst, const char* src, int32_t n, uint32_t codePage);
// OsStrToWide with the ANSI code page.
int32_t OsStrFromAnsi(char16_t* dst, const char* src, int32_t n);
