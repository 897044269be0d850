// The slot grid of the book window on the UI kit: slots in rows of three
// from the top and the list's measure, the page drag that starts only after
// three units of movement from a present page holding an item, the drop
// query of a dragged item, and the close request that closes the book
// window instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Book/BkContext.h"
#include "Products/Kv/Windows/Book/BkCover.h"
#include "Products/Kv/Windows/Book/BkMain.h"
#include "Products/Kv/Windows/Book/BkToc.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Controls/Tests/ModelFake.h"
#include "Base/rtl/File.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Windows/Book/Tests/BkKit.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "TestSupport/KvTest.h"

namespace book_layout_test {

// Drives the real book window by messages and checks the resulting frames, opacity and recorded
// requests. SetUp describes the items and creates the window; Open then gives it a book and a
// size, runs a step and returns the layout frame that the tests work on. Mouse and drag records
// are built by hand and sent straight to a frame. The kit only records requests, so a test that
// needs the server's answer changes the item itself and broadcasts the change.
constexpr uint32_t kGrid = 600;     // kind 4: seven pages holding items
constexpr uint32_t kPlain = 601;    // kind 2: pages without the item bit

class BookLayoutTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        BkKitReset();
        WinKitReset();
        PrefInitialize();
        EdSetCrashDialogHook(KvReportOnStderr);
        // Bit n - 1 of the mask stands for page n, so 0b10 marks page 2 and 0b1 marks page 1.
        BkKit().items[kGrid] = {4, 0b10, 0, {}};      // page 2 present
        BkKit().items[kPlain] = {2, 0b1, 0, {}};      // page 1 present
        // These three are described but not put in the bag, so the player does not own them until
        // a test says so.
        BkKit().items[700] = {33, 0, 5585, {}};       // fits page 1 of kind 4
        BkKit().items[701] = {33, 0, 910, {}};        // fits page 2, present
        BkKit().items[702] = {33, 0, 1, {}};          // fits nothing
        window = FrCreate(root, 0x20, 10, BookWindowProc, 0, u"Book");
    }
    void TearDown() override
    {
        // A test may already have closed the window itself.
        if (FrIsValid(window) != 0) FrDestroy(window);
        UiKitTest::TearDown();
    }
    HFrame Open(uint32_t item)
    {
        const BkOpenArg arg = {item, 0};
        FrSendMsg(window, BK_MSG_OPEN, reinterpret_cast<uintptr_t>(&arg), nullptr);
        const float pos[2] = {0, 0}, size[2] = {300, 300};
        FrSetPos(window, pos, size);
        Step();
        return FrGetChildById(window, BK_CHILD_LAYOUT);
    }
    static HFrame Slots(HFrame grid) { return FrGetChildById(FrGetChildById(grid, 1), 0); }
    static void Mouse(HFrame frame, uint32_t message, float x, float y)
    {
        FrMouseRecord m = {};
        m.x = x;
        m.y = y;
        m.captured = 1;
        FrSendFrameMsg(FrResolve(frame), message, reinterpret_cast<uintptr_t>(&m), nullptr);
    }
    static uint32_t DropQuery(HFrame grid, uint32_t kind, uint32_t item)
    {
        // 99 is neither a refusal (0) nor an acceptance (3), so a query that nobody answers fails
        // either comparison.
        uint32_t acceptance = 99;
        FrDragRecord drag = {};
        drag.value = kind;
        drag.data = &item;
        drag.acceptance = reinterpret_cast<uintptr_t>(&acceptance);
        FrSendFrameMsg(FrResolve(grid), FR_MSG_DRAG_OVER, reinterpret_cast<uintptr_t>(&drag), nullptr);
        return acceptance;
    }

    HFrame window = 0;
};

TEST_F(BookLayoutTest, SlotsStandInRowsOfThreeFromTheTop)
{
    const HFrame grid = Open(kGrid);
    ASSERT_EQ(FrHasProc(grid, BkSlotsProc), 1u);
    const HFrame list = Slots(grid);
    ASSERT_NE(list, 0u);
    float measured[2];
    const float any[2] = {0, 0};
    FrMeasure(list, any, measured);
    // Three columns of 64 make 192 wide; seven slots need three rows, the last holding one slot,
    // so the height is 192 too.
    EXPECT_EQ(measured[0], 3 * 64);
    EXPECT_EQ(measured[1], 3 * 64) << "seven slots: three rows";
    const UiKitNode node = UiKitSnapshot(list);
    const float top = node.rect[3];
    const int rows[] = {0, 0, 0, 1, 1, 1, 2};
    const int columns[] = {0, 1, 2, 0, 1, 2, 0};
    for (int32_t page = 1; page <= 7; ++page) {
        const UiKitNode* const slot = UiKitQuery(node, {page});
        ASSERT_NE(slot, nullptr) << "slot " << page;
        // Tops are subtracted from the list's top because y grows upwards. Slot 4, for example,
        // lies 64 below the top and 0 from the left edge.
        EXPECT_FLOAT_EQ(top - slot->rect[3], 64.0f * rows[page - 1]) << "slot " << page;
        EXPECT_FLOAT_EQ(slot->rect[0] - node.rect[0], 64.0f * columns[page - 1]) << "slot " << page;
    }
    EXPECT_EQ(UiKitQuery(node, {8}), nullptr);
}

TEST_F(BookLayoutTest, APresentItemPageDragsOutAfterThreeUnits)
{
    HFrame grid = Open(kGrid);
    // The mask of this book has only page 2 present, which makes page 3 the missing one.
    const HFrame present = FrGetChildById(Slots(grid), 2), missing = FrGetChildById(Slots(grid), 3);
    Mouse(missing, FR_MSG_MOUSE_DOWN, 10, 10);
    Mouse(missing, FR_MSG_MOUSE_MOVE, 30, 30);
    EXPECT_EQ(FrGetDragSource(), 0u) << "a missing page";
    Mouse(present, FR_MSG_MOUSE_DOWN, 10, 10);
    Mouse(present, FR_MSG_MOUSE_MOVE, 11, 12);
    EXPECT_EQ(FrGetDragSource(), 0u) << "less than three units";
    // This point is exactly 3 units from the press at 10, 10 but less than 3 from the previous
    // move at 11, 12. The drag starting here shows that the distance is counted from the press and
    // that 3 itself is enough.
    Mouse(present, FR_MSG_MOUSE_MOVE, 13, 10);
    EXPECT_EQ(FrGetDragSource(), present);
    // Ends the drag so that the last check of the test starts with no drag source.
    FrEndDrag();

    // Pages without the item bit never drag.
    FrDestroy(window);
    // The new window goes into the same member, so TearDown destroys this one.
    window = FrCreate(root, 0x20, 10, BookWindowProc, 0, u"Book");
    grid = Open(kPlain);
    const HFrame plain = FrGetChildById(Slots(grid), 1);
    Mouse(plain, FR_MSG_MOUSE_DOWN, 10, 10);
    Mouse(plain, FR_MSG_MOUSE_MOVE, 30, 30);
    EXPECT_EQ(FrGetDragSource(), 0u);
}

TEST_F(BookLayoutTest, DropsAcceptItemsOfMissingPagesAndTheCloseClosesTheBook)
{
    const HFrame grid = Open(kGrid);
    EXPECT_EQ(DropQuery(grid, 5, 700), 3u);
    EXPECT_EQ(DropQuery(grid, 5, 701), 0u) << "its page is present";
    EXPECT_EQ(DropQuery(grid, 5, 702), 0u) << "it fits no page";
    uint32_t item = 700;
    FrDragRecord drop = {};
    drop.value = 5;
    drop.data = &item;
    // The bag is still empty, so this first drop must send nothing; only the identical drop after
    // the bag is filled may add a request.
    FrSendFrameMsg(FrResolve(grid), FR_MSG_DROP, reinterpret_cast<uintptr_t>(&drop), nullptr);
    BkKit().bag = {700};
    FrSendFrameMsg(FrResolve(grid), FR_MSG_DROP, reinterpret_cast<uintptr_t>(&drop), nullptr);
    // The last number is the page counted from zero: item 700 fits page 1, which is sent as 0.
    EXPECT_EQ(BkKit().requests, std::vector<std::string>({"95 600 700 0"})) << "only once the player holds it";

    FrClose(grid);
    EXPECT_EQ(FrIsValid(window), 0u) << "the refused close closed the book window";
}

constexpr uint32_t kCoverBook = 602;   // kind 3: one page, key 477, picture 281760

BkCoverState CoverState(HFrame cover)
{
    // Zeroed first, so fields the cover does not fill in read as 0.
    BkCoverState state = {};
    FrSendMsg(cover, BK_COVER_MSG_STATE, 0, &state);
    return state;
}

TEST_F(BookLayoutTest, TheCoverListsThePagesADroppedItemFits)
{
    // An empty mask means the only page is missing, which is what makes the cover show its list
    // instead of the page.
    BkKit().items[kCoverBook] = {3, 0, 0, {}};
    BkKit().items[800] = {33, 0, 477, {}};
    BkKit().bag = {800};
    const HFrame cover = Open(kCoverBook);
    ASSERT_EQ(FrHasProc(cover, BkCoverProc), 1u);
    // The content fades in over half a second.
    EXPECT_LT(FrGetAlpha(cover), 1.0f);
    // 40 steps of 16 ms are 640 ms, enough to pass the half-second fade.
    Steps(40, 16);
    EXPECT_EQ(FrGetAlpha(cover), 1.0f);
    const HFrame listHolder = FrGetChildById(cover, BK_COVER_LIST);
    EXPECT_EQ(FrIsShown(listHolder), 1u);
    EXPECT_EQ(FrIsShown(FrGetChildById(cover, BK_COVER_PAGE)), 0u);
    const HFrame cipher = FrGetChildById(listHolder, 0);
    const HFrame entries = CtlViewGetContent(FrGetChildById(cipher, BK_CIPHER_VIEW));
    EXPECT_EQ(FrGetChildById(entries, 1), 0u) << "no item held: no entries";
    // The text has to be drawn in a step before its drawn form can be read.
    Step();
    bool empty = false;
    for (const std::u16string& t : UiKitDrawnTexts(FrGetChildById(cipher, BK_CIPHER_TEXT))) empty |= t == u"T72194{}";
    EXPECT_TRUE(empty) << "the drop invitation";

    const HFrame slotPicture = FrGetChildById(FrGetChildById(cipher, BK_CIPHER_SLOT), 0);
    EXPECT_EQ(FrGetAlpha(slotPicture), 0.5f) << "a missing page's picture, greyed";
    // Item 702 is not in the bag and its key matches no page, while 800 is owned and has the
    // page's key.
    EXPECT_EQ(DropQuery(cover, 5, 702), 0u) << "an item that fits no page";
    EXPECT_EQ(DropQuery(cover, 5, 800), 3u);
    uint32_t item = 800;
    FrDragRecord drop = {};
    drop.value = 5;
    drop.data = &item;
    FrSendFrameMsg(FrResolve(cover), FR_MSG_DROP, reinterpret_cast<uintptr_t>(&drop), nullptr);
    EXPECT_EQ(CoverState(cover).held, 800);
    // The frame handles fetched before the drop are used again here, so this also checks that the
    // list is refilled in place and not created anew.
    EXPECT_NE(FrGetChildById(entries, 1), 0u) << "page 1 fits";
    EXPECT_EQ(FrGetAlpha(slotPicture), 1.0f) << "the slot's picture, not greyed";
    ASSERT_FALSE(BkKit().modelTextures.empty());
    EXPECT_EQ(BkKit().modelTextures.back(), 281760u) << "page 1's picture is a model file's";
    // The same item was accepted with 3 a moment ago; holding it is what turns the answer into a
    // refusal.
    EXPECT_EQ(DropQuery(cover, 5, 800), 0u) << "the item already held";

    // The book model beside the page.
    const uint32_t model = ModelFakeCount();
    ASSERT_GE(model, 1u);
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(BK_COVER_MODEL_FILE, name);
    EXPECT_EQ(ModelFakeRec(model).name, std::u16string(name));

    // Choosing the page puts the item in and closes the cover: the model
    // plays its closing animation.
    FrNotifyParent(cipher, 7, 1, 0);
    EXPECT_EQ(BkKit().requests, std::vector<std::string>({"95 602 800 0"}));
    EXPECT_EQ(CoverState(cover).state, 0u);
    EXPECT_EQ(CoverState(cover).target, 0.0f);
    ASSERT_FALSE(ModelFakeRec(model).sequences.empty());
    EXPECT_EQ(ModelFakeRec(model).sequences.back().first, BK_COVER_SEQUENCE);
}

TEST_F(BookLayoutTest, APresentPageOpensTheCoverAndTakingItOutWaitsForTheServer)
{
    // Here the page's bit is set, so the cover opens on the page itself and the list stays hidden.
    BkKit().items[kCoverBook] = {3, 0b1, 0, {}};
    BkKit().items[800] = {33, 0, 477, {}};
    const HFrame cover = Open(kCoverBook);
    EXPECT_EQ(CoverState(cover).shown, 1u);
    EXPECT_EQ(FrIsShown(FrGetChildById(cover, BK_COVER_PAGE)), 1u);
    EXPECT_EQ(FrIsShown(FrGetChildById(cover, BK_COVER_LIST)), 0u);
    EXPECT_EQ(DropQuery(cover, 5, 800), 0u) << "a present page refuses every drop";

    // Take out: the request, the cover closes and stays closed while the
    // page is still present.
    const HFrame page = FrGetChildById(FrGetChildById(cover, BK_COVER_PAGE), 0);
    // Child 0 of the page takes the item out; the message reaches it directly, without a mouse
    // press.
    FrSendMsg(FrGetChildById(page, 0), 64, 0, nullptr);
    EXPECT_EQ(BkKit().requests, std::vector<std::string>({"96 602 0 -1 -1"}));
    // 60 steps of 50 ms give the cover three seconds to close. The mask still has the page, so the
    // cover must not open again within that time.
    Steps(60, 50);
    EXPECT_EQ(CoverState(cover).state, 0u);
    EXPECT_LT(CoverState(cover).openness, 0.1f);
    // The server took it out: the cover opens on the page list.
    BkKit().items[kCoverBook].mask = 0;
    FrUiBroadcast<UI_MSG_ITEM_CHANGED>({kCoverBook});
    Steps(2, 50);
    EXPECT_EQ(CoverState(cover).state, 1u);
    EXPECT_EQ(FrIsShown(FrGetChildById(cover, BK_COVER_LIST)), 1u);
    EXPECT_EQ(FrIsShown(FrGetChildById(cover, BK_COVER_PAGE)), 0u);
}

} // namespace book_layout_test
