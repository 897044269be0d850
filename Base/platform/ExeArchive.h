// The archive store: the in-memory model of one open data archive file (the
// file that holds every game file by file id and stream number). It keeps
// the header image, the master file table, the directory index, the
// free-space map and the state of the commit in progress, and commits
// changes copy-on-write: changed data always goes to free blocks, and the
// header is pointed at a new table only after that table and everything it
// describes are flushed, so a reader finds either the old state or the new
// one complete.
//
// The store does no file I/O of its own: every read, write, flush and
// barrier goes through the callbacks of ExeArchiveIo, so it runs the same
// over a disk file and over a test's in-memory file. Opening, checking,
// repairing and creating an archive are in ExeArchiveRepair.cpp
// (ExeArchiveCreate is the entry point).
//
// Not locked: every call runs under the owner's file lock, and the owner
// delivers flush and barrier completions (ExeArchiveOnIoDone) under the same
// lock. Broken invariants are assertions; data read from the file never
// reaches one (it is checked, and a damaged archive is repaired or refused).
#pragma once

#include <bit>
#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/BTree.h"
#include "Base/rtl/List.h"

static_assert(std::endian::native == std::endian::little, "the archive records are little-endian");

// File layout -------------------------------------------------------------------

constexpr uint32_t ARCHIVE_MAGIC = 0x1A595633;        // bytes 0x33 'V' 'Y' 0x1A
constexpr uint32_t ARCHIVE_MFT_MAGIC = 0x1A74664D;    // bytes 'M' 'f' 't' 0x1A
constexpr uint32_t ARCHIVE_HEADER_SIZE = 32;
constexpr uint32_t ARCHIVE_BLOCK_SIZE = 512;          // the block size of archives this client creates
constexpr uint32_t ARCHIVE_MAX_BLOCK_SIZE = 0x10000;
constexpr uint32_t ARCHIVE_HEADER_TAIL = 16;          // bytes 16-31: the only ones rewritten after creation

enum : uint32_t {
    ARCHIVE_FLAG_PENDING = 1,   // changes are pending that no commit has recorded yet
    ARCHIVE_FLAG_CORRUPT = 2,   // a stream was found corrupt: repair at the next open
};

// The header at offset 0. The CRC covers bytes 0-11, which never change
// after creation.
struct ArchiveHeader {
    uint32_t magic;
    uint32_t headerSize;   // 32 when written; at least 32 when read
    uint32_t blockSize;    // a power of two, 1 to 0x10000
    uint32_t headerCrc;    // CRC-32 of bytes 0-11
    uint64_t mftOffset;    // the current master file table
    uint32_t mftSize;      // 24 times its entry count
    uint32_t flags;        // ARCHIVE_FLAG_*
};
static_assert(sizeof(ArchiveHeader) == 32);

enum : uint8_t {
    MFT_FLAG_USED = 1,   // the entry is in use
    MFT_FLAG_HEAD = 2,   // the entry heads a chain (a file, or a system extent)
};

// One entry of the master file table: one stored extent.
struct MftEntry {
    uint64_t offset;          // where the data begins (0 when size is 0)
    uint32_t size;            // stored bytes, trailer included
    uint16_t trailerLength;   // trailer bytes at the end of the stored bytes
    uint8_t flags;            // MFT_FLAG_*
    uint8_t stream;           // the stream this entry holds
    uint32_t next;            // next entry of the same file, 0 at the end
    uint32_t crc;             // CRC-32 of the stored bytes (0 when size is 0)
};
static_assert(sizeof(MftEntry) == 24);

// Entry 0 of the table is its head, not an extent.
struct MftHead {
    uint32_t magic;        // ARCHIVE_MFT_MAGIC
    uint32_t generation;   // +1 at every table write, never 0
    uint32_t zero;
    uint32_t count;        // entry count N
    uint64_t zero2;
};
static_assert(sizeof(MftHead) == sizeof(MftEntry));

// Fixed roles of the table's first entries; files use 16..N-1.
enum : uint32_t {
    MFT_INDEX_HEAD = 0,
    MFT_INDEX_HEADER = 1,
    MFT_INDEX_DIRECTORY = 2,
    MFT_INDEX_TABLE = 3,
    MFT_FIRST_FILE = 16,
};
constexpr uint32_t MFT_MIN_ENTRIES = 16;

// One slot of the directory: a file id and the head entry of its file.
struct DirEntry {
    uint32_t fileId;   // 0 for a free slot
    uint32_t head;     // head entry index (0 in a free slot)
};
static_assert(sizeof(DirEntry) == 8);

// The head of one trailer record at the end of a stream's stored bytes.
struct TrailerRecord {
    uint16_t length;   // including these 4 bytes
    uint16_t type;
};
static_assert(sizeof(TrailerRecord) == 4);

// Trailer record type carrying the u32 uncompressed size of the payload.
constexpr uint16_t TRAILER_UNCOMPRESSED_SIZE = 0x8001;

// Store -------------------------------------------------------------------------

// The callbacks through which the store reaches its file; user is passed to
// each. The four writing ones are null for a read-only archive.
struct ExeArchiveIo {
    // Issues a flush; its completion is reported later with ExeArchiveOnIoDone(0).
    void (*commitFlush)(void* user);
    // Starts a read of a stream's buffer; completion is the owner's business.
    void (*readAsync)(void* user, void* buffer, uint64_t offset, uint32_t size);
    // Reads at once; false when the read failed or came short.
    bool (*readSync)(void* user, void* buffer, uint64_t offset, uint32_t size);
    // Issues a barrier that completes after every earlier request of the file,
    // reported with ExeArchiveOnIoDone(2).
    void (*barrier)(void* user);
    // Starts a write; the bytes stay valid until the owner has written them.
    void (*writeAsync)(void* user, const void* bytes, uint64_t offset, uint32_t size);
    // Writes at once.
    void (*writeSync)(void* user, const void* bytes, uint64_t offset, uint32_t size);
};

// Reports repair progress: current step and total steps; the last call has
// current equal to total.
typedef void (*ExeArchiveProgress)(uint32_t current, uint32_t total);

// An extent as the free-space indexes hold it. Sizes are 64-bit so that a
// merged free extent may exceed 4 GiB.
struct ExeArchiveExtent {
    uint64_t offset;
    uint64_t size;
};

// A released extent waiting for a commit's barrier.
struct ExeArchiveFreeNode {
    ListNode link;
    uint64_t offset;
    uint64_t size;
};

// One id of the directory index.
struct ExeArchiveDirNode {
    ExeArchiveDirNode* prev;       // previous id of the same file
    ExeArchiveDirNode* next;       // next id of the same file
    ExeArchiveDirNode* hashNext;   // next node of the hash chain (or of the free-node list)
    uint32_t fileId;
    uint32_t slot;
    uint32_t head;
};

// The ids of one file: its head entry's group.
struct ExeArchiveDirGroup {
    ExeArchiveDirNode* first;
    uint32_t count;
};

// The directory index: the slot array and its lookup structures.
struct ExeArchiveDir {
    TArray<DirEntry> slots;
    TArray<uint32_t> freeSlots;           // stack of free slot indexes
    ExeArchiveDirNode** buckets;          // chains by id & (bucketCount - 1)
    uint32_t bucketCount;
    uint32_t nodeCount;                   // nodes allocated in all blocks
    ExeArchiveDirNode* freeNodes;
    TArray<ExeArchiveDirNode*> blocks;    // node storage, freed at the end
    TArray<ExeArchiveDirGroup> groups;    // indexed by head entry index
};

enum : uint32_t {
    EXE_ARCHIVE_IDLE = 0,          // no commit under way
    EXE_ARCHIVE_WAIT_FLUSH = 1,    // waiting for the commit's first flush
    EXE_ARCHIVE_WAIT_BARRIER = 2,  // waiting for the commit's barrier
};

// Request kinds reported to ExeArchiveOnIoDone.
enum : uint32_t {
    EXE_ARCHIVE_IO_FLUSH = 0,
    EXE_ARCHIVE_IO_BARRIER = 2,
};

constexpr uint32_t EXE_ARCHIVE_MAX_SPARE_NODES = 16;

// The store of one open archive.
struct ExeArchive {
    // Free-space map.
    uint32_t blockSize;
    uint32_t spareCount;
    uint64_t end;                 // first byte after the last reserved block
    List released;                // extents released since the last commit began
    List releasing;               // the released list of the commit in progress
    List spare;                   // idle nodes (at most 16)
    BTree sizeIndex;              // free extents by size, then offset
    BTree offsetIndex;            // the same by offset, then size
    // Directory index.
    ExeArchiveDir dir;
    // Header image and master file table.
    ArchiveHeader header;
    TArray<MftEntry> mft;         // count N
    TArray<uint32_t> freeEntries; // stack of free entry indexes in 16..N-1
    // The file.
    ExeArchiveIo io;
    void* user;
    uint32_t autoCommit;
    uint32_t changed;             // a change was made since the last commit began
    uint32_t commitState;         // EXE_ARCHIVE_IDLE / _WAIT_FLUSH / _WAIT_BARRIER
    uint64_t fileSize;            // size of the file when opened (bounds every read while loading)
    uint32_t readFailed;          // a synchronous read failed while opening
};

// One record of ExeArchiveList: one stream of one file.
struct ExeArchiveListRecord {
    uint64_t offset;
    uint32_t size;        // stored bytes, trailer included
    uint8_t stream;
    uint8_t flags;        // 0 (free for the archive copy's use)
    uint16_t zero;
    uint32_t smallestId;  // smallest id of the file
    uint32_t largestId;   // largest id of the file
};
static_assert(sizeof(ExeArchiveListRecord) == 24);

// Public operations -------------------------------------------------------------

// Opens the archive in a file of fileSize bytes through io (checking it and
// repairing it when damaged or marked corrupt); a file holding no archive
// becomes a new one when writable is set. Returns the store, or null when
// the file holds no usable archive and writable is clear, or when a read
// failed (an unreadable file is never replaced). progress may be null.
ExeArchive* ExeArchiveCreate(bool writable, uint64_t fileSize, const ExeArchiveIo* io, ExeArchiveProgress progress,
                             void* user);
// Frees the store (committing nothing) and returns the end of space, to
// which the file may be cut when it was changed.
uint64_t ExeArchiveDestroy(ExeArchive* store);
// Index of the entry of file id holding stream, or 0.
uint32_t ExeArchiveFindStream(const ExeArchive* store, uint32_t fileId, uint8_t stream);
// True with the entry index, stored size and trailer length of a stream; false when absent.
bool ExeArchiveGetStreamInfo(const ExeArchive* store, uint32_t fileId, uint8_t stream, uint32_t* index,
                             uint32_t* size, uint32_t* trailerLength);
// Stores the entry's CRC in *expectedCrc, then starts the asynchronous read
// of its stored bytes into buffer (index a used entry with size not 0).
void ExeArchiveReadStream(ExeArchive* store, uint32_t index, void* buffer, uint32_t* expectedCrc);
// Writes one stream of size stored bytes (trailerLength of them trailer) to
// fresh blocks and records it; commits when idle and auto-commit is on.
// Returns the entry index. The bytes must stay valid until written.
uint32_t ExeArchiveWriteStream(ExeArchive* store, uint32_t fileId, uint8_t stream, const void* bytes, uint32_t size,
                               uint32_t trailerLength);
// Names the file of existingId also newId (moving newId from any other file,
// which is deleted when that was its only id). False when existingId is absent.
bool ExeArchiveLinkId(ExeArchive* store, uint32_t newId, uint32_t existingId);
// Removes an id, deleting its file with its last id. False when absent.
bool ExeArchiveDeleteId(ExeArchive* store, uint32_t fileId);
// True with the smallest and largest id naming the file of fileId; false with both 0.
bool ExeArchiveGetIdRange(const ExeArchive* store, uint32_t fileId, uint32_t* smallest, uint32_t* largest);
// Sets auto-commit; then commits when the store has changed and no commit is under way.
void ExeArchiveSetAutoCommit(ExeArchive* store, bool on);
// Appends one record per stream of every file (reserving 65536 more first).
void ExeArchiveList(const ExeArchive* store, TArray<ExeArchiveListRecord>* list);
// Sets header flag bit 1 (repair at the next open) and writes the header's
// tail unless a commit is under way. Writable archives only.
void ExeArchiveMarkCorrupt(ExeArchive* store);
// Advances the commit on a completed flush (kind 0) or barrier (kind 2);
// other kinds and states are ignored.
void ExeArchiveOnIoDone(ExeArchive* store, uint32_t kind);
// Checks the trailer of a stream's stored bytes (trailerLength bytes at the
// end of size bytes). True when valid, with *uncompressed the size the
// payload expands to (0: the payload is the data unchanged).
bool ExeArchiveParseTrailer(const void* data, uint32_t size, uint32_t trailerLength, uint32_t* uncompressed);

// Store internals (used by the open and repair code and by tests) ---------------

// An empty store over io (block size 512, no table, empty directory,
// auto-commit on) for a file of fileSize bytes.
ExeArchive* ExeArchiveAllocStore(const ExeArchiveIo* io, void* user, uint64_t fileSize);

// The free-space map.
// Reserves size (> 0) bytes rounded up to whole blocks, best fit; returns the offset.
uint64_t ExeArchiveAlloc(ExeArchive* store, uint64_t size);
// Queues an extent (size > 0) for release at the next commit's barrier.
void ExeArchiveRelease(ExeArchive* store, uint64_t offset, uint64_t size);
// Makes every extent of list free now (merging neighbours, lowering the end).
void ExeArchiveDrain(ExeArchive* store, List* list);
// Empties the map: no free extent, nothing queued, end of space 0.
void ExeArchiveResetMap(ExeArchive* store);
// Builds the map from the table: every gap between extents becomes free.
// False when extents overlap or share a block or one passes fileSize.
bool ExeArchiveBuildMap(ExeArchive* store, uint64_t fileSize);
// The number of free extents below the end of space.
uint32_t ExeArchiveFreeExtentCount(const ExeArchive* store);

// The master file table.
// A new entry for stream: a head when head is 0, else linked right after head.
uint32_t ExeArchiveMftNewEntry(ExeArchive* store, uint8_t stream, uint32_t head);
// Gives an entry a fresh extent of size bytes (releasing its old one).
void ExeArchiveMftSetExtent(ExeArchive* store, uint32_t index, uint32_t size, uint32_t trailerLength, uint32_t crc);
// Deletes every entry of the file headed by head, releasing their extents.
void ExeArchiveMftDeleteFile(ExeArchive* store, uint32_t head);
// Deletes one used entry alone (releasing its extent).
void ExeArchiveMftDeleteEntry(ExeArchive* store, uint32_t index);
// The entry of head's chain holding stream, or 0.
uint32_t ExeArchiveMftFindStream(const ExeArchive* store, uint32_t head, uint8_t stream);
// The first used entry after index (in 16..N-1), only heads when headsOnly; 0 when none.
uint32_t ExeArchiveMftNextUsed(const ExeArchive* store, uint32_t index, bool headsOnly);
// The table head (entry 0) of the loaded table.
MftHead ExeArchiveMftGetHead(const ExeArchive* store);
// Replaces the table head (entry 0).
void ExeArchiveMftSetHead(ExeArchive* store, const MftHead& head);
// CRC of a table image of count entries (entry 3 left out).
uint32_t ExeArchiveTableCrc(const MftEntry* entries, uint32_t count);
// Writes the table to a fresh extent with the next generation and points the header image at it.
void ExeArchiveWriteTable(ExeArchive* store);
// Writes header bytes 16-31 from the header image.
void ExeArchiveWriteHeaderTail(ExeArchive* store);

// The directory index.
// Empties the index and the slots.
void ExeArchiveDirReset(ExeArchive* store);
// Makes the index ready for slotCount slots.
void ExeArchiveDirSize(ExeArchive* store, uint32_t slotCount);
// Indexes the id of an existing slot as a name of head (the slot holds it already).
void ExeArchiveDirInsert(ExeArchive* store, uint32_t fileId, uint32_t slot, uint32_t head);
// Names head with a new id (not 0, not present) in a free or new slot.
void ExeArchiveDirAdd(ExeArchive* store, uint32_t fileId, uint32_t head);
// Removes an id (present); returns its head when that lost its last id, else 0.
uint32_t ExeArchiveDirRemove(ExeArchive* store, uint32_t fileId);
// Removes every id of head.
void ExeArchiveDirRemoveGroup(ExeArchive* store, uint32_t head);
// The head named by an id, or 0.
uint32_t ExeArchiveDirLookup(const ExeArchive* store, uint32_t fileId);
// How many ids name head.
uint32_t ExeArchiveDirIdCount(const ExeArchive* store, uint32_t head);
// Writes the slots to a fresh extent (entry 2).
void ExeArchiveDirWrite(ExeArchive* store);

// Changes and commits.
// Marks the store changed (and the header pending on disk when idle).
void ExeArchiveBeginChange(ExeArchive* store);
// Starts a commit: directory, table, then the first flush.
void ExeArchiveCommit(ExeArchive* store);
