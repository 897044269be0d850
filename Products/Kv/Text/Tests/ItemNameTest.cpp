// Item names and descriptions: golden cases written as the oracle's readable
// forms (enctext.py dumps what the builder made), the mends for modifier
// words beyond their tables, and random word lists.
#include "Products/Kv/Text/ItemName.h"

#include "Products/Kv/Text/ConstAttrib.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstItem.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/Tests/TextTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

// The case tables give an item's leading fields only.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace texttest;

constexpr uint32_t G = 1u << 19;  // ends a group

// Fields are not masked: m has the ten bits 8 to 17 and l the low eight. A larger m would spill
// into bit 18, which skips a word, and bit 19, which is G. W(0x210, 0, 5) is 0x21000005.
constexpr uint32_t W(uint32_t ident, uint32_t m, uint32_t l) { return (ident << 20) | (m << 8) | l; }
// An upgrade-part word for upgrade text index (bit 17: the upgrade name; bit 0: a suffix).
constexpr uint32_t Part(uint32_t ident, uint32_t index, uint32_t kind) { return (ident << 20) | (index << 1) | kind; }

// Spells a lone string id as the dump does, so expected texts can take ids from the constant
// tables instead of fixing them here.
std::string Id(uint32_t id) { return "id(" + std::to_string(id) + ")"; }

// The case tables fill this by position, so the order of the fields matters: {1, 2, 0, 1u << 7, 1,
// 500} sets flags bit 7, ext 1 and price 500. Fields left off the end keep the defaults below.
struct Item {
    uint32_t quantity = 1;
    uint32_t type = 2;
    uint32_t value = 0;
    uint32_t flags = 0;
    uint32_t ext = 0;
    uint32_t price = 0;
    uint32_t seventh = 0;
    std::vector<uint32_t> words;
};

// Holds dumped strings, not encoded texts. Check compares the name and the description and leaves
// singular alone.
struct Built {
    std::string name, singular, description;
};

// The oracle's readable forms of texts ("null" for none).
std::vector<std::string> Dump(const std::vector<EncodedText>& texts)
{
    // One line goes in per text, with "-" standing for null, so the output keeps its place in the
    // list and callers can match results by index. All texts share one Python run.
    std::string lines;
    for (EncodedText t : texts) lines += (t ? Hex(Of(t)) : std::string("-")) + "\n";
    // The loop is appended to the oracle's own script, which has to bring in sys and enctext. Each
    // input line is a row of hexadecimal words separated by spaces.
    const std::string out = KvRunPython(OracleScript() + R"(
for line in sys.stdin:
    line = line.strip()
    print('null' if line == '-' else enctext.dump([int(t, 16) for t in line.split()]))
)", lines);
    std::vector<std::string> shown;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) shown.push_back(line);
    // The line count is not checked here; BuildAll does that against its items.
    return shown;
}

// Builds every item first and dumps them together, so the texts must outlive the later builds. The
// caller opens the text context; Check does it with its scope.
std::vector<Built> BuildAll(const std::vector<Item>& items)
{
    // One state serves all items, so a prefix, suffix or line left over from one item would show
    // up as a wrong text in the next.
    ItemNameState state;
    ItemNameStateInit(&state);
    // A small id is stored as one unit, the id plus 0x100, and a zero unit ends the text.
    static const uint16_t kBase[] = {0x100 + 100, 0};  // id(100)
    std::vector<EncodedText> texts;
    for (const Item& item : items) {
        EncodedText name, singular, description;
        ItemNameBuild(&state, kBase, item.quantity, item.type, item.value, item.flags, item.ext, item.price,
                      item.seventh, uint32_t(item.words.size()), item.words.data(), &name, &singular, &description);
        // The order name, singular, description is what the regrouping by threes below relies on.
        texts.insert(texts.end(), {name, singular, description});
    }
    const std::vector<std::string> shown = Dump(texts);
    std::vector<Built> built;
    // An incomplete last triple is dropped rather than read past the end: seven lines would give
    // two items, and the size check below then reports the loss.
    for (size_t i = 0; i + 2 < shown.size(); i += 3) built.push_back({shown[i], shown[i + 1], shown[i + 2]});
    EXPECT_EQ(built.size(), items.size());
    return built;
}

// An empty name means the name is not compared. The description is compared in each case, so a
// case that expects none must say "null".
struct Case {
    const char* what;
    Item item;
    std::string name, description;
};

void Check(const std::vector<Case>& cases)
{
    // Opened before the first build and kept until the end of the function, since the texts are
    // both built and dumped inside BuildAll.
    ScopedTextContext scope;
    std::vector<Item> items;
    for (const Case& c : cases) items.push_back(c.item);
    const std::vector<Built> built = BuildAll(items);
    // Runs over what was built, so a short dump ends the loop early instead of reading missing
    // entries; BuildAll has already reported the mismatch.
    for (size_t i = 0; i < built.size(); ++i) {
        if (!cases[i].name.empty()) {
            EXPECT_EQ(built[i].name, cases[i].name) << cases[i].what;
        }
        EXPECT_EQ(built[i].description, cases[i].description) << cases[i].what;
    }
}

// The dump of kBase, which is what a name looks like when nothing is added to it.
const std::string kBaseName = "id(100)";

// The wrapping string depends on which parts exist and whether a count shows. With both parts, one
// item takes 2353 and a stack 2359; a lone prefix on one item takes 2352, and a lone suffix on a
// stack 2361. Flags bit 10 makes a quantity of 1 show as well.
TEST(ItemNameTest, NamesAndQuantities)
{
    // Index 7 matches the Part words with bit 17 below. On type 8 this upgrade text replaces the
    // base name, even for a quantity of 3; on type 2 the name stays and the upgrade becomes the
    // description.
    const uint32_t upgrade = ConstGetItemText549(7);
    const uint32_t prefix = ConstGetItemText549(3), suffix = ConstGetItemText549(4);
    // The last case passes quantity 9 and price 6 with type 20 and expects 6, so the price takes
    // the place of the count.
    Check({
        {"a stack", {5}, "id(2357, num1=5, text10=id(100))", "null"},
        {"one item", {1}, kBaseName, "null"},
        {"quantity shown for 1", {1, 2, 0, 1u << 10}, "id(2357, num1=1, text10=id(100))", "null"},
        {"an upgrade component",
         {3, 8, 0, 0, 0, 0, 0, {Part(0x253, 7, 1u << 17) | G}},
         "id(56261, text10=" + Id(upgrade) + ")", "null"},
        {"an upgrade name on a weapon",
         {1, 2, 0, 0, 0, 0, 0, {Part(0x253, 7, 1u << 17) | G}},
         kBaseName, "id(56261, text10=" + Id(upgrade) + ")"},
        {"prefix and suffix, one",
         {1, 2, 0, 0, 0, 0, 0, {Part(0x253, 3, 0) | G, Part(0x253, 4, 1) | G}},
         "id(2353, text10=id(100), text11=" + Id(prefix) + ", text12=" + Id(suffix) + ")", "null"},
        {"prefix and suffix, a stack",
         {4, 2, 0, 0, 0, 0, 0, {Part(0x253, 3, 0) | G, Part(0x253, 4, 1) | G}},
         "id(2359, num1=4, text10=id(100), text11=" + Id(prefix) + ", text12=" + Id(suffix) + ")", "null"},
        {"prefix only", {1, 2, 0, 0, 0, 0, 0, {Part(0x253, 3, 0) | G}},
         "id(2352, text10=id(100), text11=" + Id(prefix) + ")", "null"},
        {"suffix only, a stack", {2, 2, 0, 0, 0, 0, 0, {Part(0x253, 4, 1) | G}},
         "id(2361, num1=2, text10=id(100), text11=" + Id(suffix) + ")", "null"},
        {"a dye suffix takes the order variant", {1, 2, 0, 0, 0, 0, 0, {W(0x24D, 3, 0) | G}},
         "id(2356, text10=id(100), text11=id(8, text10=" + Id(ConstGetDyeColorName(3)) + "))", "null"},
        {"price is the quantity of type 20", {9, 20, 0, 0, 0, 6}, "id(2357, num1=6, text10=id(100))", "null"},
    });
}

// Words in one group share a line, and id(2) separates lines. Lines are ordered by section, not by
// word order: 0x263, 0x210, 0x244 come in that order, yet 0x244 is shown first and 0x263 last.
TEST(ItemNameTest, LinesGroupsAndWrapping)
{
    // Two words of one group: the texts follow each other with no id(2) between them. Ending the
    // group after the first word puts id(2) there, as the second case shows.
    const std::string q = "id(2436, text10=id(2372), num1=5) + id(2436, text10=id(2383), num1=7)";
    // W(0x207, 9, 4) splits into two texts: L, 4, is the number here, and M, 9, is the number of
    // the requirement.
    const std::string reqLine = "id(2430, text10=id(56143), num1=4)";
    const std::string req = "id(2472, text10=id(2439, text10=id(2376), num1=9))";
    // M can be signed in ten bits: 0x3FE is -2, shown as 2 in the minus string 2430. Flags bit 0
    // turns wrapping on, and ext picks the wrapper: bits 4 and 28 together give 65820, bit 4 alone
    // 2371. The price line multiplies by quantity, so 3 at 500 shows 1 and 500, which is 1500
    // split at 1000.
    Check({
        {"two words, one line", {1, 2, 0, 0, 0, 0, 0, {W(0x210, 0, 5), W(0x22D, 0, 7) | G}}, kBaseName, q},
        {"two groups, two lines", {1, 2, 0, 0, 0, 0, 0, {W(0x210, 0, 5) | G, W(0x22D, 0, 7) | G}}, kBaseName,
         "id(2436, text10=id(2372), num1=5) + id(2) + id(2436, text10=id(2383), num1=7)"},
        {"0x22C twice: the last", {1, 2, 0, 0, 0, 0, 0, {W(0x22C, 3, 0), W(0x22C, 0x3FE, 0) | G}}, kBaseName,
         "id(2430, text10=id(2071), num1=2)"},
        {"a skipped word", {1, 2, 0, 0, 0, 0, 0, {W(0x210, 0, 5) | (1u << 18), W(0x22D, 0, 7) | G}}, kBaseName,
         "id(2436, text10=id(2383), num1=7)"},
        {"requirement, plain", {1, 2, 0, 0, 0, 0, 0, {W(0x207, 9, 4) | G}}, kBaseName, reqLine + " + " + req},
        {"requirement, coloured", {1, 2, 0, 1, 0, 0, 0, {W(0x207, 9, 4) | G}}, "id(2367, text10=id(100))",
         "id(2364, text10=" + reqLine + ") + id(2366, text10=" + req + ")"},
        {"requirement, coloured, item flag 9", {1, 2, 0, 1 | (1u << 9), 0, 0, 0, {W(0x207, 9, 4) | G}}, "",
         "id(2364, text10=" + reqLine + ") + id(2369, text10=" + req + ")"},
        {"wrap, bits 4 and 28", {1, 2, 0, 1, (1u << 4) | (1u << 28)}, "id(65820, text10=id(100))", "null"},
        {"wrap, bit 4", {1, 2, 0, 1, 1u << 4}, "id(2371, text10=id(100))", "null"},
        {"wrap, bit 17", {1, 2, 0, 1, 1u << 17}, "id(2368, text10=id(100))", "null"},
        {"wrap, bit 22", {1, 2, 0, 1, 1u << 22}, "id(2370, text10=id(100))", "null"},
        {"wrap, none", {1, 2, 0, 1, 0}, "id(2365, text10=id(100))", "null"},
        {"line of quality bit 4 and 28", {1, 2, 0, 1, (1u << 4) | (1u << 28), 0, 0, {W(0x210, 0, 5) | G}}, "",
         "id(65820, text10=id(2436, text10=id(2372), num1=5))"},
        {"line of quality bit 22", {1, 2, 0, 1, 1u << 22, 0, 0, {W(0x210, 0, 5) | G}}, "",
         "id(2370, text10=id(2436, text10=id(2372), num1=5))"},
        {"sections in order 0, 1, 2",
         {1, 2, 0, 0, 0, 0, 0, {W(0x263, 2, 0) | G, W(0x210, 0, 5) | G, W(0x244, 6, 0) | G}}, kBaseName,
         "id(2464, num1=6) + id(2) + id(2436, text10=id(2372), num1=5) + id(2) + id(2445)"},
        {"price line", {3, 2, 0, 1u << 7, 1, 500}, "",
         "id(2442, text10=id(2393), text11=id(2500, num1=1, num2=500))"},
        {"usage note", {1, 2, 0, 1u << 3, 0, 0, 2000}, "id(100) + id(71729)",
         "id(2442, text10=id(71728), text11=id(2499, num1=2))"},
        {"type note", {1, 10, 0, 1u << 5}, kBaseName, "id(2456)"},
        {"header lines", {1, 11, 0, 1u << 6, (1u << 23) | (1u << 21) | (1u << 5)}, kBaseName,
         "id(2453) + id(2) + id(2458) + id(2) + id(2452)"},
        {"type 17 reads no words", {1, 17, 0, 0, 0, 0, 0, {W(0x210, 0, 5) | G}}, kBaseName, "null"},
    });
}

// Most rows leave out G, so the end of the list has to close the last group too.
TEST(ItemNameTest, ModifierRows)
{
    // These ids are looked up with the same indexes the words carry, such as 12 in W(0x21E, 12,
    // 2), so a row checks which table the builder reads as well as the index.
    const uint32_t attr = ConstGetAttributeName(12), prof = ConstGetCharWordC(3), charB = ConstGetCharWordD(2);
    // For W(0x277, 4, 1) the text of L, charA1, comes before that of M, charA4. With M at 9 just
    // the line of L remains.
    const uint32_t charA1 = ConstGetCharWordA(1), charA4 = ConstGetCharWordA(4), dye = ConstGetDyeColorName(1);
    // Some numbers cross the usual fields: 0x245 reads 0x2ABCD whole as 175053, and 0x289 reads
    // 0x3FFFB as signed 18 bits, 262139 - 262144 = -5, shown as 5. 0x203 shows 100 - 80 = 20.
    // Words such as 0x001 and 0x009 make no line after 0x210; they add a requirement to it, and
    // several are joined by id(2475). 0x006 does so with class 2 in its top two bits, and
    // otherwise makes its own line.
    Check({
        {"0x203 100 - M", {1, 2, 0, 0, 0, 0, 0, {W(0x203, 80, 0)}}, "", "id(2431, text10=id(2374), num1=20)"},
        {"0x20F negative", {1, 2, 0, 0, 0, 0, 0, {W(0x20F, 0x3FD, 0)}}, "", "id(2430, text10=id(2372), num1=3)"},
        {"0x211 profession requirement", {1, 2, 0, 0, 0, 0, 0, {W(0x211, 3, 4)}}, "",
         "id(2436, text10=id(2372), num1=4) + id(2472, text10=id(2476, text10=" + Id(prof) + "))"},
        {"0x214 character text B", {1, 2, 0, 0, 0, 0, 0, {W(0x214, 2, 1)}}, "",
         "id(2436, text10=id(2372), num1=1) + id(2472, text10=id(2479, text10=" + Id(charB) + "))"},
        {"0x21E attribute", {1, 2, 0, 0, 0, 0, 0, {W(0x21E, 12, 2)}}, "",
         "id(2436, text10=" + Id(attr) + ", num1=2) + id(2472, text10=id(2482))"},
        {"0x21E in a suffix part",
         {1, 2, 0, 0, 0, 0, 0, {Part(0x253, 600, 1), W(0x21E, 12, 2) | G}},
         "id(2355, text10=id(100), text11=id(8, text10=id(2443, text10=" + Id(attr) + ", text11=id(2395))))",
         "id(2436, text10=" + Id(attr) + ", num1=2) + id(2472, text10=id(2482))"},
        {"0x23D with a value", {1, 2, 10, 0, 0, 0, 0, {W(0x23D, 30, 10)}}, "",
         "id(2438, text10=id(2372), num1=20) + id(2472, text10=id(51163))"},
        {"0x23D without", {1, 2, 0, 0, 0, 0, 0, {W(0x23D, 30, 10)}}, "",
         "id(2440, text10=id(2372), num1=10, num2=30) + id(2472, text10=id(51163))"},
        {"0x245 wide number", {1, 2, 0, 0, 0, 0, 0, {(0x245u << 20) | 0x2ABCD}}, "",
         "id(2438, text10=id(2377), num1=175053)"},
        {"0x24D dye 1", {1, 2, 0, 0, 0, 0, 0, {W(0x24D, 1, 0)}}, "",
         "id(2442, text10=id(2378), text11=" + Id(dye) + ")"},
        {"0x25B type name", {1, 2, 0, 0, 0, 0, 0, {W(0x25B, 4, 0)}}, "", "id(37404, text10=id(37287))"},
        {"0x25B no name", {1, 2, 0, 0, 0, 0, 0, {W(0x25B, 3, 0)}}, "", "null"},
        {"0x267 table string", {1, 2, 0, 0, 0, 0, 0, {W(0x267, 7, 1)}}, "", "id(2446, num1=7)"},
        {"0x26C triple", {1, 2, 0, 0, 0, 0, 0, {W(0x26C, 0, 2)}}, "",
         "id(2436, text10=id(2383), num1=6) + id(2472, text10=id(51815)) + id(2) + "
         "id(2436, text10=id(2383), num1=4) + id(2472, text10=id(51816)) + id(2) + "
         "id(2436, text10=id(2383), num1=2) + id(2472, text10=id(51817))"},
        {"0x26C triple on type 7", {1, 7, 0, 0, 0, 0, 0, {W(0x26C, 0, 2)}}, "", "id(2436, text10=id(2383), num1=6)"},
        {"0x26F list", {1, 2, 0, 0, 0, 0, 0, {W(0x26F, 5, 0)}}, "",
         "id(2436, text10=id(2372), num1=5) + id(2472, text10=id(31874, num1=1)) + id(2) + "
         "id(2436, text10=id(2372), num1=5) + id(2472, text10=id(31874, num1=2)) + id(2) + "
         "id(2436, text10=id(2372), num1=5) + id(2472, text10=id(31874, num1=3))"},
        {"0x277 two texts", {1, 2, 0, 0, 0, 0, 0, {W(0x277, 4, 1)}}, "",
         "id(2471, text10=" + Id(charA1) + ") + id(2472, text10=id(2482)) + id(2) + id(2471, text10=" + Id(charA4) +
             ") + id(2472, text10=id(2482))"},
        {"0x277 with none", {1, 2, 0, 0, 0, 0, 0, {W(0x277, 9, 1)}}, "",
         "id(2471, text10=" + Id(charA1) + ") + id(2472, text10=id(2482))"},
        {"0x289 signed 18 bits", {1, 2, 0, 0, 0, 0, 0, {(0x289u << 20) | 0x3FFFB}}, "",
         "id(2430, text10=id(2069), num1=5)"},
        {"0x279 and 0x27B", {1, 2, 0, 0, 0, 0, 0, {W(0x279, 12, 9), W(0x27B, 4, 0)}}, "",
         "id(2438, text10=id(2372), num1=4) + id(2472, text10=id(2473, text10=" + Id(attr) + ", num1=9))"},
        {"0x27A attribute line", {1, 2, 0, 0, 0, 0, 0, {W(0x279, 12, 9), W(0x27A, 6, 2)}}, "",
         "id(2440, text10=id(2382), num1=2, num2=6) + id(2472, text10=id(2473, text10=" + Id(attr) + ", num1=9))"},
        {"0x243 and 0x242 context", {1, 2, 0, 0, 0, 0, 0, {W(0x243, 12, 3), (0x242u << 20) | 5}}, "",
         "id(2436, text10=" + Id(attr) + ", num1=3) + id(2472, text10=id(2494, text10=" + Id(ConstGetSkill(5)->name) + "))"},
        {"0x001 requirement word", {1, 2, 0, 0, 0, 0, 0, {W(0x210, 0, 1), W(0x001, 12, 8)}}, "",
         "id(2436, text10=id(2372), num1=1) + id(2472, text10=id(2473, text10=" + Id(attr) + ", num1=8))"},
        {"0x005 profession none is string 3", {1, 2, 0, 0, 0, 0, 0, {W(0x210, 0, 1), W(0x005, 20, 0)}}, "",
         "id(2436, text10=id(2372), num1=1) + id(2472, text10=id(2476, text10=id(3)))"},
        {"0x006 class 2", {1, 2, 0, 0, 0, 0, 0, {W(0x210, 0, 1), W(0x006, 7, 0) | (2u << 30)}}, "",
         "id(2436, text10=id(2372), num1=1) + id(2472, text10=id(2473, text10=id(2390), num1=7))"},
        {"0x006 other", {1, 2, 0, 0, 0, 0, 0, {W(0x006, 7, 0)}}, "", "id(2474, text10=id(2389), num1=7)"},
        {"0x00B upgrade kind", {1, 2, 0, 0, 0, 0, 0, {W(0x210, 0, 1), W(0x00B, 2, 0)}}, "",
         "id(2436, text10=id(2372), num1=1) + id(2472, text10=id(52124, text10=id(931)))"},
        {"two requirements", {1, 2, 0, 0, 0, 0, 0, {W(0x210, 0, 1), W(0x009, 0, 0), W(0x00A, 0, 0)}}, "",
         "id(2436, text10=id(2372), num1=1) + id(2472, text10=id(2484) + id(2475) + id(2496))"},
        {"requirements of a string with and without M",
         {1, 2, 0, 0, 0, 0, 0, {W(0x210, 0, 1), W(0x00F, 6, 0), W(0x013, 0, 0), W(0x010, 9, 0)}}, "",
         "id(2436, text10=id(2372), num1=1) + id(2472, text10=id(27726, num1=6) + id(2475) + id(52064) + id(2475) + "
         "id(31874, num1=9))"},
        {"0x220 label without a number, requirement of M", {1, 2, 0, 0, 0, 0, 0, {W(0x220, 7, 3)}}, "",
         "id(2432, text10=id(2375)) + id(2472, text10=id(2439, text10=id(2376), num1=7))"},
        {"0x23B no parameters, requirement of L", {1, 2, 0, 0, 0, 0, 0, {W(0x23B, 7, 3)}}, "",
         "id(2465) + id(2472, text10=id(2439, text10=id(2376), num1=3))"},
        {"0x25A no parameters, requirement of L", {1, 2, 0, 0, 0, 0, 0, {W(0x25A, 7, 4)}}, "",
         "id(2467) + id(2472, text10=id(2439, text10=id(2376), num1=4))"},
        {"0x22B number L alone", {1, 2, 0, 0, 0, 0, 0, {W(0x22B, 7, 3)}}, "", "id(2466, num1=3)"},
        {"0x25F bare line", {1, 2, 0, 0, 0, 0, 0, {W(0x25F, 0, 0)}}, "", "id(2470)"},
        {"0x260 bare line", {1, 2, 0, 0, 0, 0, 0, {W(0x260, 0, 0)}}, "", "id(2469)"},
        {"0x262 bare line", {1, 2, 0, 0, 0, 0, 0, {W(0x262, 0, 0)}}, "", "id(2505)"},
    });
}

// Modifier words come from the server: indexes beyond their tables give no
// line and a log line, never an assertion or a read past a list.
TEST(ItemNameTest, OutOfRangeWordsGiveNoLine)
{
    const uint32_t words[] = {
        W(0x21E, 46, 1), W(0x211, 14, 1), W(0x211, 300, 1), W(0x214, 12, 1), W(0x24D, 14, 0), W(0x25E, 8, 0),
        W(0x261, 5, 0),  W(0x263, 4, 0),  W(0x267, 0, 2),   W(0x277, 10, 11), W(0x285, 12, 0), W(0x25B, 46, 0),
        W(0x221, 0, 50), W(0x001, 46, 1), W(0x00E, 99, 1),  W(0x008, 12, 0), (0x278u << 20) | 334,
        (0x246u << 20) | 3405, Part(0x253, 549, 0), W(0x27A, 1, 1), W(0x27B, 1, 0), W(0x275, 1, 14)};
    // Each word is tried alone, so one that logs correctly cannot cover for another that stays
    // silent.
    for (uint32_t w : words) {
        ScopedTextContext scope;
        // Made anew for each word, so that the search below sees the lines of this build and not
        // those of an earlier word.
        LogCapture log;
        ItemNameState state;
        ItemNameStateInit(&state);
        static const uint16_t kBase[] = {0x100 + 100, 0};
        // The tested word closes its own group, so the second word cannot join it.
        const uint32_t list[2] = {w | G, 0xC0000000u};
        EncodedText name = nullptr, description = nullptr;
        // The singular name is not asked for: a null output pointer is accepted there.
        ItemNameBuild(&state, kBase, 1, 5, 0, 1u << 5, 0, 0, 0, 2, list, &name, nullptr, &description);
        // The tested word is the one possible source of a line, so a rejected word must leave a
        // null description, not an empty text, and the name must stay exactly the base.
        EXPECT_EQ(description, nullptr) << std::hex << w;
        EXPECT_EQ(Hex(Of(name)), Hex(Of(kBase))) << std::hex << w;
        // Any one line that mentions ItemName is enough; the wording and the number of lines are
        // left free.
        bool logged = false;
        for (const std::u16string& line : log.Lines())
            logged = logged || line.find(u"ItemName") != std::u16string::npos;
        EXPECT_TRUE(logged) << std::hex << w;
    }
}

// Money splits at 1000: 1500 gives 1 and 500, 2000 drops the zero remainder and takes a string
// with one number, and 999 or 0 shows the small part alone. The second argument chooses between
// 2500 and 2501 for the split form.
TEST(ItemNameTest, MoneyKindsAndAttributeTexts)
{
    ScopedTextContext scope;
    // An attribute with 0 is just its name, while 3 wraps it in 2443 with a second text, 2396.
    const std::vector<std::string> shown =
        Dump({ItemNameFormatMoney(1500, true), ItemNameFormatMoney(1500, false), ItemNameFormatMoney(2000, true),
              ItemNameFormatMoney(999, true), ItemNameFormatMoney(0, true), ItemNameAttributeText(12, 0),
              ItemNameAttributeText(12, 3)});
    const uint32_t attr = ConstGetAttributeName(12);
    EXPECT_EQ(shown, (std::vector<std::string>{"id(2500, num1=1, num2=500)", "id(2501, num1=1, num2=500)",
                                               "id(2499, num1=2)", "id(2498, num1=999)", "id(2498, num1=0)", Id(attr),
                                               "id(2443, text10=" + Id(attr) + ", text11=id(2396))"}));
    // Pairs of kind and expected string id. Kinds 0 and 30, on either side of the range 1 to 29,
    // give the same text as kind 13.
    const uint32_t kinds[][2] = {{1, 34036}, {2, 931}, {13, 99835}, {14, 911}, {29, 51773}, {30, 99835}, {0, 99835}};
    for (const auto& k : kinds) EXPECT_EQ(ItemNameUpgradeKindText(k[0]), k[1]) << k[0];
}

// Checks the form of the texts, not their meaning: whatever the words, type and flags, the builder
// must return well-formed encoded texts.
TEST(ItemNameTest, RandomWordListsGiveValidTexts)
{
    ScopedTextContext scope;
    // Kept over all rounds on purpose of the test: each build has to start clean whatever the
    // previous list left in it.
    ItemNameState state;
    ItemNameStateInit(&state);
    static const uint16_t kBase[] = {0x100 + 100, 0};
    // A fixed seed, so the round number printed by a failure leads back to the same input in the
    // same build.
    std::mt19937 random(109);
    std::vector<uint32_t> words;
    for (uint32_t round = 0; round < 100000; ++round) {
        // Lengths run from 0 to 11, so the empty list is covered.
        words.resize(random() % 12);
        for (uint32_t& w : words) {
            // All 32 bits are random, which also mixes group ends, skipped words and the top two
            // bits. Three words in four then get an identifier from 0x201 to 0x289, one in eight
            // gets 0 to 0x14, and the rest stay as drawn.
            w = random();
            // Most words get an identifier the builder reads.
            if (random() % 4) w = (w & ~(0x3FFu << 20)) | ((0x201 + random() % 0x89) << 20);
            else if (random() % 2) w = (w & ~(0x3FFu << 20)) | ((random() % 0x15) << 20);
        }
        EncodedText name, singular, description;
        // Two rounds in three use a single item; the others draw 0 to 299, so zero is covered as
        // well.
        const uint32_t quantity = random() % 3 ? 1 : random() % 300;
        ItemNameBuild(&state, kBase, quantity, random() % 50, random() % 30, random(), random(), random() % 3000,
                      random() % 3000, uint32_t(words.size()), words.data(), &name, &singular, &description);
        ASSERT_TRUE(TextIsValidEncoded(name)) << round;
        ASSERT_TRUE(TextIsValidEncoded(singular)) << round;
        // The description alone may be null, since an item can have no lines.
        ASSERT_TRUE(description == nullptr || TextIsValidEncoded(description)) << round;
        // Comes last in the round, after the checks have read the texts; none of them may be used
        // past this point.
        TextBufferRecycleAll();
    }
}

// A quantity change renames an item from the parts kept after its full
// build: the name must be the full build's at the new quantity, and the
// parts must say when the description counts the quantity too.
TEST(ItemNameTest, KeptPartsRenameAsAFullBuildDoes)
{
    ScopedTextContext scope;
    // The second state never sees a full build, so a name it assembles can come from the kept
    // parts alone and not from leftovers of the item.
    ItemNameState state, assembler;
    ItemNameStateInit(&state);
    ItemNameStateInit(&assembler);
    static const uint16_t kBase[] = {0x100 + 100, 0};
    std::mt19937 random(283);
    std::vector<uint32_t> words;
    // Covers none, one and stacks, and 70000 does not fit in 16 bits. The draw of the first
    // quantity below takes its index modulo 6, which must match this length.
    const uint32_t quantities[] = {0, 1, 2, 7, 250, 70000};
    bool descriptionCounted = false;  // some round's description followed the quantity
    for (uint32_t round = 0; round < 2500; ++round) {
        words.resize(random() % 8);
        for (uint32_t& w : words) {
            w = random();
            // Upgrade parts (prefix, suffix, upgrade name), dyes and lines.
            const uint32_t pick = random() % 4;
            // Indexes stay below 540, inside the table, where 549 is already refused. Half of
            // these parts are upgrade names, and the rest are split between prefix and suffix. One
            // pick in four, 3, leaves the word fully random.
            if (pick == 0) w = Part(0x253, random() % 540, random() % 2 ? 1u << 17 : random() % 2);
            else if (pick == 1) w = W(0x24D, random() % 14, 0);
            else if (pick == 2) w = (w & ~(0x3FFu << 20)) | ((0x201 + random() % 0x89) << 20);
        }
        // Types 20 (named by its price) and 8 (named by its upgrade) often.
        const uint32_t typeChoices[] = {2, 8, 20, 3, uint32_t(random() % 50)};
        const uint32_t type = typeChoices[random() % 5];
        // ext keeps just the bits that matter here: bit 0, set in the price line case, and bits 4,
        // 17, 22 and 28, which choose the wrapper.
        const uint32_t flags = random(), ext = random() & ((1u << 0) | (1u << 4) | (1u << 17) | (1u << 22) | (1u << 28));
        // One round in three has a price of zero, so items without a price line come up too.
        const uint32_t price = random() % 3 ? random() % 3000 : 0, seventh = random() % 3000;
        // The parts are kept from a build at this quantity but must serve for all the others, so
        // they cannot have its count baked in.
        const uint32_t first = quantities[random() % 6];
        EncodedText name, description;
        ItemNameBuild(&state, kBase, first, type, 0, flags, ext, price, seventh, uint32_t(words.size()), words.data(),
                      &name, nullptr, &description);
        ItemNameParts parts;
        // Must directly follow the build whose parts it keeps: the loop below builds again with
        // the same state and overwrites them.
        ItemNameKeepParts(&state, price, &parts);
        // Copied into a value before the next build. A missing description becomes an empty list,
        // so two missing ones compare equal.
        const Words firstDescription = description ? Of(description) : Words{};
        for (uint32_t quantity : quantities) {
            ItemNameBuild(&state, kBase, quantity, type, 0, flags, ext, price, seventh, uint32_t(words.size()),
                          words.data(), &name, nullptr, &description);
            // Gets no type, flags or words, just the parts, the base name and the new quantity,
            // and must still match the full build unit for unit.
            ASSERT_EQ(Hex(Of(ItemNameAssemble(&assembler, &parts, kBase, quantity))), Hex(Of(name)))
                << "round " << round << " quantity " << quantity;
            const Words now = description ? Of(description) : Words{};
            // The flag is a promise in one direction: when false, the description must be the same
            // at each quantity. When true, a change is allowed but not required, as between equal
            // quantities.
            if (!parts.quantityInDescription) {
                ASSERT_EQ(now, firstDescription) << "round " << round << " quantity " << quantity;
            }
            descriptionCounted = descriptionCounted || now != firstDescription;
        }
        TextBufferRecycleAll();
    }
    // Without this, the test could pass with descriptions that never depend on the quantity, and
    // the check of the flag would prove nothing.
    EXPECT_TRUE(descriptionCounted) << "no round had a price line";
}

} // namespace

// End to end: item records as a server sends them (written by a Python
// script of its own) are named, and the texts decode through the string
// cache with an English string set packed by the string-block packer.
#include "Products/Kv/Text/Tests/TextCacheTestSupport.h"

namespace {

using namespace texttest;

// The path is records, encoded texts, string blocks, then decoded text, so the builder's ids and
// parameters are checked against real templates rather than the dump.
TEST(ItemNameTest, ServerRecordsDecodeToTheirLines)
{
    // The values are pasted between single quotes into a Python script, so they must not contain a
    // quote or a backslash.
    const std::map<uint32_t, std::string> strings = {
        {2, " | "},         {100, "Sword"},      {2357, "%num1% %str1%"}, {2436, "%str1% +%num1%. "},
        {2430, "%str1% -%num1%. "}, {2372, "Damage"}, {2383, "Armor"}, {2071, "Energy"},
        {2472, "(%str1%)"}, {2439, "%str1% %num1%"}, {2376, "Requires"}, {56143, "Health"},
        {2367, "<q>%str1%</q>"}, {2364, "<b>%str1%</b>"},
    };
    // An id lives in block id / 1024: 100 in block 0, 2357 in block 2 and 56143 in block 54. The
    // packer loop and the cache scope must use the same size.
    constexpr uint32_t kPerBlock = 1024;
    // The packer's blocks of every id above, one file per block.
    std::string script = PackerScript() + "strings = {";
    for (const auto& s : strings) script += std::to_string(s.first) + ": '" + s.second + "', ";
    // The set drops repeated blocks, so the ids above give three output lines, each a block
    // number, a space and the block in hexadecimal.
    script += "}\nfor block in sorted({i // " + std::to_string(kPerBlock) +
              " for i in strings}):\n    print(block, StrPack.block_file(strings, block).hex())\n";
    const std::vector<std::string> blocks = [&] {
        std::vector<std::string> lines;
        std::istringstream in(KvRunPython(script));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }();
    // Stops here if the packer printed nothing, instead of failing later with texts that cannot be
    // decoded.
    ASSERT_FALSE(blocks.empty());

    // Bytecode writing is turned off because the module is imported from the source tree, which
    // should not gain cache files from a test run.
    std::istringstream records(KvRunPython("import sys\nsys.dont_write_bytecode = True\nsys.path.insert(0, '" +
                                           std::string(KV_SOURCE_DIR) +
                                           "/Products/Kv/Text/Tests')\nimport itemrecords\nitemrecords.main()\n"));

    CacheScope scope(kPerBlock);
    // One entry for each block up to that of the highest id: 56143 / 1024 is 54, so 55 entries. An
    // id added above this needs a larger bound, or names[block] below would run past the end.
    std::vector<const char16_t*> names(56143 / kPerBlock + 1, nullptr);
    // Each block gets a file entry, so the list has no gaps; the loop below gives data to the
    // packed ones only.
    for (uint32_t b = 0; b < names.size(); ++b) names[b] = scope.files.Add(b, false);
    for (const std::string& line : blocks) {
        const uint32_t block = uint32_t(std::stoul(line.substr(0, line.find(' '))));
        scope.files.Of(names[block]).present = true;
        scope.files.Of(names[block]).data = FromHexBytes(line.substr(line.find(' ') + 1));
    }
    SetFiles(names);

    ItemNameState state;
    ItemNameStateInit(&state);
    static const uint16_t kBase[] = {0x100 + 100, 0};
    // Numbers the requests from 1, three per record in the order name, singular, description, so
    // the second record has 4 to 6.
    uintptr_t context = 0;
    // A record is five decimal numbers followed by its modifier words in hexadecimal up to the end
    // of the line; value and seventh are passed as 0.
    for (std::string line; std::getline(records, line);) {
        std::istringstream in(line);
        uint32_t quantity, type, flags, ext, price;
        in >> quantity >> type >> flags >> ext >> price;
        std::vector<uint32_t> words;
        for (std::string w; in >> w;) words.push_back(uint32_t(std::stoul(w, nullptr, 16)));
        EncodedText name, singular, description;
        ItemNameBuild(&state, kBase, quantity, type, 0, flags, ext, price, 0, uint32_t(words.size()), words.data(),
                      &name, &singular, &description);
        for (EncodedText t : {name, singular, description}) {
            // Each record must therefore produce a description too, unlike the case tables, where
            // null is a valid result.
            ASSERT_NE(t, nullptr) << line;
            TextDecodeRequest(t, Decoded::Callback, ++context);
        }
    }
    // Runs after all requests are made and before any result is read.
    TextCacheUpdate(1);
    // "3 Sword" is template 2357 with num1 3 and id 100. The double space before the bar is right:
    // template 2436 ends in a space and separator 2 begins with one.
    const std::vector<std::string> expected = {
        "3 Sword", "Sword", "Damage +5. Armor +7.  | Health -4. (Requires 9)",
        "Sword", "Sword", "Energy -2. ",
        "<q>Sword</q>", "<q>Sword</q>", "<b>Damage +5. </b>",
    };
    // Fatal, because the loop below indexes expected by context number.
    ASSERT_EQ(context, expected.size());
    // Comparing with a list of one string also checks that each request was answered exactly once.
    for (uintptr_t c = 1; c <= context; ++c)
        EXPECT_EQ(Decoded::Of(c), std::vector<std::string>{expected[c - 1]}) << c;
}

} // namespace
