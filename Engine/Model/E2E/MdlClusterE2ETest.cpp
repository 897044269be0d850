// Cluster models and the preload cache end to end: loose cluster model
// files and archived models written by impostor_fixtures.py, the model
// cache and the real graphics engine on the recording back end; the
// background reads are held back with the file layer's test hook.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Model/E2E/MdlE2EKit.h"
#include "Engine/Model/MdlCluster.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelPreload.h"
#include "TestSupport/KvTest.h"
#include "TestSupport/KvWait.h"

namespace {

using mdle2e::Encoded;
using mdle2e::LoggedCount;

constexpr uint32_t kFirst = 7700;
constexpr uint32_t kCount = 40;

class MdlClusterE2E : public mdle2e::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        mdle2e::LogLines().clear();
        LogAddSink(mdle2e::LogSink);
        EdSetCrashDialogHook(KvReportOnStderr);
    }
    void TearDown() override {
        FileTestSetUnavailablePolls(0);
        ModelPreloadFlush();
        EXPECT_EQ(ModelPreloadCount(), 0u);
        LogRemoveSink(mdle2e::LogSink);
        EXPECT_EQ(ModelInstanceCount(), 0u);
        Fixture::TearDown();
    }
    static uint32_t Preload(uint32_t id) { return ModelPreload(Encoded(id).c_str()); }
    // Polls until done() holds: the archive reads streams on its own threads.
    static bool PollUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kvtest::kWaitMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
    static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
};

TEST_F(MdlClusterE2E, NothingToPreloadAnswersOne) {
    EXPECT_EQ(ModelPreload(u"/no/such/folder/x.mdl"), 1u);
    EXPECT_EQ(Preload(9876), 1u);   // the archive lacks it
    const float origin[3] = {0, 0, 0};
    const HModel cached = ModelCreate(Encoded(7600).c_str(), origin);
    EXPECT_EQ(Preload(7600), 1u);
    EXPECT_EQ(ModelPreloadCount(), 0u);
    HandleClose(cached);
}

TEST_F(MdlClusterE2E, AHeldReadIsPolledUntilItCompletes) {
    FileTestSetUnavailablePolls(2);
    EXPECT_EQ(Preload(kFirst), 0u);
    bool ready = true;
    EXPECT_TRUE(ModelPreloadHas(kFirst, &ready));
    EXPECT_FALSE(ready);
    ModelPreloadService();
    EXPECT_TRUE(ModelPreloadHas(kFirst, &ready));
    EXPECT_FALSE(ready);
    EXPECT_TRUE(PollUntil([] { return Preload(kFirst) == 1; }));
    EXPECT_TRUE(ModelPreloadHas(kFirst, &ready));
    EXPECT_TRUE(ready);
    EXPECT_EQ(ModelInstanceCount(), 1u);
}

TEST_F(MdlClusterE2E, TheServiceKeepsThe32MostRecentCompleted) {
    // The first three reads are held: they stay pending and are never evicted.
    FileTestSetUnavailablePolls(1000000);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Preload(kFirst + i), 0u);
    FileTestSetUnavailablePolls(0);
    for (uint32_t i = 3; i < kCount; ++i)
        Preload(kFirst + i);
    // Requests in the same order complete them and keep their order.
    for (uint32_t i = 3; i < kCount; ++i)
        EXPECT_TRUE(PollUntil([i] { return Preload(kFirst + i) == 1; })) << i;
    // A repeat request moves 7703 to the newest end.
    EXPECT_EQ(Preload(kFirst + 3), 1u);
    EXPECT_EQ(ModelPreloadOrder().back(), kFirst + 3);
    EXPECT_EQ(ModelPreloadCount(), kCount);
    ModelPreloadService();
    EXPECT_EQ(ModelPreloadCount(), 32u);
    for (uint32_t i = 0; i < kCount; ++i) {
        // Gone: the 8 least recently requested completed ones (7704..7711).
        const bool gone = i >= 4 && i < 12;
        EXPECT_EQ(ModelPreloadHas(kFirst + i, nullptr), !gone) << i;
    }
    // The models' shutdown frees every entry, pending ones too.
    ModelShutdown();
    EXPECT_EQ(ModelPreloadCount(), 0u);
    EXPECT_EQ(ModelInstanceCount(), 0u);
}

TEST_F(MdlClusterE2E, ClusterModelsShareTexturesAndRejectTwoMaterials) {
    const std::string dir = Folder() + "/clusters/";
    const std::vector<std::u16string> paths = {Wide(dir + "a.mdl"), Wide(dir + "b.mdl"), Wide(dir + "c.mdl"),
                                               Wide(dir + "d.mdl")};
    const char16_t* names[4] = {paths[0].c_str(), paths[1].c_str(), paths[2].c_str(), paths[3].c_str()};
    HGrGeoset geosets[4] = {};
    uint32_t flags[4] = {9, 9, 9, 9};
    HGrTexture textures[4] = {};
    uint32_t index[4] = {};
    ModelClusterOutput out;
    out.geosets = geosets;
    out.flags = flags;
    out.textures = textures;
    out.textureIndex = index;
    ModelLoadClusters(4, names, &out);
    EXPECT_EQ(out.textureCount, 2u);
    EXPECT_NE(geosets[0], nullptr);
    EXPECT_NE(geosets[1], nullptr);
    EXPECT_EQ(geosets[2], nullptr);
    EXPECT_NE(geosets[3], nullptr);
    EXPECT_EQ(flags[2], 0u);
    EXPECT_EQ(index[0], 0u);
    EXPECT_EQ(index[1], 0u);
    EXPECT_EQ(index[3], 1u);
    EXPECT_NE(textures[0], nullptr);
    EXPECT_NE(textures[1], nullptr);
    EXPECT_EQ(textures[2], nullptr);
    EXPECT_EQ(textures[3], nullptr);
    EXPECT_EQ(LoggedCount(u"Model: GetClusterInfo failed on '" + paths[2] + u"' (undefined)"), 1u);
    EXPECT_EQ(LoggedCount(u"ClusterModel '" + paths[3] + u"' doesn't use GR_MATERIAL_DISABLE_CULLING"), 1u);
    EXPECT_EQ(LoggedCount(u"ClusterModel '" + paths[0] + u"'"), 0u);
    for (HGrGeoset g : geosets)
        HandleCloseSafe(g);
    for (HGrTexture t : textures)
        HandleCloseSafe(t);
}

}  // namespace
