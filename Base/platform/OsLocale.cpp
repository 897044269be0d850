// Language numbers from the Host's code page and locale settings.
#include "Base/platform/OsLocale.h"

#include "Base/rtl/Str.h"
#include "Host/HostText.h"

uint32_t OsGetAnsiLanguage()
{
    switch (HostGetAcp()) {
    case 1252:
        return 1;
    case 949:
        return 2;
    case 950:
        return 3;
    case 936:
        return 4;
    case 932:
        return 5;
    case 1250:
        return 6;
    case 1251:
        return 7;
    default:
        return 0;
    }
}

uint32_t OsGetUserLanguage()
{
    const uint16_t langId = HostGetUserDefaultLangId();
    const uint32_t primary = langId & 0x3FF;
    const uint32_t sub = langId >> 10;
    switch (primary) {
    case 0x12:   // Korean
        return 1;
    case 0x0C:   // French
        return 2;
    case 0x07:   // German
        return 3;
    case 0x10:   // Italian
        return 4;
    case 0x0A:   // Spanish
    case 0x03:   // Catalan
    case 0x2D:   // Basque
    case 0x56:   // Galician
        return 5;
    case 0x04:   // Chinese: Taiwan, Hong Kong and Macao are traditional, PRC and Singapore simplified
        if (sub == 1 || sub == 3 || sub == 5)
            return 6;
        if (sub == 2 || sub == 4)
            return 7;
        return 0;
    case 0x11:   // Japanese
        return 8;
    case 0x15:   // Polish
        return 9;
    case 0x19:   // Russian
        return 10;
    default:
        return 0;
    }
}

int32_t OsGetUserCountryGroup()
{
    char text[16];
    if (HostGetLocaleCountry(text, sizeof text) == 0)
        return -1;
    const int32_t country = StrToInt(text, nullptr);
    if (country == 1 || country == 2)
        return 0;
    return country == 82 ? 1 : -1;
}
