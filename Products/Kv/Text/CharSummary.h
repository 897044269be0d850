// CharSummary: the character summary record that the character screens show
// for each character: a versioned little-endian byte record (current version
// 6, 37 + 5 x count bytes) that servers send and the client keeps. Older
// versions (3, 4, 5) are brought up to version 6 one step at a time
// (RecordUpgrade). A record is outside data: a damaged or unknown one is
// refused without assertion.
//
// Version 6: u16 version, u16 A, u32 B, u32 C, 4 x u32 D, u32 packed (bits
// 0-3 E, 4-8 F, 9 G, 10-13 H, 14 I; 15-31 zero), byte count (at most 5),
// u32 reserved (zero), then count entries {u16, u16, byte}. The character
// screens read A as the map id, B as the district code, C as the appearance
// word, D as the location id, E as the chapter, F as the level, G as the
// chapter-free flag and H as the secondary profession.
#pragma once

#include <cstdint>

struct Array;

constexpr uint32_t CHAR_SUMMARY_VERSION = 6;
constexpr uint32_t CHAR_SUMMARY_ENTRIES = 5;

// The summary's fields: the 28 words in the order the character screens
// take them.
struct CharSummaryFields {
    uint32_t valueC;
    uint32_t fieldE;                              // 4 bits
    uint32_t valueD[4];
    uint32_t count;                               // entries, 0-5
    uint32_t entryA[CHAR_SUMMARY_ENTRIES];        // 16 bits each
    uint32_t entryB[CHAR_SUMMARY_ENTRIES];        // 16 bits each
    uint32_t entryC[CHAR_SUMMARY_ENTRIES];        // 8 bits each
    uint32_t fieldF;                              // 5 bits
    uint32_t valueA;                              // 16 bits
    uint32_t valueB;
    uint32_t flagG;                               // 1 bit
    uint32_t fieldH;                              // 4 bits
    uint32_t flagI;                               // 1 bit
};
static_assert(sizeof(CharSummaryFields) == 28 * 4, "the summary's 28 words");

// Why a record was refused (CharSummaryRead's status).
enum : uint32_t {
    CHAR_SUMMARY_OK = 0,
    CHAR_SUMMARY_EMPTY = 1,     // one byte or none: no summary
    CHAR_SUMMARY_VERSION_UNKNOWN = 2,  // a version above 6 or below 3
    CHAR_SUMMARY_DAMAGED = 3,   // too short for its count, or more than 5 entries
};

// Appends the version-6 record of fields to out (a byte Array). A field is
// masked to its width; a count above 5 is an assertion.
void CharSummaryWrite(const CharSummaryFields* fields, Array* out);

// Reads a record of size bytes of any known version into *fields: 1, or 0
// with *fields zeroed; *status tells why (CHAR_SUMMARY_*).
uint32_t CharSummaryRead(uint32_t size, const void* bytes, CharSummaryFields* fields, uint32_t* status);
