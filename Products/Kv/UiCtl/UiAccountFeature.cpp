// UiAccountFeature: see the header. The amounts come from the session's
// feature counts.
#include "Products/Kv/UiCtl/UiAccountFeature.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Session/Gc.h"

namespace {

// count tells how many entries of features are in use. The 0 in the second slot of a one-feature
// kind is filler that the loops never reach, so feature id 0 belongs to no kind.
struct Kind {
    uint32_t features[2];
    uint32_t count;
    uint32_t name;
};
constexpr Kind kKinds[UI_ACCOUNT_FEATURE_KINDS] = {
    {{5, 0}, 1, 2076}, {{36, 0}, 1, 78987}, {{4, 0}, 1, 2077}, {{2, 44}, 2, 2074}, {{3, 45}, 2, 2075},
};

} // namespace

uint32_t UiAccountFeatureGetConst(uint32_t kind)
{
    ED_ASSERT_MSG(kind < UI_ACCOUNT_FEATURE_KINDS, "UiAccountFeatureHelpers: kind outside 0-4");
    return kind < UI_ACCOUNT_FEATURE_KINDS ? kKinds[kind].name : 3;
}

uint32_t UiAccountFeatureGetNameId(uint32_t kind) { return UiAccountFeatureGetConst(kind); }

uint32_t UiAccountFeatureGetAmount(uint32_t kind)
{
    ED_ASSERT_MSG(kind < UI_ACCOUNT_FEATURE_KINDS, "UiAccountFeatureHelpers: kind outside 0-4");
    if (kind >= UI_ACCOUNT_FEATURE_KINDS) return 0;
    uint32_t sum = 0;
    // Kind 3, for example, adds the counts of features 2 and 44.
    for (uint32_t i = 0; i < kKinds[kind].count; ++i) sum += GcGetFeatureCount(kKinds[kind].features[i]);
    return sum;
}

uint32_t UiAccountFeatureKindOf(uint32_t feature)
{
    // Feature 45 gives kind 4. The value for no kind is 5, one past the last index, so callers
    // must test for it before asking for a name or amount, which assert on it.
    for (uint32_t kind = 0; kind < UI_ACCOUNT_FEATURE_KINDS; ++kind)
        for (uint32_t i = 0; i < kKinds[kind].count; ++i)
            if (kKinds[kind].features[i] == feature) return kind;
    return UI_ACCOUNT_FEATURE_NO_KIND;
}
