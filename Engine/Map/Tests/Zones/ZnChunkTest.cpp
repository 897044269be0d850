// The "Zones" chunk: the conversion of the stored form against the tool's
// imported form (byte for byte, coverage included), the import of both,
// the focused cases of zones and tables, failures of cut and broken chunks,
// and a fuzz pass over mutated chunks of both forms.
#include <functional>
#include <random>

#include "Engine/Map/Tests/Zones/ZonesKit.h"

using namespace zntest;

namespace {

// Returns whatever the conversion wrote even when it fails, so a caller must look at ok before
// using the bytes. ZnBloat gets the same kRect that the cut tests hand to ZnImport.
Bytes Bloat(const Bytes& stored, bool* ok)
{
    TArray<uint8_t> out;
    *ok = ZnBloat(kRect, 0, stored.data(), uint32_t(stored.size()), &out);
    return Bytes(out.begin(), out.end());
}

// Where sub-chunk id starts (its header) in an imported-form chunk.
size_t SubAt(const Bytes& chunk, uint8_t id)
{
    // The magic and the version take the first 8 bytes. After them each sub-chunk is an id byte, a
    // four-byte size and that many bytes, so a step is 5 plus the size.
    size_t at = 8;
    while (at + 5 <= chunk.size() && chunk[at] != id) at += 5 + Get<uint32_t>(chunk, at + 1);
    // An id that is not there gives the offset where the walk ran out, not an error, so callers
    // ask only for ids the fixture holds.
    return at;
}

// Everything an import holds, for comparing two imports.
void ExpectSameZones(const Zones* a, const Zones* b)
{
    // An ASSERT in a helper leaves only the helper: the calling test goes on and still reaches its
    // ZnDestroy calls. The sizes must match here because the loop indexes both lists with one
    // counter.
    ASSERT_EQ(a->set.zones.size(), b->set.zones.size());
    for (size_t i = 0; i < a->set.zones.size(); ++i) {
        const ZnZone* x = a->set.zones[i];
        const ZnZone* y = b->set.zones[i];
        EXPECT_EQ(x->coverOffset, y->coverOffset);
        EXPECT_EQ(std::vector<int32_t>(x->cover, x->cover + 4), std::vector<int32_t>(y->cover, y->cover + 4));
        // 0 can stand for "no definition" because used ids start at 1; the table loop below skips
        // slot 0 for the same reason.
        EXPECT_EQ(x->def ? x->def->id : 0u, y->def ? y->def->id : 0u);
        EXPECT_EQ(x->value, y->value);
        EXPECT_EQ(x->height, y->height);
        EXPECT_EQ(x->vertexCount, y->vertexCount);
    }
    EXPECT_EQ(a->set.coverage, b->set.coverage);
    ASSERT_EQ(a->set.vertices.size(), b->set.vertices.size());
    // Compares the bits of the floats, so 0.0 and -0.0 would count as different. The size check
    // before it keeps the compare inside b's array.
    EXPECT_EQ(0, std::memcmp(a->set.vertices.data(), b->set.vertices.data(), a->set.vertices.size() * sizeof(Vec2)));
    ASSERT_EQ(a->defs.table.size(), b->defs.table.size());
    for (size_t id = 1; id < a->defs.table.size(); ++id) {
        const ZnDef* x = a->defs.table[id];
        const ZnDef* y = b->defs.table[id];
        // Both slots must be empty or both filled; after this, testing x alone is enough to know
        // that y can be read.
        ASSERT_EQ(x == nullptr, y == nullptr);
        if (!x)
            continue;
        EXPECT_EQ(x->refs, y->refs);
        EXPECT_EQ(x->thresholds, y->thresholds);
        EXPECT_EQ(x->flags, y->flags);
        EXPECT_EQ(x->nameText, y->nameText);
        ASSERT_EQ(x->layers.size(), y->layers.size());
        for (size_t l = 0; l < x->layers.size(); ++l)
            EXPECT_EQ(0, std::memcmp(&x->layers[l], &y->layers[l], sizeof(ZnLayer)));
    }
    ASSERT_EQ(a->models.regs.size(), b->models.regs.size());
    for (const auto& [name, reg] : a->models.regs) {
        // A name missing from b makes at() throw, which fails the test. With equal table sizes,
        // finding each of a's names in b means the two name sets are the same.
        const ZnModelReg* other = b->models.regs.at(name).get();
        EXPECT_EQ(reg->id, other->id);
        EXPECT_EQ(reg->width, other->width);
        EXPECT_EQ(reg->height, other->height);
    }
}

// Reads every coverage code and asks every zone about its own vertices:
// nothing an import accepted may be out of bounds.
void Walk(const Zones* z)
{
    for (const ZnZone* zone : z->set.zones) {
        uint32_t codes = 0;
        // Rows come from the zone's range, but columns from the stored row bytes, so the padding
        // codes are read too. A range of {1, 1, 6, 3} has 2 rows and 5 columns, stored as 2 bytes
        // a row: 16 codes are read, not 10.
        for (int32_t r = 0; r < zone->cover[3] - zone->cover[1]; ++r)
            for (uint32_t c = 0; c < ZnCoverageRowBytes(zone->cover[0], zone->cover[2]) * 4; ++c)
                codes += ZnCoverageCode(&z->set, zone, c, uint32_t(r));
        (void)codes;
        // Zones share one vertex array in the set; firstVertex and vertexCount mark this zone's
        // part of it.
        for (uint32_t i = 0; i < zone->vertexCount; ++i)
            ZnZoneContains(&z->set, zone, z->set.vertices[zone->firstVertex + i]);
    }
}

} // namespace

TEST(ZnChunk, ConversionEqualsTheToolsImportedForm)
{
    bool ok = false;
    const Bytes bloated = Bloat(Fixture("e2e.stored"), &ok);
    ASSERT_TRUE(ok);
    // Not an ASSERT, so when the bytes differ the test goes on and the comparison of the two
    // imports shows which fields are affected.
    EXPECT_EQ(bloated, Fixture("e2e.imported"));

    Zones* mine = Import(bloated);
    Zones* tools = Import(Fixture("e2e.imported"));
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(tools, nullptr);
    ExpectSameZones(mine, tools);

    // The stored heights 0, 32768 and 65535, decoded, then whole on import.
    const Bytes zones = SubChunks(bloated).at(3);
    // Four bytes come before the first zone record. Records vary in length, so reaching the next
    // one needs the vertex count of the current one.
    size_t at = 4;
    std::vector<float> decoded;
    for (int i = 0; i < 3; ++i) {
        decoded.push_back(Get<float>(zones, at + 5));
        // A record is 13 fixed bytes with the vertex count at offset 9, then 8 bytes a vertex,
        // then 20 bytes that end in the four cover numbers. With 4 vertices that is 13 + 32 + 20 =
        // 65 bytes.
        at += 13 + 8 * size_t(Get<uint32_t>(zones, at + 9)) + 20;
    }
    // The height is stored x 50000 / 65536 - 25000: 32768 gives exactly 0, and 65535 falls one
    // step of about 0.763 short of 25000. The import then rounds to the nearest whole number, here
    // down to 24999.
    EXPECT_EQ(decoded, (std::vector<float>{-25000.0f, 0.0f, 24999.238f}));
    ASSERT_EQ(mine->set.zones.size(), 6u);
    EXPECT_EQ(mine->set.zones[2]->height, 24999.0f);
    EXPECT_EQ(mine->set.zones[0]->height, -25000.0f);
    EXPECT_EQ(mine->set.zones[1]->value, 200);

    // Definitions: ids 1, 2, 5; levels from the radii; references by zone.
    const struct {
        // The refs add up to 5 for six zones, because each zone with a definition holds one
        // reference and zone 4 has none.
        uint32_t id, refs, levels[2], models;
    } defs[] = {{1, 2, {0, 3}, 3}, {2, 2, {0, 4}, 3}, {5, 1, {2, 1}, 2}};
    for (const auto& d : defs) {
        const ZnDef* def = ZnDefGet(&mine->defs, d.id);
        ASSERT_NE(def, nullptr) << d.id;
        EXPECT_EQ(def->refs, d.refs) << d.id;
        EXPECT_EQ(def->layers[0].level, d.levels[0]) << d.id;
        EXPECT_EQ(def->layers[1].level, d.levels[1]) << d.id;
        EXPECT_EQ(def->names.size(), d.models) << d.id;
        EXPECT_FALSE(def->named);
    }
    EXPECT_EQ(std::u16string(ZnDefGet(&mine->defs, 2)->names[0]), u"gc3.mdl");
    EXPECT_EQ(ZnDefGet(&mine->defs, 1)->flags, (std::vector<uint32_t>{0, 0x40, 0x800}));
    EXPECT_EQ(mine->set.zones[4]->def, nullptr);

    // The model table: names the definitions took, first registration wins.
    const struct {
        const char16_t* name;
        uint32_t id, width, height;
    } regs[] = {{u"gc0.mdl", 1, 8, 8},     {u"gc1.mdl", 2, 16, 8},       {u"gc3.mdl", 3, 16, 16},
                {u"gc5.mdl", 4, 128, 64}, {u"gc7.mdl", 5, 1024, 1024}};
    EXPECT_EQ(mine->models.regs.size(), 5u);
    for (const auto& r : regs) {
        const ZnModelReg* reg = ZnModelFindRegistration(&mine->models, r.name);
        ASSERT_NE(reg, nullptr);
        EXPECT_EQ(reg->id, r.id);
        EXPECT_EQ(reg->width, r.width);
        EXPECT_EQ(reg->height, r.height);
    }

    // The zones are in the partition: a gather of the whole map finds all six.
    PartitionGatherCells(&mine->set.partition, mine->set.partition.grid);
    TArray<void*> found;
    PartitionCollectObjects(&mine->set.partition, &found);
    // The exact count also shows that a zone is collected once however many cells it touches, and
    // that the zone without a definition is in the partition too.
    EXPECT_EQ(found.count, 6u);

    // The concave zone: inside its L, not in the notch.
    const ZnZone* l = mine->set.zones[2];
    EXPECT_EQ(ZnZoneContains(&mine->set, l, Vec2{2400, 3500}), 1u);
    EXPECT_EQ(ZnZoneContains(&mine->set, l, Vec2{3500, 2400}), 1u);
    EXPECT_EQ(ZnZoneContains(&mine->set, l, Vec2{3500, 3500}), 0u);

    ZnDestroy(mine);
    ZnDestroy(tools);
}

TEST(ZnChunk, CoverageOfRandomZonesEqualsShapelys)
{
    bool ok = false;
    const Bytes bloated = Bloat(Fixture("random.stored"), &ok);
    ASSERT_TRUE(ok);
    const Bytes& expected = Fixture("random.imported");
    EXPECT_EQ(SubChunks(bloated).at(3), SubChunks(expected).at(3));
    const Bytes mine = SubChunks(bloated).at(4), tools = SubChunks(expected).at(4);
    ASSERT_EQ(mine.size(), tools.size());
    size_t differ = 0;
    // A byte holds four codes of two bits, so the inner loop compares pairs of bits and counts
    // squares, not bytes. 0x7D against 0x7C differs only in the lowest pair and adds 1.
    for (size_t i = 0; i < mine.size(); ++i)
        for (int s = 0; s < 8; s += 2) differ += ((mine[i] >> s) & 3) != ((tools[i] >> s) & 3);
    EXPECT_EQ(differ, 0u) << "squares whose code differs from shapely's";

    Zones* z = Import(bloated);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(z->set.zones.size(), 41u);
    // The last zone spans five columns and stores eight a row.
    const ZnZone* wide = z->set.zones.back();
    EXPECT_EQ(wide->cover[2] - wide->cover[0], 5);
    // Rows are stored in whole bytes of four codes, so five columns need 2 bytes and leave three
    // padding codes.
    EXPECT_EQ(ZnCoverageRowBytes(wide->cover[0], wide->cover[2]), 2u);
    ZnDestroy(z);
}

TEST(ZnChunk, FocusedCases)
{
    // Two kinds of bad input are told apart: a bad zone (too many or too few vertices, an
    // undefined definition) is dropped and the rest imports, while a bad definition (model index,
    // scale, reused id) fails the whole chunk. A null line means that no message is checked.
    const struct {
        const char* fixture;
        bool imports;
        size_t zones;
        const char* line;
        int32_t level;
    } cases[] = {
        {"focus_v100", true, 2, nullptr, 0},
        {"focus_v101", true, 1, "Zone vertex count exceeded 100", 2},
        {"focus_nibble", true, 1, nullptr, 0},
        {"focus_nomodels", true, 1, nullptr, 0},
        {"focus_twovertices", true, 1, "fewer than 3 vertices", 2},
        {"focus_undefined", true, 1, "undefined definition 9", 2},
        {"focus_badindex", false, 0, "model table index 2 past the 2 model names", 2},
        {"focus_scale", false, 0, "scale variation outside 0-0.5", 2},
        {"focus_reused", false, 0, "definition id 1 is used twice", 2},
        {"focus_zerodef", true, 1, "Zones: Zone id #4 has zero models", 1},
        {"focus_idzero", true, 1, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        LogCatch log;
        Zones* z = Import(Fixture(c.fixture));
        ASSERT_EQ(z != nullptr, c.imports);
        // Checked before the null test below, so the cases that fail to import have their message
        // checked as well.
        if (c.line) {
            EXPECT_EQ(log.Count(c.line, c.level), 1u);
        }
        if (!z)
            continue;
        EXPECT_EQ(z->set.zones.size(), c.zones);
        Walk(z);
        ZnDestroy(z);
    }

    // Three models read two code bytes: 0x21, then the low half of 0xF3.
    Zones* z = Import(Fixture("focus_nibble"));
    ASSERT_NE(z, nullptr);
    // The low half of a byte is read first, giving codes 1, 2 and 3 in this order. Each step
    // doubles one side: 16x8, 16x16, 32x16. The high half of 0xF3 belongs to no model.
    const struct {
        const char16_t* name;
        uint32_t width, height;
    } sizes[] = {{u"gc2.mdl", 16, 8}, {u"gc0.mdl", 16, 16}, {u"gc1.mdl", 32, 16}};
    for (const auto& s : sizes) {
        const ZnModelReg* reg = ZnModelFindRegistration(&z->models, s.name);
        ASSERT_NE(reg, nullptr);
        EXPECT_EQ(reg->width, s.width);
        EXPECT_EQ(reg->height, s.height);
    }
    ZnDestroy(z);

    // Ids 0 take 1 and 2; the zone names the second.
    z = Import(Fixture("focus_idzero"));
    ASSERT_NE(z, nullptr);
    ASSERT_NE(ZnDefGet(&z->defs, 2), nullptr);
    EXPECT_EQ(z->set.zones[0]->def, ZnDefGet(&z->defs, 2));
    EXPECT_EQ(ZnDefGet(&z->defs, 2)->layers[0].level, 3u);
    EXPECT_EQ(ZnModelFindRegistration(&z->models, u"gc1.mdl")->width, 64u);
    ZnDestroy(z);

    // A definition without models stays; the undefined zone is gone, the
    // zone without a definition stays.
    z = Import(Fixture("focus_zerodef"));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(ZnDefGet(&z->defs, 4)->refs, 1u);
    EXPECT_NE(ZnDefGet(&z->defs, 5), nullptr);
    ZnDestroy(z);
    z = Import(Fixture("focus_undefined"));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->set.zones[0]->def, nullptr);
    ZnDestroy(z);
}

TEST(ZnChunk, BrokenAndCutChunksFail)
{
    const Bytes& good = Fixture("e2e.imported");
    ASSERT_FALSE(good.empty());
    // Both offsets are taken from the unchanged chunk. They hold in each case because each change
    // starts from a fresh copy of it.
    const size_t sub3 = SubAt(good, 3), sub4 = SubAt(good, 4);
    const struct {
        const char* what;
        std::function<void(Bytes*)> change;
    } cases[] = {
        {"magic", [](Bytes* b) { (*b)[0] ^= 1; }},
        {"version", [](Bytes* b) { (*b)[4] = 11; }},
        {"no coverage sub-chunk",
         [&](Bytes* b) { b->erase(b->begin() + long(sub4), b->begin() + long(sub4 + 5 + Get<uint32_t>(*b, sub4 + 1))); }},
        {"no end marker", [](Bytes* b) { b->resize(b->size() - 5); }},
        {"zone record past its sub-chunk",
         [&](Bytes* b) {
             // Only the size shrinks and the bytes stay, so the last zone record runs one byte
             // past the end its sub-chunk declares.
             const uint32_t size = Get<uint32_t>(*b, sub3 + 1) - 1;
             std::memcpy(b->data() + sub3 + 1, &size, 4);
         }},
        {"coverage past the bytes",
         [&](Bytes* b) {
             const uint32_t size = Get<uint32_t>(*b, sub4 + 1) - 1;
             std::memcpy(b->data() + sub4 + 1, &size, 4);
             // Here a byte goes along with the size, so the sub-chunks still follow each other
             // correctly and the coverage itself is what comes up one byte short.
             b->erase(b->begin() + long(sub4 + 5));
         }},
        {"definition count one too many",
         [](Bytes* b) {
             // Offset 13 is the 8 bytes of magic and version plus the 5-byte header of the first
             // sub-chunk, whose data starts with the definition count.
             const uint32_t n = Get<uint32_t>(*b, 13) + 1;
             std::memcpy(b->data() + 13, &n, 4);
         }},
    };
    for (const auto& c : cases) {
        Bytes b = good;
        c.change(&b);
        LogCatch log;
        EXPECT_EQ(Import(b), nullptr) << c.what;
        EXPECT_GE(log.Count("Zones"), 1u) << c.what;
    }
    // Every cut of either form fails.
    for (size_t n = 0; n < good.size(); ++n) {
        const Bytes cut(good.begin(), good.begin() + long(n));
        // An empty vector may have a null data(), so the cut of length 0 passes the good chunk's
        // pointer with size 0 and tests the length alone.
        ASSERT_EQ(ZnImport(kRect, 0, n ? cut.data() : good.data(), uint32_t(n), Names()), nullptr) << n;
    }
    const Bytes& stored = Fixture("e2e.stored");
    for (size_t n = 0; n < stored.size(); ++n) {
        // Starts as true so that the false expected below can only come from the conversion.
        bool ok = true;
        Bloat(Bytes(stored.begin(), stored.begin() + long(n)), &ok);
        ASSERT_FALSE(ok) << n;
    }
    bool ok = true;
    Bytes wrong = stored;
    wrong[4] = 11;
    Bloat(wrong, &ok);
    EXPECT_FALSE(ok);
    // Too few names for the definitions' models.
    EXPECT_EQ(ZnImport(kRect, 0, good.data(), uint32_t(good.size()), u"a.mdl\0"), nullptr);
}

TEST(ZnChunk, MutatedChunksFailOrImportWholeZones)
{
    // A fixed seed gives the same mutations on every run, so a failure can be repeated.
    std::mt19937 rng(1216);
    uint32_t imported = 0, bloated = 0;
    for (const char* name : {"e2e.imported", "e2e.stored"}) {
        const Bytes& good = Fixture(name);
        ASSERT_FALSE(good.empty());
        const bool stored = std::string(name).find("stored") != std::string::npos;
        for (int i = 0; i < 400; ++i) {
            Bytes b = good;
            // Makes one to four changes, as k starts at 0 to 3 and the loop includes 0. About a
            // third of them write a random byte, the others flip one bit.
            for (int k = int(rng() % 4); k >= 0; --k) {
                const size_t at = rng() % b.size();
                b[at] = (rng() % 3 == 0) ? uint8_t(rng()) : uint8_t(b[at] ^ (1u << (rng() % 8)));
            }
            // A changed stored chunk is converted first, and the result goes through the import,
            // so the import is also tried on what the conversion let through.
            if (stored) {
                bool ok = false;
                const Bytes out = Bloat(b, &ok);
                if (!ok)
                    continue;
                ++bloated;
                b = out;
            }
            Zones* z = Import(b);
            if (!z)
                continue;
            ++imported;
            Walk(z);
            ZnDestroy(z);
        }
    }
    // Without these two counts the test would pass even if every mutated chunk were refused and
    // Walk never ran.
    EXPECT_GT(imported, 0u);
    EXPECT_GT(bloated, 0u);
}

TEST(ZnChunk, ACoverageRangeOutsideTheMapSkipsTheZone)
{
    const Bytes& good = Fixture("e2e.imported");
    ASSERT_FALSE(good.empty());
    // Skips the sub-chunk's 5-byte header and the four bytes before the first record.
    const size_t zone0 = SubAt(good, 3) + 5 + 4;
    // The cover range follows the vertices and four more bytes: with 4 vertices it starts 13 + 32
    // + 4 = 49 bytes into the record.
    const size_t range = zone0 + 13 + 8 * size_t(Get<uint32_t>(good, zone0 + 9)) + 4;
    const struct {
        int field;
        int32_t value;
    } cases[] = {{0, -1}, {2, 161}, {1, 30}, {3, 161}};
    // The map has 160 cells a side, so -1 and 161 fall just outside. A first row of 30 lies within
    // those limits, so a check against the map's size alone would let it pass.
    for (const auto& c : cases) {
        Bytes b = good;
        std::memcpy(b.data() + range + 4 * size_t(c.field), &c.value, 4);
        LogCatch log;
        Zones* z = Import(b);
        ASSERT_NE(z, nullptr) << c.field;
        // Only the changed zone is lost; the other five of the six still import.
        EXPECT_EQ(z->set.zones.size(), 5u) << c.field;
        EXPECT_EQ(log.Count("coverage range outside the map", 2), 1u) << c.field;
        ZnDestroy(z);
    }
}
