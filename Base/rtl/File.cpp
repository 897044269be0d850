// File: one reference-counted object behind every "HFile" and "HArchive"
// handle. It records which executive object it stands for (an archive, a
// stream of an archive or a disk file), the open flags and the stream's open
// token, and counts the loads not yet unloaded. Every request is checked here
// and passed to the executive's file objects, which serialise themselves.
#include "Base/rtl/File.h"
#include "Base/rtl/FileIdCheck.h"

#include "Base/platform/ExeFile.h"
#include "Base/platform/OsPath.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"

#include <atomic>

namespace {

// Test hook: files opened while it is set report unavailable for their first
// this many polls of FileIsAvailable.
std::atomic<uint32_t> g_testUnavailablePolls {0};

constexpr uint32_t kFileKey = HandleKey("file");
constexpr uint32_t kFirstNameChar = 256;
constexpr uint32_t kIdsPerChar = 65280;
constexpr uint32_t kStreamMark = 0x100;
// The largest id that two characters can hold.
constexpr uint32_t kLargestNamedId = kIdsPerChar * kIdsPerChar;
constexpr uint32_t kMaxStream = 255;
constexpr uint32_t kAccessFlags = FILE_OPEN_READ | FILE_OPEN_WRITE;

enum class FileKind { ArchiveFile, Archive, Disk };

class CFile : public CRefCounted {
public:
    // An archive (handle "HArchive"): holds the caller's reference to it.
    CFile(ExeFileArchive* archive, uint32_t flags, const char16_t* path)
        : m_kind(FileKind::Archive), m_archive(archive), m_flags(flags), m_path(StrDupW(path))
    {
    }
    // A stream of an archive: holds a reference to the archive of its own
    // and, once set, the stream's token.
    CFile(ExeFileArchive* archive, uint32_t id, uint8_t stream, uint32_t flags, uint32_t token)
        : m_kind(FileKind::ArchiveFile), m_archive(archive), m_id(id), m_stream(stream), m_flags(flags),
          m_token(token)
    {
    }
    // A disk file: holds the caller's reference to it.
    CFile(ExeFilePlain* plain, uint32_t flags) : m_kind(FileKind::Disk), m_plain(plain), m_flags(flags) {}
    ~CFile() override;

    FileKind Kind() const { return m_kind; }
    ExeFileArchive* Archive() const { return m_archive; }
    ExeFilePlain* Plain() const { return m_plain; }
    uint32_t Id() const { return m_id; }
    uint8_t Stream() const { return m_stream; }
    uint32_t Flags() const { return m_flags; }
    uint32_t* Token() { return &m_token; }
    const char16_t* Path() const { return m_path; }
    // Counts one poll down while the test hook's polls last.
    bool TestHoldsBack()
    {
        if (m_testPolls == 0)
            return false;
        --m_testPolls;
        return true;
    }
    void LoadAdded() { ++m_loads; }
    void LoadRemoved()
    {
        ED_ASSERT(m_loads > 0);
        --m_loads;
    }

private:
    const FileKind m_kind;
    ExeFileArchive* m_archive = nullptr;
    ExeFilePlain* m_plain = nullptr;
    uint32_t m_id = 0;
    uint8_t m_stream = 0;
    uint32_t m_flags = 0;
    uint32_t m_token = 0;
    char16_t* m_path = nullptr;   // archives: the full path, to take further references by
    std::atomic<uint32_t> m_loads {0};
    uint32_t m_testPolls = g_testUnavailablePolls.load();
};

// The default archive of the id-based calls, set during start-up.
std::atomic<CFile*> g_defaultArchive {nullptr};

CFile::~CFile()
{
    ED_ASSERT(m_loads == 0);
    switch (m_kind) {
    case FileKind::Archive:
        if (g_defaultArchive.load() == this) {
            ED_ASSERT(PropGetContext() == nullptr);
            g_defaultArchive.store(nullptr);
        }
        ExeFileCloseArchive(m_archive);
        MemFree(m_path);
        break;
    case FileKind::ArchiveFile:
        ExeFileCloseStream(m_archive, m_id, m_stream, &m_token);
        ExeFileCloseArchive(m_archive);
        break;
    case FileKind::Disk:
        ExeFileClose(m_plain);
        break;
    }
}

void SetError(uint32_t* error, uint32_t code)
{
    if (error != nullptr)
        *error = code;
}

// The file object of a live "HFile" handle (not null).
CFile* GetFile(HFile file)
{
    CFile* object = HandleGetAs<CFile>(file, kFileKey);
    ED_ASSERT(object != nullptr);
    ED_ASSERT(object->Kind() != FileKind::Archive);
    return object;
}

// The archive object of an "HArchive" handle, or of the default archive for null.
CFile* GetArchive(HArchive archive)
{
    if (archive == nullptr) {
        CFile* fallback = g_defaultArchive.load();
        ED_ASSERT(fallback != nullptr);
        return fallback;
    }
    CFile* object = HandleGetAs<CFile>(archive, kFileKey);
    ED_ASSERT(object->Kind() == FileKind::Archive);
    return object;
}

CFile* GetDefaultArchive()
{
    CFile* archive = g_defaultArchive.load();
    ED_ASSERT(archive != nullptr);
    return archive;
}

// The full form of an ordinary path into PATH_MAX_CHARS characters.
bool MakeFullPath(char16_t* full, const char16_t* path)
{
    return PathGetFull(full, path, PATH_MAX_CHARS);
}

HFile OpenInArchive(CFile* archive, uint32_t id, uint32_t stream, uint32_t flags, uint32_t* error)
{
    ED_ASSERT(id != 0);
    ED_ASSERT(stream <= kMaxStream);
    // Only what the archive itself was opened for.
    ED_ASSERT((flags & kAccessFlags & ~archive->Flags()) == 0);
    uint32_t streamFlags = 0;
    if (flags & FILE_OPEN_READ)
        streamFlags |= EXE_FILE_STREAM_LOAD;
    if (flags & FILE_OPEN_WRITE)
        streamFlags |= EXE_FILE_STREAM_WRITE;
    uint32_t token = 0;
    if (ExeFileOpenStream(archive->Archive(), id, uint8_t(stream), streamFlags, &token) == 0) {
        SetError(error, FILE_ERROR_NOT_FOUND);
        return nullptr;
    }
    // The file keeps its archive open by a reference of its own: a file
    // opened only for writing holds no token until its first write. The
    // archive's object is in the open-file table while its handle lives, so
    // opening its path again shares it.
    ExeFileArchive* held = ExeFileOpenArchive(archive->Path(), 0, nullptr, nullptr);
    ED_ASSERT(held == archive->Archive());
    SetError(error, FILE_ERROR_NONE);
    return HandleCreate(new CFile(held, id, uint8_t(stream), flags, token), u"HFile", kFileKey, nullptr, nullptr);
}

} // namespace

// ---- Names and ids ---------------------------------------------------------------------------------

void FileIdEncode(uint32_t id, uint32_t stream, char16_t* out)
{
    ED_ASSERT(id != 0);
    ED_ASSERT(id <= kLargestNamedId);
    ED_ASSERT(stream <= kMaxStream);
    ED_ASSERT(out != nullptr);
    out[0] = char16_t((id - 1) % kIdsPerChar + kFirstNameChar);
    out[1] = char16_t((id - 1) / kIdsPerChar + kFirstNameChar);
    if (stream == 0) {
        out[2] = 0;
    } else {
        out[2] = char16_t(kStreamMark | stream);
        out[3] = 0;
    }
}

void FileIdName(uint32_t id, char16_t* out)
{
    FileIdEncode(id, 0, out);
}

bool FileIdIsNameable(uint32_t id)
{
    return id != 0 && id <= kLargestNamedId;
}

void FileIdStreamName(uint32_t id, uint32_t stream, char16_t* out)
{
    FileIdEncode(id, stream, out);
}

uint32_t FileIdDecode(const char16_t* name, uint32_t* stream)
{
    ED_ASSERT(name != nullptr);
    if (name[0] < kFirstNameChar || name[1] < kFirstNameChar)
        return 0;
    uint32_t streamNumber = 0;
    if (name[2] != 0) {
        if (name[2] < kFirstNameChar || name[3] != 0)
            return 0;
        streamNumber = name[2] & 0xFF;
    }
    if (stream != nullptr)
        *stream = streamNumber;
    return (uint32_t(name[1]) - kFirstNameChar) * kIdsPerChar + (uint32_t(name[0]) - kFirstNameChar) + 1;
}

uint32_t FileNameToId(const char16_t* name)
{
    return FileIdDecode(name, nullptr);
}

// ---- Existence and archive queries -----------------------------------------------------------------

bool FileExists(const char16_t* name, uint32_t* error)
{
    ED_ASSERT(name != nullptr);
    uint32_t stream = 0;
    if (const uint32_t id = FileIdDecode(name, &stream)) {
        const bool exists = ExeFileStreamExists(GetDefaultArchive()->Archive(), id, uint8_t(stream));
        SetError(error, exists ? FILE_ERROR_NONE : FILE_ERROR_NOT_FOUND);
        return exists;
    }
    char16_t full[PATH_MAX_CHARS];
    if (!MakeFullPath(full, name)) {
        SetError(error, FILE_ERROR_BAD_PATH);
        return false;
    }
    return ExeFileExists(full, error);
}

uint32_t ArchiveFileDelete(HArchive archive, uint32_t id)
{
    CFile* object = GetArchive(archive);
    ED_ASSERT(id != 0);
    return ExeFileDeleteId(object->Archive(), id) ? 1 : 0;
}

bool ArchiveStreamExists(HArchive archive, uint32_t id, uint32_t stream)
{
    CFile* object = GetArchive(archive);
    ED_ASSERT(id != 0);
    ED_ASSERT(stream <= kMaxStream);
    return ExeFileStreamExists(object->Archive(), id, uint8_t(stream));
}

bool ArchiveStreamExistsByName(HArchive archive, const char16_t* name)
{
    uint32_t stream = 0;
    const uint32_t id = FileIdDecode(name, &stream);
    return id != 0 && ArchiveStreamExists(archive, id, stream);
}

bool ArchiveFileGroup(HArchive archive, uint32_t id, uint32_t* lowest, uint32_t* highest)
{
    ED_ASSERT(lowest != nullptr);
    ED_ASSERT(highest != nullptr);
    CFile* object = GetArchive(archive);
    ED_ASSERT(id != 0);
    return ExeFileGetIdRange(object->Archive(), id, lowest, highest);
}

void ArchiveRequestRepair(HArchive archive, uint32_t value)
{
    ExeFileRequestRepair(GetArchive(archive)->Archive(), value);
}

void ArchiveSetAutoCommit(HArchive archive, bool on)
{
    ExeFileSetAutoCommit(GetArchive(archive)->Archive(), on);
}

// ---- Opening ---------------------------------------------------------------------------------------

HFile FileOpen(const char16_t* name, uint32_t flags, uint32_t* error)
{
    ED_ASSERT(name != nullptr);
    uint32_t stream = 0;
    if (const uint32_t id = FileIdDecode(name, &stream))
        return OpenInArchive(GetDefaultArchive(), id, stream, flags, error);
    char16_t full[PATH_MAX_CHARS];
    if (!MakeFullPath(full, name)) {
        SetError(error, FILE_ERROR_BAD_PATH);
        return nullptr;
    }
    uint32_t exeFlags = 0;
    if (flags & FILE_OPEN_READ)
        exeFlags |= EXE_FILE_OPEN_LOAD;
    if (flags & FILE_OPEN_WRITE)
        exeFlags |= EXE_FILE_OPEN_WRITE;
    ExeFilePlain* plain = ExeFileOpen(full, exeFlags, error);
    if (plain == nullptr)
        return nullptr;
    return HandleCreate(new CFile(plain, flags), u"HFile", kFileKey, nullptr, nullptr);
}

HFile FileOpenId(uint32_t id, uint32_t flags, uint32_t* error)
{
    return OpenInArchive(GetDefaultArchive(), id, 0, flags, error);
}

HFile FileOpenInArchive(HArchive archive, uint32_t id, uint32_t stream, uint32_t flags, uint32_t* error)
{
    return OpenInArchive(GetArchive(archive), id, stream, flags, error);
}

HArchive ArchiveOpen(const char16_t* path, uint32_t flags, uint32_t* error, ArchiveProgressProc progress)
{
    ED_ASSERT(path != nullptr);
    ED_ASSERT(FileNameToId(path) == 0);
    char16_t full[PATH_MAX_CHARS];
    if (!MakeFullPath(full, path)) {
        SetError(error, FILE_ERROR_BAD_PATH);
        return nullptr;
    }
    const uint32_t exeFlags = (flags & FILE_OPEN_WRITE) ? uint32_t(EXE_FILE_OPEN_WRITE) : 0u;
    ExeFileArchive* archive = ExeFileOpenArchive(full, exeFlags, error, progress);
    if (archive == nullptr)
        return nullptr;
    return HandleCreate(new CFile(archive, flags & kAccessFlags, full), u"HArchive", kFileKey, nullptr, nullptr);
}

void ArchiveSetDefault(HArchive archive)
{
    ED_ASSERT(PropGetContext() == nullptr);
    g_defaultArchive.store(archive != nullptr ? GetArchive(archive) : nullptr);
}

void* ArchiveGetDefaultNative()
{
    CFile* archive = g_defaultArchive.load();
    return archive != nullptr ? archive->Archive() : nullptr;
}

void* FileGetNative(HHandle handle)
{
    CFile* object = HandleGetAs<CFile>(handle, kFileKey);
    ED_ASSERT(object != nullptr);
    if (object->Kind() == FileKind::Disk)
        return object->Plain();
    return object->Archive();
}

ExeFileArchive* ArchiveGetFile(HArchive archive)
{
    ED_ASSERT(archive != nullptr);
    return GetArchive(archive)->Archive();
}

// ---- Reading and writing ---------------------------------------------------------------------------

bool FileIsAvailable(HFile file)
{
    CFile* object = GetFile(file);
    ED_ASSERT(object->Flags() & FILE_OPEN_READ);
    if (object->TestHoldsBack())
        return false;
    if (object->Kind() == FileKind::Disk)
        return ExeFileIsLoaded(object->Plain());
    // A stream opened for reading and writing before it existed has nothing
    // to wait for until it is written.
    if (*object->Token() == 0)
        return true;
    return ExeFileIsStreamLoaded(object->Archive(), object->Id(), object->Stream());
}

void FileTestSetUnavailablePolls(uint32_t polls) { g_testUnavailablePolls.store(polls); }

const void* FileLoad(HFile file, uint32_t* size)
{
    ED_ASSERT(size != nullptr);
    CFile* object = GetFile(file);
    ED_ASSERT(object->Flags() & FILE_OPEN_READ);
    const void* data = nullptr;
    if (object->Kind() == FileKind::Disk)
        data = ExeFileGetData(object->Plain(), size);
    else if (*object->Token() != 0)   // else opened for reading and writing before it existed: no content yet
        data = ExeFileGetStreamData(object->Archive(), object->Id(), object->Stream(), size);
    if (data == nullptr) {
        *size = 0;
        return nullptr;
    }
    object->LoadAdded();
    return data;
}

const char16_t* FileLoadText(HFile file, uint32_t* length)
{
    ED_ASSERT(length != nullptr);
    uint32_t size = 0;
    const void* data = FileLoad(file, &size);
    if (data == nullptr) {
        *length = 0;
        return nullptr;
    }
    // The conversion releases the loaded data's pin and pins the text in its
    // place, so the load stays counted once.
    uint32_t bytes = 0;
    const char16_t* text = ExeFileToText(data, size, &bytes);
    *length = bytes / sizeof(char16_t);
    return text;
}

void FileUnload(HFile file, const void* content)
{
    CFile* object = GetFile(file);
    ED_ASSERT(object->Flags() & FILE_OPEN_READ);
    ED_ASSERT(content != nullptr);
    object->LoadRemoved();
    ExeFileUnpin(content);
}

void FileWrite(HFile file, const void* data, uint32_t size)
{
    ED_ASSERT(file != nullptr);
    ED_ASSERT(data != nullptr);
    CFile* object = GetFile(file);
    ED_ASSERT(object->Flags() & FILE_OPEN_WRITE);
    if (object->Kind() == FileKind::Disk) {
        ExeFileSetData(object->Plain(), data, size, (object->Flags() & FILE_OPEN_FIT) != 0);
        return;
    }
    ExeFileWriteStream(object->Archive(), object->Id(), object->Stream(), data, size, 0, object->Token());
}
