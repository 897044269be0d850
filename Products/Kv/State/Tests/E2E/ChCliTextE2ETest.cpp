// The character client's chat lines, map mask and the text channel end to
// end on the login road: the account session logs in to auth_server.py and
// the game session enters game_server.py; two chat pieces and their closing
// message make one chat line; a mask encoded by the Python reference codec
// arrives in pieces and decodes as the codec says; a typed text goes to the
// game server as message 93, and the server's 252 for its slot makes the
// account server receive the whole text as account message 17.
#include "Products/Kv/State/Tests/E2E/StateE2E.h"

#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/Tests/MapMaskFixtures.h"
#include "Products/Kv/State/Tests/ScopedConfigHome.h"
#include "Products/Kv/Text/TextApi.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

class ChCliTextE2E : public StateE2E {
protected:
    void SetUp() override
    {
        StateE2E::SetUp();
        config_ = std::make_unique<CScopedConfigHome>();
    }
    void TearDown() override
    {
        StateE2E::TearDown();
        config_.reset();
    }
    std::unique_ptr<CScopedConfigHome> config_;
};

// "\uXXXX" escapes of the words, for a JSON string.
std::string JsonWords(const uint16_t* words, size_t count)
{
    std::string out;
    char buffer[8];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(buffer, sizeof buffer, "\\u%04x", words[i]);
        out += buffer;
    }
    return out;
}

// One mask of the Python codec with a blob of more than 64 words.
bool PythonMask(uint32_t* width, uint32_t* height, std::vector<uint8_t>* blob, std::vector<uint32_t>* mask)
{
    for (const MapMaskCase& m : MapMaskFixtures(11, 40)) {
        if (m.blob.size() <= 64 * 4 + 3)
            continue;
        *width = m.width;
        *height = m.height;
        *blob = m.blob;
        *mask = m.mask;
        return true;
    }
    return false;
}

TEST_F(ChCliTextE2E, ChatLineMaskAndForwardedText)
{
    const std::string accountId = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
    const std::string characterId = "c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2";
    // The game server first: it sets up the connection layer for both
    // sessions, as the map client's end-to-end test does.
    ASSERT_TRUE(StartServer(""));
    ASSERT_TRUE(StartAuth(
        R"({"account": "ann@example.org", "password": "secret words", "steps": [{"expect": 2}, {"hello": 7},)"
        R"( {"expect": 4}, {"send": 17, "values": ["$txn", 2, 5, "0100000000000000", "0200000000000000", ")" +
        accountId + R"(", ")" + characterId + R"(", 0, null, "", 1, 9]}, {"send": 3, "values": ["$txn", 0]},)"
        R"( {"expect": 17}, {"wait_stop": true}]})"));
    Inside([] { GcLogin(u"ann@example.org", u"secret words", u"Hero", u"", 0); });
    ASSERT_TRUE(PumpUntil([&] {
        bool loggedIn = false;
        Inside([&] { loggedIn = GcRequestHead() == nullptr && GcGetTerritory() == 2; });
        return loggedIn;
    })) << [this] {
        std::string out;
        for (const std::string& line : FinishAuth())
            out += line + "\n";
        return out;
    }();
    Inside([] {
        // The connection layer puts the game server's port in.
        const NetAddr address = gcnet::Loopback(1);
        GcEnterGame(1, 2, &address, 3, 4, 5);
    });
    ASSERT_TRUE(PumpUntil([&] {
        bool connected = false;
        Inside([&] { connected = GcGetGameConnection() != nullptr; });
        return connected;
    })) << Transcript();
    ASSERT_TRUE(Barrier());

    // Two pieces of one coded text, then the line.
    std::vector<uint16_t> text;
    Inside([&] {
        const EncodedText encoded = TextAppendId(TextEncodeId(2000), 2001);
        text.assign(encoded, encoded + TextLength(encoded));
    });
    const size_t cut = text.size() / 2;
    Send(81, "\"" + JsonWords(text.data(), cut) + "\"");
    Send(81, "\"" + JsonWords(text.data() + cut, text.size() - cut) + "\"");
    Send(82, "0, 3");
    ASSERT_TRUE(Barrier());
    const std::vector<StateMsgCopy> lines = recorder.Of(UI_MSG_CHAT_LINE);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].words, std::vector<uint32_t>{3});
    EXPECT_EQ(lines[0].text, std::u16string(text.begin(), text.end()));

    // The map mask in pieces of at most 64 words.
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> blob;
    std::vector<uint32_t> mask;
    ASSERT_TRUE(PythonMask(&width, &height, &blob, &mask)) << "python3 did not run";
    Send(127, std::to_string(width) + ", " + std::to_string(height) + ", " + std::to_string(blob.size()));
    std::vector<uint8_t> padded = blob;
    padded.resize((blob.size() + 3) / 4 * 4, 0);
    for (size_t at = 0; at < padded.size(); at += 256) {
        const size_t n = std::min<size_t>(256, padded.size() - at);
        std::string words;
        for (size_t k = 0; k < n; k += 4) {
            uint32_t word;
            std::memcpy(&word, padded.data() + at + k, 4);
            words += (k == 0 ? "" : ", ") + std::to_string(word);
        }
        Send(126, std::to_string(n / 4) + ", [" + words + "]");
    }
    ASSERT_TRUE(Barrier());
    Inside([&] {
        EXPECT_EQ(Character()->mapMask, mask);
        EXPECT_EQ(Character()->mapMaskWidth, width);
        EXPECT_FALSE(Character()->maskTransfer.open);
    });

    // A typed text of 200 characters: 137 reach the game server; the
    // server's 252 for its slot passes all 200 to the account server.
    const std::u16string typed(200, u'q');
    Inside([&] {
        CommCliResetGame();
        CommCliSendText(typed.c_str(), 5);
    });
    Pump();
    Expect(93, "\"" + std::string(137, 'q') + "\", 5");
    ASSERT_TRUE(Barrier());
    Send(252, "0");
    ASSERT_TRUE(Barrier());
    Pump();  // the account session sends the text
    Inside([] { GcGameLeave(); });
    Pump();
    EXPECT_TRUE(gcnet::LinesWith(Finish(), "error").empty()) << Transcript();
    const std::vector<std::string> auth = FinishAuth();
    EXPECT_TRUE(gcnet::LinesWith(auth, "error").empty());
    const std::vector<std::string> forwarded = gcnet::LinesWith(auth, "msg 17 ");
    ASSERT_EQ(forwarded.size(), 1u);
    EXPECT_NE(forwarded[0].find(std::string(200, 'q')), std::string::npos) << forwarded[0];
    EXPECT_EQ(forwarded[0].find(std::string(201, 'q')), std::string::npos) << forwarded[0];
}

TEST_F(ChCliTextE2E, ResultTextsAndShownLines)
{
    EXPECT_EQ(CommText(118), 1646u);
    EXPECT_EQ(CommText(2), 1646u);
    EXPECT_EQ(CommText(231), 83574u);
    EXPECT_EQ(CommText(0), 0u);
    EXPECT_EQ(CommText(3), 0u);
    std::vector<uint16_t> shown;
    Inside([&] {
        const uint16_t bad[] = {0x7777, 0x1234, 0};
        CommCliShowText(10, bad);
        CommCliShowText(10, nullptr);
        const EncodedText line = TextEncodeIdArgs(84410, 1, 10u, 2, 5u, 0);
        shown.assign(line, line + TextLength(line));
        CommCliShowText(10, line);
    });
    const std::vector<StateMsgCopy> lines = recorder.Of(UI_MSG_CHAT_LINE);
    ASSERT_EQ(lines.size(), 1u);  // the invalid texts were dropped
    EXPECT_EQ(lines[0].words, std::vector<uint32_t>{10});
    EXPECT_EQ(lines[0].text, std::u16string(shown.begin(), shown.end()));
}

} // namespace
