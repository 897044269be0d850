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

// The registered broadcasts: single ids and inclusive ranges.
struct IdRange {
    uint32_t first;
    uint32_t last;
};
constexpr IdRange kRegistered[] = {
    {0x10000001, 0x10000001}, {0x10000007, 0x10000009}, {0x1000000c, 0x10000012}, {0x10000017, 0x1000001b},
    {0x1000001f, 0x10000022}, {0x10000028, 0x10000029}, {0x1000002d, 0x1000002d}, {0x10000030, 0x10000030},
    {0x10000034, 0x10000034}, {0x10000038, 0x10000038}, {0x1000003a, 0x1000003a}, {0x10000040, 0x10000044},
    {0x10000048, 0x10000048}, {0x1000004f, 0x1000004f}, {0x10000052, 0x10000052}, {0x10000055, 0x10000055},
    {0x10000057, 0x10000057}, {0x10000066, 0x10000066}, {0x1000006d, 0x10000073}, {0x10000075, 0x10000075},
    {0x10000079, 0x10000079}, {0x1000007e, 0x1000007f}, {0x10000081, 0x10000081}, {0x10000083, 0x10000083},
    {0x10000088, 0x1000008b}, {0x1000008f, 0x10000091}, {0x10000096, 0x10000096}, {0x1000009f, 0x1000009f},
    {0x100000a1, 0x100000a3}, {0x100000b0, 0x100000b2}, {0x100000bb, 0x100000bb}, {0x100000bd, 0x100000bd},
    {0x100000bf, 0x100000c0}, {0x100000c2, 0x100000c2}, {0x100000c8, 0x100000c9}, {0x100000d2, 0x100000d2},
    {0x100000d7, 0x100000d7}, {0x100000de, 0x100000e0}, {0x100000ee, 0x100000ee}, {0x100000f1, 0x100000f1},
    {0x100000f3, 0x100000f3}, {0x100000f6, 0x100000f6}, {0x100000fa, 0x10000100}, {0x10000103, 0x10000107},
    {0x10000109, 0x10000109}, {0x10000115, 0x10000116}, {0x1000011b, 0x1000011c}, {0x10000120, 0x10000120},
    {0x10000127, 0x10000127}, {0x1000012a, 0x1000012a}, {0x1000012c, 0x1000012d}, {0x10000134, 0x10000134},
    {0x10000137, 0x10000137}, {0x1000013d, 0x1000013d}, {0x1000013f, 0x1000013f}, {0x10000147, 0x10000147},
    {0x1000014e, 0x10000152}, {0x10000156, 0x10000156}, {0x1000015e, 0x1000015e}, {0x10000167, 0x10000169},
    {0x10000183, 0x10000183}, {0x10000185, 0x10000185}, {0x1000018b, 0x1000018b}, {0x1000018e, 0x10000191},
    {0x10000194, 0x10000197}, {0x10000199, 0x10000199}, {0x1000019b, 0x1000019f}, {0x100001a1, 0x100001a1},
    {0x100001a6, 0x100001a6}, {0x100001a8, 0x100001a8}, {0x100001ab, 0x100001ab}, {0x100001ad, 0x100001ad},
    {0x100001b2, 0x100001b7},
};
constexpr uint32_t kOutsideObserving = 0x10000111;
constexpr uint32_t kOnlyObserving = 0x10000128;
constexpr uint32_t kSkillTextFirst = 0x10000023;
constexpr uint32_t kSkillTextLast = 0x10000027;

enum : uint32_t {
    kMsgAgentSays = 0x1000000c,
    kMsgFloatText = 0x1000000d,
    kMsgFloatTextGone = 0x1000000e,
    kMsgFloatNumber = 0x1000000f,
    kMsgFloatNumberGone = 0x10000010,
    kMsgFloatModelText = 0x10000011,
    kMsgFloatModelTextGone = 0x10000012,
    kMsgAgentText = 0x10000017,
    kMsgAgentTextGone = 0x10000018,
    kMsgMarkerShow = 0x10000019,
    kMsgMarkerHide = 0x1000001a,
    kMsgMarkerChange = 0x1000001b,
    kMsgMarkerChanged = 0x1000001c,   // the marker's own message
    kMsgFlash = 0x1000001f,
    kMsgWalkPlayer = 0x10000021,
    kMsgAgentRemoved = 0x10000008,
    kMsgLookAtMarker = 0x1000006f,
    kMsgShakeNear = 0x10000072,
    kMsgShakeAt = 0x10000073,
    kMsgChatTagged = 0x1000007f,
    kMsgChatPlayer = 0x10000081,
    kMsgPartyAnswer = 0x10000137,
    kMsgHoverForced = 0x10000183,
    kMsgWhisper = 0x1000008f,          // argument: the name
    kMsgSkillAttribute = 0x1000002d,  // {agent, attribute}
    kMsgAttributeChanged = 0x10000030, // {agent, pointer to the attribute}
    kMsgOwnStopped = 0x1000004f,
    kMsgSkillListEntry = 0x10000096,  // argument: the value
    kMsgSkillListWindow = 0x10000169,
    kMsgDistrictRegion = 0x100000c2,  // argument: the region itself
    kMsgSearchRequestIn = 0x10000134, // {the asking entry's index}
    kMsgGuildChanged = 0x100000c8,     // the guild client's guild and map-holder news
    kMsgMapHolderChanged = 0x100000c9,
    kMsgExamine = 0x1000018f,          // the developer's examine request of the selected agent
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
constexpr uint32_t kMsgChatLine = 0x1000007e;
constexpr int32_t kChatChild = 12;
constexpr uint32_t kChatWhisper = 69;
constexpr uint32_t kStatusUnreported = 4;
constexpr int32_t kSkillListChild = 2;
constexpr uint32_t kSkillListStyle = 0x80;
constexpr int32_t kSkillListOrder = -4;
constexpr int32_t kSkillListWindowChild = 3;
constexpr uint32_t kSkillListWindowStyle = 0x420;
constexpr uint32_t kSkillListWindowDialog = 0x59;
constexpr uint32_t kSkillListWindowMode = 5;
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

// The record of 0x1000000c as the character client raises it: the agent,
// its name, the line, the display time (0) and the panel word (non-zero:
// "NpcDialogue1"); the dialogue entry reads it as its creation record.
using AgentSaysRecord = GmAgentDialogueRecord;

// The record of 0x10000072 and 0x10000073.
struct ShakeNear {
    float strength;
    float seconds;
    uint32_t agent;
};
struct ShakeAt {
    float strength;
    float seconds;
    float x;
    float y;
};

template <typename R>
const R* Record(uintptr_t arg, uint32_t id)
{
    if (arg == 0) LogMsg(2, "GmView: broadcast 0x%08x without its record", id);
    return reinterpret_cast<const R*>(arg);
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

// An NPC's line: queued in its dialogue panel, or a bubble over the NPC
// when the player hid that panel.
void AgentSays(HFrame view, const AgentSaysRecord* r)
{
    if (r == nullptr) return;
    const int32_t panelId = r->which != 0 ? kNpcDialogueShown : kNpcDialogueOther;
    if (GmViewIsReasonClear(panelId, GMVIEW_HIDE_PLAYER) == 0) {
        const StateMsgChatTagged line{kChannelNpc, reinterpret_cast<const uint16_t*>(r->text), nullptr, r->agent, 0};
        FrBroadcastMsg(kMsgChatTagged, &line, nullptr);
        return;
    }
    const HFrame panel = FrGetChildById(view, panelId);
    if (panel == 0) {
        LogMsg(2, "GmView: NPC line for agent %u without its dialogue panel %d", r->agent, panelId);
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
        FrSendMsg(marker, kMsgMarkerChanged, reinterpret_cast<uintptr_t>(r), nullptr);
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
        LogMsg(2, "GmView: a friend change without its entry");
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
void SkillText(uint32_t id, const uint32_t* r)
{
    static const char16_t* const kWhat[5] = {u" canceled ", u" executed ", u" used ", u" was interrupted while using ",
                                             u" is warming up "};
    if (r == nullptr) return;
    const uint32_t agent = r[0];
    const uint32_t skill = r[1];
    if (skill >= CONST_SKILL_COUNT) {
        LogMsg(2, "GmView: a skill text of skill %u, which is no skill", skill);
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
    const TextParam what = TextParam::String(7, kWhat[id - kSkillTextFirst]);
    text = TextAppendIdPairs(text, kPlainText, &what, 1);
    text = TextAppendId(text, ConstGetSkill(skill)->name);
    const StateMsgChatLine line{kChannelSkillText, text};
    FrBroadcastMsg(kMsgChatLine, &line, nullptr);
}

// The party's mission answer {word a, kind, text}: kind 8 with party flag 7
// opens the party notice, wide when word a is 80.
void PartyAnswer(HFrame view, const PyCliUiAnswer* r)
{
    if (r == nullptr || r->value != kPartyNoticeKind || !PyCliIsFlag7()) return;
    if (r->text == nullptr) {
        LogMsg(2, "GmView: a party notice without its text");
        return;
    }
    UiCreateMessageDlg(view, kPartyNoticeChild, r->text, r->code == kPartyNoticeWide ? 1 : 0, 0);
}

// The skill list entry (child 2) and its window (child 3), made on first
// use; each is told its value with control message 64.
void SkillListEntry(HFrame view, uintptr_t value)
{
    HFrame entry = FrGetChildById(view, kSkillListChild);
    if (entry == 0) {
        entry = FrCreate(view, kSkillListStyle, kSkillListChild, GmSkillListEntryProc, 0, nullptr);
        if (entry == 0 || FrIsValid(entry) == 0) return;
        FrSetOrder(entry, kSkillListOrder);
    }
    FrSendMsg(entry, FR_MSG_CONTROL, value, nullptr);
}

void SkillListWindow(HFrame view)
{
    if (FrGetChildById(view, kSkillListWindowChild) != 0) return;
    const HFrame window = FrCreate(view, kSkillListWindowStyle, kSkillListWindowChild, GmSkillListEntryProc, 0, nullptr);
    if (window == 0 || FrIsValid(window) == 0) return;
    FrAddProc(window, UiCtlDlgProc, kSkillListWindowDialog);
    const int32_t size[2] = {300, 300};
    FrSetDefSize(window, size);
    const float pos[2] = {362.0f, 234.0f};
    const float extent[2] = {300.0f, 300.0f};
    FrSetPos(window, pos, extent);
    FrSendMsg(window, FR_MSG_CONTROL, kSkillListWindowMode, nullptr);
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
        LogMsg(2, "GmView: a party-search request from entry %u, which is not on the board", r->w[0]);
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
    if ((state.flags & GMVIEW_F_EXAMINE) != 0 && agent != 0) FrSendMsg(view, kMsgExamine, 0, nullptr);
}

// A guild member changed {the member's record, its old change time, its old
// online state}: one who came online (old state 0, now online) or went
// offline (old state online, now 0) is a person notice of kind 1 or 0, its
// text the member's name and its person the character's name; the own
// character's record is not.
void GuildMemberChanged(const GuCliMemberChangeMsg* m)
{
    if (m == nullptr || m->name == nullptr) {
        LogMsg(2, "GmView: a guild member change without its member");
        return;
    }
    // The name is the member record's first field.
    const auto* member = reinterpret_cast<const GuCliMember*>(m->name);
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
    for (const IdRange& r : kRegistered)
        for (uint32_t id = r.first; id <= r.last; ++id) FrRegisterMsg(view, id);
    FrRegisterMsg(view, MsCliIsObserving() ? kOnlyObserving : kOutsideObserving);
    GmViewRegisterSkillTexts(view);
}

void GmViewRegisterSkillTexts(HFrame view)
{
    const bool on = (GmViewGetState().flags & GMVIEW_F_SKILL_TEXTS) != 0;
    for (uint32_t id = kSkillTextFirst; id <= kSkillTextLast; ++id) {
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
    case kMsgFloatText:
    case kMsgFloatNumber:
    case kMsgFloatModelText: {
        const auto* r = Record<AvFloatMsg>(arg, id);
        if (r == nullptr) return true;
        const FrProc proc = id == kMsgFloatText ? AtFloatProc : id == kMsgFloatNumber ? AtModelNumberProc : AtModelTextProc;
        MakeOver(view, kFloatBase, r->agent, 0, proc, arg);
        return true;
    }
    case kMsgFloatTextGone:
    case kMsgFloatNumberGone:
    case kMsgFloatModelTextGone:
        DestroyAll(view, kFloatBase, uint32_t(arg));
        return true;
    case kMsgAgentText:
        if (const auto* r = Record<GmViewSpeech>(arg, id); r != nullptr) Bubble(view, r);
        return true;
    case kMsgAgentTextGone:
        DestroyAll(view, kBubbleBase, uint32_t(arg));
        return true;
    case kMsgMarkerShow:
        if (const auto* r = Record<AvLabelMsg>(arg, id); r != nullptr) {
            DestroyAll(view, kMarkerBase, r->agent);
            int32_t child = 0;
            if (GmViewDynamicChildId(kMarkerBase, r->agent, &child)) FrCreate(view, kMarkerStyle, child, AtNameProc, arg, nullptr);
        }
        return true;
    case kMsgMarkerHide:
        // The avatars give the agent's address.
        if (const auto* r = Record<uint32_t>(arg, id); r != nullptr) DestroyAll(view, kMarkerBase, *r);
        return true;
    case kMsgMarkerChange:
        MarkerChange(view, Record<AvLabelMsg>(arg, id));
        return true;
    case kMsgAgentSays:
        AgentSays(view, Record<AgentSaysRecord>(arg, id));
        return true;
    case kMsgChatTagged:
        ChatTagged(view, Record<StateMsgChatTagged>(arg, id));
        return true;
    case kMsgChatPlayer:
        ChatPlayer(view, Record<StateMsgChatPlayer>(arg, id));
        return true;
    case kMsgFlash:
        if (const auto* r = Record<GmOverlayArg>(arg, id); r != nullptr) {
            if (r->colour == 0) {
                LogMsg(2, "GmView: a flash without a colour");
                return true;
            }
            if (const HFrame old = FrGetChildById(view, GMOVERLAY_CHILD_ID); old != 0) FrDestroy(old);
            GmOverlayFlash(view, r);
        }
        return true;
    case kMsgAgentRemoved:
        if (const auto* r = Record<uint32_t>(arg, id); r != nullptr) GmCamOnAgentRemoved(*r);
        return true;
    case kMsgWalkPlayer:
        // The character client's record {the own player number}.
        if (const auto* r = Record<uint32_t>(arg, id); r != nullptr) GmWalkInit(*r);
        return true;
    case kMsgHoverForced: {
        GmViewState& state = GmViewGetState();
        if (arg != 0) {
            state.flags |= GMVIEW_F_HOVER_FORCED;
            AvSelectSetSecond(uint32_t(arg));
        } else {
            state.flags &= ~GMVIEW_F_HOVER_FORCED;
        }
        return true;
    }
    case kMsgLookAtMarker:
        if (const auto* r = Record<uint32_t>(arg, id); r != nullptr) GmCamLookAtMarker(*r);
        return true;
    case CICLI_UI_SHAKE:
        if (const auto* r = Record<CiCliShakeMsg>(arg, id); r != nullptr) GmCamShake(r->strength, r->seconds);
        return true;
    case CICLI_UI_SHAKE_NOISE:
        if (const auto* r = Record<CiCliShakeNoiseMsg>(arg, id); r != nullptr)
            GmCamShakeNoise(r->amplitude, r->period, r->seconds);
        return true;
    case kMsgShakeNear:
        if (const auto* r = Record<ShakeNear>(arg, id); r != nullptr && AvExists(r->agent)) {
            Vec3 at{};
            AvGetPosition(r->agent, &at);
            ShakeFrom(at, r->strength, r->seconds);
        }
        return true;
    case kMsgShakeAt:
        if (const auto* r = Record<ShakeAt>(arg, id); r != nullptr) ShakeFrom(Vec3{r->x, r->y, 0.0f}, r->strength, r->seconds);
        return true;
    case UI_MSG_FRIEND_CHANGED:
        FriendChanged(reinterpret_cast<const FriendMsgChange*>(arg));
        return true;
    case kMsgWhisper:
        if (const HFrame chat = FrGetChildById(view, kChatChild); chat != 0) FrSendMsg(chat, kChatWhisper, arg, nullptr);
        return true;
    case kMsgGuildChanged:
    case kMsgMapHolderChanged: {
        // The map title that waited for the guild client's news shows now.
        GmViewState& state = GmViewGetState();
        if ((state.flags & GMVIEW_F_TITLE_PENDING) != 0) {
            state.flags &= ~GMVIEW_F_TITLE_PENDING;
            if ((state.flags & GMVIEW_F_TITLE_DEFERRED) == 0) GmViewShowMapTitle(view);
        }
        return true;
    }
    case 0x10000023:
    case 0x10000024:
    case 0x10000025:
    case 0x10000026:
    case 0x10000027:
        SkillText(id, Record<uint32_t>(arg, id));
        return true;
    case kMsgPartyAnswer:
        PartyAnswer(view, Record<PyCliUiAnswer>(arg, id));
        return true;
    case kMsgSkillAttribute:
        if (const auto* r = Record<StateMsgAgentValue>(arg, id); r != nullptr)
            GmCtlSkListContextOnAttribute(r->agent, r->value);
        return true;
    case kMsgAttributeChanged:
        if (const auto* r = Record<StateMsgAttribRecord>(arg, id); r != nullptr) {
            if (r->record == nullptr) {
                LogMsg(2, "GmView: an attribute change of agent %u without its attribute", r->agent);
                return true;
            }
            GmCtlSkListContextOnAttribute(r->agent, r->record->attribute);
        }
        return true;
    case kMsgOwnStopped:
        OwnStopped(view);
        return true;
    case kMsgSkillListEntry:
        if (const auto* r = Record<uint32_t>(arg, id); r != nullptr) SkillListEntry(view, *r);
        return true;
    case kMsgSkillListWindow:
        SkillListWindow(view);
        return true;
    case kMsgDistrictRegion:
        DistrictRegion(view, int32_t(arg));
        return true;
    case kMsgSearchRequestIn:
        SearchRequestIn(Record<PyCliUiWords>(arg, id));
        return true;
    case AV_MSG_SELECTION:
        SelectionChanged(view, Record<AvSelectionMsg>(arg, id));
        return true;
    case UI_MSG_GUILD_MEMBER_CHANGED:
        GuildMemberChanged(Record<GuCliMemberChangeMsg>(arg, id));
        return true;
    default:
        return false;
    }
}
