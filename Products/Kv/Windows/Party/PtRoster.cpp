// PtRoster: the party roster (see the header).
#include "Products/Kv/Windows/Party/PtRoster.h"

#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Party/PtUtil.h"

namespace {

// Builds and maintains the list of one party's members as a frame with one child frame list per
// group, each row keyed by a player number, agent id or party index. OnAttach makes the lists the
// style and instance type call for, fills them from the party state, then registers for the
// messages that keep them current. Those messages pass through OnMessage into the add and remove
// methods, which maintain per-kind counts, mark the roster as changed and ask for a new layout.
// Row notifications come in through OnChild and may move the single selection, which is handed to
// the parent. A removal that touches the selection must also move or clear it.
constexpr uint32_t kListStyle = 0x300;
constexpr uint32_t kHeaderStyle = 0xB00;
constexpr uint32_t kTitleStyle = 0xB00;
constexpr uint32_t kRowStyleMask = 0x1FFF;
constexpr uint32_t kInvitedByRowStyle = 0x2000;
constexpr uint32_t kInvitedRowStyle = 0;
constexpr uint32_t kMouseFlags = 17;
constexpr float kDimTitle = 0.7f;
constexpr float kTitleGap = 2;
constexpr float kTitleInset = 8;
// The total sits in the slot after the last kind, which is why counts has PT_SEL_KINDS + 1
// elements.
constexpr uint32_t kTotal = PT_SEL_KINDS;
constexpr uint32_t kOutpostInstance = 0;
// The character record flags the ally lists read (name record word 4).
constexpr uint32_t kRecordFlagsWord = 4;
// AddAlly tests these bits. kAllyFlagged matters when the roster has
// PT_ROSTER_STYLE_FLAGGED_ALLIES. Either skip bit drops an ally that has no skill bar, while one
// with a skill bar is listed regardless of them.
enum : uint32_t {
    kAllyFlagged = 0x400,
    kAllySkipA = 0x100,
    kAllySkipB = 0x4000,
};
// The invitation-ended message's lists: 0 and 2 incoming, 1 and 3 outgoing.
constexpr uint32_t kLastInvitationList = 3;

// Lay stacks the lists from the top in this order and Enable walks the same array, so a new list
// must be added here to be placed and enabled.
constexpr int32_t kLists[] = {PT_ROSTER_PLAYERS, PT_ROSTER_HENCHMEN, PT_ROSTER_INVITED_BY,
                              PT_ROSTER_ALLIES,  PT_ROSTER_OTHERS,   PT_ROSTER_INVITED};

// The header above a list (0: none).
int32_t HeaderOf(int32_t list)
{
    if (list == PT_ROSTER_ALLIES)
        return PT_ROSTER_ALLIES_HEADER;
    if (list == PT_ROSTER_OTHERS)
        return PT_ROSTER_OTHERS_HEADER;
    // 0 is also the id of the players list, but no header uses it, so callers can read it as "no
    // header".
    return 0;
}

// The list that holds the rows of a selection kind (-1: none).
int32_t ListOfKind(uint32_t kind)
{
    switch (kind) {
    case PT_SEL_HENCHMAN: return PT_ROSTER_HENCHMEN;
    // A hero has no list row of its own. It belongs to its owner's player row, so both kinds lead
    // to the players list.
    case PT_SEL_HERO:
    case PT_SEL_PLAYER: return PT_ROSTER_PLAYERS;
    case PT_SEL_INVITED_BY: return PT_ROSTER_INVITED_BY;
    case PT_SEL_INVITED: return PT_ROSTER_INVITED;
    default: return -1;
    }
}

uint32_t RecordFlags(uint32_t agent)
{
    // An agent without a name record reads as 0: it passes the skip bits but fails the
    // flagged-allies filter.
    const uint32_t* record = CharCliGetAgentNameRecord(agent);
    return record != nullptr ? record[kRecordFlagsWord] : 0;
}

class CPtRoster : public CtlInstanceOps {
public:
    uint32_t party = 0;
    // Set by Changed and reset to 0 when the parent reads it with PT_ROSTER_MSG_CHANGED.
    uint32_t changed = 0;
    // While present is 0 nothing is selected, and kind and value must not be relied on.
    PtSelection selection = {};
    // Indexed by selection kind, with the total at kTotal. Ally rows are not counted, so a roster
    // holding just allies still counts as empty.
    uint32_t counts[PT_SEL_KINDS + 1] = {};

    bool Join() const { return FrTestStyle(frame, PT_ROSTER_STYLE_JOIN) != 0; }
    HFrame List(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t* param)
    {
        // A missing creation parameter means party 0, the own party.
        party = param != nullptr ? uint32_t(*param) : 0;
        // The lists must exist before any row is added, because the add methods return quietly
        // when their list is missing. Join-request mode skips these and gets just the incoming
        // invitations below.
        if (!Join()) {
            MakeList(PT_ROSTER_PLAYERS);
            MakeList(PT_ROSTER_HENCHMEN);
            MakeList(PT_ROSTER_ALLIES);
            MakeHeader(PT_ROSTER_ALLIES_HEADER, PT_ROSTER_ALLIES_TEXT);
            MakeList(PT_ROSTER_OTHERS);
            MakeHeader(PT_ROSTER_OTHERS_HEADER, PT_ROSTER_OTHERS_TEXT);
        }
        if (FrTestStyle(frame, PT_ROSTER_STYLE_TITLE) != 0) {
            const HFrame title = FrCreate(frame, kTitleStyle, PT_ROSTER_TITLE, CtlTextMlProc, 0, nullptr);
            if (title != 0) {
                CtlTextMlSetText(title, PtInstanceEntryTitle(party));
                if (FrTestStyle(frame, PT_ROSTER_STYLE_DIM_TITLE) != 0)
                    FrSetAlpha(title, kDimTitle);
            }
        }
        // Invitation lists exist in instances of type 0 alone. Elsewhere neither list is made and
        // the invitation messages are not registered.
        if (MsCliGetInstanceType() == kOutpostInstance) {
            std::vector<uint32_t> parties;
            if (Join()) {
                MakeList(PT_ROSTER_INVITED_BY);
                PyCliGetInvitationsReceived(&parties);
                for (const uint32_t p : parties)
                    AddInvitation(PT_ROSTER_INVITED_BY, p);
                FrRegisterMsg(frame, UI_MSG_PARTY_INVITED_BY);
            } else {
                MakeList(PT_ROSTER_INVITED);
                PyCliGetInvitationsSent(&parties);
                for (const uint32_t p : parties)
                    AddInvitation(PT_ROSTER_INVITED, p);
                FrRegisterMsg(frame, UI_MSG_PARTY_INVITED);
            }
            // Registered in both modes although each has just one of the two lists.
            // OnInvitationEnded drops an ending whose list was not made here.
            FrRegisterMsg(frame, UI_MSG_PARTY_INVITATION_ENDED);
        }
        if (!Join()) {
            // The index runs until the state returns null, so an empty party adds no rows. The
            // entry pairs the party with the record, the same form the added messages carry.
            for (uint32_t k = 0; const PyCliPlayer* p = PyCliGetPartyPlayer(party, k); ++k) {
                const PyCliUiEntry entry = {party, p};
                AddRow(PT_SEL_PLAYER, int32_t(p->player), PtPlayerProc, &entry);
            }
            for (uint32_t k = 0; const PyCliHenchman* h = PyCliGetPartyHenchman(party, k); ++k) {
                const PyCliUiEntry entry = {party, h};
                AddRow(PT_SEL_HENCHMAN, int32_t(h->agent), PtHenchmanProc, &entry);
            }
            for (uint32_t k = 0; const uint32_t* agent = PyCliGetPartyMinion(party, k); ++k) {
                const PyCliUiEntry entry = {party, agent};
                AddAlly(*agent, &entry);
            }
            // Registration comes after the fill, so the rows above are made from the state and
            // later changes arrive as messages.
            for (const uint32_t id : {UI_MSG_PARTY_HENCHMAN_ADDED, UI_MSG_PARTY_HENCHMAN_REMOVED,
                                      UI_MSG_PARTY_HENCHMEN_CLEARED, UI_MSG_PARTY_PLAYER_ADDED,
                                      UI_MSG_PARTY_PLAYER_REMOVED, UI_MSG_PARTY_MINION_ADDED,
                                      UI_MSG_PARTY_MINION_REMOVED})
                FrRegisterMsg(frame, id);
        }
    }

    void MakeList(int32_t id) { FrCreate(frame, kListStyle, id, CtlFrameListProc, 0, nullptr); }

    void MakeHeader(int32_t id, uint32_t text)
    {
        const HFrame header =
            FrCreate(frame, kHeaderStyle, id, UiCtlGroupHeaderProc, reinterpret_cast<uintptr_t>(TextEncodeId(text)), nullptr);
        if (header == 0)
            return;
        // The header starts open but hidden. AddAlly shows it with the first row of its list and
        // RemoveAlly hides it again when that list runs empty.
        FrSendMsg(header, UI_CTL_GROUP_MSG_SET_OPEN, 1, nullptr);
        FrShow(header, 0);
    }

    void Changed()
    {
        // The flag lets the parent find out later that rows changed, while the two calls below
        // make this frame measure and place itself again.
        changed = 1;
        FrInvalidateSize(frame);
        FrRequestLayout(frame);
    }

    // Hands the roster's low 13 style bits to its rows and drops the join and title bits. A roster
    // style of 0x4C00 gives rows 0x0C00.
    uint32_t RowStyle() const { return FrTestStyle(frame, 0xFFFFFFFFu) & kRowStyleMask; }

    HFrame MakeRow(HFrame list, uint32_t style, int32_t id, FrProc proc, const void* record)
    {
        // A row reported twice replaces the old one.
        if (FrGetChildById(list, id) != 0)
            FrSendMsg(list, CTL_FRAMELIST_MSG_REMOVE, uintptr_t(uint32_t(id)), nullptr);
        const HFrame row = CtlFrameListAddFrame(list, style, id, proc, reinterpret_cast<uintptr_t>(record));
        // Enable reaches the rows that exist when it runs, so a row made later has to copy the
        // roster's present state here.
        if (row != 0)
            FrEnable(row, FrIsEnabled(frame));
        Changed();
        return row;
    }

    // A counted row: kind's count and the total grow unless it replaced one.
    void AddRow(uint32_t kind, int32_t id, FrProc proc, const void* record)
    {
        const HFrame list = List(ListOfKind(kind));
        if (list == 0)
            return;
        // Must be read before MakeRow, since afterwards a row with this id exists in both cases
        // and a replacement would be counted twice.
        const bool again = FrGetChildById(list, id) != 0;
        if (again)
            LogMsg(LOG_LEVEL_WARNING, "PtRoster: row %d of kind %u reported again; it replaces the old one", id, kind);
        MakeRow(list, RowStyle(), id, proc, record);
        if (!again)
            Count(kind, 1);
    }

    void AddInvitation(int32_t list, uint32_t other)
    {
        const uint32_t kind = list == PT_ROSTER_INVITED_BY ? PT_SEL_INVITED_BY : PT_SEL_INVITED;
        const HFrame l = List(list);
        if (l == 0)
            return;
        const bool again = FrGetChildById(l, int32_t(other)) != 0;
        // Invitation rows do not take RowStyle. They get 0x2000 for an incoming invitation and 0
        // for an outgoing one, and the party index itself travels in the pointer-sized record
        // argument.
        MakeRow(l, list == PT_ROSTER_INVITED_BY ? kInvitedByRowStyle : kInvitedRowStyle, int32_t(other),
                PtPartyEntryProc, reinterpret_cast<const void*>(uintptr_t(other)));
        if (!again)
            Count(kind, 1);
        // The first incoming invitation is selected at once, so join-request mode starts with a
        // selection. Later arrivals leave the selection alone. Count has to run first for the
        // comparison with 1 to hold.
        if (kind == PT_SEL_INVITED_BY && counts[kind] == 1 && !again)
            SelectFirst();
    }

    void Count(uint32_t kind, int32_t delta)
    {
        // Refuses the whole change, total included, so that kind counts and total stay in step.
        if (delta < 0 && counts[kind] < uint32_t(-delta)) {
            LogMsg(LOG_LEVEL_WARNING, "PtRoster: the count of kind %u would drop below zero", kind);
            return;
        }
        // A negative delta works through unsigned wraparound: 3 plus uint32_t(-1) gives 2. The
        // check above makes sure the result does not pass below zero.
        counts[kind] += uint32_t(delta);
        const uint32_t before = counts[kTotal];
        counts[kTotal] += uint32_t(delta);
        // The parent hears only of the crossings between zero and non-zero. A total going from 0
        // to 1 sends 1, from 1 to 0 sends 0, and from 2 to 1 sends nothing.
        if (before == 0 && counts[kTotal] != 0)
            FrNotifyParent(frame, PT_ROSTER_NOTIFY_EMPTY, 1, 0);
        else if (before != 0 && counts[kTotal] == 0)
            FrNotifyParent(frame, PT_ROSTER_NOTIFY_EMPTY, 0, 0);
    }

    // Removes a counted row; false (logged) when the list does not hold it.
    bool RemoveRow(uint32_t kind, int32_t id)
    {
        const HFrame list = List(ListOfKind(kind));
        // On false neither count nor layout has changed, and the player and henchman handlers then
        // leave the selection as it is.
        if (list == 0 || FrGetChildById(list, id) == 0) {
            LogMsg(LOG_LEVEL_WARNING, "PtRoster: the removal of row %d of kind %u, which is not listed", id, kind);
            return false;
        }
        FrSendMsg(list, CTL_FRAMELIST_MSG_REMOVE, uintptr_t(uint32_t(id)), nullptr);
        Count(kind, -1);
        Changed();
        return true;
    }

    bool Selected(uint32_t kind, uint64_t value) const
    {
        // Kind and value are compared together because the number spaces overlap: player number 5
        // and agent id 5 are different rows.
        return selection.present != 0 && selection.kind == kind && selection.value == value;
    }

    HFrame RowOf(const PtSelection& s) const
    {
        const int32_t list = ListOfKind(s.kind);
        ED_ASSERT_MSG(list >= 0, "PtRoster: a selection kind without rows");
        const HFrame l = list >= 0 ? List(list) : 0;
        if (l == 0)
            return 0;
        uint32_t id = uint32_t(s.value);
        // A hero's value packs the owner's player number with the hero's agent id. The first half
        // is the id of the player row that must be told about the highlight.
        if (s.kind == PT_SEL_HERO)
            PtUnpackPair(s.value, &id, nullptr);
        return FrGetChildById(l, int32_t(id));
    }

    void Select(const PtSelection& record)
    {
        if (selection.present != 0) {
            // The old row gets a copy with present 0, so its highlight goes while selection still
            // holds what RowOf needs to find it.
            PtSelection old = selection;
            old.present = 0;
            if (const HFrame row = RowOf(selection); row != 0)
                FrSendMsg(row, PT_ROW_MSG_SELECT, reinterpret_cast<uintptr_t>(&old), nullptr);
        }
        // The new record is stored before its row and the parent are told, so a query during
        // either call reads the new selection.
        if (record.present != 0) {
            selection = record;
            if (const HFrame row = RowOf(selection); row != 0)
                FrSendMsg(row, PT_ROW_MSG_SELECT, reinterpret_cast<uintptr_t>(&selection), nullptr);
        } else {
            selection = {};
        }
        // The parent is told on each call, also when the selection was cleared. It then receives a
        // record with present 0.
        FrNotifyParent(frame, PT_ROSTER_NOTIFY_SELECTION, reinterpret_cast<uintptr_t>(&selection), 0);
    }

    void Clear() { Select(PtSelection{}); }

    void SelectFirst()
    {
        ED_ASSERT_MSG(Join(), "PtRoster: an automatic selection outside join-request mode");
        HFrame first = 0;
        int32_t id = 0;
        // The row's id is the inviting party's index, which is also the selection value, so it can
        // be used directly.
        CtlFrameListGetAdjacent(List(PT_ROSTER_INVITED_BY), CTL_FRAMELIST_FIRST, 0, &first, &id);
        if (first != 0)
            Select(PtSelection{PT_SEL_INVITED_BY, 1, uint32_t(id)});
    }

    // Before the selected invitation's row goes: the next entry, else the one
    // before it (join-request mode); otherwise the selection is cleared.
    void ReselectBeforeRemoval(int32_t id)
    {
        // Must run while the row is still listed, since its neighbours are looked up from its id.
        // With rows in the order 4, 7, 9, removing 7 selects 9, removing 9 selects 7, and removing
        // a lone row clears the selection.
        if (selection.kind == PT_SEL_INVITED_BY && Join()) {
            const HFrame list = List(PT_ROSTER_INVITED_BY);
            int32_t other = 0;
            HFrame row = 0;
            CtlFrameListGetAdjacent(list, CTL_FRAMELIST_NEXT, id, &row, &other);
            if (row == 0)
                CtlFrameListGetAdjacent(list, CTL_FRAMELIST_PREV, id, &row, &other);
            if (row != 0) {
                Select(PtSelection{PT_SEL_INVITED_BY, 1, uint32_t(other)});
                return;
            }
        }
        Clear();
    }

    void AddAlly(uint32_t agent, const void* record)
    {
        const uint32_t flags = RecordFlags(agent);
        if (FrTestStyle(frame, PT_ROSTER_STYLE_FLAGGED_ALLIES) != 0 && (flags & kAllyFlagged) == 0)
            return;
        int32_t list = PT_ROSTER_ALLIES;
        // A skill bar decides the group: with one the ally goes to PT_ROSTER_ALLIES, without one
        // to PT_ROSTER_OTHERS, provided neither skip bit is set.
        if (CharCliHasSkillBar(agent) == 0) {
            if ((flags & (kAllySkipA | kAllySkipB)) != 0)
                return;
            list = PT_ROSTER_OTHERS;
        }
        const HFrame l = List(list);
        if (l == 0)
            return;
        // Goes straight to MakeRow and past Count, so allies do not influence the empty
        // notification. A repeated agent replaces its old row.
        MakeRow(l, RowStyle(), int32_t(agent), PtTeamAgentProc, record);
        if (const HFrame header = List(HeaderOf(list)); header != 0)
            FrShow(header, 1);
    }

    void RemoveAlly(uint32_t agent)
    {
        // The message does not say which group the ally is in, so both lists are searched and the
        // first that holds it is used.
        for (const int32_t list : {PT_ROSTER_OTHERS, PT_ROSTER_ALLIES}) {
            const HFrame l = List(list);
            if (l == 0 || FrGetChildById(l, int32_t(agent)) == 0)
                continue;
            FrSendMsg(l, CTL_FRAMELIST_MSG_REMOVE, agent, nullptr);
            uint32_t empty = 0;
            FrSendMsg(l, CTL_FRAMELIST_MSG_EMPTY, 0, &empty);
            if (empty != 0)
                if (const HFrame header = List(HeaderOf(list)); header != 0)
                    FrShow(header, 0);
            Changed();
            return;
        }
        LogMsg(LOG_LEVEL_WARNING, "PtRoster: the removal of ally %u, which is not listed", agent);
    }

    void OnInvitationEnded(uint32_t other, uint32_t which)
    {
        if (which > kLastInvitationList)
            return;
        // Odd list numbers are outgoing and even ones incoming, so 3 leads to PT_ROSTER_INVITED
        // and 2 to PT_ROSTER_INVITED_BY.
        const bool outgoing = which == 1 || which == 3;
        const int32_t list = outgoing ? PT_ROSTER_INVITED : PT_ROSTER_INVITED_BY;
        if (List(list) == 0)
            return;
        const uint32_t kind = outgoing ? PT_SEL_INVITED : PT_SEL_INVITED_BY;
        if (FrGetChildById(List(list), int32_t(other)) == 0) {
            LogMsg(LOG_LEVEL_WARNING, "PtRoster: the end of invitation %u, which is not listed", other);
            return;
        }
        // The selection moves first because ReselectBeforeRemoval needs the row in place.
        // RemoveRow then takes out a row that is no longer selected.
        if (Selected(kind, other))
            ReselectBeforeRemoval(int32_t(other));
        RemoveRow(kind, int32_t(other));
    }

    void OnRowNotify(int32_t list, const CtlFrameListEntryNotify* n)
    {
        if (n->code == PT_ROW_NOTIFY_SKILL_BAR && list == PT_ROSTER_OTHERS) {
            const uint32_t agent = uint32_t(n->childId);
            // The ally leaves this list before AddAlly files it again, so it is not listed in both
            // groups. AddAlly asks for the skill bar afresh and picks the list.
            FrSendMsg(List(list), CTL_FRAMELIST_MSG_REMOVE, agent, nullptr);
            const PyCliUiEntry entry = {party, &agent};
            AddAlly(agent, &entry);
            return;
        }
        if (n->code != PT_ROW_NOTIFY_SELECT || n->arg == 0)
            return;
        const auto* record = reinterpret_cast<const PtSelection*>(n->arg);
        // A deselection counts only if it names the current selection. Otherwise a late one from
        // an earlier row would clear the row chosen since.
        if (record->present == 0 && !Selected(record->kind, record->value))
            return;
        Select(*record);
    }

    void OnChild(const FrNotifyRecord* n)
    {
        if (n->childId == PT_ROSTER_OTHERS_HEADER || n->childId == PT_ROSTER_ALLIES_HEADER) {
            if (n->code == UI_CTL_GROUP_TOGGLED) {
                // Folding a group hides its list but keeps the rows. Lay skips a hidden list, so
                // the space closes up until the header is opened again.
                const int32_t list = n->childId == PT_ROSTER_OTHERS_HEADER ? PT_ROSTER_OTHERS : PT_ROSTER_ALLIES;
                if (const HFrame l = List(list); l != 0)
                    FrShow(l, n->arg != 0 ? 1 : 0);
                Changed();
            }
            return;
        }
        if (n->code == FR_NOTIFY_CONTROL && n->arg != 0)
            OnRowNotify(n->childId, reinterpret_cast<const CtlFrameListEntryNotify*>(n->arg));
    }

    void Enable(uint32_t on)
    {
        for (const int32_t id : kLists) {
            const HFrame list = List(id);
            if (list == 0)
                continue;
            // Rows are enabled one by one in creation order, in addition to their list. The title
            // is not in kLists and is handled separately below.
            for (HFrame row = FrGetRelated(list, FR_REL_FIRST_CREATED); row != 0;
                 row = FrGetRelated(list, FR_REL_NEXT_CREATED, row))
                FrEnable(row, on);
            FrEnable(list, on);
            FrSetMouseFlags(list, on != 0 ? kMouseFlags : 0, on != 0 ? 0 : kMouseFlags);
        }
        if (const HFrame title = List(PT_ROSTER_TITLE); title != 0) {
            FrEnable(title, on);
            FrSetMouseFlags(title, on != 0 ? kMouseFlags : 0, on != 0 ? 0 : kMouseFlags);
        }
        FrSetMouseFlags(frame, on != 0 ? kMouseFlags : 0, on != 0 ? 0 : kMouseFlags);
    }

    // The title row, then each shown header above its shown list, from the
    // top; the same run measures (total given) and places (total null).
    void Lay(float* r, float* total) const
    {
        const uint32_t top = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
        if (const HFrame title = List(PT_ROSTER_TITLE); title != 0) {
            // The title is given the offered width less 8, so a 200 wide roster measures its text
            // at 192.
            MarginsSpec desc = {MARGINS_SPEC_WIDTH, r[2] - r[0] - kTitleInset, 0, 0, 0, 0, 0};
            MarginsLay(title, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, r, total, &desc);
            MarginsLayInset(MARGINS_TOP, r, kTitleGap, total);
        }
        // Hidden and absent children both become 0, so an unmade list and a folded one are treated
        // alike.
        const auto shown = [](HFrame child) { return child != 0 && FrIsShown(child) != 0 ? child : 0; };
        for (const int32_t id : kLists) {
            if (const int32_t header = HeaderOf(id); header != 0)
                MarginsLay(shown(List(header)), top, r, total);
            MarginsLay(shown(List(id)), top, r, total);
        }
    }

    bool OurParty(uintptr_t arg) const
    {
        // The first word of these party messages is the party index. Rejecting a null argument
        // here also covers the reads the handlers make after this test.
        return arg != 0 && *reinterpret_cast<const uint32_t*>(arg) == party;
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        if (PtRosterCommonMessage(this, record, arg, out, "PtRoster: message 64 without an answer record"))
            return true;
        switch (record->message) {
        case UI_MSG_PARTY_HENCHMAN_ADDED:
            if (OurParty(arg)) {
                const auto* e = FrUiArg<UI_MSG_PARTY_HENCHMAN_ADDED>(arg);
                if (const auto* h = static_cast<const PyCliHenchman*>(e->entry); h != nullptr)
                    AddRow(PT_SEL_HENCHMAN, int32_t(h->agent), PtHenchmanProc, e);
            }
            return true;
        case UI_MSG_PARTY_HENCHMAN_REMOVED:
            if (OurParty(arg)) {
                const uint32_t agent = FrUiArg<UI_MSG_PARTY_HENCHMAN_REMOVED>(arg)->w[1];
                // Noted before the removal but acted on afterwards, and only if a row really went.
                // By then RowOf finds nothing, so Clear just resets the record and tells the
                // parent.
                const bool was = Selected(PT_SEL_HENCHMAN, agent);
                if (RemoveRow(PT_SEL_HENCHMAN, int32_t(agent)) && was)
                    Clear();
            }
            return true;
        case UI_MSG_PARTY_HENCHMEN_CLEARED:
            if (OurParty(arg)) {
                if (const HFrame list = List(PT_ROSTER_HENCHMEN); list != 0)
                    FrSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
                if (selection.present != 0 && selection.kind == PT_SEL_HENCHMAN)
                    Clear();
                // Takes the whole henchman count off the total in one step. With 3 henchmen in a
                // total of 5 it leaves 2. If henchmen were all there was, the parent hears that
                // the roster is empty.
                Count(PT_SEL_HENCHMAN, -int32_t(counts[PT_SEL_HENCHMAN]));
                Changed();
            }
            return true;
        case UI_MSG_PARTY_PLAYER_ADDED:
            if (OurParty(arg)) {
                const auto* e = FrUiArg<UI_MSG_PARTY_PLAYER_ADDED>(arg);
                if (const auto* p = static_cast<const PyCliPlayer*>(e->entry); p != nullptr)
                    AddRow(PT_SEL_PLAYER, int32_t(p->player), PtPlayerProc, e);
            }
            return true;
        case UI_MSG_PARTY_PLAYER_REMOVED:
            if (OurParty(arg)) {
                const uint32_t player = FrUiArg<UI_MSG_PARTY_PLAYER_REMOVED>(arg)->w[1];
                // Heroes live inside their owner's row and go with it, so a selected hero must be
                // cleared too when its owner leaves.
                uint32_t owner = 0;
                if (selection.kind == PT_SEL_HERO)
                    PtUnpackPair(selection.value, &owner, nullptr);
                const bool was = Selected(PT_SEL_PLAYER, player) ||
                                 (selection.present != 0 && selection.kind == PT_SEL_HERO && owner == player);
                if (RemoveRow(PT_SEL_PLAYER, int32_t(player)) && was)
                    Clear();
            }
            return true;
        case UI_MSG_PARTY_MINION_ADDED:
            if (OurParty(arg)) {
                const auto* e = FrUiArg<UI_MSG_PARTY_MINION_ADDED>(arg);
                if (const auto* agent = static_cast<const uint32_t*>(e->entry); agent != nullptr)
                    AddAlly(*agent, e);
            }
            return true;
        case UI_MSG_PARTY_MINION_REMOVED:
            if (OurParty(arg))
                RemoveAlly(FrUiArg<UI_MSG_PARTY_MINION_REMOVED>(arg)->w[1]);
            return true;
        case UI_MSG_PARTY_INVITED_BY:
        case UI_MSG_PARTY_INVITED: {
            const auto* words = FrUiArgOf<UI_MSG_PARTY_INVITED, UI_MSG_PARTY_INVITED_BY>(record->message, arg);
            if (words == nullptr) return true;
            const uint32_t other = words->w[0];
            // Index 0 stands for the own party, so it cannot name the other side of an invitation.
            if (other == 0) {
                LogMsg(LOG_LEVEL_WARNING, "PtRoster: an invitation naming party 0");
                return true;
            }
            AddInvitation(record->message == UI_MSG_PARTY_INVITED_BY ? PT_ROSTER_INVITED_BY : PT_ROSTER_INVITED, other);
            return true;
        }
        case UI_MSG_PARTY_INVITATION_ENDED: {
            const auto* w = FrUiArg<UI_MSG_PARTY_INVITATION_ENDED>(arg);
            if (w->w[0] == 0) {
                LogMsg(LOG_LEVEL_WARNING, "PtRoster: an invitation naming party 0");
                return true;
            }
            OnInvitationEnded(w->w[0], w->w[1]);
            return true;
        }
        default:
            return false;
        }
    }
};

} // namespace

uint32_t PtRosterProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtRoster>::Proc(record, arg, out);
}
