// The party client's result texts (tables A and B), its requests with their
// checks and refusals, the request answers, the busy count and the server's
// pending request, the formation lists and the remaining messages.
#include "Products/Kv/State/MsCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/Tests/FriendFakes.h"
#include "Products/Kv/State/Tests/MsCliStoreKit.h"
#include "Products/Kv/State/Tests/MsCliTournKit.h"
#include "Products/Kv/State/Tests/PyCliKit.h"
#include "Products/Kv/State/Tests/PyCliTestFixture.h"

#include "Products/Kv/Text/ConstMission.h"

#include <map>

namespace {

using Msgs = std::vector<PyUiMsg>;
using S = std::vector<std::string>;

// Both sides of a text comparison go through this readable form, so a failed expectation prints
// words instead of raw code units. The recorder's texts are compared in the same form.
std::string Words(EncodedText text) { return PyKitWords(text); }

// Extends the shared party fixture with a ready-made own party and two drains, Sent() and Chat().
// Each drain empties what it returns, so an expectation covers only what happened since the
// previous call.
class PyCliMsgTest : public PyCliTest {
protected:
    // The fakes are global and outlive a single test. Without the reset, chat lines left by an
    // earlier test would turn up in this test's first Chat().
    PyCliMsgTest() { g_friendFakes.Reset(); }
    // The own party 4 of players 1 and 2, the own character leading or not.
    void OwnParty(bool leader)
    {
        // The party has to be committed before 419 names it, since 419 is refused for a party that
        // is not in the parties array.
        Build(4, {1, 2}, {}, {});
        PyKitSend(419, {4, leader ? 1u : 0u});
        // Drops the messages the setup raised, so that a test's first Take() lists only what its
        // own steps caused.
        m_rec.Take();
    }
    // What the fakes saw since the last call: the requests sent and the
    // chat lines shown (as their words).
    S Sent() { return std::exchange(g_pyKit.sent, {}); }
    S Chat()
    {
        S lines;
        for (const auto& words : g_friendFakes.chat)
            lines.push_back(Words(words.data()));
        // Resetting the fakes makes the next call return newer lines only. The lines were already
        // copied into readable strings above, so nothing returned here refers to the cleared
        // storage.
        g_friendFakes.Reset();
        return lines;
    }
};

// Table A, transcribed: code -> string id (codes 2, 33, 40 and 41 have
// none and show 2599).
const std::map<uint32_t, uint32_t> kTableA = {
    {0, 59896},  {1, 63117},  {2, 2599},   {3, 2582},   {4, 2583},   {5, 2584},   {6, 62668},  {7, 55090},
    {8, 55091},  {9, 2585},   {10, 2587},  {11, 2588},  {12, 2589},  {13, 62670}, {14, 2590},  {15, 2591},
    {16, 59836}, {17, 59837}, {18, 61676}, {19, 59897}, {20, 64065}, {21, 64066}, {22, 64067}, {23, 61677},
    {24, 59898}, {25, 59838}, {26, 59899}, {27, 61678}, {28, 59900}, {29, 64903}, {30, 68607}, {31, 80958},
    {32, 2592},  {33, 2599},  {34, 2593},  {35, 2594},  {36, 2595},  {37, 2596},  {38, 2597},  {39, 2598},
    {40, 2599},  {41, 2599},  {42, 2599},  {43, 2600},  {44, 75274}, {45, 77637}, {46, 2601},  {47, 2602},
    {48, 2603},  {49, 2604},  {50, 2605},  {51, 2606},  {52, 2607},  {53, 2608},  {54, 2609},  {55, 2610},
    {56, 2611},  {57, 2612},  {58, 2613},  {59, 2614},  {60, 2615},  {61, 57807}, {62, 57808}, {63, 2616},
    {64, 51802}, {65, 2617},  {66, 51803}, {67, 2618},  {68, 57809}, {69, 2619},  {70, 82876}, {71, 83575},
    {72, 83576}, {73, 85987}, {74, 88098}, {75, 88099}, {76, 89153}, {77, 89154}, {78, 89155}, {79, 89156},
};

// Table B, code to string id. It has its own numbering: code 3 means 2622 here but 2582 in table
// A, so the two lookups must not be swapped.
const std::map<uint32_t, uint32_t> kTableB = {{0, 33746}, {1, 2620}, {2, 2621}, {3, 2622},
                                              {4, 2623},  {5, 2624}, {6, 2625}, {7, 51804}};

// Walks well past the table's last code, 79, so that codes 80 to 255 are pinned to string id 0 and
// a null text. An entry added to the client's table without one here fails this test.
TEST_F(PyCliMsgTest, TableAGivesEachCodesText)
{
    // With a real map selected, codes 46, 47 and 68 would carry that map's numbers and no longer
    // equal the bare string compared in the loop.
    MsCliCtx()->mapId = CONST_MISSION_NONE;
    for (uint32_t code = 0; code < 256; ++code) {
        const auto it = kTableA.find(code);
        if (it == kTableA.end()) {
            EXPECT_EQ(PyCliResultStringId(code), 0u) << code;
            EXPECT_EQ(PyCliResultText(code), nullptr) << code;
            continue;
        }
        EXPECT_EQ(PyCliResultStringId(code), it->second) << code;
        // Code 70 carries an argument even without a map, so comparing it with the bare string
        // would fail. Its full text is checked after the loop.
        if (code == 70)
            continue;
        // Without a map, 46, 47 and 68 go without their numbers.
        EXPECT_EQ(Words(PyCliResultText(code)), Words(TextEncodeId(it->second))) << code;
    }
    // The argument is itself an encoded text, 82779, nested under tag 10. The final 0 ends the
    // argument list.
    EXPECT_EQ(Words(PyCliResultText(70)), Words(TextEncodeIdArgs(82876, 10, TextEncodeId(82779), 0)));
}

// Codes 0 to 7 have a text and 8 to 255 must answer null. The mission answers further down rely on
// 8 lying outside this table.
TEST_F(PyCliMsgTest, TableBGivesEachCodesText)
{
    for (uint32_t code = 0; code < 256; ++code) {
        const auto it = kTableB.find(code);
        if (it == kTableB.end())
            EXPECT_EQ(PyCliResultTextB(code), nullptr) << code;
        else
            EXPECT_EQ(Words(PyCliResultTextB(code)), Words(TextEncodeId(it->second))) << code;
    }
}

TEST_F(PyCliMsgTest, ResultTextsTakeTheCurrentMapsMissionNumbers)
{
    // A map whose words 12 and 13 and 7 - 8 are told apart.
    uint32_t map = 0;
    // Looks for a map on which a mix-up would show. If number1 equalled number2, swapping the two
    // arguments would go unnoticed, and if party[1] equalled party[2], the difference for code 68
    // would be 0 whichever way it was taken.
    while (map < CONST_MISSION_COUNT &&
           (ConstGetMission(map)->number1 == ConstGetMission(map)->number2 ||
            ConstGetMission(map)->party[1] == ConstGetMission(map)->party[2]))
        ++map;
    // The loop ends at CONST_MISSION_COUNT when no map qualifies. Stopping here keeps that value
    // from being used as a map id below.
    ASSERT_LT(map, CONST_MISSION_COUNT);
    MsCliCtx()->mapId = map;
    const ConstMissionRecord* m = ConstGetMission(map);
    EXPECT_EQ(Words(PyCliResultText(46)), Words(TextEncodeIdArgs(2601, 1, m->number1, 2, m->number2, 0)));
    EXPECT_EQ(Words(PyCliResultText(47)), Words(TextEncodeIdArgs(2602, 1, m->number1, 2, m->number2, 0)));
    // The argument is a difference, not a stored field: with party[1] at 8 and party[2] at 6 the
    // text would carry 2.
    EXPECT_EQ(Words(PyCliResultText(68)), Words(TextEncodeIdArgs(57809, 1, m->party[1] - m->party[2], 0)));
    // Guards against both sides above losing their arguments in the same way: the text with
    // numbers must differ from the bare string.
    EXPECT_NE(Words(PyCliResultText(46)), Words(TextEncodeId(2601)));
}

// These requests report a refusal twice, as UI_MSG_PARTY_REQUEST_RESULT and as a chat line. The
// mission requests tested next use a different message and leave the chat alone.
TEST_F(PyCliMsgTest, RegisterFamilyChecksInOrderAndShowsRefusalsInChat)
{
    // No own party: nothing at all.
    PyCliRegisterParty();
    EXPECT_EQ(Sent(), S{});
    EXPECT_EQ(m_rec.Take(), Msgs{});

    OwnParty(false);
    PyCliRegisterParty();
    // Code 55 is the refusal for an own character that does not lead the party. Table A maps it to
    // string 2610.
    const std::string text55 = Words(TextEncodeId(2610));
    EXPECT_EQ(Chat(), S{text55});
    EXPECT_EQ(m_rec.Take(), (Msgs{{UI_MSG_PARTY_REQUEST_RESULT, {55}, text55}}));
    EXPECT_EQ(Sent(), S{});

    // 443 turns the own character into the leader without a new 419, so from here on the refusals
    // come from the later checks.
    PyKitSend(443, {1});
    PyKitSend(426);  // bit 6: an activity is open
    m_rec.Take();
    // Refused with 42 because of the open activity. The unregister after it goes out as 146 and
    // sets bit 0, and the two calls that follow get 2. The last of them is a register with the
    // activity still open, so 2 instead of 42 shows that the waiting bit is tested before the
    // activity.
    PyCliRegisterParty();  // 42
    PyCliUnregisterParty();
    PyCliUnregisterParty();  // bit 0 waits: 2
    PyCliRegisterParty();
    EXPECT_EQ(Sent(), S{"146"});
    EXPECT_EQ(m_rec.Take(), (Msgs{{UI_MSG_PARTY_REQUEST_RESULT, {42}, Words(TextEncodeId(2599))},
                                  {UI_MSG_PARTY_REQUEST_RESULT, {2}, Words(TextEncodeId(2599))},
                                  {UI_MSG_PARTY_REQUEST_RESULT, {2}, Words(TextEncodeId(2599))}}));
    // The answer clears bit 0 and shows its result in chat.
    PyKitSend(425, {80});  // beyond table A: no text, no chat line
    EXPECT_EQ(m_rec.Take(), (Msgs{{UI_MSG_PARTY_REGISTER_RESULT, {80}, ""}}));
    // Discards the chat lines of the three refusals above, which would otherwise be returned
    // together with the line for answer 3.
    Chat();
    // 427 closes the activity and 425 has already cleared bit 0, so nothing refuses the register
    // any more and 145 goes out.
    PyKitSend(427);
    PyCliRegisterParty();
    EXPECT_EQ(Sent(), S{"145"});
    PyKitSend(425, {3});
    EXPECT_EQ(Chat(), S{Words(TextEncodeId(2582))});
}

// A refusal takes the same route as a server answer: it raises UI_MSG_PARTY_MISSION_ANSWER and
// clears the waiting bit. The two words are a table A code and a table B code. The word that does
// not apply holds the first value past its table, 80 for A or 8 for B.
TEST_F(PyCliMsgTest, MissionRequestsReportRefusalsAsAnswersWithoutChat)
{
    OwnParty(true);
    // Gives index 3 an entry of kind 1 without a tournament. Index 5 stays empty for the refusal
    // further down.
    BattleEntry(420, 3, 1, 0);
    PyKitSend(426);
    m_rec.Take();
    const std::string text2 = Words(TextEncodeId(2599));
    // Bit 2 set: {2, 8, text of 2599}, bit 2 cleared, nothing sent.
    Ctx()->stateFlags |= PYCLI_FLAG_MISSION;
    // Everything else about this call is valid, so the bit set by hand is the only ground for
    // refusal. Clearing it on refusal is what lets the later call for the same entry go out.
    PyCliEnterBattle(3, u"go");
    EXPECT_EQ(m_rec.Take(), (Msgs{{UI_MSG_PARTY_MISSION_ANSWER, {2, 8}, text2}}));
    EXPECT_EQ(Ctx()->stateFlags & PYCLI_FLAG_MISSION, 0u);
    EXPECT_EQ(Sent(), S{});
    EXPECT_EQ(Chat(), S{});

    PyCliEnterBattle(0, u"go");  // index 0
    PyCliEnterBattle(5, u"go");  // no entry
    PyCliEnterBattle(3, u"go");
    PyCliEnterBattle(3, u"go");  // waiting: 2
    EXPECT_EQ(Sent(), S{"157(3,go)"});
    EXPECT_EQ(m_rec.Take(), (Msgs{{UI_MSG_PARTY_MISSION_ANSWER, {42, 8}, text2},
                                  {UI_MSG_PARTY_MISSION_ANSWER, {42, 8}, text2},
                                  {UI_MSG_PARTY_MISSION_ANSWER, {2, 8}, text2}}));
    // The answers: 467 by table A, 468 with the server's text, 469 by table B.
    PyKitSend(467, {55});
    CPyRecord r468(468);
    // 468 brings a text instead of a code, so the answer shows {80, 8}, outside both tables. The
    // two units 0x0108 and 0x0001 read as "264,1".
    r468.S(u"\x0108\x0001", 122);
    PyKitDeliver(r468);
    PyKitSend(469, {7});
    // 470 also looks its code up in table B but reports it through a message of its own, with the
    // code as the single word.
    PyKitSend(470, {1});
    EXPECT_EQ(m_rec.Take(), (Msgs{{UI_MSG_PARTY_MISSION_ANSWER, {55, 8}, Words(TextEncodeId(2610))},
                                  {UI_MSG_PARTY_MISSION_ANSWER, {80, 8}, "264,1"},
                                  {UI_MSG_PARTY_MISSION_ANSWER, {80, 7}, Words(TextEncodeId(51804))},
                                  {UI_MSG_PARTY_TABLE_B, {1}, Words(TextEncodeId(2620))}}));
    EXPECT_EQ(Chat(), S{});

    // A pending request or a non-leader refuses 157-159; bit 6 clear too.
    PyKitSend(443, {0});
    // Refused because 443 {0} took the lead away. Its message is dropped by a later Take(), so the
    // evidence is in the list of sent requests, where 158(5) appears once although the same call
    // is made twice.
    PyCliStartMission(877, 1, 5);
    PyKitSend(443, {1});
    PyCliStartMission(877, 1, 5);
    PyCliStartMission(876, 9, 5);  // waiting
    Ctx()->stateFlags &= ~PYCLI_FLAG_MISSION;
    PyCliStartMission(876, 9, 5);
    // The two accepted calls go out as different requests: (877, 1, 5) as 158 with only the 5, and
    // (876, 9, 5) as 159 with all three values.
    EXPECT_EQ(Sent(), (S{"158(5)", "159(876,9,5)"}));
    // The accepted 159 left the bit set. If it stayed set, the next call would be refused with 2
    // and would not show the effect of the closed activity, which is 42.
    Ctx()->stateFlags &= ~PYCLI_FLAG_MISSION;
    PyKitSend(427);
    m_rec.Take();
    PyCliEnterBattle(3, u"go");
    EXPECT_EQ(m_rec.Take(), (Msgs{{UI_MSG_PARTY_MISSION_ANSWER, {42, 8}, text2}}));
}

// The caller knows only a tournament id, and the client has to find the battle entry itself.
// Entries 2 and 4 both belong to tournament 30, and the lower index is the one expected in the
// request.
TEST_F(PyCliMsgTest, TournamentBattleTakesTheFirstEntryOfTheTournament)
{
    OwnParty(true);
    PyKitSend(426);
    BattleEntry(420, 2, 7, 30);
    BattleEntry(420, 4, 8, 30);
    MsKitSendTourn(359, {.id = 30});  // with entry value 1; 31 is not held
    MsKitTournEntry(363, 30, 1, 4, u"Ann");
    m_rec.Take();
    PyCliEnterTournamentBattle(30);
    // The request has the form of an ordinary battle entry, 157 with index 2, but with an empty
    // text after the comma.
    EXPECT_EQ(Sent(), S{"157(2,)"});
    // The accepted request is still waiting. Without this the next call would be refused with 2
    // before its missing entry mattered.
    Ctx()->stateFlags &= ~PYCLI_FLAG_MISSION;
    PyCliEnterTournamentBattle(31);  // none: index 0, refused with 42
    EXPECT_EQ(Sent(), S{});
    EXPECT_EQ(m_rec.Take(), (Msgs{{UI_MSG_PARTY_MISSION_ANSWER, {42, 8}, Words(TextEncodeId(2599))}}));
}

// A battle-entry index from the server grows the table only up to its cap:
// beyond it both storing messages are protocol errors and the table stays.
TEST_F(PyCliMsgTest, BattleEntryIndexesBeyondTheCapAreRefused)
{
    // The highest index still accepted. Storing it grows the table to exactly the cap, so any
    // growth after this would be visible in the size.
    BattleEntry(420, PYCLI_CAP_BATTLE - 1, 1, 0);
    EXPECT_EQ(Ctx()->battle.size(), size_t(PYCLI_CAP_BATTLE));
    m_rec.Take();
    for (const uint32_t code : {420u, 422u}) {
        // The cap itself is the first refused index. 0xFFFFFFFF covers the wrap: a check written
        // as index + 1 would compute 0 and let it through.
        for (const uint32_t index : {PYCLI_CAP_BATTLE, 0xFFFFFFFFu}) {
            const uint32_t errors = StateProtocolErrorCount(code);
            BattleEntry(code, index, 1, 0);
            EXPECT_EQ(StateProtocolErrorCount(code), errors + 1) << code << " " << index;
            EXPECT_EQ(Ctx()->battle.size(), size_t(PYCLI_CAP_BATTLE));
        }
    }
    EXPECT_EQ(m_rec.Take(), Msgs{});
}

// Unlike the register and mission requests, these neither report a refusal nor wait for an answer.
// A request that is not allowed simply sends nothing, and one that is allowed may be repeated at
// once.
TEST_F(PyCliMsgTest, LeaderRequestsListsAndTravel)
{
    PyCliAddHenchman(70);  // no own party
    OwnParty(false);
    PyCliAddHenchman(70);
    PyCliInvitePlayer(9);
    PyCliKickPlayer(2);
    PyCliRemoveHenchman(70);
    PyCliInviteByName(u"Ann");
    EXPECT_EQ(Sent(), S{});
    // These two go out even though the own character is not the leader. The option flag also
    // changes locally straight away, so PyCliIsFlag4() is true before any server message.
    PyCliSetOptionFlag(1);
    PyCliSetPlayerFlag(1);
    EXPECT_TRUE(PyCliIsFlag4());
    EXPECT_EQ(Sent(), (S{"148(1)", "168(1)"}));

    PyKitSend(443, {1});
    // Parties 6 and 7 must exist as records before they can be listed. 437 then puts 6 on the list
    // of sent invitations and 438 puts 7 on the list of received ones.
    Build(6, {5}, {}, {});
    Build(7, {8}, {}, {});
    PyKitSend(437, {6});
    PyKitSend(438, {7});
    PyCliAddHenchman(70);
    PyCliInvitePlayer(9);
    PyCliKickPlayer(2);
    PyCliRemoveHenchman(70);
    PyCliInviteByName(u"Ann");
    PyCliSendRequest149(6);  // not received: nothing
    PyCliSendRequest149(7);
    PyCliSendRequest151(7);
    PyCliCancelInvitation(7);  // not sent: nothing
    PyCliCancelInvitation(6);
    PyCliSetOptionFlag(0);
    EXPECT_FALSE(PyCliIsFlag4());
    // Only the first and last bytes are distinctive. The kit prints them as 1 and 16, which shows
    // that the key arrives with both ends in place.
    const uint8_t key[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16};
    PyCliTravelByKey(key, 3);
    PyCliTravelToMap(10, 1, 2, 3, 4);
    PyCliTravelPlain(5);
    EXPECT_EQ(Sent(), (S{"152(70)", "153(9)", "162(2)", "161(70)", "154(Ann)", "149(7)", "151(7)", "150(6)", "148(0)",
                         "169(1,16,3)", "170(10,1,2,3,4)", "171(5)"}));
    // None of these wait for an answer.
    EXPECT_EQ(Ctx()->stateFlags & PYCLI_FLAGS_IN_FLIGHT, 0u);
}

TEST_F(PyCliMsgTest, LeaveCancelFollowAndFormation)
{
    Build(4, {1}, {}, {});
    PyKitSend(419, {4, 1});
    PyCliLeaveParty();  // a party of one
    EXPECT_EQ(Sent(), S{});
    // Party 0 addresses the own party. The henchman counts as a member, so the party is no longer
    // a party of one and leaving it sends 155.
    PyKitDeliver(Henchman(0, 70, u"H"));
    PyCliLeaveParty();
    EXPECT_EQ(Sent(), S{"155"});

    m_rec.Take();
    // The first call sends 156 and sets bit 1. The repeat is refused with 42, not with the 2 that
    // a waiting register or mission request gives.
    PyCliCancelRequest();
    PyCliCancelRequest();  // bit 1: 42 in chat
    EXPECT_EQ(Sent(), S{"156"});
    EXPECT_EQ(m_rec.Take(), (Msgs{{UI_MSG_PARTY_REQUEST_RESULT, {42}, Words(TextEncodeId(2599))}}));
    EXPECT_EQ(Chat(), S{Words(TextEncodeId(2599))});
    PyKitSend(455, {4});
    EXPECT_EQ(m_rec.Take(), (Msgs{{UI_MSG_PARTY_CANCEL_RESULT, {4}, Words(TextEncodeId(2583))}}));
    EXPECT_EQ(Ctx()->stateFlags & PYCLI_FLAG_CANCEL, 0u);

    PyCliFollowRedirect();  // bit 5 clear
    // 457 sets bit 5, without which the call above sent nothing. The third call is stopped by bit
    // 2 and raises no refusal message, as the list at the end of the test shows.
    PyKitSend(457);
    PyCliFollowRedirect();
    PyCliFollowRedirect();  // bit 2 waits
    EXPECT_EQ(Sent(), S{"160"});

    // No formation is held yet, so the lists have to be requested from the server.
    PyCliRequestFormation();
    EXPECT_EQ(Sent(), S{"147"});
    CPyRecord r(456);
    // The record has a fixed block of 16 value slots preceded by the number in use. With a count
    // of 2 only 100 and 101 may be kept, and the 14 zeros must not reach the list. After it come
    // the group count and one group of three.
    r.U(2);
    for (uint32_t i = 0; i < 16; ++i)
        r.U(i < 2 ? 100 + i : 0);
    r.U(1).U(7).U(8).U(9);
    PyKitDeliver(r);
    ASSERT_NE(PyCliGetFormation(), nullptr);
    EXPECT_EQ(PyCliGetFormation()->values, (std::vector<uint32_t>{100, 101}));
    EXPECT_EQ(PyCliGetFormation()->groups, (std::vector<std::array<uint32_t, 3>>{{7, 8, 9}}));
    PyCliRequestFormation();  // held: raised again, nothing sent
    EXPECT_EQ(Sent(), S{});
    // Both formation messages carry the list sizes, {2, 1} for two values and one group. The
    // second comes from the repeated request, which is answered from the held lists.
    EXPECT_EQ(m_rec.Take(), (Msgs{{UI_MSG_PARTY_FLAG5, {}, ""},
                                  {UI_MSG_PARTY_FORMATION, {2, 1}, ""},
                                  {UI_MSG_PARTY_FORMATION, {2, 1}, ""}}));
}

// An open activity and a pending request each add one to the same count, and UI_MSG_PARTY_BUSY is
// raised only when that count leaves or returns to 0. The reminder is checked alongside because
// the pending value decides its text.
TEST_F(PyCliMsgTest, ActivityAndPendingRequestShareTheBusyCount)
{
    // A kind-2 tournament reminder on a map of kind 15: every pending value
    // that changes updates it, and its text follows the party's entry
    // pending (3) or not.
    MsCliCtx()->mapId = MsKitMapOfKind(15);
    const MsKitTourn tournament {.id = 3, .startOffset = 600, .reminderKind = 2};
    MsKitSendTourn(359, tournament);
    MsKitTournEntry(363, 3, 1, 4, u"Bea");
    m_rec.Take();
    // Created after the tournament setup, so store messages raised by that setup are not among the
    // reminders counted below.
    CStoreRecorder store;
    // The reminders shown since the last call, as {style, text}.
    using Shown = std::vector<std::pair<uint32_t, std::vector<uint16_t>>>;
    const auto reminders = [&store]() {
        Shown shown;
        for (const auto& m : store.Of(UI_MSG_TOURNAMENT_REMINDER))
            shown.push_back({m.words[1], m.text});
        // Clears the recorder after reading, so each check sees only the reminders raised since
        // the one before.
        store.messages.clear();
        return shown;
    };
    const auto reminder = [&tournament](uint32_t text, uint32_t style) {
        return std::pair{style, MsKitKindTwoText(text, tournament, u"Bea")};
    };
    const auto pending = [](uint32_t value, uint32_t second, const std::u16string& text) {
        CPyRecord r(458);
        r.U(value).U(second).S(text, 122);
        PyKitDeliver(r);
    };
    pending(2, 1, u"wait");
    pending(2, 1, u"wait");  // the same value: once
    // A single pending request raises three messages: the count goes from 0 to 1, the request
    // itself is reported, and its text is shown as a notice. The repeat adds nothing, neither a
    // message nor a count.
    EXPECT_EQ(m_rec.Take(), (Msgs{{UI_MSG_PARTY_BUSY, {1}, ""},
                                  {UI_MSG_PARTY_PENDING, {1, 1, 1}, "wait"},
                                  {UI_MSG_PARTY_NOTICE, {1, 0}, "wait"}}));
    EXPECT_TRUE(Ctx()->stateFlags & PYCLI_FLAG_NOTICE);
    EXPECT_EQ(reminders(), Shown{reminder(61782, 5)});  // once: no entry pending
    PyKitSend(426);
    // One for the pending request and one for the activity. The step from 1 to 2 raises no
    // UI_MSG_PARTY_BUSY, as the next Take() shows.
    EXPECT_EQ(Ctx()->busy, 2);
    EXPECT_TRUE(PyCliIsBusy());
    // Moving from 2 to 3 stays non-zero, so the count must not rise again. The value 3 does change
    // what PyCliIsEntryPending() answers, and the reminder changes with it.
    pending(3, 0, u"");  // another non-zero value: no UI message
    EXPECT_TRUE(PyCliIsEntryPending());
    EXPECT_EQ(m_rec.Take(), (Msgs{{UI_MSG_PARTY_ACTIVITY, {1}, ""}}));
    EXPECT_EQ(reminders(), Shown{reminder(59885, 4)});  // an entry pending, not the leader
    pending(0, 0, u"");
    PyKitSend(427);
    // Clearing the pending request takes the count from 2 to 1 without a busy message. Closing the
    // activity then reports the battle entries and the activity before the count reaches 0 and {0}
    // is raised.
    EXPECT_EQ(m_rec.Take(), (Msgs{{UI_MSG_PARTY_PENDING, {0, 0, 0}, ""},
                                  {UI_MSG_PARTY_BATTLE_ENTRIES, {}, ""},
                                  {UI_MSG_PARTY_ACTIVITY, {0}, ""},
                                  {UI_MSG_PARTY_BUSY, {0}, ""}}));
    EXPECT_FALSE(PyCliIsBusy());
    EXPECT_EQ(reminders(), Shown{reminder(61782, 5)});
    // 426 first, then a pending request: one count, one 0x10000127 {1}.
    PyKitSend(426);
    pending(5, 0, u"");
    EXPECT_EQ(Ctx()->busy, 2);
    EXPECT_EQ(m_rec.Take(), (Msgs{{UI_MSG_PARTY_BUSY, {1}, ""},
                                  {UI_MSG_PARTY_ACTIVITY, {1}, ""},
                                  {UI_MSG_PARTY_PENDING, {1, 0, 0}, ""}}));
    // Closes in the opposite order to the first round. The single {0} must come from whichever
    // part ends last, here the pending request.
    PyKitSend(427);
    pending(0, 0, u"");
    EXPECT_EQ(m_rec.Of(UI_MSG_PARTY_BUSY), (Msgs{{UI_MSG_PARTY_BUSY, {0}, ""}}));
    m_rec.Take();
    // 427 at count 0 is refused.
    const uint32_t errors = StateProtocolErrorCount(427);
    // Without the refusal the count would drop to -1, and the next activity would bring it back to
    // 0 instead of 1.
    PyKitSend(427);
    EXPECT_EQ(StateProtocolErrorCount(427), errors + 1);
    EXPECT_EQ(Ctx()->busy, 0);
    EXPECT_EQ(m_rec.Take(), Msgs{});
}

TEST_F(PyCliMsgTest, OwnPartyFlagsAndTexts)
{
    Build(4, {1}, {}, {});
    // Starts with every waiting bit set to show that 419 ends whatever was in flight: afterwards
    // the leader bit is the only one left.
    Ctx()->stateFlags = PYCLI_FLAGS_IN_FLIGHT;
    PyKitSend(419, {4, 1});
    EXPECT_EQ(PyCliGetOwnPartyIdOf(Ctx()), 4u);
    EXPECT_EQ(Ctx()->stateFlags, PYCLI_FLAG_LEADER);
    // Party 0 does not replace the own party, but the second field still applies. The id stays 4
    // while the leader bit is cleared, which is why PyCliIsFlag7() turns false.
    PyKitSend(419, {0, 0});  // keeps the own party
    EXPECT_EQ(PyCliGetOwnPartyIdOf(Ctx()), 4u);
    EXPECT_FALSE(PyCliIsFlag7());
    // One full refresh comes from committing party 4 and one from each of the two 419 messages,
    // including the one that kept the party.
    EXPECT_EQ(g_pyKit.avatars, (S{"AvRefreshAllCharacters()", "AvRefreshAllCharacters()", "AvRefreshAllCharacters()"}));
    CPyRecord r428(428);
    // The notice message lists its words the other way round: the fields 12 and 1 arrive as {1,
    // 12}.
    r428.U(12).U(1).S(u"notice", 122);
    PyKitDeliver(r428);
    CPyRecord r453(397);
    r453.S(u"mission text", 122);
    PyKitDeliver(r453);
    // 430 only stores the server flags word and raises no message, so the list below has no entry
    // for it. With bit 0 set, PyCliIsEntryPending() answers true.
    PyKitSend(430, {1});
    PyKitSend(431, {1});
    PyKitSend(454);
    // Party 0 is resolved to the own party 4 when storing, and the message still says 0. The next
    // line's party 9 has no record and is dropped.
    PyKitSend(459, {0, 3});
    PyKitSend(459, {9, 3});  // no record: nothing
    PyKitSend(429, {55});
    EXPECT_EQ(m_rec.Take(), (Msgs{{UI_MSG_PARTY_OWN, {4, 1}, ""},
                                  {UI_MSG_PARTY_LEADER, {}, ""},
                                  {UI_MSG_PARTY_OWN, {0, 0}, ""},
                                  {UI_MSG_PARTY_NOTICE, {1, 12}, "notice"},
                                  {UI_MSG_PARTY_453_TEXT, {}, "mission text"},
                                  {UI_MSG_PARTY_OPTION_FLAG, {1}, ""},
                                  {UI_MSG_PARTY_FLAG8, {}, ""},
                                  {UI_MSG_PARTY_EXTRA_COUNT, {0, 3}, ""},
                                  {UI_MSG_PARTY_REQUEST_RESULT, {55}, Words(TextEncodeId(2610))}}));
    EXPECT_TRUE(PyCliIsEntryPending());
    EXPECT_TRUE(PyCliIsFlag4());
    EXPECT_TRUE(PyCliIsFlag8());
    EXPECT_TRUE(Ctx()->stateFlags & PYCLI_FLAG_NOTICE);
    EXPECT_EQ(PyCliGetPartyExtraCount(0), 3u);
}

} // namespace
