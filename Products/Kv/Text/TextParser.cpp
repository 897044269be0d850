// TextParser: validates and walks encoded texts. Every step exists in a
// strict form (a malformed text is a programming error: the parse record is
// dumped to the log and the assertion names the failed condition) and a
// lenient one (null, the text left alone), chosen by the mode argument.
//
// The steps never read at or past the end pointer, and nested texts are
// walked with a depth count rather than recursion, so texts from outside
// can be checked leniently whatever they hold.
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Products/Kv/Text/textint.h"

// Values -------------------------------------------------------------------------------

const uint16_t* TextReadValue64(const uint16_t* data, const uint16_t* term, TextParseMode mode, uint64_t* value) {
    ED_ASSERT(value != nullptr);
    uint64_t v = 0;
    for (;;) {
        TEXT_PARSE_CHECK(mode, data < term);
        TEXT_PARSE_CHECK(mode, (*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE);
        const uint16_t word = *data++;
        if (!(word & WORD_BIT_MORE)) {
            *value = v + word - WORD_VALUE_BASE;
            return data;
        }
        v = (v + (word & ~WORD_BIT_MORE) - WORD_VALUE_BASE) * WORD_VALUE_RADIX;
    }
}

const uint16_t* TextReadValue(const uint16_t* data, const uint16_t* term, TextParseMode mode, uint32_t* value) {
    ED_ASSERT(value != nullptr);
    uint64_t v = 0;
    data = TextReadValue64(data, term, mode, &v);
    *value = static_cast<uint32_t>(v);
    return data;
}

const uint16_t* TextSkipValue(const uint16_t* data, const uint16_t* term, TextParseMode mode) {
    for (;;) {
        TEXT_PARSE_CHECK(mode, data < term);
        TEXT_PARSE_CHECK(mode, (*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE);
        if (!(*data++ & WORD_BIT_MORE))
            return data;
    }
}

const uint16_t* TextReadIdKey(const uint16_t* data, const uint16_t* term, TextParseMode mode, uint32_t* id,
                              uint64_t* key) {
    ED_ASSERT(id != nullptr && key != nullptr);
    *key = 0;
    data = TextReadValue(data, term, mode, id);
    if (data && data < term && (*data & WORD_BIT_MORE))
        data = TextReadValue64(data, term, mode, key);
    return data;
}

const uint16_t* TextSkipIdKey(const uint16_t* data, const uint16_t* term, TextParseMode mode) {
    data = TextSkipValue(data, term, mode);
    if (data && data < term && (*data & WORD_BIT_MORE))
        data = TextSkipValue(data, term, mode);
    if (!data)
        return nullptr;
    TEXT_PARSE_CHECK(mode, data <= term);
    return data;
}

// Groups and texts ---------------------------------------------------------------------

const uint16_t* TextSkipLiteral(const uint16_t* data, const uint16_t* term, TextParseMode mode) {
    for (;;) {
        TEXT_PARSE_CHECK(mode, data < term);
        TEXT_PARSE_CHECK(mode, (*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST));
        if (*data++ == TERM_INTERMEDIATE)
            return data;
    }
}

const uint16_t* TextSkipParam(const uint16_t* data, const uint16_t* term, TextParseMode mode) {
    TEXT_PARSE_CHECK(mode, data < term);
    TEXT_PARSE_CHECK(mode, IsParam(data));
    TEXT_PARSE_CHECK(mode, !IsParamSegment(data));
    if (IsParamLiteral(*data))
        return TextSkipLiteral(data + 1, term, mode);
    TEXT_PARSE_CHECK(mode, IsParamNumeric(data));
    return TextSkipValue(data + 1, term, mode);
}

// Pieces until the end word; a segment marker opens a nested text, whose end
// word 1 returns to the enclosing segment's groups.
const uint16_t* TextParseText(const uint16_t* data, const uint16_t* term, TextParseMode mode) {
    uint32_t depth = 0;
    for (;;) {
        // A piece, or the end word of the current text.
        TEXT_PARSE_CHECK(mode, data < term);
        if (*data == TERM_INTERMEDIATE || *data == TERM_FINAL) {
            if (*data == TERM_INTERMEDIATE)
                TEXT_PARSE_CHECK(mode, data + 1 < term);
            else
                TEXT_PARSE_CHECK(mode, data + 1 == term);
            ++data;
            if (depth == 0)
                return data;
            --depth;
        } else if (*data == CONCAT_LITERAL) {
            data = TextSkipLiteral(data + 1, term, mode);
            if (!data)
                return nullptr;
            continue;
        } else {
            if (*data == CONCAT_SEGMENT)
                ++data;
            data = TextSkipIdKey(data, term, mode);
            if (!data)
                return nullptr;
        }
        // The parameter groups of the current segment, up to a control word.
        for (;;) {
            TEXT_PARSE_CHECK(mode, data < term);
            if (IsControl(*data))
                break;
            if (IsParamSegment(*data)) {
                ++data;
                ++depth;
                break;
            }
            data = TextSkipParam(data, term, mode);
            if (!data)
                return nullptr;
        }
    }
}

const uint16_t* TextValidate(const uint16_t* begin, const uint16_t* term, TextParseMode mode) {
    TextParseBegin(begin, term);
    const uint16_t* const reached = TextParseText(begin, term, mode);
    TextParseEnd();
    return reached;
}

void TextCheckValid(const uint16_t* begin, const uint16_t* end, const char* file, int line) {
    TextParseBegin(begin, end);
    if (TextParseText(begin, end, TEXT_STRICT) != end)
        TextParseFail("TextValidate(begin, end, TEXT_STRICT) == end", file, line);
    TextParseEnd();
}

bool TextIsValidEncoded(EncodedText text) {
    if (!text || !IsValueWord(text[0]))
        return false;
    const uint16_t* const end = TextEnd(text);
    return TextValidate(text, end, TEXT_LENIENT) == end;
}

const uint16_t* TextEnd(EncodedText text) {
    ED_ASSERT(text != nullptr);
    while (*text != TERM_FINAL)
        ++text;
    return text + 1;
}

uint32_t TextLength(EncodedText text) {
    return static_cast<uint32_t>(TextEnd(text) - text - 1);
}

// Parse record ---------------------------------------------------------------------------

void TextParseBegin(const uint16_t* begin, const uint16_t* end) {
    TextParseBeginSubstitute(begin, end, 0, nullptr);
}

void TextParseBeginSubstitute(const uint16_t* begin, const uint16_t* end, uint32_t substituteId,
                              EncodedText substituteText) {
    TextParseRecord& record = TextContextGet()->parse;
    ED_ASSERT(record.begin == nullptr);
    ED_ASSERT(record.end == nullptr);
    ED_ASSERT(begin != nullptr);
    ED_ASSERT(end != nullptr);
    record.begin = begin;
    record.end = end;
    record.substituteId = substituteId;
    record.substituteText = substituteText;
}

void TextParseEnd() {
    TextParseRecord& record = TextContextGet()->parse;
    ED_ASSERT(record.begin != nullptr);
    ED_ASSERT(record.end != nullptr);
    record = TextParseRecord();
}

void TextLogWords(const uint16_t* begin, const uint16_t* end) {
    constexpr uint32_t kPerLine = 8;
    char line[kPerLine * 5 + 1];
    while (begin < end) {
        uint32_t length = 0;
        for (uint32_t i = 0; i < kPerLine && begin < end; ++i)
            length += StrPrintf(line + length, sizeof(line) - length, "%04x ", static_cast<unsigned>(*begin++));
        LogMsg(LOG_LEVEL_ERROR, "%s", line);
    }
}

namespace {

// Words as "%04x " groups, eight to a line, then an empty line.
void DumpWords(const uint16_t* begin, const uint16_t* end) {
    TextLogWords(begin, end);
    LogMsg(LOG_LEVEL_ERROR, "");
}

}  // namespace

void TextParseDump() {
    const TextParseRecord& record = TextContextGet()->parse;
    LogMsg(LOG_LEVEL_ERROR, "Text parser data string:");
    if (record.begin && record.end)
        DumpWords(record.begin, record.end);
    else
        LogMsg(LOG_LEVEL_ERROR, "");
    if (record.substituteText) {
        LogMsg(LOG_LEVEL_ERROR, "Text parser substitute string %u:", record.substituteId);
        DumpWords(record.substituteText, TextEnd(record.substituteText));
    }
}

void TextParseFail(const char* expression, const char* file, int line) {
    TextParseDump();
    EdAssert(expression, file, line);
}
