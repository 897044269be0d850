// District: the district languages a region offers. Region 2 offers the
// languages 0, 2, 3, 4, 5, 9 and 10; every other region only language 0.
#pragma once

#include <cstdint>

// The region's language list (static) and its length in *count (not null).
const int32_t* DistrictRegionLanguages(int32_t region, uint32_t* count);
// language when the region offers it, else 0.
int32_t DistrictLanguageForRegion(int32_t region, int32_t language);
