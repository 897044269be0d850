// Model material sets end to end on the real graphics engine: a model file
// with two DXT1 textures and the release effect set, all read out of one
// archive written by the project's writers (set_fixtures.py). The model is
// loaded through the model cache by its encoded name, its material sets are
// built for key words 0, 1 (translucent) and an effect key, and a graphics
// model of the set's materials is drawn on the recording back end: the draw
// batches, decoded by ddi.py, must name the expected textures (through the
// collage service entry), the program-form definitions of the translucent
// set and the effect's added stage.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Engine/Model/E2E/MdlE2EKit.h"

namespace {

using mdle2e::Encoded;
using mdle2e::Rec;

constexpr uint32_t kModel = 7100;
constexpr uint32_t kEffectKey = 9;

class MdlSetE2E : public mdle2e::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        const float triangle[] = {-1, 0, -1, 1, 0, -1, 0, 0, 1};
        const uint16_t indices[] = {0, 1, 2};
        geoset_ = GrGeosetCreate(3, GR_FVF_POSITION, triangle, 3, indices, 0);
    }
    void TearDown() override {
        HandleCloseSafe(geoset_);
        Fixture::TearDown();
    }

    // Draws one part per material of the set; per draw the collage's
    // textures (as archive ids) and the definition's flags.
    std::multiset<std::pair<std::vector<uint32_t>, uint32_t>> DrawSet(const MdlMaterialSet* set,
                                                                      const std::map<uint32_t, uint32_t>& names) {
        std::vector<HGrGeoset> geosets(set->materials.size(), geoset_);
        const HGrModel model = GrModelCreate(uint32_t(geosets.size()), geosets.data(), set->materials.data(),
                                             nullptr, nullptr);
        const std::vector<Rec> records = Render({model});
        HandleClose(model);
        std::multiset<std::pair<std::vector<uint32_t>, uint32_t>> draws;
        std::vector<uint32_t> textures;
        uint32_t definitionFlags = 0;
        for (const Rec& r : records) {
            if (r.name == "SET_TEXTURES" && services_)
                textures = CollageTextures(r.U("collage"), names);
            else if (r.name == "SET_MATERIAL")
                definitionFlags = r.X("flags");
            else if (r.name == "DRAW_GEOSET")
                draws.insert({textures, definitionFlags});
        }
        return draws;
    }

    HGrGeoset geoset_ = nullptr;
};

TEST_F(MdlSetE2E, SetsOfAnArchiveModelDrawTheirTexturesAndEffectStages) {
    ModelCachedGeometry* g = nullptr;
    ModelCachedSkeleton* s = nullptr;
    ModelLoadFile(Encoded(kModel).c_str(), &g, &s, nullptr);
    ASSERT_NE(g, nullptr);
    ModelCacheAddRef(g);
    ASSERT_EQ(g->geometry.materialCount1, 2u);
    const MdlEffectSet* effects = ModelEffectsGetSet(false);
    ASSERT_EQ(effects->keys, std::vector<uint32_t>{kEffectKey});
    ASSERT_EQ(effects->textures.size(), 1u);

    // Materials that wait for their textures are not drawn while the files
    // load; the sets are built with texture loads deferred.
    ModelDeferTextureLoads(1);
    HGrTexture blits[MDL_BLIT_SLOTS] = {};
    MdlTexLoadTextures(g, blits, 0);
    ASSERT_EQ(g->tex.textures.size(), 2u);
    const std::map<uint32_t, uint32_t> names = {{GrTextureGetId(g->tex.textures[0]), 7001},
                                                {GrTextureGetId(g->tex.textures[1]), 7002},
                                                {GrTextureGetId(effects->textures[0]), 7003}};
    ASSERT_EQ(names.size(), 3u);

    constexpr uint32_t kPrograms = 0x10000000;
    struct Case {
        int32_t key;
        std::multiset<std::vector<uint32_t>> textures;
        bool programs;
    };
    const Case cases[] = {
        {0, {{7001, 7002}, {7002}}, false},
        {MDL_KEY_TRANSLUCENT, {{7001, 7002}, {7002}}, true},
        {int32_t(kEffectKey), {{7001, 7002, 7003}, {7002, 7003}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        MdlMaterialSet* set = nullptr;
        uint32_t flags = 0;
        MdlTexBuildSet(g, c.key, blits, 0, &set, &flags);
        ASSERT_NE(set, nullptr);
        std::multiset<std::vector<uint32_t>> textures;
        for (const auto& [drawn, definitionFlags] : DrawSet(set, names)) {
            textures.insert(drawn);
            EXPECT_EQ((definitionFlags & kPrograms) != 0, c.programs) << std::hex << definitionFlags;
        }
        EXPECT_EQ(textures, c.textures);
        MdlTexReleaseSet(set);
    }
    ModelDeferTextureLoads(0);
    ModelCacheRelease(g, 1);
}

}  // namespace
