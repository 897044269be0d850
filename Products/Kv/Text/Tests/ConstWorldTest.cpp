// Items, heroes, tournaments, worlds and world maps, observers, guilds,
// costumes, composite layouts and the download manifests.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Products/Kv/Text/ConstComposite.h"
#include "Products/Kv/Text/ConstCostume.h"
#include "Products/Kv/Text/ConstGuild.h"
#include "Products/Kv/Text/ConstHero.h"
#include "Products/Kv/Text/ConstItem.h"
#include "Products/Kv/Text/ConstItemPvp.h"
#include "Products/Kv/Text/ConstManifest.h"
#include "Products/Kv/Text/ConstObserve.h"
#include "Products/Kv/Text/ConstTournament.h"
#include "Products/Kv/Text/ConstWorld.h"
#include "Products/Kv/Text/ConstWorldMap.h"
#include "Products/Kv/Text/Tests/ConstTestSupport.h"
#include "TestSupport/KvTest.h"

using namespace consttest;

// Cells at known indices are pinned to literal values first, then the craft records are walked for
// their ranges, and last come the indices that must assert.
TEST(ConstItem, ItemTables) {
    EXPECT_EQ(ConstGetDyeColorName(0), 2156u);
    EXPECT_EQ(ConstGetDyeColorName(10), 2166u);
    EXPECT_EQ(ConstGetDyeColorName(13), 92318u);
    EXPECT_EQ(ConstGetItemText549(0), 99835u);
    EXPECT_EQ(ConstGetItemCraft(0)->value, 150.0f);
    EXPECT_EQ(ConstGetItemCraft(0)->count, 1u);
    // The materials array is flat, and each material takes a kind word followed by a count word.
    // Words 0 and 1 of record 0 therefore read as kind 0, ten per unit.
    EXPECT_EQ(ConstGetItemCraft(0)->materials[0], 0u) << "record 0 needs iron";
    EXPECT_EQ(ConstGetItemCraft(0)->materials[1], 10u);
    // Only the first count materials of a record are looked at, so words beyond them may hold
    // anything. The two checks on count run before the inner loop because count bounds how far it
    // reads into the array.
    for (uint32_t i = 0; i < CONST_ITEM_CRAFT_COUNT; ++i) {
        const ConstItemCraft* craft = ConstGetItemCraft(i);
        ASSERT_GE(craft->count, 1u);
        ASSERT_LE(craft->count, 4u);
        for (uint32_t k = 0; k < craft->count; ++k) {
            // Material k starts k strides into the flat array, so with k = 0 this is materials
            // itself. Changing the stride constant moves every material after the first.
            const uint32_t* const material = craft->materials + k * CONST_ITEM_CRAFT_MATERIAL_WORDS;
            ASSERT_LE(material[0], 40u) << "craft " << i << ": a material kind";
            ASSERT_NE(material[1], 0u) << "craft " << i << ": a count per unit";
        }
    }
    EXPECT_EQ(ConstGetPvpItem(0)->w[1], 99835u);
    EXPECT_EQ(ConstGetPvpItemEntry(0)->w[1], 99835u);
    // The arguments 5, 10 and 5 are the largest the assertion below allows. With kinds from 1,
    // that is the last of 5 * 11 * 6 = 330 cells, index 4 * 66 + 65 = 329, and both files of the
    // pair sit at that offset from their own base.
    const ConstItemModelPair pair = ConstGetItemModelPair(5, 10, 5);
    EXPECT_EQ(pair.a, 0x00280000u + 329);
    EXPECT_EQ(pair.b, 0x00290000u + 329);
    KV_EXPECT_ASSERTS("ConstItem\\.cpp", "index < CONST_ITEM_CRAFT_COUNT", ConstGetItemCraft(1512));
    // Kind counts from 1 while the other two arguments count from 0, so of the three zeros only
    // the first breaks the condition.
    KV_EXPECT_ASSERTS("ConstItem\\.cpp", "kind >= 1 && kind <= 5 && b < 11 && c < 6", ConstGetItemModelPair(0, 0, 0));
    KV_EXPECT_ASSERTS("ConstItemPvp\\.cpp", "index < CONST_PVP_ITEM_ENTRY_COUNT", ConstGetPvpItemEntry(390));
}

// Every book kind, written out as the python transcription of the table
// writes it.
TEST(ConstItem, BookKindsMatchTheTranscribedTable) {
    // Both sides become text with one line per kind, so a single comparison covers every field and
    // a failure shows the differing lines.
    std::ostringstream ours;
    for (uint32_t kind = 0; kind < CONST_ITEM_INFO_B_COUNT; ++kind) {
        const ConstItemInfoB* const book = ConstGetItemInfoB(kind);
        // The separators are part of the comparison: six header numbers divided by spaces, then a
        // space and collectKey:page:bits:picture for each page. A field added here must be added
        // to bookkinds.lines() in the same place.
        ours << book->id << ' ' << book->layout << ' ' << book->flags << ' ' << book->name << ' ' << book->cover
             << ' ' << book->pageCount;
        // A count above the limit ends the test here, before the loop uses it to index pages.
        ASSERT_LE(book->pageCount, CONST_BOOK_MAX_PAGES);
        for (uint32_t p = 0; p < book->pageCount; ++p) {
            const ConstBookPage& page = book->pages[p];
            ours << ' ' << page.collectKey << ':' << page.page << ':' << page.bits << ':' << page.picture;
        }
        ours << '\n';
    }
    // The script's folder goes to the front of the module path so that bookkinds is found, and
    // bytecode writing is turned off so that the run leaves no cache in the source tree. The join
    // puts a newline between kinds and print adds the last one, matching the newline after each
    // record above.
    const std::string theirs = KvRunPython("import sys\nsys.dont_write_bytecode = True\nsys.path.insert(0, '" +
                                           std::string(KV_SOURCE_DIR) +
                                           "/Products/Kv/Text/Tests')\nimport bookkinds\nprint('\\n'.join(bookkinds.lines()))\n");
    EXPECT_EQ(ours.str(), theirs);
    KV_EXPECT_ASSERTS("ConstBook\\.cpp", "index < CONST_ITEM_INFO_B_COUNT", ConstGetItemInfoB(33));
}

TEST(ConstHero, HeroesAndMatchTexts) {
    // Record 0 stands for no hero. Its texts carry 99835, the id that the observe mode lookup also
    // gives for modes such as 0 and 25, and the loop below starts at 1 because the rules on id,
    // file and value are stated for the other records.
    const ConstHeroRecord* empty = ConstGetHero(0);
    EXPECT_EQ(empty->text[0], 99835u);
    EXPECT_EQ(empty->text[2], 99835u);
    for (uint32_t i = 1; i < CONST_HERO_COUNT; ++i) {
        const ConstHeroRecord* hero = ConstGetHero(i);
        EXPECT_EQ(hero->id, i);
        EXPECT_EQ(hero->file, 157942u);
        EXPECT_TRUE(hero->value == 0 || hero->value == 3000 || hero->value == 6000 || hero->value == 10000);
    }
    KV_EXPECT_ASSERTS("ConstHero\\.cpp", "index < CONST_HERO_COUNT", ConstGetHero(38));

    // The context is set up before the first text is formatted and stays in scope until the
    // collected texts have been made readable.
    texttest::ScopedTextContext context;
    std::vector<texttest::Words> texts;
    for (uint32_t kind = 0; kind <= 5; ++kind) {
        // The second number changes with the kind, so a result that belongs to another kind shows
        // in num1 as well as in the id. Kind 2, for example, must give id 73500 with num1=3 and
        // num2=40.
        const ConstMatchText match{kind, kind + 1, 40};
        texts.push_back(texttest::Of(ConstHeroFormatText(&match)));
    }
    // The ids do not rise with the kind: kind 0 has 73504, kinds 1 to 3 have 73499 to 73501, and
    // kinds 4 and 5 have 73497 and 73496. Position in this list is the kind.
    const std::vector<std::string> expected = {
        "id(73504, num1=1, num2=40)", "id(73499, num1=2, num2=40)", "id(73500, num1=3, num2=40)",
        "id(73501, num1=4, num2=40)", "id(73497, num1=5, num2=40)", "id(73496, num1=6, num2=40)",
    };
    EXPECT_EQ(Readable(texts), expected);
    EXPECT_EQ(ConstGetTournamentText(0), 59135u);
    EXPECT_EQ(ConstGetTournamentText(1), 75506u);
    EXPECT_EQ(ConstGetTournamentText(31), 81921u);
}

// Arguments are zoom, world, cell. Tiles are numbered row by row from the grid's base file: cell
// {15, 31} in a grid of 16 columns is 31 * 16 + 15 = 511, and cell {3, 2} in one of 4 columns is 2
// * 4 + 3 = 11.
TEST(ConstWorldMap, TilesOfEveryWorldAndZoom) {
    EXPECT_EQ(FileNameToId(ConstGetWorldMapTile(0, 0, {15, 31})), 0x002A0000u + 511);
    EXPECT_EQ(FileNameToId(ConstGetWorldMapTile(0, 0, {0, 0})), 0x002A0000u);
    EXPECT_EQ(FileNameToId(ConstGetWorldMapTile(1, 2, {3, 2})), 0x002A2400u + 11);
    // World 7 has a record but no tiles, so a valid cell gives null instead of an assertion. That
    // is why the walk below stops before world 7.
    EXPECT_EQ(ConstGetWorldMapTile(2, 7, {0, 0}), nullptr);
    EXPECT_EQ(ConstGetWorldMapTile(0, 7, {15, 31}), nullptr);
    // Every cell of every grid names a distinct file.
    std::vector<uint32_t> seen;
    // For each zoom, the positions in a world's words of its column count and its row count. The
    // pairs are not evenly spaced, since words 5 and 8 belong to no pair, so they cannot be
    // computed from the zoom.
    const uint32_t grid[3][2] = {{1, 2}, {3, 4}, {6, 7}};
    for (uint32_t world = 0; world < 7; ++world)
        for (uint32_t zoom = 0; zoom < 3; ++zoom) {
            const ConstWorldRecord* w = ConstGetWorld(world);
            for (uint32_t y = 0; y < w->words[grid[zoom][1]]; ++y)
                for (uint32_t x = 0; x < w->words[grid[zoom][0]]; ++x) {
                    const uint32_t id = FileNameToId(ConstGetWorldMapTile(zoom, world, {x, y}));
                    ASSERT_NE(id, 0u);
                    seen.push_back(id);
                }
        }
    // Sorting brings equal ids together, so adjacent_find sees a repeat even when the two tiles
    // belong to different worlds or zooms.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    // The total guards the walk itself: a grid size read as zero or from the wrong word would
    // leave the ids distinct but change their number.
    EXPECT_EQ(seen.size(), 1232u);
    EXPECT_EQ(ConstGetWorld(5)->words[8], 384u);
    EXPECT_EQ(ConstGetWorld(7)->words[11], 9216u);
    // Column 15 was accepted above for the same grid, so 16 is the first column outside it.
    KV_EXPECT_ASSERTS("ConstWorldMap\\.cpp", "cell.x < columns", ConstGetWorldMapTile(0, 0, {16, 0}));
    KV_EXPECT_ASSERTS("ConstWorldMap\\.cpp", "cell.y < w.words\\[kGridWords\\[zoom\\]\\[1\\]\\]",
                      ConstGetWorldMapTile(1, 3, {0, 4}));
    KV_EXPECT_ASSERTS("ConstWorldMap\\.cpp", "world < CONST_WORLD_COUNT && zoom < 3", ConstGetWorldMapTile(0, 8, {0, 0}));
}

TEST(ConstWorldMap, EntriesWalkFromACursor) {
    // The cursor carries the search from call to call. Each hit leaves it past the entry found, so
    // the next call with the same key goes on from there, and a new key needs it set back to 0.
    uint32_t cursor = 0;
    std::vector<uint32_t> found;
    while (const ConstWorldMapEntry* e = ConstFindWorldMapEntry(30, &cursor)) {
        EXPECT_EQ(e->key, 30u);
        found.push_back(e->text[0]);
    }
    // Entries 20-23 share key 30, in table order; then none, and none again.
    EXPECT_EQ(found, (std::vector<uint32_t>{46080, 46084, 46088, 46092}));
    EXPECT_EQ(ConstFindWorldMapEntry(30, &cursor), nullptr);
    cursor = 0;
    // Text ids run four to an entry, so text k of entry n is 46000 + 4 * n + k. Entry 19's last
    // text is 46079, directly before the 46080 that opens entry 20.
    EXPECT_EQ(ConstFindWorldMapEntry(29, &cursor)->text[3], 46003u + 4 * 19);
    EXPECT_EQ(ConstFindWorldMapEntry(29, &cursor), nullptr);
    cursor = 0;
    // Keys without an entry give null from the very first call. Key 31 directly follows a key that
    // has four entries, and 219 below directly follows one that has a single entry.
    EXPECT_EQ(ConstFindWorldMapEntry(31, &cursor), nullptr);
    cursor = 0;
    EXPECT_EQ(ConstFindWorldMapEntry(5, &cursor), nullptr);
    cursor = 0;
    EXPECT_NE(ConstFindWorldMapEntry(218, &cursor), nullptr);
    EXPECT_EQ(ConstFindWorldMapEntry(218, &cursor), nullptr);
    cursor = 0;
    EXPECT_EQ(ConstFindWorldMapEntry(219, &cursor), nullptr);
}

TEST(ConstWorld, ObserverGuildEmblemAndTabardLookups) {
    struct Mode {
        uint32_t mode;
        uint32_t text;
    };
    // The rows sit at the edges where the answer changes. Modes 1 and 13 are twelve apart and so
    // are their ids, modes from 14 to 24 have ids of their own, and 25, 99 and 103 show the
    // fallback on both sides of the group at 100 to 102.
    const Mode modes[] = {{0, 99835},  {1, 2684},   {13, 2696},  {14, 34457}, {15, 59961}, {19, 59957},
                          {20, 59966}, {24, 59962}, {25, 99835}, {99, 99835}, {100, 2697}, {101, 2698},
                          {102, 31743}, {103, 99835}};
    for (const Mode& m : modes)
        EXPECT_EQ(ConstGetObserveModeText(m.mode), m.text) << m.mode;
    EXPECT_EQ(ConstGetObserveText(7), 65454u);
    EXPECT_EQ(ConstGetObserveText(9), 69104u);

    // The 7 is there to be overwritten: the call must store a 0 and not leave the variable alone.
    // The second result is optional, as the null pointer two lines down shows.
    uint32_t second = 7;
    EXPECT_EQ(ConstGetGuildServiceCost(2, &second), 100000u);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(ConstGetGuildServiceCost(14, nullptr), 10000u);
    // The pointers are compared, so pattern 12 must be the very record of pattern 0 and not one
    // with equal contents.
    EXPECT_EQ(ConstGetGuildPattern(12), ConstGetGuildPattern(0));
    EXPECT_EQ(ConstGetGuildPattern(0)->name, 90043u);
    EXPECT_EQ(ConstGetGuildPattern(0)->file, 170907u);
    EXPECT_EQ(ConstGetGuildPattern(8)->name, 91638u);
    EXPECT_EQ(ConstGetGuildPattern(8)->file, 170923u);
    EXPECT_EQ(ConstGetGuildConstant(), 9u);
    EXPECT_EQ(*ConstGetGuildTable(0), 9u);
    EXPECT_EQ(*ConstGetGuildTable(7), 8u);
    // An index past the last table gives null here, unlike the guild service index, which asserts.
    EXPECT_EQ(ConstGetGuildTable(8), nullptr);

    EXPECT_EQ(ConstGetEmblemEntry(1), 64335u);
    EXPECT_EQ(ConstGetEmblemEntry(2), 64337u);
    EXPECT_EQ(ConstGetEmblemEntry(3), 64339u);
    // Emblems count from 1, and a number past the last gives the last entry: 1000 reads as 174.
    // The next line shows that 173 still has its own entry, so the clamp starts exactly at the
    // count.
    EXPECT_EQ(ConstGetEmblemEntry(174), ConstGetEmblemEntry(1000));
    EXPECT_NE(ConstGetEmblemEntry(174), ConstGetEmblemEntry(173));
    EXPECT_EQ(ConstGetEmblemCount(), 174u);
    // Tabards follow the emblems' rule with 32 as the last entry, and 0 asserts for both.
    EXPECT_EQ(ConstGetTabardEntry(32), ConstGetTabardEntry(40));
    EXPECT_NE(ConstGetTabardEntry(31), ConstGetTabardEntry(32));
    EXPECT_NE(FileNameToId(ConstGetTabardEntry(1)), 0u);
    EXPECT_EQ(ConstGetTabardEntryCount(), 32u);
    KV_EXPECT_ASSERTS("ConstWorld\\.cpp", "index != 0", ConstGetEmblemEntry(0));
    KV_EXPECT_ASSERTS("ConstGuild\\.cpp", "index != 0", ConstGetTabardEntry(0));
    KV_EXPECT_ASSERTS("ConstGuild\\.cpp", "service < CONST_GUILD_SERVICE_COUNT", ConstGetGuildServiceCost(15, nullptr));
}

TEST(ConstCostume, LookupsGiveTheFirstMatchOrZero) {
    EXPECT_EQ(ConstGetCostumeSetEntry(1, 0, 0), 5000u);
    // Sets are ten words apart from 5000, and the slot is added: set 23 starts at 5000 + 22 * 10 =
    // 5220, and slot 3 gives 5223.
    EXPECT_EQ(ConstGetCostumeSetEntry(23, 3, 9), 5003u + 220);
    // The reverse lookup goes from a set's first word to its number: 5030 is 5000 + 3 * 10, hence
    // set 4. Set numbers start at 1, which leaves 0 free to mean no match.
    EXPECT_EQ(ConstGetCostumeSetValue(5030, 4), 4u);
    EXPECT_EQ(ConstGetCostumeSetValue(5031, 4), 0u);  // a slot-1 word is no key
    EXPECT_EQ(ConstGetCostumeSetValue(1, 0), 0u);
    EXPECT_EQ(ConstGetCostumeEntry(59, 9), 7058u);
    EXPECT_EQ(ConstGetCostumeEntry(59, 0), 6000u);
    EXPECT_EQ(ConstGetCostumeValue(6000, 0), 1u);  // costumes 1 and 59: the first
    // The column takes part in the match. Costume 59 has 6058 in column 8 but 7058 in column 9, so
    // the same word finds nothing one column further.
    EXPECT_EQ(ConstGetCostumeValue(6058, 8), 59u);
    EXPECT_EQ(ConstGetCostumeValue(6058, 9), 0u);
    KV_EXPECT_ASSERTS("ConstCostume\\.cpp", "column < CONST_COSTUME_COLUMN_COUNT", ConstGetCostumeValue(6000, 10));
    KV_EXPECT_ASSERTS("ConstCostume\\.cpp", ".*set >= 1.*", ConstGetCostumeSetEntry(0, 0, 0));
}

TEST(ConstCostume, AurasOfSetsAndCostumes) {
    // Sets 1-21 and every costume carry aura 44 (none); sets 22 and 23 aura 0.
    for (uint32_t set = 1; set <= 21; ++set)
        EXPECT_EQ(ConstCostumeSetAura(set), 44u) << set;
    // Here 0 is a real aura and must not be read as a missing one; 44 is the value for none.
    EXPECT_EQ(ConstCostumeSetAura(22), 0u);
    EXPECT_EQ(ConstCostumeSetAura(23), 0u);
    EXPECT_EQ(ConstCostumeAura(1), 44u);
    EXPECT_EQ(ConstCostumeAura(59), 44u);
    // Set 23 is the last, so 24 breaks the upper bound, although the pattern quotes only the lower
    // bound of the asserted condition.
    KV_EXPECT_ASSERTS("ConstCostume\\.cpp", ".*set >= 1.*", ConstCostumeSetAura(24));
    KV_EXPECT_ASSERTS("ConstCostume\\.cpp", ".*costume >= 1.*", ConstCostumeAura(0));
}

TEST(ConstComposite, PartsSplitTheLayoutsRectangles) {
    uint32_t total = 0;
    for (uint32_t layout = 0; layout < CONST_COMPOSITE_LAYOUT_COUNT; ++layout) {
        const ConstCompositeSize* size = ConstGetCompositeSize(layout);
        // Holds the end of the preceding part's rectangles and starts over with each layout. A
        // part may not begin before it, so the parts of a layout lie in table order without
        // sharing a rectangle.
        const ConstCompositeRect* previous = nullptr;
        for (uint32_t part = 0; part < CONST_COMPOSITE_PART_COUNT; ++part) {
            uint32_t count = 0;
            const ConstCompositeRect* r = ConstGetCompositeRects(10, 1, layout, part, &count);
            uint32_t again = 0;
            // Other values for the first two arguments must give the same pointer, so the
            // rectangles depend on layout and part alone.
            EXPECT_EQ(ConstGetCompositeRects(0, 0, layout, part, &again), r);
            if (previous != nullptr) {
                EXPECT_GE(r, previous);
            }
            previous = r + count;
            for (uint32_t k = 0; k < count; ++k) {
                // A rectangle may touch the layout's right or bottom edge but not cross it, which
                // is why the comparison allows equality.
                EXPECT_LE(r[k].x + r[k].width, size->width);
                EXPECT_LE(r[k].y + r[k].height, size->height);
            }
            total += count;
        }
    }
    EXPECT_EQ(total, 30u);
    uint32_t count = 0;
    EXPECT_EQ(ConstGetCompositeRects(3, 0, 0, 3, &count)->y, 128u);
    EXPECT_EQ(count, 2u);
    // The count still holds 2 from the call before, so reading 0 afterwards proves that an empty
    // part writes its count.
    ConstGetCompositeRects(3, 0, 4, 0, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ConstGetCompositeSize(2)->width, 256u);
    EXPECT_EQ(ConstGetCompositeSize(5)->height, 0u);
    EXPECT_EQ(ConstGetCompositeValue(19), 1u);
    EXPECT_EQ(ConstGetCompositeValue6(0), 15u);
    KV_EXPECT_ASSERTS("ConstComposite\\.cpp", ".*part < CONST_COMPOSITE_PART_COUNT.*",
                      ConstGetCompositeRects(0, 0, 0, 8, &count));
}

TEST(ConstManifest, ListsAscendAndTheRootId) {
    // Indexed by list number, so a new manifest needs its size added here.
    const uint32_t sizes[] = {4710, 3664, 109};
    for (uint32_t list = 0; list < CONST_MANIFEST_COUNT; ++list) {
        uint32_t count = 0;
        const uint32_t* ids = ConstGetManifest(list, &count);
        EXPECT_EQ(count, sizes[list]);
        // The comparison is strict, so it rules out duplicates as well as disorder. Starting at 1
        // keeps the look back at the previous id inside the list.
        for (uint32_t i = 1; i < count; ++i)
            ASSERT_LT(ids[i - 1], ids[i]) << "list " << list;
    }
    EXPECT_EQ(ConstGetManifestFileId(), 378473u);
    uint32_t count = 0;
    KV_EXPECT_ASSERTS("ConstManifest\\.cpp", "list < CONST_MANIFEST_COUNT && count != nullptr",
                      ConstGetManifest(3, &count));
}

// The generator's checks of these tables, each on a copy of the data files
// with one edit: it stops with the file and line and writes nothing.
TEST(ConstTablesGen, LookTablesAreChecked) {
    // Each function edits the lines of one file in place and returns the index of the line the
    // generator has to name. That can differ from the edited line: a wrong skin count is reported
    // at the head of its color table. In lost_alias the deletion comes first, so the index counts
    // lines in the copy as the generator reads it.
    const std::vector<std::string> results = BrokenCopies(R"(
def tile_count(lines):               # 31 tiles for a grid of 4 x 8
    i = find(lines, '0 1  32 0x002A0400')
    lines[i] = '0 1  31 0x002A0400'
    return i

def unsorted_entries(lines):         # entries 20-23 move after entry 24
    i = find(lines, '20-23 key=30')
    lines[i] = '20-23 key=40'
    return i

def unsorted_manifest(lines):        # list 1's second range before its first
    i = find(lines, '1 0x00240000')
    lines[i] = '1 0x00250000-0x00250102 0x00240000-0x00240d4c'
    return i

def lost_alias(lines):               # profession 5's set-1 aliases of field 1
    del lines[find(lines, 'alias 1 * 5 1')]
    return find(lines, 'indexes 1 *')

def skin_count(lines):               # 6 skin records where field 7 counts 7
    i = find(lines, '1 8 88 7')
    lines[i] = '1 8 88 6'
    return find(lines, 'table colormap 44 name=kConstSkinColors')

def hair_overlap(lines):             # profession 1's set-1 hair records inside set 0's
    i = find(lines, '1 1 49 8')
    lines[i] = '1 1 5 8'
    return find(lines, 'table colormap 44 name=kConstHairColors')

def spaced_word(lines):              # a listed word that folds to a space
    i = find(lines, '"fck"')
    lines[i] = '"f.ck" 0 1 2'
    return i

CASES = [('ConstWorld.txt', tile_count), ('ConstWorld.txt', unsorted_entries),
         ('ConstManifest.txt', unsorted_manifest), ('ConstChar.txt', lost_alias), ('ConstColor.txt', skin_count),
         ('ConstColor.txt', hair_overlap), ('ConstFilterChat.txt', spaced_word)]
)");
    // Results come in the order of CASES, one per entry, each made of the function's name and its
    // outcome.
    const std::vector<std::string> expected = {"tile_count ok", "unsorted_entries ok", "unsorted_manifest ok",
                                               "lost_alias ok", "skin_count ok", "hair_overlap ok",
                                               "spaced_word ok"};
    EXPECT_EQ(results, expected);
}
