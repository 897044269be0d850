// Token tables and character classes: small text utilities that scanners
// and validators share.
//
// A token table maps keywords to numbers without regard to ASCII case,
// either for a whole word (TokenTableFind) or at a text cursor
// (TokenTableMatch). It is built once and never changed, so any number of
// threads may look up in it. The keywords are the caller's texts, not
// copied: they must outlive the table.
//
// The character classes: the script block of a UTF-16 character
// (TextCharBlock), the letter test (StrIsLetterW), ASCII case mapping and
// the class byte of a CJK ideograph (TokenCjkClass), which the name and chat
// checks test against the bits their language allows. Last, two forwarders
// of the clipboard's text for the edit controls.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"

// One keyword of a table under construction.
struct TokenTableEntry {
    const char16_t* keyword;   // not empty; kept by the table, not copied
    int32_t value;
};

// One slot of the table; an empty slot has a null keyword.
struct TokenTableSlot {
    const char16_t* keyword;
    int32_t value;
    uint32_t hash;      // StrHashIW of the first minLength characters
    uint32_t length;    // keyword length in characters
};

struct TokenTable {
    TArray<TokenTableSlot> slots;   // a power of two, at least twice the keywords
    uint32_t mask = 0;              // slot count - 1
    uint32_t minLength = 0;         // length of the shortest keyword
};

// Builds the table from count entries (count > 0, every keyword non-empty;
// else an assertion). Keywords are placed in entry order by open addressing.
void TokenTableInit(TokenTable* table, uint32_t count, const TokenTableEntry* entries);
// Frees the slots; the table may be built again.
void TokenTableFree(TokenTable* table);
// 1 and the keyword's value when the whole word equals a keyword (ASCII case
// ignored); else 0 and -1.
int TokenTableFind(const TokenTable* table, const char16_t* word, int32_t* value);
// 1, the value, and *cursor moved past the keyword when the text at *cursor
// begins with a keyword (ASCII case ignored); else 0, -1 and *cursor
// unchanged. Among keywords that share the hashed leading characters, the
// first one met along the probe sequence wins, not necessarily the longest.
int TokenTableMatch(const TokenTable* table, const char16_t** cursor, int32_t* value);
// TokenTableMatch taking the longest keyword that matches at *cursor among
// all those that share the hashed leading characters (ties: the earlier
// entry), so that "brx" wins over "br" in the same table.
int TokenTableMatchLongest(const TokenTable* table, const char16_t** cursor, int32_t* value);

// Script blocks of TextCharBlock.
enum : int32_t {
    TEXT_BLOCK_NONE = -1,
    TEXT_BLOCK_CONTROL = 0,            // U+0000-001F
    TEXT_BLOCK_ASCII = 1,              // U+0020-007E
    TEXT_BLOCK_LATIN = 2,              // U+00A1-017F
    TEXT_BLOCK_GREEK_CYRILLIC = 3,     // U+0391-045F
    TEXT_BLOCK_PUNCTUATION = 4,        // U+2010-20B5
    TEXT_BLOCK_SYMBOLS = 5,            // U+2100-266A
    TEXT_BLOCK_CJK_PUNCTUATION = 6,    // U+3000-301F
    TEXT_BLOCK_HIRAGANA = 7,           // U+3041-3094
    TEXT_BLOCK_KATAKANA = 8,           // U+30A1-30FE
    TEXT_BLOCK_BOPOMOFO = 9,           // U+3105-3129
    TEXT_BLOCK_HANGUL_JAMO = 10,       // U+3131-318E
    TEXT_BLOCK_IDEOGRAPHS = 11,        // U+4E00-9FA5
    TEXT_BLOCK_HANGUL = 12,            // U+AC00-D7A3
    TEXT_BLOCK_CJK_COMPATIBILITY = 13, // U+F900-FA6A
    TEXT_BLOCK_FULL_WIDTH = 14,        // U+FF01-FF64
    TEXT_BLOCK_HALF_WIDTH_KANA = 15,   // U+FF65-FF9F
    TEXT_BLOCK_FULL_WIDTH_SIGNS = 16,  // U+FFE0-FFE6
};

// Index 0-16 of the script block that holds c, or -1 (TEXT_BLOCK_NONE).
int32_t TextCharBlock(char16_t c);

// Bits of the ideograph class byte (how each set was derived is told in
// TokenCjkGen.py beside the table).
enum : uint8_t {
    TOKEN_CJK_KOREAN_BASIC = 0x01,     // Korean basic education hanja
    TOKEN_CJK_KOREAN = 0x02,           // hanja of KS X 1001
    TOKEN_CJK_JAPANESE_1 = 0x04,       // JIS X 0208 level 1
    TOKEN_CJK_JAPANESE_2 = 0x08,       // other kanji of code page 932
    TOKEN_CJK_TRADITIONAL = 0x10,      // Big5 level 1
    TOKEN_CJK_SIMPLIFIED = 0x40,       // GB 2312
    TOKEN_CJK_ANY = 0x80,              // every ideograph U+4E00-9FA5 (GBK)
};

// The class byte of an ideograph U+4E00-9FA5; 0 for every other character.
uint8_t TokenCjkClass(char16_t c);

// Whether c is a letter: A-Z, a-z, U+00C0-017F, Greek and Cyrillic
// U+0391-045F, kana, Bopomofo, Hangul jamo and syllables, the ideographs
// U+4E00-9FA5 and U+F900-FA6A and the full-width Latin letters.
int StrIsLetterW(char16_t c);
// ASCII case mapping only: a-z to A-Z (StrCharUpper) or back; every other
// character is returned unchanged.
char16_t StrCharUpper(char16_t c);
char16_t StrCharLower(char16_t c);

// The clipboard's Unicode text into an empty Array of char16_t: at most
// capacity - 1 characters and a terminator (capacity >= 1). Returns the
// characters placed, terminator included.
uint32_t TextClipboardGet(uint32_t capacity, Array* text);
// Puts text (not null) on the clipboard as Unicode text; whether it worked.
bool TextClipboardSet(const char16_t* text);
