// The book window end to end on the windows' fixture (WinE2E):
// game_server.py gives the player a backpack holding a two-page book of
// kind 0 (attribute 647 = 0) with pages 1 and 3 present (attribute 648 =
// 5), the texts of its pages (302), and an item of collect key 27, the item
// of page 2. The window "Book" is made as the game view makes it and gets
// the book (control message 64). The capture of the contents is read by
// ui_model.py: the contents rows' corner buttons show the cells of a present
// page (row 3) and of a missing page the player can fill (row 4), over the
// left and right page art. Input only through the Host: page 2's corner
// button makes the server receive 95 {book, item, 1}; page 1's title turns
// to page 1, whose square picture (a model file's interface picture) stands
// on the left page with a picture; its take-out button
// sends 96 {book, 0, 0, 255 (no slot)} and the action button 94 {book}. The
// server's removal of the book from the backpack closes the window. A
// second case turns the pages of a book of kind 7 by a corner click and by
// drags that complete or fall back, through the Host's pointer.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Controls/CtlView.h"
#include "Host/HostInput.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Book/BkBook.h"
#include "Products/Kv/Windows/Book/BkButton.h"
#include "Products/Kv/Windows/Book/BkContext.h"
#include "Products/Kv/Windows/Book/BkMain.h"
#include "Products/Kv/Windows/Book/BkToc.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"

namespace win_book_e2e {

constexpr uint32_t kBook = 30, kPageItem = 31;
constexpr uint32_t kOwnPlayer = 3, kMap = 220;
constexpr uint32_t kCornerCells = 329741;
constexpr uint32_t kLeftArt = 329742, kRightArt = 329746;

class WinBookE2E : public WinE2E {
protected:
    HFrame window = 0;

    void Start(uint32_t kind = 0, uint32_t mask = 5)
    {
        StartInGame(PackArchive("win-book", "", "", ""));
        if (HasFatalFailure()) return;
        // A town: the book's action button is enabled only there.
        servers->Send(395, std::to_string(kOwnPlayer) + ", " + std::to_string(kMap) + ", 0, 2, 3, 0");
        servers->Send(314, "1, 0");
        servers->Send(309, "1, 1, 0, 10, 10, 0");   // the backpack: bag 0, id 10, ten positions
        const std::string name = InContext([] { return JsonText(TextEncodeId(1234)); });
        // id, model file, type, model flags, model value, craft, craft value,
        // flags, appearance, value, quantity, name, modifiers
        servers->Send(343, std::to_string(kBook) + ", 5001, 43, 0, 0, 0, 0, 0, 0, 0, 1, " + name + ", [[" +
                               std::to_string((647u << 20) | kind) + "], [" + std::to_string((648u << 20) | mask) + "]]");
        servers->Send(308, "1, " + std::to_string(kBook) + ", 10, 0");
        servers->Send(343, std::to_string(kPageItem) + ", 5001, 2, 0, 0, 0, 0, 0, 0, 27, 1, " + name + ", []");
        servers->Send(308, "1, " + std::to_string(kPageItem) + ", 10, 1");
        for (uint32_t entry = 0; entry < 4; ++entry) {
            const std::string texts = InContext([entry] {
                std::string out;
                for (const char16_t* kind : {u"T", u"M", u"X", u"D"}) {
                    const std::u16string text = std::u16string(kind) + char16_t(u'1' + entry);
                    out += ", " + JsonText(TextEncodeIdArgs(8, 7, text.c_str(), 0));
                }
                return out;
            });
            servers->Send(302, "0, " + std::to_string(entry) + texts);
        }
        ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
        StoreFile(5001, {1, 2, 3, 4});
        ASSERT_EQ(InContext([] { return ItCliGetItemBookIndex(kBook); }), kind) << "the book's kind";
        ASSERT_EQ(InContext([] { return ItCliGetItemModifier648(kBook); }), mask) << "the book's pages";
        // As the game view makes it on the item client's book broadcast.
        const HFrame root = Root();
        window = InContext([root] {
            const HFrame w = FrCreate(root, 0x20, 10, BookWindowProc, 0, u"Book");
            const float pos[2] = {120, 80}, size[2] = {512, 450};
            FrSetPos(w, pos, size);
            const BkOpenArg open = {kBook, 0};
            FrSendMsg(w, BK_MSG_OPEN, reinterpret_cast<uintptr_t>(&open), nullptr);
            return w;
        });
        ASSERT_NE(window, 0u);
        ASSERT_EQ(InContext([this] { return FrIsValid(window); }), 1u) << "the book opened";
        Frames(4);
        ASSERT_EQ(InContext([this] { return FrIsValid(window); }), 1u) << "the book stays open";
    }
    // The page frame showing the current page in front.
    HFrame FrontPage() const
    {
        return InContext([this] {
            const HFrame spread = FrGetChildById(window, BK_CHILD_LAYOUT);
            for (const int32_t id : {BK_SPREAD_PAGE_0, BK_SPREAD_PAGE_1}) {
                const HFrame page = FrGetChildById(spread, id);
                if (FrGetChildById(page, BK_PAGE_CONTENTS_LEFT) != 0 || FrGetChildById(page, BK_PAGE_LEFT) != 0)
                    return page;
            }
            return HFrame(0);
        });
    }
    HFrame Content(HFrame page, int32_t holder) const { return Child(Child(page, holder), 0); }
    HFrame Entry(HFrame contents, int32_t page) const
    {
        return InContext([&] { return FrGetChildById(CtlViewGetContent(FrGetChildById(contents, BK_CONTENTS_VIEW)), page); });
    }
    void ClickIn(HFrame frame)
    {
        const std::array<float, 4> r = Outer(frame);
        Click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
        Frames(2);
    }
    // A sample of ui_model.py at a root point.
    std::string Sample(const std::string& name, float x, float y, const std::string& kind, uint32_t id,
                       const std::array<float, 4>& rect, int cell = -1) const
    {
        const auto [px, py] = Pixel(x, y);
        std::ostringstream s;
        s << "{\"name\": \"" << name << "\", \"x\": " << px << ", \"y\": " << py << ", \"kind\": \"" << kind
          << "\", \"id\": " << id << ", \"rect\": [" << rect[0] << ", " << rect[1] << ", " << rect[2] << ", "
          << rect[3] << "]";
        if (cell >= 0) s << ", \"cell\": " << cell;
        s << "}";
        return s.str();
    }
    // The corner button's cell sample: drawn over its frame grown by 5 on the
    // left and bottom and 6 on the right and top.
    std::string CornerSample(const std::string& name, HFrame corner, int cell) const
    {
        const std::array<float, 4> r = Outer(corner);
        const std::array<float, 4> drawn = {r[0] - 5, r[1] - 5, r[2] + 6, r[3] + 6};
        return Sample(name, (drawn[0] + drawn[2]) / 2, (drawn[1] + drawn[3]) / 2, "cell", kCornerCells, drawn, cell);
    }
};

TEST_F(WinBookE2E, ContentsPagesAndRequestsOfATwoPageBook)
{
    Start();
    if (HasFatalFailure()) return;
    ASSERT_EQ(InContext([this] { return FrHasProc(FrGetChildById(window, BK_CHILD_LAYOUT), BkSpreadProc); }), 1u);
    EXPECT_EQ(InContext([] { return BkContextGet()->pageMask; }), 5u);
    EXPECT_EQ(InContext([] { return BkUtilFindPageItem(2); }), kPageItem);

    // The contents: pages 1-4 on the left; 1 and 3 present, 2 missing with
    // the player's item, 4 missing without.
    HFrame page = FrontPage();
    ASSERT_NE(page, 0u);
    const HFrame left = Content(page, BK_PAGE_CONTENTS_LEFT), right = Content(page, BK_PAGE_CONTENTS_RIGHT);
    ASSERT_NE(left, 0u);
    ASSERT_NE(right, 0u);
    std::vector<HFrame> corners;
    for (int32_t p = 1; p <= 4; ++p) {
        const HFrame entry = Entry(left, p);
        ASSERT_NE(entry, 0u) << "entry of page " << p;
        corners.push_back(Child(entry, BK_ENTRY_INSERT));
    }
    EXPECT_EQ(Entry(left, 5), 0u);
    const std::array<float, 4> l = Outer(left), r = Outer(right);
    const std::string png = Capture("book-contents");
    std::string samples = CornerSample("page 1 present", corners[0], 3 * 3 + 0) + ", " +
                          CornerSample("page 2 to fill", corners[1], 4 * 3 + 0) + ", " +
                          CornerSample("page 3 present", corners[2], 3 * 3 + 0) + ", " +
                          Sample("left page", (l[0] + l[2]) / 2, l[1] + 80, "solid", kLeftArt, l) + ", " +
                          Sample("right page", (r[0] + r[2]) / 2, (r[1] + r[3]) / 2, "solid", kRightArt, r);
    EXPECT_EQ(RunModel(png, PixelUnit(), {KV_SOURCE_DIR "/Tools/UiContent/art.json"}, samples), "");

    // Page 2's corner button puts the player's item into page 2.
    ClickIn(corners[1]);
    servers->Expect(95, std::to_string(kBook) + ", " + std::to_string(kPageItem) + ", 1");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    // Page 1's title turns to page 1.
    ClickIn(Child(Entry(left, 1), BK_ENTRY_TITLE));
    Seconds(2);
    ASSERT_EQ(InContext([this] { return FrIsValid(window); }), 1u);
    EXPECT_EQ(InContext([this] { return BkSpreadTurner(FrGetChildById(window, BK_CHILD_LAYOUT))->current; }), 1);
    page = FrontPage();
    const HFrame face = Content(page, BK_PAGE_LEFT);
    ASSERT_NE(face, 0u);
    const HFrame picture = Child(face, BK_LEFT_PICTURE);
    const std::array<float, 4> p = Outer(picture);
    // Page 1's bits 7: a model file's interface picture, square.
    EXPECT_EQ(p[2] - p[0], 64);
    EXPECT_EQ(p[3] - p[1], 64);
    EXPECT_EQ(InContext([&] { return FrIsShown(picture); }), 1u);
    const std::array<float, 4> back = Outer(face);
    EXPECT_EQ(RunModel(Capture("book-page-1"), PixelUnit(), {KV_SOURCE_DIR "/Tools/UiContent/art.json"},
                       Sample("left page", back[0] + 40, (back[1] + back[3]) / 2, "solid", kLeftArt, back)),
              "");

    ClickIn(Child(face, BK_LEFT_TAKE_OUT));
    servers->Expect(96, std::to_string(kBook) + ", 0, 0, 255");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    ClickIn(Child(face, BK_LEFT_ACTION));
    servers->Expect(94, std::to_string(kBook));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    // The server takes the book out of the backpack: the window closes.
    servers->Send(323, "1, " + std::to_string(kBook));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(2);
    EXPECT_EQ(InContext([this] { return FrIsValid(window); }), 0u);
}

// The Host's pointer: a press, moves and a release at spread points.
class WinBookTurnE2E : public WinBookE2E {
protected:
    std::array<int, 2> At(float x, float y) const
    {
        const std::array<float, 4> spread = Outer(Child(window, BK_CHILD_LAYOUT));
        return Pixel(spread[0] + x, spread[1] + y);
    }
    void Drag(float fromX, float fromY, float toX, float toY)
    {
        const std::array<int, 2> a = At(fromX, fromY), b = At(toX, toY);
        ASSERT_TRUE(HostInjectMouseMove(wnd, a[0], a[1]));
        Frames(1);
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, a[0], a[1], false));
        Frames(1);
        for (int i = 1; i <= 4; ++i) {
            ASSERT_TRUE(HostInjectMouseMove(wnd, a[0] + (b[0] - a[0]) * i / 4, a[1] + (b[1] - a[1]) * i / 4));
            Frames(1);
        }
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, b[0], b[1], false));
        Frames(1);
    }
    int32_t Current() const
    {
        return InContext([this] { return BkSpreadTurner(FrGetChildById(window, BK_CHILD_LAYOUT))->current; });
    }
    int32_t Target() const
    {
        return InContext([this] { return BkSpreadTurner(FrGetChildById(window, BK_CHILD_LAYOUT))->targetPage; });
    }
};

// A book of kind 7 (13 pages without items): a click on the bottom-right
// corner turns to page 1; a drag from the right page released at x = 330
// completes the next turn, one released at 340 falls back; one from the
// left page released at 180 turns back.
TEST_F(WinBookTurnE2E, CornerClicksAndDragsTurnThePages)
{
    Start(7, 0);
    if (HasFatalFailure()) return;
    ASSERT_EQ(Current(), 0);
    Drag(500, 20, 500, 20);
    EXPECT_EQ(Target(), 1) << "a click on the corner";
    Seconds(2);
    EXPECT_EQ(Current(), 1);

    Drag(400, 200, 340, 200);
    EXPECT_EQ(Target(), 1) << "released at 340: the page falls back";
    Seconds(2);
    EXPECT_EQ(Current(), 1);
    Drag(400, 200, 330, 200);
    EXPECT_EQ(Target(), 2) << "released at 330: the turn completes";
    Seconds(2);
    EXPECT_EQ(Current(), 2);
    Drag(100, 200, 180, 200);
    EXPECT_EQ(Target(), 1) << "from the left page released at 180";
    Seconds(2);
    EXPECT_EQ(Current(), 1);
}

} // namespace win_book_e2e
