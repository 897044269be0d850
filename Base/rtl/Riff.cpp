// Riff: the chunk-file object, its parser and its writer.
//
// Chunk records live in an intrusive hash keyed by chunk id, whose
// all-elements list keeps them in the order of their first addition: that is
// the order RiffSave writes. Loaded chunks point into the file image; a
// written chunk owns its bytes. A chunk open for writing fills a separate
// Array, so that its last committed bytes stay intact (and counted in the
// total) until RiffCloseChunk swaps the new bytes in.

#include "Base/rtl/Riff.h"

#include <cstddef>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"

namespace {

constexpr uint8_t kMagic[4] = {'f', 'f', 'y', 'v'};
constexpr uint32_t kChunkArrayHint = 256;   // growth step of a chunk's byte Array
constexpr uint32_t kInitialBuckets = 8;
constexpr uint32_t kStateOpen = 1;          // chunk state bit: open for writing
constexpr uint32_t kFlagsAll = RIFF_FLAG_IN_PLACE | RIFF_FLAG_WRITABLE | RIFF_FLAG_ADD_ONLY;
constexpr uint32_t kFlagsWritable = RIFF_FLAG_WRITABLE | RIFF_FLAG_ADD_ONLY;
// Zero-size chunks of one image logged one by one; the rest are summed up in
// one line, so that a damaged image cannot flood the log queue.
constexpr uint32_t kDiscardLogLimit = 16;

// One chunk. The id is the record's first word: the key of HashFind.
struct RiffChunk {
    uint32_t id;
    uint32_t state = 0;
    uint32_t borrows = 0;          // RiffGetChunk calls not yet released
    uint32_t size = 0;             // committed size
    const uint8_t* data = nullptr; // committed bytes: in the image, or in bytes
    TArray<uint8_t> bytes{kChunkArrayHint};    // committed bytes of a written chunk
    TArray<uint8_t> writer{kChunkArrayHint};   // filled while the chunk is open
    HashEntry entry;
};

class CRiff final : public CRefCounted {
public:
    CRiff(uint32_t kindValue, uint32_t flagValues) : kind(kindValue), flags(flagValues) {
        HashInit(&chunks, int32_t(offsetof(RiffChunk, entry)), kInitialBuckets);
    }
    ~CRiff() override;

    uint32_t kind;
    uint32_t flags;
    uint64_t total = RIFF_HEADER_SIZE;   // what RiffSave writes
    uint8_t* image = nullptr;            // owned unless RIFF_FLAG_IN_PLACE
    Hash chunks;
};

CRiff::~CRiff() {
    while (void* element = HashFirst(&chunks)) {
        HashRemove(&chunks, element);
        delete static_cast<RiffChunk*>(element);
    }
    HashDestroy(&chunks);
    if (!(flags & RIFF_FLAG_IN_PLACE))
        MemFree(image);
}

uint32_t ReadU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void WriteU32(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}

// The chunk-file object of a live handle.
CRiff* RiffOf(HRiff riff) {
    ED_ASSERT(riff);
    CRiff* file = dynamic_cast<CRiff*>(HandleGet(riff, HANDLE_KEY_NONE));
    ED_ASSERT_MSG(file, "handle is not an HRiff");
    return file;
}

RiffChunk* FindChunk(const CRiff* file, uint32_t id) {
    return static_cast<RiffChunk*>(HashFind(&file->chunks, id));
}

// A new, empty record at the end of the chunk order.
RiffChunk* AddRecord(CRiff* file, uint32_t id) {
    RiffChunk* chunk = new RiffChunk;
    chunk->id = id;
    HashEntryInit(&file->chunks, chunk);
    HashAdd(&file->chunks, chunk, HashKey32(id));
    return chunk;
}

// Takes a chunk's committed bytes out of (or into) the total.
void Uncount(CRiff* file, const RiffChunk* chunk) {
    if (chunk->size)
        file->total -= uint64_t(chunk->size) + RIFF_CHUNK_HEAD_SIZE;
}
void Count(CRiff* file, const RiffChunk* chunk) {
    if (chunk->size)
        file->total += uint64_t(chunk->size) + RIFF_CHUNK_HEAD_SIZE;
}

// Reads the chunks of the image after the header, as far as they fit.
void ParseChunks(CRiff* file, const uint8_t* image, uint32_t length) {
    uint32_t at = RIFF_HEADER_SIZE;
    uint32_t discarded = 0;
    while (length - at >= RIFF_CHUNK_HEAD_SIZE) {
        const uint32_t id = ReadU32(image + at);
        const uint32_t size = ReadU32(image + at + 4);
        if (size > length - at - RIFF_CHUNK_HEAD_SIZE)
            break;   // runs past the end: the chunk list ends here
        const uint8_t* data = image + at + RIFF_CHUNK_HEAD_SIZE;
        at += RIFF_CHUNK_HEAD_SIZE + size;
        if (size == 0) {
            if (discarded++ < kDiscardLogLimit)
                LogMsg(LOG_LEVEL_WARNING, "Riff: Discarding zero byte chunk %u", id);
            continue;
        }
        RiffChunk* chunk = FindChunk(file, id);
        if (!chunk)
            chunk = AddRecord(file, id);
        Uncount(file, chunk);   // a repeated id: the later chunk replaces the earlier
        chunk->data = data;
        chunk->size = size;
        Count(file, chunk);
    }
    if (discarded > kDiscardLogLimit)
        LogMsg(LOG_LEVEL_WARNING, "Riff: Discarded %u more zero byte chunks", discarded - kDiscardLogLimit);
}

// The string that starts at *cursor and ends at the first character of
// charSize bytes that is zero before end; the cursor moves past it.
const void* ReadString(const uint8_t** cursor, const uint8_t* end, size_t charSize) {
    ED_ASSERT(cursor);
    const uint8_t* start = *cursor;
    if (!start || !end || start >= end)
        return nullptr;
    for (const uint8_t* at = start; size_t(end - at) >= charSize; at += charSize) {
        bool zero = true;
        for (size_t i = 0; i < charSize; ++i)
            zero = zero && at[i] == 0;
        if (zero) {
            *cursor = at + charSize;
            return start;
        }
    }
    return nullptr;
}

}  // namespace

uint32_t RiffGetType(uint32_t length, const void* data) {
    ED_ASSERT(data);
    if (length < RIFF_HEADER_SIZE)
        return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (memcmp(bytes, kMagic, sizeof(kMagic)) != 0)
        return 0;
    return bytes[4] <= RIFF_KIND_MAX ? bytes[4] : 0;
}

HRiff RiffCreate(uint32_t kind) {
    ED_ASSERT(kind >= 1 && kind <= RIFF_KIND_MAX);
    return HandleCreate(new CRiff(kind, RIFF_FLAG_WRITABLE), u"HRiff", HANDLE_KEY_NONE, nullptr, nullptr);
}

HRiff RiffOpen(uint32_t flags, uint32_t length, const void* data) {
    ED_ASSERT(data);
    ED_ASSERT(length >= RIFF_HEADER_SIZE);
    ED_ASSERT_MSG(memcmp(data, kMagic, sizeof(kMagic)) == 0, "not a chunk file");
    const uint8_t* source = static_cast<const uint8_t*>(data);
    ED_ASSERT(source[4] <= RIFF_KIND_MAX);

    CRiff* file = new CRiff(source[4], flags & kFlagsAll);
    const uint8_t* image = source;
    if (!(flags & RIFF_FLAG_IN_PLACE)) {
        file->image = static_cast<uint8_t*>(MEM_DUP(data, length, 0));
        image = file->image;
    }
    ParseChunks(file, image, length);
    return HandleCreate(file, u"HRiff", HANDLE_KEY_NONE, nullptr, nullptr);
}

const void* RiffGetChunk(HRiff riff, uint32_t id, uint32_t* size) {
    const CRiff* file = RiffOf(riff);
    if (size)
        *size = 0;
    RiffChunk* chunk = FindChunk(file, id);
    if (!chunk)
        return nullptr;
    ED_ASSERT_MSG(!(chunk->state & kStateOpen), "chunk is open for writing");
    if (chunk->size == 0)
        return nullptr;
    ++chunk->borrows;
    if (size)
        *size = chunk->size;
    return chunk->data;
}

void RiffReleaseChunk(HRiff riff, uint32_t id) {
    RiffChunk* chunk = FindChunk(RiffOf(riff), id);
    ED_ASSERT_MSG(chunk, "no such chunk");
    ED_ASSERT_MSG(!(chunk->state & kStateOpen), "chunk is open for writing");
    ED_ASSERT_MSG(chunk->borrows > 0, "chunk is not borrowed");
    --chunk->borrows;
}

TArray<uint8_t>* RiffAddChunk(HRiff riff, uint32_t id) {
    CRiff* file = RiffOf(riff);
    ED_ASSERT_MSG(file->flags & kFlagsWritable, "chunk file is read-only");
    RiffChunk* chunk = FindChunk(file, id);
    if (chunk) {
        ED_ASSERT_MSG(!(file->flags & RIFF_FLAG_ADD_ONLY), "chunk exists and may not be replaced");
        ED_ASSERT_MSG(!(chunk->state & kStateOpen), "chunk is open for writing");
        ED_ASSERT_MSG(chunk->borrows == 0, "chunk is borrowed");
    } else {
        chunk = AddRecord(file, id);
    }
    chunk->state |= kStateOpen;
    chunk->writer.Shrink(0);
    return &chunk->writer;
}

void RiffCloseChunk(HRiff riff, uint32_t id) {
    CRiff* file = RiffOf(riff);
    ED_ASSERT_MSG(file->flags & kFlagsWritable, "chunk file is read-only");
    RiffChunk* chunk = FindChunk(file, id);
    ED_ASSERT_MSG(chunk, "no such chunk");
    ED_ASSERT_MSG(chunk->state & kStateOpen, "chunk is not open");

    Uncount(file, chunk);
    // The written bytes become the committed ones; the old committed block
    // (now in writer) is freed.
    const Array written = chunk->writer;
    static_cast<Array&>(chunk->writer) = chunk->bytes;
    static_cast<Array&>(chunk->bytes) = written;
    chunk->writer.Free();
    chunk->data = chunk->bytes.Data();
    chunk->size = chunk->bytes.Count();
    Count(file, chunk);
    chunk->state &= ~kStateOpen;
}

void RiffSave(HRiff riff, Array* bytes) {
    const CRiff* file = RiffOf(riff);
    ED_ASSERT(bytes);
    const uint32_t start = bytes->count;
    ED_ASSERT_MSG(file->total <= uint64_t(UINT32_MAX - start), "chunk file too large to save");

    uint8_t header[RIFF_HEADER_SIZE];
    memcpy(header, kMagic, sizeof(kMagic));
    header[4] = uint8_t(file->kind);
    ArrayAppend(bytes, 1, header, RIFF_HEADER_SIZE);
    const uint32_t end = start + uint32_t(file->total);
    ArrayGrow(bytes, 1, end, end);

    uint8_t* out = static_cast<uint8_t*>(bytes->data);
    uint32_t at = start + RIFF_HEADER_SIZE;
    for (void* element = HashFirst(&file->chunks); element; element = HashNext(&file->chunks, element)) {
        const RiffChunk* chunk = static_cast<const RiffChunk*>(element);
        if (chunk->size == 0)
            continue;
        ED_ASSERT(chunk->size <= end - at && end - at - chunk->size >= RIFF_CHUNK_HEAD_SIZE);
        WriteU32(out + at, chunk->id);
        WriteU32(out + at + 4, chunk->size);
        memcpy(out + at + RIFF_CHUNK_HEAD_SIZE, chunk->data, chunk->size);
        at += RIFF_CHUNK_HEAD_SIZE + chunk->size;
    }
    ED_ASSERT_MSG(at == end, "chunk sizes do not add up to the total");
}

const char16_t* RiffReadStringW(const uint8_t** cursor, const uint8_t* end) {
    return static_cast<const char16_t*>(ReadString(cursor, end, sizeof(char16_t)));
}

const char* RiffReadString(const uint8_t** cursor, const uint8_t* end) {
    return static_cast<const char*>(ReadString(cursor, end, sizeof(char)));
}
