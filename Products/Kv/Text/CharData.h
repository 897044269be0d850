// CharData: the rules of the character model that the character client and
// the windows share with the server: the packed fields of a character's
// appearance word, the experience curve, the values of attribute ranks and
// the scheduling of a character's next timed event.
#pragma once

#include <cstdint>

struct AgTimerLink;

// The value of packed field 0-7 of word (a field above 7 asserts).
uint32_t CharDataGetField(uint32_t field, uint32_t word);
// value cut to the width of packed field 0-7 and shifted to its place, to be
// ORed into a word (a field above 7 asserts).
uint32_t CharDataPackField(uint32_t field, uint32_t value);

// The experience at which level begins: (300 L + 1700) L up to level 21,
// 15000 L - 147400 above; 0xFFFFFFFF for a level that begins beyond 32 bits.
uint32_t CharDataXpForLevel(uint32_t level);
// The level of an experience value (any 32-bit value).
uint32_t CharDataLevelFromXp(uint32_t xp);
// The start of xp's level and of the next level (0xFFFFFFFF when the next
// level begins beyond 32 bits); either output may be null.
void CharDataGetLevelXpRange(uint32_t xp, uint32_t* start, uint32_t* next);

// The value of attribute rank 0-12 (0, 1-7, 9, 11, 13, 16, 20).
int32_t CharDataGetRankValue(uint32_t rank);
// The value of the next rank of rank 0-12; -1 for rank 12.
int32_t CharDataGetNextRankValue(uint32_t rank);

// Gives owner the earliest of times[i] (by signed 32-bit difference) over the
// bits i of mask below count (at most 32) as its due time on the server timer
// queue; a mask with no such bit takes a queued owner off the queue.
void CharTimerSchedule(AgTimerLink* owner, uint32_t mask, uint32_t count, const uint32_t* times);
