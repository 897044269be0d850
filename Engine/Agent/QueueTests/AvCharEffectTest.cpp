// The effect queue and bars: the bar arithmetic, the bar-change display,
// the effect kinds, and the queueing operations' record changes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvAgent.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvUiMsg.h"
#include "Engine/Agent/QueueTests/AvQueueKit.h"
#include "Products/Kv/Text/ConstEffect.h"
#include "Products/Kv/Text/TextApi.h"

namespace {

std::vector<std::u16string> g_lines;
void Capture(int32_t, const char16_t* text)
{
    g_lines.emplace_back(text);
}

IAgentView::EffectChar* Effect(CCharAvatar* c, uint32_t kind, std::vector<uint32_t> q)
{
    IAgentView::EffectChar* e = AvCharQueueEffect(c, kind);
    for (size_t i = 0; i < q.size(); ++i) e->q[i] = q[i];
    return e;
}

} // namespace

// Raising a maximum keeps the missing points, lowering it takes the points
// off the value; rates keep their points per second; 0 resets the bar.
TEST_F(QueueTest, BarNewMaximum)
{
    struct Case {
        uint32_t from, to;
        float value, rate;
        float wantValue, wantRate;
    } cases[] = {
        {100, 120, 0.5f, 0.1f, 70.0f / 120, 0.1f * 100 / 120},  // 50 + 20 of 120 = 0.5833
        {100, 80, 0.5f, 0.1f, 30.0f / 80, 0.1f * 100 / 80},     // 50 - 20 of 80 = 0.375
        {100, 200, 0.95f, 0, 0.975f, 0},                        // 95 + min(100, 200 - 95) of 200
        {100, 50, 0.25f, 0, -0.5f, 0},                          // 25 - 50 of 50
        {0, 80, 0.5f, 0.1f, 0.5f, 0.1f},                        // no old maximum: set plainly
    };
    for (const Case& k : cases) {
        AvCharBar bar{};
        bar.maximum = k.from;
        bar.valueA = bar.valueB = k.value;
        bar.rateA = bar.rateB = k.rate;
        AvCharBarSetMax(&bar, k.to);
        EXPECT_EQ(bar.maximum, k.to);
        EXPECT_NEAR(bar.valueA, k.wantValue, 1e-6) << k.from << " -> " << k.to;
        EXPECT_NEAR(bar.valueB, k.wantValue, 1e-6) << k.from << " -> " << k.to;
        EXPECT_NEAR(bar.rateA, k.wantRate, 1e-6);
        EXPECT_NEAR(bar.rateB, k.wantRate, 1e-6);
    }
    AvCharBar bar{0.5f, 0.25f, 0.3f, 0.2f, 90};
    AvCharBarSetMax(&bar, 0);
    const AvCharBar fresh{};
    EXPECT_EQ(std::memcmp(&bar, &fresh, sizeof bar), 0);
}

TEST_F(QueueTest, ClampedAdd)
{
    struct Case {
        float start, delta, want, actual;
    } cases[] = {
        {0.5f, 0.25f, 0.75f, 0.25f}, {0.9f, 0.5f, 1.0f, 0.1f},   {1.5f, 0.25f, 1.0f, -0.5f},
        {0.5f, -0.75f, 0.0f, -0.5f}, {-0.5f, -0.25f, -0.5f, 0},  {-0.5f, 0.25f, -0.25f, 0.25f},
        {0.25f, 0, 0.25f, 0},
    };
    for (const Case& k : cases) {
        float actual = 99;
        EXPECT_FLOAT_EQ(AvCharBarAdd(k.start, k.delta, &actual), k.want) << k.start << " " << k.delta;
        EXPECT_FLOAT_EQ(actual, k.actual) << k.start << " " << k.delta;
    }
    // The frame step moves only the values whose rate is not 0.
    AvCharBar bar{0, 0.5f, 1.5f, 0.5f, 100};
    AvCharBarStep(&bar, 0.5f);
    EXPECT_FLOAT_EQ(bar.valueA, 1.5f);
    EXPECT_FLOAT_EQ(bar.valueB, 0.75f);
}

// A new maximum on a map of instance type 0 fills the bar; the avatar's
// copy changes when the effect shows.
TEST_F(QueueTest, BarMaximumOnInstanceTypeZero)
{
    g_av.instanceType = 0;
    AvMapStartup();
    CCharAvatar* c = Char(1);
    c->data->bars[1] = AvCharBar{0, 0, 0.5f, 0.5f, 100};
    c->copy.bars[1] = c->data->bars[1];
    AvCharQueueBarMax(c, 1, 120);
    EXPECT_FLOAT_EQ(c->data->bars[1].valueB, 1.0f);
    EXPECT_EQ(c->data->bars[1].maximum, 120u);
    EXPECT_FLOAT_EQ(c->copy.bars[1].valueB, 0.5f);
    AvCharShowEffect(c, ListHeadT<IAgentView::EffectChar>(&c->effectQueue));
    EXPECT_FLOAT_EQ(c->copy.bars[1].valueB, 1.0f);
    EXPECT_EQ(c->copy.bars[1].maximum, 120u);
    g_av.instanceType = 1;
}

// The bar-change display: colour and broadcasts by who is concerned, the
// allegiance, the flags and the opacity; the shown health takes the change.
TEST_F(QueueTest, BarChangeDisplay)
{
    struct Case {
        const char* what;
        uint32_t own, allegiance, flags, opacity;
        float amount;
        std::vector<uint32_t> damage;   // 0x1000000b words (empty: none)
        std::vector<uint32_t> flash;    // 0x1000001f words
        uint32_t values;                // floating values shown
    } cases[] = {
        {"own, friendly", 1, 3, 0, 255, -0.1f, {}, {}, 1},
        {"own, hostile", 1, 1, 0, 255, -0.1f, {10, 7}, {}, 0},
        {"own, hostile, unseen", 1, 1, 0, 0, -0.1f, {10, 7}, {0xffff8080, 1}, 0},
        {"own, friendly, unseen", 1, 3, 0, 0, -0.1f, {}, {}, 0},
        {"own, healing", 1, 1, 2, 0, 0.1f, {}, {}, 0},
        {"own, hostile, heal", 1, 1, 0, 255, 0.1f, {}, {}, 0},
        {"not concerned", 0, 1, 0, 255, -0.1f, {}, {}, 0},
    };
    uint32_t id = 1;
    for (const Case& k : cases) {
        CCharAvatar* c = Char(id);
        c->state = k.own ? (c->state | AV_CHAR_OWN) : (c->state & ~AV_CHAR_OWN);
        c->allegiance = static_cast<uint8_t>(k.allegiance);
        c->opacity = static_cast<uint8_t>(k.opacity);
        c->copy.bars[1] = AvCharBar{0, 0, 1.0f, 0.5f, 100};
        g_av.broadcasts.clear();
        AvCharShowBarChange(c, 0, k.amount, k.amount, 7, k.flags);
        const auto damage = AvBroadcastsOf(0x1000000b);
        const auto flash = AvBroadcastsOf(0x1000001f);
        EXPECT_EQ(damage.empty() ? std::vector<uint32_t>{} : damage[0].words, k.damage) << k.what;
        EXPECT_EQ(flash.empty() ? std::vector<uint32_t>{} : flash[0].words, k.flash) << k.what;
        // A skill's change shows through the skill display.
        EXPECT_EQ(AvBroadcastsOf(AV_MSG_VALUE).size() + AvBroadcastsOf(0x10000012).size() > 0 ? 1u : 0u,
                  k.own && k.opacity != 0 ? 1u : 0u)
            << k.what;
        EXPECT_FLOAT_EQ(c->copy.bars[1].valueB, 0.5f + k.amount) << k.what;
        c->opacity = 255;
        ++id;
    }
}

// Every effect kind shows as its table row says.
TEST_F(QueueTest, EffectKinds)
{
    CCharAvatar* c = Char(1, ActionModel({{56, {0, 1.0f}}, {58, {0, 1.0f}}}));
    CCharAvatar* other = Char(2, nullptr, 1100, 1000);
    Frames(1);
    const auto shown = [&](uint32_t kind, std::vector<uint32_t> q) {
        g_av.broadcasts.clear();
        g_queue.calls.clear();
        g_anim.calls.clear();
        AvCharShowEffect(c, Effect(c, kind, q));
        EXPECT_TRUE(ListIsEmpty(&c->effectQueue)) << kind;
    };
    // 1: the shake.
    shown(1, {});
    ASSERT_EQ(AvBroadcastsOf(0x10000072).size(), 1u);
    EXPECT_EQ(AvBroadcastsOf(0x10000072)[0].words, (std::vector<uint32_t>{Bits(16.0f), Bits(0.25f), 1}));
    // 4: text 1149 in green; 5: text 1150 coloured by its kind.
    shown(4, {12});
    ASSERT_EQ(AvBroadcastsOf(AV_MSG_TEXT).size(), 1u);
    EXPECT_EQ(AvBroadcastsOf(AV_MSG_TEXT)[0].words[4], 0xff00ff00u);
    const uint32_t colours[5] = {0xff0000ff, 0xffff0000, 0xfffadc46, 0xff7d6e96, 0xffffffff};
    for (uint32_t kind = 0; kind < 5; ++kind) {
        shown(5, {kind, 30});
        ASSERT_EQ(AvBroadcastsOf(AV_MSG_TEXT).size(), 1u) << kind;
        EXPECT_EQ(AvBroadcastsOf(AV_MSG_TEXT)[0].words[4], colours[kind]) << kind;
    }
    // 6: the level, its burst (mode 1, made with 0x2) and the broadcast.
    shown(6, {17});
    EXPECT_EQ(c->copy.level, 17u);
    EXPECT_EQ(AvBroadcastsOf(0x10000014)[0].words, (std::vector<uint32_t>{1, 17}));
    EXPECT_EQ(AvQueueCallsOf("ModelCreate"), (std::vector<std::string>{"ModelCreate 9190 3"}));
    // 7: the outcome texts for the controlled source.
    AvSetControlledAgent(2);
    const uint32_t texts[6] = {471, 473, 475, 476, 478, 480};
    for (uint32_t outcome = 0; outcome < 6; ++outcome) {
        shown(7, {2, outcome});
        const auto events = AvBroadcastsOf(AV_MSG_EVENT);
        ASSERT_EQ(events.size(), 1u) << outcome;
        // The outcome's string travels as its encoded text.
        AvEventMsg e{};
        ASSERT_GE(events[0].bytes.size(), sizeof e);
        std::memcpy(&e, events[0].bytes.data(), sizeof e);
        ASSERT_NE(e.text, nullptr) << outcome;
        const EncodedText expected = TextEncodeId(texts[outcome]);
        EXPECT_EQ(std::vector<uint16_t>(e.text, e.text + TextLength(e.text) + 1),
                  std::vector<uint16_t>(expected, expected + TextLength(expected) + 1))
            << outcome;
        EXPECT_EQ(e.colour, 0xffffff00u);
    }
    shown(7, {3, 0});
    EXPECT_TRUE(AvBroadcastsOf(AV_MSG_EVENT).empty());
    // 8: the allegiance, the selection refreshed, the bar re-coloured.
    shown(8, {5});
    EXPECT_EQ(c->allegiance, 5u);
    EXPECT_EQ(AvAnimCallsOf("AvSelectRefresh"), (std::vector<std::string>{"AvSelectRefresh 1"}));
    EXPECT_EQ(AvAnimCallsOf("AvCharBarSetColor").size(), 1u);
    // 12, 15, 16: the bars.
    c->copy.bars[0] = AvCharBar{0, 0, 1.0f, 0.5f, 100};
    shown(12, {0, Bits(0.25f), Bits(0.5f)});
    EXPECT_FLOAT_EQ(c->copy.bars[0].valueA, 0.25f);
    EXPECT_FLOAT_EQ(c->copy.bars[0].rateA, 0.5f);
    shown(15, {0, Bits(-0.125f)});
    EXPECT_FLOAT_EQ(c->copy.bars[0].rateB, -0.125f);
    shown(16, {0, Bits(0.5f)});
    EXPECT_FLOAT_EQ(c->copy.bars[0].valueB, 0.75f);
    // 13: a value at the avatar from agent q0.
    shown(13, {2, 44});
    ASSERT_EQ(AvBroadcastsOf(AV_MSG_VALUE).size(), 1u);
    EXPECT_EQ(AvBroadcastsOf(AV_MSG_VALUE)[0].words[10], 44u);
    // 17: the status applied (status bit 0x4: material key 3).
    shown(17, {0x4});
    EXPECT_EQ(c->copy.status, 0x4u);
    EXPECT_EQ(AvFakeModelOf(c->model)->keys, (std::vector<uint32_t>{3}));
    // 19: the knock-down scales actions 56 and 58 (1 s each) into T.
    struct Knock {
        float total, speed56, at;
    } knocks[] = {{1.0f, 2.0f, 0.5f}, {3.0f, 1.0f, 2.0f}};
    for (const Knock& k : knocks) {
        AvCharPlay(c, 2);
        AvCharCancelTrigger(c, AV_TRIG_KNOCKDOWN);
        shown(19, {Bits(k.total)});
        EXPECT_EQ(c->currentAction, 56);
        EXPECT_FLOAT_EQ(c->animSpeed, k.speed56);
        CTrigger* t = FindTrigger(c, AV_TRIG_KNOCKDOWN);
        ASSERT_NE(t, nullptr);
        EXPECT_NEAR(t->Due() - AvTriggerClock(), k.at, 1e-5);
        EXPECT_FLOAT_EQ(FloatOf(t->value), k.total - k.at);
    }
    (void)other;
}

// Kind 10 places a free-standing ghost at the ground altitude of its point
// (search height 5.0), for its duration (or its sequence's length), tinted
// by its colour index; the world avatar shows it at once.
TEST_F(QueueTest, PositionedEffectOnTheWorldAvatar)
{
    uint32_t effect = 1;
    while (effect < CONST_EFFECT_COUNT && ConstGetEffect(effect)->file == 0) ++effect;
    ASSERT_LT(effect, CONST_EFFECT_COUNT);
    const uint32_t file = ConstGetEffect(effect)->file;
    g_av.altitude = 250.0f;
    AvQueueCharEffect10(AgPoint{300, 400, 0, 0}, 1, effect, 3, 4);
    EXPECT_FLOAT_EQ(g_av.lastSearch, 5.0f);
    EXPECT_EQ(AvQueueCallsOf("GhostCreateFromModel"),
              (std::vector<std::string>{"GhostCreateFromModel " + std::to_string(file) + " 0 3 300 400 250 2"}));
    EXPECT_EQ(AvQueueCallsOf("GhostSetColor"), (std::vector<std::string>{"GhostSetColor 4"}));
    EXPECT_TRUE(ListIsEmpty(&AvCharWorld()->effectQueue));
    // Without a duration the ghost ends with its sequence (duration 0), not
    // never: nothing else could end a free-standing ghost.
    g_queue.calls.clear();
    AvQueueCharEffect10(AgPoint{300, 400, 0, 0}, 1, effect, 0, 0);
    EXPECT_EQ(AvQueueCallsOf("GhostCreateFromModel"),
              (std::vector<std::string>{"GhostCreateFromModel " + std::to_string(file) + " 0 0 300 400 250 2"}));
}

// The record changes at once; the avatar's copy when the effect shows.
TEST_F(QueueTest, QueueingOperationsChangeTheRecordFirst)
{
    CCharAvatar* c = Char(1);
    Frames(1);
    AvCharQueueBarTarget(c, 0, 0.5f, 0.25f);
    AvCharQueueBarRate(c, 0, 0.125f);
    AvCharQueueLevel(c, 9);
    EXPECT_FLOAT_EQ(c->data->bars[0].valueA, 0.5f);
    EXPECT_FLOAT_EQ(c->data->bars[0].rateA, 0.25f);
    EXPECT_FLOAT_EQ(c->data->bars[0].rateB, 0.125f);
    EXPECT_EQ(c->data->level, 9u);
    EXPECT_FLOAT_EQ(c->copy.bars[0].valueA, 1.0f);
    EXPECT_NE(c->copy.level, 9u);
    AvCharShowReadyEffects(c);
    EXPECT_FLOAT_EQ(c->copy.bars[0].valueA, 0.5f);
    EXPECT_FLOAT_EQ(c->copy.bars[0].rateB, 0.125f);
    EXPECT_EQ(c->copy.level, 9u);
    // A marker of 0 clears at once and drops a queued marker.
    g_av.broadcasts.clear();
    AvCharQueueMarker(c, 4);
    AvCharQueueMarker(c, 0);
    EXPECT_TRUE(ListIsEmpty(&c->effectQueue));
    EXPECT_EQ(AvBroadcastsOf(0x1000000a).size(), 1u);
    // The status with bit 0x10 kills at once (record bars and dead state).
    AvCharQueueStatus(c, 0x10);
    EXPECT_FLOAT_EQ(c->data->bars[1].valueB, 0);
    EXPECT_TRUE(c->state & AV_CHAR_DEAD);
}

// Positive damage from the server is logged once and shown as 0.
TEST_F(QueueTest, PositiveDamageShowsAsNothing)
{
    CCharAvatar* c = Char(1);
    c->state |= AV_CHAR_OWN;
    c->copy.bars[1] = AvCharBar{0, 0, 1.0f, 0.5f, 100};
    c->data->bars[1] = c->copy.bars[1];
    Frames(1);
    g_lines.clear();
    LogAddSink(Capture);
    AvDamageChar(1, 0, 0.25f, 0, 0);
    AvDamageChar(1, 0, 0.25f, 0, 0);
    Frames(1);
    LogRemoveSink(Capture);
    uint32_t logged = 0;
    for (const auto& l : g_lines) logged += l.find(u"positive damage") != std::u16string::npos ? 1 : 0;
    EXPECT_EQ(logged, 1u);
}
