// The compass's flag mode on a recording sink with a manual key timer:
// arming by key and by button, the double press that removes a flag, the
// cancels, and the drops on markers, on the disc and with the modifier.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Products/Kv/Windows/World/CompassFlagMode.h"

// The programs' tests share one translation unit: helpers stay in their own namespace.
namespace compass_flag_mode_test {

namespace {

// Records what the flag mode asks, as text; runs the key timer on a manual clock.
class Sink : public ICompassFlagSink {
public:
    bool HasButtons() override { return buttons; }
    bool Available(uint32_t slot) override { return slot <= usable; }
    bool Placed(uint32_t slot) override { return (placed >> slot & 1) != 0; }
    void StartKeyTimer(float seconds) override
    {
        timerAt = now + seconds;
        calls.push_back("timer");
    }
    void StopKeyTimer() override { timerAt = -1; }
    void BeginDrag() override { calls.push_back("drag"); }
    void EndDrag() override { calls.push_back("end"); }
    void Rebuild() override {}
    void RemoveFlag(uint32_t slot) override { calls.push_back("remove " + std::to_string(slot)); }
    void PlaceFlag(uint32_t slot, const Vec2& p) override
    {
        calls.push_back("place " + std::to_string(slot) + " " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
    }
    void SendFlag(uint32_t slot, float x, float y, uint32_t plane) override
    {
        calls.push_back("send " + std::to_string(slot) + " " + std::to_string(int(x)) + "," + std::to_string(int(y)) +
                        " " + std::to_string(plane));
    }

    // Moves the clock; the key timer fires once when due, then every tick runs.
    void Advance(CompassFlagMode& mode, float seconds)
    {
        for (float end = now + seconds; now < end - 1e-6f;) {
            now += 0.01f;
            if (timerAt >= 0 && now >= timerAt - 1e-6f) {
                timerAt = -1;
                mode.KeyTimer(*this);
            }
            mode.Tick(*this);
        }
    }

    bool buttons = true;
    uint32_t usable = 3;    // slots up to this one are usable
    uint32_t placed = 0;    // bit n: slot n's flag is placed
    float now = 0, timerAt = -1;
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

} // namespace

TEST(CompassFlagMode, KeysArmAfterTheDelayRemoveOnADoublePressAndCancel)
{
    // One press arms after 0.2 s; the next tick begins the drag.
    {
        Sink sink;
        CompassFlagMode mode;
        mode.Key(2, sink);
        sink.Advance(mode, 0.15f);
        EXPECT_EQ(mode.armed, 4u) << "not before the key time";
        sink.Advance(mode, 0.1f);
        EXPECT_EQ(mode.armed, 2u);
        EXPECT_EQ(sink.calls, (Calls{"timer", "drag"}));
        // The armed slot's key disarms it (after the key time).
        mode.Key(2, sink);
        sink.Advance(mode, 0.3f);
        EXPECT_EQ(mode.armed, 4u);
        EXPECT_EQ(sink.calls.back(), "end");
    }
    // Two presses within 0.2 s remove the placed flag without arming.
    {
        Sink sink;
        sink.placed = 1u << 1;
        CompassFlagMode mode;
        mode.Key(1, sink);
        sink.Advance(mode, 0.1f);
        mode.Key(1, sink);
        sink.Advance(mode, 0.5f);
        EXPECT_EQ(mode.armed, 4u);
        EXPECT_EQ(sink.calls, (Calls{"timer", "remove 1", "end"}));
    }
    // The same without a placed flag does nothing.
    {
        Sink sink;
        CompassFlagMode mode;
        mode.Key(0, sink);
        mode.Key(0, sink);
        sink.Advance(mode, 0.5f);
        EXPECT_EQ(mode.armed, 4u);
        EXPECT_EQ(sink.calls, (Calls{"timer"}));
    }
    // Key 4 and the cancel message disarm; an unusable slot and a compass
    // without buttons ignore their keys.
    {
        Sink sink;
        CompassFlagMode mode;
        mode.Key(3, sink);
        sink.Advance(mode, 0.3f);
        ASSERT_EQ(mode.armed, 3u);
        mode.Key(4, sink);
        EXPECT_EQ(mode.armed, 4u);
        mode.Key(0, sink);
        sink.Advance(mode, 0.3f);
        ASSERT_EQ(mode.armed, 0u);
        sink.calls.clear();
        mode.Cancel(sink);
        EXPECT_EQ(mode.armed, 4u);
        EXPECT_EQ(sink.calls, (Calls{"remove 4", "end"}));
        sink.usable = 1;
        sink.calls.clear();
        mode.Key(2, sink);
        sink.buttons = false;
        mode.Key(1, sink);
        sink.Advance(mode, 0.5f);
        EXPECT_TRUE(sink.calls.empty());
        EXPECT_EQ(mode.armed, 4u);
    }
    Sink sink;
    CompassFlagMode mode;
    EXPECT_DEATH(mode.Key(5, sink), "");
}

TEST(CompassFlagMode, ReleasesOnTheButtons)
{
    struct Row {
        CompassFlagHit hit;
        uint32_t armedBefore;
        uint32_t armed;
        Calls calls;      // after the next tick
    };
    const Row rows[] = {
        {{1, false, false}, 4, 1, {"drag"}},            // arms and begins the drag
        {{2, false, false}, 1, 2, {}},                  // another slot while dragging
        {{4, false, false}, 1, 4, {"end"}},             // off the buttons: the drag ends
        {{4, true, false}, 4, 4, {"remove 4"}},         // the clear button
        {{3, false, true}, 2, 4, {}},                   // an unusable slot
    };
    for (const Row& r : rows) {
        Sink sink;
        CompassFlagMode mode;
        mode.armed = r.armedBefore;
        mode.pending = 2;
        mode.Release(r.hit, sink);
        mode.Tick(sink);
        EXPECT_EQ(mode.armed, r.armed) << r.hit.element;
        EXPECT_EQ(mode.pending, 4u);
        EXPECT_EQ(sink.calls, r.calls) << r.hit.element;
    }
}

TEST(CompassFlagMode, DropsOnMarkersTheDiscAndWithTheModifier)
{
    struct Row {
        const char* what;
        uint32_t armed;
        CompassFlagHit hit;
        bool modifier;
        CompassFlagMarker marker;
        uint32_t armedAfter;
        Calls calls;
    };
    const Row rows[] = {
        {"on a marker: its position at once", 2, {}, false, {9, 1200, -300, 1}, 4, {"send 2 1200,-300 1"}},
        {"the party flag on a marker", 0, {}, false, {0xFFFFFFF0u, 5, 6, 0}, 4, {"send 0 5,6 0"}},
        {"on the empty disc: the canvas places it", 1, {}, false, {}, 4, {"place 1 40,70"}},
        {"with the modifier on a button: that flag goes", 1, {3, false, false}, true, {}, 4, {"remove 3"}},
        {"with the modifier off the buttons: every flag", 1, {}, true, {}, 4, {"remove 4"}},
        {"on the clear button", 2, {4, true, false}, false, {}, 4, {"remove 4"}},
        {"on another button: that slot is armed", 1, {2, false, false}, false, {}, 2, {"drag"}},
        {"on its own button", 1, {1, false, false}, false, {}, 4, {}},
        {"on an unusable button", 1, {3, false, true}, false, {}, 1, {}},
    };
    for (const Row& r : rows) {
        Sink sink;
        CompassFlagMode mode;
        mode.armed = r.armed;
        mode.Drop(r.hit, r.modifier, r.marker, {40, 70}, sink);
        mode.Tick(sink);
        EXPECT_EQ(mode.armed, r.armedAfter) << r.what;
        EXPECT_EQ(sink.calls, r.calls) << r.what;
    }
    // Without flag buttons the drop is over no button.
    Sink sink;
    sink.buttons = false;
    CompassFlagMode mode;
    mode.armed = 3;
    mode.Drop({2, false, false}, false, {}, {10, 20}, sink);
    EXPECT_EQ(sink.calls, (Calls{"place 3 10,20"}));
}

} // namespace compass_flag_mode_test
