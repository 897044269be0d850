// Profile files ("StServer.ini", "Network.ini"): parsing a file's UTF-16
// text into sections, keys and value lists, and the queries on the result.
//
// Syntax: lines end with LF (CR is ignored, a tab counts as a space);
// leading spaces are skipped and empty lines ignored; ";" first makes a
// comment; "[name]" opens a section (the name up to "]", not trimmed; the
// rest of the line is ignored); any other line is "key = values": the key
// runs to the first "=" and is trimmed, the values are separated by ","
// outside double quotes, and an unquoted ";" starts a comment. Each value is
// trimmed of spaces and characters 9 to 13; a value starting with a double
// quote loses its outer quotes and each doubled quote inside becomes one (a
// value whose closing quote is missing stays as it is). Every appearance of
// a key is an occurrence with its own values and line; repeated section
// headers add to one section. Names compare without the case of A-Z.
//
// Errors are logged at severity 2 with the file name and line ("Config: bad
// section at %S:%d", "bad key", "no section for key", "unterminated quote")
// and abandon their line only. A parsed configuration is read-only and may
// be read by any thread.
#pragma once

#include "Core/Basics/Str.h"

#include <cstddef>
#include <cstdint>

struct Config;
struct ConfigKey;
struct ConfigOccurrence;

// The byte-order mark every parsed text starts with.
constexpr char16_t UNICODE_BOM = 0xFEFF;
// Characters of a file name kept for messages, terminator included.
constexpr size_t CONFIG_FILE_NAME_CHARS = 260;

// Parses count characters of text (STR_NO_LIMIT: up to its terminator; a
// NUL ends it anyway; text may be null when count is 0), with a byte-order
// mark put in front when it has none. Never fails; free the result with
// ConfigFree.
Config* ConfigParse(const char16_t* fileName, const char16_t* text, size_t count = STR_NO_LIMIT);
// Frees a configuration; null is ignored.
void ConfigFree(Config* config);
// The file name given to ConfigParse (cut to 259 characters); "" for null.
const char16_t* ConfigGetFileName(const Config* config);

// The first occurrence of key in section, or null; *line (when line is not
// null) receives its line number, 0 when not found. Null config: not found.
const ConfigOccurrence* ConfigFind(const Config* config, const char16_t* section, const char16_t* key,
                                   uint32_t* line);
// The next occurrence of the same key in file order, or null (*line as above).
const ConfigOccurrence* ConfigNext(const ConfigOccurrence* occurrence, uint32_t* line);
// The number of values of an occurrence (0 for null).
uint32_t ConfigGetValueCount(const ConfigOccurrence* occurrence);
// The value at index, or defaultText when the occurrence is null or has fewer values.
const char16_t* ConfigGetText(const ConfigOccurrence* occurrence, uint32_t index, const char16_t* defaultText);
// The value at index read as an unsigned number (decimal, 0x hexadecimal,
// leading-0 octal), or defaultValue when it is missing or empty.
uint32_t ConfigGetNumber(const ConfigOccurrence* occurrence, uint32_t index, uint32_t defaultValue);
// ConfigGetText / ConfigGetNumber of the first occurrence ConfigFind finds.
const char16_t* ConfigFindText(const Config* config, const char16_t* section, const char16_t* key, uint32_t index,
                               const char16_t* defaultText);
uint32_t ConfigFindNumber(const Config* config, const char16_t* section, const char16_t* key, uint32_t index,
                          uint32_t defaultValue);

// The first key of a section in file order, or null; its name is copied to
// buffer (bufferChars characters; "" when there is no key).
const ConfigKey* ConfigFirstKey(const Config* config, const char16_t* section, size_t bufferChars,
                                char16_t* buffer);
// The key after key in its section, or null; its name as above.
const ConfigKey* ConfigNextKey(const ConfigKey* key, size_t bufferChars, char16_t* buffer);
