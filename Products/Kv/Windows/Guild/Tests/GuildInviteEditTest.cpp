// The invite editor: disabled while empty, Enter clicks it; a short purse
// shows the kind's text with the missing amount and sends nothing; the
// confirmed question starts the kind's request with the typed name, then
// empties the edit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Guild/GuildInviteEdit.h"
#include "Products/Kv/Windows/Guild/GuildTransaction.h"
#include "Products/Kv/Windows/Guild/Tests/GuKit.h"

namespace {

// What the purse function at the end of the file reports. The setup does not reset it, so each
// test sets its own amount before using an editor.
uint32_t g_gold = 0;
std::vector<uint32_t> g_formatted;

class GuildInviteEditTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        GuKitReset();
        g_formatted.clear();
        GuildTransactionCreate();
    }
    void TearDown() override
    {
        GuildTransactionDestroy();
        UiKitTest::TearDown();
    }
    // The kind is the creation parameter. Every editor gets child id 1, so a test making several
    // must destroy one before the next.
    HFrame Make(uint32_t kind)
    {
        const HFrame editor = FrCreate(root, 0, 1, GuildInviteEditProc, kind, nullptr);
        const float pos[2] = {0, 0}, size[2] = {300, 30};
        FrSetPos(editor, pos, size);
        Step();
        return editor;
    }
    // Sends the change notification by hand after setting the text, because the button's state is
    // to follow from that notification.
    static void Type(HFrame editor, const char16_t* text)
    {
        CtlEditSetText(FrGetChildById(editor, GUILD_INVITE_EDIT), text);
        FrNotifyParent(FrGetChildById(editor, GUILD_INVITE_EDIT), CTL_EDIT_CHANGED, 0, 0);
    }
    static void Enter(HFrame editor) { FrNotifyParent(FrGetChildById(editor, GUILD_INVITE_EDIT), CTL_EDIT_ENTER, 0, 0); }
};

TEST_F(GuildInviteEditTest, EmptyDisablesAndShortPurseSendsNothing)
{
    g_gold = 50;
    const HFrame editor = Make(GUILD_INVITE_GUEST);
    const HFrame button = FrGetChildById(editor, GUILD_INVITE_BUTTON);
    EXPECT_EQ(FrIsEnabled(button), 0u);
    // Enter goes through the button, so with an empty edit and a disabled button it must not even
    // show a message.
    Enter(editor);
    EXPECT_TRUE(GuKit().shown.empty());
    Type(editor, u"Visitor");
    EXPECT_NE(FrIsEnabled(button), 0u);
    Enter(editor);
    ASSERT_EQ(GuKit().shown.size(), 1u);
    EXPECT_EQ(GuKit().shown[0].where, "dialog 3");
    EXPECT_EQ(GuKit().shown[0].id, 28232u);
    EXPECT_TRUE(GuKit().shown[0].Has(u"Visitor"));
    // The amount shown is what is missing, not the price. The question frame is absent too, so a
    // short purse stops before anything can be confirmed.
    EXPECT_EQ(g_formatted, std::vector<uint32_t>{50});   // 100 cost - 50 held
    EXPECT_EQ(FrGetChildById(editor, GUILD_INVITE_ASK), 0u);
    EXPECT_TRUE(GuKit().requests.empty());
    Type(editor, u"");
    EXPECT_EQ(FrIsEnabled(button), 0u);
}

TEST_F(GuildInviteEditTest, ConfirmedQuestionStartsTheKindsRequest)
{
    struct Case {
        uint32_t kind;
        const char* sent;
    };
    // A sent line reads as message, name, a number that differs by kind, and the running request
    // number. The last goes 1, 2, 3 because the loop clears only the recorded lines, not the
    // counter.
    const Case cases[] = {{GUILD_INVITE_GUEST, "182 Visitor 1 1"}, {GUILD_INVITE_MEMBER, "182 Visitor 2 2"},
                          {GUILD_INVITE_ALLIANCE, "182 Visitor 0 3"}};
    // Enough for all three kinds, so the amount formatted below is the full cost and not a
    // shortfall.
    g_gold = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        GuKit().requests.clear();
        g_formatted.clear();
        const HFrame editor = Make(c.kind);
        Type(editor, u"Visitor");
        Enter(editor);
        const HFrame ask = FrGetChildById(editor, GUILD_INVITE_ASK);
        ASSERT_NE(ask, 0u);
        // The question carries the kind's request in its user value, so the answer can be matched
        // to what was asked. Nothing is sent until the yes notification.
        EXPECT_EQ(FrGetUserValue(ask), GuildInviteGetRow(c.kind).request);
        EXPECT_EQ(g_formatted, std::vector<uint32_t>{GuildInviteGetRow(c.kind).cost});
        EXPECT_TRUE(GuKit().requests.empty());
        FrNotifyParent(ask, GUILD_ASK_YES, 0, 0);
        EXPECT_EQ(GuKit().requests, std::vector<std::string>{c.sent});
        EXPECT_EQ(CtlEditGetLength(FrGetChildById(editor, GUILD_INVITE_EDIT)), 0u);
        EXPECT_EQ(FrIsEnabled(FrGetChildById(editor, GUILD_INVITE_BUTTON)), 0u);
        FrDestroy(editor);
    }
    EXPECT_EQ(GuildInviteGetRow(GUILD_INVITE_GUEST).confirmText, 524u);
}

} // namespace

// These two are defined outside the unnamed namespace so that the code under test links to them in
// place of the item client.
uint32_t ItCliGetGold() { return g_gold; }
// Records each amount in order, then returns a well-formed encoded text with the amount as its
// argument, so the caller can nest it in its own message.
EncodedText ItCliFormatGold(uint32_t amount, bool)
{
    g_formatted.push_back(amount);
    return TextEncodeIdArgs(4, 1, amount, 0);
}
