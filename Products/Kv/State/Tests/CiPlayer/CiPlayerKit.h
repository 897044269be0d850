// The cut-scene timelines' test kit: the real player in property slot 12
// over recording fakes of its neighbours. Calls go to Calls() as text lines
// ("Name(arg,...)", floats as %g); the interface's messages are recorded
// with their records decoded; the avatars are a table the test fills; the
// game view answers the camera request with the kit's eye and look-at.
#pragma once

#include "Base/rtl/Math.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/State/CiCli.h"
#include "Products/Kv/State/CiCliInt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct CiKitAvatar {
    Vec3 position;
    float height;
};

// One UI message with its record's values.
struct CiKitUi {
    uint32_t id;
    std::vector<float> values;     // the record's numbers (words as floats where they are floats)
    std::vector<uint32_t> words;   // the record's integer words and colour bytes
    std::vector<std::u16string> texts;
};

struct CiKitState {
    std::vector<std::string> calls;
    std::vector<std::string> logs;
    std::vector<CiKitUi> ui;
    std::map<uint32_t, CiKitAvatar> avatars;   // agent -> avatar
    Vec3 viewEye{100, 0, -50};
    Vec3 viewLookAt{0, 0, 0};
    uint32_t cameraRequests = 0;
    SndCallbackProc soundCallback = nullptr;
    uint32_t soundsPlayed = 0;
    bool soundFails = false;       // SndPlay/SndPlay3d give no sound
};
CiKitState& CiKit();

std::string CiKitF(float v);
bool CiKitLogged(const std::string& part);
// The calls recorded whose text starts with prefix.
std::vector<std::string> CiKitCallsOf(const std::string& prefix);
std::vector<CiKitUi> CiKitUiOf(uint32_t id);
// float bits of v as a command parameter.
uint32_t CiKitBits(float v);
// The words of an encoded text built by the text library as the script
// would hold it (terminator included).
std::u16string CiKitText(uint32_t stringId);

// The fixture: a context in slot 12 with a loaded, begun cut-scene whose
// script the test sets (commands and scenes built from a command list).
class CiPlayerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CiCliContext* Ctx();
    CiCliPlayer* Player();
    // Loads an empty cut-scene, puts commands into its script (scenes from
    // their scene numbers, consecutive) and texts into its pool, and begins.
    void Load(const std::vector<CiCliCommand>& commands, const std::u16string& pool = u"");
    // Frame of seconds: the camera query. Returns its flags.
    uint32_t Frame(float seconds);
    Vec3 eye_{}, target_{};
    float fov_ = 0;
};

// A command record.
CiCliCommand CiCmd(uint32_t kind, uint32_t scene, float time, uint32_t p1 = 0, uint32_t p2 = 0, uint32_t p3 = 0,
                   uint32_t p4 = 0, uint32_t group = 0);
// A camera keyframe (kind 23): distance, yaw and pitch in degrees, flags a.
CiCliCommand CiCam(uint32_t scene, float time, float distance, float yawDeg, float pitchDeg, uint32_t a);
