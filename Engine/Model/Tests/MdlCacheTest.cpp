// The model cache over models written by Tools/MdlWrite.py
// (Tests/cache_fixtures.py) in an archive: sharing by kind and name, the
// linger list on the manual clock, the loading sequence's failures and
// retries, the names a model gives inside its file, and the derived
// impostor values.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "Base/rtl/Time.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/Tests/GrFake.h"
#include "Engine/Model/Tests/MdlBloatFake.h"
#include "Engine/Model/Tests/MdlTestKit.h"
#include "Host/HostClock.h"

namespace {

using mdltest::Encoded;
using mdltest::Held;
using mdltest::LogRecorder;
using mdltest::Loose;

// The manual clock for one test.
struct ManualClock {
    ManualClock() {
        mdltest::Folder();   // the archive
        HostClockUseManual(5000000);
    }
    ~ManualClock() {
        ModelCacheFlush();
        HostClockUseSystem();
    }
};

TEST(MdlCache, EntriesAreSharedByKindAndNameIgnoringCase) {
    LogRecorder log;
    {
        Held first(Loose("loose/dir/sub.mdl"));
        ASSERT_NE(first.s, nullptr);
        ASSERT_NE(first.g, nullptr);
        EXPECT_NE(static_cast<ModelCacheEntry*>(first.g), static_cast<ModelCacheEntry*>(first.s));
        EXPECT_EQ(first.s->skeleton.sequenceCount, 1u);
        // The file is gone: a second lookup (another letter case) must not
        // need it.
        const std::filesystem::path moved = mdltest::Folder() + "/sub.moved";
        std::filesystem::rename(mdltest::Folder() + "/loose/dir/sub.mdl", moved);
        std::u16string upper = Loose("loose/dir/SUB.MDL");
        Held second(upper);
        EXPECT_EQ(second.g, first.g);
        EXPECT_EQ(second.s, first.s);
        EXPECT_EQ(first.s->refs, 2);
        EXPECT_TRUE(ModelCacheProbe(0, upper.c_str()));
        std::filesystem::rename(moved, mdltest::Folder() + "/loose/dir/sub.mdl");
    }
    EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0];

    // A skeleton alone reads only its own chunks: the broken geometry of
    // 1040 is neither read nor cached.
    {
        Held skeleton(Encoded(1040), false, true);
        ASSERT_NE(skeleton.s, nullptr);
        EXPECT_EQ(skeleton.s->skeleton.sequenceCount, 1u);
        EXPECT_FALSE(ModelCacheProbe(1, Encoded(1040).c_str()));
        EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0];
        Held geometry(Encoded(1040), true, false);
        EXPECT_TRUE(log.Has("E Model: load failed on '0x000410' (6)"));
        EXPECT_TRUE(geometry.g->geometry.geosets.empty());
        EXPECT_EQ(geometry.g->geometry.flags & MDL_GEO_LOOSE_FILE, 0u);
    }
}

TEST(MdlCache, ReleasedEntriesLingerForASecond) {
    ManualClock clock;
    const std::u16string name = Encoded(1011);
    ModelCachedSkeleton* s = nullptr;
    ModelLoadFile(name.c_str(), nullptr, &s, nullptr);
    ASSERT_NE(s, nullptr);
    ModelCacheAddRef(s);
    ModelCacheRelease(s, 0);   // at T
    EXPECT_EQ(ModelCacheLingerCount(), 1u);
    mdltest::Remove(1011);      // a read now would fail
    HostClockAdvance(900);
    ModelCacheCleanup();
    ModelCachedSkeleton* again = nullptr;
    ModelLoadFile(name.c_str(), nullptr, &again, nullptr);
    EXPECT_EQ(again, s);
    ModelCacheAddRef(again);
    EXPECT_EQ(ModelCacheLingerCount(), 0u);
    HostClockAdvance(1000);
    ModelCacheRelease(again, 0);   // at T + 1900: lingers until T + 2900
    HostClockAdvance(1000);
    ModelCacheCleanup();
    EXPECT_TRUE(ModelCacheProbe(0, name.c_str()));   // exactly at the expiry: kept
    HostClockAdvance(1);
    ModelCacheCleanup();
    EXPECT_FALSE(ModelCacheProbe(0, name.c_str()));
    mdltest::Store(1011);

    // The clean-up runs with every 10 s of model time; a flush ends every
    // lingering entry and frees the shared textures.
    ModelCachedGeometry* g = nullptr;
    ModelCachedSkeleton* k = nullptr;
    ModelLoadFile(Encoded(1001).c_str(), &g, &k, nullptr);
    ModelCacheAddRef(g);
    ModelCacheAddRef(k);
    HGrTexture blits[MDL_BLIT_SLOTS] = {};
    MdlMaterialSet* set = nullptr;
    uint32_t flags = 0;
    MdlTexBuildSet(g, 0, blits, 0, &set, &flags);
    MdlTexReleaseSet(set);
    ModelCacheRelease(g, 0);
    ModelCacheRelease(k, 0);
    EXPECT_GT(g_fakeTextures, 0);
    EXPECT_EQ(ModelCacheLingerCount(), 2u);
    HostClockAdvance(2000);
    ModelCacheAdvance(MDL_CLEANUP_UNITS - 1);
    EXPECT_EQ(ModelCacheLingerCount(), 2u);
    ModelCacheFlush();
    EXPECT_EQ(ModelCacheLingerCount(), 0u);
    EXPECT_FALSE(ModelCacheProbe(1, Encoded(1001).c_str()));
    EXPECT_EQ(g_fakeTextures, 0);
    EXPECT_EQ(g_fakeMaterials, 0);
}

TEST(MdlCache, TheModelClockCleansUpEveryTenSeconds) {
    ManualClock clock;
    ModelCacheAdvance(MDL_CLEANUP_UNITS);   // a clean-up, and the count starts at 0
    LogRecorder log;
    ModelCachedSkeleton* s = nullptr;
    ModelLoadFile(Encoded(1011).c_str(), nullptr, &s, nullptr);
    ModelCacheAddRef(s);
    ModelCacheRelease(s, 0);
    EXPECT_EQ(ModelCacheLingerCount(), 1u);
    EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0];
    HostClockAdvance(1001);
    ModelCacheAdvance(MDL_CLEANUP_UNITS / 2);
    EXPECT_EQ(ModelCacheLingerCount(), 1u);
    ModelCacheAdvance(MDL_CLEANUP_UNITS / 2);
    EXPECT_EQ(ModelCacheLingerCount(), 0u);
}

// A missing unpacked stream is unpacked from stream 0 once.
TEST(MdlCache, AMissingUnpackedStreamIsUnpackedOnce) {
    LogRecorder log;
    const uint32_t id = 1050;
    mdltest::WriteStream(id, 0, {1, 2, 3});
    g_bloatOutput[id] = mdltest::StreamBytes(1011, 2);
    g_bloatCalls.clear();
    {
        Held held(Encoded(id), false, true);
        EXPECT_EQ(g_bloatCalls, std::vector<uint32_t>{id});
        EXPECT_EQ(held.s->skeleton.sequenceCount, 1u);
    }
    EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0];
    g_bloatOutput.erase(id);
    mdltest::Remove(id);
}

// An unreadable skeleton is unpacked again and read a second time.
TEST(MdlCache, AnUnreadableSkeletonIsRebloatedAndReadAgain) {
    LogRecorder log;
    mdltest::WriteStream(1030, 0, {1, 2, 3});
    g_bloatOutput[1030] = mdltest::StreamBytes(1031, 2);
    g_bloatCalls.clear();
    {
        Held held(Encoded(1030), false, true);
        EXPECT_EQ(g_bloatCalls, std::vector<uint32_t>{1030});
        EXPECT_TRUE(log.Has("W Model: rebloating '0x000406'"));
        EXPECT_TRUE(log.Has("E Model: load failed on '0x000406' (6)"));
        EXPECT_FLOAT_EQ(held.s->skeleton.cylinders[0].top, 50.0f);   // 1031's skeleton
    }
    g_bloatOutput.erase(1030);
    mdltest::Remove(1030);
    mdltest::Store(1030);
}

TEST(MdlCache, FailuresLogTheirLineAndLeaveTheEntryEmpty) {
    struct Case {
        const char* what;
        std::u16string name;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"unknown id", Encoded(1999), {"E Model: file '0x0007cf' could not be opened (2)"}},
        {"missing path", Loose("loose/none.mdl"),
         {"E Model: file '" + mdltest::Folder() + "/loose/none.mdl' could not be opened (2)"}},
        {"chunk file of kind 4", Encoded(1020), {"E Model: invalid model file '0x0003fc'"}},
        // A failed skeleton is unpacked again (there is no packed stream
        // here) and read once more.
        {"sub-model without sequences", Encoded(1010),
         {"E Model: load failed on '0x0003f2' (2)", "W Model: rebloating '0x0003f2'",
          "E Model: load failed on '0x0003f2' (2)"}},
        {"path inside an archive model", Encoded(1013),
         {"E Model: sub-model name in '0x0003f5' is not an archive name; refused",
          "E Model: load failed on '0x0003f5' (2)", "W Model: rebloating '0x0003f5'",
          "E Model: sub-model name in '0x0003f5' is not an archive name; refused",
          "E Model: load failed on '0x0003f5' (2)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogRecorder log;
        g_bloatCalls.clear();
        Held held(c.name, false, true);
        ASSERT_NE(held.s, nullptr);
        EXPECT_EQ(held.s->skeleton.sequenceCount, 0u);
        EXPECT_EQ(log.Lines(), c.lines);
    }
    // The sub-model taken before the failing one was released again.
    ModelCachedSkeleton* sub = nullptr;
    ModelLoadFile(Encoded(1011).c_str(), nullptr, &sub, nullptr);
    EXPECT_EQ(sub->refs, 0);
    EXPECT_EQ(g_bloatCalls, std::vector<uint32_t>{});
    ModelCacheFlush();
}

TEST(MdlCache, AModelThatCouldNotBeOpenedIsTriedAgain) {
    const uint32_t id = 1060;
    {
        LogRecorder log;
        Held missing(Encoded(id), false, true);
        EXPECT_EQ(missing.s->skeleton.sequenceCount, 0u);
        EXPECT_FALSE(ModelCacheProbe(0, Encoded(id).c_str()));
        // Its download arrives while the empty entry is still held.
        mdltest::WriteStream(id, 2, mdltest::StreamBytes(1011, 2));
        Held arrived(Encoded(id), false, true);
        EXPECT_NE(arrived.s, missing.s);
        EXPECT_EQ(arrived.s->skeleton.sequenceCount, 1u);
        EXPECT_EQ(log.Lines().size(), 1u);
    }
    mdltest::Remove(id);
    ModelCacheFlush();
}

TEST(MdlCache, NamesInsideALooseModelAreRelativeToItsFolder) {
    LogRecorder log;
    {
        Held model(Loose("loose/dir/model.mdl"));
        ASSERT_EQ(model.s->subModels.size(), 1u);
        ASSERT_NE(model.s->subModels[0], nullptr);
        EXPECT_EQ(model.s->subModels[0]->name, Loose("loose/dir/sub.mdl"));
        EXPECT_EQ(model.s->subModels[0]->refs, 1);
        EXPECT_NE(model.g->geometry.flags & MDL_GEO_LOOSE_FILE, 0u);
        // Its texture names: a relative one is joined and lower-cased, one
        // with ".." refused.
        char16_t path[MDL_PATH_CHARS];
        ASSERT_TRUE(MdlTexPath(model.g, model.g->geometry.textureNames.strings[0], path));
        std::u16string lower = Loose("loose/dir/skin.dds");
        for (char16_t& c : lower)
            c = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
        EXPECT_EQ(std::u16string(path), lower);
        EXPECT_FALSE(MdlTexPath(model.g, model.g->geometry.textureNames.strings[1], path));
        Held up(Loose("loose/dir/up.mdl"), false, true);
        EXPECT_EQ(up.s->skeleton.sequenceCount, 0u);
    }
    const std::string folder = mdltest::Folder() + "/loose/dir/";
    EXPECT_TRUE(log.Has("E Model: texture name '../up.dds' in '" + folder + "model.mdl' is not a relative path; refused"));
    EXPECT_TRUE(log.Has("E Model: sub-model name '../model.mdl' in '" + folder + "up.mdl' is not a relative path; refused"));
    ModelCacheFlush();
}

TEST(MdlCache, DerivedImpostorValues) {
    struct Case {
        uint32_t id;
        float distance;
        bool impostor;
    };
    // Distance: 0 becomes max(2 radius, top) x 5.2083335 x 1.3032253 within
    // [3000, 16000]; the impostor is refused for small models (level-2
    // indices below 300 and one part) and flat ones (|top - bottom| < 2).
    const Case cases[] = {
        {1001, 3000.0f, true},     // 72 x 6.7876... = 488.7, raised
        {1002, 3000.0f, false},    // top 1, bottom 0
        {1003, 500.0f, false},     // one geoset of 299: small; its own distance kept
        {1004, 16000.0f, true},    // one geoset of 300; 4000 x 6.79 lowered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Held held(Encoded(c.id));
        EXPECT_FLOAT_EQ(held.s->skeleton.impostorDistance, c.distance);
        EXPECT_EQ((held.s->skeleton.flags & MDL_SKEL_IMPOSTOR) != 0, c.impostor);
    }
    // The unrounded product below the floor, in the Part's float arithmetic.
    EXPECT_NEAR(72.0f * 5.2083335f * 1.3032253f, 488.7, 0.05);
}

TEST(MdlCache, TheCollisionStreamIsUnpackedWhenMissing) {
    LogRecorder log;
    g_bloatCalls.clear();
    uint32_t error = 0;
    EXPECT_EQ(ModelOpenCollisionStream(Encoded(1011).c_str(), &error), nullptr);
    EXPECT_EQ(g_bloatCalls, std::vector<uint32_t>{});   // no stream 0 to unpack
    EXPECT_EQ(log.Lines(), std::vector<std::string>{
                               "E Model: collision data for model file '0x0003f3' could not be opened (2)"});
    mdltest::WriteStream(1011, 11, {7});
    const HFile file = ModelOpenCollisionStream(Encoded(1011).c_str(), &error);
    ASSERT_NE(file, nullptr);
    HandleClose(file);
    mdltest::Remove(1011);
    mdltest::Store(1011);
}

}  // namespace
