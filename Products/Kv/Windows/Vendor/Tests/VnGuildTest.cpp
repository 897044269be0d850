// The guild registration and faction allegiance panels on the UI kit, with
// the real name entry controls (whose rules are checked against the name
// checker first): the register button following gold, validity and
// membership, the request, the refusal naming the typed guild, the member
// page turning into the form; the allegiance state texts and what shows
// for each side, guild and point count, the first name typed again, the
// request on Enter, and the results of its own kind only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Base/rtl/Array.h"
#include "Products/Kv/Text/GmName.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/UiNameCreator.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Vendor/Tests/VnKit.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnGuildRegister.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnText.h"

namespace {

// The price the open record carries, so it is both the gold limit the tests step around and the
// first number of the expected register call.
constexpr uint32_t kFee = 100;
constexpr uint32_t kLatin = 2;   // the alphabet of territory 0

// Builds the call the dialog fake is expected to record: the child id, then each word of the
// encoded text in decimal up to the zero. It comes back as a list of one, so comparing it with the
// recorded calls also fails when a second dialog opens.
std::vector<std::string> DialogOf(EncodedText text, int32_t child)
{
    std::string dialog = "dialog " + std::to_string(child);
    for (const uint16_t* w = text; *w != 0; ++w) dialog += " " + std::to_string(*w);
    return {dialog};
}

// Reads back the encoded words a text control holds. The markup control is asked by message, the
// plain one through CtlTextGetText, so markup must match the kind of the frame.
std::u16string Encoded(HFrame text, bool markup = false)
{
    TArray<char16_t> words;
    if (markup) FrSendMsg(text, CTL_TEXTML_MSG_GET_TEXT, 0, &words);
    else CtlTextGetText(text, &words);
    // The string is built up to the first zero word, which an empty array does not have, so that
    // case is answered apart.
    return words.Count() != 0 ? std::u16string(words.Data()) : std::u16string();
}
std::u16string Encoded(EncodedText text) { return std::u16string(reinterpret_cast<const char16_t*>(text), TextLength(text)); }

class VnGuildTest : public VnTest {
protected:
    void SetUp() override
    {
        VnTest::SetUp();
        UiKitSetAccount(u"ann@example.org", 0, 1);
    }
    // Undoes SetUp in reverse: the session goes first, while the base fixture's kit is still up.
    void TearDown() override
    {
        UiKitSessionReset();
        VnTest::TearDown();
    }
    // Opens the panel as the window would, with the record's address as the creation parameter.
    // The record is a local and ends with this call, so the panel has to take what it needs while
    // it is created or in the first Step.
    HFrame Register()
    {
        const VendorOpenRecord record = {VN_KIND_GUILD_REGISTER, 20, kFee, 1};
        panel = Make(VnGuildRegisterProc, 0, reinterpret_cast<uintptr_t>(&record));
        Step();
        return panel;
    }
    HFrame Allegiance(uint32_t faction = 0)
    {
        const VendorFactionRecord record = {{VN_KIND_GUILD_FACTION, 20, 0, 1}, faction};
        panel = Make(VnGuildAdjustFactionProc, 0, reinterpret_cast<uintptr_t>(&record));
        Step();
        return panel;
    }
    HFrame Child(int32_t id) const { return ChildOf(panel, id); }
    // The name and tag boxes sit three levels down: the entry view's content, the name or tag
    // control in it, and that control's edit box.
    HFrame Entry(int32_t which) const
    {
        return ChildOf(ChildOf(CtlViewGetContent(Child(VN_GREG_ENTRY)), which), UI_NAME_EDIT);
    }
    // The kit's amount changes before the broadcast, so a panel finds the same gold whether it
    // reads the message or asks the item client. 700 is the kit's default own inventory.
    static void Gold(uint32_t gold)
    {
        VnKit().gold = gold;
        const uint32_t words[2] = {700, gold};
        FrBroadcastMsg(VN_UI_GOLD, words, nullptr);
    }
    // The first word is the transaction kind the answer belongs to; a refusal carries its code as
    // the second.
    static void Answer(uint32_t message, std::vector<uint32_t> words) { FrBroadcastMsg(message, words.data(), nullptr); }
    // The first name as the text system delivers the own player's name.
    void Named(const char16_t* name)
    {
        const FrTextReadyMsg ready = {0, name};
        SendFrame(panel, FR_MSG_TEXT_READY, &ready);
    }
    HFrame ConfirmEdit() const { return ChildOf(Child(VN_GFAC_CONFIRM), VN_GFAC_CONFIRM_EDIT); }

    HFrame panel = 0;
};

TEST_F(VnGuildTest, TheRegisterButtonFollowsGoldNameAndTag)
{
    // The entries' rules first: the name and the tag typed below pass them.
    char16_t marked[34];
    // failed starts at 1, so the first assert passes just when the check has really written its
    // result.
    uint32_t failed = 1, remaining = 0;
    GmNameCheck(1, marked, u"Iron Wolves", 33, kLatin, &failed, &remaining);
    ASSERT_EQ(failed, 0u);
    GmNameCheck(2, marked, u"IRON", 33, kLatin, &failed, &remaining);
    ASSERT_EQ(failed, 0u);

    VnKit().gold = kFee;
    Register();
    EXPECT_EQ(VnKit().goldShown[Child(VN_GREG_GOLD)], kFee);
    EXPECT_EQ(FrIsEnabled(Child(VN_GREG_BUTTON)), 0u) << "nothing typed";
    Type(Entry(VN_GREG_ENTRY_NAME), u"Iron Wolves");
    EXPECT_EQ(FrIsEnabled(Child(VN_GREG_BUTTON)), 0u) << "no tag";
    Type(Entry(VN_GREG_ENTRY_TAG), u"IRON");
    EXPECT_NE(FrIsEnabled(Child(VN_GREG_BUTTON)), 0u) << "gold equal to the fee";
    // With the name and tag left as they are, 99 gold against a fee of 100 must disable the
    // button, and 100 must enable it again.
    Gold(kFee - 1);
    EXPECT_EQ(FrIsEnabled(Child(VN_GREG_BUTTON)), 0u) << "one gold less";
    Gold(kFee);
    EXPECT_NE(FrIsEnabled(Child(VN_GREG_BUTTON)), 0u);

    FrSendMsg(Child(VN_GREG_BUTTON), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(VnKitCalls("register"), std::vector<std::string>{"register 100 Iron Wolves IRON"});
    EXPECT_EQ(FrIsEnabled(Child(VN_GREG_BUTTON)), 0u) << "pending";
    // 105 gold would pay the fee, but a gold change must not free the button while the request
    // waits for its answer.
    Gold(kFee + 5);
    EXPECT_EQ(FrIsEnabled(Child(VN_GREG_BUTTON)), 0u) << "still pending";

    // Another kind's refusal changes nothing; code 14 names the typed guild.
    Answer(VN_UI_REFUSED, {VN_KIND_GUILD_FACTION, 14});
    EXPECT_TRUE(VnKitCalls("dialog").empty());
    Answer(VN_UI_REFUSED, {VN_KIND_GUILD_REGISTER, VN_GREG_CODE_NAME});
    // The typed name goes into the refusal as a markup literal, so the expected text needs the
    // same quoting before it becomes argument 7.
    const std::u16string quoted = VnMarkupLiteral(u"Iron Wolves");
    EXPECT_EQ(VnKitCalls("dialog"),
              DialogOf(TextEncodeIdArgs(VendorFailureTextId(VN_KIND_GUILD_REGISTER, VN_GREG_CODE_NAME), 7, quoted.c_str(), 0),
                       VN_GREG_DIALOG));
    EXPECT_NE(FrIsEnabled(Child(VN_GREG_BUTTON)), 0u) << "idle again";

    // A success closes the window.
    FrSendMsg(Child(VN_GREG_BUTTON), CTL_BTN_MSG_CLICK, 0, nullptr);
    // Cleared after the click, so that what the parent hears next comes from the answer alone.
    VnNotes().clear();
    Answer(VN_UI_SUCCEEDED, {VN_KIND_GUILD_REGISTER});
    // The 1 is the child id Make gives the panel by default.
    EXPECT_EQ(VnNotes(), (std::vector<VnNote>{{1, VN_PANEL_NOTIFY_CLOSE, 0}}));
}

TEST_F(VnGuildTest, LeavingTheGuildTurnsTheMemberPageIntoTheForm)
{
    VnKit().ownGuild = 7;
    VnKit().guildNames[7] = u"Iron Wolves";
    // More than the fee, so the button found disabled further down can't be blamed on the gold.
    VnKit().gold = 1000;
    Register();
    EXPECT_EQ(Encoded(Child(VN_GREG_MEMBER)), Encoded(TextEncodeIdArgs(VN_GREG_TEXT_MEMBER, 7, u"Iron Wolves", 0)));
    EXPECT_EQ(Child(VN_GREG_ENTRY), 0u);
    EXPECT_EQ(Child(VN_GREG_BUTTON), 0u);
    // The message that follows carries no data, so the kit must already say that there is no guild
    // when the panel hears it.
    VnKit().ownGuild = 0;
    FrBroadcastMsg(UI_MSG_GUILD_LEFT, nullptr, nullptr);
    Step();
    EXPECT_EQ(Child(VN_GREG_MEMBER), 0u);
    ASSERT_NE(Child(VN_GREG_ENTRY), 0u);
    EXPECT_NE(Child(VN_GREG_GOLD), 0u);
    EXPECT_EQ(FrIsEnabled(Child(VN_GREG_BUTTON)), 0u) << "nothing typed yet";
    // A second leave message finds the form already there and must not take it away.
    FrBroadcastMsg(UI_MSG_GUILD_LEFT, nullptr, nullptr);
    EXPECT_NE(Child(VN_GREG_ENTRY), 0u) << "the form stays";
    VnNotes().clear();
    // The kit still reports no guild here, so the joined message by itself has to close the
    // window.
    FrBroadcastMsg(UI_MSG_GUILD_JOINED, nullptr, nullptr);
    EXPECT_EQ(VnNotes(), (std::vector<VnNote>{{1, VN_PANEL_NOTIFY_CLOSE, 0}})) << "joining closes the window";
}

TEST_F(VnGuildTest, TheStateTextAndWhatShowsFollowGuildSideAndPoints)
{
    struct Case {
        const char* what;
        uint32_t guild, allySide, total1, total3;
        uint32_t text;
        bool requirement, confirm;
    };
    // total1 counts for the page's own side and total3 for the other. The larger one picks the
    // character's side: 100 against 200 gives the other side, while 5000 against 5000 gives none
    // and leaves the confirmation open. With no side against it, the text follows total1: 1014 at
    // 2499, 1016 at 4999, 1011 at 5000.
    const Case cases[] = {
        {"5000 points", 7, 0, 5000, 0, 1011, true, true},
        {"4999 points", 7, 0, 4999, 0, 1016, true, false},
        {"2499 points", 7, 0, 2499, 0, 1014, true, false},
        {"no guild", 0, 0, 5000, 0, 1017, false, false},
        {"the alliance on the other side", 7, 1, 5000, 0, 1015, false, false},
        {"the character on the other side", 7, 0, 100, 200, 1013, false, false},
        {"equal totals: no side", 7, 0, 5000, 5000, 1011, true, true},
    };
    VnKit().allianceLeader = 9;
    VnKit().guildNames[9] = u"Leaders";
    for (const Case& c : cases) {
        // The kit is filled before the panel is made, so that the page is built from this case's
        // values; a new panel is made for each case.
        VnKit().ownGuild = c.guild;
        VnKit().allianceFaction = c.allySide;
        VnKit().alliancePoints = 12345;
        VnKit().totals[1] = c.total1;
        VnKit().totals[3] = c.total3;
        Allegiance(0);
        Named(u"Ada");
        const std::u16string first = VnMarkupLiteral(u"Ada"), leader = VnMarkupLiteral(u"Leaders");
        // The five arguments are the same for each state, whichever of them its text uses, so a
        // case differs in the text id and in total1.
        EXPECT_EQ(Encoded(Child(VN_GFAC_STATE), true),
                  Encoded(TextEncodeIdArgs(c.text, 1, 12345u, 2, c.total1, 3, VN_GFAC_POINTS, 7, first.c_str(), 8,
                                           leader.c_str(), 0)))
            << c.what;
        EXPECT_EQ(FrIsShown(Child(VN_GFAC_REQUIREMENT)) != 0, c.requirement) << c.what;
        EXPECT_EQ(FrIsShown(Child(VN_GFAC_CONFIRM)) != 0, c.confirm) << c.what;
        EXPECT_EQ(FrIsShown(Child(VN_GFAC_GIVE)) != 0, c.confirm) << c.what;
        EXPECT_EQ(FrIsEnabled(Child(VN_GFAC_GIVE)), 0u) << c.what << ": nothing typed";
        FrDestroy(panel);
    }
    // The state texts of kind 1.
    const uint32_t kind1[] = {VnFactionStateText(1, true, 1, 4, 5000), VnFactionStateText(1, true, 1, 0, 5000),
                              VnFactionStateText(1, true, 1, 1, 100), VnFactionStateText(1, true, 0, 1, 5000),
                              VnFactionStateText(1, true, 1, 1, 3000), VnFactionStateText(1, false, 1, 1, 5000)};
    // The same six states in the same order as 1011, 1013, 1014, 1015, 1016 and 1017 on the other
    // page. A fourth argument of 4 stands for no side and gives the ready text, while 0 is the
    // opposite side here.
    EXPECT_EQ(std::vector<uint32_t>(std::begin(kind1), std::end(kind1)),
              (std::vector<uint32_t>{31190, 31191, 31192, 31193, 31194, 31195}));
}

TEST_F(VnGuildTest, TheFirstNameTypedAgainGivesThePoints)
{
    VnKit().ownGuild = 7;
    VnKit().allianceFaction = 0;
    VnKit().totals[1] = 5000;
    Allegiance(0);
    Named(u"DeLuca [Guild]");
    // The box title-cases what is typed: "DeLuca" arrives as "Deluca".
    Type(ConfirmEdit(), u"DeLuca");
    EXPECT_EQ(FrIsEnabled(Child(VN_GFAC_GIVE)), 0u) << "another case";
    // Enter must pass the same test as the button: with "Deluca" in the box and "DeLuca" expected,
    // no request goes out.
    Raise(ConfirmEdit(), CTL_EDIT_ENTER);
    EXPECT_TRUE(VnKitCalls("request46").empty()) << "Enter without a match";
    FrDestroy(panel);

    Allegiance(0);
    Named(u"Ada");
    Type(ConfirmEdit(), u"Ad");
    EXPECT_EQ(FrIsEnabled(Child(VN_GFAC_GIVE)), 0u);
    // Type adds to what is in the box, so "Ad" and then "a" make "Ada".
    Type(ConfirmEdit(), u"a");
    EXPECT_NE(FrIsEnabled(Child(VN_GFAC_GIVE)), 0u) << "the exact name";
    Raise(ConfirmEdit(), CTL_EDIT_ENTER);
    // Enter sends the request without the button being clicked, and the single entry shows that it
    // went out once.
    EXPECT_EQ(VnKitCalls("request46"), std::vector<std::string>{"request46 0 0 5000"});
    EXPECT_EQ(FrIsEnabled(Child(VN_GFAC_GIVE)), 0u) << "pending";
    EXPECT_EQ(FrIsEnabled(Child(VN_GFAC_CONFIRM)), 0u) << "pending";

    // Answers are broadcast, so a panel also hears those for other kinds; the first word must keep
    // this one pending.
    Answer(VN_UI_REFUSED, {VN_KIND_GUILD_REGISTER, 3});
    EXPECT_EQ(FrIsEnabled(Child(VN_GFAC_GIVE)), 0u) << "another kind";
    Answer(VN_UI_REFUSED, {VN_KIND_GUILD_FACTION, 3});
    EXPECT_EQ(VnKitCalls("dialog"), DialogOf(TextEncodeId(VendorFailureTextId(VN_KIND_GUILD_FACTION, 3)), VN_GFAC_DIALOG));
    EXPECT_NE(FrIsEnabled(Child(VN_GFAC_GIVE)), 0u) << "idle again";
    // The name is still in the box after the refusal, so a click can send again and give the
    // success something to answer.
    FrSendMsg(Child(VN_GFAC_GIVE), CTL_BTN_MSG_CLICK, 0, nullptr);
    VnNotes().clear();
    Answer(VN_UI_SUCCEEDED, {VN_KIND_GUILD_FACTION});
    EXPECT_TRUE(VnNotes().empty()) << "the panel stays open";
    EXPECT_NE(FrIsEnabled(Child(VN_GFAC_GIVE)), 0u);

    // Points given away: the totals' broadcast hides the confirmation.
    VnKit().totals[1] = 0;
    // The message argument is the number 1 itself, cast to a pointer, and not an address. It names
    // the total that changed, which the kit has already set to 0.
    FrBroadcastMsg(VN_UI_CHAR_TOTAL, reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    EXPECT_EQ(FrIsShown(Child(VN_GFAC_CONFIRM)), 0u);
    EXPECT_EQ(FrIsShown(Child(VN_GFAC_GIVE)), 0u);
}

TEST_F(VnGuildTest, AFactionKindOutsideTheTableLeavesThePageEmpty)
{
    // Only the frame itself exists then. The broadcasts below still reach it and must cope with
    // the children being absent.
    Allegiance(2);
    EXPECT_EQ(FrGetRelated(panel, FR_REL_FIRST_CREATED, 0), 0u);
    FrBroadcastMsg(UI_MSG_GUILD_LEFT, nullptr, nullptr);
    FrBroadcastMsg(VN_UI_CHAR_TOTAL, reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    Step();
}

} // namespace
