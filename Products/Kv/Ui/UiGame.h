// UiGame: the Game frame (child 2 of the root), under which every
// full-screen screen lives, and its screen flow: it registers for the UI
// messages the sessions and the mission client raise, creates and destroys
// its children (pre-game scene, account wizards, character creation,
// loading screen, game view, waiting, notice, question and error dialogs)
// and starts every travel through the mission client. It never talks to a
// server itself. One Game frame at a time. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Ui/UiPregame.h"

// Child ids of the Game frame.
enum : int32_t {
    UI_GAME_LOADING = 0,
    UI_GAME_ACCOUNT_CREATE = 1,
    UI_GAME_ACCOUNT_EDIT = 2,
    UI_GAME_CHAR_CREATE = 3,
    UI_GAME_PREGAME = 5,
    UI_GAME_VIEW = 6,
    UI_GAME_CONCISE_OFFER = 7,
    UI_GAME_WAIT_CHARACTER = 8,
    UI_GAME_RECONNECT = 9,
    UI_GAME_RECONNECT_RECORD = 10,
    UI_GAME_NOTICE = 11,
    UI_GAME_PARTY_QUESTION = 12,
    UI_GAME_WAIT_TRAVEL = 13,
    UI_GAME_PLACED_SCREEN = 15,
    UI_GAME_ERROR_TRAVEL = 16,
    UI_GAME_ERROR_MAP = 17,
};

// Screen flag bits.
enum : uint32_t {
    UI_GAME_FLAG_CHAR_REQUEST = 0x1,
    UI_GAME_FLAG_CHAR_CREATE = 0x2,
    UI_GAME_FLAG_LOGOUT = 0x4,
    UI_GAME_FLAG_LEAVING = 0x8,
};

// UI messages the Game frame handles.


// A travel request (36 bytes): the last one started is kept for a retry.
enum : uint32_t {
    UI_TRAVEL_INSTANCE = 0,
    UI_TRAVEL_MISSION = 1,
    UI_TRAVEL_NO_MISSION = 2,
    UI_TRAVEL_NONE = 3,
};
struct UiTravelRequest {
    uint8_t instance[16];
    uint32_t district;   // 0: any
    int32_t language;    // -1: any
    uint32_t mission;    // 877: none
    int32_t region;      // -3: the current one
    uint32_t kind;       // UI_TRAVEL_*
};
static_assert(sizeof(UiTravelRequest) == 36);

// The mission client's records (the map to load, a travel's result, the
// skills to preload) and the district travel's are the message table's:
// StateMsgMapPosition, StateMsgTravelResult, MsCliManSkillArg, DistrictRecord.

uint32_t UiGameProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The Game frame's two dialogs: the notice (child 11) and the party travel
// question (child 12); their creation parameter is the encoded text.
uint32_t UiGameNoticeProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiGameQuestionProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The screen code the Game frame answers to UI_MSG_SCREEN_MODE.
int32_t UiGameScreenCode();
// The screen flags and the last travel request (tests).
uint32_t UiGameGetFlags();
const UiTravelRequest* UiGameGetLastTravel();
// The account name the Game frame keeps for the mission client.
const char16_t* UiGameGetAccountName();

// The flow (each also reached by its message or notification).
void UiGameShowPregame(HFrame game);
void UiGameReturnToPregame(HFrame game);
void UiGameLogout(HFrame game);
void UiGameSetAccountName(const char16_t* name);
void UiGameStartTravel(HFrame game, const UiTravelRequest* request, uint32_t flag);
// Plays a character: mission 877 for the character's own place (looked up
// through its summary, null for a created character).
void UiGamePlay(HFrame game, uint32_t mission, const uint8_t instance[16], uint32_t status,
                const GcCharSummary* summary);
void UiGameOpenAccountCreation(uint32_t style, uintptr_t param);
void UiGameOpenAccountEditing(uint32_t style);

// Whether game-view entry may write the district preferences: a district
// language below 18 and a territory of 0-6 or -2 (outside data is checked,
// not asserted).
bool UiGameDistrictPrefsValid(uint32_t language, int32_t territory);
