// The pre-game scene's orbit camera.
#include "Products/Kv/Ui/UiPregameCamera.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace {

// Moves the pre-game view by easing six values towards targets rather than setting the view
// directly. SetMode and SetOffsetTarget change targets, Step advances the springs by the elapsed
// time, and Compute turns the values into an eye and a look point. Drag and Zoom write current and
// target together, so the view follows the mouse at once, and both ask Controls first what the
// mode permits.
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kLoginFov = 1.3089969f;     // 75 degrees
constexpr float kCloseFov = 0.8726646f;     // 50 degrees
constexpr float kClosePitch = 0.0190058f;
constexpr float kPitchMin = -0.24504423f;
constexpr float kPitchMax = 0.9424779f;
constexpr float kDistanceMin = 85.0f;
constexpr float kDistanceMax = 250.0f;

float WrapAngle(float a)
{
    while (a > kPi) a -= 2 * kPi;
    while (a < -kPi) a += 2 * kPi;
    return a;
}

} // namespace

void PregameSpring::Step(float t)
{
    // Here e approximates exp(-x). From rest at 0 towards 10, with time 1 and t 0.1, x is 0.2, e
    // about 0.819 and current becomes about 0.17. A time of 0 would divide by zero.
    const float omega = 2.0f / time;
    const float x = omega * t;
    const float e = 1.0f / (1.0f + x + x * x / 2.0f + x * x * x / 6.0f);
    const float change = current - target;
    const float temp = (velocity + omega * change) * t;
    velocity = (velocity - omega * temp) * e;
    current = target + (change + temp) * e;
}

void PregameCamera::Reset()
{
    pitch = offsetX = offsetH = distance = fov = yaw = PregameSpring{};
    offsetX.Set(-50.0f);
    offsetH.Set(75.0f);
    distance.Set(100.0f);
    fov.Set(kLoginFov);
    mode = 0;
    SetMode(0);
}

void PregameCamera::SetMode(uint32_t newMode)
{
    const uint32_t previous = mode;
    mode = newMode;
    switch (newMode) {
    case 0:
        pitch.target = 0;
        distance.target = 100.0f;
        fov.target = kLoginFov;
        break;
    case 1:
        pitch.target = kClosePitch;
        distance.target = std::bit_cast<float>(0x42F00001u);   // 120.00001
        fov.target = kLoginFov;
        break;
    case 2:
        pitch.target = kClosePitch;
        distance.target = 85.0f;
        fov.target = kCloseFov;
        yaw.target = 0;
        break;
    case 3:
        // Coming from mode 1 or 2 keeps the present angle and distance targets; from mode 0 they
        // are set afresh.
        if (previous == 0) {
            pitch.target = kClosePitch;
            distance.target = 100.0f;
            yaw.target = 0;
        }
        fov.target = kLoginFov;
        break;
    default: break;
    }
}

uint32_t PregameCamera::Controls() const
{
    switch (mode) {
    case 1: return kYaw;
    case 2:
    case 3: return kPitch | kYaw | kZoom;
    default: return 0;
    }
}

void PregameCamera::Step(float t)
{
    if (mode == 0) {
        // Both ends turn by the same amount, so the spring does not trail behind; a full circle
        // takes about 628 seconds.
        yaw.target += 0.01f * t;
        yaw.current += 0.01f * t;
        if (yaw.target > kPi) yaw.target -= 2 * kPi;
        if (yaw.current > kPi) yaw.current -= 2 * kPi;
    }
    for (PregameSpring* s : {&pitch, &offsetX, &offsetH, &distance, &fov, &yaw}) s->Step(t);
}

void PregameCamera::Drag(float dx, float dy)
{
    const uint32_t controls = Controls();
    if ((controls & kYaw) != 0) yaw.Set(WrapAngle(yaw.current + dx * 2.1048672f));
    if ((controls & kPitch) != 0) pitch.Set(std::clamp(pitch.current + dy * -1.5707964f, kPitchMin, kPitchMax));
}

void PregameCamera::Zoom(float amount)
{
    if ((Controls() & kZoom) == 0) return;
    distance.Set(std::clamp(distance.current + amount, kDistanceMin, kDistanceMax));
}

void PregameCamera::Compute(bool targets, Vec3* eye, Vec3* target) const
{
    // Height is subtracted because z falls upwards. After Reset the look point is spot + (0, -50,
    // -75) and the eye spot + (0, 50, -75).
    auto v = [targets](const PregameSpring& s) { return targets ? s.target : s.current; };
    const float p = v(pitch), y = v(yaw), r = v(distance), o = v(offsetX), h = v(offsetH);
    const Vec3 f{std::sin(y) * std::cos(p), std::cos(y) * std::cos(p), -std::sin(p)};
    *target = Vec3{spot.x + o * std::sin(y), spot.y + o * std::cos(y), spot.z - h};
    *eye = Vec3{target->x + r * f.x, target->y + r * f.y, target->z + r * f.z};
}

float PregameCamera::OffsetHeight(uint32_t mode, float d, float extent1, float extent2)
{
    if (extent1 == 0 && extent2 == 0) extent1 = extent2 = 70.0f;
    // The branches meet where d * 0.8 equals extent2. For d 50 and extent2 70 the height is 70 -
    // 20 = 50.
    if (mode == 1) return d * 0.8f >= extent2 ? extent2 * 0.5f : extent2 - d * 0.4f;
    return extent1 > d ? extent1 - d * 0.5f : extent1 * 0.5f;
}
