// Opening, checking, repairing and creating an archive: the work of
// ExeArchiveCreate (declared in ExeArchive.h). A clean archive opens with
// three reads (header, table, directory). A damaged one is repaired without
// a backup: the commit order leaves the previous table copy and its
// directory intact on disk until the next commit is durable, so a scan of
// the file for table copies finds the newest one that loads (generations
// compared as serial numbers), and a verify pass drops every file whose
// stored bytes fail their CRC. A file with no usable table becomes a new,
// empty archive when it may be written.
//
// Every length and offset read from the file is checked before use; bad
// data makes a load fail (and the caller try another copy), never an
// assertion. All reads are the store's synchronous reads; a failed or short
// read yields zero bytes.
#pragma once

#include <cstdint>

#include "Base/platform/ExeArchive.h"

// Reads and checks the header into the store's header image. False when the
// file is shorter than a header or magic, header size, block size or header
// CRC are wrong (the image's block size is then 512). *needsRepair is set
// when the table pointer passes the file's end or the corrupt flag is set.
// Clears the image's pending and corrupt flags.
bool ExeArchiveCheckHeader(ExeArchive* store, uint64_t fileSize, bool* needsRepair);
// Loads and checks the table copy of size bytes at offset and builds the
// free-space map from it. True with the copy's generation; on false the
// table is left half loaded (load another copy or give up).
bool ExeArchiveLoadMft(ExeArchive* store, uint64_t offset, uint32_t size, uint64_t fileSize, uint32_t* generation);
// Loads the directory of size bytes at offset, checks it against crc and
// reconciles it with the loaded table (ids naming no used head are removed,
// files no id names are deleted, each with a log line). False when damaged.
bool ExeArchiveLoadDirectory(ExeArchive* store, uint64_t offset, uint32_t size, uint32_t crc);
// Loads the header's table and directory, or scans the file for the newest
// intact table copy, then verifies every stored extent against its CRC and
// drops the files that fail; commits the result when writable. progress may
// be null. False when no usable table was found.
bool ExeArchiveRepair(ExeArchive* store, uint64_t fileSize, bool writable, ExeArchiveProgress progress);
// Makes a new, empty archive in the store's file (writable) and commits it.
void ExeArchiveNew(ExeArchive* store);
