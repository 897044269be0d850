// TextEncode: the encoder of encoded texts. It appends segments, whole texts
// and value chains to one word array and keeps the array a sequence of
// terminated texts joined by their join words. It checks its arguments by
// assertion; the results are validated by the text API.
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Products/Kv/Text/textint.h"

// A new piece joins what the array holds: its terminator becomes word 2
// before a segment and is dropped before a literal run (its word 3 is the
// join).
void TextEncoder::Join(uint16_t first) {
    if (words_->Empty())
        return;
    ED_ASSERT(words_->Back() == TERM_FINAL);
    if (first == CONCAT_LITERAL)
        words_->Shrink(words_->Count() - 1);
    else
        words_->Back() = CONCAT_SEGMENT;
}

// A parameter's text is read while the array grows: it must not live in
// the array itself.
void TextEncoder::CheckParams(const TextParam* params, uint32_t count) const {
    ED_ASSERT(params != nullptr || count == 0);
    const uint16_t* const block = words_->Data();
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t* const text = params[i].form == TEXT_PARAM_TEXT ? params[i].text : nullptr;
        ED_ASSERT(!block || !text || text < block || text >= block + words_->capacity);
    }
}

void TextEncoder::EncodeIdArgs(uint32_t id, const TextParam* params, uint32_t count) {
    CheckParams(params, count);
    Join(WORD_VALUE_BASE);
    // Secret strings are enciphered under a key that only the server adds:
    // the client cannot name one by its id.
    const TextContext* context = TextContextGet();
    if (context->securityBits && id < context->securityCount && ((context->securityBits[id >> 3] >> (id & 7)) & 1)) {
        LogMsg(LOG_LEVEL_ERROR, "Text: Encoding encrypted string (%u). Check this string's security field.", id);
        id = 0;
    }
    PutValue(id);
    PutParams(params, count);
    Terminate();
}

void TextEncoder::EncodeWordsArgs(EncodedText idWords, const TextParam* params, uint32_t count) {
    ED_ASSERT(idWords != nullptr);
    CheckParams(params, count);
    Join(WORD_VALUE_BASE);
    // The id chain, and the key chain when the word after it continues.
    const uint16_t* end = idWords;
    do {
        ED_ASSERT(IsValueWord(*end));
    } while (*end++ & WORD_BIT_MORE);
    if (*end & WORD_BIT_MORE) {
        do {
            ED_ASSERT(IsValueWord(*end));
        } while (*end++ & WORD_BIT_MORE);
    }
    PutWords(idWords, static_cast<uint32_t>(end - idWords));
    PutParams(params, count);
    Terminate();
}

// The text may be the array's own (a text joined to itself): it is measured
// before the join changes its terminator.
void TextEncoder::AppendEncoded(EncodedText text) {
    ED_ASSERT(text != nullptr);
    const uint32_t n = TextLength(text);
    Join(text[0]);
    PutWords(text, n);
    Terminate();
}

void TextEncoder::PutValue(uint64_t number) {
    if (number > WORD_VALUE_MAX) {
        // f: the smallest power of the radix (at least the radix) that
        // leaves a leading digit of one word.
        uint64_t f = WORD_VALUE_RADIX;
        while (number / f > WORD_VALUE_MAX)
            f *= WORD_VALUE_RADIX;
        while (f != 1) {
            words_->Add(static_cast<uint16_t>((number / f) % WORD_VALUE_RADIX + (WORD_VALUE_BASE | WORD_BIT_MORE)));
            f /= WORD_VALUE_RADIX;
        }
    }
    words_->Add(static_cast<uint16_t>(number % WORD_VALUE_RADIX + WORD_VALUE_BASE));
}

void TextEncoder::PutKey(uint64_t key) {
    if (key <= WORD_VALUE_MAX)
        words_->Add(WORD_VALUE_BASE | WORD_BIT_MORE);
    PutValue(key);
}

void TextEncoder::Terminate() {
    ED_ASSERT(!words_->Empty());
    const uint16_t last = words_->Back();
    ED_ASSERT(last != TERM_FINAL);
    ED_ASSERT(last != CONCAT_SEGMENT);
    ED_ASSERT(last != CONCAT_LITERAL);
    words_->Add(TERM_FINAL);
}

void TextEncoder::PutParams(const TextParam* params, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const TextParam& p = params[i];
        ED_ASSERT(p.kind >= 1 && p.kind <= TEXT_PARAM_KIND_MAX);
        words_->Add(ParamMarker(p.kind));
        if (TextKindIsLiteral(p.kind)) {
            ED_ASSERT(p.form == TEXT_PARAM_STRING && p.string != nullptr);
            PutLiteral(p.string);
        } else if (TextKindIsText(p.kind)) {
            ED_ASSERT(p.form == TEXT_PARAM_TEXT && p.text != nullptr);
            PutWords(p.text, TextLength(p.text));
            words_->Add(TERM_INTERMEDIATE);
        } else {
            ED_ASSERT(p.form == TEXT_PARAM_NUMBER);
            PutValue(p.number);
        }
    }
}

// A literal parameter: its characters with "[", "\" and "]" escaped for the
// grammar fix-ups, then word 1. Characters 1-9 would be control words and
// make the text invalid; a literal often comes from outside (a name the
// server sent, pasted text), so they are written as U+FFFD instead.
void TextEncoder::PutLiteral(const char16_t* string) {
    for (const char16_t* c = string; *c; ++c) {
        uint16_t unit = static_cast<uint16_t>(*c);
        if (unit < STRING_CHAR_FIRST)
            unit = STRING_CHAR_REPLACEMENT;
        else if (unit == u'[' || unit == u'\\' || unit == u']')
            words_->Add(u'\\');
        words_->Add(unit);
    }
    words_->Add(TERM_INTERMEDIATE);
}

// Appends n words (ArrayAppend finds a source inside the array's own block
// again after growing, so a text may be joined to itself).
void TextEncoder::PutWords(const uint16_t* words, uint32_t n) {
    words_->Append(words, n);
}
