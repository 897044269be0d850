// The constant tables as the generator writes them (ConstTablesGen.py, from
// the data files Const*.txt): the arrays behind the Const* accessors. Only
// the accessors and the generated source include this.
#pragma once

#include <cstdint>

#include "Base/platform/OsUrl.h"
#include "Products/Kv/Text/ConstAttrib.h"
#include "Products/Kv/Text/ConstChapter.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/ConstColorHair.h"
#include "Products/Kv/Text/ConstComposite.h"
#include "Products/Kv/Text/ConstCostume.h"
#include "Products/Kv/Text/ConstEffect.h"
#include "Products/Kv/Text/ConstEula.h"
#include "Products/Kv/Text/ConstFeat.h"
#include "Products/Kv/Text/ConstFilterChat.h"
#include "Products/Kv/Text/ConstFont.h"
#include "Products/Kv/Text/ConstGuild.h"
#include "Products/Kv/Text/ConstHero.h"
#include "Products/Kv/Text/ConstItem.h"
#include "Products/Kv/Text/ConstItemPvp.h"
#include "Products/Kv/Text/ConstKey.h"
#include "Products/Kv/Text/ConstManifest.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/ConstObserve.h"
#include "Products/Kv/Text/ConstSealedDeck.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/ConstText.h"
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/Text/ConstTitle.h"
#include "Products/Kv/Text/ConstTournament.h"
#include "Products/Kv/Text/ConstTxtEmb.h"
#include "Products/Kv/Text/ConstTxtStyle.h"
#include "Products/Kv/Text/ConstWorld.h"
#include "Products/Kv/Text/ConstWorldMap.h"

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
    // 0 stands for no second number, so an action cannot ask for a second number that is itself 0.
    uint32_t number2;
};

// A profession's sealed-deck pools: the common pool, the forced sets A and B
// (null when empty), the fixed skills (3405 alone for none) and the elite
// pool, as skill-id lists; and the elite and common counts of a deck of 20.
struct ConstSealedPool {
    // Order matters as well as content: Pick takes an element by its position among the remaining
    // candidates, so reordering this list changes the deck that a given seed yields.
    const uint16_t* common;
    uint32_t commonCount;
    // One element is forced into the deck, at the first draw modulo setACount. With 3 elements and
    // a draw of 10, 10 % 3 = 1 takes setA[1]; setA[0] and setA[2] then become candidates ahead of
    // the common pool.
    const uint16_t* setA;
    uint32_t setACount;
    const uint16_t* setB;
    // A count of 0 skips the set without using a draw. A set that is not empty uses one draw and
    // one of the common picks, so filling an empty set shifts every later draw of the profession.
    uint32_t setBCount;
    // Appended ahead of the random picks and taken off the common count: with 15 common skills and
    // 2 fixed ones, Pick is asked for 13. An entry of 3405 is neither appended nor counted.
    const uint16_t* fixed;
    uint32_t fixedCount;
    const uint16_t* elite;
    uint32_t eliteCount;
    // Replaces n / 4, which would give 5, when the deck size is exactly 20.
    // ConstSealedDeckContains judges elite skills by this count alone, whatever size the deck was
    // built with.
    uint32_t eliteCount20;
    // Replaces n - n / 4, which would give 15, at size 20. Other sizes use the formula: a deck of
    // 24 has 24 / 4 = 6 elite and 18 common skills per profession. Fixed skills are included in
    // the common number.
    uint32_t commonCount20;
};

constexpr uint32_t CONST_SEALED_DECK_MAP_COUNT = 15;
constexpr uint32_t CONST_MAP_SET_B_COUNT = 5;

// The extern matters: a const array at namespace scope is otherwise local to its source file, and
// the accessors would not link against the generated definitions.
extern const ConstTxtEmbRecord kConstTxtEmb[CONST_TXT_EMB_COUNT];
// The second const makes the pointers constant too, not just the characters they point to.
extern const char16_t* const kConstLanguageFiles[CONST_LANGUAGE_COUNT][CONST_LANGUAGE_FILE_COUNT];
// The size in bytes, rounded up to whole 32-bit words: 33 bits would give (33 + 31) / 32 * 4 = 8
// bytes.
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
extern const uint32_t kConstChapterEntries[CONST_CHAPTER_COUNT];
extern const uint32_t kConstCredits[CONST_CREDIT_COUNT][5];
extern const ConstCountry kConstCountries[CONST_COUNTRY_COUNT];
extern const ConstAttribRecord kConstAttribs[CONST_ATTRIBUTE_COUNT];
extern const uint8_t kConstAttribByProfession[CONST_ATTRIBUTE_COUNT];
extern const ConstTitleRecord kConstTitles[CONST_TITLE_COUNT];
extern const ConstFeatRecord kConstFeats[CONST_FEAT_COUNT];
extern const uint8_t kConstFeatByValue[CONST_FEAT_COUNT];
extern const uint32_t kConstSkillValues[CONST_SKILL_VALUE_COUNT];
// Indexed by skill id without a search, so a record's position must equal its id. CONST_SKILL_NONE
// equals the length and is one past the end; callers must filter it out first.
extern const ConstSkillRecord kConstSkills[CONST_SKILL_COUNT];
// Holds skill ids, not records. ConstNextSkillOfProfession looks up kConstSkills with them to read
// the profession, so each must be below CONST_SKILL_COUNT.
extern const uint16_t kConstSkillByProfession[CONST_SKILL_COUNT];
extern const uint16_t kConstSkillByAttribute[CONST_SKILL_COUNT];
// Indexed by profession directly, hence 11 entries for professions 1-10. The accessors go through
// Pool, which asserts that range, so they never read entry 0.
extern const ConstSealedPool kConstSealedPools[11];
// Searched from front to back by InList, so the entries need no particular order.
extern const uint32_t kConstSealedDeckMaps[CONST_SEALED_DECK_MAP_COUNT];
extern const uint32_t kConstMapSetB[CONST_MAP_SET_B_COUNT];
extern const ConstMissionRecord kConstMissions[CONST_MISSION_COUNT];
extern const ConstMissionGroup kConstMissionGroups[CONST_MISSION_GROUP_COUNT];
extern const ConstMissionList kConstMissionLists[CONST_MISSION_LIST_COUNT];

// Colours, dyes and appearance (ConstColor.txt, ConstChar.txt).
extern const ConstColorRecord kConstColors[CONST_COLOR_COUNT];
extern const ConstColorHue kConstColorHues[CONST_COLOR_HUE_COUNT];
extern const ConstDyeBytes kConstDyeBytes[CONST_DYE_BYTE_COUNT];
extern const ConstDyeBytes kConstSkinDyes[2 * CONST_SKIN_RECORD_COUNT];
extern const uint32_t kConstSkinWords[CONST_SKIN_RECORD_COUNT];
extern const ConstColorRange kConstSkinColors[4][11];
extern const ConstDyeBytes kConstHairDyes[2 * CONST_HAIR_RECORD_COUNT];
extern const uint32_t kConstHairWords[CONST_HAIR_RECORD_COUNT];
extern const ConstColorRange kConstHairColors[4][11];
extern const uint8_t kConstCharCounts[8][3][10][2];
extern const uint8_t kConstCharJoin[4][10][3][16];
extern const ConstCharChoice kConstCharSplit[4][10][32];
extern const uint8_t kConstCharIndexCount[4][10];
extern const uint32_t kConstCharWordA[9];
extern const uint32_t kConstCharWordB[14];
extern const uint32_t kConstCharWordC[14];
extern const uint32_t kConstCharWordD[12];
extern const uint32_t kConstCharWordE[12];
extern const uint32_t kConstCharWordF[3];
extern const uint32_t kConstCharTableValues[4];
extern const uint32_t kConstProfessionValueA[11];
extern const uint32_t kConstProfessionValueB[11];
extern const uint32_t kConstProfessionValueC[11];
extern const uint32_t kConstProfessionValue[11];

// Items, heroes and tournaments (ConstItem.txt).
extern const uint32_t kConstDyeColorNames[CONST_DYE_COLOR_COUNT];
extern const uint32_t kConstItemText549[CONST_ITEM_TEXT549_COUNT];
extern const uint32_t kConstItemText334[CONST_ITEM_TEXT334_COUNT];
extern const ConstItemCraft kConstItemCraft[CONST_ITEM_CRAFT_COUNT];
extern const ConstItemInfoA kConstItemInfoA[CONST_ITEM_INFO_A_COUNT];
extern const uint32_t kConstItemModelA[CONST_ITEM_MODEL_COUNT];
extern const uint32_t kConstItemModelB[CONST_ITEM_MODEL_COUNT];
extern const ConstPvpItem kConstPvpItems[CONST_PVP_ITEM_COUNT];
extern const ConstPvpItemEntry kConstPvpItemEntries[CONST_PVP_ITEM_ENTRY_COUNT];
extern const ConstHeroRecord kConstHeroes[CONST_HERO_COUNT];
extern const uint32_t kConstTournamentTexts[CONST_TOURNAMENT_TEXT_COUNT];

// Worlds, observers and guilds (ConstWorld.txt).
using ConstFileRef = const char16_t*;
extern const ConstWorldRecord kConstWorlds[CONST_WORLD_COUNT];
extern const ConstTileList kConstWorldMapTiles[7][3];
extern const ConstWorldMapEntry kConstWorldMapEntries[CONST_WORLD_MAP_ENTRY_COUNT];
extern const uint32_t kConstEmblems[CONST_EMBLEM_COUNT];
extern const uint32_t kConstObserveTexts[CONST_OBSERVE_TEXT_COUNT];
// 24 entries for modes 1-24, then 3 for modes 100-102. The length is tied to the mode limits in
// ConstObserve.cpp, which must change along with it.
extern const uint32_t kConstObserveModeTexts[27];
extern const uint32_t kConstGuildServiceCosts[CONST_GUILD_SERVICE_COUNT];
extern const ConstGuildPattern kConstGuildPatterns[CONST_GUILD_PATTERN_COUNT];
extern const ConstFileRef kConstTabards[CONST_TABARD_ENTRY_COUNT];
extern const uint32_t kConstGuildTable[CONST_GUILD_TABLE_COUNT];

// Costumes, composite layouts and effects (ConstEffect.txt).
extern const ConstCostumeSet kConstCostumeSets[CONST_COSTUME_SET_COUNT];
extern const ConstCostume kConstCostumes[CONST_COSTUME_COUNT];
// Shares its length with kConstCompositeValues6 and kConstCompositeLayouts, so a change of the
// layout count resizes all three; entries without an initializer would be zero.
extern const ConstCompositeSize kConstCompositeSizes[CONST_COMPOSITE_LAYOUT_COUNT];
extern const uint32_t kConstCompositeValues[20];
extern const uint32_t kConstCompositeValues6[CONST_COMPOSITE_LAYOUT_COUNT];
extern const ConstCompositeLayout kConstCompositeLayouts[CONST_COMPOSITE_LAYOUT_COUNT];
extern const ConstEffectRecord kConstEffects[CONST_EFFECT_COUNT];
extern const ConstAuraRecord kConstAuras[CONST_AURA_COUNT];
extern const ConstNpcBangRecord kConstNpcBangs[CONST_NPC_BANG_COUNT];
extern const ConstGlowRecord kConstGlows[CONST_GLOW_COUNT];
extern const ConstStreakRecord kConstStreaks[CONST_STREAK_COUNT];

// The chat filter and the manifests (ConstFilterChat.txt, ConstManifest.txt).
extern const uint8_t kConstKatakanaFold[58];
// A single object, unlike the arrays around it, so no element count appears here.
extern const ConstFilterTrie kConstFilterTrie;
extern const ConstManifestList kConstManifests[CONST_MANIFEST_COUNT];
