// The client sizes a new game window gives the input queue: shared by both
// Direct3D back ends' device tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "Base/platform/OsInput.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrDev.h"
#include "Host/HostSysParam.h"

namespace dx9test {

using ClientSizeList = std::vector<std::pair<int32_t, int32_t>>;

// The sizes of the queue's size records in their order; the queue is emptied.
inline ClientSizeList QueuedClientSizes()
{
    ClientSizeList sizes;
    OsInputRecord record{};
    while (OsGetInputRecord(&record))
        if (record.type == OS_INPUT_SIZE)
            sizes.emplace_back(record.x, record.y);
    return sizes;
}

// A game window is made on a 640 x 480 work area, and its first windowed
// settings keep that size or change it. The input queue hears the size the
// window was made with exactly once, then the changed size, and the engine's
// settings stay the ones asked for. `windowed(width, height)` makes the
// device and applies those settings in state set `windowedSet`.
template <typename Windowed>
void ExpectFirstClientSizes(uint32_t windowedSet, Windowed windowed)
{
    struct Case {
        uint32_t width, height;
        ClientSizeList sizes;
    };
    const Case cases[] = {
        {640, 480, {{640, 480}}},               // the first settings keep the size
        {320, 200, {{640, 480}, {320, 200}}},   // they change it
    };
    const HostRect work{16, 8, 656, 488};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_TRUE(HostSetWorkArea(&work));
        OsInputReset();
        HGrDevice device = windowed(c.width, c.height);
        EXPECT_EQ(QueuedClientSizes(), c.sizes);
        EXPECT_EQ(GrDeviceGetStateOf(device, windowedSet, GR_STATE_WIDTH), c.width);
        EXPECT_EQ(GrDeviceGetStateOf(device, windowedSet, GR_STATE_HEIGHT), c.height);
        HandleClose(device);
    }
    HostSetWorkArea(nullptr);
}

}   // namespace dx9test
