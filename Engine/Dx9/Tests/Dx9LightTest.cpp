// Opcode 29 for Direct3D 9: the shader light entries.
#include <gtest/gtest.h>

#include "Engine/Dx9/Dx9Light.h"
#include "Engine/Gr/GrDdi.h"

namespace {

TEST(Dx9LightTest, RecordBecomesEntryN)
{
    // Zeroed so that the checks on the neighbouring entries 4 and 6 can tell an untouched entry
    // from a written one.
    Dx9LightEntry lights[DX9_LIGHT_COUNT] = {};
    DdiSetLight point{{sizeof point, DDI_OP_SET_LIGHT}, 5, 1, {0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f},
                      {1.0f, -2.0f, 3.0f}, 2.0f, 64.0f};
    EXPECT_EQ(Dx9LightSet(lights, &point), 0u);
    const Dx9LightEntry& e = lights[5];
    EXPECT_EQ(e.kind, 1u);
    EXPECT_FLOAT_EQ(e.vector[0], 1.0f);
    EXPECT_FLOAT_EQ(e.vector[1], -2.0f);
    EXPECT_FLOAT_EQ(e.vector[2], 3.0f);
    // Blue, green, red become red, green, blue, 0.
    const float diffuse[4] = {0.3f, 0.2f, 0.1f, 0.0f}, ambient[4] = {0.6f, 0.5f, 0.4f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(e.diffuse[i], diffuse[i]);
        EXPECT_FLOAT_EQ(e.ambient[i], ambient[i]);
    }
    // Matches 32 / 64, the record's last value, which is also the range.
    EXPECT_FLOAT_EQ(e.attenuation, 0.5f);
    EXPECT_FLOAT_EQ(e.range, 64.0f);
    // Only entry 5 changed.
    EXPECT_EQ(lights[4].kind, 0u);
    EXPECT_EQ(lights[6].range, 0.0f);

    // Slot 31 with a huge range: the stored range is capped at 1e19, while the attenuation is
    // still worked out from the uncapped 1e20.
    DdiSetLight far{{sizeof far, DDI_OP_SET_LIGHT}, 31, 0, {1, 1, 1}, {0, 0, 0}, {0, 0, -1}, 1e20f, 1e20f};
    Dx9LightSet(lights, &far);
    EXPECT_EQ(lights[31].kind, 0u);
    EXPECT_FLOAT_EQ(lights[31].range, 1e19f);
    EXPECT_FLOAT_EQ(lights[31].attenuation, 32.0f / 1e20f);

    // One past the last slot accepted above; it must stop the process rather than write beyond the
    // entries.
    far.slot = 32;
    EXPECT_DEATH(Dx9LightSet(lights, &far), "");
}

}   // namespace
