// UiGame: the Game frame and its screen flow (see UiGame.h).
//
// Invariants: one Game frame at a time; the screen flags are cleared
// whenever the pre-game or the loading screen is shown; a screen change
// registers message 55 and the download manager hears the new screen at its
// second arrival. Records raised by the mission client and the sessions
// come from outside data: values the flow stores (district language,
// territory, summary parts) are checked and logged, never asserted.
#include "Products/Kv/Ui/UiGame.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapView.h"
#include "Engine/Model/ModelView.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/Territory.h"
#include "Products/Kv/Shell/In.h"
#include "Products/Kv/Shell/Param.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/FriendApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/MsCliChapter.h"
#include "Products/Kv/State/MsCliMan.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/Ui.h"
#include "Products/Kv/Ui/UiContext.h"
#include "Products/Kv/Ui/UiNeighbours.h"
#include "Products/Kv/Ui/UiPregame.h"
#include "Products/Kv/Ui/UiPrefIds.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlDistrict.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiDistrictCounts.h"
#include "Products/Kv/UiCtl/UiError.h"
#include "Products/Kv/UiCtl/UiLanguage.h"
#include "Products/Kv/Windows/Controls/GmCtlSkImage.h"
#include "Products/Kv/Windows/Controls/GmCtlTextureCache.h"
#include "Products/Kv/Ui/UiChSelect.h"
#include "Products/Kv/Ui/UiChSummaryStore.h"
#include "Products/Kv/Ui/UiRoot.h"
#include "Products/Kv/GameView/GmCam.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/Ui/LangApi.h"
#include "Products/Kv/Ui/LdFrame.h"

namespace {

// Doubles as the upper limit of usable mission ids: UiGamePlay refuses any id at or above it
// before looking the mission up.
constexpr uint32_t kNoMission = MSCLI_NO_MAP;   // 877
constexpr uint32_t kEventTravelFailed = 29;
constexpr uint32_t kEventMapDisconnect = 31;
// The highest profession accepted, itself included: SendSummary lets 10 pass and refuses 11.
constexpr uint32_t kProfessionMax = 10;

// The whole state of the flow, set back to these defaults by both Create and Destroy. Apart from
// the Game frame itself no frame handle is kept here: children are looked up by id at each use, so
// one that was destroyed meanwhile simply reads as 0.
struct Game {
    HFrame frame = 0;
    uint32_t exists = 0;
    // The mode waiting to be told to the download manager: 1 for the pre-game, 2 for character
    // creation, 3 for loading. LoadMap reports 4 directly and does not store it here.
    uint32_t mode = 0;
    // Arrivals of message 55 since the last SetMode.
    uint32_t counter = 0;
    uint32_t flags = 0;
    // The spawn flags of the last map that loaded. They are the game view's creation parameter,
    // and bit 0 decides which message ends the loading screen: clear, EnterGameView does it; set,
    // UI_MSG_LOADING_PROGRESS does.
    uint32_t connectFlags = 0;
    // The last request handed to UiGameStartTravel, kept so that the party question can send it
    // again.
    UiTravelRequest travel {};
    char16_t account[64] = {};
    // Held from Create to Destroy and null outside that span, which is why its users test it
    // first.
    CTextureCache* skills = nullptr;
};
Game g_game;

// The starting point of a request: no kind, no mission, a zero instance key, and the region -3,
// language -1 and district 0 that are also passed wherever no district was chosen.
const UiTravelRequest kFreshTravel = {{}, 0, -1, kNoMission, -3, UI_TRAVEL_NONE};

// Gives 0 when the child is not there, so callers can use the result as a test.
HFrame Child(int32_t id) { return UiLiveChild(g_game.frame, id); }

void DestroyChild(int32_t id)
{
    if (const HFrame child = Child(id)) FrDestroy(child);
}

// Switched off when a wait dialog goes up and on again when it is given up or destroyed. Screens
// that do not exist at that moment are skipped.
void EnableScreens(uint32_t on)
{
    for (const int32_t id : {3, 5, 6})
        if (const HFrame child = Child(id)) FrEnable(child, on);
}

// Every screen change: its mode, and message 55 counted again.
void SetMode(uint32_t mode)
{
    // OnTime reads the mode only when it reports, so of two quick screen changes only the later
    // one is told: the second call overwrites the mode and starts the count again from 0.
    g_game.mode = mode;
    g_game.counter = 0;
    FrRegisterMsg(g_game.frame, FR_MSG_TIME);
}

void OnTime()
{
    // After SetMode the count is 0. The first arrival makes it 1 and returns; the second makes it
    // 2, reports the mode and ends the registration, so nothing more arrives until the next
    // SetMode.
    ++g_game.counter;
    if (g_game.counter < 2) return;
    ED_ASSERT_MSG(g_game.counter == 2, "UiGame: message 55 after the screen was told");
    DnSetMode(g_game.mode);
    // Only the pre-game's mode asks for the manifest, and only after the mode itself has been set.
    if (g_game.mode == 1) DnRequestManifest();
    FrUnregisterMsg(g_game.frame, FR_MSG_TIME);
}

HFrame CreateWait(int32_t id)
{
    // The record lives on this stack frame, so the dialog has to take what it needs from it while
    // FrCreate runs.
    const DlgMsgCreate create{nullptr};
    return FrCreate(g_game.frame, 0, id, DlgNetCancel, reinterpret_cast<uintptr_t>(&create), nullptr);
}

// The account may be null: UiGameReturnToPregame passes none, while UiGameShowPregame passes the
// stored name.
HFrame CreatePregame(const char16_t* account)
{
    return FrCreate(g_game.frame, FR_STYLE_FILL, UI_GAME_PREGAME, UiPregameProc, reinterpret_cast<uintptr_t>(account),
                    u"Pregame");
}

// Asks by broadcast whether the character creation is up. The answer is preset to 0, so silence
// counts as no.
bool CharCreateUp()
{
    uint32_t up = 0;
    FrUiBroadcast<UI_MSG_CHAR_CREATE_UP>(&up);
    return up != 0;
}

// Asked when the map connection ends: a yes makes OnMapDisconnect leave the current screen alone.
bool CharCreateStays()
{
    uint32_t stays = 0;
    FrUiBroadcast<UI_MSG_CHAR_CREATE_STAYS>(&stays);
    return stays != 0;
}

void CreateNotice(int32_t id, uint32_t style, EncodedText text)
{
    // A dialog still open under this id is replaced, so the newest text is the one shown. The text
    // pointer travels as the creation parameter and is read in NoticeOrQuestion::OnAttach.
    DestroyChild(id);
    FrCreate(g_game.frame, style, id, id == UI_GAME_PARTY_QUESTION ? UiGameQuestionProc : UiGameNoticeProc,
             reinterpret_cast<uintptr_t>(text), nullptr);
}

void CreateReconnect(int32_t id, uint32_t countdown, uint32_t textId)
{
    // The same id may be offered again while the old dialog is open; the old one goes first so
    // that only one can answer.
    DestroyChild(id);
    const UiReconnectCreate create{countdown, TextEncodeId(textId)};
    FrCreate(g_game.frame, FR_STYLE_TOP_LEVEL, id, UiReconnectProc, reinterpret_cast<uintptr_t>(&create), nullptr);
}

// The current instance key of the mission client.
const uint8_t* CurrentInstance() { return MsCliGetCharacterRecord(); }

void ShowCharCreate()
{
    // The wait goes even when no request is open any more. Its destruction comes back through
    // OnChild, which enables the screens again.
    DestroyChild(UI_GAME_WAIT_CHARACTER);
    // RequestCharacterScreen sets this flag. Without it nobody here asked for a creation, and the
    // message ends with the wait closed.
    if ((g_game.flags & UI_GAME_FLAG_CHAR_REQUEST) == 0) return;
    // The server's "creation started" (380) once more while the creation is
    // up changes nothing.
    if (Child(UI_GAME_CHAR_CREATE) != 0) {
        LogMsg(LOG_LEVEL_ERROR, "UiGame: character creation started again while it is up; ignored");
        return;
    }
    DnCancelAll();
    SetMode(2);
    const HFrame pregame = Child(UI_GAME_PREGAME);
    if (pregame != 0) FrSendMsg(pregame, UI_PREGAME_MSG_CREATION_SLOT, 0, nullptr);
    // The first value tells whether the request was made with a nonzero flag, the second is the
    // pre-game frame, or 0 without one. The pre-game is not destroyed: OnMapDisconnect goes back
    // to it when the creation ends.
    const uintptr_t param[2] = {(g_game.flags & UI_GAME_FLAG_CHAR_CREATE) != 0 ? 1u : 0u, pregame};
    const HFrame created =
        FrCreate(g_game.frame, FR_STYLE_FILL, UI_GAME_CHAR_CREATE, CharCreateProc, reinterpret_cast<uintptr_t>(param), nullptr);
    if (FrIsValid(created) != 0) FrSetOrder(created, 1);
}

void ShowLoading(const StateMsgConnecting* c)
{
    g_game.flags = 0;
    // Stays off until EnterGameView turns it on again.
    LdSetIndicatorEnabled(0);
    // Takes every screen and dialog down at once, the pre-game included, so the loading frame has
    // to be created after it.
    FrDestroyChildren(g_game.frame);
    // The connection record is {map id, same-map flag, transfer flag}: the
    // map being entered is the loading frame's mission, and a picture of the
    // loaded map is its background only when the map stays the same (the
    // map id is not a snapshot flag, nor the flag a mission).
    const LdFrameCreate param = {c != nullptr ? c->mapId : 0, c != nullptr ? c->sameMap : 0,
                                 c != nullptr ? c->transfer : 0};
    const HFrame loading = FrCreate(g_game.frame, FR_STYLE_FILL, UI_GAME_LOADING, LdFrameProc,
                                    reinterpret_cast<uintptr_t>(&param), nullptr);
    if (FrIsValid(loading) != 0) FrSetOrder(loading, 0);
    SetMode(3);
}

void EnterGameView()
{
    // The report comes from the server (message 159 and the own agent's
    // first report): one while the game view is up changes nothing.
    if (Child(UI_GAME_VIEW) != 0) {
        LogMsg(LOG_LEVEL_ERROR, "UiGame: the player's agent reported in while the game view exists; ignored");
        return;
    }
    // Clears the earlier screens and dialogs by id. The loading frame is looked up further down,
    // so its id has to lie outside 1 to 17.
    for (int32_t id = 1; id <= 17; ++id) DestroyChild(id);
    const HFrame view = FrCreate(g_game.frame, FR_STYLE_FILL, UI_GAME_VIEW, GmViewProc, g_game.connectFlags, nullptr);
    if (FrIsValid(view) != 0) FrSetOrder(view, -1);
    // With bit 0 set the loading screen stays up here and is ended later by
    // UI_MSG_LOADING_PROGRESS, which tests the same bit.
    if ((g_game.connectFlags & 1) == 0) {
        if (const HFrame loading = Child(UI_GAME_LOADING)) {
            FrSendMsg(loading, LD_MSG_LOADING_DONE, 0, nullptr);
        } else {
            // A loading screen's end without a loading screen is logged and
            // passed by: the game view is already up.
            LogMsg(LOG_LEVEL_ERROR,
                   "UI_MSG_AGENT_INIT_REPORTING was received while there was no load screen. (s_flags = %u) "
                   "(s_missionConnectFlags = %u)",
                   g_game.flags, g_game.connectFlags);
        }
    }
    LdSetIndicatorEnabled(1);
    const uint32_t kind = MsCliGetMapKind();
    // The district is remembered only for instance type 0, and not on map kinds 4 and 19.
    // Everything about the view is done by now, so returning here loses no other step.
    if (MsCliGetInstanceType() != 0 || kind == 4 || kind == 19) return;
    const uint32_t language = MsCliGetDistrictLanguage();
    const int32_t territory = GcGetTerritory();
    if (!UiGameDistrictPrefsValid(language, territory)) {
        LogMsg(LOG_LEVEL_ERROR, "UiGame: district language %u or territory %d out of range; not stored", language, territory);
        return;
    }
    PrefSetValue(UI_PREF_VALUE_DISTRICT_LANGUAGE, language);
    // The cast keeps the bits of a negative territory: -2 is stored as 4294967294, and a reader
    // has to cast it back.
    PrefSetValue(UI_PREF_VALUE_DISTRICT_REGION, uint32_t(territory));
    // Territory -2 passes the range check but does not count as a local choice. Language 2 with
    // territory 3 writes all four values; language 2 with territory -2 writes the first two and
    // leaves the local pair as it was.
    if (territory != -2) {
        PrefSetValue(UI_PREF_VALUE_LOCAL_LANGUAGE, language);
        PrefSetValue(UI_PREF_VALUE_LOCAL_REGION, uint32_t(territory));
    }
}

// The loaded map's first view, prepared once so that the first drawn frame
// finds it ready: the model layer's view at the camera's start eye of the
// start place, the map's three view passes and a device flush.
void WarmUpView(const float place[3])
{
    Vec3 eye, direction;
    // No start eye can be worked out for this place, so nothing is prepared and the load simply
    // goes on.
    if (CamStartFromPlace(place, &eye, &direction) == 0) return;
    ModelSetView(eye, direction);
    // The target is the eye moved by the direction: an eye at (10, 20, -5) looking along (1, 0, 0)
    // aims at (11, 20, -5).
    const Vec3 target = {eye.x + direction.x, eye.y + direction.y, eye.z + direction.z};
    Vec3 facing;
    MapPrepareView(eye, target, 0, Vec3{0, 0, -1}, &facing);
    MapUpdateViewModels(0, nullptr, 0);
    // The list is dropped when the function returns; it is built here only for the work that
    // building it does.
    TArray<HGrModel> list;
    MapBuildDrawList(&list, nullptr, 0, nullptr, nullptr);
    GrDeviceFlush(nullptr);
}

// The mission client's map: its file, id, instance type, start place and
// spawn flags. The load's result goes back through the reply (when the
// producer asks for it); the record itself is read only.
void LoadMap(const StateMsgMapPosition* r, uint32_t* result)
{
    // The server's map position (391, 405) loads a map only when none is
    // loaded: the avatars and the agents live on the loaded one until the
    // map connection ends (OnMapDisconnect unloads it).
    if (MapIsLoaded()) {
        // The caller's result is not written on this path, so it keeps whatever value the producer
        // gave it.
        LogMsg(LOG_LEVEL_ERROR, "UiGame: a map load while a map is loaded; ignored");
        return;
    }
    // Drops a mode that is still waiting, such as the 3 of ShowLoading. Left registered, the
    // second arrival of message 55 would report that 3 after the 4 set below and undo it.
    FrUnregisterMsg(g_game.frame, FR_MSG_TIME);
    DnSetMode(4);
    SndStopAll(500);
    const uint32_t loaded = MapLoad(r->fileName, nullptr, 0);
    // Written before the failure test, so a producer that asked also learns of a load that failed.
    if (result != nullptr) *result = loaded;
    // After a failed load the connection flags, the map id and the music stay those of before, and
    // the avatars are not started. The download mode stays at 4.
    if (loaded == 0) return;
    g_game.connectFlags = r->spawn;
    MapSetId(r->mapId);
    SndSetMusicMapValue(r->mapId);
    // The first argument is 1 for instance type 0 and 0 for all other types.
    SndSetMusicParams(r->instanceType == 0 ? 1 : 0, r->mapId);
    // The agents' bounds are the map's: a position outside them is refused.
    float rect[4] = {};
    // Done before the avatars start, so that the new map's bounds already hold for them. A map
    // that gives no rectangle leaves the agents' bounds untouched.
    if (MapGetRect(rect)) AgSetMapBounds(rect);
    AvStartup();
    const float place[3] = {r->x, r->y, r->heading};
    // Comes last because it works on the loaded map, whose id and bounds are set by now.
    WarmUpView(place);
}

// Builds the own character's summary and stores it under the character's name and instance key.
// kNoMission stands for the current map. Everything is checked before the one store call, so a
// refused summary leaves the stored one as it was.
void SendSummary(uint32_t mission, uint32_t value)
{
    uint32_t map = mission;
    if (map == kNoMission) {
        map = MsCliGetMapId();
        // Neither the caller nor the mission client knows a map, so there is no place to record.
        if (map == kNoMission) return;
    }
    UiChSummaryParts parts {};
    if (UiChSummaryGetOwnParts(&parts) == 0) return;
    // One item that is not composite refuses the whole summary; the item is not just left out.
    for (uint32_t i = 0; i < parts.itemCount; ++i)
        if (parts.itemIsComposite[i] == 0) {
            LogMsg(LOG_LEVEL_ERROR, "Character summary item invalid");
            return;
        }
    if (parts.profession > kProfessionMax) {
        LogMsg(LOG_LEVEL_ERROR, "Character summary profession invalid");
        return;
    }
    uint8_t data[64];
    const uint32_t size = UiChSummaryBuild(&parts, map, value, data);
    // A size of 0 means that nothing was built, and an empty record must not replace the stored
    // one.
    if (size == 0) return;
    GcStoreCharacterSummary(MsCliGetCharName(), CurrentInstance(), size, data);
}

// Called when the map connection ends and again from Destroy. The second call finds no loaded map
// and skips the unload.
void LeaveMap()
{
    // The summary goes out before the unload, because kNoMission makes SendSummary ask the mission
    // client for the current map. During character creation there is no finished character to
    // record, so both signs of it are tested.
    if ((g_game.flags & UI_GAME_FLAG_CHAR_REQUEST) == 0 && !CharCreateUp()) SendSummary(kNoMission, 2);
    if (MapIsLoaded()) {
        // The avatars live on the map, so they go first: the reverse of LoadMap, which loads the
        // map and then starts them.
        AvShutdown();
        MapUnload();
    }
}

// A travel's result {code, address block, extra}.
void OnTravelFailed(const StateMsgTravelResult* r)
{
    DestroyChild(UI_GAME_WAIT_TRAVEL);
    // Result 0 is success: closing the wait dialog is all there is to do.
    if (r->result == 0) return;
    DestroyChild(UI_GAME_WAIT_CHARACTER);
    // These two codes lead to an offer to reconnect when the record matches the current instance.
    // This path must return before the record is deleted below, since Reconnect still needs it.
    if ((r->result == 5 || r->result == 187) && MsCliIsReconnectFor(CurrentInstance())) {
        CreateReconnect(UI_GAME_RECONNECT, 1, 47343);
        return;
    }
    MsCliDeleteReconnectRecord();
    // Code 1 shows no error. It logs out, unless a character request is open, in which case the
    // screen stays.
    if (r->result == 1) {
        if ((g_game.flags & UI_GAME_FLAG_CHAR_REQUEST) == 0) UiGameLogout(g_game.frame);
        return;
    }
    // The event carries this struct as raw bytes, two words of 4 and 24 of address, 32 in all. The
    // order and sizes of its members are therefore a format shared with the reader of event 29.
    struct {
        uint32_t code;
        uint32_t extra;
        uint8_t address[24];
    } data{r->result, r->value, {}};
    std::memcpy(data.address, r->block, sizeof data.address);
    const FrOsEventMsg event{{kEventTravelFailed, 0, uint32_t(sizeof data)}, &data};
    UiErrorShow(g_game.frame, UI_GAME_ERROR_TRAVEL, &event);
}

void OnMapDisconnect(uint32_t code)
{
    // The key is copied before anything is taken down, so that the reconnect test further below
    // compares the instance that was just left.
    uint8_t instance[16];
    std::memcpy(instance, CurrentInstance(), sizeof instance);
    // The view goes before LeaveMap, since it shows the map that is unloaded there.
    DestroyChild(UI_GAME_VIEW);
    if (g_game.skills != nullptr) g_game.skills->Trim(100);
    UiDistrictCountsExpire();
    LeaveMap();
    // The creation screen is staying or another travel is already under way, so neither the
    // pre-game nor an error must come up now. The map itself has been unloaded all the same.
    if (CharCreateStays() || MsCliIsTravelPending()) return;
    // A creation that does not stay is closed, and the pre-game beneath it is told and takes over.
    // No logout happens on this path.
    if (CharCreateUp()) {
        DestroyChild(UI_GAME_CHAR_CREATE);
        if (const HFrame pregame = Child(UI_GAME_PREGAME)) FrSendMsg(pregame, UI_PREGAME_MSG_CREATION_DONE, 0, nullptr);
        SetMode(1);
    } else if (code == 7 && MsCliIsReconnectFor(instance)) {
        // Code 7 with a matching record offers to reconnect and returns, so the player gets that
        // question instead of the error below.
        CreateReconnect(UI_GAME_RECONNECT, 0, 47342);
        return;
    } else if ((g_game.flags & (UI_GAME_FLAG_CHAR_REQUEST | UI_GAME_FLAG_LOGOUT)) != 0) {
        g_game.flags &= ~(UI_GAME_FLAG_CHAR_REQUEST | UI_GAME_FLAG_LOGOUT);
        UiGameLogout(g_game.frame);
    } else {
        UiGameReturnToPregame(g_game.frame);
    }
    // Codes 0 and 1 end the map without an error message.
    if (code == 0 || code == 1) return;
    const FrOsEventMsg event{{kEventMapDisconnect, 0, 4}, &code};
    // The error has to be shown last: going back to the pre-game destroys every child of the Game
    // frame and would take the dialog with it.
    UiErrorShow(g_game.frame, UI_GAME_ERROR_MAP, &event);
}

void Reconnect()
{
    // Anything but 0 means the reconnect is under way, and the mission client's messages carry the
    // flow on from there.
    if (MsCliReconnect() != 0) return;
    // The logout destroys all children, so the message is created after it and appears over the
    // new pre-game.
    UiGameLogout(g_game.frame);
    UiCreateMessageDlg(g_game.frame, UI_GAME_ERROR_MAP, TextEncodeId(47358), 0, 0);
}

void ReconnectFromRecord()
{
    GcCharSummary summary {};
    GcGetCharacterByName(nullptr, &summary);
    // Reconnect works from the mission client's current character, so the key and the name have to
    // be in place before it is called.
    MsCliSetCharacterRecord(summary.value);
    MsCliSetCharName(summary.name);
    FrUiBroadcast<UI_MSG_PLAYING>({summary.serverStatus, 0});
    FriendSetOwnStatus(1);
    Reconnect();
}

void OnCharactersReceived(const GcLoginResult* result)
{
    if (result == nullptr) return;
    uint32_t account[4];
    // Copied into words of its own, since the 16 bytes in the login result need not be aligned for
    // 32-bit access.
    std::memcpy(account, result->accountId, sizeof account);
    // The account is set before the preferences are flushed and the account's record is loaded.
    UiContextSetAccount(account);
    PrefFlush();
    char16_t name[64];
    GcGetAccountName(name, 64);
    UiGameSetAccountName(name);
    // The stored settings come with the login only when the server sends
    // them: without them (state -1) the local settings stay.
    if (GcGetStoredPreferencesState() != -1) {
        uint8_t settings[4096];
        const uint32_t size = GcGetStoredPreferences(settings, sizeof settings);
        // A size of 0 means there was nothing to read, and the current settings are left alone.
        if (size != 0) PrefLoadAccountRecord(size, settings);
    } else {
        LogMsg(LOG_LEVEL_WARNING, "UiGame: the login carried no stored settings; the local ones stay");
    }
    // The pre-game hears of the login only now, when the account name and the settings it may read
    // are in place.
    if (const HFrame pregame = Child(UI_GAME_PREGAME))
        FrSendMsg(pregame, UI_PREGAME_MSG_LOGGED_IN, reinterpret_cast<uintptr_t>(result), nullptr);
    const int32_t territory = GcGetAccountTerritory();
    bool noCharacters = true;
    // The id counts as missing only if every byte is 0; a single nonzero byte makes noCharacters
    // false.
    for (const uint8_t byte : result->characterId) noCharacters = noCharacters && byte == 0;
    // Both conditions are needed: an account without a territory that already has a character is
    // not sent to the editing screen.
    if (territory == -1 && noCharacters) UiGameOpenAccountEditing(0x1000);
    InSetTerritory(territory);
    PrefSetValue(UI_PREF_VALUE_TERRITORY, uint32_t(territory));
    const int32_t language = UiLanguageGet(UI_LANG_TEXT);
    uint32_t reason = 0;
    // A negative value means that no language is set, so there is nothing to check or to cast.
    if (language >= 0 && !UiLanguageIsUsable(uint32_t(language), UI_LANG_TEXT, &reason)) {
        UiLanguageResetToDefaults();
        // Reason 1 alone is explained to the player. The message names the refused language, which
        // was read before the reset; for other reasons the reset is silent.
        if (reason == 1)
            UiCreateMessageDlg(g_game.frame, UI_GAME_ERROR_MAP,
                               TextEncodeIdArgs(1382, 10, TextEncodeId(LangGetNameTextId(uint32_t(language))), 0), 0,
                               0);
    }
    // A record left from an earlier play is offered after the login. Accepting it runs
    // ReconnectFromRecord, because the character is not set up yet.
    if (MsCliIsReconnectFor(CurrentInstance()))
        CreateReconnect(UI_GAME_RECONNECT_RECORD, 0, 47344);
    if (PrefGetFlag(UI_PREF_FLAG_CONCISE_OFFER) != 0)
        FrCreate(g_game.frame, 0, UI_GAME_CONCISE_OFFER, ActDlgConciseSkillTextOfferProc, 0, nullptr);
}

// The selection's play record: the character's id and name go to the
// mission client; the status override, the data length and the data (which
// find the character in the selection's store) to the play.
void PlayCharacter(const UiChPlayRecord* record)
{
    if (record == nullptr) return;
    MsCliSetCharacterRecord(record->id);
    char16_t name[20];
    StrCopyW(name, record->name, 20);
    MsCliSetCharName(name);
    GcCharSummary summary {};
    std::memcpy(summary.value, record->id, sizeof summary.value);
    StrCopyW(summary.name, record->name, 20);
    // The stated size is capped at the summary's own buffer, while the copy below takes the full
    // buffer each time. The record's data therefore has to be at least that large, whatever its
    // size says.
    summary.size = std::min<uint32_t>(record->size, sizeof summary.data);
    std::memcpy(summary.data, record->data, sizeof summary.data);
    summary.serverStatus = record->statusOverride;
    static const uint8_t kZero[16] = {};
    // No mission and a zero key leave the choice of destination to UiGamePlay, which looks the
    // character up by this summary.
    UiGamePlay(g_game.frame, kNoMission, kZero, record->statusOverride, &summary);
}

void PlayCreated(const UiCreatedCharacter* created)
{
    if (created == nullptr) return;
    // The request is over. Left set, the flag would keep UI_MSG_CONNECTING from showing the
    // loading screen and LeaveMap from sending the summary.
    g_game.flags &= ~UI_GAME_FLAG_CHAR_REQUEST;
    MsCliSetCharacterRecord(created->instance);
    MsCliSetCharName(created->name);
    static const uint8_t kZero[16] = {};
    // Status 4 makes UiGamePlay show the friends status 1. Without a summary there is no lookup,
    // so the mission given by the creation decides the destination.
    UiGamePlay(g_game.frame, created->mission, kZero, 4, nullptr);
}

void RequestCharacterScreen(uint32_t flag)
{
    CreateWait(UI_GAME_WAIT_CHARACTER);
    EnableScreens(0);
    // Set before the request is sent, because ShowCharCreate accepts the answer only while this
    // flag is set. The second flag records which kind was asked for, and a leftover from an
    // earlier request is cleared.
    g_game.flags |= UI_GAME_FLAG_CHAR_REQUEST;
    if (flag != 0)
        g_game.flags |= UI_GAME_FLAG_CHAR_CREATE;
    else
        g_game.flags &= ~UI_GAME_FLAG_CHAR_CREATE;
    MsCliRequestPlay(flag);
}

void GiveUpWait(HFrame dialog)
{
    // Withdraws the requests at the mission client first, so that the dialog does not close over
    // one still running.
    MsCliGiveUpRequests();
    EnableScreens(1);
    FrDestroy(dialog);
}

// Builds a complete request from a fresh one, so nothing of an earlier travel shows through. A
// null id leaves the instance key at zero; otherwise 16 bytes are read from it.
void Travel(uint32_t kind, uint32_t mission, int32_t region, int32_t language, uint32_t district, const uint8_t* id,
            uint32_t flag)
{
    UiTravelRequest request = kFreshTravel;
    request.kind = kind;
    request.mission = mission;
    request.region = region;
    request.language = language;
    request.district = district;
    if (id != nullptr) std::memcpy(request.instance, id, 16);
    UiGameStartTravel(g_game.frame, &request, flag);
}

void OnChild(const FrNotifyRecord* n)
{
    const HFrame pregame = Child(UI_GAME_PREGAME);
    // The codes have a meaning only per child: code 7 opens account editing when it comes from the
    // pre-game, but gives up the request when it comes from a wait dialog.
    switch (n->childId) {
    case UI_GAME_ACCOUNT_CREATE:
    case UI_GAME_ACCOUNT_EDIT:
        // Shows the pre-game's screen again, which opening the account screen hid by sending 0.
        if (n->code == 6 && pregame != 0) FrSendMsg(pregame, UI_PREGAME_MSG_SHOW_SCREEN, 1, nullptr);
        break;
    case UI_GAME_CHAR_CREATE:
        if (n->code == 6) {
            UiGameLogout(g_game.frame);
        } else if (n->code == 7) {
            g_game.flags &= ~UI_GAME_FLAG_CHAR_REQUEST;
            // The broadcast reaches this frame too, but UI_MSG_LEAVE_GAME acts here only on a
            // nonzero first value, so no flag changes.
            FrUiBroadcast<UI_MSG_LEAVE_GAME>({0, 0});
        } else if (n->code == 8) {
            PlayCreated(reinterpret_cast<const UiCreatedCharacter*>(n->arg));
        }
        break;
    case UI_GAME_PREGAME:
        switch (n->code) {
        case 6: UiGameOpenAccountCreation(0, n->arg); break;
        case 7: UiGameOpenAccountEditing(0); break;
        case 8: UiGameOpenAccountCreation(0x2000, 0); break;
        case 9: UiGameOpenAccountEditing(0x800); break;
        case 11: OnCharactersReceived(reinterpret_cast<const GcLoginResult*>(n->arg)); break;
        case 12: PlayCharacter(reinterpret_cast<const UiChPlayRecord*>(n->arg)); break;
        case 13: UiGameSetAccountName(reinterpret_cast<const char16_t*>(n->arg)); break;
        case 14: RequestCharacterScreen(uint32_t(n->arg)); break;
        default: break;
        }
        break;
    case UI_GAME_WAIT_CHARACTER:
        if (n->code == 7) GiveUpWait(n->frame);
        // Covers every way the dialog can end, for instance ShowCharCreate closing it. After
        // GiveUpWait the screens are enabled twice, which does no harm.
        if (n->code == FR_NOTIFY_DESTROYED) EnableScreens(1);
        break;
    case UI_GAME_RECONNECT:
        if (n->code == 6) {
            // The dialog goes before the attempt, since a failed Reconnect rebuilds the screen and
            // puts up its own message.
            FrDestroy(n->frame);
            Reconnect();
        } else if (n->code == 7) {
            MsCliDeleteReconnectRecord();
            // No separate destroy is needed here: the logout takes down all children, this dialog
            // among them.
            UiGameLogout(g_game.frame);
        }
        break;
    case UI_GAME_RECONNECT_RECORD:
        if (n->code == 6) {
            FrDestroy(n->frame);
            ReconnectFromRecord();
        } else if (n->code == 7) {
            // Declining here drops only the record. The player has just logged in, so unlike above
            // there is no logout.
            FrDestroy(n->frame);
            MsCliDeleteReconnectRecord();
        }
        break;
    case UI_GAME_PARTY_QUESTION:
        // Passes the stored request itself. That works because UiGameStartTravel copies it before
        // writing to g_game.travel.
        if (n->code == 11) UiGameStartTravel(g_game.frame, &g_game.travel, 0);
        if (n->code == 9) FrUiBroadcast<UI_MSG_TRAVEL_GIVEN_UP>();
        break;
    case UI_GAME_WAIT_TRAVEL:
        if (n->code == 7) {
            GiveUpWait(n->frame);
            FrUiBroadcast<UI_MSG_TRAVEL_GIVEN_UP>();
        }
        if (n->code == FR_NOTIFY_DESTROYED) EnableScreens(1);
        break;
    case UI_GAME_PLACED_SCREEN:
        if (n->code == 6) UiGameLogout(g_game.frame);
        if (n->code == 7) UiGameReturnToPregame(g_game.frame);
        break;
    case UI_GAME_ERROR_TRAVEL:
        if (n->code == 6) {
            UiGameLogout(g_game.frame);
            FrUiBroadcast<UI_MSG_TRAVEL_GIVEN_UP>();
        } else if (n->code == 7) {
            // Another try: the wait comes back, the screens are disabled, and the mission client
            // repeats its own last travel.
            CreateWait(UI_GAME_WAIT_TRAVEL);
            EnableScreens(0);
            MsCliRepeatTravel();
        }
        break;
    default: break;
    }
}

void Create(HFrame frame)
{
    ED_ASSERT_MSG(g_game.exists == 0, "UiGame: a second Game frame");
    ED_ASSERT_MSG(!MapIsLoaded(), "UiGame: created while a map is loaded");
    // The reset comes first and the frame is stored straight after, since SetMode, Child and the
    // create helpers all work on g_game.frame.
    g_game = Game {};
    g_game.exists = 1;
    g_game.frame = frame;
    g_game.travel = kFreshTravel;
    FriendStartup();
    MsCliHookEvents();
    for (const uint32_t id :
         {UI_MSG_GAME_SHOWN, UI_MSG_AVATAR_READY, UI_MSG_LOADING_PROGRESS, UI_MSG_CANCEL_MAP_CONNECT, UI_MSG_CHAR_CREATE,
          UI_MSG_LOAD_MAP, UI_MSG_SUMMARY_WANTED, UI_MSG_LEAVE_GAME, UI_MSG_MAP_DISCONNECT, UI_MSG_CONNECTING,
          UI_MSG_TRAVEL_FAILED, UI_MSG_PRELOAD_SKILLS, UI_MSG_PARTY_QUESTION, UI_MSG_NOTICE, UI_MSG_SCREEN_MODE,
          UI_MSG_TRAVEL_549, UI_MSG_TRAVEL_INSTANCE, UI_MSG_TRAVEL_BACK, UI_MSG_TRAVEL_NO_MISSION, UI_MSG_TRAVEL_MISSION})
        FrRegisterMsg(frame, id);
    // Has to come before UiGameShowPregame, which fills in the stored name and may log in with it
    // at once.
    UiGameSetAccountName(UiGetStartRecord()->account);
    g_game.skills = GmCtlSkCacheAcquire();
    UiGameShowPregame(frame);
}

void Destroy()
{
    // Runs first, while the mission client is still hooked and the flags are intact: LeaveMap
    // reads both to decide on the last summary.
    LeaveMap();
    MsCliUnhookEvents();
    FriendShutdown();
    GmCtlSkCacheRelease();
    // Sets exists back to 0, so UiGameScreenCode answers UI_SCREEN_NONE from here on.
    g_game = Game {};
}

} // namespace

// Languages 0 to 17 and territories 0 to 6 pass, and -2 as the one negative value. Territory -1
// and territory 7 are both refused.
bool UiGameDistrictPrefsValid(uint32_t language, int32_t territory)
{
    return language < 18 && ((territory >= 0 && territory <= 6) || territory == -2);
}

int32_t UiGameScreenCode()
{
    // The order of the tests is the rule: the pre-game can still exist beneath the character
    // creation or the account editing, so it is asked last.
    if (g_game.exists == 0) return UI_SCREEN_NONE;
    if (Child(UI_GAME_CHAR_CREATE) != 0) return 4;
    if (Child(UI_GAME_VIEW) != 0) return (g_game.flags & UI_GAME_FLAG_LEAVING) != 0 ? 9 : 8;
    if (Child(UI_GAME_LOADING) != 0) return 7;
    if (Child(UI_GAME_ACCOUNT_EDIT) != 0) return 0;
    const HFrame pregame = Child(UI_GAME_PREGAME);
    if (pregame == 0) return UI_SCREEN_NONE;
    // Preset, so that a pre-game that writes no answer counts as no screen.
    int32_t code = UI_SCREEN_NONE;
    FrSendMsg(pregame, UI_PREGAME_MSG_SCREEN, 0, &code);
    return code;
}

uint32_t UiGameGetFlags() { return g_game.flags; }
// Points at the live state: the next UiGameStartTravel changes what the caller sees.
const UiTravelRequest* UiGameGetLastTravel() { return &g_game.travel; }
const char16_t* UiGameGetAccountName() { return g_game.account; }

// Null is accepted and empties the name.
void UiGameSetAccountName(const char16_t* name)
{
    // The account name stays out of crash reports: their sender remains the
    // anonymous one.
    StrCopyW(g_game.account, name != nullptr ? name : u"", 64);
}

void UiGameShowPregame(HFrame game)
{
    g_game.flags = 0;
    SetMode(1);
    FrDestroyChildren(game);
    const HFrame pregame = CreatePregame(g_game.account);
    MainLoginRecord* const start = UiGetStartRecord();
    // The immediate login needs the account, the password and the character together. If one of
    // them is empty, the pre-game just opens with the account name.
    if (FrIsValid(pregame) != 0 && g_game.account[0] != 0 && start->password[0] != 0 && start->character[0] != 0) {
        // Holds pointers into the start record, whose password is wiped right after the message.
        // The pre-game has to use or copy it while the message runs.
        const UiPregameLoginNow login{g_game.account, start->password, start->character};
        FrSendMsg(pregame, UI_PREGAME_MSG_LOGIN_NOW, reinterpret_cast<uintptr_t>(&login), nullptr);
    }
    // The password is handed over once, or not at all: either way the
    // interface's copy goes now.
    UiWipeStartPassword();
    FrUiBroadcast<UI_MSG_PREGAME_LOGIN_SHOWN>();
}

// Goes back without GcLogout, so the session's login is kept; UiGameLogout is the way that ends
// it.
void UiGameReturnToPregame(HFrame game)
{
    FriendSetOwnStatus(0);
    FrUiBroadcast<UI_MSG_PLAYING>({0, 0});
    g_game.flags = 0;
    SetMode(1);
    FrDestroyChildren(game);
    CreatePregame(nullptr);
}

void UiGameLogout(HFrame game)
{
    FriendSetOwnStatus(0);
    GcLogout();
    // The playing state and the friends status are taken back before the new pre-game appears.
    FrUiBroadcast<UI_MSG_PLAYING>({0, 0});
    UiGameShowPregame(game);
}

void UiGameOpenAccountCreation(uint32_t style, uintptr_t param)
{
    // For shown text language 7 in territory 5 or 6 the account is made on a web page. No frame is
    // created then, and the pre-game stays visible.
    if (UiLanguageGetShown(UI_LANG_TEXT) == 7) {
        const int32_t territory = InGetTerritory();
        if (territory == 5 || territory == 6) {
            UiOpenUrl(26);
            return;
        }
    }
    // Hides the pre-game's screen; code 6 from the new child brings it back in OnChild.
    if (const HFrame pregame = Child(UI_GAME_PREGAME)) FrSendMsg(pregame, UI_PREGAME_MSG_SHOW_SCREEN, 0, nullptr);
    FrCreate(g_game.frame, style | FR_STYLE_FILL, UI_GAME_ACCOUNT_CREATE, ActCreateProc, param, nullptr);
}

void UiGameOpenAccountEditing(uint32_t style)
{
    if (const HFrame pregame = Child(UI_GAME_PREGAME)) FrSendMsg(pregame, UI_PREGAME_MSG_SHOW_SCREEN, 0, nullptr);
    FrCreate(g_game.frame, style | FR_STYLE_FILL, UI_GAME_ACCOUNT_EDIT, ActEditProc, 0, nullptr);
}

void UiGameStartTravel(HFrame game, const UiTravelRequest* request, uint32_t flag)
{
    (void)game;
    // Copied first, because the caller may pass g_game.travel itself, which is overwritten two
    // lines down.
    const UiTravelRequest r = *request;
    if (Child(UI_GAME_PREGAME) != 0) FrFlushTextureCache();
    g_game.travel = r;
    // Outside a normal game the mission client makes the request, behind a wait dialog with the
    // screens disabled. In the game it goes through the PyCli calls without a wait, and only these
    // use the flag.
    if (!MsCliIsInGame() || MsCliIsObserving() || MsCliIsFlag0()) {
        CreateWait(UI_GAME_WAIT_TRAVEL);
        EnableScreens(0);
        switch (r.kind) {
        case UI_TRAVEL_INSTANCE: MsCliRequestTravel(2, r.instance); break;
        case UI_TRAVEL_MISSION:
            RedirectMission(MsCliGetTravelType(r.mission, 0), r.mission, r.region, r.district, r.language);
            break;
        case UI_TRAVEL_NO_MISSION: RedirectMission(1, 0, -3, 0, -1); break;
        default: break;
        }
        return;
    }
    switch (r.kind) {
    case UI_TRAVEL_INSTANCE: PyCliTravelByKey(r.instance, flag); break;
    // The casts keep the bits of the negative markers: region -3 goes out as 4294967293 and
    // language -1 as 4294967295.
    case UI_TRAVEL_MISSION: PyCliTravelToMap(r.mission, uint32_t(r.region), r.district, uint32_t(r.language), flag); break;
    case UI_TRAVEL_NO_MISSION: PyCliTravelPlain(flag); break;
    default: break;
    }
}

// Chooses where a character starts. A given mission is used as it is; with kNoMission the order is
// the given instance, the reset flag, number parameter 48, the character's stored instance, its
// stored mission, and mission 0 last.
void UiGamePlay(HFrame game, uint32_t mission, const uint8_t instance[16], uint32_t status,
                const GcCharSummary* summary)
{
    FrUiBroadcast<UI_MSG_PLAYING>({1, 0});
    FriendSetOwnStatus(status == 4 ? 1 : status);
    // 0 stands both for no summary and for a character the store does not know; found is then not
    // read.
    const uint32_t handle = summary != nullptr ? UiChSummaryFind(summary) : 0;
    const bool known = handle != 0;
    UiChSummaryPlace found {};
    if (known) UiChSummaryGetPlace(handle, &found);
    static const uint8_t kZero[16] = {};
    UiTravelRequest r = kFreshTravel;
    if (mission == kNoMission) {
        const int32_t switch48 = ParamGetNumber(PARAM_NUMBER_48);
        if (std::memcmp(instance, kZero, 16) != 0) {
            r.kind = UI_TRAVEL_INSTANCE;
            std::memcpy(r.instance, instance, 16);
        } else if (ParamGetFlag(PARAM_RESETMAP) != 0) {
            r.kind = UI_TRAVEL_MISSION;
            // Mission 0 here also overrides a place stored for the character.
            r.mission = 0;
        } else if (switch48 > 0 && uint32_t(switch48) != kNoMission) {
            r.kind = UI_TRAVEL_MISSION;
            r.mission = uint32_t(switch48);
        } else if (known && std::memcmp(found.instance, kZero, 16) != 0) {
            r.kind = UI_TRAVEL_INSTANCE;
            std::memcpy(r.instance, found.instance, 16);
        } else if (known) {
            r.kind = UI_TRAVEL_MISSION;
            r.mission = found.mission;
            int32_t region = 0;
            uint32_t language = 0;
            UiGetDistrictDefaults(found.mission, &region, &language);
            // The default district is used only if it lies in the account's territory group;
            // otherwise the fresh region -3, language -1 and district 0 stay.
            if (TerritorySameGroup(GcGetAccountTerritory(), region) != 0) {
                r.region = region;
                r.language = int32_t(language);
                r.district = 0;
            }
        } else {
            r.kind = UI_TRAVEL_MISSION;
            r.mission = 0;
        }
    } else {
        r.kind = UI_TRAVEL_MISSION;
        r.mission = mission;
    }
    // The range test must stay first: it keeps an id of 877 or more away from ConstGetMission.
    // Such an id, or a mission of map type 21, is replaced by mission 0 without a district.
    // Instance travels are not tested, as their mission is kNoMission on purpose.
    if (r.kind == UI_TRAVEL_MISSION && (r.mission >= kNoMission || ConstGetMission(r.mission)->mapType == 21)) {
        const UiTravelRequest fallback = {{}, 0, -1, 0, -3, UI_TRAVEL_MISSION};
        r = fallback;
    }
    UiGameStartTravel(game, &r, 0);
}

// The frame's procedure: it unpacks each message and hands it to the functions above. Attach and
// detach go on to the base procedure as well, while the other messages listed end here with 0, or
// 1 for a child's notification.
uint32_t UiGameProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_ATTACH:
        Create(frame);
        break;
    case FR_MSG_DETACH:
        Destroy();
        break;
    case FR_MSG_CHILD_NOTIFY:
        OnChild(reinterpret_cast<const FrNotifyRecord*>(arg));
        return 1;
    case FR_MSG_TIME:
        OnTime();
        return 0;
    case UI_MSG_GAME_SHOWN:
        EnterGameView();
        return 0;
    case UI_MSG_AVATAR_READY:
        // Makes the view only if there is none, so the message may come more than once.
        if (Child(UI_GAME_VIEW) == 0) {
            const HFrame view =
                FrCreate(frame, FR_STYLE_FILL, UI_GAME_VIEW, GmViewProc, g_game.connectFlags, nullptr);
            if (FrIsValid(view) != 0) FrSetOrder(view, -1);
        }
        return 0;
    case UI_MSG_LOADING_PROGRESS:
        // The counterpart of EnterGameView: with bit 0 set, the loading screen was left up there
        // and is told here that loading is done.
        if ((g_game.connectFlags & 1) != 0)
            if (const HFrame loading = Child(UI_GAME_LOADING)) FrSendMsg(loading, LD_MSG_LOADING_DONE, 0, nullptr);
        return 0;
    case UI_MSG_CANCEL_MAP_CONNECT:
        MsCliLeaveGame();
        return 0;
    case UI_MSG_CHAR_CREATE:
        ShowCharCreate();
        return 0;
    case UI_MSG_LOAD_MAP:
        if (const StateMsgMapPosition* map = FrUiArg<UI_MSG_LOAD_MAP>(arg); map != nullptr)
            LoadMap(map, FrUiOut<UI_MSG_LOAD_MAP>(out));
        return 0;
    case UI_MSG_SUMMARY_WANTED:
        // {mission, value, -}
        if (const auto* wanted = FrUiArg<UI_MSG_SUMMARY_WANTED>(arg); wanted != nullptr)
            SendSummary(wanted->w[0], wanted->w[1]);
        return 0;
    case UI_MSG_LEAVE_GAME:
        // {leave, keep the login}
        if (const auto* leave = FrUiArg<UI_MSG_LEAVE_GAME>(arg); leave != nullptr && leave->w[0] != 0) {
            // Keeping the login also takes back an earlier logout wish, so OnMapDisconnect returns
            // to the pre-game. Without it the logout flag stays set until the map connection ends
            // and causes the logout there. The leaving flag turns screen code 8 into 9 meanwhile.
            if (leave->w[1] != 0)
                g_game.flags = (g_game.flags & ~UI_GAME_FLAG_LOGOUT) | UI_GAME_FLAG_LEAVING;
            else
                g_game.flags |= UI_GAME_FLAG_LOGOUT | UI_GAME_FLAG_LEAVING;
        }
        return 0;
    case UI_MSG_MAP_DISCONNECT:
        if (const auto* closed = FrUiArg<UI_MSG_MAP_DISCONNECT>(arg); closed != nullptr)
            OnMapDisconnect(closed->w[0]);
        else
            OnMapDisconnect(0);
        // A message without a record counts as code 0, which ends the map without an error.
        return 0;
    case UI_MSG_CONNECTING:
        // During a character request the loading screen must not come up: ShowLoading would clear
        // the request flag and destroy the pre-game.
        if ((g_game.flags & UI_GAME_FLAG_CHAR_REQUEST) == 0) ShowLoading(FrUiArg<UI_MSG_CONNECTING>(arg));
        return 0;
    case UI_MSG_TRAVEL_FAILED:
        if (const StateMsgTravelResult* result = FrUiArg<UI_MSG_TRAVEL_FAILED>(arg); result != nullptr)
            OnTravelFailed(result);
        return 0;
    case UI_MSG_PRELOAD_SKILLS:
        if (const MsCliManSkillArg* const r = FrUiArg<UI_MSG_PRELOAD_SKILLS>(arg); r != nullptr && r->ids != nullptr)
            for (uint32_t i = 0; i < r->count; ++i) if (g_game.skills != nullptr) g_game.skills->Preload(UiGetSkillImageId(r->ids[i]));
        return 0;
    case UI_MSG_PARTY_QUESTION:
        // {code, the code's text}: the dialog shows the text, never the record.
        if (const PyCliUiResult* question = FrUiArg<UI_MSG_PARTY_QUESTION>(arg); question != nullptr)
            CreateNotice(UI_GAME_PARTY_QUESTION, 0, question->text);
        return 0;
    case UI_MSG_NOTICE:
        // {text}: the record's text, shown when there is one.
        if (const PyCliUiText* notice = FrUiArg<UI_MSG_NOTICE>(arg); notice != nullptr && notice->text != nullptr)
            CreateNotice(UI_GAME_NOTICE, 0, reinterpret_cast<EncodedText>(notice->text));
        return 0;
    case UI_MSG_SCREEN_MODE:
        if (out != nullptr) *FrUiOut<UI_MSG_SCREEN_MODE>(out) = UiGameScreenCode();
        return 0;
    case UI_MSG_TRAVEL_549:
        Travel(UI_TRAVEL_MISSION, 549, -3, -1, 0, nullptr, 1);
        return 0;
    case UI_MSG_TRAVEL_INSTANCE:
        if (arg != 0) Travel(UI_TRAVEL_INSTANCE, kNoMission, -3, -1, 0, FrUiArg<UI_MSG_TRAVEL_INSTANCE>(arg), 1);
        return 0;
    case UI_MSG_TRAVEL_BACK: {
        const uint32_t previous = MsCliGetPrevMapId();
        // Without a previous map nothing is sent, and the stored last travel stays unchanged.
        if (previous != kNoMission) Travel(UI_TRAVEL_MISSION, previous, -3, -1, 0, nullptr, 0);
        return 0;
    }
    case UI_MSG_TRAVEL_NO_MISSION:
        Travel(UI_TRAVEL_NO_MISSION, kNoMission, -3, -1, 0, nullptr, 1);
        return 0;
    case UI_MSG_TRAVEL_MISSION:
        // The district choice: map, territory (the region), language and district.
        if (const DistrictRecord* const r = FrUiArg<UI_MSG_TRAVEL_MISSION>(arg); r != nullptr)
            Travel(UI_TRAVEL_MISSION, r->map, r->territory, int32_t(r->language), uint32_t(r->district), nullptr, 1);
        return 0;
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

namespace {

// The notice and the question: a message dialog with the dialog frame,
// showing the creation parameter's text.
template <bool Question>
class NoticeOrQuestion : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        info->base = UiCtlDlgMsgProc;
        info->baseParam = 0;
        // The style is added to the bits already there, and only when the caller asks for it,
        // since the pointer may be null.
        if (info->style != nullptr) *info->style |= Question ? 0xA5000 : 0xA2000;
    }
    void OnAttach(const uintptr_t* param) override
    {
        // The creation parameter is the encoded text's pointer itself, as CreateNotice passed it.
        const auto text = reinterpret_cast<EncodedText>(*param);
        // The question labels two buttons, the notice one.
        if (Question) {
            FrSendMsg(frame, DLG_MSG_MSG_CAPTION_6, reinterpret_cast<uintptr_t>(TextEncodeId(26)), nullptr);
            FrSendMsg(frame, DLG_MSG_MSG_CAPTION_4, reinterpret_cast<uintptr_t>(TextEncodeId(25)), nullptr);
        } else {
            FrSendMsg(frame, DLG_MSG_MSG_CAPTION_5, reinterpret_cast<uintptr_t>(TextEncodeId(23)), nullptr);
        }
        // Without a text the dialog still opens, with its captions only.
        if (text != nullptr) FrSendMsg(frame, DLG_MSG_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), nullptr);
        FrAddProc(frame, UiCtlDlgProc, 0);
    }
};

} // namespace

uint32_t UiGameNoticeProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<NoticeOrQuestion<false>>::Proc(record, arg, out);
}

uint32_t UiGameQuestionProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<NoticeOrQuestion<true>>::Proc(record, arg, out);
}
