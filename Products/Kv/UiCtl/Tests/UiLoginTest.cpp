// The login-field host on the kit's framework: the suffix kinds as a table,
// the fields record (suffix, 100 password characters, the newauth flag),
// the page styles, Enter moving the focus, refused characters marked one by
// one, and suffix mode 3 as a caller error.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Controls/CtlEdit.h"
#include "TestSupport/KvTest.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/UiFrontTestKit.h"
#include "Products/Kv/UiCtl/UiLogin.h"

namespace {

// Records the marks an edit is given (pushed above it).
std::vector<uint32_t> g_marks;
// FrAddProc puts this above the edit's own procedure, so it sees the marks first and then passes
// the message down for the edit to handle as usual. Each new set replaces the last, so g_marks
// holds the latest set, one entry per character.
uint32_t MarkRecorder(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == CTL_EDIT_MSG_SET_MARKS && arg != 0) {
        const auto* m = reinterpret_cast<const CtlEditMarks*>(arg);
        g_marks.assign(m->marks, m->marks + m->count);
    }
    return FrCallBaseProc(record, arg, out);
}

std::vector<std::pair<int32_t, uintptr_t>> g_notes;
// Stands in for the window that owns the host. Child notifications end here with 0, and only code
// 6 is kept, as {child id, argument}. Host makes its frame with id 1, so {1, 1} reads as complete
// and {1, 0} as incomplete.
uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->code == 6) g_notes.push_back({n->childId, n->arg});
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

class UiLoginTest : public UiFrontTest {
protected:
    // The two vectors are globals and outlive a test, so they are emptied before each one. The
    // parent must exist before Host runs, or the host's notes would have no ParentProc to land in.
    void SetUp() override
    {
        UiFrontTest::SetUp();
        PrefInitialize();
        g_notes.clear();
        g_marks.clear();
        parent = FrCreate(0, FR_STYLE_FILL, 60, ParentProc, 0, u"LoginParent");
    }
    void TearDown() override
    {
        FrFlushTextureCache();
        UiFrontTest::TearDown();
    }
    // The preset is a local whose address goes in as the creation argument, so that pointer is
    // good only until this returns. Each call overwrites host and page. A test that needs a second
    // host destroys the first, because both would have id 1 under the same parent.
    HFrame Host(uint32_t style, const char16_t* account = nullptr, const char16_t* security = nullptr)
    {
        const ActCtlLoginPreset preset{account, security};
        host = FrCreate(parent, style, 1, ActCtlLoginHostProc, reinterpret_cast<uintptr_t>(&preset), u"CtlLogin");
        // The edits and buttons are children of this page, not of the host, so Child searches
        // here.
        page = FrGetChildById(host, 0);
        return host;
    }
    HFrame Child(int32_t id) const { return FrGetChildById(page, id); }
    ActCtlLoginFields Fields() const
    {
        ActCtlLoginFields f;
        // The filler makes anything the host leaves unwritten visible: an unset password[100]
        // would read 0x5555 instead of passing as a terminator.
        std::memset(&f, 0x55, sizeof f);
        FrSendMsg(host, ACT_CTL_LOGIN_MSG_GET, 0, &f);
        return f;
    }
    // Types text into an edit as the edit reports it.
    void Type(int32_t id, const char16_t* text)
    {
        // The change report is sent by hand after the text is set. CompletenessIsRaisedByTheHost
        // expects exactly one note per call, so setting the text must not raise another by itself.
        CtlEditSetText(Child(id), text);
        FrNotifyParent(Child(id), CTL_EDIT_CHANGED, 0, 0);
    }

    HFrame parent = 0, host = 0, page = 0;
};

} // namespace

TEST_F(UiLoginTest, SuffixKinds)
{
    // The rows fix the precedence. Empty text or an @ gives 0, even in mode 2. Modes 2 and 1 give
    // 6 and 5 whatever the language and territory. In mode 0 a non-zero language decides: 8 gives
    // 4 although territory 1 alone would give 1. Only language 0 falls back to the territory,
    // where 2 has no suffix.
    struct Case {
        const char16_t* typed;
        uint32_t mode, language;
        int32_t territory;
        uint32_t kind;
    } cases[] = {
        {u"aria@x", 2, 1, 3, 0}, {u"aria", 2, 0, -1, 6}, {u"aria", 1, 1, 3, 5}, {u"aria", 0, 1, -1, 1},
        {u"aria", 0, 6, -1, 3},  {u"aria", 0, 8, 1, 4},  {u"aria", 0, 0, 1, 1}, {u"aria", 0, 0, 3, 3},
        {u"aria", 0, 0, 4, 4},   {u"aria", 0, 0, 2, 0},  {u"aria", 0, 2, -1, 0}, {u"", 0, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActCtlLoginSuffixKind(c.typed, c.mode, c.language, c.territory), c.kind)
            << "mode " << c.mode << " language " << c.language << " territory " << c.territory;
    for (uint32_t kind : {1u, 3u, 4u, 5u, 6u}) {
        // This must be an ASSERT, because the next line reads through the pointer.
        ASSERT_NE(ActCtlLoginSuffixText(kind), nullptr);
        EXPECT_EQ(ActCtlLoginSuffixText(kind)[0], u'@');
    }
    EXPECT_EQ(ActCtlLoginSuffixText(0), nullptr);
    EXPECT_EQ(ActCtlLoginSuffixText(2), nullptr);
}

TEST_F(UiLoginTest, FieldsRecordKeepsSuffixPasswordAndFlag)
{
    UiFront().newauth = 1;
    Host(0);
    Type(ACT_CTL_LOGIN_EDIT_ACCOUNT, u"aria@demo.example");
    // Twenty characters more than the record holds: the copy stops at 100 with a terminator after
    // it, while GcSetPasswordLength is still told the full 120.
    const std::u16string password(120, u'p');
    Type(ACT_CTL_LOGIN_EDIT_PASSWORD, password.c_str());
    Type(ACT_CTL_LOGIN_EDIT_SECURITY, u"Aria");
    // Emptied right before the record is read, so the one length call found below comes from
    // ACT_CTL_LOGIN_MSG_GET and not from typing.
    UiKitSessionCalls().clear();
    ActCtlLoginFields f = Fields();
    EXPECT_EQ(std::u16string(f.account), u"aria@demo.example");
    EXPECT_EQ(FrGetChildById(Child(ACT_CTL_LOGIN_EDIT_ACCOUNT), 0), 0u);   // no suffix label
    EXPECT_EQ(std::u16string(f.password), std::u16string(100, u'p'));
    EXPECT_EQ(f.password[100], 0);
    EXPECT_EQ(std::u16string(f.security), u"Aria");
    EXPECT_EQ(f.portal, 1u);
    EXPECT_EQ(CallsOf("GcSetPasswordLength"), (std::vector<std::vector<std::string>>{{"120"}}));

    // Mode 1: the suffix of kind 5 follows the typed name; it is shown once.
    FrSendMsg(host, ACT_CTL_LOGIN_MSG_SUFFIX_MODE, 1, nullptr);
    Type(ACT_CTL_LOGIN_EDIT_ACCOUNT, u"aria");
    const HFrame label = FrGetChildById(Child(ACT_CTL_LOGIN_EDIT_ACCOUNT), 0);
    ASSERT_NE(label, 0u);
    // The label carries its suffix kind as its user value. Below, the mode message alone turns 5
    // into 6, with no new typing.
    EXPECT_EQ(FrGetUserValue(label), 5u);
    f = Fields();
    EXPECT_EQ(std::u16string(f.account), std::u16string(u"aria") + ActCtlLoginSuffixText(5));
    FrSendMsg(host, ACT_CTL_LOGIN_MSG_SUFFIX_MODE, 2, nullptr);
    EXPECT_EQ(FrGetUserValue(FrGetChildById(Child(ACT_CTL_LOGIN_EDIT_ACCOUNT), 0)), 6u);

    // Mode 0 with the session's territory, then language 6.
    FrSendMsg(host, ACT_CTL_LOGIN_MSG_SUFFIX_MODE, 0, nullptr);
    EXPECT_EQ(FrGetChildById(Child(ACT_CTL_LOGIN_EDIT_ACCOUNT), 0), 0u);
    // Setting the territory tells the host nothing, so a new change report follows before the
    // record is read.
    UiKitSetSessionTerritory(4);
    Type(ACT_CTL_LOGIN_EDIT_ACCOUNT, u"arial");
    EXPECT_EQ(std::u16string(Fields().account), std::u16string(u"arial") + ActCtlLoginSuffixText(4));

    // Clearing: 1065 empties account and password and reports incomplete.
    g_notes.clear();
    FrSendMsg(host, ACT_CTL_LOGIN_MSG_CLEAR_ALL, 0, nullptr);
    EXPECT_EQ(CtlEditGetLength(Child(ACT_CTL_LOGIN_EDIT_ACCOUNT)), 0u);
    EXPECT_EQ(CtlEditGetLength(Child(ACT_CTL_LOGIN_EDIT_PASSWORD)), 0u);
    // Two edits are emptied, yet exactly one note may arrive.
    EXPECT_EQ(g_notes, (std::vector<std::pair<int32_t, uintptr_t>>{{1, 0}}));
}

TEST_F(UiLoginTest, CompletenessIsRaisedByTheHost)
{
    Host(0);
    Type(ACT_CTL_LOGIN_EDIT_ACCOUNT, u"aria");
    Type(ACT_CTL_LOGIN_EDIT_PASSWORD, u"pw");
    Type(ACT_CTL_LOGIN_EDIT_SECURITY, u"x");
    // The account alone is incomplete, and the password completes it. The security field is not
    // required, but its change repeats the complete note, so notes are not held back when the
    // state stays the same.
    EXPECT_EQ(g_notes, (std::vector<std::pair<int32_t, uintptr_t>>{{1, 0}, {1, 1}, {1, 1}}));
    // The password stays as typed.
    EXPECT_EQ(CtlEditGetLength(Child(ACT_CTL_LOGIN_EDIT_PASSWORD)), 2u);
    uint32_t complete = 0;
    FrSendMsg(host, ACT_CTL_LOGIN_MSG_COMPLETE, 0, &complete);
    EXPECT_EQ(complete, 1u);
    FrSendMsg(host, ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, 0, nullptr);
    EXPECT_EQ(g_notes.back(), (std::pair<int32_t, uintptr_t>{1, 0}));
}

TEST_F(UiLoginTest, PageStylesAndFocus)
{
    // Set before the host is built, since the box takes its check from the preference.
    PrefSetFlag(ACT_CTL_LOGIN_PREF_REMEMBER, 1);
    Host(0);
    ASSERT_NE(Child(ACT_CTL_LOGIN_BTN_REMEMBER), 0u);
    uint32_t checked = 0;
    FrSendMsg(Child(ACT_CTL_LOGIN_BTN_REMEMBER), 66, 0, &checked);
    EXPECT_EQ(checked, 1u);
    FrNotifyParent(Child(ACT_CTL_LOGIN_BTN_REMEMBER), 8, 0, 0);
    EXPECT_EQ(PrefGetFlag(ACT_CTL_LOGIN_PREF_REMEMBER), 0u);
    EXPECT_EQ(FrGetFocus(), Child(ACT_CTL_LOGIN_EDIT_ACCOUNT));   // no account preset
    FrDestroy(host);

    // The two styles differ in effect: the remember box is not made at all, while the account edit
    // exists but is disabled.
    Host(ACT_CTL_LOGIN_NO_REMEMBER | ACT_CTL_LOGIN_NO_ACCOUNT, u"aria@demo.example", u"Aria");
    EXPECT_EQ(Child(ACT_CTL_LOGIN_BTN_REMEMBER), 0u);
    EXPECT_EQ(FrIsEnabled(Child(ACT_CTL_LOGIN_EDIT_ACCOUNT)), 0u);
    EXPECT_NE(FrIsEnabled(Child(ACT_CTL_LOGIN_EDIT_SECURITY)), 0u);
    EXPECT_EQ(FrGetFocus(), Child(ACT_CTL_LOGIN_EDIT_PASSWORD));   // account preset
    EXPECT_EQ(std::u16string(Fields().security), u"Aria");

    // Enter: password -> security -> (account disabled) stays.
    FrNotifyParent(Child(ACT_CTL_LOGIN_EDIT_PASSWORD), CTL_EDIT_ENTER, 0, 0);
    EXPECT_EQ(FrGetFocus(), Child(ACT_CTL_LOGIN_EDIT_SECURITY));
    FrNotifyParent(Child(ACT_CTL_LOGIN_EDIT_SECURITY), CTL_EDIT_ENTER, 0, 0);
    EXPECT_EQ(FrGetFocus(), Child(ACT_CTL_LOGIN_EDIT_SECURITY));
    FrDestroy(host);

    // Security disabled: Enter goes account -> password -> account.
    Host(ACT_CTL_LOGIN_NO_SECURITY);
    EXPECT_EQ(FrIsEnabled(Child(ACT_CTL_LOGIN_EDIT_SECURITY)), 0u);
    FrNotifyParent(Child(ACT_CTL_LOGIN_EDIT_ACCOUNT), CTL_EDIT_ENTER, 0, 0);
    EXPECT_EQ(FrGetFocus(), Child(ACT_CTL_LOGIN_EDIT_PASSWORD));
    FrNotifyParent(Child(ACT_CTL_LOGIN_EDIT_PASSWORD), CTL_EDIT_ENTER, 0, 0);
    EXPECT_EQ(FrGetFocus(), Child(ACT_CTL_LOGIN_EDIT_ACCOUNT));
    // After security comes the account, which already has the focus.
    FrNotifyParent(Child(ACT_CTL_LOGIN_EDIT_SECURITY), CTL_EDIT_ENTER, 0, 0);
    EXPECT_EQ(FrGetFocus(), Child(ACT_CTL_LOGIN_EDIT_ACCOUNT));
}

TEST_F(UiLoginTest, RefusedCharactersAreMarked)
{
    Host(0);
    FrAddProc(Child(ACT_CTL_LOGIN_EDIT_ACCOUNT), MarkRecorder, 0);
    Type(ACT_CTL_LOGIN_EDIT_ACCOUNT, u"Ar$ a;\\@b\u00e9");
    // By position, the dollar sign (2), the space (3) and the accented letter (9) are refused. The
    // semicolon, backslash and @ pass.
    EXPECT_EQ(g_marks, (std::vector<uint32_t>{0, 0, 1, 1, 0, 0, 0, 0, 0, 1}));
}

TEST_F(UiLoginTest, SuffixModeAboveTwoIsACallerError)
{
    // In this style the child process runs the test again from its start, so it builds its own
    // host before the assertion fires.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Host(0);
    KV_EXPECT_ASSERTS("UiLogin\\.cpp", "ActCtlLoginLegacyEdit: suffix mode above 2",
                      FrSendMsg(host, ACT_CTL_LOGIN_MSG_SUFFIX_MODE, 3, nullptr));
}
