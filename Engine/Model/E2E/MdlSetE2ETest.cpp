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

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrView.h"
#include "Engine/Gr/Tests/DdiRecorder.h"
#include "Engine/Gr/grint.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlEffect.h"
#include "Engine/Model/MdlTex.h"

namespace {

constexpr uint32_t kModel = 7100;
constexpr uint32_t kEffectKey = 9;

std::u16string Encoded(uint32_t id) {
    std::u16string name;
    name.push_back(char16_t((id - 1) % 65280 + 256));
    name.push_back(char16_t((id - 1) / 65280 + 256));
    return name;
}

// One draw of a batch: the collage's textures (as archive ids) and the
// definition's flags.
struct Draw {
    std::vector<uint32_t> textures;
    uint32_t definitionFlags;
    bool operator<(const Draw& o) const {
        return std::tie(textures, definitionFlags) < std::tie(o.textures, o.definitionFlags);
    }
};

class MdlSetE2E : public testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/kv-mdl-sets-XXXXXX";
        const char* const dir = mkdtemp(pattern);
        ASSERT_NE(dir, nullptr);
        s_folder = dir;
        const std::string command = std::string("python3 ") + KV_SOURCE_DIR + "/Engine/Model/E2E/set_fixtures.py " +
                                    s_folder + " " + KV_KVIMG + " " + KV_KVARC;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + s_folder).c_str()); }

    void SetUp() override {
        ddirec::Reset();
        uint32_t error = 0;
        const std::string path = s_folder + "/Kv.dat";
        archive_ = ArchiveOpen(std::u16string(path.begin(), path.end()).c_str(), FILE_OPEN_READ, &error, nullptr);
        ASSERT_NE(archive_, nullptr) << error;
        ArchiveSetDefault(archive_);
        device_ = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
        ASSERT_NE(device_, nullptr);
        for (uint32_t stack = 0; stack < GR_STACKS; ++stack)
            GrTransIdentity(stack);
        GrTransLookAt(GR_STACK_VIEW, {0, -20, 0}, {0, 0, 0}, {0, 0, 1});
        const GrRectF rect = {-100, -100, 100, 100};
        GrTransFrustum(GR_STACK_PROJECTION, &rect, 100);
        const float triangle[] = {-1, 0, -1, 1, 0, -1, 0, 0, 1};
        const uint16_t indices[] = {0, 1, 2};
        geoset_ = GrGeosetCreate(3, GR_FVF_POSITION, triangle, 3, indices, 0);
        ModelEffectsLoad(MDL_EFFECTS_FILE_ID, nullptr);
    }
    void TearDown() override {
        HandleCloseSafe(geoset_);
        MdlTexFreeIdleSets();
        ModelEffectsLoad(0, nullptr);
        ModelCacheFlush();
        GrDeviceFlush(device_);
        HandleCloseSafe(device_);
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive_);
        ddirec::Reset();
    }

    // Draws one part per material of the set and returns the draws.
    std::multiset<Draw> DrawSet(const MdlMaterialSet* set, const std::map<uint32_t, uint32_t>& names) {
        std::vector<HGrGeoset> geosets(set->materials.size(), geoset_);
        const HGrModel model = GrModelCreate(uint32_t(geosets.size()), geosets.data(), set->materials.data(),
                                             nullptr, nullptr);
        GrModelsAttachView(1, &model);
        ddirec::Reset();
        GrDeviceRender(device_, 1, &model, 0);
        GrDeviceFlush(device_);
        HandleClose(model);
        const GrDdiServiceTable* services = nullptr;
        for (const ddirec::Call& call : ddirec::Calls())
            services = services ? services : ddirec::Services(call.backEnd, call.slot);
        EXPECT_NE(services, nullptr);
        std::multiset<Draw> draws;
        Draw draw{};
        for (const std::string& line : ddirec::Decode()) {
            EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
            std::istringstream words(line);
            std::string name;
            words >> name;
            std::map<std::string, std::string> f;
            for (std::string w; words >> w;)
                if (w.find('=') != std::string::npos)
                    f[w.substr(0, w.find('='))] = w.substr(w.find('=') + 1);
            if (name == "SET_TEXTURES" && services) {
                uint32_t count = 0;
                const uint32_t* ids = nullptr;
                services->collageGetTextureIds(uint32_t(std::stoul(f.at("collage"), nullptr, 0)), &count, &ids);
                draw.textures.clear();
                for (uint32_t i = 0; i < count; ++i)
                    draw.textures.push_back(names.count(ids[i]) ? names.at(ids[i]) : 0);
            } else if (name == "SET_MATERIAL") {
                draw.definitionFlags = uint32_t(std::stoul(f.at("flags"), nullptr, 16));
            } else if (name == "DRAW_GEOSET") {
                draws.insert(draw);
            }
        }
        return draws;
    }

    static std::string s_folder;
    HArchive archive_ = nullptr;
    HGrDevice device_ = nullptr;
    HGrGeoset geoset_ = nullptr;
};

std::string MdlSetE2E::s_folder;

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
        for (const Draw& d : DrawSet(set, names)) {
            textures.insert(d.textures);
            EXPECT_EQ((d.definitionFlags & kPrograms) != 0, c.programs) << std::hex << d.definitionFlags;
        }
        EXPECT_EQ(textures, c.textures);
        MdlTexReleaseSet(set);
    }
    ModelDeferTextureLoads(0);
    ModelCacheRelease(g, 1);
}

}  // namespace
