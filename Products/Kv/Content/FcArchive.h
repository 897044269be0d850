// FcArchive: the storing side of the fetch client. It tells whether a file
// version is in the archive, prepares the archive for a download (an older
// version is kept as the base of a delta transfer under its FileId with bit
// 31 set: the staging space), takes each arriving file, decompresses it
// against its base, checks its CRC, unpacks it (DnBloat) and writes it under
// its FileId with its BaseId linked to it.
//
// Work that cannot be done at once waits in two work lists, each in three
// priority segments (2 first, then 1, then 0), run by a timer of its own
// (list 1) and, for client maps, by the owning event context (list 0,
// through FcApiProcess). A transfer of a priority below the throttle
// threshold, and every transfer in work at shutdown, is parked in stream 255
// of its FileId; parked transfers outlive the program and are finished by a
// later run.
//
// The storing lock guards records, lists and settings; it is taken after
// the fetch-client lock and left around each record's step, so the steps
// call the fetch client (re-requests, the dependency list) with no lock of
// this side held.
#pragma once

#include <cstdint>

struct ExeFileArchive;
struct FcDepSort;

// The parked transfer's trailer (stream 255 ends with it).
struct FcArchiveParkTrailer {
    uint32_t checksum;
    uint32_t uncompressedSize;
    uint32_t transferSize;   // 0: the data are stored uncompressed
};
static_assert(sizeof(FcArchiveParkTrailer) == 12);

// The stream of a parked transfer.
constexpr uint8_t FC_ARCHIVE_PARK_STREAM = 255;
// Bit 31 of an id: the staging space (older versions kept as delta bases).
constexpr uint32_t FC_ARCHIVE_STAGING = 0x80000000u;

// FcArchiveRun results.
enum : uint32_t {
    FC_ARCHIVE_IDLE = 0,       // nothing to do
    FC_ARCHIVE_WAITING = 2,    // a record waits (a stream loading, an unpack in slices)
    FC_ARCHIVE_FINISHED = 3,   // a record was finished
};

// The work lists.
enum : uint32_t {
    FC_ARCHIVE_LIST_OWNER = 0,   // run by the owning event context
    FC_ARCHIVE_LIST_TIMER = 1,   // run by the timer
};

// The calling event context becomes the owning context; its quit event
// finishes list 0 in flush mode and clears it.
void FcArchiveSetOwner();
// Starts with the archive: the lists and the timer (in the fetch client's
// private property context), due at once.
void FcArchiveStart(ExeFileArchive* archive, void* propContext);
// Stops: the owning context must have been cleared; removes the timer,
// parks what is in work (both lists in flush mode) and forgets the archive.
void FcArchiveStop();
// 1 when the archive holds FileId as the current version of BaseId; else
// 0, with *baseFileId the older version the server may send a delta against
// (0: none) and *inWork whether the file's data are already here (in memory
// or parked). A file not present gets a record (staging its older versions)
// with the kind as priority; an existing record of a lower priority is
// raised with its dependencies. sort: the caller's resolution scratch set.
uint32_t FcArchiveCheck(FcDepSort** sort, uint32_t kind, uint32_t fileId, uint32_t baseId, uint32_t* baseFileId,
                        uint32_t* inWork);
// An arriving transfer of FileId (its record exists, without data); data
// (from MemAlloc) passes to the storing side.
void FcArchiveAttach(uint32_t fileId, uint32_t baseFileId, uint32_t checksum, uint32_t uncompressedSize,
                     uint32_t transferSize, void* data);
// Runs one list (FC_ARCHIVE_LIST_*) once, after any run under way: an
// FC_ARCHIVE_* result. Flush mode parks instead of storing (unpacks in
// slices are finished) and ends records with nothing to do.
uint32_t FcArchiveRun(uint32_t list, uint32_t flush);
// The owning context's share (list 0), for FcApiProcess: an FC_ARCHIVE_*
// result (FC_ARCHIVE_WAITING when the timer is running the lists).
uint32_t FcArchiveProcess();
// Sets the throttle threshold (0-3) and the deferral flag; no effect before
// FcArchiveStart.
void FcArchiveSetThrottle(uint32_t threshold, uint32_t defer);
// Every record drops to priority 0.
void FcArchiveResetPriorities();
// Stages the stored files whose current version the loaded dependency list
// no longer names (ids from 8192 up), in one commit.
void FcArchivePurge();

// ---- Tests ----------------------------------------------------------------------------

struct FcArchiveTestRecord {
    uint32_t fileId, baseId, baseFileId;
    uint32_t list;        // FC_ARCHIVE_LIST_*
    uint32_t priority;
    uint32_t parked;
    uint32_t hasData;
    uint32_t kindFlags;   // 0x80000000 until determined
    uint32_t sliced;      // an unpack continuation is held
};
// The records of both lists, list 0 first, each in walking order; returns the count.
uint32_t FcArchiveTestGetRecords(FcArchiveTestRecord* out, uint32_t max);
