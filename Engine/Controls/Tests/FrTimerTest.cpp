// Frame timers: firing with the elapsed time, several timers of one id,
// re-arming from message 49, timers set during a pass, frames destroyed
// during a pass, and the interval checks.

#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/FrRecorder.h"

#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

struct Fired {
    HFrame frame;
    int32_t id;
    float elapsed;
    bool operator==(const Fired& o) const { return frame == o.frame && id == o.id && elapsed == o.elapsed; }
};

std::ostream& operator<<(std::ostream& os, const Fired& f)
{
    return os << "frame " << f.frame << " id " << f.id << " elapsed " << f.elapsed;
}

class FrTimer : public FrTest {
protected:
    void SetUp() override
    {
        FrTest::SetUp();
        Rec(0).handler = [this](const FrMsgRecord* r, uintptr_t arg, void*) -> std::optional<uint32_t> {
            if (r->message != FR_MSG_TIMER) return std::nullopt;
            const auto* msg = reinterpret_cast<const FrTimerMsg*>(arg);
            fired.push_back({r->frame, msg->id, msg->elapsed});
            if (onFire) onFire(r->frame, msg->id);
            return std::nullopt;
        };
    }
    HFrame Frame() { return FrCreate(0, 0, 0, RecProcAt(0), 0, nullptr); }
    // Runs one pass and returns what fired in it.
    std::vector<Fired> Step(float dt)
    {
        fired.clear();
        FrTimersAdvance(dt);
        return fired;
    }

    std::vector<Fired> fired;
    std::function<void(HFrame, int32_t)> onFire;
};

using Fires = std::vector<Fired>;

TEST_F(FrTimer, FiresOnceWithTheTimeCounted)
{
    const HFrame f = Frame();
    FrSetTimer(f, 1, 0.5f);
    FrSetTimer(f, 2, 0.0f);
    EXPECT_EQ(FrTimerCount(f), 2u);
    // Interval 0: the next step, with that step's time.
    EXPECT_EQ(Step(0.2f), (Fires{{f, 2, 0.2f}}));
    EXPECT_EQ(Step(0.2f), Fires{});
    const float elapsed = 0.2f + 0.2f + 0.2f;
    EXPECT_EQ(Step(0.2f), (Fires{{f, 1, elapsed}}));
    EXPECT_EQ(Step(0.2f), Fires{});
    EXPECT_EQ(FrTimerCount(f), 0u);
}

TEST_F(FrTimer, TimersOfOneIdDoNotReplaceEachOther)
{
    const HFrame f = Frame();
    FrSetTimer(f, 4, 0.1f);
    FrSetTimer(f, 4, 0.3f);
    FrSetTimer(f, 5, 0.1f);
    EXPECT_EQ(Step(0.5f), (Fires{{f, 4, 0.5f}, {f, 4, 0.5f}, {f, 5, 0.5f}}));
    FrSetTimer(f, 4, 0.1f);
    FrSetTimer(f, 4, 0.1f);
    FrSetTimer(f, 6, 0.1f);
    FrKillTimer(f, 4);
    FrKillTimer(f, 7);  // none: nothing
    EXPECT_EQ(FrTimerCount(f), 1u);
    EXPECT_EQ(Step(0.5f), (Fires{{f, 6, 0.5f}}));
}

TEST_F(FrTimer, ReArmedFromItsOwnMessage)
{
    const HFrame f = Frame();
    // Longer than the step: fires again after its interval, not in the same step.
    onFire = [](HFrame frame, int32_t id) {
        if (id == 1) FrSetTimer(frame, 1, 0.25f);
    };
    FrSetTimer(f, 1, 0.125f);
    EXPECT_EQ(Step(0.125f), (Fires{{f, 1, 0.125f}}));
    EXPECT_EQ(Step(0.125f), Fires{});
    EXPECT_EQ(Step(0.125f), (Fires{{f, 1, 0.25f}}));
    // Interval 0 re-armed every time: once per step, and each pass ends.
    FrKillTimer(f, 1);
    onFire = [](HFrame frame, int32_t id) {
        if (id == 2) FrSetTimer(frame, 2, 0.0f);
    };
    FrSetTimer(f, 2, 0.0f);
    for (int step = 0; step < 5; ++step) EXPECT_EQ(Step(0.01f), (Fires{{f, 2, 0.01f}}));
}

TEST_F(FrTimer, FramesInTheOrderTheyLastSetATimer)
{
    const HFrame a = Frame(), b = Frame(), c = Frame();
    FrSetTimer(a, 1, 0.0f);
    FrSetTimer(b, 1, 0.0f);
    FrSetTimer(c, 1, 0.0f);
    FrSetTimer(a, 2, 0.0f);
    EXPECT_EQ(Step(0.1f), (Fires{{b, 1, 0.1f}, {c, 1, 0.1f}, {a, 1, 0.1f}, {a, 2, 0.1f}}));
}

TEST_F(FrTimer, TimersSetDuringAPassWaitForTheNextStep)
{
    const HFrame a = Frame(), b = Frame(), c = Frame();
    FrSetTimer(c, 1, 0.0f);
    FrSetTimer(a, 1, 0.0f);
    FrSetTimer(b, 1, 0.15f);
    // a's message sets timers on b (still waiting for its turn), on c (walked
    // already) and on a frame without timers: none of them counts this step,
    // while b's own timer still advances in this pass.
    const HFrame d = Frame();
    onFire = [=](HFrame frame, int32_t) {
        if (frame != a) return;
        FrSetTimer(b, 2, 0.0f);
        FrSetTimer(c, 2, 0.0f);
        FrSetTimer(d, 2, 0.0f);
    };
    EXPECT_EQ(Step(0.1f), (Fires{{c, 1, 0.1f}, {a, 1, 0.1f}}));
    onFire = nullptr;
    const float bElapsed = 0.1f + 0.1f;
    EXPECT_EQ(Step(0.1f), (Fires{{c, 2, 0.1f}, {d, 2, 0.1f}, {b, 1, bElapsed}, {b, 2, 0.1f}}));
}

TEST_F(FrTimer, FramesDestroyedDuringAPass)
{
    const HFrame a = Frame(), b = Frame(), c = Frame();
    FrSetTimer(a, 1, 0.0f);
    FrSetTimer(a, 2, 0.0f);
    FrSetTimer(b, 1, 0.0f);
    FrSetTimer(c, 1, 0.0f);
    // a dies in its own first message; b is destroyed by it while waiting.
    onFire = [=](HFrame frame, int32_t id) {
        if (frame == a && id == 1) {
            FrDestroy(b);
            FrDestroy(a);
        }
    };
    EXPECT_EQ(Step(0.1f), (Fires{{a, 1, 0.1f}, {c, 1, 0.1f}}));
    onFire = nullptr;
    FrSetTimer(c, 3, 0.0f);
    EXPECT_EQ(Step(0.1f), (Fires{{c, 3, 0.1f}}));
    // Destroying a frame removes its timers without a message.
    FrSetTimer(c, 4, 0.0f);
    FrDestroy(c);
    EXPECT_EQ(Step(0.1f), Fires{});
}

TEST_F(FrTimer, KillAllTimers)
{
    const HFrame a = Frame(), b = Frame();
    FrSetTimer(a, 1, 0.0f);
    FrSetTimer(b, 1, 1.0f);
    FrKillAllTimers();
    EXPECT_EQ(FrTimerCount(a) + FrTimerCount(b), 0u);
    EXPECT_EQ(Step(2.0f), Fires{});
    FrSetTimer(b, 1, 1.0f);
    EXPECT_EQ(Step(2.0f), (Fires{{b, 1, 2.0f}}));
}

TEST_F(FrTimer, IntervalAndTimeChecks)
{
    const HFrame f = Frame();
    for (float bad : {-0.001f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        KV_EXPECT_ASSERTS("FrTimer\\.cpp", "FrSetTimer: bad interval", FrSetTimer(f, 1, bad));
    KV_EXPECT_ASSERTS("FrTimer\\.cpp", "FrTimersAdvance: bad elapsed time",
                      FrTimersAdvance(std::numeric_limits<float>::quiet_NaN()));
    KV_EXPECT_ASSERTS("FrFrame\\.cpp", "null frame", FrSetTimer(0, 1, 1.0f));
    onFire = [](HFrame, int32_t) { FrTimersAdvance(0.1f); };
    FrSetTimer(f, 1, 0.0f);
    KV_EXPECT_ASSERTS("FrTimer\\.cpp", "FrTimersAdvance: re-entered", FrTimersAdvance(0.1f));
}

} // namespace
