// Recording fakes of the loading frame's and the status indicator's
// neighbours that the UI kit does not fake: the download tracker (scripted
// answers, calls recorded), the ping, the frame counter, the map and avatar
// calls of the snapshot, and the tooltip (its text kept per frame).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"

struct LdFakeTracker {
    uint32_t key = 0, percent = 0, phase = 0, bytes = 0, rate = 0;
    int32_t remaining = -1;
    uint32_t pending = 0;          // DnTrackGetPending
};
struct LdFakeState {
    LdFakeTracker tracker;
    uint32_t latestPing = 0, averagePing = 0;
    uint32_t frames = 60;          // GrPerfGetCounter(4, 3)
    bool mapLoaded = false;
    bool prepareFails = false;     // GrDevicePrepareMaterial answers 0
    std::vector<std::string> calls;   // "DnStartTracking 1 1", "AvSuspend", ...
};
LdFakeState& LdFake();
void LdFakeReset();
// How many recorded calls begin with prefix.
uint32_t LdFakeCount(const std::string& prefix);

// The words of the last tooltip set on the frame (empty when none).
std::vector<uint16_t> LdFakeTip(HFrame frame);
