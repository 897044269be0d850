// The party client end to end over a game session with game_server.py: the
// server builds a party and makes it the own party with the player leading;
// the queries list it in display order; the register request reaches the
// server, whose answer is shown in chat; the search board fills and the own
// entry's publication reaches the server.
#include "Products/Kv/State/Tests/E2E/StateE2E.h"

#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/MsCliNeighbour.h"
#include "Products/Kv/State/PyCliApi.h"

#include <string>
#include <utility>

namespace {

using gcnet::LinesWith;

TEST_F(StateE2E, PartyBuiltByTheServerRegistersAndPublishesItsSearchEntry)
{
    ASSERT_TRUE(Enter());
    Send(451, "3");
    Send(444, "3, 21, 2");
    Send(444, "3, 22, 0");
    Send(432, R"(3, 70, "Aldo", 1, 2)");
    Send(435, "3, 22, 80, 4, 5");
    Send(452, "3");
    Send(419, "3, 1");
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(recorder.Of(UI_MSG_PARTY_OWN).size(), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_PARTY_OWN)[0].words, (std::vector<uint32_t>{3, 1}));
    EXPECT_EQ(recorder.Of(UI_MSG_PARTY_LEADER).size(), 1u);
    Inside([] {
        EXPECT_EQ(PyCliGetOwnPartyId(), 3u);
        EXPECT_TRUE(PyCliIsFlag7());
        std::vector<std::pair<uint32_t, uint32_t>> order;
        for (uint32_t k = 0; const PyCliOrderEntry* e = PyCliGetOrderEntry(0, k); ++k)
            order.emplace_back(e->kind, e->id);
        EXPECT_EQ(order, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 21}, {0, 22}, {1, 80}, {1, 70}}));
        EXPECT_EQ(std::u16string(PyCliGetPartyHenchman(0, 0)->name), u"Aldo");
        EXPECT_EQ(PyCliPartyQuery(0, 21), 1u);
        PyCliRegisterParty();
    });
    Pump();
    Expect(145, "");
    ASSERT_TRUE(Barrier());
    Send(425, "55");
    ASSERT_TRUE(Barrier());
    ASSERT_EQ(recorder.Of(UI_MSG_PARTY_REGISTER_RESULT).size(), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_PARTY_REGISTER_RESULT)[0].words, std::vector<uint32_t>{55});
    ASSERT_EQ(recorder.Of(UI_MSG_CHAT_LINE).size(), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_CHAT_LINE)[0].words, std::vector<uint32_t>{10});

    Send(462, R"(7, 300, 1, 2, 3, 4, 5, "Need healer", "Them", 6, 7, 8, 9)");
    Send(462, R"(9, 301, 1, 2, 3, 4, 5, "Us", "Ours", 6, 7, 8, 9)");
    Send(463, "9");
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(recorder.Of(UI_MSG_SEARCH_ADDED).size(), 2u);
    EXPECT_EQ(recorder.Of(UI_MSG_SEARCH_OWN).size(), 1u);
    Inside([] {
        EXPECT_EQ(PyCliGetOwnSearchIndex(), 9u);
        EXPECT_EQ(std::u16string(PyCliFindSearchEntry(7)->message), u"Need healer");
        PyCliPublishSearchEntry(2, u"Join us", 7);
    });
    Pump();
    Expect(163, R"(2, "Join us", 7)");
    ASSERT_TRUE(Barrier());

    // The other modules' calls that are real here (the kit fakes the mark
    // and the minions): the character client's member tests, the map
    // client's end-of-game reset.
    Inside([] {
        EXPECT_EQ(PyCliFindPartyPlayer(22u), 1u);
        EXPECT_EQ(PyCliFindPartyPlayer(23u), 0u);
        EXPECT_EQ(PyCliFindPartyMember(70u), 1u);
        PyCliReset();
        EXPECT_EQ(PyCliGetOwnPartyId(), 0u);
        EXPECT_EQ(PyCliGetPartyPlayerCount(3), 0u);
        EXPECT_EQ(PyCliGetOwnSearchIndex(), 9u);
        EXPECT_EQ(PyCliFindSearchEntry(7), nullptr);
    });

    const std::vector<std::string> lines = Finish();
    EXPECT_TRUE(LinesWith(lines, "error").empty()) << Transcript();
    EXPECT_EQ(LinesWith(lines, "checked"), (std::vector<std::string>{"checked 145", "checked 163"})) << Transcript();
}

} // namespace
