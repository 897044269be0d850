// The tournament store: the list rebuilt without a gap, entries, stages and
// their games, the spaced stage request and the reminder.
#include "Products/Kv/State/MsCliTourn.h"
#include "Products/Kv/State/Tests/MsCliStoreKit.h"
#include "Products/Kv/State/Tests/MsCliTournKit.h"
#include "Products/Kv/State/Tests/PyCliKit.h"

#include "Base/rtl/Time.h"

namespace {

void Plain(uint32_t code, std::initializer_list<uint32_t> words)
{
    CItRec r(code);
    for (uint32_t w : words)
        r.U(w);
    ASSERT_EQ(MsCliStoreDispatch(code, r.Data()), 1u);
}

void Game366(uint32_t g1, const std::u16string& name, const std::u16string& tag, uint32_t g4)
{
    CItRec r(366);
    r.U(g1).S(name, 64).S(tag, 6).U(g4);
    for (uint32_t v = 5; v <= 20; ++v)
        r.U(v);
    MsCliMsg366(r.Data(), nullptr);
}

std::vector<uint16_t> Words(const uint16_t* text) { return std::vector<uint16_t>(text, text + TextLength(text)); }

class MsCliTournTest : public MsCliStoreTest {
protected:
    // The reminders broadcast, as {shown, style, id, time left}.
    std::vector<std::vector<uint32_t>> Reminders(const CStoreRecorder& recorder)
    {
        std::vector<std::vector<uint32_t>> out;
        for (const auto& m : recorder.Of(UI_MSG_TOURNAMENT_REMINDER))
            out.push_back(m.words);
        return out;
    }
};

TEST_F(MsCliTournTest, TheListIsRebuiltWithoutAGap)
{
    CStoreRecorder recorder;
    MsKitSendTourn(359, {.id = 3, .startAgo = 40});
    EXPECT_EQ(MsCliGetTournamentCount(), 1u);
    EXPECT_EQ(recorder.Ids(), std::vector<uint32_t>({UI_MSG_TOURNAMENT_LIST_READY}));
    const MsCliTournament* t = MsCliGetTournament(3);
    ASSERT_NE(t, nullptr);
    // F21 is stored before F20; the start base is the receipt time minus F5.
    EXPECT_EQ(std::vector<uint32_t>({t->id, t->type, t->name, t->f4, t->f6, t->f7, t->f9, t->f10, t->param1,
                                     t->format, t->param2, t->f14, t->f18, t->f19, t->f21, t->f20, t->f22,
                                     t->reminderKind}),
              std::vector<uint32_t>({3, 2, 5000, 104, 106, 107, 109, 110, 11, 2, 13, 114, 118, 119, 121, 120, 122, 1}));
    EXPECT_EQ(t->startBase, TimeGetSeconds() - 40);

    // During a rebuild the queries read the old list and nothing says ready.
    MsKitTournEntry(363, 3, 9, 4, u"Old entry");
    recorder.messages.clear();
    Plain(357, {});
    EXPECT_EQ(MsCliGetTournamentEntryValue(3), 0u);   // 357 frees the entries
    MsKitSendTourn(359, {.id = 5});
    MsKitSendTourn(359, {.id = 6});
    MsKitSendTourn(362, {.id = 6, .name = 6000});
    Plain(360, {5});
    EXPECT_EQ(MsCliGetTournamentCount(), 1u);
    EXPECT_NE(MsCliGetTournament(3), nullptr);
    EXPECT_EQ(MsCliGetTournament(6), nullptr);
    EXPECT_TRUE(recorder.Of(UI_MSG_TOURNAMENT_LIST_READY).empty());
    // A second 357 is refused and changes nothing.
    const uint32_t refused357 = StateProtocolErrorCount(357);
    Plain(357, {});
    EXPECT_EQ(StateProtocolErrorCount(357), refused357 + 1);

    Plain(358, {});
    EXPECT_EQ(recorder.Ids(), std::vector<uint32_t>({UI_MSG_TOURNAMENTS, UI_MSG_TOURNAMENT_LIST_READY}));
    EXPECT_EQ(MsCliGetTournamentCount(), 1u);
    EXPECT_EQ(MsCliGetTournament(3), nullptr);
    ASSERT_NE(MsCliGetTournament(6), nullptr);
    EXPECT_EQ(MsCliGetTournament(6)->name, 6000u);
    const uint32_t refused358 = StateProtocolErrorCount(358);
    Plain(358, {});
    EXPECT_EQ(StateProtocolErrorCount(358), refused358 + 1);

    // Replacing keeps the count; ids not held and ids out of range are refused.
    MsKitSendTourn(359, {.id = 6});
    MsKitSendTourn(359, {.id = 9});
    EXPECT_EQ(MsCliGetTournamentCount(), 2u);
    for (uint32_t code : {360u, 361u}) {
        const uint32_t before = StateProtocolErrorCount(code);
        Plain(code, {7});
        Plain(code, {MSCLI_TOURN_ID_MAX + 5});
        EXPECT_EQ(StateProtocolErrorCount(code), before + 2) << code;
    }
    const uint32_t refused362 = StateProtocolErrorCount(362);
    MsKitSendTourn(362, {.id = 7});
    const uint32_t refused359 = StateProtocolErrorCount(359);
    MsKitSendTourn(359, {.id = MSCLI_TOURN_ID_MAX});
    EXPECT_EQ(StateProtocolErrorCount(362), refused362 + 1);
    EXPECT_EQ(StateProtocolErrorCount(359), refused359 + 1);
    EXPECT_EQ(MsCliGetTournamentCount(), 2u);

    // The cursor walks the present tournaments by id.
    uint32_t cursor = 0;
    std::vector<uint32_t> ids;
    while (const MsCliTournament* next = MsCliNextTournament(&cursor))
        ids.push_back(next->id);
    EXPECT_EQ(ids, std::vector<uint32_t>({6, 9}));

    MsCliResetMapState(Ctx());
    EXPECT_EQ(MsCliGetTournamentCount(), 0u);
}

TEST_F(MsCliTournTest, EntriesAreMatchedByTheirFirstOccurrence)
{
    MsKitSendTourn(359, {.id = 4});
    MsKitTournEntry(363, 4, 10, 4, u"First");
    MsKitTournEntry(363, 8, 20, 4, u"Other");
    MsKitTournEntry(363, 4, 30, 4, u"A name longer than thirty-one characters");
    EXPECT_EQ(MsCliGetTournamentEntryValue(4), 10u);
    EXPECT_EQ(std::u16string(Ctx()->tourn.entries[2].name), u"A name longer than thirty-one c");
    // 365 updates the first of the id; 364 with a value removes that one, and
    // the last entry takes its place.
    MsKitTournEntry(365, 4, 11, 6, u"Renamed");
    EXPECT_EQ(MsCliGetTournamentEntryValue(4), 11u);
    Plain(364, {4, 30});
    ASSERT_EQ(Ctx()->tourn.entries.size(), 2u);
    Plain(364, {4, 0});
    ASSERT_EQ(Ctx()->tourn.entries.size(), 1u);
    EXPECT_EQ(Ctx()->tourn.entries[0].value, 20u);
    EXPECT_EQ(MsCliGetTournamentEntryValue(4), 0u);
    // No match: nothing, not even a broadcast.
    CStoreRecorder recorder;
    Plain(364, {4, 0});
    MsKitTournEntry(365, 5, 1, 1, u"Nobody");
    EXPECT_TRUE(recorder.messages.empty());
    // 360 removes the tournament and the first entry of its id.
    MsKitTournEntry(363, 4, 40, 4, u"Again");
    Plain(360, {4});
    EXPECT_EQ(MsCliGetTournament(4), nullptr);
    EXPECT_EQ(MsCliGetTournamentEntryValue(4), 0u);
}

TEST_F(MsCliTournTest, StagesTakeThePendingGames)
{
    CStoreRecorder recorder;
    MsKitSendTourn(359, {.id = 2});
    Game366(1, u"A game name that runs well past thirty-one characters", u"TAGGED", 0xFFFF);
    Game366(2, u"Two", u"T2", 4);
    Game366(3, u"Three", u"T3", 5);
    Plain(367, {2, 3, 7});
    EXPECT_EQ(recorder.Of(UI_MSG_TOURNAMENT_STAGE).at(0).words, std::vector<uint32_t>({2, 3}));
    ASSERT_EQ(MsCliGetTournamentGameCount(2, 3), 3u);
    EXPECT_EQ(MsCliGetTournamentGameCount(2, 2), 0u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(MsCliGetTournamentGame(2, 3, i)->sequence, i + 1);
        EXPECT_EQ(MsCliGetTournamentGame(2, 3, i)->g1, i + 1);
    }
    const MsCliTournGame* g = MsCliGetTournamentGame(2, 3, 0);
    EXPECT_EQ(std::u16string(g->name), u"A game name that runs well past");
    EXPECT_EQ(std::u16string(g->tag), u"TAGG");
    EXPECT_EQ(g->g4, -1);
    EXPECT_EQ(MsCliGetTournamentGame(2, 3, 1)->g4, 4);
    EXPECT_EQ(std::vector<uint32_t>({g->g5, g->g8, g->g10, g->g9, g->g11, g->g14, g->g16, g->g15, g->g17, g->g19,
                                     g->g20}),
              std::vector<uint32_t>({5, 8, 10, 9, 11, 14, 16, 15, 17, 19, 20}));
    EXPECT_EQ(MsCliGetTournamentGame(2, 3, 3), nullptr);

    // Games for a tournament that does not exist are dropped at its 367.
    Game366(9, u"Lost", u"L", 1);
    Plain(367, {77, 0, 1});
    Plain(367, {2, 1, 1});
    EXPECT_EQ(MsCliGetTournamentGameCount(2, 1), 0u);
    EXPECT_EQ(recorder.Of(UI_MSG_TOURNAMENT_STAGE).size(), 2u);

    // At most 4096 pending games.
    const uint32_t refused = StateProtocolErrorCount(366);
    for (uint32_t i = 0; i < MSCLI_TOURN_PENDING_MAX + 1; ++i)
        Game366(i, u"", u"", 0);
    EXPECT_EQ(StateProtocolErrorCount(366), refused + 1);
    Plain(367, {2, 3, 7});
    EXPECT_EQ(MsCliGetTournamentGameCount(2, 3), MSCLI_TOURN_PENDING_MAX);

    // 361 frees the stages.
    Plain(361, {2});
    EXPECT_EQ(MsCliGetTournamentGameCount(2, 3), 0u);
}

TEST_F(MsCliTournTest, StageRequestsAreSpacedAndVersioned)
{
    MsKitSendTourn(359, {.id = 2});
    Plain(367, {2, 1, 7});
    HostClockAdvance(5000);
    MsCliRequestTournamentStage(2, 1);
    HostClockAdvance(1999);
    MsCliRequestTournamentStage(2, 1);
    EXPECT_EQ(Ms("MsMsgSend143"), std::vector<std::string>({"MsMsgSend143(2,1,7)"}));
    HostClockAdvance(1);
    MsCliRequestTournamentStage(2, 1);
    EXPECT_EQ(Ms("MsMsgSend143").size(), 2u);
    HostClockAdvance(60001);
    MsCliRequestTournamentStage(2, 1);
    EXPECT_EQ(Ms("MsMsgSend143").back(), "MsMsgSend143(2,1,0)");
    // A stage not held: version 0 and nothing stored, so no spacing either.
    MsCliRequestTournamentStage(2, 4);
    MsCliRequestTournamentStage(2, 4);
    EXPECT_EQ(Ms("MsMsgSend143(2,4,0)").size(), 2u);
    EXPECT_EQ(MsCliGetTournament(2)->stages.size(), 2u);
    // A tournament not in the current list: nothing.
    MsCliRequestTournamentStage(3, 0);
    EXPECT_EQ(Ms("MsMsgSend143").size(), 5u);
}

TEST_F(MsCliTournTest, TheReminderNamesTheTournamentStartingSoonest)
{
    Ctx()->mapId = MsKitMapOfKind(15);   // the table has no map of kind 4
    CStoreRecorder recorder;
    // Id 1 starts in 10 s; id 2 started 5 minutes ago and wins with 0 left.
    MsKitSendTourn(359, {.id = 1, .startOffset = 10});
    MsKitSendTourn(359, {.id = 2, .startAgo = 300});
    MsKitTournEntry(363, 1, 1, 4, u"Ann");
    MsKitTournEntry(363, 2, 1, 4, u"Ann");
    EXPECT_EQ(Reminders(recorder).back(), std::vector<uint32_t>({1, 4, 2, 0}));
    EXPECT_EQ(recorder.Of(UI_MSG_TOURNAMENT_REMINDER).back().text,
              Words(TextEncodeIdArgs(59884, 10, TextEncodeId(5000), 0)));
    // At the same second the lower id wins.
    MsKitSendTourn(359, {.id = 2, .startOffset = 10});
    EXPECT_EQ(Reminders(recorder).back(), std::vector<uint32_t>({1, 4, 1, 10}));
    // A reminder kind without a text is not taken and leaves the best time.
    MsKitSendTourn(359, {.id = 1, .startOffset = 0, .reminderKind = 0});
    EXPECT_EQ(Reminders(recorder).back(), std::vector<uint32_t>({1, 4, 2, 10}));
    // Entry statuses outside the list are skipped.
    MsKitTournEntry(365, 2, 1, 2, u"Ann");
    EXPECT_EQ(Reminders(recorder).back(), std::vector<uint32_t>({0, 0, 0, 0}));
    // The clearing reminder is sent once.
    const size_t count = Reminders(recorder).size();
    MsCliUpdateTournamentReminder();
    EXPECT_EQ(Reminders(recorder).size(), count);

    // Type 1 shows on maps of kind 4 only, type 0 on maps of kind 15 only.
    MsKitTournEntry(365, 2, 1, 4, u"Ann");
    EXPECT_EQ(Reminders(recorder).back(), std::vector<uint32_t>({1, 4, 2, 10}));
    MsKitSendTourn(359, {.id = 2, .type = 1, .startOffset = 10});
    EXPECT_EQ(Reminders(recorder).back(), std::vector<uint32_t>({0, 0, 0, 0}));
    MsKitSendTourn(359, {.id = 2, .type = 0, .startOffset = 10});
    EXPECT_EQ(Reminders(recorder).back(), std::vector<uint32_t>({1, 4, 2, 10}));
    // Other map kinds and an open rebuild leave the reminder alone.
    const size_t shown = Reminders(recorder).size();
    Ctx()->mapId = MsKitMapOfKind(2);
    MsCliUpdateTournamentReminder();
    Ctx()->mapId = MSCLI_NO_MAP;
    MsCliUpdateTournamentReminder();
    Ctx()->mapId = MsKitMapOfKind(15);
    Plain(357, {});
    MsCliUpdateTournamentReminder();
    EXPECT_EQ(Reminders(recorder).size(), shown);
}

TEST_F(MsCliTournTest, ReminderKindTwoFollowsTheEntryAndTheParty)
{
    Ctx()->mapId = MsKitMapOfKind(15);   // the table has no map of kind 4
    CStoreRecorder recorder;
    const MsKitTourn tournament {.id = 3, .startOffset = 60, .reminderKind = 2, .format = 4};
    MsKitSendTourn(359, tournament);
    // The party client's own state, set through its messages: the server
    // flags (430; bit 0 marks an entry pending), the pending request (458;
    // 3 is an entry pending) and the leader flag (419 without a party).
    const auto party = [](bool entryPending, bool pendingRequest, bool leader) {
        PyKitSend(430, {entryPending && !pendingRequest ? 1u : 0u});
        CPyRecord r458(458);
        r458.U(pendingRequest ? (entryPending ? 3u : 2u) : 0u).U(0).S(u"", 122);
        PyKitDeliver(r458);
        PyKitSend(419, {0, leader ? 1u : 0u});
        EXPECT_EQ(PyCliIsEntryPending(), entryPending);
        EXPECT_EQ(PyCliHasPendingRequest(), pendingRequest);
        EXPECT_EQ(PyCliIsFlag7(), leader);
    };
    struct Case {
        uint32_t status;
        bool entryPending, pendingRequest, flag7;
        uint32_t text, style;
    };
    const Case cases[] = {
        {1, true, true, true, 63053, 4},
        {4, true, false, true, 59885, 4},
        {4, true, true, false, 59885, 4},
        {6, true, true, true, 59885, 6},
        {7, false, true, true, 61782, 5},
        {7, false, false, false, 61782, 5},
    };
    MsKitTournEntry(363, 3, 1, 1, u"Bea");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status * 100 + c.text);
        party(c.entryPending, c.pendingRequest, c.flag7);
        MsKitTournEntry(365, 3, 1, c.status, u"Bea");
        const auto all = recorder.Of(UI_MSG_TOURNAMENT_REMINDER);
        ASSERT_FALSE(all.empty());
        const auto last = all.back();
        EXPECT_EQ(last.words, std::vector<uint32_t>({1, c.style, 3, 60}));
        EXPECT_EQ(last.text, MsKitKindTwoText(c.text, tournament, u"Bea"));
    }
}

} // namespace
