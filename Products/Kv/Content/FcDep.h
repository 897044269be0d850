// FcDep: the dependency list. A game file published by the file servers
// names, for every BaseId, the FileId of its current version and the BaseIds
// that must be fetched with it. The fetch client loads it once and resolves
// requested BaseIds through it into {FileId, BaseId} pairs in dependency
// order; the storing side parses two versions of it to purge dropped files.
//
// File format (little-endian 32-bit words): word 0 the version, 0; then,
// to the end of the file, records {FileId (not 0), BaseId (not 0), the
// BaseIds it depends on (not 0), 0}. The file ends exactly after the last
// record's terminating 0.
//
// The list comes from a server, so nothing in it can end the program: a
// malformed list gives an error code (records parsed before the error stay
// loaded), a dependency without a record is logged and skipped, a cycle is
// cut where a record would be expanded inside its own expansion (logged),
// and a second record of one BaseId is logged and the first one kept.
//
// One lock, the dependency lock, guards the loaded records; it is the
// innermost lock of the download code. Any thread.
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>

// One {FileId, BaseId} pair of a resolution or of a parsed list.
struct FcDepPair {
    uint32_t fileId;
    uint32_t baseId;
};
static_assert(sizeof(FcDepPair) == 8);

// BaseIds of the dependency list itself and of its older twin (same format).
enum : uint32_t {
    FCDEP_BASE_ID_LIST = 4097,
    FCDEP_BASE_ID_LIST_OLD = 4096,
};

// Parse results.
enum : uint32_t {
    FCDEP_OK = 0,
    FCDEP_ERROR_SHORT = 1,          // no data, under 4 bytes, or a record's FileId and BaseId pass the end
    FCDEP_ERROR_VERSION = 2,        // the version word is not 0
    FCDEP_ERROR_FILE_ID = 3,        // a record's FileId is 0
    FCDEP_ERROR_BASE_ID = 4,        // a record's BaseId is 0
    FCDEP_ERROR_UNTERMINATED = 5,   // the file ends before a record's terminating 0
    FCDEP_ERROR_IDS = 6,            // an id of the client's own range, or one shared by two records (FcDepCheckIds)
};

// The first id a downloaded file may have: the ids below are the client's
// own files (its settings profile is id 1), and ids with bit 31 set are the
// storing side's staging space.
constexpr uint32_t FCDEP_FIRST_DOWNLOAD_ID = 4096;

// A resolution's scratch set (work stack, result nodes and their hash),
// made by the first FcDepResolve of a pass and ended by FcDepSortDestroy.
struct FcDepSort;

// Parses size bytes of a dependency list and adds its records to the loaded
// ones: FCDEP_OK or an FCDEP_ERROR_* code (the records before the error stay).
uint32_t FcDepLoad(uint32_t size, const void* data);
// Appends {FileId, BaseId} of every loaded record, in loading order.
void FcDepGetAll(TArray<FcDepPair>* pairs);
// Resolves pairs {any, BaseId} in place into {FileId, BaseId} pairs: each
// file after every file it depends on, the first requested BaseId first,
// each BaseId once; with noExpansion only the requested BaseIds. A BaseId
// without a record is dropped. *sort (null at first) receives the scratch
// set, kept for further calls of the same pass.
void FcDepResolve(TArray<FcDepPair>* pairs, FcDepSort** sort, uint32_t noExpansion);
// Ends a pass's scratch set (null: nothing).
void FcDepSortDestroy(FcDepSort* sort);
// Parses a dependency list into {FileId, BaseId} pairs (appended, in file
// order) without loading it: FCDEP_OK or an FCDEP_ERROR_* code, with the
// pairs of the records before the error appended.
uint32_t FcDep2(uint32_t size, const void* data, TArray<FcDepPair>* pairs);
// Vets the ids of a parsed list: every FileId and BaseId from
// FCDEP_FIRST_DOWNLOAD_ID up and without bit 31, no BaseId named by two
// records, no FileId named by two records, and no record's BaseId equal to
// another record's FileId (the archive would link one file under both).
// FCDEP_OK or FCDEP_ERROR_IDS, with the first offending id logged.
uint32_t FcDepCheckIds(const TArray<FcDepPair>& pairs);
// FcDep2 and FcDepCheckIds: FCDEP_OK when the list may be stored and loaded.
uint32_t FcDepCheck(uint32_t size, const void* data);
// Frees every loaded record (the fetch client's shutdown).
void FcDepFreeAll();
// The number of loaded records.
uint32_t FcDepCount();
