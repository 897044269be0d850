// CtParseWord: the name-cutting helper of the login screen, the game view,
// the chat window and the vendors. A word is a run of characters other than
// white space (9-13 and 32); the copy stops before the first word that
// begins with '(' or '[' (a bracket inside a word is an ordinary character),
// and the white space after the last copied word is not copied.
#include "Products/Kv/State/CtApi.h"

#include "Base/rtl/Ed.h"

namespace {

bool IsBlank(char16_t c) { return c == 32 || (c >= 9 && c <= 13); }

} // namespace

uint32_t CtParseWord(char16_t* out, const char16_t* text, uint32_t n)
{
    ED_ASSERT(out != nullptr && text != nullptr && n >= 1);
    uint32_t written = 0;
    const char16_t* pos = text;
    for (;;) {
        const char16_t* word = pos;
        while (IsBlank(*word))
            ++word;
        if (*word == 0 || *word == u'(' || *word == u'[') {
            out[written] = 0;
            return *word;
        }
        // The blanks before the word and the word itself.
        const char16_t* end = word;
        while (*end != 0 && !IsBlank(*end))
            ++end;
        for (; pos < end; ++pos) {
            if (written == n - 1) {
                out[written] = 0;
                return 1;
            }
            out[written++] = *pos;
        }
        if (written == n - 1) {
            out[written] = 0;
            return 1;
        }
    }
}
