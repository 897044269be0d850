// CpsData: the composite data file (archive file 13290), read once at
// start-up and kept in three tables: the records (one per piece, addressed
// by its composite id, id 0 never referenced), one pool of 16-bit composite
// ids, and per race a list table of 220 counts and 220 pool offsets indexed
// by profession x 20 + list kind.
//
// File layout (little-endian, unaligned): the race count R (one byte); R x
// 11 x 20 lists (race, then profession 0-10, then list kind 0-19), each a
// 16-bit count and that many 16-bit ids; then records until fewer than 4
// bytes remain: a header word and one 32-bit value per set header bit 0-10,
// lowest first (absent fields read 0).
//
// A file that cannot be opened, read or parsed leaves the tables empty (no
// list, no record) and is logged; a corrupt one is also deleted from the
// default archive, which is asked to repair itself, so that a fresh copy is
// fetched. Main thread only; the tables are not locked, and composites keep
// pointers into them, so the file is not reloaded while composites exist.
#pragma once

#include <cstdint>

#include "Engine/Model/ModelCompositeData.h"

// The archive file id of the composite data file.
constexpr uint32_t COMPOSITE_DATA_FILE_ID = 13290;
constexpr uint32_t COMPOSITE_LIST_KINDS = 20;
constexpr uint32_t COMPOSITE_PROFESSIONS = 11;
constexpr uint32_t COMPOSITE_FIELDS = 11;

// Header word bits of a record.
constexpr uint32_t COMPOSITE_HEADER_DYEABLE = 1u << 11;   // texture C dyeable without a mask
constexpr uint32_t COMPOSITE_HEADER_COMBINE = 1u << 14;   // combined with the component's base piece
constexpr uint32_t COMPOSITE_HEADER_DEV = 1u << 17;       // must not be used
// Kinds 14 and above are composite items.
constexpr uint32_t COMPOSITE_KIND_ITEM = 14;

// A piece: the header, then fields 0-10 (0 geometry, 1-4 textures A-D of
// sex 0; 5-9 the same for sex 1; 10 the stand-alone item geometry).
struct CompositeRecord {
    uint32_t header;
    uint32_t fields[COMPOSITE_FIELDS];
};
static_assert(sizeof(CompositeRecord) == 48, "a record is twelve words");

// The kind (header bits 22-31) and profession (bits 18-21) of a header.
inline uint32_t CompositeHeaderKind(uint32_t header) { return header >> 22; }
inline uint32_t CompositeHeaderProfession(uint32_t header) { return (header >> 18) & 15; }

// Replaces the tables by the content of archive file fileId.
void CompositeDataLoad(uint32_t fileId);
// The record of id (1 .. count - 1; others assert).
const CompositeRecord* CompositeDataGetRecord(uint32_t id);
// The record array and its count (record 0 included).
const CompositeRecord* CompositeDataGetRecords(uint32_t* count);
// Number of race entries of the list table (the file's race count).
uint32_t CompositeDataGetRaceCount();
// True for the texture fields 1-4 and 6-9.
bool CompositeDataIsTextureField(uint32_t field);
// The encoded archive name of a field's file id (not 0, top bit clear) into
// buffer of size characters (at least 4).
void CompositeDataGetFileName(uint32_t fileId, char16_t* buffer, uint32_t size);
