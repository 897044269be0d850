// The scroll bar: geometry against an independent Python model
// (scrollgeom.py), clamps, measuring, spans brought into view, presses with
// the repeat timer, keys, thumb drags and the animated scroll.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/Tests/CtlTestSupport.h"
#include "TestSupport/KvTest.h"

namespace {

class CtlScroll : public CtlTest {
protected:
    // A bar, with an optional procedure pushed above it (a skin).
    HFrame Bar(uint32_t style, float w, float h, int32_t lo, int32_t hi, uint32_t page, int32_t value,
               FrProc skin = nullptr)
    {
        const HFrame bar = FrCreate(parent, style, 9, CtlScrollProc, 0, nullptr);
        if (skin != nullptr) FrAddProc(bar, skin, 0);
        SetPos(bar, 0, 0, w, h);
        const int32_t range[2] = {lo, hi};
        CtlSendMsg73(bar, reinterpret_cast<uintptr_t>(range));
        CtlSendMsg71(bar, page);
        CtlSendMsg72(bar, static_cast<uintptr_t>(value));
        Update();
        return bar;
    }
    static void Mouse(HFrame frame, uint32_t message, float x, float y, uint32_t captured = 1)
    {
        FrMouseRecord mouse = {0, 0, x, y, 1, captured, 0};
        FrSendFrameMsg(FrResolve(frame), message, reinterpret_cast<uintptr_t>(&mouse), nullptr);
    }
    static void Time(float seconds)
    {
        const float times[2] = {seconds, seconds};
        FrBroadcast(FR_MSG_TIME, reinterpret_cast<uintptr_t>(times), nullptr);
    }
    std::vector<std::pair<uint32_t, int32_t>> Notes(HFrame frame) const
    {
        std::vector<std::pair<uint32_t, int32_t>> out;
        for (const Note& n : notes) {
            if (n.frame == frame && n.code >= FR_NOTIFY_CONTROL) out.emplace_back(n.code, int32_t(n.arg));
        }
        return out;
    }
    using Notes_ = std::vector<std::pair<uint32_t, int32_t>>;
};

TEST_F(CtlScroll, GeometryFollowsTheModel)
{
    const char* const cases[] = {
        "v 12 200 0 99 10 0 0",        // a small page: the thumb's 32-unit floor
        "v 12 200 0 99 50 20 0",       // half the range
        "v 12 200 0 9 20 0 0",         // the page holds the range: the thumb fills the track
        "v 12 200 0 99 10 0 4096",     // reversed: min puts the thumb at the maximum end
        "v 12 20 0 99 10 0 0",         // shorter than two arrows: half-length arrows, no track
        "v 12 200 0 99 10 5 8192",     // arrows only
        "h 200 12 0 99 10 30 0",
        "h 200 12 0 99 10 30 4096",
        "h 300 16 -50 49 25 0 0",      // the offset counts from value 0
        "h 90 12 0 99 90 3 0",         // a very small track: the floor is half the track
    };
    std::string input;
    for (const char* c : cases) input += std::string(c) + "\n";
    std::ifstream file(KV_SOURCE_DIR "/Engine/Controls/Tests/scrollgeom.py");
    std::stringstream script;
    script << file.rdbuf();
    std::istringstream expected(KvRunPython(script.str(), input));
    ASSERT_FALSE(expected.str().empty()) << "the model did not run";

    for (const char* c : cases) {
        std::istringstream fields(c);
        char orient;
        float w, h;
        int32_t lo, hi, value;
        uint32_t page, style;
        fields >> orient >> w >> h >> lo >> hi >> page >> value >> style;
        std::vector<std::string> drawn;
        Rec(1).handler = [&](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
            const auto* e = reinterpret_cast<const FrElementRecord*>(arg);
            // The framework's own background request (kind 0) is not the bar's.
            if (record->message == FR_MSG_ELEMENT && e->kind != 0) {
                char line[160];
                std::snprintf(line, sizeof(line), "%u %.4f %.4f %.4f %.4f", e->kind, e->rect[0], e->rect[1],
                              e->rect[2], e->rect[3]);
                drawn.emplace_back(line);
            }
            return std::nullopt;
        };
        const uint32_t horizontal = orient == 'h' ? uint32_t{CTL_SCROLL_HORIZONTAL} : 0u;
        const HFrame bar = Bar(style | horizontal, w, h, lo, hi, page, value, RecProcAt(1));
        std::vector<std::string> model;
        for (std::string line; std::getline(expected, line) && line != "end";) model.push_back(line);
        EXPECT_EQ(drawn, model) << c;
        Rec(1).handler = nullptr;
        FrDestroy(bar);
    }
}

TEST_F(CtlScroll, ClampsPagesAndMeasures)
{
    const HFrame bar = Bar(0, 12, 200, 0, 9, 20, 5);
    EXPECT_EQ(CtlQueryMsg67(bar), 0u) << "the page holds the range: every clamp gives min";
    CtlSendMsg72(bar, 7);
    EXPECT_EQ(CtlQueryMsg67(bar), 0u);
    Mouse(bar, FR_MSG_MOUSE_DOWN, 6, 100);   // on the thumb, which fills the track
    Mouse(bar, FR_MSG_MOUSE_MOVE, 6, 40);
    Mouse(bar, FR_MSG_MOUSE_UP, 6, 40, 0);
    EXPECT_TRUE(Notes(bar).empty()) << "a drag raises nothing";
    CtlSendMsg71(bar, 0);
    EXPECT_EQ(CtlGetMsg66(bar), 1u) << "page 0 is stored as 1";
    CtlSendMsg72(bar, 100);
    EXPECT_EQ(CtlQueryMsg67(bar), 9u);
    const CtlScrollRange range = CtlScrollGetRange(bar);
    EXPECT_EQ(range.min, 0);
    EXPECT_EQ(range.max, 9);
    EXPECT_TRUE(CtlScrollCanScroll(bar));
    CtlSendMsg71(bar, 10);
    EXPECT_FALSE(CtlScrollCanScroll(bar));

    float size[2];
    const float available[2] = {50, 300};
    FrMeasure(bar, available, size);
    EXPECT_EQ(size[0], 12);
    EXPECT_EQ(size[1], 300) << "raised to the available length";
    const HFrame arrows = Bar(CTL_SCROLL_ARROWS_ONLY | CTL_SCROLL_HORIZONTAL, 100, 12, 0, 9, 1, 0);
    FrMeasure(arrows, available, size);
    EXPECT_EQ(size[0], 24) << "exactly two arrows";
    EXPECT_EQ(size[1], 12);
    const int32_t inverted[2] = {5, 4};
    KV_EXPECT_ASSERTS("CtlScroll\\.cpp", "CtlScrollProc: a range must not end before it starts",
                      CtlSendMsg73(bar, reinterpret_cast<uintptr_t>(inverted)));
}

TEST_F(CtlScroll, SpansAreBroughtIntoView)
{
    struct Case {
        int32_t value, first, end;
        int32_t wanted;   // -1: no notification
    };
    const Case cases[] = {{0, 10, 12, 7}, {0, 10, 20, 10}, {30, 10, 12, 10}, {30, 10, 20, 15},
                          {30, 10, 50, -1}, {30, 31, 33, -1}};
    const HFrame bar = Bar(0, 12, 200, 0, 1000, 5, 0);
    for (const Case& c : cases) {
        CtlSendMsg72(bar, static_cast<uintptr_t>(c.value));
        notes.clear();
        const int32_t span[2] = {c.first, c.end};
        FrSendMsg70(bar, reinterpret_cast<uintptr_t>(span));
        if (c.wanted < 0)
            EXPECT_TRUE(Notes(bar).empty()) << c.first << "-" << c.end << " at " << c.value;
        else
            EXPECT_EQ(Notes(bar), (Notes_ {{10, c.wanted}})) << c.first << "-" << c.end << " at " << c.value;
    }
}

TEST_F(CtlScroll, HeldArrowsRepeatAndKeysStep)
{
    // Vertical, 200 high with 12-unit arrows: the maximum-end arrow is y 0..12.
    const HFrame bar = Bar(0, 12, 200, 0, 99, 10, 50);
    Mouse(bar, FR_MSG_MOUSE_DOWN, 6, 5);
    EXPECT_EQ(Notes(bar).size(), 1u) << "at once";
    FrTimersAdvance(0.4f);
    EXPECT_EQ(Notes(bar).size(), 1u);
    FrTimersAdvance(0.1f);
    EXPECT_EQ(Notes(bar).size(), 2u) << "again after 0.5 s";
    FrTimersAdvance(0.1f);
    FrTimersAdvance(0.1f);
    EXPECT_EQ(Notes(bar).size(), 4u) << "then every 0.1 s";
    Mouse(bar, FR_MSG_MOUSE_MOVE, 6, 100);
    FrTimersAdvance(0.1f);
    EXPECT_EQ(Notes(bar).size(), 4u) << "off the arrow: no notification";
    EXPECT_EQ(FrTimerCount(bar), 1u) << "but the timer runs";
    EXPECT_EQ(CtlGetMsg65(bar), 1u) << "the arrow at the maximum end is pressed";
    Mouse(bar, FR_MSG_MOUSE_UP, 6, 100, 0);
    EXPECT_EQ(FrTimerCount(bar), 0u);
    EXPECT_EQ(CtlGetMsg65(bar), 0u);
    EXPECT_EQ(Notes(bar), (Notes_ {{6, 0}, {6, 0}, {6, 0}, {6, 0}}));

    const HFrame reversed = Bar(CTL_SCROLL_REVERSED, 12, 200, 0, 99, 10, 50);
    Mouse(reversed, FR_MSG_MOUSE_DOWN, 6, 5);
    Mouse(reversed, FR_MSG_MOUSE_UP, 6, 5, 0);
    EXPECT_EQ(Notes(reversed), (Notes_ {{7, 0}}));

    notes.clear();
    for (uint32_t code : {26u, 27u, 28u, 30u, 29u, 31u, 20u}) {
        FrKeyRecord key = {code, 0, 0};
        FrSendFrameMsg(FrResolve(bar), FR_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(&key), nullptr);
    }
    EXPECT_EQ(Notes(bar), (Notes_ {{8, 0}, {9, 0}, {6, 0}, {6, 0}, {7, 0}, {7, 0}}));
}

TEST_F(CtlScroll, TheThumbFollowsADrag)
{
    // Track 12..188 (176 long), page 10 of 100: S = 32, k = 144 / 90 = 1.6. At
    // value 0 the thumb spans 156..188 on a vertical bar (12..44 reversed), and
    // 12..44 on a horizontal one (156..188 reversed). Each drag moves the thumb
    // 16 units away from the minimum's end (10 values), moves without a change,
    // then goes beyond the end (clamped to 90).
    struct Case {
        uint32_t style;
        float press, moved, beyond;   // along the bar's axis
    };
    const Case cases[] = {
        {0, 180, 164, 0},
        {CTL_SCROLL_REVERSED, 20, 36, 200},
        {CTL_SCROLL_HORIZONTAL, 20, 36, 300},
        {CTL_SCROLL_HORIZONTAL | CTL_SCROLL_REVERSED, 180, 164, 0},
    };
    for (const Case& c : cases) {
        const bool horizontal = (c.style & CTL_SCROLL_HORIZONTAL) != 0;
        const HFrame bar = Bar(c.style, horizontal ? 200 : 12, horizontal ? 12 : 200, 0, 99, 10, 0);
        const auto at = [&](uint32_t message, float along, uint32_t captured = 1) {
            Mouse(bar, message, horizontal ? along : 6, horizontal ? 6 : along, captured);
        };
        at(FR_MSG_MOUSE_DOWN, c.press);
        EXPECT_EQ(CtlGetMsg65(bar), 5u) << std::hex << c.style;
        at(FR_MSG_MOUSE_MOVE, c.moved);
        at(FR_MSG_MOUSE_MOVE, c.moved);   // no change, no notification
        at(FR_MSG_MOUSE_MOVE, c.beyond);
        at(FR_MSG_MOUSE_UP, c.beyond, 0);
        EXPECT_EQ(Notes(bar), (Notes_ {{10, 10}, {10, 90}})) << std::hex << c.style;
        FrDestroy(bar);
    }
}

TEST_F(CtlScroll, AnAnimatedScrollAddsUpExactly)
{
    // A recording procedure above the bar sees the broadcasts the frame gets.
    const HFrame bar = Bar(0, 12, 200, 0, 1000, 10, 0, RecProcAt(1));
    FrSendMsg69(bar, 100);
    std::vector<int32_t> steps;
    for (int i = 0; i < 6; ++i) {
        notes.clear();
        Time(0.05f);
        for (const auto& [code, value] : Notes(bar)) {
            steps.push_back(value - int32_t(CtlQueryMsg67(bar)));
            CtlSendMsg72(bar, static_cast<uintptr_t>(value));   // the parent applies it
        }
    }
    // f(x) = 1 - (1 - 4x)^2 at 0.05 s steps: 36, 64, 84, 96, 100 percent.
    EXPECT_EQ(steps, (std::vector<int32_t> {36, 28, 20, 12, 4}));
    EXPECT_EQ(CtlQueryMsg67(bar), 100u);
    const size_t received = RecTraceOf(FR_MSG_TIME).size();
    Time(0.05f);
    EXPECT_EQ(RecTraceOf(FR_MSG_TIME).size(), received) << "unregistered once the scroll ended";

    // A press stops a running scroll.
    FrSendMsg69(bar, -50);
    Time(0.05f);
    Mouse(bar, FR_MSG_MOUSE_DOWN, 6, 100);
    Mouse(bar, FR_MSG_MOUSE_UP, 6, 100, 0);
    notes.clear();
    Time(0.05f);
    Time(0.05f);
    EXPECT_TRUE(Notes(bar).empty());

    // Amounts that do not divide evenly still add up.
    FrSendMsg69(bar, 7);
    int32_t total = 0;
    for (int i = 0; i < 9; ++i) {
        notes.clear();
        Time(0.03f);
        for (const auto& [code, value] : Notes(bar)) {
            total += value - int32_t(CtlQueryMsg67(bar));
            CtlSendMsg72(bar, static_cast<uintptr_t>(value));
        }
    }
    EXPECT_EQ(total, 7);
}

} // namespace
