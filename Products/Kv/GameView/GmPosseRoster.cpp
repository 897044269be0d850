// GmPosseRoster: see the header.
#include "Products/Kv/GameView/GmPosseRoster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Products/Kv/GameView/GmAgentDoll.h"
#include "Products/Kv/GameView/GmDoll.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"

namespace {

// Keeps a row of doll frames in step with the party and with one selection shared by all live
// rosters. Attaching makes a CRoster, kept in the frame's param word, and builds the member
// figures; party broadcasts then rebuild the row or add or remove one hero, and the placeholders
// are recounted after each change. A click or a select message goes through Select, which stores
// the agent in g_shared and broadcasts; the other rosters answer by calling Select with g_shared.
// Members and placeholders are told apart by child id alone: agent + 0x1000000 against 0 to 7.
constexpr uint32_t kAgentMax = 0xFFFFFFu;
constexpr uint32_t kRebuild = UI_MSG_PARTY_OWN;
constexpr uint32_t kHeroAdded = UI_MSG_PARTY_HERO_ADDED;
constexpr uint32_t kHeroRemoved = UI_MSG_PARTY_HERO_REMOVED;

// The first roster to attach sets g_shared to the player's agent, and the last to detach clears
// it.
uint32_t g_rosters = 0;
uint32_t g_shared = 0;

struct CRoster {
    HFrame frame = 0;
    uint32_t selected = 0;
    std::vector<uint32_t> members;   // agents in the order their figures were added
};

CRoster* RosterOf(const FrMsgRecord* record)
{
    return CtlInstanceOf<CRoster>(record);
}

bool ValidAgent(uint32_t agent) { return agent != 0 && agent <= kAgentMax; }

// The range check keeps agent + base at or below 0x1FFFFFF, so the id fits int32_t and cannot fall
// among the placeholder ids. An invalid agent gives 0, like one without a figure.
HFrame Figure(const CRoster* r, uint32_t agent)
{
    return ValidAgent(agent) ? FrGetChildById(r->frame, int32_t(agent + GM_POSSE_MEMBER_BASE)) : 0;
}

void SendFloor(HFrame figure, uint32_t colour, uint32_t jump)
{
    GmDollFloorColour c{};
    std::memcpy(c.bytes, &colour, 4);
    c.jump = jump;
    FrSendMsg(figure, GM_AGENT_DOLL_MSG_FLOOR, reinterpret_cast<uintptr_t>(&c), nullptr);
}

// Takes 0 as "no figure", so Select can pass the result of Figure for an agent that this roster
// does not show.
void Mark(HFrame figure, bool selected)
{
    if (figure == 0) return;
    SendFloor(figure, selected ? GM_POSSE_FLOOR_SELECTED : GM_POSSE_FLOOR_MEMBER, 0);
    FrSendMsg(figure, GM_AGENT_DOLL_MSG_SELECTED, selected ? 1 : 0, nullptr);
}

void StillFigure(HFrame figure)
{
    const GmDollFraming framing{0, 0, GM_DOLL_PRESET_NONE};
    FrSendMsg(figure, GM_AGENT_DOLL_MSG_FRAMING, reinterpret_cast<uintptr_t>(&framing), nullptr);
}

// Returns true only when a figure was made. The agent joins members after its frame exists, so a
// refused or failed agent never takes up a cell.
bool AddMember(CRoster* r, uint32_t agent)
{
    if (!ValidAgent(agent)) {
        LogMsg(LOG_LEVEL_ERROR, "GmPosseRoster: agent id %u is outside 1-0xFFFFFF; not shown", agent);
        return false;
    }
    if (Figure(r, agent) != 0) {
        LogMsg(LOG_LEVEL_ERROR, "GmPosseRoster: agent %u is shown already; not added again", agent);
        return false;
    }
    const HFrame figure =
        FrCreate(r->frame, GM_POSSE_MEMBER_STYLE, int32_t(agent + GM_POSSE_MEMBER_BASE), GmAgentDollProc, 0, nullptr);
    if (figure == 0) return false;
    r->members.push_back(agent);
    FrSendMsg(figure, GM_AGENT_DOLL_MSG_AGENT, agent, nullptr);
    StillFigure(figure);
    const GmDollView view{3, 1};
    FrSendMsg(figure, GM_AGENT_DOLL_MSG_VIEW, reinterpret_cast<uintptr_t>(&view), nullptr);
    SendFloor(figure, GM_POSSE_FLOOR_MEMBER, 1);
    // Comes after the plain member floor, which would otherwise overwrite the selected colour.
    // Thus a rebuilt row shows its selection again without a call to Select.
    if (agent == r->selected) Mark(figure, true);
    return true;
}

void RefreshPlaceholders(CRoster* r)
{
    const uint32_t n = uint32_t(r->members.size());
    // Clamped at 0 because the subtraction is unsigned: with 9 members, 8 - 9 would wrap. With 3
    // members wanted is 5, so ids 0 to 4 are kept or made and 5 to 7 are destroyed.
    uint32_t wanted = n >= GM_POSSE_CELLS ? 0 : GM_POSSE_CELLS - n;
    for (uint32_t id = 0; id < GM_POSSE_CELLS; ++id) {
        HFrame figure = FrGetChildById(r->frame, int32_t(id));
        if (wanted == 0) {
            if (figure != 0) FrDestroy(figure);
            continue;
        }
        --wanted;
        if (figure != 0) continue;
        figure = FrCreate(r->frame, GM_POSSE_PLACEHOLDER_STYLE, int32_t(id), GmAgentDollProc, 0, nullptr);
        if (figure == 0) continue;
        StillFigure(figure);
        SendFloor(figure, GM_POSSE_FLOOR_EMPTY, 1);
    }
    FrInvalidateSize(r->frame);
}

void Select(CRoster* r, uint32_t agent);

// Starts from nothing: the old figures go first, found through members, so the list is cleared
// after that loop. The player is added before the heroes and so stands first in the row.
void Build(CRoster* r)
{
    for (const uint32_t agent : r->members)
        if (const HFrame f = Figure(r, agent); f != 0) FrDestroy(f);
    r->members.clear();
    const uint32_t own = MsCliGetOwnPlayerNumber();
    const uint32_t player = CharCliGetPlayerAgent(own);
    AddMember(r, player);
    const uint32_t heroes = PyCliGetPartyHeroCount(0);
    for (uint32_t k = 0; k < heroes; ++k) {
        const PyCliHero* const hero = PyCliGetPartyHero(0, k);
        if (hero == nullptr) {
            LogMsg(LOG_LEVEL_ERROR, "GmPosseRoster: the party's hero entry %u of %u is missing; skipped", k, heroes);
            continue;
        }
        // The party's hero list can hold other players' heroes; those are passed over.
        if (hero->owner == own) AddMember(r, hero->agent);
    }
    // The selected hero may have left the party, so the selection falls back to the player, unless
    // the player has no agent yet.
    if (Figure(r, r->selected) == 0 && player != 0) Select(r, player);
    RefreshPlaceholders(r);
}

// The early return ends the round of broadcasts. If one roster moves from 12 to 15, it sets
// g_shared to 15 and broadcasts; another roster then moves to 15 too, but finds g_shared equal and
// sends nothing more.
void Select(CRoster* r, uint32_t agent)
{
    if (agent == r->selected) return;
    const uint32_t previous = r->selected;
    r->selected = agent;
    if (previous != 0) {
        FrNotifyParent(r->frame, GM_POSSE_NOTIFY_SELECTED, agent, 0);
        Mark(Figure(r, previous), false);
        Mark(Figure(r, agent), true);
    }
    if (g_shared != agent) {
        g_shared = agent;
        FrUiBroadcast<GM_POSSE_MSG_SHARED>();
    }
}

void RemoveMember(CRoster* r, uint32_t agent)
{
    const HFrame figure = Figure(r, agent);
    if (figure == 0) {
        LogMsg(LOG_LEVEL_ERROR, "GmPosseRoster: agent %u has no figure to remove", agent);
        return;
    }
    // Done while the figure still exists, so that Select can take the mark off it and the
    // selection does not stay on a removed hero.
    if (agent == r->selected) Select(r, CharCliGetPlayerAgent(MsCliGetOwnPlayerNumber()));
    r->members.erase(std::remove(r->members.begin(), r->members.end(), agent), r->members.end());
    FrDestroy(figure);
    RefreshPlaceholders(r);
}

// The figures in layout order: the members as added, then the placeholders.
std::vector<HFrame> Figures(const CRoster* r)
{
    std::vector<HFrame> out;
    for (const uint32_t agent : r->members)
        if (const HFrame f = Figure(r, agent); f != 0) out.push_back(f);
    for (uint32_t id = 0; id < GM_POSSE_CELLS; ++id)
        if (const HFrame f = FrGetChildById(r->frame, int32_t(id)); f != 0) out.push_back(f);
    return out;
}

// An offer of 400 for 8 figures gives 50, cut to 45; an offer of 240 gives 30. A negative offer
// counts as 0, and no figures give 0 instead of a division by zero.
float CellWidth(float offered, size_t n)
{
    if (n == 0) return 0.0f;
    return std::fmin(std::fmax(offered, 0.0f) / float(n), GM_POSSE_CELL_MAX);
}

void Layout(const CRoster* r, float width, float height)
{
    const std::vector<HFrame> figures = Figures(r);
    const float cell = CellWidth(width, figures.size());
    const float size[2] = {cell, cell * 1.5f};
    float x = 0.0f;
    for (const HFrame f : figures) {
        // Heights count upwards from the bottom edge, so this puts the row against the top: at
        // height 100 and cell 45 the figure is 67.5 high and starts at 32.5.
        const float pos[2] = {x, height - size[1]};
        FrSetPos(f, pos, size);
        x += cell;
    }
}

void OnChild(CRoster* r, const FrNotifyRecord* n)
{
    // Placeholders have ids below the base, so clicking or hovering over them does nothing.
    if (n == nullptr || n->childId < int32_t(GM_POSSE_MEMBER_BASE)) return;
    const uint32_t agent = uint32_t(n->childId) - GM_POSSE_MEMBER_BASE;
    if (n->code == GM_AGENT_DOLL_NOTIFY_BUTTON) {
        const auto* const m = reinterpret_cast<const FrMouseRecord*>(n->arg);
        if (m != nullptr && m->button == 0) Select(r, agent);
    } else if (n->code == GM_AGENT_DOLL_NOTIFY_HOVER) {
        FrSendMsg(n->frame, GM_AGENT_DOLL_MSG_HIGHLIGHT, n->arg, nullptr);
    }
}

} // namespace

uint32_t GmPosseSharedSelection() { return g_shared; }
uint32_t GmPosseRosterCount() { return g_rosters; }

uint32_t GmPosseRosterProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH: {
        ED_ASSERT(RosterOf(record) == nullptr);
        auto* const r = new CRoster;
        *record->param = reinterpret_cast<uintptr_t>(r);
        r->frame = record->frame;
        if (g_rosters++ == 0) {
            g_shared = CharCliGetPlayerAgentId();
            if (g_shared == 0) LogMsg(LOG_LEVEL_ERROR, "GmPosseRoster: the player has no character agent yet");
        }
        // Set before Build, so that AddMember marks the shared selection in a roster opened later.
        r->selected = g_shared;
        Build(r);
        for (const uint32_t id : {kRebuild, kHeroAdded, kHeroRemoved, uint32_t(GM_POSSE_MSG_SHARED)})
            FrRegisterMsg(record->frame, id);
        return FrCallBaseProc(record, arg, out);
    }
    case FR_MSG_DETACH:
        // The param word is cleared before the object is deleted, so a later message finds no
        // roster and goes to the base procedure.
        if (CRoster* const r = RosterOf(record); r != nullptr) {
            *record->param = 0;
            ED_ASSERT(g_rosters != 0);
            if (--g_rosters == 0) g_shared = 0;
            delete r;
        }
        return FrCallBaseProc(record, arg, out);
    default:
        break;
    }
    CRoster* const r = RosterOf(record);
    if (r == nullptr) return FrCallBaseProc(record, arg, out);
    switch (record->message) {
    case FR_MSG_CHILD_NOTIFY:
        OnChild(r, reinterpret_cast<const FrNotifyRecord*>(arg));
        return 0;
    case FR_MSG_CLIENT_SIZE:
        if (const auto* const m = reinterpret_cast<const FrClientSizeMsg*>(arg); m != nullptr)
            Layout(r, m->width, m->height);
        break;
    case FR_MSG_MEASURE:
        if (const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
            const size_t n = Figures(r).size();
            const float cell = CellWidth(m->width, n);
            m->size[0] = float(n) * cell;
            m->size[1] = 1.5f * cell;
            return 0;
        }
        break;
    case GM_POSSE_MSG_AGENT:
        if (out != nullptr) *static_cast<uint32_t*>(out) = r->selected;
        return 0;
    case GM_POSSE_MSG_SELECT:
        Select(r, uint32_t(arg));
        return 0;
    case kRebuild:
        Build(r);
        return 0;
    // The placeholders are recounted only if AddMember made a figure; a hero of another party or
    // owner leaves the row alone.
    case kHeroAdded:
        if (const auto* const m = reinterpret_cast<const PyCliUiEntry*>(arg); m != nullptr && m->party == 0) {
            const auto* const hero = static_cast<const PyCliHero*>(m->entry);
            if (hero != nullptr && hero->owner == MsCliGetOwnPlayerNumber() && AddMember(r, hero->agent))
                RefreshPlaceholders(r);
        }
        return 0;
    case kHeroRemoved:
        if (const auto* const m = reinterpret_cast<const PyCliUiWords*>(arg);
            m != nullptr && m->w[0] == 0 && m->w[2] == MsCliGetOwnPlayerNumber()) {
            if (!ValidAgent(m->w[1])) {
                LogMsg(LOG_LEVEL_ERROR, "GmPosseRoster: agent id %u is outside 1-0xFFFFFF; nothing removed", m->w[1]);
                return 0;
            }
            RemoveMember(r, m->w[1]);
        }
        return 0;
    // The agent is read from g_shared, not from the message. The roster that sent the broadcast
    // already has it selected and stops at once.
    case GM_POSSE_MSG_SHARED:
        Select(r, g_shared);
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
