// Open archives and their streams: the archive file object over the store
// (ExeArchive.h), the stream records through which streams are loaded,
// decoded and written, and the archive entry points of ExeFile.h.
//
// A stream is loaded into a buffer of its stored bytes by a read on an
// executive worker; the completion checks the bytes against the stored CRC.
// The first request for the data decodes them (when a trailer says they are
// compressed) and the decoded buffer replaces the stored one, so a load is
// decompressed once however often its data are asked for.
#include <cstdio>
#include <string>
#include <vector>

#include "Base/compress/CmpApi.h"
#include "Base/platform/ExeApi.h"
#include "Base/platform/ExeFileInternal.h"
#include "Base/platform/ExeIoFile.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"

struct ExeFileArchive : ExeFileObject {
    ExeFileRecord* current = nullptr;   // the record whose buffer a store call may be handed
    ExeArchive* store = nullptr;
    bool write = false;                 // opened for writing
    bool changed = false;               // written, linked or deleted since opened
    Hash streams;                       // ExeFileRecord by table entry index
    uint64_t diskEnd = 0;               // the file's size as far as this process knows

    ExeFileArchive()
    {
        kind = EXE_FILE_KIND_ARCHIVE;
        HashInit(&streams, offsetof(ExeFileRecord, entry), 8);
    }
    ~ExeFileArchive() override { HashDestroy(&streams); }

    void Destroy() override;
    void OnIoDone(uint32_t kind) override;
};

namespace {

// Decoded sizes above this are refused as corrupt rather than allocated.
constexpr uint32_t kMaxDecodedSize = 0x40000000;
// The trailer record a compressed stream ends with: {length 8, type, uncompressed size}.
constexpr uint32_t kTrailerSize = 8;

ExeFileArchive* ArchiveOf(void* user)
{
    return static_cast<ExeFileArchive*>(user);
}

// Store callbacks ---------------------------------------------------------------------

void IoCommitFlush(void* user)
{
    ExeFileArchive* const archive = ArchiveOf(user);
    ExeFileBusyUp(archive);
    ExeFileIo().flush(archive->file, 1, EXE_IO_NO_TRUNCATE, reinterpret_cast<uintptr_t>(archive));
}

void IoBarrier(void* user)
{
    ExeFileArchive* const archive = ArchiveOf(user);
    ExeFileBusyUp(archive);
    ExeFileIo().fence(archive->file, 1, reinterpret_cast<uintptr_t>(archive));
}

void IoReadAsync(void* user, void* buffer, uint64_t offset, uint32_t size)
{
    ExeFileArchive* const archive = ArchiveOf(user);
    ExeFileRecord* const record = archive->current;
    ED_ASSERT(record != nullptr && record->buffer != nullptr);
    ED_ASSERT(ExeFileBufferData(record->buffer) == buffer && record->buffer->size == size);
    ExeFileBufferStartRead(record->buffer, archive->file, offset, record, nullptr, nullptr);
}

bool IoReadSync(void* user, void* buffer, uint64_t offset, uint32_t size)
{
    ExeFileArchive* const archive = ArchiveOf(user);
    ExeFileIo().read(archive->file, buffer, offset, size, EXE_IO_NOW, 0);
    return ExeMapOsError() == EXE_ERROR_OK && offset + size <= archive->diskEnd;
}

void IoWriteAsync(void* user, const void* bytes, uint64_t offset, uint32_t size)
{
    ExeFileArchive* const archive = ArchiveOf(user);
    if (offset + size > archive->diskEnd)
        archive->diskEnd = offset + size;
    ExeFileRecord* const record = archive->current;
    if (record != nullptr && record->buffer != nullptr && ExeFileBufferData(record->buffer) == bytes) {
        ExeFileBufferStartWrite(record->buffer, archive->file, offset, size, record, nullptr, nullptr);
        return;
    }
    // Bytes the store does not own past this call: a copy lives until written.
    ExeFileBuffer* const copy = ExeFileBufferNew(size);
    MemCopy(ExeFileBufferData(copy), bytes, size);
    ExeFileBufferStartWrite(copy, archive->file, offset, size, nullptr, archive, nullptr);
    ExeFileBufferRelease(copy);
}

void IoWriteSync(void* user, const void* bytes, uint64_t offset, uint32_t size)
{
    ExeFileArchive* const archive = ArchiveOf(user);
    if (offset + size > archive->diskEnd)
        archive->diskEnd = offset + size;
    ExeFileIo().write(archive->file, bytes, offset, size, EXE_IO_NOW, 0);
}

const ExeArchiveIo kIo = {IoCommitFlush, IoReadAsync, IoReadSync, IoBarrier, IoWriteAsync, IoWriteSync};

void AssertArchive(const ExeFileArchive* archive)
{
    ED_ASSERT(archive != nullptr && archive->kind == EXE_FILE_KIND_ARCHIVE && archive->refs != 0);
    ED_ASSERT(archive->store != nullptr);
}

// Stream records ------------------------------------------------------------------------

// The serial number of the last record made (guarded by the file lock).
uint32_t gLastSerial = 0;

ExeFileRecord* NewRecord(ExeFileArchive* archive, uint32_t fileId, uint8_t stream)
{
    auto* const record = new ExeFileRecord();
    record->refs = 1;
    if (++gLastSerial == 0)
        gLastSerial = 1;
    record->serial = gLastSerial;
    record->owner = archive;
    record->fileId = fileId;
    record->stream = stream;
    HashEntryInit(&archive->streams, record);
    ExeFileObjectAddRef(archive);
    return record;
}

void MakeKnown(ExeFileArchive* archive, ExeFileRecord* record, uint32_t index)
{
    record->known = 1;
    record->entryIndex = index;
    HashAdd(&archive->streams, record, HashKey32(index));
}

// The record of a stream's live entry (index not 0), or null.
ExeFileRecord* RecordAt(ExeFileArchive* archive, uint32_t index)
{
    ED_ASSERT(index != 0);
    return static_cast<ExeFileRecord*>(HashFind(&archive->streams, index));
}

// The record a set token holds, or null.
ExeFileRecord* RecordOfToken(ExeFileArchive* archive, uint32_t token)
{
    for (auto* r = static_cast<ExeFileRecord*>(HashFirst(&archive->streams)); r != nullptr;
         r = static_cast<ExeFileRecord*>(HashNext(&archive->streams, r))) {
        if (r->serial == token)
            return r;
    }
    return nullptr;
}

// The record of (fileId, stream) whose entry was deleted while it was held, or null.
ExeFileRecord* DetachedRecord(ExeFileArchive* archive, uint32_t fileId, uint8_t stream)
{
    const uint32_t key = HashKey32(0);
    for (auto* r = static_cast<ExeFileRecord*>(HashFindFirst(&archive->streams, key)); r != nullptr;
         r = static_cast<ExeFileRecord*>(HashFindNext(&archive->streams, r))) {
        if (r->entryIndex == 0 && r->fileId == fileId && r->stream == stream)
            return r;
    }
    return nullptr;
}

// Moves the records of the file headed by head, whose entries are about to
// be deleted, to entry index 0 of the stream table. The deletion frees the
// entries for other streams; the records stay with their holders (found by
// their numbers and their tokens) but no stream written later under a
// reused entry can be taken for them.
void DetachFile(ExeFileArchive* archive, uint32_t head)
{
    std::vector<ExeFileRecord*> detached;
    for (auto* r = static_cast<ExeFileRecord*>(HashFirst(&archive->streams)); r != nullptr;
         r = static_cast<ExeFileRecord*>(HashNext(&archive->streams, r))) {
        if (r->entryIndex != 0 && ExeArchiveMftFindStream(archive->store, head, r->stream) == r->entryIndex)
            detached.push_back(r);
    }
    for (ExeFileRecord* r : detached) {
        HashRemove(&archive->streams, r);
        r->entryIndex = 0;
        HashAdd(&archive->streams, r, HashKey32(0));
    }
}

// Detaches the records of the file of fileId when removing that id deletes
// the file (it is the file's last id).
void DetachIfLastId(ExeFileArchive* archive, uint32_t fileId)
{
    const uint32_t head = ExeArchiveDirLookup(archive->store, fileId);
    if (head != 0 && ExeArchiveDirIdCount(archive->store, head) == 1)
        DetachFile(archive, head);
}

// The record of (fileId, stream): the one of the stream's table entry (a
// record keyed by a live entry is that entry's, whichever id of the file it
// was opened or written under, even one deleted since: records of a deleted
// file are detached first), else one opened under exactly these numbers.
ExeFileRecord* FindRecord(ExeFileArchive* archive, uint32_t fileId, uint8_t stream)
{
    const uint32_t index = ExeArchiveFindStream(archive->store, fileId, stream);
    if (index != 0) {
        ExeFileRecord* const record = RecordAt(archive, index);
        if (record != nullptr && record->stream == stream)
            return record;
    }
    for (auto* r = static_cast<ExeFileRecord*>(HashFirst(&archive->streams)); r != nullptr;
         r = static_cast<ExeFileRecord*>(HashNext(&archive->streams, r))) {
        if (r->fileId == fileId && r->stream == stream)
            return r;
    }
    return nullptr;
}

void TakeToken(ExeFileArchive* archive, ExeFileRecord* record, uint32_t* token)
{
    ++record->refs;
    ExeFileObjectAddRef(archive);
    *token = record->serial;
}

// Fills a new buffer with the stream's stored form of data: compressed with
// a trailer when that saves room for the trailer, else the bytes unchanged.
ExeFileBuffer* Encode(const void* data, uint32_t size, bool raw)
{
    ExeFileBuffer* const buffer = ExeFileBufferNew(size);
    uint8_t* const out = ExeFileBufferData(buffer);
    if (size == 0)
        return buffer;
    if (!raw && size < 0x80000000u) {
        uint32_t packed = size;
        CmpCompress(out, &packed, data, size, nullptr, 0, 0);
        if (packed < size && packed + kTrailerSize <= size) {
            const uint16_t head[2] = {uint16_t(kTrailerSize), TRAILER_UNCOMPRESSED_SIZE};
            MemCopy(out + packed, head, sizeof(head));
            MemCopy(out + packed + sizeof(head), &size, sizeof(size));
            ExeFileBufferShrink(buffer, packed + kTrailerSize);
            buffer->trailerLength = kTrailerSize;
            return buffer;
        }
    }
    MemCopy(out, data, size);
    return buffer;
}

void ReportCorrupt(ExeFileArchive* archive, ExeFileRecord* record, ExeFileBuffer* buffer)
{
    LogMsg(LOG_LEVEL_ERROR, "File 0x%x stream 0x%x is corrupt", record->fileId, record->stream);
    buffer->invalid = 1;
    if (archive->write)
        ExeArchiveMarkCorrupt(archive->store);
}

// Decodes a pinned valid buffer of the record: the data (pinned) and size,
// or null when corrupt. A decoded buffer replaces the record's.
const void* Decode(ExeFileRecord* record, ExeFileBuffer* buffer, uint32_t* size)
{
    uint8_t* const data = ExeFileBufferData(buffer);
    if (buffer->trailerLength == 0) {
        *size = buffer->size;
        return data;
    }
    uint32_t expanded = 0;
    if (!ExeArchiveParseTrailer(data, buffer->size, buffer->trailerLength, &expanded))
        return nullptr;
    const uint32_t payload = buffer->size - buffer->trailerLength;
    if (expanded == 0) {
        *size = payload;
        return data;
    }
    // Stored bytes are outside data: the payload cannot be longer than what it expands to.
    if (payload > expanded || expanded > kMaxDecodedSize)
        return nullptr;
    ExeFileBuffer* const decoded = ExeFileBufferNew(expanded);
    if (!ExeFileIo().decompress(ExeFileBufferData(decoded), expanded, data, payload, nullptr, 0)) {
        ExeFileBufferRelease(decoded);
        return nullptr;
    }
    ExeFileBufferUnpin(buffer);
    if (record->buffer == buffer) {
        record->buffer = decoded;
        ExeFileBufferRelease(buffer);
    }
    uint8_t* const out = ExeFileBufferPin(decoded);
    if (record->buffer != decoded)
        ExeFileBufferRelease(decoded);
    *size = expanded;
    return out;
}

// The record's buffer pinned after its read, retried when a write replaced
// it meanwhile.
ExeFileBuffer* PinCurrent(ExeFileRecord* record)
{
    for (;;) {
        ExeFileBuffer* const buffer = record->buffer;
        ED_ASSERT(buffer != nullptr);
        ExeFileBufferPin(buffer);
        if (record->buffer == buffer)
            return buffer;
        ExeFileBufferUnpin(buffer);
    }
}

bool Exists(ExeFileArchive* archive, uint32_t fileId, uint8_t stream)
{
    return ExeArchiveFindStream(archive->store, fileId, stream) != 0;
}

} // namespace

// The archive object ---------------------------------------------------------------------

void ExeFileArchive::Destroy()
{
    if (HashFirst(&streams) != nullptr) {
        std::string text;
        for (auto* r = static_cast<ExeFileRecord*>(HashFirst(&streams)); r != nullptr;
             r = static_cast<ExeFileRecord*>(HashNext(&streams, r))) {
            char line[48];
            snprintf(line, sizeof(line), "File 0x%x:0x%x\r\n", r->fileId, r->stream);
            text += line;
        }
        EdReportSection("Open files", text.c_str());
        ED_FAIL("archive destroyed with open streams");
    }
    uint64_t truncateAt = EXE_IO_NO_TRUNCATE;
    if (store != nullptr) {
        const uint64_t end = ExeArchiveDestroy(store);
        store = nullptr;
        if (changed)
            truncateAt = end;
    }
    ExeFileCloseIo(this, truncateAt);
    delete this;
}

void ExeFileArchive::OnIoDone(uint32_t ioKind)
{
    if (store != nullptr)
        ExeArchiveOnIoDone(store, ioKind);
    ExeFileBusyDown(this);
}

void ExeFileRecordRelease(ExeFileRecord* record)
{
    ED_ASSERT(record->refs != 0);
    if (--record->refs != 0)
        return;
    ExeFileArchive* const archive = record->owner;
    if (record->known)
        HashRemove(&archive->streams, record);
    if (archive->current == record)
        archive->current = nullptr;
    if (record->buffer != nullptr)
        ExeFileBufferRelease(record->buffer);
    delete record;
    ExeFileObjectRelease(archive);
}

ExeArchive* ExeFileStoreOf(ExeFileArchive* archive)
{
    AssertArchive(archive);
    return archive->store;
}

// Entry points ---------------------------------------------------------------------------

ExeFileArchive* ExeFileOpenArchive(const char16_t* path, uint32_t flags, uint32_t* error,
                                   ExeArchiveProgress progress)
{
    ED_ASSERT(path != nullptr && path[0] != 0);
    uint32_t code = EXE_ERROR_OK;
    ExeFileArchive* archive = nullptr;
    {
        ExeFileGuard guard;
        if (ExeFileObject* const found = ExeFileFind(path)) {
            if (found->kind != EXE_FILE_KIND_ARCHIVE)
                code = EXE_ERROR_SHARING;
            else if (static_cast<ExeFileArchive*>(found)->store == nullptr)
                code = EXE_FILE_ERROR_NO_ARCHIVE;   // a failed open still finishing its requests
            else if ((flags & EXE_FILE_OPEN_WRITE) && found->openError != 0)
                code = found->openError;
            else {
                archive = static_cast<ExeFileArchive*>(found);
                ExeFileObjectAddRef(archive);
                code = found->openError;
            }
        } else {
            auto* const created = new ExeFileArchive();
            uint64_t size = 0;
            created->file = ExeFileOpenIo(path, flags, &code, created, &size, &created->writeTime);
            if (created->file == nullptr) {
                delete created;
            } else {
                created->openError = code;
                created->refs = 1;
                created->path = StrDupW(path);
                created->diskEnd = size;
                created->write = (flags & EXE_FILE_OPEN_WRITE) != 0;
                ExeFileTableAdd(created);
                ExeArchiveIo io = kIo;
                if (code != 0) {
                    // Read-only: the store gets no writing callbacks.
                    io.commitFlush = nullptr;
                    io.barrier = nullptr;
                    io.writeAsync = nullptr;
                    io.writeSync = nullptr;
                }
                created->store = ExeArchiveCreate(created->write, size, &io, progress, created);
                if (created->store == nullptr) {
                    ExeFileObjectRelease(created);   // closes the file
                    code = EXE_FILE_ERROR_NO_ARCHIVE;
                } else {
                    archive = created;
                    code = created->openError;
                }
            }
        }
    }
    if (error != nullptr)
        *error = code;
    return archive;
}

void ExeFileCloseArchive(ExeFileArchive* archive)
{
    ExeFileGuard guard;
    AssertArchive(archive);
    ExeFileObjectRelease(archive);
}

bool ExeFileStreamExists(ExeFileArchive* archive, uint32_t fileId, uint8_t stream)
{
    ED_ASSERT(fileId != 0);
    ExeFileGuard guard;
    AssertArchive(archive);
    return Exists(archive, fileId, stream);
}

bool ExeFileLoadStream(ExeFileArchive* archive, uint32_t fileId, uint8_t stream, uint32_t* token)
{
    ExeFileThrottleWait();
    uint32_t index = 0;
    uint32_t size = 0;
    uint32_t trailerLength = 0;
    if (!ExeArchiveGetStreamInfo(archive->store, fileId, stream, &index, &size, &trailerLength))
        return false;
    if (ExeFileRecord* const found = RecordAt(archive, index)) {
        TakeToken(archive, found, token);
        return true;
    }
    ExeFileRecord* const record = NewRecord(archive, fileId, stream);
    MakeKnown(archive, record, index);
    TakeToken(archive, record, token);
    record->buffer = ExeFileBufferNew(size);
    record->buffer->trailerLength = trailerLength;
    if (size != 0) {
        archive->current = record;
        ExeArchiveReadStream(archive->store, index, ExeFileBufferData(record->buffer), &record->buffer->expectedCrc);
        archive->current = nullptr;
    }
    ExeFileRecordRelease(record);
    return true;
}

uint32_t ExeFileOpenStream(ExeFileArchive* archive, uint32_t fileId, uint8_t stream, uint32_t flags,
                           uint32_t* token)
{
    ED_ASSERT(fileId != 0 && token != nullptr && *token == 0);
    ExeFileGuard guard;
    AssertArchive(archive);
    const bool forWrite = (flags & EXE_FILE_STREAM_WRITE) != 0;
    if (!(flags & EXE_FILE_STREAM_LOAD))
        return forWrite ? 1 : (Exists(archive, fileId, stream) ? 1 : 0);
    ExeFileLoadStream(archive, fileId, stream, token);
    return forWrite ? 1 : *token;
}

void ExeFileCloseStream(ExeFileArchive* archive, uint32_t fileId, uint8_t, uint32_t* token)
{
    ED_ASSERT(fileId != 0 && token != nullptr);
    ExeFileGuard guard;
    AssertArchive(archive);
    if (*token == 0)
        return;
    // The record the token was taken on: the stream's id may name another
    // record by now (deleted and written again).
    ExeFileRecord* const record = RecordOfToken(archive, *token);
    ED_ASSERT(record != nullptr);
    *token = 0;
    ExeFileRecordRelease(record);
    ExeFileObjectRelease(archive);
}

bool ExeFileIsStreamLoaded(ExeFileArchive* archive, uint32_t fileId, uint8_t stream)
{
    ED_ASSERT(fileId != 0);
    ExeFileGuard guard;
    AssertArchive(archive);
    ExeFileRecord* const record = FindRecord(archive, fileId, stream);
    if (record == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "File 0x%x stream 0x%x deleted while open for reading", fileId, stream);
        ED_FAIL("stream not open");
    }
    return record->buffer == nullptr || record->buffer->state != EXE_FILE_BUFFER_READING;
}

const void* ExeFileGetStreamData(ExeFileArchive* archive, uint32_t fileId, uint8_t stream, uint32_t* size)
{
    ED_ASSERT(fileId != 0 && size != nullptr);
    ExeFileGuard guard;
    AssertArchive(archive);
    *size = 0;
    ExeFileRecord* const record = FindRecord(archive, fileId, stream);
    ED_ASSERT(record != nullptr && record->buffer != nullptr);
    ++record->refs;   // kept while the lock may be left
    ExeFileBuffer* const buffer = PinCurrent(record);
    const void* data = buffer->invalid ? nullptr : Decode(record, buffer, size);
    if (data == nullptr) {
        ReportCorrupt(archive, record, buffer);
        ExeFileBufferUnpin(buffer);
        *size = 0;
    }
    ExeFileRecordRelease(record);
    return data;
}

void ExeFileWriteStream(ExeFileArchive* archive, uint32_t fileId, uint8_t stream, const void* data, uint32_t size,
                        uint32_t flags, uint32_t* token)
{
    ED_ASSERT(fileId != 0 && token != nullptr && (data != nullptr || size == 0));
    ExeFileGuard guard;
    AssertArchive(archive);
    ExeFileThrottleWait();
    archive->changed = true;
    const uint32_t index = ExeArchiveFindStream(archive->store, fileId, stream);
    ExeFileRecord* record = index != 0 ? RecordAt(archive, index) : nullptr;
    // A record still held after its id was deleted becomes the new stream's,
    // so its holders see what is written now (one record per stream).
    ExeFileRecord* const adopted = record == nullptr ? DetachedRecord(archive, fileId, stream) : nullptr;
    if (adopted != nullptr)
        record = adopted;
    const bool fresh = record == nullptr;
    if (fresh)
        record = NewRecord(archive, fileId, stream);
    else
        ++record->refs;
    if (*token == 0)
        TakeToken(archive, record, token);
    if (record->buffer != nullptr)
        ExeFileBufferRelease(record->buffer);
    record->buffer = Encode(data, size, (flags & EXE_FILE_STORE_RAW) != 0);
    ExeFileBuffer* const buffer = record->buffer;
    archive->current = record;
    const uint32_t written = ExeArchiveWriteStream(archive->store, fileId, stream, ExeFileBufferData(buffer),
                                                   buffer->size, buffer->trailerLength);
    archive->current = nullptr;
    if (adopted != nullptr)
        HashRemove(&archive->streams, record);
    if (fresh || adopted != nullptr)
        MakeKnown(archive, record, written);
    else
        ED_ASSERT(record->entryIndex == written);
    ExeFileRecordRelease(record);
}

void ExeFileStoreStored(ExeFileArchive* archive, uint32_t fileId, uint8_t stream, const void* bytes, uint32_t size,
                        uint32_t trailerLength)
{
    const uint32_t index = ExeArchiveFindStream(archive->store, fileId, stream);
    ED_ASSERT(index == 0 || RecordAt(archive, index) == nullptr);
    archive->changed = true;
    // No record is current: the store's write copies the bytes.
    archive->current = nullptr;
    ExeArchiveWriteStream(archive->store, fileId, stream, bytes, size, trailerLength);
}

ExeFileBuffer* ExeFilePinStored(ExeFileArchive* archive, uint32_t fileId, uint8_t stream, uint32_t* size,
                                uint32_t* trailerLength)
{
    ExeFileRecord* const record = FindRecord(archive, fileId, stream);
    ED_ASSERT(record != nullptr && record->buffer != nullptr);
    ++record->refs;
    ExeFileBuffer* const buffer = PinCurrent(record);
    ExeFileRecordRelease(record);
    *size = buffer->invalid ? 0 : buffer->size;
    *trailerLength = buffer->invalid ? 0 : buffer->trailerLength;
    return buffer;
}

bool ExeFileDeleteId(ExeFileArchive* archive, uint32_t fileId)
{
    ED_ASSERT(fileId != 0);
    ExeFileGuard guard;
    AssertArchive(archive);
    archive->changed = true;
    DetachIfLastId(archive, fileId);
    return ExeArchiveDeleteId(archive->store, fileId);
}

bool ExeFileLinkId(ExeFileArchive* archive, uint32_t newId, uint32_t existingId)
{
    ED_ASSERT(newId != 0 && existingId != 0);
    ExeFileGuard guard;
    AssertArchive(archive);
    archive->changed = true;
    // Moving newId away from a file it alone names deletes that file.
    const uint32_t head = ExeArchiveDirLookup(archive->store, existingId);
    if (head != 0 && ExeArchiveDirLookup(archive->store, newId) != head)
        DetachIfLastId(archive, newId);
    return ExeArchiveLinkId(archive->store, newId, existingId);
}

bool ExeFileGetIdRange(ExeFileArchive* archive, uint32_t fileId, uint32_t* smallest, uint32_t* largest)
{
    ED_ASSERT(fileId != 0 && smallest != nullptr && largest != nullptr);
    ExeFileGuard guard;
    AssertArchive(archive);
    return ExeArchiveGetIdRange(archive->store, fileId, smallest, largest);
}

void ExeFileSetAutoCommit(ExeFileArchive* archive, bool on)
{
    ExeFileGuard guard;
    AssertArchive(archive);
    ExeArchiveSetAutoCommit(archive->store, on);
}

void ExeFileListArchive(ExeFileArchive* archive, TArray<ExeArchiveListRecord>* list)
{
    ED_ASSERT(list != nullptr);
    ExeFileGuard guard;
    AssertArchive(archive);
    ExeArchiveList(archive->store, list);
}

void ExeFileRequestRepair(ExeFileArchive* archive, uint32_t value)
{
    ExeFileGuard guard;
    AssertArchive(archive);
    if (value != 0 && archive->write)
        ExeArchiveMarkCorrupt(archive->store);
}
