// textint: the text system's private header. The word format of encoded
// texts, the encoder, the parser's steps and the per-thread text context.
//
// The word format is shared with the game servers, so every value below is
// fixed. A word is read by its context:
//   0          terminator: ends the whole text, always its last word
//   1          ends a literal run, a literal parameter or a nested text
//   2          joins a further segment to the text
//   3          starts a literal run (characters up to the next 1)
//   4-9        invalid everywhere
//   >= 10      a UTF-16 code unit, inside literal runs and literal parameters
//   0x101-0x10F after a segment's id: a parameter marker, 0x100 + kind 1-15
//   elsewhere  a value word: low 15 bits = digit + 0x100, bit 15 set on every
//              word of a number but its last
// Numbers (string ids, numeric parameters, keys) are value chains in base
// 0x7F00, most significant digit first. A segment is its id chain, a key
// chain (present exactly when the word after the id has bit 15 set; always
// at least two words), then its parameter groups. A text is pieces
// (segments and literal runs) followed by its end word: 0 for a whole text,
// 1 for a nested text.
//
// Invariants the parser keeps for data from outside: it reads no word at or
// past the end pointer it is given, and it walks nested texts with a depth
// count instead of recursion, so no input can exhaust the stack.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Products/Kv/Text/TextApi.h"

// Words ---------------------------------------------------------------------------

constexpr uint16_t TERM_FINAL = 0;
constexpr uint16_t TERM_INTERMEDIATE = 1;
constexpr uint16_t CONCAT_SEGMENT = 2;
constexpr uint16_t CONCAT_LITERAL = 3;
constexpr uint16_t STRING_CHAR_FIRST = 10;
constexpr uint16_t WORD_VALUE_BASE = 0x100;
constexpr uint16_t WORD_BIT_MORE = 0x8000;
constexpr uint32_t WORD_VALUE_RADIX = 0x7F00;
// The largest number that one value word holds (0x7EFF).
constexpr uint32_t WORD_VALUE_MAX = WORD_VALUE_RADIX - 1;
constexpr uint16_t PARAM_MARKER_BASE = 0x100;
// What a literal parameter's character below STRING_CHAR_FIRST is written as.
constexpr uint16_t STRING_CHAR_REPLACEMENT = 0xFFFD;

// Word tests, on a word or on the word a position holds.
constexpr bool IsControl(uint16_t word) {
    return word <= CONCAT_LITERAL;
}
constexpr bool IsValueWord(uint16_t word) {
    return (word & ~WORD_BIT_MORE) >= WORD_VALUE_BASE;
}
constexpr bool IsParam(uint16_t word) {
    return uint32_t{word} > PARAM_MARKER_BASE && uint32_t{word} <= PARAM_MARKER_BASE + TEXT_PARAM_KIND_MAX;
}
constexpr bool IsParamNumeric(uint16_t word) {
    return IsParam(word) && TextKindIsNumeric(uint32_t{word} - PARAM_MARKER_BASE);
}
constexpr bool IsParamLiteral(uint16_t word) {
    return IsParam(word) && TextKindIsLiteral(uint32_t{word} - PARAM_MARKER_BASE);
}
constexpr bool IsParamSegment(uint16_t word) {
    return IsParam(word) && TextKindIsText(uint32_t{word} - PARAM_MARKER_BASE);
}
inline bool IsParam(const uint16_t* data) {
    return IsParam(*data);
}
inline bool IsParamNumeric(const uint16_t* data) {
    return IsParamNumeric(*data);
}
inline bool IsParamSegment(const uint16_t* data) {
    return IsParamSegment(*data);
}

// The marker of a parameter kind (1-15).
constexpr uint16_t ParamMarker(uint32_t kind) {
    return static_cast<uint16_t>(PARAM_MARKER_BASE + kind);
}

// Encoder ---------------------------------------------------------------------------

// Writes encoded texts into one growable word array (the caller's or a pool
// buffer). Every step asserts on a malformed array or argument.
class TextEncoder {
public:
    explicit TextEncoder(TArray<uint16_t>* words) : words_(words) {}

    // Appends one segment: id (a secret id is written as id 0) and count
    // parameters (whose texts must not live in the array). A non-empty
    // array must end in its terminator, which becomes the join word 2.
    void EncodeIdArgs(uint32_t id, const TextParam* params, uint32_t count);
    // The same with the id (and key) copied from the id words of a segment.
    void EncodeWordsArgs(EncodedText idWords, const TextParam* params, uint32_t count);
    // Appends the whole text (not empty; it may be the array's own) as
    // further pieces.
    void AppendEncoded(EncodedText text);
    // Appends a number as a value chain.
    void PutValue(uint64_t number);
    // Appends a key chain: the number's value chain, with a leading zero
    // digit when it would be a single word (a key is at least two words).
    void PutKey(uint64_t key);
    // Ends the array with the terminator.
    void Terminate();

private:
    void Join(uint16_t first);
    void CheckParams(const TextParam* params, uint32_t count) const;
    void PutParams(const TextParam* params, uint32_t count);
    void PutLiteral(const char16_t* string);
    void PutWords(const uint16_t* words, uint32_t n);

    TArray<uint16_t>* words_;
};

// Parser ------------------------------------------------------------------------------

// Strict steps assert (after the parse record's dump) where lenient steps
// return null. Every step takes its position and the end pointer (one past
// the terminator) and returns the position after what it read.
enum TextParseMode : uint32_t {
    TEXT_LENIENT = 0,
    TEXT_STRICT = 1,
};

// A number's chain: 32-bit (a longer value wraps), 64-bit, or skipped.
const uint16_t* TextReadValue(const uint16_t* data, const uint16_t* term, TextParseMode mode, uint32_t* value);
const uint16_t* TextReadValue64(const uint16_t* data, const uint16_t* term, TextParseMode mode, uint64_t* value);
const uint16_t* TextSkipValue(const uint16_t* data, const uint16_t* term, TextParseMode mode);
// A segment's id and key chains (key 0 when there is none).
const uint16_t* TextReadIdKey(const uint16_t* data, const uint16_t* term, TextParseMode mode, uint32_t* id,
                              uint64_t* key);
const uint16_t* TextSkipIdKey(const uint16_t* data, const uint16_t* term, TextParseMode mode);
// Characters from the first one (after word 3 or a literal marker) to past
// the closing word 1.
const uint16_t* TextSkipLiteral(const uint16_t* data, const uint16_t* term, TextParseMode mode);
// A numeric or literal parameter group, from its marker.
const uint16_t* TextSkipParam(const uint16_t* data, const uint16_t* term, TextParseMode mode);
// One text or nested text, to past its end word (0 or 1).
const uint16_t* TextParseText(const uint16_t* data, const uint16_t* term, TextParseMode mode);
// TextParseText of a whole text inside its own parse record. The text is
// valid when this returns exactly term.
const uint16_t* TextValidate(const uint16_t* begin, const uint16_t* term, TextParseMode mode);

// One past the first 0 word of text.
const uint16_t* TextEnd(EncodedText text);

// The thread's parse record, reported when a strict step fails. Parses do
// not nest: a top-level walk begins and ends one record.
void TextParseBegin(const uint16_t* begin, const uint16_t* end);
void TextParseBeginSubstitute(const uint16_t* begin, const uint16_t* end, uint32_t substituteId,
                              EncodedText substituteText);
void TextParseEnd();
// Logs the recorded text (and substitute string) as hex words.
void TextParseDump();
// A strict failure: the dump, then the assertion.
[[noreturn]] void TextParseFail(const char* expression, const char* file, int line);

// Checks a condition of a parse step: a strict step fails with the
// condition's text, a lenient one returns null.
#define TEXT_PARSE_CHECK(mode, cond)                                   \
    do {                                                               \
        if (!(cond)) {                                                 \
            if ((mode) == TEXT_STRICT)                                 \
                TextParseFail(#cond, __FILE_NAME__, __LINE__);         \
            return nullptr;                                            \
        }                                                              \
    } while (0)

// The strict check of a walk that has no lenient form.
#define TEXT_PARSE_CHECK_STRICT(cond)                                  \
    do {                                                               \
        if (!(cond))                                                   \
            TextParseFail(#cond, __FILE_NAME__, __LINE__);             \
    } while (0)

// Asserts, with the dump, that words begin..end are one valid text.
void TextCheckValid(const uint16_t* begin, const uint16_t* end, const char* file, int line);
#define TEXT_CHECK_VALID(begin, end) TextCheckValid((begin), (end), __FILE_NAME__, __LINE__)

// Grammar fix-ups (TextFixup.cpp) ---------------------------------------------------------

struct ConstTextFixup;

// Item kinds of the fix-up tokenizer.
enum TextFixupItemKind : uint32_t {
    TEXT_FIXUP_TAG = 0,      // "[" to the next "]" (or the text's end)
    TEXT_FIXUP_MARKUP = 1,   // "<" to the next ">"
    TEXT_FIXUP_WORD = 2,     // a run of word characters
    TEXT_FIXUP_OTHER = 3,    // separators, escapes, words 1 and 3, tags without a rule
};

// Rule kinds of the fix-up table (ConstTextFixup::value).
enum TextFixupRuleKind : uint32_t {
    TEXT_FIXUP_RULE_BOUNDARY = 0,
    TEXT_FIXUP_RULE_SYMBOL = 1,
    TEXT_FIXUP_RULE_SPEAKER = 2,
    TEXT_FIXUP_RULE_SUFFIX = 3,
    TEXT_FIXUP_RULE_MARKER = 4,
    TEXT_FIXUP_RULE_ARTICLE = 5,
    TEXT_FIXUP_RULE_PARTICLE = 6,
};

// One item of a text being fixed up: characters first to end - 1 of the
// text, its kind, and for a tag its rule (null for every other kind).
struct TextFixupItem {
    uint32_t first;
    uint32_t end;
    TextFixupItemKind kind;
    const ConstTextFixup* rule;
};

// The fix-up state of a text context, kept between texts so that a steady
// stream of decodes allocates nothing: the items of the text being fixed up
// (empty between calls) and a scratch string for tag names and log lines.
struct TextFixupState {
    TArray<TextFixupItem> items{128};
    TArray<char16_t> chars{64};
};

// Writes the display string of a fully substituted text into output (its
// previous content is dropped), terminated. The text is what the decoder
// holds after its last substitution: literal runs (word 3, characters,
// word 1) and the terminator; words 1 and 3 separate and are never copied,
// and any other word is read as a character. Square-bracket tags are
// resolved for language (0-17) with the decode option (not 0: the speaker
// is female unless a speaker tag says otherwise); angle-bracket markup is
// copied unchanged and backslash escapes are removed. secretText says that
// the text holds a deciphered secret string: a tag without a rule is then
// logged with the text's length instead of the text. Runs on the calling
// thread's text context and is not re-entrant (it calls nothing outside the
// text system).
void TextFixupApply(TArray<uint16_t>* output, const uint16_t* text, uint32_t language, uint32_t option,
                    bool secretText);

// String blocks and the text cache (TextCache.cpp) -----------------------------------------
//
// A string-block file holds one record per string id of its block, in id
// order, back to back: size (u16, the header's 6 bytes included, at least
// 6), base (u16, the first character of the record's direct range), bits
// (u8, bits per packed symbol, 1-16; base 0 with 16 bits and an even payload
// is plain UTF-16), a reserved byte, then size - 6 bytes of payload (packed,
// and for secret strings enciphered). All little-endian; an empty string is
// a 6-byte record. The files come from outside the process: every record is
// checked when its block loads, before anything reads it.

// Languages 0-17.
constexpr uint32_t TEXT_LANGUAGE_COUNT = 18;
constexpr uint32_t TEXT_RECORD_HEADER_BYTES = 6;
constexpr uint32_t TEXT_RECORD_BITS_MAX = 16;
// Symbols 1-31 of a packed record stand for the characters of the symbol
// table (ConstGetTextPackSymbols); a symbol m of 32 or more is base + m - 32.
constexpr uint32_t TEXT_PACK_DIRECT_FIRST = 32;

struct TextRecordHeader {
    uint16_t size;
    uint16_t base;
    uint8_t bits;
    uint8_t reserved;
};
static_assert(sizeof(TextRecordHeader) == TEXT_RECORD_HEADER_BYTES, "a string record's header is 6 bytes");

// Cached strings unused for longer than this are freed (cache clock, ms).
constexpr uint32_t TEXT_CACHE_IDLE_MS = 60000;
// Entries freed at most per pass.
constexpr uint32_t TEXT_CACHE_FREE_PER_PASS = 128;
// Buckets of the entry hash at most: the strings of every block of the
// twelve languages with files give chains of about ten.
constexpr uint32_t TEXT_CACHE_MAX_BUCKETS = 1u << 17;

// The file calls of the cache: the File module's unless a test installs
// its own (TextCacheSetFileCalls).
struct TextFileCalls {
    uint32_t (*nameToId)(const char16_t* name);
    HFile (*open)(const char16_t* name, uint32_t flags, uint32_t* error);
    bool (*isAvailable)(HFile file);
    const void* (*load)(HFile file, uint32_t* size);
    void (*unload)(HFile file, const void* content);
    void (*close)(HHandle handle);
};

// One block file of a language.
struct TextBlock {
    uint32_t requested;      // the load callback was called for it
    uint32_t accumulator;    // ms since its last successful load (the try schedule)
    const char16_t* name;    // not owned
    HFile file;              // open while its data are incomplete
    uint32_t language;
    uint32_t first;          // first string id
    uint32_t end;            // one past the last
    ListNode loadingLink;
};

// One cached string of a language. Entries are filed in the cache's hash by
// (id, language); the hash's all-elements list runs from the least to the
// most recently used.
struct TextEntry {
    HashEntry hashEntry;
    uint32_t id;
    uint32_t language;
    TArray<TextRequest*> waiting{64};   // requests to answer, in registration order
    uint8_t* record = nullptr;          // a private copy of the record, or none
    uint32_t lastUse = 0;               // cache clock
    uint32_t running = 0;               // its requests are being answered: not freed meanwhile
    ListNode readyLink;
};

struct TextCache {
    TextCacheLoadCallback loadCallback = nullptr;
    uint32_t stringsPerBlock = 0;
    List ready;                                       // TextEntry::readyLink
    Hash entries;
    TextBlock* blocks[TEXT_LANGUAGE_COUNT] = {};
    uint32_t blockCount[TEXT_LANGUAGE_COUNT] = {};
    List loading;                                     // TextBlock::loadingLink
    uint32_t clock = 0;                               // ms, advanced by the passes
    const TextFileCalls* files = nullptr;
    bool inLoadCallback = false;
    // (language << 32 | id) of the strings logged as having no text.
    std::unordered_set<uint64_t> logged;
};

// Registers a request for the string (id, language): answered in a cache
// pass once the string is present. An id beyond the language's blocks is
// answered with the empty string (and a log line). A string its block holds
// as the empty string is answered so too, and logged once per id and
// language ("Text: string %u of language %u has no text"; not TEXT_ID_NONE):
// a wording the content lacks shows in the session log.
void TextCacheRequest(uint32_t language, uint32_t id, TextRequest* request);
// One pass: clock, eviction, block loads, answers.
void TextCachePass(uint32_t elapsed);
// Installs the file calls of the thread's cache (null: the File module's).
void TextCacheSetFileCalls(const TextFileCalls* calls);
// Frees the cache's entries and blocks (the context's destruction).
void TextCacheDestroy(TextCache* cache);
void TextCacheInit(TextCache* cache);

// Decoding (TextDecode.cpp) -------------------------------------------------------------------

struct TextRequest {
    TextDecodeCallback callback = nullptr;   // cleared by cancellation
    uintptr_t context = 0;
    uint32_t current = 0;                    // which buffer holds the text
    TArray<uint16_t> buffers[2]{TArray<uint16_t>(128), TArray<uint16_t>(128)};   // the text and its next rewrite
    uint32_t pending = 0;                    // 1 while starting, + 1 per unanswered string
    uint32_t language = 0;
    uint32_t option = 0;
    bool secret = false;                     // a record was deciphered for it
    uint32_t secretId = 0;                   // the last such string
    ListNode link;                           // active or free list
    HashEntry hashEntry;                     // filed by callback XOR context
};

// One segment of a walk over a text (collecting leaves, substituting).
struct TextWalkFrame {
    uint32_t id;
    uint32_t destStart;          // where its words begin in the destination
    const uint16_t* groups;      // its first parameter group in the source
    bool sourceNested;           // a nested text of it holds a segment in the source
    bool destNested;             // ... still does after this walk
    bool replaced;               // a segment of its nested texts was replaced in this walk
};

struct TextDecoder {
    List active;                 // TextRequest::link
    List free;
    Hash requests;               // filed requests
    TArray<TextWalkFrame> walk{64};
};

// Writes a format string (terminated) with the groups of a segment (from
// its first group, in a valid text ending before term) in place of its
// placeholders %num1%-%num6% and %str1%-%str3%: "%%" is one "%", an unknown
// placeholder or one without a matching group writes nothing, a "%" without
// a closing "%" ends the formatting, and a character below 10 is written as
// U+001A (it makes the display string invalid, as any control character).
void TextFormat(const uint16_t* format, const uint16_t* groups, const uint16_t* term, TArray<uint16_t>* out);
// A number in decimal with "[sep]" before each group of three digits that
// still follows, then "[sing]" for 1 and "[plur]" for any other value.
void TextFormatNumber(uint32_t value, TArray<uint16_t>* out);

// Called by the cache for each request waiting on a string that is present.
void TextDecodeOnString(TextRequest* request, uint32_t id, const uint8_t* record);
// Unpacks a checked record into words (terminated), deciphering its payload
// first when key is not 0.
void TextUnpackRecord(const uint8_t* record, uint64_t key, TArray<uint16_t>* words);
void TextDecoderInit(TextDecoder* decoder);
void TextDecoderDestroy(TextDecoder* decoder);

// Logs words as "%04x " groups, eight to a line (the last holds the rest).
void TextLogWords(const uint16_t* begin, const uint16_t* end);

// Text context --------------------------------------------------------------------------

constexpr uint32_t TEXT_PROP_SLOT = 6;
constexpr uint32_t TEXT_BUFFER_HINT = 128;
// Free buffers that survive TextBufferRecycleAll.
constexpr uint32_t TEXT_BUFFER_KEEP = 16;

// A pool buffer: one encoded text.
struct TextBuffer {
    TArray<uint16_t> words{TEXT_BUFFER_HINT};
    ListNode link;
};

struct TextBufferPool {
    List inUse;
    uint32_t inUseCount = 0;
    List free;
    uint32_t freeCount = 0;
};

struct TextParseRecord {
    const uint16_t* begin = nullptr;
    const uint16_t* end = nullptr;
    uint32_t substituteId = 0;
    EncodedText substituteText = nullptr;
};

// All text state of one property context (slot 6).
struct TextContext {
    TextBufferPool pool;
    TextParseRecord parse;
    // Scratch arrays of the decoder: a record's payload, collected string
    // ids, an unpacked format string.
    TArray<uint8_t> scratchBytes{256};
    TArray<uint32_t> scratchIds{64};
    TArray<uint16_t> scratchWords{128};
    TextCache cache;
    TextDecoder decoder;
    TextFixupState fixup;
    uint32_t decodeOption = 0;
    uint32_t language = 0;
    uint32_t securityCount = 0;
    const uint8_t* securityBits = nullptr;
};

// The slot-6 constructor and destructor.
void* TextContextCreate();
void TextContextDestroy(void* context);
// The calling thread's text context (asserted to exist).
TextContext* TextContextGet();

// Takes a buffer from the pool (the caller empties it before writing).
TextBuffer* TextBufferAcquire();
