// UiKit: the text decoder double. Every request is answered at once with
// "T<id>{params}": the text's first string id, and the words that follow its
// id segment (up to the terminator) in hex, blank-separated. So a drawn text
// names the string id it was built from.
#include <cstdio>
#include <string>

#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Text/textint.h"

TextRequest* TextDecodeRequest(EncodedText text, TextDecodeCallback callback, uintptr_t context)
{
    const uint16_t* end = text;
    while (*end != 0) ++end;
    uint32_t id = 0;
    uint64_t key = 0;
    const uint16_t* after = TextReadIdKey(text, end + 1, TEXT_LENIENT, &id, &key);
    std::string out = "T" + std::to_string(id) + "{";
    for (const uint16_t* w = after != nullptr ? after : end; w < end; ++w) {
        char word[8];
        std::snprintf(word, sizeof word, "%s%04x", out.back() == '{' ? "" : " ", unsigned(*w));
        out += word;
    }
    out += "}";
    const std::u16string wide(out.begin(), out.end());
    if (callback != nullptr) callback(context, wide.c_str());
    return nullptr;
}

void TextDecodeCancel(TextDecodeCallback, uintptr_t) {}
