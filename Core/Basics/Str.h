// Text routines of the library: lengths, bounded copies and comparisons,
// formatting, number conversion, UTF-8 / UTF-16 / ASCII conversion, tokens,
// hashing and the byte routines.
//
// Narrow text is 8-bit (UTF-8 when it carries non-ASCII text), wide text is
// UTF-16 in char16_t. Buffer sizes count characters of the buffer's own width
// and include the terminating NUL. Conversions never fail: they cut at the
// buffer and report the length written. Every routine is re-entrant. Broken
// contracts (null buffers, overlapping copies) are assertions.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

template <class T>
class TFArray;

// "No limit" for the counts of the routines below.
constexpr size_t STR_NO_LIMIT = static_cast<size_t>(-1);

// Length in characters, without the terminator.
size_t StrLen(const char* text);
size_t StrLenW(const char16_t* text);
// Size in bytes, terminator included.
size_t StrBytes(const char* text);
size_t StrBytesW(const char16_t* text);

// Copies at most n - 1 characters and terminates (when n > 0).
void StrCopy(char* dest, const char* source, size_t n);
void StrCopyW(char16_t* dest, const char16_t* source, size_t n);
// As StrCopy; returns the characters copied.
size_t StrCopyCount(char* dest, const char* source, size_t n);
// Appends source to the text in dest, a buffer of n characters that holds a
// terminator; cuts and terminates. Returns the new length.
size_t StrCat(char* dest, const char* source, size_t n);
size_t StrCatW(char16_t* dest, const char16_t* source, size_t n);
// Copies as StrCopy with A-Z lowered (nothing else changes).
void StrCopyLower(char* dest, const char* source, size_t n);
// Lowers A-Z in place.
void StrLowerW(char16_t* text);

// Compares up to n characters (n = -1: all); result -1, 0 or 1.
int StrCmpN(const char* a, const char* b, int n);
int StrCmpNW(const char16_t* a, const char16_t* b, int n);
// The same with A-Z folded to a-z.
int StrCmpNI(const char* a, const char* b, int n);
int StrCmpNIW(const char16_t* a, const char16_t* b, int n);

// The first c within n characters (STR_NO_LIMIT: all); null when the
// terminator or the limit comes first.
const char* StrChrN(const char* text, char c, size_t n);
const char16_t* StrChrNW(const char16_t* text, char16_t c, size_t n);
// The last c before the terminator, or null.
const char* StrRChr(const char* text, char c);
const char16_t* StrRChrW(const char16_t* text, char16_t c);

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
// Appends formatted text to a wide array that keeps a terminating NUL (an
// empty array gets one): the old NUL is dropped and the text formatted with
// room for 128 characters, then twice the room until it fits. Returns the
// characters appended.
size_t StrAppendfW(TFArray<char16_t>* array, const char16_t* format, ...);
size_t StrAppendfVW(TFArray<char16_t>* array, const char16_t* format, va_list args);

// Unsigned decimal text of value, cut to n - 1 characters. Returns the length.
size_t StrFromUInt(char* buffer, size_t n, uint32_t value);
size_t StrFromUIntW(char16_t* buffer, size_t n, uint32_t value);
// Number conversion with the rules of strtol / strtoul for 32-bit long:
// leading white space, an optional sign, base 0 taking "0x" as hexadecimal
// and a leading 0 as octal (base 16 also skips "0x"), saturation on overflow
// (StrToUInt negates a negative value modulo 2^32). *end (when not null)
// receives the character after the number, or text when none was read.
int32_t StrToInt(const char* text, const char** end, int base);
int64_t StrToInt64(const char* text, const char** end, int base);
uint32_t StrToUInt(const char* text, const char** end, int base);
uint32_t StrToUIntW(const char16_t* text, const char16_t** end, int base);

// The digit of "0123456789ABCDEF" for the low four bits of v.
char StrHexDigit(unsigned v);
// The value of a hexadecimal digit (either case); 0 for any other character.
unsigned StrHexValue(unsigned c);
// Reads exactly 2n hexadecimal digits at *cursor (after an optional "0x")
// into n bytes, skipping characters listed in separators (may be null). Any
// other character fails (false, *cursor unchanged); on success *cursor moves
// just past the last digit.
bool StrHexToBytes(const char** cursor, size_t n, uint8_t* dest, const char* separators);

// Case-insensitive hash of up to n characters (STR_NO_LIMIT: to the
// terminator); the wide twin gives the same value for the same units.
uint32_t StrHashI(const char* text, size_t n = STR_NO_LIMIT);
uint32_t StrHashIW(const char16_t* text, size_t n = STR_NO_LIMIT);
// The library's byte hash (table in HashBytesTable.h); the key hash of every
// binary key. data may be null when length is 0.
uint32_t HashBytes(const void* data, size_t length);

// Reads the next token at *cursor into dest (n characters): separators are
// skipped first; a skipped double quote makes the token quoted, and then
// only a double quote ends it (it is consumed). Characters beyond n - 1 are
// dropped while the cursor moves on. dest is terminated when n > 0. True
// when the token had a character or was quoted (possibly empty).
bool StrToken(const char** cursor, char* dest, size_t n, const char* separators);
bool StrTokenW(const char16_t** cursor, char16_t* dest, size_t n, const char16_t* separators);

// Byte routines. CoreMemCopy requires ranges that do not overlap.
void CoreMemCopy(void* dest, const void* source, size_t bytes);
void CoreMemMove(void* dest, const void* source, size_t bytes);
void CoreMemSet(void* dest, int value, size_t bytes);
void CoreMemZero(void* dest, size_t bytes);
// Compares bytes; result -1, 0 or 1.
int CoreMemCmp(const void* a, const void* b, size_t bytes);
// Zeroes bytes one at a time through volatile stores, so the wipe of a
// secret is never optimised away.
void CoreMemWipe(void* buffer, size_t bytes);

// UTF-16 to UTF-8: each unit becomes 1 byte below 0x80, 2 below 0x800, else 3
// (surrogates are encoded one by one). Stops at a NUL, after count units
// (count -1: no limit) or before a character that would not fit with the
// terminator; terminates when n > 0. Returns the bytes written.
size_t StrToUtf8(char* dest, size_t n, const char16_t* source, size_t count = STR_NO_LIMIT);
// The buffer size StrToUtf8 needs for the text, terminator included.
size_t StrUtf8Length(const char16_t* source, size_t count = STR_NO_LIMIT);
// UTF-8 to UTF-16: decodes characters until a NUL, count bytes (-1: no limit)
// or a full destination; each character goes through Utf8DecodeChar.
// Terminates when n > 0. Returns the units written.
size_t StrFromUtf8(char16_t* dest, size_t n, const char* source, size_t count = STR_NO_LIMIT);
// Decodes one character at *cursor (never past end): 1110xxxx starts a 3-byte
// and 110xxxxx a 2-byte sequence, whose following 10xxxxxx bytes each add six
// bits (other following bytes are consumed without adding bits); a byte
// below 0x80 is itself; any other byte is skipped. Returns true and the unit
// when a character was produced; a sequence cut by the end produces nothing.
bool Utf8DecodeChar(const char** cursor, const char* end, char16_t* unit);
// Copies whole valid UTF-8 characters (1 to 3 bytes) of source, at most
// n - 1 of them (dest must hold three bytes for each, plus the terminator),
// stopping at a NUL, after count bytes (STR_NO_LIMIT: no limit) or at an
// invalid sequence (a 4-byte or stray lead, a missing continuation byte, a
// sequence cut by the count). Terminates when n > 0. Returns the bytes written.
size_t StrCopyUtf8(char* dest, size_t n, const char* source, size_t count = STR_NO_LIMIT);
// The number of characters StrCopyUtf8 would copy with no character limit.
size_t StrUtf8Chars(const char* text, size_t count = STR_NO_LIMIT);

// Wide to ASCII: units below 0x80 are copied, every other unit becomes "?".
// Terminates when n > 0; returns the characters written.
size_t StrToAscii(char* dest, size_t n, const char16_t* source);
// ASCII to wide: bytes below 0x80 are widened, others are dropped.
// Terminates when n > 0; returns the units written.
size_t StrFromAscii(char16_t* dest, size_t n, const char* source);
