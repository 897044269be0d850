// PrInt: the preference store's memory, shared by the API (PrApi), the
// tables' defaults (PrConst) and the storage formats (PrData). Loaders store
// through the PrefLoad* setters, which never schedule a write.
//
// Tests: Tests/PrefFakes.h/.cpp hold the one set of recording fakes of the
// store's neighbours for the shell's tests (FrBroadcastMsg, FrKeyMapSet,
// GcStorePreferences, GcGetAccountTerritory, CharCliSendPrefsBlock,
// GrDeviceGetState, GrDeviceQueryCaps, UiPrefCodeTable, LangIsValid,
// LangChooseValid, ConstGetKeyTable) and PrefFakesReset() to start a test from
// a fresh store. Note: Tests/MainFakes.cpp stands in for PrefInitialize,
// PrefGetFlag, PrefGetOption, PrefGetValue and PrefGetString (PrRead.cpp) in
// the shell's tests, so tests read g_pref or call PrefInitializeStore().
// The session tests (whose end-to-end test runs the real start-up) link the
// empty-path fakes of the same neighbours from
// Products/Kv/Session/Tests/PrefNeighbourFakes.cpp.
#pragma once

#include <cstdint>

#include "Products/Kv/Shell/PrConst.h"
#include "Products/Kv/Shell/Pref.h"

struct CEvtContext;

// Change kinds of PrefScheduleWrite and their delays.
constexpr uint32_t PREF_CHANGE_SETTING = 0;  // flags, options, values, texts, key map: 3000 ms
constexpr uint32_t PREF_CHANGE_WINDOW = 1;   // window records: 120000 ms
// armedDelay when no timer is armed.
constexpr uint32_t PREF_NOT_ARMED = 0xFFFFFFFFu;
// Code-mapped values (0, 16, 17, 18).
constexpr uint32_t PREF_CODE_MAPPED = 4;

// A code map entry: the stored code of a code-mapped value whose code differs
// from its value, by record id.
struct PrefCodeEntry {
    uint32_t recordId;
    uint32_t code;
};

// Everything the store holds.
struct PrefState {
    uint32_t flags[PREF_FLAGS];
    uint32_t options[PREF_OPTIONS];      // choice indexes
    uint32_t values[PREF_VALUES];
    char16_t texts[PREF_STRINGS][PREF_STRING_CHARS];
    PrefWindowRecord windows[PREF_WINDOWS];
    uint32_t keyMap[PREF_KEYS];
    PrefCodeEntry codeMap[PREF_CODE_MAPPED];  // sorted by record id
    uint32_t codeCount;
    // Write scheduling, per store.
    uint32_t pendingSince[PREF_STORES];
    uint32_t armedDelay[PREF_STORES];
    uint32_t dirty;       // bit per store: a change is pending
    uint32_t armed;       // bit per store: a timer is armed
    bool initialised;
    CEvtContext* quitContext;  // the context whose quit flushes pending writes
};
// The store (read directly by PrData; written only through the functions below).
extern PrefState g_pref;

// The write delay (ms) of change kind.
uint32_t PrefGetWriteDelay(uint32_t kind);
// Schedules a write of store after a change of kind (nothing in playback).
void PrefScheduleWrite(uint32_t store, uint32_t kind);
// Clears the pending state of store (its timer is left alone).
void PrefClearPending(uint32_t store);
// The position of value in the option's allowed list; 0 when absent.
uint32_t PrefFindAllowedIndex(uint32_t option, int32_t value);

// Setters of the loaders: store without scheduling a write. The flag and
// window setters broadcast their UI message when something changed.
void PrefLoadFlag(uint32_t index, uint32_t value);
void PrefLoadOption(uint32_t index, uint32_t choice);     // stores the choice index as given
void PrefLoadValue(uint32_t index, uint32_t value);       // through the clamp and code map
void PrefSetValueFromCode(uint32_t index, uint32_t code); // a stored form (code) as read from a record
void PrefLoadString(uint32_t index, const char16_t* text); // at most 255 characters
void PrefLoadWindow(uint32_t index, const PrefWindowRecord* record);
void PrefLoadKeyMap(const uint32_t* entries);             // 117 entries, copied when they differ

// Stored form of value index for a record: its code when code-mapped.
uint32_t PrefGetValueCode(uint32_t index);
// The choice index of option index as stored (may be any number read from a profile).
uint32_t PrefGetChoice(uint32_t index);
// Whether value index is code-mapped, and its pairs (asserts on an empty list).
bool PrefIsCodeMapped(uint32_t index);

// What PrefInitialize does (once): defaults, then the local profile.
void PrefInitializeStore();
// The allowed value at the stored choice of option index.
int32_t PrefOptionValue(uint32_t index);
