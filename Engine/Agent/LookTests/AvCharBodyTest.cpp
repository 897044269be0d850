// Character bodies: the composite a character is built from, its scale,
// dyes and team tints, morphs and portraits, the display name, the
// professions shown and the health bar's vertices and draw conditions.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Agent/AvCharCtl.h"
#include "Engine/Agent/AvCharHealthBar.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/LookTests/AvLookKit.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/TextApi.h"
#include "TestSupport/KvTest.h"

namespace {

uint32_t BodyMapWithFlag(bool with)
{
    for (uint32_t m = 0; m < CONST_MISSION_COUNT; ++m)
        if (((ConstGetMission(m)->flags & 0x40000) != 0) == with) return m;
    return CONST_MISSION_COUNT;
}

std::vector<std::u16string> BodyTexts(EncodedText t)
{
    std::vector<std::u16string> out;
    if (t != nullptr) out.emplace_back(reinterpret_cast<const char16_t*>(t), TextLength(t));
    return out;
}

} // namespace

class CharBodyTest : public LookTest {
protected:
    // A character made after the calls recorded so far were dropped.
    CCharAvatar* Fresh(uint32_t id, uint32_t player = 0)
    {
        g_look.calls.clear();
        g_anim.calls.clear();
        return LookChar(id, 1000, 1000, 2, player);
    }
};

// An NPC is its name's composite; a player without a composite value is the
// name record's appearance word; a player with one wears its item words,
// where slot 2 may be a model file linked to the body. The detail flag is 1
// unless the character is the own one, the instance type is 1 or
// preference 82 is set.
TEST_F(CharBodyTest, TheBodyComposite)
{
    Map(2, 5);
    CCharAvatar* npc = Fresh(1);
    EXPECT_EQ(AvLookCallsOf("Composite"), (std::vector<std::string>{"CompositeCreateNpc 1 536870913 1000 1000"}));
    EXPECT_NE(npc->composite, nullptr);
    EXPECT_NE(npc->model, nullptr);
    EXPECT_NE(npc->bodySet, nullptr);

    g_anim.appearance = 0x1234;
    Fresh(2, 9);
    EXPECT_EQ(AvLookCallsOf("Composite"), (std::vector<std::string>{"CompositePlayerCreate 0 1 4660 1000 1000"}));

    struct Case {
        uint32_t instance, pref, own, detail;
    } details[] = {{2, 0, 0, 1}, {1, 0, 0, 0}, {2, 1, 0, 0}, {2, 0, 1, 0}};
    uint32_t id = 10;
    for (const Case& k : details) {
        Map(k.instance, 5);
        g_look.prefs[82] = k.pref;
        Fresh(id++, k.own ? 3 : 9);   // 3: the own player's number
        const std::vector<std::string> created = AvLookCallsOf("CompositePlayerCreate");
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0], "CompositePlayerCreate 0 " + std::to_string(k.detail) + " 4660 1000 1000");
        EXPECT_EQ(AvLookCallsOf("CompositeSetLocalPlayer").size(), k.own) << k.instance << k.pref << k.own;
    }
    g_look.prefs.clear();
    Map(2, 5);

    // The composite value's item words: dye above the low 16 bits (43
    // when there is none); slot 2 a drawable model file, then one that
    // makes no drawable model.
    g_look.agentValue = 0x777;
    g_look.valueA[0] = 0x00070123;
    g_look.valueB[0] = 5;
    g_look.valueA[1] = 0x456;
    g_look.valueB[1] = 6;
    g_look.valueA[2] = 90001;
    g_look.modelFiles[90001] = true;
    g_look.attachKey = 0xabc;
    Fresh(30, 9);
    EXPECT_EQ(AvLookCallsOf("Composite"),
              (std::vector<std::string>{"CompositePlayerCreate 0 1 1911 1000 1000", "CompositeSetItem 291 5 7",
                                        "CompositeSetItem 1110 6 43"}));
    EXPECT_EQ(AvLookCallsOf("ModelLinkModels"), std::vector<std::string>{"ModelLinkModels 2748 0"});
    g_look.modelFiles[90001] = false;
    Fresh(31, 9);
    EXPECT_EQ(AvLookCallsOf("CompositeSetItem").back(), "CompositeSetItem 24465 0 1");
    EXPECT_TRUE(AvLookCallsOf("ModelLinkModels").empty());
}

// The composite's scale comes from data: one outside (0.05, 20) is brought
// to the nearest bound instead of ending the process. Maps of mission kind
// 3 or 19 give players their attached effect.
TEST_F(CharBodyTest, ScaleClampAndMissionEffect)
{
    struct Case {
        float reported, kept;
    } cases[] = {{1.5f, 1.5f}, {0.05f, 0.05f}, {0.01f, 0.05f}, {-3.0f, 0.05f}, {20.0f, 20.0f}, {300.0f, 20.0f},
                 {std::nanf(""), 0.05f}, {0.06f, 0.06f}, {19.5f, 19.5f}};
    uint32_t id = 1;
    for (const Case& k : cases) {
        g_look.compositeScale = k.reported;
        CCharAvatar* c = Fresh(id++);
        EXPECT_FLOAT_EQ(c->scale, k.kept) << k.reported;
    }
    g_look.compositeScale = 1.0f;
    for (uint32_t kind : {3u, 19u, 4u}) {
        g_anim.mapKind = kind;
        Fresh(id++, 9);
        const size_t effects = AvAnimCallsOf("AvCharStartEffect 2 0 14930").size();
        EXPECT_EQ(effects, kind == 4 ? 0u : 1u) << kind;
        Fresh(id++);
        EXPECT_TRUE(AvAnimCallsOf("AvCharStartEffect 2 0 14930").empty()) << "an NPC on kind " << kind;
    }
}

// Dyes wait for the first draw. A player's composite is rebuilt, then dyed
// with the guild's cape or the team colour; other characters get the team
// colour as a tint (material key 10) only where teams are shown.
TEST_F(CharBodyTest, DyesAndTeamTints)
{
    const uint32_t teamMap = BodyMapWithFlag(true), plainMap = BodyMapWithFlag(false);
    ASSERT_LT(teamMap, CONST_MISSION_COUNT);
    ASSERT_LT(plainMap, CONST_MISSION_COUNT);
    g_anim.guilds[4].cape = {0x55, 1, 2, 3, 4, 5, 6};
    struct Case {
        uint32_t map, team, guild, hidden;
        std::vector<std::string> calls;
    } cases[] = {
        {teamMap, 3, 0, 0, {"CompositeRemoveEmblem 0", "CompositeSetEmblem 0 3"}},
        {teamMap, 3, 4, 0, {"CompositeRemoveEmblem 0", "CompositeSetEmblemRecord 0 85 3"}},
        {plainMap, 3, 4, 0, {"CompositeRemoveEmblem 0", "CompositeSetEmblemRecord 0 85 0"}},   // capes, no team colour
        {plainMap, 3, 0, 0, {"CompositeRemoveEmblem 0"}},
        {plainMap, 3, 4, 1, {"CompositeRemoveEmblem 0"}},                               // colours not shown
        {teamMap, 3, 4, 1, {"CompositeRemoveEmblem 0", "CompositeSetEmblemRecord 0 85 3"}},     // teams show regardless
        {teamMap, 0, 0, 0, {"CompositeRemoveEmblem 0"}},
    };
    uint32_t id = 1;
    for (const Case& k : cases) {
        Map(2, k.map);
        g_look.composites.clear();
        CCharAvatar* c = Fresh(id++, 9);
        c->data->teamColour = static_cast<uint8_t>(k.team);
        c->data->guild = static_cast<uint16_t>(k.guild);
        if (k.hidden) c->state |= 0x1000;
        AvCharApplyDyes(c);
        EXPECT_TRUE(AvLookCallsOf("CompositeRemoveEmblem").empty()) << "before the first draw";
        c->flags |= AV_FLAG_DRAWN;
        AvCharApplyDyes(c);
        std::vector<std::string> got = AvLookCallsOf("CompositeRemoveEmblem");
        for (const std::string& s : AvLookCallsOf("CompositeSetEmblem")) got.push_back(s);
        EXPECT_EQ(got, k.calls) << "case " << id - 1;
    }

    // An NPC's tint: key 10 once, the team colour's channels in slot 0;
    // removed on a map without teams unless a glow holds it.
    Map(1, teamMap);
    CCharAvatar* npc = Fresh(20);
    npc->flags |= AV_FLAG_DRAWN;
    npc->data->teamColour = 2;
    AvCharApplyDyes(npc);
    AvCharApplyDyes(npc);
    uint32_t colour = 0;
    ConstGetColorA(2, &colour);
    char tint[96];
    std::snprintf(tint, sizeof tint, "ModelSetVectorSlot 0 %g %g %g %g", ((colour >> 16) & 0xff) / 255.0,
                  ((colour >> 8) & 0xff) / 255.0, (colour & 0xff) / 255.0, (colour >> 24) / 255.0);
    const std::vector<std::string> slots = AvAnimCallsOf("ModelSetVectorSlot");
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0], tint);
    EXPECT_EQ(AvFakeModelOf(npc->model)->keys, std::vector<uint32_t>{10});
    Map(1, plainMap);
    AvCharApplyDyes(npc);
    EXPECT_TRUE(AvFakeModelOf(npc->model)->keys.empty());
    EXPECT_EQ(npc->state & 0x400, 0u);
    Map(1, teamMap);
    AvCharApplyDyes(npc);
    AvCharApplyGlow(npc, 1);
    Map(1, plainMap);
    AvCharApplyDyes(npc);
    EXPECT_EQ(AvFakeModelOf(npc->model)->keys, std::vector<uint32_t>{10}) << "the glow keeps its tint";

    // Showing colours again re-applies the dyes; the same choice does
    // nothing.
    Map(2, plainMap);
    CCharAvatar* p = Fresh(21, 9);
    p->flags |= AV_FLAG_DRAWN;
    g_look.calls.clear();
    AvCharSetColorsShown(p, 1);
    EXPECT_TRUE(AvLookCallsOf("CompositeRemoveEmblem").empty());
    AvCharSetColorsShown(p, 0);
    AvCharSetColorsShown(p, 0);
    AvCharSetColorsShown(p, 1);
    EXPECT_EQ(AvLookCallsOf("CompositeRemoveEmblem").size(), 2u);
    EXPECT_EQ(p->state & 0x1000, 0u);
}

// A morph takes the shape's composite, model and set with the held items
// on its hands; unmorphing brings the body's model and scale back; a
// character whose body could not be made is logged, not asserted.
TEST_F(CharBodyTest, MorphUnmorphAndPortraits)
{
    Map(2, 5);
    g_look.compositeScale = 2.0f;
    CCharAvatar* c = Fresh(3);
    HModel shape = MakeModel(u"shape", {});
    g_anim.nextModel = shape;
    g_look.compositeScale = 3.0f;
    g_look.calls.clear();
    c->itemId[0] = 41;
    c->itemId[1] = 42;
    AvCharMorph(c, 777);
    // The shape's composite, its hands, then the weapon set's refresh on
    // both composites.
    const std::vector<std::string> morphCalls = AvLookCallsOf("Composite");
    ASSERT_GE(morphCalls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(morphCalls.begin(), morphCalls.begin() + 3),
              (std::vector<std::string>{"CompositeCreateNpc 3 777 1000 1000", "CompositeSetPart 0 41 0",
                                        "CompositeSetPart 1 42 0"}));
    EXPECT_EQ(c->morphNameId, 777u);
    EXPECT_NE(c->morphSet, nullptr);
    EXPECT_EQ(AvFakeModelOf(c->model), AvFakeModelOf(shape));
    EXPECT_FLOAT_EQ(c->scale, 3.0f);
    EXPECT_EQ(g_look.openComposites, 2u);

    // Equipping while morphed reaches both composites' hands.
    g_look.calls.clear();
    AvCharSetPart(c, 0, 43);
    EXPECT_EQ(AvLookCallsOf("CompositeSetPart").size(), 2u);

    // The portrait of a morphed character is its shape's.
    HHandle model = nullptr, composite = nullptr;
    g_look.calls.clear();
    AvCharMakePortrait(c, &model, &composite);
    EXPECT_EQ(AvLookCallsOf("Composite"), std::vector<std::string>{"CompositeCreateNpc 3 777 0 0"});
    EXPECT_EQ(AvLookCallsOf("ModelSetSequenceById"), std::vector<std::string>{"ModelSetSequenceById 0x8985fc38 0"});
    HandleClose(model);
    HandleClose(composite);

    g_look.calls.clear();
    AvCharUnmorph(c);
    EXPECT_EQ(AvLookCallsOf("CompositeGetModel"), std::vector<std::string>{"CompositeGetModel 0"});
    EXPECT_EQ(c->morphNameId, 0u);
    EXPECT_EQ(c->morphSet, nullptr);
    EXPECT_EQ(c->morphComposite, nullptr);
    EXPECT_FLOAT_EQ(c->scale, 2.0f);
    EXPECT_EQ(g_look.openComposites, 1u);

    // A body that was never made: unmorphing logs and leaves no model.
    HandleClose(c->composite);
    c->composite = nullptr;
    AvCharMorph(c, 778);
    AvCharUnmorph(c);
    EXPECT_EQ(c->model, nullptr);
    EXPECT_EQ(c->morphNameId, 0u);

    // A player's portrait copies the nine parts of its body; an NPC's is
    // its name's composite at the origin.
    g_anim.appearance = 0x99;
    CCharAvatar* p = Fresh(4, 9);
    g_look.calls.clear();
    AvCharMakePortrait(p, &model, &composite);
    EXPECT_EQ(AvLookCallsOf("CompositePlayerCreate"), std::vector<std::string>{"CompositePlayerCreate 0 0 153 0 0"});
    EXPECT_EQ(AvLookCallsOf("CompositeSetPart").size(), 9u);
    HandleClose(model);
    HandleClose(composite);
    CCharAvatar* n = Fresh(5);
    g_look.calls.clear();
    AvCharMakePortrait(n, &model, &composite);
    EXPECT_EQ(AvLookCallsOf("Composite"), std::vector<std::string>{"CompositeCreateNpc 5 536870917 0 0"});
    HandleClose(model);
    HandleClose(composite);
}

// The display name: a dead NPC's form (2027), a player's guild tag in the
// explorable form (2067), the own guild's (2068) and an allied leading or
// member guild's (32577) in towns and outposts; no tag, no form.
TEST_F(CharBodyTest, DisplayNames)
{
    const EncodedText name = TextEncodeId(4000);
    g_anim.guilds[7].tag = u"ABC";
    g_anim.guilds[8].tag = u"ALY";
    g_anim.guilds[8].inAlliance = true;
    g_anim.guilds[8].allianceKind = 2;
    g_anim.guilds[9].tag = u"INV";
    g_anim.guilds[9].inAlliance = true;
    g_anim.guilds[9].allianceKind = 1;
    g_anim.ownGuild = 7;
    struct Case {
        uint32_t player, own, dead, instance, guild, text;   // text 0: the plain name
    } cases[] = {
        {0, 0, 0, 0, 0, 0},      {0, 0, 1, 0, 0, 2027},  {9, 0, 0, 0, 0, 0},      {9, 0, 0, 1, 7, 2067},
        {9, 0, 0, 0, 7, 2068},   {9, 0, 0, 0, 8, 32577}, {9, 0, 0, 0, 9, 2067},   {9, 0, 0, 2, 8, 2067},
        {9, 0, 1, 0, 0, 0},      {9, 1, 0, 0, 7, 0},     {9, 0, 0, 0, 6, 0},      // guild 6 has no tag
    };
    uint32_t id = 1;
    for (const Case& k : cases) {
        Map(k.instance, 5);
        CCharAvatar* c = Fresh(id, k.player);
        g_anim.agentNames[id] = name;
        if (k.own) c->state |= AV_CHAR_OWN;
        if (k.dead) c->state |= AV_CHAR_DEAD;
        c->data->guild = static_cast<uint16_t>(k.guild);
        const EncodedText expected = k.text == 0      ? name
                                     : k.text == 2027 ? TextEncodeIdArgs(2027, 10, name, 0)
                                                      : TextEncodeIdArgs(k.text, 10, name, 8, g_anim.guilds[k.guild].tag.c_str(), 0);
        EXPECT_EQ(BodyTexts(AvCharDisplayName(c)), BodyTexts(expected)) << "case " << id;
        ++id;
    }
    // A character the character module has no name for shows none.
    CCharAvatar* unnamed = Fresh(50, 9);
    EXPECT_EQ(AvCharDisplayName(unnamed), nullptr);
}

// The primary profession shown: the reported one, else the name record's
// for characters whose record flags have any of 0x2030.
TEST_F(CharBodyTest, Professions)
{
    CCharAvatar* c = Fresh(1);
    g_anim.profession = 6;
    struct Case {
        uint8_t primary, secondary;
        uint32_t flags, first, second;
    } cases[] = {{0, 0, 0x10, 6, 0}, {0, 3, 0x20, 6, 3}, {0, 0, 0x2000, 6, 0}, {0, 2, 0x8, 0, 2}, {4, 0, 0x10, 4, 0}};
    for (const Case& k : cases) {
        g_anim.nameFlags = k.flags;
        c->copy.primary = k.primary;
        c->copy.secondary = k.secondary;
        EXPECT_EQ(AvCharGetProfession(c, 0), k.first) << k.flags;
        EXPECT_EQ(AvCharGetProfession(c, 1), k.second) << k.flags;
    }
}

// The bar's vertices against a numpy model of the bar for full, half and
// nearly empty fills (the caps share a fill below 2/63), enlarged or not.
TEST_F(CharBodyTest, HealthBarVertices)
{
    std::ifstream file(std::string(KV_SOURCE_DIR) + "/Engine/Agent/LookTests/av_health_bar_model.py");
    std::stringstream script;
    script << file.rdbuf();
    const float fills[] = {0.5f, 0.02f, 1.0f, 0.0f, 0.031746034f, 0.75f};
    std::string input;
    for (float f : fills)
        for (int e = 0; e < 2; ++e) {
            char line[48];
            std::snprintf(line, sizeof line, "%.9g %d\n", static_cast<double>(f), e);
            input += line;
        }
    std::istringstream expected(KvRunPython(script.str(), input));
    for (float f : fills)
        for (uint32_t e = 0; e < 2; ++e) {
            AvCharBarVertex v[AV_CHAR_BAR_VERTICES];
            AvCharBarBuildVertices(f, e, v);
            for (uint32_t i = 0; i < AV_CHAR_BAR_VERTICES; ++i) {
                const float got[7] = {v[i].x, v[i].y, v[i].z, v[i].u1, v[i].v1, v[i].u2, v[i].v2};
                for (float g : got) {
                    double want = 0;
                    ASSERT_TRUE(expected >> want) << "python3 bar model";
                    EXPECT_NEAR(g, want, 2e-6) << "fill " << f << " enlarged " << e << " vertex " << i;
                }
            }
        }
    const uint16_t* idx = AvCharBarIndices();
    for (uint32_t q = 0; q < 4; ++q) {
        const uint16_t want[6] = {0, 2, 1, 1, 2, 3};
        for (uint32_t j = 0; j < 6; ++j) EXPECT_EQ(idx[q * 6 + j], 4 * q + want[j]);
    }
}

// The display keeps its vertices for a fill change below 0.005 (measured
// from the fill they show), rebuilds for a larger one or an empty bar, and
// rebuilds for the enlarged flag.
TEST_F(CharBodyTest, HealthBarFillSteps)
{
    CCharAvatar* c = Fresh(1);
    EXPECT_FLOAT_EQ(c->barFill, 1.0f);
    AvCharBarSetFill(c, 0.5f);
    EXPECT_FLOAT_EQ(c->barFill, 0.5f);
    const float y = c->barVertices[4].y;
    AvCharBarSetFill(c, 0.503f);
    EXPECT_FLOAT_EQ(c->barFill, 0.5f);
    EXPECT_FLOAT_EQ(c->barVertices[4].y, y);
    AvCharBarSetFill(c, 0.506f);   // a drift that adds up to the step
    EXPECT_FLOAT_EQ(c->barFill, 0.506f);
    AvCharBarSetFill(c, 0.003f);
    AvCharBarSetFill(c, 0.0f);
    EXPECT_EQ(c->barFill, 0.0f);
    AvCharBarSetFill(c, -2.0f);
    EXPECT_EQ(c->barFill, 0.0f);
    AvCharBarSetFill(c, 7.0f);
    EXPECT_EQ(c->barFill, 1.0f);
    AvCharBarSetEnlarged(c, 1);
    EXPECT_FLOAT_EQ(c->barVertices[0].v2, (32.0f + 2.0f) / 128.0f);
    // Frames below full health move the display; a hovered, selected or
    // targeted one follows too.
    c->copy.bars[1].valueB = 0.25f;
    Frames(1);
    EXPECT_FLOAT_EQ(c->barFill, 0.25f);
}

// The bar is drawn for a character that is neither the own one nor dead,
// off instance type 0, between 100 and 3000 units from the camera, with the
// display active, when hovered, selected or targeted or below full health.
TEST_F(CharBodyTest, HealthBarDrawConditions)
{
    CCharAvatar* c = Fresh(1);
    const Vec3 at = c->position;
    struct Case {
        float distance;
        uint32_t instance, flags, state;
        float health;
        bool suspended;
        uint32_t wanted;
    } cases[] = {
        {500, 1, AV_FLAG_HOVER, 0, 1, false, 1},    {500, 1, AV_FLAG_SELECTED, 0, 1, false, 1},
        {500, 1, AV_FLAG_TARGETED, 0, 1, false, 1}, {500, 1, 0, 0, 1, false, 0},
        {500, 1, 0, 0, 0.99f, false, 1},            {500, 0, AV_FLAG_HOVER, 0, 0.5f, false, 0},
        {500, 2, AV_FLAG_HOVER, 0, 1, false, 1},    {95, 1, AV_FLAG_HOVER, 0, 1, false, 0},
        {105, 1, AV_FLAG_HOVER, 0, 1, false, 1},    {2990, 1, AV_FLAG_HOVER, 0, 1, false, 1},
        {3010, 1, AV_FLAG_HOVER, 0, 1, false, 0},   {500, 1, AV_FLAG_HOVER, AV_CHAR_OWN, 1, false, 0},
        {500, 1, AV_FLAG_HOVER, AV_CHAR_DEAD, 1, false, 0}, {500, 1, AV_FLAG_HOVER, 0, 1, true, 0},
    };
    for (const Case& k : cases) {
        Map(k.instance, 5);
        AvSetCamera(Vec3{at.x + k.distance, at.y, at.z}, at);
        c->flags = (c->flags & ~(AV_FLAG_HOVER | AV_FLAG_SELECTED | AV_FLAG_TARGETED)) | k.flags;
        c->state = (c->state & ~(AV_CHAR_OWN | AV_CHAR_DEAD)) | k.state;
        c->copy.bars[1].valueA = k.health;
        if (k.suspended) AvManagerSuspend();
        EXPECT_EQ(AvCharBarWanted(c), k.wanted) << k.distance << " " << k.instance << " " << k.flags << " " << k.state
                                                << " " << k.health << " " << k.suspended;
        if (k.suspended) AvManagerResume();
    }
    // The placement: the view's ground direction turns the bar, 16 units
    // above the point over the character's head.
    Vec4 rows[3];
    AvCharBarRows(Vec3{10, 20, -70}, 0.6f, 0.8f, rows);
    EXPECT_FLOAT_EQ(rows[0].x, -0.6f);
    EXPECT_FLOAT_EQ(rows[0].y, 0.8f);
    EXPECT_FLOAT_EQ(rows[0].w, 10);
    EXPECT_FLOAT_EQ(rows[1].x, -0.8f);
    EXPECT_FLOAT_EQ(rows[1].y, -0.6f);
    EXPECT_FLOAT_EQ(rows[1].w, 20);
    EXPECT_FLOAT_EQ(rows[2].z, -1);
    EXPECT_FLOAT_EQ(rows[2].w, -86);
}
