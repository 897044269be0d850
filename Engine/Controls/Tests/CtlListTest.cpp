// The list control: cells and their display texts, columns, selection by
// keys and presses, releases and hovering, scrolling by the bar and the
// wheel (also reversed), removing, clearing and destroying rows, copying a
// cell out, owner-drawn cells, and a random run of public calls.
#include <gtest/gtest.h>

#include <random>

#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/Tests/CtlTestSupport.h"

namespace {

// Sends messages straight to the list instead of raising events, so positions are in the list's
// own coordinates. These start at the bottom: in a list 100 high, the first row of height 10 lies
// at y 90 to 100. Adding or scrolling takes effect on the layout with the next Update.
class CtlList : public CtlTest {
protected:
    // A list 200 x h at (10, 10) in the parent (font height 10: a row with
    // a decoded text is 10 high).
    HFrame List(uint32_t style = 0, const CtlListColumns* columns = nullptr, float h = 100)
    {
        // A null columns pointer is allowed and gives the single column that Add and AddRows count
        // on.
        const HFrame list =
            FrCreate(parent, style, 3, CtlListProc, reinterpret_cast<uintptr_t>(columns), nullptr);
        SetPos(list, 10, 10, 200, h);
        return list;
    }
    // Adds a one-column row whose text is {word} (decoded "0:<word>").
    static void Add(HFrame list, uint16_t word, uint32_t style = 0, uint32_t value = 0, int32_t at = -1)
    {
        // This buffer ends with the call, so the list cannot go on using the pointer after the
        // send returns.
        const char16_t text[2] = {static_cast<char16_t>(word), 0};
        CtlListCell cell = {};
        cell.flags = CTL_LIST_CELL_TEXT | CTL_LIST_CELL_STYLE | CTL_LIST_CELL_VALUE;
        if (at >= 0) {
            cell.flags |= CTL_LIST_CELL_ROW;
            cell.row = at;
        }
        cell.style = style;
        cell.value = value;
        // The cell has one text pointer for both directions: it is read when adding and written
        // when a cell is copied out. That makes it non-const.
        cell.text = const_cast<char16_t*>(text);
        FrSendMsg(list, CTL_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(&cell), nullptr);
    }
    static void AddRows(HFrame list, uint32_t n)
    {
        // The value equals the original index, so a row can still be recognised after rows have
        // been moved.
        for (uint32_t i = 0; i < n; ++i) Add(list, static_cast<uint16_t>(0x100 + i), 0, i);
    }
    // No selection comes back as an unsigned word and is read as -1.
    static int32_t Selected(HFrame list) { return static_cast<int32_t>(FrSendMsg(list, CTL_LIST_MSG_SELECTED, 0, nullptr)); }
    static uint32_t First(HFrame list) { return FrSendMsg(list, CTL_LIST_MSG_FIRST_ROW, 0, nullptr); }
    static uint32_t Rows(HFrame list) { return FrSendMsg(list, CTL_LIST_MSG_ROW_COUNT, 0, nullptr); }
    // Goes directly to the frame, so the list needs no focus to receive it.
    static void Key(HFrame list, uint32_t code)
    {
        FrKeyRecord key = {code, 0, 0};
        FrSendFrameMsg(FrResolve(list), FR_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(&key), nullptr);
    }
    // For the wheel message the button parameter carries the signed turn, as in the wheel tests
    // below.
    static void Mouse(HFrame list, uint32_t message, uint32_t button, float x, float y, uint32_t captured,
                      uint32_t doubleClick = 0)
    {
        FrMouseRecord mouse = {button, doubleClick, x, y, 1, captured, 0};
        FrSendFrameMsg(FrResolve(list), message, reinterpret_cast<uintptr_t>(&mouse), nullptr);
    }
    static std::array<int32_t, 2> Hit(HFrame list, float x, float y)
    {
        // Starts from row 0 and column 0, both valid answers. A miss therefore passes only if the
        // list really writes -1 into them.
        CtlListHit hit = {x, y, 0, 0};
        FrSendMsg(list, CTL_LIST_MSG_HIT, reinterpret_cast<uintptr_t>(&hit), nullptr);
        return {hit.row, hit.column};
    }
    static int32_t FindText(HFrame list, uint16_t word)
    {
        char16_t text[2] = {static_cast<char16_t>(word), 0};
        CtlListCell pattern = {};
        // The flags say what to compare; here the text alone, not style or value.
        pattern.flags = CTL_LIST_CELL_TEXT;
        pattern.text = text;
        return static_cast<int32_t>(FrSendMsg(list, CTL_LIST_MSG_FIND, reinterpret_cast<uintptr_t>(&pattern), nullptr));
    }
    static std::array<float, 2> Measured(HFrame list)
    {
        // Generous in height, so the result is what the rows need and not a limit.
        const float available[2] = {200, 1000};
        std::array<float, 2> size = {};
        FrMeasure(list, available, size.data());
        return size;
    }
    static HFrame Bar(HFrame list) { return FrGetChildById(list, 0); }
    // The (code, argument) pairs of the list's notifications.
    std::vector<std::pair<uint32_t, int32_t>> Notes(HFrame list) const
    {
        std::vector<std::pair<uint32_t, int32_t>> out;
        for (const Note& n : notes)
            if (n.frame == list && n.code >= FR_NOTIFY_CONTROL) out.emplace_back(n.code, static_cast<int32_t>(n.arg));
        return out;
    }
    using Notes_ = std::vector<std::pair<uint32_t, int32_t>>;
};

// Holds the decoder's answer back to look at the list in between. The row is 3 high while it waits
// and 10 once the text is there.
TEST_F(CtlList, ACellWithoutItsTextIsAThinSeparatorUntilTheTextArrives)
{
    TextFakeAnswerAtOnce(false);
    const HFrame list = List();
    Add(list, 0x100);
    Update();
    EXPECT_EQ(Measured(list)[1], 3.0f);
    EXPECT_EQ(TextModelsMade(), 0u);
    EXPECT_EQ(LayerModels(list, FR_LAYER_TEXT).size(), 1u) << "the separator line";
    EXPECT_EQ(FindText(list, 0x100), -1) << "nothing is found before the text arrives";
    // One request was waiting, so the flush answers exactly one.
    EXPECT_EQ(TextFakeFlush(), 1u);
    Update();
    // The fake spells an unscripted word as "language:word". Word 0x100 in language 0 reads
    // "0:256".
    EXPECT_EQ(Texts(list), (std::vector<std::u16string> {u"0:256"}));
    EXPECT_EQ(Measured(list)[1], 10.0f) << "the row grew to the font height";
    EXPECT_EQ(FindText(list, 0x100), 0);
    EXPECT_EQ(FindText(list, 0x101), -1);
}

// The text is exchanged while the decoder is silent, which shows the state between the request and
// its answer.
TEST_F(CtlList, ReplacingATextRequestsItAgainAndCopyingOutRespectsTheCapacity)
{
    const HFrame list = List();
    AddRows(list, 3);
    Update();
    // Switched off only after the first three texts have arrived, so the one request still open
    // later belongs to the replaced cell.
    TextFakeAnswerAtOnce(false);
    char16_t text[2] = {0x200, 0};
    CtlListCell cell = {};
    // Only the text is marked as given, so the row keeps its value, which is read back as 1 below.
    cell.flags = CTL_LIST_CELL_TEXT;
    cell.row = 1;
    cell.text = text;
    const uint32_t requests = TextFakeRequestCount();
    FrSendMsg(list, CTL_LIST_MSG_SET_CELL, reinterpret_cast<uintptr_t>(&cell), nullptr);
    EXPECT_EQ(TextFakeRequestCount(), requests + 1);
    char16_t out[4] = {};
    CtlListCell copy = {};
    copy.flags = CTL_LIST_CELL_TEXT | CTL_LIST_CELL_VALUE;
    copy.row = 1;
    copy.textCapacity = 4;
    copy.text = out;
    FrSendMsg(list, CTL_LIST_MSG_GET_CELL, reinterpret_cast<uintptr_t>(&copy), nullptr);
    // A text that is still on its way is copied out as empty, not as the old text.
    EXPECT_EQ(std::u16string(out), u"") << "the display start was reset";
    EXPECT_EQ(copy.value, 1u);
    TextFakeFlush();
    FrSendMsg(list, CTL_LIST_MSG_GET_CELL, reinterpret_cast<uintptr_t>(&copy), nullptr);
    // Word 0x200 decodes to "0:512", five characters. A capacity of 4 counts the terminator, so
    // "0:5" is left.
    EXPECT_EQ(std::u16string(out), u"0:5") << "three characters and the terminator";
    // There are three rows, so row 7 does not exist. The list reports this by writing -1 into the
    // row field.
    copy.row = 7;
    FrSendMsg(list, CTL_LIST_MSG_GET_CELL, reinterpret_cast<uintptr_t>(&copy), nullptr);
    EXPECT_EQ(copy.row, -1);
}

// In a width of 200 the first column takes 0.3 * 200 = 60 and the second 0.5 * 200 = 100. The
// third has no fraction of its own and takes the remaining 40.
TEST_F(CtlList, ColumnsTakeTheirFractionsAndTheLastTakesTheRest)
{
    const float fractions[2] = {0.3f, 0.5f};
    const CtlListColumns columns = {3, fractions, nullptr};
    const HFrame list = List(0, &columns);
    const char16_t t[2] = {0x100, 0};
    CtlListCell cells[3] = {};
    for (CtlListCell& c : cells) {
        c.flags = CTL_LIST_CELL_TEXT;
        c.text = const_cast<char16_t*>(t);
    }
    FrSendMsg(list, CTL_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(cells), nullptr);
    Update();
    // The row lies at the top: y from 90 to 100; columns 0-60, 60-160, 160-200.
    const struct {
        // The points keep a little off the borders at 60 and 160, where rounding could put an
        // exact value on either side.
        float x;
        int32_t column;
    } cases[] = {{0, 0}, {59.9f, 0}, {60.01f, 1}, {159.9f, 1}, {160.01f, 2}, {199.9f, 2}};
    // A visible bar would take some of the width, and the column borders below would no longer
    // hold.
    EXPECT_EQ(FrIsShown(Bar(list)), 0u) << "all rows fit";
    for (const auto& c : cases) EXPECT_EQ(Hit(list, c.x, 95), (std::array<int32_t, 2> {0, c.column})) << c.x;
    EXPECT_EQ(Hit(list, 100, 85), (std::array<int32_t, 2> {-1, -1})) << "below the only row";
}

// A removal can leave the selection on the same row, on a neighbour, or on the same row under a
// new index. The notification is expected only when a different row ends up selected.
TEST_F(CtlList, RemovingRowsMovesTheSelectionAsExpected)
{
    // Rows 0-4, row 2 cannot be selected.
    const struct {
        int32_t select, remove, selected;
        bool raised;
    } cases[] = {
        {4, 4, 3, true},    // the selected last row: the nearest selectable before it
        {3, 1, 2, false},   // a row before the selected one: the same row, one lower
        {3, 3, 3, true},    // the row now at the index
        {1, 1, 0, true},    // the row now at the index cannot be selected: the one before
        {3, 4, 3, false},   // a row after the selected one
    };
    // Every case gets a new list, since the removal changes both the rows and the selection.
    for (const auto& c : cases) {
        const HFrame list = List();
        for (uint16_t i = 0; i < 5; ++i) Add(list, 0x100 + i, i == 2 ? uint32_t{CTL_LIST_CELL_INERT} : 0u);
        Update();
        FrSendMsg(list, CTL_LIST_MSG_SELECT, static_cast<uintptr_t>(c.select), nullptr);
        // Only what the removal itself raises should be compared.
        notes.clear();
        FrSendMsg(list, CTL_LIST_MSG_REMOVE, static_cast<uintptr_t>(c.remove), nullptr);
        EXPECT_EQ(Selected(list), c.selected) << c.select << " " << c.remove;
        // Code 7 names the removed row and comes first; code 17 follows with the new selection.
        // For {1, 1}, the unselectable row slides into index 1, so the selection falls back to row
        // 0 and 17 carries 0.
        Notes_ expected = {{7, c.remove}};
        if (c.raised) expected.push_back({17, c.selected});
        EXPECT_EQ(Notes(list), expected) << c.select << " " << c.remove;
        // The next list takes the same id and place in the parent, so this one has to go first.
        FrDestroy(list);
    }
}

// The list answers each key with code 17 and the current row, even when the key moved nothing. A
// parent cannot take the code as proof of a change.
TEST_F(CtlList, EveryKeyRaisesTheSelectionAndSkipsRowsThatCannotBeSelected)
{
    const HFrame list = List();
    for (uint16_t i = 0; i < 4; ++i) Add(list, 0x100 + i, i == 1 ? uint32_t{CTL_LIST_CELL_INERT} : 0u);
    Update();
    Key(list, 29);   // up with none selected: the last row
    Key(list, 28);   // down at the end: stays
    Key(list, 31);
    Key(list, 31);   // skips row 1
    Key(list, 31);   // nothing before row 0: stays
    Key(list, 65);   // any other key
    // Six keys give six entries. The last two repeat row 0: one key found nothing above it, the
    // other does not move the selection at all.
    EXPECT_EQ(Notes(list), (Notes_ {{17, 3}, {17, 3}, {17, 2}, {17, 0}, {17, 0}, {17, 0}}));

    // With this style neither a key nor a direct request selects a row, and the parent hears
    // nothing of it.
    const HFrame none = List(CTL_LIST_NO_SELECTION);
    AddRows(none, 3);
    Update();
    Key(none, 28);
    FrSendMsg(none, CTL_LIST_MSG_SELECT, 1, nullptr);
    EXPECT_EQ(Selected(none), -1);
    EXPECT_TRUE(Notes(none).empty());
}

// The coordinates in the records come in two kinds. The list stands at (10, 10), so x 20 in the
// list is 30 for the parent, while the cell values are measured from the cell's own corner.
TEST_F(CtlList, PressesReleasesAndHoveringNotifyTheParent)
{
    const HFrame list = List();
    Add(list, 0x100, 0, 10);
    Add(list, 0x101, CTL_LIST_CELL_INERT, 11);
    Add(list, 0x102, 0, 12);
    Update();
    // Rows from the top: row 0 at y 90-100, row 1 at 80-90, row 2 at 70-80.
    std::vector<CtlListClick> clicks;
    // The records are copied inside the handler, because the pointer in a notification is good
    // only while it runs.
    std::vector<CtlListRowEvent> releases;
    std::vector<CtlListHover> hovers;
    Rec(0).handler = [&](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (record->message != FR_MSG_CHILD_NOTIFY) return std::nullopt;
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        // This handler records the notifications itself, so that Notes keeps working alongside the
        // copied records.
        notes.push_back({n->frame, n->code, uint32_t(n->arg)});
        if (n->code == CTL_LIST_CLICK) clicks.push_back(*reinterpret_cast<const CtlListClick*>(n->arg));
        if (n->code == CTL_LIST_LEFT_RELEASE || n->code == CTL_LIST_RIGHT_RELEASE)
            releases.push_back(*reinterpret_cast<const CtlListRowEvent*>(n->arg));
        if (n->code == CTL_LIST_HOVER_ENTER || n->code == CTL_LIST_HOVER_LEAVE)
            hovers.push_back(*reinterpret_cast<const CtlListHover*>(n->arg));
        return std::nullopt;
    };
    // A point in row 1, whose cell is inert. It must neither select nor click.
    Mouse(list, FR_MSG_MOUSE_DOWN, 0, 20, 85, 1);
    EXPECT_TRUE(Notes(list).empty()) << "a cell that cannot be pressed";
    Mouse(list, FR_MSG_MOUSE_DOWN, 0, 20, 75, 1);
    Mouse(list, FR_MSG_MOUSE_UP, 0, 20, 75, 0);
    // The last argument marks a double click. It raises 17 and 6, without the 8 of a single press,
    // so clicks still holds one entry at the end.
    Mouse(list, FR_MSG_MOUSE_DOWN, 0, 20, 95, 1, 1);
    // Button 2 is released, so code 16 comes instead of the 10 of the left button.
    Mouse(list, FR_MSG_MOUSE_UP, 2, 30, 95, 0);
    EXPECT_EQ(Notes(list).size(), 6u);
    std::vector<uint32_t> codes;
    for (const auto& n : Notes(list)) codes.push_back(n.first);
    EXPECT_EQ(codes, (std::vector<uint32_t> {17, 8, 10, 17, 6, 16}));
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].row, 2);
    EXPECT_EQ(clicks[0].value, 12u);
    EXPECT_EQ(clicks[0].x, 30.0f) << "parent coordinates";
    // Row 2 starts at y 70, so a press at 75 lies 5 above the cell's lower edge.
    EXPECT_EQ(clicks[0].cellY, 5.0f);
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0].row, 2);
    EXPECT_EQ(releases[0].y, 85.0f);
    EXPECT_EQ(releases[1].row, 0);
    EXPECT_EQ(releases[1].x, 40.0f);

    notes.clear();
    Mouse(list, FR_MSG_MOUSE_MOVE, 0, 20, 95, 0);
    Mouse(list, FR_MSG_MOUSE_MOVE, 0, 21, 96, 0);   // the same cell: nothing
    Mouse(list, FR_MSG_MOUSE_MOVE, 0, 20, 75, 0);
    // With argument 0 this tells the list that the pointer is gone. Only the leave for row 2 is
    // due, with no enter to follow.
    FrSendFrameMsg(FrResolve(list), FR_MSG_MOUSE_OVER, 0, nullptr);
    EXPECT_EQ(Notes(list).size(), 4u);
    // Two cells visited make four notices: enter 0, leave 0, enter 2, leave 2.
    ASSERT_EQ(hovers.size(), 4u);
    EXPECT_EQ(hovers[0].row, 0);
    EXPECT_EQ(hovers[1].row, 0) << "19 for the old cell first";
    EXPECT_EQ(hovers[2].row, 2) << "then 18 for the new";
    EXPECT_EQ(hovers[2].value, 12u);
    EXPECT_EQ(hovers[3].row, 2) << "the pointer left";
    EXPECT_EQ(Notes(list)[1].first, CTL_LIST_HOVER_LEAVE);
    EXPECT_EQ(Notes(list)[2].first, CTL_LIST_HOVER_ENTER);
    // The lambda refers to locals of this test, and frames destroyed later still notify their
    // parent. Removing it here keeps it from running after they are gone.
    Rec(0).handler = nullptr;
}

// Thirty rows of height 10 in a list 100 high show 10 at a time, so the last possible first row is
// 30 - 10 = 20.
TEST_F(CtlList, TheBarPagesBothWaysByShownRowsLessOneAndTheWheelStepsOneRow)
{
    const HFrame list = List();
    AddRows(list, 30);
    Update();
    uint32_t page = 0;
    FrSendMsg(Bar(list), CTL_SCROLL_MSG_GET_PAGE, 0, &page);
    EXPECT_EQ(page, 10u);
    FrNotifyParent(Bar(list), CTL_SCROLL_PAGE_MAX, 0, 0);
    // A page moves 10 - 1 = 9 rows, so the last row in view becomes the first and the reader keeps
    // a point of reference.
    EXPECT_EQ(First(list), 9u);
    Update();
    FrNotifyParent(Bar(list), CTL_SCROLL_PAGE_ZERO, 0, 0);
    EXPECT_EQ(First(list), 0u) << "back by the same amount";
    FrNotifyParent(Bar(list), CTL_SCROLL_VALUE, 25, 0);
    // The bar asks for 25, but only 20 leaves a full page in view.
    EXPECT_EQ(First(list), 20u) << "held at rows - page rows";
    Update();
    Mouse(list, FR_MSG_WHEEL, 120, 0, 0, 0);
    EXPECT_EQ(First(list), 19u);
    Mouse(list, FR_MSG_WHEEL, static_cast<uint32_t>(-120), 0, 0, 0);
    EXPECT_EQ(First(list), 20u);
    int32_t value = 0;
    // The wheel moved the list and not the bar, so the bar must have been told the new position.
    FrSendMsg(Bar(list), CTL_SCROLL_MSG_GET_VALUE, 0, &value);
    EXPECT_EQ(value, 20);
}

// The bar's value counts from the other end here. First row and value always add up to 20, the 30
// rows less the 10 shown.
TEST_F(CtlList, AReversedListRunsTheWheelAndTheBarTheOtherWay)
{
    const HFrame list = List(CTL_LIST_REVERSED);
    AddRows(list, 30);
    Update();
    int32_t value = 0;
    FrSendMsg(Bar(list), CTL_SCROLL_MSG_GET_VALUE, 0, &value);
    EXPECT_EQ(value, 20) << "rows - page rows - first row";
    Mouse(list, FR_MSG_WHEEL, 120, 0, 0, 0);
    // The same turn that takes an ordinary list back towards row 0 moves this one forward.
    EXPECT_EQ(First(list), 1u);
    FrSendMsg(Bar(list), CTL_SCROLL_MSG_GET_VALUE, 0, &value);
    EXPECT_EQ(value, 19);
    Update();
    FrNotifyParent(Bar(list), CTL_SCROLL_VALUE, 15, 0);
    // 30 - 10 - 15 = 5.
    EXPECT_EQ(First(list), 5u) << "rows - shown rows - value";
    // Row 5 (the first shown) lies at the bottom.
    Update();
    EXPECT_EQ(Hit(list, 10, 5), (std::array<int32_t, 2> {5, 0}));
}

// The header counts as row 0 in every index of the list, but is left out of selecting, scrolling
// and clearing.
TEST_F(CtlList, ClearingKeepsTheHeaderAndDestroyingRaisesEveryRowLastFirst)
{
    const char16_t title[2] = {0x300, 0};
    CtlListCell header = {};
    header.flags = CTL_LIST_CELL_TEXT;
    header.text = const_cast<char16_t*>(title);
    // A single column needs no fractions, since the last one takes whatever width is left.
    const CtlListColumns columns = {1, nullptr, &header};
    const HFrame list = List(CTL_LIST_HEADER, &columns);
    AddRows(list, 20);
    Update();
    // Twenty rows and the header.
    EXPECT_EQ(Rows(list), 21u);
    EXPECT_EQ(Hit(list, 10, 95), (std::array<int32_t, 2> {0, 0})) << "the header row at the top";
    Key(list, 28);
    EXPECT_EQ(Selected(list), 1) << "the header row is never selected";
    FrSendMsg(list, CTL_LIST_MSG_SCROLL_TO, 5, nullptr);
    Update();
    EXPECT_EQ(Hit(list, 10, 95), (std::array<int32_t, 2> {0, 0})) << "never scrolled away";
    // Scrolling counts from the first data row: position 5 puts row 1 + 5 = 6 directly below the
    // header.
    EXPECT_EQ(Hit(list, 10, 85), (std::array<int32_t, 2> {6, 0}));
    notes.clear();
    FrSendMsg(list, CTL_LIST_MSG_CLEAR, 0, nullptr);
    EXPECT_EQ(Rows(list), 1u);
    // Each data row is announced with code 7, beginning with row 20. The header stays and is not
    // announced.
    EXPECT_EQ(Notes(list).size(), 20u);
    EXPECT_EQ(Notes(list).front(), (std::pair<uint32_t, int32_t> {7, 20}));
    // One row is left and fits, so the bar has nowhere to go.
    EXPECT_EQ(CtlScrollGetRange(Bar(list)).max, 0);

    const HFrame other = List();
    AddRows(other, 3);
    notes.clear();
    FrDestroy(other);
    // The notices are compared after the list is gone. They run from the last row to the first, so
    // each index was still right when it was raised.
    EXPECT_EQ(Notes(other), (Notes_ {{7, 2}, {7, 1}, {7, 0}}));
}

// The selection stays with the row and not with the index, whether the selected row is moved or
// another one passes across it.
TEST_F(CtlList, MovingARowCarriesTheSelection)
{
    const HFrame list = List();
    AddRows(list, 5);
    FrSendMsg(list, CTL_LIST_MSG_SELECT, 1, nullptr);
    // Source and destination index. The values 0 1 2 3 4 become 0 2 3 1 4, and the selected row 1
    // now stands at index 3.
    const CtlListPair move = {1, 3};
    FrSendMsg(list, CTL_LIST_MSG_MOVE, reinterpret_cast<uintptr_t>(&move), nullptr);
    EXPECT_EQ(Selected(list), 3);
    // Takes the last row to the front, giving 4 0 2 3 1. The selected row is pushed from 3 to 4.
    const CtlListPair back = {4, 0};
    FrSendMsg(list, CTL_LIST_MSG_MOVE, reinterpret_cast<uintptr_t>(&back), nullptr);
    EXPECT_EQ(Selected(list), 4);
    CtlListCell copy = {};
    copy.flags = CTL_LIST_CELL_VALUE;
    copy.row = 0;
    FrSendMsg(list, CTL_LIST_MSG_GET_CELL, reinterpret_cast<uintptr_t>(&copy), nullptr);
    EXPECT_EQ(copy.value, 4u);
    // A change of index alone is not a new selection, so nothing is raised.
    EXPECT_TRUE(Notes(list).empty());
}

// The parent answers through the record behind the notification's argument: the list reads the
// size back once the handler has returned.
TEST_F(CtlList, AnOwnerDrawnListAsksItsParentToMeasureAndDraw)
{
    const HFrame list = List(CTL_LIST_OWNER_DRAW);
    std::vector<uint32_t> codes;
    std::vector<std::array<float, 4>> drawn;
    Rec(0).handler = [&](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (record->message != FR_MSG_CHILD_NOTIFY) return std::nullopt;
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        codes.push_back(n->code);
        if (n->code == CTL_LIST_MEASURE_CELL) {
            auto* m = reinterpret_cast<CtlListCellMeasure*>(n->arg);
            // The size arrives as zero, so a parent that sets nothing asks for no room. The width
            // offered is that of the whole column.
            EXPECT_EQ(m->size[0], 0.0f);
            EXPECT_EQ(m->width, 200.0f);
            m->size[0] = 50;
            m->size[1] = 12;
        }
        if (n->code == CTL_LIST_DRAW_CELL) {
            auto* d = reinterpret_cast<CtlListCellDraw*>(n->arg);
            drawn.push_back({d->rect[2], d->rect[3], d->position[0], d->position[1]});
        }
        return std::nullopt;
    };
    AddRows(list, 2);
    Update();
    // Removed before the checks, as the lambda writes to vectors that end with this test.
    Rec(0).handler = nullptr;
    EXPECT_NE(std::find(codes.begin(), codes.end(), CTL_LIST_MEASURE_CELL), codes.end());
    ASSERT_EQ(drawn.size(), 2u);
    // The cell is drawn 200 wide, the full column, although the parent asked for 50. The height of
    // 12 is kept, so row 0 starts at 100 - 12 = 88 and row 1 at 76.
    EXPECT_EQ(drawn[0], (std::array<float, 4> {200, 12, 0, 88}));
    EXPECT_EQ(drawn[1], (std::array<float, 4> {200, 12, 0, 76}));
}

TEST_F(CtlList, ATextSetChangeDecodesEveryCellAgain)
{
    const HFrame list = List();
    AddRows(list, 2);
    Update();
    EXPECT_EQ(Texts(list), (std::vector<std::u16string> {u"0:256", u"0:257"}));
    // Only word 0x100 has a text in language 3. The other falls back to the fake's own spelling,
    // "3:257", which also shows that the new language was used.
    TextFakeScript(3, 0x100, u"bonjour");
    TextFakeSetLanguage(3);
    const uint32_t requests = TextFakeRequestCount();
    // Announces the change to the frames. It accounts for both new requests, as the count was
    // taken after the language was switched.
    FrSetFontSet(0, FR_FONTSET_FLAG);
    Update();
    EXPECT_EQ(TextFakeRequestCount(), requests + 2);
    EXPECT_EQ(Texts(list), (std::vector<std::u16string> {u"bonjour", u"3:257"}));
    EXPECT_EQ(FindText(list, 0x101), 1);
}

// The rows start at y 90 and 80, so the drop at (25, 83) falls in row 1, 3 above its lower edge.
// For the parent its x is 25 + 10 = 35.
TEST_F(CtlList, ADropReportsTheRowUnderThePointerAndItsValue)
{
    const HFrame list = List();
    Add(list, 0x100, 0, 40);
    Add(list, 0x101, 0, 41);
    Update();
    std::vector<CtlListDrag> drops;
    Rec(0).handler = [&](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (record->message != FR_MSG_CHILD_NOTIFY) return std::nullopt;
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        notes.push_back({n->frame, n->code, uint32_t(n->arg)});
        // The comparison as a range relies on the drag codes being consecutive numbers.
        if (n->code >= CTL_LIST_DRAG_END && n->code <= CTL_LIST_DRAG_OVER)
            drops.push_back(*reinterpret_cast<const CtlListDrag*>(n->arg));
        return std::nullopt;
    };
    FrDragRecord drag = {25, 83, 7, nullptr, 0, 0, 0};
    FrSendFrameMsg(FrResolve(list), FR_MSG_DROP, reinterpret_cast<uintptr_t>(&drag), nullptr);
    // A drag over the empty part is still reported, with row -1 and cell coordinates of 0, so a
    // parent can accept it there too.
    drag.y = 10;   // below the rows
    FrSendFrameMsg(FrResolve(list), FR_MSG_DRAG_OVER, reinterpret_cast<uintptr_t>(&drag), nullptr);
    Rec(0).handler = nullptr;
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_EQ(drops[0].row, 1);
    EXPECT_EQ(drops[0].value, 41u);
    EXPECT_EQ(drops[0].x, 35.0f);
    EXPECT_EQ(drops[0].cellY, 3.0f);
    // The parent is given the sender's own drag record and not a copy, so a write made through it
    // reaches the one who started the drag.
    EXPECT_EQ(drops[0].drag, &drag);
    EXPECT_EQ(drops[1].row, -1);
    EXPECT_EQ(drops[1].cellX, 0.0f);
    std::vector<uint32_t> codes;
    for (const auto& n : Notes(list)) codes.push_back(n.first);
    EXPECT_EQ(codes, (std::vector<uint32_t> {14, 15}));
}

// Counts which rows the parent is asked to measure. A measured size is kept until a refresh or a
// font change makes it stale.
TEST_F(CtlList, AFontChangeAndARefreshMeasureTheCellsAgain)
{
    DefineTestFont(0, 0, 1, 20);
    FrDefineTextStyle(1, 1, 0, 0xFFFFFFFFu, u"big");
    const HFrame list = List(CTL_LIST_OWNER_DRAW);
    std::vector<int32_t> measured;
    // Captured by reference, so the parent's answer can be changed later in the test.
    float height = 10;
    Rec(0).handler = [&](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (record->message != FR_MSG_CHILD_NOTIFY) return std::nullopt;
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->code == CTL_LIST_MEASURE_CELL) {
            auto* m = reinterpret_cast<CtlListCellMeasure*>(n->arg);
            measured.push_back(m->row);
            m->size[0] = 50;
            m->size[1] = height;
        }
        return std::nullopt;
    };
    AddRows(list, 3);
    Update();
    const auto rowsMeasured = [&](std::vector<int32_t> expected) {
        // One update may ask for the same row more than once. Sorting and removing repeats leaves
        // the set of rows, and clearing it prepares the next check.
        std::sort(measured.begin(), measured.end());
        measured.erase(std::unique(measured.begin(), measured.end()), measured.end());
        EXPECT_EQ(measured, expected);
        measured.clear();
    };
    rowsMeasured({0, 1, 2});
    Update();
    // Nothing changed since the last update, so no row may be measured.
    rowsMeasured({});
    // Names row 1 alone. Rows 0 and 2 keep their sizes, as the check after the update shows.
    CtlListPair one = {1, -1};
    FrSendMsg(list, CTL_LIST_MSG_REFRESH, reinterpret_cast<uintptr_t>(&one), nullptr);
    Update();
    rowsMeasured({1});
    // Changed before the font, so the new height takes effect only if the rows are really measured
    // again.
    height = 20;
    FrSetFont(list, 1);
    Update();
    rowsMeasured({0, 1, 2});
    // At height 20 the rows lie at y 80-100, 60-80 and 40-60, and the points sit one unit to
    // either side of those borders.
    EXPECT_EQ(Hit(list, 10, 81)[0], 0) << "the rows are 20 high now";
    EXPECT_EQ(Hit(list, 10, 79)[0], 1);
    EXPECT_EQ(Hit(list, 10, 59)[0], 2);
    Rec(0).handler = nullptr;
}

TEST_F(CtlList, ASkinsMetricsInsetTheCellsAndGiveTheBarItsProcedure)
{
    // The skin is a procedure of its own with the list as its base. It answers the metrics message
    // and leaves the others to the list.
    Rec(1).base = CtlListProc;
    Rec(1).handler = [](const FrMsgRecord* record, uintptr_t, void* out) -> std::optional<uint32_t> {
        if (record->message != CTL_LIST_MSG_METRICS) return std::nullopt;
        auto* const m = static_cast<CtlListMetrics*>(out);
        m->barProc = RecProcAt(2);
        // In the order left, bottom, right, top, like a rectangle. The cells therefore reach from
        // x 5 to 200 - 6 = 194 and begin 3 below the top edge.
        m->insets[0] = 5;
        m->insets[1] = 4;
        m->insets[2] = 6;
        m->insets[3] = 3;
        // The gap lies between rows 0 and 1, at y 85 to 87. A point inside it counts as row 1, as
        // the case at y 86 shows.
        m->rowGap = 2;
        return 0;
    };
    const HFrame list = FrCreate(parent, 0, 3, RecProcAt(1), 0, nullptr);
    SetPos(list, 10, 10, 200, 100);
    AddRows(list, 2);
    Update();
    EXPECT_NE(FrHasProc(Bar(list), RecProcAt(2)), 0u) << "the bar takes the skin's procedure at creation";
    // Row 0 at y 87-97 (3 units under the top), row 1 two units lower, at 75-85;
    // cells from x 5 to 194.
    const struct {
        float x, y;
        int32_t row;
    } cases[] = {{5.5f, 96.5f, 0}, {5.5f, 97.5f, -1}, {4.5f, 90, -1}, {193.5f, 90, 0}, {194.5f, 90, -1},
                 {50, 86, 1},      {50, 75.5f, 1},   {50, 74.5f, -1}};
    for (const auto& c : cases) EXPECT_EQ(Hit(list, c.x, c.y)[0], c.row) << c.x << ", " << c.y;
    // The bar's procedure can also be exchanged later, when the bar already exists.
    FrSendMsg(list, CTL_LIST_MSG_BAR_PROC, reinterpret_cast<uintptr_t>(RecProcAt(3)), nullptr);
    EXPECT_NE(FrHasProc(Bar(list), RecProcAt(3)), 0u);
}

// Looks for no particular result: the run passes if none of the list's own checks fires while
// rows, selection and scroll position change in mixed order.
TEST_F(CtlList, RandomCallsNeverReachTheFieldBoundsCheck)
{
    // Sixty high, so about six rows of height 10 fit and most of a grown list is out of view.
    const HFrame list = List(0, nullptr, 60);
    // A fixed seed, so that a failing run can be repeated.
    std::mt19937 random(11);
    for (int i = 0; i < 5000; ++i) {
        const uint32_t rows = Rows(list);
        switch (random() % 6) {
        // Two of six cases add a row and one removes a row, so the list tends to grow, to some 830
        // rows over 5000 rounds.
        case 0:
        case 1: Add(list, static_cast<uint16_t>(0x100 + random() % 50), random() % 4 == 0 ? 1 : 0, 0,
                    rows != 0 ? static_cast<int32_t>(random() % rows) : -1); break;
        // The test for zero rows is needed here and in the next case, because the remainder of a
        // division by 0 is undefined.
        case 2:
            if (rows != 0) FrSendMsg(list, CTL_LIST_MSG_REMOVE, random() % rows, nullptr);
            break;
        case 3:
            if (rows != 0) {
                const CtlListPair move = {static_cast<int32_t>(random() % rows), static_cast<int32_t>(random() % rows)};
                FrSendMsg(list, CTL_LIST_MSG_MOVE, reinterpret_cast<uintptr_t>(&move), nullptr);
            }
            break;
        case 4: Mouse(list, FR_MSG_WHEEL, random() % 2 ? 120 : static_cast<uint32_t>(-120), 0, 0, 0); break;
        // Covers the keys 28 to 31, which also runs them against an empty list and against
        // unselectable rows.
        default: Key(list, 28 + random() % 4); break;
        }
        Hit(list, static_cast<float>(random() % 200), static_cast<float>(random() % 60));
        // Updates only in every seventh round, so most hit tests meet a layout that is older than
        // the rows.
        if (i % 7 == 0) Update();
    }
    EXPECT_GE(First(list) + 0u, 0u);
    // Equality is allowed for an empty list, where both are 0.
    EXPECT_LE(First(list), Rows(list));
}

} // namespace
