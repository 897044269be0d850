// End to end: 150 test-kind avatars follow real agents walking on the fake
// map for 20 simulated seconds while the camera crosses the map. Each frame
// runs the agents' clock (a server tick, AgAdvanceTime), AvManagerUpdate and
// AvManagerDrawList with scripted visibility windows. Every frame the shown
// positions equal the agents', and the draw list holds exactly the avatars
// that a Python model of the windows and the partition's cells names; at
// the end, with every agent standing, the shown facings have settled on the
// agents'.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/Tests/AvTestKit.h"
#include "TestSupport/KvTest.h"

namespace {

// Window rectangle of cells (x0 <= wx < x1, y0 <= wy < y1) at level 2.
struct WinRect {
    uint32_t x0, y0, x1, y1;
};

void FillMask(std::vector<uint32_t>* mask, const WinRect& r)
{
    constexpr uint32_t cells = 68, words = 3;
    mask->assign(cells * words, 0);
    for (uint32_t wy = r.y0; wy < r.y1 && wy < cells; ++wy)
        for (uint32_t wx = r.x0; wx < r.x1 && wx < cells; ++wx) (*mask)[wy * words + wx / 32] |= 1u << (wx % 32);
}

} // namespace

using AvE2ETest = AvTest;

TEST_F(AvE2ETest, AHundredAndFiftyAvatarsFollowWalkingAgentsForTwentySeconds)
{
    constexpr uint32_t kAgents = 150;
    constexpr int32_t kFrameMs = 33;
    constexpr uint32_t kFrames = 20000 / kFrameMs;
    std::mt19937 rng(1690);
    std::uniform_real_distribution<float> place(300, 19700);
    std::map<const void*, uint32_t> agentOf;  // graphics model object -> agent
    std::vector<CTestAvatar*> avatars;
    for (uint32_t id = 1; id <= kAgents; ++id) {
        AgCreateRecord r = Record(id, place(rng), place(rng), 20, 0);
        r.speed = 150.0f + static_cast<float>(id % 7) * 40.0f;
        ASSERT_TRUE(AgCreateBoth(r));
        auto* a = new CTestAvatar(id);
        a->fade = false;
        const HModel model = AvFakeModelCreate();
        models_.push_back(model);
        AvAgentAttachModel(a, model);
        a->grModels = {AvFakeGrModelCreate(1e30f)};
        agentOf[HandleGet(a->grModels[0], 0)] = id;
        AvManagerAdd(a);
        avatars.push_back(a);
    }
    std::uniform_real_distribution<float> step(-500, 500);
    const auto walk = [&](uint32_t id) {
        CAgent* v = View(id);
        const AgPoint p = v->GetPositionAt(v->Clock());
        const AgPoint target =
            AgAt(std::clamp(p.x + step(rng), 300.0f, 19700.0f), std::clamp(p.y + step(rng), 300.0f, 19700.0f));
        v->SetSpeedFactor(1.0f, 1);
        v->MoveTo(target, 0, -1);
    };
    for (uint32_t id = 1; id <= kAgents; ++id) walk(id);

    std::uniform_int_distribution<uint32_t> corner(0, 60), extent(4, 40);
    std::string input;
    std::vector<std::vector<uint32_t>> drawnByFrame;
    uint32_t positionMismatches = 0;
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        // Keep walking until the last six seconds, then let everyone stop.
        if (frame * kFrameMs < 14000) {
            for (uint32_t id = 1; id <= kAgents; ++id)
                if (!View(id)->Moving()) walk(id);
        }
        AgTestHandle({19, static_cast<uint32_t>(kFrameMs)});
        AgAdvanceTime(kFrameMs);
        const float s = static_cast<float>(frame) / kFrames;
        const Vec3 eye{1500 + 17000 * s, 2500 + 15000 * s, -1000};
        AvSetCamera(eye, Vec3{eye.x + 100, eye.y + 100, 0});
        AvManagerUpdate(kFrameMs / 1000.0f);
        WinRect ra{corner(rng), corner(rng), 0, 0}, rb{corner(rng), corner(rng), 0, 0};
        ra.x1 = ra.x0 + extent(rng);
        ra.y1 = ra.y0 + extent(rng);
        rb.x1 = rb.x0 + extent(rng);
        rb.y1 = rb.y0 + extent(rng);
        FillMask(&g_av.vis[0], ra);
        FillMask(&g_av.vis[1], rb);
        TArray<HHandle> out;
        AvManagerDrawList(kFrameMs / 1000.0f, &out);
        std::vector<uint32_t> drawn;
        for (HHandle h : out) {
            drawn.push_back(agentOf.at(HandleGet(h, 0)));
            HandleClose(h);
        }
        std::sort(drawn.begin(), drawn.end());
        drawnByFrame.push_back(drawn);

        char line[160];
        std::snprintf(line, sizeof line, "frame %u %.9g %.9g %u %u %u %u %u %u %u %u %u\n", frame, eye.x, eye.y,
                      ra.x0, ra.y0, ra.x1, ra.y1, rb.x0, rb.y0, rb.x1, rb.y1, kAgents);
        input += line;
        for (CTestAvatar* a : avatars) {
            AgPoint p;
            AgGetPosition(&p, a->agent);
            if (p.x != a->position.x || p.y != a->position.y) ++positionMismatches;
            std::snprintf(line, sizeof line, "%u %.9g %.9g %.9g\n", a->agent, a->position.x, a->position.y,
                          a->Radius());
            input += line;
        }
        g_agRecorded.clear();
    }
    EXPECT_EQ(positionMismatches, 0u);

    const std::string script = std::string("import sys\nsys.path.insert(0, '") + KV_SOURCE_DIR +
                               "/Engine/Agent/Tests')\nimport av_draw_model\nav_draw_model.main()\n";
    std::istringstream model(KvRunPython(script, input));
    uint32_t nonEmpty = 0, mismatches = 0;
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        std::string line;
        ASSERT_TRUE(std::getline(model, line)) << "python3 draw model, frame " << frame;
        std::vector<uint32_t> expected;
        std::istringstream words(line);
        std::string w;
        while (words >> w)
            if (w != "-") expected.push_back(static_cast<uint32_t>(std::stoul(w)));
        if (!expected.empty()) ++nonEmpty;
        if (expected != drawnByFrame[frame] && ++mismatches <= 3)
            ADD_FAILURE() << "frame " << frame << ": model " << line << ", drawn " << drawnByFrame[frame].size();
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(nonEmpty, kFrames / 4);

    // Everyone stands now: the shown facings have reached the agents'.
    for (CTestAvatar* a : avatars) {
        ASSERT_FALSE(View(a->agent)->Moving());
        float f[2];
        AgGetDirection(f, a->agent);
        EXPECT_EQ(a->facing.x, f[0]) << a->agent;
        EXPECT_EQ(a->facing.y, f[1]) << a->agent;
        EXPECT_EQ(a->flags & (AV_FLAG_TURN_UP | AV_FLAG_TURN_DOWN), 0u);
    }
}
