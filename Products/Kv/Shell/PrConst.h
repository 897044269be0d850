// PrConst: the constant tables of every preference: its store, its key in
// the local profile, its id in the server records, its default and limits.
// Accessors check the index (an index beyond a table is an assertion).
#pragma once

#include <cstdint>

#include "Products/Kv/Shell/Pref.h"

// A {value, code} pair of a code-mapped value's code table.
struct PrefCodePair {
    int32_t value;
    int32_t code;
};

// A clamp rule: the value to store for a given value.
typedef uint32_t (*PrefClampRule)(uint32_t value);
// A code-table callback (UiPrefCodeTable's shape): pairs and count of value index.
typedef void (*PrefCodeTable)(uint32_t valueIndex, const PrefCodePair** pairs, uint32_t* count);

// Value definition flag: a clamp that changes the value is a caller error.
constexpr uint32_t PREF_VALUE_CHECKED = 0x1;
// Text definition flag: compared case-sensitively.
constexpr uint32_t PREF_STRING_CASE = 0x1;
// Window definition flag: shown by default.
constexpr uint32_t PREF_WINDOW_DEF_SHOWN = 0x1;

struct PrefFlagDef {
    const char16_t* name;   // profile key (local store), else null
    uint32_t recordId;
    uint32_t store;
};
struct PrefOptionDef {
    const char16_t* name;
    uint32_t count;         // allowed values
    const int32_t* allowed;
    uint32_t store;
};
struct PrefValueDef {
    const char16_t* name;
    uint32_t flags;         // PREF_VALUE_CHECKED
    uint32_t recordId;
    uint32_t store;
    PrefClampRule clamp;    // or null
    PrefCodeTable codeTable; // or null
};
struct PrefTextDef {
    const char16_t* name;
    uint32_t flags;         // PREF_STRING_CASE
    uint32_t store;
};
struct PrefWindowDef {
    uint32_t recordId;
    uint32_t store;
    uint32_t flags;         // PREF_WINDOW_DEF_SHOWN
};

// The definition of each index (asserts on a bad index).
const PrefFlagDef* PrConstFlag(uint32_t index);
const PrefOptionDef* PrConstOption(uint32_t index);
const PrefValueDef* PrConstValue(uint32_t index);
const PrefTextDef* PrConstText(uint32_t index);
const PrefWindowDef* PrConstWindow(uint32_t index);

// The first index >= from whose row belongs to store; the kind's count when none.
uint32_t PrConstNextFlag(uint32_t store, uint32_t from);
uint32_t PrConstNextOption(uint32_t store, uint32_t from);
uint32_t PrConstNextValue(uint32_t store, uint32_t from);
uint32_t PrConstNextText(uint32_t store, uint32_t from);
uint32_t PrConstNextWindow(uint32_t store, uint32_t from);

// The index of the row with this record id; the kind's count when none.
uint32_t PrConstFlagByRecordId(uint32_t recordId);
uint32_t PrConstValueByRecordId(uint32_t recordId);
uint32_t PrConstWindowByRecordId(uint32_t recordId);

// The clamp rule of the text language (value 10) and the spoken language (11).
uint32_t PrConstClampLanguage(uint32_t value);
uint32_t PrConstClampAudioLanguage(uint32_t value);

// The default record of window index.
void PrefDefaultWindow(uint32_t index, PrefWindowRecord* out);
// Default sets, stored without scheduling a write.
void PrefResetWindowDefaults();
void PrefResetAccountDefaults();
void PrefResetCharacterDefaults();
void PrefResetLocalDefaults();
