// GmAgentCommander: see the header.
//
// The window keeps only its agent; the buttons read the hero's behaviour,
// target and bundle from the character client whenever they draw, so the
// game state's broadcasts only have to ask for a redraw.
#include "Products/Kv/GameView/GmAgentCommander.h"

#include <algorithm>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmAgentNameLabel.h"
#include "Products/Kv/GameView/GmAgentStatus.h"
#include "Products/Kv/GameView/GmCommanderParts.h"
#include "Products/Kv/GameView/GmEffect.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/GameView/GmHeroCommander.h"
#include "Products/Kv/GameView/GmSkBar.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiTip.h"

namespace {
namespace commander_impl {

// These style words only go to FrCreate in Create. The skill bar has two of them, and the choice
// between them is made once, from the instance type at the moment the window is built.
constexpr uint32_t kButtonStyle = 0x100;
constexpr uint32_t kEffectsStyle = 0x1100;
constexpr uint32_t kUpkeepStyle = 0x1900;
constexpr uint32_t kSkillsCombatStyle = 0x5100;
constexpr uint32_t kSkillsTownStyle = 0x5900;
constexpr uint32_t kEnergyStyle = 0x24100;
constexpr uint32_t kHealthStyle = 0x28100;

// Text ids with their parameters filled in by RefreshTitle: the hero title takes a number, the
// profession label and the name, the other title only label and name. A replaced text must keep
// the same parameter kinds (1, 10 and 11).
constexpr uint32_t kTitleHero = 50497;
constexpr uint32_t kTitleOther = 44155;
// Indexed directly by a button's behaviour, so it needs one entry for each value from 0 to 2; the
// clamp in CBehaviour::OnMessage relies on that length.
constexpr uint32_t kTipBehaviour[3] = {44156, 44157, 44158};
constexpr uint32_t kTipBundle = 57912;
constexpr uint32_t kTipPeace = 56288;

// Side of the target button. Arrange places it with this size and CommanderMeasure reserves the
// same amount, so both have to go on using the one constant.
constexpr float kCell = 32.0f;

// Art shared by the buttons of one class: opened in the class's ClassStartup, closed in its
// ClassShutdown and handed to ButtonMessage for each message the class does not handle itself.
GmCommanderLists g_behaviourLists;
GmCommanderLists g_targetLists;

// The agent a broadcast's record names (0 without a record or for another
// message): the character's, the minion's, the commander window's or the
// bundle's agent, or the hero of a hero record.
uint32_t AgentOf(uint32_t id, uintptr_t arg)
{
    // Each record type is tied to its message id, so the id must be matched before the record is
    // read. A null record falls through to 0; the handlers below test their own agent against 0 as
    // well, so an empty record never matches a window or button without an agent.
    switch (id) {
    case GM_AGENT_CMD_MSG_RENUMBERED:
        if (const auto* r = FrUiArg<GM_AGENT_CMD_MSG_RENUMBERED>(arg); r != nullptr) return r->w[0];
        break;
    case GM_AGENT_CMD_MSG_ASK:
        if (const auto* r = FrUiArg<GM_AGENT_CMD_MSG_ASK>(arg); r != nullptr) return r->w[0];
        break;
    case UI_MSG_BUNDLE_EQUIPPED:
        if (const StateMsgAgentItem* r = FrUiArg<UI_MSG_BUNDLE_EQUIPPED>(arg); r != nullptr) return r->agent;
        break;
    case UI_MSG_BUNDLE_REMOVED:
        if (const StateMsgAgent* r = FrUiArg<UI_MSG_BUNDLE_REMOVED>(arg); r != nullptr) return r->agent;
        break;
    case UI_MSG_HERO_AI_MODE:
    case UI_MSG_HERO_TARGET:
        if (const ChCliActiveHero* r = FrUiArgOf<UI_MSG_HERO_AI_MODE, UI_MSG_HERO_TARGET>(id, arg); r != nullptr)
            return r->agent;
        break;
    default:
        // Other ids, such as the level, profession, minion name and character created messages,
        // are left to the common lookup for character messages.
        return GmCharMsgAgent(id, arg);
    }
    return 0;
}

// Wraps an agent's name as a text parameter of the given kind. An encoded name is passed as it is;
// a plain one first has to be turned into a literal, and a missing plain name becomes an empty
// string so that no null pointer gets there.
TextParam AgentNameParam(uint32_t kind, uint32_t agent)
{
    const CharCliName name = CharCliGetAgentName(agent);
    if (name.encoded != nullptr) return TextParam::Text(kind, name.encoded);
    return TextParam::Text(kind, GmCommanderLiteral(name.plain != nullptr ? name.plain : u""));
}

// Behaviour buttons ---------------------------------------------------------------------------

struct CBehaviour : GmCommanderButton {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    // The cells drawn from this art run from 0 to 5, two for each of the three behaviours, as
    // CurrentCell computes them.
    static void ClassStartup() { GmCommanderOpenLists(&g_behaviourLists, GM_AGENT_CMD_ART_BEHAVIOUR, 128, 64, 6); }
    static void ClassShutdown() { GmCommanderCloseLists(&g_behaviourLists); }
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    uint32_t CurrentCell() const override;
    void OnPressed() override;
    // Agent 0 means none: the button then shows its behaviour as not current and a press sends
    // nothing.
    uint32_t agent = 0;
    // Starts at 0, which is why OnAttach sets the tip of behaviour 0: the message giving the first
    // button its behaviour changes nothing and so sets no tip.
    uint32_t behaviour = 0;
};

// Looks the hero up again at each call instead of caching the mode, so a redraw is enough to show
// a change. Cells come in pairs, plain then current: behaviour 1 gives cell 2, or 3 while the
// hero's aiMode is 1.
uint32_t CBehaviour::CurrentCell() const
{
    const ChCliActiveHero* hero = agent != 0 ? CharCliFindHero(agent) : nullptr;
    const bool current = hero != nullptr && hero->aiMode == behaviour;
    return behaviour * 2 + (current ? 1 : 0);
}

void CBehaviour::OnPressed()
{
    // The hero may have left since the last draw, so it is looked up again before the request goes
    // out. Nothing is changed locally; the highlight moves when UI_MSG_HERO_AI_MODE asks for a
    // redraw and the new mode is read.
    if (agent != 0 && CharCliFindHero(agent) != nullptr) CharCliSendSetAiMode(agent, behaviour);
}

// Target button -------------------------------------------------------------------------------

struct CTarget : GmCommanderButton {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    static void ClassStartup() { GmCommanderOpenLists(&g_targetLists, GM_AGENT_CMD_ART_TARGET, 128, 32, 4); }
    static void ClassShutdown() { GmCommanderCloseLists(&g_targetLists); }
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    uint32_t CurrentCell() const override;
    void OnPressed() override;
    uint32_t agent = 0;
};

// Item the agent carries as a bundle, 0 for none or for agent 0. A bundle takes precedence over
// the target in the tip, the cell and the press alike, and these three have to agree.
uint32_t Bundle(uint32_t agent) { return agent != 0 ? CharCliGetAgentBundleItem(agent) : 0; }

// A press needs something to act on: a bundle to drop, a target to clear, or a selected foe to set
// as target. Without a hero, or in an instance whose type is not 1, the answer is false whatever
// is selected.
bool TargetEnabled(const CTarget* t)
{
    if (MsCliGetInstanceType() != 1 || t->agent == 0) return false;
    const ChCliActiveHero* hero = CharCliFindHero(t->agent);
    if (hero == nullptr) return false;
    return Bundle(t->agent) != 0 || hero->target != 0 || GmAgentCommanderIsFoe(AvSelectGetFirst());
}

// Sets the enabled state and the tip but asks for no redraw; TargetRefresh adds that. The first
// matching tip wins: none without a hero, then the bundle, then the instance type 0 text, then the
// target. A hero carrying a bundle in an instance of type 0 therefore has a disabled button that
// still names the bundle.
void TargetState(CTarget* t)
{
    FrEnable(t->frame, TargetEnabled(t) ? 1 : 0);
    const ChCliActiveHero* hero = t->agent != 0 ? CharCliFindHero(t->agent) : nullptr;
    if (hero == nullptr) {
        GmCommanderSetTip(&t->tip, t->frame, nullptr);
        return;
    }
    // The hero's name is kind 10 in these tips, leaving 11 for the bundle's item; in the window
    // title the name is 11 because the profession label takes 10.
    const TextParam name = AgentNameParam(10, t->agent);
    if (const uint32_t item = Bundle(t->agent); item != 0) {
        const TextParam params[2] = {name, TextParam::Text(11, ItCliGetItemNameSimple(item, 0, 1))};
        GmCommanderSetTip(&t->tip, t->frame, TextEncodeIdPairs(kTipBundle, params, 2));
        return;
    }
    if (MsCliGetInstanceType() == 0) {
        GmCommanderSetTip(&t->tip, t->frame, TextEncodeIdPairs(kTipPeace, &name, 1));
        return;
    }
    GmCommanderSetTip(&t->tip, t->frame, GmCommanderTargetTip(name, hero->target));
}

void TargetRefresh(CTarget* t)
{
    // The state comes first because CurrentCell reads the frame's enabled flag to pick the cell.
    TargetState(t);
    FrInvalidate(t->frame);
}

uint32_t CTarget::CurrentCell() const
{
    // The disabled cell hides bundle and target alike, so TargetState must have run after a change
    // for the other cells to appear.
    if (FrIsEnabled(frame) == 0) return GM_AGENT_CMD_CELL_DISABLED;
    if (Bundle(agent) != 0) return GM_AGENT_CMD_CELL_BUNDLE;
    const ChCliActiveHero* hero = CharCliFindHero(agent);
    // The button is enabled only for a hero; a hero that left since shows
    // the disabled cell until the state broadcast refreshes it.
    if (hero == nullptr) return GM_AGENT_CMD_CELL_DISABLED;
    return hero->target != 0 ? GM_AGENT_CMD_CELL_TARGET : GM_AGENT_CMD_CELL_NO_TARGET;
}

void CTarget::OnPressed()
{
    if (Bundle(agent) != 0) {
        // The player's own bundle and an ally's are dropped by different requests; only the ally's
        // names the agent.
        if (agent == CharCliGetPlayerAgentId())
            CharCliSendDropBundle();
        else
            CharCliSendAllyDropBundle(agent);
    } else if (const ChCliActiveHero* hero = CharCliFindHero(agent); hero != nullptr) {
        // The button toggles: with target 57 set it sends 0 to clear it, and with no target and
        // agent 81 selected it sends 81. The selection is not tested again here, since without a
        // bundle or a target TargetEnabled lets the button be pressed only when the selection is a
        // foe.
        CharCliSendSetAllyTarget(agent, hero->target != 0 ? 0 : AvSelectGetFirst());
    } else {
        LogMsg(LOG_LEVEL_ERROR, "GmAgentCommander: the target button of agent %u, which is no hero; nothing sent", agent);
    }
    FrInvalidate(frame);
}

// Window --------------------------------------------------------------------------------------

struct CWindow : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    // The only state the window keeps, 0 until GM_AGENT_CMD_MSG_AGENT arrives. SetAgent is the one
    // place that changes it, so that title, children and broadcast stay in step.
    uint32_t agent = 0;
};

// The result can be 0, and the layout and measuring code tests for that before using a child.
HFrame Child(const CWindow* w, int32_t id) { return FrGetChildById(w->frame, id); }

// The title; false when the window closed itself because its hero lost its
// commander entry.
bool RefreshTitle(CWindow* w)
{
    // Without an agent the title is left as it stands, and the window stays open.
    if (w->agent == 0) return true;
    const TextParam label = TextParam::Text(10, GmAgentProfessionText(w->agent, false));
    const TextParam name = AgentNameParam(11, w->agent);
    if (CharCliFindHero(w->agent) != nullptr) {
        const GmHeroEntry* entry = GmHeroCommanderFind(w->agent);
        // A negative ordinal counts as no entry, which also keeps the unsigned conversion for the
        // title below from wrapping.
        if (entry == nullptr || entry->ordinal < 0) {
            LogMsg(LOG_LEVEL_ERROR, "GmAgentCommander: hero agent %u has no commander entry; its window closes", w->agent);
            // The window's frame is gone after this, so a caller that gets false must not use the
            // window again; SetAgent returns at once and OnMessage does nothing more with it.
            FrDestroy(w->frame);
            return false;
        }
        // Ordinals count from 0 and the title from 1: the hero with ordinal 2 is shown as number
        // 3.
        const TextParam params[3] = {TextParam::Number(1, uint32_t(entry->ordinal) + 1), label, name};
        FrSetTitle(w->frame, TextEncodeIdPairs(kTitleHero, params, 3));
    } else {
        const TextParam params[2] = {label, name};
        FrSetTitle(w->frame, TextEncodeIdPairs(kTitleOther, params, 2));
    }
    return true;
}

void Send(const CWindow* w, int32_t id, uint32_t message, uintptr_t arg)
{
    GmCommanderSendToChild(w->frame, id, message, arg);
}

// Points the whole window at another agent. The field is stored before RefreshTitle, which reads
// it, and the children are told only if the window survived that call. Giving the same agent again
// does nothing and broadcasts nothing; agent 0 passes through and empties the children too.
void SetAgent(CWindow* w, uint32_t agent)
{
    if (agent == w->agent) return;
    w->agent = agent;
    if (!RefreshTitle(w)) return;
    // The plain 0, 1 and 2 are the behaviour buttons, whose child ids equal their behaviour. The
    // skill bar stands apart below because it takes the agent under a message of its own.
    for (const int32_t id : {int32_t(GM_AGENT_CMD_CHILD_EFFECTS), int32_t(GM_AGENT_CMD_CHILD_ENERGY), int32_t(GM_AGENT_CMD_CHILD_HEALTH),
                             int32_t(GM_AGENT_CMD_CHILD_UPKEEP), int32_t(GM_AGENT_CMD_CHILD_TARGET), 0, 1, 2})
        Send(w, id, GM_AGENT_CMD_MSG_AGENT, agent);
    Send(w, GM_AGENT_CMD_CHILD_SKILLS, GMSKBAR_MSG_AGENT, agent);
    GmCommanderShowInPortrait(w->frame, GM_AGENT_CMD_CHILD_DOLL, agent);
    const uint32_t record[1] = {agent};
    // Sent last, so a listener that queries the window in response already finds the new agent in
    // it.
    FrUiBroadcast<GM_AGENT_CMD_MSG_TAKEN>(record);
}

// Builds the children without an agent; they learn it later through SetAgent. Each child id used
// here is the one Arrange, CommanderMeasure and SetAgent look up, so a new child has to be added
// in those places as well.
void Create(CWindow* w)
{
    const HFrame frame = w->frame;
    for (uint32_t i = 0; i < 3; ++i) {
        const HFrame b = FrCreate(frame, kButtonStyle, int32_t(i), AgentBehaviourButtonProc, 0, nullptr);
        // Creation passes no parameter, so the button is told its behaviour straight afterwards,
        // by message.
        if (b != 0) FrSendMsg(b, GM_AGENT_CMD_MSG_BEHAVIOUR, i, nullptr);
    }
    GmCommanderMakePortrait(frame, GM_AGENT_CMD_CHILD_DOLL);
    FrCreate(frame, kEffectsStyle, GM_AGENT_CMD_CHILD_EFFECTS, GmEffectProc, 0, nullptr);
    FrCreate(frame, MsCliGetInstanceType() != 0 ? kSkillsCombatStyle : kSkillsTownStyle, GM_AGENT_CMD_CHILD_SKILLS,
             GmSkBarProc, 0, nullptr);
    FrCreate(frame, kEnergyStyle, GM_AGENT_CMD_CHILD_ENERGY, GmAgentStatusProc, 0, nullptr);
    FrCreate(frame, kHealthStyle, GM_AGENT_CMD_CHILD_HEALTH, GmAgentStatusProc, 0, nullptr);
    FrCreate(frame, kButtonStyle, GM_AGENT_CMD_CHILD_TARGET, AgentTargetButtonProc, 0, nullptr);
    FrCreate(frame, kUpkeepStyle, GM_AGENT_CMD_CHILD_UPKEEP, GmEffectProc, 0, nullptr);
    for (const uint32_t id : {AV_MSG_CHAR_LEVEL, AV_MSG_CHAR_PROFESSIONS, UI_MSG_MINION_NAME, uint32_t(GM_AGENT_CMD_MSG_ASK),
                              uint32_t(GM_AGENT_CMD_MSG_RENUMBERED)})
        FrRegisterMsg(frame, id);
    // The parent hears of the window only once its children exist and its messages are registered,
    // so it can answer by giving the window an agent.
    FrNotifyParent(frame, GM_AGENT_CMD_NOTIFY_CREATED, 0, 0);
}

// Places a child with the margin flags at a fixed size; the size it took.
float PlaceFixed(HFrame child, uint32_t flags, float* rect, float w, float h, bool height)
{
    if (child == 0) return 0;
    // Width and height are both fixed by the spec, while the flags say where in the rectangle the
    // child goes. The rectangle is passed on to be updated, so the order of calls decides the
    // layout.
    MarginsSpec place{MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, w, h, 0, 0, 0, 0};
    MarginsPlace(child, flags, rect, &place);
    return std::max(height ? place.resultHeight : place.resultWidth, 0.0f);
}

// Lays out the bottom row first, then the band above it. With a skill bar 40 high in a window 91
// high, the row takes 40 and the gap 3, leaving a 48-unit band: the portrait is 48 square, the
// behaviour buttons are 40 square after the insets, and the two bars are 22 high each.
void Arrange(const CWindow* w, float width, float height)
{
    constexpr uint32_t kCorner = MARGINS_BOTTOM | MARGINS_LEFT | MARGINS_TAKE_WIDTH;  // 133
    constexpr uint32_t kBottomRow = MARGINS_BOTTOM | MARGINS_FILL_WIDTH;                  // 33
    constexpr uint32_t kTopLeft = MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH;        // 148
    constexpr uint32_t kRightMid = MARGINS_CENTRE | MARGINS_RIGHT | MARGINS_TAKE_WIDTH;   // 138
    float rect[4] = {0, 0, width, height};
    // For now this holds the target button's height; further down it becomes the height of the
    // whole row, the larger of button and skill bar.
    float a = PlaceFixed(Child(w, GM_AGENT_CMD_CHILD_TARGET), kCorner, rect, kCell, kCell, true);
    MarginsInset(MARGINS_LEFT, rect, 2);
    float b = 0;
    if (const HFrame skills = Child(w, GM_AGENT_CMD_CHILD_SKILLS); skills != 0) {
        // An empty spec fixes no size, so the height is read back from the result. If there is no
        // skill bar, b stays 0.
        MarginsSpec place{};
        MarginsPlace(skills, kBottomRow, rect, &place);
        b = std::max(place.resultHeight, 0.0f);
    }
    a = std::max(a, b);
    // A fresh rectangle for the band: the first one was used up by the bottom row. In both,
    // elements 0 and 2 bound the width, 1 and 3 the height.
    float r[4] = {0, 0, width, height};
    MarginsInset(MARGINS_BOTTOM, r, a);
    MarginsInset(MARGINS_BOTTOM, r, 3);
    MarginsInset(MARGINS_LEFT, r, 3);
    const float side = std::max(r[3] - r[1], 0.0f);
    PlaceFixed(Child(w, GM_AGENT_CMD_CHILD_DOLL), kTopLeft, r, side, side, false);
    MarginsInset(MARGINS_BOTTOM | MARGINS_TOP, r, 2);
    const float s = std::max(r[3] - r[1] - 4, 0.0f);
    // Placed from the right edge inwards, so starting with 2 makes the row read 0, 1, 2 from left
    // to right.
    for (const int32_t id : {2, 1, 0}) PlaceFixed(Child(w, id), kRightMid, r, s, s, false);
    MarginsInset(MARGINS_LEFT, r, 4);
    MarginsInset(MARGINS_RIGHT, r, 2);
    // Differences are held at 0 here and above because a very small window can leave less room
    // than the insets take, and a negative size must not reach the children.
    const float half = std::max(r[3] - r[1], 0.0f) / 2;
    const float barSize[2] = {std::max(r[2] - r[0], 0.0f), half};
    if (const HFrame energy = Child(w, GM_AGENT_CMD_CHILD_ENERGY); energy != 0) {
        const float pos[2] = {r[0], r[3] - half};
        FrSetPos(energy, pos, barSize);
    }
    if (const HFrame health = Child(w, GM_AGENT_CMD_CHILD_HEALTH); health != 0) {
        // The two bars share the band's height evenly without a gap: health begins where the band
        // does, and energy fills the half that ends at r[3].
        const float pos[2] = {r[0], r[3] - 2 * half};
        FrSetPos(health, pos, barSize);
    }
    // The effect monitors stand above the window, the upkeep's icons at
    // most 26 units.
    const float upkeepIcon = std::min(b, 26.0f);
    GmCommanderPlaceMonitors(w->frame, GM_AGENT_CMD_CHILD_UPKEEP, &upkeepIcon, GM_AGENT_CMD_CHILD_EFFECTS, &b, width, height);
}

// The window's own size (it has no form): a 48-unit band for the portrait,
// the buttons and the bars over the bottom row of the target button and the
// skill bar, as wide as the skill bar and the target button need, at least
// 240.
void CommanderMeasure(const CWindow* w, const FrMeasureMsg* m)
{
    if (m == nullptr || m->size == nullptr) return;
    float skills[2] = {0, 0};
    if (const HFrame bar = Child(w, GM_AGENT_CMD_CHILD_SKILLS); bar != 0) {
        const float offered[2] = {m->width, m->height};
        FrMeasure(bar, offered, skills);
    }
    // The height must mirror Arrange: row, gap of 3, band of 48. A skill bar 300 wide and 40 high
    // gives 334 by 91, the 2 being the gap beside the target button; one only 150 wide would need
    // 184 and is raised to 240.
    const float bottom = std::max(kCell, skills[1]);
    m->size[0] = std::max(240.0f, skills[0] + kCell + 2);
    m->size[1] = bottom + 3 + 48;
}

} // namespace commander_impl
} // namespace


bool GmAgentCommanderIsFoe(uint32_t agent)
{
    using namespace commander_impl;
    // The tests run from cheap to specific, and the avatar's existence is settled before its type
    // and allegiance are read. No selection (agent 0) is no foe.
    if (agent == 0 || !AgIsActive(agent) || !AvExists(agent) || AvGetType(agent) != GM_COMMANDER_CHARACTER_TYPE) return false;
    const uint32_t category = AvGetCharAllegiance(agent);
    // Only allegiance categories 2 and 3 count as foes here; others leave the target button
    // without a selection to use.
    return category == 2 || category == 3;
}

void commander_impl::CWindow::OnAttach(const uintptr_t*)
{
    Create(this);
}

bool commander_impl::CWindow::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CWindow* const w = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_CLOSE_QUERY: {
        // The broadcast carries the agent the window held, 0 if it had none. The window does not
        // destroy its frame here; it only announces the closing to listeners and then to its
        // parent.
        const uint32_t agent[1] = {w->agent};
        FrUiBroadcast<GM_AGENT_CMD_MSG_CLOSED>(agent);
        FrNotifyParent(w->frame, GM_AGENT_CMD_NOTIFY_CLOSING, 0, 0);
        return true;
    }
    case FR_MSG_CLIENT_SIZE:
        CtlOnClientSize(arg, [w](float width, float height) { Arrange(w, width, height); });
        return true;
    case FR_MSG_MEASURE:
        // The base procedure runs first so that CommanderMeasure can overwrite its size; the other
        // way round the window's own size would be lost.
        FrCallBaseProc(record, arg, out);
        CommanderMeasure(w, reinterpret_cast<const FrMeasureMsg*>(arg));
        return true;
    case GM_AGENT_CMD_MSG_AGENT:
        SetAgent(w, uint32_t(arg));
        return true;
    case GM_AGENT_CMD_MSG_QUERY:
        if (out != nullptr) *static_cast<uint32_t*>(out) = w->agent;
        return true;
    case AV_MSG_CHAR_LEVEL:
    case AV_MSG_CHAR_PROFESSIONS:
    case UI_MSG_MINION_NAME:
    case GM_AGENT_CMD_MSG_RENUMBERED:
        // The broadcasts reach all registered windows, so each filters by its agent. RefreshTitle
        // may destroy the window here, for instance when a hero has no entry left, so nothing may
        // use w after it.
        if (w->agent != 0 && AgentOf(record->message, arg) == w->agent) RefreshTitle(w);
        return true;
    case GM_AGENT_CMD_MSG_ASK:
        // Finds out whether some window already shows an agent. Only a window holding it writes
        // the 1; the others leave the answer word alone, so the asker has to clear it beforehand.
        if (w->agent != 0 && AgentOf(record->message, arg) == w->agent) {
            ED_ASSERT_MSG(out != nullptr, "GmAgentCommander: asked without an answer word");
            if (out != nullptr) *FrUiOut<GM_AGENT_CMD_MSG_ASK>(out) = 1;
        }
        return true;
    default:
        return false;
    }
}

void commander_impl::CBehaviour::OnAttach(const uintptr_t*)
{
    GmCommanderSetTip(&tip, frame, TextEncodeId(kTipBehaviour[0]));
    FrRegisterMsg(frame, UI_MSG_HERO_AI_MODE);
}

bool commander_impl::CBehaviour::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CBehaviour* const b = this;
    *result = 0;
    switch (record->message) {
    case GM_AGENT_CMD_MSG_AGENT:
        b->agent = uint32_t(arg);
        // Only a redraw is needed because the tip depends on the behaviour, not on the agent.
        FrInvalidate(b->frame);
        return true;
    case GM_AGENT_CMD_MSG_BEHAVIOUR: {
        ED_ASSERT_MSG(arg <= 2, "GmAgentCommander: behaviour above 2");
        // Values above 2 are held at 2 so that the tip table is never read past its end: an
        // argument of 7 acts as 2.
        const uint32_t behaviour = arg <= 2 ? uint32_t(arg) : 2;
        if (behaviour != b->behaviour) {
            b->behaviour = behaviour;
            GmCommanderSetTip(&b->tip, b->frame, TextEncodeId(kTipBehaviour[behaviour]));
            FrInvalidate(b->frame);
        }
        return true;
    }
    case UI_MSG_HERO_AI_MODE:
        if (AgentOf(record->message, arg) == b->agent && b->agent != 0) FrInvalidate(b->frame);
        return true;
    default:
        // The shared button code does the rest, with this class's art. It also receives the query
        // id through which GmAgentBehaviourCell reads the cell.
        return ButtonMessage(record, arg, out, g_behaviourLists, GM_AGENT_CMD_MSG_QUERY, GM_AGENT_CMD_MSG_TIP);
    }
}

void commander_impl::CTarget::OnAttach(const uintptr_t*)
{
    // There is no agent yet, so this disables the button and clears its tip until the window sends
    // one.
    TargetState(this);
    for (const uint32_t id : {AV_MSG_CHAR_CREATED, AV_MSG_SELECTION, UI_MSG_BUNDLE_EQUIPPED, UI_MSG_BUNDLE_REMOVED, UI_MSG_HERO_TARGET})
        FrRegisterMsg(frame, id);
}

bool commander_impl::CTarget::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CTarget* const t = this;
    *result = 0;
    switch (record->message) {
    case GM_AGENT_CMD_MSG_AGENT:
        // An unchanged agent can be skipped because the broadcasts handled below already keep the
        // button up to date.
        if (uint32_t(arg) != t->agent) {
            t->agent = uint32_t(arg);
            TargetRefresh(t);
        }
        return true;
    case AV_MSG_CHAR_CREATED:
        // The hero's target may be set before its character exists, so the tip is built again once
        // that character is created. No redraw is asked for, as the cell depends on the target's
        // id and not on its character.
        if (const ChCliActiveHero* hero = t->agent != 0 ? CharCliFindHero(t->agent) : nullptr;
            hero != nullptr && hero->target != 0 && hero->target == AgentOf(record->message, arg))
            TargetState(t);
        return true;
    case AV_MSG_SELECTION:
        // Any change of selection can turn a press on or off, since a selected foe is one of the
        // three grounds for enabling the button; hence no filter by agent.
        TargetRefresh(t);
        return true;
    case UI_MSG_BUNDLE_EQUIPPED:
    case UI_MSG_BUNDLE_REMOVED:
    case UI_MSG_HERO_TARGET:
        if (t->agent != 0 && AgentOf(record->message, arg) == t->agent) TargetRefresh(t);
        return true;
    default:
        return ButtonMessage(record, arg, out, g_targetLists, GM_AGENT_CMD_MSG_QUERY, GM_AGENT_CMD_MSG_TIP);
    }
}

// The three procedures below and here only dispatch to their class through CtlInstance. Their
// addresses also serve as identity: the query functions compare them with FrHasProc before sending
// anything.
uint32_t AgentCommanderWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<commander_impl::CWindow>::Proc(record, arg, out);
}

uint32_t AgentBehaviourButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<commander_impl::CBehaviour>::Proc(record, arg, out);
}

uint32_t AgentTargetButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<commander_impl::CTarget>::Proc(record, arg, out);
}

// Agent shown by a commander window, or 0 for a null or invalid frame, a frame of another kind, or
// a window without an agent. The procedure is checked because the query id has its meaning only
// for this kind of window.
uint32_t GmAgentCommanderAgent(HFrame window)
{
    using namespace commander_impl;
    uint32_t agent = 0;
    if (window != 0 && FrIsValid(window) != 0 && FrHasProc(window, AgentCommanderWindowProc) != 0)
        FrSendMsg(window, GM_AGENT_CMD_MSG_QUERY, 0, &agent);
    return agent;
}

// Cell a behaviour button currently shows, for example 5 for behaviour 2 when it is the hero's
// mode. The fallback 0 is also a real cell, behaviour 0 not current, so the result alone does not
// prove that the frame was such a button.
uint32_t GmAgentBehaviourCell(HFrame button)
{
    using namespace commander_impl;
    uint32_t cell = 0;
    if (button != 0 && FrHasProc(button, AgentBehaviourButtonProc) != 0)
        FrSendMsg(button, GM_AGENT_CMD_MSG_QUERY, 0, &cell);
    return cell;
}

uint32_t GmAgentTargetCell(HFrame button)
{
    using namespace commander_impl;
    // A frame that is no target button reads as disabled, the same answer as a button with no
    // hero.
    uint32_t cell = GM_AGENT_CMD_CELL_DISABLED;
    if (button != 0 && FrHasProc(button, AgentTargetButtonProc) != 0)
        FrSendMsg(button, GM_AGENT_CMD_MSG_QUERY, 0, &cell);
    return cell;
}
