// Recorded event streams: encoding into blocks, saving as a private file and
// reading records back (see EvtRec.h).
#include "Products/Kv/Shell/EvtRec.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Host/HostFile.h"
#include "Host/HostProcess.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

// Keeps a context's events as packed records in a chain of memory blocks and turns them into a
// file image and back. Appending encodes an event at the tail, blanking the password and the
// creation pointer in the copy, and drops the whole recording when the limit would be passed.
// Saving and copying both emit the 8-byte header followed by the used part of the blocks in order,
// so block boundaries leave no trace in the image. Reading decodes one record at a time using the
// same size table as appending. There is no lock, so calls on one recording must not overlap.
struct EvtRecBlock {
    EvtRecBlock* next;
    uint32_t used;
    uint32_t capacity;
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

namespace {

// Data sizes of the event types 0-36; -1 marks a variable size.
constexpr int8_t kTypeSizes[EVT_REC_LAST_TYPE + 1] = {
    4, 4, 4, 12, -1, 4, 0, 16, 0, 0,       // 0-9
    -1, 0, -1, 12, 12, -1, 0, 12, -1, 4,   // 10-19
    12, 12, 0, 24, 24, 0, 24, 24, 24, 8,   // 20-29
    -1, 0, 8, 0, 8, 4, 8,                  // 30-36
};

constexpr uint32_t kCreatedType = 19;
constexpr uint32_t kTimeSyncType = 4;
constexpr uint8_t kMagic[4] = {'r', 't', 'v', 'e'};

uint32_t RoundUp(uint32_t n, uint32_t unit)
{
    return (n + unit - 1) / unit * unit;
}

// Room for a record of length bytes: the last block when it fits, else a
// new block of at least EVT_REC_BLOCK_SIZE (larger records get their size
// rounded up to 1 KiB).
uint8_t* Reserve(EvtRecording* recording, uint32_t length)
{
    EvtRecBlock* block = recording->last;
    // A record is kept whole, so a tail too short for it is left partly unused; used marks where
    // the valid bytes end. A 9000-byte record gets a block of (9000 + 1023) / 1024 * 1024 = 9216
    // bytes.
    if (block == nullptr || block->capacity - block->used < length) {
        const uint32_t capacity = length > EVT_REC_BLOCK_SIZE ? RoundUp(length, 1024) : EVT_REC_BLOCK_SIZE;
        block = static_cast<EvtRecBlock*>(MemAlloc(sizeof(EvtRecBlock) + capacity, 0, __FILE_NAME__, __LINE__));
        block->next = nullptr;
        block->used = 0;
        block->capacity = capacity;
        if (recording->last != nullptr)
            recording->last->next = block;
        else
            recording->first = block;
        recording->last = block;
    }
    uint8_t* out = block->Bytes() + block->used;
    block->used += length;
    return out;
}

// Whether the event is the time sync that carries the login record.
bool CarriesLoginRecord(uint32_t type, uint32_t size, const uint8_t* data)
{
    // The size has to be exactly 16 + 1132 = 1148. Testing it first also keeps the read at offset
    // 12 inside the data, and keeps null data with size 0 from being touched.
    if (type != kTimeSyncType || size != EVT_TIME_SYNC_HEADER_SIZE + EVT_LOGIN_RECORD_SIZE)
        return false;
    uint32_t extra = 0;
    std::memcpy(&extra, data + 12, 4);
    return extra == EVT_LOGIN_RECORD_SIZE;
}

// Low byte first whatever the machine's byte order, matching how EvtRecRead joins the two bytes.
void PutU16(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

int32_t EvtRecTypeSize(uint32_t type)
{
    ED_ASSERT(type <= EVT_REC_LAST_TYPE);
    return kTypeSizes[type];
}

void EvtRecInit(EvtRecording* recording, uint32_t limit)
{
    ED_ASSERT(recording != nullptr && limit != 0);
    // Frees through the first pointer, so the recording must be zero-filled or already in use, not
    // uninitialised memory.
    EvtRecFree(recording);
    recording->state = 0;
    recording->limit = limit;
}

bool EvtRecAppend(EvtRecording* recording, uint32_t type, uint32_t size, const void* data, bool live)
{
    ED_ASSERT(recording != nullptr);
    ED_ASSERT(type <= EVT_REC_LAST_TYPE);
    ED_ASSERT(data != nullptr || size == 0);
    const int32_t fixed = kTypeSizes[type];
    // The creation event carries a pointer, which means nothing in a file:
    // it is recorded as four zero bytes.
    const bool created = type == kCreatedType;
    if (created)
        ED_ASSERT(size == 4 || size == sizeof(void*));
    else if (fixed >= 0)
        ED_ASSERT(size == static_cast<uint32_t>(fixed));
    else
        ED_ASSERT(size <= 0xFFFF);
    const uint32_t dataSize = created ? 4 : size;
    // Type byte, optional size field and data: 5 data bytes of type 10 take 1 + 2 + 5 = 8, while
    // type 3 takes 1 + 12 = 13.
    const uint32_t length = 1 + (fixed < 0 ? 2 : 0) + dataSize;
    // Widened to 64 bits so the sum cannot wrap; landing exactly on the limit is still accepted.
    // After a refusal the byte count is 0 again, so a further append would succeed and begin a
    // stream that lacks its start.
    if (recording->bytes + static_cast<uint64_t>(length) > recording->limit) {
        EvtRecFree(recording);
        return false;
    }
    uint8_t* out = Reserve(recording, length);
    recording->bytes += length;
    *out++ = static_cast<uint8_t>(type | (live ? EVT_REC_LIVE : 0));
    if (fixed < 0) {
        PutU16(out, size);
        out += 2;
    }
    // Four bytes are stored even when an 8-byte pointer came in, which agrees with the table entry
    // the reader uses for type 19.
    if (created) {
        std::memset(out, 0, 4);
        return true;
    }
    if (size != 0)
        std::memcpy(out, data, size);
    // The password never reaches a file: replay needs no socket and no
    // password. Whether one was given does: a start with one logs in at once.
    if (CarriesLoginRecord(type, size, static_cast<const uint8_t*>(data))) {
        // Points into the recorded copy, at 16 + 540 = 556 from the start of the data; the
        // caller's buffer is left unchanged.
        uint8_t* const password = out + EVT_TIME_SYNC_HEADER_SIZE + EVT_LOGIN_PASSWORD_OFFSET;
        // Tests both bytes of the first UTF-16 character, since a character may have either byte
        // zero. A field that starts with the terminator counts as empty.
        const bool given = password[0] != 0 || password[1] != 0;
        std::memset(password, 0, EVT_LOGIN_PASSWORD_SIZE);
        if (given)
            std::memcpy(password, EVT_LOGIN_PASSWORD_STAND_IN, sizeof EVT_LOGIN_PASSWORD_STAND_IN);
    }
    return true;
}

void EvtRecFree(EvtRecording* recording)
{
    ED_ASSERT(recording != nullptr);
    EvtRecBlock* block = recording->first;
    while (block != nullptr) {
        EvtRecBlock* next = block->next;
        MemFree(block);
        block = next;
    }
    // Clearing the pointers and the count makes a second call harmless and lets appending start
    // afresh; state and limit are kept.
    recording->first = nullptr;
    recording->last = nullptr;
    recording->bytes = 0;
}

uint32_t EvtRecBytes(const EvtRecording* recording)
{
    ED_ASSERT(recording != nullptr);
    // Leaves out the file header, so a buffer for EvtRecCopyImage needs EVT_REC_HEADER_SIZE more.
    return recording->bytes;
}

namespace {

void PutHeader(uint8_t* out)
{
    std::memcpy(out, kMagic, 4);
    // Written low byte first by shifting: 36202 is 0x8D6A, stored as 6A 8D 00 00.
    const uint32_t build = EVT_REC_BUILD;
    for (uint32_t i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(build >> (8 * i));
}

// Writes header and blocks to an open file; true when every write succeeded.
bool WriteImage(HHostFile file, const EvtRecording* recording)
{
    uint8_t header[EVT_REC_HEADER_SIZE];
    PutHeader(header);
    bool ok = HostFileWrite(file, header, 0, sizeof(header));
    uint64_t offset = sizeof(header);
    // The first failed write ends the loop. offset starts at 8, behind the header, and advances by
    // used rather than capacity, so the records of successive blocks join without gaps.
    for (const EvtRecBlock* block = recording->first; ok && block != nullptr; block = block->next) {
        ok = HostFileWrite(file, block->Bytes(), offset, block->used);
        offset += block->used;
    }
    return ok && HostFileSetSize(file, offset);
}

// A new folder beside the target that only the owner may enter, so the file
// made inside it is never open to others, not even for the moment before
// its own permissions are narrowed.
bool MakePrivateFolder(const std::filesystem::path& target, std::filesystem::path* folder)
{
    // Shared by all calls in the process, so saves running at the same time try different names;
    // the process id does the same between processes.
    static std::atomic<uint32_t> counter{0};
    const std::filesystem::path parent = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = ".rtve-" + std::to_string(HostGetCurrentProcessId()) + "-" +
                                 std::to_string(counter.fetch_add(1));
        std::error_code error;
        const std::filesystem::path candidate = parent / name;
        if (!std::filesystem::create_directory(candidate, error)) {
            // create_directory returns false without an error when a folder of that name already
            // exists. Only that case tries the next number; a real error, such as a missing
            // parent, gives up at once.
            if (error)
                return false;
            continue;
        }
        std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                     error);
        if (error) {
            std::filesystem::remove(candidate, error);
            return false;
        }
        *folder = candidate;
        return true;
    }
    return false;
}

}  // namespace

void EvtRecCopyImage(const EvtRecording* recording, uint8_t* out)
{
    ED_ASSERT(recording != nullptr && out != nullptr);
    PutHeader(out);
    out += EVT_REC_HEADER_SIZE;
    for (const EvtRecBlock* block = recording->first; block != nullptr; block = block->next) {
        std::memcpy(out, block->Bytes(), block->used);
        out += block->used;
    }
}

bool EvtRecSave(EvtRecording* recording, const char16_t* path)
{
    ED_ASSERT(recording != nullptr && path != nullptr);
    std::string narrow(StrUtf8Size(path), '\0');
    // The buffer is cut to the length the conversion returned, so the path does not keep unused
    // trailing bytes.
    narrow.resize(StrToUtf8(narrow.data(), path, static_cast<uint32_t>(narrow.size())));
    if (narrow.empty())
        return false;
    const std::filesystem::path target(narrow);
    std::filesystem::path folder;
    if (!MakePrivateFolder(target, &folder))
        return false;
    // Built in a folder beside the target so that the final rename stays within one directory tree
    // and the target's old content remains until a complete file takes its place.
    const std::filesystem::path temporary = folder / "events";
    std::error_code error;
    bool ok = false;
    HHostFile file = HostFileOpen(temporary.c_str(), HOST_FILE_WRITE | HOST_FILE_CREATE_NEW);
    if (file != nullptr) {
        ok = WriteImage(file, recording);
        HostFileClose(file);
        std::filesystem::permissions(temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace, error);
        // Narrowing the permissions has to succeed as well, otherwise the file is not moved to the
        // target.
        ok = ok && !error;
        if (ok) {
            std::filesystem::rename(temporary, target, error);
            ok = !error;
        }
        recording->state |= 1;
    }
    // Runs on success and failure alike. After a rename the temporary is already gone, which
    // remove does not treat as an error. The file goes before the folder because remove deletes
    // only empty folders, and a failure here does not alter the result.
    std::filesystem::remove(temporary, error);
    std::filesystem::remove(folder, error);
    return ok;
}

// Expects bytes to start at a record, past the file header. out is filled only for a whole record;
// the caller then advances by out->length.
EvtRecReadResult EvtRecRead(const uint8_t* bytes, uint32_t available, EvtRecRecord* out)
{
    ED_ASSERT(out != nullptr);
    ED_ASSERT(bytes != nullptr || available == 0);
    if (available == 0)
        return EVT_REC_READ_SHORT;
    const uint32_t type = bytes[0] & 0x7F;
    if (type > EVT_REC_LAST_TYPE) {
        LogMsg(LOG_LEVEL_ERROR, "Event log file invalid");
        return EVT_REC_READ_INVALID;
    }
    const int32_t fixed = kTypeSizes[type];
    uint32_t head = 1;
    uint32_t size = static_cast<uint32_t>(fixed);
    if (fixed < 0) {
        // Type byte and size field must both be present before the size is read. The bytes 8A 05
        // 00 mean type 10, live, 5 data bytes, giving a length of 8.
        if (available < 3)
            return EVT_REC_READ_SHORT;
        size = bytes[1] | static_cast<uint32_t>(bytes[2]) << 8;
        head = 3;
    }
    // available is at least head here, so the subtraction cannot wrap, whereas adding head to size
    // is avoided altogether.
    if (available - head < size)
        return EVT_REC_READ_SHORT;
    out->type = type;
    out->live = (bytes[0] & EVT_REC_LIVE) != 0;
    out->size = size;
    out->data = bytes + head;
    out->length = head + size;
    return EVT_REC_READ_OK;
}
