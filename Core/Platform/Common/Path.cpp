// Path text operations (see Path.h).
#include "Core/Platform/Common/Path.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Host/HostFs.h"

#include <cstdint>

namespace {

constexpr char16_t kSeparator = u'/';
// Room for any path the Host hands back.
constexpr size_t kPathWork = 4096;

bool IsSlash(char16_t c)
{
    return c == u'/' || c == u'\\';
}

bool IsLetter(char16_t c)
{
    // ASCII letters only, so the answer does not depend on a locale.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The length of the drive at the start of path: a letter and ":", or a
// network root ("\\server\share"), else 0.
size_t DriveLength(const char16_t* path)
{
    // The second character is read only when the first is a separator, so an empty path is not
    // read past its terminator.
    if (IsSlash(path[0]) && IsSlash(path[1])) {
        size_t i = 2;
        while (path[i] != 0 && !IsSlash(path[i]))
            ++i;   // the server
        // With no share the whole text is the root: "\\server" gives 8.
        if (path[i] != 0) {
            ++i;
            while (path[i] != 0 && !IsSlash(path[i]))
                ++i;   // the share
        }
        // The separator after the share is not counted and so falls to the folder:
        // "\\server\share\dir" gives 14.
        return i;
    }
    if (IsLetter(path[0]) && path[1] == u':')
        return 2;
    return 0;
}

// Copies count characters of text into a part buffer (cut to its size).
void CopyPart(char16_t* part, const char16_t* text, size_t count)
{
    if (part == nullptr)
        return;
    // Keeps room for the terminator, so a part holds at most 255 characters.
    if (count > PATH_PART_CHARS - 1)
        count = PATH_PART_CHARS - 1;
    for (size_t i = 0; i < count; ++i)
        part[i] = text[i];
    part[count] = 0;
}

// Appends text to a bounded output, writing separators as "/".
class PathWriter {
public:
    // One character is held back for the terminator. With outChars 0 the limit is 0 and out is not
    // touched.
    PathWriter(char16_t* out, size_t outChars) : m_out(out), m_limit(outChars > 0 ? outChars - 1 : 0)
    {
        if (outChars > 0)
            out[0] = 0;
    }
    void Put(char16_t c)
    {
        // Characters past the limit are dropped without a sign to the caller. The terminator moves
        // along with each character written, so the output is a complete string at any moment.
        if (m_length < m_limit) {
            m_out[m_length++] = IsSlash(c) ? kSeparator : c;
            m_out[m_length] = 0;
        }
    }
    void Put(const char16_t* text)
    {
        for (; *text != 0; ++text)
            Put(*text);
    }
    bool EndsWithSlash() const { return m_length > 0 && m_out[m_length - 1] == kSeparator; }
    bool IsEmpty() const { return m_length == 0; }

private:
    char16_t* m_out;
    size_t m_limit;
    size_t m_length = 0;
};

bool IsEmptyText(const char16_t* text)
{
    return text == nullptr || text[0] == 0;
}

// Splits src and makes dst of the parts that keep is true for (in the order
// drive, folder, name, extension); src may be dst.
void Remake(char16_t* dst, const char16_t* src, size_t dstChars, bool drive, bool dir, bool name, bool ext)
{
    CORE_ASSERT(dst);
    CORE_ASSERT(src);
    CORE_ASSERT(dstChars);
    char16_t parts[4][PATH_PART_CHARS];
    // The source is fully copied into the parts before dst is written, which is what lets src and
    // dst be the same buffer. A folder over 255 characters is cut here, however large dst is.
    CorePathSplit(src, parts[0], parts[1], parts[2], parts[3]);
    CorePathMake(dst, dstChars, drive ? parts[0] : nullptr, dir ? parts[1] : nullptr, name ? parts[2] : nullptr,
                 ext ? parts[3] : nullptr);
}

} // namespace

void CorePathSplit(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* fname, char16_t* ext)
{
    CORE_ASSERT(path);
    // The parts are written while path is still being scanned, so a part that shared its buffer
    // would overwrite text not yet read.
    CORE_ASSERT(path != drive);
    CORE_ASSERT(path != dir);
    CORE_ASSERT(path != fname);
    CORE_ASSERT(path != ext);
    const size_t driveLength = DriveLength(path);
    CopyPart(drive, path, driveLength);

    const char16_t* rest = path + driveLength;
    const char16_t* nameStart = rest;
    const char16_t* end = rest;
    // Leaves nameStart after the last separator and end on the terminator. "C:/a/b.txt" gives the
    // folder "/a/", the name "b" and the extension ".txt".
    for (; *end != 0; ++end) {
        if (IsSlash(*end))
            nameStart = end + 1;
    }
    CopyPart(dir, rest, size_t(nameStart - rest));

    // Starting at end means a name without a dot is all name and has an empty extension. The last
    // dot wins: "a.tar.gz" splits into "a.tar" and ".gz", while ".profile" is all extension.
    const char16_t* dot = end;
    for (const char16_t* p = nameStart; p < end; ++p) {
        if (*p == u'.')
            dot = p;
    }
    CopyPart(fname, nameStart, size_t(dot - nameStart));
    CopyPart(ext, dot, size_t(end - dot));
}

void CorePathMake(char16_t* out, size_t outChars, const char16_t* drive, const char16_t* dir, const char16_t* fname,
                  const char16_t* ext)
{
    CORE_ASSERT(out);
    // This empties out at once, so no part may be out itself; CorePathJoin makes its copies for
    // that reason.
    PathWriter writer(out, outChars);
    if (!IsEmptyText(drive)) {
        const size_t length = StrLenW(drive);
        // The drive is joined as it stands: "C:" with the folder "/a" gives "C:/a/", and "C:" with
        // just the name "x" gives "C:x".
        CORE_ASSERT_MSG(!IsSlash(drive[length - 1]), "!IsSlash(path[-1])");
        writer.Put(drive);
    }
    if (!IsEmptyText(dir)) {
        writer.Put(dir);
        if (!writer.EndsWithSlash())
            writer.Put(kSeparator);
    }
    if (!IsEmptyText(fname)) {
        // Leading separators are dropped only after a written one, so "a/" and "/x" give "a/x".
        // With nothing in front, or a bare drive, the name keeps them: "C:" and "/x" give "C:/x".
        if (!writer.IsEmpty() && writer.EndsWithSlash()) {
            while (IsSlash(*fname))
                ++fname;
        }
        writer.Put(fname);
    }
    if (!IsEmptyText(ext)) {
        if (ext[0] != u'.')
            writer.Put(u'.');
        writer.Put(ext);
    }
}

void CorePathJoin(char16_t* dst, const char16_t* dir, const char16_t* name, size_t dstChars)
{
    CORE_ASSERT(dst);
    CORE_ASSERT(dstChars);
    // An input that is also the output is copied first.
    char16_t dirCopy[kPathWork];
    char16_t nameCopy[kPathWork];
    // Each input has its own copy, so dir and name may both be dst.
    if (dir == dst) {
        StrCopyW(dirCopy, dir, kPathWork);
        dir = dirCopy;
    }
    if (name == dst) {
        StrCopyW(nameCopy, name, kPathWork);
        name = nameCopy;
    }
    CorePathMake(dst, dstChars, nullptr, dir, name, nullptr);
}

void CorePathGetFolder(char16_t* dst, const char16_t* src, size_t dstChars)
{
    // The last separator stays: "C:/a/b.txt" gives "C:/a/", and a bare "b.txt" gives an empty
    // text.
    Remake(dst, src, dstChars, true, true, false, false);
}

void CorePathRemoveExtension(char16_t* dst, const char16_t* src, size_t dstChars)
{
    Remake(dst, src, dstChars, true, true, true, false);
}

void CorePathGetFileName(char16_t* dst, const char16_t* src, size_t dstChars)
{
    Remake(dst, src, dstChars, false, false, true, true);
}

const char16_t* CorePathFindFileName(const char16_t* path, const char16_t** end)
{
    CORE_ASSERT(path);
    const char16_t* start = path;
    // Without this skip, the bare root "\\server\share" would give "share" as its file name; with
    // it the name is empty.
    if (IsSlash(path[0]) && IsSlash(path[1]))
        start = path + DriveLength(path);
    const char16_t* name = start;
    const char16_t* p = start;
    for (; *p != 0; ++p) {
        // A ":" ends a folder here wherever it stands, unlike in CorePathSplit: for "ab:c" this
        // finds "c", while the split keeps "ab:c" as the name.
        if (IsSlash(*p) || *p == u':')
            name = p + 1;
    }
    if (end != nullptr)
        *end = p;
    return name;
}

const char16_t* CorePathFindExtension(const char16_t* path)
{
    const char16_t* end = nullptr;
    const char16_t* name = CorePathFindFileName(path, &end);
    // The result is never null. The search covers the name alone, so the dot in "a.b/c" is ignored
    // and the end of the text is returned.
    const char16_t* dot = end;
    for (const char16_t* p = name; p < end; ++p) {
        if (*p == u'.')
            dot = p;
    }
    return dot;
}

void CorePathGetModulePath(size_t outChars, char16_t* out)
{
    CORE_ASSERT(out);
    CORE_ASSERT(outChars);
    const uint32_t n = outChars > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(outChars);
    const uint32_t length = HostFsGetModuleFileNameW(nullptr, out, n);
    // A length of n or more leaves no room for the terminator, so the caller gets an empty path
    // rather than a cut one.
    if (length == 0 || length >= n)
        out[0] = 0;
}

bool CorePathGetFull(const char16_t* path, size_t outChars, char16_t* out)
{
    CORE_ASSERT(path);
    CORE_ASSERT(out);
    CORE_ASSERT(outChars);
    char16_t copy[kPathWork];
    if (path == out) {
        StrCopyW(copy, path, kPathWork);
        path = copy;
    }
    const uint32_t n = outChars > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(outChars);
    // An empty path is not passed to the Host; it counts as length 0 and fails below.
    const uint32_t length = path[0] != 0 ? HostFsGetFullPathNameW(path, n, out) : 0;
    if (length == 0 || length >= n) {
        out[0] = 0;
        return false;
    }
    return true;
}
