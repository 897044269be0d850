// Path primitives over the OS layer's wrappers (see OsPath.h).
#include "Base/platform/OsPath.h"

#include "Base/platform/OsAnsi.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Host/HostFs.h"

#include <initializer_list>

namespace {

// One character of each part buffer is kept for the terminator, so every non-null output of
// PathSplit must have room for PATH_PART_CHARS characters.
constexpr uint32_t kPartLimit = PATH_PART_CHARS - 1;

bool IsSep(char16_t c)
{
    return c == u'\\' || c == u'/';
}

// Any first character followed by a colon counts as a drive, not only a letter. Testing s[0] first
// keeps the read of s[1] inside an empty string.
bool HasDrive(const char16_t* s)
{
    return s != nullptr && s[0] != 0 && s[1] == u':';
}

bool HasBackslash(const char16_t* s)
{
    return s != nullptr && StrChrNW(s, u'\\') != nullptr;
}

// The separator a function writes: '\\' for Windows-style inputs (a
// backslash or a drive in any of them), else the platform's '/'.
char16_t SeparatorFor(const char16_t* a, const char16_t* b = nullptr, const char16_t* c = nullptr,
                      const char16_t* d = nullptr)
{
    // Both tests accept null, so callers may pass absent parts. One Windows-style input is enough
    // to decide for the whole result: "C:" with "a/b" gives backslashes.
    for (const char16_t* s : {a, b, c, d}) {
        if (HasBackslash(s) || HasDrive(s))
            return u'\\';
    }
    return u'/';
}

// End of the root: the network root (two separators, server, separator,
// share) or a drive, else 0.
uint32_t RootEnd(const char16_t* path)
{
    // For "\\srv\share\x" the scan stops at 5 after the server and at 11 after the share. The
    // separator at 11 is left to the directory part, just as "C:\x" gives 2 and leaves its
    // separator out of the drive.
    if (IsSep(path[0]) && IsSep(path[1])) {
        uint32_t i = 2;
        while (path[i] != 0 && !IsSep(path[i]))
            ++i;
        // A server without a share: the whole text is the root.
        if (path[i] == 0)
            return i;
        ++i;
        while (path[i] != 0 && !IsSep(path[i]))
            ++i;
        return i;
    }
    return HasDrive(path) ? 2 : 0;
}

// A null out means the caller does not want this part. A part longer than kPartLimit is cut
// without any report.
void CopyPart(char16_t* out, const char16_t* from, uint32_t count)
{
    if (out == nullptr)
        return;
    if (count > kPartLimit)
        count = kPartLimit;
    MemCopy(out, from, count * sizeof(char16_t));
    out[count] = 0;
}

// Appends characters within a buffer of n, always terminated.
struct Writer {
    char16_t* out;
    uint32_t n;
    uint32_t pos = 0;

    // Characters that no longer fit are dropped, and the text stays terminated after each call. n
    // must be at least 1, because the terminator is written even when nothing fits; PathJoinParts
    // returns early for 0 and PathMakeRelative asserts it.
    void Put(char16_t c)
    {
        if (pos + 1 < n)
            out[pos++] = c;
        out[pos] = 0;
    }
    // Every separator in the text is rewritten to the chosen one, so inputs of mixed style come
    // out uniform.
    void PutText(const char16_t* text, char16_t separator)
    {
        for (; *text != 0; ++text)
            Put(IsSep(*text) ? separator : *text);
    }
    bool EndsWithSep() const { return pos > 0 && IsSep(out[pos - 1]); }
};

// End of the component starting at i: after its separator, or at the end;
// a bare drive at the start ("C:" not followed by a separator) is one.
uint32_t ComponentEnd(const char16_t* s, uint32_t i)
{
    // "C:foo" gives 2 here, so the drive can be shared without the name after it. "C:\foo" falls
    // through to the scan and gives 3, separator included.
    if (i == 0 && HasDrive(s) && !IsSep(s[2]))
        return 2;
    while (s[i] != 0 && !IsSep(s[i]))
        ++i;
    return s[i] != 0 ? i + 1 : i;
}

// The two kinds of separator match each other, so "C:/a" and "c:\A" compare as equal.
bool SameChar(char16_t a, char16_t b)
{
    return (IsSep(a) && IsSep(b)) || StrCharLowerW(a) == StrCharLowerW(b);
}

// The directory part (root and directory) of a path into out of PATH_MAX_CHARS.
void DirectoryPart(char16_t* out, const char16_t* path)
{
    // The result keeps its trailing separator: "C:\a\b.txt" gives "C:\a\", and a plain file name
    // gives an empty text. Callers rely on this when they append a name or "*" directly.
    const char16_t* name = PathFindName(path, nullptr);
    // The name starts after a separator or the drive's colon: keep all before it.
    uint32_t length = uint32_t(name - path);
    if (length >= PATH_MAX_CHARS)
        length = PATH_MAX_CHARS - 1;
    MemCopy(out, path, length * sizeof(char16_t));
    out[length] = 0;
}

// The last error is read before logging and set again afterwards, so the caller still finds the
// original error even if logging changes it. The constant false lets callers fail in a single
// return statement.
bool LogFailure(const char* what)
{
    const uint32_t error = HostGetLastError();
    LogMsg(LOG_LEVEL_ERROR, "%s() failed %#x", what, error);
    HostSetLastError(error);
    return false;
}

} // namespace

// ---- Splitting and joining ----------------------------------------------------------------------------

void PathSplit(const char16_t* path, char16_t* drive, char16_t* directory, char16_t* name, char16_t* extension)
{
    // "C:\dir\a.b.txt" splits into "C:", "\dir\", "a.b" and ".txt". The separators stay with the
    // directory and the dot with the extension, so the four parts put together give the path again
    // unless one was cut.
    ED_ASSERT(path != nullptr);
    ED_ASSERT(drive != path && directory != path && name != path && extension != path);
    const uint32_t rootEnd = RootEnd(path);
    const uint32_t length = StrLenW(path);
    uint32_t dirEnd = rootEnd;
    for (uint32_t i = rootEnd; i < length; ++i) {
        if (IsSep(path[i]))
            dirEnd = i + 1;
    }
    // Starting at length makes the extension empty when there is no dot. The search begins at
    // dirEnd, so a dot in a folder name is ignored, and the last dot wins. A name such as
    // ".profile" is all extension with an empty name.
    uint32_t dot = length;
    for (uint32_t i = dirEnd; i < length; ++i) {
        if (path[i] == u'.')
            dot = i;
    }
    CopyPart(drive, path, rootEnd);
    CopyPart(directory, path + rootEnd, dirEnd - rootEnd);
    CopyPart(name, path + dirEnd, dot - dirEnd);
    CopyPart(extension, path + dot, length - dot);
}

void PathJoinParts(char16_t* out, uint32_t n, const char16_t* drive, const char16_t* directory,
                   const char16_t* name, const char16_t* extension)
{
    ED_ASSERT(out != nullptr || n == 0);
    // The parts are read after out has been cleared and while it is being filled, so none of them
    // may be the output buffer itself.
    ED_ASSERT(out == nullptr || (out != drive && out != directory && out != name && out != extension));
    if (n == 0)
        return;
    const char16_t separator = SeparatorFor(drive, directory, name, extension);
    Writer writer {out, n};
    out[0] = 0;
    if (drive != nullptr && drive[0] != 0) {
        // The directory is expected to bring the separator after the drive. None is inserted
        // between the two: "C:" and "a" give "C:a\".
        ED_ASSERT(!IsSep(drive[StrLenW(drive) - 1]));
        writer.PutText(drive, separator);
    }
    if (directory != nullptr && directory[0] != 0) {
        writer.PutText(directory, separator);
        if (!writer.EndsWithSep())
            writer.Put(separator);
    }
    // One leading separator of the name is dropped, because the directory has already been closed
    // with one: "\dir" and "\a" give "\dir\a".
    if (name != nullptr && name[0] != 0)
        writer.PutText(IsSep(name[0]) ? name + 1 : name, separator);
    // The extension is accepted with or without its dot: "txt" and ".txt" give the same result.
    if (extension != nullptr && extension[0] != 0) {
        if (extension[0] != u'.')
            writer.Put(u'.');
        writer.PutText(extension, separator);
    }
}

const char16_t* PathFindName(const char16_t* path, const char16_t** end)
{
    ED_ASSERT(path != nullptr);
    // The network root is skipped first, so that "\\srv\share" yields an empty name instead of
    // taking the share for a file name.
    const char16_t* p = path + (IsSep(path[0]) && IsSep(path[1]) ? RootEnd(path) : 0);
    const char16_t* start = p;
    for (; *p != 0; ++p) {
        // The colon also starts a name, so "C:a.txt" gives "a.txt". A path that ends in a
        // separator gives a pointer to its terminator.
        if (IsSep(*p) || *p == u':')
            start = p + 1;
    }
    if (end != nullptr)
        *end = p;
    return start;
}

const char16_t* PathFindExtension(const char16_t* path)
{
    ED_ASSERT(path != nullptr);
    const char16_t* end = nullptr;
    const char16_t* name = PathFindName(path, &end);
    // Without a dot the result points at the terminator, so callers get an empty text rather than
    // null. Only the name is searched, which keeps dots in folder names out.
    const char16_t* dot = end;
    for (const char16_t* p = name; p < end; ++p) {
        if (*p == u'.')
            dot = p;
    }
    return dot;
}

bool PathIsRelative(const char16_t* path)
{
    ED_ASSERT(path != nullptr);
    if (path[0] == 0)
        return true;
    // A single leading separator is enough to count as not relative. So is a drive without a
    // separator, as in "C:foo", through the colon test below.
    if (IsSep(path[0]))
        return false;
    return path[1] != u':';
}

// Steps over one separator only. In "a\\b" with a doubled separator the next position is therefore
// the second separator, an empty component that PathMakeRelative skips.
const char16_t* PathNextComponent(const char16_t* position)
{
    ED_ASSERT(position != nullptr);
    while (*position != 0 && !IsSep(*position))
        ++position;
    return *position != 0 ? position + 1 : position;
}

// Compares whole components, so a partly equal name does not count: "C:\ab\x" and "C:\ac\y" share
// "C:\" and give 3, although the text agrees up to 4.
uint32_t PathCommonRoot(const char16_t* a, const char16_t* b)
{
    ED_ASSERT(a != nullptr && b != nullptr);
    uint32_t matched = 0;
    while (a[matched] != 0 && b[matched] != 0) {
        const uint32_t endA = ComponentEnd(a, matched);
        // Components of different length cannot match. Equal ends also keep the comparison below
        // within both strings.
        if (ComponentEnd(b, matched) != endA)
            break;
        uint32_t i = matched;
        while (i < endA && SameChar(a[i], b[i]))
            ++i;
        if (i != endA)
            break;
        matched = endA;
    }
    // A shared bare drive counts as 3, as if its separator were there. For "C:" against "C:" that
    // lies past the end of both texts, so a caller must limit the result to the lengths before
    // using it as an index, as PathMakeRelative does.
    return matched == 2 && HasDrive(a) ? 3 : matched;
}

// Writes one ".." for each folder component below the shared part, then the rest of to. From
// "C:\a\b\x.txt" to "C:\a\c\y.txt" the shared part is 5 long, "b\" remains of the folder, and the
// result is "..\c\y.txt". With nothing shared, such as different drives, it returns false and
// leaves out empty.
bool PathMakeRelative(char16_t* out, uint32_t flags, const char16_t* from, const char16_t* to, uint32_t n)
{
    ED_ASSERT(out != nullptr && from != nullptr && to != nullptr);
    ED_ASSERT(n > 0);
    out[0] = 0;
    uint32_t common = PathCommonRoot(from, to);
    if (common == 0)
        return false;
    // With PATH_RELATIVE_FROM_DIRECTORY from is itself the folder; otherwise its last component is
    // a file name and is cut off, so that it does not add a "..".
    char16_t folder[PATH_MAX_CHARS];
    if ((flags & PATH_RELATIVE_FROM_DIRECTORY) != 0)
        StrCopyW(folder, from, PATH_MAX_CHARS);
    else
        DirectoryPart(folder, from);
    // The shared part cannot reach past the folder (from's own name may be shared).
    const uint32_t folderLength = StrLenW(folder);
    // When from and to are both "C:\a\x", 6 characters are shared but the folder "C:\a\" has only
    // 5. Limited to 5, the result is ".\x".
    if (common > folderLength)
        common = folderLength;
    const uint32_t toLength = StrLenW(to);
    if (common > toLength)
        common = toLength;
    const char16_t separator = SeparatorFor(from, to);
    Writer writer {out, n};
    const char16_t* rest = folder + common;
    if (IsSep(*rest))
        ++rest;
    // Nothing is left of the folder, so to lies in it or below it and the result starts with ".".
    if (*rest == 0) {
        writer.Put(u'.');
    } else {
        bool first = true;
        for (const char16_t* p = rest; *p != 0; p = PathNextComponent(p)) {
            if (IsSep(*p))
                continue;   // an empty component of a doubled separator
            if (!first)
                writer.Put(separator);
            writer.Put(u'.');
            writer.Put(u'.');
            first = false;
        }
    }
    // The target is the shared folder itself; the dots already written are the whole answer.
    if (to[common] == 0)
        return true;
    if (!IsSep(to[common])) {
        // Stepping back one character lets PutText write the separator between the dots and the
        // rest. Without a separator there, as after a bare drive, one is added instead.
        if (common > 0 && IsSep(to[common - 1]))
            --common;   // the separator before the rest
        else
            writer.Put(separator);
    }
    writer.PutText(to + common, separator);
    return true;
}

// ---- Absolute paths and folders -------------------------------------------------------------------------

bool GetModuleName(const void* module, char16_t* out, uint32_t n)
{
    ED_ASSERT(out != nullptr);
    ED_ASSERT(n > 0);
    const uint32_t r = OsGetModuleFileName(module, out, n);
    // A result of n or more means that the buffer was too small, so it is treated as a failure and
    // out is emptied rather than left with a partial path.
    if (r > 0 && r < n)
        return true;
    out[0] = 0;
    return LogFailure("GetModuleName");
}

bool PathGetExePath(char16_t* out, uint32_t n)
{
    // A null module stands for the running program.
    return GetModuleName(nullptr, out, n);
}

bool PathGetFull(char16_t* out, const char16_t* path, uint32_t n)
{
    ED_ASSERT(out != nullptr && path != nullptr);
    ED_ASSERT(n > 0);
    // The input may lie in the output buffer: resolve a copy of it then.
    const bool overlaps = path >= out && path < out + n;
    // Resolving in place would overwrite the input while it is still needed. The copy is made only
    // on overlap and freed before the result is judged.
    char16_t* copy = overlaps ? StrDupW(path) : nullptr;
    const uint32_t r = OsGetFullPathName(overlaps ? copy : path, n, out);
    if (copy != nullptr)
        MemFree(copy);
    if (r > 0 && r < n)
        return true;
    out[0] = 0;
    return false;
}

// Resolves path by making base the current directory for the length of the call, so nothing else
// may depend on the current directory meanwhile.
bool PathGetFullFrom(char16_t* out, const char16_t* path, uint32_t n, const char16_t* base)
{
    ED_ASSERT(out != nullptr && path != nullptr && base != nullptr);
    ED_ASSERT(n > 0);
    constexpr uint32_t kSavedChars = 4096;
    auto* saved = static_cast<char16_t*>(MEM_ALLOC(kSavedChars * sizeof(char16_t), 0));
    bool ok = false;
    const uint32_t r = OsGetCurrentDirectory(kSavedChars, saved);
    // The old directory must have been read completely before the change is made, otherwise it
    // could not be restored.
    if (r > 0 && r < kSavedChars && PathSetCurrentDir(base)) {
        ok = PathGetFull(out, path, n);
        // Restored whether or not the path could be resolved.
        PathSetCurrentDir(saved);
    }
    MemFree(saved);
    if (!ok)
        out[0] = 0;
    return ok;
}

bool GetDir(char16_t* out, uint32_t n)
{
    ED_ASSERT(out != nullptr);
    ED_ASSERT(n > 0);
    const uint32_t r = OsGetCurrentDirectory(n, out);
    if (r > 0 && r < n)
        return true;
    out[0] = 0;
    return LogFailure("GetDir");
}

void PathGetTempDir(char16_t* out, uint32_t n)
{
    ED_ASSERT(out != nullptr);
    ED_ASSERT(n > 0);
    const uint32_t r = OsGetTempPath(n, out);
    // There is no failure result: if the system gives no folder, or one that does not fit, the
    // caller gets "/tmp/", cut to n if necessary.
    if (r == 0 || r >= n)
        StrCopyW(out, u"/tmp/", n);
}

bool GetPersonalDir(char16_t* out, uint32_t n)
{
    ED_ASSERT(out != nullptr);
    if (OsGetPersonalFolder(n, out) > 0)
        return true;
    return LogFailure("GetPersonalDir");
}

bool PathSetCurrentDir(const char16_t* path)
{
    ED_ASSERT(path != nullptr);
    return OsSetCurrentDirectory(path);
}

bool PathSetCurrentDirToExe()
{
    char16_t exe[PATH_MAX_CHARS];
    if (!PathGetExePath(exe, PATH_MAX_CHARS))
        return false;
    char16_t folder[PATH_MAX_CHARS];
    // The kept trailing separator matters for a program in the root: "/app" gives "/", not an
    // empty path.
    DirectoryPart(folder, exe);
    return PathSetCurrentDir(folder);
}

// ---- Files and directories ---------------------------------------------------------------------------------

bool PathFileExists(const char16_t* path)
{
    ED_ASSERT(path != nullptr);
    const uint32_t attributes = OsGetFileAttributes(path);
    // A directory counts as not existing here; only other entries give true.
    return attributes != HOST_INVALID_FILE_ATTRIBUTES && (attributes & HOST_FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool PathDeleteFile(const char16_t* path)
{
    ED_ASSERT(path != nullptr);
    return OsDeleteFile(path);
}

namespace {

// Matches exactly "." and "..". Following them in PathFindFiles would list the same folder or its
// parent again without end.
bool IsDotEntry(const char16_t* name)
{
    return name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0));
}

// The kind must be asked for, and hidden and system entries each need their own flag as well. An
// entry that is both needs both flags.
bool Wanted(const HostFindDataW& data, uint32_t flags, uint32_t kindFlag)
{
    if ((flags & kindFlag) == 0)
        return false;
    if ((data.attributes & HOST_FILE_ATTRIBUTE_HIDDEN) != 0 && (flags & PATH_FIND_HIDDEN) == 0)
        return false;
    return (data.attributes & HOST_FILE_ATTRIBUTE_SYSTEM) == 0 || (flags & PATH_FIND_SYSTEM) != 0;
}

void AddEntry(Array* entries, const char16_t* base, const HostFindDataW& data)
{
    const bool directory = (data.attributes & HOST_FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (IsDotEntry(data.name))
        return;
    PathFileRec rec;
    rec.kind = directory ? PATH_KIND_DIRECTORY : PATH_KIND_FILE;
    if ((data.attributes & HOST_FILE_ATTRIBUTE_HIDDEN) != 0)
        rec.kind |= PATH_KIND_HIDDEN;
    if ((data.attributes & HOST_FILE_ATTRIBUTE_SYSTEM) != 0)
        rec.kind |= PATH_KIND_SYSTEM;
    rec.size = uint64_t(data.sizeHigh) << 32 | data.sizeLow;
    rec.time = data.lastWriteTime;
    // base is empty or ends after a separator or a drive's colon, so the name can follow directly.
    // Paths over PATH_MAX_CHARS are cut.
    StrCopyW(rec.path, base, PATH_MAX_CHARS);
    StrCatW(rec.path, data.name, PATH_MAX_CHARS);
    ArrayAdd(entries, sizeof(PathFileRec), &rec);
}

// A listing that failed: logged unless nothing was found.
void NoteFailure(const char16_t* pattern, uint32_t error)
{
    // An empty result is normal for a search and is not logged, but the error is still left for
    // the caller.
    if (error != HOST_ERROR_FILE_NOT_FOUND && error != HOST_ERROR_PATH_NOT_FOUND)
        LogMsgW(LOG_LEVEL_ERROR, u"PathFindFiles(%s) failed %#x", pattern, error);
    HostSetLastError(error);
}

} // namespace

void PathFindFiles(Array* entries, const char16_t* pattern, uint32_t flags)
{
    ED_ASSERT(entries != nullptr && pattern != nullptr);
    if (entries->hint < 64)
        entries->hint = 64;
    char16_t base[PATH_MAX_CHARS];
    DirectoryPart(base, pattern);
    HostFindDataW data;
    HHostFind find = OsFindFirstFile(pattern, &data);
    if (find == nullptr) {
        const uint32_t error = HostGetLastError();
        NoteFailure(pattern, error);
        // "File not found" only says that nothing in this folder matches the pattern; its
        // subfolders may still hold matches, so the search goes on.
        if (error != HOST_ERROR_FILE_NOT_FOUND)
            return;   // the folder itself cannot be listed
    } else {
        do {
            const bool directory = (data.attributes & HOST_FILE_ATTRIBUTE_DIRECTORY) != 0;
            if (Wanted(data, flags, directory ? PATH_FIND_DIRECTORIES : PATH_FIND_FILES))
                AddEntry(entries, base, data);
        } while (OsFindNextFile(find, &data));
        HostFsFindClose(find);
    }
    // A "**" in the pattern asks for subfolders just as the flag does.
    if ((flags & PATH_FIND_SUBFOLDERS) == 0 && StrStrW(pattern, u"**") == nullptr)
        return;
    // A second listing with "*" is needed because the pattern itself, for example "*.txt", would
    // usually not match the names of the subfolders.
    char16_t all[PATH_MAX_CHARS];
    StrCopyW(all, base, PATH_MAX_CHARS);
    StrCatW(all, u"*", PATH_MAX_CHARS);
    find = OsFindFirstFile(all, &data);
    if (find == nullptr) {
        NoteFailure(pattern, HostGetLastError());
        return;
    }
    const char16_t* last = PathFindName(pattern, nullptr);
    const char16_t separator = SeparatorFor(pattern);
    do {
        // The directory flag is added for this test only, so that folders are entered even when
        // the caller wants just files. Hidden and system folders are still entered only with their
        // flags.
        if ((data.attributes & HOST_FILE_ATTRIBUTE_DIRECTORY) == 0 || IsDotEntry(data.name) ||
            !Wanted(data, flags | PATH_FIND_DIRECTORIES, PATH_FIND_DIRECTORIES))
            continue;
        char16_t sub[PATH_MAX_CHARS];
        // The 1 is the separator put between the folder and the pattern. For "C:\d\*.txt" and the
        // subfolder "e" the new pattern is "C:\d\e\*.txt".
        const uint32_t length = StrLenW(base) + StrLenW(data.name) + 1 + StrLenW(last);
        if (length >= PATH_MAX_CHARS)
            continue;   // a pattern past the path limit would name another folder
        StrCopyW(sub, base, PATH_MAX_CHARS);
        StrCatW(sub, data.name, PATH_MAX_CHARS);
        const char16_t sep[2] = {separator, 0};
        StrCatW(sub, sep, PATH_MAX_CHARS);
        StrCatW(sub, last, PATH_MAX_CHARS);
        // Matches of a subfolder are added to the same array, after those of the folder above.
        // Each level has its own data and find handle, so the outer listing continues undisturbed,
        // at the cost of several path buffers of stack per level.
        PathFindFiles(entries, sub, flags);
    } while (OsFindNextFile(find, &data));
    // Kept across the close, so the caller sees the error that ended the listing.
    const uint32_t error = HostGetLastError();
    HostFsFindClose(find);
    HostSetLastError(error);
}

uint32_t PathCreateDirectory(const char16_t* path, uint32_t flags)
{
    ED_ASSERT(path != nullptr);
    const bool systemError = (flags & PATH_CREATE_SYSTEM_ERROR) != 0;
    char16_t full[PATH_MAX_CHARS];
    if (!PathGetFull(full, path, PATH_MAX_CHARS)) {
        const uint32_t error = HostGetLastError();
        // PathGetFull can also fail because the path is too long, possibly with no error set. The
        // substitute keeps a failure from being returned as 0.
        return systemError ? (error != 0 ? error : HOST_ERROR_INVALID_NAME) : PATH_CREATE_FAILED;
    }
    if ((flags & PATH_CREATE_FILE_PATH) != 0) {
        char16_t file[PATH_MAX_CHARS];
        StrCopyW(file, full, PATH_MAX_CHARS);
        DirectoryPart(full, file);
    }
    // Creates the parents from the top down. For "/home/u/x" the scan skips "/home", then creates
    // "/home/" and "/home/u/"; the last folder is left to the call after the loop.
    if ((flags & PATH_CREATE_PARENTS) != 0) {
        uint32_t i = 0;
        while (IsSep(full[i]))
            ++i;
        while (full[i] != 0 && !IsSep(full[i]))
            ++i;   // the drive or the first component of the root
        for (; full[i] != 0; ++i) {
            // A separator at the very end is passed over, because the text before it is the final
            // folder, whose result has to be checked.
            if (!IsSep(full[i]) || full[i + 1] == 0)
                continue;
            // The path is cut after the separator for one call and then repaired. Errors are
            // ignored here, since a parent that is really missing makes the final creation fail.
            const char16_t kept = full[i + 1];
            full[i + 1] = 0;
            OsCreateDirectory(full);   // most exist already
            full[i + 1] = kept;
        }
    }
    if (OsCreateDirectory(full))
        return PATH_CREATE_OK;
    const uint32_t error = HostGetLastError();
    // A file of the same name can give this error too, so the attributes decide between an
    // existing folder, which is a success unless it must be new, and a file in the way.
    if (error == HOST_ERROR_ALREADY_EXISTS || error == 80 /* file exists */) {
        const uint32_t attributes = OsGetFileAttributes(full);
        const bool directory =
            attributes != HOST_INVALID_FILE_ATTRIBUTES && (attributes & HOST_FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (directory && (flags & PATH_CREATE_MUST_BE_NEW) == 0)
            return PATH_CREATE_OK;
        if (systemError)
            return HOST_ERROR_ALREADY_EXISTS;
        return directory ? PATH_CREATE_EXISTS : PATH_CREATE_FILE_IN_THE_WAY;
    }
    if (systemError)
        return error;
    return error == HOST_ERROR_ACCESS_DENIED ? PATH_CREATE_ACCESS_DENIED : PATH_CREATE_FAILED;
}

// With PATH_REMOVE_PARENTS it climbs from the folder towards the root and stops at the first one
// that cannot be removed. Nothing is reported to the caller.
void PathRemoveDirectory(const char16_t* path, uint32_t flags)
{
    ED_ASSERT(path != nullptr);
    char16_t full[PATH_MAX_CHARS];
    if (!PathGetFull(full, path, PATH_MAX_CHARS))
        return;
    if ((flags & PATH_REMOVE_FILE_PATH) != 0) {
        char16_t file[PATH_MAX_CHARS];
        StrCopyW(file, full, PATH_MAX_CHARS);
        DirectoryPart(full, file);
    }
    for (;;) {
        const uint32_t attributes = OsGetFileAttributes(full);
        // Stops at a missing path, a file or a link to another folder; links are left in place.
        if (attributes == HOST_INVALID_FILE_ATTRIBUTES || (attributes & HOST_FILE_ATTRIBUTE_DIRECTORY) == 0 ||
            (attributes & HOST_FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            return;
        if (!OsRemoveDirectory(full) || (flags & PATH_REMOVE_PARENTS) == 0)
            return;
        // Cut the final component and the separators around it.
        uint32_t length = StrLenW(full);
        // Cutting "/a/b/" goes from 5 to 4, 3 and 2 and leaves "/a". The next round reaches 0 and
        // ends, so the root itself is not tried. The comparison with before makes sure that each
        // round shortens the path.
        const uint32_t before = length;
        while (length > 0 && IsSep(full[length - 1]))
            --length;
        while (length > 0 && !IsSep(full[length - 1]))
            --length;
        while (length > 0 && IsSep(full[length - 1]))
            --length;
        full[length] = 0;
        if (length == 0 || length >= before)
            return;
    }
}

void OsFileAllowEveryone(const char16_t* path)
{
    ED_ASSERT(path != nullptr);
    // Nothing is changed while OsAnsiIsNarrow() is true, and the caller is not told whether
    // permissions were set.
    if (!OsAnsiIsNarrow())
        HostFsAllowEveryone(path);
}
