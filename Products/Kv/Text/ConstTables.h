// The constant tables as the generator writes them (ConstTablesGen.py, from
// the data files Const*.txt): the arrays behind the Const* accessors. Only
// the accessors and the generated source include this.
#pragma once

#include <cstdint>

#include "Base/platform/OsUrl.h"
#include "Products/Kv/Text/ConstAttrib.h"
#include "Products/Kv/Text/ConstChapter.h"
#include "Products/Kv/Text/ConstEula.h"
#include "Products/Kv/Text/ConstFeat.h"
#include "Products/Kv/Text/ConstFont.h"
#include "Products/Kv/Text/ConstKey.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/ConstSealedDeck.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/ConstText.h"
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/Text/ConstTitle.h"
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

// A profession's sealed-deck pools: the common pool, the forced sets A and B
// (null when empty), the fixed skills (3405 alone for none) and the elite
// pool, as skill-id lists; and the elite and common counts of a deck of 20.
struct ConstSealedPool {
    const uint16_t* common;
    uint32_t commonCount;
    const uint16_t* setA;
    uint32_t setACount;
    const uint16_t* setB;
    uint32_t setBCount;
    const uint16_t* fixed;
    uint32_t fixedCount;
    const uint16_t* elite;
    uint32_t eliteCount;
    uint32_t eliteCount20;
    uint32_t commonCount20;
};

constexpr uint32_t CONST_SEALED_DECK_MAP_COUNT = 15;
constexpr uint32_t CONST_MAP_SET_B_COUNT = 5;

extern const ConstTxtEmbRecord kConstTxtEmb[CONST_TXT_EMB_COUNT];
extern const char16_t* const kConstLanguageFiles[CONST_LANGUAGE_COUNT][CONST_LANGUAGE_FILE_COUNT];
extern const uint8_t kConstTextSecurityBits[(CONST_TEXT_SECURITY_BIT_COUNT + 31) / 32 * 4];
extern const ConstTextFixup kConstTextFixups[CONST_TEXT_FIXUP_COUNT];
extern const char16_t kConstTextPackSymbols[CONST_TEXT_PACK_SYMBOL_COUNT];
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
extern const ConstAttribRecord kConstAttribs[CONST_ATTRIBUTE_COUNT];
extern const uint8_t kConstAttribByProfession[CONST_ATTRIBUTE_COUNT];
extern const ConstTitleRecord kConstTitles[CONST_TITLE_COUNT];
extern const ConstFeatRecord kConstFeats[CONST_FEAT_COUNT];
extern const uint8_t kConstFeatByValue[CONST_FEAT_COUNT];
extern const uint32_t kConstSkillValues[CONST_SKILL_VALUE_COUNT];
extern const ConstSkillRecord kConstSkills[CONST_SKILL_COUNT];
extern const uint16_t kConstSkillByProfession[CONST_SKILL_COUNT];
extern const uint16_t kConstSkillByAttribute[CONST_SKILL_COUNT];
extern const ConstSealedPool kConstSealedPools[11];
extern const uint32_t kConstSealedDeckMaps[CONST_SEALED_DECK_MAP_COUNT];
extern const uint32_t kConstMapSetB[CONST_MAP_SET_B_COUNT];
extern const ConstMissionRecord kConstMissions[CONST_MISSION_COUNT];
extern const ConstMissionGroup kConstMissionGroups[CONST_MISSION_GROUP_COUNT];
extern const ConstMissionList kConstMissionLists[CONST_MISSION_LIST_COUNT];
