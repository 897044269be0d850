// Collected texts and lists, coded chat lines, dialogs and single texts.
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/Tests/ChCliKit.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include "Base/platform/Tests/OsFsTestSupport.h"
#include "Products/Kv/Text/CharData.h"
#include "Products/Kv/Text/TextApi.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint16_t> Copy(EncodedText text)
{
    if (text == nullptr)
        return {};
    return std::vector<uint16_t>(text, text + TextLength(text) + 1);
}

std::u16string Piece(const std::vector<uint16_t>& words, size_t from, size_t to)
{
    return std::u16string(words.begin() + from, words.begin() + to);
}

class ChCliTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_stateKit.Reset();
        g_chcliKit.Reset();
        recorder.inspect = [this](uint32_t id, const void* arg) { Inspect(id, arg); };
    }
    void Inspect(uint32_t id, const void* arg)
    {
        if (id == UI_MSG_CHAT_LINE) {
            const auto* r = static_cast<const StateMsgChatLine*>(arg);
            lines.push_back({r->channel, Copy(r->line)});
        } else if (id == UI_MSG_DIALOG) {
            const auto* head = static_cast<const StateMsgDialogHead*>(arg);
            dialogs.push_back(std::vector<uint32_t>(&head->kind, &head->kind + 4));
            dialogArgs.push_back(arg);
            if (onDialog)
                onDialog(arg);
        } else if (id == UI_MSG_DIALOG_TEXT) {
            struct R {
                uint32_t one, agent;
                const uint16_t* text;
            };
            dialogText = static_cast<const R*>(arg)->text == nullptr ? std::vector<uint16_t>{0xFFFF}
                                                                      : Copy(static_cast<const R*>(arg)->text);
        }
    }
    CStateContext state;
    ChCliContext* c = ChCliGetContext();
    CChCliRecorder recorder{0};
    struct Line {
        uint32_t channel;
        std::vector<uint16_t> words;
    };
    std::vector<Line> lines;
    std::vector<std::vector<uint32_t>> dialogs;
    std::vector<const void*> dialogArgs;
    std::function<void(const void*)> onDialog;
    std::vector<uint16_t> dialogText;
};

TEST_F(ChCliTextTest, ChatLinesJoinTheirPiecesAndEmptyTheBuffer)
{
    // A text with two segments, sent as two pieces cut in the middle.
    const std::vector<uint16_t> text = Copy(TextAppendId(TextEncodeId(2000), 2001));
    const size_t cut = text.size() / 2;
    ChCliMsg81(Piece(text, 0, cut).c_str());
    ChCliMsg81(Piece(text, cut, text.size() - 1).c_str());
    ChCliMsg82(0, 4);
    ChCliMsg82(0, 5);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].channel, 4u);
    EXPECT_EQ(lines[0].words, text);
    EXPECT_EQ(lines[1].words, std::vector<uint16_t>{0});  // an empty line
    EXPECT_TRUE(c->textA.empty());
}

// String 11 (appearance field 6 is 0) or 10 is appended for a speaker the
// server has named (76, 77), player 0 standing for the own player. Player 0
// with the own number unknown, an entry the table only grew over and a
// number beyond it name nobody and get no suffix.
TEST_F(ChCliTextTest, ChatLineSuffixComesOnlyFromANamedPlayer)
{
    const std::vector<uint16_t> text = Copy(TextEncodeId(2000));
    const std::vector<uint16_t> none = text;
    const std::vector<uint16_t> clear = Copy(TextAppendId(text.data(), 11));
    const std::vector<uint16_t> set = Copy(TextAppendId(text.data(), 10));
    const auto lineOf = [&](uint32_t player) {
        ChCliMsg81(Piece(text, 0, text.size() - 1).c_str());
        ChCliMsg82(player, 1);
        return lines.empty() ? std::vector<uint16_t>{0xFFFF} : lines.back().words;
    };

    // Player 0 before anything grew the table, and after a query for
    // player 5 grew it (as a party removal does) over entries 0-5.
    EXPECT_EQ(lineOf(0), none);
    CharCliGetPlayerAgent(5);
    ASSERT_EQ(c->players.size(), 6u);
    EXPECT_EQ(lineOf(0), none);

    // Entry 0 named by the server still names no player; 3 and 4 are real
    // players, 4 with appearance field 6 set; 6 is reported and removed (78
    // keeps its name and clears its appearance).
    ChCliMsg76(0, u"Nobody");
    ChCliMsg76(3, u"Three");
    const uint32_t words[8] = {0, 0, 0, CharDataPackField(6, 1), 0, 0, 0, 0};
    ChCliMsg77(4, 0, words, u"Four");
    ASSERT_NE(CharDataGetField(6, c->players[4].appearance), 0u);
    ChCliMsg77(6, 0, words, u"Six");
    ChCliMsg78(6);
    struct Case {
        const char* what;
        uint32_t ownPlayer;
        uint32_t player;
        const std::vector<uint16_t>& line;
    };
    const Case cases[] = {
        {"player 0, own number unknown", 0, 0, none},
        {"player 0 as the own player 4", 4, 0, set},
        {"player 0 as the own player 5, an empty entry", 5, 0, none},
        {"player 0 as the own player 9, beyond the table", 9, 0, none},
        {"an empty entry", 0, 5, none},
        {"an empty entry below a named one", 0, 1, none},
        {"beyond the table", 0, 9, none},
        {"a named player", 0, 3, clear},
        {"a named player with field 6 set", 0, 4, set},
        {"a named player, not the own one", 4, 3, clear},
        {"a removed player", 0, 6, clear},
    };
    for (const Case& k : cases) {
        c->ownPlayer = k.ownPlayer;
        EXPECT_EQ(lineOf(k.player), k.line) << k.what;
    }
    EXPECT_EQ(lines.size(), 2u + std::size(cases));
}

TEST_F(ChCliTextTest, IgnoredSpeakersAndInvalidTextsBroadcastNothing)
{
    const std::vector<uint16_t> text = Copy(TextEncodeId(2000));
    const std::u16string piece = Piece(text, 0, text.size() - 1);
    ChCliMsg76(2, u"Pest");
    g_chcliKit.ignored.insert(u"Pest");
    ChCliMsg81(piece.c_str());
    ChCliMsg82(2, 1);
    ChCliMsg81(piece.c_str());
    ChCliMsg85(2, 1);
    ChCliMsg81(piece.c_str());
    ChCliMsg84(u"Pest", u"T", 1);
    EXPECT_TRUE(c->textA.empty());
    EXPECT_TRUE(recorder.msgs.empty());

    OsLogCapture log;
    const char16_t bad[] = {0x7777, 0x1234, 0};
    ChCliMsg81(bad);
    ChCliMsg83(9, u"tag", 1);
    EXPECT_TRUE(recorder.msgs.empty());
    EXPECT_TRUE(c->textA.empty());
    bool logged = false;
    for (const std::u16string& line : log.Lines())
        logged |= line.find(u"Invalid coded string received from server") != std::u16string::npos;
    EXPECT_TRUE(logged);

    // Not ignored: 84 and 85 reach the interface.
    ChCliMsg81(piece.c_str());
    ChCliMsg84(u"Friend", u"T", 1);
    ChCliMsg85(0, 2);
    EXPECT_EQ(recorder.Ids(), (std::vector<uint32_t>{UI_MSG_CHAT_NAMED, UI_MSG_CHAT_PLAYER}));
}

// An NPC line (146): the speaker's name and the spoken text are shown as
// encoded texts; one that is not valid goes to the interface empty, with
// one protocol-error report each, and the line still comes.
TEST_F(ChCliTextTest, NpcLineTextsThatAreNotEncodedTextsGoOutEmpty)
{
    const std::vector<uint16_t> good = Copy(TextEncodeId(2000));
    const std::u16string goodText(good.begin(), good.end() - 1);
    const char16_t bad[] = {1, 0};
    struct Said {
        uint32_t agent;
        std::u16string name, text;
    };
    std::vector<Said> said;
    recorder.inspect = [&](uint32_t id, const void* arg) {
        if (id != UI_MSG_AGENT_SAYS) return;
        const struct {
            uint32_t agent;
            const char16_t* name;
            const char16_t* text;
        }* r = static_cast<decltype(r)>(arg);
        said.push_back({r->agent, r->name, r->text});
    };
    const uint32_t before = StateProtocolErrorCount(146);
    ChCliMsg146(20, bad, goodText.c_str(), 0);
    ChCliMsg146(21, goodText.c_str(), bad, 0);
    ChCliMsg146(22, u"", u"", 0);
    ASSERT_EQ(said.size(), 3u);
    EXPECT_EQ(said[0].agent, 20u);
    EXPECT_TRUE(said[0].name.empty());
    EXPECT_EQ(said[0].text, goodText);
    EXPECT_EQ(said[1].name, goodText);
    EXPECT_TRUE(said[1].text.empty());
    EXPECT_TRUE(said[2].name.empty() && said[2].text.empty());
    EXPECT_EQ(StateProtocolErrorCount(146), before + 2);
}

TEST_F(ChCliTextTest, PlayerParametersBecomeNames)
{
    g_chcliKit.playerNames[4] = Copy(TextEncodeId(3000));
    const std::vector<uint16_t> text = Copy(TextEncodeIdArgs(2000, 13, 4u, 0));
    ChCliMsg81(Piece(text, 0, text.size() - 1).c_str());
    ChCliMsg82(0, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].words, Copy(TextRewriteParams(text.data(), 13, 13, [](uint32_t n) -> EncodedText {
                  return n == 4 ? g_chcliKit.playerNames[4].data() : nullptr;
              })));
    EXPECT_NE(lines[0].words, text);
}

TEST_F(ChCliTextTest, DialogRecords)
{
    ChCliMsg184(70);
    ChCliMsg183(1, 5);
    ChCliMsg183(2, 6);
    EXPECT_EQ(dialogs, (std::vector<std::vector<uint32_t>>{{1, 70, 5, 1}, {2, 70, 6, 0}}));

    // Every record reaches the windows in one frame of zeros after it, so a
    // window reading another kind's layout finds nothing past the record.
    std::vector<uint32_t> frame;
    onDialog = [&](const void* arg) {
        const auto* words = static_cast<const uint32_t*>(arg);
        frame.assign(words, words + CHCLI_DIALOG_RECORD_BYTES / 4);
    };
    ChCliMsg183(1, 5);
    EXPECT_EQ(frame, (std::vector<uint32_t>{1, 70, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    const uint32_t listed[2] = {8, 9};
    ChCliMsg187(1, 4, 2, listed);
    EXPECT_EQ(std::vector<uint32_t>(frame.begin() + 4, frame.begin() + 6), (std::vector<uint32_t>{2, 0}))
        << "the count, then the pointer's alignment as zero";
    EXPECT_EQ(std::vector<uint32_t>(frame.begin() + 8, frame.end()), std::vector<uint32_t>(8, 0));
    onDialog = nullptr;

    // 185: list A's first value apart, the rest one shorter.
    const uint32_t values[3] = {11, 12, 13};
    ChCliMsg120(3, values);
    std::vector<uint32_t> rest;
    uint32_t first = 0;
    std::u16string text;
    onDialog = [&](const void* arg) {
        struct R {
            StateMsgDialogHead head;
            float one;
            uint32_t count;
            const uint32_t* rest;
            const char16_t* text;
            uint32_t first;
        };
        const R* r = static_cast<const R*>(arg);
        EXPECT_EQ(r->one, 1.0f);
        rest.assign(r->rest, r->rest + r->count);
        text = r->text;
        first = r->first;
    };
    ChCliMsg184(71);
    ChCliMsg185(3, u"Hello");
    EXPECT_EQ(dialogs.back(), (std::vector<uint32_t>{3, 71, 0, 1}));
    EXPECT_EQ(first, 11u);
    EXPECT_EQ(rest, (std::vector<uint32_t>{12, 13}));
    EXPECT_EQ(text, u"Hello");
    EXPECT_TRUE(c->valueListA.empty());
    onDialog = nullptr;
    const uint32_t before = StateProtocolErrorCount(185);
    ChCliMsg185(3, u"again");
    EXPECT_EQ(StateProtocolErrorCount(185), before + 1);

    // 191 with a kind other than 10: list A emptied, nothing raised, the
    // flag kept for the next dialog message. Kind 10: value/top-bit pairs.
    ChCliMsg184(72);
    ChCliMsg120(1, values);
    const size_t count = dialogs.size();
    ChCliMsg191(9);
    EXPECT_EQ(dialogs.size(), count);
    EXPECT_TRUE(c->valueListA.empty());
    const uint32_t flagged[2] = {0x80000005u, 6};
    ChCliMsg120(2, flagged);
    std::vector<uint32_t> pairs;
    onDialog = [&](const void* arg) {
        struct R {
            StateMsgDialogHead head;
            uint32_t count;
            const uint32_t* pairs;
        };
        const R* r = static_cast<const R*>(arg);
        pairs.assign(r->pairs, r->pairs + 2 * r->count);
    };
    ChCliMsg191(10);
    EXPECT_EQ(dialogs.back(), (std::vector<uint32_t>{10, 72, 0, 1}));
    EXPECT_EQ(pairs, (std::vector<uint32_t>{5, 1, 6, 0}));
    onDialog = nullptr;
    // The trainer's kind in a list message of another layout raises nothing
    // (its window would read pairs past the list) and empties list A.
    for (const uint32_t message : {185u, 187u, 190u}) {
        const size_t raised = dialogs.size();
        const uint32_t errors = StateProtocolErrorCount(message);
        ChCliMsg120(2, flagged);
        if (message == 185) ChCliMsg185(10, u"trainer");
        if (message == 187) ChCliMsg187(10, 0x3F800000u, 2, flagged);
        if (message == 190) ChCliMsg190(10, 0x7FFFFFFFu);
        EXPECT_EQ(dialogs.size(), raised) << message;
        EXPECT_EQ(StateProtocolErrorCount(message), errors + 1) << message;
        EXPECT_TRUE(c->valueListA.empty() || message == 187) << message;
        c->valueListA.clear();
    }
    ChCliMsg193(14, 1, 2, 3);  // other kinds: nothing
    ChCliMsg193(12, 1, 2, 3);
    EXPECT_EQ(dialogs.back(), (std::vector<uint32_t>{12, 72, 0, 0}));

    uint32_t owner = 0;
    uint32_t flag = 1;
    ChCliDialogState(&owner, &flag);
    EXPECT_EQ(owner, 72u);
    EXPECT_EQ(flag, 0u);
}

TEST_F(ChCliTextTest, ListsTextBAndTheirLimits)
{
    // 117 with text buffer B empty hands a null text; with pieces, the text.
    ChCliMsg117(5);
    EXPECT_EQ(dialogText, std::vector<uint16_t>{0xFFFF});
    ChCliMsg116(u"ab");
    ChCliMsg116(u"c");
    ChCliMsg117(5);
    EXPECT_EQ(dialogText, (std::vector<uint16_t>{'a', 'b', 'c', 0}));
    EXPECT_TRUE(c->textB.empty());

    // 122 needs lists of one length.
    const uint32_t values[2] = {1, 2};
    ChCliMsg120(2, values);
    ChCliMsg212(1, 1, values);  // the stub hands 1 for list B
    const uint32_t before = StateProtocolErrorCount(122);
    ChCliMsg122(0);
    EXPECT_EQ(StateProtocolErrorCount(122), before + 1);
    EXPECT_EQ(c->valueListA.size(), 2u);
    ChCliMsg204(1, values + 1);
    ChCliMsg122(0);
    EXPECT_TRUE(c->valueListA.empty() && c->valueListB.empty());

    // Caps: text beyond 8,192 words and lists beyond 4,096 entries are cut.
    OsLogCapture log;
    const std::u16string piece(121, u'x');
    for (int i = 0; i < 70; ++i)
        ChCliMsg116(piece.c_str());
    EXPECT_EQ(c->textB.size(), CHCLI_TEXT_MAX);
    const std::vector<uint32_t> many(16, 7);
    for (int i = 0; i < 300; ++i)
        ChCliMsg120(16, many.data());
    EXPECT_EQ(c->valueListA.size(), CHCLI_LIST_MAX);
    for (int i = 0; i < 4100; ++i)
        ChCliMsg140(1, 2, 3, 4);
    EXPECT_EQ(c->fourValues.size(), CHCLI_LIST_MAX);
    size_t logged = 0;
    for (const std::u16string& line : log.Lines())
        logged += line.find(u"the rest is dropped") != std::u16string::npos;
    EXPECT_GT(logged, 0u);
    ChCliMsg139(1, u"t");
    EXPECT_TRUE(c->fourValues.empty());

    // 110 with flag bit 28 is refused.
    const uint32_t refused = StateProtocolErrorCount(110);
    ChCliMsg110(1u << 28, u"x", 1, 2, 3);
    EXPECT_EQ(StateProtocolErrorCount(110), refused + 1);
}

} // namespace
