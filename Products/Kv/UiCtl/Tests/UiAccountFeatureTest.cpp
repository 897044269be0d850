// The account feature kinds: amounts summed over each kind's feature ids
// from the session's counts (a recording double here), names, and the kind
// of a feature id.
#include <gtest/gtest.h>

#include <map>

#include "Products/Kv/UiCtl/UiAccountFeature.h"

namespace {
std::map<uint32_t, uint32_t> g_featureCounts;
} // namespace

uint32_t GcGetFeatureCount(uint32_t featureId)
{
    const auto it = g_featureCounts.find(featureId);
    return it != g_featureCounts.end() ? it->second : 0;
}

namespace {

TEST(UiAccountFeature, KindsSumTheirFeatures)
{
    g_featureCounts = {{44, 2}, {2, 1}, {36, 4}, {45, 7}, {1, 9}};
    const uint32_t amounts[UI_ACCOUNT_FEATURE_KINDS] = {0, 4, 0, 3, 7};
    const uint32_t names[UI_ACCOUNT_FEATURE_KINDS] = {2076, 78987, 2077, 2074, 2075};
    for (uint32_t kind = 0; kind < UI_ACCOUNT_FEATURE_KINDS; ++kind) {
        EXPECT_EQ(UiAccountFeatureGetAmount(kind), amounts[kind]) << kind;
        EXPECT_EQ(UiAccountFeatureGetConst(kind), names[kind]) << kind;
    }
    const std::pair<uint32_t, uint32_t> kinds[] = {{5, 0}, {36, 1}, {4, 2}, {2, 3}, {44, 3},
                                                   {3, 4}, {45, 4}, {1, 5}, {0, 5}, {46, 5}};
    for (const auto& [feature, kind] : kinds) EXPECT_EQ(UiAccountFeatureKindOf(feature), kind) << feature;
    g_featureCounts.clear();
}

} // namespace
