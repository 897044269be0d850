// The reward scene's tables and texts: the model of each broadcast, the
// refused choices, the list text of a lone kind-4 entry and of kinds 1-3,
// and the chat line; texts read back through the independent encoder's dump.
#include "Products/Kv/GameView/GmQuestComplete.h"
#include "Products/Kv/GameView/GmCinematicEffects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelSequence.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"

// Recording fakes of the model, light, fog and view calls the scene makes
// (joined to the graphics fake's calls, so their order shows) and the party
// flag. The chat echo is read from the real chat client's broadcast. The model view stack and the unprojection are
// the program's other fakes (GmViewTest.cpp records the stack among the
// kit's calls; GmViewInputTest.cpp unprojects (x, y) to (10 x, 10 y, 0) on
// the near plane).
namespace {
// Links recording versions of the engine's model, light, fog and view functions into the test and
// checks the reward scene through them. The first tests call the table and text functions directly
// and compare their results. The later ones send reward records to a live scene frame, step the
// clock, and read the recorded calls, the child frames and the chat lines. Settings and results of
// the fakes meet in one global record, which the scene fixture resets before creating the scene.
class CQuestFakeObject : public CRefCounted {};
// Holds both what a test sets for the fakes (flag, sequence count, length) and what they report. A
// setting has to be in place before the reward is sent, because the fakes read it at the moment
// they are called.
struct QuestFakes {
    bool flag4 = false;
    uint32_t sequences = 1;        // how many sequences carry a requested id
    float length = 3.0f;           // the sequence's length in seconds
    // Raised by the create fake and lowered by the object's destructor, so it tells whether the
    // scene has let go of its handle. Being unsigned, one close too many wraps to a huge number
    // and fails the zero check as well.
    uint32_t liveModels = 0;
    uint32_t liveLights = 0;
    std::vector<std::string> chat;
};
QuestFakes g_quest;
std::string QuestDumpOf(EncodedText t);
void QuestClosed(uint32_t* live) { --*live; }
class CQuestModel : public CQuestFakeObject {
public:
    ~CQuestModel() override { QuestClosed(&g_quest.liveModels); }
};
class CQuestLight : public CQuestFakeObject {
public:
    ~CQuestLight() override { QuestClosed(&g_quest.liveLights); }
};
} // namespace

// Defined outside the unnamed namespace because it has to match the engine's declaration at link
// time. The name is decoded back to its file id, so tests can compare plain numbers.
HModel ModelCreate(const char16_t* name, const float* position, uint32_t flags, const HGrTexture*)
{
    GrFakeRecord("ModelCreate", {FileIdDecode(name, nullptr), flags}, {position[0], position[1], position[2]});
    ++g_quest.liveModels;
    return HandleCreate(new CQuestModel, u"HModel", 0, nullptr, nullptr);
}
uint32_t ModelSetSequenceById(HModel, uint32_t id, uint32_t flags)
{
    GrFakeRecord("ModelSetSequenceById", {id, flags}, {});
    return 0;
}
// Answers with first index 5, a number unlike the sequence ids asked for, so the later state query
// shows whether the scene passed on the index it got here.
void ModelGetSequenceInfo(HModel, uint32_t id, uint32_t* first, uint32_t* count)
{
    GrFakeRecord("ModelGetSequenceInfo", {id}, {});
    *first = 5;
    *count = g_quest.sequences;
}
// Reports the length the test chose, which decides when the scene closes the model.
uint32_t ModelGetSequenceState(HModel, uint32_t index, ModelSequenceState* out)
{
    GrFakeRecord("ModelGetSequenceState", {index}, {});
    *out = {0, g_quest.length, 0};
    return 0;
}
uint32_t ModelUpdateAnimation(HModel, Array*, float seconds, uint32_t flags)
{
    GrFakeRecord("ModelUpdateAnimation", {flags}, {seconds});
    return 0;
}
void ModelSetView(const Vec3& position, const Vec3& direction)
{
    GrFakeRecord("ModelSetView", {}, {position.x, position.y, position.z, direction.x, direction.y, direction.z});
}
HGrLight GrLightCreate(uint32_t kind, uint32_t colour, float intensity)
{
    GrFakeRecord("GrLightCreate", {kind, colour}, {intensity});
    ++g_quest.liveLights;
    return HandleCreate(new CQuestLight, u"HGrLight", 0, nullptr, nullptr);
}
void GrLightEnable(HGrLight) { GrFakeRecord("GrLightEnable", {}, {}); }
void GrLightDisable(HGrLight) { GrFakeRecord("GrLightDisable", {}, {}); }
void GrLightSetColor(HGrLight, uint32_t colour, float intensity) { GrFakeRecord("GrLightSetColor", {colour}, {intensity}); }
void GrLightSetDirection(HGrLight, const Vec3& d, uint32_t through)
{
    GrFakeRecord("GrLightSetDirection", {through}, {d.x, d.y, d.z});
}
void GrDevicePushFog(HGrDevice) { GrFakeRecord("GrDevicePushFog", {}, {}); }
void GrDevicePopFog(HGrDevice) { GrFakeRecord("GrDevicePopFog", {}, {}); }
void GrDeviceSetFog(HGrDevice, const uint32_t* colour, float start, float end)
{
    GrFakeRecord("GrDeviceSetFog", {*colour}, {start, end});
}
void GrDeviceSetFadeRange(HGrDevice, float fadeNear, float fadeFar)
{
    GrFakeRecord("GrDeviceSetFadeRange", {}, {fadeNear, fadeFar});
}
void GrTransLookAt(uint32_t stack, const Vec3& eye, const Vec3& target, const Vec3& up)
{
    GrFakeRecord("GrTransLookAt", {stack}, {eye.x, eye.y, eye.z, target.x, target.y, target.z, up.x, up.y, up.z});
}
// Answers with the fixed ray (0, 0, 1), which the draw test finds again as the last three values
// of the view record.
void GrTransScreenRay(Vec3* result, float x, float y)
{
    GrFakeRecord("GrTransScreenRay", {}, {x, y});
    *result = Vec3{0, 0, 1};
}
CGrView* GrModelsAttachView(uint32_t count, const HGrModel*)
{
    GrFakeRecord("GrModelsAttachView", {count}, {});
    return nullptr;
}
bool PyCliIsFlag4() { return g_quest.flag4; }

namespace {

// Copies the words and adds a zero at the end before handing them to the dump. A null text becomes
// "null", so a refused text shows up as a readable mismatch instead of being read.
std::string QuestDump(EncodedText t)
{
    if (t == nullptr) return "null";
    std::vector<uint16_t> w(t, t + TextLength(t));
    w.push_back(0);
    return HudTextDump({w}).at(0);
}
std::string QuestDumpOf(EncodedText t) { return QuestDump(t); }

// The chat lines as the chat panel would receive them: "channel text".
uint32_t QuestChatListener(const FrMsgRecord* r, uintptr_t arg, void*)
{
    if (r->message == UI_MSG_CHAT_LINE) {
        const auto* line = reinterpret_cast<const StateMsgChatLine*>(arg);
        // Joins channel and decoded text into one string, for instance "10 id(1235)", so one
        // comparison covers both.
        g_quest.chat.push_back(std::to_string(line->channel) + " " + QuestDumpOf(line->line));
    }
    return 0;
}

using GmQuestCompleteTest = HudKitTest;

TEST_F(GmQuestCompleteTest, EachBroadcastChoosesItsModelAndSequence)
{
    struct Case {
        uint32_t broadcast;
        bool flag4;
        uint32_t world, grade, a, b;
        bool valid;
        uint32_t file, sequence;
    };
    // In the flagged rows with the flag set, A = 1 and B = 2 join to 3 and take the sequence for
    // both bits, while 4 and 8 have neither low bit and are refused. With it clear the two are not
    // interchangeable: A = 2, B = 1 and A = 1, B = 2 give different sequences.
    const Case cases[] = {
        {GMQUEST_MSG_QUEST, false, 0, 0, 0, 0, true, 301094, 0x35E6AE29},
        {GMQUEST_MSG_QUEST_ECHO, true, 9, 9, 9, 9, true, 301107, 0x35E6AE29},
        {GMQUEST_MSG_TAG, false, 0, 0, 0, 0, true, 293044, 0xD08981E2},
        // Missions: by world and grade; with party flag 4 one model everywhere.
        {GMQUEST_MSG_MISSION, false, 2, 1, 0, 0, true, 175190, 0x31E4DA33},
        {GMQUEST_MSG_MISSION, false, 4, 2, 0, 0, true, 229493, 0x36375250},
        {GMQUEST_MSG_MISSION, false, 5, 3, 0, 0, true, 229493, 0x3000A470},
        {GMQUEST_MSG_MISSION, true, 2, 1, 0, 0, true, 293044, 0xEED59343},
        {GMQUEST_MSG_MISSION, true, 4, 2, 0, 0, true, 293044, 0x36375250},
        {GMQUEST_MSG_MISSION, true, 5, 3, 0, 0, true, 293044, 0x3000A470},
        {GMQUEST_MSG_MISSION, false, 2, 0, 0, 0, false, 0, 0},
        {GMQUEST_MSG_MISSION, false, 2, 4, 0, 0, false, 0, 0},
        {GMQUEST_MSG_MISSION, true, 3, 1, 0, 0, false, 0, 0},
        {GMQUEST_MSG_MISSION, false, 0, 1, 0, 0, false, 0, 0},
        // Flagged rewards: party flag 4 set looks at A or B together.
        {GMQUEST_MSG_FLAGGED, true, 0, 0, 1, 2, true, 293044, 0x36375250},
        {GMQUEST_MSG_FLAGGED, true, 0, 0, 0, 1, true, 293044, 0xEED59343},
        {GMQUEST_MSG_FLAGGED, true, 0, 0, 2, 0, true, 293044, 0xEFFC3528},
        {GMQUEST_MSG_FLAGGED, true, 0, 0, 4, 8, false, 0, 0},
        // Party flag 4 clear: B chooses, A refines.
        {GMQUEST_MSG_FLAGGED, false, 1, 0, 2, 1, true, 9179, 0xCB8A2E7F},
        {GMQUEST_MSG_FLAGGED, false, 1, 0, 1, 1, true, 9179, 0xEED59343},
        {GMQUEST_MSG_FLAGGED, false, 1, 0, 1, 2, true, 9179, 0xB23844D1},
        {GMQUEST_MSG_FLAGGED, false, 1, 0, 2, 2, true, 9179, 0xEFFC3528},
        {GMQUEST_MSG_FLAGGED, false, 1, 0, 3, 0, false, 0, 0},
        {0x10000153, false, 0, 0, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        // The 7s are marks: a refused choice has to leave the output as it was, so finding 7
        // afterwards proves nothing was written to the file id.
        GmRewardModel m{7, 7};
        const bool valid = GmQuestCompleteChooseModel(c.broadcast, c.flag4, c.world, c.grade, c.a, c.b, &m);
        EXPECT_EQ(valid, c.valid) << std::hex << c.broadcast << " " << c.flag4 << " " << c.world << " " << c.grade
                                  << " " << c.a << " " << c.b;
        if (!c.valid) {
            EXPECT_EQ(m.fileId, 7u);
            // A refused row carries zeros for file and sequence, which are not expected values and
            // must not be compared.
            continue;
        }
        EXPECT_EQ(m.fileId, c.file) << std::hex << c.broadcast;
        EXPECT_EQ(m.sequence, c.sequence) << std::hex << c.broadcast << " " << c.a << " " << c.b;
    }
}

TEST_F(GmQuestCompleteTest, ALoneKindFourEntryIsTextedByWhichAmountsAreSet)
{
    struct Case {
        uint32_t a, b, c;
        const char* text;
    };
    // Amounts that are zero drop out and the rest close up: 5, 0, 7 becomes num1=5, num2=7. The
    // first amount is required, so 0, 6, 7 gives the same text as no amounts.
    const Case cases[] = {
        {5, 0, 7, "id(64899, num1=5, num2=7)"},
        {5, 6, 7, "id(61803, num1=5, num2=6, num3=7)"},
        {5, 6, 0, "id(61802, num1=5, num2=6)"},
        {5, 0, 0, "id(1237, num1=5)"},
        {0, 6, 7, "id(3)"},
        {0, 0, 0, "id(3)"},
    };
    for (const Case& c : cases) {
        const GmRewardEntry e{4, {c.a, c.b, c.c}};
        EXPECT_EQ(QuestDump(GmQuestCompleteListText(&e, 1)), c.text);
    }
}

TEST_F(GmQuestCompleteTest, KindsOneToThreeMakeOneListTextAndOneChatLineEach)
{
    const GmRewardEntry e[3] = {{1, {10, 0, 0}}, {2, {20, 1, 2}}, {3, {30, 0, 5}}};
    // The heading comes first, then a separator and a line for each entry. Unlike the lone kind-4
    // text, zero amounts stay in place here: 10, 0, 0 keeps num2=0 and num3=0.
    EXPECT_EQ(QuestDump(GmQuestCompleteListText(e, 3)),
              "id(33631) + id(2) + id(33630, num1=10, num2=0, num3=0, text10=id(33633))"
              " + id(2) + id(33630, num1=20, num2=1, num3=2, text10=id(33635))"
              " + id(2) + id(33630, num1=30, num2=0, num3=5, text10=id(33634))");
    EXPECT_EQ(QuestDump(GmQuestCompleteChatLine(e[1], TextEncodeId(4242))),
              "id(33632, num1=20, num2=1, num3=2, text10=id(33635), text11=id(4242))");
    // Kinds 2 and 3 do not follow the order of the text ids, so the id cannot be computed by
    // adding the kind to a base. A kind outside 1 to 3 gives 0.
    EXPECT_EQ(ConstGetRewardKindText(1), 33633u);
    EXPECT_EQ(ConstGetRewardKindText(2), 33635u);
    EXPECT_EQ(ConstGetRewardKindText(3), 33634u);
    EXPECT_EQ(ConstGetRewardKindText(4), 0u);
    EXPECT_EQ(ConstGetRewardKindText(0), 0u);
}

TEST_F(GmQuestCompleteTest, ListsBreakingTheServersRulesAreRefused)
{
    const GmRewardEntry special[2] = {{4, {1, 2, 3}}, {1, {1, 0, 0}}};
    EXPECT_EQ(GmQuestCompleteListText(special, 2), nullptr) << "a kind-4 entry comes alone";
    // The first entry is fine by itself; one entry of a wrong kind refuses the whole list rather
    // than being left out.
    const GmRewardEntry odd[2] = {{1, {1, 0, 0}}, {5, {1, 0, 0}}};
    EXPECT_EQ(GmQuestCompleteListText(odd, 2), nullptr) << "kinds 1-3 only";
    // The null pointer has to be caught before an entry is read, whatever the count says.
    EXPECT_EQ(GmQuestCompleteListText(nullptr, 3), nullptr) << "a count without entries";
    EXPECT_EQ(GmQuestCompleteListText(odd, 0), nullptr);
    EXPECT_EQ(GmQuestCompleteChatLine(GmRewardEntry{7, {1, 2, 3}}, TextEncodeId(1)), nullptr);
}

// The scene ---------------------------------------------------------------------------------

std::vector<std::string> QuestCallNames(const std::string& prefix = "")
{
    std::vector<std::string> out;
    // Searching backwards from position 0 can match just at the start, so this tests for a prefix;
    // the empty default keeps every call.
    for (const GrFakeCall& c : GrFakeCalls())
        if (c.fn.rfind(prefix, 0) == 0) out.push_back(c.fn);
    return out;
}

class GmQuestSceneTest : public HudKitTest {
protected:
    // The record is reset first, since it is global and would carry counts and chat over from an
    // earlier test. The chat listener is registered before the scene exists. Calls made while the
    // scene starts up are cleared last, so a test sees those its own reward causes.
    void SetUp() override
    {
        HudKitTest::SetUp();
        g_quest = QuestFakes{};
        HudFake().calls.clear();
        HudEnterMap(1, 1);
        const HFrame listener = FrCreate(root, FR_STYLE_HIDDEN, 990, QuestChatListener, 0, nullptr);
        FrRegisterMsg(listener, UI_MSG_CHAT_LINE);
        scene = FrCreate(parent, 0x80, GMQUEST_CHILD_ID, GmQuestCompleteProc, 0, nullptr);
        Step();
        GrFakeCalls().clear();
    }
    // Destroys the scene before the kit is taken down, unless it already removed itself. The
    // counts are checked last, so a model or light handle still held after that fails the test
    // that held it.
    void TearDown() override
    {
        if (scene != 0 && FrIsValid(scene) != 0) FrDestroy(scene);
        HudKitTest::TearDown();
        EXPECT_EQ(g_quest.liveModels, 0u);
        EXPECT_EQ(g_quest.liveLights, 0u);
    }
    void Reward(uint32_t id, const std::vector<StateMsgQuestItem>& items, uint32_t a = 0, uint32_t b = 0,
                EncodedText text = nullptr)
    {
        // An empty list is sent as count 0 with a null pointer. The record lives on this stack
        // frame, so it is valid during the send and no longer.
        const StateMsgQuestList r{text, uint32_t(items.size()), items.empty() ? nullptr : items.data(), a, b};
        FrSendMsg(scene, id, reinterpret_cast<uintptr_t>(&r), nullptr);
    }
    HFrame List() const { return FrGetChildById(scene, GMQUEST_CHILD_LIST); }
    HFrame Text() const { return FrGetChildById(scene, GMQUEST_CHILD_TEXT); }
    std::string ListText() const { return TextOf(List()); }
    static std::string TextOf(HFrame control)
    {
        TArray<char16_t> words;
        FrSendMsg(control, CTL_TEXTML_MSG_GET_TEXT, 0, &words);
        std::vector<uint16_t> w;
        // Stops at the first zero or the end of the array; the terminator is then added back, as
        // the dump takes zero-ended words.
        for (uint32_t i = 0; i < words.Count() && words[i] != 0; ++i) w.push_back(uint16_t(words[i]));
        w.push_back(0);
        return HudTextDump({w}).at(0);
    }
    void Run(uint32_t ms)
    {
        // Moves in steps of 100 ms, so a duration that is not a multiple is rounded up: Run(250)
        // passes 300.
        for (uint32_t t = 0; t < ms; t += 100) Step(100);
    }
    HFrame scene = 0;
};

TEST_F(GmQuestSceneTest, ARewardStartsItsModelAndLightShowsItsListAndEchoesIt)
{
    // Entry {4, a, c, b} as the game-state client lays it out: amounts 5, 0, 7.
    Reward(GMQUEST_MSG_QUEST_ECHO, {{4, 5, 7, 0}});
    const std::vector<GrFakeCall> created = GrFakeCallsOf("ModelCreate");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].ids, (std::vector<uint64_t>{301107, 18}));
    EXPECT_EQ(created[0].values, (std::vector<float>{0, 0, 0}));
    ASSERT_EQ(GrFakeCallsOf("ModelSetSequenceById").size(), 1u);
    EXPECT_EQ(GrFakeCallsOf("ModelSetSequenceById")[0].ids, (std::vector<uint64_t>{0x35E6AE29, 4}));
    // Index 5 is what the sequence info fake returned, so the length is asked for the found
    // sequence, not for the requested id.
    EXPECT_EQ(GrFakeCallsOf("ModelGetSequenceState").at(0).ids, (std::vector<uint64_t>{5}));
    // The light: white at 1, direction (1, -1, 1), white at 0.5, off.
    EXPECT_EQ(QuestCallNames("GrLight"), (std::vector<std::string>{"GrLightCreate", "GrLightSetDirection",
                                                                  "GrLightSetColor", "GrLightDisable"}));
    EXPECT_EQ(GrFakeCallsOf("GrLightCreate")[0].ids, (std::vector<uint64_t>{0, 0xFFFFFFFF}));
    EXPECT_EQ(GrFakeCallsOf("GrLightSetDirection")[0].values, (std::vector<float>{1, -1, 1}));
    EXPECT_EQ(GrFakeCallsOf("GrLightSetColor")[0].values, (std::vector<float>{0.5f}));
    ASSERT_NE(List(), 0u);
    EXPECT_EQ(ListText(), "id(64899, num1=5, num2=7)");
    EXPECT_EQ(Text(), 0u) << "a record without a reward text";
    // The echo carries the same text as the list frame, on channel 10.
    EXPECT_EQ(g_quest.chat, (std::vector<std::string>{"10 id(64899, num1=5, num2=7)"}));
    EXPECT_FLOAT_EQ(FrGetAlpha(List()), 0.0f) << "fades in from 0";
}

TEST_F(GmQuestSceneTest, TheQuestRewardEchoesNothingAndTheOthersOneChatLinePerEntry)
{
    // The last two words are swapped against the entry's amounts: {2, 20, 2, 1} becomes 20, 1, 2
    // and shows as num1=20, num2=1, num3=2.
    const std::vector<StateMsgQuestItem> three = {{1, 10, 0, 0}, {2, 20, 2, 1}, {3, 30, 5, 0}};
    Reward(GMQUEST_MSG_QUEST, three);
    EXPECT_TRUE(g_quest.chat.empty());
    ASSERT_NE(List(), 0u);
    EXPECT_EQ(ListText().rfind("id(33631) + id(2) + id(33630, num1=10, num2=0, num3=0, text10=id(33633))", 0), 0u)
        << ListText();
    // Sends the same entries under the other broadcast while the first reward is still showing, so
    // the difference in chat comes from the broadcast alone and the replacement can be checked
    // too.
    Reward(GMQUEST_MSG_QUEST_ECHO, three);
    ASSERT_EQ(g_quest.chat.size(), 3u);
    for (const std::string& line : g_quest.chat) EXPECT_EQ(line.rfind("10 id(33632, ", 0), 0u) << line;
    // The match ends at "text11=id(", leaving open which text fills that place.
    EXPECT_NE(g_quest.chat[1].find("num1=20, num2=1, num3=2, text10=id(33635), text11=id("), std::string::npos)
        << g_quest.chat[1];
    // The new reward replaced model and light.
    EXPECT_EQ(g_quest.liveModels, 1u);
    EXPECT_EQ(g_quest.liveLights, 1u);
}

TEST_F(GmQuestSceneTest, FlaggedRewardsEchoTheirFlagLinesAndARefusedChoiceShowsNoModel)
{
    g_quest.flag4 = false;
    // A = 1 and B = 3, with the party flag clear. The sequence is the one the table test has for A
    // = 1, B = 1, so when B has both bits the low one decides.
    Reward(GMQUEST_MSG_FLAGGED, {{4, 3, 0, 0}}, 1, 3);
    ASSERT_EQ(GrFakeCallsOf("ModelCreate").size(), 1u);
    EXPECT_EQ(GrFakeCallsOf("ModelCreate")[0].ids[0], 9179u);
    EXPECT_EQ(GrFakeCallsOf("ModelSetSequenceById")[0].ids[0], 0xEED59343u);
    EXPECT_EQ(g_quest.chat, (std::vector<std::string>{"10 id(1235)", "10 id(1236)", "10 id(1237, num1=3)"}));
    // Without clearing, the model call and chat of the reward above would be counted for the next
    // one.
    GrFakeCalls().clear();
    g_quest.chat.clear();
    // B without bits: no model, the list still shows.
    Reward(GMQUEST_MSG_FLAGGED, {{4, 3, 0, 0}}, 1, 0);
    EXPECT_TRUE(GrFakeCallsOf("ModelCreate").empty());
    // The refused reward has also closed the model of the reward before it, so nothing old keeps
    // playing beside the new list.
    EXPECT_EQ(g_quest.liveModels, 0u);
    EXPECT_TRUE(HudLogged("outside the model table"));
    EXPECT_NE(List(), 0u);
    // A list outside the rules shows none and is logged.
    Reward(GMQUEST_MSG_TAG, {{6, 1, 1, 1}});
    EXPECT_EQ(List(), 0u);
    EXPECT_TRUE(HudLogged("list outside the rules"));
}

TEST_F(GmQuestSceneTest, TheDrawLooksFromItsFixedEyeClearsDepthAndLightsAndFogsOnlyWhileDrawing)
{
    Reward(GMQUEST_MSG_TAG, {});
    // Drops the calls made on receiving the reward, leaving those of the single frame stepped
    // next.
    GrFakeCalls().clear();
    Step(16);
    const std::vector<GrFakeCall> look = GrFakeCallsOf("GrTransLookAt");
    ASSERT_EQ(look.size(), 1u) << "one draw";
    EXPECT_EQ(look[0].ids, (std::vector<uint64_t>{GR_STACK_VIEW}));
    // Three points in a row: the eye at (0, 250, -35), the target at the origin and an up vector
    // of (0, 0, -1).
    EXPECT_EQ(look[0].values, (std::vector<float>{0, 250, -35, 0, 0, 0, 0, 0, -1}));
    const std::vector<GrFakeCall> clear = GrFakeCallsOf("GrDeviceClear");
    ASSERT_FALSE(clear.empty());
    // The last clear is taken because other parts of the frame may clear before the scene does.
    EXPECT_EQ(clear.back().ids, (std::vector<uint64_t>{2, 0})) << "depth only";
    // In order: clear, light on, view record, animation, fog pushed and
    // off, render, fog popped, light off.
    std::vector<std::string> order;
    // Keeps just the kinds of call whose order matters. Others, such as the look-at, may fall
    // between them without breaking the match, while an additional light, model or fog call in the
    // middle does break it, since the search wants an unbroken run.
    for (const GrFakeCall& c : GrFakeCalls()) {
        if (c.fn == "GrDeviceClear" || c.fn.rfind("GrLight", 0) == 0 || c.fn.rfind("Model", 0) == 0 ||
            (c.fn.rfind("GrDevice", 0) == 0 && c.fn.find("Fog") != std::string::npos) || c.fn == "GrDeviceSetFadeRange" ||
            c.fn == "GrDeviceRender")
            order.push_back(c.fn);
    }
    const std::vector<std::string> want = {"GrDeviceClear", "GrLightEnable", "ModelSetView",
                                           "ModelUpdateAnimation", "GrDevicePushFog",
                                           "GrDeviceSetFog", "GrDeviceSetFadeRange", "GrDeviceRender",
                                           "GrDevicePopFog", "GrLightDisable"};
    EXPECT_NE(std::search(order.begin(), order.end(), want.begin(), want.end()), order.end())
        << ::testing::PrintToString(order);
    EXPECT_EQ(GrFakeCallsOf("GrDeviceSetFog").at(0).values, (std::vector<float>{0, 0}));
    // The view record from the screen centre: unprojected (0, 0) and its ray.
    EXPECT_EQ(GrFakeCallsOf("ModelSetView").at(0).values, (std::vector<float>{0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(GrFakeCallsOf("GrTransScreenRay").at(0).values, (std::vector<float>{0, 0}));
    // Pushing and popping the model view is recorded in the kit's own list, so it cannot be part
    // of the order above. Searching for the pop from the push onwards shows at least that it comes
    // later.
    const std::vector<std::string>& kit = HudFake().calls;
    const auto push = std::find(kit.begin(), kit.end(), "ModelPushView");
    ASSERT_NE(push, kit.end());
    EXPECT_NE(std::find(push, kit.end(), "ModelPopView"), kit.end());
}

TEST_F(GmQuestSceneTest, TheModelClosesAtItsSequenceEndTheListAfterEightSecondsAndThenTheScene)
{
    // Has to come before the reward, because the scene asks for the length when it starts the
    // sequence.
    g_quest.length = 2.0f;
    Reward(GMQUEST_MSG_QUEST_ECHO, {{4, 1, 0, 0}});
    ASSERT_EQ(g_quest.liveModels, 1u);
    Run(1500);
    EXPECT_EQ(g_quest.liveModels, 1u);
    // 2.5 s have passed in total, half a second beyond the sequence. The list keeps its own time
    // and is still whole.
    Run(1000);
    EXPECT_EQ(g_quest.liveModels, 0u) << "closed when the 2-s sequence ended";
    EXPECT_EQ(g_quest.liveLights, 0u);
    ASSERT_NE(List(), 0u);
    EXPECT_FLOAT_EQ(FrGetAlpha(List()), 1.0f);
    Run(5000);   // 7.5 s: fading out
    ASSERT_NE(List(), 0u);
    EXPECT_LT(FrGetAlpha(List()), 1.0f);
    // The list goes about 8 s after it came (7 s shown, 1 s fading); the
    // scene follows within the next once-a-second check.
    uint32_t ms = 7500;
    // Checks the scene before asking for its child, as the scene may go too. The limit of 12 s
    // ends the loop if the list should stay.
    while (FrIsValid(scene) != 0 && List() != 0 && ms < 12000) {
        Step(100);
        ms += 100;
    }
    EXPECT_GE(ms, 8000u);
    EXPECT_LE(ms, 9000u);
    const uint32_t listGone = ms;
    while (FrIsValid(scene) != 0 && ms < 12000) {
        Step(100);
        ms += 100;
    }
    EXPECT_EQ(FrIsValid(scene), 0u);
    // Allows one full second for the check to come round, plus a little for the 100 ms steps.
    EXPECT_LE(ms - listGone, 1200u);
    scene = 0;
}

// The reward text: echoed even by the quest reward (which echoes no list),
// fading in over 1 s, whole until 7 s, fading out over the next second; a
// later reward with another text replaces it and restarts its time, one
// without a text removes it.
TEST_F(GmQuestSceneTest, TheRewardTextFadesInStaysSevenSecondsAndGoesAndIsEchoedAndReplaced)
{
    Reward(GMQUEST_MSG_QUEST, {}, 0, 0, TextEncodeId(40827));
    ASSERT_NE(Text(), 0u);
    // This record has a list but no text, the reverse of the one before, so the text must go
    // although a reward is showing.
    Reward(GMQUEST_MSG_QUEST, {{1, 10, 0, 0}});
    EXPECT_EQ(Text(), 0u) << "a reward without a text removes the old text";
    g_quest.chat.clear();
    Reward(GMQUEST_MSG_QUEST, {{1, 10, 0, 0}}, 0, 0, TextEncodeId(40825));
    ASSERT_NE(Text(), 0u);
    EXPECT_EQ(TextOf(Text()), "id(40825)");
    EXPECT_EQ(g_quest.chat, (std::vector<std::string>{"10 id(40825)"})) << "the text, not the list";
    EXPECT_FLOAT_EQ(FrGetAlpha(Text()), 0.0f);
    // Half of the one-second fade, so the opacity should be near 0.5; the bounds leave room for
    // step size.
    Run(500);
    EXPECT_GT(FrGetAlpha(Text()), 0.2f);
    EXPECT_LT(FrGetAlpha(Text()), 0.8f);
    Run(1000);
    EXPECT_FLOAT_EQ(FrGetAlpha(Text()), 1.0f);
    Run(4600);   // 6.1 s: a new text replaces the old one
    g_quest.chat.clear();
    Reward(GMQUEST_MSG_QUEST, {}, 0, 0, TextEncodeId(40826));
    ASSERT_NE(Text(), 0u);
    EXPECT_EQ(TextOf(Text()), "id(40826)");
    EXPECT_EQ(List(), 0u) << "a reward without entries removes the list";
    EXPECT_EQ(g_quest.chat, (std::vector<std::string>{"10 id(40826)"}));
    // Had the time not restarted, the text would be gone 1.9 s after the replacement, because the
    // old one was 6.1 s into its 8 s.
    Run(6900);   // 7 s after the new one: still whole
    ASSERT_NE(Text(), 0u);
    EXPECT_FLOAT_EQ(FrGetAlpha(Text()), 1.0f);
    Run(600);
    ASSERT_NE(Text(), 0u);
    EXPECT_LT(FrGetAlpha(Text()), 0.8f) << "fading out";
    // 6.9 + 0.6 + 0.9 = 8.4 s after the replacement, past the seven seconds of stay and the one of
    // fading.
    Run(900);
    EXPECT_EQ(Text(), 0u) << "gone 8 s after it came";
}

TEST_F(GmQuestSceneTest, TheListSitsSixtyUnitsOverTheLowerBarAndTheTextSeventyUnderTheUpperOneBothCentred)
{
    Reward(GMQUEST_MSG_QUEST_ECHO, {{4, 1, 0, 0}}, 0, 0, TextEncodeId(40825));
    Step();
    Step();
    float size[2] = {}, pos[2] = {}, listSize[2] = {};
    FrGetGeometry(scene, nullptr, size, nullptr, nullptr);
    FrGetGeometry(List(), pos, listSize, nullptr, nullptr);
    float insets[4] = {};
    GmCinematicLetterbox(insets);
    EXPECT_GT(listSize[0], 0.0f);
    EXPECT_NEAR(pos[0] + listSize[0] / 2, size[0] / 2, 1.0f);
    // Heights count from the bottom and insets[1] is the lower bar: a bar of 100 puts the list's
    // lower edge at 160.
    EXPECT_NEAR(pos[1], insets[1] + 60.0f, 1.0f);
    // The reward text hangs 70 units under the upper bar.
    const HFrame text = Text();
    ASSERT_NE(text, 0u);
    float textPos[2] = {}, textSize[2] = {};
    FrGetGeometry(text, textPos, textSize, nullptr, nullptr);
    EXPECT_GT(textSize[1], 0.0f);
    EXPECT_NEAR(textPos[0] + textSize[0] / 2, size[0] / 2, 1.0f);
    // Compares the upper edge, position plus height, measured down from the top: with a height of
    // 768 and an upper bar of 100 it lies at 768 - 100 - 70 = 598.
    EXPECT_NEAR(textPos[1] + textSize[1], size[1] - insets[3] - 70.0f, 1.0f);
}

} // namespace
