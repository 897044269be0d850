// The account screens on the front end's kit: the address and e-mail forms
// (completeness, the country list's order and lookup, the four e-mail
// rules and their icons, focus on a clicked rule row), the creation wizard
// (steps, the creation request and its results), the account editor (start
// steps, step moves, the stored address, results and wait dialogs), the
// change-of-e-mail and validation-error dialogs and the concise skill text
// offer. The session, the account flags and the skill descriptions are
// recording fakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/GameView/GmSkHelpers.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/ConstChapter.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/ActAccount.h"
#include "Products/Kv/Ui/ActLogin.h"
#include "Products/Kv/Ui/Tests/Login/ActLoginKit.h"
#include "Products/Kv/Ui/UiNeighbours.h"
#include "Products/Kv/Ui/UiScreenNeighbours.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"

// The fakes: the account flags word, the creation request (the session's is
// a placeholder) and the skill descriptions (texts 77000 full, 77001 concise).
namespace {
// Read through the GcGetAccountFlags fake below. SetUp clears it for each test, and OpenEditor
// sets it before the editor is made, because the editor's start step depends on it.
uint32_t g_accountFlags = 0;
}
// Defined between the two unnamed namespaces so that it has external linkage: the screens under
// test call this definition.
uint32_t GcGetAccountFlags() { return g_accountFlags; }
// Only records the call and produces no answer. A test that wants a result posts one itself, as
// ActCreateTest::Result does, which leaves it in control of when the wait dialog ends.
void GcCreateAccount(const char16_t* email, const char16_t* password)
{
    UiKitSessionCalls().push_back({"GcCreateAccount", {UiKitArgText(email), UiKitArgText(password)}});
}
// The two ids differ so that a test can tell from the shown text which variant was asked for: any
// nonzero concise gives 77001, zero gives 77000.
EncodedText GmSkDescribeRange(uint32_t skill, uint32_t concise)
{
    UiKitSessionCalls().push_back({"GmSkDescribeRange", {std::to_string(skill), std::to_string(concise)}});
    return TextEncodeId(concise != 0 ? 77001 : 77000);
}

namespace {

using Calls = std::vector<std::vector<std::string>>;

// Copies the words before the terminating zero, so an expected encoding can be compared with what
// a control holds. A null pointer gives an empty string.
std::u16string Words(const uint16_t* text)
{
    std::u16string out;
    for (; text != nullptr && *text != 0; ++text) out.push_back(char16_t(*text));
    return out;
}

// The encoded text a text control holds.
std::u16string HeldText(HFrame text)
{
    // The control fills the array. The copy below stops at the first zero or at Count, whichever
    // comes first, so it works with or without a terminator in the array.
    TArray<char16_t> chars;
    CtlTextGetText(text, &chars);
    std::u16string out;
    for (uint32_t i = 0; i < chars.Count() && chars[i] != 0; ++i) out.push_back(chars[i]);
    return out;
}
// The encoded text a marked-up text holds.
std::u16string MarkupText(HFrame text)
{
    // Unlike the plain text control above, a marked-up text hands out its encoding through a
    // message, with the array passed as the output argument.
    TArray<char16_t> chars;
    FrSendMsg(text, CTL_TEXTML_MSG_GET_TEXT, 0, &chars);
    std::u16string out;
    for (uint32_t i = 0; i < chars.Count() && chars[i] != 0; ++i) out.push_back(chars[i]);
    return out;
}

// The text of a message dialog child.
std::u16string MessageText(HFrame msg)
{
    // The text sits four levels down, at ids 0, 1, 0, 0 below the dialog. A change in the dialog's
    // child layout breaks this path and the one in Confirm, which also starts at child 0.
    const HFrame text = FrGetChildById(FrGetChildById(FrGetChildById(FrGetChildById(msg, 0), 1), 0), 0);
    if (text == 0) return u"";
    TArray<char16_t> words;
    FrSendMsg(text, CTL_TEXTML_MSG_GET_TEXT, 0, &words);
    std::u16string shown;
    for (uint32_t i = 0; i < words.Count() && words[i] != 0; ++i) shown.push_back(words[i]);
    return shown;
}

// The order of the tests matters: the snapshot is taken only of a handle that is nonzero and still
// valid. A missing child counts as not shown.
bool Shown(HFrame f) { return f != 0 && FrIsValid(f) != 0 && UiKitSnapshot(f).shown; }
// A missing child counts as not enabled, so EXPECT_FALSE(Enabled(...)) also holds when the control
// does not exist.
bool Enabled(HFrame f) { return f != 0 && FrIsEnabled(f) != 0; }

// Common base of the account fixtures. Open makes a screen under parent with a chosen id, the
// helpers act on its children by message or notification, and HeardFrom reads what the screen
// reported back under that id.
class ActAccountTest : public ActLoginTest {
protected:
    HFrame parent = 0;

    // The base fixture is set up before Parent() is asked for the frame that the screens are
    // opened under. The flags are a process-wide variable, so they are cleared here to keep one
    // test's account type out of the next.
    void SetUp() override
    {
        ActLoginTest::SetUp();
        g_accountFlags = 0;
        parent = Parent();
    }
    // Makes the screen, gives it a fixed 320 by 240 area and runs one step before returning. The
    // id is the one HeardFrom filters on later. What param points to belongs to the caller and is
    // kept in fixture members by the tests that pass one.
    HFrame Open(FrProc proc, int32_t id, uintptr_t param = 0, uint32_t style = 0)
    {
        const HFrame f = FrCreate(parent, style, id, proc, param, nullptr);
        const float pos[2] = {0, 0}, size[2] = {320, 240};
        // A screen may end itself while it is being made, so it is placed only if it is still
        // valid.
        if (FrIsValid(f) != 0) FrSetPos(f, pos, size);
        Step();
        return f;
    }
    // Brings the inherited function into this class with the Calls type, so that results compare
    // directly with braced lists of argument texts.
    static Calls CallsOf(const std::string& fn) { return UiFrontTest::CallsOf(fn); }
    // Sends the click straight to the button, with no pointer position involved. A failed
    // ASSERT_NE returns from this helper only; the calling test goes on.
    static void Click(HFrame button)
    {
        ASSERT_NE(button, 0u);
        FrSendMsg(button, CTL_BTN_MSG_CLICK, 0, nullptr);
    }
    // Each call notifies the form once, so a form filled edit by edit also reports its unfinished
    // states. That is why tests look at the last report and not the first.
    void SetEdit(HFrame form, int32_t id, const char16_t* text)
    {
        const HFrame edit = FrGetChildById(form, id);
        ASSERT_NE(edit, 0u) << id;
        // Set as typed: the edit reports the change itself only for keys.
        CtlEditSetText(edit, text);
        FrNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    }
    // Delivers the notification to the row itself, so no cursor position or hit test takes part.
    static void MouseDown(HFrame row) { FrNotify(FrLookup(row), FR_NOTIFY_MOUSE_DOWN, 0, 0); }
    // Returns -1 for an icon that is missing or hidden, which keeps "no icon" apart from the cell
    // numbers the tests expect.
    static int32_t IconCell(HFrame form, int32_t id)
    {
        const HFrame icon = FrGetChildById(form, id);
        return icon != 0 && UiKitSnapshot(icon).shown ? CtlImageListGetCell(icon) : -1;
    }
    // Presses button 5 below the dialog's child 0. The dialog's owner reacts to the press, so
    // callers run a step before checking that the dialog is gone.
    static void Confirm(HFrame msg)
    {
        ASSERT_NE(msg, 0u);
        FrSendMsg(FrGetChildById(FrGetChildById(msg, 0), DLG_MSG_BUTTON_5), CTL_BTN_MSG_CLICK, 0, nullptr);
    }
    // A posted result waits in the kit's queue until it is delivered here. The step afterwards
    // lets the screen finish what the result started, such as closing a wait dialog.
    void Deliver()
    {
        UiKitDeliverSessionEvents();
        Step();
    }
    // Fills the address form: first, last, line 1, line 2, postal, city; country code.
    void FillAddress(HFrame form, const std::vector<std::u16string>& texts, const char16_t* country)
    {
        // The order must match that of the texts argument and of the fields array in Address, so
        // the same braced list serves both.
        const int32_t ids[6] = {ACT_CR_ADDRESS_FIRST_NAME, ACT_CR_ADDRESS_LAST_NAME, ACT_CR_ADDRESS_LINE1,
                                ACT_CR_ADDRESS_LINE2, ACT_CR_ADDRESS_POSTAL, ACT_CR_ADDRESS_CITY};
        // Reads six entries without checking the size, so texts must hold at least six; an unused
        // line is passed as an empty string.
        for (uint32_t k = 0; k < 6; ++k) SetEdit(form, ids[k], texts[k].c_str());
        // The country comes last: on a fresh form it is the change that makes the form complete,
        // so the last report heard is the complete one.
        ChooseCountry(form, country);
    }
    // Chooses the country as the player does (the list's own notification).
    void ChooseCountry(HFrame form, const char16_t* code)
    {
        const HFrame list = FrGetChildById(form, ACT_CR_ADDRESS_COUNTRY);
        ASSERT_NE(list, 0u);
        uint32_t count = 0;
        // The address of count travels as the message's first argument and the list writes through
        // it before the call returns.
        FrSendMsg(list, CTL_DROP_LIST_MSG_COUNT, reinterpret_cast<uintptr_t>(&count), nullptr);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t value = CtlDropListGetItemValue(list, int32_t(i));
            // Item values are shifted by one: 0 is the "no country" item, written as "__", and
            // value n stands for country index n - 1, so value 1 is index 0.
            const std::u16string itemCode = value == 0 ? u"__" : ConstGetCountryCode(value - 1);
            if (itemCode == code) {
                FrSendMsg(list, CTL_DROP_LIST_MSG_CHOOSE, i, nullptr);
                // Choosing by message is followed by the notification, so that the form learns of
                // the change. The choice is made first, so a form that reads the list while
                // handling the notification finds the new item.
                FrNotifyParent(list, CTL_DROP_LIST_CHANGED, i, 0);
                return;
            }
        }
        // Reached only when no item has the code. Without it a mistyped code would leave the old
        // country selected and show up later as a puzzling form state.
        FAIL() << "no country item";
    }
    // Returns a copy of the reports from one child id, in the order they were heard. Call it again
    // after a further action, since an earlier result does not grow.
    std::vector<ActHeard> HeardFrom(int32_t id) const
    {
        std::vector<ActHeard> out;
        for (const ActHeard& h : Heard())
            if (h.childId == id) out.push_back(h);
        return out;
    }
};

// The address form ----------------------------------------------------------------------------

ActCrAddressRecord Address(const std::vector<std::u16string>& texts, const char16_t* country)
{
    // The record starts zeroed because the copies below write no terminators. Each text must
    // therefore be shorter than its field.
    ActCrAddressRecord r{};
    char16_t* fields[6] = {r.firstName, r.lastName, r.line1, r.line2, r.postalCode, r.city};
    for (uint32_t k = 0; k < 6; ++k) std::copy(texts[k].begin(), texts[k].end(), fields[k]);
    std::copy(country, country + std::char_traits<char16_t>::length(country), r.country);
    return r;
}

// The first two cases are complete, with either address line enough by itself. Each of the others
// takes away one requirement, so a failure points to the rule that broke.
TEST(ActCrAddressRules, CompleteNeedsNamesCityPostalOneLineAndACountry)
{
    const struct {
        std::vector<std::u16string> texts;
        const char16_t* country;
        bool complete;
    } cases[] = {
        {{u"Ann", u"Lee", u"1 Road", u"", u"12345", u"Town"}, u"GB", true},
        {{u"Ann", u"Lee", u"", u"Flat 2", u"12345", u"Town"}, u"GB", true},   // only line 2
        {{u"Ann", u"Lee", u"", u"", u"12345", u"Town"}, u"GB", false},
        {{u"Ann", u"Lee", u"1 Road", u"", u"12345", u"Town"}, u"__", false},  // no country chosen
        {{u"", u"Lee", u"1 Road", u"", u"12345", u"Town"}, u"GB", false},
        {{u"Ann", u"", u"1 Road", u"", u"12345", u"Town"}, u"GB", false},
        {{u"Ann", u"Lee", u"1 Road", u"", u"", u"Town"}, u"GB", false},
        {{u"Ann", u"Lee", u"1 Road", u"", u"12345", u""}, u"GB", false},
    };
    // The failure output does not name the row, since no trace is set here.
    for (const auto& c : cases) EXPECT_EQ(ActCrAddressComplete(Address(c.texts, c.country)), c.complete);
}

// Of the 197 items, the first eight are a fixed group with "no country" on top; the other 189 must
// be in order of their display names.
TEST_F(ActAccountTest, CountryListStartsWithTheChosenCodesThenSortsByNameWithoutCase)
{
    const HFrame form = Open(ActCrAddressProc, 0);
    Steps(2);
    const HFrame list = FrGetChildById(form, ACT_CR_ADDRESS_COUNTRY);
    ASSERT_NE(list, 0u);
    uint32_t count = 0;
    FrSendMsg(list, CTL_DROP_LIST_MSG_COUNT, reinterpret_cast<uintptr_t>(&count), nullptr);
    // An assertion that stops the test, because the ranges below start eight items in and need a
    // list at least that long.
    ASSERT_EQ(count, 197u);
    // Starts at -1 so that a list which writes nothing back is not mistaken for one with item 0
    // chosen.
    int32_t chosen = -1;
    FrSendMsg(list, CTL_DROP_LIST_MSG_CHOSEN, reinterpret_cast<uintptr_t>(&chosen), nullptr);
    EXPECT_EQ(chosen, 0);
    std::vector<std::u16string> codes, names;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t value = CtlDropListGetItemValue(list, int32_t(i));
        codes.push_back(value == 0 ? u"__" : ConstGetCountryCode(value - 1));
        char16_t text[64] = {};
        CtlDropListGetItemText(list, int32_t(i), text, 64);
        names.push_back(text);
    }
    const std::vector<std::u16string> first = {u"__", u"CA", u"FR", u"DE", u"IT", u"ES", u"GB", u"US"};
    EXPECT_EQ(std::vector<std::u16string>(codes.begin(), codes.begin() + 8), first);
    // The rest: the display names in order without case.
    auto upper = [](std::u16string s) {
        // Folds only a to z, for example 0x61 to 0x41. Other characters are compared by their code
        // unit as they stand.
        for (char16_t& c : s) c = c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
        return s;
    };
    std::vector<std::u16string> rest(names.begin() + 8, names.end());
    // Checked before the order, because a run of empty names would count as sorted and hide names
    // that were not decoded.
    for (const std::u16string& n : rest) ASSERT_FALSE(n.empty()) << "every name decoded";
    std::vector<std::u16string> sorted = rest;
    // A stable sort keeps names that are equal without case in the order the list had them, so
    // such ties cannot fail the comparison.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) { return upper(a) < upper(b); });
    EXPECT_EQ(rest, sorted);
    // The rule itself, with names that differ only in case and a first code.
    EXPECT_EQ(ActCrCountryAfter(u"AT", u"austria", u"BE", u"Belgium"), 0u);
    // The pair above the other way round: 1 means the first country belongs after the second.
    // Compared with case, "austria" (0x61) would come after "Belgium" (0x42), so this pair shows
    // that case is ignored.
    EXPECT_EQ(ActCrCountryAfter(u"BE", u"Belgium", u"AT", u"austria"), 1u);
    // US belongs to the fixed group, so Austria comes after it although its name sorts before
    // "Zed".
    EXPECT_EQ(ActCrCountryAfter(u"AT", u"Austria", u"US", u"Zed"), 1u);
    // Within the fixed group GB stands before US, and the codes are recognised in lower case too.
    EXPECT_EQ(ActCrCountryAfter(u"us", u"Zed", u"gb", u"Aaa"), 1u);
}

// The form tells its parent 6 when it is complete and 7 when it is not, and the icon follows the
// same state.
TEST_F(ActAccountTest, AddressFormReportsCompleteAndChangedWithItsIcon)
{
    const HFrame form = Open(ActCrAddressProc, 3);
    // Drops anything reported while the form was being made, so only the effects of the filling
    // are judged.
    Heard().clear();
    FillAddress(form, {u"Ann", u"Lee", u"", u"Flat 2", u"12345", u"Town"}, u"GB");
    Step();
    ASSERT_FALSE(HeardFrom(3).empty());
    EXPECT_EQ(HeardFrom(3).back().code, 6u);
    EXPECT_EQ(IconCell(form, ACT_CR_ADDRESS_ICON), ACT_CR_ICON_PASSED);
    // Going back to "no country" takes completeness away again, although the texts have not
    // changed.
    ChooseCountry(form, u"__");
    EXPECT_EQ(HeardFrom(3).back().code, 7u);
    EXPECT_EQ(IconCell(form, ACT_CR_ADDRESS_ICON), ACT_CR_ICON_FAILED);
    ActCrAddressRecord read{};
    FrSendMsg(form, ACT_CR_MSG_READ, 0, &read);
    // With no country chosen the record holds the two characters "__", not an empty text;
    // ActCrAddressComplete relies on that to reject it.
    EXPECT_EQ(std::u16string(read.country), u"__");
    EXPECT_EQ(std::u16string(read.line2), u"Flat 2");
    // A click on the error row puts the focus on the first name.
    SetEdit(form, ACT_CR_ADDRESS_CITY, u"Town");
    // The focus is first put on another edit, so the check below proves that the click moved it.
    FrSetFocus(FrGetChildById(form, ACT_CR_ADDRESS_CITY));
    MouseDown(FrGetChildById(form, ACT_CR_ADDRESS_ERROR));
    EXPECT_EQ(FrGetFocus(), FrGetChildById(form, ACT_CR_ADDRESS_FIRST_NAME));
}

// Filling a form from a record is kept apart from typing: it raises no report, even when the
// record is complete. The account editor's change button depends on this, as it stays disabled
// until the player edits something.
TEST_F(ActAccountTest, FillSelectsTheCountryByCodeWithoutCaseAndIsNoChange)
{
    const HFrame form = Open(ActCrAddressProc, 3);
    Heard().clear();
    ActCrAddressRecord r = Address({u"Ann", u"Lee", u"1 Road", u"", u"12345", u"Town"}, u"fr");
    // Texts that fill their fields (no terminator) stay within them.
    std::fill(std::begin(r.city), std::end(r.city), u'x');
    FrSendMsg(form, ACT_CR_MSG_FILL, reinterpret_cast<uintptr_t>(&r), nullptr);
    Step();
    EXPECT_TRUE(HeardFrom(3).empty()) << "the stored address is not a change";
    ActCrAddressRecord read{};
    FrSendMsg(form, ACT_CR_MSG_READ, 0, &read);
    EXPECT_EQ(std::u16string(read.country), u"FR");
    EXPECT_EQ(std::u16string(read.firstName), u"Ann");
    // The city was filled to its last unit with no terminator. It comes back as 27 characters and
    // a terminator, which building a string from read.city needs.
    EXPECT_EQ(std::u16string(read.city), std::u16string(27, u'x'));
    // The player's first change reports the now complete form.
    SetEdit(form, ACT_CR_ADDRESS_LAST_NAME, u"Lea");
    // One edit is enough to make the form report itself complete, because the other fields already
    // hold the stored address.
    ASSERT_FALSE(HeardFrom(3).empty());
    EXPECT_EQ(HeardFrom(3).back().code, 6u);
}

// The e-mail form -----------------------------------------------------------------------------

TEST(ActCrEmailRules, FourRulesInOrder)
{
    // Bit 0 is the form of the address, bit 1 the matching repeat, bit 2 the password and bit 3
    // its repeat. A repeat passes only if its first entry does: "a@b" typed twice clears bits 0
    // and 1 and leaves 0xC. A six-character password fails, a seven-character one passes.
    const struct {
        const char16_t *email, *verify, *password, *again;
        uint32_t rules;
    } cases[] = {
        {u"ann@example.org", u"ann@example.org", u"seven77", u"seven77", 0xF},
        {u"a@b", u"a@b", u"seven77", u"seven77", 0xC},                          // no dot: 16 and so 17
        {u"ann@example.org", u"ann@example.orh", u"seven77", u"seven77", 0xD},  // 17 only
        {u"ann@example.org", u"ann@example.org", u"six666", u"six666", 0x3},    // 18 and so 19
        {u"ann@example.org", u"ann@example.org", u"seven77", u"seven78", 0x7},  // 19 only
        {u"", u"", u"", u"", 0x0},
    };
    for (const auto& c : cases) EXPECT_EQ(ActCrEmailRules(c.email, c.verify, c.password, c.again), c.rules);
}

// The icons show each rule by itself, while the report to the parent is 6 only when the four rules
// hold together.
TEST_F(ActAccountTest, EmailFormIconsFollowTheRulesAndSixOnlyWhenAllHold)
{
    const HFrame form = Open(ActCrEmailProc, 5);
    Heard().clear();
    SetEdit(form, ACT_CR_EMAIL_EDIT, u"a@b");
    SetEdit(form, ACT_CR_EMAIL_VERIFY, u"a@b");
    SetEdit(form, ACT_CR_EMAIL_PASSWORD, u"six666");
    SetEdit(form, ACT_CR_EMAIL_PASSWORD_VERIFY, u"six666");
    std::vector<int32_t> cells;
    // The four icons have consecutive ids in rule order, so k is both the rule's bit and the
    // offset of its icon.
    for (int32_t k = 0; k < 4; ++k) cells.push_back(IconCell(form, ACT_CR_EMAIL_FIRST_ICON + k));
    // Both addresses match and so do both passwords, yet the repeats fail as well, because a
    // repeat depends on its first entry being valid.
    EXPECT_EQ(cells, (std::vector<int32_t>{3, 3, 3, 3}));
    EXPECT_EQ(HeardFrom(5).back().code, 7u);
    SetEdit(form, ACT_CR_EMAIL_EDIT, u"ann@example.org");
    SetEdit(form, ACT_CR_EMAIL_VERIFY, u"ann@example.org");
    SetEdit(form, ACT_CR_EMAIL_PASSWORD, u"seven77");
    // The new password is valid, but the repeat still holds "six666", so one rule is open and the
    // form stays incomplete.
    EXPECT_EQ(HeardFrom(5).back().code, 7u);
    SetEdit(form, ACT_CR_EMAIL_PASSWORD_VERIFY, u"seven77");
    EXPECT_EQ(HeardFrom(5).back().code, 6u);
    cells.clear();
    for (int32_t k = 0; k < 4; ++k) cells.push_back(IconCell(form, ACT_CR_EMAIL_FIRST_ICON + k));
    EXPECT_EQ(cells, (std::vector<int32_t>{1, 1, 1, 1}));
    ActCrEmailRecord read{};
    FrSendMsg(form, ACT_CR_MSG_READ, 0, &read);
    EXPECT_EQ(std::u16string(read.email), u"ann@example.org");
    EXPECT_EQ(std::u16string(read.password), u"seven77");
    // A click on a rule row focuses its edit.
    const int32_t edits[4] = {3, 5, 7, 9};
    for (int32_t k = 0; k < 4; ++k) {
        // Rule row k belongs to the edit with id 3 + 2k, so the third row (k = 2) focuses edit 7.
        MouseDown(FrGetChildById(form, ACT_CR_EMAIL_FIRST_RULE + k));
        EXPECT_EQ(FrGetFocus(), FrGetChildById(form, edits[k])) << k;
    }
}

// The creation wizard -------------------------------------------------------------------------

class ActCreateTest : public ActAccountTest {
protected:
    HFrame wizard = 0;
    // The wizard is given the address of this value, so it is a member and stays in place for the
    // whole test.
    int32_t territory = -1;

    // Calls made while the wizard opens are dropped, so later checks count only what the test's
    // own actions sent.
    void OpenWizard()
    {
        wizard = Open(ActCreateProc, 1, reinterpret_cast<uintptr_t>(&territory));
        ASSERT_NE(wizard, 0u);
        UiKitSessionCalls().clear();
    }
    // Looks the child up afresh on each use, because steps and results create and remove children.
    // It gives 0 for one that does not exist at the moment.
    HFrame W(int32_t id) const { return FrGetChildById(wizard, id); }
    // Leaves the wizard on its second step with both forms complete and nothing sent. The address
    // is typed in mixed case, so the recorded request shows that it goes out as typed.
    void ToEmailStep()
    {
        FillAddress(W(ACT_CREATE_ADDRESS), {u"Ann", u"Lee", u"1 Road", u"", u"12345", u"Town"}, u"GB");
        // Lets the form's report reach the wizard, so that Next is enabled before it is clicked.
        Step();
        Click(W(ACT_CREATE_BTN_NEXT));
        Step();
        // Fetched only after the step change, since this form does not exist while the address
        // step is the first one shown.
        const HFrame email = W(ACT_CREATE_EMAIL);
        SetEdit(email, ACT_CR_EMAIL_EDIT, u"Ann@Example.org");
        SetEdit(email, ACT_CR_EMAIL_VERIFY, u"Ann@Example.org");
        SetEdit(email, ACT_CR_EMAIL_PASSWORD, u"seven77");
        SetEdit(email, ACT_CR_EMAIL_PASSWORD_VERIFY, u"seven77");
        Step();
    }
    // Posts a full record with only the result code set and delivers it. It has an effect only
    // while the wizard waits for an answer.
    void Result(uint32_t code)
    {
        GcCreateAccountRecord r{};
        r.result = code;
        UiKitPost(ACT_CREATE_RESULT_EVENT, r);
        Deliver();
    }
};

TEST_F(ActCreateTest, StepsFromAddressToEmailWithNextAndBack)
{
    OpenWizard();
    EXPECT_EQ(ActCreateGetStep(wizard), ACT_CREATE_STEP_ADDRESS);
    EXPECT_TRUE(Shown(W(ACT_CREATE_ADDRESS)));
    EXPECT_TRUE(Shown(W(ACT_CREATE_BTN_NEXT)));
    EXPECT_FALSE(Enabled(W(ACT_CREATE_BTN_NEXT)));
    EXPECT_FALSE(Shown(W(ACT_CREATE_BTN_PREV))) << "no previous step on the first step";
    EXPECT_EQ(W(ACT_CREATE_EMAIL), 0u) << "made when its step first shows";
    // The arguments are pairs of a tag and a value ended by 0. Tag 10 takes an encoded text, here
    // 75 for the first step; the second step uses 76 in the same frame text.
    EXPECT_EQ(HeldText(W(ACT_CREATE_TITLE)), Words(TextEncodeIdArgs(348, 10, TextEncodeId(75), 0)));
    FillAddress(W(ACT_CREATE_ADDRESS), {u"Ann", u"Lee", u"1 Road", u"", u"12345", u"Town"}, u"GB");
    Step();
    EXPECT_TRUE(Enabled(W(ACT_CREATE_BTN_NEXT)));
    Click(W(ACT_CREATE_BTN_NEXT));
    Step();
    EXPECT_EQ(ActCreateGetStep(wizard), ACT_CREATE_STEP_EMAIL);
    EXPECT_FALSE(Shown(W(ACT_CREATE_ADDRESS)));
    EXPECT_TRUE(Shown(W(ACT_CREATE_EMAIL)));
    EXPECT_TRUE(Shown(W(ACT_CREATE_BTN_PREV)));
    EXPECT_FALSE(Enabled(W(ACT_CREATE_BTN_CREATE)));
    EXPECT_EQ(HeldText(W(ACT_CREATE_TITLE)), Words(TextEncodeIdArgs(348, 10, TextEncodeId(76), 0)));
    Click(W(ACT_CREATE_BTN_PREV));
    Step();
    EXPECT_EQ(ActCreateGetStep(wizard), ACT_CREATE_STEP_ADDRESS);
    EXPECT_TRUE(Shown(W(ACT_CREATE_ADDRESS)));
    EXPECT_TRUE(CallsOf("GcCreateAccount").empty()) << "nothing is sent before BtnCreate";
}

// The creation request carries only the e-mail and password. The postal address is kept in the
// first form and goes out after the account exists, and the parent hears of the success only once
// the message is confirmed.
TEST_F(ActCreateTest, CreateSendsUnderTheWaitDialogAndSuccessSendsTheAddress)
{
    OpenWizard();
    ToEmailStep();
    ASSERT_TRUE(Enabled(W(ACT_CREATE_BTN_CREATE)));
    Click(W(ACT_CREATE_BTN_CREATE));
    Step();
    EXPECT_EQ(CallsOf("GcCreateAccount"), (Calls{{"Ann@Example.org", "seven77"}}));
    EXPECT_NE(W(ACT_CREATE_WAIT), 0u);
    EXPECT_FALSE(Enabled(W(ACT_CREATE_EMAIL)));
    EXPECT_FALSE(Enabled(W(ACT_CREATE_BTN_PREV)));
    EXPECT_FALSE(Enabled(W(ACT_CREATE_BTN_CREATE)));
    // Cancelling the wait dialog cancels request type 0.
    FrNotifyParent(W(ACT_CREATE_WAIT), 7, 0, 0);
    EXPECT_EQ(CallsOf("GcCancelRequestType"), (Calls{{"0"}}));
    // Cancelling only asks the session to stop; the wizard goes on waiting for the answer. A
    // success that arrives after the cancel therefore still counts.
    Result(0);
    EXPECT_EQ(W(ACT_CREATE_WAIT), 0u);
    const HFrame msg = W(ACT_CREATE_MESSAGE);
    ASSERT_NE(msg, 0u);
    EXPECT_EQ(MessageText(msg), Words(TextEncodeId(298)));
    // Sent on success, before the message is confirmed. The last entry is the country's code,
    // taken from the list.
    EXPECT_EQ(CallsOf("GcSetPostalAddress"), (Calls{{"Ann", "Lee", "1 Road", "", "12345", "Town", "GB"}}));
    EXPECT_TRUE(HeardFrom(1).empty());
    Confirm(msg);
    Step();
    ASSERT_EQ(HeardFrom(1).size(), 1u);
    EXPECT_EQ(HeardFrom(1)[0].code, 6u);
    EXPECT_EQ(CallsOf("GcLogout").size(), 1u);
    // The wizard fades out over 0.25 seconds and goes.
    Step(100);
    // One step of 100 ms into a fade of 250 ms, the opacity has to lie strictly between 1 and 0.
    const float mid = UiKitSnapshot(wizard).opacity;
    EXPECT_LT(mid, 1.0f);
    EXPECT_GT(mid, 0.0f);
    // Another 600 ms takes the time well past the end of the fade, after which the wizard has
    // removed itself.
    Steps(6, 100);
    EXPECT_EQ(FrIsValid(wizard), 0u);
}

// Result 1 means cancelled and gives the controls back without a message. Other nonzero results
// open the error screen, which keeps them disabled until it is dismissed.
TEST_F(ActCreateTest, CancelledReenablesAndRefusalShowsTheErrorScreen)
{
    OpenWizard();
    ToEmailStep();
    Click(W(ACT_CREATE_BTN_CREATE));
    Step();
    Result(1);
    EXPECT_EQ(W(ACT_CREATE_WAIT), 0u);
    EXPECT_TRUE(Enabled(W(ACT_CREATE_EMAIL)));
    EXPECT_TRUE(Enabled(W(ACT_CREATE_BTN_CREATE)));
    EXPECT_EQ(W(ACT_CREATE_ERROR), 0u);
    // The session's placeholder answers 58 (no connection): the error screen.
    Click(W(ACT_CREATE_BTN_CREATE));
    Step();
    Result(58);
    const HFrame error = W(ACT_CREATE_ERROR);
    ASSERT_NE(error, 0u);
    // The error code is shown padded to three digits, so 58 appears as "058".
    EXPECT_NE(MessageText(error).find(u"058"), std::u16string::npos);
    EXPECT_FALSE(Enabled(W(ACT_CREATE_BTN_CREATE)));
    EXPECT_TRUE(CallsOf("GcSetPostalAddress").empty());
    Confirm(error);
    Step();
    EXPECT_EQ(W(ACT_CREATE_ERROR), 0u);
    EXPECT_TRUE(Enabled(W(ACT_CREATE_BTN_CREATE)));
    EXPECT_TRUE(HeardFrom(1).empty());
    // A short record counts as failed; a result nobody waits for is ignored.
    Click(W(ACT_CREATE_BTN_CREATE));
    Step();
    const uint32_t code = 0;
    // The value is 0, which as a full record would mean success, but 4 bytes are too few for the
    // record. The error screen must appear and the success message must not.
    UiKitPostSessionEvent(ACT_CREATE_RESULT_EVENT, &code, 4);
    Deliver();
    EXPECT_NE(W(ACT_CREATE_ERROR), 0u);
    EXPECT_EQ(W(ACT_CREATE_MESSAGE), 0u);
    Confirm(W(ACT_CREATE_ERROR));
    Step();
    // No wait dialog is open at this point, so even a success is dropped and no second message
    // appears.
    Result(0);
    EXPECT_EQ(W(ACT_CREATE_MESSAGE), 0u);
}

// The account editor ---------------------------------------------------------------------------

TEST(ActEditSteps, StartStepByStyleAndAccountType)
{
    // Style 0x800 leads to step 13 before the flags matter. Otherwise bit 4 wins, so 13 (8 + 4 +
    // 1) gives 19 just as 4 does. Without it, 8 gives 21 and 8 with 1 gives 18; 0 and 2 give 15.
    const struct {
        uint32_t style, flags;
        int32_t step;
    } cases[] = {{0, 8, 21}, {0, 9, 18}, {0, 4, 19}, {0, 13, 19}, {0, 2, 15}, {0, 0, 15}, {0x800, 8, 13}};
    for (const auto& c : cases) EXPECT_EQ(ActEditStartStep(c.style, c.flags), c.step) << c.flags;
}

class ActEditTest : public ActAccountTest {
protected:
    HFrame editor = 0;
    // The flags are set before the editor is made, because the start step is chosen from them at
    // that moment. The calls are cleared afterwards, so counts begin with the test's first action.
    void OpenEditor(uint32_t flags, uint32_t style = 0)
    {
        g_accountFlags = flags;
        editor = Open(ActEditProc, 2, 0, style);
        ASSERT_NE(editor, 0u);
        UiKitSessionCalls().clear();
    }
    HFrame E(int32_t id) const { return FrGetChildById(editor, id); }
    // Takes the record by its own type, so the posted size fits the event. The caller has to pair
    // the event with the right record.
    template <typename R>
    void Post(uint32_t event, const R& r)
    {
        UiKitPost(event, r);
        Deliver();
    }
};

TEST_F(ActEditTest, MenusByTypeAndTheAddressButtonsNextStep)
{
    // For each account type: the menu step it starts on and the step behind the address button.
    // The third row's flags come to 8. Only flags 2 lead to the real address form, step 2; the
    // others go to steps of their own.
    const struct {
        uint32_t flags;
        int32_t start, addressNext;
    } cases[] = {{2, 15, 2}, {9, 18, 7}, {21 - 13, 21, 10}, {4, 19, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        OpenEditor(c.flags);
        EXPECT_EQ(ActEditGetStep(editor), c.start);
        EXPECT_TRUE(Shown(E(ACT_EDIT_TYPE_ADDRESS)));
        // The account name can be changed only from menu 15, while the address button is present
        // on each of the four menus.
        EXPECT_EQ(Shown(E(ACT_EDIT_TYPE_ACCOUNT_NAME)), c.start == 15);
        EXPECT_FALSE(Enabled(E(ACT_EDIT_BTN_NEXT)));
        Click(E(ACT_EDIT_TYPE_ADDRESS));
        Step();
        EXPECT_TRUE(Enabled(E(ACT_EDIT_BTN_NEXT)));
        Click(E(ACT_EDIT_BTN_NEXT));
        Step();
        EXPECT_EQ(ActEditGetStep(editor), c.addressNext);
        EXPECT_TRUE(Shown(E(ACT_EDIT_BTN_PREV)));
        // Only step 2 edits the address in place, so only it asks the session for the stored one.
        EXPECT_EQ(CallsOf("GcGetPostalAddress").size(), c.addressNext == 2 ? 1u : 0u);
        // The editor is removed before the next round, which opens another under the same parent
        // with the same id.
        FrDestroy(editor);
        Step();
    }
}

// Follows one address change from end to end: fetch under a wait dialog, fill the form, edit, send
// under a second wait dialog, confirm, and then a late result.
TEST_F(ActEditTest, StoredAddressFillsTheFormAndChangeWaitsForACompleteForm)
{
    OpenEditor(2);
    Click(E(ACT_EDIT_TYPE_ADDRESS));
    Click(E(ACT_EDIT_BTN_NEXT));
    Step();
    ASSERT_EQ(ActEditGetStep(editor), 2);
    // Wait dialogs have the request type added to a base id, so 10 is the fetch here and 9 is the
    // store further down. A result looks for the dialog of its own type.
    EXPECT_NE(E(ACT_EDIT_WAIT_BASE + 10), 0u);
    EXPECT_FALSE(Enabled(E(ACT_EDIT_BTN_PREV)));
    GcPostalRecord stored{};
    const std::u16string texts[7] = {u"Ann", u"Lee", u"1 Road", u"", u"12345", u"Town", u"gb"};
    uint32_t at = 0;
    for (uint32_t k = 0; k < 7; ++k) {
        // The record keeps its texts in one block of fixed-width fields. Each is copied to the
        // start of its field, at then moves on by that field's width, and the zeroed record
        // supplies the terminators.
        std::copy(texts[k].begin(), texts[k].end(), stored.texts + at);
        at += GC_POSTAL_CHARS[k];
    }
    Post(GC_NOTIFY_GET_POSTAL_ADDRESS, stored);
    EXPECT_EQ(E(ACT_EDIT_WAIT_BASE + 10), 0u);
    EXPECT_TRUE(Enabled(E(ACT_EDIT_BTN_PREV)));
    ActCrAddressRecord read{};
    FrSendMsg(E(ACT_EDIT_ADDRESS), ACT_CR_MSG_READ, 0, &read);
    EXPECT_EQ(std::u16string(read.city), u"Town");
    // The stored code is "gb"; the form finds the country without regard to case and gives back
    // the list's own spelling.
    EXPECT_EQ(std::u16string(read.country), u"GB");
    EXPECT_FALSE(Enabled(E(ACT_EDIT_BTN_CHANGE))) << "disabled until the form reports complete";
    SetEdit(E(ACT_EDIT_ADDRESS), ACT_CR_ADDRESS_LINE1, u"2 Road");
    Step();
    ASSERT_TRUE(Enabled(E(ACT_EDIT_BTN_CHANGE)));
    Click(E(ACT_EDIT_BTN_CHANGE));
    Step();
    // The stored values are sent together with the one edited line, since the request carries the
    // whole address.
    EXPECT_EQ(CallsOf("GcSetPostalAddress"), (Calls{{"Ann", "Lee", "2 Road", "", "12345", "Town", "GB"}}));
    EXPECT_NE(E(ACT_EDIT_WAIT_BASE + 9), 0u);
    EXPECT_FALSE(Enabled(E(ACT_EDIT_BTN_CHANGE)));
    // Cancelling the wait dialog cancels request type 9.
    FrNotifyParent(E(ACT_EDIT_WAIT_BASE + 9), 7, 0, 0);
    EXPECT_EQ(CallsOf("GcCancelRequestType"), (Calls{{"9"}}));
    Post(GC_NOTIFY_SET_POSTAL_ADDRESS, GcResultRecord{0});
    EXPECT_EQ(E(ACT_EDIT_WAIT_BASE + 9), 0u);
    ASSERT_NE(E(ACT_EDIT_MESSAGE), 0u);
    EXPECT_EQ(MessageText(E(ACT_EDIT_MESSAGE)), Words(TextEncodeId(159)));
    Confirm(E(ACT_EDIT_MESSAGE));
    Step();
    ASSERT_EQ(HeardFrom(2).size(), 1u);
    EXPECT_EQ(HeardFrom(2)[0].code, 6u);
    // A late stored-address result without its wait dialog is not answered.
    const size_t before = Heard().size();
    Post(GC_NOTIFY_SET_POSTAL_ADDRESS, GcResultRecord{0});
    EXPECT_EQ(Heard().size(), before);
}

TEST_F(ActEditTest, ErrorScreenKeepsTheChildrenDisabledUntilDismissed)
{
    OpenEditor(2);
    Click(E(ACT_EDIT_TYPE_ADDRESS));
    Click(E(ACT_EDIT_BTN_NEXT));
    Step();
    // An empty stored address ends the fetch and closes its wait dialog, so the form can be filled
    // by hand.
    Post(GC_NOTIFY_GET_POSTAL_ADDRESS, GcPostalRecord{});
    FillAddress(E(ACT_EDIT_ADDRESS), {u"Ann", u"Lee", u"1 Road", u"", u"12345", u"Town"}, u"GB");
    Step();
    Click(E(ACT_EDIT_BTN_CHANGE));
    Step();
    Post(GC_NOTIFY_SET_POSTAL_ADDRESS, GcResultRecord{33});
    const HFrame error = E(ACT_EDIT_ERROR);
    ASSERT_NE(error, 0u);
    // The wait dialog goes when the error screen comes, but the controls stay disabled: the error
    // screen takes over the lock.
    EXPECT_EQ(E(ACT_EDIT_WAIT_BASE + 9), 0u);
    EXPECT_FALSE(Enabled(E(ACT_EDIT_BTN_PREV)));
    EXPECT_FALSE(Enabled(E(ACT_EDIT_ADDRESS)));
    Confirm(error);
    Step();
    EXPECT_EQ(E(ACT_EDIT_ERROR), 0u);
    EXPECT_TRUE(Enabled(E(ACT_EDIT_BTN_PREV)));
    EXPECT_TRUE(Enabled(E(ACT_EDIT_ADDRESS)));
    // The form is still complete, but the editor forgets that after an error. The button needs a
    // new report, which comes with the next edit.
    EXPECT_FALSE(Enabled(E(ACT_EDIT_BTN_CHANGE))) << "next step cleared";
}

// The route through a reset the session answers with 84: step 13, then the notice on 10, back to
// 14 and forward to 10 again.
TEST_F(ActEditTest, PasswordResetAnsweredWith84EndsOnTheWebNoticeOfStep10)
{
    OpenEditor(0, 0x800);
    ASSERT_EQ(ActEditGetStep(editor), 13);
    EXPECT_FALSE(Shown(E(ACT_EDIT_BTN_PREV)));
    EXPECT_FALSE(Enabled(E(ACT_EDIT_BTN_RESET)));
    // The reset panel reports a usable account name (7): the reset button works.
    FrNotifyParent(E(ACT_EDIT_PASSWORD_RESET), 7, 0, 0);
    Step();
    // The reset panel uses 7 for "usable", while the address and e-mail forms use 7 for
    // "incomplete". A report's meaning depends on which panel sent it.
    EXPECT_TRUE(Enabled(E(ACT_EDIT_BTN_RESET)));
    Click(E(ACT_EDIT_BTN_RESET));
    Step();
    EXPECT_EQ(CallsOf("GcRequestPasswordReset").size(), 1u);
    EXPECT_NE(E(ACT_EDIT_WAIT_BASE + 4), 0u);
    GcName64Record r{};
    r.result = 84;
    Post(GC_NOTIFY_PASSWORD_RESET, r);
    EXPECT_EQ(ActEditGetStep(editor), 10);
    EXPECT_TRUE(Shown(E(ACT_EDIT_WEB)));
    EXPECT_TRUE(Shown(E(ACT_EDIT_BTN_PREV)));
    EXPECT_EQ(E(ACT_EDIT_WAIT_BASE + 4), 0u);
    EXPECT_EQ(HeldText(E(ACT_EDIT_TITLE)), Words(TextEncodeId(80)));
    // Back from the notice returns to the reset step that replaced 13.
    Click(E(ACT_EDIT_BTN_PREV));
    Step();
    // Going back does not return to the start step 13 but to 14, which has a next step and leads
    // to the notice again.
    EXPECT_EQ(ActEditGetStep(editor), 14);
    // The web notice's end ends the editor.
    Click(E(ACT_EDIT_BTN_NEXT));
    Step();
    ASSERT_EQ(ActEditGetStep(editor), 10);
    FrNotifyParent(E(ACT_EDIT_WEB), ACT_EDIT_WEB_NOTIFY_DONE, 0, 0);
    ASSERT_EQ(HeardFrom(2).size(), 1u);
    EXPECT_EQ(HeardFrom(2)[0].code, 6u);
}

TEST_F(ActEditTest, ResultTextsOfTheOtherRequests)
{
    // The copies of 15 characters leave out the terminator; the zeroed record provides it.
    GcChangeEmailRecord email{};
    std::copy_n(u"ann@example.org", 15, email.account);
    std::copy_n(u"new@example.org", 15, email.email);
    GcName64Record name{};
    std::copy_n(u"ann@example.org", 15, name.name);
    // Left empty because the password message, text 323, names no account.
    GcName64Record changed{};
    struct Case {
        // One row for each request: how to reach its step, which panel has to report, which button
        // sends, the wait dialog's request type, and the event and text of the answer. A
        // menuButton of -1 opens the editor directly on the reset step through style 0x800.
        int32_t menuButton, panel, button;
        uint32_t request, event;
        std::string call;
        std::u16string text;
    };
    const Case cases[] = {
        {ACT_EDIT_TYPE_ACCOUNT_NAME, ACT_EDIT_EMAIL, ACT_EDIT_BTN_CHANGE, GC_REQ_CHANGE_EMAIL, GC_NOTIFY_CHANGE_EMAIL,
         "GcChangeEmail",
         Words(TextEncodeIdArgs(314, 7, static_cast<const char16_t*>(u"ann@example.org"), 8,
                                static_cast<const char16_t*>(u"new@example.org"), 0))},
        {ACT_EDIT_TYPE_PASSWORD, ACT_EDIT_PASSWORD, ACT_EDIT_BTN_CHANGE, GC_REQ_CHANGE_PASSWORD,
         GC_NOTIFY_CHANGE_PASSWORD, "GcChangePassword", Words(TextEncodeId(323))},
        {-1, ACT_EDIT_PASSWORD_RESET, ACT_EDIT_BTN_RESET, GC_REQ_PASSWORD_RESET, GC_NOTIFY_PASSWORD_RESET,
         "GcRequestPasswordReset", Words(TextEncodeIdArgs(341, 7, static_cast<const char16_t*>(u"ann@example.org"), 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        OpenEditor(2, c.menuButton == -1 ? 0x800 : 0);
        if (c.menuButton != -1) {
            Click(E(c.menuButton));
            Click(E(ACT_EDIT_BTN_NEXT));
            Step();
        }
        EXPECT_FALSE(Enabled(E(c.button))) << "nothing to send before the panel reports";
        // The panel's report is raised directly instead of filling its edits, so this test covers
        // the editor and not the panel's own rules. The reset panel reports 7, the other two 6.
        FrNotifyParent(E(c.panel), c.menuButton == -1 ? 7 : 6, 0, 0);
        Step();
        ASSERT_TRUE(Enabled(E(c.button)));
        Click(E(c.button));
        Step();
        EXPECT_EQ(CallsOf(c.call).size(), 1u);
        ASSERT_NE(E(ACT_EDIT_WAIT_BASE + int32_t(c.request)), 0u);
        // The events carry different record types, so each needs its own call: the e-mail change
        // names two addresses, the other two use the name record.
        if (c.event == GC_NOTIFY_CHANGE_EMAIL) Post(c.event, email);
        else if (c.event == GC_NOTIFY_CHANGE_PASSWORD) Post(c.event, changed);
        else Post(c.event, name);
        EXPECT_EQ(E(ACT_EDIT_WAIT_BASE + int32_t(c.request)), 0u);
        ASSERT_NE(E(ACT_EDIT_MESSAGE), 0u);
        EXPECT_EQ(MessageText(E(ACT_EDIT_MESSAGE)), c.text);
        FrDestroy(editor);
        Step();
    }
}

// The change-of-e-mail dialog ------------------------------------------------------------------

class ActChangeEmailTest : public ActAccountTest {
protected:
    HFrame dlg = 0;
    // The account name is set before the dialog opens, since the title shows it. It is also the
    // address the first local check compares the new one with.
    void OpenDialog()
    {
        UiKitSetAccount(u"ann@example.org", 0, 1);
        dlg = Open(ActCtlChangeEmailProc, 13);
        ASSERT_NE(dlg, 0u);
        UiKitSessionCalls().clear();
    }
    HFrame D(int32_t id) const { return FrGetChildById(dlg, id); }
    void Fill(const char16_t* a, const char16_t* b, const char16_t* password)
    {
        SetEdit(dlg, ACT_CHANGE_EMAIL_EDIT1, a);
        SetEdit(dlg, ACT_CHANGE_EMAIL_EDIT2, b);
        SetEdit(dlg, ACT_CHANGE_EMAIL_PASSWORD, password);
        Step();
    }
};

// The button only asks for filled edits. The checks on the addresses run when it is pressed, and a
// failed one shows its text without sending anything.
TEST_F(ActChangeEmailTest, LocalChecksShowTheirTextAndSendNothing)
{
    OpenDialog();
    EXPECT_EQ(HeldText(D(ACT_CHANGE_EMAIL_TITLE)),
              Words(TextEncodeIdArgs(310, 7, static_cast<const char16_t*>(u"ann@example.org"), 0)));
    EXPECT_FALSE(Enabled(D(ACT_CHANGE_EMAIL_SUBMIT)));
    Fill(u"new@example.org", u"new@example.org", u"");
    EXPECT_FALSE(Enabled(D(ACT_CHANGE_EMAIL_SUBMIT))) << "every edit must be filled";
    // In turn: the new address equals the current one, the two entries differ in their last
    // letter, and the domain has no dot, which is the one case whose text quotes the address.
    const struct {
        const char16_t *a, *b;
        std::u16string text;
    } cases[] = {
        {u"ann@example.org", u"ann@example.org", Words(TextEncodeId(317))},
        {u"new@example.org", u"new@example.orh", Words(TextEncodeId(316))},
        {u"new@example", u"new@example", Words(TextEncodeIdArgs(1276, 7, static_cast<const char16_t*>(u"new@example"), 0))},
    };
    for (const auto& c : cases) {
        Fill(c.a, c.b, u"secret words");
        ASSERT_TRUE(Enabled(D(ACT_CHANGE_EMAIL_SUBMIT)));
        Click(D(ACT_CHANGE_EMAIL_SUBMIT));
        Step();
        ASSERT_NE(D(ACT_CHANGE_EMAIL_MESSAGE), 0u);
        EXPECT_EQ(MessageText(D(ACT_CHANGE_EMAIL_MESSAGE)), c.text);
        Confirm(D(ACT_CHANGE_EMAIL_MESSAGE));
        Step();
        EXPECT_EQ(D(ACT_CHANGE_EMAIL_MESSAGE), 0u);
        // Because of this the loop has to fill the form again for each case.
        EXPECT_EQ(CtlEditGetLength(D(ACT_CHANGE_EMAIL_PASSWORD)), 0u) << "the password is cleared";
        EXPECT_EQ(FrGetFocus(), D(ACT_CHANGE_EMAIL_PASSWORD));
    }
    EXPECT_TRUE(CallsOf("GcChangeEmail").empty());
}

// Three requests go out: the first is cancelled, the second is refused, and the third is the retry
// from the error screen, which succeeds.
TEST_F(ActChangeEmailTest, ChangeRequestResultsAndCancel)
{
    OpenDialog();
    Fill(u"new@example.org", u"new@example.org", u"secret words");
    Click(D(ACT_CHANGE_EMAIL_SUBMIT));
    Step();
    EXPECT_EQ(CallsOf("GcChangeEmail"), (Calls{{"new@example.org", "secret words"}}));
    EXPECT_NE(D(ACT_CHANGE_EMAIL_WAIT), 0u);
    // The dialog as a whole is disabled while it waits, not just its controls.
    EXPECT_FALSE(Enabled(dlg));
    FrNotifyParent(D(ACT_CHANGE_EMAIL_WAIT), 7, 0, 0);
    EXPECT_EQ(CallsOf("GcCancelRequestType"), (Calls{{"2"}}));
    GcChangeEmailRecord r{};
    // A cancelled request unlocks the dialog without a message and without a report to the parent.
    r.result = 1;
    UiKitPost(GC_NOTIFY_CHANGE_EMAIL, r);
    Deliver();
    EXPECT_TRUE(Enabled(dlg));
    EXPECT_EQ(D(ACT_CHANGE_EMAIL_WAIT), 0u);
    // A refusal shows the error screen; its second answer (7) submits again.
    Fill(u"new@example.org", u"new@example.org", u"secret words");
    Click(D(ACT_CHANGE_EMAIL_SUBMIT));
    Step();
    r.result = 14;
    UiKitPost(GC_NOTIFY_CHANGE_EMAIL, r);
    Deliver();
    ASSERT_NE(D(ACT_CHANGE_EMAIL_MESSAGE), 0u);
    FrNotifyParent(D(ACT_CHANGE_EMAIL_MESSAGE), 7, 0, 0);
    Step();
    // The retry needs no new input: the entries are still there after the refusal, unlike after a
    // failed local check, which clears the password.
    EXPECT_EQ(CallsOf("GcChangeEmail").size(), 3u);
    r.result = 0;
    std::copy_n(u"ann@example.org", 15, r.account);
    std::copy_n(u"new@example.org", 15, r.email);
    UiKitPost(GC_NOTIFY_CHANGE_EMAIL, r);
    Deliver();
    ASSERT_EQ(HeardFrom(13).size(), 1u);
    EXPECT_EQ(HeardFrom(13)[0].code, 6u);
    // The success report carries a nonzero argument along with the code; its content is not looked
    // at here.
    EXPECT_NE(HeardFrom(13)[0].arg, 0u);
}

// The validation-error dialog ------------------------------------------------------------------

class ActValidationTest : public ActAccountTest {
protected:
    // The dialog gets a pointer to done, which in turn points to login. As members, both stay
    // alive as long as the test uses the dialog.
    GcLoginResult login{};
    // The second value is the account state, which has to be 2 or 3 for the dialog to open.
    ActDlgLoginDone done{&login, 2};
    HFrame dlg = 0;
    void OpenDialog()
    {
        std::copy_n(u"ann@example.org", 15, login.accountName);
        dlg = Open(ActDlgValidationErrorProc, 14, reinterpret_cast<uintptr_t>(&done));
        ASSERT_NE(dlg, 0u);
        UiKitSessionCalls().clear();
    }
    HFrame D(int32_t id) const { return FrGetChildById(dlg, id); }
};

TEST_F(ActValidationTest, LinksRequestAndResults)
{
    OpenDialog();
    EXPECT_EQ(MarkupText(D(ACT_VALIDATION_TEXT)),
              Words(TextEncodeIdArgs(334, 7, static_cast<const char16_t*>(u"ann@example.org"), 0)));
    // The two links and the cancel button each raise one report to the parent, in the order 8, 6,
    // 7. The send link raises none by itself, because it starts a request.
    FrNotifyParent(D(ACT_VALIDATION_LINK_GO_ON), 7, 1, 0);
    FrNotifyParent(D(ACT_VALIDATION_LINK_CHANGE), 7, 1, 0);
    Click(D(ACT_VALIDATION_BTN_CANCEL));
    FrNotifyParent(D(ACT_VALIDATION_LINK_SEND), 7, 1, 0);
    Step();
    EXPECT_EQ(CallsOf("GcRequestValidation").size(), 1u);
    EXPECT_NE(D(ACT_VALIDATION_WAIT), 0u);
    EXPECT_FALSE(Enabled(dlg));
    FrNotifyParent(D(ACT_VALIDATION_WAIT), 7, 0, 0);
    EXPECT_EQ(CallsOf("GcCancelRequestType"), (Calls{{"3"}}));
    // This event carries a bare number instead of a record. 55 is a failure and brings up the
    // error screen, even though a cancel was asked for just before.
    UiKitPostValue(GC_NOTIFY_VALIDATION, 55);
    Deliver();
    EXPECT_EQ(D(ACT_VALIDATION_WAIT), 0u);
    ASSERT_NE(D(ACT_VALIDATION_ERROR), 0u);
    // The error screen's second answer sends again; its result 0 raises 9.
    FrNotifyParent(D(ACT_VALIDATION_ERROR), 7, 0, 0);
    Step();
    EXPECT_EQ(CallsOf("GcRequestValidation").size(), 2u);
    UiKitPostValue(GC_NOTIFY_VALIDATION, 0);
    Deliver();
    std::vector<uint32_t> codes;
    for (const ActHeard& h : HeardFrom(14)) codes.push_back(h.code);
    // The full order of reports: go on, change, cancel, and 9 only after the second request has
    // succeeded.
    EXPECT_EQ(codes, (std::vector<uint32_t>{8, 6, 7, 9}));
}

// In these rectangles index 3 is the upper edge and index 1 the lower, with y growing upwards, so
// a child further down has smaller values.
TEST_F(ActValidationTest, ChildrenOneFontHeightApartAndMeasuredSo)
{
    OpenDialog();
    Steps(3);
    const float fh = FrGetFontHeight(dlg);
    const UiKitNode node = UiKitSnapshot(dlg);
    const float top = node.rect[3], right = node.rect[2];
    float expectedTop = top, heights = 0;
    for (int32_t id = 0; id <= 4; ++id) {
        const UiKitNode* child = UiKitQuery(node, {id});
        ASSERT_NE(child, nullptr);
        EXPECT_NEAR(child->rect[3], expectedTop, 0.01f) << id;
        const float h = child->rect[3] - child->rect[1];
        heights += h;
        // The next child begins one font height below this one's lower edge.
        expectedTop = child->rect[1] - fh;
        // Ids 0 to 3 start at the dialog's left edge. Id 4 is the button, which is aligned to the
        // right edge instead.
        if (id < 4) {
            EXPECT_NEAR(child->rect[0], node.rect[0], 0.01f) << id;
        }
    }
    EXPECT_NEAR(UiKitQuery(node, {4})->rect[2], right, 0.01f) << "the button against the right edge";
    float size[2] = {};
    // The same size that Open gave the dialog, so the texts wrap as they did in the snapshot and
    // the heights can be compared.
    const float available[2] = {320, 240};
    FrMeasure(dlg, available, size);
    // Five children have four gaps between them, with no margin above the first or below the last.
    EXPECT_NEAR(size[1], heights + 4 * fh, 0.01f);
}

TEST_F(ActValidationTest, AccountStateOtherThanTwoOrThreeIsAProgrammingError)
{
    // This style runs the death test in a freshly started process instead of a plain fork, which
    // matters if other threads exist by then.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Has to be changed before the dialog opens, since the state is checked while it is being
    // made.
    done.accountState = 1;
    EXPECT_EXIT(OpenDialog(), testing::ExitedWithCode(1), "");
}

// The concise skill text offer -----------------------------------------------------------------

TEST_F(ActAccountTest, ConciseOfferButtonsSetTheChoiceAndEndTheOffer)
{
    for (const int32_t button : {0, 1}) {
        SCOPED_TRACE(button);
        PrefSetFlag(ACT_CONCISE_PREF_PENDING, 1);
        // Starts the preference at the opposite of what the button sets: button 0 goes from 0 to
        // 1, button 1 from 1 to 0. A click that changed nothing would fail either way.
        PrefSetFlag(ACT_CONCISE_PREF_CONCISE, button == 0 ? 0 : 1);
        // Cleared for each round, because both offers use id 7 and exactly one report is expected
        // from each.
        Heard().clear();
        const HFrame offer = Open(ActDlgConciseSkillTextOfferProc, 7);
        ASSERT_NE(offer, 0u);
        const ConstSkillRecord* skill = ConstGetSkill(ACT_CONCISE_SKILL);
        // Child 3 shows the concise description and child 4 the full one; the ids 77001 and 77000
        // come from the GmSkDescribeRange fake.
        EXPECT_EQ(MarkupText(FrGetChildById(offer, 3)),
                  Words(TextEncodeIdArgs(81868, 10, TextEncodeId(skill->name), 11, TextEncodeId(77001), 0)));
        EXPECT_EQ(MarkupText(FrGetChildById(offer, 4)),
                  Words(TextEncodeIdArgs(81869, 10, TextEncodeId(skill->name), 11, TextEncodeId(77000), 0)));
        Click(FrGetChildById(offer, button));
        Step();
        EXPECT_EQ(PrefGetFlag(ACT_CONCISE_PREF_CONCISE), button == 0 ? 1u : 0u);
        EXPECT_EQ(PrefGetFlag(ACT_CONCISE_PREF_PENDING), 0u);
        ASSERT_EQ(HeardFrom(7).size(), 1u);
        EXPECT_EQ(HeardFrom(7)[0].code, button == 0 ? 6u : 7u);
        // The offer removes itself after the choice, so the loop can open the next one without
        // destroying it.
        EXPECT_EQ(FrIsValid(offer), 0u);
    }
}

// Rebuilds the offer's least size from its children and compares it with the size the offer
// measures for itself.
TEST_F(ActAccountTest, ConciseOfferMeasuresItsTextsAtFourHundredWhenTheButtonsAreNarrower)
{
    const HFrame offer = Open(ActDlgConciseSkillTextOfferProc, 7);
    ASSERT_NE(offer, 0u);
    Steps(2);
    const float unbounded[2] = {100000, 100000};
    float b0[2] = {}, b1[2] = {};
    FrMeasure(FrGetChildById(offer, 0), unbounded, b0);
    FrMeasure(FrGetChildById(offer, 1), unbounded, b1);
    // The premise of the test: only with both buttons narrower than the minimum width are the
    // texts measured at that minimum.
    ASSERT_LT(std::max(b0[0], b1[0]), ACT_CONCISE_MIN_WIDTH);
    const float at400[2] = {ACT_CONCISE_MIN_WIDTH, 100000};
    // The buttons stand one above the other, so the wider one sets the width and their heights add
    // up.
    float width = std::max(b0[0], b1[0]), height = b0[1] + b1[1];
    for (int32_t id = 2; id <= 4; ++id) {
        float s[2] = {};
        FrMeasure(FrGetChildById(offer, id), at400, s);
        // A text can make the offer wider than the buttons, but its height is taken at the fixed
        // width, where it may wrap.
        width = std::max(width, s[0]);
        height += s[1];
    }
    float size[2] = {};
    FrMeasure(offer, unbounded, size);
    const float fh = FrGetFontHeight(offer);
    // The dialog look adds its insets around the offer's own measure.
    EXPECT_GE(size[0], width);
    // A lower bound and not an exact size: six font heights of spacing on top of the children,
    // plus whatever the dialog look adds.
    EXPECT_GE(size[1], height + 6 * fh);
}

} // namespace
