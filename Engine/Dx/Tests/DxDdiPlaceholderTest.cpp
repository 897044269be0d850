// The graphics engine linked as the program links it, with the placeholder
// entries of both back ends: the back-end choice and the capability query
// take their failure paths, so the preferences' graphics recommendation gets
// a zero capability word and no video memory (the lowest settings), and no
// device can be created. Removed with the placeholders.

#include <gtest/gtest.h>

#include "Engine/Gr/GrDev.h"

TEST(DxDdiPlaceholderTest, TheEngineFindsNoBackEnd)
{
    char16_t name[4] = u"abc";
    uint32_t caps = 7;
    uint32_t memory = 7;
    // What the preferences ask when they recommend graphics settings.
    EXPECT_FALSE(GrDeviceQueryCaps(0, 0, 4, name, &caps, &memory));
    EXPECT_EQ(caps, 0u);
    EXPECT_EQ(memory, 0u);
    EXPECT_EQ(name[0], 0);
    uint32_t width = 1, height = 1, bits = 1, rate = 1;
    EXPECT_FALSE(GrDeviceGetAdapterInfo(0, 0, 0, &width, &height, &bits, &rate));
    EXPECT_EQ(GrDeviceCreate(0, 0, nullptr), nullptr);
    EXPECT_EQ(GrDeviceCreate(3, 0, nullptr), nullptr);
    EXPECT_FALSE(GrDeviceExists());
}
