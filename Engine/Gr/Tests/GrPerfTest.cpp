// Performance counters and their history on the Host's manual clock, the
// performance graphs as the back end's display reads them, and the blit
// diagnostic's text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Str.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrPerfGraph.h"
#include "Engine/Gr/Tests/GrTestUtil.h"

namespace {

using PerfTest = GrTest;

// Only a process in which no GrPerfFrame has run yet can show this, hence the fresh one.
// GR_PERF_CURRENT stays out of the loop because it counts at once: it reads 5 while the other four
// forms still read 0. The single GrPerfFrame then closes a frame of 5 draws, so the per-frame form
// gives 5 / 1 = 5.
TEST_F(PerfTest, BeforeTheFirstFrameEveryFormReadsZero)
{
    GR_IN_FRESH_PROCESS({
        GrPerfAddCounter(GR_PERF_DRAWS, 5);
        for (uint32_t form : {GR_PERF_PER_FRAME, GR_PERF_LAST_FRAME, GR_PERF_HISTORY, GR_PERF_TOTAL}) {
            EXPECT_EQ(GrPerfGetCounter(GR_PERF_DRAWS, form), 0u) << "form " << form;
            EXPECT_EQ(GrPerfGetCounter(GR_PERF_FRAMES, form), 0u) << "form " << form;
        }
        EXPECT_EQ(GrPerfGetCounter(GR_PERF_DRAWS, GR_PERF_CURRENT), 5u);
        GrPerfFrame();
        EXPECT_EQ(GrPerfGetCounter(GR_PERF_FRAMES, GR_PERF_HISTORY), 1u);
        EXPECT_EQ(GrPerfGetCounter(GR_PERF_DRAWS, GR_PERF_PER_FRAME), 5u);
    });
}

// In a fresh run, so that no snapshot of another test's clock is in the history.
TEST_F(PerfTest, HistoryHoldsAboutOneSecond)
{
    GR_IN_FRESH_PROCESS({
        HostClockUseManual(0);
        // 50 frames a second, 3 draws a frame.
        for (uint32_t frame = 0; frame < 200; ++frame) {
            // The draws go in and the clock moves before GrPerfFrame, so a frame closes with its
            // own 3 draws and a time 20 ms after the one before. One second then holds 1000 / 20 =
            // 50 frames and 50 x 3 = 150 draws, or 150 / 50 = 3 a frame, while the total keeps all
            // 200 x 3 = 600.
            GrPerfAddCounter(GR_PERF_DRAWS, 3);
            HostClockAdvance(20);
            GrPerfFrame();
        }
        EXPECT_EQ(GrPerfGetCounter(GR_PERF_FRAMES, GR_PERF_HISTORY), 50u);
        EXPECT_EQ(GrPerfGetCounter(GR_PERF_FRAMES, GR_PERF_PER_FRAME), 1u);
        EXPECT_EQ(GrPerfGetCounter(GR_PERF_DRAWS, GR_PERF_HISTORY), 150u);
        EXPECT_EQ(GrPerfGetCounter(GR_PERF_DRAWS, GR_PERF_PER_FRAME), 3u);
        EXPECT_EQ(GrPerfGetCounter(GR_PERF_DRAWS, GR_PERF_LAST_FRAME), 3u);
        EXPECT_EQ(GrPerfGetCounter(GR_PERF_DRAWS, GR_PERF_TOTAL), 600u);
        GrPerfAddCounter(GR_PERF_DRAWS, 2);
        EXPECT_EQ(GrPerfGetCounter(GR_PERF_DRAWS, GR_PERF_CURRENT), 2u);

        // After a pause of more than a second the history spans the pause: a
        // counter that grew by 7 over the 2 frames since reads (7 + 1) / 2.
        HostClockAdvance(5000);
        GrPerfFrame();
        HostClockAdvance(2000);
        GrPerfAddCounter(GR_PERF_BINDINGS, 4);
        GrPerfFrame();
        GrPerfAddCounter(GR_PERF_BINDINGS, 3);
        HostClockAdvance(10);
        GrPerfFrame();
        EXPECT_EQ(GrPerfGetCounter(GR_PERF_FRAMES, GR_PERF_HISTORY), 2u);
        EXPECT_EQ(GrPerfGetCounter(GR_PERF_BINDINGS, GR_PERF_HISTORY), 7u);
        EXPECT_EQ(GrPerfGetCounter(GR_PERF_BINDINGS, GR_PERF_PER_FRAME), 4u);
        HostClockUseSystem();
    });
}

TEST_F(PerfTest, OnlyTheBackEndsCountersCanBeAdded)
{
    const std::vector<uint32_t> allowed = {2, 6, 7, 14, 15, 16, 17};
    for (const uint32_t counter : allowed) {
        // Other tests in the same process may have left a count here, so the check is on the
        // growth of 9 and not on an absolute value.
        const uint32_t before = GrPerfGetCounter(counter, GR_PERF_CURRENT);
        GrPerfAddCounter(counter, 9);
        EXPECT_EQ(GrPerfGetCounter(counter, GR_PERF_CURRENT), before + 9) << "counter " << counter;
    }
    // The refused numbers include direct neighbours of the accepted ones: 3 after 2, 13 before 14
    // and 18 after 17. The pattern ends in .* because it spells out only the start of the asserted
    // condition.
    for (const uint32_t counter : {0u, 3u, 4u, 13u, 18u})
        KV_EXPECT_ASSERTS("GrPerf\\.cpp", "counter == GR_PERF_DRAWS.*", GrPerfAddCounter(counter, 1));
    KV_EXPECT_ASSERTS("GrPerf\\.cpp", "form <= GR_PERF_TOTAL", GrPerfGetCounter(0, 5));
}

// Follows one graph from creation through display to release. The script stands in for the
// display: it gets the description by the record's graph id and the values from the record itself,
// and keeps one line of text per record, so the comparison after the flush covers both the content
// and the order.
TEST_F(PerfTest, GraphsDescribeThemselvesAndQueueTheirValues)
{
    GrScopedDevice device;
    const char16_t* const names[2] = {u"Draws", u"Binds"};
    const uint32_t colours[2] = {0xFFFF0000, 0xFF00FF00};
    const char16_t* const labels[3] = {u"a", u"b", u"c"};
    const HGrPerfGraph graph = GrPerfGraphCreate(u"Batches", 2, names, colours, GrPerfRange{0, 50}, 3, labels);
    ASSERT_NE(graph, nullptr);

    // The display reads the description on first sight and the values when
    // the record executes.
    std::vector<std::string> seen;
    ddirec::SetScript(DDI_OP_PERF_GRAPH, [&seen](const ddirec::Context& context, DdiRecord* record) {
        const auto* const perf = reinterpret_cast<DdiPerfGraph*>(record);
        const char16_t* title = nullptr;
        uint32_t count = 0, labelCount = 0, mask = 0;
        const char16_t* const* seriesNames = nullptr;
        const char16_t* const* toggles = nullptr;
        const uint32_t* seriesColours = nullptr;
        GrPerfRange range = {};
        context.services->perfGraphGetInfo(perf->graphId, &title, &count, &seriesNames, &seriesColours, &range,
                                           &labelCount, &toggles, &mask);
        // The counts are tested first on purpose: an id without a graph reports 0 for both, so the
        // title, which may still be null then, never reaches StrCmpNW.
        if (count == 2 && labelCount == 3 && StrCmpNW(title, u"Batches") == 0) {
            // The line holds both values, the second colour, range.max, two string comparisons
            // where 0 means equal, and the mask. to_string writes floats with six decimals and the
            // colour in decimal, so 0xFF00FF00 becomes 4278255360.
            seen.push_back(std::to_string(perf->values[0]) + " " + std::to_string(perf->values[1]) + " " +
                           std::to_string(seriesColours[1]) + " " + std::to_string(range.max) + " " +
                           std::to_string(StrCmpNW(seriesNames[1], u"Binds")) + " " +
                           std::to_string(StrCmpNW(toggles[2], u"c")) + " " + std::to_string(mask));
            // Setting the item changes the mask that the next record reads: the first line ends in
            // 4294967295, all 32 bits set, and the second in 5.
            context.services->perfGraphSetHudItem(perf->graphId, 5);
        }
        return uint32_t(DDI_OK);
    });
    float values[2] = {1, 2};
    GrPerfGraphUpdate(graph, values);
    values[0] = 3;
    GrPerfGraphUpdate(graph, values);
    // This 4 follows the last update and must not show up, which proves that an update copies the
    // array. The two records share the graph's values: the first was queued with 1 and 2 but shows
    // 3 and 2, as the second does.
    values[1] = 4;
    GrDeviceFlush(device.Get());
    // Both records show the values of the time of the submission.
    EXPECT_EQ(seen, (std::vector<std::string>{"3.000000 2.000000 4278255360 50.000000 0 0 4294967295",
                                              "3.000000 2.000000 4278255360 50.000000 0 0 5"}));

    // An id without a graph describes nothing.
    uint32_t count = 9, labelCount = 9;
    // Both counts start at 9 so that the zeros below can only come from this call. The outputs
    // that are not wanted are passed as null.
    GrPerfGraphGetInfo(0, nullptr, &count, nullptr, nullptr, nullptr, &labelCount, nullptr, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(labelCount, 0u);

    // Closing a graph the back end holds releases its id there.
    const uint32_t id = ddirec::RecordsOf(DDI_OP_PERF_GRAPH).back().Word(8);
    // The id is marked as held on this device's slot before the close, because the release record
    // expected below is for an id the back end holds. That record is looked up only after
    // GrDeviceEndFrame.
    GrIdSetResident(device.Slot(), GR_KIND_PERF_GRAPH, id);
    HandleClose(graph);
    GrPerfGraphGetInfo(id, nullptr, &count, nullptr, nullptr, nullptr, &labelCount, nullptr, nullptr);
    EXPECT_EQ(count, 0u);
    GrDeviceEndFrame(device.Get());
    // at(0) throws if no release was recorded, so a lost release fails here instead of reading
    // past the end.
    const auto release = ddirec::RecordsOf(DDI_OP_RELEASE).at(0).As<DdiRelease>();
    EXPECT_EQ(release.kind, uint32_t(GR_KIND_PERF_GRAPH));
    EXPECT_EQ(release.id, id);

    const char16_t* many[33] = {};
    KV_EXPECT_ASSERTS("GrPerfGraph\\.cpp", "labelCount <= GR_PERF_GRAPH_MAX_LABELS",
                      GrPerfGraphCreate(u"x", 2, names, colours, GrPerfRange{0, 1}, 33, many));
    KV_EXPECT_ASSERTS("GrPerfGraph\\.cpp", "title != nullptr.*",
                      GrPerfGraphCreate(nullptr, 2, names, colours, GrPerfRange{0, 1}, 0, nullptr));
}

TEST_F(PerfTest, BlitFailureText)
{
    char text[256];
    // Flags 7 set all three notes and flags 2 below only the alpha one. The notes have a fixed
    // order of their own, not that of the bits: 2 is the middle bit, yet its note comes last.
    GrFormatBltFailure(text, sizeof text, "DdiTextureBlt", IMG_FORMAT_DXT1, IMG_FORMAT_RGB_565, 7);
    EXPECT_STREQ(text, "DdiTextureBlt: No direct blitter for conversion from DXT1 to RGB 565 (blending) (preserve rgb) "
                       "(preserve alpha)");
    GrFormatBltFailure(text, sizeof text, "GrImageBlt", IMG_FORMAT_P_8, IMG_FORMAT_A_8, 2);
    EXPECT_STREQ(text, "GrImageBlt: No direct blitter for conversion from P 8 to A 8 (preserve alpha)");
    // There is no text to compare here; the call only has to return, with no flag set.
    GrLogBltFailure("GrImageBlt", IMG_FORMAT_P_8, IMG_FORMAT_A_8, 0);
}

}  // namespace
