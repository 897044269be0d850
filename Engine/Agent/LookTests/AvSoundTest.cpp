// Agent sounds: the class draw, the category table and its fallbacks, the
// model's own hit sounds, the crowd window, movement, swish, weapon, cast
// and event sounds, each through the recording sound system.
#include <cstdio>

#include <gtest/gtest.h>

#include "Base/rtl/Random.h"
#include "Engine/Agent/LookTests/AvLookKit.h"
#include "Engine/Agent/AvTrigger.h"
#include "TestSupport/KvTest.h"

namespace {

const Vec3 kSoundAt{100, 200, 300};

std::vector<std::string> SoundPlays()
{
    return AvLookCallsOf("SndPlay3d");
}

std::string SoundPlay(uint32_t file, uint32_t flags, float range = 0, Vec3 at = kSoundAt)
{
    char b[96];
    std::snprintf(b, sizeof b, "SndPlay3d %u %u %g %g %g %g", file, flags, static_cast<double>(range),
                  static_cast<double>(at.x), static_cast<double>(at.y), static_cast<double>(at.z));
    return b;
}

} // namespace

// Two candidate classes come out about equally often over 1000 seeded
// draws; a single bit always comes out.
TEST_F(LookTest, ClassDrawIsEven)
{
    RandomSeed(7);
    uint32_t eights = 0, thirtyTwos = 0;
    for (int i = 0; i < 1000; ++i) {
        const uint32_t c = AvSoundPickClass(0x28);
        if (c == 0x8) ++eights;
        if (c == 0x20) ++thirtyTwos;
    }
    EXPECT_EQ(eights + thirtyTwos, 1000u);
    // A fair draw gives 500 +- 16 (one standard deviation).
    EXPECT_GT(eights, 420u);
    EXPECT_GT(thirtyTwos, 420u);
    for (uint32_t bit = 1; bit <= 0x200; bit <<= 1) EXPECT_EQ(AvSoundPickClass(bit), bit);
    uint32_t seen = 0;
    for (int i = 0; i < 300; ++i) seen |= AvSoundPickClass(0x241);
    EXPECT_EQ(seen, 0x241u);
}

// The category table holds 70 entries (categories 1-7, ten class bits);
// other keys are missing.
TEST_F(LookTest, CategoryTable)
{
    uint32_t found = 0;
    for (uint32_t category = 0; category <= 8; ++category)
        for (uint32_t bit = 1; bit <= 0x800; bit <<= 1)
            if (AvSoundCategoryFile(category, bit) != 0) ++found;
    EXPECT_EQ(found, 70u);
    EXPECT_EQ(AvSoundCategoryFile(1, 0x1), 79815u);
    EXPECT_EQ(AvSoundCategoryFile(7, 0x200), 79085u);
    EXPECT_EQ(AvSoundCategoryFile(2, 0x20), 111855u);
    EXPECT_EQ(AvSoundCategoryFile(5, 0x10), 205590u);
}

// Hits by index and class: the table, the index's fallback, nothing; the
// flags of a scripted sound and its script values.
TEST_F(LookTest, HitSoundChoices)
{
    struct Case {
        uint32_t index, bits, own, strong, down;
        uint32_t file;   // 0: nothing
    } cases[] = {
        {3, 0x8, 0, 0, 0, 78986},   {3, 0x8, 1, 1, 0, 78986},    {9, 0x400, 0, 0, 1, 107746},
        {1, 0x400, 0, 0, 0, 0},     {14, 0x1, 0, 0, 0, 111860},  {8, 0x2, 1, 1, 1, 111858},
        {6, 0x100, 0, 0, 0, 205723}, {7, 0x20, 0, 0, 0, 111857}, {15, 0x1, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        g_look.calls.clear();
        AvSoundPlayHit(nullptr, k.index, k.bits, kSoundAt, 0, k.strong, k.down, k.own);
        std::vector<std::string> want;
        if (k.file != 0) {
            want.push_back(SoundPlay(k.file, k.own ? 8193 : 1));
            if (k.strong) want.push_back("SndSetScriptValue 0xd2064289 1");
            if (k.down) want.push_back("SndSetScriptValue 0xd204d98e 1");
        }
        EXPECT_EQ(g_look.calls, want) << k.index << " " << k.bits;
    }
}

// Index 0 plays the model's own sound: key A of the class's bit number, else
// key B, else the default key, else the table's category 3.
TEST_F(LookTest, HitSoundFromTheModel)
{
    struct Case {
        std::vector<uint32_t> keys;   // keys the model lists a sound under
        std::string played;
    } cases[] = {
        {{0x32F8E42D, 0x4C0EC2AB, 0x371374D6}, "keyA"},
        {{0x4C0EC2AB, 0x371374D6}, "keyB"},
        {{0x371374D6}, "default"},
        {{0x301369CE}, "78986"},
    };
    const HModel model = MakeModel(u"sounds", {});
    for (const Case& k : cases) {
        g_look.calls.clear();
        g_look.modelSounds.clear();
        for (uint32_t key : k.keys)
            g_look.modelSounds[key] = {key == 0x32F8E42D ? u"keyA" : key == 0x4C0EC2AB ? u"keyB" : u"default"};
        AvSoundPlayHit(model, 0, 0x8, kSoundAt, 2000.0f, 0, 0, 0);
        const auto plays = SoundPlays();
        ASSERT_EQ(plays.size(), 1u) << k.played;
        EXPECT_EQ(plays[0].substr(0, plays[0].find(' ', 10)), "SndPlay3d " + k.played);
        EXPECT_NE(plays[0].find(" 1 2000 "), std::string::npos) << plays[0];
    }
}

// A model's variants are drawn at random, each about as often.
TEST_F(LookTest, ModelSoundVariants)
{
    g_look.modelSounds[0x3282286F] = {u"a", u"b", u"c"};
    std::map<std::string, uint32_t> counts;
    const HModel model = MakeModel(u"variants", {});
    for (int i = 0; i < 600; ++i) {
        g_look.calls.clear();
        AvSoundPlayModelKey(model, 5, kSoundAt, 1);
        ASSERT_EQ(SoundPlays().size(), 1u);
        ++counts[SoundPlays()[0].substr(10, 1)];
    }
    ASSERT_EQ(counts.size(), 3u);
    for (const auto& [name, n] : counts) EXPECT_GT(n, 140u) << name;
    g_look.calls.clear();
    AvSoundPlayModelKey(model, 4, kSoundAt, 1);
    EXPECT_TRUE(SoundPlays().empty());
}

// The crowd window: 6 s in four buckets; a hit 12 s or more after the start
// restarts it, one 9 s after slides it by three buckets.
TEST_F(LookTest, CrowdWindow)
{
    uint32_t counts[4];
    double start = 0;
    for (int i = 0; i < 3; ++i) AvSoundCountEvent(100.0);
    AvSoundCountEvent(101.6);
    AvSoundCountEvent(103.1);
    AvSoundCountEvent(104.6);
    AvSoundCrowdState(counts, &start);
    // The first hit restarted the window at 100 (the start was 0).
    EXPECT_EQ(start, 100.0);
    EXPECT_EQ((std::vector<uint32_t>(counts, counts + 4)), (std::vector<uint32_t>{3, 1, 1, 1}));
    // 9 s after the start: slid by three buckets, the three oldest (3 + 1 + 1
    // hits) dropped; the hit of 104.6 and this one remain.
    EXPECT_EQ(AvSoundCountEvent(109.0), 2u);
    AvSoundCrowdState(counts, &start);
    EXPECT_EQ(start, 104.5);
    EXPECT_EQ((std::vector<uint32_t>(counts, counts + 4)), (std::vector<uint32_t>{1, 0, 0, 1}));
    EXPECT_EQ(AvSoundCountEvent(116.5), 1u);   // 12 s after the start: restarted
    AvSoundCrowdState(counts, &start);
    EXPECT_EQ(start, 116.5);
    EXPECT_EQ((std::vector<uint32_t>(counts, counts + 4)), (std::vector<uint32_t>{1, 0, 0, 0}));
}

// The crowd sound of an index joins a hit only beyond 15 hits in the window,
// about one time in six.
TEST_F(LookTest, CrowdSound)
{
    const double now = AvTriggerClock();
    uint32_t crowd = 0, early = 0;
    for (int i = 0; i < 615; ++i) {
        g_look.calls.clear();
        AvSoundPlayHit(nullptr, 3, 0x1, kSoundAt, 0, 0, 0, 0);
        for (const std::string& s : SoundPlays())
            if (s.rfind("SndPlay3d 78953 65", 0) == 0) (i < 15 ? early : crowd) += 1;
    }
    EXPECT_EQ(AvTriggerClock(), now);
    EXPECT_EQ(early, 0u);
    // 600 draws at 1/6: 100 +- 9.
    EXPECT_GT(crowd, 60u);
    EXPECT_LT(crowd, 140u);
    // Index 1 has no crowd sound.
    g_look.calls.clear();
    AvSoundPlayHit(nullptr, 1, 0x1, kSoundAt, 0, 0, 0, 0);
    EXPECT_EQ(SoundPlays(), (std::vector<std::string>{SoundPlay(79815, 1)}));
}

// Movement sounds by sound detail, ownership, kind and surface flags.
TEST_F(LookTest, MoveSounds)
{
    struct Case {
        int32_t quality;
        uint32_t own, kind, flags, file;
    } cases[] = {
        {0, 1, 0, 0x20, 0},      {1, 1, 0, 0x20, 230139}, {1, 0, 0, 0x20, 0},      {2, 0, 0, 0x20, 230139},
        {2, 0, 1, 0x22, 230128}, {2, 0, 1, 0x2, 230029},  {2, 0, 0, 0x240, 230106}, {2, 0, 1, 0x40, 230062},
        {2, 0, 0, 0x1, 0},       {2, 0, 2, 0x20, 0},
    };
    for (const Case& k : cases) {
        g_look.calls.clear();
        g_look.quality = k.quality;
        AvSoundPlayMove(k.kind, k.flags, kSoundAt, k.own);
        std::vector<std::string> want;
        if (k.file) want.push_back(SoundPlay(k.file, k.own ? 8257 : 65));
        EXPECT_EQ(SoundPlays(), want) << k.quality << " " << k.own << " " << k.kind << " " << k.flags;
    }
}

// The swish 90 % of the way, its length at least 100 ms; the event and cast
// sounds with their script values; the index of each item type.
TEST_F(LookTest, SwishEventCastAndTypes)
{
    AvSoundPlaySwish(Vec3{0, 0, 0}, Vec3{100, 200, -50}, 1.0f, 1);
    AvSoundPlaySwish(Vec3{0, 0, 0}, Vec3{10, 0, 0}, 0.25f, 0);
    EXPECT_EQ(g_look.calls, (std::vector<std::string>{SoundPlay(301114, 8193, 0, Vec3{90, 180, -45}),
                                                      "SndSetScriptValue 0xf604410c 780",
                                                      SoundPlay(301114, 1, 0, Vec3{9, 0, 0}),
                                                      "SndSetScriptValue 0xf604410c 100"}));
    g_look.calls.clear();
    AvSoundPlayEvent(0, kSoundAt, 1);
    AvSoundPlayCast(7, 0x6, 3, kSoundAt, 0);
    EXPECT_EQ(g_look.calls, (std::vector<std::string>{SoundPlay(230194, 8257), SoundPlay(276806, 1),
                                                      "SndSetScriptValue 0x590ba63d 7",
                                                      "SndSetScriptValue 0x590bc47e 3",
                                                      "SndSetScriptValue 0x590bc668 2"}));
    const uint32_t types[][2] = {{3, 9}, {4, 12}, {5, 13}, {6, 8}, {7, 10}, {8, 14}, {11, 11},
                                 {0, 3}, {1, 3}, {2, 3}, {9, 3}, {10, 3}, {12, 3}, {46, 3}};
    for (const auto& t : types) EXPECT_EQ(AvSoundIndexOfType(t[0]), t[1]) << t[0];
}

// Weapon sounds: entry 2a + 20b + index - 22 of the key table (a = 0 counts
// as 2), nothing beyond the table.
TEST_F(LookTest, WeaponSounds)
{
    EXPECT_EQ(AvSoundWeaponKey(0), 0xD5197425u);
    EXPECT_EQ(AvSoundWeaponKey(1), 0xD51974AFu);
    EXPECT_EQ(AvSoundWeaponKey(2), 0xD5197636u);
    EXPECT_EQ(AvSoundWeaponKey(3), 0xD51976C0u);
    EXPECT_EQ(AvSoundWeaponKey(20), 0x3634EAA8u);
    EXPECT_EQ(AvSoundWeaponKey(21), 0x3634EB32u);
    const HModel model = MakeModel(u"weapon", {});
    struct Case {
        uint32_t index, a, b;
        int32_t entry;   // -1: nothing
    } cases[] = {{0, 1, 1, 0}, {1, 1, 1, 1}, {1, 0, 1, 3}, {0, 2, 2, 22}, {1, 10, 12, 239}, {0, 1, 13, -1},
                 {0, 11, 12, -1}};
    for (const Case& k : cases) {
        g_look.calls.clear();
        g_look.modelSounds.clear();
        if (k.entry >= 0) g_look.modelSounds[AvSoundWeaponKey(static_cast<uint32_t>(k.entry))] = {u"w"};
        // Every other key lists a sound too: only the right one may play.
        for (uint32_t n = 0; n < 240; ++n)
            if (static_cast<int32_t>(n) != k.entry) g_look.modelSounds[AvSoundWeaponKey(n)] = {u"x"};
        AvSoundPlayWeapon(model, k.index, k.a, k.b, kSoundAt, 0);
        const auto plays = SoundPlays();
        if (k.entry < 0) {
            EXPECT_TRUE(plays.empty()) << k.a << " " << k.b;
        } else {
            ASSERT_EQ(plays.size(), 1u);
            EXPECT_EQ(plays[0].rfind("SndPlay3d w 65 ", 0), 0u) << plays[0];
        }
    }
}

TEST(LookDeathTest, EventIndexAboveZeroIsAnAssertion)
{
    EXPECT_DEATH(AvSoundPlayEvent(1, kSoundAt, 0), "");
}

// The model writer reads the same weapon key table for test models.
TEST_F(LookTest, WeaponKeysShareTheModelWritersTable)
{
    const std::string keys = KvRunPython(std::string("import sys\nsys.path.insert(0, '") + KV_SOURCE_DIR +
                                         "/Tools')\nimport MdlWrite\nprint(' '.join('%08x' % k for k in "
                                         "MdlWrite.weapon_sound_keys()))\n");
    std::string mine;
    for (uint32_t n = 0; n < 240; ++n) {
        char b[16];
        std::snprintf(b, sizeof b, n ? " %08x" : "%08x", AvSoundWeaponKey(n));
        mine += b;
    }
    EXPECT_EQ(keys, mine + "\n");
}
