// The collector on the UI kit: the matching stacks of the carried bags by
// collection key, the still-missing line following the bags at once, the
// collection's counts (smallest stacks first), a collector without a wanted
// item, and the detail giving way in a small panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Vendor/Tests/VnKit.h"
#include "Products/Kv/Windows/Vendor/VnCollect.h"
#include "Products/Kv/Windows/Vendor/VnItem.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnPlayerInventory.h"

namespace {

// Inventory id sent as the first word of the bag messages. The tests use 701 for an inventory that
// is not the player's own.
constexpr uint32_t kCollectOwn = 700;
constexpr uint32_t kCollectKey = 7;

// Copies the control's words and cuts them at TextLength, the same measure CollectEncoded uses, so
// both sides of a comparison cover the same range. The copy is needed because the array dies with
// the call.
std::u16string CollectTextOf(HFrame text)
{
    TArray<char16_t> words;
    CtlTextGetText(text, &words);
    return std::u16string(words.Data(), words.Data() + TextLength(reinterpret_cast<EncodedText>(words.Data())));
}
std::u16string CollectEncoded(EncodedText text) { return std::u16string(reinterpret_cast<const char16_t*>(text), TextLength(text)); }

// A test fills the kit's tables first, then builds the panel with Collector, and after that
// reports changes through Answer. The panel is judged by its child frames and by the calls the kit
// has logged.
class VnCollectTest : public VnTest {
protected:
    // A stack in bag 0 with a collection key (0: none).
    static void Stack(uint32_t id, uint32_t quantity, uint32_t key, bool inBag = true)
    {
        Item(id, 0, quantity);
        // Key 0 writes no table entry at all, which is how a stack without a key is made.
        if (key != 0) VnKit().keyA[id] = key;
        VnKit().placed.insert(id);
        // Stopping here leaves an item with quantity and key that no bag lists, so a test can
        // announce its arrival by message instead.
        if (!inBag) return;
        VnKit().itemBag[id] = 0;
        VnKit().bags[0].push_back(id);
        VnKit().bagItems[0] = 90;
    }
    HFrame Collector(uint32_t wanted, std::vector<uint32_t> offered)
    {
        // The move must come before the record is built, because the record takes the size and
        // address of this member. The array then outlives the record, which is a local and gone
        // once Collector returns.
        rewards = std::move(offered);
        const VendorCollectRecord record = {{VN_KIND_COLLECT, 20, 0, 1}, 1.0f, uint32_t(rewards.size()),
                                            rewards.data(), u"", wanted};
        panel = Make(VnCollectProc, 0, reinterpret_cast<uintptr_t>(&record));
        Step();
        return panel;
    }
    HFrame Child(int32_t id) const { return ChildOf(panel, id); }
    // The words live just as long as the broadcast, so a receiver has to copy what it wants to
    // keep.
    static void Answer(uint32_t message, std::vector<uint32_t> words) { FrBroadcastMsg(message, words.data(), nullptr); }

    std::vector<uint32_t> rewards;
    HFrame panel = 0;
};

TEST_F(VnCollectTest, TheChoiceTakesTheSmallestStacksFirst)
{
    struct Case {
        std::vector<uint32_t> quantities;
        uint32_t wanted;
        std::vector<uint32_t> items, counts;
        uint32_t missing;
    };
    // Traced: {4, 3} for 5 empties stack 2 (3) and takes the remaining 2 from stack 1. In {9, 2,
    // 2} for 3 the equal stacks keep their input order, giving 2 and 1, and the 9 stays untouched.
    // {2} for 5 hands over 2 and reports 3 missing. {6, 6} for 6 is met by the first stack, and
    // the second is left out rather than listed with 0.
    const Case cases[] = {
        {{3, 4}, 5, {1, 2}, {3, 2}, 0},
        {{4, 3}, 5, {2, 1}, {3, 2}, 0},
        {{9, 2, 2}, 3, {2, 3}, {2, 1}, 0},
        {{2}, 5, {1}, {2}, 3},
        {{6, 6}, 6, {1}, {6}, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> ids;
        // The id is the position plus one, so {2, 1} in the expected items means the second
        // quantity was used before the first.
        for (uint32_t i = 0; i < c.quantities.size(); ++i) ids.push_back(i + 1);
        const VnCollectPick pick = VnCollectChoose(ids, c.quantities, c.wanted);
        EXPECT_EQ(pick.items, c.items) << "wanted " << c.wanted;
        EXPECT_EQ(pick.counts, c.counts) << "wanted " << c.wanted;
        EXPECT_EQ(pick.missing, c.missing) << "wanted " << c.wanted;
    }
}

TEST_F(VnCollectTest, MatchingStacksPayTheWantedNumber)
{
    Item(80, 0, 5);
    VnKit().keyA[80] = kCollectKey;
    // The larger stack goes into the bag first, so the expected order 81, 82 has to come from the
    // quantities and not from the bag.
    Stack(82, 4, kCollectKey);
    Stack(81, 3, kCollectKey);
    Stack(83, 9, kCollectKey + 1);   // another key
    Stack(84, 9, 0);          // no key
    Item(90);
    Item(91);
    Collector(80, {90, 91});
    EXPECT_EQ(FrIsShown(Child(VN_COLLECT_MISSING)), 0u);
    // The count shows the 5 wanted, not the 7 held in matching stacks.
    EXPECT_EQ(CollectTextOf(Child(VN_COLLECT_COUNT)), CollectEncoded(TextEncodeIdArgs(4, 1, 5u, 0)));
    const HFrame button = Child(VN_COLLECT_BUTTON);
    EXPECT_EQ(UiKitDrawnTexts(button), std::vector<std::u16string>{u"T970{}"});
    ASSERT_NE(FrIsEnabled(button), 0u);
    FrSendMsg(button, CTL_BTN_MSG_CLICK, 0, nullptr);
    // Of the 5 wanted, stack 81 gives its 3 and stack 82 gives 2 of its 4. No row was pressed, so
    // asking for 90 also shows that the first offered item starts out selected.
    EXPECT_EQ(VnKitCalls("transaction"), std::vector<std::string>{"transaction 2 0 {81,82}{3,2} 0 {90}{}"});
    Answer(VN_UI_SUCCEEDED, {VN_KIND_COLLECT});
    EXPECT_EQ(VnKitCalls("sound"), std::vector<std::string>{"sound 144760 0"});
}

TEST_F(VnCollectTest, TheMissingLineFollowsTheCarriedBagsOnly)
{
    Item(80, 0, 5);
    VnKit().keyA[80] = kCollectKey;
    Stack(81, 2, kCollectKey);
    Item(90);
    Collector(80, {90});
    const HFrame line = Child(VN_COLLECT_MISSING);
    EXPECT_NE(FrIsShown(line), 0u);
    // 5 wanted less 2 held gives the 3 in the text; the item's name is nested as an encoded
    // argument.
    EXPECT_EQ(CollectTextOf(line), CollectEncoded(TextEncodeIdArgs(969, 1, 3u, 10, TextEncodeIdArgs(52080, 1, 0u, 0), 0)));
    EXPECT_EQ(FrIsEnabled(Child(VN_COLLECT_BUTTON)), 0u);

    // A worn item and one of another inventory do not count.
    Stack(85, 3, kCollectKey, false);
    Answer(VN_UI_ITEM_ENTERED, {kCollectOwn, 85, VN_GROUP_EQUIPMENT, 1});
    Answer(VN_UI_ITEM_ENTERED, {kCollectOwn + 1, 85, 0, 1});
    EXPECT_EQ(FrIsEnabled(Child(VN_COLLECT_BUTTON)), 0u);
    // The kit's bag list never gains 85, so this message is what brings the stack into the count:
    // 2 + 3 reaches 5.
    Answer(VN_UI_ITEM_ENTERED, {kCollectOwn, 85, 1, 0});
    EXPECT_EQ(FrIsShown(line), 0u) << "the line follows at once";
    EXPECT_NE(FrIsEnabled(Child(VN_COLLECT_BUTTON)), 0u);

    // A stack shrinking or leaving brings the line back.
    WinKit().items[85].quantity = 1;
    // The message carries just the id, so the new quantity has to be in the item table before it
    // is sent. 2 + 1 held leaves 2 missing.
    Answer(VN_UI_ITEM_CHANGED, {85});
    EXPECT_EQ(CollectTextOf(line), CollectEncoded(TextEncodeIdArgs(969, 1, 2u, 10, TextEncodeIdArgs(52080, 1, 0u, 0), 0)));
    Answer(VN_UI_ITEM_LEFT, {kCollectOwn, 85, 1, 0});
    EXPECT_EQ(CollectTextOf(line), CollectEncoded(TextEncodeIdArgs(969, 1, 3u, 10, TextEncodeIdArgs(52080, 1, 0u, 0), 0)));
    EXPECT_EQ(FrIsEnabled(Child(VN_COLLECT_BUTTON)), 0u);
}

TEST_F(VnCollectTest, AWantedItemWithoutANameLeavesTheMissingLineHidden)
{
    Item(80, 0, 5);
    VnKit().keyA[80] = kCollectKey;
    VnKit().nameless.insert(80);
    Item(90);
    Collector(80, {90});
    EXPECT_EQ(FrIsShown(Child(VN_COLLECT_MISSING)), 0u);
    // A hidden line does not mean enough is held: nothing is carried here, and the button stays
    // disabled.
    EXPECT_EQ(FrIsEnabled(Child(VN_COLLECT_BUTTON)), 0u);
}

TEST_F(VnCollectTest, ACollectorWithoutWantedItemHandsOverNothing)
{
    Item(90);
    Collector(0, {90});
    // With a wanted id of 0 these three children are not created at all, which differs from being
    // hidden.
    EXPECT_EQ(Child(VN_COLLECT_ICON), 0u);
    EXPECT_EQ(Child(VN_COLLECT_COUNT), 0u);
    EXPECT_EQ(Child(VN_COLLECT_MISSING), 0u);
    const HFrame button = Child(VN_COLLECT_BUTTON);
    EXPECT_EQ(UiKitDrawnTexts(button), std::vector<std::u16string>{u"T971{}"});
    EXPECT_NE(FrIsEnabled(button), 0u);
    FrSendMsg(button, CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(VnKitCalls("transaction"), std::vector<std::string>{"transaction 2 0 {}{} 0 {90}{}"});
}

TEST_F(VnCollectTest, TheDetailGivesWayBelowNinetyUnitsForTheList)
{
    Item(80, 0, 5);
    VnKit().keyA[80] = kCollectKey;
    Item(90);
    Collector(80, {90});
    const HFrame detail = Child(VN_COLLECT_DETAIL);
    // The top band (at least 48), the detail (104) and the gaps of 8, 8 and 5 leave at most 27 of
    // the 200, even before the buttons and the missing line are taken off.
    EXPECT_EQ(FrIsShown(detail), 0u) << "300 x 200 leaves less than 90 for the list";
    const float pos[2] = {0, 0}, size[2] = {300, 460};
    FrSetPos(panel, pos, size);
    Step();
    EXPECT_NE(FrIsShown(detail), 0u);
}

// The panel's bands at 300 x 460 (frame coordinates grow upwards): the
// count, icon and text along the top edge; the two buttons of 100 in the
// bottom right corner; the missing line above them; the detail of 104 above
// that after a gap of 5; the list between the detail (gap 8) and the band
// (gap 8).
TEST_F(VnCollectTest, ThePanelStacksItsBandsFromTheEdges)
{
    Item(80, 0, 5);
    VnKit().keyA[80] = kCollectKey;
    Stack(81, 2, kCollectKey);
    Item(90);
    Collector(80, {90});
    const float pos[2] = {0, 0}, size[2] = {300, 460};
    FrSetPos(panel, pos, size);
    Step();
    // FrGetGeometry fills x and y through &r.x and w and h through &r.w, so the four floats must
    // stay in this order.
    struct Rect {
        float x, y, w, h;
    };
    auto rect = [&](int32_t id) {
        Rect r = {};
        float parentSize[2];
        uint32_t flags = 0;
        FrGetGeometry(Child(id), &r.x, &r.w, parentSize, &flags);
        return r;
    };
    const Rect count = rect(VN_COLLECT_COUNT), icon = rect(VN_COLLECT_ICON), text = rect(VN_COLLECT_TEXT);
    const Rect button = rect(VN_COLLECT_BUTTON), exit = rect(VN_COLLECT_EXIT), missing = rect(VN_COLLECT_MISSING);
    const Rect detail = rect(VN_COLLECT_DETAIL), list = rect(VN_COLLECT_LIST);
    ASSERT_NE(FrIsShown(Child(VN_COLLECT_MISSING)), 0u) << "2 of 5 held";
    ASSERT_NE(FrIsShown(Child(VN_COLLECT_DETAIL)), 0u);
    // The tallest of the three top cells decides where the list ends: a band of 48 puts the list's
    // top edge at 460 - 48 - 8 = 404.
    const float band = std::max({count.h, icon.h, text.h});
    struct Case {
        const char* what;
        float got, want;
    };
    // Heights that are not fixed here, such as those of the buttons and the missing line, enter
    // the expected values as measured, so each row checks one edge against its neighbour.
    const Case cases[] = {
        {"count at the left edge", count.x, 0},
        {"count at the top", count.y + count.h, 460},
        {"count 48 high", count.h, 48},
        {"icon 4 after the count", icon.x, count.x + count.w + 4},
        {"icon 39 wide", icon.w, 39},
        {"icon 48 high", icon.h, 48},
        {"icon at the top", icon.y + icon.h, 460},
        {"text 4 after the icon", text.x, icon.x + icon.w + 4},
        {"text to the right edge", text.x + text.w, 300},
        {"text at the top", text.y + text.h, 460},
        {"exit at the right edge", exit.x + exit.w, 300},
        {"exit 100 wide", exit.w, 100},
        {"exit at the bottom", exit.y, 0},
        {"button left of exit", button.x + button.w, exit.x},
        {"button 100 wide", button.w, 100},
        {"button at the bottom", button.y, 0},
        {"missing line above the buttons", missing.y, std::max(button.h, exit.h)},
        {"missing line at the right edge", missing.x + missing.w, 300},
        {"detail 5 above the missing line", detail.y, missing.y + missing.h + 5},
        {"detail full width", detail.w, 300},
        {"detail 104 high", detail.h, 104},
        {"list 8 above the detail", list.y, detail.y + detail.h + 8},
        {"list up to 8 below the band", list.y + list.h, 460 - band - 8},
        {"list full width", list.w, 300},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(c.got, c.want) << c.what;
}

} // namespace
