// The name entry on the UI kit: the alphabets a territory offers, the rule
// lines of each alphabet and kind, the check's message, icons and marks
// (the name rules of Products/Kv/Text are the oracle), and the re-check when
// the alphabet changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/GmName.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/Tests/Char/CharUiKit.h"
#include "Products/Kv/Ui/UiNameCreator.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "TestSupport/KvTest.h"

namespace {

// The marks the entry sends its edit box, caught on the way.
std::vector<uint32_t> g_marks;
uint32_t MarkRecorder(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == CTL_EDIT_MSG_SET_MARKS) {
        const auto* m = reinterpret_cast<const CtlEditMarks*>(arg);
        g_marks.assign(m->marks, m->marks + m->count);
    }
    return FrCallBaseProc(record, arg, out);
}

class UiNameCreatorTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        EdSetCrashDialogHook(KvReportOnStderr);
        PrefInitialize();
        UiKitSessionReset();
        CharNotes().clear();
    }
    void TearDown() override
    {
        UiKitSessionReset();
        UiKitTest::TearDown();
    }
    void Open(int32_t territory, uint32_t kind)
    {
        UiKitSetAccount(u"ann@example.org", territory, 1);
        parent = FrCreate(root, 0, 30, CharParentProc, 0, nullptr);
        const UiNameCreatorCreate create{kind};
        entry = FrCreate(parent, 0x300, 4, UiNameCreatorProc, reinterpret_cast<uintptr_t>(&create), nullptr);
        const float pos[2] = {0, 0}, size[2] = {300, 230};
        FrSetPos(parent, pos, size);
        FrSetPos(entry, pos, size);
        FrAddProc(Child(UI_NAME_EDIT), MarkRecorder, 0);
        Step();
    }
    HFrame Child(int32_t id) const { return FrGetChildById(entry, id); }
    std::u16string LineText(int32_t line) const
    {
        return CharEncoded(FrGetChildById(Child(UI_NAME_FIRST_LINE + line), 1));
    }
    bool Shown(int32_t id) const { return Child(id) != 0 && FrIsShown(Child(id)) != 0; }
    std::vector<int32_t> Lines() const
    {
        std::vector<int32_t> out;
        for (HFrame c = FrGetRelated(entry, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(entry, FR_REL_NEXT_CREATED, c))
            if (FrGetChildId(c) >= UI_NAME_FIRST_LINE && FrIsShown(c) != 0) out.push_back(FrGetChildId(c) - UI_NAME_FIRST_LINE);
        std::sort(out.begin(), out.end());
        return out;
    }
    uint32_t Valid() const
    {
        uint32_t v = 9;
        FrSendMsg(entry, UI_NAME_MSG_IS_VALID, 0, &v);
        return v;
    }
    // Types a text and checks the message, icons and validity against the name rules.
    void CheckTyped(const std::u16string& text, uint32_t kind, uint32_t alphabet)
    {
        CharRetype(Child(UI_NAME_EDIT), text);
        char16_t marked[34] = {};
        uint32_t failed = 0, remaining = 0;
        const std::u16string first = text.substr(0, 33);
        GmNameCheck(kind, marked, first.c_str(), 33, alphabet, &failed, &remaining);
        const EncodedText message = (failed & 1) != 0 ? TextEncodeId(1173)
                                    : remaining > 0   ? TextEncodeIdArgs(1171, 1, remaining, 0)
                                                      : TextEncodeId(1172);
        EXPECT_EQ(CharEncoded(Child(UI_NAME_MESSAGE), true), CharText(message)) << std::string(text.begin(), text.end());
        for (const int32_t line : Lines()) {
            const bool passed = (failed & UiNameRuleBits(uint32_t(line))) == 0;
            EXPECT_EQ(CharIconCell(Child(UI_NAME_FIRST_LINE + line)), passed ? 1 : 3) << "line " << line;
        }
        EXPECT_EQ(Valid(), failed == 0 ? 1u : 0u);
        ASSERT_FALSE(CharNotes().empty());
        EXPECT_EQ(CharNotes().back().code, 6u);
    }
    HFrame parent = 0, entry = 0;
};

TEST_F(UiNameCreatorTest, OneAlphabetHidesTheListAndTheChecksFollowTheRules)
{
    Open(0, 0);   // territory 0: Latin letters and spaces only (alphabet 2, mask 59)
    EXPECT_FALSE(Shown(UI_NAME_ALPHABETS));
    EXPECT_FALSE(Shown(UI_NAME_CAPTION));
    EXPECT_TRUE(Shown(UI_NAME_HINT));
    EXPECT_EQ(CharEncoded(Child(UI_NAME_HINT)), CharText(TextEncodeId(1176)));
    EXPECT_EQ(Lines(), (std::vector<int32_t>{0, 1, 2, 4}));
    uint32_t minimum = 0, maximum = 0;
    GmNameGetLengths(0, 2, &minimum, &maximum);
    EXPECT_EQ(LineText(0), CharText(TextEncodeIdArgs(1180, 1, maximum, 0)));   // the empty text is not too long
    EXPECT_EQ(LineText(4), CharText(TextEncodeIdArgs(1191, 1, -1, 0)));   // nor two words

    const std::u16string exact = u"Abcdefghi Jklmnopqr";   // the maximum: nothing left
    ASSERT_EQ(exact.size(), maximum);
    for (const std::u16string& text : {std::u16string(u"Ab"), std::u16string(u"Abc Def"), exact,
                                       std::u16string(u"Abcdefghi Jklmnopqrs"), std::u16string(u"Abc")})
        CheckTyped(text, 0, 2);
    CharRetype(Child(UI_NAME_EDIT), exact);
    EXPECT_EQ(CharEncoded(Child(UI_NAME_MESSAGE), true), CharText(TextEncodeId(1172)));
    CharRetype(Child(UI_NAME_EDIT), exact + u"s");
    EXPECT_EQ(CharEncoded(Child(UI_NAME_MESSAGE), true), CharText(TextEncodeId(1173)));
    EXPECT_EQ(CharIconCell(Child(UI_NAME_FIRST_LINE)), 3);   // line 0 failed
    // The passed line's text is the "passed" string.
    CharRetype(Child(UI_NAME_EDIT), u"Abc Def");
    EXPECT_EQ(LineText(4), CharText(TextEncodeIdArgs(1192, 1, -1, 0)));

    // Marks: each offending character alone, and all beyond what the check copies.
    CharRetype(Child(UI_NAME_EDIT), u"Ab1 Cd");
    EXPECT_EQ(g_marks, (std::vector<uint32_t>{0, 0, 1, 0, 0, 0}));
    const std::u16string longName(40, u'a');
    CharRetype(Child(UI_NAME_EDIT), longName);
    uint32_t length = 0;
    FrSendMsg(entry, UI_NAME_MSG_GET_LENGTH, 0, &length);
    ASSERT_EQ(g_marks.size(), length);
    char16_t marked[34] = {};
    uint32_t failed = 0, remaining = 0;
    char16_t typed[64] = {};
    FrSendMsg(entry, UI_NAME_MSG_GET_TEXT, 64, typed);
    GmNameCheck(0, marked, typed, 33, 2, &failed, &remaining);
    uint32_t copied = 0;
    while (marked[copied] != 0) ++copied;
    ASSERT_LT(copied, length);
    for (uint32_t i = copied; i < length; ++i) EXPECT_EQ(g_marks[i], 1u) << i;
}

TEST_F(UiNameCreatorTest, ChangingTheAlphabetRebuildsTheLinesAndRechecksTheText)
{
    Open(1, 0);   // territory 1: alphabets 4 and 2
    EXPECT_TRUE(Shown(UI_NAME_ALPHABETS));
    EXPECT_TRUE(Shown(UI_NAME_CAPTION));
    uint32_t count = 0;
    FrSendMsg(Child(UI_NAME_ALPHABETS), CTL_DROP_LIST_MSG_COUNT, reinterpret_cast<uintptr_t>(&count), nullptr);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(CharEncoded(Child(UI_NAME_HINT)), CharText(TextEncodeId(1178)));
    EXPECT_EQ(Lines(), (std::vector<int32_t>{0, 1, 2, 3}));   // mask 23
    CheckTyped(u"Ab1 Cd", 0, 4);
    EXPECT_EQ(CharIconCell(Child(UI_NAME_FIRST_LINE + 2)), 1);   // digits are allowed in alphabet 4
    const size_t notes = CharNotes().size();
    // The player picks alphabet 2: the unchanged text is checked against its rules.
    FrSendMsg(Child(UI_NAME_ALPHABETS), CTL_DROP_LIST_MSG_CHOOSE, 1, nullptr);
    FrNotifyParent(Child(UI_NAME_ALPHABETS), 6, 1, 0);
    Step();
    EXPECT_EQ(CharNotes().size(), notes + 1);
    EXPECT_EQ(Lines(), (std::vector<int32_t>{0, 1, 2, 4}));
    EXPECT_EQ(CharEncoded(Child(UI_NAME_HINT)), CharText(TextEncodeId(1176)));
    EXPECT_EQ(LineText(2), CharText(TextEncodeIdArgs(1197, 1, -1, 0)));
    EXPECT_EQ(CharIconCell(Child(UI_NAME_FIRST_LINE + 2)), 3);   // the digit fails line 2 now
    EXPECT_EQ(Valid(), 0u);
    EXPECT_EQ(g_marks, (std::vector<uint32_t>{0, 0, 1, 0, 0, 0}));
}

TEST_F(UiNameCreatorTest, GuildTagsShowNoHintAndTheirOwnLines)
{
    Open(1, 2);
    EXPECT_FALSE(Shown(UI_NAME_HINT));
    EXPECT_FALSE(Shown(UI_NAME_ALPHABETS));   // one alphabet for tags
    EXPECT_EQ(GmNameGetRules(2, 4), 115u);
    EXPECT_EQ(Lines(), (std::vector<int32_t>{0, 1, 2, 5}));
    CheckTyped(u"AB", 2, 4);
    CheckTyped(u"A", 2, 4);
    // Line 2 of a tag in alphabet 4 has its own text.
    int32_t param = 0;
    EXPECT_EQ(UiNameRuleText(2, 2, 4, 1, &param), 1204u);
    EXPECT_EQ(UiNameRuleText(2, 0, 4, 0, &param), 1201u);
    EXPECT_EQ(UiNameRuleText(3, 0, 0, 1, &param), 18431u);
    EXPECT_EQ(UiNameRuleText(5, 0, 5, 1, &param), 3u);   // alphabet not set
    EXPECT_EQ(param, -1);
    KV_EXPECT_ASSERTS(".*UiNameCreator\\.cpp", "UiNameRuleLine: alphabet 2 has no script line",
                      UiNameRuleText(3, 0, 2, 0, &param));
}

} // namespace
