// The character selection screen on the UI kit with the session fakes: the
// road to creation for an account without characters, the buttons of an
// empty slot, double clicks, the play record and its status override, the
// forced rename and error statuses, the delete and play requests with their
// wait dialogs and results, the slot unlock, the grouped order and the
// custom order kept in text preference 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Base/rtl/Array.h"
#include "Products/Kv/Shell/PrData.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Ui/Tests/Select/SelectFakes.h"
#include "Products/Kv/Ui/Tests/Select/SelectKit.h"
#include "Products/Kv/Ui/UiCardSelect.h"
#include "Products/Kv/Ui/UiChSelect.h"
#include "Products/Kv/Ui/UiScreenNeighbours.h"
#include "Products/Kv/UiCtl/UiError.h"

namespace {

// A listed character: the short form, or the packed form with the
// campaign-free flag.
GcCharSummary Character(const std::u16string& name, uint32_t status = 0, int campaignFree = -1)
{
    // The zeroed struct ends the name: at most 19 units are copied, so a longer name is cut and
    // still followed by a zero. The first letter also goes into value[0], which the play record
    // test finds again as id[0].
    GcCharSummary s{};
    for (size_t i = 0; i < name.size() && i < 19; ++i) s.name[i] = name[i];
    s.value[0] = uint8_t(name[0]);
    s.serverStatus = status;
    if (campaignFree < 0) {
        s.size = 8;
        s.data[0] = 0x11;
    } else {
        // campaignFree picks the form: -1 gives the short one, 0 the packed one without the flag,
        // 1 the packed one with bit 0x02 of data[29] set. The grouped order test needs the packed
        // form, with data[0] at 6.
        s.size = 37;
        s.data[0] = 6;
        s.data[28] = 1;
        if (campaignFree != 0) s.data[29] = 0x02;
    }
    return s;
}

std::u16string Name(const char16_t* name, size_t capacity = 20)
{
    // The capacity bounds the scan, so a name that fills its array without a closing zero is not
    // read past its end.
    size_t n = 0;
    while (n < capacity && name[n] != 0) ++n;
    return {name, n};
}

// The fixture plays the user and the card control: it sends the screen notifications and clicks,
// then reads two logs, the notes the screen sends its parent and the session calls it makes. Both
// logs grow through a test, so counts include earlier steps unless the test clears them.
class UiChSelectTest : public SelectTest {
protected:
    void SetUp() override
    {
        SelectTest::SetUp();
        // Gives the fakes the size of the record behind a play note, which the tests read back
        // through SelectRecord.
        SelectSetRecordSize(1, UI_CHSEL_NOTE_PLAY, sizeof(UiChPlayRecord));
        // Option 0 selects the order: 0 is custom, 1 by name, 2 grouped. Tests that want another
        // order than by name set it before Make, so that the first build already uses it.
        PrefSetOption(0, 1);
        PrefSetString(1, u"");
    }
    void Make(const std::vector<GcCharSummary>& characters)
    {
        // The characters go in before the screen is created, because the first build lists them.
        // The screen gets child id 1, hence the 1 passed to Notes throughout. A failed assertion
        // here returns from Make alone; the calling test goes on.
        UiKitSetCharacters(characters);
        screen = FrCreate(parent, 128, 1, UiChSelectProc, 0, nullptr);
        ASSERT_NE(screen, 0u);
        Step();
    }
    HFrame Child(int32_t id) const { return FrGetChildById(screen, id); }
    HFrame Cards() const { return FrGetChildById(Child(UI_CHSEL_SELECTOR), 0); }
    // The card control reports a choice of slot (value 1: a double click).
    void Choose(int32_t slot, uint32_t activate)
    {
        // The note lives on the stack until Choose returns, so it must be handled inside the
        // notification. The tests rely on this too: they check the effects of a choice straight
        // away, without a step in between.
        UiCardNote note{activate, slot};
        FrNotifyParent(Cards(), UI_CARD_NOTE_CHOSEN, reinterpret_cast<uintptr_t>(&note), 0);
    }
    void Click(int32_t id) { FrSendMsg(Child(id), CTL_BTN_MSG_CLICK, 0, nullptr); }
    bool Shown(int32_t id) const { return FrIsShown(Child(id)) != 0; }
    bool Enabled(int32_t id) const { return FrIsEnabled(Child(id)) != 0; }
    // The names of the slots added since the last clear, in display order
    // (empty for an empty slot).
    static std::vector<std::u16string> Slots()
    {
        // A rebuild sends a clear and then its adds, so dropping the names at a clear leaves the
        // latest build. Adds that come without a clear, as after a slot unlock, extend the list
        // instead.
        std::vector<std::u16string> out;
        for (const SelectNote& n : SelectNotes()) {
            if (n.child != 1) continue;
            if (n.code == UI_CHSEL_NOTE_CLEAR) out.clear();
            if (n.code == UI_CHSEL_NOTE_ADD) out.push_back(n.name);
        }
        return out;
    }
    static std::vector<UiKitCall> Calls(const std::string& fn)
    {
        std::vector<UiKitCall> out;
        for (const UiKitCall& c : UiKitSessionCalls())
            if (c.fn == fn) out.push_back(c);
        return out;
    }
    HFrame screen = 0;
};

TEST_F(UiChSelectTest, AnAccountWithoutCharactersGoesStraightToCreation)
{
    // Two slots exist here without extra ones. In these tests the slot count is the larger of 2 +
    // extraSlots and the number of characters.
    Make({});
    const std::vector<SelectNote> create = Notes(1, UI_CHSEL_NOTE_CREATE);
    ASSERT_EQ(create.size(), 1u);
    EXPECT_EQ(create[0].arg, 0u);
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"", u""}));
}

TEST_F(UiChSelectTest, AnEmptySlotShowsTheNoCharacterButtonsAndCreatesInItsSlot)
{
    Make({Character(u"Ann")});
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"Ann", u""}));
    // Slot 1 is the empty one after Ann. Activate 0 is a single click, which switches the buttons
    // but starts nothing.
    Choose(1, 0);
    EXPECT_TRUE(Shown(UI_CHSEL_PLAY_NOCHAR));
    EXPECT_TRUE(Shown(UI_CHSEL_CREATE_NOCHAR));
    EXPECT_FALSE(Shown(UI_CHSEL_PLAY));
    EXPECT_FALSE(Shown(UI_CHSEL_CREATE));
    EXPECT_FALSE(Enabled(UI_CHSEL_PLAY_NOCHAR));
    EXPECT_FALSE(Enabled(UI_CHSEL_DELETE));
    EXPECT_TRUE(Enabled(UI_CHSEL_CREATE_NOCHAR));
    Click(UI_CHSEL_CREATE_NOCHAR);
    const std::vector<SelectNote> create = Notes(1, UI_CHSEL_NOTE_CREATE);
    ASSERT_EQ(create.size(), 1u);
    // The note's argument is the chosen slot, so creation is told to use slot 1 and not the first
    // one.
    EXPECT_EQ(create[0].arg, 1u);

    // A character's slot shows the other pair.
    Choose(0, 0);
    EXPECT_TRUE(Shown(UI_CHSEL_PLAY));
    EXPECT_TRUE(Enabled(UI_CHSEL_PLAY));
    EXPECT_TRUE(Enabled(UI_CHSEL_DELETE));
    EXPECT_FALSE(Shown(UI_CHSEL_PLAY_NOCHAR));
}

TEST_F(UiChSelectTest, ADoubleClickPlaysACharacterOrCreatesInAnEmptySlot)
{
    Make({Character(u"Ann")});
    // Ann is not the session's current character here, so entering needs a request, and the screen
    // stays disabled while it runs.
    Choose(0, 1);
    const std::vector<UiKitCall> plays = Calls("GcPlayCharacter");
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].args.at(0), "Ann");
    EXPECT_FALSE(FrIsEnabled(screen));
    EXPECT_NE(Child(UI_CHSEL_PLAY_WAIT), 0u);
    // The wait dialog's cancel cancels the play request.
    FrNotifyParent(Child(UI_CHSEL_PLAY_WAIT), 7, 0, 0);
    // 17 is the type under which the play request is cancelled; the delete test expects 12 for its
    // own request.
    const std::vector<UiKitCall> cancels = Calls("GcCancelRequestType");
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0].args.at(0), "17");
    // No answer arrives in this test, so it removes the dialog and enables the screen by hand
    // before the next choice.
    FrDestroy(Child(UI_CHSEL_PLAY_WAIT));
    FrEnable(screen, 1);

    Choose(1, 1);
    const std::vector<SelectNote> create = Notes(1, UI_CHSEL_NOTE_CREATE);
    ASSERT_EQ(create.size(), 1u);
    EXPECT_EQ(create[0].arg, 1u);
}

TEST_F(UiChSelectTest, ThePlayRecordCarriesTheStatusOverrideInListOrder)
{
    // This call is logged as well, which is why the count at the end is 1 and not 0.
    GcPlayCharacter(u"Ann");   // the session's current character
    Make({Character(u"Ann"), Character(u"Bo")});
    Choose(0, 0);
    // The override is not the item's index: items 0, 1, 2 and 3 stand for the values 1, 3, 2 and
    // 0.
    const uint32_t expected[4] = {1, 3, 2, 0};
    for (uint32_t item = 0; item < 4; ++item) {
        FrSendMsg(Child(UI_CHSEL_STATUS), CTL_DROP_LIST_MSG_CHOOSE, item, nullptr);
        Click(UI_CHSEL_PLAY);
        const std::vector<SelectNote> plays = Notes(1, UI_CHSEL_NOTE_PLAY);
        // The log is not cleared between items, so the third click, item 2, must leave three
        // notes, with the newest at the back.
        ASSERT_EQ(plays.size(), item + 1);
        const auto r = SelectRecord<UiChPlayRecord>(plays.back());
        EXPECT_EQ(r.statusOverride, expected[item]);
        EXPECT_EQ(Name(r.name), u"Ann");
        EXPECT_EQ(r.id[0], uint8_t('A'));
        // Size 8 and the byte 0x11 are what Character writes for the short form, so the
        // character's data must reach the record unchanged.
        EXPECT_EQ(r.size, 8u);
        EXPECT_EQ(r.data[0], 0x11);
    }
    EXPECT_EQ(Calls("GcPlayCharacter").size(), 1u) << "the current character is entered without a request";
}

TEST_F(UiChSelectTest, Status107OpensTheRenamePromptAndOthersTheErrorDialog)
{
    Make({Character(u"Ann", 107), Character(u"Bo", 5)});
    Choose(0, 1);
    EXPECT_NE(Child(UI_CHSEL_RENAME_PROMPT), 0u);
    EXPECT_EQ(Child(UI_CHSEL_ERROR), 0u);
    // The prompt is removed so that the second choice starts without a dialog from the first.
    FrDestroy(Child(UI_CHSEL_RENAME_PROMPT));
    Choose(1, 1);
    EXPECT_NE(Child(UI_CHSEL_ERROR), 0u);
    EXPECT_TRUE(Calls("GcPlayCharacter").empty());
}

TEST_F(UiChSelectTest, ThePlayAnswerEntersTheGameOrShowsItsError)
{
    Make({Character(u"Ann"), Character(u"Bo")});
    Choose(1, 1);
    ASSERT_NE(Child(UI_CHSEL_PLAY_WAIT), 0u);
    GcPlayRecord refused{};
    // A result other than 0, here 9, is a refusal: the wait dialog closes, the screen is enabled
    // again and the error appears, but no play note goes out.
    refused.result = 9;
    UiKitPost(GC_NOTIFY_PLAY_CHARACTER, refused);
    UiKitDeliverSessionEvents();
    EXPECT_EQ(Child(UI_CHSEL_PLAY_WAIT), 0u);
    EXPECT_TRUE(FrIsEnabled(screen));
    EXPECT_NE(Child(UI_CHSEL_ERROR), 0u);
    FrDestroy(Child(UI_CHSEL_ERROR));
    EXPECT_TRUE(Notes(1, UI_CHSEL_NOTE_PLAY).empty());

    Choose(1, 1);
    // The zeroed record means success and names nobody, so the Bo in the play note must come from
    // the choice the screen remembered.
    GcPlayRecord ok{};
    UiKitPost(GC_NOTIFY_PLAY_CHARACTER, ok);
    UiKitDeliverSessionEvents();
    const std::vector<SelectNote> plays = Notes(1, UI_CHSEL_NOTE_PLAY);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(Name(SelectRecord<UiChPlayRecord>(plays[0]).name), u"Bo");
}

TEST_F(UiChSelectTest, ACharacterGoneBeforeThePlayAnswerIsNotPlayed)
{
    Make({Character(u"Ann"), Character(u"Bo")});
    Choose(1, 1);
    // Bo leaves the session's list while the request is still open. The successful answer then
    // finds no character to enter, yet it must still give the screen back to the user.
    UiKitSetCharacters({Character(u"Ann")});
    GcPlayRecord ok{};
    UiKitPost(GC_NOTIFY_PLAY_CHARACTER, ok);
    UiKitDeliverSessionEvents();
    EXPECT_TRUE(Notes(1, UI_CHSEL_NOTE_PLAY).empty());
    EXPECT_TRUE(FrIsEnabled(screen));
}

TEST_F(UiChSelectTest, DeleteRunsUnderAWaitDialogAndItsResultsAct)
{
    Make({Character(u"Ann"), Character(u"Bo")});
    Choose(0, 0);
    Click(UI_CHSEL_DELETE);
    const HFrame prompt = Child(UI_CHSEL_DELETE_PROMPT);
    ASSERT_NE(prompt, 0u);
    EXPECT_FALSE(FrIsEnabled(screen)) << "the prompt disables the screen";
    // Code 6 is the prompt's confirmation, with the typed name as its argument. Destroying the
    // prompt afterwards shows that the screen is now held disabled by the request and no longer by
    // the prompt.
    FrNotifyParent(prompt, 6, reinterpret_cast<uintptr_t>(u"Ann"), 0);
    FrDestroy(prompt);
    EXPECT_FALSE(FrIsEnabled(screen)) << "the request disables it";
    ASSERT_NE(Child(UI_CHSEL_DELETE_WAIT), 0u);
    const std::vector<UiKitCall> deletes = Calls("GcDeleteCharacter");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].args.at(0), "Ann");
    FrNotifyParent(Child(UI_CHSEL_DELETE_WAIT), 7, 0, 0);
    ASSERT_EQ(Calls("GcCancelRequestType").size(), 1u);
    EXPECT_EQ(Calls("GcCancelRequestType")[0].args.at(0), "12");

    struct Case {
        uint32_t result;
        bool deleted, error;
    };
    // Result 1 ends quietly, 9 shows an error and 0 deletes. The deletion comes last because it
    // changes the character list, and the final Slots check reads the rebuild it causes.
    for (const Case c : {Case{1, false, false}, Case{9, false, true}, Case{0, true, false}}) {
        SCOPED_TRACE(c.result);
        // The first case uses the dialog the request opened. Every answer closes the dialog, so
        // the later cases put up a new one.
        if (Child(UI_CHSEL_DELETE_WAIT) == 0) FrCreate(screen, 0, UI_CHSEL_DELETE_WAIT, DlgNetCancel, 0, nullptr);
        // Clearing here makes the counts below belong to one case alone.
        SelectNotes().clear();
        if (c.deleted) {
            GcCharSummary gone = Character(u"Ann");
            // A status other than 0 marks the character as deleted: it remains in the session's
            // list, but the rebuild gives it no slot.
            gone.status = 3600;
            UiKitSetCharacters({gone, Character(u"Bo")});
        }
        GcName20Record r{};
        r.result = c.result;
        // Six bytes are the three UTF-16 units of the name; the zero after them comes from the
        // cleared record.
        std::memcpy(r.name, u"Ann", 6);
        UiKitPost(GC_NOTIFY_DELETE_CHARACTER, r);
        UiKitDeliverSessionEvents();
        EXPECT_EQ(Child(UI_CHSEL_DELETE_WAIT), 0u);
        EXPECT_TRUE(FrIsEnabled(screen));
        EXPECT_EQ(Notes(1, UI_CHSEL_NOTE_DELETED).size(), c.deleted ? 1u : 0u);
        EXPECT_EQ(Notes(1, UI_CHSEL_NOTE_CLEAR).size(), c.deleted ? 1u : 0u) << "a rebuild";
        EXPECT_EQ(Child(UI_CHSEL_ERROR) != 0, c.error);
        if (Child(UI_CHSEL_ERROR) != 0) FrDestroy(Child(UI_CHSEL_ERROR));
    }
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"Bo", u""}));
}

TEST_F(UiChSelectTest, DeletingTheLastCharacterGoesToCreationInSlotZero)
{
    Make({Character(u"Ann")});
    Choose(0, 0);
    // The wait dialog is created directly, which skips the prompt and the request; this test is
    // about the answer.
    FrCreate(screen, 0, UI_CHSEL_DELETE_WAIT, DlgNetCancel, 0, nullptr);
    GcCharSummary gone = Character(u"Ann");
    gone.status = 3600;
    UiKitSetCharacters({gone});
    // Cleared so that the creation note counted below can come from the answer alone.
    SelectNotes().clear();
    GcName20Record r{};
    std::memcpy(r.name, u"Ann", 6);
    UiKitPost(GC_NOTIFY_DELETE_CHARACTER, r);
    UiKitDeliverSessionEvents();
    const std::vector<SelectNote> create = Notes(1, UI_CHSEL_NOTE_CREATE);
    ASSERT_EQ(create.size(), 1u);
    EXPECT_EQ(create[0].arg, 0u);
}

TEST_F(UiChSelectTest, ALargerSlotUnlockAppendsEmptySlotsWithoutARebuild)
{
    Make({Character(u"Ann")});
    SelectNotes().clear();
    // Two extra slots raise the total from 2 to 4, so two adds are expected, and without a clear.
    SelectFakes().extraSlots = 2;
    UiKitPostSessionEvent(GC_NOTIFY_ACCOUNT_UPDATE, nullptr, 0);
    UiKitDeliverSessionEvents();
    EXPECT_TRUE(Notes(1, UI_CHSEL_NOTE_CLEAR).empty());
    const std::vector<SelectNote> added = Notes(1, UI_CHSEL_NOTE_ADD);
    ASSERT_EQ(added.size(), 2u);
    for (const SelectNote& n : added) EXPECT_TRUE(n.name.empty());
    // Once appended, the same amount appends nothing more.
    UiKitPostSessionEvent(GC_NOTIFY_ACCOUNT_UPDATE, nullptr, 0);
    UiKitDeliverSessionEvents();
    // The log was not cleared after the first update, so 2 means the second one added nothing.
    EXPECT_EQ(Notes(1, UI_CHSEL_NOTE_ADD).size(), 2u);
}

TEST_F(UiChSelectTest, TheGroupedOrderPutsCampaignFreeCharactersFirst)
{
    PrefSetOption(0, 2);
    GcCharSummary broken = Character(u"Al", 0, 0);
    // Al is in the packed size but with a first byte other than 6, so its flag does not count. It
    // lands behind both groups, although its name sorts first.
    broken.data[0] = 9;
    Make({Character(u"Cy", 0, 1), Character(u"Ann", 0, 0), Character(u"Bo", 0, 1), broken, Character(u"Dee", 0, 0)});
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"Bo", u"Cy", u"Ann", u"Dee", u"Al"}));
    // Choosing name order in the sort control stores it and rebuilds.
    FrNotifyParent(Child(UI_CHSEL_SORT), 6, 1, 0);
    EXPECT_EQ(PrefGetOption(0), 1);
    // The log now holds two builds; the clear that starts the second one leaves just the names in
    // their new order.
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"Al", u"Ann", u"Bo", u"Cy", u"Dee"}));
}

// The custom order ---------------------------------------------------------------------

TEST(UiChCustomOrder, StoredBytesGiveACompletePermutation)
{
    // Entry i of stored is the place of character i counted from 1, and slots[i] is the same place
    // counted from 0, with the empty slots after the characters. Valid places are given out first,
    // then entries without one take the lowest free place. {1, 1, 2} puts character 0 at 0 and
    // character 2 at 1, so character 1, whose place was taken, gets 2.
    struct Case {
        std::vector<uint8_t> stored;
        std::vector<int32_t> slots;
        bool rewrite;
    };
    // Three characters and two empty slots.
    const Case cases[] = {
        {{}, {0, 1, 2, 3, 4}, true},                 // empty
        {{3, 1, 2}, {2, 0, 1, 3, 4}, false},         // consistent
        {{3, 1, 2, 5, 4}, {2, 0, 1, 4, 3}, false},   // the empty slots' own places
        {{2}, {1, 0, 2, 3, 4}, true},                // short
        {{9, 1, 2}, {2, 0, 1, 3, 4}, true},          // out of range
        {{1, 1, 2}, {0, 2, 1, 3, 4}, true},          // duplicate
    };
    for (const Case& c : cases) {
        // Starting from the opposite value proves that the function sets the flag in both
        // directions.
        bool rewrite = !c.rewrite;
        const std::vector<int32_t> slots = UiChCustomSlots(c.stored, 3, 5, &rewrite);
        EXPECT_EQ(slots, c.slots);
        EXPECT_EQ(rewrite, c.rewrite);
        std::vector<int32_t> sorted = slots;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    }
}

TEST(UiChCustomOrder, TheWriterPadsToTheCountAndTwoOrThree)
{
    // The characters' places are stored plus one, so {2, 0, 1} becomes {3, 1, 2}; the empty slots,
    // in their natural order here, are written as 0. Three zeros follow an odd count and two an
    // even one (5 + 3 = 8, 4 + 2 = 6), so the bytes always fill whole 16-bit units and end in a
    // zero unit.
    EXPECT_EQ(UiChCustomBytes({2, 0, 1, 3, 4}, 3, 5), (std::vector<uint8_t>{3, 1, 2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(UiChCustomBytes({1, 0, 2, 3}, 2, 4), (std::vector<uint8_t>{2, 1, 0, 0, 0, 0}));
}

TEST_F(UiChSelectTest, TheOrderBytesArePackedLowByteFirstAndReadBack)
{
    UiChOrderWrite({200, 7, 1, 0, 0, 0});
    const char16_t* text = PrefGetString(1);
    ASSERT_NE(text, nullptr);
    // The shift binds tighter than the or: 7 * 256 + 200 = 1992. Reading back stops at the zeros,
    // so the padding does not return as places.
    EXPECT_EQ(uint16_t(text[0]), 200 | 7 << 8);
    EXPECT_EQ(uint16_t(text[1]), 1);
    EXPECT_EQ(text[2], 0);
    EXPECT_EQ(UiChOrderRead(), (std::vector<uint8_t>{200, 7, 1}));
}

TEST_F(UiChSelectTest, TheOrderBytesSurviveTheAccountRecordsSaveAndReload)
{
    const std::vector<uint8_t> order = {5, 3, 1, 4, 2};
    // The slots plus one are exactly the bytes in order; the three padding zeros are dropped on
    // reading.
    UiChOrderWrite(UiChCustomBytes({4, 2, 0, 3, 1}, 5, 5));
    Array record;
    PrefBuildRecord(0, &record);
    ASSERT_GT(record.count, 0u);
    // The bytes are copied out because ArrayFree releases the record before it is parsed.
    const std::vector<uint8_t> saved(static_cast<const uint8_t*>(record.data),
                                     static_cast<const uint8_t*>(record.data) + record.count);
    ArrayFree(&record);
    // Emptying the preference first makes sure that the order read at the end comes from the
    // parsed record.
    PrefSetString(1, u"");
    EXPECT_TRUE(UiChOrderRead().empty());
    PrefParseRecord(0, uint32_t(saved.size()), saved.data());
    EXPECT_EQ(UiChOrderRead(), order);
}

TEST_F(UiChSelectTest, TheCustomOrderPlacesTheSlotsAndMendsAnInconsistentString)
{
    PrefSetOption(0, 0);
    SelectFakes().extraSlots = 2;
    // Ann is third, Bo first and Cy second. The fourth byte makes the count even for packing.
    UiChOrderWrite({3, 1, 2, 0});
    Make({Character(u"Ann"), Character(u"Bo"), Character(u"Cy")});
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"Bo", u"Cy", u"Ann", u""}));
    EXPECT_EQ(UiChOrderRead(), (std::vector<uint8_t>{3, 1, 2}));
    // The next Make creates its screen under the same parent and id, so the first one has to go.
    FrDestroy(screen);

    // Ann keeps place 2. Bo repeats it and Cy has none, so they take the free places 1 and 3,
    // which gives {2, 1, 3}.
    UiChOrderWrite({2, 2, 0, 0});
    SelectNotes().clear();
    Make({Character(u"Ann"), Character(u"Bo"), Character(u"Cy")});
    EXPECT_EQ(UiChOrderRead(), (std::vector<uint8_t>{2, 1, 3})) << "written back whole";
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"Bo", u"Ann", u"Cy", u""}));
}

TEST_F(UiChSelectTest, DeletingACharacterKeepsTheOthersSlots)
{
    PrefSetOption(0, 0);
    SelectFakes().extraSlots = 2;
    // Bo holds the first place. After the deletion that place stays empty and the bytes shrink to
    // {3, 2} for Ann and Cy, who do not move up as they would in name order.
    UiChOrderWrite({3, 1, 2, 0});
    Make({Character(u"Ann"), Character(u"Bo"), Character(u"Cy")});
    FrCreate(screen, 0, UI_CHSEL_DELETE_WAIT, DlgNetCancel, 0, nullptr);
    GcCharSummary gone = Character(u"Bo");
    gone.status = 3600;
    UiKitSetCharacters({Character(u"Ann"), gone, Character(u"Cy")});
    GcName20Record r{};
    std::memcpy(r.name, u"Bo", 4);
    UiKitPost(GC_NOTIFY_DELETE_CHARACTER, r);
    UiKitDeliverSessionEvents();
    EXPECT_EQ(UiChOrderRead(), (std::vector<uint8_t>{3, 2}));
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"", u"Cy", u"Ann", u""}));
}

// A plain frame standing for a child the screen does not create itself.
uint32_t ExtraChildProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return FrCallBaseProc(record, arg, out); }

// Children 3 and 4, when another screen puts them there: child 3's code 6
// brings child 4 in and takes itself out; its code 7 sets the counter and
// shows child 3 while it is not 0; child 4's code 8 counts down and shows
// child 3 while the counter stays above 0, taking child 4 out. Each fade
// runs half a second from where the opacity stands.
TEST_F(UiChSelectTest, ChildrenThreeAndFourFadeEachOtherByTheCounter)
{
    Make({Character(u"Ann")});
    const HFrame a = FrCreate(screen, 0, UI_CHSEL_EXTRA_A, ExtraChildProc, 0, nullptr);
    const HFrame b = FrCreate(screen, 0, UI_CHSEL_EXTRA_B, ExtraChildProc, 0, nullptr);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    // The starting point is child 3 visible and child 4 hidden, so the first case has to move
    // both.
    FrSetAlpha(a, 1.0f);
    FrSetAlpha(b, 0.0f);
    struct Case {
        HFrame from;
        uint32_t code;
        uintptr_t arg;
        float a, b;    // the opacities half a second later
    };
    // The cases run in order and build on each other: the counter and both opacities carry over
    // from one to the next.
    const Case cases[] = {
        {a, 6, 0, 0.0f, 1.0f},   // child 4 in, child 3 out
        {a, 7, 0, 0.0f, 1.0f},   // a counter of 0 shows nothing
        {a, 7, 2, 1.0f, 1.0f},   // counter 2: child 3 in
        {b, 8, 1, 1.0f, 0.0f},   // counter 1: child 3 stays, child 4 out
        {b, 8, 0, 1.0f, 0.0f},   // no count: still 1
        {b, 8, 1, 0.0f, 0.0f},   // counter 0: child 3 out
        {b, 8, 1, 0.0f, 0.0f},   // the counter stays at 0
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        const Case& c = cases[k];
        // The halfway check follows the sender's own opacity. Where that does not change, as when
        // child 4 is already hidden, the other child's fade is checked at its end alone.
        const float before = FrGetAlpha(c.from == a ? a : b);
        FrNotifyParent(c.from, c.code, c.arg, 0);
        // 8 steps of 25 ms are 0.2 s, so a fade of half a second must be clearly under way but not
        // finished. An even fade from 1 to 0 would stand near 0.6.
        Steps(8, 25);
        const float mid = FrGetAlpha(c.from == a ? a : b);
        const float end = c.from == a ? c.a : c.b;
        if (before != end) {
            EXPECT_GT(std::fabs(mid - before), 0.1f) << "moving after 0.2 s";
            EXPECT_GT(std::fabs(mid - end), 0.1f) << "not there after 0.2 s";
        }
        // Another 0.4 s brings the total to 0.6 s, past the end of the fade, so the opacities can
        // be compared with their exact final values.
        Steps(16, 25);
        EXPECT_FLOAT_EQ(FrGetAlpha(a), c.a);
        EXPECT_FLOAT_EQ(FrGetAlpha(b), c.b);
    }
}

} // namespace
