// UiPregameCamera: the pre-game scene's orbit camera: six critically damped
// springs (pitch, the look offset's two parts, distance, field of view,
// yaw) moved between a slowly circling login view (mode 0) and close views
// of the chosen character (modes 1-3), with mouse drags and zoom. Plain
// arithmetic, no frame or device calls.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"

struct PregameSpring {
    float time = 1.0f;      // smoothing time, seconds
    float current = 0;
    float target = 0;
    float velocity = 0;

    // One step of t seconds towards the target.
    void Step(float t);
    void Set(float value) { current = target = value; }
};

struct PregameCamera {
    // Control bits of the modes.
    static constexpr uint32_t kPitch = 1, kYaw = 2, kZoom = 4;

    uint32_t mode = 0;
    PregameSpring pitch, offsetX, offsetH, distance, fov, yaw;
    Vec3 spot{0, 0, 0};

    // The initial camera: look offset (-50, 75), distance 100, field of view
    // 75 degrees, mode 0.
    void Reset();
    // Sets the targets of a mode (0-3); the look offset is the caller's.
    void SetMode(uint32_t newMode);
    uint32_t Controls() const;
    void SetOffsetTarget(float o, float h)
    {
        offsetX.target = o;
        offsetH.target = h;
    }
    // The login view's turn (mode 0), then every spring.
    void Step(float t);
    // A drag of (dx, dy): yaw and pitch as the mode allows, target and current at once.
    void Drag(float dx, float dy);
    // Distance + amount within [85, 250] when the mode allows zooming.
    void Zoom(float amount);
    // Eye and target from the current values (targets false) or the targets.
    void Compute(bool targets, Vec3* eye, Vec3* target) const;
    // The look offset's height for a mode from the horizontal distance d of
    // the near point to the spot and the character's two extents (both 0: 70).
    static float OffsetHeight(uint32_t mode, float d, float extent1, float extent2);
};
