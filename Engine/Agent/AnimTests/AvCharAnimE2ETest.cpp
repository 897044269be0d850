// End to end: an NPC character avatar over a model fake that carries a
// sequence for every action in two stances follows a real agent for 30
// simulated seconds: standing, walking forwards and backwards, stopping,
// turning, a hit reaction, death and resurrection. Every sequence the
// avatar starts (frame, key, index, duration, restart), every hit blend and
// the end of the death equal a Python model of the action table, the
// movement tables and the end-of-sequence rules.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "Engine/Agent/AnimTests/AvAnimKit.h"
#include "Engine/Agent/AvTrigger.h"
#include "TestSupport/KvTest.h"

namespace {

using AvCharAnimE2ETest = AnimTest;

constexpr int32_t kFrameMs = 32;
constexpr uint32_t kFrames = 30000 / kFrameMs;

} // namespace

TEST_F(AvCharAnimE2ETest, AnNpcWalksTurnsIsHitDiesAndRisesForThirtySeconds)
{
    // Lengths differ by group, in 32nds of a second.
    std::vector<AnimSeq> seqs;
    std::vector<uint32_t> groups;
    for (const AvCharActionRow& row : CharActionTable) {
        if (row.group >= 0xfffffffc || std::find(groups.begin(), groups.end(), row.group) != groups.end()) continue;
        groups.push_back(row.group);
        const float length = static_cast<float>(16 + row.group % 29) / 32.0f;
        seqs.push_back({Key(row.group, 'u'), length});
        seqs.push_back({Key(row.group, 's'), length});
    }
    const HModel model = MakeModel(u"npc.mdl", seqs);
    std::string input;
    char line[200];
    for (const auto& s : AvFakeModelOf(model)->sequences) {
        std::snprintf(line, sizeof line, "seq %u %.9g\n", s.id, static_cast<double>(s.length));
        input += line;
    }

    g_anim.nameFlags = 0x200;   // long fidget delays: none in 30 s
    AgCreateRecord r = Record(1, 5000, 5000, 20, AG_FLAG_FACE_FREE);
    r.speed = 200;
    ASSERT_TRUE(AgCreateBoth(r));
    g_anim.nextModel = model;
    auto* c = new CCharAvatar(1, 0x20000001, 2, 0);
    AvManagerAdd(c);

    const auto at = [](float x, float y) { return AgAt(x, y); };
    std::map<uint32_t, std::string> script;
    uint32_t deathEnds = 0;
    std::string recorded;
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        CAgent* v = View(1);
        const AgPoint p = v->GetPositionAt(v->Clock());
        switch (frame) {
        case 63: v->MoveTo(at(p.x + 1000, p.y), 0, -1); break;        // forwards, facing (1, 0)
        case 250: v->MoveTo(at(p.x - 500, p.y), 0, -1); break;        // backwards
        case 330: v->StopMove(); break;
        case 380: v->TurnTo(1.5f, 2.0f); break;                       // turning on the spot
        case 470: script[frame] = "hit"; AvCharShowHitReaction(c, 1); break;
        case 500: v->MoveTo(at(p.x + 400, p.y + 700), 0, -1); break; // sideways and ahead
        case 540: v->TurnTo(-1.0f, 1.0f); break;                      // turning while walking
        case 650: script[frame] = "death"; AvCharApplyStatus(c, AV_STATUS_DEAD); break;
        case 700: v->StopMove(); break;
        case 760: script[frame] = "resurrect"; AvCharApplyStatus(c, 0); break;
        case 800: v->MoveTo(at(p.x - 300, p.y - 300), 0, -1); break;
        default: break;
        }
        const float dt = kFrameMs / 1000.0f;
        AgTestHandle({19, static_cast<uint32_t>(kFrameMs)});
        AgAdvanceTime(kFrameMs);
        AvTriggerAdvance(dt);
        const size_t ends = AvAnimCallsOf("AvCharFinishRunningActions").size();
        if (ends != deathEnds) {
            deathEnds = static_cast<uint32_t>(ends);
            recorded += "deathend " + std::to_string(frame) + "\n";
        }
        AvManagerUpdate(dt);
        if (c->state & AV_CHAR_PENDING_SEQ) {
            std::snprintf(line, sizeof line, "start %u %u %d %.9g %u\n", frame, c->seqId, c->seqIndex,
                          static_cast<double>(c->seqLength / c->animSpeed), (c->state & AV_CHAR_RESTART_SEQ) ? 1 : 0);
            recorded += line;
        }
        TArray<HHandle> out;
        AvManagerDrawList(dt, &out);
        for (HHandle h : out) HandleClose(h);
        std::snprintf(line, sizeof line, "frame %u %.9g %.9g %.9g %.9g %u\n", frame, c->velocity.x, c->velocity.y,
                      c->facing.x, c->facing.y, c->flags & (AV_FLAG_TURN_UP | AV_FLAG_TURN_DOWN));
        input += line;
        g_agRecorded.clear();
    }
    for (const auto& [frame, event] : script) input += "event " + std::to_string(frame) + " " + event + "\n";
    // The blends the avatar asked for, in order, with their frames.
    std::string blends;
    {
        const auto calls = AvAnimCallsOf("ModelBlendSequence");
        ASSERT_EQ(calls.size(), 1u);
        uint32_t first = 0, count = 0;
        ModelGetSequenceInfo(model, Key(CharActionTable[53].group, 'u'), &first, &count);
        EXPECT_EQ(calls[0], "ModelBlendSequence " + std::to_string(first) + " 0 0.4 0.1 0.3 0.8");
        blends = "blend 470 " + std::to_string(first) + "\n";
    }

    const std::string expected = KvRunPython(std::string("import sys\nsys.path.insert(0, '") + KV_SOURCE_DIR +
                                                 "/Engine/Agent/AnimTests')\nimport av_char_anim_model\n"
                                                 "av_char_anim_model.main()\n",
                                             input);
    ASSERT_FALSE(expected.empty()) << "python3 animation model";
    // The model prints blends and death ends in frame order among the starts.
    std::vector<std::string> mine, theirs;
    auto split = [](const std::string& text, std::vector<std::string>* out) {
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            const std::string l = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (!l.empty()) out->push_back(l);
            if (end == std::string::npos) break;
            at = end + 1;
        }
    };
    split(recorded + blends, &mine);
    split(expected, &theirs);
    const auto frameOf = [](const std::string& l) { return std::stoul(l.substr(l.find(' ') + 1)); };
    std::stable_sort(mine.begin(), mine.end(), [&](const std::string& a, const std::string& b) {
        return frameOf(a) < frameOf(b);
    });
    std::stable_sort(theirs.begin(), theirs.end(), [&](const std::string& a, const std::string& b) {
        return frameOf(a) < frameOf(b);
    });
    EXPECT_EQ(mine, theirs);
    // The walk showed forwards and backwards movement, turning, death and
    // resurrection.
    for (uint32_t action : {24u, 18u, 31u, 62u, 34u}) {
        char key[16];
        std::snprintf(key, sizeof key, " %u ", Key(CharActionTable[action].group, 'u'));
        EXPECT_NE(recorded.find(key), std::string::npos) << "action " << action;
    }
    EXPECT_EQ(deathEnds, 1u);
}
