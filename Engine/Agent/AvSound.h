// AvSound: the 3-D sounds avatars make. Hit sounds by material category and
// sound class (a category table of 70 entries), the sounds a model lists
// under named keys (a random variant), movement sounds by surface flags, a
// swish between two points, event, weapon and cast sounds, and a crowd
// sound when many hits fall inside a window of 6 seconds. Every sound is
// started through SndPlay3d and closed at once. Main game thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"
#include "Engine/Model/Model.h"

// Builds the category table and sets the crowd window (6 s in 4 buckets).
void AvSoundStartup();
// Empties the category table and frees it and the scratch array.
void AvSoundShutdown();

// A hit or impact at position: index 0 takes the model's own sounds (class
// keys), 1-7 the category table, 8-14 their fallback; classBits (not 0)
// holds the candidate sound classes, one picked at random. range is the
// sound's audible range (SndPlay3d's fourth argument); strong and targetDown
// set the script values of a strong hit and of a target that went down;
// own marks the player's own sound.
void AvSoundPlayHit(HModel model, uint32_t index, uint32_t classBits, const Vec3& position, float range,
                    uint32_t strong, uint32_t targetDown, uint32_t own);
// A movement sound of kind 0 or 1 by the first of surface flags 0x20, 0x2,
// 0x200, 0x40 set; silent below sound detail 1, or 2 for another's sound.
void AvSoundPlayMove(uint32_t kind, uint32_t surfaceFlags, const Vec3& position, uint32_t own);
// The swish 90 % of the way from from to to, its length from duration.
void AvSoundPlaySwish(const Vec3& from, const Vec3& to, float duration, uint32_t own);
// The general event sound (index 0 only).
void AvSoundPlayEvent(uint32_t index, const Vec3& position, uint32_t own);
// A plain one-shot of the sound name.
void AvSoundPlayAt(const char16_t* name, const Vec3& position, uint32_t own);
// A random variant of the model's weapon sound a (0 counts as 2), surface
// class b (not 0) and index 0 or 1; nothing outside the 240 keys.
void AvSoundPlayWeapon(HModel model, uint32_t index, uint32_t a, uint32_t b, const Vec3& position, uint32_t own);
// A random variant of the model's sound under key number 0-5.
void AvSoundPlayModelKey(HModel model, uint32_t key, const Vec3& position, uint32_t own);
// The cast sound with its script values a, c and the highest set bit of b.
void AvSoundPlayCast(uint32_t a, uint32_t b, uint32_t c, const Vec3& position, uint32_t own);
// The sound index of an item type: 3 -> 9, 4 -> 12, 5 -> 13, 6 -> 8,
// 7 -> 10, 8 -> 14, 11 -> 11, any other -> 3.
uint32_t AvSoundIndexOfType(uint32_t type);

// One of the set bits of bits (not 0), each with equal chance.
uint32_t AvSoundPickClass(uint32_t bits);
// The file id of the category table's entry (category 1-7, class bit), 0
// when there is none.
uint32_t AvSoundCategoryFile(uint32_t category, uint32_t classBit);
// Weapon key n (< 240).
uint32_t AvSoundWeaponKey(uint32_t n);

// The crowd window: counts the event at the trigger clock and answers the
// events it then holds.
uint32_t AvSoundCountEvent(double clock);
// The window's four bucket counts from the oldest, and its start time.
void AvSoundCrowdState(uint32_t counts[4], double* start);
