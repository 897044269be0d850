// The constant tables as the generator writes them (ConstTablesGen.py, from
// the data files Const*.txt): the arrays behind the Const* accessors. Only
// the accessors and the generated source include this.
#pragma once

#include <cstdint>

#include "Base/platform/OsUrl.h"
#include "Products/Kv/Text/ConstChapter.h"
#include "Products/Kv/Text/ConstEula.h"
#include "Products/Kv/Text/ConstFont.h"
#include "Products/Kv/Text/ConstKey.h"
#include "Products/Kv/Text/ConstText.h"
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/Text/ConstTxtEmb.h"
#include "Products/Kv/Text/ConstTxtStyle.h"

// A key's name: its string id, and whether it takes number 1 = code - base.
struct ConstKeyNameRecord {
    uint32_t id;
    uint32_t numbered;
    uint32_t base;
};

// An action's long name and key-map name, and its numbers: number 1 =
// code - base when numbered, and number 2 when not 0.
struct ConstKeyActionRecord {
    uint32_t id;
    uint32_t keyMapId;
    uint32_t numbered;
    uint32_t base;
    uint32_t number2;
};

extern const ConstTxtEmbRecord kConstTxtEmb[CONST_TXT_EMB_COUNT];
extern const char16_t* const kConstLanguageFiles[CONST_LANGUAGE_COUNT][CONST_LANGUAGE_FILE_COUNT];
extern const uint8_t kConstTextSecurityBits[(CONST_TEXT_SECURITY_BIT_COUNT + 31) / 32 * 4];
extern const ConstTextFixup kConstTextFixups[CONST_TEXT_FIXUP_COUNT];
extern const ConstKeyNameRecord kConstKeyNames[CONST_KEY_COUNT];
extern const ConstKeyActionRecord kConstKeyActions[CONST_KEY_ACTION_COUNT];
extern const uint32_t kConstKeyTable[CONST_KEY_TABLE_COUNT];
extern const uint32_t kConstWeekdayLong[7];
extern const uint32_t kConstWeekdayShort[7];
extern const uint32_t kConstMonthLong[12];
extern const uint32_t kConstMonthShort[12];
extern const uint32_t kConstDurationUnits[CONST_TIME_UNIT_COUNT];
extern const ConstFontRange kConstFontRanges[CONST_FONT_RANGE_COUNT];
extern const ConstFontRecord kConstFonts[CONST_FONT_COUNT];
extern const ConstTextStyle kConstTextStyles[CONST_TEXT_STYLE_COUNT];
extern const ConstEulaRecord kConstEula[CONST_EULA_COUNT];
extern const uint32_t kConstChapters[CONST_CHAPTER_COUNT][3];
extern const ConstCountry kConstCountries[CONST_COUNTRY_COUNT];
