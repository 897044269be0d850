// What the camera's tests share: a fresh camera following a scripted agent
// on flat ground, frames of the camera, and the numpy model's runner.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Products/Kv/GameView/GmCam.h"
#include "Products/Kv/GameView/GmCamInt.h"
#include "Products/Kv/GameView/Tests/CamFakes.h"

namespace camtest {

constexpr uint32_t kPlayer = 7;

// Runs cam_model.py on a JSON request; its output lines by their first word.
std::map<std::string, std::vector<double>> RunModel(const std::string& json);
// "[x, y, z]".
std::string Json(const Vec3& v);

class CamTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The player's agent at pos on flat ground, facing +x, height 100.
    camfake::Agent& AddPlayer(const Vec3& pos = {1000, 1000, 0});
    // Frames of dt seconds for seconds of time; the last frame's view.
    void Run(float seconds, float dt = 1.0f / 30);
    CameraState& S() { return *GmCamGetState(); }

    Vec3 eye{}, target{};
    float fov = 0;
};

} // namespace camtest
