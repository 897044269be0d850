// The scripted text-decoder double (see TextFake.h).
#include "Engine/Controls/Tests/TextFake.h"

#include <map>
#include <string>

#include "Products/Kv/Text/TextApi.h"

namespace {

struct Pending {
    std::u16string text;
    TextDecodeCallback callback;
    uintptr_t context;
};

uint32_t g_language = 0;
bool g_atOnce = true;
uint32_t g_requests = 0;
std::vector<Pending> g_pending;
std::vector<std::pair<void*, uintptr_t>> g_cancels;
std::map<std::pair<uint32_t, uint16_t>, std::u16string> g_script;

// Looks up the current language and first word in the script, else builds the default: language 2
// and first word 300 give "2:300". The text must have a readable first word.
std::u16string Answer(EncodedText text)
{
    const auto scripted = g_script.find({g_language, text[0]});
    if (scripted != g_script.end()) return scripted->second;
    std::u16string out;
    for (char c : std::to_string(g_language) + ":" + std::to_string(text[0])) out += char16_t(c);
    return out;
}

} // namespace

void TextFakeReset()
{
    g_language = 0;
    g_atOnce = true;
    g_requests = 0;
    g_pending.clear();
    g_cancels.clear();
    g_script.clear();
}

void TextFakeScript(uint32_t language, uint16_t word, const std::u16string& text) { g_script[{language, word}] = text; }
uint32_t TextFakePendingCount() { return uint32_t(g_pending.size()); }

void TextFakeSetLanguage(uint32_t language) { g_language = language; }
void TextFakeAnswerAtOnce(bool atOnce) { g_atOnce = atOnce; }
uint32_t TextFakeRequestCount() { return g_requests; }
std::vector<std::pair<void*, uintptr_t>>& TextFakeCancels() { return g_cancels; }

uint32_t TextFakeFlush()
{
    // The list is emptied before any callback runs, so a request made from a callback waits for
    // the next flush and does not disturb this loop.
    std::vector<Pending> due;
    due.swap(g_pending);
    for (const Pending& p : due) p.callback(p.context, p.text.c_str());
    return uint32_t(due.size());
}

TextRequest* TextDecodeRequest(EncodedText text, TextDecodeCallback callback, uintptr_t context)
{
    ++g_requests;
    // The answer is fixed now, so a later change of language does not alter a pending one.
    const std::u16string answer = Answer(text);
    // The callback's text pointer is good only during the call, as the string is a local.
    if (g_atOnce) callback(context, answer.c_str());
    else g_pending.push_back({answer, callback, context});
    return nullptr;
}

void TextDecodeCancel(TextDecodeCallback callback, uintptr_t context)
{
    g_cancels.emplace_back(reinterpret_cast<void*>(callback), context);
    // Removes every match; a cancel that matches nothing is still recorded above.
    std::erase_if(g_pending, [&](const Pending& p) { return p.callback == callback && p.context == context; });
}
