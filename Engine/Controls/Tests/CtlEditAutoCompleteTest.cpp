// The auto-completing edit: inline completion while typing, case, candidate
// sets with generations, the arrow keys, choosing with the mouse and the
// list's placement.

#include <gtest/gtest.h>

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/CtlTestSupport.h"
#include "TestSupport/KvTest.h"

namespace {

// Types into an auto-completing edit and checks its text and the list it opens. The tests create
// the edit, hand it candidates, give it the focus and then send characters, keys or mouse
// messages; Read returns the edit's text including any completed tail, and Shown the rows that
// pass the filter. The list is the edit's child with id 0 and exists just while it is open.
// Candidates keep a row each inside it, hidden when they don't match, and a row's id follows the
// order of arrival and not the sorted order.
class CtlEditAutoComplete : public CtlTest {
protected:
    void SetUp() override
    {
        CtlTest::SetUp();
        TextFakeScript(0, 0x401, u"Alice");
        TextFakeScript(0, 0x402, u"Albert");
        TextFakeScript(0, 0x403, u"Bob");
        TextFakeScript(0, 0x404, u"Carol");
    }
    HFrame Edit(float y = 200, uint32_t style = 0)
    {
        const HFrame edit = FrCreate(parent, style, 7, CtlEditAutoCompleteProc, 0, nullptr);
        SetPos(edit, 10, y, 200, 20);
        Update();
        return edit;
    }
    // Builds one run in which each word is followed by a zero; two words and the closing zero make
    // a length of 5. The set points into run, which ends with this helper, so the pointer is good
    // just for the duration of the send.
    static void Candidates(HFrame edit, std::initializer_list<uint16_t> words)
    {
        std::vector<uint16_t> run;
        for (uint16_t w : words) {
            run.push_back(w);
            run.push_back(0);
        }
        run.push_back(0);   // an empty text, skipped
        const CtlEditAutoCompleteSet set = {run.data(), uint32_t(run.size())};
        FrSendMsg(edit, CTL_AUTOCOMPLETE_MSG_SET, reinterpret_cast<uintptr_t>(&set), nullptr);
    }
    static void Type(HFrame edit, const std::u16string& text) { TypeChars(edit, text); }
    static void Key(HFrame edit, uint32_t code, uint32_t modifiers = 0) { PressKey(edit, code, modifiers); }
    static std::u16string Read(HFrame edit)
    {
        char16_t buffer[64] = {};
        CtlEditGetText(edit, 64, buffer);
        return buffer;
    }
    // The shown rows' texts in list order.
    static std::vector<std::u16string> Shown(HFrame edit)
    {
        std::vector<std::u16string> texts;
        const HFrame list = FrGetChildById(edit, 0);
        if (list == 0) return texts;
        const HFrame content = CtlViewGetContent(list);
        for (HFrame f = FrGetRelated(content, FR_REL_FIRST_CREATED); f != 0;
             f = FrGetRelated(content, FR_REL_NEXT_CREATED, f)) {
            // Rows that don't match what was typed stay in the list as hidden frames.
            if (FrIsShown(f) == 0) continue;
            TArray<char16_t> text;
            CtlTextSelectableGetText(f, &text);
            texts.push_back(text.Data());
        }
        return texts;
    }
};

TEST_F(CtlEditAutoComplete, TypingCompletesInlineAndBackspaceDoesNot)
{
    const HFrame edit = Edit();
    Candidates(edit, {0x401, 0x402, 0x403});
    FrSetFocus(edit);
    // 'a' completes to "Albert" with "lbert" selected; 'l' replaces that tail, and "Al" completes
    // to "Albert" again.
    Type(edit, u"al");
    EXPECT_EQ(Read(edit), u"Albert") << "the first row of the sorted list, in the candidate's case";
    EXPECT_EQ(Shown(edit), (std::vector<std::u16string> {u"Albert", u"Alice"}));
    // The next character replaces the completed tail and completes again.
    Type(edit, u"i");
    EXPECT_EQ(Read(edit), u"Alice");
    EXPECT_EQ(Shown(edit), (std::vector<std::u16string> {u"Alice"}));
    // "Alic" is completed to "Alice" once more, leaving just the final "e" selected for the
    // Backspace below to remove.
    Type(edit, u"c");
    EXPECT_EQ(Read(edit), u"Alice");
    // Backspace deletes the completed tail and does not complete.
    Key(edit, 18);
    EXPECT_EQ(Read(edit), u"Alic");
    Key(edit, 18);
    EXPECT_EQ(Read(edit), u"Ali");
    // Emptying the edit closes the list; losing the focus too.
    Key(edit, 24);
    Key(edit, 23, 4);
    Key(edit, 19);
    EXPECT_EQ(FrGetChildById(edit, 0), 0u);
    // The list closed when the edit was emptied; typing a character that matches opens it again.
    Type(edit, u"b");
    EXPECT_EQ(Read(edit), u"Bob");
    EXPECT_NE(FrGetChildById(edit, 0), 0u);
    FrSetFocus(0);
    EXPECT_EQ(FrGetChildById(edit, 0), 0u);
}

TEST_F(CtlEditAutoComplete, ASecondSetKeepsTheRowsOfTheCandidatesThatStay)
{
    const HFrame edit = Edit();
    Candidates(edit, {0x401, 0x402, 0x403});
    FrSetFocus(edit);
    Type(edit, u"a");
    const HFrame content = CtlViewGetContent(FrGetChildById(edit, 0));
    // Alice was the first candidate and has id 0, although Albert is sorted before it.
    const HFrame alice = FrGetChildById(content, 0);
    ASSERT_NE(alice, 0u);
    // Alice is in both sets and keeps its row. Albert and Bob, ids 1 and 2, are gone, and their
    // ids are not given to Carol, who gets 3.
    Candidates(edit, {0x404, 0x401});
    EXPECT_EQ(FrGetChildById(content, 0), alice) << "same id, same row";
    EXPECT_EQ(FrGetChildById(content, 1), 0u);
    EXPECT_EQ(FrGetChildById(content, 2), 0u);
    const HFrame carol = FrGetChildById(content, 3);
    ASSERT_NE(carol, 0u) << "a new candidate takes the next id";
    TArray<char16_t> text;
    CtlTextSelectableGetText(carol, &text);
    EXPECT_EQ(std::u16string(text.Data()), u"Carol");
    // The typed "a" still filters the list after the new set, which hides Carol.
    EXPECT_EQ(Shown(edit), (std::vector<std::u16string> {u"Alice"})) << "the new row is shown only when it matches";
}

TEST_F(CtlEditAutoComplete, RowsWhoseTextsArriveLaterAreSortedAndFiltered)
{
    // The rows are created at once, but their texts wait for TextFakeFlush.
    TextFakeAnswerAtOnce(false);
    const HFrame edit = Edit();
    Candidates(edit, {0x403, 0x401, 0x404, 0x402});
    FrSetFocus(edit);
    Type(edit, u"a");
    EXPECT_EQ(Read(edit), u"a") << "nothing to complete with before the texts arrive";
    EXPECT_TRUE(Shown(edit).empty());
    TextFakeFlush();
    // The arrival alone has to sort and filter the rows, with no further typing; Carol and Bob
    // stay hidden.
    EXPECT_EQ(Shown(edit), (std::vector<std::u16string> {u"Albert", u"Alice"}));
    Type(edit, u"l");
    EXPECT_EQ(Read(edit), u"Albert");
}

TEST_F(CtlEditAutoComplete, ArrowsWalkTheListAndRestoreTheTypedText)
{
    const HFrame edit = Edit();
    Candidates(edit, {0x401, 0x402, 0x403});
    FrSetFocus(edit);
    // The typed text is what the last change left: "Al" ("l" replaced the completed tail of "Albert").
    Type(edit, u"al");
    std::vector<std::u16string> seen;
    // The typed text is one more stop after the last row: Down visits Albert and Alice and then
    // returns to "Al".
    for (int i = 0; i < 3; ++i) {
        Key(edit, 28);
        seen.push_back(Read(edit));
    }
    EXPECT_EQ(seen, (std::vector<std::u16string> {u"Albert", u"Alice", u"Al"}));
    int32_t id = 0;
    // Back at the typed text, no row may remain selected.
    EXPECT_EQ(CtlFrameListGetSelection(CtlViewGetContent(FrGetChildById(edit, 0)), &id), 0u);
    seen.clear();
    for (int i = 0; i < 3; ++i) {
        Key(edit, 31);
        seen.push_back(Read(edit));
    }
    // Up runs through the same ring the other way, starting from the last row.
    EXPECT_EQ(seen, (std::vector<std::u16string> {u"Alice", u"Albert", u"Al"}));

    // Choosing a row with the mouse takes its text, selects it all and closes the list.
    Update();
    // The row's position must be laid out before the click. Child 0 is Alice, the first candidate,
    // though it is shown second.
    const HFrame content = CtlViewGetContent(FrGetChildById(edit, 0));
    const FrMouseRecord press = {0, 0, 2, 2, 1, 1, 0};
    FrSendFrameMsg(FrResolve(FrGetChildById(content, 0)), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&press),
                   nullptr);
    FrSendFrameMsg(FrResolve(FrGetChildById(content, 0)), FR_MSG_MOUSE_UP, reinterpret_cast<uintptr_t>(&press),
                   nullptr);
    EXPECT_EQ(Read(edit), u"Alice");
    EXPECT_EQ(FrGetChildById(edit, 0), 0u);
    Type(edit, u"X");
    EXPECT_EQ(Read(edit), u"X") << "everything was selected";
}

TEST_F(CtlEditAutoComplete, TheListOpensBelowTheEditAndAboveItNearTheBottom)
{
    for (float y : {200.0f, 5.0f}) {
        // With this style the focus alone opens the list, so nothing is typed in this test.
        const HFrame edit = Edit(y, CTL_AUTOCOMPLETE_OPEN_ON_FOCUS);
        Candidates(edit, {0x401, 0x402, 0x403});
        FrSetFocus(edit);
        Update();
        Update();
        const HFrame list = FrGetChildById(edit, 0);
        ASSERT_NE(list, 0u) << "opened on focus";
        EXPECT_EQ(Shown(edit).size(), 3u) << "an empty edit shows every candidate";
        // The placement is x, y, width and height relative to the edit's client area, where y = 0
        // is the lower edge.
        const std::array<float, 4> at = PlacementOf(list);
        EXPECT_EQ(at[2], 192) << "as wide as the edit's client area";
        EXPECT_GT(at[3], 0);
        // The list's height stays within 100 units.
        EXPECT_LE(at[3], 100);
        if (y > 100)
            EXPECT_EQ(at[1] + at[3], 0) << "below: adjoining the edit's y = 0 edge";
        else
            EXPECT_EQ(at[1], 12) << "above: at the edit's client height";
        // Gives up the focus before the edit is destroyed, so that the next pass starts with none.
        FrSetFocus(0);
        FrDestroy(edit);
    }
}

} // namespace
