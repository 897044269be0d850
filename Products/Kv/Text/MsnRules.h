// MsnRules: the rules of the map and mission client that the character
// screens share: the account's four chapter sets and whether the current map
// counts as a combat instance.
#pragma once

#include <cstdint>

constexpr uint32_t MSN_CHAPTER_SETS = 4;

// The account's four chapter sets (sets[0..3]; bit n for chapter n, and bit
// 0 when any is set) from its 64-bit access and feature masks as the login
// reply gives them; each bit of each set follows from fixed bits of the two
// masks' words.
void MsnChapterSets(uint64_t access, uint64_t features, uint32_t* sets);

// 1 when the mission kind is 4, or the global value is -2, or the district
// value is 1 and the mission flags have 0x40000 or the kind is 6; else 0.
uint32_t MsnIsCombatInstance(int32_t global, uint32_t district, uint32_t kind, uint32_t flags);
