/*
 * Checks how a list of frames stacks, sorts, moves, hides and selects its entries, and what it
 * tells its parent. The test entries carry one number, their key, which sets both their size and
 * their sort rank, so a placement or an order can be worked out by hand. Results are read back as
 * child ids in list order, as positions and sizes, as the parent's notes and as the messages that
 * entries received. The last two gather in globals or the fixture and must be cleared before the
 * step under test. The final test replays a random run against a Python model.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <vector>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/Tests/CtlTestSupport.h"
#include "TestSupport/KvTest.h"

namespace {

// Private to the test entries: this message reads the key and the next number up writes it.
constexpr uint32_t kKeyMsg = 90;

// Messages 64 and 65 the entries received: {child id, message}.
std::vector<std::pair<int32_t, uint32_t>> g_entryMsgs;

// An entry whose creation parameter is its key: it measures key wide + 50
// and key high, and answers kKeyMsg with the key.
uint32_t EntryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    // The creation parameter arrives by pointer and is stored by value in the frame's own slot, so
    // there is nothing to free on detach.
    case FR_MSG_ATTACH: *record->param = *reinterpret_cast<const uintptr_t*>(arg); return 0;
    case FR_MSG_DETACH: *record->param = 0; return 0;
    case FR_MSG_MEASURE: {
        const auto* measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        // The extra 50 keeps width and height apart: key 30 measures 80 by 30.
        measure->size[0] = float(*record->param) + 50;
        measure->size[1] = float(*record->param);
        return 0;
    }
    case kKeyMsg: *static_cast<uint32_t*>(out) = uint32_t(*record->param); return 0;
    // Changes the key without telling the list, whose order is then stale until message 75 places
    // the entry again.
    case kKeyMsg + 1: *record->param = arg; return 0;
    case 64:
    // The list sends 65 to an entry that becomes selected and 64 to one that loses the selection.
    case 65: g_entryMsgs.push_back({FrGetChildId(record->frame), record->message}); return 0;
    default: return 0;
    }
}

uint32_t KeyOf(HFrame entry) { return CtlGet(entry, kKeyMsg); }

int g_compares = 0;
// Answers 1 only when a belongs behind b. Equal keys give 0 both ways, so their order is left to
// the list.
uint32_t Ascending(HFrame a, HFrame b)
{
    // Counting the calls lets a test prove that no sort took place.
    ++g_compares;
    return KeyOf(a) > KeyOf(b) ? 1 : 0;
}

class CtlFrameList : public CtlTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first. The globals outlive each test and would otherwise carry
        // over its messages and counts.
        CtlTest::SetUp();
        g_entryMsgs.clear();
        g_compares = 0;
    }
    // The same helper builds plain and selecting lists; only the procedure differs.
    HFrame List(uint32_t style = 0, FrProc proc = CtlFrameListProc, float h = 100)
    {
        const HFrame list = FrCreate(parent, style, 5, proc, 0, nullptr);
        SetPos(list, 0, 0, 200, h);
        return list;
    }
    // The child ids in list order.
    static std::vector<int32_t> Order(HFrame list)
    {
        std::vector<int32_t> ids;
        // The creation-order chain is also the list's order: moving or sorting entries relinks it,
        // and 0 ends it.
        for (HFrame e = FrGetRelated(list, FR_REL_FIRST_CREATED); e != 0; e = FrGetRelated(list, FR_REL_NEXT_CREATED, e))
            ids.push_back(FrGetChildId(e));
        return ids;
    }
    static std::array<float, 4> Place(HFrame entry)
    {
        float pos[2] = {}, size[2] = {};
        FrGetGeometry(entry, pos, size, nullptr, nullptr);
        return {pos[0], pos[1], size[0], size[1]};
    }
    // The entry notifications (6 and above) the parent saw from the list.
    std::vector<std::pair<uint32_t, uint32_t>> ListNotes(HFrame list) const
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const Note& n : notes) {
            // The list's own low codes, such as the 4 that the hiding test looks for, are left out
            // here and must be searched in notes directly.
            if (n.frame == list && n.code >= FR_NOTIFY_CONTROL) out.push_back({n.code, n.arg});
        }
        return out;
    }
};

TEST_F(CtlFrameList, EntriesStackFromTheTopAndMeasure)
{
    const HFrame list = List();
    const HFrame a = CtlFrameListAddFrame(list, 0, 1, EntryProc, 10);
    const HFrame b = CtlFrameListAddFrame(list, 0, 2, EntryProc, 20);
    const HFrame c = CtlFrameListAddFrame(list, 0, 3, EntryProc, 30);
    Update();
    // y grows upwards, so in a list 100 high the first entry sits at 100 - 10 = 90, the next at 70
    // and the third at 40. Each is stretched to the list's width of 200 whatever it measured.
    EXPECT_EQ(Place(a), (std::array<float, 4>{0, 90, 200, 10}));
    EXPECT_EQ(Place(b), (std::array<float, 4>{0, 70, 200, 20}));
    EXPECT_EQ(Place(c), (std::array<float, 4>{0, 40, 200, 30}));

    struct Case {
        uint32_t style;
        float width;
    } cases[] = {{0, 170}, {CTL_FRAMELIST_FIT_WIDTH, 80}};
    for (const Case& k : cases) {
        const HFrame m = List(k.style);
        for (int i = 0; i < 3; ++i) CtlFrameListAddFrame(m, 0, i, EntryProc, uintptr_t(10 * (i + 1)));
        const float available[2] = {170, 0};
        float size[2] = {};
        FrMeasure(m, available, size);
        // Normally the list takes the available width of 170. With the fit style it takes its
        // widest entry, 30 + 50 = 80. The height is the sum 10 + 20 + 30 either way.
        EXPECT_EQ(size[0], k.width) << k.style;
        EXPECT_EQ(size[1], 60) << k.style;
        FrDestroy(m);
    }
    // Starts at 1 so that the expected 0 must have been written by the list.
    uint32_t empty = 1;
    FrSendMsg(list, CTL_FRAMELIST_MSG_EMPTY, 0, &empty);
    EXPECT_EQ(empty, 0u);
    CtlSendMsg64NoArg(list);
    // Message 64 removed all entries, and message 71 then reports an empty list.
    EXPECT_EQ(CtlGetMsg71(list), 1u);
}

TEST_F(CtlFrameList, HidingClosesTheGapUnlessKept)
{
    for (uint32_t style : {0u, uint32_t(CTL_FRAMELIST_KEEP_HIDDEN)}) {
        const HFrame list = List(style);
        CtlFrameListAddFrame(list, 0, 1, EntryProc, 10);
        CtlFrameListAddFrame(list, 0, 2, EntryProc, 20);
        const HFrame c = CtlFrameListAddFrame(list, 0, 3, EntryProc, 30);
        Update();
        // Cleared after the layout so that only a request caused by the hiding is found.
        notes.clear();
        CtlFrameListShowFrame(list, 2, 0);
        const bool requested = std::any_of(notes.begin(), notes.end(), [&](const Note& n) { return n.frame == list && n.code == 4; });
        EXPECT_EQ(CtlGetMsg72(list, 2), 0u);
        if (style == 0) {
            EXPECT_TRUE(requested);
            Update();
            // The third entry moves up by the hidden one's height of 20, from 40 to 60.
            EXPECT_EQ(Place(c), (std::array<float, 4>{0, 60, 200, 30})) << "the gap closed";
        } else {
            EXPECT_FALSE(requested) << "nothing requested";
            Update();
            EXPECT_EQ(Place(c), (std::array<float, 4>{0, 40, 200, 30})) << "the gap stays";
        }
        FrDestroy(list);
    }
}

TEST_F(CtlFrameList, SortingKeepsEqualEntriesInOrder)
{
    const HFrame list = List();
    CtlSendMsg78(list, reinterpret_cast<uintptr_t>(Ascending));
    const uint32_t keys[] = {5, 3, 9, 3};
    for (int i = 0; i < 4; ++i) CtlFrameListAddFrame(list, 0, i + 1, EntryProc, keys[i]);
    // While a callback is set, each added entry is placed at once, in front of its equals: id 4
    // with key 3 goes before id 2.
    EXPECT_EQ(Order(list), (std::vector<int32_t>{4, 2, 1, 3})) << "the second 3 in front";

    const HFrame other = List();
    const uint32_t unsorted[] = {7, 2, 7, 1, 2};
    for (int i = 0; i < 5; ++i) CtlFrameListAddFrame(other, 0, i + 1, EntryProc, unsorted[i]);
    // Setting a callback sorts the entries already there, and this whole sort is stable: ids 2 and
    // 5 share key 2, 1 and 3 share key 7, and both pairs keep their order.
    CtlSendMsg78(other, reinterpret_cast<uintptr_t>(Ascending));
    EXPECT_EQ(Order(other), (std::vector<int32_t>{4, 2, 5, 1, 3}));
    g_compares = 0;
    CtlSendMsg78(other, reinterpret_cast<uintptr_t>(Ascending));
    EXPECT_EQ(g_compares, 0) << "the same callback sorts once";
    // Without a callback the resort by message 74 has nothing to compare, so entry 4, though it
    // has the smallest key, stays where the move put it.
    CtlSendMsg78(other, 0);
    CtlFrameListMoveFrame(other, 4, CTL_FRAMELIST_LAST, 0);
    CtlSendMsg74NoArg(other);
    EXPECT_EQ(Order(other), (std::vector<int32_t>{2, 5, 1, 3, 4})) << "null keeps the order";
}

TEST_F(CtlFrameList, AdjacencyAndMoves)
{
    const HFrame list = List();
    for (int i = 1; i <= 4; ++i) CtlFrameListAddFrame(list, 0, i, EntryProc, 10);
    CtlFrameListShowFrame(list, 1, 0);
    CtlFrameListShowFrame(list, 3, 0);
    struct Case {
        uint32_t message, mode;
        int32_t from, expected;
    } cases[] = {
        {67, CTL_FRAMELIST_NEXT, 2, 3}, {68, CTL_FRAMELIST_NEXT, 2, 4}, {67, CTL_FRAMELIST_PREV, 2, 1},
        {68, CTL_FRAMELIST_PREV, 2, 0}, {67, CTL_FRAMELIST_FIRST, 0, 1}, {68, CTL_FRAMELIST_FIRST, 0, 2},
        {67, CTL_FRAMELIST_LAST, 0, 4}, {68, CTL_FRAMELIST_LAST, 0, 4}, {67, CTL_FRAMELIST_NEXT, 4, 0},
    };
    for (const Case& k : cases) {
        // Values that no case expects, so the call has to write both results, even the zeros for
        // no neighbour.
        HFrame frame = 1;
        int32_t id = -1;
        // Message 67 counts hidden entries and 68 skips them. With 1 and 3 hidden, next after 2 is
        // 3 for the one and 4 for the other.
        if (k.message == 67) CtlFrameListGetAdjacent(list, k.mode, k.from, &frame, &id);
        else CtlFrameListGetAdjacentShown(list, k.mode, k.from, &frame, &id);
        EXPECT_EQ(id, k.expected) << k.message << " " << k.mode << " " << k.from;
        EXPECT_EQ(frame, k.expected == 0 ? 0 : FrGetChildById(list, k.expected));
    }
    // The third argument names the neighbour and is 0 for the first-place mode. From 1 2 3 4 the
    // moves give 2 3 1 4, then 4 2 3 1, then 3 4 2 1.
    CtlFrameListMoveFrame(list, 1, CTL_FRAMELIST_NEXT, 3);
    CtlFrameListMoveFrame(list, 4, CTL_FRAMELIST_PREV, 2);
    CtlFrameListMoveFrame(list, 3, CTL_FRAMELIST_FIRST, 0);
    EXPECT_EQ(Order(list), (std::vector<int32_t>{3, 4, 2, 1}));
    KV_EXPECT_ASSERTS("CtlFrameList\\.cpp", "CtlFrameListProc: no entry with that child id", FrSendMsg66(list, 99));
    KV_EXPECT_ASSERTS("CtlFrameList\\.cpp", "CtlFrameListProc: unknown move mode",
                      CtlFrameListMoveFrame(list, 1, 4, 0));
}

TEST_F(CtlFrameList, EntryNotificationsAreRelayed)
{
    const HFrame list = List();
    const HFrame entry = CtlFrameListAddFrame(list, 0, 7, EntryProc, 10);
    std::vector<CtlFrameListEntryNotify> seen;
    // The relayed record comes by pointer in the notification's argument, so it is copied while
    // the call lasts. Returning no value leaves the normal handling in place.
    Rec(0).handler = [&](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (record->message == FR_MSG_CHILD_NOTIFY) {
            const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
            if (n->frame == list && n->code == FR_NOTIFY_CONTROL)
                seen.push_back(*reinterpret_cast<const CtlFrameListEntryNotify*>(n->arg));
        }
        return std::nullopt;
    };
    const HFrame second = CtlFrameListAddFrame(list, 0, 8, EntryProc, 10);   // raises code 2 to the list
    // The list passes an entry's code on under one code of its own and puts the original code,
    // argument and data in the record.
    FrNotifyParent(entry, 9, 123, 456);
    ASSERT_EQ(seen.size(), 1u) << "codes below 6 stay with the list";
    EXPECT_NE(second, 0u);
    EXPECT_EQ(seen[0].frame, entry);
    EXPECT_EQ(seen[0].childId, 7);
    EXPECT_EQ(seen[0].code, 9u);
    EXPECT_EQ(seen[0].arg, 123u);
    EXPECT_EQ(seen[0].data, 456u);
}

TEST_F(CtlFrameList, RectangleIsOnScreen)
{
    const HFrame view = FrCreate(parent, 0, 9, nullptr, 0, nullptr);
    SetPos(view, 30, 40, 200, 100);
    const HFrame list = FrCreate(view, 0, 5, CtlFrameListProc, 0, nullptr);
    SetPos(list, 0, -50, 200, 150);   // scrolled down by 50
    CtlFrameListAddFrame(list, 0, 1, EntryProc, 10);
    CtlFrameListAddFrame(list, 0, 2, EntryProc, 20);
    Update();
    float rect[4] = {9, 9, 9, 9};
    CtlFrameListGetFrameRect(list, 2, rect);
    const Rect4 outer = OuterOf(FrGetChildById(list, 2));
    EXPECT_EQ((Rect4{rect[0], rect[1], rect[2], rect[3]}), outer);
    // The bottom edge of entry 2: the view's 40, the list's offset of -50, and the list's height
    // of 150 less the 30 that both entries take make 110.
    EXPECT_EQ(rect[1], 40 - 50 + 150 - 30);
}

TEST_F(CtlFrameList, SelectionFollowsRemovalAndHiding)
{
    struct Case {
        const char* name;
        int32_t selected;
        bool hide;
        int32_t expected;   // 0: cleared
        uint32_t style;
    } cases[] = {
        {"remove middle", 2, false, 3, CTL_FRAMELIST_SEL_FOLLOW},
        {"remove last", 3, false, 2, CTL_FRAMELIST_SEL_FOLLOW},
        {"hide middle", 2, true, 3, CTL_FRAMELIST_SEL_FOLLOW},
        {"hide last", 3, true, 2, CTL_FRAMELIST_SEL_FOLLOW},
        {"remove without follow", 2, false, 0, 0},
    };
    for (const Case& k : cases) {
        const HFrame list = List(k.style, CtlFrameListSelProc);
        for (int i = 1; i <= 3; ++i) CtlFrameListAddFrame(list, 0, i, EntryProc, 10);
        CtlSendMsg82(list, uintptr_t(k.selected));
        // Cleared after the selection so that only the effects of the removal or hiding are
        // compared.
        notes.clear();
        g_entryMsgs.clear();
        if (k.hide) CtlFrameListShowFrame(list, k.selected, 0);
        else FrSendMsg66(list, uintptr_t(k.selected));
        // The order matters: 7 names the entry that lost the selection, then 8 the one that gained
        // it. Following prefers the next entry and takes the previous one only at the end, so
        // removing 2 selects 3, and removing 3 selects 2.
        std::vector<std::pair<uint32_t, uint32_t>> expected{{7, uint32_t(k.selected)}};
        if (k.expected != 0) expected.push_back({8, uint32_t(k.expected)});
        EXPECT_EQ(ListNotes(list), expected) << k.name;
        int32_t id = -1;
        // Returns 0 when nothing is selected; the id is checked only when there is a selection.
        EXPECT_EQ(CtlFrameListGetSelection(list, &id), k.expected != 0 ? 1u : 0u) << k.name;
        if (k.expected != 0) {
            EXPECT_EQ(id, k.expected) << k.name;
        }
        ASSERT_GE(g_entryMsgs.size(), 1u) << k.name;
        // The old entry hears of its loss first, even when it is being removed.
        EXPECT_EQ(g_entryMsgs[0], (std::pair<int32_t, uint32_t>{k.selected, 64})) << k.name;
        FrDestroy(list);
    }
}

TEST_F(CtlFrameList, FirstEntrySelectedAndHiddenOnesRefused)
{
    const HFrame list = List(CTL_FRAMELIST_SEL_FIRST, CtlFrameListSelProc);
    CtlFrameListAddFrame(list, 0, 4, EntryProc, 10);
    CtlFrameListAddFrame(list, 0, 5, EntryProc, 10);
    // Only the first entry added is selected by itself; entry 5 finds a selection and leaves it
    // alone.
    EXPECT_EQ(ListNotes(list), (std::vector<std::pair<uint32_t, uint32_t>>{{8, 4}}));
    EXPECT_EQ(g_entryMsgs, (std::vector<std::pair<int32_t, uint32_t>>{{4, 65}}));
    CtlSendMsg82(list, 4);
    EXPECT_EQ(ListNotes(list).size(), 1u) << "selecting the selected entry does nothing";
    // An entry's own 7 selects it, its 6 lets it go; neither is relayed.
    FrNotifyParent(FrGetChildById(list, 5), 7, 0, 0);
    // Entry 4 has already lost the selection to 5, so its 6 changes nothing. The 6 of entry 5 then
    // clears the selection, which gives the final 7.
    FrNotifyParent(FrGetChildById(list, 4), 6, 0, 0);
    FrNotifyParent(FrGetChildById(list, 5), 6, 0, 0);
    EXPECT_EQ(ListNotes(list), (std::vector<std::pair<uint32_t, uint32_t>>{{8, 4}, {7, 4}, {8, 5}, {7, 5}}));
    // Entry 4 is no longer selected, so hiding it moves no selection and leaves it hidden for the
    // refused selection below.
    CtlFrameListShowFrame(list, 4, 0);
    KV_EXPECT_ASSERTS("CtlFrameList\\.cpp", "CtlFrameListSelProc: a hidden entry cannot be selected",
                      CtlSendMsg82(list, 4));
}

// Random adds, moves, re-placements and sorts, checked step by step against
// an independent model of the ordering rules in Python: the test logs each
// operation and the list order that followed it; the model replays the
// operations on a plain list (its stable sorted() for whole sorts).
constexpr const char* kOrderModel = R"PY(
import sys
order, key, sorting = [], {}, False
def after(a, b): return key[a] > key[b]
def move(e, index):
    order.remove(e)
    order.insert(index, e)
def replace(e):
    i = order.index(e)
    j = i
    while j + 1 < len(order) and after(e, order[j + 1]): j += 1
    if j > i:
        passed = order[j]
        order.remove(e); order.insert(order.index(passed) + 1, e); return
    while j - 1 >= 0 and after(order[j - 1], e): j -= 1
    if j < i:
        passed = order[j]
        order.remove(e); order.insert(order.index(passed), e)
def place(e):
    if order[0] != e and not after(e, order[0]): move(e, 0)
    elif order[-1] != e and not after(order[-1], e): move(e, len(order) - 1)
    else: replace(e)
def sort(): order[:] = sorted(order, key=lambda i: key[i])
steps = 0
for line in sys.stdin:
    w = line.split()
    if not w: continue
    op, a = w[0], [int(x) for x in w[1:]]
    if op == 'A':
        key[a[0]] = a[1]; order.append(a[0])
        if sorting: place(a[0])
    elif op == 'M':
        e, mode, other = a
        order.remove(e)
        at = order.index(other)
        order.insert([at + 1, at, 0, len(order)][mode], e)
    elif op == 'S':
        if not sorting: sort()
        sorting = True
    elif op == 'U': sorting = False
    elif op == 'K':
        key[a[0]] = a[1]
        if sorting: replace(a[0])
    elif op == 'R': order.remove(a[0])
    elif op == 'T':
        if sorting: sort()
    elif op == 'O':
        steps += 1
        if a != order:
            print('step', steps, 'expected', order, 'got', a); sys.exit(0)
print('ok', steps)
)PY";

TEST_F(CtlFrameList, RandomOrderingMatchesAModel)
{
    const HFrame list = List();
    // A fixed seed with plain remainders repeats the same run every time, so a reported step can
    // be found again.
    std::mt19937 rng(96);
    std::string log;
    // Writes one operation as its letter and numbers, the form in which the model splits its
    // input.
    const auto line = [&log](const std::string& op, std::initializer_list<int64_t> args) {
        log += op;
        for (int64_t a : args) log += " " + std::to_string(a);
        log += "\n";
    };
    // Follows whether a callback is set, because placing a single entry anew is only tried while
    // the list sorts.
    bool sorting = false;
    int32_t nextId = 1;
    for (int step = 0; step < 2000; ++step) {
        const std::vector<int32_t> now = Order(list);
        const uint32_t op = rng() % 6;
        if (op == 0 || now.empty()) {
            const int32_t id = nextId++;
            // Only eight different keys, so ties are frequent and the rules for equal entries are
            // exercised.
            const uint32_t key = rng() % 8;
            CtlFrameListAddFrame(list, 0, id, EntryProc, key);
            line("A", {id, key});
        } else if (op == 1 && now.size() > 1) {
            const int32_t id = now[rng() % now.size()];
            const uint32_t mode = rng() % 4;
            const int32_t other = now[rng() % now.size()];
            // The model takes the entry out before it looks for the neighbour, so an entry next to
            // itself cannot be replayed.
            if (other == id) continue;
            CtlFrameListMoveFrame(list, id, mode, other);
            // A manual move breaks the sorted order, so sorting is switched off here and logged as
            // U; later entries are then simply appended.
            CtlSendMsg78(list, 0);
            line("M", {id, mode, other});
            line("U", {});
            sorting = false;
        } else if (op == 2) {
            CtlSendMsg78(list, reinterpret_cast<uintptr_t>(Ascending));
            line("S", {});
            sorting = true;
        } else if (op == 3 && sorting) {
            const int32_t id = now[rng() % now.size()];
            const uint32_t key = rng() % 8;
            // The key must change before message 75, which moves this one entry by its new key.
            // The model's K line does both.
            CtlSend(FrGetChildById(list, id), kKeyMsg + 1, key);
            CtlSendMsg75(list, uintptr_t(id));
            line("K", {id, key});
        } else if (op == 4 && now.size() > 3) {
            const int32_t id = now[rng() % now.size()];
            FrSendMsg66(list, uintptr_t(id));
            line("R", {id});
        } else if (op == 5) {
            // Logged even when no callback is set; the list and the model must then both leave the
            // order alone.
            CtlSendMsg74NoArg(list);
            line("T", {});
        } else {
            // An operation whose condition fails leaves the list alone and logs nothing, so it
            // does not count as a step.
            continue;
        }
        log += "O";
        // The order is read from the list after each operation, so the model stops at the first
        // step that differs.
        for (int32_t id : Order(list)) log += " " + std::to_string(id);
        log += "\n";
    }
    const std::string verdict = KvRunPython(kOrderModel, log);
    // The model prints "ok" and its step count, or the first mismatch, which becomes the failure
    // message.
    ASSERT_EQ(verdict.rfind("ok ", 0), 0u) << verdict;
    // Guards against a run that passes only because most of the 2000 rounds were skipped.
    EXPECT_GT(std::stoi(verdict.substr(3)), 1000) << "most steps changed something";
}

}  // namespace
