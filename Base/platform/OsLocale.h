// The system's code page and the user's locale as the program's language
// numbers. Plain queries, no state.
#pragma once

#include <cstdint>

// The code-page group of the system's ANSI code page: 1252 -> 1, 949 -> 2,
// 950 -> 3, 936 -> 4, 932 -> 5, 1250 -> 6, 1251 -> 7, any other -> 0.
uint32_t OsGetAnsiLanguage();
// The program's language number (0-10: en, kr, fr, de, it, es, cht, chs,
// jpn, pl, ru) of the user's default locale; 0 for a language not listed.
uint32_t OsGetUserLanguage();
// The country group of the user's locale: country code 1 or 2 -> 0, 82 -> 1,
// any other -> -1.
int32_t OsGetUserCountryGroup();
