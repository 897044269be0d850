// The rename and delete prompts on the UI kit: which names enable the
// buttons, the request and its results as the session posts them, and the
// delete prompt's measure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Engine/Controls/CtlBtn.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Ui/Tests/Char/CharUiKit.h"
#include "Products/Kv/Ui/UiChPrompt.h"
#include "Products/Kv/Ui/UiNameCreator.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "TestSupport/KvTest.h"

namespace {

// Drives the rename and delete prompts as a player would, by retyping the name and sending click
// messages to the buttons. The fixture creates the parent frame, and each test opens a prompt
// under it, lays it out with Place and reads what the parent was told from CharNotes(). A rename
// finishes only when a session result arrives, so those tests post a record built by Result,
// deliver it and step the kit before checking. The delete prompt tells its parent on the click
// itself. The last test rebuilds the delete prompt's size from its children's own measures.
GcRenameRecord Result(uint32_t result, const char16_t* newName, const char16_t* oldName)
{
    // Value initialisation zeroes the record, so a name shorter than the 19-character limit ends
    // in 0 without an explicit terminator.
    GcRenameRecord r{};
    r.result = result;
    for (uint32_t i = 0; i < 19 && newName[i] != 0; ++i) r.newName[i] = newName[i];
    for (uint32_t i = 0; i < 19 && oldName[i] != 0; ++i) r.oldName[i] = oldName[i];
    return r;
}

class UiChPromptTest : public UiKitTest {
protected:
    // CharNotes() outlives a single test, so it is emptied here; the tests rely on that when they
    // expect exactly one note and read index 0. The 320 by 240 parent leaves room for the prompt
    // that Place puts at 10, 10 with size 300 by 220.
    void SetUp() override
    {
        UiKitTest::SetUp();
        EdSetCrashDialogHook(KvReportOnStderr);
        PrefInitialize();
        UiKitSessionReset();
        UiKitSetAccount(u"ann@example.org", 0, 1);
        CharNotes().clear();
        parent = FrCreate(root, 0, 30, CharParentProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {320, 240};
        FrSetPos(parent, pos, size);
    }
    void TearDown() override
    {
        UiKitSessionReset();
        UiKitTest::TearDown();
    }
    // The parameter hides the member of the same name, so this works on the frame passed in. The
    // Step lets the new size take effect before a test looks at the children.
    void Place(HFrame prompt)
    {
        const float pos[2] = {10, 10}, size[2] = {300, 220};
        FrSetPos(prompt, pos, size);
        Step();
    }
    // Sends the click message straight to the button, without a mouse position. Nothing here looks
    // at the enabled state, which is why the tests check it separately.
    static void Click(HFrame button) { FrSendMsg(button, CTL_BTN_MSG_CLICK, 0, nullptr); }
    // The rename prompt's edit box sits two levels down, inside the name entry. The delete prompt
    // holds its edit box directly, so this helper does not fit it.
    HFrame Edit() const { return FrGetChildById(FrGetChildById(prompt, UI_CHRENAME_ENTRY), UI_NAME_EDIT); }
    bool Enabled(int32_t child) const { return FrIsEnabled(FrGetChildById(prompt, child)) != 0; }
    HFrame parent = 0, prompt = 0;
};

TEST_F(UiChPromptTest, RenameWantsAValidNewNameAndSendsIt)
{
    prompt = UiChRenameOpen(parent, u"Old Name");
    ASSERT_NE(prompt, 0u);
    Place(prompt);
    EXPECT_EQ(FrGetChildId(prompt), 20);
    EXPECT_TRUE(Enabled(UI_CHRENAME_CANCEL));
    EXPECT_FALSE(Enabled(UI_CHRENAME_RENAME));
    // Focus may rest on the edit box or on the entry around it; the sum is non-zero if either has
    // it.
    EXPECT_NE(FrHasFocus(Edit()) + FrHasFocus(FrGetChildById(prompt, UI_CHRENAME_ENTRY)), 0u);
    struct Case {
        const char16_t* typed;
        bool enabled;
    };
    // The cases run in order on the same box, so they also test the changes between them: the last
    // three switch the button on, off and on again. The list has to end with a valid name because
    // the click below sends it.
    for (const Case c : {Case{u"old name", false},   // the old name again (the box capitalises)
                         Case{u"ab", false},         // too short
                         Case{u"new name", true}, Case{u"new", false}, Case{u"new name", true}}) {
        CharRetype(Edit(), c.typed);
        EXPECT_EQ(Enabled(UI_CHRENAME_RENAME), c.enabled) << std::string(c.typed, c.typed + 3);
    }
    Click(FrGetChildById(prompt, UI_CHRENAME_RENAME));
    // The request carries the old name first and the new one as the box capitalised it, not as
    // typed.
    EXPECT_EQ(UiKitSessionCalls().back(), (UiKitCall{"GcRenameCharacter", {"Old Name", "New Name"}}));
    EXPECT_FALSE(FrIsEnabled(prompt));
    EXPECT_NE(FrGetChildById(prompt, UI_CHRENAME_WAIT), 0u);

    // A result for other names is not this prompt's; result 1 re-enables silently.
    UiKitPost(GC_NOTIFY_RENAME_CHARACTER, Result(0, u"New Name", u"Someone Else"));
    // Result takes the new name first, the reverse of the request. Both records are delivered
    // together: had the first been accepted, its result 0 would have closed the prompt and sent a
    // note, so the checks below cover both records.
    UiKitPost(GC_NOTIFY_RENAME_CHARACTER, Result(1, u"New Name", u"Old Name"));
    UiKitDeliverSessionEvents();
    Step();
    EXPECT_TRUE(FrIsEnabled(prompt));
    EXPECT_EQ(FrGetChildById(prompt, UI_CHRENAME_WAIT), 0u);
    EXPECT_EQ(FrGetChildById(prompt, UI_CHRENAME_ERROR), 0u);
    EXPECT_TRUE(CharNotes().empty());
    EXPECT_TRUE(Enabled(UI_CHRENAME_RENAME));

    // Another result: the error dialog, the prompt stays.
    Click(FrGetChildById(prompt, UI_CHRENAME_RENAME));
    UiKitPost(GC_NOTIFY_RENAME_CHARACTER, Result(45, u"New Name", u"Old Name"));
    UiKitDeliverSessionEvents();
    Step();
    EXPECT_NE(FrGetChildById(prompt, UI_CHRENAME_ERROR), 0u);
    EXPECT_TRUE(FrIsValid(prompt));
    EXPECT_TRUE(CharNotes().empty());
    // The error dialog is a child of the prompt, which stays open. Removing it leaves the prompt
    // as it was before the next attempt.
    FrDestroy(FrGetChildById(prompt, UI_CHRENAME_ERROR));

    // Success: the parent hears both names and the prompt goes.
    Click(FrGetChildById(prompt, UI_CHRENAME_RENAME));
    UiKitPost(GC_NOTIFY_RENAME_CHARACTER, Result(0, u"New Name", u"Old Name"));
    UiKitDeliverSessionEvents();
    Step();
    // The refused attempts above left no notes, so the single entry here belongs to the success.
    ASSERT_EQ(CharNotes().size(), 1u);
    EXPECT_EQ(CharNotes()[0].code, 6u);
    EXPECT_EQ(CharNotes()[0].text, u"Old Name");
    EXPECT_EQ(CharNotes()[0].second, u"New Name");
    EXPECT_FALSE(FrIsValid(prompt));
}

TEST_F(UiChPromptTest, RenameCancelAndDisabling)
{
    prompt = UiChRenameOpen(parent, u"Old Name");
    Place(prompt);
    CharRetype(Edit(), u"new name");
    // Disabling the prompt must reach its children even though a valid name is typed. Enabling it
    // again must bring the Rename button back without another edit.
    FrEnable(prompt, 0);
    EXPECT_FALSE(Enabled(UI_CHRENAME_CANCEL));
    EXPECT_FALSE(Enabled(UI_CHRENAME_RENAME));
    EXPECT_FALSE(Enabled(UI_CHRENAME_ENTRY));
    FrEnable(prompt, 1);
    EXPECT_TRUE(Enabled(UI_CHRENAME_RENAME));
    Click(FrGetChildById(prompt, UI_CHRENAME_CANCEL));
    ASSERT_EQ(CharNotes().size(), 1u);
    EXPECT_EQ(CharNotes()[0].code, 7u);
    EXPECT_FALSE(FrIsValid(prompt));
}

TEST_F(UiChPromptTest, DeleteWantsTheNormalisedNameExactly)
{
    prompt = UiChDeleteOpen(parent, u"Ab Cd");
    Place(prompt);
    EXPECT_EQ(FrGetChildId(prompt), 15);
    EXPECT_FALSE(Enabled(UI_CHDELETE_DELETE));
    const HFrame edit = FrGetChildById(prompt, UI_CHDELETE_EDIT);
    EXPECT_TRUE(FrHasFocus(edit));
    struct Case {
        const char16_t* typed;
        bool enabled;
    };
    // The typed text is normalised before the comparison: outer spaces go, inner runs shrink to
    // one space and words are capitalised, so "  ab   cd " matches "Ab Cd". A missing space is not
    // made up for, so "AbCd" fails.
    for (const Case c : {Case{u"  ab   cd ", true}, Case{u"ab cdx", false}, Case{u"Ab Cd", true}, Case{u"AbCd", false},
                         Case{u"", false}}) {
        CharRetype(edit, c.typed);
        EXPECT_EQ(Enabled(UI_CHDELETE_DELETE), c.enabled) << std::string(c.typed, c.typed + 2);
    }
    CharRetype(edit, u"ab cd");
    Click(FrGetChildById(prompt, UI_CHDELETE_DELETE));
    // No session result is posted here: the note is there right after the click, and it carries
    // "Ab Cd" although "ab cd" was typed.
    ASSERT_EQ(CharNotes().size(), 1u);
    EXPECT_EQ(CharNotes()[0].code, 6u);
    EXPECT_EQ(CharNotes()[0].text, u"Ab Cd");
    EXPECT_FALSE(FrIsValid(prompt));

    // The first prompt is gone, so a second one tests Cancel. The notes are not cleared in
    // between, hence back() rather than index 0.
    prompt = UiChDeleteOpen(parent, u"Ab Cd");
    Place(prompt);
    Click(FrGetChildById(prompt, UI_CHDELETE_CANCEL));
    EXPECT_EQ(CharNotes().back().code, 7u);
    EXPECT_FALSE(FrIsValid(prompt));
}

TEST_F(UiChPromptTest, DeleteMeasureTakesTextsAt300AndButtonsAt120)
{
    prompt = UiChDeleteOpen(parent, u"Abcdefghi Jklmnopqrs");
    Place(prompt);
    float size[2] = {0, 0};
    UiChDeleteMeasure(prompt, size);
    // Independently: each child measured at its width.
    auto measure = [&](int32_t id, float width) {
        float s[2] = {0, 0};
        const float available[2] = {width, 100000};
        FrMeasure(FrGetChildById(prompt, id), available, s);
        return std::pair<float, float>(s[0], s[1]);
    };
    const auto text = measure(UI_CHDELETE_TEXT, 300), edit = measure(UI_CHDELETE_EDIT, 300);
    const auto del = measure(UI_CHDELETE_DELETE, 120), cancel = measure(UI_CHDELETE_CANCEL, 120);
    // A width of 100000 leaves the text unwrapped. It shows that the long name really needs more
    // than 300, since otherwise the wrap checks would prove nothing.
    const auto wide = measure(UI_CHDELETE_TEXT, 100000);
    EXPECT_GT(wide.first, 300.0f) << "the text must be wider than 300 to show the wrap";
    EXPECT_LE(text.first, 300.0f);
    EXPECT_GT(text.second, wide.second);
    // The width is that of the wider of text and edit box, but at least 240, which is twice the
    // 120 each button is measured at.
    EXPECT_FLOAT_EQ(size[0], std::max({text.first, edit.first, 240.0f}));
    const float font = FrGetFontHeight(prompt);
    // The height stacks the text, a gap of one font height, the edit box, another such gap and one
    // button row. The buttons share that row, so only the taller one counts.
    EXPECT_FLOAT_EQ(size[1], text.second + font + edit.second + font + std::max(del.second, cancel.second));
    EXPECT_GE(size[0], 240.0f);
}

} // namespace
