// The agent status panel (see GmAgentStatus.h): a control instance holding
// the agent or player shown and the state bits; the bars are the front end's
// stat bars, refreshed from the avatar every frame.
#include "Products/Kv/GameView/GmAgentStatus.h"

#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvHud.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmAgentNameLabel.h"
#include "Products/Kv/GameView/GmAgentStatusDot.h"
#include "Products/Kv/GameView/GmChat.h"
#include "Products/Kv/GameView/GmCoreAction.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlProgressStat.h"

namespace {

// Shows an agent or player as health and energy bars with a label, dot and icons, chosen by style
// bits at attach. SetAgent and SetPlayer store the subject, rebuild the state bits and push both
// to the children; broadcasts, the mouse and SetActive then change single bits, which drive label
// colour and highlights. The bars are polled: each frame-time message reads the avatar again and
// goes through DrawBar or EmptyBar. Presses are broadcast as selection requests, and the selected
// bit follows AV_MSG_SELECTION. GmAgentStatusProc handles the panel's own messages before the
// framework sees the rest.
constexpr uint32_t kCharacterType = 219;
constexpr uint32_t kMouseFlags = 0x11;
// Sent as the bar colour where no colour index of the agent applies.
constexpr uint32_t kNoTint = 8;
constexpr uint32_t kKindNone = 9;
constexpr float kRange = static_cast<float>(GMSTATUS_BAR_RANGE);

struct Reading {
    // value, rate and cap are fractions of maximum, not points: value 0.5 with maximum 480 means
    // 240 points.
    float value, maximum, rate, cap;
    uint32_t flags;
};

Reading FromBar(const AvBarInfo& bar)
{
    // The names cross over here: the bar's fill becomes value, and the bar's value becomes cap.
    // Swapping them back would break the clamp and the mark in DrawBar.
    return Reading{bar.fill, static_cast<float>(bar.maximum), bar.rate, bar.value, bar.flags};
}

// Nearest unsigned bar position, kept inside the bar: readings come from
// server data.
uint32_t BarUnits(float v)
{
    // Written as a negated test so that NaN also ends here; it would pass a plain v <= 0 check and
    // reach the rounding.
    if (!(v > 0)) return 0;
    if (v > kRange) v = kRange;
    return static_cast<uint32_t>(std::lround(v));
}

class CAgentStatus : public CtlInstanceOps {
public:
    uint32_t agent = 0;
    // Set by SetPlayer and zeroed by SetAgent. When not 0 it is what presses report, in place of
    // the agent.
    uint32_t player = 0;
    // GMSTATUS_ bits for the present subject, rebuilt from nothing whenever a subject is set.
    uint32_t state = 0;

    uint32_t Style() const { return FrTestStyle(frame, 0xFFFFFFFFu); }
    bool Has(uint32_t bits) const { return FrTestStyle(frame, bits) != 0; }
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    // Ignores a missing child, so callers need not know which children the style created.
    static void Send(HFrame child, uint32_t msg, uintptr_t arg)
    {
        if (child != 0) FrSendMsg(child, msg, arg, nullptr);
    }

    // Create ----------------------------------------------------------------------------
    void OnAttach(const uintptr_t* param) override
    {
        const uint32_t style = Style();
        const bool full = (style & GMSTATUS_FULL) != 0;
        // The thin style adds 0x4000 to the bar's bits and the dimmed style adds 0x8000, so a
        // thin, dimmed bar gets 0xE100.
        uint32_t barStyle = (style & GMSTATUS_THIN) != 0 ? 0x6100 : 0x2100;
        if ((style & GMSTATUS_DIMMED) != 0) barStyle |= 0x8000;
        if ((style & GMSTATUS_CORE_ACTION) != 0) FrCreate(frame, 0x100, GMSTATUS_CHILD_CORE, GmCoreActionProc, 0, nullptr);
        if ((style & GMSTATUS_ENERGY) != 0) MakeBar(GMSTATUS_CHILD_ENERGY, barStyle);
        if ((style & GMSTATUS_HEALTH) != 0) MakeBar(GMSTATUS_CHILD_HEALTH, barStyle);
        // A full panel has neither label nor dot; DrawBar writes its numbers on the bars instead.
        if (!full) {
            if ((style & GMSTATUS_NO_DOT) == 0)
                FrCreate(frame, 0x100, GMSTATUS_CHILD_DOT, GmAgentStatusDotProc, 0, nullptr);
            // 0x500 is 0x100 plus GMLABEL_NO_LEVEL (0x400), so a panel without a dot also leaves
            // the level out of its label.
            uint32_t labelStyle = (style & GMSTATUS_NO_DOT) != 0 ? 0x500 : 0x100;
            if ((style & GMSTATUS_DIMMED) != 0) labelStyle |= GMLABEL_HALF;
            if ((style & GMSTATUS_FULL_NON_CHARACTER) != 0) labelStyle |= GMLABEL_CHARACTER;
            const HFrame label = FrCreate(frame, labelStyle, GMSTATUS_CHILD_LABEL, GmAgentNameLabelProc, 0, nullptr);
            Send(label, GMLABEL_MSG_EFFECTS, 16);
        }
        // Has to follow the creation of the children, since it sends the agent to each of them.
        // Without a parameter the panel starts empty, with agent 0.
        SetAgent(param != nullptr ? static_cast<uint32_t>(*param) : 0);
        // Without a bar there is nothing to poll, and OnTime asserts that one was asked for.
        if ((style & (GMSTATUS_ENERGY | GMSTATUS_HEALTH)) != 0) FrRegisterMsg(frame, FR_MSG_TIME);
        FrRegisterMsg(frame, AV_MSG_CHAR_CREATED);
        FrRegisterMsg(frame, AV_MSG_CHAR_REMOVED);
        FrRegisterMsg(frame, AV_MSG_CHAR_STATUS);
        FrRegisterMsg(frame, AV_MSG_SELECTION);
    }

    void MakeBar(int32_t id, uint32_t style)
    {
        const HFrame bar = FrCreate(frame, style, id, UiCtlProgressStatProc, 0, nullptr);
        // The range must be set before any value, because DrawBar sends positions on the scale of
        // 0 to GMSTATUS_BAR_RANGE.
        Send(bar, CTL_PROGRESS_MSG_SET_MAX, GMSTATUS_BAR_RANGE);
        FrSetOrder(bar, -1);
    }

    // Agent and player ------------------------------------------------------------------
    void ResetBars()
    {
        // Takes away the former agent's colour and kind. A bar the style left out is skipped by
        // Send.
        for (int32_t id : {GMSTATUS_CHILD_HEALTH, GMSTATUS_CHILD_ENERGY}) {
            Send(Child(id), UI_PROGRESS_STAT_COLOUR, kNoTint);
            Send(Child(id), UI_PROGRESS_STAT_TYPE, kKindNone);
        }
    }

    // GMSTATUS_INACTIVE is not worked out again, so a new subject makes the panel active. The
    // label drops its freeze bit at the same moment, which keeps the two in step.
    void RecomputeState()
    {
        state = 0;
        // 0x10 is the same bit that the AV_MSG_CHAR_STATUS case watches for changes.
        if (agent != 0 && (AvGetCharFlags(agent) & 0x10) != 0) state |= GMSTATUS_DEAD;
        if (FrIsMouseOver(frame) != 0) state |= GMSTATUS_MOUSE_OVER;
        if (Has(GMSTATUS_TRACK_AVATAR) && !AvExists(agent)) state |= GMSTATUS_NO_AVATAR;
        if (agent != 0 && AvSelectGetFirst() == agent) state |= GMSTATUS_SELECTED;
    }

    void SetAgent(uint32_t a)
    {
        // Compares with the old agent, so it must come before the assignment. Setting the same
        // agent again leaves the bars' look alone.
        if (a != agent) ResetBars();
        agent = a;
        player = 0;
        // Needs the new agent stored, and must precede the highlights, label colour, dot and bars,
        // which read the state it builds.
        RecomputeState();
        RefreshHighlights();
        RefreshLabelColour();
        if (Has(GMSTATUS_CORE_ACTION)) Send(Child(GMSTATUS_CHILD_CORE), GMCORE_MSG_AGENT, a);
        Send(Child(GMSTATUS_CHILD_LABEL), GMLABEL_MSG_AGENT, a);
        ShowDot(a);
        // An inactive panel may have lost its mouse flags; the state was just rebuilt as active,
        // so they are given back.
        FrSetMouseFlags(frame, kMouseFlags, 0);
        // RecomputeState has already set the selected bit, so what this adds is the notice to the
        // parent when the instance type is 0.
        SelectionCheck(AvSelectGetFirst());
        RefreshEnergy();
        RefreshHealth();
        FrInvalidateSize(frame);
    }

    void ShowDot(uint32_t a)
    {
        const HFrame dot = Child(GMSTATUS_CHILD_DOT);
        if (dot == 0) return;
        Send(dot, GMSTATUSDOT_MSG_AGENT, a);
        FrShow(dot, (state & GMSTATUS_INACTIVE) == 0 ? 1 : 0);
    }

    // Keeps two keys: the agent feeds the state, dot and bars, while the player number feeds the
    // label, the party icon and presses.
    void SetPlayer(uint32_t n)
    {
        const uint32_t a = CharCliGetPlayerAgent(n);
        if (a != agent) ResetBars();
        agent = a;
        player = n;
        RecomputeState();
        RefreshHighlights();
        RefreshLabelColour();
        if (Has(GMSTATUS_CORE_ACTION)) Send(Child(GMSTATUS_CHILD_CORE), GMCORE_MSG_AGENT, a);
        Send(Child(GMSTATUS_CHILD_LABEL), GMLABEL_MSG_PLAYER, n);
        // The old icon goes first, because the new one uses the same child id and the new player
        // may not want one.
        if (const HFrame icon = Child(GMSTATUS_CHILD_FLAG)) FrDestroy(icon);
        // The icon is for members of the own party other than the own character, with instance
        // type 0 and not while observing.
        const bool wanted = PyCliFindPartyPlayer(PyCliGetOwnPartyId(), n, nullptr) &&
                            a != CharCliGetPlayerAgentId() && MsCliGetInstanceType() == 0 && !MsCliIsObserving();
        if (wanted) {
            const HFrame icon = FrCreate(frame, 0, GMSTATUS_CHILD_FLAG, GmAgentStatusFlagProc, 0, nullptr);
            FrSetOrder(icon, 1);
            // Listened to just while there is an icon; the other branch stops listening.
            FrRegisterMsg(frame, UI_MSG_PARTY_PLAYER_FLAG1);
            RefreshFlag();
        } else {
            FrUnregisterMsg(frame, UI_MSG_PARTY_PLAYER_FLAG1);
        }
        ShowDot(a);
        FrSetMouseFlags(frame, kMouseFlags, 0);
        SelectionCheck(AvSelectGetFirst());
        RefreshEnergy();
        RefreshHealth();
    }

    // The icon is hidden, not destroyed, when the party query says no, so a later change can show
    // it again.
    void RefreshFlag()
    {
        const HFrame icon = Child(GMSTATUS_CHILD_FLAG);
        if (icon == 0) return;
        FrShow(icon, PyCliPartyQuery(PyCliGetOwnPartyId(), player) != 0 ? 1 : 0);
        FrInvalidate(icon);
        FrInvalidateSize(frame);
    }

    // With instance type 0, losing the selection is ignored: agent 12 stays highlighted when the
    // first selection moves to 15, until GMSTATUS_MSG_SELECTED clears it. With other types the bit
    // is cleared at once.
    void SelectionCheck(uint32_t first)
    {
        const bool selected = agent != 0 && agent == first;
        const bool lobby = MsCliGetInstanceType() == 0;
        if (!selected && lobby) return;
        SetBit(GMSTATUS_SELECTED, selected);
        // Sent even if the bit was already set, so choosing the same agent again still reaches the
        // parent.
        if (selected && lobby) FrNotifyParent(frame, 6, 1, 0);
    }

    // Sets or clears a state bit; when it changed, refreshes the highlights
    // and the label colour.
    void SetBit(uint32_t bit, bool on)
    {
        const uint32_t next = on ? (state | bit) : (state & ~bit);
        // Stops here when nothing changed, which spares the children repeated messages.
        if (next == state) return;
        state = next;
        RefreshHighlights();
        RefreshLabelColour();
    }

    void SetActive(uint32_t active)
    {
        const uint32_t next = active == 0 ? (state | GMSTATUS_INACTIVE) : (state & ~GMSTATUS_INACTIVE);
        if (next == state) return;
        state = next;
        if (const HFrame dot = Child(GMSTATUS_CHILD_DOT)) FrShow(dot, active != 0 ? 1 : 0);
        // Freezes or thaws the label: an inactive panel keeps the last name it showed, and the
        // label reads its texts again when active.
        Send(Child(GMSTATUS_CHILD_LABEL), GMLABEL_MSG_ACTIVE, active);
        // With instance type 0 an inactive panel still takes the mouse; with other types it gives
        // it up.
        if (active == 1 || MsCliGetInstanceType() == 0)
            FrSetMouseFlags(frame, kMouseFlags, 0);
        else
            FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
        // The bars look at the inactive bit, so they are redrawn after it changes: empty with kind
        // 2 when inactive, live otherwise.
        RefreshEnergy();
        RefreshHealth();
        RefreshLabelColour();
    }

    void RefreshHighlights()
    {
        if (!Has(GMSTATUS_HIGHLIGHTS)) return;
        for (int32_t id : {GMSTATUS_CHILD_HEALTH, GMSTATUS_CHILD_ENERGY}) {
            Send(Child(id), UI_PROGRESS_STAT_HIGHLIGHT_A_ON, (state & GMSTATUS_MOUSE_OVER) != 0 ? 1 : 0);
            Send(Child(id), UI_PROGRESS_STAT_HIGHLIGHT_B_ON, (state & GMSTATUS_SELECTED) != 0 ? 1 : 0);
        }
    }

    // The first match wins, so a dead agent that is also selected stays grey (0xFFA0A0A0). The
    // selected colour also needs the highlight style.
    uint32_t LabelColour() const
    {
        if ((state & GMSTATUS_INACTIVE) != 0) return 0xFF808080;
        if ((state & GMSTATUS_DEAD) != 0) return 0xFFA0A0A0;
        if ((state & GMSTATUS_NO_AVATAR) != 0) return 0xFFC0C0C0;
        if ((state & GMSTATUS_SELECTED) != 0 && Has(GMSTATUS_HIGHLIGHTS)) return 0xFFFFEB46;
        return 0xFFFFFFFF;
    }

    void RefreshLabelColour()
    {
        const uint32_t colour = LabelColour();
        // The label gets a pointer to a local and passes it on to its texts, so it is valid just
        // for the length of this send.
        Send(Child(GMSTATUS_CHILD_LABEL), GMLABEL_MSG_COLOUR, reinterpret_cast<uintptr_t>(&colour));
    }

    // Bars ------------------------------------------------------------------------------
    void RefreshEnergy()
    {
        if (!Has(GMSTATUS_ENERGY)) return;
        const HFrame bar = Child(GMSTATUS_CHILD_ENERGY);
        ED_ASSERT_MSG(bar != 0, "GmAgentStatus: no energy bar");
        // Two kinds of empty bar: 2 for an inactive panel, 8 when there is no character to read.
        if ((state & GMSTATUS_INACTIVE) != 0) return EmptyBar(bar, 2);
        if (agent != 0 && AvIsCharacter(agent) != 0) {
            AvBarInfo info{};
            AvGetCharEnergy(agent, &info);
            return DrawBar(bar, FromBar(info), 3, kNoTint, 0.33f, 0, 0);
        }
        EmptyBar(bar, 8);
    }

    void RefreshHealth()
    {
        if (!Has(GMSTATUS_HEALTH)) return;
        const HFrame bar = Child(GMSTATUS_CHILD_HEALTH);
        ED_ASSERT_MSG(bar != 0, "GmAgentStatus: no health bar");
        if ((state & GMSTATUS_INACTIVE) != 0) return EmptyBar(bar, 2);
        if (agent != 0 && AvIsCharacter(agent) != 0) {
            AvBarInfo info{};
            AvGetCharHealth(agent, &info);
            const Reading r = FromBar(info);
            // A tinted bar is coloured by the agent, with index 7 while its avatar does not exist,
            // and ignores the condition flags below.
            if (Has(GMSTATUS_TINTED))
                return DrawBar(bar, r, 5, AvExists(agent) ? AvGetCharColorIndex(agent) : 7, 2, 1, 0);
            // Flags are tried in order of priority: 0x41 holds both 0x40 and 0x01 and gives kind
            // 7, not 0.
            const uint32_t kind = (r.flags & 0x40) != 0 ? 7 : (r.flags & 0x01) != 0 ? 0 : (r.flags & 0x400) != 0 ? 1 : 5;
            return DrawBar(bar, r, kind, kNoTint, 2, 1, (r.flags & 0x20) != 0 ? 0.8f : 0);
        }
        // This style draws a full bar where there is no character to read, instead of an empty
        // one.
        if (Has(GMSTATUS_FULL_NON_CHARACTER)) return DrawBar(bar, Reading{1, 1, 0, 1, 0}, 5, kNoTint, 2, 1, 0);
        EmptyBar(bar, 8);
    }

    // unit is the points per pip, minimum the lowest number the caption may show, and limit the
    // share of the bar to use, with 0 meaning the whole bar.
    void DrawBar(HFrame bar, const Reading& r, uint32_t kind, uint32_t tint, float unit, float minimum, float limit)
    {
        ED_ASSERT_MSG(bar != 0, "GmAgentStatus: drawing a missing bar");
        // Never draws past the cap: value 1.0 with cap 0.9 is drawn as 0.9.
        const float g = r.value < r.cap ? r.value : r.cap;
        EncodedText text = nullptr;
        int32_t pips = 0;
        if (Has(GMSTATUS_FULL)) {
            uint32_t n = 0;
            // With flag 0x10 the number stays 0, whatever the reading or the minimum says.
            if ((r.flags & 0x10) == 0) {
                // Health passes a minimum of 1, so 0.4 points left reads 1 and not 0. Energy
                // passes 0 and may read 0.
                const float points = r.maximum * g > minimum ? r.maximum * g : minimum;
                // The small addition keeps float error from losing a point: 239.9995 shows 240,
                // while 239.9 still shows 239.
                n = points > 0 ? static_cast<uint32_t>(std::floor(points + 0.001f)) : 0;
            }
            text = TextEncodeIdArgs(4, 1, n, 0);
            // Maximum 480 with rate 0.0125 is 6 points, which at 2 points per pip makes 3 pips. A
            // negative rate makes negative pips.
            const float p = r.maximum * r.rate / unit;
            // Checked before rounding, because a huge or non-finite number has no valid integer.
            // Such a rate shows no pips.
            pips = std::isfinite(p) && std::fabs(p) < 1000 ? static_cast<int32_t>(std::lround(p)) : 0;
        }
        uint32_t value = 0;
        uint32_t mark = 0;
        if (limit > 0) {
            // With limit 0.8 and a reading of 0.5 the fill ends at 0.4 of the range and the mark
            // stands at 0.8. The cap then affects the fill alone, through g.
            value = BarUnits(limit * g * kRange);
            mark = BarUnits(limit * kRange);
        } else {
            value = BarUnits(g * kRange);
            mark = BarUnits(r.cap * kRange);
        }
        // The reading keeps its value at or below its cap; a record that does
        // not (server data) shows the mark at the value.
        if (mark < value) mark = value;
        Send(bar, CTL_PROGRESS_MSG_SET_VALUE, value);
        Send(bar, CTL_PROGRESS_MSG_SET_CAPTION, reinterpret_cast<uintptr_t>(text));
        Send(bar, UI_PROGRESS_STAT_SECONDARY, mark);
        // The sign survives as a wrapped 32-bit word: -2 pips are sent as 0xFFFFFFFE.
        Send(bar, UI_PROGRESS_STAT_MARKS, static_cast<uint32_t>(pips));
        Send(bar, UI_PROGRESS_STAT_COLOUR, tint);
        Send(bar, UI_PROGRESS_STAT_TYPE, kind);
    }

    // Overwrites the same six settings as DrawBar, so no caption, pip or colour of the last
    // reading stays behind. The mark goes to the far end of the bar.
    static void EmptyBar(HFrame bar, uint32_t kind)
    {
        Send(bar, CTL_PROGRESS_MSG_SET_VALUE, 0);
        Send(bar, CTL_PROGRESS_MSG_SET_CAPTION, 0);
        Send(bar, UI_PROGRESS_STAT_SECONDARY, GMSTATUS_BAR_RANGE);
        Send(bar, UI_PROGRESS_STAT_MARKS, 0);
        Send(bar, UI_PROGRESS_STAT_TYPE, kind);
        Send(bar, UI_PROGRESS_STAT_COLOUR, kNoTint);
    }

    // Framework operations ---------------------------------------------------------------
    void OnTime(uintptr_t) override
    {
        ED_ASSERT_MSG(Has(GMSTATUS_ENERGY | GMSTATUS_HEALTH), "GmAgentStatus: frame time without bars");
        // Read every frame because none of the broadcasts handled here reports a change in health
        // or energy.
        RefreshEnergy();
        RefreshHealth();
    }

    void OnEnable(uintptr_t enabled) override
    {
        if (enabled != 0)
            FrSetMouseFlags(frame, kMouseFlags, 0);
        else
            FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    }

    void OnMouseOver(uintptr_t entered) override { SetBit(GMSTATUS_MOUSE_OVER, entered != 0); }

    void OnMouseDown(uintptr_t arg) override
    {
        const auto* press = reinterpret_cast<const FrMouseRecord*>(arg);
        if (press == nullptr || press->button != 0) return;
        const bool twice = (press->doubleClick & 1) != 0;
        // A single press sends 6 on either kind of panel; a double press sends 3, or 7 on a full
        // panel.
        uint32_t flags = twice ? 3 : 6;
        if (Has(GMSTATUS_FULL)) {
            CallOut();
            flags = twice ? 7 : 6;
        }
        // Copied because a handler of the broadcast may destroy this panel. After it, the members
        // must not be touched until FrIsValid has confirmed the frame.
        const HFrame self = frame;
        if (player != 0)
            FrUiBroadcast<UI_MSG_SELECT_PLAYER>({flags, player});
        else
            FrUiBroadcast<UI_MSG_SELECT_AGENT>({flags, agent});
        if (FrIsValid(self) != 0 && MsCliGetInstanceType() == 0) FrNotifyParent(self, 6, 1, 0);
    }

    // Works just while action 148 is held, on a panel with a bar and for a character. A dead one
    // sends a single request with 0; otherwise each bar sends its own, so a panel with both sends
    // two.
    void CallOut()
    {
        const bool health = Has(GMSTATUS_HEALTH);
        const bool energy = Has(GMSTATUS_ENERGY);
        if (!(health || energy) || !GmChatIsAction148Held() || agent == 0 || AvIsCharacter(agent) == 0) return;
        if ((state & GMSTATUS_DEAD) != 0) return CharCliSendRequest27(0, agent);
        if (health) CharCliSendRequest27(5, agent);
        if (energy) CharCliSendRequest27(1, agent);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrClientSizeMsg*>(arg);
        // An area without width or height leaves the children where they were.
        if (msg->width <= 0 || msg->height <= 0) return;
        float rect[4] = {0, 0, msg->width, msg->height};
        const HFrame energy = Child(GMSTATUS_CHILD_ENERGY);
        const HFrame health = Child(GMSTATUS_CHILD_HEALTH);
        if (Has(GMSTATUS_CORE_ACTION)) {
            if (const HFrame core = Child(GMSTATUS_CHILD_CORE)) MarginsPlace(core, 0x86, rect, nullptr);
            MarginsInset(MARGINS_LEFT, rect, 3);
        }
        if (Has(GMSTATUS_ENERGY)) {
            ED_ASSERT_MSG(energy != 0, "GmAgentStatus: no energy bar");
            // With both bars the energy bar gets a strip 12 high, and must be placed before the
            // health bar fills the rest. Alone, it fills the whole area.
            if (Has(GMSTATUS_HEALTH)) {
                MarginsSpec strip{MARGINS_SPEC_HEIGHT, 0, 12, 0, 0, 0, 0};
                MarginsPlace(energy, 0x121, rect, &strip);
            } else {
                MarginsPlace(energy, 0x60, rect, nullptr);
            }
        }
        if (Has(GMSTATUS_HEALTH)) {
            ED_ASSERT_MSG(health != 0, "GmAgentStatus: no health bar");
            MarginsPlace(health, 0x60, rect, nullptr);
        }
        // The bars are already placed, so these insets move just the icon, dot and label that lie
        // over them.
        MarginsInset(MARGINS_LEFT, rect, 3);
        MarginsInset(MARGINS_RIGHT, rect, 4);
        if (const HFrame icon = Child(GMSTATUS_CHILD_FLAG)) MarginsPlace(icon, 0x86, rect, nullptr);
        // A hidden dot takes no room, so the label can run further to the right.
        if (const HFrame dot = Child(GMSTATUS_CHILD_DOT); dot != 0 && FrIsShown(dot) != 0) {
            MarginsPlace(dot, 0x8A, rect, nullptr);
            MarginsInset(MARGINS_RIGHT, rect, 4);
        }
        if (const HFrame label = Child(GMSTATUS_CHILD_LABEL)) {
            if (Has(GMSTATUS_FULL_NON_CHARACTER) || (agent != 0 && AvExists(agent) && AvGetType(agent) == kCharacterType)) {
                MarginsInset(MARGINS_LEFT, rect, 2);
                MarginsPlace(label, 6, rect, nullptr);
            } else {
                MarginsPlace(label, 2, rect, nullptr);
            }
        }
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
        const float w = msg->width;
        const float h = msg->height;
        float size[2] = {w, 22};
        if (Has(GMSTATUS_THIN)) {
            if (h <= w) {
                // A thin bar is 8 percent of its length, no thicker than the space given and no
                // thinner than 4: 200 by 50 gives 16, and 40 by 30 gives 3.2, raised to 4. A space
                // taller than wide makes an upright bar by the same rule.
                const float t = w * 0.08f < h ? w * 0.08f : h;
                size[1] = t < 4 ? 4 : t;
            } else {
                const float t = h * 0.08f < w ? h * 0.08f : w;
                size[0] = t < 4 ? 4 : t;
                size[1] = h;
            }
        }
        // Room for the strip of 12 that OnClientSize gives the energy bar: 22 becomes 34. Keep the
        // two numbers equal.
        if (Has(GMSTATUS_ENERGY) && Has(GMSTATUS_HEALTH)) size[1] += 12;
        msg->size[0] = size[0];
        msg->size[1] = size[1];
    }

    // Broadcasts -------------------------------------------------------------------------
    void OnBroadcast(uint32_t id, uintptr_t arg)
    {
        // Turned away once here, so the cases below can read their records without a null test.
        if (arg == 0) return;
        switch (id) {
        case AV_MSG_CHAR_CREATED:
        case AV_MSG_CHAR_REMOVED: {
            const uint32_t who = id == AV_MSG_CHAR_CREATED ? FrUiArg<AV_MSG_CHAR_CREATED>(arg)->w[0]
                                                            : FrUiArg<AV_MSG_CHAR_REMOVED>(arg)->w[0];
            if (who == agent && agent != 0 && Has(GMSTATUS_TRACK_AVATAR)) {
                const uint32_t before = state;
                // Written directly and not through SetBit, because this bit changes the label
                // colour but no highlight.
                state = id == AV_MSG_CHAR_REMOVED ? (state | GMSTATUS_NO_AVATAR) : (state & ~GMSTATUS_NO_AVATAR);
                if (state != before) RefreshLabelColour();
            }
            break;
        }
        case AV_MSG_CHAR_STATUS: {
            // {agent, new flags, changed flags}
            const auto* const status = FrUiArg<AV_MSG_CHAR_STATUS>(arg);
            // Acts when bit 0x10 is among the changed flags: new 0x10 with changed 0x10 marks the
            // agent dead, new 0 with changed 0x10 revives it, and changed 0x04 alone is ignored.
            if (status->w[0] == agent && agent != 0 && (status->w[2] & 0x10) != 0) {
                const uint32_t before = state;
                state = (status->w[1] & 0x10) != 0 ? (state | GMSTATUS_DEAD) : (state & ~GMSTATUS_DEAD);
                if (state != before) RefreshLabelColour();
            }
            break;
        }
        case AV_MSG_SELECTION:
            SelectionCheck(FrUiArg<AV_MSG_SELECTION>(arg)->first);
            break;
        case UI_MSG_PARTY_PLAYER_FLAG1: {
            // The own party's (0) player entry after the change.
            const PyCliUiEntry* const change = FrUiArg<UI_MSG_PARTY_PLAYER_FLAG1>(arg);
            const auto* const entry = static_cast<const PyCliPlayer*>(change->entry);
            if (change->party == 0 && entry != nullptr && entry->player == player) RefreshFlag();
            break;
        }
        default:
            break;
        }
    }
};

// Shared by the party icons; it is 0 outside startup and shutdown, and nothing is drawn without
// it.
HFrameImageList g_flagList = 0;

} // namespace

uint32_t GmAgentStatusProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const uint32_t id = record->message;
    const bool bound = record->param != nullptr && *record->param != 0;
    // There is no instance to fetch yet, so the framework gets the message.
    if (!bound) return UiCtlInstance<CAgentStatus>::Proc(record, arg, out);
    CAgentStatus* const panel = UiCtlInstance<CAgentStatus>::Get(record);
    switch (id) {
    case GMSTATUS_MSG_AGENT:
        panel->SetAgent(static_cast<uint32_t>(arg));
        return 0;
    case GMSTATUS_MSG_ACTIVE:
        panel->SetActive(static_cast<uint32_t>(arg));
        return 0;
    case GMSTATUS_MSG_PLAYER:
        panel->SetPlayer(static_cast<uint32_t>(arg));
        return 0;
    case GMSTATUS_MSG_SELECTED:
        // Sets or clears the bit outright, without SelectionCheck's exception for instance type 0,
        // so a parent can take the highlight away.
        panel->SetBit(GMSTATUS_SELECTED, arg != 0);
        return 0;
    case GMSTATUS_MSG_LABEL_69:
        CAgentStatus::Send(panel->Child(GMSTATUS_CHILD_LABEL), GMLABEL_MSG_NAME, arg);
        return 0;
    case GMSTATUS_MSG_LABEL_70:
        CAgentStatus::Send(panel->Child(GMSTATUS_CHILD_LABEL), GMLABEL_MSG_PROFESSIONS, arg);
        return 0;
    case FR_MSG_MEASURE:
        panel->OnMeasure(arg);
        return 0;
    case AV_MSG_CHAR_CREATED:
    case AV_MSG_CHAR_REMOVED:
    case AV_MSG_CHAR_STATUS:
    case AV_MSG_SELECTION:
    case UI_MSG_PARTY_PLAYER_FLAG1:
        panel->OnBroadcast(id, arg);
        return 0;
    default:
        break;
    }
    return UiCtlInstance<CAgentStatus>::Proc(record, arg, out);
}

uint32_t GmAgentStatusFlagProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_STARTUP: {
        ED_ASSERT_MSG(g_flagList == 0, "GmAgentStatusFlag: image list made twice");
        const uint32_t cell[2] = {32, 32};
        // The sheet has room for four cells of 32 by 32, and the build case draws the one with
        // index 1.
        const uint32_t sheet[2] = {128, 32};
        char16_t name[8] = {};
        FileIdName(GMSTATUS_ART_PARTY_FLAG, name);
        g_flagList = FrImageListCreate(ImgFormat(2), 7, 18, cell, sheet, name, 3);
        return 0;
    }
    case FR_MSG_CLASS_SHUTDOWN:
        HandleCloseSafe(g_flagList);
        // Must return to 0 after closing, or the assertion at the next class startup would fail.
        g_flagList = 0;
        return 0;
    case FR_MSG_BUILD: {
        const auto* build = reinterpret_cast<const FrBuildRecord*>(arg);
        if (g_flagList != 0 && (build->layers & 1) != 0)
            FrAddImageListItem(record->frame, build->client, g_flagList, 1, 0, nullptr);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
        // The icon asks for 24 by 24, less than its 32 by 32 cell, and is drawn into the client
        // area it is given.
        msg->size[0] = 24;
        msg->size[1] = 24;
        return 0;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
