// The guild and trade clients end to end over a game session with
// game_server.py: a guild record, the own guild, a member and the
// announcement arrive and are announced; a trade opened by the server is
// answered with the partner's agent, an offered item reaches the server and
// its acceptance puts it into the own offer.
#include "Products/Kv/State/Tests/E2E/StateE2E.h"

#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/TrdCliApi.h"

namespace {

const char kKey[] = "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]";

} // namespace

TEST_F(StateE2E, GuildMessagesInTradeRequestsOut)
{
    ASSERT_TRUE(Enter());
    Send(278, std::string("7, ") + kKey + R"(, "Lanterns", "LNT", 40, 1, 2, 3, 4, 5, 6, 7, 1, 500, 0)");
    Send(270, std::string("7, ") + kKey + ", 5");
    Send(285, R"("Ann", "AnnHero", "", "hello", 0, 1, 2, 1, 3)");
    Send(293, R"("Meet at noon", "Ann")");
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(recorder.Of(0x100000ce).size(), 1u);
    EXPECT_EQ(recorder.Of(0x100000c8).size(), 1u);
    EXPECT_EQ(recorder.Of(0x100000d5).size(), 1u);
    EXPECT_EQ(recorder.Of(0x100000d9).size(), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_CHAT_LINE).size(), 1u);
    Inside([] {
        EXPECT_EQ(GuCliGetOwnGuildId(), 7u);
        EXPECT_EQ(std::u16string(GuCliGetGuildName(0)), u"Lanterns");
        EXPECT_EQ(std::u16string(GuCliGetMemberByIndex(1)->characterName), u"AnnHero");
        EXPECT_EQ(std::u16string(GuCliGetAnnouncementAuthor()), u"Ann");
    });

    Send(471, "42");
    Expect(172, "42");
    ASSERT_TRUE(Barrier());
    uint32_t sent = 0;
    Inside([&] { sent = TrdCliOfferItem(9, 3); });
    EXPECT_EQ(sent, 1u);
    Pump();
    Expect(174, "9, 3");
    ASSERT_TRUE(Barrier());
    Send(472, "0");
    ASSERT_TRUE(Barrier());
    ASSERT_EQ(recorder.Of(0x10000101).size(), 1u);
    EXPECT_EQ(recorder.Of(0x10000101)[0].words, std::vector<uint32_t>{9});
    Inside([] {
        uint32_t gold = 1, count = 0;
        const TrdCliItem* items = nullptr;
        TrdCliGetOffer(&gold, &count, &items);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(items[0].quantity, 3u);
    });
    const auto transcript = Finish();
    for (const std::string& line : transcript)
        EXPECT_EQ(line.rfind("error", 0), std::string::npos) << line;
}
