// The spare-list registry: its use count from many threads, the last
// release, and the assertion of an unmatched release.
#include "Services/SpareList/SpareList.h"

#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(SpareList, UseCountAcrossThreads)
{
    EXPECT_EQ(SpareListAddRef(), 1u);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 1000; ++i) {
                SpareListAddRef();
                SpareListRelease();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(SpareListAddRef(), 2u);
    EXPECT_EQ(SpareListRelease(), 1u);
    // The last release empties the registry; it can be used again.
    EXPECT_EQ(SpareListRelease(), 0u);
    EXPECT_EQ(SpareListAddRef(), 1u);
    EXPECT_EQ(SpareListRelease(), 0u);
}

TEST(SpareListDeathTest, ReleaseWithoutUseAsserts)
{
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(SpareListRelease(), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): count >= 0\r\n"), std::string::npos);
}

} // namespace
