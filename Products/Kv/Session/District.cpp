// District: the language lists of the regions.

#include "Products/Kv/Session/District.h"

#include "Base/rtl/Ed.h"

namespace {

// Looks up a region's static language list and checks a requested language against it.
constexpr int32_t kRegionWithLanguages = 2;
constexpr int32_t kRegion2Languages[] = {0, 2, 3, 4, 5, 9, 10};
constexpr int32_t kDefaultLanguages[] = {0};

}  // namespace

const int32_t* DistrictRegionLanguages(int32_t region, uint32_t* count) {
    ED_ASSERT(count);
    if (region == kRegionWithLanguages) {
        *count = uint32_t(sizeof(kRegion2Languages) / sizeof(kRegion2Languages[0]));
        return kRegion2Languages;
    }
    *count = 1;
    return kDefaultLanguages;
}

int32_t DistrictLanguageForRegion(int32_t region, int32_t language) {
    uint32_t count = 0;
    const int32_t* languages = DistrictRegionLanguages(region, &count);
    for (uint32_t k = 0; k < count; ++k) {
        if (languages[k] == language)
            return language;
    }
    // Both lists contain 0, so the result is a language the region offers: in region 2, 9 stays 9
    // and 1 becomes 0; elsewhere 9 becomes 0.
    return 0;
}
