// ConstTxtEmb: the built-in texts, in the variant of the system's code page
// and the user's language.
#include "Products/Kv/Text/ConstTxtEmb.h"

#include "Base/platform/OsLocale.h"
#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

uint32_t ConstTxtEmbVariant(uint32_t ansiLanguage, uint32_t userLanguage) {
    // Code-page group 1 (western European) serves French, German, Italian and
    // Spanish; every other group serves one language.
    if (ansiLanguage == 1)
        return userLanguage >= 2 && userLanguage <= 5 ? userLanguage : 0;
    if (ansiLanguage == 2)
        return userLanguage == 1 ? 1 : 0;
    if (ansiLanguage >= 3 && ansiLanguage <= 7)
        return userLanguage == ansiLanguage + 3 ? userLanguage : 0;
    return 0;
}

const char* ConstGetTxtEmb(uint32_t id) {
    ED_ASSERT(id < CONST_TXT_EMB_COUNT);
    return kConstTxtEmb[id].text[ConstTxtEmbVariant(OsGetAnsiLanguage(), OsGetUserLanguage())];
}
