// The trade client: its request state machine, the server's answers and the
// closing of a trade.
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/TrdCli.h"
#include "Products/Kv/State/TrdCliApi.h"
#include "Products/Kv/State/Tests/StateTestKit.h"
#include "Products/Kv/State/Tests/TrdCliKit.h"

#include "Base/rtl/Prop.h"

#include <map>
#include <random>

#include <gtest/gtest.h>

namespace {

// Slot 22, registered as the game library registers it.
struct CTrdSlotRegistrar {
    // Runs during static initialization through kTrdRegistrar, so the slot is registered before a
    // test's CStateContext builds its property context from the registered constructors.
    CTrdSlotRegistrar()
    {
        PropRegisterCtor(CLI_SLOT_TRADE, [] { return TrdCliContextCreate(); });
        PropRegisterDtor(CLI_SLOT_TRADE, [](void* c) { TrdCliContextDestroy(c); });
    }
};
const CTrdSlotRegistrar kTrdRegistrar;

using Handler = uint32_t (*)(const void*, void*);
// Send looks codes up with at(), which throws for a code outside 471 to 480.
const std::map<uint32_t, Handler> kHandlers = {
    {471, TrdCliMsg471}, {472, TrdCliMsg472}, {473, TrdCliMsg473}, {474, TrdCliMsg474}, {475, TrdCliMsg475},
    {476, TrdCliMsg476}, {477, TrdCliMsg477}, {478, TrdCliMsg478}, {479, TrdCliMsg479}, {480, TrdCliMsg480},
};

using Words = std::vector<uint32_t>;
using Msgs = std::vector<std::pair<uint32_t, Words>>;

// Records the trade's UI messages with their words (none, one or two).
class CTrdRecorder : public IStateObserver {
public:
    CTrdRecorder()
    {
        // Two ranges, both including their last id. Ids between them are not recorded, so these
        // tests say nothing about such messages.
        StateMsgAddObserver(0x10000101, 0x10000102, this);
        StateMsgAddObserver(0x1000015b, 0x10000164, this);
    }
    ~CTrdRecorder() { StateMsgRemoveObserver(this); }
    void OnStateMsg(uint32_t id, const void* arg) override
    {
        // The number of words to copy for each id that carries a record. An id missing here must
        // arrive with a null argument, so a message that gains a record needs an entry.
        static const std::map<uint32_t, size_t> kWords = {
            {0x10000101, 1}, {0x10000102, 1}, {0x1000015e, 2}, {0x10000162, 1}};
        const auto n = kWords.find(id);
        Words words;
        if (n != kWords.end()) {
            EXPECT_NE(arg, nullptr);
            const auto* w = static_cast<const uint32_t*>(arg);
            words.assign(w, w + n->second);
        } else {
            EXPECT_EQ(arg, nullptr) << std::hex << id;
        }
        msgs.emplace_back(id, words);
    }
    // Returns the messages and leaves the list empty, so each check covers only what came since
    // the previous Take.
    Msgs Take() { return std::exchange(msgs, {}); }
    Msgs msgs;
};

class TrdCliTest : public ::testing::Test {
protected:
    // The list is a global that outlives the fixture, so requests left by an earlier test have to
    // be dropped.
    void SetUp() override { g_trdSent.clear(); }
    static void Send(uint32_t code, const Words& fields = {})
    {
        // Word 0 is the code and the fields follow, padded with zeros to eight words so that a
        // handler can read fields the test left out: Send(476, {5}) passes {476, 5, 0, 0, 0, 0, 0,
        // 0}.
        Words record{code};
        record.insert(record.end(), fields.begin(), fields.end());
        record.resize(8, 0);
        EXPECT_EQ(kHandlers.at(code)(record.data(), nullptr), 1u);
    }
    std::vector<std::string> Sent() { return std::exchange(g_trdSent, {}); }
    TrdCliContext* Ctx() { return TrdCliCtx(); }
    // Opens a trade and answers each of the items' offers with 0.
    void OpenWith(const std::vector<TrdCliItem>& items)
    {
        Send(476, {9});
        for (const TrdCliItem& i : items) {
            ASSERT_EQ(TrdCliOfferItem(i.item, i.quantity), 1u);
            // Without this answer the offer would stay pending and the next one would be refused.
            Send(472, {0});
        }
        // Drops the requests and messages of the setup, so the test's own checks start from empty
        // lists.
        Sent();
        m_rec.Take();
    }

    // The order of these two members matters: the recorder is made after the context and destroyed
    // before it, so it receives nothing broadcast while the context is built or torn down.
    CStateContext m_context;
    CTrdRecorder m_rec;
};

using S = std::vector<std::string>;

TEST_F(TrdCliTest, OpeningAnswersWithTheAgentAndAnnouncesTheSide)
{
    Send(471, {77});
    EXPECT_EQ(Sent(), S{"172(77)"});
    EXPECT_EQ(Ctx()->flags, TRD_FLAG_OPEN);
    // In contrast to 471, this message sends no request back. The first word of 0x1000015e tells
    // the two apart: 1 after 471, 0 after 476.
    Send(476, {78});
    EXPECT_EQ(Sent(), S{});
    EXPECT_EQ(m_rec.Take(), (Msgs{{0x1000015e, {1, 77}}, {0x1000015e, {0, 78}}}));
}

TEST_F(TrdCliTest, OneRequestAtATimeAndItsPreconditions)
{
    // Without a trade the cancel succeeds and sends nothing.
    EXPECT_EQ(TrdCliCancel(), 1u);
    EXPECT_EQ(Sent(), S{});
    Send(476, {5});
    EXPECT_EQ(TrdCliWithdrawAccept(), 0u);  // not accepted
    EXPECT_EQ(TrdCliWithdrawOffer(), 0u);   // not submitted
    EXPECT_EQ(TrdCliRemoveItem(40), 0u);    // not offered
    EXPECT_EQ(TrdCliOfferItem(40, 256), 0u);  // more than one byte carries
    EXPECT_EQ(Sent(), S{});
    EXPECT_FALSE(TrdCliIsRequestPending());

    EXPECT_EQ(TrdCliOfferItem(40, 3), 1u);
    EXPECT_TRUE(TrdCliIsRequestPending());
    // While the offer of item 40 is pending, another offer and even the cancel return 0 and send
    // nothing, which is why only 174 is in the list.
    EXPECT_EQ(TrdCliOfferItem(41, 1), 0u);
    EXPECT_EQ(TrdCliCancel(), 0u);
    EXPECT_EQ(Sent(), S{"174(40,3)"});
    // Answer 3 keeps the request pending.
    Send(472, {3});
    EXPECT_TRUE(TrdCliIsRequestPending());
    Send(472, {0});
    EXPECT_FALSE(TrdCliIsRequestPending());
    // Answer 3 brings 0x10000161. Answer 0 then brings 0x10000101 with the item, followed by
    // 0x10000164.
    EXPECT_EQ(m_rec.Take(), (Msgs{{0x1000015e, {0, 5}}, {0x10000161, {}}, {0x10000101, {40}}, {0x10000164, {}}}));

    EXPECT_EQ(TrdCliRemoveItem(40), 1u);
    Send(472, {0});
    EXPECT_EQ(TrdCliSubmitOffer(300), 1u);
    // The submitted flag is set when the request goes out, before the server has answered.
    EXPECT_EQ(Ctx()->flags, TRD_FLAG_OPEN | TRD_FLAG_SUBMITTED);
    Send(472, {0});
    EXPECT_EQ(TrdCliSubmitOffer(1), 0u);  // submitted already
    EXPECT_EQ(TrdCliAccept(), 1u);
    Send(472, {0});
    EXPECT_EQ(TrdCliWithdrawAccept(), 1u);
    Send(472, {0});
    // Withdrawing the acceptance leaves only the open flag, so the submitted flag is gone too,
    // although TrdCliWithdrawOffer was not called.
    EXPECT_EQ(Ctx()->flags, TRD_FLAG_OPEN);
    EXPECT_EQ(TrdCliCancel(), 1u);
    // TrdCliRemoveItem was given only item 40; the quantity 3 in 177 comes from the offered entry.
    EXPECT_EQ(Sent(), (S{"177(40,3)", "175(300)", "179()", "176()", "173()"}));
    uint32_t gold = 0, count = 9;
    const TrdCliItem* items = nullptr;
    TrdCliGetOffer(&gold, &count, &items);
    // The gold of the submitted offer is still readable after the withdrawal. The count starts at
    // 9, so the 0 shows that it was written.
    EXPECT_EQ(gold, 300u);
    EXPECT_EQ(count, 0u);
}

TEST_F(TrdCliTest, RefusalsUndoWhatTheRequestSetAtOnce)
{
    OpenWith({});
    EXPECT_EQ(TrdCliSubmitOffer(50), 1u);
    // The submission had set the flag and the gold of 50 at once; answer 1 has to take both back.
    Send(472, {1});
    EXPECT_EQ(Ctx()->flags, TRD_FLAG_OPEN);
    EXPECT_EQ(Ctx()->own.gold, 0u);
    EXPECT_EQ(TrdCliAccept(), 1u);
    Send(472, {1});
    EXPECT_EQ(Ctx()->flags, TRD_FLAG_OPEN);
    EXPECT_EQ(TrdCliOfferItem(8, 2), 1u);
    Send(472, {1});
    EXPECT_TRUE(Ctx()->own.items.empty());
    EXPECT_EQ(Ctx()->pendingItem, 0u);
    EXPECT_EQ(m_rec.Take(), (Msgs{{0x10000163, {}}, {0x10000163, {}}, {0x10000163, {}}}));
    // Answers without a pending request still broadcast; unknown answers do nothing.
    Send(472, {0});
    Send(472, {1});
    Send(472, {4});
    EXPECT_EQ(m_rec.Take(), (Msgs{{0x10000164, {}}, {0x10000163, {}}}));
}

TEST_F(TrdCliTest, AnAnswerWithoutAnOpenTradeIsIgnored)
{
    // An offer can be sent without an open trade, but answers are then dropped, even 2, which
    // closes an open one. The request therefore stays pending.
    EXPECT_EQ(TrdCliOfferItem(8, 2), 1u);
    for (uint32_t a : {0u, 1u, 2u, 3u})
        Send(472, {a});
    EXPECT_TRUE(m_rec.Take().empty());
    EXPECT_TRUE(TrdCliIsRequestPending());
}

TEST_F(TrdCliTest, AcceptedRemoveOfAVanishedItemStillAnswers)
{
    OpenWith({{10, 1}});
    EXPECT_EQ(TrdCliRemoveItem(10), 1u);
    // The accepted removal was for item 10 with quantity 1. The entry now holds 2, so it stays and
    // no message names the item, yet the answer is still announced.
    Ctx()->own.items[0].quantity = 2;  // the entry no longer matches
    Send(472, {0});
    EXPECT_EQ(m_rec.Take(), (Msgs{{0x10000164, {}}}));
    EXPECT_EQ(Ctx()->own.items.size(), 1u);
}

TEST_F(TrdCliTest, ClosingAnnouncesEachOwnItemInOrderThenTheEnd)
{
    // The two ways a trade ends here, each with its own closing message: 480 from the server, or
    // answer 2 to a request. The second round reopens the trade in the same context, so anything
    // left by the first would show.
    for (const auto& [code, answer, closing] : std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{
             {480, 0, 0x1000015d}, {472, 2, 0x1000015b}}) {
        SCOPED_TRACE(code);
        OpenWith({{10, 1}, {11, 2}, {12, 3}});
        Send(474, {99});
        Send(475, {20, 4});
        // Leaves a request pending on purpose, since closing must clear that as well.
        EXPECT_EQ(TrdCliSubmitOffer(7), 1u);
        if (code == 480)
            Send(480);
        else
            Send(472, {answer});
        EXPECT_EQ(m_rec.Take(), (Msgs{{0x1000015c, {}},
                                      {0x10000102, {10}},
                                      {0x10000102, {11}},
                                      {0x10000102, {12}},
                                      {closing, {}}}));
        EXPECT_EQ(Ctx()->flags, 0u);
        EXPECT_FALSE(TrdCliIsRequestPending());
        uint32_t gold = 1, count = 1;
        // A null items pointer is accepted. Gold and count start at 1, so a sum of 0 shows that
        // both were written.
        TrdCliGetPartnerOffer(&gold, &count, nullptr);
        EXPECT_EQ(gold + count, 0u);
        Sent();
    }
}

TEST_F(TrdCliTest, PartnerOfferAndPassedOnMessages)
{
    OpenWith({});
    EXPECT_EQ(TrdCliAccept(), 1u);
    Send(472, {0});
    Send(474, {500});
    Send(475, {33, 2});
    Send(475, {34, 1});
    uint32_t gold = 0, count = 0;
    const TrdCliItem* items = nullptr;
    TrdCliGetPartnerOffer(&gold, &count, &items);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(gold, 500u);
    EXPECT_EQ(items[1].item, 34u);
    // 479 empties the partner's offer but keeps the own acceptance, 478 clears it.
    Send(479);
    EXPECT_EQ(Ctx()->flags, TRD_FLAG_OPEN | TRD_FLAG_ACCEPTED);
    Send(478);
    EXPECT_EQ(Ctx()->flags, TRD_FLAG_OPEN);
    Send(477);
    // Compared with the count before the message, so errors counted earlier do not matter. A first
    // word of 1 adds one error and broadcasts nothing; with 0 the second word is passed on in
    // 0x10000162.
    const uint32_t refused = StateProtocolErrorCount(473);
    Send(473, {1, 6});
    EXPECT_EQ(StateProtocolErrorCount(473), refused + 1);
    Send(473, {0, 6});
    EXPECT_EQ(m_rec.Take(), (Msgs{{0x10000164, {}},
                                  {0x1000015c, {}},
                                  {0x10000160, {}},
                                  {0x10000160, {}},
                                  {0x1000015f, {}},
                                  {0x10000162, {6}}}));
}

TEST_F(TrdCliTest, TheEndOfAGameForgetsTheTradeSilently)
{
    OpenWith({{10, 1}});
    // Leaves a submitted offer, an item and a pending request for the reset to clear. Unlike a
    // closing, it must not announce the item or an end.
    EXPECT_EQ(TrdCliSubmitOffer(7), 1u);
    // TrdCliReset runs this on the current context (this executable links
    // the map client's kit, which fakes TrdCliReset itself).
    TrdCliResetContext(Ctx());
    EXPECT_EQ(Ctx()->flags, 0u);
    EXPECT_FALSE(TrdCliIsRequestPending());
    EXPECT_TRUE(Ctx()->own.items.empty());
    EXPECT_TRUE(m_rec.Take().empty());
}

TEST_F(TrdCliTest, RandomMessagesAndRequestsKeepTheRules)
{
    // The fixed seed gives the same sequence in every run, so a failure can be repeated.
    std::mt19937 engine(115);
    auto random = [&engine] { return static_cast<uint32_t>(engine()); };
    for (int i = 0; i < 5000; ++i) {
        const uint32_t code = 471 + random() % 10;
        // The first field covers the answers 0 to 3 and the unknown 4, and one time in four it is
        // replaced by a full 32-bit value. The second reaches 299, past the largest quantity of
        // 255.
        Words fields{random() % 5, random() % 300};
        if (random() % 4 == 0)
            fields[0] = random();
        Send(code, fields);
        // The results are ignored because many of these requests are rightly refused; only the
        // state afterwards counts. Cancel takes both 6 and 7, so it is drawn twice as often as
        // each of the others.
        switch (random() % 8) {
        case 0: TrdCliOfferItem(random() % 20, random() % 300); break;
        case 1: TrdCliRemoveItem(random() % 20); break;
        case 2: TrdCliSubmitOffer(random()); break;
        case 3: TrdCliAccept(); break;
        case 4: TrdCliWithdrawAccept(); break;
        case 5: TrdCliWithdrawOffer(); break;
        default: TrdCliCancel(); break;
        }
        const TrdCliContext* ctx = Ctx();
        // These bounds must hold after every round: pending at most 7, no flag above the lowest
        // three bits, and no own quantity over 255 even though larger offers are tried.
        ASSERT_LE(ctx->pending, 7u);
        ASSERT_EQ(ctx->flags & ~7u, 0u);
        for (const TrdCliItem& item : ctx->own.items)
            ASSERT_LE(item.quantity, 255u);
        m_rec.Take();
        Sent();
    }
}

} // namespace
