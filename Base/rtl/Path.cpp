// Path: splits the input into the OS layer's parts and joins the parts that
// the result keeps. Joining goes through a scratch buffer, so the output may
// be the buffer of an input.
#include "Base/rtl/Path.h"

#include "Base/platform/OsPath.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Str.h"

#include <string>

namespace {

constexpr uint32_t kBuildNumber = 36202;

// The parts of a path, each as PathSplit fills it.
struct PathParts {
    char16_t drive[PATH_PART_CHARS];
    char16_t directory[PATH_PART_CHARS];
    char16_t name[PATH_PART_CHARS];
    char16_t extension[PATH_PART_CHARS];

    explicit PathParts(const char16_t* path) { PathSplit(path, drive, directory, name, extension); }
};

// Joins the parts into a scratch buffer of n characters, then copies the
// result to out, so out may overlap any of the inputs.
void JoinInto(char16_t* out, uint32_t n, const char16_t* drive, const char16_t* directory,
              const char16_t* name, const char16_t* extension)
{
    std::u16string scratch(n, u'\0');
    PathJoinParts(scratch.data(), n, drive, directory, name, extension);
    StrCopyW(out, scratch.data(), n);
}

} // namespace

void PathGetExeDir(char16_t* out, uint32_t n)
{
    ED_ASSERT(out != nullptr);
    ED_ASSERT(n > 0);
    char16_t exe[PATH_MAX_CHARS];
    if (!PathGetExePath(exe, PATH_MAX_CHARS)) {
        out[0] = 0;
        return;
    }
    PathGetDirectory(out, exe, n);
}

void PathMake(char16_t* out, const char16_t* directory, const char16_t* name, uint32_t n)
{
    ED_ASSERT(out != nullptr);
    ED_ASSERT(directory != nullptr && name != nullptr);
    ED_ASSERT(n > 0);
    JoinInto(out, n, nullptr, directory, name, nullptr);
}

void PathGetDirectory(char16_t* out, const char16_t* path, uint32_t n)
{
    ED_ASSERT(out != nullptr);
    ED_ASSERT(path != nullptr);
    ED_ASSERT(n > 0);
    const PathParts parts(path);
    JoinInto(out, n, parts.drive, parts.directory, nullptr, nullptr);
}

void PathRemoveExtension(char16_t* out, const char16_t* path, uint32_t n)
{
    ED_ASSERT(out != nullptr);
    ED_ASSERT(path != nullptr);
    ED_ASSERT(n > 0);
    const PathParts parts(path);
    JoinInto(out, n, parts.drive, parts.directory, parts.name, nullptr);
}

void PathSetExtension(char16_t* out, const char16_t* path, const char16_t* extension, uint32_t n)
{
    ED_ASSERT(out != nullptr);
    ED_ASSERT(path != nullptr && extension != nullptr);
    ED_ASSERT(out != extension);
    ED_ASSERT(n > 0);
    const PathParts parts(path);
    JoinInto(out, n, parts.drive, parts.directory, parts.name, extension);
}

void PathDefaultExtension(char16_t* out, const char16_t* path, const char16_t* extension, uint32_t n)
{
    ED_ASSERT(out != nullptr);
    ED_ASSERT(path != nullptr && extension != nullptr);
    ED_ASSERT(out != extension);
    ED_ASSERT(n > 0);
    const PathParts parts(path);
    JoinInto(out, n, parts.drive, parts.directory, parts.name, parts.extension[0] != 0 ? parts.extension : extension);
}

const char16_t* PathGetProductFolder()
{
    return u"Kv";
}

const char16_t* PathGetProductName()
{
    return u"Kavrenth";
}

uint32_t PathGetBuildNumber()
{
    return kBuildNumber;
}
