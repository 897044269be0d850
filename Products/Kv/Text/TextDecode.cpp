// TextDecode: turns encoded texts into display strings in the thread's
// language. A request collects the strings its text needs (the innermost
// segments first), waits through the text cache until each is present,
// unpacks each string record into its format string, substitutes the
// segment's parameters into it, and repeats outwards until the whole text is
// literal; then the grammar fix-ups run and the callback gets the result.
//
// Invariants:
// - A request's count is 1 while it starts, plus 1 per string registration
//   not yet answered; it returns to the free list when the count reaches 0.
//   Its two word buffers alternate: each substitution writes the other one.
// - A request is unfiled (out of the hash) before its callback runs, so a
//   cancel inside the callback cannot free the object whose string it reads;
//   it reaches the free list only after the callback returns.
// - The scratch arrays of the context are empty whenever a callback runs, so
//   a callback may start requests of its own.
// - The walks over texts are iterative (a frame stack in the context), so no
//   nesting depth of a text from outside can exhaust the stack.
// - Records come from outside: a format string may hold any character. One
//   below 10 would break the literal run it is written into, so it is
//   written as U+001A, a control character that the final check turns into
//   the empty string like any other.
// - The text of a request that deciphered a record is never logged.
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "Base/rtl/BitIo.h"
#include "Base/rtl/CptApi.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Products/Kv/Text/ConstText.h"
#include "Products/Kv/Text/textint.h"

namespace {

// What a format string's character below STRING_CHAR_FIRST is written as.
constexpr uint16_t kFormatControlReplacement = 0x1A;
// Characters hashed for a placeholder's name: "num1%".
constexpr uint32_t kPlaceholderChars = 5;

TextDecoder& Decoder() {
    return TextContextGet()->decoder;
}

uint32_t RequestKey(TextDecodeCallback callback, uintptr_t context) {
    return HashKey64(uint64_t{reinterpret_cast<uintptr_t>(callback) ^ context});
}

bool IsFiled(TextDecoder& decoder, const TextRequest* request) {
    return ListIsLinked(&decoder.requests.all, request);
}

void Append(TArray<uint16_t>* words, const char16_t* text) {
    for (; *text; ++text)
        words->Add(static_cast<uint16_t>(*text));
}

// Walks --------------------------------------------------------------------------------------
// Each walk takes a valid text (from its first word to one past its
// terminator) and runs inside its own parse record.

// The groups of the current segment, to its first control word or to a
// nested text's start (returned at the word after the marker; *nested set).
const uint16_t* SkipGroups(const uint16_t* data, const uint16_t* term, bool* nested) {
    for (;;) {
        TEXT_PARSE_CHECK_STRICT(data < term);
        if (IsControl(*data)) {
            *nested = false;
            return data;
        }
        if (IsParamSegment(*data)) {
            *nested = true;
            return data + 1;
        }
        data = TextSkipParam(data, term, TEXT_STRICT);
    }
}

// Walks the segments of a text in text order: begin(id, key) as each one
// starts, end() once its groups are done; the nested texts of a segment are
// walked between the two.
template <typename Begin, typename End>
void WalkSegments(const uint16_t* data, const uint16_t* term, Begin begin, End end) {
    TextParseBegin(data, term);
    for (;;) {
        // A piece, or the end word of the current text.
        TEXT_PARSE_CHECK_STRICT(data < term);
        const uint16_t word = *data;
        if (word == TERM_FINAL)
            break;
        if (word == TERM_INTERMEDIATE) {
            ++data;   // back to the groups of the nested text's segment
        } else if (word == CONCAT_LITERAL) {
            data = TextSkipLiteral(data + 1, term, TEXT_STRICT);
            continue;
        } else {
            if (word == CONCAT_SEGMENT)
                ++data;
            uint32_t id = 0;
            uint64_t key = 0;
            data = TextReadIdKey(data, term, TEXT_STRICT, &id, &key);
            begin(id, key);
        }
        bool nested = false;
        data = SkipGroups(data, term, &nested);
        if (!nested)
            end();
    }
    TextParseEnd();
}

// Appends the ids of the segments none of whose nested texts holds a
// segment (the leaves: the strings needed now).
void TextCollectLeafIds(const uint16_t* data, const uint16_t* term, TArray<uint32_t>* ids) {
    TArray<TextWalkFrame>& stack = Decoder().walk;
    stack.Shrink(0);
    WalkSegments(
        data, term,
        [&stack](uint32_t id, uint64_t) {
            if (!stack.Empty())
                stack.Back().sourceNested = true;
            TextWalkFrame frame{};
            frame.id = id;
            stack.Add(frame);
        },
        [&stack, ids] {
            const TextWalkFrame frame = stack.PopBack();
            if (!frame.sourceNested)
                ids->Add(frame.id);
        });
}

// The key of the last segment with the id (0 when it has none).
uint64_t TextFindKey(const uint16_t* data, const uint16_t* term, uint32_t id) {
    uint64_t found = 0;
    WalkSegments(
        data, term,
        [id, &found](uint32_t segment, uint64_t key) {
            if (segment == id)
                found = key;
        },
        [] {});
    return found;
}

// Formatting -------------------------------------------------------------------------------

// A placeholder of format strings and the group kinds it takes.
struct Placeholder {
    uint32_t hash;
    uint32_t kind;        // 1-6, or 7-9
    uint32_t textKind;    // 10-12 for %str1% - %str3%, else 0
};

const Placeholder* FindPlaceholder(uint32_t hash) {
    static const struct Table {
        Placeholder entries[9];
        Table() {
            static const char16_t* const names[9] = {u"num1%", u"num2%", u"num3%", u"num4%", u"num5%",
                                                     u"num6%", u"str1%", u"str2%", u"str3%"};
            for (uint32_t i = 0; i < 9; ++i)
                entries[i] = {StrHashIW(names[i], kPlaceholderChars), i + 1, i >= 6 ? i + 4 : 0};
        }
    } table;
    for (const Placeholder& p : table.entries) {
        if (p.hash == hash)
            return &p;
    }
    return nullptr;
}

// The first group of a (leaf) segment whose kind the placeholder takes, or
// null; groups runs to the segment's control word.
const uint16_t* FindGroup(const uint16_t* q, const uint16_t* term, const Placeholder& placeholder) {
    for (;;) {
        TEXT_PARSE_CHECK_STRICT(q < term);
        if (IsControl(*q))
            return nullptr;
        TEXT_PARSE_CHECK_STRICT(IsParam(q));
        const uint32_t kind = *q - PARAM_MARKER_BASE;
        if (kind == placeholder.kind || kind == placeholder.textKind)
            return q;
        if (IsParamSegment(*q)) {
            // A leaf's nested text holds literal runs only.
            for (++q; *q != TERM_INTERMEDIATE;) {
                TEXT_PARSE_CHECK_STRICT(*q == CONCAT_LITERAL);
                q = TextSkipLiteral(q + 1, term, TEXT_STRICT);
            }
            ++q;
        } else {
            q = TextSkipParam(q, term, TEXT_STRICT);
        }
    }
}

}  // namespace

void TextFormatNumber(uint32_t value, TArray<uint16_t>* out) {
    char16_t digits[10];
    uint32_t n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value);
    const bool one = n == 1 && digits[0] == u'1';
    for (uint32_t i = n; i-- > 0;) {
        out->Add(digits[i]);
        if (i && i % 3 == 0)
            Append(out, u"[sep]");
    }
    Append(out, one ? u"[sing]" : u"[plur]");
}

namespace {

// Writes a group: a nested text's literal characters, a literal's characters
// as stored (escapes included: the fix-ups remove them), or a number.
void WriteGroup(const uint16_t* q, const uint16_t* term, TArray<uint16_t>* out) {
    const uint16_t marker = *q++;
    if (IsParamSegment(marker)) {
        while (*q != TERM_INTERMEDIATE) {
            TEXT_PARSE_CHECK_STRICT(*q == CONCAT_LITERAL);
            for (++q; *q != TERM_INTERMEDIATE; ++q)
                out->Add(*q);
            ++q;
        }
    } else if (IsParamLiteral(marker)) {
        for (; *q != TERM_INTERMEDIATE; ++q)
            out->Add(*q);
    } else {
        uint32_t value = 0;
        TextReadValue(q, term, TEXT_STRICT, &value);
        TextFormatNumber(value, out);
    }
}

}  // namespace

void TextFormat(const uint16_t* format, const uint16_t* groups, const uint16_t* term, TArray<uint16_t>* out) {
    const uint16_t* p = format;
    while (*p) {
        if (*p != u'%') {
            out->Add(*p < STRING_CHAR_FIRST ? kFormatControlReplacement : *p);
            ++p;
            continue;
        }
        if (p[1] == u'%') {
            out->Add(u'%');
            p += 2;
            continue;
        }
        const uint32_t hash = StrHashIW(reinterpret_cast<const char16_t*>(p + 1), kPlaceholderChars);
        const uint16_t* close = p + 1;
        while (*close && *close != u'%')
            ++close;
        if (!*close)
            break;
        p = close + 1;
        if (const Placeholder* placeholder = FindPlaceholder(hash)) {
            if (const uint16_t* group = FindGroup(groups, term, *placeholder))
                WriteGroup(group, term, out);
        }
    }
}

namespace {

// Substituting ------------------------------------------------------------------------------

// Copies the source text to out with every leaf segment of the id replaced
// by a literal run of its formatted string (a join word before it dropped).
// Appends to ids the segments that became leaves in this walk.
void TextSubstitute(const uint16_t* data, const uint16_t* term, uint32_t id, const uint16_t* format,
                    EncodedText dumpedFormat, TArray<uint16_t>* out, TArray<uint32_t>* ids) {
    TArray<TextWalkFrame>& stack = Decoder().walk;
    stack.Shrink(0);
    TextParseBeginSubstitute(data, term, id, dumpedFormat);
    auto copy = [out](const uint16_t* from, const uint16_t* to) {
        out->Append(from, static_cast<uint32_t>(to - from));
    };
    for (;;) {
        TEXT_PARSE_CHECK_STRICT(data < term);
        const uint16_t word = *data;
        if (word == TERM_FINAL) {
            out->Add(TERM_FINAL);
            break;
        }
        if (word == TERM_INTERMEDIATE) {
            out->Add(TERM_INTERMEDIATE);
            ++data;
        } else if (word == CONCAT_LITERAL) {
            const uint16_t* const end = TextSkipLiteral(data + 1, term, TEXT_STRICT);
            copy(data, end);
            data = end;
            continue;
        } else {
            TextWalkFrame frame{};
            frame.destStart = out->Count();
            if (word == CONCAT_SEGMENT)
                out->Add(*data++);
            if (!stack.Empty())
                stack.Back().sourceNested = true;
            const uint16_t* const start = data;
            uint64_t key = 0;
            data = TextReadIdKey(data, term, TEXT_STRICT, &frame.id, &key);
            copy(start, data);
            frame.groups = data;
            stack.Add(frame);
        }
        // The groups of the innermost open segment.
        for (;;) {
            TEXT_PARSE_CHECK_STRICT(data < term);
            const uint16_t marker = *data;
            if (IsControl(marker)) {
                const TextWalkFrame frame = stack.PopBack();
                if (frame.id == id && !frame.sourceNested) {
                    out->Shrink(frame.destStart);
                    out->Add(CONCAT_LITERAL);
                    TextFormat(format, frame.groups, term, out);
                    out->Add(TERM_INTERMEDIATE);
                    if (!stack.Empty())
                        stack.Back().replaced = true;
                } else {
                    if (frame.replaced && !frame.destNested)
                        ids->Add(frame.id);
                    if (!stack.Empty())
                        stack.Back().destNested = true;
                }
                break;
            }
            if (IsParamSegment(marker)) {
                out->Add(marker);
                ++data;
                break;
            }
            const uint16_t* const group = data;
            data = TextSkipParam(data, term, TEXT_STRICT);
            copy(group, data);
        }
    }
    TextParseEnd();
}

// Requests -----------------------------------------------------------------------------------

void TextRequestUnfile(TextDecoder& decoder, TextRequest* request) {
    HashRemove(&decoder.requests, request);
}

void TextRequestClear(TextDecoder& decoder, TextRequest* request) {
    ED_ASSERT(!IsFiled(decoder, request));
    request->callback = nullptr;
    request->context = 0;
}

// Back to the free list (its buffers keep their storage).
void TextRequestFree(TextDecoder& decoder, TextRequest* request) {
    if (IsFiled(decoder, request))
        TextRequestUnfile(decoder, request);
    TextRequestClear(decoder, request);
    ListLink(&decoder.free, request, LIST_LINK_BEFORE, nullptr);
}

// Registers the collected ids for the request and empties the scratch.
void RequestCollected(TextRequest* request, TArray<uint32_t>* ids) {
    for (uint32_t i = 0; i < ids->Count(); ++i) {
        ++request->pending;
        TextCacheRequest(request->language, (*ids)[i], request);
    }
    ids->Shrink(0);
}

// Whether a display string holds a control character other than line feed.
bool HoldsControl(const uint16_t* text) {
    for (; *text; ++text) {
        if (*text < 0x20 && *text != u'\n')
            return true;
    }
    return false;
}

// Drops one count; at 0 the text gets its fix-ups and the callback (when
// the request still has one) the result.
void TextDecodeRelease(TextRequest* request) {
    ED_ASSERT(request->pending > 0);
    if (--request->pending)
        return;
    if (request->callback) {
        const TArray<uint16_t>& source = request->buffers[request->current];
        request->current ^= 1;
        TArray<uint16_t>& result = request->buffers[request->current];
        TextFixupApply(&result, source.Data(), request->language, request->option, request->secret);
        ED_ASSERT(result.Count() > 0);
        ED_ASSERT(result.Back() == 0);
        if (HoldsControl(result.Data())) {
            LogMsg(LOG_LEVEL_ERROR, "Invalid string:");
            if (request->secret)
                LogMsg(LOG_LEVEL_ERROR, "%u characters, holding the deciphered string %u", result.Count() - 1, request->secretId);
            else
                TextLogWords(result.begin(), result.end() - 1);
            result.Shrink(0);
            result.Add(0);
        }
        const TextDecodeCallback callback = request->callback;
        const uintptr_t context = request->context;
        TextDecoder& decoder = Decoder();
        TextRequestUnfile(decoder, request);
        TextRequestClear(decoder, request);
        callback(context, reinterpret_cast<const char16_t*>(result.Data()));
    }
    TextRequestFree(Decoder(), request);
}

// Starts decoding text in a request (count 1 while starting): registers
// its leaves, runs a cache pass and drops the start's count.
void TextDecodeBegin(TextRequest* request, EncodedText text, uint32_t language, uint32_t option) {
    ED_ASSERT(request->pending == 0);
    TextContext* const context = TextContextGet();
    request->current = 0;
    request->buffers[0].Shrink(0);
    request->buffers[0].Append(text, TextLength(text) + 1);
    request->buffers[1].Shrink(0);
    request->language = language;
    request->option = option;
    request->secret = false;
    request->secretId = 0;
    ED_ASSERT(context->scratchIds.Empty());
    request->pending = 1;
    TextCollectLeafIds(request->buffers[0].begin(), request->buffers[0].end(), &context->scratchIds);
    ED_ASSERT(!context->scratchIds.Empty());
    RequestCollected(request, &context->scratchIds);
    TextCachePass(0);
    TextDecodeRelease(request);
}

TextRequest* TextDecodeStart(EncodedText text, TextDecodeCallback callback, uintptr_t context) {
    TextDecoder& decoder = Decoder();
    TextRequest* request = ListHeadT<TextRequest>(&decoder.free);
    if (!request) {
        request = new TextRequest;
        ListLinkInitAt(request, offsetof(TextRequest, link));
        HashEntryInit(&decoder.requests, request);
    }
    ListLink(&decoder.active, request, LIST_LINK_BEFORE, nullptr);
    request->callback = callback;
    request->context = context;
    HashAdd(&decoder.requests, request, RequestKey(callback, context));
    const TextContext* const settings = TextContextGet();
    TextDecodeBegin(request, text, settings->language, settings->decodeOption);
    return request;
}

}  // namespace

// Records -----------------------------------------------------------------------------------

void TextUnpackRecord(const uint8_t* record, uint64_t key, TArray<uint16_t>* words) {
    TextRecordHeader header;
    std::memcpy(&header, record, sizeof header);
    ED_ASSERT(header.size >= TEXT_RECORD_HEADER_BYTES);
    ED_ASSERT(header.bits >= 1 && header.bits <= TEXT_RECORD_BITS_MAX);
    const uint32_t n = header.size - TEXT_RECORD_HEADER_BYTES;
    const uint8_t* payload = record + TEXT_RECORD_HEADER_BYTES;

    TArray<uint8_t>& plain = TextContextGet()->scratchBytes;
    if (key != 0) {
        uint8_t keyBytes[8];
        for (uint32_t i = 0; i < 8; ++i)
            keyBytes[i] = static_cast<uint8_t>(key >> (8 * i));
        TArray<uint8_t> material(CPT_KEY_MATERIAL_BYTES);
        CptKeyDerive(CPT_ALG_KEY, sizeof keyBytes, keyBytes, &material);
        const HCryptKey cipher = CptKeyCreate(CPT_ALG_KEY, material.Count(), material.Data());
        CptWipe(material.Data(), material.Count());
        CptWipe(keyBytes, sizeof keyBytes);
        CptKeyCrypt(cipher, &plain, n, payload);
        HandleClose(cipher);
        payload = plain.Data();
    }

    words->Shrink(0);
    if (n == 0) {
        // Nothing to read (one symbol past the end reads as 0).
    } else if (header.base == 0 && header.bits == 16 && n % 2 == 0) {
        for (uint32_t i = 0; i < n; i += 2)
            words->Add(static_cast<uint16_t>(payload[i] | payload[i + 1] << 8));
    } else {
        const char16_t* const symbols = ConstGetTextPackSymbols();
        BitIoReader reader;
        BitIoReaderInit(&reader, payload, n);
        const uint32_t count = n * 8 / header.bits + 1;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t m = BitIoRead(&reader, header.bits);
            if (m == 0)
                break;
            words->Add(m < TEXT_PACK_DIRECT_FIRST ? static_cast<uint16_t>(symbols[m - 1])
                                                  : static_cast<uint16_t>(header.base + m - TEXT_PACK_DIRECT_FIRST));
        }
    }
    words->Add(0);
    if (key != 0)
        CptWipe(plain.Data(), plain.Count());
}

// The cache's answer --------------------------------------------------------------------------

void TextDecodeOnString(TextRequest* request, uint32_t id, const uint8_t* record) {
    ED_ASSERT(request->pending > 0);
    // A cancelled request only counts its answers down.
    if (request->callback) {
        TextContext* const context = TextContextGet();
        const TArray<uint16_t>& source = request->buffers[request->current];
        request->current ^= 1;
        TArray<uint16_t>& destination = request->buffers[request->current];
        destination.Shrink(0);
        const uint64_t key = TextFindKey(source.begin(), source.end(), id);
        TextUnpackRecord(record, key, &context->scratchWords);
        if (key != 0) {
            request->secret = true;
            request->secretId = id;
        }
        ED_ASSERT(context->scratchIds.Empty());
        // A deciphered format string stays out of the parser's failure dump.
        TextSubstitute(source.begin(), source.end(), id, context->scratchWords.Data(),
                       key ? nullptr : context->scratchWords.Data(), &destination, &context->scratchIds);
        TEXT_CHECK_VALID(destination.begin(), destination.end());
        RequestCollected(request, &context->scratchIds);
    }
    TextDecodeRelease(request);
}

// Entry points ----------------------------------------------------------------------------------

TextRequest* TextDecodeRequest(EncodedText text, TextDecodeCallback callback, uintptr_t context) {
    ED_ASSERT(text != nullptr);
    ED_ASSERT(callback != nullptr);
    ED_ASSERT(IsValueWord(text[0]));
    TEXT_CHECK_VALID(text, TextEnd(text));
    return TextDecodeStart(text, callback, context);
}

void TextDecodeCancel(TextDecodeCallback callback, uintptr_t context) {
    TextDecoder& decoder = Decoder();
    const uint32_t key = RequestKey(callback, context);
    for (;;) {
        TextRequest* found = nullptr;
        for (void* e = HashFindFirst(&decoder.requests, key); e && !found; e = HashFindNext(&decoder.requests, e)) {
            TextRequest* const request = static_cast<TextRequest*>(e);
            if (request->callback == callback && request->context == context)
                found = request;
        }
        if (!found)
            return;
        TextRequestUnfile(decoder, found);
        TextRequestClear(decoder, found);
        if (found->pending == 0)
            TextRequestFree(decoder, found);
    }
}

// Context -------------------------------------------------------------------------------------

void TextDecoderInit(TextDecoder* decoder) {
    ListInitAt(&decoder->active, offsetof(TextRequest, link));
    ListInitAt(&decoder->free, offsetof(TextRequest, link));
    HashInit(&decoder->requests, offsetof(TextRequest, hashEntry), 8);
}

void TextDecoderDestroy(TextDecoder* decoder) {
    ED_ASSERT_MSG(HashFirst(&decoder->requests) == nullptr, "a decode request is still filed: cancel it first");
    for (List* list : {&decoder->active, &decoder->free}) {
        while (TextRequest* const request = ListHeadT<TextRequest>(list)) {
            ListUnlink(list, request);
            delete request;
        }
    }
    HashDestroy(&decoder->requests);
}
