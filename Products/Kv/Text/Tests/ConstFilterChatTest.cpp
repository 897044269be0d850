// The chat filter: its rules on small fixture tries, and the shipped word
// list against a Python model written from the rules (random texts in mixed
// scripts, and the fold of every code unit).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Products/Kv/Text/ConstFilterChat.h"
#include "Products/Kv/Text/Tests/ConstTestSupport.h"

using namespace consttest;
using texttest::Utf8;

namespace {

struct Word {
    std::u16string text;  // folded
    uint8_t action[3];
};

// A trie laid out as the generator lays out its own: breadth first, each
// node's children together and sorted.
class FixtureTrie {
public:
    explicit FixtureTrie(const std::vector<Word>& words) {
        for (const Word& w : words) {
            Tree* t = &m_root;
            for (size_t i = 0; i < w.text.size(); ++i) {
                std::unique_ptr<Tree>& next = t->children[w.text[i]];
                if (!next)
                    next = std::make_unique<Tree>();
                t = next.get();
                if (i + 1 == w.text.size())
                    std::copy(w.action, w.action + 3, t->action);
            }
        }
        std::vector<const Tree*> queue = {&m_root};
        std::vector<std::pair<uint16_t, uint16_t>> groups;
        for (size_t q = 0; q < queue.size(); ++q) {
            groups.emplace_back(static_cast<uint16_t>(m_nodes.size()), static_cast<uint16_t>(queue[q]->children.size()));
            for (const auto& [ch, tree] : queue[q]->children) {
                m_nodes.push_back(ConstFilterNode{ch, 0, 0, {tree->action[0], tree->action[1], tree->action[2]}, 0});
                queue.push_back(tree.get());
            }
        }
        for (size_t k = 0; k < m_nodes.size(); ++k) {
            m_nodes[k].count = groups[k + 1].second;
            m_nodes[k].first = m_nodes[k].count ? groups[k + 1].first : 0;
        }
        m_trie = ConstFilterTrie{m_nodes.data(), static_cast<uint32_t>(m_nodes.size()), groups[0].first,
                                 groups[0].second};
    }

    std::u16string Filter(uint32_t level, std::u16string text) const {
        ConstFilterChatTextTrie(&m_trie, level, text.data());
        return text;
    }

private:
    struct Tree {
        std::map<char16_t, std::unique_ptr<Tree>> children;
        uint8_t action[3] = {0, 0, 0};
    };
    Tree m_root;
    std::vector<ConstFilterNode> m_nodes;
    ConstFilterTrie m_trie{};
};

std::string Units(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += (out.empty() ? "" : ",") + std::to_string(static_cast<unsigned>(c));
    return out.empty() ? "-" : out;
}

}  // namespace

TEST(ConstFilterChat, ActionsOnAFixtureTrie) {
    // One word per action, the same action at every level.
    const FixtureTrie trie({{u"one", {1, 1, 1}}, {u"two", {2, 2, 2}}, {u"three", {3, 3, 3}}, {u"four", {4, 4, 4}}});
    struct Case {
        const char16_t* text;
        const char16_t* filtered;
    };
    const Case cases[] = {
        // Action 2: anywhere, in capitals, full-width, spelled apart; the
        // separators stay.
        {u"two", u"---"},
        {u"xtwox", u"x---x"},
        {u"T.W.O", u"-.-.-"},
        {u"t w o!", u"- - -!"},
        {u"\xFF34\xFF37\xFF2F", u"---"},
        {u"\xFF54.\xFF57o", u"-.--"},
        // Action 1: inside a longer word, not spelled apart.
        {u"bonez", u"b---z"},
        {u"o.n.e", u"o.n.e"},
        {u"o ne", u"o ne"},
        // Action 3: at a word start even with letters after, not after letters.
        {u"threes", u"-----s"},
        {u"xthree", u"xthree"},
        {u"(three)", u"(-----)"},
        {u"th.ree", u"th.ree"},
        // Action 4: at a word start with a space, punctuation or the end after.
        {u"four", u"----"},
        {u"four!", u"----!"},
        {u"four two", u"---- ---"},
        {u"fours", u"fours"},
        {u"afour", u"afour"},
        // Nothing listed.
        {u"", u""},
        {u"hello world", u"hello world"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(trie.Filter(2, c.text)), Utf8(c.filtered)) << Utf8(c.text);
    for (uint32_t level : {0u, 4u, 100u})
        EXPECT_EQ(Utf8(trie.Filter(level, u"two one")), "two one") << level;
}

TEST(ConstFilterChat, LevelsPickTheirOwnAction) {
    const FixtureTrie trie({{u"ab", {0, 1, 2}}});
    EXPECT_EQ(Utf8(trie.Filter(1, u"ab a.b")), "ab a.b");
    EXPECT_EQ(Utf8(trie.Filter(2, u"ab a.b")), "-- a.b");
    EXPECT_EQ(Utf8(trie.Filter(3, u"ab a.b")), "-- -.-");
}

// The longest word of a matcher wins, and a matcher overwritten in the ring
// (more than 17 matches in progress) loses its pending word.
TEST(ConstFilterChat, LongestWordAndTheRingOf17) {
    const FixtureTrie trie({{u"ab", {2, 2, 2}}, {u"abc", {2, 2, 2}}, {u"abbbbbbbbbbbbbbbbbbbbbz", {0, 0, 0}}});
    EXPECT_EQ(Utf8(trie.Filter(1, u"abcd")), "---d");
    EXPECT_EQ(Utf8(trie.Filter(1, u"abbbbbbbbbby")), "--bbbbbbbbby");
    // 15 b's: the matcher of "a" (slot 0) is still there when "y" stops it.
    EXPECT_EQ(Utf8(trie.Filter(1, u"abbbbbbbbbbbbbbby")), "--bbbbbbbbbbbbbby");
    // 16 b's: "y" at position 17 starts the 18th matcher, in the slot of the
    // "a" matcher, whose pending word is lost.
    EXPECT_EQ(Utf8(trie.Filter(1, u"abbbbbbbbbbbbbbbby")), "abbbbbbbbbbbbbbbby");
}

TEST(ConstFilterChat, ShippedListOnChatLines) {
    struct Case {
        uint32_t level;
        const char16_t* text;
        const char16_t* filtered;
    };
    const Case cases[] = {
        {1, u"\xFF26\xFF35\xFF23\xFF2B you", u"---- you"},
        {1, u"f.u.c.k", u"-.-.-.-"},
        {1, u"what a shitty day", u"what a ----ty day"},
        {1, u"classic", u"classic"},
        {3, u"ass", u"---"},
        {2, u"\x30D0\x30AB\x3060", u"--\x3060"},      // katakana caught by the hiragana word
        {1, u"\x30D0\x30AB", u"\x30D0\x30AB"},        // action 0 at level 1
        {2, u"\xC528\xBC1C!!", u"--!!"},
        {2, u"\x0421\x0423\x041A\x0410", u"\x0421\x0423\x041A\x0410"},  // Cyrillic capitals are not folded
        {2, u"\x0441\x0443\x043A\x0430", u"----"},
    };
    for (const Case& c : cases) {
        std::u16string text = c.text;
        ConstFilterChatText(c.level, text.data());
        EXPECT_EQ(Utf8(text), Utf8(c.filtered)) << Utf8(c.text) << " level " << c.level;
    }
    const ConstFilterTrie* trie = ConstGetFilterTrie();
    EXPECT_EQ(trie->rootFirst, 0u);
    EXPECT_GT(trie->rootCount, 0u);
    EXPECT_EQ(trie->nodes[trie->rootCount - 1].ch > trie->nodes[0].ch, true);
}

// The fold of every code unit, and 10,000 random chat lines at levels 1-3,
// against the Python model over the shipped trie.
TEST(ConstFilterChat, AgreesWithThePythonModel) {
    std::ostringstream input;
    std::u16string all;
    for (uint32_t c = 1; c <= 0xFFFF; ++c)
        all += ConstFilterChatFoldChar(static_cast<char16_t>(c));
    input << "fold " << Units(all) << '\n';

    std::mt19937 random(20261214);
    const std::u16string words[] = {u"fuck", u"shit", u"ass",  u"bitch", u"crap",   u"damn", u"n00b",
                                    u"\x30D0\x30AB", u"\x304F\x305D", u"\xC528\xBC1C", u"\x0441\x0443\x043A\x0430",
                                    u"\x50BB\x903C", u"merde", u"class", u"FUCK", u"\xFF53\xFF48\xFF49\xFF54"};
    const std::u16string pieces[] = {u" ", u".", u"!", u"a", u"s", u"k", u"x", u"0", u"\x3000", u"\xFF65",
                                     u"\xFF8A\xFF9E\xFF76", u"\x4E00", u"\xAC00", u"-", u"U", u"\xFF21"};
    for (int n = 0; n < 10000; ++n) {
        std::u16string text;
        const int parts = static_cast<int>(random() % 12);
        for (int k = 0; k < parts; ++k)
            text += random() % 3 == 0 ? words[random() % std::size(words)] : pieces[random() % std::size(pieces)];
        const uint32_t level = 1 + n % 3;
        std::u16string filtered = text;
        ConstFilterChatText(level, filtered.data());
        input << level << ' ' << Units(text) << ' ' << Units(filtered) << '\n';
    }
    const std::string output = KvRunPython(TablesScript() + R"(
sys.path.insert(0, os.path.join(TEXT, 'Tests'))
import chatfilter
trie = tables['chatwords'].data
kata = tables['katakana'].data
units = lambda s: [] if s == '-' else [int(x) for x in s.split(',')]
bad = lines = 0
for line in sys.stdin:
    a, b, *rest = line.split()
    if a == 'fold':
        want = [chatfilter.fold(c, kata) for c in range(1, 0x10000)]
        got = units(b)
        wrong = [i + 1 for i in range(len(want)) if want[i] != got[i]]
        print('fold', 'ok' if not wrong else 'differs at %s' % wrong[:5])
        continue
    lines += 1
    want = chatfilter.filter_text(units(b), int(a), trie['nodes'], 0, trie['root'], kata)
    if want != units(rest[0]):
        bad += 1
        if bad <= 5:
            print('level', a, units(b), 'gave', units(rest[0]), 'model', want)
print('lines', lines, 'bad', bad)
)",
                                           input.str());
    const std::vector<std::string> lines = Lines(output);
    ASSERT_FALSE(lines.empty()) << "python3 did not run";
    EXPECT_EQ(lines.front(), "fold ok") << output;
    EXPECT_EQ(lines.back(), "lines 10000 bad 0") << output;
}
