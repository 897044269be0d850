// End to end: a window with a two-column list (a header row, 100 rows with
// icons from an image list), a second list and a drop list of 20 items,
// whose texts come from the scripted decoder, run by the framework's UI
// step and driven through its mouse and key events. The wheel and the keys
// scroll and select; a row dragged onto the second list drops there (the
// window starts the drag when the row is pressed, with the drag model as
// the drag image); type-ahead chooses a drop-list item.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/Tests/FrLayoutTestSupport.h"
#include "Engine/Controls/Tests/FrUiTestSupport.h"
#include "Engine/Controls/Tests/ModelFake.h"
#include "Engine/Controls/Tests/TextFake.h"
#include "Engine/Gr/GrTex2d.h"

namespace {

// The window's handler tells the three controls apart by these ids alone.
constexpr int32_t kSourceId = 1, kTargetId = 2, kDropId = 3;
// Data rows only. The header is row 0 of the list, so data row i stands at list row i + 1.
constexpr uint32_t kRows = 100;
// The position in this table is also the item's value in the drop list. The initials all differ,
// so one typed letter is enough to settle on a name.
const char16_t* const kNames[20] = {u"Alpha",  u"Bravo",   u"Charlie", u"Delta",  u"Echo",   u"Foxtrot", u"Golf",
                                    u"Hotel",  u"India",   u"Juliett", u"Kilo",   u"Lima",   u"Mike",    u"November",
                                    u"Oscar",  u"Papa",    u"Quebec",  u"Romeo",  u"Sierra", u"Tango"};

// Builds the window once for the long test below. Events enter through the framework, the window's
// handler reacts as an application would, and notes and dropped keep what it was told.
class CtlListEndToEnd : public FrUiTest {
protected:
    void SetUp() override
    {
        Start();
        TextFakeReset();
        DefineTestFont(0, 0, 0, 10);
        // Word 0x3000 + i decodes to name i. Scripted before the drop list exists, so the names
        // are ready when it asks for its texts.
        for (uint16_t i = 0; i < 20; ++i) TextFakeScript(0, static_cast<uint16_t>(0x3000 + i), kNames[i]);

        // The recorder procedure 0 serves the window, which lets Rec(0).handler below receive the
        // notifications of the three controls.
        window = FrCreate(root, FR_STYLE_TOP_LEVEL, 7, RecProcAt(0), 0, nullptr);
        SetPos(window, 50, 50, 700, 600);

        // One fraction serves two columns: the first takes 0.6 of the width and the last takes
        // what remains. The data is static, so the addresses in columns stay good after SetUp
        // returns.
        static const float fractions[1] = {0.6f};
        static const char16_t name[] = {0x500, 0}, kind[] = {0x501, 0};
        static CtlListCell header[2] = {};
        header[0].flags = header[1].flags = CTL_LIST_CELL_TEXT;
        header[0].text = const_cast<char16_t*>(name);
        header[1].text = const_cast<char16_t*>(kind);
        static const CtlListColumns columns = {2, fractions, header};
        source = FrCreate(window, CTL_LIST_HEADER | CTL_STYLE_TAB_STOP, kSourceId, CtlListProc,
                          reinterpret_cast<uintptr_t>(&columns), nullptr);
        SetPos(source, 10, 300, 300, 200);
        const uint32_t cellSize[2] = {16, 16};
        const HFrameImageList images = FrImageListCreateEx(IMG_FORMAT_ARGB_8888, 0, 0, cellSize);
        // Rows refer to the picture by this cell number, and all 100 share the one cell.
        uint32_t icon = FrImageListAllocCell(images);
        const ImgSize pictureSize = {16, 16};
        const HGrTexture picture = GrTextureCreate(IMG_FORMAT_ARGB_8888, &pictureSize, 0, 0);
        const uint32_t origin[2] = {0, 0};
        FrImageListBlit(images, icon, picture, origin, 0, 0);
        // Each handle is closed once it has been passed on, so the fixture is left owning only
        // dragModel.
        HandleClose(picture);
        FrSendMsg(source, CTL_LIST_MSG_IMAGES, reinterpret_cast<uintptr_t>(images), nullptr);
        HandleClose(images);
        // The value identifies the data row: list row 40 holds i = 39 and so the value 1039. The
        // cells array must have one entry for each of the two columns.
        for (uint32_t i = 0; i < kRows; ++i) {
            const char16_t first[2] = {static_cast<char16_t>(0x1000 + i), 0};
            const char16_t second[2] = {static_cast<char16_t>(0x2000 + i), 0};
            CtlListCell cells[2] = {};
            cells[0].flags = CTL_LIST_CELL_TEXT | CTL_LIST_CELL_VALUE | CTL_LIST_CELL_ICONS;
            cells[0].text = const_cast<char16_t*>(first);
            cells[0].value = 1000 + i;
            cells[0].iconCount = 1;
            cells[0].icons = &icon;
            cells[1].flags = CTL_LIST_CELL_TEXT;
            cells[1].text = const_cast<char16_t*>(second);
            FrSendMsg(source, CTL_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(cells), nullptr);
        }

        target = FrCreate(window, CTL_STYLE_TAB_STOP, kTargetId, CtlListProc, 0, nullptr);
        SetPos(target, 350, 300, 300, 200);
        // Makes the frame eligible for drops; whether a particular drag is accepted is decided in
        // the handler below.
        FrSetMouseFlags(target, FR_MOUSE_DROP, 0);
        for (uint16_t i = 0; i < 3; ++i) {
            const char16_t text[2] = {static_cast<char16_t>(0x4000 + i), 0};
            CtlListCell cell = {};
            cell.flags = CTL_LIST_CELL_TEXT | CTL_LIST_CELL_VALUE;
            cell.text = const_cast<char16_t*>(text);
            // Far from the source's values 1000 to 1099, so a value from the wrong list would be
            // noticed in a drop.
            cell.value = 7000u + i;
            FrSendMsg(target, CTL_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(&cell), nullptr);
        }

        drop = FrCreate(window, CTL_STYLE_TAB_STOP, kDropId, CtlDropListProc, 0, nullptr);
        SetPos(drop, 10, 150, 150, 20);
        for (uint16_t i = 0; i < 20; ++i) {
            const char16_t text[2] = {static_cast<char16_t>(0x3000 + i), 0};
            CtlDropListAddItem(drop, text, i);
        }

        dragModel = ModelFakeQuad(20);

        // Installed after the controls were filled, so their set-up leaves nothing in notes. It
        // returns an empty optional throughout: it watches and reacts, but does not replace the
        // window's own answer.
        Rec(0).handler = [this](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
            if (record->message != FR_MSG_CHILD_NOTIFY) return std::nullopt;
            const auto* notify = reinterpret_cast<const FrNotifyRecord*>(arg);
            // Codes below this bound are the framework's own, such as those for a frame's
            // creation, and would spoil the counts.
            if (notify->code < FR_NOTIFY_CONTROL) return std::nullopt;
            const int32_t id = FrGetChildId(notify->frame);
            notes.emplace_back(id, notify->code);
            if (id == kSourceId && notify->code == CTL_LIST_CLICK) {
                // A pressed row starts a drag of its value, shown by the drag model.
                const auto* click = reinterpret_cast<const CtlListClick*>(notify->arg);
                // The drag takes the value out of the click record while the notification is still
                // running, so nothing refers to that record later.
                FrBeginDrag(source, 0, 0, click->value, nullptr, 0);
                const float size[2] = {20, 20}, offset[2] = {10, 10};
                // The parameter is the address of the member, not of a local, so it stays good for
                // as long as the image is shown.
                FrCreateDragImage(0, CtlDragModelProc, reinterpret_cast<uintptr_t>(&dragModel), size, offset);
            }
            // Paired with the image created on the press.
            if (id == kSourceId && notify->code == CTL_LIST_DRAG_END) FrDestroyDragImage();
            if (id == kTargetId && notify->code == CTL_LIST_DRAG_OVER) {
                // The second list takes drops anywhere.
                const auto* d = reinterpret_cast<const CtlListDrag*>(notify->arg);
                *reinterpret_cast<uint32_t*>(d->drag->acceptance) = 1;
            }
            if (id == kTargetId && notify->code == CTL_LIST_DROP) {
                const auto* d = reinterpret_cast<const CtlListDrag*>(notify->arg);
                dropped.push_back({d->row, static_cast<uint32_t>(d->drag->value)});
            }
            return std::nullopt;
        };
        // A first step lays the controls out. PointOf reads their client rectangles, so it would
        // have nothing to search before this.
        Step(16);
    }
    // The model is closed while the framework still runs. The text fake is reset last, so the
    // scripted names do not carry over into other tests.
    void TearDown() override
    {
        HandleCloseSafe(dragModel);
        FrUiTest::TearDown();
        TextFakeReset();
    }
    // Event arguments are 32-bit words, so a float travels as its bit pattern and not as a
    // converted number: 0.5f becomes 0x3F000000.
    static uint32_t FloatWord(float f)
    {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    }
    // A mouse event at root position (x, y) with the held buttons.
    static void Mouse(uint32_t type, uint32_t button, const std::array<float, 2>& p, uint32_t buttons)
    {
        float screen[2];
        FrGetScreenSize(screen);
        Send(FrMouseOnEvent, type, {button, 0, FloatWord(p[0] / screen[0]), FloatWord(p[1] / screen[1]), buttons, 0});
    }
    // Takes a step after each key, so a scroll caused by one key is laid out before the next one
    // arrives.
    static void Key(uint32_t code)
    {
        Send(FrKeyOnEvent, EVT_KEY_DOWN, {code, 0, 0});
        Send(FrKeyOnEvent, EVT_KEY_UP, {code, 0, 0});
        Step(16);
    }
    // A root point over the given row of a list (found with the list's own hit test).
    static std::array<float, 2> PointOf(HFrame list, int32_t row)
    {
        const float* const client = FrResolve(list)->rect.client;
        for (float y = client[3] - 0.5f; y > client[1]; y -= 1.0f) {
            const float rootPoint[2] = {client[0] + 20, y};
            float p[2];
            // The scan is in root coordinates while the hit test expects the list's own.
            FrMapPoint(0, rootPoint, list, p);
            CtlListHit hit = {p[0], p[1], -1, -1};
            FrSendMsg(list, CTL_LIST_MSG_HIT, reinterpret_cast<uintptr_t>(&hit), nullptr);
            if (hit.row == row) return {rootPoint[0], rootPoint[1]};
        }
        ADD_FAILURE() << "row " << row << " is not shown";
        return {0, 0};
    }
    // The cast turns the unsigned answer for "nothing selected" back into -1.
    static int32_t Selected(HFrame list) { return static_cast<int32_t>(FrSendMsg(list, CTL_LIST_MSG_SELECTED, 0, nullptr)); }
    static uint32_t First(HFrame list) { return FrSendMsg(list, CTL_LIST_MSG_FIRST_ROW, 0, nullptr); }
    uint32_t Count(int32_t id, uint32_t code) const
    {
        return static_cast<uint32_t>(std::count(notes.begin(), notes.end(), std::pair<int32_t, uint32_t>(id, code)));
    }

    HFrame window = 0, source = 0, target = 0, drop = 0;
    // Owned by the fixture from SetUp to TearDown; the drag image only borrows it.
    HGrModel dragModel = nullptr;
    // The {control id, code} pairs in order of arrival. Never cleared, so a count covers the whole
    // run so far.
    std::vector<std::pair<int32_t, uint32_t>> notes;
    std::vector<std::pair<int32_t, uint32_t>> dropped;   // {target row, drag value}
};

// One continuous session: every stage starts from the scroll position, focus and selection that
// the stage before it left.
TEST_F(CtlListEndToEnd, ScrollSelectDragDropAndTypeAhead)
{
    // Every shown data row has its two texts and its icon.
    TArray<HGrModel> models;
    FrContentAppendLayer(FrResolve(source), FR_LAYER_TEXT, &models);
    uint32_t texts = 0, icons = 0;
    // The conditional expression yields one of the two counters itself, and that one is raised.
    for (HGrModel model : models) (GrFakeModelRec(GrFakeIdOf(model)).isText ? texts : icons) += 1;
    EXPECT_GT(icons, 10u);
    // The header adds two texts but no icon. With 18 data rows in view there would be 18 icons and
    // 2 * 19 = 38 texts.
    EXPECT_EQ(texts, 2 * (icons + 1)) << "two texts a row, the header's included";

    // The wheel scrolls by rows.
    const std::array<float, 2> overSource = PointOf(source, 5);
    // The pointer has to be over the list before the wheel turns, as it would be in real use.
    Mouse(EVT_MOUSE_MOVE, 5, overSource, 0);
    // A turn of -120 moves one row on, so three of them lead from row 0 to row 3. The opposite
    // turn below goes back to row 2.
    for (int i = 0; i < 3; ++i) Mouse(EVT_WHEEL, static_cast<uint32_t>(-120), overSource, 0);
    Step(16);
    EXPECT_EQ(First(source), 3u);
    Mouse(EVT_WHEEL, 120, overSource, 0);
    Step(16);
    EXPECT_EQ(First(source), 2u);

    // A press on the header focuses the list without selecting; Down then selects and scrolls.
    const std::array<float, 2> onHeader = PointOf(source, 0);
    Mouse(EVT_MOUSE_MOVE, 5, onHeader, 0);
    Mouse(EVT_BUTTON_DOWN, 0, onHeader, 1);
    Mouse(EVT_BUTTON_UP, 0, onHeader, 0);
    Step(16);
    EXPECT_TRUE(FrHasFocus(source));
    EXPECT_EQ(Selected(source), -1);
    // The first Down picks row 1, the first row below the header, so 40 presses end on row 40 with
    // one selection notice each.
    for (int i = 0; i < 40; ++i) Key(28);
    EXPECT_EQ(Selected(source), 40);
    EXPECT_EQ(Count(kSourceId, CTL_LIST_SELECTION), 40u);
    EXPECT_GT(First(source), 20u) << "the selection was brought into view";
    // Looked up only now, because the scrolling moved the rows and an earlier point would hit
    // another one.
    const std::array<float, 2> selectedPoint = PointOf(source, 40);
    EXPECT_NE(selectedPoint[1], 0.0f);

    // Drag row 40 (the 40th data row, value 1039) onto the second list.
    Mouse(EVT_MOUSE_MOVE, 5, selectedPoint, 0);
    Step(16);
    Mouse(EVT_BUTTON_DOWN, 0, selectedPoint, 1);
    // Checked without a step in between: the press raises the click, and the handler starts the
    // drag within the same event.
    ASSERT_EQ(FrGetDragSource(), source) << "the window started the drag";
    const std::array<float, 2> overTarget = PointOf(target, 1);
    // Approaches the target in two moves, each with the button held, so the last position the drag
    // reports is the row meant for the drop.
    Mouse(EVT_MOUSE_MOVE, 5, {overTarget[0], overTarget[1] + 3}, 1);
    Step(16);
    Mouse(EVT_MOUSE_MOVE, 5, overTarget, 1);
    Step(16);
    // The drag image is found as the root's child with id -2.
    const HFrame image = FrGetChildById(root, -2);
    ASSERT_NE(image, 0u);
    TArray<HGrModel> shown;
    FrContentAppendLayer(FrResolve(image), 4, &shown);
    ASSERT_EQ(shown.Count(), 1u);
    EXPECT_EQ(GrFakeIdOf(shown[0]), GrFakeIdOf(dragModel)) << "the drag image shows the drag model";
    Mouse(EVT_BUTTON_UP, 0, overTarget, 0);
    Step(16);
    // Exactly one drop, on row 1, with the value 1000 + 39 taken from list row 40.
    EXPECT_EQ(dropped, (std::vector<std::pair<int32_t, uint32_t>> {{1, 1039u}}));
    EXPECT_EQ(Count(kSourceId, CTL_LIST_DRAG_END), 1u);
    EXPECT_EQ(FrGetDragSource(), 0u);
    EXPECT_EQ(FrGetChildById(root, -2), 0u) << "the drag image is gone";

    // Type-ahead on the drop list: D chooses Delta, E keeps it ("de").
    const float* const field = FrResolve(drop)->rect.client;
    const std::array<float, 2> onDrop = {field[0] + 10, field[1] + 10};
    Mouse(EVT_MOUSE_MOVE, 5, onDrop, 0);
    Mouse(EVT_BUTTON_DOWN, 0, onDrop, 1);
    Mouse(EVT_BUTTON_UP, 0, onDrop, 0);
    Step(16);
    ASSERT_TRUE(CtlDropListIsOpen(drop));
    EXPECT_EQ(Count(kDropId, CTL_DROP_LIST_OPENED), 1u);
    // D alone finds Delta, item 3. E must extend the search to "de" and stay there; taken as a
    // fresh search it would jump to Echo, item 4.
    Key('D');
    Key('E');
    EXPECT_EQ(static_cast<int32_t>(CtlGetMsg70Ref(drop)), 3);
    // The second letter left the choice unchanged, so it raises no further notice.
    EXPECT_EQ(Count(kDropId, CTL_DROP_LIST_CHANGED), 1u);
    // This key closes the open list; the choice made by typing has already been counted.
    Key(20);
    EXPECT_FALSE(CtlDropListIsOpen(drop));
    EXPECT_EQ(Count(kDropId, CTL_DROP_LIST_CLOSED), 1u);
}

} // namespace
