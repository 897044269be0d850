// The chat input state: the name cutter, the history and its recall
// cursor, the recent whisper partners, the completion names and the saved
// edit boxes.
#include "Products/Kv/State/CtApi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/FriendApi.h"
#include "Products/Kv/State/FriendTable.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/Tests/PyCliKit.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

namespace {

// Turns a null recall result into the text <null>, so a missing line can be compared and joined
// into one string, and stays distinct from an empty line.
std::u16string Str(const char16_t* s) { return s != nullptr ? std::u16string(s) : u"<null>"; }

// The completion names of a list of names, as the chat input encodes them.
std::vector<uint16_t> Encoded(std::initializer_list<const char16_t*> names)
{
    std::vector<uint16_t> out;
    for (const char16_t* name : names) {
        const EncodedText text = TextEncodeIdArgs(8, 7, name, 0);
        // The terminator is copied along with the encoded text. Without it the borders between
        // names would be lost in the flat list, which is compared for both content and order.
        out.insert(out.end(), text, text + TextLength(text) + 1);
    }
    return out;
}

// Copies the current completion list into a standard vector, so it compares directly with what
// Encoded builds.
std::vector<uint16_t> Names()
{
    TArray<uint16_t> names;
    CtChatEditGetNames(&names);
    return std::vector<uint16_t>(names.begin(), names.end());
}

// Counts the name-list messages among the frame messages recorded since the kit's last reset. The
// total only grows within a test, so the tests check how far it rises.
uint32_t NameMessages()
{
    uint32_t n = 0;
    for (uint32_t id : g_stateKit.frameMsgs)
        n += id == UI_MSG_CHAT_NAMES ? 1 : 0;
    return n;
}

} // namespace

// The result tells why the cut ended: the bracket that opened a word, 1 when the buffer filled up,
// or 0 at the end of the text. Brackets inside a word, as in "ab[c]", do not cut. Leading blanks
// stay before a word but vanish when a bracket comes first. With n = 3, "ab" fits exactly beside
// its terminator and still gives 1, and "a b" keeps its trailing blank.
TEST(CtParseWordTest, CutsBeforeTheFirstBracketWord)
{
    struct Case {
        const char16_t* text;
        uint32_t n;
        const char16_t* out;
        uint32_t result;
    };
    const Case cases[] = {
        {u"  ab  cd (x)", 64, u"  ab  cd", u'('},
        {u"ab cd   ", 64, u"ab cd", 0},
        {u"\tab\r\n", 64, u"\tab", 0},
        {u"[guild] name", 64, u"", u'['},
        {u"   (x) ab", 64, u"", u'('},
        {u"ab[c]", 64, u"ab[c]", 0},
        {u"Name [TAG] more", 64, u"Name", u'['},
        {u"", 64, u"", 0},
        {u"abcd", 3, u"ab", 1},
        {u"ab", 3, u"ab", 1},
        {u"a b", 3, u"a ", 1},
        {u"ab", 1, u"", 1},
    };
    for (const Case& c : cases) {
        // The buffer has exactly n units, prefilled with '#', so a missing terminator would show
        // up as stray '#' characters in the comparison below.
        std::u16string out(c.n, u'#');
        EXPECT_EQ(CtParseWord(out.data(), c.text, c.n), c.result) << Str(c.text).size();
        EXPECT_EQ(std::u16string(out.c_str()), std::u16string(c.out)) << Str(c.text).size();
    }
}

// The kit's records and the friend table outlive a single test, so SetUp clears both before
// initializing the chat state. Initializing, leaving the game and shutting down run inside the
// manual context, where the context-bound tables can be reached.
class CtChatEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_stateKit.Reset();
        FriendClearTable();
        m_context.Inside([] { CtChatEditInit(); });
    }
    void TearDown() override
    {
        m_context.Inside([] {
            // Leaving comes before the shutdown, and also runs for tests that never entered the
            // game or have already left it.
            CtChatEditLeaveGame();
            CtChatEditShutdown();
        });
        FriendClearTable();
    }

    gcnet::ManualContext m_context;
};

TEST_F(CtChatEditTest, HistoryRecallsOlderThenNewer)
{
    EXPECT_EQ(CtChatEditHistoryPrev(), nullptr);
    EXPECT_EQ(CtChatEditHistoryNext(), nullptr);
    for (const char16_t* line : {u"a", u"b", u"c"})
        CtChatEditAddHistory(line);
    std::u16string seen;
    // Four recalls over three lines give c, b, a and a again: at the oldest line the cursor stays
    // put instead of returning null.
    for (int i = 0; i < 4; ++i)
        seen += Str(CtChatEditHistoryPrev());
    EXPECT_EQ(seen, u"cbaa");
    seen.clear();
    // Going back from a gives b and c, then null, since nothing is newer than the last line.
    for (int i = 0; i < 3; ++i)
        seen += Str(CtChatEditHistoryNext());
    EXPECT_EQ(seen, u"bc<null>");

    // Detached, Next starts after the current line: nothing newer.
    CtChatEditHistoryReset();
    EXPECT_EQ(CtChatEditHistoryNext(), nullptr);
}

TEST_F(CtChatEditTest, RecalledLineSentUnchangedIsNotAddedAgain)
{
    for (const char16_t* line : {u"a", u"b", u"c"})
        CtChatEditAddHistory(line);
    CtChatEditHistoryReset();
    CtChatEditHistoryPrev();
    EXPECT_EQ(Str(CtChatEditHistoryPrev()), u"b");
    CtChatEditAddHistory(u"b");   // sent as recalled
    CtChatEditHistoryReset();
    // b is the current line: recall starts there, and nothing was added.
    EXPECT_EQ(Str(CtChatEditHistoryPrev()), u"b");
    EXPECT_EQ(Str(CtChatEditHistoryNext()), u"c");
    EXPECT_EQ(CtChatEditHistoryNext(), nullptr);

    // A recalled line sent changed is added at the newest end.
    CtChatEditHistoryReset();
    CtChatEditHistoryPrev();
    // The text differs from the recalled line, so it becomes a new entry and c is the next older
    // one.
    CtChatEditAddHistory(u"b2");
    CtChatEditHistoryReset();
    EXPECT_EQ(Str(CtChatEditHistoryPrev()), u"b2");
    EXPECT_EQ(Str(CtChatEditHistoryPrev()), u"c");

    // Typed twice without recalling: added twice.
    CtChatEditHistoryReset();
    CtChatEditAddHistory(u"d");
    CtChatEditHistoryReset();
    CtChatEditAddHistory(u"d");
    CtChatEditHistoryReset();
    EXPECT_EQ(Str(CtChatEditHistoryPrev()), u"d");
    EXPECT_EQ(Str(CtChatEditHistoryPrev()), u"d");
    // The history now ends b2, d, d, so the third recall has passed both copies.
    EXPECT_EQ(Str(CtChatEditHistoryPrev()), u"b2");
}

TEST_F(CtChatEditTest, TheFiftyFirstLineDropsTheOldest)
{
    for (int i = 1; i <= 51; ++i) {
        // Two digits are built by hand, so 1 becomes line01 and 51 becomes line51.
        const std::u16string line = u"line" + std::u16string(1, char16_t(u'0' + i / 10)) +
                                    std::u16string(1, char16_t(u'0' + i % 10));
        CtChatEditAddHistory(line.c_str());
    }
    const char16_t* oldest = nullptr;
    uint32_t distinct = 0;
    // Sixty recalls are more than the history holds. The surplus ones repeat the oldest line, and
    // because neighbouring lines differ, counting changes of text counts the lines kept: line51
    // down to line02, which is 50.
    for (int i = 0; i < 60; ++i) {
        const char16_t* line = CtChatEditHistoryPrev();
        if (oldest == nullptr || Str(line) != Str(oldest))
            ++distinct;
        oldest = line;
    }
    EXPECT_EQ(distinct, 50u);
    EXPECT_EQ(Str(oldest), u"line02");
}

TEST_F(CtChatEditTest, WhisperNamesAndCompletion)
{
    m_context.Inside([] {
        // Without the completion flag nothing is rebuilt.
        CtChatEditAddWhisperName(u"Zed");
        EXPECT_EQ(NameMessages(), 0u);
        EXPECT_TRUE(Names().empty());
        EXPECT_EQ(Str(CtChatEditGetReplyName()), u"Zed");

        // Own name (the guild's own member name), party, friends, guild.
        GuCliContext* guild = GuCliCtx();
        ChCliContext* character = ChCliGetContext();
        ASSERT_NE(guild, nullptr);
        ASSERT_NE(character, nullptr);
        // Six bytes are the two characters and their terminator.
        std::memcpy(guild->ownName, u"Me", 6);
        character->ownPlayer = 1;
        // Players are looked up by index, so four entries make 1 to 3 usable; ownPlayer points at
        // entry 1.
        character->players.resize(4);
        character->players[1].name = u"Me";
        // Only "Pal Two" is expected in the list, cut before the first bracket word as in
        // CtParseWord.
        character->players[2].name = u"Pal Two [Guild] (x)";
        character->players[3].name = u"Unflagged";
        // The own party 3 with players 1 (the own player), 2 and 3 (flag bit 0 clear).
        PyKitSend(451, {3});
        PyKitSend(444, {3, 1, 1});
        PyKitSend(444, {3, 2, 1});
        // The last value is 2, whose bit 0 is clear, so this player is left out, while the value 1
        // of the two before has it set.
        PyKitSend(444, {3, 3, 2});
        PyKitSend(452, {3});
        PyKitSend(419, {3, 1});
        FriendTableAdd(FriendGetTable(), 1, 1, u"F1", u"FriendOn");
        FriendTableAdd(FriendGetTable(), 1, 0, u"F2", u"FriendOff");
        FriendTableAdd(FriendGetTable(), 1, 2, u"F3", u"Me");
        for (auto [name, online] : {std::pair{u"GuildOn", 1u}, std::pair{u"GuildOff", 0u}, std::pair{u"Me", 1u}}) {
            auto member = std::make_unique<GuCliMember>();
            // The byte count covers the terminator too: two bytes for each of length + 1 units.
            std::memcpy(member->characterName, name, 2 * (std::char_traits<char16_t>::length(name) + 1));
            member->online = online;
            guild->members.push_back(std::move(member));
        }
        // The own name now stands among the partners, the party, the friends and the guild, and
        // must be missing from the list whichever source it comes from.
        CtChatEditAddWhisperName(u"Me");

        CtChatEditEnterGame();
        EXPECT_EQ(NameMessages(), 1u);
        // The order is whisper partners, party, friends, guild; FriendOff and GuildOff, entered
        // with 0, are absent.
        EXPECT_EQ(Names(), Encoded({u"Zed", u"Pal Two", u"FriendOn", u"GuildOn"}));

        // A rebuild equal to the last raises nothing.
        CtChatEditRebuildNames();
        EXPECT_EQ(NameMessages(), 1u);

        // Notifications 38 and 44 rebuild; others do not.
        for (uint32_t code : {38u, 44u, 45u}) {
            // A new friend is added before each notification, so a rebuild would have to change
            // the list and raise a message; otherwise an equal list would hide it.
            FriendTableAdd(FriendGetTable(), 1, 1, (u"N" + std::u16string(1, char16_t(code))).c_str(),
                           code == 38 ? u"New38" : code == 44 ? u"New44" : u"New45");
            const uint32_t record[4] = {code, 0, 0, 0};
            EvtEvent event{};
            event.type = EVT_NETWORK;
            event.size = sizeof record;
            CtChatEditOnEvent(&event, record);
        }
        // One message from entering plus one each for 38 and 44. New45 is in the friend table but
        // not in the list, as 45 caused no rebuild.
        EXPECT_EQ(NameMessages(), 3u);
        EXPECT_EQ(Names(), Encoded({u"Zed", u"Pal Two", u"FriendOn", u"New38", u"New44", u"GuildOn"}));

        // With the flag cleared nothing changes.
        CtChatEditLeaveGame();
        // Emptying the friend table ensures that a rebuild would give a different list, so the
        // unchanged names below prove that none took place.
        FriendClearTable();
        CtChatEditRebuildNames();
        EXPECT_EQ(NameMessages(), 3u);
        EXPECT_EQ(Names(), Encoded({u"Zed", u"Pal Two", u"FriendOn", u"New38", u"New44", u"GuildOn"}));
        guild->members.resize(1);
        character->players.clear();
    });
}

TEST_F(CtChatEditTest, NinthPartnerReplacesTheLeastRecent)
{
    m_context.Inside([] {
        CtChatEditEnterGame();
        // Read after entering, so the counts below do not depend on whether entering itself raised
        // a message.
        const uint32_t before = NameMessages();
        const char16_t* const names[] = {u"P1", u"P2", u"P3", u"P4", u"P5", u"P6", u"P7", u"P8"};
        for (const char16_t* name : names)
            CtChatEditAddWhisperName(name);
        EXPECT_EQ(NameMessages(), before + 8);
        EXPECT_EQ(Names(), Encoded({u"P8", u"P7", u"P6", u"P5", u"P4", u"P3", u"P2", u"P1"}));

        // A known partner (20 characters compared) moves to the front, no rebuild.
        CtChatEditAddWhisperName(u"P3");
        EXPECT_EQ(Str(CtChatEditGetReplyName()), u"P3");
        EXPECT_EQ(NameMessages(), before + 8);

        CtChatEditAddWhisperName(u"P9");
        EXPECT_EQ(NameMessages(), before + 9);
        // P1 was the least recent and is gone. P3 stands second because its earlier move took
        // effect even though the list was not rebuilt then.
        EXPECT_EQ(Names(), Encoded({u"P9", u"P3", u"P8", u"P7", u"P6", u"P5", u"P4", u"P2"}));

        CtChatEditAddWhisperName(u"ABCDEFGHIJKLMNOPQRSTone");
        // Both names share their first 20 characters, A to T, so the second counts as the known
        // partner: the first spelling stays and only one rebuild is added.
        CtChatEditAddWhisperName(u"ABCDEFGHIJKLMNOPQRSTtwo");
        EXPECT_EQ(Str(CtChatEditGetReplyName()), u"ABCDEFGHIJKLMNOPQRSTone");
        EXPECT_EQ(NameMessages(), before + 10);
    });
}

TEST_F(CtChatEditTest, SavedTextsSurviveTheWindow)
{
    TArray<char16_t> text;
    // With nothing saved, loading gives 0 and an array holding just the terminator, so the caller
    // can still use it as a string.
    EXPECT_EQ(CtChatEditLoadText1(&text), 0u);
    ASSERT_EQ(text.Count(), 1u);
    EXPECT_EQ(text[0], 0);
    CtChatEditSaveText1(u"typed", 1);
    CtChatEditSaveText2(u"other", 0);
    // Each load returns the number saved with its text and replaces the array's contents; the two
    // boxes do not overwrite each other.
    EXPECT_EQ(CtChatEditLoadText1(&text), 1u);
    EXPECT_EQ(std::u16string(text.Data()), u"typed");
    EXPECT_EQ(CtChatEditLoadText2(&text), 0u);
    EXPECT_EQ(std::u16string(text.Data()), u"other");
}

TEST_F(CtChatEditTest, LoadingAfterShutdownIsACallerError)
{
    m_context.Inside([] { CtChatEditShutdown(); });
    TArray<char16_t> text;
    // The death test runs the call in a child process, so this process survives; the empty pattern
    // accepts any error output.
    EXPECT_DEATH(CtChatEditLoadText1(&text), "");
    // Initializes again so that TearDown finds a live state to leave and shut down.
    m_context.Inside([] { CtChatEditInit(); });
}
