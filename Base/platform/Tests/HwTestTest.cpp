// Hardware self-test: the constant table is what the generator computes in
// Python's IEEE arithmetic (the build writes it with HwTestGen.py), the C++
// workload reproduces it over a whole cycle
// of 1024 passes on every lane, and a corrupted table cell ends the process
// with the failure message.
#include "Base/platform/HwTest.h"

#include "Host/HostShell.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

namespace {

// Runs units until the table is due for initialisation (the start of a cycle).
void ToCycleStart() {
    uint32_t lane = 0;
    uint32_t pass = 0;
    HwTestGetPosition(&lane, &pass);
    if (pass < HW_TEST_PASSES) {
        ASSERT_EQ(HwTestRunUnits((HW_TEST_PASSES - pass) * HW_TEST_LANES - lane), 1);
    }
    HwTestGetPosition(&lane, &pass);
    ASSERT_GE(pass, HW_TEST_PASSES);
    ASSERT_EQ(lane, 0u);
}

TEST(HwTest, WholeCycleOfEveryLaneMatchesTheTable) {
    ToCycleStart();
    uint32_t lane = 0;
    uint32_t pass = 0;
    // The first 8 units only initialise, one lane each.
    for (uint32_t unit = 0; unit < HW_TEST_LANES; ++unit) {
        ASSERT_EQ(HwTestRunUnits(1), 1);
        HwTestGetPosition(&lane, &pass);
        EXPECT_EQ(lane, (unit + 1) % HW_TEST_LANES);
        EXPECT_EQ(pass >= HW_TEST_PASSES, unit + 1 < HW_TEST_LANES);
    }
    EXPECT_EQ(pass, 0u);
    // All 1024 passes of all 8 lanes agree with the table; then the next
    // cycle starts with a fresh table and agrees again.
    ASSERT_EQ(HwTestRunUnits(HW_TEST_PASSES * HW_TEST_LANES), 1);
    HwTestGetPosition(&lane, &pass);
    EXPECT_EQ(lane, 0u);
    EXPECT_EQ(pass, HW_TEST_PASSES);
    ASSERT_EQ(HwTestRunUnits(HW_TEST_LANES + 3 * HW_TEST_LANES), 1);
    HwTestGetPosition(&lane, &pass);
    EXPECT_EQ(pass, 3u);
    EXPECT_EQ(HwTestRun(5), 1);
}

// The child of the death test: corrupts one cell of lane 3 before its
// first unit of pass 0; exits with a code of its own when a step goes wrong.
void CorruptAndFail() {
    HostShellRecord(true);
    HwTestSetAppInfo("Kavrenth", 7);
    ToCycleStart();
    // Initialise, then pass 0 of lanes 0-2.
    if (HwTestRunUnits(HW_TEST_LANES + 3) != 1)
        std::exit(2);
    // The first step of a lane in pass 0 reads the cell at the addend's low 16 bits.
    HwTestPoke(3, HW_TEST_ADDEND & 0xFFFF, 12345.0);
    if (HwTestRunUnits(1) != 0)
        std::exit(3);
    uint32_t lane = 0;
    uint32_t pass = 0;
    HwTestGetPosition(&lane, &pass);
    if (lane != 3 || pass != 0)
        std::exit(4);
    // From now on nothing runs.
    uint32_t units = 0;
    uint32_t ms = 0;
    HwTestGetCalibration(&units, &ms);
    if (HwTestRun(5) != 0 || HwTestRunUnits(10) != 0)
        std::exit(5);
    uint32_t unitsAfter = 0;
    HwTestGetCalibration(&unitsAfter, &ms);
    if (unitsAfter != units || HwTestGetAppValue() != 7)
        std::exit(6);
    HwTestFail();
}

void FailWithoutName() {
    HostShellRecord(true);
    HwTestSetAppInfo(nullptr, 0);
    HwTestFail();
}

TEST(HwTest, CorruptedCellFailsTheNextUnitAndEndsTheProcess) {
    // A fresh process: no state or threads inherited from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CorruptAndFail(), ::testing::ExitedWithCode(1),
                "Kavrenth detected a possible hardware malfunction\\. This may be due to a faulty or overheating "
                "processor or memory chip\\. The application will now terminate\\.");
    EXPECT_EXIT(FailWithoutName(), ::testing::ExitedWithCode(1), "\\[MessageBox\\] :  detected a possible hardware malfunction");
}

TEST(HwTest, CalibrationStartsWithOneUnit) {
    uint32_t before = 0, ms = 0, after = 0;
    HwTestGetCalibration(&before, &ms);
    ASSERT_EQ(HwTestRun(5), 1);
    HwTestGetCalibration(&after, &ms);
    if (before == 0)
        EXPECT_EQ(after, 1u);
    else
        EXPECT_GT(after, before);
}

}  // namespace
