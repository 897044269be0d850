// Debug display modes: the performance display record, the objects of modes
// 2..5, the forced colour clear and the choice of replacement entries.

#include <gtest/gtest.h>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDebug.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Tests/GrTestUtil.h"
#include "TestSupport/KvTest.h"

namespace {

using DebugTest = GrTest;
using DebugDeathTest = GrTest;

// Returns the show values of the records since the last ddirec::Reset, oldest first. Offset 8 is
// the first field after the record's head.
std::vector<uint32_t> HudWords()
{
    std::vector<uint32_t> words;
    for (const ddirec::Exec& exec : ddirec::RecordsOf(DDI_OP_SHOW_PERF_HUD))
        words.push_back(exec.Word(8));
    return words;
}

// Mode 1 turns the performance display on and attaches no object. Modes 2 to 5 send 0 for the
// display and attach an object, which mode 0 drops again.
TEST_F(DebugTest, ModesSendThePerfDisplayAndAttachObjects)
{
    GrScopedDevice device;
    GrDeviceSetDebugMode(device.Get(), 1);
    GrDeviceFlush(device.Get());
    EXPECT_EQ(HudWords(), std::vector<uint32_t>{1});
    EXPECT_FALSE(GrDevHasDebugDisplay(GrDevResolve(device.Get())));
    EXPECT_EQ(GrDeviceGetDebugMode(device.Get()), 1u);
    GrDeviceSetDebugMode(device.Get(), 0);
    GrDeviceFlush(device.Get());
    // Nothing was reset in between, so the list still begins with the 1 of the first flush.
    EXPECT_EQ(HudWords(), (std::vector<uint32_t>{1, 0}));

    // Modes 2 and 3 turn a depth-only clear into colour and depth, to 0x80;
    // modes 4 and 5 leave it alone.
    for (uint32_t mode = 2; mode <= 5; ++mode) {
        GrDeviceSetDebugMode(device.Get(), mode);
        EXPECT_TRUE(GrDevHasDebugDisplay(GrDevResolve(device.Get()))) << mode;
        const uint32_t black = 0xFF000000u;
        // The mode's record is still queued here and goes out with the flush below, which is why
        // HudWords finds one 0 after the reset.
        ddirec::Reset();
        GrDeviceClear(device.Get(), DDI_CLEAR_DEPTH, &black);
        GrDeviceFlush(device.Get());
        const std::vector<ddirec::Exec> clears = ddirec::RecordsOf(DDI_OP_CLEAR);
        ASSERT_EQ(clears.size(), 1u) << mode;
        // The flag bits are 1 for colour and 2 for depth, so an untouched depth clear reads 2 and
        // a forced one 3.
        const bool forced = mode <= 3;
        EXPECT_EQ(clears[0].Word(8), forced ? 3u : 2u) << mode;
        EXPECT_EQ(clears[0].Word(12), forced ? 0x80u : black) << mode;
        EXPECT_EQ(HudWords(), std::vector<uint32_t>{0}) << mode;
    }
    GrDeviceSetDebugMode(device.Get(), 0);
    EXPECT_FALSE(GrDevHasDebugDisplay(GrDevResolve(device.Get())));
}

TEST_F(DebugTest, SixEntryObjectChoosesByGroup)
{
    GrScopedDevice device;
    GrDebugDisplay* display = GrDebugDisplayCreate(5);
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(display->entryCount, 6u);
    for (uint32_t e = 0; e < 6; ++e) {
        ASSERT_NE(display->entries[e].material, nullptr) << e;
        // Odd entries carry 0x80 on top of 0x100; even ones have 0x100 alone.
        EXPECT_EQ(display->entries[e].materialFlags & 0x180, (e & 1) ? 0x180u : 0x100u) << e;
    }
    struct Case {
        uint32_t materialFlags, definitionFlags, entry;
    };
    // In these rows 0x80 in the material flags leads to an odd entry: 0x20080 gives 5 and 0x80
    // gives 1. Without it, 0x04000000 in the definition flags gives 2 and no flags give 0.
    for (const Case& c : {Case{0x20080, 0, 5}, Case{0, 0x04000000, 2}, Case{0x80, 0, 1}, Case{0, 0, 0}}) {
        // The four values are passed by address and replaced by the chosen entry's; 99 is a
        // starting id that must be gone afterwards.
        uint32_t def = 99, defFlags = c.definitionFlags, collage = 99, flags = c.materialFlags;
        display->ChooseReplacement(&def, &defFlags, &collage, &flags);
        const GrDebugEntry& want = display->entries[c.entry];
        EXPECT_EQ(def, want.definitionId) << c.entry;
        EXPECT_EQ(collage, want.collageId) << c.entry;
        EXPECT_EQ(flags, want.materialFlags) << c.entry;
        EXPECT_EQ(defFlags, want.definitionFlags) << c.entry;
    }
    // The entries differ by colour: their collages are distinct where the colours are.
    EXPECT_NE(display->entries[0].collageId, display->entries[2].collageId);
    // Creation handed the test a reference, which it has to give back.
    display->RefRelease();
    EXPECT_EQ(GrDebugDisplayCreate(1), nullptr);
}

TEST_F(DebugDeathTest, ModeSixAsserts)
{
    KV_EXPECT_ASSERTS("GrDev\\.cpp", "mode <= 5", {
        GrScopedDevice device;
        GrDeviceSetDebugMode(device.Get(), 6);
    });
}

}  // namespace
