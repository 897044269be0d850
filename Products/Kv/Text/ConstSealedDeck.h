// ConstSealedDeck: sealed decks and the restricted maps. On some maps a
// character may equip only the skills of a sealed deck, a selection of the
// professions' skill pools that follows from a 32-bit seed alone: the draws
// use the Park-Miller generator (Random.h) exactly, so the client rebuilds
// the deck the servers built.
#pragma once

#include <cstdint>

struct Array;

// Profession selectors of ConstSealedDeckBuild beyond 1-10.
enum : uint32_t {
    CONST_SEALED_NONE = 0,   // no profession: only the skills of every deck
    CONST_SEALED_ALL = 11,   // every profession
};

// Appends the skill ids of the deck of seed (nothing for seed 0) to out (an
// Array of uint32_t): for deck size n, of profession c (1-10, 11 all, 0 none;
// above 11 is an assertion), without the elite picks when noElite is set.
void ConstSealedDeckBuild(Array* out, uint32_t seed, uint32_t n, uint32_t c, bool noElite);

// Whether skill belongs to the deck of seed for profession 0-10 (true for
// every skill when seed is 0; for profession 0, whether it is skill 0 or 2),
// judged from the elite pick (elite set) or the common pick and fixed skills
// of a deck of 20, whatever size the deck was built with. A profession above
// 10 (a damaged character record) belongs to no deck: false, logged.
bool ConstSealedDeckContains(uint32_t skill, uint32_t seed, uint32_t profession, bool elite);

// Whether a map (mission id) is a sealed-deck map; whether it is a map of set
// B, where the skill bar takes every skill.
bool ConstIsSealedDeckMap(uint32_t map);
bool ConstIsMapInSetB(uint32_t map);

// The elite and common pick counts of a deck of size n for profession 1-10
// (outside is an assertion).
uint32_t ConstSealedEliteCount(uint32_t n, uint32_t profession);
uint32_t ConstSealedCommonCount(uint32_t n, uint32_t profession);
