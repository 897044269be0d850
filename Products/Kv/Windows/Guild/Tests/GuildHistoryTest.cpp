// The status page on the UI kit: history lines with their dates against a
// python datetime model of the packed day and minute, newest first; the
// message of the day's editing modes by rank, a change from elsewhere while
// editing, the rank falling while editing and the submitted text's length.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Base/platform/OsTime.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Guild/GuildContext.h"
#include "Products/Kv/Windows/Guild/GuildHistory.h"
#include "Products/Kv/Windows/Guild/GuildTransaction.h"
#include "Products/Kv/Windows/Guild/GuildWindow.h"
#include "Products/Kv/Windows/Guild/Tests/GuKit.h"
#include "TestSupport/KvTest.h"

namespace guild_history_test {

std::u16string Words(EncodedText text) { return std::u16string(text, text + TextLength(text)); }

std::string Shown(HFrame frame)
{
    std::string out;
    for (const std::u16string& t : UiKitDrawnTexts(frame)) out += std::string(t.begin(), t.end());
    return out;
}

GuCliEvent Event(uint32_t packed, EncodedText text, uint32_t position)
{
    GuCliEvent event;
    event.value = packed;
    for (uint32_t i = 0; i < 63 && text[i] != 0; ++i) event.text[i] = char16_t(text[i]);
    event.position = position;
    return event;
}

class GuildStatusTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        GuKitReset();
        GuildContextCreate();
        GuildTransactionCreate();
        GuKit().ownGuild = 12;
    }
    void TearDown() override
    {
        if (page != 0 && FrIsValid(page) != 0) FrDestroy(page);
        GuildTransactionDestroy();
        GuildContextDestroy();
        UiKitTest::TearDown();
    }
    void Open()
    {
        page = FrCreate(root, 0, 1, GuildStatusPageProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {320, 240};
        FrSetPos(page, pos, size);
        Step();
    }
    HFrame Motd() const { return FrGetChildById(page, GUILD_STATUS_MOTD); }
    HFrame MotdChild(int32_t id) const { return FrGetChildById(Motd(), id); }
    HFrame Events() const { return GuildHistoryEventFrames(FrGetChildById(page, GUILD_STATUS_HISTORY)); }
    std::u16string EditText() const
    {
        std::u16string text(400, u'\0');
        CtlEditGetText(MotdChild(GUILD_MOTD_EDIT), uint32_t(text.size()), text.data());
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        return text;
    }
    void Click(int32_t id) { FrSendMsg(MotdChild(id), CTL_BTN_MSG_CLICK, 0, nullptr); }
    // Edit shown/enabled, submit enabled, cancel enabled, edit read-only.
    std::string Mode() const
    {
        uint32_t readOnly = 0;
        FrSendMsg(MotdChild(GUILD_MOTD_EDIT), CTL_EDIT_MSG_READ_ONLY, 0, &readOnly);
        std::string out;
        out += FrIsShown(MotdChild(GUILD_MOTD_BTN_EDIT)) != 0 ? "shown " : "hidden ";
        for (const int32_t id : {GUILD_MOTD_BTN_EDIT, GUILD_MOTD_BTN_SUBMIT, GUILD_MOTD_BTN_CANCEL})
            out += FrIsEnabled(MotdChild(id)) != 0 ? "1" : "0";
        out += readOnly != 0 ? " read-only" : " writable";
        return out;
    }

    HFrame page = 0;
};

TEST_F(GuildStatusTest, HistoryLinesCarryTheDatesOfThePackedDaysNewestFirst)
{
    // Days since 1900-01-01 in the low half, the minute of the day (noon, so
    // any local zone keeps the day) in the high half.
    const uint32_t days[] = {0, 365, 36524, 45000, 45351, 65535};
    std::ostringstream list;
    for (const uint32_t d : days) list << d << ",";
    std::istringstream model(KvRunPython("import datetime\n"
                                         "for d in [" + list.str() + "]:\n"
                                         "    t = datetime.datetime(1900, 1, 1) + datetime.timedelta(days=d, minutes=720)\n"
                                         "    print(t.year, t.month, t.day)\n"));
    const EncodedText what = TextEncodeId(577);
    std::vector<std::u16string> lines;
    for (uint32_t i = 0; i < std::size(days); ++i) {
        OsTimeParts parts = {};
        model >> parts.year >> parts.month >> parts.day;
        ASSERT_TRUE(model) << "the model's line " << i;
        const uint32_t packed = days[i] | (720u << 16);
        GuKit().events.push_back(Event(packed, what, i));
        const std::u16string want = Words(TextEncodeIdArgs(31279, 10, ConstFormatDateSplit(0, &parts), 11, what, 0));
        EXPECT_EQ(Words(GuildHistoryLine(packed, GuKit().events.back().text)), want) << "day " << days[i];
        lines.push_back(want);
    }
    // A text that is not an encoded text is still shown, as it stands.
    const char16_t garbage[] = {0x0001, 0x0002, 0};
    EXPECT_NE(GuildHistoryLine(45000, garbage), nullptr);

    GuKit().ownRank = 3;
    Open();
    const auto order = [&] {
        std::vector<int32_t> ids;
        for (HFrame e = FrGetRelated(Events(), 1); e != 0; e = FrGetRelated(Events(), 5, e)) ids.push_back(FrGetChildId(e));
        return ids;
    };
    EXPECT_EQ(order(), (std::vector<int32_t>{5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(Shown(FrGetChildById(Events(), 5)).rfind("T31279{", 0), 0u) << Shown(FrGetChildById(Events(), 5));
    // A new event goes on top.
    GuKit().events.push_back(Event(45400 | (720u << 16), what, 6));
    StateMsgSend<UI_MSG_GUILD_EVENT>(GuCliEventMsg{&GuKit().events.back()});
    EXPECT_EQ(order(), (std::vector<int32_t>{6, 5, 4, 3, 2, 1, 0}));
}

TEST_F(GuildStatusTest, MessageOfTheDayEditingByRank)
{
    GuKit().motd = u"Raid at nine";
    GuKit().motdAuthor = u"Lea";
    GuKit().ownMember = u"Ada";
    GuKit().ownRank = 3;
    Open();
    EXPECT_EQ(Mode(), "hidden 100 read-only");
    EXPECT_EQ(EditText(), u"Raid at nine");
    EXPECT_EQ(Shown(MotdChild(GUILD_MOTD_AUTHOR)).rfind("T579{", 0), 0u) << Shown(MotdChild(GUILD_MOTD_AUTHOR));
    FrDestroy(page);

    GuKit().ownRank = 4;
    Open();
    EXPECT_EQ(Mode(), "shown 100 read-only");
    Click(GUILD_MOTD_BTN_EDIT);
    EXPECT_EQ(Mode(), "shown 011 writable");
    EXPECT_NE(FrHasFocus(MotdChild(GUILD_MOTD_EDIT)), 0u);
    Step();
    EXPECT_EQ(Shown(MotdChild(GUILD_MOTD_AUTHOR)), "T578{}");
    // Another officer's change does not overwrite what is being typed.
    CtlEditSetText(MotdChild(GUILD_MOTD_EDIT), u"Typing");
    GuKit().motd = u"Changed";
    GuKit().motdAuthor = u"Bo";
    StateMsgSend<UI_MSG_GUILD_ANNOUNCEMENT>({GuKit().motd.c_str(), GuKit().motdAuthor.c_str()});
    EXPECT_EQ(EditText(), u"Typing");
    // Cancel brings the current text back; a change now shows at once.
    Click(GUILD_MOTD_BTN_CANCEL);
    EXPECT_EQ(Mode(), "shown 100 read-only");
    EXPECT_EQ(EditText(), u"Changed");
    GuKit().motd = u"";
    GuKit().motdAuthor = u"";
    StateMsgSend<UI_MSG_GUILD_ANNOUNCEMENT>({GuKit().motd.c_str(), GuKit().motdAuthor.c_str()});
    EXPECT_EQ(EditText(), u"");
    Step();
    EXPECT_EQ(Shown(MotdChild(GUILD_MOTD_AUTHOR)).find("T579"), std::string::npos) << "no author";

    // The rank falling below 4 while editing cancels and hides the buttons.
    Click(GUILD_MOTD_BTN_EDIT);
    GuKit().ownRank = 3;
    StateMsgSend<UI_MSG_GUILD_RANK>({3});
    EXPECT_EQ(Mode(), "hidden 100 read-only");
    EXPECT_TRUE(GuKit().requests.empty());

    // Submit sends at most 256 characters (Enter clicks it) and names the player.
    GuKit().ownRank = 5;
    StateMsgSend<UI_MSG_GUILD_RANK>({5});
    Click(GUILD_MOTD_BTN_EDIT);
    const std::u16string longText(300, u'x');
    CtlEditSetText(MotdChild(GUILD_MOTD_EDIT), longText.c_str());
    FrNotifyParent(MotdChild(GUILD_MOTD_EDIT), CTL_EDIT_ENTER, 0, 0);
    ASSERT_EQ(GuKit().requests.size(), 1u);
    EXPECT_EQ(GuKit().requests[0], "191 " + std::string(GUILD_MOTD_LONGEST, 'x') + " 0");
    EXPECT_EQ(Mode(), "shown 100 read-only");
    Step();
    EXPECT_EQ(Shown(MotdChild(GUILD_MOTD_AUTHOR)).rfind("T579{", 0), 0u);
    // Escape while editing cancels.
    Click(GUILD_MOTD_BTN_EDIT);
    FrNotifyParent(MotdChild(GUILD_MOTD_EDIT), CTL_EDIT_ESCAPE, 0, 0);
    EXPECT_EQ(Mode(), "shown 100 read-only");
    EXPECT_EQ(GuKit().requests.size(), 1u);
}

} // namespace guild_history_test
