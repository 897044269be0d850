// Character sounds: one requested sound at a time, the voice and its mouth
// layer, footsteps (surface code, effect model, weapon and movement sounds,
// footprint) and the weapon's swish.
#include <cstdio>

#include <gtest/gtest.h>

#include "Engine/Agent/AgAvatarValue.h"
#include "Engine/Agent/AvCharSound.h"
#include "Engine/Agent/LookTests/AvLookKit.h"

namespace {

constexpr uint32_t kMouth = 0x339ec012;

std::string CharSoundLine(const char* prefix, uint32_t value)
{
    return std::string(prefix) + " " + std::to_string(value);
}

} // namespace

// While the last sound plays a new request is refused (busy) and nothing
// plays; once it ended the next plays. Flag 0x40 is dropped, a player's
// sound gains 0x2000.
TEST_F(LookTest, CharSoundOneAtATime)
{
    CCharAvatar* npc = LookChar(1, 1000, 1000);
    CCharAvatar* player = LookChar(2, 1000, 1000, 1, 5);
    uint32_t busy = 7;
    const HSound first = AvCharPlaySound(npc, u"one", 0x41, &busy);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(busy, 0u);
    EXPECT_EQ(AvLookSoundOf(first)->flags, 0x1u);
    EXPECT_EQ(AvCharPlaySound(npc, u"two", 0x1, &busy), nullptr);
    EXPECT_EQ(busy, 1u);
    EXPECT_EQ(g_look.sounds.size(), 1u);
    // It follows the avatar while it plays; once it ended it is forgotten.
    AvCharUpdateSounds(npc);
    EXPECT_EQ(g_look.sounds[0]->moves, 1u);
    g_look.sounds[0]->playing = false;
    AvCharUpdateSounds(npc);
    EXPECT_EQ(npc->lastSound, nullptr);
    const HSound second = AvCharPlaySound(npc, u"two", 0x1, &busy);
    EXPECT_EQ(busy, 0u);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(AvLookSoundOf(second)->name, "two");
    const HSound own = AvCharPlaySound(player, u"three", 0x4, nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(AvLookSoundOf(own)->flags, 0x2004u);
    // The entry forwards to the agent's avatar.
    g_look.sounds[1]->playing = false;
    EXPECT_NE(AvPlayCharSound(1, u"four", 0x4), nullptr);
    EXPECT_EQ(AvPlayCharSound(99, u"five", 0x4), nullptr);
}

// A sound with flag 0x10000 becomes the voice: the mouth layer starts, its
// weight follows the voice's level up to 1, and ends with the voice.
TEST_F(LookTest, VoiceMovesTheMouth)
{
    CCharAvatar* c = LookChar(1, 1000, 1000);
    ASSERT_NE(AvCharPlaySound(c, u"talk", 0x10001, nullptr), nullptr);
    ASSERT_NE(c->voice, nullptr);
    EXPECT_EQ(AvAnimCallsOf("ModelAddDeformer"), (std::vector<std::string>{"ModelAddDeformer " +
                                                                            std::to_string(kMouth) + " 1 0"}));
    EXPECT_EQ(AvLookSoundOf(c->voice)->flags, 0x1u);
    const float levels[][2] = {{0.4f, 0.4f}, {1.0f, 1.0f}, {3.5f, 1.0f}, {0.0f, 0.0f}};
    for (const auto& l : levels) {
        g_anim.calls.clear();
        g_look.sounds[0]->level = l[0];
        AvCharUpdateVoice(c);
        char want[64];
        std::snprintf(want, sizeof want, "ModelSetLayerWeight %u %g", kMouth, static_cast<double>(l[1]));
        EXPECT_EQ(AvAnimCallsOf("ModelSetLayerWeight"), (std::vector<std::string>{want}));
    }
    g_look.sounds[0]->playing = false;
    g_anim.calls.clear();
    AvCharUpdateVoice(c);
    EXPECT_EQ(c->voice, nullptr);
    EXPECT_EQ(AvAnimCallsOf("ModelRemoveDeformer"),
              (std::vector<std::string>{CharSoundLine("ModelRemoveDeformer", kMouth)}));
    // A voice cleared while it plays is stopped at once.
    g_look.sounds[0]->playing = true;
    AvCharSetVoice(c, c->lastSound);
    AvCharClearVoice(c);
    EXPECT_EQ(AvLookCallsOf("SndStop"), (std::vector<std::string>{"SndStop talk 0"}));
}

// The footfall's surface code: water sounds in water (deep or shallow)
// except on map 677, which keeps the map's surface; a code of 0 becomes 4,
// or 12 above the ground plane.
TEST_F(LookTest, FootstepSurface)
{
    struct Case {
        uint32_t map, state, plane, surface;
        uint32_t code;
    } cases[] = {
        {5, AV_CHAR_IN_WATER, 0, 24, 32},
        {5, AV_CHAR_IN_WATER | AV_CHAR_DEEP_WATER, 0, 24, 36},
        {677, AV_CHAR_IN_WATER, 0, 24, 24},
        {677, AV_CHAR_IN_WATER | AV_CHAR_DEEP_WATER, 0, 44, 44},
        {5, 0, 0, 48, 48},
    };
    CCharAvatar* c = LookChar(1, 1000, 1000);
    for (const Case& k : cases) {
        g_av.mapId = k.map;
        c->state = (c->state & ~(AV_CHAR_IN_WATER | AV_CHAR_DEEP_WATER)) | k.state;
        g_look.surface = k.surface;
        EXPECT_EQ(AvCharFootSurface(c), k.code) << k.map << " " << k.state;
    }
    // Weapon sound keys by the code's class: a code of 0 counts as 4 on the
    // ground (b = 1) and 12 above it (b = 3); profession 0 counts as 2.
    for (uint32_t plane : {0u, 1u}) {
        g_look.calls.clear();
        g_look.modelSounds.clear();
        g_av.mapId = 5;
        c->state &= ~(AV_CHAR_IN_WATER | AV_CHAR_DEEP_WATER);
        c->plane = plane;
        g_look.surface = 0;
        const uint32_t n = 2 * 2 + 20 * (plane ? 3 : 1) + 1 - 22;
        g_look.modelSounds[AvSoundWeaponKey(n)] = {u"step"};
        AvCharFootstep(c, 1);
        ASSERT_FALSE(AvLookCallsOf("SndPlay3d step").empty()) << plane;
    }
}

// A footstep of the controlled character queues the surface's effect
// model ahead of it; the footprint lies at the foot's link point when the
// model was drawn this frame, else at the position; shoes (foot codes 2, 3)
// unless appearance field 6.
TEST_F(LookTest, FootstepEffectAndFootprint)
{
    const HModel model = MakeModel(u"walker", {}, {0x932a411, 0x5f19f6f2});
    AvFakeModelOf(model)->links[0x932a411] = {Vec3{1010, 1020, 0}};
    AvFakeModelOf(model)->links[0x5f19f6f2] = {Vec3{990, 980, 0}};
    CCharAvatar* c = MakeChar(1, model, 0, 1000, 1000);
    lookIds_.push_back(1);
    c->state |= AV_CHAR_CONTROLLED;
    c->velocity = Vec3{100, -50, 0};
    g_av.mapId = 5;
    g_look.surface = 4;
    g_look.quality = 2;
    c->modelCount = 0;
    AvCharFootstep(c, 0);
    EXPECT_EQ(AvAnimCallsOf("AvCharQueueModelAt"),
              (std::vector<std::string>{"AvCharQueueModelAt 9167 1006.000000 997.000000 0"}));
    // Not drawn this frame: at the position.
    EXPECT_EQ(AvLookCallsOf("FootprintAdd"), (std::vector<std::string>{"FootprintAdd 1000 1000 0 1000 1000 1 2"}));
    // Drawn: at the foot; field 6 gives the bare foot code.
    g_look.calls.clear();
    c->modelCount = 1;
    c->state |= AV_CHAR_FIELD6;
    AvCharFootstep(c, 1);
    EXPECT_EQ(AvLookCallsOf("FootprintAdd"), (std::vector<std::string>{"FootprintAdd 1000 1000 0 990 980 1 1"}));
    // The movement sound of flesh (no flags: 0x8) has none; surface 0x20
    // parts walk on file 230139.
    EXPECT_TRUE(AvLookCallsOf("SndPlay3d 2301").empty());
    g_look.calls.clear();
    g_look.modelFlags = 0x10;
    AvCharFootstep(c, 0);
    EXPECT_EQ(AvLookCallsOf("SndPlay3d 230139").size(), 1u);
    // Another character queues no effect model.
    g_anim.calls.clear();
    c->state &= ~AV_CHAR_CONTROLLED;
    AvCharFootstep(c, 0);
    EXPECT_TRUE(AvAnimCallsOf("AvCharQueueModelAt").empty());
}

// The swish plays the weapon model's key-5 sound; before the first draw
// there is no weapon model.
TEST_F(LookTest, WeaponSwish)
{
    CCharAvatar* c = LookChar(1, 1000, 1000);
    g_look.modelSounds[0x3282286F] = {u"swish"};
    c->flags &= ~AV_FLAG_DRAWN;
    AvCharWeaponSwish(c);
    EXPECT_TRUE(AvLookCallsOf("SndPlay3d").empty());
    c->flags |= AV_FLAG_DRAWN;
    AvCharWeaponSwish(c);
    EXPECT_EQ(AvLookCallsOf("SndPlay3d swish").size(), 1u);
    // With a main-hand item the weapon is composite part 0's model.
    c->itemId[0] = 100;
    g_look.calls.clear();
    AvCharWeaponSwish(c);
    EXPECT_EQ(g_look.calls, (std::vector<std::string>{"CompositeGetSlotModel 0"}));
}
