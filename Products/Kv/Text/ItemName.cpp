// ItemName: item names and descriptions built from modifier words.
//
// A build fills the state in three passes: header lines from the flag words,
// the modifier words in groups (a group runs up to and including the next
// word with bit 19, and forms one line), and trailer lines. A line is built
// in the current-line array and closed into one of three sections (0 first,
// then 1, then 2 in the description), coloured by its category when the item
// asks for coloured lines, with its requirement lines after it. Prefix and
// suffix parts of the name are taken from upgrade-part words and from the
// word after one.
//
// Every index read from a modifier word is checked against its table before
// a constant accessor sees it: a bad word gives no line and a log line.
#include "Products/Kv/Text/ItemName.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Products/Kv/Text/ConstAttrib.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstItem.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/ItemType.h"
#include "Products/Kv/Text/textint.h"

namespace {

// Marks an entry without a text: TableText, AddUpgradePart and the lookups for upgrade kinds and
// item types compare with it, so such an entry puts no line or name part in the output.
constexpr uint32_t kNoText = 99835;
// One past the last profession. The state starts with it and word 0x24B can set it again; the
// range lines of 0x248 and 0x27A then leave out the profession name. Test for it before calling
// ProfessionName, which would log it as out of range.
constexpr uint32_t kProfessionNone = 14;
constexpr uint32_t kProfessionCount = 14;   // profession words 0-13
constexpr uint32_t kCharTextANone = 9;       // character text A 0-8
constexpr uint32_t kCharTextBCount = 12;     // character texts B and C 0-11
// Gives Description a terminated text to start from, so it can read out[0] before a section has
// been added.
constexpr uint16_t kEmptyText[1] = {0};

// Upgrade-part markers: which part the word after an upgrade part belongs to.
enum : uint32_t { kPartName = 1, kPartPrefix = 2, kPartSuffix = 4 };

// The string that wraps a line of each category when lines are coloured
// (category 2 is resolved before wrapping).
constexpr uint32_t kCategoryWrap[9] = {2366, 2363, 0, 2364, 2370, 2368, 2371, 65820, 71727};

// The texts of the attribute-45 lines.
constexpr uint32_t kAttribute45Texts[5] = {2104, 2078, 2092, 2098, 2146};

// Texts read by index from a modifier word.
constexpr uint32_t kTable25E[8] = {2446, 2448, 2449, 2450, 2447, 74690, 74699, 99835};
// Entry 0 is kNoText, so index 0 makes no line and, unlike an index beyond the table, no log line.
constexpr uint32_t kTable263[4] = {99835, 2444, 2445, 2446};
constexpr uint32_t kTable267[2] = {2445, 2446};
constexpr uint32_t kTable261[5] = {69416, 69417, 69418, 69419, 69420};

// Bits 20-29 hold the identifier, bits 8-17 M and bits 0-7 L. For example 0x2100050A has
// identifier 0x210, M 5 and L 10. The mask drops bits 30-31, which ReadModifiers and
// RequirementWord test on their own.
uint32_t Ident(uint32_t w) { return (w >> 20) & 0x3FF; }
uint32_t ArgM(uint32_t w) { return (w >> 8) & 0x3FF; }
uint32_t ArgL(uint32_t w) { return w & 0xFF; }
// M as a 10-bit two's-complement number (bit 17 of the word is its sign).
int32_t SignedM(uint32_t w)
{
    // M 0x3FE is 1022, has bit 0x200 set and becomes -2; 0x1FF stays 511. The range is -512 to
    // 511.
    const int32_t m = int32_t(ArgM(w));
    return (m & 0x200) ? m - 0x400 : m;
}
// Covers the same bits as M and L together (M * 256 + L), so a word uses either this or the two
// smaller arguments. M 5 and L 10 read as 1290.
uint32_t Wide(uint32_t w) { return w & 0x3FFFF; }

TextParam Num(uint32_t n, uint32_t kind = 1) { return TextParam::Number(kind, n); }
TextParam Str(EncodedText text, uint32_t kind = 10) { return TextParam::Text(kind, text); }
TextParam StrId(uint32_t id, uint32_t kind = 10) { return TextParam::Text(kind, TextEncodeId(id)); }

// The parameter array lives until the caller's full expression ends, so its pointer serves this
// one call and must not be kept.
EncodedText Encode(uint32_t id, std::initializer_list<TextParam> params)
{
    return TextEncodeIdPairs(id, params.begin(), uint32_t(params.size()));
}

// The count is tested first because an array emptied by Shrink(0) has no element 0 to read. A lone
// terminator counts as empty too.
bool Empty(const TArray<uint16_t>& text) { return text.Count() == 0 || text[0] == 0; }

// Returns void so that a void method can log and leave in one statement, "return Bad(...)".
void Bad(const char* what, uint32_t value)
{
    LogMsg(LOG_LEVEL_WARNING, "ItemName: modifier word with %s %u out of range; no line", what, value);
}

// Checked lookups: false (after a log line) for an index beyond the table.
bool AttributeName(uint32_t attribute, uint32_t* id)
{
    // The id is written only on success, so a caller has to leave or skip the line when this gives
    // false.
    if (attribute >= CONST_ATTRIBUTE_COUNT) {
        Bad("attribute", attribute);
        return false;
    }
    *id = ConstGetAttributeName(attribute);
    return true;
}

bool ProfessionName(uint32_t profession, uint32_t* id)
{
    if (profession >= kProfessionCount) {
        Bad("profession", profession);
        return false;
    }
    *id = ConstGetCharWordC(profession);
    return true;
}

bool CharTextA(uint32_t index, uint32_t* id)
{
    if (index >= kCharTextANone) {
        // Index 9 is the regular "none" and gives no line without a message; 10 and above are
        // logged as bad words.
        if (index != kCharTextANone) Bad("character text", index);
        return false;
    }
    *id = ConstGetCharWordA(index);
    return true;
}

// Null, after a log line, for an index beyond the table. Callers must test the result before they
// read the record's name or scaling.
const ConstSkillRecord* Skill(uint32_t skill)
{
    if (skill >= CONST_SKILL_COUNT) {
        Bad("skill", skill);
        return nullptr;
    }
    return ConstGetSkill(skill);
}

// The size comes from the array type, so the range check follows the table when entries are added
// or removed.
template <size_t N>
bool TableText(const uint32_t (&table)[N], uint32_t index, uint32_t* id)
{
    if (index >= N) {
        Bad("list index", index);
        return false;
    }
    *id = table[index];
    // False here means a valid index whose entry has no text. The id has been written by then, but
    // callers must not use it.
    return *id != kNoText;
}

// The modifier words that make one line of at most a label and a number,
// and at most one requirement: the line's format string (kSignedLine: 2436
// or 2430 by the sign of the signed M argument, Builder::Signed), its label
// (kNoLabel: none), its number (the word's L, M or wide argument, or none),
// the requirement's string (0: none) with its label (0: no parameters; else
// the label and the requirement's number), and the line's section and
// category.
constexpr uint16_t kSignedLine = 0;
constexpr uint16_t kNoLabel = 0;
// Names the argument a row takes its number from; Builder::Modifier turns it into the value of
// ArgL, ArgM or Wide.
enum ModifierNumber : uint8_t { kNumberL, kNumberM, kNumberWide, kNumberNone };
struct ModifierLine {
    uint16_t ident;
    // Sixteen bits are enough for the rows below, whose largest id is 56143. An id above 65535
    // would not compile in the braces and needs wider fields.
    uint16_t format;
    uint16_t label;
    ModifierNumber number;
    uint16_t requirement;
    uint16_t requirementLabel;
    // Rows that leave this out take the requirement's number from M. 0x23B and 0x25A set it to L,
    // because their lines have no number of their own.
    ModifierNumber requirementNumber = kNumberM;
    // The defaults place a line in the middle section with category 2, which FinishLine replaces
    // by a category chosen from the extended flags.
    uint8_t section = 1;
    uint8_t category = 2;
};
// Row 0x21A with L 10 and M 50 gives string 2436 with label 2372 and 10, then requirement 2492
// with label 2386 and 50. An identifier found here does not reach the switch in Builder::Modifier,
// so a case there for the same word would have no effect.
constexpr ModifierLine kModifierLines[] = {
    {0x201, 2430, 2372, kNumberL, 2484, 0},
    {0x202, 2430, 2372, kNumberL, 2485, 0},
    {0x205, 2431, 2379, kNumberL, 0, 0},
    {0x206, 2431, 2380, kNumberL, 0, 0},
    {0x207, 2430, 56143, kNumberL, 2439, 2376},
    {0x208, 2430, 56143, kNumberL, 2487, 0},
    {0x209, 2430, 56143, kNumberL, 2488, 0},
    {0x20A, 2430, 56143, kNumberL, 2490, 0},
    {0x20B, 2430, 2383, kNumberL, 0, 0},
    {0x20C, 2430, 2385, kNumberL, 0, 0},
    {0x20D, 2430, 2386, kNumberL, 0, 0},
    {0x20E, 2430, 2387, kNumberL, 0, 0},
    {0x20F, kSignedLine, 2372, kNumberM, 0, 0},
    {0x210, 2436, 2372, kNumberL, 0, 0},
    {0x212, 2436, 2372, kNumberL, 2477, 0},
    {0x213, 2436, 2372, kNumberL, 2477, 0},
    {0x215, 2436, 2372, kNumberL, 2480, 0},
    {0x216, 2436, 2372, kNumberL, 2480, 0},
    {0x217, 2436, 2372, kNumberL, 2484, 0},
    {0x218, 2436, 2372, kNumberL, 2485, 0},
    {0x219, 2436, 2372, kNumberL, 2487, 0},
    {0x21A, 2436, 2372, kNumberL, 2492, 2386},
    {0x21B, 2436, 2372, kNumberL, 2491, 2386},
    {0x21C, 2436, 2372, kNumberL, 2488, 0},
    {0x21D, 2437, 2374, kNumberM, 0, 0},
    {0x220, 2432, 2375, kNumberNone, 2439, 2376},
    {0x223, 2437, 2380, kNumberL, 0, 0},
    {0x225, 2437, 2380, kNumberL, 2478, 0},
    {0x226, 2437, 2380, kNumberL, 2487, 0},
    {0x227, 2437, 2380, kNumberL, 2492, 2386},
    {0x228, 2437, 2380, kNumberL, 2491, 2386},
    {0x229, 2437, 2380, kNumberL, 2488, 0},
    {0x22A, 2437, 2380, kNumberL, 2490, 0},
    {0x22B, 2466, kNoLabel, kNumberL, 0, 0},
    {0x22D, 2436, 2383, kNumberL, 0, 0},
    {0x22E, kSignedLine, 2072, kNumberM, 0, 0},
    {0x22F, 2436, 2383, kNumberL, 2487, 0},
    {0x230, 2436, 2383, kNumberL, 2492, 2386},
    {0x231, 2436, 2383, kNumberL, 2491, 2386},
    {0x232, 2436, 2383, kNumberL, 2488, 0},
    {0x233, kSignedLine, 2069, kNumberM, 0, 0},
    {0x234, 2436, 2386, kNumberM, 0, 0},
    {0x235, kSignedLine, 2070, kNumberM, 0, 0},
    {0x236, 2436, 2386, kNumberM, 2487, 0},
    {0x237, 2436, 2386, kNumberM, 2488, 0},
    {0x238, 2436, 2386, kNumberM, 2490, 0},
    {0x23B, 2465, kNoLabel, kNumberNone, 2439, 2376, kNumberL},
    {0x23E, 2437, 2373, kNumberL, 0, 0},
    {0x23F, 2437, 2373, kNumberL, 2439, 2376},
    {0x244, 2464, kNoLabel, kNumberM, 0, 0, kNumberM, 0, 1},
    {0x245, 2438, 2377, kNumberWide, 0, 0, kNumberM, 1, 0},
    {0x251, 2438, 2384, kNumberL, 0, 0},
    {0x252, 2438, 2388, kNumberM, 0, 0},
    {0x254, 2439, 2391, kNumberL, 0, 0},
    {0x25A, 2467, kNoLabel, kNumberNone, 2439, 2376, kNumberL},
    {0x25F, 2470, kNoLabel, kNumberNone, 0, 0},
    {0x260, 2469, kNoLabel, kNumberNone, 0, 0},
    {0x262, 2505, kNoLabel, kNumberNone, 0, 0, kNumberM, 1, 1},
    {0x265, kSignedLine, 2071, kNumberM, 0, 0},
    {0x26B, kSignedLine, 56143, kNumberM, 0, 0},
    {0x274, 2436, 2372, kNumberM, 53730, 0},
    {0x27F, 2430, 56143, kNumberM, 0, 0},
};
// FindModifierLine searches by halves and would miss rows that stand out of order; this stops the
// build when a new row is put in the wrong place.
static_assert(std::is_sorted(std::begin(kModifierLines), std::end(kModifierLines),
                             [](const ModifierLine& a, const ModifierLine& b) { return a.ident < b.ident; }));

// The table's row of a modifier word, or null.
const ModifierLine* FindModifierLine(uint32_t ident)
{
    // The search gives the first row not below the identifier, which can be the end or a later
    // word. For 0x211 it lands on row 0x212, the comparison fails, and the null result sends the
    // word to the switch.
    const auto* const row = std::lower_bound(std::begin(kModifierLines), std::end(kModifierLines), ident,
                                             [](const ModifierLine& r, uint32_t id) { return r.ident < id; });
    return row != std::end(kModifierLines) && row->ident == ident ? row : nullptr;
}

// The requirement words that make one requirement of a string alone or of
// the word's M argument.
struct RequirementLine {
    uint16_t ident;
    uint16_t requirement;
    // When true, the string receives the word's M argument; otherwise it is added without
    // parameters.
    bool withNumber;
};
// Scanned from the start, so the order of the rows does not matter. RequirementWord looks here
// before its switch, so an identifier belongs in one of the two places.
constexpr RequirementLine kRequirementLines[] = {
    {0x003, 2477, false}, {0x004, 2480, false}, {0x009, 2484, false}, {0x00A, 2496, false},
    {0x00C, 2489, false}, {0x00D, 2495, false}, {0x00F, 27726, true}, {0x010, 31874, true},
    {0x011, 2490, false}, {0x012, 52062, false}, {0x013, 52064, false},
};

// What a display name is assembled from; prefix and suffix null when empty.
struct NameInputs {
    // The pointers are borrowed from the state's arrays or from kept parts, which have to stay
    // unchanged until the name is assembled.
    EncodedText baseName;
    uint32_t itemType, flags, upgradeNameId, extFlags;
    EncodedText prefix, suffix;
};

// The display name at quantity n. take(i) gives an empty array for the
// name (0) and for the text around or inside it (1); the result lies in
// one of them.
template <typename Take>
EncodedText AssembleName(const NameInputs& in, uint32_t n, Take take)
{
    ED_ASSERT(in.baseName);
    const auto encode = [](TArray<uint16_t>* out, uint32_t id, std::initializer_list<TextParam> params) {
        return TextBufferEncodeIdPairs(out, id, params.begin(), uint32_t(params.size()));
    };
    // For this item type the upgrade's name replaces everything else: base name, quantity, prefix,
    // suffix and colour are all left out. The inner text goes to array 1 because array 0 is
    // written while it is read.
    if (in.itemType == 8 && (in.flags & ITEM_NAME_FLAG_UPGRADE) && in.upgradeNameId != kNoText) {
        const EncodedText upgrade = TextBufferEncodeId(take(1), in.upgradeNameId);
        return encode(take(0), 56261, {Str(upgrade)});
    }
    const bool p = in.prefix != nullptr, x = in.suffix != nullptr;
    const bool order = (in.flags & ITEM_NAME_FLAG_ORDER) != 0;
    // Follows the array that holds the name at the moment, so that the last step appends to the
    // right one.
    TArray<uint16_t>* holder = take(0);
    const TextParam base = Str(in.baseName);
    EncodedText name;
    // Quantities 0 and 1 use the forms without a number unless the flag asks for one. With both
    // parts the prefix goes in as kind 11 and the suffix as kind 12; a suffix alone moves to kind
    // 11. So 3 items with only a prefix give string 2358 with 3, the base name and the prefix.
    if (n > 1 || (in.flags & ITEM_NAME_FLAG_QUANTITY)) {
        if (p && x)
            name = encode(holder, order ? 2360 : 2359, {Num(n), base, Str(in.prefix, 11), Str(in.suffix, 12)});
        else if (p)
            name = encode(holder, 2358, {Num(n), base, Str(in.prefix, 11)});
        else if (x)
            name = encode(holder, order ? 2362 : 2361, {Num(n), base, Str(in.suffix, 11)});
        else
            name = encode(holder, 2357, {Num(n), base});
    } else {
        if (p && x)
            name = encode(holder, order ? 2354 : 2353, {base, Str(in.prefix, 11), Str(in.suffix, 12)});
        else if (p)
            name = encode(holder, 2352, {base, Str(in.prefix, 11)});
        else if (x)
            name = encode(holder, order ? 2356 : 2355, {base, Str(in.suffix, 11)});
        else
            name = TextBufferConcat(holder, in.baseName);
    }
    // The first match wins: bit 4 (refined by bit 28), then bit 17, then bit 22, then the quality
    // flag. FinishLine sets that flag while lines are closed, so a name assembled before the last
    // line is finished could get the wrong wrap.
    if (in.flags & ITEM_NAME_FLAG_COLOURED) {
        const uint32_t xf = in.extFlags;
        uint32_t wrap;
        if (xf & (1u << 4))
            wrap = (xf & (1u << 28)) ? 65820 : 2371;
        else if (xf & (1u << 17))
            wrap = 2368;
        else if (xf & (1u << 22))
            wrap = 2370;
        else if (in.flags & ITEM_NAME_FLAG_QUALITY)
            wrap = 2367;
        else
            wrap = 2365;
        // The name lies in array 0 and is a parameter of the wrap, so the wrapped text has to be
        // written to the other array.
        holder = take(1);
        name = encode(holder, wrap, {Str(name)});
    }
    // Added after the wrap, so this text stands outside the coloured part of the name.
    if (in.flags & ITEM_NAME_FLAG_USAGE) name = TextBufferAppendId(holder, 71729);
    return name;
}

// An empty array of the thread's text pool.
TArray<uint16_t>* PoolArray()
{
    // A pooled array can still hold an earlier text, so it is emptied before it is handed out.
    TArray<uint16_t>* const words = &TextBufferAcquire()->words;
    words->Shrink(0);
    return words;
}

// A builder over one state and one group of words.
class Builder {
public:
    // Keeps the pointer without owning the state, which must outlive the builder.
    explicit Builder(ItemNameState* s) : m_s(s) {}

    // The passes depend on their order: the header reads the attribute that later words need and
    // can switch the words off, and the words and trailer set flags that the name and description
    // use. Assemble and Description therefore come last.
    void HeaderLines(uint32_t itemFlags, uint32_t seventh, uint32_t count, const uint32_t* words);
    void ReadModifiers(const uint32_t* words, uint32_t count);
    void TrailerLines(uint32_t itemFlags, uint32_t quantity, uint32_t price, uint32_t seventh);
    void FinishLine();
    EncodedText Assemble(uint32_t quantity);
    EncodedText Description();

private:
    // Appends a segment to the current line and places the line.
    void Line(uint32_t id, std::initializer_list<TextParam> params, uint32_t section = 1, uint32_t category = 2)
    {
        Line(id, params.begin(), uint32_t(params.size()), section, category);
    }
    void Line(uint32_t id, const TextParam* params, uint32_t count, uint32_t section, uint32_t category)
    {
        // Appends, so several calls before FinishLine join into one line. The last call decides
        // the section and category of the whole line.
        TextBufferAppendIdPairs(&m_s->line, id, params, count);
        m_s->section = section;
        m_s->category = category;
    }
    // A requirement line; one with a number marks the line as having one.
    void Req(uint32_t id, std::initializer_list<TextParam> params)
    {
        // String 2475 goes between two requirements, so it is added only when there is already one
        // in the list.
        if (!Empty(m_s->requirements)) TextBufferAppendId(&m_s->requirements, 2475);
        TextBufferAppendIdPairs(&m_s->requirements, id, params.begin(), uint32_t(params.size()));
        for (const TextParam& p : params)
            if (p.form == TEXT_PARAM_NUMBER) m_s->flags |= ITEM_NAME_FLAG_HAS_REQ;
    }
    // "label n" with a sign: 2436 (2437 percent) for n >= 0, else 2430 (2431) with -n.
    void Signed(uint32_t label, int32_t n, bool percent = false, uint32_t section = 1, uint32_t category = 2)
    {
        // The sign is carried by the choice of string and the number is passed as a magnitude: -3
        // with percent gives 2431 with 3, and 0 without percent gives 2436 with 0.
        const uint32_t id = n >= 0 ? (percent ? 2437 : 2436) : (percent ? 2431 : 2430);
        Line(id, {StrId(label), Num(uint32_t(n >= 0 ? n : -n))}, section, category);
    }
    // The attribute requirement with the state's attribute (or text).
    void Requirement(EncodedText text = nullptr)
    {
        // Without a text the name comes from the attribute that HeaderLines stored. An attribute
        // out of range adds no requirement, but a line already begun remains.
        if (!text) {
            uint32_t name;
            if (!AttributeName(m_s->attribute, &name)) return;
            text = TextEncodeId(name);
        }
        Req(2473, {Str(text), Num(m_s->attributeNumber)});
        m_s->flags |= ITEM_NAME_FLAG_HAS_REQ;
    }
    // A name part may be set while it is empty, unless the extended flags
    // have bit 4 without bit 28.
    bool PartFree(const TArray<uint16_t>& part) const
    {
        const uint32_t x = m_s->extFlags;
        // Bit 4 alone makes both parts unavailable, so the name gets neither prefix nor suffix.
        // Bits 4 and 28 together leave them available. Since a filled part is not free, the first
        // text set stays.
        return Empty(part) && !((x & (1u << 4)) && !(x & (1u << 28)));
    }
    bool SuffixFree() const { return PartFree(m_s->suffix); }
    bool PrefixFree() const { return PartFree(m_s->prefix); }
    // The suffix as string 8 around text, when the suffix is free.
    void SetSuffix(EncodedText text)
    {
        // The temporary parameter list lives until the end of this statement, which is long enough
        // for the call.
        if (SuffixFree()) TextBufferEncodeIdPairs(&m_s->suffix, 8, std::initializer_list<TextParam>{Str(text)}.begin(), 1);
    }
    void AddUpgradePart(uint32_t w, uint32_t* nextMarker);
    // Makes one line for the item types that have a fixed factor, and three lines with a
    // requirement each for the rest.
    void TripleLine(uint32_t format, EncodedText label, uint32_t n);
    void ListLines(uint32_t format, uint32_t label, uint32_t n, uint32_t req, const uint32_t* entries, uint32_t count,
                   bool entriesAreTexts, EncodedText reqText, uint32_t reqNumber);
    void AttributeLine(uint32_t a, uint32_t b, EncodedText text);
    void SkillLine(uint32_t skill, uint32_t rank, uint32_t marker);
    void RequirementWord(uint32_t w, uint32_t marker, uint32_t* nextMarker);
    void Modifier(const uint32_t* words, uint32_t count, uint32_t i, uint32_t marker, uint32_t* nextMarker,
                  bool* skipNext);
    bool Follows(const uint32_t* words, uint32_t count, uint32_t i, uint32_t ident) const
    {
        // Lets the last of several equal words in a group make the line, as for 0x22C, 0x23C and
        // 0x248. The tests of bits 30-31 and 18 match those of ReadModifiers; if they differed, a
        // word that makes nothing could suppress one that does.
        for (uint32_t j = i + 1; j < count; ++j)
            if (Ident(words[j]) == ident && (words[j] >> 30) != 3 && !(words[j] & (1u << 18))) return true;
        return false;
    }

    ItemNameState* m_s;
};

void Builder::FinishLine()
{
    ItemNameState* s = m_s;
    // An empty line leaves the requirements and their flag in place, so requirement words that
    // come before any text are attached to the next line that has some. It also makes a second
    // call in a row harmless.
    if (Empty(s->line)) return;
    ED_ASSERT(s->section <= 2);
    TArray<uint16_t>& section = s->sections[s->section];
    // String 2 stands between the lines of a section; Description puts the same string between
    // sections.
    if (!Empty(section)) TextBufferAppendId(&section, 2);
    uint32_t category = s->category;
    // Category 2 means "by the item's extended flags". Bit 4 comes first, with bit 28 choosing
    // between 7 and 6, then bit 22, then bit 17. Bits 4 and 22 without bit 28 therefore give 6.
    if (category == 2) {
        const uint32_t x = s->extFlags;
        if ((x & (1u << 4)) && (x & (1u << 28)))
            category = 7;
        else if (x & (1u << 4))
            category = 6;
        else if (x & (1u << 22))
            category = 4;
        else if (x & (1u << 17))
            category = 5;
        else {
            category = 3;
            // Remembered for the name: AssembleName then wraps with 2367 instead of 2365 when bits
            // 4, 17 and 22 are all clear.
            s->flags |= ITEM_NAME_FLAG_QUALITY;
        }
    }
    ED_ASSERT(category <= 8);
    // Entry 2 of kCategoryWrap is 0, not a string, so the category must have been resolved by this
    // point.
    ED_ASSERT(category != 2);
    if (s->flags & ITEM_NAME_FLAG_COLOURED)
        TextBufferConcat(&section, Encode(kCategoryWrap[category], {Str(s->line.Data())}));
    else
        TextBufferConcat(&section, s->line.Data());
    if (!Empty(s->requirements)) {
        // All requirements of the line are put into string 2472 together, and the colour, if any,
        // goes around that result.
        EncodedText req = Encode(2472, {Str(s->requirements.Data())});
        if (s->flags & ITEM_NAME_FLAG_COLOURED) {
            const bool both = (s->flags & ITEM_NAME_FLAG_ITEM9) && (s->flags & ITEM_NAME_FLAG_HAS_REQ);
            // 2369 is used only if the caller asked for it with item flag bit 9 and the line has a
            // requirement with a number; other requirements get 2366.
            req = Encode(both ? 2369 : 2366, {Str(req)});
        }
        TextBufferConcat(&section, req);
    }
    // Cleared for the next line. Section and category are not reset, so text added without Line
    // takes them from the last call of Line, or from the state's reset values.
    s->flags &= ~ITEM_NAME_FLAG_HAS_REQ;
    s->requirements.Shrink(0);
    s->line.Shrink(0);
}

void Builder::HeaderLines(uint32_t f, uint32_t seventh, uint32_t count, const uint32_t* words)
{
    ItemNameState* s = m_s;
    const uint32_t x = s->extFlags, type = s->itemType;
    // A zero amount does not set the flag, so TrailerLines adds no money line and the name gets no
    // extra text.
    if ((f & (1u << 3)) && seventh) s->flags |= ITEM_NAME_FLAG_USAGE;
    // Besides the trailer note, this flag lets word 0x25E make its line.
    if (f & (1u << 5)) s->flags |= ITEM_NAME_FLAG_TYPE_NOTE;
    if (x & (1u << 23)) {
        Line(2453, {}, 1, 2);
        FinishLine();
    }
    if ((x & (1u << 27)) && !(x & (1u << 26))) {
        Line(55327, {}, 2, 2);
        FinishLine();
    }
    if ((x & (1u << 1)) && (x & (1u << 14)) && type != 0) {
        Line(70534, {}, 2, 1);
        FinishLine();
    }
    if (f & (1u << 6)) {
        switch (type) {
        case 0:
        case 17: TextBufferAppendId(&s->line, 2461); break;
        case 8: TextBufferAppendId(&s->line, 2454); break;
        case 11:
            // Bit 8 or 17 leaves the line out for this type; otherwise bit 5 chooses between the
            // two strings.
            if (!(x & ((1u << 8) | (1u << 17)))) TextBufferAppendId(&s->line, (x & (1u << 5)) ? 2458 : 2457);
            break;
        case 21: Line(2460, {}, 0, 1); break;
        default: break;
        }
    }
    // Makes ItemNameBuild pass over the modifier words, so such an item has header and trailer
    // lines only.
    if (type == 17) s->flags |= ITEM_NAME_FLAG_NO_WORDS;
    // Closes the text the switch may have added, and does nothing when there is none.
    FinishLine();
    if ((x & (1u << 21)) && type != 5) {
        Line(type == 32 ? 2451 : 2452, {}, 2, 0);
        FinishLine();
    }
    // The attribute and its number must be known before the first group is read, because 0x27A to
    // 0x283 use them wherever 0x279 stands. A word with M 45 and L 9 stores attribute 45 and
    // number 9; if there are several, the last one counts.
    for (uint32_t i = 0; i < count; ++i) {
        if (Ident(words[i]) == 0x279) {
            s->attributeNumber = ArgL(words[i]);
            s->attribute = ArgM(words[i]);
        }
    }
}

void Builder::TrailerLines(uint32_t f, uint32_t quantity, uint32_t price, uint32_t seventh)
{
    ItemNameState* s = m_s;
    const uint32_t type = s->itemType;
    if ((f & (1u << 7)) && price && type != 20 && type != 3 && (s->extFlags & 1u)) {
        const uint64_t total = uint64_t(quantity) * price;
        // The product is formed in 64 bits and limited to what the formatter takes: 250 pieces at
        // 20000000 make 5000000000, which is shown as 4294967295 instead of wrapping to a small
        // sum.
        const uint32_t money = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(total);
        Line(2442, {StrId(2393), Str(ItemNameFormatMoney(money, true), 11)}, 2, 0);
        FinishLine();
        // The line depends on the quantity, and ItemNameKeepParts passes this on as
        // quantityInDescription.
        s->flags |= ITEM_NAME_FLAG_PRICE;
    }
    if (s->flags & ITEM_NAME_FLAG_USAGE) {
        Line(2442, {StrId(71728), Str(ItemNameFormatMoney(seventh, true), 11)}, 2, 8);
        FinishLine();
    }
    if (s->flags & ITEM_NAME_FLAG_TYPE_NOTE) {
        // Stays 0 for item types without a note, and then no line is added.
        uint32_t id = 0;
        switch (type) {
        case 0:
        case 17: id = 2462; break;
        case 8: id = 2455; break;
        case 10: id = 2456; break;
        case 14: id = 2459; break;
        case 31: id = 2463; break;
        case 33: id = 771; break;
        case 34: id = 770; break;
        default: break;
        }
        if (id) Line(id, {}, 2, 0);
    }
    FinishLine();
}

void Builder::AddUpgradePart(uint32_t w, uint32_t* nextMarker)
{
    ItemNameState* s = m_s;
    // Bits 1-16 are the index, while bits 17 and 0 choose the kind of part. Low bits 0x0000B give
    // index 5 and, with bit 0 set and bit 17 clear, a suffix part.
    const uint32_t index = (w >> 1) & 0xFFFF;
    uint32_t name = kNoText;
    // An index beyond the table leaves kNoText, but the word still sets the marker and its flag,
    // so the word after it is read as belonging to this part.
    if (index < CONST_ITEM_TEXT549_COUNT)
        name = ConstGetItemText549(index);
    else
        Bad("upgrade", index);
    // Bit 17 is tested first, so bit 0 means nothing for an upgrade name. The marker tells
    // ReadModifiers what the following word belongs to.
    if (w & (1u << 17)) {
        *nextMarker = kPartName;
        if (!(s->flags & ITEM_NAME_FLAG_UPGRADE)) {
            s->upgradeNameId = name;
            // Items of type 8 show the upgrade's name as their own name, through AssembleName, so
            // they get no separate line.
            if (s->itemType != 8 && name != kNoText) {
                Line(56261, {StrId(name)}, 1, 2);
                FinishLine();
            }
            s->flags |= ITEM_NAME_FLAG_UPGRADE;
        }
    } else if (w & 1u) {
        *nextMarker = kPartSuffix;
        // The flag records that a suffix part was seen, even one without text; a later part does
        // not replace it. SuffixFree is a separate test, since other words such as 0x24D can fill
        // the suffix too.
        if (!(s->flags & ITEM_NAME_FLAG_SUFFIX)) {
            if (name != kNoText && SuffixFree()) TextBufferEncodeId(&s->suffix, name);
            s->flags |= ITEM_NAME_FLAG_SUFFIX;
        }
    } else {
        *nextMarker = kPartPrefix;
        // Same rule as for the suffix: the first prefix part counts, and it writes its text only
        // while the prefix is still free.
        if (!(s->flags & ITEM_NAME_FLAG_PREFIX)) {
            if (name != kNoText && PrefixFree()) TextBufferEncodeId(&s->prefix, name);
            s->flags |= ITEM_NAME_FLAG_PREFIX;
        }
    }
}

void Builder::TripleLine(uint32_t format, EncodedText label, uint32_t n)
{
    const uint32_t type = m_s->itemType;
    if (type == 4 || type == 13 || type == 16 || type == 7 || type == 19) {
        // With n 10, type 7 shows 30, type 19 shows 20, and types 4, 13 and 16 show 10.
        const uint32_t k = type == 7 ? 3 : type == 19 ? 2 : 1;
        Line(format, {Str(label), Num(k * n)});
        FinishLine();
        return;
    }
    const uint32_t factors[3] = {3, 2, 1};
    const uint32_t reqs[3] = {51815, 51816, 51817};
    // With n 10 the lines show 30, 20 and 10, each with its own requirement. Each is finished
    // inside the loop, because otherwise the three would run together and share their
    // requirements.
    for (uint32_t i = 0; i < 3; ++i) {
        Line(format, {Str(label), Num(factors[i] * n)});
        Req(reqs[i], {});
        FinishLine();
    }
}

void Builder::ListLines(uint32_t format, uint32_t label, uint32_t n, uint32_t req, const uint32_t* entries,
                        uint32_t count, bool entriesAreTexts, EncodedText reqText, uint32_t reqNumber)
{
    for (uint32_t i = 0; i < count; ++i) {
        Line(format, {StrId(label), Num(n)});
        // The entries have three uses: as text ids beside a fixed number (0x270), as numbers
        // beside a fixed text (0x271, 0x273), or as numbers alone (0x26E, 0x26F, 0x272).
        if (entriesAreTexts)
            Req(req, {StrId(entries[i]), Num(reqNumber)});
        else if (reqText)
            Req(req, {Str(reqText), Num(entries[i])});
        else
            Req(req, {Num(entries[i])});
        FinishLine();
    }
}

void Builder::AttributeLine(uint32_t a, uint32_t b, EncodedText text)
{
    ItemNameState* s = m_s;
    // Without a profession the line shows the two numbers alone. Otherwise the name is put in, and
    // a profession out of range gives neither line nor requirement.
    if (s->profession == kProfessionNone) {
        Line(2440, {StrId(2382), Num(a), Num(b, 2)}, 0, 1);
    } else {
        uint32_t prof;
        if (!ProfessionName(s->profession, &prof)) return;
        // Word 0x24B sets the flag when it fills the prefix, so a range that goes with that prefix
        // is coloured by the item's flags instead of category 1.
        const uint32_t category = (s->flags & ITEM_NAME_FLAG_PROF_PREFIX) ? 2 : 1;
        Line(2441, {StrId(2382), StrId(prof, 11), Num(a), Num(b, 2)}, 0, category);
    }
    Requirement(text);
    FinishLine();
}

void Builder::SkillLine(uint32_t skill, uint32_t rank, uint32_t marker)
{
    const ConstSkillRecord* record = Skill(skill);
    if (!record) return;
    // Half of 15 per rank above the first, rounded up: ranks 1, 2, 3 and 4 give 0, 8, 15 and 23.
    // Rank 0 also gives 0, without letting rank - 1 wrap.
    const uint32_t attributeRank = rank >= 1 ? uint32_t((uint64_t(rank - 1) * 15 + 1) / 2) : 0;
    // The rank comes from a modifier word: the scaled value must stay within
    // what the scaling's rounding takes (a 22-bit product).
    const int64_t product = (int64_t(int32_t(record->scale1[1])) - int64_t(int32_t(record->scale1[0]))) * attributeRank;
    // The check comes before the suffix, requirement or line is touched, so a refused word leaves
    // the state as it was. The limit is 30000000 either way; a difference of 60 at scaled rank 15
    // gives 900 and passes.
    if (product > 2000000 * 15ll || product < -2000000 * 15ll) return Bad("skill rank", rank);
    if (marker & kPartSuffix) {
        EncodedText name = TextEncodeId(record->name);
        // Ranks 1 to 3 add texts 2394 to 2396 after the skill's name; rank 4 and above use the
        // name alone.
        if (rank >= 1 && rank <= 3) name = Encode(2443, {Str(name), StrId(2393 + rank, 11)});
        SetSuffix(name);
    }
    if (record->flags & CONST_SKILL_FLAG_REQUIRE_A)
        Req(8, {StrId(2481)});
    else if (record->flags & CONST_SKILL_FLAG_REQUIRE_B)
        Req(8, {StrId(2482)});
    const int32_t n = ConstScaleByRank(attributeRank, int32_t(record->scale1[0]), int32_t(record->scale1[1]));
    // The scaled number goes into the skill's own description first, and that text becomes the
    // parameter of string 8.
    Line(8, {Str(Encode(record->desc, {Num(uint32_t(n))}))}, 1, 2);
    FinishLine();
}

void Builder::RequirementWord(uint32_t w, uint32_t marker, uint32_t* nextMarker)
{
    (void)marker;
    const uint32_t m = ArgM(w), l = ArgL(w);
    for (const RequirementLine& row : kRequirementLines) {
        if (row.ident != Ident(w)) continue;
        if (row.withNumber)
            Req(row.requirement, {Num(m)});
        else
            Req(row.requirement, {});
        return;
    }
    uint32_t id;
    switch (Ident(w)) {
    case 0x001:
    case 0x00E:
        if (!AttributeName(m, &id)) return;
        Req(Ident(w) == 0x001 ? 2473 : 2483, {StrId(id), Num(l)});
        break;
    // A number outside the professions shows text 3 in place of a name, so the requirement is
    // kept.
    case 0x005: Req(2476, {StrId(m < kProfessionCount ? ConstGetCharWordC(m) : 3)}); break;
    case 0x006:
        // The top two bits decide the form: 2 makes a requirement of the current line, and other
        // values make a text in the last section.
        if ((w >> 30) == 2)
            Req(2473, {StrId(2390), Num(m)});
        else
            Line(2474, {StrId(2389), Num(m)}, 2, 0);
        break;
    case 0x007: AddUpgradePart(w, nextMarker); break;
    case 0x008:
        if (m >= kCharTextBCount) {
            Bad("character text", m);
            return;
        }
        Req(2479, {StrId(ConstGetCharWordD(m))});
        // Kept for 0x222 and 0x224, which can take the suffix from this word when it stands two
        // places before them.
        m_s->contextNumber = m;
        break;
    case 0x00B:
    case 0x014:
        // A kind without a text adds no requirement and no log line.
        if ((id = ItemNameUpgradeKindText(m)) == kNoText) return;
        Req(Ident(w) == 0x00B ? 52124 : 52125, {StrId(id)});
        break;
    default: break;
    }
}

// One modifier word (identifiers 0x201-0x289) at words[i] of its group.
void Builder::Modifier(const uint32_t* words, uint32_t count, uint32_t i, uint32_t marker, uint32_t* nextMarker,
                       bool* skipNext)
{
    ItemNameState* s = m_s;
    const uint32_t w = words[i], ident = Ident(w), m = ArgM(w), l = ArgL(w);
    const int32_t ms = SignedM(w);
    // True when the word before this one was an upgrade part of the suffix kind; only then does
    // this word supply the suffix text.
    const bool inSuffix = (marker & kPartSuffix) != 0;
    if (const ModifierLine* row = FindModifierLine(ident)) {
        const auto number = [&](ModifierNumber which) { return which == kNumberM ? m : which == kNumberL ? l : Wide(w); };
        if (row->format == kSignedLine) {
            Signed(row->label, ms);
        } else {
            TextParam params[2]{};
            // Counts the parameters in use and hides the method's word count inside this block.
            uint32_t count = 0;
            if (row->label != kNoLabel) params[count++] = StrId(row->label);
            if (row->number != kNumberNone) params[count++] = Num(number(row->number));
            Line(row->format, params, count, row->section, row->category);
        }
        // A requirement with a label gets the label and a number, one without is added as a bare
        // string, and 0 adds nothing.
        if (row->requirement != 0 && row->requirementLabel != 0)
            Req(row->requirement, {StrId(row->requirementLabel), Num(number(row->requirementNumber))});
        else if (row->requirement != 0)
            Req(row->requirement, {});
        return;
    }
    uint32_t id;
    switch (ident) {
    case 0x203:
    // Shows the distance below 100, so M 75 appears as 25 in the string.
    case 0x204: Line(2431, {StrId(ident == 0x203 ? 2374 : 2375), Num(uint32_t(100 - int32_t(m)))}); break;
    case 0x211:
        // The lookup comes before Line on purpose: leaving after it would put half a line into the
        // description.
        if (!ProfessionName(m, &id)) return;
        Line(2436, {StrId(2372), Num(l)});
        Req(2476, {StrId(id)});
        break;
    case 0x214:
        if (m >= kCharTextBCount) return Bad("character text", m);
        Line(2436, {StrId(2372), Num(l)});
        Req(2479, {StrId(ConstGetCharWordD(m))});
        break;
    case 0x21E:
    case 0x21F:
        if (!AttributeName(m, &id)) return;
        Line(2436, {StrId(id), Num(l)});
        Req(ident == 0x21E ? 2482 : 2481, {});
        if (inSuffix) SetSuffix(ItemNameAttributeText(m, l));
        break;
    case 0x221:
    case 0x239:
        // Here the attribute is in L and the requirement's number in M, the reverse of 0x21E and
        // 0x21F.
        if (!AttributeName(l, &id)) return;
        Line(2433, {StrId(ident == 0x221 ? 2375 : 2392), StrId(id, 11)});
        Req(2439, {StrId(2376), Num(m)});
        break;
    case 0x222:
    case 0x224:
        Signed(2382, ms, ident == 0x224);
        // Word i - 1 is the suffix part that set the marker, so i - 2 is the word before that
        // part, and i >= 2 keeps the read inside the group. The number is checked again because
        // 0x243 and 0x258 store other values in the same field.
        if (inSuffix && i >= 2 && Ident(words[i - 2]) == 0x008 && s->contextNumber < kCharTextBCount)
            SetSuffix(TextEncodeId(ConstGetCharWordE(s->contextNumber)));
        break;
    case 0x22C:
        // Only the last such word in the group makes a line, so the values are not shown one after
        // another.
        if (Follows(words, count, i, 0x22C)) return;
        Signed(2071, ms, false, 0, 1);
        break;
    case 0x23A:
        if (l == 1)
            Line(2432, {StrId(2392)}, 0, 1);
        else
            Line(2432, {StrId(2392)});
        Req(2439, {StrId(2376), Num(m)});
        break;
    case 0x23C:
        if (Follows(words, count, i, 0x23C)) return;
        Line(2438, {StrId(2372), Num(m)}, 0, 1);
        break;
    case 0x23D:
        if (s->value) {
            // Places the value between L and M in twentieths, with the fraction cut off: L 3, M 11
            // and value 10 give 3 + 10 * 8 / 20 = 7. Signed 64-bit arithmetic also allows M below
            // L. A value of 0 shows the two ends instead.
            const int64_t n = int64_t(l) + int64_t(s->value) * (int64_t(m) - int64_t(l)) / 20;
            Line(2438, {StrId(2372), Num(uint32_t(n))}, 0, 1);
        } else {
            Line(2440, {StrId(2372), Num(l), Num(m, 2)});
        }
        Req(51163, {});
        break;
    case 0x241:
        if (!AttributeName(m, &id)) return;
        Line(2436, {StrId(id), Num(1)});
        Req(2497, {Num(l)});
        if (inSuffix && SuffixFree()) TextBufferEncodeId(&s->suffix, id);
        break;
    case 0x242: {
        const ConstSkillRecord* skill = Skill(Wide(w));
        // Attribute and number come from an earlier 0x243, which makes no line itself, so that
        // word has to stand before this one.
        if (!skill || !AttributeName(s->contextAttribute, &id)) return;
        Line(2436, {StrId(id), Num(s->contextNumber)});
        Req(2494, {StrId(skill->name)});
        if (inSuffix && SuffixFree()) TextBufferEncodeId(&s->suffix, skill->name);
        break;
    }
    case 0x243:
        s->contextNumber = l;
        s->contextAttribute = m;
        break;
    case 0x246:
    case 0x247: {
        const ConstSkillRecord* skill = Skill(Wide(w));
        if (!skill) return;
        Line(ident == 0x246 ? 2468 : 2471, {StrId(skill->name)});
        Req(2481, {});
        break;
    }
    case 0x248:
        if (Follows(words, count, i, 0x248)) return;
        if (s->profession == kProfessionNone) {
            Line(2440, {StrId(2382), Num(l), Num(m, 2)}, 0, 1);
        } else if (ProfessionName(s->profession, &id)) {
            const uint32_t category = (s->flags & ITEM_NAME_FLAG_PROF_PREFIX) ? 2 : 1;
            Line(2441, {StrId(2382), StrId(id, 11), Num(l), Num(m, 2)}, 0, category);
        }
        // Cleared after use, so a later range line falls back to category 1 unless another 0x24B
        // fills a prefix.
        s->flags &= ~ITEM_NAME_FLAG_PROF_PREFIX;
        break;
    case 0x249:
        // M 120 shows 20; 100 or less makes no line.
        if (m > 100) Line(2437, {StrId(2380), Num(m - 100)}, 1, 1);
        break;
    case 0x24B:
        // This value is allowed here and takes the profession back, so it is handled before the
        // lookup that would log it.
        if (m == kProfessionNone) {
            s->profession = kProfessionNone;
            return;
        }
        if (!ProfessionName(m, &id)) return;
        // Stored even when no line or prefix follows, because 0x248 and 0x27A read it later.
        s->profession = m;
        if (s->itemType == 8) Line(2443, {StrId(2380), StrId(id, 11)});
        if ((marker & kPartPrefix) && PrefixFree()) {
            TextBufferEncodeId(&s->prefix, ConstGetCharWordB(m));
            s->flags |= ITEM_NAME_FLAG_PROF_PREFIX;
        }
        break;
    case 0x24D:
        if (m >= CONST_DYE_COLOR_COUNT) return Bad("dye colour", m);
        if (m == 1) Line(2442, {StrId(2378), StrId(ConstGetDyeColorName(m), 11)}, 0, 1);
        // Colour 0 changes nothing. The others set the suffix if it is free, and the flag makes
        // AssembleName choose the second string of each pair, for example 2356 instead of 2355.
        // Colour 1 has a line as well.
        if (m != 0) {
            SetSuffix(TextEncodeId(ConstGetDyeColorName(m)));
            s->flags |= ITEM_NAME_FLAG_ORDER;
        }
        break;
    case 0x253:
        if (s->flags & ITEM_NAME_FLAG_ITEM8)
            *skipNext = true;
        else
            AddUpgradePart(w, nextMarker);
        break;
    case 0x258:
        // When 0x259 comes next, the skill is only stored and that word makes the line with its
        // rank. On its own this word makes the line at rank 1.
        if (i + 1 < count && Ident(words[i + 1]) == 0x259)
            s->contextNumber = Wide(w);
        else
            SkillLine(Wide(w), 1, marker);
        break;
    case 0x259: SkillLine(s->contextNumber, Wide(w) + 1, marker); break;
    case 0x25B: {
        if (m >= ITEM_TYPE_COUNT) return Bad("item type", m);
        if ((id = ItemTypeGetNameId(m)) == kNoText) return;
        EncodedText name = TextEncodeId(id);
        if (s->itemType == 8 && (s->extFlags & (1u << 26))) name = Encode(56363, {Str(name)});
        Line(37404, {Str(name)}, 2, 0);
        break;
    }
    case 0x25E:
        // The flag is tested first, so an item without the type note does not log an index that
        // would not be shown.
        if ((s->flags & ITEM_NAME_FLAG_TYPE_NOTE) && TableText(kTable25E, m, &id)) Line(id, {}, 2, 0);
        break;
    case 0x261:
        if (s->itemType == 5 && TableText(kTable261, m, &id)) Line(69415, {StrId(id)}, 2, 0);
        break;
    case 0x263:
        if (TableText(kTable263, m, &id)) Line(id, {}, 2, 0);
        break;
    case 0x267:
        if (TableText(kTable267, l, &id)) Line(id, {Num(m)}, 2, 1);
        break;
    case 0x26C: TripleLine(2436, TextEncodeId(2383), l); break;
    case 0x26D: TripleLine(2436, TextEncodeId(2386), m); break;
    case 0x26E:
    case 0x26F:
    case 0x272: {
        // With M 5, 0x26E gives three lines of 5 that require 1, 3 and 5, and 0x26F gives three
        // that require 1, 2 and 3. 0x272 uses the odd numbers as well.
        static const uint32_t odd[3] = {1, 3, 5}, run[3] = {1, 2, 3};
        const uint32_t req = ident == 0x26E ? 27726 : ident == 0x26F ? 31874 : 52063;
        ListLines(2436, 2372, m, req, ident == 0x26F ? run : odd, 3, false, nullptr, 0);
        break;
    }
    case 0x270: {
        static const uint32_t texts[4] = {2094, 2096, 2100, 2102};
        ListLines(2436, 2372, m, 2473, texts, 4, true, nullptr, l);
        break;
    }
    case 0x271: {
        static const uint32_t kinds[4] = {1, 2, 3, 4};
        if ((id = ItemNameUpgradeKindText(l)) == kNoText) return;
        ListLines(2436, 2372, m, 52126, kinds, 4, false, TextEncodeId(id), 0);
        break;
    }
    case 0x273: {
        static const uint32_t steps[4] = {80, 60, 40, 20};
        ListLines(2436, 2372, m, 2491, steps, 4, false, TextEncodeId(2386), 0);
        break;
    }
    case 0x275:
    case 0x286:
        if (!ProfessionName(l, &id)) return;
        TripleLine(53729, TextEncodeId(id), m);
        break;
    case 0x277:
        // L and then M each give a line of their own, finished inside the loop so that each has
        // its own requirement. Index 9 leaves one out silently.
        for (const uint32_t index : {l, m}) {
            if (!CharTextA(index, &id)) continue;
            Line(2471, {StrId(id)});
            Req(2482, {});
            FinishLine();
        }
        break;
    case 0x278:
        if (Wide(w) >= CONST_ITEM_TEXT334_COUNT) return Bad("item text", Wide(w));
        Line(ConstGetItemText334(Wide(w)), {}, 2, 0);
        break;
    case 0x27A:
        // Attribute 45 stands for the five texts of kAttribute45Texts, so one word makes five
        // lines. The prefix flag is cleared only after the loop, which gives all five the same
        // category.
        if (s->attribute == 45) {
            for (uint32_t text : kAttribute45Texts) AttributeLine(l, m, TextEncodeId(text));
        } else if (AttributeName(s->attribute, &id)) {
            AttributeLine(l, m, TextEncodeId(id));
        }
        s->flags &= ~ITEM_NAME_FLAG_PROF_PREFIX;
        break;
    case 0x27B:
        if (!AttributeName(s->attribute, &id)) return;
        Line(2438, {StrId(2372), Num(m)}, 0, 1);
        Requirement();
        break;
    case 0x27C:
        if (s->attribute == 45) {
            for (uint32_t text : kAttribute45Texts) {
                Signed(2071, ms, false, 0, 1);
                Requirement(TextEncodeId(text));
                // Each text needs its own line; without this call the five segments and
                // requirements would end up in one.
                FinishLine();
            }
        } else if (AttributeName(s->attribute, &id)) {
            Signed(2071, ms, false, 0, 1);
            Requirement();
        }
        break;
    case 0x27D:
    case 0x281:
        if (!AttributeName(s->attribute, &id)) return;
        if (ident == 0x27D)
            Signed(2069, ms, false, 0, 1);
        else
            Signed(2372, ms);
        Requirement();
        break;
    // The low 16 bits are the skill and bits 16-17 the rank less one: a wide argument of 0x20005
    // means skill 5 at rank 3.
    case 0x27E: SkillLine(w & 0xFFFF, ((w >> 16) & 3) + 1, marker); break;
    case 0x280:
    case 0x282: {
        const uint32_t label = ident == 0x280 ? 2375 : 2392;
        // Having no attribute is a regular case here, with a string that needs no name, so it is
        // tested before the lookup.
        if (s->attribute == CONST_ATTRIBUTE_NONE) {
            Line(56260, {StrId(label)});
        } else {
            if (!AttributeName(s->attribute, &id)) return;
            Line(2433, {StrId(label), StrId(id, 11)});
        }
        Req(2439, {StrId(2376), Num(m)});
        break;
    }
    case 0x283:
        if (s->attribute == CONST_ATTRIBUTE_NONE)
            id = 56454;
        else if (!AttributeName(s->attribute, &id))
            return;
        Line(2436, {StrId(id), Num(1)});
        Req(2439, {StrId(2376), Num(m)});
        break;
    case 0x284: {
        id = 56454;
        // Takes the attribute of the first 0x21E later in the group; text 56454 stays when there
        // is none.
        for (uint32_t j = i + 1; j < count; ++j) {
            if (Ident(words[j]) != 0x21E) continue;
            if (!AttributeName(ArgM(words[j]), &id)) return;
            break;
        }
        Line(2436, {StrId(id), Num(l)});
        Req(2481, {});
        break;
    }
    case 0x285:
        if (!CharTextA(m, &id)) return;
        Line(2471, {StrId(id)});
        Req(2481, {});
        break;
    case 0x289: {
        // The whole 18-bit argument is signed here: 0x3FFFF is 262143, has bit 17 set and becomes
        // -1.
        const int32_t n = (Wide(w) & 0x20000) ? int32_t(Wide(w)) - 0x40000 : int32_t(Wide(w));
        Signed(2069, n);
        break;
    }
    default: break;
    }
}

void Builder::ReadModifiers(const uint32_t* words, uint32_t count)
{
    // Both carry from one word to the next and start afresh with each group, so an upgrade part at
    // the end of a group does not affect the next one.
    uint32_t marker = 0;
    bool skip = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t w = words[i];
        uint32_t nextMarker = 0;
        if (skip) {
            skip = false;
            marker = 0;
            continue;
        }
        // Words with both top bits set or with bit 18 make nothing, but they still use up the
        // marker of the word before them.
        if ((w >> 30) != 3 && !(w & (1u << 18))) {
            const uint32_t ident = Ident(w);
            if (ident >= 0x201 && ident <= 0x289)
                Modifier(words, count, i, marker, &nextMarker, &skip);
            else if (ident >= 0x001 && ident <= 0x014)
                RequirementWord(w, marker, &nextMarker);
        }
        marker = nextMarker;
    }
    // Joins what the group's words appended into one line; words that make several lines have
    // already closed theirs.
    FinishLine();
}

EncodedText Builder::Assemble(uint32_t n)
{
    const ItemNameState* s = m_s;
    // Each request takes an array from the thread's pool, so the name at the real quantity and the
    // one at 1 are not written into the state.
    return AssembleName({s->baseName, s->itemType, s->flags, s->upgradeNameId, s->extFlags,
                         Empty(s->prefix) ? nullptr : s->prefix.Data(), Empty(s->suffix) ? nullptr : s->suffix.Data()},
                        n, [](int) { return PoolArray(); });
}

EncodedText Builder::Description()
{
    EncodedText out = kEmptyText;
    for (uint32_t i = 0; i < 3; ++i) {
        const TArray<uint16_t>& section = m_s->sections[i];
        if (Empty(section)) continue;
        if (out[0] != 0) out = TextAppendId(out, 2);
        out = TextConcat(out, section.Data());
    }
    // Null tells the caller that all three sections were empty.
    return out[0] != 0 ? out : nullptr;
}

} // namespace

void ItemNameStateInit(ItemNameState* state)
{
    ED_ASSERT(state);
    // Without a base name the state is ready for ItemNameBuild but not for a name, since
    // AssembleName asserts one.
    ItemNameStateReset(state, nullptr, 0, 0, 0);
}

void ItemNameStateReset(ItemNameState* state, EncodedText baseName, uint32_t extFlags, uint32_t itemType,
                        uint32_t value)
{
    ED_ASSERT(state);
    state->attributeNumber = 0;
    state->attribute = CONST_ATTRIBUTE_NONE;
    state->baseName = baseName;
    state->category = 1;
    state->profession = kProfessionNone;
    state->flags = 0;
    state->upgradeNameId = kNoText;
    state->extFlags = extFlags;
    state->itemType = itemType;
    state->value = value;
    state->contextNumber = 0;
    state->contextAttribute = CONST_ATTRIBUTE_NONE;
    // Section 2 and category 1 apply to a header text that is added before the first call of Line.
    state->section = 2;
    for (TArray<uint16_t>* a : {&state->requirements, &state->prefix, &state->line, &state->sections[0],
                                &state->sections[1], &state->sections[2], &state->suffix})
        a->Shrink(0);
}

void ItemNameBuild(ItemNameState* state, EncodedText baseName, uint32_t quantity, uint32_t itemType, uint32_t value,
                   uint32_t itemFlags, uint32_t extFlags, uint32_t price, uint32_t seventh, uint32_t wordCount,
                   const uint32_t* words, EncodedText* outName, EncodedText* outSingular, EncodedText* outDescription)
{
    ED_ASSERT(state);
    ED_ASSERT(baseName);
    ED_ASSERT(wordCount == 0 || words);
    // Must come before the flags below are set, because it clears them together with the lines of
    // the previous item.
    ItemNameStateReset(state, baseName, extFlags, itemType, value);
    if (itemFlags & (1u << 0)) state->flags |= ITEM_NAME_FLAG_COLOURED;
    if (itemFlags & (1u << 9)) state->flags |= ITEM_NAME_FLAG_ITEM9;
    if (itemFlags & (1u << 10)) state->flags |= ITEM_NAME_FLAG_QUANTITY;
    if (itemFlags & (1u << 8)) state->flags |= ITEM_NAME_FLAG_ITEM8;
    Builder builder(state);
    builder.HeaderLines(itemFlags, seventh, wordCount, words);
    if (!(state->flags & ITEM_NAME_FLAG_NO_WORDS)) {
        uint32_t start = 0;
        for (uint32_t i = 0; i < wordCount; ++i) {
            // The last word closes its group even without bit 19. Six words with the bit at 1 and
            // 4 form the groups 0-1, 2-4 and 5.
            if (words[i] & (1u << 19) || i + 1 == wordCount) {
                builder.ReadModifiers(words + start, i + 1 - start);
                start = i + 1;
            }
        }
    }
    builder.TrailerLines(itemFlags, quantity, price, seventh);
    // For type 20 the number in the name is the price, not the quantity; the singular below uses 1
    // for every type.
    if (outName) *outName = builder.Assemble(itemType == 20 ? price : quantity);
    if (outSingular) *outSingular = builder.Assemble(1);
    if (outDescription) *outDescription = builder.Description();
}

void ItemNameKeepParts(const ItemNameState* state, uint32_t price, ItemNameParts* parts)
{
    ED_ASSERT(state && parts);
    // Copies the text with its terminator, so the parts stay valid after the state is used for
    // another item. An empty part becomes an empty vector, which ItemNameAssemble passes on as
    // null.
    const auto keep = [](const TArray<uint16_t>& part, std::vector<uint16_t>* kept) {
        if (Empty(part))
            kept->clear();
        else
            kept->assign(part.Data(), part.Data() + TextLength(part.Data()) + 1);
    };
    parts->valid = true;
    parts->quantityInDescription = (state->flags & ITEM_NAME_FLAG_PRICE) != 0;
    parts->itemType = state->itemType;
    parts->flags = state->flags;
    parts->upgradeNameId = state->upgradeNameId;
    parts->extFlags = state->extFlags;
    parts->price = price;
    keep(state->prefix, &parts->prefix);
    keep(state->suffix, &parts->suffix);
}

EncodedText ItemNameAssemble(ItemNameState* state, const ItemNameParts* parts, EncodedText baseName,
                             uint32_t quantity)
{
    ED_ASSERT(state && parts && parts->valid);
    // Writes into the state's two name arrays, so the result lasts until the next call with the
    // same state. They are emptied before the base name is read, so the base name must not be an
    // earlier result that lies in them.
    const auto take = [state](int i) {
        TArray<uint16_t>* const words = &state->names[i];
        words->Shrink(0);
        return words;
    };
    return AssembleName({baseName, parts->itemType, parts->flags, parts->upgradeNameId, parts->extFlags,
                         parts->prefix.empty() ? nullptr : parts->prefix.data(),
                         parts->suffix.empty() ? nullptr : parts->suffix.data()},
                        parts->itemType == 20 ? parts->price : quantity, take);
}

EncodedText ItemNameFormatMoney(uint32_t value, bool longForm)
{
    // 12345 splits into 12 and 345 and uses the string with two numbers; 3000 uses 2499 with 3
    // alone, and 0 gives 2498 with 0.
    const uint32_t t = value / 1000, u = value % 1000;
    if (t == 0) return Encode(2498, {Num(u)});
    if (u == 0) return Encode(2499, {Num(t)});
    return Encode(longForm ? 2500 : 2501, {Num(t), Num(u, 2)});
}

uint32_t ItemNameUpgradeKindText(uint32_t kind)
{
    // The kinds have gaps, such as 13, 17, 18 and 22, so the list is searched by value and not
    // indexed. A kind that is not listed gives kNoText.
    static const struct {
        uint32_t kind, id;
    } kKinds[] = {{1, 34036}, {2, 931},   {3, 956},   {4, 948},   {5, 946},   {6, 950},   {7, 936},
                  {8, 940},   {9, 32224}, {10, 960},  {11, 32222}, {12, 952},  {14, 911},  {15, 944},
                  {16, 942},  {19, 923},  {20, 938},  {21, 958},  {23, 32219}, {24, 32220}, {25, 954},
                  {26, 38863}, {27, 36382}, {28, 18450}, {29, 51773}};
    for (const auto& k : kKinds)
        if (k.kind == kind) return k.id;
    return kNoText;
}

EncodedText ItemNameAttributeText(uint32_t attribute, uint32_t rank)
{
    // The attribute must already have been checked, as Builder::Modifier does with AttributeName;
    // a bad one is a programming error here, not a bad word.
    ED_ASSERT(attribute < CONST_ATTRIBUTE_COUNT);
    EncodedText name = TextEncodeId(ConstGetAttributeName(attribute));
    if (rank >= 1 && rank <= 3) return Encode(2443, {Str(name), StrId(2393 + rank, 11)});
    return name;
}
