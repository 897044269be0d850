// Character creation's whole road end to end, on the UI kit's harness (the
// real engine on the headless device) with the real account and game
// sessions against auth_server.py and game_server.py: the login lists no
// character; a click on the character selection's "CharCreate" makes the
// test's Game frame ask to play as the program's Game frame does for a new
// character, the map client enters the game server, whose "creation
// started" (380) opens the creation frame with its real steps. Injected
// double clicks choose a chapter card, a profession card and a sex card
// (each reaches the next step; the chapter and profession reach the server
// as 88), arrow keys move the hair style picker's marching frame (its band read
// from the capture where the grid's rule puts it), a name typed in the name
// step enables "Create", whose click reaches the game server as 132 with
// the name and the appearance word. The server's created answer (378) makes
// the frame ask the authentication server to play the character (message
// 10 with the name); its answer hands the created record to the Game frame
// (notification 8).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Host/HostInput.h"
#include "Products/Kv/GameView/GmDoll.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/Tests/CliSlotRegistrar.h"
#include "Products/Kv/Text/CharData.h"
#include "Products/Kv/Ui/CharCreate.h"
#include "Products/Kv/Ui/CrSteps.h"
#include "Products/Kv/Ui/Tests/LoginE2E/SessionE2E.h"
#include "Products/Kv/Ui/UiCardSelect.h"
#include "Products/Kv/Ui/UiChSelect.h"
#include "Products/Kv/Ui/UiNeighbours.h"
#include "Products/Kv/Ui/UiScreenNeighbours.h"
#include "TestSupport/KvHeadlessGl.h"
#include "TestSupport/KvTest.h"

// The download manager and the preference store's sends have no place in
// this harness.
uint32_t DnProcess() { return 0; }
void CharCliSendPrefsBlock(uint32_t, const void*) {}
uint32_t GcStorePreferences(uint32_t, const void*) { return 0; }

namespace {
// The doll control is not built yet: the test's doll records the words it
// is given, by frame.
std::map<HFrame, uint32_t> g_dollWords;
// The composite lists are not built yet: six faces and six hair styles for
// every combination.
const uint16_t kStyles[6] = {1, 2, 3, 4, 5, 6};
} // namespace

uint32_t GmDollProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == GM_DOLL_MSG_APPEARANCE) g_dollWords[record->frame] = uint32_t(arg);
    if (record->message >= FR_MSG_CONTROL && record->message < FR_MSG_UI) return 0;
    return FrCallBaseProc(record, arg, out);
}

const uint16_t* CompositeDataGetList(uint32_t, uint32_t, uint32_t, uint32_t* count)
{
    if (count != nullptr) *count = 6;
    return kStyles;
}

namespace {

const CliSlotRegistrar kRoadRegistrar;

constexpr int32_t kSelectionId = 1;
constexpr int32_t kCreationId = 3;
constexpr uint32_t kVkLeft = 0x25, kVkRight = 0x27, kVkDown = 0x28;

struct RoadHeard {
    uint32_t createNotes = 0;
    std::vector<uint8_t> created;   // the record of notification 8
};
RoadHeard g_road;
HFrame g_roadGame = 0;

// The test's Game frame: the selection's create request asks to play for a
// new normal character (the program's Game frame's request for the
// character screen), the server's creation start opens the creation frame,
// and notification 8 is kept.
uint32_t RoadGameProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->childId == kSelectionId && n->code == UI_CHSEL_NOTE_CREATE) {
            ++g_road.createNotes;
            FrShow(n->frame, 0);
            MsCliRequestPlay(0);
        }
        if (n->childId == kCreationId && n->code == 8 && n->arg != 0) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(n->arg);
            g_road.created.assign(bytes, bytes + sizeof(UiCreatedCharacter));
        }
        return 0;
    }
    if (record->message == UI_MSG_CHARACTER_CREATION && FrGetChildById(record->frame, kCreationId) == 0) {
        const uintptr_t param[2] = {0, 0};
        FrCreate(record->frame, FR_STYLE_FILL, kCreationId, CharCreateProc, reinterpret_cast<uintptr_t>(param),
                 nullptr);
    }
    return FrCallBaseProc(record, arg, out);
}

void BuildRoad()
{
    UiE2EInitInstallOnce();
    PrefInitialize();
    g_road = RoadHeard{};
    g_dollWords.clear();
    g_roadGame = FrCreate(0, FR_STYLE_FILL, 60, RoadGameProc, 0, u"RoadGame");
    FrRegisterMsg(g_roadGame, UI_MSG_CHARACTER_CREATION);
    MsCliHookEvents();
}

class CharCreateRoadE2E : public SessionE2E {
protected:
    void TearDown() override
    {
        if (servers != nullptr && context != nullptr) StopSession();
        if (context != nullptr && g_roadGame != 0)
            InContext([] {
                MsCliUnhookEvents();
                FrDestroy(g_roadGame);
                return 0;
            });
        g_roadGame = 0;
        SessionE2E::TearDown();
    }
    HFrame Creation() const
    {
        return InContext([] { return g_roadGame != 0 ? FrGetChildById(g_roadGame, kCreationId) : HFrame(0); });
    }
    HFrame Step(int32_t id) const { return InContext([this, id] { return FrGetChildById(Creation(), id); }); }
    bool Shown(int32_t id) const
    {
        return InContext([this, id] {
            const HFrame child = FrGetChildById(Creation(), id);
            return child != 0 && FrIsShown(child) != 0;
        });
    }
    // The root point of card i's centre of n cards on a card selector laid
    // out with params (the selector's camera and track).
    std::array<float, 2> CardCentre(HFrame selector, const UiCardSelectParams& params, uint32_t i, uint32_t n) const
    {
        const std::array<float, 4> r = Outer(selector);
        const float w = r[2] - r[0], h = r[3] - r[1];
        UiCardTrack track;
        UiCardTrackLayout(params, w, h, &track);
        float p[3], d[3];
        UiCardTrackEval(track, UiCardPlace(params.visible, n, i, 0), p, d);
        const float tx = std::tan(track.fov / 2), ty = tx / (w / h);
        const float depth = p[2] + 1.3032253f;
        return {r[0] + (p[0] / depth / tx + 1) / 2 * w, r[1] + (p[1] / depth / ty + 1) / 2 * h};
    }
    // An arrow key of the navigation block (an extended key).
    void ArrowKey(uint32_t vk)
    {
        ASSERT_TRUE(HostInjectKey(wnd, vk, true, true));
        ASSERT_TRUE(HostInjectKey(wnd, vk, false, true));
        Frames();
    }
    void DoubleClickCard(int32_t step, const UiCardSelectParams& params, uint32_t i, uint32_t n)
    {
        const HFrame selector = InContext([this, step] { return FrGetChildById(Step(step), 0); });
        ASSERT_NE(selector, 0u) << step;
        const std::array<float, 2> c = CardCentre(selector, params, i, n);
        const std::array<int, 2> p = Pixel(c[0], c[1]);
        ASSERT_TRUE(HostInjectMouseMove(wnd, p[0], p[1]));
        Frames();
        for (const bool second : {false, true}) {
            ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, p[0], p[1], second));
            Frames();
            ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, p[0], p[1], false));
            Frames();
        }
        // The next step's cards come in.
        Frames(30);
    }
    // The window pixel in the middle of the marching frame's left band for
    // option i of a picker: the frame's lower-left corner is (col x 73 + 8 -
    // 8.1, h - row x 73 - 23 - 7.1) in the picker (col = i AND 3, row = i /
    // 4 + 1), its side 85.1, the band 0.12987013 of it.
    std::array<int, 2> BandPixel(HFrame picker, uint32_t option) const
    {
        const std::array<float, 4> r = Outer(picker);
        const float h = r[3] - r[1];
        const float col = float(option & 3), row = float(option / 4 + 1);
        const float x0 = r[0] + col * 73 + 8 - 8.1f, y0 = r[1] + h - row * 73 - 23 - 7.1f;
        const float band = 85.1f * 0.12987013f;
        return Pixel(x0 + band / 2, y0 + 85.1f / 2);
    }
};

// The colours of a capture at window pixels, read by PIL: "r g b" a point.
std::vector<std::array<int, 3>> ColoursAt(const std::string& png, const std::vector<std::array<int, 2>>& points)
{
    std::string input = png + "\n";
    for (const auto& p : points) input += std::to_string(p[0]) + " " + std::to_string(p[1]) + "\n";
    const std::string out = KvRunPython("import sys\nfrom PIL import Image\nlines = sys.stdin.read().split('\\n')\n"
                                         "im = Image.open(lines[0]).convert('RGB')\n"
                                         "for l in lines[1:]:\n"
                                         "    if l.strip():\n"
                                         "        x, y = map(int, l.split())\n"
                                         "        print(*im.getpixel((x, y)))\n",
                                         input);
    std::vector<std::array<int, 3>> colours;
    std::istringstream in(out);
    for (std::array<int, 3> c{}; in >> c[0] >> c[1] >> c[2];) colours.push_back(c);
    return colours;
}

bool Near(const std::array<int, 3>& a, const std::array<int, 3>& b)
{
    for (int k = 0; k < 3; ++k)
        if (std::abs(a[k] - b[k]) > 3) return false;
    return true;
}

std::vector<uint8_t> HexBytes(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST_F(CharCreateRoadE2E, FromTheSelectionThroughTheStepsToThePlayRequest)
{
    // The login (chapters 1-3 open: access bits 0-2) with no character and
    // the request to play answered with the game server's address; later
    // the play request of the created character.
    const NetAddr address = gcnet::Loopback(1);
    const std::string addressHex = gcnet::Hex(reinterpret_cast<const uint8_t*>(&address), sizeof address);
    const std::string account = StateE2EServers::kLoginAccountId;
    StartUi(BuildRoad);
    ASSERT_FALSE(HasFatalFailure());
    StartSession(
        R"({"account": "ann@example.org", "password": "secret words", "steps": [{"expect": 2}, {"hello": 7},)"
        R"( {"expect": 4}, {"send": 17, "values": ["$txn", 2, 5, "0700000000000000", "0000000000000000", ")" +
        account + R"(", ")" + StateE2EServers::kLoginCharacterId + R"(", 0, null, "01000200", 1, 9]},)"
        R"( {"send": 3, "values": ["$txn", 0]}, {"expect": 41}, {"send": 9, "values": ["$txn", 77, 900, ")" +
        addressHex + R"(", 55]},)"
        R"( {"expect": 10, "seconds": 60}, {"send": 17, "values": ["$txn", 2, 5, "0700000000000000", )"
        R"("0000000000000000", ")" + account + R"(", "44444444444444444444444444444444", 0, null, "01000200", 1, 9]},)"
        R"( {"send": 8, "values": ["$txn", 7, ")" + addressHex + R"(", 0]}, {"wait_stop": true}]})");
    InContext([] {
        GcLogin(u"ann@example.org", u"secret words", u"", u"", 0);
        return 0;
    });
    ASSERT_TRUE(PumpUntil([this] {
        return InContext([] { return GcRequestHead() == nullptr && GcGetTerritory() == 2; });
    })) << servers->Transcript();

    // The selection screen; a click on its shown create button.
    InContext([] {
        FrCreate(g_roadGame, 128, kSelectionId, UiChSelectProc, 0, u"CharSelect");
        return 0;
    });
    Frames(30);
    const HFrame button = InContext([] {
        const HFrame selection = FrGetChildById(g_roadGame, kSelectionId);
        for (const int32_t id : {int32_t(UI_CHSEL_CREATE), int32_t(UI_CHSEL_CREATE_NOCHAR)})
            if (const HFrame b = FrGetChildById(selection, id); b != 0 && FrIsShown(b) != 0 && FrIsEnabled(b) != 0)
                return b;
        return HFrame(0);
    });
    ASSERT_NE(button, 0u) << "no create button to click";
    ClickRect(Outer(button).data());
    ASSERT_EQ(g_road.createNotes, 1u);
    ASSERT_TRUE(PumpUntil([this] { return InContext([] { return MsCliIsInGame(); }); })) << servers->Transcript();

    // The server starts creation: the chapter step with chapter 3's card
    // chosen (the last open one), asked for at once; the server's item
    // message ends the request.
    servers->Send(380);
    servers->Feed(R"({"expect": 131})");
    servers->Expect(88, "3, 1");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(30);
    ASSERT_NE(Creation(), 0u) << servers->Transcript();
    ASSERT_TRUE(Shown(CHAR_CREATE_CHAPTER));
    servers->Send(339, "11, 0");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(10);

    // Each choice of a double click (its first click, then the confirmed
    // one) asks for the profession: the second waits for the first's
    // answer, the server's item message, and follows it.
    const auto answered = [this](const std::string& values) {
        servers->Expect(88, values);
        servers->Send(339, "11, 0");
        servers->Expect(88, values);
        servers->Send(339, "11, 0");
        ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
        Frames(10);
    };

    // A double click on chapter 2's card: 88 {2, 1} (with the colours) and
    // the profession step.
    DoubleClickCard(CHAR_CREATE_CHAPTER, UiCardSelectParams{0.5f, 0.5f, 0, 0.5f, 1.0f, 5}, 1, 3);
    answered("2, 1");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(Shown(CHAR_CREATE_PROFESSION));
    EXPECT_FALSE(Shown(CHAR_CREATE_CHAPTER));

    // Chapter 2 offers professions 1-8: a double click on the third card
    // asks for profession 3 and moves to the sex step.
    DoubleClickCard(CHAR_CREATE_PROFESSION, UiCardSelectParams{0.33296212f, 1.3f, 0, 0.988989f, 1.0f, 10}, 2, 8);
    answered("2, 3");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(Shown(CHAR_CREATE_SEX));
    EXPECT_FALSE(Shown(CHAR_CREATE_PROFESSION));

    // A double click on the second sex card moves to the appearance step.
    DoubleClickCard(CHAR_CREATE_SEX, UiCardSelectParams{0.4f, 0.4f * 512 / 256, -0.2f, 0, 1.0f, 4}, 1, 2);
    ASSERT_TRUE(Shown(CHAR_CREATE_APPEARANCE));
    EXPECT_FALSE(Shown(CHAR_CREATE_SEX));

    // The hair style picker (the group's child 0, active at first) over six
    // styles, two rows of four cells: a click on style 0's doll chooses it;
    // right moves to style 1, down to style 5 (the row below), left to 4.
    const HFrame picker = InContext([this] { return FrGetChildById(Step(CHAR_CREATE_APPEARANCE), 0); });
    ASSERT_NE(picker, 0u);
    Frames(60);
    const std::array<float, 4> grid = Outer(picker);
    Click(grid[0] + 8 + 34, grid[3] - 73 - 23 + 34);
    Frames(40);
    // The frame's band where the rule puts option 0, and not option 4's.
    const std::vector<std::array<int, 2>> places = {BandPixel(picker, 0), BandPixel(picker, 4)};
    const std::vector<std::array<int, 3>> before = ColoursAt(Capture("road-style-0"), places);
    ASSERT_EQ(before.size(), 2u);
    EXPECT_FALSE(Near(before[0], before[1])) << "the band is only around option 0";
    for (const uint32_t vk : {kVkRight, kVkDown, kVkLeft}) ArrowKey(vk);
    Frames(30);
    // The band has moved to option 4's place.
    const std::vector<std::array<int, 3>> after = ColoursAt(Capture("road-style-4"), places);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_TRUE(Near(after[1], before[0])) << "the band around option 4";
    EXPECT_FALSE(Near(after[0], before[0])) << "no band around option 0";
    // Style 4's doll shows the word the character now has (its height bits
    // all set).
    const uint32_t styleWord = InContext([picker] {
        const auto it = g_dollWords.find(FrGetChildById(picker, CR_PICK_FIRST_ITEM + 4));
        return it != g_dollWords.end() ? it->second : 0u;
    });
    ASSERT_NE(styleWord, 0u);
    // The chosen chapter (index 1) and sex; the profession in the word
    // follows the server's confirmation of the preview character's, which
    // this server does not send.
    EXPECT_EQ(CharDataGetField(4, styleWord), 1u) << "chapter index";
    EXPECT_EQ(CharDataGetField(6, styleWord), 1u) << "sex";

    // The name step: "Create" waits for a valid name; a typed one enables it.
    const std::array<float, 4> nameMarker = InContext([this] {
        return Outer(FrGetChildById(FrGetChildById(Creation(), CHAR_CREATE_STATE), 5));
    });
    ClickRect(nameMarker.data());
    Frames(10);
    ASSERT_TRUE(Shown(CHAR_CREATE_NAME));
    const HFrame create = Step(CHAR_CREATE_CREATE);
    ASSERT_NE(create, 0u);
    EXPECT_FALSE(InContext([create] { return FrIsEnabled(create) != 0; }));
    const HFrame edit = InContext([this] { return FrGetChildById(Step(CHAR_CREATE_NAME), 1); });
    ClickRect(Outer(edit).data());
    Type("Dee Four");
    Frames(5);
    ASSERT_TRUE(InContext([create] { return FrIsEnabled(create) != 0; }));

    // Create: 132 with the name and the appearance word, then the server's
    // created answer and the play request at the authentication server.
    ClickRect(Outer(create).data());
    servers->Feed(R"({"expect": 132})");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    servers->Send(378, R"([85, 85, 85, 85, 85, 85, 85, 85, 85, 85, 85, 85, 85, 85, 85, 85], "Dee Four", 7, null, [])");
    ASSERT_TRUE(PumpUntil([] { return !g_road.created.empty(); })) << servers->Transcript();
    UiCreatedCharacter created{};
    std::memcpy(&created, g_road.created.data(), sizeof created);
    EXPECT_EQ(std::u16string(created.name), u"Dee Four");
    EXPECT_EQ(created.instance[0], 0x55);
    EXPECT_EQ(created.mission, 7u);

    StopSession();
    const std::vector<std::string> game = servers->Finish();
    const std::vector<std::string> sent132 = gcnet::LinesWith(game, "msg 132 ");
    ASSERT_EQ(sent132.size(), 1u) << servers->Transcript();
    EXPECT_NE(sent132[0].find("\"Dee Four\""), std::string::npos) << sent132[0];
    const size_t quote = sent132[0].rfind('"', sent132[0].rfind('"') - 1);
    const std::vector<uint8_t> value = HexBytes(sent132[0].substr(quote + 1, 16));
    ASSERT_EQ(value.size(), 8u) << sent132[0];
    uint32_t word = 0;
    std::memcpy(&word, value.data(), 4);
    const uint32_t height = CharDataPackField(5, 0xFFFFFFFFu);
    EXPECT_EQ(word & ~height, styleWord & ~height) << sent132[0];
    const std::vector<std::string> play = gcnet::LinesWith(servers->FinishAuth(), "msg 10 ");
    ASSERT_EQ(play.size(), 1u);
    EXPECT_NE(play[0].find("\"Dee Four\""), std::string::npos) << play[0];
}

} // namespace

int main(int argc, char** argv)
{
    KvUseHeadlessGl(KV_BINARY_DIR);
    EdSetCrashDialogHook(KvReportOnStderr);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
