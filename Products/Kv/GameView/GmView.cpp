// GmView: the game view's frame procedure: creation and destruction, the
// per-frame steps, the resize, the timers, the error popup, the world-map
// overlay and the broadcasts of the view itself, the registry and the
// titles. The registry is in GmViewReg.cpp, the hide mask and the panels in
// GmViewHud.cpp, the title label in GmLabel.cpp.
//
// Invariants:
// - The module state is reset at every create; there is one game view at a
//   time (GmViewGet names it between its create and its destroy).
// - A world opened in a cut-scene (bit 0 of the mission-connect flags)
//   keeps the HUD hidden (reason 1) and defers the map title until the
//   cut-scene ends; the title is then shown once.
// - A frustum whose bounds leave [-1e6, 1e6] is logged; drawing goes on.
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmPopup.h"
#include "Products/Kv/GameView/GmUnlockBlurb.h"
#include "Products/Kv/UiCtl/UiFrameQueue.h"
#include "Products/Kv/UiCtl/UiAccountFeature.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Base/rtl/Time.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Agent/AvWalk.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Map/MapView.h"
#include "Engine/Model/ModelView.h"
#include "Engine/Sound/Snd.h"
#include "Host/HostMemory.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/GameView/GmCam.h"
#include "Products/Kv/GameView/GmCinematicEffects.h"
#include "Products/Kv/GameView/GmPerson.h"
#include "Products/Kv/GameView/GmQuestComplete.h"
#include "Products/Kv/GameView/GmStartMenu.h"
#include "Products/Kv/GameView/GmViewInt.h"
#include "Products/Kv/GameView/GmWalk.h"
#include "Products/Kv/GameView/GvNeighbour.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CtApi.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CiCli.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Text/ConstKey.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/UiCtl/GmMapKind.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiIcon.h"

namespace {

GmViewState g_state;

// The model lists of the world draw, emptied every frame: the avatars' and
// the map's; the post-processing draw reads them afterwards in the frame.
TArray<HGrModel> g_avatarModels;
TArray<HGrModel> g_mapModels;
uint8_t g_postState[4] = {};
// Where the avatar manager's run sits in g_avatarModels: those handles are
// references of their own, closed when the next frame's list replaces them
// (or when the view goes), after the post-processing draw has read them.
uint32_t g_avatarRunStart = 0;
uint32_t g_avatarRunCount = 0;

void CloseAvatarRun()
{
    const uint32_t end = g_avatarRunStart + g_avatarRunCount;
    for (uint32_t i = g_avatarRunStart; i < end && i < g_avatarModels.Count(); ++i)
        HandleCloseSafe(g_avatarModels[i]);
    g_avatarRunStart = g_avatarRunCount = 0;
}


// Children of the game view this file makes.
constexpr int32_t kTitleChild = 0;
constexpr int32_t kCinematicChild = 1;
constexpr int32_t kErrorChild = 4;
constexpr int32_t kScoreChild = 99;
constexpr int32_t kWorldMapChild = 132;

// Timers of the game view.
constexpr int32_t kErrorTimer = 0;
constexpr int32_t kWorldMapTimer = 1;
constexpr float kErrorSeconds = 1.5f;
constexpr float kWorldMapSeconds = 0.3f;

constexpr uint32_t kErrorKind = 7;
// Worlds drawn before the heap is compacted (about two seconds).
constexpr uint32_t kCompactAfterWorldFrames = 120;
constexpr uint32_t kErrorColour = 0xFFFC423B;
constexpr uint32_t kErrorFont = 8;
constexpr uint32_t kErrorEffects = 8;
constexpr uint32_t kErrorSound = 230194;
constexpr uint32_t kDeathSound = 265625;
constexpr uint32_t kLeaveSound = 265626;
constexpr uint32_t kSoundFlags = 65;
constexpr uint32_t kCursorEnemy = 9077;
constexpr uint32_t kCursorOther = 9075;
constexpr uint32_t kCharacterType = 219;
constexpr float kFrustumLimit = 1e6f;
constexpr float kFarDistance = 50000.0f;

// Camera request slots.
enum : uint32_t {
    kCamCinematic = 0,
    kCamDead = 1,
    kCamObserving = 6,
    kCamObserverFree = 7,
    kCamOutside = 8,
};

// Flag preferences read at creation.
enum : uint32_t {
    kPrefObserverFree = 24,
    kPrefInvertMouse = 22,
    kPrefDoubleTap = 66,
    kPrefSingleClick = 21,
    kPref23 = 23,
};

// The window registry's row of the "Announcement" window.
constexpr uint32_t kAnnouncementRow = 7;
// The queues of the notices and hints, and the queue messages used here.
constexpr int32_t kNoticeQueue = 95;
constexpr uint32_t kLiteralText = 8;
constexpr int32_t kHintQueue = 94;

// Post-processing presets {a, b, c, d, e, f, colour}: motion blur (k a,
// k (b - 1) + 1), tint (colour, k f, 1), distortion (k c, d, e), where k is
// the strength for preset 0 and its square for the others.
struct PostPreset {
    float a, b, c, d, e, f;
    uint32_t colour;
};
constexpr PostPreset kPostPresets[] = {
    {0.6f, 1.01f, 0.015f, 3.4f, 2.0f, 0.75f, 0x00005CFF},   {0.8f, 1.02f, 0.04f, 0.75757f, 1.0f, 0.0f, 0x00FFFFFF},
    {0.6f, 1.01f, 0.01f, 2.5757f, 0.5f, 1.0f, 0x00439500},  {0.6f, 1.01f, 0.01f, 1.7575f, 0.5f, 1.0f, 0x007878FC},
    {0.8f, 1.02f, 0.04f, 1.2f, 2.0f, 1.0f, 0x001CF0F8},     {0.9f, 1.04f, 0.04f, 0.75757f, 1.0f, 0.0f, 0x00FFFFFF},
    {0.7f, 1.04f, 0.02f, 1.6f, 1.0f, 0.75f, 0x00125FED},    {0.6f, 1.01f, 0.01f, 0.75757f, 0.5f, 1.0f, 0x00439500},
    {0.6f, 1.01f, 0.01f, 0.75757f, 0.5f, 1.0f, 0x007878FC},
};
constexpr float kPresetFade = 1.0f;

void ApplyPostPreset(const StateMsgPostPreset* preset)
{
    if (preset == nullptr || PostProcIsInitialized() == 0)
        return;
    const float strength = preset->strength;
    if (strength == 0) {
        PostProcFadeOut(kPresetFade);
        return;
    }
    if (preset->preset >= std::size(kPostPresets)) {
        LogMsg(LOG_LEVEL_ERROR, "GmView: post-processing preset %u is unknown", preset->preset);
        return;
    }
    const PostPreset& p = kPostPresets[preset->preset];
    const float k = preset->preset == 0 ? strength : strength * strength;
    PostProcSetMotionBlur(k * p.a, k * (p.b - 1) + 1);
    PostProcSetTint(p.colour, k * p.f, 1.0f);
    PostProcSetDistortion(k * p.c, p.d, p.e);
    PostProcFadeIn(kPresetFade);
}

// The developer's examine request: the selected agent's id in a chat
// command; the buffer holds the largest 32-bit id whole.
void SendExamine()
{
    if (!MsCliIsMapFlag3())
        return;
    char16_t command[32];
    const std::string line = "/.examine " + std::to_string(AvSelectGetFirst());
    size_t n = 0;
    for (; n < line.size() && n + 1 < std::size(command); ++n)
        command[n] = char16_t(line[n]);
    command[n] = 0;
    CommCliSendText(command, 0);
}

void ToggleExamine()
{
    if (!MsCliIsMapFlag3())
        return;
    GmViewState& state = GmViewGetState();
    state.flags ^= GMVIEW_F_EXAMINE;
    const char16_t* const line =
        (state.flags & GMVIEW_F_EXAMINE) != 0 ? u"Examine mode enabled." : u"Examine mode disabled.";
    CommCliShowText(10, TextEncodeIdArgs(kLiteralText, 7, line, 0));
}

// Texts in chat and notices -----------------------------------------------------

constexpr uint32_t kChatNotices = 10;

// UI_MSG_QUEST_SET: a quest with a name becomes the notice 1735 {name}.
void NoticeQuest(const StateMsgQuest* quest)
{
    if (quest == nullptr)
        return;
    CharCliQuestInfo info{};
    CharCliGetQuest(quest->quest, &info);
    if (info.name == nullptr || info.name[0] == 0)
        return;
    const TextParam name = TextParam::Text(10, reinterpret_cast<EncodedText>(info.name));
    const char16_t* const text = reinterpret_cast<const char16_t*>(TextEncodeIdPairs(1735, &name, 1));
    FrUiBroadcast<UI_MSG_ASSEMBLED_TEXT>(StateMsgText{text});
}

// UI_MSG_GUILD_INVITATION_ADDED: the guild invitation's line by its kind.
void ShowGuildInvitation(const StateMsgGuildInvitation* record)
{
    const GuCliInvitation* const invitation = record != nullptr ? record->invitation : nullptr;
    if (invitation == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "GmView: a guild invitation without its record");
        return;
    }
    switch (invitation->kind) {
    case 0:
        CommCliShowText(kChatNotices, TextEncodeIdArgs(32919, 7, invitation->sender, 0));
        break;
    case 1:
        CommCliShowText(kChatNotices, TextEncodeIdArgs(1844, 7, invitation->guildName, 8, invitation->sender, 0));
        break;
    case 2:
        CommCliShowText(kChatNotices, TextEncodeIdArgs(32920, 7, invitation->guildName, 8, invitation->sender, 0));
        break;
    default:
        break;
    }
}

// UI_MSG_ACCOUNT_VALUE {account constant id, limit, used}: the remaining
// amount of the feature's kind, when there is any.
void ShowAccountFeature(const FrUiWords<3>* value)
{
    constexpr uint32_t kLargestId = 130;
    if (value == nullptr || value->w[0] > kLargestId) {
        LogMsg(LOG_LEVEL_ERROR, "GmView: account constant %u is out of range", value != nullptr ? value->w[0] : 0u);
        return;
    }
    uint32_t kind = UI_ACCOUNT_FEATURE_NO_KIND;
    switch (value->w[0]) {
    case 2: case 44: kind = 3; break;
    case 3: case 45: kind = 4; break;
    case 4: kind = 2; break;
    case 5: kind = 0; break;
    case 36: kind = 1; break;
    default: return;
    }
    const uint32_t amount = UiAccountFeatureGetAmount(kind);
    if (amount == 0)
        return;
    const TextParam params[2] = {TextParam::Number(1, amount),
                                 TextParam::Text(10, TextEncodeId(UiAccountFeatureGetConst(kind)))};
    CommCliShowText(kChatNotices, TextEncodeIdPairs(1728, params, 2));
}

// UI_MSG_HERO_AI_MODE (the active hero's record): line 1643 {the hero's
// name, the behaviour's name} in chat channel 11.
void ShowHeroMode(const ChCliActiveHero* hero)
{
    constexpr uint32_t kChatHeroes = 11;
    constexpr uint32_t kModeTexts[3] = {56359, 56360, 56361};
    if (hero == nullptr || hero->aiMode > 2) {
        LogMsg(LOG_LEVEL_ERROR, "GmView: hero behaviour %u is unknown", hero != nullptr ? hero->aiMode : 0u);
        return;
    }
    const CharCliName name = CharCliGetAgentName(hero->agent);
    const EncodedText nameText =
        name.encoded != nullptr ? name.encoded : TextEncodeIdArgs(kLiteralText, 7, name.plain != nullptr ? name.plain : u"", 0);
    const TextParam params[2] = {TextParam::Text(10, nameText), TextParam::Text(11, TextEncodeId(kModeTexts[hero->aiMode]))};
    CommCliShowText(kChatHeroes, TextEncodeIdPairs(1643, params, 2));
}

// An unlock notice of a kind into "UnlockBlurb" (child 96), made on first
// use: a transient queue of priority 1 with the popup form. The record
// carries the kind's hero, mission or skill, or its item record.
void AddUnlock(HFrame view, const GmUnlockRecord& record)
{
    constexpr int32_t kUnlockQueue = 96;
    constexpr int32_t kUnlockPriority = 1;
    HFrame queue = FrGetChildById(view, kUnlockQueue);
    if (queue == 0) {
        queue = FrCreate(view, UI_QUEUE_STYLE_TRANSIENT, kUnlockQueue, UiFrameQueueProc, kUnlockPriority, u"UnlockBlurb");
        if (queue == 0 || FrIsValid(queue) == 0)
            return;
        FrApplyForm(view, u"GmView-Popup");
    }
    const UiChildCreateRecord create{0, 0, GmUnlockBlurbProc, reinterpret_cast<uintptr_t>(&record)};
    HFrame made = 0;
    FrSendMsg(queue, UI_QUEUE_CREATE, reinterpret_cast<uintptr_t>(&create), &made);
}

// A notice into "NotifyText" (UI_MSG_ASSEMBLED_TEXT {text}).
void AddNotice(HFrame view, const StateMsgText* notice)
{
    const char16_t* const text = notice != nullptr ? notice->text : nullptr;
    const HFrame queue = FrGetChildById(view, kNoticeQueue);
    if (text == nullptr || text[0] == 0 || queue == 0) {
        LogMsg(LOG_LEVEL_ERROR, "GmView: a notice without its text or its queue");
        return;
    }
    const UiChildCreateRecord create{0, 0, GmNotifyTextProc, reinterpret_cast<uintptr_t>(text)};
    HFrame made = 0;
    FrSendMsg(queue, UI_QUEUE_CREATE, reinterpret_cast<uintptr_t>(&create), &made);
}

// A hint into "Hint" (UI_MSG_TIMED_NOTICE), unless the player hid the panel
// or it holds one of that key already; UI_MSG_NOTICE_111 retires one by its key.
void AddHint(HFrame view, const GmHintRecord* hint)
{
    const HFrame queue = FrGetChildById(view, kHintQueue);
    if (hint == nullptr || queue == 0 || GmViewIsReasonClear(kHintQueue, GMVIEW_HIDE_PLAYER) == 0)
        return;
    HFrame held = 0;
    FrSendMsg(queue, UI_QUEUE_CHILD, hint->key, &held);
    if (held != 0)
        return;
    const UiChildCreateRecord create{0, int32_t(hint->key), GmHintProc, reinterpret_cast<uintptr_t>(hint)};
    HFrame made = 0;
    FrSendMsg(queue, UI_QUEUE_CREATE, reinterpret_cast<uintptr_t>(&create), &made);
}

void RemoveHint(HFrame view, const FrUiWords<1>* key)
{
    const HFrame queue = FrGetChildById(view, kHintQueue);
    if (key == nullptr || queue == 0 || GmViewIsReasonClear(kHintQueue, GMVIEW_HIDE_PLAYER) == 0)
        return;
    HFrame held = 0;
    FrSendMsg(queue, UI_QUEUE_CHILD, key->w[0], &held);
    if (held != 0)
        FrSendMsg(queue, UI_QUEUE_RETIRE, key->w[0], nullptr);
}

const uint32_t kBroadcasts[] = {
    UI_CTL_DLG_MSG_PLACED, UI_OPT_CUSTOM_MSG_ASK, PREF_MSG_WINDOW, UI_MSG_CHAT_LINE, UI_MSG_CENTRE_TEXT,
    CICLI_UI_BEGIN,    CICLI_UI_END, AV_MSG_OWN_DEATH,    AV_MSG_OWN_RESURRECT,      UI_MSG_TEXT_180,
    AV_MSG_CHAR_CREATED,          UI_MSG_PLAYER_LINK,   UI_MSG_MAP_FLAGS,     UI_MSG_SELECT_AGENT, UI_MSG_SELECT_PLAYER, UI_MSG_HOLD_MODIFIER,
    AV_MSG_CONTROLLED,
    CICLI_UI_CAMERA_REQUEST, GMQUEST_MSG_QUEST, GMQUEST_MSG_QUEST_ECHO, GMQUEST_MSG_MISSION,
    GMQUEST_MSG_FLAGGED,   GMQUEST_MSG_TAG,       UI_MSG_TEXT_40,
    UI_MSG_ASSEMBLED_TEXT,            UI_MSG_TIMED_NOTICE,         UI_MSG_NOTICE_111,  UI_MSG_POST_PRESET,   UI_MSG_EXAMINE,
    UI_MSG_TOGGLE_EXAMINE,     UI_MSG_QUEST_SET,   UI_MSG_GUILD_INVITATION_ADDED, UI_MSG_ACCOUNT_VALUE,
    UI_MSG_ACCT_NOTICE,        UI_MSG_ACCT_UPGRADE,   UI_MSG_LOCATION_TAG_E, UI_MSG_ACCT_SKILL,  UI_MSG_HERO_AI_MODE,
    UI_MSG_BUFF_TARGET_ADDED,         UI_MSG_BUFF_TARGET_REMOVED,  GDCLI_UI_TEXT,  PREF_MSG_FLAG,
};

void PlayFile(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(id, 0, name);
    SndPlay(name, kSoundFlags);
}

bool SameVec(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

const ConstMissionRecord* CurrentMission()
{
    const uint32_t map = MsCliGetMapId();
    return map < CONST_MISSION_COUNT ? ConstGetMission(map) : nullptr;
}

// The alliance notices of create step 9.
void ShowAllianceNotices()
{
    static constexpr struct {
        uint32_t word;
        uint32_t text;
    } kNotices[] = {{2, 32923}, {0, 32921}, {1, 32922}};
    for (const auto& notice : kNotices) {
        // The guild client's count of incoming invitations of that category.
        const uint32_t value = GuCliGetInvitationCount(notice.word);
        if (value == 0)
            continue;
        const TextParam param = TextParam::Number(1, value);
        CommCliShowText(10, TextEncodeIdPairs(notice.text, &param, 1));
    }
}

// Party name tags (create step 3 and AV_MSG_CHAR_CREATED): only on maps
// that show them, one per linked player character other than the own one.
void CreateNameTags(HFrame view)
{
    const uint32_t map = MsCliGetMapId();
    const uint32_t kind = GmGetMapKind(map);
    if (MsCliGetInstanceType() != 0 || MsCliGetMapWord1() == 1 || kind == 19 || kind == 13 ||
        (MsCliGetMapFlags() & 0x80010) != 0)
        return;
    TArray<uint32_t> agents;
    AvCollect(MsCliIsObserving() ? 0x100 : 0x2000100, &agents);
    const uint32_t own = MsCliGetOwnPlayerNumber();
    for (uint32_t agent : agents) {
        const uint32_t player = AvHasExtra(agent);
        if (player == 0)
            continue;
        int32_t child = 0;
        if (!GmViewDynamicChildId(GMVIEW_CHILD_NAME_TAG, agent, &child))
            continue;
        FrDestroy(FrGetChildById(view, child));
        if (CharCliGetPlayerAgent(player) != agent || player == own)
            continue;
        const uint32_t team = AvGetCharTeamColor(agent);
        const uint32_t record[3] = {player, team, team == 1 ? 0xFFFFFFFFu : 0xFF00FFFFu};
        const HFrame tag = FrCreate(view, FR_STYLE_MEASURE_PARENT, child, AtPartyProc,
                                    reinterpret_cast<uintptr_t>(record), nullptr);
        if (tag != 0 && FrIsValid(tag) != 0)
            FrSetOrder(tag, -7);
    }
}

// The key name in a hint: the first key bound to the action, else the
// action itself.
EncodedText KeyNameOf(uint32_t action)
{
    uint32_t start = 0;
    uint32_t key = 0;
    return ConstGetKeyText(FrKeyMapFind(action, &start, &key) != 0 ? key : action);
}

// Text 1643 {hero name, hint} in the hints channel.
void ShowHeroHint(uint32_t agent, EncodedText hint, uint32_t channel = 11)
{
    const CharCliName name = CharCliGetAgentName(agent);
    const TextParam params[2] = {name.plain != nullptr ? TextParam::String(7, name.plain)
                                                       : TextParam::Text(10, name.encoded != nullptr ? name.encoded
                                                                                                     : TextEncodeId(3)),
                                 TextParam::Text(11, hint)};
    CommCliShowText(channel, TextEncodeIdPairs(1643, params, 2));
}

// The hints of one active hero (create step 10): free attribute points and,
// in combat instances, an empty skill bar; the notice of hero 16 on maps
// with flag 0x40000.
void ShowHeroHints(const ChCliActiveHero& hero)
{
    const int32_t points = CharCliGetAttributePoints(hero.agent);
    const uint32_t value = CharCliGetAttributeValue2(hero.agent);
    if (points > 9 && static_cast<int64_t>(value / 2) < points) {
        const TextParam params[2] = {TextParam::Number(1, static_cast<uint32_t>(points)),
                                     TextParam::Text(10, KeyNameOf(143))};
        ShowHeroHint(hero.agent, TextEncodeIdPairs(56362, params, 2));
    }
    if (MsCliGetInstanceType() == 1) {
        bool empty = true;
        for (uint32_t slot = 8; slot-- > 0;) {
            uint32_t skill = 0;
            uint32_t copy = 0;
            CharCliGetSkillBarSlot(hero.agent, slot, &skill, &copy);
            if (skill != 0)
                empty = false;
        }
        if (empty) {
            const TextParam param = TextParam::Text(10, KeyNameOf(143));
            ShowHeroHint(hero.agent, TextEncodeIdPairs(56560, &param, 1));
        }
    }
    if (hero.hero == 16 && (MsCliGetMapFlags() & 0x40000) != 0) {
        const TextParam param = TextParam::Text(10, TextEncodeId(82779));
        CommCliShowText(10, TextEncodeIdPairs(82876, &param, 1));
    }
}

void ShowCinematicLayer(HFrame view, uint32_t style)
{
    const HFrame layer = FrCreate(view, style, kCinematicChild, GmCinematicEffectsProc, 0, nullptr);
    if (layer != 0 && FrIsValid(layer) != 0)
        FrSetOrder(layer, 5);
}

void OnCreate(HFrame view, uint32_t connectFlags)
{
    g_state = GmViewState{};
    g_state.view = view;
    const uint32_t map = MsCliGetMapId();
    const uint32_t instance = MsCliGetInstanceType();
    const ConstMissionRecord* mission = CurrentMission();
    const bool observing = MsCliIsObserving();
    CtChatEditEnterGame();

    // Step 2: the state, the camera and walking.
    g_state.lastTradeClose = TimeGetMs() - 60000;
    GmViewApplyAvatarPrefs();
    UiIconCreateOverlayList();
    AtStartup();
    GmCamFollowAgent(AvGetControlledAgent());
    if (!observing)
        GmWalkInit(MsCliGetOwnPlayerNumber());
    GmCamReset();
    GmCamSetRequest(kCamObserving, observing ? 1 : 0);
    GmCamSetRequest(kCamObserverFree, observing && PrefGetFlag(kPrefObserverFree) != 0 ? 1 : 0);
    GmCamSetRequest(kCamOutside, instance == 0 ? 1 : 0);
    if (observing && PrefGetFlag(kPrefObserverFree) == 0)
        CharCliSendRequest24(0);
    GmCamSetInvertMouse(PrefGetFlag(kPrefInvertMouse));
    // The reset above made the camera follow nobody: an agent the game state
    // took control of before the view was made (its avatar came while the
    // map loaded) is followed again, else the camera would wait for a
    // change of control that does not come.
    if (const uint32_t controlled = AvGetControlledAgent(); controlled != 0)
        GmCamFollowAgent(controlled);
    GmCtlSkListContextRefreshAll();
    GmWalkSetDoubleTap(PrefGetFlag(kPrefDoubleTap));
    if (PrefGetFlag(kPref23) == 0)
        g_state.flags |= GMVIEW_F_PREF23_OFF;
    if (PrefGetFlag(kPrefSingleClick) == 0)
        g_state.flags |= GMVIEW_F_SINGLE_CLICK_NO_ACT;
    if (instance == 1 && (MsCliGetMapFlags() & 0x20000) != 0)
        g_state.flags |= GMVIEW_F_MANY_LIGHTS;

    // Step 3: the party name tags.
    CreateNameTags(view);

    // Steps 4-5: panels, remembered windows, the form, placement, broadcasts.
    GmViewCreatePanels(view);
    GmViewReopenWindows(view);
    FrApplyForm(view, u"GmView");
    GmViewRestorePanels(view);
    for (uint32_t id : kBroadcasts)
        FrRegisterMsg(view, id);
    GmViewRegisterEvents(view);
    GmViewRegisterItemBroadcasts(view);
    FrRegisterMsg(view, FR_MSG_STEP);
    FrRegisterMsg(view, FR_MSG_TIME);
    FrRegisterMsg(view, FR_MSG_KEY_MAP);
    FrRegisterMsg(view, FR_MSG_FRAME_TIME);
    GmViewRegisterKeys(view);
    FrSetMouseFlags(view, 47, 0);

    // Steps 6-8: the title and the cut-scene.
    if (mission != nullptr && (mission->mapType == 4 || mission->value10 != 0))
        g_state.flags |= GMVIEW_F_TITLE_PENDING;
    if ((connectFlags & 1) != 0) {
        g_state.flags |= GMVIEW_F_AWAITING_CINEMATIC | GMVIEW_F_TITLE_DEFERRED;
        GmViewHideHud(view, GMVIEW_HUD_CINEMATIC, 1);
        ShowCinematicLayer(view, 0x480);
    } else {
        g_state.flags |= GMVIEW_F_LINEUP_SHOWN;
        GmMatchShow(view);
        ShowCinematicLayer(view, 0x80);
    }
    if ((g_state.flags & (GMVIEW_F_TITLE_DEFERRED | GMVIEW_F_TITLE_PENDING)) == 0)
        GmViewShowMapTitle(view);

    // Steps 9 and 11.
    if (instance == 0)
        ShowAllianceNotices();
    uint32_t cursor = 0;
    while (const ChCliActiveHero* hero = CharCliNextActiveHero(&cursor))
        ShowHeroHints(*hero);
    if (mission == nullptr || mission->mapType != 14)
        GmHelpNoteMission(map, instance == 1 ? 1 : 0);
}

void OnDestroy(HFrame view)
{
    if (!MsCliIsObserving())
        PlayFile(kLeaveSound);
    CtChatEditLeaveGame();
    GmWalkShutdown();
    GmCamReset();
    AtShutdown();
    UiIconReleaseAll();
    const uint32_t closed[2] = {0, 0};
    FrUiBroadcast<UI_MSG_LEAVE_GAME>(closed);
    g_state.size[0] = g_state.size[1] = 0.0f;
    CloseAvatarRun();
    g_avatarModels.Free();
    g_mapModels.Free();
    if (g_state.view == view)
        g_state.view = 0;
}

void OnResize(HFrame view, const FrClientSizeMsg* size)
{
    if (const HFrame score = FrGetChildById(view, kScoreChild); score != 0) {
        const float available[2] = {size->width * 0.4f, 0.0f};
        float measured[2] = {};
        FrMeasure(score, available, measured);
        const float below = (g_state.flags & GMVIEW_F_AWAITING_CINEMATIC) != 0 ? 195.0f : 95.0f;
        const float pos[2] = {(size->width - measured[0]) / 2.0f, size->height - below - measured[1]};
        FrSetPos(score, pos, measured);
    }
    const HGrDevice device = FrGetDevice();
    FrApplyForm(view, device != nullptr && GrDeviceGetStateSet(device) == 0 ? u"GmView-FullScreen" : u"GmView-Windowed");
    g_state.size[0] = size->width;
    g_state.size[1] = size->height;
}

// The cursor over the world (world draw): cleared while a cut-scene runs;
// every fourth frame it follows the hovered avatar's type: a character of
// allegiance 3 gets the enemy cursor, any other avatar the ordinary one.
void UpdateCursor(HFrame view)
{
    if (GmCamGetRequest(kCamCinematic) != 0) {
        FrClearCursor(view);
        g_state.hoverType = 0;
        return;
    }
    if ((g_state.frameCount++ & 3) != 0)
        return;
    // The avatar under the pointer becomes the hovered one when the pointer
    // moved, nothing else names it and no button is held.
    if ((g_state.flags & GMVIEW_F_OVER_VIEW) != 0 && g_state.pointer[0] < kPointerUnset) {
        uint32_t mask = (g_state.flags & GMVIEW_F_PICK_OTHER) != 0 ? 0x200u : 0x40026DBu;
        if (!MsCliIsObserving())
            mask |= 0x2000000u;
        const uint32_t picked = GmViewPickAgent(mask, g_state.pointer[0], g_state.pointer[1]);
        if ((g_state.flags & GMVIEW_F_MOUSE_MOVED) != 0 && (g_state.flags & GMVIEW_F_HOVER_FORCED) == 0 &&
            FrIsMouseButtonDown(0) == 0 && FrIsMouseButtonDown(1) == 0 && FrIsMouseButtonDown(2) == 0) {
            AvSelectSetSecond(picked);
            g_state.flags &= ~GMVIEW_F_MOUSE_MOVED;
        }
    }
    const uint32_t hovered = AvSelectGetHover();
    const uint32_t type = hovered != 0 ? AvGetType(hovered) : 0;
    const uint32_t file = type == kCharacterType && AvGetCharAllegiance(hovered) == 3 ? kCursorEnemy : kCursorOther;
    const uint32_t shown = type == 0 ? 0 : file;
    if (shown == g_state.hoverType)
        return;
    g_state.hoverType = shown;
    if (shown == 0) {
        FrClearCursor(view);
        return;
    }
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(shown, 0, name);
    FrSetCursorImage(view, name, 0, 0);
}

// Message 61: the world of this frame from the stored eye and target. The
// avatars are collected with the map's first light zone current and then
// given the default zone; the reflection pass sees the avatars only where
// many lights are in play.
void DrawWorld(HFrame view, float seconds)
{
    ModelUpdateTime(seconds);
    Vec3 direction{};
    MapPrepareView(g_state.eye, g_state.target, seconds, Vec3{0, 0, -1}, &direction);
    // The world is seen from the camera: the view transform looks from the
    // eye at the target (the draw list attaches it to the map's and the
    // avatars' models; the environment pushes its own around the camera).
    GrTransIdentity(GR_STACK_VIEW);
    GrTransLookAt(GR_STACK_VIEW, g_state.eye, g_state.target, Vec3{0, 0, -1});
    ModelSetView(g_state.eye, direction);
    CloseAvatarRun();
    g_avatarModels.count = 0;
    g_mapModels.count = 0;
    MapSelectLightZone(1);
    AvCollectModels(&g_avatarModels, &g_avatarRunStart, seconds, &g_avatarRunCount);
    MapSelectLightZone(0);
    if (g_avatarModels.Count() > 0)
        GrModelsSetCurrentLightZone(g_avatarModels.Count(), g_avatarModels.Data());
    UpdateCursor(view);
    ModelPushView();
    if ((g_state.flags & GMVIEW_F_MANY_LIGHTS) != 0)
        MapUpdateViewModels(g_avatarModels.Count(), g_avatarModels.Data(), seconds);
    else
        MapUpdateViewModels(0, nullptr, seconds);
    ModelPopView();
    uint32_t work = 0;
    MapBuildDrawList(&g_avatarModels, &g_mapModels, seconds, &work, g_postState);
    if (work != 0)
        g_state.flags |= GMVIEW_F_POST_FX_ACTIVE;
    else
        g_state.flags &= ~GMVIEW_F_POST_FX_ACTIVE;
    GrDeviceFlush(FrGetDevice());
    // Once the map has loaded and its first views have been drawn (the
    // driver has compiled what they need), the free pages the loading and
    // the compilers left between blocks in use go back to the system.
    if (++g_state.worldFrames == kCompactAfterWorldFrames)
        HostHeapCompact();
}

// Message 43: the post-processing pass over this frame's lists; nothing
// while the world map covers the view or the opening cut-scene is awaited.
void DrawPostProcessing(HFrame view)
{
    if ((g_state.flags & GMVIEW_F_AWAITING_CINEMATIC) != 0)
        return;
    if ((g_state.flags & GMVIEW_F_WORLD_MAP_FULL) != 0) {
        const HFrame overlay = FrGetChildById(view, kWorldMapChild);
        if (overlay != 0 && FrIsShown(overlay) != 0)
            return;
    }
    // The draw list's state is the fog colour's bytes red, green, blue and
    // alpha; the clear takes an ARGB word, as the map's own passes and the
    // device's fog make it, so the view clears to the colour the fog has.
    const uint32_t colour = uint32_t(g_postState[3]) << 24 | uint32_t(g_postState[0]) << 16 |
                            uint32_t(g_postState[1]) << 8 | g_postState[2];
    PostProcRender(g_avatarModels.Count(), g_avatarModels.Data(), g_mapModels.Count(), g_mapModels.Data(),
                   (g_state.flags & GMVIEW_F_POST_FX_ACTIVE) != 0 ? 1 : 0, &colour);
}

void OnTimer(HFrame view, int32_t id)
{
    if (id == kErrorTimer) {
        const HFrame popup = FrGetChildById(view, kErrorChild);
        ED_ASSERT(popup != 0);
        FrFadeAlpha(popup, FR_FADE_DESTROY, 1.0f, 0.0f, kErrorSeconds);
    } else if (id == kWorldMapTimer) {
        const HFrame overlay = FrGetChildById(view, kWorldMapChild);
        ED_ASSERT(overlay != 0);
        FrSetUserValue(overlay, 2);
        g_state.flags |= GMVIEW_F_WORLD_MAP_FULL;
        GmViewHideHud(view, GMVIEW_HUD_WORLD_MAP, 1);
    }
}

void ShowError(HFrame view, EncodedText text)
{
    if (const HFrame old = FrGetChildById(view, kErrorChild); old != 0) {
        FrDestroy(old);
        FrKillTimer(view, kErrorTimer);
    }
    const HFrame popup = FrCreate(view, 0x9020, kErrorChild, CtlTextProc, reinterpret_cast<uintptr_t>(text), u"TxtError");
    if (popup == 0 || FrIsValid(popup) == 0)
        return;
    FrSetOrder(popup, 1);
    FrSetFont(popup, kErrorFont);
    FrSendMsg(popup, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&kErrorColour), nullptr);
    FrSendMsg(popup, CTL_TEXT_MSG_EFFECTS, kErrorEffects, nullptr);
    FrSetTimer(view, kErrorTimer, kErrorSeconds);
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(kErrorSound, 0, name);
    UiPlaySound(name, 0);
    FrApplyForm(view, u"GmView-Popup");
}

void OnCinematicStart(HFrame view)
{
    if ((g_state.flags & GMVIEW_F_AWAITING_CINEMATIC) != 0) {
        g_state.flags &= ~GMVIEW_F_AWAITING_CINEMATIC;
        FrInvalidateSize(view);
    }
    GmCamSetRequest(kCamCinematic, 1);
    FrUnregisterMsg(view, UI_MSG_AGENT_TEXT);
    GmWalkShutdown();
    GmViewHideHud(view, GMVIEW_HUD_CINEMATIC, 1);
    AvSuspend();
    GmLabelDropAll();
}

void OnCinematicEnd(HFrame view)
{
    GmCamSetRequest(kCamCinematic, 0);
    FrRegisterMsg(view, UI_MSG_AGENT_TEXT);
    GmViewHideHud(view, GMVIEW_HUD_CINEMATIC, 0);
    if ((g_state.flags & GMVIEW_F_LINEUP_SHOWN) == 0) {
        g_state.flags |= GMVIEW_F_LINEUP_SHOWN;
        GmMatchShow(view);
    }
    AvResume();
    if ((g_state.flags & GMVIEW_F_TITLE_DEFERRED) != 0) {
        g_state.flags &= ~GMVIEW_F_TITLE_DEFERRED;
        if ((g_state.flags & GMVIEW_F_TITLE_PENDING) == 0)
            GmViewShowMapTitle(view);
    }
}

void OnFrameUpdate(HFrame view, float seconds)
{
    DnProcess();
    TextCacheUpdate(static_cast<uint32_t>(std::lround(std::max(0.0f, seconds) * 1000.0f)));
    TextBufferRecycleAll();
    GcPollConnection();
    GmCamUpdate(&g_state.eye, &g_state.target, seconds, &g_state.fieldOfView);
    GmViewCheckFrustum(view);
    AvSetEye(&g_state.eye, &g_state.target);
    AtFramePass();
    GmPersonTick(seconds);
}

uint32_t OnBroadcast(HFrame view, uint32_t id, uintptr_t arg, void* out)
{
    switch (id) {
    case UI_CTL_DLG_MSG_PLACED:
        if (const auto* placed = FrUiArg<UI_CTL_DLG_MSG_PLACED>(arg); placed != nullptr)
            GmViewSaveWindowPlacement(view, placed->w[0]);
        break;
    case UI_OPT_CUSTOM_MSG_ASK:
        if (out != nullptr)
            GmViewAnswerPanels(view, FrUiOut<UI_OPT_CUSTOM_MSG_ASK>(out));
        break;
    case PREF_MSG_WINDOW:
        if (const PrefMsgWindow* window = FrUiArg<PREF_MSG_WINDOW>(arg); window != nullptr)
            GmViewOnSlotChanged(view, window->index);
        break;
    case UI_MSG_CHAT_LINE: {
        const StateMsgChatLine* line = FrUiArg<UI_MSG_CHAT_LINE>(arg);
        if (line != nullptr && line->channel == kErrorKind && line->line != nullptr)
            ShowError(view, line->line);
        break;
    }
    case UI_MSG_CENTRE_TEXT: {
        const StateMsgCentreText* text = FrUiArg<UI_MSG_CENTRE_TEXT>(arg);
        if (text == nullptr || text->text == nullptr)
            break;
        const GmTitleRequest request{text->text, text->text2, text->zero, text->displayTime, text->colour};
        GmTitleLabelShow(view, kTitleChild, &request);
        break;
    }
    case CICLI_UI_CAMERA_REQUEST: {
        // The cut-scene player starts from the camera's current view.
        const CiCliCameraRequest* request = FrUiArg<CICLI_UI_CAMERA_REQUEST>(arg);
        if (request == nullptr || request->eye == nullptr || request->lookAt == nullptr ||
            request->fieldOfView == nullptr) {
            LogMsg(LOG_LEVEL_ERROR, "GmView: a camera request without its three answer places");
            break;
        }
        GmCamGetView(request->eye, request->lookAt, request->fieldOfView);
        break;
    }
    case CICLI_UI_BEGIN:
        OnCinematicStart(view);
        break;
    case CICLI_UI_END:
        OnCinematicEnd(view);
        break;
    case AV_MSG_OWN_DEATH:
        GmCamSetRequest(kCamDead, 1);
        if (!MsCliIsObserving()) {
            PostProcFadeIn(4.0f);
            PostProcSetTint(0x00000000, 0.0f, 0.4f);
            PlayFile(kDeathSound);
        }
        break;
    case AV_MSG_OWN_RESURRECT:
        GmCamSetRequest(kCamDead, 0);
        GmWalkShutdown();
        if (!MsCliIsObserving()) {
            PostProcFadeOut(1.0f);
            PlayFile(kLeaveSound);
        }
        break;
    case AV_MSG_CHAR_CREATED:
    case UI_MSG_PLAYER_LINK:
        // The party name tags again (the player's among them).
        CreateNameTags(view);
        break;
    case UI_MSG_MAP_FLAGS:
        FrUnregisterAllKeys(view);
        GmViewRegisterKeys(view);
        GmViewCreateStartMenuIcons(view);
        if (!MsCliIsMapFlag3())
            g_state.flags &= ~GMVIEW_F_EXAMINE;
        break;
    case UI_MSG_SELECT_AGENT:
    case UI_MSG_SELECT_PLAYER: {
        // {click flags, agent or player number}.
        const auto* select = FrUiArgOf<UI_MSG_SELECT_AGENT, UI_MSG_SELECT_PLAYER>(id, arg);
        if (select == nullptr)
            break;
        const uint32_t flags = select->w[0];
        const uint32_t player = id == UI_MSG_SELECT_PLAYER ? select->w[1] : 0;
        const uint32_t agent = id == UI_MSG_SELECT_PLAYER ? CharCliGetPlayerAgent(player) : select->w[1];
        GmViewSelectAgent(agent, player);
        if ((flags & 2) != 0)
            GmCamMarkTargetPick();
        if ((flags & 4) == 0)
            GmViewActOnAgent(agent, 0, flags);
        break;
    }
    case AV_MSG_CONTROLLED:
        // The camera follows the agent the game state controls.
        if (const auto* controlled = FrUiArg<AV_MSG_CONTROLLED>(arg); controlled != nullptr)
            GmCamFollowAgent(controlled->w[0]);
        break;
    case UI_MSG_TEXT_40: {
        // A newer announcement replaces the open one; the window takes the text.
        const char16_t* const text = FrUiArg<UI_MSG_TEXT_40>(arg);
        if (text == nullptr) {
            LogMsg(LOG_LEVEL_ERROR, "GmView: an announcement without its text");
            break;
        }
        GmViewOpenWindow(view, kAnnouncementRow, 0, 0);
        GmViewOpenWindow(view, kAnnouncementRow, 1, reinterpret_cast<uintptr_t>(text));
        break;
    }
    case UI_MSG_POST_PRESET:
        ApplyPostPreset(FrUiArg<UI_MSG_POST_PRESET>(arg));
        break;
    case UI_MSG_EXAMINE:
        SendExamine();
        break;
    case UI_MSG_TOGGLE_EXAMINE:
        ToggleExamine();
        break;
    case UI_MSG_QUEST_SET:
        NoticeQuest(FrUiArg<UI_MSG_QUEST_SET>(arg));
        break;
    case UI_MSG_GUILD_INVITATION_ADDED:
        ShowGuildInvitation(FrUiArg<UI_MSG_GUILD_INVITATION_ADDED>(arg));
        break;
    case UI_MSG_ACCOUNT_VALUE:
        ShowAccountFeature(FrUiArg<UI_MSG_ACCOUNT_VALUE>(arg));
        break;
    // Unlock notices: a hero {hero, ...}, an item (its upgrade record), a
    // mission {bit, mission} and a skill {skill, 0}.
    case UI_MSG_ACCT_NOTICE:
        if (const auto* hero = FrUiArg<UI_MSG_ACCT_NOTICE>(arg); hero != nullptr)
            AddUnlock(view, GmUnlockRecord{0, hero->w[0], nullptr});
        else
            LogMsg(LOG_LEVEL_ERROR, "GmView: an unlock notice without its record");
        break;
    case UI_MSG_ACCT_UPGRADE:
        if (const StateMsgAcctUpgrade* item = FrUiArg<UI_MSG_ACCT_UPGRADE>(arg); item != nullptr)
            AddUnlock(view, GmUnlockRecord{1, 0, item});
        else
            LogMsg(LOG_LEVEL_ERROR, "GmView: an unlock notice without its record");
        break;
    case UI_MSG_ACCT_SKILL:
        if (const auto* skill = FrUiArg<UI_MSG_ACCT_SKILL>(arg); skill != nullptr)
            AddUnlock(view, GmUnlockRecord{3, skill->w[0], nullptr});
        else
            LogMsg(LOG_LEVEL_ERROR, "GmView: an unlock notice without its record");
        break;
    case UI_MSG_LOCATION_TAG_E:
        if (const StateMsgPair* mission = FrUiArg<UI_MSG_LOCATION_TAG_E>(arg); mission != nullptr && mission->b != 0)
            AddUnlock(view, GmUnlockRecord{2, mission->b, nullptr});
        break;
    case UI_MSG_BUFF_TARGET_ADDED: {
        // Buffs on the own agent reach the camera (framing skills, modes).
        const StateMsgBuffTarget* const added = FrUiArg<UI_MSG_BUFF_TARGET_ADDED>(arg);
        if (added != nullptr && added->entry != nullptr && added->agent == CharCliGetPlayerAgentId() && added->agent != 0) {
            GmCamBuff buff;
            buff.skill = added->entry->skill;
            buff.buffId = added->entry->buff;
            GmCamAddBuff(&buff);
        }
        break;
    }
    case UI_MSG_BUFF_TARGET_REMOVED:
        // (argument = the buff id); a framing buff's removal clears request 9.
        GmCamRemoveBuff(FrUiArg<UI_MSG_BUFF_TARGET_REMOVED>(arg));
        break;
    case PREF_MSG_FLAG: {
        // The flag preferences the view follows while it lives.
        const PrefMsgValue* const pref = FrUiArg<PREF_MSG_FLAG>(arg);
        if (pref == nullptr)
            break;
        const auto setFlag = [](uint32_t flag, bool on) {
            g_state.flags = on ? (g_state.flags | flag) : (g_state.flags & ~flag);
        };
        switch (pref->index) {
        case kPrefSingleClick: setFlag(GMVIEW_F_SINGLE_CLICK_NO_ACT, pref->value == 0); break;
        case kPrefInvertMouse: GmCamSetInvertMouse(pref->value); break;
        case kPref23: setFlag(GMVIEW_F_PREF23_OFF, pref->value == 0); break;
        case kPrefDoubleTap: GmWalkSetDoubleTap(pref->value); break;
        default: GmViewOnAvatarPref(pref->index, pref->value); break;
        }
        break;
    }
    case GDCLI_UI_TEXT:
        // Registered; the game view does nothing with it.
        break;
    case UI_MSG_HERO_AI_MODE:
        ShowHeroMode(FrUiArg<UI_MSG_HERO_AI_MODE>(arg));
        break;
    case UI_MSG_ASSEMBLED_TEXT:
        AddNotice(view, FrUiArg<UI_MSG_ASSEMBLED_TEXT>(arg));
        break;
    case UI_MSG_TIMED_NOTICE:
        AddHint(view, FrUiArg<UI_MSG_TIMED_NOTICE>(arg));
        break;
    case UI_MSG_NOTICE_111:
        RemoveHint(view, FrUiArg<UI_MSG_NOTICE_111>(arg));
        break;
    case UI_MSG_HOLD_MODIFIER:
        if (out != nullptr)
            *FrUiOut<UI_MSG_HOLD_MODIFIER>(out) = (g_state.flags & GMVIEW_F_HOLD_MODIFIER) != 0 ? 1 : 0;
        break;
    case UI_MSG_TEXT_180:
        if (const HFrame score = FrGetChildById(view, kScoreChild); score != 0) {
            FrSendMsg(score, FR_MSG_CONTROL, arg, nullptr);
        } else if (const HFrame made = FrCreate(view, FR_STYLE_MEASURE_PARENT, kScoreChild, ScoreSummaryProc, arg,
                                                nullptr);
                   made != 0 && FrIsValid(made) != 0) {
            FrSetOrder(made, 3);
        }
        break;
    default:
        if (GmViewOnEvent(view, id, arg, out) || GmViewOnItemBroadcast(view, id, arg, out))
            break;
        // The first reward makes the reward scene and is handed to it; later
        // ones reach the scene through its own registration.
        if (GmQuestCompleteIsReward(id) && FrGetChildById(view, GMQUEST_CHILD_ID) == 0) {
            const HFrame scene = FrCreate(view, FR_STYLE_FILL, GMQUEST_CHILD_ID, GmQuestCompleteProc, 0, nullptr);
            if (scene != 0 && FrIsValid(scene) != 0) {
                FrSetOrder(scene, GMQUEST_ORDER);
                FrSendMsg(scene, id, arg, nullptr);
            }
        }
        break;
    }
    return 0;
}

} // namespace

GmViewState& GmViewGetState() { return g_state; }

bool GmViewDynamicChildId(uint32_t base, uint32_t agent, int32_t* out)
{
    // Agent ids come from the server: an id that would wrap the sum or reach
    // the next base would name another kind of child (or a negative id).
    if (agent >= GMVIEW_DYNAMIC_SPAN || base > 0x7FFFFFFFu - agent) {
        LogMsg(LOG_LEVEL_ERROR, "GmView: agent id %u does not fit a child id over 0x%x; not shown", agent, base);
        return false;
    }
    *out = static_cast<int32_t>(base + agent);
    return true;
}

HFrame GmViewGet() { return g_state.view; }

void GmViewGetSize(float* out)
{
    out[0] = g_state.size[0];
    out[1] = g_state.size[1];
}

void GmViewGetEye(float* eye, float* target)
{
    eye[0] = g_state.eye.x;
    eye[1] = g_state.eye.y;
    eye[2] = g_state.eye.z;
    target[0] = g_state.target.x;
    target[1] = g_state.target.y;
    target[2] = g_state.target.z;
}

void GmViewCheckFrustum(HFrame view)
{
    ED_ASSERT(g_state.fieldOfView > 0.0f);
    FrSetPerspective(view, g_state.fieldOfView, kFarDistance);
    Vec3 corners[8];
    for (uint32_t i = 0; i < 8; ++i)
        GrTransUnproject(&corners[i], (i >> 2) & 1, (i & 1) != 0 ? 1.0f : -1.0f, (i & 2) != 0 ? 1.0f : -1.0f);
    bool valid = true;
    for (const Vec3& c : corners) {
        for (float v : {c.x, c.y, c.z}) {
            if (!(v >= -kFrustumLimit && v <= kFrustumLimit))
                valid = false;
        }
    }
    if (valid)
        return;
    LogMsg(LOG_LEVEL_ERROR, "Invalid frustum:");
    LogMsg(LOG_LEVEL_ERROR, "Fov = %f", static_cast<double>(g_state.fieldOfView));
    LogMsg(LOG_LEVEL_ERROR, "Position = %f, %f, %f", static_cast<double>(g_state.eye.x), static_cast<double>(g_state.eye.y),
           static_cast<double>(g_state.eye.z));
    LogMsg(LOG_LEVEL_ERROR, "Target = %f, %f, %f", static_cast<double>(g_state.target.x), static_cast<double>(g_state.target.y),
           static_cast<double>(g_state.target.z));
    LogMsg(LOG_LEVEL_ERROR, "Fov = %f", static_cast<double>(g_state.fieldOfView));
    for (uint32_t i = 0; i < 8; ++i)
        LogMsg(LOG_LEVEL_ERROR, "Point %u: %f, %f, %f", i, static_cast<double>(corners[i].x), static_cast<double>(corners[i].y),
               static_cast<double>(corners[i].z));
}

void GmViewShowWorldMap(HFrame view, uint32_t show)
{
    HFrame overlay = FrGetChildById(view, kWorldMapChild);
    if (show != 0) {
        if (overlay != 0 && FrGetUserValue(overlay) != 1)
            return;
        if (overlay == 0) {
            const uint32_t prev = MsCliGetPrevMapId();
            const uintptr_t world = prev < CONST_MISSION_COUNT ? ConstGetMission(prev)->value1 : 0;
            overlay = FrCreate(view, 0xA0, kWorldMapChild, GmMapWorldProc, world, nullptr);
            if (overlay == 0 || FrIsValid(overlay) == 0)
                return;
            FrSetAlpha(overlay, 0.0f);
        }
        FrSetUserValue(overlay, 0);
        FrFadeAlpha(overlay, 0, 0.0f, 1.0f, kWorldMapSeconds);
        FrSetTimer(view, kWorldMapTimer, kWorldMapSeconds);
        FrSendMsg(overlay, FR_MSG_CONTROL, 1, nullptr);
        return;
    }
    if (overlay == 0)
        return;
    const uint32_t value = FrGetUserValue(overlay);
    if (value == 0)
        FrKillTimer(view, kWorldMapTimer);
    else if (value == 2) {
        g_state.flags &= ~GMVIEW_F_WORLD_MAP_FULL;
        GmViewHideHud(view, GMVIEW_HUD_WORLD_MAP, 0);
    }
    FrSendMsg(overlay, FR_MSG_CONTROL, 0, nullptr);
    FrSetUserValue(overlay, 1);
    FrFadeAlpha(overlay, FR_FADE_DESTROY, 1.0f, 0.0f, kWorldMapSeconds);
}

void GmViewToggleWorldMap(HFrame view)
{
    const HFrame overlay = FrGetChildById(view, kWorldMapChild);
    const uint32_t value = overlay != 0 ? FrGetUserValue(overlay) : 1;
    ED_ASSERT(value <= 2);
    GmViewShowWorldMap(view, value == 1 ? 1 : 0);
}

uint32_t GmViewProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const HFrame view = record->frame;
    if (view != 0 && g_state.view == view &&
        (!SameVec(g_state.eye, g_state.checkedEye) || !SameVec(g_state.target, g_state.checkedTarget))) {
        g_state.checkedEye = g_state.eye;
        g_state.checkedTarget = g_state.target;
        GmViewCheckFrustum(view);
    }
    switch (record->message) {
    case FR_MSG_CLASS_INFO:
        *reinterpret_cast<FrClassInfo*>(arg)->style |= FR_STYLE_CLIP;
        return 0;
    case FR_MSG_ATTACH: {
        const uintptr_t param = *reinterpret_cast<const uintptr_t*>(arg);
        OnCreate(view, param != 0 ? *reinterpret_cast<const uint32_t*>(param) : 0);
        return 0;
    }
    case FR_MSG_DETACH:
        OnDestroy(view);
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        GmViewOnChildNotify(view, reinterpret_cast<const FrNotifyRecord*>(arg));
        return 0;
    case FR_MSG_KEY_DOWN:
        GmViewOnKeyAction(view, reinterpret_cast<const FrKeyRecord*>(arg));
        return 0;
    case FR_MSG_KEY_UP:
        GmViewOnKeyRelease(view, reinterpret_cast<const FrKeyRecord*>(arg));
        return 0;
    case FR_MSG_MOUSE_DOWN:
        GmViewOnMouseDown(view, reinterpret_cast<const FrMouseRecord*>(arg));
        return 0;
    case FR_MSG_MOUSE_UP:
        GmViewOnMouseUp(view, reinterpret_cast<const FrMouseRecord*>(arg));
        return 0;
    case FR_MSG_MOUSE_MOVE:
        GmViewOnHover(view, reinterpret_cast<const FrMouseRecord*>(arg));
        return 0;
    case FR_MSG_MOUSE_RAW: {
        const auto* mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        GmCamOnMouse(mouse->captured, mouse->x, mouse->y);
        return 0;
    }
    case FR_MSG_WHEEL:
        GmViewOnWheel(view, reinterpret_cast<const FrMouseRecord*>(arg));
        return 0;
    case FR_MSG_DRAG_OVER:
        GmViewOnDragOver(view, reinterpret_cast<const FrDragRecord*>(arg));
        return 0;
    case FR_MSG_DROP:
        GmViewOnDrop(view, reinterpret_cast<const FrDragRecord*>(arg));
        return 0;
    case FR_MSG_CLIENT_SIZE:
        OnResize(view, reinterpret_cast<const FrClientSizeMsg*>(arg));
        return FrCallBaseProc(record, arg, out);
    case FR_MSG_TIMER:
        OnTimer(view, reinterpret_cast<const FrTimerMsg*>(arg)->id);
        return 0;
    case FR_MSG_STEP:
        OnFrameUpdate(view, reinterpret_cast<const FrStepMsg*>(arg)->smoothed);
        return 0;
    case FR_MSG_TIME: {
        const float elapsed = reinterpret_cast<const float*>(arg)[0];
        if (!MsCliIsObserving())
            GmWalkUpdate(elapsed);
        AvUpdateFrame(elapsed);
        MsCliSetClock(reinterpret_cast<const float*>(arg)[1]);
        g_state.townClicks = std::max(0.0f, g_state.townClicks - elapsed);
        return 0;
    }
    case FR_MSG_KEY_MAP:
        GmViewRefreshWindowTitles(view);
        return 0;
    case FR_MSG_FRAME_TIME:
        DrawWorld(view, *reinterpret_cast<const float*>(arg));
        return 0;
    case FR_MSG_CUSTOM_DRAW:
        DrawPostProcessing(view);
        return 0;
    default:
        if (record->message >= FR_MSG_UI)
            return OnBroadcast(view, record->message, arg, out);
        return FrCallBaseProc(record, arg, out);
    }
}
