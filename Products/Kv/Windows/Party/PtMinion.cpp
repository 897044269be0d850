// PtMinion: the minion roster window (see the header).
//
// A minion's record flags may change while it is listed, so a removal looks
// for its row in both lists rather than in the one its flags name now.
#include "Products/Kv/Windows/Party/PtMinion.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Party/PtFrame.h"
#include "Products/Kv/Windows/Party/PtRoster.h"
#include "Products/Kv/Windows/Party/PtUtil.h"

namespace {

constexpr uint32_t kViewStyle = 0x8380;
constexpr uint32_t kListStyle = 0x300;
constexpr uint32_t kHeaderStyle = 0xB00;
constexpr uint32_t kRowStyleMask = 0x1FFF;
constexpr uint32_t kMouseFlags = 17;
// Index in 32-bit words, not bytes: word 4 starts at byte 16 of the name record.
constexpr uint32_t kRecordFlagsWord = 4;
constexpr uint32_t kClosedNotify = 6;
// The same bit is tested twice in Add: as a style of the roster frame it turns the filter on, and
// as a record flag it lets a minion through that filter.
enum : uint32_t { kOnlyFlagged = 0x400 };

uint32_t RecordFlags(uint32_t agent)
{
    // An agent without a name record yields 0, which Add reads as belonging to neither list, so no
    // row is made for it.
    const uint32_t* record = CharCliGetAgentNameRecord(agent);
    return record != nullptr ? record[kRecordFlagsWord] : 0;
}

int32_t HeaderOf(int32_t list) { return list == PT_MINION_LIST_A ? PT_MINION_HEADER_A : PT_MINION_HEADER_B; }

// Sorts the party's minions into two lists, each under its own header. OnAttach builds the lists
// and fills them, then the added and removed messages keep them current through Add and Remove.
// Both of these, and a header toggle, end in Changed, which asks for a new size and layout. Lay
// then stacks whatever is shown. Row clicks come up through OnChild, which keeps the one selection
// shared by both lists and passes it to the parent.
class CPtMinionRoster : public CtlInstanceOps {
public:
    uint32_t party = 0;
    uint32_t changed = 0;
    PtSelection selection = {};

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t* param)
    {
        party = param != nullptr ? uint32_t(*param) : 0;
        // With the join style only the party is kept: no lists, headers, rows or message
        // registrations exist, so Child finds none of them and Add and Remove must cope with a
        // list of 0.
        if (FrTestStyle(frame, PT_ROSTER_STYLE_JOIN) != 0)
            return;
        for (const int32_t list : {PT_MINION_LIST_A, PT_MINION_LIST_B}) {
            FrCreate(frame, kListStyle, list, CtlFrameListProc, 0, nullptr);
            const uint32_t text = list == PT_MINION_LIST_A ? PT_MINION_HEADER_A_TEXT : PT_MINION_HEADER_B_TEXT;
            const HFrame header = FrCreate(frame, kHeaderStyle, HeaderOf(list), UiCtlGroupHeaderProc,
                                           reinterpret_cast<uintptr_t>(TextEncodeId(text)), nullptr);
            FrSendMsg(header, UI_CTL_GROUP_MSG_SET_OPEN, 1, nullptr);
            // A header starts open but hidden, so an empty list shows no title; Add reveals it
            // with the first row.
            FrShow(header, 0);
        }
        // The lists must exist by now, since Add drops a minion whose list is missing. The walk
        // ends at the first null entry.
        for (uint32_t k = 0; const uint32_t* agent = PyCliGetPartyMinion(party, k); ++k) {
            // Has the shape the added message delivers, so rows are created alike on both paths.
            // It lives for one pass of the loop only, so a row must not keep its address.
            const PyCliUiEntry entry = {party, agent};
            Add(*agent, &entry);
        }
        FrRegisterMsg(frame, UI_MSG_PARTY_MINION_ADDED);
        FrRegisterMsg(frame, UI_MSG_PARTY_MINION_REMOVED);
    }

    void Changed()
    {
        changed = 1;
        FrInvalidateSize(frame);
        FrRequestLayout(frame);
    }

    void Add(uint32_t agent, const PyCliUiEntry* record)
    {
        const uint32_t flags = RecordFlags(agent);
        if ((flags & (PT_MINION_FLAG_A | PT_MINION_FLAG_B)) == 0)
            return;
        if (FrTestStyle(frame, kOnlyFlagged) != 0 && (flags & kOnlyFlagged) == 0)
            return;
        // Flag B wins: a minion with both flags goes to list B, and list A takes those with flag A
        // alone.
        const int32_t id = (flags & PT_MINION_FLAG_B) != 0 ? PT_MINION_LIST_B : PT_MINION_LIST_A;
        const HFrame list = Child(id);
        if (list == 0)
            return;
        // Rows are keyed by agent id within their list, so the old row has to go before a new one
        // is added under the same id.
        if (FrGetChildById(list, int32_t(agent)) != 0) {
            LogMsg(LOG_LEVEL_WARNING, "PtMinion: minion %u reported again; it replaces the old row", agent);
            FrSendMsg(list, CTL_FRAMELIST_MSG_REMOVE, agent, nullptr);
        }
        // The row inherits the low 13 style bits of the roster; a frame style of 0x8400, for
        // example, gives the row 0x0400.
        const HFrame row = CtlFrameListAddFrame(list, FrTestStyle(frame, 0xFFFFFFFFu) & kRowStyleMask, int32_t(agent),
                                                PtTeamAgentProc, reinterpret_cast<uintptr_t>(record));
        // Enable reaches only rows that exist when it runs, so a row added later has to copy the
        // roster's present state.
        if (row != 0)
            FrEnable(row, FrIsEnabled(frame));
        FrShow(Child(HeaderOf(id)), 1);
        Changed();
    }

    void Remove(uint32_t agent)
    {
        for (const int32_t id : {PT_MINION_LIST_A, PT_MINION_LIST_B}) {
            const HFrame list = Child(id);
            if (list == 0 || FrGetChildById(list, int32_t(agent)) == 0)
                continue;
            FrSendMsg(list, CTL_FRAMELIST_MSG_REMOVE, agent, nullptr);
            // Starts at 0, so the header is hidden only if the list reports itself empty.
            uint32_t empty = 0;
            FrSendMsg(list, CTL_FRAMELIST_MSG_EMPTY, 0, &empty);
            if (empty != 0)
                FrShow(Child(HeaderOf(id)), 0);
            Changed();
            return;
        }
        LogMsg(LOG_LEVEL_WARNING, "PtMinion: the removal of minion %u, which is not listed", agent);
    }

    void OnChild(const FrNotifyRecord* n)
    {
        if (n->childId == PT_MINION_HEADER_A || n->childId == PT_MINION_HEADER_B) {
            if (n->code == UI_CTL_GROUP_TOGGLED) {
                // Folding hides the list but keeps its rows, and Add does not unfold it: a minion
                // added meanwhile stays out of sight until the header is opened.
                FrShow(Child(n->childId == PT_MINION_HEADER_A ? PT_MINION_LIST_A : PT_MINION_LIST_B), n->arg != 0 ? 1 : 0);
                Changed();
            }
            return;
        }
        if (n->code != FR_NOTIFY_CONTROL || n->arg == 0)
            return;
        const auto* entry = reinterpret_cast<const CtlFrameListEntryNotify*>(n->arg);
        if (entry->code != PT_ROW_NOTIFY_SELECT || entry->arg == 0)
            return;
        const auto* record = reinterpret_cast<const PtSelection*>(entry->arg);
        // A row that clears itself counts only if it holds the selection. If value 20 is selected
        // and the row of value 10 reports present = 0, the report is dropped and 20 stays; without
        // this test a late clear would wipe a newer choice.
        const bool current = selection.present != 0 && selection.kind == record->kind && selection.value == record->value;
        if (record->present == 0 && !current)
            return;
        // Copied before notifying, so the parent is given the address of the roster's own
        // selection and not of the row's record.
        selection = record->present != 0 ? *record : PtSelection{};
        FrNotifyParent(frame, PT_ROSTER_NOTIFY_SELECTION, reinterpret_cast<uintptr_t>(&selection), 0);
    }

    void Enable(uint32_t on)
    {
        for (const int32_t id : {PT_MINION_LIST_A, PT_MINION_LIST_B}) {
            const HFrame list = Child(id);
            for (HFrame row = FrGetRelated(list, FR_REL_FIRST_CREATED); list != 0 && row != 0;
                 row = FrGetRelated(list, FR_REL_NEXT_CREATED, row))
                FrEnable(row, on != 0 ? 1 : 0);
        }
        // The two masks are mirrored: enabling passes (17, 0) and disabling passes (0, 17).
        FrSetMouseFlags(frame, on != 0 ? kMouseFlags : 0, on != 0 ? 0 : kMouseFlags);
    }

    // Each shown header above its shown list, from the top.
    void Lay(float* r, float* total) const
    {
        const uint32_t top = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
        // Turns a hidden child into 0, the same value an absent one has, so both are laid out
        // alike.
        const auto shown = [](HFrame child) { return child != 0 && FrIsShown(child) != 0 ? child : 0; };
        for (const int32_t id : {PT_MINION_LIST_A, PT_MINION_LIST_B}) {
            MarginsLay(shown(Child(HeaderOf(id))), top, r, total);
            MarginsLay(shown(Child(id)), top, r, total);
        }
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        // The shared roster handling goes first; a message it takes never reaches the switch
        // below.
        if (PtRosterCommonMessage(this, record, arg, out, "PtMinionRoster: message 64 without an answer record"))
            return true;
        switch (record->message) {
        case UI_MSG_PARTY_MINION_ADDED: {
            const auto* e = FrUiArg<UI_MSG_PARTY_MINION_ADDED>(arg);
            // The entry points to the agent id. News of another party leaves this null and is
            // consumed without effect.
            const auto* agent = e != nullptr && e->party == party ? static_cast<const uint32_t*>(e->entry) : nullptr;
            if (agent != nullptr)
                Add(*agent, e);
            return true;
        }
        case UI_MSG_PARTY_MINION_REMOVED:
            // Word 0 is the party and word 1 the agent.
            if (const auto* w = FrUiArg<UI_MSG_PARTY_MINION_REMOVED>(arg); w != nullptr && w->w[0] == party)
                Remove(w->w[1]);
            return true;
        default:
            return false;
        }
    }
};

} // namespace

uint32_t PtMinionRosterProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtMinionRoster>::Proc(record, arg, out);
}

// The window around the roster: it hosts the roster in a view, takes its size from that view, and
// refits itself when the roster's content changes or a party message arrives. Messages not handled
// here go to the base procedure.
uint32_t PartyMinionsWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CLOSE_QUERY:
        // The caller's out pointer travels with the notification, so any answer to the close query
        // has to come from the parent; nothing is written here.
        FrNotifyParent(frame, kClosedNotify, 0, reinterpret_cast<uintptr_t>(out));
        return 0;
    case FR_MSG_ATTACH: {
        const CtlViewFrameDesc roster = {0, PtMinionRosterProc, 0};
        FrCreate(frame, kViewStyle, PT_MINION_VIEW, UiCtlViewProc, reinterpret_cast<uintptr_t>(&roster), nullptr);
        PtRegisterPartyMessages(frame);
        return 0;
    }
    case FR_MSG_CHILD_NOTIFY:
        if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
            n != nullptr && n->childId == PT_MINION_VIEW && n->code == CTL_VIEW_SIZE_CHANGED) {
            // Stays 0 if the roster gives no answer, so a size notice alone does not refit the
            // window.
            uint32_t changed = 0;
            FrSendMsg(n->frame, PT_ROSTER_MSG_CHANGED, 0, &changed);
            if (changed != 0)
                PtFrameFitToContent(frame);
        }
        return 0;
    case FR_MSG_MEASURE: {
        const HFrame child = FrGetChildById(frame, PT_MINION_VIEW);
        ED_ASSERT_MSG(child != 0, "PartyMinionsWindow: measured without content");
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (child != 0 && m != nullptr && m->size != nullptr) {
            const float offered[2] = {m->width, m->height};
            // The view writes straight into the caller's size, and the window adds nothing of its
            // own. Without a view or a size pointer the result is left untouched.
            FrMeasure(child, offered, m->size);
        }
        return 0;
    }
    default:
        break;
    }
    if (PtIsPartyMessage(record->message)) {
        PtFrameFitToContent(frame);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}
