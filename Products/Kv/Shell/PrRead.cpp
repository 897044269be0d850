// PrRead: the start-up entry and the plain reads of the preference store,
// kept apart from the rest of the API so the start-up's tests can stand in
// for exactly these with their own recording fakes.
#include "Products/Kv/Shell/PrInt.h"

#include "Base/rtl/Ed.h"

void PrefInitialize() { PrefInitializeStore(); }

uint32_t PrefGetFlag(uint32_t index)
{
    ED_ASSERT(g_pref.initialised);
    ED_ASSERT(index < PREF_FLAGS);
    return g_pref.flags[index];
}

int32_t PrefGetOption(uint32_t index)
{
    ED_ASSERT(g_pref.initialised);
    ED_ASSERT(index < PREF_OPTIONS);
    return PrefOptionValue(index);
}

uint32_t PrefGetValue(uint32_t index)
{
    ED_ASSERT(g_pref.initialised);
    ED_ASSERT(index < PREF_VALUES);
    return g_pref.values[index];
}

const char16_t* PrefGetString(uint32_t index)
{
    ED_ASSERT(g_pref.initialised);
    ED_ASSERT(index < PREF_STRINGS);
    return g_pref.texts[index];
}
