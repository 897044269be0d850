// GmViewEvents: the game view's registration for the game state's, the
// avatars' and the windows' broadcasts, and the handlers of the agents'
// floating frames, speech bubbles and name markers, the NPC dialogue lines,
// the camera's shakes and marker, the flash overlay, the party notice, the
// skill list's attribute refresh and entry frames, the own character's
// stop, the district region, the party-search join requests, the selection
// change, the guild members' person notices and the avatars' options that
// follow flag preferences.
// The other handlers live with the view's procedure (GmView.cpp), which
// passes every broadcast it does not handle here.
//
// Agent ids and records come from the server: a floating frame, bubble or
// marker whose agent id does not fit a child id is logged and not made
// (GmViewDynamicChildId), and a missing record is logged and ignored.
#include <cmath>
#include <iterator>
#include <string_view>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvAgent.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmCam.h"
#include "Products/Kv/GameView/GmOverlay.h"
#include "Products/Kv/GameView/GmPerson.h"
#include "Products/Kv/GameView/GmTrade.h"
#include "Products/Kv/GameView/GmViewInt.h"
#include "Products/Kv/GameView/GmWalk.h"
#include "Products/Kv/GameView/GvNeighbour.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CiCli.h"
#include "Products/Kv/State/FriendApi.h"
#include "Products/Kv/State/FriendTable.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDistrict.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiError.h"
#include "Products/Kv/UiCtl/UiFrameQueue.h"

namespace {

// The registered broadcasts (the game view's handlers here, in GmView.cpp
// and in GmViewItems.cpp; a few cause nothing). 0x1000019d, registered too,
// has no meaning in this client and is left out.
constexpr uint32_t kRegistered[] = {
    UI_MSG_ACCOUNT_VALUE, AV_MSG_CHAR_CREATED, AV_MSG_CHAR_REMOVED, AV_MSG_CHAR_STATUS, UI_MSG_AGENT_SAYS,
    AV_MSG_TEXT, UI_MSG_FLOAT_TEXT_GONE, AV_MSG_VALUE, UI_MSG_FLOAT_NUMBER_GONE, AV_MSG_EVENT,
    UI_MSG_FLOAT_EVENT_GONE, UI_MSG_AGENT_TEXT, UI_MSG_AGENT_TEXT_GONE, AV_MSG_LABEL_SHOW, AV_MSG_LABEL_HIDE,
    AV_MSG_LABEL_CHANGE, AV_MSG_FLASH, AV_MSG_SELECTION, UI_MSG_OWN_PLAYER, AV_MSG_CONTROLLED, UI_MSG_TEXT_40,
    UI_MSG_CENTRE_TEXT, UI_MSG_ATTRIB_HIDDEN, UI_MSG_ATTRIB_RECORD, UI_MSG_POST_PRESET, UI_MSG_HERO_ACTIVATED,
    UI_MSG_HERO_AI_MODE, UI_MSG_NOTICE_119_0, UI_MSG_NOTICE_119_1, UI_MSG_NOTICE_119_2, UI_MSG_NOTICE_119_3,
    UI_MSG_NOTICE_119_4, UI_MSG_PLAYER_LINK, UI_MSG_OWN_STOPPED, UI_MSG_SKILL_OFFER, UI_MSG_BUFF_TARGET_ADDED,
    UI_MSG_BUFF_TARGET_REMOVED, UI_MSG_TOTAL, UI_MSG_TEXT_241, CICLI_UI_CAMERA_REQUEST, AV_MSG_MARKER,
    CICLI_UI_SHAKE, CICLI_UI_SHAKE_NOISE, UI_MSG_SHAKE_NEAR, UI_MSG_SHAKE_AT, CICLI_UI_BEGIN, CICLI_UI_END,
    UI_MSG_CHAT_LINE, UI_MSG_CHAT_TAGGED, UI_MSG_CHAT_PLAYER, UI_CTL_DLG_MSG_PLACED, UI_MSG_FRIEND_CHANGED,
    UI_MSG_MAP_FLAGS, AV_MSG_OWN_DEATH, AV_MSG_OWN_RESURRECT, GM_FRIENDS_MSG_WHISPER, UI_MSG_CLOCK_GONE,
    UI_MSG_CLOCK, UI_MSG_MISSION_382, UI_MSG_ASSEMBLED_TEXT, GDCLI_UI_TEXT, UI_MSG_REQUEST_BIT, UI_MSG_DIALOG_TEXT,
    UI_MSG_SELECT_AGENT, UI_MSG_SELECT_PLAYER, UI_MSG_DIALOG, UI_MSG_ACCT_NOTICE, UI_MSG_ACCT_UPGRADE,
    UI_MSG_LOCATION_TAG_E, UI_MSG_ACCT_SKILL, UI_MSG_DISTRICT_REGION, UI_MSG_GUILD_JOINED, UI_MSG_GUILD_LEFT,
    UI_MSG_GUILD_INVITATION_ADDED, UI_MSG_GUILD_MEMBER_CHANGED, UI_MSG_TIMED_NOTICE, UI_MSG_NOTICE_111,
    UI_MSG_ITEM_BAG_ATTACHED, UI_MSG_ITEM_LEFT_SLOT, UI_MSG_ITEM_301, AV_MSG_ITEM_PICKED, UI_MSG_ITEM_EXCHANGE_OLD,
    UI_MSG_ITEM_345, UI_MSG_ITEM_346, UI_MSG_ITEM_347, UI_MSG_ITEM_348, UI_MSG_ITEM_349, INV_UI_SALVAGE_TARGET,
    UI_MSG_ITEM_330, UI_MSG_ITEM_CHANGED, UI_MSG_ITEM_FILES_LOADED, UI_MSG_ITEM_352, UI_MSG_ITEM_351,
    UI_MSG_ITEM_353, UI_MSG_ITEM_355, UI_MSG_PARTY_ACTIVITY, UI_MSG_PARTY_REQUEST_RESULT, UI_MSG_PARTY_HERO_ADDED,
    UI_MSG_PARTY_HERO_REMOVED, UI_MSG_PARTY_PLAYER_ADDED, UI_MSG_PARTY_BUSY, UI_MSG_PARTY_NOTICE, UI_MSG_PARTY_FLAG5,
    UI_MSG_PARTY_PENDING, UI_MSG_SEARCH_REQUEST_IN, UI_MSG_PARTY_MISSION_ANSWER, PREF_MSG_FLAG, PREF_MSG_WINDOW,
    UI_MSG_QUEST_SET, UI_MSG_QUEST_LIST_66, UI_MSG_QUEST_LIST_96, UI_MSG_FOUR_VALUES, UI_MSG_QUEST_LIST_138,
    UI_MSG_TAG_F_SET, UI_MSG_TEXT_180, UI_MSG_TRADE_OPENED, UI_OPT_CUSTOM_MSG_ASK, UI_MSG_AUTO_TOURN_TOGGLE,
    UI_MSG_SKILL_LIST_WINDOW, UI_MSG_HOVER_AGENT, GMSTATUS_MSG_BUTTON_2, GMSKBAR_UI_OPEN_DECK, INV_UI_DYE_EQUIPMENT,
    UI_MSG_EXAMINE, UI_MSG_TOGGLE_EXAMINE, UI_MSG_HAIR_STYLE, UI_MSG_HELP_GUIDE, UI_MSG_HERO_WINDOW_CLOSE,
    UI_MSG_HERO_WINDOW_OPEN, UI_MSG_HERO_WINDOW_TOGGLE, UI_MSG_HOLD_MODIFIER, INV_UI_EQUIP, INV_UI_MOVE,
    UI_MSG_TRADE_REQUEST, INV_UI_UPGRADE, UI_MSG_PARTY_BATTLE, UI_MSG_PARTY_SEARCH_TOGGLE, UI_MSG_PET_WINDOW_CLOSE,
    UI_MSG_PET_WINDOW_OPEN, UI_MSG_PET_WINDOW_TOGGLE, TEMPLATES_MSG_CLOSE, TEMPLATES_MSG_IS_OPEN, TEMPLATES_MSG_LOAD,
    TEMPLATES_MSG_MANAGE, TEMPLATES_MSG_SAVE, TEMPLATES_MSG_CODE,
};

constexpr uint32_t kFloatBase = 0x1000000;
constexpr uint32_t kBubbleBase = 0x2000000;
constexpr uint32_t kMarkerBase = 0x3000000;
constexpr int32_t kFloatOrder = -7;
constexpr uint32_t kMarkerStyle = 0x100;
constexpr uint32_t kBubbleMs = 3000;
constexpr uint32_t kNoCombatBubbles = 0x40000;
constexpr uint32_t kCombatInstance = 1;
constexpr int32_t kNpcDialogueShown = 91;    // "NpcDialogue1": lines with a non-zero word 4
constexpr int32_t kNpcDialogueOther = 92;    // "NpcDialogue2"
constexpr uint32_t kNpcEntryStyle = 0x400;
constexpr uint32_t kChannelNpc = 11;
constexpr float kShakeFalloff = 0.0032f;
constexpr int32_t kPartyNoticeChild = 6;
constexpr uint32_t kPartyNoticeKind = 8;
constexpr uint32_t kPartyNoticeWide = 80;
constexpr uint32_t kFriendType = 1;
constexpr uint32_t kUnknownName = 3;
constexpr uint32_t kPlainText = 8;   // "%str1%"
constexpr uint32_t kChannelSkillText = 5;
constexpr int32_t kChatChild = 12;
constexpr uint32_t kChatWhisper = 69;
constexpr uint32_t kStatusUnreported = 4;
constexpr int32_t kCreditsRollChild = 2;
constexpr uint32_t kCreditsRollStyle = 0x80;
constexpr int32_t kCreditsRollOrder = -4;
constexpr int32_t kCreditsDialogChild = 3;
constexpr uint32_t kCreditsDialogStyle = 0x420;
constexpr uint32_t kCreditsDialogFlags = 0x59;
constexpr uint32_t kCreditsDialogChapter = 5;
constexpr int32_t kDistrictChild = 75;
constexpr uint32_t kChannelNotices = 10;
constexpr uint32_t kSearchRequestText = 57793;
constexpr int32_t kTradeButtonChild = 111;
constexpr int32_t kTradeWindowChild = GMVIEW_WINDOW_FIRST_CHILD + 53;
constexpr uint32_t kTradeAllegianceExcluded = 3;
// The flag preferences the avatars' options follow.
enum : uint32_t {
    kPrefTextStyle = 17,
    kPrefAutoTarget = 57,
    kPrefAutoNear = 58,
    kPrefNearLabels = 59,
};
constexpr uint32_t kNearLabelsPlain = 0x404;
constexpr uint32_t kNearLabelsCombat = 0xA00249F;
constexpr uint32_t kNearLabelsObserving = 0x800249F;

// The record of broadcast Id as the message table types it, or null
// (logged) when its producer sent none.
template <uint32_t Id>
auto Record(uintptr_t arg)
{
    const auto record = FrUiArg<Id>(arg);
    if (record == nullptr) LogMsg(LOG_LEVEL_ERROR, "GmView: broadcast 0x%08x without its record", Id);
    return record;
}

void DestroyAll(HFrame view, uint32_t base, uint32_t agent)
{
    int32_t id = 0;
    if (!GmViewDynamicChildId(base, agent, &id)) return;
    for (HFrame child = FrGetChildById(view, id); child != 0; child = FrGetChildById(view, id)) FrDestroy(child);
}

HFrame MakeOver(HFrame view, uint32_t base, uint32_t agent, uint32_t style, FrProc proc, uintptr_t record)
{
    int32_t id = 0;
    if (!GmViewDynamicChildId(base, agent, &id)) return 0;
    const HFrame made = FrCreate(view, style, id, proc, record, nullptr);
    if (made != 0 && FrIsValid(made) != 0) FrSetOrder(made, kFloatOrder);
    return made;
}

void Bubble(HFrame view, const GmViewSpeech* speech)
{
    DestroyAll(view, kBubbleBase, speech->agent);
    MakeOver(view, kBubbleBase, speech->agent, 0, AtMonologProc, reinterpret_cast<uintptr_t>(speech));
}

// Speech bubbles from chat lines: none where the map forbids them in combat.
bool BubblesAllowed()
{
    return !(MsCliGetInstanceType() == kCombatInstance && (MsCliGetMapFlags() & kNoCombatBubbles) != 0);
}

void ChatTagged(HFrame view, const StateMsgChatTagged* r)
{
    if (r == nullptr || r->zero != 0 || (r->channel != 1 && r->channel != kChannelNpc) || !BubblesAllowed()) return;
    const GmViewSpeech speech{r->agent, r->line, kBubbleMs, 0};
    Bubble(view, &speech);
}

void ChatPlayer(HFrame view, const StateMsgChatPlayer* r)
{
    if (r == nullptr || (r->channel != 1 && r->channel != 3 && r->channel != kChannelNpc) || !BubblesAllowed()) return;
    const uint32_t agent = CharCliGetPlayerAgent(r->player);
    if (agent == 0) return;
    const GmViewSpeech speech{agent, r->line, kBubbleMs, 1};
    Bubble(view, &speech);
}

// An NPC's line {agent, name, line, display time (0), panel word (non-zero:
// "NpcDialogue1")}: queued in its dialogue panel, which reads the record as
// its creation record, or a bubble over the NPC when the player hid that panel.
void AgentSays(HFrame view, const StateMsgAgentSays* r)
{
    if (r == nullptr) return;
    const int32_t panelId = r->which != 0 ? kNpcDialogueShown : kNpcDialogueOther;
    if (GmViewIsReasonClear(panelId, GMVIEW_HIDE_PLAYER) == 0) {
        const StateMsgChatTagged line{kChannelNpc, reinterpret_cast<const uint16_t*>(r->text), nullptr, r->agent, 0};
        FrUiBroadcast<UI_MSG_CHAT_TAGGED>(line);
        return;
    }
    const HFrame panel = FrGetChildById(view, panelId);
    if (panel == 0) {
        LogMsg(LOG_LEVEL_ERROR, "GmView: NPC line for agent %u without its dialogue panel %d", r->agent, panelId);
        return;
    }
    const UiChildCreateRecord create{r->which == 0 ? kNpcEntryStyle : 0u, int32_t(r->agent), AgentDialogueEntryProc,
                                     reinterpret_cast<uintptr_t>(r)};
    HFrame made = 0;
    FrSendMsg(panel, UI_QUEUE_CREATE, reinterpret_cast<uintptr_t>(&create), &made);
}

void MarkerChange(HFrame view, const AvLabelMsg* r)
{
    if (r == nullptr) return;
    int32_t id = 0;
    if (!GmViewDynamicChildId(kMarkerBase, r->agent, &id)) return;
    if (const HFrame marker = FrGetChildById(view, id); marker != 0)
        FrUiSend<UI_MSG_LABEL_REFRESH>(marker, *r);
}

// A shake that weakens with the distance from the controlled agent.
void ShakeFrom(const Vec3& at, float strength, float seconds)
{
    const uint32_t own = AvGetControlledAgent();
    if (own == 0 || !AvExists(own)) return;
    Vec3 me{};
    AvGetPosition(own, &me);
    const float dx = at.x - me.x;
    const float dy = at.y - me.y;
    const float s = strength - std::sqrt(dx * dx + dy * dy) * kShakeFalloff;
    if (s > 0.0f) GmCamShake(s, seconds);
}

// A friend's entry changed: a friend (type 1) who was offline (status 0)
// and is online now, or was online (not 0, not 4 "not reported") and is
// offline now, becomes a person notice, its text the entry's name and its
// person the character's name.
void FriendChanged(const FriendMsgChange* m)
{
    if (m == nullptr || m->record == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "GmView: a friend change without its entry");
        return;
    }
    const FriendRecord* r = m->record;
    if (r->type != kFriendType) return;
    if (m->status == 0 && r->status != 0)
        GmPersonSetFirstText(1, r->name, r->characterName);
    else if (m->status != 0 && m->status != kStatusUnreported && r->status == 0)
        GmPersonSetFirstText(0, r->name, r->characterName);
}

// A skill use of an agent (developer skill texts) as a chat line of kind 5:
// the agent's name (string 3 when its agent is not active), what happened
// and the skill's name.
void SkillText(uint32_t what, uint32_t agent, uint32_t skill)
{
    static const char16_t* const kWhat[5] = {u" canceled ", u" executed ", u" used ", u" was interrupted while using ",
                                             u" is warming up "};
    if (skill >= CONST_SKILL_COUNT) {
        LogMsg(LOG_LEVEL_ERROR, "GmView: a skill text of skill %u, which is no skill", skill);
        return;
    }
    EncodedText text = TextEncodeId(kUnknownName);
    if (AgIsActive(agent)) {
        const CharCliName name = CharCliGetAgentName(agent);
        if (name.encoded != nullptr) {
            text = name.encoded;
        } else if (name.plain != nullptr) {
            const TextParam plain = TextParam::String(7, name.plain);
            text = TextEncodeIdPairs(kPlainText, &plain, 1);
        }
    }
    const TextParam whatText = TextParam::String(7, kWhat[what]);
    text = TextAppendIdPairs(text, kPlainText, &whatText, 1);
    text = TextAppendId(text, ConstGetSkill(skill)->name);
    const StateMsgChatLine line{kChannelSkillText, text};
    FrUiBroadcast<UI_MSG_CHAT_LINE>(line);
}

// The party's mission answer {word a, kind, text}: kind 8 with party flag 7
// opens the party notice, wide when word a is 80.
void PartyAnswer(HFrame view, const PyCliUiAnswer* r)
{
    if (r == nullptr || r->value != kPartyNoticeKind || !PyCliIsFlag7()) return;
    if (r->text == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "GmView: a party notice without its text");
        return;
    }
    UiCreateMessageDlg(view, kPartyNoticeChild, r->text, r->code == kPartyNoticeWide ? 1 : 0, 0);
}

// The credits roll (child 2) and the credits dialog (child 3, at chapter 5),
// made on first use; each is told its chapter with control message 64.
void CreditsRoll(HFrame view, uintptr_t value)
{
    HFrame entry = FrGetChildById(view, kCreditsRollChild);
    if (entry == 0) {
        entry = FrCreate(view, kCreditsRollStyle, kCreditsRollChild, CreditsRollProc, 0, nullptr);
        if (entry == 0 || FrIsValid(entry) == 0) return;
        FrSetOrder(entry, kCreditsRollOrder);
    }
    FrSendMsg(entry, FR_MSG_CONTROL, value, nullptr);
}

void CreditsDialog(HFrame view)
{
    if (FrGetChildById(view, kCreditsDialogChild) != 0) return;
    const HFrame window = FrCreate(view, kCreditsDialogStyle, kCreditsDialogChild, CreditsRollProc, 0, nullptr);
    if (window == 0 || FrIsValid(window) == 0) return;
    FrAddProc(window, UiCtlDlgProc, kCreditsDialogFlags);
    const int32_t size[2] = {300, 300};
    FrSetDefSize(window, size);
    const float pos[2] = {362.0f, 234.0f};
    const float extent[2] = {300.0f, 300.0f};
    FrSetPos(window, pos, extent);
    FrSendMsg(window, FR_MSG_CONTROL, kCreditsDialogChapter, nullptr);
}

// The own character stopped: the NPC windows close unless the selection is
// the NPC they belong to, and the held walking keys are let go.
void OwnStopped(HFrame view)
{
    if (AvSelectGetFirst() != GmViewGetState().lastNpcAgent) GmViewCloseNpcWindows(view);
    GmWalkCancelKeys();
}

// The map client's new district region: the "District" panel shows the
// current map, territory and language in that region.
void DistrictRegion(HFrame view, int32_t region)
{
    const HFrame district = FrGetChildById(view, kDistrictChild);
    if (district == 0) return;
    const DistrictRecord record{MsCliGetMapId(), GcGetTerritory(), MsCliGetDistrictLanguage(), region};
    FrSendMsg(district, FR_MSG_CONTROL, reinterpret_cast<uintptr_t>(&record), nullptr);
}

// Another party-search entry asks to join: its name in the notices.
void SearchRequestIn(const PyCliUiWords* r)
{
    if (r == nullptr) return;
    const PyCliSearchEntry* entry = PyCliFindSearchEntry(r->w[0]);
    if (entry == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "GmView: a party-search request from entry %u, which is not on the board", r->w[0]);
        return;
    }
    CommCliShowText(kChannelNotices, TextEncodeIdArgs(kSearchRequestText, 7, entry->name, 0));
}

// The selection changed {the current agent, whether it changed, ...}: the
// trade button shows while the agent is another player's character that
// may trade and no offer is under way; a changed current agent becomes the
// hovered one too; in examine mode the developer's examine request follows
// the agent.
void SelectionChanged(HFrame view, const AvSelectionMsg* r)
{
    if (r == nullptr) return;
    const uint32_t agent = r->current;
    if (FrGetChildById(view, kTradeButtonChild) != 0) {
        uint32_t busy = 0;
        if (const HFrame trade = FrGetChildById(view, kTradeWindowChild); trade != 0)
            FrSendMsg(trade, GM_TRADE_MSG_BUSY, 0, &busy);
        const bool qualifies = agent != 0 && agent != CharCliGetPlayerAgentId() && AvIsCharPlayer(agent) != 0 &&
                               AvGetCharAllegiance(agent) != kTradeAllegianceExcluded;
        GmViewSetShown(view, kTradeButtonChild, qualifies && busy == 0 ? 1 : 0, GMVIEW_HIDE_VIEW);
    }
    GmViewState& state = GmViewGetState();
    if (r->currentChanged != 0) {
        state.flags &= ~GMVIEW_F_MOUSE_MOVED;
        AvSelectSetSecond(agent);
    }
    if ((state.flags & GMVIEW_F_EXAMINE) != 0 && agent != 0) FrUiSend<UI_MSG_EXAMINE>(view);
}

// A guild member changed {the member's record, its old change time, its old
// online state}: one who came online (old state 0, now online) or went
// offline (old state online, now 0) is a person notice of kind 1 or 0, its
// text the member's name and its person the character's name; the own
// character's record is not.
void GuildMemberChanged(const GuCliMemberChangeMsg* m)
{
    if (m == nullptr || m->member == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "GmView: a guild member change without its member");
        return;
    }
    const GuCliMember* const member = m->member;
    const char16_t* own = GuCliGetOwnMemberName();
    if (own != nullptr && std::u16string_view(own) == std::u16string_view(member->characterName)) return;
    if (m->oldOnline == 0 && member->online != 0)
        GmPersonSetSecondText(1, member->name, member->characterName);
    else if (m->oldOnline != 0 && member->online == 0)
        GmPersonSetSecondText(0, member->name, member->characterName);
}

} // namespace

uint32_t GmViewSecondLabelMask()
{
    if (PrefGetFlag(kPrefNearLabels) != 0 && MsCliGetInstanceType() == kCombatInstance &&
        (MsCliGetMapFlags() & kNoCombatBubbles) != 0)
        return MsCliIsObserving() ? kNearLabelsObserving : kNearLabelsCombat;
    return kNearLabelsPlain;
}

void GmViewOnAvatarPref(uint32_t index, uint32_t value)
{
    switch (index) {
    case kPrefTextStyle: AvSetTextStyle(value); break;
    case kPrefAutoTarget: AvSelectSetAutoTarget(value); break;
    case kPrefAutoNear: AvSelectSetAutoNear(value); break;
    case kPrefNearLabels: AvSetLabelFilterNear(GmViewSecondLabelMask()); break;
    default: break;
    }
}

void GmViewApplyAvatarPrefs()
{
    for (const uint32_t index : {kPrefAutoTarget, kPrefAutoNear, kPrefTextStyle, kPrefNearLabels})
        GmViewOnAvatarPref(index, PrefGetFlag(index));
}

void GmViewRegisterEvents(HFrame view)
{
    for (const uint32_t id : kRegistered) FrRegisterMsg(view, id);
    FrRegisterMsg(view, MsCliIsObserving() ? UI_MSG_PARTY_FLAG8 : UI_MSG_PARTY_OWN);
    GmViewRegisterSkillTexts(view);
}

void GmViewRegisterSkillTexts(HFrame view)
{
    const bool on = (GmViewGetState().flags & GMVIEW_F_SKILL_TEXTS) != 0;
    for (const uint32_t id : {UI_MSG_SKILL_CANCELED, AV_MSG_SKILL_RELEASED, UI_MSG_AGENT_VALUE_48,
                              AV_MSG_SKILL_INTERRUPTED, AV_MSG_SKILL_ACTIVATION}) {
        if (on)
            FrRegisterMsg(view, id);
        else
            FrUnregisterMsg(view, id);
    }
}

bool GmViewOnEvent(HFrame view, uint32_t id, uintptr_t arg, void* out)
{
    (void)out;
    switch (id) {
    // Floating frames over an agent: each frame reads the record of its
    // broadcast as its creation record.
    case AV_MSG_TEXT:
        if (const AvTextMsg* r = Record<AV_MSG_TEXT>(arg); r != nullptr) MakeOver(view, kFloatBase, r->agent, 0, AtFloatProc, arg);
        return true;
    case AV_MSG_VALUE:
        if (const AvFloatMsg* r = Record<AV_MSG_VALUE>(arg); r != nullptr)
            MakeOver(view, kFloatBase, r->agent, 0, AtModelNumberProc, arg);
        return true;
    case AV_MSG_EVENT:
        if (const AvEventMsg* r = Record<AV_MSG_EVENT>(arg); r != nullptr)
            MakeOver(view, kFloatBase, r->agent, 0, AtModelTextProc, arg);
        return true;
    case UI_MSG_FLOAT_TEXT_GONE:
        DestroyAll(view, kFloatBase, FrUiArg<UI_MSG_FLOAT_TEXT_GONE>(arg));
        return true;
    case UI_MSG_FLOAT_NUMBER_GONE:
        DestroyAll(view, kFloatBase, FrUiArg<UI_MSG_FLOAT_NUMBER_GONE>(arg));
        return true;
    case UI_MSG_FLOAT_EVENT_GONE:
        DestroyAll(view, kFloatBase, FrUiArg<UI_MSG_FLOAT_EVENT_GONE>(arg));
        return true;
    case UI_MSG_AGENT_TEXT:
        if (const StateMsgAgentText* r = Record<UI_MSG_AGENT_TEXT>(arg); r != nullptr) {
            const GmViewSpeech speech{r->agent, reinterpret_cast<const uint16_t*>(r->text), r->ms, r->player};
            Bubble(view, &speech);
        }
        return true;
    case UI_MSG_AGENT_TEXT_GONE:
        DestroyAll(view, kBubbleBase, FrUiArg<UI_MSG_AGENT_TEXT_GONE>(arg));
        return true;
    case AV_MSG_LABEL_SHOW:
        if (const AvLabelMsg* r = Record<AV_MSG_LABEL_SHOW>(arg); r != nullptr) {
            DestroyAll(view, kMarkerBase, r->agent);
            int32_t child = 0;
            if (GmViewDynamicChildId(kMarkerBase, r->agent, &child)) FrCreate(view, kMarkerStyle, child, AtNameProc, arg, nullptr);
        }
        return true;
    case AV_MSG_LABEL_HIDE:
        if (const auto* r = Record<AV_MSG_LABEL_HIDE>(arg); r != nullptr) DestroyAll(view, kMarkerBase, r->w[0]);
        return true;
    case AV_MSG_LABEL_CHANGE:
        MarkerChange(view, Record<AV_MSG_LABEL_CHANGE>(arg));
        return true;
    case UI_MSG_AGENT_SAYS:
        AgentSays(view, Record<UI_MSG_AGENT_SAYS>(arg));
        return true;
    case UI_MSG_CHAT_TAGGED:
        ChatTagged(view, Record<UI_MSG_CHAT_TAGGED>(arg));
        return true;
    case UI_MSG_CHAT_PLAYER:
        ChatPlayer(view, Record<UI_MSG_CHAT_PLAYER>(arg));
        return true;
    case AV_MSG_FLASH:
        // {colour, 1}
        if (const auto* r = Record<AV_MSG_FLASH>(arg); r != nullptr) {
            const GmOverlayArg flash{r->w[0]};
            if (flash.colour == 0) {
                LogMsg(LOG_LEVEL_ERROR, "GmView: a flash without a colour");
                return true;
            }
            if (const HFrame old = FrGetChildById(view, GMOVERLAY_CHILD_ID); old != 0) FrDestroy(old);
            GmOverlayFlash(view, &flash);
        }
        return true;
    case AV_MSG_CHAR_REMOVED:
        if (const auto* r = Record<AV_MSG_CHAR_REMOVED>(arg); r != nullptr) GmCamOnAgentRemoved(r->w[0]);
        return true;
    case UI_MSG_OWN_PLAYER:
        // The character client's record {the own player number}.
        if (const StateMsgPlayer* r = Record<UI_MSG_OWN_PLAYER>(arg); r != nullptr) GmWalkInit(r->player);
        return true;
    case UI_MSG_HOVER_AGENT: {
        GmViewState& state = GmViewGetState();
        if (const uint32_t agent = FrUiArg<UI_MSG_HOVER_AGENT>(arg); agent != 0) {
            state.flags |= GMVIEW_F_HOVER_FORCED;
            AvSelectSetSecond(agent);
        } else {
            state.flags &= ~GMVIEW_F_HOVER_FORCED;
        }
        return true;
    }
    case AV_MSG_MARKER:
        if (const auto* r = Record<AV_MSG_MARKER>(arg); r != nullptr) GmCamLookAtMarker(r->w[0]);
        return true;
    case CICLI_UI_SHAKE:
        if (const CiCliShakeMsg* r = Record<CICLI_UI_SHAKE>(arg); r != nullptr) GmCamShake(r->strength, r->seconds);
        return true;
    case CICLI_UI_SHAKE_NOISE:
        if (const CiCliShakeNoiseMsg* r = Record<CICLI_UI_SHAKE_NOISE>(arg); r != nullptr)
            GmCamShakeNoise(r->amplitude, r->period, r->seconds);
        return true;
    case UI_MSG_SHAKE_NEAR:
        if (const CiCliShakeNearMsg* r = Record<UI_MSG_SHAKE_NEAR>(arg); r != nullptr && AvExists(r->agent)) {
            Vec3 at{};
            AvGetPosition(r->agent, &at);
            ShakeFrom(at, r->strength, r->seconds);
        }
        return true;
    case UI_MSG_SHAKE_AT:
        if (const CiCliShakeAtMsg* r = Record<UI_MSG_SHAKE_AT>(arg); r != nullptr)
            ShakeFrom(Vec3{r->x, r->y, 0.0f}, r->strength, r->seconds);
        return true;
    case UI_MSG_FRIEND_CHANGED:
        FriendChanged(FrUiArg<UI_MSG_FRIEND_CHANGED>(arg));
        return true;
    case GM_FRIENDS_MSG_WHISPER:
        if (const HFrame chat = FrGetChildById(view, kChatChild); chat != 0)
            FrSendMsg(chat, kChatWhisper, reinterpret_cast<uintptr_t>(FrUiArg<GM_FRIENDS_MSG_WHISPER>(arg)), nullptr);
        return true;
    case UI_MSG_GUILD_JOINED:
    case UI_MSG_GUILD_LEFT: {
        // The map title that waited for the guild client's news shows now.
        GmViewState& state = GmViewGetState();
        if ((state.flags & GMVIEW_F_TITLE_PENDING) != 0) {
            state.flags &= ~GMVIEW_F_TITLE_PENDING;
            if ((state.flags & GMVIEW_F_TITLE_DEFERRED) == 0) GmViewShowMapTitle(view);
        }
        return true;
    }
    // Developer skill texts: what happened, the agent and the skill.
    case UI_MSG_SKILL_CANCELED:
        if (const auto* r = Record<UI_MSG_SKILL_CANCELED>(arg); r != nullptr) SkillText(0, r->w[0], r->w[1]);
        return true;
    case AV_MSG_SKILL_RELEASED:
        if (const auto* r = Record<AV_MSG_SKILL_RELEASED>(arg); r != nullptr) SkillText(1, r->w[0], r->w[1]);
        return true;
    case UI_MSG_AGENT_VALUE_48:
        if (const StateMsgPair* r = Record<UI_MSG_AGENT_VALUE_48>(arg); r != nullptr) SkillText(2, r->a, r->b);
        return true;
    case AV_MSG_SKILL_INTERRUPTED:
        if (const auto* r = Record<AV_MSG_SKILL_INTERRUPTED>(arg); r != nullptr) SkillText(3, r->w[0], r->w[1]);
        return true;
    case AV_MSG_SKILL_ACTIVATION:
        if (const AvSkillMsg* r = Record<AV_MSG_SKILL_ACTIVATION>(arg); r != nullptr) SkillText(4, r->agent, r->skill);
        return true;
    case UI_MSG_PARTY_MISSION_ANSWER:
        PartyAnswer(view, Record<UI_MSG_PARTY_MISSION_ANSWER>(arg));
        return true;
    case UI_MSG_ATTRIB_HIDDEN:
        if (const StateMsgAgentValue* r = Record<UI_MSG_ATTRIB_HIDDEN>(arg); r != nullptr)
            GmCtlSkListContextOnAttribute(r->agent, r->value);
        return true;
    case UI_MSG_ATTRIB_RECORD:
        if (const StateMsgAttribRecord* r = Record<UI_MSG_ATTRIB_RECORD>(arg); r != nullptr) {
            if (r->record == nullptr) {
                LogMsg(LOG_LEVEL_ERROR, "GmView: an attribute change of agent %u without its attribute", r->agent);
                return true;
            }
            GmCtlSkListContextOnAttribute(r->agent, r->record->attribute);
        }
        return true;
    case UI_MSG_OWN_STOPPED:
        OwnStopped(view);
        return true;
    case UI_MSG_MISSION_382:
        if (const auto* r = Record<UI_MSG_MISSION_382>(arg); r != nullptr) CreditsRoll(view, r->w[0]);
        return true;
    case UI_MSG_SKILL_LIST_WINDOW:
        CreditsDialog(view);
        return true;
    case UI_MSG_DISTRICT_REGION:
        DistrictRegion(view, FrUiArg<UI_MSG_DISTRICT_REGION>(arg));
        return true;
    case UI_MSG_SEARCH_REQUEST_IN:
        SearchRequestIn(Record<UI_MSG_SEARCH_REQUEST_IN>(arg));
        return true;
    case AV_MSG_SELECTION:
        SelectionChanged(view, Record<AV_MSG_SELECTION>(arg));
        return true;
    case UI_MSG_GUILD_MEMBER_CHANGED:
        GuildMemberChanged(Record<UI_MSG_GUILD_MEMBER_CHANGED>(arg));
        return true;
    default:
        return false;
    }
}
