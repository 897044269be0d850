// Quests, the objective log, markers, requested files, the map mask (judged
// by the Python reference codec) and the location-tag bit sets.
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/Tests/ChCliKit.h"
#include "Products/Kv/State/Tests/ItCliKit.h"
#include "Products/Kv/State/Tests/MapMaskFixtures.h"
#include "Products/Kv/State/Tests/StateTestKit.h"
#include "Products/Kv/Text/TextApi.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

// An encoded text of the string table, as the server sends quest texts.
std::u16string Enc(uint32_t id)
{
    return reinterpret_cast<const char16_t*>(TextEncodeId(id));
}

class ChCliQuestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_stateKit.Reset();
        g_itKit.Reset();
    }
    CStateContext state;
    ChCliContext* c = ChCliGetContext();
    const ChCliPos pos{1.5f, 2.5f, 3, 0};

    // Sends a mask through 127 and 126 pieces of 64 words at most.
    void SendMask(uint32_t width, uint32_t height, const std::vector<uint8_t>& blob)
    {
        const uint32_t dims[2] = {width, height};
        ChCliMsg127(dims, static_cast<uint32_t>(blob.size()));
        std::vector<uint32_t> words((blob.size() + 3) / 4, 0);
        if (!blob.empty())
            std::memcpy(words.data(), blob.data(), blob.size());
        for (size_t at = 0; at < words.size(); at += 64)
            ChCliMsg126(static_cast<uint32_t>(std::min<size_t>(64, words.size() - at)), words.data() + at);
    }
};

TEST_F(ChCliQuestTest, RandomMasksOfThePythonCodecDecodeAsItDoes)
{
    const std::vector<MapMaskCase> cases = MapMaskFixtures(7, 200);
    ASSERT_EQ(cases.size(), 250u) << "python3 did not run";
    for (size_t i = 0; i < cases.size(); ++i) {
        const MapMaskCase& m = cases[i];
        EXPECT_EQ(ChCliMapMaskDecode(m.width, m.height, m.blob.data(), m.blob.size()), m.mask) << "case " << i;
    }
    // The same blobs through the messages' pieces.
    CChCliRecorder recorder;
    for (size_t i = 0; i < cases.size(); i += 10) {
        SendMask(cases[i].width, cases[i].height, cases[i].blob);
        EXPECT_EQ(c->mapMask, cases[i].mask) << "case " << i;
        EXPECT_EQ(c->mapMaskWidth, cases[i].width);
        EXPECT_EQ(c->mapMaskHeight, cases[i].height);
        EXPECT_FALSE(c->maskTransfer.open);
    }
}

TEST_F(ChCliQuestTest, MaskBandsThatRunOverOrShortAndTheEmptyBlob)
{
    // Two bands of 32 x 16 bits = 16 words each. The first describes 516
    // ones: it fills its band and the rest is dropped, not spilled into the
    // second, which is all zero.
    const std::vector<uint8_t> over = {4, 0, 0, 255, 255, 5, 1, 0, 32};
    std::vector<uint32_t> mask = ChCliMapMaskDecode(32, 32, over.data(), over.size());
    ASSERT_EQ(mask.size(), 32u);
    for (size_t w = 0; w < mask.size(); ++w)
        EXPECT_EQ(mask[w], w < 16 ? 0xFFFFFFFFu : 0u) << w;
    // Short: 40 ones, then nothing: the second word is partial and dropped.
    const std::vector<uint8_t> shortBand = {2, 0, 0, 39};
    mask = ChCliMapMaskDecode(32, 32, shortBand.data(), shortBand.size());
    ASSERT_EQ(mask.size(), 32u);
    EXPECT_EQ(mask[0], 0xFFFFFFFFu);
    for (size_t w = 1; w < mask.size(); ++w)
        EXPECT_EQ(mask[w], 0u) << w;

    // 127 with size 0: an all-zero mask of the new size at once.
    SendMask(32, 32, over);
    ASSERT_NE(c->mapMask[0], 0u);
    const uint32_t dims[2] = {64, 32};
    ChCliMsg127(dims, 0);
    EXPECT_EQ(c->mapMask, std::vector<uint32_t>(64, 0));
    EXPECT_EQ(c->mapMaskWidth, 64u);
    EXPECT_FALSE(c->maskTransfer.open);
}

TEST_F(ChCliQuestTest, MaskRefusalsLeaveTheContextAsItWas)
{
    SendMask(32, 16, {2, 0, 5, 0});
    const std::vector<uint32_t> before = c->mapMask;
    struct Case {
        uint32_t width, height, size;
    };
    for (const Case& k : {Case{48, 16, 4}, Case{16384, 16, 4}, Case{32, 16384, 4}, Case{32, 16, (4u << 20) + 1}}) {
        const uint32_t refused = StateProtocolErrorCount(127);
        const uint32_t dims[2] = {k.width, k.height};
        ChCliMsg127(dims, k.size);
        EXPECT_EQ(StateProtocolErrorCount(127), refused + 1) << k.width;
        EXPECT_EQ(c->mapMask, before);
        EXPECT_EQ(c->mapMaskWidth, 32u);
        EXPECT_FALSE(c->maskTransfer.open);
    }
    // 126 with no transfer open.
    const uint32_t refused = StateProtocolErrorCount(126);
    const uint32_t word = 0;
    ChCliMsg126(1, &word);
    EXPECT_EQ(StateProtocolErrorCount(126), refused + 1);
}

TEST_F(ChCliQuestTest, RevealAroundAPointStopsAtTheEdges)
{
    const uint32_t dims[2] = {64, 16};
    ChCliMsg127(dims, 0);
    CChCliRecorder recorder;
    const auto bit = [this](uint32_t x, uint32_t y) {
        const size_t n = static_cast<size_t>(y) * 64 + x;
        return (c->mapMask[n / 32] >> (n % 32)) & 1;
    };
    const uint32_t corner[2] = {0, 0};
    ChCliMsg128(corner);
    size_t set = 0;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            set += bit(x, y);
    EXPECT_EQ(set, 4u);
    EXPECT_TRUE(bit(0, 0) && bit(1, 0) && bit(0, 1) && bit(1, 1));
    const uint32_t right[2] = {63, 15};
    ChCliMsg128(right);
    EXPECT_TRUE(bit(62, 14) && bit(63, 14) && bit(62, 15) && bit(63, 15));
    EXPECT_EQ(recorder.Ids(), (std::vector<uint32_t>{UI_MSG_MAP_MASK, UI_MSG_MAP_MASK}));
    const uint32_t refused = StateProtocolErrorCount(128);
    const uint32_t below[2] = {3, 16};
    ChCliMsg128(below);
    EXPECT_EQ(StateProtocolErrorCount(128), refused + 1);
    EXPECT_EQ(recorder.msgs.size(), 2u);
}

TEST_F(ChCliQuestTest, CompletingTheActiveQuestAndRemovals)
{
    CChCliRecorder recorder;
    const std::u16string name = Enc(2000), desc = Enc(2001), third = Enc(2002);
    ChCliMsg61(40, &pos, 9, 0x10, name.c_str(), desc.c_str(), third.c_str(), 5);
    ASSERT_EQ(c->quests.size(), 1u);
    EXPECT_EQ(c->activeQuest, 40u);
    EXPECT_EQ(c->quests[0].name, name);
    EXPECT_EQ(c->quests[0].description, desc);
    EXPECT_EQ(c->quests[0].third, third);
    EXPECT_EQ(recorder.msgs.back().words, (std::vector<uint32_t>{40, std::bit_cast<uint32_t>(1.5f),
                                                                 std::bit_cast<uint32_t>(2.5f), 3, 0, 9, 0x10}));
    ChCliMsg62(40);
    EXPECT_TRUE(c->quests.empty());
    EXPECT_EQ(c->activeQuest, 0u);
    ASSERT_EQ(c->completedQuests.size(), 2u);
    EXPECT_EQ(c->completedQuests[1], 1u << 8);
    EXPECT_EQ(recorder.msgs.back().id, UI_MSG_QUEST_REMOVED);
    EXPECT_EQ(recorder.msgs.back().value, 40u);

    // 70 for a quest that is not there still tells the interface.
    ChCliMsg70(41);
    EXPECT_EQ(recorder.msgs.back().id, UI_MSG_QUEST_REMOVED);
    EXPECT_EQ(recorder.msgs.back().value, 41u);

    // 69 on a quest that is not active moves its marker silently; on the
    // active one it tells the interface.
    ChCliMsg61(50, &pos, 9, 0, name.c_str(), desc.c_str(), third.c_str(), 0);
    ChCliMsg68(51, 0x4, name.c_str(), desc.c_str(), third.c_str(), 1);
    EXPECT_TRUE(std::isinf(c->quests[1].marker.x));
    EXPECT_EQ(c->quests[1].map, 877u);
    const size_t count = recorder.msgs.size();
    const ChCliPos moved{7, 8, 1, 0};
    ChCliMsg69(51, &moved, 4);
    EXPECT_EQ(recorder.msgs.size(), count);
    EXPECT_EQ(c->quests[1].marker.x, 7.f);
    ChCliMsg69(50, &moved, 4);
    EXPECT_EQ(recorder.msgs.back().id, UI_MSG_QUEST_MARKER);
    // 71 makes the quest active; 65 marks its marker known; 64 then 72.
    ChCliMsg71(51, &moved, 4);
    EXPECT_EQ(c->activeQuest, 51u);
    ChCliMsg72(51, Enc(2003).c_str());
    EXPECT_TRUE(c->quests[1].detail2.empty());
    ChCliMsg64(51, Enc(2004).c_str(), Enc(2005).c_str());
    EXPECT_EQ(c->quests[1].detail1, Enc(2004));
    ChCliMsg72(51, Enc(2006).c_str());
    EXPECT_EQ(c->quests[1].detail2, Enc(2006));
    ChCliMsg65(51, &pos, 2);
    EXPECT_EQ(c->quests[1].flags, 0x4u | 1 | 2);
    EXPECT_EQ(recorder.msgs.back().id, UI_MSG_QUEST_MARKER_KNOWN);
}

// Quest texts are encoded texts the interface hands to the text calls: one
// that is not valid (a stray control word, plain characters) is kept empty
// with one protocol-error report, and the message does the rest of its work.
TEST_F(ChCliQuestTest, QuestTextsThatAreNotEncodedTextsAreKeptEmpty)
{
    const std::u16string good = Enc(2000);
    // A lone intermediate end word (the review's message 68), and plain
    // characters where a value word must start the text.
    const char16_t* const bad[] = {u"\x01", u"name"};
    for (const char16_t* text : bad) {
        SCOPED_TRACE(text[0] == 1 ? "end word 1" : "plain characters");
        struct Case {
            uint32_t code;
            std::function<void()> send;
            std::function<std::u16string()> kept;
        };
        const Case cases[] = {
            {68, [&] { ChCliMsg68(7, 0, text, good.c_str(), u"", 0); }, [&] { return c->quests[0].name; }},
            {61, [&] { ChCliMsg61(7, &pos, 9, 0, good.c_str(), text, u"", 0); },
             [&] { return c->quests[0].description; }},
            {61, [&] { ChCliMsg61(7, &pos, 9, 0, good.c_str(), good.c_str(), text, 0); },
             [&] { return c->quests[0].third; }},
            {64, [&] { ChCliMsg64(7, text, good.c_str()); }, [&] { return c->quests[0].detail1; }},
            {72, [&] { ChCliMsg72(7, text); }, [&] { return c->quests[0].detail2; }},
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(k.code);
            const uint32_t before = StateProtocolErrorCount(k.code);
            k.send();
            ASSERT_EQ(c->quests.size(), 1u);
            EXPECT_EQ(c->quests[0].id, 7u);
            EXPECT_TRUE(k.kept().empty());
            EXPECT_EQ(StateProtocolErrorCount(k.code), before + 1);
        }
        // The good texts of the same messages were kept.
        EXPECT_EQ(c->quests[0].name, good);
        EXPECT_EQ(c->activeQuest, 7u);
    }
}

TEST_F(ChCliQuestTest, MessagesOnAnAbsentQuestAreRefused)
{
    struct Case {
        uint32_t code;
        void (*send)(const ChCliPos*);
    };
    const Case cases[] = {
        {64, [](const ChCliPos*) { ChCliMsg64(9, u"a", u"b"); }},
        {65, [](const ChCliPos* p) { ChCliMsg65(9, p, 1); }},
        {69, [](const ChCliPos* p) { ChCliMsg69(9, p, 1); }},
        {71, [](const ChCliPos* p) { ChCliMsg71(9, p, 1); }},
        {72, [](const ChCliPos*) { ChCliMsg72(9, u"a"); }},
        {68, [](const ChCliPos*) { ChCliMsg68(9, 1, u"a", u"b", u"c", 0); }},
        {62, [](const ChCliPos*) { ChCliMsg62(STATE_CAP_BIT); }},
    };
    CChCliRecorder recorder;
    for (const Case& k : cases) {
        const uint32_t refused = StateProtocolErrorCount(k.code);
        k.send(&pos);
        EXPECT_EQ(StateProtocolErrorCount(k.code), refused + 1) << k.code;
    }
    EXPECT_TRUE(c->quests.empty());
    EXPECT_EQ(c->activeQuest, 0u);
    EXPECT_TRUE(recorder.msgs.empty());
}

TEST_F(ChCliQuestTest, LocationTagsFilesAndMarkers)
{
    // 137: clearing the only bit of set A's last word shortens it.
    ChCliMsg137(3, 1);
    ChCliMsg137(40, 1 | 2);
    EXPECT_EQ(c->locationTags[0], (std::vector<uint32_t>{8, 1 << 8}));
    EXPECT_EQ(c->locationTags[1], (std::vector<uint32_t>{0, 1 << 8}));
    ChCliMsg137(40, 2);
    EXPECT_EQ(c->locationTags[0], std::vector<uint32_t>{8});
    ChCliMsg137(3, 4 | 2);
    EXPECT_TRUE(c->locationTags[2].empty());
    EXPECT_EQ(c->locationTags[3], std::vector<uint32_t>{8});
    const uint32_t refused = StateProtocolErrorCount(137);
    ChCliMsg137(STATE_CAP_BIT, 1);
    EXPECT_EQ(StateProtocolErrorCount(137), refused + 1);

    // 94 twice asks once.
    ChCliMsg94(70);
    ChCliMsg94(70);
    ChCliMsg94(12);
    ASSERT_EQ(g_itKit.requests.size(), 2u);
    EXPECT_EQ(g_itKit.requests[0].ids, std::vector<uint32_t>{70});
    EXPECT_EQ(g_itKit.requests[0].flags, 20u);
    EXPECT_EQ(g_itKit.requests[1].ids, std::vector<uint32_t>{12});
    EXPECT_EQ(c->requestedFiles, (std::vector<uint32_t>{12, 70}));

    // Markers: only a slot that holds its number changes.
    CChCliRecorder recorder;
    ChCliMsg129(5, &pos, 2, 3, 4, u"m");
    ChCliMsg131(5, 9);
    ChCliMsg132(5, 10);
    ChCliMsg131(4, 9);
    ChCliMsg130(6);
    EXPECT_EQ(c->markers[5].byteValue, 9u);
    EXPECT_EQ(c->markers[5].b, 10u);
    // An icon id no file can have is dropped, by 129 and by 132.
    ChCliMsg132(5, 0xFFFFFFFFu);
    EXPECT_EQ(c->markers[5].b, 0u);
    ChCliMsg129(7, &pos, 2, 3, 0xFFFFFFFFu, u"m");
    EXPECT_EQ(c->markers[7].b, 0u);
    ChCliMsg130(7);
    ChCliMsg130(5);
    EXPECT_EQ(c->markers[5].number, 0u);
    EXPECT_EQ(recorder.msgs.size(), 7u);
    for (const auto& m : recorder.msgs)
        EXPECT_TRUE(m.value == 5u || m.value == 7u) << m.value;
}

} // namespace
