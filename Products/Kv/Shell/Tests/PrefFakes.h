// Recording fakes of everything the preference store calls in other areas
// (frame framework, sessions, character module, graphics device, front end,
// game constants), for the shell's tests. Each call is recorded in gPrefFakes;
// results come from its fields.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Products/Kv/Shell/PrConst.h"

struct PrefBroadcast {
    uint32_t id;
    uint32_t index;
    uint32_t value;        // PREF_MSG_FLAG / PREF_MSG_VALUE
    uint32_t windowFlags;  // PREF_MSG_WINDOW: the record's flags at the call
};

struct PrefStoredRecord {
    uint32_t store;   // 0 GcStorePreferences, 1 CharCliSendPrefsBlock
    uint32_t time;    // TimeGetMs() at the call
    std::vector<uint8_t> bytes;
};

struct PrefFakeState {
    std::vector<PrefBroadcast> broadcasts;
    std::vector<PrefStoredRecord> records;
    std::vector<std::vector<uint32_t>> keyMaps;   // every FrKeyMapSet
    // GcGetAccountTerritory's answer.
    int32_t territory = 0;
    // The graphics device: GrDeviceGetState by id; GrDeviceQueryCaps' outputs.
    std::map<uint32_t, uint32_t> deviceState;
    uint32_t caps = 0;
    uint32_t videoMemory = 0;
    // Code tables by value index (absent: one pair {0, 0}).
    std::map<uint32_t, std::vector<PrefCodePair>> codeTables;
    // ConstGetKeyTable's table.
    uint32_t keyTable[117] = {};
};
extern PrefFakeState gPrefFakes;

// Fresh fakes and a fresh, uninitialised store (pending state cleared).
void PrefFakesReset();
