// Character looks: the stance and weapon sound class of the held items, the
// name colour, the interface filter, party tracking, the opacity fade, the
// surface flags of body parts, the hit flash and the glow.
#include <cstdio>

#include <gtest/gtest.h>

#include "Engine/Agent/AvCharCtl.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/AvCharSurface.h"
#include "Engine/Agent/LookTests/AvLookKit.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/ConstEffect.h"
#include "Products/Kv/Text/ConstMission.h"

namespace {

// A map whose mission record has the team-colour flag 0x40000, and one
// whose record lacks it (CONST_MISSION_COUNT when there is none).
uint32_t LookMapWithFlag(bool with)
{
    for (uint32_t m = 0; m < CONST_MISSION_COUNT; ++m)
        if (((ConstGetMission(m)->flags & 0x40000) != 0) == with) return m;
    return CONST_MISSION_COUNT;
}

} // namespace

using CharLookTest = LookTest;

// Stance and weapon sound class by the main-hand type, the shield rule and
// the item attributes.
TEST_F(CharLookTest, StanceTable)
{
    struct Case {
        uint32_t mainType, offType, attr587, attr598;
        uint8_t stance, sound;
    } cases[] = {
        {2, 46, 14, 0, 2, 2},   {5, 46, 14, 0, 4, 1},   {6, 46, 14, 0, 6, 0},   {6, 46, 14, 1, 3, 0},
        {15, 46, 14, 0, 3, 3},  {22, 46, 4, 0, 7, 12},  {26, 46, 14, 0, 8, 3},  {27, 46, 14, 0, 2, 7},
        {28, 46, 14, 0, 5, 0},  {42, 46, 14, 0, 5, 0},  {32, 46, 14, 0, 9, 4},  {35, 46, 14, 0, 10, 5},
        {36, 46, 14, 0, 11, 6}, {46, 46, 14, 0, 0, 0},  {2, 24, 14, 0, 1, 2},   {22, 24, 3, 0, 7, 9},
        {36, 24, 14, 0, 11, 6}, {46, 24, 14, 0, 1, 0},  {1, 46, 14, 0, 0, 0},
    };
    CCharAvatar* c = LookChar(1, 1000, 1000);
    for (const Case& k : cases) {
        g_anim.items.clear();
        g_anim.attr587.clear();
        g_anim.attr598.clear();
        const uint32_t main = k.mainType == 46 ? 0 : 100, off = k.offType == 46 ? 0 : 200;
        if (main) g_anim.items[main] = {5000, k.mainType};
        if (off) g_anim.items[off] = {5001, k.offType};
        g_anim.attr587[main] = k.attr587;
        g_anim.attr598[main] = k.attr598;
        AvCharSetStance(c, main, off);
        EXPECT_EQ(c->stance, k.stance) << k.mainType << " " << k.offType;
        EXPECT_EQ(c->weaponSound, k.sound) << k.mainType << " " << k.offType;
        EXPECT_EQ(c->itemType[0], k.mainType);
        EXPECT_EQ(c->itemId[1], off);
    }
    // An item the item client does not know holds no type.
    AvCharSetStance(c, 999, 0);
    EXPECT_EQ(c->itemType[0], 46);
    EXPECT_EQ(c->stance, 0);
}

// Name colours by state, category, player, instance type, mission flag and
// team colour.
TEST_F(CharLookTest, NameColours)
{
    const uint32_t teamMap = LookMapWithFlag(true), plainMap = LookMapWithFlag(false);
    ASSERT_LT(teamMap, CONST_MISSION_COUNT);
    ASSERT_LT(plainMap, CONST_MISSION_COUNT);
    uint32_t teamA = 0, teamB = 0;
    ConstGetColorA(2, &teamA);
    ConstGetColorB(2, &teamB);
    const uint32_t deadA = (teamA & 0xff000000u) | (((teamA >> 16) & 0xff) * 3 / 4) << 16 |
                           (((teamA >> 8) & 0xff) * 3 / 4) << 8 | ((teamA & 0xff) * 3 / 4);
    struct Case {
        bool dead;
        uint8_t category;
        uint32_t player;
        bool own;
        uint32_t instance, map;
        uint8_t team;
        uint32_t teams, second;
        uint32_t colour;
    } cases[] = {
        {true, 2, 0, false, 2, plainMap, 0, 0, 0, 0xffa0a0a0},
        {false, 3, 0, false, 2, plainMap, 0, 0, 0, 0xffff0000},
        {false, 6, 0, false, 2, plainMap, 0, 0, 0, 0xffa0ff00},
        {false, 1, 0, false, 2, plainMap, 0, 0, 0, 0xff00ff00},
        {false, 1, 5, true, 0, plainMap, 0, 0, 0, 0xff40ff40},
        {false, 1, 5, false, 0, plainMap, 0, 0, 0, 0xff9bbeff},    // linked word 1 below 2
        {false, 1, 6, false, 0, plainMap, 0, 0, 0, 0xff6060ff},
        {false, 1, 7, false, 0, plainMap, 0, 0, 0, 0xff6060ff},    // no linked data
        {false, 1, 5, true, 2, plainMap, 0, 0, 0, 0xff00ff00},     // a player elsewhere: by category
        {false, 3, 0, false, 1, teamMap, 2, 0, 0, teamA},
        {false, 3, 0, false, 1, teamMap, 2, 0, 1, teamB},
        {true, 3, 0, false, 1, teamMap, 2, 0, 0, deadA},
        {false, 3, 0, false, 1, plainMap, 2, 0, 0, 0xffff0000},   // no team colours on this map
        {false, 3, 0, false, 1, plainMap, 0, 2, 0, 0xffa0a0a0},   // several teams
        {false, 3, 0, false, 1, plainMap, 0, 1, 0, 0xffff0000},
        {false, 3, 0, false, 2, plainMap, 0, 2, 0, 0xffff0000},
    };
    g_anim.linkValue[5] = 1;
    g_anim.linkValue[6] = 2;
    uint32_t id = 20;
    for (const Case& k : cases) {
        Map(k.instance, k.map);
        g_anim.teams = k.teams;
        CCharAvatar* c = LookChar(id++, 1000, 1000, k.category, k.player);
        if (k.dead) c->state |= AV_CHAR_DEAD;
        if (k.own) c->state |= AV_CHAR_OWN;
        c->copy.teamColour = c->data->teamColour = k.team;
        uint32_t colour = 0;
        AvCharNameColor(c, &colour, k.second);
        EXPECT_EQ(colour, k.colour) << "case " << id - 21;
        AvManagerRemove(c);
    }
}

// The interface filter: categories, the at-once matches, the dead and
// living refusals, the controlled character and the penalties.
TEST_F(CharLookTest, Filter)
{
    struct Case {
        uint8_t category;
        uint32_t player, nameFlags, state, status, mask;
        uint32_t match, penalty;
    } cases[] = {
        {3, 0, 0, 0, 0, 0x8, 1, 0},
        {3, 0, 0, 0, 0, 0x8 | 0x100000, 0, 0},
        {3, 0, 0, 0, 0, 0x1, 0, 0},
        {1, 0, 0, 0, 0, 0x1, 1, 0},
        {1, 0, 0, AV_CHAR_CONTROLLED, 0, 0x1 | 0x2000000, 0, 0},
        {1, 0, 0, AV_CHAR_CONTROLLED, 0, 0x1, 1, 0},
        {3, 0, 0x8, AV_CHAR_DEAD, 0, 0x8 | 0x4000000, 1, 1},
        {3, 0, 0, AV_CHAR_DEAD, 0, 0x8, 0, 0},
        {3, 0, 0x8, AV_CHAR_DEAD, 0, 0x8 | 0x2000, 0, 0},
        {3, 0, 0x8, AV_CHAR_DEAD, 0, 0x8 | 0x1000, 1, 0},
        {3, 0, 0x8, AV_CHAR_DEAD, 0x4, 0x8 | 0x20000, 0, 0},
        {3, 0, 0x8, AV_CHAR_DEAD, 0, 0x8 | 0x100000, 1, 0},     // a living refusal does not apply
        {2, 5, 0, 0, 0, 0x100, 1, 0},                           // a player at once
        {2, 0, 0x10, 0, 0, 0x20, 1, 0},                         // a party NPC at once
        {2, 0, 0, AV_CHAR_EXCLAMATION, 0, 0x4, 1, 0},
        {2, 0, 0, 0, 0, 0x4, 0, 0},
        {2, 0, 0x10000, 0, 0, 0x2, 0, 0},                       // never selectable
        {6, 0, 0, 0, 0, 0x80 | 0x8000000, 1, 1},
        {6, 0, 0, 0, 0, 0x80 | 0x800000, 0, 0},
        {5, 0, 0, 0, 0, 0x40, 1, 0},
        {4, 0, 0, 0, 0, 0x10 | 0x200000, 0, 0},
        {7, 0, 0, 0, 0, 0xff, 0, 0},
        {2, 0, 0, 0, 0, 0x2 | 0x100, 1, 0},
    };
    uint32_t id = 40;
    for (const Case& k : cases) {
        g_anim.nameFlags = k.nameFlags;
        CCharAvatar* c = LookChar(id++, 1000, 1000, k.category, k.player);
        c->state |= k.state;
        c->copy.status = k.status;
        uint32_t penalty = 7;
        EXPECT_EQ(AvCharFilter(c, k.mask, &penalty), k.match) << "case " << id - 41;
        if (k.match) EXPECT_EQ(penalty, k.penalty) << "case " << id - 41;
        AvManagerRemove(c);
    }
}

// Party tracking: on instance type 1 by the party's lists, elsewhere players
// and party NPCs; the engaged counter follows an engaged character's flag.
TEST_F(CharLookTest, PartyTracking)
{
    struct Case {
        uint32_t instance, player, nameFlags;
        bool listed;
        uint32_t tracked;
    } cases[] = {
        {1, 5, 0, true, 1},  {1, 6, 0, false, 0}, {1, 0, 0x10, true, 1},  {1, 0, 0x10, false, 0},
        {1, 0, 0x20, true, 1}, {1, 0, 0x20, false, 0}, {1, 0, 0, true, 1}, {1, 0, 0, false, 0},
        {2, 6, 0, false, 1}, {2, 0, 0x10, false, 1}, {2, 0, 0, true, 0},   {0, 0, 0x20, true, 0},
    };
    uint32_t id = 60;
    for (const Case& k : cases) {
        Map(k.instance, 5);
        g_anim.nameFlags = k.nameFlags;
        CCharAvatar* c = LookChar(id, 1000, 1000, 1, k.player);
        g_anim.partyPlayers.clear();
        g_anim.partyMembers.clear();
        g_anim.partyHeroes.clear();
        g_anim.listed.clear();
        if (k.listed) {
            g_anim.partyPlayers.insert(k.player);
            g_anim.partyMembers.insert(id);
            g_anim.partyHeroes.insert(id);
            g_anim.listed.insert(id);
        }
        EXPECT_EQ(AvCharUpdateTracked(c), k.tracked) << "case " << id - 60;
        EXPECT_EQ((c->state & AV_CHAR_TRACKED) != 0, k.tracked != 0);
        AvManagerRemove(c);
        ++id;
    }
    // Engaged: the counter follows the flag.
    Map(1, 5);
    g_anim.nameFlags = 0;
    CCharAvatar* c = LookChar(90, 1000, 1000);
    g_anim.listed = {};
    AvCharUpdateTracked(c);
    AvCharEngage(c);
    EXPECT_FALSE(AvManagerAnyEngaged());
    g_anim.listed = {90};
    AvCharUpdateTracked(c);
    EXPECT_TRUE(AvManagerAnyEngaged());
    g_anim.listed = {};
    AvCharUpdateTracked(c);
    EXPECT_FALSE(AvManagerAnyEngaged());
}

// A fade moves the opacity at its rate and stops at the target; the limit
// is the opacity x 255 (truncated), translucent below 255; 0 ms sets it.
TEST_F(CharLookTest, Fade)
{
    CCharAvatar* c = LookChar(1, 1000, 1000);
    EXPECT_EQ(AvCharStartFade(c, 0.0f, 1000), 1u);
    EXPECT_EQ(c->opacityLimit, 255);
    EXPECT_FALSE(c->flags & AV_FLAG_TRANSLUCENT);
    AvCharStepFade(c, 0.25f);
    EXPECT_FLOAT_EQ(c->opacityValue, 0.75f);
    EXPECT_EQ(c->opacityLimit, 191);
    EXPECT_TRUE(c->flags & AV_FLAG_TRANSLUCENT);
    AvCharStepFade(c, 1.0f);
    EXPECT_EQ(c->opacityValue, 0.0f);
    EXPECT_EQ(c->opacityLimit, 0);
    AvCharStepFade(c, 1.0f);
    EXPECT_EQ(c->opacityValue, 0.0f);
    AvCharStartFade(c, 1.0f, 0);
    EXPECT_EQ(c->opacityValue, 1.0f);
    EXPECT_EQ(c->opacityLimit, 255);
    EXPECT_FALSE(c->flags & AV_FLAG_TRANSLUCENT);
    AvCharStartFade(c, 0.5f, 2000);
    AvCharStepFade(c, 0.5f);
    EXPECT_FLOAT_EQ(c->opacityValue, 0.875f);
}

// Surface flags: the model's bits remapped one by one, none -> flesh (0x8);
// a player's from its composite's slot, another's from its model.
TEST_F(CharLookTest, SurfaceFlags)
{
    const uint32_t remap[][2] = {{0x0, 0x8},      {0x1, 0x1},     {0x800, 0x2},   {0x400, 0x4},
                                 {0x2000, 0x10},  {0x10, 0x20},   {0x8, 0x40},    {0x80, 0x80},
                                 {0x100, 0x100},  {0x4000, 0x200}, {0x2, 0x8},    {0x811, 0x23},
                                 {0xffffffff, 0x3f7}};
    for (const auto& r : remap) EXPECT_EQ(AvCharRemapSurface(r[0]), r[1]) << std::hex << r[0];
    CCharAvatar* npc = LookChar(1, 1000, 1000);
    CCharAvatar* player = LookChar(2, 1000, 1000, 1, 5);
    g_look.modelFlags = 0x2000;
    g_look.slotFlags[3] = 0x400;
    EXPECT_EQ(AvCharSurfaceFlags(npc, 3), 0x10u);
    EXPECT_EQ(AvCharSurfaceFlags(player, 3), 0x4u);
    EXPECT_EQ(AvCharSurfaceFlags(player, 2), 0x8u);
}

// The hit flash: material key 8 while it lasts, 0.15 s from its start; a
// second flash while one shows changes nothing; none while the display is
// suspended.
TEST_F(CharLookTest, HitFlash)
{
    CCharAvatar* c = LookChar(1, 1000, 1000);
    ASSERT_TRUE(AvManagerDisplayActive());
    AvCharSetHitFlash(c, 1);
    EXPECT_EQ(AvFakeModelOf(c->model)->keys, (std::vector<uint32_t>{8}));
    EXPECT_TRUE(c->state & 0x2000);
    Frames(2);
    AvCharSetHitFlash(c, 1);
    EXPECT_EQ(AvFakeModelOf(c->model)->keys, (std::vector<uint32_t>{8}));
    const double start = AvTriggerClock();
    Frames(3);   // 0.156 s after the first flash
    EXPECT_TRUE(AvFakeModelOf(c->model)->keys.empty());
    EXPECT_FALSE(c->state & 0x2000);
    EXPECT_GT(AvTriggerClock() - start, 0.0);
    AvManagerSuspend();
    AvCharSetHitFlash(c, 1);
    EXPECT_TRUE(AvFakeModelOf(c->model)->keys.empty());
    AvManagerResume();
}

// A glow tints the model with the glow record's colour (material key 10
// once) and marks the character as glowing; an index past the table shows
// nothing.
TEST_F(CharLookTest, Glow)
{
    CCharAvatar* c = LookChar(1, 1000, 1000);
    const ConstGlowRecord* r = ConstGetGlow(3);
    char want[96];
    std::snprintf(want, sizeof want, "ModelSetVectorSlot 0 %.6g %.6g %.6g 1", static_cast<double>(r->red / 255.0f),
                  static_cast<double>(r->green / 255.0f), static_cast<double>(r->blue / 255.0f));
    EXPECT_EQ(AvCharApplyGlow(c, 3), 1u);
    EXPECT_EQ(AvCharApplyGlow(c, 3), 1u);
    EXPECT_EQ(AvAnimCallsOf("ModelSetVectorSlot"), (std::vector<std::string>{want, want}));
    EXPECT_EQ(AvFakeModelOf(c->model)->keys, (std::vector<uint32_t>{10}));
    EXPECT_EQ(c->state & 0xc00, 0xc00u);
    g_anim.calls.clear();
    EXPECT_EQ(AvCharApplyGlow(c, 11), 0u);
    EXPECT_TRUE(AvAnimCallsOf("ModelSetVectorSlot").empty());
}
