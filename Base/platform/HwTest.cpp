// Hardware self-test: a deterministic floating-point and memory workload
// whose checksums are compared with the constant table of right results
// (HwTestTable.cpp, made by HwTestGen.py from the same algorithm).
#include "Base/platform/HwTest.h"

#include "Base/platform/ExeTime.h"
#include "Base/platform/OsUrl.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Host/HostDialog.h"
#include "Host/HostMemory.h"
#include "Host/HostProcess.h"

#include <cstdlib>
#include <cstring>

// Runs a fixed arithmetic workload in small units and checks each result against a table of
// expected checksums, so that a wrong sum exposes a processor or memory error. HwTestRun turns a
// time budget into a unit count, RunTimed executes and times the units, and RunUnit either fills a
// lane or advances one lane and compares its sum. Position, sums and the failure flag carry over
// between calls. A mismatch sets the flag for good, and reporting it through HwTestFail is left to
// the caller.
extern const uint32_t g_hwTestExpected[HW_TEST_PASSES];

namespace {

// Web link opened before the failure message (the support page).
constexpr uint32_t kFailureLinkId = 7;
constexpr uint32_t kMessageSize = 512;
constexpr uint32_t kReinitialise = 0xFFFFFFFFu;
constexpr double kLimit = 4294967295.0;
constexpr double kScale = 1.0 / 65536.0;   // 2^-16, exact

double* g_table = nullptr;
uint32_t g_sums[HW_TEST_LANES];
uint32_t g_lane = 0;
// Any value from HW_TEST_PASSES up makes RunUnit fill lanes instead of testing them, so starting
// here forces a full fill first.
uint32_t g_pass = kReinitialise;
uint32_t g_failed = 0;
uint32_t g_calUnits = 0;
uint32_t g_calMs = 0;
ExeHiResClock g_clock;
char g_appName[HW_TEST_NAME_SIZE] = "The application";
uint32_t g_appValue = 0;

void FreeTable() {
    if (g_table != nullptr)
        HostVirtualFree(g_table, 0, HOST_MEM_RELEASE);
    g_table = nullptr;
}

void AllocateTable() {
    if (g_table != nullptr)
        return;
    g_table = static_cast<double*>(HostVirtualAlloc(nullptr, size_t(HW_TEST_LANES) * HW_TEST_LANE_SIZE * sizeof(double),
                                                    HOST_MEM_RESERVE | HOST_MEM_COMMIT, HOST_PAGE_READWRITE));
    ED_ASSERT_MSG(g_table != nullptr, "Unable to allocate hardware test table");
    g_lane = 0;
    g_pass = kReinitialise;
    ExeHiResInit(&g_clock);
    std::atexit(FreeTable);
}

// The upper 32 bits of a double.
uint32_t Hi(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return uint32_t(bits >> 32);
}

void InitialiseLane(double* t) {
    for (int32_t n = int32_t(HW_TEST_LANE_SIZE) - 1; n >= 0; --n)
        t[n] = double(n) + 1.0;
    // Testing starts only once the last lane is filled: pass 0 and zero sums give all eight lanes
    // the same start, so one expected value per pass serves them all.
    if (++g_lane == HW_TEST_LANES) {
        g_lane = 0;
        g_pass = 0;
        std::memset(g_sums, 0, sizeof g_sums);
    }
}

// 1024 steps over one lane, each in exactly this order of operations.
uint32_t RunLane(double* t, uint32_t h) {
    constexpr uint32_t mask = HW_TEST_LANE_SIZE - 1;
    for (uint32_t step = 0; step < HW_TEST_STEPS; ++step) {
        h += HW_TEST_ADDEND;
        const uint32_t i1 = h & mask;
        // In a first step from h = 0, h becomes 0x9E3779B9, i1 is 0x79B9 = 31161 and t[i1] is
        // 31162.0, whose upper half multiplies h.
        h *= Hi(t[i1]);
        const uint32_t i2 = h & mask;
        h ^= Hi(t[i2]);
        const uint32_t i3 = h & mask;
        // Read before the writes below: i3 may equal i1 or i2, and a later read would then change
        // the checksum.
        const uint32_t k = Hi(t[i3]);
        t[i1] = t[i2] + t[i1];
        t[i2] = t[i3] + t[i2];
        h -= k;
        const uint32_t i4 = h & mask;
        t[i3] = t[i3] + t[i3];
        const double x = t[i4] + t[i1];
        t[i4] = (t[i2] * t[i1]) / (t[i3] + t[i2] + x + t[i1]);
        // Keeps stored values from growing without bound; scaling by a power of two changes only
        // the exponent, so 2^33 becomes exactly 2^17.
        while (t[i4] > kLimit)
            t[i4] = t[i4] * kScale;
    }
    return h;
}

void RunUnit() {
    double* t = g_table + size_t(g_lane) * HW_TEST_LANE_SIZE;
    if (g_pass >= HW_TEST_PASSES) {
        InitialiseLane(t);
        return;
    }
    const uint32_t h = RunLane(t, g_sums[g_lane]);
    g_sums[g_lane] = h;
    // On a mismatch the lane and pass stay put, so HwTestGetPosition still names the failing spot.
    if (h != g_hwTestExpected[g_pass]) {
        g_failed = 1;
        return;
    }
    if (++g_lane == HW_TEST_LANES) {
        g_lane = 0;
        ++g_pass;
    }
}

uint32_t RunTimed(uint32_t count) {
    const uint32_t start = ExeHiResGetMs(&g_clock);
    uint32_t done = 0;
    while (done < count && g_failed == 0) {
        RunUnit();
        ++done;
    }
    const uint32_t spent = ExeHiResGetMs(&g_clock) - start;
    // If either total would wrap, the average restarts from this run alone, keeping units and
    // milliseconds in step.
    if (g_calUnits + done < g_calUnits || g_calMs + spent < g_calMs) {
        g_calUnits = done;
        g_calMs = spent;
    } else {
        g_calUnits += done;
        g_calMs += spent;
    }
    return done;
}

}  // namespace

int HwTestRun(uint32_t budgetMs) {
    AllocateTable();
    if (g_failed != 0)
        return 0;
    uint64_t count = 1;
    if (g_calMs != 0) {
        // With 3000 units measured in 60 ms, a budget of 5 ms gives 250 units. The product is
        // 64-bit so it can't overflow, and at least one unit runs even for a budget of 0.
        count = uint64_t(budgetMs) * g_calUnits / g_calMs;
        if (count == 0)
            count = 1;
        if (count > 0xFFFFFFFFu)
            count = 0xFFFFFFFFu;
    }
    RunTimed(uint32_t(count));
    return g_failed == 0 ? 1 : 0;
}

int HwTestRunUnits(uint32_t count) {
    AllocateTable();
    if (g_failed != 0)
        return 0;
    RunTimed(count);
    return g_failed == 0 ? 1 : 0;
}

void HwTestSetAppInfo(const char* name, uint32_t value) {
    StrCopy(g_appName, name != nullptr ? name : "", HW_TEST_NAME_SIZE);
    g_appValue = value;
}

uint32_t HwTestGetAppValue() {
    return g_appValue;
}

void HwTestFail() {
    if (g_appName[0] != 0)
        OsUrlOpen(kFailureLinkId);
    char message[kMessageSize];
    StrPrintf(message, kMessageSize,
              "%s detected a possible hardware malfunction. This may be due to a faulty or overheating processor or "
              "memory chip. The application will now terminate.",
              g_appName);
    // The text goes through %s so that a percent sign in the application name isn't read as a
    // format.
    LogMsg(LOG_LEVEL_ERROR, "%s", message);
    HostMessageBox(message, g_appName, HOST_MB_OK | HOST_MB_TASKMODAL);
    // The log lines live in memory only (no log file): nothing is left to flush.
    HostProcessTerminate(1);
}

uint32_t HwTestExpected(uint32_t pass) {
    ED_ASSERT(pass < HW_TEST_PASSES);
    return g_hwTestExpected[pass];
}

void HwTestGetPosition(uint32_t* lane, uint32_t* pass) {
    ED_ASSERT(lane != nullptr && pass != nullptr);
    *lane = g_lane;
    *pass = g_pass;
}

void HwTestPoke(uint32_t lane, uint32_t index, double value) {
    ED_ASSERT(g_table != nullptr && lane < HW_TEST_LANES);
    g_table[size_t(lane) * HW_TEST_LANE_SIZE + (index & (HW_TEST_LANE_SIZE - 1))] = value;
}

void HwTestGetCalibration(uint32_t* units, uint32_t* ms) {
    ED_ASSERT(units != nullptr && ms != nullptr);
    *units = g_calUnits;
    *ms = g_calMs;
}
