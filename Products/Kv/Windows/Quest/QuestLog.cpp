// QuestLog: the quest log window, its list, groups, rows and the abandon box.
//
// The list's child 0 is a selecting frame list of groups (child id = group
// key); a group holds its header and a selecting frame list of rows (child
// id = quest id + 0x80000000, 0 for the mission). The fixed groups have keys
// 0 (the current map's quests and the mission) and 1 (flag 0x20); a
// category's group starts from the category's hash and, when that key is a
// fixed one or belongs to another title, takes the next free key, so two
// categories never share a group under one title.
#include "Products/Kv/Windows/Quest/QuestLog.h"

#include <cmath>
#include <map>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlAttached.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"
#include "Products/Kv/Windows/Quest/QuestDetails.h"

namespace {

// Keeps a two-level tree of quests and the mission in step with the character client and shows the
// selected item below it. Commands travel down as messages from window to list to group to row,
// with answers written through the out pointer. Selections climb back as notifications and end in
// Show, which swaps the content of the details view. Rows read names and order from the client
// when asked, while the expansion states sit in a static list that outlives the window until
// QuestEntryGroupStatesFree. An item must be added before it is selected, and code that runs after
// a notification checks that its frame still exists.
constexpr uint32_t kEnd = 0xFFFFFFFF;
constexpr uint32_t kButtonStyle = 0x8100;
constexpr uint32_t kViewStyle = 0x8100;
constexpr uint32_t kHeadingStyle = 0x24100;
constexpr uint32_t kHeadingFont = 8;
constexpr uint32_t kGroupListStyle = 0x380;
constexpr uint32_t kGroupStyle = 768;
constexpr uint32_t kConfirmStyle = 0x22400;
constexpr uint32_t kNameStyle = 2048;
constexpr uint32_t kNameFlags = 64;
constexpr uint32_t kRowBroadcast = 58;
constexpr uint32_t kTitleKey = 1;
constexpr float kMinListHeight = 80, kMinButtonWidth = 100, kGap = 4, kDetailsGap = 5;
constexpr float kListShare = 0.4f;
// Group notifications.
enum : uint32_t {
    // Code 7 has the same meaning for groups and rows: an entry asks the selecting list that holds
    // it to select it. The handlers in this file do not read it. The other codes overlap between
    // the two sets without harm, since groups report to the list and rows to their group.
    kGroupSelectMe = 7,
    kGroupRowDeselected = 8,
    kGroupRowSelected = 9,
    kGroupResort = 10,
};
// Row notifications.
enum : uint32_t {
    kRowSelectMe = 7,
    kRowRenamed = 8,
};

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The item the selected child of a frame list answers to message (a row's
// item, a group's selected row's item); nothing without a selection.
QuestLogItem SelectedItem(HFrame list, uint32_t message)
{
    // The preset stands when nothing is selected, when the selected child is gone, or when it does
    // not answer.
    QuestLogItem item = QUEST_ITEM_NOTHING;
    int32_t id = 0;
    if (CtlFrameListGetSelection(list, &id) != 0) {
        if (const HFrame child = FrGetChildById(list, id)) FrSendMsg(child, message, 0, &item);
    }
    return item;
}

// Borrows the string's buffer, so the result holds only while the string lives unchanged.
EncodedText Words(const std::u16string& s) { return reinterpret_cast<EncodedText>(s.c_str()); }
// Makes an owned string of the words up to the first zero; null becomes an empty string.
std::u16string Copy(EncodedText text)
{
    return text != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(text)) : std::u16string();
}

// A server's encoded text, or null when it is empty or not valid.
EncodedText ServerText(const char16_t* text)
{
    // The result is the caller's own pointer, not a copy, and null tells the caller to use its
    // fallback text.
    const auto* const words = reinterpret_cast<EncodedText>(text);
    return words != nullptr && *words != 0 && TextIsValidEncoded(words) ? words : nullptr;
}

// The receiver assigns to the string behind the out pointer. A zero frame, or one whose text has
// not been decoded yet, gives an empty string, which the sort functions accept.
std::u16string DisplayOf(HFrame frame, uint32_t msg)
{
    std::u16string s;
    if (frame != 0) FrSendMsg(frame, msg, 0, &s);
    return s;
}

int32_t RowKey(const QuestLogItem& item)
{
    // Quest 5 becomes 0x80000005 and the highest allowed id 0x7FFFFFFE becomes 0xFFFFFFFE, so no
    // quest lands on the mission's 0. An id of 0x80000000 would wrap to exactly that 0, hence the
    // assertion.
    if (item.kind == QUEST_ITEM_MISSION) return 0;
    ED_ASSERT_MSG(item.id <= QUEST_ID_MAX, "QuestLog: a quest id above 0x7FFFFFFE as a row key");
    return int32_t(item.id + 0x80000000u);
}

// The expansion states by title ---------------------------------------------------------------

struct GroupState {
    // The hash only speeds up the search; QuestEntryGroupStateOf compares the title as well before
    // it accepts a record.
    uint32_t hash;
    std::u16string title;
    uint32_t expanded;
};
std::vector<GroupState>& GroupStates()
{
    static std::vector<GroupState> states;
    return states;
}

// The window's details view: its content's item.
QuestLogItem ShownItem(HFrame view)
{
    // Content that gives no answer counts as showing nothing, and Show relies on this to compare
    // what is shown with what is wanted.
    QuestLogItem item = QUEST_ITEM_NOTHING;
    if (const HFrame content = CtlViewGetContent(view)) FrSendMsg(content, QUEST_PANEL_MSG_ITEM, 0, &item);
    return item;
}

// Rows --------------------------------------------------------------------------------------

class CQuestEntry : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*) override
    {
        const HFrame highlight = FrCreate(frame, 0, QUEST_ROW_HIGHLIGHT, GmCtlSelectionProc, 0, u"Selection");
        FrSetOrder(highlight, -1);
        const HFrame name = FrCreate(frame, kNameStyle, QUEST_ROW_NAME, CtlTextMlProc, 0, u"TxtName");
        FrSendMsg(name, CTL_TEXTML_MSG_EFFECTS, kNameFlags, nullptr);
        // With its mouse flags cleared the name does not take clicks, and they reach the row,
        // where OnMouseDown handles them.
        FrSetMouseFlags(name, 0, ~0u);
        FrApplyForm(frame, u"GmQuestLog-Entry");
        FrRegisterMsg(frame, kRowBroadcast);
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    // The row asks its own frame for the name, so that the quest or mission class on top can
    // answer. The base class has no name of its own and asserts if the question gets through to
    // it.
    void Refresh() const
    {
        EncodedText text = nullptr;
        FrSendMsg(frame, QUEST_ROW_MSG_NAME_TEXT, 0, &text);
        ED_ASSERT_MSG(text != nullptr, "QuestLog: a row without its name text");
        const HFrame name = Child(QUEST_ROW_NAME);
        CtlTextMlSetText(name, text);
        // The effect set at attach applies only until the first real text is in place.
        FrSendMsg(name, CTL_TEXTML_MSG_EFFECTS, 0, nullptr);
    }

    void Mark(uint32_t selected) const
    {
        FrSendMsg(Child(QUEST_ROW_HIGHLIGHT), GM_CTL_SELECTION_MSG_SELECTED, selected, nullptr);
        const uint32_t colour = selected != 0 ? QUEST_NAME_COLOUR_SELECTED : QUEST_NAME_COLOUR;
        FrSendMsg(Child(QUEST_ROW_NAME), CTL_TEXTML_MSG_TEXT_COLOUR, Ptr(&colour), nullptr);
    }

    void OnMouseDown(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMouseRecord*>(arg);
        // The row does not mark itself. It asks the list that holds it for the selection, and Mark
        // runs when the selected message comes back.
        if (m != nullptr && m->over != 0 && m->button == 0) FrNotifyParent(frame, kRowSelectMe, 0, 0);
    }
    void OnMouseOver(uintptr_t entered) override
    {
        FrSendMsg(Child(QUEST_ROW_HIGHLIGHT), GM_CTL_SELECTION_MSG_HOVER, entered, nullptr);
    }
    void OnChildNotify(const FrNotifyRecord* note) override
    {
        // The name's decoded text arrived (code 9, value 0): the row's order may change.
        if (note != nullptr && note->childId == QUEST_ROW_NAME && note->code == 9 && note->arg == 0)
            FrNotifyParent(frame, kRowRenamed, 0, 0);
    }
    void OnTextSetChanged(uintptr_t) override { Refresh(); }
};

class CQuestChallengeEntry : public CtlInstanceOps {
public:
    uint32_t quest = 0;

    // The quest row is layered on QuestEntryProc, which draws, sorts and reports clicks. This
    // class adds the item, the name text and the order value.
    static void ClassInfo(FrClassInfo* info) { info->base = QuestEntryProc; }

    void OnAttach(const uintptr_t* param) override
    {
        const auto* const item = param != nullptr ? reinterpret_cast<const QuestLogItem*>(*param) : nullptr;
        ED_ASSERT_MSG(item != nullptr && item->kind == QUEST_ITEM_QUEST, "QuestLog: a quest row for an item that is no quest");
        // Only the id is stored. Name and flags are read from the client at each question, so a
        // refresh shows its present data.
        quest = item->id;
        FrRegisterMsg(frame, UI_MSG_QUEST_MARKER_KNOWN);
    }

    EncodedText NameText() const
    {
        CharCliQuestInfo info{};
        // info starts zeroed, so a quest the client does not fill in has no description and no
        // flags and gets the fallback name.
        CharCliGetQuest(quest, &info);
        // The quest's name is the server's encoded text; a missing or broken one shows text 1.
        EncodedText name = ServerText(info.description);
        if (name == nullptr) name = TextEncodeId(QUEST_TEXT_NO_DESCRIPTION);
        // The mark wraps whichever name was chosen above, the fallback included.
        if ((info.flags & QUEST_FLAG_MARKER) != 0) return TextEncodeIdArgs(QUEST_TEXT_MARKED, 10, name, 0);
        return name;
    }

    uint32_t Order() const
    {
        CharCliQuestInfo info{};
        CharCliGetQuest(quest, &info);
        // A 1 puts the row ahead of those with 0; CompareRows depends on these two values.
        return (info.flags & QUEST_FLAG_FIRST) != 0 ? 1 : 0;
    }
};

class CQuestMissionEntry : public CtlInstanceOps {
public:
    // This class also sits on QuestEntryProc. It keeps no state, because the mission has a single
    // row and its answers are constants.
    static void ClassInfo(FrClassInfo* info) { info->base = QuestEntryProc; }

    void OnAttach(const uintptr_t* param) override
    {
        const auto* const item = param != nullptr ? reinterpret_cast<const QuestLogItem*>(*param) : nullptr;
        ED_ASSERT_MSG(item != nullptr && item->kind == QUEST_ITEM_MISSION, "QuestLog: a mission row for an item that is no mission");
    }
};

// Groups -----------------------------------------------------------------------------------

uint32_t CompareRows(HFrame a, HFrame b)
{
    // Returns 1 when a belongs behind b. Rows with order 1 come first: for orders 0 and 1 the
    // result is 1, for 1 and 0 it is 0. This is the reverse of CompareGroups, where the lower
    // order leads.
    uint32_t oa = 0, ob = 0;
    FrSendMsg(a, QUEST_ROW_MSG_ORDER, 0, &oa);
    FrSendMsg(b, QUEST_ROW_MSG_ORDER, 0, &ob);
    if (oa != ob) return ob == 1 ? 1 : 0;
    // Equal orders fall back to the displayed names. A name still being decoded compares as empty,
    // and the row is put in its right place later, when it reports kRowRenamed.
    return StrCmpNW(DisplayOf(a, QUEST_ROW_MSG_NAME).c_str(), DisplayOf(b, QUEST_ROW_MSG_NAME).c_str()) > 0 ? 1 : 0;
}

class CQuestEntryGroup : public CtlInstanceOps {
public:
    std::u16string title;     // encoded words
    std::u16string display;   // the title's decoded text, once it arrived
    uint32_t order = 0;

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    HFrame Rows() const { return Child(QUEST_GROUP_ROWS); }

    void OnAttach(const uintptr_t* param) override
    {
        const auto* const desc = param != nullptr ? reinterpret_cast<const QuestGroupDesc*>(*param) : nullptr;
        ED_ASSERT_MSG(desc != nullptr && desc->title != nullptr, "QuestLog: a group without its title");
        // The descriptor's title points into a local of CQuestList::Add, so the group needs its
        // own copy. The header and the text request below use that copy.
        title = Copy(desc->title);
        order = desc->order;
        const HFrame header = FrCreate(frame, kGroupStyle, QUEST_GROUP_HEADER, UiCtlGroupHeaderProc, Ptr(Words(title)), nullptr);
        const HFrame rows = FrCreate(frame, kGroupStyle, QUEST_GROUP_ROWS, CtlFrameListSelProc, 0, nullptr);
        FrSendMsg(rows, CTL_FRAMELIST_MSG_SORT_FN, reinterpret_cast<uintptr_t>(&CompareRows), nullptr);
        // Passing true makes sure a record exists, which the toggle handler later takes for
        // granted. The value is read at once because the pointer may not outlast the next new
        // record.
        const uint32_t expanded = *QuestEntryGroupStateOf(title, true);
        FrSendMsg(header, UI_CTL_GROUP_MSG_SET_OPEN, expanded, nullptr);
        FrShow(rows, expanded);
        // display stays empty until the answer reaches OnTextReady, so the group is first sorted
        // by its order and an empty title.
        FrRequestText(frame, Words(title), kTitleKey);
    }

    void OnTextReady(uintptr_t arg) override
    {
        const auto* const ready = reinterpret_cast<const FrTextReadyMsg*>(arg);
        if (ready == nullptr || ready->key != kTitleKey || ready->text == nullptr) return;
        display = ready->text;
        // The decoded title can change the group's place, and only the list above can move it.
        FrNotifyParent(frame, kGroupResort, 0, 0);
    }

    void Relayout() const
    {
        FrInvalidateSize(frame);
        FrRequestLayout(frame);
    }

    QuestLogItem Selected() const { return SelectedItem(Rows(), QUEST_ROW_MSG_ITEM); }

    void Add(const QuestLogItem* item) const
    {
        ED_ASSERT_MSG(item != nullptr && (item->kind == QUEST_ITEM_QUEST || item->kind == QUEST_ITEM_MISSION),
                      "QuestLog: a group row of another kind");
        const int32_t key = RowKey(*item);
        // A row is added once; a repeated add for the same quest leaves it and the layout
        // untouched.
        if (FrGetChildById(Rows(), key) != 0) return;
        CtlFrameListAddFrame(Rows(), 0, key, item->kind == QUEST_ITEM_QUEST ? QuestChallengeEntryProc : QuestMissionEntryProc,
                             Ptr(item));
        Relayout();
    }

    void SelectFirst() const
    {
        int32_t id = 0;
        // A selection that already exists is kept. Without a shown row nothing is selected.
        if (CtlFrameListGetSelection(Rows(), &id) != 0) return;
        HFrame first = 0;
        int32_t firstId = 0;
        CtlFrameListGetAdjacentShown(Rows(), CTL_FRAMELIST_FIRST, 0, &first, &firstId);
        if (first == 0) return;
        FrSendMsg(Rows(), CTL_FRAMELIST_MSG_SEL_SET, uint32_t(firstId), nullptr);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        if (note->childId == QUEST_GROUP_HEADER) {
            if (note->code == UI_CTL_GROUP_TOGGLED) {
                // Closing hides the rows but does not remove them, so they keep their state.
                // OnMeasure leaves hidden rows out, which is why a new layout is needed.
                FrShow(Rows(), note->arg != 0 ? 1 : 0);
                Relayout();
                // The state is written to the shared record by title, so a group created later
                // under the same title opens or stays closed accordingly.
                uint32_t* const state = QuestEntryGroupStateOf(title, false);
                ED_ASSERT_MSG(state != nullptr, "QuestLog: a group without its state record");
                *state = note->arg != 0 ? 1 : 0;
            } else if (note->code == UI_CTL_GROUP_CAPTION && note->arg == 0) {
                FrNotifyParent(frame, kGroupResort, 0, 0);
            }
            return;
        }
        if (note->childId != QUEST_GROUP_ROWS) return;
        if (note->code == FR_NOTIFY_CONTROL) {
            // A row's own notification arrives wrapped by the frame list, with the row's id and
            // code inside. Replacing the row sorts it by its new name.
            const auto* const entry = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
            if (entry != nullptr && entry->code == kRowRenamed)
                FrSendMsg(Rows(), CTL_FRAMELIST_MSG_REPLACE, uint32_t(entry->childId), nullptr);
        } else if (note->code == FR_NOTIFY_CONTROL + 1) {
            // Here the argument is the id of the row that lost the selection. If that row is
            // already gone, the item reported is the empty one.
            QuestLogItem item = QUEST_ITEM_NOTHING;
            if (const HFrame row = FrGetChildById(Rows(), int32_t(note->arg))) FrSendMsg(row, QUEST_ROW_MSG_ITEM, 0, &item);
            // The item is a local, so receivers have to copy it if they need it after the call.
            FrNotifyParent(frame, kGroupRowDeselected, Ptr(&item), 0);
        } else if (note->code == FR_NOTIFY_CONTROL + 2) {
            // The group gets itself selected before it announces the row. The window asks from the
            // top down for the selected item, and the answer would be wrong while another group
            // still held the selection. Handlers above may destroy this frame, so it is checked
            // before further use.
            FrNotifyParent(frame, kGroupSelectMe, 0, 0);
            if (FrIsValid(frame) == 0) return;
            // The selection is read after the call above, so the item reported is the one selected
            // now.
            const QuestLogItem item = Selected();
            FrNotifyParent(frame, kGroupRowSelected, Ptr(&item), 0);
        }
    }

    void Lay(float* r, float* total) const
    {
        // Each call takes its height off r and adds to the total, so the header has to come before
        // the rows.
        MarginsLay(Child(QUEST_GROUP_HEADER), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, total);
        if (FrIsShown(Rows()) != 0) MarginsLay(Rows(), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, total);
    }
    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (!MarginsClientRect(arg, r)) return;
        MarginsPlace(Child(QUEST_GROUP_HEADER), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, nullptr);
        if (FrIsShown(Rows()) != 0) MarginsPlace(Rows(), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }
    void OnMeasure(uintptr_t arg) override
    {
        float r[4];
        // The large height keeps the rows from being cut while the group's natural height is
        // measured. The width reported is the one offered, not the one the children need.
        if (const FrMeasureMsg* m = MarginsMeasureRect(arg, r, 100000.0f)) {
            Lay(r, m->size);
            m->size[0] = m->width;
        }
    }
};

// The list ----------------------------------------------------------------------------------

uint32_t CompareGroups(HFrame a, HFrame b)
{
    // Lower orders lead: 0 for the map's group, 1 for the second fixed one, then 2 and 3 for the
    // categories. Within an order the displayed titles decide. A result of 1 puts a behind b.
    uint32_t oa = 0, ob = 0;
    FrSendMsg(a, QUEST_GROUP_MSG_ORDER, 0, &oa);
    FrSendMsg(b, QUEST_GROUP_MSG_ORDER, 0, &ob);
    if (oa != ob) return oa > ob ? 1 : 0;
    return StrCmpNW(DisplayOf(a, QUEST_GROUP_MSG_TITLE).c_str(), DisplayOf(b, QUEST_GROUP_MSG_TITLE).c_str()) > 0 ? 1 : 0;
}

class CQuestList : public CtlInstanceOps {
public:
    // The keys held here differ from each other and lie above 1. KeyOf adds an entry, and Remove
    // drops it with its empty group.
    std::map<std::u16string, uint32_t> keys;   // a category group's title -> its key

    HFrame Groups() const { return FrGetChildById(frame, 0); }

    void OnAttach(const uintptr_t*) override
    {
        const HFrame groups = FrCreate(frame, kGroupListStyle, 0, CtlFrameListSelProc, 0, nullptr);
        FrSendMsg(groups, CTL_FRAMELIST_MSG_SORT_FN, reinterpret_cast<uintptr_t>(&CompareGroups), nullptr);
    }

    // The key of an item's group: the fixed ones as they are, a category's
    // the one its title holds or the first free one from its hash.
    uint32_t KeyOf(const QuestGroupInfo& group)
    {
        // Orders 0 and 1 belong to the fixed groups, whose keys stay the same even when the title
        // changes with the map.
        if (group.order < 2) return group.key;
        if (const auto it = keys.find(group.title); it != keys.end()) return it->second;
        // If one title already holds 7, another whose hash is also 7 gets 8. A hash of 0 or 1
        // moves up to 2 or the next free key. Counting past 0xFFFFFFFF wraps to 0, which counts as
        // taken, so the search goes on from 2.
        uint32_t key = group.key;
        auto taken = [&](uint32_t k) {
            if (k <= 1) return true;
            for (const auto& [title, used] : keys)
                if (used == k) return true;
            return false;
        };
        while (taken(key)) ++key;
        keys.emplace(group.title, key);
        return key;
    }

    // Quest ids come from the server; a row's child id holds ids up to 0x7FFFFFFE only.
    static bool Listable(const QuestLogItem* item)
    {
        // Null is refused without a log entry. The id matters only for quests; items of other
        // kinds pass, which Select needs for the empty item.
        if (item == nullptr) return false;
        if (item->kind != QUEST_ITEM_QUEST || item->id <= QUEST_ID_MAX) return true;
        LogMsg(LOG_LEVEL_WARNING, "QuestLog: quest %u is beyond the ids the list holds", item->id);
        return false;
    }

    void Add(const QuestLogItem* item)
    {
        if (!Listable(item)) return;
        const QuestGroupInfo group = QuestListGroupOf(*item);
        const uint32_t key = KeyOf(group);
        HFrame found = FrGetChildById(Groups(), int32_t(key));
        if (found == 0) {
            // The descriptor borrows the title from the local group, which must live until the new
            // frame has copied it in its attach.
            const QuestGroupDesc desc = {Words(group.title), group.order};
            found = CtlFrameListAddFrame(Groups(), 0, int32_t(key), QuestEntryGroupProc, Ptr(&desc));
        }
        if (found != 0) FrSendMsg(found, QUEST_GROUP_MSG_ADD, Ptr(item), nullptr);
    }

    void Remove(const QuestLogItem* item)
    {
        if (item == nullptr) return;
        // Empty groups are noted first and removed after the walk, since removing one during it
        // would take away the frame the next step starts from.
        std::vector<int32_t> empty;
        for (HFrame g = FrGetRelated(Groups(), FR_REL_FIRST_CREATED); g != 0; g = FrGetRelated(Groups(), FR_REL_NEXT_CREATED, g)) {
            // Each group is asked, because QuestListGroupOf reads the quest's present data, and
            // these need not be the ones it was filed under. Groups without the row ignore the
            // message.
            FrSendMsg(g, QUEST_GROUP_MSG_REMOVE, Ptr(item), nullptr);
            uint32_t none = 0;
            FrSendMsg(g, QUEST_GROUP_MSG_EMPTY, 0, &none);
            if (none != 0) empty.push_back(FrGetChildId(g));
        }
        for (const int32_t id : empty) {
            FrSendMsg(Groups(), CTL_FRAMELIST_MSG_REMOVE, uint32_t(id), nullptr);
            // Releasing the key lets a later title use it. The fixed groups' ids 0 and 1 find no
            // entry here. The loop has to stop after the erase, which invalidates the iterator.
            for (auto it = keys.begin(); it != keys.end(); ++it) {
                if (it->second == uint32_t(id)) {
                    keys.erase(it);
                    break;
                }
            }
        }
    }

    // The question passes through both levels: the selected group answers with the item of its own
    // selected row.
    QuestLogItem Selected() const { return SelectedItem(Groups(), QUEST_GROUP_MSG_SELECTED); }

    void Select(const QuestLogItem* item)
    {
        if (!Listable(item)) return;
        if (item->kind == QUEST_ITEM_NONE) {
            // The empty item has no group, so it has to be handled before the lookup below.
            FrSendMsg(Groups(), CTL_FRAMELIST_MSG_SEL_CLEAR, 0, nullptr);
            return;
        }
        const HFrame group = FrGetChildById(Groups(), int32_t(KeyOf(QuestListGroupOf(*item))));
        // The item must have been added before. The window keeps to this by sending the add
        // message ahead of the selection.
        ED_ASSERT_MSG(group != 0, "QuestLog: selecting an item without its group");
        FrSendMsg(group, QUEST_GROUP_MSG_SELECT, Ptr(item), nullptr);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        // Only the group list's wrapped entry notifications matter here; the code inside them
        // tells which group event occurred.
        if (note == nullptr || note->childId != 0 || note->code != FR_NOTIFY_CONTROL) return;
        const auto* const entry = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
        if (entry == nullptr) return;
        // The item pointer is passed up as it came and still points to a local of the group, so it
        // is good only during the notification.
        if (entry->code == kGroupRowDeselected) FrNotifyParent(frame, QUEST_LIST_DESELECTED, entry->arg, 0);
        else if (entry->code == kGroupRowSelected) FrNotifyParent(frame, QUEST_LIST_SELECTED, entry->arg, 0);
        else if (entry->code == kGroupResort) FrSendMsg(Groups(), CTL_FRAMELIST_MSG_REPLACE, uint32_t(entry->childId), nullptr);
    }

    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (MarginsClientRect(arg, r)) MarginsPlace(Groups(), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }
    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        const float available[2] = {m->width, m->height};
        FrMeasure(Groups(), available, m->size);
    }
};

// The abandon box -----------------------------------------------------------------------------

class CQuestAbandonDlg : public CtlInstanceOps {
public:
    // The box holds the quest it was opened for, so a selection that changes while it is open does
    // not change which quest gets abandoned.
    QuestLogItem item = QUEST_ITEM_NOTHING;
    static void ClassInfo(FrClassInfo* info) { info->base = UiCtlDlgMsgProc; }
};

// The window -------------------------------------------------------------------------------

class CQuestLog : public CtlInstanceOps {
public:
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    // The list is the content of the view. The list messages go to this frame, not to the view
    // around it.
    HFrame List() const { return CtlViewGetContent(Child(QUEST_CHILD_LIST)); }
    HFrame Button() const { return Child(QUEST_CHILD_ABANDON); }

    void Heading(int32_t id, uint32_t text) const
    {
        const HFrame heading = FrCreate(frame, kHeadingStyle, id, CtlTextProc, 0, nullptr);
        FrSetFont(heading, kHeadingFont);
        FrSendMsg(heading, CTL_TEXT_MSG_COLOUR, Ptr(&QUEST_HEADING_COLOUR), nullptr);
        CtlTextSetText(heading, TextEncodeId(text));
    }

    void OnAttach(const uintptr_t*) override
    {
        const HFrame button = UiCtlBtnCreate(frame, kButtonStyle, QUEST_CHILD_ABANDON, QUEST_TEXT_ABANDON);
        FrSetProcFlags(button, UiCtlBtnProc, 1, 0);
        const CtlViewFrameDesc list = {0, QuestListProc, 0};
        const HFrame view = FrCreate(frame, kViewStyle, QUEST_CHILD_LIST, UiCtlViewProc, Ptr(&list), nullptr);
        FrAddProc(view, UiCtlPanelProc, 0);
        Heading(QUEST_CHILD_HEADING_LIST, QUEST_TEXT_HEADING_LIST);
        Heading(QUEST_CHILD_HEADING_DETAILS, QUEST_TEXT_HEADING_DETAILS);
        // The default content gives the details view something to hold until Show sets a panel.
        const CtlViewFrameDesc nothing = {0, CtlDefProc, 0};
        FrCreate(frame, kViewStyle, QUEST_CHILD_DETAILS, UiCtlViewProc, Ptr(&nothing), nullptr);

        // The list view must exist before this loop, because the items are sent straight to its
        // content.
        uint32_t cursor = 0;
        for (uint32_t quest = CharCliNextQuest(&cursor); quest != kEnd; quest = CharCliNextQuest(&cursor)) {
            const QuestLogItem item = {QUEST_ITEM_QUEST, quest};
            FrSendMsg(List(), QUEST_LIST_MSG_ADD, Ptr(&item), nullptr);
        }
        uint32_t log = 0;
        // One log entry is enough for the mission row; the objectives themselves are listed by the
        // mission panel.
        const bool mission = CharCliNextQuestLogEntry(&log) != kEnd;
        if (mission) FrSendMsg(List(), QUEST_LIST_MSG_ADD, Ptr(&QUEST_ITEM_THE_MISSION), nullptr);

        uint32_t active = 0;
        ChCliPlace marker{};
        uint32_t map = 0;
        if (CharCliGetActiveQuest(&active, &marker, &map) != 0 && active != 0) {
            // Only a marker with both coordinates infinite counts as not placed; x infinite and y
            // = 3 is still placed. With a mission present, an active quest without a place gives
            // way to the mission.
            const bool placed = !std::isinf(marker.x) || !std::isinf(marker.y);
            if (placed || !mission) Show({QUEST_ITEM_QUEST, active}, true);
            else Show(QUEST_ITEM_THE_MISSION, true);
        } else if (mission) {
            Show(QUEST_ITEM_THE_MISSION, true);
        }
        // Show can return early or not be called at all, so the button's first state is set here
        // in any case.
        UpdateButton();
        FrRegisterMsg(frame, UI_MSG_QUEST_SET);
        FrRegisterMsg(frame, UI_MSG_QUEST_REMOVED);
        FrRegisterMsg(frame, UI_MSG_QUEST_ACTIVE);
        FrRegisterMsg(frame, UI_MSG_OBJECTIVE_LOG_ADDED);
    }

    // With select the list moves its selection first, which can report back and run Show again
    // without select. That inner call changes the panel, and the outer one then finds the item
    // already shown. Calls that come from the list's own notifications pass false.
    void Show(const QuestLogItem& item, bool select)
    {
        if (item.kind == QUEST_ITEM_QUEST && item.id > QUEST_ID_MAX) return;   // left out of the list
        if (select) FrSendMsg(List(), QUEST_LIST_MSG_SELECT, Ptr(&item), nullptr);
        // Moving the selection runs notification handlers, which may have destroyed the window.
        if (FrIsValid(frame) == 0) return;
        const HFrame view = Child(QUEST_CHILD_DETAILS);
        // Setting the same item again would rebuild its panel for nothing.
        if (ShownItem(view) == item) return;
        switch (item.kind) {
        case QUEST_ITEM_QUEST: CtlViewSetContent(view, 0, QuestChallengeProc, Ptr(&item)); break;
        case QUEST_ITEM_MISSION: CtlViewSetContent(view, 0, QuestMissionProc, Ptr(&item)); break;
        case QUEST_ITEM_NONE: CtlViewSetContent(view, 0, CtlDefProc, 0); break;
        default: ED_ASSERT_MSG(false, "QuestLog: an item of another kind to show");
        }
        UpdateButton();
    }

    void UpdateButton() const
    {
        QuestLogItem item = QUEST_ITEM_NOTHING;
        // The button follows the list's selection, not the details view.
        FrSendMsg(List(), QUEST_LIST_MSG_SELECTED, 0, &item);
        const HFrame button = Button();
        CharCliQuestInfo info{};
        if (item.kind == QUEST_ITEM_QUEST) CharCliGetQuest(item.id, &info);
        // The mission, an empty selection and quests with QUEST_FLAG_MAP cannot be abandoned here.
        // The button is disabled as well as hidden, and its tip is dropped.
        if (item.kind != QUEST_ITEM_QUEST || (info.flags & QUEST_FLAG_MAP) != 0) {
            FrShow(button, 0);
            FrEnable(button, 0);
            FrClearTip(button);
            return;
        }
        FrShow(button, 1);
        // The refusal is itself a text id, so one value decides whether the button works and what
        // the tip says; 0 means the quest may be abandoned.
        const uint32_t refusal = QuestAbandonRefusal(info.flags, MsCliGetInstanceType());
        FrEnable(button, refusal == 0 ? 1 : 0);
        if (refusal == 0) {
            FrClearTip(button);
            return;
        }
        const EncodedText tip = TextEncodeId(refusal);
        // The size is in bytes and includes the terminator: a tip of 9 words gives (9 + 1) * 2 =
        // 20.
        FrSetTip(button, 0, UiTipProc, tip, uint32_t((TextLength(tip) + 1) * sizeof(uint16_t)));
        const float offset[2] = {0, 0};
        FrSetTipParams(button, 4, 2, offset);
    }

    void OpenConfirm() const
    {
        // The button is disabled by UpdateButton for other instance types, so reaching this point
        // with one breaks the precondition.
        ED_ASSERT_MSG(MsCliGetInstanceType() == 0, "QuestLog: the abandon box outside instance type 0");
        // Any earlier box goes first, so that there is one confirmation at a time under this child
        // id.
        FrDestroy(Child(QUEST_CHILD_CONFIRM));
        const DlgMsgCreate create{TextEncodeId(QUEST_TEXT_CONFIRM)};
        const HFrame box = FrCreate(frame, kConfirmStyle, QUEST_CHILD_CONFIRM, QuestAbandonDlgProc, Ptr(&create), nullptr);
        if (box == 0 || FrIsValid(box) == 0) return;
        FrAddProc(box, UiCtlDlgProc, 0);
        FrSendMsg(box, DLG_MSG_MSG_CAPTION_5, Ptr(TextEncodeId(QUEST_TEXT_YES)), nullptr);
        FrSendMsg(box, DLG_MSG_MSG_CAPTION_2, Ptr(TextEncodeId(QUEST_TEXT_NO)), nullptr);
        // The box is given the item that is selected now. Both the confirmation and the removal
        // handler read it from there.
        QuestLogItem item = QUEST_ITEM_NOTHING;
        FrSendMsg(List(), QUEST_LIST_MSG_SELECTED, 0, &item);
        FrSendMsg(box, QUEST_CONFIRM_MSG_SET, Ptr(&item), nullptr);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        switch (note->childId) {
        case QUEST_CHILD_ABANDON:
            if (note->code == FR_NOTIFY_CONTROL) OpenConfirm();
            break;
        case QUEST_CHILD_CONFIRM:
            if (note->code == DLG_MSG_CHOSE_5) {
                QuestLogItem item = QUEST_ITEM_NOTHING;
                // The quest comes from the box, because the list's selection may have moved since
                // the question was put.
                FrSendMsg(note->frame, QUEST_CONFIRM_MSG_GET, 0, &item);
                ED_ASSERT_MSG(item.kind == QUEST_ITEM_QUEST, "QuestLog: a confirmed item that is no quest");
                CharCliSendQuestCommand(item.id);
            }
            break;
        case QUEST_CHILD_LIST: {
            const auto* const item = reinterpret_cast<const QuestLogItem*>(note->arg);
            if (note->code == QUEST_LIST_DESELECTED) {
                Show(QUEST_ITEM_NOTHING, false);
            } else if (note->code == QUEST_LIST_SELECTED && item != nullptr) {
                // The pointer belongs to the sender's notification. The copy stays usable for the
                // steps that follow Show.
                const QuestLogItem chosen = *item;
                Show(chosen, false);
                if (chosen.kind == QUEST_ITEM_MISSION) {
                    // Choosing the mission leaves the client without an active quest; choosing a
                    // quest makes that one active.
                    CharCliClearActiveQuest();
                } else if (chosen.kind == QUEST_ITEM_QUEST) {
                    uint32_t active = 0;
                    // The client is told only about a change, so a selection that merely follows
                    // its active quest is not sent back to it.
                    if (CharCliGetActiveQuest(&active, nullptr, nullptr) == 0 || active != chosen.id)
                        CharCliSetActiveQuest(chosen.id);
                }
            }
            break;
        }
        default: break;
        }
    }

    void OnUi(uint32_t message, uintptr_t arg)
    {
        switch (message) {
        case UI_MSG_QUEST_SET: {
            const StateMsgQuest* const q = FrUiArg<UI_MSG_QUEST_SET>(arg);
            if (q == nullptr) return;
            const QuestLogItem item = {QUEST_ITEM_QUEST, q->quest};
            // The add has to come before Show, whose selection needs the group to exist. For a
            // quest that is already in a group under the same key, the add changes nothing.
            FrSendMsg(List(), QUEST_LIST_MSG_ADD, Ptr(&item), nullptr);
            Show(item, true);
            break;
        }
        case UI_MSG_QUEST_REMOVED: {
            const QuestLogItem item = {QUEST_ITEM_QUEST, FrUiArg<UI_MSG_QUEST_REMOVED>(arg)};
            FrSendMsg(List(), QUEST_LIST_MSG_REMOVE, Ptr(&item), nullptr);
            if (const HFrame box = Child(QUEST_CHILD_CONFIRM)) {
                QuestLogItem asked = QUEST_ITEM_NOTHING;
                FrSendMsg(box, QUEST_CONFIRM_MSG_GET, 0, &asked);
                // A box that asks about the removed quest is closed, as its answer would name a
                // quest that is gone. A box for another quest stays open.
                if (asked == item) FrDestroy(box);
            }
            // The removed quest may have been the selected one, and the button must match what is
            // selected now.
            UpdateButton();
            break;
        }
        case UI_MSG_QUEST_ACTIVE: {
            const StateMsgQuest* const q = FrUiArg<UI_MSG_QUEST_ACTIVE>(arg);
            if (q != nullptr) Show({QUEST_ITEM_QUEST, q->quest}, true);
            break;
        }
        case UI_MSG_OBJECTIVE_LOG_ADDED: {
            // Further objectives send this again, but the mission row's key 0 is then in use and
            // the group ignores the add.
            FrSendMsg(List(), QUEST_LIST_MSG_ADD, Ptr(&QUEST_ITEM_THE_MISSION), nullptr);
            QuestLogItem selected = QUEST_ITEM_NOTHING;
            FrSendMsg(List(), QUEST_LIST_MSG_SELECTED, 0, &selected);
            // A new objective does not take the selection away from an item the player is looking
            // at.
            if (selected.kind == QUEST_ITEM_NONE) Show(QUEST_ITEM_THE_MISSION, true);
            break;
        }
        default: break;
        }
    }

    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (!MarginsClientRect(arg, r)) return;
        MarginsPlace(Child(QUEST_CHILD_HEADING_LIST), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, nullptr);
        MarginsInset(MARGINS_TOP, r, kGap);
        // Saved before the list narrows r and raises its bottom, so that the lower half of the
        // window can get the full width and the old bottom back.
        const float kept[4] = {r[0], r[1], r[2], r[3]};
        MarginsInset(MARGINS_LEFT | MARGINS_RIGHT, r, 2);
        // Raises the bottom edge so that the list gets 40 percent of the height: of 500 units it
        // gets 200. At 150 units the share is 60, and the minimum of 80 below applies.
        r[1] = r[3] - (r[3] - r[1]) * kListShare;
        MarginsSpec list = {MARGINS_SPEC_HEIGHT_AT_LEAST, 0, kMinListHeight, 0, 0, 0, 0};
        MarginsPlace(Child(QUEST_CHILD_LIST), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, &list);
        r[0] = kept[0];
        r[2] = kept[2];
        r[1] = kept[1];
        // In a low window the list's minimum height can reach below the bottom edge; the top is
        // then held at the bottom so that the height does not go negative.
        if (r[3] < r[1]) r[3] = r[1];
        MarginsInset(MARGINS_TOP, r, kGap);
        // The button and the details heading share one line, and placing the button narrows r. The
        // details view is laid out from this copy, which still has the full width.
        const float details[4] = {r[0], r[1], r[2], r[3]};
        float tallest = 0;
        const HFrame button = Button();
        if (FrIsShown(button) != 0) {
            MarginsSpec width = {MARGINS_SPEC_WIDTH_AT_LEAST, kMinButtonWidth, 0, 0, 0, 0, 0};
            MarginsPlace(button, MARGINS_TOP | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, r, &width);
            tallest = width.resultHeight;
        }
        MarginsSpec heading = {0, 0, 0, 0, 0, 0, 0};
        MarginsPlace(Child(QUEST_CHILD_HEADING_DETAILS), MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH, r, &heading);
        if (heading.resultHeight > tallest) tallest = heading.resultHeight;
        float rest[4] = {details[0], details[1], details[2], details[3]};
        // The view starts below the taller of the two: a heading of 18 and a button of 24 give 24
        // + 5 = 29 units. A hidden button counts as 0.
        MarginsInset(MARGINS_TOP, rest, tallest + kDetailsGap);
        MarginsPlace(Child(QUEST_CHILD_DETAILS), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, rest, nullptr);
    }
};

} // namespace

// Returns the id of the text that explains the refusal, or 0 when abandoning is allowed. A quest
// that must be kept reports that reason first, even in an instance where abandoning is refused
// anyway.
uint32_t QuestAbandonRefusal(uint32_t flags, uint32_t instanceType)
{
    if ((flags & QUEST_FLAG_KEEP) != 0) return QUEST_TEXT_KEPT;
    return instanceType != 0 ? uint32_t(QUEST_TEXT_NOT_HERE) : 0u;
}

QuestGroupInfo QuestListGroupOf(const QuestLogItem& item)
{
    CharCliQuestInfo info{};
    if (item.kind == QUEST_ITEM_QUEST) CharCliGetQuest(item.id, &info);
    // The mission and the map's quests share key 0 and order 0. This is tested before the other
    // flags, so a quest with both QUEST_FLAG_MAP and QUEST_FLAG_SECOND lands here.
    if (item.kind == QUEST_ITEM_MISSION || (item.kind == QUEST_ITEM_QUEST && (info.flags & QUEST_FLAG_MAP) != 0)) {
        // Outside a map (or on one the table lacks) the group's title names no mission.
        const uint32_t map = MsCliGetMapId();
        // The bounds test has to come before the table is indexed.
        const EncodedText name = TextEncodeId(map < CONST_MISSION_COUNT ? ConstGetMission(map)->name : QUEST_TEXT_NO_DESCRIPTION);
        return {0, 0, Copy(TextEncodeIdArgs(QUEST_TEXT_MAP_GROUP, 10, name, 0))};
    }
    ED_ASSERT_MSG(item.kind == QUEST_ITEM_QUEST, "QuestLog: the group of an item of another kind");
    if ((info.flags & QUEST_FLAG_SECOND) != 0) return {1, 1, Copy(TextEncodeId(QUEST_TEXT_SECOND_GROUP))};
    const char16_t* const category = info.name != nullptr ? info.name : u"";
    EncodedText nested = ServerText(category);
    // A category without valid text still needs an argument for the title, so an empty literal
    // takes its place.
    if (nested == nullptr) nested = TextEncodeIdArgs(8, 7, u"", 0);
    const bool b = (info.flags & QUEST_FLAG_CATEGORY_B) != 0;
    // A category name hashes to the same key with and without QUEST_FLAG_CATEGORY_B, but the
    // titles differ, so KeyOf gives the second group the next free key.
    return {StrHashW(category), b ? 2u : 3u, Copy(TextEncodeIdArgs(b ? QUEST_TEXT_CATEGORY_B : QUEST_TEXT_CATEGORY, 10, nested, 0))};
}

// The pointer leads into a vector, so it is good only until a new record is added or the states
// are freed; callers use it at once. Without create, an unknown title gives null.
uint32_t* QuestEntryGroupStateOf(const std::u16string& title, bool create)
{
    const uint32_t hash = StrHashW(title.c_str());
    for (GroupState& s : GroupStates())
        if (s.hash == hash && s.title == title) return &s.expanded;
    if (!create) return nullptr;
    // A title seen for the first time starts expanded.
    GroupStates().push_back({hash, title, 1});
    return &GroupStates().back().expanded;
}

void QuestEntryGroupStatesFree()
{
    // Pointers handed out earlier are void after this. Clearing alone keeps the capacity, so the
    // shrink asks for the memory back.
    GroupStates().clear();
    GroupStates().shrink_to_fit();
}

uint32_t QuestWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case UI_MSG_QUEST_SET:
    case UI_MSG_QUEST_REMOVED:
    case UI_MSG_QUEST_ACTIVE:
    case UI_MSG_OBJECTIVE_LOG_ADDED:
        // These messages are used up even when the window is not attached yet; they then have no
        // effect.
        if (CtlAttached(record)) UiCtlInstance<CQuestLog>::Get(record)->OnUi(record->message, arg);
        return 0;
    default: return UiCtlInstance<CQuestLog>::Proc(record, arg, out);
    }
}

uint32_t QuestListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The range test relies on the list messages being numbered without foreign ones between add
    // and select. The default branch below stands for select.
    if (CtlAttached(record) && record->message >= QUEST_LIST_MSG_ADD && record->message <= QUEST_LIST_MSG_SELECT) {
        auto* const list = UiCtlInstance<CQuestList>::Get(record);
        const auto* const item = reinterpret_cast<const QuestLogItem*>(arg);
        switch (record->message) {
        case QUEST_LIST_MSG_ADD: list->Add(item); break;
        case QUEST_LIST_MSG_SELECTED:
            if (out != nullptr) *static_cast<QuestLogItem*>(out) = list->Selected();
            break;
        case QUEST_LIST_MSG_REMOVE: list->Remove(item); break;
        default: list->Select(item); break;
        }
        return 0;
    }
    return UiCtlInstance<CQuestList>::Proc(record, arg, out);
}

uint32_t QuestEntryGroupProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // As in QuestListProc, the bounds must enclose the group messages, and the default branch is
    // the selection.
    if (CtlAttached(record) && record->message >= QUEST_GROUP_MSG_CLEAR && record->message <= QUEST_GROUP_MSG_SELECT) {
        auto* const group = UiCtlInstance<CQuestEntryGroup>::Get(record);
        const auto* const item = reinterpret_cast<const QuestLogItem*>(arg);
        const HFrame rows = group->Rows();
        switch (record->message) {
        case QUEST_GROUP_MSG_CLEAR: FrSendMsg(rows, CTL_FRAMELIST_MSG_SEL_CLEAR, 0, nullptr); break;
        case QUEST_GROUP_MSG_FIRST: group->SelectFirst(); break;
        case QUEST_GROUP_MSG_ADD: group->Add(item); break;
        case QUEST_GROUP_MSG_EMPTY: {
            uint32_t empty = 0;
            FrSendMsg(rows, CTL_FRAMELIST_MSG_EMPTY, 0, &empty);
            if (out != nullptr) *static_cast<uint32_t*>(out) = empty;
            break;
        }
        case QUEST_GROUP_MSG_TITLE:
            if (out != nullptr) *static_cast<std::u16string*>(out) = group->display;
            break;
        case QUEST_GROUP_MSG_SELECTED:
            if (out != nullptr) *static_cast<QuestLogItem*>(out) = group->Selected();
            break;
        case QUEST_GROUP_MSG_ORDER:
            if (out != nullptr) *static_cast<uint32_t*>(out) = group->order;
            break;
        case QUEST_GROUP_MSG_REMOVE:
            // A removal is sent to each group, so the row is looked up first and only the group
            // that has it is laid out again.
            if (item != nullptr && FrGetChildById(rows, RowKey(*item)) != 0) {
                FrSendMsg(rows, CTL_FRAMELIST_MSG_REMOVE, uint32_t(RowKey(*item)), nullptr);
                group->Relayout();
            }
            break;
        default:
            if (item != nullptr) {
                // The row is selected first and the group then asks to be selected in the list.
                // Selecting the row may run handlers that destroy the group, hence the check in
                // between.
                FrSendMsg(rows, CTL_FRAMELIST_MSG_SEL_SET, uint32_t(RowKey(*item)), nullptr);
                if (FrIsValid(group->frame) != 0) FrNotifyParent(group->frame, kGroupSelectMe, 0, 0);
            }
            break;
        }
        return 0;
    }
    return UiCtlInstance<CQuestEntryGroup>::Proc(record, arg, out);
}

uint32_t QuestEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const row = UiCtlInstance<CQuestEntry>::Get(record);
        switch (record->message) {
        case QUEST_ROW_MSG_DESELECTED: row->Mark(0); return 0;
        case QUEST_ROW_MSG_SELECTED: row->Mark(1); return 0;
        case QUEST_ROW_MSG_ORDER:
            // The order question goes back to the row's own frame under another message, which the
            // quest or mission class answers. The direct message is left to this base class.
            return FrSendMsg(row->frame, QUEST_ROW_MSG_ORDER_VALUE, 0, out);
        case QUEST_ROW_MSG_NAME: {
            // The control fills the array, and it is freed on every path here. Without text the
            // caller's string stays as it was.
            Array text;
            FrSendMsg(row->Child(QUEST_ROW_NAME), CTL_TEXTML_MSG_GET_DISPLAY, 0, &text);
            if (out != nullptr && text.data != nullptr) *static_cast<std::u16string*>(out) = static_cast<const char16_t*>(text.data);
            ArrayFree(&text);
            return 0;
        }
        case QUEST_ROW_MSG_ITEM:
        case QUEST_ROW_MSG_NAME_TEXT:
        // The classes on top take these three, so they arrive here only if a row was created from
        // the base alone.
        case QUEST_ROW_MSG_ORDER_VALUE: ED_ASSERT_MSG(false, "Must be handled by a subclass."); return 0;
        case FR_MSG_CREATED:
        case QUEST_ROW_MSG_REFRESH: {
            // At creation the base has to run before the name is fetched, and its result is what
            // the caller gets. The frame may be gone afterwards, so it is checked before the
            // refresh.
            const uint32_t result = record->message == FR_MSG_CREATED ? FrCallBaseProc(record, arg, out) : 0;
            if (FrIsValid(row->frame) != 0) row->Refresh();
            return result;
        }
        default: break;
        }
    }
    return UiCtlInstance<CQuestEntry>::Proc(record, arg, out);
}

uint32_t QuestChallengeEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const row = UiCtlInstance<CQuestChallengeEntry>::Get(record);
        switch (record->message) {
        case QUEST_ROW_MSG_ITEM:
            if (out != nullptr) *static_cast<QuestLogItem*>(out) = {QUEST_ITEM_QUEST, row->quest};
            return 0;
        case QUEST_ROW_MSG_NAME_TEXT:
            if (out != nullptr) *static_cast<EncodedText*>(out) = row->NameText();
            return 0;
        case QUEST_ROW_MSG_ORDER_VALUE:
            if (out != nullptr) *static_cast<uint32_t*>(out) = row->Order();
            return 0;
        case UI_MSG_QUEST_MARKER_KNOWN: {
            const StateMsgQuest* const q = FrUiArg<UI_MSG_QUEST_MARKER_KNOWN>(arg);
            // The marker flag changes how the name is built, so the row fetches its text again.
            // Rows of other quests ignore the message.
            if (q != nullptr && q->quest == row->quest) FrSendMsg(row->frame, QUEST_ROW_MSG_REFRESH, 0, nullptr);
            return 0;
        }
        default: break;
        }
    }
    return UiCtlInstance<CQuestChallengeEntry>::Proc(record, arg, out);
}

uint32_t QuestMissionEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        switch (record->message) {
        case QUEST_ROW_MSG_ITEM:
            if (out != nullptr) *static_cast<QuestLogItem*>(out) = QUEST_ITEM_THE_MISSION;
            return 0;
        case QUEST_ROW_MSG_NAME_TEXT:
            // The mission row's name is a fixed text and not taken from the client.
            if (out != nullptr) *static_cast<EncodedText*>(out) = TextEncodeId(QUEST_TEXT_MISSION_ROW);
            return 0;
        case QUEST_ROW_MSG_ORDER_VALUE:
            if (out != nullptr) *static_cast<uint32_t*>(out) = 0;
            return 0;
        default: break;
        }
    }
    return UiCtlInstance<CQuestMissionEntry>::Proc(record, arg, out);
}

uint32_t QuestAbandonDlgProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record) && (record->message == QUEST_CONFIRM_MSG_GET || record->message == QUEST_CONFIRM_MSG_SET)) {
        auto* const box = UiCtlInstance<CQuestAbandonDlg>::Get(record);
        if (record->message == QUEST_CONFIRM_MSG_SET) {
            // A null argument leaves the stored item alone. Until the first set, the box answers
            // with the empty item.
            if (const auto* const item = reinterpret_cast<const QuestLogItem*>(arg)) box->item = *item;
        } else if (out != nullptr) {
            *static_cast<QuestLogItem*>(out) = box->item;
        }
        return 0;
    }
    return UiCtlInstance<CQuestAbandonDlg>::Proc(record, arg, out);
}
