// The file system over POSIX calls (see HostFs.h).
//
// Every text call is written once over a wide path (the *Impl functions);
// the W entry refuses the 9x version word and passes its text on, the A
// entry converts its ANSI text (at most HOST_MAX_PATH - 1 bytes, as the 9x
// systems allowed) to wide text first and converts its results back. A wide
// path reaches Linux as UTF-8 with '\\' turned into '/'.
#include "Host/HostFs.h"

#include "Host/HostLocal.h"
#include "Host/HostText.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Answers Windows-style file system calls with POSIX ones and reports failures through the host's
// last error. A path usually passes through RefuseOn9x or AnsiArg, is made native by ToLinux, goes
// into the system call, and a failing errno comes back through MapErrno. A search lives in a heap
// object from its first match until HostFsFindClose, so the find calls must run in that order.
// Calls also share the process's current folder and the s_diskFreeEx switch. The two report
// functions at the end work apart from this: they take a narrow path as it is and do not set the
// last error.
struct HostFind {
    // Owned by this object and closed by HostFsFindClose. It also holds the search position, so
    // each NextMatch goes on where the last one stopped.
    DIR* dir;
    std::string folder;        // UTF-8, ending in '/' (empty: the current folder)
    std::u16string pattern;    // the final component of the pattern
};

namespace {

// Size of the native path buffers, terminator included. ToLinux takes its output as a reference to
// an array of exactly this size, so a caller cannot pass a shorter one.
constexpr size_t kLinuxPathBytes = 4096;

// Process-wide state of the extended free-space call, for W and A alike. It is atomic because it
// can be set while other threads are asking for free space.
std::atomic<uint32_t> s_diskFreeEx{HOST_KERNEL_FUNCTION_PRESENT};

// The constant false result lets callers write "return Fail(...)" or "done || Fail(...)".
// Functions that return a handle or a count call it for the last error alone and return their own
// failure value.
bool Fail(uint32_t error)
{
    HostSetLastError(error);
    return false;
}

bool IsSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

// ---- Text helpers ------------------------------------------------------------------------------

std::u16string Utf8ToWide(const char* utf8)
{
    // The first call only measures, without the terminator. The second gets length + 1 so that the
    // terminator lands on the string's own closing zero.
    const int32_t length = HostTextToWide(nullptr, 0, utf8, HOST_CP_UTF8);
    std::u16string wide(size_t(length), u'\0');
    HostTextToWide(wide.data(), length + 1, utf8, HOST_CP_UTF8);
    return wide;
}

std::string WideToAnsi(const char16_t* wide)
{
    // Measured in ANSI bytes, which can differ from the number of wide units, so the wide length
    // must not be used to size the result.
    const int32_t length = HostTextToNarrow(nullptr, 0, wide, HOST_CP_ACP);
    std::string narrow(size_t(length), '\0');
    HostTextToNarrow(narrow.data(), length + 1, wide, HOST_CP_ACP);
    return narrow;
}

// A wide path as the UTF-8 path Linux takes. False (with the error set) for
// a null or empty path or one too long for the platform.
bool ToLinux(const char16_t* path, char (&out)[kLinuxPathBytes])
{
    if (path == nullptr)
        return Fail(HOST_ERROR_INVALID_PARAMETER);
    if (path[0] == 0)
        return Fail(HOST_ERROR_PATH_NOT_FOUND);
    const int32_t needed = HostTextToNarrow(nullptr, 0, path, HOST_CP_UTF8);
    // The length excludes the terminator, so equality is already too long: 4095 bytes fit, 4096 do
    // not.
    if (size_t(needed) >= kLinuxPathBytes)
        return Fail(HOST_ERROR_FILENAME_EXCED_RANGE);
    HostTextToNarrow(out, int32_t(kLinuxPathBytes), path, HOST_CP_UTF8);
    // Changing single bytes is correct in UTF-8, because a byte equal to '\\' never occurs inside
    // a multi-byte character. It also means that a Linux name containing a real backslash cannot
    // be reached through these calls.
    for (char* p = out; *p != 0; ++p) {
        if (*p == '\\')
            *p = '/';
    }
    return true;
}

// An A call's path argument as wide text; false (with the error set) when
// it is null or not shorter than HOST_MAX_PATH bytes.
bool AnsiArg(const char* path, char16_t (&out)[HOST_MAX_PATH])
{
    if (path == nullptr)
        return Fail(HOST_ERROR_INVALID_PARAMETER);
    if (std::strlen(path) >= HOST_MAX_PATH)
        return Fail(HOST_ERROR_FILENAME_EXCED_RANGE);
    HostTextToWide(out, int32_t(HOST_MAX_PATH), path, HOST_CP_ACP);
    return true;
}

// True means that the W call must stop, with the last error already set: Fail returns false, so
// its negation is true. On other systems the short circuit leaves the last error untouched.
bool RefuseOn9x()
{
    return HostIsWin9x() && !Fail(HOST_ERROR_CALL_NOT_IMPLEMENTED);
}

// Writes text with the length rules of the calls with an output (HostFs.h).
uint32_t PutWide(const std::u16string& text, char16_t* out, uint32_t n)
{
    // Success returns the length without the terminator, failure the size needed with it. For
    // "/tmp/" (5 units), n = 6 writes the text and returns 5, while n = 5 writes nothing and
    // returns 6. A caller can therefore test result < n.
    if (text.size() + 1 > n || out == nullptr) {
        HostSetLastError(HOST_ERROR_INSUFFICIENT_BUFFER);
        return uint32_t(text.size() + 1);
    }
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return uint32_t(text.size());
}

uint32_t PutAnsi(const std::u16string& text, char* out, uint32_t n)
{
    // Converted before the length check, because n counts ANSI bytes and the size reported back
    // must do so too.
    const std::string narrow = WideToAnsi(text.c_str());
    if (narrow.size() + 1 > n || out == nullptr) {
        HostSetLastError(HOST_ERROR_INSUFFICIENT_BUFFER);
        return uint32_t(narrow.size() + 1);
    }
    std::memcpy(out, narrow.c_str(), narrow.size() + 1);
    return uint32_t(narrow.size());
}

// ---- Errors ---------------------------------------------------------------------------------------

// The folder part of a Linux path ("." when it has none).
std::string ParentOf(const char* path)
{
    std::string text(path);
    // Trailing separators go first so that the last real name is what gets cut off: "a/b/" gives
    // "a", "/x" gives "/" and "x" gives ".". Keeping at least one character preserves the root.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : text.substr(0, slash);
}

// Follows links, so a link to a folder counts as a folder. A failing stat overwrites errno;
// callers that still need an earlier value must save it first.
bool IsFolder(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing entry: 2 when its folder exists, else 3 (as Windows tells a
// missing file from a missing path).
uint32_t MissingError(const char* path)
{
    return IsFolder(ParentOf(path).c_str()) ? HOST_ERROR_FILE_NOT_FOUND : HOST_ERROR_PATH_NOT_FOUND;
}

// The errno value comes in as an argument because the ENOENT case runs another stat, which may
// change errno. The path matters for that case only. Callers handle beforehand the values that
// mean something else for their operation, as RemoveDirectoryImpl does with EEXIST.
uint32_t MapErrno(int error, const char* path)
{
    switch (error) {
    case ENOENT:
        return MissingError(path);
    case ENOTDIR:
    case ELOOP:
        return HOST_ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return HOST_ERROR_ACCESS_DENIED;
    case EEXIST:
        return HOST_ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return HOST_ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
        return HOST_ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EDQUOT:
        return HOST_ERROR_DISK_FULL;
    case EBUSY:
    case ETXTBSY:
        return HOST_ERROR_SHARING_VIOLATION;
    case EXDEV:
        return HOST_ERROR_NOT_SAME_DEVICE;
    case EMFILE:
    case ENFILE:
        return HOST_ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return HOST_ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return HOST_ERROR_INVALID_PARAMETER;
    default:
        return HOST_ERROR_GEN_FAILURE;
    }
}

// Must directly follow the failed system call, before anything else can change errno.
bool FailErrno(const char* path)
{
    return Fail(MapErrno(errno, path));
}

// ---- Entries ---------------------------------------------------------------------------------------

struct EntryInfo {
    // HOST_FILE_ATTRIBUTE_* bits worked out by GetEntry from the file type, the owner's write bit
    // and the name.
    uint32_t attributes;
    // In bytes; 0 for a folder.
    uint64_t size;
    // File times as made by FileTime: 100 ns units since 1601.
    uint64_t creationTime, accessTime, writeTime;
    mode_t mode;
};

// Turns a Unix time into 100 ns units since 1601. One second and 500 ns after the 1970 epoch gives
// (1 + 11644473600) * 10000000 + 5 = 116444736010000005.
uint64_t FileTime(int64_t seconds, uint32_t nanoseconds)
{
    constexpr int64_t kEpochDelta = 11644473600;   // seconds from 1601 to 1970
    // The seconds are shifted before they are scaled, so times between 1601 and 1970, which are
    // negative in Unix terms, still come out positive.
    return uint64_t((seconds + kEpochDelta) * 10000000 + nanoseconds / 100);
}

// The entry's name without its folder, ignoring trailing separators.
std::string BaseName(const char* path)
{
    std::string text(path);
    // Without this "sub/.git/" would yield an empty name and the folder would not be marked
    // hidden; with it the result is ".git". For the root alone the result is empty.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// Attributes, size and times of an entry (a symbolic link is described by
// its target, marked as a reparse point). False with errno set.
bool GetEntry(const char* path, EntryInfo* info)
{
    struct statx sx;
    // The link itself is examined first, since a following call could not tell that there was a
    // link. STATX_BTIME asks for the creation time, which plain stat does not offer.
    if (statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    uint32_t attributes = 0;
    if (S_ISLNK(sx.stx_mode)) {
        attributes |= HOST_FILE_ATTRIBUTE_REPARSE_POINT;
        struct statx target;
        // When the target can be read, its type, size and times replace the link's while the
        // reparse bit stays. A link to a folder thus carries both the directory and the reparse
        // bit, which RemoveDirectoryImpl relies on.
        if (statx(AT_FDCWD, path, 0, STATX_BASIC_STATS | STATX_BTIME, &target) == 0)
            sx = target;   // a dangling link stays a link
    }
    const mode_t mode = sx.stx_mode;
    // A mode that is still a link here belongs to a dangling one, which is reported like a file.
    // Devices, pipes and sockets get the system attribute.
    if (S_ISDIR(mode))
        attributes |= HOST_FILE_ATTRIBUTE_DIRECTORY;
    else if (S_ISREG(mode) || S_ISLNK(mode))
        attributes |= HOST_FILE_ATTRIBUTE_ARCHIVE;
    else
        attributes |= HOST_FILE_ATTRIBUTE_SYSTEM;
    // Looks at the owner's write bit alone, not at whether this process may write. Folders are
    // never reported as read-only.
    if (!S_ISDIR(mode) && (mode & S_IWUSR) == 0)
        attributes |= HOST_FILE_ATTRIBUTE_READONLY;
    // The name comes from the path given, so for a link its own name decides whether it is hidden.
    // "." fails the length test and ".." is excluded by name.
    const std::string name = BaseName(path);
    if (name.size() > 1 && name[0] == '.' && name != "..")
        attributes |= HOST_FILE_ATTRIBUTE_HIDDEN;
    info->attributes = attributes;
    info->mode = mode;
    info->size = S_ISDIR(mode) ? 0 : sx.stx_size;
    info->writeTime = FileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    info->accessTime = FileTime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    // Not every file system records a creation time. The returned mask tells whether the field was
    // filled; otherwise the write time stands in.
    info->creationTime = (sx.stx_mask & STATX_BTIME) != 0 ? FileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                                                           : info->writeTime;
    return true;
}

// ---- Wildcards ---------------------------------------------------------------------------------------

char16_t FoldAscii(char16_t c)
{
    // Only A to Z are folded, so names that differ in the case of other letters do not match each
    // other.
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Matches without recursion by remembering the latest '*' only. For "*ab" on "aab", the star first
// takes nothing, 'b' fails on the second 'a', the star then takes one character and "ab" matches
// the rest.
bool Glob(const char16_t* pattern, const char16_t* name)
{
    const char16_t* starPattern = nullptr;
    const char16_t* starName = nullptr;
    while (*name != 0) {
        // Tested before the literal comparison, so that '*' acts as a wildcard even where the name
        // itself contains that character.
        if (*pattern == u'*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == u'?' || (*pattern != 0 && FoldAscii(*pattern) == FoldAscii(*name))) {
            ++pattern;
            ++name;
        } else if (starPattern != nullptr) {
            // Back to just after the star, which now swallows one more character of the name. An
            // earlier star need not be tried again, since the later one can absorb whatever it
            // would have taken.
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up: left-over stars match nothing, whereas a left-over '?' or literal still
    // needs a character and makes the match fail.
    while (*pattern == u'*')
        ++pattern;
    return *pattern == 0;
}

// Windows' reading of a pattern: "*.*" is everything, and "x.*" also
// matches x without an extension.
bool MatchPattern(const std::u16string& pattern, const std::u16string& name)
{
    if (pattern == u"*.*")
        return true;
    if (Glob(pattern.c_str(), name.c_str()))
        return true;
    // Drops the final ".*" and tries again: "read*.*" does not match "readme" as written, but
    // "read*" does.
    const size_t size = pattern.size();
    return size >= 2 && pattern[size - 2] == u'.' && pattern[size - 1] == u'*' &&
           Glob(pattern.substr(0, size - 2).c_str(), name.c_str());
}

// ---- Enumeration -------------------------------------------------------------------------------------

template <typename Data>
void FillTimes(Data* data, const EntryInfo& info)
{
    data->attributes = info.attributes;
    data->creationTime = info.creationTime;
    data->lastAccessTime = info.accessTime;
    data->lastWriteTime = info.writeTime;
    // The size is split into two 32-bit halves: 5 GiB (0x140000000) becomes high 1 and low
    // 0x40000000.
    data->sizeHigh = uint32_t(info.size >> 32);
    data->sizeLow = uint32_t(info.size);
    data->reserved0 = 0;
    data->reserved1 = 0;
}

// The two overloads are chosen by the type of the find data, which lets NextMatch serve W and A
// searches alike.
void FillName(HostFindDataW* data, const std::u16string& name)
{
    data->alternateName[0] = 0;
    // A longer name is cut so that the terminator still fits in the fixed array.
    const size_t count = name.size() < HOST_MAX_PATH - 1 ? name.size() : HOST_MAX_PATH - 1;
    std::memcpy(data->name, name.c_str(), count * sizeof(char16_t));
    data->name[count] = 0;
}

void FillName(HostFindDataA* data, const std::u16string& name)
{
    data->alternateName[0] = 0;
    HostTextToNarrow(data->name, int32_t(HOST_MAX_PATH), name.c_str(), HOST_CP_ACP);
}

// Reads entries until one matches; false (errno 0) at the end.
template <typename Data>
bool NextMatch(HostFind* find, Data* data)
{
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared on every round because the calls made for a skipped entry may have set it.
        errno = 0;
        const dirent* entry = readdir(find->dir);
        if (entry == nullptr)
            return false;
        // Matching is done on the wide name for both kinds of search. "." and ".." are not
        // filtered out, so they are returned when the pattern fits them.
        const std::u16string name = Utf8ToWide(entry->d_name);
        if (!MatchPattern(find->pattern, name))
            continue;
        // The folder already ends in '/' or is empty, so joining needs no separator. The raw name
        // from readdir is used rather than the converted one, so the lookup gets the exact bytes.
        const std::string path = find->folder + entry->d_name;
        EntryInfo info;
        if (!GetEntry(path.c_str(), &info))
            continue;   // removed meanwhile
        FillTimes(data, info);
        FillName(data, name);
        return true;
    }
}

// Opens the folder part, then delivers the first match together with the handle. Only the last
// component may hold wildcards; in the folder part they are ordinary characters. A non-null result
// must go to HostFsFindClose.
template <typename Data>
HHostFind FindFirstImpl(const char16_t* pattern, Data* data)
{
    if (data == nullptr) {
        Fail(HOST_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    char native[kLinuxPathBytes];
    if (!ToLinux(pattern, native))
        return nullptr;
    const char* slash = std::strrchr(native, '/');
    std::string folder = slash == nullptr ? std::string() : std::string(native, size_t(slash - native) + 1);
    const char* last = slash == nullptr ? native : slash + 1;
    // A pattern that ends in a separator names no entry to look for.
    if (*last == 0) {
        Fail(HOST_ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        const int error = errno;
        // These two are settled here because the folder itself could not be opened. MapErrno would
        // test the parent of the whole pattern instead.
        Fail(error == ENOENT || error == ENOTDIR ? HOST_ERROR_PATH_NOT_FOUND : MapErrno(error, native));
        return nullptr;
    }
    auto* find = new HostFind {dir, std::move(folder), Utf8ToWide(last)};
    if (!NextMatch(find, data)) {
        // Saved before the search is closed, since closedir may change errno. Zero means that the
        // folder was read to its end without a match.
        const int error = errno;
        HostFsFindClose(find);
        Fail(error == 0 ? HOST_ERROR_FILE_NOT_FOUND : MapErrno(error, native));
        return nullptr;
    }
    return find;
}

// Unlike the first search, running out of entries gives HOST_ERROR_NO_MORE_FILES, so a caller can
// tell a normal end from a read failure. The handle stays open either way.
template <typename Data>
bool FindNextImpl(HHostFind find, Data* data)
{
    if (find == nullptr || data == nullptr)
        return Fail(HOST_ERROR_INVALID_HANDLE);
    if (NextMatch(find, data))
        return true;
    return Fail(errno == 0 ? HOST_ERROR_NO_MORE_FILES : HOST_ERROR_GEN_FAILURE);
}

// ---- Paths ------------------------------------------------------------------------------------------------

bool CurrentDirectory(std::u16string* out)
{
    char buffer[kLinuxPathBytes];
    // ERANGE means that the folder's path does not fit the buffer. Other failures, such as a
    // current folder that has been deleted, are reported as not found.
    if (getcwd(buffer, sizeof buffer) == nullptr)
        return Fail(errno == ERANGE ? HOST_ERROR_FILENAME_EXCED_RANGE : HOST_ERROR_FILE_NOT_FOUND);
    *out = Utf8ToWide(buffer);
    return true;
}

// The absolute form of a path as text: taken from the current folder when
// relative, "." dropped, ".." taking back one component (never past the
// root), separators made single '/', a trailing separator kept.
bool FullPath(const char16_t* name, std::u16string* out)
{
    // Works on the text alone: components need not exist and links are not resolved. With the
    // current folder "/home/u", the name "..\\a\\.\\b\\" becomes "/home/a/b/".
    if (name == nullptr)
        return Fail(HOST_ERROR_INVALID_PARAMETER);
    if (name[0] == 0)
        return Fail(HOST_ERROR_INVALID_NAME);
    std::u16string text;
    if (!IsSeparator(name[0])) {
        if (!CurrentDirectory(&text))
            return false;
        text += u'/';
    }
    text += name;
    std::u16string result;
    size_t pos = 0;
    while (pos < text.size()) {
        // Skips runs of separators, which is how "a//b" ends up with a single one.
        while (pos < text.size() && IsSeparator(text[pos]))
            ++pos;
        size_t end = pos;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        const std::u16string part = text.substr(pos, end - pos);
        pos = end;
        if (part.empty() || part == u".")
            continue;
        if (part == u"..") {
            const size_t slash = result.rfind(u'/');
            // Each component was stored with its leading '/', so cutting at the last one removes
            // exactly one component. When the result is already empty nothing is removed, which
            // keeps ".." at the root.
            result.erase(slash == std::u16string::npos ? 0 : slash);
            continue;
        }
        result += u'/';
        result += part;
    }
    // The root is excluded because its single '/' is both the path and the trailing separator. An
    // empty result, as from "/a/..", gets that '/' below.
    const bool trailing = IsSeparator(text.back()) && !result.empty();
    if (result.empty() || trailing)
        result += u'/';
    *out = result;
    return true;
}

// Ends in exactly the separator callers need to append a name, adding one only if it is absent. An
// unset or empty TMPDIR falls back to "/tmp"; whether the folder exists is not checked.
std::u16string TempPath()
{
    const char* dir = std::getenv("TMPDIR");
    std::string text = dir != nullptr && dir[0] != 0 ? dir : "/tmp";
    if (text.back() != '/')
        text += '/';
    return Utf8ToWide(text.c_str());
}

// Takes an address inside a loaded module and asks the dynamic loader which file it came from;
// null means the main program. Only an absolute name is accepted from the loader.
bool ModulePath(const void* module, std::string* out)
{
    if (module != nullptr) {
        Dl_info info;
        if (dladdr(module, &info) == 0 || info.dli_fname == nullptr)
            return Fail(HOST_ERROR_INVALID_HANDLE);
        if (info.dli_fname[0] == '/') {
            *out = info.dli_fname;
            return true;
        }
        // The main program is named as it was started: ask the kernel.
    }
    char buffer[kLinuxPathBytes];
    // readlink does not terminate its output, so one byte is held back for the zero written below.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return Fail(HOST_ERROR_GEN_FAILURE);
    buffer[n] = 0;
    *out = buffer;
    return true;
}

// ---- User's folders ----------------------------------------------------------------------------------------

std::string HomeFolder()
{
    return HostLocalHome();
}

// An XDG base folder: the variable when it holds an absolute path, else the
// home folder joined with the fallback.
std::string XdgFolder(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/')
        return value;
    const std::string home = HomeFolder();
    // An unknown home stays empty instead of turning into "/.config" at the root; FolderPath and
    // HostFsGetConfigFolder treat empty as failure. The fallback must begin with '/', since it is
    // appended directly.
    return home.empty() ? home : home + fallback;
}

// The documents folder named in the user's user-dirs.dirs, else ~/Documents.
std::string DocumentsFolder()
{
    const std::string home = HomeFolder();
    const std::string config = XdgFolder("XDG_CONFIG_HOME", "/.config");
    const std::string found = HostLocalUserDir(config, home, "XDG_DOCUMENTS_DIR");
    if (!found.empty())
        return found;
    return home.empty() ? home : home + "/Documents";
}

bool MakeOne(const char* path)
{
    if (mkdir(path, 0755) == 0)
        return true;
    // Another process may have made it meanwhile; a file of that name fails.
    return errno == EEXIST && IsFolder(path);
}

// Creates a folder and its missing parents, without allocating.
bool CreateFolders(const char* path)
{
    if (path == nullptr || path[0] == 0)
        return false;
    const size_t len = std::strlen(path);
    if (len >= kLinuxPathBytes)
        return false;
    char buf[kLinuxPathBytes];
    for (size_t i = 0; i <= len; ++i)
        buf[i] = path[i] == '\\' ? '/' : path[i];
    size_t end = len;
    // Removes trailing separators so that the loop below handles parents only and the last
    // component is left to the final MakeOne.
    while (end > 1 && buf[end - 1] == '/')
        buf[--end] = 0;
    if (IsFolder(buf))
        return true;
    // Cuts the buffer at each separator in turn to test or make that prefix. For "/a/b/c" these
    // are "/a" and "/a/b"; "/a/b/c" itself follows after the loop. Starting at 1 avoids an empty
    // prefix for the root.
    for (size_t i = 1; i < end; ++i) {
        if (buf[i] != '/')
            continue;
        buf[i] = 0;
        const bool ok = IsFolder(buf) || MakeOne(buf);
        // The separator is put back before the next step, which needs the longer path again.
        buf[i] = '/';
        if (!ok)
            return false;
    }
    return MakeOne(buf);
}

// Resolves one of three user folders. With create the folder and its parents are made if missing;
// without it a missing folder is an error, so success means that the folder was there at that
// moment.
bool FolderPath(uint32_t folder, bool create, std::u16string* out)
{
    std::string path;
    switch (folder) {
    case HOST_CSIDL_PERSONAL:
        path = DocumentsFolder();
        break;
    case HOST_CSIDL_APPDATA:
        path = XdgFolder("XDG_CONFIG_HOME", "/.config");
        break;
    case HOST_CSIDL_LOCAL_APPDATA:
        path = XdgFolder("XDG_DATA_HOME", "/.local/share");
        break;
    default:
        return Fail(HOST_ERROR_INVALID_PARAMETER);
    }
    if (path.empty())
        return Fail(HOST_ERROR_PATH_NOT_FOUND);
    if (create && !CreateFolders(path.c_str()))
        return FailErrno(path.c_str());
    if (!create && !IsFolder(path.c_str()))
        return Fail(HOST_ERROR_PATH_NOT_FOUND);
    *out = Utf8ToWide(path.c_str());
    return true;
}

// ---- Directories and files ----------------------------------------------------------------------------------

bool SetCurrentImpl(const char16_t* path)
{
    char native[kLinuxPathBytes];
    if (!ToLinux(path, native))
        return false;
    // The current folder belongs to the whole process, so this changes how relative paths resolve
    // in every thread.
    return chdir(native) == 0 || FailErrno(native);
}

// The mode is what mkdir is asked for, and the umask can still take bits away. Parents are not
// created, so a missing one gives path not found.
bool CreateDirectoryImpl(const char16_t* path, mode_t mode = 0777)
{
    char native[kLinuxPathBytes];
    if (!ToLinux(path, native))
        return false;
    if (mkdir(native, mode) == 0)
        return true;
    return Fail(errno == ENOENT ? HOST_ERROR_PATH_NOT_FOUND : MapErrno(errno, native));
}

bool RemoveDirectoryImpl(const char16_t* path)
{
    char native[kLinuxPathBytes];
    if (!ToLinux(path, native))
        return false;
    EntryInfo info;
    if (!GetEntry(native, &info))
        return FailErrno(native);
    // A link to a folder passes this test because GetEntry describes its target. A dangling link
    // or a file is refused.
    if ((info.attributes & HOST_FILE_ATTRIBUTE_DIRECTORY) == 0)
        return Fail(HOST_ERROR_DIRECTORY);
    if ((info.attributes & HOST_FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // A link to a folder goes, its target stays.
        std::string link(native);
        while (link.size() > 1 && link.back() == '/')
            link.pop_back();
        return unlink(link.c_str()) == 0 || FailErrno(native);
    }
    if (rmdir(native) == 0)
        return true;
    // rmdir may report a folder that still has entries as EEXIST, which MapErrno would turn into
    // "already exists".
    return Fail(errno == EEXIST ? HOST_ERROR_DIR_NOT_EMPTY : MapErrno(errno, native));
}

uint32_t GetAttributesImpl(const char16_t* path)
{
    char native[kLinuxPathBytes];
    EntryInfo info;
    if (!ToLinux(path, native))
        return HOST_INVALID_FILE_ATTRIBUTES;
    if (!GetEntry(native, &info)) {
        FailErrno(native);
        return HOST_INVALID_FILE_ATTRIBUTES;
    }
    return info.attributes;
}

// Only the read-only attribute has an effect; the other bits are ignored. Setting it turns 0644
// into 0444. Clearing it restores the owner's write bit alone, so 0664 goes to 0444 and comes back
// as 0644.
bool SetAttributesImpl(const char16_t* path, uint32_t attributes)
{
    char native[kLinuxPathBytes];
    if (!ToLinux(path, native))
        return false;
    struct stat st;
    if (stat(native, &st) != 0)
        return FailErrno(native);
    mode_t mode = st.st_mode & 07777;
    if ((attributes & HOST_FILE_ATTRIBUTE_READONLY) != 0)
        mode &= mode_t(~0222);
    else if ((mode & S_IWUSR) == 0)
        mode |= S_IWUSR;
    // chmod is skipped when nothing changes, so the call can succeed on a file whose mode this
    // process may not alter.
    return mode == (st.st_mode & 07777) || chmod(native, mode) == 0 || FailErrno(native);
}

bool DeleteFileImpl(const char16_t* path)
{
    char native[kLinuxPathBytes];
    if (!ToLinux(path, native))
        return false;
    struct stat st;
    // lstat, because unlink removes a link itself: the target's type and mode must not decide
    // here.
    if (lstat(native, &st) != 0)
        return FailErrno(native);
    // unlink depends on the rights of the folder, not of the file, so a read-only file would
    // vanish without this test. Callers have to clear the attribute first with SetAttributesImpl.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0))
        return Fail(HOST_ERROR_ACCESS_DENIED);
    return unlink(native) == 0 || FailErrno(native);
}

bool MoveFileImpl(const char16_t* from, const char16_t* to)
{
    char oldPath[kLinuxPathBytes];
    char newPath[kLinuxPathBytes];
    if (!ToLinux(from, oldPath) || !ToLinux(to, newPath))
        return false;
    // The kernel checks for an existing target and renames in one step, so nothing is overwritten.
    // Plain rename would replace a target file silently.
    if (renameat2(AT_FDCWD, oldPath, AT_FDCWD, newPath, RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the no-replace rename.
        struct stat st;
        // lstat makes even a dangling link at the new path count as existing.
        if (lstat(newPath, &st) == 0)
            return Fail(HOST_ERROR_ALREADY_EXISTS);
        if (rename(oldPath, newPath) == 0)
            return true;
    }
    // Holds the errno of whichever rename ran last; the lstat below may change it.
    const int error = errno;
    if (error == ENOENT) {
        struct stat st;
        // ENOENT can concern either end. If the old path is missing it gets the file or path
        // error; if it is there, the folder of the new path must be the missing one.
        return Fail(lstat(oldPath, &st) != 0 ? MissingError(oldPath) : HOST_ERROR_PATH_NOT_FOUND);
    }
    // A move to another file system ends here with HOST_ERROR_NOT_SAME_DEVICE; no copy is
    // attempted.
    return Fail(error == ENOTEMPTY ? HOST_ERROR_ALREADY_EXISTS : MapErrno(error, oldPath));
}

bool VolumeOf(const char16_t* folder, struct statvfs* out)
{
    char native[kLinuxPathBytes];
    if (!ToLinux(folder, native))
        return false;
    return statvfs(native, out) == 0 || FailErrno(native);
}

// Each output may be null and is then skipped. The state is loaded once, so one call acts on a
// single value even if the switch changes meanwhile.
bool DiskFreeExImpl(const char16_t* folder, uint64_t* freeToCaller, uint64_t* total, uint64_t* totalFree)
{
    const uint32_t state = s_diskFreeEx.load();
    if (state == HOST_KERNEL_FUNCTION_ABSENT)
        return Fail(HOST_ERROR_CALL_NOT_IMPLEMENTED);
    if (state == HOST_KERNEL_FUNCTION_FAILING)
        return Fail(HOST_ERROR_GEN_FAILURE);
    struct statvfs vfs;
    if (!VolumeOf(folder, &vfs))
        return false;
    if (freeToCaller != nullptr)
        *freeToCaller = uint64_t(vfs.f_bavail) * vfs.f_frsize;
    if (total != nullptr)
        *total = uint64_t(vfs.f_blocks) * vfs.f_frsize;
    if (totalFree != nullptr)
        *totalFree = uint64_t(vfs.f_bfree) * vfs.f_frsize;
    return true;
}

// Saturates instead of wrapping. A 20 TiB volume with 4096-byte clusters has 5368709120 of them
// and reports 4294967295, where a plain cast would give 1073741824.
uint32_t Cap32(uint64_t value)
{
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(value);
}

bool DiskFreeImpl(const char16_t* folder, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                  uint32_t* freeClusters, uint32_t* totalClusters)
{
    struct statvfs vfs;
    if (!VolumeOf(folder, &vfs))
        return false;
    // The fallback keeps the division below from having a zero divisor when no fragment size is
    // reported.
    const uint64_t cluster = vfs.f_frsize != 0 ? vfs.f_frsize : 512;
    // Sectors are given as 512 bytes, so a 4096-byte cluster has 8. A smaller cluster becomes a
    // single sector of its own size, which keeps the quotient at 1 or more.
    const uint32_t sector = cluster >= 512 ? 512 : uint32_t(cluster);
    if (sectorsPerCluster != nullptr)
        *sectorsPerCluster = uint32_t(cluster / sector);
    if (bytesPerSector != nullptr)
        *bytesPerSector = sector;
    if (freeClusters != nullptr)
        *freeClusters = Cap32(vfs.f_bavail);
    if (totalClusters != nullptr)
        *totalClusters = Cap32(vfs.f_blocks);
    return true;
}

} // namespace

// ---- Paths and folders ----------------------------------------------------------------------------------------

uint32_t HostFsGetModuleFileNameW(const void* module, char16_t* out, uint32_t n)
{
    std::string path;
    if (RefuseOn9x() || !ModulePath(module, &path))
        return 0;
    if (out == nullptr || n == 0) {
        Fail(HOST_ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const int32_t needed = HostTextToWide(nullptr, 0, path.c_str(), HOST_CP_UTF8);
    HostTextToWide(out, int32_t(n), path.c_str(), HOST_CP_UTF8);
    // The length excludes the terminator, so a 10-unit path needs n = 11 and returns 10. With n =
    // 10 the result is n plus the insufficient-buffer error: here a result equal to n means that
    // it did not fit, unlike the size returned by PutWide.
    if (uint32_t(needed) < n)
        return uint32_t(needed);
    Fail(HOST_ERROR_INSUFFICIENT_BUFFER);
    return n;
}

uint32_t HostFsGetModuleFileNameA(const void* module, char* out, uint32_t n)
{
    std::string path;
    if (!ModulePath(module, &path))
        return 0;
    if (out == nullptr || n == 0) {
        Fail(HOST_ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Goes through wide text because the module path is UTF-8 while the caller expects the ANSI
    // code page.
    const std::u16string wide = Utf8ToWide(path.c_str());
    const int32_t needed = HostTextToNarrow(nullptr, 0, wide.c_str(), HOST_CP_ACP);
    HostTextToNarrow(out, int32_t(n), wide.c_str(), HOST_CP_ACP);
    if (uint32_t(needed) < n)
        return uint32_t(needed);
    Fail(HOST_ERROR_INSUFFICIENT_BUFFER);
    return n;
}

uint32_t HostFsGetFullPathNameW(const char16_t* name, uint32_t n, char16_t* out)
{
    std::u16string full;
    if (RefuseOn9x() || !FullPath(name, &full))
        return 0;
    return PutWide(full, out, n);
}

uint32_t HostFsGetFullPathNameA(const char* name, uint32_t n, char* out)
{
    char16_t wide[HOST_MAX_PATH];
    std::u16string full;
    if (!AnsiArg(name, wide) || !FullPath(wide, &full))
        return 0;
    return PutAnsi(full, out, n);
}

uint32_t HostFsGetTempPathW(uint32_t n, char16_t* out)
{
    return RefuseOn9x() ? 0 : PutWide(TempPath(), out, n);
}

uint32_t HostFsGetTempPathA(uint32_t n, char* out)
{
    return PutAnsi(TempPath(), out, n);
}

uint32_t HostFsGetCurrentDirectoryW(uint32_t n, char16_t* out)
{
    std::u16string current;
    if (RefuseOn9x() || !CurrentDirectory(&current))
        return 0;
    return PutWide(current, out, n);
}

uint32_t HostFsGetCurrentDirectoryA(uint32_t n, char* out)
{
    std::u16string current;
    if (!CurrentDirectory(&current))
        return 0;
    return PutAnsi(current, out, n);
}

bool HostFsSetCurrentDirectoryW(const char16_t* path)
{
    return !RefuseOn9x() && SetCurrentImpl(path);
}

bool HostFsSetCurrentDirectoryA(const char* path)
{
    char16_t wide[HOST_MAX_PATH];
    return AnsiArg(path, wide) && SetCurrentImpl(wide);
}

bool HostFsGetFolderPathW(uint32_t folder, bool create, char16_t* out)
{
    std::u16string path;
    if (out == nullptr)
        return Fail(HOST_ERROR_INVALID_PARAMETER);
    if (RefuseOn9x() || !FolderPath(folder, create, &path))
        return false;
    // out must hold HOST_MAX_PATH units, as no size is passed in. PutWide returns less than that
    // only on success; a path that does not fit yields at least HOST_MAX_PATH + 1, and the error
    // is then replaced by the one for a long name.
    return PutWide(path, out, HOST_MAX_PATH) < HOST_MAX_PATH || Fail(HOST_ERROR_FILENAME_EXCED_RANGE);
}

bool HostFsGetFolderPathA(uint32_t folder, bool create, char* out)
{
    std::u16string path;
    if (out == nullptr)
        return Fail(HOST_ERROR_INVALID_PARAMETER);
    if (!FolderPath(folder, create, &path))
        return false;
    return PutAnsi(path, out, HOST_MAX_PATH) < HOST_MAX_PATH || Fail(HOST_ERROR_FILENAME_EXCED_RANGE);
}

// Hands out the path as narrow text without converting, creating or checking the folder. A buffer
// that is too small gives false and is left unwritten.
bool HostFsGetConfigFolder(char* out, size_t size)
{
    const std::string path = XdgFolder("XDG_CONFIG_HOME", "/.config");
    if (out == nullptr || path.empty() || path.size() + 1 > size)
        return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

// ---- Enumeration ----------------------------------------------------------------------------------------------

HHostFind HostFsFindFirstFileW(const char16_t* pattern, HostFindDataW* data)
{
    return RefuseOn9x() ? nullptr : FindFirstImpl(pattern, data);
}

HHostFind HostFsFindFirstFileA(const char* pattern, HostFindDataA* data)
{
    char16_t wide[HOST_MAX_PATH];
    return AnsiArg(pattern, wide) ? FindFirstImpl(wide, data) : nullptr;
}

bool HostFsFindNextFileW(HHostFind find, HostFindDataW* data)
{
    return !RefuseOn9x() && FindNextImpl(find, data);
}

bool HostFsFindNextFileA(HHostFind find, HostFindDataA* data)
{
    return FindNextImpl(find, data);
}

// Serves W and A searches, and FindFirstImpl when nothing matched. The handle is freed, so it must
// not be used afterwards.
bool HostFsFindClose(HHostFind find)
{
    if (find == nullptr)
        return Fail(HOST_ERROR_INVALID_HANDLE);
    closedir(find->dir);
    delete find;
    return true;
}

// ---- Directories and files ----------------------------------------------------------------------------------

bool HostFsCreateDirectoryW(const char16_t* path)
{
    return !RefuseOn9x() && CreateDirectoryImpl(path);
}

// The restricted mode is given to mkdir itself, so group and others have no access from the first
// moment. An existing folder makes the call fail and keeps its mode.
bool HostFsCreatePrivateDirectoryW(const char16_t* path)
{
    return !RefuseOn9x() && CreateDirectoryImpl(path, 0700);
}

bool HostFsCreateDirectoryA(const char* path)
{
    char16_t wide[HOST_MAX_PATH];
    return AnsiArg(path, wide) && CreateDirectoryImpl(wide);
}

bool HostFsRemoveDirectoryW(const char16_t* path)
{
    return !RefuseOn9x() && RemoveDirectoryImpl(path);
}

bool HostFsRemoveDirectoryA(const char* path)
{
    char16_t wide[HOST_MAX_PATH];
    return AnsiArg(path, wide) && RemoveDirectoryImpl(wide);
}

uint32_t HostFsGetFileAttributesW(const char16_t* path)
{
    return RefuseOn9x() ? HOST_INVALID_FILE_ATTRIBUTES : GetAttributesImpl(path);
}

uint32_t HostFsGetFileAttributesA(const char* path)
{
    char16_t wide[HOST_MAX_PATH];
    return AnsiArg(path, wide) ? GetAttributesImpl(wide) : HOST_INVALID_FILE_ATTRIBUTES;
}

bool HostFsSetFileAttributesW(const char16_t* path, uint32_t attributes)
{
    return !RefuseOn9x() && SetAttributesImpl(path, attributes);
}

bool HostFsSetFileAttributesA(const char* path, uint32_t attributes)
{
    char16_t wide[HOST_MAX_PATH];
    return AnsiArg(path, wide) && SetAttributesImpl(wide, attributes);
}

bool HostFsDeleteFileW(const char16_t* path)
{
    return !RefuseOn9x() && DeleteFileImpl(path);
}

bool HostFsDeleteFileA(const char* path)
{
    char16_t wide[HOST_MAX_PATH];
    return AnsiArg(path, wide) && DeleteFileImpl(wide);
}

bool HostFsMoveFileW(const char16_t* from, const char16_t* to)
{
    return !RefuseOn9x() && MoveFileImpl(from, to);
}

// Both names are converted before anything is moved, so a bad second name leaves the first entry
// where it was.
bool HostFsMoveFileA(const char* from, const char* to)
{
    char16_t oldWide[HOST_MAX_PATH];
    char16_t newWide[HOST_MAX_PATH];
    return AnsiArg(from, oldWide) && AnsiArg(to, newWide) && MoveFileImpl(oldWide, newWide);
}

// ---- Free space -----------------------------------------------------------------------------------------------

bool HostFsHasDiskFreeSpaceEx()
{
    // The failing state counts as present: the function can be found but its calls return an
    // error. Only the absent state gives false.
    return s_diskFreeEx.load() != HOST_KERNEL_FUNCTION_ABSENT;
}

void HostFsSetDiskFreeSpaceExState(HostKernelFunctionState state)
{
    s_diskFreeEx.store(state);
}

bool HostFsGetDiskFreeSpaceExW(const char16_t* folder, uint64_t* freeToCaller, uint64_t* total, uint64_t* totalFree)
{
    return !RefuseOn9x() && DiskFreeExImpl(folder, freeToCaller, total, totalFree);
}

bool HostFsGetDiskFreeSpaceExA(const char* folder, uint64_t* freeToCaller, uint64_t* total, uint64_t* totalFree)
{
    char16_t wide[HOST_MAX_PATH];
    return AnsiArg(folder, wide) && DiskFreeExImpl(wide, freeToCaller, total, totalFree);
}

// Does not look at s_diskFreeEx, so it keeps working while the extended call is switched to absent
// or failing.
bool HostFsGetDiskFreeSpaceW(const char16_t* folder, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                             uint32_t* freeClusters, uint32_t* totalClusters)
{
    return !RefuseOn9x() && DiskFreeImpl(folder, sectorsPerCluster, bytesPerSector, freeClusters, totalClusters);
}

bool HostFsGetDiskFreeSpaceA(const char* folder, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                             uint32_t* freeClusters, uint32_t* totalClusters)
{
    char16_t wide[HOST_MAX_PATH];
    return AnsiArg(folder, wide) && DiskFreeImpl(wide, sectorsPerCluster, bytesPerSector, freeClusters, totalClusters);
}

// ---- Sharing and appending ------------------------------------------------------------------------------------

bool HostFsAllowEveryone(const char16_t* path)
{
    char native[kLinuxPathBytes];
    if (RefuseOn9x() || !ToLinux(path, native))
        return false;
    struct stat st;
    if (stat(native, &st) != 0)
        return FailErrno(native);
    // Bits are only added: 0600 becomes 0664 and 0755 becomes 0775. Owner and group get read and
    // write, others read only. chmod is not narrowed by the umask.
    const mode_t mode = (st.st_mode & 07777) | S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH;
    return chmod(native, mode) == 0 || FailErrno(native);
}

// Opens a report for writing from its start, private to the user. Failures are told through errno,
// and the caller closes the returned stream with fclose.
FILE* HostFsCreateReport(const char* path)
{
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // O_TRUNC is left out on purpose of order: the file is emptied below only after it proved to
    // be a regular file of this user, so anything else keeps its content. O_NONBLOCK stops the
    // open from waiting on a pipe without a reader.
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    // The mode given to open applies only to a file it creates, so fchmod narrows one that already
    // existed. Truncation comes last, after every check has passed.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || fchmod(fd, 0600) != 0 ||
        ftruncate(fd, 0) != 0) {
        const int error = S_ISREG(st.st_mode) ? errno : EACCES;
        close(fd);
        // Restored because close may overwrite errno, which is all the caller has to go by.
        errno = error;
        return nullptr;
    }
    FILE* file = fdopen(fd, "wb");
    // A failed fdopen does not take over the descriptor, so it has to be closed here. On success
    // it belongs to the stream.
    if (file == nullptr)
        close(fd);
    return file;
}

// Appends size bytes and is true only if all were written. Null data is accepted with size 0,
// which still creates the file. The refusals for a link, a foreign or special file, or a mode that
// cannot be narrowed are also explained on standard error.
bool HostFsAppendFile(const char* path, const void* data, size_t size)
{
    if (path == nullptr || (data == nullptr && size != 0))
        return false;
    // Written with plain write(2) calls: this runs on the crash path.
    const auto refuse = [path](const char* why) {
        const char head[] = "Report not written: ";
        (void)!write(2, head, sizeof head - 1);
        (void)!write(2, path, strlen(path));
        (void)!write(2, why, strlen(why));
        return false;
    };
    // O_APPEND makes each write land at the current end of the file, even if another process adds
    // to it in between. With O_NOFOLLOW a link as the last component fails with ELOOP.
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        if (errno == ELOOP)
            return refuse(" is a symbolic link\n");
        // A pipe without a reader.
        return errno == ENXIO ? refuse(" is not a regular file of this user\n") : false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return refuse(" is not a regular file of this user\n");
    }
    // Done before any data is written, so the new text is not exposed through old permissions.
    // Only the owner's bits stay: 0644 becomes 0600.
    if ((st.st_mode & 077) != 0 && fchmod(fd, st.st_mode & 0700) != 0) {
        close(fd);
        return refuse(" cannot be made private to this user\n");
    }
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        // An interrupted write has transferred nothing and is simply repeated. Other failures end
        // the loop with left above 0, so the result is false although earlier parts may already be
        // in the file.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // write may take fewer bytes than asked. With 100 bytes left and 60 written, the next
        // round starts 60 bytes further on with 40 left.
        p += n;
        left -= static_cast<size_t>(n);
    }
    close(fd);
    return left == 0;
}
