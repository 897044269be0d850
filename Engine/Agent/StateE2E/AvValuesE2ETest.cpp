// Agent values on real avatars end to end: the server's value messages go
// through the real game library and character client into the avatar
// interface, and the character avatars show what the game state keeps: the
// bars of the pools (against a Python model of the pools,
// av_pools_model.py), the auras, the professions and the status flags with
// their announcements.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Agent/AvCharQueue.h"
#include "Engine/Agent/StateE2E/AvE2EFixture.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/Text/ConstEffect.h"
#include "TestSupport/KvTest.h"

namespace avvalues {

using avE2E::Bits;
using avE2E::kNpc;

using avE2E::U;

// The queued effects that wait for nothing are shown, as the next frame
// would show them (no frame runs, so no bar moves by its rate).
void ShowQueued(uint32_t agent)
{
    if (CCharAvatar* c = AvCharOf(agent)) AvCharShowReadyEffects(c);
}

std::vector<std::vector<uint32_t>> BroadcastsOf(uint32_t id)
{
    std::vector<std::vector<uint32_t>> out;
    for (const AvE2EBroadcast& b : g_avE2EBroadcasts)
        if (b.id == id) out.push_back({b.words[0], b.words[1], b.words[2]});
    return out;
}

class AvValuesE2E : public avE2E::Fixture {};

// Maxima (148 kinds 41 and 42), the second pool (145), then values and
// rates (151 kinds 33, 34, 43 and 44) on an NPC with an avatar: the game
// state's pools and the avatar's two bars equal the pools model.
TEST_F(AvValuesE2E, PoolValuesGiveTheBarsOfThePoolsModel)
{
    ASSERT_TRUE(EnterWithCharacters());
    struct Step {
        uint32_t code;
        uint32_t kind;
        const char* model;  // the model's line, the value as the model reads it
        uint32_t value;
        uint32_t rate;      // message 145's second word
    };
    const Step steps[] = {
        {148, 41, "max 41 480", 480, 0},
        {148, 42, "max 42 640", 640, 0},
        {145, 0, "second 0.625 0.03125", Bits(0.625f), Bits(0.03125f)},
        {151, 33, "value 33 0.5", Bits(0.5f), 0},
        {151, 34, "value 34 0.75", Bits(0.75f), 0},
        {151, 43, "value 43 -0.0625", Bits(-0.0625f), 0},
        {151, 44, "value 44 0.125", Bits(0.125f), 0},
    };
    std::string input;
    for (const Step& s : steps) {
        if (s.code == 145)
            servers_->Send(145, U(kNpc) + ", " + U(s.value) + ", " + U(s.rate));
        else if (s.code == 148)
            servers_->Send(148, U(s.kind) + ", " + U(kNpc) + ", 0, " + U(s.value));
        else
            servers_->Send(151, U(s.kind) + ", " + U(kNpc) + ", 0, " + U(s.value));
        input += std::string(s.model) + "\n";
    }
    ASSERT_TRUE(servers_->Barrier());

    std::string got;
    servers_->Inside([&] {
        ShowQueued(kNpc);
        const ChCliAgentPools& record = ChCliGetContext()->pools[kNpc];
        char line[96];
        for (int i = 0; i < 3; ++i) {
            const CharPool& p = record.pools[i];
            std::snprintf(line, sizeof line, "pool %d %.4f %.4f %.4f\n", i, static_cast<double>(p.value),
                          static_cast<double>(p.max), static_cast<double>(p.rate));
            got += line;
        }
        for (uint32_t bar = 0; bar < 2; ++bar) {
            AvBarInfo info{};
            if (bar == 0)
                AvGetCharBar0(kNpc, &info);
            else
                AvGetCharBar1(kNpc, &info);
            std::snprintf(line, sizeof line, "bar %u %.4f %u %.4f %.4f\n", bar, static_cast<double>(info.fill),
                          info.maximum, static_cast<double>(info.rate), static_cast<double>(info.value));
            got += line;
        }
    });
    std::ifstream file(std::string(KV_SOURCE_DIR) + "/Engine/Agent/StateE2E/av_pools_model.py");
    std::stringstream script;
    script << file.rdbuf();
    const std::string expected = KvRunPython(script.str(), input);
    ASSERT_FALSE(expected.empty()) << "python3 pools model";
    EXPECT_EQ(got, expected);
    ExpectCleanFinish();
}

// Kind 6 adds an aura to the NPC's avatar, kind 7 takes it off again.
TEST_F(AvValuesE2E, AuraKindsAddAndRemoveTheAura)
{
    ASSERT_TRUE(EnterWithCharacters());
    constexpr uint32_t kAura = 3;
    ASSERT_NE(ConstGetAura(kAura)->file, 0u);
    // The attached aura effects of the NPC's avatar that are not fading.
    auto auras = [this] {
        uint32_t n = 0;
        servers_->Inside([&] {
            CCharAvatar* c = AvCharOf(kNpc);
            ShowQueued(kNpc);
            for (auto* o = ListHeadT<IAgentView::LinkObject>(&c->linkObjects); o;
                 o = ListNextT<IAgentView::LinkObject>(&c->linkObjects, o))
                if (o->kind == 1 && o->name == kAura && !o->fading) ++n;
        });
        return n;
    };
    EXPECT_EQ(auras(), 0u);
    ASSERT_TRUE(SendAndWait(148, "6, " + U(kNpc) + ", 0, " + U(kAura)));
    EXPECT_EQ(auras(), 1u);
    // A second add of the same aura shows it once.
    ASSERT_TRUE(SendAndWait(148, "6, " + U(kNpc) + ", 0, " + U(kAura)));
    EXPECT_EQ(auras(), 1u);
    ASSERT_TRUE(SendAndWait(148, "7, " + U(kNpc) + ", 0, " + U(kAura)));
    EXPECT_EQ(auras(), 0u);
    ExpectCleanFinish();
}

// Message 154 sets the NPC's professions and broadcasts 0x1000001d with the
// agent and both professions.
TEST_F(AvValuesE2E, ProfessionsMessageSetsAndBroadcasts)
{
    ASSERT_TRUE(EnterWithCharacters());
    g_avE2EBroadcasts.clear();
    ASSERT_TRUE(SendAndWait(154, U(kNpc) + ", 3, 5"));
    uint32_t first = 0, second = 0;
    servers_->Inside([&] { AvGetCharProfessions(kNpc, &first, &second); });
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(second, 5u);
    EXPECT_EQ(BroadcastsOf(0x1000001d), (std::vector<std::vector<uint32_t>>{{kNpc, 3, 5}}));
    ExpectCleanFinish();
}

// Message 228 sets and 229 changes the status flags: on the NPC's avatar
// they are shown with its next effects, announcing the announced bits
// (0x8892) that changed; on an agent id without an avatar its record takes
// them at once, 228 announcing every announced bit, 229 the changed ones.
TEST_F(AvValuesE2E, StatusMessagesSetAndChangeWithTheirAnnouncements)
{
    ASSERT_TRUE(EnterWithCharacters());
    constexpr uint32_t kAnnounced = 0x8892;
    constexpr uint32_t kNoAvatar = 30;
    const uint32_t set = 0x0882, changed = 0x0080;
    g_avE2EBroadcasts.clear();
    uint32_t flags[2] = {0, 0};
    ASSERT_TRUE(SendAndWait(228, U(kNpc) + ", " + U(set)));
    servers_->Inside([&] {
        ShowQueued(kNpc);
        flags[0] = AvGetCharFlags(kNpc);
    });
    ASSERT_TRUE(SendAndWait(229, U(kNpc) + ", " + U(changed)));
    servers_->Inside([&] {
        ShowQueued(kNpc);
        flags[1] = AvGetCharFlags(kNpc);
    });
    EXPECT_EQ(flags[0], set);
    EXPECT_EQ(flags[1], changed);
    EXPECT_EQ(BroadcastsOf(0x10000009),
              (std::vector<std::vector<uint32_t>>{{kNpc, set & kAnnounced, set & kAnnounced},
                                                  {kNpc, changed & kAnnounced, (set ^ changed) & kAnnounced}}));

    g_avE2EBroadcasts.clear();
    ASSERT_TRUE(SendAndWait(228, U(kNoAvatar) + ", " + U(set)));
    ASSERT_TRUE(SendAndWait(229, U(kNoAvatar) + ", " + U(changed)));
    uint32_t recorded = 0;
    servers_->Inside([&] { recorded = AvGetCharFlags(kNoAvatar); });
    EXPECT_EQ(recorded, changed);
    EXPECT_EQ(BroadcastsOf(0x10000009),
              (std::vector<std::vector<uint32_t>>{{kNoAvatar, set & kAnnounced, kAnnounced},
                                                  {kNoAvatar, changed & kAnnounced, (set ^ changed) & kAnnounced}}));
    ExpectCleanFinish();
}

} // namespace avvalues
