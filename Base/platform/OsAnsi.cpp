// The OS layer's wrappers over the Host's file and window services, each
// choosing the wide call or, in narrow mode, its narrow twin (see OsAnsi.h).
#include "Base/platform/OsAnsi.h"

#include "Base/platform/OsStr.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Host/HostText.h"

#include <atomic>

namespace {

// Forwards file, window and disk queries to the Host, using the wide call normally and its narrow
// twin when s_narrow is set. In narrow mode arguments pass through AnsiPath, or a NarrowResult for
// window text, and results come back in narrow form and are converted to UTF-16 for the caller.
// The flag is set during static initialisation by s_ansiInit and can be refreshed with OsAnsiInit.
// Until then it is false, so a wrapper called from an earlier static constructor takes the wide
// path. OsFormatSystemError is the exception and uses the narrow call in both modes.
std::atomic<bool> s_narrow{false};

struct AnsiInit {
    AnsiInit() { OsAnsiInit(); }
} s_ansiInit;

bool Narrow()
{
    return s_narrow.load(std::memory_order_relaxed);
}

// A wide argument in the ANSI code page, cut at OS_ANSI_PATH_BYTES - 1 bytes.
struct AnsiPath {
    // Held inside the object, so the converted text lives exactly as long as the local AnsiPath,
    // which must outlast the Host call.
    char text[OS_ANSI_PATH_BYTES];
    explicit AnsiPath(const char16_t* path)
    {
        if (path == nullptr)
            text[0] = 0;
        else
            OsStrToAnsi(text, path, OS_ANSI_PATH_BYTES);
    }
    // The text for the call (null stays null).
    static const char* Of(const AnsiPath& converted, const char16_t* path)
    {
        // The converted text is empty for a null path, so the original pointer is tested to keep
        // null and empty distinct for the Host.
        return path == nullptr ? nullptr : converted.text;
    }
};

// Room for a narrow result of n bytes: on the stack up to 1 KiB, else from the heap.
class NarrowResult {
public:
    // A request for 1024 bytes still uses local_, 1025 go to the heap. For n = 0 the local array
    // is used, so writing the terminator stays in bounds.
    explicit NarrowResult(uint32_t n) : data_(n <= sizeof local_ ? local_ : static_cast<char*>(MEM_ALLOC(n, 0)))
    {
        data_[0] = 0;
    }
    ~NarrowResult()
    {
        if (data_ != local_)
            MemFree(data_);
    }
    // data_ may point into this object's own local_ or at a heap block it owns; a copy would refer
    // to the wrong buffer or free the block twice.
    NarrowResult(const NarrowResult&) = delete;
    NarrowResult& operator=(const NarrowResult&) = delete;

    char* Data() { return data_; }

private:
    char local_[1024];
    char* data_;
};

// A narrow call's result r for a buffer of n: on success (0 < r < n) the
// text is converted into the caller's n characters and its length returned;
// otherwise r is returned as it is (0, or the size needed).
uint32_t FromNarrowResult(uint32_t r, const char* narrow, char16_t* buffer, uint32_t n)
{
    // With n = 260, r = 20 is converted, while r = 300 is handed back as the size needed and the
    // caller's buffer isn't touched. Sizes here count narrow bytes, not characters.
    if (r == 0 || r >= n)
        return r;
    return uint32_t(OsStrFromAnsi(buffer, narrow, int32_t(n)));
}

} // namespace

void OsAnsiInit()
{
    s_narrow.store(HostIsWin9x(), std::memory_order_relaxed);
}

bool OsAnsiIsNarrow()
{
    return Narrow();
}

uint32_t OsGetModuleFileName(const void* module, char16_t* buffer, uint32_t n)
{
    if (!Narrow())
        return HostFsGetModuleFileNameW(module, buffer, n);
    NarrowResult narrow(n);
    const uint32_t r = HostFsGetModuleFileNameA(module, narrow.Data(), n);
    if (r == 0)
        return 0;
    // Converted before the cut is checked, so the caller gets the shortened text as well. In a
    // multibyte code page 260 bytes may give only 200 characters, so the converted length alone
    // wouldn't show the cut.
    const int32_t length = OsStrFromAnsi(buffer, narrow.Data(), int32_t(n));
    return r >= n ? n : uint32_t(length);   // a cut result keeps its size n
}

uint32_t OsGetFullPathName(const char16_t* name, uint32_t n, char16_t* buffer)
{
    if (!Narrow())
        return HostFsGetFullPathNameW(name, n, buffer);
    const AnsiPath path(name);
    NarrowResult narrow(n);
    const uint32_t r = HostFsGetFullPathNameA(AnsiPath::Of(path, name), n, narrow.Data());
    return FromNarrowResult(r, narrow.Data(), buffer, n);
}

uint32_t OsGetTempPath(uint32_t n, char16_t* buffer)
{
    if (!Narrow())
        return HostFsGetTempPathW(n, buffer);
    NarrowResult narrow(n);
    return FromNarrowResult(HostFsGetTempPathA(n, narrow.Data()), narrow.Data(), buffer, n);
}

uint32_t OsGetPersonalFolder(uint32_t n, char16_t* buffer)
{
    ED_ASSERT(buffer != nullptr);
    // The Host calls below take no buffer size, so room for a full path has to be required here.
    ED_ASSERT(n >= HOST_MAX_PATH);
    bool found;
    if (!Narrow()) {
        found = HostFsGetFolderPathW(HOST_CSIDL_PERSONAL, true, buffer);
    } else {
        char narrow[HOST_MAX_PATH];
        found = HostFsGetFolderPathA(HOST_CSIDL_PERSONAL, true, narrow);
        if (found)
            OsStrFromAnsi(buffer, narrow, int32_t(n));
    }
    if (!found) {
        buffer[0] = 0;
        return 0;
    }
    return StrLenW(buffer);
}

uint32_t OsGetCurrentDirectory(uint32_t n, char16_t* buffer)
{
    if (!Narrow())
        return HostFsGetCurrentDirectoryW(n, buffer);
    NarrowResult narrow(n);
    return FromNarrowResult(HostFsGetCurrentDirectoryA(n, narrow.Data()), narrow.Data(), buffer, n);
}

bool OsSetCurrentDirectory(const char16_t* path)
{
    ED_ASSERT(path != nullptr);
    if (!Narrow())
        return HostFsSetCurrentDirectoryW(path);
    const AnsiPath narrow(path);
    return HostFsSetCurrentDirectoryA(narrow.text);
}

HHostFind OsFindFirstFile(const char16_t* pattern, HostFindDataW* data)
{
    ED_ASSERT(data != nullptr);
    if (!Narrow())
        return HostFsFindFirstFileW(pattern, data);
    const AnsiPath narrow(pattern);
    HostFindDataA found;
    const HHostFind find = HostFsFindFirstFileA(AnsiPath::Of(narrow, pattern), &found);
    // A null handle means the search failed; found is then not read and data stays as it was.
    if (find != nullptr)
        OsFindDataToWide(data, &found);
    return find;
}

bool OsFindNextFile(HHostFind find, HostFindDataW* data)
{
    ED_ASSERT(data != nullptr);
    if (!Narrow())
        return HostFsFindNextFileW(find, data);
    HostFindDataA found;
    if (!HostFsFindNextFileA(find, &found))
        return false;
    OsFindDataToWide(data, &found);
    return true;
}

void OsFindDataToWide(HostFindDataW* wide, const HostFindDataA* narrow)
{
    ED_ASSERT(wide != nullptr && narrow != nullptr);
    wide->attributes = narrow->attributes;
    wide->creationTime = narrow->creationTime;
    wide->lastAccessTime = narrow->lastAccessTime;
    wide->lastWriteTime = narrow->lastWriteTime;
    wide->sizeHigh = narrow->sizeHigh;
    wide->sizeLow = narrow->sizeLow;
    wide->reserved0 = narrow->reserved0;
    wide->reserved1 = narrow->reserved1;
    // The narrow names need not be terminated within their fields.
    char name[sizeof narrow->name + 1];
    // All bytes of the field are copied and a terminator added in the extra one, so a name filling
    // the whole field is not read past its end.
    MemCopy(name, narrow->name, sizeof narrow->name);
    name[sizeof narrow->name] = 0;
    OsStrFromAnsi(wide->name, name, int32_t(HOST_MAX_PATH));
    char alternate[sizeof narrow->alternateName + 1];
    MemCopy(alternate, narrow->alternateName, sizeof narrow->alternateName);
    alternate[sizeof narrow->alternateName] = 0;
    OsStrFromAnsi(wide->alternateName, alternate, 14);
}

bool OsCreateDirectory(const char16_t* path)
{
    if (!Narrow())
        return HostFsCreateDirectoryW(path);
    const AnsiPath narrow(path);
    return HostFsCreateDirectoryA(AnsiPath::Of(narrow, path));
}

bool OsRemoveDirectory(const char16_t* path)
{
    if (!Narrow())
        return HostFsRemoveDirectoryW(path);
    const AnsiPath narrow(path);
    return HostFsRemoveDirectoryA(AnsiPath::Of(narrow, path));
}

uint32_t OsGetFileAttributes(const char16_t* path)
{
    if (!Narrow())
        return HostFsGetFileAttributesW(path);
    const AnsiPath narrow(path);
    return HostFsGetFileAttributesA(AnsiPath::Of(narrow, path));
}

bool OsSetFileAttributes(const char16_t* path, uint32_t attributes)
{
    if (!Narrow())
        return HostFsSetFileAttributesW(path, attributes);
    const AnsiPath narrow(path);
    return HostFsSetFileAttributesA(AnsiPath::Of(narrow, path), attributes);
}

bool OsDeleteFile(const char16_t* name)
{
    if (!Narrow())
        return HostFsDeleteFileW(name);
    const AnsiPath narrow(name);
    return HostFsDeleteFileA(AnsiPath::Of(narrow, name));
}

bool OsMoveFile(const char16_t* oldName, const char16_t* newName)
{
    if (!Narrow())
        return HostFsMoveFileW(oldName, newName);
    // Each name needs its own converted buffer, since both pointers must stay valid during the
    // single call.
    const AnsiPath from(oldName);
    const AnsiPath to(newName);
    return HostFsMoveFileA(AnsiPath::Of(from, oldName), AnsiPath::Of(to, newName));
}

void OsGetWindowText(HHostWnd window, char16_t* buffer, int32_t n)
{
    ED_ASSERT(n > 0);
    if (!Narrow()) {
        HostGetWindowTextW(window, buffer, n);
        return;
    }
    // Three bytes per character hold any code page's form of n characters;
    // a buffer that large could not be allocated anyway, so the size is only
    // kept within what the narrow call takes.
    const int32_t bytes = n <= INT32_MAX / 3 ? 3 * n : INT32_MAX;
    NarrowResult narrow {uint32_t(bytes)};
    // The narrow buffer starts empty and the call empties it on failure, so
    // converting it always gives the caller empty text when the call fails.
    HostGetWindowTextA(window, narrow.Data(), bytes);
    OsStrFromAnsi(buffer, narrow.Data(), n);
}

bool OsSetWindowText(HHostWnd window, const char16_t* text)
{
    if (!Narrow())
        return HostSetWindowTextW(window, text);
    if (text == nullptr)
        return HostSetWindowTextA(window, nullptr);
    // Six bytes per character, terminator included: a 10-character title reserves 66 bytes, and
    // one of 170 characters (1026 bytes) is the first to use the heap.
    const uint32_t bytes = 3 * uint32_t(sizeof(char16_t)) * (StrLenW(text) + 1);
    NarrowResult narrow(bytes);
    OsStrToAnsi(narrow.Data(), text, int32_t(bytes));
    return HostSetWindowTextA(window, narrow.Data());
}

uint32_t OsFormatSystemError(uint32_t error, uint32_t n, char16_t* buffer)
{
    ED_ASSERT(buffer != nullptr);
    ED_ASSERT(n > 0);
    NarrowResult narrow(n);
    if (HostFormatMessageA(error, narrow.Data(), n) == 0) {
        buffer[0] = 0;
        return 0;
    }
    // Turns a multi-line message into one line without changing its length: "Not found." followed
    // by CR and LF ends in two spaces and counts 12 characters.
    for (char* p = narrow.Data(); *p != 0; ++p) {
        if (*p == '\r' || *p == '\n')
            *p = ' ';
    }
    return uint32_t(OsStrFromAnsi(buffer, narrow.Data(), int32_t(n)));
}

uint64_t OsGetDiskFreeBytes(const char16_t* folder)
{
    ED_ASSERT(folder != nullptr);
    char16_t path[HOST_MAX_PATH];
    StrCopyW(path, folder, HOST_MAX_PATH);
    const uint32_t length = StrLenW(path);
    // An empty folder is tested first, as path[length - 1] would lie outside the array. "C:"
    // becomes "C:\", "C:/" stays as it is, and an empty folder becomes "\".
    if (length == 0 || (path[length - 1] != u'\\' && path[length - 1] != u'/'))
        StrCatW(path, u"\\", HOST_MAX_PATH);
    uint64_t bytes = 0;
    // The older query runs only when the newer one is absent or fails. Both failing gives 0, which
    // the caller can't tell from a full disk.
    if (OsGetDiskFreeBytesEx(path, &bytes) || OsGetDiskFreeBytesLegacy(path, &bytes))
        return bytes;
    return 0;
}

bool OsGetDiskFreeBytesEx(const char16_t* folder, uint64_t* bytes)
{
    ED_ASSERT(bytes != nullptr);
    *bytes = 0;
    if (!HostFsHasDiskFreeSpaceEx())
        return false;
    // The two free counts can differ, for example under a disk quota; the smaller is reported, so
    // 5 GiB allowed with 2 GiB left on the disk gives 2 GiB.
    uint64_t freeToCaller = 0, total = 0, totalFree = 0;
    bool ok;
    if (!Narrow()) {
        ok = HostFsGetDiskFreeSpaceExW(folder, &freeToCaller, &total, &totalFree);
    } else {
        const AnsiPath narrow(folder);
        ok = HostFsGetDiskFreeSpaceExA(AnsiPath::Of(narrow, folder), &freeToCaller, &total, &totalFree);
    }
    if (!ok)
        return false;
    *bytes = freeToCaller < totalFree ? freeToCaller : totalFree;
    return true;
}

bool OsGetDiskFreeBytesLegacy(const char16_t* folder, uint64_t* bytes)
{
    ED_ASSERT(bytes != nullptr);
    *bytes = 0;
    // The product of these 32-bit values can exceed 32 bits, so the first is widened before
    // multiplying: 64 sectors of 512 bytes times 200,000 clusters is 6,553,600,000 bytes.
    uint32_t sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    bool ok;
    if (!Narrow()) {
        ok = HostFsGetDiskFreeSpaceW(folder, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters);
    } else {
        const AnsiPath narrow(folder);
        ok = HostFsGetDiskFreeSpaceA(AnsiPath::Of(narrow, folder), &sectorsPerCluster, &bytesPerSector,
                                     &freeClusters, &totalClusters);
    }
    if (!ok)
        return false;
    *bytes = uint64_t(sectorsPerCluster) * bytesPerSector * freeClusters;
    return true;
}
