// Path text operations of the library.
//
// Paths are wide text. Every function accepts "/" and "\" as separators and
// knows, at the text level, drive letters ("C:") and network roots (two
// separators, a server name, a separator and a share name: "\\server\share").
// Paths the library writes use the platform's separator "/". Path parts are
// buffers of PATH_PART_CHARS characters; longer parts are cut.
#pragma once

#include <cstddef>

// Characters of a path part's buffer, terminator included.
constexpr size_t PATH_PART_CHARS = 256;

// Splits path into drive, folder (everything after the drive up to and
// including the last separator), name and extension (from the last "." after
// the last separator, "." included). Each out may be null, and none may be
// path itself (asserted, as is a null path).
void CorePathSplit(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* fname, char16_t* ext);
// Makes a path of the parts (each may be null): the drive (which must not end
// with a separator), the folder with a separator added when it lacks one, the
// name without a leading separator when one precedes it, and the extension
// with "." added when it lacks one. Separators are written as "/"; the
// result is cut to outChars characters with the terminator.
void CorePathMake(char16_t* out, size_t outChars, const char16_t* drive, const char16_t* dir, const char16_t* fname,
                  const char16_t* ext);
// Joins a folder and a name (CorePathMake); either input may be dst.
void CorePathJoin(char16_t* dst, const char16_t* dir, const char16_t* name, size_t dstChars);
// The drive and folder of src; src may be dst.
void CorePathGetFolder(char16_t* dst, const char16_t* src, size_t dstChars);
// src without its extension; src may be dst.
void CorePathRemoveExtension(char16_t* dst, const char16_t* src, size_t dstChars);
// The name and extension of src; src may be dst.
void CorePathGetFileName(char16_t* dst, const char16_t* src, size_t dstChars);
// The position after the last "/", "\" or ":" (a network root skipped
// first); *end (when end is not null) receives the end of the text.
const char16_t* CorePathFindFileName(const char16_t* path, const char16_t** end = nullptr);
// The last "." of the file name, or the end of the text when it has none.
const char16_t* CorePathFindExtension(const char16_t* path);
// The full path of the process's executable into out (empty on failure).
void CorePathGetModulePath(size_t outChars, char16_t* out);
// The absolute form of path into out; true only when it fits and is not
// empty (else out is empty). path may be out.
bool CorePathGetFull(const char16_t* path, size_t outChars, char16_t* out);
