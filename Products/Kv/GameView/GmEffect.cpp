// GmEffect: the effect monitor and its icons (see the header).
//
// The character client keeps the effects as buffs: an effect on the agent
// is a buff target {skill, level key, effect id, caster, duration ms, start
// ms}, a maintained effect a buff source {skill, value, upkeep id, target}.
// Their records come from the server, so a skill id beyond 0xFFFFFF, a
// record without agent, skill or upkeep id, and a second upkeep record for
// an upkeep that already has an icon are logged and ignored before an icon
// could be made of them.
//
// An icon notifies the monitor with code 6 (activate: sort it) and code 7
// (destroy it); code 7 is the last thing an icon does in a message, as the
// monitor destroys it at once.
#include "Products/Kv/GameView/GmEffect.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmAgentStatusDot.h"
#include "Products/Kv/GameView/GmChat.h"
#include "Products/Kv/GameView/GmEffectFloater.h"
#include "Products/Kv/GameView/GmScreen.h"
#include "Products/Kv/GameView/GmWinControls.h"
#include "Products/Kv/GameView/GmTipNeighbour.h"
#include "Products/Kv/GameView/GmTipSkill.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/UiCtl/UiCtlProgressStat.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiIcon.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Controls/GmCtlSkImage.h"


namespace {

// While this preference flag is set, the tip functions clear an icon's tooltip instead of setting
// one. The icons that register for PREF_MSG_FLAG compare the changed index with this number and
// redo their tooltip at once.
constexpr uint32_t kTipPref = 51;
constexpr uint32_t kCounterArt = 193167;
constexpr uint32_t kMoraleBonusArt = 32745;
constexpr uint32_t kMoralePenaltyArt = 32746;
constexpr uint32_t kMaxSkillId = 0xFFFFFF;
constexpr uint32_t kMapProgressArt = 293028;

// Icon messages.
enum : uint32_t {
    // Sent by Activate when an icon gets its sort group or changes place; the icon answers by
    // playing its arrival animation.
    kIconArrive = 64,
    // The argument is the monitor's growth flags as a number; the icon uses them only to place its
    // tooltip.
    kIconGrowth = 65,
    // The argument points to a ChCliBuffTarget that is borrowed for the length of the call. The
    // icon copies the words it needs into its own entry.
    kIconAddRecord = 66,
    kIconTiming = 67,   // out: GmEffectTiming (skill effects)
};
// Codes an icon passes to FrNotifyParent; OnChildNotify of the monitor acts on them.
enum : uint32_t { kNotifyActivate = 6, kNotifyDestroy = 7 };
// Children of the counter, morale and map-progress icons: the arrival
// floater, the image control, the text (the map progress's bar is 2, its
// text 3).
enum : int32_t { kSpecialFloater = 0, kSpecialImage = 1 };

// Tells icons from other children by id alone: 0, negative ids and ids from GMEFFECT_CHILD_END on
// do not count. The sign is tested before the cast, since a negative id would turn into a huge
// unsigned number.
bool IsIcon(HFrame child)
{
    const int32_t id = FrGetChildId(child);
    return id > 0 && uint32_t(id) < GMEFFECT_CHILD_END;
}

// Steps through the monitor's children in their creation-list order, skipping those that are no
// icons. A from of 0 starts at the first child, and 0 comes back at the end, so the loops here
// feed each result in again. Activate changes this order with FrReorderChild, so the walk gives
// the sorted sequence.
HFrame NextIcon(HFrame monitor, HFrame from)
{
    HFrame child = from == 0 ? FrGetRelated(monitor, FR_REL_FIRST_CREATED) : FrGetRelated(monitor, FR_REL_NEXT_CREATED, from);
    while (child != 0 && !IsIcon(child)) child = FrGetRelated(monitor, FR_REL_NEXT_CREATED, child);
    return child;
}

// Makes the child control that draws a skill's picture. Its mouse flags are cleared because the
// effect frame around it handles the click and carries the tooltip.
HFrame SkillIcon(HFrame parent, uint32_t style, int32_t id, uint32_t skill)
{
    const HFrame icon = FrCreate(parent, style, id, GmSkImageProc(), 0, nullptr);
    FrSetMouseFlags(icon, 0, 0xFFFFFFFFu);
    FrSendMsg(icon, GMCTL_SK_MSG_SET_SKILL, skill, nullptr);
    return icon;
}

// The click of an icon: button 0 over the icon.
const FrMouseRecord* Click(uintptr_t arg)
{
    const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
    return mouse != nullptr && mouse->button == 0 && mouse->over != 0 ? mouse : nullptr;
}

// The monitor -----------------------------------------------------------------------------

struct CEffect {
    // The monitor's instance data. maxSize caps the side of the square icons. order only counts up
    // and gives a new or moved icon a higher order than those before it. growth holds the flags
    // from UpdateGrowth: 1 for the right half of the screen, 2 for the upper half, 4 for a monitor
    // taller than wide.
    HFrame frame = 0;
    uint32_t agent = 0;
    float maxSize = 52;
    int32_t order = 0;
    int32_t growth = 0;
};

CEffect* MonitorOf(const FrMsgRecord* record)
{
    return CtlInstanceOf<CEffect>(record);
}

// Maps a skill's type to its sort group, lower groups standing earlier in the monitor. Groups 0 to
// 3 belong to the special icons and upkeeps (see GroupOf), so skills start at 4. Types from 1 to
// 29 without a case of their own share group 13; type 0 or one above 29 gives GMEFFECT_UNSORTED.
uint32_t GroupOfType(uint32_t type)
{
    switch (type) {
    case 8: return 4;
    case 4: return 5;
    case 22: return 6;
    case 5: return 7;
    case 10: return 8;
    case 3: return 9;
    case 19: return 10;
    case 12: return 11;
    case 6: return 12;
    default: return type >= 1 && type <= 29 ? 13 : GMEFFECT_UNSORTED;
    }
}

// Derives the sort group from the child id, since the id already tells the kind of icon: map
// progress 0, morale 1, counter 2, upkeeps 3, skills by type. The fixed ids and the upkeep range
// must be tested first, because whatever is left is read as a skill number plus
// GMEFFECT_CHILD_SKILL. A skill beyond the table counts as type 0, which is logged and stays
// unsorted.
uint32_t GroupOf(uint32_t id)
{
    if (id == GMEFFECT_CHILD_MAP_PROGRESS) return 0;
    if (id == GMEFFECT_CHILD_COUNTER) return 2;
    if (id == GMEFFECT_CHILD_MORALE) return 1;
    if (id >= GMEFFECT_CHILD_UPKEEP) return 3;
    const uint32_t skill = id - GMEFFECT_CHILD_SKILL;
    const uint32_t type = skill < CONST_SKILL_COUNT ? ConstGetSkill(skill)->type : 0;
    const uint32_t group = GroupOfType(type);
    if (group == GMEFFECT_UNSORTED)
        LogMsg(LOG_LEVEL_ERROR,
               "GmEffect::ActivateEffect() ERROR: Skill type %u could not be assigned to a sort group. (Skill: %u) \n "
               "PLEASE REPORT THIS ERROR IN THE FORUMS!",
               type, skill);
    return group;
}

// Needed after a change of icon count, icon size, order or growth flags: the first call drops the
// measured size, the second asks for a new layout pass that places the icons again.
void Remeasure(CEffect* m)
{
    FrInvalidateSize(m->frame);
    FrRequestLayout(m->frame);
}

// Puts an icon behind the last one of its own group and plays its arrival if that changed
// something. The group is kept as the icon's user value and worked out only while that is still
// GMEFFECT_UNSORTED. An icon that is already in place, with its group known, is left alone, so
// repeated notifications do not restart the animation.
void Activate(CEffect* m, HFrame icon)
{
    bool assigned = false;
    if (FrGetUserValue(icon) == GMEFFECT_UNSORTED) {
        const uint32_t group = GroupOf(uint32_t(FrGetChildId(icon)));
        if (group != GMEFFECT_UNSORTED) {
            FrSetUserValue(icon, group);
            assigned = true;
        }
    }
    const uint32_t group = FrGetUserValue(icon);
    // Looks for the first other icon of a higher group; that is the one this icon must stand in
    // front of. With groups 3, 5, 5, 9 and a new icon of group 5, it is the 9, so the new icon
    // lands behind the older fives.
    HFrame greater = 0;
    for (HFrame c = NextIcon(m->frame, 0); c != 0; c = NextIcon(m->frame, c))
        if (c != icon && FrGetUserValue(c) > group) {
            greater = c;
            break;
        }
    bool moved = false;
    // Both sides are 0 when no higher group exists and the icon is already last, so that case
    // needs no move either.
    if (greater != NextIcon(m->frame, icon)) {
        FrReorderChild(icon, FR_REORDER_BEFORE, greater);
        Remeasure(m);
        moved = true;
    }
    if (assigned || moved) {
        FrSendMsg(icon, kIconArrive, 0, nullptr);
        FrSetOrder(icon, m->order++);
    }
}

// Common path for all icons. The id must be free, which the callers check beforehand. data needs
// to live only until FrCreate returns, as the icon procs copy what they need while attaching;
// callers therefore pass locals. Returns 0 if no icon is left after creation.
HFrame CreateIcon(CEffect* m, uint32_t id, FrProc proc, const void* data)
{
    ED_ASSERT_MSG(FrGetChildById(m->frame, int32_t(id)) == 0, "GmEffect: child id in use");
    const uint32_t style = FrTestStyle(m->frame, GMEFFECT_STYLE_ICONS_700) != 0 ? 0x700 : 0x300;
    const HFrame icon = FrCreate(m->frame, style, int32_t(id), proc, reinterpret_cast<uintptr_t>(data), nullptr);
    // A counter or morale icon refreshes itself on FR_MSG_CREATED and notifies code 7 if its value
    // is neutral, upon which the monitor destroys it. The handle is therefore tested before it is
    // used further.
    if (FrIsValid(icon) == 0) return 0;
    FrSetOrder(icon, m->order++);
    // UpdateGrowth tells icons about the flags only when these change, so a new icon has to be
    // given the current ones here.
    FrSendMsg(icon, kIconGrowth, uintptr_t(m->growth), nullptr);
    // Marking the icon as unsorted makes the Activate below assign a group, and that assignment is
    // what starts the first arrival animation.
    FrSetUserValue(icon, GMEFFECT_UNSORTED);
    FrReorderChild(icon, FR_REORDER_BEFORE, 0);
    Activate(m, icon);
    return icon;
}

// Makes the counter icon if the agent has a value other than 0 and no such icon exists. It is run
// for a new agent and on each UI_MSG_KEY_VALUE for that agent; an existing icon follows the same
// broadcast itself, so nothing is updated here.
void AddCounter(CEffect* m)
{
    if (m->agent == 0 || FrGetChildById(m->frame, GMEFFECT_CHILD_COUNTER) != 0) return;
    if (CharCliFindPairValue(m->agent) != 0) CreateIcon(m, GMEFFECT_CHILD_COUNTER, GmEffectCounterProc, &m->agent);
}

// Same pattern as AddCounter for the morale icon, with 0 and 100 as the values that show nothing.
void AddMorale(CEffect* m)
{
    if (m->agent == 0 || FrGetChildById(m->frame, GMEFFECT_CHILD_MORALE) != 0) return;
    if (GmEffectMoraleShown(CharCliGetMorale(m->agent))) CreateIcon(m, GMEFFECT_CHILD_MORALE, GmEffectMoraleProc, &m->agent);
}

// Creation argument of a skill icon, read by GmEffectSkillProc in FR_MSG_ATTACH.
struct SkillCreate {
    uint32_t agent, skill;
};

// Handles one effect record of the agent. The skill number becomes part of the child id, hence the
// check before anything else. The map-progress skill has an icon of its own kind under a fixed id,
// which takes no record because it reads its numbers from the character client.
void AddSkillEffect(CEffect* m, const ChCliBuffTarget* entry)
{
    if (entry == nullptr || entry->skill == 0 || entry->skill > kMaxSkillId) {
        LogMsg(LOG_LEVEL_ERROR, "GmEffect: an effect record without a valid skill (%u) is ignored", entry != nullptr ? entry->skill : 0);
        return;
    }
    const uint32_t skill = entry->skill;
    if (skill == GMEFFECT_SKILL_MAP_PROGRESS) {
        if (FrGetChildById(m->frame, GMEFFECT_CHILD_MAP_PROGRESS) == 0)
            CreateIcon(m, GMEFFECT_CHILD_MAP_PROGRESS, GmEffectMapProgressProc, &m->agent);
    } else {
        HFrame icon = FrGetChildById(m->frame, int32_t(skill + GMEFFECT_CHILD_SKILL));
        if (icon == 0) {
            // The data lives on the stack, which is enough because the icon copies agent and skill
            // while it attaches. The record follows in a message of its own after CreateIcon has
            // set up and sorted the icon.
            const SkillCreate data{m->agent, skill};
            icon = CreateIcon(m, skill + GMEFFECT_CHILD_SKILL, GmEffectSkillProc, &data);
            if (icon != 0) FrSendMsg(icon, kIconAddRecord, reinterpret_cast<uintptr_t>(entry), nullptr);
        }
    }
    // Runs for any valid record, whether or not an icon was made. The table bound is tested first
    // so that ConstGetSkill is not asked for a number outside the table; only a known skill of
    // type 8 is not noted.
    if (skill >= CONST_SKILL_COUNT || ConstGetSkill(skill)->type != 8) GmHelpGuideNoteSkill(skill);
}

// Handles one maintained effect. Upkeep ids from 1 to GMEFFECT_CHILD_UPKEEP - 1 are accepted and
// shifted up by GMEFFECT_CHILD_UPKEEP, which gives each upkeep its own child id in the range
// GroupOf recognises as upkeeps.
void AddUpkeep(CEffect* m, const ChCliBuffSource* entry)
{
    if (entry == nullptr || entry->buff == 0 || entry->buff >= GMEFFECT_CHILD_UPKEEP) {
        LogMsg(LOG_LEVEL_ERROR, "GmEffect: an upkeep record without a valid upkeep id is ignored");
        return;
    }
    const uint32_t id = entry->buff + GMEFFECT_CHILD_UPKEEP;
    if (FrGetChildById(m->frame, int32_t(id)) != 0) {
        LogMsg(LOG_LEVEL_ERROR, "GmEffect: upkeep %u has an icon already; the second record is ignored", entry->buff);
        return;
    }
    // The member order and types must match the Data struct in GmEffectUpkeepProc, which reads
    // this object through a cast pointer.
    const struct {
        uint32_t agent;
        const ChCliBuffSource* entry;
    } data{m->agent, entry};
    CreateIcon(m, id, GmEffectUpkeepProc, &data);
}

// Switches the monitor to another agent: the old icons go, then the new agent's state is read
// once, and later changes arrive as broadcasts. Agent 0 leaves the monitor empty. Asking for the
// current agent does nothing, so the icons keep their timers.
void SetAgent(CEffect* m, uint32_t agent)
{
    if (agent == m->agent) return;
    FrDestroyChildren(m->frame);
    m->agent = agent;
    if (agent == 0) return;
    uint32_t cursor = 0;
    // A monitor shows either upkeeps or effects, never both; GmEffectProc tests the same style
    // before it takes a broadcast.
    if (FrTestStyle(m->frame, GMEFFECT_STYLE_UPKEEP) != 0) {
        while (const ChCliBuffSource* entry = CharCliNextBuffSource(agent, &cursor)) AddUpkeep(m, entry);
        return;
    }
    AddCounter(m);
    AddMorale(m);
    while (const ChCliBuffTarget* entry = CharCliNextBuffTarget(agent, &cursor)) AddSkillEffect(m, entry);
}

// The icon size and its lines.
float IconSize(const CEffect* m, float w, float h) { return std::max(1.0f, std::min(std::min(w, h), m->maxSize)); }

// Places the icons in a grid that starts in the corner given by the growth flags: from the right
// edge with flag 1, from the top with flag 2, else from the left and the bottom. Lines run along
// the longer side. With w 200, h 104, side 52 and flags 0, three icons fit a line: they stand at y
// 52, and the fourth starts a new line at x 0, y 0.
void Layout(const CEffect* m, float w, float h)
{
    const float s = IconSize(m, w, h);
    const bool vertical = h > w;
    const float x0 = (m->growth & 1) != 0 ? w - s : 0;
    const float dx = (m->growth & 1) != 0 ? -s : s;
    const float y0 = (m->growth & 2) != 0 ? 0 : h - s;
    const float dy = (m->growth & 2) != 0 ? s : -s;
    const uint32_t perLine = uint32_t(std::floor((vertical ? h : w) / s));
    const uint32_t lines = uint32_t(std::floor((vertical ? w : h) / s));
    float x = x0;
    float y = y0;
    uint32_t onLine = 0;
    for (HFrame icon = NextIcon(m->frame, 0); icon != 0; icon = NextIcon(m->frame, icon)) {
        const float pos[2] = {x, y};
        const float size[2] = {s, s};
        FrSetPos(icon, pos, size);
        ++onLine;
        // A line is broken only if the monitor has room for a second one. Otherwise the icons go
        // on in one line, even past the edge: at w 200 and h 60 the fourth icon starts at x 156
        // and ends at 208.
        if (lines >= 2 && onLine >= perLine && perLine > 0) {
            onLine = 0;
            if (vertical) {
                y = y0;
                x += dx;
            } else {
                x = x0;
                y += dy;
            }
        } else if (vertical) {
            y += dy;
        } else {
            x += dx;
        }
    }
}

// Answers how large the monitor wants to be within the space offered. A monitor with
// GMEFFECT_STYLE_FILL takes all of it; otherwise the size fits the icons, filling the short side
// first. With 200 x 104 offered, side 52 and five icons, two fit across, which needs three
// columns: 156 x 104.
void Measure(const CEffect* m, const FrMeasureMsg* measure)
{
    float* const size = measure->size;
    if (FrTestStyle(m->frame, GMEFFECT_STYLE_FILL) != 0) {
        size[0] = measure->width;
        size[1] = measure->height;
        return;
    }
    const float w = measure->width;
    const float h = measure->height;
    const float s = IconSize(m, w, h);
    uint32_t n = 0;
    for (HFrame icon = NextIcon(m->frame, 0); icon != 0; icon = NextIcon(m->frame, icon)) ++n;
    const bool horizontal = h <= w;
    // At least one icon fits across, so the count along never divides by zero.
    const uint32_t across = std::max(1u, uint32_t(std::floor((horizontal ? h : w) / s)));
    const uint32_t alongFit = uint32_t(std::floor((horizontal ? w : h) / s));
    // Across, no more is claimed than there are icons, so a single icon does not reserve two rows.
    // Along, (n + across - 1) / across is the rounded-up number of columns; with room for only
    // one, the size stays one icon.
    const float sizeAcross = n == 0 ? 0 : float(std::min(across, n)) * s;
    const float sizeAlong = alongFit > 1 ? float((n + across - 1) / across) * s : s;
    size[0] = horizontal ? sizeAlong : sizeAcross;
    size[1] = horizontal ? sizeAcross : sizeAlong;
}

// Works out from the monitor's place on the screen where its icons start and run, so that they
// grow away from the nearer screen edges. Called each time the monitor is placed; icons are told
// and the layout redone only when a flag differs from the stored ones.
void UpdateGrowth(CEffect* m)
{
    float size[2];
    FrGetGeometry(m->frame, nullptr, size, nullptr, nullptr);
    float screen[2], rootSize[2];
    GmScreenCentre(m->frame, screen, rootSize);
    int32_t growth = 0;
    if (screen[0] >= rootSize[0] * 0.5f) growth |= 1;
    if (screen[1] < rootSize[1] * 0.5f) growth |= 2;
    if (size[1] > size[0]) growth |= 4;
    if (growth == m->growth) return;
    m->growth = growth;
    for (HFrame icon = NextIcon(m->frame, 0); icon != 0; icon = NextIcon(m->frame, icon))
        FrSendMsg(icon, kIconGrowth, uintptr_t(growth), nullptr);
    Remeasure(m);
}

// Acts on notifications of the monitor's own icons and drops those of other frames. With code 7
// the icon is destroyed inside its own FrNotifyParent call, so the icon's code must not touch its
// instance data once that call returns.
void OnChildNotify(CEffect* m, const FrNotifyRecord* n)
{
    if (n == nullptr || !IsIcon(n->frame) || FrGetParent(n->frame) != m->frame) return;
    if (n->code == kNotifyActivate) Activate(m, n->frame);
    if (n->code == kNotifyDestroy) {
        FrDestroy(n->frame);
        Remeasure(m);
    }
}

// Tooltip placement of an icon from the growth flags.
void TipPlacement(HFrame icon, int32_t f)
{
    uint32_t first, second, a, b;
    // With flag 4 the second placement keeps the vertical bit and swaps the side; without it the
    // side stays and the vertical bit is swapped. Flags 1 give 3 and 10 (2|1, 2|8), flags 5 give 3
    // and 5 (2|1, 4|1).
    if ((f & 4) != 0) {
        first = (f & 1) != 0 ? 2 : 4;
        second = (f & 1) != 0 ? 4 : 2;
        a = 8;
        b = 1;
    } else {
        first = second = (f & 1) != 0 ? 2 : 4;
        a = 1;
        b = 8;
    }
    first |= (f & 2) != 0 ? 8 : 1;
    second |= (f & 2) != 0 ? a : b;
    const float offset[2] = {0, 0};
    FrSetTipParams(icon, first, second, offset);
}

// The arrival animation: the icon control hides while a floater plays its
// image fading in and swelling past its size; the floater's end (code 6)
// shows the control again and the floater goes.
constexpr GmFloaterScalarKey kArriveOpacity[2] = {{0, 0, 0.0f}, {0.2f, GMFLOATER_EASE_OUT, 1.0f}};
constexpr GmFloaterPointKey kArrivePosition[1] = {{0, 0, 0.5f, 0.5f}};
// Two scale curves with the same times: icons with style bit 0x400, which CreateIcon sets through
// 0x700, swell to 1.6 times their size, the others to 4 times. Both end at 1, so the picture
// matches the control that is shown next.
constexpr GmFloaterScalarKey kArriveScaleFill[3] = {
    {0, 0, 0.25f}, {0.2f, GMFLOATER_EASE_OUT, 1.6f}, {0.3f, GMFLOATER_EASE_IN, 1.0f}};
constexpr GmFloaterScalarKey kArriveScale[3] = {
    {0, 0, 0.25f}, {0.2f, GMFLOATER_EASE_OUT, 4.0f}, {0.3f, GMFLOATER_EASE_IN, 1.0f}};

// Plays the arrival over the control: the floater (child floaterId, sibling
// order) draws model (taken over; its picture spans 0..w x 0..h); without a
// model or floater the control simply shows.
void PlayArrival(HFrame effect, HFrame control, int32_t floaterId, int32_t order, HGrModel model, float w, float h)
{
    if (model == nullptr) {
        FrShow(control, 1);
        return;
    }
    // An arrival may start while the last one still plays. The old floater has to go first, as the
    // new one takes the same child id.
    if (const HFrame old = FrGetChildById(effect, floaterId); old != 0) FrDestroy(old);
    const bool fill = FrTestStyle(effect, 0x400) != 0;
    const GmEffectFloaterArg arg{model,           {0, 0, w, h}, {1, 1}, kArriveOpacity, 2,
                                 kArrivePosition, 1, fill ? kArriveScaleFill : kArriveScale, 3};
    const HFrame floater = FrCreate(effect, GMFLOATER_STYLE, floaterId, GmEffectFloaterProc, reinterpret_cast<uintptr_t>(&arg), nullptr);
    // Closed straight after the creation and before the result is looked at, so the model handle
    // is released whether or not a floater was made.
    HandleClose(model);
    // Without a floater no end notification would ever show the control again, so it is shown
    // here. It is hidden only once the floater is known to exist.
    if (FrIsValid(floater) == 0) {
        FrShow(control, 1);
        return;
    }
    FrSetMouseFlags(floater, 0, 0xFFFFFFFFu);
    FrSetOrder(floater, order);
    FrShow(control, 0);
}

// The arrival of a skill or maintained effect: the skill icon control gives
// its own model (message 65).
void StartArrival(HFrame effect, HFrame control, int32_t floaterId)
{
    if (control == 0) return;
    GmCtlSkModelAnswer answer{};
    FrSendMsg(control, GMCTL_SK_MSG_GET_MODEL, 0, &answer);
    PlayArrival(effect, control, floaterId, 1, answer.model, answer.width, answer.height);
}

// The arrival of a counter, morale or map-progress effect: its picture is
// the image control's (child 1) cell of a shared image list, drawn as a quad
// over the unit square. The floater takes child 0, the one id these icons
// leave free.
void StartCellArrival(HFrame effect, int32_t order)
{
    const HFrame image = FrGetChildById(effect, kSpecialImage);
    if (image == 0) return;
    // The list handle in the answer is owned by this function, which closes it further down even
    // if the cell has no picture.
    const CtlImageListCell cell = CtlImageListGet(image);
    HGrModel model = nullptr;
    // A missing list, a negative cell or a cell without material leaves the model null, and
    // PlayArrival then just shows the control without an animation.
    if (cell.list != 0 && cell.cell >= 0) {
        float uvSize[2] = {0, 0};
        float uvOrigin[2] = {0, 0};
        if (const HGrMaterial material = FrImageListGetCell(cell.list, uint32_t(cell.cell), uvSize, uvOrigin);
            material != nullptr) {
            const float rect[4] = {0, 0, 1, 1};
            // The cell gives its texture place as origin and size, while the quad takes two
            // corners, so the far corner is the sum of both.
            const float uvEnd[2] = {uvOrigin[0] + uvSize[0], uvOrigin[1] + uvSize[1]};
            model = FrModelQuad(rect, uvOrigin, uvEnd, material);
            HandleClose(material);
        }
    }
    if (cell.list != 0) HandleClose(cell.list);
    PlayArrival(effect, image, kSpecialFloater, order, model, 1, 1);
}

// The floater's end: the control shows again and the floater goes.
void EndArrival(HFrame effect, const FrNotifyRecord* n, int32_t floaterId, int32_t controlId)
{
    // The icon procs pass on all their child notifications, so the child id and the code must both
    // fit before anything is shown or destroyed.
    if (n == nullptr || n->childId != floaterId || n->code != GMFLOATER_NOTIFY_DONE) return;
    FrShow(FrGetChildById(effect, controlId), 1);
    FrDestroy(n->frame);
}

// Skill effects --------------------------------------------------------------------------

struct SkillEntry {
    uint32_t effect, caster;
    int32_t levelKey;
};

// Instance data of a skill icon. AddInstance inserts entries by ascending levelKey. The times are
// in seconds and counted from the last SetTimer: end is when the effect runs out, nextBlink the
// next change of opacity, and total the longest time seen so far, used for the timer strip.
struct CSkillEffect {
    HFrame frame = 0;
    uint32_t agent = 0;
    uint32_t skill = 0;
    std::vector<SkillEntry> entries;
    int32_t level = 0;
    float total = 0, elapsed = 0, end = 0, nextBlink = 0;
};

// Sets the tooltip with the skill and the current level, or clears it while the preference flag is
// set. The parameter is a local passed with its size. It must run again after a level change,
// which LevelRefresh sees to.
void SkillTip(CSkillEffect* e)
{
    if (PrefGetFlag(kTipPref) != 0) {
        FrClearTip(e->frame);
        return;
    }
    const GmTipSkillParam param{e->skill, 0, GMTIP_SKILL_GIVEN_RANK, 0, uint32_t(e->level)};
    FrSetTip(e->frame, 0, GmTipSkillProc, &param, sizeof param);
}

// Takes the level shown from the last entry and renews the tooltip. Keys from 100 on stand for the
// level plus 100: key 112 gives level 12, key 12 gives the same. Without entries the level is 0.
void LevelRefresh(CSkillEffect* e)
{
    int32_t level = 0;
    if (!e->entries.empty()) level = e->entries.back().levelKey;
    e->level = level >= 100 ? level - 100 : level;
    SkillTip(e);
}

// Starts the countdown anew with d seconds, unless the one running lasts at least as long; a
// shorter effect of the same skill therefore never cuts the display. total keeps the largest d, so
// the strip shows a shorter renewal as a part of the whole.
void SetTimer(CSkillEffect* e, float d)
{
    if (e->end - e->elapsed >= d) return;
    e->total = std::max(e->total, d);
    e->elapsed = 0;
    e->end = d;
    FrSetAlpha(e->frame, 1.0f);
    // Blinking starts a fifth of the time before the end, but at least 2 and at most 4 seconds
    // before it: at 8 for d = 10, at 26 for d = 30. For d below 2 the difference is negative and
    // is raised to 0, so the icon blinks from the start.
    e->nextBlink = std::max(0.0f, d - std::clamp(0.2f * d, 2.0f, 4.0f));
    const float times[2] = {e->end - e->elapsed, e->total};
    if (const HFrame icon = FrGetChildById(e->frame, 0); icon != 0)
        FrSendMsg(icon, GMCTL_SK_MSG_TIMER_STRIP, reinterpret_cast<uintptr_t>(times), nullptr);
    // Time messages are wanted only while a countdown runs; Tick gives them up at the end.
    FrRegisterMsg(e->frame, FR_MSG_TIME);
}

// Advances the countdown. At its end the icon stays, dimmed to a quarter, because only
// UI_MSG_BUFF_TARGET_REMOVED takes entries away.
void Tick(CSkillEffect* e, float dt)
{
    e->elapsed += dt;
    if (e->elapsed >= e->end) {
        FrSetAlpha(e->frame, 0.25f);
        FrUnregisterMsg(e->frame, FR_MSG_TIME);
        return;
    }
    if (e->elapsed >= e->nextBlink) {
        FrSetAlpha(e->frame, FrGetAlpha(e->frame) > 0.25f ? 0.25f : 1.0f);
        // The pause is an eighth of the time left, held between 0.0625 and 0.333 seconds, so the
        // blinking speeds up towards the end. With d = 10 it changes at 8, then at 8.25 (2 / 8
        // later), then at about 8.47.
        e->nextBlink += std::clamp((e->end - e->nextBlink) * 0.125f, 0.0625f, 0.333f);
    }
}

// Adds one effect to the icon: inserts it in front of the first entry with an equal or larger key,
// extends the timer, refreshes the level and asks the monitor to sort the icon. A duration of 0
// means no countdown, and a record whose time has already run out starts none either.
void AddInstance(CSkillEffect* e, const ChCliBuffTarget* r)
{
    const SkillEntry entry{r->buff, r->source, int32_t(r->value)};
    const auto at = std::find_if(e->entries.begin(), e->entries.end(),
                                 [&](const SkillEntry& x) { return x.levelKey >= entry.levelKey; });
    e->entries.insert(at, entry);
    if (r->duration > 0) {
        const float remaining = GmEffectRemaining(r->duration, r->start, TimeGetMs());
        if (remaining > 0) SetTimer(e, remaining);
    }
    LevelRefresh(e);
    FrNotifyParent(e->frame, kNotifyActivate, 0, 0);
}

// Selects the caster, then sends a request if action 148 is held. The entries are searched from
// the back and casters that are 0 or no longer exist are passed over, so the last entry with a
// present caster wins. Without one the selection stays, but the request is still sent.
void SkillClick(CSkillEffect* e, const FrMouseRecord* mouse)
{
    for (auto it = e->entries.rbegin(); it != e->entries.rend(); ++it) {
        if (it->caster != 0 && AvExists(it->caster)) {
            const uint32_t words[2] = {mouse->doubleClick != 0 ? 7u : 6u, it->caster};
            FrUiBroadcast<UI_MSG_SELECT_AGENT>(words);
            break;
        }
    }
    if (!GmChatIsAction148Held()) return;
    if (e->skill == GMEFFECT_SKILL_KIND8)
        CharCliSendRequest27(8, e->agent);
    else
        CharCliSendRequest26(e->agent, e->skill);
}

// Upkeeps ---------------------------------------------------------------------------------

struct CUpkeep {
    HFrame frame = 0;
    uint32_t agent = 0;
    ChCliBuffSource entry{};
};

// With modifier bit 1 the click only sends request 34 for this upkeep. Otherwise it selects the
// target and, with action 148 held, also sends request 25; a target that is 0 or does not exist
// ends the click without either.
void UpkeepClick(const CUpkeep* u, const FrMouseRecord* mouse)
{
    if ((mouse->modifiers & 1) != 0) {
        CharCliSendRequest34(u->entry.buff);
        return;
    }
    if (u->entry.target == 0 || !AvExists(u->entry.target)) return;
    AvSelectSet(u->entry.target, AvSelectGetSecond());
    if (GmChatIsAction148Held()) CharCliSendRequest25(u->agent, u->entry.buff);
}

// The counter and morale effects -----------------------------------------------------------

HFrameImageList g_counterList = 0;
// This list and the counter's are each shared by all icons of their kind: created in
// FR_MSG_CLASS_STARTUP and closed in FR_MSG_CLASS_SHUTDOWN of SpecialProc. For morale, cell 0 is
// the bonus and cell 1 the penalty picture, in the order they are drawn.
HFrameImageList g_moraleList = 0;

// The tooltip text source of a special effect: each provider builds the
// text for the agent and rebuilds it on the effect's broadcast.
class CSpecialTipSource final : public IUiTipSource {
public:
    CUiTipProvider* CreateProvider() override;
    uint32_t agent_ = 0;
    bool morale_ = false;
};

// Instance data of counter, morale and map-progress icons. The tooltip gets the address of source,
// so a counter or morale icon must clear its tooltip before this object is deleted.
struct CSpecial {
    HFrame frame = 0;
    uint32_t agent = 0;
    bool morale = false;
    CSpecialTipSource source;   // the tooltip's parameter, living with the icon
};

// The agent's name as a text parameter (encoded, or plain; empty without one).
EncodedText NameText(uint32_t agent)
{
    const CharCliName name = CharCliGetAgentName(agent);
    if (name.encoded != nullptr) return name.encoded;
    // In these argument lists a number tells the kind of the value after it, and 0 ends the list:
    // 1 goes before a number, 7 before plain text, 10 before an encoded text.
    return TextEncodeIdArgs(8, 7, name.plain != nullptr ? name.plain : u"", 0);
}

// Builds the tooltip text from the current client state. The player's own agent gets a text
// without a name, other agents one with the name filled in. Morale above 100 takes the bonus text,
// anything else the penalty text.
EncodedText SpecialTipText(uint32_t agent, bool morale)
{
    const bool own = agent == CharCliGetPlayerAgentId();
    if (!morale) {
        const uint32_t n = CharCliFindPairValue(agent);
        return own ? TextEncodeIdArgs(50499, 1, n, 0)
                   : TextEncodeIdArgs(50498, 1, n, 10, NameText(agent), 0);
    }
    const bool bonus = CharCliGetMorale(agent) > 100;
    return own ? TextEncodeId(bonus ? 50501 : 50503)
               : TextEncodeIdArgs(bonus ? 50500 : 50502, 10, NameText(agent), 0);
}

// Holds the tooltip text of one counter or morale icon and builds it again when the matching
// broadcast names its agent. HandleMsg returns true only after such a rebuild; ListMsgs names the
// one broadcast it needs.
class CSpecialTipProvider final : public CUiTipProvider {
public:
    CSpecialTipProvider(uint32_t agent, bool morale) : agent_(agent), morale_(morale) { Rebuild(); }
    const uint16_t* GetText() override { return text_.data(); }
    bool HandleMsg(const FrMsgRecord* record, uintptr_t arg) override
    {
        const uint32_t wanted = morale_ ? uint32_t(UI_MSG_MORALE) : uint32_t(UI_MSG_KEY_VALUE);
        const StateMsgAgentValue* const r = FrUiArgOf<UI_MSG_MORALE, UI_MSG_KEY_VALUE>(record->message, arg);
        if (record->message != wanted || r == nullptr || r->agent != agent_) return false;
        Rebuild();
        return true;
    }
    uint32_t ListMsgs(uint32_t* ids, uint32_t capacity) override
    {
        if (capacity == 0) return 0;
        ids[0] = morale_ ? uint32_t(UI_MSG_MORALE) : uint32_t(UI_MSG_KEY_VALUE);
        return 1;
    }

private:
    void Rebuild()
    {
        const EncodedText t = SpecialTipText(agent_, morale_);
        // The text is copied into text_, so the pointer from GetText stays valid until the next
        // Rebuild. The copied length leaves out the closing 0, which is added after it.
        text_.assign(t, t + TextLength(t));
        text_.push_back(0);
    }
    uint32_t agent_;
    bool morale_;
    std::vector<uint16_t> text_;
};

CUiTipProvider* CSpecialTipSource::CreateProvider() { return new CSpecialTipProvider(agent_, morale_); }

// Sets the live tooltip, whose provider updates itself on broadcasts; a value change therefore
// needs no new call, only a change of the preference flag does.
void SpecialTip(CSpecial* s)
{
    if (PrefGetFlag(kTipPref) != 0) {
        FrClearTip(s->frame);
        return;
    }
    FrSetTip(s->frame, 1024, UiTipDynamicProc, &s->source, 0);
}

// Refreshes the value; false when the icon was destroyed (the value is neutral).
bool SpecialRefresh(CSpecial* s)
{
    const HFrame text = FrGetChildById(s->frame, 2);
    const HFrame image = FrGetChildById(s->frame, 1);
    if (!s->morale) {
        const uint32_t n = CharCliFindPairValue(s->agent);
        if (n == 0) {
            FrNotifyParent(s->frame, kNotifyDestroy, 0, 0);
            return false;
        }
        CtlTextMlSetText(text, TextEncodeIdArgs(4, 1, n, 0));
    } else {
        // The signed type is needed for the difference below: 85 gives -15 and the text "-15%"
        // with cell 1, 115 gives 15 and "+15%" with cell 0. 100 cannot get past the next test.
        const int32_t m = int32_t(CharCliGetMorale(s->agent));
        if (!GmEffectMoraleShown(uint32_t(m))) {
            FrNotifyParent(s->frame, kNotifyDestroy, 0, 0);
            return false;
        }
        FrSendMsg(image, CTL_IMAGELIST_MSG_SET_CELL, m > 100 ? 0 : 1, nullptr);
        const int32_t d = m - 100;
        std::u16string v = d > 0 ? u"+" : u"-";
        for (const char c : std::to_string(d > 0 ? d : -d)) v.push_back(char16_t(c));
        v += u"%";
        CtlTextMlSetText(text, TextEncodeIdArgs(8, 7, v.c_str(), 0));
    }
    FrNotifyParent(s->frame, kNotifyActivate, 0, 0);
    return true;
}

// The map progress: image cell, the done count as string 4 while open ones
// remain, the bar of done over all, and the tooltip.
HFrameImageList g_mapList = 0;

// Brings the whole icon in line with the client's current counts. It finds its children by id, so
// image 1, bar 2 and text 3 must have been created before it is first called.
void MapProgressRefresh(const CSpecial* s)
{
    const uint32_t open = CharCliGetEffectValue1();
    const uint32_t done = CharCliGetEffectValue2();
    const GmEffectMapLook look = GmEffectMapProgressLook(GmEffectMapProgressTests(), open, done);
    FrSendMsg(FrGetChildById(s->frame, 1), CTL_IMAGELIST_MSG_SET_CELL, look.cell, nullptr);
    const HFrame text = FrGetChildById(s->frame, 3);
    FrShow(text, look.textShown ? 1 : 0);
    if (look.textShown) CtlTextMlSetText(text, TextEncodeIdArgs(4, 1, done, 0));
    const HFrame bar = FrGetChildById(s->frame, 2);
    FrShow(bar, look.barShown ? 1 : 0);
    if (look.barShown) {
        // A rise of the done count flashes the bar; the colour word's bytes
        // in memory are the blue, green, red and alpha the bar takes.
        uint32_t old = 0;
        // The old value has to be read before the new one is set, as the flash depends on
        // comparing the two.
        FrSendMsg(bar, CTL_PROGRESS_MSG_GET_VALUE, 0, &old);
        FrSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, open + done, nullptr);
        FrSendMsg(bar, CTL_PROGRESS_MSG_SET_VALUE, done, nullptr);
        if (old < done) FrSendMsg(bar, UI_PROGRESS_THIN_FLASH, 0, nullptr);
        FrSendMsg(bar, UI_PROGRESS_THIN_COLOUR, reinterpret_cast<uintptr_t>(&look.barColour), nullptr);
    }
    if (PrefGetFlag(kTipPref) != 0) {
        FrClearTip(s->frame);
        return;
    }
    const EncodedText tip = TextEncodeIdArgs(look.tip, 1, done, 0);
    // The size is in bytes and includes the closing 0: a text of 5 units is passed as 12 bytes.
    FrSetTip(s->frame, 0, UiTipProc, tip, uint32_t((TextLength(tip) + 1) * sizeof(uint16_t)));
}

// Places the three children by shares of the icon size. At 56 x 56 with a pixel unit of 1 the bar
// is 47.6 wide at x 4.2, and its y of 2.24 is cut to 2, a whole pixel. The text keeps its measured
// size and ends at 0.89 of the width, so longer numbers grow to the left.
void MapProgressLayout(HFrame frame, float w, float h)
{
    const float full[2] = {0, 0};
    const float size[2] = {w, h};
    if (const HFrame image = FrGetChildById(frame, 1); image != 0) FrSetPos(image, full, size);
    if (const HFrame bar = FrGetChildById(frame, 2); bar != 0) {
        const float unit = FrGetPixelUnit();
        float measured[2] = {0, 0};
        const float available[2] = {0.85f * w, h};
        FrMeasure(bar, available, measured);
        const float pos[2] = {(w - 0.85f * w) * 0.5f, unit * std::floor(0.04f * h / unit)};
        const float barSize[2] = {0.85f * w, measured[1]};
        FrSetPos(bar, pos, barSize);
    }
    if (const HFrame text = FrGetChildById(frame, 3); text != 0) {
        float measured[2] = {0, 0};
        const float available[2] = {w, h};
        FrMeasure(text, available, measured);
        const float pos[2] = {0.89f * w - measured[0], 0.125f * h};
        FrSetPos(text, pos, measured);
    }
}

// Window proc behind both the counter and the morale icon; morale picks the image list, the
// broadcast and the request number. The two class messages come without an icon and only make or
// release the shared list.
uint32_t SpecialProc(const FrMsgRecord* record, uintptr_t arg, void* out, bool morale)
{
    HFrameImageList& list = morale ? g_moraleList : g_counterList;
    switch (record->message) {
    case FR_MSG_CLASS_STARTUP:
        list = UiIconCreateImageList(UI_ICON_LIST_COMPRESSED);
        UiIconDrawTexture(list, FrImageListAllocCell(list), UiCtlArtName(morale ? kMoraleBonusArt : kCounterArt).text);
        if (morale) UiIconDrawTexture(list, FrImageListAllocCell(list), UiCtlArtName(kMoralePenaltyArt).text);
        return 0;
    case FR_MSG_CLASS_SHUTDOWN:
        if (list != 0) HandleClose(list);
        list = 0;
        return 0;
    case FR_MSG_ATTACH: {
        // The argument points to the creation argument, which in turn is the address of the
        // monitor's agent word. The agent is copied, since that word changes when the monitor
        // switches.
        const auto* const agent = reinterpret_cast<const uint32_t*>(*reinterpret_cast<const uintptr_t*>(arg));
        auto* const s = new CSpecial;
        *record->param = reinterpret_cast<uintptr_t>(s);
        s->frame = record->frame;
        s->agent = *agent;
        s->morale = morale;
        s->source.agent_ = s->agent;
        s->source.morale_ = morale;
        const CtlImageListCell cell{list, 0};
        const HFrame image = FrCreate(record->frame, 0x300, 1, CtlImageListProc, reinterpret_cast<uintptr_t>(&cell), nullptr);
        FrSetMouseFlags(image, 0, 0xFFFFFFFFu);
        const HFrame text = FrCreate(record->frame, 0x25080, 2, CtlTextMlProc, 0, nullptr);
        FrSetOrder(text, 1);
        FrSetFont(text, FrTestStyle(FrGetParent(record->frame), GMEFFECT_STYLE_FILL) != 0 ? 0 : 8);
        FrSetMouseFlags(text, 0, 0xFFFFFFFFu);
        FrRegisterMsg(record->frame, morale ? uint32_t(UI_MSG_MORALE) : uint32_t(UI_MSG_KEY_VALUE));
        FrRegisterMsg(record->frame, PREF_MSG_FLAG);
        SpecialTip(s);
        break;
    }
    case FR_MSG_DETACH:
        // The tooltip's source lies inside the instance, so the tooltip must go before the
        // instance is deleted.
        if (FrHasTip(record->frame) != 0) FrClearTip(record->frame);
        CtlInstanceDelete<CSpecial>(record);
        break;
    case FR_MSG_CREATED:
        if (CSpecial* s = CtlInstanceOf<CSpecial>(record); s != nullptr) {
            // The base proc runs first and its result is kept, because SpecialRefresh may have the
            // icon destroyed, after which neither the frame nor s may be used.
            const uint32_t result = FrCallBaseProc(record, arg, out);
            SpecialRefresh(s);
            return result;
        }
        break;
    case kIconGrowth:
        TipPlacement(record->frame, int32_t(arg));
        return 0;
    case kIconArrive:
        StartCellArrival(record->frame, 1);
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        EndArrival(record->frame, reinterpret_cast<const FrNotifyRecord*>(arg), kSpecialFloater, kSpecialImage);
        break;
    case FR_MSG_MOUSE_DOWN:
        if (CSpecial* s = CtlInstanceOf<CSpecial>(record); s != nullptr && Click(arg) != nullptr && GmChatIsAction148Held())
            CharCliSendRequest27(morale ? 7 : 6, s->agent);
        break;
    case UI_MSG_MORALE:
    case UI_MSG_KEY_VALUE: {
        CSpecial* const s = CtlInstanceOf<CSpecial>(record);
        const StateMsgAgentValue* const r = FrUiArgOf<UI_MSG_MORALE, UI_MSG_KEY_VALUE>(record->message, arg);
        // A false result means the icon is gone, so the message must not be passed on to the base
        // proc.
        if (s != nullptr && r != nullptr && r->agent == s->agent && !SpecialRefresh(s)) return 0;
        break;
    }
    case PREF_MSG_FLAG: {
        const auto* const p = FrUiArg<PREF_MSG_FLAG>(arg);
        if (CSpecial* s = CtlInstanceOf<CSpecial>(record); s != nullptr && p != nullptr && p->index == kTipPref)
            SpecialTip(s);
        break;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

} // namespace

bool GmEffectMoraleShown(uint32_t morale) { return morale != 100 && morale != 0; }

// Turns the map tests and the two counts into what the icon shows, without touching a frame. A map
// counts as complete if no open ones remain where t.m asks for that, and t.r holds where t.p asks
// for it; a map with neither is complete. With t.m set, open 3 and done 2, it gives cell 0, text
// and bar shown, and tip 64880.
GmEffectMapLook GmEffectMapProgressLook(const GmEffectMapTests& t, uint32_t open, uint32_t done)
{
    GmEffectMapLook look{};
    look.complete = !(t.m && open != 0) && (!t.p || t.r);
    look.cell = look.complete ? 1 : 0;
    look.textShown = open != 0;
    look.barShown = open + done != 0;
    look.barColour = look.complete ? 0xFFCCAA00u : 0xFFCC0000u;
    if (t.m)
        look.tip = open == 0 ? 64879 : 64880;
    else if (t.p)
        look.tip = t.r ? 64875 : t.q ? 64876 : 64877;
    else
        look.tip = 64878;
    return look;
}

// Reads the tests for the current map from the mission table and the character client. A map id
// outside the table leaves them all false, and a map type other than 5 or 6 can only set t.m.
GmEffectMapTests GmEffectMapProgressTests()
{
    GmEffectMapTests t{};
    const uint32_t map = MsCliGetMapId();
    if (map >= CONST_MISSION_COUNT) return t;
    const ConstMissionRecord* const rec = ConstGetMission(map);
    t.m = (rec->flags & 0x10000000u) != 0;
    if (rec->mapType != 5 && rec->mapType != 6) return t;
    t.p = true;
    // Tests the map's bit in a set of 32-bit words: map 70 is bit 6 of word 2. A missing set, or
    // one too short for this map, counts as not set.
    auto bitIn = [map](const std::vector<uint32_t>* set) {
        return set != nullptr && map / 32 < set->size() && ((*set)[map / 32] >> (map % 32) & 1u) != 0;
    };
    switch (rec->value0) {
    case 0:
        t.r = bitIn(CharCliGetMapTagBits2()) && bitIn(CharCliGetMapTagBits3());
        break;
    case 2:
    case 4:
    case 5:
    case 6:
        t.q = true;
        t.r = CharCliGetMapTagState(map) == 3;
        break;
    default:
        // A table row of another mode: logged, the map counts as not finished.
        LogMsg(LOG_LEVEL_ERROR, "GmEffect: map %u has the progress mode %u", map, rec->value0);
        break;
    }
    return t;
}

// Seconds left of an effect at nowMs; zero or negative once it has run out, which AddInstance
// takes as no timer. A start of 0xFFFFFF00 and a now of 0x100 give 512 ms passed, so 10000 ms
// leave 9.488 seconds.
float GmEffectRemaining(uint32_t durationMs, uint32_t startMs, uint32_t nowMs)
{
    // The millisecond clock wraps: the difference of two stamps stays right.
    const uint32_t since = nowMs - startMs;
    return float(durationMs) * 0.001f - float(since) * 0.001f;
}

// Asks a skill icon for its countdown. The total is preset to -1 and an icon's own total is never
// negative, so a value still below 0 shows that no instance answered. Frames with another proc are
// refused before out is written.
bool GmEffectGetTiming(HFrame icon, GmEffectTiming* out)
{
    if (FrHasProc(icon, GmEffectSkillProc) == 0) return false;
    *out = {-1, 0, 0, 0, 0, 0};
    FrSendMsg(icon, kIconTiming, 0, out);
    return out->total >= 0;
}

// Window proc of the monitor. The first switch only creates or deletes the instance; the second
// works with it and, unless a case returns, hands the message on to the base proc. Broadcasts are
// matched against the monitor's agent and its upkeep style, so several monitors can listen side by
// side.
uint32_t GmEffectProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH: {
        auto* const m = new CEffect;
        *record->param = reinterpret_cast<uintptr_t>(m);
        m->frame = record->frame;
        FrSetMouseFlags(record->frame, 0, 0xFFFFFFFFu);
        FrRegisterMsg(record->frame, UI_MSG_KEY_VALUE);
        FrRegisterMsg(record->frame, UI_MSG_MORALE);
        FrRegisterMsg(record->frame, UI_MSG_BUFF_TARGET_ADDED);
        FrRegisterMsg(record->frame, UI_MSG_BUFF_SOURCE_ADDED);
        break;
    }
    case FR_MSG_DETACH:
        CtlInstanceDelete<CEffect>(record);
        break;
    default:
        break;
    }
    CEffect* const m = MonitorOf(record);
    if (m == nullptr) return FrCallBaseProc(record, arg, out);
    const bool upkeep = FrTestStyle(m->frame, GMEFFECT_STYLE_UPKEEP) != 0;
    switch (record->message) {
    case GMEFFECT_MSG_AGENT:
        SetAgent(m, uint32_t(arg));
        return 0;
    case GMEFFECT_MSG_ICON_SIZE: {
        const auto* const size = reinterpret_cast<const float*>(arg);
        if (size != nullptr && *size != m->maxSize) {
            m->maxSize = *size;
            Remeasure(m);
        }
        return 0;
    }
    case FR_MSG_CHILD_NOTIFY:
        OnChildNotify(m, reinterpret_cast<const FrNotifyRecord*>(arg));
        break;
    case FR_MSG_PLACED:
        UpdateGrowth(m);
        break;
    case FR_MSG_CLIENT_SIZE:
        if (arg != 0) {
            const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
            Layout(m, size->width, size->height);
        }
        break;
    case FR_MSG_MEASURE:
        if (const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg); measure != nullptr && measure->size) {
            Measure(m, measure);
            return 0;
        }
        break;
    case UI_MSG_KEY_VALUE:
    case UI_MSG_MORALE: {
        const StateMsgAgentValue* const r = FrUiArgOf<UI_MSG_KEY_VALUE, UI_MSG_MORALE>(record->message, arg);
        if (!upkeep && r != nullptr && m->agent != 0 && r->agent == m->agent) {
            if (record->message == UI_MSG_KEY_VALUE) AddCounter(m);
            else AddMorale(m);
        }
        break;
    }
    case UI_MSG_BUFF_TARGET_ADDED: {
        const auto* const r = FrUiArg<UI_MSG_BUFF_TARGET_ADDED>(arg);
        if (!upkeep && r != nullptr && m->agent != 0 && r->agent == m->agent) AddSkillEffect(m, r->entry);
        break;
    }
    case UI_MSG_BUFF_SOURCE_ADDED: {
        const auto* const r = FrUiArg<UI_MSG_BUFF_SOURCE_ADDED>(arg);
        if (upkeep && r != nullptr && m->agent != 0 && r->agent == m->agent) AddUpkeep(m, r->entry);
        break;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

// Window proc of a skill icon. Child 0 is the skill picture and child 1 the arrival floater. The
// icon keeps its own list of effects from the added, renewed and removed broadcasts, and asks the
// monitor to destroy it when the last one is gone.
uint32_t GmEffectSkillProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH: {
        const auto* const data = reinterpret_cast<const SkillCreate*>(*reinterpret_cast<const uintptr_t*>(arg));
        ED_ASSERT_MSG(data != nullptr && data->agent != 0 && data->skill != 0, "GmEffect: a skill effect without agent or skill");
        auto* const e = new CSkillEffect;
        *record->param = reinterpret_cast<uintptr_t>(e);
        e->frame = record->frame;
        e->agent = data->agent;
        e->skill = data->skill;
        SkillIcon(record->frame, 0x480, 0, e->skill);
        SkillTip(e);
        FrRegisterMsg(record->frame, UI_MSG_BUFF_TARGET_ADDED);
        FrRegisterMsg(record->frame, UI_MSG_BUFF_TARGET_RENEWED);
        FrRegisterMsg(record->frame, UI_MSG_BUFF_TARGET_REMOVED);
        FrRegisterMsg(record->frame, PREF_MSG_FLAG);
        break;
    }
    case FR_MSG_DETACH:
        CtlInstanceDelete<CSkillEffect>(record);
        break;
    default:
        break;
    }
    CSkillEffect* const e = CtlInstanceOf<CSkillEffect>(record);
    if (e == nullptr) return FrCallBaseProc(record, arg, out);
    switch (record->message) {
    case kIconTiming:
        *static_cast<GmEffectTiming*>(out) = {e->total, e->elapsed, e->end, e->nextBlink, e->level,
                                              uint32_t(e->entries.size())};
        return 0;
    case kIconAddRecord: {
        const auto* const r = reinterpret_cast<const ChCliBuffTarget*>(arg);
        ED_ASSERT_MSG(r != nullptr && r->skill == e->skill, "GmEffect: a record of another skill");
        AddInstance(e, r);
        return 0;
    }
    case kIconGrowth:
        TipPlacement(record->frame, int32_t(arg));
        return 0;
    case kIconArrive:
        StartArrival(record->frame, FrGetChildById(record->frame, 0), 1);
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        EndArrival(record->frame, reinterpret_cast<const FrNotifyRecord*>(arg), 1, 0);
        break;
    case FR_MSG_TIME:
        Tick(e, *reinterpret_cast<const float*>(arg));
        return 0;
    case FR_MSG_MOUSE_DOWN:
        if (const FrMouseRecord* mouse = Click(arg); mouse != nullptr) SkillClick(e, mouse);
        break;
    case UI_MSG_BUFF_TARGET_ADDED: {
        const auto* const r = FrUiArg<UI_MSG_BUFF_TARGET_ADDED>(arg);
        if (r != nullptr && r->entry != nullptr && r->agent == e->agent && r->entry->skill == e->skill)
            AddInstance(e, r->entry);
        break;
    }
    case UI_MSG_BUFF_TARGET_RENEWED: {
        const auto* const r = FrUiArg<UI_MSG_BUFF_TARGET_RENEWED>(arg);
        if (r == nullptr) break;
        // Renewals and removals are matched by effect id alone; an id this icon does not hold
        // belongs to another icon and is passed over.
        const auto it = std::find_if(e->entries.begin(), e->entries.end(), [&](const SkillEntry& x) { return x.effect == r->buff; });
        if (it == e->entries.end()) break;
        it->levelKey = int32_t(r->value);
        SetTimer(e, float(r->duration) * 0.001f);
        LevelRefresh(e);
        FrNotifyParent(e->frame, kNotifyActivate, 0, 0);
        break;
    }
    case UI_MSG_BUFF_TARGET_REMOVED: {
        const uint32_t effect = FrUiArg<UI_MSG_BUFF_TARGET_REMOVED>(arg);
        const auto it = std::find_if(e->entries.rbegin(), e->entries.rend(), [&](const SkillEntry& x) { return x.effect == effect; });
        if (it == e->entries.rend()) break;
        // The search runs backwards, while erase needs a forward iterator; the base of the
        // following reverse iterator points to the very element found.
        e->entries.erase(std::next(it).base());
        LevelRefresh(e);
        if (e->entries.empty()) {
            FrNotifyParent(e->frame, kNotifyDestroy, 0, 0);
            // The notification has destroyed this icon and its instance, so the function leaves
            // without the base call.
            return 0;
        }
        break;
    }
    case PREF_MSG_FLAG: {
        const auto* const p = FrUiArg<PREF_MSG_FLAG>(arg);
        if (p != nullptr && p->index == kTipPref) SkillTip(e);
        break;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

// Window proc of an upkeep icon. The child ids are the other way round from a skill icon: the
// picture is child 1 and the floater child 0, which the arrival calls below must match. One icon
// stands for one upkeep id, so it has no entry list and no timer.
uint32_t GmEffectUpkeepProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH: {
        struct Data {
            uint32_t agent;
            const ChCliBuffSource* entry;
        };
        const auto* const data = reinterpret_cast<const Data*>(*reinterpret_cast<const uintptr_t*>(arg));
        ED_ASSERT_MSG(data != nullptr && data->agent != 0 && data->entry != nullptr && data->entry->buff != 0,
                      "GmEffect: an upkeep without agent or id");
        auto* const u = new CUpkeep;
        *record->param = reinterpret_cast<uintptr_t>(u);
        u->frame = record->frame;
        u->agent = data->agent;
        u->entry = *data->entry;
        const HFrame icon = SkillIcon(record->frame, 0x80, 1, u->entry.skill);
        FrSetOrder(icon, 0);
        const GmUpkeepInfoArg tip{u->entry.buff, u->entry.skill, u->entry.target};
        FrSetTip(record->frame, 0, GmUpkeepInfoProc, &tip, sizeof tip);
        FrRegisterMsg(record->frame, UI_MSG_BUFF_SOURCE_REMOVED);
        break;
    }
    case FR_MSG_DETACH:
        CtlInstanceDelete<CUpkeep>(record);
        break;
    default:
        break;
    }
    CUpkeep* const u = CtlInstanceOf<CUpkeep>(record);
    if (u == nullptr) return FrCallBaseProc(record, arg, out);
    switch (record->message) {
    case kIconGrowth:
        TipPlacement(record->frame, int32_t(arg));
        return 0;
    case kIconArrive:
        StartArrival(record->frame, FrGetChildById(record->frame, 1), 0);
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        EndArrival(record->frame, reinterpret_cast<const FrNotifyRecord*>(arg), 0, 1);
        break;
    case FR_MSG_MOUSE_DOWN:
        if (const FrMouseRecord* mouse = Click(arg); mouse != nullptr) UpkeepClick(u, mouse);
        break;
    case UI_MSG_BUFF_SOURCE_REMOVED: {
        const auto* const r = FrUiArg<UI_MSG_BUFF_SOURCE_REMOVED>(arg);
        if (r != nullptr && r->agent == u->agent && r->value == u->entry.buff) {
            FrNotifyParent(u->frame, kNotifyDestroy, 0, 0);
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

// Window proc of the map-progress icon. It uses CSpecial for frame and agent, but sets its tooltip
// itself in MapProgressRefresh. Each broadcast it listens to leads to a full refresh from the
// client's state, and it does not ask to be destroyed.
uint32_t GmEffectMapProgressProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_STARTUP: {
        // Two 56 x 56 cells on the 128 x 64 texture.
        const uint32_t cellSize[2] = {56, 56};
        const uint32_t sheet[2] = {128, 64};
        g_mapList = FrImageListCreate(IMG_FORMAT_ARGB_8888, 7, 26, cellSize, sheet, UiCtlArtName(kMapProgressArt).text, 2);
        return 0;
    }
    case FR_MSG_CLASS_SHUTDOWN:
        if (g_mapList != 0) HandleClose(g_mapList);
        g_mapList = 0;
        return 0;
    case FR_MSG_CLIENT_SIZE:
        if (arg != 0) {
            const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
            MapProgressLayout(record->frame, size->width, size->height);
        }
        break;
    case PREF_MSG_FLAG: {
        const auto* const p = FrUiArg<PREF_MSG_FLAG>(arg);
        if (CSpecial* s = CtlInstanceOf<CSpecial>(record); s != nullptr && p != nullptr && p->index == kTipPref)
            MapProgressRefresh(s);
        break;
    }
    case FR_MSG_ATTACH: {
        const auto* const agent = reinterpret_cast<const uint32_t*>(*reinterpret_cast<const uintptr_t*>(arg));
        auto* const s = new CSpecial;
        *record->param = reinterpret_cast<uintptr_t>(s);
        s->frame = record->frame;
        s->agent = *agent;
        const CtlImageListCell cell{g_mapList, 0};
        const HFrame image = FrCreate(record->frame, 0x300, 1, CtlImageListProc, reinterpret_cast<uintptr_t>(&cell), nullptr);
        FrSetMouseFlags(image, 0, 0xFFFFFFFFu);
        const HFrame bar = FrCreate(record->frame, 0, 2, UiCtlProgressThinProc, 0, nullptr);
        FrSetOrder(bar, 2);
        FrSetMouseFlags(bar, 0, 0xFFFFFFFFu);
        const HFrame text = FrCreate(record->frame, 0x100, 3, CtlTextMlProc, 0, nullptr);
        FrSetOrder(text, 1);
        FrSetFont(text, 0);
        const uint32_t white = 0xFFFFFFFF;
        FrSendMsg(text, CTL_TEXTML_MSG_TEXT_COLOUR, reinterpret_cast<uintptr_t>(&white), nullptr);
        FrSetMouseFlags(text, 0, 0xFFFFFFFFu);
        FrRegisterMsg(record->frame, PREF_MSG_FLAG);
        FrRegisterMsg(record->frame, UI_MSG_EFFECT_VALUES);
        FrRegisterMsg(record->frame, UI_MSG_TAG_F_SET);
        // Comes last in the attach step, since the refresh fills the image, bar and text created
        // above.
        MapProgressRefresh(s);
        break;
    }
    case FR_MSG_DETACH:
        CtlInstanceDelete<CSpecial>(record);
        break;
    case kIconGrowth:
        TipPlacement(record->frame, int32_t(arg));
        return 0;
    case kIconArrive:
        // Order 3 puts the floater above the text (1) and the bar (2) in order; counter and morale
        // icons use 1, as their text has order 1 and they have no bar.
        StartCellArrival(record->frame, 3);
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        EndArrival(record->frame, reinterpret_cast<const FrNotifyRecord*>(arg), kSpecialFloater, kSpecialImage);
        break;
    case UI_MSG_EFFECT_VALUES:
    case UI_MSG_TAG_F_SET:
        if (CSpecial* s = CtlInstanceOf<CSpecial>(record); s != nullptr) MapProgressRefresh(s);
        break;
    case FR_MSG_MOUSE_DOWN:
        if (CSpecial* s = CtlInstanceOf<CSpecial>(record); s != nullptr && Click(arg) != nullptr && GmChatIsAction148Held())
            CharCliSendRequest27(4, s->agent);
        break;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t GmEffectCounterProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return SpecialProc(record, arg, out, false); }
uint32_t GmEffectMoraleProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return SpecialProc(record, arg, out, true); }
