// File: the one front end through which modules open files, whether a file
// lives on disk or in the data archive. A name is either an ordinary path or
// a short encoded name standing for a file id (and stream) of the default
// archive: two or three characters, each at least 256, so an encoded name
// can never be an ordinary path.
//
// Open files are "HFile" handles, open archives "HArchive" handles (access
// key 'file'); HandleClose closes them. The disk files and the archives
// themselves belong to the executive's file objects (ExeFile); this module
// decides where a request goes and checks it. Misuse (null arguments, the
// wrong handle kind, reading a file opened only for writing, closing with
// loads outstanding) is an assertion; missing files are ordinary results:
// null handles and error codes.
//
// The module keeps no lock: handles resolve without one and the file objects
// serialise themselves. The default archive is set during start-up only.
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"

// The executive's archive object (Base/platform/ExeFile.h).
struct ExeFileArchive;

// An open file (disk or archive) and an open archive.
typedef HHandle HFile;
typedef HHandle HArchive;

// Open flags.
enum : uint32_t {
    FILE_OPEN_READ = 1,    // the content may be loaded
    FILE_OPEN_WRITE = 2,   // the content may be replaced (a disk file is created when missing)
    FILE_OPEN_FIT = 4,     // disk files: every write also gives the file the new content's length
};

// Error codes written to the optional error out-parameters. The disk layer
// writes its own codes of the same set (4 access denied or exists, 5 sharing
// violation or open as the other kind, 6 no valid archive).
enum : uint32_t {
    FILE_ERROR_NONE = 0,
    FILE_ERROR_NOT_FOUND = 2,   // also: not in the archive, or it could not be opened there
    FILE_ERROR_BAD_PATH = 3,    // the path cannot be made a full path
};

// Characters of an encoded name's buffer: up to three plus the terminator.
constexpr uint32_t FILE_ID_NAME_CHARS = 4;

// Called while an archive is repaired at its open: (current, total).
typedef void (*ArchiveProgressProc)(uint32_t current, uint32_t total);

// ---- Names and ids ---------------------------------------------------------------------------------

// Encodes id (not 0) and stream (0-255) into out (FILE_ID_NAME_CHARS
// characters): (id - 1) mod 65280 + 256, (id - 1) / 65280 + 256, and, for a
// stream other than 0, 0x100 | stream; then the terminator.
void FileIdEncode(uint32_t id, uint32_t stream, char16_t* out);
// FileIdEncode of stream 0.
void FileIdName(uint32_t id, char16_t* out);
// FileIdEncode under the name the callers of streams use.
void FileIdStreamName(uint32_t id, uint32_t stream, char16_t* out);
// The id an encoded name stands for (stream, when not null, receives its
// stream), or 0 for an ordinary path. name must not be null.
uint32_t FileIdDecode(const char16_t* name, uint32_t* stream);
// The id of an encoded name, or 0 for an ordinary path.
uint32_t FileNameToId(const char16_t* name);

// ---- Existence and archive queries -----------------------------------------------------------------
// An archive handle of null means the default archive (which must exist).

// Whether the file exists: an ordinary path on disk (error 3 when it cannot
// be made a full path, else the disk's code), an encoded name in the default
// archive (error 2 when absent). error may be null.
bool FileExists(const char16_t* name, uint32_t* error);
// 1 when the archive held the id and has removed it (entry, blocks, table
// written back), 0 when it did not hold it. id must not be 0.
uint32_t ArchiveFileDelete(HArchive archive, uint32_t id);
// Whether the archive holds that stream of the id (not 0).
bool ArchiveStreamExists(HArchive archive, uint32_t id, uint32_t stream);
// ArchiveStreamExists of an encoded name; false for an ordinary path.
bool ArchiveStreamExistsByName(HArchive archive, const char16_t* name);
// Whether the id is known; lowest and highest (not null) receive the lowest
// and highest id the archive keeps with it (0 when unknown).
bool ArchiveFileGroup(HArchive archive, uint32_t id, uint32_t* lowest, uint32_t* highest);
// Asks the archive to repair itself at its next open (callers pass 1 after
// a file of the archive proved corrupt); 0 does nothing.
void ArchiveRequestRepair(HArchive archive, uint32_t value);
// Turns the archive's automatic commits on or off; pending changes are
// committed at once either way.
void ArchiveSetAutoCommit(HArchive archive, bool on);

// ---- Opening ---------------------------------------------------------------------------------------
// Every open returns null on failure, with the error code in error (may be null).

// Opens an ordinary path on disk, or an encoded name in the default archive
// (error 2 when it cannot be opened there). name must not be null.
HFile FileOpen(const char16_t* name, uint32_t flags, uint32_t* error);
// Opens stream 0 of id in the default archive, which must exist.
HFile FileOpenId(uint32_t id, uint32_t flags, uint32_t* error);
// Opens a stream of id (not 0) in an archive (null: the default). The read
// and write flags must be ones the archive was opened with.
HFile FileOpenInArchive(HArchive archive, uint32_t id, uint32_t stream, uint32_t flags, uint32_t* error);
// Opens an archive file (an ordinary path; an encoded name asserts): flags
// FILE_OPEN_READ | FILE_OPEN_WRITE open it writable, creating it when
// missing; FILE_OPEN_READ alone read-only. progress may be null.
HArchive ArchiveOpen(const char16_t* path, uint32_t flags, uint32_t* error, ArchiveProgressProc progress);
// Makes the archive the default of the id-based calls. Only while no
// property context is current on the calling thread (start-up); null clears it.
void ArchiveSetDefault(HArchive archive);
// The default archive's file object, or null when none is set.
void* ArchiveGetDefaultNative();
// The executive's object behind an open file or archive handle (a disk file
// object for a disk file, the archive object for an archive or archive file).
void* FileGetNative(HHandle handle);
// The archive object behind an "HArchive" handle (not null).
ExeFileArchive* ArchiveGetFile(HArchive archive);

// ---- Reading and writing ---------------------------------------------------------------------------

// Whether the content can be read now without waiting. The file must be open
// for reading.
bool FileIsAvailable(HFile file);
// Test hook: files opened from now on report unavailable for their first
// polls calls of FileIsAvailable (0 turns it off). Main thread, tests only.
void FileTestSetUnavailablePolls(uint32_t polls);
// The whole content (read-only, held until FileUnload), waiting for it when
// needed; size (not null) receives its bytes. Null (size 0) when the stored
// content proved corrupt or a stream opened for reading and writing has not
// been written yet; an empty file gives a non-null pointer and 0. The file
// must be open for reading.
const void* FileLoad(HFile file, uint32_t* size);
// The content as UTF-16 text beginning with the byte-order mark 0xFEFF:
// little-endian UTF-16 as stored, big-endian swapped, anything else
// converted from the ANSI code page. length (not null) receives its
// characters, the mark included and the terminator not. Null (length 0)
// when the content proved corrupt. Released with FileUnload.
const char16_t* FileLoadText(HFile file, uint32_t* length);
// Releases content of FileLoad or FileLoadText (not null).
void FileUnload(HFile file, const void* content);
// Replaces the file's whole content with size bytes of data (not null). The
// file must be open for writing.
void FileWrite(HFile file, const void* data, uint32_t size);
