// CiCliCamera: the cut-scene camera. The eye orbits the look-at point at a
// distance, yaw and pitch (the world's up axis is -z); the cut-scene starts
// from the game view's own camera, asked for through a UI message. The
// camera query is its own unit, so that a test links a scripted cut-scene
// camera in its place.
#include "Products/Kv/State/CiCli.h"

#include "Base/rtl/Log.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/State/CiCliInt.h"
#include "Products/Kv/State/StateMsg.h"

#include <cmath>
#include <limits>

namespace {

constexpr float kCiFovMin = 0.5235988f;   // 30 degrees
constexpr float kCiFovMax = 2.3561945f;   // 135 degrees

bool CiFinite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

// Asks the game view for its camera and makes it the start camera, the
// current camera, the look-at point and the start look-at.
void CiCliTakeStartCamera(CiCliPlayer* player)
{
    const float inf = std::numeric_limits<float>::infinity();
    Vec3 eye{inf, inf, inf};
    Vec3 lookAt{inf, inf, inf};
    float fieldOfView = inf;
    const CiCliCameraRequest request{&eye, &lookAt, &fieldOfView};
    StateMsgSend<CICLI_UI_CAMERA_REQUEST>(request);
    CiCliOrbit orbit;
    if (!CiFinite(eye) || !CiFinite(lookAt)) {
        LogMsg(LOG_LEVEL_ERROR, "CiCli: the game view gave no camera for the cut-scene");
    } else {
        const float dx = eye.x - lookAt.x;
        const float dy = eye.y - lookAt.y;
        const float dz = lookAt.z - eye.z;   // height above the look-at point (up is -z)
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d == 0) {
            LogMsg(LOG_LEVEL_ERROR, "CiCli: the game view's eye is on its look-at point");
        } else {
            orbit.distance = d;
            orbit.yaw = std::atan2(dy / d, dx / d);
            // asin(dz / d), taken through atan2 so that a nearly vertical
            // view keeps its horizontal offset.
            orbit.pitch = std::atan2(dz, std::sqrt(dx * dx + dy * dy));
        }
    }
    player->startCamera = orbit;
    player->camera = orbit;
    player->startFov = CICLI_START_FOV;
    player->fov = CICLI_START_FOV;
    player->startLookAt = lookAt;
    player->lookAt = lookAt;
}

void CiCliCameraStart(CiCliPlayer* player)
{
    player->flags |= CICLI_F_BEGUN;
    for (uint32_t channel = 0; channel < CICLI_LEVEL_CHANNELS; ++channel) {
        player->savedLevels[channel] = SndGetLevel(channel);
        SndFadeLevel(channel, 0, 1.0f);
    }
    CiCliTakeStartCamera(player);
}

void CiCliCameraStop(CiCliPlayer* player)
{
    if ((player->flags & CICLI_F_LEVELS_CHANGED) == 0)
        return;
    for (uint32_t channel = 0; channel < CICLI_LEVEL_CHANNELS; ++channel) {
        SndSetLevel(channel, player->savedLevels[channel]);
        SndFadeLevel(channel, 0, 1.0f);
    }
}

void CiCliPlayerCamera(CiCliPlayer* player, Vec3* eye, Vec3* lookAt, float* fov, uint32_t* flags)
{
    const CiCliOrbit& c = player->camera;
    *lookAt = player->lookAt;
    if (c.distance == 0) {
        const Vec3& l = player->lookAt;
        const Vec3& s = player->startLookAt;
        LogMsg(LOG_LEVEL_ERROR, "Cinematic Camera: mission=%d, t=%g, lookAt=(%g,%g,%g) cam=(%g,%g,%d) lookAtStart=(%g,%g,%g), flags=%x",
               int(MapGetId()), double(player->clock), double(l.x), double(l.y), double(l.z), double(c.distance),
               double(c.yaw), int(c.pitch), double(s.x), double(s.y), double(s.z), unsigned(player->flags));
        // The eye stays where the last frame had it.
        *eye = player->lastEye;
    } else {
        const float cp = std::cos(c.pitch);
        eye->x = player->lookAt.x + c.distance * std::cos(c.yaw) * cp;
        eye->y = player->lookAt.y + c.distance * std::sin(c.yaw) * cp;
        eye->z = player->lookAt.z - c.distance * std::sin(c.pitch) - player->heightOffset;
        player->lastEye = *eye;
    }
    *fov = (player->fov >= kCiFovMin && player->fov <= kCiFovMax) ? player->fov : CICLI_START_FOV;
    *flags = (player->flags & CICLI_F_LOOKAT_MOVING) != 0 ? CICLI_CAMERA_GLIDE : 0;
}

void CiCliGetCamera(Vec3* eye, Vec3* target, float seconds, float* fieldOfView, uint32_t* flags)
{
    CiCliContext* ctx = CiCliCtx();
    if (ctx == nullptr || ctx->player == nullptr) {
        *eye = Vec3{0, 0, 0};
        *target = Vec3{0, 0, 0};
        *fieldOfView = CICLI_START_FOV;
        *flags = 0;
        return;
    }
    CiCliPlayer* player = ctx->player;
    CiCliPlayerAdvance(player, seconds);
    CiCliPlayerCamera(player, eye, target, fieldOfView, flags);
    if ((player->flags & CICLI_F_END_REQUESTED) != 0 && !CiCliPlayerEventsPending(player)) {
        *flags |= CICLI_CAMERA_ENDED;
        CiCliEnd(ctx, true);
    }
}
