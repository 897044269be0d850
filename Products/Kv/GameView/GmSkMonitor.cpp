// GmSkMonitor: see the header.
//
// Agent ids and skills arrive in the avatars' broadcasts: an agent outside
// 1-0xFFFFFE or a skill of 0 is logged and ignored. A timer whose bar is
// gone (the panel was laid out anew, or a bar id came round again) does
// nothing.
#include "Products/Kv/GameView/GmSkMonitor.h"

#include <algorithm>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmChat.h"
#include "Products/Kv/GameView/GmCtlSkProgress.h"
#include "Products/Kv/GameView/GmSkWarmup.h"
#include "Products/Kv/GameView/GmTipNeighbour.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliUiMsg.h"

namespace {

// Turns the broadcasts of skill uses into progress bars, grouped in one sub-panel per agent. The
// monitor frame hears activations that start and instant uses, creates the agent's sub-panel when
// it is absent and hands it that first record. From then on the sub-panel hears the broadcasts
// itself and keeps those of its own agent. A bar's child id doubles as the id of the timer that
// ends it. A selection change only fades sub-panels in and out, so hidden ones go on collecting
// bars.
constexpr uint32_t kBarStyle = 256;
constexpr float kSwitchFade = 0.1f;
constexpr float kBarFadeIn = 0.1f;
constexpr float kBarFadeOut = 1.0f;
constexpr uint32_t kNotifyClick = 7;
constexpr uint32_t kAskSkill = 67;

struct CSkMonitor {
    HFrame frame = 0;
    // The agent whose sub-panel is visible, 0 for none. It may have no sub-panel yet, and a
    // removed character's id stays here until the next selection.
    uint32_t shown = 0;
    int32_t order = 0;
};

struct CSkAgent {
    HFrame frame = 0;
    uint32_t agent = 0;
    uint32_t activation = GMSKMON_ACTIVATION_FIRST;
    uint32_t instant = GMSKMON_INSTANT_FIRST;
    int32_t order = 0;
};

bool ValidAgent(uint32_t agent) { return agent >= 1 && agent <= GMSKMON_MAX_AGENT; }

// Answers 0 for an agent out of range, so callers can pass an unchecked selection. Agent 5 is
// child 0x1000005; without the check agent 0xFFFFFFFF would wrap round to child 0xFFFFFF.
HFrame AgentPanel(HFrame monitor, uint32_t agent)
{
    return ValidAgent(agent) ? FrGetChildById(monitor, int32_t(agent + GMSKMON_AGENT_CHILD)) : 0;
}

bool IsActivation(uint32_t id) { return id >= GMSKMON_ACTIVATION_FIRST && id <= GMSKMON_ACTIVATION_LAST; }
bool IsInstant(uint32_t id) { return id >= GMSKMON_INSTANT_FIRST && id <= GMSKMON_INSTANT_LAST; }

// The monitor ---------------------------------------------------------------------------------

// A skill use as its broadcast's record gives it: the agent, the skill and
// (an activation) the activation time.
struct SkillUse {
    uint32_t agent = 0;
    uint32_t skill = 0;
    float seconds = 0;
};

bool UseOf(uint32_t message, uintptr_t arg, SkillUse* use)
{
    switch (message) {
    case GMSK_MSG_ACTIVATION_START:
        if (const AvSkillMsg* r = FrUiArg<GMSK_MSG_ACTIVATION_START>(arg); r != nullptr) {
            *use = SkillUse{r->agent, r->skill, r->seconds};
            return true;
        }
        break;
    case GMSK_MSG_INSTANT:
        if (const StateMsgPair* r = FrUiArg<GMSK_MSG_INSTANT>(arg); r != nullptr) {
            *use = SkillUse{r->a, r->b, 0};
            return true;
        }
        break;
    case GMSK_MSG_ACTIVATION_DONE:
    case GMSK_MSG_ACTIVATION_INTERRUPTED:
        if (const auto* r = FrUiArgOf<GMSK_MSG_ACTIVATION_DONE, GMSK_MSG_ACTIVATION_INTERRUPTED>(message, arg); r != nullptr) {
            *use = SkillUse{r->w[0], r->w[1], 0};
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

void EnsurePanel(CSkMonitor* m, uint32_t message, uintptr_t arg)
{
    SkillUse use;
    if (!UseOf(message, arg, &use)) return;
    const uint32_t agent = use.agent;
    if (!ValidAgent(agent)) {
        LogMsg(LOG_LEVEL_ERROR, "GmSkMonitor: a skill use of agent %u is ignored", agent);
        return;
    }
    // An existing sub-panel is registered for the broadcast and gets it by itself; passing the
    // record on here as well would add a second bar.
    if (AgentPanel(m->frame, agent) != 0) return;
    const HFrame panel = FrCreate(m->frame, 128, int32_t(agent + GMSKMON_AGENT_CHILD), GmSkMonitorAgentProc, agent, nullptr);
    if (FrIsValid(panel) == 0) return;
    // Created during the broadcast, the panel missed it: it gets the record.
    FrSendMsg(panel, message, arg, nullptr);
    if (agent != m->shown)
        FrSetAlpha(panel, 0);
    else
        FrSetOrder(panel, m->order++);
}

void SwitchShown(CSkMonitor* m, const AvSelectionMsg* r)
{
    if (r == nullptr) return;
    if (const HFrame old = AgentPanel(m->frame, m->shown); old != 0) FrFadeAlpha(old, 0, 1, 0, kSwitchFade);
    if (const HFrame next = AgentPanel(m->frame, r->first); next != 0) {
        FrFadeAlpha(next, 0, 0, 1, kSwitchFade);
        FrSetOrder(next, m->order++);
    }
    // Stored even when the agent has no sub-panel, so that EnsurePanel leaves one created later
    // visible.
    m->shown = r->first;
}

// A sub-panel ---------------------------------------------------------------------------------

void NoteSkill(const CSkAgent* a, uint32_t skill)
{
    // A hidden sub-panel handles its agent's uses too, so the help guide is told only of the
    // skills of the agent now selected.
    if (a->agent == AvSelectGetCurrent()) GmHelpGuideNoteSkill(skill);
}

void CreateBar(CSkAgent* a, uint32_t id, uint32_t skill, float seconds)
{
    // Ids come round again after the end of their range. A bar that still has the id goes first,
    // so that a lookup by id finds the new one.
    if (const HFrame old = FrGetChildById(a->frame, int32_t(id)); old != 0) FrDestroy(old);
    const HFrame bar = FrCreate(a->frame, kBarStyle, int32_t(id), GmCtlSkProgressProc, 0, nullptr);
    FrSendMsg(bar, GMCTL_SKPROG_MSG_SKILL, skill, nullptr);
    // Zero seconds means there is no time to run and gives a full bar at once. The time message
    // passes the address of the parameter, which lives only during this call.
    if (seconds != 0)
        FrSendMsg(bar, GMCTL_SKPROG_MSG_TIME, reinterpret_cast<uintptr_t>(&seconds), nullptr);
    else
        FrSendMsg(bar, GMCTL_SKPROG_MSG_FULL, 0, nullptr);
    FrFadeAlpha(bar, FR_FADE_FROM_START, 0, 1, kBarFadeIn);
    // The timer belongs to the sub-panel and carries the bar's id, by which the timer message
    // finds the bar. A 2 s activation starts to fade 7 s after its start, an instant skill after 5
    // s.
    FrSetTimer(a->frame, int32_t(id), seconds + GMSKMON_HOLD);
    FrSetOrder(bar, a->order++);
}

// The skill use of the message when its agent is this panel's and its skill is not 0.
bool OwnUse(const CSkAgent* a, uint32_t message, uintptr_t arg, SkillUse* use)
{
    if (!UseOf(message, arg, use) || use->agent != a->agent) return false;
    if (use->skill == 0) {
        LogMsg(LOG_LEVEL_ERROR, "GmSkMonitor: a skill use of agent %u without a skill is ignored", a->agent);
        return false;
    }
    return true;
}

void Started(CSkAgent* a, uintptr_t arg)
{
    SkillUse use;
    if (!OwnUse(a, GMSK_MSG_ACTIVATION_START, arg, &use)) return;
    // A bar still there under the current id belongs to an activation whose end has not arrived.
    // Moving on to the next id lets it stay until its own timer instead of being destroyed by
    // CreateBar.
    if (FrGetChildById(a->frame, int32_t(a->activation)) != 0)
        a->activation = GmSkMonitorNextId(a->activation, GMSKMON_ACTIVATION_FIRST, GMSKMON_ACTIVATION_LAST);
    // A negative time becomes 0 and thus a full bar. The 0 comes first because std::max returns
    // its first argument when the comparison fails, which turns a NaN into 0 too.
    CreateBar(a, a->activation, use.skill, std::max(0.0f, use.seconds));
    NoteSkill(a, use.skill);
}

void Ended(CSkAgent* a, uint32_t message, uintptr_t arg, bool interrupted)
{
    SkillUse use;
    if (!OwnUse(a, message, arg, &use)) return;
    // The bar may have faded away already; then the id is free and stays current. Otherwise the id
    // moves on, so a second end message cannot mark this bar again, while its timer still fades
    // it.
    if (const HFrame bar = FrGetChildById(a->frame, int32_t(a->activation)); bar != 0) {
        FrSendMsg(bar, interrupted ? GMCTL_SKPROG_MSG_INTERRUPTED : GMCTL_SKPROG_MSG_COMPLETED, 0, nullptr);
        a->activation = GmSkMonitorNextId(a->activation, GMSKMON_ACTIVATION_FIRST, GMSKMON_ACTIVATION_LAST);
    }
    NoteSkill(a, use.skill);
}

void Instant(CSkAgent* a, uintptr_t arg)
{
    SkillUse use;
    if (!OwnUse(a, GMSK_MSG_INSTANT, arg, &use)) return;
    // Taken before the advance: an instant use has no end message to wait for, so each one gets
    // the next id and several bars can be present at once.
    const uint32_t id = a->instant;
    a->instant = GmSkMonitorNextId(a->instant, GMSKMON_INSTANT_FIRST, GMSKMON_INSTANT_LAST);
    CreateBar(a, id, use.skill, 0);
    NoteSkill(a, use.skill);
}

void Layout(const CSkAgent* a, float w, float h)
{
    // Both kinds get the whole client size; instant bars are shifted by half the shorter side. In
    // a 200 by 40 panel activation bars stand at (0, 0) and instant bars at (20, -20).
    const float m = std::min(w, h);
    const float size[2] = {w, h};
    for (HFrame c = FrGetRelated(a->frame, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(a->frame, FR_REL_NEXT_CREATED, c)) {
        const uint32_t id = uint32_t(FrGetChildId(c));
        if (IsActivation(id)) {
            const float pos[2] = {0, 0};
            FrSetPos(c, pos, size);
        } else if (IsInstant(id)) {
            const float pos[2] = {m / 2, -m / 2};
            FrSetPos(c, pos, size);
        }
    }
}

void CallOut(const CSkAgent* a, const FrNotifyRecord* n)
{
    if (n == nullptr || n->code != kNotifyClick || n->arg == 0 || *reinterpret_cast<const uint32_t*>(n->arg) != 0) return;
    if (!GmChatIsAction148Held()) return;
    uint32_t skill = 0;
    FrSendMsg(n->frame, kAskSkill, 0, &skill);
    if (skill != 0) CharCliSendRequest29(a->agent, skill);
}

} // namespace

// An id outside the range also restarts at first, so the result stays within it: for instant bars
// 0x1000000 is followed by 0x1000001 and 0x1FFFFFE by 0x1000000.
uint32_t GmSkMonitorNextId(uint32_t id, uint32_t first, uint32_t last) { return id >= last || id < first ? first : id + 1; }

void GmSkMonitorIds(HFrame agentPanel, uint32_t* activation, uint32_t* instant)
{
    uint32_t ids[2] = {0, 0};
    FrSendMsg(agentPanel, FR_MSG_CONTROL, 0, ids);
    *activation = ids[0];
    *instant = ids[1];
}

uint32_t GmSkMonitorProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH: {
        auto* const m = new CSkMonitor;
        *record->param = reinterpret_cast<uintptr_t>(m);
        m->frame = record->frame;
        const uint32_t first = AvSelectGetCurrent();
        m->shown = ValidAgent(first) ? first : 0;
        FrSetMouseFlags(record->frame, 0, 0xFFFFFFFFu);
        FrRegisterMsg(record->frame, AV_MSG_CHAR_REMOVED);
        FrRegisterMsg(record->frame, AV_MSG_SELECTION);
        FrRegisterMsg(record->frame, GMSK_MSG_INSTANT);
        FrRegisterMsg(record->frame, GMSK_MSG_ACTIVATION_START);
        break;
    }
    case FR_MSG_DETACH:
        CtlInstanceDelete<CSkMonitor>(record);
        break;
    default:
        break;
    }
    CSkMonitor* const m = CtlInstanceOf<CSkMonitor>(record);
    if (m == nullptr) return FrCallBaseProc(record, arg, out);
    switch (record->message) {
    case AV_MSG_CHAR_REMOVED:
        if (const auto* removed = FrUiArg<AV_MSG_CHAR_REMOVED>(arg); removed != nullptr)
            if (const HFrame panel = AgentPanel(m->frame, removed->w[0]); panel != 0) FrDestroy(panel);
        break;
    case AV_MSG_SELECTION:
        SwitchShown(m, FrUiArg<AV_MSG_SELECTION>(arg));
        break;
    case GMSK_MSG_INSTANT:
    case GMSK_MSG_ACTIVATION_START:
        EnsurePanel(m, record->message, arg);
        break;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t GmSkMonitorAgentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH: {
        auto* const a = new CSkAgent;
        *record->param = reinterpret_cast<uintptr_t>(a);
        a->frame = record->frame;
        // On attach the argument points to the creation parameter, which is the agent id
        // EnsurePanel passed to FrCreate.
        a->agent = uint32_t(*reinterpret_cast<const uintptr_t*>(arg));
        FrSetMouseFlags(record->frame, 0, 0xFFFFFFFFu);
        FrRegisterMsg(record->frame, GMSK_MSG_ACTIVATION_DONE);
        FrRegisterMsg(record->frame, GMSK_MSG_INSTANT);
        FrRegisterMsg(record->frame, GMSK_MSG_ACTIVATION_INTERRUPTED);
        FrRegisterMsg(record->frame, GMSK_MSG_ACTIVATION_START);
        break;
    }
    case FR_MSG_DETACH:
        CtlInstanceDelete<CSkAgent>(record);
        break;
    default:
        break;
    }
    CSkAgent* const a = CtlInstanceOf<CSkAgent>(record);
    if (a == nullptr) return FrCallBaseProc(record, arg, out);
    switch (record->message) {
    case FR_MSG_CONTROL:
        if (out != nullptr) {
            static_cast<uint32_t*>(out)[0] = a->activation;
            static_cast<uint32_t*>(out)[1] = a->instant;
        }
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        CallOut(a, reinterpret_cast<const FrNotifyRecord*>(arg));
        break;
    case FR_MSG_CLIENT_SIZE:
        if (arg != 0) {
            const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
            Layout(a, size->width, size->height);
        }
        break;
    case FR_MSG_TIMER:
        if (arg != 0) {
            const int32_t id = reinterpret_cast<const FrTimerMsg*>(arg)->id;
            // Timer ids outside both bar ranges start no fade here. The fade destroys the bar at
            // its end, which frees the id.
            if (const HFrame bar = FrGetChildById(a->frame, id); bar != 0 && (IsActivation(uint32_t(id)) || IsInstant(uint32_t(id))))
                FrFadeAlpha(bar, FR_FADE_DESTROY, 1, 0, kBarFadeOut);
        }
        break;
    case GMSK_MSG_ACTIVATION_START:
        Started(a, arg);
        break;
    case GMSK_MSG_ACTIVATION_DONE:
        Ended(a, GMSK_MSG_ACTIVATION_DONE, arg, false);
        break;
    case GMSK_MSG_ACTIVATION_INTERRUPTED:
        Ended(a, GMSK_MSG_ACTIVATION_INTERRUPTED, arg, true);
        break;
    case GMSK_MSG_INSTANT:
        Instant(a, arg);
        break;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
