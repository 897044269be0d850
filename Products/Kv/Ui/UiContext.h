// UiContext: the record of the player's account identity and play time, made
// with the other per-interface contexts (district counts, the in-game UI
// context, the tournament, guild, help-guide and observer contexts and the
// person list). Main event context's thread only.
#pragma once

#include <cstdint>

struct UiContext {
    uint32_t account[4];       // the account identity as the characters list brings it
    uint32_t startMinute;      // minutes of the platform clock
    uint32_t reminderMinute;   // the play-time reminder's last minute
};

// Makes the context and the neighbour contexts; a second creation is a
// caller error.
void UiContextCreate();
// Destroys the district counts, then the in-game UI context (which destroys
// the window contexts and the person list), then the record.
void UiContextDestroy();
// The context (caller error when there is none).
UiContext* UiContextGet();
// A new account identity: clears the district counts and the in-game UI
// context and stamps both times; nothing when unchanged.
void UiContextSetAccount(const uint32_t account[4]);
