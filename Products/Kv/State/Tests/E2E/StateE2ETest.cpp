// The character client end to end: the game server's character messages
// over a real game session reach the character context and the avatar
// calls, and the own character's steering turn goes back to the server as
// message 57. Also the property slots' order in the program's registration.
#include "Products/Kv/State/Tests/E2E/StateE2E.h"

#include "Base/rtl/Prop.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/StateUiMsg.h"

#include <algorithm>
#include <cmath>

namespace {

using gcnet::LinesWith;

constexpr float kDeg = 3.14159265358979f / 180;

// The avatar equipment calls recorded so far, in order.
std::vector<std::string> EquipmentCalls()
{
    std::vector<std::string> out;
    std::copy_if(g_stateKit.calls.begin(), g_stateKit.calls.end(), std::back_inserter(out),
                 [](const std::string& call) { return call.rfind("AvEquipCharPart", 0) == 0 ||
                                                      call.rfind("AvUnequipCharPart", 0) == 0; });
    return out;
}

// The character context (slot 11) is built after the agent manager (slot 2)
// and destroyed before it, as the game library registers them, so the
// character client can register its agent factory with the manager of its
// own property context.
TEST(StateSlotOrderTest, CharacterContextIsBuiltAfterTheAgentManagerAndDestroyedBeforeIt)
{
    g_stateKit.Reset();
    PropContext* const previous = PropGetContext();
    PropContext* const context = PropCreate(0);
    PropSetContext(context);
    EXPECT_NE(PropGetSlot(2), nullptr);
    EXPECT_NE(PropGetSlot(CLI_SLOT_CHARACTER), nullptr);
    PropSetContext(previous);
    PropDestroy(context);
    // "create": slot 11 was still empty when the manager was made;
    // "destroy": it was empty again when the manager went.
    EXPECT_EQ(g_stateKit.managerEvents, (std::vector<std::string>{"create", "destroy"}));
}

// The server's character messages over the game session: an NPC definition
// (74), a player's name (76) and record with its agent (77), the agent's
// nine equipment slots (98) and a map entry (159); then the own character,
// turned 10 degrees away from where it steers, makes the client send 57.
TEST_F(StateE2E, CharacterMessagesInAndTheSteeringTurnOut)
{
    constexpr uint32_t kAgent = 9;
    constexpr uint32_t kPlayer = 2;
    g_stateKit.itemTypes = {{501, CHCLI_ITEM_TYPE_BUNDLE}};
    g_stateKit.direction[kAgent] = {1, 0};
    ASSERT_TRUE(Enter());

    // The agent layer made the player's character object when the agent
    // appeared.
    Inside([&] {
        ChCliContext* const c = ChCliGetContext();
        CChCliChar* const object = ChCliCharCreate(c, kAgent, 0x30000000u + kPlayer);
        const ChCliNotify created{CHCLI_NOTIFY_CREATED, kAgent, 0, {}, 0};
        ChCliCharOnNotify(object, &created);
    });
    // NPC 3: five words, two bytes and its name.
    Send(74, R"(3, 11, 12, 13, 14, 15, 16, 17, "Guard")");
    Send(76, R"(2, "Hero")");
    // Player 2 is agent 9: appearance with packed field 3 (bits 20-23) = 5,
    // the byte value 7, flags 0x40.
    Send(77, R"(2, 9, 5242880, 7, 64, 0, "Hero")");
    Send(98, R"(9, 501, 0, 512, 513, 514, 515, 0, 517, 518)");
    Send(159);
    ASSERT_TRUE(Barrier());

    const ChCliContext* const c = Character();
    ASSERT_EQ(c->npcDefs.size(), 4u);
    EXPECT_EQ(c->npcDefs[3].name, u"Guard");
    EXPECT_EQ(std::vector<uint32_t>(c->npcDefs[3].values, c->npcDefs[3].values + 8),
              (std::vector<uint32_t>{11, 12, 13, 14, 15, 16, 0, 17}));
    ASSERT_EQ(c->players.size(), 3u);
    EXPECT_EQ(c->players[2].name, u"Hero");
    EXPECT_EQ(c->players[2].agent, kAgent);
    EXPECT_EQ(c->players[2].flags, 64u | 8u);
    EXPECT_EQ(std::count(g_stateKit.calls.begin(), g_stateKit.calls.end(), "AvCharCommand77(9,5,7)"), 1);
    // Slots 0-8 are the avatar's parts 0, 1, 2, 5, 3, 6, 4, 7, 8; empty slots
    // are taken off.
    EXPECT_EQ(EquipmentCalls(),
              (std::vector<std::string>{"AvEquipCharPart(9,0,501)", "AvUnequipCharPart(9,1)",
                                        "AvEquipCharPart(9,2,512)", "AvEquipCharPart(9,5,513)",
                                        "AvEquipCharPart(9,3,514)", "AvEquipCharPart(9,6,515)",
                                        "AvUnequipCharPart(9,4)", "AvEquipCharPart(9,7,517)",
                                        "AvEquipCharPart(9,8,518)"}));
    ASSERT_EQ(recorder.Of(UI_MSG_BUNDLE_EQUIPPED).size(), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_BUNDLE_EQUIPPED)[0].words, (std::vector<uint32_t>{kAgent, 501}));
    EXPECT_EQ(recorder.Of(UI_MSG_AGENT_INIT_REPORTING).size(), 1u);

    // The agent layer: this is the own character; it stopped facing 10
    // degrees below the direction it steers (its facing when created).
    Inside([&] {
        ChCliContext* const context = ChCliGetContext();
        CChCliChar* const own = ChCliCharFind(context, kAgent);
        ASSERT_NE(own, nullptr);
        const ChCliNotify value{CHCLI_NOTIFY_SERVER_VALUE, kAgent, 1, {}, 0};
        ChCliCharOnNotify(own, &value);
        // Keyboard steering is on (the controls' request).
        own->objectFlags |= CHCLI_OBJ_STEERING;
        g_stateKit.direction[kAgent] = {std::cos(-10 * kDeg), std::sin(-10 * kDeg)};
        const ChCliNotify stopped{CHCLI_NOTIFY_STOPPED, kAgent, 0, {}, 1000};
        ChCliCharOnNotify(own, &stopped);
        // The agent clock reaches the steering timer.
        StateKitRunTimers(1250);
    });
    EXPECT_EQ(Character()->ownPlayer, kPlayer);
    ASSERT_EQ(g_stateKit.rotations.size(), 1u);
    EXPECT_NEAR(g_stateKit.rotations[0].rate, 0.1667f * 2.0943952f, 1e-3);
    // Facing angle 0 (the steering direction) at rate 10 / 60.
    Expect(57, R"({"f32": 0.0, "tol": 1e-6}, {"f32": 0.1667, "tol": 1e-4})");
    ASSERT_TRUE(Barrier());

    const std::vector<std::string> lines = Finish();
    EXPECT_TRUE(LinesWith(lines, "error").empty()) << Transcript();
    EXPECT_EQ(LinesWith(lines, "msg 57 ").size(), 1u) << Transcript();
    EXPECT_EQ(LinesWith(lines, "checked 57"), std::vector<std::string>{"checked 57"});
    EXPECT_EQ(LinesWith(lines, "barrier"), (std::vector<std::string>{"barrier 1", "barrier 2"}));
}

// The server's value check can fail: a client message that does not match
// ends the connection with an error naming the field.
TEST_F(StateE2E, AMismatchedValueCheckEndsTheConnection)
{
    ASSERT_TRUE(Enter());
    Inside([] { ChCliSendFacing(0.5f, 0.25f); });
    Expect(57, R"({"f32": 0.5, "tol": 1e-6}, {"f32": 0.1667, "tol": 1e-4})");
    EXPECT_TRUE(PumpUntil([] { return GcGameEndCode() != GC_GAME_END_NONE; }));
    const std::vector<std::string> lines = Finish();
    ASSERT_EQ(LinesWith(lines, "error").size(), 1u) << Transcript();
    EXPECT_NE(LinesWith(lines, "error")[0].find("message 57 value 1"), std::string::npos) << Transcript();
    EXPECT_TRUE(LinesWith(lines, "checked").empty());
}

} // namespace
