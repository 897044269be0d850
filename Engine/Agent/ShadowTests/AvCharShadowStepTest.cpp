// The character's shadow step over the real shadow module: a shadow is made
// when wanted within reach of the camera (the distance given); a position out of reach (it comes
// from the server) or not a number closes the shadow instead of stopping the
// process, and a later position within reach makes a new one.
#include <gtest/gtest.h>

#include <limits>

#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/AvShadow.h"
#include "Engine/Agent/ShadowTests/AvShadowFakes.h"

namespace {

TEST(CharShadowStep, OutOfReachOrNotANumberClosesTheShadowInsteadOfAsserting)
{
    ShadowFakeReset();
    int modelTag = 0;
    const HModel model = reinterpret_cast<HModel>(&modelTag);
    struct Case {
        float x;
        bool kept;
    };
    const Case cases[] = {{100.0f, true},   {1499.0f, true}, {1500.0f, false},
                          {100.0f, true},   {5.0e6f, false}, {std::numeric_limits<float>::quiet_NaN(), false},
                          {-1499.0f, true}, {0.0f, true}};
    HShadow shadow = nullptr;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.x);
        const Vec3 position{k.x, 0, 0};
        ShadowStep(&shadow, model, position, k.x < 0 ? -k.x : k.x, 0, 1.0f, 0, 1, 0.016f);
        EXPECT_EQ(shadow != nullptr, k.kept);
    }
    // Not wanted closes it whatever the distance.
    ShadowStep(&shadow, model, Vec3{10, 0, 0}, 10.0f, 0, 1.0f, 0, 0, 0.016f);
    EXPECT_EQ(shadow, nullptr);
    ShadowShutdown();
}

} // namespace
