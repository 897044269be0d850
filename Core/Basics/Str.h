// Text routines of the library: lengths, bounded copies and comparisons,
// formatting, and UTF-8 / UTF-16 conversion.
//
// Narrow text is 8-bit (UTF-8 when it carries non-ASCII text), wide text is
// UTF-16 in char16_t. Buffer sizes count characters of the buffer's own width
// and include the terminating NUL. Conversions never fail: they cut at the
// buffer and report the length written. Every routine is re-entrant.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Length in characters, without the terminator.
size_t StrLen(const char* text);
size_t StrLenW(const char16_t* text);

// Copies at most n - 1 characters and terminates (when n > 0).
void StrCopy(char* dest, const char* source, size_t n);
void StrCopyW(char16_t* dest, const char16_t* source, size_t n);
// As StrCopy; returns the characters copied.
size_t StrCopyCount(char* dest, const char* source, size_t n);

// Compares up to n characters (n = -1: all); result -1, 0 or 1.
int StrCmpN(const char* a, const char* b, int n);
int StrCmpNW(const char16_t* a, const char16_t* b, int n);

// Formats with the C library's printf conversions into at most n - 1
// characters and always terminates (when n > 0). Returns the length written:
// n - 1 when the text was cut. Windows meanings: in a narrow format %s takes
// narrow text and %S wide text; in a wide format %s takes wide text and %S
// narrow text (%hs and %ls / %ws name the width in either); %c and %C alike.
// Length modifiers: hh, h, l, ll, L, j, z, t, I, I32, I64. %p prints the
// pointer as 16 upper-case hexadecimal digits. %n is not supported (printed
// as is). A null text prints "(null)".
size_t StrPrintf(char* buffer, size_t n, const char* format, ...);
size_t StrPrintfV(char* buffer, size_t n, const char* format, va_list args);
size_t StrPrintfW(char16_t* buffer, size_t n, const char16_t* format, ...);
size_t StrPrintfVW(char16_t* buffer, size_t n, const char16_t* format, va_list args);

// UTF-16 to UTF-8: each unit becomes 1 byte below 0x80, 2 below 0x800, else 3
// (surrogates are encoded one by one). Stops at a NUL, after count units
// (count -1: no limit) or before a character that would not fit with the
// terminator; terminates when n > 0. Returns the bytes written.
size_t StrToUtf8(char* dest, size_t n, const char16_t* source, size_t count = static_cast<size_t>(-1));
// The buffer size StrToUtf8 needs for the text, terminator included.
size_t StrUtf8Length(const char16_t* source, size_t count = static_cast<size_t>(-1));
// UTF-8 to UTF-16: decodes characters until a NUL, count bytes (-1: no limit)
// or a full destination; each character goes through Utf8DecodeChar.
// Terminates when n > 0. Returns the units written.
size_t StrFromUtf8(char16_t* dest, size_t n, const char* source, size_t count = static_cast<size_t>(-1));
// Decodes one character at *cursor (never past end): 1110xxxx starts a 3-byte
// and 110xxxxx a 2-byte sequence, whose following 10xxxxxx bytes each add six
// bits (other following bytes are consumed without adding bits); a byte
// below 0x80 is itself; any other byte is skipped. Returns true and the unit
// when a character was produced; a sequence cut by the end produces nothing.
bool Utf8DecodeChar(const char** cursor, const char* end, char16_t* unit);
