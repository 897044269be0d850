// The crafter on the UI kit: the material cache's chains (order, equal
// quantities, moves, totals), the affordable count, the detail's editor
// bound and craft button, the recipe strip and the skill-point cell, the
// order with the smallest stacks first and its stack limit, recomputation
// limited to the rows that use a changed material, and one cache per panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/Windows/Vendor/Tests/VnKit.h"
#include "Products/Kv/Windows/Vendor/VnCraft.h"
#include "Products/Kv/Windows/Vendor/VnItem.h"
#include "Products/Kv/Windows/Vendor/VnMerchant.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnPlayerInventory.h"
#include "Products/Kv/Windows/Vendor/VnQuantity.h"

namespace {

constexpr uint32_t kCraftOwn = 700;
// Iron is kind 0, so 0 is a real material here and cannot stand for "no material".
constexpr uint32_t kIron = 0, kWood = 5, kCloth = 2;

// Recipes and stacks go into the kit's tables before Craft builds the panel; later changes need a
// table write followed by a message. The cache tests skip the panel and drive the element cache
// directly.
class VnCraftTest : public VnTest {
protected:
    // A material stack in bag 0.
    static void Stack(uint32_t id, uint32_t kind, uint32_t quantity)
    {
        // The model kind is what marks the item as a material. Nothing here informs a cache that
        // already exists; that takes VnElementCacheAdd or an entered message.
        Item(id, 0, quantity, VN_MATERIAL_MODEL_KIND);
        VnKit().materialKind[id] = kind;
        VnKit().placed.insert(id);
        VnKit().itemBag[id] = 0;
        VnKit().bags[0].push_back(id);
        VnKit().bagItems[0] = 90;
    }
    // An item the crafter makes from recipe index with its materials {kind, per unit}.
    static void Makes(uint32_t item, uint32_t index, uint32_t gold, uint32_t points,
                      std::vector<std::pair<uint32_t, uint32_t>> materials, uint32_t multiplier = 1)
    {
        Item(item);
        // The item leads to a recipe index and the index to the recipe, so two items given the
        // same index would share the recipe written last.
        VnKit().craftIndex[item] = index;
        VnKit().craftMultiplier[item] = multiplier;
        VnKitState::Craft craft;
        craft.gold = gold;
        craft.points = points;
        // A material takes four words, kind and amount per unit followed by two zeros: {kIron, 1},
        // {kWood, 2} becomes 0, 1, 0, 0, 5, 2, 0, 0.
        for (const auto& [kind, per] : materials) craft.materials.insert(craft.materials.end(), {kind, per, 0, 0});
        VnKit().crafts[index] = craft;
    }
    // The offered ids move into the fixture before the record points at them. A second call
    // replaces both members, so Child and Row then look at the newer page; a test with two pages
    // has to keep the returned frames.
    HFrame Craft(std::vector<uint32_t> offered, int32_t id = 1)
    {
        items = std::move(offered);
        const VendorCraftRecord record = {{VN_KIND_CRAFT, 20, 0, 1}, 1.0f, uint32_t(items.size()), items.data()};
        panel = Make(VnCraftProc, 0, reinterpret_cast<uintptr_t>(&record), id);
        Step();
        return panel;
    }
    HFrame Child(int32_t id) const { return ChildOf(panel, id); }
    // A list row is found by its item id, inside the list's content frame rather than the list
    // itself.
    HFrame Row(uint32_t item) const { return ChildOf(CtlViewGetContent(Child(VN_CRAFT_LIST)), int32_t(item)); }
    // Finds the editor's upper bound by asking for the largest possible value and reading back
    // what the editor kept. The quantity is put back to 1 so that a later order is not changed by
    // the measuring.
    static uint32_t Most(HFrame detail)
    {
        const HFrame editor = ChildOf(detail, VN_CRAFT_ROW_QUANTITY);
        FrSendMsg(editor, VN_QUANTITY_MSG_SET, 0xFFFFFFFF, nullptr);
        uint32_t value = 0;
        FrSendMsg(editor, VN_QUANTITY_MSG_GET, 0, &value);
        FrSendMsg(editor, VN_QUANTITY_MSG_SET, 1, nullptr);
        return value;
    }
    // Walks one kind's chain from cursor 0 until the cache returns item 0, so 0 can never be the
    // id of a stack. The cursor must then read -1, also for an empty chain.
    static std::vector<uint32_t> Chain(const VnElementCache* cache, uint32_t kind)
    {
        std::vector<uint32_t> chain;
        int32_t cursor = 0;
        while (const uint32_t item = VnElementCacheNext(cache, kind, &cursor)) chain.push_back(item);
        EXPECT_EQ(cursor, -1);
        return chain;
    }
    // The cell writes its tip into the vector passed by address. Comparisons go through Words,
    // which copies one word past TextLength, so the closing word is compared too.
    static std::vector<uint16_t> Tip(HFrame cell)
    {
        std::vector<uint16_t> words;
        FrSendMsg(cell, VN_CRAFT_CELL_MSG_TIP, 0, &words);
        return words;
    }
    static std::vector<uint16_t> Words(EncodedText text) { return {text, text + TextLength(text) + 1}; }
    static uint32_t ColourOf(HFrame text)
    {
        uint32_t colour = 0;
        FrSendMsg(text, CTL_TEXT_MSG_GET_COLOUR, 0, &colour);
        return colour;
    }
    // The skill-point cell's marked-up text colour.
    static uint32_t PointColourOf(HFrame cell)
    {
        uint32_t colour = 0;
        FrSendMsg(ChildOf(cell, VN_CRAFT_CELL_TEXT), CTL_TEXTML_MSG_GET_TEXT_COLOUR, 0, &colour);
        return colour;
    }
    static void Answer(uint32_t message, std::vector<uint32_t> words) { FrBroadcastMsg(message, words.data(), nullptr); }
    // Counts the logged name lookups for an item, used as a sign that its row was recomputed. The
    // trailing space keeps 70 from also matching an id such as 700.
    static size_t Named(uint32_t item) { return VnKitCalls("name " + std::to_string(item) + " ").size(); }

    std::vector<uint32_t> items;
    HFrame panel = 0;
};

TEST_F(VnCraftTest, TheCacheKeepsEachKindsStacksInOrderOfQuantity)
{
    Stack(61, kIron, 5);
    Stack(62, kIron, 3);
    Stack(63, kIron, 250);
    Stack(65, kWood, 7);
    Item(66, 0, 9, 0);   // no material
    VnKit().bags[0].push_back(66);
    // Creating the cache already reads the bags, since no stack has been added by hand when the
    // chain is checked. Item 66 lies in the bag too, but has no material model kind and is refused
    // by Add below.
    VnElementCache* const cache = VnElementCacheCreate();
    EXPECT_EQ(Chain(cache, kIron), (std::vector<uint32_t>{62, 61, 63}));
    EXPECT_EQ(VnElementCacheGetTotal(cache, kIron), 258u);
    EXPECT_EQ(VnElementCacheGetTotal(cache, kWood), 7u);
    EXPECT_EQ(VnElementCacheAdd(cache, 66), 0u);

    // An equal quantity links after its equals; a second report counts once.
    Stack(64, kIron, 5);
    // 64 holds 5 like 61 and lands behind it, raising the total from 258 to 263. The repeated Add
    // returns 0 and must not count the stack again.
    EXPECT_EQ(VnElementCacheAdd(cache, 64), 1u);
    EXPECT_EQ(VnElementCacheAdd(cache, 64), 0u);
    EXPECT_EQ(Chain(cache, kIron), (std::vector<uint32_t>{62, 61, 64, 63}));
    EXPECT_EQ(VnElementCacheGetTotal(cache, kIron), 263u);

    // A quantity change moves the node.
    WinKit().items[62].quantity = 6;
    // Update reads the new quantity from the item itself: 62 goes from 3 to 6, passes both stacks
    // of 5, and the total grows by 3 to 266.
    EXPECT_EQ(VnElementCacheUpdate(cache, 62), 1u);
    EXPECT_EQ(VnElementCacheUpdate(cache, 62), 0u) << "nothing changed";
    EXPECT_EQ(Chain(cache, kIron), (std::vector<uint32_t>{61, 64, 62, 63}));
    EXPECT_EQ(VnElementCacheGetTotal(cache, kIron), 266u);

    // Removing frees the node; the next stack takes it.
    EXPECT_EQ(VnElementCacheRemove(cache, 61), 1u);
    EXPECT_EQ(VnElementCacheRemove(cache, 61), 0u);
    EXPECT_EQ(VnElementCacheGetTotal(cache, kIron), 261u);
    Stack(67, kWood, 1);
    // The new wood stack of 1 goes ahead of the 7. The iron chain is checked as well, because a
    // reused node with a stale link would show up there.
    EXPECT_EQ(VnElementCacheAdd(cache, 67), 1u);
    EXPECT_EQ(Chain(cache, kWood), (std::vector<uint32_t>{67, 65}));
    EXPECT_EQ(Chain(cache, kIron), (std::vector<uint32_t>{64, 62, 63}));
    // Reset empties the chains without reading the bags again, although the kit still lists the
    // stacks.
    VnElementCacheReset(cache);
    EXPECT_TRUE(Chain(cache, kIron).empty());
    EXPECT_EQ(VnElementCacheGetTotal(cache, kWood), 0u);
    VnElementCacheDestroy(cache);
}

TEST_F(VnCraftTest, TheAffordableCountIsTheSmallestOfItsLimits)
{
    // The stack has to exist before the cache is created, because the iron held is read from the
    // bags at that point.
    Stack(61, kIron, 10);
    VnElementCache* const cache = VnElementCacheCreate();
    const uint32_t iron[4] = {kIron, 1, 0, 0};
    const uint32_t ironAndWood[8] = {kIron, 2, 0, 0, kWood, 1, 0, 0};
    struct Case {
        ConstItemCraft recipe;
        uint32_t multiplier, gold, points, most;
    };
    // The smallest quotient wins. With 450 gold at 100 and 2 points at 1 the limits are 4 and 2,
    // so 2; with 9 points the gold limit of 4 remains. A multiplier of 3 makes 10 iron last for 3.
    // A cost of zero sets no limit, hence 0xFFFFFFFF for the free recipe. In the last case iron
    // would allow 5, but wood allows 0.
    const Case cases[] = {
        {{0, 100, 1, 1, iron}, 1, 450, 2, 2},        // the points limit
        {{0, 100, 1, 1, iron}, 1, 450, 9, 4},        // the gold limit
        {{0, 100, 1, 1, iron}, 3, 9000, 9, 3},       // 10 iron, 3 a piece
        {{0, 0, 0, 1, iron}, 1, 0, 0, 10},           // materials only
        {{0, 0, 0, 0, nullptr}, 1, 0, 0, 0xFFFFFFFF},   // no cost at all
        {{0, 0, 0, 2, ironAndWood}, 1, 0, 0, 0},     // no wood
    };
    for (const Case& c : cases)
        EXPECT_EQ(VnCraftMaxCount(&c.recipe, c.multiplier, c.gold, c.points, cache), c.most)
            << "gold " << c.gold << " points " << c.points << " multiplier " << c.multiplier;
    VnElementCacheDestroy(cache);
}

TEST_F(VnCraftTest, TheDetailIsBoundByTheCostsAndShowsTheRecipe)
{
    Stack(61, kIron, 10);
    Makes(70, 5, 100, 1, {{kIron, 1}});
    Makes(71, 6, 0, 0, {{kCloth, 3}});
    WinKit().items[71].modelFlags = VN_CRAFT_ALWAYS_ONE;
    Makes(72, 7, 0, 4, {{kIron, 1}, {kWood, 2}, {kCloth, 1}});
    VnKit().gold = 450;
    VnKit().totals[VN_CHAR_TOTAL_POINTS] = 2;
    Craft({70, 71, 72});
    const HFrame detail = Child(VN_CRAFT_DETAIL);
    EXPECT_NE(FrIsShown(detail), 0u);
    // Gold allows 4 (450 / 100), iron 10 and points 2. No row has been pressed yet, so this is the
    // first offered item.
    EXPECT_EQ(Most(detail), 2u) << "2 points pay for two";
    EXPECT_NE(FrIsEnabled(Child(VN_CRAFT_BUTTON)), 0u);
    EXPECT_EQ(VnKit().goldShown[ChildOf(detail, VN_CRAFT_ROW_GOLD)], 100u);

    // The recipe strip: one cell shown with 1 needed of 10 held.
    const HFrame strip = ChildOf(detail, VN_CRAFT_ROW_FORMULA);
    EXPECT_NE(FrIsShown(ChildOf(strip, 0)), 0u);
    EXPECT_EQ(FrIsShown(ChildOf(strip, 1)), 0u);
    // The phrase names the amount needed, 1 iron, and the enough tip wraps it without a further
    // number.
    const EncodedText phrase = TextEncodeIdArgs(VN_CRAFT_PHRASE, 1, 1u, 10, TextEncodeId(53000 + kIron), 0);
    EXPECT_EQ(Tip(ChildOf(strip, 0)), Words(TextEncodeIdArgs(VN_CRAFT_TIP_ENOUGH, 10, phrase, 0)));

    // Model flag 0x2: one, and the button is enabled without materials.
    Press(Row(71));
    EXPECT_EQ(FrIsShown(ChildOf(detail, VN_CRAFT_ROW_QUANTITY)), 0u) << "a maximum of 1 hides the editor";
    // No cloth is carried and the recipe wants 3, so the model flag alone keeps this button
    // enabled.
    EXPECT_NE(FrIsEnabled(Child(VN_CRAFT_BUTTON)), 0u);
    const HFrame cloth = ChildOf(ChildOf(detail, VN_CRAFT_ROW_FORMULA), 0);
    const EncodedText clothPhrase = TextEncodeIdArgs(VN_CRAFT_PHRASE, 1, 3u, 10, TextEncodeId(53000 + kCloth), 0);
    // The missing tip adds the shortfall after the phrase: 3 needed, 0 held, 3 missing.
    EXPECT_EQ(Tip(cloth), Words(TextEncodeIdArgs(VN_CRAFT_TIP_MISSING, 10, clothPhrase, 1, 3u, 0)));
    EXPECT_EQ(ColourOf(ChildOf(cloth, VN_CRAFT_CELL_TEXT)), VN_CRAFT_COLOUR_SHORT);
    EXPECT_EQ(FrIsShown(ChildOf(detail, VN_CRAFT_ROW_POINTS)), 0u) << "a recipe without points";

    // Three materials hide the fourth cell; missing points turn the cell red.
    Press(Row(72));
    const HFrame strip3 = ChildOf(detail, VN_CRAFT_ROW_FORMULA);
    for (int32_t j = 0; j < 4; ++j) EXPECT_EQ(FrIsShown(ChildOf(strip3, j)) != 0, j < 3) << "cell " << j;
    // Wood and cloth are absent and just 2 of the 4 points are there.
    EXPECT_EQ(FrIsEnabled(Child(VN_CRAFT_BUTTON)), 0u);
    const HFrame points = ChildOf(detail, VN_CRAFT_ROW_POINTS);
    EXPECT_NE(FrIsShown(points), 0u);
    EXPECT_NE(FrHasProc(ChildOf(points, VN_CRAFT_CELL_TEXT), CtlTextMlProc), 0u) << "a marked-up text";
    EXPECT_NE(FrHasProc(ChildOf(points, VN_CRAFT_CELL_IMAGE), CtlImgProc), 0u) << "the icon's material";
    EXPECT_EQ(PointColourOf(points), VN_CRAFT_POINTS_SHORT);
    const EncodedText pointPhrase = TextEncodeIdArgs(VN_CRAFT_PHRASE, 1, 4u, 10, TextEncodeId(VN_CRAFT_POINTS_NAME), 0);
    // The phrase carries the 4 needed and the tip the 2 still missing, so the two numbers differ
    // here, unlike in the cloth tip above.
    EXPECT_EQ(Tip(points), Words(TextEncodeIdArgs(VN_CRAFT_TIP_MISSING, 10, pointPhrase, 1, 2u, 0)));
    VnKit().totals[VN_CHAR_TOTAL_POINTS] = 4;
    // The total must be written before the broadcast. This message passes the total's index itself
    // in place of the pointer, so it cannot go through Answer, which sends the address of a word
    // list.
    FrBroadcastMsg(VN_UI_CHAR_TOTAL, reinterpret_cast<const void*>(uintptr_t(VN_CHAR_TOTAL_POINTS)), nullptr);
    EXPECT_EQ(PointColourOf(points), VN_CRAFT_POINTS_ENOUGH);
}

TEST_F(VnCraftTest, TheOrderTakesTheSmallestStacksAndRefusesSeventeen)
{
    Stack(61, kIron, 5);
    Stack(62, kIron, 3);
    Stack(63, kIron, 250);
    // Seventeen stacks of 1 against a recipe for 17 cloth: enough material is held, but it takes
    // every one of these stacks.
    for (uint32_t i = 0; i < 17; ++i) Stack(100 + i, kCloth, 1);
    Makes(70, 5, 50, 0, {{kIron, 10}});
    Makes(73, 8, 0, 0, {{kCloth, 17}});
    Makes(74, 9, 0, 0, {{kWood, 1}});
    VnKit().gold = 1000;
    Craft({70, 73, 74});
    FrSendMsg(Child(VN_CRAFT_BUTTON), CTL_BTN_MSG_CLICK, 0, nullptr);
    // For 10 iron the order takes 62 (3) and 61 (5), then needs 2 more from 63. The stacks go out
    // as ids with an empty count list, and the 50 is the recipe's gold for one piece.
    EXPECT_EQ(VnKitCalls("transaction"), std::vector<std::string>{"transaction 3 50 {62,61,63}{} 0 {70}{1}"});

    // The success plays the sound once.
    Answer(VN_UI_SUCCEEDED, {VN_KIND_CRAFT});
    // The second success arrives with no new order placed and has to stay silent.
    Answer(VN_UI_SUCCEEDED, {VN_KIND_CRAFT});
    EXPECT_EQ(VnKitCalls("sound"), std::vector<std::string>{"sound 144760 0"});

    VnKit().calls.clear();
    Press(Row(73));
    FrSendMsg(Child(VN_CRAFT_BUTTON), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_TRUE(VnKitCalls("transaction").empty());
    std::string dialog = "dialog 7";
    // The dialog is logged as its encoded words in decimal, so the expected line is built the same
    // way up to the closing zero word.
    for (const uint16_t* w = TextEncodeId(VN_CRAFT_TOO_MANY_STACKS); *w != 0; ++w) dialog += " " + std::to_string(*w);
    EXPECT_EQ(VnKitCalls("dialog"), std::vector<std::string>{dialog});

    // A stack's change recomputes only the rows whose recipe uses its kind.
    VnKit().calls.clear();
    // Iron changes while row 73, a cloth recipe, is the selected one. With the log just cleared, a
    // name lookup for 73 or 74 could come only from needless recomputation.
    WinKit().items[62].quantity = 9;
    Answer(VN_UI_ITEM_CHANGED, {62});
    EXPECT_GT(Named(70), 0u);
    EXPECT_EQ(Named(73), 0u);
    EXPECT_EQ(Named(74), 0u);
    // A wood stack entering the own bags makes row 74 craftable; another
    // inventory's or a worn item changes nothing.
    Stack(75, kWood, 4);
    // Stack put 75 into the bag list as well; taking it out again leaves the messages below as the
    // way for the wood to reach the panel.
    VnKit().bags[0].pop_back();
    Answer(VN_UI_ITEM_ENTERED, {kCraftOwn + 1, 75, 0, 9});
    Answer(VN_UI_ITEM_ENTERED, {kCraftOwn, 75, VN_GROUP_EQUIPMENT, 2});
    // Pressed after the two ignored messages, so the detail is filled at a moment when a wrongly
    // counted stack would already enable the button.
    Press(Row(74));
    EXPECT_EQ(FrIsEnabled(Child(VN_CRAFT_BUTTON)), 0u);
    Answer(VN_UI_ITEM_ENTERED, {kCraftOwn, 75, 0, 9});
    EXPECT_NE(FrIsEnabled(Child(VN_CRAFT_BUTTON)), 0u) << "the detail follows at once";
    // The item still exists in the kit with its 4 wood; leaving the bags is enough to take it out
    // of the count.
    Answer(VN_UI_ITEM_LEFT, {kCraftOwn, 75, 0, 9});
    EXPECT_EQ(FrIsEnabled(Child(VN_CRAFT_BUTTON)), 0u);
}

TEST_F(VnCraftTest, TwoCrafterPagesKeepTwoCaches)
{
    Stack(61, kIron, 10);
    Makes(70, 5, 0, 0, {{kIron, 10}});
    const HFrame first = Craft({70}, 1);
    const HFrame second = Craft({70}, 2);
    // The caches are compared by address and stay with their panels, so the test does not destroy
    // them.
    VnElementCache *a = nullptr, *b = nullptr;
    FrSendMsg(first, VN_CRAFT_MSG_CACHE, 0, &a);
    FrSendMsg(second, VN_CRAFT_MSG_CACHE, 0, &b);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // Destroying the first page must leave the second one's cache intact; the order that follows
    // still finds stack 61 for its 10 iron.
    FrDestroy(first);
    FrSendMsg(ChildOf(second, VN_CRAFT_BUTTON), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(VnKitCalls("transaction"), std::vector<std::string>{"transaction 3 0 {61}{} 0 {70}{1}"});
}

// The layouts (frame coordinates grow upwards; b is half the font's
// height, h the row's font height): the detail's cost column at the top
// right with the editor left of it and the icon at the top left, the
// description below the bands; a list row's gold, recipe and points from
// the right edge and its icon and name from the left; a material cell's
// image square at its right edge, its count to the left.
TEST_F(VnCraftTest, TheRowsLayTheirCellsOutFromTheEdges)
{
    Stack(61, kIron, 10);
    Stack(62, kWood, 10);
    // The costs are chosen so that the optional cells appear: gold allows 4, points 9 / 4 = 2,
    // iron 10 and wood 5. A maximum of 2 keeps the editor visible, and the point cost shows the
    // points cell.
    Makes(70, 5, 100, 4, {{kIron, 1}, {kWood, 2}});
    VnKit().gold = 450;
    VnKit().totals[VN_CHAR_TOTAL_POINTS] = 9;
    Craft({70});
    const float pos[2] = {0, 0}, size[2] = {400, 460};
    FrSetPos(panel, pos, size);
    Step();
    struct Rect {
        float x, y, w, h;
    };
    // Positions are relative to the parent frame, so right and top edges below are compared with
    // the parent's width and height and not with its own position. As x, y and w, h are filled in
    // pairs, the member order of Rect matters.
    auto rect = [](HFrame frame) {
        Rect r = {};
        float parentSize[2];
        uint32_t flags = 0;
        FrGetGeometry(frame, &r.x, &r.w, parentSize, &flags);
        return r;
    };
    struct Case {
        const char* what;
        float got, want;
    };
    // The tolerance absorbs rounding from halved font heights and centred cells. The layout name
    // goes into the message because the detail and the row have similar labels.
    auto check = [](const char* layout, std::initializer_list<Case> cases) {
        for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, 0.01f) << layout << ": " << c.what;
    };

    const HFrame detail = Child(VN_CRAFT_DETAIL);
    ASSERT_NE(FrIsShown(detail), 0u);
    {
        const Rect d = rect(detail);
        const float b = FrGetFontHeight(detail) / 2;
        const Rect gold = rect(ChildOf(detail, VN_CRAFT_ROW_GOLD)), strip = rect(ChildOf(detail, VN_CRAFT_ROW_FORMULA));
        const Rect points = rect(ChildOf(detail, VN_CRAFT_ROW_POINTS)), editor = rect(ChildOf(detail, VN_CRAFT_ROW_QUANTITY));
        const Rect icon = rect(ChildOf(detail, VN_ITEM_ICON)), desc = rect(ChildOf(detail, VN_ITEM_DESC));
        ASSERT_NE(FrIsShown(ChildOf(detail, VN_CRAFT_ROW_QUANTITY)), 0u) << "2 can be afforded";
        // The cost column is at least as wide as the gold cell's 80 and grows with the recipe or
        // points cell; the editor is placed left of the widest.
        const float column = std::max({80.0f, strip.w, points.w});
        // b, the gold's 14, another b and the recipe, but never lower than the icon's 48. With b =
        // 8 and a recipe 16 high the sum is 46, so 48 applies and the editor's centre lies 24
        // below the top.
        const float band = std::max(2 * b + 14 + strip.h, 48.0f);
        check("detail", {
            {"gold 80 wide", gold.w, 80},
            {"gold 14 high", gold.h, 14},
            {"gold at the right edge", gold.x + gold.w, d.w},
            {"gold b below the top", gold.y + gold.h, d.h - b},
            {"recipe at the right edge", strip.x + strip.w, d.w},
            {"recipe b below the gold", strip.y + strip.h, gold.y - b},
            {"points left of the recipe", points.x + points.w, strip.x},
            {"points beside the recipe", points.y, strip.y},
            {"editor 76 wide", editor.w, 76},
            {"editor 32 high", editor.h, 32},
            {"editor b left of the cost column", editor.x + editor.w, d.w - column - b},
            {"editor centred in the top band", editor.y + editor.h / 2, d.h - band / 2},
            {"icon at the left edge", icon.x, 0},
            {"icon at the top", icon.y + icon.h, d.h},
            {"icon 39 wide", icon.w, 39},
            {"icon 48 high", icon.h, 48},
            {"description at the bottom", desc.y, 0},
            {"description full width", desc.w, d.w},
            {"description b below the bands", desc.h, d.h - std::max(band, 48.0f) - b},
        });
    }

    const HFrame row = Row(70);
    {
        const Rect r = rect(row);
        // The row spaces its cells by the full font height, where the detail uses half of it.
        const float h = FrGetFontHeight(row);
        const Rect selection = rect(ChildOf(row, VN_ITEM_SELECTION)), gold = rect(ChildOf(row, VN_CRAFT_ROW_GOLD));
        const Rect strip = rect(ChildOf(row, VN_CRAFT_ROW_FORMULA)), points = rect(ChildOf(row, VN_CRAFT_ROW_POINTS));
        const Rect icon = rect(ChildOf(row, VN_ITEM_ICON)), name = rect(ChildOf(row, VN_ITEM_NAME));
        ASSERT_NE(FrIsShown(ChildOf(row, VN_CRAFT_ROW_POINTS)), 0u) << "the recipe costs points";
        // Two entries fold width and height into one sum: 80 + 14 = 94 for the gold and 20 + 24 =
        // 44 for the icon. The last entry turns a lower bound into an equality, since the smaller
        // of r.h and 2 * h equals 2 * h when the row is high enough.
        check("row", {
            {"selection 2 above the bottom", selection.y, 2},
            {"selection to the top", selection.y + selection.h, r.h},
            {"gold at the right edge", gold.x + gold.w, r.w},
            {"gold 80 x 14", gold.w + gold.h, 94},
            {"gold centred", gold.y + gold.h / 2, r.h / 2},
            {"recipe h left of the gold", strip.x + strip.w, gold.x - h},
            {"recipe centred", strip.y + strip.h / 2, r.h / 2},
            {"points left of the recipe", points.x + points.w, strip.x},
            {"points centred", points.y + points.h / 2, r.h / 2},
            {"icon at the left edge", icon.x, 0},
            {"icon 20 x 24", icon.w + icon.h, 44},
            {"icon centred", icon.y + icon.h / 2, r.h / 2},
            {"name h after the icon", name.x, 20 + h},
            {"name up to the points", name.x + name.w, points.x},
            {"row at least two lines high", std::min(r.h, 2 * h), 2 * h},
        });
    }

    // A material cell: the image square (at most 16) at the right edge,
    // vertically centred; the count's text to its left.
    const HFrame cell = ChildOf(ChildOf(detail, VN_CRAFT_ROW_FORMULA), 1);
    {
        const Rect c = rect(cell);
        const Rect image = rect(ChildOf(cell, VN_CRAFT_CELL_IMAGE)), text = rect(ChildOf(cell, VN_CRAFT_CELL_TEXT));
        // A cell lower than 16 shrinks the image to its own height, so the square never sticks
        // out; a higher cell leaves it at 16 and centres it.
        const float side = std::min(c.h, 16.0f);
        check("material cell", {
            {"image square", image.w, side},
            {"image side", image.h, side},
            {"image at the right edge", image.x + image.w, c.w},
            {"image centred", image.y + image.h / 2, c.h / 2},
            {"text left of the image", text.x + text.w, image.x},
            {"cell as wide as both", c.w, text.w + side},
        });
    }
}

} // namespace
