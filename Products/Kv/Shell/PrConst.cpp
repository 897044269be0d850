// PrConst: the constant tables of every preference and the default sets.
#include "Products/Kv/Shell/PrConst.h"

#include "Base/platform/OsLocale.h"
#include "Base/rtl/Ed.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/Shell/PrInt.h"
#include "Products/Kv/Text/ConstKey.h"
#include "Products/Kv/Ui/UiPref.h"

namespace {

// Which default set gives an entry its default.
enum : uint32_t {
    PREF_SET_NONE = 0,       // zero at start-up, kept across account switches
    PREF_SET_ACCOUNT = 1,
    PREF_SET_CHARACTER = 2,
    PREF_SET_LOCAL = 3,
    PREF_SET_RECOMMENDED = 4, // local defaults, from the recommended graphics
    PREF_SET_CODE_TABLE = 5,  // account defaults, the code table's first value
};
// Fills the default column of a row whose real default PrefResetLocalDefaults computes; no loop
// loads this number.
constexpr uint32_t PREF_DEFAULT_RECOMMENDED = 0;

struct FlagRow {
    // The part that other code gets through PrConstFlag; the default and its set are used in this
    // file alone.
    PrefFlagDef def;
    uint32_t dflt;
    // Independent of the store in def: a row can be saved in one store and still take its default
    // from another set, which decides when the default is loaded again.
    uint32_t setBy;
};

// A row's position is the flag's index, and code uses such numbers directly (2 and 3 for the chat
// filter, 19 and 44 below), so rows must not be moved. The record id is a separate number: flag 2
// has id 17. Ids must stay unique because the lookup returns the first match.
const FlagRow kFlags[PREF_FLAGS] = {
    {{nullptr, 72, 0}, 0, PREF_SET_ACCOUNT},  // 0
    {{nullptr, 73, 0}, 0, PREF_SET_ACCOUNT},  // 1
    {{nullptr, 17, 0}, 0, PREF_SET_ACCOUNT},  // 2
    {{nullptr, 16, 0}, 0, PREF_SET_ACCOUNT},  // 3
    {{nullptr, 31, 0}, 0, PREF_SET_ACCOUNT},  // 4
    {{nullptr, 35, 0}, 0, PREF_SET_ACCOUNT},  // 5
    {{nullptr, 18, 0}, 0, PREF_SET_ACCOUNT},  // 6
    {{nullptr, 19, 0}, 0, PREF_SET_ACCOUNT},  // 7
    {{nullptr, 20, 0}, 0, PREF_SET_ACCOUNT},  // 8
    {{nullptr, 21, 0}, 0, PREF_SET_ACCOUNT},  // 9
    {{nullptr, 22, 0}, 0, PREF_SET_ACCOUNT},  // 10
    {{nullptr, 36, 1}, 1, PREF_SET_CHARACTER},  // 11
    {{nullptr, 58, 1}, 1, PREF_SET_CHARACTER},  // 12
    {{nullptr, 10, 1}, 1, PREF_SET_CHARACTER},  // 13
    {{nullptr, 11, 1}, 1, PREF_SET_CHARACTER},  // 14
    {{nullptr, 12, 1}, 1, PREF_SET_CHARACTER},  // 15
    {{nullptr, 13, 1}, 1, PREF_SET_CHARACTER},  // 16
    {{nullptr, 48, 0}, 0, PREF_SET_NONE},  // 17
    {{nullptr, 76, 0}, 1, PREF_SET_ACCOUNT},  // 18
    {{u"LanguageAudioMatchText", 49, 2}, 1, PREF_SET_LOCAL},  // 19
    {{u"AutoHideUi", 40, 2}, 0, PREF_SET_NONE},  // 20
    {{nullptr, 9, 0}, 1, PREF_SET_ACCOUNT},  // 21
    {{nullptr, 5, 0}, 0, PREF_SET_ACCOUNT},  // 22
    {{nullptr, 3, 0}, 1, PREF_SET_ACCOUNT},  // 23
    {{nullptr, 47, 0}, 1, PREF_SET_ACCOUNT},  // 24
    {{nullptr, 38, 0}, 0, PREF_SET_NONE},  // 25
    {{nullptr, 37, 0}, 0, PREF_SET_NONE},  // 26
    {{nullptr, 63, 0}, 0, PREF_SET_NONE},  // 27
    {{nullptr, 64, 0}, 0, PREF_SET_NONE},  // 28
    {{nullptr, 65, 0}, 0, PREF_SET_NONE},  // 29
    {{nullptr, 66, 0}, 0, PREF_SET_NONE},  // 30
    {{nullptr, 67, 0}, 0, PREF_SET_NONE},  // 31
    {{nullptr, 68, 0}, 0, PREF_SET_NONE},  // 32
    {{nullptr, 69, 0}, 0, PREF_SET_NONE},  // 33
    {{nullptr, 70, 0}, 0, PREF_SET_NONE},  // 34
    {{nullptr, 71, 0}, 0, PREF_SET_NONE},  // 35
    {{nullptr, 30, 0}, 0, PREF_SET_ACCOUNT},  // 36
    {{nullptr, 79, 0}, 0, PREF_SET_ACCOUNT},  // 37
    {{nullptr, 53, 0}, 0, PREF_SET_ACCOUNT},  // 38
    {{nullptr, 54, 0}, 0, PREF_SET_ACCOUNT},  // 39
    {{nullptr, 55, 0}, 0, PREF_SET_ACCOUNT},  // 40
    {{nullptr, 56, 0}, 0, PREF_SET_ACCOUNT},  // 41
    {{nullptr, 57, 0}, 0, PREF_SET_ACCOUNT},  // 42
    {{nullptr, 52, 0}, 0, PREF_SET_ACCOUNT},  // 43
    {{u"PostProcess", 1, 2}, PREF_DEFAULT_RECOMMENDED, PREF_SET_RECOMMENDED},  // 44
    {{u"EmailAddress", 15, 2}, 1, PREF_SET_LOCAL},  // 45
    {{u"Windowed", 2, 2}, 0, PREF_SET_NONE},  // 46
    {{nullptr, 4, 0}, 1, PREF_SET_ACCOUNT},  // 47
    {{nullptr, 6, 1}, 1, PREF_SET_CHARACTER},  // 48
    {{nullptr, 7, 1}, 0, PREF_SET_CHARACTER},  // 49
    {{nullptr, 77, 0}, 1, PREF_SET_ACCOUNT},  // 50
    {{nullptr, 43, 0}, 0, PREF_SET_ACCOUNT},  // 51
    {{nullptr, 42, 0}, 0, PREF_SET_ACCOUNT},  // 52
    {{nullptr, 50, 0}, 0, PREF_SET_ACCOUNT},  // 53
    {{u"SoundEax", 34, 2}, 0, PREF_SET_LOCAL},  // 54
    {{u"SoundGlobalFocus", 39, 2}, 0, PREF_SET_LOCAL},  // 55
    {{u"SoundHardware3d", 33, 2}, 0, PREF_SET_LOCAL},  // 56
    {{nullptr, 60, 0}, 1, PREF_SET_ACCOUNT},  // 57
    {{nullptr, 75, 0}, 1, PREF_SET_ACCOUNT},  // 58
    {{nullptr, 14, 0}, 1, PREF_SET_ACCOUNT},  // 59
    {{nullptr, 78, 0}, 0, PREF_SET_ACCOUNT},  // 60
    {{nullptr, 25, 0}, 1, PREF_SET_ACCOUNT},  // 61
    {{nullptr, 26, 0}, 1, PREF_SET_ACCOUNT},  // 62
    {{nullptr, 27, 0}, 1, PREF_SET_ACCOUNT},  // 63
    {{nullptr, 28, 0}, 1, PREF_SET_ACCOUNT},  // 64
    {{u"VerticalSync", 29, 2}, 1, PREF_SET_LOCAL},  // 65
    {{nullptr, 8, 0}, 0, PREF_SET_ACCOUNT},  // 66
    {{u"WarnOnUrlLaunchGeneric", 61, 2}, 1, PREF_SET_LOCAL},  // 67
    {{u"WarnOnUrlLaunchWiki", 62, 2}, 1, PREF_SET_LOCAL},  // 68
    {{nullptr, 41, 0}, 0, PREF_SET_NONE},  // 69
    {{nullptr, 74, 0}, 1, PREF_SET_ACCOUNT},  // 70
    {{u"MarketplaceDelistWarning", 80, 2}, 1, PREF_SET_LOCAL},  // 71
    {{u"MarketplaceOverdraftWarning", 81, 2}, 1, PREF_SET_LOCAL},  // 72
    {{u"SealedC0", 82, 2}, 1, PREF_SET_LOCAL},  // 73
    {{u"SealedC1", 83, 2}, 1, PREF_SET_LOCAL},  // 74
    {{u"SealedC2", 84, 2}, 1, PREF_SET_LOCAL},  // 75
    {{u"SealedC3", 85, 2}, 1, PREF_SET_LOCAL},  // 76
    {{u"SealedC4", 86, 2}, 1, PREF_SET_LOCAL},  // 77
    {{u"SoundOptimizeStereo", 87, 2}, 0, PREF_SET_LOCAL},  // 78
    {{nullptr, 88, 0}, 1, PREF_SET_ACCOUNT},  // 79
    {{u"PortalAuth", 89, 2}, 0, PREF_SET_NONE},  // 80
    {{u"DisablePortal", 90, 2}, 0, PREF_SET_NONE},  // 81
    {{u"PlayerResolution", 91, 2}, 0, PREF_SET_LOCAL},  // 82
};

// In these lists the position is what gets stored as the choice, so changing the order changes the
// meaning of saved choices. The first entry also serves as the fallback for values that are not
// allowed.
const int32_t kCharSortOrder[] = {0, 1, 2};
const int32_t kLevels4[] = {0, 1, 2, 3};
const int32_t kLevels5[] = {0, 1, 2, 3, 4};
// Here choice and value differ: the value 0 is choice 1, and choice 0 means -1.
const int32_t kUiScale[] = {-1, 0, 1, 2};

struct OptionRow {
    PrefOptionDef def;
    // An allowed value, not a choice index; StoreOptionValue converts it when the default is
    // loaded.
    int32_t dflt;
    uint32_t setBy;
};

// The number after the name is the length of the list beside it and has to match it, since lookups
// read that many entries. Options 2, 4 and 5 are addressed by position in PrefResetLocalDefaults.
const OptionRow kOptions[PREF_OPTIONS] = {
    {{u"CharSortOrder", 3, kCharSortOrder, 2}, 0, PREF_SET_NONE},
    {{u"MultiSample", 4, kLevels4, 2}, 0, PREF_SET_LOCAL},
    {{u"Reflections", 4, kLevels4, 2}, 0, PREF_SET_RECOMMENDED},
    {{u"ShaderQuality", 4, kLevels4, 2}, 3, PREF_SET_LOCAL},
    {{u"ShadowQuality", 4, kLevels4, 2}, 0, PREF_SET_RECOMMENDED},
    {{u"TerrainQuality", 5, kLevels5, 2}, 0, PREF_SET_RECOMMENDED},
    {{u"UiScale", 4, kUiScale, 2}, 0, PREF_SET_LOCAL},
};

// Range rules [min, max], compared unsigned: outside the range becomes min.
template <uint32_t Min, uint32_t Max>
uint32_t Range(uint32_t value)
{
    // A value that is too large also drops to the minimum, not to the maximum: a volume of 101
    // under Range<0, 100> becomes 0, and a width of 300 under Range<640, kMax> becomes 640. A
    // negative number seen as unsigned is huge, so -1 under Range<0, 0x7FFFFFFF> becomes 0 as
    // well.
    return value < Min || value > Max ? Min : value;
}
// As an upper bound it can't be exceeded, which leaves just the minimum in force.
constexpr uint32_t kMax = 0xFFFFFFFFu;
// The rule with no limit.
uint32_t NoLimit(uint32_t value) { return value; }

struct ValueRow {
    PrefValueDef def;
    // Loaded through the clamp rule, so a default outside its own range would not survive.
    uint32_t dflt;
    uint32_t setBy;
};

// Makes PrefSetValue log and assert when the clamp rule changes the value. It has an effect only
// in rows that also have a clamp rule.
constexpr uint32_t C = PREF_VALUE_CHECKED;

// Rows go by position: 10, 11 and 22 are set by number in PrefResetLocalDefaults. Names are not
// unique (rows 3 and 4 share one, as do 5 and 6), but record ids are, and PrConstValueByRecordId
// depends on that. A row with neither a clamp rule nor a code table stores whatever it is given.
const ValueRow kValues[PREF_VALUES] = {
    {{u"AutoTournPartySort", 0, 27, 0, nullptr, UiPrefCodeTable}, 0, PREF_SET_CODE_TABLE},
    {{u"ChatState", 0, 16, 2, NoLimit, nullptr}, 0, PREF_SET_LOCAL},
    {{u"ChatTab", 0, 14, 2, NoLimit, nullptr}, 0, PREF_SET_LOCAL},
    {{u"DistrictLastVisitedLanguage", 0, 29, 0, nullptr, nullptr}, 18, PREF_SET_LOCAL},
    {{u"DistrictLastVisitedLanguage", 0, 30, 0, nullptr, nullptr}, 7, PREF_SET_LOCAL},
    {{u"DistrictLastVisitedNonInternationalLanguage", 0, 31, 0, nullptr, nullptr}, 18, PREF_SET_LOCAL},
    {{u"DistrictLastVisitedNonInternationalLanguage", 0, 32, 0, nullptr, nullptr}, 7, PREF_SET_LOCAL},
    {{u"FloaterScale", C, 21, 2, Range<0, 100>, nullptr}, 50, PREF_SET_LOCAL},
    {{u"FullscreenGamma", 0, 15, 2, Range<0, 229376>, nullptr}, 0, PREF_SET_LOCAL},
    {{u"InventoryBag", C, 12, 2, Range<0, 5>, nullptr}, 1, PREF_SET_LOCAL},
    {{u"Language", C, 0, 2, PrConstClampLanguage, nullptr}, 0, PREF_SET_NONE},
    {{u"LanguageAudio", C, 20, 2, PrConstClampAudioLanguage, nullptr}, 0, PREF_SET_NONE},
    {{u"LastDevice", C, 13, 2, Range<0, 65535>, nullptr}, 0, PREF_SET_NONE},
    {{u"Refresh", 0, 1, 2, NoLimit, nullptr}, 0, PREF_SET_LOCAL},
    {{u"ScreenSizeX", 0, 2, 2, Range<640, kMax>, nullptr}, 1024, PREF_SET_LOCAL},
    {{u"ScreenSizeY", 0, 3, 2, Range<480, kMax>, nullptr}, 768, PREF_SET_LOCAL},
    {{u"SkillListFilterRarity", 0, 24, 0, nullptr, UiPrefCodeTable}, 0, PREF_SET_CODE_TABLE},
    {{u"SkillListSortMethod", 0, 25, 0, nullptr, UiPrefCodeTable}, 0, PREF_SET_CODE_TABLE},
    {{u"SkillListViewMode", 0, 26, 0, nullptr, UiPrefCodeTable}, 0, PREF_SET_CODE_TABLE},
    {{u"SoundQuality", C, 17, 2, Range<0, 4>, nullptr}, 2, PREF_SET_LOCAL},
    {{u"StorageBagPage", 0, 23, 2, Range<0, 7>, nullptr}, 0, PREF_SET_NONE},
    {{u"Territory", 0, 22, 2, Range<0, 6>, nullptr}, 0, PREF_SET_NONE},
    {{u"TextureLod", 0, 4, 2, Range<0, 2>, nullptr}, 0, PREF_SET_RECOMMENDED},
    {{u"TexFilterMode", 0, 28, 2, NoLimit, nullptr}, 0, PREF_SET_LOCAL},
    {{u"VolBackground", C, 9, 2, Range<0, 100>, nullptr}, 75, PREF_SET_LOCAL},
    {{u"VolDialog", C, 18, 2, Range<0, 100>, nullptr}, 75, PREF_SET_LOCAL},
    {{u"VolEffect", C, 10, 2, Range<0, 100>, nullptr}, 75, PREF_SET_LOCAL},
    {{u"VolMusic", C, 11, 2, Range<0, 100>, nullptr}, 75, PREF_SET_LOCAL},
    {{u"VolUi", C, 19, 2, Range<0, 100>, nullptr}, 75, PREF_SET_LOCAL},
    {{u"Vote", 0, 33, 0, NoLimit, nullptr}, 0, PREF_SET_NONE},
    {{u"WindowPosX", 0, 5, 2, Range<0, 0x7FFFFFFF>, nullptr}, 0, PREF_SET_LOCAL},
    {{u"WindowPosY", 0, 6, 2, Range<0, 0x7FFFFFFF>, nullptr}, 0, PREF_SET_LOCAL},
    {{u"WindowSizeX", 0, 7, 2, Range<20, kMax>, nullptr}, 1024, PREF_SET_LOCAL},
    {{u"WindowSizeY", 0, 8, 2, Range<20, kMax>, nullptr}, 768, PREF_SET_LOCAL},
    {{u"SealedSeed", 0, 34, 2, NoLimit, nullptr}, 0, PREF_SET_LOCAL},
    {{u"SealedCount", 0, 35, 2, NoLimit, nullptr}, 0, PREF_SET_LOCAL},
};

// Text 0 lacks PREF_STRING_CASE, so a change of case alone is not stored. Text 1 is the one in the
// account store, and PrefResetAccountDefaults empties it by number.
const PrefTextDef kTexts[PREF_STRINGS] = {
    {u"Email", 0, 2},
    {u"SlotOrder", PREF_STRING_CASE, 0},
    {u"SecurityCharacterName", PREF_STRING_CASE, 2},
};

// Every window belongs to the account store except 69 (local, kept only in
// memory: it has no profile key); 0-49 are shown by default.
const PrefWindowDef kWindows[PREF_WINDOWS] = {
    {49, 0, 1},
    {50, 0, 1},
    {55, 0, 1},
    {44, 0, 1},
    {3, 0, 1},
    {58, 0, 1},
    {0, 0, 1},
    {77, 0, 1},
    {78, 0, 1},
    {7, 0, 1},
    {82, 0, 1},
    {5, 0, 1},
    {48, 0, 1},
    {56, 0, 1},
    {76, 0, 1},
    {54, 0, 1},
    {53, 0, 1},
    {57, 0, 1},
    {59, 0, 1},
    {10, 0, 1},
    {6, 0, 1},
    {60, 0, 1},
    {4, 0, 1},
    {45, 0, 1},
    {61, 0, 1},
    {29, 0, 1},
    {62, 0, 1},
    {11, 0, 1},
    {13, 0, 1},
    {12, 0, 1},
    {8, 0, 1},
    {63, 0, 1},
    {9, 0, 1},
    {1, 0, 1},
    {14, 0, 1},
    {15, 0, 1},
    {28, 0, 1},
    {18, 0, 1},
    {19, 0, 1},
    {20, 0, 1},
    {90, 0, 1},
    {21, 0, 1},
    {22, 0, 1},
    {23, 0, 1},
    {47, 0, 1},
    {24, 0, 1},
    {25, 0, 1},
    {80, 0, 1},
    {26, 0, 1},
    {27, 0, 1},
    {68, 0, 0},
    {69, 0, 0},
    {70, 0, 0},
    {31, 0, 0},
    {17, 0, 0},
    {39, 0, 0},
    {81, 0, 0},
    {32, 0, 0},
    {33, 0, 0},
    {93, 0, 0},
    {89, 0, 0},
    {34, 0, 0},
    {42, 0, 0},
    {35, 0, 0},
    {46, 0, 0},
    {36, 0, 0},
    {91, 0, 0},
    {51, 0, 0},
    {65, 0, 0},
    {66, 2, 0},
    {85, 0, 0},
    {30, 0, 0},
    {16, 0, 0},
    {84, 0, 0},
    {86, 0, 0},
    {87, 0, 0},
    {88, 0, 0},
    {79, 0, 0},
    {37, 0, 0},
    {64, 0, 0},
    {38, 0, 0},
    {92, 0, 0},
    {52, 0, 0},
    {83, 0, 0},
    {71, 0, 0},
    {72, 0, 0},
    {73, 0, 0},
    {74, 0, 0},
    {75, 0, 0},
    {40, 0, 0},
    {67, 0, 0},
    {43, 0, 0},
    {94, 0, 0},
    {95, 0, 0},
    {96, 0, 0},
    {97, 0, 0},
    {98, 0, 0},
    {99, 0, 0},
    {100, 0, 0},
    {101, 0, 0},
    {102, 0, 0},
};

// The first index >= from of a table whose row belongs to store.
template <typename Row, typename Store>
uint32_t NextOfStore(const Row* rows, uint32_t count, uint32_t store, uint32_t from, Store storeOf)
{
    // To walk a store, start at 0 and pass the last result plus one until count comes back. A
    // start at or beyond count returns count at once.
    for (uint32_t i = from; i < count; ++i)
        if (storeOf(rows[i]) == store) return i;
    return count;
}

template <typename Row, typename Id>
uint32_t ByRecordId(const Row* rows, uint32_t count, uint32_t recordId, Id idOf)
{
    // An unknown id gives count, which is no valid index; callers must test for it before using
    // the result, as the accessors below assert on it.
    for (uint32_t i = 0; i < count; ++i)
        if (idOf(rows[i]) == recordId) return i;
    return count;
}

// Turns an allowed value into its choice index before loading. For option 6 the default 0 becomes
// choice 1; stored directly it would read back as -1.
void StoreOptionValue(uint32_t index, int32_t value) { PrefLoadOption(index, PrefFindAllowedIndex(index, value)); }

} // namespace

const PrefFlagDef* PrConstFlag(uint32_t index)
{
    ED_ASSERT(index < PREF_FLAGS);
    // Points into the constant table, so the result stays valid for the life of the program and
    // need not be freed. The other accessors below work alike.
    return &kFlags[index].def;
}

const PrefOptionDef* PrConstOption(uint32_t index)
{
    ED_ASSERT(index < PREF_OPTIONS);
    return &kOptions[index].def;
}

const PrefValueDef* PrConstValue(uint32_t index)
{
    ED_ASSERT(index < PREF_VALUES);
    return &kValues[index].def;
}

const PrefTextDef* PrConstText(uint32_t index)
{
    ED_ASSERT(index < PREF_STRINGS);
    return &kTexts[index];
}

const PrefWindowDef* PrConstWindow(uint32_t index)
{
    ED_ASSERT(index < PREF_WINDOWS);
    return &kWindows[index];
}

uint32_t PrConstNextFlag(uint32_t store, uint32_t from)
{
    // For store 1, a start at 0 gives flag 11, a start at 17 gives 48, and a start at 50 gives
    // PREF_FLAGS, the end.
    return NextOfStore(kFlags, PREF_FLAGS, store, from, [](const FlagRow& r) { return r.def.store; });
}

uint32_t PrConstNextOption(uint32_t store, uint32_t from)
{
    // Every option row is in store 2, so for the other stores this returns PREF_OPTIONS straight
    // away.
    return NextOfStore(kOptions, PREF_OPTIONS, store, from, [](const OptionRow& r) { return r.def.store; });
}

uint32_t PrConstNextValue(uint32_t store, uint32_t from)
{
    // For store 0 the walk jumps from value 0 to 3 and from 6 to 16, so callers must not assume
    // neighbouring indices.
    return NextOfStore(kValues, PREF_VALUES, store, from, [](const ValueRow& r) { return r.def.store; });
}

uint32_t PrConstNextText(uint32_t store, uint32_t from)
{
    return NextOfStore(kTexts, PREF_STRINGS, store, from, [](const PrefTextDef& r) { return r.store; });
}

uint32_t PrConstNextWindow(uint32_t store, uint32_t from)
{
    // For store 2 window 69 is the one match.
    return NextOfStore(kWindows, PREF_WINDOWS, store, from, [](const PrefWindowDef& r) { return r.store; });
}

uint32_t PrConstFlagByRecordId(uint32_t recordId)
{
    // Record id 17 gives flag 2, and an id without a row gives PREF_FLAGS.
    return ByRecordId(kFlags, PREF_FLAGS, recordId, [](const FlagRow& r) { return r.def.recordId; });
}

uint32_t PrConstValueByRecordId(uint32_t recordId)
{
    // Record id 24 gives value 16, and an id without a row gives PREF_VALUES.
    return ByRecordId(kValues, PREF_VALUES, recordId, [](const ValueRow& r) { return r.def.recordId; });
}

uint32_t PrConstWindowByRecordId(uint32_t recordId)
{
    // Ids and positions differ here too: record id 66 is window 69, while window 66 has id 91.
    return ByRecordId(kWindows, PREF_WINDOWS, recordId, [](const PrefWindowDef& r) { return r.recordId; });
}

uint32_t PrConstClampLanguage(uint32_t value)
{
    // Accepts 0 to 10 and 17 and replaces everything else with the user's system language.
    if (value != 17 && value > 10) value = OsGetUserLanguage();
    // Comes after the replacement, so a 7 supplied by the system is also turned into 0. A request
    // for 12 on a system that reports 7 therefore ends as 0.
    return value == 7 ? 0 : value;
}

uint32_t PrConstClampAudioLanguage(uint32_t value)
{
    // A language that is not valid for audio is not replaced by the system language directly,
    // since that may be invalid as well; LangChooseValid picks from it.
    return LangIsValid(value) ? value : LangChooseValid(OsGetUserLanguage());
}

void PrefDefaultWindow(uint32_t index, PrefWindowRecord* out)
{
    const PrefWindowDef* const def = PrConstWindow(index);
    *out = {};
    // A default record has zero coordinates and relies on its flags: window 0 gets the default and
    // shown bits, window 50 just the default bit. PrefIsWindowDefault compares against exactly
    // this.
    out->flags = PREF_WINDOW_DEFAULT | ((def->flags & PREF_WINDOW_DEF_SHOWN) != 0 ? PREF_WINDOW_SHOWN : 0u);
}

void PrefResetWindowDefaults()
{
    for (uint32_t i = 0; i < PREF_WINDOWS; ++i) {
        PrefWindowRecord record;
        PrefDefaultWindow(i, &record);
        // Loading broadcasts those windows that really change and schedules no write, so defaults
        // are not sent back over a stored record.
        PrefLoadWindow(i, &record);
    }
}

// Runs at start-up and again from PrefResetServerStores, before another account's record is
// loaded, so that settings missing from that record do not keep the former account's values.
void PrefResetAccountDefaults()
{
    PrefLoadString(1, u"");
    for (uint32_t i = 0; i < PREF_FLAGS; ++i)
        if (kFlags[i].setBy == PREF_SET_ACCOUNT) PrefLoadFlag(i, kFlags[i].dflt);
    for (uint32_t i = 0; i < PREF_VALUES; ++i) {
        // These rows have 0 in their default column, but it is not used: the default is whatever
        // the table function lists first.
        if (kValues[i].setBy != PREF_SET_CODE_TABLE) continue;
        const PrefCodePair* pairs = nullptr;
        uint32_t count = 0;
        kValues[i].def.codeTable(i, &pairs, &count);
        // The first pair is read below, so an empty table would mean reading past its end.
        ED_ASSERT(pairs != nullptr && count != 0);
        PrefLoadValue(i, static_cast<uint32_t>(pairs[0].value));
    }
    PrefLoadKeyMap(ConstGetKeyTable());
    // PrefLoadKeyMap changes memory only; this passes the default keys on to the controls.
    FrKeyMapSet(PREF_KEYS, g_pref.keyMap);
}

// Flags are the one table with character defaults, so no values or options are reset here.
void PrefResetCharacterDefaults()
{
    for (uint32_t i = 0; i < PREF_FLAGS; ++i)
        if (kFlags[i].setBy == PREF_SET_CHARACTER) PrefLoadFlag(i, kFlags[i].dflt);
}

// Called at start-up before the profile is read, so that saved settings replace these. An account
// switch does not call it, which leaves local settings alone.
void PrefResetLocalDefaults()
{
    const uint32_t language = OsGetUserLanguage();
    // Both languages go through their clamp rules, so a system language of 7 is stored as 0 in
    // value 10. Their rows belong to PREF_SET_NONE, so the loops below do not overwrite them.
    PrefLoadValue(10, language);
    PrefLoadValue(11, language);
    PrefLoadFlag(19, 1);
    PrefGraphics graphics;
    // Asks for the capabilities by query instead of reading the state of a device, with both
    // levels taken as 1.
    PrefRecommendGraphics(false, &graphics);
    // The recommended numbers are allowed values and are looked up in each option's list. They all
    // occur there: 0 to 3 for reflections, 1 or 2 for shadows and 1 to 3 for terrain.
    StoreOptionValue(2, static_cast<int32_t>(graphics.reflections));
    StoreOptionValue(4, static_cast<int32_t>(graphics.shadowQuality));
    StoreOptionValue(5, static_cast<int32_t>(graphics.terrainQuality));
    PrefLoadFlag(44, graphics.postProcess);
    // The recommended texFilterMode is not loaded; value 23 takes its row's default of 0 in the
    // loop below, which is also what the recommendation gives at level 1.
    PrefLoadValue(22, graphics.textureLod);
    for (uint32_t i = 0; i < PREF_FLAGS; ++i)
        if (kFlags[i].setBy == PREF_SET_LOCAL && i != 19 && i != 44) PrefLoadFlag(i, kFlags[i].dflt);
    // Recommended rows have their own set number and are skipped here, so the computed results
    // above are not overwritten by the zeros in the table.
    for (uint32_t i = 0; i < PREF_VALUES; ++i)
        if (kValues[i].setBy == PREF_SET_LOCAL) PrefLoadValue(i, kValues[i].dflt);
    for (uint32_t i = 0; i < PREF_OPTIONS; ++i)
        if (kOptions[i].setBy == PREF_SET_LOCAL) StoreOptionValue(i, kOptions[i].dflt);
}
