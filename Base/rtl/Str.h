// Strings: bounded copies and appends that always terminate, comparisons and
// searches with an optional length limit, Latin case folding, string hashes,
// duplication, formatting into fixed buffers or growable character arrays,
// number parsing, tokenising with quotes and UTF-8 encoding.
//
// Narrow text is char (compared as signed), wide text is UTF-16 in char16_t.
// A buffer size n counts characters including the terminator; for
// comparisons and searches n is the most characters examined, and
// STR_NO_LIMIT means "up to the terminator".
//
// The formatter is our own implementation of the C run-time syntax with the
// Windows meaning of the string conversions: in a narrow format %s / %c take
// narrow text and %S / %C wide text; in a wide format %s / %c take wide text
// and %S / %C narrow text (h forces narrow, l and w wide). Narrow text is
// UTF-8 on this platform, so text changing width is converted between UTF-8
// and UTF-16. A null string prints "(null)". %p prints the pointer in 16
// uppercase hex digits. Integer lengths follow this platform's C types (l is
// long, 64-bit); I64, I32 and I are accepted too. %n writes nothing.
#pragma once

#include <cstdarg>
#include <cstdint>

struct Array;

constexpr uint32_t STR_NO_LIMIT = 0xFFFFFFFFu;

// Characters and lengths ----------------------------------------------------

// The character of "0123456789ABCDEF" for the low 4 bits of value.
char StrHexDigit(uint32_t value);
// Lower case for A-Z and the Latin-1 capitals 192-214, 217-221; others unchanged.
char16_t StrCharLowerW(char16_t c);
// Characters before the terminator.
uint32_t StrLen(const char* s);
uint32_t StrLenW(const char16_t* s);
// Size in bytes including the terminator.
uint32_t StrBytes(const char* s);
uint32_t StrBytesW(const char16_t* s);

// Search --------------------------------------------------------------------

// First c within the first n characters, terminator included (c = 0 finds
// the terminator); null when absent.
const char* StrChrN(const char* s, char c, uint32_t n = STR_NO_LIMIT);
const char16_t* StrChrNW(const char16_t* s, char16_t c, uint32_t n = STR_NO_LIMIT);
// Last c before the terminator; null when absent.
const char* StrRChr(const char* s, char c);
const char16_t* StrRChrW(const char16_t* s, char16_t c);
// First occurrence of pattern in text (an empty pattern gives text); null when absent.
const char* StrStr(const char* text, const char* pattern);
const char16_t* StrStrW(const char16_t* text, const char16_t* pattern);
// The same, with A-Z and a-z equal.
const char* StrStrI(const char* text, const char* pattern);
const char16_t* StrStrIW(const char16_t* text, const char16_t* pattern);

// Comparison: -1, 0 or 1; stops after a common terminator or n characters --

// Narrow characters compare as signed values.
int StrCmpN(const char* a, const char* b, uint32_t n = STR_NO_LIMIT);
// Wide characters compare as unsigned values.
int StrCmpNW(const char16_t* a, const char16_t* b, uint32_t n = STR_NO_LIMIT);
// The same after folding A-Z to a-z.
int StrCmpNI(const char* a, const char* b, uint32_t n = STR_NO_LIMIT);
int StrCmpNIW(const char16_t* a, const char16_t* b, uint32_t n = STR_NO_LIMIT);

// Copying and building --------------------------------------------------------

// Copies at most n - 1 characters; terminates when n > 0.
void StrCopy(char* dst, const char* src, uint32_t n);
void StrCopyW(char16_t* dst, const char16_t* src, uint32_t n);
// StrCopyW returning the number of characters copied.
uint32_t StrCopyCountW(char16_t* dst, const char16_t* src, uint32_t n);
// Appends within a buffer of n characters; always terminated inside it. A
// destination with no terminator in its first n - 1 characters is cut there.
void StrCat(char* dst, const char* src, uint32_t n);
void StrCatW(char16_t* dst, const char16_t* src, uint32_t n);
// Folds A-Z to a-z in place over at most n - 1 characters.
void StrLowerW(char16_t* s, uint32_t n);
// Copies with A-Z folded to a-z, at most n - 1 characters; terminates when n > 0.
void StrCopyLowerW(char16_t* dst, const char16_t* src, uint32_t n);
// A copy in a new MemAlloc block; the caller frees it with MemFree.
char* StrDup(const char* s);
char16_t* StrDupW(const char16_t* s);

// Hashing (keys of Hash); stop at the terminator or after n characters -----

uint32_t StrHash(const char* s, uint32_t n = STR_NO_LIMIT);
uint32_t StrHashW(const char16_t* s, uint32_t n = STR_NO_LIMIT);
// Case-insensitive: a-z hash as A-Z.
uint32_t StrHashIW(const char16_t* s, uint32_t n = STR_NO_LIMIT);

// Formatting ------------------------------------------------------------------

// Formats into a buffer of n characters, always terminated. Returns the
// characters written; text that does not fit is cut to n - 1 characters and
// n - 1 is returned. n = 0 writes nothing and returns 0.
uint32_t StrPrintf(char* buffer, uint32_t n, const char* format, ...);
uint32_t StrPrintfW(char16_t* buffer, uint32_t n, const char16_t* format, ...);
uint32_t StrPrintfV(char* buffer, uint32_t n, const char* format, va_list args);
uint32_t StrPrintfVW(char16_t* buffer, uint32_t n, const char16_t* format, va_list args);
// Appends formatted text to a growable character array (element char for
// the narrow forms, char16_t for the wide ones) whose count includes the
// terminator; an empty array is fine.
void StrAppendf(Array* text, const char* format, ...);
void StrAppendfW(Array* text, const char16_t* format, ...);
void StrAppendfV(Array* text, const char* format, va_list args);
void StrAppendfVW(Array* text, const char16_t* format, va_list args);

// Numbers -----------------------------------------------------------------------

// Signed 32-bit value, base from the prefix ("0x" hex, "0" octal, else
// decimal), as strtol with base 0: leading blanks and a sign are accepted,
// out-of-range values clamp to INT32_MIN / INT32_MAX. end (may be null)
// receives the first character not used (text itself when nothing parsed).
int32_t StrToInt(const char* text, const char** end);
int32_t StrToIntW(const char16_t* text, const char16_t** end);
// Unsigned 32-bit value in base 2-36 or 0 (automatic), as strtoul: a minus
// sign negates, out-of-range values give 0xFFFFFFFF.
uint32_t StrToUInt(const char* text, const char** end, int base);
uint32_t StrToUIntW(const char16_t* text, const char16_t** end, int base);
// Decimal or hexadecimal floating-point value, "inf" and "nan", as wcstod.
double StrToFloatW(const char16_t* text, const char16_t** end);

// Tokens --------------------------------------------------------------------------

// Takes the next token at *cursor: skips separators (a skipped '"', when the
// set holds it, starts a quoted token in which only '"' ends it), stores at
// most n - 1 characters in buffer (terminated) and leaves the cursor on the
// character that ended the token (after a closing quote). True when a
// character was stored or the token was quoted.
bool StrTokenW(const char16_t** cursor, char16_t* buffer, uint32_t n, const char16_t* separators);
// The same, storing the whole token (terminated) in an empty growable array
// of char16_t.
bool StrTokenToArrayW(const char16_t** cursor, Array* text, const char16_t* separators);

// UTF-8 -------------------------------------------------------------------------

// Encodes wide text into n bytes (surrogate halves one by one, as three
// bytes each); stops at the first character that does not fit with room
// for the terminator; terminates when there is room. Returns the bytes
// written, terminator excluded.
uint32_t StrToUtf8(char* dst, const char16_t* src, uint32_t n);
// 3 x length + 1: the largest size the encoding can need.
uint32_t StrUtf8Size(const char16_t* src);
