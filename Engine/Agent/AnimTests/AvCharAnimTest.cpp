// Animation sets: stance letters and keys, resolving actions by stance
// preference and alias level, variants, fidget keys and the shared cache on
// the Host's manual clock.
#include <gtest/gtest.h>

#include "Base/rtl/Random.h"
#include "Engine/Agent/AnimTests/AvAnimKit.h"
#include "Engine/Agent/AvSeq.h"
#include "Host/HostClock.h"

namespace {

struct LetterCase {
    char letter;
    uint32_t index;
};

} // namespace

TEST(AvCharAnimKeys, LetterIndicesAndWrappingKeys)
{
    const LetterCase cases[] = {{'u', 19}, {'s', 17}, {'w', 20}, {'h', 7},  {'b', 1},  {'t', 18}, {'p', 14},
                                {'r', 16}, {'c', 2},  {'d', 3},  {'y', 22}, {'a', 0},  {'k', 9},  {'j', 9},
                                {'v', 15}, {'q', 15}, {'z', 21}, {'x', 21}};
    for (const LetterCase& c : cases) EXPECT_EQ(AvCharLetterIndex(c.letter), c.index) << c.letter;
    for (uint32_t s = 0; s < AV_CHAR_STANCES; ++s)
        EXPECT_EQ(CharStanceTable[s].letterIndex, AvCharLetterIndex(CharStanceTable[s].letter)) << s;
    EXPECT_EQ(AvCharGroupKey(0, 0), 0xe0000000u);
    EXPECT_EQ(AvCharGroupKey(0x33e46f23, 19), static_cast<uint32_t>(0x33e46f23ull * 23 + 19 - 0x20000000ull));
    EXPECT_EQ(AvCharGroupKey(0xffffffffu, 22), static_cast<uint32_t>(0xffffffffull * 23 + 22 - 0x20000000ull));
}

TEST(AvCharAnimKeys, ActionFlagsFromTheTable)
{
    struct Case {
        uint32_t current, action, set, clear;
    };
    // set = word 4 | word 5; clear = (word 6 & 0x20 ? 0 : 0x20) | word 4 of the current action.
    const Case cases[] = {{63, 2, 0, 0x20},     {63, 35, 0x20, 0x20}, {2, 3, 0, 0},           {17, 7, 0, 0x8},
                          {63, 55, 0x410, 0x20}, {55, 2, 0, 0x430},   {12, 41, 0x20, 0x22},   {34, 62, 0x400, 0x420},
                          {36, 18, 0x8, 0x21}};
    for (const Case& c : cases) {
        uint32_t set = 0, clear = 0;
        AvCharActionFlags(c.current, c.action, &set, &clear);
        EXPECT_EQ(set, c.set) << c.current << " -> " << c.action;
        EXPECT_EQ(clear, c.clear) << c.current << " -> " << c.action;
    }
}

using AvCharAnimTest = AnimTest;

TEST_F(AvCharAnimTest, AnActionOnlyInOtherStancesPlaysTheFirstPreference)
{
    // Action 2 (group 0x33e46f23) exists only in stances 5 ('t') and 9 ('d').
    const uint32_t g = CharActionTable[2].group;
    const HModel model = MakeModel(u"pref", {{Key(g, 't'), 1}, {Key(g, 'd'), 1}});
    CCharAnimSet* set = AvCharAnimGetSet(model, 0);
    struct Case {
        uint32_t stance;
        char letter;
    };
    // Stance 0 prefers 1, 9, 5; stance 5 is 't' itself; stance 4 prefers 1,
    // 2, 9; stance 11 prefers 5 first.
    const Case cases[] = {{0, 'd'}, {5, 't'}, {4, 'd'}, {9, 'd'}, {11, 't'}, {8, 'd'}, {6, 'd'}};
    for (const Case& c : cases) {
        uint32_t key = 0, index = 99;
        ASSERT_EQ(AvCharAnimResolve(set, c.stance, 2, &key, &index), 1u) << c.stance;
        EXPECT_EQ(key, Key(g, c.letter)) << c.stance;
    }
    AvCharAnimReleaseSet(set);
    // Only in stance 10 ('y'), outside stance 0's own stance and seven
    // preferences: found by the sweep over the other stances.
    const HModel far = MakeModel(u"far", {{Key(g, 'y'), 1}});
    set = AvCharAnimGetSet(far, 0);
    uint32_t key = 0, index = 0;
    ASSERT_EQ(AvCharAnimResolve(set, 0, 2, &key, &index), 1u);
    EXPECT_EQ(key, Key(g, 'y'));
    AvCharAnimReleaseSet(set);
}

TEST_F(AvCharAnimTest, OwnStanceOnlyAtTheFirstLevelAndMissingSequences)
{
    // Action 44 has word 3 bit 0: its group 0x34d2901f is tried in the own
    // stance only at level 0, so level 1 (0x337c96c1) wins in stance 's'.
    const uint32_t g = CharActionTable[44].group;
    const uint32_t alt1 = AvSeqLookup(g, 1);
    ASSERT_EQ(alt1, 0x337c96c1u);
    const HModel model = MakeModel(u"own", {{Key(g, 's'), 1}, {Key(alt1, 's'), 1}});
    CCharAnimSet* set = AvCharAnimGetSet(model, 0);
    uint32_t key = 0, index = 0;
    ASSERT_EQ(AvCharAnimResolve(set, 0, 44, &key, &index), 1u);
    EXPECT_EQ(key, Key(alt1, 's'));
    ASSERT_EQ(AvCharAnimResolve(set, 1, 44, &key, &index), 1u);
    EXPECT_EQ(key, Key(g, 's'));
    // Action 41 has no own-stance rule: the same model answers its level-0
    // group in another stance.
    ASSERT_EQ(AvCharAnimResolve(set, 0, 41, &key, &index), 1u);
    EXPECT_EQ(key, Key(alt1, 's'));
    // Nothing for action 30: slot 255, key 0xffffffff, index 0.
    EXPECT_EQ(AvCharAnimResolve(set, 0, 30, &key, &index), 0u);
    EXPECT_EQ(key, AV_CHAR_NO_KEY);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(set->slots[0 + 12 * 30], AV_CHAR_SLOT_NONE);
    AvCharAnimReleaseSet(set);
}

TEST_F(AvCharAnimTest, VariantsGroupsFidgetsAndLinkKeys)
{
    const uint32_t g = CharActionTable[0].group;
    const uint32_t fidget = CharFidgetKeys[0];
    ASSERT_EQ((fidget - 0x30000000u) % 23, 4u);
    const HModel model = MakeModel(u"var", {{Key(g, 'u'), 1}, {Key(g, 'u'), 2}, {Key(g, 'u'), 3}, {fidget, 1},
                                            {CharFidgetKeys[3], 1}, {0x30000077, 1}},
                                   {30, 10, 20});
    CCharAnimSet* set = AvCharAnimGetSet(model, 1);
    uint32_t first = 99;
    ASSERT_EQ(AvCharAnimFindGroup(set, 3, g, &first), 1u);   // 'h', 'b', 's', then 'u'
    EXPECT_EQ(AvCharAnimFindGroup(set, 0, 0x12345, &first), 0u);
    ASSERT_EQ(AvCharAnimFindGroup(set, 0, g, &first), 1u);
    RandomSeed(77);
    uint32_t seen = 0;
    for (int i = 0; i < 60; ++i) {
        uint32_t key = 0, index = 0;
        ASSERT_EQ(AvCharAnimResolve(set, 0, 0, &key, &index), 1u);
        ASSERT_LT(index - first, 3u);
        seen |= 1u << (index - first);
    }
    EXPECT_EQ(seen, 7u);
    // Only the table's keys are fidgets: 0x30000077 has letter index 4 too.
    ASSERT_EQ(set->fidgetKeys.Count(), 2u);
    EXPECT_EQ(set->fidgetKeys[0], fidget);
    EXPECT_EQ(AvCharAnimHasLinkKey(set, 20), 1u);
    EXPECT_EQ(AvCharAnimHasLinkKey(set, 25), 0u);
    AvCharAnimReleaseSet(set);
}

TEST_F(AvCharAnimTest, SetsAreSharedAndSweptAfterAMinuteOnTheManualClock)
{
    // Start close to the 32-bit wrap: the sweep compares differences.
    HostClockUseManual(0xffff0000ull);
    const HModel a = MakeModel(u"Shared.mdl", {{CharFidgetKeys[0], 1}});
    const HModel b = MakeModel(u"SHARED.MDL", {{CharFidgetKeys[0], 1}});
    CCharAnimSet* first = AvCharAnimGetSet(a, 0);
    CCharAnimSet* second = AvCharAnimGetSet(b, 1);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->refs, 3u);
    EXPECT_EQ(AvCharAnimCount(), 1u);
    // Requested first without fidgets: no fidgets for any later user.
    EXPECT_TRUE(first->fidgetKeys.Empty());
    AvCharAnimReleaseSet(first);
    EXPECT_EQ(AvCharAnimIdleCount(), 0u);
    AvCharAnimReleaseSet(second);
    EXPECT_EQ(AvCharAnimIdleCount(), 1u);
    // A sweep 59 s after the release keeps it; the next sweep may run only
    // 15 s after that one, at 74 s, and drops it.
    HostClockAdvance(59000);
    const HModel other = MakeModel(u"other", {});
    CCharAnimSet* o = AvCharAnimGetSet(other, 0);
    EXPECT_EQ(AvCharAnimCount(), 2u);
    HostClockAdvance(2000);   // 61 s idle, but only 2 s since the last sweep
    AvCharAnimReleaseSet(o);
    EXPECT_EQ(AvCharAnimCount(), 2u);
    HostClockAdvance(13000);  // 74 s: 15 s since the sweep, the shared set goes
    CCharAnimSet* again = AvCharAnimGetSet(other, 0);
    EXPECT_EQ(again, o);
    EXPECT_EQ(AvCharAnimCount(), 1u);
    AvCharAnimReleaseSet(again);
    HostClockUseSystem();
}

using AvCharAnimDeathTest = AnimTest;

TEST_F(AvCharAnimDeathTest, ShutdownWithASetStillHeldDies)
{
    const HModel model = MakeModel(u"held", {});
    EXPECT_DEATH(
        {
            AvCharAnimGetSet(model, 0);
            AvCharAnimShutdown();
        },
        "");
}
