/*
 * Checks which lights are gathered for a model's bound and which light records then reach the
 * device. A test creates lights and zones through the fixture, which keeps their handles for
 * closing, asks for a mask of light slots, then flushes the device and examines what was recorded.
 * Gathers made between two flushes share slots and records, so where a test flushes decides how
 * many records it must expect.
 */
#include "Engine/Gr/GrLight.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/Tests/GrTestUtil.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

GrBound BoundAt(float x, float y, float z, float r)
{
    // The one size r fills the scalar and all three components of the last member, so the bound is
    // equally large along each axis.
    return {{x, y, z}, r, {r, r, r}};
}

class GrLightTest : public GrTest {
protected:
    void TearDown() override
    {
        // Lights go before the zones they may have been created in, and the live count is read
        // only after both.
        for (HGrLight light : lights)
            HandleCloseSafe(light);
        for (HGrLightZone zone : zones)
            HandleCloseSafe(zone);
        EXPECT_EQ(GrLightLiveCount(), 0u);
        GrTest::TearDown();
    }
    HGrLight Add(HGrLight light)
    {
        lights.push_back(light);
        return light;
    }
    HGrLightZone AddZone(HGrLightZone zone)
    {
        zones.push_back(zone);
        return zone;
    }
    // Gathers for one model in its own batch; returns the lights mask.
    uint32_t Gather(const GrScopedDevice& device, const GrBound& bound, CGrLightZone* zone = nullptr,
                    uint32_t* result = nullptr)
    {
        uint32_t mask = 0, claimed = 0;
        // With one model in the batch and both masks starting at zero, the claimed slots must be
        // exactly that model's. The 1 allows point lights.
        const uint32_t r = GrLightGather(device.Slot(), zone, nullptr, bound, 1, &mask, &claimed);
        if (result)
            *result = r;
        EXPECT_EQ(mask, claimed);
        return mask;
    }
    // Submits and returns the light records sent.
    std::vector<DdiSetLight> Sent(const GrScopedDevice& device)
    {
        // Clearing the recorder before the flush limits the result to what this flush executes.
        ddirec::Reset();
        GrDeviceFlush(device.Get());
        std::vector<DdiSetLight> out;
        for (const ddirec::Exec& exec : ddirec::RecordsOf(DDI_OP_SET_LIGHT)) {
            EXPECT_EQ(exec.bytes.size(), 60u);
            out.push_back(exec.As<DdiSetLight>());
        }
        // The independent decoder reads the same light records, cleanly.
        size_t decoded = 0;
        for (const std::string& line : ddirec::Decode()) {
            EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
            // Searching backwards from position 0 can match only at the start of the line, so this
            // adds 1 for each line with that prefix.
            decoded += line.rfind("  SET_LIGHT 60 slot=", 0) == 0;
        }
        EXPECT_EQ(decoded, out.size());
        return out;
    }

    // Handles for TearDown to close. A test that closes a light itself must null its entry, or the
    // handle would be closed twice.
    std::vector<HGrLight> lights;
    std::vector<HGrLightZone> zones;
};

TEST_F(GrLightTest, RecordIsSentOncePerSlotContentAndAgainAfterAScene)
{
    GrScopedDevice device;
    HGrLight light = Add(GrLightCreate(GR_LIGHT_DIRECTIONAL, 0x00FF8040, 1.0f));
    // The length of 2 is deliberate: the record must hold the normalised direction, z = 2 / 2 = 1.
    GrLightSetDirection(light, {0, 0, 2}, 0);
    const GrBound model = BoundAt(0, 0, 0, 1);
    const uint32_t mask = Gather(device, model);
    // Unchanged content keeps its slot and adds no second record, hence the single record expected
    // below.
    EXPECT_EQ(Gather(device, model), mask);
    std::vector<DdiSetLight> sent = Sent(device);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, 0u);
    EXPECT_EQ(mask, 1u << sent[0].slot);
    EXPECT_FLOAT_EQ(sent[0].colour[0], 0x40 / 255.0f);   // blue
    EXPECT_FLOAT_EQ(sent[0].colour[1], 0x80 / 255.0f);   // green
    EXPECT_FLOAT_EQ(sent[0].colour[2], 1.0f);            // red
    EXPECT_NEAR(sent[0].vector[2], 1.0f, 5e-3f);   // the fast reciprocal square root
    EXPECT_EQ(sent[0].rangeNear, kInf);

    // The scene closed: the next use sends again. A colour change between
    // two models sends a new record in the same slot.
    Gather(device, model);
    GrLightSetAltColor(light, 0x000000FF, 0.5f);
    Gather(device, model);
    sent = Sent(device);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].slot, sent[0].slot);
    // Blue 0xFF scaled by the intensity: 255 / 255 * 0.5 = 0.5.
    EXPECT_FLOAT_EQ(sent[1].ambient[0], 0.5f);

    // Frame statistics: the peak of lights given to one model.
    const uint32_t before = g_grPerfCounters[5];
    Gather(device, model);
    GrLightFrameStats();
    // The statistic is a maximum, not a sum: five gathers of one light each raise the counter by
    // 1. The second call adds nothing because no gather came between.
    EXPECT_EQ(g_grPerfCounters[5], before + 1);
    GrLightFrameStats();
    EXPECT_EQ(g_grPerfCounters[5], before + 1);
    Sent(device);
}

TEST_F(GrLightTest, PointLightsReachByRangeAndUnchangedPositionSendsNothing)
{
    GrScopedDevice device;
    HGrLight point = Add(GrLightCreate(GR_LIGHT_POINT, 0x00FFFFFF, 1.0f));
    GrLightSetRange(point, 0, 10);
    GrLightSetPosition(point, {100, 0, 0}, 0);
    // The light at x = 100 with range 10 reaches down to x = 90. This bound ends at x = 5, while
    // the next one spans 94 to 96.
    EXPECT_EQ(Gather(device, BoundAt(0, 0, 0, 5)), 0u);
    EXPECT_NE(Gather(device, BoundAt(95, 0, 0, 1)), 0u);
    GrLightSetPosition(point, {100, 0, 0}, 0);
    EXPECT_NE(Gather(device, BoundAt(95, 0, 0, 1)), 0u);
    EXPECT_EQ(Sent(device).size(), 1u);
    // Point lights not allowed.
    uint32_t mask = 0, claimed = 0;
    // The result is 1 although no light was chosen: it reports that slots did not run out, not
    // that a light was found.
    EXPECT_EQ(GrLightGather(device.Slot(), nullptr, nullptr, BoundAt(95, 0, 0, 1), 0, &mask, &claimed), 1u);
    EXPECT_EQ(mask, 0u);
    Sent(device);
}

TEST_F(GrLightTest, PartitionedZoneAndExclusiveZone)
{
    GrScopedDevice device;
    HGrLight sun = Add(GrLightCreate(GR_LIGHT_DIRECTIONAL, 0x00FFFFFF, 1.0f));
    HGrLightZone zone = AddZone(GrLightZoneCreate(0));
    GrLightZoneSetBounds(zone, GrRectF{0, 0, 3072, 3072}, 4);
    HGrLight everywhere = Add(GrLightCreateInZone(zone, GR_LIGHT_POINT, 0x00FF0000, 1.0f));
    HGrLight local = Add(GrLightCreateInZone(zone, GR_LIGHT_POINT, 0x0000FF00, 1.0f));
    GrLightSetRange(local, 0, 50);
    GrLightSetPosition(local, {1000, 1000, 0}, 0);
    CGrLightZone* const z = GrLightZoneFromHandle(zone);
    // Far from the local light: the sun and the infinite-range light.
    const uint32_t far = Gather(device, BoundAt(2500, 2500, 0, 10), z);
    EXPECT_EQ(__builtin_popcount(far), 2);
    std::vector<DdiSetLight> sent = Sent(device);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].kind, 1u);   // the model's zone first
    EXPECT_EQ(sent[1].kind, 0u);
    // Near it: all three.
    EXPECT_EQ(__builtin_popcount(Gather(device, BoundAt(1040, 1000, 0, 20), z)), 3);
    // Flushes the three-light gather so that the next count holds only the exclusive zone's
    // record.
    Sent(device);
    // An exclusive zone: the default zone's sun does not count.
    HGrLightZone exclusive = AddZone(GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE));
    Add(GrLightCreateInZone(exclusive, GR_LIGHT_POINT, 0x000000FF, 1.0f));
    const uint32_t mask = Gather(device, BoundAt(0, 0, 0, 1), GrLightZoneFromHandle(exclusive));
    EXPECT_EQ(__builtin_popcount(mask), 1);
    sent = Sent(device);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, 1u);
    (void)sun;
    (void)everywhere;
}

TEST_F(GrLightTest, ThirtyThirdLightFindsNoSlotAndDestroyedLightsFreeTheirs)
{
    GrScopedDevice device;
    for (uint32_t i = 0; i < 32; ++i)
        Add(GrLightCreate(GR_LIGHT_DIRECTIONAL, i, 1.0f));
    uint32_t result = 0;
    EXPECT_EQ(Gather(device, BoundAt(0, 0, 0, 1), nullptr, &result), 0xFFFFFFFFu);
    EXPECT_EQ(result, 1u);
    HGrLight extra = Add(GrLightCreate(GR_LIGHT_DIRECTIONAL, 0x00FFFFFF, 1.0f));
    // No flush has happened since the 32 slots were taken, so all are still in use and the result
    // drops to 0.
    Gather(device, BoundAt(0, 0, 0, 1), nullptr, &result);
    EXPECT_EQ(result, 0u);
    Sent(device);

    // Destroying a light frees its slot for the next light; its entry names
    // no dead light.
    for (HGrLight& light : lights) {
        if (light != extra) {
            HandleClose(light);
            light = nullptr;
        }
    }
    HGrLight next = Add(GrLightCreate(GR_LIGHT_DIRECTIONAL, 0x00123456, 1.0f));
    const uint32_t mask = Gather(device, BoundAt(0, 0, 0, 1), nullptr, &result);
    EXPECT_EQ(result, 1u);
    // The two are the light that found no slot before and the new one.
    EXPECT_EQ(__builtin_popcount(mask), 2);
    EXPECT_EQ(Sent(device).size(), 2u);
    (void)next;
}

TEST_F(GrLightTest, WrongKindsAssert)
{
    GrScopedDevice device;
    HGrLight sun = Add(GrLightCreate(GR_LIGHT_DIRECTIONAL, 0, 1.0f));
    KV_EXPECT_ASSERTS("GrLight.cpp", ".*", GrLightSetRange(sun, 0, 1));
    // Light records carry kind 0 for directional and 1 for point, so 2 is neither.
    KV_EXPECT_ASSERTS("GrLight.cpp", ".*", GrLightCreate(2, 0, 1.0f));
}

}  // namespace
