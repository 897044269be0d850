// ConstFilterChat: the chat filter. It hides listed words in chat text at
// one of three strictness levels, matching a word trie against the text's
// folded form (case, full-width forms, katakana and punctuation folded away)
// and overwriting the letters of every word found with '-'; the text keeps
// its length, its spaces and its punctuation.
#pragma once

#include <cstdint>

// A trie node (10 bytes): its folded character, its children (consecutive
// nodes sorted by character) and the action at filter levels 1-3:
// 0 none; 1 a word if no space lies between its first letter and this one;
// 2 a word wherever it started; 3 a word if it started a word (then as 1);
// 4 as 3 when a space or the end of the text follows.
struct ConstFilterNode {
    uint16_t ch;
    uint16_t first;
    uint16_t count;
    uint8_t action[3];
    uint8_t zero;
};
static_assert(sizeof(ConstFilterNode) == 10);

// A trie: its nodes and the root's children.
struct ConstFilterTrie {
    const ConstFilterNode* nodes;
    uint32_t count;
    uint32_t rootFirst;
    uint32_t rootCount;
};

// The filter's trie, built from the word list.
const ConstFilterTrie* ConstGetFilterTrie();
// The folded form of each character of a terminated text into out (room for
// the text and its terminator): full-width ASCII to ASCII, capitals to small
// letters, punctuation and symbols to a space, katakana (full and
// half-width) to hiragana.
void ConstFilterChatFold(char16_t* out, const char16_t* text);
// The fold of one character.
char16_t ConstFilterChatFoldChar(char16_t c);
// Filters a terminated text in place at level 1-3 (0 or above 3: nothing).
void ConstFilterChatText(uint32_t level, char16_t* text);
// The same with a given trie.
void ConstFilterChatTextTrie(const ConstFilterTrie* trie, uint32_t level, char16_t* text);
