// Helpers of the text tests: words of a text, hex text of words and back,
// a fresh property context (so a test sees its own pool and settings), the
// log lines of a scope, and the start of a script that imports the
// independent Python oracle of the word format (enctext.py).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Text/textint.h"
#include "TestSupport/KvTest.h"

namespace texttest {

using Words = std::vector<uint16_t>;

// The words of a text, its terminator included.
inline Words Of(EncodedText text) {
    return Words(text, text + TextLength(text) + 1);
}

// "0105 0002 0106 0000".
inline std::string Hex(const Words& words) {
    std::string out;
    char word[8];
    for (uint16_t w : words) {
        std::snprintf(word, sizeof word, "%s%04x", out.empty() ? "" : " ", unsigned(w));
        out += word;
    }
    return out;
}

inline Words FromHex(const std::string& text) {
    Words words;
    std::istringstream in(text);
    std::string token;
    while (in >> token)
        words.push_back(uint16_t(std::stoul(token, nullptr, 16)));
    return words;
}

// The id words of a segment with a key (id chain, key chain), followed by a
// 0 as the rest of the segment they would come from.
inline Words KeyedId(uint32_t id, uint64_t key) {
    TArray<uint16_t> words;
    TextEncoder encoder(&words);
    encoder.PutValue(id);
    encoder.PutKey(key);
    words.Add(0);
    return Words(words.begin(), words.end());
}

// A property context of its own for the scope: a new text context (pool,
// parse record, settings), destroyed with the scope.
class ScopedTextContext {
public:
    ScopedTextContext() : m_previous(PropGetContext()), m_context(PropCreate(0)) { PropSetContext(m_context); }
    ~ScopedTextContext() {
        PropSetContext(m_previous);
        PropDestroy(m_context);
    }
    ScopedTextContext(const ScopedTextContext&) = delete;
    ScopedTextContext& operator=(const ScopedTextContext&) = delete;

private:
    PropContext* m_previous;
    PropContext* m_context;
};

// The lines logged while it lives.
class LogCapture {
public:
    LogCapture() : m_reader(LogReaderOpen(0)) {}
    ~LogCapture() { LogReaderClose(m_reader); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<std::u16string> Lines() {
        int32_t level = 0;
        while (const char16_t* text = LogReaderNext(m_reader, &level))
            m_lines.emplace_back(text);
        return m_lines;
    }

private:
    LogReader* m_reader;
    std::vector<std::u16string> m_lines;
};

// A log sink that copies every line to stderr (as ASCII), so that a death
// test sees the parser's dump before the crash report.
inline void LogToStderr(int32_t, const char16_t* text) {
    std::string line;
    for (const char16_t* c = text; *c; ++c)
        line += *c < 0x80 ? char(*c) : '?';
    std::fprintf(stderr, "%s\n", line.c_str());
}

// The first lines of a script that uses the oracle as `enctext`.
inline std::string OracleScript() {
    return std::string("import sys\nsys.dont_write_bytecode = True\nsys.path.insert(0, '") + KV_SOURCE_DIR +
           "/Products/Kv/Text/Tests')\nimport enctext\n";
}

}  // namespace texttest
