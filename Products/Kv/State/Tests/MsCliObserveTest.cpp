// The observed-match list and the feat boards: publishing in one step, the
// 15 s spacing of the list request, boards answered from the store for a
// minute after their completion, and the records' fields.
#include "Products/Kv/State/MsCliFeat.h"
#include "Products/Kv/State/MsCliObserve.h"
#include "Products/Kv/State/Tests/MsCliStoreKit.h"

namespace {

struct Side {
    uint32_t first, second, b[5], value16, last;
    std::u16string name;
};

void Match398(uint32_t key, const std::vector<Side>& sides)
{
    CItRec r(398);
    r.U(key).U(key + 1).U(key + 2).U(3).U(4).U(5).U(uint32_t(sides.size()));
    for (const Side& s : sides) {
        r.U(s.first).U(s.second);
        for (uint32_t b : s.b)
            r.U(b);
        r.U(s.value16).U(s.last).S(s.name, 48);
    }
    MsCliMsg398(r.Data(), nullptr);
}

void Publish399()
{
    CItRec r(399);
    MsCliMsg399(r.Data(), nullptr);
}

void Feat388(uint32_t board, uint32_t page, uint32_t index, const std::u16string& title,
             const std::vector<std::u16string>& names, uint32_t value = 77)
{
    CItRec r(388);
    r.U(board).U(9).U(page).U(index).U(value).S(title, 64).U(uint32_t(names.size()));
    for (const auto& n : names)
        r.S(n, 20);
    MsCliMsg388(r.Data(), nullptr);
}

void Feat389(uint32_t board, uint32_t page)
{
    CItRec r(389);
    r.U(board).U(page);
    MsCliMsg389(r.Data(), nullptr);
}

class MsCliObserveTest : public MsCliStoreTest {};

TEST_F(MsCliObserveTest, ObservedMatchesArePublishedInOneStep)
{
    CStoreRecorder recorder;
    Match398(100, {{3, 7, {1, 2, 3, 4, 5}, 600, 8, u"Red"}, {2, 9, {6, 7, 8, 9, 10}, 700, 11, u"Blue"}});
    Match398(200, {{1, 4, {0, 0, 0, 0, 0}, 1, 2, u"Solo"}});
    // Received but not published: the queries still show nothing.
    EXPECT_EQ(MsCliGetObservedMatchCount(), 0u);
    EXPECT_EQ(MsCliFindObservedMatch(100), nullptr);
    Publish399();
    EXPECT_EQ(recorder.Ids(), std::vector<uint32_t>({UI_MSG_OBSERVED_MATCHES}));
    ASSERT_EQ(MsCliGetObservedMatchCount(), 2u);
    EXPECT_EQ(MsCliGetObservedMatch(0)->key, 100u);
    EXPECT_EQ(MsCliGetObservedMatch(1)->key, 200u);
    EXPECT_EQ(MsCliGetObservedMatch(2), nullptr);

    const MsCliObservedMatch* m = MsCliFindObservedMatch(100);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m, MsCliGetObservedMatch(0));
    EXPECT_EQ(std::vector<uint32_t>({m->valueA, m->valueB, m->valueC, m->valueD, m->valueE, m->sideCount}),
              std::vector<uint32_t>({101, 102, 3, 4, 5, 2}));
    const MsCliObservedSide& a = m->sides[0];
    EXPECT_EQ(std::vector<uint32_t>({a.value, a.bit0, a.bit1, a.bytes[0], a.bytes[4], a.value16, a.last}),
              std::vector<uint32_t>({7, 1, 1, 1, 5, 600, 8}));
    EXPECT_EQ(std::u16string(a.name), u"Red");
    const MsCliObservedSide& b = m->sides[1];
    EXPECT_EQ(std::vector<uint32_t>({b.value, b.bit0, b.bit1, b.bytes[1]}), std::vector<uint32_t>({9, 0, 1, 7}));
    EXPECT_EQ(std::u16string(b.name), u"Blue");

    // One side: the second is zero with a null name.
    const MsCliObservedMatch* solo = MsCliFindObservedMatch(200);
    ASSERT_NE(solo, nullptr);
    EXPECT_EQ(solo->sideCount, 1u);
    EXPECT_EQ(std::u16string(solo->sides[0].name), u"Solo");
    MsCliObservedSide zero {};
    EXPECT_EQ(std::memcmp(&solo->sides[1], &zero, sizeof zero), 0);

    // A later list never mixes with the older one.
    Match398(300, {});
    Publish399();
    ASSERT_EQ(MsCliGetObservedMatchCount(), 1u);
    EXPECT_EQ(MsCliFindObservedMatch(100), nullptr);
    EXPECT_EQ(MsCliFindObservedMatch(300)->sideCount, 0u);
    MsCliRequestObserve(300);
    EXPECT_EQ(Ms("MsMsgSend135"), std::vector<std::string>({"MsMsgSend135(300)"}));

    // 399 without 398 empties the list and still broadcasts.
    recorder.messages.clear();
    Publish399();
    EXPECT_EQ(MsCliGetObservedMatchCount(), 0u);
    EXPECT_EQ(recorder.Ids(), std::vector<uint32_t>({UI_MSG_OBSERVED_MATCHES}));

    // The map-state reset frees incoming and published records.
    Match398(400, {});
    Publish399();
    Match398(500, {});
    MsCliResetMapState(Ctx());
    EXPECT_EQ(MsCliGetObservedMatchCount(), 0u);
    Publish399();
    EXPECT_EQ(MsCliGetObservedMatchCount(), 0u);
}

TEST_F(MsCliObserveTest, AListCollectsAtMost4096Matches)
{
    const uint32_t refused = StateProtocolErrorCount(398);
    for (uint32_t i = 0; i < MSCLI_OBSERVED_MAX + 2; ++i)
        Match398(i, {});
    EXPECT_EQ(StateProtocolErrorCount(398), refused + 2);
    Publish399();
    EXPECT_EQ(MsCliGetObservedMatchCount(), MSCLI_OBSERVED_MAX);
    EXPECT_EQ(MsCliFindObservedMatch(MSCLI_OBSERVED_MAX), nullptr);
}

TEST_F(MsCliObserveTest, TheMatchListIsAskedForAtMostEveryFifteenSeconds)
{
    CStoreRecorder recorder;
    MsCliRequestMatchList();
    EXPECT_EQ(Ms("MsMsgSend136").size(), 1u);
    EXPECT_TRUE(recorder.messages.empty());
    HostClockAdvance(14999);
    MsCliRequestMatchList();
    EXPECT_EQ(Ms("MsMsgSend136").size(), 1u);
    EXPECT_EQ(recorder.Ids(), std::vector<uint32_t>({UI_MSG_OBSERVED_MATCHES}));
    HostClockAdvance(1);
    MsCliRequestMatchList();
    EXPECT_EQ(Ms("MsMsgSend136").size(), 2u);
    EXPECT_EQ(recorder.messages.size(), 1u);
}

TEST_F(MsCliObserveTest, FeatBoardsCollectEntriesUntilComplete)
{
    CStoreRecorder recorder;
    // 389 for a board never seen does nothing.
    Feat389(4, 1);
    EXPECT_TRUE(recorder.messages.empty());

    Feat388(4, 1, 2, u"Third", {u"Ann", u"Bo", u"Cy"});
    Feat388(4, 1, 0, u"First", {});
    Feat388(4, 2, 0, u"Other page", {u"Di"});
    const MsCliFeatEntry* third = MsCliGetFeatEntry(4, 1, 2);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(std::vector<uint32_t>({third->boardId, third->byteValue, third->page, third->index, third->value,
                                     third->count}),
              std::vector<uint32_t>({4, 9, 1, 2, 77, 3}));
    EXPECT_EQ(std::u16string(third->title), u"Third");
    EXPECT_EQ(std::u16string(third->names[0]), u"Ann");
    EXPECT_EQ(std::u16string(third->names[2]), u"Cy");
    EXPECT_EQ(third->names[3], nullptr);
    EXPECT_EQ(MsCliGetFeatEntry(4, 1, 1), nullptr);   // an empty place
    EXPECT_EQ(MsCliGetFeatEntry(4, 1, 3), nullptr);   // past the entries
    EXPECT_EQ(MsCliGetFeatEntry(5, 1, 0), nullptr);   // no such board
    EXPECT_EQ(std::u16string(MsCliGetFeatEntry(4, 2, 0)->names[0]), u"Di");

    // The same index replaces its entry.
    Feat388(4, 1, 0, u"First again", {u"Ed"}, 78);
    EXPECT_EQ(std::u16string(MsCliGetFeatEntry(4, 1, 0)->title), u"First again");
    EXPECT_EQ(MsCliGetFeatEntry(4, 1, 0)->value, 78u);

    // Complete: broadcast, and for a minute the store answers.
    Feat389(4, 1);
    ASSERT_EQ(recorder.Ids(), std::vector<uint32_t>({UI_MSG_FEAT_BOARD}));
    EXPECT_EQ(recorder.messages[0].words, std::vector<uint32_t>({4, 1}));
    HostClockAdvance(59000);
    MsCliRequestFeatBoard(4, 1);
    EXPECT_TRUE(Ms("MsMsgSend134").empty());
    EXPECT_EQ(recorder.Ids(), std::vector<uint32_t>({UI_MSG_FEAT_BOARD, UI_MSG_FEAT_BOARD}));
    HostClockAdvance(1000);
    MsCliRequestFeatBoard(4, 1);
    EXPECT_EQ(Ms("MsMsgSend134"), std::vector<std::string>({"MsMsgSend134(4,1)"}));
    // A board never completed is asked for.
    MsCliRequestFeatBoard(4, 2);
    EXPECT_EQ(Ms("MsMsgSend134").size(), 2u);

    // The next 388 of a complete board starts it again from empty.
    Feat388(4, 1, 1, u"New", {});
    EXPECT_EQ(MsCliGetFeatEntry(4, 1, 0), nullptr);
    EXPECT_EQ(MsCliGetFeatEntry(4, 1, 2), nullptr);
    EXPECT_EQ(std::u16string(MsCliGetFeatEntry(4, 1, 1)->title), u"New");

    MsCliResetMapState(Ctx());
    EXPECT_EQ(MsCliGetFeatEntry(4, 1, 1), nullptr);
    EXPECT_EQ(MsCliGetFeatEntry(4, 2, 0), nullptr);
}

} // namespace

namespace {

// Random messages of the tournament, feat-board and observed-match stores
// (records as the message layer hands them over: texts end within their
// slots, groups hold at most their maximum) end without a crash, an
// assertion or a sanitizer report, and the stores stay consistent.
TEST_F(MsCliObserveTest, RandomStoreMessagesAreSurvived)
{
    Ctx()->mapId = 800;
    std::mt19937 rng(117);
    const uint32_t codes[] = {357, 358, 359, 360, 361, 362, 363, 364, 365, 366, 367, 388, 389, 398, 399};
    for (int round = 0; round < 3000; ++round) {
        const uint32_t code = codes[rng() % std::size(codes)];
        CItRec r(code);
        for (int i = 0; i < 400; ++i) {
            const uint32_t pick = rng() % 8;
            r.U(pick == 0 ? rng() : pick == 1 ? 0 : rng() % (pick < 5 ? 8 : 2000));
        }
        for (int i = 0; i < 64; ++i)
            r.U(0);
        MsCliStoreDispatch(code, r.Data());
        if (rng() % 50 == 0) {
            MsCliRequestTournamentStage(rng() % 8, rng() % 8);
            MsCliRequestFeatBoard(rng() % 8, rng() % 8);
            MsCliRequestMatchList();
            HostClockAdvance(rng() % 20000);
        }
        const MsCliTournStore& s = Ctx()->tourn;
        uint32_t present = 0;
        for (const auto& t : s.lists[s.current].byId)
            present += t != nullptr ? 1 : 0;
        ASSERT_EQ(present, MsCliGetTournamentCount());
        ASSERT_LE(s.pending.size(), MSCLI_TOURN_PENDING_MAX);
        ASSERT_LE(Ctx()->observed.incoming.size(), MSCLI_OBSERVED_MAX);
    }
}

} // namespace
