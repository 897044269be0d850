// The book window on the UI kit: the book data read through the context
// (presence, page entries, the first matching page of an item, titles),
// the window's life (opening, reopening, replacing the layout frame,
// closing by the same book, by the book's removal, by the server's close
// with its sound, the close key following preference 69), the requests its
// layout frame's notifications become, and the outside data it refuses
// (kinds without a record, masks beyond the pages, pages out of range).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/Windows/Book/BkArt.h"
#include "Products/Kv/Windows/Book/BkBook.h"
#include "Products/Kv/Windows/Book/BkCover.h"
#include "Products/Kv/Windows/Book/BkContext.h"
#include "Products/Kv/Windows/Book/BkMain.h"
#include "Products/Kv/Windows/Book/Tests/BkKit.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "TestSupport/KvTest.h"

namespace book_window_test {

using Strings = std::vector<std::string>;

// Each test drives a window frame that BookWindowProc runs under the kit's root, while BkKit holds
// the items and the bag and logs requests, sounds and layout messages as strings. The items must
// be in the kit before BK_MSG_OPEN goes out, because opening reads the book from there. Results
// are read back through the book context, the BkUtil functions, frame lookups and the logs.
// Closing destroys the frame, so a test that goes on afterwards creates a new one in the same
// member. The art test at the end needs no window and works on the loaded art set alone.
constexpr uint32_t kBook = 500;       // kind 0, pages 1 and 3
constexpr uint32_t kOtherBook = 501;  // kind 7, the same layout
constexpr uint32_t kPlate = 502;      // kind 1, layout 3
constexpr uint32_t kCover = 505;      // kind 12, layout 1
constexpr uint32_t kPlayer = 77;

class BookWindowTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        BkKitReset();
        WinKitReset();
        WinKit().playerAgent = kPlayer;
        PrefInitialize();
        PrefSetFlag(UI_CTL_DLG_PREF_NO_CLOSE_KEY, 0);
        // The second field is the page mask, counted from page 1: bit 0 is page 1 and bit 2 is
        // page 3, so 0b101 gives pages 1 and 3. Page 0, the contents, has no bit.
        BkKit().items[kBook] = {0, 0b101, 0, {}};
        BkKit().items[kOtherBook] = {7, 0, 0, {}};
        BkKit().items[kPlate] = {1, 0, 0, {}};
        BkKit().items[kCover] = {12, 0, 0, {}};
        BkKit().items[700] = {33, 0, 27, {}};   // belongs on page 2 of kind 0
        BkKit().items[701] = {33, 0, 27, {}};
        // Key 99 is on no page of kind 0. This item comes first in the bag, so a search that
        // ignored the key would wrongly return it.
        BkKit().items[702] = {33, 0, 99, {}};
        BkKit().bag = {702, 700, 701};
        window = FrCreate(root, 0x20, 10, BookWindowProc, 0, u"Book");
    }
    void TearDown() override
    {
        // A test that closed its book has already destroyed the frame, so the handle is checked
        // first.
        if (FrIsValid(window) != 0) FrDestroy(window);
        PrefSetFlag(UI_CTL_DLG_PREF_NO_CLOSE_KEY, 0);
        UiKitTest::TearDown();
    }
    void Open(uint32_t item, uint32_t sound = 0)
    {
        // The record lives on this stack frame, so its address is good only until the send
        // returns.
        const BkOpenArg arg = {item, sound};
        FrSendMsg(window, BK_MSG_OPEN, reinterpret_cast<uintptr_t>(&arg), nullptr);
    }
    bool Alive() const { return FrIsValid(window) != 0; }
    HFrame Layout() const { return FrGetChildById(window, BK_CHILD_LAYOUT); }
    // The notification is raised on the layout child, so it reaches the window the way a real
    // layout's would. A book must be open, or there is no such child.
    void Notify(uint32_t code, uintptr_t page = 0) const { FrNotifyParent(Layout(), code, page, 0); }

    HFrame window = 0;
};

// Pushed on a layout frame: records its control messages 64-66.
uint32_t SpyProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // In the tests below 64 follows another book opened in the same layout, 65 a change of the
    // open book's data, and 66 an item entering or leaving a slot. The message is still passed on,
    // so the layout works as usual under the spy.
    if (record->message >= 64 && record->message <= 66)
        BkKit().layouts.push_back("spy " + std::to_string(record->message));
    return FrCallBaseProc(record, arg, out);
}

// The kit's log line for one sound, beginning with the agent that SetUp made the player: file 4242
// gives "77 4242 4".
std::string SoundOf(uint32_t file) { return std::to_string(kPlayer) + " " + std::to_string(file) + " 4"; }

TEST_F(BookWindowTest, PagesArePresentByTheirMaskBitAndItemsFindTheirFirstPage)
{
    Open(kBook);
    ASSERT_TRUE(Alive());
    const BookContext* const book = BkContextGet();
    // The count includes the contents page: four pages and page 0 make 5, so valid page numbers
    // run from 0 to 4.
    EXPECT_EQ(book->pageCount, 5u);
    EXPECT_EQ(book->layout, 0u);
    const uint32_t expected[] = {1, 1, 0, 1, 0};
    for (uint32_t page = 0; page < 5; ++page) EXPECT_EQ(BkUtilIsPagePresent(page), expected[page]) << page;
    // The contents page has no entry, so a caller must check for null before it reads a key.
    EXPECT_EQ(BkUtilGetPageEntry(0), nullptr);
    EXPECT_EQ(BkUtilGetPageEntry(2)->collectKey, 27u);
    EXPECT_EQ(BkUtilFindPageItem(2), 700u) << "the first item with the key in bag order";
    EXPECT_EQ(BkUtilFindPageItem(4), 0u);
    EXPECT_EQ(BkUtilFindPageForItem(700), 2);
    // No page is -1 and not 0, since 0 is itself a page number. BkUtilFindPageItem above differs:
    // there 0 means no item.
    EXPECT_EQ(BkUtilFindPageForItem(702), -1);

    // Kind 12: three pages share each key; the first always answers, even
    // when it is present.
    BkKit().items[kCover].mask = 0b1;
    BkKit().items[800] = {33, 0, 27976, {}};
    BkKit().items[801] = {33, 0, 27978, {}};
    Open(kCover);
    EXPECT_EQ(BkContextGet()->kind, 12u);
    EXPECT_EQ(BkUtilFindPageForItem(800), 1);
    // With three pages to a key, the third key covers pages 7 to 9, and the first of them answers.
    EXPECT_EQ(BkUtilFindPageForItem(801), 7);
}

TEST_F(BookWindowTest, PageTitlesFollowPresenceAndTheServersTexts)
{
    // texts[n] belongs to page n + 1. The first string is the title of a present page and the
    // second the title of a missing one: bit 1 is clear in 0b101, so page 2 answers M2 and not T2.
    // Page 4 gets no strings and so has a null title.
    BkKit().items[kBook].texts[0] = {u"T1", u"M1", u"X1", u"D1"};
    BkKit().items[kBook].texts[1] = {u"T2", u"M2", u"X2", u"D2"};
    BkKit().items[kBook].texts[2] = {u"T3", u"", u"", u""};
    Open(kBook);
    struct Case {
        uint32_t page;
        const char16_t* title;   // null: none
    };
    const Case cases[] = {{1, u"T1"}, {2, u"M2"}, {3, u"T3"}, {4, nullptr}};
    for (const Case& c : cases) {
        BookPageInfo info;
        BkUtilGetPageInfo(c.page, &info);
        const EncodedText title = BkPageInfoGetTitle(&info);
        if (c.title == nullptr) {
            EXPECT_EQ(title, nullptr) << c.page;
        } else {
            ASSERT_NE(title, nullptr) << c.page;
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(title)), c.title) << c.page;
        }
    }
    BookPageInfo contents;
    BkUtilGetPageInfo(0, &contents);
    EXPECT_EQ(contents.texts.text, nullptr);
    EXPECT_EQ(contents.entry, nullptr);
    ASSERT_NE(BkPageInfoGetTitle(&contents), nullptr);
    // The contents page has neither texts nor an entry, so its title comes from a fixed text id.
    // Only the first unit of the encoded text is compared.
    EXPECT_EQ(BkPageInfoGetTitle(&contents)[0], TextEncodeId(BOOK_TEXT_CONTENTS)[0]);
}

TEST_F(BookWindowTest, OpeningReusesOrReplacesTheLayoutFrameAndTheSameBookCloses)
{
    Open(kBook, 4242);
    EXPECT_EQ(BkKit().sounds, Strings({SoundOf(4242)}));
    const HFrame first = Layout();
    ASSERT_NE(first, 0u);
    EXPECT_EQ(FrHasProc(first, BkSpreadProc), 1u);
    // The spy goes on after the first opening, so the log holds only what the next opening sends.
    FrAddProc(first, SpyProc, 0);

    Open(kOtherBook);
    EXPECT_EQ(Layout(), first) << "the same layout keeps child 0";
    EXPECT_EQ(BkKitTakeLayouts(), Strings({"spy 64"}));
    EXPECT_EQ(BkContextGet()->item, kOtherBook);

    Open(kCover);
    EXPECT_NE(Layout(), first);
    // The old frame must be gone and not merely hidden. Its spy went with it, which is why the new
    // layout gets one of its own.
    EXPECT_EQ(FrIsValid(first), 0u);
    EXPECT_EQ(FrHasProc(Layout(), BkCoverProc), 1u);
    FrAddProc(Layout(), SpyProc, 0);

    // The book's data changed: a refresh; another item's change: nothing.
    FrUiBroadcast<UI_MSG_ITEM_CHANGED>({kBook});
    // kBook was open earlier in this window, so the silence shows that the change is compared with
    // the current item.
    EXPECT_TRUE(BkKitTakeLayouts().empty());
    FrUiBroadcast<UI_MSG_ITEM_CHANGED>({kCover});
    EXPECT_EQ(BkKitTakeLayouts(), Strings({"spy 65"}));

    Open(kCover);
    EXPECT_FALSE(Alive()) << "using the open book again closes it";
}

TEST_F(BookWindowTest, ItemMovesRefreshOrCloseAndTheServersCloseSounds)
{
    Open(kBook);
    FrAddProc(Layout(), SpyProc, 0);
    // Item 700 belongs in the book and 702 does not, yet both moves refresh the layout: the window
    // does not filter by key. When the item that leaves is the open book itself, the window closes
    // instead.
    FrUiBroadcast<UI_MSG_ITEM_IN_SLOT>({1, 700, 0, 3});
    FrUiBroadcast<UI_MSG_ITEM_LEFT_SLOT>({1, 702, 0, 1});
    EXPECT_EQ(BkKitTakeLayouts(), Strings({"spy 66", "spy 66"}));
    EXPECT_TRUE(Alive());
    FrUiBroadcast<UI_MSG_ITEM_LEFT_SLOT>({1, kBook, 0, 2});
    EXPECT_FALSE(Alive());

    window = FrCreate(root, 0x20, 10, BookWindowProc, 0, u"Book");
    Open(kBook);
    BkKit().sounds.clear();
    // This message carries a sound file and no item, so it closes whichever book is open.
    FrUiBroadcast<UI_MSG_ITEM_300>({5151});
    EXPECT_FALSE(Alive());
    EXPECT_EQ(BkKit().sounds, Strings({SoundOf(5151)}));

    window = FrCreate(root, 0x20, 10, BookWindowProc, 0, u"Book");
    Open(kBook);
    BkKit().sounds.clear();
    FrUiBroadcast<UI_MSG_ITEM_300>({0});
    EXPECT_FALSE(Alive());
    EXPECT_TRUE(BkKit().sounds.empty()) << "sound 0 plays nothing";
}

TEST_F(BookWindowTest, CloseKeyFollowsPreference69AtOnce)
{
    Open(kBook);
    // The close key is the one key the window holds, so the count moves between 1 and 0 as the
    // flag changes, with no reopening.
    EXPECT_EQ(UiKitSnapshot(window).keys, 1u);
    PrefSetFlag(UI_CTL_DLG_PREF_NO_CLOSE_KEY, 1);
    EXPECT_EQ(UiKitSnapshot(window).keys, 0u);
    PrefSetFlag(UI_CTL_DLG_PREF_NO_CLOSE_KEY, 0);
    EXPECT_EQ(UiKitSnapshot(window).keys, 1u);
    FrKeyRecord key = {UI_CTL_DLG_CLOSE_KEY, 0, 0};
    FrSendFrameMsg(FrResolve(window), FR_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(&key), nullptr);
    EXPECT_FALSE(Alive());
}

TEST_F(BookWindowTest, LayoutNotificationsBecomeTheItemClientsRequests)
{
    Open(kBook);
    struct Case {
        uint32_t code;
        uintptr_t page;
        Strings requests;
    };
    // Requests count pages from 0, so page 2 is sent as 1 and page 4 as 3. Page 2 is missing from
    // the mask and its take-out is still sent: the range is checked here, not the presence. Page 5
    // is the first one out of range, as the count is 5.
    const Case cases[] = {
        {BK_NOTIFY_TAKE_OUT, 2, {"96 500 1 -1 -1"}},
        {BK_NOTIFY_TAKE_OUT, 4, {"96 500 3 -1 -1"}},
        {BK_NOTIFY_INSERT, 2, {"95 500 700 1"}},   // the player's first item of the key
        {BK_NOTIFY_INSERT, 4, {}},                 // the player owns none
        {BK_NOTIFY_ACTION, 0, {"94 500"}},
        // Pages outside 1 to count - 1 come from a layout frame: ignored.
        {BK_NOTIFY_TAKE_OUT, 0, {}},
        {BK_NOTIFY_TAKE_OUT, 5, {}},
        {BK_NOTIFY_INSERT, 5, {}},
    };
    for (const Case& c : cases) {
        BkKit().requests.clear();
        Notify(c.code, c.page);
        EXPECT_EQ(BkKit().requests, c.requests) << "code " << c.code << " page " << c.page;
    }
    // The close comes last because it destroys the frame that the cases above share.
    Notify(BK_NOTIFY_CLOSE);
    EXPECT_FALSE(Alive());
}

TEST_F(BookWindowTest, ServerKindsWithoutABookOrPagesBeyondTheKindAreRefused)
{
    // Kinds 5 and 16-19 have no record; 33 is no book; 40 lies beyond the table.
    for (const uint32_t kind : {5u, 16u, 19u, 33u, 40u}) {
        BkKit().items[900 + kind] = {kind, 0, 0, {}};
        Open(900 + kind);
        // A window without a book has nothing to keep, so a refused opening closes it. The new
        // frame serves the next kind and, after the last one, the openings below.
        EXPECT_FALSE(Alive()) << "kind " << kind;
        window = FrCreate(root, 0x20, 10, BookWindowProc, 0, u"Book");
    }
    // Open already: a bad book leaves the open one alone.
    Open(kBook);
    BkKit().items[905] = {5, 0, 0, {}};
    Open(905);
    EXPECT_TRUE(Alive());
    EXPECT_EQ(BkContextGet()->item, kBook);

    // Every bit set on a four-page kind: only its four pages count.
    BkKit().items[kBook].mask = 0xFFFFFFFFu;
    FrUiBroadcast<UI_MSG_ITEM_CHANGED>({kBook});
    // 32 set bits are cut to four, 0xF, and the last of them is page 4.
    EXPECT_EQ(BkContextGet()->pageMask, 0xFu);
    EXPECT_EQ(BkUtilIsPagePresent(4), 1u);
}

TEST_F(BookWindowTest, ThePlateShowsPageOnesTextAndItsCloseButtonCloses)
{
    // The plate decodes its text, so an encoded id is stored instead of plain letters; id 4242 is
    // drawn as "T4242{}".
    const EncodedText encoded = TextEncodeId(4242);
    const std::u16string plateText(reinterpret_cast<const char16_t*>(encoded), TextLength(encoded));
    BkKit().items[kPlate].texts[0] = {u"", u"", plateText, u""};
    Open(kPlate);
    const HFrame plate = Layout();
    ASSERT_EQ(FrHasProc(plate, BkPlateProc), 1u);
    // Child 0 of the plate is the close button; the text view sits one level deeper, as child 1 of
    // child 1.
    const HFrame view = FrGetChildById(FrGetChildById(plate, 1), 1);
    ASSERT_NE(view, 0u);
    EXPECT_EQ(FrIsShown(view), 1u);
    Step();
    bool shown = false;
    for (const std::u16string& text : UiKitDrawnTexts(CtlViewGetContent(view))) shown |= text == u"T4242{}";
    EXPECT_TRUE(shown) << "page 1's text on the plate";
    float size[2];
    // Nothing is offered and the plate still asks for 400 by 500, so its size does not depend on
    // the offer.
    const float any[2] = {0, 0};
    FrMeasure(plate, any, size);
    EXPECT_EQ(size[0], 400);
    EXPECT_EQ(size[1], 500);
    FrSendMsg(FrGetChildById(plate, 0), 64, 0, nullptr);
    EXPECT_FALSE(Alive()) << "the plate's close button";

    // A plate kind of one page without a text hides the text.
    BkKit().items[910] = {13, 0, 0, {}};
    window = FrCreate(root, 0x20, 10, BookWindowProc, 0, u"Book");
    Open(910);
    EXPECT_EQ(FrIsShown(FrGetChildById(FrGetChildById(Layout(), 1), 1)), 0u);
}

class BookArtDeathTest : public UiKitTest {};

TEST_F(BookArtDeathTest, LayoutTwoLoadsNoArtAndOnlyTheNewSetIsAvailable)
{
    BkArtLoad(0);
    BkArtLoad(3);
    const HGrMaterial plate = BkArtGet(BK_ART_PLATE);
    EXPECT_NE(plate, nullptr);
    // BkArtGet hands out a handle that the caller closes, apart from the release of the set
    // itself.
    HandleClose(plate);
    BkArtRelease();
    KV_EXPECT_ASSERTS("BkArt\\.cpp", "BkArt: the art is not in the loaded set", {
        BkArtLoad(2);
        BkArtGet(BK_ART_RIGHT);
    });
    // If loading set 3 added to set 0 instead of replacing it, a piece of set 0 could still be
    // found here and nothing would assert.
    KV_EXPECT_ASSERTS("BkArt\\.cpp", "BkArt: the art is not in the loaded set", {
        BkArtLoad(0);
        BkArtLoad(3);
        BkArtGet(BK_ART_RIGHT);
    });
}

} // namespace book_window_test
