// The damage monitor on the manual clock: rows by the font height, repeat
// hits, reuse of expired and oldest entries, ageing and fading, trimming,
// the pop-in tracks, and a panel lower than one row.
#include "Products/Kv/GameView/GmDmgMonitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/GameView/GmEffectFloater.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/Shell/EvtApi.h"

namespace {

std::string DmgDump(HFrame text)
{
    TArray<char16_t> words;
    FrSendMsg(text, CTL_TEXTML_MSG_GET_TEXT, 0, &words);
    std::vector<uint16_t> w;
    for (uint32_t i = 0; i < words.Count() && words[i] != 0; ++i) w.push_back(static_cast<uint16_t>(words[i]));
    w.push_back(0);
    return HudTextDump({w}).at(0);
}

class GmDmgMonitorTest : public HudKitTest {
protected:
    // A panel rows rows and a half high (so it holds rows entries).
    HFrame Panel(float rows)
    {
        panel = FrCreate(parent, 0, 14, GmDmgMonitorProc, 0, nullptr);
        row = GmDmgRowHeight(FrGetFontHeight(panel));
        Resize(rows);
        return panel;
    }
    void Resize(float rows)
    {
        const float pos[2] = {10, 10}, size[2] = {300, row * rows};
        FrSetPos(panel, pos, size);
        Step();
    }
    static void Hit(uint32_t skill, uint32_t amount) { HudBroadcast(GMDMG_MSG_DAMAGE, GmDmgHit{amount, skill}); }
    std::vector<HFrame> Entries() const
    {
        std::vector<HFrame> out;
        const HFrame list = FrGetChildById(panel, 0);
        for (HFrame c = FrGetRelated(list, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(list, FR_REL_NEXT_CREATED, c))
            out.push_back(c);
        return out;
    }
    static GmDmgHit Held(HFrame entry)
    {
        GmDmgHit h{};
        FrSendMsg(entry, GMDMG_ENTRY_MSG_GET, 0, &h);
        return h;
    }
    static float AgeOf(HFrame entry)
    {
        float a = -1;
        FrSendMsg(entry, GMDMG_ENTRY_MSG_AGE, 0, &a);
        return a;
    }
    void Run(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += 50) Step(50);
    }
    HFrame panel = 0;
    float row = 0;
};

TEST_F(GmDmgMonitorTest, RowsHoldByTheFontHeightAndAFullPanelReusesTheOldest)
{
    EXPECT_FLOAT_EQ(GmDmgRowHeight(16), 40.0f);   // 100 units hold 2 rows
    Panel(2.5f);
    Hit(10, 5);
    Run(200);
    Hit(11, 7);
    ASSERT_EQ(Entries().size(), 2u);
    // A third skill replaces the oldest (the first hit's entry).
    const HFrame first = Entries()[0];
    Hit(12, 9);
    ASSERT_EQ(Entries().size(), 2u);
    EXPECT_EQ(Held(first).skill, 12u);
    EXPECT_EQ(Held(first).amount, 9u);
    EXPECT_FLOAT_EQ(AgeOf(first), 0.0f);
    EXPECT_EQ(Held(Entries()[1]).skill, 11u);
    // Skill 0 is no skill.
    Hit(0, 50);
    EXPECT_EQ(Held(Entries()[0]).skill, 12u);
    EXPECT_EQ(Held(Entries()[1]).skill, 11u);
}

TEST_F(GmDmgMonitorTest, ARepeatHitAddsItsDamageCountsAndRestartsTheEntry)
{
    Panel(3.5f);
    Hit(20, 30);
    const HFrame entry = Entries().at(0);
    EXPECT_EQ(FrIsShown(FrGetChildById(entry, 2)), 0u);   // the count hides at 1
    const HFrame firstIcon = FrGetChildById(entry, 0);
    Run(3000);
    EXPECT_GT(AgeOf(entry), 2.5f);
    Hit(20, 12);
    ASSERT_EQ(Entries().size(), 1u);
    EXPECT_EQ(Held(entry).amount, 42u);
    EXPECT_FLOAT_EQ(AgeOf(entry), 0.0f);
    EXPECT_NE(FrIsShown(FrGetChildById(entry, 2)), 0u);
    EXPECT_EQ(DmgDump(FrGetChildById(entry, 2)), "id(55319, num1=2)");
    int32_t count = 0;
    FrSendMsg(entry, GMDMG_ENTRY_MSG_COUNT, 0, &count);
    EXPECT_EQ(count, 2);
    // The pop-in starts again: a new icon floater at its first key.
    const HFrame icon = FrGetChildById(entry, 0);
    ASSERT_NE(icon, 0u);
    EXPECT_NE(icon, firstIcon);
    GmEffectFloaterState s{};
    ASSERT_TRUE(GmEffectFloaterGetState(icon, &s));
    {
        EXPECT_FLOAT_EQ(s.scale, 8.0f);
        EXPECT_FLOAT_EQ(s.end, 2.25f);
        EXPECT_FLOAT_EQ(s.x, 16.0f);
        EXPECT_FLOAT_EQ(s.y, 16.0f);
        const float dt = 0.05f;
        FrBroadcast(FR_MSG_TIME, reinterpret_cast<uintptr_t>(&dt), nullptr);
        ASSERT_TRUE(GmEffectFloaterGetState(icon, &s));
        EXPECT_NEAR(s.scale, 48.0f, 1e-3f);
        // Key times count from the previous key: 32 is reached at 0.15 s,
        // by a cubic ease-in from 48 (half way: 48 - 16 / 8).
        FrBroadcast(FR_MSG_TIME, reinterpret_cast<uintptr_t>(&dt), nullptr);
        ASSERT_TRUE(GmEffectFloaterGetState(icon, &s));
        EXPECT_NEAR(s.scale, 46.0f, 1e-3f);
        FrBroadcast(FR_MSG_TIME, reinterpret_cast<uintptr_t>(&dt), nullptr);
        ASSERT_TRUE(GmEffectFloaterGetState(icon, &s));
        EXPECT_NEAR(s.scale, 32.0f, 1e-3f);
    }
    // The name is the skill's name.
    EXPECT_EQ(DmgDump(FrGetChildById(entry, 1)).rfind("id(", 0), 0u);
}

TEST_F(GmDmgMonitorTest, EntriesFadeAfterTheirHoldAndExpiredOnesAreReusedFirst)
{
    Panel(3.5f);
    Hit(30, 1);
    const HFrame entry = Entries().at(0);
    Run(4700);
    EXPECT_FLOAT_EQ(FrGetAlpha(entry), 1.0f);
    EXPECT_EQ(Held(entry).skill, 30u);
    Run(600);
    EXPECT_LT(FrGetAlpha(entry), 0.05f);
    EXPECT_EQ(Held(entry).skill, 0u);   // expired, kept for reuse
    // The next skill takes the expired entry though the panel has room.
    Hit(31, 4);
    ASSERT_EQ(Entries().size(), 1u);
    EXPECT_EQ(Held(entry).skill, 31u);
    EXPECT_FLOAT_EQ(FrGetAlpha(entry), 1.0f);
    int32_t count = 0;
    FrSendMsg(entry, GMDMG_ENTRY_MSG_COUNT, 0, &count);
    EXPECT_EQ(count, 1);
}

// The own character dead, outside observer mode, holds every entry; an
// observer's view, or a living character, lets them age and expire.
TEST_F(GmDmgMonitorTest, ADeadOwnCharacterWhileNotObservingStopsTheAgeing)
{
    constexpr uint32_t kDmgOwnAgent = 40;
    struct Case {
        uint32_t observing;
        uint32_t healthFlags;
        bool kept;
    };
    const Case cases[] = {{0, 0x10, true}, {1, 0x10, false}, {0, 0, false}, {0, 0x0F, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("observing " + std::to_string(c.observing) + ", health flags " + std::to_string(c.healthFlags));
        HudEnterMap(1, 2, 1, c.observing);
        HudSetOwnCharacter(2, kDmgOwnAgent);
        HudFake().healthFlags[kDmgOwnAgent] = c.healthFlags;
        Panel(2.5f);
        Hit(44, 9);
        const HFrame entry = Entries().at(0);
        Run(6000);
        EXPECT_EQ(Held(entry).skill, c.kept ? 44u : 0u);
        EXPECT_EQ(FrGetAlpha(entry) == 1.0f, c.kept);
        // Back to life, a held entry (long past its hold) fades and expires.
        HudFake().healthFlags[kDmgOwnAgent] = 0;
        Run(600);
        EXPECT_EQ(Held(entry).skill, 0u);
        FrDestroy(panel);
        Step();
    }
}

// Moves the pointer to (x, y) in root units.
void DmgPointer(float x, float y)
{
    float screen[2];
    FrGetScreenSize(screen);
    const float fx = x / screen[0], fy = y / screen[1];
    uint32_t wx = 0, wy = 0;
    std::memcpy(&wx, &fx, 4);
    std::memcpy(&wy, &fy, 4);
    const uint32_t words[6] = {5, 0, wx, wy, 0, 0};
    int32_t consumed = 0;
    const EvtEvent event = {EVT_ORIGIN_LIVE, EVT_MOUSE_MOVE, sizeof words, &consumed, nullptr};
    FrMouseOnEvent(&event, words);
}

TEST_F(GmDmgMonitorTest, ThePointerOnTheIconKeepsItsEntry)
{
    Panel(2.5f);
    Hit(60, 3);
    Step();
    const HFrame entry = Entries().at(0);
    const HFrame icon = FrGetChildById(entry, 0);
    const float* const r = FrResolve(icon)->rect.client;
    DmgPointer((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
    Step();
    ASSERT_EQ(FrGetMouseOver(), icon);
    Run(6000);
    EXPECT_FLOAT_EQ(FrGetAlpha(entry), 1.0f);
    EXPECT_EQ(Held(entry).skill, 60u);
    // Off the icon, the entry (long past its hold) fades and expires.
    DmgPointer(r[2] + 200, r[3] + 200);
    Run(600);
    EXPECT_EQ(Held(entry).skill, 0u);
}

TEST_F(GmDmgMonitorTest, AResizeTrimsAndAPanelBelowOneRowRecordsNothing)
{
    Panel(3.5f);
    Hit(40, 1);
    Hit(41, 1);
    Hit(42, 1);
    ASSERT_EQ(Entries().size(), 3u);
    Resize(1.5f);
    ASSERT_EQ(Entries().size(), 1u);
    EXPECT_EQ(Held(Entries()[0]).skill, 40u);
    FrDestroy(panel);
    Panel(0.5f);
    Hit(43, 1);
    EXPECT_TRUE(Entries().empty());
}

TEST_F(GmDmgMonitorTest, AnEntryInTheRightQuarterMirrorsAndANarrowOneHidesTheName)
{
    float rootPos[2], root[2], rootParent[2];
    uint32_t flags = 0;
    FrGetGeometry(0, rootPos, root, rootParent, &flags);
    struct Case {
        float x, width;
        bool mirrored, name;
    };
    const Case cases[] = {
        {10, 300, false, true},
        {root[0] - 310, 300, true, true},
        {10, 120, false, false},   // 120 - 8 - 32 - 25 - 16 leaves less than 100 for the name
    };
    for (const Case& c : cases) {
        panel = FrCreate(parent, 0, 14, GmDmgMonitorProc, 0, nullptr);
        row = GmDmgRowHeight(FrGetFontHeight(panel));
        const float pos[2] = {c.x, 10}, size[2] = {c.width, row * 1.5f};
        FrSetPos(panel, pos, size);
        Step();
        Hit(50, 1);
        Step();
        const HFrame entry = Entries().at(0);
        const float* const e = FrResolve(entry)->rect.outer;
        const float* const i = FrResolve(FrGetChildById(entry, 0))->rect.outer;
        const float* const n = FrResolve(FrGetChildById(entry, 2))->rect.outer;
        EXPECT_NEAR(i[2] - i[0], 32.0f, 1e-3f);
        if (c.mirrored) {
            EXPECT_NEAR(i[2], e[2], 1e-3f) << c.x;   // the icon at the right, the count left of it
            EXPECT_LT(n[2], i[0]);
        } else {
            EXPECT_NEAR(i[0], e[0], 1e-3f) << c.x;
            EXPECT_GT(n[0], i[2]);
        }
        EXPECT_EQ(FrIsShown(FrGetChildById(entry, 1)) != 0, c.name) << c.x << " " << c.width;
        FrDestroy(panel);
        Step();
    }
}

} // namespace
