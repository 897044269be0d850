// Agent music: the strengths by level, distance and glow, the ratio and the
// combat flag over time, the music values and parameters, the callback,
// and the action records.
#include <gtest/gtest.h>

#include "Engine/Agent/AvCharCtl.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/LookTests/AvLookKit.h"

namespace {

constexpr uint32_t kMusicMode = 0x4DD95B92;
constexpr uint32_t kGlowValue = 0xCCBDD8BD;
constexpr uint32_t kStrongValue = 0x44F40CE5;
constexpr uint32_t kCombatValue = 0x8F249BB0;
constexpr uint32_t kGlowState = 0x800;

} // namespace

class MusicTest : public LookTest {
protected:
    // The camera's eye at (0, 0) on the characters' ground.
    void EyeAtOrigin(const CCharAvatar* c) { AvSetCamera(Vec3{0, 0, c->position.z}, Vec3{1, 0, c->position.z}); }
    AvMusicInfo Info()
    {
        AvMusicInfo i;
        AvMusicGetInfo(&i);
        return i;
    }
};

// A hostile counts its level, 4 x when it glows, a third (rounded down,
// after the x 4) beyond 1200 units, nothing from 2400.
TEST_F(MusicTest, HostileStrengthByDistanceAndGlow)
{
    struct Case {
        uint8_t level;
        float distance;
        bool glow;
        uint32_t strength;
    } cases[] = {
        {9, 1500, false, 3}, {9, 1000, false, 9}, {9, 1000, true, 36}, {10, 1500, true, 13},
        {10, 1500, false, 3}, {20, 2300, false, 6}, {20, 2500, false, 0}, {5, 1150, false, 5},
    };
    uint32_t id = 10;
    for (const Case& k : cases) {
        CCharAvatar* c = LookChar(id, k.distance, 0, 3, 0, k.level);
        EyeAtOrigin(c);
        if (k.glow) c->state |= kGlowState;
        uint32_t glow = 0;
        EXPECT_EQ(AvMusicHostileStrength(&glow), k.strength) << int(k.level) << " " << k.distance;
        EXPECT_EQ(glow, k.glow ? 1u : 0u);
        AvManagerRemove(c);
        ++id;
    }
}

// The party counts the levels of its tracked characters, at least 1; a
// friendly character that is not tracked and a hostile do not count.
TEST_F(MusicTest, PartyStrength)
{
    CCharAvatar* a = LookChar(2, 100, 0, 1, 0, 5);
    CCharAvatar* b = LookChar(3, 200, 0, 1, 0, 7);
    LookChar(4, 300, 0, 3, 0, 9)->state |= AV_CHAR_TRACKED;
    EyeAtOrigin(a);
    EXPECT_EQ(AvMusicPartyStrength(), 1u);
    a->state |= AV_CHAR_TRACKED;
    EXPECT_EQ(AvMusicPartyStrength(), 5u);
    b->state |= AV_CHAR_TRACKED;
    EXPECT_EQ(AvMusicPartyStrength(), 12u);
}

// One hostile of level 1 within 1200 units and no party member marked: the
// ratio is 1 once a second has passed. Combat starts only while a party
// member is engaged and the last combat event is less than 30 s old, sets
// the combat music in mode 0 and ends when the ratio drops.
TEST_F(MusicTest, CombatStartsAndEnds)
{
    CCharAvatar* hostile = LookChar(5, 1000, 0, 3, 0, 1);
    CCharAvatar* member = LookChar(6, 50, 0, 1, 0, 1);
    EyeAtOrigin(hostile);
    AvMusicUpdate(0.5f);
    EXPECT_EQ(Info().ratio, 0.0f);
    AvMusicUpdate(0.5f);
    EXPECT_EQ(Info().ratio, 1.0f);
    // Engaged and strong enough, but the calm time starts at 30 s.
    member->state |= AV_CHAR_TRACKED;
    AvCharEngage(member);
    ASSERT_TRUE(AvManagerAnyEngaged());
    for (int i = 0; i < 5; ++i) AvMusicUpdate(0.5f);
    EXPECT_EQ(Info().combat, 0u);
    EXPECT_EQ(g_look.values[kCombatValue], 0u);
    // Party strength is now 1 (the member's level), the hostile 1: ratio 1.
    AvMusicCombatEvent();
    AvMusicUpdate(0.1f);
    EXPECT_EQ(Info().combat, 1u);
    EXPECT_EQ(g_look.values[kCombatValue], 1u);
    EXPECT_EQ(AvLookCallsOf("SndSetMusicParams"), (std::vector<std::string>{"SndSetMusicParams 2 0"}));
    EXPECT_EQ(g_look.values[kGlowValue], 0u);
    EXPECT_EQ(g_look.values[kStrongValue], 0u);
    // The hostile walks beyond reach: the ratio drops to 0 at the next
    // recomputation; combat ends once the calm time reaches 5 s.
    AvManagerRemove(hostile);
    float t = 0.1f;
    while (Info().combat && t < 20) {
        AvMusicUpdate(0.1f);
        t += 0.1f;
    }
    EXPECT_NEAR(t, 5.0f, 0.15f);
    EXPECT_EQ(g_look.values[kCombatValue], 0u);
}

// The combat flag ends after 30 calm seconds when nobody is engaged; the
// sound scripts' callback ends it while the ratio is low in music mode 2.
TEST_F(MusicTest, CalmEndAndCallback)
{
    CCharAvatar* hostile = LookChar(5, 1000, 0, 3, 0, 3);
    CCharAvatar* member = LookChar(6, 50, 0, 1, 0, 1);
    EyeAtOrigin(hostile);
    member->state |= AV_CHAR_TRACKED;
    AvCharEngage(member);
    AvMusicCombatEvent();
    AvMusicUpdate(1.0f);
    ASSERT_EQ(Info().combat, 1u);
    ASSERT_NE(g_look.callback, nullptr);
    EXPECT_EQ(g_look.callbackKey, 0x4F262824u);
    // Mode 2 with a ratio of 3: the callback keeps combat.
    g_look.values[kMusicMode] = 2;
    g_look.callback(0);
    EXPECT_EQ(Info().combat, 1u);
    // Disengaged: combat ends once the calm time reaches 30 s.
    AvCharDisengage(member, 0);
    float t = 1.0f;
    while (Info().combat && t < 60) {
        AvMusicUpdate(1.0f);
        t += 1.0f;
    }
    EXPECT_EQ(t, 30.0f);
    // Off in mode 2: the glow and strong values follow this update's
    // computation; an update without recomputation writes glow 0.
    hostile->state |= kGlowState;
    g_look.calls.clear();
    AvMusicUpdate(0.5f);
    EXPECT_EQ(g_look.values[kGlowValue], 0u);
    AvMusicUpdate(0.5f);
    EXPECT_EQ(g_look.values[kGlowValue], 1u);
    EXPECT_EQ(g_look.values[kStrongValue], 1u);   // 12 / 1
    EXPECT_EQ(AvLookCallsOf("SndSetMusicParams"),
              (std::vector<std::string>{"SndSetMusicParams 0 0", "SndSetMusicParams 0 0"}));
    // Combat again, then the hostile is gone: ratio 0, the callback ends it.
    AvCharEngage(member);
    AvMusicCombatEvent();
    AvMusicUpdate(1.0f);
    ASSERT_EQ(Info().combat, 1u);
    AvManagerRemove(hostile);
    AvMusicUpdate(1.0f);
    g_look.calls.clear();
    g_look.callback(0);
    EXPECT_EQ(Info().combat, 0u);
    EXPECT_EQ(AvLookCallsOf("SndSetMusicParams"), (std::vector<std::string>{"SndSetMusicParams 0 0"}));
}

// Outside combat instances the ratio stays 0 and combat never starts.
TEST_F(MusicTest, NoCombatOutsideCombatInstances)
{
    AvMapShutdown();
    g_av.instanceType = 0;
    AvMapStartup();
    CCharAvatar* hostile = LookChar(5, 100, 0, 3, 0, 20);
    CCharAvatar* member = LookChar(6, 50, 0, 1, 0, 1);
    EyeAtOrigin(hostile);
    member->state |= AV_CHAR_TRACKED;
    AvCharEngage(member);
    AvMusicCombatEvent();
    for (int i = 0; i < 4; ++i) AvMusicUpdate(1.0f);
    EXPECT_EQ(Info().ratio, 0.0f);
    EXPECT_EQ(Info().combat, 0u);
}

// Action records: kept in music modes 1 and 3 within 1800 units, by
// category, at most 4 per category (the oldest gives way), one per avatar,
// 12 s each; in other modes dropped once categories 2-6 hold one.
TEST_F(MusicTest, ActionRecords)
{
    AvSetCamera(Vec3{0, 0, 0}, Vec3{1, 0, 0});
    const Vec3 near{100, 0, 0}, far{1900, 0, 0};
    AvMusicOnAction(1, near, 0x363540B9);
    EXPECT_EQ(Info().records, 0u);   // mode 0
    g_look.values[kMusicMode] = 1;
    const uint32_t keys[7] = {0x363540B9, 0x303BDCAA, 0x31939CBB, 0x36B83630, 0x31D95054, 0xBD7C136B, 0x9D210D0E};
    uint32_t agent = 1;
    for (uint32_t k : keys)
        for (int i = 0; i < 5; ++i) AvMusicOnAction(agent++, near, k);
    AvMusicOnAction(agent++, near, 0x43394F1D);   // category 2 as well
    AvMusicOnAction(agent++, near, 0x12345678);   // no category
    AvMusicOnAction(agent++, far, 0x363540B9);    // too far
    AvMusicInfo info = Info();
    EXPECT_EQ(info.records, 28u);
    for (uint32_t n : info.perCategory) EXPECT_EQ(n, 4u);
    // One per avatar: agent 1 (category 0's oldest, already gone) and agent 2
    // take new categories.
    AvMusicOnAction(2, near, 0x303BDCAA);
    info = Info();
    EXPECT_EQ(info.perCategory[0], 3u);
    EXPECT_EQ(info.perCategory[1], 4u);
    AvMusicForget(3);
    EXPECT_EQ(Info().perCategory[0], 2u);
    // 12 s of the action clock (mode 1) expire them all.
    AvMusicUpdate(11.9f);
    EXPECT_EQ(Info().records, 26u);
    AvMusicUpdate(0.2f);
    EXPECT_EQ(Info().records, 0u);
    // Mode 3 keeps records too; mode 0 keeps category 0 and 1 records but
    // drops all once a category 2-6 record is held.
    g_look.values[kMusicMode] = 3;
    AvMusicOnAction(1, near, 0x363540B9);
    AvMusicOnAction(2, near, 0x303BDCAA);
    g_look.values[kMusicMode] = 0;
    AvMusicUpdate(20.0f);
    EXPECT_EQ(Info().records, 2u);
    g_look.values[kMusicMode] = 1;
    AvMusicOnAction(3, near, 0x9D210D0E);
    g_look.values[kMusicMode] = 2;
    AvMusicUpdate(0.1f);
    EXPECT_EQ(Info().records, 0u);
}
