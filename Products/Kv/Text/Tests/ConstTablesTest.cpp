// The constant-table pipeline and the plain tables: the generator's checks
// on broken copies of the data files, every table's size against the figure
// it must have, the file references against the file-id rules as the
// generator's own reader gives them (decoded by the file layer), the secret
// set, fonts, styles, agreements, chapters, and the country codes against
// Debian's iso-codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Products/Kv/Text/ConstChapter.h"
#include "Products/Kv/Text/ConstEula.h"
#include "Products/Kv/Text/ConstFont.h"
#include "Products/Kv/Text/ConstKey.h"
#include "Products/Kv/Text/ConstSetItem.h"
#include "Products/Kv/Text/ConstText.h"
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/Text/ConstTxtEmb.h"
#include "Products/Kv/Text/ConstTxtStyle.h"
#include "Products/Kv/Text/Tests/ConstTestSupport.h"

using namespace consttest;

namespace {

// An absent file name becomes 0, as the Python script's `or 0` does for a missing id, so both
// sides print the same figure for an empty slot.
uint32_t IdOf(const char16_t* name) {
    return name ? FileNameToId(name) : 0;
}

}  // namespace

// The generator -------------------------------------------------------------------------------

// Each case edits one data file of a copy of the set and names the line the
// generator must report; the unchanged copy must generate.
TEST(ConstTablesGen, BrokenDataStopsItWithFileAndLine) {
    // Each edit returns the zero-based index of the line the generator should name, and
    // BrokenCopies adds 1. drop_row searches after its deletion because removing a row shifts the
    // lines that follow. If an anchor text is gone from the data, find raises and the script ends
    // before the later labels are printed. A replace that matches nothing leaves the copy valid,
    // so the generator succeeds and the case prints FAILED instead of passing unnoticed. A change
    // to one of the quoted data lines therefore needs its edit here updated too.
    const std::vector<std::string> output = BrokenCopies(R"(
def drop_row(lines):                 # a chapter row goes: the table line is reported
    del lines[find(lines, '41846 ')]
    return find(lines, 'table rows 6 CONST_CHAPTER_COUNT')

def drop_country(lines):             # a country of the last line goes
    i = find(lines, 'UZ=40201')
    lines[i] = lines[i].replace(' ZW=40206', '')
    return find(lines, 'table countries')

def unsorted_fixup(lines):           # the last entry moves to the front
    last = find(lines, '18/0/3900393447/2')
    lines[last] = lines[last].replace(' 2/3/4167578316/0', '')
    first = find(lines, '18/4/74965018/1')
    lines[first] = '2/3/4167578316/0 ' + lines[first]
    return first

def eula_id(lines):                  # id 4 where id 3 belongs
    i = find(lines, '3 10')
    lines[i] = '4 10'
    return i

def conversion(lines):               # a variant that drops a %u
    i = find(lines, '  de "%u Datei verbleibend"')
    lines[i] = '  de "Eine Datei verbleibend"'
    return i

def code_page(lines):                # Korean text in the Russian variant
    i = find(lines, '  ru "Отмена"')
    lines[i] = '  ru "취소"'
    return i

def unsorted_style(lines):           # a text style out of its place
    i = find(lines, '4  0 0x42')
    lines[i] = lines[i].replace('4  0 0x42', '5  0 0x42', 1)
    return i

def keymap_entry(lines):             # key 0 triggers key 5
    i = find(lines, '89 94 d0')
    lines[i] = '5' + lines[i][2:]
    return i

def pack_symbol_twice(lines):        # a symbol of the packed records listed twice
    i = find(lines, '" etaoin')
    lines[i] = lines[i].replace('etaoin', 'etaoie', 1)
    return i

CASES = [('ConstChapter.txt', drop_row), ('ConstChapter.txt', drop_country), ('ConstText.txt', unsorted_fixup),
         ('ConstEula.txt', eula_id), ('ConstTxtEmb.txt', conversion), ('ConstTxtEmb.txt', code_page),
         ('ConstFont.txt', unsorted_style), ('ConstKey.txt', keymap_entry),
         ('ConstTextPack.txt', pack_symbol_twice), (None, None)]
)");
    // The labels are the Python function names in the order of CASES, so renaming or moving an
    // edit means changing this list. A case that fails puts its exit code and the generator's
    // message in its place, which the vector comparison then shows.
    const std::vector<std::string> expected = {"drop_row ok",      "drop_country ok",   "unsorted_fixup ok",
                                               "eula_id ok",       "conversion ok",     "code_page ok",
                                               "unsorted_style ok", "keymap_entry ok",  "pack_symbol_twice ok",
                                               "unchanged ok"};
    EXPECT_EQ(output, expected);
}

// Sizes ---------------------------------------------------------------------------------------

TEST(ConstTables, EveryTableHasItsFigure) {
    // The count comes from the table headers and the figure is typed by hand, so data that grows
    // or shrinks a table fails here until the figure is changed on purpose.
    struct Case {
        const char* table;
        uint32_t count;
        uint32_t figure;
    };
    const Case cases[] = {
        {"built-in texts", CONST_TXT_EMB_COUNT, 64},
        {"texts per built-in text", CONST_TXT_EMB_VARIANTS, 11},
        {"languages", CONST_LANGUAGE_COUNT, 18},
        {"string-block files per language", CONST_LANGUAGE_FILE_COUNT, 99},
        {"secret-set bits", CONST_TEXT_SECURITY_BIT_COUNT, 99835},
        {"key names", CONST_KEY_COUNT, 117},
        {"key actions", CONST_KEY_ACTION_COUNT, 134},
        {"key-map entries", CONST_KEY_TABLE_COUNT, 117},
        {"fonts", CONST_FONT_COUNT, 120},
        {"font ranges", CONST_FONT_RANGE_COUNT, 13},
        {"text styles", CONST_TEXT_STYLE_COUNT, 15},
        {"agreements", CONST_EULA_COUNT, 7},
        {"files per agreement", CONST_EULA_FILE_COUNT, 11},
        {"chapters", CONST_CHAPTER_COUNT, 6},
        {"countries", CONST_COUNTRY_COUNT, 196},
        {"fix-ups", CONST_TEXT_FIXUP_COUNT, 59},
        {"packed-record symbols", CONST_TEXT_PACK_SYMBOL_COUNT, 31},
        {"duration units", CONST_TIME_UNIT_COUNT, 7},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run lists each table
    // whose size is off.
    for (const Case& c : cases)
        EXPECT_EQ(c.count, c.figure) << c.table;
    // Key actions are not numbered from 0. With 134 of them ending at 261, the first must be 261 -
    // 134 + 1 = 128.
    EXPECT_EQ(CONST_KEY_ACTION_FIRST + CONST_KEY_ACTION_COUNT - 1, 261u);
}

// Each accessor is tried on both sides of its limit: the last valid index must give a record, and
// the next must stop at the assert. For fonts that is 119 and 120, since CONST_FONT_COUNT is 120.
TEST(ConstTables, AccessorsAssertPastTheirLastElement) {
    EXPECT_NE(ConstGetFont(119), nullptr);
    EXPECT_NE(ConstGetTextStyle(14), nullptr);
    EXPECT_NE(ConstGetEula(6), nullptr);
    EXPECT_NE(ConstGetLanguageFiles(17), nullptr);
    // The two strings quote the accessor's source file and the text of its assert condition, so
    // moving an accessor or rewording its check means changing them here as well.
    KV_EXPECT_ASSERTS("ConstFont\\.cpp", "id < CONST_FONT_COUNT", ConstGetFont(120));
    KV_EXPECT_ASSERTS("ConstTxtStyle\\.cpp", "id < CONST_TEXT_STYLE_COUNT", ConstGetTextStyle(15));
    KV_EXPECT_ASSERTS("ConstEula\\.cpp", "territory < CONST_EULA_COUNT", ConstGetEula(7));
    KV_EXPECT_ASSERTS("ConstText\\.cpp", "language < CONST_LANGUAGE_COUNT", ConstGetLanguageFiles(18));
    KV_EXPECT_ASSERTS("ConstChapter\\.cpp", "chapter < CONST_CHAPTER_COUNT", ConstGetChapterValueB(6));
}

// File references and the secret set ---------------------------------------------------------

// The string-block, font and agreement files decode (FileNameToId) to the
// ids of the data files' rules, as the generator's reader gives them.
TEST(ConstTables, FileReferencesNameTheRulesFileIds) {
    // The script prints one line per language, font and agreement: a word, the index, then the
    // ids. The loops below build the same lines in the same order and spacing, so a change to one
    // side's format needs the same change on the other.
    const std::string output = KvRunPython(TablesScript() + R"(
rule = tables['langfiles'].data
for l in range(18):
    print('lang', l, ' '.join(str(rule.file_id(l, b) or 0) for b in range(rule.blocks)))
for f, font in enumerate(tables['fonts'].data):
    print('font', f, ' '.join(str(i) for i in font['files']))
for e in tables['eula'].data:
    print('eula', e['id'], ' '.join(str(i) for i in e['files']))
)");
    std::vector<std::string> mine;
    for (uint32_t l = 0; l < CONST_LANGUAGE_COUNT; ++l) {
        std::string line = "lang " + std::to_string(l);
        for (uint32_t b = 0; b < CONST_LANGUAGE_FILE_COUNT; ++b)
            line += " " + std::to_string(IdOf(ConstGetLanguageFiles(l)[b]));
        mine.push_back(line);
    }
    for (uint32_t f = 0; f < CONST_FONT_COUNT; ++f) {
        std::string line = "font " + std::to_string(f);
        for (const char16_t* name : ConstGetFont(f)->files)
            line += " " + std::to_string(IdOf(name));
        mine.push_back(line);
    }
    // The script prints the agreement's own id where this loop prints its position, so the lines
    // agree only while agreements are stored in id order from 0.
    for (uint32_t e = 0; e < CONST_EULA_COUNT; ++e) {
        std::string line = "eula " + std::to_string(e);
        for (const char16_t* name : ConstGetEula(e)->files)
            line += " " + std::to_string(IdOf(name));
        mine.push_back(line);
    }
    // Comparing whole lines means a difference shows the table and row it belongs to, not just an
    // id.
    EXPECT_EQ(Lines(output), mine);

    // Languages 0-10 and 17 have blocks; 11-16 none. No file serves twice.
    std::set<uint32_t> ids;
    // `named` counts each nonzero id, repeats included, while the set keeps one of each. The two
    // totals can be equal only if no id occurs twice across languages, fonts and agreements
    // together.
    uint32_t named = 0;
    for (const std::string& line : mine) {
        // The lines just checked are read back instead of walking the three tables again. The
        // leading word and index must be taken off first, or the index would be counted as a file
        // id.
        std::istringstream in(line);
        std::string what;
        uint32_t index = 0;
        in >> what >> index;
        for (uint32_t id = 0; in >> id;) {
            if (id == 0)
                continue;
            ++named;
            ids.insert(id);
        }
    }
    // Twelve languages have blocks (0 to 10, and 17), giving 12 * 99 = 1188 names. Fonts add 120 *
    // 13 = 1560 and agreements 7 * 11 = 77, for 2825 in all. The product for fonts and agreements
    // leaves no room for an empty slot in either table.
    EXPECT_EQ(named, 12u * 99 + 120u * 13 + 7u * 11);
    EXPECT_EQ(ids.size(), named);
    // These check the edges of the gap: the first block of language 11 and the last of 16 are
    // null, and the last block of 17 is present again.
    EXPECT_EQ(ConstGetLanguageFiles(11)[0], nullptr);
    EXPECT_EQ(ConstGetLanguageFiles(16)[98], nullptr);
    EXPECT_NE(ConstGetLanguageFiles(17)[98], nullptr);
}

TEST(ConstTables, SecretSetHoldsExactlyTheListedIds) {
    // The ids are printed in the order the reader holds them, and the loop below collects set bits
    // upwards from 0. Equality therefore also requires the listed ids to be ascending and without
    // repeats.
    const std::vector<std::string> listed = Lines(KvRunPython(TablesScript() + R"(
for i in tables['secret'].data:
    print(i)
)"));
    // Stops here if the script printed nothing, since an empty list would otherwise be compared
    // with the table as if it were the data.
    ASSERT_FALSE(listed.empty());
    std::vector<std::string> set;
    const uint8_t* const bits = ConstGetTextSecurityBits();
    // The size is rounded up to whole 32-bit words. For 99835 bits that is 3120 words or 12480
    // bytes, which hold 99840 bits. The loop reads the five bits past the count too, so a stray
    // bit in the padding shows up as an id that is not listed.
    const uint32_t bytes = (CONST_TEXT_SECURITY_BIT_COUNT + 31) / 32 * 4;
    for (uint32_t id = 0; id < bytes * 8; ++id) {
        // Bits are numbered from the low end of each byte: id 203 is bit 3 of byte 25, because 203
        // = 25 * 8 + 3.
        if ((bits[id / 8] >> (id % 8)) & 1)
            set.push_back(std::to_string(id));
    }
    EXPECT_EQ(set, listed);
    // The ids were collected in ascending order, so checking the last one is enough to show that
    // none lies in the padding.
    EXPECT_LT(std::stoul(set.back()), CONST_TEXT_SECURITY_BIT_COUNT);
}

// The packed records' symbol table is the data file's string, as the
// string-block packer reads it.
TEST(ConstTables, PackSymbolsAreTheDataFilesString) {
    // The symbols are compared as hex codes, so one that is itself a space or a quote cannot be
    // confused with the separators or lost when the output is split into lines.
    const std::string output = KvRunPython(TablesScript() + R"(
print(' '.join('%04x' % ord(c) for c in tables['packsymbols'].data))
)");
    std::string mine;
    for (uint32_t i = 0; i < CONST_TEXT_PACK_SYMBOL_COUNT; ++i) {
        // Eight bytes are enough: a separating space, four hex digits for a 16-bit unit and the
        // terminating null take six.
        char unit[8];
        std::snprintf(unit, sizeof unit, "%s%04x", i ? " " : "", unsigned(ConstGetTextPackSymbols()[i]));
        mine += unit;
    }
    EXPECT_EQ(Lines(output), std::vector<std::string>{mine});
}

// Fonts, styles, agreements, chapters ---------------------------------------------------------

TEST(ConstTables, FontsCoverEverySetStepAndIndexOnce) {
    // The six words stand in the order set, step, index, flags, size1, size2, the order in which
    // they are gathered from the record below.
    struct Given {
        uint32_t id;
        uint32_t words[6];
    };
    for (const Given& g : {Given{0, {0, 0, 0, 0, 14, 12}}, Given{6, {0, 0, 6, 0, 25, 24}},
                           Given{119, {8, 2, 7, 0, 70, 70}}}) {
        const ConstFontRecord* const font = ConstGetFont(g.id);
        const uint32_t words[6] = {font->set, font->step, font->index, font->flags, font->size1, font->size2};
        EXPECT_EQ(std::vector<uint32_t>(words, words + 6), std::vector<uint32_t>(g.words, g.words + 6)) << g.id;
    }
    for (const char16_t* name : ConstGetFont(0)->files)
        EXPECT_NE(name, nullptr);
    // The interface defines each (set, step, index) once, sets 0, 1, 6, 7, 8,
    // steps 0-2, indexes 0-7, and never with size 2 = 0.
    std::set<std::vector<uint32_t>> defined;
    for (uint32_t f = 0; f < CONST_FONT_COUNT; ++f) {
        const ConstFontRecord* const font = ConstGetFont(f);
        EXPECT_TRUE(std::set<uint32_t>({0, 1, 6, 7, 8}).count(font->set)) << f;
        EXPECT_LE(font->step, 2u) << f;
        EXPECT_LE(font->index, 7u) << f;
        EXPECT_NE(font->size2, 0u) << f;
        defined.insert({font->set, font->step, font->index});
    }
    // Five sets, three steps and eight indexes allow 5 * 3 * 8 = 120 combinations, which is also
    // the number of fonts. With the bounds checked in the loop, 120 distinct triples mean that
    // each combination is present exactly once.
    EXPECT_EQ(defined.size(), CONST_FONT_COUNT);

    // The order is part of what is checked, and it is not ascending: the range from 19968 comes
    // after the one from 44032. A search that relies on sorted ranges would not work on this
    // table.
    const uint32_t ranges[13][2] = {{33, 127},     {161, 255},     {256, 384},     {913, 1120},  {8208, 9835},
                                    {12288, 12320}, {12353, 12544}, {12549, 12586}, {12593, 12687}, {44032, 55204},
                                    {19968, 40870}, {63744, 64107}, {65281, 65511}};
    for (uint32_t r = 0; r < CONST_FONT_RANGE_COUNT; ++r) {
        EXPECT_EQ(ConstGetFontRanges()[r].first, ranges[r][0]) << r;
        EXPECT_EQ(ConstGetFontRanges()[r].last, ranges[r][1]) << r;
    }
}

TEST(ConstTables, TextStylesAndTheirColourBytes) {
    struct Style {
        uint32_t font, flags, red, green, blue;
        const char16_t* name;
    };
    const Style styles[15] = {
        {0, 0, 240, 240, 240, u"Body"},      {1, 0, 255, 255, 255, u"Emphasis"}, {0, 0, 180, 180, 180, u"Deemphasis"},
        {0, 0x42, 255, 234, 184, u""},       {0, 0x42, 160, 160, 160, u""},      {0, 0x42, 255, 245, 223, u""},
        {2, 0x40, 255, 241, 215, u""},       {3, 0x40, 255, 245, 223, u"Header1"}, {4, 0x40, 255, 234, 184, u"Header2"},
        {6, 0x10, 235, 215, 160, u"BannerSub"}, {7, 0x10, 255, 235, 180, u""},   {5, 0x40, 240, 240, 240, u""},
        {0, 0, 15, 15, 15, u""},             {3, 0, 0, 10, 32, u""},             {4, 0, 0, 21, 71, u""},
    };
    for (uint32_t i = 0; i < CONST_TEXT_STYLE_COUNT; ++i) {
        const ConstTextStyle* const s = ConstGetTextStyle(i);
        const Style& e = styles[i];
        EXPECT_EQ(s->index, i);
        EXPECT_EQ(std::vector<uint32_t>({s->font, s->flags, s->red, s->green, s->blue}),
                  std::vector<uint32_t>({e.font, e.flags, e.red, e.green, e.blue}))
            << i;
        // A style without a name holds an empty string, not null. Building a std::u16string from a
        // null pointer would be undefined.
        EXPECT_EQ(std::u16string(s->name), std::u16string(e.name)) << i;
        const uint32_t colour = ConstTextStyleColor(s);
        uint8_t bytes[4];
        // Copying the colour out byte by byte checks its layout in memory: blue, green, red, then
        // 255. Style 3, with red 255, green 234 and blue 184, must give the bytes 184, 234, 255,
        // 255.
        std::memcpy(bytes, &colour, 4);
        EXPECT_EQ(std::vector<uint32_t>(bytes, bytes + 4), std::vector<uint32_t>({e.blue, e.green, e.red, 255})) << i;
    }
}

TEST(ConstTables, AgreementsAndChapters) {
    // Indexed by agreement id, which the loop requires to equal the record's position, so
    // reordering the records would fail on the id first.
    const uint32_t values[7] = {17, 1, 23, 10, 0, 0, 0};
    for (uint32_t e = 0; e < CONST_EULA_COUNT; ++e) {
        EXPECT_EQ(ConstGetEula(e)->id, e);
        EXPECT_EQ(ConstGetEula(e)->value, values[e]);
    }
    // The columns are the chapter's name, value A and value B. The third row is the one that
    // drop_row removes from a data copy above.
    const uint32_t chapters[6][3] = {{41844, 2153, 2154},   {41845, 2155, 40923},  {41846, 40924, 40925},
                                     {41847, 40926, 40927}, {57896, 57897, 57898}, {72577, 72578, 72579}};
    for (uint32_t c = 0; c < CONST_CHAPTER_COUNT; ++c) {
        EXPECT_EQ(ConstGetChapterName(c), chapters[c][0]);
        EXPECT_EQ(ConstGetChapterValueA(c), chapters[c][1]);
        EXPECT_EQ(ConstGetChapterValueB(c), chapters[c][2]);
    }
    // The chapters' entry missions, 877 for none.
    const uint32_t entries[6] = {10, 230, 450, 670, 877, 671};
    for (uint32_t c = 0; c < CONST_CHAPTER_COUNT; ++c) EXPECT_EQ(ConstGetChapterEntry(c), entries[c]) << c;
    KV_EXPECT_ASSERTS("ConstChapter\\.cpp", "chapter < CONST_CHAPTER_COUNT", ConstGetChapterEntry(6));
}

// Countries -------------------------------------------------------------------------------------

// Every code is an ISO 3166-1 alpha-2 code by Debian's iso-codes, but "AN",
// the withdrawn code of the Netherlands Antilles (ISO 3166-3).
TEST(ConstTables, CountryCodesAreIsoCodes) {
    std::string codes;
    for (uint32_t i = 0; i < CONST_COUNTRY_COUNT; ++i) {
        const char16_t* const code = ConstGetCountryCode(i);
        // These two stop the test at once, because the length call needs a non-null pointer and
        // the lines after it read exactly two units.
        ASSERT_NE(code, nullptr);
        ASSERT_EQ(std::char_traits<char16_t>::length(code), 2u);
        codes += std::string{char(code[0]), char(code[1])} + "\n";
    }
    // The current list is consulted first, so a code that was withdrawn and later assigned again
    // counts as current. The script reads the JSON files from the system folder, so the test needs
    // the iso-codes package installed on the machine.
    const std::string output = KvRunPython(R"(import json, sys
base = '/usr/share/iso-codes/json/'
current = {e['alpha_2'] for e in json.load(open(base + 'iso_3166-1.json'))['3166-1']}
withdrawn = {e['alpha_2']: e['name'] for e in json.load(open(base + 'iso_3166-3.json'))['3166-3'] if 'alpha_2' in e}
for line in sys.stdin:
    code = line.strip()
    print(code, 'current' if code in current else 'withdrawn ' + withdrawn[code] if code in withdrawn else 'unknown')
)",
                                           codes);
    // The expectation is built from the same codes, so order and repeats match by themselves and
    // only the verdict can differ. A code in neither list prints "unknown" and fails.
    std::vector<std::string> expected;
    for (const std::string& code : Lines(codes))
        expected.push_back(code + (code == "AN" ? " withdrawn Netherlands Antilles" : " current"));
    EXPECT_EQ(Lines(output), expected);
}

TEST(ConstTables, CountriesEndAt196WithNull) {
    texttest::ScopedTextContext context;
    EXPECT_EQ(std::u16string(ConstGetCountryCode(0)), u"AF");
    EXPECT_EQ(std::u16string(ConstGetCountryCode(195)), u"ZW");
    EXPECT_EQ(Readable(ConstGetCountryName(0)), "id(203)");
    EXPECT_EQ(Readable(ConstGetCountryName(195)), "id(40206)");
    // Unlike the accessors that assert, the country lookups answer null past the end. The largest
    // index is tried as well, because a check that added 1 to it would wrap to 0 and let it
    // through.
    EXPECT_EQ(ConstGetCountryCode(196), nullptr);
    EXPECT_EQ(ConstGetCountryName(196), nullptr);
    EXPECT_EQ(ConstGetCountryName(0xFFFFFFFFu), nullptr);
}

// The item sets hold no item (their data are not carried); the appearance
// word's profession and the callers' set and slot out of range hold none
// either, and never reach past the table.
TEST(ConstTables, ItemSetsAnswerNoItemInAndOutOfRange) {
    // The in-range rows touch the limits: sets 1 to 5, professions 0 to 10 and slots 0 to 5. The
    // next four each step over just one limit, so a missing check on a single argument is not
    // hidden by another, and the last row exceeds all three.
    struct Case {
        uint32_t set, profession, slot;
    } const cases[] = {
        {1, 0, 0}, {5, 10, 5}, {3, 4, 2},                            // in range
        {0, 1, 1}, {6, 1, 1}, {1, 11, 1}, {1, 1, 6}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        // Starts at a value that is never a right answer, so the 0 expected below proves that the
        // call wrote it, even for arguments out of range.
        uint32_t third = 77;
        EXPECT_EQ(ConstGetSetItem(c.set, c.profession, c.slot, &third), 0u) << c.set << "/" << c.profession << "/" << c.slot;
        EXPECT_EQ(third, 0u);
        // The third output is optional, and passing null must not change the result.
        EXPECT_EQ(ConstGetSetItem(c.set, c.profession, c.slot, nullptr), 0u);
    }
}
