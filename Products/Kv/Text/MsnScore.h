// MsnScore: the score and clock entries of a mission, one array per
// mission-client context. A clock entry counts up, or down from its limit,
// on the millisecond clock (TimeGetMs): while it runs it holds its start
// time, when stopped its elapsed time. Main event context's thread.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"

// Entry flags.
enum : uint32_t {
    MSN_SCORE_FLAG_CLOCK = 0x2,     // a clock
    MSN_SCORE_FLAG_RUNNING = 0x8,   // a clock that runs
};

// What the server sets at an index (texts are copied).
struct MsnScoreData {
    uint32_t flags;
    uint32_t limit;          // ms; 0 = the clock counts up
    const char16_t* text1;   // null for none
    uint32_t value;
    const char16_t* text2;   // null for none
    uint32_t values[3];
};

// An entry: the data with its own copies of the texts, and the clock value
// (the start time while running, else the elapsed ms).
struct MsnScoreEntry {
    uint32_t flags;
    uint32_t limit;
    char16_t* text1;
    uint32_t value;
    char16_t* text2;
    uint32_t values[3];
    uint32_t clock;
};

// The entries by index (MsnScoreEntry*, null where none stands).
struct MsnScore {
    Array entries;
};

// An empty array (growth hint 64).
void MsnScoreInit(MsnScore* scores);
// Replaces the entry at index (the array grows); a clock starts running now.
void MsnScoreSet(MsnScore* scores, uint32_t index, const MsnScoreData* data);
// Frees the entry at index, if any.
void MsnScoreRemove(MsnScore* scores, uint32_t index);
// The entry at index, or null.
const MsnScoreEntry* MsnScoreGet(const MsnScore* scores, uint32_t index);
// A clock's time: with a limit the time left (0 once the limit is reached),
// else the elapsed time; 0 for an entry that is no clock or none.
uint32_t MsnScoreGetTime(const MsnScore* scores, uint32_t index);
// Runs a clock again: a running clock goes on; a stopped one continues from
// its elapsed time. *elapsed receives the elapsed time (0 without a clock).
void MsnScoreResume(MsnScore* scores, uint32_t index, uint32_t* elapsed);
// Stops a running clock at the given elapsed time (nothing for another entry).
void MsnScoreStop(MsnScore* scores, uint32_t index, uint32_t elapsed);
// Frees every entry and the storage.
void MsnScoreClear(MsnScore* scores);
