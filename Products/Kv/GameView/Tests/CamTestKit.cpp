/*
 * Prepares a fresh camera for each case, runs it frame by frame and fetches reference values from
 * a Python model. SetUp resets the fakes before the camera, and a test then adds its player and
 * calls Run, which leaves the last view in the fixture's eye, target and fov.
 */
#include "Products/Kv/GameView/Tests/CamTestKit.h"
#include "TestSupport/KvTest.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace camtest {

std::map<std::string, std::vector<double>> RunModel(const std::string& json)
{
    const std::filesystem::path in = std::filesystem::path(::testing::TempDir()) / "gmcam-model.json";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // command reads it.
    std::ofstream(in) << json;
    const std::string command = "python3 '" KV_GAMEVIEW_TESTS_DIR "/cam_model.py' < '" + in.string() + "'";
    std::map<std::string, std::vector<double>> out;
    std::string text;
    const int status = KvRunCommand(command, &text);
    if (status == -1)
        return out;
    std::istringstream lines(text);
    for (std::string row; std::getline(lines, row);) {
        std::istringstream line(row);
        std::string name;
        line >> name;
        double v;
        // Reading stops at the first word that is not a number, and lines with the same name add
        // to one list.
        while (line >> v)
            out[name].push_back(v);
    }
    EXPECT_EQ(status, 0) << "the model failed";
    return out;
}

std::string Json(const Vec3& v)
{
    char text[128];
    // Nine significant digits are enough to get the same float back.
    std::snprintf(text, sizeof(text), "[%.9g, %.9g, %.9g]", double(v.x), double(v.y), double(v.z));
    return text;
}

void CamTest::SetUp()
{
    camfake::Reset();
    GmCamReset();
    *GmCamGetFirstPerson() = GmCamFirstPerson{};
    GmCamSeedRandom(1234);
    CameraState& s = S();
    // The state reset keeps the timers and the pitch set-up: start each case
    // from the initial values.
    s = CameraState{};
    GmCamStateReset(&s);
}

void CamTest::TearDown()
{
    GmCamReset();
    // Release every free-camera key a case left down.
    uint32_t handled = 0;
    for (uint32_t key : {87u, 83u, 65u, 68u, 27u, 26u, 0u, 81u, 69u, 50u, 90u})
        GmCamOnKeyUp(key, &handled);
}

camfake::Agent& CamTest::AddPlayer(const Vec3& pos)
{
    camfake::Agent& a = camfake::W().agents[kPlayer];
    a.position = pos;
    camfake::W().controlled = kPlayer;
    return a;
}

void CamTest::Run(float seconds, float dt)
{
    // Rounds to the nearest count, so half a second at 1/30 runs 15 frames even if the quotient
    // falls just short.
    const int frames = int(seconds / dt + 0.5f);
    for (int i = 0; i < frames; ++i)
        GmCamUpdate(&eye, &target, dt, &fov);
}

} // namespace camtest
