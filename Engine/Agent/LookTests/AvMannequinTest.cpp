// Mannequins: dressing builds the composite with its items and requests
// their files, placing moves the record only, drawing stops at 5000 units,
// undressing and shut-down release everything; index 64 is an assertion.
#include <gtest/gtest.h>

#include "Engine/Agent/AvMannequin.h"
#include "Engine/Agent/LookTests/AvLookKit.h"
#include "Engine/Agent/Tests/AvFakes.h"

TEST_F(LookTest, MannequinDressPlaceAndDraw)
{
    AvMannequinPlace(3, Vec3{100, 200, 0}, Vec2{0, 1});
    const uint32_t items[2] = {11, 12}, a[2] = {1, 2}, b[2] = {5, 6};
    AvMannequinDress(3, 0x1234, 2, items, a, b);
    EXPECT_EQ(g_look.calls, (std::vector<std::string>{
                                "CompositePlayerCreate 2 0 4660 100 200", "CompositeSetItem 11 1 5",
                                "CompositeSetItem 12 2 6", "DnRequestFiles 16 110 120",
                                "ModelSetPositionForward 100 200 0 1", "ModelSetSequenceById 0x8985fc38 0"}));
    AvMannequinRecord* r = AvMannequinGet(3);
    ASSERT_NE(r->model, nullptr);
    EXPECT_EQ(AvFakeModelOf(r->model)->scale, 2.5f);
    // Placing after dressing moves the record, not the model.
    g_look.calls.clear();
    AvMannequinPlace(3, Vec3{5100, 200, 0}, Vec2{1, 0});
    EXPECT_TRUE(AvLookCallsOf("ModelSetPositionForward").empty());
    EXPECT_EQ(r->position.x, 5100.0f);
    // Drawn only closer than 5000 units to the view point.
    TArray<HHandle> list;
    AvMannequinCollect(Vec3{100, 200, 0}, &list);
    EXPECT_TRUE(g_look.updated.empty());   // the record is 5000 away
    AvMannequinCollect(Vec3{101, 200, 0}, &list);
    EXPECT_EQ(g_look.updated.size(), 1u);
    // Indices never used have no record; 0-2 were made empty by the table's
    // growth and are not drawn.
    AvMannequinUndress(40);
    AvMannequinUndress(3);
    EXPECT_EQ(r->model, nullptr);
    EXPECT_EQ(r->composite, nullptr);
    EXPECT_EQ(g_look.openComposites, 0u);
    g_look.updated.clear();
    AvMannequinCollect(Vec3{5100, 200, 0}, &list);
    EXPECT_TRUE(g_look.updated.empty());
    // Dressed again at the new place; shut-down releases it.
    AvMannequinDress(3, 0x1234, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(AvLookCallsOf("ModelSetPositionForward").back(), "ModelSetPositionForward 5100 200 1 0");
    EXPECT_TRUE(AvLookCallsOf("DnRequestFiles").empty());
    EXPECT_EQ(g_look.openComposites, 1u);
    AvMannequinShutdown();
    EXPECT_EQ(g_look.openComposites, 0u);
}

TEST(LookDeathTest, MannequinIndexAbove63IsAnAssertion)
{
    EXPECT_DEATH(AvMannequinGet(64), "");
}
