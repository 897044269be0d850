// The model file readers over fixtures written by Tools/MdlWrite.py
// (Tests/mdl_fixtures.py): result codes of every section, the value
// translations, the values the readers derive, string tables, collision
// chunks, the image and effect-block headers, and a fuzz run of mutated and
// cut-short fixtures through every reader.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/Tests/GrMatConstFake.h"
#include "TestSupport/KvTest.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// The fixtures, written once per run.
class Fixtures {
public:
    // The static local runs the Python writer on the first call and keeps the bytes for the rest
    // of the run. Nothing changes the maps after construction, so references and pointers to a
    // fixture stay valid between tests; the fuzz run keeps such pointers in its seed list.
    static Fixtures& Get() {
        static Fixtures fixtures;
        return fixtures;
    }
    // An unknown name records a failure without stopping the test, and hands back a shared empty
    // vector so that the reference stays valid for the caller.
    const Bytes& operator[](const std::string& name) const {
        const auto it = m_files.find(name);
        if (it == m_files.end()) {
            ADD_FAILURE() << "no fixture " << name;
            static const Bytes none;
            return none;
        }
        return it->second;
    }
    // Gives a section's byte position in the whole fixture. A missing name makes at() throw,
    // unlike the fixture lookup above, which reports and carries on.
    uint32_t Offset(const std::string& chunk, const std::string& section) const {
        return m_offsets.at(chunk + "." + section);
    }

private:
    Fixtures() {
        // mkdtemp replaces the X characters in place and returns this same buffer, so the pattern
        // has to be a writable array that lives as long as dir is used.
        char pattern[] = "/tmp/kv-mdl-fixtures-XXXXXX";
        const char* const dir = mkdtemp(pattern);
        if (!dir)
            return;
        const std::string command = std::string("python3 ") + KV_SOURCE_DIR +
                                    "/Engine/Model/Tests/mdl_fixtures.py " + dir;
        if (KvRunCommand(command) != 0) {
            ADD_FAILURE() << "the fixture writer failed";
        } else {
            for (const auto& entry : fs::directory_iterator(dir)) {
                std::ifstream in(entry.path(), std::ios::binary);
                // The extra parentheses around the first iterator keep the line from being parsed
                // as a function declaration.
                const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                // The file name without its extension becomes the key, so geo_plain.bin is found
                // as "geo_plain". A file with another extension is parsed as the offsets text.
                if (entry.path().extension() == ".bin")
                    m_files[entry.path().stem().string()] = bytes;
                else
                    ParseOffsets(std::string(bytes.begin(), bytes.end()));
            }
        }
        // The files are in memory by now, so the directory can go; this also runs when the writer
        // failed.
        fs::remove_all(dir);
    }
    // offsets.json: {"geometry": {"lights": 84, ...}, "skeleton": {...}}.
    void ParseOffsets(const std::string& text) {
        // The inner match stops at the first closing brace, which works as long as a chunk's
        // object holds plain numbers and no nested object.
        const std::regex chunk("\"(geometry|skeleton)\": \\{([^}]*)\\}");
        const std::regex entry("\"(\\w+)\": (\\d+)");
        for (std::sregex_iterator c(text.begin(), text.end(), chunk), end; c != end; ++c) {
            // The body needs a named string because the regex iterator below keeps iterators into
            // it; a temporary would be gone while the loop still runs. With the text above, the
            // loop stores 84 under "geometry.lights".
            const std::string body = (*c)[2];
            for (std::sregex_iterator e(body.begin(), body.end(), entry); e != end; ++e)
                m_offsets[(*c)[1].str() + "." + (*e)[1].str()] = uint32_t(std::stoul((*e)[2]));
        }
    }
    std::map<std::string, Bytes> m_files;
    // Keyed by chunk and section joined with a dot, because both chunks can have a section of the
    // same name.
    std::map<std::string, uint32_t> m_offsets;
};

// The lines the readers log.
std::vector<std::u16string> g_logLines;
// A log sink that drops the first argument and keeps the text. It appends without limit, so
// whoever attaches it clears g_logLines before counting lines.
void RecordLog(int32_t, const char16_t* text) { g_logLines.push_back(text); }

// Keeps just the low byte of each UTF-16 unit, which is enough for ASCII text in a failure
// message.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

const Bytes& Fx(const std::string& name) { return Fixtures::Get()[name]; }

// The first n bytes of a fixture.
Bytes Cut(const Bytes& bytes, uint32_t n) { return Bytes(bytes.begin(), bytes.begin() + std::min<size_t>(n, bytes.size())); }

// A table with a count and no strings. That is enough for the geometry reader's texture index
// check, which needs to know how many names exist.
ModelStringTable Names(uint32_t count) {
    ModelStringTable t;
    t.count = count;
    return t;
}

// The names are set before the read because a texture index beyond them is refused with code 11.
// Setting them on each call gives a reused g the same limit of three every time.
uint32_t ReadGeometry(const Bytes& chunk, ModelGeometry* g) {
    g->textureNames = Names(3);
    return ModelReadGeometry(g, chunk.data(), uint32_t(chunk.size()));
}

uint32_t ReadSkeleton(const Bytes& chunk, ModelSkeleton* s) {
    return ModelReadSkeleton(s, chunk.data(), uint32_t(chunk.size()));
}

// A chunk file image of kind with the chunks given.
Bytes ChunkFile(uint32_t kind, const std::vector<std::pair<uint32_t, Bytes>>& chunks) {
    // The layout is four tag bytes and one kind byte, then for each chunk an 8-byte head of id and
    // size followed by the data without padding. One chunk of 12 bytes gives 5 + 8 + 12 = 25
    // bytes, so chunk data is not aligned to four.
    Bytes out = {'f', 'f', 'y', 'v', uint8_t(kind)};
    for (const auto& [id, data] : chunks) {
        const uint32_t head[2] = {id, uint32_t(data.size())};
        out.insert(out.end(), reinterpret_cast<const uint8_t*>(head), reinterpret_cast<const uint8_t*>(head) + 8);
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

// Copies the words in the host's byte order, so Words({1, 5, 6}) is 12 bytes. Cut and Concat then
// make sizes that are not a multiple of four.
Bytes Words(std::initializer_list<uint32_t> words) {
    Bytes out(words.size() * 4);
    memcpy(out.data(), std::data(words), out.size());
    return out;
}

// A chunk and the result code its reader must give.
struct CodeCase {
    const char* name;
    Bytes chunk;
    uint32_t code;
};

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// ---- Geometry result codes -------------------------------------------------------------------------

TEST(MdlFile, GeometryResultCodes) {
    // One object serves all the cases below, so a read also has to cope with what the previous one
    // left in it.
    ModelGeometry g;
    // No data at all counts as an empty model and not as an error.
    EXPECT_EQ(ModelReadGeometry(&g, nullptr, 0), 0u);
    EXPECT_TRUE(g.geosets.empty() && g.materials.empty());

    const Bytes& full = Fx("geometry");
    // The extra byte makes the cut land inside the section: with lights at 84, the first 85 bytes
    // remain. All earlier sections are then complete, and the code has to come from the section
    // named.
    const auto at = [](const char* section) { return Fixtures::Get().Offset("geometry", section) + 1; };
    // A code names a section and not the kind of fault. Geosets, surface meshes, bone groups and
    // material indices all give 14, whether the data is cut off or holds a bad value. Some rows
    // come in pairs around a limit, such as 15 stages accepted and 16 refused.
    const CodeCase cases[] = {
        {"whole", full, 0},
        {"2 bytes", Cut(full, 2), 6},
        {"version 37", Fx("geo_version_37"), 6},
        {"short header", Cut(full, 60), 3},
        {"a byte left over", Fx("geo_bytes_left"), 4},
        {"255 materials", Fx("geo_materials_255"), 11},
        {"128 stages", Fx("geo_stages_128"), 11},
        {"stage counts one short", Fx("geo_stage_sum"), 11},
        {"a material of 15 stages", Fx("geo_stages_15"), 0},
        {"a material of 16 stages", Fx("geo_stages_16"), 11},
        {"material kind 8", Fx("geo_material_kind_8"), 11},
        {"slot below -3", Fx("geo_slot_below_minus_3"), 11},
        {"special slot with a key", Fx("geo_special_slot_key"), 11},
        {"special slot with 0x800 and a key", Fx("geo_special_slot_0x800"), 0},
        {"texture index beyond the names", Fx("geo_texture_index"), 11},
        {"lightning without end points", Fx("geo_lightning_no_end_points"), 27},
        {"surface mesh with a zero count", Fx("geo_surface_zero_count"), 14},
        {"emitter block sizes", Fx("geo_emitter_block_size"), 15},
        {"emitter shape numbers", Fx("geo_emitter_shape_numbers"), 15},
        {"material index out of range", Fx("geo_material_index"), 14},
        {"bone groups one bone past the bone list", Fx("geo_bone_groups_past"), 14},
        {"bone groups whose sizes wrap a word", Fx("geo_bone_groups_wrap"), 14},
        {"light track of one key", Fx("geo_light_track_one_key"), 20},
        {"light track times out of order", Fx("geo_light_track_order"), 20},
        {"light track of no light", Fx("geo_light_track_light"), 20},
        {"lights overrun", Cut(full, at("lights")), 20},
        {"light tracks overrun", Cut(full, at("light_tracks")), 20},
        {"materials overrun", Cut(full, at("materials")), 11},
        {"table 2 overrun", Cut(full, at("materials2")), 11},
        {"cloth overrun", Cut(full, at("cloth")), 16},
        {"cloth record overrun", Cut(full, at("cloth") + 60), 16},
        {"lightning overrun", Cut(full, at("lightning")), 27},
        {"geosets overrun", Cut(full, at("geosets")), 14},
        {"geoset vertices overrun", Cut(full, at("geosets") + 50), 14},
        {"surface meshes overrun", Cut(full, at("surfaces")), 14},
        {"streaks overrun", Cut(full, at("streaks")), 29},
        {"part groups overrun", Cut(full, at("part_groups")), 28},
        {"emitter block overrun", Cut(full, at("emitters")), 15},
    };
    // Attached only around the loop, which uses EXPECT and no ASSERT, so a failing case cannot
    // return early and leave the sink attached for later tests.
    LogAddSink(RecordLog);
    for (const auto& c : cases) {
        g_logLines.clear();
        // The message is built only after the comparison has failed, so the read has already run
        // and the first log line belongs to this case.
        EXPECT_EQ(ReadGeometry(c.chunk, &g), c.code) << c.name << (g_logLines.empty() ? "" : Narrow(g_logLines[0]));
        EXPECT_EQ(g_logLines.size(), c.code ? 1u : 0u) << c.name << ": a refusal logs one line";
        if (c.code) {
            // The first case fills g with a whole model and the second is refused, so this also
            // shows that a refused read clears the result of an earlier one.
            EXPECT_TRUE(g.data.empty() && g.geosets.empty()) << c.name << ": a refused chunk leaves nothing";
        }
    }
    LogRemoveSink(RecordLog);
}

// ---- Skeleton result codes and derived values ------------------------------------------------------

TEST(MdlFile, SkeletonResultCodes) {
    const Bytes& full = Fx("skeleton");
    const auto at = [](const char* section) { return Fixtures::Get().Offset("skeleton", section) + 1; };
    // As with geometry, cuts and bad tracks share the code of their section: a cut in the bones
    // and a bone track with a single key both give 12. The two header cuts differ, with 2 bytes
    // giving 6 and 87 bytes giving 3.
    const CodeCase cases[] = {
        {"whole", full, 0},
        {"2 bytes", Cut(full, 2), 6},
        {"short header", Cut(full, 87), 3},
        {"no sequences", Fx("skel_no_sequences"), 8},
        {"no bones", Fx("skel_no_bones"), 12},
        {"cut bone block", Cut(full, at("bones") + 3 * 16 + 8), 12},
        {"cylinders", Cut(full, at("cylinders")), 19},
        {"link locations", Cut(full, at("links")), 9},
        {"bones", Cut(full, at("bones")), 12},
        {"visibility tracks", Cut(full, at("visibility")), 17},
        {"event keys", Cut(full, at("event_keys")), 23},
        {"sequences", Cut(full, at("sequences")), 8},
        {"track set F", Cut(full, at("track_set_f")), 33},
        {"sounds", Cut(full, at("sounds")), 25},
        {"texture animations", Cut(full, at("texture_anims")), 13},
        {"track set A", Cut(full, at("track_set_a")), 18},
        {"track set B", Cut(full, at("track_set_b")), 15},
        {"track set C", Cut(full, at("track_set_c")), 30},
        {"track set D", Cut(full, at("track_set_d")), 31},
        {"track set E", Cut(full, at("track_set_e")), 32},
        {"spawn events", Cut(full, at("spawns")), 34},
        {"bone track of one key", Fx("skel_bone_one_key"), 12},
        {"bone track times out of order", Fx("skel_bone_order"), 12},
        {"texture animation of one key", Fx("skel_anim_one_key"), 13},
        {"track set A of one key", Fx("skel_set_a_one_key"), 18},
        {"track set B of one key", Fx("skel_set_b_one_key"), 15},
        {"track set C of one key", Fx("skel_set_c_one_key"), 30},
        {"track set D of one key", Fx("skel_set_d_one_key"), 31},
        {"track set E of one key", Fx("skel_set_e_one_key"), 32},
    };
    ModelSkeleton s;
    for (const auto& c : cases)
        EXPECT_EQ(ReadSkeleton(c.chunk, &s), c.code) << c.name;
}

TEST(MdlFile, SkeletonCylindersFlagsAndStillness) {
    ModelSkeleton s;
    ASSERT_EQ(ReadSkeleton(Fx("skel_no_cylinders"), &s), 0u);
    // Without any cylinder record, each slot falls back to radius 36, top 72 and bottom 0.
    for (const ModelCylinder& c : s.cylinders) {
        EXPECT_EQ(c.radius, 36.0f);
        EXPECT_EQ(c.top, 72.0f);
        EXPECT_EQ(c.bottom, 0.0f);
    }
    // The only record here is for slot 1, and slot 0 takes its values too. The fallback is
    // therefore the first record present, wherever it sits, and not the record of slot 0.
    ASSERT_EQ(ReadSkeleton(Fx("skel_cylinder_slot_1"), &s), 0u);
    for (const ModelCylinder& c : s.cylinders)
        EXPECT_TRUE(c.radius == 3.0f && c.top == 4.0f && c.bottom == 5.0f);
    // Slots 0 and 2 have records, slot 1 takes the first record's values.
    ASSERT_EQ(ReadSkeleton(Fx("skeleton"), &s), 0u);
    EXPECT_EQ(s.cylinders[0].radius, 10.0f);
    EXPECT_EQ(s.cylinders[1].radius, 10.0f);
    EXPECT_EQ(s.cylinders[2].radius, 5.0f);
    EXPECT_EQ(s.cylinders[2].bottom, 7.0f);

    // Header flags 0x03: bit 0x01 -> 0x04, bit 0x02 -> 0x01; the full skeleton is animated.
    EXPECT_EQ(s.flags, uint32_t(MDL_SKEL_FLAG_0x01 | MDL_SKEL_IMPOSTOR | MDL_SKEL_ANIMATED));
    EXPECT_EQ(s.visibility.at(0).key, 3u);
    EXPECT_FLOAT_EQ(ModelGetFloat(s.eventTimes + 4), 1.0f);   // 100000 units
    EXPECT_EQ(s.trackSetF.at(0).count, 2u);
    EXPECT_EQ(ModelGet32(s.trackSetF[0].times + 4), 3u);

    // One sequence, one keyless bone and nothing else: still; header bit 0x04 -> 0x01.
    ASSERT_EQ(ReadSkeleton(Fx("skel_static"), &s), 0u);
    // Comparing the whole word shows that the animated flag is absent, and that the flags of the
    // full skeleton read just before into the same object are gone.
    EXPECT_EQ(s.flags, uint32_t(MDL_SKEL_IMPOSTOR));
    ASSERT_EQ(ReadSkeleton(Fx("skel_static_visibility"), &s), 0u);
    // Stillness needs all its conditions at once, so this fixture and the next each break a single
    // one and must bring the animated flag back.
    EXPECT_TRUE(s.flags & MDL_SKEL_ANIMATED) << "one visibility track more";
    ASSERT_EQ(ReadSkeleton(Fx("skel_static_root"), &s), 0u);
    EXPECT_TRUE(s.flags & MDL_SKEL_ANIMATED) << "a negative root bone";
}

// ---- Translations ----------------------------------------------------------------------------------

TEST(MdlFile, ValueTranslations) {
    // Each row is a function, the value in the file and the value the engine uses. Values outside
    // a table fall back to a fixed result: sort order 11 becomes 0 and shape kind 9 becomes 4.
    // Stage flags depend on combinations: 0x0800 alone gives 0, 0x0801 gives 0x11, and adding
    // 0x1000 to that gives 0 again.
    const struct {
        uint32_t (*translate)(uint32_t);
        uint32_t file, engine;
    } cases[] = {
        {ModelTranslateSortOrder, 6, 5},      {ModelTranslateSortOrder, 8, 11},
        {ModelTranslateSortOrder, 10, 15},    {ModelTranslateSortOrder, 11, 0},
        {ModelTranslateSortOrder, 0x88, 11},  {ModelTranslateTextureOp, 6, 13},
        {ModelTranslateTextureOp, 12, 6},     {ModelTranslateTextureOp, 13, 0},
        {ModelTranslateTextureOp, 1, 3},      {ModelTranslateLightKind, 0, 1},
        {ModelTranslateLightKind, 1, 0},      {ModelTranslateLightKind, 2, 1},
        {ModelTranslateShapeKind, 3, 4},      {ModelTranslateShapeKind, 4, 3},
        {ModelTranslateShapeKind, 9, 4},      {ModelTranslateEndPointKind, 2, 2},
        {ModelTranslateEndPointKind, 3, 0},   {ModelTranslateKeyKind, 3, 3},
        {ModelTranslateKeyKind, 4, 0},        {ModelTranslateStageFlags, 0x0007, 0},
        {ModelTranslateStageFlags, 0x0800, 0}, {ModelTranslateStageFlags, 0x0009, 0x21},
        {ModelTranslateStageFlags, 0x0801, 0x11}, {ModelTranslateStageFlags, 0x1001 | 0x0800, 0},
        {ModelTranslateStageFlags, 0x0001 | 0x0008 | 0x8000 | 0x0010, 0x220021},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.translate(c.file), c.engine) << std::hex << c.file;

    // The second argument matters through its bit 0x80: blit 5 becomes 6 when it is clear and 4
    // when it is set. Bit 0x20 of the id passes through, so 0x25 with the bit set is 0x20 + 4 =
    // 0x24, and 0x20 is 0x20 + 6 = 0x26. The unknown id 9 falls back to 6.
    EXPECT_EQ(ModelTranslateBlitId(5, 0x00), 6u);
    EXPECT_EQ(ModelTranslateBlitId(5, 0x80), 4u);
    EXPECT_EQ(ModelTranslateBlitId(0x25, 0x80), 0x24u);
    EXPECT_EQ(ModelTranslateBlitId(0x20, 0), 0x26u);
    EXPECT_EQ(ModelTranslateBlitId(9, 0), 6u);
    uint32_t first = 0, second = 0;
    ModelTranslateMaterialFlags(0x06, &first, &second);
    EXPECT_EQ(first, 0xE0000u);
    EXPECT_EQ(second, 0x02u);
    // The variables still hold 0xE0000 and 0x02 from the first call. Getting exactly 0xC0 and 0x0E
    // shows that the outputs are overwritten and not combined with the old bits.
    ModelTranslateMaterialFlags(0x39, &first, &second);
    EXPECT_EQ(first, 0xC0u);
    EXPECT_EQ(second, 0x0Eu);
}

// ---- Geometry values -------------------------------------------------------------------------------

TEST(MdlFile, GeometryValues) {
    // The list is shared by all tests in the program and other tests read this same fixture, so it
    // is emptied to hold just the names registered by the read below.
    g_registeredConstants.clear();
    ModelGeometry g;
    ASSERT_EQ(ReadGeometry(Fx("geometry"), &g), 0u);

    // Materials: file sort 8 -> 11, then 15 (emitter-used); sort 0 -> 15 too.
    ASSERT_EQ(g.materials.size(), 3u);
    EXPECT_EQ(g.materials[0].flags, 0xE0080u);
    EXPECT_EQ(g.materials[0].flags2, 0x02u | 0x01u | 0x08u);   // stage 0x20, used by an emitter
    EXPECT_EQ(g.materials[0].sortOrder, 15u);
    EXPECT_EQ(g.materials[1].sortOrder, 15u);
    EXPECT_EQ(g.materials[1].flags2, 0x0Eu | 0x08u);
    // Materials of both tables end up in one list, and this field tells them apart. Their stages
    // stay separate, in stages1 and stages2.
    EXPECT_EQ(g.materials[2].table, 2u);
    EXPECT_EQ(g.materials[2].flags2 & 0x01u, 0x01u);
    // The range excludes its end, so the difference is the number of constants: this material
    // covers both entries of g.constants.
    EXPECT_EQ(g.materials[2].endConstant - g.materials[2].firstConstant, 2u);
    ASSERT_EQ(g.stages1.size(), 3u);
    EXPECT_EQ(g.stages1[0].op, 13u);
    EXPECT_EQ(g.stages1[0].blit, 4u);        // blit 5 with texture index bit 7 set
    EXPECT_EQ(g.stages1[1].op, 6u);
    EXPECT_EQ(g.stages1[1].blit, 0x26u);     // 0x25 on texture index 1: 5 with bit 7 clear -> 6, bit 0x20 kept
    EXPECT_EQ(g.stages1[1].slot, -1);
    EXPECT_EQ(g.stages1[2].op, 0u);
    EXPECT_EQ(g.stages2.at(0).flags, 0u);    // table-2 word 0x0801: high byte ignored
    ASSERT_EQ(g.constants.size(), 2u);
    // Comparing the whole list also catches a name registered twice or in another order, which
    // matters because the ids below go up in that order.
    EXPECT_EQ(g_registeredConstants, (std::vector<std::string>{"WaveScale", "Tint"}));
    EXPECT_EQ(g.constants[0].id, 100u);
    EXPECT_EQ(g.constants[1].id, 101u);
    EXPECT_EQ(g.constants[1].value1, 4u);

    // Lights, kinds translated; light track times in model time.
    EXPECT_EQ(g.lights[0], 1u);
    EXPECT_EQ(g.lights[28], 0u);
    ASSERT_EQ(g.lightTracks.size(), 1u);
    EXPECT_EQ(ModelGet32(g.lightTracks[0] + 24 + 4), 50000u);

    // Geosets: level 1 shares level 0's indices; the vertex formats.
    ASSERT_EQ(g.geosets.size(), 2u);
    const ModelGeoset& a = g.geosets[0];
    // The index data is packed and levels may point at the same place. Here levels 0 and 1 start
    // together, level 2 starts 12 bytes on, and the vertices follow 6 bytes after that, 18 from
    // the start. The second geoset shares level 0 with level 2 instead.
    EXPECT_EQ(a.levelIndices[1], a.levelIndices[0]);
    EXPECT_EQ(a.levelIndices[2], a.levelIndices[0] + 12);
    EXPECT_EQ(a.fileFormat, 0x37u);
    EXPECT_EQ(a.format, 0x307u);
    EXPECT_EQ(a.vertexSize, 44u);
    EXPECT_EQ(a.vertices, a.levelIndices[2] + 6);
    // Vertices are 44 bytes apart, so the fourth starts at 132 and its word at offset 12 is at
    // 144. That word holds the group number, counted from 0.
    EXPECT_EQ(ModelGet32(a.vertices + 3 * 44 + 12), 1u);   // the fourth vertex is in the second group
    EXPECT_EQ(g.geosets[1].levelIndices[2], g.geosets[1].levelIndices[0]);

    // Bone 2 is the largest (geosets, streak); -1 occurs.
    EXPECT_EQ(g.transformSlots, 3u);
    EXPECT_EQ(g.flags, uint32_t(MDL_GEO_ROOT_TRANSFORM | MDL_GEO_EFFECTS | MDL_GEO_VALUE_PAIR_ZERO |
                                MDL_GEO_SPECIAL_SLOT | MDL_GEO_FLAG_0x1000));

    // Lightning end points and shapes translated.
    EXPECT_EQ(g.endPointCount, 2u);
    EXPECT_EQ(ModelGet32(g.endPoints + 24 + 4), 0u);   // 7 -> 0
    EXPECT_EQ(ModelGet32(g.boltShapes + 4), 2u);

    // Emitter shapes re-sorted by their byte at 16, keeping emitter and ordinal.
    ASSERT_EQ(g.shapes.size(), 3u);
    // In file order, by emitter and then ordinal, the sort bytes are 5, 1 and 3; the reader puts
    // them in rising order. After that a shape's position no longer says where it came from, so
    // emitter and ordinal are the only link back. The kinds in the last column are already
    // translated.
    const uint32_t expected[3][4] = {{1, 0, 1, 3}, {3, 1, 0, 4}, {5, 0, 0, 4}};   // order, emitter, ordinal, kind
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g.shapes[i].record[16], expected[i][0]);
        EXPECT_EQ(g.shapes[i].emitter, expected[i][1]);
        EXPECT_EQ(g.shapes[i].ordinal, expected[i][2]);
        EXPECT_EQ(ModelGet32(g.shapes[i].record + 20), expected[i][3]);
    }
    EXPECT_EQ(ModelGet32(g.keyKinds), 3u);
    EXPECT_EQ(ModelGet32(g.keyKinds + 4), 0u);

    // Model flag 0x10000 alone, geoset bones {3, 1}: 4 slots and no root; the value pair is not 0.
    ASSERT_EQ(ReadGeometry(Fx("geo_plain"), &g), 0u);
    // The object still carried the root, effects and other flags of the full fixture, so an exact
    // match shows that flags start from nothing on each read.
    EXPECT_EQ(g.flags, uint32_t(MDL_GEO_SPECIAL_SLOT));
    // Bones 3 and 1 need 3 + 1 = 4 slots although just two are used, since slots are addressed by
    // bone index.
    EXPECT_EQ(g.transformSlots, 4u);
    // Only the root transform: one slot, and the flag.
    ASSERT_EQ(ReadGeometry(Fx("geo_root_only"), &g), 0u);
    // No bone index of 0 or more occurs here, yet the root transform still takes one slot.
    EXPECT_EQ(g.transformSlots, 1u);
    EXPECT_EQ(g.flags, uint32_t(MDL_GEO_ROOT_TRANSFORM));
    // A value pair whose second value is 0.
    ASSERT_EQ(ReadGeometry(Fx("geo_plain_pair"), &g), 0u);
    EXPECT_EQ(g.flags, uint32_t(MDL_GEO_VALUE_PAIR_ZERO));
}

// ---- String tables, collision, images and the effect block -----------------------------------------

TEST(MdlFile, StringTablesFromTheModelStream) {
    const Bytes& stream = Fx("stream2");
    ASSERT_EQ(RiffGetType(uint32_t(stream.size()), stream.data()), 2u);
    const HRiff riff = RiffOpen(RIFF_FLAG_IN_PLACE, uint32_t(stream.size()), stream.data());
    ModelGeometry g;
    ModelSkeleton s;
    // Unlike in ReadGeometry, nobody sets the texture names first. The loader has to take them
    // from the stream before the geometry's texture indices can pass the check.
    EXPECT_EQ(ModelLoadGeometry(&g, riff), 0u);
    EXPECT_EQ(ModelLoadSkeleton(&s, riff), 0u);
    // The handle is closed before the checks, so the names and geosets have to stay readable
    // without it. The stream bytes themselves belong to the fixtures and live on.
    HandleClose(riff);
    ASSERT_EQ(g.textureNames.count, 3u);
    EXPECT_EQ(std::u16string(g.textureNames.strings[1]), u"cape.dds");
    EXPECT_EQ(std::u16string(g.programNames.strings.at(0)), u"water.fx");
    EXPECT_EQ(std::u16string(s.soundNames.strings.at(1)), u"roar.wav");
    EXPECT_EQ(std::u16string(s.spawnNames.strings.at(0)), u"spark.mdl");
    EXPECT_EQ(g.geosets.size(), 2u);

    // A name that runs past the end empties the table.
    ModelStringTable t;
    // After the count of 2 come "a" with its two-byte terminator and "b" without one, 10 bytes in
    // all. The complete first name is dropped as well: a table is taken whole or not at all. Two
    // more zero bytes end the second name and the same table reads as 2.
    const Bytes two = Concat(Words({2}), {'a', 0, 0, 0, 'b', 0});
    EXPECT_EQ(ModelReadStringTableBytes(two.data(), uint32_t(two.size()), &t), 0u);
    EXPECT_TRUE(t.strings.empty());
    const Bytes whole = Concat(two, {0, 0});
    EXPECT_EQ(ModelReadStringTableBytes(whole.data(), uint32_t(whole.size()), &t), 2u);
    EXPECT_EQ(std::u16string(t.strings[1]), u"b");
    // Four times 0x40000000 is 2 to the power of 32, which is 0 in a 32-bit word. A size check
    // that multiplies in 32 bits would let this count through with just four bytes behind it.
    const Bytes huge = Words({0x40000000, 0});
    EXPECT_EQ(ModelReadStringTableBytes(huge.data(), uint32_t(huge.size()), &t), 0u);
}

TEST(MdlFile, CollisionChunks) {
    struct Out {
        // Starting at 7 separates two outcomes that would look alike from 0: a reader that resets
        // the values because no usable 4012 chunk is present, and one that leaves them alone
        // because the stream is not a chunk file of kind 2.
        uint32_t first = 7, second = 7;
        TArray<ModelCollisionRecord> records, recordsV1;
        // Parallel arrays with one entry per shape. The planes of all shapes lie in one array in
        // shape order, and counts says how many belong to each: the first shape below has 2 of the
        // 3 planes, leaving 1 for the second.
        TArray<uint32_t> kinds, counts;
        TArray<ModelPlane> planes;
    };
    // Both readers walk the same stream on their own. The first handles chunks 4012, 4004 and
    // 4007, the second handles 4011.
    const auto read = [](const Bytes& stream, Out* out) {
        ModelReadCollisionBytes(stream.data(), uint32_t(stream.size()), &out->first, &out->second, &out->records,
                                &out->recordsV1);
        ModelReadCollisionShapesBytes(stream.data(), uint32_t(stream.size()), &out->kinds, &out->counts,
                                      &out->planes);
    };

    // The writer's stream: 4012 gives offset 8 first, offset 4 second.
    Out full;
    read(Fx("stream11"), &full);
    EXPECT_EQ(full.first, 0x5678u);
    EXPECT_EQ(full.second, 0x1234u);
    ASSERT_EQ(full.records.Count(), 2u);
    EXPECT_EQ(ModelGet32(full.records[1].bytes + 12), 8u);
    ASSERT_EQ(full.recordsV1.Count(), 1u);
    ASSERT_EQ(full.kinds.Count(), 2u);
    EXPECT_EQ(full.kinds[0], 12u);
    EXPECT_EQ(full.kinds[1], 4u);
    EXPECT_EQ(full.counts[0], 2u);
    ASSERT_EQ(full.planes.Count(), 3u);
    EXPECT_EQ(full.planes[2].d, 4.0f);

    // The last two words are the floats 1.0 and 4.0. At 16 bytes this also has the size of one
    // collision record, so the cases below use it for both.
    const Bytes plane = Words({0, 0, 0x3F800000, 0x40800000});
    const Bytes shapes = Concat(Concat(Words({1, 2, 1, 1}), plane), Words({4, 2}));   // the second shape is cut short
    // Damage is handled differently by chunk. A 4004 chunk that promises two records and holds one
    // gives none, while a 4011 chunk whose second shape is cut keeps the first. An unknown shape
    // kind, 5, discards the whole 4011 chunk, including the good shape before it.
    const struct {
        const char* name;
        Bytes stream;
        uint32_t first, second, records, recordsV1, shapes;
    } cases[] = {
        {"4012 of 12 bytes", ChunkFile(2, {{4012, Words({1, 5, 6})}}), 6, 5, 0, 0, 0},
        {"4012 version 2", ChunkFile(2, {{4012, Words({2, 5, 6})}}), 0, 0, 0, 0, 0},
        {"4012 of 11 bytes", ChunkFile(2, {{4012, Cut(Words({1, 5, 6}), 11)}}), 0, 0, 0, 0, 0},
        {"kind 5 stream", ChunkFile(5, {{4012, Words({1, 5, 6})}}), 7, 7, 0, 0, 0},
        {"4004 of two", ChunkFile(2, {{4004, Concat(Words({2, 2}), Concat(plane, plane))}}), 0, 0, 2, 0, 0},
        {"4004 version 1", ChunkFile(2, {{4004, Concat(Words({1, 1}), plane)}}), 0, 0, 0, 0, 0},
        {"4004 cut short", ChunkFile(2, {{4004, Concat(Words({2, 2}), plane)}}), 0, 0, 0, 0, 0},
        {"4007 of none", ChunkFile(2, {{4007, Words({1, 0})}}), 0, 0, 0, 0, 0},
        {"4007 of one", ChunkFile(2, {{4007, Concat(Words({1, 1}), plane)}}), 0, 0, 0, 1, 0},
        {"4011 last shape cut", ChunkFile(2, {{4011, shapes}}), 0, 0, 0, 0, 1},
        {"4011 kind 5", ChunkFile(2, {{4011, Concat(Concat(Words({1, 2, 1, 1}), plane), Words({5, 0}))}}), 0, 0, 0,
         0, 0},
        {"not a chunk file", Bytes{'f', 'f', 'y'}, 7, 7, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // A new object for each case, so the untouched value 7 and the empty arrays are there to
        // compare against.
        Out out;
        read(c.stream, &out);
        EXPECT_EQ(out.first, c.first) << c.name;
        EXPECT_EQ(out.second, c.second) << c.name;
        EXPECT_EQ(out.records.Count(), c.records) << c.name;
        EXPECT_EQ(out.recordsV1.Count(), c.recordsV1) << c.name;
        EXPECT_EQ(out.kinds.Count(), c.shapes) << c.name;
        // Checked apart from kinds because the two arrays must stay the same length even when
        // reading stops at a damaged shape.
        EXPECT_EQ(out.counts.Count(), c.shapes) << c.name;
    }
    // Appending: the records join what the caller's array holds.
    Out twice;
    read(Fx("stream11"), &twice);
    read(Fx("stream11"), &twice);
    EXPECT_EQ(twice.records.Count(), 4u);
    EXPECT_EQ(twice.planes.Count(), 6u);
}

TEST(MdlFile, ImageAndEffectHeaders) {
    uint32_t offset = 0;
    // The header is 16 bytes and its last word is the offset of the picture data, so 16 points at
    // the 'P'.
    const Bytes image = Concat(Words({1, 0, 1, 16}), {'P', 'N', 'G'});
    EXPECT_TRUE(ModelCheckImageChunk(image.data(), uint32_t(image.size()), &offset));
    EXPECT_EQ(offset, 16u);
    const Bytes empty = Words({1, 0, 1, 16});
    EXPECT_TRUE(ModelCheckImageChunk(empty.data(), 16, &offset)) << "an offset equal to the size";
    // Each entry departs from the accepted header in one way: an offset inside the header, an
    // offset past the end, a different first word, a different third word, and a header one byte
    // short.
    for (const Bytes& bad : {Words({1, 0, 1, 15}), Words({1, 0, 1, 17}), Words({2, 0, 1, 16}), Words({1, 0, 2, 16}),
                             Cut(empty, 15)})
        EXPECT_FALSE(ModelCheckImageChunk(bad.data(), uint32_t(bad.size()), &offset));

    const uint32_t magic = MDL_EFFECT_MAGIC;
    // Ties the constant to the bytes as they lie in memory, which holds on a little-endian host.
    EXPECT_EQ(memcmp(&magic, "AMET", 4), 0);
    // The table offset must be smaller than the block size, so 12 is refused for 12 bytes and
    // accepted for 13. The image check above is looser and allows an offset equal to the size.
    const struct {
        Bytes block;
        bool accepted;
    } cases[] = {
        {Words({magic, 1, 12}), false},                       // exactly 12 bytes
        {Concat(Words({magic, 1, 12}), {0}), true},           // 13 bytes, offset 12
        {Concat(Words({magic, 2, 12}), {0}), false},          // version 2
        {Concat(Words({magic, 1, 13}), {0}), false},          // offset = size
        {Concat(Words({magic + 1, 1, 12}), {0}), false},      // magic
    };
    for (const auto& c : cases) {
        ModelEffectHeader h{};
        EXPECT_EQ(ModelEffectsCheckBlock(c.block.data(), uint32_t(c.block.size()), &h), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(h.tableOffset, 12u);
        }
    }
}

// ---- Fuzz --------------------------------------------------------------------------------------------

// Mutated and cut-short fixtures through every reader: each must end with a
// result code, never a crash, an assertion or a sanitizer report.
TEST(MdlFile, FuzzMutatedAndCutShort) {
    const std::vector<const Bytes*> seeds = {&Fx("geometry"), &Fx("skeleton"), &Fx("stream2"), &Fx("stream11"),
                                             &Fx("geo_plain")};
    // One handle lives throughout, so the handle table keeps its block
    // instead of freeing and allocating it again around every open.
    const HRiff keep = RiffCreate(2);
    // The fixed seed makes a failing round repeatable. Plain remainders are used because the
    // generator's sequence is set by the standard, while the library's distributions may differ
    // between platforms.
    std::mt19937 random(20261214);
    uint32_t refused = 0;
    for (int round = 0; round < 20000; ++round) {
        // Works on a copy, so damage does not carry over between rounds. The five seeds take
        // turns, 4000 rounds each.
        Bytes bytes = *seeds[round % seeds.size()];
        const int mutations = 1 + int(random() % 4);
        // A cut at position 0 leaves no bytes, and the loop has to stop there because the next
        // remainder would divide by zero.
        for (int m = 0; m < mutations && !bytes.empty(); ++m) {
            const size_t at = random() % bytes.size();
            switch (random() % 4) {
            case 0: bytes[at] ^= uint8_t(1u << (random() % 8)); break;
            case 1: bytes[at] = uint8_t(random()); break;
            case 2: bytes.resize(at); break;
            default: {   // a large count
                const uint32_t v = (random() % 2) ? 0xFFFFFFFFu : uint32_t(random() % 1024);
                // Near the end only the bytes that remain are overwritten: with two left, two are
                // written. The copy does not need alignment either.
                memcpy(bytes.data() + at, &v, std::min<size_t>(4, bytes.size() - at));
            }
            }
        }
        // Taken after the mutations because a cut changes the size.
        const uint32_t size = uint32_t(bytes.size());
        ModelGeometry g;
        ModelSkeleton s;
        g.textureNames = Names(3);
        // Adds 1 for a refusal whatever its code, and both readers get each input, so a round adds
        // at most 2.
        refused += ModelReadGeometry(&g, bytes.data(), size) != 0;
        refused += ModelReadSkeleton(&s, bytes.data(), size) != 0;
        // Only bytes recognised as a chunk file are opened. The loaders then reuse g and s as the
        // direct reads left them, so they also run over the remains of a refused read.
        if (RiffGetType(size, bytes.data()) != 0) {
            const HRiff riff = RiffOpen(RIFF_FLAG_IN_PLACE, size, bytes.data());
            ModelLoadGeometry(&g, riff);
            ModelLoadSkeleton(&s, riff);
            // The stream was opened in place on bytes, so the handle is closed before that buffer
            // goes away at the end of the round.
            HandleClose(riff);
        }
        uint32_t first = 0, second = 0;
        TArray<ModelCollisionRecord> records, recordsV1;
        TArray<uint32_t> kinds, counts;
        TArray<ModelPlane> planes;
        // From here on the raw readers get the bytes whatever kind of seed they came from, so each
        // also meets data meant for another reader.
        ModelReadCollisionBytes(bytes.data(), size, &first, &second, &records, &recordsV1);
        ModelReadCollisionShapesBytes(bytes.data(), size, &kinds, &counts, &planes);
        ModelStringTable table;
        ModelReadStringTableBytes(bytes.data(), size, &table);
        ModelCheckImageChunk(bytes.data(), size, &first);
        // No header is passed, so the check also has to work without somewhere to store its
        // result.
        ModelEffectsCheckBlock(bytes.data(), size, nullptr);
    }
    HandleClose(keep);
    EXPECT_GT(refused, 1000u) << "the mutations reach the failure paths";
}
