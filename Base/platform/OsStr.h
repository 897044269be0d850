// Conversions between wide (UTF-16) text and narrow text in a code page.
//
// The code pages are those of the Host's text service: the ANSI code page
// (code page 0; 1252 unless the Host's setting says otherwise), UTF-8, the
// single-byte pages 1250, 1251 and 1252 and the double-byte pages 932, 936,
// 949 and 950. Any other code page converts nothing (an empty result).
//
// Result rules, the same for both directions: the source is read up to its
// terminator (a null source is empty text). With n = 0 nothing is written
// and the length the conversion needs, without the terminator, is returned.
// Otherwise the result is written and terminated, and its length without
// the terminator is returned; when it does not fit it is cut after the last
// whole character that fits in n - 1 units. Characters a code page lacks
// become '?'; bytes that are no character become U+FFFD (the undefined
// bytes of the single-byte pages keep their value as a code point). UTF-8
// and 1252 never allocate, so the crash report and the log may convert with
// them.
#pragma once

#include <cstdint>

enum : uint32_t {
    OS_CP_ACP = 0,         // the ANSI code page
    OS_CP_932 = 932,       // Japanese
    OS_CP_936 = 936,       // simplified Chinese
    OS_CP_949 = 949,       // Korean
    OS_CP_950 = 950,       // traditional Chinese
    OS_CP_1250 = 1250,     // central European
    OS_CP_1251 = 1251,     // Cyrillic
    OS_CP_1252 = 1252,     // western European
    OS_CP_UTF8 = 65001,
};

// The system's ANSI code page.
uint32_t OsGetAnsiCodePage();
// Wide to narrow into n bytes. dst must not be null; n must not be negative.
int32_t OsStrToNarrow(char* dst, const char16_t* src, int32_t n, uint32_t codePage);
// OsStrToNarrow with the ANSI code page.
int32_t OsStrToAnsi(char* dst, const char16_t* src, int32_t n);
// Narrow to wide into n characters. dst must not be null; n must not be negative.
int32_t OsStrToWide(char16_t* dst, const char* src, int32_t n, uint32_t codePage);
// OsStrToWide with the ANSI code page.
int32_t OsStrFromAnsi(char16_t* dst, const char* src, int32_t n);
