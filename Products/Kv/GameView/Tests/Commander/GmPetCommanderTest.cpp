// The pet commander window over the real frame framework and character
// client's pet table: the pet handed to its children, the open, close and
// presence broadcasts, the title with the party window's number, the three
// buttons' requests (14 then 13), cells, enable state and tooltips, and the
// pet's own broadcasts (behaviour, target, gone).
#include "Products/Kv/GameView/GmPetCommander.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Agent/AvSelect.h"
#include "Products/Kv/GameView/Tests/Commander/CommanderKit.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliHero.h"

namespace {

// Opens the commander window for pet 40 under the kit's parent frame and drives it through clicks,
// selection changes and edits of the pet table. The fixture puts that pet into the table but
// leaves opening to the tests, because listeners and the number's answerer must exist before
// creation sends its messages. Requests are compared as text in CommanderFake().sent, such as
// "13(40,2)" for message 13, pet 40 and value 2, while cells, tooltips and the pet are read by
// messages to the live frames.
constexpr uint32_t kPet = 40;
constexpr uint32_t kPetFoe = 77;
constexpr uint32_t kPetRow = 47;

using PetStrings = std::vector<std::string>;

// Answers the party window's number question for the pet with 3.
uint32_t NumberProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The pet behind arg is read only after the null test. For another pet out is left as the
    // asker set it, so the window's own default stands.
    if (record->message == GM_PET_CMD_MSG_NUMBER && arg != 0 && *reinterpret_cast<const uint32_t*>(arg) == kPet &&
        out != nullptr)
        *static_cast<uint32_t*>(out) = 3;
    return 0;
}

class GmPetCommanderTest : public CommanderTest {
protected:
    void SetUp() override
    {
        CommanderTest::SetUp();
        CommanderFake().names = {{kPetFoe, u"Grub"}};
        CommanderFake().characters = {{kPetFoe, 2}};
        HudFake().avatars = {kPet, kPetFoe, kOwn};
        Enter(1);
        // The last argument is the starting behaviour: it makes button 1 current on opening and is
        // what "13(40,1)" resends later.
        PetAdd(kPet, kOwn, u"Rex", 0, 0, 1);
    }
    void TearDown() override
    {
        // Tests may end with the window already closed, by FrClose or by the pet's removal, or
        // never opened, so both the zero handle and a stale one are skipped.
        if (window != 0 && FrIsValid(window) != 0) FrDestroy(window);
        CommanderTest::TearDown();
    }
    void Open(uint32_t pet = kPet)
    {
        // The record lives on this stack frame, so the window has to take the pet out of it during
        // FrCreate.
        const uint32_t record[1] = {pet};
        window = FrCreate(parent, 0, kPetRow, PetCommanderWindowProc, reinterpret_cast<uintptr_t>(record),
                          u"PetCommanderPlayer");
        // A refused creation ends here, before a position is set on a frame that does not exist;
        // pet 41 takes this path.
        if (window == 0 || FrIsValid(window) == 0) return;
        const float pos[2] = {20, 20};
        const float size[2] = {300, 90};
        FrSetPos(window, pos, size);
        Step();
    }
    HFrame Button(int32_t i) const { return FrGetChildById(window, i); }
    uint32_t Cell(int32_t i) const
    {
        // 99 is no cell expected here, so a query left unanswered fails the comparison instead of
        // passing as cell 0.
        uint32_t cell = 99;
        FrSendMsg(Button(i), GM_PET_CMD_MSG_QUERY, 0, &cell);
        return cell;
    }
    std::string Tip(int32_t i)
    {
        Step();
        EncodedText tip = nullptr;
        FrSendMsg(Button(i), GM_PET_CMD_MSG_TIP, 0, &tip);
        return Dump(tip);
    }

    HFrame window = 0;
};

TEST_F(GmPetCommanderTest, CreatingTellsTheChildrenTitlesAndBroadcastsAndClosingBroadcasts)
{
    Listen(GM_PET_CMD_MSG_OPENED);
    Listen(GM_PET_CMD_MSG_CLOSED);
    const HFrame answerer = FrCreate(root, FR_STYLE_HIDDEN, 992, NumberProc, 0, nullptr);
    FrRegisterMsg(answerer, GM_PET_CMD_MSG_NUMBER);
    Open();
    // Creation's messages; the layout's (65 to the monitors) follow.
    const PetStrings& msgs = CommanderFake().childMsgs;
    // Capping the end at the vector's size makes a short list fail the comparison rather than read
    // past its end.
    EXPECT_EQ(PetStrings(msgs.begin(), msgs.begin() + std::min<size_t>(msgs.size(), 6)),
              (PetStrings{"4:82:{0,0,14}", "5:64:40", "6:64:40", "7:64:40", "4:78:40", "4:84:{3,1}"}));
    const TextParam params[2] = {TextParam::Number(1, 3), TextParam::Text(10, Literal(u"Rex"))};
    EXPECT_EQ(DumpTitle(window), Decoded(TextEncodeIdPairs(63271, params, 2)));
    uint32_t pet = 0;
    FrSendMsg(window, GM_PET_CMD_MSG_PET, 0, &pet);
    EXPECT_EQ(pet, kPet);
    const uint32_t ask[1] = {kPet};
    uint32_t shown = 0;
    FrBroadcastMsg(GM_PET_CMD_MSG_ASK, ask, &shown);
    EXPECT_EQ(shown, 1u);
    EXPECT_NE(FrClose(window), 0u);
    Step();
    EXPECT_EQ(FrIsValid(window), 0u);
    EXPECT_EQ(Heard(), (std::vector<std::pair<uint32_t, uint32_t>>{{GM_PET_CMD_MSG_OPENED, kPet},
                                                                   {GM_PET_CMD_MSG_CLOSED, kPet}}));
    // TearDown knows only the window, so the answerer is destroyed by hand.
    FrDestroy(answerer);
}

TEST_F(GmPetCommanderTest, WithoutAnAnswerTheTitleNumberIsZero)
{
    Open();
    const TextParam params[2] = {TextParam::Number(1, 0), TextParam::Text(10, Literal(u"Rex"))};
    EXPECT_EQ(DumpTitle(window), Decoded(TextEncodeIdPairs(63271, params, 2)));
}

TEST_F(GmPetCommanderTest, BehaviourButtonsClearTheTargetAndSetTheirBehaviour)
{
    Open();
    // A behaviour button first clears the target with 14(40,0), then sends its own number as
    // behaviour, hence 2 and then 1.
    Click(Button(2));
    Click(Button(1));
    EXPECT_EQ(CommanderFake().sent, (PetStrings{"14(40,0)", "13(40,2)", "14(40,0)", "13(40,1)"}));
    EXPECT_EQ(Tip(1), "id(58775)");
    EXPECT_EQ(Tip(2), "id(58776)");
}

TEST_F(GmPetCommanderTest, TheAttackButtonSetsTheSelectionOrClearsAndResendsTheBehaviour)
{
    Open();
    // Nothing to attack: disabled, no request gets through.
    EXPECT_EQ(FrIsEnabled(Button(0)), 0u);
    EXPECT_EQ(Tip(0), "id(56287, text10=id(8, str7=\"Rex\"))");
    AvSelectSetFirst(kPetFoe);
    EXPECT_NE(FrIsEnabled(Button(0)), 0u);
    EXPECT_EQ(Tip(0), "id(56285, text10=id(8, str7=\"Rex\"), text11=id(8, str7=\"Grub\"))");
    Click(Button(0));
    // While a target is set, button 0 is the current one.
    EXPECT_EQ(Cell(0), 1u);
    EXPECT_EQ(Cell(1), 2u);
    EXPECT_EQ(Tip(0), "id(56286, text10=id(8, str7=\"Rex\"), text11=id(8, str7=\"Grub\"))");
    // The target selected again: cleared, the behaviour resent.
    Click(Button(0));
    // Then with nothing selected but a target set: cleared as well.
    AvSelectSetFirst(kPetFoe);
    Click(Button(0));
    AvSelectSetFirst(0);
    Click(Button(0));
    // Setting a target goes with behaviour 0, and clearing it brings back behaviour 1. Clicks one
    // and three set 77; two and four clear it.
    EXPECT_EQ(CommanderFake().sent, (PetStrings{"14(40,77)", "13(40,0)", "14(40,0)", "13(40,1)", "14(40,77)",
                                                "13(40,0)", "14(40,0)", "13(40,1)"}));
    EXPECT_EQ(Cell(0), 0u);
    EXPECT_EQ(Cell(1), 3u);
}

TEST_F(GmPetCommanderTest, ThePetsBehaviourCountsOnlyWithoutATarget)
{
    Open();
    EXPECT_EQ((std::vector<uint32_t>{Cell(0), Cell(1), Cell(2)}), (std::vector<uint32_t>{0, 3, 4}));
    PetSetAiMode(kPet, 2);
    EXPECT_EQ((std::vector<uint32_t>{Cell(0), Cell(1), Cell(2)}), (std::vector<uint32_t>{0, 2, 5}));
    PetSetTarget(kPet, kPetFoe);
    EXPECT_NE(FrIsEnabled(Button(0)), 0u);
    // Behaviour 1 arrives while target 77 is set and is not taken over: once the target is
    // cleared, button 2 is current again with cell 5, from the earlier behaviour 2.
    PetSetAiMode(kPet, 1);
    EXPECT_EQ((std::vector<uint32_t>{Cell(0), Cell(1), Cell(2)}), (std::vector<uint32_t>{1, 2, 4}));
    PetSetTarget(kPet, 0);
    EXPECT_EQ((std::vector<uint32_t>{Cell(0), Cell(1), Cell(2)}), (std::vector<uint32_t>{0, 2, 5}));
}

TEST_F(GmPetCommanderTest, TheWindowClosesWhenThePetGoes)
{
    Open();
    // No Step follows, so the window must be gone by the time PetRemove returns.
    PetRemove(kPet);
    EXPECT_EQ(FrIsValid(window), 0u);
}

TEST_F(GmPetCommanderTest, APetWithoutCommandRecordOpensNoWindow)
{
    // Pet 41 was not added to the table, so creation has to fail with a log line and leave no
    // child 47.
    Open(41);
    Step();
    EXPECT_EQ(FrGetChildById(parent, kPetRow), HFrame(0));
    EXPECT_TRUE(HudLogged("has no command record"));
}

} // namespace
