// A recording stand-in for the graphics device calls of the alert windows.
#pragma once

#include "Host/HostWindow.h"

#include <cstdint>

namespace content {

struct GrDeviceFake {
    bool exists = false;            // what GrDeviceExists answers
    HHostWnd window = nullptr;      // what GrDeviceGetWindow answers
    uint32_t existsCalls = 0;
    uint32_t windowCalls = 0;
};

// The fake's state (reset by the tests that use it).
GrDeviceFake& GrDeviceFakeState();

} // namespace content
