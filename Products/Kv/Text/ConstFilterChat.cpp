// ConstFilterChat: the chat filter.
//
// The filter walks the folded copy of the text. Every character that folds
// to a letter starts a matcher at the trie's root in the next of 17 ring
// slots (overwriting the oldest, whose pending word is then not masked) and
// advances every active matcher; spaces neither start nor advance matchers,
// so a word spelled apart is still followed, and only action 2 accepts it.
// A matcher that finds no child stops and masks its longest word found. The
// terminator matches no node, so every pending word is masked before the
// end.
#include "Products/Kv/Text/ConstFilterChat.h"

#include <vector>

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

namespace {

constexpr uint32_t kMatchers = 17;
constexpr char16_t kSpace = u' ';
constexpr char16_t kMask = u'-';

struct Matcher {
    bool active;
    bool wordStart;
    bool spaced;       // a space lay between its first character and now
    uint32_t start;
    uint32_t end;      // 0: no word yet (a word ends after its first character)
    uint32_t first;
    uint32_t count;
};

const ConstFilterNode* FindChild(const ConstFilterTrie& trie, uint32_t first, uint32_t count, char16_t c) {
    uint32_t lo = first;
    uint32_t hi = first + count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint16_t ch = trie.nodes[mid].ch;
        if (ch == c)
            return &trie.nodes[mid];
        if (ch < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

void Mask(char16_t* text, const char16_t* folded, const Matcher& m) {
    for (uint32_t k = m.start; k < m.end; ++k)
        if (folded[k] != kSpace)
            text[k] = kMask;
}

}  // namespace

const ConstFilterTrie* ConstGetFilterTrie() {
    return &kConstFilterTrie;
}

char16_t ConstFilterChatFoldChar(char16_t c) {
    if (c >= 0xFF01 && c <= 0xFF5E)
        c = static_cast<char16_t>(c - 0xFEE0);
    if (c >= u'A' && c <= u'Z')
        return static_cast<char16_t>(c + 32);
    if ((c >= 32 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 191) ||
        (c >= 0x3000 && c <= 0x301F) || (c >= 0x2010 && c <= 0x2670) || (c >= 0xFF61 && c <= 0xFF65))
        return kSpace;
    if (c >= 0x30A1 && c <= 0x30F6)
        return static_cast<char16_t>(c - 96);
    if (c >= 0xFF66 && c <= 0xFF9F)
        return static_cast<char16_t>(0x3041 + kConstKatakanaFold[c - 0xFF66]);
    return c;
}

void ConstFilterChatFold(char16_t* out, const char16_t* text) {
    ED_ASSERT(out != nullptr && text != nullptr);
    for (; *text != 0; ++text, ++out)
        *out = ConstFilterChatFoldChar(*text);
    *out = 0;
}

void ConstFilterChatText(uint32_t level, char16_t* text) {
    ConstFilterChatTextTrie(&kConstFilterTrie, level, text);
}

void ConstFilterChatTextTrie(const ConstFilterTrie* trie, uint32_t level, char16_t* text) {
    ED_ASSERT(trie != nullptr && text != nullptr);
    if (level == 0 || level > 3)
        return;
    uint32_t length = 0;
    while (text[length] != 0)
        ++length;
    std::vector<char16_t> folded(length + 1);
    ConstFilterChatFold(folded.data(), text);

    Matcher ring[kMatchers] = {};
    uint32_t next = 0;
    for (uint32_t i = 0; i <= length; ++i) {
        const char16_t c = folded[i];
        if (c == kSpace) {
            for (Matcher& m : ring)
                m.spaced = m.spaced || m.active;
            continue;
        }
        ring[next] = Matcher{true, i == 0 || folded[i - 1] == kSpace, false, i, 0, trie->rootFirst, trie->rootCount};
        next = (next + 1) % kMatchers;
        for (Matcher& m : ring) {
            if (!m.active)
                continue;
            const ConstFilterNode* node = FindChild(*trie, m.first, m.count, c);
            if (node == nullptr) {
                if (m.end != 0)
                    Mask(text, folded.data(), m);
                m.active = false;
                continue;
            }
            m.first = node->first;
            m.count = node->count;
            uint32_t action = node->action[level - 1];
            if (action == 4)
                action = i + 1 >= length || folded[i + 1] == kSpace ? 3 : 0;
            if (action == 3)
                action = m.wordStart ? 1 : 0;
            if ((action == 1 && !m.spaced) || action == 2)
                m.end = i + 1;
        }
    }
}
