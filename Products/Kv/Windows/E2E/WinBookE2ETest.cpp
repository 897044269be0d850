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
// to page 1, whose square picture stands on the left page with a picture:
// model file 281705's interface picture, written by Tools/MdlWrite.py from
// book_pictures.json (four quarters of their own colours) and read by
// ui_model.py in three quarters; its take-out button
// sends 96 {book, 0, 0, 255 (no slot)} and the action button 94 {book}. The
// server's removal of the book from the backpack closes the window. A
// second case turns the pages of a book of kind 7 by a corner click, whose
// fold edge the captures show where book_fold_pixels.py's float32 replay of
// the edge spring puts it, and by drags that complete or fall back, through
// the Host's pointer.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrInt.h"
#include "Host/HostInput.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Book/BkBook.h"
#include "Products/Kv/Windows/Book/BkButton.h"
#include "Products/Kv/Windows/Book/BkContext.h"
#include "Products/Kv/Windows/Book/BkCover.h"
#include "Products/Kv/Windows/Book/BkMain.h"
#include "Products/Kv/Windows/Book/BkToc.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"
#include "Products/Kv/Windows/E2E/WinE2EFakes.h"
#include "Products/Kv/Windows/Inventory/InvBag.h"

namespace win_book_e2e {

constexpr uint32_t kBook = 30, kPageItem = 31;
constexpr uint32_t kOwnPlayer = 3, kMap = 220;
constexpr uint32_t kCornerCells = 329741;
constexpr uint32_t kLeftArt = 329742, kRightArt = 329746;
constexpr uint32_t kPagePicture = 281705;   // kind 0's page 1: a model file's interface picture
constexpr uint32_t kCoverKind = 3;          // the cover layout, one page
constexpr uint32_t kCoverModel = BK_COVER_MODEL_FILE, kCoverTexture = 0x0030001A;
const std::string kPictures = KV_WINDOWS_E2E_DIR "/book_pictures.json";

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
        if (kind == 0) {
            StorePictureModels(kPictures);
            WinE2EFakes().modelPictures.insert(kPagePicture);
        }
        if (kind == kCoverKind) StoreCoverModel();
        if (HasFatalFailure()) return;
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
    // The cover layout's book model (file 329762), written by the realm's
    // model description through Tools/MdlWrite.py, in a green texture of
    // its own (kCoverTexture, drawn by Tools/UiArtGen.py).
    void StoreCoverModel()
    {
        const std::string dir = ::testing::TempDir() + "win-book-cover";
        const std::string out = RunPython(
            "import os, shutil, sys, tempfile\n"
            "sys.path[:0] = ['" KV_SOURCE_DIR "/Tools/Realm', '" KV_SOURCE_DIR "/Tools']\n"
            "import MdlWrite, UiArtGen, world_models\n"
            "out = sys.stdin.read().strip()\n"
            "os.makedirs(out, exist_ok=True)\n"
            "texture = " + std::to_string(kCoverTexture) + "\n"
            "with open(os.path.join(out, '" + std::to_string(kCoverModel) + ".2'), 'wb') as f:\n"
            "    f.write(MdlWrite.build(world_models.book_cover_description(texture))[2])\n"
            "with tempfile.TemporaryDirectory() as work:\n"
            "    paths = UiArtGen.generate({texture: {'size': [4, 4], 'kind': 'solid', 'colour': '#30c040ff'}},\n"
            "                              '" KV_BINARY_DIR "/Tools/kvimg', work, check_back=True)\n"
            "    shutil.copy(paths[texture], os.path.join(out, '%d.0' % texture))\n",
            dir);
        ASSERT_EQ(out, "");
        StoreFolder(dir);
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
    // The texts of a contents page arrive from the string blocks on later
    // frames, and the heading's line moves the entries down when it does:
    // true once the heading and every entry's number and title show.
    bool ContentsTextsShown(HFrame contents, int32_t pages) const
    {
        return InContext([&] {
            const auto shown = [](HFrame text) {
                TArray<char16_t> chars;
                CtlTextGetDisplayText(text, &chars);
                return chars.Count() > 1;
            };
            if (!shown(FrGetChildById(contents, BK_CONTENTS_NAME))) return false;
            const HFrame list = CtlViewGetContent(FrGetChildById(contents, BK_CONTENTS_VIEW));
            for (int32_t p = 1; p <= pages; ++p) {
                const HFrame entry = FrGetChildById(list, p);
                if (entry == 0) return false;
                uint32_t length = 0;
                FrSendMsg(FrGetChildById(entry, BK_ENTRY_TITLE), CTL_TEXTBTN_MSG_GET_LENGTH, 0, &length);
                if (!shown(FrGetChildById(entry, BK_ENTRY_NUMBER)) || length == 0) return false;
            }
            return true;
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
    ASSERT_TRUE(FramesUntil([&] { return ContentsTextsShown(left, 4); }, 2)) << "the contents' texts";
    Frames(2);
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
    EXPECT_EQ(RunModel(Capture("book-page-1"), PixelUnit(), {KV_SOURCE_DIR "/Tools/UiContent/art.json", kPictures},
                       Sample("left page", back[0] + 40, (back[1] + back[3]) / 2, "solid", kLeftArt, back) + ", " +
                           Sample("picture top left", p[0] + 16, p[3] - 16, "solid", kPagePicture, p) + ", " +
                           Sample("picture top right", p[2] - 16, p[3] - 16, "solid", kPagePicture, p) + ", " +
                           Sample("picture bottom right", p[2] - 16, p[1] + 16, "solid", kPagePicture, p)),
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
    CBkPageTurner Turner() const
    {
        return InContext([this] { return *BkSpreadTurner(FrGetChildById(window, BK_CHILD_LAYOUT)); });
    }
    static uint32_t Bits(float value)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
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
    // The turn frame by frame: each step's time and edge, a capture every
    // fourth step, read by book_fold_pixels.py against its float32 replay.
    const CBkPageTurner start = Turner();
    std::ostringstream steps;
    for (int i = 0; i < 200 && !(Current() == 1 && Turner().x == 0); ++i) {
        std::string png;
        if (i % 4 == 3)
            png = Capture("book-fold-" + std::to_string(i));
        else
            Frames(1);
        const float dt = InContext([] {
            float smoothed = 0;
            FrUiGetTimes(&smoothed, nullptr, nullptr);
            return smoothed;
        });
        char line[160];
        std::snprintf(line, sizeof line, "%s{\"dt\": %.9g, \"x\": %u, \"png\": %s}", i == 0 ? "" : ", ",
                      double(dt), Bits(Turner().x), png.empty() ? "null" : ("\"" + png + "\"").c_str());
        steps << line;
    }
    EXPECT_EQ(Current(), 1) << "page 1 lies open";
    const std::array<float, 4> spread = Outer(Child(window, BK_CHILD_LAYOUT));
    std::ostringstream job;
    job << "{\"start\": [" << Bits(start.x) << ", " << Bits(start.target) << ", " << Bits(start.velocity) << ", "
        << Bits(start.smooth) << "], \"steps\": [" << steps.str() << "], \"spread\": [" << spread[0] << ", "
        << spread[1] << ", " << spread[2] << ", " << spread[3] << "], \"row\": " << spread[1] + 100
        << ", \"unit\": " << PixelUnit() << ", \"height\": " << kHeight
        << ", \"art\": \"" KV_SOURCE_DIR "/Tools/UiContent/art.json\", \"left\": " << kLeftArt
        << ", \"right\": " << kRightArt << "}";
    EXPECT_EQ(RunPython("import runpy, sys\nsys.argv = ['book_fold_pixels.py']\nrunpy.run_path('" KV_WINDOWS_E2E_DIR
                        "/book_fold_pixels.py', run_name='__main__')\n",
                        job.str()),
              "");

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

// A slot-grid book (kind 4, seven pages) with pages 1 and 2 present beside
// the backpack's bag panel: page 2's picture dragged out of its slot onto a
// free backpack slot makes the server receive 96 {book, 1, bag 10, slot}.
TEST_F(WinBookTurnE2E, ASlotGridPageDraggedOntoABackpackSlotIsTakenOut)
{
    Start(4, 3);
    if (HasFatalFailure()) return;
    const HFrame root = Root();
    const HFrame bag = InContext([this, root] {
        // The book window to the right, the backpack's panel to the left.
        const float pos[2] = {330, 60}, size[2] = {440, 480};
        FrSetPos(window, pos, size);
        const HFrame panel = FrCreate(root, 0, 40, InvBagProc, 0, nullptr);
        float measured[2];
        InvBagMeasure(10, measured);
        const float at[2] = {20, 250};
        FrSetPos(panel, at, measured);
        return panel;
    });
    ASSERT_NE(bag, 0u);
    Frames(4);
    const HFrame grid = Child(window, BK_CHILD_LAYOUT);
    ASSERT_EQ(InContext([grid] { return FrHasProc(grid, BkSlotsProc); }), 1u);
    const HFrame slot = Child(Child(Child(grid, 1), 0), 2);
    ASSERT_NE(slot, 0u) << "page 2's slot";
    constexpr uint32_t kFree = 5;
    const HFrame target = Child(bag, int32_t(kFree + 2));
    ASSERT_NE(target, 0u) << "the backpack's position " << kFree;
    const std::array<float, 4> from = Outer(slot), to = Outer(target);
    const std::array<int, 2> a = Pixel((from[0] + from[2]) / 2, (from[1] + from[3]) / 2),
                             b = Pixel((to[0] + to[2]) / 2, (to[1] + to[3]) / 2);
    ASSERT_TRUE(HostInjectMouseMove(wnd, a[0], a[1]));
    Frames(1);
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, a[0], a[1], false));
    Frames(1);
    for (int i = 1; i <= 8; ++i) {
        ASSERT_TRUE(HostInjectMouseMove(wnd, a[0] + (b[0] - a[0]) * i / 8, a[1] + (b[1] - a[1]) * i / 8));
        Frames(1);
        if (i == 2) EXPECT_EQ(InContext([] { return FrGetDragSource(); }), slot) << "the page is dragged";
    }
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, b[0], b[1], false));
    Frames(2);
    servers->Expect(96, std::to_string(kBook) + ", 1, 10, " + std::to_string(kFree));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
}

// A book of kind 3 (the cover layout, no page present): the cover's 3-D
// model control shows the book model of file 329762 about its middle, in
// the model's green texture lit by the control's white light; near the
// control's top, outside the small box, the green is absent.
TEST_F(WinBookE2E, TheCoverShowsItsBookModel)
{
    Start(kCoverKind, 0);
    if (HasFatalFailure()) return;
    const HFrame cover = Child(window, BK_CHILD_LAYOUT);
    ASSERT_EQ(InContext([cover] { return FrHasProc(cover, BkCoverProc); }), 1u);
    Seconds(1);   // the content fades in over half a second
    const std::array<int, 4> r = PixelRect(Child(cover, BK_COVER_MODEL));
    const std::string png = Capture("book-cover");
    const std::string out = RunPython(
        "import sys\nfrom PIL import Image\n"
        "png, x0, y0, x1, y1 = sys.stdin.read().split()\n"
        "x0, y0, x1, y1 = int(x0), int(y0), int(x1), int(y1)\n"
        "im = Image.open(png).convert('RGB')\n"
        "def green(p):\n"
        "    return p[1] > p[0] + 40 and p[1] > p[2] + 40\n"
        "middle = im.getpixel(((x0 + x1) // 2, (y0 + y1) // 2))\n"
        "top = im.getpixel(((x0 + x1) // 2, y0 + (y1 - y0) // 10))\n"
        "if not green(middle): print('FAIL the model is not drawn in the middle: %s' % (middle,))\n"
        "if green(top): print('FAIL the model reaches the top: %s' % (top,))\n",
        png + " " + std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]) + " " +
            std::to_string(r[3]));
    EXPECT_EQ(out, "");
}

} // namespace win_book_e2e
