// The book's buttons and pages on the UI kit: corner button cells and
// states, the page background without a side, the picture control's
// textures, the contents split over the two halves with the cover and
// title, the insert buttons of a missing page the player can fill, the
// page corner's absence on the last page, and the half and shadow
// placement of a turning page against the python model of the page fold.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Book/BkArt.h"
#include "Products/Kv/Windows/Book/BkButton.h"
#include "Products/Kv/Windows/Book/BkContext.h"
#include "Products/Kv/Windows/Book/BkToc.h"
#include "Products/Kv/Windows/Book/Tests/BkKit.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "TestSupport/KvTest.h"

namespace book_page_test {

// Each test puts a book into the shared context with Book(), builds a frame under one parent,
// drives it by messages and then reads what came of it: child frames' shown state, the fake
// graphics records, or the click count. Book() has to run before Page(), since pages are built
// against the context as it stands. Texture counts cover every live model and not one frame, so a
// test that counts again must first destroy the page it is done with. Fold placement is checked in
// two steps, first the function against the python model, then a real page against the function.
constexpr uint32_t kBook = 500;

// Turns a file id into the text form that the fake stores as a texture's name, so the two can be
// compared as strings.
std::u16string NameOf(uint32_t file)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(file, name);
    return name;
}

// Live models whose material shows the texture file.
uint32_t ModelsShowing(uint32_t file)
{
    const std::u16string name = NameOf(file);
    uint32_t count = 0;
    // Handles run from 1 up to and including the count. Destroyed models keep their record, so
    // they are passed over by their alive flag.
    for (uint32_t m = 1; m <= GrFakeCount('m'); ++m) {
        const GrFakeModel& model = GrFakeModelRec(m);
        if (!model.alive) continue;
        // Matches are counted per texture, not per model: a model with the file in two materials
        // would add 2.
        for (const uint32_t material : model.materials)
            for (const uint32_t texture : GrFakeMaterialRec(material).textures)
                if (GrFakeTextureRec(texture).name == name) ++count;
    }
    return count;
}

uint32_t g_clicks = 0;

// Counts button clicks, then hands every message on to the base proc, so the parent still behaves
// as a normal frame.
uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The message test has to come first, because arg points to a notify record for a child
    // notification and may be something else for other messages.
    if (record->message == FR_MSG_CHILD_NOTIFY && reinterpret_cast<const FrNotifyRecord*>(arg)->code == 6) ++g_clicks;
    return FrCallBaseProc(record, arg, out);
}

// Gives each test a fresh kit, context and art, plus a parent frame whose proc counts clicks. Item
// 700 lies in the bag from the start, which makes page 2 of kind 0 fillable without further setup.
class BookPageTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        BkKitReset();
        WinKitReset();
        // The counter is a global and would otherwise carry clicks over from an earlier test.
        g_clicks = 0;
        BkContextCreate();
        BkArtLoad(0);
        BkKit().items[700] = {33, 0, 27, {}};   // belongs on page 2 of kind 0
        BkKit().bag = {700};
        parent = FrCreate(root, 0, 1, ParentProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {600, 500};
        FrSetPos(parent, pos, size);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the parent goes first and takes its pages with it, before the
        // art and the context they use are released.
        FrDestroy(parent);
        BkArtRelease();
        BkContextDestroy();
        UiKitTest::TearDown();
    }
    // The context of an open book of kind with the mask.
    static void Book(uint32_t kind, uint32_t mask)
    {
        // The whole context is overwritten, so nothing stays from an earlier Book() in the same
        // test. The page count is one above the record's because the contents are page 0: four
        // pages give a count of 5, pages 0 to 4. Bit p - 1 of the mask stands for page p, so 0b101
        // means pages 1 and 3 are present.
        BookContext* const book = BkContextGet();
        const ConstItemInfoB* const record = ConstGetItemInfoB(kind);
        *book = {kBook, kind, record->flags, record->cover, record->name, record->layout, record->pageCount + 1, mask};
    }
    HFrame Page(int32_t shown)
    {
        const HFrame page = FrCreate(parent, 0, 0, BkPageProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {512, 450};
        FrSetPos(page, pos, size);
        // The page number travels as unsigned, so -1 for no page wraps here and is read back as
        // signed.
        FrSendMsg(page, BK_PAGE_MSG_SHOW, uint32_t(shown), nullptr);
        // A resting edge with the page in front. Tests that want a turning page send a second
        // edge, which replaces this one.
        const BkEdge front = {0, 1, 2};
        FrSendMsg(page, BK_PAGE_MSG_EDGE, reinterpret_cast<uintptr_t>(&front), nullptr);
        // One step lets layout and drawing catch up before a test looks at shown states or models.
        Step();
        return page;
    }
    // Each half is a holder with the real content as its child 0, hence two lookups.
    static HFrame Content(HFrame page, int32_t holder) { return FrGetChildById(FrGetChildById(page, holder), 0); }
    static HFrame Entries(HFrame contents)
    {
        return CtlViewContent(FrGetChildById(contents, BK_CONTENTS_VIEW));
    }
    static HFrame CtlViewContent(HFrame view);

    HFrame parent = 0;
};

HFrame BookPageTest::CtlViewContent(HFrame view)
{
    // The view answers through the out pointer; the zero start makes a view that gives no answer
    // come back as no frame.
    HFrame content = 0;
    FrSendMsg(view, 0x7FFFFFFC, 0, &content);
    return content;
}

std::vector<int32_t> EntryPages(HFrame list)
{
    // Entry frames use their page number as child id, so probing ids finds the pages in rising
    // order. Ids from 20 up are not probed; the largest kind used here ends at 18.
    std::vector<int32_t> pages;
    for (int32_t p = 0; p < 20; ++p)
        if (FrGetChildById(list, p) != 0) pages.push_back(p);
    return pages;
}

TEST_F(BookPageTest, ButtonStatesAndCornerCells)
{
    struct Case {
        uint32_t look;
        bool enabled, pressed, hovered;
        uint32_t state;
    };
    // Looks 0 to 2 are fixed states that ignore the input, as the disabled and pressed case of
    // look 0 shows. Look 3 follows it: 0 idle, 1 hovered, 2 pressed or disabled, and both of those
    // win over hovering.
    const Case cases[] = {
        {0, true, false, true, 0},  {0, false, true, false, 0}, {1, true, false, false, 1}, {2, true, false, false, 2},
        {3, true, false, false, 0}, {3, true, false, true, 1},  {3, false, false, true, 2}, {3, true, true, true, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BkButtonState(c.look, c.enabled, c.pressed, c.hovered), c.state) << c.look << c.enabled << c.pressed;
    // Three cells to a row: 4 * 3 + 1 = 13. Row 5 stays at 15 whatever the state, where the same
    // sum for state 2 would give 17.
    EXPECT_EQ(BkCornerButtonCell(4, 1), 13u);
    EXPECT_EQ(BkCornerButtonCell(5, 0), 15u) << "row 5 is the empty cell";
    EXPECT_EQ(BkCornerButtonCell(5, 2), 15u);

    // The default row draws nothing but the button still clicks.
    const HFrame corner = FrCreate(parent, 0, 3, BkCornerButtonProc, 0, nullptr);
    const float pos[2] = {10, 10}, size[2] = {22, 22};
    FrSetPos(corner, pos, size);
    Step();
    EXPECT_EQ(ModelsShowing(BK_ART_CORNER_CELLS), 0u);
    // Sent before any row is set, this makes the button notify its parent with code 6, which
    // ParentProc counts.
    FrSendMsg(corner, 64, 0, nullptr);
    EXPECT_EQ(g_clicks, 1u);
    FrSendMsg(corner, BK_CORNER_MSG_ROW, 4, nullptr);
    Step();
    EXPECT_EQ(ModelsShowing(BK_ART_CORNER_CELLS), 1u);
}

TEST_F(BookPageTest, APageBackgroundWithoutASideDrawsNothingButKeepsItsShape)
{
    Book(0, 0);
    const HFrame back = FrCreate(parent, 0, 4, BkPageBackProc, 0, nullptr);
    const float pos[2] = {0, 0}, size[2] = {256, 450};
    FrSetPos(back, pos, size);
    Step();
    EXPECT_EQ(ModelsShowing(329742) + ModelsShowing(329744) + ModelsShowing(329746), 0u);
    float insets[4];
    FrGetInsets(back, insets);
    // The order is left, top, right, bottom, as the measured sums below confirm: width adds the
    // first and third, height the second and fourth.
    EXPECT_EQ(std::vector<float>(insets, insets + 4), (std::vector<float>{20, 12, 8, 24}));
    float measured[2];
    // With no space on offer the measured size must come from the page's own shape: 284 x 486.
    const float available[2] = {0, 0};
    FrMeasure(back, available, measured);
    // A client of 256 x 450 inside the insets.
    EXPECT_EQ(measured[0], 256 + 20 + 8);
    EXPECT_EQ(measured[1], 450 + 12 + 24);
    FrSendMsg(back, BK_PAGE_BACK_MSG_SIDE, BK_SIDE_RIGHT, nullptr);
    Step();
    EXPECT_EQ(ModelsShowing(329746), 1u) << "the right page";
    FrGetInsets(back, insets);
    // Setting the right side swaps the 20 and 8 of left and right, and the top grows from 12 to
    // 20.
    EXPECT_EQ(std::vector<float>(insets, insets + 4), (std::vector<float>{8, 20, 20, 24}));
}

TEST_F(BookPageTest, PicturesLoadTheirTextureGreyedOrFromAModel)
{
    const HFrame picture = FrCreate(parent, 256, 5, BkPictureProc, 0, nullptr);
    // Creating frames may already have loaded textures, so the check is on the growth by one.
    const uint32_t before = uint32_t(GrFakeCallsOf("GrTextureLoad").size());
    const BkPictureRequest greyed = {1, 281705, 0, 1};
    FrSendMsg(picture, BK_PICTURE_MSG_SHOW, reinterpret_cast<uintptr_t>(&greyed), nullptr);
    const std::vector<GrFakeCall> loads = GrFakeCallsOf("GrTextureLoad");
    ASSERT_EQ(loads.size(), before + 1);
    EXPECT_EQ(loads.back().ids[1], 112u);
    EXPECT_EQ(GrFakeTextureRec(uint32_t(loads.back().ids[0])).name, NameOf(281705));
    const std::vector<GrFakeCall> adjusts = GrFakeCallsOf("GrTextureAdjust");
    ASSERT_EQ(adjusts.size(), 1u);
    // The grey adjustment must hit the very texture just loaded, not merely some texture.
    EXPECT_EQ(adjusts[0].ids[0], loads.back().ids[0]);
    EXPECT_EQ(adjusts[0].values, (std::vector<float>{0, 1.0f, 0, 0.3f, 0.8f}));

    const BkPictureRequest plain = {1, 281702, 1, 0};
    FrSendMsg(picture, BK_PICTURE_MSG_SHOW, reinterpret_cast<uintptr_t>(&plain), nullptr);
    EXPECT_EQ(GrFakeCallsOf("GrTextureLoad").back().ids[1], 48u);
    // Still 1 in total, so the plain picture was loaded without an adjustment.
    EXPECT_EQ(GrFakeCallsOf("GrTextureAdjust").size(), 1u);

    // A first field of 0 takes the texture from a model, which the kit records in its own list.
    const BkPictureRequest model = {0, 9403, 1, 0};
    FrSendMsg(picture, BK_PICTURE_MSG_SHOW, reinterpret_cast<uintptr_t>(&model), nullptr);
    EXPECT_EQ(BkKit().modelTextures, std::vector<uint32_t>{9403});
}

TEST_F(BookPageTest, ContentsSplitOverTheHalvesWithCoverAndTitleOnAnEmptyHalf)
{
    // 18 entries: 1-9 on the left, 10-18 on the right, no cover.
    Book(8, 0);
    HFrame page = Page(0);
    HFrame left = Content(page, BK_PAGE_CONTENTS_LEFT), right = Content(page, BK_PAGE_CONTENTS_RIGHT);
    ASSERT_NE(left, 0u);
    ASSERT_NE(right, 0u);
    // The 18 entries split evenly, nine to a half. The next kind's six all stay on the left, and
    // that empty right half makes room for cover and title.
    EXPECT_EQ(EntryPages(Entries(left)), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(EntryPages(Entries(right)), (std::vector<int32_t>{10, 11, 12, 13, 14, 15, 16, 17, 18}));
    EXPECT_EQ(FrIsShown(FrGetChildById(right, BK_CONTENTS_COVER)), 0u);
    EXPECT_EQ(FrIsShown(FrGetChildById(right, BK_CONTENTS_TITLE)), 0u);
    FrDestroy(page);

    // A kind with a cover and a title: the right half shows them.
    Book(20, 0);
    page = Page(0);
    left = Content(page, BK_PAGE_CONTENTS_LEFT);
    right = Content(page, BK_PAGE_CONTENTS_RIGHT);
    EXPECT_EQ(EntryPages(Entries(left)), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(EntryPages(Entries(right)).empty());
    EXPECT_EQ(FrIsShown(FrGetChildById(right, BK_CONTENTS_VIEW)), 0u);
    EXPECT_EQ(FrIsShown(FrGetChildById(right, BK_CONTENTS_COVER)), 1u);
    EXPECT_EQ(FrIsShown(FrGetChildById(right, BK_CONTENTS_TITLE)), 1u);
    EXPECT_EQ(FrIsShown(FrGetChildById(left, BK_CONTENTS_TITLE)), 0u);
    EXPECT_EQ(ModelsShowing(339651), 1u) << "the cover picture";

    // A kind without a title never encodes 99835.
    FrDestroy(page);
    Book(7, 0);
    page = Page(0);
    right = Content(page, BK_PAGE_CONTENTS_RIGHT);
    EXPECT_EQ(FrIsShown(FrGetChildById(right, BK_CONTENTS_TITLE)), 0u);
    // Being hidden is not enough here: the texts drawn by the title frame are searched as well.
    for (const std::u16string& text : UiKitDrawnTexts(FrGetChildById(right, BK_CONTENTS_TITLE)))
        EXPECT_EQ(text.find(u"T99835"), std::u16string::npos);
}

TEST_F(BookPageTest, AMissingPageThePlayerCanFillOffersItsInsertButtons)
{
    // Pages 2 and 4 are missing. Item 700 in the bag fits page 2, so the two differ only in
    // whether the player can fill them.
    Book(0, 0b101);
    HFrame page = Page(2);
    const HFrame right = Content(page, BK_PAGE_RIGHT);
    ASSERT_NE(right, 0u);
    EXPECT_EQ(FrIsShown(FrGetChildById(right, BK_RIGHT_INSERT)), 1u);
    EXPECT_EQ(FrIsShown(FrGetChildById(right, BK_RIGHT_INSERT_TEXT)), 1u);
    EXPECT_EQ(FrIsShown(FrGetChildById(right, BK_RIGHT_ORNAMENT)), 1u);
    EXPECT_EQ(FrIsShown(FrGetChildById(right, BK_RIGHT_TEXT)), 0u);
    const HFrame left = Content(page, BK_PAGE_LEFT);
    EXPECT_EQ(FrIsShown(FrGetChildById(left, BK_LEFT_TAKE_OUT)), 0u) << "a missing page has no item to take out";
    FrDestroy(page);

    // Page 4: missing, and the player has nothing for it.
    page = Page(4);
    EXPECT_EQ(FrIsShown(FrGetChildById(Content(page, BK_PAGE_RIGHT), BK_RIGHT_INSERT)), 0u);
    FrDestroy(page);

    // Page 1 is present and holds an item that can be taken out.
    page = Page(1);
    EXPECT_EQ(FrIsShown(FrGetChildById(Content(page, BK_PAGE_LEFT), BK_LEFT_TAKE_OUT)), 1u);
    EXPECT_EQ(FrIsShown(FrGetChildById(Content(page, BK_PAGE_RIGHT), BK_RIGHT_INSERT)), 0u);
    FrDestroy(page);

    // The contents entries: only page 2's insert button is live.
    page = Page(0);
    const HFrame list = Entries(Content(page, BK_PAGE_CONTENTS_LEFT));
    for (const int32_t p : {1, 2, 3, 4}) {
        const HFrame insert = FrGetChildById(FrGetChildById(list, p), BK_ENTRY_INSERT);
        // Every entry has the button; it is disabled on 1 and 3 because they are present, and on 4
        // because the bag holds nothing for it.
        EXPECT_EQ(FrIsEnabled(insert), p == 2 ? 1u : 0u) << "page " << p;
    }
}

TEST_F(BookPageTest, TheLastPageHasNoRightCorner)
{
    // All four pages are present, so the page number alone decides about the corner.
    Book(0, 0b1111);
    HFrame page = Page(3);
    EXPECT_EQ(ModelsShowing(332770), 2u) << "both faces' corners";
    // Without this the first page's two corners would be counted along with those of page 4.
    FrDestroy(page);
    Step();
    page = Page(4);
    EXPECT_EQ(ModelsShowing(332770), 1u) << "the left face's only";
}

TEST_F(BookPageTest, WithoutAPageTheEdgeMovesNothing)
{
    Book(0, 0b1);
    const HFrame page = Page(-1);
    for (const int32_t id : {BK_PAGE_LEFT, BK_PAGE_RIGHT, BK_PAGE_CONTENTS_LEFT, BK_PAGE_CONTENTS_RIGHT})
        EXPECT_EQ(FrGetChildById(page, id), 0u);
    // The same edge moves the halves of a real page in the fold test below; here there are no
    // halves, so the shadows must stay hidden too.
    const BkEdge turning = {100, 0, 1};
    FrSendMsg(page, BK_PAGE_MSG_EDGE, reinterpret_cast<uintptr_t>(&turning), nullptr);
    EXPECT_EQ(FrIsShown(FrGetChildById(page, BK_PAGE_SHADOW_A)), 0u);
    EXPECT_EQ(FrIsShown(FrGetChildById(page, BK_PAGE_SHADOW_B)), 0u);
}

TEST_F(BookPageTest, HalvesAndShadowsFollowThePageFoldModel)
{
    // Fields are x, front and side. The list takes three positions on both sides, one close to
    // each end, a page in front, and side 2, where no page turns.
    const BkEdge edges[] = {{100, 0, 1}, {256, 0, 1}, {460, 0, 1}, {100, 0, 0}, {256, 0, 0},
                            {460, 0, 0}, {500, 0, 1}, {10, 0, 0},  {300, 1, 1}, {300, 0, 2}};
    std::string input;
    for (const BkEdge& e : edges)
        input += std::to_string(e.x) + " " + std::to_string(e.front) + " " + std::to_string(e.side) + "\n";
    const std::string model = KvRunPython("import runpy, sys\nsys.argv = ['page_fold.py']\nrunpy.run_path('" +
                                              std::string(KV_BOOK_TESTS_DIR) + "/page_fold.py', run_name='__main__')\n",
                                          input);
    // The script answers one line per edge in the order sent, so both loops must walk the same
    // array.
    std::istringstream lines(model);
    for (const BkEdge& e : edges) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << "the model answered " << model;
        BkHalfPlacement at;
        BkPageHalves(e, &at);
        char ours[512];
        if (!at.any) {
            // An edge that places nothing is compared as a single word; the other fields of the
            // placement are not read then.
            snprintf(ours, sizeof ours, "none");
        } else {
            // Four decimals absorb tiny rounding differences between the two languages. The field
            // order is a contract with the script, so a change here needs the same change there.
            snprintf(ours, sizeof ours,
                     "%d %d %.4f %.4f %.4f %.4f %.4f %d %d %.4f %.4f %.4f %.4f %.4f %u", at.leftShown, at.rightShown,
                     at.leftX, at.leftWidth, at.rightX, at.rightWidth, at.rightScroll, at.shadowsShown[0],
                     at.shadowsShown[1], at.shadowX[0], at.shadowWidth[0], at.shadowX[1], at.shadowWidth[1],
                     at.shadowAlpha, at.mirror);
        }
        EXPECT_EQ(std::string(ours), line) << "edge " << e.x << " " << e.front << " " << e.side;
    }

    // Applied to a page frame: the halves and shadows stand where the
    // placement says, the shadows at its opacity.
    Book(0, 0b1);
    const HFrame page = Page(1);
    const BkEdge turning = {100, 0, 1};
    FrSendMsg(page, BK_PAGE_MSG_EDGE, reinterpret_cast<uintptr_t>(&turning), nullptr);
    Step();
    BkHalfPlacement at;
    // The function was checked against the model above, so its result can now serve as the
    // expected value for the frame.
    BkPageHalves(turning, &at);
    const UiKitNode node = UiKitSnapshot(page);
    const UiKitNode* const left = UiKitQuery(node, {BK_PAGE_LEFT});
    const UiKitNode* const right = UiKitQuery(node, {BK_PAGE_RIGHT});
    const UiKitNode* const shadowA = UiKitQuery(node, {BK_PAGE_SHADOW_A});
    ASSERT_TRUE(left != nullptr && right != nullptr && shadowA != nullptr);
    // Snapshot rectangles share one origin, so the page's own left edge is taken off first. Width
    // is right minus left, elements 2 and 0.
    EXPECT_FLOAT_EQ(left->rect[0] - node.rect[0], at.leftX);
    EXPECT_FLOAT_EQ(left->rect[2] - left->rect[0], at.leftWidth);
    EXPECT_FLOAT_EQ(right->rect[0] - node.rect[0], at.rightX);
    EXPECT_TRUE(shadowA->shown);
    EXPECT_FLOAT_EQ(shadowA->opacity, at.shadowAlpha);
}

} // namespace book_page_test
