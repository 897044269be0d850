// ConstText: the string-block files of each language, the set of secret
// (enciphered) string ids, the symbol table of packed string records, and
// the grammar fix-up table.
#pragma once

#include <cstdint>

// Languages (0-17) and string-block files per language.
constexpr uint32_t CONST_LANGUAGE_COUNT = 18;
constexpr uint32_t CONST_LANGUAGE_FILE_COUNT = 99;
// Bits of the secret-string set: one per string id 0-99834.
constexpr uint32_t CONST_TEXT_SECURITY_BIT_COUNT = 99835;
// Entries of the grammar fix-up table.
constexpr uint32_t CONST_TEXT_FIXUP_COUNT = 59;
// Characters of the symbol table of packed string records.
constexpr uint32_t CONST_TEXT_PACK_SYMBOL_COUNT = 31;

// The 99 string-block files of a language (0-17; above is an assertion, so a
// language from outside the process is checked against CONST_LANGUAGE_COUNT):
// encoded archive names (FileIdEncode), block i holding string ids
// i * 1024 to i * 1024 + 1023. Every name is null for a language without
// blocks (11-16). ConstText.txt gives the file-id rule.
const char16_t* const* ConstGetLanguageFiles(uint32_t language);

// The secret-string set for TextSetSecurityBits: bit (id mod 8) of byte
// id / 8 (equally bit id mod 32 of little-endian word id / 32) is set for
// an enciphered id, for CONST_TEXT_SECURITY_BIT_COUNT ids.
const uint8_t* ConstGetTextSecurityBits();

// The symbol table of packed string records: the characters that symbols
// 1 to CONST_TEXT_PACK_SYMBOL_COUNT stand for (element 0 for symbol 1).
// ConstTextPack.txt holds it; the string-block packer reads the same file.
const char16_t* ConstGetTextPackSymbols();

// A grammar fix-up rule: the language it applies to (0-5, or 18 for every
// language), its rule kind (0 boundary, 1 symbol, 2 speaker-sex
// alternative, 3 suffix or plural alternative, 4 marker, 5 article,
// 6 Korean particle), the tag's key (StrHashIW of the tag name) and its
// position (0 attached to a word, 1 free-standing, 2 either).
struct ConstTextFixup {
    uint32_t language;
    uint32_t value;
    uint32_t key;
    uint32_t position;
};
constexpr uint32_t CONST_FIXUP_ANY_LANGUAGE = 18;
constexpr uint32_t CONST_FIXUP_ANY_POSITION = 2;

// The first rule with the key whose language equals language or either is
// 18, and whose position equals position or either is 2; null when none.
const ConstTextFixup* ConstFindTextFixup(uint32_t key, uint32_t language, uint32_t position);
