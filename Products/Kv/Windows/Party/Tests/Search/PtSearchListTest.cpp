// The party search list page on the UI kit, over the search store's fakes:
// the categories' order and visibility, their header counts, the language
// filter and the requests that lift it, the rows' order by request group and
// sort key, a type change, a new own entry, collapsing, the one selection
// across the categories, and broadcasts that do not fit the store.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Party/PtSearchList.h"
#include "Products/Kv/Windows/Party/PtSearchParty.h"
#include "Products/Kv/Windows/Party/Tests/PtKit.h"
#include "Products/Kv/Windows/Party/Tests/Search/PtSearchKit.h"

namespace ptsearchlisttest {

using Ids = std::vector<uint32_t>;

// Drives the search list page through its parent, the store and UI broadcasts, then reads back
// child order, visibility, captions and selection. A test fills the store first, creates the page,
// then changes the store and broadcasts the matching message. Notifications that reach the page's
// parent collect in one static list, which SetUp clears and some tests clear again midway so that
// a later check sees just the newest ones.
std::vector<std::pair<uint32_t, uintptr_t>>& Notes()
{
    static std::vector<std::pair<uint32_t, uintptr_t>> notes;
    return notes;
}

// The page's parent: keeps the control notifications it gets (codes 6 and above).
uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The record is noted and then still passed on to the base procedure, so the parent goes on
    // behaving as a plain frame.
    if (record->message == FR_MSG_CHILD_NOTIFY)
        if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg); n != nullptr && n->code >= FR_NOTIFY_CONTROL) Notes().push_back({n->code, n->arg});
    return FrCallBaseProc(record, arg, out);
}

class PtSearchListTest : public UiKitTest {
protected:
    // The base fixture is set up first because the parent frame is created under its root. The
    // kits, the notes and the preferences outlive a test, so they are put back to a known state
    // here before the page can read them.
    void SetUp() override
    {
        UiKitTest::SetUp();
        PtKitReset();
        PtSearchKitReset();
        Notes().clear();
        PrefInitialize();
        // Preferences 38 to 42 hold the collapsed state of the categories; one left at 1 would
        // hide that category's rows in the next test.
        for (const uint32_t pref : {38u, 39u, 40u, 41u, 42u, PT_PREF_ALL_LANGUAGES}) PrefSetFlag(pref, 0);
        UiKitMap() = UiKitMapState();
        UiKitMap().mapId = 7;
        UiKitMap().districtLanguage = 0;
        UiKitSession().currentTerritory = 0;
        PtKit().ownParty = 40;
        PtKit().parties[40].players = {{3, 0, 0}};
        // The mission index matches mapId 7 above.
        PtKit().missions[7].party[0] = 8;
        parent = FrCreate(root, 0, 3, ParentProc, 0, nullptr);
    }
    void TearDown() override
    {
        UiKitSession().currentTerritory = -3;
        for (const uint32_t pref : {38u, 39u, 40u, 41u, 42u, PT_PREF_ALL_LANGUAGES}) PrefSetFlag(pref, 0);
        UiKitTest::TearDown();
    }

    HFrame Page() { return FrCreate(parent, 0, 0, PtSearchPartyListProc, 0, nullptr); }
    // These helpers walk down from the page: the view's content holds the categories with the
    // entry type as child id, and a category's row list holds the rows with the entry id as child
    // id.
    static HFrame Categories(HFrame page) { return CtlViewGetContent(FrGetChildById(page, PT_LIST_VIEW)); }
    static HFrame Category(HFrame page, uint32_t type) { return FrGetChildById(Categories(page), int32_t(type)); }
    static HFrame RowList(HFrame page, uint32_t type) { return FrGetChildById(Category(page, type), PT_CATEGORY_ROWS); }
    static HFrame Row(HFrame page, uint32_t type, uint32_t id) { return FrGetChildById(RowList(page, type), int32_t(id)); }
    // The children of a list in its order; only the shown ones unless all.
    static Ids Order(HFrame list, bool all = false)
    {
        Ids ids;
        for (HFrame f = FrGetRelated(list, FR_REL_FIRST_CREATED); f != 0; f = FrGetRelated(list, FR_REL_NEXT_CREATED, f))
            if (all || FrIsShown(f) != 0) ids.push_back(uint32_t(FrGetChildId(f)));
        return ids;
    }
    // The caption as shown, and a text as the kit's decoder shows it ("T<id>{...}").
    std::u16string Header(HFrame page, uint32_t type)
    {
        Step();
        char16_t buffer[256] = {};
        CtlTextBtnBuffer out = {buffer, 256};
        FrSendMsg(FrGetChildById(Category(page, type), PT_CATEGORY_HEADER), UI_CTL_GROUP_MSG_GET_CAPTION,
                  reinterpret_cast<uintptr_t>(&out), nullptr);
        return buffer;
    }
    // Runs the expected text through a temporary text frame, so a header is compared as displayed
    // and not as encoded. The frame is destroyed before returning, which keeps it out of later
    // checks.
    std::u16string Words(EncodedText text)
    {
        const HFrame t = FrCreate(root, 0, 99, CtlTextProc, 0, nullptr);
        CtlTextSetText(t, text);
        Step();
        TArray<char16_t> chars;
        CtlTextGetDisplayText(t, &chars);
        const std::u16string shown = chars.Count() != 0 ? chars.Data() : u"";
        FrDestroy(t);
        return shown;
    }
    static uint32_t Selected(HFrame page)
    {
        // Starts at 99, an id these tests give to no entry, so an unanswered message can't pass
        // for 0, the answer for no selection.
        uint32_t id = 99;
        FrSendMsg(page, PT_LIST_MSG_SELECTED, 0, &id);
        return id;
    }
    // The entry goes into the store first because the broadcast carries a pointer to the stored
    // copy; before that the lookup would give null.
    static void Add(const PyCliSearchEntry& e)
    {
        PtSearchKitPut(e);
        FrUiBroadcast<UI_MSG_SEARCH_ADDED>(PyCliUiSearch{PyCliFindSearchEntry(e.index), 0});
    }

    HFrame parent = 0;
};

// The expected order 1, 2, 0, 4, 3 is a fixed rank of the types, independent of the ids and of the
// order in which the entries were put. Type 1 has rows 13 and 15, hence the count of 2 in its
// header.
TEST_F(PtSearchListTest, CategoriesInRankOrderShownWithTheirRows)
{
    for (const auto& [id, type] : {std::pair{11u, 0u}, {12u, 3u}, {13u, 1u}, {14u, 4u}, {15u, 1u}})
        PtSearchKitPut(PtSearchKitEntry(id, type));
    const HFrame page = Page();
    EXPECT_EQ(Order(Categories(page), true), (Ids{1, 2, 0, 4, 3}));
    EXPECT_EQ(Order(Categories(page)), (Ids{1, 0, 4, 3})) << "type 2 has no row";
    EXPECT_EQ(Header(page, 1), Words(TextEncodeIdArgs(57884, 10, TextEncodeId(57784), 1, 2u, 0)));
    EXPECT_EQ(Header(page, 3), Words(TextEncodeIdArgs(57884, 10, TextEncodeId(57786), 1, 1u, 0)));

    Add(PtSearchKitEntry(16, 2));
    EXPECT_EQ(Order(Categories(page)), (Ids{1, 2, 0, 4, 3})) << "a new entry shows its category";
    // Entry 12 stays in the store here, so the row has to go on the strength of the message alone.
    FrUiBroadcast<UI_MSG_SEARCH_REMOVED>({12, 0, 0, 0});
    EXPECT_EQ(Order(Categories(page)), (Ids{1, 2, 0, 4})) << "the last row gone hides it";
    // The hidden category still keeps its caption current, now with a count of 0.
    EXPECT_EQ(Header(page, 3), Words(TextEncodeIdArgs(57884, 10, TextEncodeId(57786), 1, 0u, 0)));
}

// The district's language is 0, so entries 12 and 13 with language 3 are the ones to hide. Entry
// 13 is alone in its category, which makes the category's own visibility follow the filter too.
TEST_F(PtSearchListTest, OtherLanguagesHiddenInTheSecondTerritoryUntilARequest)
{
    UiKitSession().currentTerritory = 2;
    PtSearchKitPut(PtSearchKitEntry(11, 1, 0));
    PtSearchKitPut(PtSearchKitEntry(12, 1, 3));
    PtSearchKitPut(PtSearchKitEntry(13, 0, 3));
    const HFrame page = Page();
    EXPECT_EQ(Order(RowList(page, 1)), (Ids{11}));
    EXPECT_EQ(Order(Categories(page)), (Ids{1})) << "type 0 has no shown row";
    // With a row hidden the header uses text 57885 and two numbers: 1 row shown out of 2 listed.
    EXPECT_EQ(Header(page, 1), Words(TextEncodeIdArgs(57885, 10, TextEncodeId(57784), 1, 1u, 2, 2u, 0)));

    // The request set is filled before the broadcast, so the store and the message agree when the
    // page handles it.
    PtSearchKit().incoming.insert(13);
    FrUiBroadcast<UI_MSG_SEARCH_REQUEST_IN>({13, 0, 0, 0});
    EXPECT_EQ(Order(Categories(page)), (Ids{1, 0})) << "a request shows the row and its category";

    PrefSetFlag(PT_PREF_ALL_LANGUAGES, 1);
    // The refilter message follows the preference change to have the existing rows judged again.
    // With both rows shown, the header goes back to text 57884 and its single count.
    FrSendMsg(page, PT_LIST_MSG_REFILTER, 0, nullptr);
    EXPECT_EQ(Order(RowList(page, 1)), (Ids{11, 12}));
    EXPECT_EQ(Header(page, 1), Words(TextEncodeIdArgs(57884, 10, TextEncodeId(57784), 1, 2u, 0)));

    // Outside the second territory nothing is filtered.
    PrefSetFlag(PT_PREF_ALL_LANGUAGES, 0);
    UiKitSession().currentTerritory = 0;
    FrSendMsg(page, PT_LIST_MSG_REFILTER, 0, nullptr);
    EXPECT_EQ(Order(RowList(page, 1)), (Ids{11, 12}));
}

// The group outranks the key: 14 (both), 13 (outgoing) and 12 (incoming) come first although 12
// has the highest key, 9. Within the last group the lower key leads, so 15 with key 1 precedes 11
// with key 5.
TEST_F(PtSearchListTest, RowsSortByRequestGroupThenSortKey)
{
    // {id, sort key}: 11 neither, 12 incoming, 13 outgoing, 14 both, 15 neither with a lower key.
    for (const auto& [id, key] : {std::pair{11u, 5u}, {12u, 9u}, {13u, 7u}, {14u, 8u}, {15u, 1u}}) {
        PyCliSearchEntry e = PtSearchKitEntry(id, 2);
        e.f13 = key;
        PtSearchKitPut(e);
    }
    PtSearchKit().incoming = {12, 14};
    PtSearchKit().outgoing = {13, 14};
    const HFrame page = Page();
    EXPECT_EQ(Order(RowList(page, 2)), (Ids{14, 13, 12, 15, 11}));

    // A request ending moves the row into its new group.
    PtSearchKit().outgoing.erase(13);
    FrUiBroadcast<UI_MSG_SEARCH_REQUEST_ENDED>({13, 0, 0, 0});
    // Row 13 now has no request, and its key 7 puts it behind 15 (1) and 11 (5).
    EXPECT_EQ(Order(RowList(page, 2)), (Ids{14, 12, 15, 11, 13}));
    EXPECT_EQ(FrIsShown(FrGetChildById(Row(page, 2, 13), PT_PARTY_ICON)), 0u);
}

TEST_F(PtSearchListTest, TypeChangesMoveRowsAndANewOwnEntryClearsRequestMarks)
{
    PtSearchKitPut(PtSearchKitEntry(11, 1));
    PtSearchKitPut(PtSearchKitEntry(12, 1));
    PtSearchKit().incoming = {12};
    const HFrame page = Page();
    EXPECT_NE(FrIsShown(FrGetChildById(Row(page, 1, 12), PT_PARTY_ICON)), 0u);

    // The stored entry is altered in place, then announced with the flag that names what changed;
    // the row must leave list 1 and turn up in list 4.
    PtSearchKit().entries[11].f6 = 4;
    FrUiBroadcast<UI_MSG_SEARCH_CHANGED>(PyCliUiSearch{PyCliFindSearchEntry(11), PT_CHANGE_TYPE});
    EXPECT_EQ(Order(RowList(page, 1)), (Ids{12}));
    EXPECT_EQ(Order(RowList(page, 4)), (Ids{11}));
    EXPECT_EQ(Order(Categories(page)), (Ids{1, 4}));

    PtSearchKit().incoming.clear();
    PtSearchKit().own = 11;
    FrUiBroadcast<UI_MSG_SEARCH_OWN>({11, 0, 0, 0});
    EXPECT_EQ(FrIsShown(FrGetChildById(Row(page, 1, 12), PT_PARTY_ICON)), 0u) << "the marks go with the old own entry";
    uint32_t colour = 0;
    FrSendMsg(FrGetChildById(Row(page, 4, 11), PT_PARTY_NAME), CTL_TEXT_MSG_GET_COLOUR, 0, &colour);
    // The mask drops the top byte, so just the red, green and blue parts are compared.
    EXPECT_EQ(colour & 0x00FFFFFFu, 0xA0A0A0u) << "the own row is grey";
}

// The toggle is sent as the header's own notification to its category. The preference holds 1 for
// collapsed, and a second page created after the first is destroyed shows that the state comes
// from there.
TEST_F(PtSearchListTest, CollapsingACategoryWritesItsPreference)
{
    PtSearchKitPut(PtSearchKitEntry(11, 4));
    const HFrame page = Page();
    EXPECT_NE(FrIsShown(RowList(page, 4)), 0u);
    FrNotifyParent(FrGetChildById(Category(page, 4), PT_CATEGORY_HEADER), UI_CTL_GROUP_TOGGLED, 0, 0);
    EXPECT_EQ(PrefGetFlag(38), 1u) << "type 4's preference";
    EXPECT_EQ(FrIsShown(RowList(page, 4)), 0u);
    FrDestroy(page);
    const HFrame again = Page();
    EXPECT_EQ(FrIsShown(RowList(again, 4)), 0u) << "a new page reads the preference";
    // Starts at 1 so that the expected 0 has to be written by the header.
    uint32_t open = 1;
    FrSendMsg(FrGetChildById(Category(again, 4), PT_CATEGORY_HEADER), UI_CTL_GROUP_MSG_GET_OPEN, 0, &open);
    EXPECT_EQ(open, 0u);
    // Types 0 to 3 map to 39 to 42, while type 4 takes 38, so the preference is not simply 39 plus
    // the type.
    for (const auto& [type, pref] : {std::pair{0u, 39u}, {1u, 40u}, {2u, 41u}, {3u, 42u}, {4u, 38u}})
        EXPECT_EQ(PtCategoryPref(type), pref);
}

TEST_F(PtSearchListTest, OneSelectionAcrossCategoriesReported)
{
    PtSearchKitPut(PtSearchKitEntry(11, 1));
    PtSearchKitPut(PtSearchKitEntry(12, 0));
    PtSearchKitPut(PtSearchKitEntry(13, 0));
    const HFrame page = Page();
    // Category 1 is displayed above category 0, yet the initial selection is row 12 of type 0: the
    // type number decides here, not the place on the page.
    EXPECT_EQ(Selected(page), 12u) << "the first shown row of the lowest type";
    EXPECT_TRUE(Notes().empty()) << "without notification";

    // A click on a row of another category moves the one selection there.
    FrNotifyParent(Row(page, 1, 11), FR_NOTIFY_CONTROL + 1, 0, 0);
    EXPECT_EQ(Selected(page), 11u);
    // Code 7 is FR_NOTIFY_CONTROL + 1 and carries the selected entry's id.
    EXPECT_EQ(Notes(), (std::vector<std::pair<uint32_t, uintptr_t>>{{7, 11}}));
    CtlFrameListSelection sel = {};
    FrSendMsg(RowList(page, 0), CTL_FRAMELIST_MSG_SEL_GET, 0, &sel);
    EXPECT_EQ(sel.selected, 0u) << "the other category let go";
    EXPECT_EQ(PtKit().looks[FrGetChildById(Row(page, 1, 11), PT_PARTY_HIGHLIGHT)].selected, 1u);

    Notes().clear();
    FrNotifyParent(Row(page, 1, 11), FR_NOTIFY_CONTROL + 2, 0, 0);
    // Activation is code 6 without an id, so the parent has to ask the page for the selection.
    EXPECT_EQ(Notes(), (std::vector<std::pair<uint32_t, uintptr_t>>{{6, 0}})) << "a double click activates";

    Notes().clear();
    // Removing the selected row leaves nothing selected, although rows 12 and 13 remain, and the
    // parent is told with id 0.
    FrUiBroadcast<UI_MSG_SEARCH_REMOVED>({11, 0, 0, 0});
    EXPECT_EQ(Selected(page), 0u);
    EXPECT_EQ(Notes(), (std::vector<std::pair<uint32_t, uintptr_t>>{{7, 0}}));
}

// Id 77 is in neither the store nor the page. Entry 78 is in the store, but its type 9 has no
// category to go to, and entry 11 arrives a second time.
TEST_F(PtSearchListTest, BroadcastsThatDoNotFitTheStoreAreIgnored)
{
    PtSearchKitPut(PtSearchKitEntry(11, 1));
    const HFrame page = Page();
    FrUiBroadcast<UI_MSG_SEARCH_REQUEST_IN>({77, 0, 0, 0});
    FrUiBroadcast<UI_MSG_SEARCH_REQUEST_OUT>({77, 0, 0, 0});
    FrUiBroadcast<UI_MSG_SEARCH_REMOVED>({77, 0, 0, 0});
    Add(PtSearchKitEntry(78, 9));   // a type without a category
    Add(PtSearchKitEntry(11, 1));   // listed already
    // Hidden children are included, so a duplicate row can't escape the check by not being shown.
    EXPECT_EQ(Order(RowList(page, 1), true), (Ids{11}));
    EXPECT_EQ(Header(page, 1), Words(TextEncodeIdArgs(57884, 10, TextEncodeId(57784), 1, 1u, 0)));
    EXPECT_EQ(Order(Categories(page)), (Ids{1}));
}

} // namespace ptsearchlisttest
