// Three characters over 20 s of frames: the own player, a party hero and a
// hostile NPC on an explorable instance. The own player fights from 1 s
// to 12 s; the hostile's health runs down and it dies at 15 s; the hero is
// hovered from 5 s to 8 s and leaves the party at 10 s (the party client's
// refresh of the character). Each second the tracked flags, name colours,
// health-bar draws and shown fills, and the music's combat flag, ratio,
// calm time and parameter calls equal a Python model of the rules.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Engine/Agent/AvCharHealthBar.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/LookTests/AvLookKit.h"
#include "Products/Kv/Text/ConstMission.h"
#include "TestSupport/KvTest.h"

class CharDisplayTest : public LookTest {};

TEST_F(CharDisplayTest, ThreeCharactersOverTwentySeconds)
{
    uint32_t plainMap = CONST_MISSION_COUNT;
    for (uint32_t m = 0; m < CONST_MISSION_COUNT && plainMap == CONST_MISSION_COUNT; ++m)
        if (!(ConstGetMission(m)->flags & 0x40000)) plainMap = m;
    ASSERT_LT(plainMap, CONST_MISSION_COUNT);
    AvMapShutdown();
    g_av.instanceType = 1;
    g_av.mapId = plainMap;
    AvMapStartup();
    g_anim.nameFlags = 0x20;   // heroes: tracked through the party's hero owners
    g_anim.teams = 1;
    g_anim.partyPlayers = {3};
    g_anim.partyHeroes = {2};
    CCharAvatar* own = LookChar(1, 1000, 1000, 1, 3);
    CCharAvatar* hero = LookChar(2, 1000, 1200, 1);
    CCharAvatar* foe = LookChar(3, 1500, 1000, 3, 0, 9);
    foe->copy.bars[1].rateB = -0.05f;
    AvSetCamera(Vec3{1000, 600, own->position.z - 400}, own->position);
    g_look.calls.clear();

    std::string got;
    CCharAvatar* chars[3] = {own, hero, foe};
    for (uint32_t t = 0;; ++t) {
        if (t == 5) hero->flags |= AV_FLAG_HOVER;
        if (t == 8) hero->flags &= ~AV_FLAG_HOVER;
        if (t == 15) foe->state |= AV_CHAR_DEAD;
        for (CCharAvatar* c : chars) {
            uint32_t colour = 0;
            AvCharNameColor(c, &colour, 0);
            char line[96];
            std::snprintf(line, sizeof line, "%u %u %u %#x %u %.4f\n", t, c->agent, (c->state & AV_CHAR_TRACKED) ? 1 : 0,
                          colour, AvCharBarWanted(c), static_cast<double>(c->barFill));
            got += line;
        }
        AvMusicInfo music{};
        AvMusicGetInfo(&music);
        const size_t params = AvLookCallsOf("SndSetMusicParams").size();
        g_look.calls.clear();
        char line[96];
        std::snprintf(line, sizeof line, "%u music %u %.3f %.3f %zu\n", t, g_look.values[0x8F249BB0],
                      static_cast<double>(music.ratio), static_cast<double>(music.calm), params);
        got += line;
        if (t == 20) break;
        if (t >= 1 && t <= 12) {
            AvCharEngage(own);
            AvMusicCombatEvent();
        }
        if (t == 10) {
            // The party client's refresh: the hero leaves at once.
            g_anim.partyHeroes.clear();
            EXPECT_EQ(AvCharUpdateTracked(hero), 0u);
            EXPECT_EQ(hero->state & AV_CHAR_TRACKED, 0u);
        }
        for (int frame = 0; frame < 32; ++frame) {
            Frames(1);
            AvMusicUpdate(1.0f / 32);
        }
    }
    std::ifstream file(std::string(KV_SOURCE_DIR) + "/Engine/Agent/LookTests/av_char_display_model.py");
    std::stringstream script;
    script << file.rdbuf();
    const std::string expected = KvRunPython(script.str());
    ASSERT_FALSE(expected.empty()) << "python3 display model";
    EXPECT_EQ(got, expected);
}
