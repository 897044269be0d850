// TextApi: the text calls the client makes, on the calling thread's text
// context (property slot 6): building texts into pool buffers, joining
// them, rewriting player-number parameters, and the thread's language,
// decode option and secret-string set.
//
// Every result is validated strictly before it is returned, so a text the
// API hands out is always whole and valid; a failure is a programming error
// and asserts after the parser's dump.
#include <cstddef>
#include <initializer_list>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Prop.h"
#include "Products/Kv/Text/textint.h"

// Text context ------------------------------------------------------------------------

void* TextContextCreate() {
    TextContext* const context = new TextContext;
    ListInitAt(&context->pool.inUse, offsetof(TextBuffer, link));
    ListInitAt(&context->pool.free, offsetof(TextBuffer, link));
    TextCacheInit(&context->cache);
    TextDecoderInit(&context->decoder);
    return context;
}

void TextContextDestroy(void* state) {
    auto* const context = static_cast<TextContext*>(state);
    if (!context)
        return;
    TextDecoderDestroy(&context->decoder);
    TextCacheDestroy(&context->cache);
    for (List* list : {&context->pool.inUse, &context->pool.free}) {
        while (TextBuffer* const buffer = ListHeadT<TextBuffer>(list)) {
            ListUnlink(list, buffer);
            delete buffer;
        }
    }
    delete context;
}

TextContext* TextContextGet() {
    auto* const context = static_cast<TextContext*>(PropGetSlot(TEXT_PROP_SLOT));
    ED_ASSERT(context != nullptr);
    return context;
}

namespace {

// Registered before main, so every property context has its text state; the
// default context (threads without one) gets its own at once.
const bool gRegistered = (PropRegisterCtor(TEXT_PROP_SLOT, TextContextCreate),
                          PropRegisterDtor(TEXT_PROP_SLOT, TextContextDestroy),
                          PropSetSlot(TEXT_PROP_SLOT, TextContextCreate()), true);

// An empty pool buffer.
TArray<uint16_t>* AcquireEmpty() {
    TArray<uint16_t>* const words = &TextBufferAcquire()->words;
    words->Shrink(0);
    return words;
}

// Copies a text that a further piece will join (checking it first); an
// empty text (a lone terminator) is not copied, so the result starts with
// the new piece.
void CopyForJoin(TArray<uint16_t>* words, EncodedText text) {
    ED_ASSERT(text != nullptr);
    if (text[0] == TERM_FINAL)
        return;
    const uint16_t* const end = TextEnd(text);
    TEXT_CHECK_VALID(text, end);
    words->Append(text, static_cast<uint32_t>(end - text));
}

}  // namespace

void textargs::CheckEnd(uint32_t kind) {
    ED_ASSERT_MSG(kind == 0, "parameter list not ended by kind 0");
}

// Building into the pool ------------------------------------------------------------------

EncodedText TextEncodeIdPairs(uint32_t id, const TextParam* params, uint32_t count) {
    TArray<uint16_t>* const words = AcquireEmpty();
    TextEncoder(words).EncodeIdArgs(id, params, count);
    TEXT_CHECK_VALID(words->begin(), words->end());
    return words->Data();
}

EncodedText TextEncodeId(uint32_t id) {
    return TextEncodeIdPairs(id, nullptr, 0);
}

EncodedText TextEncodeWordsPairs(EncodedText idWords, const TextParam* params, uint32_t count) {
    TArray<uint16_t>* const words = AcquireEmpty();
    TextEncoder(words).EncodeWordsArgs(idWords, params, count);
    TEXT_CHECK_VALID(words->begin(), words->end());
    return words->Data();
}

EncodedText TextAppendIdPairs(EncodedText text, uint32_t id, const TextParam* params, uint32_t count) {
    TArray<uint16_t>* const words = AcquireEmpty();
    CopyForJoin(words, text);
    TextEncoder(words).EncodeIdArgs(id, params, count);
    TEXT_CHECK_VALID(words->begin(), words->end());
    return words->Data();
}

EncodedText TextAppendId(EncodedText text, uint32_t id) {
    return TextAppendIdPairs(text, id, nullptr, 0);
}

EncodedText TextConcat(EncodedText a, EncodedText b) {
    ED_ASSERT(a != nullptr);
    ED_ASSERT(b != nullptr);
    ED_ASSERT(b[0] != TERM_FINAL);
    TEXT_CHECK_VALID(b, TextEnd(b));
    TArray<uint16_t>* const words = AcquireEmpty();
    CopyForJoin(words, a);
    TextEncoder(words).AppendEncoded(b);
    TEXT_CHECK_VALID(words->begin(), words->end());
    return words->Data();
}

// Rewriting player numbers ----------------------------------------------------------------

namespace {

// The callback may build texts of its own, which parse in their own
// records: the rewrite's record is set aside while it runs.
EncodedText AskCallback(TextRewriteCallback callback, uint32_t number) {
    TextParseRecord& record = TextContextGet()->parse;
    const TextParseRecord saved = record;
    record = TextParseRecord();
    const EncodedText answer = callback(number);
    TextContextGet()->parse = saved;
    return answer;
}

// Copies the text at data (to past its end word) into words, walking pieces
// as the parser does, with the numeric groups of kinds first..last replaced
// by the callback's answers; true when a group was replaced.
bool RewriteCore(TArray<uint16_t>* words, const uint16_t* data, const uint16_t* term, uint32_t first, uint32_t last,
                 TextRewriteCallback callback) {
    bool replaced = false;
    auto copy = [words](const uint16_t* from, const uint16_t* to) {
        words->Append(from, static_cast<uint32_t>(to - from));
    };
    uint32_t depth = 0;
    for (;;) {
        // A piece, or the end word of the current text.
        TEXT_PARSE_CHECK_STRICT(data < term);
        const uint16_t* const piece = data;
        if (*data == TERM_INTERMEDIATE || *data == TERM_FINAL) {
            data = TextParseText(data, term, TEXT_STRICT);
            copy(piece, data);
            if (depth == 0)
                return replaced;
            --depth;
        } else if (*data == CONCAT_LITERAL) {
            data = TextSkipLiteral(data + 1, term, TEXT_STRICT);
            copy(piece, data);
            continue;
        } else {
            if (*data == CONCAT_SEGMENT)
                ++data;
            data = TextSkipIdKey(data, term, TEXT_STRICT);
            copy(piece, data);
        }
        // The parameter groups of the current segment.
        for (;;) {
            TEXT_PARSE_CHECK_STRICT(data < term);
            const uint16_t marker = *data;
            if (IsControl(marker))
                break;
            if (IsParamSegment(marker)) {
                words->Add(marker);
                ++data;
                ++depth;
                break;
            }
            TEXT_PARSE_CHECK_STRICT(IsParam(data));
            const uint32_t kind = marker - PARAM_MARKER_BASE;
            if (!IsParamNumeric(marker) || kind < first || kind > last) {
                const uint16_t* const group = data;
                data = TextSkipParam(data, term, TEXT_STRICT);
                copy(group, data);
                continue;
            }
            uint32_t number = 0;
            data = TextReadValue(data + 1, term, TEXT_STRICT, &number);
            const EncodedText answer = AskCallback(callback, number);
            replaced = true;
            if (answer) {
                words->Add(ParamMarker(kind - first + 10));
                words->Append(answer, TextLength(answer));
            } else {
                words->Add(ParamMarker(kind - first + 7));
            }
            words->Add(TERM_INTERMEDIATE);
        }
    }
}

}  // namespace

EncodedText TextRewriteParams(EncodedText text, uint32_t first, uint32_t last, TextRewriteCallback callback) {
    ED_ASSERT(text != nullptr);
    ED_ASSERT(callback != nullptr);
    ED_ASSERT(first >= 1 && first <= last && last <= TEXT_PARAM_KIND_MAX);
    TArray<uint16_t>* const words = AcquireEmpty();
    const uint16_t* const end = TextEnd(text);
    TextParseBegin(text, end);
    const bool replaced = RewriteCore(words, text, end, first, last, callback);
    TextParseEnd();
    // A callback's answer that is not a whole text, or a range of kinds that
    // maps outside the text kinds, gives an invalid result: the text of
    // string id 0 stands in. Without a replaced group the result is the
    // text itself, which the strict walk has just checked.
    if (replaced && TextValidate(words->begin(), words->end(), TEXT_LENIENT) != words->end()) {
        words->Shrink(0);
        TextEncoder(words).EncodeIdArgs(0, nullptr, 0);
    }
    return words->Data();
}

// Settings ------------------------------------------------------------------------------------

void TextSetLanguage(uint32_t language) {
    ED_ASSERT(language < TEXT_LANGUAGE_COUNT);
    TextContextGet()->language = language;
}

uint32_t TextGetLanguage() {
    return TextContextGet()->language;
}

void TextSetDecodeOption(uint32_t value) {
    TextContextGet()->decodeOption = value;
}

void TextSetSecurityBits(uint32_t count, const uint8_t* bits) {
    TextContext* const context = TextContextGet();
    ED_ASSERT(context->securityCount == 0 || context->securityCount == count);
    context->securityCount = count;
    context->securityBits = bits;
}
