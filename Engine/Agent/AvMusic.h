// AvMusic: the input of the music from what the avatars near the camera do.
// Once a frame it compares the strength of the hostile characters near the
// camera with the player's party and decides when the combat music starts
// and ends; it keeps the recent actions of player characters by category.
// It talks to the sound module only through music parameters, keyed values
// and a callback. Main game thread (the callback runs from the sound
// scripts on it).
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"

// Module state to its start values; the music callback registered.
void AvMusicStartup();
// The callback removed; the scratch array and the action records freed.
void AvMusicShutdown();
// The frame's update (ratio, calm time, combat flag, music values).
void AvMusicUpdate(float seconds);
// A combat event of the character avatars: the calm time restarts.
void AvMusicCombatEvent();
// A player character's new action (sequence key) at position, and its end.
void AvMusicOnAction(uint32_t agent, const Vec3& position, uint32_t key);
void AvMusicForget(uint32_t agent);

// Strengths: the party's (the level bytes of the tracked characters, at
// least 1) and the hostiles' near the camera (glow: whether a counted
// hostile glows).
uint32_t AvMusicPartyStrength();
uint32_t AvMusicHostileStrength(uint32_t* glow);

// State for tests and the music's own use.
struct AvMusicInfo {
    float calm;
    float ratio;
    uint32_t combat;
    uint32_t records;                 // action records kept
    uint32_t perCategory[7];
};
void AvMusicGetInfo(AvMusicInfo* out);
// Music state n (< 23): row n of the music state table sets the sound
// system's music mode and key; larger n are ignored.
void AvMusicSetState(uint32_t n);

// The category 0-6 of an action's sequence key, or -1.
int32_t AvMusicCategoryOf(uint32_t key);
