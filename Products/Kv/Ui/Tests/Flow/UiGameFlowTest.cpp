// The Game frame's screen flow on the UI kit: the pre-game scene, character
// creation, the loading screen and the game view are recording fakes here
// (their own tests cover them), the session and mission client are the
// kit's fakes. Each case drives the frame by its UI messages and child
// notifications and checks the children it made and the calls it recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Map/MapAltitude.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapView.h"
#include "Engine/Model/ModelView.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/Shell/In.h"
#include "Products/Kv/Shell/Param.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/FriendApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/Ui.h"
#include "Products/Kv/Ui/LdFrame.h"
#include "Products/Kv/Ui/UiChSummaryStore.h"
#include "Products/Kv/Ui/UiContext.h"
#include "Products/Kv/Ui/UiGame.h"
#include "Products/Kv/Ui/UiNeighbours.h"
#include "Products/Kv/Ui/UiPrefIds.h"
#include "Products/Kv/Ui/UiChSelect.h"
#include "Products/Kv/Ui/UiPregame.h"
#include "Products/Kv/Ui/UiRoot.h"
#include "Products/Kv/Ui/Tests/Flow/UiFlowKit.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiApi.h"

namespace {

// What the fakes of the Game frame's children saw.
struct Seen {
    std::vector<uint32_t> pregameMessages;        // control messages 64-77
    std::vector<std::u16string> pregameParams;    // creation parameter (account or "(null)")
    std::u16string loginAccount, loginPassword, loginCharacter;
    int32_t pregameScreen = 1;                    // answer to message 72
    uint32_t charCreateUp = 0;
    uintptr_t loggedIn = 0;                       // message 74's result
    uint8_t instance[16] = {};
};
Seen g_seen;

void Rec(const char* fn, std::vector<std::string> args = {}) { UiKitSessionCalls().push_back({fn, std::move(args)}); }

// The log lines a case collects (KeepLine added as a sink), without their
// line ends.
std::vector<std::string>& Lines()
{
    static std::vector<std::string> lines;
    return lines;
}
void KeepLine(int32_t, const char16_t* text)
{
    std::string line;
    for (const char16_t* c = text; *c != 0; ++c) line.push_back(char(*c));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    Lines().push_back(line);
}

bool Called(const std::string& fn)
{
    for (const UiKitCall& c : UiKitSessionCalls())
        if (c.fn == fn) return true;
    return false;
}

std::vector<std::string> ArgsOf(const std::string& fn)
{
    for (const UiKitCall& c : UiKitSessionCalls())
        if (c.fn == fn) return c.args;
    return {};
}

// Broadcast 0x1000016F arrivals.
uint32_t g_givenUp = 0;
uint32_t GivenUpListener(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_MSG_TRAVEL_GIVEN_UP) ++g_givenUp;
    return FrCallBaseProc(record, arg, out);
}

} // namespace

// Recording fakes of the children and neighbours ------------------------------------

uint32_t UiPregameProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH: {
        const auto* const account = reinterpret_cast<const char16_t*>(*reinterpret_cast<const uintptr_t*>(arg));
        g_seen.pregameParams.push_back(account != nullptr ? account : u"(null)");
        break;
    }
    case UI_PREGAME_MSG_LOGIN_NOW: {
        const auto* const login = reinterpret_cast<const UiPregameLoginNow*>(arg);
        g_seen.loginAccount = login->account;
        g_seen.loginPassword = login->password;
        g_seen.loginCharacter = login->character;
        g_seen.pregameMessages.push_back(record->message);
        return 1;
    }
    case UI_PREGAME_MSG_SCREEN:
        *static_cast<int32_t*>(out) = g_seen.pregameScreen;
        return 1;
    case UI_PREGAME_MSG_LOGGED_IN:
        g_seen.loggedIn = arg;
        return 1;
    default:
        if (record->message >= FR_MSG_CONTROL && record->message < 0x10000000) {
            g_seen.pregameMessages.push_back(record->message);
            return 1;
        }
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t CharCreateProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH) {
        FrRegisterMsg(record->frame, UI_MSG_CHAR_CREATE_UP);
    } else if (record->message == UI_MSG_CHAR_CREATE_UP) {
        *static_cast<uint32_t*>(out) = 1;
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t LdFrameProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && arg != 0) {
        const auto* create = reinterpret_cast<const LdFrameCreate*>(*reinterpret_cast<const uintptr_t*>(arg));
        Rec("LdFrameCreate", {std::to_string(create->mission), std::to_string(create->snapshot),
                              std::to_string(create->tracking)});
    }
    if (record->message == 64) Rec("LdFrameDone");
    if (record->message == FR_MSG_ATTACH && arg != 0) {
        const auto* create = reinterpret_cast<const LdFrameCreate*>(*reinterpret_cast<const uintptr_t*>(arg));
        Rec("LdFrameCreate", {std::to_string(create->mission), std::to_string(create->snapshot),
                              std::to_string(create->tracking)});
    }
    return FrCallBaseProc(record, arg, out);
}
void LdSetIndicatorEnabled(uint32_t enabled) { Rec("LdSetIndicatorEnabled", {std::to_string(enabled)}); }
uint32_t GmViewProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return FrCallBaseProc(record, arg, out); }
uint32_t ActCreateProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return FrCallBaseProc(record, arg, out); }
uint32_t ActEditProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return FrCallBaseProc(record, arg, out); }

const uint8_t* MsCliGetCharacterRecord() { return g_seen.instance; }
void MsCliHookEvents() {}
void MsCliUnhookEvents() {}
void FriendStartup() {}
void FriendShutdown() {}
void FriendSetOwnStatus(uint32_t status) { Rec("FriendSetOwnStatus", {std::to_string(status)}); }
void PyCliTravelByKey(const uint8_t* key, uint32_t flag) { Rec("PyCliTravelByKey", {UiKitArgHex(key, 16), std::to_string(flag)}); }
void PyCliTravelToMap(uint32_t map, uint32_t a, uint32_t b, uint32_t c, uint32_t flag)
{
    Rec("PyCliTravelToMap", {std::to_string(map), std::to_string(a), std::to_string(b), std::to_string(c), std::to_string(flag)});
}
void PyCliTravelPlain(uint32_t flag) { Rec("PyCliTravelPlain", {std::to_string(flag)}); }
void DnSetMode(uint32_t mode) { Rec("DnSetMode", {std::to_string(mode)}); }
void DnRequestManifest() { Rec("DnRequestManifest"); }
void UiContextSetAccount(const uint32_t*) { Rec("UiContextSetAccount"); }
void InSetTerritory(int32_t territory) { Rec("InSetTerritory", {std::to_string(territory)}); }
uint32_t UiChSummaryGetOwnParts(UiChSummaryParts* out)
{
    *out = UiChSummaryParts {};
    return 0;
}

// The map load's neighbours: the map, the sound, the avatars and the first
// view's calls, recorded in order; the ground lies at z = -50 everywhere.
namespace {
uint32_t g_mapLoaded = 1;
// Whether a map is current: a load leaves one (the default map when the
// named one failed), an unload ends it.
bool g_mapCurrent = false;
// The vectors the model view and the map's prepare pass were given:
// {eye, direction} and {camera, target - camera, up}.
std::vector<Vec3> g_modelView, g_mapView;
} // namespace
uint32_t MapLoad(const char16_t* name, MsProgressCallback, uint32_t)
{
    Rec("MapLoad", {std::string(name, name + std::char_traits<char16_t>::length(name))});
    g_mapCurrent = true;
    return g_mapLoaded;
}
bool MapIsLoaded() { return g_mapCurrent; }
void MapUnload()
{
    Rec("MapUnload");
    g_mapCurrent = false;
}
void AvShutdown() { Rec("AvShutdown"); }
void MapSetId(uint32_t id) { Rec("MapSetId", {std::to_string(id)}); }
void SndStopAll(uint32_t ms) { Rec("SndStopAll", {std::to_string(ms)}); }
void SndSetMusicMapValue(uint32_t value) { Rec("SndSetMusicMapValue", {std::to_string(value)}); }
void SndSetMusicParams(uint32_t a, uint32_t value) { Rec("SndSetMusicParams", {std::to_string(a), std::to_string(value)}); }
void AvStartup() { Rec("AvStartup"); }
bool MapGetRect(float* out)
{
    const float rect[4] = {-3072, -2048, 1024, 4096};
    std::copy(rect, rect + 4, out);
    return true;
}
void AgSetMapBounds(const float* rect)
{
    std::vector<std::string> args;
    for (int i = 0; i < 4; ++i) args.push_back(std::to_string(int(rect[i])));
    Rec("AgSetMapBounds", args);
}
float MapGetAltitude(float, float, uint32_t, float) { return -50; }
void ModelSetView(const Vec3& p, const Vec3& d)
{
    Rec("ModelSetView");
    g_modelView = {p, d};
}
void MapPrepareView(const Vec3& camera, const Vec3& target, float, const Vec3& up, Vec3* direction)
{
    Rec("MapPrepareView");
    g_mapView = {camera, Vec3{target.x - camera.x, target.y - camera.y, target.z - camera.z}, up};
    *direction = Vec3 {};
}
void MapUpdateViewModels(uint32_t, const HGrModel*, float) { Rec("MapUpdateViewModels"); }
void MapBuildDrawList(TArray<HGrModel>*, TArray<HGrModel>*, float, uint32_t*, uint8_t*) { Rec("MapBuildDrawList"); }
uint32_t GrDeviceFlush(HGrDevice) { Rec("GrDeviceFlush"); return 1; }

namespace {

class UiGameFlowTest : public UiFlowTest {
protected:
    void SetUp() override
    {
        UiFlowTest::SetUp();
        g_seen = Seen {};
        g_givenUp = 0;
        g_mapCurrent = false;
        FrRegisterMsg(FrCreate(0, 0, 900, GivenUpListener, 0, nullptr), UI_MSG_TRAVEL_GIVEN_UP);
    }

    void CreateGame(const char16_t* account = u"", const char16_t* password = u"", const char16_t* character = u"")
    {
        MainLoginRecord* const r = UiGetStartRecord();
        std::memset(r, 0, sizeof *r);
        std::u16string(account).copy(r->account, 255);
        std::u16string(password).copy(r->password, 255);
        std::u16string(character).copy(r->character, 19);
        game = FrCreate(0, 0, UI_ROOT_GAME, UiGameProc, 0, u"Game");
        ASSERT_NE(FrIsValid(game), 0u);
        Step();
    }

    HFrame Child(int32_t id) const { return FrGetChildById(game, id); }

    void Notify(int32_t child, uint32_t code, uintptr_t data = 0)
    {
        const HFrame frame = Child(child);
        ASSERT_NE(frame, 0u) << "child " << child;
        FrNotifyParent(frame, code, data, 0);
        Step();
    }

    template <typename R>
    void Broadcast(uint32_t id, const R& record)
    {
        FrBroadcastMsg(id, &record, nullptr);
        Step();
    }

    // The mission client's map to load; the load's result comes back in the reply.
    void LoadMap(const StateMsgMapPosition& map, uint32_t* result)
    {
        FrUiBroadcast<UI_MSG_LOAD_MAP>(map, result);
        Step();
    }

    void Clear() { UiKitSessionCalls().clear(); }

    HFrame game = 0;
};

TEST_F(UiGameFlowTest, TheStartRecordLogsInAtOnceOnlyWithAllThreeTexts)
{
    struct Case {
        const char16_t *account, *password, *character;
        bool atOnce;
    };
    for (const Case c : {Case{u"a@b.c", u"secret", u"Hero", true}, Case{u"a@b.c", u"secret", u"", false},
                         Case{u"a@b.c", u"", u"Hero", false}, Case{u"", u"secret", u"Hero", false}}) {
        g_seen = Seen {};
        CreateGame(c.account, c.password, c.character);
        ASSERT_EQ(g_seen.pregameParams.size(), 1u);
        EXPECT_EQ(g_seen.pregameParams[0], c.account);
        const bool loggedIn = !g_seen.pregameMessages.empty() && g_seen.pregameMessages[0] == UI_PREGAME_MSG_LOGIN_NOW;
        EXPECT_EQ(loggedIn, c.atOnce);
        if (c.atOnce) {
            EXPECT_EQ(g_seen.loginPassword, u"secret");
            EXPECT_EQ(g_seen.loginCharacter, u"Hero");
        }
        // The interface's copy of the password is gone either way.
        const MainLoginRecord* const r = UiGetStartRecord();
        for (const char16_t ch : r->password) ASSERT_EQ(ch, 0);
        EXPECT_EQ(UiGameScreenCode(), 1);
        FrDestroy(game);
        Step();
    }
}

// The pre-game frame's login result (code 11, the result as the
// notification's value, as the pre-game frame raises it) goes back to the
// pre-game frame as message 74, whether or not the server sent stored
// settings (state -1: none, and none are read).
TEST_F(UiGameFlowTest, TheLoginResultGoesBackToThePregame)
{
    CreateGame();
    GcLoginResult result {};
    result.characterId[0] = 1;
    for (const int32_t state : {-1, 0}) {
        g_seen.loggedIn = 0;
        UiKitSession().preferencesState = state;
        Notify(UI_GAME_PREGAME, UI_PREGAME_NOTE_LOGGED_IN, reinterpret_cast<uintptr_t>(&result));
        EXPECT_EQ(g_seen.loggedIn, reinterpret_cast<uintptr_t>(&result)) << state;
    }
    UiKitSession().preferencesState = -1;
}

TEST_F(UiGameFlowTest, TravelFailureOffersAReconnectOnlyForAMatchingRecord)
{
    CreateGame();
    const uint8_t key[16] = {7, 7, 7};
    std::memcpy(g_seen.instance, key, 16);
    UiKitMap().reconnectKey.assign(key, key + 16);
    const StateMsgTravelResult failed {5, {}, 0};
    Broadcast(UI_MSG_TRAVEL_FAILED, failed);
    EXPECT_NE(Child(UI_GAME_RECONNECT), 0u);
    EXPECT_EQ(Child(UI_GAME_ERROR_TRAVEL), 0u);
    EXPECT_FALSE(Called("MsCliDeleteReconnectRecord"));

    FrDestroy(Child(UI_GAME_RECONNECT));
    UiKitMap().reconnectKey.clear();
    Broadcast(UI_MSG_TRAVEL_FAILED, failed);
    EXPECT_EQ(Child(UI_GAME_RECONNECT), 0u);
    EXPECT_NE(Child(UI_GAME_ERROR_TRAVEL), 0u);
    EXPECT_TRUE(Called("MsCliDeleteReconnectRecord"));

    // Closing the error screen with its second button retries the travel.
    Clear();
    Notify(UI_GAME_ERROR_TRAVEL, 7);
    EXPECT_TRUE(Called("MsCliRepeatTravel"));
    EXPECT_NE(Child(UI_GAME_WAIT_TRAVEL), 0u);
}

TEST_F(UiGameFlowTest, MapDisconnectReturnsToSelectionOrLoginOrOffersAReconnect)
{
    CreateGame(u"a@b.c");
    // Code 0: back to character selection (a pre-game frame without an
    // account), no error screen, no logout.
    Clear();
    g_seen.pregameParams.clear();
    const uint32_t zero = 0;
    Broadcast(UI_MSG_MAP_DISCONNECT, zero);
    ASSERT_EQ(g_seen.pregameParams.size(), 1u);
    EXPECT_EQ(g_seen.pregameParams[0], u"(null)");
    EXPECT_FALSE(Called("GcLogout"));
    EXPECT_EQ(Child(UI_GAME_ERROR_MAP), 0u);

    // A leave request that drops the login (bit 2), then the disconnect: to login.
    const uint32_t leave[2] = {1, 0};
    Broadcast(UI_MSG_LEAVE_GAME, leave);
    EXPECT_EQ(UiGameGetFlags() & (UI_GAME_FLAG_LOGOUT | UI_GAME_FLAG_LEAVING), UI_GAME_FLAG_LOGOUT | UI_GAME_FLAG_LEAVING);
    g_seen.pregameParams.clear();
    Broadcast(UI_MSG_MAP_DISCONNECT, zero);
    EXPECT_TRUE(Called("GcLogout"));
    ASSERT_EQ(g_seen.pregameParams.size(), 1u);
    EXPECT_EQ(g_seen.pregameParams[0], u"a@b.c");

    // Code 7 with a matching reconnect record: the offer, nothing else.
    const uint8_t key[16] = {1, 2, 3};
    std::memcpy(g_seen.instance, key, 16);
    UiKitMap().reconnectKey.assign(key, key + 16);
    g_seen.pregameParams.clear();
    const uint32_t seven = 7;
    Broadcast(UI_MSG_MAP_DISCONNECT, seven);
    EXPECT_NE(Child(UI_GAME_RECONNECT), 0u);
    EXPECT_TRUE(g_seen.pregameParams.empty());

    // Any other code without a record: selection, then the error screen 17.
    UiKitMap().reconnectKey.clear();
    const uint32_t other = 12;
    Broadcast(UI_MSG_MAP_DISCONNECT, other);
    EXPECT_NE(Child(UI_GAME_ERROR_MAP), 0u);
}

TEST_F(UiGameFlowTest, LeavingKeepingTheLoginShowsCode9ThenReturnsToSelection)
{
    CreateGame(u"a@b.c");
    // The connection record {map id, same-map flag, transfer flag}: the
    // loading frame shows map 5's name over the region picture (no map is
    // loaded), tracking as the transfer flag says.
    const uint32_t connect[3] = {5, 0, 1};
    Clear();
    Broadcast(UI_MSG_CONNECTING, connect);
    EXPECT_EQ(UiGameScreenCode(), 7);
    EXPECT_EQ(ArgsOf("LdFrameCreate"), (std::vector<std::string>{"5", "0", "1"}));
    Broadcast(UI_MSG_GAME_SHOWN, connect);
    EXPECT_NE(Child(UI_GAME_VIEW), 0u);
    EXPECT_EQ(UiGameScreenCode(), 8);
    const uint32_t leave[2] = {1, 1};
    Broadcast(UI_MSG_LEAVE_GAME, leave);
    EXPECT_EQ(UiGameScreenCode(), 9);
    g_seen.pregameParams.clear();
    const uint32_t zero = 0;
    Broadcast(UI_MSG_MAP_DISCONNECT, zero);
    EXPECT_EQ(Child(UI_GAME_VIEW), 0u);
    ASSERT_EQ(g_seen.pregameParams.size(), 1u);
    EXPECT_EQ(g_seen.pregameParams[0], u"(null)");
}

TEST_F(UiGameFlowTest, PlayChoosesTheTravelOfTheCharacter)
{
    CreateGame(u"a@b.c");
    // A character with an instance id in its summary record travels there (kind 0).
    GcCharSummary summary {};
    const uint8_t key[16] = {9, 8, 7, 6};
    std::memcpy(summary.value, key, 16);
    std::u16string(u"Hero").copy(summary.name, 19);
    Clear();
    const uint8_t zero[16] = {};
    UiGamePlay(game, MSCLI_NO_MAP, key, 0, &summary);
    Step();
    EXPECT_EQ(ArgsOf("MsCliRequestTravel"), (std::vector<std::string>{"2", UiKitArgHex(key, 16)}));

    struct Case {
        const char* what;
        uint32_t resetmap;
        uint32_t mission;
        uint32_t wantMission;
    };
    uint32_t kind21 = MSCLI_NO_MAP;
    for (uint32_t m = 0; m < MSCLI_NO_MAP && kind21 == MSCLI_NO_MAP; ++m)
        if (ConstGetMission(m)->mapType == 21) kind21 = m;
    std::vector<Case> cases = {{"resetmap", 1, MSCLI_NO_MAP, 0},
                               {"a given mission", 0, 12, 12},
                               {"a mission past the table", 0, 900, 0},
                               {"an unknown character", 0, MSCLI_NO_MAP, 0}};
    if (kind21 != MSCLI_NO_MAP) cases.push_back({"map kind 21", 0, kind21, 0});
    for (const Case& c : cases) {
        ParamReset();
        ParamSetFlag(PARAM_RESETMAP, c.resetmap);
        Clear();
        FrDestroy(Child(UI_GAME_WAIT_TRAVEL));
        UiGamePlay(game, c.mission, zero, 0, nullptr);
        Step();
        const std::vector<std::string> args = ArgsOf("RedirectMission");
        ASSERT_EQ(args.size(), 5u) << c.what;
        EXPECT_EQ(args[1], std::to_string(c.wantMission)) << c.what;
        EXPECT_EQ(UiGameGetLastTravel()->kind, uint32_t(UI_TRAVEL_MISSION)) << c.what;
    }

    // In game (connected, not observing) the travel goes through the party.
    UiKitMap().inGame = true;
    Clear();
    const uint32_t none = 0;
    Broadcast(UI_MSG_TRAVEL_549, none);
    EXPECT_EQ(ArgsOf("PyCliTravelToMap").at(0), "549");
    EXPECT_EQ(ArgsOf("PyCliTravelToMap").at(4), "1");
}

TEST_F(UiGameFlowTest, PlayingFromTheSelectionReadsItsPlayRecord)
{
    // The selection's play record (id, name, data length, data, status
    // override) names the character to the mission client and gives the
    // status override as the player's own status.
    CreateGame(u"a@b.c");
    UiChPlayRecord record {};
    const uint8_t id[16] = {0xc2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xee};
    std::memcpy(record.id, id, 16);
    std::u16string(u"Tess Runner").copy(record.name, 19);
    record.size = 0;
    record.statusOverride = 3;
    Clear();
    Notify(UI_GAME_PREGAME, UI_PREGAME_NOTE_PLAY, reinterpret_cast<uintptr_t>(&record));
    EXPECT_EQ(ArgsOf("MsCliSetCharacterRecord"), (std::vector<std::string>{UiKitArgHex(id, 16)}));
    EXPECT_EQ(ArgsOf("MsCliSetCharName"), (std::vector<std::string>{"Tess Runner"}));
    EXPECT_EQ(ArgsOf("FriendSetOwnStatus"), (std::vector<std::string>{"3"}));
    EXPECT_EQ(UiGameGetLastTravel()->kind, uint32_t(UI_TRAVEL_MISSION));
}

TEST_F(UiGameFlowTest, CancellingTheTravelWaitGivesUpAndBroadcasts)
{
    CreateGame(u"a@b.c");
    const uint32_t none = 0;
    Broadcast(UI_MSG_TRAVEL_NO_MISSION, none);
    ASSERT_NE(Child(UI_GAME_WAIT_TRAVEL), 0u);
    EXPECT_EQ(ArgsOf("RedirectMission"), (std::vector<std::string>{"1", "0", "-3", "0", "-1"}));
    EXPECT_EQ(FrIsEnabled(Child(UI_GAME_PREGAME)), 0u);
    Clear();
    Notify(UI_GAME_WAIT_TRAVEL, 7);
    EXPECT_TRUE(Called("MsCliGiveUpRequests"));
    EXPECT_EQ(g_givenUp, 1u);
    EXPECT_EQ(Child(UI_GAME_WAIT_TRAVEL), 0u);
    EXPECT_NE(FrIsEnabled(Child(UI_GAME_PREGAME)), 0u);
}

TEST_F(UiGameFlowTest, GameViewEntryStoresOnlyDistrictValuesInRange)
{
    // The district language and territory come from the servers: values out
    // of range are logged and nothing is stored.
    struct Case {
        uint32_t language;
        int32_t territory;
        bool stored;
    };
    for (const Case c : {Case{3, 2, true}, Case{17, -2, true}, Case{18, 2, false}, Case{3, 7, false},
                         Case{3, -1, false}}) {
        EXPECT_EQ(UiGameDistrictPrefsValid(c.language, c.territory), c.stored) << c.language << " " << c.territory;
    }
    CreateGame(u"a@b.c");
    PrefSetValue(UI_PREF_VALUE_DISTRICT_LANGUAGE, 5);
    UiKitMap().districtLanguage = 18;
    UiKitSession().currentTerritory = 2;
    const uint32_t connect[3] = {};
    Broadcast(UI_MSG_GAME_SHOWN, connect);
    EXPECT_NE(Child(UI_GAME_VIEW), 0u);
    EXPECT_EQ(PrefGetValue(UI_PREF_VALUE_DISTRICT_LANGUAGE), 5u);
}

TEST_F(UiGameFlowTest, CharacterCreationRequestAndItsEnd)
{
    CreateGame(u"a@b.c");
    Notify(UI_GAME_PREGAME, 14, 1);
    EXPECT_EQ(ArgsOf("MsCliRequestPlay"), (std::vector<std::string>{"1"}));
    EXPECT_NE(Child(UI_GAME_WAIT_CHARACTER), 0u);
    const uint32_t none = 0;
    Broadcast(UI_MSG_CHAR_CREATE, none);
    EXPECT_EQ(Child(UI_GAME_WAIT_CHARACTER), 0u);
    ASSERT_NE(Child(UI_GAME_CHAR_CREATE), 0u);
    EXPECT_EQ(UiGameScreenCode(), 4);
    EXPECT_EQ(g_seen.pregameMessages.back(), uint32_t(UI_PREGAME_MSG_CREATION_SLOT));
    // The server's "creation started" once more changes nothing (logged).
    const HFrame creation = Child(UI_GAME_CHAR_CREATE);
    const size_t messages = g_seen.pregameMessages.size();
    Broadcast(UI_MSG_CHAR_CREATE, none);
    EXPECT_EQ(Child(UI_GAME_CHAR_CREATE), creation);
    EXPECT_EQ(g_seen.pregameMessages.size(), messages);
    // Back from creation (code 7): bit 0 clears and a leave request goes out.
    Notify(UI_GAME_CHAR_CREATE, 7);
    EXPECT_EQ(UiGameGetFlags() & UI_GAME_FLAG_CHAR_REQUEST, 0u);
}

// A map ready to load: the sounds stop, the map loads, the map id reaches
// the map and the music, the avatars start, then the first view is
// prepared from the camera's start eye of the start place (behind the place
// along its heading, looking down at it) and the device flushed. A failed
// load stops after writing its result; a start place that is no position
// loads the map without a first view.
// The notice (messages 453 and 397) and the travel question (message 470)
// as the party client raises them: {text} and {code, the code's text}.
// Each dialog shows its record's text, never the record read as a text.
TEST_F(UiGameFlowTest, TheNoticeAndTheTravelQuestionShowTheirRecordsTexts)
{
    CreateGame();
    const auto shown = [this](int32_t child) {
        TArray<char16_t> words;
        FrSendMsg(FrGetChildById(Child(child), DLG_MSG_TEXT), CTL_TEXTML_MSG_GET_TEXT, 0, &words);
        std::vector<uint16_t> out(words.Data(), words.Data() + (words.Count() > 0 ? words.Count() - 1 : 0));
        words.Free();
        return out;
    };
    const auto words = [](EncodedText text) { return std::vector<uint16_t>(text, text + TextLength(text)); };
    const std::vector<uint16_t> notice = words(TextEncodeId(2620));
    std::vector<uint16_t> terminated = notice;
    terminated.push_back(0);
    StateMsgSend<UI_MSG_NOTICE>(PyCliUiText{reinterpret_cast<const char16_t*>(terminated.data())});
    Step();
    ASSERT_NE(Child(UI_GAME_NOTICE), 0u);
    EXPECT_EQ(shown(UI_GAME_NOTICE), notice);
    const std::vector<uint16_t> question = words(TextEncodeId(2621));
    std::vector<uint16_t> questionText = question;
    questionText.push_back(0);
    StateMsgSend<UI_MSG_PARTY_QUESTION>(PyCliUiResult{3, questionText.data()});
    Step();
    ASSERT_NE(Child(UI_GAME_PARTY_QUESTION), 0u);
    EXPECT_EQ(shown(UI_GAME_PARTY_QUESTION), question);
    // A notice without a text opens nothing.
    FrDestroy(Child(UI_GAME_NOTICE));
    StateMsgSend<UI_MSG_NOTICE>(PyCliUiText{nullptr});
    Step();
    EXPECT_EQ(Child(UI_GAME_NOTICE), 0u);
}

TEST_F(UiGameFlowTest, MapLoadPreparesTheFirstViewFromTheStartPlace)
{
    CreateGame();
    const float pi = 3.14159265f;
    const auto names = [] {
        std::vector<std::string> list;
        for (const UiKitCall& c : UiKitSessionCalls()) list.push_back(c.fn);
        return list;
    };
    uint32_t result = 7;
    Clear();
    g_mapLoaded = 1;
    LoadMap(StateMsgMapPosition{u"map.dat", 12, 0, 100, 200, pi / 2, 3, nullptr}, &result);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(names(), (std::vector<std::string>{"DnSetMode", "SndStopAll", "MapLoad", "MapSetId",
                                                 "SndSetMusicMapValue", "SndSetMusicParams", "AgSetMapBounds",
                                                 "AvStartup",
                                                 "ModelSetView", "MapPrepareView", "MapUpdateViewModels",
                                                 "MapBuildDrawList", "GrDeviceFlush"}));
    EXPECT_EQ(ArgsOf("SndStopAll"), (std::vector<std::string>{"500"}));
    EXPECT_EQ(ArgsOf("MapLoad"), (std::vector<std::string>{"map.dat"}));
    EXPECT_EQ(ArgsOf("SndSetMusicParams"), (std::vector<std::string>{"1", "12"}));
    // The agents take the loaded map's rectangle as their bounds.
    EXPECT_EQ(ArgsOf("AgSetMapBounds"), (std::vector<std::string>{"-3072", "-2048", "1024", "4096"}));
    // Facing +y: the eye is 400 x cos 0.224 behind on y and 400 x sin 0.224
    // above the focus, which is 80 above the ground (z grows downward).
    const float c = std::cos(0.224f), s = std::sin(0.224f);
    const std::vector<Vec3> want = {Vec3{100, 200 - 400 * c, -50 - 80 - 400 * s}, Vec3{0, c, s}, Vec3{0, 0, -1}};
    ASSERT_EQ(g_modelView.size(), 2u);
    ASSERT_EQ(g_mapView.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        for (const std::vector<Vec3>* got : {&g_modelView, &g_mapView}) {
            if (i >= got->size()) continue;
            EXPECT_NEAR((*got)[i].x, want[i].x, 1e-3) << i;
            EXPECT_NEAR((*got)[i].y, want[i].y, 1e-3) << i;
            EXPECT_NEAR((*got)[i].z, want[i].z, 1e-3) << i;
        }
    }

    Clear();
    g_mapLoaded = 0;
    g_mapCurrent = false;
    LoadMap(StateMsgMapPosition{u"gone.dat", 13, 1, 0, 0, 0, 0, nullptr}, &result);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(names(), (std::vector<std::string>{"DnSetMode", "SndStopAll", "MapLoad"}));

    Clear();
    g_mapLoaded = 1;
    g_mapCurrent = false;
    LoadMap(StateMsgMapPosition{u"map.dat", 12, 1, NAN, 0, 0, 0, nullptr}, nullptr);
    EXPECT_TRUE(Called("AvStartup"));
    EXPECT_FALSE(Called("ModelSetView"));
    EXPECT_FALSE(Called("GrDeviceFlush"));
}

// The server's reports come again in any order: a second map position
// (391) while a map is loaded, and the player's agent reporting in (159)
// while the game view is up, are each logged once and change nothing; after
// the map connection ends the next map loads.
TEST_F(UiGameFlowTest, ASecondMapLoadOrAgentReportIsLoggedAndIgnored)
{
    std::vector<std::string>& lines = Lines();
    LogAddSink(KeepLine);
    CreateGame(u"a@b.c");
    const uint32_t connect[3] = {};
    Broadcast(UI_MSG_CONNECTING, connect);
    uint32_t result = 7;
    LoadMap(StateMsgMapPosition{u"map.dat", 12, 0, 100, 200, 0, 0, nullptr}, &result);
    ASSERT_TRUE(Called("AvStartup"));
    Broadcast(UI_MSG_GAME_SHOWN, connect);
    const HFrame view = Child(UI_GAME_VIEW);
    ASSERT_NE(view, 0u);

    struct Case {
        const char* name;
        std::function<void()> send;
        const char* line;
    };
    const Case cases[] = {
        {"second map load",
         [&] { LoadMap(StateMsgMapPosition{u"other.dat", 13, 0, 0, 0, 0, 0, nullptr}, &result); },
         "UiGame: a map load while a map is loaded; ignored"},
        {"second report", [&] { Broadcast(UI_MSG_GAME_SHOWN, connect); },
         "UiGame: the player's agent reported in while the game view exists; ignored"},
    };
    for (const Case& c : cases) {
        Clear();
        lines.clear();
        result = 7;
        c.send();
        EXPECT_TRUE(UiKitSessionCalls().empty()) << c.name;
        EXPECT_EQ(result, 7u) << c.name;
        EXPECT_EQ(Child(UI_GAME_VIEW), view) << c.name;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.line), 1) << c.name;
    }

    // The connection's end unloads the map; the next one loads.
    const uint32_t zero = 0;
    Broadcast(UI_MSG_MAP_DISCONNECT, zero);
    EXPECT_TRUE(Called("AvShutdown"));
    EXPECT_TRUE(Called("MapUnload"));
    Clear();
    LoadMap(StateMsgMapPosition{u"other.dat", 13, 0, 0, 0, 0, 0, nullptr}, &result);
    EXPECT_EQ(ArgsOf("MapLoad"), (std::vector<std::string>{"other.dat"}));
    EXPECT_TRUE(Called("AvStartup"));
    LogRemoveSink(KeepLine);
}

} // namespace
