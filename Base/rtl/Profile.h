// Profile: the program's INI-like settings files. A profile holds sections
// of keys, each key a list of text values indexed from 0 (a slot may be
// empty). Names of sections and keys are compared without regard to ASCII
// case; sections and keys keep the order in which they were first created.
//
// Files are read lazily: ProfileLoad queues the file, and its text is parsed
// before the next operation that looks at the content. Text is UTF-16 with
// the byte-order mark (the file layer delivers every file in that form):
//   [section]                 a section header (name untrimmed)
//   key = v1, v2 ,"v,3"      values split at ',', blanks around them dropped,
//                             double quotes keep everything but CR
//   ; comment                 a ';' after white space starts a comment
// A key that comes again overwrites the indexes it gives. Values are typed
// on access; bad numbers are logged and the default (or the number read
// before the bad text) is returned.
//
// Profiles and their enumerators are handles ("HProfile", "HProfSectionEnum",
// "HProfKeyEnum", no access key) closed with HandleClose; an enumerator
// keeps its profile alive. A profile is used by one thread at a time. Null
// handles, sections, keys, values and paths are assertions.
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"

typedef HHandle HProfile;
typedef HHandle HProfSectionEnum;
typedef HHandle HProfKeyEnum;

// A new empty profile.
HProfile ProfileCreate();
// Queues the file (a path or an encoded archive name) to be parsed before
// the next look at the content: 1 when it opens for reading, else 0 (the
// profile is unchanged).
uint32_t ProfileLoad(HProfile profile, const char16_t* path);
// Parses text of count characters at once (after any queued files), as if it
// were a file's text: it must begin with the byte-order mark 0xFEFF, else
// "Profile: Invalid unicode file" is logged and nothing is taken.
void ProfileParse(HProfile profile, const char16_t* text, uint32_t count);
// Writes the profile as UTF-16 little-endian text with the byte-order mark:
// 1 when the file could be opened for writing and was written, else 0.
uint32_t ProfileSave(HProfile profile, const char16_t* path);

// The value text (owned by the profile, valid until the value is replaced or
// the profile dies), or def when the section, key or index does not exist
// or the value is empty.
const char16_t* ProfileGetString(HProfile profile, const char16_t* section, const char16_t* key,
                                 const char16_t* def, uint32_t index);
// The value as a signed 32-bit number: base from its prefix ("0x" hex, "0"
// octal, else decimal), clamped to the 32-bit range.
int32_t ProfileGetInt(HProfile profile, const char16_t* section, const char16_t* key, int32_t def,
                      uint32_t index);
// The value as an unsigned 32-bit number by the same rules; a minus sign
// negates modulo 2^32; too large gives 4294967295.
uint32_t ProfileGetUInt(HProfile profile, const char16_t* section, const char16_t* key, uint32_t def,
                        uint32_t index);
// The value as a decimal floating-point number (sign, fraction, exponent),
// read at double precision.
float ProfileGetFloat(HProfile profile, const char16_t* section, const char16_t* key, float def,
                      uint32_t index);
// Stores a copy of value (not null) at index, creating the section and key
// as needed; lower indexes never set stay empty.
void ProfileSetString(HProfile profile, const char16_t* section, const char16_t* key, const char16_t* value,
                      uint32_t index);
// Stores the value as unsigned decimal text ("%u"); read it with ProfileGetUInt.
void ProfileSetInt(HProfile profile, const char16_t* section, const char16_t* key, int32_t value,
                   uint32_t index);

// An enumerator of the section names in creation order.
HProfSectionEnum ProfileSectionEnumOpen(HProfile profile);
// The next section name, or null at the end (sections added later still come).
const char16_t* ProfileSectionEnumNext(HProfSectionEnum sections);
// An enumerator of the key names of a section in creation order.
HProfKeyEnum ProfileKeyEnumOpen(HProfile profile, const char16_t* section);
// The next key name, or null at the end (at once when the section does not exist).
const char16_t* ProfileKeyEnumNext(HProfKeyEnum keys);
