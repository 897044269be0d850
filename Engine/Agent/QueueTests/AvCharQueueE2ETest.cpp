// End to end: two character avatars over the model fake play a scripted
// sequence through the avatar interface (an attack with damage, a skill
// activation with an aura, bar changes, a level, the death) for 10
// simulated seconds; the queues' UI messages, the target's shown health and
// the sequences both avatars start, frame by frame, equal the Python model
// of the queue rules.
#include <cstdio>
#include <map>

#include <gtest/gtest.h>

#include "Engine/Agent/AvAgent.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/QueueTests/AvQueueKit.h"
#include "Products/Kv/Text/ConstEffect.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "TestSupport/KvTest.h"

TEST_F(QueueTest, ScriptedSequenceMatchesTheModel)
{
    uint32_t skill = 1;
    while (skill < CONST_SKILL_COUNT &&
           (ConstGetSkill(skill)->type == 14 || ConstGetSkill(skill)->type == 27 || ConstGetSkill(skill)->type == 22 ||
            (ConstGetSkill(skill)->flags & 0x100)))
        ++skill;
    ASSERT_LT(skill, CONST_SKILL_COUNT);
    uint32_t aura = 0;
    while (aura < CONST_AURA_COUNT && ConstGetAura(aura)->file == 0) ++aura;
    ASSERT_LT(aura, CONST_AURA_COUNT);

    CCharAvatar* a = Char(1, nullptr, 1000, 1000);
    CCharAvatar* b = Char(2, nullptr, 1100, 1000);
    a->state |= AV_CHAR_OWN;
    AvSetCharBarMax(2, 1, 100);
    const uint32_t kept[] = {0x1000000a, 0x1000000b, 0x1000001f, AV_MSG_VALUE, 0x10000009, 0x10000014,
                             0x10000024, 0x10000026, 0x10000027, 0x10000072};
    std::string mine;
    float shown = Health(b);
    size_t started = g_anim.started.size();
    for (uint32_t frame = 1; frame <= 320; ++frame) {
        switch (frame) {
        case 1:
            AvQueueCharAction3(1, 2, 0);
            AvQueueCharAction0(1);
            AvDamageChar(2, 1, -0.2f, 0, 0);
            break;
        case 65:
            AvQueueCharAction24(1, 1.0f);
            AvQueueCharAction25(1, 0, skill);
            AvQueueCharAction22(1);
            AvQueueCharEffect0(2, aura, 1);
            break;
        case 129:
            AvChangeCharBar(2, 1, 1, -0.3f, 0, 0);
            AvChangeCharEnergy(2, 0, -0.5f);
            break;
        case 161:
            AvSetCharLevelLater(2, 7);
            break;
        case 193:
            AvSetCharStatus(2, 0x10);
            break;
        default:
            break;
        }
        g_av.broadcasts.clear();
        Frames(1);
        for (const AvBroadcast& m : g_av.broadcasts) {
            if (std::find(std::begin(kept), std::end(kept), m.id) == std::end(kept)) continue;
            char line[160];
            if (m.id == AV_MSG_VALUE)
                std::snprintf(line, sizeof line, "F %u %#x %u %u %u\n", frame, m.id, m.words[0], m.words[9],
                              m.words[10]);
            else {
                int n = std::snprintf(line, sizeof line, "F %u %#x", frame, m.id);
                for (uint32_t w : m.words) n += std::snprintf(line + n, sizeof line - n, " %u", w);
                std::snprintf(line + n, sizeof line - n, "\n");
            }
            mine += line;
        }
        // The sequences the two avatars started in this frame (each applies
        // at most one, from its draw): the action and the sequence key. The
        // idle and fidget actions (0-7) choose by the random generator and
        // are left out.
        for (; started < g_anim.started.size(); ++started) {
            const auto& [model, id] = g_anim.started[started];
            const CCharAvatar* c = model == AvFakeModelOf(a->model) ? a : model == AvFakeModelOf(b->model) ? b : nullptr;
            ASSERT_NE(c, nullptr);
            if (c->currentAction < 8) continue;
            char line[64];
            std::snprintf(line, sizeof line, "S %u %u %d %#x\n", frame, c->agent, c->currentAction, id);
            mine += line;
        }
        if (Health(b) != shown) {
            shown = Health(b);
            char line[64];
            std::snprintf(line, sizeof line, "H %u %.4f\n", frame, static_cast<double>(shown));
            mine += line;
        }
    }
    // The aura waited for the skill's release and is on the target.
    EXPECT_EQ(ListCount(&b->linkObjects), 1u);
    EXPECT_EQ(AvCharGlobalCount(), 0u);
    const std::string expected = KvRunPython(std::string("import sys\nsys.path.insert(0, '") + KV_SOURCE_DIR +
                                                 "/Engine/Agent/QueueTests')\nimport av_char_queue_model\n"
                                                 "av_char_queue_model.main()\n",
                                             std::to_string(skill) + "\n");
    ASSERT_FALSE(expected.empty()) << "python3 queue model";
    EXPECT_EQ(mine, expected);
}
