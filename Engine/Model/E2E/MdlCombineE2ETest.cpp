// Model combination end to end: pieces written by Tools/MdlWrite.py
// (combine_fixtures.py) combined on a base skeleton through the model
// cache: shared materials and texture names, welded seams, merged bone
// groups, pruned bones, left-out pieces, and composite models rebuilt from
// archive pieces with their children, switches and sort layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Model/E2E/MdlE2EKit.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/ModelCharacter.h"
#include "TestSupport/KvTest.h"

namespace {

using mdle2e::Encoded;
using mdle2e::LoggedCount;

constexpr uint32_t kBase = 7400;
constexpr uint32_t kBody = 7401;
constexpr uint32_t kArmour = 7402;
constexpr uint32_t kBaseFx = 7403;
constexpr uint32_t kBaseVis = 7404;
constexpr uint32_t kChild = 7301;
constexpr uint32_t kNoSlot = 0x10000000;

class MdlCombineE2E : public mdle2e::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        mdle2e::LogLines().clear();
        LogAddSink(mdle2e::LogSink);
        EdSetCrashDialogHook(KvReportOnStderr);
    }
    void TearDown() override {
        Release();
        LogRemoveSink(mdle2e::LogSink);
        if (HasFailure())
            for (const std::u16string& line : mdle2e::LogLines())
                ADD_FAILURE() << std::string(line.begin(), line.end());
        EXPECT_EQ(ModelInstanceCount(), 0u);
        Fixture::TearDown();
    }
    static std::u16string Path(const std::string& piece) {
        const std::string full = Folder() + "/cmb/" + piece;
        return std::u16string(full.begin(), full.end());
    }
    // Combines the loose pieces on a private copy of the base skeleton,
    // with the base file's own geometry.
    void Combine(const std::vector<std::string>& pieces, uint32_t base = kBase, bool flag10 = false) {
        Release();
        ModelCachedSkeleton* shared = nullptr;
        ModelCachedGeometry* baseGeometry = nullptr;
        ModelLoadFile(Encoded(base).c_str(), &baseGeometry, &shared, nullptr);
        ModelCacheAddRef(baseGeometry);
        skeleton_ = MdlCopySkeleton(shared);
        ModelCacheAddRef(skeleton_);
        geometry_ = new ModelCachedGeometry();
        geometry_->kind = 1;
        ModelCacheAddRef(geometry_);
        std::vector<ModelCachedGeometry*> loaded;
        for (const std::string& p : pieces) {
            ModelCachedGeometry* g = nullptr;
            ModelLoadFile(Path(p).c_str(), &g, nullptr, nullptr);
            ModelCacheAddRef(g);
            loaded.push_back(g);
        }
        results_.assign(pieces.size(), 0xDEAD);
        ModelCombine(geometry_, uint32_t(loaded.size()), loaded.data(), skeleton_, &baseGeometry->geometry, nullptr,
                     results_.data(), flag10);
        for (ModelCachedGeometry* g : loaded)
            ModelCacheRelease(g, 0);
        ModelCacheRelease(baseGeometry, 0);
    }
    void Release() {
        if (geometry_)
            ModelCacheRelease(geometry_, 0);
        if (skeleton_)
            ModelCacheRelease(skeleton_, 0);
        geometry_ = nullptr;
        skeleton_ = nullptr;
    }
    const ModelGeometry& Geo() const { return geometry_->geometry; }

    ModelCachedGeometry* geometry_ = nullptr;
    ModelCachedSkeleton* skeleton_ = nullptr;
    std::vector<uint32_t> results_;
};

// Vertex v of a combined geoset: position, bone group, normal.
struct Vertex {
    float position[3];
    uint32_t group;
    float normal[3];
};
Vertex VertexAt(const ModelGeoset& set, uint32_t v) {
    Vertex out;
    std::memcpy(&out, set.vertices + uint64_t(v) * set.vertexSize, sizeof(out));
    return out;
}
// The bones (animation indices) of group g of a geoset.
std::vector<uint32_t> GroupBones(const ModelGeoset& set, uint32_t g) {
    uint32_t first = 0;
    for (uint32_t i = 0; i < g; ++i)
        first += ModelGet32(set.groupSizes + 4 * i);
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < ModelGet32(set.groupSizes + 4 * g); ++i)
        out.push_back(ModelGet32(set.bones + 4 * (first + i)));
    return out;
}

TEST_F(MdlCombineE2E, PiecesShareMaterialsAndNamesAndMismatchedOnesAreLeftOut) {
    struct Case {
        std::vector<std::string> pieces;
        std::vector<uint32_t> results;
        uint32_t names, geosets;
        std::vector<uint32_t> vertices;   // per geoset
        uint32_t modelFlags;
    };
    const Case cases[] = {
        // One material, one name in two cases: one geoset, the seam welded.
        {{"a/body.mdl", "a/armour.mdl"}, {0x100, 0x200}, 1, 1, {6}, 0x300},
        // The same relative name in two folders: two names, two materials.
        {{"a/body.mdl", "b/other.mdl"}, {0x100, 0x100}, 2, 2, {4, 4}, 0x100},
        // Another skeleton signature: left out, silently.
        {{"a/body.mdl", "a/mismatch.mdl"}, {0x100, 0}, 1, 1, {4}, 0x100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pieces.back());
        Combine(c.pieces);
        EXPECT_EQ(results_, c.results);
        EXPECT_EQ(Geo().textureNames.count, c.names);
        ASSERT_EQ(Geo().geosets.size(), c.geosets);
        for (uint32_t i = 0; i < c.geosets; ++i)
            EXPECT_EQ(Geo().geosets[i].vertexCount, c.vertices[i]);
        EXPECT_EQ(Geo().modelFlags, c.modelFlags);
        EXPECT_EQ(Geo().valueA, 0x11u);
        EXPECT_EQ(Geo().valueB, 0x22u);
    }
    EXPECT_EQ(LoggedCount(u"left out"), 0u);
    // Relative names were made whole with their pieces' folders.
    Combine({"a/body.mdl", "b/other.mdl"});
    ASSERT_EQ(Geo().textureNames.count, 2u);
    EXPECT_EQ(std::u16string(Geo().textureNames.strings[0]), Path("a/Skin.dds"));
    EXPECT_EQ(std::u16string(Geo().textureNames.strings[1]), Path("b/skin.dds"));
}

TEST_F(MdlCombineE2E, SeamVerticesWeldIntoTheFirstPiecesVertexOnTheUnionOfBones) {
    Combine({"a/body.mdl", "a/armour.mdl"});
    ASSERT_EQ(Geo().geosets.size(), 1u);
    const ModelGeoset& set = Geo().geosets[0];
    // Levels: body's six indices, then armour's three, mapped.
    ASSERT_EQ(set.levelCounts[0], 9u);
    std::vector<uint16_t> indices(9);
    std::memcpy(indices.data(), set.levelIndices[0], 18);
    const uint32_t welded = indices[2];   // body's vertex 2
    EXPECT_EQ(indices[6], welded);        // armour's vertex 0
    const Vertex w = VertexAt(set, welded);
    EXPECT_EQ(std::vector<float>(w.position, w.position + 3), std::vector<float>({0, 10, 0}));
    EXPECT_EQ(std::vector<float>(w.normal, w.normal + 3), std::vector<float>({0, 0.6f, -0.8f}));
    // Bones 3 and 5 are the animated bones 0 and 1.
    EXPECT_EQ(GroupBones(set, w.group), std::vector<uint32_t>({0, 1}));
    // Body's vertex 3 sits on its own seam point, on bone 5 alone; the
    // others keep their one bone.
    EXPECT_EQ(GroupBones(set, VertexAt(set, indices[4]).group), std::vector<uint32_t>({1}));
    EXPECT_EQ(GroupBones(set, VertexAt(set, indices[0]).group), std::vector<uint32_t>({0}));
    EXPECT_EQ(GroupBones(set, VertexAt(set, indices[7]).group), std::vector<uint32_t>({0}));
    for (uint32_t v = 0; v < set.vertexCount; ++v) {
        const Vertex x = VertexAt(set, v);
        EXPECT_FALSE(x.position[0] == 0.5f && x.position[1] == 10.5f) << v;   // armour's seam vertex is gone
    }
}

TEST_F(MdlCombineE2E, AFifthBoneOnASeamPointIsLoggedOnce) {
    Combine({"a/five0.mdl", "a/five1.mdl", "a/five2.mdl", "a/five3.mdl", "a/five4.mdl"});
    EXPECT_EQ(LoggedCount(u"too many seam groups for combine"), 1u);
    ASSERT_EQ(Geo().geosets.size(), 1u);
    const ModelGeoset& set = Geo().geosets[0];
    // One welded vertex and two of each triangle.
    EXPECT_EQ(set.vertexCount, 11u);
    std::vector<uint16_t> indices(set.levelCounts[0]);
    std::memcpy(indices.data(), set.levelIndices[0], 2 * indices.size());
    EXPECT_EQ(GroupBones(set, VertexAt(set, indices[0]).group).size(), 4u);
}

TEST_F(MdlCombineE2E, UnusedBonesAreDroppedAndAncestorsStayWithoutATransform) {
    Combine({"a/body.mdl", "a/armour.mdl"});
    const ModelSkeleton& k = skeleton_->skeleton;
    // Bones 0-2 are ancestors of used bone 3; bone 4 is used by nothing;
    // bone 5, used, carries the link location: 3 levels up to bone 0.
    ASSERT_EQ(k.boneCount, 5u);
    std::vector<uint32_t> flags;
    for (uint32_t j = 0; j < k.boneCount; ++j)
        flags.push_back(ModelGet32(k.bones + 16 * j + 12));
    EXPECT_EQ(flags, std::vector<uint32_t>({kNoSlot, kNoSlot, kNoSlot, 0, 3 | 1 << 8}));
    EXPECT_EQ(k.linkCount, 1u);
    EXPECT_EQ(ModelGet32(k.links), 0x50u);
    EXPECT_EQ(ModelGetFloat(k.bones + 16 * 4 + 4), 0.0f);
    EXPECT_EQ(Geo().transformSlots, 2u);
    // The source skeleton is untouched.
    EXPECT_EQ(skeleton_->shared->skeleton.boneCount, 6u);
}

// An emitter joins the combined material of its own material and track:
// its bone becomes its animation index, its shapes become link locations
// (key 0, the shape's point) on their bones, merged with the base's in bone
// order, each shape naming its own; its keys follow it; the visibility
// track lists the geoset and the emitter; only the texture animation a
// combined stage uses stays.
TEST_F(MdlCombineE2E, EmittersJoinTheirMaterialsWithShapesAsLinkLocations) {
    Combine({"a/body.mdl", "a/emit.mdl"}, kBaseFx);
    EXPECT_EQ(results_, (std::vector<uint32_t>{0x100, 0}));   // the emitting piece has model flags 0
    EXPECT_EQ(LoggedCount(u"left out"), 0u);
    const ModelGeometry& g = Geo();
    ASSERT_EQ(g.materialCount1, 2u);   // the body's, and the emitting piece's (another key, track 1)
    ASSERT_EQ(g.geosets.size(), 2u);
    ASSERT_EQ(g.emitterCount, 1u);
    // Used bones 3, 4 (the emitter) and 5: animation indices 0, 1, 2.
    EXPECT_EQ(ModelGet32(g.emitters + 4), 1u);
    EXPECT_EQ(ModelGet32(g.emitters + 8), 1u);
    EXPECT_EQ(g.geosets[1].material, 1u);
    EXPECT_EQ(ModelGetFloat(g.emitters + 16), 2.0f);
    // Keys: both, with their values and kinds.
    ASSERT_EQ(g.keyCount, 2u);
    EXPECT_EQ(ModelGet32(g.keys + 16 + 12), 8u);
    EXPECT_EQ(ModelGet32(g.keyValues + 4), 9u);
    EXPECT_EQ(ModelGet32(g.keyKinds), 1u);
    EXPECT_EQ(ModelGet32(g.keyKinds + 4), 3u);
    // Link locations by bone: bone 2 the second shape's, bone 5 the base's
    // 0x50 and the first shape's.
    const ModelSkeleton& k = skeleton_->skeleton;
    ASSERT_EQ(k.boneCount, 6u);
    ASSERT_EQ(k.linkCount, 3u);
    std::vector<uint32_t> keys, counts;
    for (uint32_t l = 0; l < 3; ++l)
        keys.push_back(ModelGet32(k.links + 24 * l));
    for (uint32_t j = 0; j < k.boneCount; ++j)
        counts.push_back((ModelGet32(k.bones + 16 * j + 12) >> 8) & 0x1F);
    EXPECT_EQ(keys, (std::vector<uint32_t>{0, 0x50, 0}));
    EXPECT_EQ(counts, (std::vector<uint32_t>{0, 0, 1, 0, 0, 2}));
    EXPECT_EQ(ModelGetFloat(k.links + 4), 4.0f);
    EXPECT_EQ(ModelGetFloat(k.links + 48 + 12), 3.0f);
    // The shapes in the reader's order (by link location) with their kinds.
    ASSERT_EQ(g.shapes.size(), 2u);
    EXPECT_EQ(g.shapes[0].record[16], 0u);
    EXPECT_EQ(ModelGet32(g.shapes[0].record + 20), 1u);
    EXPECT_EQ(g.shapes[0].ordinal, 1u);
    EXPECT_EQ(g.shapes[1].record[16], 2u);
    EXPECT_EQ(ModelGet32(g.shapes[1].record + 20), 4u);   // file kind 3
    // Track 1: the emitting material's geoset, then its emitter.
    ASSERT_EQ(g.partGroups.size(), 1u);
    ASSERT_EQ(g.partGroups[0].count, 2u);
    EXPECT_EQ(ModelGet32(g.partGroups[0].entries), 0u);
    EXPECT_EQ(ModelGet32(g.partGroups[0].entries + 4), 1u);
    EXPECT_EQ(ModelGet32(g.partGroups[0].entries + 8), 2u);
    EXPECT_EQ(ModelGet32(g.partGroups[0].entries + 12), 0u);
    // Texture animations: only key 0x72 stays; the source keeps its three.
    ASSERT_EQ(k.textureAnimCount, 1u);
    EXPECT_EQ(ModelGet32(k.textureAnims + 16), 0x72u);
    EXPECT_EQ(skeleton_->shared->skeleton.textureAnimCount, 3u);

    // An emitter on a bone the base lacks leaves its piece out.
    Combine({"a/body.mdl", "a/emit_far.mdl"}, kBaseFx);
    EXPECT_EQ(results_, (std::vector<uint32_t>{0x100, 0}));
    EXPECT_EQ(LoggedCount(u"an emitter on a bone beyond the base skeleton's"), 1u);
    EXPECT_EQ(Geo().emitterCount, 0u);
    EXPECT_EQ(skeleton_->skeleton.textureAnimCount, 0u);
}

// A cloth piece joins its material: its bone lists and its collider take
// the animation indices (used bones 1, 3 (the triangle), 4, 5: 0, 1, 2, 3),
// its material the combined index; the visibility track lists the geoset
// and the cloth; every animated bone has a transform slot.
TEST_F(MdlCombineE2E, ClothJoinsItsMaterialWithItsBonesRenumbered) {
    Combine({"a/body.mdl", "a/cloth.mdl"}, kBaseFx);
    EXPECT_EQ(LoggedCount(u"left out"), 0u);
    const ModelGeometry& g = Geo();
    ASSERT_EQ(g.cloth.size(), 1u);
    const uint8_t* const r = g.cloth[0];
    EXPECT_EQ(ModelGet32(r + 8), 1u);   // the cloth piece's material, after the body's
    std::vector<uint32_t> bones;
    for (uint32_t i = 0; i < 3; ++i)
        bones.push_back(ModelGet32(r + 46 + 8 + 4 * i));
    EXPECT_EQ(bones, (std::vector<uint32_t>{2, 3, 0}));
    // The collider after the bone lists, two words, four vertices and six indices.
    EXPECT_EQ(ModelGet32(r + 46 + 8 + 12 + 8 + 4 * 20 + 12), 3u);
    EXPECT_EQ(g.transformSlots, 4u);
    // The cloth's bone lists and collider make groups of their material
    // that no vertex uses: the geoset's table holds only its own bone's.
    ASSERT_EQ(g.geosets.size(), 2u);
    EXPECT_EQ(g.geosets[1].groupCount, 1u);
    EXPECT_EQ(GroupBones(g.geosets[1], 0), std::vector<uint32_t>({1}));
    ASSERT_EQ(g.partGroups.size(), 1u);
    ASSERT_EQ(g.partGroups[0].count, 2u);
    EXPECT_EQ(ModelGet32(g.partGroups[0].entries), 0u);
    EXPECT_EQ(ModelGet32(g.partGroups[0].entries + 8), 4u);
    EXPECT_EQ(ModelGet32(g.partGroups[0].entries + 12), 0u);
    // Bone 1, an ancestor before, is used now: it keeps its transform.
    EXPECT_EQ(ModelGet32(skeleton_->skeleton.bones + 16 * 1 + 12) & kNoSlot, 0u);
}

// A composite rebuilt from the emitting and the cloth piece gets the
// emitter's cloud and the cloth.
TEST_F(MdlCombineE2E, ACompositeOfEmittingAndClothPiecesMakesTheirCloudAndCloth) {
    const float at[3] = {0, 0, 0};
    const HModel model = ModelCreateComposite(Encoded(kBaseFx).c_str(), at, 0x20, nullptr);
    const std::u16string emitting = Path("a/emit.mdl"), cloth = Path("a/cloth.mdl");
    const char16_t* names[] = {emitting.c_str(), cloth.c_str()};
    const uint32_t flags = ModelRebuildCombined(model, 2, names, nullptr);
    EXPECT_EQ(flags & MDL_INST_RENDERABLE, MDL_INST_RENDERABLE);
    CModelInstance* const m = ModelInstanceOf(model);
    EXPECT_EQ(m->clouds.size(), 1u);
    EXPECT_EQ(m->cloth.size(), 1u);
    EXPECT_EQ(m->links.size(), 3u);
    TArray<HGrModel> list;
    ModelUpdateAnimation(model, &list, 0.01f, 0);
    EXPECT_EQ(LoggedCount(u"not posed"), 0u);
    HandleClose(model);
}

// Table-2 materials join after the table-1 ones, each with its program name
// made whole with its piece's folder and its constants; the pieces' one
// stage list (by texture name) and value pair are the combination's; the
// texture animation the value pair names stays. A piece whose stage list
// names another texture is left out.
TEST_F(MdlCombineE2E, TableTwoMaterialsJoinWithTheirProgramsConstantsAndSharedStages) {
    Combine({"a/prog.mdl", "a/body.mdl", "a/prog2.mdl", "a/prog.mdl"}, kBaseFx);
    EXPECT_EQ(results_, (std::vector<uint32_t>{0x400, 0x100, 0x400, 0x400}));
    EXPECT_EQ(LoggedCount(u"left out"), 0u);
    const ModelGeometry& g = Geo();
    ASSERT_EQ(g.materialCount1, 1u);
    ASSERT_EQ(g.materialCount2, 2u);   // prog's twice is one material
    ASSERT_EQ(g.geosets.size(), 3u);
    EXPECT_EQ(g.geosets[0].material, 0u);   // the body's table-1 material first
    EXPECT_EQ(g.geosets[1].material, 1u);
    EXPECT_EQ(g.geosets[2].material, 2u);
    EXPECT_EQ(g.geosets[1].vertexCount, 6u);   // both copies of prog's triangle
    ASSERT_EQ(g.programNames.count, 1u);
    EXPECT_EQ(std::u16string(g.programNames.strings[0]), Path("a/mat.amat"));
    ASSERT_EQ(g.textureNames.count, 1u);   // "skin.dds" and the body's "Skin.dds"
    ASSERT_EQ(g.stages2.size(), 1u);
    EXPECT_EQ(g.stages2[0].textureIndex, 0u);
    ASSERT_EQ(g.constants.size(), 2u);
    EXPECT_EQ(g.constants[0].value0, 0x10u);
    EXPECT_EQ(g.constants[1].value0, 0x20u);
    EXPECT_EQ(g.constants[1].value1, 0x71u);
    EXPECT_STREQ(g.constants[1].name, "Glow");
    for (uint32_t w = 1; w < 3; ++w) {
        EXPECT_EQ(g.materials[w].table, 2u);
        EXPECT_EQ(g.materials[w].kind, 3u);
        EXPECT_EQ(g.materials[w].value8, 5u);
        EXPECT_EQ(g.materials[w].endConstant - g.materials[w].firstConstant, 1u);
    }
    ASSERT_EQ(g.valuePairCount, 1u);
    EXPECT_EQ(ModelGet32(g.valuePairs), 1u);
    EXPECT_EQ(ModelGet32(g.valuePairs + 4), 0x73u);
    const ModelSkeleton& k = skeleton_->skeleton;
    ASSERT_EQ(k.textureAnimCount, 1u);
    EXPECT_EQ(ModelGet32(k.textureAnims + 16), 0x73u);

    Combine({"a/prog.mdl", "a/prog_other.mdl", "a/body.mdl"}, kBaseFx);
    EXPECT_EQ(results_, (std::vector<uint32_t>{0x400, 0, 0x100}));
    EXPECT_EQ(LoggedCount(u"table-2 stages or value pairs other than another piece's"), 1u);
    EXPECT_EQ(Geo().materialCount2, 1u);
    EXPECT_EQ(Geo().geosets.size(), 2u);
    EXPECT_EQ(Geo().textureNames.count, 1u);   // the left-out piece's name went with it
}

// The base file's own link-location visibility objects come first on their
// track, at the link location's place in the combined list (after the
// shape on bone 2); with flag 0x10 the base keeps no link locations.
TEST_F(MdlCombineE2E, TheBasesLinkLocationsLeadTheirVisibilityTrack) {
    struct Case {
        bool flag10;
        std::vector<uint32_t> entries;   // type, index pairs of track 1
        uint32_t links;
    };
    const Case cases[] = {{false, {3, 1, 0, 1, 2, 0}, 3}, {true, {0, 1, 2, 0}, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag10);
        Combine({"a/body.mdl", "a/emit.mdl"}, kBaseVis, c.flag10);
        ASSERT_EQ(Geo().partGroups.size(), 1u);
        const ModelPartGroup& grp = Geo().partGroups[0];
        std::vector<uint32_t> entries;
        for (uint32_t i = 0; i < 2 * grp.count; ++i)
            entries.push_back(ModelGet32(grp.entries + 4 * i));
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(skeleton_->skeleton.linkCount, c.links);
    }
}

// On a composite the base's link location follows its track: the track has
// no keys, so its first update switches it off and the link point is no
// longer live, while the shapes' link points are.
TEST_F(MdlCombineE2E, ACompositesVisibilityTrackSwitchesTheBasesLinkPoint) {
    const float at[3] = {0, 0, 0};
    const HModel model = ModelCreateComposite(Encoded(kBaseVis).c_str(), at, 0x20, nullptr);
    const std::u16string body = Path("a/body.mdl"), emitting = Path("a/emit.mdl");
    const char16_t* names[] = {body.c_str(), emitting.c_str()};
    ModelRebuildCombined(model, 2, names, nullptr);
    CModelInstance* const m = ModelInstanceOf(model);
    ASSERT_EQ(m->links.size(), 3u);
    TArray<HGrModel> list;
    ModelUpdateAnimation(model, &list, 0.01f, 0);
    EXPECT_EQ(m->links[0].live, 1);
    EXPECT_EQ(m->links[1].live, 0);   // 0x50
    EXPECT_EQ(m->links[2].live, 1);
    HandleClose(model);
}

// A composite with a table-2 piece builds its file material and animates
// its constants.
TEST_F(MdlCombineE2E, ACompositeWithATableTwoPieceIsRenderable) {
    const float at[3] = {0, 0, 0};
    const HModel model = ModelCreateComposite(Encoded(kBaseFx).c_str(), at, 0x20, nullptr);
    const std::u16string body = Path("a/body.mdl"), prog = Path("a/prog.mdl");
    const char16_t* names[] = {body.c_str(), prog.c_str()};
    const uint32_t flags = ModelRebuildCombined(model, 2, names, nullptr);
    EXPECT_EQ(flags & MDL_INST_RENDERABLE, MDL_INST_RENDERABLE);
    EXPECT_EQ(flags & MDL_INST_CONSTANTS_ANIMATED, MDL_INST_CONSTANTS_ANIMATED);
    CModelInstance* const m = ModelInstanceOf(model);
    EXPECT_EQ(m->geometry->geometry.materialCount2, 1u);
    TArray<HGrModel> list;
    ModelUpdateAnimation(model, &list, 0.01f, 0);
    EXPECT_EQ(LoggedCount(u"not posed"), 0u);
    HandleClose(model);
}

TEST_F(MdlCombineE2E, ACompositeIsRebuiltFromArchivePiecesKeepingItsChildren) {
    const float at[3] = {0, 0, 0};
    const HModel model = ModelCreateComposite(Encoded(kBase).c_str(), at, 0x20, nullptr);
    CModelInstance* const m = ModelInstanceOf(model);
    EXPECT_EQ(m->flags & MDL_INST_RENDERABLE, 0u);
    EXPECT_EQ(m->flags & MDL_CREATE_NO_IMPOSTOR, MDL_CREATE_NO_IMPOSTOR);
    ASSERT_NE(m->skeleton->shared, nullptr);
    EXPECT_NE(m->skeleton, m->skeleton->shared);
    EXPECT_TRUE(m->geometry->name.empty());

    const HModel child = ModelCreate(Encoded(kChild).c_str(), at, 0x20, nullptr);
    ModelLinkModels(model, 0x50, child, 0);
    HandleClose(child);
    m->switches = 0;
    m->flags &= ~MDL_INST_CHANGED;
    struct Case {
        std::vector<uint32_t> ids;
        uint32_t vertices;
    };
    for (const Case& c : {Case{{kBody, kArmour}, 6}, Case{{kBody}, 4}}) {
        SCOPED_TRACE(c.ids.size());
        const uint32_t flags = ModelRebuildCombined(model, uint32_t(c.ids.size()), c.ids.data(), nullptr);
        EXPECT_EQ(flags & MDL_INST_RENDERABLE, MDL_INST_RENDERABLE);
        EXPECT_EQ(flags & MDL_INST_CHANGED, MDL_INST_CHANGED);
        EXPECT_EQ(m->switches, 0xFFFFFFFFu);
        ASSERT_EQ(m->geometry->geometry.geosets.size(), 1u);
        EXPECT_EQ(m->geometry->geometry.geosets[0].vertexCount, c.vertices);
        EXPECT_EQ(GrModelFromHandle(m->grModel)->layer, 1u);
        // The child stays at the surviving key.
        ASSERT_EQ(m->links.size(), 1u);
        ASSERT_EQ(m->links[0].children.size(), 1u);
        EXPECT_EQ(m->linkedChildren, 1);
        EXPECT_EQ(ModelInstanceOf(m->links[0].children[0])->flags & MDL_INST_LINKED, MDL_INST_LINKED);
        EXPECT_EQ(ModelInstanceCount(), 2u);
        m->switches = 0;
    }
    // The model draws and poses on the pruned skeleton.
    TArray<HGrModel> list;
    ModelUpdateAnimation(model, &list, 0.01f, 0);
    EXPECT_EQ(LoggedCount(u"not posed"), 0u);
    HandleClose(model);
}

}  // namespace

// A skeleton whose sequences do not allow combining (the file's word, and the
// file is often named by the server) refuses the rebuild with a log line and
// keeps the model as it was built, instead of stopping the program.
TEST_F(MdlCombineE2E, ASkeletonThatDoesNotAllowCombiningKeepsTheModel) {
    const float at[3] = {0, 0, 0};
    const HModel model = ModelCreateComposite(Encoded(kBase).c_str(), at, 0x20, nullptr);
    CModelInstance* const m = ModelInstanceOf(model);
    ASSERT_NE(m, nullptr);
    ModelSkeleton& skeleton = m->skeleton->skeleton;
    const uint32_t sequences = skeleton.sequenceCount, skeletonFlags = skeleton.flags;
    skeleton.sequenceCount = 1;
    skeleton.flags &= ~uint32_t(MDL_SKEL_FLAG_0x01);
    const uint32_t before = m->flags;
    const size_t geosets = m->geometry->geometry.geosets.size();
    const uint32_t ids[] = {kBody, kArmour};
    EXPECT_EQ(ModelRebuildCombined(model, 2, ids, nullptr), before);
    EXPECT_EQ(m->flags & MDL_INST_RENDERABLE, before & MDL_INST_RENDERABLE);
    EXPECT_EQ(m->geometry->geometry.geosets.size(), geosets);
    EXPECT_EQ(LoggedCount(u"does not allow combining"), 1u);
    // With its sequences allowed again the same model combines.
    skeleton.flags |= MDL_SKEL_FLAG_0x01;
    EXPECT_EQ(ModelRebuildCombined(model, 2, ids, nullptr) & MDL_INST_RENDERABLE, MDL_INST_RENDERABLE);
    skeleton.sequenceCount = sequences;
    skeleton.flags = skeletonFlags;
    HandleClose(model);
}
