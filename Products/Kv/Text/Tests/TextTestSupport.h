// Helpers of the text tests: words of a text, hex text of words and back,
// UTF-8 of wide text, a count of heap allocations, a fresh property context
// (so a test sees its own pool and settings), the log lines of a scope, and
// the start of a script that imports the independent Python oracle of the
// word format (enctext.py).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Text/textint.h"
#include "TestSupport/KvTest.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (its public interface): every
// heap allocation of the process is seen here while counting is on.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc)(const volatile void*, size_t),
                                                         void (*free)(const volatile void*));
#define TEXT_TEST_COUNTS_ALLOCATIONS 1
#endif

namespace texttest {

// Allocations made while it lives (0 without the sanitizer's hooks, where
// the test relies on the buffers' addresses instead).
class AllocationCount {
public:
    AllocationCount() {
#ifdef TEXT_TEST_COUNTS_ALLOCATIONS
        static const int installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
        (void)installed;
#endif
        s_count = 0;
        s_counting = true;
    }
    ~AllocationCount() { s_counting = false; }
    uint64_t Count() const { return s_count; }

private:
    static void OnMalloc(const volatile void*, size_t) {
        if (s_counting)
            ++s_count;
    }
    static void OnFree(const volatile void*) {}
    static inline std::atomic<bool> s_counting{false};
    static inline std::atomic<uint64_t> s_count{0};
};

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

// UTF-8 of UTF-16 text (for messages and for python3 oracles); a lone
// surrogate is written as its own three bytes.
inline std::string Utf8(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        const uint32_t u = c;
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | u >> 6);
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xE0 | u >> 12);
            out += char(0x80 | (u >> 6 & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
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
