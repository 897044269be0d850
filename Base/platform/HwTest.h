// Hardware self-test: a few milliseconds of every frame run a deterministic
// floating-point and memory workload over a 4 MiB table (8 lanes of 65536
// doubles) whose 32-bit checksums are compared with a constant table of the
// right results (one value per pass, 1024 passes). A mismatch means the
// processor or memory computed something wrong; the caller then reports it
// with HwTestFail, which ends the process.
//
// One unit of work either initialises one lane (the first 8 units after
// start-up and after every 1024 passes) or runs 1024 steps over one lane and
// checks its checksum. Main context only (not thread-safe).
#pragma once

#include <cstdint>

// Lanes, doubles per lane and passes of one cycle.
constexpr uint32_t HW_TEST_LANES = 8;
constexpr uint32_t HW_TEST_LANE_SIZE = 65536;
constexpr uint32_t HW_TEST_PASSES = 1024;
// Steps of one unit over a lane.
constexpr uint32_t HW_TEST_STEPS = 1024;
// The fixed odd addend of every step.
constexpr uint32_t HW_TEST_ADDEND = 0x9E3779B9u;
// Size of the application name buffer (characters, terminator included).
constexpr uint32_t HW_TEST_NAME_SIZE = 256;

// Runs units of the test for about budgetMs milliseconds (the unit count
// follows the measured average cost of a unit; one unit while nothing has
// been measured). 1 while no fault has been found, 0 once one has (and from
// then on at once, without running anything).
int HwTestRun(uint32_t budgetMs);
// Sets the application name shown by HwTestFail (cut to 255 characters;
// null means empty) and the value HwTestGetAppValue returns.
void HwTestSetAppInfo(const char* name, uint32_t value);
// The value set by HwTestSetAppInfo (0 before).
uint32_t HwTestGetAppValue();
// The failure report: opens web link 7 when an application name is set,
// shows "<name> detected a possible hardware malfunction. ..." in a
// task-modal message box titled with the name, flushes the logs and ends
// the process with exit code 1. Does not return.
[[noreturn]] void HwTestFail();

// The expected checksum of pass (0-1023), from the constant table.
uint32_t HwTestExpected(uint32_t pass);

// Tests: runs exactly count units (fewer when a fault is found); returns
// HwTestRun's result. Allocates the table on first use.
int HwTestRunUnits(uint32_t count);
// Tests: the current lane and pass (pass >= 1024 while the table is to be
// re-initialised).
void HwTestGetPosition(uint32_t* lane, uint32_t* pass);
// Tests: overwrites one double of a lane (index taken modulo 65536), as a
// faulty memory cell would. The table must exist (after a first run).
void HwTestPoke(uint32_t lane, uint32_t index, double value);
// Tests: the calibration sums (units run and milliseconds spent).
void HwTestGetCalibration(uint32_t* units, uint32_t* ms);
