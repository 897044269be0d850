// TrnPrefs: the two terrain preferences. Their application to a terrain is
// TrnPrefsApply.cpp, which reads them through TrnPrefsGet.
#include "Engine/Terrain/TrnPrefs.h"

#include "Base/rtl/Ed.h"

namespace {

// The map's detail settings start at the same values: kind 1 at 2, the
// texture detail at 3.
uint32_t g_prefs[3] = {0, 2, 3};
const uint32_t kMaximum[3] = {0, 3, 4};

}  // namespace

uint32_t TrnPrefsGet(uint32_t kind)
{
    ED_ASSERT(kind == TRN_PREF_SETTING || kind == TRN_PREF_TEXTURE_DETAIL);
    return g_prefs[kind];
}

void TrnPrefsSet(uint32_t kind, uint32_t value)
{
    ED_ASSERT(kind == TRN_PREF_SETTING || kind == TRN_PREF_TEXTURE_DETAIL);
    ED_ASSERT(value <= kMaximum[kind]);
    g_prefs[kind] = value;
}
