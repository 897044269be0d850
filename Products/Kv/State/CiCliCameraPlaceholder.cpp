// Placeholder of the cut-scene player's camera until the player is built: no
// cut-scene runs, so the camera it gives has no field of view and reports
// its end at once (the cut-scene camera mode then leaves the view as it was
// and gives the camera back). Its own unit, so that a test links a scripted
// cut-scene camera in its place; the first call logs once.
#include "Products/Kv/State/CiCli.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {
std::atomic<bool> g_logged{false};
} // namespace

void CiCliGetCamera(Vec3* eye, Vec3* target, float, float* fieldOfView, uint32_t* flags)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "CiCli: cut-scene player not available yet; its camera ends at once");
    *eye = Vec3{0, 0, 0};
    *target = Vec3{0, 0, 0};
    *fieldOfView = 0;
    *flags = CICLI_CAMERA_ENDED;
}
