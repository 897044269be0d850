// The busy town's agents (Products/Kv/State/Tests/busy_agents.py): 300
// agents for a minute of server time, fed to the handlers as the message
// layer hands them over, with the frames of the view clock in between. At
// every tenth tick the server table must equal the generator's model
// exactly, every view copy must lie within the tracker's 25 units of where
// its server copy went, and the agent type's owner must have been told of
// exactly the agents that exist.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "Base/rtl/Log.h"
#include "Engine/Agent/Tests/AgTestKit.h"
#include "TestSupport/KvTest.h"

namespace {

uint32_t g_refused = 0;

void CountRefusals(int32_t, const char16_t* text)
{
    std::string line;
    for (const char16_t* c = text; *c; ++c) line.push_back(static_cast<char>(*c));
    if (line.find("Ag:") != std::string::npos) ++g_refused;
}


// Where each server copy went: a snapshot after every change, evaluated at
// any earlier or later time as the copy itself would.
struct Snap {
    uint32_t time;
    AgPoint position;
    float v[2];
    uint32_t moveEnd;
    AgPoint target;
};

class AgBusyTownTest : public AgTest {
protected:
    void Snapshot(uint32_t id)
    {
        const CAgent* s = Server(id);
        if (!s || (s->flags & AG_FLAG_REMOVED)) return;
        const uint32_t c = s->Clock();
        snaps_[id].push_back({c, s->GetPositionAt(c), {s->velocity[0], s->velocity[1]}, s->moveEnd, s->legEnd});
    }
    AgPoint Truth(uint32_t id, uint32_t t) const
    {
        const auto& list = snaps_.at(id);
        for (auto s = list.rbegin(); s != list.rend(); ++s) {
            if (static_cast<int32_t>(t - s->time) < 0) continue;
            if (s->moveEnd != 0 && static_cast<int32_t>(t - s->moveEnd) >= 0) return s->target;
            const float dt = static_cast<float>(static_cast<int32_t>(t - s->time)) * 0.001f;
            return AgPoint{s->position.x + s->v[0] * dt, s->position.y + s->v[1] * dt, 0, 0};
        }
        return AgPointUnset();
    }
    std::map<uint32_t, std::vector<Snap>> snaps_;
};

TEST_F(AgBusyTownTest, TheServerTableFollowsTheModelAndTheViewFollowsTheServer)
{
    const std::string out = ::testing::TempDir() + "/kv-busy-agents.txt";
    const std::string script = std::string(KV_SOURCE_DIR) + "/Products/Kv/State/Tests/busy_agents.py";
    ASSERT_EQ(KvRunCommand("python3 '" + script + "' '" + out + "' --seed 3 --agents 300 --seconds 60"), 0);
    std::ifstream in(out);
    ASSERT_TRUE(in.good());
    const float rect[4] = {0, 0, 8000, 8000};
    AgSetMapBounds(rect);
    g_refused = 0;
    LogAddSink(CountRefusals);
    std::map<uint32_t, int> told;  // created minus removed, as the type's owner heard
    size_t recorded = 0;
    const auto hear = [&] {
        for (; recorded < g_agRecorded.size(); ++recorded) {
            const AgNotification& n = g_agRecorded[recorded].n;
            if (n.kind == 0) ++told[n.agent];
            if (n.kind == 1) --told[n.agent];
        }
    };
    uint32_t checks = 0, positions = 0, views = 0;
    float worstView = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "msg") {
            std::vector<uint32_t> record;
            for (uint32_t v; words >> v;) record.push_back(v);
            ASSERT_GE(record.size(), 2u) << line;
            ASSERT_EQ(AgTestHandle(record), 1u);
            if (record[0] == 19) {
                for (auto& [id, list] : snaps_) Snapshot(id);
                // The frames of that tick's 100 ms.
                for (const int32_t frame : {16, 17, 17, 16, 17, 17}) AgAdvanceTime(frame);
            } else if (record[0] != 20) {
                Snapshot(record[1]);
            }
            hear();
            continue;
        }
        ASSERT_EQ(kind, "check") << line;
        uint32_t clock = 0, count = 0;
        words >> clock >> count;
        EXPECT_EQ(mgr->tables[0].queue.clock, clock);
        std::set<uint32_t> model;
        for (uint32_t k = 0; k < count; ++k) {
            ASSERT_TRUE(std::getline(in, line));
            std::istringstream at(line);
            std::string word;
            uint32_t id = 0, xb = 0, yb = 0, plane = 0;
            at >> word >> id >> xb >> yb >> plane;
            ASSERT_EQ(word, "at");
            model.insert(id);
            const CAgent* s = Server(id);
            ASSERT_NE(s, nullptr) << id;
            const AgPoint p = s->GetPositionAt(clock);
            EXPECT_EQ(std::bit_cast<uint32_t>(p.x), xb) << "agent " << id << " at " << clock;
            EXPECT_EQ(std::bit_cast<uint32_t>(p.y), yb) << "agent " << id << " at " << clock;
            EXPECT_EQ(p.plane, plane) << "agent " << id;
            ++positions;
        }
        std::set<uint32_t> table, heard;
        for (const CAgent* a : mgr->tables[0].agents)
            if (a && !(a->flags & AG_FLAG_REMOVED)) table.insert(a->id);
        for (const auto& [id, n] : told) {
            EXPECT_TRUE(n == 0 || n == 1) << id;
            if (n == 1) heard.insert(id);
        }
        EXPECT_EQ(table, model) << clock;
        EXPECT_EQ(heard, model) << clock;
        // Each view copy is where its server copy was within 250 ms, give
        // or take the tracker's 25 units.
        const uint32_t t = mgr->tables[1].queue.clock;
        for (uint32_t id : model) {
            const CAgent* v = View(id);
            const AgPoint p = v->GetPositionAt(t);
            float best = 1e9f;
            for (int dt = -250; dt <= 250; dt += 2) {
                const AgPoint q = Truth(id, t + static_cast<uint32_t>(dt));
                if (AgPointIsSet(q)) best = std::fmin(best, std::hypot(q.x - p.x, q.y - p.y));
            }
            EXPECT_LE(best, 25.0f) << "agent " << id << " at view time " << t;
            worstView = std::fmax(worstView, best);
            ++views;
        }
        ++checks;
    }
    LogRemoveSink(CountRefusals);
    EXPECT_EQ(g_refused, 0u);
    EXPECT_EQ(checks, 61u);  // every tenth tick of 60 s, and the end after agent 0
    EXPECT_GT(positions, 300u * 59u);
    EXPECT_GT(views, 300u * 59u);
    std::printf("busy town: %u positions equal, view copies at most %.2f units off\n", positions, worstView);
    // The end: 23 for agent 0 removed everyone, and the owner heard it.
    EXPECT_EQ(mgr->tracker.count, 0u);
}

} // namespace
