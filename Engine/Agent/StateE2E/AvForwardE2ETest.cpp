// The game state's avatar calls end to end: the server's character
// messages and agent values go through the real game library and character
// client into the avatar calls, whose forwarders reach the avatar
// interface's entries; the program records each entry call on its way (the
// wraps of AvForwardE2EWraps.cpp) and passes it on to the real entry.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AgAvatarValue.h"
#include "Engine/Agent/AvCharQueue.h"
#include "Engine/Agent/AvComposite.h"
#include "Engine/Agent/AvHud.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/AvWalk.h"
#include "Engine/Agent/StateE2E/AvE2EFixture.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CharCliApi.h"

namespace avforward {

using avE2E::Bits;
using avE2E::kNpc;
using avE2E::kOwnAgent;

using Strings = std::vector<std::string>;

struct Msg {
    uint32_t code;
    std::string values;
};

// One row: the messages the server sends and the entry calls they make.
struct Row {
    const char* name;
    std::vector<Msg> messages;
    Strings entries;
};

using avE2E::U;

// An agent value: 148 {kind, agent, extra, value} or 151 {kind, agent,
// target, value}.
Msg Value148(uint32_t kind, uint32_t extra, uint32_t value, uint32_t agent = kNpc)
{
    return {148, U(kind) + ", " + U(agent) + ", " + U(extra) + ", " + U(value)};
}

Msg Value151(uint32_t kind, uint32_t target, uint32_t value, uint32_t agent = kNpc)
{
    return {151, U(kind) + ", " + U(agent) + ", " + U(target) + ", " + U(value)};
}

std::string Npc(const std::string& entry, const std::string& args = "")
{
    return entry + " " + U(kNpc) + (args.empty() ? "" : " " + args);
}

class AvForwardE2E : public avE2E::Fixture {
protected:
    // Sends the row's messages, waits for the client, and answers the entry
    // calls they made.
    Strings Run(const std::vector<Msg>& messages)
    {
        servers_->Inside([] {
            g_avE2EEntries.clear();
            g_avE2ERecording = true;
        });
        for (const Msg& m : messages) servers_->Send(m.code, m.values);
        EXPECT_TRUE(servers_->Barrier());
        Strings got;
        servers_->Inside([&] {
            g_avE2ERecording = false;
            got = g_avE2EEntries;
        });
        return got;
    }
};

// The table: every forwarder, driven by its character message or agent
// value, reaches the entry it is mapped onto with the arguments the message
// carries.
std::vector<Row> Table()
{
    return {
        // The agent alone.
        {"kind 1", {Value148(1, 0, 0)}, {Npc("AvQueueCharAction0")}},
        {"kind 2", {Value148(2, 0, 0)}, {Npc("AvQueueCharAction1")}},
        {"kind 3", {Value148(3, 0, 0)}, {Npc("AvQueueCharAction2")}},
        {"kind 9", {Value148(9, 0, 0)}, {Npc("AvSetCharDelayedHit")}},
        {"kind 12", {Value148(12, 0, 0)}, {Npc("AvQueueCharAction17")}},
        {"kind 13", {Value148(13, 0, 0)}, {Npc("AvQueueCharAction18")}},
        {"kind 19", {Value148(19, 0, 0)}, {Npc("AvQueueCharAction19")}},
        {"kinds 45 and 57", {Value148(45, 0, 0), Value148(57, 0, 0)},
         {Npc("AvQueueCharAction22"), Npc("AvQueueCharAction22")}},
        {"kind 46", {Value148(46, 0, 0)}, {Npc("AvQueueCharAction23")}},
        {"kind 47", {Value148(47, 0, 0)}, {Npc("AvQueueCharAction13")}},
        {"kind 49", {Value148(49, 0, 0)}, {Npc("AvQueueCharEffect1")}},
        {"kind 58", {Value148(58, 0, 0)}, {Npc("AvClearCharExclamations")}},
        {"kind 59", {Value148(59, 0, 0)}, {Npc("AvEndCharCineAnim")}},
        // One value.
        {"kind 11", {Value148(11, 0, 3)}, {Npc("AvSetCharMarker", "3")}},
        {"kind 29", {Value148(29, 0, 2)}, {Npc("AvSetCharGlow", "2")}},
        {"kind 30", {Value148(30, 0, 7)}, {Npc("AvSetCharGuildNow", "7")}},
        {"kind 31", {Value148(31, 0, 8)}, {Npc("AvSetCharGuild", "8")}},
        {"kind 36", {Value148(36, 0, 12)}, {Npc("AvSetCharLevel", "12")}},
        {"kind 37", {Value148(37, 0, 13)}, {Npc("AvSetCharLevelLater", "13")}},
        {"kind 39", {Value148(39, 0, 4)}, {Npc("AvQueueCharAction15", "4")}},
        {"kind 65", {Value148(65, 0, 2)}, {Npc("AvSetCharTeamColor", "2")}},
        {"kind 66", {Value148(66, 0, 1)}, {Npc("AvSetCharPose", "1")}},
        {"kind 61", {Value151(61, 0, Bits(1.5f))}, {Npc("AvQueueCharAction24", "1.5")}},
        {"kind 63", {Value151(63, 0, Bits(2.0f))}, {Npc("AvQueueCharEffect19", U(Bits(2.0f)))}},
        {"kind 35", {Value148(35, 0, 0)}, {Npc("AvQueueCharEffect19", U(Bits(0.4f)))}},
        // A target or a second word.
        {"kind 4", {Value148(4, kOwnAgent, 0)}, {Npc("AvQueueCharAction3", "10 0")}},
        {"kind 50", {Value148(50, kOwnAgent, 301)}, {Npc("AvQueueCharAction21", "10 301")}},
        {"kind 60", {Value148(60, kOwnAgent, 302)}, {Npc("AvQueueCharAction25", "10 302")}},
        {"kind 38", {Value148(38, kOwnAgent, 44)}, {Npc("AvQueueCharEffect13", "10 44")}},
        {"kind 20", {Value148(20, kOwnAgent, 9)}, {Npc("AvQueueCharEffect9", "10 9")}},
        {"kind 21", {Value148(21, 0, 9)}, {Npc("AvQueueCharEffect9", "20 9")}},
        {"kinds 6 and 7", {Value148(6, 0, 3), Value148(7, 0, 3)},
         {Npc("AvQueueCharEffect0", "3 1"), Npc("AvQueueCharEffect0", "3 0")}},
        {"kind 54", {Value148(54, 0, 2)}, {Npc("AvQueueCharAction6", "0 2")}},
        // Kind 22 and the pending words 23-27; kind 28.
        {"kind 22 with words 1 and 2", {Value148(23, 0, 3), Value148(24, 0, 7), Value148(22, 0, 99)},
         {Npc("AvQueueCharAction5", "99 3 7")}},
        {"kind 22 with word 4", {Value148(26, 0, 6), Value148(23, 0, 3), Value148(22, 0, 98)},
         {Npc("AvQueueCharAction7", "98 6")}},
        {"kind 22 with word 5", {Value148(27, 0, 4), Value148(22, 0, 97)}, {Npc("AvQueueCharAction8", "97 4")}},
        {"kind 22 with word 3", {Value148(25, 0, 1), Value148(22, 0, 96)}, {Npc("AvPlayCharLayer", "96 1")}},
        {"kind 28", {Value148(23, 0, 3), Value148(28, 0, 95)}, {Npc("AvQueueCharAction5", "95 19 0")}},
        // Bars: pool 0 (the first pool) is bar 1, the health bar; pool 1 (the
        // third pool) bar 0.
        {"kinds 41 and 42", {Value148(41, 0, 480), Value148(42, 0, 640)},
         {Npc("AvSetCharBarMax", "1 480"), Npc("AvSetCharBarMax", "0 640")}},
        {"kind 32", {Value148(32, 0, 640)}, {Npc("AvSetCharBarRate", "0 0"), Npc("AvSetCharBarValue", "0 1")}},
        {"kinds 33 and 34", {Value151(33, 0, Bits(0.5f)), Value151(34, 0, Bits(0.75f))},
         {Npc("AvSetCharBarValue", "1 0.5"), Npc("AvSetCharBarValue", "0 0.75")}},
        {"kinds 43 and 44 (150)",
         {{150, "43, 20, " + U(Bits(-0.0625f))}, {150, "44, 20, " + U(Bits(0.125f))}},
         {Npc("AvSetCharBarRate", "1 -0.0625"), Npc("AvSetCharBarRate", "0 0.125")}},
        {"message 145", {{145, "20, " + U(Bits(0.5f)) + ", " + U(Bits(0.125f))}},
         {Npc("AvSetCharBarTarget", "1 0.5 0.125")}},
        {"kind 16", {Value151(16, kOwnAgent, Bits(-0.125f))}, {Npc("AvDamageChar", "10 -0.125 0 0")}},
        {"kinds 10 then 17 and 18", {Value148(10, 0, 321), Value151(17, kOwnAgent, Bits(-0.125f)),
                                     Value151(18, kOwnAgent, Bits(-0.125f))},
         {Npc("AvDamageChar", "10 -0.125 321 1"), Npc("AvDamageChar", "10 -0.125 0 2")}},
        {"kinds 52 and 53", {Value151(52, kOwnAgent, Bits(-0.25f)), Value151(53, kOwnAgent, Bits(-0.25f))},
         {Npc("AvChangeCharBar", "10 1 -0.25 0 0"), Npc("AvChangeCharBar", "10 1 -0.25 0 1")}},
        {"kinds 10 then 55 and 56", {Value148(10, 0, 55), Value151(55, kOwnAgent, Bits(-0.25f)),
                                     Value151(56, kOwnAgent, Bits(-0.25f))},
         {Npc("AvChangeCharBar", "10 0 -0.25 55 0"), Npc("AvChangeCharBar", "10 0 -0.25 0 1")}},
        {"kind 62", {Value151(62, 0, Bits(-0.25f))}, {Npc("AvChangeCharBar", "0 1 -0.25 0 0")}},
        // The character messages.
        {"message 154", {{154, "20, 3, 5"}}, {Npc("AvSetCharProfessions", "3 5")}},
        {"message 42", {{42, "20, " + U(Bits(1.5f)) + ", " + U(Bits(0.75f))}}, {Npc("AvSetCharAttackTiming", "1.5 0.75")}},
        {"message 60", {{60, "20, 1"}}, {Npc("AvShowCharColors", "1")}},
        {"message 80", {{80, "10, 20, 2"}}, {Npc("AvShowCharExclamation", "2")}},
        {"message 178", {{178, "20"}}, {Npc("AvRebuildCharModel")}},
        {"message 162", {{162, "20, 2"}, {162, "20, 0"}},
         {Npc("AvMorphChar", U(0x20000002)), Npc("AvUnmorphChar")}},
        {"messages 228 and 229", {{228, "20, 2050"}, {229, "20, 32770"}},
         {Npc("AvSetCharStatus", "2050"), Npc("AvChangeCharStatus", "32770")}},
        {"message 152", {{152, "20, [300.0, 400.0], 2, 7, " + U(Bits(0.5f)) + ", 11, 0"}},
         {Npc("AvQueueCharAction11", "300 400 2 7 0.5 11")}},
        {"message 155", {{155, "20, 7, 1"}}, {Npc("AvQueueCharAction12", "7 1")}},
        {"message 149", {{149, "[50.0, 60.0], 1, 20, 5, 3, 4"}}, {"AvQueueCharEffect10 50 60 1 20 5 3 4"}},
        {"messages 123-125",
         {{123, "3, 4660, 2, 11, 12, 0, 0, 0, 21, 22, 0, 0, 0, 31, 32, 0, 0, 0"},
          {125, "3, [1.0, 2.0, 3.0], [0.0, 1.0]"},
          {124, "3"}},
         {"AvDressMannequin 3 4660 2 [11,12] [21,22] [31,32]", "AvPlaceMannequin 3 1 2 3 0 1",
          "AvUndressMannequin 3"}},
        // The totals' gains show over the own character.
        {"message 226", {{226, "0, 5"}, {226, "1, 6"}, {226, "3, 7"}, {226, "11, 8"}},
         {"AvQueueCharEffect4 10 5", "AvQueueCharEffect5 10 0 6", "AvQueueCharEffect5 10 1 7",
          "AvQueueCharEffect5 10 2 8"}},
    };
}

// The whole table on one session: each row names itself when it fails.
TEST_F(AvForwardE2E, EachMessageOfTheTableReachesItsAvatarEntry)
{
    ASSERT_TRUE(EnterWithCharacters());
    // NPC 2, the look the NPC takes by name.
    ASSERT_TRUE(SendAndWait(74, R"(2, 0, 0, 0, 0, 0, 0, 0, "Grub")"));
    for (const Row& row : Table())
        EXPECT_EQ(Run(row.messages), row.entries) << row.name;
    ExpectCleanFinish();
}

// The allegiance change (agent message 36) shows the game state's relation
// of the agent (effect 8).
TEST_F(AvForwardE2E, AllegianceChangeShowsTheRelation)
{
    ASSERT_TRUE(EnterWithCharacters());
    const Strings relation = Run({{36, "20, 2"}});
    uint32_t category = 0;
    servers_->Inside([&] { category = CharCliGetAgentRelation(kNpc); });
    EXPECT_NE(category, 0u);
    EXPECT_EQ(relation, Strings{Npc("AvQueueCharEffect8", U(category))});
    ExpectCleanFinish();
}

// With bit 1 of the effect flags set (message 79 with 2), agent values
// change the game state but reach no avatar entry; cleared, they do again.
TEST_F(AvForwardE2E, EffectFlagsBit1KeepsAgentValuesFromTheAvatars)
{
    ASSERT_TRUE(EnterWithCharacters());
    ASSERT_TRUE(SendAndWait(79, "2"));
    const std::vector<Msg> values = {Value148(1, 0, 0), Value148(6, 0, 3), Value148(41, 0, 480),
                                     Value151(33, 0, Bits(0.5f)), Value151(16, kOwnAgent, Bits(-0.125f)),
                                     Value151(62, 0, Bits(-0.25f))};
    EXPECT_EQ(Run(values), Strings{});
    // The first pool: maximum 480 (value 480), half of it (240), then kind
    // 62 adds -0.25 x 480 to the smaller of the first and second (480).
    float first = 0;
    servers_->Inside([&] { first = ChCliGetContext()->pools[kNpc].pools[0].value; });
    EXPECT_EQ(first, 120.0f) << "the pools still take the values";
    ASSERT_TRUE(SendAndWait(79, "0"));
    EXPECT_EQ(Run({Value148(1, 0, 0)}), Strings{Npc("AvQueueCharAction0")});
    ExpectCleanFinish();
}

// The log lines of the forwarders' refusals.
std::vector<std::string> g_refusals;

void CollectRefusal(int32_t, const char16_t* text)
{
    std::string line;
    for (; *text != 0; ++text) line += *text < 0x80 ? static_cast<char>(*text) : '?';
    g_refusals.push_back(line);
}

// Agent 0, an agent without an avatar, an id beyond the agent ids and words
// that are no numbers are logged by the forwarder and reach no entry;
// the entries that keep values for an agent without an avatar take a known
// id without one.
TEST_F(AvForwardE2E, AgentZeroUnknownAgentsAndBadWordsReachNoEntry)
{
    ASSERT_TRUE(EnterWithCharacters());
    constexpr uint32_t kNoAvatar = 30;   // a valid agent id the server never made
    constexpr uint32_t kBeyond = 70000;  // beyond the agent ids
    const uint32_t nan = 0x7fc00000;
    // Through the character client: an agent without an avatar.
    EXPECT_EQ(Run({Value148(1, 0, 0, kNoAvatar), Value148(6, 0, 3, kNoAvatar), {154, "30, 3, 5"},
                   {60, "30, 1"}, {178, "30"}, {155, "30, 7, 1"}, Value151(61, 0, Bits(1.5f), kNoAvatar)}),
              (Strings{"AvSetCharProfessions 30 3 5"}))
        << "only the professions are kept for the agent without an avatar";
    // Words that are no numbers, a mannequin index and count beyond the
    // preview's, and a mannequin item 0 (no item) within the count.
    EXPECT_EQ(Run({Value151(16, kOwnAgent, nan), Value151(62, 0, nan), {42, "20, 0, " + U(Bits(1.0f))},
                   {145, "20, " + U(nan) + ", 0"}, {123, "64, 1, 1, 11, 0, 0, 0, 0, 21, 0, 0, 0, 0, 31, 0, 0, 0, 0"},
                   {123, "3, 1, 6, 11, 0, 0, 0, 0, 21, 0, 0, 0, 0, 31, 0, 0, 0, 0"}, {124, "200"},
                   {123, "3, 1, 2, 11, 0, 0, 0, 0, 21, 22, 0, 0, 0, 31, 32, 0, 0, 0"},
                   {123, "3, 1, 1, 0, 0, 0, 0, 0, 21, 0, 0, 0, 0, 31, 0, 0, 0, 0"}}),
              Strings{});

    // Called as the game state calls them: agent 0 and an id beyond the agent
    // ids reach nothing and are logged by name.
    g_refusals.clear();
    LogAddSink(CollectRefusal);
    Strings entries;
    servers_->Inside([&] {
        g_avE2EEntries.clear();
        g_avE2ERecording = true;
        for (uint32_t agent : {0u, kBeyond}) {
            AvCharValue1(agent);
            AvCharValue36(agent, 5);
            AvCharValue16(agent, kOwnAgent, Bits(-0.125f), 0, 0);
            AvCharValue52(agent, kOwnAgent, 0, Bits(-0.25f), 0, 0);
            AvCharCommand77(agent, 1, 2);
            AvCharCommand228(agent, 16);
            AvCharCommand229(agent, 16);
            AvSetPoolBar(agent, 0, 0.5f, 0);
            AvSetCharAura(agent, 3, 1);
            AvSetRelation(agent, 2);
            AvSetCharNpcName(agent, 0x20000002);
            AvClearCharNpcName(agent);
            AvCharCommand42(agent, Bits(1.0f), Bits(1.0f));
            AvCharShowGain(agent, 5);
            AvGadgetCommand155(agent, 1, 2);
        }
        // Not a bar.
        AvSetPoolBar(kNpc, 2, 0.5f, 0);
        AvCharValue52(kNpc, kOwnAgent, 2, Bits(-0.25f), 0, 0);
        // A gadget command for a character reaches no entry.
        AvGadgetCommand155(kNpc, 1, 2);
        g_avE2ERecording = false;
        entries = g_avE2EEntries;
    });
    LogRemoveSink(CollectRefusal);
    EXPECT_EQ(entries, Strings{});
    for (const char* name : {"AvCharValue1", "AvCharValue36", "AvCharValue16", "AvCharValue52", "AvCharCommand77",
                             "AvCharCommand228", "AvCharCommand229", "AvSetPoolBar", "AvSetCharAura", "AvSetRelation",
                             "AvSetCharNpcName", "AvClearCharNpcName", "AvCharCommand42", "AvCharShowGain",
                             "AvGadgetCommand155"}) {
        int zero = 0, beyond = 0;
        for (const std::string& line : g_refusals) {
            if (line.rfind(std::string(name) + ":", 0) != 0) continue;
            if (line.find(" 0 ") != std::string::npos || line.find("agent 0") != std::string::npos) ++zero;
            if (line.find(U(kBeyond)) != std::string::npos) ++beyond;
        }
        EXPECT_EQ(zero, 1) << name;
        EXPECT_EQ(beyond, 1) << name;
    }

    // The record entries take a known agent without an avatar: its record
    // holds the status and levels the server sent.
    EXPECT_EQ(Run({{228, "30, 16"}, Value148(36, 0, 7, kNoAvatar)}),
              (Strings{"AvSetCharStatus 30 16", "AvSetCharLevel 30 7"}));
    uint32_t level = 0, flags = 0;
    servers_->Inside([&] {
        level = AvGetCharLevel(kNoAvatar);
        flags = AvGetCharFlags(kNoAvatar);
    });
    EXPECT_EQ(level, 7u);
    EXPECT_EQ(flags, 16u);
    ExpectCleanFinish();
}

} // namespace avforward

namespace avforward {

// The log lines while a test collects them.
std::vector<std::string> g_lines;

void CollectLine(int32_t, const char16_t* text)
{
    std::string line;
    for (; *text != 0; ++text) line += *text < 0x80 ? static_cast<char>(*text) : '?';
    g_lines.push_back(line);
}

// The camera's, walking's and the doll's names of avatar entries on the
// real avatars: the eye, the name-tag mask, the opacity, the status, the
// motion, the player number, a gadget's flags, the composite and the log
// save.
TEST_F(AvForwardE2E, TheGameViewsNamesReachTheAvatars)
{
    ASSERT_TRUE(EnterWithCharacters());
    constexpr uint32_t kUnknown = 31;
    struct Seen {
        Vec3 eye, lookAt;
        uint32_t tagOn = 0, tagOff = 0;
        uint32_t opacity[3] = {0, 0, 0};
        AvStatus status{}, unknownStatus{};
        AvBarInfo health{};
        Vec2 motion{1, 1}, unknownMotion{1, 1};
        uint32_t players[3] = {0, 0, 0};
        uint32_t gadgetFlags = 1;
        uint32_t composites[2] = {2, 2};
        bool npcHandles = false, unknownNull = false;
    } seen;
    g_lines.clear();
    LogAddSink(CollectLine);
    servers_->Inside([&] {
        const Vec3 eye{100, 50, -300}, target{200, 100, 0};
        AvSetEye(&eye, &target);
        seen.eye = AvCameraGetEye();
        seen.lookAt = AvCameraGetLookAt();
        AvSetNameTagMask(AV_KIND_CHAR);  // the characters' categories
        seen.tagOn = AvCharOf(kNpc)->flags & AV_FLAG_LABEL_ALWAYS;
        AvSetNameTagMask(0);
        seen.tagOff = AvCharOf(kNpc)->flags & AV_FLAG_LABEL_ALWAYS;
        seen.opacity[0] = AvSetOpacity(kNpc, 100);
        seen.opacity[1] = AvSetOpacity(kNpc, 255);
        seen.opacity[2] = AvSetOpacity(kUnknown, 10);
        AvSetCharBarValue(kNpc, 1, 0.5f);
        AvGetStatus(kNpc, &seen.status);
        AvGetCharHealth(kNpc, &seen.health);
        AvGetStatus(kUnknown, &seen.unknownStatus);
        AvGetMotion(&seen.motion, kNpc);
        AvGetMotion(&seen.unknownMotion, kUnknown);
        seen.players[0] = AvHasExtra(kOwnAgent);
        seen.players[1] = AvHasExtra(kNpc);
        seen.players[2] = AvHasExtra(kUnknown);
        seen.gadgetFlags = AvGetGadgetFlags(kNpc);
        // The doll's composite: the character's portrait, new handles the
        // caller closes; none for an agent without an avatar.
        HHandle composite = nullptr;
        HModel model = nullptr;
        seen.composites[0] = AvGetComposite(kNpc, &composite, &model);
        seen.npcHandles = (composite != nullptr) == (seen.composites[0] != 0);
        if (composite != nullptr) HandleClose(composite);
        if (model != nullptr) HandleClose(model);
        composite = model = reinterpret_cast<HHandle>(&seen);
        seen.composites[1] = AvGetComposite(kUnknown, &composite, &model);
        seen.unknownNull = composite == nullptr && model == nullptr;
        AvSaveLog(u"AvError.log");
    });
    LogRemoveSink(CollectLine);
    EXPECT_EQ(seen.eye.x, 100.0f);
    EXPECT_EQ(seen.eye.z, -300.0f);
    EXPECT_EQ(seen.lookAt.x, 200.0f);
    EXPECT_EQ(seen.lookAt.y, 100.0f);
    EXPECT_NE(seen.tagOn, 0u) << "the characters show their name tags";
    EXPECT_EQ(seen.tagOff, 0u);
    // The previous opacity: opaque at first, then the 100 set; an agent
    // without an avatar answers opaque.
    EXPECT_EQ(seen.opacity[0], 255u);
    EXPECT_EQ(seen.opacity[1], 100u);
    EXPECT_EQ(seen.opacity[2], 255u);
    // The status is the health bar's reading: half full, alive.
    EXPECT_EQ(seen.status.barRatio, 0.5f);
    EXPECT_EQ(seen.status.barRatio, seen.health.fill);
    EXPECT_EQ(seen.status.flags & 0x10, 0u);
    EXPECT_EQ(seen.unknownStatus.barRatio, 0.0f);
    EXPECT_EQ(seen.unknownStatus.flags, 0u);
    // Nobody walks.
    EXPECT_EQ(seen.motion.x, 0.0f);
    EXPECT_EQ(seen.motion.y, 0.0f);
    EXPECT_EQ(seen.unknownMotion.x, 0.0f);
    EXPECT_EQ((std::vector<uint32_t>{seen.players[0], seen.players[1], seen.players[2]}),
              (std::vector<uint32_t>{avE2E::kOwnPlayer, 0, 0}));
    EXPECT_EQ(seen.gadgetFlags, 0u) << "a character is no gadget";
    EXPECT_TRUE(seen.npcHandles) << seen.composites[0];
    EXPECT_EQ(seen.composites[1], 0u);
    EXPECT_TRUE(seen.unknownNull);
    EXPECT_NE(std::find(g_lines.begin(), g_lines.end(), "AgentView log saved to disk"), g_lines.end());

    // A dead character's status reads its flag 0x10.
    ASSERT_TRUE(SendAndWait(228, U(kNpc) + ", 16"));
    AvStatus dead{};
    servers_->Inside([&] {
        if (CCharAvatar* c = AvCharOf(kNpc)) AvCharShowReadyEffects(c);
        AvGetStatus(kNpc, &dead);
    });
    EXPECT_EQ(dead.flags & 0x10, 0x10u);
    EXPECT_EQ(dead.barRatio, 0.0f);
    ExpectCleanFinish();
}

} // namespace avforward
