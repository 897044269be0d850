// Path primitives: splitting and joining paths, relative and absolute
// paths, the executable's, current, temporary and personal folders, file
// enumeration, directory creation and removal, and shared-file permissions.
//
// Paths are wide text of at most PATH_MAX_CHARS characters. Both '\\' and
// '/' separate components on input everywhere. A root is a drive (a letter
// and a colon) or a network root (two leading separators, the server, one
// separator and the share, up to the next separator); a path of this
// platform starting with '/' has an empty root. Where a function writes a
// separator of its own, it writes '\\' when its inputs hold a backslash or a
// drive, else '/' (the platform's), so Windows-style paths come out in
// Windows style and this platform's paths in its own.
#pragma once

#include <cstdint>

struct Array;

// The system's path limit in characters, terminator included.
constexpr uint32_t PATH_MAX_CHARS = 260;
// Size of each part buffer PathSplit fills (it writes at most 255 characters).
constexpr uint32_t PATH_PART_CHARS = 256;

// One entry of PathFindFiles.
struct PathFileRec {
    uint32_t kind;                    // PATH_KIND_*
    uint64_t size;                    // bytes
    uint64_t time;                    // last write, as a file time (100 ns since 1601, UTC)
    char16_t path[PATH_MAX_CHARS];    // the folder of the pattern joined with the entry's name
};

enum : uint32_t {
    PATH_KIND_FILE = 1,
    PATH_KIND_DIRECTORY = 2,
    PATH_KIND_HIDDEN = 4,
    PATH_KIND_SYSTEM = 8,
};

// PathFindFiles flags.
enum : uint32_t {
    PATH_FIND_FILES = 1,
    PATH_FIND_DIRECTORIES = 2,     // never "." or ".."
    PATH_FIND_HIDDEN = 4,
    PATH_FIND_SYSTEM = 8,
    PATH_FIND_SUBFOLDERS = 16,     // also when the pattern contains "**"
};

// PathCreateDirectory flags and results.
enum : uint32_t {
    PATH_CREATE_PARENTS = 1,        // create every missing parent first
    PATH_CREATE_MUST_BE_NEW = 2,    // an existing directory is an error
    PATH_CREATE_SYSTEM_ERROR = 4,   // return the system's error code instead of the results below
    PATH_CREATE_FILE_PATH = 8,      // the path names a file: create its directory part
};
enum : uint32_t {
    PATH_CREATE_OK = 0,             // created, or already a directory
    PATH_CREATE_FAILED = 1,         // also an invalid path
    PATH_CREATE_ACCESS_DENIED = 2,
    PATH_CREATE_FILE_IN_THE_WAY = 3,
    PATH_CREATE_EXISTS = 4,         // with PATH_CREATE_MUST_BE_NEW
};

// PathRemoveDirectory flags.
enum : uint32_t {
    PATH_REMOVE_PARENTS = 1,        // also each parent in turn while removal succeeds
    PATH_REMOVE_FILE_PATH = 8,      // the path names a file: remove its directory part
};

// PathMakeRelative flag: from is the folder itself, not a path inside it.
constexpr uint32_t PATH_RELATIVE_FROM_DIRECTORY = 2;

// ---- Splitting and joining ----------------------------------------------------------------------

// Splits a path into root, directory (up to and including the last
// separator), name and extension (from the last dot of the final component,
// dot included). Each output (null skips it) gets at most 255 characters and
// must not be the input.
void PathSplit(const char16_t* path, char16_t* drive, char16_t* directory, char16_t* name, char16_t* extension);
// Joins the parts (each optional) into out of n characters (n = 0 writes
// nothing): drive (which must not end in a separator), directory with a
// separator added, name without a leading separator, extension with a dot
// added; every separator is written in the style of the parts. Copying stops
// where room runs out. No part may be out.
void PathJoinParts(char16_t* out, uint32_t n, const char16_t* drive, const char16_t* directory,
                   const char16_t* name, const char16_t* extension);
// The start of the final component (after the last separator or colon, the
// network root skipped first); *end (may be null) gets the end of the path.
const char16_t* PathFindName(const char16_t* path, const char16_t** end);
// The last dot of the final component, or the end of the path.
const char16_t* PathFindExtension(const char16_t* path);
// True for an empty path, false when it starts with a separator or a drive.
bool PathIsRelative(const char16_t* path);
// The position after the next separator, or the terminator.
const char16_t* PathNextComponent(const char16_t* position);
// Length of the leading components (each with its separator) both paths
// share, compared without regard to case; 3 when the only match is a bare
// drive ("C:"), 0 when not even the first component matches.
uint32_t PathCommonRoot(const char16_t* a, const char16_t* b);
// The relative path from the folder of from (from itself with
// PATH_RELATIVE_FROM_DIRECTORY, else its directory part) to to, into n
// characters: "." or ".." per remaining folder component, then the rest of
// to. False (out empty) when they share no leading component. n > 0.
bool PathMakeRelative(char16_t* out, uint32_t flags, const char16_t* from, const char16_t* to, uint32_t n);

// ---- Absolute paths and folders --------------------------------------------------------------------
// Those with an output write into n characters (n > 0, out not null) and
// leave out empty on failure.

// Full path of the module holding the address (null: the executable);
// logs "GetModuleName() failed %#x" on failure.
bool GetModuleName(const void* module, char16_t* out, uint32_t n);
// Full path of the executable.
bool PathGetExePath(char16_t* out, uint32_t n);
// Absolute form of a path (which may be out itself); true when it is not
// empty and fits.
bool PathGetFull(char16_t* out, const char16_t* path, uint32_t n);
// Absolute form of a path taken relative to the base folder: switches the
// process's current folder there and back (start-up or main context only).
// False when the base cannot be entered.
bool PathGetFullFrom(char16_t* out, const char16_t* path, uint32_t n, const char16_t* base);
// The current folder; logs "GetDir() failed %#x" on failure.
bool GetDir(char16_t* out, uint32_t n);
// The temporary folder with its trailing separator; "/tmp/" (cut to n) when
// it cannot be had or does not fit. Never fails.
void PathGetTempDir(char16_t* out, uint32_t n);
// The user's documents folder, created when missing; n >= 260. Logs
// "GetPersonalDir() failed %#x" on failure.
bool GetPersonalDir(char16_t* out, uint32_t n);
// Sets the process's current folder; true on success.
bool PathSetCurrentDir(const char16_t* path);
// Sets the current folder to the executable's folder.
bool PathSetCurrentDirToExe();

// ---- Files and directories ---------------------------------------------------------------------------

// True when the path's attributes can be read and it is not a directory.
bool PathFileExists(const char16_t* path);
// True when the file was deleted.
bool PathDeleteFile(const char16_t* path);
// Appends a PathFileRec (Array of PathFileRec, growth chunk raised to 64)
// per entry matching the pattern (PATH_FIND_* flags), parents before the
// entries of their subfolders. Listing failures other than "not found" are
// logged as "PathFindFiles(%s) failed %#x"; the system's last error is kept
// for the caller.
void PathFindFiles(Array* entries, const char16_t* pattern, uint32_t flags);
// Creates a directory (PATH_CREATE_* flags); returns a PATH_CREATE_* result,
// or with PATH_CREATE_SYSTEM_ERROR 0 or the system's error code (its
// already-exists code when the directory must be new or a file is in the way).
uint32_t PathCreateDirectory(const char16_t* path, uint32_t flags);
// Removes a directory that is not a link and, with PATH_REMOVE_PARENTS, each
// parent while its removal succeeds (a parent that is not empty stays).
void PathRemoveDirectory(const char16_t* path, uint32_t flags);
// Lets every user read the file and its owner's group replace it, for files
// another user must later rewrite; does nothing in narrow mode.
void OsFileAllowEveryone(const char16_t* path);
