// ConstChar: the character-appearance choices of character creation and the
// character word tables.
//
// Fields 0, 1, 2 and 7 of the appearance word are appearance indexes; their
// choices come from sets 0, 1 and 2 of the profession. The indexes of field
// 1 (hair colour), 7 (skin colour) and 2 (by flag b) run over set 0, then
// the choices of set 1 and set 2 that repeat no earlier one; a repeating
// choice (an alias) stands for the index of the choice it repeats. Split
// gives the set and local number of an index, join the index of a choice.
#pragma once

#include <cstdint>

// A choice: its set and its local number within the set.
struct ConstCharChoice {
    uint8_t set;
    uint8_t local;
};

// The number of choices of field 0-7, set 0-2, profession 1-10 and b 0-1
// (other values are assertions).
uint32_t ConstCharGetAppearanceValue(uint32_t field, uint32_t set, uint32_t profession, uint32_t b);

// The set and local number of an appearance index of field 1, 7 or 2. An
// index of 32 or more reads as 0; one at or beyond the profession's index
// count gives the index as the local number and leaves *set as it was.
// Fields 1 and 7 of professions 7 and 8 give (index, set 1), of 9 and 10
// (index, set 2), for every index.
void ConstCharSplitIndex1(uint32_t index, uint32_t profession, uint32_t* local, uint32_t* set);
void ConstCharSplitIndex7(uint32_t index, uint32_t profession, uint32_t* local, uint32_t* set);
void ConstCharSplitIndex2(uint32_t index, uint32_t profession, uint32_t* local, uint32_t* set, uint32_t b);
// The appearance index of a choice (an alias gives the index it stands
// for); the local number must be below the set's count.
uint32_t ConstCharJoinIndex1(uint32_t local, uint32_t set, uint32_t profession);
uint32_t ConstCharJoinIndex7(uint32_t local, uint32_t set, uint32_t profession);
uint32_t ConstCharJoinIndex2(uint32_t local, uint32_t set, uint32_t profession, uint32_t b);
// The index counts of fields 2, 1 and 7.
uint32_t ConstCharIndexCount2(uint32_t profession, uint32_t b);
uint32_t ConstGetStyleCountA(uint32_t profession);
uint32_t ConstGetStyleCountB(uint32_t profession);

// Field 0-7 as a character kind, 28-35.
uint32_t ConstMapCharKind(uint32_t field);
// Whether a four-character code means "none" (0x6E6F6E63, 0x6E6F6E6E).
bool ConstIsNoneCode(uint32_t code);

// String ids of the word tables: A 0-8, B and C 0-13, D and E 0-11, F 1-3,
// the table values 0-3, and by profession 0-10.
uint32_t ConstGetCharWordA(uint32_t index);
uint32_t ConstGetCharWordB(uint32_t index);
uint32_t ConstGetCharWordC(uint32_t index);
uint32_t ConstGetCharWordD(uint32_t index);
uint32_t ConstGetCharWordE(uint32_t index);
uint32_t ConstGetCharWordF(uint32_t index);
uint32_t ConstGetCharTableValue(uint32_t index);
uint32_t ConstGetProfessionValueA(uint32_t profession);
uint32_t ConstGetProfessionValueB(uint32_t profession);
uint32_t ConstGetProfessionValueC(uint32_t profession);
uint32_t ConstGetProfessionValue(uint32_t profession);
