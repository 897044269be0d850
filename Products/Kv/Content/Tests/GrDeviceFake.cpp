// The graphics device calls of the alert windows, answered from the fake's
// state and counted.
#include "Products/Kv/Content/Tests/GrDeviceFake.h"

#include "Engine/Gr/GrDev.h"

namespace content {

GrDeviceFake& GrDeviceFakeState()
{
    static GrDeviceFake state;
    return state;
}

} // namespace content

bool GrDeviceExists()
{
    ++content::GrDeviceFakeState().existsCalls;
    return content::GrDeviceFakeState().exists;
}

HHostWnd GrDeviceGetWindow(HGrDevice)
{
    ++content::GrDeviceFakeState().windowCalls;
    return content::GrDeviceFakeState().window;
}
