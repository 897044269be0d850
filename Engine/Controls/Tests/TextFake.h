// A scripted double of the text decoder (TextDecodeRequest and
// TextDecodeCancel), linked into the frame tests in place of the real one:
// it answers each request with "<language>:<first word>" in the language the
// test set (or with the text a test scripted for that language and first
// word), at once or when the test flushes, and records the cancels.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Resets the double: language 0, immediate answers, nothing pending,
// scripted or recorded.
void TextFakeReset();
// The language the next answers are given in.
void TextFakeSetLanguage(uint32_t language);
// Whether requests are answered inside TextDecodeRequest (true) or only by TextFakeFlush.
void TextFakeAnswerAtOnce(bool atOnce);
// Answers every pending request that was not cancelled; returns how many.
uint32_t TextFakeFlush();
// Number of requests made since the reset.
uint32_t TextFakeRequestCount();
// The (callback, context) pairs cancelled since the reset.
std::vector<std::pair<void*, uintptr_t>>& TextFakeCancels();
// The answer to texts whose first word is word, in language.
void TextFakeScript(uint32_t language, uint16_t word, const std::u16string& text);
// Requests pending (made and neither answered nor cancelled).
uint32_t TextFakePendingCount();
