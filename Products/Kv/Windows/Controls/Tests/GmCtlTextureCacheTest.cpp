// The icon texture cache over the graphics engine's recording fake: the
// recency order, trimming, the bucket growth of its hash, the convert format
// and the misuse that ends the process.
#include <gtest/gtest.h>

#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/Windows/Controls/GmCtlSkImage.h"
#include "Products/Kv/Windows/Controls/GmCtlTextureCache.h"

namespace {

class GmCtlTextureCacheTest : public ::testing::Test {
protected:
    void SetUp() override { GrFakeReset(); }
    void TearDown() override { GrFakeReset(); }
};

// File ids from least to most recently used.
std::vector<uint32_t> Order(const CTextureCache& cache)
{
    std::vector<uint32_t> ids;
    for (void* e = HashFirst(&cache.Entries()); e != nullptr; e = HashNext(&cache.Entries(), e))
        ids.push_back(static_cast<CTextureCacheEntry*>(e)->fileId);
    return ids;
}

std::vector<uint32_t> Range(uint32_t first, uint32_t end)
{
    std::vector<uint32_t> ids;
    for (uint32_t id = first; id < end; ++id) ids.push_back(id);
    return ids;
}

TEST_F(GmCtlTextureCacheTest, TrimFreesUnlockedFromTheLeastRecentlyUsedEnd)
{
    struct Case {
        uint32_t entries, lockedHead, limit;
        std::vector<uint32_t> left;   // ids 1.. in recency order after the trim
    };
    std::vector<uint32_t> lockedThenRest = Range(1, 61);
    for (uint32_t id = 111; id <= 150; ++id) lockedThenRest.push_back(id);
    std::vector<uint32_t> allLocked = Range(1, 9);
    const Case cases[] = {
        {150, 60, 100, lockedThenRest},   // the 50 unlocked after the locked 60 go
        {10, 8, 5, allLocked},            // too few unlocked: all of them go
        {20, 0, 20, Range(1, 21)},        // a limit at the count does nothing
        {20, 0, 50, Range(1, 21)},
    };
    for (const Case& c : cases) {
        GrFakeReset();
        {
            CTextureCache cache;
            for (uint32_t id = 1; id <= c.entries; ++id) {
                if (id <= c.lockedHead)
                    cache.Acquire(id, nullptr);
                else
                    cache.Preload(id);
            }
            cache.Trim(c.limit);
            EXPECT_EQ(Order(cache), c.left) << c.entries << " entries, trim " << c.limit;
            EXPECT_EQ(cache.Count(), uint32_t(c.left.size()));
            EXPECT_EQ(GrFakeLiveCount('t'), c.left.size());
            for (uint32_t id = 1; id <= c.lockedHead; ++id) cache.Release(id);
        }
        EXPECT_EQ(GrFakeLiveCount('t'), 0u);
    }
}

TEST_F(GmCtlTextureCacheTest, RecencyMovesOnlyWithATextureHandedOut)
{
    CTextureCache cache;
    for (uint32_t id = 1; id <= 4; ++id) cache.Preload(id);
    cache.Acquire(1, nullptr);                 // locks, keeps its place
    EXPECT_EQ(Order(cache), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(cache.Preload(2), 1u);           // cached: unchanged, not locked
    EXPECT_EQ(cache.LockCount(2), 0u);
    EXPECT_EQ(Order(cache), (std::vector<uint32_t>{1, 2, 3, 4}));
    HGrTexture texture = nullptr;
    cache.GetTexture(1, &texture);             // hands out, moves to the end
    EXPECT_EQ(Order(cache), (std::vector<uint32_t>{2, 3, 4, 1}));
    HandleClose(texture);
    cache.Acquire(3, &texture);
    EXPECT_EQ(Order(cache), (std::vector<uint32_t>{2, 4, 1, 3}));
    HandleClose(texture);
    cache.Release(1);
    cache.Release(3);
    EXPECT_EQ(GrFakeCallsOf("GrTextureLoad").size(), 4u);
}

TEST_F(GmCtlTextureCacheTest, AReleasedIconStaysCachedAndSharesOneTexture)
{
    CTextureCache cache;
    HGrTexture a = nullptr, b = nullptr;
    cache.Acquire(265559, &a);
    cache.Release(265559);
    cache.Acquire(265559, &b);
    const auto loads = GrFakeCallsOf("GrTextureLoad");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].ids[1], 0x30u);
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(265559, name);
    EXPECT_EQ(GrFakeTextureRec(GrFakeIdOf(a)).name, std::u16string(name));
    EXPECT_EQ(GrFakeIdOf(a), GrFakeIdOf(b));   // duplicates of the entry's handle
    HandleClose(a);
    HandleClose(b);
    cache.Release(265559);
}

TEST_F(GmCtlTextureCacheTest, BucketsDoubleUpTo1024ThenChainsGrow)
{
    // Ids whose hashes share the low 10 bits fall into one bucket at every
    // bucket count: the 5th doubles 8 to 16, each further one doubles again
    // until 1024, after which the chain grows.
    std::vector<uint32_t> ids;
    const uint32_t low = HashKey32(1) & 1023;
    for (uint32_t id = 1; ids.size() < 12; ++id)
        if ((HashKey32(id) & 1023) == low) ids.push_back(id);
    CTextureCache cache;
    std::vector<uint32_t> buckets;
    for (uint32_t id : ids) {
        cache.Preload(id);
        buckets.push_back(HashBucketCount(&cache.Entries()));
    }
    EXPECT_EQ(buckets, (std::vector<uint32_t>{8, 8, 8, 8, 16, 32, 64, 128, 256, 512, 1024, 1024}));
    EXPECT_EQ(HashBucketLength(&cache.Entries(), HashKey32(ids[0])), 12u);
}

TEST_F(GmCtlTextureCacheTest, AConvertFormatAppliesToLaterLoadsOnly)
{
    CTextureCache cache;
    cache.Preload(10);
    const CTextureCacheFormat dxt1 = {15, 64, 64};
    cache.SetConvertFormat(&dxt1);
    cache.Preload(11);
    cache.SetConvertFormat(nullptr);
    cache.Preload(12);
    std::vector<std::string> fns;
    for (const GrFakeCall& call : GrFakeCalls()) fns.push_back(call.fn);
    EXPECT_EQ(fns, (std::vector<std::string>{"GrTextureLoad", "GrTextureLoad", "GrTextureCreate", "GrTextureCopy",
                                             "GrTextureLoad"}));
    const GrFakeCall create = GrFakeCallsOf("GrTextureCreate").at(0);
    EXPECT_EQ(create.ids, (std::vector<uint64_t>{3, 15, 64, 64, 0x30}));
    const GrFakeCall copy = GrFakeCallsOf("GrTextureCopy").at(0);
    EXPECT_EQ(copy.ids, (std::vector<uint64_t>{3, 0, 0, 2, 0}));   // loaded texture 2 into 3 at (0, 0)
    EXPECT_FALSE(GrFakeTextureRec(2).alive);                          // only the copy is kept
    EXPECT_EQ(GrFakeLiveCount('t'), 3u);
}

TEST_F(GmCtlTextureCacheTest, SharedCacheLivesFromFirstToLastReference)
{
    CTextureCache* const a = GmCtlSkCacheAcquire();
    CTextureCache* const b = GmCtlSkCacheAcquire();
    EXPECT_EQ(a, b);
    a->Preload(5);
    GmCtlSkCacheRelease();
    EXPECT_EQ(GrFakeLiveCount('t'), 1u);
    GmCtlSkCacheRelease();
    EXPECT_EQ(GrFakeLiveCount('t'), 0u);
    EXPECT_EQ(GmCtlSkCacheAcquire()->Count(), 0u);   // a fresh cache
    GmCtlSkCacheRelease();
}

using GmCtlTextureCacheDeathTest = GmCtlTextureCacheTest;

TEST_F(GmCtlTextureCacheDeathTest, MisuseEndsTheProcess)
{
    // EdAssert writes the crash report and exits with code 1.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CTextureCache cache;
            cache.Preload(1);
            HGrTexture t = nullptr;
            cache.GetTexture(1, &t);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            CTextureCache cache;
            HGrTexture t = nullptr;
            cache.GetTexture(1, &t);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            CTextureCache cache;
            cache.Acquire(1, nullptr);
            cache.Release(1);
            cache.Release(1);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            CTextureCache cache;
            cache.Acquire(1, nullptr);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GmCtlSkCacheRelease(), testing::ExitedWithCode(1), "");
}

} // namespace
