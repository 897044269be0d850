// PtEntry: the party entry rows and the join panel (see the header).
#include "Products/Kv/Windows/Party/PtEntry.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmAgentNameLabel.h"
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"
#include "Products/Kv/Windows/Party/PtRoster.h"
#include "Products/Kv/Windows/Party/PtUtil.h"

namespace {

constexpr uint32_t kNameStyle = GMLABEL_CHARACTER;  // 0x2000
constexpr uint32_t kCountStyle = 0x22000;
// The same style bit that makes a roster the join roster also marks an entry row, where Kind()
// tests it.
constexpr uint32_t kIncomingStyle = PT_ROSTER_STYLE_JOIN;
constexpr uint32_t kButtonStyle = 0x8300;
constexpr uint32_t kJoinRosterStyle = 0x8200;
constexpr float kLeastButtonWidth = 100;
// The id that stands in for a missing text and the starting value that PtPartyTooltipText appends
// to.
constexpr uint32_t kNoText = 1;
constexpr uint32_t kPlainName = 8;   // the literal name inside text 8 {7}

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The tooltip's offset from its placement.
constexpr float kNoOffset[2] = {0, 0};

// The party messages a tooltip follows: those whose first word is its party.
constexpr uint32_t kTipMessages[] = {UI_MSG_PARTY_HENCHMAN_ADDED, UI_MSG_PARTY_HENCHMAN_REMOVED,
                                     UI_MSG_PARTY_HENCHMEN_CLEARED, UI_MSG_PARTY_HERO_ADDED,
                                     UI_MSG_PARTY_HERO_REMOVED,   UI_MSG_PARTY_PLAYER_ADDED,
                                     UI_MSG_PARTY_PLAYER_REMOVED};

// A text that may be missing (an unknown player or agent): the empty text.
EncodedText OrEmpty(EncodedText text) { return text != nullptr ? text : TextEncodeId(kNoText); }

// Builds one tooltip line from text `id`: argument 10 is the agent's profession, argument 11 the
// name, and the final 0 closes the id/value pairs. Each value goes through OrEmpty, so an unknown
// agent or player still yields a complete line with a blank in it.
EncodedText Line(uint32_t id, uint32_t agent, EncodedText name)
{
    return TextEncodeIdArgs(id, 10, OrEmpty(GmAgentProfessionText(agent, false)), 11, OrEmpty(name), 0);
}

// An encoded name is used as it is. Otherwise the plain name is wrapped as argument 7 of text 8,
// with a null plain name replaced by an empty string.
EncodedText AgentName(uint32_t agent)
{
    const CharCliName name = CharCliGetAgentName(agent);
    if (name.encoded != nullptr)
        return name.encoded;
    return TextEncodeIdArgs(kPlainName, 7, name.plain != nullptr ? name.plain : u"", 0);
}

// The tooltip's provider: the text again whenever its party changes.
class CPartyTip : public CUiTipProvider {
public:
    // Builds at once so that GetText has a text before the first party message arrives.
    explicit CPartyTip(uint32_t p) : party(p) { Build(); }

    // The pointer leads into the provider's own buffer, which the next Build rewrites.
    const uint16_t* GetText() override { return text.Data(); }

    // Returns true only when the text was rebuilt. Reading the first word of `arg` as a party id
    // is valid just for the messages in kTipMessages, so the id is compared before `arg` is
    // dereferenced.
    bool HandleMsg(const FrMsgRecord* record, uintptr_t arg) override
    {
        for (const uint32_t id : kTipMessages)
            if (record->message == id && arg != 0 && *reinterpret_cast<const uint32_t*>(arg) == party) {
                Build();
                return true;
            }
        return false;
    }

    // Returns the number of ids written, not the number that exist: a capacity of 3 gives 3, a
    // capacity of 10 gives 7.
    uint32_t ListMsgs(uint32_t* ids, uint32_t capacity) override
    {
        uint32_t n = 0;
        for (const uint32_t id : kTipMessages)
            if (n < capacity)
                ids[n++] = id;
        return n;
    }

private:
    void Build()
    {
        const EncodedText built = PtPartyTooltipText(party);
        // The buffer is emptied first because the concatenation adds to what is there; without
        // this each party change would append another copy of the tooltip.
        text.Shrink(0);
        TextBufferConcat(&text, built);
    }

    uint32_t party;
    TArray<uint16_t> text;
};

// The entry row ----------------------------------------------------------------------------

class CPtPartyEntry : public CtlInstanceOps, public IUiTipSource {
public:
    // Set once in OnAttach, before the other methods use it; it decides which party messages and
    // selections concern this row.
    uint32_t party = 0;

    // The provider gets the party id by value and keeps no pointer back to the row.
    CUiTipProvider* CreateProvider() override { return new CPartyTip(party); }

    // One class serves both rosters: rows with the join style stand for parties that invited us,
    // the others for parties we invited.
    uint32_t Kind() const { return FrTestStyle(frame, kIncomingStyle) != 0 ? PT_SEL_INVITED_BY : PT_SEL_INVITED; }
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t* param) override
    {
        party = param != nullptr ? uint32_t(*param) : 0;
        ED_ASSERT_MSG(party != 0, "PtPartyEntry: created without a party");
        const HFrame name = FrCreate(frame, kNameStyle, PT_ENTRY_NAME, GmAgentNameLabelProc, 0, u"NameProf");
        const HFrame selection = FrCreate(frame, 0, PT_ENTRY_SELECTION, GmCtlSelectionProc, 0, u"Selection");
        FrSetOrder(selection, -1);
        const HFrame count = FrCreate(frame, kCountStyle, PT_ENTRY_COUNT, CtlTextProc, 0, u"TxtCount");
        // The row handles presses and hovering itself, so the mouse flags of its children are
        // cleared.
        for (const HFrame child : {name, selection, count})
            FrSetMouseFlags(child, 0, ~0u);
        Count();
        Name();
        // Selected in the world already: the roster takes it.
        SelectFromWorld(AvSelectGetCurrent());
        // Follows later changes of the world selection; the call above covers only the one that
        // exists at creation.
        FrRegisterMsg(frame, AV_MSG_SELECTION);
        PtRegisterPartyMessages(frame);
    }

    // The row is named after the party's player at index 0. A party without players sends 0 as the
    // player.
    void Name()
    {
        const PyCliPlayer* first = PyCliGetPartyPlayer(party, 0);
        FrSendMsg(Child(PT_ENTRY_NAME), GMLABEL_MSG_PLAYER, first != nullptr ? first->player : 0, nullptr);
    }

    // Chooses between two looks. A size of 0 or 1 hides the count, drops the tooltip and applies
    // the form without a count; a size of 3 shows the count text with 3, sets the tooltip and
    // applies the full form.
    void Count()
    {
        const uint32_t size = PtPartySize(party);
        const HFrame count = Child(PT_ENTRY_COUNT);
        if (size < 2) {
            FrClearTip(frame);
            FrShow(count, 0);
            FrApplyForm(frame, PT_ENTRY_FORM_NO_COUNT);
        } else {
            // Set only when there is none yet, since the provider follows party changes on its
            // own. The cast matters: the class has two bases, so the address of its IUiTipSource
            // part can differ from `this`.
            if (FrHasTip(frame) == 0)
                FrSetTip(frame, 0, UiTipDynamicProc, static_cast<IUiTipSource*>(this), 0);
            CtlTextSetText(count, TextEncodeIdArgs(PT_ENTRY_COUNT_TEXT, 1, size, 0));
            FrShow(count, 1);
            FrApplyForm(frame, PT_ENTRY_FORM);
        }
    }

    // Any player of the party counts, not just the one whose name is shown. The agent is first
    // resolved to its owning player; agent 0 or an agent without an owner changes nothing.
    void SelectFromWorld(uint32_t agent)
    {
        if (agent == 0)
            return;
        const uint32_t owner = AvGetPlayerOwner(agent);
        if (owner != 0 && PyCliFindPartyPlayer(party, owner, nullptr))
            Raise();
    }

    // Only asks the parent to select this party. The highlight and colour change later, when
    // PT_ROW_MSG_SELECT comes back. The record lives on the stack, so a receiver must copy what it
    // wants to keep.
    void Raise()
    {
        const PtSelection s = {Kind(), 1, party};
        FrNotifyParent(frame, PT_ROW_NOTIFY_SELECT, Ptr(&s), 0);
    }

    void Colour(bool present)
    {
        uint32_t colour = present ? PT_ENTRY_SELECTED_COLOUR : PT_ENTRY_NORMAL_COLOUR;
        FrSendMsg(Child(PT_ENTRY_NAME), GMLABEL_MSG_COLOUR, Ptr(&colour), nullptr);
        FrSendMsg(Child(PT_ENTRY_COUNT), CTL_TEXT_MSG_COLOUR, Ptr(&colour), nullptr);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        const uint32_t message = record->message;
        switch (message) {
        case FR_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrMouseRecord*>(arg);
            if (m == nullptr || m->button != 0)
                return true;
            // The handle is copied because the broadcast below may destroy this row; after it, no
            // member may be read until FrIsValid has confirmed the frame.
            const HFrame self = frame;
            // The first value is 3 for a double click and 6 for a single one. With no player in
            // the party the broadcast is skipped, but the row is still raised.
            if (const PyCliPlayer* first = PyCliGetPartyPlayer(party, 0); first != nullptr)
                FrUiBroadcast<UI_MSG_SELECT_PLAYER>({(m->doubleClick & 1) != 0 ? 3u : 6u, first->player});
            if (FrIsValid(self))
                Raise();
            return true;
        }
        case FR_MSG_MOUSE_OVER:
            FrSendMsg(Child(PT_ENTRY_SELECTION), GM_CTL_SELECTION_MSG_HOVER, arg != 0 ? 1 : 0, nullptr);
            return false;
        case FR_MSG_PLACED:
            // The two placement values swap with the side that PtCentreOnLeft reports, and are set
            // again at each placement because the row may have moved.
            if (PtCentreOnLeft(frame))
                FrSetTipParams(frame, 12, 10, kNoOffset);
            else
                FrSetTipParams(frame, 10, 12, kNoOffset);
            return false;
        case PT_ROW_MSG_SELECT:
            if (const auto* s = reinterpret_cast<const PtSelection*>(arg);
                s != nullptr && s->value == party && s->kind == Kind()) {
                // Party and kind both have to match, so rows of other parties keep their look. A
                // record for this party with `present` 0 turns the highlight off again.
                FrSendMsg(Child(PT_ENTRY_SELECTION), GM_CTL_SELECTION_MSG_SELECTED, s->present, nullptr);
                Colour(s->present != 0);
            }
            return true;
        case AV_MSG_SELECTION:
            if (const AvSelectionMsg* s = FrUiArg<AV_MSG_SELECTION>(arg); s != nullptr)
                SelectFromWorld(s->current);
            return true;
        default:
            break;
        }
        if (PtIsPartyMessage(message)) {
            if (const auto* words = reinterpret_cast<const uint32_t*>(arg); words != nullptr && words[0] == party) {
                // Any party message for this party may change its size. The name is renewed only
                // after a removal, which can bring another player to index 0.
                Count();
                if (message == UI_MSG_PARTY_PLAYER_REMOVED)
                    Name();
            }
            return true;
        }
        return false;
    }
};

// The join panel ----------------------------------------------------------------------------

class CPtJoin : public CtlInstanceOps {
public:
    uint32_t selected = 0;   // the selected invitation's party, 0 none

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t*)
    {
        for (const auto& [id, caption] : {std::pair{PT_JOIN_ACCEPT, PT_JOIN_ACCEPT_CAPTION},
                                         std::pair{PT_JOIN_DECLINE, PT_JOIN_DECLINE_CAPTION}}) {
            const HFrame button = UiCtlBtnCreate(frame, kButtonStyle, id, caption);
            // Disabled until Refresh below has both the leader flag and a selection to judge by.
            FrEnable(button, 0);
        }
        const CtlViewFrameDesc roster = {PT_ROSTER_STYLE_JOIN, PtRosterProc, 0};
        const HFrame view = FrCreate(frame, kJoinRosterStyle, PT_JOIN_ROSTER, UiCtlViewProc, Ptr(&roster), nullptr);
        // Zeroed so that, if the view could not be created, Take sees `present` 0 and leaves
        // nothing selected.
        PtSelection s = {};
        if (view != 0)
            FrSendMsg(view, PT_ROSTER_MSG_SELECTION, 0, &s);
        Take(s);
        Refresh();
        FrRegisterMsg(frame, UI_MSG_PARTY_LEADER);
    }

    void Take(const PtSelection& s)
    {
        // Cleared first, so an absent selection or one of another kind leaves 0, which keeps both
        // buttons disabled.
        selected = 0;
        if (s.present == 0)
            return;
        ED_ASSERT_MSG(s.kind == PT_SEL_INVITED_BY && s.value != 0, "PtJoin: a selection that is no invitation");
        if (s.kind == PT_SEL_INVITED_BY)
            selected = uint32_t(s.value);
    }

    // The buttons are visible only while flag 7 is set, and enabled only if an invitation is
    // selected as well. With the flag set and `selected` 0 they are shown but disabled.
    void Refresh()
    {
        const bool leader = PyCliIsFlag7();
        bool changed = false;
        for (const int32_t id : {PT_JOIN_ACCEPT, PT_JOIN_DECLINE}) {
            const HFrame button = Child(id);
            if (button == 0)
                continue;
            // Has to be read before FrShow, after which the old visibility is lost.
            changed = changed || (FrIsShown(button) != 0) != leader;
            FrShow(button, leader ? 1 : 0);
            FrEnable(button, leader && selected != 0 ? 1 : 0);
        }
        // Lay skips hidden buttons, so a change of visibility changes the panel's height. Enabling
        // or disabling alone needs no new layout.
        if (changed) {
            FrInvalidateSize(frame);
            FrRequestLayout(frame);
        }
    }

    void Answer(bool accept)
    {
        if (selected == 0)
            return;
        if (accept)
            PyCliSendRequest149(selected);
        else
            PyCliSendRequest151(selected);
        // Both wait for the roster's next selection.
        FrEnable(Child(PT_JOIN_ACCEPT), 0);
        FrEnable(Child(PT_JOIN_DECLINE), 0);
    }

    // Works from the bottom up: decline is placed first, accept goes above it, and the roster gets
    // the rest. With `total` given, the roster is taken at its own height to add up the size;
    // without it, the roster fills the space that remains.
    void Lay(float* r, float* total)
    {
        for (const int32_t id : {PT_JOIN_DECLINE, PT_JOIN_ACCEPT}) {
            const HFrame button = Child(id);
            if (button == 0 || FrIsShown(button) == 0)
                continue;
            MarginsSpec desc = {MARGINS_SPEC_WIDTH_AT_LEAST, kLeastButtonWidth, 0, 0, 0, 0, 0};
            MarginsLay(button, MARGINS_BOTTOM | MARGINS_CENTRE | MARGINS_TAKE_HEIGHT, r, total, &desc);
        }
        MarginsLay(Child(PT_JOIN_ROSTER),
                   total != nullptr ? MARGINS_BOTTOM | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT
                                    : MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT,
                   r, total);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
            if (n == nullptr)
                return true;
            if (n->childId == PT_JOIN_ROSTER && n->code == PT_ROSTER_NOTIFY_EMPTY) {
                // The roster's empty notification goes on to the parent as this panel's own
                // control notification, with its argument unchanged.
                FrNotifyParent(frame, FR_NOTIFY_CONTROL, n->arg, 0);
            } else if (n->childId == PT_JOIN_ROSTER && n->code == PT_ROSTER_NOTIFY_SELECTION) {
                // A null argument keeps the former `selected`; the buttons are brought up to date
                // in either case, which also ends the wait begun in Answer.
                if (n->arg != 0)
                    Take(*reinterpret_cast<const PtSelection*>(n->arg));
                Refresh();
            } else if ((n->childId == PT_JOIN_ACCEPT || n->childId == PT_JOIN_DECLINE) && n->code == FR_NOTIFY_CONTROL) {
                Answer(n->childId == PT_JOIN_ACCEPT);
            }
            return true;
        }
        case FR_MSG_CLIENT_SIZE:
        case FR_MSG_MEASURE:
            MarginsLayMessage(record->message, arg, [this](float* r, float* t) { Lay(r, t); });
            return true;
        case UI_MSG_PARTY_LEADER:
            Refresh();
            return true;
        default:
            return false;
        }
    }
};

} // namespace

// Lists each player followed by the heroes that player owns, then the henchmen. For players A and
// B, a hero H of B and a henchman M the lines are A, B, H, M, with a break before each but the
// first.
EncodedText PtPartyTooltipText(uint32_t party)
{
    EncodedText text = TextEncodeId(kNoText);
    bool first = true;
    const auto add = [&](EncodedText line) {
        if (!first)
            text = TextAppendId(text, PT_ENTRY_LINE_BREAK);
        first = false;
        text = TextConcat(text, line);
    };
    for (uint32_t k = 0; const PyCliPlayer* p = PyCliGetPartyPlayer(party, k); ++k) {
        add(Line(PT_ENTRY_MEMBER_LINE, CharCliGetPlayerAgent(p->player), CharCliGetPlayerName(p->player)));
        // The whole hero list is scanned again for each player to group heroes under their owner;
        // a hero whose owner is not among the party's players gets no line.
        for (uint32_t h = 0; const PyCliHero* hero = PyCliGetPartyHero(party, h); ++h)
            if (hero->owner == p->player)
                add(Line(PT_ENTRY_HERO_LINE, hero->agent, AgentName(hero->agent)));
    }
    for (uint32_t k = 0; const PyCliHenchman* h = PyCliGetPartyHenchman(party, k); ++k)
        add(Line(PT_ENTRY_MEMBER_LINE, h->agent, AgentName(h->agent)));
    return text;
}

uint32_t PtPartyEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtPartyEntry>::Proc(record, arg, out);
}
uint32_t PtJoinProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtJoin>::Proc(record, arg, out);
}
