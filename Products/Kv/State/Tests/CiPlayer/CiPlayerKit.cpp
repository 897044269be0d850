// The cut-scene timelines' test kit: the fixture and the recording fakes of
// the player's neighbours.
#include "Products/Kv/State/Tests/CiPlayer/CiPlayerKit.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgType.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Map/MapEnv.h"
#include "Engine/Map/MapSurface.h"
#include "Engine/Map/MapView.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/Game/CiMsg.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/Text/TextApi.h"

#include <cstdio>
#include <cstring>

// Runs the real cut-scene player with its map, avatar, sound and screen-effect neighbours replaced
// by functions that write text lines into one shared CiKitState. SetUp resets that state and puts
// a new context in the slot, Load fills the player's script without going through the byte parser,
// and Frame drives time through the camera query. The player's calls and interface messages then
// land in separate lists, which tests read through the CiKit helper functions. A test that checks
// a single step has to clear those lists itself, since they grow until the next SetUp.
void* CiCliContextCreate();
void CiCliContextDestroy(void* context);

namespace {

// Because the fakes share this one list, a test can check the order of calls between, say, sound
// and avatars. Interface messages go to another list, so their order against these calls is not
// kept.
void Rec(const std::string& line) { CiKit().calls.push_back(line); }

std::string U(uint32_t v) { return std::to_string(v); }

// A line is the level, a colon and the text, so level 2 gives "2:...". Each character is cut to
// one byte, which keeps ASCII text intact but not other characters.
void LogSinkFn(int32_t level, const char16_t* text)
{
    std::string line = std::to_string(level) + ":";
    for (const char16_t* p = text; *p != 0; ++p)
        line.push_back(char(*p));
    CiKit().logs.push_back(line);
}

// Copies up to the terminator and leaves the terminator out. A null pointer gives an empty string,
// so a title without a subtitle can still be recorded.
std::u16string TextOf(const uint16_t* words)
{
    std::u16string s;
    if (words == nullptr)
        return s;
    for (const uint16_t* w = words; *w != 0; ++w)
        s.push_back(char16_t(*w));
    return s;
}

// The interface: records the player's messages; answers the camera request.
class KitUi : public IStateObserver {
public:
    // The record behind arg is decoded into owned values here, so tests can look at a message
    // after the sender's record is gone. Ids without a case are still recorded, with empty lists.
    void OnStateMsg(uint32_t id, const void* arg) override
    {
        CiKitUi m{id, {}, {}, {}};
        switch (id) {
        // The answer is written through the request's own pointers, so the sender has its camera
        // as soon as the message call returns.
        case CICLI_UI_CAMERA_REQUEST: {
            const auto* r = static_cast<const CiCliCameraRequest*>(arg);
            *r->eye = CiKit().viewEye;
            *r->lookAt = CiKit().viewLookAt;
            *r->fieldOfView = 1.0f;
            ++CiKit().cameraRequests;
            break;
        }
        case CICLI_UI_SHAKE: {
            const auto* r = static_cast<const CiCliShakeMsg*>(arg);
            m.values = {r->strength, r->seconds};
            break;
        }
        case CICLI_UI_SHAKE_NOISE: {
            const auto* r = static_cast<const CiCliShakeNoiseMsg*>(arg);
            m.values = {r->amplitude, r->period, r->seconds};
            break;
        }
        case CICLI_UI_CAPTION: {
            const auto* r = static_cast<const CiCliCaptionMsg*>(arg);
            m.texts = {TextOf(r->text)};
            m.words = {r->ms};
            break;
        }
        case CICLI_UI_TITLE: {
            const auto* r = static_cast<const CiCliTitleMsg*>(arg);
            m.texts = {TextOf(r->title), TextOf(r->subtitle)};
            m.words = {r->ms};
            break;
        }
        case CICLI_UI_FADE_OUT:
            m.values = {static_cast<const CiCliFadeOutMsg*>(arg)->seconds};
            break;
        case CICLI_UI_FADE_TO: {
            const auto* r = static_cast<const CiCliFadeToMsg*>(arg);
            m.values = {r->seconds};
            // The four colour bytes come first and the mode last, so a test finds the mode in
            // words[4].
            m.words = {r->colour[0], r->colour[1], r->colour[2], r->colour[3], r->mode};
            break;
        }
        // Here arg is a number carried in the pointer itself, not the address of a record, and
        // must not be dereferenced.
        case CICLI_UI_BEGIN:
            m.words = {uint32_t(uintptr_t(arg))};
            break;
        case CICLI_UI_EVENT: {
            const auto* r = static_cast<const CiCliUiEventMsg*>(arg);
            m.words = {r->a, r->b};
            break;
        }
        default:
            break;
        }
        CiKit().ui.push_back(m);
    }
};
KitUi g_ui;

// Has no behaviour of its own; it gives HandleCreate a counted object, so the player holds real
// handles.
class KitSound : public CRefCounted {};

} // namespace

CiKitState& CiKit()
{
    static CiKitState state;
    return state;
}

// %g keeps six significant digits and drops trailing zeros: 1.0f becomes "1" and 0.25f "0.25".
// Expected call lines must be written in that form.
std::string CiKitF(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

bool CiKitLogged(const std::string& part)
{
    for (const std::string& line : CiKit().logs)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// rfind with position 0 matches only at the start of the line. The prefix "SndPlay" also matches
// SndPlay3d lines; "SndPlay(" does not.
std::vector<std::string> CiKitCallsOf(const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& c : CiKit().calls)
        if (c.rfind(prefix, 0) == 0)
            out.push_back(c);
    return out;
}

std::vector<CiKitUi> CiKitUiOf(uint32_t id)
{
    std::vector<CiKitUi> out;
    for (const CiKitUi& m : CiKit().ui)
        if (m.id == id)
            out.push_back(m);
    return out;
}

// Copies the bits and does not convert the value: 1.0f gives 0x3f800000, not 1.
uint32_t CiKitBits(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// TextOf drops the terminator, so it is put back here; a reader of the pool needs it to stop
// before the next text. The result owns its words.
std::u16string CiKitText(uint32_t stringId)
{
    const EncodedText text = TextEncodeId(stringId);
    std::u16string s = TextOf(text);
    s.push_back(0);
    return s;
}

// The group is the last argument so that it can be left out, but the second field of the record;
// the initializer puts it in its place.
CiCliCommand CiCmd(uint32_t kind, uint32_t scene, float time, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4,
                   uint32_t group)
{
    return CiCliCommand{kind, group, scene, time, {p1, p2, p3, p4}};
}

// Angles are turned into radians before their bits are taken, so a yaw of 90 is stored as about
// 1.5708. The flags go in as a plain integer, not as float bits.
CiCliCommand CiCam(uint32_t scene, float time, float distance, float yawDeg, float pitchDeg, uint32_t a)
{
    const float k = 3.14159265358979f / 180.0f;
    return CiCmd(23, scene, time, CiKitBits(distance), CiKitBits(yawDeg * k), CiKitBits(pitchDeg * k), a);
}

// The state is reset before anything else and the log sink is added before the context is made, so
// messages logged during creation belong to this test.
void CiPlayerTest::SetUp()
{
    CiKit() = CiKitState{};
    LogAddSink(LogSinkFn);
    PropSetSlot(CLI_SLOT_CINEMATIC, CiCliContextCreate());
    StateMsgAddObserver(0x1000006e, 0x1000007c, &g_ui);
}

// The observer goes first, so nothing sent during the destruction is recorded. The slot still
// holds the context while it is destroyed and is cleared afterwards, so no dangling pointer stays
// in it.
void CiPlayerTest::TearDown()
{
    StateMsgRemoveObserver(&g_ui);
    CiCliContextDestroy(PropGetSlot(CLI_SLOT_CINEMATIC));
    PropSetSlot(CLI_SLOT_CINEMATIC, nullptr);
    LogRemoveSink(LogSinkFn);
    TextBufferRecycleAll();
}

CiCliContext* CiPlayerTest::Ctx() { return static_cast<CiCliContext*>(PropGetSlot(CLI_SLOT_CINEMATIC)); }

// Fetch this again after anything that may end the cut-scene, since a pointer taken earlier does
// not outlive the player.
CiCliPlayer* CiPlayerTest::Player() { return Ctx()->player; }

// The empty data message creates a player with an empty script, which is then filled in place.
// Values go in as given, with none of the parser's checks.
void CiPlayerTest::Load(const std::vector<CiCliCommand>& commands, const std::u16string& pool)
{
    CiCliReceiveData(0, nullptr);
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_NE(Player(), nullptr);
    CiCliScript& s = Player()->script;
    s.commands = commands;
    s.pool = pool;
    // Builds each scene's first index and count. Commands of scenes 1, 1, 2 give {0,0}, {0,2},
    // {2,1}. A scene's commands must stand together: with scenes 1, 2, 1 the last command starts
    // scene 1 afresh as {2,1} and the first is no longer reached.
    for (uint32_t i = 0; i < commands.size(); ++i) {
        const uint32_t scene = commands[i].scene;
        if (s.scenes.size() <= scene)
            s.scenes.resize(scene + 1, CiCliScene{0, 0});
        if (i > 0 && commands[i - 1].scene == scene)
            ++s.scenes[scene].count;
        else
            s.scenes[scene] = {i, 1};
    }
    CiCliBegin(1);
}

// The query moves the cut-scene on as well as reading it, so calling this twice plays two steps.
// Eye, target and field of view stay in the fixture for the test to check.
uint32_t CiPlayerTest::Frame(float seconds)
{
    uint32_t flags = 0;
    CiCliGetCamera(&eye_, &target_, seconds, &fov_, &flags);
    return flags;
}

// ---- Recording fakes of the player's neighbours ----------------------------

void AgRegisterType(uint32_t, AgFactory) {}
void MapFreezeViews() { Rec("MapFreezeViews"); }
void MapThawViews() { Rec("MapThawViews"); }
// The linker's wrap option sends calls of MapGetId here. The name after __wrap_ is the mangled C++
// name, so it has to change with the function's name or parameter types; extern "C" keeps it from
// being mangled again.
extern "C" uint32_t __wrap__Z8MapGetIdv() { return 42; }
extern "C" void __wrap__Z25MapSetTerrainUpdateSwitchj(uint32_t value) { Rec("MapSetTerrainUpdateSwitch(" + U(value) + ")"); }
void MapEnvFade(uint32_t a, uint32_t b, float seconds) { Rec("MapEnvFade(" + U(a) + "," + U(b) + "," + CiKitF(seconds) + ")"); }
// The ground is flat at -75 everywhere, so expected heights do not depend on x and y.
bool MapFindTerrainAltitude(float, float, float, float* altitude)
{
    *altitude = -75.0f;
    return true;
}
void DnSuspend(uint32_t flag) { Rec("DnSuspend(" + U(flag) + ")"); }
void CiMsgSend92() { Rec("CiMsgSend92"); }

void AvCinematicBegin() { Rec("AvCinematicBegin"); }
void AvCinematicEnd() { Rec("AvCinematicEnd"); }
bool AvExists(uint32_t agent) { return CiKit().avatars.count(agent) != 0; }
void AvGetPosition(uint32_t agent, Vec3* out)
{
    const auto it = CiKit().avatars.find(agent);
    // The player has to ask AvExists before it asks for a position. A breach fails the test, but
    // the zero position below lets the run go on.
    EXPECT_NE(it, CiKit().avatars.end()) << "AvGetPosition of agent " << agent << " without an avatar";
    *out = it != CiKit().avatars.end() ? it->second.position : Vec3{0, 0, 0};
}
float AvGetHeight(uint32_t agent)
{
    const auto it = CiKit().avatars.find(agent);
    EXPECT_NE(it, CiKit().avatars.end()) << "AvGetHeight of agent " << agent << " without an avatar";
    return it != CiKit().avatars.end() ? it->second.height : 0.0f;
}
uint32_t AvSetCharFade(uint32_t agent, uint32_t ms, float target)
{
    Rec("AvSetCharFade(" + U(agent) + "," + U(ms) + "," + CiKitF(target) + ")");
    return 1;
}
void AvStopCharVoice(uint32_t agent) { Rec("AvStopCharVoice(" + U(agent) + ")"); }
void AvAttachCharVoice(uint32_t agent, HSound) { Rec("AvAttachCharVoice(" + U(agent) + ")"); }
uint32_t AvPlayCharCineAnim(uint32_t agent, uint32_t key, uint32_t looping, uint32_t variant)
{
    Rec("AvPlayCharCineAnim(" + U(agent) + "," + U(key) + "," + U(looping) + "," + U(variant) + ")");
    return 1;
}
void AvEndCharCineAnim(uint32_t agent) { Rec("AvEndCharCineAnim(" + U(agent) + ")"); }
uint32_t AvPlayCharLayer(uint32_t agent, uint32_t key, uint32_t looping)
{
    Rec("AvPlayCharLayer(" + U(agent) + "," + U(key) + "," + U(looping) + ")");
    return 1;
}
void AvStopCharLayer(uint32_t agent, uint32_t key) { Rec("AvStopCharLayer(" + U(agent) + "," + U(key) + ")"); }
uint32_t AvSetCharLayerWeight(uint32_t agent, uint32_t key, float weight)
{
    Rec("AvSetCharLayerWeight(" + U(agent) + "," + U(key) + "," + CiKitF(weight) + ")");
    return 1;
}
void AvRefreshCharHeld(uint32_t agent, uint32_t clear) { Rec("AvRefreshCharHeld(" + U(agent) + "," + U(clear) + ")"); }

// Each channel has its own level, 0.5 for channel 0 up to 0.9 for channel 4, so a level put back
// on the wrong channel shows.
float SndGetLevel(uint32_t channel) { return 0.5f + 0.1f * float(channel); }
void SndSetLevel(uint32_t channel, float level) { Rec("SndSetLevel(" + U(channel) + "," + CiKitF(level) + ")"); }
void SndFadeLevel(uint32_t channel, uint32_t ms, float target)
{
    Rec("SndFadeLevel(" + U(channel) + "," + U(ms) + "," + CiKitF(target) + ")");
}
void SndSetValue(uint32_t key, uint32_t value) { Rec("SndSetValue(" + U(key) + "," + U(value) + ")"); }
void SndRegisterCallback(SndCallbackProc proc, uint32_t key, uint32_t user)
{
    // Kept so that a test can call it as the sound system would. There is one place for it, and a
    // later registration replaces the earlier.
    CiKit().soundCallback = proc;
    Rec("SndRegisterCallback(" + U(key) + "," + U(user) + ")");
}
void SndUnregisterCallback(uint32_t key)
{
    CiKit().soundCallback = nullptr;
    Rec("SndUnregisterCallback(" + U(key) + ")");
}
namespace {
// Writes the code units in decimal with dots between them, so names with unprintable characters
// stay readable: u"AB" becomes "65.66".
std::string SoundName(const char16_t* name)
{
    std::string s;
    for (const char16_t* p = name; *p != 0; ++p)
        s += std::to_string(unsigned(*p)) + (p[1] != 0 ? "." : "");
    return s;
}
HSound NewSound()
{
    // The caller has already recorded its line, so a refused sound still shows as a call but is
    // not counted in soundsPlayed.
    if (CiKit().soundFails)
        return nullptr;
    ++CiKit().soundsPlayed;
    return HandleCreate(new KitSound, u"HSound", 0, nullptr, nullptr);
}
} // namespace
HSound SndPlay(const char16_t* name, uint32_t flags)
{
    char hex[16];
    // %#x writes 16 as "0x10" but zero as plain "0", without the prefix.
    std::snprintf(hex, sizeof hex, "%#x", flags);
    Rec("SndPlay(" + SoundName(name) + "," + hex + ")");
    return NewSound();
}
HSound SndPlay3d(const char16_t* name, uint32_t flags, const Vec3* at, float range)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "%#x", flags);
    Rec("SndPlay3d(" + SoundName(name) + "," + hex + "," + CiKitF(at->x) + "," + CiKitF(at->y) + "," + CiKitF(at->z) +
        "," + CiKitF(range) + ")");
    return NewSound();
}
void SndSetVolume(HSound, float volume) { Rec("SndSetVolume(" + CiKitF(volume) + ")"); }
void SndStop(HSound, uint32_t ms) { Rec("SndStop(" + U(ms) + ")"); }

extern "C" void __wrap__Z15PostProcFadeOutf(float t) { Rec("PostProcFadeOut(" + CiKitF(t) + ")"); }
extern "C" void __wrap__Z14PostProcFadeInf(float t) { Rec("PostProcFadeIn(" + CiKitF(t) + ")"); }
extern "C" void __wrap__Z16PostProcSetBloomf(float v) { Rec("PostProcSetBloom(" + CiKitF(v) + ")"); }
extern "C" void __wrap__Z21PostProcSetMotionBlurff(float a, float b)
{
    Rec("PostProcSetMotionBlur(" + CiKitF(a) + "," + CiKitF(b) + ")");
}
extern "C" void __wrap__Z15PostProcSetTintjff(uint32_t colour, float a, float b)
{
    char hex[16];
    // Padded to six digits with a fixed prefix, so colour 0 reads "0x000000", unlike the sound
    // flags.
    std::snprintf(hex, sizeof hex, "0x%06x", colour);
    Rec("PostProcSetTint(" + std::string(hex) + "," + CiKitF(a) + "," + CiKitF(b) + ")");
}
