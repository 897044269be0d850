// The cut-scene player's messages over recording fakes of the map, the
// avatars, the sound, the screen fade, the download service and the skip
// request: gathering the script (and its size cap), the start, the begin
// and the end with each of their effects in order, the stop, the skip
// request, the interface's events, and the camera taken from the game view.
// The timelines are a fake whose pending events the tests set.
#include "Products/Kv/State/CiCli.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgType.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapView.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/Game/CiMsg.h"
#include "Products/Kv/State/CiCliInt.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/MsCliNeighbour.h"
#include "Products/Kv/State/StateMsg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// Tests the cut-scene player's message functions by comparing one ordered list of text lines,
// which the interface observer and the faked neighbours both append to. Each test gets a new
// context, usually loads and begins a small script, clears the list and then sends the message it
// is about. The timelines are faked too, so no script command takes effect; a global flag says
// whether events are still pending. After an end request or an abort, the first camera query that
// finds nothing pending ends the cut-scene and destroys the player. Pointers to the player must
// not be used beyond that.
void* CiCliContextCreate();
void CiCliContextDestroy(void* context);

namespace {

std::vector<std::string> g_ciFlowCalls;
std::vector<std::string> g_ciFlowLogs;
// The answer of the faked CiCliPlayerEventsPending. It matters once an end has been asked for;
// without that, camera queries keep the cut-scene running even while this is false.
bool g_ciFlowEventsPending = false;
// SetUp does not clear this, unlike the other globals, so a registration made once stays usable in
// later tests.
AgFactory g_ciFlowFactory = nullptr;

void CiFlowRec(const std::string& line) { g_ciFlowCalls.push_back(line); }

// Whole numbers come out without a decimal point, which is why the expected lists say
// "SndFadeLevel(0,0,1)".
std::string CiFlowF(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

void CiFlowLogSink(int32_t level, const char16_t* text)
{
    std::string line = std::to_string(level) + ":";
    for (const char16_t* p = text; *p != 0; ++p)
        line.push_back(char(*p));
    g_ciFlowLogs.push_back(line);
}

// Searches everything logged since the last clear, so a test that sends several messages clears
// the logs before the one it checks.
bool CiFlowLogged(const std::string& part)
{
    for (const std::string& line : g_ciFlowLogs)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// The interface: records the player's UI messages and answers the camera
// request as the game view does (unless told not to).
class CiFlowUi : public IStateObserver {
public:
    // When false, the request is still recorded but its eye and look-at are left as the player set
    // them.
    bool answer = true;
    Vec3 eye{10, -20, -30};
    Vec3 lookAt{1, 2, 3};

    void OnStateMsg(uint32_t id, const void* arg) override
    {
        char head[16];
        std::snprintf(head, sizeof head, "UI %08x", unsigned(id));
        std::string line = head;
        if (id == CICLI_UI_CAMERA_REQUEST) {
            const auto* request = static_cast<const CiCliCameraRequest*>(arg);
            if (answer) {
                *request->eye = eye;
                *request->lookAt = lookAt;
            }
        } else if (id == CICLI_UI_EVENT) {
            const auto* e = static_cast<const CiCliUiEventMsg*>(arg);
            line += " " + std::to_string(e->a) + "," + std::to_string(e->b);
        } else if (id == CICLI_UI_BEGIN) {
            // The argument is the number itself and not an address, so it is printed without being
            // read through.
            line += " " + std::to_string(uintptr_t(arg));
        }
        // Messages share the list with the neighbours' calls, so a test can see that the camera is
        // asked for before the map's views are frozen.
        CiFlowRec(line);
    }
};

// The script of kinds 34 (text) and 10 in scene 1, in five pieces.
std::vector<uint8_t> CiFlowScript()
{
    // The leading 1 says that records carry a group byte. Each record then has kind, group, scene
    // and a little-endian time: d0 07 is 2000 and 10 27 is 10000. The text "Hi" takes two bytes a
    // character and ends with a zero word.
    std::vector<uint8_t> s{1, 34, 0, 1, 0xd0, 0x07, 0, 0, 'H', 0, 'i', 0, 0, 0, 7, 10, 0, 1, 0x10, 0x27, 0, 0, 0x2c, 0x01};
    return s;
}

// Made when the player is created, at loading and not at the begin. The end undoes both with the
// same keys: the value goes back to 0 and the callback is unregistered.
const std::vector<std::string> kCiFlowCreate = {"SndSetValue(808439821,1)", "SndRegisterCallback(2667874637,0)"};
// Each of the five channels has its level read before it is faded, since the fade would change
// what is read. The list stops before the begin message, whose number differs between tests.
const std::vector<std::string> kCiFlowBegin = {
    "SndGetLevel(0)", "SndFadeLevel(0,0,1)", "SndGetLevel(1)", "SndFadeLevel(1,0,1)", "SndGetLevel(2)",
    "SndFadeLevel(2,0,1)", "SndGetLevel(3)", "SndFadeLevel(3,0,1)", "SndGetLevel(4)", "SndFadeLevel(4,0,1)",
    "UI 1000006e", "MapFreezeViews", "AvCinematicBegin"};
// The end after the camera's stop: the map, the avatars, then the player's
// destruction (no sounds played, no bound characters).
const std::vector<std::string> kCiFlowEndHead = {"MapThawViews", "AvCinematicEnd", "SndSetValue(808439821,0)",
                                                 "SndUnregisterCallback(2667874637)"};
// Kept apart from the head because the fades of bound characters come between the two.
const std::vector<std::string> kCiFlowEndTail = {"PostProcFadeOut(0)",    "SndFadeLevel(0,250,1)", "SndFadeLevel(1,250,1)",
                                                 "SndFadeLevel(2,250,1)", "SndFadeLevel(3,250,1)", "SndFadeLevel(4,250,1)"};

// Lets an expected sequence be put together from the shared lists and a few lines of the test's
// own.
std::vector<std::string> CiFlowJoin(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

class CiCliFlowTest : public ::testing::Test {
protected:
    // The records are cleared before the context is made, so the lists hold only what this test
    // causes.
    void SetUp() override
    {
        g_ciFlowCalls.clear();
        g_ciFlowLogs.clear();
        g_ciFlowEventsPending = false;
        LogAddSink(CiFlowLogSink);
        PropSetSlot(CLI_SLOT_CINEMATIC, CiCliContextCreate());
        StateMsgAddObserver(CICLI_UI_CAMERA_REQUEST, CICLI_UI_START, &ui_);
    }
    // Some tests leave a cut-scene running. The observer is a member of the fixture, so it has to
    // be removed here, before the fixture is destroyed and the registration would point at
    // nothing.
    void TearDown() override
    {
        StateMsgRemoveObserver(&ui_);
        CiCliContextDestroy(PropGetSlot(CLI_SLOT_CINEMATIC));
        PropSetSlot(CLI_SLOT_CINEMATIC, nullptr);
        LogRemoveSink(CiFlowLogSink);
    }

    static CiCliContext* Ctx() { return static_cast<CiCliContext*>(PropGetSlot(CLI_SLOT_CINEMATIC)); }

    // Loads the script in pieces and begins it as messages 250 and 249 do.
    static void LoadAndBegin()
    {
        // Sends the script as one piece; the empty message then loads it. If a cut-scene is
        // running, the data message ends it first and logs that, so loops stop the old one
        // themselves.
        const std::vector<uint8_t> s = CiFlowScript();
        CiCliReceiveData(uint32_t(s.size()), s.data());
        CiCliReceiveData(0, nullptr);
        CiCliBegin(1);
    }

    CiFlowUi ui_;
};

TEST_F(CiCliFlowTest, PiecesOfDataMakeOneScriptAndTheEmptyMessageLoadsIt)
{
    const std::vector<uint8_t> s = CiFlowScript();
    // The cuts fall after the header byte, inside the first time, inside the character H, between
    // the records and inside the second record's head, so the pieces only make sense once joined.
    const size_t cuts[] = {0, 1, 5, 9, 15, 17, s.size()};
    for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
        CiCliReceiveData(uint32_t(cuts[i + 1] - cuts[i]), s.data() + cuts[i]);
        EXPECT_EQ(CiCliIsRunning(), 0u);
    }
    // Gathering alone touches no neighbour; the player is created by the empty message.
    EXPECT_TRUE(g_ciFlowCalls.empty());
    CiCliReceiveData(0, nullptr);
    ASSERT_EQ(CiCliIsRunning(), 1u);
    EXPECT_EQ(g_ciFlowCalls, kCiFlowCreate);
    EXPECT_TRUE(Ctx()->data.empty());

    // The same bytes parsed in one go are the measure for the gathered script.
    CiCliScript whole;
    ASSERT_TRUE(CiCliParse(s.data(), s.size(), &whole));
    const CiCliScript& got = Ctx()->player->script;
    ASSERT_EQ(got.commands.size(), 2u);
    // Compares the raw bytes of both records, which covers every field as long as a command holds
    // plain values.
    EXPECT_EQ(std::memcmp(got.commands.data(), whole.commands.data(), 2 * sizeof(CiCliCommand)), 0);
    EXPECT_EQ(got.pool, whole.pool);
    // The table is indexed by scene number, so using only scene 1 still makes an entry for scene
    // 0.
    ASSERT_EQ(got.scenes.size(), 2u);
    EXPECT_EQ(got.scenes[1].count, 2u);
    // Not begun: the interface's events wait for the begin.
    CiCliUiEvent(3, 4);
    EXPECT_EQ(g_ciFlowCalls, kCiFlowCreate);
}

TEST_F(CiCliFlowTest, BeginAndEndAfterTheLastEventWithEveryEffect)
{
    LoadAndBegin();
    // The 1 given to CiCliBegin arrives in the interface message, and downloads are suspended
    // last.
    EXPECT_EQ(g_ciFlowCalls,
              CiFlowJoin({kCiFlowCreate, kCiFlowBegin, {"UI 10000075 1", "DnSuspend(1)"}}));
    CiCliBindCharacter(7, 1001, u"Ann");
    CiCliBindCharacter(9, 1002, u"Bo");
    // The binding is replaced, but the token is listed a second time: bound holds 7, 9, 7. That is
    // why the end below fades agents 1003, 1002 and 1003 again.
    CiCliBindCharacter(7, 1003, u"Ann2");   // the same token again: the new agent
    CiCliUiEvent(3, 4);
    CiCliPlayScene(1);
    CiCliPlayScene(2);   // beyond the scene table: nothing
    // Only asks for the end. The cut-scene goes on while events are pending, as the first query
    // below shows.
    CiCliRequestEnd();
    g_ciFlowEventsPending = true;
    g_ciFlowCalls.clear();

    Vec3 eye, target;
    float fov = 0;
    // Starts at a value the player does not report, so the check proves that the query writes the
    // flags.
    uint32_t flags = 99;
    CiCliGetCamera(&eye, &target, 0.25f, &fov, &flags);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(CiCliIsRunning(), 1u);
    // Time moves on before the pending events are looked at, so an event that falls due in this
    // frame can play before the end is decided.
    EXPECT_EQ(g_ciFlowCalls, (std::vector<std::string>{"Advance(0.25)", "Pending"}));

    g_ciFlowEventsPending = false;
    g_ciFlowCalls.clear();
    CiCliGetCamera(&eye, &target, 0.5f, &fov, &flags);
    EXPECT_EQ(flags, CICLI_CAMERA_ENDED);
    EXPECT_EQ(CiCliIsRunning(), 0u);
    // The whole end happens inside the query: views and avatars are released, the player
    // destroyed, characters and sound faded back, and only then is the interface told and the
    // download service resumed.
    EXPECT_EQ(g_ciFlowCalls,
              CiFlowJoin({{"Advance(0.5)", "Pending"},
                          kCiFlowEndHead,
                          {"AvSetCharFade(1003,0,1)", "AvSetCharFade(1002,0,1)", "AvSetCharFade(1003,0,1)"},
                          kCiFlowEndTail,
                          {"UI 10000079", "DnSuspend(0)"}}));
    // The end is reported once: the next query has no cut-scene.
    g_ciFlowCalls.clear();
    CiCliGetCamera(&eye, &target, 0.5f, &fov, &flags);
    EXPECT_EQ(flags, 0u);
    // 1.3089969 radians is 75 degrees, the start field of view, which is also what a query without
    // a cut-scene gives.
    EXPECT_FLOAT_EQ(fov, 1.3089969f);
    EXPECT_TRUE(g_ciFlowCalls.empty());
}

TEST_F(CiCliFlowTest, InterfaceEventsSceneAndBindingReachTheirPlaces)
{
    LoadAndBegin();
    g_ciFlowCalls.clear();
    CiCliUiEvent(3, 4);
    CiCliPlayScene(1);
    CiCliPlayScene(0);
    CiCliPlayScene(2);
    // Scene 0 has no commands but is in the table, so it is passed on. The table has two entries,
    // so scene 2 is dropped.
    EXPECT_EQ(g_ciFlowCalls, (std::vector<std::string>{"UI 10000074 3,4", "PlayScene(1)", "PlayScene(0)"}));
    CiCliBindCharacter(7, 1001, u"Ann");
    const CiCliPlayer* p = Ctx()->player;
    const CiCliCharacter& c = p->characters.at(7);
    EXPECT_EQ(c.agent, 1001u);
    // A character keeps the offset of its name in the script's pool. The name is added at the end
    // with its terminator, so the rest of the pool from there is exactly that name.
    EXPECT_EQ(p->script.pool.substr(c.name), std::u16string(u"Ann") + u'\0');
    EXPECT_EQ(p->bound, std::vector<uint32_t>{7});
}

TEST_F(CiCliFlowTest, StartEndsTheRunningCutSceneAndBeginsAnEmptyOne)
{
    LoadAndBegin();
    g_ciFlowCalls.clear();
    CiCliStart(1);
    EXPECT_TRUE(CiFlowLogged("0:Cinematic already running (map #42)"));
    // The map id is read for the log line, then the pending items are dropped and the old
    // cut-scene ends completely before the new player is created. No character was bound, so no
    // fade stands between the head and the tail.
    EXPECT_EQ(g_ciFlowCalls, CiFlowJoin({{"MapGetId", "DropPending"},
                                         kCiFlowEndHead,
                                         kCiFlowEndTail,
                                         {"UI 10000079", "DnSuspend(0)"},
                                         kCiFlowCreate,
                                         kCiFlowBegin,
                                         {"UI 10000075 0", "DnSuspend(1)", "UI 1000007a"}}));
    ASSERT_EQ(CiCliIsRunning(), 1u);
    EXPECT_TRUE(Ctx()->player->script.commands.empty());
    // Without the flag no start message goes to the interface.
    g_ciFlowCalls.clear();
    // This start again ends the one before it. The last call would be the start message if the
    // flag were set.
    CiCliStart(0);
    EXPECT_EQ(g_ciFlowCalls.back(), "DnSuspend(1)");
}

TEST_F(CiCliFlowTest, DataWhileACutScenePlaysEndsItFirst)
{
    LoadAndBegin();
    g_ciFlowCalls.clear();
    // A header byte and one record of kind 28, which has nothing after its time.
    const uint8_t piece[] = {1, 28, 0, 0, 0, 0, 0, 0};
    CiCliReceiveData(sizeof piece, piece);
    EXPECT_TRUE(CiFlowLogged("0:Cinematic already running (map #42)"));
    EXPECT_EQ(CiCliIsRunning(), 0u);
    EXPECT_EQ(g_ciFlowCalls.back(), "DnSuspend(0)");
    // The piece that ends the running cut-scene is not lost; it becomes the start of the next
    // script.
    EXPECT_EQ(Ctx()->data, std::vector<uint8_t>(piece, piece + sizeof piece));
}

TEST_F(CiCliFlowTest, AbortDropsThePendingItemsAndResetsTheCamera)
{
    CiCliAbort();   // nothing loaded: nothing happens
    EXPECT_TRUE(g_ciFlowCalls.empty());
    LoadAndBegin();
    CiCliPlayer* p = Ctx()->player;
    // A copy, taken because the fields are compared after the abort.
    const CiCliOrbit start = p->startCamera;
    p->camera = CiCliOrbit{5, 1, 0.5f, 3};
    p->fov = 0.9f;
    p->lookAt = Vec3{7, 8, 9};
    g_ciFlowEventsPending = true;
    g_ciFlowCalls.clear();
    CiCliAbort();
    // The abort does not end the cut-scene at once: none of the end's calls are made yet, and the
    // player can still be read below.
    EXPECT_EQ(g_ciFlowCalls, std::vector<std::string>{"DropPending"});
    EXPECT_EQ(p->camera.distance, start.distance);
    EXPECT_EQ(p->camera.yaw, start.yaw);
    EXPECT_EQ(p->camera.pitch, start.pitch);
    EXPECT_EQ(p->fov, 1.3089969f);
    // The look-at returns to the point the interface gave at the begin, (1,2,3).
    EXPECT_EQ(p->lookAt.x, 1.0f);
    EXPECT_EQ(p->lookAt.z, 3.0f);
    Vec3 eye, target;
    float fov;
    uint32_t flags;
    // The faked drop only records its call, so the test has to say itself that nothing is pending
    // any more.
    g_ciFlowEventsPending = false;
    // No end request was sent, so the abort itself must have asked for the end. A step of zero
    // seconds is enough to carry it out.
    CiCliGetCamera(&eye, &target, 0, &fov, &flags);
    EXPECT_EQ(flags, CICLI_CAMERA_ENDED);
}

TEST_F(CiCliFlowTest, TheCameraStartsFromTheGameViewsOwn)
{
    // The camera is kept as distance, yaw and pitch around the look-at point, so the first frame
    // must turn these back into the same eye. In the last case the eye is only about 0.56 to the
    // side at a height of 900, where yaw is hardest to recover.
    const struct {
        Vec3 eye, lookAt;
    } cases[] = {
        {{10, -20, -30}, {1, 2, 3}},       // above the look-at point (up is -z)
        {{-5, 0, 40}, {0, 0, 0}},          // below, behind
        {{0.5f, 0.25f, 900}, {0, 0, 0}},   // nearly vertical
    };
    for (const auto& c : cases) {
        ui_.eye = c.eye;
        ui_.lookAt = c.lookAt;
        LoadAndBegin();
        Vec3 eye, target;
        float fov;
        uint32_t flags;
        CiCliGetCamera(&eye, &target, 0.1f, &fov, &flags);
        // The eye goes through angles and back, so it may differ by rounding; the target is passed
        // through and compared exactly.
        EXPECT_NEAR(eye.x, c.eye.x, 1e-3);
        EXPECT_NEAR(eye.y, c.eye.y, 1e-3);
        EXPECT_NEAR(eye.z, c.eye.z, 1e-3);
        EXPECT_EQ(target.x, c.lookAt.x);
        EXPECT_EQ(target.z, c.lookAt.z);
        EXPECT_FLOAT_EQ(fov, 1.3089969f);
        EXPECT_EQ(flags, 0u);
        CiCliStop();
    }
}

TEST_F(CiCliFlowTest, ACameraAtItsLookAtPointKeepsTheLastEye)
{
    LoadAndBegin();
    Vec3 eye, target;
    float fov;
    uint32_t flags;
    CiCliGetCamera(&eye, &target, 0.1f, &fov, &flags);
    const Vec3 last = eye;
    // At distance 0 the eye and the target would be the same point, which leaves no direction to
    // look in.
    Ctx()->player->camera.distance = 0;
    Ctx()->player->lookAt = Vec3{50, 60, 70};
    g_ciFlowLogs.clear();
    CiCliGetCamera(&eye, &target, 0.1f, &fov, &flags);
    // t is the player's clock after two frames of 0.1 seconds.
    EXPECT_TRUE(CiFlowLogged("2:Cinematic Camera: mission=42, t=0.2, lookAt=(50,60,70)"));
    EXPECT_EQ(eye.x, last.x);
    EXPECT_EQ(eye.y, last.y);
    EXPECT_EQ(eye.z, last.z);
    EXPECT_EQ(target.x, 50.0f);
    // A field of view outside 30-135 degrees shows as the start one.
    Ctx()->player->camera.distance = 1;
    // 2.5 radians is about 143 degrees, beyond the limit; the 0.6 tried next is about 34 degrees
    // and is shown as it is.
    Ctx()->player->fov = 2.5f;
    CiCliGetCamera(&eye, &target, 0.1f, &fov, &flags);
    EXPECT_FLOAT_EQ(fov, 1.3089969f);
    Ctx()->player->fov = 0.6f;
    CiCliGetCamera(&eye, &target, 0.1f, &fov, &flags);
    EXPECT_FLOAT_EQ(fov, 0.6f);
}

TEST_F(CiCliFlowTest, AnUnansweredCameraRequestIsLogged)
{
    ui_.answer = false;
    LoadAndBegin();
    EXPECT_TRUE(CiFlowLogged("2:CiCli: the game view gave no camera for the cut-scene"));
    // Without an answer the cut-scene still begins, with a distance of 0.
    EXPECT_EQ(Ctx()->player->camera.distance, 0.0f);
    EXPECT_EQ(CiCliIsRunning(), 1u);
}

TEST_F(CiCliFlowTest, StopEndsWithoutTheInterfaceAndForgetsDataAndActor)
{
    ASSERT_NE(g_ciFlowFactory, nullptr);
    // Calls the registered factory directly, as creating an agent of this type would; the context
    // remembers the agent's id as its actor.
    g_ciFlowFactory(55, 0, 0);
    EXPECT_EQ(Ctx()->actor, 55u);
    LoadAndBegin();
    const uint8_t piece[] = {1, 28};
    CiCliReceiveData(sizeof piece, piece);   // ends the running one, gathers a new script
    g_ciFlowCalls.clear();
    // With nothing running, this makes no calls but still forgets the half-gathered script and the
    // actor.
    CiCliStopGame();
    EXPECT_TRUE(g_ciFlowCalls.empty());   // nothing runs any more
    EXPECT_TRUE(Ctx()->data.empty());
    EXPECT_EQ(Ctx()->actor, 0u);

    LoadAndBegin();
    g_ciFlowCalls.clear();
    CiCliStop();
    // Same as the end reached through the camera query, except that the interface gets no end
    // message.
    EXPECT_EQ(g_ciFlowCalls, CiFlowJoin({kCiFlowEndHead, kCiFlowEndTail, {"DnSuspend(0)"}}));
    EXPECT_EQ(CiCliIsRunning(), 0u);
}

TEST_F(CiCliFlowTest, SkipIsAskedOnlyWithACutScene)
{
    CiCliRequestSkip();
    EXPECT_TRUE(g_ciFlowCalls.empty());
    LoadAndBegin();
    g_ciFlowCalls.clear();
    CiCliRequestSkip();
    // The skip is only a request sent out; nothing here ends the cut-scene locally.
    EXPECT_EQ(g_ciFlowCalls, std::vector<std::string>{"CiMsgSend92"});
}

TEST_F(CiCliFlowTest, MessagesThatNeedACutSceneAreLoggedWithoutOne)
{
    // The lambdas capture nothing, so they convert to plain function pointers. A null log marks
    // the message that is ignored without a warning.
    const struct {
        void (*send)();
        const char* log;
    } cases[] = {
        {[] { CiCliPlayScene(1); }, "2:CiCli: scene request (246) without a loaded cut-scene; ignored"},
        {[] { CiCliBindCharacter(1, 2, u"X"); }, "2:CiCli: character binding (248) without a loaded cut-scene; ignored"},
        {[] { CiCliBegin(1); }, "2:CiCli: begin (249) without a loaded cut-scene; ignored"},
        {[] { CiCliRequestEnd(); }, "2:CiCli: end request (251) without a loaded cut-scene; ignored"},
        {[] { CiCliUiEvent(1, 2); }, nullptr},
    };
    for (const auto& c : cases) {
        g_ciFlowLogs.clear();
        c.send();
        if (c.log != nullptr)
            EXPECT_TRUE(CiFlowLogged(c.log)) << c.log;
        EXPECT_TRUE(g_ciFlowCalls.empty());
        EXPECT_EQ(CiCliIsRunning(), 0u);
    }
}

TEST_F(CiCliFlowTest, ScriptDataIsCappedAtOneMebibyte)
{
    std::vector<uint8_t> piece(1024, 0);
    piece[0] = 1;
    piece[1] = 28;   // kind 28 has no further fields: records of 7 bytes follow
    // 1024 pieces of 1024 bytes make 1048576, exactly the cap, which is still accepted; the single
    // byte after the loop is one too many.
    for (int i = 0; i < 1024; ++i)
        CiCliReceiveData(1024, piece.data());
    EXPECT_EQ(Ctx()->data.size(), CICLI_DATA_MAX);
    EXPECT_FALSE(CiFlowLogged("larger than"));
    CiCliReceiveData(1, piece.data());
    EXPECT_TRUE(CiFlowLogged("2:CiCli: cut-scene script larger than 1048576 bytes; the script is dropped"));
    EXPECT_TRUE(Ctx()->data.empty());
    // After a drop, pieces are ignored until the empty message. Otherwise the middle of the old
    // script would be taken for the start of a new one.
    CiCliReceiveData(1024, piece.data());   // the rest of the dropped script
    EXPECT_TRUE(Ctx()->data.empty());
    CiCliReceiveData(0, nullptr);
    EXPECT_EQ(CiCliIsRunning(), 0u);
    EXPECT_TRUE(g_ciFlowCalls.empty());
    // The next script gathers again.
    CiCliReceiveData(2, piece.data());
    // A header and a lone kind byte are enough for a cut-scene to load, which shows that the
    // dropped state was cleared by the empty message before.
    CiCliReceiveData(0, nullptr);
    EXPECT_EQ(CiCliIsRunning(), 1u);
}

} // namespace

// Recording fakes of the player's neighbours.
void AgRegisterType(uint32_t type, AgFactory factory)
{
    // Other agent types are ignored, so a registration elsewhere cannot replace the factory that
    // the stop test calls.
    if (type == CICLI_AGENT_TYPE)
        g_ciFlowFactory = factory;
}
void MapFreezeViews() { CiFlowRec("MapFreezeViews"); }
void MapThawViews() { CiFlowRec("MapThawViews"); }
// Reached through the linker's wrap option under the mangled name of MapGetId. It records its
// call, so expected lists must include it wherever the map id is read.
extern "C" uint32_t __wrap__Z8MapGetIdv()
{
    CiFlowRec("MapGetId");
    return 42;
}
void AvCinematicBegin() { CiFlowRec("AvCinematicBegin"); }
void AvCinematicEnd() { CiFlowRec("AvCinematicEnd"); }
uint32_t AvSetCharFade(uint32_t agent, uint32_t ms, float target)
{
    CiFlowRec("AvSetCharFade(" + std::to_string(agent) + "," + std::to_string(ms) + "," + CiFlowF(target) + ")");
    return 1;
}
void AvStopCharVoice(uint32_t agent) { CiFlowRec("AvStopCharVoice(" + std::to_string(agent) + ")"); }
void DnSuspend(uint32_t flag) { CiFlowRec("DnSuspend(" + std::to_string(flag) + ")"); }
float SndGetLevel(uint32_t channel)
{
    CiFlowRec("SndGetLevel(" + std::to_string(channel) + ")");
    return 0.5f + 0.1f * float(channel);
}
void SndSetLevel(uint32_t channel, float level) { CiFlowRec("SndSetLevel(" + std::to_string(channel) + "," + CiFlowF(level) + ")"); }
void SndFadeLevel(uint32_t channel, uint32_t ms, float target)
{
    CiFlowRec("SndFadeLevel(" + std::to_string(channel) + "," + std::to_string(ms) + "," + CiFlowF(target) + ")");
}
void SndSetValue(uint32_t key, uint32_t value) { CiFlowRec("SndSetValue(" + std::to_string(key) + "," + std::to_string(value) + ")"); }
void SndRegisterCallback(SndCallbackProc proc, uint32_t key, uint32_t user)
{
    // A missing callback would not show in the recorded line, so it is checked here.
    EXPECT_NE(proc, nullptr);
    CiFlowRec("SndRegisterCallback(" + std::to_string(key) + "," + std::to_string(user) + ")");
}
void SndUnregisterCallback(uint32_t key) { CiFlowRec("SndUnregisterCallback(" + std::to_string(key) + ")"); }
void SndStop(HSound, uint32_t ms) { CiFlowRec("SndStop(" + std::to_string(ms) + ")"); }
void CiMsgSend92() { CiFlowRec("CiMsgSend92"); }
extern "C" void __wrap__Z15PostProcFadeOutf(float time) { CiFlowRec("PostProcFadeOut(" + CiFlowF(time) + ")"); }

// The timelines: recorded; the tests set whether events are pending.
void CiCliPlayerPlayScene(CiCliPlayer*, uint32_t scene) { CiFlowRec("PlayScene(" + std::to_string(scene) + ")"); }
void CiCliPlayerAdvance(CiCliPlayer* player, float seconds)
{
    // The clock has to move here, since the player's log line takes its time from it.
    player->clock += seconds;
    CiFlowRec("Advance(" + CiFlowF(seconds) + ")");
}
void CiCliPlayerDropPending(CiCliPlayer*) { CiFlowRec("DropPending"); }
bool CiCliPlayerEventsPending(const CiCliPlayer*)
{
    // Recorded so that tests can see when in a frame the question is asked, and that it is asked
    // once.
    CiFlowRec("Pending");
    return g_ciFlowEventsPending;
}
