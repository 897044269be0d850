// TextCache: the string records of each thread's text context. It finds
// the block file that holds a string, asks once per block for the file to
// be fetched, loads whole blocks when they are present, keeps the records
// in use, answers the decode requests waiting for them, and frees records
// nobody used for a minute.
//
// Invariants:
// - An entry without a record is never freed: a request waits on it. The
//   eviction walk stops at it, at an entry with waiting requests or one
//   being answered, at the first entry used within the last minute, and
//   after 128 frees.
// - Block files come from outside the process. Every record is checked when
//   its block loads (size, bits 1-16, room in the file) before it is stored;
//   an invalid record ends the walk with a log line, and the block's later
//   ids are answered with the empty string, so that no request waits for
//   ever on bad data. A block whose file is absent keeps waiting: the
//   downloader may bring it.
// - Requests are answered only in the pass's last step (the ready list),
//   never while the loading list is walked, so a decode callback that files
//   new requests or cancels others cannot disturb a walk. An entry whose
//   requests are being answered hands them to the answering loop first;
//   requests filed for it meanwhile wait for the next turn of the loop.
#include <cstddef>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Products/Kv/Text/textint.h"

namespace {

const TextFileCalls kFileCalls = {FileNameToId, FileOpen, FileIsAvailable, FileLoad, FileUnload, HandleClose};

// The record of the empty string: plain UTF-16 without payload.
constexpr uint8_t kEmptyRecord[TEXT_RECORD_HEADER_BYTES] = {TEXT_RECORD_HEADER_BYTES, 0, 0, 0, TEXT_RECORD_BITS_MAX,
                                                            0};

TextCache& Cache() {
    return TextContextGet()->cache;
}

uint32_t EntryKey(uint32_t id, uint32_t language) {
    return HashKey64(uint64_t{language} << 32 | id);
}

TextRecordHeader HeaderOf(const uint8_t* record) {
    TextRecordHeader header;
    std::memcpy(&header, record, sizeof header);
    return header;
}

TextEntry* FindEntry(TextCache& cache, uint32_t id, uint32_t language) {
    const uint32_t key = EntryKey(id, language);
    for (void* e = HashFindFirst(&cache.entries, key); e; e = HashFindNext(&cache.entries, e)) {
        TextEntry* const entry = static_cast<TextEntry*>(e);
        if (entry->id == id && entry->language == language)
            return entry;
    }
    return nullptr;
}

TextEntry* CreateEntry(TextCache& cache, uint32_t id, uint32_t language) {
    TextEntry* const entry = new TextEntry;
    entry->id = id;
    entry->language = language;
    ListLinkInitAt(entry, offsetof(TextEntry, readyLink));
    HashEntryInit(&cache.entries, entry);
    HashAdd(&cache.entries, entry, EntryKey(id, language));
    return entry;
}

void FreeEntry(TextCache& cache, TextEntry* entry) {
    HashRemove(&cache.entries, entry);
    ListUnlink(&cache.ready, entry);
    delete[] entry->record;
    delete entry;
}

// Marks an entry used now: the most recent end of the use order.
void Touch(TextCache& cache, TextEntry* entry) {
    entry->lastUse = cache.clock;
    ListLink(&cache.entries.all, entry, LIST_LINK_BEFORE, nullptr);
}

// Gives the entry a private copy of a checked record, unless it holds one.
void TextEntrySetRecord(TextEntry* entry, const uint8_t* record) {
    if (entry->record)
        return;
    const uint32_t size = HeaderOf(record).size;
    entry->record = new uint8_t[size];
    std::memcpy(entry->record, record, size);
}

// Queues the entry's waiting requests for the pass's answering step.
void MarkReady(TextCache& cache, TextEntry* entry) {
    if (entry && entry->record && !entry->waiting.Empty() && !ListIsLinked(&cache.ready, entry))
        ListLink(&cache.ready, entry, LIST_LINK_BEFORE, nullptr);
}

// Stores a checked record of a loaded block; returns the entry, or null when
// there is none (an empty string nobody waits for makes none). An empty
// string somebody waits for is a wording the content lacks (unless it is
// TEXT_ID_NONE): logged once.
TextEntry* TextCacheStoreRecord(TextCache& cache, uint32_t language, uint32_t id, const uint8_t* record) {
    const bool empty = HeaderOf(record).size <= TEXT_RECORD_HEADER_BYTES;
    TextEntry* entry = FindEntry(cache, id, language);
    if (!entry) {
        if (empty)
            return nullptr;
        entry = CreateEntry(cache, id, language);
    }
    if (empty && id != TEXT_ID_NONE && !entry->record && cache.logged.insert(uint64_t{language} << 32 | id).second)
        LogMsg(LOG_LEVEL_ERROR, "Text: string %u of language %u has no text", id, language);
    Touch(cache, entry);
    TextEntrySetRecord(entry, record);
    return entry;
}

// The id at which a block's records stop being valid (block->end when all
// are): a record must fit in what remains and have size 6 or more and bits
// 1-16. Valid records are stored; each stored entry with waiting requests
// is queued.
uint32_t StoreBlock(TextCache& cache, const TextBlock* block, const uint8_t* data, uint32_t size) {
    uint32_t offset = 0;
    for (uint32_t id = block->first; id < block->end; ++id) {
        const uint32_t remaining = size - offset;
        if (remaining < TEXT_RECORD_HEADER_BYTES)
            return id;
        const TextRecordHeader header = HeaderOf(data + offset);
        if (header.size < TEXT_RECORD_HEADER_BYTES || header.size > remaining || header.bits == 0 ||
            header.bits > TEXT_RECORD_BITS_MAX)
            return id;
        MarkReady(cache, TextCacheStoreRecord(cache, block->language, id, data + offset));
        offset += header.size;
    }
    return block->end;
}

// Tries to load a wanted block, on its schedule: at once, then every 32 ms
// for the first quarter second, then every 128 ms.
void TextCacheTryLoad(TextCache& cache, TextBlock* block, uint32_t elapsed) {
    const uint32_t a = block->accumulator;
    const uint32_t b = a + elapsed;
    block->accumulator = b;
    if (!(a == 0 || (a <= 256 && a / 32 != b / 32) || (a > 256 && a / 128 != b / 128)))
        return;

    const uint32_t fileId = cache.files->nameToId(block->name);
    if (fileId != 0 && !block->requested) {
        ED_ASSERT_MSG(cache.loadCallback != nullptr, "TextCacheSetLoadCallback not called");
        block->requested = 1;
        cache.inLoadCallback = true;
        cache.loadCallback(fileId);
        cache.inLoadCallback = false;
    }
    if (!block->file) {
        uint32_t error = 0;
        block->file = cache.files->open(block->name, FILE_OPEN_READ, &error);
        if (!block->file)
            return;
    }
    if (!cache.files->isAvailable(block->file))
        return;

    uint32_t size = 0;
    const void* const data = cache.files->load(block->file, &size);
    uint32_t invalidAt = block->first;
    if (data)
        invalidAt = StoreBlock(cache, block, static_cast<const uint8_t*>(data), size);
    if (invalidAt != block->end)
        LogMsg(LOG_LEVEL_ERROR, "Invalid text string file data at language %u string %u", block->language, invalidAt);
    if (data)
        cache.files->unload(block->file, data);
    cache.files->close(block->file);
    block->file = nullptr;
    ListUnlink(&cache.loading, block);
    block->accumulator = 0;

    // The strings from the invalid record on are answered as empty: their
    // requests complete with that piece empty, and the entries can be freed
    // in their time. A later request after that loads the block again.
    for (uint32_t id = invalidAt; id < block->end; ++id) {
        TextEntry* const entry = FindEntry(cache, id, block->language);
        if (!entry)
            continue;
        TextEntrySetRecord(entry, kEmptyRecord);
        MarkReady(cache, entry);
    }
}

// Moves an array's storage into another (empty, without storage) one.
void TakeArray(Array* to, Array* from) {
    const uint32_t hint = to->hint;
    *to = *from;
    *from = Array();
    from->hint = hint;
}

// Answers every waiting request of an entry, the last registered first.
void TextCacheRunEntry(TextCache& cache, TextEntry* entry) {
    ListUnlink(&cache.ready, entry);
    TArray<TextRequest*> batch(entry->waiting.hint);
    TakeArray(&batch, &entry->waiting);
    ++entry->running;
    for (uint32_t i = batch.Count(); i-- > 0;)
        TextDecodeOnString(batch[i], entry->id, entry->record);
    --entry->running;
    // The entry keeps its storage unless requests were filed meanwhile.
    if (entry->waiting.Empty() && entry->waiting.capacity == 0) {
        batch.Shrink(0);
        TakeArray(&entry->waiting, &batch);
    }
}

}  // namespace

void TextCacheInit(TextCache* cache) {
    ListInitAt(&cache->ready, offsetof(TextEntry, readyLink));
    ListInitAt(&cache->loading, offsetof(TextBlock, loadingLink));
    HashInit(&cache->entries, offsetof(TextEntry, hashEntry), 8);
    // A block load stores all its strings, so a long session holds many
    // thousands: the buckets may grow past the usual 1024, keeping chains
    // short (each lookup of a request walks one).
    cache->entries.maxBuckets = TEXT_CACHE_MAX_BUCKETS;
    cache->files = &kFileCalls;
}

void TextCacheDestroy(TextCache* cache) {
    while (TextEntry* const entry = static_cast<TextEntry*>(HashFirst(&cache->entries)))
        FreeEntry(*cache, entry);
    HashDestroy(&cache->entries);
    ListUnlinkAll(&cache->loading);
    for (uint32_t language = 0; language < TEXT_LANGUAGE_COUNT; ++language) {
        for (uint32_t i = 0; i < cache->blockCount[language]; ++i) {
            if (cache->blocks[language][i].file)
                cache->files->close(cache->blocks[language][i].file);
        }
        delete[] cache->blocks[language];
        cache->blocks[language] = nullptr;
        cache->blockCount[language] = 0;
    }
}

void TextCacheSetFileCalls(const TextFileCalls* calls) {
    Cache().files = calls ? calls : &kFileCalls;
}

void TextCacheSetLoadCallback(TextCacheLoadCallback callback, uint32_t stringsPerBlock) {
    TextCache& cache = Cache();
    ED_ASSERT(stringsPerBlock > 0);
    for (uint32_t language = 0; language < TEXT_LANGUAGE_COUNT; ++language)
        ED_ASSERT_MSG(cache.blockCount[language] == 0 || stringsPerBlock == cache.stringsPerBlock,
                      "strings per block changed after the language files were set");
    cache.loadCallback = callback;
    cache.stringsPerBlock = stringsPerBlock;
}

void TextCacheSetLanguageFiles(uint32_t language, uint32_t count, const char16_t* const* names) {
    TextCache& cache = Cache();
    ED_ASSERT(language < TEXT_LANGUAGE_COUNT);
    ED_ASSERT(cache.blockCount[language] == 0);
    ED_ASSERT(cache.stringsPerBlock != 0);
    ED_ASSERT(count > 0 && names != nullptr);
    ED_ASSERT(uint64_t{count} * cache.stringsPerBlock <= UINT32_MAX);
    TextBlock* const blocks = new TextBlock[count];
    for (uint32_t i = 0; i < count; ++i) {
        ED_ASSERT(names[i] != nullptr);
        TextBlock& block = blocks[i];
        block.requested = 0;
        block.accumulator = 0;
        block.name = names[i];
        block.file = nullptr;
        block.language = language;
        block.first = i * cache.stringsPerBlock;
        block.end = (i + 1) * cache.stringsPerBlock;
        ListLinkInitAt(&block, offsetof(TextBlock, loadingLink));
    }
    cache.blocks[language] = blocks;
    cache.blockCount[language] = count;
}

void TextCacheRequest(uint32_t language, uint32_t id, TextRequest* request) {
    TextCache& cache = Cache();
    ED_ASSERT(language < TEXT_LANGUAGE_COUNT);
    ED_ASSERT_MSG(cache.blockCount[language] != 0, "no string-block files for the language");
    ED_ASSERT_MSG(!cache.inLoadCallback, "the load callback may not decode");
    TextEntry* entry = FindEntry(cache, id, language);
    if (!entry)
        entry = CreateEntry(cache, id, language);
    Touch(cache, entry);
    entry->waiting.Add(request);
    // An id from outside the process may lie beyond every block of the
    // language: it reads as the empty string.
    const uint32_t block = id / cache.stringsPerBlock;
    if (block >= cache.blockCount[language] && !entry->record) {
        LogMsg(LOG_LEVEL_ERROR, "Text: string %u is beyond the string blocks of language %u", id, language);
        TextEntrySetRecord(entry, kEmptyRecord);
    }
    if (entry->record)
        MarkReady(cache, entry);
    else
        ListLink(&cache.loading, &cache.blocks[language][block], LIST_LINK_BEFORE, nullptr);
}

void TextCachePass(uint32_t elapsed) {
    TextCache& cache = Cache();
    ED_ASSERT_MSG(!cache.inLoadCallback, "the load callback may not decode");
    cache.clock += elapsed;

    // Eviction, from the least recently used.
    for (uint32_t freed = 0; freed < TEXT_CACHE_FREE_PER_PASS; ++freed) {
        TextEntry* const entry = static_cast<TextEntry*>(HashFirst(&cache.entries));
        if (!entry || !entry->record || !entry->waiting.Empty() || entry->running ||
            cache.clock - entry->lastUse <= TEXT_CACHE_IDLE_MS)
            break;
        FreeEntry(cache, entry);
    }

    // Loads. A try takes only its own block off the list.
    for (TextBlock* block = ListHeadT<TextBlock>(&cache.loading); block;) {
        TextBlock* const next = ListNextT(&cache.loading, block);
        TextCacheTryLoad(cache, block, elapsed);
        block = next;
    }

    // Answers, including entries that become ready meanwhile.
    while (TextEntry* const entry = ListHeadT<TextEntry>(&cache.ready))
        TextCacheRunEntry(cache, entry);
}

void TextCacheUpdate(uint32_t elapsedMs) {
    TextCachePass(elapsedMs);
}
